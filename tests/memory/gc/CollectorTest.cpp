#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/QuickAlloc.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "memory/gc/internal/Layout.h"
#include "memory/platform/Sampler.h"
#include "support/GcSchedule.h"
#include "support/memory/RecordingSampler.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestCounted;
using test::TestNode;

class CollectorTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    TestGCFixture::SetUp();
    // The tests count what each allocation, slice and sweep step does and set the hunt modes themselves: a
    // hunt's collections would add to every count.
    gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
  }
};

using test::RecordingSampler;

// Every small allocation takes its item's size from the collector's budget, counts it in use and is heard by an
// installed sampler, whether its item comes off the quick list (an item freed before) or from a block; the item
// reads zero and is white, with its finalizer and trace bits. The makers' allocation with the common case in line
// (allocInLine) does exactly what the call does, and takes the item the call would (the one freed last). An
// allocation past the budget starts the collector's work first. Several size classes and families.
TEST_F(CollectorTest, EverySmallAllocationIsChargedAndHeardByTheSampler) {
  const size_t sizes[] = {8, 24, 40, 64, 120, 200, 1000};
  const uint32_t families[] = {0, HoldsPointers | ExactTrace, RefCounted | ExactTrace};
  for (bool inLine : {false, true})
    for (uint32_t flags : families)
      for (bool sampled : {false, true}) {
        SCOPED_TRACE(testing::Message() << (inLine ? "in line" : "call") << " flags " << flags
                                        << (sampled ? " sampled" : ""));
        auto make = [&](size_t size) { return inLine ? gc()->allocInLine(size, flags) : gc()->alloc(size, flags); };
        RecordingSampler sampler;
        if (sampled) setMemorySampler(&sampler);
        ASSERT_EQ(currentMemorySampler(), sampled ? &sampler : nullptr);
        gc()->setBudgetForPolicy(int64_t{1} << 40);
        std::vector<RecordingSampler::Event> made, freed;
        for (int round = 0; round < 3; ++round) {
          std::vector<void*> items;
          for (size_t size : sizes)
            for (int i = 0; i < 5; ++i) {
              const int64_t before = gc()->budgetForPolicy();
              const size_t inUse = gc()->bytesInUse();
              void* p = make(size);
              ASSERT_NE(p, nullptr);
              const size_t n = GC::sizeOf(p);
              EXPECT_EQ(gc()->budgetForPolicy(), before - int64_t(n)) << size << " round " << round;
              EXPECT_EQ(gc()->bytesInUse(), inUse + n) << size << " round " << round;
              const auto* bytes = static_cast<const unsigned char*>(p);
              EXPECT_TRUE(std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; })) << size;
              const uint8_t want = (flags & RefCounted) ? objbits::kFinalizable | objbits::kExact
                                                        : static_cast<uint8_t>(flags & ExactTrace);
              EXPECT_EQ(*objectBitsOf(p), want) << size;
              made.push_back({p, n});
              items.push_back(p);
            }
          // The item freed last is the next one taken of its class.
          void* last = items.back();
          GC::free(last);
          EXPECT_EQ(make(sizes[std::size(sizes) - 1]), last);
          made.push_back({last, GC::sizeOf(last)});
          freed.push_back({last, GC::sizeOf(last)});
          // Freed, these items are the next rounds' quick-list items.
          for (void* p : items) {
            freed.push_back({p, GC::sizeOf(p)});
            GC::free(p);
          }
        }
        EXPECT_FALSE(gc()->isMarking());
        if (!sampled) continue;
        // The sampler may hear the collector's own bookkeeping too; each item made and freed is heard once, in
        // order.
        auto heard = [](const std::vector<RecordingSampler::Event>& all,
                        const std::vector<RecordingSampler::Event>& want) {
          size_t at = 0;
          for (const auto& e : all)
            if (at < want.size() && e == want[at]) ++at;
          return at;
        };
        EXPECT_EQ(heard(sampler.allocs, made), made.size());
        EXPECT_EQ(heard(sampler.frees, freed), freed.size());
        setMemorySampler(nullptr);
      }
  // Past the budget: the allocation starts the collector's work, in line as by the call; an object made while
  // marking is white, as the call makes it.
  for (bool inLine : {false, true}) {
    gc()->setBudgetForPolicy(0);
    void* p = inLine ? gc()->allocInLine(24, 0) : gc()->alloc(24, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(gc()->isMarking()) << inLine;
    gc()->setBudgetForPolicy(int64_t{1} << 40);
    void* q = inLine ? gc()->allocInLine(24, 0) : gc()->alloc(24, 0);
    EXPECT_EQ(*objectBitsOf(q) & objbits::kMarkMask, objbits::kWhite) << inLine;
    gc()->collect();
  }
}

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

