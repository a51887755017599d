// Sweep, finalisation, weak references, collection modes and the entry scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/ObjectQueries.h"
#include "memory/gc/SweepQueries.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "memory/platform/VmPlatform.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestNode;

std::vector<uint64_t>* gOrder = nullptr;
void recordOrder(uint64_t id) {
  if (gOrder) gOrder->push_back(id);
}

// The steps clear no stack themselves: what earlier steps left below the
// test's frame must keep nothing alive that the tests expect to die.
class SweepTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    TestGCFixture::SetUp();
    // The tests walk the sweep's steps by hand and hold items the collector does not see between them: a
    // hunt's collection would cut the walk short and free what they hold.
    gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
  }
  void work() { gc()->collectionWork(); }
};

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
    void presweep() override {
      seen = cell->get();
      flagged = gcInPresweep(owner);
    }
    GCWeakRef* cell = nullptr;
    void* seen = nullptr;
    bool flagged = false;
    GC* owner = nullptr;
  } hook(gc());
  hook.owner = gc();
  TestNode* n = TestNode::make(gc(), 1);
  hook.cell = gc()->weakRefFor(n);
  CollectorRoot cellRoot(gc(), &hook.cell, sizeof hook.cell);
  n = nullptr;
  EXPECT_FALSE(gcInPresweep(gc()));
  gc()->collect(false, true);
  EXPECT_TRUE(hook.flagged);
  EXPECT_FALSE(gcInPresweep(gc()));
  EXPECT_NE(hook.seen, nullptr);
  EXPECT_EQ(counters().destroyed, 0u) << "resurrected by the hook";
  EXPECT_EQ(hook.cell->getAs<TestNode>()->canary, test::kTestCanary);
}

// A finalizer asking for a weak reference to another dead object, one whose
// block the sweep found with nothing live and already finalized: the object's
// pages go back at the end of the sweep, so it gets the empty cell.
TestNode* gDyingHolder = nullptr;
GCWeakRef* gCellFromFinalizer = nullptr;
void askForWeakRefOfLeft(uint64_t id) {
  if (id == 2) gCellFromFinalizer = GC::of(gDyingHolder)->weakRefFor(gDyingHolder->left.get());
}

