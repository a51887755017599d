// Drawing commands turned into fills, edges and strokes: whole drawings
// rasterised and compared with cairo drawing the same paths, the rules for
// closing fill sub-paths and replaying path commands, stroke widths by
// scale mode, fill numbering, exact stroke bounds and hostile drawings.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "render/raster/BitmapFill.h"
#include "render/vector/GraphicsEdges.h"
#include "render/vector/LineStroker.h"
#include "support/render/RasterTestSupport.h"

namespace qz {
namespace {

using namespace rastertest;

constexpr int32_t kS = 4;  // sub-pixels per pixel

struct EdgesOwner : VectorListOwner {
  void drawingChanged() override {}
  int32_t swfVersion() const override { return version; }
  int32_t version = 51;
};

FixedMatrix floatMatrix(float a, float b, float c, float d, int32_t tx = 0, int32_t ty = 0) {
  return FixedMatrix{std::bit_cast<int32_t>(a), std::bit_cast<int32_t>(b), std::bit_cast<int32_t>(c),
                     std::bit_cast<int32_t>(d), tx, ty, MatrixMode::Float};
}

// Twips to sub-pixels at kS.
FixedMatrix deviceMatrix() { return floatMatrix(kS / 20.0f, 0, 0, kS / 20.0f); }

// The drawing API's arguments, in pixels.
struct Pen {
  VectorCommandList& l;
  EdgesOwner& o;
  static int32_t tw(double px) { return int32_t(std::lround(px * 20)); }
  void fill(uint32_t rgb, float alpha = 100) { l.beginFill(&o, int32_t(rgb), false, alpha); }
  void move(double x, double y) { l.moveTo(&o, tw(x), tw(y)); }
  void line(double x, double y) { l.lineTo(&o, tw(x), tw(y)); }
  void curve(double cx, double cy, double x, double y) { l.curveTo(&o, tw(cx), tw(cy), tw(x), tw(y)); }
  void cubic(double ax, double ay, double bx, double by, double x, double y) {
    l.cubicCurveTo(&o, tw(ax), tw(ay), tw(bx), tw(by), tw(x), tw(y));
  }
  void path(std::vector<int32_t> cmds, std::vector<double> data, int32_t winding) {
    l.drawPath(&o, cmds.data(), uint32_t(cmds.size()), data.data(), uint32_t(data.size()), winding);
  }
};

std::unique_ptr<CpuBitmapSurface> render(const VectorCommandList& list, const GraphicsWalk& walk, int W, int H,
                                         GraphicsRenderData& data) {
  buildGraphicsEdges(list, walk, data);
  auto s = CpuBitmapSurface::create(W, H, kPixelPremultiplied32);
  s->fill(0);
  RenderContext ctx;
  ctx.setTarget(s.get(), nullptr, walk.renderScale);
  if (const EdgeRecord* e = data.chain())
    if (ctx.addEdges(e)) ctx.paint();
  return s;
}

GraphicsWalk defaultWalk() {
  GraphicsWalk w;
  w.matrix = deviceMatrix();
  w.renderScale = kS;
  return w;
}

// Mean and worst channel difference against a cairo "a r g b" reference.
std::pair<double, double> compare(const CpuBitmapSurface& s, const std::vector<double>& ref) {
  const int W = s.width(), H = s.height();
  double sum = 0, worst = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const uint32_t p = s.row32(y)[x];
      const int ours[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
      for (int c = 0; c < 4; c++) {
        const double d = std::fabs(ours[c] - ref[size_t((y * W + x) * 4 + c)]);
        sum += d;
        worst = std::max(worst, d);
      }
    }
  return {sum / (W * H * 4), worst};
}

struct Scene {
  const char* name;
  std::function<void(Pen&)> draw;
  const char* rule;  // cairo's fill rule for every line
  const char* cairo;  // one fill per line, pixels
};

TEST(GraphicsEdgesTest, DrawingsAgreeWithCairo) {
  const int W = 64, H = 64;
  const Scene scenes[] = {
      {"open_triangle_closes",
       [](Pen& p) {
         p.fill(0xD02020);
         p.move(6, 6);
         p.line(58, 10);
         p.line(30, 57.3);
       },
       "evenodd", "#FFD02020 M 6 6 L 58 10 L 30 57.3 Z"},
      {"move_closes_the_previous_subpath",
       [](Pen& p) {
         p.fill(0x2040C0, 80);
         p.move(4, 4);
         p.line(40, 4);
         p.line(4, 40);
         p.move(20, 20);
         p.line(60, 24);
         p.line(24, 60);
         p.line(20, 20);
       },
       "evenodd", "#CC2040C0 M 4 4 L 40 4 L 4 40 Z M 20 20 L 60 24 L 24 60 Z"},
      {"later_fills_on_top",
       [](Pen& p) {
         p.fill(0xD02020);
         p.move(4, 4);
         p.line(44, 4);
         p.line(44, 44);
         p.line(4, 44);
         p.l.endFill(&p.o);
         p.fill(0x20A040, 50);
         p.move(20, 20);
         p.line(60, 20);
         p.line(60, 60);
         p.line(20, 60);
       },
       "evenodd", "#FFD02020 M 4 4 L 44 4 L 44 44 L 4 44 Z\n#7F20A040 M 20 20 L 60 20 L 60 60 L 20 60 Z"},
      {"quadratic_curves",
       [](Pen& p) {
         p.fill(0x303030);
         p.move(32, 4);
         p.curve(60, 4, 60, 32);
         p.curve(60, 60, 32, 60);
         p.curve(4, 60, 4, 32);
         p.curve(4, 4, 32, 4);
       },
       "evenodd", "#FF303030 M 32 4 Q 60 4 60 32 Q 60 60 32 60 Q 4 60 4 32 Q 4 4 32 4 Z"},
      {"cubic_curve",
       [](Pen& p) {
         p.fill(0x8020A0);
         p.move(4, 56);
         p.cubic(10, -20, 54, 90, 60, 8);
         p.line(60, 60);
       },
       "evenodd", "#FF8020A0 M 4 56 C 10 -20 54 90 60 8 L 60 60 Z"},
      {"path_non_zero",
       [](Pen& p) {
         p.fill(0x206060);
         p.path({1, 2, 2, 2, 1, 2, 2, 2}, {4, 4, 44, 4, 44, 44, 4, 44, 20, 20, 60, 20, 60, 60, 20, 60}, 2);
       },
       "winding", "#FF206060 M 4 4 L 44 4 L 44 44 L 4 44 Z M 20 20 L 60 20 L 60 60 L 20 60 Z"},
      {"path_even_odd_with_curves",
       [](Pen& p) {
         p.fill(0x206060);
         p.path({1, 2, 3, 2, 1, 2, 2, 2}, {4, 4, 44, 4, 60, 30, 44, 44, 4, 44, 20, 20, 60, 20, 60, 60, 20, 60}, 1);
       },
       "evenodd", "#FF206060 M 4 4 L 44 4 Q 60 30 44 44 L 4 44 Z M 20 20 L 60 20 L 60 60 L 20 60 Z"},
  };
  for (const Scene& sc : scenes) {
    EdgesOwner o;
    VectorCommandList list(&o);
    Pen pen{list, o};
    sc.draw(pen);
    GraphicsRenderData data;
    auto s = render(list, defaultWalk(), W, H, data);
    writePng(*s, std::string("graphics_") + sc.name);
    std::vector<double> ref = runReference("cairo " + std::to_string(W) + " " + std::to_string(H) + " " + sc.rule +
                                           "\n" + sc.cairo + "\n");
    ASSERT_EQ(ref.size(), size_t(W * H * 4)) << sc.name;
    auto [mean, worst] = compare(*s, ref);
    // Anti-aliasing at 4x4 samples against exact coverage; cubics are
    // quadratic pieces within a pixel's tolerance.
    EXPECT_LT(mean, 1.0) << sc.name;
    EXPECT_LE(worst, std::string(sc.name) == "cubic_curve" ? 130 : 66) << sc.name;
  }
}

// A linear gradient over the whole frame through the command's matrix and a
// node matrix that scales, against cairo painting the same gradient.
TEST(GraphicsEdgesTest, GradientFillsMapThroughTheCommandAndNodeMatrices) {
  const int W = 64, H = 48;
  EdgesOwner o;
  VectorCommandList list(&o);
  const uint32_t ratios[3] = {0, 128, 255}, colours[3] = {0xFF0000, 0x00C000, 0x2040FF};
  float alphas[3] = {100, 100, 100};
  // A box 32 pixels wide centred at 16 in the node's space, drawn at twice the size.
  FixedMatrix g = floatMatrix(32 * 20 / 32768.0f, 0, 0, 32 * 20 / 32768.0f, 16 * 20, 0);
  list.beginGradientFill(&o, true, 3, ratios, alphas, colours, g, 0, 0x800 /* reflect */, 0);
  Pen p{list, o};
  p.move(0, 0), p.line(32, 0), p.line(32, 24), p.line(0, 24), p.line(0, 0);
  GraphicsWalk walk = defaultWalk();
  walk.matrix = floatMatrix(2 * kS / 20.0f, 0, 0, 2 * kS / 20.0f);
  GraphicsRenderData data;
  auto s = render(list, walk, W, H, data);
  writePng(*s, "graphics_gradient");
  std::string job = "gradient 64 48 linear reflect 32.5 24 32 32.5\n";
  for (int i = 0; i < 3; i++) {
    char stop[64];
    std::snprintf(stop, sizeof stop, "%.6f %08X\n", ratios[i] / 256.0, 0xFF000000u | colours[i]);
    job += stop;
  }
  std::vector<double> ref = runReference(job);
  ASSERT_EQ(ref.size(), size_t(W * H * 4));
  int bad = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const uint32_t px = s->row32(y)[x];
      const int got[4] = {int(px >> 24), int((px >> 16) & 255), int((px >> 8) & 255), int(px & 255)};
      for (int c = 0; c < 4; c++)
        if (std::abs(got[c] - int(ref[size_t((y * W + x) * 4 + c)])) > 6) bad++;
    }
  EXPECT_LE(bad, W * H / 50);
}

// With a fill open, the edge that closes a sub-path is stroked too, so the
// stroke meets itself with a join; without a fill it keeps both caps.
TEST(GraphicsEdgesTest, ClosingAFillStrokesTheClosingEdge) {
  const int W = 64, H = 64;
  for (bool filled : {true, false}) {
    EdgesOwner o;
    VectorCommandList list(&o);
    Pen p{list, o};
    list.lineStyle(&o, 6, 0x000000, false, kLineJointMiter | 0x140, 768, 100);
    if (filled) p.fill(0xFFFFFF, 0);  // invisible, but it closes
    p.move(10, 10);
    p.line(54, 14);
    p.line(30, 52);
    GraphicsRenderData data;
    auto s = render(list, defaultWalk(), W, H, data);
    writePng(*s, filled ? "graphics_stroke_closed" : "graphics_stroke_open");
    std::vector<double> ref = runReference(std::string("stroke 64 64 6 miter none 3\nM 10 10 L 54 14 L 30 52") +
                                           (filled ? " Z" : "") + "\n");
    ASSERT_EQ(ref.size(), size_t(W * H));
    int bad = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if (std::abs(int(s->row32(y)[x] >> 24) - int(ref[size_t(y * W + x)])) > 255 / kS + 255 * 3 / (4 * kS) + 8) bad++;
    EXPECT_LE(bad, 6) << filled;
  }
}

size_t edgesOf(const GraphicsRenderData& d, const FillStyle* f) {
  size_t n = 0;
  for (const EdgeRecord& e : d.edges) n += e.fill0 == f ? 1 : 0;
  return n;
}

// How many fill edges the rules for closing sub-paths leave.
TEST(GraphicsEdgesTest, SubPathsCloseOnlyWhenTheyNeedTo) {
  struct Case {
    const char* name;
    std::function<void(Pen&)> draw;
    size_t fillEdges;
  } cases[] = {
      {"returning lineTo marks the sub-path closed",
       [](Pen& p) { p.fill(0xFF), p.move(0, 0), p.line(10, 0), p.line(10, 10), p.line(0, 0), p.move(20, 20); }, 3},
      {"open sub-path gets a closing edge at the next move",
       [](Pen& p) { p.fill(0xFF), p.move(0, 0), p.line(10, 0), p.line(10, 10), p.move(20, 20); }, 3},
      {"endFill closes",
       [](Pen& p) { p.fill(0xFF), p.move(0, 0), p.line(10, 0), p.line(10, 10), p.l.endFill(&p.o); }, 3},
      {"a fill begun after lines closes to where its own edges start",
       [](Pen& p) { p.move(0, 0), p.line(50, 0), p.fill(0xFF), p.line(50, 10), p.line(40, 10); }, 3},
      {"a path whose only drawing command is one line opens no fill",
       [](Pen& p) { p.fill(0xFF), p.path({1, 2}, {0, 0, 10, 10}, 1); }, 0},
      {"a path sub-path is closed to its start",
       [](Pen& p) { p.fill(0xFF), p.path({1, 2, 2}, {0, 0, 10, 0, 10, 10}, 1); }, 3},
      {"malformed path data ends the replay",
       [](Pen& p) { p.fill(0xFF), p.path({1, 2, 2, 9, 2}, {0, 0, 10, 0, 10, 10, 0, 10}, 1); }, 3},
      {"path data running short ends the replay",
       [](Pen& p) { p.fill(0xFF), p.path({1, 2, 2, 3, 2}, {0, 0, 10, 0, 10, 10}, 1); }, 3},
      {"no fill, no fill edges", [](Pen& p) { p.move(0, 0), p.line(10, 0), p.line(10, 10); }, 0},
  };
  for (const Case& c : cases) {
    EdgesOwner o;
    VectorCommandList list(&o);
    Pen p{list, o};
    c.draw(p);
    GraphicsRenderData data;
    buildGraphicsEdges(list, defaultWalk(), data);
    size_t n = 0;
    for (const FillStyle& f : data.fills) n += edgesOf(data, &f);
    EXPECT_EQ(n, c.fillEdges) << c.name;
    // Every outline the fills got is closed: the ends meet pairwise.
    int64_t sx = 0, sy = 0;
    for (const EdgeRecord& e : data.edges) sx += int64_t(e.x1) - e.x0, sy += int64_t(e.y1) - e.y0;
    EXPECT_EQ(sx, 0) << c.name;
    EXPECT_EQ(sy, 0) << c.name;
  }
}

TEST(GraphicsEdgesTest, FillsAreNumberedInCommandOrderAndClipLayersPaintNothing) {
  EdgesOwner o;
  VectorCommandList list(&o);
  Pen p{list, o};
  list.lineStyle(&o, 2, 0x00FF00, false, 0, 0, 100);
  p.fill(0xFF0000), p.move(0, 0), p.line(10, 0), p.line(10, 10);
  p.fill(0x0000FF, 50), p.move(20, 0), p.line(30, 0), p.line(30, 10);
  list.beginFill(&o, 0xFFFFFF, true, 100);  // the marker: closes, starts nothing
  p.move(40, 0), p.line(50, 0);
  GraphicsRenderData data;
  buildGraphicsEdges(list, defaultWalk(), data);
  // Fills and strokes in drawing order: fill, its stroke, fill, its stroke, the last stroke.
  ASSERT_EQ(data.fills.size(), 5u);
  std::vector<int32_t> depths;
  for (const FillStyle& f : data.fills) depths.push_back(f.depth);
  EXPECT_EQ(depths, (std::vector<int32_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(data.fills[4].color, (ColorChannels{0, 0, 255, 255}));
  EXPECT_EQ(data.fills[2].color, (ColorChannels{127, 0, 0, 127}));  // premultiplied, alpha 50%
  EXPECT_EQ(data.fills[0].color, (ColorChannels{0, 255, 0, 255}));
  GraphicsWalk walk = defaultWalk();
  walk.clipLayer = true;
  buildGraphicsEdges(list, walk, data);
  for (const FillStyle& f : data.fills) EXPECT_EQ(f.kind, FillStyle::Kind::ClipMask);
  walk.clipLayer = false;
  walk.fillsOnly = true;
  buildGraphicsEdges(list, walk, data);
  EXPECT_EQ(data.fills.size(), 2u);
}

TEST(GraphicsEdgesTest, StrokeWidthsFollowTheScaleMode) {
  GraphicsWalk walk;
  walk.renderScale = 4;
  walk.matrix = floatMatrix(2 * 4 / 20.0f, 0, 0, 3 * 4 / 20.0f);  // the node at 2 x 3
  struct Case {
    uint16_t flags;
    int32_t width, want;
  } cases[] = {
      {0, 100, 51},  // |(40, 60)| / sqrt 2
      {2, 100, 40},  // "vertical": the x component
      {4, 100, 60},  // "horizontal": the y component
      {6, 100, 20},  // "none": twips at the render scale, whatever the node's scale
      {6, 5, 1},     // below 2 becomes 1
      {0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(strokeWidthForStyle(c.width, c.flags, walk), c.want) << c.flags;
  walk.matrix = floatMatrix(-0.4f, 0, 0, -0.6f);  // mirrored: widths stay positive
  EXPECT_EQ(strokeWidthForStyle(100, 2, walk), 40);
  walk.strokePassAll = true;
  EXPECT_EQ(strokeWidthForStyle(100, 6, walk), 51);
}

TEST(GraphicsEdgesTest, ExactStrokeBoundsReplaceTheMiterEstimate) {
  EdgesOwner o;
  VectorCommandList list(&o);
  list.lineStyle(&o, 10, 0, false, kLineJointMiter, 10 * 256, 100);
  list.moveTo(&o, 0, 0);
  list.lineTo(&o, 2000, 0);
  list.lineTo(&o, 2000, 2000);
  ASSERT_TRUE(list.strokeBoundsApproximate);
  const SRECT estimate = list.strokeBounds;
  EXPECT_LT(estimate.xmin, -500);  // grown by the miter outset
  computeExactStrokeBounds(list);
  EXPECT_FALSE(list.strokeBoundsApproximate);
  // Round caps at both ends, a miter corner at (2100, -100).
  const SRECT want{-100, 2100, -100, 2100};
  EXPECT_NEAR(list.strokeBounds.xmin, want.xmin, 2);
  EXPECT_NEAR(list.strokeBounds.xmax, want.xmax, 2);
  EXPECT_NEAR(list.strokeBounds.ymin, want.ymin, 2);
  EXPECT_NEAR(list.strokeBounds.ymax, want.ymax, 2);

  // Strokes of path commands are not part of the walk: nothing replaces the estimate.
  VectorCommandList paths(&o);
  paths.lineStyle(&o, 10, 0, false, kLineJointMiter, 10 * 256, 100);
  const int32_t cmds[3] = {1, 2, 2};
  const double data[6] = {0, 0, 100, 0, 100, 100};
  paths.drawPath(&o, cmds, 3, data, 6, 1);
  const SRECT before = paths.strokeBounds;
  computeExactStrokeBounds(paths);
  EXPECT_EQ(paths.strokeBounds, before);
  EXPECT_FALSE(paths.strokeBoundsApproximate);
}

struct PixelsUse : VectorBitmapUse {
  explicit PixelsUse(const BitmapSource* s) : source(s) {}
  std::unique_ptr<VectorBitmapUse> copyFor(VectorListOwner*) const override {
    return std::make_unique<PixelsUse>(source);
  }
  const BitmapSource* pixels() const override { return source; }
  bool hasAlpha() const override { return false; }
  const BitmapSource* source;
};

// A 2 x 2 checker repeated under a bitmap fill: each texel covers 8 x 8
// pixels (the bitmap matrix scales by 4, the node by 2).
TEST(GraphicsEdgesTest, BitmapFillsSampleThroughTheCommandAndNodeMatrices) {
  const uint32_t texels[4] = {0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000};
  BitmapSource src{reinterpret_cast<const uint8_t*>(texels), 2, 2, 8};
  EdgesOwner o;
  VectorCommandList list(&o);
  list.beginBitmapFill(&o, std::make_unique<PixelsUse>(&src), floatMatrix(4 * 20, 0, 0, 4 * 20), 0, 0, 0);
  Pen p{list, o};
  p.move(0, 0), p.line(32, 0), p.line(32, 32), p.line(0, 32);
  GraphicsWalk walk = defaultWalk();
  walk.matrix = floatMatrix(2 * kS / 20.0f, 0, 0, 2 * kS / 20.0f);
  GraphicsRenderData data;
  auto s = render(list, walk, 64, 64, data);
  writePng(*s, "graphics_bitmap");
  for (int y = 0; y < 64; y += 3)
    for (int x = 0; x < 64; x += 3) {
      const bool red = ((x / 8) + (y / 8)) % 2 == 0;
      EXPECT_EQ(s->row32(y)[x], red ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
    }
  // A bitmap fill whose bitmap has no pixels is plain black.
  VectorCommandList none(&o);
  none.beginBitmapFill(&o, nullptr, floatMatrix(20, 0, 0, 20), 0, 0, 0);
  Pen q{none, o};
  q.move(0, 0), q.line(8, 0), q.line(8, 8), q.line(0, 8);
  auto t = render(none, defaultWalk(), 16, 16, data);
  EXPECT_EQ(t->row32(4)[4], 0xFF000000u);
}

void triangles(VectorCommandList& l, EdgesOwner& o, std::vector<double> v, std::vector<int32_t> idx = {},
               std::vector<double> uvt = {}, int32_t culling = 0) {
  l.drawTriangles(&o, v.data(), uint32_t(v.size()), idx.empty() ? nullptr : idx.data(), uint32_t(idx.size()),
                  uvt.empty() ? nullptr : uvt.data(), uint32_t(uvt.size()), culling);
}

// Each triangle is a fill of its own: overlaps paint twice, later on top.
TEST(GraphicsEdgesTest, TrianglesAgreeWithCairoAndCull) {
  EdgesOwner o;
  VectorCommandList list(&o);
  list.beginFill(&o, 0x2060C0, false, 60);
  triangles(list, o, {4, 4, 50, 8, 10, 54, 20, 16, 60, 30, 24, 60});
  GraphicsRenderData data;
  auto s = render(list, defaultWalk(), 64, 64, data);
  writePng(*s, "graphics_triangles");
  const std::vector<double> ref = runReference(
      "cairo 64 64 evenodd\n#992060C0 M 4 4 L 50 8 L 10 54 Z\n#992060C0 M 20 16 L 60 30 L 24 60 Z\n");
  ASSERT_EQ(ref.size(), size_t(64 * 64 * 4));
  auto [mean, worst] = compare(*s, ref);
  EXPECT_LT(mean, 1.0);
  EXPECT_LE(worst, 66);

  struct Case {
    const char* name;
    std::vector<int32_t> indices;
    int32_t culling;
    size_t fills;  // triangle fills drawn (the walk's own fill not counted)
  } cases[] = {
      {"six vertices, two triangles", {}, 0, 2},
      {"an index past the vertices ends the command", {0, 1, 2, 0, 1, 6, 3, 4, 5}, 0, 1},
      {"positive culling keeps one", {}, 1, 1},
      {"negative culling the other one", {}, -1, 1},
  };
  for (const Case& c : cases) {
    VectorCommandList l(&o);
    l.beginFill(&o, 0xFF, false, 100);
    // The first triangle turns one way on screen, the second the other.
    triangles(l, o, {0, 0, 10, 0, 0, 10, 0, 0, 0, 10, 10, 0}, c.indices, {}, c.culling);
    buildGraphicsEdges(l, defaultWalk(), data);
    EXPECT_EQ(data.fills.size() - 1, c.fills) << c.name;
  }
  // With positive culling the one kept is the one whose cross product is negative.
  {
    VectorCommandList l(&o);
    l.beginFill(&o, 0xFF, false, 100);
    triangles(l, o, {0, 0, 0, 10, 10, 0, 0, 0, 10, 0, 0, 10}, {}, {}, 1);
    buildGraphicsEdges(l, defaultWalk(), data);
    ASSERT_EQ(data.edges.size(), 3u);
    EXPECT_EQ(data.edges[0].y1, 40);  // (0, 0) to (0, 10 px): the first triangle
  }
  // Texture coordinates with a solid fill draw nothing, lines included.
  {
    VectorCommandList l(&o);
    l.lineStyle(&o, 1, 0, false, 0, 0, 100);
    l.beginFill(&o, 0xFF, false, 100);
    triangles(l, o, {0, 0, 10, 0, 0, 10}, {}, {0, 0, 1, 0, 0, 1});
    buildGraphicsEdges(l, defaultWalk(), data);
    EXPECT_TRUE(data.edges.empty());
  }
}

// A quad of two textured triangles over the checker: with t = 1 the mapping
// is the affine one; uneven t bends it (a perspective view: the far side
// narrower); a triangle without area paints nothing.
TEST(GraphicsEdgesTest, TexturedTrianglesMapTheirBitmap) {
  const uint32_t texels[4] = {0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000};
  BitmapSource src{reinterpret_cast<const uint8_t*>(texels), 2, 2, 8};
  EdgesOwner o;
  for (bool perspective : {false, true}) {
    VectorCommandList list(&o);
    list.beginBitmapFill(&o, std::make_unique<PixelsUse>(&src), floatMatrix(20, 0, 0, 20), 1, 0, 0);
    const std::vector<double> quad = {0, 0, 64, 0, 64, 64, 0, 64};
    std::vector<double> uvt = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    if (perspective) uvt = {0, 0, 1, 1, 0, 0.5, 1, 1, 0.5, 0, 1, 1};
    triangles(list, o, quad, {0, 1, 2, 0, 2, 3}, uvt);
    GraphicsRenderData data;
    auto s = render(list, defaultWalk(), 64, 64, data);
    writePng(*s, perspective ? "graphics_triangles_perspective" : "graphics_triangles_textured");
    if (!perspective) {
      for (int y = 2; y < 64; y += 5)
        for (int x = 2; x < 64; x += 5) {
          if (x == y || std::abs(x - 32) < 2 || std::abs(y - 32) < 2) continue;  // seams
          const bool red = (x < 32) == (y < 32);
          EXPECT_EQ(s->row32(y)[x], red ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
        }
    } else {
      // t falls from 1 to 1/2 to the right: the far half of the bitmap is squeezed, so the texel
      // boundary u = 1/2 lies at two thirds of the top edge (u = s / (2 - s) at s = x / 64).
      EXPECT_EQ(s->row32(2)[38], 0xFFFF0000u);
      EXPECT_EQ(s->row32(2)[47], 0xFF0000FFu);
    }
  }
  VectorCommandList flat(&o);
  flat.beginBitmapFill(&o, std::make_unique<PixelsUse>(&src), floatMatrix(20, 0, 0, 20), 1, 0, 0);
  triangles(flat, o, {0, 0, 32, 32, 64, 64}, {}, {0, 0, 0.5, 0.5, 1, 1});
  GraphicsRenderData data;
  auto s = render(flat, defaultWalk(), 64, 64, data);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) ASSERT_EQ(s->row32(y)[x], 0u);
}

TEST(GraphicsEdgesTest, HostileDrawingsStayInsideTheSurface) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const FixedMatrix matrices[] = {deviceMatrix(), floatMatrix(nan, 0, 0, nan), floatMatrix(inf, 1, -inf, 1),
                                  floatMatrix(0, 0, 0, 0), floatMatrix(1e30f, 0, 0, 1e30f, INT32_MAX, INT32_MIN),
                                  FixedMatrix{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN,
                                              MatrixMode::Fixed16}};
  EdgesOwner o;
  o.version = 13;
  VectorCommandList list(&o);
  const uint32_t ratios[2] = {0, 255}, colours[2] = {0xFF0000, 0x0000FF};
  float alphas[2] = {100, 50};
  list.lineStyle(&o, 255, 0xFF, false, kLineJointMiter | 0x1, 0xFFFF, 100);
  list.beginGradientFill(&o, false, 2, ratios, alphas, colours, floatMatrix(0, 0, 0, 0), 0, 0x1ff, 0);
  list.moveTo(&o, INT32_MIN, INT32_MAX);
  list.lineTo(&o, INT32_MAX, INT32_MAX);
  list.curveTo(&o, INT32_MIN, 0, INT32_MAX, INT32_MIN);
  list.cubicCurveTo(&o, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 0, 0);
  const int32_t cmds[7] = {1, 6, 3, 5, 2, 4, 2};
  const double data[14] = {1e300, -1e300, NAN, 0, 1, 2, 3, 4, INFINITY, 5, 6, 7, -1e12, 1e12};
  list.drawPath(&o, cmds, 7, data, 14, 2);
  list.beginGradientFill(&o, true, 2, ratios, alphas, colours, floatMatrix(1, 0, 0, 0), 0, 0x1000, 1);
  list.lineTo(&o, 5, 5);
  // Each walk paints the same pixels twice over: nothing the drawing reads
  // lies outside what it owns (the sanitizers watch the bounds).
  for (const FixedMatrix& m : matrices) {
    GraphicsWalk walk = defaultWalk();
    walk.matrix = m;
    walk.swfVersion = 13;
    GraphicsRenderData d, again;
    auto first = render(list, walk, 32, 32, d);
    auto second = render(list, walk, 32, 32, again);
    ASSERT_EQ(first->width(), 32);
    ASSERT_EQ(first->height(), 32);
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) ASSERT_EQ(first->row32(y)[x], second->row32(y)[x]) << x << "," << y;
  }
  computeExactStrokeBounds(list);
}

}  // namespace
}  // namespace qz
