// Blend groups in the rasteriser: content of a display object with a blend
// mode composited on its own and blended onto what lies below, against
// cairo painting the same group with the same operator; group colour
// transforms; alpha and erase groups outside layers; nesting depth; and
// frames that stay identical in one band or many.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "render/driver/RenderWorkerPool.h"
#include "render/raster/BlendModes.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "support/render/RasterTestSupport.h"

namespace qz {
namespace {

using namespace rastertest;

std::unique_ptr<CpuBitmapSurface> surface(int w, int h, uint32_t fill = 0) {
  auto s = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
  s->fill(fill);
  return s;
}

Path rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Path circle(double cx, double cy, double r) {
  Path p;
  const double k = r / std::cos(M_PI / 8);
  for (int i = 0; i < 8; i++) {
    double a = M_PI / 4 * (i + 1), m = a - M_PI / 8;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a), true, cx + k * std::cos(m), cy + k * std::sin(m)});
  }
  return p;
}

struct Shape {
  Path path;
  uint32_t argb;
};

int worstAgainst(const CpuBitmapSurface& s, const std::vector<double>& ref) {
  int worst = 0;
  for (int y = 0; y < s.height(); y++)
    for (int x = 0; x < s.width(); x++) {
      uint32_t p = s.row32(y)[x];
      int got[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
      for (int k = 0; k < 4; k++)
        worst = std::max(worst, std::abs(got[k] - int(ref[size_t((y * s.width() + x) * 4 + k)])));
    }
  return worst;
}

// Below: an opaque backdrop with stripes; the group: two overlapping
// translucent circles; the group is blended with each mode cairo shares.
TEST(BlendGroupTest, GroupsBlendLikeCairoOperators) {
  const int W = 48, H = 40;
  const std::vector<Shape> below = {{rect(0, 0, 48, 40), 0xFF3060C0}, {rect(0, 8, 48, 16), 0xFFF0E020},
                                    {rect(20, 0, 30, 40), 0x80FFFFFF}, {rect(4, 26, 44, 34), 0xFF101010}};
  const std::vector<Shape> inside = {{circle(18, 20, 14), 0xB0E04000}, {circle(30, 20, 14), 0x9000C080}};
  struct Mode {
    const char* name;
    uint8_t mode;
  } modes[] = {{"layer", kBlendLayer},         {"multiply", kBlendMultiply}, {"screen", kBlendScreen},
               {"lighten", kBlendLighten},     {"darken", kBlendDarken},     {"difference", kBlendDifference},
               {"add", kBlendAdd},             {"overlay", kBlendOverlay},   {"hardlight", kBlendHardlight},
               {"alpha", kBlendAlpha},         {"erase", kBlendErase}};
  for (const Mode& m : modes) {
    auto s = surface(W, H);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, 4);
    ctx.alphaModesApply = true;
    std::vector<FillStyle> fills;
    fills.reserve(below.size() + inside.size());
    std::vector<std::vector<EdgeRecord>> edges(below.size() + inside.size());
    std::string job = "cairo " + std::to_string(W) + " " + std::to_string(H) + " winding\n";
    auto add = [&](const Shape& sh, int32_t group) {
      fills.push_back(solidFill(sh.argb));
      std::vector<EdgeRecord>& e = edges[fills.size() - 1];
      appendEdges(e, sh.path, 4, &fills.back(), kRuleNonZero);
      ASSERT_TRUE(ctx.addEdges(chain(e), RenderContext::kNoClip, group));
      char colour[16];
      std::snprintf(colour, sizeof colour, "#%08X ", sh.argb);
      job += colour + pathText(sh.path) + "\n";
    };
    for (const Shape& sh : below) add(sh, RenderContext::kNoGroup);
    int32_t g = ctx.newBlendGroup(m.mode);
    // Groups change only where their fills are. Cairo's alpha and erase
    // change everything (and go wrong under a clip of two paths), so they
    // are compared inside the group only.
    const bool unbounded = m.mode == kBlendAlpha || m.mode == kBlendErase;
    if (!unbounded) job += "clip " + pathText(inside[0].path) + " " + pathText(inside[1].path) + "\n";
    job += "group\n";
    for (const Shape& sh : inside) add(sh, g);
    job += std::string("endgroup ") + m.name + " 1\nnoclip\n";
    ctx.paint();
    writePng(*s, std::string("blend_") + m.name);
    std::vector<double> ref = runReference(job);
    ASSERT_EQ(ref.size(), size_t(W * H * 4)) << "cairo reference did not run";
    // The sample grid at the circles' edges; 1/255 arithmetic inside.
    if (!unbounded) {
      EXPECT_LE(worstAgainst(*s, ref), 255 / 4 + 8) << m.name;
    }
    // Inside both circles, away from edges, the two agree to rounding.
    for (int y : {14, 20, 26})
      for (int x : {22, 24, 26}) {
        uint32_t p = s->row32(y)[x];
        for (int k = 0; k < 4; k++) {
          int got = int((p >> (24 - 8 * k)) & 255), want = int(ref[size_t((y * W + x) * 4 + k)]);
          EXPECT_LE(std::abs(got - want), 2) << m.name << " at " << x << "," << y << " lane " << k;
        }
      }
  }
}

