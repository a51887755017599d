// Deferred reference counting: counts, the zero-count table and reaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/KeptRef.h"
#include "memory/gc/QuickAlloc.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "memory/gc/internal/Layout.h"
#include "memory/gc/internal/ZeroCountTable.h"
#include "memory/platform/VmPlatform.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestCounted;
using test::TestNode;

class ZeroCountTableTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    TestGCFixture::SetUp();
    // The tests reap and take items again by hand and hold counted items at zero where the collector does not
    // look: a hunt's collection would free them under the test.
    gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
  }
  // A node kept by a root, whose counted field holds references.
  TestNode* holder() {
    if (!holder_) {
      holder_ = TestNode::make(gc(), 0);
      root_ = std::make_unique<CollectorRoot>(gc(), &holder_, sizeof holder_);
    }
    return holder_;
  }
  TestNode* holder_ = nullptr;
  std::unique_ptr<CollectorRoot> root_;
};

TEST_F(ZeroCountTableTest, UnstoredObjectIsReapedUnlessAStackWordPinsIt) {
  TestCounted* pinned = TestCounted::make(gc(), 1);
  void* slot = pinned;  // a stack-like range points into it
  CollectorRoot stack(gc(), &slot, sizeof slot, CollectorRoot::kStackLike);
  TestCounted::make(gc(), 2);  // nothing points at this one
  EXPECT_TRUE(pinned->inZeroCountTable());
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 1u);
  EXPECT_EQ(pinned->canary, test::kTestCanary);
  EXPECT_TRUE(pinned->inZeroCountTable()) << "a pinned object stays in the table";
  slot = static_cast<char*>(slot) + 20;  // interior words pin too
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 1u);
  slot = nullptr;
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 2u) << "freed once no stack word points into it";
}

std::string* gReapLog = nullptr;
void captureReapLog(const char* text) {
  if (gReapLog) *gReapLog += text;
}

// With the collector's statistics on, a reap's line gives the objects it freed and the kilobytes they took; without
// them it writes none.
TEST(ReapStatistics, TheReapLineCountsTheObjectsFreedAndTheirBytes) {
  for (bool statistics : {false, true}) {
    SCOPED_TRACE(statistics ? "statistics" : "no statistics");
    PageHeapConfig heapConfig = test::TestHeap::config();
    heapConfig.collectorStats = statistics;
    test::TestGC world(GCConfig::defaults(), heapConfig);
    GC* gc = world.gc();
    gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Budgeted);  // counts what one reap frees
    constexpr uint32_t kObjects = 100;
    size_t bytes = 0;
    for (uint32_t i = 0; i < kObjects; ++i) bytes += GC::sizeOf(TestCounted::make(gc, i, 1000));  // held by nothing
    std::string log;
    gReapLog = &log;
    setLogOutputHook(captureReapLog);
    gc->reap(false);
    setLogOutputHook(nullptr);
    gReapLog = nullptr;
    EXPECT_EQ(gc->stats().reaped, kObjects);
    const size_t at = log.find("[mem] DRC reaped ");
    if (!statistics) {
      EXPECT_EQ(at, std::string::npos) << log;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << log;
    unsigned objects = 0, kb = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "[mem] DRC reaped %u objects (%u kb)", &objects, &kb), 2) << log;
    EXPECT_EQ(objects, kObjects);
    EXPECT_EQ(kb, bytes / 1024);
  }
}

TEST_F(ZeroCountTableTest, AnObjectMadeStickyAtZeroLeavesTheTableInsteadOfBeingReaped) {
  TestCounted* c = TestCounted::make(gc(), 1);
  ASSERT_TRUE(c->inZeroCountTable());
  c->makeSticky();
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ(c->canary, test::kTestCanary);
  EXPECT_FALSE(c->inZeroCountTable());
  EXPECT_TRUE(c->isSticky());
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u);
}

TEST_F(ZeroCountTableTest, AStackWordOfTheThreadPinsAZeroCountObject) {
  TestCounted* volatile local = TestCounted::make(gc(), 1);
  gc()->reap(true);
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ(local->canary, test::kTestCanary);
}

TEST_F(ZeroCountTableTest, RetainAfterReleaseTakesTheObjectOutOfTheTable) {
  TestCounted* c = TestCounted::make(gc(), 1);
  TestNode* h = holder();
  h->counted.set(gc(), h, c);
  EXPECT_EQ(c->refCount(), 1u);
  EXPECT_FALSE(c->inZeroCountTable());
  h->counted.clear();
  EXPECT_EQ(c->refCount(), 0u);
  EXPECT_TRUE(c->inZeroCountTable());
  h->counted.set(gc(), h, c);
  EXPECT_FALSE(c->inZeroCountTable());
  EXPECT_EQ(c->compositeWord() & 0x8FFFFF00u, 0u) << "index bits and bit 31 cleared";
  c = nullptr;
  gc()->reap(false);  // skips the nulled slot
  EXPECT_EQ(counters().destroyed, 0u);
  EXPECT_EQ(h->counted->refCount(), 1u);
}

