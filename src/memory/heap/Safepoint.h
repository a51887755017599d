#pragma once
// Safepoints of worker isolates. A task that must see every other worker
// stopped (changing memory that workers share) runs through the
// SafepointManager, which asks each registered thread to come to a
// safepoint and waits until all are there. A thread also counts as stopped
// while it blocks in safepointAwareLock or safepointAwareWait, so a
// requester never waits for a worker blocked on a lock the requester holds.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "memory/heap/WaitNotifyMonitor.h"

namespace qz {

class SafepointManager;

/// Interrupt state value that asks a thread to come to a safepoint.
inline constexpr int32_t kInterruptSafepoint = 3;

/// One thread's registration for one isolate context. Lives on that
/// thread's stack for the scope of the context. Every field is written by
/// its own thread, except the interrupt word (the requester swaps it
/// atomically); the at-safepoint flag is read by the requester.
struct SafepointRecord {
  /// 1 while the thread is stopped or blocked, 0 while it runs.
  std::atomic<int32_t> atSafepoint{0};
  /// Where the thread's stack scan starts while it is at a safepoint.
  std::atomic<void*> stackAddress{nullptr};
  /// The record that was current on this thread when this one was entered.
  SafepointRecord* previous = nullptr;
  /// Links of the manager's list; guarded by the manager's mutex.
  SafepointRecord* listPrev = nullptr;
  SafepointRecord* listNext = nullptr;
  /// The manager it is entered with; null when not entered.
  std::atomic<SafepointManager*> manager{nullptr};
  /// The VM core's interrupt state word (3 = come to a safepoint); may be
  /// null, then the thread is never asked. Filled in before enterContext.
  std::atomic<int32_t>* interruptWord = nullptr;
  /// Records of the requester's own isolate are not asked. Filled in before
  /// enterContext.
  int32_t isolate = 0;
};

/// Work run while every other isolate's thread is at a safepoint.
class SafepointTask {
 public:
  virtual void run() = 0;

 protected:
  ~SafepointTask() = default;
};

/// One per worker aggregate: the list of entered records and the monitor
/// whose mutex serialises registration and requests. Its condition is
/// broadcast on every registration change and whenever a thread leaves a
/// safepoint.
class SafepointManager {
 public:
  SafepointManager();
  ~SafepointManager();
  SafepointManager(const SafepointManager&) = delete;
  SafepointManager& operator=(const SafepointManager&) = delete;

  /// On the record's own thread: lists the record and makes it the thread's
  /// current record; the thread's previous record counts as at a safepoint
  /// until this one is left.
  void enterContext(SafepointRecord* record);
  /// On the record's own thread, for its current record.
  void leaveContext(SafepointRecord* record);

  /// Runs `task` while every other isolate's thread is at a safepoint. The
  /// caller's record must be current and entered with this manager. Never
  /// gives up: a thread busy with another interrupt is waited for.
  void requestSafepointTask(SafepointTask* task);

  /// The monitor whose mutex a thread takes to leave a safepoint.
  WaitNotifyMonitor& monitor() noexcept { return monitor_; }

 private:
  SafepointRecord* head_ = nullptr;            ///< Guarded by monitor_'s mutex.
  WaitNotifyMonitor monitor_;
  SafepointRecord* requester_ = nullptr;       ///< Record of the thread running a task; guarded by the mutex.
  const int processors_;                       ///< At least 1.
};

/// The calling thread's current record, or null.
SafepointRecord* currentSafepointRecord();

/// Locks `mutex`; when it is busy and the calling thread's current record
/// is running, the thread counts as at a safepoint while it blocks (its
/// registers spilled to its stack for scans).
void safepointAwareLock(pthread_mutex_t* mutex);

/// Waits on `monitor` (held once by the caller), counting as at a
/// safepoint while it waits when the thread has a current record.
void safepointAwareWait(WaitNotifyMonitor& monitor);

/// As safepointAwareWait, at most `ms` milliseconds; true on timeout.
bool safepointAwareWaitFor(WaitNotifyMonitor& monitor, uint32_t ms);

/// The thread side of a safepoint, for a thread whose interrupt word asked
/// it to come: marks its record, blocks on the manager's mutex (held by the
/// requester until its task is done) and runs on.
void serveSafepoint(SafepointRecord* record);

/// Holds a monitor's mutex for one scope, taken with safepointAwareLock.
class SafepointLockScope {
 public:
  explicit SafepointLockScope(WaitNotifyMonitor& monitor) : monitor_(monitor) {
    safepointAwareLock(monitor_.mutex());
  }
  ~SafepointLockScope() { monitor_.unlock(); }
  SafepointLockScope(const SafepointLockScope&) = delete;
  SafepointLockScope& operator=(const SafepointLockScope&) = delete;

 private:
  WaitNotifyMonitor& monitor_;
};

}  // namespace qz
