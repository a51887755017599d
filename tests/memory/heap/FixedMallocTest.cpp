/*
 * Checks the allocator that serves small requests from size-classed blocks and requests above 2016
 * bytes as whole 4096-byte pages. Most tests watch two figures: bytesInUse(), which counts rounded
 * sizes rather than requested ones, and the heap's pagesInUse(), which shows blocks being taken
 * and given back. Both are compared with exact values, so a test has to free everything it
 * allocates before its last check. Later tests compare random traffic with a shadow count, run
 * several threads at once, and damage block headers to see the process end.
 */
#include "memory/heap/FixedMalloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "memory/heap/PageHeap.h"
#include "memory/heap/internal/FixedBlock.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

// Must stay in ascending order, since the reference search below takes the first entry that is
// large enough. A change to the allocator's classes has to be repeated here.
constexpr uint32_t kItemSizes[] = {8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112,
                                   120, 128, 136, 144, 152, 160, 168, 176, 192, 208, 224, 232, 248, 264,
                                   288, 304, 336, 360, 400, 448, 504, 576, 672, 800, 1008, 1344, 2016};

// The low twelve bits of an address are its offset within a 4096-byte page.
bool pageAligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 4095) == 0; }

class FixedMallocTest : public test::TestHeapFixture {
 protected:
  FixedMalloc& fm() { return *FixedMalloc::instance(); }
};

TEST(FixedMallocClasses, LookupTableFollowsTheRoundingRule) {
  for (int i = 0; i < FixedMalloc::kClassCount; ++i) EXPECT_EQ(FixedMalloc::classItemSize(i), kItemSizes[i]);
  // Reference: the smallest class whose item size is at least n raised to a
  // multiple of 8.
  for (size_t n = 0; n <= FixedMalloc::kLargestItem; ++n) {
    // For example, 177 is raised to 184 and lands in the 192-byte class, while 0 stays 0 and gets
    // the first class, 8 bytes.
    size_t rounded = (n + 7) & ~size_t(7);
    int expected = int(std::find_if(std::begin(kItemSizes), std::end(kItemSizes),
                                    [&](uint32_t s) { return s >= rounded; }) -
                       std::begin(kItemSizes));
    ASSERT_EQ(FixedMalloc::classIndexFor(n), expected) << "size " << n;
  }
}

TEST_F(FixedMallocTest, PublishedWithTheHeap) {
  ASSERT_NE(FixedMalloc::instance(), nullptr);
  EXPECT_EQ(FixedMalloc::instance(), heap().fixedMalloc());
}

TEST_F(FixedMallocTest, SizeEdges) {
  // A request for zero bytes still yields a real item of the smallest class, which has to be freed
  // like the others.
  void* zero = fm().alloc(0);
  void* one = fm().alloc(1);
  void* largest = fm().alloc(2016);
  void* paged = fm().alloc(2017);
  EXPECT_EQ(FixedSizeAllocator::itemSizeOf(zero), 8u);
  EXPECT_EQ(FixedSizeAllocator::itemSizeOf(one), 8u);
  EXPECT_EQ(FixedSizeAllocator::itemSizeOf(largest), 2016u);
  // 2016 is the last size served from a block and 2017 the first served as whole pages. The
  // alignment of the result shows which path was taken.
  EXPECT_FALSE(pageAligned(largest));
  EXPECT_TRUE(pageAligned(paged));
  EXPECT_EQ(fm().pagedSize(paged), 4096u);
  EXPECT_EQ(fm().bytesInUse(), 8u + 8u + 2016u + 4096u);
  for (void* p : {zero, one, largest, paged}) fm().free(p);
  EXPECT_EQ(fm().bytesInUse(), 0u);
  fm().free(nullptr);
}

