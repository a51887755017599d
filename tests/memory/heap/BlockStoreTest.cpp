/*
 * Runs a page-level block allocator on its own, with no heap around it, and checks which block a
 * request gets, how freed blocks merge and are listed, and how memory grows and is given back. A
 * test that needs a store sets sizes and limits in config_, calls make(), then goes through
 * alloc() and release(), which also do the in-use accounting the store leaves to its caller.
 * Results are read from the free lists, the page table and the counters. Two longer tests replay
 * seeded random workloads against a simple model of the live blocks.
 */
#include "memory/heap/internal/BlockStore.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "memory/heap/HeapConfig.h"
#include "memory/platform/VmPlatform.h"

namespace qz {
namespace {

constexpr size_t kPage = 4096;

// Dividing by the page size turns page alignment into a plain modulo: a block is aligned to 4
// pages when pageNumber(p) % 4 is 0.
size_t pageNumber(const void* p) { return reinterpret_cast<uintptr_t>(p) / kPage; }

// msync fails with ENOMEM when the range holds unmapped pages, so it serves as a probe that never
// touches the memory. Pass a page-aligned address: a misaligned one fails with another errno and
// would count as mapped.
bool isMapped(const void* p) {
  if (msync(const_cast<void*>(p), kPage, MS_ASYNC) == 0) return true;
  return errno != ENOMEM;
}

// A standalone store (no page heap around it) with a known configuration.
class BlockStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = PageHeapConfig::defaultsWithoutEnvironment();
    config_.initialSize = 256;
  }
  // store_ stays null in a test that never calls make().
  void TearDown() override {
    if (store_) store_->releaseAll(false);
  }
  // The store gets a pointer to config_, not a copy made here, so limits must be set before this
  // call. With initialSize 0 nothing is expanded, and the first alloc() has to grow the empty
  // store.
  BlockStore& make() {
    store_ = std::make_unique<BlockStore>(nullptr, &config_);
    if (config_.initialSize) {
      EXPECT_EQ(store_->expand(config_.initialSize), 0);
    }
    return *store_;
  }
  // Like the page heap: the caller zeroes a block the store did not
  // report clean.
  void* alloc(size_t pages, size_t alignment = 1, bool expand = true, bool* wasClean = nullptr) {
    // zero works in both directions: true asks for cleared memory, and if it is still true
    // afterwards the clearing is left to the caller. This helper only reports that through
    // wasClean and does not clear anything itself.
    bool zero = true;
    void* p = store_->allocBlock(pages, expand, zero, alignment);
    // Counts the requested pages only; pages skipped for alignment stay free. release() balances
    // this by handing the result of releaseBlock() to removeInUse().
    if (p) store_->addInUse(pages);
    if (wasClean) *wasClean = !zero;
    return p;
  }
  void release(void* p) { store_->removeInUse(store_->releaseBlock(p)); }
  std::vector<const HeapBlock*> listEntries(int index) const {
    std::vector<const HeapBlock*> out;
    const HeapBlock* sentinel = store_->freeList(index);
    // The list is circular around its sentinel, so an empty list is one whose sentinel is followed
    // by itself, and the loop then yields nothing.
    for (const HeapBlock* e = store_->nextFree(sentinel); e != sentinel; e = store_->nextFree(e)) out.push_back(e);
    return out;
  }
  size_t freePages() const {
    size_t total = 0;
    for (int i = 0; i < BlockStore::kFreeLists; ++i) {
      for (const HeapBlock* e : listEntries(i)) total += e->size;
    }
    return total;
  }
  // Takes every free page as single pages; returns them in address order.
  std::vector<char*> takeAllPages() {
    // Expansion is off, so the loop ends once the existing free pages run out. Afterwards the free
    // lists are empty, and whatever a test releases is all that it finds there. Neighbours in the
    // result need not be adjacent in memory, as pages used for bookkeeping are absent.
    std::vector<char*> pages;
    while (void* p = alloc(1, 1, false)) pages.push_back(static_cast<char*>(p));
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  // Declared before store_ so that it is destroyed after it; the store points to this object.
  PageHeapConfig config_;
  std::unique_ptr<BlockStore> store_;
};

TEST_F(BlockStoreTest, FreeListIndexFollowsSizeClasses) {
  struct Row {
    size_t pages;
    int list;
  };
  // The rows fit three ranges: up to 15 pages the list is pages - 1; from 16 to 127 it is 15 +
  // (pages - 16) / 8, so 31 gives 16 and 120 gives 28; from 128 on, one last list, 29, takes
  // everything.
  const Row rows[] = {{1, 0},    {2, 1},    {15, 14},  {16, 15},  {17, 15}, {23, 15},
                      {24, 16},  {31, 16},  {120, 28}, {127, 28}, {128, 29}, {100000, 29}};
  for (const Row& row : rows) EXPECT_EQ(BlockStore::freeListIndex(row.pages), row.list) << row.pages;
}

TEST_F(BlockStoreTest, FirstExpansionCommitsInitialSizeAtStartOfReservation) {
  BlockStore& store = make();
  const HeapRegion* region = store.regions();
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->next, nullptr);
  EXPECT_EQ(store.tableEntries(), 256u);
  EXPECT_EQ(static_cast<size_t>(region->commitTop - region->base), 256 * kPage);
  // 16 MB is 4096 pages, so the region can grow far past the 256 committed ones without a new
  // reservation.
  EXPECT_EQ(static_cast<size_t>(region->reserveTop - region->base), 16u * 1024 * 1024);
  EXPECT_EQ(region->firstIndex, 0u);
  // The table and one record page are the only pages in use.
  EXPECT_EQ(store.bookkeepingPages(), 1u);
  EXPECT_EQ(store.pagesInUse() + freePages(), 256u);
  EXPECT_EQ(store.heapSize(), 256u);
  EXPECT_EQ(static_cast<const void*>(store.table()), static_cast<const void*>(region->base));
  EXPECT_EQ(store.peakBytes(), 256 * kPage);
}

