// Drawing a bitmap into a bitmap: an unscaled draw equals compositing the
// source over the destination, a 2x nearest draw repeats each texel in a
// 2 x 2 block, clips, colour transforms, blend modes against the blend
// table applied pixel by pixel, the quality factors and argument errors.

#include <gtest/gtest.h>

#include <random>

#include "render/bitmap/BitmapDraw.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/raster/BlendModes.h"

namespace qz::bitmap {
namespace {

CoreRef blankDrawCore(int32_t w, int32_t h, bool transparent = true, uint32_t fill = 0) {
  return CoreRef(BitmapDataCore::createBlank(w, h, transparent, fill, 13));
}

// The standard fixes the output of mt19937, so equal arguments give equal pictures on any
// platform. Pixels are drawn row by row, and another loop order would change the picture. The
// random words go in as straight colours, while row() hands back the stored premultiplied words.
CoreRef randomSource(int32_t w, int32_t h, uint32_t seed) {
  auto s = blankDrawCore(w, h);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) s->setPixel32(x, y, rng());
  return s;
}

TEST(BitmapDrawTest, FactorsAndNames) {
  bool best = false;
  // The width decides here: 4096 x 8 = 32768 is one past the limit, while 4096 x 4 = 16384 fits.
  EXPECT_EQ(drawFactor("16x16", 4, 4096, 10, &best), 4) << "16 and 8 would pass 32767";
  EXPECT_EQ(drawFactor("best", 1, 100, 100, &best), 4);
  EXPECT_TRUE(best);
  // A null quality name keeps the factor passed in, here 2.
  EXPECT_EQ(drawFactor(nullptr, 2, 100, 100, &best), 2);
  // An unknown name gives -1 and not a default; drawBitmap reports the same name as error 2004
  // below.
  EXPECT_EQ(drawFactor("ultra", 4, 10, 10, &best), -1);
  EXPECT_EQ(blendModeNumber("opaque"), 0);
  EXPECT_EQ(blendModeNumber("hardlight"), 14);
  // Names are matched with their case, so the capital letter makes a known mode unknown.
  EXPECT_EQ(blendModeNumber("Normal"), -1);
  auto d = blankDrawCore(4, 4), s = blankDrawCore(2, 2);
  EXPECT_EQ(drawBitmap(d.get(), s.get(), nullptr, nullptr, "sideways", nullptr, false, nullptr).message(),
            "Parameter blendMode must be one of the accepted values.");
  EXPECT_EQ(drawBitmap(d.get(), s.get(), nullptr, nullptr, nullptr, nullptr, false, "ultra").number(), 2004);
  EXPECT_EQ(drawBitmap(d.get(), nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr).message(),
            "Parameter 0 is of the incorrect type. Should be type IBitmapDrawable.");
}

TEST(BitmapDrawTest, UnscaledDrawCompositesOverAndDoubledDrawRepeatsTexels) {
  auto src = randomSource(9, 7, 3);
  auto dst = blankDrawCore(20, 20, true, 0xFF204060);
  DrawMatrix at{1, 0, 0, 1, 5, 6};
  SRECT dirty;
  ASSERT_TRUE(drawBitmap(dst.get(), src.get(), &at, nullptr, nullptr, nullptr, false, nullptr, &dirty).ok());
  // SRECT lists left, right, top, bottom, with right and bottom exclusive: 5 + 9 = 14 and 6 + 7 =
  // 13.
  EXPECT_EQ(dirty, (SRECT{5, 14, 6, 13}));
  const uint32_t bg = scalePixel(0xFF204060, 255);
  for (int32_t y = 0; y < 20; y++)
    for (int32_t x = 0; x < 20; x++) {
      uint32_t want = bg;
      if (x >= 5 && x < 14 && y >= 6 && y < 13) {
        uint32_t s = src->row(y - 6)[x - 5];
        // A premultiplied channel is at most its alpha and the scaled background at most 255 -
        // alpha, so adding whole words does not carry from one channel into the next.
        want = (s >> 24) == 255 ? s : s + scalePixel(bg, 255 - (s >> 24));
      }
      int diff = 0;
      // The largest difference over the four channels; the check below lets rounding move a
      // channel by 1.
      for (int sh = 0; sh < 32; sh += 8) diff = std::max(diff, std::abs(int((dst->row(y)[x] >> sh) & 255) - int((want >> sh) & 255)));
      ASSERT_LE(diff, 1) << x << "," << y;
    }
  auto big = blankDrawCore(18, 14, true, 0);
  DrawMatrix twice{2, 0, 0, 2, 0, 0};
  ASSERT_TRUE(drawBitmap(big.get(), src.get(), &twice, nullptr, nullptr, nullptr, false, "low").ok());
  // Integer division maps target columns 0 and 1 to texel 0, 2 and 3 to texel 1, and so on. Unlike
  // the composite above, this match must be exact.
  for (int32_t y = 0; y < 14; y++)
    for (int32_t x = 0; x < 18; x++) ASSERT_EQ(big->row(y)[x], src->row(y / 2)[x / 2]) << x << "," << y;
}

TEST(BitmapDrawTest, ClipsColourTransformsAndMirrors) {
  auto src = blankDrawCore(4, 4, false, 0xFFFF0000);
  auto dst = blankDrawCore(10, 10, true, 0);
  ScriptRect away{50, 50, 5, 5};
  // Starts as a non-empty rectangle, so the zeros expected below prove that a draw clipped to
  // nothing still writes its dirty area.
  SRECT dirty{1, 1, 1, 1};
  ASSERT_TRUE(drawBitmap(dst.get(), src.get(), nullptr, nullptr, nullptr, &away, false, nullptr, &dirty).ok());
  EXPECT_EQ(dirty, (SRECT{0, 0, 0, 0}));
  for (int32_t y = 0; y < 10; y++)
    for (int32_t x = 0; x < 10; x++) ASSERT_EQ(dst->row(y)[x], 0u) << "a clip outside changes nothing";
  ColorTransformRecord half;
  half.alphaMultiplier = 128;
  ASSERT_TRUE(drawBitmap(dst.get(), src.get(), nullptr, &half, nullptr, nullptr, false, nullptr).ok());
  EXPECT_EQ(dst->getPixel32(1, 1) >> 24, 0x7Fu) << "alpha multiplier 128 (8.8) halves 255 to 127";
  // x becomes 10 - x, so source columns 0 to 4 land on 10 down to 6: target column 9 shows source
  // column 0, and column 5 lies just outside.
  DrawMatrix mirror{-1, 0, 0, 1, 10, 0};
  auto m = blankDrawCore(10, 10, true, 0);
  ASSERT_TRUE(drawBitmap(m.get(), src.get(), &mirror, nullptr, nullptr, nullptr, false, nullptr, &dirty).ok());
  EXPECT_EQ(dirty, (SRECT{6, 10, 0, 4})) << "the mirrored rectangle";
  EXPECT_EQ(m->getPixel32(9, 0), 0xFFFF0000u);
  EXPECT_EQ(m->getPixel32(5, 0), 0u);
}

TEST(BitmapDrawTest, BlendModesFollowTheBlendTable) {
  auto src = randomSource(6, 5, 8);
  for (const char* name : {"multiply", "screen", "difference", "add", "subtract", "invert", "erase", "hardlight"}) {
    auto dst = randomSource(6, 5, 9);
    // The draw overwrites its destination, so the expected values need a copy taken beforehand.
    CoreRef before(BitmapDataCore::clone(*dst));
    ASSERT_TRUE(drawBitmap(dst.get(), src.get(), nullptr, nullptr, name, nullptr, false, nullptr).ok());
    for (int32_t y = 0; y < 5; y++)
      for (int32_t x = 0; x < 6; x++) {
        uint32_t s = src->row(y)[x], d = before->row(y)[x];
        // A source word of 0 must leave the destination as it was in every listed mode, so this
        // case is checked without the table.
        if (s == 0) {
          EXPECT_EQ(dst->row(y)[x], d);
          continue;
        }
        // Spreads a pixel into four 16-bit lanes, blue lowest and alpha highest: 0x80402010
        // becomes 0x0080004000200010.
        auto ex = [](uint32_t p) {
          return uint64_t(p & 255) | uint64_t((p >> 8) & 255) << 16 | uint64_t((p >> 16) & 255) << 32 | uint64_t(p >> 24) << 48;
        };
        uint64_t e = ex(d);
        // The destination lanes are the second argument and are changed in place, so e holds the
        // result afterwards.
        blendPixel(ex(s), e, uint8_t(blendModeNumber(name)));
        uint32_t want = uint32_t((e >> 48) & 255) << 24 | uint32_t((e >> 32) & 255) << 16 | uint32_t((e >> 16) & 255) << 8 | uint32_t(e & 255);
        EXPECT_EQ(dst->row(y)[x], want) << name << " " << x << "," << y;
      }
  }
}

// "shader" names no shader of its own here: the draw blends as "normal"
// does, every pixel within its alpha.
TEST(BitmapDrawTest, AShaderBlendWithoutAShaderDrawsAsNormal) {
  auto src = randomSource(6, 5, 8);
  // Both destinations come from seed 9, so any difference after the two draws comes from the blend
  // name alone.
  auto shaded = randomSource(6, 5, 9), normal = randomSource(6, 5, 9);
  ASSERT_TRUE(drawBitmap(shaded.get(), src.get(), nullptr, nullptr, "shader", nullptr, false, nullptr).ok());
  ASSERT_TRUE(drawBitmap(normal.get(), src.get(), nullptr, nullptr, "normal", nullptr, false, nullptr).ok());
  for (int32_t y = 0; y < 5; y++)
    for (int32_t x = 0; x < 6; x++) {
      const uint32_t p = shaded->row(y)[x];
      EXPECT_EQ(p, normal->row(y)[x]) << x << "," << y;
      // Checks blue, green and red against alpha, the rule that premultiplied words must keep.
      for (int k = 0; k < 24; k += 8) EXPECT_LE((p >> k) & 255, p >> 24);
    }
}

// The thread's render context is kept between draws: a draw after others
// (a wide one, one in linear light, one without smoothing, one blended
// through a layer) gives the picture a first draw gives.
TEST(BitmapDrawTest, ADrawAfterOthersGivesTheSamePicture) {
  auto src = randomSource(23, 17, 11);
  DrawMatrix turned{0.8, 0.45, -0.45, 0.8, 9.3, 2.6};
  auto first = blankDrawCore(40, 36, true, 0x80306090);
  ASSERT_TRUE(drawBitmap(first.get(), src.get(), &turned, nullptr, nullptr, nullptr, true, nullptr).ok());
  // The stretched source is 23 x 30 = 690 pixels wide, far wider than the 40-pixel draws around
  // it, so kept buffers have to serve both sizes.
  auto wide = blankDrawCore(700, 30, true, 0);
  DrawMatrix stretched{30, 0, 0, 1.5, 0.5, 0.25};
  ASSERT_TRUE(drawBitmap(wide.get(), src.get(), &stretched, nullptr, nullptr, nullptr, true, "16x16linear").ok());
  auto low = blankDrawCore(40, 36, true, 0);
  ASSERT_TRUE(drawBitmap(low.get(), src.get(), &turned, nullptr, "multiply", nullptr, false, "low").ok());
  // Size, fill, source, matrix and smoothing repeat those of the first draw, so state left behind
  // by the draws in between would show as a difference. The comparison allows no rounding.
  auto again = blankDrawCore(40, 36, true, 0x80306090);
  ASSERT_TRUE(drawBitmap(again.get(), src.get(), &turned, nullptr, nullptr, nullptr, true, nullptr).ok());
  for (int32_t y = 0; y < 36; y++)
    for (int32_t x = 0; x < 40; x++) ASSERT_EQ(again->row(y)[x], first->row(y)[x]) << x << "," << y;
}

}  // namespace
}  // namespace qz::bitmap
