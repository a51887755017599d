#pragma once
// The Vector class objects. `Vector` itself (builtin class 11) is never
// instantiated: applying a type argument (Vector.<T>) gives an element class.
// The five builtin element classes are builtin classes 12 to 16
// (Vector.<*>, int, uint, Number, float); a Vector of any other class T is a
// generated ObjectVectorClass named "Vector.<" + T's name + ">", built from
// Vector.<*>'s Traits and dispatch tables and cached weakly per element class
// in the element class's domain.
//
// Construction: new Vector.<T>(length = 0, fixed = false): the length must
// be a number (ArgumentError 2005), more than two arguments raise
// ArgumentError 1063. Calling an element class converts: its own instances
// pass, other objects are copied element by element (readLength, then
// get-by-index), primitives raise TypeError 1034.
//
// Runs on the thread that has entered the class's GC; operations that run
// script (conversions, initialisers) or raise say so.

#include <cstdint>

#include "vm/builtins/vector/VectorObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {

class VectorClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit VectorClass(DispatchTable* classTable);

  /// TypeError 1007: Vector itself has no instances.
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// Vector.<T>: exactly one argument (TypeError 1128); null or undefined
  /// stands for `*`; otherwise a class (VerifyError 1107).
  ScriptValue applyTypeArgs(int32_t argc, ScriptValue* argv) override;

  /// The element class of Vector.<type> (`type` null: Vector.<*>). Builds
  /// and caches generated classes. VerifyError 1107 for a class without
  /// instance Traits.
  static ClassClosure* specialize(Toplevel* toplevel, ClassClosure* type);
  /// A new Vector.<elementClass> (null: Vector.<*>) of `length` zero
  /// elements, not fixed. May run script (class initialisers).
  static VectorBaseObject* createVector(Toplevel* toplevel, ClassClosure* elementClass, uint32_t length);
  /// The Traits of Vector.<elementType> (null: `*`): the builtin ones for
  /// int, uint, Number and float, else the run-time type of the generated
  /// name, found in or added to the element type's domain.
  static Traits* vectorTraitsFor(Toplevel* toplevel, Traits* elementType);
  /// The same over the core's builtin types `builtins`, for a block's type
  /// applications that may have no Toplevel (then the new type is left
  /// unresolved). A block without a domain keeps the type itself.
  static Traits* vectorTraitsFor(const BuiltinTraits* builtins, Toplevel* toplevel, Traits* elementType);
};

/// The common class object of the element classes.
class VectorElementClass : public ClassClosure {
 public:
  bool trace(GC* gc, size_t cursor) override;
  /// The conversion call (see the file comment). May run script.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
  /// new Vector.<T>(length, fixed). May run script (conversions).
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;

  /// The element Traits (null for none).
  Traits* elementTraits() const { return elementTraits_; }
  /// A new instance of `length` zero elements with the fixed flag.
  virtual VectorBaseObject* newVector(uint32_t length, bool fixed) = 0;
  /// A new Vector holding source[0 .. count), each converted as a store
  /// converts. May run script.
  VectorBaseObject* newVectorFromList(ScriptObject* source, uint32_t count);
  /// An empty instance (the instance tables' creator).
  static ScriptObject* createEmptyInstance(ClassClosure* cls);

 protected:
  /// Registers the class at `index` of the builtin class table when that
  /// entry is empty, and gives it a new plain Object as prototype.
  VectorElementClass(DispatchTable* classTable, int32_t index, Traits* elementTraits);
  template <class Obj>
  Obj* allocateInstance(uint32_t length, bool fixed);

 private:
  Traits* elementTraits_ = nullptr;  ///< traced; written with the barrier
};

class IntVectorClass final : public VectorElementClass {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit IntVectorClass(DispatchTable* classTable);
  VectorBaseObject* newVector(uint32_t length, bool fixed) override;
};

class UIntVectorClass final : public VectorElementClass {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit UIntVectorClass(DispatchTable* classTable);
  VectorBaseObject* newVector(uint32_t length, bool fixed) override;
};

class DoubleVectorClass final : public VectorElementClass {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit DoubleVectorClass(DispatchTable* classTable);
  VectorBaseObject* newVector(uint32_t length, bool fixed) override;
};

class FloatVectorClass final : public VectorElementClass {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit FloatVectorClass(DispatchTable* classTable);
  VectorBaseObject* newVector(uint32_t length, bool fixed) override;
};

/// Vector.<*> (builtin class 12) and every generated Vector.<T>.
class ObjectVectorClass final : public VectorElementClass {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  ObjectVectorClass(DispatchTable* classTable, Traits* elementTraits);
  VectorBaseObject* newVector(uint32_t length, bool fixed) override;
};

}  // namespace qz
