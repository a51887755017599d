// The software screen: power-of-two textures and their used part, exactly
// the locked rows uploaded on the last unlock (none for a read-only unlock
// or a surface that does not upload), a frame presented top row up, resize
// keeping the format, the surfaces the screen makes on request, and the
// same frames shown through OpenGL ES 1 as through the memory stand-in.

#include <gtest/gtest.h>

#include "render/bitmap/GlesScreenGl.h"
#include "render/bitmap/RecordingTelemetry.h"
#include "render/bitmap/ScreenSurface.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"

namespace qz::bitmap {
namespace {

TEST(ScreenSurfaceTest, TexturesArePowersOfTwo) {
  // Sizes round up to the next power of two and an exact power stays as it is. Zero and negative
  // sizes give 1, so a texture always has at least one texel.
  struct Case { int32_t n, want; } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {200, 256}, {300, 512}, {512, 512}, {-5, 1}};
  for (const Case& c : cases) EXPECT_EQ(ScreenSurface::textureSize(c.n), c.want) << c.n;
  MemoryScreenGl gl(300, 200);
  ScreenSurface screen(&gl, 300, 200, kFormatPremultiplied);
  EXPECT_EQ(gl.textureWidth(), 512);
  EXPECT_EQ(gl.textureHeight(), 256);
  // This second screen shares `gl`, so the texture size read below is the one it set, not the 512
  // of the first screen.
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
  // Columns 2 to 4 are locked, but the upload works in whole rows, so only rows 10 to 19 count.
  SRECT rows{2, 5, 10, 20};
  ASSERT_TRUE(back->lock(&rows));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(back->pixels()) % 16, 0u) << "16-byte aligned";
  // Writes column 0, outside the locked columns, and tags it with its row number. Texel (0, 15)
  // therefore reads 0xFF00000F after the upload, which shows that full rows were sent.
  for (int y = 10; y < 20; y++) back->row32(y)[0] = 0xFF000000u | uint32_t(y);
  // Asks for the whole surface, yet the upload later still covers ten rows: the outermost lock
  // decides the range.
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
  // Painted over the full blue fill, so the top row differs from the rest and a flipped frame
  // would fail.
  SRECT top{0, 4, 0, 1};
  ASSERT_TRUE(back->fillRect(&top, 0x80800000));
  screen.present(nullptr);
  EXPECT_EQ(gl.presents, 1);
  // The half-transparent red keeps its channel value 0x80, and the frame reports it as opaque.
  EXPECT_EQ(gl.frame()[0], 0xFF800000u) << "drawn without blending";
  // Index 4 * 2 + 3 = 11 is the last pixel of the bottom row.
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
  // The recorder's clock moves only when asked for the time, so a later end proves that the start
  // was taken from this session before the span was sent.
  EXPECT_LT(telemetry.sent[0].start, telemetry.sent[0].end) << "the span covers the present";
  telemetry.setActive(false);
  screen.present(nullptr);
  EXPECT_EQ(telemetry.sent.size(), 1u) << "an inactive session hears nothing";
  // The frame is still shown when the session is inactive; only the recording stops.
  EXPECT_EQ(gl.presents, 2);
}

TEST(ScreenSurfaceTest, ResizeKeepsTheFormatAndRequestsNeedTheCpuFlag) {
  MemoryScreenGl gl(10, 10);
  ScreenSurface screen(&gl, 10, 10, kFormatOpaque);
  ASSERT_TRUE(screen.createBacking());
  // The texture follows the new size: 40 x 20 needs 64 x 32.
  ASSERT_TRUE(screen.resize(40, 20));
  EXPECT_EQ(screen.backingSurface()->format(), kFormatOpaque);
  EXPECT_EQ(screen.backingSurface()->width(), 40);
  EXPECT_EQ(gl.textureWidth(), 64);
  EXPECT_EQ(gl.textureHeight(), 32);
  // Flag 0x800 alone yields no surface, while the same call with 0x100 does.
  EXPECT_EQ(screen.createBitmapSurface(4, 4, kFormatPremultiplied, 0x800), nullptr);
  auto s16 = screen.createBitmapSurface(4, 4, kFormat16, 0x100);
  ASSERT_NE(s16, nullptr);
  EXPECT_EQ(s16->bitsPerComponent(), 5);
  EXPECT_EQ(s16->bitmapInfo(), 0x1006u);
  // Four pixels of two bytes each, with no padding.
  EXPECT_EQ(s16->stride(), 8);
  // At four bytes per pixel this needs 19.6 billion bytes, more than a 32-bit size can express.
  EXPECT_EQ(screen.createBitmapSurface(70000, 70000, kFormatPremultiplied, 0x100), nullptr) << "too large to hold";
}