TEST_F(SweepTest, AFinalizerGetsAnEmptyWeakReferenceToAnObjectOfAnEmptiedBlock) {
  [this] {
    TestNode* small = TestNode::make(gc(), 1);
    gDyingHolder = TestNode::make(gc(), 2, 900);  // a larger class, swept after the small one's
    gDyingHolder->left.set(gc(), gDyingHolder, small);
  }();
  counters().onDestroy = askForWeakRefOfLeft;
  gc()->collect(false, true);
  counters().onDestroy = nullptr;
  EXPECT_EQ(counters().destroyed, 2u);
  ASSERT_NE(gCellFromFinalizer, nullptr);
  EXPECT_EQ(gCellFromFinalizer->get(), nullptr) << "a weak reference to a finalized object";
  gDyingHolder = nullptr;
  gCellFromFinalizer = nullptr;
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

// Boxed doubles (alloc(8, 0)) come from bump blocks: a fresh block's items are handed out in address order and
// none of the rest is an object, to the stack scan either, until handed out. A collection gives the rest back to
// the block's free list (in address order, so the next box is the one the bump would have made) and keeps what
// was handed out. A block of boxes that all died waits as a spare, its slots free to a stack word, and the next
// bump block takes it (zeroed boxes, however its page was left); a spare no bump took goes back to the page heap
// at the next sweep.
TEST_F(SweepTest, BoxesComeFromBumpBlocksAndBlocksOfDeadBoxesWaitOneCycleAsSpares) {
#if defined(QZ_GC_STALE_CHECK)
  GTEST_SKIP() << "the stale check keeps the boxes' blocks linked";
#else
  constexpr size_t kBoxes = 3000;  // some six blocks: every free list of the class drained before the last
  auto** held = static_cast<uint64_t**>(gc()->alloc(kBoxes * 8, HoldsPointers));
  CollectorRoot root(gc(), &held, sizeof held);
  for (size_t i = 0; i < kBoxes; ++i) {
    auto* box = static_cast<uint64_t*>(gc()->alloc(8, 0));
    ASSERT_EQ(*box, 0u) << i;
    *box = i + 1;
    GC::storePointer(gc(), held, &held[i], box);
  }
  for (size_t i = kBoxes - 8; i + 1 < kBoxes; ++i) EXPECT_EQ(held[i + 1], held[i] + 1) << "bumped, " << i;
  uint64_t* next = held[kBoxes - 1] + 1;
  const bool samePage = (reinterpret_cast<uintptr_t>(next) & 4095) != 0;
  if (samePage) EXPECT_FALSE(gcIsLiveObject(gc(), next)) << "a slot not handed out yet is free";
  // A stack word at the next slot finds no object; everything held lives on with its value.
  volatile uintptr_t stackWord = reinterpret_cast<uintptr_t>(next);
  gc()->collect(true, true);
  for (size_t i = 0; i < kBoxes; ++i) ASSERT_EQ(*held[i], i + 1) << i;
  auto* again = static_cast<uint64_t*>(gc()->alloc(8, 0));
  if (samePage) EXPECT_EQ(again, next) << "the rest went back to its block in address order";
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(stackWord, reinterpret_cast<uintptr_t>(next));

  // Every box dies: their blocks wait as spares, still the collector's pages, with no object in them.
  uint64_t* dead = held[kBoxes / 2];
  held = nullptr;
  again = nullptr;
  const size_t pagesBefore = gcPagesHeldForTesting(gc());
  gc()->collect(false, true);
  const GCMemoryBreakdown kept = gcMemoryBreakdownForTesting(gc());
  EXPECT_GE(kept.sparePages, kBoxes / 501 - 1);
  EXPECT_GE(gcPagesHeldForTesting(gc()) + 1, pagesBefore - kBoxes * 8 / 4096) << "the spares stay held";
  EXPECT_FALSE(gcIsLiveObject(gc(), dead));
  // Past the free items the lazy sweep finds, the boxes come from spares: no page more, zeroed boxes where dead
  // ones' values were.
  const size_t pagesWithSpares = gcPagesHeldForTesting(gc());
  uint64_t* reused = nullptr;
  CollectorRoot reusedRoot(gc(), &reused, sizeof reused);
  for (size_t i = 0; i < 1100; ++i) {
    reused = static_cast<uint64_t*>(gc()->alloc(8, 0));
    ASSERT_EQ(*reused, 0u) << i;
    *reused = 7;
  }
  const size_t sparesLeft = gcMemoryBreakdownForTesting(gc()).sparePages;
  EXPECT_LT(sparesLeft, kept.sparePages);
  EXPECT_GT(sparesLeft, 0u);
  EXPECT_EQ(gcPagesHeldForTesting(gc()), pagesWithSpares);
  // The spares no bump block took go back at the next sweep (the spares after it are blocks it emptied); the
  // last box made lives on.
  gc()->collect(false, true);
  EXPECT_LE(gcMemoryBreakdownForTesting(gc()).sparePages, 1100 / 501 + 1);
  EXPECT_LE(gcPagesHeldForTesting(gc()) + sparesLeft, pagesWithSpares);
  EXPECT_EQ(*reused, 7u);
#endif
}

// After a cycle paid in steps, blocks left partly live wait in a queue for
// their lazy sweep. An object freed from a block anywhere in that queue (its
// head, its middle, its tail) takes the block out at once, and the dead the
// queued blocks were counted with is exactly what their lazy sweep frees.
TEST_F(SweepTest, QueuedBlocksLeaveTheQueueFromAnyPlaceAndHoldTheDeadTheyWereCountedWith) {
  constexpr size_t kObjects = 40 * 62;  // 40 blocks of 64-byte leaf objects
  std::vector<uint64_t*> kept;
  kept.reserve(kObjects / 3 + 1);
  for (size_t i = 0; i < kObjects; ++i) {
    auto* o = static_cast<uint64_t*>(gc()->alloc(64, 0));
    o[0] = i;
    if (i % 3 == 0) kept.push_back(o);
  }
  CollectorRoot root(gc(), kept.data(), kept.size() * sizeof(void*));
  uint64_t cycles = stats().cycles;
  gcSetSliceItemLimitForTesting(gc(), 1);
  for (int i = 0; i < 100000 && (stats().cycles == cycles || gc()->isSweeping()); ++i) work();
  gcSetSliceItemLimitForTesting(gc(), 0);
  ASSERT_GT(stats().cycles, cycles);
  ASSERT_FALSE(gc()->isMarking());
  const size_t dead = gcQueuedDeadBytesForTesting(gc());
  ASSERT_GT(dead, 0u);
  uint64_t swept = stats().swept;
  // The blocks were queued in address order, each pushed at the head.
  for (size_t at : {size_t{0}, kept.size() / 2, kept.size() - 1}) {
    GC::free(kept[at]);
    kept[at] = nullptr;
  }
  gc()->sweepAllQueued();
  EXPECT_EQ(gcQueuedDeadBytesForTesting(gc()), 0u);
  EXPECT_EQ((stats().swept - swept) * 64, dead);
  for (size_t k = 0; k < kept.size(); ++k) {
    if (kept[k]) {
      ASSERT_EQ(kept[k][0], 3 * k) << "a live object was swept";
    }
  }
}

TEST_F(SweepTest, ExplicitFreeDuringMarkingKeepsTheMemoryUntilTheSweep) {
  TestNode* n = TestNode::make(gc(), 1);
  CollectorRoot root(gc(), &n, sizeof n);
  n->left.set(gc(), n, TestNode::make(gc(), 2));
  n->right.set(gc(), n, TestNode::make(gc(), 3));
  gcSetSliceItemLimitForTesting(gc(), 1);
  work();  // marking started: the root's node traced, one child still grey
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

std::string* gLog = nullptr;
void captureLog(const char* text) {
  if (gLog) *gLog += text;
}

TEST(SweepStatistics, TheSweepLineCountsReleasedPagesAndThePageHeapsFall) {
  PageHeapConfig heapConfig = test::TestHeap::config();
  heapConfig.collectorStats = true;
  test::TestGC world(GCConfig::defaults(), heapConfig);
  GC* gc = world.gc();
  gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Budgeted);  // holds its objects unseen until it frees them
  std::vector<void*> objs;
  for (int i = 0; i < 2000; ++i) objs.push_back(gc->alloc(64, 0));
  objs.clear();
  size_t held = gcPagesHeldForTesting(gc);
  std::string log;
  gLog = &log;
  setLogOutputHook(captureLog);
  gc->collect(false, true);
  setLogOutputHook(nullptr);
  gLog = nullptr;
  size_t released = held - gcPagesHeldForTesting(gc);
  ASSERT_GT(released, 20u);
  size_t at = log.find("[mem] sweep(");
  ASSERT_NE(at, std::string::npos) << log;
  int sweepNo = 0, pages = 0, kb = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "[mem] sweep(%d) reclaimed %d whole pages (%d kb)", &sweepNo, &pages, &kb), 3);
  // The blocks returned, and the page heap's pages in use fell by as many.
  EXPECT_EQ(static_cast<size_t>(pages), 2 * released);
  EXPECT_EQ(kb, pages * 4);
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