// Drawn over a target's own pixels (a bitmap's), a group blends with them
// as it blends with fills below it: painting the backdrop first and the
// group over it gives the picture of one pass with both. It used to blend
// with nothing there and then lie over the pixels as if normal.
TEST(BlendGroupTest, GroupsOverATargetsOwnPixelsBlendWithThemAsWithFillsBelow) {
  const int W = 48, H = 40;
  const std::vector<Shape> below = {{rect(0, 0, 48, 40), 0xFF3060C0}, {rect(0, 8, 48, 16), 0xFFF0E020},
                                    {rect(20, 0, 30, 40), 0x80FFFFFF}};
  const std::vector<Shape> inside = {{circle(18, 20, 14), 0xB0E04000}, {circle(30, 20, 14), 0x9000C080}};
  for (uint8_t mode : {kBlendMultiply, kBlendScreen, kBlendDifference, kBlendOverlay, kBlendSubtract}) {
    // Both pictures' fills, kept in place while painted.
    std::vector<FillStyle> fills;
    fills.reserve(2 * (below.size() + inside.size()));
    std::vector<std::vector<EdgeRecord>> edges(2 * (below.size() + inside.size()));
    auto add = [&](RenderContext& ctx, const Shape& sh, int32_t group) {
      fills.push_back(solidFill(sh.argb));
      std::vector<EdgeRecord>& e = edges[fills.size() - 1];
      appendEdges(e, sh.path, 4, &fills.back(), kRuleNonZero);
      ASSERT_TRUE(ctx.addEdges(chain(e), RenderContext::kNoClip, group));
    };
    auto once = surface(W, H), twice = surface(W, H);
    RenderContext one;
    one.setTarget(once.get(), nullptr, 4);
    for (const Shape& sh : below) add(one, sh, RenderContext::kNoGroup);
    int32_t g = one.newBlendGroup(mode);
    for (const Shape& sh : inside) add(one, sh, g);
    one.paint();
    RenderContext first;
    first.setTarget(twice.get(), nullptr, 4);
    for (const Shape& sh : below) add(first, sh, RenderContext::kNoGroup);
    first.paint();
    RenderContext over;
    over.setTarget(twice.get(), nullptr, 4);
    over.compositeOverTarget = true;
    g = over.newBlendGroup(mode);
    for (const Shape& sh : inside) add(over, sh, g);
    over.paint();
    int worst = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        for (int k = 0; k < 32; k += 8)
          worst = std::max(worst, std::abs(int((once->row32(y)[x] >> k) & 255) - int((twice->row32(y)[x] >> k) & 255)));
    EXPECT_LE(worst, 1) << int(mode);
  }
}

