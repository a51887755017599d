#pragma once
// TSafeThread: the runtime's named worker thread (render, network, audio,
// watchdog, file and database workers). Its body runs inside the entry
// pattern, so it never starts when the heap is unavailable; stopping and
// suspending are cooperative: the body polls stopRequested() and calls
// suspendPoint().

#include <pthread.h>

#include <cstdint>

#include "memory/heap/Locks.h"

namespace qz {

class PlayerThreadList;

/// The work of a TSafeThread, run on the new thread.
using ThreadBody = void (*)(void* argument);

/// Scheduling asked for a new thread. Only TimeCritical changes anything:
/// the new thread gets the highest fixed-priority policy the system grants
/// (none when it is refused; the start still succeeds).
enum class ThreadPriorityMode : int32_t { Normal = 0, Raised = 1, TimeCritical = 2 };

/// Invariant: running is set from a successful start until the body has
/// returned (or the heap is gone); running and stop requested are read and
/// written only under `lock_`, suspend requested only under the suspend
/// mutex. The object must outlive its thread: destruction stops it first.
class TSafeThread {
 public:
  static constexpr size_t kNameCapacity = 128;  ///< Including the NUL.

  explicit TSafeThread(uint32_t id);
  /// The name that counts is the one given to start().
  TSafeThread(uint32_t id, const char* name);
  /// Stops the thread (waiting up to 2000 ms) first; a thread that stopped
  /// is waited for until its system thread has ended.
  ~TSafeThread();
  TSafeThread(const TSafeThread&) = delete;
  TSafeThread& operator=(const TSafeThread&) = delete;

  /// Starts `body(argument)` on a new thread named `name` (cut to
  /// 127 characters; the system name is cut to 15). With an owner list the
  /// thread is listed there while it runs. Refused when a stop was
  /// requested before, and while the thread still runs from an earlier
  /// start. Returns whether a new thread was started.
  bool start(ThreadBody body, void* argument, ThreadPriorityMode mode, const char* name,
             PlayerThreadList* owner);

  /// Requests a stop and polls every 20 ms until the thread is no longer
  /// running or `timeoutMs` has passed. True when it is no longer running.
  [[nodiscard]] bool stop(uint32_t timeoutMs);
  /// Cancels the system thread when one was created.
  void cancel();

  bool isRunning();
  /// Polled by bodies.
  bool stopRequested();

  /// Marks the thread so that it blocks at its next suspendPoint().
  void requestSuspend();
  /// Called by the thread itself: blocks while a suspend is requested.
  void suspendPoint();
  /// Clears the request and wakes the thread.
  void resume();

  uint32_t id() const noexcept { return id_; }
  /// The full name given to start (empty before).
  const char* name() const noexcept { return name_; }

 private:
  static void* threadMain(void* self);
  void runBody();
  /// Waits for the system thread of a finished body to end.
  void reapFinished();

  const uint32_t id_;                  ///< Given by the owner.
  char name_[kNameCapacity] = {};      ///< Written by start before the thread exists.
  bool stopRequested_ = false;         ///< Guarded by lock_.
  TMutex lock_;
  bool running_ = false;               ///< Guarded by lock_.
  ThreadBody body_ = nullptr;          ///< Written by start before the thread exists.
  void* argument_ = nullptr;
  ThreadPriorityMode priority_ = ThreadPriorityMode::Normal;
  pthread_t thread_{};
  bool created_ = false;               ///< A system thread not yet waited for; guarded by lock_.
  pthread_mutex_t suspendMutex_;
  pthread_cond_t suspendCond_;
  int32_t suspendRequested_ = 0;       ///< Guarded by suspendMutex_.
  PlayerThreadList* owner_ = nullptr;  ///< Not owned; written by start.
};

}  // namespace qz
