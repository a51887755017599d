// Write barriers during incremental marking.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "memory/gc/internal/MarkStack.h"
#include "memory/heap/PageHeap.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestNode;

class BarrierTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    TestGCFixture::SetUp();
    // The tests set the phases by hand and read marks between them: a hunt's collection would end them.
    gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
    rootNode_ = TestNode::make(gc(), 1);
    root_ = std::make_unique<CollectorRoot>(gc(), &rootNode_, sizeof rootNode_);
  }
  void TearDown() override {
    root_.reset();
    TestGCFixture::TearDown();
  }
  // Starts a mark phase whose first slice marks everything reachable.
  void startMarking() {
    ASSERT_FALSE(gc()->isMarking());
    gc()->collectionWork();
    ASSERT_TRUE(gc()->isMarking());
  }
  TestNode* rootNode_ = nullptr;
  std::unique_ptr<CollectorRoot> root_;
};

// Chains of nodes, linked by `left`, held in malloc memory only.
[[gnu::noinline]] std::vector<TestNode*> makeChains(GC* gc, size_t chains, size_t length) {
  std::vector<TestNode*> heads;
  TestNode* held = nullptr;
  CollectorRoot root(gc, &held, sizeof held);
  std::vector<TestNode*> keep(chains * length);
  CollectorRoot keepRoot(gc, keep.data(), keep.size() * sizeof(TestNode*));
  for (size_t c = 0; c < chains; ++c) {
    held = TestNode::make(gc, 1000000 * (c + 1));
    heads.push_back(held);
    TestNode* tail = held;
    for (size_t i = 1; i < length; ++i) {
      TestNode* n = TestNode::make(gc, 1000000 * (c + 1) + i);
      keep[c * length + i] = n;
      tail->left.set(gc, tail, n);
      tail = n;
    }
    keep[c * length] = held;
  }
  gc->collect(false, true);
  return heads;
}

TEST_F(BarrierTest, AMutatorAheadOfTheTriesAtTheFinishIsSlowedInsteadOfPayingOneWholeMarking) {
  // Each try at the finish scans the roots again and finds a fresh chain
  // there, more than eight tries can mark (they mark twice as much each
  // time, by the test seam); the ninth can.
  constexpr size_t kLength = 8000;
  std::vector<TestNode*> heads = makeChains(gc(), 12, kLength);
  TestNode* held = nullptr;  // a root, written without a barrier
  CollectorRoot root(gc(), &held, sizeof held);
  gcSetSliceItemLimitForTesting(gc(), 1);
  uint64_t wholeBefore = stats().wholeFinishes;
  startMarking();
  size_t next = 0;
  held = heads[next++];
  uint64_t retries = stats().finishRetries;
  uint64_t cycles = stats().cycles;
  for (int i = 0; i < 2000000 && !gc()->isSweeping() && stats().cycles == cycles; ++i) {
    gc()->collectionWork();
    if (stats().finishRetries != retries) {
      retries = stats().finishRetries;
      if (next < heads.size()) held = heads[next++];
    }
  }
  ASSERT_TRUE(gc()->isSweeping() || stats().cycles != cycles);
  EXPECT_GT(stats().finishRetries, 8u);
  EXPECT_EQ(stats().wholeFinishes, wholeBefore) << "the rest was marked in one go";
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  size_t length = 0;
  for (TestNode* n = held; n; n = n->left.get()) {
    ASSERT_EQ(n->canary, test::kTestCanary);
    ++length;
  }
  EXPECT_EQ(length, kLength);
  EXPECT_EQ(counters().badCanary, 0u);
}

TEST_F(BarrierTest, StoreIntoABlackContainerKeepsTheNewObjectAlive) {
  startMarking();
  ASSERT_TRUE(gcIsMarkedForTesting(rootNode_));
  uint64_t before = stats().barrierRequeues;
  TestNode* fresh = TestNode::make(gc(), 2);  // white
  rootNode_->left.set(gc(), rootNode_, fresh);
  EXPECT_EQ(stats().barrierRequeues, before + 1);
  EXPECT_TRUE(gcIsGreyForTesting(rootNode_));
  TestNode* viaAddress = TestNode::make(gc(), 3);
  fresh->right.setAt(viaAddress);  // fresh is white: no requeue
  EXPECT_EQ(stats().barrierRequeues, before + 1);
  fresh = viaAddress = nullptr;
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 0u);
  ASSERT_NE(rootNode_->left.get(), nullptr);
  EXPECT_EQ(rootNode_->left->canary, test::kTestCanary);
  EXPECT_EQ(rootNode_->left->right->id, 3u);
}

