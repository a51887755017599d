// Gradient ramps and colour tables on hand-worked values, and gradient
// fills (linear, radial, focal; pad, reflect, repeat; sRGB and linear RGB)
// painted over a whole frame and compared with cairo filling the same.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "render/raster/BlendModes.h"
#include "render/raster/GradientFill.h"
#include "render/raster/GradientRamp.h"
#include "support/render/RasterTestSupport.h"

namespace qz {
namespace {

using namespace rastertest;

GradientRecord record(std::initializer_list<std::pair<int, uint32_t>> stops) {
  GradientRecord r;
  for (auto [ratio, argb] : stops) {
    r.ratios[r.count] = uint8_t(ratio);
    r.colors[r.count] = argb;
    r.count++;
  }
  return r;
}

TEST(GradientTest, RampsOnHandWorkedValues) {
  GradientRamp ramp;
  buildGradientRamp(record({{40, 0x80FF0000}}), ramp, 0);
  for (uint32_t e : ramp.entries) EXPECT_EQ(e, 0x80800000u);  // (128 + 1) * 255 >> 8 = 128
  buildGradientRamp(record({{0, 0xFFFF0000}, {255, 0xFF0000FF}}), ramp, 0);
  EXPECT_EQ(ramp.entries[0], 0xFFFF0000u);
  EXPECT_EQ(ramp.entries[255], 0xFF0000FFu);
  EXPECT_EQ(ramp.entries[256], 0xFF0000FFu);
  EXPECT_EQ(ramp.entries[128], 0xFF000000u | uint32_t(127 * 255 / 255) << 16 | uint32_t(128 * 255 / 255));
  buildGradientRamp(record({{0, 0x00FFFFFF}, {255, 0x00FFFFFF}}), ramp, 0);
  EXPECT_EQ(ramp.entries[100], 0u);
  buildGradientRamp(record({{0, 0xFEFFFFFF}}), ramp, 0);
  EXPECT_EQ(ramp.entries[0], 0xFEFEFEFEu);  // 255 * 255 >> 8
  // Linear light: mid-grey comes out lighter.
  buildGradientRamp(record({{0, 0xFF000000}, {255, 0xFFFFFFFF}}), ramp, 0);
  EXPECT_EQ(ramp.entries[128] & 0xff, 128u);
  buildGradientRamp(record({{0, 0xFF000000}, {255, 0xFFFFFFFF}}), ramp, kGradientLinearRgb);
  EXPECT_EQ(ramp.entries[128] & 0xff, 187u);
  uint8_t table[256];
  buildChannelTable(512, -64, table);
  EXPECT_EQ(table[100], 136);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[255], 255);
  GradientRecord rec;
  uint8_t ratios[1] = {9};
  uint32_t rgb[1] = {0x123456};
  double alphas[1] = {50};
  buildGradientRecord(rec, 1, ratios, rgb, alphas);
  EXPECT_EQ(rec.colors[0], 0x7F123456u);
  EXPECT_EQ(spreadIndex(4, 256 + 5), 250);
  EXPECT_EQ(spreadIndex(8, 256 + 5), 5);
  EXPECT_EQ(spreadIndex(0, 300), 256);
  EXPECT_EQ(spreadIndex(0, -3), 0);
}

struct GradientCase {
  const char* name;
  uint8_t type;
  uint8_t mode;  // spread << 2 | interpolation
  int16_t focal;
  double scale;  // gradient square half-width in pixels
};

// A whole-frame rectangle filled with the gradient; cairo fills the same
// with stops at ratio / 256 (index 256 is the edge of the square) and its
// pattern moved half a pixel, since we sample at pixel corners.
TEST(GradientTest, FillsAgreeWithCairo) {
  const int W = 64, H = 48;
  GradientCase cases[] = {
      {"linear_pad", 0x10, 0, 0, 20},
      {"linear_reflect", 0x10, 4, 0, 10},
      {"linear_repeat", 0x10, 8, 0, 10},
      {"radial_pad", 0x12, 0, 0, 22},
      {"radial_repeat", 0x12, 8, 0, 9},
      {"focal_reflect", 0x13, 4, 128, 15},
      {"focal_pad_negative", 0x13, 0, -200, 18},
  };
  // Render scale 8 paints through the dithered float samplers.
  for (int scale : {4, 8})
  for (const GradientCase& c : cases) {
    auto s = CpuBitmapSurface::create(W, H, kPixelPremultiplied32);
    s->fill(0);
    FillStyle fill;
    fill.kind = FillStyle::Kind::Gradient;
    fill.type = c.type;
    fill.spreadInterpolation = c.mode;
    fill.focal = c.focal;
    fill.recordCount = 3;
    uint8_t ratios[3] = {0, 128, 255};
    uint32_t colors[3] = {0xFFFF0000, 0xFF00C000, 0xFF2040FF};
    for (int i = 0; i < 3; i++) fill.ratios[i] = ratios[i], fill.colors[i] = colors[i];
    double k = c.scale / 16384.0, cx = 30.25, cy = 22.5;
    double toPixels[6] = {k, 0, 0, k, cx, cy};
    ASSERT_TRUE(prepareGradientFill(fill, toPixels));
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, scale);
    std::vector<EdgeRecord> e;
    appendEdges(e, {{0, 0}, {W, 0}, {W, H}, {0, H}}, scale, &fill, kRuleEvenOdd);
    ASSERT_TRUE(ctx.addEdges(chain(e)));
    ctx.paint();
    writePng(*s, std::string("gradient_") + c.name + (scale == 8 ? "_dithered" : ""));
    char job[512];
    double fx = cx + 0.5 + (c.type == 0x13 ? std::clamp<int>(c.focal, -250, 250) / 256.0 * c.scale : 0);
    std::snprintf(job, sizeof job, "gradient %d %d %s %s %.6f %.6f %.6f %.6f\n", W, H,
                  c.type == 0x10 ? "linear" : "radial", (c.mode & 0xc) == 4 ? "reflect" : (c.mode & 0xc) == 8 ? "repeat" : "pad",
                  cx + 0.5, cy + 0.5, c.scale, fx);
    std::string text = job;
    for (int i = 0; i < 3; i++) {
      char stop[64];
      std::snprintf(stop, sizeof stop, "%.6f %08X\n", ratios[i] / 256.0, colors[i]);
      text += stop;
    }
    std::vector<double> ref = runReference(text);
    ASSERT_EQ(ref.size(), size_t(W * H * 4)) << c.name;
    int worst = 0, bad = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        uint32_t p = s->row32(y)[x];
        int got[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
        for (int ch = 0; ch < 4; ch++) {
          int d = std::abs(got[ch] - int(ref[size_t((y * W + x) * 4 + ch)]));
          worst = std::max(worst, d);
          // Reflect and repeat seams: a ramp step of 1/256 may fall on either side.
          if (d > 6) bad++;
        }
      }
    EXPECT_LE(bad, W * H / 50) << c.name << " worst " << worst << " scale " << scale;
  }
}

