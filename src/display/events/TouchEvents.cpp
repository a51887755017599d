#include "display/events/TouchEvents.h"

#include <cmath>

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "display/events/internal/EventBodies.h"
#include "memory/gc/GC.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::events {

using namespace bodies;

namespace {

void setProp(ScriptObject* self, VmCore* core, const char* name, ScriptValue v) {
  objectRuntimeServices()->setPublicProperty(self, core->internLatin1Chars(name), v);
}

// The point (pixels, local to the event's target) on the stage.
bool stagePoint(EventObject* event, double localX, double localY, double* x, double* y) {
  auto* target = dynamic_cast<EventDispatcherObject*>(event->target());
  return target && target->isDisplayObject() && target->localToStage(localX, localY, x, y);
}

double stageCoordinate(EventObject* event, double localX, double localY, bool wantY) {
  double x = 0, y = 0;
  if (!stagePoint(event, localX, localY, &x, &y)) return 0;
  return wantY ? y : x;
}

// What the compiled stageX/stageY getters do: NaN when either local value is.
double stageGetter(EventObject* self, MethodEnv* env, const char* xName, const char* yName, bool wantY) {
  double x = valueToNumber(prop(env, self, xName));
  double y = valueToNumber(prop(env, self, yName));
  if (std::isnan(x) || std::isnan(y)) return std::nan("");
  return stageCoordinate(self, x, y, wantY);
}

ByteArrayObject* checkedBuffer(ScriptObject* self, ByteArrayObject* buffer) {
  if (!buffer) throwError(ErrorOrigin(self), ErrorId::NullParameter, "bytes");
  return buffer;
}

}  // namespace

// ---- TouchEvent ----

TouchEventObject::~TouchEventObject() {
  related_.clear();
}

bool TouchEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(related_.get());
    gc->shadeObject(intent_.get());
  }
  return more;
}


void TouchEventMethods<TouchEventObject>::ctor(Self* self, String* type, bool bubbles, bool cancelable,
                                               int32_t touchPointID, bool isPrimaryTouchPoint, double localX,
                                               double localY, double sizeX, double sizeY, double pressure,
                                               ScriptValue relatedObject, bool ctrlKey, bool altKey, bool shiftKey,
                                               bool commandKey, bool controlKey, double timestamp,
                                               String* touchIntent, ByteArrayObject* samples,
                                               bool isTouchPointCanceled, MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
  VmCore* core = env->core();
  self->touchPointID = touchPointID;
  self->isPrimaryTouchPoint = isPrimaryTouchPoint;
  setProp(self, core, "localX", doubleToValue(core, localX));
  setProp(self, core, "localY", doubleToValue(core, localY));
  self->sizeX = sizeX;
  self->sizeY = sizeY;
  self->pressure = pressure;
  set_relatedObject(self, relatedObject, env);
  self->ctrlKey = ctrlKey;
  self->altKey = altKey;
  self->shiftKey = shiftKey;
  self->commandKey = commandKey;
  self->controlKey = controlKey;
  self->timestamp = timestamp;
  self->setTouchIntent(touchIntent);
  if (samples) setSamples(self, samples, env);
  self->isTouchPointCanceled = isTouchPointCanceled;
}

ScriptValue TouchEventMethods<TouchEventObject>::get_relatedObject(Self* self, MethodEnv*) {
  return self->relatedObject() ? objectToValue(self->relatedObject()) : kNullObjectValue;
}

void TouchEventMethods<TouchEventObject>::set_relatedObject(Self* self, ScriptValue v, MethodEnv*) {
  self->setRelatedObject(isObjectValue(v) ? valueObject(v) : nullptr);
}

double TouchEventMethods<TouchEventObject>::get_stageX(Self* self, MethodEnv* env) {
  return stageGetter(self, env, "localX", "localY", false);
}
double TouchEventMethods<TouchEventObject>::get_stageY(Self* self, MethodEnv* env) {
  return stageGetter(self, env, "localX", "localY", true);
}
double TouchEventMethods<TouchEventObject>::getStageX(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->localX, self->localY, false);
}
double TouchEventMethods<TouchEventObject>::getStageY(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->localX, self->localY, true);
}

void TouchEventMethods<TouchEventObject>::updateAfterEvent(Self*, MethodEnv* env) {
  EventHost::of(env->core())->setUpdateAfterEvent(env->core(), true);
}

bool TouchEventMethods<TouchEventObject>::isToolButtonDown(Self* self, int32_t index, MethodEnv*) {
  return ((uint32_t{self->buttonsDown} >> (static_cast<uint32_t>(index) & 31)) & 1) != 0;
}

