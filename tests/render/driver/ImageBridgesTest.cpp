// The image code's renderer interfaces over the render cache and the
// worker pool: decoded pixels accounted, touched and purged through the
// cache, and band jobs run on claimed workers.

#include <gtest/gtest.h>

#include <atomic>

#include "render/driver/ImageBridges.h"

namespace qz {
namespace {

struct FakeItem : BitmapCacheItem {
  FakeItem(BitmapPixelCache* cache, int32_t kind, uint64_t bytes) : BitmapCacheItem(cache), kind_(kind), bytes_(bytes) {}
  ~FakeItem() override { unregisterFromCache(); }
  int32_t kind() const override { return kind_; }
  uint64_t byteSize() const override { return bytes_; }
  bool isPurgeable() const override { return purgeable; }
  void purge() override {
    purges++;
    bytes_ = 0;
  }
  void fetch() override {}
  int32_t kind_;
  uint64_t bytes_;
  bool purgeable = true;
  int purges = 0;
};

TEST(ImageBridgesTest, DecodedPixelsAreAccountedAndPurgedThroughTheRenderCache) {
  RenderCacheManager manager;
  RenderPixelCache cache(manager);
  FakeItem tag(&cache, BitmapCacheItem::kTagSource, 4000), level(&cache, BitmapCacheItem::kMipLevelSource, 1000);
  FakeItem pinned(&cache, BitmapCacheItem::kTagSource, 500);
  pinned.purgeable = false;
  tag.registerWithCache();
  level.registerWithCache();
  pinned.registerWithCache();
  EXPECT_EQ(manager.categoryBytes(1), 4500);
  EXPECT_EQ(manager.categoryBytes(2), 1000);
  EXPECT_EQ(cache.itemCount(), 3u);
  // The oldest purgeable goes first: the tag; touching it makes the level older.
  manager.setFrame(5);
  tag.touch();
  cache.makeRoom(800);
  EXPECT_EQ(level.purges, 1);
  EXPECT_EQ(tag.purges, 0);
  cache.makeRoom(1u << 30);
  EXPECT_EQ(tag.purges, 1);
  EXPECT_EQ(pinned.purges, 0);
  pinned.unregisterFromCache();
  EXPECT_EQ(cache.itemCount(), 2u);
  cache.makeRoom(0);  // nothing to do
}

TEST(ImageBridgesTest, BandJobsRunOnClaimedWorkers) {
  RenderWorkerPool pool(4);
  RenderZtfWorkers workers(pool);
  EXPECT_EQ(workers.idleWorkers(), 3);  // the last worker is never claimed
  int n = workers.acquire(8);
  ASSERT_EQ(n, 3);
  std::atomic<int> rows[3] = {};
  auto job = [](void* r) { static_cast<std::atomic<int>*>(r)->fetch_add(7); };
  for (int i = 0; i < n - 1; i++) workers.post(i, job, &rows[i]);
  // The third is claimed but given nothing: waiting still lets it go.
  for (int i = 0; i < n; i++) workers.wait(i);
  EXPECT_EQ(rows[0], 7);
  EXPECT_EQ(rows[1], 7);
  EXPECT_EQ(rows[2], 0);
  EXPECT_EQ(workers.acquire(3), 3);  // all came back
  for (int i = 0; i < 3; i++) workers.wait(i);
  RenderWorkerPool none(1);
  RenderZtfWorkers idle(none);
  EXPECT_EQ(idle.idleWorkers(), 0);
  EXPECT_EQ(idle.acquire(4), 0);
}

}  // namespace
}  // namespace qz
