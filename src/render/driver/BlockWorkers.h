#pragma once
// The render worker pool lent to the block texture compressor: its workers
// run the compressor's row jobs (kind kJobBlockRows).

#include <cstdint>

#include "render/driver/RenderWorkerPool.h"
#include "vm/isolate/BlockCompression.h"

namespace qz {

class RenderBlockWorkers final : public BlockWorkerPool {
 public:
  explicit RenderBlockWorkers(RenderWorkerPool& pool) : pool_(pool) {}
  /// Gives back any worker still claimed.
  ~RenderBlockWorkers();
  RenderBlockWorkers(const RenderBlockWorkers&) = delete;
  RenderBlockWorkers& operator=(const RenderBlockWorkers&) = delete;

  int32_t idleWorkers(int32_t limit) override;
  int32_t claim(int32_t count) override;
  void post(int32_t index, void (*job)(void*), void* context) override;
  void wait(int32_t index) override;

 private:
  struct Job final : RenderJob {
    void (*fn)(void*) = nullptr;
    void* context = nullptr;
    void run() override { fn(context); }
  };
  RenderWorkerPool& pool_;
  RenderWorker* workers_[RenderWorkerPool::kMaxWorkers] = {};
  bool posted_[RenderWorkerPool::kMaxWorkers] = {};
  Job jobs_[RenderWorkerPool::kMaxWorkers];
  int32_t claimed_ = 0;
};

}  // namespace qz
