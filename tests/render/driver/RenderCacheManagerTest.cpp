// The render cache: accounting through add, re-add and remove, ageing by
// frames, eviction on demand, and items that refuse eviction.

#include <gtest/gtest.h>

#include "render/driver/RenderCacheManager.h"

namespace qz {
namespace {

struct Item : RenderCacheItem {
  Item(RenderCacheManager& m, int32_t category, int64_t bytes, bool evictable = true)
      : RenderCacheItem(m, category), bytes(bytes), evictable(evictable) {}
  int64_t byteSize() const override { return bytes; }
  bool canEvict() const override { return evictable; }
  void evict() override {
    evictions++;
    bytes = 0;  // the pixels are gone
    removeFromCache();
  }
  int64_t bytes;
  bool evictable;
  int evictions = 0;
};

TEST(RenderCacheManagerTest, AddingTwiceCountsOnce) {
  RenderCacheManager m;
  Item a(m, 12, 1000);
  a.addToCache();
  a.addToCache();
  EXPECT_EQ(m.totalBytes(), 1000);
  EXPECT_EQ(m.categoryBytes(12), 1000);
  EXPECT_EQ(m.categoryItems(12), 1);
  EXPECT_EQ(m.newest(), &a);
  EXPECT_EQ(m.oldest(), &a);
  // Re-adding after the size changed updates the accounting.
  a.bytes = 4000;
  a.addToCache();
  EXPECT_EQ(m.categoryBytes(12), 4000);
  Item unlisted(m, 12, 77);
  unlisted.removeFromCache();
  EXPECT_EQ(m.totalBytes(), 4000);
  EXPECT_STREQ(RenderCacheManager::categoryName(12), ".mem.bitmap.cache");
  EXPECT_STREQ(RenderCacheManager::categoryName(18), "");
}

// An item whose size dropped before it left (an evicted bitmap answers 0)
// used to leave its old bytes counted for good.
TEST(RenderCacheManagerTest, RemovingTakesBackWhatWasCounted) {
  RenderCacheManager m;
  Item a(m, 2, 5000), b(m, 2, 300);
  a.addToCache();
  b.addToCache();
  a.bytes = 0;
  a.removeFromCache();
  EXPECT_EQ(m.totalBytes(), 300);
  EXPECT_EQ(m.categoryBytes(2), 300);
  EXPECT_EQ(m.categoryItems(2), 1);
  EXPECT_EQ(m.evictOlderThan(0xFFFFFFFFu), 300);
  EXPECT_EQ(m.totalBytes(), 0);
  EXPECT_EQ(m.categoryItems(2), 0);
}

TEST(RenderCacheManagerTest, AgeingEvictsAfterThreeHundredFrames) {
  RenderCacheManager m;
  Item old(m, 5, 100), pinned(m, 5, 50, false), young(m, 5, 10);
  pinned.addToCache();
  old.addToCache();
  for (int i = 0; i < 300; i++) m.tick();
  young.addToCache();
  EXPECT_EQ(old.evictions, 0);  // 300 frames: not yet
  m.tick();
  EXPECT_EQ(old.evictions, 1);  // 301
  EXPECT_EQ(pinned.evictions, 0);
  EXPECT_TRUE(pinned.listed());
  EXPECT_EQ(young.evictions, 0);
  EXPECT_EQ(m.totalBytes(), 60);
  // Touching keeps an item young and moves it to the head.
  pinned.touch();
  EXPECT_EQ(m.newest(), &pinned);
  EXPECT_EQ(m.oldest(), &young);
}

TEST(RenderCacheManagerTest, FrameCounterWrapEvictsEverything) {
  RenderCacheManager m;
  m.setFrame(0xFFFFFFF0u);
  Item a(m, 1, 10), b(m, 1, 20);
  a.addToCache();
  b.addToCache();
  for (int i = 0; i < 16; i++) m.tick();
  EXPECT_EQ(m.frame(), 0u);
  EXPECT_EQ(a.evictions + b.evictions, 2);
}

TEST(RenderCacheManagerTest, EvictBytesTakesTheOldestFirst) {
  RenderCacheManager m;
  Item a(m, 13, 100), b(m, 13, 200, false), c(m, 13, 300), d(m, 13, 400);
  for (Item* i : {&a, &b, &c, &d}) i->addToCache();
  EXPECT_EQ(m.evictBytes(0), 0);
  EXPECT_EQ(m.evictBytes(350), 400);  // a, then past b, then c
  EXPECT_EQ(a.evictions + c.evictions, 2);
  EXPECT_EQ(d.evictions, 0);
  EXPECT_EQ(m.totalBytes(), 600);
}

}  // namespace
}  // namespace qz