// While a MarkingHold stands, allocation far past the cycle's slices runs no
// marking: the cycle under way keeps what it had and goes on after the hold,
// and what was built meanwhile, stored into objects the cycle had already
// marked, survives its end. A hunt that steps the collector at every
// allocation passes through a hold.
TEST_F(CollectorTest, AMarkingHoldDefersMarkingUntilItEnds) {
  test::keepBudgetedCollections(gc());
  constexpr size_t kFan = 40000;
  auto** fan = static_cast<TestNode**>(gc()->alloc(kFan * sizeof(void*), HoldsPointers));
  CollectorRoot root(gc(), &fan, sizeof fan);
  for (int i = 0; i < 100000 && !(gc()->isMarking() && !gc()->isSweeping()); ++i) gc()->collectionWork();
  ASSERT_TRUE(gc()->isMarking() && !gc()->isSweeping());
  // Marked before the hold: the fan itself, which the hold's stores then fill.
  for (int i = 0; i < 100000 && !gcIsMarkedForTesting(fan); ++i) gc()->collectionWork();
  ASSERT_TRUE(gcIsMarkedForTesting(fan));
  const uint64_t slices = stats().slices, cycles = stats().cycles;
  {
    MarkingHold hold(gc());
    for (size_t i = 0; i < kFan; ++i) {
      TestNode* n = TestNode::make(gc(), i, 200);
      GC::storePointer(gc(), fan, &fan[i], n);
      n->left.set(gc(), n, TestNode::make(gc(), kFan + i, 200));
    }
    EXPECT_EQ(stats().slices, slices) << "marking ran under the hold";
    EXPECT_TRUE(gc()->isMarking());
  }
  for (int i = 0; i < 1000000 && stats().cycles == cycles; ++i) TestNode::make(gc(), 0);
  EXPECT_GT(stats().slices, slices) << "the cycle did not go on after the hold";
  ASSERT_GT(stats().cycles, cycles);
  gc()->collect(false, true);
  for (size_t i = 0; i < kFan; ++i) {
    ASSERT_EQ(fan[i]->canary, test::kTestCanary) << i;
    ASSERT_EQ(fan[i]->id, i);
    ASSERT_EQ(fan[i]->left->canary, test::kTestCanary) << i;
    ASSERT_EQ(fan[i]->left->id, kFan + i) << i;
  }
  EXPECT_EQ(counters().badCanary, 0u);
  // Stepped at every allocation, the collector works under a hold too.
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Step);
  const uint64_t stepped = stats().slices + stats().cycles + stats().sweepSteps;
  {
    MarkingHold hold(gc());
    for (int i = 0; i < 2000; ++i) TestNode::make(gc(), i);
  }
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
  EXPECT_GT(stats().slices + stats().cycles + stats().sweepSteps, stepped);
}