// A hook allocating past the collector's budget must not start sweeping
// under itself: what it still reads of the dying objects would be freed.
TEST_F(SweepTest, APresweepHookAllocatingRunsNoSweepStepUnderItself) {
  struct Hook : GCEventListener {
    using GCEventListener::GCEventListener;
    void presweep() override {
      auto* dying = reinterpret_cast<TestNode*>(hidden ^ 0xFFFF);
      for (int i = 0; i < 20000; ++i) gc()->alloc(64, 0);
      canary = dying->canary;
      destroyedInHook = test::testCounters().destroyed;
    }
    uintptr_t hidden = 0;
    uint64_t canary = 0;
    uint64_t destroyedInHook = 99;
  } hook(gc());
  hook.hidden = reinterpret_cast<uintptr_t>(TestNode::make(gc(), 1)) ^ 0xFFFF;  // unreferenced: dies
  gc()->collect(false, true);
  EXPECT_EQ(hook.destroyedInHook, 0u) << "a sweep step ran inside the presweep hook";
  EXPECT_EQ(hook.canary, test::kTestCanary);
  EXPECT_EQ(counters().destroyed, 1u);
}

TEST_F(SweepTest, ALargeObjectMadeWhileTheSweepReleasesPagesIsTracedInTheNextCycle) {
  TestNode* holder = TestNode::make(gc(), 1);
  CollectorRoot root(gc(), &holder, sizeof holder);
  for (int i = 0; i < 4000; ++i) gc()->alloc(64, 0);  // dead pages, released over many steps
  gcSetSliceItemLimitForTesting(gc(), 1);
  for (int i = 0; i < 100000 && !gcSweepReleasingForTesting(gc()); ++i) work();
  ASSERT_TRUE(gcSweepReleasingForTesting(gc()));
  // Made after the large objects were swept: not one the sweep must spare.
  TestNode* large = TestNode::make(gc(), 2, 3000);
  large->left.set(gc(), large, TestNode::make(gc(), 3));
  holder->right.set(gc(), holder, large);
  large = nullptr;
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 0u) << "the large object's child died: the large object was not traced";
  ASSERT_NE(holder->right.get(), nullptr);
  EXPECT_EQ(holder->right->left->canary, test::kTestCanary);
}

TEST_F(SweepTest, WhileTheSweepIsUnfinishedLiveObjectsAreNotTakenForDying) {
  TestNode* holder = TestNode::make(gc(), 1);
  CollectorRoot root(gc(), &holder, sizeof holder);
  holder->counted.set(gc(), holder, test::TestCounted::make(gc(), 2));
  for (int i = 0; i < 4000; ++i) gc()->alloc(64, 0);  // dead pages, released over many steps
  gcSetSliceItemLimitForTesting(gc(), 1);
  for (int i = 0; i < 100000 && !gcSweepReleasingForTesting(gc()); ++i) work();
  ASSERT_TRUE(gcSweepReleasingForTesting(gc()));
  // The holder's block was swept and found all live: its marks are white
  // again, as are objects made since.
  TestNode* fresh = TestNode::make(gc(), 3);
  holder->left.set(gc(), holder, fresh);
  EXPECT_EQ(gc()->weakRefFor(holder)->get(), holder);
  EXPECT_EQ(gc()->weakRefFor(fresh)->get(), fresh);
  test::TestCounted* counted = holder->counted.get();
  holder->counted.clear();  // to zero count: the table must take it, the sweep will not
  EXPECT_TRUE(counted->inZeroCountTable());
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  counted = nullptr;
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 1u) << "the counted object, by the reap";
  EXPECT_EQ(holder->left->canary, test::kTestCanary);
}

// Runs collection work, a block per step, until the sweep phase has begun.
void stepUntilSweeping(GC* gc) {
  gcSetSliceItemLimitForTesting(gc, 1);
  for (int i = 0; i < 100000 && !gc->isSweeping(); ++i) gc->collectionWork();
}

