// Clips in the rasteriser: content filed inside clip regions (masks, clip
// layers, scroll rectangles) against cairo clipping the same paths, nested
// clips, clips widened by several filings, and frames that stay identical
// whatever the bands, threads or dirty rectangles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "render/driver/RenderWorkerPool.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "support/render/RasterTestSupport.h"

namespace qz {
namespace {

using namespace rastertest;

std::unique_ptr<CpuBitmapSurface> clipSurface(int w, int h, uint32_t fill = 0) {
  auto s = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
  s->fill(fill);
  return s;
}

// A circle of eight quadratic arcs.
Path clipCircle(double cx, double cy, double r) {
  Path p;
  const double k = r / std::cos(M_PI / 8);
  for (int i = 0; i < 8; i++) {
    double a = M_PI / 4 * (i + 1), m = a - M_PI / 8;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a), true, cx + k * std::cos(m), cy + k * std::sin(m)});
  }
  return p;
}

Path clipRect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Path star(double cx, double cy, double r0, double r1, int points) {
  Path p;
  for (int i = 0; i < points * 2; i++) {
    double a = M_PI * i / points, r = (i & 1) ? r1 : r0;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

// One scene: filings in order, each either clip edges or content.
struct Filing {
  enum What { Content, NewClip, ClipEdges } what;
  std::vector<Path> paths;  // content or clip outline(s), one fill
  uint32_t argb = 0;        // content colour
  int clip = -1;            // content's clip, or the clip the edges widen, or a new clip's parent (scene indices)
  uint8_t rule = kRuleNonZero;
};

// Paints the scene, and builds cairo's job for it: a cairo clip is the
// intersection of the paths of the clip and all its parents; a clip widened
// twice is one clip path holding both outlines (winding: their union).
struct Scene {
  int W, H;
  std::vector<Filing> filings;
};

void paintScene(const Scene& sc, CpuBitmapSurface* out, RenderWorkerPool* pool, const SRECT* dirty, int scale) {
  RenderContext ctx;
  ctx.setTarget(out, dirty, scale);
  ctx.workerPool = pool;
  ctx.parallelMinPixels = 0;
  std::vector<FillStyle> fills(sc.filings.size() * 2);
  std::vector<std::vector<EdgeRecord>> edges(sc.filings.size());
  std::vector<int32_t> ids;
  for (size_t i = 0; i < sc.filings.size(); i++) {
    const Filing& f = sc.filings[i];
    if (f.what == Filing::NewClip) {
      ids.push_back(ctx.newClip(f.clip < 0 ? RenderContext::kNoClip : ids[size_t(f.clip)]));
      continue;
    }
    fills[i] = f.what == Filing::Content ? solidFill(f.argb) : FillStyle{};
    if (f.what == Filing::ClipEdges) fills[i].kind = FillStyle::Kind::ClipMask;
    for (const Path& p : f.paths) appendEdges(edges[i], p, scale, &fills[i], f.rule);
    if (f.what == Filing::ClipEdges) {
      ASSERT_TRUE(ctx.addClipEdges(ids[size_t(f.clip)], chain(edges[i])));
    } else {
      ctx.addEdges(chain(edges[i]), f.clip < 0 ? RenderContext::kNoClip : ids[size_t(f.clip)]);
    }
  }
  ctx.paint();
}

std::string cairoJob(const Scene& sc) {
  std::string job = "cairo " + std::to_string(sc.W) + " " + std::to_string(sc.H) + " winding\n";
  std::vector<int> parents;
  std::vector<std::vector<const Path*>> outlines;
  for (const Filing& f : sc.filings) {
    if (f.what == Filing::NewClip) {
      parents.push_back(f.clip);
      outlines.emplace_back();
    } else if (f.what == Filing::ClipEdges) {
      for (const Path& p : f.paths) outlines[size_t(f.clip)].push_back(&p);
    }
  }
  for (const Filing& f : sc.filings) {
    if (f.what != Filing::Content) continue;
    job += "noclip\n";
    for (int c = f.clip; c >= 0; c = parents[size_t(c)]) {
      job += "clip";
      if (outlines[size_t(c)].empty()) job += " M -10 -10 L -9 -10 L -9 -9 Z";  // shows nothing here
      for (const Path* p : outlines[size_t(c)]) job += " " + pathText(*p);
      job += "\n";
    }
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%08X", f.argb);
    for (const Path& p : f.paths) job += std::string(colour) + " " + pathText(p) + "\n";
  }
  return job;
}

TEST(ClipTest, ClippedContentAgreesWithCairo) {
  const int W = 64, H = 64;
  const Path background = clipRect(0, 0, 64, 64);
  struct Case {
    const char* name;
    Scene scene;
  } cases[] = {
      {"star_in_circle",
       {W, H,
        {{Filing::Content, {background}, 0xFFFFFFFF},
         {Filing::NewClip, {}, 0, -1},
         {Filing::ClipEdges, {clipCircle(30, 34, 22)}, 0, 0},
         {Filing::Content, {star(32, 32, 31, 12, 5)}, 0xFFE02020, 0, kRuleEvenOdd}}}},
      {"nested_clips",
       {W, H,
        {{Filing::Content, {background}, 0xFFFFFFFF},
         {Filing::NewClip, {}, 0, -1},
         {Filing::ClipEdges, {clipCircle(32, 32, 26)}, 0, 0},
         {Filing::NewClip, {}, 0, 0},
         {Filing::ClipEdges, {clipRect(20.5, 4.25, 58.75, 40.5)}, 0, 1},
         {Filing::Content, {clipRect(0, 0, 64, 64)}, 0xFF2040E0, 1},
         {Filing::Content, {{{2, 60}, {62, 44}, {30, 10}}}, 0xC000A000, 0}}}},
      {"clip_widened_twice_translucent",
       {W, H,
        {{Filing::Content, {background}, 0xFF808080},
         {Filing::NewClip, {}, 0, -1},
         {Filing::ClipEdges, {clipCircle(22, 24, 16)}, 0, 0},
         {Filing::ClipEdges, {clipCircle(42, 40, 18)}, 0, 0},
         {Filing::Content, {clipRect(4, 8, 60, 58)}, 0x80FF8000, 0},
         {Filing::Content, {clipRect(28, 2, 36, 62)}, 0xFF000000}}}},
      {"empty_clip_hides",
       {W, H,
        {{Filing::Content, {background}, 0xFFFFFFFF},
         {Filing::NewClip, {}, 0, -1},
         {Filing::Content, {clipRect(8, 8, 56, 56)}, 0xFFFF0000, 0}}}},
  };
  for (const Case& c : cases) {
    auto s = clipSurface(W, H);
    paintScene(c.scene, s.get(), nullptr, nullptr, 4);
    writePng(*s, std::string("clip_") + c.name);
    std::vector<double> ref = runReference(cairoJob(c.scene));
    ASSERT_EQ(ref.size(), size_t(W * H * 4)) << "cairo reference did not run";
    int worst = 0;
    double sum = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        uint32_t p = s->row32(y)[x];
        int got[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
        for (int k = 0; k < 4; k++) {
          int d = std::abs(got[k] - int(ref[size_t((y * W + x) * 4 + k)]));
          worst = std::max(worst, d);
          sum += d;
        }
      }
    // Edge pixels differ by the sample grid (a clip and a content edge in one
    // pixel: samples of both against cairo's product of coverages).
    EXPECT_LE(worst, 255 / 4 + 8) << c.name;
    EXPECT_LE(sum / (W * H * 4), 1.5) << c.name;
  }
}

// A clip mask made of two fills of one shape meeting on a two-fill edge
// has no seam, and content shows exactly inside it.
TEST(ClipTest, TwoFillMaskEdgesClipWithoutASeam) {
  auto s = clipSurface(20, 10);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 4);
  FillStyle m0, m1, red = solidFill(0xFFFF0000);
  m0.kind = m1.kind = FillStyle::Kind::ClipMask;
  auto edge = [](FillStyle* f0, FillStyle* f1, int x0, int y0, int x1, int y1) {
    EdgeRecord e;
    e.fill0 = f0;
    e.fill1 = f1;
    e.rule = kRuleTwoFill;
    e.x0 = x0, e.y0 = y0, e.x1 = x1, e.y1 = y1;
    return e;
  };
  std::vector<EdgeRecord> mask = {edge(&m0, nullptr, 8, 0, 8, 40), edge(&m0, &m1, 37, 0, 45, 40),
                                  edge(&m1, nullptr, 72, 0, 72, 40)};
  std::vector<EdgeRecord> content;
  appendEdges(content, clipRect(0, 0, 20, 10), 4, &red, kRuleNonZero);
  int32_t clip = ctx.newClip();
  ASSERT_TRUE(ctx.addClipEdges(clip, chain(mask)));
  ASSERT_TRUE(ctx.addEdges(chain(content), clip));
  ctx.paint();
  for (int x = 0; x < 20; x++) {
    uint32_t want = x >= 2 && x < 18 ? 0xFFFF0000u : 0u;
    EXPECT_EQ(s->row32(5)[x], want) << x;
  }
}

// What is under a clipped opaque fill still shows outside its clip, a
// fill above it still hides it, and a fill filed both as clip and as
// content plays both parts.
TEST(ClipTest, ClippedFillsHideOnlyInsideTheirClip) {
  auto s = clipSurface(16, 8);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 2);
  FillStyle green = solidFill(0xFF00FF00), red = solidFill(0xFFFF0000), blue = solidFill(0xFF0000FF);
  std::vector<EdgeRecord> under, clipped, over, clipEdges;
  appendEdges(under, clipRect(0, 0, 16, 8), 2, &green, kRuleNonZero);
  appendEdges(clipped, clipRect(0, 0, 16, 8), 2, &red, kRuleNonZero);
  appendEdges(over, clipRect(12, 0, 16, 8), 2, &blue, kRuleNonZero);
  appendEdges(clipEdges, clipRect(4, 0, 14, 8), 2, &blue, kRuleNonZero);
  ASSERT_TRUE(ctx.addEdges(chain(under)));
  int32_t clip = ctx.newClip();
  ASSERT_TRUE(ctx.addClipEdges(clip, chain(clipEdges)));
  ASSERT_TRUE(ctx.addEdges(chain(clipped), clip));
  ASSERT_TRUE(ctx.addEdges(chain(over)));
  ctx.paint();
  const uint32_t want[16] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000, 0xFFFF0000,
                             0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000,
                             0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  for (int x = 0; x < 16; x++) EXPECT_EQ(s->row32(4)[x], want[x]) << x;
}