uint32_t TouchEventMethods<TouchEventObject>::getSamples(Self* self, ByteArrayObject* buffer, bool append,
                                                         MethodEnv* env) {
  AotFrame frame(env);
  ByteArrayCore& out = checkedBuffer(self, buffer)->core();
  if (!append) {
    out.clear();
    out.setPosition(0);
  }
  for (float f : self->samples) out.writeFloat(f);
  return static_cast<uint32_t>(self->samples.size() / 3);
}

uint32_t TouchEventMethods<TouchEventObject>::privateGetSamples(Self* self, ByteArrayObject* buffer, MethodEnv* env) {
  return getSamples(self, buffer, false, env);
}

void TouchEventMethods<TouchEventObject>::setSamples(Self* self, ByteArrayObject* buffer, MethodEnv* env) {
  AotFrame frame(env);
  ByteArrayCore& in = checkedBuffer(self, buffer)->core();
  uint32_t count = in.length() / 4;
  std::vector<float> read;
  read.reserve(count);
  // Every float is read before any replaces the old samples: a short buffer raises and changes nothing.
  for (uint32_t i = 0; i < count; ++i) read.push_back(static_cast<float>(in.readFloat()));
  self->samples = std::move(read);
}

EventObject* TouchEventMethods<TouchEventObject>::clone(Self* self, MethodEnv* env) {
  EventObject* copy =
      cloneWith(self, env, prop(env, self, "touchPointID"), prop(env, self, "isPrimaryTouchPoint"),
                prop(env, self, "localX"), prop(env, self, "localY"), prop(env, self, "sizeX"),
                prop(env, self, "sizeY"), prop(env, self, "pressure"), prop(env, self, "relatedObject"),
                prop(env, self, "ctrlKey"), prop(env, self, "altKey"), prop(env, self, "shiftKey"),
                prop(env, self, "commandKey"), prop(env, self, "controlKey"), prop(env, self, "timestamp"),
                prop(env, self, "touchIntent"), kNullObjectValue, prop(env, self, "isTouchPointCanceled"));
  if (auto* t = dynamic_cast<TouchEventObject*>(copy)) {
    t->samples = self->samples;
  }
  return copy;
}

String* TouchEventMethods<TouchEventObject>::toString(Self* self, MethodEnv* env) {
  return format(self, env, "TouchEvent",
                {"type", "bubbles", "cancelable", "eventPhase", "touchPointID", "isPrimaryTouchPoint", "localX",
                 "localY", "stageX", "stageY", "sizeX", "sizeY", "pressure", "relatedObject", "ctrlKey", "altKey",
                 "shiftKey", "commandKey", "controlKey", "timestamp", "touchIntent", "isTouchPointCanceled"});
}

// ---- GestureEvent and its two subclasses ----

GestureEventObject::~GestureEventObject() = default;
bool GestureEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(phase_.get());
  return more;
}

void GestureEventMethods<GestureEventObject>::ctor(Self* self, String* type, bool bubbles, bool cancelable,
                                                   String* phase, double localX, double localY, bool ctrlKey,
                                                   bool altKey, bool shiftKey, bool commandKey, bool controlKey,
                                                   MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
  VmCore* core = env->core();
  self->setPhase(phase);
  setProp(self, core, "localX", doubleToValue(core, localX));
  setProp(self, core, "localY", doubleToValue(core, localY));
  self->ctrlKey = ctrlKey;
  self->altKey = altKey;
  self->shiftKey = shiftKey;
  self->commandKey = commandKey;
  self->controlKey = controlKey;
}

double GestureEventMethods<GestureEventObject>::get_stageX(Self* self, MethodEnv* env) {
  return stageGetter(self, env, "localX", "localY", false);
}
double GestureEventMethods<GestureEventObject>::get_stageY(Self* self, MethodEnv* env) {
  return stageGetter(self, env, "localX", "localY", true);
}
double GestureEventMethods<GestureEventObject>::getStageX(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->localX, self->localY, false);
}
double GestureEventMethods<GestureEventObject>::getStageY(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->localX, self->localY, true);
}
void GestureEventMethods<GestureEventObject>::updateAfterEvent(Self*, MethodEnv* env) {
  EventHost::of(env->core())->setUpdateAfterEvent(env->core(), true);
}

EventObject* GestureEventMethods<GestureEventObject>::clone(Self* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "phase"), prop(env, self, "localX"), prop(env, self, "localY"),
                   prop(env, self, "ctrlKey"), prop(env, self, "altKey"), prop(env, self, "shiftKey"),
                   prop(env, self, "commandKey"), prop(env, self, "controlKey"));
}