// A shade of an object that holds pointers when the collector does not mark (a scratch root or a registry shades
// what it takes, in case a mark is under way) is dropped, in the sweep phase past its start as between cycles:
// nothing drains the mark stack before the next cycle, whose first drain would blacken whatever then lies at the
// address, here an item freed meanwhile. The cycle after would sweep that item, white, onto its block's free list
// a second time: the block would count one item free too many, and go back to the page heap with its live
// neighbour in it, or hand the item out twice.
class ShadeOutsideMarkingTest : public test::TestGCFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ShadeOutsideMarkingTest, LeavesAnItemFreedAfterwardsFreedOnce) {
  const bool inSweepPhase = GetParam();
  GC* g = gc();
  gcSetWorkEveryAllocationForTesting(g, GCAllocationWork::Budgeted);  // the phases as this test sets them
  constexpr size_t kSize = 40;  // a class nothing else in this world uses
  void* held[2] = {g->alloc(kSize, HoldsPointers), g->alloc(kSize, HoldsPointers)};
  CollectorRoot heldRoot(g, held, sizeof held);
  auto* x = static_cast<char*>(held[0]);
  std::memset(held[1], 0x5A, kSize);  // x's neighbour stays alive throughout
  // Dead blocks of a class swept later keep the sweep phase going past x's block.
  for (int i = 0; i < 400; ++i) g->alloc(1500, 0);
  stepUntilSweeping(g);
  for (int i = 0; i < 100000 && g->isSweeping() && gcIsMarkedForTesting(x); ++i) g->collectionWork();
  ASSERT_TRUE(g->isSweeping());
  ASSERT_FALSE(gcIsMarkedForTesting(x)) << "x's block, all live, has been swept: x is white again";
  if (inSweepPhase) g->shadeObject(x);
  gcSetSliceItemLimitForTesting(g, 0);
  for (int i = 0; i < 100000 && g->isSweeping(); ++i) g->collectionWork();
  ASSERT_FALSE(g->isSweeping());
  ASSERT_FALSE(g->isMarking());
  if (!inSweepPhase) g->shadeObject(x);
  EXPECT_FALSE(gcIsGreyForTesting(x));
  // A dead neighbour, so that the next sweeps queue x's block; then x is freed.
  g->alloc(kSize, HoldsPointers);
  held[0] = nullptr;
  GC::free(x);
  g->collect(false, true);
  g->collect(false, true);
  // Every item of the class handed out now is distinct, and the neighbour's memory is its own.
  void* made[256] = {};
  CollectorRoot madeRoot(g, made, sizeof made);
  for (void*& m : made) m = g->alloc(kSize, HoldsPointers);
  std::vector<void*> sorted(std::begin(made), std::end(made));
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an item handed out twice";
  std::string expected(kSize, '\x5A');
  EXPECT_EQ(std::string(static_cast<char*>(held[1]), kSize), expected) << "the live neighbour kept its memory";
}

INSTANTIATE_TEST_SUITE_P(Moments, ShadeOutsideMarkingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("InTheSweepPhase") : std::string("BetweenCycles");
                         });

// A node of a large class of the pointer family and its weak reference; the
// node's address is given back hidden, so that no stack word keeps it.
[[gnu::noinline]] GCWeakRef* makeNodeWithWeakRef(GC* gc, uintptr_t* hidden) {
  TestNode* n = TestNode::make(gc, 1, 900);
  *hidden = reinterpret_cast<uintptr_t>(n) ^ 0xFFFF;
  return gc->weakRefFor(n);
}

TEST_F(SweepTest, AWeakReferenceReadsNullFromTheSweepsStartBeforeItsBlockIsReached) {
  // The node's class is swept after the many blocks of a small one.
  uintptr_t hidden = 0;
  GCWeakRef* w = makeNodeWithWeakRef(gc(), &hidden);
  CollectorRoot cellRoot(gc(), &w, sizeof w);
  for (int i = 0; i < 4000; ++i) gc()->alloc(64, HoldsPointers);
  stepUntilSweeping(gc());
  ASSERT_TRUE(gc()->isSweeping());
  ASSERT_EQ(counters().destroyed, 0u) << "the node's block should not be reached yet";
  EXPECT_EQ(w->get(), nullptr);
  GCWeakRef* again = gc()->weakRefFor(reinterpret_cast<void*>(hidden ^ 0xFFFF));
  EXPECT_EQ(again->get(), nullptr) << "a dying object gets the empty cell";
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 1u);
  EXPECT_EQ(w->get(), nullptr);
}

// Nodes 1..n, each with a weak reference; the even ones are kept.
constexpr size_t kWeakSet = 400;
[[gnu::noinline]] void makeWeakSet(GC* gc, TestNode** kept, GCWeakRef** cells) {
  for (size_t i = 0; i < kWeakSet; ++i) {
    TestNode* n = TestNode::make(gc, i + 1);
    cells[i] = gc->weakRefFor(n);
    kept[i] = i % 2 == 0 ? n : nullptr;
  }
}

void expectWeakSetReads(TestNode* const* kept, GCWeakRef* const* cells, const char* when) {
  for (size_t i = 0; i < kWeakSet; ++i) EXPECT_EQ(cells[i]->get(), kept[i]) << "node " << i + 1 << ", " << when;
}

