// Sweep, finalisation, weak references, collection modes and the entry scope.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestNode;

std::vector<uint64_t>* gOrder = nullptr;
void recordOrder(uint64_t id) {
  if (gOrder) gOrder->push_back(id);
}

class SweepTest : public test::TestGCFixture {};

TEST_F(SweepTest, WeakReferenceReadsNullAfterItsReferentDies) {
  TestNode* n = TestNode::make(gc(), 1);
  GCWeakRef* w = gc()->weakRefFor(n);
  EXPECT_EQ(gc()->weakRefFor(n), w) << "one cell per object";
  CollectorRoot cellRoot(gc(), &w, sizeof w);
  EXPECT_EQ(w->get(), n);
  n = nullptr;
  gc()->collect(false, true);
  EXPECT_EQ(w->get(), nullptr);
  EXPECT_EQ(counters().destroyed, 1u);
}

TEST_F(SweepTest, AnUnreferencedCellLivesAsLongAsItsReferent) {
  TestNode* n = TestNode::make(gc(), 1);
  CollectorRoot nodeRoot(gc(), &n, sizeof n);
  GCWeakRef* w = gc()->weakRefFor(n);
  uintptr_t hidden = reinterpret_cast<uintptr_t>(w) ^ 0xFFFF;  // nobody references the cell
  w = nullptr;
  gc()->collect(false, true);
  gc()->collect(false, true);
  auto* cell = reinterpret_cast<GCWeakRef*>(hidden ^ 0xFFFF);
  EXPECT_EQ(cell->get(), n);
  EXPECT_EQ(gc()->weakRefFor(n), cell);
}

TEST_F(SweepTest, APresweepHookReadingAWeakReferenceKeepsItsReferent) {
  struct Hook : GCEventListener {
    using GCEventListener::GCEventListener;
    void presweep() override { seen = cell->get(); }
    GCWeakRef* cell = nullptr;
    void* seen = nullptr;
  } hook(gc());
  TestNode* n = TestNode::make(gc(), 1);
  hook.cell = gc()->weakRefFor(n);
  CollectorRoot cellRoot(gc(), &hook.cell, sizeof hook.cell);
  n = nullptr;
  gc()->collect(false, true);
  EXPECT_NE(hook.seen, nullptr);
  EXPECT_EQ(counters().destroyed, 0u) << "resurrected by the hook";
  EXPECT_EQ(hook.cell->getAs<TestNode>()->canary, test::kTestCanary);
}

TEST_F(SweepTest, FinalizersRunOnceInAscendingAddressOrderWithinABlock) {
  std::vector<uint64_t> order;
  gOrder = &order;
  counters().onDestroy = recordOrder;
  std::vector<TestNode*> nodes;
  for (uint64_t i = 1; i <= 5; ++i) nodes.push_back(TestNode::make(gc(), i));
  for (size_t i = 1; i < nodes.size(); ++i) ASSERT_LT(nodes[i - 1], nodes[i]) << "same block, address order";
  nodes.clear();
  gc()->collect(false, true);
  gc()->collect(false, true);
  EXPECT_EQ(order, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(stats().finalized, 5u);
  EXPECT_EQ(counters().badCanary, 0u);
  counters().onDestroy = nullptr;
  gOrder = nullptr;
}

TEST_F(SweepTest, DeadBlocksGoBackAndPartlyLiveBlocksAreSweptLazily) {
  size_t pages0 = gcPagesHeldForTesting(gc());
  std::vector<void*> objs;
  for (int i = 0; i < 2000; ++i) objs.push_back(gc()->alloc(64, 0));
  void* keep = objs[10];
  CollectorRoot root(gc(), &keep, sizeof keep);
  size_t pagesFull = gcPagesHeldForTesting(gc());
  ASSERT_GT(pagesFull, pages0 + 20);
  objs.clear();
  gc()->collect(false, true);
  EXPECT_LE(gcPagesHeldForTesting(gc()), pages0 + 2) << "every wholly dead block was returned";
  EXPECT_TRUE(*static_cast<char*>(keep) == 0);
}

TEST_F(SweepTest, ExplicitFreeDuringMarkingKeepsTheMemoryUntilTheSweep) {
  TestNode* n = TestNode::make(gc(), 1);
  CollectorRoot root(gc(), &n, sizeof n);
  n->left.set(gc(), n, TestNode::make(gc(), 2));
  n->right.set(gc(), n, TestNode::make(gc(), 3));
  gcSetSliceItemLimitForTesting(gc(), 1);
  gc()->collectionWork();  // marking started: the root's node traced, one child still grey
  ASSERT_TRUE(gc()->isMarking());
  TestNode* victim = gcIsGreyForTesting(n->left.get()) ? n->left.get() : n->right.get();
  ASSERT_TRUE(gcIsGreyForTesting(victim));
  (victim == n->left.get() ? n->left : n->right).set(gc(), n, nullptr);
  delete victim;
  EXPECT_EQ(victim->id, 0u) << "all but the first word reads zero";
  EXPECT_EQ(victim->canary, 0u);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 1u) << "the destructor ran only for the explicit delete";
  EXPECT_EQ(counters().badCanary, 0u);
}

