// The object-stream class objects and instances.
#include "vm/builtins/amf/ObjectStream.h"

namespace qz {

namespace {

template <class T>
T* allocateInstance(ClassClosure* cls) {
  DispatchTable* ivt = cls->instanceTable();
  size_t size = ivt->traits() ? ivt->traits()->instanceSize() : 0;
  size_t extra = size > sizeof(T) ? size - sizeof(T) : 0;
  return new (ivt->gc(), ScriptObject::kAllocFlags, extra) T(ivt, cls->prototype());
}

}  // namespace

ClassClosure* ObjectStreamClass::create(DispatchTable* classTable) { return allocate<ObjectStreamClass>(classTable); }

ObjectStreamClass::ObjectStreamClass(DispatchTable* classTable)
    : ClassClosure(classTable, &ClassClosure::createCannotInstantiate) {
  createPrototypeObject();
}

ObjectOutputObject* ObjectOutputObject::create(ClassClosure* cls) { return allocateInstance<ObjectOutputObject>(cls); }

ObjectInputObject* ObjectInputObject::create(ClassClosure* cls) { return allocateInstance<ObjectInputObject>(cls); }

}  // namespace qz
