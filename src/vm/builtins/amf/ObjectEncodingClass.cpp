// The ObjectEncoding class object: the dynamic-property writer setting.
#include "vm/builtins/amf/ObjectEncodingClass.h"

#include "vm/containers/ValueHashTableObject.h"

namespace qz {

ClassClosure* ObjectEncodingClass::create(DispatchTable* classTable) {
  return allocate<ObjectEncodingClass>(classTable);
}

ObjectEncodingClass::ObjectEncodingClass(DispatchTable* classTable)
    : ClassClosure(classTable, &ClassClosure::createCannotInstantiate) {
  createPrototypeObject();
}

ObjectEncodingClass::~ObjectEncodingClass() { writer_.clear(); }

bool ObjectEncodingClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(writer_.get());
    if (aliasClasses_) gc->shadeObject(aliasClasses_.get());
    if (traitsAliases_) gc->shadeObject(traitsAliases_.get());
    if (traitsClasses_) gc->shadeObject(traitsClasses_.get());
  }
  return more;
}

void ObjectEncodingClass::setDynamicPropertyWriter(ScriptObject* writer) { writer_.set(gc(), this, writer); }

ValueHashTableObject* ObjectEncodingClass::aliasClasses() {
  if (!aliasClasses_) aliasClasses_.set(gc(), this, WeakValueTable::create(gc(), 4));
  return aliasClasses_.get();
}

ValueHashTableObject* ObjectEncodingClass::traitsAliases() {
  if (!traitsAliases_) traitsAliases_.set(gc(), this, ValueHashTableObject::create(gc(), 4));
  return traitsAliases_.get();
}

ValueHashTableObject* ObjectEncodingClass::traitsClasses() {
  if (!traitsClasses_) traitsClasses_.set(gc(), this, WeakValueTable::create(gc(), 4));
  return traitsClasses_.get();
}

}  // namespace qz
