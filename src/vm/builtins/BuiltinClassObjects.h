#pragma once
// Class-object types the builtin block names in its [native(cls=...)]
// metadata. The block's native-class records create class objects through
// `T::create(DispatchTable*)`; the error classes share one C++ class with two
// creators, so each creator gets a type of its own here, whose objects it
// makes: the typed handles take the class objects as these types. None of
// them adds fields: they are ErrorClass objects in every other respect.

#include "vm/object/ClassClosure.h"
#include "vm/builtins/error/ErrorObject.h"

namespace qz {

/// Error itself (builtin class 19): what ErrorClass::createError makes.
class BuiltinErrorClass : public ErrorClass {
 public:
  static ClassClosure* create(DispatchTable* classTable) {
    return setUpError(allocate<BuiltinErrorClass>(classTable));
  }
  explicit BuiltinErrorClass(DispatchTable* classTable) : ErrorClass(classTable) {}
};

/// The core subclasses of Error (builtin classes 20 to 30): what ErrorClass::createSubclass makes.
class BuiltinErrorSubclass : public ErrorClass {
 public:
  static ClassClosure* create(DispatchTable* classTable) {
    return setUpSubclass(allocate<BuiltinErrorSubclass>(classTable));
  }
  explicit BuiltinErrorSubclass(DispatchTable* classTable) : ErrorClass(classTable) {}
};

static_assert(sizeof(BuiltinErrorClass) == sizeof(ErrorClass) && sizeof(BuiltinErrorSubclass) == sizeof(ErrorClass),
              "the creator types must not add fields");

/// The class object of Function (builtin class 2): registered as the
/// Toplevel's Function class, so function objects find their prototype.
class FunctionClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit FunctionClass(DispatchTable* classTable);
  /// new Function(body...): EvalError 1066 with arguments; without, a
  /// function that does nothing.
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
};

}  // namespace qz
