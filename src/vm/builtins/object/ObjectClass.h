#pragma once
// The class object of Object (builtin class 0) and its plain objects: bare
// script objects of the Object instance type whose delegate is the class's
// current prototype. Plain objects are the prototypes of most classes, the
// result of new Object() and of object literals.

#include "vm/object/ClassClosure.h"

namespace qz {

class ObjectClass : public ClassClosure {
 public:
  /// Allocates and constructs the class object (the builtin creator).
  static ClassClosure* create(DispatchTable* classTable);
  /// Registers itself as the Toplevel's Object class, then takes a plain
  /// object as prototype while its own prototype is still null, so the
  /// Object prototype has no delegate.
  explicit ObjectClass(DispatchTable* classTable);

  /// A new plain object with the class prototype as delegate.
  ScriptObject* createPlainObject();
  /// The Toplevel's Object class made to create a plain object; null when
  /// the Toplevel has no Object class yet.
  static ScriptObject* createPlainObjectOf(Toplevel* toplevel);
  /// The same through the class services of `core`, the Toplevel's.
  static ScriptObject* createPlainObjectOf(const VmCore* core, Toplevel* toplevel);

  /// Object(v): v itself unless it is null or undefined, else a plain object.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
  /// new Object(v): the same rule.
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
};

}  // namespace qz
