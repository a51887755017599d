// Bitmap fills against cairo painting the same bitmap through the same
// matrix: nearest and bilinear, repeating and clamped, scaled and rotated.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapDraw.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/BlendModes.h"
#include "support/render/RasterTestSupport.h"

namespace qz {
namespace {

using namespace rastertest;

// Holds a bitmap as a vector of premultiplied pixels and hands out a view that points into it, so
// the vector must outlive the fills prepared from that view. prepareBitmapFill turns source,
// matrix and type bits into a sampling setup and has to run again after any of them changes. The
// tests then either sample the fill directly or paint it over a whole surface through a
// RenderContext and read the rows back. Results are held against cairo, an exact area average, the
// fill's general sampler or values worked out by hand.
struct Texels {
  int w, h;
  std::vector<uint32_t> px;
  // Nothing is copied: the view stays valid while px keeps its storage. Rows are tightly packed,
  // four bytes a pixel.
  BitmapSource source() const {
    return BitmapSource{reinterpret_cast<const uint8_t*>(px.data()), w, h, w * 4};
  }
};

Texels checker() {
  Texels t{5, 4, {}};
  uint32_t palette[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF202020, 0x80400000, 0xFFFFC000};
  // Neighbours across are 3 palette places apart and neighbours down a row 2 places, so no two
  // texels side by side are equal and a sample one texel off shows.
  for (int i = 0; i < t.w * t.h; i++) t.px.push_back(palette[(i * 3 + i / 5) % 7]);
  return t;
}

TEST(BitmapFillTest, FillsAgreeWithCairo) {
  const int W = 64, H = 48;
  Texels tex = checker();
  BitmapSource src = tex.source();
  // The matrix takes texels to pixels: four coefficients, then the offset in pixels.
  struct Case { const char* name; uint8_t bits; double m[6]; } cases[] = {
      {"nearest_repeat_scaled", kBitmapNotSmoothed, {7.25, 0, 0, 6.5, 3.3, 2.1}},
      {"nearest_clamp_rotated", kBitmapNotSmoothed | kBitmapClipped, {5.2, 3.0, -3.0, 5.2, 30, 4}},
      {"bilinear_repeat_scaled", 0, {6.75, 0, 0, 7.5, -4.2, 1.7}},
      {"bilinear_clamp_rotated", kBitmapClipped, {4.6, -2.4, 2.4, 4.6, 12, 20}},
  };
  for (const auto& c : cases) {
    FillStyle fill;
    fill.kind = FillStyle::Kind::Bitmap;
    fill.type = uint8_t(0x40 | c.bits);
    ASSERT_TRUE(prepareBitmapFill(fill, &src, c.m, true));
    auto s = CpuBitmapSurface::create(W, H, kPixelPremultiplied32);
    s->fill(0);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, 4);
    std::vector<EdgeRecord> e;
    // The square covers the whole surface, so every pixel comes from the fill and none is a
    // blended edge.
    appendEdges(e, {{0, 0}, {W, 0}, {W, H}, {0, H}}, 4, &fill, kRuleEvenOdd);
    ASSERT_TRUE(ctx.addEdges(chain(e)));
    ctx.paint();
    writePng(*s, std::string("bitmap_") + c.name);
    char head[256];
    // The reference gets the same sizes, matrix and texels as text, with the two flags written as
    // filter and edge words.
    std::snprintf(head, sizeof head, "bitmap %d %d %d %d %s %s %.6f %.6f %.6f %.6f %.6f %.6f\n", W, H, tex.w, tex.h,
                  (c.bits & kBitmapNotSmoothed) ? "nearest" : "bilinear", (c.bits & kBitmapClipped) ? "pad" : "repeat",
                  c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]);
    std::string job = head;
    for (uint32_t t : tex.px) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X ", t);
      job += hex;
    }
    job += "\n";
    std::vector<double> ref = runReference(job);
    // The loop below indexes four values for each pixel, so a short reply must stop the test here.
    ASSERT_EQ(ref.size(), size_t(W * H * 4)) << c.name;
    int bad = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        uint32_t p = s->row32(y)[x];
        int got[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
        int worst = 0;
        for (int ch = 0; ch < 4; ch++)
          worst = std::max(worst, std::abs(got[ch] - int(ref[size_t((y * W + x) * 4 + ch)])));
        // Nearest: a texel boundary through a pixel centre may go either way.
        if (worst > 4) bad++;
      }
    // One pixel in 40 may differ, which is 76 of the 3072.
    EXPECT_LE(bad, W * H / 40) << c.name;
  }
}

