#pragma once
// The player's background work thread: a thread named "Background work"
// with a first-in first-out queue of jobs. A job runs on the worker thread
// and completes on the player's thread through a message. A worker that
// had nothing to do for waitMillis shuts itself down; the next request
// creates a new one.

#include <atomic>
#include <cstdint>
#include <memory>

#include "memory/base/ConditionVariable.h"
#include "memory/base/PlayerAsync.h"
#include "memory/heap/Locks.h"
#include "memory/heap/Thread.h"

namespace qz {

class BackgroundWorker;
class BackgroundWorkContext;
/// The file layer's instance of a worker thread; defined by the storage
/// subsystem. The worker only hands it to jobs.
namespace storage {
class FileSystem;
}

/// A message carried to the player's thread. Destroyed after delivery or
/// when discarded undelivered.
class BackgroundMessage {
 public:
  virtual ~BackgroundMessage() = default;
  /// On the player's thread.
  virtual void deliver() = 0;
};

/// What the worker needs of its player. The player implements it.
class BackgroundWorkerHost {
 public:
  /// The player as owner of asynchronous objects (workers register there).
  virtual PlayerAsyncHost* asyncHost() = 0;
  /// The player's worker link (null when it has none). Player's thread.
  virtual BackgroundWorker* backgroundWorkerLink() = 0;
  virtual void setBackgroundWorkerLink(BackgroundWorker* worker) = 0;
  /// Appends `message` to the player's message list; any thread. The player
  /// delivers it on its own thread unless `sender` is cancelled by then,
  /// and destroys it in either case.
  virtual void postMessage(BackgroundWorker* sender, BackgroundMessage* message) = 0;
  /// A new, initialised file-system object for the player's host, or null.
  /// Called on the worker thread.
  virtual storage::FileSystem* createFileSystem() = 0;
  virtual void destroyFileSystem(storage::FileSystem* fileSystem) = 0;
  /// A share in the host that a worker's thread holds from its start until its thread function returns: a
  /// thread the player's bounded shut-down wait gave up on still finds its host, which then answers as one
  /// whose player is gone. Empty for a host that outlives every thread of its workers. Player's thread.
  virtual std::shared_ptr<BackgroundWorkerHost> shareForThread() { return {}; }

 protected:
  ~BackgroundWorkerHost() = default;
};

/// A queued job. Belongs to the worker from enqueue on; destroyed with its
/// completion message, or at once when cancelled before it ran.
class BackgroundJob {
 public:
  virtual ~BackgroundJob() = default;
  /// On the worker thread, without the queue lock.
  virtual void run(BackgroundWorkContext& context) = 0;
  /// On the player's thread, after run.
  virtual void complete(BackgroundWorkerHost& player) = 0;
  /// From the player's thread, possibly while run is running.
  virtual void cancel() = 0;
  /// The player's shut-down gave up waiting for this job's thread and its player goes next: the job lets go
  /// of everything of the player now, so that its destructor, which may run on any thread once the player is
  /// gone, touches nothing of it. Its completion will not run. Player's thread, possibly while run runs.
  virtual void playerGone() {}

 private:
  friend class BackgroundWorker;
  BackgroundJob* next_ = nullptr;  ///< Guarded by the queue lock.
};

/// Lives on the worker thread for the life of its thread function.
class BackgroundWorkContext {
 public:
  explicit BackgroundWorkContext(BackgroundWorker& worker) : worker_(worker) {}
  /// Deletes the file-system object, if one was made.
  virtual ~BackgroundWorkContext();
  BackgroundWorkContext(const BackgroundWorkContext&) = delete;
  BackgroundWorkContext& operator=(const BackgroundWorkContext&) = delete;

  /// The host's file-system object, made on first use and shared by every
  /// later job of this thread; null when the host has none.
  virtual storage::FileSystem* fileSystem();
  BackgroundWorker& worker() noexcept { return worker_; }