TEST(ClipTest, BadClipIdsFileNothingAndEmptyEdgeListsStayEmpty) {
  auto s = clipSurface(8, 8, 0x11223344);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 4);
  FillStyle red = solidFill(0xFFFF0000), mask;
  mask.kind = FillStyle::Kind::ClipMask;
  std::vector<EdgeRecord> e, m;
  appendEdges(e, clipRect(0, 0, 8, 8), 4, &red, kRuleNonZero);
  appendEdges(m, clipRect(0, 0, 8, 8), 4, &mask, kRuleNonZero);
  EXPECT_FALSE(ctx.addEdges(chain(e), 7));
  EXPECT_FALSE(ctx.addEdges(chain(e), -5));
  EXPECT_FALSE(ctx.addClipEdges(3, chain(m)));
  // A clip under a parent that does not exist never shows.
  int32_t orphan = ctx.newClip(12);
  EXPECT_TRUE(ctx.addClipEdges(orphan, chain(m)));
  EXPECT_TRUE(ctx.addEdges(chain(e), orphan));
  int32_t empty = ctx.newClip();
  EXPECT_FALSE(ctx.addClipEdges(empty, nullptr));
  EXPECT_TRUE(ctx.addEdges(chain(e), empty));
  // A clip record without its first fill files nothing.
  m[2].fill0 = nullptr;
  int32_t broken = ctx.newClip();
  EXPECT_FALSE(ctx.addClipEdges(broken, chain(m)));
  ctx.paint();
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(s->row32(y)[x], 0x11223344u) << x << "," << y;
  // Ids end with the picture.
  ctx.reset();
  EXPECT_FALSE(ctx.addEdges(chain(e), orphan));
}