TEST_F(BlockStoreTest, AlignedRequestCarvesSkipAndTail) {
  make();
  std::vector<char*> pages = takeAllPages();
  ASSERT_GT(pages.size(), 40u);
  // An 8-page run starting at a page number of the form 4k + 1.
  size_t first = 0;
  while (pageNumber(pages[first]) % 4 != 1 || pages[first + 7] != pages[first] + 7 * kPage) ++first;
  // The entries are distinct and sorted, so finding the one seven places on exactly seven pages
  // higher proves that the whole run is contiguous.
  char* block = pages[first];
  // The pages around the run are still allocated, so merging stops at its ends and gives exactly 8
  // pages, which belong on list 7.
  for (size_t i = 0; i < 8; ++i) release(pages[first + i]);
  ASSERT_EQ(listEntries(7).size(), 1u);  // coalesced into one 8-page block
  EXPECT_EQ(listEntries(7)[0]->baseAddr, block);

  // The run starts at 4k + 1, so the next multiple of 4 is 3 pages in. The 8 pages split into a
  // skip of 3 (list 2), the block of 3, and a tail of 2 (list 1) starting at page 6.
  void* p = alloc(3, 4, false);
  EXPECT_EQ(p, block + 3 * kPage);
  EXPECT_EQ(pageNumber(p) % 4, 0u);
  ASSERT_EQ(listEntries(2).size(), 1u);
  EXPECT_EQ(listEntries(2)[0]->baseAddr, block);
  ASSERT_EQ(listEntries(1).size(), 1u);
  EXPECT_EQ(listEntries(1)[0]->baseAddr, block + 6 * kPage);
  EXPECT_EQ(store_->blockSize(p), 3u);
  // Page 5 is the last page of the block, so this checks that an interior address also leads to
  // its owner.
  EXPECT_EQ(store_->blockContaining(block + 5 * kPage)->baseAddr, p);
}

TEST_F(BlockStoreTest, SixteenPagesComeFromSortedListFifteen) {
  make();
  std::vector<char*> pages = takeAllPages();
  // Free a 20-page run and then a 17-page run (apart from each other).
  auto freeRun = [&](size_t from, size_t count) {
    for (size_t i = 0; i < count; ++i) release(pages[from + i]);
    return pages[from];
  };
  // Pages 30 to 39 stay allocated between the two runs, which keeps them from merging.
  char* twenty = freeRun(10, 20);
  char* seventeen = freeRun(40, 17);
  std::vector<const HeapBlock*> list = listEntries(15);
  ASSERT_EQ(list.size(), 2u);
  // The 20-page run was freed first, so finding 17 in front shows ordering by size, not by time of
  // release.
  EXPECT_EQ(list[0]->size, 17u);
  EXPECT_EQ(list[1]->size, 20u);
  void* p = alloc(16, 1, false);
  EXPECT_EQ(p, seventeen);
  ASSERT_EQ(listEntries(0).size(), 1u);  // the one page left over
  EXPECT_EQ(listEntries(0)[0]->baseAddr, seventeen + 16 * kPage);
  EXPECT_EQ(listEntries(15).size(), 1u);
  EXPECT_EQ(listEntries(15)[0]->baseAddr, twenty);
}