TEST(BitmapFillTest, EdgesOfTheBitmapAndHostileMappings) {
  // The texels differ in blue only, so a sampled value tells directly which column it came from.
  Texels tex{4, 1, {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040}};
  BitmapSource src = tex.source();
  FillStyle fill;
  fill.kind = FillStyle::Kind::Bitmap;
  double unit[6] = {1, 0, 0, 1, 0, 0};
  // Clamped and nearest: past the right edge the last column repeats.
  fill.type = 0x40 | kBitmapClipped | kBitmapNotSmoothed;
  // Without pixel centres the identity matrix takes pixel x to texel x, which keeps the expected
  // columns easy to read off.
  ASSERT_TRUE(prepareBitmapFill(fill, &src, unit, false));
  EXPECT_EQ(packPixel(sampleBitmap(fill, 3, 0)), 0xFF000040u);
  // Row 5 is clamped as well, to the only row there is.
  EXPECT_EQ(packPixel(sampleBitmap(fill, 900, 5)), 0xFF000040u);
  EXPECT_EQ(packPixel(sampleBitmap(fill, -900, -5)), 0xFF000010u);
  // Repeating: wraps both ways.
  fill.type = 0x40 | kBitmapNotSmoothed;
  ASSERT_TRUE(prepareBitmapFill(fill, &src, unit, false));
  // Column 5 wraps to 5 - 4 = 1, and on the next line -1 wraps to 3.
  EXPECT_EQ(packPixel(sampleBitmap(fill, 5, 0)), 0xFF000020u);
  EXPECT_EQ(packPixel(sampleBitmap(fill, -1, 7)), 0xFF000040u);
  // Bilinear at the last column of a repeating bitmap blends with column 0.
  fill.type = 0x40;
  // The shift of half a pixel puts pixel 3 at 3.5 texels, between column 3 and the wrapped column
  // 0: (0x40 + 0x10) / 2 = 0x28.
  double half[6] = {1, 0, 0, 1, -0.5, 0};
  ASSERT_TRUE(prepareBitmapFill(fill, &src, half, false));
  EXPECT_EQ(packPixel(sampleBitmap(fill, 3, 0)), 0xFF000028u);  // halfway from 0x40 to 0x10
  // Hostile values.
  double singular[6] = {1, 1, 1, 1, 0, 0}, nan[6] = {NAN, 0, 0, 1, 0, 0}, huge[6] = {1e-30, 0, 0, 1e-30, 0, 0};
  EXPECT_FALSE(prepareBitmapFill(fill, &src, singular, true));
  EXPECT_FALSE(prepareBitmapFill(fill, &src, nan, true));
  for (uint8_t bits : {0, 1, 2, 3}) {
    fill.type = uint8_t(0x40 | bits);
    // Either answer from the preparation is accepted. If it succeeds, sampling at the ends of the
    // integer range has to stay inside the bitmap.
    if (prepareBitmapFill(fill, &src, huge, true)) sampleBitmap(fill, INT32_MAX, INT32_MIN);
  }
  BitmapSource empty{nullptr, 0, 0, 0};
  EXPECT_FALSE(prepareBitmapFill(fill, &empty, unit, true));
  // Four pixels need 16 bytes a row, and a stride of 8 would make the rows overlap, so it is
  // refused.
  BitmapSource shortRows{src.pixels, 4, 1, 8};
  EXPECT_FALSE(prepareBitmapFill(fill, &shortRows, unit, true));
}

