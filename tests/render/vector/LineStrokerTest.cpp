// The line stroker: hinting and snapping, join and cap geometry on
// hand-worked cases, and whole strokes rasterised and compared with cairo
// stroking the same polylines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "render/vector/LineStroker.h"
#include "support/render/RasterTestSupport.h"

namespace qz {
namespace {

using namespace rastertest;

CurveEdge line(int x0, int y0, int x1, int y1) {
  CurveEdge e;
  CurveEdge::setLine(e, SPOINT{x0, y0}, SPOINT{x1, y1});
  return e;
}

std::vector<EdgeRecord> stroke(const std::vector<SPOINT>& pts, int width, int scale, uint16_t flags,
                               uint16_t miter = 0x300, FillStyle* fill = nullptr) {
  std::vector<EdgeRecord> out;
  static FillStyle black;
  LineStroker s(out, scale, flags, miter);
  s.beginStroke(width, fill ? fill : &black);
  for (size_t i = 0; i + 1 < pts.size(); i++) s.addSegment(line(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y));
  s.endStroke();
  return out;
}

bool hasEdge(const std::vector<EdgeRecord>& edges, SPOINT a, SPOINT b) {
  for (const EdgeRecord& e : edges)
    if (e.x0 == a.x && e.y0 == a.y && e.x1 == b.x && e.y1 == b.y) return true;
  return false;
}

int curves(const std::vector<EdgeRecord>& edges) {
  int n = 0;
  for (const EdgeRecord& e : edges) n += e.straight ? 0 : 1;
  return n;
}

TEST(LineStrokerTest, ZeroLengthStrokesLeaveNoEdges) {
  EXPECT_TRUE(stroke({{5, 5}, {5, 5}, {5, 5}}, 20, 4, 0).empty());
}

TEST(LineStrokerTest, PixelHintingRoundsWidthAndSnapsCoordinates) {
  struct Case { int width, scale, wantWidth; int32_t y, wantY; } cases[] = {
      {7, 4, 4, 5, 6},     // one pixel, odd: pixel centres
      {3, 4, 4, 5, 6},     // raised to the scale first
      {8, 4, 8, 5, 4},     // two pixels, even: pixel edges
      {56, 8, 56, 17, 20}, // seven pixels at scale 8: centres
  };
  for (const Case& c : cases) {
    std::vector<EdgeRecord> out;
    FillStyle f;
    LineStroker s(out, c.scale, kLinePixelHinting | 0x140, 0x300);
    s.beginStroke(c.width, &f);
    EXPECT_EQ(s.width(), c.wantWidth);
    s.addSegment(line(0, c.y, 400, c.y));
    s.endStroke();
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const EdgeRecord& r : out) lo = std::min({lo, r.y0, r.y1}), hi = std::max({hi, r.y0, r.y1});
    EXPECT_EQ((lo + hi) / 2, c.wantY) << c.width << " at " << c.scale;
    EXPECT_EQ(hi - lo, c.wantWidth)        << c.width << " at " << c.scale;
  }
  // Unhinted vertical lines at scale 2: width 6 moves to an odd x, width 4 to an even one.
  auto xs = [](const std::vector<EdgeRecord>& e) {
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const EdgeRecord& r : e) lo = std::min({lo, r.x0, r.x1}), hi = std::max({hi, r.x0, r.x1});
    return (lo + hi) / 2;
  };
  EXPECT_EQ(xs(stroke({{10, 0}, {10, 20}}, 6, 2, 0x140)), 11);
  EXPECT_EQ(xs(stroke({{10, 0}, {10, 20}}, 4, 2, 0x140)), 10);
}

TEST(LineStrokerTest, RoundJoinsUseOneQuadraticPerFortyFiveDegrees) {
  struct Case { SPOINT turnTo; int pieces; } cases[] = {
      {{2000, 1000}, 1},  // 45 degrees
      {{2000, 1036}, 2},  // a little over 46
      {{1000, 1000}, 2},  // 90
  };
  for (const Case& c : cases) {
    // Wide enough that the rounded normals keep the angle.
    auto e = stroke({{0, 0}, {1000, 0}, c.turnTo}, 400, 1, 0x140);  // round joins, no caps
    EXPECT_EQ(curves(e), c.pieces) << c.turnTo.x << "," << c.turnTo.y;
  }
  // Round caps at both ends: half a turn each, four pieces.
  EXPECT_EQ(curves(stroke({{0, 0}, {1000, 0}}, 40, 1, 0)), 8);
}