String* GestureEventMethods<GestureEventObject>::toString(Self* self, MethodEnv* env) {
  return format(self, env, "GestureEvent",
                {"type", "bubbles", "cancelable", "phase", "localX", "localY", "stageX", "stageY", "ctrlKey",
                 "altKey", "shiftKey", "commandKey", "controlKey"});
}

void PressAndTapGestureEventMethods<PressAndTapGestureEventObject>::ctor(
    Self* self, String* type, bool bubbles, bool cancelable, String* phase, double localX, double localY,
    double tapLocalX, double tapLocalY, bool ctrlKey, bool altKey, bool shiftKey, bool commandKey, bool controlKey,
    MethodEnv* env) {
  AotFrame frame(env);
  GestureEventMethods<GestureEventObject>::ctor(self, type, bubbles, cancelable, phase, localX, localY, ctrlKey,
                                                altKey, shiftKey, commandKey, controlKey,
                                                builtins::superConstructorEnv(env));
  VmCore* core = env->core();
  setProp(self, core, "tapLocalX", doubleToValue(core, tapLocalX));
  setProp(self, core, "tapLocalY", doubleToValue(core, tapLocalY));
}

double PressAndTapGestureEventMethods<PressAndTapGestureEventObject>::get_tapStageX(Self* self, MethodEnv* env) {
  return stageGetter(self, env, "tapLocalX", "tapLocalY", false);
}
double PressAndTapGestureEventMethods<PressAndTapGestureEventObject>::get_tapStageY(Self* self, MethodEnv* env) {
  return stageGetter(self, env, "tapLocalX", "tapLocalY", true);
}
double PressAndTapGestureEventMethods<PressAndTapGestureEventObject>::getTapStageX(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->tapLocalX, self->tapLocalY, false);
}
double PressAndTapGestureEventMethods<PressAndTapGestureEventObject>::getTapStageY(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->tapLocalX, self->tapLocalY, true);
}

EventObject* PressAndTapGestureEventMethods<PressAndTapGestureEventObject>::clone(Self* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "phase"), prop(env, self, "localX"), prop(env, self, "localY"),
                   prop(env, self, "tapLocalX"), prop(env, self, "tapLocalY"), prop(env, self, "ctrlKey"),
                   prop(env, self, "altKey"), prop(env, self, "shiftKey"), prop(env, self, "commandKey"),
                   prop(env, self, "controlKey"));
}

String* PressAndTapGestureEventMethods<PressAndTapGestureEventObject>::toString(Self* self, MethodEnv* env) {
  return format(self, env, "PressAndTapGestureEvent",
                {"type", "bubbles", "cancelable", "phase", "localX", "localY", "tapLocalX", "tapLocalY", "ctrlKey",
                 "altKey", "shiftKey", "commandKey", "controlKey"});
}

void TransformGestureEventMethods<TransformGestureEventObject>::ctor(
    Self* self, String* type, bool bubbles, bool cancelable, String* phase, double localX, double localY,
    double scaleX, double scaleY, double rotation, double offsetX, double offsetY, bool ctrlKey, bool altKey,
    bool shiftKey, bool commandKey, bool controlKey, double velocity, MethodEnv* env) {
  AotFrame frame(env);
  GestureEventMethods<GestureEventObject>::ctor(self, type, bubbles, cancelable, phase, localX, localY, ctrlKey,
                                                altKey, shiftKey, commandKey, controlKey,
                                                builtins::superConstructorEnv(env));
  self->scaleX = scaleX;
  self->scaleY = scaleY;
  self->rotation = rotation;
  self->offsetX = offsetX;
  self->offsetY = offsetY;
  self->velocity = velocity;
}

EventObject* TransformGestureEventMethods<TransformGestureEventObject>::clone(Self* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "phase"), prop(env, self, "localX"), prop(env, self, "localY"),
                   prop(env, self, "scaleX"), prop(env, self, "scaleY"), prop(env, self, "rotation"),
                   prop(env, self, "offsetX"), prop(env, self, "offsetY"), prop(env, self, "ctrlKey"),
                   prop(env, self, "altKey"), prop(env, self, "shiftKey"), prop(env, self, "commandKey"),
                   prop(env, self, "controlKey"), prop(env, self, "velocity"));
}

String* TransformGestureEventMethods<TransformGestureEventObject>::toString(Self* self, MethodEnv* env) {
  return format(self, env, "TransformGestureEvent",
                {"type", "bubbles", "cancelable", "phase", "localX", "localY", "stageX", "stageY", "scaleX",
                 "scaleY", "rotation", "offsetX", "offsetY", "ctrlKey", "altKey", "shiftKey", "commandKey",
                 "controlKey", "velocity"});
}

}  // namespace qz::events
