// The glyph cache: budgets, least-recently-used eviction, time-based purge,
// shared values that stop eviction while used elsewhere, and full-key
// comparison.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "text/fonts/GlyphCache.h"

namespace qz {
namespace {

struct Value final : GlyphCacheValue {
  explicit Value(uint32_t size, int* deleted = nullptr) : size_(size), deleted_(deleted) {}
  ~Value() override {
    if (deleted_) ++*deleted_;
  }
  uint32_t byteSize() const override { return size_; }
  uint32_t size_;
  int* deleted_;
};

struct Key {
  uint32_t w[3];
};

bool insert(GlyphCache& cache, Key k, GlyphCacheValue* v, int32_t stamp) {
  GlyphCache::Lookup l = cache.find(k.w, false, stamp);
  EXPECT_EQ(l.value, nullptr);
  return cache.insert(l.slot, k.w, v, stamp);
}

bool has(GlyphCache& cache, Key k) { return cache.find(k.w, false, 0).value != nullptr; }

TEST(GlyphCacheTest, CreateRefusesEmptyLimits) {
  EXPECT_EQ(GlyphCache::create(0, 10, GlyphCache::Mode::Owning, 13, 3), nullptr);
  EXPECT_EQ(GlyphCache::create(10, 0, GlyphCache::Mode::Owning, 13, 3), nullptr);
  EXPECT_EQ(GlyphCache::create(10, 10, GlyphCache::Mode::Owning, 13, 0), nullptr);
  auto cache = GlyphCache::create(10, 10, GlyphCache::Mode::Owning, 13, 3);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->entrySize(), 60u);
}

TEST(GlyphCacheTest, OverBudgetInsertionsEvictTheLeastRecentlyUsed) {
  int deleted = 0;  // counts the values the cache deletes at its end too
  auto cache = GlyphCache::create(3145728, 13631488, GlyphCache::Mode::Owning, 13, 3);
  for (uint32_t i = 0; i < 31; ++i) ASSERT_TRUE(insert(*cache, {{i, 0, 0}}, new Value(100000, &deleted), 0));
  EXPECT_EQ(deleted, 0);
  // Touch the oldest: the next eviction takes the second instead.
  EXPECT_NE(cache->find(Key{{0, 0, 0}}.w, true, 5).value, nullptr);
  ASSERT_TRUE(insert(*cache, {{31, 0, 0}}, new Value(100000, &deleted), 6));
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(has(*cache, {{0, 0, 0}}));
  EXPECT_FALSE(has(*cache, {{1, 0, 0}}));
  EXPECT_EQ(cache->entryCount(), 31u);
  EXPECT_LE(cache->bytesUsed(), cache->byteLimit());
  // A value larger than the whole budget is refused and stays the caller's.
  auto big = std::make_unique<Value>(3145729);
  uint32_t before = cache->bytesUsed();
  EXPECT_FALSE(insert(*cache, {{99, 0, 0}}, big.get(), 0));
  EXPECT_EQ(cache->bytesUsed(), before);
  EXPECT_FALSE(has(*cache, {{99, 0, 0}}));
}

TEST(GlyphCacheTest, EntryLimitEvictsOnce) {
  auto cache = GlyphCache::create(1 << 20, 2, GlyphCache::Mode::Owning, 4, 3);
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(insert(*cache, {{i, 1, 2}}, new Value(10), 0));
  EXPECT_EQ(cache->entryCount(), 2u);
  EXPECT_FALSE(has(*cache, {{0, 1, 2}}));
}

TEST(GlyphCacheTest, PurgeDropsEntriesNotUsedSinceTheStamp) {
  auto cache = GlyphCache::create(1 << 20, 100, GlyphCache::Mode::Owning, 13, 3);
  ASSERT_TRUE(insert(*cache, {{1, 0, 0}}, new Value(10), 0));
  ASSERT_TRUE(insert(*cache, {{2, 0, 0}}, new Value(10), 10000));
  ASSERT_TRUE(insert(*cache, {{3, 0, 0}}, new Value(10), 20000));
  cache->purgeOlderThan(0);  // clock at or below 30 s: only stamp 0 goes
  EXPECT_FALSE(has(*cache, {{1, 0, 0}}));
  EXPECT_TRUE(has(*cache, {{2, 0, 0}}));
  // A touching lookup at 35 s keeps entry 2 through a purge of everything up to 20 s.
  EXPECT_NE(cache->find(Key{{2, 0, 0}}.w, true, 35000).value, nullptr);
  cache->purgeOlderThan(20000);
  EXPECT_TRUE(has(*cache, {{2, 0, 0}}));
  EXPECT_FALSE(has(*cache, {{3, 0, 0}}));
  cache->purgeOlderThan(40000 - 30000);
  EXPECT_TRUE(has(*cache, {{2, 0, 0}}));
  cache->purgeOlderThan(65001 - 30000);
  EXPECT_EQ(cache->entryCount(), 0u);
  EXPECT_EQ(cache->bytesUsed(), 0u);
}

TEST(GlyphCacheTest, SharedValuesInUseStopEviction) {
  int deleted = 0;  // counts the values the cache deletes at its end too
  auto cache = GlyphCache::create(1000, 100, GlyphCache::Mode::Shared, 13, 12);
  const uint32_t entry = cache->entrySize();
  auto* held = new Value(400, &deleted);
  held->addReference();  // the drawer's reference
  uint32_t k1[12] = {1}, k2[12] = {2}, k3[12] = {3};
  GlyphCache::Lookup l = cache->find(k1, false, 0);
  ASSERT_TRUE(cache->insert(l.slot, k1, held, 0));
  EXPECT_EQ(held->references(), 2);
  l = cache->find(k2, false, 0);
  ASSERT_TRUE(cache->insert(l.slot, k2, new Value(300, &deleted), 0));
  // Over budget: the oldest is in use, so nothing goes and the cache stays above its budget.
  l = cache->find(k3, false, 0);
  ASSERT_TRUE(cache->insert(l.slot, k3, new Value(300, &deleted), 0));
  EXPECT_EQ(cache->entryCount(), 3u);
  EXPECT_EQ(cache->bytesUsed(), 3 * entry + 1000);
  EXPECT_EQ(deleted, 0);
  // Released by the drawer: the next purge may take it, and the cache frees it.
  held->release();
  EXPECT_TRUE(cache->evictOldest());
  EXPECT_EQ(deleted, 1);
  cache.reset();
  EXPECT_EQ(deleted, 3);
}

TEST(GlyphCacheTest, KeysDifferingInTheirLastWordAreApart) {
  auto cache = GlyphCache::create(1 << 20, 100, GlyphCache::Mode::Owning, 1, 12);  // two buckets: chains collide
  std::vector<std::array<uint32_t, 12>> keys;
  for (uint32_t i = 0; i < 16; ++i) {
    std::array<uint32_t, 12> k{};
    k.fill(7);
    k[11] = i;
    keys.push_back(k);
    GlyphCache::Lookup l = cache->find(k.data(), false, 0);
    ASSERT_EQ(l.value, nullptr) << i;
    ASSERT_TRUE(cache->insert(l.slot, k.data(), new Value(i + 1), 0));
  }
  for (uint32_t i = 0; i < 16; ++i) {
    auto* v = static_cast<Value*>(cache->find(keys[i].data(), false, 0).value);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->size_, i + 1);
  }
  // Unlinking from the middle of a chain keeps the rest reachable.
  while (cache->entryCount() > 8) ASSERT_TRUE(cache->evictOldest());
  for (uint32_t i = 8; i < 16; ++i) EXPECT_NE(cache->find(keys[i].data(), false, 0).value, nullptr);
}

}  // namespace
}  // namespace qz
