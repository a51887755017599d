/*
 * Checks how arrays of traced entries are marked in bounded steps, finalized through an optional
 * hook, and laid out when new. One test calls trace directly, cursor by cursor. Another lets a
 * full collection drive the steps, and the rest look at the hook and at first entries.
 */
#include <gtest/gtest.h>

#include <vector>

#include "memory/gc/TracedEntryArray.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

class TracedEntryArrayTest : public test::TestGCFixture {};

struct TraceCase {
  uint32_t count;
  size_t cursor;
  bool more;
  size_t traced;  // entries in [cursor*250, min(cursor*250+250, count))
};

TEST_F(TracedEntryArrayTest, TracesTwoHundredFiftyEntriesPerStep) {
  // With 600 entries, cursor 2 covers 500 to 599, so 100 are marked and nothing remains. With 251,
  // cursor 2 would start at 500, past the end, and must mark nothing.
  const TraceCase cases[] = {{250, 0, false, 250}, {251, 0, true, 250}, {251, 1, false, 1},
                             {251, 2, false, 0},   {0, 0, false, 0},    {600, 2, false, 100}};
  for (const TraceCase& c : cases) {
    auto* a = NamedValueArray::create(gc(), nullptr, c.count);
    std::vector<void*> names;
    for (uint32_t i = 0; i < c.count; ++i) {
      void* name = gc()->alloc(16, 0);  // a leaf: shading turns it black at once
      names.push_back(name);
      a->at(i).name = reinterpret_cast<uintptr_t>(name);
    }
    EXPECT_EQ(a->trace(gc(), c.cursor), c.more) << c.count << " entries, cursor " << c.cursor;
    size_t traced = 0;
    for (void* n : names) traced += gcIsMarkedForTesting(n) ? 1 : 0;
    EXPECT_EQ(traced, c.traced) << c.count << " entries, cursor " << c.cursor;
    gc()->collect(false, true);  // back to white
  }
}

TEST_F(TracedEntryArrayTest, MarkingReachesEveryEntryOfALongArray) {
  auto* a = NamedValueArray::create(gc(), nullptr, 1000);
  CollectorRoot root(gc(), &a, sizeof a);
  std::vector<GCWeakRef*> weak;
  for (uint32_t i = 0; i < 1000; ++i) {
    void* name = gc()->alloc(16, 0);
    a->at(i).name = reinterpret_cast<uintptr_t>(name);
    weak.push_back(gc()->weakRefFor(name));
  }
  // Taken after the last push_back, so the vector's buffer no longer moves. This keeps the weak
  // reference objects alive, not their targets.
  CollectorRoot weakRoot(gc(), weak.data(), weak.size() * sizeof(GCWeakRef*));
  gc()->collect(false, true);
  // 1000 entries need four steps of 250; stopping early would leave later names dead and their
  // references null.
  for (GCWeakRef* w : weak) ASSERT_NE(w->get(), nullptr);
}

int gHookCalls = 0;
void countHook(TracedEntryArray<LegacyHashEntry>*) { ++gHookCalls; }

TEST_F(TracedEntryArrayTest, OnlyArraysWithAHookAreFinalized) {
  gHookCalls = 0;
  // Neither array is rooted, so both die in the collection, but just one carries the hook.
  LegacyHashEntryArray::create(gc(), nullptr, 3);
  LegacyHashEntryArray::create(gc(), countHook, 3);
  gc()->collect(false, true);
  EXPECT_EQ(gHookCalls, 1);
}

TEST_F(TracedEntryArrayTest, ACountOfZeroStillHasRoomForOneEntryAndFirstEntriesStartAsGiven) {
  auto* a = LegacyPropertyArray::create(gc(), nullptr, 0);
  EXPECT_GE(GC::sizeOf(a), sizeof(LegacyPropertyArray));
  EXPECT_EQ(a->count(), 0u);
  // Entry 0 is read although the count is 0, so storage for it must exist regardless.
  EXPECT_EQ(a->at(0).value, 2u) << "undefined";
  auto* h = LegacyHashEntryArray::create(gc(), nullptr, 4);
  EXPECT_EQ(h->at(0).key, 0u);
  auto* r = NamedRangeArray::create(gc(), nullptr, 2);
  EXPECT_EQ(r->at(0).name, 0u);
}

}  // namespace
}  // namespace qz