TEST_F(FixedMallocTest, BlocksComeAndGoWithTheirItems) {
  size_t pagesBefore = heap().pagesInUse();
  std::vector<void*> items;
  // One item more than a block holds, so the last one forces a second block.
  for (int i = 0; i < 505; ++i) items.push_back(fm().alloc(8));
  EXPECT_EQ(heap().pagesInUse(), pagesBefore + 2) << "504 items of 8 bytes fill one block";
  EXPECT_EQ(FixedBlock::of(items[0]), FixedBlock::of(items[503]));
  EXPECT_NE(FixedBlock::of(items[0]), FixedBlock::of(items[504]));
  for (void* p : items) fm().free(p);
  // A block's page returns to the heap once its items are all free; no empty block is kept back
  // here.
  EXPECT_EQ(heap().pagesInUse(), pagesBefore);
  EXPECT_EQ(fm().bytesInUse(), 0u);
}

TEST_F(FixedMallocTest, ReusedItemsAreZeroExceptTheLinkWordUnlessAskedToZero) {
  void* keep = fm().alloc(64);  // keeps the block alive
  auto* p = static_cast<unsigned char*>(fm().alloc(64));
  void* older = fm().alloc(64);
  std::memset(p, 0xAB, 64);
  std::memset(older, 0xCD, 64);
  // The order matters: freeing p last puts it at the head of the free list, with its first word
  // linking to the older item.
  fm().free(older);
  fm().free(p);
  auto* again = static_cast<unsigned char*>(fm().alloc(64));
  ASSERT_EQ(again, p) << "the last freed item comes back first";
  // Starts at 8 because the first word is the link. The other bytes were 0xAB before the free, so
  // they have been cleared by the time the item is handed out again.
  for (int i = 8; i < 64; ++i) ASSERT_EQ(again[i], 0) << "byte " << i;
  EXPECT_EQ(*reinterpret_cast<void**>(again), older) << "first word held the free-list link";
  auto* zeroed = static_cast<unsigned char*>(fm().alloc(64, kAllocZero));
  ASSERT_EQ(static_cast<void*>(zeroed), older);
  // With kAllocZero the link word is cleared too, so this check starts at byte 0.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zeroed[i], 0);
  fm().free(again);
  fm().free(zeroed);
  fm().free(keep);
}

TEST_F(FixedMallocTest, FindAllocationForInteriorAddresses) {
  auto* p = static_cast<char*>(fm().alloc(100));
  void* start = nullptr;
  size_t size = 0;
  ASSERT_TRUE(fm().findAllocation(p + 50, &start, &size));
  EXPECT_EQ(start, p);
  EXPECT_EQ(size, 104u);
  // Byte 103 lies beyond the 100 requested but inside the 104-byte item, and the lookup works on
  // items.
  ASSERT_TRUE(fm().findAllocation(p + 103, &start, &size));
  EXPECT_EQ(start, p);

  auto* big = static_cast<char*>(fm().alloc(3 * 4096 + 10));
  ASSERT_TRUE(fm().findAllocation(big + 2 * 4096 + 7, &start, &size));
  EXPECT_EQ(start, big);
  // 3 * 4096 + 10 is 12298 bytes, which rounds up to four pages.
  EXPECT_EQ(size, 4u * 4096);

  // Big enough for a region of its own, outside the heap's block table.
  auto* huge = static_cast<char*>(fm().alloc(2u << 20));
  ASSERT_TRUE(fm().findAllocation(huge + (1u << 20) + 3, &start, &size));
  EXPECT_EQ(start, huge);
  EXPECT_EQ(size, 2u << 20);
  fm().free(huge);
  // Once freed, the region must no longer be found, or a stale address would pass for a live
  // allocation.
  EXPECT_FALSE(fm().findAllocation(huge + (1u << 20) + 3, &start, &size));

  int onStack = 0;
  EXPECT_FALSE(fm().findAllocation(&onStack, &start, &size));
  fm().free(p);
  fm().free(big);
}