TEST_F(SweepTest, WeakReferencesReadDuringTheStepsThatClearThemAgreeWithWhatLives) {
  TestNode* kept[kWeakSet] = {};
  GCWeakRef* cells[kWeakSet] = {};
  CollectorRoot keptRoot(gc(), kept, sizeof kept);
  CollectorRoot cellRoot(gc(), cells, sizeof cells);
  makeWeakSet(gc(), kept, cells);
  stepUntilSweeping(gc());
  ASSERT_TRUE(gcWeakWalkUnfinishedForTesting(gc()));
  for (int i = 0; i < 600; ++i) {  // about half way through the table
    if (i % 50 == 0) expectWeakSetReads(kept, cells, "while the table is walked");
    work();
  }
  ASSERT_TRUE(gcWeakWalkUnfinishedForTesting(gc()));
  EXPECT_EQ(counters().destroyed, 0u) << "no block is swept before the walk ends";
  // Explicit frees clear references and shrink the table, new references
  // grow it: either moves the entries, and the walk starts again. A live
  // object's existing cell, handed out, is marked.
  for (size_t i = 0; i < 200; i += 2) {
    delete kept[i];
    kept[i] = nullptr;
  }
  EXPECT_EQ(counters().destroyed, 100u);
  for (int i = 0; i < 20; ++i) work();  // the walk goes on in the smaller table
  ASSERT_TRUE(gcWeakWalkUnfinishedForTesting(gc()));
  expectWeakSetReads(kept, cells, "after the table shrank");
  TestNode* fresh[600] = {};
  CollectorRoot freshRoot(gc(), fresh, sizeof fresh);
  for (size_t i = 0; i < 600; ++i) {
    fresh[i] = TestNode::make(gc(), 1000 + i);
    EXPECT_EQ(gc()->weakRefFor(fresh[i])->get(), fresh[i]);
  }
  GCWeakRef* again = gc()->weakRefFor(kept[300]);
  EXPECT_EQ(again, cells[300]);
  EXPECT_TRUE(gcIsMarkedForTesting(again));
  uint64_t cycles = stats().cycles;
  for (int i = 0; i < 100000 && stats().cycles == cycles; ++i) {
    if (i % 64 == 0) expectWeakSetReads(kept, cells, "during the sweep");
    work();
  }
  ASSERT_NE(stats().cycles, cycles);
  expectWeakSetReads(kept, cells, "after the sweep");
  EXPECT_EQ(counters().destroyed, kWeakSet / 2 + 100);
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  expectWeakSetReads(kept, cells, "a cycle later");
  for (size_t i = 0; i < 600; ++i) EXPECT_EQ(gc()->weakRefFor(fresh[i])->get(), fresh[i]);
  EXPECT_EQ(counters().destroyed, kWeakSet / 2 + 100);
  EXPECT_EQ(counters().badCanary, 0u);
}

// A live node's cell, reachable from nothing but the table; its address is
// given back hidden.
[[gnu::noinline]] uintptr_t makeUnheldCell(GC* gc, TestNode* n) {
  return reinterpret_cast<uintptr_t>(gc->weakRefFor(n)) ^ 0xFFFF;
}

TEST_F(SweepTest, ACellHandedOutBeforeTheWalkReachesItOutlivesTheSweepWhenItsReferentIsFreed) {
  TestNode* n = TestNode::make(gc(), 1);
  CollectorRoot root(gc(), &n, sizeof n);
  uintptr_t hidden = makeUnheldCell(gc(), n);
  TestNode* others[300] = {};
  CollectorRoot othersRoot(gc(), others, sizeof others);
  for (size_t i = 0; i < 300; ++i) {
    others[i] = TestNode::make(gc(), 10 + i);
    gc()->weakRefFor(others[i]);
  }
  stepUntilSweeping(gc());
  ASSERT_TRUE(gcWeakWalkUnfinishedForTesting(gc()));
  GCWeakRef* cell = gc()->weakRefFor(n);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(cell), hidden ^ 0xFFFF);
  delete n;  // the table forgets the cell: only this frame holds it now
  n = nullptr;
  EXPECT_EQ(cell->get(), nullptr);
  uint64_t cycles = stats().cycles;
  for (int i = 0; i < 100000 && stats().cycles == cycles; ++i) work();
  ASSERT_NE(stats().cycles, cycles);
  // Had the sweep freed the cell, new objects of its size would reuse it.
  for (int i = 0; i < 2000; ++i) ASSERT_NE(gc()->alloc(sizeof(GCWeakRef), 0), static_cast<void*>(cell));
  EXPECT_EQ(cell->get(), nullptr);
}

// A collector destroyed in the middle of its walk of the weak references
// ends the walk before it sweeps, so no cell it lists is freed first and
// read after; afterwards no collector is left counted as walking.
TEST(SweepWorldTest, ACollectorDestroyedWhileItWalksItsWeakReferencesEndsTheWalkFirst) {
  {
    test::TestGC world;
    GC* gc = world.gc();
    gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Budgeted);  // the walk as this test steps it
    // Every referent dies, so the blocks of their cells empty and go back.
    for (int i = 0; i < 4000; ++i) gc->weakRefFor(TestNode::make(gc, i + 1));
    stepUntilSweeping(gc);
    ASSERT_TRUE(gcWeakWalkUnfinishedForTesting(gc));
    EXPECT_GT(gWeakReadsNeedingCare.load(), 0);
  }
  EXPECT_EQ(gWeakReadsNeedingCare.load(), 0);
}

TEST_F(SweepTest, AnAbortWhileTheWeakReferencesAreWalkedLeavesEveryDyingOnesReferenceNull) {
  TestNode* kept[kWeakSet] = {};
  GCWeakRef* cells[kWeakSet] = {};
  CollectorRoot keptRoot(gc(), kept, sizeof kept);
  CollectorRoot cellRoot(gc(), cells, sizeof cells);
  makeWeakSet(gc(), kept, cells);
  stepUntilSweeping(gc());
  ASSERT_TRUE(gcWeakWalkUnfinishedForTesting(gc()));
  gc()->abortCleanup();
  EXPECT_FALSE(gc()->isSweeping());
  expectWeakSetReads(kept, cells, "after the abort");
  GCEnterScope scope(gc());
  ASSERT_TRUE(scope.entered());
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  expectWeakSetReads(kept, cells, "after the next cycle");
  EXPECT_EQ(counters().destroyed, kWeakSet / 2) << "the dying die in the next cycle, each finalized once";
  EXPECT_EQ(counters().badCanary, 0u);
}

