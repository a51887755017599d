// The CPU rasteriser: coverage against exact polygon areas and against
// cairo filling the same paths, the three fill rules, depth order and
// translucency, identical frames whatever the band split, thread count or
// clip, and hostile geometry that must neither crash nor write outside
// the surface. Every scene is also written as PNG next to the test binary.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "render/driver/RenderWorkerPool.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/BlendModes.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/GlyphRun.h"
#include "render/raster/GradientFill.h"
#include "render/raster/RenderContext.h"
#include "render/raster/Rgb555.h"
#include "support/render/RasterTestSupport.h"

namespace qz {
namespace {

using namespace rastertest;

std::unique_ptr<CpuBitmapSurface> rasterSurface(int w, int h, uint32_t fill = 0) {
  auto s = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
  s->fill(fill);
  return s;
}

uint8_t alphaAt(const CpuBitmapSurface& s, int x, int y) { return uint8_t(s.row32(y)[x] >> 24); }

Path rasterStar(double cx, double cy, double r0, double r1, int points, double turn = 0) {
  Path p;
  for (int i = 0; i < points * 2; i++) {
    double a = turn + M_PI * i / points, r = (i & 1) ? r1 : r0;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

// Vertices on a quarter-pixel grid, so every scale from 4 up holds them exactly.
Path snap(Path p) {
  for (PathPoint& q : p) {
    q.x = std::round(q.x * 4) / 4;
    q.y = std::round(q.y * 4) / 4;
    q.cx = std::round(q.cx * 4) / 4;
    q.cy = std::round(q.cy * 4) / 4;
  }
  return p;
}

// Coverage of simple polygons against the exact area of each pixel.
TEST(RasterTest, CoverageMatchesExactAreaWithinTheScaleTolerance) {
  const int W = 48, H = 40;
  std::vector<Path> polys = {
      snap({{3.25, 2.5}, {40.75, 6.25}, {20.5, 37.75}}),                              // thin-ish triangle
      snap({{5, 5}, {30, 5}, {30, 12}, {12, 12}, {12, 30}, {5, 30}}),                  // concave L, whole pixels
      snap({{24.3, 20.1}, {45.2, 24.9}, {41.7, 38.3}, {20.8, 33.6}}),                  // rotated quad
      snap({{1.1, 38.9}, {47.0, 38.1}, {47.0, 39.6}}),                                 // sliver
  };
  for (int scale : {4, 8, 16}) {
    for (size_t k = 0; k < polys.size(); k++) {
      auto s = rasterSurface(W, H);
      RenderContext ctx;
      ctx.setTarget(s.get(), nullptr, scale);
      FillStyle black = solidFill(0xFF000000);
      std::vector<EdgeRecord> edges;
      appendEdges(edges, polys[k], scale, &black, kRuleEvenOdd);
      ASSERT_TRUE(ctx.addEdges(chain(edges)));
      ctx.paint();
      std::vector<double> exact =
          runReference("coverage " + std::to_string(W) + " " + std::to_string(H) + "\n" + polygonText(polys[k]) + "\n");
      ASSERT_EQ(exact.size(), size_t(W * H)) << "the python reference did not run";
      double sumErr = 0, sumExact = 0, worst = 0;
      for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
          double e = exact[size_t(y * W + x)], got = alphaAt(*s, x, y);
          worst = std::max(worst, std::fabs(got - e));
          sumErr += got - e;
          sumExact += e;
        }
      }
      // An s x s grid is off by at most about one sample row or column per
      // edge crossing a pixel; over the picture the errors cancel.
      EXPECT_LE(worst, 255.0 / scale + 2) << "scale " << scale << " polygon " << k;
      EXPECT_LE(std::fabs(sumErr), sumExact * 0.01 + 255) << "scale " << scale << " polygon " << k;
      if (scale == 4) writePng(*s, "coverage_" + std::to_string(k));
    }
  }
}

// Stars under both rules and quadratic curves, against cairo.
TEST(RasterTest, RulesAndCurvesAgreeWithCairo) {
  const int W = 64, H = 64;
  Path curvy = snap({{8, 32}, {32, 8, true, 8, 8}, {56, 32, true, 56, 8}, {32, 56, true, 56, 56},
                     {8, 32, true, 8, 56}});
  struct Case { const char* name; Path path; uint8_t rule; } cases[] = {
      {"star_evenodd", snap(rasterStar(32, 32, 30, 12, 5)), kRuleEvenOdd},
      {"pentagram_evenodd", snap(rasterStar(32, 32, 30, 30, 5)), kRuleEvenOdd},
      {"curves", curvy, kRuleEvenOdd},
  };
  for (const Case& c : cases) {
    Path path = c.path;
    if (std::string(c.name) == "pentagram_evenodd") {
      // Visit every second point: a self-crossing pentagram with a hole under even-odd.
      Path p;
      for (int i = 0; i < 5; i++) p.push_back(path[size_t((i * 4) % 10)]);
      path = p;
    }
    for (uint8_t rule : {kRuleEvenOdd, kRuleNonZero}) {
      auto s = rasterSurface(W, H);
      RenderContext ctx;
      ctx.setTarget(s.get(), nullptr, 4);
      FillStyle black = solidFill(0xFF000000);
      std::vector<EdgeRecord> edges;
      appendEdges(edges, path, 4, &black, rule);
      ASSERT_TRUE(ctx.addEdges(chain(edges)));
      ctx.paint();
      std::string job = "cairo 64 64 " + std::string(rule == kRuleEvenOdd ? "evenodd" : "winding") + "\n" +
                        pathText(path) + "\n";
      std::vector<double> ref = runReference(job);
      ASSERT_EQ(ref.size(), size_t(W * H * 4)) << "cairo reference did not run";
      int worst = 0;
      long sumErr = 0;
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          int d = int(alphaAt(*s, x, y)) - int(ref[size_t((y * W + x) * 4)]);
          worst = std::max(worst, std::abs(d));
          sumErr += d;
        }
      EXPECT_LE(worst, 255 / 4 + 8) << c.name << " rule " << int(rule);
      EXPECT_LE(std::labs(sumErr), 255 * 4) << c.name << " rule " << int(rule);
      writePng(*s, std::string(c.name) + (rule == kRuleEvenOdd ? "_eo" : "_nz"));
    }
  }
}

// Translucent overlapping fills over an opaque background, against cairo painting them in order.
TEST(RasterTest, TranslucentStackAgreesWithCairoOverWhite) {
  const int W = 80, H = 60;
  struct Shape { Path path; uint32_t argb; };
  std::vector<Shape> shapes = {
      {snap({{0, 0}, {80, 0}, {80, 60}, {0, 60}}), 0xFFFFFFFF},
      {snap(rasterStar(30, 30, 26, 10, 6)), 0x80FF0000},
      {snap({{35.5, 8.25}, {74.75, 14.5}, {60.25, 55.75}, {28, 44}}), 0xC00040FF},
      {snap({{10, 40}, {70, 20}, {50, 58}}), 0x4000FF00},
  };
  auto s = rasterSurface(W, H);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 4);
  std::vector<FillStyle> fills;
  for (const Shape& sh : shapes) fills.push_back(solidFill(sh.argb));
  std::string job = "cairo 80 60 winding\n";
  for (size_t i = 0; i < shapes.size(); i++) {
    std::vector<EdgeRecord> edges;
    appendEdges(edges, shapes[i].path, 4, &fills[i], kRuleNonZero);
    ASSERT_TRUE(ctx.addEdges(chain(edges)));
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%08X ", shapes[i].argb);
    job += colour + pathText(shapes[i].path) + "\n";
  }
  ctx.paint();
  writePng(*s, "translucent_stack");
  std::vector<double> ref = runReference(job);
  ASSERT_EQ(ref.size(), size_t(W * H * 4));
  int worst = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint32_t p = s->row32(y)[x];
      int got[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
      for (int c = 0; c < 4; c++) worst = std::max(worst, std::abs(got[c] - int(ref[size_t((y * W + x) * 4 + c)])));
    }
  // Rounding of 1/256 against 1/255 per layer inside; a sample grid at the edges.
  EXPECT_LE(worst, 255 / 4 + 8);
}

