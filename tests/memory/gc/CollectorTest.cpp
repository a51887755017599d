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

}  // namespace
}  // namespace qz
