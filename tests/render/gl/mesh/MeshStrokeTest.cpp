// Stroke tessellation against cairo's stroke of the same path: the extruded
// triangles (moved along their normals by the half width as the stroke
// program does) must cover what cairo covers, joins, caps and miters alike.
#include <gtest/gtest.h>

#include <memory>

#include "MeshFixture.h"
#include "render/gl/mesh/Paint.h"

namespace qz::gl {
namespace {

using meshtest::Path;

struct StrokeCase {
  const char* name;
  Path path;
  double width;  // pixels
  int32_t join, cap;
  float miter;
};

const char* joinName(int32_t j) { return j == kJoinRound ? "round" : j == kJoinBevel ? "bevel" : "miter"; }
const char* capName(int32_t c) { return c == kCapRound ? "round" : c == kCapNone ? "none" : "square"; }

std::vector<StrokeCase> strokeCases() {
  Path zigzag{{'M', 10, 44}, {'L', 26, 16}, {'L', 42, 44}, {'L', 56, 20}};
  Path rect{{'M', 14, 14}, {'L', 50, 14}, {'L', 50, 50}, {'L', 14, 50}, {'Z'}};
  Path arch{{'M', 10, 52}, {'Q', 32, -12, 54, 52}};
  Path back{{'M', 12, 32}, {'L', 48, 32}, {'L', 20, 32}};
  Path wave{{'M', 6, 32}, {'Q', 18, 8, 32, 32}, {'Q', 46, 56, 58, 32}};
  return {
      {"zigzagRound", zigzag, 7, kJoinRound, kCapRound, 4},
      {"zigzagBevelButt", zigzag, 7, kJoinBevel, kCapNone, 4},
      {"zigzagMiterSquare", zigzag, 6, kJoinMiter, kCapSquare, 4},
      {"rectMiter", rect, 8, kJoinMiter, kCapRound, 3},
      {"rectRound", rect, 8, kJoinRound, kCapRound, 3},
      {"archRound", arch, 6, kJoinRound, kCapRound, 4},
      {"archSquare", arch, 5, kJoinBevel, kCapSquare, 4},
      {"reversalRound", back, 8, kJoinRound, kCapNone, 4},
      {"waveThin", wave, 3, kJoinRound, kCapRound, 4},
  };
}

struct StrokeMesh {
  std::unique_ptr<ShapeMesh> mesh;
  StrokeRecord* record = nullptr;
  StrokeStyle* style = nullptr;
};

StrokeMesh strokeMesh(const Path& path, double width, int32_t join, int32_t cap, float miter, int32_t tol) {
  StrokeMesh s;
  s.mesh = std::make_unique<ShapeMesh>();
  s.mesh->prepareStyles(0, 1);
  s.record = s.mesh->strokeRecordFor(1);
  s.style = new StrokeStyle;
  s.style->setPaint(new SolidPaint);
  s.style->setWidth(uint32_t(std::lround(width * meshtest::kTwips)));
  s.style->join = join;
  s.style->startCap = s.style->endCap = cap;
  s.style->miterLimit = miter;
  s.mesh->setStrokeStyle(1, s.style);
  meshtest::PathRecorder(*s.mesh, nullptr, s.record).add(path, 1, false);
  EXPECT_TRUE(s.mesh->flatten(tol));
  buildStrokeIndices(*s.record, *s.style, true, false, float(tol));
  return s;
}

// The device-space triangles (pixels) of a stroke drawn at `scale` times
// the twips-to-pixel mapping: each vertex moved by the half width along its
// normal, mapped and normalised; per-draw square caps and miters added.
std::vector<double> extrude(const StrokeMesh& s, double scale, StrokeExtras* extrasOut = nullptr) {
  float k = float(scale / meshtest::kTwips);
  float m[4] = {k, 0, 0, k}, inv[4] = {1 / k, 0, 0, 1 / k};
  float half = std::max(0.5f, s.style->width / 2 * strokeWidthScale(s.style->scaleFlags, m, 1));
  StrokeExtras extras;
  addDeviceCapsAndJoins(*s.record, *s.style, m, inv, half, extras);
  std::vector<double> tri;
  auto put = [&](const std::vector<float>& pos, const std::vector<float>& nor, uint16_t v) {
    double x = pos[2 * v] * k, y = pos[2 * v + 1] * k;
    // The normal goes to device space with the inverse's transpose.
    double nx = inv[0] * nor[2 * v] + inv[1] * nor[2 * v + 1], ny = inv[2] * nor[2 * v] + inv[3] * nor[2 * v + 1];
    double l = std::sqrt(nx * nx + ny * ny);
    if (l > 0) x += half * nx / l, y += half * ny / l;
    tri.push_back(x);
    tri.push_back(y);
  };
  for (uint16_t v : s.record->triangleIndices) put(s.mesh->positions, s.mesh->normals, v);
  for (uint16_t v : extras.indices) put(extras.positions, extras.normals, v);
  if (extrasOut) *extrasOut = extras;
  return tri;
}

class MeshStroke : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(MeshStroke, ExtrusionCoversWhatCairoStrokes) {
  const StrokeCase& c = GetParam();
  StrokeMesh s = strokeMesh(c.path, c.width, c.join, c.cap, c.miter, 4);
  std::vector<double> tri = extrude(s, 1);
  const int w = 64, h = 64;
  std::vector<double> ours = meshtest::unionCoverage(tri, w, h);
  std::ostringstream job;
  job << "stroke " << w << " " << h << " " << c.width << " " << joinName(c.join) << " " << capName(c.cap) << " "
      << c.miter << "\n" << meshtest::pathText(c.path) << "\n";
  std::vector<double> cairo = meshtest::runMeshReference(job.str());
  ASSERT_EQ(cairo.size(), ours.size()) << "the cairo reference did not run";
  double worst = 0, sum = 0, area = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    double d = std::fabs(ours[i] - cairo[i] / 255);
    worst = std::max(worst, d);
    sum += d;
    area += cairo[i] / 255;
  }
  // Round joins and caps are polygons within the flattening tolerance (a
  // tenth of a pixel here), sampled 256 times a pixel; cairo samples 15
  // rows. Measured: at most 0.1 of a pixel anywhere, a pixel's worth in all.
  EXPECT_LE(worst, 0.1) << c.name;
  EXPECT_LE(sum, 0.01 * area + 1) << c.name;
  if (std::string(c.name) == "zigzagRound" || std::string(c.name) == "rectMiter") {
    std::string file = std::string("gl_mesh_stroke_") + c.name + ".png";
    for (double& v : tri) v *= 4;
    meshtest::writeTrianglesPng(tri, w * 4, h * 4, file);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, MeshStroke, ::testing::ValuesIn(strokeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeshStrokeShape, ClosedRectangleHasFourJoinsAndNoCaps) {
  Path rect{{'M', 14, 14}, {'L', 50, 14}, {'L', 50, 50}, {'L', 14, 50}, {'Z'}};
  StrokeMesh s = strokeMesh(rect, 8, kJoinMiter, kCapRound, 3, 100);
  EXPECT_EQ(s.record->joins.size(), 4u * 6);
  for (uint16_t e : s.record->edges) EXPECT_EQ(s.mesh->edges[e].flags & (kEdgeStartCap | kEdgeEndCap), 0);
  // Every 90-degree corner gets a full tip (ratio √2 within 3): one vertex, one triangle each.
  StrokeExtras extras;
  extrude(s, 1, &extras);
  EXPECT_EQ(extras.positions.size() / 2, 4u * 3);
  EXPECT_EQ(extras.indices.size(), 4u * 3);
  // An open path: two joins, a start cap on the first edge, an end cap on the last.
  Path open{{'M', 14, 14}, {'L', 50, 14}, {'L', 50, 50}, {'L', 14, 50}};
  StrokeMesh o = strokeMesh(open, 8, kJoinRound, kCapRound, 3, 100);
  EXPECT_EQ(o.record->joins.size(), 2u * 6);
  EXPECT_TRUE(o.mesh->edges[o.record->edges.front()].flags & kEdgeStartCap);
  EXPECT_TRUE(o.mesh->edges[o.record->edges.back()].flags & kEdgeEndCap);
}

TEST(MeshStrokeShape, SharpSpikeIsCutAtTheMiterLimit) {
  // A 10-degree spike: ratio 1 / sin(5°) = 11.5 over the limit 3.
  double len = 40, a = 5 * M_PI / 180;
  Path spike{{'M', 8, 32 - len * std::sin(a)}, {'L', 8 + len * std::cos(a), 32}, {'L', 8, 32 + len * std::sin(a)}};
  StrokeMesh s = strokeMesh(spike, 4, kJoinMiter, kCapNone, 3, 100);
  StrokeExtras extras;
  std::vector<double> tri = extrude(s, 1, &extras);
  // Two corner vertices and two cut points, two triangles.
  EXPECT_EQ(extras.positions.size() / 2, 4u);
  EXPECT_EQ(extras.indices.size(), 6u);
  // The cut lies at 3 half widths (6 pixels... here 3 × 2) beyond the corner.
  double tipX = 8 + len * std::cos(a), far = 0;
  for (size_t i = 0; i < tri.size(); i += 2) far = std::max(far, tri[i] - tipX);
  EXPECT_NEAR(far, 3 * 2.0, 0.05);
  // With a limit above the ratio the tip is whole: one vertex, one triangle.
  StrokeMesh whole = strokeMesh(spike, 4, kJoinMiter, kCapNone, 12, 100);
  StrokeExtras tip;
  extrude(whole, 1, &tip);
  EXPECT_EQ(tip.positions.size() / 2, 3u);
  EXPECT_EQ(tip.indices.size(), 3u);
}

TEST(MeshStrokeShape, ReversalGetsARoundCapOnlyWithRoundJoins) {
  Path back{{'M', 12, 32}, {'L', 48, 32}, {'L', 20, 32}};
  StrokeMesh round = strokeMesh(back, 8, kJoinRound, kCapNone, 4, 100);
  StrokeMesh bevel = strokeMesh(back, 8, kJoinBevel, kCapNone, 4, 100);
  size_t flattened = bevel.mesh->positions.size() / 2;
  // Bevel: nothing beyond the two edges' quads.
  EXPECT_EQ(bevel.record->triangleIndices.size(), 2u * 6);
  EXPECT_GT(round.mesh->positions.size() / 2, flattened + 3);
}

TEST(MeshStrokeShape, CoarseToleranceGivesSingleFanTriangles) {
  Path line{{'M', 12, 32}, {'L', 48, 32}, {'L', 48, 50}};
  // Half width 80 twips: a tolerance of 80² or more leaves caps unrefined.
  StrokeMesh s = strokeMesh(line, 8, kJoinRound, kCapRound, 4, 80 * 80 + 1);
  size_t quads = 0;
  for (uint16_t e : s.record->edges) quads += s.mesh->edges[e].pointCount - 1u;
  // Two caps of one triangle each, one bevel triangle, no arc refinement.
  EXPECT_EQ(s.record->triangleIndices.size(), quads * 6 + 3 * 3);
}

TEST(MeshStrokeShape, HairlinesAndWidthScaling) {
  float m[4] = {0.05f, 0, 0, 0.05f};
  // 20 twips at 1/20: a pixel wide, the render scale: lines; wider ones (2
  // pixels, whose joins and caps show) extruded.
  EXPECT_TRUE(strokeIsHairline(20 * strokeWidthScale(0, m, 1), 1));
  EXPECT_FALSE(strokeIsHairline(21 * strokeWidthScale(0, m, 1), 1));
  EXPECT_FALSE(strokeIsHairline(40 * strokeWidthScale(0, m, 1), 1));
  // At render scale 4 widths are sub-pixels: 4 (a pixel) lines, 8 (two) extruded.
  EXPECT_TRUE(strokeIsHairline(4, 4));
  EXPECT_FALSE(strokeIsHairline(8, 4));
  // No scaling keeps the width in device units whatever the matrix.
  float big[4] = {3, 0, 0, 3};
  EXPECT_FLOAT_EQ(strokeWidthScale(6, big, 1), strokeWidthScale(6, m, 1));
  EXPECT_FLOAT_EQ(strokeWidthScale(4, big, 1), 3);
  Path line{{'M', 12, 32}, {'L', 48, 32}};
  StrokeMesh s = strokeMesh(line, 1, kJoinRound, kCapRound, 4, 100);
  buildStrokeIndices(*s.record, *s.style, false, true, 100);
  EXPECT_EQ(s.record->hairlineIndices.size(), 2u);
}

}  // namespace
}  // namespace qz::gl
