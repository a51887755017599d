#include "display/events/EventMethods.h"

#include "display/events/HeaderLines.h"
#include "vm/runtime/TryFrame.h"

#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScopeChain.h"

namespace qz::events {

namespace {

String* latin1(VmCore* core, const char* text) { return core->internLatin1Chars(text); }

// The Event class object that a method of Event runs under: the innermost
// class object of its scope that makes event objects.
EventClass* eventClassOf(MethodEnv* env) {
  ScopeChain* scope = env->scope();
  for (uint32_t i = scope ? scope->size() : 0; i-- > 0;) {
    ScriptValue v = scope->scope(i);
    if (!isObjectValue(v)) continue;
    if (EventClass* cls = dynamic_cast<EventClass*>(valueObject(v))) return cls;
  }
  return nullptr;
}

}  // namespace

// ---- Event ---------------------------------------------------------------------------------------

void EventMethods<EventObject>::ctor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env) {
  AotFrame frame(env);
  method_ctor(self, type, bubbles, cancelable, env);
}

void EventMethods<EventObject>::method_ctor(EventObject* self, String* type, bool bubbles, bool cancelable,
                                            MethodEnv* env) {
  if (!type) throwError(ErrorOrigin(env), ErrorId::NullParameter, "type");
  self->setType(env->core()->internString(type));
  self->bubbles = bubbles;
  self->cancelable = cancelable;
}

String* EventMethods<EventObject>::get_type(EventObject* self, MethodEnv* env) {
  String* t = self->type();
  return t ? t : valueToString(env->core(), kNullObjectValue);
}

ScriptValue EventMethods<EventObject>::get_target(EventObject* self, MethodEnv*) {
  return self->target() ? objectToValue(self->target()) : kNullObjectValue;
}

ScriptValue EventMethods<EventObject>::get_currentTarget(EventObject* self, MethodEnv*) {
  return self->currentTarget() ? objectToValue(self->currentTarget()) : kNullObjectValue;
}

EventObject* EventMethods<EventObject>::clone(EventObject* self, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  const ObjectRuntimeServices* rt = objectRuntimeServices();
  ScriptValue argv[4] = {kNullObjectValue, rt->getPublicProperty(self, latin1(core, "type")),
                         rt->getPublicProperty(self, latin1(core, "bubbles")),
                         rt->getPublicProperty(self, latin1(core, "cancelable"))};
  EventClass* cls = eventClassOf(env);
  if (!cls) throwError(ErrorOrigin(env), ErrorId::NullObjectReference);
  argv[0] = objectToValue(cls);
  return EventObject::ofValue(cls->construct(3, argv));
}

String* EventMethods<EventObject>::toString(EventObject* self, MethodEnv* env) {
  VmCore* core = env->core();
  ScriptValue names[4] = {stringToValue(latin1(core, "type")), stringToValue(latin1(core, "bubbles")),
                          stringToValue(latin1(core, "cancelable")), stringToValue(latin1(core, "eventPhase"))};
  return formatToString(self, latin1(core, "Event"), names, 4, env);
}

String* EventMethods<EventObject>::formatToString(EventObject* self, String* className, const ScriptValue* names,
                                                  uint32_t count, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  String* quote = latin1(core, "\"");
  String* s = String::concatenate(latin1(core, "["), valueToString(core, className ? stringToValue(className)
                                                                                   : kNullObjectValue));
  for (uint32_t i = 0; i < count; ++i) {
    String* name = valueToString(core, names[i]);
    ScriptValue value = objectRuntimeServices()->getPublicProperty(self, core->internString(name));
    s = String::concatenate(s, latin1(core, " "));
    s = String::concatenate(s, name);
    s = String::concatenate(s, latin1(core, "="));
    if (isStringValue(value)) {
      s = String::concatenate(String::concatenate(String::concatenate(s, quote), valueString(value)), quote);
    } else {
      s = String::concatenate(s, valueToString(core, value));
    }
  }
  return String::concatenate(s, latin1(core, "]"));
}

// ---- EventDispatcher -----------------------------------------------------------------------------

void EventMethods<EventDispatcherObject>::ctor(EventDispatcherObject* self, ScriptObject* target, MethodEnv* env) {
  AotFrame frame(env);
  method_ctor(self, target, env);
}

void EventMethods<EventDispatcherObject>::method_ctor(EventDispatcherObject* self, ScriptObject* target, MethodEnv*) {
  if (target) self->setAggregationTarget(target);
}

void EventMethods<EventDispatcherObject>::addEventListener(EventDispatcherObject* self, String* type,
                                                           FunctionObject* listener, bool useCapture,
                                                           int32_t priority, bool useWeakReference, MethodEnv*) {
  self->addEventListener(type ? stringToValue(type) : kNullObjectValue,
                         listener ? objectToValue(listener) : kNullObjectValue, useCapture, priority,
                         useWeakReference);
}

void EventMethods<EventDispatcherObject>::removeEventListener(EventDispatcherObject* self, String* type,
                                                              FunctionObject* listener, bool useCapture, MethodEnv*) {
  self->removeEventListener(type ? stringToValue(type) : kNullObjectValue,
                            listener ? objectToValue(listener) : kNullObjectValue, useCapture);
}

bool EventMethods<EventDispatcherObject>::dispatchEvent(EventDispatcherObject* self, EventObject* event,
                                                        MethodEnv* env) {
  AotFrame frame(env);
  return self->dispatchEvent(event ? objectToValue(event) : kNullObjectValue);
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

String* EventMethods<EventDispatcherObject>::toString(EventDispatcherObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return self->ScriptObject::toString();
}

bool EventMethods<EventDispatcherObject>::dispatchEventFunction(EventDispatcherObject* self, EventObject* event,
                                                                MethodEnv*) {
  return self->dispatchEventFunction(event);
}

// Whatever goes wrong building or dispatching the event stays here.
void EventMethods<EventDispatcherObject>::dispatchHttpStatusEvent(EventDispatcherObject* self, uint32_t status,
                                                                  bool redirected, String* responseURL,
                                                                  String* headers, MethodEnv* env) {
  AotFrame frame(env);
  guardScript(
      env->core(), kTryFrameNative, [&] { self->sendHttpResponseStatus(status, redirected, responseURL, headers); },
      [](ThrownValue*) {});
}

String* EventMethods<EventDispatcherObject>::static_trimHeaderValue(EventDispatcherClass*, String* value,
                                                                    MethodEnv* env) {
  if (!value) throwError(ErrorOrigin(env), ErrorId::NullObjectReference);
  int32_t start = 0, end = value->length();
  trimBlanks([&](int32_t i) { return static_cast<uint32_t>(value->charCodeAt(i)); }, &start, &end);
  return value->substring(start, end);
}

}  // namespace qz::events
