// GPU filters against the CPU filters of the same records on the same
// picture: the picture is uploaded as a texture, filtered through the
// renderer's applyFilters into a frame and read back; the CPU record is
// applied to the same pixels and its result placed where the GPU draws its
// output. Each case states its tolerance; side-by-side PNGs (CPU left, GPU
// right) are written next to the test program.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RendererStage.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/filters/ConvolutionFilter.h"
#include "render/filters/DisplacementMapFilter.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/filters/DropShadowFilter.h"
#include "render/filters/FilterHelpers.h"
#include "render/filters/ShaderFilter.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/filters/GpuFilters.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"

namespace qz::gl {
namespace {

using filters::FilterList;
using filters::FilterRecord;
using filters::FilterScale;

constexpr int32_t kGfW = 128, kGfH = 112;       // the frame
constexpr int32_t kPicW = 48, kPicH = 40;       // the picture
constexpr int32_t kPicX = 40, kPicY = 30;       // where the picture lies in the frame

using Words = std::vector<uint32_t>;  // premultiplied 0xAARRGGBB, top row first

uint32_t premul(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  auto k = [&](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | k(r) << 16 | k(g) << 8 | k(b);
}

// A picture with opaque, translucent and empty parts and soft edges: a
// red bar, a translucent blue disc over a green ramp, a transparent corner.
Words testPicture() {
  Words w(size_t(kPicW) * kPicH, 0);
  for (int y = 0; y < kPicH; ++y)
    for (int x = 0; x < kPicW; ++x) {
      uint32_t px = 0;
      if (x > 4 && y > 4) px = premul(uint32_t(120 + 3 * y), 30, uint32_t(60 + 4 * x), 40);
      const double d = std::hypot(x - 30.0, y - 18.0);
      if (d < 11) px = premul(200, 40, 80, 230);
      if (x >= 8 && x < 22 && y >= 24 && y < 34) px = premul(255, 220, 30, 20);
      w[size_t(y) * kPicW + size_t(x)] = px;
    }
  return w;
}

struct FilterCase {
  std::string name;
  std::function<std::unique_ptr<FilterRecord>()> make;
  int worst;         // largest channel difference allowed
  double farShare;   // share of compared pixels allowed more than 8 apart
  bool inputOnly = false;  // compare the picture's own rectangle only
  bool flipped = false;    // drawn by a renderer that flips y (rows bottom-up)
};

class GpuFilterWorld : public rtest::RendererWorld {
 protected:
  void SetUp() override {
    openWorld(kGfW, kGfH);
    if (!worldReady()) return;
    glGenTextures(1, &texName);
    uploadPicture(false);
    picture = std::make_unique<GlTextureRef>(texName, kPicW, kPicH, TextureSource::kTransparent);
  }
  // A flipped renderer's textures hold their rows bottom-up, as it draws them.
  void uploadPicture(bool bottomUp) {
    const Words pic = testPicture();
    std::vector<uint8_t> rgba(pic.size() * 4);
    for (size_t i = 0; i < pic.size(); ++i) {
      const size_t row = i / kPicW, col = i % kPicW;
      const size_t o = 4 * ((bottomUp ? kPicH - 1 - row : row) * kPicW + col);
      rgba[o] = uint8_t(pic[i] >> 16), rgba[o + 1] = uint8_t(pic[i] >> 8);
      rgba[o + 2] = uint8_t(pic[i]), rgba[o + 3] = uint8_t(pic[i] >> 24);
    }
    glBindTexture(GL_TEXTURE_2D, texName);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPicW, kPicH, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    renderer->setFlipY(bottomUp);
  }
  void TearDown() override {
    if (texName) glDeleteTextures(1, &texName);
    closeWorld();
  }

  // The GPU frame after drawing the picture through `list` at the picture's place.
  // `source` and `sourceRect` replace the picture's texture and rectangle.
  Words gpuFrame(const FilterList& list, bool* applied = nullptr, const TransformState* state = nullptr,
                 TextureSource* source = nullptr, const SRECT* sourceRect = nullptr) {
    SRECT all{0, kGfW, 0, kGfH};
    EXPECT_TRUE(renderer->beginRenderRects(frame.get(), &all, 1, 0));
    const bool ok = renderer->applyFilters(source ? source : picture.get(),
                                           sourceRect ? *sourceRect : SRECT{0, kPicW, 0, kPicH},
                                           SRECT{kPicX, kPicX + kPicW, kPicY, kPicY + kPicH}, list, state, 1, 1);
    if (applied) *applied = ok;
    else EXPECT_TRUE(ok);
    renderer->endRender();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> rgba(size_t(kGfW) * kGfH * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->renderTarget().framebuffer());
    glReadPixels(0, 0, kGfW, kGfH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    Words out(size_t(kGfW) * kGfH);
    for (size_t i = 0; i < out.size(); ++i) {
      // Flipped frames come bottom row first.
      const size_t row = i / kGfW, col = i % kGfW;
      const size_t o = renderer->flipY() ? (kGfH - 1 - row) * kGfW + col : i;
      out[o] = uint32_t(rgba[4 * i + 3]) << 24 | uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 |
               rgba[4 * i + 2];
    }
    return out;
  }

  // The CPU records one after another on the picture, placed in a frame
  // as the GPU places its output; `region` answers the output rectangle.
  static Words cpuFrame(const FilterList& list, SRECT* region = nullptr) {
    using filters::testing::surfaceOf;
    using filters::testing::wordsOf;
    SRECT bounds{0, kPicW, 0, kPicH};
    auto cur = surfaceOf(kPicW, kPicH, bitmap::kFormatPremultiplied, testPicture());
    int32_t ox = 0, oy = 0;  // where cur's (0, 0) lies against the picture
    for (FilterRecord* r = list.first(); r; r = r->nextFilter) {
      SRECT grown;
      EXPECT_TRUE(r->filterRect(bounds, bounds, &grown, 1, FilterScale{}));
      const int32_t w = grown.xmax - grown.xmin, h = grown.ymax - grown.ymin;
      auto next = surfaceOf(w, h, bitmap::kFormatPremultiplied, {});
      EXPECT_TRUE(r->apply(cur.get(), bounds, next.get(), grown, bounds, FilterScale{}));
      ox += grown.xmin, oy += grown.ymin;
      bounds = SRECT{0, w, 0, h};
      cur = std::move(next);
    }
    Words out(size_t(kGfW) * kGfH, 0);
    const Words px = wordsOf(cur.get());
    for (int32_t y = 0; y < cur->height(); ++y)
      for (int32_t x = 0; x < cur->width(); ++x) {
        const int32_t fx = kPicX + ox + x, fy = kPicY + oy + y;
        if (fx >= 0 && fx < kGfW && fy >= 0 && fy < kGfH)
          out[size_t(fy) * kGfW + size_t(fx)] = px[size_t(y) * cur->width() + size_t(x)];
      }
    if (region) *region = SRECT{kPicX + ox, kPicX + ox + cur->width(), kPicY + oy, kPicY + oy + cur->height()};
    return out;
  }

  struct Difference {
    int worst = 0;
    double farShare = 0;
  };
  static Difference compare(const Words& a, const Words& b, const SRECT& r) {
    Difference d;
    int far = 0, n = 0;
    for (int32_t y = r.ymin; y < r.ymax; ++y)
      for (int32_t x = r.xmin; x < r.xmax; ++x) {
        const size_t i = size_t(y) * kGfW + size_t(x);
        const int c = filters::testing::channelDiff(a[i], b[i]);
        d.worst = std::max(d.worst, c);
        far += c > 8;
        ++n;
      }
    d.farShare = n ? double(far) / n : 0;
    return d;
  }
  static void writeSideBySide(const Words& cpu, const Words& gpu, const std::string& name) {
    rastertest::writeSideBySidePng(cpu, gpu, kGfW, kGfH, "gpu_filter_" + name);
  }

  GLuint texName = 0;
  std::unique_ptr<GlTextureRef> picture;
};

std::unique_ptr<FilterRecord> colorMatrix(std::initializer_list<float> m) {
  auto r = std::make_unique<filters::ColorMatrixFilterRecord>();
  std::copy(m.begin(), m.end(), r->matrix.begin());
  r->prepareMatrix();
  return r;
}

std::unique_ptr<FilterRecord> convolution(int32_t cols, int32_t rows, std::vector<float> m, float divisor,
                                          float bias, bool clamp, bool preserveAlpha, uint32_t edge = 0) {
  auto r = std::make_unique<filters::ConvolutionFilterRecord>();
  EXPECT_TRUE(r->resizeMatrix(cols, rows));
  std::copy(m.begin(), m.end(), r->matrix.begin());
  r->divisor = divisor, r->bias = bias, r->clamp = clamp, r->preserveAlpha = preserveAlpha, r->edgeColor = edge;
  return r;
}

std::unique_ptr<FilterRecord> blur(double bx, double by, int32_t quality) {
  auto r = std::make_unique<filters::BlurFilterRecord>();
  r->blurX = bx, r->blurY = by, r->quality = quality;
  return r;
}

template <class Record>
std::unique_ptr<FilterRecord> shadow(std::function<void(Record&)> set) {
  auto r = std::make_unique<Record>();
  set(*r);
  return r;
}
std::unique_ptr<FilterRecord> gradient(bool bevel, std::function<void(filters::GradientFilterRecord&)> set) {
  auto r = std::make_unique<filters::GradientFilterRecord>(bevel);
  r->gradient.count = 3;
  const uint8_t ratios[3] = {0, 128, 255};
  const uint32_t colours[3] = {0x00FFFFFFu, 0xC0FF8000u, 0xFF800080u};
  std::copy(ratios, ratios + 3, r->gradient.ratios);
  std::copy(colours, colours + 3, r->gradient.colors);
  set(*r);
  r->rebuildRamp();
  return r;
}

// A wavy opaque map the size of the picture: red moves across, green down.
bitmap::BitmapDataCore* waveMap() {
  static bitmap::CoreRef map = [] {
    bitmap::CoreRef m(bitmap::BitmapDataCore::createBlank(kPicW, kPicH, false, 0xFF808080u, 13));
    for (int y = 0; y < kPicH; ++y)
      for (int x = 0; x < kPicW; ++x) {
        const uint32_t r = uint32_t(128 + 100 * std::sin(y / 5.0)), g = uint32_t(128 + 80 * std::cos(x / 6.0));
        m->setPixel32(x, y, 0xFF000000u | r << 16 | g << 8 | 0x40);
      }
    return m;
  }();
  return map.get();
}

std::unique_ptr<FilterRecord> displacement(int32_t mode, int32_t cx, int32_t cy, float scale, uint32_t colour = 0) {
  auto r = std::make_unique<filters::DisplacementMapFilterRecord>();
  r->setMapBitmap(waveMap());
  r->componentX = cx, r->componentY = cy;
  r->scaleX = r->scaleY = scale;
  r->mode = mode;
  r->color = colour;
  return r;
}

class GpuFilters : public GpuFilterWorld, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(GpuFilters, MatchTheCpuFilterOfTheSameRecord) {
  if (!worldReady()) return;
  const FilterCase& c = GetParam();
  if (c.flipped) uploadPicture(true);
  FilterList list;
  list.append(c.make());
  SRECT region;
  const Words cpu = cpuFrame(list, &region);
  const Words gpu = gpuFrame(list);
  writeSideBySide(cpu, gpu, c.name);
  // The whole frame: the GPU must draw nothing outside the CPU's output.
  const SRECT picture{kPicX, kPicX + kPicW, kPicY, kPicY + kPicH};
  const Difference d = compare(cpu, gpu, c.inputOnly ? picture : SRECT{0, kGfW, 0, kGfH});
  std::printf("%s: worst %d, %.1f%% more than 8 apart\n", c.name.c_str(), d.worst, 100 * d.farShare);
  EXPECT_LE(d.worst, c.worst) << c.name;
  EXPECT_LE(d.farShare, c.farShare) << c.name;
  EXPECT_EQ(list.first()->gpuFilter() != nullptr, true) << "the record keeps its GPU filter";
}

// Colour matrices: offsets are 1/256 of full scale on the GPU (1/255 on the
// CPU), and the GPU rounds straight colour through 8-bit textures, so a
// few levels apart; the convolution reads the straight image from an 8-bit
// texture too. Kernels whose CPU output grows past the picture (it
// convolves the edge outwards) are compared on the picture only.
INSTANTIATE_TEST_SUITE_P(
    ColorAndConvolution, GpuFilters,
    ::testing::Values(
        FilterCase{"identity_matrix", [] { return colorMatrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}); },
                   1, 0},
        FilterCase{"sepia_matrix",
                   [] {
                     return colorMatrix({0.39f, 0.77f, 0.19f, 0, 10, 0.35f, 0.69f, 0.17f, 0, -20, 0.27f, 0.53f, 0.13f,
                                         0, 0, 0, 0, 0, 0.8f, 0});
                   },
                   4, 0},
        FilterCase{"alpha_from_red",
                   [] { return colorMatrix({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}); }, 4, 0},
        FilterCase{"sharpen_clamped",
                   [] { return convolution(3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0, true, true); }, 6, 0.01,
                   true},
        FilterCase{"blur_edge_colour",
                   [] { return convolution(3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0, false, false, 0xFF0000FFu); },
                   6, 0.01, true},
        FilterCase{"asymmetric_5x3_bias",
                   [] {
                     return convolution(5, 3, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 0, 20, true, false);
                   },
                   6, 0.01, true}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return i.param.name; });

// Blurs: the GPU's few Gaussian (or, at quality 1, box) taps over halved
// images against the CPU's repeated box passes; the output grows by the
// radius on the GPU and by the box passes' reach on the CPU.
INSTANTIATE_TEST_SUITE_P(
    Blur, GpuFilters,
    ::testing::Values(FilterCase{"blur_quality0", [] { return blur(8, 8, 0); }, 0, 0},
                      FilterCase{"blur_box_2", [] { return blur(2, 2, 1); }, 6, 0},
                      FilterCase{"blur_box_1_5", [] { return blur(1.5, 1.5, 1); }, 6, 0},
                      FilterCase{"blur_box_4", [] { return blur(4, 4, 1); }, 6, 0},
                      FilterCase{"blur_box_6x3", [] { return blur(6, 3, 1); }, 6, 0},
                      FilterCase{"blur_q2_5", [] { return blur(5, 5, 2); }, 16, 0.01},
                      FilterCase{"blur_q3_12", [] { return blur(12, 12, 3); }, 24, 0.04},
                      FilterCase{"blur_q3_40_halved", [] { return blur(40, 24, 3); }, 24, 0.04}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return i.param.name; });

// The shadow family: the GPU blurs the mask with its own kernel and reads
// it with linear filtering at the offset, the CPU with box passes and
// sub-pixel weights; edges of the blurred mask differ most.
using DS = filters::DropShadowFilterRecord;
using Glow = filters::GlowFilterRecord;
using Bevel = filters::BevelFilterRecord;
INSTANTIATE_TEST_SUITE_P(
    Shadows, GpuFilters,
    ::testing::Values(
        FilterCase{"drop_shadow", [] { return shadow<DS>([](DS&) {}); }, 40, 0.03},
        FilterCase{"drop_shadow_blur_2", [] { return shadow<DS>([](DS& r) { r.blurX = r.blurY = 2, r.quality = 1; }); },
                   40, 0.03},
        FilterCase{"drop_shadow_far_q3",
                   [] {
                     return shadow<DS>([](DS& r) {
                       r.distance = 9, r.angle = 2.0, r.blurX = r.blurY = 10, r.quality = 3, r.color = 0xA0203080;
                     });
                   },
                   16, 0.01},
        FilterCase{"drop_shadow_inner", [] { return shadow<DS>([](DS& r) { r.inner = true; }); }, 16, 0.01},
        FilterCase{"drop_shadow_knockout", [] { return shadow<DS>([](DS& r) { r.knockout = true; }); }, 40, 0.03},
        FilterCase{"drop_shadow_hidden", [] { return shadow<DS>([](DS& r) { r.compositeSource = false; }); }, 40,
                   0.03},
        FilterCase{"glow", [] { return shadow<Glow>([](Glow&) {}); }, 10, 0},
        FilterCase{"glow_inner_knockout",
                   [] { return shadow<Glow>([](Glow& r) { r.inner = r.knockout = true, r.color = 0xFF00FFFF; }); }, 10,
                   0},
        FilterCase{"bevel", [] { return shadow<Bevel>([](Bevel& r) { r.secondColor = 0xFF000040; }); }, 16, 0.01},
        FilterCase{"bevel_outer_full",
                   [] {
                     return shadow<Bevel>([](Bevel& r) {
                       r.inner = false, r.fullBevel = true, r.secondColor = 0xFF102040, r.distance = 3;
                     });
                   },
                   16, 0.02},
        FilterCase{"gradient_glow", [] { return gradient(false, [](filters::GradientFilterRecord& r) { r.inner = false, r.distance = 0; }); },
                   8, 0},
        FilterCase{"gradient_bevel", [] { return gradient(true, [](filters::GradientFilterRecord&) {}); }, 16, 0.01}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return i.param.name; });

// The kernel's plan for one direction of a blur.
struct KernelCase {
  double blur;
  int32_t quality;
  float radius;
  int32_t halvings;
  int32_t taps;
};
class GpuBlurKernels : public ::testing::TestWithParam<KernelCase> {};
TEST_P(GpuBlurKernels, PlanRadiusHalvingsAndTaps) {
  const KernelCase& c = GetParam();
  GpuBlurKernel k;
  k.plan(c.quality, c.blur, c.blur, 1, 1, 200, 200);
  EXPECT_NEAR(k.radiusX, c.radius, 1e-4);
  EXPECT_EQ(k.halvingsX, c.halvings);
  EXPECT_EQ(k.tapsX, c.taps);
}
INSTANTIATE_TEST_SUITE_P(Plans, GpuBlurKernels,
                         ::testing::Values(KernelCase{1, 1, 0, 0, 0},            // 0.5 is no blur
                                           KernelCase{1.5, 1, 0.75f, 0, 3},      // the CPU's box of 1.5
                                           KernelCase{2, 1, 1, 0, 3},            // the CPU's box of 2
                                           KernelCase{1, 2, 1.05f, 0, 3},        // 2.1 x 0.5
                                           KernelCase{4, 1, 2, 0, 3},            // box, no halving
                                           KernelCase{8, 3, 10.8f, 2, 5},        // halved twice to 2.7
                                           KernelCase{64, 3, 86.4f, 5, 5},       // halved five times: 3 texels left
                                           KernelCase{8, 0, 0, 0, 0}));

TEST(GpuBlurKernel, PairsOfTapsAreReadBetweenThem) {
  float w[5], d[4];
  // Nine Gaussian taps: the outer pair sits at 7 + w8 / (w7 + w8) texels.
  GpuBlurKernel::foldedWeights(9, false, 16, 1, w, d);
  const float sigma = 16 * 0.33333334f;
  auto g = [&](int k) { return std::exp(-float(k * k) / (2 * sigma * sigma)); };
  EXPECT_NEAR(d[3], 7 + g(8) / (g(7) + g(8)), 1e-5);
  float sum = w[0];
  for (int j = 1; j < 5; ++j) sum += 2 * w[j];
  EXPECT_NEAR(sum, 1, 1e-5) << "the weights of both sides add to one";
  // Box weights: a radius of 2 at quality 1 is c = 1.5: the centre, a full
  // tap and a half one each side, 1 + 2 x 1.5 = 4 in all.
  GpuBlurKernel::foldedWeights(3, true, 2, 1, w, d);
  EXPECT_NEAR(w[0], 0.25f, 1e-6);
  EXPECT_NEAR(w[1], 0.375f, 1e-6);
  EXPECT_NEAR(d[0], 1 + 0.125f / 0.375f, 1e-6);
}

TEST_F(GpuFilterWorld, ShadowOffsetsAndGrowth) {
  if (!worldReady()) return;
  filters::DropShadowFilterRecord ds;  // distance 4 at 45 degrees, blur 4 at quality 1
  GpuShadowFilter f(renderer.get(), &ds);
  const SRECT r{0, 48, 0, 40};
  const FilterRectF b{0, 0, 48, 40};
  EXPECT_EQ(f.passCount(r, b), 5);
  EXPECT_EQ(f.offsetX, 3);
  EXPECT_EQ(f.offsetY, 3);
  // Radius 2: the shadow reaches 2 - 3 < 0 on the left and top (nothing), 5 on the right and bottom.
  EXPECT_EQ(f.growLeft, 0);
  EXPECT_EQ(f.growRight, 5);
  EXPECT_EQ(f.growBottom, 5);
  renderer->setFlipY(true);
  f.passCount(r, b);
  EXPECT_EQ(f.offsetY, -3);
  renderer->setFlipY(false);
  filters::GlowFilterRecord glow;  // blur 6: radius 3
  GpuGlowFilter g(renderer.get(), &glow);
  g.passCount(r, b);
  EXPECT_EQ(g.growLeft, 3);
  EXPECT_EQ(g.growTop, 3);
  EXPECT_EQ(g.growRight, 3);
  EXPECT_EQ(g.growBottom, 3);
  filters::BevelFilterRecord bevel;
  GpuBevelFilter v(renderer.get(), &bevel);
  v.passCount(r, b);
  EXPECT_EQ(v.growLeft, 5) << "a bevel reaches the radius plus the offset on both sides";
  EXPECT_EQ(v.growTop, 5);
  EXPECT_EQ(f.passCount(SRECT{0, 0, 0, 40}, b), 0) << "an empty input has no pass";
}

TEST_F(GpuFilterWorld, BoundsFollowTheLastPassOfAFilterThatIsNotTheLast) {
  if (!worldReady()) return;
  SRECT all{0, kGfW, 0, kGfH};
  ASSERT_TRUE(renderer->beginRenderRects(frame.get(), &all, 1, 0));
  // A blur of 4 at quality 1 (radius 2): the output starts 2 pixels up and
  // left and is 4 wider and higher; its rectangle is the last pass's output.
  filters::BlurFilterRecord blurRecord;
  GpuBlurFilter g(renderer.get(), &blurRecord);
  SRECT r{0, kPicW, 0, kPicH};
  FilterRectF b{10, 20, 10 + kPicW, 20 + kPicH};
  EXPECT_TRUE(g.apply(picture.get(), false, r, b, nullptr, 1, 1));
  EXPECT_EQ(b.x0, 8);
  EXPECT_EQ(b.y0, 18);
  EXPECT_EQ(b.x1, 8 + kPicW + 4);
  EXPECT_EQ(b.y1, 18 + kPicH + 4);
  EXPECT_EQ(r.xmax - r.xmin, kPicW + 4);
  // No pass: nothing drawn, the bounds empty at their origin.
  filters::DropShadowFilterRecord ds;
  GpuShadowFilter f(renderer.get(), &ds);
  SRECT none{0, 0, 0, kPicH};
  FilterRectF nb{10, 20, 58, 60};
  EXPECT_TRUE(f.apply(picture.get(), false, none, nb, nullptr, 1, 1));
  EXPECT_EQ(nb.x1, 10);
  EXPECT_EQ(nb.y1, 20);
  renderer->endRender();
}

TEST_F(GpuFilterWorld, AGradientGlowWithoutStopsShowsOnlyThePicture) {
  if (!worldReady()) return;
  FilterList list;
  list.append(gradient(false, [](filters::GradientFilterRecord& r) { r.gradient.count = 0, r.inner = false; }));
  const Words gpu = gpuFrame(list);
  FilterList none;
  none.append(colorMatrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  const Words plain = gpuFrame(none);
  // The kept copy is read through linear filtering: a few levels of rounding.
  EXPECT_LE(compare(plain, gpu, SRECT{0, kGfW, 0, kGfH}).worst, 6);
  EXPECT_EQ(static_cast<filters::GradientFilterRecord*>(list.first())->gradient.count, 0)
      << "drawing leaves the record's stops alone";
}

// Displacement maps: both read the source bilinearly at the moved place;
// the GPU's channel offset is c / 255 - 0.5 where the CPU's is
// (c - 128) / 256, and it reads the map's texels linearly. Where a read
// lands on a step (the wrap's seam, the picture's transparent corner, the
// edge of the image in the ignore and colour modes) the two pick different
// sides of it: those few pixels may differ fully.
INSTANTIATE_TEST_SUITE_P(
    Displacement, GpuFilters,
    ::testing::Values(FilterCase{"displace_identity", [] { return displacement(filters::kModeWrap, 0, 0, 20); }, 1, 0},
                      FilterCase{"displace_wrap", [] { return displacement(filters::kModeWrap, 1, 2, 12); }, 255, 0.012},
                      FilterCase{"displace_clamp", [] { return displacement(filters::kModeClamp, 1, 2, 12); }, 24,
                                 0.005},
                      FilterCase{"displace_ignore", [] { return displacement(filters::kModeIgnore, 2, 1, 10); }, 255,
                                 0.012},
                      FilterCase{"displace_color",
                                 [] { return displacement(filters::kModeColor, 1, 2, 12, 0x8000FF00u); }, 255, 0.012}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return i.param.name; });

// The same records drawn by a flipped renderer (as the GPU display context
// draws for the bottom-up drawable): offsets, kernels and maps turn with it.
INSTANTIATE_TEST_SUITE_P(
    Flipped, GpuFilters,
    ::testing::Values(
        FilterCase{"flipped_asymmetric_5x3",
                   [] { return convolution(5, 3, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 0, 20, true, false); },
                   6, 0.01, true, true},
        FilterCase{"flipped_blur", [] { return blur(12, 6, 3); }, 24, 0.04, false, true},
        FilterCase{"flipped_drop_shadow",
                   [] {
                     return shadow<DS>([](DS& r) { r.distance = 9, r.angle = 2.0, r.blurX = r.blurY = 10, r.quality = 3; });
                   },
                   16, 0.02, false, true},
        FilterCase{"flipped_bevel", [] { return shadow<Bevel>([](Bevel& r) { r.secondColor = 0xFF000040; }); }, 16,
                   0.01, false, true},
        FilterCase{"flipped_displace_clamp", [] { return displacement(filters::kModeClamp, 1, 2, 12); }, 24, 0.005,
                   false, true},
        FilterCase{"flipped_displace_color", [] { return displacement(filters::kModeColor, 1, 2, 12, 0x8000FF00u); },
                   255, 0.012, false, true}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return i.param.name; });

TEST_F(GpuFilterWorld, KernelsOfMoreThanThirtyFiveTapsPassThePictureThrough) {
  if (!worldReady()) return;
  std::vector<float> taps(36, 1.0f);
  FilterList list;
  list.append(convolution(6, 6, taps, 36, 0, true, false));
  const Words gpu = gpuFrame(list);
  FilterList none;
  none.append(colorMatrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  const Words plain = gpuFrame(none);
  writeSideBySide(plain, gpu, "wide_kernel");
  EXPECT_LE(compare(plain, gpu, SRECT{0, kGfW, 0, kGfH}).worst, 2);
}

TEST_F(GpuFilterWorld, TwoFiltersChainThroughTheScratchLayers) {
  if (!worldReady()) return;
  FilterList list;
  list.append(colorMatrix({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));  // red and blue swapped
  list.append(convolution(3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0, true, true));
  SRECT region;
  const Words cpu = cpuFrame(list, &region);
  const Words gpu = gpuFrame(list);
  writeSideBySide(cpu, gpu, "chain");
  const Difference d = compare(cpu, gpu, SRECT{kPicX, kPicX + kPicW, kPicY, kPicY + kPicH});
  // Two 8-bit straight-colour round trips.
  EXPECT_LE(d.worst, 12);
  EXPECT_LE(d.farShare, 0.01);
}

TEST_F(GpuFilterWorld, FinalPassTakesTheColourTransformAndBlendsOverTheTarget) {
  if (!worldReady()) return;
  FilterList list;
  list.append(colorMatrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  TransformState ts;
  TransformState::setIdentity(ts, MatrixMode::Float);
  ts.colorTransform.alphaMultiplier = 128;
  ColorTransformRecord::updateFlags(ts.colorTransform);
  // Two filters: the transform is the last pass's only, so alpha halves once.
  list.append(colorMatrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  const Words half = gpuFrame(list, nullptr, &ts);
  const Words full = gpuFrame(list);
  for (int32_t y = kPicY; y < kPicY + kPicH; ++y)
    for (int32_t x = kPicX; x < kPicX + kPicW; ++x) {
      const size_t i = size_t(y) * kGfW + size_t(x);
      const int want = int((full[i] >> 24) * 128 / 256);
      ASSERT_NEAR(int(half[i] >> 24), want, 2) << x << "," << y;
    }
}

TEST_F(GpuFilterWorld, ShaderFiltersAndUnknownKindsHaveNoGpuForm) {
  if (!worldReady()) return;
  FilterList list;
  list.append(colorMatrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  list.append(std::make_unique<filters::ShaderFilterRecord>());
  bool applied = true;
  const Words gpu = gpuFrame(list, &applied);
  EXPECT_FALSE(applied);
  EXPECT_TRUE(std::all_of(gpu.begin(), gpu.end(), [](uint32_t p) { return p == 0; }))
      << "nothing is drawn when a record of the list has no GPU form";
}

TEST_F(GpuFilterWorld, RecordsLetTheirGpuFiltersGoWithTheRenderer) {
  if (!worldReady()) return;
  FilterList list;
  list.append(colorMatrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  gpuFrame(list);
  FilterRecord* r = list.first();
  ASSERT_NE(r->gpuFilter(), nullptr);
  EXPECT_EQ(renderer->gpuFilterClients().count(), 1u);
  std::unique_ptr<FilterRecord> copy = r->clone();
  EXPECT_EQ(copy->gpuFilter(), nullptr) << "a clone has no GPU filter";
  EXPECT_TRUE(copy->equals(*r));
  renderer->releaseGpuResources();
  EXPECT_EQ(r->gpuFilter(), nullptr);
  EXPECT_EQ(renderer->gpuFilterClients().count(), 0u);
  // A record destroyed while it holds a GPU filter leaves the renderer's list.
  gpuFrame(list);
  EXPECT_EQ(renderer->gpuFilterClients().count(), 1u);
  list.clear();
  EXPECT_EQ(renderer->gpuFilterClients().count(), 0u);
  // A renderer that goes takes its objects with it.
  list.append(colorMatrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  gpuFrame(list);
  ASSERT_NE(list.first()->gpuFilter(), nullptr);
  renderer.reset();
  EXPECT_EQ(list.first()->gpuFilter(), nullptr);
}

TEST_F(GpuFilterWorld, FiltersReadTheRectangleOfALayerTheRendererDrew) {
  if (!worldReady()) return;
  // The picture copied to (3, 2) of a 57 x 45 layer, as an object's cached
  // surface would hold it, then filtered from there.
  GpuLayer layer(display->platformGl());
  layer.renderTarget().setPlain(true);
  layer.setSize(57, 45);
  const SRECT all{0, 57, 0, 45};
  ASSERT_TRUE(renderer->beginRenderRects(&layer, &all, 1, 0));
  ASSERT_TRUE(renderer->drawSurface(picture.get(), SRECT{0, kPicW, 0, kPicH}, SRECT{3, 3 + kPicW, 2, 2 + kPicH},
                                    nullptr));
  ASSERT_TRUE(renderer->drawUnitQuad());
  renderer->endRender();
  const SRECT inLayer{3, 3 + kPicW, 2, 2 + kPicH};
  for (auto make : {std::function<std::unique_ptr<FilterRecord>()>([] { return blur(8, 8, 2); }),
                    std::function<std::unique_ptr<FilterRecord>()>(
                        [] { return shadow<DS>([](DS& r) { r.distance = 9, r.angle = 2.0, r.quality = 3; }); }),
                    std::function<std::unique_ptr<FilterRecord>()>(
                        [] { return displacement(filters::kModeClamp, 1, 2, 12); })}) {
    FilterList list;
    list.append(make());
    const Words gpu = gpuFrame(list, nullptr, nullptr, &layer, &inLayer);
    const Words cpu = cpuFrame(list);
    const Difference d = compare(cpu, gpu, SRECT{0, kGfW, 0, kGfH});
    EXPECT_LE(d.worst, 24) << list.first()->apiClassName();
    EXPECT_LE(d.farShare, 0.03) << list.first()->apiClassName();
  }
  layer.releaseGpuData();
}

TEST_F(GpuFilterWorld, MapChannelPairsDoNotShareAProgram) {
  if (!worldReady()) return;
  // x from alpha and y from nothing, then x from nothing and y from red.
  FilterList first;
  first.append(displacement(filters::kModeClamp, 8, 0, 12));
  gpuFrame(first);
  FilterList second;
  second.append(displacement(filters::kModeClamp, 0, 1, 12));
  const Words gpu = gpuFrame(second);
  const Words cpu = cpuFrame(second);
  const Difference d = compare(cpu, gpu, SRECT{0, kGfW, 0, kGfH});
  EXPECT_LE(d.worst, 24);
  EXPECT_LE(d.farShare, 0.005);
}

}  // namespace
}  // namespace qz::gl
