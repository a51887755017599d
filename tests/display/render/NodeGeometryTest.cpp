// Transforms and bounds through the tree: matrices concatenate innermost
// first, colour transforms multiply in 8.8, bounds choose strokes by SWF
// version and merge the subtree.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/list/DisplayList.h"
#include "display/render/NodeGeometry.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

// Builds small node trees and checks the matrices, colour transforms and bounds derived from them
// against numbers worked by hand. The first two tests link bare nodes through node(), which also
// keeps them rooted for the collector. The bounds test instead opens a movie built in memory and
// lets its timeline place the shape.
class NodeGeometryTest : public test::TestGCFixture {
 protected:
  // The root covers the vector's buffer: clear() keeps that buffer allocated, so the root still
  // points at valid storage until it is reset. It was made on the fixture's collector, so it goes
  // before the base class tears down.
  void TearDown() override {
    held_.clear();
    root_.reset();
    test::TestGCFixture::TearDown();
  }
  DisplayNode* node(DisplayNode* parent, const FixedMatrix& m) {
    DisplayNode* n = DisplayNode::create(gc());
    n->setMatrix(m);
    if (parent) parent->linkChildBefore(n, nullptr);
    held_.push_back(n);
    // The root is given an address and a byte length. push_back changes the length and may move
    // the buffer, so each new node needs a new root.
    root_ = std::make_unique<CollectorRoot>(gc(), held_.data(), held_.size() * sizeof(DisplayNode*));
    return n;
  }
  // The scale is 16.16 and the same on both axes: 0x10000 is 1, 0x8000 one half.
  static FixedMatrix scaleMove(int32_t scale16, int32_t tx, int32_t ty) {
    return FixedMatrix{scale16, 0, 0, scale16, tx, ty, MatrixMode::Fixed16};
  }
  std::vector<DisplayNode*> held_;
  std::unique_ptr<CollectorRoot> root_;
};

TEST_F(NodeGeometryTest, MatricesApplyTheInnermostFirst) {
  DisplayNode* top = node(nullptr, scaleMove(0x20000, 100, 0));  // x2, then +100
  DisplayNode* mid = node(top, scaleMove(0x10000, 50, 30));
  DisplayNode* leaf = node(mid, scaleMove(0x8000, 0, 0));
  FixedMatrix m = concatenatedMatrix(leaf);
  SPOINT p;
  FixedMatrix::transformPoint(m, SPOINT{40, 40}, p);
  // (40,40) * 0.5 = (20,20); +(50,30) = (70,50); *2 = (140,100); +100 = (240,100)
  EXPECT_EQ(p, (SPOINT{240, 100}));
  // The parent matrix leaves out the leaf's own halving, so the point that is already halved,
  // (20,20), lands on the same spot.
  FixedMatrix::transformPoint(parentMatrix(leaf), SPOINT{20, 20}, p);
  EXPECT_EQ(p, (SPOINT{240, 100}));
  EXPECT_TRUE(isDescendantOf(leaf, top));
  EXPECT_TRUE(isDescendantOf(leaf, leaf));
  EXPECT_FALSE(isDescendantOf(top, leaf));
  EXPECT_FALSE(isDescendantOf(leaf, nullptr));
}

TEST_F(NodeGeometryTest, ColourTransformsMultiplyInEightEight) {
  DisplayNode* outer = node(nullptr, {});
  DisplayNode* inner = node(outer, {});
  ColorTransformRecord half;
  half.redMultiplier = 128;
  half.alphaMultiplier = 128;
  ColorTransformRecord::updateFlags(half);
  ColorTransformRecord shift;
  shift.redMultiplier = 128;
  shift.greenOffset = 100;
  ColorTransformRecord::updateFlags(shift);
  outer->setColorTransform(half);
  inner->setColorTransform(shift);
  ColorTransformRecord c = concatenatedColorTransform(inner);
  // 256 stands for one, so 128 * 128 / 256 = 64; alpha is halved by the outer node alone.
  EXPECT_EQ(c.redMultiplier, 64);
  EXPECT_EQ(c.alphaMultiplier, 128);
  EXPECT_EQ(c.greenMultiplier, 256);
  EXPECT_EQ(c.greenOffset, 100);  // under the outer green multiplier 256
  half.greenMultiplier = 128;
  outer->setColorTransform(half);
  // The outer multiplier scales the inner offset: 100 * 128 / 256 = 50.
  EXPECT_EQ(concatenatedColorTransform(inner).greenOffset, 50);
  // An equal transform keeps the shared defaults.
  DisplayNode* plain = node(nullptr, {});
  plain->setColorTransform(ColorTransformRecord{});
  EXPECT_FALSE(plain->hasOwnInstance());
}

TEST_F(NodeGeometryTest, BoundsWithoutStrokesKeepStrokesUpToSwf7) {
  // A shape whose stroke widens its bounds, in movies of SWF 7 and SWF 8.
  swf::Shape shape = swf::Shape::rectangle(0, 0, 1000, 1000, {255, 0, 0});
  shape.lines = {swf::LineStyle{.width = 100, .color = {0, 0, 0, 255}}};
  for (int version : {7, 8}) {
    test::SwfBuilder swf(uint8_t(version), version >= 8);
    // The first rectangle includes the stroke, half its width of 100 on each side; the second
    // holds the bare edges.
    swf.tags.defineShape(1, shape, 4, swf::Rect{-50, 1050, -50, 1050}, swf::Rect{0, 1000, 0, 1000});
    swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = swf::Matrix::translate(200, 0)});
    swf.tags.showFrame();
    test::TestPlayerLink link;
    DisplayList list(gc(), &link);
    NodeTimeline movie(&link, &list);
    ASSERT_TRUE(swf.open(movie));
    movie.gotoFrame(0, false);
    DisplayNode* child = movie.node()->childAtDepth(1);
    ASSERT_NE(child, nullptr);
    SRECT with = nodeBounds(child, false, false);
    SRECT without = nodeBounds(child, false, true);
    // The placement adds 200 to x only: -50..1050 becomes 150..1250.
    EXPECT_EQ(with, (SRECT{150, 1250, -50, 1050})) << version;
    EXPECT_EQ(without, version <= 7 ? with : (SRECT{200, 1200, 0, 1000})) << version;
    // The root's bounds merge its children's, in its space.
    EXPECT_EQ(nodeBounds(movie.node(), true, true), without) << version;
  }
}

}  // namespace
}  // namespace qz