// Objects of 2 GiB and more (up to the largest size the allocator takes)
// lower the allocation budget by their size, so collection work starts, and
// freeing one gives its size back. Their pages are committed, never touched.
TEST_F(CollectorTest, ObjectsOfTwoGibibytesAndMoreAreChargedToTheBudget) {
  const size_t sizes[] = {size_t{1} << 31, (size_t{1} << 31) + 4096 * 5 + 1, 0xFFFFEFC8u};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    gc()->collect(false, true);
    gc()->setBudgetForPolicy(1 << 30);
    uint64_t cycles = stats().cycles;
    void* big = gc()->alloc(size, MayFail);
    ASSERT_NE(big, nullptr);
    const size_t usable = GC::sizeOf(big);
    EXPECT_GE(usable, size);
    EXPECT_TRUE(gc()->isMarking() || stats().cycles > cycles) << "the allocation spent the budget";
    // The stack holds it through the rest of the cycle.
    for (int i = 0; i < 1000000 && (gc()->isMarking() || gc()->isSweeping()); ++i) gc()->collectionWork();
    ASSERT_FALSE(gc()->isMarking());
    const int64_t before = gc()->budgetForPolicy();
    GC::free(big);
    EXPECT_EQ(gc()->budgetForPolicy() - before, static_cast<int64_t>(usable));
  }
}

// A large, exactly traced array of node pointers traced a few entries per
// step; it records the steps it is asked for and whether one came after its
// destruction.
struct SteppedArray : FinalizableObject {
  static constexpr size_t kEntries = 4000;
  static constexpr size_t kStep = 8;
  static inline const SteppedArray* destroyed = nullptr;
  static inline int stepsAfterDestruction = 0;
  ~SteppedArray() override { destroyed = this; }
  bool trace(GC* gc, size_t cursor) override {
    if (this == destroyed) ++stepsAfterDestruction;
    lastCursor = cursor;
    size_t end = std::min(kEntries, (cursor + 1) * kStep);
    for (size_t i = cursor * kStep; i < end; ++i) gc->shadeObject(nodes[i]);
    return end < kEntries;
  }
  size_t lastCursor = 0;
  TestNode* nodes[kEntries] = {};
};

// An object freed while its trace in steps is still on the mark stack: the
// marking that resumes drops the rest of that trace instead of calling it on
// the dead object, and finishes the cycle with everything else intact.
TEST_F(CollectorTest, FreeingAnObjectTracedInStepsDropsTheRestOfItsTrace) {
  auto* array = new (gc(), ExactTrace | HoldsPointers) SteppedArray();
  TestNode* kept = TestNode::make(gc(), 1);
  CollectorRoot root(gc(), &array, sizeof array);
  CollectorRoot keptRoot(gc(), &kept, sizeof kept);
  for (size_t i = 0; i < SteppedArray::kEntries; ++i) GC::storePointer(gc(), array, &array->nodes[i], TestNode::make(gc(), 10 + i));
  ASSERT_GT(GC::sizeOf(array), GC::kMaxSmallSize);
  SteppedArray::destroyed = nullptr;
  SteppedArray::stepsAfterDestruction = 0;
  gcSetSliceItemLimitForTesting(gc(), 3);
  uint64_t cycles = stats().cycles;
  // 1. Slices until the array's trace has begun but is far from done.
  for (int i = 0; i < 100000 && array->lastCursor < 2; ++i) gc()->collectionWork();
  ASSERT_TRUE(gc()->isMarking());
  ASSERT_GE(array->lastCursor, 2u);
  ASSERT_LT(array->lastCursor, SteppedArray::kEntries / SteppedArray::kStep / 2);
  // 2. Freed there; the cycle goes on to its end.
  SteppedArray* dead = array;
  array = nullptr;
  delete dead;
  for (int i = 0; i < 1000000 && stats().cycles == cycles; ++i) gc()->collectionWork();
  gcSetSliceItemLimitForTesting(gc(), 0);
  ASSERT_GT(stats().cycles, cycles);
  EXPECT_EQ(SteppedArray::stepsAfterDestruction, 0);
  // 3. The array's nodes die with it in the next cycle; the rooted one lives.
  gc()->collect(false, true);
  EXPECT_EQ(kept->canary, test::kTestCanary);
  EXPECT_EQ(counters().destroyed, SteppedArray::kEntries);
  EXPECT_EQ(counters().badCanary, 0u);
}

