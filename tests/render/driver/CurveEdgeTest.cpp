// Curve edges: tight bounds against a dense sampling of the curve, splits
// that stay on the curve, ray crossings against a float point-in-polygon
// count, and the stroker's refit.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/driver/CurveEdge.h"

namespace qz {
namespace {

CurveEdge curve(int x0, int y0, int cx, int cy, int x1, int y1) {
  CurveEdge e;
  CurveEdge::setCurve(e, SPOINT{x0, y0}, SPOINT{cx, cy}, SPOINT{x1, y1});
  return e;
}

TEST(CurveEdgeTest, LinesCarryTheirMidpoint) {
  CurveEdge e;
  CurveEdge::setLine(e, SPOINT{0, 0}, SPOINT{3, 5});
  EXPECT_EQ(e.c, (SPOINT{1, 2}));
  EXPECT_EQ(e.isLine, 1);
  CurveEdge::setLine(e, SPOINT{-3, -5}, SPOINT{0, 0});
  EXPECT_EQ(e.c, (SPOINT{-2, -3}));  // arithmetic halving rounds down
  CurveEdge::setLine(e, SPOINT{INT32_MAX, INT32_MAX}, SPOINT{INT32_MAX, INT32_MAX});
  EXPECT_EQ(e.c, (SPOINT{INT32_MAX, INT32_MAX}));  // no overflow in the sum
  CurveEdge::setLineFromFloats(e, FloatPoint{0.5f, 1.5f}, FloatPoint{2.5f, 2.5f});
  EXPECT_EQ(e.p0, (SPOINT{0, 2}));  // nearest even
  EXPECT_EQ(e.c, (SPOINT{2, 2}));
}

TEST(CurveEdgeTest, BoundsReachTheCurvesTrueExtreme) {
  EXPECT_EQ(CurveEdge::bounds(curve(0, 0, 10, 100, 20, 0)), (SRECT{0, 20, 0, 50}));
  EXPECT_EQ(CurveEdge::hullBounds(curve(0, 0, 10, 100, 20, 0)), (SRECT{0, 20, 0, 100}));
  CurveEdge l;
  CurveEdge::setLine(l, SPOINT{5, 9}, SPOINT{-5, 2});
  EXPECT_EQ(CurveEdge::bounds(l), (SRECT{-5, 5, 2, 9}));
  // Random curves: the box holds every sampled point, and is tight within a unit or two.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> d(-30000, 30000);
  for (int i = 0; i < 500; i++) {
    CurveEdge e = curve(d(rng), d(rng), d(rng), d(rng), d(rng), d(rng));
    SRECT b = CurveEdge::bounds(e);
    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
    for (int k = 0; k <= 4000; k++) {
      double t = k / 4000.0, u = 1 - t;
      double x = u * u * e.p0.x + 2 * t * u * e.c.x + t * t * e.p1.x;
      double y = u * u * e.p0.y + 2 * t * u * e.c.y + t * t * e.p1.y;
      xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
    EXPECT_NEAR(b.xmin, xmin, 3) << i;
    EXPECT_NEAR(b.xmax, xmax, 3) << i;
    EXPECT_NEAR(b.ymin, ymin, 3) << i;
    EXPECT_NEAR(b.ymax, ymax, 3) << i;
  }
}

TEST(CurveEdgeTest, SplitsStayOnTheCurve) {
  CurveEdge e = curve(0, 0, 4000, 8000, 8000, 0), a, b;
  CurveEdge::splitHalf(e, a, b);
  EXPECT_EQ(a.p1, (SPOINT{4000, 4000}));
  EXPECT_EQ(a.p1, b.p0);
  EXPECT_EQ(b.p1, e.p1);
  CurveEdge::splitAt(e, 0x4000, a, b);  // t = 1/4
  EXPECT_EQ(a.p1, (SPOINT{2000, 3000}));
  EXPECT_EQ(a.c, (SPOINT{1000, 2000}));
  EXPECT_EQ(b.c, (SPOINT{5000, 6000}));
  CurveEdge r;
  CurveEdge::reversed(e, r);
  EXPECT_EQ(r.p0, e.p1);
  CurveEdge::reverse(r);
  EXPECT_EQ(r.p0, e.p0);
}

TEST(CurveEdgeTest, FlatnessAndSharpness) {
  CurveEdge l;
  CurveEdge::setLine(l, SPOINT{0, 0}, SPOINT{1, 1});
  EXPECT_FALSE(CurveEdge::isSharp(l));
  EXPECT_EQ(CurveEdge::flatness(l), 0);
  EXPECT_FALSE(CurveEdge::isSharp(curve(0, 0, 5, 6, 10, 0)));   // deviation 6
  EXPECT_TRUE(CurveEdge::isSharp(curve(0, 0, 2, 40, 4, 0)));    // far off a short chord
  EXPECT_FALSE(CurveEdge::isSharp(curve(0, 0, 50, 10, 100, 0)));
}

TEST(CurveEdgeTest, RayCrossingsAgreeWithAFloatCount) {
  CurveEdge v;
  CurveEdge::setLine(v, SPOINT{10, 0}, SPOINT{10, 100});
  EXPECT_EQ(CurveEdge::rayCrossings(v, SPOINT{5, 0}), 1);
  EXPECT_EQ(CurveEdge::rayCrossings(v, SPOINT{5, 100}), 0);  // half-open in y
  EXPECT_EQ(CurveEdge::rayCrossings(v, SPOINT{15, 50}), 0);
  CurveEdge h;
  CurveEdge::setLine(h, SPOINT{0, 5}, SPOINT{100, 5});
  EXPECT_EQ(CurveEdge::rayCrossings(h, SPOINT{-5, 5}), 0);
  // A closed outline of two curves: a lens. Inside points cross an odd number of times.
  CurveEdge top = curve(0, 0, 500, -400, 1000, 0), bottom = curve(1000, 0, 500, 400, 0, 0);
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> dx(-50, 1050), dy(-250, 250);
  int agree = 0;
  for (int i = 0; i < 2000; i++) {
    SPOINT p{dx(rng), dy(rng)};
    int n = CurveEdge::rayCrossings(top, p) + CurveEdge::rayCrossings(bottom, p);
    double t = p.x / 1000.0;
    bool inside = p.x > 0 && p.x < 1000 && std::fabs(double(p.y)) < 2 * t * (1 - t) * 400;
    double margin = std::fabs(std::fabs(double(p.y)) - 2 * t * (1 - t) * 400);
    if (margin < 4) continue;  // the chords of the last split lie within a few units
    EXPECT_EQ(n & 1, inside ? 1 : 0) << p.x << "," << p.y;
    agree++;
  }
  EXPECT_GT(agree, 1500);
}

TEST(CurveEdgeTest, FitToEndpointsScalesTheControlOffset) {
  CurveEdge e = curve(0, 0, 10, 40, 100, 0);
  CurveEdge f = CurveEdge::fitToEndpoints(e, SPOINT{0, 0}, SPOINT{200, 0});
  EXPECT_EQ(f.c, (SPOINT{20, 80}));  // offset from the end the control is farther from, doubled
  EXPECT_EQ(f.isLine, 0);
  CurveEdge g = CurveEdge::fitToEndpoints(curve(5, 5, 9, 9, 5, 5), SPOINT{0, 0}, SPOINT{10, 0});
  EXPECT_EQ(g.c, (SPOINT{14, 4}));  // equal old ends: scale 1, offset from p1
}

}  // namespace
}  // namespace qz
