// Error objects: storage, stack-trace capture and the error class objects.
#include "vm/builtins/error/ErrorObject.h"

#include "vm/core/VmCore.h"
#include "vm/runtime/StackTrace.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

ScriptObject* ErrorObject::create(ClassClosure* cls) {
  DispatchTable* ivt = cls->instanceTable();
  size_t size = ivt->traits() ? ivt->traits()->instanceSize() : 0;
  size_t extra = size > sizeof(ErrorObject) ? size - sizeof(ErrorObject) : 0;
  return new (ivt->gc(), kAllocFlags, extra) ErrorObject(ivt, cls->prototype());
}

ErrorObject::ErrorObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {
  VmCore* c = core();
  // A trace only where the running code or a debugger asks for one.
  if ((c->currentBehaviorFlags() & kStackTraceBehaviorFlag) || c->debugger()) {
    stackTrace_.set(gc(), this, c->captureStackTrace());
  }
  // message and name (the Error class's first two slots) start as null,
  // before the initialiser runs.
  Traits* t = traits();
  TraitsBindings* tb = t ? t->getBindings() : nullptr;
  if (tb && tb->slotCount() >= 2) {
    setSlotValue(0, kNullObjectValue);
    setSlotValue(1, kNullObjectValue);
  }
}

bool ErrorObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(stackTrace_.get());
  return more;
}

ErrorObject* ErrorObject::ofValue(ScriptValue value) {
  if (!isObjectValue(value)) return nullptr;
  return dynamic_cast<ErrorObject*>(valueObject(value));
}

// ---- class objects ---------------------------------------------------------------------

ErrorClass::ErrorClass(DispatchTable* classTable) : ClassClosure(classTable, &ErrorObject::create) {}

ClassClosure* ErrorClass::createError(DispatchTable* classTable) {
  return setUpError(allocate<ErrorClass>(classTable));
}

ClassClosure* ErrorClass::createSubclass(DispatchTable* classTable) {
  return setUpSubclass(allocate<ErrorClass>(classTable));
}

ClassClosure* ErrorClass::setUpError(ErrorClass* cls) {
  // 1. The Object prototype first, so the instance below delegates to it.
  const ClassRuntimeServices* s = cls->core()->classRuntimeServices();
  ClassClosure* objectClass =
      (s && s->registeredClass) ? s->registeredClass(cls->toplevel(), RegisteredClass::Object) : nullptr;
  if (objectClass && objectClass->prototype()) cls->setPrototype(objectClass->prototype());
  // 2. One instance made through the class's own creator becomes the prototype.
  if (cls->instanceTable()) cls->setPrototype(cls->instanceCreator()(cls));
  return cls;
}

ClassClosure* ErrorClass::setUpSubclass(ErrorClass* cls) {
  cls->createPrototypeObject();
  return cls;
}

}  // namespace qz