// An explicit free takes a large object off the collector's list wherever it
// stands (the newest, the oldest, between), also while a cycle marks in
// slices and new ones go on the front; what stays is traced and swept as
// before, and what was freed is never swept again.
TEST_F(CollectorTest, LargeObjectsFreedInAnyOrderLeaveTheListWhole) {
  constexpr size_t kLarge = 96;
  constexpr size_t kFreed = 2 * kLarge / 3;
  auto** keep = static_cast<TestNode**>(gc()->alloc(kLarge * sizeof(void*), HoldsPointers));
  CollectorRoot root(gc(), &keep, sizeof keep);
  long base = gcLargeObjectsForTesting(gc());
  for (size_t i = 0; i < kLarge; ++i) {
    TestNode* n = TestNode::make(gc(), i, 3000 + 512 * (i % 5));
    n->left.set(gc(), n, TestNode::make(gc(), 1000 + i));
    GC::storePointer(gc(), keep, &keep[i], n);
  }
  ASSERT_EQ(gcLargeObjectsForTesting(gc()), base + long(kLarge));
  // The newest first, then the oldest, then the rest in a shuffled order.
  std::vector<size_t> order = {kLarge - 1, 0};
  for (size_t i = 1; i + 1 < kLarge; ++i) order.push_back(i);
  std::shuffle(order.begin() + 2, order.end(), std::mt19937(7));
  std::vector<bool> freed(kLarge);
  gcSetSliceItemLimitForTesting(gc(), 4);
  size_t made = 0;
  bool freedWhileMarking = false;
  for (size_t k = 0; k < kFreed; ++k) {
    size_t i = order[k];
    TestNode* n = keep[i];
    GC::storePointer(gc(), keep, &keep[i], static_cast<TestNode*>(nullptr));
    freedWhileMarking = freedWhileMarking || gc()->isMarking();
    delete n;
    freed[i] = true;
    if (k % 3 == 0) TestNode::make(gc(), 5000 + made++, 2500);  // garbage on the front
    for (int g = 0; g < 40; ++g) gc()->alloc(200, 0);             // slices of marking between frees
    ASSERT_NE(gcLargeObjectsForTesting(gc()), -1) << "after freeing " << i;
  }
  EXPECT_TRUE(freedWhileMarking);
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);
  gc()->collect(false, true);
  EXPECT_EQ(gcLargeObjectsForTesting(gc()), base + long(kLarge - kFreed));
  for (size_t i = 0; i < kLarge; ++i) {
    if (freed[i]) continue;
    ASSERT_NE(keep[i], nullptr);
    EXPECT_EQ(keep[i]->canary, test::kTestCanary);
    EXPECT_EQ(keep[i]->id, i);
    ASSERT_NE(keep[i]->left.get(), nullptr);
    EXPECT_EQ(keep[i]->left->id, 1000 + i);
  }
  EXPECT_EQ(counters().badCanary, 0u);
  // Each freed node and its child, and the garbage.
  EXPECT_EQ(counters().destroyed, 2 * kFreed + made);
}