TEST_F(FixedMallocTest, ConstructionRecordAnswersFirst) {
  auto* p = static_cast<char*>(fm().alloc(6000));
  fm().setConstructionRecord(p, 6000);
  void* start = nullptr;
  size_t size = 0;
  ASSERT_TRUE(fm().findAllocation(p + 5999, &start, &size));
  EXPECT_EQ(start, p);
  // The pages behind p add up to 8192 bytes, so an answer of 6000 can only come from the record.
  EXPECT_EQ(size, 6000u);
  fm().clearConstructionRecord();
  fm().free(p);
}

TEST_F(FixedMallocTest, FreesIgnoredDuringFinalTeardown) {
  void* p = fm().alloc(40);
  FixedMalloc::setFreesIgnored(true);
  fm().free(p);
  // The ignored free leaves the item allocated and counted, so the second free below is its first
  // real one. The switch is static and has to be turned off again, or frees in later tests would
  // be dropped as well.
  EXPECT_EQ(fm().bytesInUse(), 40u);
  FixedMalloc::setFreesIgnored(false);
  fm().free(p);
  EXPECT_EQ(fm().bytesInUse(), 0u);
}

TEST_F(FixedMallocTest, TooLargeRequestTakesTheAbort) {
  // Without kAllocMayFail a request that cannot be met does not return null; it leaves by throwing
  // AbortUnwind.
  EXPECT_THROW(fm().allocPages(size_t(0xFFFFF000)), AbortUnwind);
}

class LimitedFixedMallocTest : public FixedMallocTest {
 protected:
  PageHeapConfig heapConfig() const override { return test::TestHeap::config(300); }
};

TEST_F(LimitedFixedMallocTest, MayFailGivesNullBeyondTheHardLimit) {
  // 400 pages are asked for under a limit of 300. The flag turns the failure into null, and the
  // failed attempt must not be counted.
  EXPECT_EQ(fm().alloc(400 * 4096, kAllocMayFail), nullptr);
  EXPECT_EQ(fm().bytesInUse(), 0u);
}

// Random alloc/free over every class and large sizes, each allocation
// filled with a canary, checked against a shadow count.
TEST_F(FixedMallocTest, RandomisedAgainstAShadowCount) {
  struct Live {
    unsigned char* p;
    size_t requested;
    unsigned char canary;
  };
  // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
  std::mt19937 rng(20240715);
  std::vector<Live> live;
  size_t shadowBytes = 0;
  auto accounted = [](size_t n) {
    // Mirrors the allocator's rounding: 2017 counts as 4096, and 100 as its class size of 104.
    if (n > FixedMalloc::kLargestItem) return (n + 4095) / 4096 * 4096;
    return size_t(FixedMalloc::classItemSize(FixedMalloc::classIndexFor(n)));
  };
  auto release = [&](size_t index) {
    // Copied, because the slot is overwritten below.
    Live l = live[index];
    for (size_t i = 0; i < l.requested; ++i)
      ASSERT_EQ(l.p[i], l.canary) << "canary of a " << l.requested << "-byte block at byte " << i;
    fm().free(l.p);
    shadowBytes -= accounted(l.requested);
    // Moves the last entry into the gap, which avoids shifting the rest; the order of live entries
    // has no meaning.
    live[index] = live.back();
    live.pop_back();
  };
  for (int step = 0; step < 20000; ++step) {
    // An empty list forces an allocation, which also keeps the modulo in the else branch from
    // dividing by zero. Otherwise 55 steps in 100 allocate, so the population tends to grow.
    bool doAlloc = live.empty() || rng() % 100 < 55;
    if (doAlloc) {
      // About one request in twenty is paged, from 2017 to 32016 bytes; the others run from 0 to
      // 2016 and can reach each class.
      size_t n = rng() % 20 == 0 ? 2017 + rng() % 30000 : rng() % 2017;
      auto* p = static_cast<unsigned char*>(fm().alloc(n, rng() % 2 ? kAllocZero : 0));
      ASSERT_NE(p, nullptr);
      auto canary = static_cast<unsigned char>(rng());
      std::memset(p, canary, n);
      live.push_back({p, n, canary});
      shadowBytes += accounted(n);
      void* start = nullptr;
      size_t size = 0;
      // Looks up the middle of the allocation; for n of 0 or 1 that is the start itself.
      ASSERT_TRUE(fm().findAllocation(p + n / 2, &start, &size));
      ASSERT_EQ(start, p);
      ASSERT_EQ(size, accounted(n));
    } else {
      release(rng() % live.size());
    }
    if (step % 500 == 0) {
      ASSERT_EQ(fm().bytesInUse(), shadowBytes);
    }
  }
  while (!live.empty()) release(live.size() - 1);
  EXPECT_EQ(fm().bytesInUse(), 0u);
}

