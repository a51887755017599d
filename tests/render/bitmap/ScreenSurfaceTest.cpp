// The software screen: power-of-two textures and their used part, exactly
// the locked rows uploaded on the last unlock (none for a read-only unlock
// or a surface that does not upload), a frame presented top row up, resize
// keeping the format, and the surfaces the screen makes on request.

#include <gtest/gtest.h>

#include "render/bitmap/RecordingTelemetry.h"
#include "render/bitmap/ScreenSurface.h"

namespace qz::bitmap {
namespace {

TEST(ScreenSurfaceTest, TexturesArePowersOfTwo) {
  struct Case { int32_t n, want; } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {200, 256}, {300, 512}, {512, 512}, {-5, 1}};
  for (const Case& c : cases) EXPECT_EQ(ScreenSurface::textureSize(c.n), c.want) << c.n;
  MemoryScreenGl gl(300, 200);
  ScreenSurface screen(&gl, 300, 200, kFormatPremultiplied);
  EXPECT_EQ(gl.textureWidth(), 512);
  EXPECT_EQ(gl.textureHeight(), 256);
  ScreenSurface empty(&gl, 0, 0, kFormatPremultiplied);
  EXPECT_EQ(gl.textureWidth(), 1);
  EXPECT_FALSE(empty.createBacking()) << "nothing to hold";
}

TEST(ScreenSurfaceTest, TheLastUnlockUploadsTheLockedRowsOnly) {
  MemoryScreenGl gl(8, 30);
  ScreenSurface screen(&gl, 8, 30, kFormatPremultiplied);
  ASSERT_TRUE(screen.createBacking());
  CGBitmapSurface* back = screen.backingSurface();
  EXPECT_EQ(back->flags(), 0x4900u);
  EXPECT_EQ(back->bitsPerComponent(), 8);
  EXPECT_EQ(back->bitmapInfo(), 0x2006u);
  SRECT rows{2, 5, 10, 20};
  ASSERT_TRUE(back->lock(&rows));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(back->pixels()) % 16, 0u) << "16-byte aligned";
  for (int y = 10; y < 20; y++) back->row32(y)[0] = 0xFF000000u | uint32_t(y);
  ASSERT_TRUE(back->lock(nullptr));  // nested: no upload on its unlock
  back->unlock(false);
  EXPECT_TRUE(gl.uploads.empty());
  back->unlock(false);
  ASSERT_EQ(gl.uploads.size(), 1u);
  EXPECT_EQ(gl.uploads[0], (std::pair<int32_t, int32_t>{10, 10})) << "rows 10 to 19, full width";
  EXPECT_EQ(gl.texel(0, 15), 0xFF00000Fu);
  ASSERT_TRUE(back->lock(nullptr));
  back->unlock(true);
  EXPECT_EQ(gl.uploads.size(), 1u) << "a read-only unlock uploads nothing";
  auto other = screen.createBitmapSurface(4, 4, kFormatPremultiplied, 0x100);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->lock(nullptr));
  other->unlock(false);
  EXPECT_EQ(gl.uploads.size(), 1u) << "only the screen's backing uploads";
}

TEST(ScreenSurfaceTest, PresentShowsTheTopRowAtTheTop) {
  MemoryScreenGl gl(4, 3);
  ScreenSurface screen(&gl, 4, 3, kFormatPremultiplied);
  ASSERT_TRUE(screen.createBacking());
  CGBitmapSurface* back = screen.backingSurface();
  ASSERT_TRUE(back->fillRect(nullptr, 0xFF0000FF));
  SRECT top{0, 4, 0, 1};
  ASSERT_TRUE(back->fillRect(&top, 0x80800000));
  screen.present(nullptr);
  EXPECT_EQ(gl.presents, 1);
  EXPECT_EQ(gl.frame()[0], 0xFF800000u) << "drawn without blending";
  EXPECT_EQ(gl.frame()[4 * 2 + 3], 0xFF0000FFu);
}

TEST(ScreenSurfaceTest, EachPresentIsATelemetrySpan) {
  MemoryScreenGl gl(4, 3);
  ScreenSurface screen(&gl, 4, 3, kFormatPremultiplied);
  ASSERT_TRUE(screen.createBacking());
  test::RecordingTelemetry telemetry(false);
  screen.setTelemetrySession(&telemetry);
  screen.present(nullptr);
  ASSERT_EQ(telemetry.names(), std::vector<std::string>{".rend.screen"});
  EXPECT_LT(telemetry.sent[0].start, telemetry.sent[0].end) << "the span covers the present";
  telemetry.setActive(false);
  screen.present(nullptr);
  EXPECT_EQ(telemetry.sent.size(), 1u) << "an inactive session hears nothing";
  EXPECT_EQ(gl.presents, 2);
}

TEST(ScreenSurfaceTest, ResizeKeepsTheFormatAndRequestsNeedTheCpuFlag) {
  MemoryScreenGl gl(10, 10);
  ScreenSurface screen(&gl, 10, 10, kFormatOpaque);
  ASSERT_TRUE(screen.createBacking());
  ASSERT_TRUE(screen.resize(40, 20));
  EXPECT_EQ(screen.backingSurface()->format(), kFormatOpaque);
  EXPECT_EQ(screen.backingSurface()->width(), 40);
  EXPECT_EQ(gl.textureWidth(), 64);
  EXPECT_EQ(gl.textureHeight(), 32);
  EXPECT_EQ(screen.createBitmapSurface(4, 4, kFormatPremultiplied, 0x800), nullptr);
  auto s16 = screen.createBitmapSurface(4, 4, kFormat16, 0x100);
  ASSERT_NE(s16, nullptr);
  EXPECT_EQ(s16->bitsPerComponent(), 5);
  EXPECT_EQ(s16->bitmapInfo(), 0x1006u);
  EXPECT_EQ(s16->stride(), 8);
  EXPECT_EQ(screen.createBitmapSurface(70000, 70000, kFormatPremultiplied, 0x100), nullptr) << "too large to hold";
}

TEST(ScreenSurfaceTest, ExternalPixelsAreTheCallers) {
  std::vector<uint32_t> mine(16, 0);
  CGBitmapSurface s(4, 4, kFormatPremultiplied, kSurfaceExternalPixels | kSurfaceCpu, nullptr);
  ASSERT_TRUE(s.createBacking());
  EXPECT_FALSE(s.hasPixels()) << "nothing allocated";
  ASSERT_TRUE(s.setExternalPixels(reinterpret_cast<uint8_t*>(mine.data()), 16));
  ASSERT_TRUE(s.fillRect(nullptr, 0xFF112233));
  EXPECT_EQ(mine[15], 0xFF112233u);
  s.clearExternalPixels();
  EXPECT_FALSE(s.hasPixels());
}

}  // namespace
}  // namespace qz::bitmap
