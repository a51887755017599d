#pragma once
// Toplevel: the hub of one set of builtin classes. Every script object
// reaches it through its dispatch table. Its builtin classes make the errors
// the VM raises (ThrowError.h), and it performs the property operations
// that do not know the receiver's class in advance: get, set and call by
// Multiname through a binding, `in` and `instanceof`, the prototype and
// Traits of primitive values, coercion to a declared type and the E4X name
// conversions.
//
// Invariant: the core, the builtin class table and the builtin Traits never
// change once set; the registered-class row holds counted references that
// only the class constructors fill.
//
// The embedding (the player) makes the concrete Toplevel (VmCore::makeToplevel);
// tests use the plain one. Everything runs on the thread that has entered the
// core's GC. Operations that may run script code (getters, setters,
// conversions) or raise say so; they unwind with a C++ exception.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

class StringClass;

/// What the E4X name conversions need of the XML classes (above the VM).
/// Unset entries: no value counts as an attribute QName, and making an
/// attribute name raises TypeError 1010.
struct ToplevelXmlServices {
  /// Whether `qname` (a QName object) is an attribute name.
  bool (*qnameIsAttribute)(ScriptObject* qname) = nullptr;
  /// A new QName object (builtin class 42) of `name` with the attribute flag.
  ScriptObject* (*newAttributeQName)(Toplevel* toplevel, ScriptValue name) = nullptr;
};
void setToplevelXmlServices(const ToplevelXmlServices* services);
const ToplevelXmlServices* toplevelXmlServices();

/// A Vector class's conversion of an object that is not of its instance type.
using VectorObjectConversion = ScriptValue (*)(ClassClosure* vectorClass, ScriptObject* object);

class Toplevel : public FinalizableObject {
 public:
  /// Size of the row of registered class references.
  static constexpr int32_t kRegisteredClassCount = 10;

  /// Allocates a plain Toplevel from the core's GC (the embedding may derive
  /// its own). `builtinClasses` and `builtins` may be null in tests.
  static Toplevel* create(VmCore* core, LoadedAbc* builtinAbc, ClassTable* builtinClasses,
                          const BuiltinTraits* builtins);
  Toplevel(VmCore* core, LoadedAbc* builtinAbc, ClassTable* builtinClasses, const BuiltinTraits* builtins);
  /// Releases the registered classes.
  ~Toplevel() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Installs the Toplevel's side of the object, class, method-environment
  /// and hash-table hooks, the class and environment ones in its core's own
  /// tables (entries others set are kept). The constructor calls it.
  void installRuntimeServices();

  // ---- fields ------------------------------------------------------------------
  VmCore* core() const { return core_; }
  LoadedAbc* builtinAbc() const { return builtinAbc_; }
  ClassTable* builtinClasses() const { return builtinClasses_; }
  void setBuiltinClasses(ClassTable* table);
  const BuiltinTraits* builtinTraits() const { return builtins_; }
  void setBuiltinTraits(const BuiltinTraits* builtins) { builtins_ = builtins; }

  /// The class object of builtin class `number`, created on first use. May
  /// run script (class initialisers). Null without a class table.
  ClassClosure* builtinClass(int32_t number);
  /// The class object if already created (never creates); null otherwise.
  ClassClosure* builtinClassIfPresent(int32_t number) const;
  /// The row of class references filled by the class constructors.
  ClassClosure* registeredClass(int32_t role) const;
  void registerClass(int32_t role, ClassClosure* cls);
  StringClass* stringClass() const;

  // ---- bindings and coercion -------------------------------------------------------
  /// The binding of `name` in `traits`: 0 without Traits, for attribute or
  /// run-time names, or without local name or namespace. TypeError 1008
  /// when a set lookup is ambiguous.
  Binding getBinding(Traits* traits, const Multiname* name);
  /// getBinding for the dispatch table's Traits.
  Binding lookupBinding(DispatchTable* table, const Multiname* name) {
    return getBinding(table ? tableTraits(table) : nullptr, name);
  }
  /// The binding and, in `declarer`, the type that declares it; TypeError
  /// 1008 when ambiguous.
  Binding findBindingAndDeclarer(Traits* traits, const Multiname* name, Traits** declarer);
  /// `value` converted to `type` (see the builtin rules); TypeError 1034 when
  /// it does not convert. May run script (ToString of objects).
  ScriptValue coerce(ScriptValue value, Traits* type);
  /// The receiver's dispatch table (objects) or that of its primitive class
  /// prototype. TypeError 1009/1010 for null and undefined. In line: compiled
  /// code asks it before every access by name, and most receivers are objects.
  DispatchTable* dispatchTableOf(ScriptValue value) {
    if (isObjectValue(value)) [[likely]] return valueObject(value)->dispatchTable();
    return dispatchTableOfNonObject(value);
  }

