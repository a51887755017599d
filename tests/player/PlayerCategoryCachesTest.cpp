// The player's per-category block caches: their sizes by category and key,
// A made anew for another key, and elements handed out from blocks, freed
// ones first, until every slot holds a full block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "player/PlayerCategoryCaches.h"

namespace qz {
namespace {

TEST(PlayerCategoryCachesTest, SizesByCategoryAndKey) {
  PlayerCategoryCaches all;
  const PlayerCategoryCaches::Caches first = all.caches(3, 2);
  ASSERT_NE(first.a, nullptr);
  ASSERT_NE(first.b, nullptr);
  ASSERT_NE(first.c, nullptr);
  EXPECT_EQ(first.a->elementSize(), 192u * 2 + 40);
  EXPECT_EQ(first.a->firstSize(), 282u);
  EXPECT_EQ(first.a->slots(), 1024u);
  EXPECT_EQ(first.b->elementSize(), 819u);
  EXPECT_EQ(first.b->slots(), 1024u);
  EXPECT_EQ(first.c->elementSize(), 65536u);
  EXPECT_EQ(first.c->slots(), 1024u);
  void* kept = first.a->take();
  ASSERT_NE(kept, nullptr);
  // The same key: the same caches.
  const PlayerCategoryCaches::Caches again = all.caches(3, 2);
  EXPECT_EQ(again.a, first.a);
  EXPECT_EQ(again.a->count(), 1u);
  // Another key makes A again; B and C stay.
  const PlayerCategoryCaches::Caches other = all.caches(3, 0);
  EXPECT_EQ(other.a->elementSize(), 40u);
  EXPECT_EQ(other.a->count(), 0u);
  EXPECT_EQ(other.b, first.b);
  EXPECT_EQ(other.c, first.c);
  // Categories are apart; there are sixteen.
  EXPECT_NE(all.caches(15, 0).b, first.b);
  EXPECT_EQ(all.caches(16, 0).a, nullptr);
  EXPECT_EQ(all.caches(-1, 0).c, nullptr);
}

TEST(PlayerCategoryCachesTest, ElementsComeFromBlocksAndFreedOnesFirst) {
  PlayerBlockCache cache(24, 2, 3);
  std::vector<void*> taken;
  std::set<void*> distinct;
  for (int i = 0; i < 6; ++i) {
    void* e = cache.take();
    ASSERT_NE(e, nullptr) << i;
    for (size_t k = 0; k < 24; ++k) ASSERT_EQ(static_cast<uint8_t*>(e)[k], 0) << i;
    std::memset(e, 0xAB, 24);
    taken.push_back(e);
    distinct.insert(e);
    EXPECT_EQ(cache.blocks(), uint32_t(i / 2 + 1));
  }
  EXPECT_EQ(distinct.size(), 6u);
  EXPECT_EQ(cache.count(), 6u);
  EXPECT_EQ(cache.take(), nullptr) << "every slot holds a full block";
  cache.give(taken[4]);
  cache.give(taken[1]);
  EXPECT_EQ(cache.count(), 4u);
  EXPECT_EQ(cache.take(), taken[1]);
  void* reused = cache.take();
  EXPECT_EQ(reused, taken[4]);
  EXPECT_EQ(static_cast<uint8_t*>(reused)[0], 0) << "handed out zeroed";
  EXPECT_EQ(cache.take(), nullptr);
  EXPECT_EQ(cache.blocks(), 3u);
}

}  // namespace
}  // namespace qz