// Large nodes: kept ones (ids 1..n) and dying ones (ids 100 on, with weak
// references), the dying made last so that they lead the allocator's list,
// newest first, where the sweep begins.
constexpr size_t kLargeExtra = 6000;
constexpr size_t kLargeSet = 12;
[[gnu::noinline]] void makeLargeSet(GC* gc, TestNode** kept, GCWeakRef** cells) {
  for (size_t i = 0; i < kLargeSet; ++i) kept[i] = TestNode::make(gc, 1 + i, kLargeExtra);
  for (size_t i = 0; i < kLargeSet; ++i) cells[i] = gc->weakRefFor(TestNode::make(gc, 100 + i, kLargeExtra));
}

// The first dying large node's finalizer makes a large node, which goes to
// the front of the list, where the sweep is.
TestNode* gMadeByLargeFinalizer = nullptr;
void makeLargeWhenFinalized(uint64_t id) {
  if (id >= 100 && !gMadeByLargeFinalizer) {
    GC* gc = GC::current();
    gMadeByLargeFinalizer = TestNode::make(gc, 70, kLargeExtra);
    gMadeByLargeFinalizer->left.set(gc, gMadeByLargeFinalizer, TestNode::make(gc, 71));
  }
}

TEST_F(SweepTest, TheSweepOfLargeObjectsInStepsKeepsWhatLivesAndWhatFinalizersAndStoresMake) {
  TestNode* kept[kLargeSet] = {};
  GCWeakRef* cells[kLargeSet] = {};
  CollectorRoot keptRoot(gc(), kept, sizeof kept);
  CollectorRoot cellRoot(gc(), cells, sizeof cells);
  CollectorRoot madeRoot(gc(), &gMadeByLargeFinalizer, sizeof gMadeByLargeFinalizer);
  makeLargeSet(gc(), kept, cells);
  counters().onDestroy = makeLargeWhenFinalized;
  gcSetSliceItemLimitForTesting(gc(), 1);
  // An object per step: on until every dying one is finalized and some of
  // the kept ones are passed, but not all.
  for (int i = 0; i < 100000 && !(gc()->isSweeping() && counters().destroyed == kLargeSet); ++i)
    work();
  for (int i = 0; i < 4; ++i) work();
  ASSERT_TRUE(gc()->isSweeping());
  ASSERT_FALSE(gcSweepReleasingForTesting(gc())) << "the sweep of large objects should be under way";
  ASSERT_NE(gMadeByLargeFinalizer, nullptr);
  for (size_t i = 0; i < kLargeSet; ++i) {
    EXPECT_EQ(cells[i]->get(), nullptr);
    EXPECT_EQ(gc()->weakRefFor(kept[i])->get(), kept[i]) << "kept node " << i + 1 << ", passed or not";
  }
  EXPECT_EQ(gc()->weakRefFor(gMadeByLargeFinalizer)->get(), gMadeByLargeFinalizer);
  // Stores into large objects passed and not passed yet.
  for (size_t i = 0; i < kLargeSet; ++i) kept[i]->left.set(gc(), kept[i], TestNode::make(gc(), 200 + i));
  uint64_t cycles = stats().cycles;
  for (int i = 0; i < 100000 && stats().cycles == cycles; ++i) work();
  counters().onDestroy = nullptr;
  EXPECT_EQ(counters().destroyed, kLargeSet);
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, kLargeSet) << "what the finalizer made and what was stored are reachable";
  EXPECT_EQ(counters().badCanary, 0u);
  for (size_t i = 0; i < kLargeSet; ++i) {
    EXPECT_EQ(kept[i]->canary, test::kTestCanary);
    EXPECT_EQ(kept[i]->left->canary, test::kTestCanary);
  }
  EXPECT_EQ(gMadeByLargeFinalizer->canary, test::kTestCanary);
  EXPECT_EQ(gMadeByLargeFinalizer->left->canary, test::kTestCanary);
  gMadeByLargeFinalizer = nullptr;
}

TEST_F(SweepTest, AnAbortInTheMiddleOfTheSweepOfLargeObjectsLeavesEachToBeFinalizedOnce) {
  TestNode* kept[kLargeSet] = {};
  GCWeakRef* cells[kLargeSet] = {};
  CollectorRoot keptRoot(gc(), kept, sizeof kept);
  CollectorRoot cellRoot(gc(), cells, sizeof cells);
  long listed = gcLargeObjectsForTesting(gc());
  makeLargeSet(gc(), kept, cells);
  for (size_t i = 0; i < kLargeSet; ++i) kept[i]->left.set(gc(), kept[i], TestNode::make(gc(), 200 + i));
  gcSetSliceItemLimitForTesting(gc(), 1);
  for (int i = 0; i < 100000 && !(gc()->isSweeping() && counters().destroyed > 0); ++i) work();
  ASSERT_TRUE(gc()->isSweeping());
  ASSERT_LT(counters().destroyed, kLargeSet) << "the sweep of large objects should be under way";
  gc()->abortCleanup();
  // The dead already taken off the list are back on it, linked both ways.
  EXPECT_EQ(gcLargeObjectsForTesting(gc()), listed + long(2 * kLargeSet));
  GCEnterScope scope(gc());
  ASSERT_TRUE(scope.entered());
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, kLargeSet) << "the rest die in the next cycle, each finalized once";
  gc()->collect(false, true);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, kLargeSet) << "the kept nodes' children are traced in later cycles";
  EXPECT_EQ(gcLargeObjectsForTesting(gc()), listed + long(kLargeSet));
  EXPECT_EQ(counters().badCanary, 0u);
  for (size_t i = 0; i < kLargeSet; ++i) {
    EXPECT_EQ(cells[i]->get(), nullptr);
    EXPECT_EQ(kept[i]->canary, test::kTestCanary);
    EXPECT_EQ(kept[i]->left->canary, test::kTestCanary);
    EXPECT_EQ(gc()->weakRefFor(kept[i])->get(), kept[i]);
  }
}