TEST(LineStrokerTest, MiterTipsAreKeptOrCutByTheLimit) {
  // A right angle, width 20, limit 3: the tip at the outer corner stays.
  auto right = stroke({{0, 0}, {100, 0}, {100, 100}}, 20, 1, kLineJointMiter | 0x140, 0x300);
  bool tip = false;
  for (const EdgeRecord& e : right) tip |= (e.x0 == 110 && e.y0 == -10) || (e.x1 == 110 && e.y1 == -10);
  EXPECT_TRUE(tip);
  // A sharp turn: no point of the join lies more than half the limit (30) beyond the join.
  auto sharp = stroke({{0, 0}, {1000, 0}, {0, 200}}, 20, 1, kLineJointMiter | 0x140, 0x300);
  for (const EdgeRecord& e : sharp)
    for (SPOINT p : {SPOINT{e.x0, e.y0}, SPOINT{e.x1, e.y1}}) EXPECT_LE(p.x, 1000 + 31) << p.x << "," << p.y;
  // Collinear segments: a bevel of zero length, no miter.
  auto straight = stroke({{0, 0}, {100, 0}, {200, 0}}, 20, 1, kLineJointMiter | 0x140, 0x300);
  EXPECT_TRUE(hasEdge(straight, SPOINT{100, -10}, SPOINT{100, -10}) || hasEdge(straight, SPOINT{100, 10}, SPOINT{100, 10}));
}

TEST(LineStrokerTest, ClosingJoinsCapsAndThinStrokes) {
  std::vector<SPOINT> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  auto closed = stroke(square, 20, 1, kLineJointBevel | 0x140);
  auto open = stroke(square, 20, 1, kLineJointBevel | 0x140 | kLineNeverClosed);
  // Never-closed: the start gets its flat cap from plus to minus.
  EXPECT_TRUE(hasEdge(open, SPOINT{0, -10}, SPOINT{0, 10}));
  EXPECT_FALSE(hasEdge(closed, SPOINT{0, -10}, SPOINT{0, 10}));
  // Thin strokes (width 2): two shifted copies and flat ends even with square caps.
  auto thin = stroke({{0, 0}, {100, 0}}, 2, 1, 0x280);
  ASSERT_EQ(thin.size(), 4u);
  EXPECT_EQ(curves(thin), 0);
  EXPECT_TRUE(hasEdge(thin, SPOINT{100, -1}, SPOINT{0, -1}));
  EXPECT_TRUE(hasEdge(thin, SPOINT{0, 1}, SPOINT{100, 1}));
  // Pass-through: one edge per segment, nothing else.
  std::vector<EdgeRecord> out;
  FillStyle solid;
  LineStroker s(out, 4, 0, 0x300);
  s.passSolid = true;
  s.beginStroke(40, &solid);
  s.addSegment(line(0, 0, 10, 10));
  s.endStroke();
  EXPECT_EQ(out.size(), 1u);
}

// Polylines stroked at scale 4 and rasterised, against cairo's stroke.
TEST(LineStrokerTest, StrokesAgreeWithCairo) {
  const int W = 64, H = 48, S = 4;
  std::vector<std::pair<double, double>> poly = {{6, 40}, {20, 8}, {34, 36}, {58, 12}};
  struct Case { const char* name; uint16_t flags; const char* join; const char* cap; double width; } cases[] = {
      {"round", 0, "round", "round", 6},
      {"bevel_square", kLineJointBevel | 0x280, "bevel", "square", 5},
      {"miter_none", kLineJointMiter | 0x140, "miter", "none", 4},
  };
  for (const Case& c : cases) {
    std::vector<SPOINT> pts;
    std::string path;
    for (auto [x, y] : poly) {
      pts.push_back(SPOINT{int32_t(std::lround(x * S)), int32_t(std::lround(y * S))});
      path += (path.empty() ? "M " : "L ") + std::to_string(x) + " " + std::to_string(y) + " ";
    }
    FillStyle black = solidFill(0xFF000000);
    auto edges = stroke(pts, int(c.width * S), S, c.flags, 0x300, &black);
    auto s = CpuBitmapSurface::create(W, H, kPixelPremultiplied32);
    s->fill(0);
    RenderContext ctx;
    ctx.setTarget(s.get(), nullptr, S);
    ASSERT_TRUE(ctx.addEdges(chain(edges)));
    ctx.paint();
    writePng(*s, std::string("stroke_") + c.name);
    char head[128];
    std::snprintf(head, sizeof head, "stroke %d %d %.3f %s %s 3\n", W, H, c.width, c.join, c.cap);
    std::vector<double> ref = runReference(head + path + "\n");
    ASSERT_EQ(ref.size(), size_t(W * H)) << c.name;
    int bad = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if (std::abs(int(s->row32(y)[x] >> 24) - int(ref[size_t(y * W + x)])) > 255 / S + 255 * 3 / (4 * S) + 8) bad++;
    // Besides the sample grid, offsets are whole device units: half a width
    // may be off by up to about half a unit on a diagonal. Arcs are quadratic pieces.
    EXPECT_LE(bad, 6) << c.name;
  }
}

}  // namespace
}  // namespace qz
