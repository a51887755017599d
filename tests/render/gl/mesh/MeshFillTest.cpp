// Fill triangulation against cairo's fill of the same path: the triangles'
// exact coverage (each triangle's area in each pixel) must match, must not
// overlap, and must add up to the same area.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "MeshFixture.h"

namespace qz::gl {
namespace {

using meshtest::Path;
using meshtest::Step;

struct FillCase {
  const char* name;
  Path path;
  bool evenOdd;
  double scale;  // the path is drawn at this scale
  int size;      // canvas (pixels) at scale 1
  // Worst pixel against the exact area. Straight shapes without crossings
  // are exact but for float corners. Curves flattened to 1 twip² may be a
  // twip (1/20 pixel) off. A crossing between two integer twips is handled
  // at the twip before it, so the following trapezoid starts with its
  // sides crossed by that twip's rise: a sliver along the steeper edge.
  double tolerance = 0.02;
  // Pixels the triangles and the references move right and down once the
  // path is triangulated where it is: for a path that lies outside the canvas.
  double shift = 0;
};

Path circlePath(double cx, double cy, double r) {
  // Eight quadratic arcs.
  Path p{{'M', cx + r, cy}};
  const double k = r / std::cos(M_PI / 8);
  for (int i = 1; i <= 8; ++i) {
    double a = i * M_PI / 4, m = a - M_PI / 8;
    p.push_back({'Q', cx + r * std::cos(a), cy + r * std::sin(a), cx + k * std::cos(m), cy + k * std::sin(m)});
  }
  return p;
}

// Petals: arcs between points on a circle bulging out past it, meeting in
// inward corners (few petals) or almost smoothly (many).
Path flowerPath(double cx, double cy, double r, int petals, double turn = 0.4) {
  Path p{{'M', cx + r * std::cos(turn), cy + r * std::sin(turn)}};
  for (int i = 1; i <= petals; ++i) {
    double a = turn + 2 * M_PI * i / petals, m = a - M_PI / petals;
    p.push_back({'Q', cx + r * std::cos(a), cy + r * std::sin(a), cx + 1.3 * r * std::cos(m), cy + 1.3 * r * std::sin(m)});
  }
  return p;
}

// A bar whose top is a wave: one x-monotone piece with inward corners.
Path wavePath() {
  return Path{{'M', 4, 58}, {'L', 60, 58}, {'L', 60, 22}, {'Q', 53, 4, 46, 22}, {'Q', 39, 40, 32, 22},
              {'Q', 25, 4, 18, 22}, {'Q', 11, 40, 4, 22}};
}

Path operator+(Path a, const Path& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<FillCase> fillCases() {
  Path square{{'M', 8, 8}, {'L', 56, 8}, {'L', 56, 56}, {'L', 8, 56}};
  Path squareBack{{'M', 20, 20}, {'L', 20, 44}, {'L', 44, 44}, {'L', 44, 20}};
  Path squareSame{{'M', 20, 20}, {'L', 44, 20}, {'L', 44, 44}, {'L', 20, 44}};
  Path overlap{{'M', 30, 30}, {'L', 60, 30}, {'L', 60, 60}, {'L', 30, 60}};
  Path star;
  for (int i = 0; i < 5; ++i) {
    double a = -M_PI / 2 + i * 4 * M_PI / 5;
    star.push_back({i ? 'L' : 'M', 32 + 26 * std::cos(a), 33 + 26 * std::sin(a)});
  }
  Path lens{{'M', 6, 32}, {'Q', 58, 32, 32, -6}, {'Q', 6, 32, 32, 70}};
  Path flower = flowerPath(32, 32, 20, 3);
  Path bows{{'M', 6, 20}, {'Q', 58, 20, 32, 70}, {'L', 58, 44}, {'Q', 6, 44, 32, -6}};
  Path spike{{'M', 8, 8}, {'L', 56, 8}, {'L', 56, 56}, {'L', 32, 32}, {'L', 60, 20}, {'L', 32, 32},
             {'L', 8, 56}, {'L', 8, 56}, {'L', 8, 30}, {'L', 8, 30.01}};
  Path thin{{'M', 4, 10.3}, {'L', 60, 10.9}, {'L', 60, 11.2}, {'L', 4, 10.45}};
  Path fan{{'M', 32, 32}, {'L', 60, 10}, {'L', 60, 14}, {'L', 32, 32}, {'L', 60, 40}, {'L', 58, 48},
           {'L', 32, 32}, {'L', 4, 50}, {'L', 8, 60}};
  Path sliver{{'M', 4.37, 4.81}, {'L', 59.13, 7.22}, {'Q', 70, 40, 20.51, 59.66}, {'Q', 30, 30, 4.37, 4.81}};
  // A curve starting a fraction of a twip below a line that began earlier.
  Path startBelow{{'M', 4, 4}, {'L', 4.1, 4}, {'Q', 24, 24, 6.35, 4}, {'L', 24, 4.35}};
  // A line and a curve leaving one point, the curve below at first.
  Path fromOnePoint{{'M', 4, 4}, {'Q', 60, 60, 60, 52}};
  // A line crossing a pair of coincident edges, and another crossing both.
  Path coincident{{'M', 4, 4}, {'L', 60, 24}, {'M', 10, 50}, {'L', 40, 2}, {'L', 58, 40}};
  // A curve that crosses a line from the same start within its first sixteenth.
  Path earlyCrossing{{'M', 4, 4}, {'Q', 40, 60, 20, 4}, {'L', 60, 14}};
  // Two curves leaving one point with one vertical tangent, the longer one
  // below, and a closing line crossing both near there. In 160ths of a
  // pixel, drawn at scale 8: whole twips.
  auto t = [](double twips) { return twips / 160; };
  // Three curves leaving two starts a pixel apart, tangent to one vertical
  // and meeting a hair after it; the sweep ordered their crossings in a ring
  // and ran out of events with the fill all but gone. In twips, where the
  // path lies: left of and above the canvas, which the shift moves it into.
  auto w = [](double twips) { return twips / meshtest::kTwips; };
  Path ringOfCrossings{{'M', w(64), w(3000)},
                       {'Q', w(-7517), w(-7517), w(-7658), w(-7517)},
                       {'Q', w(-2047), w(-6132), w(-7517), w(0)},
                       {'L', w(-7516), w(-7518)},
                       {'Q', w(2560), w(0), w(-7517), w(2594)},
                       {'L', w(64), w(3000)},
                       {'M', w(3096), w(448)},
                       {'Q', w(-7517), w(-7517), w(-7661), w(-7517)},
                       {'Q', w(2560), w(-2444), w(-7517), w(2594)},
                       {'L', w(-3062), w(-2444)},
                       {'L', w(0), w(0)},
                       {'L', w(3096), w(448)}};
  Path sameTangent{{'M', t(7688), t(160)},
                   {'Q', t(2042), t(4799), t(3924), t(4799)},
                   {'Q', t(160), t(160), t(160), t(4799)},
                   {'Q', t(6649), t(9439), t(160), t(9439)},
                   {'L', t(160), t(6649)}};
  return {
      {"ringOfCrossingsEvenOdd", ringOfCrossings, true, 1, 544, 0.08, 384},
      {"ringOfCrossingsNonZero", ringOfCrossings, false, 1, 544, 0.08, 384},
      {"sameTangentEvenOdd", sameTangent, true, 8, 64, 0.08},
      {"sameTangentNonZero", sameTangent, false, 8, 64, 0.08},
      {"curveStartsUnderALine", startBelow, true, 1, 64, 0.08},
      {"lineAndCurveFromOnePoint", fromOnePoint, true, 1, 64, 0.08},
      {"crossingACoincidentPair", coincident, false, 1, 64, 0.08},
      {"crossingEarlyAfterASharedStart", earlyCrossing, true, 1, 64, 0.08},
      {"square", square, true, 1, 64},
      {"squareHoleEvenOdd", square + squareSame, true, 1, 64},
      {"squareHoleNonZero", square + squareBack, false, 1, 64},
      {"squareInsideNonZero", square + squareSame, false, 1, 64},
      {"overlapEvenOdd", square + overlap, true, 1, 64, 0.02},
      {"overlapNonZero", square + overlap, false, 1, 64},
      {"starEvenOdd", star, true, 1, 64, 0.07},
      {"starNonZero", star, false, 1, 64, 0.07},
      {"circleHalf", circlePath(32, 32, 27), true, 0.5, 64, 0.06},
      {"circle", circlePath(32, 32, 27), true, 1, 64, 0.06},
      {"circleTriple", circlePath(32, 32, 27), true, 3, 64, 0.06},
      {"ringEvenOdd", circlePath(32, 32, 27) + circlePath(32, 32, 12), true, 1.5, 64, 0.06},
      {"lens", lens, true, 1, 64, 0.06},
      {"flower", flower, false, 1, 64, 0.06},
      {"wave", wavePath(), true, 1, 64, 0.06},
      {"flowerDouble", flowerPath(32, 32, 24, 4), true, 2, 64, 0.06},
      {"crossingCurvesEvenOdd", bows, true, 1, 64, 0.08},
      {"crossingCurvesNonZero", bows, false, 1, 64, 0.08},
      {"degenerateSpike", spike, true, 1, 64},
      {"thinSliver", thin, false, 2, 64, 0.04},
      {"fanAtOnePoint", fan, false, 1, 64, 0.07},
      {"curvedSubTwip", sliver, true, 1, 64, 0.07},
  };
}

struct FillResult {
  std::unique_ptr<ShapeMesh> mesh;
  std::vector<double> coverage;  // raw, unclamped
  std::vector<double> reference;  // cairo, 0..1
  std::vector<double> exact;      // exact area, 0..1
  int w = 0, h = 0;
};

// The twips-space mesh of the path, flattened to a twentieth of a pixel at
// the drawing scale so that the comparison sees the triangulation and not
// the flattening (whose bound has its own test).
FillResult fillAndCompare(const FillCase& c) {
  FillResult r;
  r.mesh = std::make_unique<ShapeMesh>();
  r.mesh->prepareStyles(1, 0);
  FillRecord* rec = r.mesh->fillRecordFor(1, c.evenOdd);
  meshtest::PathRecorder(*r.mesh, rec, nullptr).add(c.path, c.scale, true);
  r.mesh->triangulateFills();
  EXPECT_TRUE(r.mesh->flatten(1));
  r.mesh->buildAllFillIndices();
  for (float& v : r.mesh->positions) v += float(c.shift * meshtest::kTwips * c.scale);
  r.w = r.h = int(c.size * c.scale);
  r.coverage = meshtest::triangleCoverage(r.mesh->positions, rec->indices, r.w, r.h, 1.0);
  // cairo draws the same integer twips the mesh holds.
  Path inPixels = c.path;
  for (Step& s : inPixels) {
    auto q = [&](double v) {
      return double(std::lround(v * meshtest::kTwips * c.scale) + std::lround(c.shift * meshtest::kTwips * c.scale)) /
             meshtest::kTwips;
    };
    s.x = q(s.x), s.y = q(s.y), s.cx = q(s.cx), s.cy = q(s.cy);
  }
  std::string job = std::to_string(r.w) + " " + std::to_string(r.h) + " " + (c.evenOdd ? "evenodd" : "winding") +
                    "\n" + meshtest::pathText(inPixels) + "\n";
  r.reference = meshtest::runMeshReference("fill " + job);
  r.exact = meshtest::runMeshReference("exact " + job);
  for (double& v : r.reference) v /= 255;
  for (double& v : r.exact) v /= 255;
  return r;
}

// Each case's fill and references once a run: the pictures below draw seven of the cases the comparison has filled.
const FillResult& filledOnce(const FillCase& c) {
  static std::map<std::string, FillResult> done;
  auto found = done.find(c.name);
  if (found == done.end()) found = done.emplace(c.name, fillAndCompare(c)).first;
  return found->second;
}

class MeshFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(MeshFill, TrianglesCoverWhatCairoFills) {
  const FillCase& c = GetParam();
  const FillResult& r = filledOnce(c);
  ASSERT_EQ(r.reference.size(), r.coverage.size()) << "the cairo reference did not run";
  ASSERT_EQ(r.exact.size(), r.coverage.size()) << "the exact reference did not run";
  double worstCairo = 0, worstExact = 0, maxRaw = 0, ours = 0, theirs = 0;
  int worstAt = 0;
  for (size_t i = 0; i < r.coverage.size(); ++i) {
    double v = std::min(1.0, r.coverage[i]);
    worstCairo = std::max(worstCairo, std::fabs(v - r.reference[i]));
    double d = std::fabs(v - r.exact[i]);
    if (d > worstExact) worstExact = d, worstAt = int(i);
    maxRaw = std::max(maxRaw, r.coverage[i]);
    ours += r.coverage[i];
    theirs += r.exact[i];
  }
  EXPECT_LE(worstExact, c.tolerance) << c.name << " worst at (" << worstAt % r.w << ", " << worstAt / r.w << ")";
  // cairo samples 15 rows a pixel: up to a fifteenth more along edges.
  EXPECT_LE(worstCairo, c.tolerance + 0.07) << c.name;
  EXPECT_LE(maxRaw, 1.01) << c.name << ": triangles overlap";
  EXPECT_NEAR(ours, theirs, 0.003 * theirs + 0.5) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, MeshFill, ::testing::ValuesIn(fillCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeshFillPictures, TriangulationsAreWrittenToLookAt) {
  for (const FillCase& c : fillCases()) {
    std::string n = c.name;
    if (n != "starNonZero" && n != "ringEvenOdd" && n != "crossingCurvesEvenOdd" && n != "squareHoleEvenOdd" &&
        n != "crossingEarlyAfterASharedStart" && n != "crossingACoincidentPair" && n != "ringOfCrossingsEvenOdd")
      continue;
    const FillResult& r = filledOnce(c);
    const FillRecord& rec = *r.mesh->fillRecords[0];
    std::vector<double> tri;
    for (uint16_t v : rec.indices) {
      tri.push_back(r.mesh->positions[2 * v] / meshtest::kTwips * 4);
      tri.push_back(r.mesh->positions[2 * v + 1] / meshtest::kTwips * 4);
    }
    std::string file = "gl_mesh_fill_" + n + ".png";
    meshtest::writeTrianglesPng(tri, r.w * 4, r.h * 4, file);
    EXPECT_EQ(access(file.c_str(), R_OK), 0) << file;
  }
}

TEST(MeshFillRecord, SameFillOnBothSidesHasNoEdgesAndNoTriangles) {
  ShapeMesh mesh;
  mesh.prepareStyles(1, 1);
  FillRecord* rec = mesh.fillRecordFor(1, true);
  StrokeRecord* line = mesh.strokeRecordFor(1);
  EdgeRecord e{0, 0, 400, 0, 0, 0, kEdgeStraight, 0, 0};
  EdgeRecord f{400, 0, 400, 400, 400, 0, kEdgeStraight, 0, 0};
  ASSERT_TRUE(addEdgeToMesh(mesh, e, rec, rec, line, false));
  ASSERT_TRUE(addEdgeToMesh(mesh, f, rec, rec, nullptr, false));
  EXPECT_TRUE(rec->edges.empty());
  EXPECT_EQ(line->edges.size(), 1u);  // only the stroked one is kept for its line
  EXPECT_EQ(mesh.edges.size(), 2u);
  mesh.triangulateFills();
  ASSERT_TRUE(mesh.flatten(100));
  mesh.buildAllFillIndices();
  EXPECT_TRUE(rec->indices.empty());
}

TEST(MeshFillRecord, StraightTriangleIsOneChainWithoutSlivers) {
  ShapeMesh mesh;
  mesh.prepareStyles(1, 0);
  FillRecord* rec = mesh.fillRecordFor(1, true);
  meshtest::PathRecorder(mesh, rec, nullptr).add(Path{{'M', 2, 2}, {'L', 30, 10}, {'L', 12, 28}}, 1, true);
  mesh.triangulateFills();
  ASSERT_TRUE(mesh.flatten(100));
  mesh.buildAllFillIndices();
  int heads = 0;
  for (const Trapezoid& t : rec->trapezoids) heads += t.prevLink == kNoLink;
  // The middle vertex splits the triangle into two chains at most (one per
  // boundary pair); every index lies on a corner or a flattened point.
  EXPECT_LE(heads, 2);
  double area = 0;
  for (size_t i = 0; i + 2 < rec->indices.size(); i += 3) {
    const float* p = mesh.positions.data();
    auto at = [&](int k) { return rec->indices[i + size_t(k)]; };
    area += std::fabs((p[2 * at(1)] - p[2 * at(0)]) * (p[2 * at(2) + 1] - p[2 * at(0) + 1]) -
                      (p[2 * at(1) + 1] - p[2 * at(0) + 1]) * (p[2 * at(2)] - p[2 * at(0)])) / 2;
  }
  // (2,2) (30,10) (12,28) in twips: area 324 pixels².
  EXPECT_NEAR(area, 324.0 * 400, 1.0);
}

// A fill is cut into small triangles along its rim and a few large ones
// inside, not slivers across it (a software GL pays a pixel block for each
// block a triangle touches): clipping every other corner in rounds (the
// ears only, where a piece has inward corners), each round's triangles add
// up to at most twice the rim, however many corners the curves flatten to.
// A fan of slivers comes to about a corner count's worth of diameters. The
// cairo cases above check what the cut pieces cover.
TEST(MeshFillRecord, FillsAreCutWithoutSlivers) {
  struct Case {
    const char* name;
    Path path;
  };
  const Case cases[] = {{"circle", circlePath(32, 32, 27)},
                        {"lens", Path{{'M', 6, 32}, {'Q', 58, 32, 32, -6}, {'Q', 6, 32, 32, 70}}},
                        {"flower", flowerPath(32, 32, 24, 3)},
                        {"fourPetals", flowerPath(32, 32, 24, 4)},
                        {"wave", wavePath()}};
  for (const Case& c : cases) {
    ShapeMesh mesh;
    mesh.prepareStyles(1, 0);
    FillRecord* rec = mesh.fillRecordFor(1, true);
    meshtest::PathRecorder(mesh, rec, nullptr).add(c.path, 1, true);
    mesh.triangulateFills();
    ASSERT_TRUE(mesh.flatten(1)) << c.name;
    mesh.buildAllFillIndices();
    const float* p = mesh.positions.data();
    auto length = [&](uint16_t u, uint16_t v) {
      return std::hypot(double(p[2 * u] - p[2 * v]), double(p[2 * u + 1] - p[2 * v + 1]));
    };
    double sum = 0;
    std::map<std::pair<uint16_t, uint16_t>, int> uses;
    for (size_t i = 0; i + 2 < rec->indices.size(); i += 3) {
      for (int k = 0; k < 3; ++k) {
        uint16_t u = rec->indices[i + size_t(k)], v = rec->indices[i + size_t((k + 1) % 3)];
        sum += length(u, v);
        ++uses[{std::min(u, v), std::max(u, v)}];
      }
    }
    // The rim: the sides only one triangle has.
    double rim = 0;
    for (const auto& [side, n] : uses)
      if (n == 1) rim += length(side.first, side.second);
    const size_t triangles = rec->indices.size() / 3;
    ASSERT_GT(triangles, 0u) << c.name;
    const double rounds = std::ceil(std::log2(double(triangles + 2)));
    EXPECT_LE(sum, 2 * rim * rounds) << c.name << ": " << triangles << " triangles";
  }
}

TEST(MeshFillRecord, RescaledMeshFlattensAgainOnlyPastAFactorOfFour) {
  ShapeMesh mesh;
  mesh.prepareStyles(1, 0);
  FillRecord* rec = mesh.fillRecordFor(1, true);
  meshtest::PathRecorder(mesh, rec, nullptr).add(circlePath(32, 32, 27), 1, true);
  mesh.triangulateFills();
  int flattenings = 0;
  // Tolerances 100, 44 and 25 twips² stay within a factor of four of the
  // first; scale 5 (25 times smaller) flattens again.
  for (float s : {1.0f, 1.5f, 2.0f, 5.0f}) {
    bool flattened = false;
    ASSERT_TRUE(mesh.prepareFlattening(ShapeMesh::toleranceFor(s, 0, 0, s, 20), flattened));
    flattenings += flattened;
    if (s == 2.0f) {
      EXPECT_EQ(flattenings, 1);
    }
  }
  EXPECT_EQ(flattenings, 2);
  EXPECT_EQ(ShapeMesh::toleranceFor(0, 0, 0, 0, 20), 1 << 24);
}

// A mesh that flattens past the 16-bit vertex range cannot be drawn: its
// indices would wrap onto other vertices. It fails then and at every later
// tolerance, however coarse, instead of flattening again each frame.
TEST(MeshFillRecord, AMeshPastTheVertexRangeFailsForGood) {
  ShapeMesh mesh;
  mesh.prepareStyles(1, 0);
  FillRecord* rec = mesh.fillRecordFor(1, true);
  meshtest::Path rings;
  for (int i = 0; i < 48; ++i) {
    meshtest::Path ring = circlePath(0, 0, 2000 + 100 * i);
    rings.insert(rings.end(), ring.begin(), ring.end());
  }
  meshtest::PathRecorder(mesh, rec, nullptr).add(rings, 1, true);
  mesh.triangulateFills();
  bool flattened = true;
  // Coarse enough: the rings fit.
  ASSERT_TRUE(mesh.prepareFlattening(1 << 16, flattened));
  EXPECT_TRUE(flattened);
  EXPECT_LE(mesh.positions.size() / 2, ShapeMesh::kMaxVertices);
  // A fresh mesh of the same rings at the finest tolerance does not.
  ShapeMesh fine;
  fine.prepareStyles(1, 0);
  meshtest::PathRecorder(fine, fine.fillRecordFor(1, true), nullptr).add(rings, 1, true);
  fine.triangulateFills();
  EXPECT_FALSE(fine.prepareFlattening(1, flattened));
  EXPECT_FALSE(flattened);
  EXPECT_EQ(fine.minTolerance, 0);
  EXPECT_FALSE(fine.prepareFlattening(1 << 16, flattened)) << "never drawn again";
  EXPECT_FALSE(fine.prepareFlattening(1 << 24, flattened));
}

}  // namespace
}  // namespace qz::gl