// A block whose objects all live is done with when the sweep reaches it (its
// marks cleared there and then), so that only blocks with something to free
// wait for their lazy sweep: an allocation looking for a free item sweeps one
// queued block, not every full one ahead of it. What lives stays, and dies
// in a later cycle once dropped.
TEST_F(CollectorTest, ABlockWhoseObjectsAllLiveIsNotQueuedForItsLazySweep) {
  constexpr size_t kFull = 40 * 250;   // 16-byte pointer-free objects: 250 a block
  constexpr size_t kMixed = 10 * 250;  // every second one garbage
  auto** keep = static_cast<uint64_t**>(gc()->alloc((kFull + kMixed) * sizeof(void*), HoldsPointers));
  CollectorRoot root(gc(), &keep, sizeof keep);
  size_t kept = 0;
  for (size_t i = 0; i < kFull + kMixed; ++i) {
    auto* o = static_cast<uint64_t*>(gc()->alloc(16, 0));
    o[0] = i;
    if (i < kFull || i % 2 == 0) GC::storePointer(gc(), keep, &keep[kept++], o);
  }
  gcSetSliceItemLimitForTesting(gc(), 4);
  uint64_t cycles = stats().cycles;
  for (int i = 0; i < 1000000 && stats().cycles == cycles; ++i) gc()->collectionWork();
  ASSERT_GT(stats().cycles, cycles);
  gcSetSliceItemLimitForTesting(gc(), 0);
  EXPECT_LE(gcQueuedBlocksForTesting(gc()), size_t{14}) << "full blocks wait for a lazy sweep that frees nothing";
  gc()->collect(false, true);
  gc()->collect(false, true);
  for (size_t k = 0; k < kept; ++k) {
    uint64_t want = k < kFull ? k : kFull + 2 * (k - kFull);
    ASSERT_EQ(keep[k][0], want) << "object " << k;
  }
  uint64_t swept = stats().swept;
  for (size_t k = 0; k < kept; ++k) GC::storePointer(gc(), keep, &keep[k], static_cast<uint64_t*>(nullptr));
  gc()->collect(false, true);
  EXPECT_GE(stats().swept - swept, kept) << "objects of blocks done with in the sweep kept a mark";
}

// During a sweep paid in steps, blocks the sweep has queued for their lazy sweep keep their dead (a finalizer still to
// run may read them), but the items they had free before take new objects ahead of a new page; those are black, so
// the lazy sweep keeps them. Two blocks of 984-byte objects (four a block): one free item, one dead, two live each;
// live objects of the last class keep the sweep going after them.
TEST_F(CollectorTest, TheSweepPhaseTakesTheFreeItemsOfQueuedBlocksBeforeANewPage) {
  test::keepBudgetedCollections(gc());
  constexpr size_t kSize = 984, kObjects = 8;
  auto** keep = static_cast<uint64_t**>(gc()->alloc(16 * sizeof(void*), HoldsPointers));
  CollectorRoot root(gc(), &keep, sizeof keep);
  for (size_t i = 0; i < kObjects; ++i) {
    auto* o = static_cast<uint64_t*>(gc()->alloc(kSize, 0));
    o[0] = i;
    GC::storePointer(gc(), keep, &keep[i], o);
  }
  for (size_t i = 12; i < 14; ++i) GC::storePointer(gc(), keep, &keep[i], static_cast<uint64_t*>(gc()->alloc(1968, 0)));
  auto pageOf = [](const void* p) { return reinterpret_cast<uintptr_t>(p) & ~uintptr_t{4095}; };
  const uintptr_t pages[2] = {pageOf(keep[0]), pageOf(keep[4])};
  ASSERT_NE(pages[0], pages[1]);
  for (size_t i = 0; i < kObjects; ++i) ASSERT_EQ(pageOf(keep[i]), pages[i / 4]) << "object " << i;
  gc()->collect(false, true);
  // Objects 0 and 4 die and are swept (free items); 1 and 5 die in the cycle below.
  GC::storePointer(gc(), keep, &keep[0], static_cast<uint64_t*>(nullptr));
  GC::storePointer(gc(), keep, &keep[4], static_cast<uint64_t*>(nullptr));
  gc()->collect(false, true);
  GC::storePointer(gc(), keep, &keep[1], static_cast<uint64_t*>(nullptr));
  GC::storePointer(gc(), keep, &keep[5], static_cast<uint64_t*>(nullptr));
  gcSetSliceItemLimitForTesting(gc(), 1);
  const uint64_t cycles = stats().cycles;
  for (int i = 0; i < 1000000 && gcQueuedBlocksForTesting(gc()) < 2 && stats().cycles == cycles; ++i)
    gc()->collectionWork();
  ASSERT_TRUE(gc()->isSweeping()) << "the sweep ended before the test could allocate in it";
  ASSERT_EQ(gcQueuedBlocksForTesting(gc()), 2u);
  const size_t held = gcPagesHeldForTesting(gc());
  uint64_t* made[3];
  for (size_t k = 0; k < 3; ++k) {
    made[k] = static_cast<uint64_t*>(gc()->alloc(kSize, 0));
    made[k][0] = 100 + k;
    GC::storePointer(gc(), keep, &keep[8 + k], made[k]);
  }
  EXPECT_TRUE(pageOf(made[0]) == pages[0] || pageOf(made[0]) == pages[1]);
  EXPECT_TRUE(pageOf(made[1]) == pages[0] || pageOf(made[1]) == pages[1]);
  EXPECT_NE(pageOf(made[0]), pageOf(made[1]));
  EXPECT_TRUE(gcIsMarkedForTesting(made[0]) && gcIsMarkedForTesting(made[1]));
  EXPECT_EQ(gcPagesHeldForTesting(gc()), held + 1) << "only the third took a new page";
  gcSetSliceItemLimitForTesting(gc(), 0);
  const uint64_t swept = stats().swept;
  gc()->collect(false, true);
  EXPECT_GE(stats().swept - swept, 2u) << "the dead of the queued blocks";
  for (size_t i : {2, 3, 6, 7}) EXPECT_EQ(keep[i][0], i);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(keep[8 + k][0], 100 + k);
}

