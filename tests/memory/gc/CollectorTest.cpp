#include <gtest/gtest.h>

#include "memory/gc/GC.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestCounted;
using test::TestNode;

class CollectorTest : public test::TestGCFixture {};

TEST_F(CollectorTest, RootedObjectSurvivesAndDropOneDies) {
  TestNode* keep = TestNode::make(gc(), 1);
  CollectorRoot root(gc(), &keep, sizeof keep);
  for (int i = 0; i < 100; ++i) TestNode::make(gc(), 100 + i);
  gc()->collect(false, true);
  EXPECT_EQ(keep->canary, test::kTestCanary);
  EXPECT_EQ(counters().destroyed, 100u);
  EXPECT_EQ(counters().badCanary, 0u);
}

TEST_F(CollectorTest, AnExactlyTracedObjectIsTracedEvenWithoutHoldsPointers) {
  // The same node type, allocated the way most finalizable objects are:
  // ExactTrace alone. Its child must survive through the node's trace.
  auto* parent = new (gc(), ExactTrace) TestNode();
  parent->id = 1;
  ++test::testCounters().constructed;
  CollectorRoot root(gc(), &parent, sizeof parent);
  parent->left.set(gc(), parent, TestNode::make(gc(), 2));
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 0u);
  ASSERT_NE(parent->left.get(), nullptr);
  EXPECT_EQ(parent->left->canary, test::kTestCanary);
  EXPECT_EQ(counters().badCanary, 0u);
}

}  // namespace
}  // namespace qz
