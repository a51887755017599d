// The bodies of app_events.as: TimerEvent, ThrottleType, ThrottleEvent,
// ActivityEvent and FullScreenEvent. Properties sit in the native fields of
// FieldEventObject. Compiled where the build has the API block.
#if __has_include("apilib_block.h")

#include "apilib/ActivityEvent.h"
#include "apilib/FullScreenEvent.h"
#include "apilib/ThrottleEvent.h"
#include "apilib/ThrottleType.h"
#include "apilib/TimerEvent.h"
#include "apilib_block.h"
#include "display/events/ErrorEvents.h"
#include "display/events/EventHost.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

enum : int { kStateField = 0, kFrameRateField = 1 };
enum : int { kActivatingField = 0, kFullScreenField = 1, kInteractiveField = 2 };

}  // namespace

// ---- TimerEvent ----------------------------------------------------------------------------------

void TimerEvent_ctor(TimerEvent self, String* type_, bool bubbles_, bool cancelable_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
}

// public override function clone():Event { return new TimerEvent(type, bubbles, cancelable); }
Event TimerEvent_clone(TimerEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  return TimerEvent(valueObject(cx.construct(cx.lexClass<TimerEvent>(), type, bubbles, cancelable)));
}

// public override function toString():String {
//   return formatToString("TimerEvent", "type", "bubbles", "cancelable", "eventPhase");
// }
String* TimerEvent_toString(TimerEvent self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.call(self, "formatToString"_name, "TimerEvent"_str, "type"_str, "bubbles"_str, "cancelable"_str,
                          "eventPhase"_str));
}

void TimerEvent_updateAfterEvent(events::EventObject*, MethodEnv* env) {
  events::EventHost::of(env->core())->setUpdateAfterEvent(env->core(), true);
}

// ---- ThrottleType --------------------------------------------------------------------------------

void ThrottleType_ctor(ThrottleType, MethodEnv*) {}

// ---- ThrottleEvent -------------------------------------------------------------------------------

void ThrottleEvent_ctor(ThrottleEvent self, String* type_, bool bubbles_, bool cancelable_, String* state_,
                        double targetFrameRate_, MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self->setField(kStateField, cx.box(state_));
  self->setField(kFrameRateField, cx.box(targetFrameRate_));
}

String* ThrottleEvent_get_state(ThrottleEvent self, MethodEnv*) { return self->stringField(kStateField); }

double ThrottleEvent_get_targetFrameRate(ThrottleEvent self, MethodEnv*) {
  return valueToNumber(self->field(kFrameRateField));
}

// public override function clone():Event {
//   return new ThrottleEvent(type, bubbles, cancelable, state, targetFrameRate);
// }
Event ThrottleEvent_clone(ThrottleEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  String* state = self.state();
  double targetFrameRate = self.targetFrameRate();
  return ThrottleEvent(valueObject(cx.construct(cx.lexClass<ThrottleEvent>(), type, bubbles, cancelable, state,
                                                targetFrameRate)));
}

// public override function toString():String {
//   return formatToString("ThrottleEvent", "type", "bubbles", "cancelable", "eventPhase", "state", "targetFrameRate");
// }
String* ThrottleEvent_toString(ThrottleEvent self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.call(self, "formatToString"_name, "ThrottleEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "state"_str, "targetFrameRate"_str));
}

// ---- ActivityEvent and FullScreenEvent -----------------------------------------------------------

void ActivityEvent_ctor(ActivityEvent self, String* type_, bool bubbles_, bool cancelable_, bool activating_,
                        MethodEnv* env) {
  AotBody cx(env);
  Event::constructSuper(env, self, type_, bubbles_, cancelable_);
  self->setField(kActivatingField, cx.box(activating_));
}

bool ActivityEvent_get_activating(ActivityEvent self, MethodEnv*) {
  return valueToBoolean(self->field(kActivatingField));
}

void ActivityEvent_set_activating(ActivityEvent self, bool value_, MethodEnv*) {
  self->setField(kActivatingField, booleanToValue(value_));
}

// public override function clone():Event { return new ActivityEvent(type, bubbles, cancelable, activating); }
Event ActivityEvent_clone(ActivityEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  bool activating = self.activating();
  return ActivityEvent(valueObject(cx.construct(cx.lexClass<ActivityEvent>(), type, bubbles, cancelable, activating)));
}

// public override function toString():String {
//   return formatToString("ActivityEvent", "type", "bubbles", "cancelable", "eventPhase", "activating");
// }
String* ActivityEvent_toString(ActivityEvent self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.call(self, "formatToString"_name, "ActivityEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "activating"_str));
}

// Built over an ActivityEvent that is never activating; a clone does not carry activating either.
// public function FullScreenEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
//                                 fullScreen:Boolean = false, interactive:Boolean = false) {
//   super(type, bubbles, cancelable, false);
//   m_fullScreen = fullScreen; m_interactive = interactive;
// }
void FullScreenEvent_ctor(FullScreenEvent self, String* type_, bool bubbles_, bool cancelable_, bool fullScreen_,
                          bool interactive_, MethodEnv* env) {
  AotBody cx(env);
  ActivityEvent::constructSuper(env, self, type_, bubbles_, cancelable_, false);
  self->setField(kFullScreenField, cx.box(fullScreen_));
  self->setField(kInteractiveField, cx.box(interactive_));
}

bool FullScreenEvent_get_fullScreen(FullScreenEvent self, MethodEnv*) {
  return valueToBoolean(self->field(kFullScreenField));
}

bool FullScreenEvent_get_interactive(FullScreenEvent self, MethodEnv*) {
  return valueToBoolean(self->field(kInteractiveField));
}

// public override function clone():Event {
//   return new FullScreenEvent(type, bubbles, cancelable, fullScreen, interactive);
// }
Event FullScreenEvent_clone(FullScreenEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  bool fullScreen = self.fullScreen();
  bool interactive = self.interactive();
  return FullScreenEvent(valueObject(cx.construct(cx.lexClass<FullScreenEvent>(), type, bubbles, cancelable,
                                                  fullScreen, interactive)));
}

// public override function toString():String {
//   return formatToString("FullScreenEvent", "type", "bubbles", "cancelable", "eventPhase", "fullScreen",
//                         "interactive");
// }
String* FullScreenEvent_toString(FullScreenEvent self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.call(self, "formatToString"_name, "FullScreenEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "eventPhase"_str, "fullScreen"_str, "interactive"_str));
}

}  // namespace qz::abc_apilib

#endif