TEST(RasterTest, FillRuleCornerCases) {
  const int W = 20, H = 20;
  Path square = {{2, 2}, {18, 2}, {18, 18}, {2, 18}};
  struct Case { const char* name; uint8_t rule; int copies; bool filled; } cases[] = {
      {"even-odd twice vanishes", kRuleEvenOdd, 2, false},
      {"non-zero twice stays", kRuleNonZero, 2, true},
      {"non-zero 255 windings", kRuleNonZero, 255, true},
      {"non-zero 256 windings wrap to outside", kRuleNonZero, 256, false},
  };
  for (const Case& c : cases) {
    auto s = rasterSurface(W, H);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, 2);
    FillStyle red = solidFill(0xFFFF0000);
    std::vector<EdgeRecord> edges;
    for (int i = 0; i < c.copies; i++) appendEdges(edges, square, 2, &red, c.rule);
    ASSERT_TRUE(ctx.addEdges(chain(edges)));
    ctx.paint();
    EXPECT_EQ(s->row32(10)[10], c.filled ? 0xFFFF0000u : 0u) << c.name;
  }
}

// Two fills of one shape sharing a boundary at a fractional x: no seam.
TEST(RasterTest, TwoFillEdgesLeaveNoSeam) {
  auto s = rasterSurface(20, 10);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 4);
  FillStyle red = solidFill(0xFFFF0000), blue = solidFill(0xFF0000FF);
  auto edge = [](FillStyle* f0, FillStyle* f1, int x0, int y0, int x1, int y1) {
    EdgeRecord e;
    e.fill0 = f0;
    e.fill1 = f1;
    e.rule = kRuleTwoFill;
    e.x0 = x0, e.y0 = y0, e.x1 = x1, e.y1 = y1;
    return e;
  };
  // Left border red, shared slanted border red|blue, right border blue (units of 1/4 pixel).
  std::vector<EdgeRecord> edges = {edge(&red, nullptr, 4, 0, 4, 40), edge(&red, &blue, 37, 0, 45, 40),
                                   edge(&blue, nullptr, 76, 0, 76, 40)};
  ASSERT_TRUE(ctx.addEdges(chain(edges)));
  ctx.paint();
  writePng(*s, "two_fill");
  for (int y = 0; y < 10; y++)
    for (int x = 1; x < 19; x++) EXPECT_EQ(alphaAt(*s, x, y), 255) << x << "," << y;
  EXPECT_EQ(s->row32(5)[3], 0xFFFF0000u);
  EXPECT_EQ(s->row32(5)[15], 0xFF0000FFu);
}

TEST(RasterTest, LaterLayersPaintOverEarlierAndHiddenFillsDoNotShow) {
  auto s = rasterSurface(16, 16);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 4);
  FillStyle under = solidFill(0xFF00FF00), over = solidFill(0xFFFF0000);
  std::vector<EdgeRecord> a, b;
  appendEdges(a, {{0, 0}, {16, 0}, {16, 16}, {0, 16}}, 4, &under, kRuleEvenOdd);
  appendEdges(b, {{4, 4}, {12, 4}, {12, 12}, {4, 12}}, 4, &over, kRuleEvenOdd);
  ASSERT_TRUE(ctx.addEdges(chain(a)));
  ASSERT_TRUE(ctx.addEdges(chain(b)));
  ctx.paint();
  EXPECT_EQ(s->row32(8)[8], 0xFFFF0000u);
  EXPECT_EQ(s->row32(1)[1], 0xFF00FF00u);
  // Filed in the other order the green layer hides the red one entirely.
  auto s2 = rasterSurface(16, 16);
  ctx.setTarget(s2.get(), nullptr, 4);
  ASSERT_TRUE(ctx.addEdges(chain(b)));
  ASSERT_TRUE(ctx.addEdges(chain(a)));
  ctx.paint();
  EXPECT_EQ(s2->row32(8)[8], 0xFF00FF00u);
  // A wholly transparent solid files nothing.
  FillStyle clear = solidFill(0x00000000);
  std::vector<EdgeRecord> c;
  appendEdges(c, {{0, 0}, {4, 0}, {4, 4}}, 4, &clear, kRuleEvenOdd);
  EXPECT_FALSE(ctx.addEdges(chain(c)));
  // A record without its first fill files nothing.
  c[1].fill0 = nullptr;
  FillStyle red = solidFill(0xFFFF0000);
  c[0].fill0 = c[2].fill0 = &red;
  EXPECT_FALSE(ctx.addEdges(chain(c)));
}

