#pragma once
// A process-wide pool of worker threads ("BackgroundThread", one per core,
// at most 16) that run bands of CPU-heavy work. A caller claims idle
// workers, posts one job to each, does its own band, then waits on every
// worker it claimed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "memory/heap/Locks.h"

namespace qz {

/// What a worker runs. The caller owns it and keeps it alive until its wait returns.
class RenderJob {
 public:
  virtual void run() = 0;

 protected:
  ~RenderJob() = default;
};

/// Job kinds; kind 5 runs nothing, kinds outside 1..10 run nothing.
enum RenderJobKind : int32_t {
  kJobRasterBand = 1,
  kJobObject = 2,
  kJobSurfaceTransform = 3,
  kJobSurfaceCopy = 4,
  kJobNone = 5,
  kJobVideoRows = 6,
  kJobTextureDecode = 7,
  kJobTextureDecode2 = 8,
  kJobTextureDecode3 = 9,
  kJobBlockRows = 10,
};

class RenderWorker {
 public:
  RenderWorker();
  ~RenderWorker();
  RenderWorker(const RenderWorker&) = delete;
  RenderWorker& operator=(const RenderWorker&) = delete;

  void post(int32_t kind, RenderJob* job);
  /// Returns when the job is done (or the thread has ended); the worker is
  /// available again afterwards.
  void wait();

  bool busy() const { return busy_.load(std::memory_order_acquire) != 0; }
  bool available() const { return available_.load(std::memory_order_acquire) != 0; }

 private:
  friend class RenderWorkerPool;
  struct Event {
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
    void set();
    void reset();
    /// Auto-reset wait; false on time-out.
    bool waitFor(int ms);
    void waitForever();
  };
  void body();

  int32_t kind_ = 0;
  RenderJob* job_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  Event start_;
  Event done_;
  // Written by the claimant and by the worker thread in turn: atomics, not
  // plain bytes, so neither write is lost or torn.
  std::atomic<uint8_t> busy_{0};
  std::atomic<uint8_t> available_{1};
  std::thread thread_;
};

class RenderWorkerPool {
 public:
  static constexpr int kMaxWorkers = 16;

  /// min(processors, 16) workers; none (disabled) below 2 processors.
  /// `claimLock` serialises claims among pools' users; null uses the pool's own.
  explicit RenderWorkerPool(int processors, SpinLock* claimLock = nullptr);
  ~RenderWorkerPool();
  RenderWorkerPool(const RenderWorkerPool&) = delete;
  RenderWorkerPool& operator=(const RenderWorkerPool&) = delete;

  /// The process's pool, sized by the processor count.
  static RenderWorkerPool& shared();

  /// Claims up to `want` idle workers into `out` and returns how many; with
  /// `out` null only counts them. Without includeLast the last worker is
  /// never claimed, so callers that pass it always find one.
  int acquireWorkers(int want, RenderWorker** out, bool includeLast);

  bool disabled() const { return disabled_; }
  int count() const { return count_; }

 private:
  bool disabled_ = true;
  int count_ = 0;
  RenderWorker* workers_[kMaxWorkers] = {};
  SpinLock ownLock_;
  SpinLock* lock_;
};

}  // namespace qz