// A group's colour transform applies to the group's result: two opaque
// squares at half alpha show only the upper one where they overlap.
TEST(BlendGroupTest, GroupTransformAppliesToTheCompositedGroup) {
  const int W = 32, H = 20;
  auto s = surface(W, H);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 2);
  FillStyle white = solidFill(0xFFFFFFFF), red = solidFill(0xFFFF0000), blue = solidFill(0xFF0000FF);
  std::vector<EdgeRecord> a, b, c;
  appendEdges(a, rect(0, 0, 32, 20), 2, &white, kRuleNonZero);
  appendEdges(b, rect(2, 2, 20, 18), 2, &red, kRuleNonZero);
  appendEdges(c, rect(12, 2, 30, 18), 2, &blue, kRuleNonZero);
  ColorTransformRecord half;
  half.alphaMultiplier = 128;
  ASSERT_TRUE(ctx.addEdges(chain(a)));
  int32_t g = ctx.newBlendGroup(kBlendLayer, &half);
  ASSERT_TRUE(ctx.addEdges(chain(b), RenderContext::kNoClip, g));
  ASSERT_TRUE(ctx.addEdges(chain(c), RenderContext::kNoClip, g));
  ctx.paint();
  std::vector<double> ref = runReference("cairo 32 20 winding\n#FFFFFFFF " + pathText(rect(0, 0, 32, 20)) +
                                         "\ngroup\n#FFFF0000 " + pathText(rect(2, 2, 20, 18)) + "\n#FF0000FF " +
                                         pathText(rect(12, 2, 30, 18)) + "\nendgroup layer 0.5\n");
  ASSERT_EQ(ref.size(), size_t(W * H * 4));
  EXPECT_LE(worstAgainst(*s, ref), 2);
  // Blue over white at half, and no red under it.
  const uint32_t mid = s->row32(10)[16];
  EXPECT_EQ(mid & 0xFF0000FFu, 0xFF0000FFu);
  EXPECT_EQ((mid >> 16) & 255, (mid >> 8) & 255);
  EXPECT_NEAR(double((mid >> 8) & 255), 128, 1);
  // A full transform (colour multipliers and offsets) maps the group's colours.
  auto t = surface(4, 4);
  ctx.setTarget(t.get(), nullptr, 2);
  std::vector<EdgeRecord> d;
  appendEdges(d, rect(0, 0, 4, 4), 2, &red, kRuleNonZero);
  ColorTransformRecord swap;
  swap.redMultiplier = 0;
  swap.greenOffset = 255;
  swap.flags = 1;
  g = ctx.newBlendGroup(kBlendNormal, &swap);
  ASSERT_TRUE(ctx.addEdges(chain(d), RenderContext::kNoClip, g));
  ctx.paint();
  EXPECT_EQ(t->row32(1)[1], 0xFF00FF00u);
}

TEST(BlendGroupTest, AlphaAndEraseGroupsOutsideLayersPaintNothing) {
  for (uint8_t mode : {kBlendAlpha, kBlendErase}) {
    auto s = surface(8, 8);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, 2);
    FillStyle grey = solidFill(0xFF808080), red = solidFill(0xFFFF0000);
    std::vector<EdgeRecord> a, b;
    appendEdges(a, rect(0, 0, 8, 8), 2, &grey, kRuleNonZero);
    appendEdges(b, rect(0, 0, 8, 8), 2, &red, kRuleNonZero);
    ASSERT_TRUE(ctx.addEdges(chain(a)));
    int32_t g = ctx.newBlendGroup(mode);
    int32_t inner = ctx.newBlendGroup(kBlendNormal, nullptr, g);  // and what is nested in them
    ASSERT_TRUE(ctx.addEdges(chain(b), RenderContext::kNoClip, inner));
    ctx.paint();
    EXPECT_EQ(s->row32(4)[4], 0xFF808080u) << int(mode);
    // Inside a layer they apply: alpha keeps the grey where the red is opaque, erase clears it.
    ctx.setTarget(s.get(), nullptr, 2);
    ctx.alphaModesApply = true;
    ASSERT_TRUE(ctx.addEdges(chain(a)));
    g = ctx.newBlendGroup(mode);
    ASSERT_TRUE(ctx.addEdges(chain(b), RenderContext::kNoClip, g));
    ctx.paint();
    EXPECT_EQ(s->row32(4)[4], mode == kBlendAlpha ? 0xFF808080u : 0u) << int(mode);
  }
}

// Inside another group (a layer) they act on that group's picture where they
// lie, on any target: the layer's red is cut to 0x66 (the child's alpha 0x99
// erased) or kept at 0x99 (alpha), then shown over the grey. They used to
// paint nothing there too.
TEST(BlendGroupTest, AlphaAndEraseGroupsInsideAGroupCutItsPicture) {
  for (uint8_t mode : {kBlendAlpha, kBlendErase}) {
    auto s = surface(8, 8);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, 2);
    FillStyle grey = solidFill(0xFF808080), red = solidFill(0xFFFF0000), cut = solidFill(0x990000FF);
    std::vector<EdgeRecord> a, b, c;
    appendEdges(a, rect(0, 0, 8, 8), 2, &grey, kRuleNonZero);
    appendEdges(b, rect(0, 0, 8, 8), 2, &red, kRuleNonZero);
    appendEdges(c, rect(4, 0, 8, 8), 2, &cut, kRuleNonZero);
    ASSERT_TRUE(ctx.addEdges(chain(a)));
    const int32_t layer = ctx.newBlendGroup(kBlendLayer);
    ASSERT_TRUE(ctx.addEdges(chain(b), RenderContext::kNoClip, layer));
    const int32_t g = ctx.newBlendGroup(mode, nullptr, layer);
    ASSERT_TRUE(ctx.addEdges(chain(c), RenderContext::kNoClip, g));
    ctx.paint();
    const uint32_t kept = mode == kBlendAlpha ? 0x99 : 0x66;
    auto over = [&](uint32_t k) {  // k/255 of the red over the grey
      const uint32_t r = (0xFF * k + 0x80 * (255 - k) + 127) / 255, gb = (0x80 * (255 - k) + 127) / 255;
      return 0xFF000000u | r << 16 | gb << 8 | gb;
    };
    EXPECT_EQ(s->row32(4)[1], 0xFFFF0000u) << int(mode);  // beside the child the layer is untouched
    for (int lane : {0, 8, 16}) {
      EXPECT_NEAR(double(s->row32(4)[6] >> lane & 255), double(over(kept) >> lane & 255), 2)
          << int(mode) << std::hex << " " << s->row32(4)[6];
    }
  }
}