TEST(GradientTest, SingularOrNonFiniteMappingsAreRefused) {
  FillStyle fill;
  fill.kind = FillStyle::Kind::Gradient;
  fill.type = 0x10;
  double singular[6] = {1, 2, 2, 4, 0, 0};
  EXPECT_FALSE(prepareGradientFill(fill, singular));
  double nan[6] = {std::nan(""), 0, 0, 1, 0, 0};
  EXPECT_FALSE(prepareGradientFill(fill, nan));
  double tiny[6] = {1e-300, 0, 0, 1e-300, 0, 0};  // inverse overflows
  EXPECT_FALSE(prepareGradientFill(fill, tiny));
  EXPECT_FALSE(fill.ramp);
  // A huge but finite mapping samples far outside the square without trouble.
  double huge[6] = {1e-9, 0, 0, 1e-9, 0, 0};
  fill.recordCount = 1;
  fill.colors[0] = 0xFF112233;
  for (uint8_t type : {0x10, 0x12, 0x13})
    for (uint8_t mode : {0, 4, 8}) {
      fill.type = type;
      fill.spreadInterpolation = mode;
      ASSERT_TRUE(prepareGradientFill(fill, huge));
      EXPECT_EQ(packPixel(sampleGradient(fill, INT32_MAX, INT32_MIN)), 0xFF112233u);
    }
}

