#pragma once
// Blocking waits of worker isolates. Every wait on a channel, a mutex or a
// condition goes through an InterruptibleWait on a WaitMonitor: the waiting
// thread counts as standing at a safepoint while it blocks, and terminating
// its isolate wakes it at once (the interrupt broadcast), while waiters of
// other isolates on the same monitor sleep on.

#include <atomic>
#include <cstdint>

#include "memory/heap/Safepoint.h"
#include "memory/heap/WaitNotifyMonitor.h"

namespace qz {

class Isolate;
class VmCore;

/// One waiting thread's entry in a monitor's waiter list; lives on that
/// thread's stack for the scope of its wait.
struct WaiterNode {
  WaiterNode* next = nullptr;
  /// Set by an interrupt broadcast, cleared by the waiter that sees it.
  uint8_t marked = 0;
};

class WaitMonitor {
 public:
  WaitMonitor() = default;
  WaitMonitor(const WaitMonitor&) = delete;
  WaitMonitor& operator=(const WaitMonitor&) = delete;

  /// Wake one waiter / every waiter. Marked waiters consume their marks first.
  void notify();
  void notifyAll();
  /// Marks every listed waiter and wakes them all: each one re-checks
  /// whether its own isolate was interrupted and sleeps on otherwise.
  void interruptBroadcast();

  /// Under the lock (held once): lets marked waiters consume their marks
  /// before a plain wake-up, so that it is not mistaken for a broadcast.
  void drainMarks();

  /// Threads inside InterruptibleWait::wait now (read without the lock).
  int32_t waiterCount() const noexcept { return waiters_.load(std::memory_order_seq_cst); }
  /// The first listed waiter; the caller holds the lock.
  const WaiterNode* head() const noexcept { return head_; }

  /// The platform monitor (recursive mutex and condition).
  WaitNotifyMonitor& platform() noexcept { return monitor_; }
  /// Safepoint-aware lock of the monitor's mutex.
  void lock() { safepointAwareLock(monitor_.mutex()); }
  void unlock() { monitor_.unlock(); }

 private:
  friend class InterruptibleWait;
  void append(WaiterNode* node);
  void unlink(WaiterNode* node);

  WaitNotifyMonitor monitor_;
  std::atomic<int32_t> waiters_{0};
  int32_t interruptNotifies_ = 0;  ///< guarded by the mutex
  WaiterNode* head_ = nullptr;     ///< guarded by the mutex
  WaiterNode* tail_ = nullptr;
};

/// A scope in which one isolate's thread may block on a monitor. Entering
/// locks the monitor (held for the whole scope except inside `wait`) and
/// queues the caller's node at the tail; leaving unlinks it and unlocks.
/// A null isolate waits plainly and is never interrupted.
class InterruptibleWait {
 public:
  InterruptibleWait(WaiterNode* node, WaitMonitor& monitor, Isolate* isolate);
  ~InterruptibleWait();
  InterruptibleWait(const InterruptibleWait&) = delete;
  InterruptibleWait& operator=(const InterruptibleWait&) = delete;

  /// Waits until woken, at most `ms` milliseconds (-1: no limit). Returns
  /// at once, interrupted, when the isolate was interrupted or its core has
  /// a script timeout pending. A wake-up by another isolate's interrupt
  /// broadcast does not end the wait.
  void wait(int32_t ms);

  bool interrupted() const noexcept { return interrupted_; }
  bool timedOut() const noexcept { return timedOut_; }
  /// Whether the caller's node is first in the monitor's list.
  bool atHead() const noexcept { return monitor_.head_ == node_; }

 private:
  bool checkInterrupted() const;

  WaiterNode* node_;
  WaitMonitor& monitor_;
  Isolate* isolate_;
  bool interrupted_ = false;
  bool timedOut_ = false;
};

/// Milliseconds of the monotonic clock.
int64_t monotonicMs();

}  // namespace qz