TEST_F(BlockStoreTest, AdjacentReleasesCoalesce) {
  make();
  std::vector<char*> pages = takeAllPages();
  (void)pages;
  release(pages[20]);
  release(pages[21]);
  release(pages[22]);
  ASSERT_EQ(listEntries(2).size(), 1u);
  EXPECT_EQ(listEntries(2)[0]->baseAddr, pages[20]);
  EXPECT_TRUE(listEntries(0).empty());
  // The released pages were zeroed and are handed out dirty-marked.
  bool zero = true;
  // Calls the store directly to see the raw zero flag. The pages are not added to the in-use
  // count, which this test does not read.
  char* again = static_cast<char*>(store_->allocBlock(3, false, zero, 1));
  EXPECT_EQ(again, pages[20]);
  EXPECT_TRUE(zero);
  EXPECT_EQ(again[0] | again[3 * kPage - 1], 0);
}

TEST_F(BlockStoreTest, LargeRequestsLiveOutsideTheTable) {
  make();
  size_t entries = store_->tableEntries();
  char* p = static_cast<char*>(alloc(300));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(store_->tableEntries(), entries);
  EXPECT_EQ(store_->largePages(), 300u);
  EXPECT_EQ(store_->blockContaining(p), nullptr);
  EXPECT_EQ(store_->blockSize(p), 300u);
  std::memset(p, 0x5a, 300 * kPage);
  // 256 pages already count as large, as the largePages() check after the first release shows.
  // Allocating this before p is released also keeps it from landing on p's old addresses and
  // upsetting the isMapped() checks.
  char* aligned = static_cast<char*>(alloc(256, 64));
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(pageNumber(aligned) % 64, 0u);
  release(p);
  EXPECT_FALSE(isMapped(p));
  EXPECT_FALSE(isMapped(p + 299 * kPage));
  EXPECT_EQ(store_->largePages(), 256u);
  release(aligned);
  EXPECT_EQ(store_->largePages(), 0u);
}

TEST_F(BlockStoreTest, HardLimitRefusesExpansion) {
  config_.hardLimit = 300;
  make();
  takeAllPages();
  // 256 + 64 = 320 pages would pass the limit of 300. expand() returns 0 on success and this
  // non-zero code when refused.
  EXPECT_EQ(store_->expand(64), 7);
  // 256 + 40 = 296 would fit by itself, so the refusal shows that growth takes more than the bare
  // request.
  EXPECT_EQ(alloc(40), nullptr);
  EXPECT_NE(alloc(20), nullptr);  // 256 + 32 pages still fit under 300
}

// Random allocations and frees against a plain model of what is live.
TEST_F(BlockStoreTest, RandomWorkloadKeepsBlocksDisjointAndTableConsistent) {
  config_.initialSize = 0;  // every expansion moves or grows the table
  make();
  std::mt19937 random(1234);
  std::map<char*, size_t> live;
  for (int step = 0; step < 3000; ++step) {
    // Two steps in three allocate, so the live set keeps growing and the store has to expand
    // repeatedly.
    if (live.empty() || random() % 3 != 0) {  // allocate
      size_t pages = 1 + random() % (random() % 8 == 0 ? 300 : 40);
      size_t alignment = size_t{1} << (random() % 4);
      bool clean = false;
      char* p = static_cast<char*>(alloc(pages, alignment, true, &clean));
      ASSERT_NE(p, nullptr);
      // Every block gets its first and last byte set to 1 below, so a reused block wrongly
      // reported as clean can be caught here.
      if (clean) {
        ASSERT_EQ(p[0], 0);
        ASSERT_EQ(p[pages * kPage - 1], 0);
      }
      ASSERT_EQ(pageNumber(p) % alignment, 0u);
      // The live blocks are already known to be disjoint, so comparing with the nearest one on
      // each side is enough. lower_bound also finds a block at p itself, and the check then fails
      // because the same address was handed out twice.
      auto next = live.lower_bound(p);
      if (next != live.end()) {
        ASSERT_LE(p + pages * kPage, next->first);
      }
      if (next != live.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + prev->second * kPage, p);
      }
      p[0] = 1;
      p[pages * kPage - 1] = 1;
      live[p] = pages;
    } else {
      auto it = live.begin();
      std::advance(it, random() % live.size());
      ASSERT_EQ(store_->blockSize(it->first), it->second);
      release(it->first);
      live.erase(it);
    }
  }
  size_t livePages = 0;
  size_t liveLarge = 0;
  for (auto& [p, pages] : live) {
    EXPECT_EQ(store_->blockSize(p), pages);
    // Large blocks have no table entry, so a null result sorts them into liveLarge. Asking for the
    // last page also checks that the table covers the block to its end.
    if (const HeapBlock* block = store_->blockContaining(p + (pages - 1) * kPage)) {
      EXPECT_EQ(block->baseAddr, p);
      EXPECT_TRUE(block->inUse());
      livePages += pages;
    } else {
      liveLarge += pages;
    }
  }
  EXPECT_EQ(store_->largePages(), liveLarge);
  // Everything in the table is either in use (live, table, records) or free.
  EXPECT_EQ(store_->pagesInUse() - liveLarge + freePages(), store_->tableEntries());
  // Not an equality, because the table and record pages count as in use too.
  EXPECT_GE(store_->pagesInUse() - liveLarge, livePages);
}

