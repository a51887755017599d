/*
 * Handles the parts of a mouse event that need more than a field read: tracing and releasing the
 * related object, converting it to and from script values, and working out stage coordinates
 * through the event's target.
 */
#include "display/events/PointerEvents.h"

#include <cmath>

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "memory/gc/GC.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::events {

MouseEventObject::~MouseEventObject() { related_.clear(); }

bool MouseEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  // Shaded on the first step only; later steps, with a cursor above 0, just continue the base
  // class's tracing.
  if (cursor == 0) gc->shadeObject(related_.get());
  return more;
}



ScriptValue MouseEventMethods<MouseEventObject>::get_relatedObject(Self* self, MethodEnv*) {
  return self->relatedObject() ? objectToValue(self->relatedObject()) : kNullObjectValue;
}

void MouseEventMethods<MouseEventObject>::set_relatedObject(Self* self, ScriptValue v, MethodEnv*) {
  // A value that is not an object, such as a number, stores null.
  self->setRelatedObject(isObjectValue(v) ? valueObject(v) : nullptr);
}

namespace {

// False without a target, for a target that is not a display object, or when localToStage fails;
// the getters then answer 0.
bool stagePoint(MouseEventObject* self, double* x, double* y) {
  auto* target = dynamic_cast<EventDispatcherObject*>(self->target());
  return target && target->isDisplayObject() && target->localToStage(self->localX, self->localY, x, y);
}

}  // namespace



double MouseEventMethods<MouseEventObject>::getStageX(Self* self, MethodEnv*) {
  double x = 0, y = 0;
  return stagePoint(self, &x, &y) ? x : 0;
}

double MouseEventMethods<MouseEventObject>::getStageY(Self* self, MethodEnv*) {
  double x = 0, y = 0;
  return stagePoint(self, &x, &y) ? y : 0;
}

void MouseEventMethods<MouseEventObject>::updateAfterEvent(Self*, MethodEnv* env) {
  // The request is a flag on the core's host, not on this event.
  EventHost::of(env->core())->setUpdateAfterEvent(env->core(), true);
}



}  // namespace qz::events
