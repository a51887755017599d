#include "memory/base/BackgroundWorker.h"

namespace qz {

// ---- Messages ----------------------------------------------------------------

class BackgroundWorker::CompletionMessage final : public BackgroundMessage {
 public:
  CompletionMessage(BackgroundWorker* worker, BackgroundJob* job) : worker_(worker), job_(job) {}
  /// Delivered or discarded, the job goes with the message.
  ~CompletionMessage() override { delete job_; }
  void deliver() override { worker_->completeJob(job_); }

 private:
  BackgroundWorker* worker_;
  BackgroundJob* job_;  ///< Owned.
};

class BackgroundWorker::IdleMessage final : public BackgroundMessage {
 public:
  explicit IdleMessage(BackgroundWorker* worker) : worker_(worker) {}
  void deliver() override { worker_->idleMessageArrived(); }

 private:
  BackgroundWorker* worker_;
};

// ---- Context -----------------------------------------------------------------

BackgroundWorkContext::~BackgroundWorkContext() {
  if (fileSystem_) worker_.host().destroyFileSystem(fileSystem_);
}

storage::FileSystem* BackgroundWorkContext::fileSystem() {
  if (!fileSystem_) fileSystem_ = worker_.host().createFileSystem();
  return fileSystem_;
}

// ---- Worker ------------------------------------------------------------------

namespace {

// The queue lock is held across waits and released around job runs, so it
// is entered and left by hand rather than by scope.
void takeLock(PlatformMutex& lock) { lock.enter(); }
void dropLock(PlatformMutex& lock) {
  lock.leaveHold();
  lock.unlock();
}

}  // namespace

BackgroundWorker::BackgroundWorker(BackgroundWorkerHost& host)
    : PlayerAsyncObject(host.asyncHost()), host_(host), thread_(kThreadId) {
  (void)lock_.init();
}

BackgroundWorker::~BackgroundWorker() {
  // Nothing may be left for the thread to wait for.
  {
    ScopedCriticalSection guard(lock_);
    stop_ = true;
    conditionBroadcast(condition_);
  }
  (void)thread_.stop(2000);
  {
    ScopedCriticalSection guard(lock_);
    while (head_) {
      BackgroundJob* job = head_;
      head_ = job->next_;
      delete job;
    }
    tail_ = nullptr;
    while (BackgroundJob* job = ranAfterCancel_) {
      ranAfterCancel_ = job->next_;
      delete job;
    }
  }
}

bool BackgroundWorker::start() {
  setIdle(false);
  hostShare_ = host_.shareForThread();
  if (thread_.start(&BackgroundWorker::threadMain, this, ThreadPriorityMode::Normal, "Background work", nullptr))
    return true;
  hostShare_.reset();
  setIdle(true);  // No thread function will run to finish.
  return false;
}

void BackgroundWorker::enqueue(BackgroundJob* job) {
  if (!job) return;
  ScopedCriticalSection guard(lock_);
  if (playerGone_) job->playerGone();
  job->next_ = nullptr;
  bool wasEmpty = head_ == nullptr;
  if (tail_) tail_->next_ = job;
  else head_ = job;
  tail_ = job;
  if (wasEmpty) conditionBroadcast(condition_);
}

bool BackgroundWorker::isIdle() {
  ScopedCriticalSection guard(lock_);
  return head_ == nullptr;
}

void BackgroundWorker::wake() {
  ScopedCriticalSection guard(lock_);
  conditionBroadcast(condition_);
}

void BackgroundWorker::shutdown() {
  // A player that already made a newer worker keeps it.
  if (host_.backgroundWorkerLink() == this) host_.setBackgroundWorkerLink(nullptr);
  ScopedCriticalSection guard(lock_);
  if (current_) current_->cancel();
  while (head_) {
    BackgroundJob* job = head_;
    head_ = job->next_;
    job->cancel();
    delete job;
  }
  tail_ = nullptr;
  stop_ = true;
  conditionBroadcast(condition_);
}

void BackgroundWorker::cancelAndShutdown() {
  PlayerAsyncObject::cancel();
  shutdown();
}

void BackgroundWorker::join() {
  while (thread_.isRunning()) (void)thread_.stop(500000);
}

void BackgroundWorker::abandonPlayer() {
  // Under the queue lock: a job is then running, kept or queued, never between two of them.
  ScopedCriticalSection guard(lock_);
  playerGone_ = true;
  if (current_) current_->playerGone();
  for (BackgroundJob* job = ranAfterCancel_; job; job = job->next_) job->playerGone();
  for (BackgroundJob* job = head_; job; job = job->next_) job->playerGone();
}

void BackgroundWorker::waitShutdown(int32_t remainingMs, int32_t) {
  (void)thread_.stop(static_cast<uint32_t>(remainingMs < 0 ? 0 : remainingMs > 20 ? 20 : remainingMs));
}

void BackgroundWorker::threadMain(void* self) { static_cast<BackgroundWorker*>(self)->runThread(); }

void BackgroundWorker::runThread() {
  {
    // 1. The context lives as long as the loop.
    BackgroundWorkContext context(*this);
    takeLock(lock_);
    for (;;) {
      // 2. Run the head job without the lock, then hand it to the player.
      if (head_) {
        idle_ = false;
        BackgroundJob* job = head_;
        head_ = job->next_;
        if (!head_) tail_ = nullptr;
        job->next_ = nullptr;
        current_ = job;
        dropLock(lock_);
        job->run(context);
        takeLock(lock_);
        current_ = nullptr;
        // A cancelled worker's completion would be refused and the job destroyed on this thread, where its
        // player-side references may not be touched: it stays with the worker, destroyed with it by the reap
        // (the player's shut-down's, on the player's thread). Otherwise posted under the queue lock, so a
        // cancel lands before the look or after the post.
        if (isCancelled()) {
          job->next_ = ranAfterCancel_;
          ranAfterCancel_ = job;
          continue;
        }
        ++pendingCompletions_;
        host_.postMessage(this, new CompletionMessage(this, job));
        continue;
      }
      // 3. Leave when told to.
      if (stop_) {
        idle_ = false;
        dropLock(lock_);
        break;
      }
      // 4. Wait for work.
      beforeWait();
      bool woken = conditionWait(condition_, lock_, uint32_t(waitMillis_ < 0 ? 0 : waitMillis_));
      idle_ = !woken;
      if (woken || head_ || stop_ || pendingCompletions_ != 0) continue;
      // 5. Nothing to do and nothing pending: offer the player to end us.
      host_.postMessage(this, new IdleMessage(this));
    }
    onThreadExit();
  }
  // The host may go with this share (its player already gone); the worker may go once idle.
  hostShare_.reset();
  setIdle(true);
}

void BackgroundWorker::completeJob(BackgroundJob* job) {
  {
    ScopedCriticalSection guard(lock_);
    --pendingCompletions_;
  }
  job->complete(host_);
}

void BackgroundWorker::idleMessageArrived() {
  {
    ScopedCriticalSection guard(lock_);
    // An idle message posted before a job arrived must not end the worker
    // while that job's completion is still on its way: cancelling would
    // discard it.
    if (!idle_ || head_ || pendingCompletions_ != 0) return;
  }
  cancelAndShutdown();
}

BackgroundWorker* backgroundWorkerFor(BackgroundWorkerHost& player) {
  if (BackgroundWorker* worker = player.backgroundWorkerLink()) return worker;
  auto* worker = new BackgroundWorker(player);
  player.setBackgroundWorkerLink(worker);
  (void)worker->start();
  return worker;
}

void queueBackgroundJob(BackgroundJob* job, BackgroundWorkerHost& player) {
  backgroundWorkerFor(player)->enqueue(job);
}

}  // namespace qz
