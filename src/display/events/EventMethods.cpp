/*
 * Carries typed native calls over to the event and dispatcher objects. Null string and object
 * pointers become script null values on the way, and type names are interned where an object is
 * handed a String directly. Adding and removing listeners pass a null type on without a check
 * here, whereas the event constructor and the two listener queries throw for it first.
 */
#include "display/events/EventMethods.h"

#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"

namespace qz::events {

// ---- Event ---------------------------------------------------------------------------------------

void EventMethods<EventObject>::method_ctor(EventObject* self, String* type, bool bubbles, bool cancelable,
                                            MethodEnv* env) {
  // The check comes before any store, so a failed construction leaves type, bubbles and cancelable
  // as they were.
  if (!type) throwError(ErrorOrigin(env), ErrorId::NullParameter, "type");
  self->setType(env->core()->internString(type));
  self->bubbles = bubbles;
  self->cancelable = cancelable;
}

String* EventMethods<EventObject>::get_type(EventObject* self, MethodEnv* env) {
  String* t = self->type();
  // The type is null until method_ctor has run, for example when a subclass constructor reads it
  // early. The getter then returns the string form of null, not a null pointer.
  return t ? t : valueToString(env->core(), kNullObjectValue);
}

ScriptValue EventMethods<EventObject>::get_target(EventObject* self, MethodEnv*) {
  return self->target() ? objectToValue(self->target()) : kNullObjectValue;
}

ScriptValue EventMethods<EventObject>::get_currentTarget(EventObject* self, MethodEnv*) {
  return self->currentTarget() ? objectToValue(self->currentTarget()) : kNullObjectValue;
}

// ---- EventDispatcher -----------------------------------------------------------------------------

void EventMethods<EventDispatcherObject>::ctor(EventDispatcherObject* self, ScriptObject* target, MethodEnv* env) {
  // The frame stays open for the whole call, as it is destroyed after method_ctor returns;
  // method_ctor itself opens none.
  AotFrame frame(env);
  method_ctor(self, target, env);
}

void EventMethods<EventDispatcherObject>::method_ctor(EventDispatcherObject* self, ScriptObject* target, MethodEnv*) {
  // Without a target the dispatcher's aggregation target is not touched.
  if (target) self->setAggregationTarget(target);
}

void EventMethods<EventDispatcherObject>::addEventListener(EventDispatcherObject* self, String* type,
                                                           FunctionObject* listener, bool useCapture,
                                                           int32_t priority, bool useWeakReference, MethodEnv*) {
  // A null type or listener travels on as script null, so its handling is left to the object's own
  // addEventListener.
  self->addEventListener(type ? stringToValue(type) : kNullObjectValue,
                         listener ? objectToValue(listener) : kNullObjectValue, useCapture, priority,
                         useWeakReference);
}

void EventMethods<EventDispatcherObject>::removeEventListener(EventDispatcherObject* self, String* type,
                                                              FunctionObject* listener, bool useCapture, MethodEnv*) {
  self->removeEventListener(type ? stringToValue(type) : kNullObjectValue,
                            listener ? objectToValue(listener) : kNullObjectValue, useCapture);
}

bool EventMethods<EventDispatcherObject>::hasEventListener(EventDispatcherObject* self, String* type,
                                                           MethodEnv* env) {
  if (!type) throwError(ErrorOrigin(env), ErrorId::NullParameter, "type");
  return self->hasListener(env->core()->internString(type), true);
}

bool EventMethods<EventDispatcherObject>::willTrigger(EventDispatcherObject* self, String* type, MethodEnv* env) {
  if (!type) throwError(ErrorOrigin(env), ErrorId::NullParameter, "type");
  return self->willTrigger(env->core()->internString(type));
}

bool EventMethods<EventDispatcherObject>::dispatchEventFunction(EventDispatcherObject* self, EventObject* event,
                                                                MethodEnv*) {
  return self->dispatchEventFunction(event);
}

ScriptValue publicPropertyOf(ScriptObject* self, ScriptValue name) {
  VmCore* core = self->core();
  // The name is converted to text and interned before the lookup: the number 5 looks up the
  // property "5".
  return objectRuntimeServices()->getPublicProperty(self, core->internString(valueToString(core, name)));
}

}  // namespace qz::events
