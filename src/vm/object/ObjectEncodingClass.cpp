// The ObjectEncoding class object: the dynamic-property writer setting.
#include "vm/object/ObjectEncodingClass.h"

namespace qz {

ClassClosure* ObjectEncodingClass::create(DispatchTable* classTable) {
  return allocate<ObjectEncodingClass>(classTable);
}

// Passes createCannotInstantiate to the base as the creator for instances, since this object only
// carries the setting.
ObjectEncodingClass::ObjectEncodingClass(DispatchTable* classTable)
    : ClassClosure(classTable, &ClassClosure::createCannotInstantiate) {
  createPrototypeObject();
}

ObjectEncodingClass::~ObjectEncodingClass() { writer_.clear(); }

bool ObjectEncodingClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  // Tracing may take several steps when the base asks for more; the writer needs shading just
  // once, so it goes with the first step.
  if (cursor == 0) gc->shadeObject(writer_.get());
  return more;
}

void ObjectEncodingClass::setDynamicPropertyWriter(ScriptObject* writer) { writer_.set(gc(), this, writer); }

}  // namespace qz