TestNode* gMadeByFinalizer = nullptr;
void makeNodeWhenFinalized(uint64_t id) {
  if (id == 5 && !gMadeByFinalizer) {
    GC* gc = GC::current();
    gMadeByFinalizer = TestNode::make(gc, 77, 900);  // a block the sweep has not reached
    gMadeByFinalizer->left.set(gc, gMadeByFinalizer, TestNode::make(gc, 78));
  }
}

TEST_F(SweepTest, WhatAFinalizerMakesInAStepOfTheSweepSurvivesIt) {
#if defined(QZ_GC_STALE_CHECK)
  GTEST_SKIP() << "the stale check's record of each allocation leaves the object's address in the frames below";
#endif
  CollectorRoot root(gc(), &gMadeByFinalizer, sizeof gMadeByFinalizer);
  [this] {
    for (uint64_t i = 1; i <= 10; ++i) TestNode::make(gc(), i);
  }();
  for (int i = 0; i < 4000; ++i) gc()->alloc(64, HoldsPointers);
  counters().onDestroy = makeNodeWhenFinalized;
  uint64_t cycles = stats().cycles;
  stepUntilSweeping(gc());
  ASSERT_TRUE(gc()->isSweeping());
  for (int i = 0; i < 100000 && stats().cycles == cycles; ++i) work();
  counters().onDestroy = nullptr;
  EXPECT_GT(stats().sweepSteps, 0u) << "the sweep should have taken several steps";
  ASSERT_NE(gMadeByFinalizer, nullptr);
  EXPECT_EQ(counters().destroyed, 10u);
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 10u) << "the finalizer's objects are reachable";
  EXPECT_EQ(gMadeByFinalizer->canary, test::kTestCanary);
  EXPECT_EQ(gMadeByFinalizer->left->canary, test::kTestCanary);
  gMadeByFinalizer = nullptr;
}

// Holders (ids from 1000, a large class swept late) and their children (ids
// from 1, swept early); a holder's finalizer reads its child, which died in
// the same cycle.
std::vector<TestNode*>* gChildren = nullptr;
uint64_t gBadChildReads = 0;
size_t gIdOffset = 0;  // a finalized child is read as raw memory, not as a TestNode
void readChildOfHolder(uint64_t id) {
  if (id < 1000) return;
  uint64_t childId = 0;
  std::memcpy(&childId, reinterpret_cast<const char*>((*gChildren)[id - 1000]) + gIdOffset, sizeof childId);
  if (childId != id - 1000 + 1) ++gBadChildReads;
}
[[gnu::noinline]] void makeHoldersAndChildren(GC* gc, std::vector<TestNode*>* children) {
  for (uint64_t i = 0; i < 300; ++i) {
    TestNode* child = TestNode::make(gc, i + 1);
    TestNode* holder = TestNode::make(gc, 1000 + i, 900);
    holder->left.set(gc, holder, child);
    children->push_back(child);
    gIdOffset = static_cast<size_t>(reinterpret_cast<const char*>(&child->id) - reinterpret_cast<const char*>(child));
  }
}

TEST(SweepTeardown, ACollectorDestroyedInTheMiddleOfASweepFinalizesEveryObjectOnce) {
  test::testCounters() = test::TestGCCounters{};
  std::vector<TestNode*> children;  // malloc memory: keeps nothing alive
  gChildren = &children;
  gBadChildReads = 0;
  {
    test::TestGC world;
    GC* gc = world.gc();
    gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Budgeted);  // the sweep as this test steps it
    TestNode* live = TestNode::make(gc, 1);
    CollectorRoot root(gc, &live, sizeof live);
    makeHoldersAndChildren(gc, &children);  // dying, finalized over many steps
    test::testCounters().onDestroy = readChildOfHolder;
    gcSetSliceItemLimitForTesting(gc, 1);
    for (int i = 0; i < 100000 && !(gc->isSweeping() && test::testCounters().destroyed > 0); ++i)
      gc->collectionWork();
    ASSERT_TRUE(gc->isSweeping());
    ASSERT_LT(test::testCounters().destroyed, 300u) << "the holders should not be reached yet";
  }
  test::testCounters().onDestroy = nullptr;
  EXPECT_EQ(test::testCounters().destroyed, test::testCounters().constructed);
  EXPECT_EQ(test::testCounters().badCanary, 0u);
  EXPECT_EQ(gBadChildReads, 0u) << "a finalizer read a child whose memory had gone back";
  gChildren = nullptr;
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