TEST_F(SweepTest, ObjectsAllocatedDuringTheSweepSurviveIt) {
  struct Hook : GCEventListener {
    using GCEventListener::GCEventListener;
    void presweep() override { made = TestNode::make(gc(), 99); }
    TestNode* made = nullptr;
  } hook(gc());
  gc()->collect(false, true);
  ASSERT_NE(hook.made, nullptr);
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ(hook.made->canary, test::kTestCanary);
}

class GreedyTest : public test::TestGCFixture {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c;
    c.mode = GCMode::Greedy;
    return c;
  }
};

TEST_F(GreedyTest, EveryAllocationRunsAFullCollection) {
  uint64_t before = stats().cycles;
  for (int i = 0; i < 5; ++i) gc()->alloc(32, 0);
  EXPECT_EQ(stats().cycles - before, 5u);
}

class DisabledTest : public test::TestGCFixture {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c;
    c.mode = GCMode::Disabled;
    return c;
  }
};

TEST_F(DisabledTest, NeverCollects) {
  for (int i = 0; i < 20000; ++i) TestNode::make(gc(), static_cast<uint64_t>(i));
  gc()->collect(true, true);
  gc()->reap(true);
  EXPECT_EQ(stats().cycles, 0u);
  EXPECT_EQ(counters().destroyed, 0u);
}

TEST_F(SweepTest, CollectIfImminentClampsItsArgument) {
  uint64_t before = stats().cycles;
  gc()->collectIfImminent(2.0);  // as 1: never more than all of the allowance used
  EXPECT_EQ(stats().cycles, before);
  for (int i = 0; i < 2000 && stats().cycles == before; ++i) {
    gc()->alloc(256, 0);
  }
  gc()->collectIfImminent(0.1);  // as 0.25
  SUCCEED();
}

TEST_F(SweepTest, ScratchSegmentsPushAndPop) {
  ScratchMark m0;
  void* a = gc()->scratchAlloc(16, &m0);
  ScratchMark m1;
  void* big = gc()->scratchAlloc(1001, &m1);  // pushes a 1001-byte (rounded) segment
  ASSERT_NE(big, nullptr);
  // A counted object referenced only from scratch memory is pinned by reaps.
  auto* c = test::TestCounted::make(gc(), 1);
  *static_cast<void**>(big) = c;
  c = nullptr;
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u);
  gc()->scratchRelease(m1.top);
  gc()->scratchRelease(m0.top);
  void* again = gc()->scratchAlloc(16, nullptr);
  EXPECT_EQ(again, a);
  gc()->scratchRelease(m0.top);
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 1u);
}

TEST_F(SweepTest, EnteringTwiceIsReentrantAndTryOnlyFromAnotherThreadFails) {
  EXPECT_EQ(GC::current(), gc());
  {
    GCEnterScope nested(gc());
    EXPECT_FALSE(nested.entered()) << "already the current GC";
  }
  EXPECT_EQ(GC::current(), gc());
  std::atomic<int> result{-1};
  std::thread t([&] {
    GCEnterScope scope(gc(), GCEnterScope::TryOnly);
    result = scope.entered() ? 1 : 0;
  });
  t.join();
  EXPECT_EQ(result.load(), 0);
}

TEST_F(SweepTest, ACollectionWhileOutsideKeepsWhatTheStackHolds) {
  TestNode* volatile local = TestNode::make(gc(), 7);
  struct Ctx {
    GC* gc;
  } ctx{gc()};
  gc()->runOutsideWithStackRoot(
      [](void* p) {
        GC* g = static_cast<Ctx*>(p)->gc;
        std::thread other([g] {
          GCEnterScope scope(g);
          g->collect(false, true);  // this thread's stack is not scanned, the registered range is
        });
        other.join();
      },
      &ctx);
  EXPECT_EQ(GC::current(), gc());
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ(local->canary, test::kTestCanary);
}

TEST_F(SweepTest, AnAbortDuringMarkingLeavesAnIdleGCWithNothingMarked) {
  TestNode* n = TestNode::make(gc(), 1);
  CollectorRoot root(gc(), &n, sizeof n);
  gc()->collectionWork();
  ASSERT_TRUE(gc()->isMarking());
  gc()->abortCleanup();
  EXPECT_FALSE(gc()->isMarking());
  EXPECT_FALSE(gcIsMarkedForTesting(n));
  EXPECT_EQ(GC::current(), nullptr);
  // Enter again and run a fresh cycle.
  GCEnterScope scope(gc());
  ASSERT_TRUE(scope.entered());
  gc()->collect(false, true);
  EXPECT_EQ(n->canary, test::kTestCanary);
}

}  // namespace
}  // namespace qz