// Many clipped shapes under nested clips: one band, many bands on 8
// workers, and three dirty rectangles tiling the frame give the same pixels.
TEST(ClipTest, ClippedFramesAreIdenticalWhateverTheBandsAndClips) {
  const int W = 200, H = 160;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ux(-10, W + 10), uy(-10, H + 10), ur(3, 45);
  Scene sc{W, H, {{Filing::Content, {clipRect(0, 0, W, H)}, 0xFF203040}}};
  int clips = 0;
  for (int i = 0; i < 120; i++) {
    double cx = ux(rng), cy = uy(rng), r = ur(rng);
    if (i % 10 == 0) {
      // A new clip, nested in the last one half the time, widened by one or two outlines.
      sc.filings.push_back({Filing::NewClip, {}, 0, (i % 20 == 0 || clips == 0) ? -1 : clips - 1});
      sc.filings.push_back({Filing::ClipEdges, {clipCircle(cx, cy, r * 1.5)}, 0, clips});
      if (i % 30 == 0) sc.filings.push_back({Filing::ClipEdges, {star(cy, cx, r, r / 2, 4)}, 0, clips, kRuleEvenOdd});
      clips++;
      continue;
    }
    uint32_t colour = uint32_t(rng()) | (i % 3 ? 0xFF000000u : 0u);
    sc.filings.push_back({Filing::Content, {star(cx, cy, r, r * 0.4, 3 + i % 4)}, colour, i % 4 ? clips - 1 : -1,
                          uint8_t(i % 2 ? kRuleNonZero : kRuleEvenOdd)});
  }
  RenderWorkerPool pool(8);
  auto one = clipSurface(W, H, 0xDEADBEEF);
  paintScene(sc, one.get(), nullptr, nullptr, 4);
  writePng(*one, "clip_scene");
  auto many = clipSurface(W, H, 0xDEADBEEF);
  paintScene(sc, many.get(), &pool, nullptr, 4);
  EXPECT_EQ(0, std::memcmp(one->pixels(), many->pixels(), size_t(one->byteSize())));
  auto tiles = clipSurface(W, H, 0xDEADBEEF);
  SRECT parts[] = {{0, 71, 0, 53}, {71, W, 0, 53}, {0, W, 53, H}};
  for (const SRECT& c : parts) paintScene(sc, tiles.get(), &pool, &c, 4);
  EXPECT_EQ(0, std::memcmp(one->pixels(), tiles->pixels(), size_t(one->byteSize())));
}

}  // namespace
}  // namespace qz
