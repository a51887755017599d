#pragma once
// The page heap's block store: turns reserved address space into 4 KB heap
// pages, hands out runs of pages (blocks) and takes them back. For
// src/memory/ only. Every operation runs under the heap lock.
//
// Design note: the block table has one HeapBlock per heap page so that a
// lookup by address is one region walk and one index. Only a block's first
// entry describes it; the other entries of the block are zero. Each run of
// contiguous pages ends in a terminal entry (size 0) that stops coalescing.
// A table of page-granular bitmaps would be smaller, but could not keep the
// free-list links inside the entries. The links are numbers, not addresses
// (BlockStore::linkOf), so the table moves without rewriting them.

#include <cstddef>
#include <cstdint>

namespace qz {

class PageHeap;
struct PageHeapConfig;

/// One entry of the block table.
struct HeapBlock {
  char* baseAddr = nullptr;    ///< First page; null in non-first and terminal entries.
  size_t size = 0;             ///< Pages; 0 in non-first and terminal entries.
  size_t sizePrevious = 0;     ///< Pages of the preceding block of the run, 0 for the first.
  size_t prevLink = 0;         ///< Free-list links (BlockStore::linkOf); both 0 while in use.
  size_t nextLink = 0;
  bool committed = false;      ///< Backed by memory.
  bool dirty = false;          ///< May hold old data.

  bool isFree() const noexcept { return prevLink != 0; }
  bool inUse() const noexcept { return prevLink == 0 && size != 0; }
  char* endAddr() const noexcept { return baseAddr + size * 4096; }
};

/// One reservation of address space.
struct HeapRegion {
  HeapRegion* next = nullptr;   ///< Newest first.
  char* base = nullptr;
  char* reserveTop = nullptr;
  char* commitTop = nullptr;
  size_t firstIndex = 0;        ///< First table index; kLargeRegion for a large block.
  char* blockStart = nullptr;   ///< Large regions: the (aligned) block inside.
  static constexpr size_t kLargeRegion = ~size_t{0};
};

/// Virtual memory primitives, on 4 KB multiples.
void* reserveAddressSpace(void* hint, size_t length);
bool commitPages(void* address, size_t length);
bool releaseAddressSpace(void* address, size_t length);
bool decommitPages(void* address, size_t length);
void* randomReservationHint();

/// The block manager of one heap (partition 0).
class BlockStore {
 public:
  static constexpr size_t kPageSize = 4096;
  static constexpr int kFreeLists = 30;
  static constexpr size_t kRegionPages = 4096;   ///< 16 MB reservations.
  static constexpr size_t kLargeBlockPages = 256;
  /// Sizes below this have a direct entry in the sorted lists' size index.
  static constexpr size_t kIndexedPages = 4096;

  /// `config` is read live (limits and switches); `owner` may be null for a
  /// standalone store (no external memory, no free-memory request).
  BlockStore(PageHeap* owner, const PageHeapConfig* config);
  ~BlockStore();
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;

  /// A free block of exactly `pages` pages aligned to `alignment` pages, or
  /// null. Clears `needsZeroing` when the block is clean.
  void* allocBlock(size_t pages, bool expand, bool& needsZeroing, size_t alignment);
  /// Zeroes the block and returns it (or releases its large region).
  /// Returns the pages released, 0 for an unknown address.
  size_t releaseBlock(void* address);
  size_t blockSize(const void* address) const;
  const HeapBlock* blockContaining(const void* address) const;

  /// Grows the heap by at least `pages` pages; 0 or an error code 1..7.
  int expand(size_t pages);
  /// Gives free pages back to the system (decommit switch on).
  void decommitPass();
  size_t dumpRegions(bool full = false) const;
  /// Releases every region; reports unfreed blocks when verbose.
  void releaseAll(bool aborted);

  size_t heapSize() const;                ///< Without external memory.
  size_t tableEntries() const noexcept { return entries_; }
  size_t decommittedPages() const noexcept { return decommitted_; }
  size_t largePages() const noexcept { return largePages_; }
  size_t pagesInUse() const noexcept { return inUse_; }
  size_t bookkeepingPages() const noexcept { return bookkeeping_; }
  size_t peakBytes() const noexcept { return peakBytes_; }
  void addInUse(size_t pages) noexcept { inUse_ += pages; }
  void removeInUse(size_t pages) noexcept { inUse_ -= pages; }

