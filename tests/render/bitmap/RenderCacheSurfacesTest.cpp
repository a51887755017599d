// The render cache's accounting of a layer's surfaces: the cached bitmap
// and the filter result are counted in their own categories at their byte
// size, evicting the filter result of a record without a stage drops it
// (the layer surface stays), leaves the manager's counts at once and
// marks the record to rebuild, and what registration counted is what
// leaves the manager.

#include <gtest/gtest.h>

#include "render/driver/PlayerStage.h"
#include "render/driver/RenderCacheManager.h"
#include "render/layers/RenderRecord.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz {
namespace {

TEST(RenderCacheSurfacesTest, AFilterResultIsCountedAndEvictedOnItsOwn) {
  PlayerStage stage;
  RenderCacheManager cache;
  RenderRecord parent(&stage, nullptr);
  parent.targetFormat = kPixelPremultiplied32;
  RenderOptions opts;
  opts.flags = kOptCacheAsBitmap | kOptFilters;
  {
    RenderRecord r(nullptr, &opts);  // no stage of its own
    r.cache = &cache;
    r.layerWidth = 40, r.layerHeight = 30;
    r.filterWidth = 50, r.filterHeight = 36;
    // The filter result made at frame 0, the cached bitmap at frame 500.
    ASSERT_TRUE(r.ensureSurfaces(&parent, 97, false, false, true, 0, 0));
    cache.setFrame(500);
    ASSERT_TRUE(r.ensureSurfaces(&parent, 97, false, true, true, 0, 0));
    ASSERT_NE(r.filterSurface(), nullptr);
    ASSERT_NE(r.target, nullptr);
    EXPECT_EQ(cache.categoryBytes(12), 40 * 30 * 4);
    EXPECT_EQ(cache.categoryBytes(5), 50 * 36 * 4);
    EXPECT_EQ(cache.totalBytes(), 40 * 30 * 4 + 50 * 36 * 4);
    // Only the old one goes.
    EXPECT_EQ(cache.evictOlderThan(100), 50 * 36 * 4);
    EXPECT_EQ(r.filterSurface(), nullptr);
    EXPECT_NE(r.target, nullptr) << "the cached bitmap stays";
    EXPECT_EQ(r.phaseLocked, 1) << "the record rebuilds at its next render";
    EXPECT_EQ(cache.categoryItems(5), 0);
    EXPECT_EQ(cache.categoryBytes(5), 0);
    EXPECT_TRUE(r.filterSurfaceNeedsRealloc(false));
    // A later walk frees nothing more: the evicted surface is not freed twice.
    EXPECT_EQ(cache.evictOlderThan(100), 0);
    EXPECT_EQ(cache.totalBytes(), 40 * 30 * 4);
  }
  EXPECT_EQ(cache.totalBytes(), 0) << "what registration counted left with the record";
  EXPECT_EQ(cache.categoryItems(12), 0);
}

}  // namespace
}  // namespace qz