TEST(ScreenSurfaceTest, ExternalPixelsAreTheCallers) {
  std::vector<uint32_t> mine(16, 0);
  CGBitmapSurface s(4, 4, kFormatPremultiplied, kSurfaceExternalPixels | kSurfaceCpu, nullptr);
  ASSERT_TRUE(s.createBacking());
  EXPECT_FALSE(s.hasPixels()) << "nothing allocated";
  // The second argument is the stride in bytes: four pixels of four bytes. The vector must outlive
  // its use by the surface, which writes straight into it, as `mine[15]` shows.
  ASSERT_TRUE(s.setExternalPixels(reinterpret_cast<uint8_t*>(mine.data()), 16));
  ASSERT_TRUE(s.fillRect(nullptr, 0xFF112233));
  EXPECT_EQ(mine[15], 0xFF112233u);
  s.clearExternalPixels();
  EXPECT_FALSE(s.hasPixels());
}

// Pixels that tell rows and columns apart.
void paint(CGBitmapSurface* back, const SRECT* rows, uint32_t salt) {
  // A failed assertion here returns from `paint` only; the calling test goes on.
  ASSERT_TRUE(back->lock(rows));
  // Null paints every row. With a rectangle, only its row range is used and full rows are painted.
  const int32_t y0 = rows ? rows->ymin : 0, y1 = rows ? rows->ymax : back->height();
  for (int32_t y = y0; y < y1; y++)
    for (int32_t x = 0; x < back->width(); x++)
      back->row32(y)[x] = 0xFF000000u | uint32_t((x * 7 + salt) & 255) << 16 | uint32_t((y * 5) & 255) << 8 |
                          uint32_t((x ^ y) & 255);
  back->unlock(false);
}

// The frames the OpenGL ES 1 screen shows (read back from its framebuffer)
// are the memory stand-in's, pixel for pixel: a whole first frame, a band
// of rows uploaded alone, and a smaller backing after a resize.
TEST(ScreenSurfaceTest, OpenGlEsShowsWhatTheMemoryScreenShows) {
  auto gles = GlesScreenGl::create(300, 200);
  if (!gles) GTEST_SKIP() << "no OpenGL ES 1 context on this machine";
  MemoryScreenGl memory(300, 200);
  ScreenSurface onGl(gles.get(), 300, 200, kFormatPremultiplied), inMemory(&memory, 300, 200, kFormatPremultiplied);
  ASSERT_TRUE(onGl.createBacking());
  ASSERT_TRUE(inMemory.createBacking());
  // Both screens must get the same paints and presents in the same order, or the later frame
  // comparisons would mean nothing.
  auto both = [&](const SRECT* rows, uint32_t salt) {
    paint(onGl.backingSurface(), rows, salt);
    paint(inMemory.backingSurface(), rows, salt);
    onGl.present(nullptr);
    inMemory.present(nullptr);
  };
  // Writes the frame out as a picture for a person to look at; it checks nothing itself.
  auto show = [&](const char* name) {
    auto s = CpuBitmapSurface::create(300, 200, kPixelPremultiplied32);
    for (int32_t y = 0; y < 200; y++)
      for (int32_t x = 0; x < 300; x++) s->row32(y)[x] = gles->frame()[size_t(y) * 300 + size_t(x)];
    rastertest::writePng(*s, name);
  };
  both(nullptr, 0);
  show("screen_gles_first");
  EXPECT_EQ(gles->frame(), memory.frame());
  EXPECT_EQ(gles->frame()[0], 0xFF000000u);
  // Pixel (1, 199) with salt 0: red is 1 * 7 = 0x07, green is 995 & 255 = 0xE3, and blue is 1 ^
  // 199 = 0xC6.
  EXPECT_EQ(gles->frame()[199 * 300 + 1], 0xFF07E3C6u) << "the last row of pixels at the bottom";

  const SRECT band{0, 300, 50, 80};
  // The new salt moves red by 100, so old and new rows can be told apart. In column 2, row 49
  // keeps 2 * 7 = 14 while row 50 becomes 114.
  both(&band, 100);
  show("screen_gles_band");
  EXPECT_EQ(gles->frame(), memory.frame());
  EXPECT_EQ(gles->frame()[49 * 300 + 2] >> 16 & 255, 14u) << "rows outside the band keep the first frame";
  EXPECT_EQ(gles->frame()[50 * 300 + 2] >> 16 & 255, 114u);

  // Only the backing shrinks; the frame read back is still 300 x 200, so the comparison also
  // covers how the smaller image is shown at that size.
  ASSERT_TRUE(onGl.resize(123, 77));
  ASSERT_TRUE(inMemory.resize(123, 77));
  both(nullptr, 40);
  show("screen_gles_resized");
  EXPECT_EQ(gles->frame(), memory.frame());
  // One present for each call of `both`.
  EXPECT_EQ(gles->presents(), 3);
}

}  // namespace
}  // namespace qz::bitmap
