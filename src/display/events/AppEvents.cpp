// The bodies of app_events.as: TimerEvent, ThrottleType, ThrottleEvent,
// ActivityEvent and FullScreenEvent. Properties sit in the native fields of
// FieldEventObject. Compiled where the build has the API block.
#if __has_include("apilib_block.h")

#include "apilib/ActivityEvent.h"
#include "apilib/FullScreenEvent.h"
#include "apilib/ThrottleEvent.h"
#include "apilib/ThrottleType.h"
#include "apilib/TimerEvent.h"
#include "apilib/app_events_script.h"
#include "apilib_block.h"
#include "display/events/ErrorEvents.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "display/events/internal/EventBodies.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using events::EventMethods;
using events::EventObject;
using events::FieldEventObject;
using namespace events::bodies;

namespace {

enum : int { kStateField = 0, kFrameRateField = 1 };
enum : int { kActivatingField = 0, kFullScreenField = 1, kInteractiveField = 2 };

void eventCtor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env) {
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
}

bool boolField(FieldEventObject* self, int i) { return valueToBoolean(self->field(i)); }

}  // namespace

void app_events_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  ClassClosure* event = apiBaseClass(env, kClass_Event);
  defineApiClass(self, env, kClass_TimerEvent, 0, {object, event});
  defineApiClass(self, env, kClass_ThrottleType, 1, {object});
  defineApiClass(self, env, kClass_ThrottleEvent, 2, {object, event});
  defineApiClass(self, env, kClass_ActivityEvent, 3, {object, event});
  defineApiClass(self, env, kClass_FullScreenEvent, 4, {object, event, apiBaseClass(env, kClass_ActivityEvent)});
}

// ---- TimerEvent ----------------------------------------------------------------------------------

void TimerEvent_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env) {
  AotFrame frame(env);
  eventCtor(self, type, bubbles, cancelable, env);
}

EventObject* TimerEvent_clone(EventObject* self, MethodEnv* env) { return cloneWith(self, env); }

String* TimerEvent_toString(EventObject* self, MethodEnv* env) {
  return format(self, env, "TimerEvent", {"type", "bubbles", "cancelable", "eventPhase"});
}

void TimerEvent_updateAfterEvent(EventObject*, MethodEnv* env) {
  events::EventHost::of(env->core())->setUpdateAfterEvent(env->core(), true);
}

// ---- ThrottleType --------------------------------------------------------------------------------

void ThrottleType_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

// ---- ThrottleEvent -------------------------------------------------------------------------------

void ThrottleEvent_ctor(FieldEventObject* self, String* type, bool bubbles, bool cancelable, String* state,
                        double targetFrameRate, MethodEnv* env) {
  AotFrame frame(env);
  eventCtor(self, type, bubbles, cancelable, env);
  self->setField(kStateField, stringOrNull(state));
  self->setField(kFrameRateField, doubleToValue(env->core(), targetFrameRate));
}

String* ThrottleEvent_get_state(FieldEventObject* self, MethodEnv*) { return self->stringField(kStateField); }

double ThrottleEvent_get_targetFrameRate(FieldEventObject* self, MethodEnv*) {
  return valueToNumber(self->field(kFrameRateField));
}

EventObject* ThrottleEvent_clone(FieldEventObject* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "state"), prop(env, self, "targetFrameRate"));
}

String* ThrottleEvent_toString(FieldEventObject* self, MethodEnv* env) {
  return format(self, env, "ThrottleEvent", {"type", "bubbles", "cancelable", "eventPhase", "state", "targetFrameRate"});
}

// ---- ActivityEvent and FullScreenEvent -----------------------------------------------------------

void ActivityEvent_ctor(FieldEventObject* self, String* type, bool bubbles, bool cancelable, bool activating,
                        MethodEnv* env) {
  AotFrame frame(env);
  eventCtor(self, type, bubbles, cancelable, env);
  self->setField(kActivatingField, booleanToValue(activating));
}

bool ActivityEvent_get_activating(FieldEventObject* self, MethodEnv*) { return boolField(self, kActivatingField); }

void ActivityEvent_set_activating(FieldEventObject* self, bool value, MethodEnv*) {
  self->setField(kActivatingField, booleanToValue(value));
}

EventObject* ActivityEvent_clone(FieldEventObject* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "activating"));
}

String* ActivityEvent_toString(FieldEventObject* self, MethodEnv* env) {
  return format(self, env, "ActivityEvent", {"type", "bubbles", "cancelable", "eventPhase", "activating"});
}

// Built over an ActivityEvent that is never activating; a clone does not carry activating either.
void FullScreenEvent_ctor(FieldEventObject* self, String* type, bool bubbles, bool cancelable, bool fullScreen,
                          bool interactive, MethodEnv* env) {
  AotFrame frame(env);
  ActivityEvent_ctor(self, type, bubbles, cancelable, false, builtins::superConstructorEnv(env));
  self->setField(kFullScreenField, booleanToValue(fullScreen));
  self->setField(kInteractiveField, booleanToValue(interactive));
}

bool FullScreenEvent_get_fullScreen(FieldEventObject* self, MethodEnv*) { return boolField(self, kFullScreenField); }

bool FullScreenEvent_get_interactive(FieldEventObject* self, MethodEnv*) {
  return boolField(self, kInteractiveField);
}

EventObject* FullScreenEvent_clone(FieldEventObject* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "fullScreen"), prop(env, self, "interactive"));
}

String* FullScreenEvent_toString(FieldEventObject* self, MethodEnv* env) {
  return format(self, env, "FullScreenEvent",
                {"type", "bubbles", "cancelable", "eventPhase", "fullScreen", "interactive"});
}

}  // namespace qz::abc_apilib

#endif
