/*
 * Checks deferred freeing: inside a MemProtectScope, a free only puts the address on the thread's
 * own list. The memory is released by a sweep that finds no word on the stack pointing into it, or
 * at the latest when the outermost scope ends. Since the scan is conservative, the tests control
 * which addresses lie on the stack: volatile locals keep one there on purpose, while non-inlined
 * helpers and scrubStack() remove leftovers. bytesInUse() shows what has really been released,
 * pendingCount() and pendingBytes() what the list still holds.
 */
#include "memory/heap/MemProtect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "memory/heap/FixedMalloc.h"
#include "memory/platform/Telemetry.h"
#include "memory/platform/VmPlatform.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

// Overwrites dead stack below the caller so that stale copies of freed
// addresses do not linger where a scan would see them.
__attribute__((noinline)) void scrubStack() {
  // volatile keeps the compiler from dropping writes that nothing reads. The function must not be
  // inlined, or the array would become part of the caller's frame instead of covering the dead
  // stack below it.
  volatile char junk[32 * 1024];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0;
}

// Allocates and frees (deferred) an item, returning only its address plus
// `offset`: the item itself is referenced nowhere on the stack afterwards.
__attribute__((noinline)) uintptr_t allocAndDefer(size_t size, uintptr_t offset) {
  FixedMalloc* fm = FixedMalloc::instance();
  void* p = fm->alloc(size);
  fm->free(p);
  // Returned as an integer, and with a non-zero offset it is not even the item's start address.
  return reinterpret_cast<uintptr_t>(p) + offset;
}

// The same, leaving no trace of the item at all.
__attribute__((noinline)) void deferOne(size_t size) { (void)allocAndDefer(size, 0); }

class MemProtectTest : public test::TestHeapFixture {
 protected:
  FixedMalloc& fm() { return *FixedMalloc::instance(); }
};

TEST_F(MemProtectTest, FreesInsideAScopeWaitForTheOutermostLeave) {
  EXPECT_EQ(MemProtectList::current(), nullptr);
  {
    MemProtectScope outer;
    MemProtectList* list = MemProtectList::current();
    ASSERT_NE(list, nullptr);
    {
      MemProtectScope inner;
      EXPECT_EQ(MemProtectList::current(), list) << "nested scopes share one list";
      EXPECT_EQ(list->nesting(), 2u);
      fm().free(fm().alloc(100));
      fm().free(fm().alloc(9000));
    }
    EXPECT_EQ(MemProtectList::current(), list);
    EXPECT_EQ(list->pendingCount(), 2u);
    // Pending bytes use rounded sizes: 100 counts as 104, and 9000 as three pages, 12288.
    EXPECT_EQ(list->pendingBytes(), 104u + 12288u);
    EXPECT_EQ(fm().bytesInUse(), 104u + 12288u) << "nothing released before the outermost leave";
  }
  EXPECT_EQ(MemProtectList::current(), nullptr);
  EXPECT_EQ(fm().bytesInUse(), 0u);
}

TEST_F(MemProtectTest, SameAddressTwiceIsReleasedOnce) {
  void* keep = fm().alloc(32);  // keeps the block alive across the frees
  {
    MemProtectScope scope;
    void* p = fm().alloc(32);
    fm().free(p);
    fm().free(p);
    // Duplicates are not filtered out when they are added, so the release has to cope with them.
    EXPECT_EQ(MemProtectList::current()->pendingCount(), 2u);
  }
  // Only the 32 bytes of keep are left.
  EXPECT_EQ(fm().bytesInUse(), 32u);
  void* a = fm().alloc(32);
  void* b = fm().alloc(32);
  EXPECT_NE(a, b) << "a double release would hand the item out twice";
  fm().free(a);
  fm().free(b);
  fm().free(keep);
  EXPECT_EQ(fm().bytesInUse(), 0u);
}

TEST_F(MemProtectTest, ReferencedBySweepSurvivesUntilTheScopeEnds) {
  {
    MemProtectScope scope;
    // The pointer variable itself is volatile, so the address really sits in a stack slot where
    // the sweep can find it.
    void* volatile held = fm().alloc(200);
    fm().free(held);
    MemProtectList::current()->sweep();
    EXPECT_EQ(MemProtectList::current()->pendingCount(), 1u);
    EXPECT_EQ(MemProtectList::current()->pendingBytes(), 0u) << "kept entries restart the byte count";
    EXPECT_EQ(fm().bytesInUse(), 208u);
    held = nullptr;
  }
  EXPECT_EQ(fm().bytesInUse(), 0u);
}

