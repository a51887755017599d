// A live set held near the page heap's hard limit through a long churn: the
// collector paces its cycles by the room left below the limit, so the heap
// never has to run a whole collection in one pause to find a page.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "memory/heap/PageHeap.h"
#include "support/memory/TestGC.h"

namespace qz {
namespace {

constexpr size_t kChunkSlots = 240;  // 1920-byte slot chunks: small objects
constexpr uint64_t kPauseBound = 5000000;  // nanoseconds of thread CPU time

size_t drawSize(std::mt19937& rng) {
  uint32_t r = rng() % 100;
  return r < 70 ? 16 + rng() % 48 : r < 95 ? 64 + rng() % 192 : 256 + rng() % 768;
}

struct LimitRow {
  uint64_t limitPages;
  size_t liveMB;
  size_t stepItems;  // 0: steps bounded by time alone; else by this many items or blocks too
};

class HardLimitPacingTest : public ::testing::TestWithParam<LimitRow> {};

TEST_P(HardLimitPacingTest, ChurnAtTheLimitRunsNoWholeCollectionAndKeepsEveryPauseShort) {
  const LimitRow row = GetParam();
  test::TestGC world(GCConfig::defaults(), test::TestHeap::config(row.limitPages));
  GC* gc = world.gc();
  // The pacing itself is under test: no hunt mode's work at every allocation.
  gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Budgeted);
  gcSetStepItemLimitForTesting(gc, row.stepItems);

  std::mt19937 rng(20270102);
  std::vector<uint16_t> sizes;
  for (size_t bytes = 0; bytes < (row.liveMB << 20);) {
    sizes.push_back(static_cast<uint16_t>(drawSize(rng)));
    bytes += sizes.back();
  }
  const size_t live = sizes.size(), chunks = (live + kChunkSlots - 1) / kChunkSlots;
  void** top = nullptr;
  CollectorRoot root(gc, &top, sizeof top);
  top = static_cast<void**>(gc->alloc(chunks * sizeof(void*), HoldsPointers));
  for (size_t c = 0; c < chunks; ++c)
    GC::storePointer(gc, top, &top[c], gc->alloc(kChunkSlots * sizeof(void*), HoldsPointers));
  uint64_t expected = 0;
  std::vector<uint64_t> ids(live);
  auto place = [&](size_t slot, size_t size, uint64_t id) {
    auto* o = static_cast<uint64_t*>(gc->alloc(size, 0));
    o[0] = id;
    void** chunk = static_cast<void**>(top[slot / kChunkSlots]);
    GC::storePointer(gc, chunk, &chunk[slot % kChunkSlots], o);
    expected += id - ids[slot];
    ids[slot] = id;
  };
  for (size_t i = 0; i < live; ++i) place(i, sizes[i], i);
  // Four times the live set again, each allocation replacing a live object.
  for (size_t i = 0; i < 4 * live; ++i) place(rng() % live, drawSize(rng), live + i);

  uint64_t sum = 0;
  for (size_t i = 0; i < live; ++i) sum += *static_cast<uint64_t*>(static_cast<void**>(top[i / kChunkSlots])[i % kChunkSlots]);
  EXPECT_EQ(sum, expected);  // every live object survived with its contents
  const GCStats& s = gc->stats();
  EXPECT_GE(s.cycles, 3u);                          // the churn was collected, in cycles of steps
  EXPECT_EQ(gcCollectionsForTesting(gc), 0u);       // the heap never asked for a whole collection
  EXPECT_LE(s.maxPauseCpuNanos, kPauseBound) << s.pauses << " pauses";
  EXPECT_EQ(PageHeap::instance()->status(), MemoryStatus::Normal);
  EXPECT_LE(PageHeap::instance()->heapSize(), row.limitPages);
}

// A 16 MB limit with half and with seven tenths of it live; then the same
// with a collector that gets less done in a step than the machine's clock
// lets it (a slower processor's): the allocation between steps has to follow
// the work done, not the time.
INSTANTIATE_TEST_SUITE_P(Rows, HardLimitPacingTest,
                         ::testing::Values(LimitRow{4096, 8, 0}, LimitRow{4096, 11, 0}, LimitRow{4096, 11, 100},
                                           LimitRow{4096, 11, 25}, LimitRow{4096, 11, 8}));

}  // namespace
}  // namespace qz