// Objects stored as soon as they are made (a list's new element, a row's text) give their entries back: the
// table fills, and reaps come, only with objects that die. An older entry stored under a newer one is nulled and
// goes with it; every entry left still works.
TEST_F(ZeroCountTableTest, ObjectsStoredAsTheyAreMadeGiveTheirEntriesBack) {
  TestNode* h = holder();
  const uint32_t before = gc()->zct()->count();
  const uint64_t reaps = stats().reaps;
  constexpr uint64_t kLinks = 10000;  // many times the table's first segment
  TestCounted* last = TestCounted::make(gc(), 0);
  h->counted.set(gc(), h, last);
  for (uint64_t i = 1; i < kLinks; ++i) {
    TestCounted* next = TestCounted::make(gc(), i);
    last->child.setAt(next);
    last = next;
  }
  EXPECT_EQ(gc()->zct()->count(), before);
  EXPECT_EQ(stats().reaps, reaps) << "made and kept, the chain started no reap";
  TestCounted* older = TestCounted::make(gc(), kLinks);
  TestCounted* newer = TestCounted::make(gc(), kLinks + 1);
  last->child.setAt(older);
  EXPECT_EQ(gc()->zct()->count(), before + 2) << "the older one's entry is nulled under the newer one";
  older->child.setAt(newer);
  EXPECT_EQ(gc()->zct()->count(), before) << "both entries went with the newer one";
  EXPECT_FALSE(older->inZeroCountTable());
  EXPECT_FALSE(newer->inZeroCountTable());
  TestCounted::make(gc(), 99);  // nothing holds this one
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 1u);
  EXPECT_EQ(newer->canary, test::kTestCanary);
  h->counted.clear();  // the head's release frees the chain link by link in the same pass
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, kLinks + 3);
  EXPECT_EQ(gc()->zct()->count(), 0u);
  EXPECT_EQ(counters().badCanary, 0u);
}

TEST_F(ZeroCountTableTest, StoringTheSameValueKeepsTheCount) {
  TestCounted* c = TestCounted::make(gc(), 1);
  TestNode* h = holder();
  h->counted.set(gc(), h, c);
  h->counted.set(gc(), h, c);
  h->counted.setAt(c);
  EXPECT_EQ(c->refCount(), 1u);
  EXPECT_FALSE(c->inZeroCountTable());
}

TEST_F(ZeroCountTableTest, ClearingATaggedNullOnlyStoresZero) {
  TestNode* h = holder();
  uintptr_t field = 5;  // a tagged null form
  clearCountedPointer(&field);
  EXPECT_EQ(field, 0u);
  EXPECT_FALSE(h->counted);
}

TEST_F(ZeroCountTableTest, A254thReferenceMakesTheCountSticky) {
  TestCounted* c = TestCounted::make(gc(), 1);
  std::vector<uintptr_t> slots(260, reinterpret_cast<uintptr_t>(c));
  for (int i = 0; i < 253; ++i) retainCountedRef(&slots[i]);
  EXPECT_EQ(c->refCount(), 253u);
  EXPECT_FALSE(c->isSticky());
  retainCountedRef(&slots[253]);
  EXPECT_TRUE(c->isSticky());
  for (int i = 0; i < 254; ++i) releaseCountedRef(&slots[i]);
  EXPECT_TRUE(c->isSticky());
  EXPECT_FALSE(c->inZeroCountTable());
  c = nullptr;
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u) << "sticky objects are left to the tracing collector";
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 1u);
}

// Every way of counting a reference moves the count by one from zero to the sticky count and back: the table
// holds the object exactly while its count is zero, and the 254th reference makes the count sticky. A count word a
// destructor has zeroed is never changed.
TEST_F(ZeroCountTableTest, EveryCountingPathMovesTheCountByOneAcrossItsWholeRange) {
  using Slots = std::vector<uintptr_t>;
  struct Path {
    const char* name;
    void (*retain)(GC* gc, const void* container, uintptr_t* slot, TestCounted* value);
    void (*release)(GC* gc, const void* container, uintptr_t* slot);
  };
  const Path paths[] = {
      {"retain and release",
       [](GC*, const void*, uintptr_t* slot, TestCounted* value) {
         *slot = reinterpret_cast<uintptr_t>(value);
         retainCountedRef(slot);
       },
       [](GC*, const void*, uintptr_t* slot) { releaseCountedRef(slot); }},
      {"store with its container and clear",
       [](GC* gc, const void* container, uintptr_t* slot, TestCounted* value) {
         GC::storeCountedPointer(gc, container, slot, value);
       },
       [](GC*, const void*, uintptr_t* slot) { clearCountedPointer(slot); }},
      {"store at an address, of the value and of null",
       [](GC*, const void*, uintptr_t* slot, TestCounted* value) { GC::storeCountedPointerAt(slot, value); },
       [](GC*, const void*, uintptr_t* slot) { GC::storeCountedPointerAt(slot, nullptr); }},
      {"a counted field's set and a store of null",
       [](GC* gc, const void* container, uintptr_t* slot, TestCounted* value) {
         reinterpret_cast<CountedBarrierPointer<TestCounted>*>(slot)->set(gc, container, value);
       },
       [](GC* gc, const void* container, uintptr_t* slot) { GC::storeCountedPointer(gc, container, slot, nullptr); }},
  };
  TestNode* h = holder();
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    TestCounted* c = TestCounted::make(gc(), 1);
    Slots slots(256, 0);
    for (uint32_t n = 1; n <= 253; ++n) {
      path.retain(gc(), h, &slots[n - 1], c);
      ASSERT_EQ(c->refCount(), n);
      ASSERT_FALSE(c->inZeroCountTable()) << n;
      ASSERT_FALSE(c->isSticky()) << n;
    }
    for (uint32_t n = 253; n-- > 0;) {
      path.release(gc(), h, &slots[n]);
      ASSERT_EQ(slots[n], 0u);
      ASSERT_EQ(c->refCount(), n);
      ASSERT_EQ(c->inZeroCountTable(), n == 0) << n;
    }
    // Up again from the table, then past the last kept count.
    for (uint32_t n = 1; n <= 254; ++n) path.retain(gc(), h, &slots[n - 1], c);
    EXPECT_TRUE(c->isSticky());
    EXPECT_FALSE(c->inZeroCountTable());
    // A sticky count moves no more, either way.
    const uint32_t sticky = c->compositeWord();
    path.retain(gc(), h, &slots[254], c);
    EXPECT_EQ(c->compositeWord(), sticky);
    for (uint32_t n = 255; n-- > 0;) path.release(gc(), h, &slots[n]);
    EXPECT_EQ(c->compositeWord(), sticky);
    // A destroyed object's count word reads 0 (zero-filled memory of the heap stands for one): neither a retain
    // nor a release writes it.
    auto* destroyed = static_cast<uint64_t*>(gc()->alloc(16, 0));
    uintptr_t slot = 0;
    path.retain(gc(), h, &slot, reinterpret_cast<TestCounted*>(destroyed));
    path.release(gc(), h, &slot);
    EXPECT_EQ(destroyed[1], 0u);
  }
}

