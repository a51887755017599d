#pragma once
// ArrayClass: the class object of Array (builtin class 10) and the helpers
// that create arrays for the rest of the system. Calling the class
// constructs, as `new` does.

#include <cstdint>

#include "vm/object/ClassClosure.h"

namespace qz {

class ArrayObject;

class ArrayClass : public ClassClosure {
 public:
  /// The builtin creator: allocates and constructs the class object; its
  /// prototype is an empty, unpacked array.
  static ClassClosure* create(DispatchTable* classTable);
  explicit ArrayClass(DispatchTable* classTable);

  /// A new empty array of `cls`'s instance type with room for `capacity`
  /// dense values, packed. `cls` is the Array class (or a subclass).
  static ArrayObject* createArray(ClassClosure* cls, uint32_t capacity);
  /// A new packed array holding `values[0 .. count)` as they are (a zero
  /// word becomes a hole).
  static ArrayObject* createArrayFromValues(ClassClosure* cls, const ScriptValue* values, uint32_t count);

  /// Calling constructs.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;

  // Instance creators (chosen by the class-object code).
  /// Instances of Array itself: empty and packed.
  static ScriptObject* createArrayInstance(ClassClosure* cls);
  /// Instances of dynamic subclasses: empty, not packed.
  static ScriptObject* createPlainInstance(ClassClosure* cls);
  /// Instances of sealed subclasses made for older content: the sealed variant.
  static ScriptObject* createSealedInstance(ClassClosure* cls);

  /// Puts the creators into the class services.
  static void fillClassServices(ClassRuntimeServices& services);
};

}  // namespace qz