TEST(BlendGroupTest, NestingStopsAtTheDepthLimitAndBadIdsFileNothing) {
  auto s = surface(4, 4);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 2);
  int32_t g = RenderContext::kNoGroup, last = g;
  for (int i = 0; i < kBlendGroupDepth + 1; i++) {
    last = g;
    g = ctx.newBlendGroup(i % 2 ? kBlendMultiply : kBlendLayer, nullptr, g);
  }
  EXPECT_EQ(g, last);  // the 25th level is its parent
  FillStyle red = solidFill(0xFFFF0000);
  std::vector<EdgeRecord> e;
  appendEdges(e, rect(0, 0, 4, 4), 2, &red, kRuleNonZero);
  EXPECT_FALSE(ctx.addEdges(chain(e), RenderContext::kNoClip, 99));
  EXPECT_FALSE(ctx.addEdges(chain(e), RenderContext::kNoClip, -4));
  ASSERT_TRUE(ctx.addEdges(chain(e), RenderContext::kNoClip, g));
  ctx.paint();
  // Multiply of opaque red onto transparent levels is red.
  EXPECT_EQ(s->row32(2)[2], 0xFFFF0000u);
  // An unknown parent counts as none; a mode past the last is normal.
  int32_t top = ctx.newBlendGroup(200, nullptr, 1234);
  EXPECT_GE(top, 0);
}

// Clipped and grouped content among plain shapes: identical in one band and many.
TEST(BlendGroupTest, GroupedFramesAreIdenticalInOneBandOrMany) {
  const int W = 200, H = 150;
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> ux(-10, W + 10), uy(-10, H + 10), ur(4, 40);
  std::vector<Path> paths;
  std::vector<FillStyle> fills;
  for (int i = 0; i < 200; i++) {
    paths.push_back(circle(ux(rng), uy(rng), ur(rng)));
    fills.push_back(solidFill(uint32_t(rng()) | (i % 3 ? 0xFF000000u : 0)));
  }
  RenderWorkerPool pool(8);
  auto paint = [&](RenderWorkerPool* workers, CpuBitmapSurface* out) {
    RenderContext ctx;
    ctx.setTarget(out, nullptr, 4);
    ctx.workerPool = workers;
    ctx.parallelMinPixels = 0;
    ctx.paintBackground(0x405060, false);
    std::vector<std::vector<EdgeRecord>> edges(paths.size());
    int32_t group = RenderContext::kNoGroup, clip = RenderContext::kNoClip;
    ColorTransformRecord ct;
    ct.alphaMultiplier = 200;
    for (size_t i = 0; i < paths.size(); i++) {
      appendEdges(edges[i], paths[i], 4, &fills[i], kRuleNonZero);
      if (i % 25 == 0) group = ctx.newBlendGroup(uint8_t(3 + (i / 25) % 12), i % 50 ? nullptr : &ct,
                                                 i % 75 ? group : RenderContext::kNoGroup);
      if (i % 40 == 0) {
        clip = ctx.newClip();
        ctx.addClipEdges(clip, chain(edges[i]));
        continue;
      }
      ctx.addEdges(chain(edges[i]), i % 3 ? RenderContext::kNoClip : clip, i % 2 ? group : RenderContext::kNoGroup);
    }
    ctx.paint();
  };
  auto one = surface(W, H, 0xDEADBEEF), many = surface(W, H, 0xDEADBEEF);
  paint(nullptr, one.get());
  paint(&pool, many.get());
  writePng(*one, "blend_scene");
  EXPECT_EQ(0, std::memcmp(one->pixels(), many->pixels(), size_t(one->byteSize())));
}

}  // namespace
}  // namespace qz
