// The object-stream class objects and instances.
#include "vm/builtins/amf/ObjectStream.h"

#include "vm/object/ClassClosure.h"

namespace qz {

namespace {

// Builds stream instances straight from a class object's instance table and prototype, which is
// how native code obtains them although the class objects made here refuse construction.
template <class T>
T* allocateInstance(ClassClosure* cls) {
  return ClassClosure::allocate<T>(cls->instanceTable(), cls->prototype());
}

}  // namespace

ClassClosure* ObjectStreamClass::create(DispatchTable* classTable) { return allocate<ObjectStreamClass>(classTable); }

ObjectStreamClass::ObjectStreamClass(DispatchTable* classTable)
    : ClassClosure(classTable, &ClassClosure::createCannotInstantiate) {
  // allocateInstance() later hands this prototype to new instances as their delegate.
  createPrototypeObject();
}

ObjectOutputObject* ObjectOutputObject::create(ClassClosure* cls) { return allocateInstance<ObjectOutputObject>(cls); }

ObjectInputObject* ObjectInputObject::create(ClassClosure* cls) { return allocateInstance<ObjectInputObject>(cls); }

}  // namespace qz