// What a destructor learns of its memory: freed (and zeroed) right after only for the object a reap destroys, not
// for one freed explicitly, one the sweep finalizes, nor for another object a reaped one's destructor destroys.
struct FreeWitness : RefCountedObject {
  static FreeWitness* make(GC* gc, FreeWitness* inner = nullptr) {
    auto* w = new (gc) FreeWitness();
    w->inner = inner;
    return w;
  }
  ~FreeWitness() override {
    GC* gc = GC::of(this);
    seen.push_back(gc->isFreedRightAfterDestruction(this));
    if (inner) inner->deleteObject();
  }
  FreeWitness* inner = nullptr;
  static std::vector<bool> seen;
};
std::vector<bool> FreeWitness::seen;

TEST_F(ZeroCountTableTest, OnlyAReapedObjectsDestructorIsToldItsMemoryIsFreedRightAfter) {
  FreeWitness::seen.clear();
  // The inner one is held by the outer alone; made first, its entry lies under the outer's, which the reap
  // pops first.
  FreeWitness::make(gc(), FreeWitness::make(gc()));
  gc()->reap(false);
  ASSERT_EQ(FreeWitness::seen.size(), 2u);
  EXPECT_TRUE(FreeWitness::seen[0]) << "the reaped object";
  EXPECT_FALSE(FreeWitness::seen[1]) << "the one its destructor deletes";
  FreeWitness::seen.clear();
  FreeWitness::make(gc())->deleteObject();
  ASSERT_EQ(FreeWitness::seen.size(), 1u);
  EXPECT_FALSE(FreeWitness::seen[0]) << "an explicit delete";
  FreeWitness::seen.clear();
  FreeWitness* swept = FreeWitness::make(gc());
  swept->makeSticky();  // left to the sweep
  swept = nullptr;
  gc()->reap(false);
  gc()->collect(false, true);
  ASSERT_EQ(FreeWitness::seen.size(), 1u);
  EXPECT_FALSE(FreeWitness::seen[0]) << "a finalizer of the sweep";
}

// A reap frees the common case in line. Against an explicit delete of a twin, at every small size class and
// one large object, plainly, with a weak reference and while a mark phase runs: the heap's bytes in use and the
// allocation budget move by the same size, a weak reference reads null, and the next two objects of the size
// take the two items back with every word beyond their fields zero.
TEST_F(ZeroCountTableTest, AReapedObjectGoesBackAsAnExplicitDeleteOfItsTwin) {
  enum class Way { Plain, WeakReference, WhileMarking };
  constexpr size_t kBase = sizeof(TestCounted);
  for (Way way : {Way::Plain, Way::WeakReference, Way::WhileMarking}) {
    for (size_t extra = 0; kBase + extra <= 2100; extra += 8) {
      SCOPED_TRACE(testing::Message() << "way " << int(way) << ", size " << kBase + extra);
      if (way == Way::WhileMarking && !gc()->isMarking()) gc()->collectionWork();
      if (way == Way::WhileMarking) {
        ASSERT_TRUE(gc()->isMarking());
      }
      gc()->reap(false);  // nothing else in the table
      TestCounted* reaped = TestCounted::make(gc(), 1, extra);
      TestCounted* deleted = TestCounted::make(gc(), 2, extra);
      const size_t size = GC::sizeOf(reaped);
      ASSERT_EQ(GC::sizeOf(deleted), size);
      for (TestCounted* c : {reaped, deleted}) std::memset(reinterpret_cast<char*>(c) + kBase, 0xA5, size - kBase);
      GCWeakRef* weak = way == Way::WeakReference ? gc()->weakRefFor(reaped) : nullptr;
      GCWeakRef* weakTwin = way == Way::WeakReference ? gc()->weakRefFor(deleted) : nullptr;
      auto moved = [&](auto&& free) {
        const size_t inUse = gc()->bytesInUse();
        const int64_t budget = gc()->budgetForPolicy();
        free();
        return std::pair<int64_t, int64_t>(int64_t(inUse) - int64_t(gc()->bytesInUse()),
                                           gc()->budgetForPolicy() - budget);
      };
      // The twin leaves the table first, so that the reap frees the other one alone.
      const auto byDelete = moved([&] { deleted->deleteObject(); });
      const auto byReap = moved([&] { gc()->reap(false); });
      EXPECT_EQ(counters().destroyed, 2u);
      EXPECT_EQ(byReap, byDelete);
      if (way != Way::WhileMarking) {
        EXPECT_EQ(byReap.first, int64_t(size));
      }
      if (weak) {
        EXPECT_EQ(weak->get(), nullptr);
        EXPECT_EQ(weakTwin->get(), nullptr);
      }
      if (size <= 1968 && way != Way::WhileMarking) {
        TestCounted* first = TestCounted::make(gc(), 3, extra);
        TestCounted* second = TestCounted::make(gc(), 4, extra);
        EXPECT_EQ(first, static_cast<void*>(reaped)) << "the last item freed is the first taken";
        EXPECT_EQ(second, static_cast<void*>(deleted));
        for (TestCounted* c : {first, second}) {
          const auto* bytes = reinterpret_cast<const unsigned char*>(c) + kBase;
          EXPECT_EQ(std::count(bytes, bytes + (size - kBase), 0), ptrdiff_t(size - kBase));
        }
        gc()->reap(false);
      }
      counters().destroyed = 0;
    }
  }
  if (gc()->isMarking()) gc()->collect(false, true);
}

TEST_F(ZeroCountTableTest, ReleasesDuringAReapJoinTheSamePass) {
  // A chain of counted objects: freeing the head releases the next, and so on.
  TestCounted* head = TestCounted::make(gc(), 1);
  TestCounted* cur = head;
  for (int i = 2; i <= 600; ++i) {
    TestCounted* next = TestCounted::make(gc(), static_cast<uint64_t>(i));
    cur->child.setAt(next);
    cur = next;
  }
  head = cur = nullptr;
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 600u);
  EXPECT_EQ(stats().reaped, 600u);
}

