// Blend modes: hand-worked values per mode, agreement with the textbook
// premultiplied formulas in floating point, and every result a valid
// premultiplied pixel - including mode 15 without a shader; mode 15 with a
// shader's program over spans.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "render/raster/BlendModes.h"
#include "render/raster/ShaderBlend.h"
#include "render/shaders/ShaderPrograms.h"

namespace qz {
namespace {

uint64_t px(int b, int g, int r, int a) {
  return uint64_t(b) | uint64_t(g) << 16 | uint64_t(r) << 32 | uint64_t(a) << 48;
}
int lane(uint64_t p, int i) { return int((p >> (16 * i)) & 0xffff); }

TEST(BlendModesTest, HandWorkedValues) {
  struct Case { uint8_t mode; uint64_t src, dst, want; const char* name; } cases[] = {
      {kBlendAdd, px(128, 128, 128, 128), px(128, 128, 128, 128), px(255, 255, 255, 255), "add clamps"},
      {kBlendSubtract, px(100, 0, 50, 255), px(60, 70, 80, 255), px(0, 70, 30, 255), "subtract floors at 0"},
      {kBlendMultiply, px(255, 0, 128, 255), px(200, 200, 200, 255), px(200, 0, 100, 255), "multiply"},
      {kBlendScreen, px(255, 0, 128, 255), px(200, 200, 200, 255), px(255, 200, 227, 255), "screen"},
      {kBlendDifference, px(255, 0, 100, 255), px(200, 200, 200, 255), px(55, 200, 100, 255), "difference"},
      {kBlendInvert, px(0, 0, 0, 255), px(200, 10, 0, 255), px(55, 245, 255, 255), "invert"},
      {kBlendAlpha, px(0, 0, 0, 128), px(200, 100, 50, 255), px(100, 50, 25, 128), "alpha"},
      {kBlendErase, px(0, 0, 0, 255), px(200, 100, 50, 255), px(0, 0, 0, 0), "erase"},
      {kBlendLighten, px(10, 200, 0, 255), px(100, 100, 100, 255), px(100, 200, 100, 255), "lighten"},
      {kBlendDarken, px(10, 200, 0, 255), px(100, 100, 100, 255), px(10, 100, 0, 255), "darken"},
      {kBlendNormal, px(0, 0, 128, 128), px(255, 0, 0, 255), px(127, 0, 128, 255), "normal"},
  };
  for (const Case& c : cases) {
    uint64_t d = c.dst;
    blendPixel(c.src, d, c.mode);
    EXPECT_EQ(d, c.want) << c.name << ": " << std::hex << d;
  }
  // Overlay is decided by the destination, hard light by the source.
  uint64_t darkSrc = px(40, 40, 40, 255), lightDst = px(220, 220, 220, 255);
  uint64_t o = lightDst, h = lightDst;
  blendPixel(darkSrc, o, kBlendOverlay);
  blendPixel(darkSrc, h, kBlendHardlight);
  EXPECT_GT(lane(o, 0), lane(h, 0));
}

// Opaque-pixel results against the textbook formulas in floating point.
TEST(BlendModesTest, OpaqueResultsFollowTheTextbookFormulas) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> c(0, 255);
  for (int i = 0; i < 3000; i++) {
    int s = c(rng), d = c(rng);
    double S = s / 255.0, D = d / 255.0;
    struct M { uint8_t mode; double want; } modes[] = {
        {kBlendMultiply, S * D},
        {kBlendScreen, S + D - S * D},
        {kBlendLighten, std::max(S, D)},
        {kBlendDarken, std::min(S, D)},
        {kBlendDifference, std::fabs(S - D)},
        {kBlendOverlay, D <= 0.5 ? 2 * S * D : 1 - 2 * (1 - S) * (1 - D)},
        {kBlendHardlight, S <= 0.5 ? 2 * S * D : 1 - 2 * (1 - S) * (1 - D)},
        {kBlendInvert, 1 - D},
    };
    for (const M& m : modes) {
      uint64_t dst = px(d, d, d, 255);
      blendPixel(px(s, s, s, 255), dst, m.mode);
      EXPECT_NEAR(lane(dst, 0), m.want * 255, 2.01) << int(m.mode) << " s=" << s << " d=" << d;
      EXPECT_EQ(lane(dst, 3), 255);
    }
  }
}

class PlainShader : public BlendShader {
 public:
  int calls = 0;
  void blend(const uint64_t* src, uint64_t* dst, int count, bool single, int32_t, int32_t) override {
    calls++;
    for (int i = 0; i < count; i++) dst[i] = single ? src[0] : src[i];
  }
};

// Every mode keeps colour within alpha for valid premultiplied inputs.
// Mode 15 without a shader used to store blue and green 255 at alpha 0.
TEST(BlendModesTest, EveryResultIsAValidPremultipliedPixel) {
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> c(0, 255);
  auto randomPixel = [&] {
    int a = c(rng);
    std::uniform_int_distribution<int> v(0, a);
    return px(v(rng), v(rng), v(rng), a);
  };
  for (int mode = 0; mode <= 15; mode++) {
    for (int i = 0; i < 4000; i++) {
      uint64_t s = randomPixel(), d = randomPixel();
      blendPixel(s, d, uint8_t(mode));
      for (int k = 0; k < 3; k++) ASSERT_LE(lane(d, k), lane(d, 3)) << "mode " << mode;
      ASSERT_LE(lane(d, 3), 255);
    }
  }
  uint64_t d = px(10, 20, 30, 255);
  blendPixel(px(0, 0, 128, 128), d, kBlendShader);
  EXPECT_EQ(d, px(5, 10, 143, 255));  // the normal blend
  PlainShader shader;
  uint64_t span[5] = {1, 2, 3, 4, 5}, src = px(1, 2, 3, 4);
  blendSpan(&src, span, 5, kBlendShader, true, &shader);
  EXPECT_EQ(shader.calls, 1);
  EXPECT_EQ(span[4], src);
  uint64_t one = 0;
  blendPixel(src, one, kBlendShader, &shader);
  EXPECT_EQ(one, src);
}

TEST(BlendModesTest, OverSolidSpan) {
  uint64_t dst[3] = {px(255, 255, 255, 255), 0, px(0, 0, 0, 255)};
  overSolidSpan(px(0, 0, 128, 128), dst, 3);
  EXPECT_EQ(dst[0], px(127, 127, 255, 255));
  EXPECT_EQ(dst[1], px(0, 0, 128, 128));
  EXPECT_EQ(dst[2], px(0, 0, 128, 255));
  EXPECT_EQ(packPixel(expandPixel(0x80402010u)), 0x80402010u);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

using shaders::ShaderRecord;

ShaderRecord op(uint8_t code, int32_t d, int32_t a = 0, int32_t b = 0, uint8_t slot = 0) {
  return ShaderRecord{code, 0, 0xF, slot, d, a, b, 0};
}

// A blend shader's program sees the background as its first input and the
// source as its second, at the target pixel it is told: spans of any
// length, from one source colour or many; a program that stops early
// leaves the background.
TEST(ShaderBlendTest, TheProgramBlendsEverySpanPixelFromBothInputs) {
  // Red: the source's red times the background's; green: the x coordinate
  // of the pixel's centre less 0.5 (in 1/255); blue: the background's
  // blue; alpha 1 (constants in registers 14, 16 and 17).
  auto constant = [](int32_t d, float v) {
    return ShaderRecord{shaders::kOpConstant, 0, 0xF, 0, d, 0, 0, std::bit_cast<int32_t>(v)};
  };
  std::vector<uint8_t> bytes = shaders::test::programBytes(
      {op(shaders::kOpCoordX, 1), op(shaders::kOpCoordY, 2), op(shaders::kOpSample, 3, 1, 2, 1),
       op(shaders::kOpSample, 7, 1, 2, 2), op(3, 11, 7, 3), constant(16, 0.5f), constant(17, 1 / 255.0f),
       op(2, 12, 16, 1), op(3, 12, 17, 12), op(0, 13, 5), constant(14, 1.0f), op(shaders::kOpStore, 11),
       op(shaders::kOpEndGroup, 0)},
      20);
  auto job = ShaderBlendJob::create(shaders::ShaderProgram::fromBytes(bytes.data(), bytes.size()));
  ASSERT_NE(job, nullptr);
  ShaderBlendInstance shader(job);
  for (int count : {1, 3, 64, 150}) {
    for (bool single : {true, false}) {
      std::vector<uint64_t> src(static_cast<size_t>(count)), dst(static_cast<size_t>(count));
      for (int i = 0; i < count; i++) {
        src[size_t(i)] = px(0, 0, (i * 37) % 256, 255);
        dst[size_t(i)] = px((i * 11) % 256, 0, (i * 53) % 256, 255);
      }
      const std::vector<uint64_t> was = dst;
      blendSpan(src.data(), dst.data(), count, kBlendShader, single, &shader, 100, 7);
      for (int i = 0; i < count; i++) {
        const uint64_t s = single ? src[0] : src[size_t(i)], d = was[size_t(i)];
        const int red = int(std::nearbyint(float(lane(s, 2)) / 255 * (float(lane(d, 2)) / 255) * 255));
        ASSERT_EQ(lane(dst[size_t(i)], 2), red) << count << " " << single << " at " << i;
        ASSERT_EQ(lane(dst[size_t(i)], 1), 100 + i) << count << " at " << i;
        ASSERT_EQ(lane(dst[size_t(i)], 0), lane(d, 0)) << count << " at " << i;
        ASSERT_EQ(lane(dst[size_t(i)], 3), 255);
      }
    }
  }
  // A store from a register past the program's: the run stops, the
  // background stays.
  auto broken = ShaderBlendJob::create(shaders::test::program({op(shaders::kOpStore, 40), op(shaders::kOpEndGroup, 0)}));
  ASSERT_NE(broken, nullptr);
  ShaderBlendInstance stopped(broken);
  uint64_t below = px(1, 2, 3, 255);
  blendPixel(px(200, 200, 200, 255), below, kBlendShader, &stopped, 5, 5);
  EXPECT_EQ(below, px(1, 2, 3, 255));
  EXPECT_EQ(ShaderBlendJob::create(shaders::ShaderProgram::fromBytes(nullptr, 0)), nullptr);
  EXPECT_EQ(ShaderBlendJob::create(nullptr), nullptr);
}

}  // namespace
}  // namespace qz