// A frame of 100,000 layers: each cell of a grid is painted over twenty
// times by small opaque squares, so layers filed late in the frame must
// still cover those filed early, against cairo painting them in order.
TEST(RasterTest, LayersPastThirtyTwoThousandStillPaintOverEarlierOnes) {
  constexpr int W = 800, H = 400, kCell = 8, kCols = W / kCell, kCells = kCols * (H / kCell), kRounds = 20;
  static_assert(kCells * kRounds == 100000);
  static const uint32_t kPalette[] = {0xFFE04040, 0xFF40B050, 0xFF3060D0, 0xFFF0A020, 0xFF6A3FA0,
                                      0xFF20C0C0, 0xFFFFFFFF, 0xFF202020, 0xFFC0C040, 0xFFD060B0};
  constexpr int kColours = int(sizeof kPalette / sizeof kPalette[0]);
  auto s = rasterSurface(W, H);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 4);
  std::vector<FillStyle> fills;
  fills.reserve(size_t(kCells) * kRounds);
  std::vector<std::vector<EdgeRecord>> edges(size_t(kCells) * kRounds);
  std::string job = "cairo " + std::to_string(W) + " " + std::to_string(H) + " winding\n";
  for (int round = 0; round < kRounds; round++)
    for (int cell = 0; cell < kCells; cell++) {
      // Whole-pixel squares, each round offset from the last, so every layer
      // shows somewhere unless a later one covers it.
      const double x = (cell % kCols) * kCell + (round * 3) % 5, y = (cell / kCols) * kCell + (round * 7) % 5;
      const uint32_t argb = kPalette[(round * 3 + cell) % kColours];
      const Path square = {{x, y}, {x + 4, y}, {x + 4, y + 4}, {x, y + 4}};
      fills.push_back(solidFill(argb));
      std::vector<EdgeRecord>& e = edges[size_t(round) * kCells + size_t(cell)];
      appendEdges(e, square, 4, &fills.back(), kRuleNonZero);
      ASSERT_TRUE(ctx.addEdges(chain(e)));
      char colour[16];
      std::snprintf(colour, sizeof colour, "#%08X ", argb);
      job += colour + pathText(square) + "\n";
    }
  ctx.paint();
  writePng(*s, "hundred_thousand_layers");
  std::vector<double> ref = runReference(job);
  ASSERT_EQ(ref.size(), size_t(W * H * 4)) << "cairo reference did not run";
  std::vector<uint32_t> ours(size_t(W) * H), theirs(size_t(W) * H);
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const double* r = &ref[size_t((y * W + x) * 4)];
      const uint32_t want = uint32_t(r[0]) << 24 | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | uint32_t(r[3]);
      ours[size_t(y) * W + size_t(x)] = s->row32(y)[x];
      theirs[size_t(y) * W + size_t(x)] = want;
      if (s->row32(y)[x] == want) continue;
      if (differing++ == 0) firstX = x, firstY = y;
    }
  writeSideBySidePng(ours, theirs, W, H, "hundred_thousand_layers_vs_cairo");
  // Whole-pixel opaque squares: every pixel is one layer's colour exactly.
  EXPECT_EQ(differing, 0) << "pixels differ from cairo's, the first at " << firstX << "," << firstY;
}

TEST(RasterTest, PartialCoverageAtEveryScale) {
  // A rectangle covering the left half of a pixel column and a quarter of a row.
  for (int scale : {1, 2, 4, 8, 16}) {
    auto s = rasterSurface(4, 4);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, scale);
    FillStyle white = solidFill(0xFFFFFFFF);
    std::vector<EdgeRecord> e;
    appendEdges(e, {{0, 0}, {1.5, 0}, {1.5, 4}, {0, 4}}, scale, &white, kRuleEvenOdd);
    ASSERT_TRUE(ctx.addEdges(chain(e)));
    ctx.paint();
    EXPECT_EQ(s->row32(2)[0], 0xFFFFFFFFu) << scale;
    // Half covered: half alpha, premultiplied (at scale 1 the edge itself lands on x = 2).
    uint32_t want = scale == 1 ? 0xFFFFFFFFu : 0x7F7F7F7Fu;
    EXPECT_EQ(s->row32(2)[1], want) << scale;
    EXPECT_EQ(s->row32(2)[2], 0u) << scale;  // untouched pixels keep what they held
  }
}

// One scene of many shapes, painted in one band, in many bands on 8
// workers, and through clip rectangles: the same pixels every time.
TEST(RasterTest, FramesAreIdenticalWhateverTheBandsThreadsAndClips) {
  const int W = 256, H = 192;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> ux(-20, W + 20), uy(-20, H + 20), ur(2, 40), ua(0, 6.3);
  std::vector<Path> paths;
  std::vector<FillStyle> fills;
  for (int i = 0; i < 300; i++) {
    double cx = ux(rng), cy = uy(rng), r = ur(rng);
    Path p = rasterStar(cx, cy, r, r * 0.45, 3 + i % 5, ua(rng));
    if (i % 3 == 0) {  // curved blobs
      Path q;
      for (size_t k = 0; k < p.size(); k += 2) q.push_back({p[k].x, p[k].y, k > 0, p[k - (k > 0)].x, p[k - (k > 0)].y});
      q[0].curve = true;
      q[0].cx = cx + r;
      q[0].cy = cy + r;
      p = q;
    }
    paths.push_back(p);
    uint32_t colour = uint32_t(rng());
    if (i % 4 == 0) colour |= 0xFF000000u;
    fills.push_back(solidFill(colour));
  }
  RenderWorkerPool pool(8);
  auto render = [&](RenderWorkerPool* workers, const SRECT* clip, std::unique_ptr<CpuBitmapSurface>& out, int& bands) {
    RenderContext ctx;
    ctx.setTarget(out.get(), clip, 4);
    ctx.workerPool = workers;
    ctx.parallelMinPixels = 0;
    ctx.paintBackground(0x102030, false);
    std::vector<std::vector<EdgeRecord>> edges(paths.size());
    for (size_t i = 0; i < paths.size(); i++) {
      appendEdges(edges[i], paths[i], 4, &fills[i], i % 2 ? kRuleNonZero : kRuleEvenOdd);
      ctx.addEdges(chain(edges[i]));
    }
    ctx.paint();
    bands = ctx.lastBandCount;
  };
  auto one = rasterSurface(W, H, 0xDEADBEEF);
  int bands = 0;
  render(nullptr, nullptr, one, bands);
  EXPECT_EQ(bands, 1);
  writePng(*one, "scene");
  auto many = rasterSurface(W, H, 0xDEADBEEF);
  render(&pool, nullptr, many, bands);
  EXPECT_GT(bands, 2);
  EXPECT_EQ(0, std::memcmp(one->pixels(), many->pixels(), size_t(one->byteSize())));
  // Through three clip rectangles that tile the frame.
  auto tiles = rasterSurface(W, H, 0xDEADBEEF);
  SRECT parts[] = {{0, 97, 0, 61}, {97, W, 0, 61}, {0, W, 61, H}};
  for (const SRECT& c : parts) render(&pool, &c, tiles, bands);
  EXPECT_EQ(0, std::memcmp(one->pixels(), tiles->pixels(), size_t(one->byteSize())));
}

