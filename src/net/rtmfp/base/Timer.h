#pragma once
// Time-driven work of the library (retransmission, keep-alive, handshake
// retries, housekeeping): `Timer` objects in one `TimerList` per library
// instance. The clock and the notice that the earliest due time changed come
// from the concrete TimerList its owner derives, so the library holds no
// platform timer.
//
// Times are 32-bit ticks that wrap: a is before b when a - b, read as a
// signed 32-bit number, is negative.

#include <cstdint>

#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/SortedSet.h"

namespace qz::net::rtmfp {

/// 1 when a - b, as a signed 32-bit number, is negative.
int timeIsBefore(uint32_t a, uint32_t b);

class TimerScheduler;

class Timer : public RefObject {
 public:
  Timer() = default;
  /// A timer that goes while bound tells its scheduler.
  ~Timer() override;

  /// The order of timer sets: by due time (wrapping), equal times by
  /// address. False when b is null.
  static bool isEarlier(const void* a, const void* b);

  /// Moves the due time; a bound timer is taken out of and put back into its
  /// scheduler (the add's result) and marked rescheduled. Fails once
  /// cancelled.
  bool setDue(uint32_t due);
  /// For good: the timer never fires again and is taken out of its scheduler.
  void cancel();
  /// Fires when due and not cancelled (see TimerList::runDue); a periodic
  /// timer not rescheduled by its callback moves to its first due time after
  /// `now` (missed periods are skipped) and goes back into its scheduler.
  bool fire(uint32_t now);
  /// TimerScheduler::schedule on its own scheduler; false when unbound.
  bool rescheduleIn(int32_t delay);

  uint32_t due() const { return due_; }
  int32_t interval() const { return interval_; }
  void setInterval(int32_t interval) { interval_ = interval; }
  bool isCancelled() const { return flags_ & kCancelled; }
  TimerScheduler* scheduler() const { return scheduler_; }

 protected:
  /// The timer's work; nothing in Timer. May drop the last outside
  /// reference: the firing holds its own.
  virtual void onFire(uint32_t now);

 private:
  friend class TimerScheduler;
  static constexpr uint8_t kCancelled = 1;
  static constexpr uint8_t kRescheduled = 2;

  uint32_t due_ = 0;
  int32_t interval_ = 0;               ///< Below 1: one-shot.
  TimerScheduler* scheduler_ = nullptr;  ///< Not retained; set while bound.
  uint8_t flags_ = 0;
};

/// A timer that calls a function with itself, the firing time and a target.
class CallbackTimer : public Timer {
 public:
  using Function = void (*)(CallbackTimer* timer, uint32_t now, RefObject* target);
  /// Retains the target when both it and `retainTarget` are given.
  CallbackTimer(Function function, RefObject* target, bool retainTarget);
  ~CallbackTimer() override;
  RefObject* target() const { return target_; }

 protected:
  void onFire(uint32_t now) override;

 private:
  Function function_;
  RefObject* target_;
  bool retainsTarget_;
};

/// What a timer sees of its list. The operations below the abstract ones
/// work only through them, so they apply to the scheduler a timer stores.
class TimerScheduler {
 public:
  virtual ~TimerScheduler() = default;
  /// The earliest due time changed (re-arm a platform timer for
  /// timeUntilNext). Nothing by default.
  virtual void timersChanged() {}
  virtual bool remove(Timer* timer) = 0;
  virtual uint32_t now() = 0;
  virtual Timer* first() = 0;
  virtual void removeFirst() = 0;
  virtual bool add(Timer* timer) = 0;

  /// Due at now + delay; binds an unbound timer to this scheduler. Fails for
  /// null, cancelled, or a timer bound to another scheduler.
  bool schedule(Timer* timer, int32_t delay);
  /// Sets the interval, then schedule; fails for null, cancelled or a
  /// negative interval.
  bool scheduleRepeating(Timer* timer, int32_t delay, int32_t interval);
  /// Fires every due timer, earliest first, reading the clock once; a timer
  /// a callback schedules for a time not after now fires in the same run.
  /// The number fired.
  int32_t runDue();
  /// `maximum` with no timer, 0 when one is due, else min(due - now, maximum).
  uint32_t timeUntilNext(uint32_t maximum);
  /// Whether a timer is scheduled, and its due time.
  bool nextDue(uint32_t* due);

 protected:
  friend class Timer;
  /// A timer was bound to this scheduler (false: it cannot be tracked and is
  /// not bound) / is no longer bound to it. Nothing by default.
  virtual bool timerBound(Timer*) { return true; }
  virtual void timerUnbound(Timer*) {}
  static void setBinding(Timer* timer, TimerScheduler* scheduler) { timer->scheduler_ = scheduler; }
};

/// The library's timer list: a sorted set by due time holding a reference to
/// each scheduled timer. Abstract: the owner's subclass supplies now() and,
/// usually, timersChanged().
///
/// NOTE: the list also knows every timer bound to it, scheduled or not (a
/// one-shot timer that fired stays bound), so that its destruction unbinds
/// them: a timer that outlives its list then fails to reschedule instead of
/// calling into freed memory.
class TimerList : public RefObject, public TimerScheduler {
 public:
  TimerList();
  /// Every bound timer is unbound; the scheduled ones are released.
  ~TimerList() override;
  TimerList(const TimerList&) = delete;
  TimerList& operator=(const TimerList&) = delete;

  bool remove(Timer* timer) override;
  Timer* first() override;
  void removeFirst() override;
  bool add(Timer* timer) override;
  int32_t count() const { return timers_.count(); }

 protected:
  bool timerBound(Timer* timer) override;
  void timerUnbound(Timer* timer) override;

 private:
  SortedSet timers_;
  SortedSet bound_;  ///< Not counted: a timer tells the list when it goes.
};

}  // namespace qz::net::rtmfp
