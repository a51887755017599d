// Collected-storage lists: growth, moves, releases, guards and tracing.
#include "vm/containers/VmLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/platform/Sampler.h"
#include "memory/platform/VmPlatform.h"
#include "vm/containers/ContainerGuards.h"
#include "vm/containers/FixedLists.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

using test::TestCounted;

// Exercises the collected-storage list types through their public operations and then reads the
// raw block words, so both the visible result and the storage left behind are checked. leaf()
// supplies plain collected blocks, and objectValue() turns a counted object into a script value.
// Edit tests compare words(list) with the expected words, counted lists are judged by refCount(),
// and the tests that run a collection root their storage by hand before the lists allocate. The
// last test applies the same random edits to a ValueList and a std::vector and compares them after
// each step.
class VmListsTest : public test::TestGCFixture {
 protected:
  void* leaf() { return gc()->alloc(16, 0); }
  // The tag is or-ed into the address, so the object's address must have the tag's bits clear.
  static ScriptValue objectValue(TestCounted* o) { return reinterpret_cast<ScriptValue>(o) | TAG_OBJECT; }
};

// The too-large abort unwinds to the test's entry frame as AbortUnwind; the
// child process turns that into exit code 3.
#define EXPECT_TOO_LARGE(statement)                \
  EXPECT_EXIT(                                     \
      {                                            \
        try {                                      \
          statement;                               \
        } catch (const AbortUnwind&) {             \
          std::_Exit(3);                           \
        }                                          \
        std::_Exit(0);                             \
      },                                           \
      ::testing::ExitedWithCode(3), "")

// Stops at length(), so words past the end never show up here; tests that care about vacated
// positions read elements() directly.
std::vector<uint64_t> words(const VmListBase& list) {
  return std::vector<uint64_t>(list.elements(), list.elements() + list.length());
}

TEST_F(VmListsTest, CapacityFollowsTheSizeClassAndGrowsByAQuarter) {
  GcPointerList list(gc(), 0);
  EXPECT_EQ(list.length(), 0u);
  EXPECT_EQ(list.capacity(), 4u);
  for (int i = 0; i < 4; ++i) list.add(leaf());
  EXPECT_EQ(list.capacity(), 4u);
  // The fifth element is the first that does not fit in four slots, so this add is the one that
  // grows the block.
  list.add(leaf());
  EXPECT_EQ(list.capacity(), 6u);  // grow(5): 5 + 5 / 4
  EXPECT_EQ(list.length(), 5u);
}

TEST_F(VmListsTest, InsertManyAppendsAtOrBeyondTheLengthAndMovesInTheMiddle) {
  void* a = leaf();
  void* b = leaf();
  void* c = leaf();
  void* init[] = {a, b};
  GcPointerList list(gc(), 2, init);
  // With length 2, index 7 gives [a, b, c]; the next call opens two places at 1 and gives [a, c,
  // c, b, c].
  list.insertMany(7, c, 1);  // beyond: appends
  list.insertMany(1, c, 2);  // middle: b and the last c move up in order
  std::vector<uint64_t> expect = {uint64_t(a), uint64_t(c), uint64_t(c), uint64_t(b), uint64_t(c)};
  EXPECT_EQ(words(list), expect);
  EXPECT_EQ(list.indexOf(c), 1u);
  EXPECT_EQ(list.lastIndexOf(c), 4u);
  // A fresh leaf is in no slot, and the search reports that as the all-ones index.
  EXPECT_EQ(list.indexOf(leaf()), 0xFFFFFFFFu);
}

TEST_F(VmListsTest, RemoveAtMovesDownAndClearsThePositionPastTheEnd) {
  void* p[4] = {leaf(), leaf(), leaf(), leaf()};
  GcPointerList list(gc(), 4, p);
  EXPECT_EQ(list.removeAt(3), p[3]);  // last: nothing moves
  EXPECT_EQ(list.elements()[3], 0u);
  EXPECT_EQ(list.removeAt(0), p[0]);
  // Two elements have gone by now: p[3] from the end, then p[0], after which p[1] and p[2] each
  // moved down one place.
  EXPECT_EQ(words(list), (std::vector<uint64_t>{uint64_t(p[1]), uint64_t(p[2])}));
  EXPECT_EQ(list.elements()[2], 0u);
  EXPECT_EQ(list.removeLast(), p[2]);
  EXPECT_EQ(list.length(), 1u);
}