// Edges that lie wholly right of a clip are left out of its paint; what they closed is closed at the clip's side.
// Narrow tiles of the frame, with translucent, two-fill and clipped layers reaching past them on both sides, at
// scales that do and do not walk sub-scanlines as one, give the whole frame byte for byte.
TEST(RasterTest, NarrowClipsPaintAsTheWholeFrame) {
  const int W = 160, H = 96;
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> ux(-10, W + 10), uy(-10, H + 10), ur(3, 30), ua(0, 6.3);
  std::vector<Path> paths;
  std::vector<FillStyle> fills;
  for (int i = 0; i < 120; i++) {
    const double cx = ux(rng), cy = uy(rng), r = ur(rng);
    paths.push_back(rasterStar(cx, cy, r, r * 0.5, 3 + i % 4, ua(rng)));
    uint32_t colour = uint32_t(rng());
    if (i % 3 == 0) colour |= 0xFF000000u;
    fills.push_back(solidFill(colour));
  }
  FillStyle left = solidFill(0xC0FF8000), right = solidFill(0xFF0040C0), mask = solidFill(0xFF000000);
  for (int scale : {1, 4, 16}) {
    auto render = [&](const SRECT* clip, std::unique_ptr<CpuBitmapSurface>& out) {
      RenderContext ctx;
      ctx.setTarget(out.get(), clip, scale);
      ctx.paintBackground(0x204060, false);
      std::vector<std::vector<EdgeRecord>> edges(paths.size());
      for (size_t i = 0; i < paths.size(); i++) {
        appendEdges(edges[i], paths[i], scale, &fills[i], i % 2 ? kRuleNonZero : kRuleEvenOdd);
        ctx.addEdges(chain(edges[i]));
      }
      // Two fills either side of a slanted border that crosses the frame, and a layer shown through a clip
      // whose edges run right of most tiles.
      auto two = [&](FillStyle* f0, FillStyle* f1, double x0, double y0, double x1, double y1) {
        EdgeRecord e;
        e.fill0 = f0, e.fill1 = f1, e.rule = kRuleTwoFill;
        e.x0 = int32_t(x0 * scale), e.y0 = int32_t(y0 * scale), e.x1 = int32_t(x1 * scale), e.y1 = int32_t(y1 * scale);
        e.cx = (e.x0 + e.x1) / 2, e.cy = (e.y0 + e.y1) / 2;
        return e;
      };
      std::vector<EdgeRecord> border = {two(&left, nullptr, 3, 5, 3, 90), two(&left, &right, 40, 5, 130, 90),
                                        two(&right, nullptr, 157, 5, 157, 90)};
      ctx.addEdges(chain(border));
      const int32_t clipId = ctx.newClip();
      std::vector<EdgeRecord> maskEdges, shown;
      appendEdges(maskEdges, rasterStar(120, 50, 45, 30, 7, 0.3), scale, &mask, kRuleNonZero);
      ctx.addClipEdges(clipId, chain(maskEdges));
      appendEdges(shown, rasterStar(70, 45, 70, 40, 5, 0.1), scale, &fills[0], kRuleEvenOdd);
      ctx.addEdges(chain(shown), clipId);
      ctx.paint();
    };
    auto whole = rasterSurface(W, H, 0xDEADBEEF);
    render(nullptr, whole);
    auto tiles = rasterSurface(W, H, 0xDEADBEEF);
    for (int x = 0; x < W; x += 23)
      for (int y = 0; y < H; y += 37) {
        const SRECT c{x, std::min(W, x + 23), y, std::min(H, y + 37)};
        render(&c, tiles);
      }
    EXPECT_EQ(0, std::memcmp(whole->pixels(), tiles->pixels(), size_t(whole->byteSize()))) << "scale " << scale;
  }
}

TEST(RasterTest, ClipKeepsEveryWriteInside) {
  auto s = rasterSurface(32, 32, 0x12345678);
  RenderContext ctx;
  SRECT clip{5, 20, 7, 25};
  ctx.setTarget(s.get(), &clip, 4);
  ctx.paintBackground(0xFFFFFF, false);
  FillStyle red = solidFill(0xFFFF0000);
  std::vector<EdgeRecord> e;
  appendEdges(e, {{-100, -100}, {200, -50}, {150, 300}}, 4, &red, kRuleEvenOdd);
  ASSERT_TRUE(ctx.addEdges(chain(e)));
  ctx.paint();
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      bool inside = x >= 5 && x < 20 && y >= 7 && y < 25;
      if (!inside) {
        EXPECT_EQ(s->row32(y)[x], 0x12345678u) << x << "," << y;
      }
    }
  EXPECT_EQ(s->row32(10)[10], 0xFFFF0000u);
}

// Coordinates at the ends of the 32-bit range, zero-area and degenerate
// records, huge curves: nothing crashes and nothing lands outside the clip.
TEST(RasterTest, HostileGeometryNeverCrashesOrEscapes) {
  auto s = rasterSurface(40, 30, 0xAAAAAAAA);
  SRECT clip{2, 38, 3, 27};
  FillStyle red = solidFill(0xFFFF0000), half = solidFill(0x80008000);
  std::vector<EdgeRecord> e;
  const int32_t big = INT32_MAX, small = INT32_MIN;
  auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, FillStyle* f, uint8_t rule) {
    EdgeRecord r;
    r.fill0 = f;
    r.rule = rule;
    r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1;
    e.push_back(r);
  };
  line(small, small, big, big, &red, kRuleEvenOdd);
  line(big, small, small, big, &red, kRuleEvenOdd);
  line(small, 0, big, 0, &red, kRuleEvenOdd);       // horizontal
  line(50, 50, 50, 50, &red, kRuleEvenOdd);         // a point
  line(0, small, 0, big, &half, kRuleNonZero);
  line(160, big, 160, small, &half, kRuleNonZero);
  EdgeRecord curve;
  curve.fill0 = &red;
  curve.rule = kRuleEvenOdd;
  curve.straight = 0;
  curve.x0 = small, curve.y0 = 0, curve.cx = big, curve.cy = big, curve.x1 = small, curve.y1 = small;
  e.push_back(curve);
  curve.x0 = 10, curve.y0 = 10, curve.cx = 10, curve.cy = 10, curve.x1 = 10, curve.y1 = 10;  // collapsed
  e.push_back(curve);
  for (int scale : {1, 4, 16}) {
    RenderContext ctx;
    ctx.setTarget(s.get(), &clip, scale);
    RenderWorkerPool pool(4);
    ctx.workerPool = &pool;
    ctx.parallelMinPixels = 0;
    ctx.addEdges(chain(e));
    ctx.paint();
  }
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++)
      if (!(x >= 2 && x < 38 && y >= 3 && y < 27)) {
        ASSERT_EQ(s->row32(y)[x], 0xAAAAAAAAu) << x << "," << y;
      }
  // Targets the rasteriser cannot draw into are left alone.
  RenderContext ctx;
  auto none = CpuBitmapSurface::create(10, 10, kPixelRgb555);
  ctx.setTarget(none.get(), nullptr, 4);
  ctx.addEdges(chain(e));
  ctx.paint();
  ctx.setTarget(nullptr, nullptr, 4);
  EXPECT_FALSE(ctx.addEdges(chain(e)));
  ctx.paint();
  SRECT outside{100, 200, 100, 200};
  ctx.setTarget(s.get(), &outside, 4);
  EXPECT_TRUE(isEmptyRect(ctx.clip()));
  EXPECT_FALSE(ctx.addEdges(chain(e)));
}