// The fill's colour transform applies to every sample: each painted pixel
// equals the plain fill's pixel through the transform.
TEST(BitmapFillTest, ColourTransformsApplyToEverySample) {
  const int W = 20, H = 16;
  Texels tex = checker();
  BitmapSource src = tex.source();
  // Four pixels a texel show the 5 x 4 bitmap exactly once on the 20 x 16 surface.
  const double m[6] = {4, 0, 0, 4, 0, 0};
  auto paintWith = [&](const ColorTransformRecord& ct) {
    FillStyle fill;
    fill.kind = FillStyle::Kind::Bitmap;
    fill.type = uint8_t(0x40 | kBitmapNotSmoothed);
    fill.colorTransform = ct;
    // The lambda returns a value, so EXPECT is used: the ASSERT macros work only in functions
    // returning void.
    EXPECT_TRUE(prepareBitmapFill(fill, &src, m, true));
    auto s = CpuBitmapSurface::create(W, H, kPixelPremultiplied32);
    s->fill(0);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, 4);
    std::vector<EdgeRecord> e;
    appendEdges(e, {{0, 0}, {W, 0}, {W, H}, {0, H}}, 4, &fill, kRuleEvenOdd);
    ctx.addEdges(chain(e));
    ctx.paint();
    return s;
  };
  auto plain = paintWith(ColorTransformRecord{});
  ColorTransformRecord half;
  half.alphaMultiplier = 128;
  ColorTransformRecord::updateFlags(half);
  ColorTransformRecord tint;
  tint.redMultiplier = 128;
  tint.blueOffset = 60;
  tint.alphaMultiplier = 200;
  ColorTransformRecord::updateFlags(tint);
  for (const ColorTransformRecord* ct : {&half, &tint}) {
    auto t = paintWith(*ct);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        uint32_t p = plain->row32(y)[x], a = p >> 24;
        uint32_t want;
        // The address of the record chooses the formula, which is why the loop goes over pointers
        // and not copies.
        if (ct == &half) {
          want = 0;
          // A pure alpha change scales the premultiplied channels directly, without going through
          // straight colour.
          for (int k = 0; k < 32; k += 8) want |= ((((p >> k) & 255) * 128) >> 8) << k;
        } else {
          // Back to straight colour with rounding, with alpha 0 giving 0 instead of a division by
          // zero. The checker's translucent red, 64 at alpha 128, becomes (64 * 255 + 64) / 128 =
          // 128.
          auto un = [a](uint32_t c) { return a ? std::min(255u, (c * 255 + a / 2) / a) : 0u; };
          uint32_t straight = a << 24 | un((p >> 16) & 255) << 16 | un((p >> 8) & 255) << 8 | un(p & 255);
          uint32_t q = ColorTransformRecord::applyToColor(*ct, straight), na = q >> 24;
          // Multiplied by the new alpha, not the old, because the transform has changed alpha too.
          auto pm = [na](uint32_t c) { return (c * na + 127) / 255; };
          want = na << 24 | pm((q >> 16) & 255) << 16 | pm((q >> 8) & 255) << 8 | pm(q & 255);
        }
        ASSERT_EQ(t->row32(y)[x], want) << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A 33 x 25 bitmap of mixed, partly translucent premultiplied colours.
Texels noisy() {
  Texels t{33, 25, {}};
  uint32_t seed = 12345;
  for (int i = 0; i < t.w * t.h; i++) {
    // The unsigned product wraps at 32 bits by definition, so the texels are the same on every
    // run.
    seed = seed * 1103515245u + 12345u;
    const uint32_t a = (i % 7 == 0) ? 0x80 : 0xFF;
    // The lowest byte of the generator is skipped, since its bits repeat after short periods.
    // Scaling by a keeps a channel no larger than its alpha.
    auto c = [&](int sh) { return (((seed >> sh) & 0xFF) * a) / 255; };
    t.px.push_back(a << 24 | c(8) << 16 | c(16) << 8 | c(24));
  }
  return t;
}

// Paints the fill over a whole W x H surface and returns it. The result owns its pixels, while src
// and its texels are needed only during the call.
std::unique_ptr<CpuBitmapSurface> painted(const BitmapSource& src, uint8_t bits, const double m[6], uint32_t quality,
                                          int W, int H) {
  FillStyle fill;
  fill.kind = FillStyle::Kind::Bitmap;
  fill.type = uint8_t(0x40 | bits);
  EXPECT_TRUE(prepareBitmapFill(fill, &src, m, true));
  auto s = CpuBitmapSurface::create(W, H, kPixelPremultiplied32);
  s->fill(0);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 4);
  // Set before the edges are added and painted, so that the sampler is chosen by this quality.
  ctx.qualityFlags = quality;
  std::vector<EdgeRecord> e;
  // The braced points want doubles, and brace initialisation does not accept a plain int variable
  // for one.
  const double w = W, h = H;
  appendEdges(e, {{0, 0}, {w, 0}, {w, h}, {0, h}}, 4, &fill, kRuleEvenOdd);
  EXPECT_TRUE(ctx.addEdges(chain(e)));
  ctx.paint();
  return s;
}