TEST_F(VmListsTest, ClearSwapsOnlyALargeBlock) {
  GcPointerList small(gc(), 0);
  small.add(leaf());
  // The block address is what tells a clear in place from a swap to a new block.
  ListData* before = small.data();
  small.clear();
  EXPECT_EQ(small.data(), before);
  EXPECT_EQ(small.length(), 0u);

  GcPointerList large(gc(), 40);
  for (int i = 0; i < 40; ++i) large.add(leaf());
  before = large.data();
  large.clear();
  EXPECT_NE(large.data(), before);
  EXPECT_EQ(large.capacity(), 4u);
  EXPECT_EQ(before->guard, guardCookie());  // the old block reads as empty
}

TEST_F(VmListsTest, ClearOffTheOwningThreadOnlyEmptiesTheBlock) {
  GcPointerList list(gc(), 0);
  for (int i = 0; i < 40; ++i) list.add(leaf());
  ListData* before = list.data();
  // The join comes before the checks, so the two threads never touch the list at the same time.
  // Forty elements fill a block of the size that the previous test sees swapped; here the block
  // must stay and only its contents go.
  std::thread([&] { list.clear(); }).join();  // no current GC there
  EXPECT_EQ(list.data(), before);
  EXPECT_EQ(list.length(), 0u);
  EXPECT_EQ(list.elements()[0], 0u);
  // A fixed-memory list without a GC belongs to threads without one.
  std::thread([] {
    // Built, cleared and destroyed on this one thread, and here clear() does swap the 40-slot
    // block for one of capacity 4.
    HeapPointerList fixed(nullptr, 40);
    const void* block = fixed.data();
    fixed.clear();
    EXPECT_NE(fixed.data(), block);
    EXPECT_EQ(fixed.capacity(), 4u);
  }).join();
}

struct ReportLog {
  std::vector<const void*> changed;
  std::vector<const void*> freed;
};
// The hook lambdas capture nothing, so they reach the log through this global.
ReportLog gReports;

// Its methods do nothing because the test only needs a sampler to be installed; the reports it
// checks arrive through the hooks.
class NullSampler : public Sampler {
 public:
  void recordAllocation(const void*, size_t) override {}
  void recordFree(const void*, size_t) override {}
};

TEST_F(VmListsTest, StorageReportsReachTheSamplerHooks) {
  gReports = {};
  containerReportHooks().storageChanged = [](GC*, const void* record) { gReports.changed.push_back(record); };
  containerReportHooks().freed = [](GC*, const void* record, uint32_t size) {
    EXPECT_EQ(size, 0u);
    gReports.freed.push_back(record);
  };
  {
    ValueList quiet(gc(), 0);
    // Ten adds outgrow the first block, so the storage does change here and the empty log below is
    // a real result.
    for (int i = 0; i < 10; ++i) quiet.add(intToValue(i));  // no sampler: no reports
  }
  EXPECT_TRUE(gReports.changed.empty());
  NullSampler sampler;
  setMemorySampler(&sampler);
  {
    ValueList list(gc(), 0);
    for (int i = 0; i < 5; ++i) list.add(intToValue(i));  // one growth
    EXPECT_EQ(gReports.changed, std::vector<const void*>{&list});
    IntList ints(gc(), 0);
    ints.resize(100);
    EXPECT_EQ(gReports.changed.back(), static_cast<const void*>(&ints));
  }
  // The two lists of the inner block were destroyed with the sampler installed; quiet was gone
  // before that and is not counted.
  EXPECT_EQ(gReports.freed.size(), 2u);
  // The sampler is a local, so it is uninstalled before it goes out of scope, and the hooks are
  // reset so that later tests do not write to this log.
  setMemorySampler(nullptr);
  containerReportHooks() = ContainerReportHooks{};
}