// The load factor rises only when collection took more than a quarter of the cycle: what the program does between
// the steps of a sweep paid in steps is its own time. A cycle whose program works a little between every step of
// the collector's, marking and sweeping alike, sweeps a few hundred blocks of garbage four at a time and keeps the
// load the table gives its small heap, halfway from where the last whole collection raised it.
TEST_F(CollectorTest, TheProgramsTimeBetweenSweepStepsIsNotCollectionTime) {
  test::keepBudgetedCollections(gc());
  gc()->collect(false, true);
  const double before = gcLoadFactorForTesting(gc());
  auto work = [] {
    auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
    while (std::chrono::steady_clock::now() < end) {
    }
  };
  gc()->collectionWork();
  ASSERT_TRUE(gc()->isMarking() && !gc()->isSweeping());
  {
    MarkingHold hold(gc());
    for (int i = 0; i < 100000; ++i) gc()->alloc(32, 0);  // 800 blocks of garbage
  }
  gcSetSliceItemLimitForTesting(gc(), 4);
  const uint64_t steps = stats().sweepSteps;
  bool swept = false;
  for (int i = 0; i < 100000 && !(swept && !gc()->isSweeping()); ++i) {
    work();
    gc()->collectionWork();
    swept = swept || gc()->isSweeping();
  }
  gcSetSliceItemLimitForTesting(gc(), 0);
  ASSERT_TRUE(swept && !gc()->isSweeping());
  ASSERT_GT(stats().sweepSteps - steps, 100u) << "the sweep was not paid in steps";
  EXPECT_DOUBLE_EQ(gcLoadFactorForTesting(gc()), (2.5 + before) / 2) << "raised from " << before;
}

