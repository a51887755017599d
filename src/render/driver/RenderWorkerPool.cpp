/*
 * Runs jobs on a fixed set of threads that sleep between jobs. A caller claims workers with
 * acquireWorkers, hands each a job through post and must then call wait on each, which makes the
 * worker claimable again. Two auto-reset events carry the handshake: start_ wakes the thread, and
 * done_ tells the caller that the job's writes are visible.
 */
#include "render/driver/RenderWorkerPool.h"

#include <algorithm>
#include <chrono>

#include "memory/heap/PlatformServices.h"

namespace qz {

void RenderWorker::Event::set() {
  {
    // The flag changes under the mutex, so a waiter between its check and its sleep cannot miss
    // the signal.
    std::lock_guard<std::mutex> g(m);
    signalled = true;
  }
  cv.notify_one();
}

void RenderWorker::Event::reset() {
  std::lock_guard<std::mutex> g(m);
  signalled = false;
}

bool RenderWorker::Event::waitFor(int ms) {
  std::unique_lock<std::mutex> g(m);
  if (!cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return signalled; })) return false;
  // Clearing the flag under the same lock consumes the signal, so one set() lets one wait through.
  signalled = false;
  return true;
}

void RenderWorker::Event::waitForever() {
  std::unique_lock<std::mutex> g(m);
  cv.wait(g, [this] { return signalled; });
  signalled = false;
}

RenderWorker::RenderWorker() {
  // Set before the thread starts, or an early wait() could take the worker for ended and return
  // before its job ran.
  running_.store(true, std::memory_order_release);
  thread_ = std::thread([this] { body(); });
  pthread_setname_np(thread_.native_handle(), "BackgroundThread");
}

RenderWorker::~RenderWorker() {
  // Stop is raised before the wake-up, so the woken thread skips the job. A job already running is
  // finished before join returns.
  stop_.store(true, std::memory_order_release);
  start_.set();
  if (thread_.joinable()) thread_.join();
}

void RenderWorker::body() {
  while (!stop_.load(std::memory_order_acquire)) {
    start_.waitForever();
    busy_.store(1, std::memory_order_release);
    if (!stop_.load(std::memory_order_acquire) && kind_ >= 1 && kind_ <= 10 && kind_ != kJobNone && job_)
      job_->run();
    busy_.store(0, std::memory_order_release);
    // Signalled even when no job ran, so a caller waiting on kind 5 or a null job still returns.
    done_.set();
  }
  running_.store(false, std::memory_order_release);
}

void RenderWorker::post(int32_t kind, RenderJob* job) {
  kind_ = kind;
  job_ = job;
  // A leftover done signal is cleared before the thread is woken; clearing it afterwards could
  // erase the signal of a job that finished quickly.
  done_.reset();
  start_.set();
}

void RenderWorker::wait() {
  // The done event orders the job's writes before our reads; the busy flag
  // alone would not say the job has even started.
  while (running_.load(std::memory_order_acquire)) {
    // The time-out serves to look at running_ again, so a thread that ended does not block the
    // caller for good.
    if (done_.waitFor(100)) break;
  }
  available_.store(1, std::memory_order_release);
}

RenderWorkerPool::RenderWorkerPool(int processors, SpinLock* claimLock) : lock_(claimLock ? claimLock : &ownLock_) {
  if (processors < 2) return;
  count_ = std::min(processors, kMaxWorkers);
  for (int i = 0; i < count_; i++) workers_[i] = new RenderWorker();
  disabled_ = false;
}

RenderWorkerPool::~RenderWorkerPool() {
  for (int i = 0; i < kMaxWorkers; i++) delete workers_[i];
}

RenderWorkerPool& RenderWorkerPool::shared() {
  static RenderWorkerPool pool(cpuCount());
  return pool;
}

int RenderWorkerPool::acquireWorkers(int want, RenderWorker** out, bool includeLast) {
  if (disabled_) return 0;
  SpinLockGuard g(*lock_);
  int n = std::min(count_, want);
  if (n <= 0) return 0;
  int scan = includeLast ? count_ : count_ - 1;
  if (scan < 1) return 0;
  int i = 0;
  for (int w = 0; w < scan && i < n; w++) {
    RenderWorker* worker = workers_[w];
    // busy_ falls when the job ends and available_ rises when the claimant's wait returns; both
    // are needed before another claim. A claimed worker that gets no post stays busy.
    if (worker->busy_.load(std::memory_order_acquire) == 0 && worker->available_.load(std::memory_order_acquire)) {
      if (out) {
        worker->available_.store(0, std::memory_order_relaxed);
        worker->busy_.store(1, std::memory_order_release);
        out[i] = worker;
      }
      i++;
    }
  }
  return i;
}

}  // namespace qz