TEST_F(VmListsTest, SetLengthLimit) {
  GcPointerList list(gc(), 0);
  // The largest accepted length is 134217727; one more, 134217728, takes the too-large path below.
  list.setLength((1u << 27) - 1);
  EXPECT_EQ(list.length(), (1u << 27) - 1);
  list.setLength(0);
  EXPECT_TOO_LARGE(list.setLength(1u << 27));
}

TEST_F(VmListsTest, GuardMismatchEndsTheProcess) {
  GcPointerList list(gc(), 0);
  list.add(leaf());
  // The changed guard bit no longer agrees with the block's length, and the next add must notice
  // it. The statement runs in the child process, so the parent's block keeps its guard.
  EXPECT_DEATH(
      {
        list.data()->guard ^= 1;
        list.add(leaf());
      },
      "");
  EXPECT_EQ(list.length(), 1u);  // the parent process is untouched
}

TEST_F(VmListsTest, BlocksTraceTwoHundredFiftyElementsPerStep) {
  GcPointerList list(gc(), 0);
  for (int i = 0; i < 251; ++i) list.add(leaf());
  // The result says whether more steps remain. Step 0 covers elements 0 to 249 and leaves one,
  // step 1 covers element 250 and finishes, and step 2 starts past the end.
  EXPECT_TRUE(list.data()->trace(gc(), 0));
  EXPECT_FALSE(list.data()->trace(gc(), 1));
  EXPECT_FALSE(list.data()->trace(gc(), 2));
}

TEST_F(VmListsTest, MarkingReachesEveryElementOfALongList) {
  // Keeping both lists in one object lets a single root cover them.
  struct Holder {
    explicit Holder(GC* gc) : list(gc, 0), values(gc, 0) {}
    GcPointerList list;
    ValueList values;
  };
  // Off the stack (the collection below scans none), rooted before the lists make their first blocks.
  auto storage = std::make_unique<unsigned char[]>(sizeof(Holder));
  CollectorRoot root(gc(), storage.get(), sizeof(Holder));
  Holder& holder = *::new (storage.get()) Holder(gc());
  // The weak references are collected objects too: rooted from the first one made.
  constexpr int kCount = 600;
  // Even entries watch the leaves of the pointer list, odd entries the boxes of the value list. At
  // 250 elements per step, 600 pointers need three tracing steps.
  GCWeakRef* weak[2 * kCount] = {};
  CollectorRoot weakRoot(gc(), weak, sizeof weak);
  for (int i = 0; i < kCount; ++i) {
    void* p = leaf();
    holder.list.add(p);
    weak[2 * i] = gc()->weakRefFor(p);
    void* box = gc()->alloc(8, 0);
    // The box is never filled in: only its address and the double tag matter, since marking has to
    // find the box through the tagged word.
    holder.values.add(reinterpret_cast<ScriptValue>(box) | TAG_DOUBLE);
    weak[2 * i + 1] = gc()->weakRefFor(box);
  }
  gc()->collect(false, true);
  for (GCWeakRef* w : weak) EXPECT_NE(w->get(), nullptr);
  // The unique_ptr owns plain bytes and would free them without running this destructor.
  holder.~Holder();
}

TEST_F(VmListsTest, RcPointerListCountsItsElements) {
  TestCounted* a = TestCounted::make(gc(), 1);
  TestCounted* b = TestCounted::make(gc(), 2);
  // Raw storage lets the test run the destructor by hand, with no second run at the end of the
  // scope.
  alignas(RcPointerList) unsigned char storage[sizeof(RcPointerList)];
  void* init[] = {a};
  auto* list = new (storage) RcPointerList(gc(), 1, init);
  // The single count is the list's; the test's own pointer adds none.
  EXPECT_EQ(a->refCount(), 1u);
  list->add(nullptr);  // counted in the length, not written
  EXPECT_EQ(list->length(), 2u);
  EXPECT_EQ(list->elements()[1], 0u);
  // The list becomes [b, b, a, null], which puts a at index 2 and gives b two counts.
  list->insertMany(0, b, 2);
  EXPECT_EQ(b->refCount(), 2u);
  EXPECT_EQ(list->indexOf(a), 2u);
  EXPECT_EQ(list->removeAt(0), b);
  EXPECT_EQ(b->refCount(), 1u);
  list->~RcPointerList();
  EXPECT_TRUE(list->isDestroyed());
  EXPECT_EQ(a->refCount(), 0u);
  EXPECT_EQ(b->refCount(), 0u);
}

