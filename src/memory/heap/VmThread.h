#pragma once
// The thread a worker isolate runs on: a plain thread with a 2 MB stack,
// named "Thread-%d" from a process-wide counter.

#include <pthread.h>

#include <cstdint>
#include <string>

#include "memory/heap/WaitNotifyMonitor.h"

namespace qz {

/// What a VmThread runs.
class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void run() = 0;
};

/// A started thread is waited for on destruction (state 2 and no joiner
/// left), so the object always outlives its thread's use of it. State and
/// joiner count are guarded by the monitor's mutex.
class VmThread : public Runnable {
 public:
  enum class State : int32_t { Created = 0, Started = 1, Finished = 2 };

  static constexpr size_t kStackSize = 0x200000;

  /// Runs `runnable->run()` when started; a null runnable runs this
  /// object's own `run` (empty unless a subclass overrides it).
  explicit VmThread(Runnable* runnable = nullptr);
  /// Waits until a started thread has finished and every joiner has left.
  ~VmThread() override;
  VmThread(const VmThread&) = delete;
  VmThread& operator=(const VmThread&) = delete;

  void run() override {}

  /// Starts the thread once. False when the attributes cannot be set up,
  /// the thread was started before, or no thread could be created.
  [[nodiscard]] bool start();

  /// Waits until the thread has finished and its system thread has ended;
  /// counts as a safepoint while it waits. Callable from any other thread, also before start (it then
  /// waits until the thread is started and finishes).
  void join();

  const std::string& name() const noexcept { return name_; }
  State state();
  /// Threads inside join() now.
  int32_t joiners();

  /// The VmThread the calling thread runs on, or null.
  static VmThread* current();

 private:
  static void* threadEntry(void* self);
  /// Once the thread has finished: waits until its system thread is gone.
  void reapLocked();

  Runnable* runnable_;         ///< Not owned.
  std::string name_;           ///< "Thread-%d".
  pthread_t thread_{};         ///< Valid from start.
  State state_ = State::Created;  ///< Guarded by monitor_.
  WaitNotifyMonitor monitor_;
  int32_t joiners_ = 0;        ///< Guarded by monitor_.
  bool reaped_ = false;        ///< The system thread was joined; guarded by monitor_.
};

}  // namespace qz