TEST(RasterTest, OpaqueTargetsStoreFullAlphaAndCompositingBlendsOverPixels) {
  auto s = CpuBitmapSurface::create(8, 8, kPixelOpaque32);
  s->fill(0xFF0000FF);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 4);
  ctx.compositeOverTarget = true;
  FillStyle half = solidFill(0x80FF0000);
  std::vector<EdgeRecord> e;
  appendEdges(e, {{0, 0}, {8, 0}, {8, 4}, {0, 4}}, 4, &half, kRuleEvenOdd);
  ASSERT_TRUE(ctx.addEdges(chain(e)));
  ctx.paint();
  // 50% red over blue.
  EXPECT_EQ(s->row32(1)[1], 0xFF80007Fu);
  EXPECT_EQ(s->row32(6)[1], 0xFF0000FFu);
}

TEST(RasterTest, DirtyRectangleTests) {
  auto s = rasterSurface(100, 100);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, 4);
  SRECT d[4] = {{10, 20, 10, 20}, emptyRect(), {50, 60, 50, 60}, {0, 100, 0, 100}};
  ctx.setDirtyRects(d, 4);  // only three kept
  EXPECT_TRUE(ctx.intersectsDirtyRects(SRECT{80, 90, 80, 90}));   // touching the first's edge (sub-pixels)
  EXPECT_FALSE(ctx.intersectsDirtyRects(SRECT{81, 90, 81, 90}));
  EXPECT_TRUE(ctx.intersectsDirtyRects(SRECT{240, 250, 240, 250}));
  EXPECT_FALSE(ctx.intersectsDirtyRects(emptyRect()));
}

TEST(RasterTest, SurfaceSizes) {
  auto a = CpuBitmapSurface::create(100, 50, kPixelOpaque32);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->stride(), 400);
  EXPECT_EQ(a->byteSize(), 20000);
  auto z = CpuBitmapSurface::create(0, 0, kPixelPremultiplied32);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->stride(), 0);
  EXPECT_TRUE(z->ensurePixels());
  auto r = CpuBitmapSurface::create(10, 10, kPixelRgb555);
  EXPECT_FALSE(r->ensurePixels());
  // Too large: refused, never an abort of the process.
  EXPECT_EQ(CpuBitmapSurface::create(0x8000, 0x4000, kPixelPremultiplied32), nullptr);
  EXPECT_EQ(CpuBitmapSurface::create(-1, 10, kPixelPremultiplied32), nullptr);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// At render scale 8 a pixel half covered by opaque white and half by opaque
// black averages in linear light to 188 in each colour lane, plainly to
// 127; render scale 4 never sums in linear light.
TEST(RasterTest, LinearLightAveragesAtFineScales) {
  struct Case {
    int scale;
    bool linear;
    uint32_t want;
  } const cases[] = {{8, true, 188}, {8, false, 127}, {16, true, 188}, {4, true, 127}};
  for (const Case& c : cases) {
    auto s = CpuBitmapSurface::create(4, 2, kPixelPremultiplied32);
    s->fill(0);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, c.scale);
    ctx.linearLight = c.linear;
    FillStyle white = rastertest::solidFill(0xFFFFFFFF), black = rastertest::solidFill(0xFF000000);
    std::vector<EdgeRecord> e;
    rastertest::appendEdges(e, {{0, 0}, {0.5, 0}, {0.5, 2}, {0, 2}}, c.scale, &white, kRuleEvenOdd);
    rastertest::appendEdges(e, {{0.5, 0}, {4, 0}, {4, 2}, {0.5, 2}}, c.scale, &black, kRuleEvenOdd);
    ASSERT_TRUE(ctx.addEdges(rastertest::chain(e)));
    ctx.paint();
    const uint32_t p = s->row32(1)[0];
    EXPECT_EQ(p >> 24, 255u) << c.scale;
    for (int sh : {0, 8, 16}) EXPECT_NEAR(double((p >> sh) & 255), double(c.want), 1.0) << c.scale << " " << c.linear;
    EXPECT_EQ(s->row32(1)[2], 0xFF000000u);
  }
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A 16-bit target gets the picture a 32-bit one gets, each pixel dropped to
// 5 bits a channel (through the ordered dither when the context dithers);
// painted over what it holds, the 16-bit pixels below read back as the
// 32-bit target's own copy of them.
TEST(RasterTest, SixteenBitTargetsStoreThePictureInFiveBitsAChannel) {
  const int W = 40, H = 32;
  const uint16_t below = rgb555::pack(3, 20, 28);
  for (bool dither : {false, true})
    for (bool composite : {false, true}) {
      auto wide = CpuBitmapSurface::create(W, H, kPixelOpaque32);
      auto narrow = CpuBitmapSurface::createRgb555(W, H);
      ASSERT_TRUE(narrow && narrow->ensurePixels());
      EXPECT_EQ(narrow->stride(), W * 2);
      for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
          narrow->row16(y)[x] = below;
          wide->row32(y)[x] = rgb555::toArgb(below);
        }
      FillStyle fills[3] = {solidFill(0xFF3C78C8), solidFill(0xA0E05010), solidFill(0x6020D040)};
      std::vector<EdgeRecord> e;
      appendEdges(e, rasterStar(20, 16, 15, 6, 5), 4, &fills[0], kRuleNonZero);
      appendEdges(e, rasterStar(14, 12, 11, 4, 7, 0.3), 4, &fills[1], kRuleEvenOdd);
      appendEdges(e, {{2.5, 20.25}, {37.75, 23.5}, {30.5, 31.0}, {5.25, 29.5}}, 4, &fills[2], kRuleEvenOdd);
      for (CpuBitmapSurface* target : {wide.get(), narrow.get()}) {
        RenderContext ctx;
        ctx.setTarget(target, nullptr, 4);
        ctx.dither = dither;
        ctx.compositeOverTarget = composite;
        for (EdgeRecord& r : e) r.next = nullptr;
        ASSERT_TRUE(ctx.addEdges(chain(e)));
        ctx.paint();
      }
      int differ = 0;
      for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
          const uint32_t d = dither ? uint32_t(rgb555::ditherAt(y, x)) : 0;
          const uint32_t p = wide->row32(y)[x];
          // Pixels no edge reached keep what they held in both.
          const uint16_t want = p == rgb555::toArgb(below) ? below : rgb555::fromArgb(p, d);
          differ += narrow->row16(y)[x] != want;
        }
      EXPECT_EQ(differ, 0) << "dither " << dither << " composite " << composite;
      if (dither && composite) writePng(*narrow, "raster_rgb555");
    }
}