std::set<uint64_t>* gDied = nullptr;
void noteDeath(uint64_t id) {
  if (gDied) gDied->insert(id);
}

// Large leaf objects that a collection frees, held until the caller lets go of `holder`.
[[gnu::noinline]] void makeGarbage(GC* gc, std::vector<void*>& holder) {
  for (void*& p : holder) p = gc->alloc(32 * 4096, 0);
}

// At the page heap's hard limit, a barrier whose stack needs another page must not have the heap run a collection
// from inside it: such a collection finished the marking and swept while the container stood grey and on no
// stack, so a live container was finalized, and the barrier then pushed it onto the stack of a finished cycle.
// The page is refused instead, and the failed push leaves the container to the rescan.
TEST(BarrierAtTheHardLimit, ABarrierNeedingAPageRunsNoCollectionInsideAndKeepsItsContainer) {
  PageHeapConfig heapConfig = test::TestHeap::config();
  heapConfig.decommit = true;  // so that what a collection frees brings the heap back under its limit
  test::TestGC world(GCConfig::defaults(), heapConfig);
  GC* gc = world.gc();
  // The phases as this test sets them, whatever hunt mode the run has.
  gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Budgeted);
  gcSetSliceItemLimitForTesting(gc, 0);
  test::testCounters() = {};
  constexpr size_t kContainers = 4 * MarkStack::kItemsPerSegment;  // the barrier stack outgrows its segments
  std::vector<TestNode*> containers(kContainers);
  CollectorRoot keep(gc, containers.data(), containers.size() * sizeof(TestNode*));
  for (size_t i = 0; i < kContainers; ++i) containers[i] = TestNode::make(gc, i + 1);
  // Pages a collection would give back, so that the heap's free request could be met.
  std::vector<void*> garbage(64);
  CollectorRoot keepGarbage(gc, garbage.data(), garbage.size() * sizeof(void*));
  makeGarbage(gc, garbage);
  gc->collect(false, true);
  for (void*& p : garbage) p = nullptr;
  std::set<uint64_t> died;
  gDied = &died;
  test::testCounters().onDestroy = noteDeath;
  ASSERT_FALSE(gc->isMarking());
  // Marking starts; its slices go on until every container is black (the first one does, unless a slow machine
  // cuts it short).
  auto allBlack = [&] { return std::all_of(containers.begin(), containers.end(), gcIsMarkedForTesting); };
  gc->collectionWork();
  while (gc->isMarking() && !allBlack()) gc->collectionWork();
  ASSERT_TRUE(gc->isMarking());
  ASSERT_TRUE(allBlack());
  PageHeap* heap = gc->heap();
  const uint64_t cycles = gc->stats().cycles;
  heap->setHardLimit(heap->heapSize() - 1);  // any page the heap hands out with its signals goes past it
  for (size_t i = 0; i < kContainers; ++i) {
    containers[i]->left.set(gc, containers[i], containers[(i + 1) % kContainers]);
  }
  heap->setHardLimit(PageHeapConfig::kNoHardLimit);
  EXPECT_EQ(gc->stats().cycles, cycles) << "a collection ran inside a barrier";
  EXPECT_TRUE(gc->isMarking());
  EXPECT_TRUE(died.empty()) << died.size() << " live containers died, the first " << *died.begin();
  if (died.empty()) {
    gc->collect(false, true);
    EXPECT_TRUE(died.empty());
    EXPECT_EQ(test::testCounters().badCanary, 0u);
    for (size_t i = 0; i < kContainers; ++i) {
      ASSERT_EQ(containers[i]->canary, test::kTestCanary) << i;
      EXPECT_EQ(containers[i]->left.get(), containers[(i + 1) % kContainers]) << i;
    }
  }
  test::testCounters().onDestroy = nullptr;
  gDied = nullptr;
}