  // ---- property access ---------------------------------------------------------------
  /// Runs getters; may raise ReferenceError 1069/1077.
  ScriptValue getProperty(ScriptValue object, const Multiname* name, DispatchTable* table);
  ScriptValue getPropertyWithBinding(ScriptValue object, const Multiname* name, DispatchTable* table,
                                     Binding binding);
  /// Runs setters; may raise ReferenceError 1037/1056/1074.
  void setProperty(ScriptValue object, const Multiname* name, ScriptValue value, DispatchTable* table);
  void setPropertyWithBinding(ScriptValue object, const Multiname* name, ScriptValue value, DispatchTable* table,
                              Binding binding);
  /// Calls the property; argv[0] is overwritten with the receiver. Runs script.
  /// WithBinding: a method binding gets `object` in argv[0]; functions held in
  /// slots, returned by getters or found dynamically on a primitive's
  /// prototype are called with argv[0] as the caller left it.
  ScriptValue callProperty(ScriptValue object, const Multiname* name, int32_t argc, ScriptValue* argv,
                           DispatchTable* table);
  ScriptValue callPropertyWithBinding(ScriptValue object, const Multiname* name, int32_t argc, ScriptValue* argv,
                                      DispatchTable* table, Binding binding);
  // ---- compiled-code calls (see ToplevelCompiled.cpp) ----
  /// `new object.name(args)` through the name's binding in `table`'s Traits:
  /// argv[0] is the receiver, `argc` counts the arguments after it.
  /// TypeError 1064 for a method, 1115 for a slot value that is no class or
  /// function (unless behaviour bit 1 is set: then any non-null value is
  /// constructed), 1007 for a getter result or property that is not an
  /// object; ReferenceError 1077 for a write-only property. Runs script.
  ScriptValue constructPropertyWithBinding(const Multiname* name, int32_t argc, ScriptValue* argv,
                                           DispatchTable* table);
  /// The object's type application; TypeError 1127 for a non-object.
  ScriptValue applyTypeArguments(ScriptValue value, int32_t argc, ScriptValue* argv);
  /// Deletes a dynamic property; false for fixed bindings and primitives.
  bool deleteProperty(ScriptValue object, const Multiname* name, DispatchTable* table);
  /// The public property `name` of an object value (current API version).
  ScriptValue getPublicProperty(ScriptValue object, String* name);
  void setPublicProperty(ScriptValue object, String* name, ScriptValue value);
  bool hasPropertyByMultiname(ScriptValue object, const Multiname* name, DispatchTable* table);
  /// The `in` operator: kTrueValue or kFalseValue.
  ScriptValue hasPropertyIn(ScriptValue name, ScriptValue object);
  /// The `instanceof` operator: kTrueValue or kFalseValue; TypeError 1040.
  ScriptValue instanceOf(ScriptValue value, ScriptValue classOrFunction);
  /// The object whose delegate chain serves the value's dynamic lookups.
  /// TypeError 1009 (null) and 1010 (undefined).
  ScriptObject* toPrototype(ScriptValue value);
  /// The value's Traits; null for a tag-0 word. TypeError 1009/1010.
  Traits* traitsOfValue(ScriptValue value);
  /// The instance Traits of a class value; TypeError 1041 when none.
  Traits* instanceTraitsOfClass(ScriptValue value);

  // ---- E4X names -------------------------------------------------------------------
  /// TypeError 1082 when none is set.
  Namespace* defaultXmlNamespace();
  /// A QName object with the attribute flag; TypeError 1010. May run script.
  ScriptObject* toAttributeName(ScriptValue value);
  /// The XML name of a value into `out`. May run script (ToString).
  void toXmlName(ScriptValue value, Multiname& out);
  /// The E4X form of a compiled name with the default XML namespace added.
  void toE4XMultiname(const Multiname& src, Multiname& out);

  // ---- ABC checks --------------------------------------------------------------------
  /// Reads a u30 at `position` (advanced past it). VerifyError 1107 when the
  /// value has either top bit set or the encoding runs past `end`.
  uint32_t readBoundedU30(const uint8_t*& position, const uint8_t* end);

  // ---- class calls -------------------------------------------------------------------
  /// The call form of a Vector class: ArgumentError 1112 unless argc is 1;
  /// the value (argv[1]) unchanged without instance Traits or when already of
  /// the instance type; TypeError 1034 for primitives; `convert` otherwise.
  static ScriptValue callVectorClass(ClassClosure* vectorClass, int32_t argc, ScriptValue* argv,
                                     VectorObjectConversion convert);

 protected:
  static Traits* tableTraits(DispatchTable* table);

 private:
  /// dispatchTableOf for a value that is not an object.
  DispatchTable* dispatchTableOfNonObject(ScriptValue value);
  ScriptValue invokeGetter(ScriptValue object, DispatchTable* table, uint32_t methodId);
  ScriptValue invokeMethod(DispatchTable* table, uint32_t methodId, int32_t argc, ScriptValue* argv);
  void publicName(Multiname& out, String* name);

  VmCore* core_;                       ///< not owned; outlives every Toplevel
  LoadedAbc* builtinAbc_;              ///< traced; may be null in tests
  ClassTable* builtinClasses_;         ///< traced; may be null in tests
  const BuiltinTraits* builtins_;      ///< owned by the embedding; may be null
  ClassClosure* registered_[kRegisteredClassCount] = {};  ///< counted references
};

}  // namespace qz