TEST_F(MemProtectTest, InteriorWordKeepsALargeAllocation) {
  MemProtectScope scope;
  char* p = static_cast<char*>(fm().alloc(20000));
  char* volatile interior = p + 12345;
  // Clears the start address so that the interior word is what keeps the allocation. 20000 bytes
  // occupy five pages, 20480.
  p = nullptr;
  fm().free(interior - 12345);
  MemProtectList::current()->sweep();
  EXPECT_EQ(fm().bytesInUse(), 20480u);
  interior = nullptr;
}

TEST_F(MemProtectTest, SweepReleasesWhatOnlyAWordPastItsEndPointsAt) {
  MemProtectScope scope;
  // The word points at the first byte after a 48-byte item, which must not count as a reference to
  // it.
  volatile uintptr_t pastEnd = allocAndDefer(48, 48);
  scrubStack();
  EXPECT_EQ(fm().bytesInUse(), 48u);
  MemProtectList::current()->sweep();
  EXPECT_EQ(MemProtectList::current()->pendingCount(), 0u);
  EXPECT_EQ(fm().bytesInUse(), 0u);
  (void)pastEnd;
}

// Reads the addresses from the caller's array and leaves them there, so a sweep finds each item
// still referenced.
__attribute__((noinline)) void freeAllHeld(void** held, int n) {
  for (int i = 0; i < n; ++i) FixedMalloc::instance()->free(held[i]);
}

TEST_F(MemProtectTest, FullListSweepsFirstThenDoublesWhenAllAreHeld) {
  MemProtectScope scope;
  MemProtectList* list = MemProtectList::current();
  void* held[1025];
  for (void*& p : held) p = fm().alloc(8);
  freeAllHeld(held, 1024);
  EXPECT_EQ(list->pendingCount(), 1024u);
  EXPECT_EQ(list->capacity(), 1024u);
  freeAllHeld(held + 1024, 1);  // sweeps, keeps all 1024, then grows
  EXPECT_EQ(list->capacity(), 2048u);
  EXPECT_EQ(list->pendingCount(), 1025u);
  // Neither the sweep nor the growth may release an item that held still points to.
  EXPECT_EQ(fm().bytesInUse(), 1025u * 8);
  std::memset(held, 0, sizeof held);
}

TEST_F(MemProtectTest, ByteThresholdTriggersASweep) {
  MemProtectScope scope;
  MemProtectList* list = MemProtectList::current();
  // 25 frees of 4096-byte pages reach 102400 pending bytes; the next free
  // sweeps first and releases the unreferenced ones.
  for (int i = 0; i < 25; ++i) deferOne(4096);
  scrubStack();
  EXPECT_EQ(list->pendingBytes(), 25u * 4096);
  deferOne(8);
  // Exactly 8 shows that the sweep ran before the new free was added; the other way round, its
  // bytes would have been reset too.
  EXPECT_EQ(list->pendingBytes(), 8u) << "the sweep restarted the byte count";
  // A conservative scan may keep an address that a dead stack slot still
  // holds; most of them must go.
  EXPECT_LE(list->pendingCount(), 4u);
  // Matches the bound of four entries: the 8-byte item plus at most three lingering pages.
  EXPECT_LE(fm().bytesInUse(), 8u + 3 * 4096u);
}

class SpanRecorder : public TelemetrySession {
 public:
  // A constant clock is enough, because only span names are recorded.
  int64_t currentTime() override { return 7; }
  void sendSpan(const char* name, int64_t, bool) override { spans.emplace_back(name); }
  void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
  void sendTextMetric(const char*, const char*) override {}
  std::vector<std::string> spans;
};

// The lookup is a plain function without arguments, so it can reach the test's recorder only
// through a global.
SpanRecorder* gRecorder = nullptr;
TelemetrySession* recorderLookup() { return gRecorder; }

