// Bitmap surfaces: the lock protocol (clamping, nesting, hooks run once),
// views into a parent, clearing and filling by format, scrolling, the
// guarded fields, and lock counts kept straight by many threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "render/bitmap/BitmapSurface.h"

namespace qz::bitmap {
namespace {

/// A surface over a byte block of its own, counting its hooks.
class CountingSurface final : public BitmapSurface {
 public:
  // The block has four bytes per pixel whatever the format, plus 16 spare bytes. A 4 x 4 surface
  // gets 80 bytes, and a 16-bit format uses only the front part. The 0xAB fill is non-zero so that
  // cleared bytes stand out.
  CountingSurface(int32_t w, int32_t h, int32_t format)
      : BitmapSurface(w, h, format, 0), store_(size_t(w) * h * 4 + 16, 0xAB) {
    int32_t bpp = bitsPerPixel(format) / 8;
    setPixelWindow(store_.data(), w * bpp, store_.data() + store_.size());
  }
  bool hasPixels() const override { return true; }
  // Plain integers, so the counts are right under threads only if the surface runs its hooks one
  // at a time.
  int hooks = 0, flushes = 0;
  bool lastDiscard = false;
  std::vector<uint8_t> store_;

 protected:
  bool lockHook() override {
    hooks++;
    return true;
  }
  void flush(bool discard) override {
    flushes++;
    lastDiscard = discard;
  }
};

TEST(BitmapSurfaceTest, LockClampsNestsAndRunsHooksOnce) {
  CountingSurface s(4, 4, kFormatPremultiplied);
  // SRECT lists xmin, xmax, ymin, ymax. Both axes run from -5 to 10 here and are cut to 0 to 4.
  SRECT wide{-5, 10, -5, 10};
  ASSERT_TRUE(s.lock(&wide));
  EXPECT_EQ(s.lockRect(), (SRECT{0, 4, 0, 4}));
  SRECT other{1, 2, 1, 2};
  ASSERT_TRUE(s.lock(&other));
  EXPECT_EQ(s.lockRect(), (SRECT{0, 4, 0, 4})) << "a nested lock changes nothing";
  EXPECT_EQ(s.lockCount(), 2);
  s.unlock(false);
  EXPECT_EQ(s.flushes, 0);
  EXPECT_NE(s.pixels(), nullptr);
  // Only the last unlock flushes, and the flush gets that call's argument, not the `false` given
  // by the inner unlock.
  s.unlock(true);
  EXPECT_EQ(s.hooks, 1);
  EXPECT_EQ(s.flushes, 1);
  EXPECT_TRUE(s.lastDiscard);
  EXPECT_EQ(s.pixels(), nullptr) << "no stale pointer after the last unlock";
  s.unlock(false);
  EXPECT_EQ(s.lockCount(), 0) << "an unmatched unlock does not go negative";
}

TEST(BitmapSurfaceTest, EmptyOrOutsideLocksFailAndOweNothing) {
  CountingSurface s(4, 4, kFormatOpaque);
  // In order: wholly to the right, zero width, ymin above ymax, and wholly above and to the left.
  // A refused lock leaves the count at 0, so the caller must not unlock after it.
  SRECT cases[] = {{10, 20, 0, 4}, {2, 2, 0, 4}, {0, 4, 3, 1}, {-8, -1, -8, -1}};
  for (const SRECT& r : cases) {
    EXPECT_FALSE(s.lock(&r));
    EXPECT_EQ(s.lockCount(), 0);
  }
  EXPECT_EQ(s.hooks, 0);
}

TEST(BitmapSurfaceTest, MemorySurfacesRefuseWhatTheyCannotHold) {
  EXPECT_EQ(MemoryBitmapSurface::create(0, 10, kFormatOpaque), nullptr);
  EXPECT_EQ(MemoryBitmapSurface::create(10, -1, kFormatOpaque), nullptr);
  EXPECT_EQ(MemoryBitmapSurface::create(10, 10, kFormat16), nullptr);
  EXPECT_EQ(MemoryBitmapSurface::create(10, 10, 7), nullptr);
  // The size is 65536 x 65536 x 4 = 2^34 bytes, which would wrap to 0 in 32-bit arithmetic, so the
  // limit has to be tested in a wider type.
  EXPECT_EQ(MemoryBitmapSurface::create(65536, 65536, kFormatPremultiplied), nullptr) << "over 2^31 bytes";
  auto s = MemoryBitmapSurface::create(3, 2, kFormatPremultiplied);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->stride(), 12);
  EXPECT_EQ(s->byteSize(), 24);
  EXPECT_EQ(s->pixels(), nullptr) << "pixels only while locked";
}

TEST(BitmapSurfaceTest, ViewAddressesItsParentAndHoldsItsLock) {
  auto parent = MemoryBitmapSurface::create(10, 10, kFormatPremultiplied);
  ASSERT_TRUE(parent->fillRect(nullptr, 0));
  // The upper bounds are exclusive: columns 2 to 5 and rows 1 to 2, hence a 4 x 2 view.
  SRECT r{2, 6, 1, 3};
  {
    SurfaceView view(parent.get(), &r);
    EXPECT_EQ(view.width(), 4);
    EXPECT_EQ(view.height(), 2);
    EXPECT_EQ(view.flags(), 0x100u);
    EXPECT_EQ(parent->lockCount(), 1);
    ASSERT_TRUE(view.fillRect(nullptr, 0xFF00FF00));
    ASSERT_TRUE(parent->lock(nullptr));
    // The four reads take the first and last pixel of the view, then the pixel just right of its
    // first row and the one just below its first column, which must still be 0.
    EXPECT_EQ(parent->row32(1)[2], 0xFF00FF00u) << "view (0, 0) is parent (2, 1)";
    EXPECT_EQ(parent->row32(2)[5], 0xFF00FF00u);
    EXPECT_EQ(parent->row32(1)[6], 0u);
    EXPECT_EQ(parent->row32(3)[2], 0u);
    parent->unlock(false);
  }
  EXPECT_EQ(parent->lockCount(), 0) << "the view's lock ends with it";
  SRECT outside{8, 20, 8, 20};
  // Declared after `parent`, so it is destroyed first and gives its lock back while the parent
  // still exists.
  SurfaceView cut(parent.get(), &outside);
  EXPECT_EQ(cut.width(), 2) << "a view is cut to its parent";
  EXPECT_EQ(cut.height(), 2);
}

TEST(BitmapSurfaceTest, ClearRectClearsWholePixelsOfItsFormat) {
  struct Case { int32_t format; int bytesPerPixel; } cases[] = {{kFormat16, 2}, {kFormatOpaque, 4}, {9, 0}};
  for (const Case& c : cases) {
    CountingSurface s(4, 3, c.format);
    std::fill(s.store_.begin(), s.store_.end(), 0xAB);
    SRECT r{1, 3, 1, 2};
    s.clearRect(&r);
    // Counts over the whole block, spare bytes included, so a write outside the rectangle would
    // show up too. The rectangle covers two pixels: 4 bytes at 16 bits, 8 at 32 bits, and none for
    // format 9.
    int cleared = int(std::count(s.store_.begin(), s.store_.end(), 0));
    EXPECT_EQ(cleared, 2 * c.bytesPerPixel) << "format " << c.format;
    if (c.bytesPerPixel) {
      // The first byte of pixel (1, 1): one row of four pixels plus one pixel, which is byte 10 at
      // 16 bits and byte 20 at 32 bits.
      EXPECT_EQ(s.store_[size_t(4 * c.bytesPerPixel + c.bytesPerPixel)], 0);
    }
  }
}

TEST(BitmapSurfaceTest, ScrollMovesRowsOverlapSafely) {
  auto s = MemoryBitmapSurface::create(4, 3, kFormatOpaque);
  ASSERT_TRUE(s->lock(nullptr));
  auto fillSeq = [&] {
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 4; x++) s->row32(y)[x] = uint32_t(y * 10 + x);
  };
  // Each pixel starts as y * 10 + x, so a result names its source. After a scroll by (1, 1), pixel
  // (3, 2) holds 12, which came from (2, 1). The INT32_MIN row matters because that value has no
  // positive counterpart in 32 bits; it must leave the pixels as they were.
  struct Case { int dx, dy; int x, y; uint32_t want; } cases[] = {
      {1, 1, 1, 1, 0},     {1, 1, 3, 2, 12},   {1, 1, 0, 1, 10} /* nothing moves in: kept */,
      {-2, 0, 0, 0, 2},    {-2, 0, 1, 2, 23},  {0, -1, 2, 0, 12},
      {0, -1, 2, 2, 22},   {4, 0, 0, 0, 0} /* |dx| >= width */, {0, 0, 3, 2, 23},
      {INT32_MIN, 0, 1, 1, 11},
  };
  for (const Case& c : cases) {
    // Scrolling works in place, so each case needs the pattern restored first.
    fillSeq();
    s->scrollPixels(c.dx, c.dy);
    EXPECT_EQ(s->row32(c.y)[c.x], c.want) << c.dx << "," << c.dy << " at " << c.x << "," << c.y;
  }
  s->unlock(false);
}