// What a reaped object's destructor lets go of to zero is reaped in the same pass: each object once, heard once
// while whole, told its memory is freed right after even when asked after its child went, the heap's bytes in
// use down by each one's size. An object a destructor makes is reaped whole, later in the pass, and a stack word
// still pins the object it points at and all it holds. Chains of one, two and many, pinned at the head's child,
// in the middle and at the tail, with and without objects made as they die.
struct ChainReap {
  static inline GC* gc = nullptr;
  static inline std::vector<TestCounted*> chain;
  static inline std::vector<uint64_t> toldFreedRightAfter;
  static inline bool makes = false;
  static constexpr uint64_t kMadeIds = 100000;
  static void onDestroy(uint64_t id) {
    if (id >= kMadeIds) return;
    // After the destructor let go of its child: asked now, it must still be told.
    if (gc->isFreedRightAfterDestruction(chain[id])) toldFreedRightAfter.push_back(id);
    if (makes) TestCounted::make(gc, kMadeIds + id, 24);
  }
};

TEST_F(ZeroCountTableTest, WhatAReapedObjectLetsGoOfIsReapedInTheSamePassUnlessAStackWordPinsIt) {
  struct Ear : GCEventListener {
    explicit Ear(GC* gc) : GCEventListener(gc, true) {}
    void reapingObject(void* o) override {
      auto* c = static_cast<TestCounted*>(o);
      heard.push_back(c->canary == test::kTestCanary ? c->id : ~uint64_t{0});
    }
    std::vector<uint64_t> heard;
  };
  struct Case {
    int length;
    int pinned;  // the chain's index a stack word points at, or -1
    bool makes;
  };
  const Case cases[] = {{1, -1, false}, {2, -1, false}, {40, -1, false}, {40, 1, false}, {40, 20, false},
                        {40, 39, false}, {40, -1, true},  {12, 6, true},   {300, -1, true}};
  void* slot = nullptr;
  CollectorRoot stack(gc(), &slot, sizeof slot, CollectorRoot::kStackLike);
  ChainReap::gc = gc();
  counters().onDestroy = &ChainReap::onDestroy;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " long, pinned at " << c.pinned << (c.makes ? ", making" : ""));
    gc()->reap(false);
    counters().destroyed = 0;
    ChainReap::chain.clear();
    ChainReap::toldFreedRightAfter.clear();
    ChainReap::makes = c.makes;
    for (int i = 0; i < c.length; ++i) {
      ChainReap::chain.push_back(TestCounted::make(gc(), uint64_t(i), size_t(i % 5) * 16));
      if (i == 0) slot = ChainReap::chain[0];  // the head, at zero count, is pinned while the chain grows
      else ChainReap::chain[size_t(i) - 1]->child.setAt(ChainReap::chain.back());
    }
    gc()->reap(false);  // the entries the chain's making left behind
    ASSERT_EQ(counters().destroyed, 0u);
    const int dying = c.pinned < 0 ? c.length : c.pinned;
    size_t bytes = 0;
    for (int i = 0; i < dying; ++i) bytes += GC::sizeOf(ChainReap::chain[size_t(i)]);
    slot = c.pinned < 0 ? nullptr : ChainReap::chain[size_t(c.pinned)];
    Ear ear(gc());
    const uint64_t reapedBefore = stats().reaped;
    const size_t inUse = gc()->bytesInUse();
    gc()->reap(false);
    const uint64_t made = c.makes ? uint64_t(dying) : 0;
    EXPECT_EQ(counters().destroyed, uint64_t(dying) + made);
    EXPECT_EQ(stats().reaped - reapedBefore, uint64_t(dying) + made);
    EXPECT_EQ(inUse - gc()->bytesInUse(), bytes) << "the objects made as others die come and go within the reap";
    std::vector<uint64_t> heard = ear.heard;
    std::sort(heard.begin(), heard.end());
    std::vector<uint64_t> expected;
    for (int i = 0; i < dying; ++i) expected.push_back(uint64_t(i));
    for (uint64_t i = 0; i < made; ++i) expected.push_back(ChainReap::kMadeIds + i);
    EXPECT_EQ(heard, expected) << "each reaped object heard once, while whole";
    std::sort(ChainReap::toldFreedRightAfter.begin(), ChainReap::toldFreedRightAfter.end());
    EXPECT_EQ(ChainReap::toldFreedRightAfter, std::vector<uint64_t>(expected.begin(), expected.begin() + dying));
    EXPECT_EQ(counters().badCanary, 0u);
    if (c.pinned >= 0) {
      for (int i = c.pinned; i < c.length; ++i) EXPECT_EQ(ChainReap::chain[size_t(i)]->canary, test::kTestCanary) << i;
      slot = nullptr;
      gc()->reap(false);
      EXPECT_EQ(counters().destroyed, uint64_t(c.length) + (c.makes ? uint64_t(c.length) : 0));
      EXPECT_EQ(counters().badCanary, 0u);
    }
    EXPECT_EQ(gc()->zct()->count(), 0u);
  }
  counters().onDestroy = nullptr;
}

// What a dying object's destructor does after letting go of its child decides the child's fate, as it would
// if the child waited in the table: kept again, it lives (and dies at a reap after it is let go again); kept and
// let go again, made sticky, pinned by a stack word, or followed by a second object let go to zero, each is
// freed once or left exactly as its count says. The parent (id 1) holds the child (id 2); a kept reference
// holds a second object (id 3).
struct ReleasedChild {
  enum Action { Nothing, KeepAgain, KeepAndLetGo, MakeSticky, LetGoOfAnother };
  static inline Action action = Nothing;
  static inline KeptRef<TestCounted>* keep = nullptr;
  static inline KeptRef<TestCounted>* other = nullptr;
  static inline TestCounted* child = nullptr;
  static void onDestroy(uint64_t id) {
    if (id != 1) return;
    switch (action) {
      case Nothing: break;
      case KeepAgain: keep->set(child); break;
      case KeepAndLetGo: keep->set(child); keep->set(nullptr); break;
      case MakeSticky: child->makeSticky(); break;
      case LetGoOfAnother: other->set(nullptr); break;
    }
  }
};

