#include "render/driver/BlockWorkers.h"

#include <algorithm>

namespace qz {

RenderBlockWorkers::~RenderBlockWorkers() {
  for (int32_t i = 0; i < claimed_; i++)
    if (workers_[i]) wait(i);
}

int32_t RenderBlockWorkers::idleWorkers(int32_t limit) {
  if (limit <= 0 || pool_.disabled()) return 0;
  return std::min<int32_t>(limit, pool_.acquireWorkers(RenderWorkerPool::kMaxWorkers, nullptr, false));
}

int32_t RenderBlockWorkers::claim(int32_t count) {
  // Workers claimed before and not yet waited for stay claimed; new ones follow them.
  for (int32_t i = 0; i < claimed_; i++)
    if (workers_[i]) wait(i);
  claimed_ = 0;
  if (count <= 0 || pool_.disabled()) return 0;
  count = std::min<int32_t>(count, RenderWorkerPool::kMaxWorkers);
  claimed_ = pool_.acquireWorkers(count, workers_, false);
  for (int32_t i = 0; i < claimed_; i++) posted_[i] = false;
  return claimed_;
}

void RenderBlockWorkers::post(int32_t index, void (*job)(void*), void* context) {
  if (index < 0 || index >= claimed_ || !workers_[index] || !job) return;
  jobs_[index].fn = job;
  jobs_[index].context = context;
  posted_[index] = true;
  workers_[index]->post(kJobBlockRows, &jobs_[index]);
}

void RenderBlockWorkers::wait(int32_t index) {
  if (index < 0 || index >= claimed_ || !workers_[index]) return;
  RenderWorker* w = workers_[index];
  workers_[index] = nullptr;
  // A claimed worker that got no job is given back by an empty one.
  if (!posted_[index]) w->post(kJobNone, nullptr);
  w->wait();
}

}  // namespace qz