 private:
  BackgroundWorker& worker_;
  storage::FileSystem* fileSystem_ = nullptr;  ///< Owned through the host.
};

/// Invariant: every queue field (head, tail, current job, stop, idle,
/// pending completions) is read and written under the queue lock; jobs run
/// without it, so enqueue and shutdown never wait for a running job.
/// As an asynchronous object its idle flag is the finished flag (cleared by
/// start, set when the thread function returns); the player's registry
/// destroys the worker once it is finished and cancelled.
class BackgroundWorker : public PlayerAsyncObject {
 public:
  static constexpr uint32_t kThreadId = 98;
  static constexpr int32_t kDefaultWaitMillis = 10000;

  /// Registers with the player; empty queue; the thread is not started.
  explicit BackgroundWorker(BackgroundWorkerHost& host);
  /// Makes the thread leave, stops it (waiting up to 2000 ms) and destroys
  /// remaining jobs. Completion messages still undelivered refer to the
  /// worker: destroy it only once it is done (or its messages are gone).
  ~BackgroundWorker() override;
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  /// Starts the thread "Background work"; false when it did not start.
  bool start();
  /// Appends `job` (the worker owns it from now on); wakes the thread when
  /// the queue was empty. Any thread.
  void enqueue(BackgroundJob* job);
  /// Whether the queue is empty. (Hides the asynchronous object's idle
  /// flag, which isFinished() reads.)
  bool isIdle();
  /// Wakes the thread.
  void wake();
  /// Detaches from the player, cancels the running job, cancels and
  /// destroys the queued ones and makes the thread leave. Player's thread.
  void shutdown();
  /// Marks the worker cancelled (its messages are then discarded), then
  /// shutdown. Player's thread.
  void cancelAndShutdown();
  /// Waits until the thread has ended.
  void join();
  /// Tells every job it still holds, running, kept or queued, and every job queued from now on, that the
  /// player is gone. Player's thread.
  void abandonPlayer() override;
  /// A step of the player's shut-down wait: up to 20 ms of real time for the thread to end, whatever clock the
  /// player counts the wait on, since the thread reaches its host until it ends.
  void waitShutdown(int32_t remainingMs, int32_t totalMs) override;

  /// Set when the thread function has returned (and before start).
  bool isFinished() const noexcept { return PlayerAsyncObject::isIdle(); }

  /// The idle wait; set before start.
  void setWaitMillis(int32_t ms) noexcept { waitMillis_ = ms; }
  BackgroundWorkerHost& host() noexcept { return host_; }

 protected:
  /// Called under the queue lock before each wait.
  virtual void beforeWait() {}
  /// Called on the worker thread when its thread function ends.
  virtual void onThreadExit() {}
  /// The queue lock: every cancel, the walk's too, sets the flag under it, so it comes wholly before the
  /// thread's look at it after a run or after the completion's post.
  UnwindableLock* cancelLock() override { return &lock_; }

 private:
  class CompletionMessage;
  class IdleMessage;
  static void threadMain(void* self);
  void runThread();
  void completeJob(BackgroundJob* job);
  void idleMessageArrived();

  BackgroundWorkerHost& host_;
  int32_t waitMillis_ = kDefaultWaitMillis;  ///< Written before start.
  PlatformMutex lock_;                       ///< The queue lock.
  BackgroundJob* head_ = nullptr;            ///< Owned; guarded by lock_.
  BackgroundJob* tail_ = nullptr;
  BackgroundJob* current_ = nullptr;         ///< Running now; not owned here.
  bool stop_ = false;
  bool idle_ = false;                        ///< The last wait ran out.
  int32_t pendingCompletions_ = 0;           ///< Run, completion undelivered.
  BackgroundJob* ranAfterCancel_ = nullptr;  ///< Owned: run once cancelled, destroyed with the worker.
  bool playerGone_ = false;                  ///< abandonPlayer ran.
  ConditionVariable condition_;
  /// The host's share for the running thread: set by start, dropped by the thread as its last use of the host.
  std::shared_ptr<BackgroundWorkerHost> hostShare_;
  TSafeThread thread_;
};

/// The player's worker: creates and starts one when the player has none
/// (or its last one has shut down). Player's thread.
BackgroundWorker* backgroundWorkerFor(BackgroundWorkerHost& player);

/// Queues `job` on the player's worker.
void queueBackgroundJob(BackgroundJob* job, BackgroundWorkerHost& player);

}  // namespace qz
