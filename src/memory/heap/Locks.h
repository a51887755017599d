#pragma once
// The runtime's lock family. Mutexes are recursive and abort-safe: a thread
// that holds one inside an EnterFrame registers it there, so an
// out-of-memory abort that unwinds the thread releases it as often as it
// was taken. Spin locks guard short memory-system bookkeeping only.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "memory/heap/EnterFrame.h"

namespace qz {

/// Short-hold, non-recursive lock on one atomic flag. Never held across a
/// call that may block, allocate from the page heap or run script code.
class SpinLock {
 public:
  /// Spins (yielding after a while) until the lock is ours.
  void lock() noexcept;
  /// Releases a lock taken by `lock` or a successful `tryLock`.
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }
  /// Takes the lock only if it is free right now.
  [[nodiscard]] bool tryLock() noexcept {
    return !locked_.load(std::memory_order_relaxed) &&
           !locked_.exchange(true, std::memory_order_acquire);
  }
  /// A snapshot; only for assertions and for waiting until it is free.
  bool isLocked() const noexcept { return locked_.load(std::memory_order_relaxed); }
  /// Forgets any holder (after a teardown that waited for it to be free).
  void reset() noexcept { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

/// Holds a spin lock for one scope.
class SpinLockGuard {
 public:
  explicit SpinLockGuard(SpinLock& lock) noexcept : lock_(lock) { lock_.lock(); }
  ~SpinLockGuard() { lock_.unlock(); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

 private:
  SpinLock& lock_;
};

/// A lock that an abort can release. The hold count counts this thread's
/// holds taken inside an EnterFrame; while it is above 0 the lock is
/// registered (once) with that frame. Only the holder touches the count.
class UnwindableLock : public AbortUnwindObject {
 public:
  /// Locks, then counts the hold when a heap exists and the thread has an
  /// EnterFrame (registering the lock on the first hold). True when the
  /// hold was counted.
  bool enter();
  /// Uncounts one hold (unregistering at 0). The caller then calls
  /// `unlock`. Does nothing when no hold is counted or there is no heap.
  void leaveHold();
  /// Abort path: releases every counted hold of this thread.
  void unwind() override;

  virtual void lock() = 0;
  virtual void unlock() = 0;

  uint32_t holdCount() const noexcept { return holdCount_; }
  /// Raised by every abort unwind; lets scoped guards see that their hold
  /// was already given back.
  uint32_t unwindEpoch() const noexcept { return unwindEpoch_.load(std::memory_order_relaxed); }

 protected:
  UnwindableLock() = default;
  /// Drops a remaining registration and the count without unlocking.
  ~UnwindableLock() override;

 private:
  uint32_t holdCount_ = 0;                 ///< Counted holds of the holding thread.
  std::atomic<uint32_t> unwindEpoch_{0};   ///< Number of abort unwinds so far.
};

/// Recursive pthread mutex. Until `init` succeeds, lock and unlock do
/// nothing (a failed init leaves a harmless, lock-free object).
class PlatformCriticalSection : public UnwindableLock {
 public:
  PlatformCriticalSection() = default;
  ~PlatformCriticalSection() override;
  PlatformCriticalSection(const PlatformCriticalSection&) = delete;
  PlatformCriticalSection& operator=(const PlatformCriticalSection&) = delete;

  /// Creates the mutex as recursive; 0 on success, else the system error.
  [[nodiscard]] int init();
  void lock() override;
  void unlock() override;
  /// Takes the lock only when no other thread holds it (a thread that must
  /// not wait, such as the sound mixer's); release it with `unlock`. True
  /// when taken, and always for a lock that was never initialised.
  [[nodiscard]] bool tryLock();
  /// Destroys the mutex unless another thread holds it; in any case the
  /// lock is uninitialised afterwards.
  void destroyMutex();
  bool isInitialised() const noexcept { return initialised_; }

 private:
  pthread_mutex_t mutex_{};   ///< Valid only while initialised_.
  bool initialised_ = false;
};

/// The member lock used across the system: its mutex exists from
/// construction to destruction.
class TMutex : public PlatformCriticalSection {
 public:
  TMutex();
  ~TMutex() override;
};

/// Same behaviour as PlatformCriticalSection, for stream, database, work
/// thread and isolate owners. Call `init` before use.
class PlatformMutex : public PlatformCriticalSection {
 public:
  PlatformMutex() = default;
  ~PlatformMutex() override;
};

/// Enters a lock for one scope. If an abort unwound the hold meanwhile,
/// the guard's release does nothing (the frame already gave it back).
class ScopedCriticalSection {
 public:
  explicit ScopedCriticalSection(UnwindableLock& lock);
  /// A null lock makes an empty guard.
  explicit ScopedCriticalSection(UnwindableLock* lock);
  ~ScopedCriticalSection() { release(); }
  ScopedCriticalSection(const ScopedCriticalSection&) = delete;
  ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

  /// Leaves the lock early; later calls do nothing.
  void release();

 private:
  UnwindableLock* lock_;  ///< Not owned; null once released.
  uint32_t epoch_ = 0;    ///< The lock's unwind epoch at entry.
  bool counted_ = false;  ///< Entry was counted with the thread's frame.
};

}  // namespace qz