TEST_F(MemProtectTest, SweepIsMeasuredInTheCollectorsSession) {
  SpanRecorder recorder;
  recorder.setActive(true);
  gRecorder = &recorder;
  setTelemetrySessionLookup(recorderLookup);
  {
    MemProtectScope scope;
    for (int i = 0; i < 25; ++i) deferOne(4096);
    // Twenty-five frees reach the threshold without sweeping; the next one triggers it.
    EXPECT_TRUE(recorder.spans.empty());
    deferOne(8);
  }
  // Both are reset before the recorder goes out of scope, otherwise the lookup would return a
  // dangling pointer.
  setTelemetrySessionLookup(nullptr);
  gRecorder = nullptr;
  // A single span also shows that ending the scope does not record another.
  EXPECT_EQ(recorder.spans, std::vector<std::string>{".memprotect.Sweep"});
}

TEST_F(MemProtectTest, SuspendedFreesAreImmediate) {
  MemProtectScope scope;
  MemProtectList* saved = nullptr;
  // Hands the thread's list to the caller and leaves the thread without one, so frees take effect
  // at once until the list is put back.
  suspendDeferredFrees(&saved);
  EXPECT_EQ(MemProtectList::current(), nullptr);
  fm().free(fm().alloc(64));
  EXPECT_EQ(fm().bytesInUse(), 0u);
  resumeDeferredFrees(saved);
  EXPECT_EQ(MemProtectList::current(), saved);
  fm().free(fm().alloc(64));
  // Deferral is back: the item stays counted although it has been freed.
  EXPECT_EQ(fm().bytesInUse(), 64u);
}

TEST_F(MemProtectTest, EachThreadHasItsOwnList) {
  MemProtectScope scope;
  MemProtectList* mine = MemProtectList::current();
  // Starts equal to mine, so the comparison after the join fails unless the thread has stored its
  // own list.
  MemProtectList* theirs = mine;
  size_t bytesInside = 1;
  std::thread t([&] {
    EXPECT_EQ(MemProtectList::current(), nullptr);
    {
      MemProtectScope other;
      theirs = MemProtectList::current();
      FixedMalloc::instance()->free(FixedMalloc::instance()->alloc(16));
      // Read before the inner scope ends, while the 16 bytes are still only pending.
      bytesInside = FixedMalloc::instance()->bytesInUse();
    }
  });
  t.join();
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(bytesInside, 16u);
  EXPECT_EQ(fm().bytesInUse(), 0u) << "the other thread's leave released its free";
  EXPECT_EQ(mine->pendingCount(), 0u);
}

TEST_F(MemProtectTest, LeaveWithoutAListDoesNothing) {
  MemProtectScope::leave();
  EXPECT_EQ(MemProtectList::current(), nullptr);
}

TEST_F(MemProtectTest, AbortUnwindingThroughAScopeStillReleases) {
  try {
    // The oversized request throws out of this block, so the scope's destructor runs during
    // unwinding and must release the pending item before the checks below.
    MemProtectScope scope;
    fm().free(fm().alloc(500));
    (void)fm().allocPages(size_t(0xFFFFF000));
  } catch (const AbortUnwind&) {
  }
  EXPECT_EQ(MemProtectList::current(), nullptr);
  EXPECT_EQ(fm().bytesInUse(), 0u);
}

TEST(MemProtectAcrossHeaps, FreesPendingWhenTheirHeapWentAreDropped) {
  // Held by pointers so that the scope can outlive the first heap and end while the second is in
  // use.
  auto scope = std::make_unique<MemProtectScope>();
  auto first = std::make_unique<test::TestHeap>();
  FixedMalloc::instance()->free(FixedMalloc::instance()->alloc(100));
  first.reset();  // the pending item went with its heap

  auto second = std::make_unique<test::TestHeap>();
  // The same size as the dropped item, so it may land on the same address. A stale entry released
  // by the scope would then free it, and the count would be 0 instead of 104.
  void* fresh = FixedMalloc::instance()->alloc(100);
  scope.reset();  // must not free into the new heap
  EXPECT_EQ(FixedMalloc::instance()->bytesInUse(), 104u);
  FixedMalloc::instance()->free(fresh);
  EXPECT_EQ(FixedMalloc::instance()->bytesInUse(), 0u);
}

}  // namespace
}  // namespace qz