// {blue 255, green 124, red 0} stored without dither is 0x01ff (green 15);
// the dither value 7 of column 0, row 0 lifts green to 16 (0x021f) and
// leaves blue saturated at 31; column 1 (dither 0) keeps 15.
TEST(RasterTest, SixteenBitStoresFollowTheDitherMatrix) {
  for (bool dither : {false, true}) {
    auto s = CpuBitmapSurface::createRgb555(4, 1);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, 1);
    ctx.dither = dither;
    FillStyle f = solidFill(0xFF007CFF);
    std::vector<EdgeRecord> e;
    appendEdges(e, {{0, 0}, {4, 0}, {4, 1}, {0, 1}}, 1, &f, kRuleEvenOdd);
    ASSERT_TRUE(ctx.addEdges(chain(e)));
    ctx.paint();
    EXPECT_EQ(s->row16(0)[0], dither ? 0x021f : 0x01ff);
    EXPECT_EQ(s->row16(0)[1], 0x01ff);
  }
}

// Whole pixels written at once where every sub-scanline covers them alike give the picture that summing every
// sub-scanline gives: a scene of every fill kind (solid, translucent, gradient, bitmaps upright, shifted and
// turned, glyphs, erase, blend groups, clips), at every scale, over a target's pixels or not, in both 32-bit
// formats; and the same without its stars, where rows meet only vertical edges (scanned once for all their
// sub-scanlines).
TEST(RasterTest, WholePixelRunsPaintAsSummingEverySubScanline) {
  const int W = 160, H = 120;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ux(-10, W + 10), uy(-10, H + 10), ur(3, 30), ua(0, 6.3);
  std::vector<Path> paths;
  std::vector<FillStyle> fills;
  for (int i = 0; i < 40; i++) {
    paths.push_back(rasterStar(ux(rng), uy(rng), ur(rng), 9, 3 + i % 4, ua(rng)));
    fills.push_back(solidFill(uint32_t(rng()) | (i % 3 ? 0xFF000000u : 0)));
  }
  // Rectangles on whole pixels and off them, where rows repeat.
  const Path rects[] = {{{8, 10}, {70, 10}, {70, 50}, {8, 50}},
                        {{20.25, 30.5}, {140.75, 30.5}, {140.75, 90.25}, {20.25, 90.25}},
                        {{90, 5}, {150, 5}, {150, 115}, {90, 115}},
                        {{30, 60.5}, {120, 62}, {121, 110}, {29, 108.75}}};
  std::vector<uint32_t> texels(7 * 5);
  for (size_t i = 0; i < texels.size(); i++)
    texels[i] = i % 5 == 3 ? 0x80402000u : i % 7 == 2 ? 0 : (0xFF000000u | uint32_t(rng() & 0xFFFFFF));
  BitmapSource texture{reinterpret_cast<const uint8_t*>(texels.data()), 7, 5, 28};
  // An opaque one shown texel for pixel, wider than the frame and narrower, repeated and clamped.
  std::vector<uint32_t> opaqueTexels(200 * 9);
  for (uint32_t& t : opaqueTexels) t = 0xFF000000u | uint32_t(rng() & 0xFFFFFF);
  BitmapSource wide{reinterpret_cast<const uint8_t*>(opaqueTexels.data()), 200, 9, 800};
  BitmapSource narrow{reinterpret_cast<const uint8_t*>(opaqueTexels.data()), 50, 9, 800};
  std::vector<uint8_t> coverage(40 * 12);
  for (size_t i = 0; i < coverage.size(); i++) coverage[i] = uint8_t(i % 9 == 0 ? 0 : i % 4 == 0 ? 255 : rng());
  GlyphRun run;
  for (int g = 0; g < 4; g++) {
    GlyphEntry e;
    e.x0 = 30 + 35 * g, e.y0 = 40 + 3 * g, e.argb = 0xE0203040u + uint32_t(g) * 0x10000u;
    e.image = GlyphImage{GlyphImage::kCoverage, 40, 12, 40, coverage.data()};
    run.glyphs.push_back(e);
  }
  auto paint = [&](CpuBitmapSurface* out, int scale, bool composite, bool whole, bool stars) {
    RenderContext ctx;
    ctx.setTarget(out, nullptr, scale);
    ctx.wholePixelRuns = whole;
    if (!composite) ctx.paintBackground(0x405060, false);
    ctx.compositeOverTarget = composite;
    std::vector<std::vector<EdgeRecord>> edges(paths.size() + 16);
    size_t e = 0;
    for (size_t i = 0; i < (stars ? paths.size() : 0); i++, e++) {
      appendEdges(edges[e], paths[i], scale, &fills[i], i % 2 ? kRuleNonZero : kRuleEvenOdd);
      ctx.addEdges(chain(edges[e]));
    }
    FillStyle gradient;
    gradient.kind = FillStyle::Kind::Gradient;
    gradient.type = 0x10;
    gradient.recordCount = 3;
    const uint8_t ratios[3] = {0, 100, 255};
    const uint32_t colours[3] = {0xFFFF0000u, 0x8000C000u, 0xFF2040FFu};
    for (int i = 0; i < 3; i++) gradient.ratios[i] = ratios[i], gradient.colors[i] = colours[i];
    const double toGradient[6] = {W / 40000.0, 0, 0, H / 32768.0, W / 2.0, H / 2.0};
    ASSERT_TRUE(prepareGradientFill(gradient, toGradient));
    appendEdges(edges[e], rects[1], scale, &gradient, kRuleNonZero);
    ctx.addEdges(chain(edges[e++]));
    // Bitmaps: scaled and smoothed, on whole texels, turned.
    FillStyle bitmaps[3];
    const double maps[3][6] = {{3.5, 0, 0, 4.25, 7.5, 3.25}, {1, 0, 0, 1, 90, 5}, {2, 1.5, -1.5, 2, 60, 40}};
    const uint8_t types[3] = {0x40, 0x40 | kBitmapClipped | kBitmapNotSmoothed, 0x40 | kBitmapClipped};
    for (int i = 0; i < 3; i++) {
      bitmaps[i].kind = FillStyle::Kind::Bitmap;
      bitmaps[i].type = types[i];
      ASSERT_TRUE(prepareBitmapFill(bitmaps[i], &texture, maps[i], true));
      appendEdges(edges[e], rects[i == 1 ? 2 : i == 0 ? 0 : 3], scale, &bitmaps[i], kRuleNonZero);
      ctx.addEdges(chain(edges[e++]));
    }
    FillStyle shown[2];
    const double shifts[2][6] = {{1, 0, 0, 1, -13, 2}, {1, 0, 0, 1, 40, 20}};
    const Path strips[2] = {{{0, 0}, {W, 0}, {W, 25}, {0, 25}}, {{10, 95.5}, {W, 95.5}, {W, 112}, {10, 112}}};
    for (int i = 0; i < 2; i++) {
      shown[i].kind = FillStyle::Kind::Bitmap;
      shown[i].type = uint8_t(0x40 | (i ? kBitmapClipped : 0));
      ASSERT_TRUE(prepareBitmapFill(shown[i], i ? &narrow : &wide, shifts[i], true));
      ASSERT_TRUE(shown[i].bitmapExact);
      appendEdges(edges[e], strips[i], scale, &shown[i], kRuleNonZero);
      ctx.addEdges(chain(edges[e++]));
    }
    FillStyle text;
    setGlyphRunFill(text, &run, false);
    EdgeRecord box[2];
    ASSERT_TRUE(glyphRunEdges(run, &text, scale, box));
    ctx.addEdges(box);
    FillStyle erase;
    erase.kind = FillStyle::Kind::Erase;
    if (stars) {
      appendEdges(edges[e], rasterStar(120, 30, 14, 6, 5), scale, &erase, kRuleNonZero);
      ctx.addEdges(chain(edges[e++]));
    }
    // A multiply group and a clipped shape in it.
    const int32_t group = ctx.newBlendGroup(3);
    const int32_t clip = ctx.newClip();
    appendEdges(edges[e], stars ? rasterStar(50, 80, 30, 20, 7) : rects[1], scale, &fills[0], kRuleNonZero);
    ctx.addClipEdges(clip, chain(edges[e++]));
    FillStyle tint = solidFill(0xC0E0A020u), over = solidFill(0xFF3080C0u);
    appendEdges(edges[e], rects[3], scale, &tint, kRuleNonZero);
    ctx.addEdges(chain(edges[e++]), RenderContext::kNoClip, group);
    appendEdges(edges[e], rects[0], scale, &over, kRuleNonZero);
    ctx.addEdges(chain(edges[e++]), clip, group);
    ctx.paint();
  };
  for (auto format : {kPixelPremultiplied32, kPixelOpaque32}) {
    for (int scale : {1, 2, 4, 8, 16}) {
      for (int k = 0; k < 4; k++) {
        const bool composite = k & 1, stars = k < 2;
        SCOPED_TRACE(testing::Message() << "format " << int(format) << " scale " << scale << " composite "
                                        << composite << " stars " << stars);
        std::unique_ptr<CpuBitmapSurface> summed = CpuBitmapSurface::create(W, H, format);
        std::unique_ptr<CpuBitmapSurface> whole = CpuBitmapSurface::create(W, H, format);
        std::mt19937 fillRng(9);
        for (int y = 0; y < H; y++)
          for (int x = 0; x < W; x++) {
            uint32_t a = fillRng() & 0xFF, c = fillRng();
            auto pm = [a](uint32_t v) { return (v & 0xFF) * a / 255; };
            summed->row32(y)[x] = whole->row32(y)[x] = a << 24 | pm(c >> 16) << 16 | pm(c >> 8) << 8 | pm(c);
          }
        paint(summed.get(), scale, composite, false, stars);
        paint(whole.get(), scale, composite, true, stars);
        if (scale == 4 && composite && format == kPixelPremultiplied32) writePng(*whole, "whole_runs");
        for (int y = 0; y < H; y++)
          ASSERT_EQ(0, std::memcmp(summed->row32(y), whole->row32(y), size_t(W) * 4)) << "row " << y;
      }
    }
  }
}