TEST_F(VmListsTest, WeakListDropsCollectedReferents) {
  // Off the stack (the collection below scans none), rooted before the list makes its block and the leaves are made.
  auto storage = std::make_unique<unsigned char[]>(sizeof(WeakPointerList));
  CollectorRoot listRoot(gc(), storage.get(), sizeof(WeakPointerList));
  WeakPointerList* list = ::new (storage.get()) WeakPointerList(gc(), 0);
  void* keep[3] = {};
  CollectorRoot keepRoot(gc(), keep, sizeof keep);
  // keep[1] stays null, so only the first and third referents are rooted when the collection runs.
  keep[0] = leaf();
  keep[2] = leaf();
  list->add(keep[0]);
  list->add(leaf());  // held only weakly
  list->add(keep[2]);
  gc()->collect(false, true);
  // A collected referent reads as null but keeps its position, so the length is still 3 until
  // removeCollected() closes the gap.
  EXPECT_EQ(list->at(1), nullptr);
  EXPECT_EQ(list->indexOf(nullptr), 1u);
  EXPECT_EQ(list->removeCollected(), 1u);
  ASSERT_EQ(list->length(), 2u);
  EXPECT_EQ(list->at(0), keep[0]);
  EXPECT_EQ(list->at(1), keep[2]);
  EXPECT_EQ(list->elements()[2], 0u);

  WeakPointerList copy(gc(), 0);
  copy.addAll(*list);
  EXPECT_EQ(copy.at(1), keep[2]);
  // The elements are weak cells rather than the pointers themselves, and copying a list shares the
  // cells.
  EXPECT_EQ(copy.elements()[1], list->elements()[1]);  // the same cell
  list->~WeakPointerList();
  EXPECT_TRUE(list->isDestroyed());
}

TEST_F(VmListsTest, ValueListResizeReadsNullAndNullSpliceReadsZero) {
  ValueList list(gc(), 0);
  list.add(intToValue(1));
  list.resize(4);
  // The bare 1 is the word of the null object, which resize writes into new positions; the integer
  // one is the differently encoded intToValue(1).
  EXPECT_EQ(words(list), (std::vector<uint64_t>{intToValue(1), 1, 1, 1}));
  // The arguments are start, insert count, delete count and values. Nothing is deleted and two
  // zero words go in at 1, so the length grows from 4 to 6.
  list.splice(1, 2, 0, nullptr);
  EXPECT_EQ(words(list), (std::vector<uint64_t>{intToValue(1), 0, 0, 1, 1, 1}));
  list.resize(2);
  EXPECT_EQ(list.elements()[2], kNullObjectValue);
  // The request is below the length of 2, yet both elements stay and the capacity settles at 4.
  list.setCapacity(1);
  EXPECT_EQ(list.capacity(), 4u);
  EXPECT_EQ(list.length(), 2u);
}

TEST_F(VmListsTest, ValueListReleasesWhatItDrops) {
  TestCounted* a = TestCounted::make(gc(), 1);
  TestCounted* b = TestCounted::make(gc(), 2);
  ValueList list(gc(), 0);
  list.insertMany(0, objectValue(a), 3);
  EXPECT_EQ(a->refCount(), 3u);
  ScriptValue bs[] = {objectValue(b)};
  // Replaces the first two of [a, a, a] with one b, leaving [b, a], so a's count falls from 3 to
  // 1.
  list.splice(0, 1, 2, bs);  // one a released by the shrink, one by the overwrite
  EXPECT_EQ(a->refCount(), 1u);
  EXPECT_EQ(b->refCount(), 1u);
  EXPECT_EQ(list.removeAt(0), objectValue(b));
  EXPECT_EQ(b->refCount(), 0u);
  EXPECT_EQ(list.elements()[1], 0u);  // the move cleared the vacated word
  EXPECT_EQ(list.removeLast(), objectValue(a));
  // Unlike removeAt above, which leaves zero, removeLast leaves the null object word in the
  // position it empties.
  EXPECT_EQ(list.elements()[0], kNullObjectValue);
  EXPECT_EQ(a->refCount(), 0u);
}

