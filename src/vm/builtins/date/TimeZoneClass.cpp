// TimeZone instances and the TimeZone class object.
#include "vm/builtins/date/TimeZoneClass.h"

#include <string>
#include <vector>

#include "vm/builtins/array/ArrayNatives.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/date/TimeZonePlatform.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/object/ObjectClass.h"

namespace qz {

// ---- TimeZoneObject --------------------------------------------------------------------

TimeZoneObject::TimeZoneObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

// The object owns one count of the zone, taken over in adoptZone, and gives it back here. A zone
// that is also held elsewhere outlives the object.
TimeZoneObject::~TimeZoneObject() {
  if (zone_) zone_->release();
  zone_ = nullptr;
  name_.clear();
}

ScriptObject* TimeZoneObject::createInstance(ClassClosure* cls) {
  DispatchTable* table = cls->instanceTable();
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  // Traits may ask for more bytes than the C++ object has, for example for script slots. With an
  // instance size of 96 and a C++ size of 64, the allocation gets 32 extra bytes; a smaller or
  // missing size gives 0 instead of wrapping around.
  size_t extra = size > sizeof(TimeZoneObject) ? size - sizeof(TimeZoneObject) : 0;
  return new (table->gc(), kAllocFlags, extra) TimeZoneObject(table, cls->prototype());
}

TimeZoneObject* TimeZoneObject::ofValue(ScriptValue value) {
  if (!isObjectValue(value)) return nullptr;
  return dynamic_cast<TimeZoneObject*>(valueObject(value));
}

bool TimeZoneObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(name_.get());
  return more;
}

void TimeZoneObject::adoptZone(PlatformTimeZone* zone, String* name) {
  // The incoming count is taken over without a retain, so the caller must not release `zone`
  // afterwards. The old zone's count goes first, which means that adopting the same zone again
  // needs a second count.
  if (zone_) zone_->release();
  zone_ = zone;
  if (!name && zone) name = core()->newStringFromCString(zone->name().c_str());
  name_.set(gc(), this, name);
}

String* TimeZoneObject::displayName() { return zone_ ? name_.get() : nullptr; }

// ---- TimeZoneClass ----------------------------------------------------------------------

ClassClosure* TimeZoneClass::create(DispatchTable* classTable) {
  TimeZoneClass* cls = allocate<TimeZoneClass>(classTable);
  cls->createPrototypeObject();
  return cls;
}

TimeZoneClass::TimeZoneClass(DispatchTable* classTable) : ClassClosure(classTable, &TimeZoneObject::createInstance) {}

TimeZoneClass::~TimeZoneClass() {
  delete service_;
  service_ = nullptr;
  names_.clear();
}

bool TimeZoneClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(names_.get());
  return more;
}

PlatformTimeZoneService* TimeZoneClass::service() {
  if (!service_) service_ = PlatformTimeZoneService::create();
  return service_;
}

ScriptObject* TimeZoneClass::availableNames(MethodEnv* env) {
  if (!service()) return names_.get();
  // The list is built once per class object, so zone files added later do not show up in it.
  if (names_) return names_.get();
  Toplevel* top = toplevel();
  ClassClosure* stringClass = top->builtinClass(builtinClassIndex(BuiltinClass::String));
  std::vector<std::string> names;
  service_->knownNames(&names);
  ScriptObject* vector = VectorClass::createVector(top, stringClass, 0);
  // Storing the vector before it is filled lets trace reach it while the strings are allocated and
  // the sort runs.
  names_.set(gc(), this, vector);
  VmCore* c = core();
  for (uint32_t i = 0; i < names.size(); ++i)
    vector->setByIndex(i, stringToValue(c->newStringFromCString(names[i].c_str())));
  // Sorted as the Array sort orders with CASEINSENSITIVE.
  ScriptValue option = intToValue(1);
  ArrayObject* args =
      ArrayClass::createArrayFromValues(top->builtinClass(builtinClassIndex(BuiltinClass::Array)), &option, 1);
  // The sort works in place, so the cached vector itself ends up ordered.
  arraySort(env, vector->toValue(), args);
  return vector;
}

TimeZoneObject* TimeZoneClass::getTimeZone(String* name) {
  if (!service()) return nullptr;
  PlatformTimeZone* zone;
  if (name) {
    Utf8StringCopy utf8(name);
    std::string text(utf8.c_str(), size_t(utf8.length()));
    zone = service_->createZone(&text);
  } else {
    zone = service_->createZone(nullptr);
  }
  // An unknown name ends here, before a script object is constructed.
  if (!zone) return nullptr;
  ScriptValue argv[1] = {kUndefinedValue};
  ScriptValue made = construct(0, argv);
  TimeZoneObject* object = TimeZoneObject::ofValue(made);
  if (!object) {
    // Until adoptZone runs, the count from createZone belongs to this function, so this early exit
    // has to drop it.
    zone->release();
    return nullptr;
  }
  object->adoptZone(zone, name);
  return object;
}

}  // namespace qz
