// The Object class object and plain objects.
#include "vm/builtins/object/ObjectClass.h"

#include "memory/gc/ReapKinds.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

ClassClosure* ObjectClass::create(DispatchTable* classTable) { return allocate<ObjectClass>(classTable); }

ObjectClass::ObjectClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::Object);
  // Made while the prototype is still null: the Object prototype has no delegate.
  ScriptObject* prototype = createPlainObject();
  setPrototype(prototype);
  // Reaped plain objects (rows, results and the like) die without their destructor's chain.
  if (prototype && prototype->isPlainScriptObject()) gcAddReapKind(gc(), prototype, &ScriptObject::reapPlainObject);
}

ScriptObject* ObjectClass::createPlainObject() {
  DispatchTable* ivt = instanceTable();
  if (!ivt) return nullptr;
  return ScriptObject::create(ivt, prototype());
}

ScriptObject* ObjectClass::createPlainObjectOf(Toplevel* toplevel) {
  return toplevel ? createPlainObjectOf(toplevel->core(), toplevel) : nullptr;
}

ScriptObject* ObjectClass::createPlainObjectOf(const VmCore* core, Toplevel* toplevel) {
  const ClassRuntimeServices* s = core->classRuntimeServices();
  if (!s || !s->registeredClass || !toplevel) return nullptr;
  ClassClosure* cls = s->registeredClass(toplevel, RegisteredClass::Object);
  // Registered only by ObjectClass's constructor.
  return cls ? static_cast<ObjectClass*>(cls)->createPlainObject() : nullptr;
}

ScriptValue ObjectClass::call(int32_t argc, ScriptValue* argv) {
  if (argc >= 1 && !isNullOrUndefined(argv[1])) return argv[1];
  return createPlainObject()->toValue();
}

ScriptValue ObjectClass::construct(int32_t argc, ScriptValue* argv) { return ObjectClass::call(argc, argv); }

}  // namespace qz
