/*
 * Connects the three event objects to the garbage collector and to script values. Each trace()
 * shades the references its class adds to those of EventObject, and each destructor clears the
 * counted ones. The accessors convert between ScriptValue and ScriptObject pointers through two
 * small helpers, so null is handled in one place.
 */
#include "display/events/FocusEvents.h"

#include "display/events/EventMethods.h"
#include "memory/gc/GC.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::events {

namespace {

// A value that isn't an object, such as a number, becomes null, so assigning one through a setter
// below empties the reference instead of failing.
ScriptObject* objectOrNull(ScriptValue v) { return isObjectValue(v) ? valueObject(v) : nullptr; }
ScriptValue valueOrNull(ScriptObject* o) { return o ? objectToValue(o) : kNullObjectValue; }

}  // namespace

// ---- FocusEvent ----

FocusEventObject::~FocusEventObject() {
  // Only the counted pointer is cleared here; direction_ is a plain barrier pointer.
  related_.clear();
}
bool FocusEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  // The base class may need several calls with a rising cursor. The references of this class are
  // shaded once, on the first call, and the base's answer decides whether more calls follow.
  if (cursor == 0) {
    gc->shadeObject(related_.get());
    gc->shadeObject(direction_.get());
  }
  return more;
}


ScriptValue FocusEventMethods<FocusEventObject>::get_relatedObject(Self* self, MethodEnv*) {
  return valueOrNull(self->relatedObject());
}
void FocusEventMethods<FocusEventObject>::set_relatedObject(Self* self, ScriptValue v, MethodEnv*) {
  self->setRelatedObject(objectOrNull(v));
}



// ---- SoftKeyboardEvent ----

SoftKeyboardEventObject::~SoftKeyboardEventObject() {
  related_.clear();
}
bool SoftKeyboardEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  // A new reference member must be shaded here too, or the collector could free an object the
  // event still points to.
  if (cursor == 0) {
    gc->shadeObject(related_.get());
    gc->shadeObject(trigger_.get());
  }
  return more;
}


ScriptValue SoftKeyboardEventMethods<SoftKeyboardEventObject>::get_relatedObject(Self* self, MethodEnv*) {
  return valueOrNull(self->relatedObject());
}
void SoftKeyboardEventMethods<SoftKeyboardEventObject>::set_relatedObject(Self* self, ScriptValue v, MethodEnv*) {
  self->setRelatedObject(objectOrNull(v));
}



// ---- ContextMenuEvent ----

ContextMenuEventObject::~ContextMenuEventObject() {
  // Both references are counted, so both are cleared.
  mouseTarget_.clear();
  owner_.clear();
}
bool ContextMenuEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(mouseTarget_.get());
    gc->shadeObject(owner_.get());
  }
  return more;
}


ScriptValue ContextMenuEventMethods<ContextMenuEventObject>::get_mouseTarget(Self* self, MethodEnv*) {
  return valueOrNull(self->mouseTarget());
}
void ContextMenuEventMethods<ContextMenuEventObject>::set_mouseTarget(Self* self, ScriptValue v, MethodEnv*) {
  self->setMouseTarget(objectOrNull(v));
}
ScriptValue ContextMenuEventMethods<ContextMenuEventObject>::get_contextMenuOwner(Self* self, MethodEnv*) {
  return valueOrNull(self->contextMenuOwner());
}
void ContextMenuEventMethods<ContextMenuEventObject>::set_contextMenuOwner(Self* self, ScriptValue v, MethodEnv*) {
  self->setContextMenuOwner(objectOrNull(v));
}



}  // namespace qz::events
