// The render worker pool lent to the block texture compressor: the blocks
// come out the same with workers as on the calling thread alone, and every
// worker claimed is given back, whether it got a job or not.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/driver/BlockWorkers.h"

namespace qz {
namespace {

TEST(BlockWorkersTest, BlocksAgreeWithAndWithoutWorkers) {
  RenderWorkerPool pool(6);
  ASSERT_FALSE(pool.disabled());
  const int32_t w = 96, h = 200;
  std::vector<uint32_t> pixels(size_t(w) * h);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      pixels[size_t(y) * w + x] = uint32_t(x * 5 + y) * 0x01030507u | uint32_t((x ^ y) & 0xff) << 24;
  for (int32_t format : {1, 5}) {
    uint8_t* alone = nullptr;
    uint8_t* shared = nullptr;
    uint32_t aloneLength = 0, sharedLength = 0;
    ASSERT_TRUE(compressBlocks(reinterpret_cast<const uint8_t*>(pixels.data()), w, h, w * 4, format, &alone,
                               &aloneLength, nullptr));
    RenderBlockWorkers workers(pool);
    ASSERT_TRUE(compressBlocks(reinterpret_cast<const uint8_t*>(pixels.data()), w, h, w * 4, format, &shared,
                               &sharedLength, &workers));
    ASSERT_EQ(aloneLength, sharedLength);
    EXPECT_EQ(std::vector<uint8_t>(alone, alone + aloneLength), std::vector<uint8_t>(shared, shared + sharedLength));
    freeCompressedBlocks(alone);
    freeCompressedBlocks(shared);
  }
  // All workers but the last are idle again.
  EXPECT_EQ(pool.acquireWorkers(16, nullptr, false), 5);
}

TEST(BlockWorkersTest, ClaimedWorkersAreGivenBack) {
  RenderWorkerPool pool(4);
  int runs = 0;
  {
    RenderBlockWorkers workers(pool);
    EXPECT_EQ(workers.idleWorkers(15), 3);
    EXPECT_EQ(workers.idleWorkers(2), 2);
    ASSERT_EQ(workers.claim(8), 3);
    EXPECT_EQ(pool.acquireWorkers(16, nullptr, false), 0);
    workers.post(0, [](void* c) { ++*static_cast<int*>(c); }, &runs);
    workers.wait(0);
    workers.wait(1);  // claimed, never given a job
    EXPECT_EQ(runs, 1);
    workers.post(7, [](void* c) { ++*static_cast<int*>(c); }, &runs);  // not claimed: nothing runs
    // Worker 2 is still claimed; the wrapper gives it back when it goes.
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(pool.acquireWorkers(16, nullptr, false), 3);
  RenderWorkerPool none(1);
  RenderBlockWorkers idle(none);
  EXPECT_EQ(idle.idleWorkers(4), 0);
  EXPECT_EQ(idle.claim(4), 0);
}

}  // namespace
}  // namespace qz
