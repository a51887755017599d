// Drawings read back as runs: a closed square in drawing order, two
// sub-paths of one fill as two runs, an open fill with its closing edge,
// strokes as their centre lines with their width, fills in the order the
// drawing made them.

#include <gtest/gtest.h>

#include <vector>

#include "render/vector/GraphicsDataExport.h"
#include "render/vector/VectorCommandList.h"

namespace qz {
namespace {

struct Owner : VectorListOwner {
  void drawingChanged() override {}
  int32_t swfVersion() const override { return 51; }
};

using P = std::vector<SPOINT>;
constexpr int32_t kSep = GraphicsDataExport::kSeparator;

GraphicsDataExport exported(const VectorCommandList& list) {
  GraphicsDataExport out;
  FixedMatrix identity;
  FixedMatrix::setIdentity(identity, MatrixMode::Float);
  exportGraphicsData(list, identity, ColorTransformRecord{}, 51, out);
  return out;
}

void rect(VectorCommandList& g, Owner* o, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  g.moveTo(o, x0, y0);
  g.lineTo(o, x1, y0);
  g.lineTo(o, x1, y1);
  g.lineTo(o, x0, y1);
  g.lineTo(o, x0, y0);
}

TEST(GraphicsDataExportTest, FillsAreReadAsRunsInDrawingOrder) {
  Owner o;
  VectorCommandList g(&o);
  g.beginFill(&o, 0x112233, false, 100);
  rect(g, &o, 0, 0, 100, 100);
  rect(g, &o, 200, 0, 300, 50);
  g.beginFill(&o, 0x445566, false, 100);
  // Open: the closing edge is made for it, back to where it started.
  g.moveTo(&o, 0, 200);
  g.lineTo(&o, 50, 200);
  g.curveTo(&o, 60, 230, 50, 260);
  g.endFill(&o);
  const GraphicsDataExport out = exported(g);
  ASSERT_EQ(out.fills.size(), 2u);
  EXPECT_EQ(out.fills[0]->colors[0] & 0xffffff, 0x112233u);
  EXPECT_EQ(out.fills[1]->colors[0] & 0xffffff, 0x445566u);
  EXPECT_EQ(out.commands, (std::vector<int32_t>{1, 2, 2, 2, 2, 1, 2, 2, 2, 2, 1, 2, 3, 2}));
  const P want = {{kSep, kSep}, {1, 0},     {0, 0},     {100, 0},   {100, 100}, {0, 100},   {0, 0},
                  {200, 0},     {300, 0},   {300, 50},  {200, 50},  {200, 0},   {kSep, kSep}, {1, 0},
                  {0, 200},     {50, 200},  {60, 230},  {50, 260},  {0, 200}};
  EXPECT_EQ(out.points, want);
  EXPECT_EQ(out.matrices.size(), 2u);
}

TEST(GraphicsDataExportTest, StrokesAreTheirCentreLinesWithTheirWidth) {
  Owner o;
  VectorCommandList g(&o);
  g.lineStyle(&o, 3, 0xFF0000, false, 0, 768, 100);
  g.moveTo(&o, 10, 10);
  g.lineTo(&o, 90, 10);
  g.lineTo(&o, 90, 50);
  // A new line style is a new stroke.
  g.lineStyle(&o, 1, 0x00FF00, false, 0, 768, 100);
  g.lineTo(&o, 10, 50);
  const GraphicsDataExport out = exported(g);
  ASSERT_EQ(out.fills.size(), 2u);
  EXPECT_EQ(out.commands, (std::vector<int32_t>{1, 2, 2, 1, 2}));
  const P want = {{kSep, kSep}, {2, 60}, {10, 10}, {90, 10}, {90, 50},
                  {kSep, kSep}, {2, 20}, {90, 50}, {10, 50}};
  EXPECT_EQ(out.points, want);
}

TEST(GraphicsDataExportTest, AnEmptyDrawingHasNoRuns) {
  Owner o;
  VectorCommandList g(&o);
  g.beginFill(&o, 0x112233, false, 100);
  g.endFill(&o);
  g.lineStyle(&o, 2, 0, false, 0, 768, 100);
  const GraphicsDataExport out = exported(g);
  EXPECT_TRUE(out.fills.empty());
  EXPECT_TRUE(out.points.empty());
  EXPECT_TRUE(out.commands.empty());
}

}  // namespace
}  // namespace qz
