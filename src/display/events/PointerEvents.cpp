#include "display/events/PointerEvents.h"

#include <cmath>

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "display/events/internal/EventBodies.h"
#include "memory/gc/GC.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::events {

using namespace bodies;

MouseEventObject::~MouseEventObject() { related_.clear(); }

bool MouseEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(related_.get());
  return more;
}


void MouseEventMethods<MouseEventObject>::ctor(Self* self, String* type, bool bubbles, bool cancelable,
                                               double localX, double localY, ScriptValue relatedObject,
                                               bool ctrlKey, bool altKey, bool shiftKey, bool buttonDown,
                                               int32_t delta, bool commandKey, bool controlKey, int32_t clickCount,
                                               MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
  VmCore* core = env->core();
  objectRuntimeServices()->setPublicProperty(self, core->internLatin1Chars("localX"), doubleToValue(core, localX));
  objectRuntimeServices()->setPublicProperty(self, core->internLatin1Chars("localY"), doubleToValue(core, localY));
  set_relatedObject(self, relatedObject, env);
  self->ctrlKey = ctrlKey;
  self->altKey = altKey;
  self->shiftKey = shiftKey;
  self->buttonDown = buttonDown;
  self->delta = delta;
  self->commandKey = commandKey;
  self->controlKey = controlKey;
  self->clickCount = clickCount;
}

ScriptValue MouseEventMethods<MouseEventObject>::get_relatedObject(Self* self, MethodEnv*) {
  return self->relatedObject() ? objectToValue(self->relatedObject()) : kNullObjectValue;
}

void MouseEventMethods<MouseEventObject>::set_relatedObject(Self* self, ScriptValue v, MethodEnv*) {
  self->setRelatedObject(isObjectValue(v) ? valueObject(v) : nullptr);
}

namespace {

bool stagePoint(MouseEventObject* self, double* x, double* y) {
  auto* target = dynamic_cast<EventDispatcherObject*>(self->target());
  return target && target->isDisplayObject() && target->localToStage(self->localX, self->localY, x, y);
}

}  // namespace

double MouseEventMethods<MouseEventObject>::get_stageX(Self* self, MethodEnv* env) {
  double x = valueToNumber(prop(env, self, "localX")), y = valueToNumber(prop(env, self, "localY"));
  return std::isnan(x) || std::isnan(y) ? std::nan("") : getStageX(self, env);
}

double MouseEventMethods<MouseEventObject>::get_stageY(Self* self, MethodEnv* env) {
  double x = valueToNumber(prop(env, self, "localX")), y = valueToNumber(prop(env, self, "localY"));
  return std::isnan(x) || std::isnan(y) ? std::nan("") : getStageY(self, env);
}

double MouseEventMethods<MouseEventObject>::getStageX(Self* self, MethodEnv*) {
  double x = 0, y = 0;
  return stagePoint(self, &x, &y) ? x : 0;
}

double MouseEventMethods<MouseEventObject>::getStageY(Self* self, MethodEnv*) {
  double x = 0, y = 0;
  return stagePoint(self, &x, &y) ? y : 0;
}

void MouseEventMethods<MouseEventObject>::updateAfterEvent(Self*, MethodEnv* env) {
  EventHost::of(env->core())->setUpdateAfterEvent(env->core(), true);
}

EventObject* MouseEventMethods<MouseEventObject>::clone(Self* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "localX"), prop(env, self, "localY"), prop(env, self, "relatedObject"),
                   prop(env, self, "ctrlKey"), prop(env, self, "altKey"), prop(env, self, "shiftKey"),
                   prop(env, self, "buttonDown"), prop(env, self, "delta"), prop(env, self, "commandKey"),
                   prop(env, self, "controlKey"), prop(env, self, "clickCount"));
}

String* MouseEventMethods<MouseEventObject>::toString(Self* self, MethodEnv* env) {
  return format(self, env, "MouseEvent",
                {"type", "bubbles", "cancelable", "eventPhase", "localX", "localY", "stageX", "stageY",
                 "relatedObject", "ctrlKey", "altKey", "shiftKey", "buttonDown", "delta", "commandKey", "controlKey",
                 "clickCount"});
}

}  // namespace qz::events
