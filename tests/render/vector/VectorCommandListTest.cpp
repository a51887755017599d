// The drawing command list: what each call stores, the bounds kept on
// every append (with and without strokes, by content version), path and
// triangle data, growth of the buffer, clear and copy.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/vector/VectorCommandList.h"

namespace qz {
namespace {

// Stands in for the list's owner. The version it returns changes the result: at 7 the edge bounds
// take in the pen and curves use their hull, and below 13 cubic path commands are skipped. changes
// counts the notifications the list sends back.
struct Node : VectorListOwner {
  explicit Node(int32_t version = 10) : version(version) {}
  void drawingChanged() override { changes++; }
  int32_t swfVersion() const override { return version; }
  int32_t version;
  int changes = 0;
};

// Walks forward from first() until next() returns null, since commands differ in length. On an
// empty list the loop never runs and the result is null, so callers append before they read
// through it.
const uint8_t* last(const VectorCommandList& l) {
  const uint8_t* c = l.first();
  for (const uint8_t* n = c; n; n = l.next(n)) c = n;
  return c;
}

TEST(VectorCommandListTest, ANewListIsEmpty) {
  Node n;
  VectorCommandList l(&n);
  EXPECT_EQ(l.commandCount(), 0u);
  EXPECT_EQ(l.first(), nullptr);
  EXPECT_TRUE(isEmptyRect(l.edgeBounds));
  EXPECT_TRUE(isEmptyRect(l.strokeBounds));
  EXPECT_EQ(l.pen, (SPOINT{0, 0}));
}

TEST(VectorCommandListTest, FillsAndLineStylesStoreClampedValues) {
  Node n;
  VectorCommandList l(&n);
  struct Alpha {
    float in;
    int16_t stored;
  };
  // Alpha comes in as a percentage, is clamped to 0..100 and stored times 255: 150 becomes 100 *
  // 255 = 25500, and 50 becomes 12750. Not-a-number is stored as 0.
  for (Alpha a : {Alpha{150, 25500}, Alpha{-5, 0}, Alpha{50, 12750}, Alpha{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    l.beginFill(&n, 0x123456, false, a.in);
    EXPECT_EQ(VectorCommandList::readShort(last(l), 6), a.stored) << a.in;
    EXPECT_EQ(VectorCommandList::readInt(last(l), 8), 0x123456);
  }
  struct Style {
    int32_t points;
    uint16_t flags;
    int32_t miter;
    uint16_t width, storedMiter;
  };
  // Points are clamped to 0..255 and stored as twips, 20 to the point: 300 gives 255 * 20 = 5100
  // and -4 gives 0. The miter limit is kept just for the styles with flag 0x20, clamped to
  // 256..65535; the styles with 0x10 or no flag store 0.
  for (Style s : {Style{300, 0x20, 768, 5100, 768}, Style{2, 0x10, 768, 40, 0}, Style{2, 0, 768, 40, 0},
                  Style{2, 0x20, 128, 40, 256}, Style{-4, 0x20, 100000, 0, 65535}}) {
    l.lineStyle(&n, s.points, 0xFF0000, false, s.flags, s.miter, 100);
    EXPECT_EQ(VectorCommandList::readUShort(last(l), 8), s.width) << s.points;
    EXPECT_EQ(VectorCommandList::readUShort(last(l), 4), s.storedMiter) << s.points;
  }
  // The maximum is taken after clamping, and it comes from the last style here, whose width is 0,
  // so a stroke without width still raises it.
  EXPECT_EQ(l.largestMiterLimit, 65535);
  EXPECT_EQ(n.changes, int(l.commandCount()) + 1);  // every append tells the node, and so did the first clear
}

TEST(VectorCommandListTest, BadGradientsAppendNothing) {
  Node n;
  VectorCommandList l(&n);
  uint32_t ratios[17], colours[17];
  float alphas[17];
  // The ratios run from 0 to 240, within the byte range, so in the first call the count of 17 is
  // what gets the gradient refused.
  for (int i = 0; i < 17; i++) ratios[i] = uint32_t(i * 15), colours[i] = 0xFF00FF, alphas[i] = 100;
  FixedMatrix m;
  l.beginGradientFill(&n, true, 17, ratios, alphas, colours, m, 0, 0, 0);
  EXPECT_EQ(l.commandCount(), 0u);
  // One past the largest ratio. The whole gradient is refused rather than the ratio clamped,
  // unlike alpha, which is clamped below.
  ratios[1] = 256;
  l.beginGradientFill(&n, true, 2, ratios, alphas, colours, m, 0, 0, 0);
  EXPECT_EQ(l.commandCount(), 0u);
  ratios[1] = 255;
  alphas[0] = 140;
  l.beginGradientFill(&n, false, 2, ratios, alphas, colours, m, 0, 0x200, 1);
  ASSERT_EQ(l.commandCount(), 1u);
  EXPECT_EQ(alphas[0], 100.0f);  // clamped in the caller's array
  const auto* record = static_cast<const GradientRecord*>(VectorCommandList::readPointer(last(l), 16));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->count, 2);
  EXPECT_EQ(record->ratios[1], 255);
  EXPECT_EQ(VectorCommandList::readInt(last(l), 24), 0x200);
  // A fill style has no extent of its own; bounds grow when geometry is appended.
  EXPECT_TRUE(isEmptyRect(l.edgeBounds));
}

TEST(VectorCommandListTest, LineBoundsWithAndWithoutStrokes) {
  struct Case {
    int32_t version, miter;
    SRECT edges, strokes;
  };
  // A width of 2 points is 40 twips, so without a miter the stroke reaches 20 to each side of the
  // line from 0 to 200. With a limit of 768 the margin grows to 80 on every side, room for a
  // possible tip, and the bounds are flagged as approximate.
  const Case cases[] = {
      {10, 0, {0, 200, 0, 0}, {-20, 220, -20, 20}},
      {10, 768, {0, 200, 0, 0}, {-80, 280, -80, 80}},
      {7, 0, {-40, 240, -40, 40}, {-40, 240, -40, 40}},  // older content: the whole width, edges = strokes
  };
  for (const Case& c : cases) {
    Node n(c.version);
    VectorCommandList l(&n);
    // The style has to come before the line, because bounds are extended on each append with the
    // style then in force.
    l.lineStyle(&n, 2, 0, false, c.miter ? 0x20 : 0, c.miter, 100);
    l.moveTo(&n, 0, 0);
    l.lineTo(&n, 200, 0);
    EXPECT_EQ(l.edgeBounds, c.edges) << c.version << " " << c.miter;
    EXPECT_EQ(l.strokeBounds, c.strokes) << c.version << " " << c.miter;
    EXPECT_EQ(l.pen, (SPOINT{200, 0}));
    EXPECT_EQ(l.strokeBoundsApproximate, c.miter ? 1 : 0);
  }
}

TEST(VectorCommandListTest, CurveBoundsAreTight) {
  Node n;
  VectorCommandList l(&n);
  // At the middle of the curve y is (3 * 100 + 3 * 100) / 8 = 75, below the control points at 100.
  // The quadratic that follows peaks at 2 * 100 / 4 = 50.
  l.cubicCurveTo(&n, 0, 100, 100, 100, 100, 0);
  EXPECT_EQ(l.edgeBounds, (SRECT{0, 100, 0, 75}));
  VectorCommandList q(&n);
  q.curveTo(&n, 50, 100, 100, 0);
  EXPECT_EQ(q.edgeBounds, (SRECT{0, 100, 0, 50}));
  Node old(7);
  VectorCommandList h(&old);
  h.curveTo(&old, 50, 100, 100, 0);
  EXPECT_EQ(h.edgeBounds, (SRECT{0, 100, 0, 100}));  // the hull in older content
}

TEST(VectorCommandListTest, PathsJoinBySameWindingAndLeaveThePenAtTheOrigin) {
  Node n;
  VectorCommandList l(&n);
  const int32_t cmds[] = {1, 2, 2};
  const double data[] = {1, 1, 10, 1, 10, 10};
  // The marker is a move command whose byte 2 is 1. The integer at offset 24 of a path is 0 when
  // the path follows a new marker and 1 when it carries on from the path before it.
  l.drawPath(&n, cmds, 3, data, 6, 2);
  ASSERT_EQ(l.commandCount(), 2u);  // marker, path
  EXPECT_EQ(l.first()[0], kCmdMoveTo);
  EXPECT_EQ(l.first()[2], 1);
  EXPECT_EQ(VectorCommandList::readInt(last(l), 24), 0);
  l.drawPath(&n, cmds, 3, data, 6, 2);
  ASSERT_EQ(l.commandCount(), 3u);  // no marker between
  EXPECT_EQ(VectorCommandList::readInt(last(l), 24), 1);
  l.drawPath(&n, cmds, 3, data, 6, 1);
  ASSERT_EQ(l.commandCount(), 5u);  // another winding: a marker first
  EXPECT_EQ(VectorCommandList::readInt(last(l), 24), 0);
  EXPECT_EQ(l.pen, (SPOINT{0, 0}));
  // Path coordinates are scaled by 20, so 1..10 becomes 20..200. The origin is not included, so
  // neither the marker nor the pen's return there widens the bounds.
  EXPECT_EQ(l.edgeBounds, (SRECT{20, 200, 20, 200}));
  // Too little to draw: nothing appended.
  l.drawPath(&n, cmds, 0, data, 6, 1);
  // A single number cannot make a coordinate pair, so the path is dropped before a marker is
  // written.
  l.drawPath(&n, cmds, 3, data, 1, 1);
  EXPECT_EQ(l.commandCount(), 5u);
}

TEST(VectorCommandListTest, CubicPathCommandsNeedVersion13) {
  const int32_t cmds[] = {1, 6, 2};
  // Every y is 0, so the right edge alone shows which pair the final line consumed.
  const double data[] = {0, 0, 10, 0, 20, 0, 30, 0, 40, 0};
  Node v12(12), v13(13);
  VectorCommandList a(&v12), b(&v13);
  a.drawPath(&v12, cmds, 3, data, 10, 1);
  b.drawPath(&v13, cmds, 3, data, 10, 1);
  // Version 12: the cubic is skipped and the line reads its first pair.
  EXPECT_EQ(a.edgeBounds, (SRECT{0, 200, 0, 0}));
  // Version 13: the cubic takes three pairs, then the line goes to 40.
  EXPECT_EQ(b.edgeBounds, (SRECT{0, 800, 0, 0}));
}

TEST(VectorCommandListTest, TrianglesAndHostileNumbers) {
  Node n;
  VectorCommandList l(&n);
  const double v[] = {0, 0, 10, 0, 0, 5};
  const int32_t idx[] = {0, 1, 2};
  l.lineStyle(&n, 1, 0, false, 0, 0, 100);
  l.drawTriangles(&n, v, 6, idx, 3, nullptr, 0, 0);
  // Vertices are scaled by 20 like path data, giving 200 by 100. The 1-point line is 20 twips wide
  // and adds 10 on each side, to the stroke bounds only.
  EXPECT_EQ(l.edgeBounds, (SRECT{0, 200, 0, 100}));
  EXPECT_EQ(l.strokeBounds, (SRECT{-10, 210, -10, 110}));
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double bad[] = {nan, inf, -inf, 1e300, -1e300, nan, 3, 4};
  const int32_t cmds[] = {1, 2, 3, 6, 2, 9, 2};
  l.drawPath(&n, cmds, 7, bad, 8, 2);
  l.drawTriangles(&n, bad, 8, nullptr, 0, bad, 8, 1);
  EXPECT_GT(l.commandCount(), 3u);  // nothing crashed; values were kept finite or dropped
}

TEST(VectorCommandListTest, TheBufferGrowsAndKeepsItsCommands) {
  Node n;
  VectorCommandList l(&n);
  // 93 line commands fill 279 words; the 94th needs the first growth.
  for (int i = 0; i < 93; i++) l.lineTo(&n, i, 2 * i);
  // A line command takes three words: a header and two integers. After 93 of them one word of the
  // 280 is left, so the next needs 282 and the capacity goes up by half to 420.
  EXPECT_EQ(l.capacityWords(), 280);
  l.lineTo(&n, 93, 186);
  EXPECT_EQ(l.capacityWords(), 420);
  int i = 0;
  for (const uint8_t* c = l.first(); c; c = l.next(c), i++) {
    ASSERT_EQ(c[0], kCmdLineTo);
    EXPECT_EQ(VectorCommandList::readInt(c, 4), i);
    EXPECT_EQ(VectorCommandList::readInt(c, 8), 2 * i);
  }
  // The walk must also end after exactly 94 commands, which shows that next() stops at the last
  // one written and not at the end of the larger block.
  EXPECT_EQ(i, 94);
  // Clear keeps the block for reuse.
  const uint8_t* block = l.bufferStart();
  l.clear(&n);
  EXPECT_EQ(l.commandCount(), 0u);
  EXPECT_TRUE(isEmptyRect(l.edgeBounds));
  l.lineTo(&n, 1, 1);
  EXPECT_EQ(l.bufferStart(), block);
}

// Counts live instances through a shared integer. copyFor goes through the constructor, so each
// copy is counted too, and the integer must outlive every instance.
struct Use : VectorBitmapUse {
  explicit Use(int* live) : live(live) { ++*live; }
  ~Use() override { --*live; }
  std::unique_ptr<VectorBitmapUse> copyFor(VectorListOwner*) const override { return std::make_unique<Use>(live); }
  int* live;
};

TEST(VectorCommandListTest, CopiesOwnTheirDataAndRecomputeBounds) {
  Node n, m;
  // Declared before both lists, so it is destroyed after them and the destructors can still
  // decrement it.
  int uses = 0;
  auto l = std::make_unique<VectorCommandList>(&n);
  l->lineStyle(&n, 2, 0xFF, false, 0x20, 768, 100);
  FixedMatrix id;
  uint32_t ratios[2] = {0, 255}, colours[2] = {0xFF0000, 0x0000FF};
  float alphas[2] = {100, 50};
  l->beginGradientFill(&n, true, 2, ratios, alphas, colours, id, 0, 0, 0);
  l->beginBitmapFill(&n, std::make_unique<Use>(&uses), id, 1, 1, 0);
  l->moveTo(&n, 0, 0);
  l->lineTo(&n, 200, 0);
  const int32_t cmds[] = {1, 2};
  const double data[] = {0, 0, 5, 5};
  l->drawPath(&n, cmds, 2, data, 4, 1);
  EXPECT_EQ(uses, 1);
  auto c = VectorCommandList::copy(*l, &m);
  EXPECT_EQ(uses, 2);
  EXPECT_EQ(c->commandCount(), l->commandCount());
  EXPECT_EQ(c->edgeBounds, l->edgeBounds);
  EXPECT_EQ(c->strokeBounds, l->strokeBounds);
  EXPECT_EQ(c->strokeBoundsApproximate, 0);  // a copy never marks its stroke bounds approximate
  EXPECT_EQ(l->strokeBoundsApproximate, 1);
  // The owned records are the copy's own.
  const uint8_t *a = l->first(), *b = c->first();
  // Both lists are walked in step, each with its own next(). For gradient and bitmap fills the
  // pointers at offsets 8 and 16 must differ, otherwise the two lists would release the same data.
  for (; a && b; a = l->next(a), b = c->next(b)) {
    ASSERT_EQ(a[0], b[0]);
    if (a[0] == kCmdGradientFill || a[0] == kCmdBitmapFill) {
      EXPECT_NE(VectorCommandList::readPointer(a, 8), VectorCommandList::readPointer(b, 8));
      EXPECT_NE(VectorCommandList::readPointer(a, 16), VectorCommandList::readPointer(b, 16));
    }
  }
  // Destroying the source releases its bitmap use and leaves the copy's alive; clearing the copy
  // then releases the last one without destroying the list.
  l.reset();
  EXPECT_EQ(uses, 1);
  c->clear(&m);
  EXPECT_EQ(uses, 0);
}

TEST(VectorCommandListTest, CubicsFlattenIntoEqualPieces) {
  // Already a quadratic (controls at 1/3 and 2/3 of one): one piece.
  const FloatPoint quad[4] = {{0, 0}, {20, 40}, {40, 40}, {60, 0}};
  // These controls are the cubic form of a quadratic with its control at (30, 60): two thirds of
  // the way to it from either end gives (20, 40) and (40, 40).
  FlattenedCubic one;
  flattenCubic(quad, 0, 4, one);
  EXPECT_EQ(one.count, 1);
  // An S bend: the first piece fixes the depth, every piece has the same
  // parameter length, a tighter tolerance cuts finer, never past 32.
  const FloatPoint bend[4] = {{0, 0}, {0, 4000}, {4000, -4000}, {4000, 0}};
  int32_t previous = 0;
  // Tolerances go from loose to tight because each count must exceed the one before. Counts are
  // powers of two, and the last tolerance reaches the cap of 32, which is depth 5.
  for (float tol : {64.0f, 4.0f, 0.01f}) {
    FlattenedCubic out;
    flattenCubic(bend, 0, tol, out);
    EXPECT_EQ(out.count, 1 << out.depth) << tol;
    EXPECT_GT(out.count, previous) << tol;
    EXPECT_LE(out.count, 32);
    EXPECT_FLOAT_EQ(out.ends[out.count - 1].x, 4000);
    EXPECT_FLOAT_EQ(out.ends[out.count - 1].y, 0);
    previous = out.count;
  }
  EXPECT_EQ(previous, 32);
  // Halving keeps the curve: the halves meet at its midpoint.
  const FloatPoint p[4] = {{0, 0}, {0, 80}, {80, 80}, {80, 0}};
  FloatPoint a[4], b[4];
  // At the midpoint x is (3 * 80 + 80) / 8 = 40 and y is (3 * 80 + 3 * 80) / 8 = 60. The first
  // half ends there and the second starts there, so no gap opens between them.
  splitCubicHalf(p, a, b);
  EXPECT_FLOAT_EQ(a[3].x, 40);
  EXPECT_FLOAT_EQ(a[3].y, 60);
  EXPECT_FLOAT_EQ(b[0].x, a[3].x);
}

}  // namespace
}  // namespace qz