TEST_F(FixedMallocTest, ThreadsShareTheClasses) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run. As the seed it
    // gives each thread its own sequence.
    threads.emplace_back([t] {
      FixedMalloc* fm = FixedMalloc::instance();
      std::mt19937 rng(t);
      std::vector<void*> mine;
      for (int i = 0; i < 20000; ++i) {
        if (mine.empty() || rng() % 2) {
          mine.push_back(fm->alloc(rng() % 300));
        } else {
          size_t k = rng() % mine.size();
          fm->free(mine[k]);
          mine[k] = mine.back();
          mine.pop_back();
        }
      }
      for (void* p : mine) fm->free(p);
    });
  }
  // The count is final only after the threads have freed what they still held.
  for (auto& t : threads) t.join();
  EXPECT_EQ(fm().bytesInUse(), 0u);
}

TEST_F(FixedMallocTest, StandaloneAllocatorWithoutLocking) {
  size_t pagesBefore = heap().pagesInUse();
  {
    FixedSizeAllocator records(64);
    std::vector<void*> items;
    for (int i = 0; i < 100; ++i) items.push_back(records.alloc(kAllocZero));
    EXPECT_EQ(records.bytesInUse(), 6400u);
    // 100 items at 63 to a block need two blocks.
    EXPECT_EQ(records.blockCount(), 2u) << "63 items of 64 bytes per block";
    EXPECT_EQ(FixedSizeAllocator::ownerOf(items[0]), &records);
    for (int i = 0; i < 50; ++i) records.free(items[size_t(i)]);
    EXPECT_EQ(records.bytesInUse(), 3200u);
    // Fifty items are still out at this point; destroy() gives their pages back as well. The
    // allocation after it shows that the allocator can be used again.
    records.destroy();
    EXPECT_EQ(heap().pagesInUse(), pagesBefore);
    records.free(records.alloc());
  }
  EXPECT_EQ(heap().pagesInUse(), pagesBefore);
}

using FixedMallocDeathTest = FixedMallocTest;

// The second allocation fills the block, which then has to leave the list of blocks with room.
// Unlinking finds a neighbour whose prevFree is null instead of the block, and must stop there.
// EXPECT_DEATH runs the statement in a child process, so the damaged block never reaches this
// process's heap.
TEST_F(FixedMallocDeathTest, BrokenFreeListLinkEndsTheProcess) {
  EXPECT_DEATH(
      {
        // Fill a 2016-byte block (2 items) after faking a neighbour that
        // does not point back.
        void* first = fm().alloc(2016);
        FixedBlock* block = FixedBlock::of(first);
        static FixedBlock fake{};
        fake.prevFree = nullptr;
        block->nextFree = &fake;
        fm().alloc(2016);
      },
      "");
}

// The owner field leads from an item to its allocator. With it cleared, free() has to end the
// process rather than carry on.
TEST_F(FixedMallocDeathTest, FreeOfANonItemEndsTheProcess) {
  EXPECT_DEATH(
      {
        auto* p = static_cast<char*>(fm().alloc(24));
        FixedBlock::of(p)->owner = nullptr;
        fm().free(p);
      },
      "");
}

}  // namespace
}  // namespace qz
