#pragma once
// The class object of a native event type (and Timer, EventDispatcher): a
// plain class closure with a prototype whose instances are made as Obj.

#include "vm/object/ClassClosure.h"

namespace qz::events {

/// Allocates an Obj with room for the class Traits' instance size.
template <class Obj>
ScriptObject* createNativeInstance(ClassClosure* cls) {
  return ClassClosure::allocate<Obj>(cls->instanceTable(), cls->prototype());
}

template <class Obj>
class NativeClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable) { return allocate<NativeClass>(classTable); }
  explicit NativeClass(DispatchTable* classTable) : ClassClosure(classTable, &createNativeInstance<Obj>) {
    createPrototypeObject();
  }
};

}  // namespace qz::events
