// The NativeWindowInitOptions class object.
#include "vm/builtins/window/NativeWindowInitOptionsClass.h"

namespace qz {

ClassClosure* NativeWindowInitOptionsClass::create(DispatchTable* classTable) {
  return allocate<NativeWindowInitOptionsClass>(classTable);
}

NativeWindowInitOptionsClass::NativeWindowInitOptionsClass(DispatchTable* classTable) : ClassClosure(classTable) {
  createPrototypeObject();
}

NativeWindowInitOptionsClass::NativeWindowInitOptionsClass(DispatchTable* classTable, InstanceCreator creator)
    : ClassClosure(classTable, creator) {
  createPrototypeObject();
}

// The class-closure steps (prototype released once) run in ~ClassClosure.
NativeWindowInitOptionsClass::~NativeWindowInitOptionsClass() = default;

}  // namespace qz
