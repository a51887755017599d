// Change marks and mask links: an invalidation marks the ancestors up to
// the first already marked, a mask applies unless it is the node's own
// ancestor or inside another mask, and a torn-down mask lets go of the node
// it masked.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/list/DisplayNode.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

class InvalidationTest : public test::TestGCFixture {
 protected:
  void TearDown() override {
    held_.clear();
    root_.reset();
    test::TestGCFixture::TearDown();
  }
  DisplayNode* node(DisplayNode* parent) {
    DisplayNode* n = DisplayNode::create(gc());
    if (parent) parent->linkChildBefore(n, nullptr);
    held_.push_back(n);
    root_ = std::make_unique<CollectorRoot>(gc(), held_.data(), held_.size() * sizeof(DisplayNode*));
    return n;
  }
  static void mask(DisplayNode* mask, DisplayNode* masked) {
    masked->setMaskLink(mask);
    mask->setMaskLink(masked);
    mask->setFlags(nodeflag::kIsMask);
  }
  std::vector<DisplayNode*> held_;
  std::unique_ptr<CollectorRoot> root_;
};

TEST_F(InvalidationTest, AncestorsAreMarkedUpToTheFirstMarkedOne) {
  DisplayNode* top = node(nullptr);
  DisplayNode* mid = node(top);
  DisplayNode* leaf = node(mid);
  // A node linked in is drawn in the next frame: it and its ancestors are marked.
  EXPECT_TRUE(leaf->hasFlag(nodeflag::kChanged));
  EXPECT_TRUE(top->hasFlag(nodeflag::kChildChanged));
  for (DisplayNode* n : {top, mid, leaf}) n->clearFlags(nodeflag::kChanged | nodeflag::kChildChanged);
  mid->setFlags(nodeflag::kChildChanged);
  leaf->invalidate();
  EXPECT_TRUE(leaf->hasFlag(nodeflag::kChanged));
  EXPECT_FALSE(leaf->hasFlag(nodeflag::kChildChanged));
  EXPECT_FALSE(top->hasFlag(nodeflag::kChildChanged));  // the walk stopped at mid
  mid->clearFlags(nodeflag::kChildChanged);
  leaf->invalidate(nodeflag::kPositionChanged);
  EXPECT_TRUE(leaf->hasFlag(nodeflag::kPositionChanged));
  EXPECT_TRUE(mid->hasFlag(nodeflag::kChildChanged));
  EXPECT_TRUE(top->hasFlag(nodeflag::kChildChanged));
  EXPECT_EQ(leaf->swfVersion(), 51);  // no timeline
}

TEST_F(InvalidationTest, AMaskAppliesUnlessItIsAnAncestorOrInsideAMask) {
  DisplayNode* top = node(nullptr);
  DisplayNode* a = node(top);
  DisplayNode* m = node(top);
  mask(m, a);
  EXPECT_EQ(a->maskNode(), m);
  EXPECT_EQ(m->maskNode(), a);  // a mask's link names what it masks
  DisplayNode* child = node(a);
  mask(a, child);  // a masks its own child... and is masked itself
  EXPECT_EQ(child->maskNode(), nullptr) << "a mask that is the node's ancestor";
  DisplayNode* inner = node(m);
  DisplayNode* other = node(top);
  mask(inner, other);
  EXPECT_EQ(other->maskNode(), nullptr) << "a mask inside another mask";
}

TEST_F(InvalidationTest, ATornDownMaskLetsGoOfTheNodeItMasked) {
  DisplayNode* top = node(nullptr);
  DisplayNode* a = node(top);
  DisplayNode* m = node(top);
  mask(m, a);
  top->unlinkChild(m);
  m->tearDown();
  EXPECT_EQ(a->maskNode(), nullptr);
  EXPECT_EQ(a->instance().maskLink.get(), nullptr);
  EXPECT_TRUE(a->hasFlag(nodeflag::kMaskChanged));
  EXPECT_TRUE(top->hasFlag(nodeflag::kChildChanged));
  // And the other way round: the mask stops being one.
  DisplayNode* b = node(top);
  DisplayNode* m2 = node(top);
  mask(m2, b);
  top->unlinkChild(b);
  b->tearDown();
  EXPECT_FALSE(m2->hasFlag(nodeflag::kIsMask));
  EXPECT_EQ(m2->maskNode(), nullptr);
}

}  // namespace
}  // namespace qz
