#include "display/events/TimerObject.h"

#include <cmath>

#include "player/Player.h"
#include "player/PlayerTimers.h"
#include "player/PlayerVmCore.h"
#include "player/ScriptTimers.h"
#include "vm/core/VmCore.h"

namespace qz::events {

Player* TimerObject::player() const {
  PlayerVmCore* pc = PlayerVmCore::of(core());
  return pc ? pc->player() : nullptr;
}

bool TimerObject::running() const {
  Player* p = player();
  if (!p || recordId_ == 0) return false;
  PlayerTimer* record = p->intervalTimers().find(recordId_);
  return record && !record->isCancelled();
}

void TimerObject::start(double delayMs, ScriptValue closure) {
  if (running()) return;
  Player* p = player();
  if (!p) return;
  recordId_ = addScriptTimer(*p, true, this, delayMs, closure, kNullObjectValue, nullptr, 0);
}

void TimerObject::stop() {
  Player* p = player();
  if (p && recordId_ != 0) p->intervalTimers().cancelTimer(recordId_);
  recordId_ = 0;
}


}  // namespace qz::events

// The compiled methods and natives of timer.as.
#if __has_include("apilib_block.h")

#include "apilib/Timer.h"
#include "apilib/timer_script.h"
#include "apilib_block.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"

namespace qz::abc_apilib {

using events::TimerObject;

namespace {

void checkDelay(double value, MethodEnv* env) {
  if (value < 0 || !std::isfinite(value)) {
    events::EventHost::of(env->core())->raiseError(env->core(), static_cast<int32_t>(BuiltinClass::RangeError), 2066);
  }
}

// The closure of the compiled tick bound to `self`: the environment in the
// instance's table whose method is this block's tick.
ScriptObject* tickClosure(TimerObject* self, MethodEnv* env) {
  DispatchTable* table = self->dispatchTable();
  for (uint32_t i = 0; i < table->methodCount(); ++i) {
    MethodEnv* m = table->methodEnv(i);
    MethodInfo* info = m ? m->method() : nullptr;
    if (info && info->pool() == env->method()->pool() && info->methodIndex() == kMethod_Timer_tick) {
      return MethodClosureClass::newClosure(m, objectToValue(self));
    }
  }
  return nullptr;
}

}  // namespace

void timer_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_Timer, 0,
                 {builtinBaseClass(env, BuiltinClass::Object), apiBaseClass(env, kClass_EventDispatcher)});
}

void Timer_ctor(TimerObject* self, double delay, int32_t repeatCount, MethodEnv* env) {
  AotFrame frame(env);
  Timer_::Timer_initFields(self);
  events::EventMethods<events::EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
  checkDelay(delay, env);
  Timer_::set_m_delay(self, delay);
  Timer_::set_m_repeatCount(self, repeatCount);
}

double Timer_get_delay(TimerObject* self, MethodEnv*) { return Timer_::get_m_delay(self); }

// A running timer starts over with the new delay, keeping its count.
void Timer_set_delay(TimerObject* self, double value, MethodEnv* env) {
  AotFrame frame(env);
  checkDelay(value, env);
  Timer_::set_m_delay(self, value);
  if (self->running()) {
    self->stop();
    Timer_start(self, env);
  }
}

int32_t Timer_get_repeatCount(TimerObject* self, MethodEnv*) { return Timer_::get_m_repeatCount(self); }

// A running timer whose new count is already reached stops (without timerComplete).
void Timer_set_repeatCount(TimerObject* self, int32_t value, MethodEnv*) {
  Timer_::set_m_repeatCount(self, value);
  if (self->running() && value != 0 && Timer_::get_m_iteration(self) >= value) self->stop();
}

int32_t Timer_get_currentCount(TimerObject* self, MethodEnv*) { return Timer_::get_m_iteration(self); }

bool Timer_get_running(TimerObject* self, MethodEnv*) { return self->running(); }

void Timer_start(TimerObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (self->running()) return;
  ScriptObject* tick = tickClosure(self, env);
  if (tick) self->start(Timer_::get_m_delay(self), objectToValue(tick));
}

void Timer_reset(TimerObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (self->running()) self->stop();
  Timer_::set_m_iteration(self, 0);
}

void Timer_stop(TimerObject* self, MethodEnv*) { self->stop(); }

// One interval: count it, send "timer", and after the last of repeatCount
// stop and send "timerComplete".
void Timer_tick(TimerObject* self, MethodEnv* env) {
  AotFrame frame(env);
  int32_t iteration = Timer_::get_m_iteration(self) + 1;
  Timer_::set_m_iteration(self, iteration);
  Timer__timerDispatch(self, env);
  int32_t repeat = Timer_::get_m_repeatCount(self);
  if (repeat != 0 && iteration >= repeat) {
    self->stop();
    self->dispatchTimerEvent(env->core()->internLatin1Chars("timerComplete"));
  }
}

void Timer__start(TimerObject* self, double delay, FunctionObject* closure, MethodEnv*) {
  if (closure) self->start(delay, objectToValue(closure));
}

void Timer__timerDispatch(TimerObject* self, MethodEnv* env) {
  self->dispatchTimerEvent(env->core()->internLatin1Chars("timer"));
}

}  // namespace qz::abc_apilib

#endif