TEST_F(ZeroCountTableTest, WhatADyingDestructorDoesWithTheChildItLetGoOfDecidesTheChildsFate) {
  struct Case {
    ReleasedChild::Action action;
    bool pinned;
    uint64_t destroyedAtOnce;  // of parent, child and the other, in the reap the parent dies in
    bool childLives;
  };
  const Case cases[] = {
      {ReleasedChild::Nothing, false, 2, false},        {ReleasedChild::KeepAgain, false, 1, true},
      {ReleasedChild::KeepAndLetGo, false, 2, false},   {ReleasedChild::MakeSticky, false, 1, true},
      {ReleasedChild::LetGoOfAnother, false, 3, false}, {ReleasedChild::Nothing, true, 1, true},
      {ReleasedChild::LetGoOfAnother, true, 2, true},
  };
  void* slot = nullptr;
  CollectorRoot stack(gc(), &slot, sizeof slot, CollectorRoot::kStackLike);
  counters().onDestroy = &ReleasedChild::onDestroy;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "action " << int(c.action) << (c.pinned ? ", child pinned" : ""));
    gc()->reap(false);
    counters().destroyed = 0;
    KeptRef<TestCounted> keep(gc());
    auto other = std::make_unique<KeptRef<TestCounted>>(gc(), TestCounted::make(gc(), 3));
    ReleasedChild::keep = &keep;
    ReleasedChild::other = other.get();
    ReleasedChild::action = c.action;
    TestCounted* parent = TestCounted::make(gc(), 1);
    TestCounted* child = TestCounted::make(gc(), 2);
    ReleasedChild::child = child;
    slot = parent;
    parent->child.setAt(child);
    gc()->reap(false);  // the child's own entry goes; the parent, pinned, stays recorded
    ASSERT_EQ(counters().destroyed, 0u);
    slot = c.pinned ? static_cast<void*>(child) : nullptr;
    const uint64_t reapedBefore = stats().reaped;
    gc()->reap(false);
    EXPECT_EQ(counters().destroyed, c.destroyedAtOnce);
    EXPECT_EQ(stats().reaped - reapedBefore, c.destroyedAtOnce);
    EXPECT_EQ(counters().badCanary, 0u);
    if (c.childLives) {
      EXPECT_EQ(child->canary, test::kTestCanary);
      EXPECT_EQ(child->refCount(), c.action == ReleasedChild::KeepAgain ? 1u : 0u);
      EXPECT_EQ(child->inZeroCountTable(), c.pinned) << "a pinned child waits recorded; a sticky one never";
    }
    // Everything let go: whatever is not sticky dies at the next reap, each once.
    slot = nullptr;
    keep.set(nullptr);
    other.reset();
    gc()->reap(false);
    EXPECT_EQ(counters().destroyed, c.action == ReleasedChild::MakeSticky ? 2u : 3u);
    EXPECT_EQ(counters().badCanary, 0u);
    EXPECT_EQ(gc()->zct()->count(), 0u);
  }
  counters().onDestroy = nullptr;
}

// A plain root marks what it points at but pins nothing for a reap; a kept
// reference counts as well, and lets go of its object when told or when it
// goes. The same object kept again keeps its count.
TEST_F(ZeroCountTableTest, OnlyAKeptReferenceOfThePlainRootsKeepsAnObjectFromTheReap) {
  TestCounted* plainTarget = TestCounted::make(gc(), 1);
  CollectorRoot plain(gc(), &plainTarget, sizeof plainTarget);
  auto kept = std::make_unique<KeptRef<TestCounted>>(gc(), TestCounted::make(gc(), 2));
  kept->set(kept->get());
  EXPECT_EQ(kept->get()->refCount(), 1u);
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 1u) << "the plain root's object is freed";
  plainTarget = nullptr;
  EXPECT_EQ(kept->get()->canary, test::kTestCanary);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 1u) << "and marking keeps the kept one";
  kept->set(TestCounted::make(gc(), 3));
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 2u) << "the one let go";
  EXPECT_EQ(kept->get()->id, 3u);
  kept.reset();
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 3u);
}

// A reap the collector starts by itself stops when its time is spent (here,
// after 100 objects): what it has not reached stays recorded, and the next
// reap scans the stacks again before it frees any of that.
TEST_F(ZeroCountTableTest, AReapCutShortLeavesTheRestForTheNextReapAndItsScan) {
  void* slot = nullptr;
  CollectorRoot stack(gc(), &slot, sizeof slot, CollectorRoot::kStackLike);
  std::vector<TestCounted*> chain;
  chain.push_back(TestCounted::make(gc(), 1));
  slot = chain[0];  // the head, at zero count, is pinned while the chain grows
  for (int i = 2; i <= 1000; ++i) {
    chain.push_back(TestCounted::make(gc(), static_cast<uint64_t>(i)));
    chain[chain.size() - 2]->child.setAt(chain.back());
  }
  gc()->reap(false);  // the entries the chain's making left behind (all nulled)
  ASSERT_EQ(counters().destroyed, 0u);
  gc()->zct()->setReapLimitForTesting(100);
  slot = nullptr;  // the head is dropped: freeing it releases the next, and so on
  // Reaps the allocations above started by themselves may have been cut for
  // time on a loaded machine: count only this one.
  const auto cutBefore = gcReapsCutForTesting(gc());
  gc()->zct()->reap(false, ZeroCountTable::kBoundedReapNanos);
  EXPECT_EQ(counters().destroyed, 100u);
  EXPECT_EQ(gcReapsCutForTesting(gc()) - cutBefore, 1u);
  EXPECT_TRUE(chain[100]->inZeroCountTable()) << "released by the last one freed, still recorded";
  // Only a stack word holds the 101st now: the next reap's scan finds it.
  slot = chain[100];
  gc()->zct()->reap(false, ZeroCountTable::kBoundedReapNanos);
  EXPECT_EQ(counters().destroyed, 100u);
  EXPECT_EQ(chain[100]->canary, test::kTestCanary);
  slot = nullptr;
  for (int i = 0; i < 20 && counters().destroyed < 1000; ++i) {
    uint64_t before = counters().destroyed;
    gc()->zct()->reap(false, ZeroCountTable::kBoundedReapNanos);
    EXPECT_LE(counters().destroyed - before, 100u);
  }
  EXPECT_EQ(counters().destroyed, 1000u);
  EXPECT_EQ(gc()->zct()->count(), 0u);
  EXPECT_EQ(counters().badCanary, 0u);
  // A reap asked for by a caller is never cut.
  chain.clear();
  for (int i = 0; i < 300; ++i) chain.push_back(TestCounted::make(gc(), 5000 + i));
  chain.clear();
  uint64_t cuts = gcReapsCutForTesting(gc());
  gc()->reap(false);
  EXPECT_EQ(gcReapsCutForTesting(gc()), cuts);
  EXPECT_EQ(counters().destroyed, 1300u);
}

