// Edge geometry of GPU shapes: normalising and splitting into monotone
// pieces, point queries, crossings and flattening.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {
namespace {

EdgeRecord curveEdge(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1) {
  return EdgeRecord{x0, y0, x1, y1, cx, cy, 0, 0, 0};
}

TEST(MeshEdge, FlatCurvesAreStoredStraight) {
  struct Row {
    EdgeRecord e;
    bool flat;
  } rows[] = {
      {curveEdge(0, 0, 1, 0, 3, 0), true},      // control at the truncated midpoint
      {curveEdge(0, 0, 2, 2, 6, 6), true},      // on the chord
      {curveEdge(0, 0, 8, 8, 6, 6), false},     // collinear but beyond the end
      {curveEdge(0, 0, 0, 0, 6, 9), true},      // on an endpoint
      {curveEdge(-3, 0, -1, 0, 0, 0), true},    // (-3 + 0) / 2 rounds towards zero
      {curveEdge(0, 0, 3, 1, 6, 0), false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(isFlatCurve(r.e), r.flat) << r.e.cx << "," << r.e.cy;
    ShapeMesh mesh;
    FillRecord* fill = mesh.fillRecordFor(1, true);
    ASSERT_TRUE(addEdgeToMesh(mesh, r.e, fill, nullptr, nullptr, false));
    if (r.flat) {
      ASSERT_EQ(mesh.edges.size(), 1u);
      EXPECT_TRUE(mesh.edges[0].straight());
    }
  }
}

TEST(MeshEdge, CurveIsSplitAtItsXExtremumIntoMonotonePieces) {
  ShapeMesh mesh;
  FillRecord* fill = mesh.fillRecordFor(1, true);
  ASSERT_TRUE(addEdgeToMesh(mesh, curveEdge(0, 0, 10, -10, 0, 20), fill, nullptr, nullptr, false));
  // The piece left of the extremum still turns in y and is split again there.
  ASSERT_GE(mesh.edges.size(), 2u);
  int atExtremum = 0;
  for (const EdgeRecord& e : mesh.edges) {
    EXPECT_LE(e.x0, e.x1);
    if (!e.straight()) {
      EXPECT_GE(e.cx, e.x0);
      EXPECT_LE(e.cx, e.x1);
      EXPECT_GE(e.cy, std::min(e.y0, e.y1));
      EXPECT_LE(e.cy, std::max(e.y0, e.y1));
    }
    // The pieces meeting at the extremum (5, 0) have a vertical tangent there.
    if (e.x1 == 5 && e.y1 == 0) {
      ++atExtremum;
      EXPECT_TRUE(e.straight() || e.cx == 5);
    }
  }
  EXPECT_EQ(atExtremum, 2);
  // In path order: the first piece runs forwards, the last backwards.
  EXPECT_FALSE(mesh.edges.front().reversed());
  EXPECT_TRUE(mesh.edges.back().reversed());
}

TEST(MeshEdge, ReversedEdgeTogglesWindingAndKeepsItsCapsInPathOrder) {
  EdgeRecord e = curveEdge(100, 0, 50, 40, 0, 100);
  e.flags = kEdgeStartCap;
  normalizeEdgeDirection(e);
  EXPECT_EQ(e.x0, 0);
  EXPECT_EQ(e.flags & (kEdgeReversed | kEdgeWinding), kEdgeReversed | kEdgeWinding);
  EdgeRecord left, right;
  splitCurve(e, 32768, false, left, right);
  // Reversed: the path starts at x1, so the right piece keeps the start cap.
  EXPECT_FALSE(left.flags & kEdgeStartCap);
  EXPECT_TRUE(right.flags & kEdgeStartCap);
  EXPECT_EQ(left.x1, right.x0);
  EXPECT_EQ(left.y1, right.y0);
}

TEST(MeshEdge, ZeroLengthEdgesAreNeverStored) {
  ShapeMesh mesh;
  FillRecord* fill = mesh.fillRecordFor(1, true);
  ASSERT_TRUE(addEdgeToMesh(mesh, EdgeRecord{7, 7, 7, 7, 7, 7, kEdgeStraight, 0, 0}, fill, nullptr, nullptr, false));
  ASSERT_TRUE(addEdgeToMesh(mesh, curveEdge(7, 7, 9, 9, 7, 7), fill, nullptr, nullptr, false));
  for (const EdgeRecord& e : mesh.edges) EXPECT_FALSE(e.x0 == e.x1 && e.y0 == e.y1);
  EXPECT_EQ(fill->edges.size(), mesh.edges.size());
}

TEST(MeshEdge, PointQueriesFollowTheCurve) {
  EdgeRecord e = curveEdge(0, 0, 500, 1000, 1000, 1000);
  for (int32_t x : {0, 1, 100, 250, 500, 777, 999, 1000}) {
    // The exact curve's y at x: x(t) = 1000 t, y(t) = 2000 t - 1000 t².
    double t = x / 1000.0, y = 2000 * t - 1000 * t * t;
    EXPECT_NEAR(curveYAtX(e, x), y, 2.0) << x;
    EXPECT_NEAR(curveYAtXFloat(e, x), y, 2.0) << x;
    int32_t dx, dy;
    curveYAndSlopeAtX(e, x, dx, dy);
    // The tangent of the last bisected piece: forwards and downwards, as
    // (1000, 2000 - 2000 t) is (integer halving leaves it coarse).
    EXPECT_GT(dx, 0) << x;
    EXPECT_GE(dy, 0) << x;
  }
  FPoint mid = evalQuadratic(e, 0.5f);
  EXPECT_FLOAT_EQ(mid.x, 500);
  EXPECT_FLOAT_EQ(mid.y, 750);
}

TEST(MeshEdge, StepperLandsOnTheCurveEveryEighth) {
  EdgeRecord e = curveEdge(-300, 40, 1234, -999, 5000, 700);
  QuadStepper s(e);
  int n = 0;
  while (s.step()) {
    ++n;
    FPoint p = evalQuadratic(e, n / 8.0f);
    EXPECT_NEAR(s.x() / 256.0, p.x, 0.01);
    EXPECT_NEAR(s.y() / 256.0, p.y, 0.01);
  }
  EXPECT_EQ(n, 8);
  EXPECT_EQ(s.x(), 5000 * 256);
}

// Curves a twip apart along their whole length: no crossing but the shared
// start, the second pair one crossing where the control points make them
// change sides; found without splitting to the smallest pieces everywhere.
TEST(MeshEdge, CurvesRunningCloseTogether) {
  EdgeRecord a = curveEdge(0, 0, 30000, 0, 30000, 30000);
  EdgeRecord b = curveEdge(0, 0, 30000, 1, 30000, 30001);
  EdgeRecord c = curveEdge(0, 1, 29000, 0, 30000, 30000);
  FPoint p[4];
  EXPECT_EQ(intersectEdges(a, b, p), 0);
  int apart = lastCurveCrossingWork();
  EXPECT_EQ(intersectEdges(b, c, p), 1);
  int crossing = lastCurveCrossingWork();
  // Counted, not timed: a search that cannot part close pieces spends its
  // whole budget of 200,000 pieces along the length.
  EXPECT_LT(apart, 20000);
  EXPECT_LT(crossing, 20000);
}

TEST(MeshEdge, CrossingsOfCurvesAndLines) {
  std::vector<EdgeRecord> edges = {
      curveEdge(0, 0, 500, 1000, 1000, 1000),    // 0
      curveEdge(0, 300, 600, 300, 1000, 1100),   // 1: crosses 0 near x 180 and 950
      curveEdge(0, 0, 500, 1000, 1000, 1000),    // 2: the same as 0
      EdgeRecord{0, 1000, 1000, 0, 0, 1000, kEdgeStraight, 0, 0},  // 3: crosses 0 once
      EdgeRecord{0, 0, 1000, 1000, 0, 0, kEdgeStraight, 0, 0},     // 4: shares 0's start
      EdgeRecord{0, 2000, 1000, 3000, 0, 2000, kEdgeStraight, 0, 0},  // 5: below everything
  };
  FPoint p[4], q[4];
  int n = intersectEdges(edges[0], edges[1], p);
  ASSERT_EQ(n, 2);
  EXPECT_LT(p[0].x, p[1].x);
  EXPECT_NEAR(p[0].x, 180, 15);
  EXPECT_NEAR(p[1].x, 950, 15);
  // The same answer whichever edge comes first.
  ASSERT_EQ(intersectEdges(edges[1], edges[0], q), 2);
  EXPECT_EQ(p[0].x, q[0].x);
  EXPECT_EQ(p[1].y, q[1].y);
  EXPECT_EQ(intersectEdges(edges[0], edges[2], p), 0);
  ASSERT_EQ(intersectEdges(edges[0], edges[3], p), 1);
  // On the curve and on the line x + y = 1000.
  EXPECT_NEAR(p[0].x + p[0].y, 1000, 10);
  EXPECT_EQ(intersectEdges(edges[3], edges[5], p), 0);
  // Two segments that share a start do not cross there.
  EdgeRecord s1{0, 0, 1000, 500, 0, 0, kEdgeStraight, 0, 0}, s2{0, 0, 1000, 900, 0, 0, kEdgeStraight, 0, 0};
  EXPECT_EQ(intersectEdges(s1, s2, p), 0);
  EdgeRecord s3{0, 900, 1000, 0, 0, 900, kEdgeStraight, 0, 0};
  ASSERT_EQ(intersectEdges(s1, s3, p), 1);
  EXPECT_NEAR(p[0].x, 1000.0 * 900 / 1400, 0.5);
}

// The largest distance of the curve from the polyline of its points.
double flatteningError(const EdgeRecord& e, const std::vector<float>& pts) {
  double worst = 0;
  for (int k = 0; k <= 2000; ++k) {
    FPoint c = evalQuadratic(e, float(k / 2000.0));
    double best = 1e18;
    for (size_t i = 0; i + 3 < pts.size(); i += 2) {
      double ax = pts[i], ay = pts[i + 1], bx = pts[i + 2], by = pts[i + 3];
      double dx = bx - ax, dy = by - ay, l = dx * dx + dy * dy;
      double t = l > 0 ? std::clamp(((c.x - ax) * dx + (c.y - ay) * dy) / l, 0.0, 1.0) : 0;
      double ex = ax + t * dx - c.x, ey = ay + t * dy - c.y;
      best = std::min(best, std::sqrt(ex * ex + ey * ey));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

TEST(MeshEdge, FlatteningStaysWithinTheToleranceAtEveryScale) {
  std::mt19937 rng(60);
  std::uniform_int_distribution<int32_t> u(-4000, 4000);
  for (float scale : {0.05f, 0.25f, 1.0f, 4.0f, 16.0f}) {
    int32_t tol = std::max(1, ShapeMesh::toleranceFor(scale, 0, 0, scale, 20));
    for (int i = 0; i < 20; ++i) {
      EdgeRecord e = curveEdge(u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
      if (isFlatCurve(e)) continue;
      std::vector<float> pts, normals;
      uint32_t n = flattenEdge(e, pts, ShapeMesh::kFlattenDepth, float(tol));
      ASSERT_EQ(pts.size(), 2 * size_t(n));
      ASSERT_LE(n, 256u);
      // Depth 7 is enough for these sizes: the bound holds.
      EXPECT_LE(flatteningError(e, pts), std::sqrt(double(tol)) * 1.001 + 0.01) << "scale " << scale;
      // The same points with normals, which are the left normals of the curve's direction.
      uint32_t m = flattenEdgeWithNormals(e, pts, normals, ShapeMesh::kFlattenDepth, float(tol));
      ASSERT_EQ(m, n);
      for (uint32_t k = 1; k + 1 < n; ++k) {
        double tx = pts[2 * (n + k + 1)] - pts[2 * (n + k - 1)], ty = pts[2 * (n + k + 1) + 1] - pts[2 * (n + k - 1) + 1];
        double nx = normals[2 * k], ny = normals[2 * k + 1];
        EXPECT_GE(-ty * nx + tx * ny, 0) << "normal points left";
      }
    }
  }
}

TEST(MeshEdge, FlatAndDeepCurvesGiveTwoAndAtMost256Points) {
  std::vector<float> pts;
  EXPECT_EQ(flattenEdge(curveEdge(0, 0, 50, 3, 100, 0), pts, 7, 100), 2u);
  pts.clear();
  EXPECT_EQ(flattenEdge(curveEdge(0, 0, 30000, 30000, 60000, 0), pts, 7, 0.0001f), 256u);
  pts.clear();
  EXPECT_EQ(flattenEdge(EdgeRecord{0, 0, 9, 9, 0, 0, kEdgeStraight, 0, 0}, pts, 7, 1), 2u);
}

}  // namespace
}  // namespace qz::gl