// The size index and the table that moves by remapping must not change
// which block a request gets or where a freed block goes: checked against the
// lists walked entry by entry, in every configuration, over blocks of every
// list (sizes above the index included) and table moves.
TEST_F(BlockStoreTest, RequestsAndReleasesFollowTheListsWalkedInOrder) {
  struct Setup {
    const char* name;
    bool virtualMemory;
    bool decommit;
    size_t initialSize;
  };
  // The second setup starts with 12800 pages, well over the 4096 that a 16 MB reservation holds.
  const Setup setups[] = {{"virtual memory", true, false, 0},
                          {"virtual memory, large first run", true, false, 3 * 4096 + 512},
                          {"decommitting", true, true, 4096},
                          {"without virtual memory", false, false, 0}};
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    // The old store still points to config_, so it must let go of its memory before the
    // configuration is overwritten and make() replaces it.
    if (store_) store_->releaseAll(false);
    config_ = PageHeapConfig::defaultsWithoutEnvironment();
    config_.useVirtualMemory = setup.virtualMemory;
    config_.decommit = setup.decommit;
    config_.initialSize = setup.initialSize;
    make();
    std::mt19937 random(99);
    std::map<char*, size_t> live;
    // The committed entry the walk of the lists picks, and the skip it needs.
    auto expected = [&](size_t pages, size_t alignment, size_t& skip) -> const HeapBlock* {
      for (int index = BlockStore::freeListIndex(pages); index < BlockStore::kFreeLists; ++index) {
        for (const HeapBlock* e : listEntries(index)) {
          size_t number = pageNumber(e->baseAddr);
          // Pages to pass over to reach the alignment, a power of two. For alignment 4 and page
          // number 4k + 1 it is 3 & (4 - 1) = 3; for 4k it is 3 & (4 - 0) = 0. It is overwritten
          // for each entry tried, so it means something only when an entry is returned.
          skip = (alignment - 1) & (alignment - (number & (alignment - 1)));
          if (e->committed && e->size >= pages + skip) return e;
        }
      }
      return nullptr;
    };
    auto checkSorted = [&] {
      // Lists below 15 hold a single size each, so order by size matters only from here on.
      // Committed and uncommitted entries may interleave; each kind has to ascend by itself.
      for (int index = 15; index < BlockStore::kFreeLists; ++index) {
        size_t lastCommitted = 0, lastUncommitted = 0;
        for (const HeapBlock* e : listEntries(index)) {
          size_t& last = e->committed ? lastCommitted : lastUncommitted;
          ASSERT_GE(e->size, last) << "list " << index;
          last = e->size;
        }
      }
    };
    for (int step = 0; step < 2500; ++step) {
      uint32_t roll = random() % 16;
      if (setup.decommit && roll == 0) {
        store_->decommitPass();
      } else if (live.empty() || roll < 9) {
        // Roll 1 asks for up to 6000 pages, rolls 0, 2 and 3 for up to 300, and the rest for up to
        // 40. When decommitting is on, roll 0 goes to the pass above instead.
        size_t pages = 1 + random() % (roll == 1 ? 6000 : roll < 4 ? 300 : 40);
        size_t alignment = size_t{1} << (random() % 3);
        size_t skip = 0;
        const HeapBlock* want = expected(pages, alignment, skip);
        // Computed before alloc(), which may split or relist the entry that want points to. A null
        // want means no committed entry fits, and then the address is left open.
        char* wantAddress = want ? want->baseAddr + skip * kPage : nullptr;
        char* p = static_cast<char*>(alloc(pages, alignment));
        ASSERT_NE(p, nullptr);
        if (wantAddress) {
          ASSERT_EQ(p, wantAddress) << pages << " pages, alignment " << alignment;
        }
        std::memset(p, 1, kPage);
        live[p] = pages;
      } else {
        auto it = live.begin();
        std::advance(it, random() % live.size());
        char* p = it->first;
        release(p);
        live.erase(it);
        // Null for a large block, which has no table entry. Otherwise the block may have merged
        // with its neighbours, so it can start below p and its own size decides the list.
        if (const HeapBlock* block = store_->blockContaining(p)) {
          // Released blocks go before the first entry of at least their size
          // (sorted lists) or to the tail (the others).
          ASSERT_TRUE(block->isFree());
          const HeapBlock* sentinel = store_->freeList(BlockStore::freeListIndex(block->size));
          if (block->size >= 16) {
            const HeapBlock* before = store_->prevFree(block);
            // Strictly smaller, so a freed block goes ahead of equals: a 20 joining 17 and 20
            // lands between them.
            ASSERT_TRUE(before == sentinel || before->size < block->size);
          } else {
            ASSERT_EQ(store_->nextFree(block), sentinel);
          }
        }
      }
      checkSorted();
      // A failed ASSERT inside checkSorted leaves only the lambda, so the test has to stop itself
      // here.
      if (HasFatalFailure()) return;
    }
    for (auto& [p, pages] : live) {
      ASSERT_EQ(store_->blockSize(p), pages);
      // The mark written at allocation must have outlived all later table moves, splits and
      // decommit passes.
      ASSERT_EQ(p[0], 1);
    }
  }
}

