// Pixel transfer between surfaces: fills, the span converters with the
// ordered dither of 555 targets, the copy engine's clipping, alpha bitmap
// and blending, copies split into worker bands, and colour transforms of a
// rectangle.

#include <gtest/gtest.h>

#include <random>

#include "render/layers/PixelTransfer.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz {
namespace {

// Builds small CPU surfaces, runs one transfer function on them and reads the pixels back through
// row32. Expected values are either worked out by hand or taken from a second surface that gets
// the same seed or the same starting fill. Rectangles list left, right, top, bottom, with right
// and bottom exclusive. The band test switches parallel transfers off and on again, a setting that
// outlives the call and is left on when that test ends.
std::unique_ptr<CpuBitmapSurface> surface(int w, int h, uint32_t fill, int32_t format = kPixelPremultiplied32) {
  auto s = CpuBitmapSurface::create(w, h, format);
  s->fill(fill);
  return s;
}

// Premultiplied pixels with every alpha, channels no larger than it.
std::unique_ptr<CpuBitmapSurface> noise(int w, int h, uint32_t seed) {
  // A seed fixes the whole picture, so two calls with equal sizes and seeds give equal surfaces.
  // Tests use the second one as the untouched original.
  auto s = surface(w, h, 0);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // The declarators are initialised from left to right, so a is known before it limits r, g
      // and b. For a of 0 the channels are 0 and no further random numbers are drawn.
      uint32_t a = rng() % 256, r = a ? rng() % (a + 1) : 0, g = a ? rng() % (a + 1) : 0, b = a ? rng() % (a + 1) : 0;
      s->row32(y)[x] = a << 24 | r << 16 | g << 8 | b;
    }
  return s;
}

// Walks the size of a only, so b must be at least as wide and as high. Both must hold 32-bit
// pixels.
bool samePixels(const CpuBitmapSurface& a, const CpuBitmapSurface& b) {
  for (int y = 0; y < a.height(); y++)
    for (int x = 0; x < a.width(); x++)
      if (a.row32(y)[x] != b.row32(y)[x]) return false;
  return true;
}

TEST(PixelTransferTest, FillsClipToTheSurface) {
  auto s = surface(8, 6, 0);
  // Columns -3 to 1 and rows 4 to 9 are asked for. On the 8 x 6 surface columns 0 and 1 of rows 4
  // and 5 remain.
  EXPECT_TRUE(fillSurfaceRect(s.get(), SRECT{-3, 2, 4, 10}, 0xFF112233));
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(s->row32(y)[x], (x < 2 && y >= 4) ? 0xFF112233u : 0u) << x << "," << y;
  EXPECT_TRUE(fillSurfaceRect(s.get(), SRECT{20, 30, 0, 5}, 0xFFFFFFFF));  // wholly outside: true, unchanged
  EXPECT_EQ(s->row32(0)[7], 0u);
  EXPECT_TRUE(fillSurfaceRect(s.get(), emptyRect(), 0xFFFFFFFF));
  // A missing surface is a failure, whereas an area with nothing to fill counts as done.
  EXPECT_FALSE(fillSurfaceRect(nullptr, SRECT{0, 1, 0, 1}, 0));
  // Narrow rows (pixel by pixel) and wide rows give the same pixels, also when clearing.
  for (uint32_t colour : {0xFF445566u, 0u}) {
    // Surface a gets strips one and two columns wide, b a strip of four whose column 2 is then
    // made white again. Both must end with columns 1, 3 and 4 coloured.
    auto a = surface(8, 4, 0xFFFFFFFF), b = surface(8, 4, 0xFFFFFFFF);
    fillSurfaceRect(a.get(), SRECT{1, 2, 0, 4}, colour);
    fillSurfaceRect(a.get(), SRECT{3, 5, 0, 4}, colour);
    fillSurfaceRect(b.get(), SRECT{1, 5, 0, 4}, colour);
    fillSurfaceRect(b.get(), SRECT{2, 3, 0, 4}, 0xFFFFFFFF);
    EXPECT_TRUE(samePixels(*a, *b));
  }
}

