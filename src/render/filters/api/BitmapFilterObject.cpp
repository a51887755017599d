// Builds without the player make no API block and no filter objects.
#if __has_include("apilib_block.h")
#include "render/filters/api/BitmapFilterObject.h"

#include "vm/object/DispatchTable.h"
#include "vm/object/Traits.h"

namespace qz {

ScriptObject* BitmapFilterObject::createInstance(ClassClosure* cls) {
  DispatchTable* table = cls->instanceTable();
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(BitmapFilterObject) ? size - sizeof(BitmapFilterObject) : 0;
  return new (table->gc(), ScriptObject::kAllocFlags, extra) BitmapFilterObject(table, cls->prototype());
}

// The record goes with the object (a displacement map's record lets go of its map).
BitmapFilterObject::~BitmapFilterObject() { record.reset(); }

BitmapFilterObject* BitmapFilterObject::ofValue(ScriptValue value) {
  if (!isObjectValue(value) || isNullValue(value)) return nullptr;
  return dynamic_cast<BitmapFilterObject*>(valueObject(value));
}

// Only the shader filter has work to do before a use.
void BitmapFilterObject::prepareForUse(MethodEnv* env) {
  if (filterKind() == filters::kShader) prepareShaderFilterForUse(this, env);
}

ClassClosure* BitmapFilterClass::create(DispatchTable* classTable) { return allocate<BitmapFilterClass>(classTable); }

BitmapFilterClass::BitmapFilterClass(DispatchTable* classTable)
    : ClassClosure(classTable, &BitmapFilterObject::createInstance) {
  createPrototypeObject();
}

}  // namespace qz

#endif  // the API block
