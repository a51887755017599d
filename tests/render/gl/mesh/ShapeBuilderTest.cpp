// The shape builder's bookkeeping (joins, caps, style records) and the
// morph recording's replay. Their drawing is checked against the CPU frames
// in GpuFrameTest, whose meshes all come through the builder.
#include <gtest/gtest.h>

#include <memory>

#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeBuilder.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {
namespace {

// Looks at the whole mesh, so the edges of all strokes count together, each edge at most once.
int capFlags(const ShapeMesh& m, uint16_t flag) {
  int n = 0;
  for (const EdgeRecord& e : m.edges) n += (e.flags & flag) != 0;
  return n;
}

TEST(ShapeBuilder, RepeatedPointsAddNothingAndDegenerateCurvesAreLines) {
  ShapeBuilder b;
  b.begin(1, 0);
  b.setFill1(1, false);
  b.moveTo(0, 0);
  b.lineTo(0, 0);
  EXPECT_TRUE(b.mesh()->edges.empty());
  // Such a curve has no bend, so it must be stored as a straight edge. With the two lines after it
  // that makes the three edges expected below.
  b.curveTo(0, 0, 200, 0);  // control on the pen
  b.lineTo(200, 200);
  b.lineTo(0, 0);
  auto m = b.finish();
  ASSERT_EQ(m->edges.size(), 3u);
  for (const EdgeRecord& e : m->edges) EXPECT_TRUE(e.straight());
}

TEST(ShapeBuilder, ClosedPathsJoinAtEveryCornerAndOpenPathsGetCaps) {
  ShapeBuilder b;
  b.begin(0, 1);
  b.setLine(1);
  b.moveTo(0, 0);
  b.lineTo(400, 0);
  b.lineTo(400, 400);
  b.lineTo(0, 400);
  // Returning to the starting point is what closes the path; there is no separate close call. The
  // corner at (0, 0) then gets a join in place of two caps.
  b.lineTo(0, 0);
  auto closed = b.finish();
  ASSERT_NE(closed->strokeRecords.at(1), nullptr);
  // A join takes six numbers, the coordinates of three points, hence the factor.
  EXPECT_EQ(closed->strokeRecords[1]->joins.size(), 4u * 6);
  EXPECT_EQ(capFlags(*closed, kEdgeStartCap), 0);
  EXPECT_EQ(capFlags(*closed, kEdgeEndCap), 0);

  // The same builder starts afresh after finish. Without the last line only the corners (400, 0)
  // and (400, 400) are joined, and the two loose ends get caps.
  b.begin(0, 1);
  b.setLine(1);
  b.moveTo(0, 0);
  b.lineTo(400, 0);
  b.lineTo(400, 400);
  b.lineTo(0, 400);
  auto open = b.finish();
  EXPECT_EQ(open->strokeRecords[1]->joins.size(), 2u * 6);
  ASSERT_EQ(open->edges.size(), 3u);
  // Edges are stored in path order, each a single monotone piece here.
  const auto& order = open->strokeRecords[1]->edges;
  EXPECT_TRUE(open->edges[order.front()].flags & kEdgeStartCap);
  EXPECT_TRUE(open->edges[order.back()].flags & kEdgeEndCap);
  EXPECT_EQ(capFlags(*open, kEdgeStartCap), 1);
  EXPECT_EQ(capFlags(*open, kEdgeEndCap), 1);
}

TEST(ShapeBuilder, AStyleChangeMidPathStartsANewSubpath) {
  ShapeBuilder b;
  b.begin(0, 2);
  b.setLine(1);
  b.moveTo(0, 0);
  b.lineTo(400, 0);
  b.setLine(2);
  b.lineTo(400, 400);
  auto m = b.finish();
  ASSERT_EQ(m->edges.size(), 2u);
  EXPECT_EQ(capFlags(*m, kEdgeStartCap), 2);
  EXPECT_EQ(capFlags(*m, kEdgeEndCap), 2);
  EXPECT_TRUE(m->strokeRecords[1]->joins.empty());
}

TEST(ShapeBuilder, SingleFillModeFoldsEveryFillIntoOneAndIgnoresLines) {
  ShapeBuilder b;
  b.setSingleFill(true);
  // The first argument turns the override on and the second chooses a rule other than even-odd.
  // Both setFill0 calls below ask for even-odd and must lose.
  b.setSingleFillRule(true, false);
  b.begin(7, 3);
  b.setFill0(1, true);
  b.setLine(3);
  b.moveTo(0, 0);
  b.lineTo(400, 0);
  b.lineTo(0, 400);
  b.lineTo(0, 0);
  b.setFill0(7, true);
  b.moveTo(1000, 0);
  b.lineTo(1400, 0);
  b.lineTo(1000, 400);
  b.lineTo(1000, 0);
  auto m = b.finish();
  ASSERT_EQ(m->fillRecords.size(), 1u);
  // Styles 1 and 7 both end up in record 1, so the two separate triangles share one fill.
  EXPECT_EQ(m->fillRecords[0]->styleIndex, 1);
  EXPECT_EQ(m->fillRecords[0]->evenOdd, 0) << "the override rule wins";
  EXPECT_FALSE(m->hasStrokes());
  EXPECT_EQ(b.lineIndex, 0);
}

// A morph triangle whose third corner moves from x = 0 to x = 800.
std::unique_ptr<MorphShapeSource> morphTriangle(ShapeBuilder& b, uint32_t fills, int32_t fill) {
  // Recorder calls take the start position first and the end position second. The third corner
  // goes from (0, 400) to (800, 400), and the other points stay put.
  MorphShapeRecorder r(&b);
  r.begin(fills, 0);
  r.setFill1(fill);
  r.moveTo(0, 0, 0, 0);
  r.lineTo(400, 0, 400, 0);
  r.lineTo(0, 400, 800, 400);
  r.lineTo(0, 0, 0, 0);
  auto s = r.finish();
  s->setFillPaint(uint32_t(fill), new MorphSolidPaint);
  return s;
}

TEST(MorphShapeSource, RebuildsOnlyWhenTheRatioChanges) {
  ShapeBuilder b;
  auto s = morphTriangle(b, 1, 1);
  ShapeMesh* m = s->meshFor(0.25f);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(s->meshFor(0.25f), m);
  EXPECT_EQ(s->rebuilds, 1u);
  // The mesh is fetched again after the ratio changes, since the earlier pointer belongs to the
  // previous build.
  m = s->meshFor(0.5f);
  EXPECT_EQ(s->rebuilds, 2u);
  EXPECT_EQ(m->clientArrays, 1) << "morph meshes are rebuilt too often for buffer objects";
  // The setting applies to the morph mesh alone and must not remain on the builder, which other
  // shapes may use.
  EXPECT_FALSE(b.clientArrays);
  // The moving corner interpolated and truncated: 0 + trunc(0.5 * 800).
  bool found = false;
  // Either end may match, so the check does not depend on the direction in which an edge is
  // stored. No other corner has y = 400.
  for (const EdgeRecord& e : m->edges) found |= (e.x0 == 400 && e.y0 == 400) || (e.x1 == 400 && e.y1 == 400);
  EXPECT_TRUE(found);
  EXPECT_EQ(m->fillPaints.at(1), s->paints[1]) << "the mesh borrows the source's paint";
}

TEST(MorphShapeSource, StyleIndicesFrom256OnAreRecordedInTheLongForm) {
  ShapeBuilder b;
  // 255 is the largest index that fits the short form. Both recordings declare 300 fills and trace
  // the same points, so they differ only in how the index is written.
  auto small = morphTriangle(b, 300, 255);
  auto large = morphTriangle(b, 300, 300);
  EXPECT_EQ(small->commands[0], MorphShapeSource::kFill1Short);
  EXPECT_EQ(large->commands[0], MorphShapeSource::kFill1Long);
  // The long form costs three more elements than the short one, for the single fill command
  // recorded here.
  EXPECT_EQ(large->commands.size(), small->commands.size() + 3);
  // Slots are addressed by the style index itself, so 300 fills need slots 0 to 300.
  EXPECT_EQ(large->fillSlotCount(), 301u);
  ShapeMesh* m = large->meshFor(1.0f);
  ASSERT_NE(m, nullptr);
  // Only the style that is used gets a record, although 300 were declared.
  ASSERT_EQ(m->fillRecords.size(), 1u);
  EXPECT_EQ(m->fillRecords[0]->styleIndex, 300);
  EXPECT_EQ(m->fillRecords[0]->evenOdd, 1) << "replayed fills are even-odd";
}

}  // namespace
}  // namespace qz::gl
