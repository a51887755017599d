#pragma once
// Row bands shared by the CPU filters: every thread that runs the job takes
// the next band until none is left, so a worker slowed by other work on its
// core takes fewer bands instead of holding the others up. A static split
// (one band a thread) waits for the slowest thread, which made a filter
// slower with more cores on a loaded machine.

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "render/driver/RenderWorkerPool.h"

namespace qz::filters {

/// Below this many pixels a band is not worth a worker's wake-up.
constexpr int64_t kRowBandPixels = 32768;

template <class Fn>
struct RowBands {
  const Fn* fn = nullptr;
  int32_t rowCount = 0, step = 1;
  std::atomic<int32_t> next{0};
  void runAll() {
    for (int32_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) * int64_t(step) < rowCount;)
      (*fn)(b * step, int32_t(std::min<int64_t>(rowCount, int64_t(b + 1) * step)));
  }
};

template <class Fn>
struct RowBandJob final : RenderJob {
  RowBands<Fn>* bands = nullptr;
  void run() override { bands->runAll(); }
};

/// Runs `fn(from, to)` over rows [0, rowCount) in disjoint bands on idle
/// render workers and the calling thread; returns when every band is done
/// and gives the number of threads that took part. A band has at least
/// `bandPixels` pixels and `minRows` rows (work a band repeats around its
/// rows, such as a blur's reach, is paid once a band).
template <class Fn>
int inRowBands(int32_t rowCount, int32_t rowLength, const Fn& fn, int64_t bandPixels = kRowBandPixels,
               int64_t minRows = 1) {
  const int64_t rowsBySize = (std::max<int64_t>(bandPixels, 1) + rowLength - 1) / std::max<int64_t>(rowLength, 1);
  const int64_t bandRows = std::max<int64_t>({1, minRows, rowsBySize});
  const int64_t want = std::min<int64_t>(15, int64_t(rowCount) / bandRows - 1);
  RenderWorker* workers[15];
  int n = 0;
  if (want > 0) {
    RenderWorkerPool& pool = RenderWorkerPool::shared();
    if (!pool.disabled()) n = pool.acquireWorkers(int(want), workers, false);
  }
  if (n == 0) {
    fn(0, rowCount);
    return 1;
  }
  // Four bands a thread, none below the band size worth a hand-over.
  RowBands<Fn> bands;
  bands.fn = &fn;
  bands.rowCount = rowCount;
  bands.step = int32_t(std::max<int64_t>(bandRows, int64_t(rowCount) / (4 * (n + 1))));
  RowBandJob<Fn> jobs[15];
  for (int i = 0; i < n; i++) {
    jobs[i].bands = &bands;
    workers[i]->post(kJobObject, &jobs[i]);
  }
  bands.runAll();
  for (int i = 0; i < n; i++) workers[i]->wait();
  return n + 1;
}

}  // namespace qz::filters