TEST(PixelTransferTest, OpaqueTo555DithersByPosition) {
  // Flat 128: 16 everywhere. Flat 132: 16 where the dither is at most 3, 17 from 4.
  for (uint32_t v : {128u, 132u}) {
    uint32_t src[8];
    uint16_t dst[8];
    // Equal red, green and blue let the three five-bit fields be checked against one expected
    // number.
    for (uint32_t& p : src) p = 0xFF000000u | v << 16 | v << 8 | v;
    for (int row = 0; row < 4; row++) {
      // The converter is picked by destination format first, then source format. The last two
      // values are the row and the column of the first pixel; starting at 5 shows that the dither
      // follows the surface position and not the index in the span.
      spanConverter(0, 1)(SpanJob{reinterpret_cast<uint8_t*>(dst), reinterpret_cast<uint8_t*>(src), 8, row, 5});
      for (int i = 0; i < 8; i++) {
        int d = ditherAt(row, 5 + i);
        // This matches adding the dither and dropping three bits: 132 + 3 = 135 gives 16 and 132 +
        // 4 = 136 gives 17.
        uint16_t want5 = v == 128 ? 16 : (d <= 3 ? 16 : 17);
        EXPECT_EQ(dst[i] & 31, want5) << v << " row " << row << " col " << i;
        EXPECT_EQ((dst[i] >> 5) & 31, want5);
        EXPECT_EQ((dst[i] >> 10) & 31, want5);
      }
    }
  }
}

TEST(PixelTransferTest, ConvertersBetweenTheThreeFormats) {
  struct Case {
    const char* name;
    // Format 0 is 555, 1 is opaque 32-bit and 2 is premultiplied 32-bit.
    int32_t dst, src;
    uint32_t srcPixel, dstBefore, dstAfter;
  };
  // A nonzero five-bit channel c widens to 8c + 7, so 31 gives 255 and 1 gives 15. In the half
  // case the blue left over is 255 * 128 >> 8 = 127, and alpha adds up to 0x80 + 0x7F = 0xFF.
  const Case cases[] = {
      {"555 expanded, alpha 255", 2, 0, 0x7FFF, 0, 0xFFFFFFFF},
      {"555 zero channel stays 0", 1, 0, (31u << 10) | 1, 0, 0xFFFF000F},
      {"opaque into premultiplied sets alpha", 2, 1, 0x00123456, 0, 0xFF123456},
      {"source-over, alpha 0 leaves", 2, 2, 0x00000000, 0xFF808080, 0xFF808080},
      {"source-over, alpha 255 stores", 2, 2, 0xFF102030, 0xFF808080, 0xFF102030},
      {"source-over, half", 2, 2, 0x80400000, 0xFF0000FF, 0xFF40007F},
  };
  for (const Case& c : cases) {
    uint32_t src = c.srcPixel, dst = c.dstBefore;
    // A 555 pixel is read from the first two bytes of src, which hold its low half on a
    // little-endian machine.
    spanConverter(c.dst, c.src)(SpanJob{reinterpret_cast<uint8_t*>(&dst), reinterpret_cast<uint8_t*>(&src), 1, 0, 0});
    EXPECT_EQ(dst, c.dstAfter) << c.name;
  }
  // A format number outside 0 to 2 has no converter on either side. The result is null, so it has
  // to be checked before it is called with such numbers.
  EXPECT_EQ(spanConverter(3, 2), nullptr);
  EXPECT_EQ(spanConverter(2, -1), nullptr);
}

TEST(PixelTransferTest, CopyingClipsAndBlendsOrCopies) {
  auto src = surface(4, 4, 0x00000000);
  // One opaque pixel among clear ones tells blending from copying: both modes write it, but they
  // differ on its neighbours.
  src->row32(1)[1] = 0xFF00FF00;
  // Blending: alpha 0 leaves the destination, copying stores 0.
  for (bool copy : {false, true}) {
    auto dst = surface(4, 4, 0xFF0000FF);
    ASSERT_TRUE(copySurfacePixels(BlitSource::of(src.get()), dst.get(), SRECT{0, 4, 0, 4}, SPOINT{0, 0}, nullptr,
                                  nullptr, copy));
    EXPECT_EQ(dst->row32(0)[0], copy ? 0u : 0xFF0000FFu);
    EXPECT_EQ(dst->row32(1)[1], 0xFF00FF00u);
  }
  // A negative destination point copies the part that lands, from the matching source offset.
  auto dst = surface(4, 4, 0);
  SRECT D;
  // Source column 0 and row 0 would land at -1 and are cut. The copy therefore starts at source
  // (1, 1), which puts the green pixel at (0, 0), and D receives the clipped destination.
  ASSERT_TRUE(copySurfacePixels(BlitSource::of(src.get()), dst.get(), SRECT{0, 4, 0, 4}, SPOINT{-1, -1}, nullptr,
                                nullptr, true, &D));
  EXPECT_EQ(D, (SRECT{0, 3, 0, 3}));
  EXPECT_EQ(dst->row32(0)[0], 0xFF00FF00u);
  // Nothing lands: false.
  EXPECT_FALSE(copySurfacePixels(BlitSource::of(src.get()), dst.get(), SRECT{0, 4, 0, 4}, SPOINT{10, 0}, nullptr,
                                 nullptr, true));
  // An empty source rectangle gives false here, unlike the fill, which reports true for an empty
  // area.
  EXPECT_FALSE(copySurfacePixels(BlitSource::of(src.get()), dst.get(), emptyRect(), SPOINT{0, 0}, nullptr, nullptr,
                                 true));
}

