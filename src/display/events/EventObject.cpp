#include "display/events/EventObject.h"

#include <typeinfo>

#include "vm/object/Traits.h"

namespace qz::events {

EventObject::EventObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

EventObject::~EventObject() {
  type_.clear();
  currentTarget_.clear();
  target_.clear();
  eventPhase = 0;
  bubbles = cancelable = stopPropagation = stopImmediatePropagation = defaultPrevented = false;
}

bool EventObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(type_.get());
    gc->shadeObject(target_.get());
    gc->shadeObject(currentTarget_.get());
  }
  return more;
}

EventObject* EventObject::ofValue(ScriptValue value) {
  if (!isObjectValue(value)) return nullptr;
  ScriptObject* o = valueObject(value);
  // Most events are plain EventObjects: their exact type answers without
  // walking the class hierarchy (every listener call asks this).
  if (typeid(*o) == typeid(EventObject)) return static_cast<EventObject*>(o);
  return dynamic_cast<EventObject*>(o);
}



}  // namespace qz::events
