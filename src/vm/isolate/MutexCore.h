#pragma once
// The shared cores of script mutexes and conditions. A mutex is recursive
// and hands the lock out in the order of arrival; every blocking wait is an
// interruptible, safepoint-aware wait, so terminating the waiting isolate
// ends it.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "vm/isolate/AtomicRefCounted.h"
#include "vm/isolate/WaitMonitor.h"

namespace qz {

class Isolate;

/// How a blocking operation ended.
enum class WaitOutcome {
  Done,           ///< locked / woken
  TimedOut,       ///< the time ran out (Condition wait; the mutex is held again)
  Interrupted,    ///< the isolate is being terminated
  ScriptTimeout,  ///< the isolate's core has a script timeout pending
};

/// An identity of the calling thread (never null).
const void* currentThreadKey();

class MutexCore : public AtomicRefCounted {
 public:
  MutexCore();

  /// Whether the OS lock could be made.
  bool initialised() const noexcept { return initialised_; }
  /// Waits its turn in the lock queue; a recursive lock by the owner only
  /// counts. Interrupted or ScriptTimeout: not locked.
  WaitOutcome lock(Isolate* isolate);
  /// False while any thread waits in lock (even for the owner), or when the
  /// lock is taken.
  bool tryLock();
  /// False (nothing changed) when the calling thread is not the owner.
  bool unlock();
  bool ownedByCurrentThread() const noexcept;
  int64_t holdCount() const noexcept { return holds_; }

  WaitMonitor& monitor() noexcept { return monitor_; }

 protected:
  ~MutexCore() override;

 private:
  friend class ConditionCore;
  /// In the caller's wait scope on monitor_: the queue's head takes the OS lock.
  WaitOutcome acquireInScope(InterruptibleWait& scope, Isolate* isolate);
  void take();

  pthread_mutex_t os_;
  bool initialised_ = false;
  int64_t holds_ = 0;                     ///< written by the owner only
  std::atomic<const void*> owner_{nullptr};
  WaitMonitor monitor_;                   ///< its waiter list is the lock queue
};

class ConditionCore : public AtomicRefCounted {
 public:
  explicit ConditionCore(MutexCore* mutex);

  MutexCore* mutex() const noexcept { return mutex_.get(); }
  /// The caller owns the mutex (checked by the script layer). Gives the
  /// mutex up entirely, waits at most `ms` (-1: no limit), takes it back
  /// with the same hold count. Interrupted or ScriptTimeout: the mutex is
  /// not held on return.
  WaitOutcome wait(Isolate* isolate, int32_t ms);
  /// Wakes the longest waiter / every waiter, in the order they came.
  void notify();
  void notifyAll();

  WaitMonitor& monitor() noexcept { return monitor_; }

 protected:
  ~ConditionCore() override = default;

 private:
  Counted<MutexCore> mutex_;
  WaitMonitor monitor_;  ///< its waiter list is the wait queue
  int32_t listed_ = 0;   ///< waiters in the queue; under the monitor's lock
  int32_t permits_ = 0;  ///< wake-ups not yet taken by the queue's head
};

}  // namespace qz
