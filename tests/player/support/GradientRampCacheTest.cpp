/*
 * Tests a cache that shares one 256-entry colour ramp among the users of equal gradient keys.
 * acquire looks a key up, has the builder fill a ramp on a miss and counts the use; release drops
 * a use, and the last one removes the entry. Every successful acquire therefore needs its own
 * release. The counting builder tells hits from misses.
 */
#include "player/support/GradientRampCache.h"

#include <gtest/gtest.h>

#include "support/memory/TestHeap.h"

namespace qz {
namespace {

// Fills a ramp with the first colour and counts the builds.
struct CountingBuilder final : GradientRampBuilder {
  void buildRamp(const GradientKey& key, uint32_t* ramp) override {
    ++builds;
    // Each entry differs from its neighbours, so a check of one index also proves its position:
    // entry 10 is the first colour plus 10.
    for (int i = 0; i < 256; ++i) ramp[i] = key.colors[0] + static_cast<uint32_t>(i);
  }
  int builds = 0;
};

GradientKey twoStops(uint32_t first, uint32_t last, uint8_t mode = 0) {
  GradientKey key;
  key.stopCount = 2;
  key.ratios[0] = 0;
  key.ratios[1] = 255;
  key.colors[0] = first;
  key.colors[1] = last;
  key.mode = mode;
  return key;
}

class GradientRampCacheTest : public test::TestHeapFixture {};

TEST_F(GradientRampCacheTest, SharedWhileUsedAndFreedWithTheLastUse) {
  CountingBuilder builder;
  GradientRampCache cache(&builder);
  CachedGradientRamp* a = cache.acquire(twoStops(0xFF0000FF, 0xFF00FF00));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->colors[10], 0xFF0000FFu + 10);
  // An equal key from another caller's storage finds the same ramp.
  GradientKey again = twoStops(0xFF0000FF, 0xFF00FF00);
  EXPECT_EQ(cache.acquire(again), a);
  EXPECT_EQ(a->useCount, 2);
  EXPECT_EQ(builder.builds, 1);
  cache.release(a);
  EXPECT_EQ(cache.entries(), 1);
  EXPECT_EQ(a->useCount, 1);
  cache.release(a);
  EXPECT_EQ(cache.entries(), 0);
  CachedGradientRamp* b = cache.acquire(again);
  // The last release dropped the ramp, so the same key is built again; nothing is kept for later
  // use.
  EXPECT_EQ(builder.builds, 2);
  EXPECT_EQ(b->useCount, 1);
  // Releasing null is accepted, so a caller whose acquire gave nothing needs no check.
  cache.release(nullptr);
}

TEST_F(GradientRampCacheTest, KeysDifferByModeStopsRatiosAndColours) {
  CountingBuilder builder;
  GradientRampCache cache(&builder);
  GradientKey base = twoStops(1, 2);
  GradientKey otherMode = twoStops(1, 2, 1);
  GradientKey otherRatio = base;
  otherRatio.ratios[1] = 128;
  GradientKey otherColour = base;
  otherColour.colors[1] = 3;
  GradientKey threeStops = base;
  // The third stop keeps its default ratio and colour; the count alone has to make this key
  // differ.
  threeStops.stopCount = 3;
  GradientKey beyondStops = base;
  beyondStops.colors[5] = 99;  // past the stop count: not part of the key
  for (const GradientKey* k : {&otherMode, &otherRatio, &otherColour, &threeStops})
    EXPECT_FALSE(gradientKeysEqual(base, *k));
  EXPECT_TRUE(gradientKeysEqual(base, beyondStops));
  GradientKey none1, none2;
  none2.colors[0] = 7;
  EXPECT_TRUE(gradientKeysEqual(none1, none2));  // no stops: only the mode counts
  CachedGradientRamp* ramps[] = {cache.acquire(base), cache.acquire(otherMode), cache.acquire(otherRatio),
                           cache.acquire(otherColour), cache.acquire(threeStops), cache.acquire(beyondStops)};
  // Six acquires leave five entries, because the key that differs only past its stop count shares
  // the first ramp.
  EXPECT_EQ(cache.entries(), 5);
  EXPECT_EQ(ramps[5], ramps[0]);
}

TEST_F(GradientRampCacheTest, HashPacksModeCountAndEndColours) {
  // Mode 2 gives 0x80000000, two stops give 0x08000000, and the end colours combine to 0x0F0F ^
  // 0xFF = 0x0FF0, so the hash is 0x88000FF0.
  EXPECT_EQ(gradientKeyHash(twoStops(0x00000F0F, 0x000000FF, 2)), ((2u << 30) + (2u << 26)) | (0x0F0Fu ^ 0xFFu));
  // Colour bits above bit 29 are dropped; they would collide with the count.
  EXPECT_EQ(gradientKeyHash(twoStops(0xC0000000, 0, 0)), 2u << 26);
  GradientKey none;
  none.colors[0] = 0x12345678;
  EXPECT_EQ(gradientKeyHash(none), 0x12345678u);
}

}  // namespace
}  // namespace qz