// A row's sub-scanlines walked as one where they meet the same fills in the same order, and apart past the first
// crossing where they differ (shapes that begin, end or cross inside the row), give the picture that walking every
// sub-scanline on its own gives: many overlapping curved shapes (even-odd, non-zero, two-fill, opaque and
// translucent), a gradient, bitmaps (turned, and one shown texel for pixel with transparent texels), an erase, a
// blend group, with and without a clip, at every scale, over a target's pixels or not, with and without whole-pixel
// runs.
TEST(RasterTest, SublinesWalkedAsOnePaintAsWalkingEach) {
  const int W = 150, H = 110;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> ux(-8, W + 8), uy(-8, H + 8), uw(8, 60), uh(6, 45);
  std::vector<Path> shapes;
  std::vector<FillStyle> fills;
  for (int i = 0; i < 60; i++) {
    const double x = ux(rng), y = uy(rng), w = uw(rng), h = uh(rng);
    PathPoint bend{x + w, y + h, true, x + w + w / 3, y + h / 2};
    shapes.push_back(i % 5 == 4 ? rasterStar(x, y, w / 2, h / 3, 5, w) : Path{{x, y}, {x + w, y}, bend, {x, y + h}});
    fills.push_back(solidFill(uint32_t(rng()) | (i % 2 ? 0xFF000000u : 0x60000000u)));
  }
  std::vector<uint32_t> texels(9 * 6);
  for (size_t i = 0; i < texels.size(); i++)
    texels[i] = i % 4 == 1 ? 0 : i % 5 == 2 ? 0x80402010u : (0xFF000000u | uint32_t(rng() & 0xFFFFFF));
  BitmapSource texture{reinterpret_cast<const uint8_t*>(texels.data()), 9, 6, 36};
  auto paint = [&](CpuBitmapSurface* out, int scale, bool composite, bool whole, bool clipped, bool shared) {
    RenderContext ctx;
    ctx.setTarget(out, nullptr, scale);
    ctx.wholePixelRuns = whole;
    ctx.sharedSublines = shared;
    if (!composite) ctx.paintBackground(0x203040, false);
    ctx.compositeOverTarget = composite;
    std::vector<std::vector<EdgeRecord>> edges(shapes.size() + 8);
    size_t e = 0;
    int32_t clip = RenderContext::kNoClip;
    if (clipped) {
      clip = ctx.newClip();
      appendEdges(edges[e], rasterStar(W / 2.0, H / 2.0, 60, 35, 7), scale, &fills[0], kRuleNonZero);
      ctx.addClipEdges(clip, chain(edges[e++]));
    }
    FillStyle gradient;
    gradient.kind = FillStyle::Kind::Gradient;
    gradient.type = 0x10;
    gradient.recordCount = 2;
    gradient.ratios[0] = 0, gradient.ratios[1] = 255;
    gradient.colors[0] = 0xFFFF4000u, gradient.colors[1] = 0x9000A0FFu;
    const double toGradient[6] = {W / 30000.0, H / 90000.0, 0, H / 32768.0, W / 2.0, H / 2.0};
    ASSERT_TRUE(prepareGradientFill(gradient, toGradient));
    FillStyle bitmaps[2];
    const double maps[2][6] = {{3, 1.2, -1.2, 3, 40, 10}, {1, 0, 0, 1, 70, 30}};
    const uint8_t types[2] = {0x40, 0x40 | kBitmapClipped | kBitmapNotSmoothed};
    for (int i = 0; i < 2; i++) {
      bitmaps[i].kind = FillStyle::Kind::Bitmap;
      bitmaps[i].type = types[i];
      ASSERT_TRUE(prepareBitmapFill(bitmaps[i], &texture, maps[i], true));
    }
    FillStyle erase;
    erase.kind = FillStyle::Kind::Erase;
    const int32_t group = ctx.newBlendGroup(3);
    for (size_t i = 0; i < shapes.size(); i++, e++) {
      FillStyle* f = i == 7 ? &gradient : i == 13 ? &bitmaps[0] : i == 21 ? &bitmaps[1] : i == 30 ? &erase : &fills[i];
      const uint8_t rule = i % 3 == 0 ? kRuleNonZero : i % 3 == 1 ? kRuleEvenOdd : kRuleTwoFill;
      appendEdges(edges[e], shapes[i], scale, f, rule);
      if (rule == kRuleTwoFill)
        for (EdgeRecord& r : edges[e]) r.fill1 = &fills[(i + 1) % fills.size()], std::swap(r.fill0, r.fill1);
      ctx.addEdges(chain(edges[e]), i % 4 == 0 ? clip : RenderContext::kNoClip,
                   i % 11 == 5 ? group : RenderContext::kNoGroup);
    }
    ctx.paint();
  };
  for (bool clipped : {false, true})
    for (int scale : {2, 4, 8, 16})
      for (int k = 0; k < 4; k++) {
        const bool composite = k & 1, whole = k < 2;
        SCOPED_TRACE(testing::Message() << "scale " << scale << " composite " << composite << " whole " << whole
                                        << " clipped " << clipped);
        std::unique_ptr<CpuBitmapSurface> apart = CpuBitmapSurface::create(W, H, kPixelPremultiplied32);
        std::unique_ptr<CpuBitmapSurface> joint = CpuBitmapSurface::create(W, H, kPixelPremultiplied32);
        std::mt19937 fillRng(3);
        for (int y = 0; y < H; y++)
          for (int x = 0; x < W; x++) apart->row32(y)[x] = joint->row32(y)[x] = uint32_t(fillRng()) | 0xFF000000u;
        paint(apart.get(), scale, composite, whole, clipped, false);
        paint(joint.get(), scale, composite, whole, clipped, true);
        if (scale == 4 && !composite && whole && !clipped) writePng(*joint, "sublines_as_one");
        for (int y = 0; y < H; y++)
          ASSERT_EQ(0, std::memcmp(apart->row32(y), joint->row32(y), size_t(W) * 4)) << "row " << y;
      }
}

