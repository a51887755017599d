/*
 * Ties a script object to one counted pixel core. Creation sizes the allocation from the class's
 * traits, and setCore hands the pixels over. The collector's memory account follows the core: it
 * is taken off the old core before that reference goes and put on the new one, so a core is
 * charged only while an object holds it.
 */
#include "render/bitmap/api/BitmapDataObject.h"

#include "memory/base/ScreenRecord.h"
#include "memory/platform/Telemetry.h"
#include "vm/core/VmCore.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/Traits.h"

namespace qz {

ScriptObject* BitmapDataObject::createInstance(ClassClosure* cls) {
  DispatchTable* table = cls->instanceTable();
  Traits* t = table->traits();
  // Traits can ask for more bytes than the C++ object has. Only the excess is passed on, and a
  // smaller or missing size gives 0 where the unsigned subtraction would wrap.
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(BitmapDataObject) ? size - sizeof(BitmapDataObject) : 0;
  return new (table->gc(), ScriptObject::kAllocFlags, extra) BitmapDataObject(table, cls->prototype());
}

// Drops this object's reference; nodes showing the pixels keep theirs.
// A core that outlives this object in a node no longer counts for the collector.
BitmapDataObject::~BitmapDataObject() {
  if (core_) core_->setMemoryAccount(nullptr);
  core_.reset();
}

void BitmapDataObject::setCore(bitmap::CoreRef core) {
  if (core_) core_->setMemoryAccount(nullptr);
  core_ = std::move(core);
  if (core_) core_->setMemoryAccount(gc());
  VmCore* vm = ScriptObject::core();
  TelemetrySession* t = vm ? vm->telemetrySession() : nullptr;
  if (!t || !t->isActive()) return;
  telemetryId_ = t->nextObjectId();
  if (t->capturesDisplayObjects() && core_)
    t->sendAreaMetric(".player.bitmapdata", SRECT{0, core_->width(), 0, core_->height()}, telemetryId_);
}

size_t BitmapDataObject::memorySize() {
  // Stride counts, not width: 104 pixels over 10 rows add 104 * 10 * 4 = 4160 bytes.
  size_t pixels = 0;
  if (bitmap::BitmapDataCore* c = core_.get(); c && c->hasPixels())
    pixels = size_t(c->stridePixels()) * size_t(c->height()) * 4;
  return ScriptObject::memorySize() + pixels;
}

BitmapDataObject* BitmapDataObject::ofValue(ScriptValue value) {
  if (!isObjectValue(value) || isNullValue(value)) return nullptr;
  return dynamic_cast<BitmapDataObject*>(valueObject(value));
}

ClassClosure* BitmapDataClass::create(DispatchTable* classTable) { return allocate<BitmapDataClass>(classTable); }

BitmapDataClass::BitmapDataClass(DispatchTable* classTable)
    : ClassClosure(classTable, &BitmapDataObject::createInstance) {
  createPrototypeObject();
}

}  // namespace qz
