#pragma once
// Auto-reset event that runtime worker threads wait on.

#include <pthread.h>

#include <cstdint>

namespace qz {

/// An auto-reset event: a signal wakes one waiter, and the waiter that
/// takes the signal resets it. The signalled flag is only touched under the
/// event's mutex.
class PlatformEvent {
 public:
  /// Wait forever.
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  /// Creates the condition and mutex, not signalled. `user` is kept for
  /// the owner and never read here.
  explicit PlatformEvent(void* user = nullptr);
  ~PlatformEvent();
  PlatformEvent(const PlatformEvent&) = delete;
  PlatformEvent& operator=(const PlatformEvent&) = delete;

  /// Sets the event and wakes one waiter. Callable from any thread.
  void signal();

  /// Waits up to `ms` milliseconds (kInfinite: no limit). Returns true on
  /// timeout (the signalled flag untouched), false when the event was
  /// signalled (the flag is then cleared).
  [[nodiscard]] bool wait(uint32_t ms);

  /// Clears the signalled flag.
  void reset();

  void* user() const noexcept { return user_; }

 private:
  void* user_;             ///< Owner's pointer; not owned.
  pthread_cond_t cond_;    ///< Owned.
  pthread_mutex_t mutex_;  ///< Owned; guards signalled_.
  bool signalled_ = false;
};

}  // namespace qz
