/*
 * Splits the rows evenly by integer division, and the calling thread's last band takes the
 * remainder. The jobs sit on this call's stack and point at the caller's function, so every posted
 * job must be waited for before returning.
 */
#include "render/bitmap/BandRunner.h"

#include <algorithm>

#include "render/driver/RenderWorkerPool.h"

namespace qz::bitmap {
namespace {
struct BandJob final : RenderJob {
  const std::function<void(int32_t, int32_t)>* fn = nullptr;
  int32_t y0 = 0, y1 = 0;
  void run() override { (*fn)(y0, y1); }
};
}  // namespace

void runInBands(int32_t top, int32_t bottom, int64_t pixels, int64_t minPixels,
                const std::function<void(int32_t, int32_t)>& band) {
  int32_t rows = bottom - top;
  if (rows <= 0) return;
  RenderWorker* workers[15];
  int n = 0;
  if (pixels > minPixels && rows >= 2) {
    RenderWorkerPool& pool = RenderWorkerPool::shared();
    if (!pool.disabled()) n = pool.acquireWorkers(std::min(15, rows - 1), workers, false);
  }
  if (n == 0) {
    band(top, bottom);
    return;
  }
  BandJob jobs[15];
  // With 10 rows and 3 workers, step is 2: workers take rows 0-5, the caller 6-9.
  int32_t step = rows / (n + 1), cursor = top;
  for (int i = 0; i < n; i++) {
    jobs[i].fn = &band;
    jobs[i].y0 = cursor;
    jobs[i].y1 = cursor + step;
    cursor += step;
    workers[i]->post(kJobSurfaceCopy, &jobs[i]);
  }
  band(cursor, bottom);
  for (int i = 0; i < n; i++) workers[i]->wait();
}

}  // namespace qz::bitmap