TEST_F(ZeroCountTableTest, APinFromAnEarlierReapDoesNotKeepAnObjectForever) {
  TestCounted* x = TestCounted::make(gc(), 1);
  TestCounted* y = TestCounted::make(gc(), 2);
  y->child.setAt(x);  // x counted once, y in the table
  void* slots[2] = {x, y};
  CollectorRoot stack(gc(), slots, sizeof slots, CollectorRoot::kStackLike);
  gc()->reap(false);  // both pinned by the stack-like range
  EXPECT_EQ(counters().destroyed, 0u);
  slots[0] = slots[1] = nullptr;
  x = y = nullptr;
  gc()->reap(false);  // y freed; its release of x happens during the reap
  EXPECT_EQ(counters().destroyed, 2u);
}

// A cycle of counted objects only the sweep can free, the small one alone in
// its block: the sweep empties that block first, then finalizes the large one,
// whose release brings the small one's count to zero. A dead object must not
// come back into the table (the next reap would destroy it a second time).
TEST_F(ZeroCountTableTest, ARingFreedByTheSweepLeavesNothingInTheTable) {
  [this] {
    TestCounted* small = TestCounted::make(gc(), 1);
    TestCounted* large = TestCounted::make(gc(), 2, 700);
    small->child.setAt(large);
    large->child.setAt(small);
  }();
  gc()->reap(false);
  ASSERT_EQ(counters().destroyed, 0u) << "the ring holds itself";
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 2u);
  EXPECT_EQ(gc()->zct()->count(), 0u) << "a dead object went back into the table";
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 2u);
  EXPECT_EQ(counters().badCanary, 0u);
}

// Pinned objects wait in lists of the table's own pages (511 entries each)
// during a reap; counts on both sides of a page's end.
class PinnedCountTest : public ZeroCountTableTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PinnedCountTest, PinnedObjectsStayInTheTableAndLoseTheirPinAfterTheReap) {
  const size_t n = GetParam();
  std::vector<void*> range(2 * n);  // pins: the even objects at zero count, every odd one counted
  // Registered first: the table's growth reaps while the objects are made.
  auto stack = std::make_unique<CollectorRoot>(gc(), range.data(), range.size() * sizeof(void*),
                                               CollectorRoot::kStackLike);
  for (size_t i = 0; i < 2 * n; ++i) {
    TestCounted* c = TestCounted::make(gc(), i + 1);
    range[i] = c;
    if (i % 2) {
      auto* keeper = TestCounted::make(gc(), 100000 + i);  // counts c once; dies unpinned
      keeper->child.setAt(c);
    }
  }
  for (size_t i = 0; i < n; ++i) TestCounted::make(gc(), 200000 + i);  // unpinned, unreferenced
  {
    gc()->reap(false);
    // The keepers and the unreferenced went; releasing the odd objects put
    // them at zero count too, after the scan had pinned them.
    EXPECT_EQ(counters().destroyed, 2 * n);
    for (size_t i = 0; i < 2 * n; ++i) {
      auto* c = static_cast<TestCounted*>(range[i]);
      ASSERT_EQ(c->canary, test::kTestCanary) << i;
      EXPECT_EQ(c->compositeWord() & RefCountedObject::kPinned, 0u) << "pin taken off " << i;
      EXPECT_TRUE(c->inZeroCountTable()) << i;
    }
  }
  stack.reset();
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 4 * n) << "freed once nothing pins them";
  EXPECT_EQ(counters().badCanary, 0u);
}

INSTANTIATE_TEST_SUITE_P(AcrossPinListPages, PinnedCountTest, ::testing::Values(1, 511, 512, 1400));

// Pacing counts what the heap keeps: an object a reap has already given back
// takes nothing from the allowance of the next cycle.
TEST_F(ZeroCountTableTest, ObjectsTheReapsFreeBringNoCycleCloser) {
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);  // the pacing is what is tested
  gcSetSliceItemLimitForTesting(gc(), 0);
  gc()->collect(false, true);  // from an idle collector with a fresh allowance
  const uint64_t cycles = stats().cycles, slices = stats().slices;
  // 64 MB made and let go, about 64 times the cycle's whole allowance.
  constexpr size_t kObjects = 64 * 1024 * 1024 / 256;
  [this] {
    for (size_t i = 0; i < kObjects; ++i) TestCounted::make(gc(), i, 200);
  }();
  EXPECT_EQ(stats().cycles, cycles);
  EXPECT_EQ(stats().slices, slices);
  EXPECT_FALSE(gc()->isMarking());
  EXPECT_GT(stats().reaps, 0u);
  EXPECT_LT(gcPagesHeldForTesting(gc()), 1024u) << "the reaps' memory was used again";
}

