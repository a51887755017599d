#pragma once
// Mutex plus condition that worker isolates coordinate through.

#include <pthread.h>

#include <cstdint>

namespace qz {

/// A recursive mutex with one condition. Waiting requires holding the
/// mutex exactly once (a recursive hold of depth two would not be released
/// by the wait). Timed waits run on the monotonic clock, so changing the
/// wall clock does not stretch or cut them.
class WaitNotifyMonitor {
 public:
  WaitNotifyMonitor();
  virtual ~WaitNotifyMonitor();
  WaitNotifyMonitor(const WaitNotifyMonitor&) = delete;
  WaitNotifyMonitor& operator=(const WaitNotifyMonitor&) = delete;

  /// Plain blocking lock; see safepointAwareLock for worker threads.
  void lock();
  void unlock();

  /// Waits on the condition; the caller holds the mutex.
  void wait();
  /// Waits at most `ms` milliseconds; the caller holds the mutex. True when
  /// the time ran out.
  [[nodiscard]] bool waitFor(uint32_t ms);

  /// Wakes one waiter / every waiter. The mutex need not be held.
  void notify();
  void notifyAll();

  /// The mutex, for the safepoint-aware lock.
  pthread_mutex_t* mutex() noexcept { return &mutex_; }

 private:
  pthread_mutex_t mutex_;  ///< Owned; recursive.
  pthread_cond_t cond_;    ///< Owned; monotonic clock.
};

}  // namespace qz