struct Shrink {
  const char* name;
  double sx, sy;  ///< Texels per pixel.
  bool clamp;
};

// Carries no state of its own; it only passes one Shrink to each run of the test below.
class BitmapBoxTest : public ::testing::TestWithParam<Shrink> {};

// Each pixel is the mean of the bitmap over the pixel's footprint: every
// texel weighted by its exact overlap with the footprint.
TEST_P(BitmapBoxTest, ShrunkBitmapsAverageTheTexelsUnderEachPixel) {
  const Shrink& c = GetParam();
  const Texels tex = noisy();
  const BitmapSource src = tex.source();
  // Two pixels more than the shrunk bitmap needs, so that footprints past its right and bottom
  // edges are compared too.
  const int W = int(std::ceil(tex.w / c.sx)) + 2, H = int(std::ceil(tex.h / c.sy)) + 2;
  // The matrix goes from texels to pixels, hence the reciprocal scales. The fractional offset
  // keeps footprints from lining up with the texels.
  const double m[6] = {1 / c.sx, 0, 0, 1 / c.sy, 0.3, 0.2};
  auto s = painted(src, c.clamp ? kBitmapClipped : 0, m, RenderContext::kQualitySmoothing | RenderContext::kQualityDownscale,
                   W, H);
  writePng(*s, std::string("bitmap_box_") + c.name);
  auto at = [&](int64_t x, int64_t y, int ch) {
    if (c.clamp) {
      x = std::clamp<int64_t>(x, 0, tex.w - 1), y = std::clamp<int64_t>(y, 0, tex.h - 1);
    } else {
      // The remainder of a negative number is negative in C++, so the width is added before a
      // second remainder: -1 becomes 32 for a width of 33.
      x = ((x % tex.w) + tex.w) % tex.w, y = ((y % tex.h) + tex.h) % tex.h;
    }
    return double((tex.px[size_t(y * tex.w + x)] >> (8 * ch)) & 255);
  };
  int worst = 0;
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++) {
      for (int ch = 0; ch < 4; ch++) {
        // The inverse of the matrix applied to the pixel's edges. With two texels a pixel, pixel 0
        // covers -0.6 to 1.4 and weighs texels -1, 0 and 1 by 0.6, 1 and 0.4.
        const double u0 = (x - 0.3) * c.sx, u1 = u0 + c.sx, v0 = (y - 0.2) * c.sy, v1 = v0 + c.sy;
        double sum = 0, area = 0;
        for (int64_t ty = int64_t(std::floor(v0)); ty < v1; ty++) {
          // The overlap of one texel row with the footprint, which is less than 1 for rows cut by
          // its top or bottom.
          const double hy = std::min<double>(v1, ty + 1) - std::max<double>(v0, ty);
          for (int64_t tx = int64_t(std::floor(u0)); tx < u1; tx++) {
            const double wx = std::min<double>(u1, tx + 1) - std::max<double>(u0, tx);
            sum += at(tx, ty, ch) * wx * hy;
            area += wx * hy;
          }
        }
        // Dividing by the summed weights gives the mean, which is then rounded to a whole level.
        const int want = int(std::lround(sum / area));
        const int got = int((s->row32(y)[x] >> (8 * ch)) & 255);
        worst = std::max(worst, std::abs(got - want));
      }
    }
  }
  EXPECT_LE(worst, 3) << c.name;
}