// Garbage only the tracing collector frees (rings of counted objects), made
// in a loop beside garbage the reaps free: the rings still bring cycles on
// time and the heap stays bounded.
TEST_F(ZeroCountTableTest, RingsMadeBesideReapedGarbageAreCollectedOnTimeAndTheHeapStaysBounded) {
  gcSetWorkEveryAllocationForTesting(gc(), GCAllocationWork::Budgeted);
  gcSetSliceItemLimitForTesting(gc(), 0);
  constexpr int kRounds = 200000;  // 100 MB of rings, 100 MB of reaped objects
  size_t mostPages = 0;
  for (int round = 0; round < kRounds; ++round) {
    [&] {
      TestCounted* a = TestCounted::make(gc(), 1, 200);
      TestCounted* b = TestCounted::make(gc(), 2, 200);
      a->child.setAt(b);
      b->child.setAt(a);
      for (int k = 0; k < 2; ++k) TestCounted::make(gc(), 3, 200);
    }();
    if (round % 1000 == 0) mostPages = std::max(mostPages, gcPagesHeldForTesting(gc()));
  }
  EXPECT_GT(stats().cycles, 10u);
  // Live data is about nothing: the heap grows by a cycle's allowance (the
  // initial pages' megabyte) and what marking lets the loop make meanwhile.
  EXPECT_LT(mostPages, 2048u) << "8 MB";
  gc()->collect(false, true);
  EXPECT_GT(counters().destroyed + 64, counters().constructed) << "every object but what stale words keep died";
  EXPECT_EQ(counters().badCanary, 0u);
}

// Only listeners that hear reaped objects are told of each one, before its destructor, the newest hearer
// first; one that leaves or stops hearing is told no more, and every listener hears the reap's start and end.
TEST_F(ZeroCountTableTest, OnlyListenersThatHearReapedObjectsAreToldOfEach) {
  std::vector<std::string> heard;
  struct Ear : GCEventListener {
    Ear(GC* gc, bool hears, std::string name, std::vector<std::string>& heard)
        : GCEventListener(gc, hears), name(std::move(name)), heard(heard) {}
    void prereap() override { heard.push_back(name + " start"); }
    void postreap() override { heard.push_back(name + " end"); }
    void reapingObject(void* o) override {
      heard.push_back(name + " " + std::to_string(static_cast<TestCounted*>(o)->id) +
                      (static_cast<TestCounted*>(o)->canary == test::kTestCanary ? "" : " destroyed"));
    }
    std::string name;
    std::vector<std::string>& heard;
  };
  Ear deaf(gc(), false, "deaf", heard);
  auto first = std::make_unique<Ear>(gc(), true, "first", heard);
  Ear second(gc(), true, "second", heard);
  TestCounted::make(gc(), 1);
  gc()->reap(false);
  EXPECT_EQ(heard, (std::vector<std::string>{"second start", "first start", "deaf start", "second 1", "first 1",
                                             "second end", "first end", "deaf end"}));
  heard.clear();
  first.reset();
  Ear third(gc(), true, "third", heard);
  deaf.hearReapedObjects(true);
  TestCounted::make(gc(), 2);
  gc()->reap(false);
  EXPECT_EQ(heard, (std::vector<std::string>{"third start", "second start", "deaf start", "deaf 2", "third 2",
                                             "second 2", "third end", "second end", "deaf end"}));
  heard.clear();
  deaf.hearReapedObjects(false);
  second.hearReapedObjects(false);
  TestCounted::make(gc(), 3);
  gc()->reap(false);
  EXPECT_EQ(heard, (std::vector<std::string>{"third start", "second start", "deaf start", "third 3", "third end",
                                             "second end", "deaf end"}));
  EXPECT_EQ(counters().destroyed, 3u);
}

// Made with its maker's count, as a row's maker makes its text.
struct MadeHeld : RefCountedObject {
  static MadeHeld* make(GC* gc) {
    ++test::testCounters().constructed;
    return new (gc, ExactTrace) MadeHeld();
  }
  MadeHeld() : RefCountedObject(HeldByMaker{}) {}
  ~MadeHeld() override { ++test::testCounters().destroyed; }
};

TEST_F(ZeroCountTableTest, AnObjectMadeHeldByItsMakerEntersTheTableOnlyWhenNothingCountsIt) {
  const uint32_t before = gc()->zct()->count();
  CountedBarrierPointer<MadeHeld> holder;
  // Stored at once: the holder's count is all that is left once the maker lets its own go.
  MadeHeld* kept = MadeHeld::make(gc());
  EXPECT_EQ(kept->refCount(), 1u);
  EXPECT_FALSE(kept->inZeroCountTable());
  EXPECT_EQ(gc()->zct()->count(), before) << "made held, it takes no entry";
  holder.set(gc(), &holder, kept);
  EXPECT_EQ(kept->refCount(), 2u);
  GC::releaseMade(kept);
  EXPECT_EQ(kept->refCount(), 1u);
  EXPECT_FALSE(kept->inZeroCountTable());
  // Never stored: let go, it waits in the table as any object at zero.
  MadeHeld* dropped = MadeHeld::make(gc());
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u) << "not reaped while its maker holds it, whatever the stack";
  GC::releaseMade(dropped);
  EXPECT_EQ(dropped->refCount(), 0u);
  EXPECT_TRUE(dropped->inZeroCountTable());
  GC::releaseMade(nullptr);
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 1u) << "the one never stored";
  EXPECT_EQ(kept->refCount(), 1u);
  holder.clear();
  EXPECT_TRUE(kept->inZeroCountTable());
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 2u);
  EXPECT_EQ(gc()->zct()->count(), before);
}