// The growth between two plans of the pacing is the cycle's allowance. A live set of 2 MB (load 2.5 or more: an
// allowance of 3 MB or more) held in a large array, and 64-byte garbage: a cycle ends once its marking has nothing left, however much of
// the allowance is unspent (what the program replaces meanwhile has been marked and would outlive the cycle), and what
// it left comes before the next cycle's marking, on top of the plan's first share (0.6 of the allowance). Allocation
// that the steps of a sweep let through is taken off that first share: with a sweep of a few blocks a step, the first
// chunk and the sweep's allocation together stay within the allowance.
class PacingTest : public test::TestGCFixture {
 protected:
  static constexpr size_t kLive = 32768;  // 64-byte objects: 2 MB
  void SetUp() override {
    test::TestGCFixture::SetUp();
    test::keepBudgetedCollections(gc());
    keep_ = static_cast<uint64_t**>(gc()->alloc(kLive * sizeof(void*), HoldsPointers));
    root_.emplace(gc(), &keep_, sizeof keep_);
    for (size_t i = 0; i < kLive; ++i) {
      auto* o = static_cast<uint64_t*>(gc()->alloc(64, 0));
      o[0] = i;
      GC::storePointer(gc(), keep_, &keep_[i], o);
    }
    gc()->collect(false, true);
  }
  void TearDown() override {
    gcSetSliceItemLimitForTesting(gc(), 0);
    root_.reset();
    test::TestGCFixture::TearDown();
  }
  // Garbage until `until` holds; the bytes it took.
  template <class F> size_t allocateUntil(F&& until) {
    size_t bytes = 0;
    for (int i = 0; i < 10000000 && !until(); ++i) {
      gc()->alloc(64, 0);
      bytes += 64;
    }
    return bytes;
  }
  void expectLiveSetWhole() {
    for (size_t i = 0; i < kLive; ++i) ASSERT_EQ(keep_[i][0], i) << "object " << i;
  }
  uint64_t** keep_ = nullptr;
  std::optional<CollectorRoot> root_;
};

TEST_F(PacingTest, ACycleEndsWhenItsMarkingHasNothingLeftAndTheNextGetsWhatItLeft) {
  // The cycle after the full collection: its first chunk, then marking.
  const double allowance = gcMemoryBreakdownForTesting(gc()).allowanceBytes;
  ASSERT_GT(allowance, 2.9e6);
  const size_t first = allocateUntil([&] { return gc()->isMarking(); });
  EXPECT_NEAR(double(first), 0.6 * allowance, 4096.0);
  const uint64_t cycles = stats().cycles;
  const size_t marking = allocateUntil([&] { return stats().cycles != cycles; });
  EXPECT_LT(double(marking), 0.3 * allowance) << "the cycle waited for its allowance with nothing to mark";
  const double next = gcMemoryBreakdownForTesting(gc()).allowanceBytes;
  const size_t nextFirst = allocateUntil([&] { return gc()->isMarking(); });
  EXPECT_GT(double(nextFirst), 0.6 * next + 0.4 * allowance - double(marking) - 0.05 * next)
      << "what the cycle left did not come before the next one's marking";
  EXPECT_LT(double(nextFirst), 0.6 * next + 0.4 * allowance + 4096.0);
  expectLiveSetWhole();
}

TEST_F(PacingTest, WhatTheStepsOfASweepLetThroughIsTakenFromTheNextFirstChunk) {
  const double allowance = gcMemoryBreakdownForTesting(gc()).allowanceBytes;
  allocateUntil([&] { return gc()->isMarking(); });
  const uint64_t cycles = stats().cycles;
  // A few dozen blocks a step: the sweep's steps let more through than the marking's share of the allowance.
  gcSetSliceItemLimitForTesting(gc(), 64);
  allocateUntil([&] { return gc()->isSweeping() || stats().cycles != cycles; });
  ASSERT_TRUE(gc()->isSweeping()) << "the sweep ran in one step";
  const size_t sweep = allocateUntil([&] { return !gc()->isSweeping(); });
  gcSetSliceItemLimitForTesting(gc(), 0);
  // What the sweep's steps let through counts as held in the next plan.
  const double next = gcMemoryBreakdownForTesting(gc()).allowanceBytes;
  ASSERT_GT(double(sweep), 0.4 * allowance + 65536);
  ASSERT_LT(double(sweep), 0.6 * next);
  const size_t first = allocateUntil([&] { return gc()->isMarking(); });
  // The first share less the sweep's allocation, and at most what the last cycle's marking left on top.
  EXPECT_LE(double(first + sweep), 0.6 * next + 0.4 * allowance + 4096.0)
      << "first chunk " << first << ", sweep " << sweep;
  EXPECT_GE(double(first + sweep), 0.6 * next - 4096.0) << "first chunk " << first << ", sweep " << sweep;
  expectLiveSetWhole();
}