// Clearing a counted field of a black container adds nothing for the marking to find: the container stays
// black and is not scanned again, and what the field held goes by its count.
TEST_F(BarrierTest, ClearingACountedFieldOfABlackContainerLeavesItBlack) {
  rootNode_->counted.set(gc(), rootNode_, test::TestCounted::make(gc(), 2));
  startMarking();
  ASSERT_TRUE(gcIsMarkedForTesting(rootNode_));
  ASSERT_FALSE(gcIsGreyForTesting(rootNode_));
  uint64_t before = stats().barrierRequeues;
  rootNode_->counted.set(gc(), rootNode_, nullptr);
  EXPECT_EQ(stats().barrierRequeues, before);
  EXPECT_FALSE(gcIsGreyForTesting(rootNode_));
  // A value stored after it still goes through the barrier.
  rootNode_->counted.set(gc(), rootNode_, test::TestCounted::make(gc(), 3));
  EXPECT_EQ(stats().barrierRequeues, before + 1);
  gc()->collect(false, true);
  ASSERT_NE(rootNode_->counted.get(), nullptr);
  EXPECT_EQ(rootNode_->counted->id, 3u);
  EXPECT_EQ(rootNode_->counted->canary, test::kTestCanary);
  EXPECT_EQ(counters().badCanary, 0u);
}

TEST_F(BarrierTest, WithoutTheBarrierTheNewObjectWouldDie) {
  // Shows what the barrier prevents: a plain store into a black object.
  startMarking();
  TestNode* fresh = TestNode::make(gc(), 2);
  GCWeakRef* weak = gc()->weakRefFor(fresh);
  CollectorRoot weakRoot(gc(), &weak, sizeof weak);
  *reinterpret_cast<TestNode**>(&rootNode_->left) = fresh;
  fresh = nullptr;
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 1u);
  EXPECT_EQ(weak->get(), nullptr);
  *reinterpret_cast<TestNode**>(&rootNode_->left) = nullptr;
}

TEST_F(BarrierTest, StoringDuringTheSweepLeavesTheContainerBlack) {
  struct Hook : GCEventListener {
    using GCEventListener::GCEventListener;
    void postsweep() override {}
    void presweep() override {
      auto* holder = *slot;
      uint64_t before = gc()->stats().barrierRequeues;
      holder->right.set(gc(), holder, holder);  // store while sweeping
      // A node made now and stored in the black holder outlives the sweep
      // without the holder going back on a queue.
      if (!made) {
        made = true;
        holder->left.set(gc(), holder, TestNode::make(gc(), 77));
      }
      blackAfter = gcIsMarkedForTesting(holder);
      requeued = gc()->stats().barrierRequeues != before;
    }
    TestNode** slot = nullptr;
    bool blackAfter = false, requeued = false, made = false;
  } hook(gc());
  hook.slot = &rootNode_;
  gc()->collect(false, true);
  EXPECT_TRUE(hook.blackAfter);
  EXPECT_FALSE(hook.requeued);
  gc()->collect(false, true);
  ASSERT_NE(rootNode_->left.get(), nullptr);
  EXPECT_EQ(rootNode_->left->id, 77u);
  EXPECT_EQ(rootNode_->left->canary, test::kTestCanary);
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ(counters().badCanary, 0u);
}

TEST_F(BarrierTest, MovingWordsRequeuesOnlyChunkScannedArrays) {
  struct Case {
    size_t entries;
    bool requeued;
  };
  for (Case c : {Case{300, true}, Case{100, false}}) {
    void* array = gc()->alloc(c.entries * 8, HoldsPointers);
    CollectorRoot arrayRoot(gc(), &array, sizeof array);
    startMarking();
    gc()->collectionWork();  // let the slices finish the array
    while (!gcIsMarkedForTesting(array)) gc()->collectionWork();
    uint64_t before = stats().barrierRequeues;
    GC::moveWithBarrier(gc(), array, 0, 1, c.entries - 1, true);
    EXPECT_EQ(stats().barrierRequeues - before, c.requeued ? 1u : 0u) << c.entries << " entries";
    gc()->collect(false, true);
  }
}

TEST_F(BarrierTest, MoveClearsTheUncoveredGap) {
  auto* w = static_cast<uintptr_t*>(gc()->alloc(8 * 8, HoldsPointers));
  for (int i = 0; i < 8; ++i) w[i] = 100 + static_cast<uintptr_t>(i);
  GC::moveWithBarrier(gc(), w, 0, 2, 4, true);  // down by two
  const uintptr_t down[8] = {102, 103, 104, 105, 0, 0, 106, 107};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(w[i], down[i]) << i;
  GC::moveWithBarrier(gc(), w, 3, 0, 2, true);  // up by three
  const uintptr_t up[8] = {0, 0, 104, 102, 103, 0, 106, 107};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(w[i], up[i]) << i;
  GC::reverseWithBarrier(gc(), w, 2, 3);
  EXPECT_EQ(w[2], 103u);
  EXPECT_EQ(w[4], 104u);
}

}  // namespace
}  // namespace qz