// The default allowance before the first cycle is 256 pages; 256-byte items
// use it up in steps of 1/4096.
constexpr size_t kAllowanceBytes = 256 * 4096;
void allocateFractionOfAllowance(GC* gc, double from, double to) {
  for (double used = from; used < to; used += 256.0 / kAllowanceBytes) gc->alloc(256, 0);
}

TEST_F(SweepTest, CollectIfImminentClampsItsArgumentToAQuarterAndOne) {
  allocateFractionOfAllowance(gc(), 0, 0.2);
  ASSERT_FALSE(gc()->isMarking()) << "still inside the first chunk";
  uint64_t before = stats().cycles;
  gc()->collectIfImminent(0.1);  // as 0.25, and only a fifth is used
  EXPECT_EQ(stats().cycles, before);
  gc()->collectIfImminent(0.15);  // as 0.25 too
  EXPECT_EQ(stats().cycles, before);
  allocateFractionOfAllowance(gc(), 0.2, 0.3);
  gc()->collectIfImminent(2.0);  // as 1: never
  EXPECT_EQ(stats().cycles, before);
  gc()->collectIfImminent(0.1);  // as 0.25: a tenth used would have sufficed, a quarter does now
  EXPECT_EQ(stats().cycles, before + 1);
}

TEST_F(SweepTest, DestroyingARootBetweenItsChunksCancelsTheRest) {
  // A 5000-byte root is scanned as 1968 + 1968 + 1064 bytes, one item at a
  // time. After the first two chunks the root goes; its memory then points at
  // a node the last chunk would keep alive were its item still pending.
  constexpr size_t kWords = 5000 / 8;
  auto* range = new uintptr_t[kWords]();
  TestNode* early = TestNode::make(gc(), 1);
  TestNode* late = TestNode::make(gc(), 2);
  TestNode* planted = TestNode::make(gc(), 3);
  range[10] = reinterpret_cast<uintptr_t>(early);       // first chunk
  range[kWords - 2] = reinterpret_cast<uintptr_t>(late);  // last chunk
  auto* root = new CollectorRoot(gc(), range, kWords * 8);
  gcSetSliceItemLimitForTesting(gc(), 1);
  work();  // start: first chunk scanned, one slice takes the second
  ASSERT_TRUE(gc()->isMarking());
  EXPECT_TRUE(gcIsMarkedForTesting(early));
  EXPECT_FALSE(gcIsMarkedForTesting(late)) << "the last chunk is still pending";
  delete root;
  range[kWords - 2] = reinterpret_cast<uintptr_t>(planted);
  late = nullptr;
  planted = nullptr;
  gcSetSliceItemLimitForTesting(gc(), 0);
  early = nullptr;
  gc()->collect(false, true);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 3u) << "the pending chunk was cancelled with its root";
  EXPECT_EQ(counters().badCanary, 0u);
  delete[] range;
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
  work();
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

TEST_F(SweepTest, AnAbortDuringAnUnfinishedSweepLeavesAnIdleGCThatCollectsAfresh) {
  TestNode* n = TestNode::make(gc(), 1);
  CollectorRoot root(gc(), &n, sizeof n);
  for (uint64_t i = 0; i < 3000; ++i) TestNode::make(gc(), 100 + i);  // dying, finalized over many steps
  gcSetSliceItemLimitForTesting(gc(), 1);
  for (int i = 0; i < 100000 && !(gc()->isSweeping() && counters().destroyed > 0); ++i) work();
  ASSERT_TRUE(gc()->isSweeping());
  uint64_t finalizedBefore = counters().destroyed;
  ASSERT_LT(finalizedBefore, 3000u) << "the sweep should still be under way";
  gc()->abortCleanup();
  EXPECT_FALSE(gc()->isSweeping());
  EXPECT_FALSE(gc()->isMarking());
  EXPECT_EQ(GC::current(), nullptr);
  GCEnterScope scope(gc());
  ASSERT_TRUE(scope.entered());
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 3000u) << "the rest die in the next cycle, each finalized once";
  EXPECT_EQ(counters().badCanary, 0u);
  EXPECT_EQ(n->canary, test::kTestCanary);
}


TEST_F(SweepTest, AfterAnAbortInAnUnfinishedSweepLaterFinalizersStillReadWhatDiedInIt) {
  std::vector<TestNode*> children;  // malloc memory: keeps nothing alive
  gChildren = &children;
  gBadChildReads = 0;
  makeHoldersAndChildren(gc(), &children);
  counters().onDestroy = readChildOfHolder;
  gcSetSliceItemLimitForTesting(gc(), 1);
  for (int i = 0; i < 100000 && !(gc()->isSweeping() && counters().destroyed > 0); ++i) work();
  ASSERT_TRUE(gc()->isSweeping());
  ASSERT_LT(counters().destroyed, 300u) << "the holders should not be reached yet";
  gc()->abortCleanup();
  GCEnterScope scope(gc());
  ASSERT_TRUE(scope.entered());
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);  // the queued blocks are swept before marking: nothing of the dead may go
  gc()->collect(false, true);
  counters().onDestroy = nullptr;
  EXPECT_EQ(counters().destroyed, 600u) << "each finalized once";
  EXPECT_EQ(counters().badCanary, 0u);
  EXPECT_EQ(gBadChildReads, 0u) << "a finalizer read a child whose memory had gone back";
  gChildren = nullptr;
}

}  // namespace
}  // namespace qz