TEST(PixelTransferTest, AnAlphaBitmapSmallerThanTheSourceCopiesTheOverlapOnly) {
  auto src = surface(6, 6, 0xFFFF0000);
  auto mask = surface(3, 3, 0x80000000);  // half alpha
  auto dst = surface(6, 6, 0);
  // The point in the alpha bitmap that lies over the first source pixel. Starting at 1 in a bitmap
  // 3 wide leaves columns 1 and 2.
  SPOINT at{1, 1};
  SRECT D;
  ASSERT_TRUE(copySurfacePixels(BlitSource::of(src.get()), dst.get(), SRECT{0, 6, 0, 6}, SPOINT{0, 0}, mask.get(), &at,
                                true, &D));
  // Mask pixel (1, 1) goes with source pixel (0, 0): two pixels on each axis overlap.
  EXPECT_EQ(D, (SRECT{0, 2, 0, 2}));
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++) {
      bool inside = x < 2 && y < 2;
      // Inside the overlap 255 * 128 >> 8 = 127 goes into both alpha and red. Source pixels
      // without a mask pixel are not copied at all, so the destination keeps its 0 there.
      EXPECT_EQ(dst->row32(y)[x], inside ? 0x7F7F0000u : 0u) << x << "," << y;
    }
}

TEST(PixelTransferTest, BandedCopiesEqualOneThreadCopies) {
  // Over 65536 pixels: split among the workers when there are any.
  auto src = noise(300, 260, 7);
  for (bool copy : {false, true}) {
    // The destinations start out equal, because the blending pass mixes their old pixels into the
    // result.
    auto a = noise(320, 280, 9), b = noise(320, 280, 9);
    setParallelTransfers(false);
    ASSERT_TRUE(copySurfacePixels(BlitSource::of(src.get()), a.get(), SRECT{0, 300, 0, 260}, SPOINT{13, 11}, nullptr,
                                  nullptr, copy));
    setParallelTransfers(true);
    ASSERT_TRUE(copySurfacePixels(BlitSource::of(src.get()), b.get(), SRECT{0, 300, 0, 260}, SPOINT{13, 11}, nullptr,
                                  nullptr, copy));
    EXPECT_TRUE(samePixels(*a, *b));
  }
}

TEST(PixelTransferTest, ColourTransformsOfARectangle) {
  auto s = noise(40, 30, 3);
  auto before = noise(40, 30, 3);
  ColorTransformRecord half;
  half.alphaMultiplier = 128;
  // The flags are derived from the fields, so this call comes after the fields are set and before
  // the record is used.
  ColorTransformRecord::updateFlags(half);
  applyColorTransform(s.get(), SRECT{0, 40, 0, 30}, half);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      uint32_t p = before->row32(y)[x], q = s->row32(y)[x];
      // Multipliers count in 256ths, so 128 halves and rounds down: 255 becomes 127 and 1 becomes
      // 0. Colours shrink along with alpha because the pixels are premultiplied.
      for (int shift = 0; shift < 32; shift += 8) EXPECT_EQ((q >> shift) & 255, ((p >> shift) & 255) / 2);
    }
  // A colour change keeps every pixel a valid premultiplied one, and outside the rectangle nothing moves.
  auto t = noise(40, 30, 4), u = noise(40, 30, 4);
  ColorTransformRecord tint;
  // Red grows by 300 / 256 while alpha drops by 20, so without a limit red could end up larger
  // than the alpha of its pixel.
  tint.redMultiplier = 300;
  tint.greenOffset = 40;
  tint.alphaOffset = -20;
  ColorTransformRecord::updateFlags(tint);
  applyColorTransform(t.get(), SRECT{5, 35, 5, 25}, tint);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      uint32_t q = t->row32(y)[x], a = q >> 24;
      EXPECT_LE((q >> 16) & 255, a);
      EXPECT_LE((q >> 8) & 255, a);
      EXPECT_LE(q & 255, a);
      if (x < 5 || x >= 35 || y < 5 || y >= 25) {
        EXPECT_EQ(q, u->row32(y)[x]);
      }
    }
  // Identity: untouched.
  auto v = noise(8, 8, 5), w = noise(8, 8, 5);
  applyColorTransform(v.get(), SRECT{0, 8, 0, 8}, ColorTransformRecord{});
  EXPECT_TRUE(samePixels(*v, *w));
}

