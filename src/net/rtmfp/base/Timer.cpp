/*
 * Fires one-shot and periodic timers against a wrapping 32-bit clock. Scheduling stores a due
 * time, records the binding and puts the timer into a set sorted by due time; runDue takes the
 * earliest out before firing it, and a periodic timer then puts itself back. The sorted set holds
 * a reference to each queued timer, whereas the binding between timer and scheduler is a plain
 * pointer both ways, so whichever side is destroyed first must clear it.
 */
#include "net/rtmfp/base/Timer.h"

namespace qz::net::rtmfp {

// With a = 0xfffffff0 and b = 0x10 the difference is 0xffffffe0, negative when signed, so a is
// before b across the wrap. The answer is meaningful only for times less than 2^31 ticks apart.
int timeIsBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0 ? 1 : 0; }

bool Timer::isEarlier(const void* a, const void* b) {
  if (!b) return false;
  auto* x = static_cast<const Timer*>(a);
  auto* y = static_cast<const Timer*>(b);
  if (x->due_ == y->due_) return pointerLess(a, b);
  return timeIsBefore(x->due_, y->due_);
}

Timer::~Timer() {
  if (scheduler_) scheduler_->timerUnbound(this);
}

void Timer::onFire(uint32_t) {}

bool Timer::setDue(uint32_t due) {
  if (flags_ & kCancelled) return false;
  if (!scheduler_) {
    due_ = due;
    return true;
  }
  retain();
  TimerScheduler* scheduler = scheduler_;
  // The due time is the sort key, so the timer must leave the set before the key changes. The
  // set's reference goes with it and may be the last one, hence the retain above.
  scheduler->remove(this);
  due_ = due;
  bool added = scheduler->add(this);
  // Tells a fire() in progress that the callback chose its own due time, so the interval is not
  // applied on top.
  flags_ |= kRescheduled;
  release();
  return added;
}

void Timer::cancel() {
  if (flags_ & kCancelled) return;
  flags_ |= kCancelled;
  if (scheduler_) {
    retain();
    scheduler_->remove(this);
    release();
  }
}

bool Timer::fire(uint32_t now) {
  if ((flags_ & kCancelled) || timeIsBefore(now, due_)) return false;
  flags_ &= static_cast<uint8_t>(~kRescheduled);
  retain();
  onFire(now);
  if (interval_ < 1 || (flags_ & (kCancelled | kRescheduled))) {
    release();
    return true;
  }
  // Skip the missed periods: the first due time after now.
  uint32_t behind = now - due_;
  // Due 100, interval 30, now 175: 75 behind gives 75 / 30 + 1 = 3 periods and a new due time of
  // 190. Fired exactly on time, it advances one period.
  uint32_t periods = behind / static_cast<uint32_t>(interval_) + 1;
  due_ += periods * static_cast<uint32_t>(interval_);
  if (TimerScheduler* scheduler = scheduler_) {
    // The binding comes back only if the add succeeds; otherwise the scheduler forgets the timer
    // too, and neither side keeps a pointer to the other.
    scheduler_ = nullptr;
    if (scheduler->add(this)) {
      scheduler_ = scheduler;
    } else {
      scheduler->timerUnbound(this);
    }
  }
  release();
  return true;
}

bool Timer::rescheduleIn(int32_t delay) { return scheduler_ && scheduler_->schedule(this, delay); }

CallbackTimer::CallbackTimer(Function function, RefObject* target, bool retainTarget)
    : function_(function), target_(target), retainsTarget_(target && retainTarget) {
  if (retainsTarget_) target_->retain();
}

CallbackTimer::~CallbackTimer() {
  if (retainsTarget_) releaseAndClear(target_);
}

void CallbackTimer::onFire(uint32_t now) {
  if (function_) function_(this, now, target_);
}

bool TimerScheduler::schedule(Timer* timer, int32_t delay) {
  if (!timer) return false;
  TimerScheduler* bound = timer->scheduler();
  if (bound && bound != this) return false;
  // For a bound timer this already requeues it; for an unbound one it only stores the time, and
  // the steps below bind and add it.
  if (!timer->setDue(now() + static_cast<uint32_t>(delay))) return false;
  if (!bound) {
    if (!timerBound(timer)) return false;
    if (!add(timer)) {
      timerUnbound(timer);
      return false;
    }
    setBinding(timer, this);
  }
  return true;
}

bool TimerScheduler::scheduleRepeating(Timer* timer, int32_t delay, int32_t interval) {
  if (!timer || timer->isCancelled() || interval < 0) return false;
  timer->setInterval(interval);
  return schedule(timer, delay);
}

int32_t TimerScheduler::runDue() {
  uint32_t at = now();
  int32_t fired = 0;
  // The head is fetched anew each round because a callback may add, move or cancel timers.
  for (Timer* timer = first(); timer && !timeIsBefore(at, timer->due()); timer = first()) {
    timer->retain();
    removeFirst();
    timer->fire(at);
    timer->release();
    ++fired;
  }
  return fired;
}

uint32_t TimerScheduler::timeUntilNext(uint32_t maximum) {
  Timer* timer = first();
  if (!timer) return maximum;
  uint32_t at = now();
  if (!timeIsBefore(at, timer->due())) return 0;
  uint32_t wait = timer->due() - at;
  return wait < maximum ? wait : maximum;
}

bool TimerScheduler::nextDue(uint32_t* due) {
  Timer* timer = first();
  if (!timer) return false;
  if (due) *due = timer->due();
  return true;
}

TimerList::TimerList()
    : timers_(Timer::isEarlier, pointerEqual, retainRef, releaseRef), bound_(pointerLess, pointerEqual) {}

TimerList::~TimerList() {
  // Clearing the timer's pointer first keeps its destructor from calling back into a list that is
  // being destroyed.
  while (auto* timer = static_cast<Timer*>(bound_.first())) {
    setBinding(timer, nullptr);
    bound_.removeFirst();
  }
  // Releasing may free the timers; none of them points here any more.
  timers_.clear();
}

bool TimerList::timerBound(Timer* timer) { return bound_.insert(timer); }

void TimerList::timerUnbound(Timer* timer) { bound_.removeItem(timer); }

bool TimerList::add(Timer* timer) {
  if (!timer || !timers_.insert(timer)) return false;
  timersChanged();
  return true;
}

bool TimerList::remove(Timer* timer) {
  if (!timer || !timers_.removeItem(timer)) return false;
  timersChanged();
  return true;
}

Timer* TimerList::first() { return static_cast<Timer*>(timers_.first()); }

void TimerList::removeFirst() {
  if (timers_.removeFirst()) timersChanged();
}

}  // namespace qz::net::rtmfp
