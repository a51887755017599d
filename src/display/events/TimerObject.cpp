/*
 * Runs a script timer on top of the player's interval-timer list. Timer_start() binds the compiled
 * tick to the instance and hands it to TimerObject::start(), which arms a repeating record and
 * keeps its id; the record's calls reach Timer_tick(), which counts, dispatches and stops at the
 * limit. The delay, limit and count live in the script object's slots, while whether the timer
 * runs is worked out from the record itself.
 */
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

// Looks the record up by id each time instead of holding a pointer, so a record that was dropped
// or cancelled elsewhere reads as not running. Id 0 stands for no record.
bool TimerObject::running() const {
  Player* p = player();
  if (!p || recordId_ == 0) return false;
  PlayerTimer* record = p->intervalTimers().find(recordId_);
  return record && !record->isCancelled();
}

void TimerObject::start(double delayMs, ScriptValue closure) {
  // A running record keeps the delay it was armed with, so a caller that wants a new delay has to
  // stop() first.
  if (running()) return;
  Player* p = player();
  if (!p) return;
  recordId_ = addScriptTimer(*p, true, this, delayMs, closure, kNullObjectValue, nullptr, 0);
}

void TimerObject::stop() {
  Player* p = player();
  if (p && recordId_ != 0) p->intervalTimers().cancelTimer(recordId_);
  // Forgetting the id makes running() false at once, though the list may still hold the cancelled
  // record, and turns a second stop() into a no-op.
  recordId_ = 0;
}


}  // namespace qz::events

// The compiled methods and natives of timer.as.
#if __has_include("apilib_block.h")

#include "apilib/Timer.h"
#include "apilib_block.h"
#include "display/events/EventHost.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

void checkDelay(double value, MethodEnv* env) {
  // NaN fails the < 0 comparison, so isfinite() is what catches it, along with infinity. A delay
  // of 0 passes.
  if (value < 0 || !std::isfinite(value)) {
    constexpr ErrorId id = ErrorId::TimerDelayOutOfRange;
    events::EventHost::of(env->core())->raiseError(env->core(), static_cast<int32_t>(errorClassOf(id)), errorNumber(id));
  }
}

// The closure of the compiled tick bound to `self`: the environment in the
// instance's table whose method is this block's tick.
ScriptObject* tickClosure(events::TimerObject* self, MethodEnv* env) {
  DispatchTable* table = self->dispatchTable();
  for (uint32_t i = 0; i < table->methodCount(); ++i) {
    MethodEnv* m = table->methodEnv(i);
    MethodInfo* info = m ? m->method() : nullptr;
    // A method index is meaningful only within its own pool, so both must match. Empty table slots
    // are skipped, and without a match Timer_start() arms nothing.
    if (info && info->pool() == env->method()->pool() && info->methodIndex() == kMethod_Timer_tick) {
      return MethodClosureClass::newClosure(m, objectToValue(self));
    }
  }
  return nullptr;
}

}  // namespace

// public function Timer(delay:Number, repeatCount:int = 0) {
//   super(null); checkDelay(delay); m_delay = delay; m_repeatCount = repeatCount;
// }
void Timer_ctor(Timer self, double delay_, int32_t repeatCount_, MethodEnv* env) {
  AotBody cx(env);
  EventDispatcher::constructSuper(env, self, nullptr);
  checkDelay(delay_, env);
  self.m_delay(delay_);
  self.m_repeatCount(repeatCount_);
}

double Timer_get_delay(Timer self, MethodEnv*) { return self.m_delay(); }

// A running timer starts over with the new delay, keeping its count.
void Timer_set_delay(Timer self, double value_, MethodEnv* env) {
  AotBody cx(env);
  checkDelay(value_, env);
  self.m_delay(value_);
  if (self->running()) {
    // The stop has to come first, because Timer_start() returns early while a record runs.
    // m_iteration is not touched, which is how the count survives.
    self->stop();
    self.start();
  }
}

int32_t Timer_get_repeatCount(Timer self, MethodEnv*) { return self.m_repeatCount(); }

// A running timer whose new count is already reached stops (without timerComplete).
void Timer_set_repeatCount(Timer self, int32_t value_, MethodEnv*) {
  self.m_repeatCount(value_);
  // 0 means no limit. With 7 intervals counted, a new limit of 5 stops the timer, while 0 or 8
  // lets it run on.
  if (self->running() && value_ != 0 && self.m_iteration() >= value_) self->stop();
}

int32_t Timer_get_currentCount(Timer self, MethodEnv*) { return self.m_iteration(); }

bool Timer_get_running(events::TimerObject* self, MethodEnv*) { return self->running(); }

void Timer_start(Timer self, MethodEnv* env) {
  AotBody cx(env);
  if (self->running()) return;
  ScriptObject* tick = tickClosure(self, env);
  if (tick) self->start(self.m_delay(), objectToValue(tick));
}

void Timer_reset(Timer self, MethodEnv* env) {
  AotBody cx(env);
  if (self->running()) self->stop();
  self.m_iteration(0);
}

// Leaves the count alone, unlike Timer_reset(): stopped at 3 of 5, a later start gives two more
// intervals. Started again at 5 of 5, the timer ticks once, counts 6 and stops.
void Timer_stop(events::TimerObject* self, MethodEnv*) { self->stop(); }

// One interval: count it, send "timer", and after the last of repeatCount
// stop and send "timerComplete".
void Timer_tick(Timer self, MethodEnv* env) {
  AotBody cx(env);
  // The count is held in a local, so a listener that calls reset() during "timer" does not change
  // the comparison below. The limit is read after the dispatch, so a listener raising it from 3 to
  // 5 on the third interval keeps the timer going.
  int32_t iteration = self.m_iteration(self.m_iteration() + 1);
  self._timerDispatch();
  int32_t repeat = self.m_repeatCount();
  if (repeat != 0 && iteration >= repeat) {
    // Stopping before the event means listeners of timerComplete see the timer as not running and
    // can start it again.
    self->stop();
    self->dispatchTimerEvent(cx.str("timerComplete"_str));
  }
}

void Timer__start(events::TimerObject* self, double delay, FunctionObject* closure, MethodEnv*) {
  // A null closure arms nothing.
  if (closure) self->start(delay, objectToValue(closure));
}

void Timer__timerDispatch(events::TimerObject* self, MethodEnv* env) {
  self->dispatchTimerEvent(env->core()->internLatin1Chars("timer"));
}

}  // namespace qz::abc_apilib

#endif