TEST(PixelTransferTest, MaskAlphaMultipliesEveryChannel) {
  uint32_t d[4] = {0xFF804020, 0xFF804020, 0xFF804020, 0x80402010};
  // Only the top byte of a mask pixel counts: the first one has full colour bits but alpha 0, and
  // still clears.
  const uint32_t m[4] = {0x00FFFFFF, 0xFF000000, 0x80000000, 0x40000000};
  multiplyByMaskAlpha(d, m, 4);
  EXPECT_EQ(d[0], 0u);           // alpha 0 clears
  // The product 255 * 255 >> 8 would be 254, so full mask alpha must leave the pixel as it is
  // instead of going through the shift.
  EXPECT_EQ(d[1], 0xFF804020u);  // alpha 255 keeps
  EXPECT_EQ(d[2], 0x7F402010u);  // 128: channel * 128 >> 8
  // 0x40 is 64, a quarter: 0x80 becomes 0x20 and 0x10 becomes 0x04.
  EXPECT_EQ(d[3], 0x20100804u);
}

TEST(PixelTransferTest, ScrollingMovesPixelsInsideTheArea) {
  // Column x holds x, row y holds y << 8: every pixel says where it came from.
  auto fresh = [] {
    auto s = surface(10, 10, 0);
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 10; x++) s->row32(y)[x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    return s;
  };
  struct Case {
    int dx, dy;
  };
  // Both signs on both axes are needed because source and destination overlap. A copy running in
  // the wrong direction would read pixels it had already overwritten.
  for (Case c : {Case{3, 0}, Case{-2, 0}, Case{0, 4}, Case{0, -1}, Case{2, -3}, Case{-4, 5}}) {
    auto s = fresh();
    scrollSurfacePixels(s.get(), c.dx, c.dy, 10, 10);
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 10; x++) {
        int fx = x - c.dx, fy = y - c.dy;
        bool moved = fx >= 0 && fx < 10 && fy >= 0 && fy < 10;
        // A pixel whose origin lies outside the area keeps its old value. For a move of 3 to the
        // right, column 5 takes what column 2 held, and columns 0 to 2 stay for the caller to
        // redraw.
        uint32_t want = moved ? (0xFF000000u | uint32_t(fy) << 8 | uint32_t(fx)) : (0xFF000000u | uint32_t(y) << 8 | uint32_t(x));
        ASSERT_EQ(s->row32(y)[x], want) << c.dx << "," << c.dy << " at " << x << "," << y;
      }
  }
  // Moves of the whole width or more change nothing.
  auto s = fresh(), t = fresh();
  scrollSurfacePixels(s.get(), 10, 0, 10, 10);
  scrollSurfacePixels(s.get(), 0, -12, 10, 10);
  EXPECT_TRUE(samePixels(*s, *t));
}

TEST(PixelTransferTest, AddressesOutsideTheSurfaceOrOverflowingAreNull) {
  auto s = surface(10, 10, 0);
  int32_t stride = 0;
  ASSERT_NE(pixelAddress(s.get(), SRECT{3, 4, 2, 3}, &stride), nullptr);
  EXPECT_EQ(stride, 40);
  // The address is that of the rectangle's top left pixel, at column 3 of row 2: 80 + 12 = 92
  // bytes in. The stride output may be null.
  EXPECT_EQ(pixelAddress(s.get(), SRECT{3, 4, 2, 3}, nullptr) - s->pixels(), 2 * 40 + 3 * 4);
  EXPECT_EQ(pixelAddress(s.get(), SRECT{-1, 4, 2, 3}, nullptr), nullptr);
  // Row 10 is the first one past the surface, whose rows end at 9.
  EXPECT_EQ(pixelAddress(s.get(), SRECT{3, 4, 10, 11}, nullptr), nullptr);
  // This left edge times four bytes does not fit in 32 bits, so a wrapped offset must not pass for
  // a valid one.
  EXPECT_EQ(pixelAddress(s.get(), SRECT{INT32_MAX / 2, 4, 0, 1}, nullptr), nullptr);
  EXPECT_EQ(pixelAddress(nullptr, SRECT{0, 1, 0, 1}, nullptr), nullptr);
}

}  // namespace
}  // namespace qz