// Layers that leave what lies below as it is over parts of a row (a translucent bitmap shown texel for pixel,
// where its texels are 0; glyphs, where the row has none) are left out of the stack there: the picture is the
// one painted with the same layers kept everywhere (the bitmap through an identity colour transform, the glyphs
// with a blank glyph over every row).
TEST(RasterTest, LayersThatLeaveTheStackAsItIsChangeNothing) {
  const int W = 120, H = 90;
  std::vector<uint32_t> texels(70 * 40, 0);
  for (int y = 0; y < 40; y++) {
    if (y % 4 == 1) continue;  // rows of nothing
    for (int x = 0; x < 70; x++)
      if ((x * 7 + y * 3) % 23 == 0) texels[size_t(y * 70 + x)] = 0x80402010u;
    if (y == 6) texels[size_t(y * 70)] = 0xFF0000FFu;       // a clamped left edge reaches left
    if (y == 10) texels[size_t(y * 70 + 69)] = 0x40404040u;  // a clamped right edge reaches right
  }
  BitmapSource sparse{reinterpret_cast<const uint8_t*>(texels.data()), 70, 40, 280};
  std::vector<uint8_t> coverage(16 * 10), blank(W * H, 0);
  for (size_t i = 0; i < coverage.size(); i++) coverage[i] = uint8_t(i * 29 % 256);
  auto makeRun = [&](bool withBlank) {
    GlyphRun run;
    const int at[][2] = {{5, 3}, {60, 3}, {30, 40}, {90, 70}, {100, 75}};
    for (const auto& p : at) {
      GlyphEntry g;
      g.x0 = p[0], g.y0 = p[1], g.argb = 0xC0FFFFFFu;
      g.image = GlyphImage{GlyphImage::kCoverage, 16, 10, 16, coverage.data()};
      run.glyphs.push_back(g);
    }
    if (withBlank) {
      GlyphEntry g;
      g.image = GlyphImage{GlyphImage::kCoverage, W, H, W, blank.data()};
      run.glyphs.push_back(g);
    }
    return run;
  };
  GlyphRun sparseRun = makeRun(false), fullRun = makeRun(true);
  auto paint = [&](CpuBitmapSurface* out, int scale, bool composite, bool kept) {
    RenderContext ctx;
    ctx.setTarget(out, nullptr, scale);
    if (!composite) ctx.paintBackground(0x208040, false);
    ctx.compositeOverTarget = composite;
    std::vector<std::vector<EdgeRecord>> edges(8);
    FillStyle ground = solidFill(0xFF5060A0u), veil = solidFill(0x60FF8000u);
    appendEdges(edges[0], {{0, 0}, {W, 0}, {W, 60}, {0, 60}}, scale, &ground, kRuleNonZero);
    ctx.addEdges(chain(edges[0]));
    appendEdges(edges[1], rasterStar(70, 50, 40, 15, 5), scale, &veil, kRuleNonZero);
    ctx.addEdges(chain(edges[1]));
    FillStyle text;
    setGlyphRunFill(text, kept ? &fullRun : &sparseRun, false);
    EdgeRecord box[2];
    ASSERT_TRUE(glyphRunEdges(kept ? fullRun : sparseRun, &text, scale, box));
    ctx.addEdges(box);
    ColorTransformRecord identity;
    identity.flags = 1;
    FillStyle shown[2];
    const double shifts[2][6] = {{1, 0, 0, 1, 20, 7}, {1, 0, 0, 1, -30, 12}};
    const Path areas[2] = {{{0, 0}, {W, 0}, {W, 50}, {0, 50}}, {{10.5, 40}, {110, 40}, {110, 88.25}, {10.5, 88.25}}};
    for (int i = 0; i < 2; i++) {
      shown[i].kind = FillStyle::Kind::Bitmap;
      shown[i].type = uint8_t(0x40 | (i == 0 ? kBitmapClipped : 0));
      if (kept) shown[i].colorTransform = identity;
      ASSERT_TRUE(prepareBitmapFill(shown[i], &sparse, shifts[i], true));
      ASSERT_TRUE(shown[i].bitmapExact);
      appendEdges(edges[2 + i], areas[i], scale, &shown[i], kRuleNonZero);
      ctx.addEdges(chain(edges[2 + i]));
    }
    ctx.paint();
  };
  for (int scale : {1, 4}) {
    for (bool composite : {false, true}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " composite " << composite);
      auto left = rasterSurface(W, H, 0x80604020u), kept = rasterSurface(W, H, 0x80604020u);
      paint(left.get(), scale, composite, false);
      paint(kept.get(), scale, composite, true);
      if (scale == 4 && composite) writePng(*left, "left_out_layers");
      for (int y = 0; y < H; y++)
        ASSERT_EQ(0, std::memcmp(left->row32(y), kept->row32(y), size_t(W) * 4)) << "row " << y;
    }
  }
}

}  // namespace
}  // namespace qz