// The scales cover a whole and a fractional ratio, and shrinking along one axis while the other
// keeps its size. The name becomes part of the test's name, so it must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(Scales, BitmapBoxTest,
                         ::testing::Values(Shrink{"half", 2, 2, true}, Shrink{"fractional", 1.7, 1.3, false},
                                           Shrink{"only_across", 4, 1, true}, Shrink{"only_down", 1, 5.5, false}),
                         [](const ::testing::TestParamInfo<Shrink>& info) { return std::string(info.param.name); });

// Without the downscale quality shrunk bitmaps filter as before; without
// smoothing they are sampled as unsmoothed fills are; enlarged ones never average.
TEST(BitmapFillTest, TheContextsQualityChoosesTheSampler) {
  const Texels tex = noisy();
  const BitmapSource src = tex.source();
  // 0.4 and 0.45 pixels a texel are more than two texels a pixel, so averaging and plain filtering
  // read visibly different sets of texels.
  const double shrink[6] = {0.4, 0, 0, 0.45, 0.3, 0.2}, grow[6] = {3.5, 0, 0, 2.5, 0.3, 0.2};
  const uint32_t smooth = RenderContext::kQualitySmoothing, all = smooth | RenderContext::kQualityDownscale;
  auto same = [](const CpuBitmapSurface& a, const CpuBitmapSurface& b) {
    for (int y = 0; y < a.height(); y++)
      for (int x = 0; x < a.width(); x++)
        if (a.row32(y)[x] != b.row32(y)[x]) return false;
    return true;
  };
  EXPECT_TRUE(same(*painted(src, 0, grow, all, 40, 40), *painted(src, 0, grow, smooth, 40, 40)));
  // This has to differ, or the equalities around it would also hold if the quality were ignored.
  EXPECT_FALSE(same(*painted(src, 0, shrink, all, 16, 12), *painted(src, 0, shrink, smooth, 16, 12)));
  // With quality 0 a smoothed fill must equal one marked as not smoothed, even when the latter is
  // painted at full quality.
  EXPECT_TRUE(same(*painted(src, 0, shrink, 0, 16, 12), *painted(src, kBitmapNotSmoothed, shrink, all, 16, 12)));
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Drawn into bitmap data at two thirds of its size (texels white, black,
// black): "best" averages the 1.5 texels under the left pixel, "high"
// filters between the two nearest its centre, "low" takes the one there.
TEST(BitmapFillTest, DrawQualitiesChooseHowShrunkBitmapsAreSampled) {
  using bitmap::BitmapDataCore;
  using bitmap::CoreRef;
  CoreRef source(BitmapDataCore::createBlank(3, 2, false, 0xFF000000u, 13));
  ASSERT_TRUE(source && source->hasPixels());
  // Both rows are alike, so the expected values depend on the horizontal sampling alone.
  for (int32_t y = 0; y < 2; y++) source->row(y)[0] = 0xFFFFFFFFu;
  const bitmap::DrawMatrix shrink{2.0 / 3, 0, 0, 2.0 / 3, 0, 0};
  struct Case {
    const char* quality;
    // The left pixel covers texels 0 to 1.5, so the average is 255 / 1.5 = 170. Its centre at 0.75
    // lies a quarter of the way from the first texel centre to the second, which filters to 191,
    // and inside texel 0, which alone gives 255.
    uint32_t left;  ///< Red of the left pixel.
  } const cases[] = {{"best", 170}, {"high", 191}, {"low", 255}};
  for (const Case& c : cases) {
    // The grey start shows up as 128 if a pixel is not written at all.
    CoreRef dest(BitmapDataCore::createBlank(2, 1, false, 0xFF808080u, 13));
    ASSERT_TRUE(bitmap::drawBitmap(dest.get(), source.get(), &shrink, nullptr, nullptr, nullptr, true, c.quality).ok());
    EXPECT_NEAR(double((dest->row(0)[0] >> 16) & 255), double(c.left), 2.0) << c.quality;
    // The right pixel covers texels 1.5 to 3 and its centre lies at 2.25, so it meets only black
    // ones whatever the quality.
    EXPECT_EQ((dest->row(0)[1] >> 16) & 255, 0u) << c.quality;
  }
}

// Shrunk to an eighth, a one-texel checkerboard is sampled from half-size
// copies: every pixel is its grey, where sampling the bitmap itself would
// pick single texels.
TEST(BitmapFillTest, BitmapsShrunkBelowHalfSampleHalfSizeCopies) {
  Texels board{64, 64, {}};
  // Column plus row decides the colour, so any 2 x 2 block holds two white and two black texels
  // and averages to 127.5.
  for (int i = 0; i < 64 * 64; i++) board.px.push_back(((i % 64) + (i / 64)) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
  const BitmapSource src = board.source();
  const double m[6] = {0.125, 0, 0, 0.125, 0, 0};
  for (uint8_t bits : {uint8_t(0), uint8_t(kBitmapNotSmoothed), uint8_t(kBitmapClipped)}) {
    // The downscale quality is left out on purpose: the averaging seen here must come from the
    // smaller copies, not from the box sampler.
    auto s = painted(src, bits, m, RenderContext::kQualitySmoothing, 8, 8);
    for (int32_t y = 0; y < 8; y++)
      for (int32_t x = 0; x < 8; x++) EXPECT_NEAR(double(s->row32(y)[x] & 255), 127.5, 1.0) << x << "," << y;
    // The fill inside painted cannot be reached from here, so an equal one is prepared to look at
    // the copy it selects.
    FillStyle fill;
    fill.kind = FillStyle::Kind::Bitmap;
    fill.type = uint8_t(0x40 | bits);
    ASSERT_TRUE(prepareBitmapFill(fill, &src, m, true));
    ASSERT_TRUE(fill.bitmapMips);
    // The eighth asks for 8 texels a pixel, and halving 64 to 32 and then to 16 brings that down
    // to 2.
    EXPECT_EQ(fill.bitmapSource->width, 16) << "two levels down: two texels a pixel";
  }
}

// A bitmap shown pixel for pixel at a whole-texel offset is read texel by texel, and a row of an upright bitmap
// at any scale texel row by texel row; every pixel, inside the bitmap and past each of its edges, samples what the
// general sampler gives for the same fill, whatever the edge mode, smoothing, quality and colour transform.
TEST(BitmapFillTest, TexelRowReadsSampleAsTheGeneralSampler) {
  Texels tex = checker();
  // Clear and translucent texels make alpha count in the filter and in the colour transform, which
  // opaque ones alone would not show.
  tex.px[7] = 0;  // a clear texel and a translucent one (the checker's 0x80400000) among opaque ones
  BitmapSource src = tex.source();
  struct Case {
    double m[6];
    bool exact;  // read texel by texel
  } cases[] = {
      {{1, 0, 0, 1, 0, 0}, true},        {{1, 0, 0, 1, 3, -2}, true},      {{1, 0, 0, 1, -7, 11}, true},
      {{1, 0, 0, 1, 0.5, 0}, false},     {{1, 0, 0, 1, 0, -0.25}, false},  {{2, 0, 0, 2, 1, 0}, false},
      {{3, 0, 0, 3, -4.5, 2}, false},    {{0.5, 0, 0, 0.75, 0, 0}, false}, {{-1, 0, 0, 1, 5, 0}, false},
      {{2, 0, 0, -3, 0, 12}, false},     {{0, 1, -1, 0, 4, 0}, false},     {{1, 0, 0.5, 1, 0, 0}, false},
      {{1.37, 0, 0, 0.61, 2.3, -1.7}, false}, {{0.8, 0, 0, 1.25, -3.1, 0.4}, false},
      {{5.5, 0, 0, 4.5, 0.25, 0.75}, false},  {{-2.5, 0, 0, -0.9, 11, 6}, false},
      {{2.7, 1.1, -0.8, 3.1, 1.5, -2.25}, false}, {{0.9, -0.3, 0.3, 0.9, 4, 1}, false},
  };
  ColorTransformRecord tint;
  tint.flags = 1;
  tint.redMultiplier = 128;
  tint.alphaMultiplier = 200;
  const uint8_t modes[] = {0, kBitmapNotSmoothed, kBitmapClipped, kBitmapClipped | kBitmapNotSmoothed};
  const uint8_t qualities[] = {0, RenderContext::kQualitySmoothing,
                               RenderContext::kQualitySmoothing | RenderContext::kQualityDownscale};
  for (const Case& c : cases) {
    for (bool centre : {true, false}) {
      for (uint8_t mode : modes) {
        for (uint8_t quality : qualities) {
          for (bool tinted : {false, true}) {
            // Names the failing combination of matrix, edge mode, quality and tint, which the
            // pixel position in the assertion alone would not give.
            SCOPED_TRACE(testing::Message() << c.m[0] << " " << c.m[1] << " " << c.m[2] << " " << c.m[3] << " "
                                            << c.m[4] << " " << c.m[5] << " centre " << centre << " mode "
                                            << int(mode) << " quality " << int(quality) << " tinted " << tinted);
            FillStyle fill;
            fill.kind = FillStyle::Kind::Bitmap;
            fill.type = uint8_t(0x40 | mode);
            // No context takes part here, so the quality is written into the fill by hand, before
            // it is prepared.
            fill.bitmapQuality = quality;
            if (tinted) fill.colorTransform = tint;
            ASSERT_TRUE(prepareBitmapFill(fill, &src, c.m, centre));
            // Whole-texel offsets land on texel corners without pixel centres: exact there as well.
            const bool exact = c.exact || (!centre && c.m[0] == 1 && c.m[3] == 1 && c.m[1] == 0 && c.m[2] == 0 &&
                                           c.m[4] == std::floor(c.m[4]) && c.m[5] == std::floor(c.m[5]));
            EXPECT_EQ(fill.bitmapExact, exact);
            FillStyle plain = fill;
            // Clearing the mark on a copy sends the same setup through the general sampler, which
            // then serves as the reference.
            plain.bitmapExact = false;
            // The range begins left of 0 and ends 12 pixels past the bitmap at three times its
            // size, so repeated and clamped texels on both sides are read.
            const int32_t x0 = -9, x1 = 3 * tex.w + 12;
            std::vector<uint64_t> row(size_t(x1 - x0));
            for (int32_t y = -6; y < 3 * tex.h + 14; y++) {
              // Fills the row from x0 up to but not including x1, so the sample for x sits at
              // index x - x0.
              sampleBitmapRow(fill, x0, x1, y, row.data());
              for (int32_t x = x0; x < x1; x++) {
                // Compared without tolerance, and before packing to 32 bits: the quick ways of
                // reading may not change even the rounding.
                ASSERT_EQ(sampleBitmap(fill, x, y), sampleBitmap(plain, x, y)) << x << "," << y;
                ASSERT_EQ(row[size_t(x - x0)], sampleBitmap(plain, x, y)) << x << "," << y;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qz
