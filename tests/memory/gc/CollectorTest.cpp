#include <gtest/gtest.h>

#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCTestHooks.h"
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

// A push that finds no page turns its object white again and has every black
// object looked at once more. Paid in steps, with the mutator storing and
// allocating between them, that look still finds everything the failed
// pushes left behind.
TEST_F(CollectorTest, FailedPushesAreMadeGoodByARescanInSteps) {
  constexpr size_t kFan = 3000;
  auto** fan = static_cast<TestNode**>(gc()->alloc(kFan * sizeof(void*), HoldsPointers));
  CollectorRoot root(gc(), &fan, sizeof fan);
  std::vector<uint64_t> leftId(kFan);
  for (size_t i = 0; i < kFan; ++i) {
    TestNode* n = TestNode::make(gc(), i);
    GC::storePointer(gc(), fan, &fan[i], n);
    n->left.set(gc(), n, TestNode::make(gc(), kFan + i));
    leftId[i] = kFan + i;
  }
  for (size_t fails : {size_t{1}, size_t{40}}) {
    SCOPED_TRACE(fails);
    uint64_t cycles = stats().cycles, steps = gcRescanStepsForTesting(gc());
    gcSetSliceItemLimitForTesting(gc(), 4);
    bool failed = false;
    for (int i = 0; i < 1000000 && stats().cycles == cycles; ++i) {
      gc()->collectionWork();
      if (gc()->isMarking() && !gc()->isSweeping() && !failed) {
        gcFailMarkPushesForTesting(gc(), fails);
        failed = true;
      }
      if (gc()->isMarking() && i % 5 == 0) {
        size_t j = static_cast<size_t>(i) % kFan;
        fan[j]->left.set(gc(), fan[j], TestNode::make(gc(), 100000 + i));
        leftId[j] = 100000 + i;
      }
    }
    gcSetSliceItemLimitForTesting(gc(), 0);
    ASSERT_GT(stats().cycles, cycles);
    EXPECT_GT(gcRescanStepsForTesting(gc()), steps + 1) << "the rescan ran in steps";
    for (size_t i = 0; i < kFan; ++i) {
      ASSERT_EQ(fan[i]->canary, test::kTestCanary) << i;
      ASSERT_EQ(fan[i]->id, i);
      ASSERT_EQ(fan[i]->left->canary, test::kTestCanary) << i;
      ASSERT_EQ(fan[i]->left->id, leftId[i]) << i;
    }
  }
  EXPECT_EQ(counters().badCanary, 0u);
}

}  // namespace
}  // namespace qz
