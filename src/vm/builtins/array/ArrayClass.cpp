// The Array class object and the array factories.
#include "vm/builtins/array/ArrayClass.h"

#include <typeinfo>

#include "memory/gc/ReapKinds.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/VmCore.h"

namespace qz {

ClassClosure* ArrayClass::create(DispatchTable* classTable) { return allocate<ArrayClass>(classTable); }

// The base class receives createArrayInstance as its instance creator; fillClassServices publishes
// the same function along with the two subclass variants.
ArrayClass::ArrayClass(DispatchTable* classTable) : ClassClosure(classTable, &createArrayInstance) {
  // The prototype is an empty, unpacked array whose delegate is Object's prototype.
  DispatchTable* ivt = instanceTable();
  // Without an instance table no prototype can be built, so none is set here.
  if (!ivt) return;
  ClassClosure* objectClass = nullptr;
  // The lookup needs the services, their registeredClass hook and a toplevel; if one is absent,
  // objectClass stays null and the prototype gets a null delegate.
  if (const ClassRuntimeServices* s = core()->classRuntimeServices(); s && s->registeredClass && toplevel()) {
    objectClass = s->registeredClass(toplevel(), RegisteredClass::Object);
  }
  // Built directly because createPlainInstance would take the delegate from this class's own
  // prototype, which is set only on the next line.
  ArrayObject* prototype = ArrayObject::create(ivt, objectClass ? objectClass->prototype() : nullptr, 0, false);
  setPrototype(prototype);
  // Reaped arrays (results' lists and the like) die without their destructor's chain.
  if (prototype && typeid(*prototype) == typeid(ArrayObject)) gcAddReapKind(gc(), prototype, &ArrayObject::reapArray);
}

// Table and prototype both come from cls, which must not be null, so a subclass yields its own
// instances.
ArrayObject* ArrayClass::createArray(ClassClosure* cls, uint32_t capacity) {
  return ArrayObject::create(cls->instanceTable(), cls->prototype(), capacity, true);
}

ArrayObject* ArrayClass::createArrayFromValues(ClassClosure* cls, const ScriptValue* values, uint32_t count) {
  DispatchTable* table = cls->instanceTable();
  // The one-step fill is limited to dynamic instance types and counts up to ValueList::kMaxLength;
  // other cases create first, then push.
  if (count <= ValueList::kMaxLength && table->traits() && table->traits()->isDynamic())
    return ArrayObject::createFilled(table, cls->prototype(), values, count);
  ArrayObject* a = createArray(cls, count);
  // The cap keeps the signed count from turning negative: 0x80000000 becomes 0x7FFFFFFF.
  a->push(values, static_cast<int32_t>(count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count));
  return a;
}

ScriptValue ArrayClass::call(int32_t argc, ScriptValue* argv) { return construct(argc, argv); }

ScriptObject* ArrayClass::createArrayInstance(ClassClosure* cls) {
  return ArrayObject::create(cls->instanceTable(), cls->prototype(), 0, true);
}

ScriptObject* ArrayClass::createPlainInstance(ClassClosure* cls) {
  return ArrayObject::create(cls->instanceTable(), cls->prototype(), 0, false);
}

ScriptObject* ArrayClass::createSealedInstance(ClassClosure* cls) {
  return SealedArrayObject::create(cls->instanceTable(), cls->prototype());
}

void ArrayClass::fillClassServices(ClassRuntimeServices& services) {
  services.arrayPlainCreator = &createPlainInstance;
  services.arraySealedSubclassCreator = &createSealedInstance;
  services.arrayCreator = &createArrayInstance;
}

}  // namespace qz