// Seeded random edits of a ValueList against a plain vector.
TEST_F(VmListsTest, ValueListEditsMatchAPlainVector) {
  // The fixed seed makes each run repeat the same edits, so the step number in a failure message
  // is enough to reproduce it.
  std::mt19937 rng(20261216);
  ValueList list(gc(), 0);
  ValueList other(gc(), 0);
  // These values lie outside the 0 to 99 that val() produces, so an element taken from the wrong
  // list shows up.
  for (int i = 0; i < 5; ++i) other.add(intToValue(1000 + i));
  std::vector<ScriptValue> ref;
  auto val = [&] { return intToValue(static_cast<int32_t>(rng() % 100)); };
  for (int step = 0; step < 3000; ++step) {
    uint32_t n = static_cast<uint32_t>(ref.size());
    switch (rng() % 9) {
      case 0: {
        ScriptValue v = val();
        list.add(v);
        ref.push_back(v);
        break;
      }
      case 1: {
        // The index can be up to n + 2, past the end, where the list appends; the vector needs the
        // explicit clamp to n.
        uint32_t at = rng() % (n + 3), count = rng() % 4;
        ScriptValue v = val();
        list.insertMany(at, v, count);
        ref.insert(ref.begin() + std::min(at, n), count, v);
        break;
      }
      case 2: {
        uint32_t at = rng() % (n + 1), count = rng() % 4;
        std::vector<ScriptValue> vs(count);
        for (auto& v : vs) v = val();
        list.insertValues(at, vs.data(), count);
        ref.insert(ref.begin() + std::min(at, n), vs.begin(), vs.end());
        break;
      }
      case 3: {
        // Drawing d from 0 to n - s keeps the erased range inside the vector.
        uint32_t s = rng() % (n + 1), d = rng() % (n - s + 1), k = rng() % 5;
        std::vector<ScriptValue> vs(k);
        for (auto& v : vs) v = val();
        list.splice(s, k, d, vs.data());
        ref.erase(ref.begin() + s, ref.begin() + s + d);
        ref.insert(ref.begin() + s, vs.begin(), vs.end());
        break;
      }
      case 4: {
        // The highest index read is 1 + 2 = 3, inside the five elements of other.
        uint32_t s = rng() % (n + 1), d = rng() % (n - s + 1), k = rng() % 4, from = rng() % 2;
        list.spliceFrom(s, k, d, other, from);
        ref.erase(ref.begin() + s, ref.begin() + s + d);
        for (uint32_t j = 0; j < k; ++j) ref.insert(ref.begin() + s + j, other.at(from + j));
        break;
      }
      case 5:
        // An empty list has nothing to remove, and the modulo below would divide by zero.
        if (n) {
          uint32_t at = rng() % n;
          EXPECT_EQ(list.removeAt(at), ref[at]);
          ref.erase(ref.begin() + at);
        }
        break;
      case 6: {
        uint32_t m = rng() % (n + 5);
        list.resize(m);
        ref.resize(m, kNullObjectValue);
        break;
      }
      case 7:
        list.reverse();
        std::reverse(ref.begin(), ref.end());
        break;
      case 8:
        // Clearing is kept rare so that the list has time to grow long between clears.
        if (rng() % 20 == 0) {
          list.clear();
          ref.clear();
        } else if (rng() % 5 == 0) {
          // The requested capacity is never below the length, so the contents must come through
          // unchanged.
          list.setCapacity(static_cast<uint32_t>(ref.size()) + rng() % 3);
        }
        break;
    }
    ASSERT_EQ(words(list), ref) << "step " << step;
  }
}

}  // namespace
}  // namespace qz