TEST(BitmapSurfaceTest, SerialNumbersIncrease) {
  auto a = MemoryBitmapSurface::create(1, 1, kFormatOpaque);
  auto b = MemoryBitmapSurface::create(1, 1, kFormatOpaque);
  EXPECT_GT(b->serial(), a->serial());
}

TEST(BitmapSurfaceDeathTest, ATamperedGuardedFieldEndsTheProcess) {
  Guarded32 g;
  g.set(1234);
  EXPECT_EQ(g.get(), 1234);
  EXPECT_DEATH(
      {
        int32_t forged = 99;
        std::memcpy(static_cast<void*>(&g), &forged, sizeof forged);  // the value, not its twin
        (void)g.get();
      },
      "");
}

// Many threads lock and unlock one surface: the hook runs exactly once per
// 0 -> 1 transition and the flush once per 1 -> 0, so the counts match.
TEST(BitmapSurfaceTest, ConcurrentLocksKeepTheCountsStraight) {
  CountingSurface s(8, 8, kFormatPremultiplied);
  // Holds the threads back until all four exist, so that their loops overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 5000; i++) {
        if (s.lock(nullptr)) s.unlock(false);
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(s.lockCount(), 0);
  // Read after the joins, when no thread can still change the counters. Their value varies with
  // the overlap, from 1 up to 4 x 5000 = 20000, so only equality and the lower bound are checked.
  EXPECT_EQ(s.hooks, s.flushes);
  EXPECT_GE(s.hooks, 1);
}

}  // namespace
}  // namespace qz::bitmap
