// Gradient ramp textures: the texels read back from GL agree with the CPU
// renderer's ramp of the same gradient, and the ramp cache reuses, splits
// and rebuilds its entries as paints and colour transforms change.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "RendererStage.h"
#include "render/gl/GradientRampTexture.h"
#include "render/gl/mesh/Paint.h"
#include "render/raster/GradientRamp.h"

namespace qz::gl {
namespace {

class RampFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    stage = std::make_unique<rtest::RendererStage>(2, 16, 16);
    if (!stage->context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    display = std::make_unique<GlDisplayContext>(stage.get(), 16, 16, 2);
    ASSERT_NE(display->platformGl(), nullptr);
    renderer = std::make_unique<GlDisplayListRenderer>(display.get());
    ASSERT_TRUE(renderer->initialize());
  }
  void TearDown() override {
    if (!stage || !stage->context) return;
    renderer.reset();
    display.reset();
    stage.reset();
  }
  // The entry's texture as GL holds it, through a framebuffer.
  std::vector<uint8_t> readBack(GradientRampTexture& e) {
    EXPECT_TRUE(e.bind(*renderer, 0, 0, 0));
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, e.texture->name(), 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint8_t> px(1024);
    glReadPixels(0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return px;
  }
  static GradientPaint paint(std::vector<uint32_t> colours, std::vector<uint8_t> ratios, int32_t linearRgb = 0) {
    GradientPaint p(0);
    p.setLinearRgb(linearRgb);
    p.setStops(uint32_t(colours.size()), colours.data(), ratios.data());
    return p;
  }

  std::unique_ptr<rtest::RendererStage> stage;
  std::unique_ptr<GlDisplayContext> display;
  std::unique_ptr<GlDisplayListRenderer> renderer;
};

struct RampCase {
  std::string name;
  std::vector<uint32_t> colours;
  std::vector<uint8_t> ratios;
  int32_t linearRgb;
  ColorTransformRecord ct;
  int tolerance = 2;
};

ColorTransformRecord rampTint() {
  ColorTransformRecord ct;
  ct.redMultiplier = 128, ct.greenOffset = 40, ct.alphaMultiplier = 200, ct.blueOffset = -30;
  ColorTransformRecord::updateFlags(ct);
  return ct;
}

class RampTexelsMatch : public RampFixture, public ::testing::WithParamInterface<RampCase> {};

// The CPU ramp of the same stops (transformed first, as the GPU ramp does),
// entry i against texel i. The two premultiply differently ((a + 1) x c >> 8
// against c x a >> 8) and round interpolation apart: at most 2 per channel.
// In linear light one unit of rounding near black is several after the
// steep return to sRGB, so those rows allow 8.
TEST_P(RampTexelsMatch, MatchTheCpuRampReadBackFromGl) {
  const RampCase& c = GetParam();
  GradientPaint p = paint(c.colours, c.ratios, c.linearRgb);
  GradientRampTexture* e = renderer->ramps().lookup(p, &c.ct, false);
  ASSERT_NE(e, nullptr);
  std::vector<uint8_t> gl = readBack(*e);

  GradientRecord record;
  record.count = uint8_t(c.colours.size());
  for (size_t s = 0; s < c.colours.size(); ++s) {
    record.ratios[s] = c.ratios[s];
    // The GPU ramp transforms stops after the move to linear light; the
    // CPU ramp takes stops as given, so a linear case runs untransformed.
    record.colors[s] = ColorTransformRecord::applyToColor(c.ct, c.colours[s]);
  }
  GradientRamp cpu;
  buildGradientRamp(record, cpu, uint8_t(c.linearRgb ? kGradientLinearRgb : 0));
  int worst = 0;
  for (int i = 0; i < 256; ++i) {
    uint32_t want = cpu.entries[i];
    const int ref[4] = {int(want >> 16 & 0xff), int(want >> 8 & 0xff), int(want & 0xff), int(want >> 24)};
    for (int k = 0; k < 4; ++k) {
      int d = std::abs(int(gl[size_t(i) * 4 + k]) - ref[k]);
      worst = std::max(worst, d);
      ASSERT_LE(d, c.tolerance) << "texel " << i << " channel " << k;
    }
  }
  RecordProperty("worst", worst);
}

INSTANTIATE_TEST_SUITE_P(
    Gradients, RampTexelsMatch,
    ::testing::Values(RampCase{"OneStop", {0x80FF8000u}, {100}, 0, {}},
                      RampCase{"BlackToWhite", {0xFF000000u, 0xFFFFFFFFu}, {0, 255}, 0, {}},
                      RampCase{"ThreeStopsTranslucent", {0xFFFF0000u, 0x4000FF00u, 0xC00000FFu}, {20, 128, 230}, 0, {}},
                      RampCase{"HardEdge", {0xFFFF0000u, 0xFF0000FFu}, {128, 128}, 0, {}},
                      RampCase{"LinearLight", {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}, {0, 100, 255}, 1, {}, 8},
                      RampCase{"Transformed", {0xFF204060u, 0x80F0E0D0u, 0xFF00FF00u}, {0, 60, 255}, 0, rampTint()},
                      RampCase{"SixteenStops",
                               {0xFF000000u, 0xFF110000u, 0xFF220000u, 0xFF330000u, 0xFF440000u, 0xFF550000u,
                                0xFF660000u, 0xFF770000u, 0xFF880000u, 0xFF990000u, 0xFFAA0000u, 0xFFBB0000u,
                                0xFFCC0000u, 0xFFDD0000u, 0xFFEE0000u, 0xFFFF00FFu},
                               {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 255},
                               0,
                               {}}),
    [](const auto& info) { return info.param.name; });

// The exact texels of black to white: premultiplying by a shift maps
// 255 x 255 to 254.
TEST_F(RampFixture, BlackToWhiteTexelsAreExact) {
  GradientPaint p = paint({0xFF000000u, 0xFFFFFFFFu}, {0, 255});
  std::vector<uint8_t> gl = readBack(*renderer->ramps().lookup(p, nullptr, false));
  auto texel = [&](int i) { return std::vector<int>(gl.begin() + i * 4, gl.begin() + i * 4 + 4); };
  EXPECT_EQ(texel(0), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(texel(1), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(texel(128), (std::vector<int>{127, 127, 127, 255}));
  EXPECT_EQ(texel(255), (std::vector<int>{254, 254, 254, 255}));
}

TEST_F(RampFixture, CacheReusesSplitsAndRebuilds) {
  GradientPaint p = paint({0xFFFF0000u, 0xFF0000FFu}, {0, 255});
  GradientRampCache& cache = renderer->ramps();
  GradientRampTexture* a = cache.lookup(p, nullptr, false);
  ASSERT_TRUE(a->bind(*renderer, 0, 0, 0));
  EXPECT_EQ(a->uploads, 1u);
  EXPECT_TRUE(renderer->isRegistered(a));
  // A hit neither builds nor uploads; the spread does not change the ramp.
  p.setSpread(2);
  EXPECT_EQ(cache.lookup(p, nullptr, false), a);
  ASSERT_TRUE(a->bind(*renderer, 0, 0, 0));
  EXPECT_EQ(a->uploads, 1u);
  // Another colour transform is another entry.
  ColorTransformRecord ct = rampTint();
  GradientRampTexture* b = cache.lookup(p, &ct, false);
  EXPECT_NE(b, a);
  EXPECT_EQ(cache.entryCount(), 2u);
  // A released texture (context loss) is built again on the next bind.
  renderer->releaseGpuResources();
  EXPECT_FALSE(a->texture->isValid());
  ASSERT_TRUE(a->bind(*renderer, 0, 0, 0));
  EXPECT_EQ(a->uploads, 2u);
  EXPECT_EQ(readBack(*a)[0], 254);
}

// Many gradients, many of them colliding: open addressing never holds more
// than 512 entries and every lookup answers the ramp asked for; chained
// mode keeps every one.
TEST_F(RampFixture, OpenTableStaysWithinItsBucketsChainsKeepAll) {
  GradientRampCache open, chained;
  std::mt19937 rng(7);
  std::set<GradientRampTexture*> chainedEntries;
  for (int i = 0; i < 2000; ++i) {
    uint32_t c0 = rng() | 0xFF000000u, c1 = rng();
    GradientPaint p = paint({c0, c1}, {uint8_t(rng() % 128), uint8_t(128 + rng() % 128)});
    if (i % 3 == 0) p.hash &= 0x7;  // crowd a few homes
    ColorTransformRecord ct;
    if (i % 5 == 0) ct = rampTint();
    GradientRampTexture* e = open.lookup(p, &ct, false);
    ASSERT_TRUE(GradientRampCache::sameRamp(*e, GradientRampRecord::of(p), ct));
    EXPECT_EQ(open.lookup(p, &ct, false), e);
    ASSERT_LE(open.entryCount(), 512u);
    chainedEntries.insert(chained.lookup(p, &ct, true));
  }
  // A miss past a full run reuses its last slot, so some buckets stay empty.
  EXPECT_GT(open.entryCount(), 400u);
  EXPECT_EQ(chained.entryCount(), chainedEntries.size());
  EXPECT_GT(chained.entryCount(), 1900u);
}

}  // namespace
}  // namespace qz::gl