// A row's colours, as the rasteriser takes them for a span, are each pixel's: every gradient type and spread,
// upright, turned and huge mappings, dithered or not, rows far out included.
TEST(GradientTest, RowsSampleAsEachPixel) {
  FillStyle fill;
  fill.kind = FillStyle::Kind::Gradient;
  fill.recordCount = 3;
  fill.ratios[0] = 0, fill.ratios[1] = 100, fill.ratios[2] = 255;
  fill.colors[0] = 0xFF2040F0, fill.colors[1] = 0x80FF0000, fill.colors[2] = 0xFF00C000;
  const double mappings[][6] = {{0.01, 0, 0, 0.01, 40, 30}, {0.004, 0.007, -0.007, 0.004, 100, -20},
                                {-0.03, 0, 0, 0.02, 7.5, 3.25}, {1e-9, 0, 0, 1e-9, 0, 0}};
  for (uint8_t type : {0x10, 0x12, 0x13})
    for (uint8_t mode : {0, 4, 8})
      for (const auto& m : mappings)
        for (bool dither : {false, true}) {
          fill.type = type;
          fill.spreadInterpolation = mode;
          fill.focal = type == 0x13 ? -90 : 0;
          ASSERT_TRUE(prepareGradientFill(fill, m));
          fill.gradientDither = dither;
          for (int32_t y : {-7000, -3, 0, 41, 1000, 250000}) {
            uint64_t row[300];
            const int32_t x0 = y % 2 ? -150 : 17;
            sampleGradientRow(fill, x0, x0 + 300, y, row);
            for (int32_t i = 0; i < 300; i++)
              ASSERT_EQ(row[i], sampleGradient(fill, x0 + i, y))
                  << int(type) << " " << int(mode) << " " << dither << " " << x0 + i << "," << y;
          }
        }
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

TEST(GradientTest, SpreadPositions) {
  struct Case {
    uint8_t mode;
    double t, want;
  } const cases[] = {{0, -0.5, 0}, {0, 0.25, 0.25}, {0, 1.5, 1}, {4, 1.25, 0.75}, {4, -0.25, 0.25},
                     {4, 2.25, 0.25}, {8, 1.25, 0.25}, {8, -0.25, 0.75}, {8, 3.0, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(spreadPosition(c.mode, c.t), c.want) << int(c.mode) << " " << c.t;
  EXPECT_EQ(spreadIndex(4, 256 + 5), 250);
  EXPECT_EQ(spreadIndex(8, 256 + 5), 5);
}

// At render scale 8 a gradient too wide to change across an 8 x 8 block
// gives the block's pixels different values by the ordered dither, whose
// mean is the unrounded ramp colour there.
TEST(GradientTest, DitheredSamplersSpreadTheFraction) {
  FillStyle fill;
  fill.kind = FillStyle::Kind::Gradient;
  fill.type = 0x10;
  fill.recordCount = 2;
  fill.ratios[0] = 0, fill.ratios[1] = 255;
  fill.colors[0] = 0xFF000000, fill.colors[1] = 0xFF0A0A0A;
  // 32768 gradient twips across 64000 pixels down the frame.
  const double k = 64000 / 32768.0, toPixels[6] = {0, k, -k, 0, 0, 10000};
  ASSERT_TRUE(prepareGradientFill(fill, toPixels));
  fill.gradientDither = true;
  for (int32_t y0 : {0, 4000, 16000}) {
    double sum = 0;
    bool differ = false;
    const uint64_t first = sampleGradient(fill, 0, y0);
    for (int32_t y = y0; y < y0 + 8; y++)
      for (int32_t x = 0; x < 8; x++) {
        const uint64_t e = sampleGradient(fill, x, y);
        differ |= e != first;
        sum += double((e >> 32) & 0xffff);
      }
    EXPECT_TRUE(differ) << y0;
    const double* g = fill.gradientInverse;
    const double t = (g[0] * 3.5 + g[2] * (y0 + 3.5) + g[4]) / 8388608.0 + 0.5;
    const double d = t * 256;
    const int e = int(d);
    const double exact = fill.ramp->floats[e][0] + (fill.ramp->floats[e + 1][0] - fill.ramp->floats[e][0]) * (d - e);
    EXPECT_NEAR(sum / 64, exact, 0.05) << y0;
  }
}

}  // namespace
}  // namespace qz