// A collector's creation hook hears each counted object made in it, made with its maker's count or not, from
// when it is set until it is taken away.
TEST_F(ZeroCountTableTest, ACreationHookHearsEveryCountedObjectMadeWhileItIsSet) {
  static std::vector<void*> heard;
  heard.clear();
  MadeHeld* before = MadeHeld::make(gc());
  gc()->setObjectCreationHook([](GC*, void* made) { heard.push_back(made); });
  MadeHeld* held = MadeHeld::make(gc());
  TestCounted* plain = TestCounted::make(gc(), 1);
  gc()->setObjectCreationHook(nullptr);
  MadeHeld* after = MadeHeld::make(gc());
  EXPECT_EQ(heard, (std::vector<void*>{held, plain}));
  for (MadeHeld* m : {before, held, after}) GC::releaseMade(m);
}

// A reaped object's item goes back to its size class still holding the object's bytes. Every allocation that
// zeroes finds it zero however it takes the item again: straight off the quick list, from its block once the
// list went back to the blocks, or while a sweep runs; the allocation of a maker that writes every byte itself
// (allocCountedInLine<false>) shows a creation hook a zeroed object all the same. Several size classes.
TEST_F(ZeroCountTableTest, AReapedItemReadsZeroToEveryAllocationThatZeroes) {
#if defined(QZ_GC_STALE_CHECK)
  GTEST_SKIP() << "the stale check frees a reaped item as the explicit free does, and fills it";
#endif
  enum class Way { QuickList, FromItsBlock, WhileSweeping, UnzeroedWithAHook };
  constexpr size_t kBase = sizeof(TestCounted);
  static bool hookSawZero;
  for (Way way : {Way::QuickList, Way::FromItsBlock, Way::WhileSweeping, Way::UnzeroedWithAHook}) {
    for (size_t extra : {size_t{8}, size_t{40}, size_t{104}, size_t{232}, size_t{600}}) {
      SCOPED_TRACE(testing::Message() << "way " << int(way) << ", size " << kBase + extra);
      // Two more of the class made and kept first: the reap's free is then its common case, which leaves the
      // item's bytes (its bits say so), not the explicit free's, which zeroes them.
      TestCounted* kept[2] = {TestCounted::make(gc(), 2, extra), TestCounted::make(gc(), 3, extra)};
      for (TestCounted* k : kept) k->makeSticky();
      counters().destroyed = 0;
      TestCounted* dead = TestCounted::make(gc(), 1, extra);
      const size_t size = GC::sizeOf(dead);
      std::memset(reinterpret_cast<char*>(dead) + kBase, 0xA5, size - kBase);
      void* const item = dead;
      gc()->reap(false);
      ASSERT_EQ(counters().destroyed, 1u);
      ASSERT_NE(*objectBitsOf(item) & objbits::kUnzeroed, 0) << "the reap left the item's bytes";
      if (way == Way::FromItsBlock) gc()->collect(false, true);
      if (way == Way::WhileSweeping) {
        gcSetSliceItemLimitForTesting(gc(), 1);
        const uint64_t cycles = stats().cycles;
        for (int i = 0; i < 1000000 && !gc()->isSweeping() && stats().cycles == cycles; ++i) gc()->collectionWork();
        ASSERT_TRUE(gc()->isSweeping());
        // No collection work while the items are taken: they come from their blocks, as the sweep has them.
        gc()->setBudgetForPolicy(int64_t{1} << 40);
      }
      auto zeroFrom = [](const void* p, size_t from) {
        const auto* bytes = static_cast<const unsigned char*>(p);
        return std::all_of(bytes + from, bytes + GC::sizeOf(p), [](unsigned char b) { return b == 0; });
      };
      if (way == Way::UnzeroedWithAHook) {
        // Past the virtual table pointer and the count word.
        gc()->setObjectCreationHook([](GC*, void* made) {
          const auto* bytes = static_cast<const unsigned char*>(made);
          hookSawZero = std::all_of(bytes + 12, bytes + GC::sizeOf(made), [](unsigned char b) { return b == 0; });
        });
        hookSawZero = false;
        auto* made = ::new (allocCountedInLine<false>(gc(), size, ExactTrace)) MadeHeld();
        gc()->setObjectCreationHook(nullptr);
        EXPECT_EQ(static_cast<void*>(made), item) << "the item freed last is the first taken";
        EXPECT_TRUE(hookSawZero);
        GC::releaseMade(made);
        gc()->reap(false);
        continue;
      }
      // Taken again (among other free items of its class where it lies in a block), it reads zero.
      std::vector<void*> taken;
      while (taken.size() < 600 && (taken.empty() || taken.back() != item)) {
        taken.push_back(gc()->alloc(size, RefCounted | ExactTrace));
        ASSERT_EQ(GC::sizeOf(taken.back()), size);
        EXPECT_TRUE(zeroFrom(taken.back(), 0)) << taken.size();
      }
      EXPECT_EQ(taken.back(), item);
      if (way == Way::QuickList) {
        EXPECT_EQ(taken.size(), 1u);
      }
      if (way == Way::WhileSweeping) {
        EXPECT_TRUE(gc()->isSweeping());
      }
      for (void* p : taken) GC::free(p);
      if (way == Way::WhileSweeping) {
        gcSetSliceItemLimitForTesting(gc(), 0);
        gc()->collect(false, true);
      }
    }
  }
}

class DisabledReapingTest : public test::TestGCFixture {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c;
    c.refCountReaping = false;
    return c;
  }
};

TEST_F(DisabledReapingTest, ZeroCountObjectsAreFreedOnlyByTheSweep) {
  TestCounted* c = TestCounted::make(gc(), 1);
  EXPECT_FALSE(c->inZeroCountTable());
  c = nullptr;
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 1u);
}

TEST_F(DisabledReapingTest, AnObjectMadeHeldAndLetGoIsFreedOnlyByTheSweep) {
  GC::releaseMade(MadeHeld::make(gc()));
  gc()->reap(false);
  EXPECT_EQ(counters().destroyed, 0u);
  gc()->collect(false, true);
  EXPECT_EQ(counters().destroyed, 1u);
}

}  // namespace
}  // namespace qz