TEST_F(BlockStoreTest, DecommitPassGivesPagesBackAndRecommitsOnDemand) {
  config_.decommit = true;
  config_.initialSize = 64;
  make();
  std::vector<void*> blocks;
  // 20 blocks of 30 pages need 600 pages, far beyond the initial 64, so the releases leave plenty
  // of free space for the pass to give back.
  for (int i = 0; i < 20; ++i) blocks.push_back(alloc(30));
  for (void* p : blocks) release(p);
  size_t before = store_->heapSize();
  store_->decommitPass();
  EXPECT_GT(store_->decommittedPages(), 0u);
  EXPECT_LT(store_->heapSize(), before);
  // The pass does not shrink the heap below its initial size.
  EXPECT_GE(store_->heapSize(), 64u);
  // A request larger than the committed free space reuses the gap.
  size_t entries = store_->tableEntries();
  char* big = static_cast<char*>(alloc(200));
  ASSERT_NE(big, nullptr);
  // Writing to every page proves that the recommitted memory is usable; the unchanged entry count
  // shows that the table did not grow for it.
  std::memset(big, 1, 200 * kPage);
  EXPECT_EQ(store_->tableEntries(), entries);
}

// Without virtual memory the pass gives nothing back yet (see decommitPass):
// the free regions stay part of the heap.
TEST_F(BlockStoreTest, WithoutVirtualMemoryTheDecommitPassKeepsFreeRegions) {
  config_.decommit = true;
  config_.useVirtualMemory = false;
  config_.initialSize = 64;
  make();
  std::vector<void*> blocks;
  for (int i = 0; i < 20; ++i) blocks.push_back(alloc(30));
  for (void* p : blocks) release(p);
  size_t before = store_->heapSize();
  store_->decommitPass();
  EXPECT_EQ(store_->decommittedPages(), 0u);
  EXPECT_EQ(store_->heapSize(), before);
  // The kept pages serve the next request without growing the heap.
  ASSERT_NE(alloc(30), nullptr);
  EXPECT_EQ(store_->heapSize(), before);
}

TEST_F(BlockStoreTest, SilentWhenNotVerbose) {
  // Static so that the hook can reach it without a capture. It therefore outlives the test and is
  // cleared for repeated runs.
  static std::string captured;
  captured.clear();
  setLogOutputHook([](const char* text) { captured += text; });
  config_.initialSize = 0;
  make();
  for (int i = 0; i < 10; ++i) alloc(100);
  EXPECT_TRUE(captured.empty()) << captured;
  // Takes effect on the existing store because it reads config_ through its pointer. The 6000
  // pages requested next exceed a 16 MB reservation, so the store has to grow while logging is on.
  config_.verbose = true;
  for (int i = 0; i < 60; ++i) alloc(100);
  config_.verbose = false;
  EXPECT_NE(captured.find("heap expanded by"), std::string::npos) << captured;
  EXPECT_NE(captured.find("bytes reserved\n"), std::string::npos);
  // The hook outlives the fixture, so it is removed here. The checks above are EXPECTs, which do
  // not return early, so a failure still reaches this line.
  setLogOutputHook(nullptr);
}

}  // namespace
}  // namespace qz
