// The compiled bodies of intervals.as: SetIntervalTimer over Timer, and the
// package functions setTimeout, setInterval, clearTimeout and clearInterval.
// A timer's closure is called with null as its receiver and the rest
// arguments given at set-up; what it throws reaches the player's uncaught
// error report through the timer's firing, and other timers go on.
#include <vector>

#include "apilib/SetIntervalTimer.h"
#include "apilib/Timer.h"
#include "apilib/TimerEvent.h"
#include "apilib/intervals_script.h"
#include "apilib_block.h"
#include "display/events/EventMethods.h"
#include "display/events/TimerObject.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

// The class's list of timers by id, made empty on first use (the generated
// class initialiser leaves the slot null).
ArrayObject* intervalsOf(SetIntervalTimerClass cls, MethodEnv* env) {
  ArrayObject* intervals = cls.intervals();
  return intervals ? intervals : cls.intervals(newArray(env, 0));
}

bool isIntervalTimer(ScriptValue v, ClassClosure* cls) {
  return isObjectValue(v) && valueIsType(v, cls->instanceTraits());
}

// return new SetIntervalTimer(closure, delay, repeats, arguments).id;
uint32_t addInterval(FunctionObject* closure, double delay, bool repeats, ScriptObject* rest, MethodEnv* env) {
  AotBody cx(env);
  return SetIntervalTimer::make(cx, closure, delay, repeats, static_cast<ArrayObject*>(rest)).id();
}

}  // namespace

// public function SetIntervalTimer(closure:Function, delay:Number, repeats:Boolean, rest:Array) {
//   super(delay, repeats ? 0 : 1); this.closure = closure; this.rest = rest;
//   addEventListener(TimerEvent.TIMER, onTimer); start();
//   id = intervals.length + 1; intervals.push(this); }
void SetIntervalTimer_ctor(SetIntervalTimer self, FunctionObject* closure_, double delay_, bool repeats_,
                           ArrayObject* rest_, MethodEnv* env) {
  AotBody cx(env);
  Timer::constructSuper(env, self, delay_, repeats_ ? 0 : 1);
  self.closure(closure_);
  self.rest(rest_);
  auto* onTimer = static_cast<FunctionObject*>(boundBlockMethod(self, kMethod_SetIntervalTimer_onTimer, env));
  events::EventMethods<events::EventDispatcherObject>::addEventListener(self, cx.str("timer"_str), onTimer, false, 0,
                                                                        false, env);
  self.start();
  ArrayObject* intervals = intervalsOf(SetIntervalTimerClass::of(cx), env);
  self.id(intervals->getLength() + 1);
  intervals->setByIndex(intervals->getLength(), cx.box(self));
}

// private function onTimer(event:TimerEvent):void {
//   if (closure) closure.apply(null, rest);
//   if (repeatCount == 1 && intervals[id - 1] == this) delete intervals[id - 1]; }
void SetIntervalTimer_onTimer(SetIntervalTimer self, TimerEvent, MethodEnv* env) {
  AotBody cx(env);
  FunctionObject* closure = self.closure();
  ArrayObject* rest = self.rest();
  if (closure) {
    uint32_t count = rest ? rest->getLength() : 0;
    std::vector<ScriptValue> argv(count + 1, kNullObjectValue);
    for (uint32_t i = 0; i < count; ++i) argv[i + 1] = rest->getByIndex(i);
    CollectorRoot keep(env->core()->gc(), argv.data(), argv.size() * sizeof(ScriptValue));
    closure->call(static_cast<int32_t>(count), argv.data());
  }
  // A timeout leaves the list once it has run (not when its closure threw).
  uint32_t id = self.id();
  ArrayObject* intervals = intervalsOf(SetIntervalTimerClass::of(cx), env);
  if (self.repeatCount() == 1 && id >= 1 && intervals->getByIndex(id - 1) == cx.box(self)) {
    intervals->deleteByIndex(id - 1);
  }
}

// internal static function clearInterval(id:uint):void {
//   if (id == 0 || !(intervals[id - 1] is SetIntervalTimer)) return;
//   SetIntervalTimer(intervals[id - 1]).stop(); delete intervals[id - 1]; }
void SetIntervalTimer_static_clearInterval(ClassClosure* self, uint32_t id_, MethodEnv* env) {
  AotBody cx(env);
  if (id_ == 0) return;
  ArrayObject* intervals = intervalsOf(SetIntervalTimerClass(self), env);
  ScriptValue entry = intervals->getByIndex(id_ - 1);
  if (!isIntervalTimer(entry, self)) return;
  SetIntervalTimer(valueObject(entry)).stop();
  intervals->deleteByIndex(id_ - 1);
}

uint32_t intervals_setTimeout(intervals_script, FunctionObject* closure_, double delay_, ScriptObject* arguments_,
                              MethodEnv* env) {
  return addInterval(closure_, delay_, false, arguments_, env);
}

uint32_t intervals_setInterval(intervals_script, FunctionObject* closure_, double delay_, ScriptObject* arguments_,
                               MethodEnv* env) {
  return addInterval(closure_, delay_, true, arguments_, env);
}

void intervals_clearTimeout(intervals_script, uint32_t id_, MethodEnv* env) {
  AotBody cx(env);
  SetIntervalTimerClass::of(cx).clearInterval(id_);
}

void intervals_clearInterval(intervals_script, uint32_t id_, MethodEnv* env) {
  AotBody cx(env);
  SetIntervalTimerClass::of(cx).clearInterval(id_);
}

}  // namespace qz::abc_apilib