// The test programs' collecting hunt at an interval: a full collection at the allocation that brings the bytes
// allocated since the last one to the interval and none between, whether the collector is incremental or not; the
// first at once.
class CollectionIntervalTest : public test::TestGCFixture, public ::testing::WithParamInterface<GCMode> {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c = GCConfig::defaults();
    c.mode = GetParam();
    return c;
  }
};

TEST_P(CollectionIntervalTest, CollectsAtTheAllocationThatFillsTheIntervalOnly) {
  for (uint64_t interval : {uint64_t{1}, uint64_t{256}, uint64_t{640}}) {
    SCOPED_TRACE(interval);
    gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Collection, interval);
    const uint64_t cycles = stats().cycles;
    // Allocations of 64 bytes: the first collects, then each that brings the bytes since to the interval.
    const uint64_t each = std::max<uint64_t>(interval / 64, 1);
    for (uint64_t i = 1; i <= 4 * each; ++i) {
      (void)gc()->alloc(64, 0);
      EXPECT_EQ(stats().cycles - cycles, 1 + (i - 1) / each) << "after allocation " << i;
    }
    // A collection the test asks for is no allocation's: it runs.
    const uint64_t before = stats().cycles;
    gc()->collect(true, true);
    EXPECT_EQ(stats().cycles, before + 1);
  }
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
}

// On a heap of more than 32 MB the interval is at least an eighth of what the heap holds: a test of millions of live
// objects would otherwise mark all of them every few hundred allocations.
TEST_P(CollectionIntervalTest, OnALargeHeapTheIntervalIsAnEighthOfIt) {
  constexpr size_t kBlock = size_t{1} << 20;
  void* kept[40] = {};
  CollectorRoot root(gc(), kept, sizeof kept);
  for (void*& k : kept) k = gc()->alloc(kBlock, 0);
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Collection, 256);
  uint64_t cycles = stats().cycles;
  (void)gc()->alloc(64, 0);
  ASSERT_EQ(stats().cycles - cycles, 1u) << "the first at once, which finds the heap large";
  cycles = stats().cycles;
  // Four hundred small allocations are far short of the eighth.
  for (int i = 0; i < 400; ++i) (void)gc()->alloc(64, 0);
  EXPECT_EQ(stats().cycles, cycles);
  // Six blocks of a mebibyte pass an eighth of the forty kept, once.
  for (int i = 0; i < 6; ++i) (void)gc()->alloc(kBlock, 0);
  for (int i = 0; i < 40; ++i) (void)gc()->alloc(64, 0);
  EXPECT_EQ(stats().cycles - cycles, 1u);
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
}

// A greedy collector collects at every allocation whatever interval the hunt sets.
class GreedyCollectorTest : public test::TestGCFixture {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c = GCConfig::defaults();
    c.mode = GCMode::Greedy;
    return c;
  }
};

TEST_F(GreedyCollectorTest, TakesNoIntervalFromTheHunt) {
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Collection, 256);
  const uint64_t cycles = stats().cycles;
  for (int i = 0; i < 8; ++i) (void)gc()->alloc(64, 0);
  EXPECT_EQ(stats().cycles - cycles, 8u);
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
}

INSTANTIATE_TEST_SUITE_P(Modes, CollectionIntervalTest, ::testing::Values(GCMode::Incremental, GCMode::NonIncremental),
                         [](const auto& info) { return info.param == GCMode::Incremental ? "Incremental" : "NonIncremental"; });

}  // namespace
}  // namespace qz