  /// Free-list index of a block of `pages` pages.
  static int freeListIndex(size_t pages) noexcept;
  /// Head sentinel of list `index` (tests).
  const HeapBlock* freeList(int index) const noexcept { return &freeLists_[index]; }
  /// The entries a free-list link leads to (the sentinel at the end).
  const HeapBlock* nextFree(const HeapBlock* e) const noexcept { return at(e->nextLink); }
  const HeapBlock* prevFree(const HeapBlock* e) const noexcept { return at(e->prevLink); }
  const HeapRegion* regions() const noexcept { return regions_; }
  const HeapBlock* table() const noexcept { return table_; }

 private:
  // Fields follow the block manager's order.
  PageHeap* owner_;
  const PageHeapConfig* config_;
  HeapRegion* spareRegions_ = nullptr;
  char* nextRegionRecord_ = nullptr;   ///< Null when a new record page is needed.
  HeapRegion* regions_ = nullptr;
  HeapBlock* table_ = nullptr;
  size_t entries_ = 0;
  size_t decommitted_ = 0;
  size_t bookkeeping_ = 0;
  HeapBlock freeLists_[kFreeLists];
  size_t largePages_ = 0;
  size_t inUse_ = 0;
  bool useVirtualMemory_ = true;
  size_t peakBytes_ = 0;
  size_t slots_ = 0;             ///< Table slots used: page entries plus terminals.
  size_t tablePages_ = 0;        ///< Pages of the block holding the table.
  char* lastRunEnd_ = nullptr;   ///< Address after the last page of the last run.
  // For every size from 16 to kIndexedPages - 1: the link of the first
  // committed free block of that size in its list (0 none), and a bit per
  // size that has one. Larger committed blocks of the last list: the first.
  size_t uncommittedFree_ = 0;   ///< Uncommitted entries (all in the last list).
  uint32_t sizeHead_[kIndexedPages] = {};
  uint64_t sizeBits_[kIndexedPages / 64] = {};
  size_t hugeHead_ = 0;

  // Free-list links: 0 none, 1..kFreeLists a sentinel, then table indexes.
  size_t linkOf(const HeapBlock* e) const noexcept {
    if (e >= freeLists_ && e < freeLists_ + kFreeLists) return static_cast<size_t>(e - freeLists_) + 1;
    return static_cast<size_t>(e - table_) + kFreeLists + 1;
  }
  HeapBlock* at(size_t link) const noexcept {
    return link <= kFreeLists ? const_cast<HeapBlock*>(&freeLists_[link - 1]) : table_ + (link - kFreeLists - 1);
  }
  HeapBlock* linkNext(const HeapBlock* e) const noexcept { return at(e->nextLink); }
  HeapBlock* linkPrev(const HeapBlock* e) const noexcept { return at(e->prevLink); }
  // The sorted lists' size index (committed entries only; see insertFree).
  HeapBlock* firstAtLeast(int index, size_t pages) const;
  void noteInserted(HeapBlock* block);
  void noteRemoved(HeapBlock* block);
  HeapBlock* nextCommitted(HeapBlock* block) const;
  HeapBlock* entryFor(const void* address) const;
  size_t tableCapacity() const noexcept { return tablePages_ * kPageSize / sizeof(HeapBlock); }
  HeapRegion* newestTableRegion() const;
  void relocateTable(HeapBlock* newTable, size_t oldTablePages);
  HeapBlock* findFree(size_t pages, size_t alignment);
  HeapBlock* carve(HeapBlock* block, size_t pages, size_t skip);
  HeapBlock* split(HeapBlock* block, size_t pages);
  void addToFreeList(HeapBlock* block, bool dirty);
  void insertFree(HeapBlock* block);
  void removeFromFreeList(HeapBlock* block);
  HeapBlock* nextBlock(HeapBlock* block) const;
  HeapBlock* prevBlock(HeapBlock* block) const;
  void* allocLargeRegion(size_t pages, size_t alignment);
  HeapRegion* newRegionRecord();
  void freeRegionRecord(HeapRegion* region);
  HeapRegion* addRegion(char* base, char* reserveTop, char* commitTop, size_t firstIndex);
  void removeRegion(HeapRegion* region);
  HeapRegion* regionFor(const void* address) const;
  bool commitCandidate(HeapBlock* block, size_t pages);
  void decommitBlock(HeapBlock* block);
  void removeBlockFromTable(HeapBlock* block);
  void updatePeak();
  size_t externalPages() const;
  void requestFree(size_t pages);
  bool verbose() const;
  uint64_t hardLimit() const;
  uint64_t softLimit() const;
};

}  // namespace qz
