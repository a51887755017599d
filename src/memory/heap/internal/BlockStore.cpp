#include "memory/heap/internal/BlockStore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory/heap/HeapConfig.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {

constexpr size_t kPage = BlockStore::kPageSize;

size_t roundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// Bob Jenkins' small fast generator (32-bit), one per process.
struct SmallFastRandom {
  uint32_t a, b, c, d;
  uint32_t next() {
    auto rot = [](uint32_t x, int k) { return (x << k) | (x >> (32 - k)); };
    uint32_t e = a - rot(b, 27);
    a = b ^ rot(c, 17);
    b = c + d;
    c = d + e;
    d = e + a;
    return d;
  }
  void seed(uint32_t s) {
    a = 0xf1ea5eed;
    b = c = d = s;
    for (int i = 0; i < 20; ++i) next();
  }
};

SpinLock gRandomLock;
SmallFastRandom gRandom;
bool gRandomSeeded = false;

}  // namespace

// ---- Virtual memory primitives ---------------------------------------------------------
// NOTE: reservations are PROT_NONE mappings; commit is mprotect to read-write
// and decommit gives the pages back with MADV_DONTNEED before protecting
// them again, so a reservation never changes its address.

void* randomReservationHint() {
  SpinLockGuard guard(gRandomLock);
  if (!gRandomSeeded) {
    int local = 0;
    gRandom.seed(static_cast<uint32_t>(getpid()) ^
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local)));
    gRandomSeeded = true;
  }
  uint64_t hint = (uint64_t{1} << 36) | (gRandom.next() & ~uint32_t{0xFFF});
  return reinterpret_cast<void*>(hint);
}

void* reserveAddressSpace(void* hint, size_t length) {
  if (length == 0) return nullptr;
  if (!hint) {
    void* p = mmap(randomReservationHint(), length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    registerLeakRoot(p, length);
    return p;
  }
  // A caller-given place must be met exactly and must not replace a
  // mapping that is already there.
  void* p = mmap(hint, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (p != hint) {
    munmap(p, length);
    return nullptr;
  }
  registerLeakRoot(p, length);
  return p;
}

bool commitPages(void* address, size_t length) {
  return mprotect(address, length, PROT_READ | PROT_WRITE) == 0;
}

// A run the heap grows by is about to be used page by page: one call makes
// it resident instead of a fault on each page's first touch (several times
// dearer, and on some virtual machines far more). Failure is harmless.
static void populatePages(void* address, size_t length) {
#ifdef MADV_POPULATE_WRITE
  madvise(address, length, MADV_POPULATE_WRITE);
#else
  (void)address;
  (void)length;
#endif
}

bool releaseAddressSpace(void* address, size_t length) {
  unregisterLeakRoots(address, length);
  return munmap(address, length) == 0;
}

bool decommitPages(void* address, size_t length) {
  if (madvise(address, length, MADV_DONTNEED) != 0) return false;
  return mprotect(address, length, PROT_NONE) == 0;
}

// ---- Construction -----------------------------------------------------------------------

BlockStore::BlockStore(PageHeap* owner, const PageHeapConfig* config)
    : owner_(owner), config_(config), useVirtualMemory_(config ? config->useVirtualMemory : true) {
  for (HeapBlock& sentinel : freeLists_) {
    sentinel.prevLink = sentinel.nextLink = linkOf(&sentinel);
    sentinel.committed = sentinel.dirty = true;
  }
}

BlockStore::~BlockStore() = default;

int BlockStore::freeListIndex(size_t pages) noexcept {
  if (pages <= 16) return static_cast<int>(pages) - 1;
  if (pages <= 127) return static_cast<int>(pages >> 3) + 13;
  return kFreeLists - 1;
}

size_t BlockStore::heapSize() const { return entries_ - decommitted_ + largePages_; }

size_t BlockStore::externalPages() const {
  return owner_ ? static_cast<size_t>(owner_->externalBytes_ / kPage) : 0;
}

void BlockStore::requestFree(size_t pages) {
  if (owner_) owner_->freeMemory(pages);
}

bool BlockStore::verbose() const { return config_ && config_->verbose; }
uint64_t BlockStore::hardLimit() const { return config_ ? config_->hardLimit : PageHeapConfig::kNoHardLimit; }
uint64_t BlockStore::softLimit() const { return config_ ? config_->softLimit : 0; }

void BlockStore::updatePeak() {
  size_t bytes = (entries_ + largePages_ - decommitted_) * kPage;
  if (bytes > peakBytes_) peakBytes_ = bytes;
}

// ---- Regions -------------------------------------------------------------------------------

HeapRegion* BlockStore::newRegionRecord() {
  if (spareRegions_) {
    HeapRegion* region = spareRegions_;
    spareRegions_ = region->next;
    *region = HeapRegion{};
    return region;
  }
  if (!nextRegionRecord_) return nullptr;
  auto* region = new (nextRegionRecord_) HeapRegion{};
  nextRegionRecord_ += sizeof(HeapRegion);
  // The page is used up when the next record would not fit.
  uintptr_t offset = reinterpret_cast<uintptr_t>(nextRegionRecord_) % kPage;
  if (offset == 0 || offset + sizeof(HeapRegion) > kPage) nextRegionRecord_ = nullptr;
  return region;
}

void BlockStore::freeRegionRecord(HeapRegion* region) {
  region->next = spareRegions_;
  spareRegions_ = region;
}

HeapRegion* BlockStore::addRegion(char* base, char* reserveTop, char* commitTop, size_t firstIndex) {
  HeapRegion* region = newRegionRecord();
  if (!region) return nullptr;
  region->base = base;
  region->reserveTop = reserveTop;
  region->commitTop = commitTop;
  region->firstIndex = firstIndex;
  region->next = regions_;
  regions_ = region;
  return region;
}

void BlockStore::removeRegion(HeapRegion* region) {
  for (HeapRegion** link = &regions_; *link; link = &(*link)->next) {
    if (*link == region) {
      *link = region->next;
      freeRegionRecord(region);
      return;
    }
  }
}

HeapRegion* BlockStore::regionFor(const void* address) const {
  auto* p = static_cast<const char*>(address);
  for (HeapRegion* region = regions_; region; region = region->next) {
    if (p >= region->base && p < region->commitTop) return region;
  }
  return nullptr;
}

HeapRegion* BlockStore::newestTableRegion() const {
  for (HeapRegion* region = regions_; region; region = region->next) {
    if (region->firstIndex != HeapRegion::kLargeRegion) return region;
  }
  return nullptr;
}

HeapBlock* BlockStore::entryFor(const void* address) const {
  HeapRegion* region = regionFor(address);
  if (!region || region->firstIndex == HeapRegion::kLargeRegion) return nullptr;
  size_t index = region->firstIndex + static_cast<size_t>(static_cast<const char*>(address) - region->base) / kPage;
  return index < slots_ ? &table_[index] : nullptr;
}

// ---- Free lists -------------------------------------------------------------------------------

HeapBlock* BlockStore::nextBlock(HeapBlock* block) const { return block + block->size; }

HeapBlock* BlockStore::prevBlock(HeapBlock* block) const {
  return block->sizePrevious ? block - block->sizePrevious : nullptr;
}

// The sorted lists hold uncommitted blocks only in the last list, and only
// when the decommit switch is on. Without them a sorted list is in size
// order, so the first entry of at least a size is the first entry of the
// smallest size present at or above it: the size index answers that without
// a walk (a fragmented heap of gigabytes has thousands of such blocks).
HeapBlock* BlockStore::firstAtLeast(int index, size_t pages) const {
  HeapBlock* sentinel = const_cast<HeapBlock*>(&freeLists_[index]);
  if (index == kFreeLists - 1 && uncommittedFree_ != 0) return linkNext(sentinel);  // mixed: walk it all
  if (pages < kIndexedPages) {
    // The sizes list `index` holds: [low, top).
    const bool last = index == kFreeLists - 1;
    size_t low = last ? 128 : index == 15 ? 16 : static_cast<size_t>(index - 13) * 8;
    size_t top = last ? kIndexedPages : static_cast<size_t>(index - 13) * 8 + 8;
    size_t from = std::max(pages, low);
    for (size_t word = from / 64; word * 64 < top; ++word) {
      uint64_t bits = sizeBits_[word];
      if (word == from / 64) bits &= ~uint64_t{0} << (from % 64);
      if (bits == 0) continue;
      size_t size = word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
      if (size >= top) break;
      return at(sizeHead_[size]);
    }
    if (index != kFreeLists - 1) return sentinel;
  }
  // Above the index: from the first huge block on (few: each is 16 MB or more).
  HeapBlock* e = hugeHead_ ? at(hugeHead_) : sentinel;
  while (e != sentinel && e->size < pages) e = linkNext(e);
  return e;
}

HeapBlock* BlockStore::nextCommitted(HeapBlock* block) const {
  for (HeapBlock* e = linkNext(block); !(e >= freeLists_ && e < freeLists_ + kFreeLists); e = linkNext(e)) {
    if (e->committed) return e;
  }
  return nullptr;
}

void BlockStore::noteInserted(HeapBlock* block) {
  if (!block->committed) {
    ++uncommittedFree_;
    return;
  }
  if (block->size < 16) return;
  // Placed before the first entry of at least its size, the block comes
  // before every committed entry of its size and of any larger size.
  size_t link = linkOf(block);
  if (block->size < kIndexedPages) {
    sizeHead_[block->size] = static_cast<uint32_t>(link);
    sizeBits_[block->size / 64] |= uint64_t{1} << (block->size % 64);
  } else if (hugeHead_ == 0 || at(hugeHead_)->size >= block->size) {
    hugeHead_ = link;
  }
}

void BlockStore::noteRemoved(HeapBlock* block) {
  if (!block->committed) {
    --uncommittedFree_;
    return;
  }
  if (block->size < 16) return;
  size_t link = linkOf(block);
  if (block->size < kIndexedPages) {
    if (sizeHead_[block->size] != link) return;
    HeapBlock* following = nextCommitted(block);
    if (following && following->size == block->size) {
      sizeHead_[block->size] = static_cast<uint32_t>(linkOf(following));
    } else {
      sizeHead_[block->size] = 0;
      sizeBits_[block->size / 64] &= ~(uint64_t{1} << (block->size % 64));
    }
  } else if (hugeHead_ == link) {
    HeapBlock* following = nextCommitted(block);
    hugeHead_ = following ? linkOf(following) : 0;
  }
}

void BlockStore::insertFree(HeapBlock* block) {
  // Uncommitted blocks always go to the last list.
  int index = block->committed ? freeListIndex(block->size) : kFreeLists - 1;
  HeapBlock* sentinel = &freeLists_[index];
  HeapBlock* before = sentinel;  // insert before this entry
  if (index >= 15) {
    // Sorted lists, smallest first. Decommitted blocks in the last list go
    // before the first uncommitted entry of at least their size.
    HeapBlock* e = block->committed ? firstAtLeast(index, block->size) : linkNext(sentinel);
    for (; e != sentinel; e = linkNext(e)) {
      if (!block->committed && e->committed) continue;
      if (e->size >= block->size) {
        before = e;
        break;
      }
    }
  }
  HeapBlock* after = linkPrev(before);
  block->nextLink = linkOf(before);
  block->prevLink = before->prevLink;
  after->nextLink = before->prevLink = linkOf(block);
  if (index >= 15) noteInserted(block);
}

void BlockStore::removeFromFreeList(HeapBlock* block) {
  if (block->size >= 16 || !block->committed) noteRemoved(block);
  linkPrev(block)->nextLink = block->nextLink;
  linkNext(block)->prevLink = block->prevLink;
  block->prevLink = block->nextLink = 0;
}

void BlockStore::addToFreeList(HeapBlock* block, bool dirty) {
  block->dirty = dirty;
  // Coalesce with free neighbours of the same kind (committed or not).
  HeapBlock* prev = prevBlock(block);
  if (prev && prev->isFree() && prev->committed == block->committed) {
    removeFromFreeList(prev);
    prev->size += block->size;
    prev->dirty = prev->dirty || block->dirty;
    *block = HeapBlock{};
    block = prev;
  }
  HeapBlock* next = nextBlock(block);
  if (next->size != 0 && next->isFree() && next->committed == block->committed) {
    removeFromFreeList(next);
    block->size += next->size;
    block->dirty = block->dirty || next->dirty;
    *next = HeapBlock{};
  }
  nextBlock(block)->sizePrevious = block->size;
  insertFree(block);
}

HeapBlock* BlockStore::split(HeapBlock* block, size_t pages) {
  HeapBlock* second = block + pages;
  second->baseAddr = block->baseAddr + pages * kPage;
  second->size = block->size - pages;
  second->sizePrevious = pages;
  second->committed = block->committed;
  second->dirty = block->dirty;
  second->prevLink = second->nextLink = 0;
  block->size = pages;
  nextBlock(second)->sizePrevious = second->size;
  return second;
}

HeapBlock* BlockStore::carve(HeapBlock* block, size_t pages, size_t skip) {
  if (skip) {
    HeapBlock* aligned = split(block, skip);
    addToFreeList(block, block->dirty);
    block = aligned;
  }
  if (block->size > pages) {
    HeapBlock* rest = split(block, pages);
    addToFreeList(rest, rest->dirty);
  }
  return block;
}

HeapBlock* BlockStore::findFree(size_t pages, size_t alignment) {
  HeapBlock* candidate = nullptr;
  size_t candidateSkip = 0;
  for (int index = freeListIndex(pages); index < kFreeLists; ++index) {
    HeapBlock* sentinel = &freeLists_[index];
    // Entries smaller than the request cannot serve it, and in a sorted list
    // without uncommitted blocks they are all in front.
    HeapBlock* start = index >= 15 ? firstAtLeast(index, pages) : linkNext(sentinel);
    for (HeapBlock* e = start; e != sentinel; e = linkNext(e)) {
      size_t pageNumber = reinterpret_cast<uintptr_t>(e->baseAddr) / kPage;
      size_t skip = (alignment - 1) & (alignment - (pageNumber & (alignment - 1)));
      if (e->committed) {
        if (e->size >= pages + skip) {
          removeFromFreeList(e);
          return carve(e, pages, skip);
        }
        continue;
      }
      if (candidate) continue;
      // An uncommitted block may serve together with free neighbours.
      HeapBlock* first = e;
      size_t total = e->size;
      for (HeapBlock* p = prevBlock(first); p && p->isFree() && total < pages + skip; p = prevBlock(p)) {
        first = p;
        total += p->size;
      }
      size_t firstPage = reinterpret_cast<uintptr_t>(first->baseAddr) / kPage;
      size_t firstSkip = (alignment - 1) & (alignment - (firstPage & (alignment - 1)));
      HeapBlock* last = first;
      size_t span = 0;
      for (HeapBlock* q = first; q->size != 0 && q->isFree(); q = nextBlock(q)) {
        last = q;
        span += q->size;
        if (span >= pages + firstSkip) break;
      }
      (void)last;
      if (span >= pages + firstSkip) {
        candidate = first;
        candidateSkip = firstSkip;
      }
    }
  }
  if (!candidate) return nullptr;
  if (!commitCandidate(candidate, pages + candidateSkip)) return nullptr;
  return carve(candidate, pages, candidateSkip);
}

// Merges the free blocks from `first` until `pages` are covered into one
// committed block (unlinked from the lists).
bool BlockStore::commitCandidate(HeapBlock* first, size_t pages) {
  size_t span = 0;
  for (HeapBlock* q = first; span < pages; q = nextBlock(q)) span += q->size;
  // Commit each uncommitted part (or the whole merged range at once).
  size_t committedNow = 0;
  bool ok = true;
  if (config_ && config_->commitMergedAtOnce) {
    ok = commitPages(first->baseAddr, span * kPage);
    if (ok) {
      for (HeapBlock* q = first; q != first + span; q = nextBlock(q)) {
        if (!q->committed) committedNow += q->size;
      }
    }
  } else {
    for (HeapBlock* q = first; ok && q != first + span; q = nextBlock(q)) {
      if (q->committed) continue;
      ok = commitPages(q->baseAddr, q->size * kPage);
      if (ok) committedNow += q->size;
    }
  }
  if (!ok) return false;
  // Merge into one block.
  bool dirty = false;
  HeapBlock* q = first;
  while (q != first + span) {
    HeapBlock* following = nextBlock(q);
    removeFromFreeList(q);
    dirty = dirty || (q->committed && q->dirty);
    if (q != first) *q = HeapBlock{};
    q = following;
  }
  first->size = span;
  first->committed = true;
  first->dirty = dirty;
  nextBlock(first)->sizePrevious = span;
  decommitted_ -= committedNow;
  if (verbose()) memoryLog("recommitted %d pages\n", static_cast<int>(committedNow));
  return true;
}

// ---- Allocation -------------------------------------------------------------------------------

void* BlockStore::allocBlock(size_t pages, bool expandAllowed, bool& needsZeroing, size_t alignment) {
  if (pages == 0) return nullptr;
  if (alignment == 0) alignment = 1;
  // 1. The free lists.
  HeapBlock* block = findFree(pages, alignment);
  if (!block) {
    // 2. Grow, within the hard limit; near a limit, ask for memory first.
    if (!expandAllowed) return nullptr;
    uint64_t size = heapSize() + externalPages();
    if (size + pages > hardLimit() || (softLimit() != 0 && size + pages > softLimit())) {
      requestFree(pages);
      size = heapSize() + externalPages();
    }
    if (size + pages > hardLimit()) return nullptr;
    // 3. Large requests get a region of their own.
    if (useVirtualMemory_ && pages >= kLargeBlockPages) {
      void* address = allocLargeRegion(pages, alignment);
      if (address) needsZeroing = false;
      return address;
    }
    if (expand(pages + alignment - 1) != 0) return nullptr;
    block = findFree(pages, alignment);
    if (!block) return nullptr;
  }
  // 4. The block.
  if (!block->dirty) needsZeroing = false;
  return block->baseAddr;
}

void* BlockStore::allocLargeRegion(size_t pages, size_t alignment) {
  // A region record must be available before any memory is taken.
  if (!spareRegions_ && !nextRegionRecord_) {
    HeapBlock* page = findFree(1, 1);
    if (!page) {
      if (expand(1) != 0) return nullptr;
      page = findFree(1, 1);
    }
    if (!page) return nullptr;
    inUse_ += 1;
    bookkeeping_ += 1;
    nextRegionRecord_ = page->baseAddr;
  }
  size_t length = pages * kPage;
  size_t reserved = length;
  char* base = static_cast<char*>(reserveAddressSpace(nullptr, length));
  if (!base) return nullptr;
  char* start = base;
  size_t unit = alignment * kPage;
  if (reinterpret_cast<uintptr_t>(base) % unit != 0) {
    releaseAddressSpace(base, length);
    reserved = (pages + alignment - 1) * kPage;
    base = static_cast<char*>(reserveAddressSpace(nullptr, reserved));
    if (!base) return nullptr;
    start = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(base), unit));
  }
  if (!commitPages(start, length)) {
    releaseAddressSpace(base, reserved);
    return nullptr;
  }
  HeapRegion* region = addRegion(base, base + reserved, start + length, HeapRegion::kLargeRegion);
  if (!region) {
    releaseAddressSpace(base, reserved);
    return nullptr;
  }
  region->blockStart = start;
  largePages_ += pages;
  updatePeak();
  return start;
}

size_t BlockStore::releaseBlock(void* address) {
  HeapBlock* block = entryFor(address);
  if (!block) {
    // Outside the table: the block of a large region.
    HeapRegion* region = regionFor(address);
    if (!region || region->firstIndex != HeapRegion::kLargeRegion || region->blockStart != address) return 0;
    size_t pages = static_cast<size_t>(region->commitTop - static_cast<char*>(address)) / kPage;
    largePages_ -= pages;
    releaseAddressSpace(region->base, static_cast<size_t>(region->reserveTop - region->base));
    removeRegion(region);
    return pages;
  }
  // Only the start of a block in use may be released.
  if (block->baseAddr != address || !block->inUse()) return 0;
  size_t pages = block->size;
  std::memset(block->baseAddr, 0, pages * kPage);
  addToFreeList(block, true);
  return pages;
}

size_t BlockStore::blockSize(const void* address) const {
  if (HeapBlock* block = entryFor(address)) return block->baseAddr == address ? block->size : 0;
  HeapRegion* region = regionFor(address);
  if (region && region->firstIndex == HeapRegion::kLargeRegion && region->blockStart == address) {
    return static_cast<size_t>(region->commitTop - region->blockStart) / kPage;
  }
  return 0;
}

const HeapBlock* BlockStore::blockContaining(const void* address) const {
  HeapBlock* entry = entryFor(address);
  if (!entry) return nullptr;
  while (entry->size == 0 && entry > table_) --entry;
  return entry->size ? entry : nullptr;
}

// ---- Expansion ------------------------------------------------------------------------------------

// Moves the table to the start of a run just committed. The links are
// table indexes, so the entries move as they are. With virtual memory the
// old pages themselves move (a remap: no copy of a table that holds an
// entry for every page of a heap of gigabytes) and fresh pages take their
// place; the copy remains for what the remap refuses.
void BlockStore::relocateTable(HeapBlock* newTable, size_t oldTablePages) {
  HeapBlock* oldTable = table_;
  table_ = newTable;
  if (!oldTable || !slots_) return;
  const size_t bytes = oldTablePages * kPage;
  if (useVirtualMemory_ && reinterpret_cast<uintptr_t>(oldTable) % kPage == 0 && oldTablePages != 0) {
    void* moved = mremap(oldTable, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, newTable);
    if (moved == newTable) {
      void* refill = mmap(oldTable, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
                          -1, 0);
      if (refill == oldTable) return;
      // The old pages could not be mapped again: bring them back, copy.
      if (mremap(newTable, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, oldTable) != oldTable ||
          mmap(newTable, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1,
               0) != newTable) {
        std::abort();  // NOTE: neither place is mapped; nothing sound is left to do
      }
    }
  }
  std::memcpy(static_cast<void*>(newTable), oldTable, slots_ * sizeof(HeapBlock));
}

int BlockStore::expand(size_t askPages) {
  if (askPages == 0) return 0;
  // 1. Whole multiples of 32 pages.
  size_t runPages = roundUp(askPages, 32);
  const bool needRecordPage = !nextRegionRecord_ && !spareRegions_;
  const bool firstRun = table_ == nullptr;
  const size_t initialSize = config_ ? config_->initialSize : 0;
  // 2. Room for the table: its entries, the new pages, a terminal entry
  // (and one more while no record page exists).
  size_t newTablePages = 0;
  auto tablePagesFor = [&](size_t run) {
    size_t slots = slots_ + run + 1 + (needRecordPage ? 1 : 0);
    return roundUp(slots * sizeof(HeapBlock), kPage) / kPage;
  };
  if (firstRun && initialSize != 0) {
    newTablePages = tablePagesFor(runPages);  // carved from the run itself
  } else if (tablePagesFor(runPages) > tablePages_) {
    for (;;) {
      // The table grows by half at least: a heap that grows a little at a
      // time would otherwise copy its whole table every few expansions.
      newTablePages = std::max(tablePagesFor(runPages), tablePages_ + tablePages_ / 2);
      size_t grown = roundUp(askPages + newTablePages + 1 + (needRecordPage ? 1 : 0), 32);
      if (grown <= runPages) break;
      runPages = grown;
    }
  }
  // 3. The hard limit.
  if (heapSize() + externalPages() + runPages > hardLimit()) return 7;

  // 4. Obtain the memory.
  char* newBase = nullptr;
  HeapRegion* extended = nullptr;
  char* freshBase = nullptr;
  size_t freshReserved = 0;
  const size_t runBytes = runPages * kPage;
  if (useVirtualMemory_) {
    HeapRegion* newest = newestTableRegion();
    if (newest && static_cast<size_t>(newest->reserveTop - newest->commitTop) >= runBytes) {
      if (!commitPages(newest->commitTop, runBytes)) return 3;
      newBase = newest->commitTop;
      newest->commitTop += runBytes;
      extended = newest;
    } else {
      if (newest) {
        size_t tail = static_cast<size_t>(newest->reserveTop - newest->commitTop);
        size_t missing = runBytes - tail;
        size_t reserved = 0;
        if (runPages <= kRegionPages - 1 && reserveAddressSpace(newest->reserveTop, kRegionPages * kPage)) {
          reserved = kRegionPages * kPage;
        } else if (reserveAddressSpace(newest->reserveTop, missing)) {
          reserved = missing;
        }
        if (reserved) {
          if (tail && !commitPages(newest->commitTop, tail)) {
            releaseAddressSpace(newest->reserveTop, reserved);
            return 4;
          }
          if (!commitPages(newest->reserveTop, missing)) {
            if (tail) decommitPages(newest->commitTop, tail);
            releaseAddressSpace(newest->reserveTop, reserved);
            return 5;
          }
          if (verbose()) {
            memoryLog("reserved new region, %p - %p %s\n", static_cast<void*>(newest->reserveTop),
                      static_cast<void*>(newest->reserveTop + reserved), "contiguous");
          }
          newBase = newest->commitTop;
          newest->reserveTop += reserved;
          newest->commitTop = newBase + runBytes;
          extended = newest;
        }
      }
      if (!newBase) {
        freshReserved = runPages <= kRegionPages - 1 ? kRegionPages * kPage : runBytes;
        freshBase = static_cast<char*>(reserveAddressSpace(nullptr, freshReserved));
        if (!freshBase) return 1;
        if (!commitPages(freshBase, runBytes)) {
          releaseAddressSpace(freshBase, freshReserved);
          return 6;
        }
        if (verbose()) {
          memoryLog("reserved new region, %p - %p %s\n", static_cast<void*>(freshBase),
                    static_cast<void*>(freshBase + freshReserved), "non-contiguous");
        }
        newBase = freshBase;
      }
    }
  } else {
    freshBase = static_cast<char*>(std::aligned_alloc(kPage, runBytes));
    if (!freshBase) return 2;
    freshReserved = runBytes;
    newBase = freshBase;
  }

  if (useVirtualMemory_) {
    // The moving table's pages need no faulting in: the old ones are moved
    // in place, and the new ones fault as entries are written, a few per
    // expansion; made resident now they would hold up this request by the
    // time of half a table (milliseconds at a few hundred MB).
    size_t skip = newTablePages != 0 && table_ ? std::min(newTablePages * kPage, runBytes) : 0;
    populatePages(newBase + skip, runBytes - skip);
  }

  // 5. Contiguous growth continues the last run over its terminal entry.
  const size_t oldEntries = slots_;
  const bool contiguous = table_ && lastRunEnd_ == newBase;
  size_t start = contiguous ? slots_ - 1 : slots_;
  size_t previousSize = contiguous ? table_[slots_ - 1].sizePrevious : 0;

  // 6. Move the table into the new memory when it has to grow.
  HeapBlock* oldTableBlock = nullptr;
  size_t oldTablePages = tablePages_;
  const bool tableMoves = newTablePages != 0;
  if (tableMoves) {
    if (table_) oldTableBlock = entryFor(table_);
    size_t oldIndex = oldTableBlock ? static_cast<size_t>(oldTableBlock - table_) : 0;
    relocateTable(reinterpret_cast<HeapBlock*>(newBase), tableMoves && oldTableBlock ? oldTablePages : 0);
    if (oldTableBlock) oldTableBlock = table_ + oldIndex;
    tablePages_ = newTablePages;
  }

  // 7. The new block, its empty entries and the terminal entry.
  HeapBlock* block = &table_[start];
  std::memset(static_cast<void*>(block), 0, (runPages + 1) * sizeof(HeapBlock));
  block->baseAddr = newBase;
  block->size = runPages;
  block->sizePrevious = previousSize;
  block->committed = true;
  block->dirty = !useVirtualMemory_;
  table_[start + runPages].sizePrevious = runPages;
  slots_ = start + runPages + 1;
  lastRunEnd_ = newBase + runBytes;
  if (tableMoves) {
    HeapBlock* rest = split(block, newTablePages);
    inUse_ += newTablePages;
    block = rest;
  }
  if (needRecordPage) {
    HeapBlock* rest = split(block, 1);
    nextRegionRecord_ = block->baseAddr;
    inUse_ += 1;
    bookkeeping_ += 1;
    block = rest;
  }
  // 8. The remainder is free; the old table block goes back (dirty).
  addToFreeList(block, block->dirty);
  entries_ += runPages;
  if (oldTableBlock) {
    inUse_ -= oldTablePages;
    addToFreeList(oldTableBlock, true);
  }
  // 9. A fresh reservation gets its region record.
  if (!extended) addRegion(newBase, newBase + freshReserved, newBase + runBytes, contiguous ? oldEntries - 1 : start);
  updatePeak();
  if (verbose()) {
    memoryLog("heap expanded by %d pages\n", static_cast<int>(runPages));
    dumpRegions();
  }
  return 0;
}

// ---- Decommitting ----------------------------------------------------------------------------------

void BlockStore::decommitBlock(HeapBlock* block) {
  if (!decommitPages(block->baseAddr, block->size * kPage)) {
    removeBlockFromTable(block);
    return;
  }
  if (verbose()) {
    memoryLog("decommitted %d page block from %p\n", static_cast<int>(block->size),
              static_cast<void*>(block->baseAddr));
  }
  decommitted_ += block->size;
  block->committed = false;
  block->dirty = false;
  addToFreeList(block, false);
}

void BlockStore::removeBlockFromTable(HeapBlock* block) {
  // NOTE: only a refused decommit would come here, and the system never
  // refuses MADV_DONTNEED on our own private mappings: the block stays
  // committed and free rather than leaving the table.
  if (verbose()) memoryLog("Removing block %p %d\n", static_cast<void*>(block->baseAddr), static_cast<int>(block->size));
  insertFree(block);
}

void BlockStore::decommitPass() {
  // FIXME: without virtual memory, free blocks spanning a whole region are
  // not yet given back (BlockStoreTest shows it); both heap set-ups use
  // virtual memory, so no configuration reaches the gap.
  if (!config_ || !config_->decommit || !useVirtualMemory_) return;
  // 1. How much to give back.
  const size_t total = entries_ - decommitted_;
  const size_t freePages = total > inUse_ ? total - inUse_ : 0;
  const uint64_t hard = hardLimit();
  const uint64_t soft = softLimit();
  size_t target = 0;
  if (freePages > total / 4) {
    target = freePages - total / 4;
  } else if (total > hard && inUse_ <= hard) {
    target = static_cast<size_t>(total - hard + 1);
  } else if (soft != 0 && inUse_ < soft && total > soft) {
    target = static_cast<size_t>(total - soft + 1);
  }
  if (target == 0) return;
  if (freePages > 32 && target < 32) target = 32;
  const size_t initial = config_->initialSize;
  if (total - std::min(target, total) < initial) target = total > initial ? total - initial : 0;
  if (target == 0) return;
  // 2. Committed free blocks, largest lists first, each list from its tail.
  bool any = false;
  for (int index = kFreeLists - 1; index >= 0 && target > 0; --index) {
    HeapBlock* sentinel = &freeLists_[index];
    bool restart = true;
    while (restart && target > 0) {
      restart = false;
      for (HeapBlock* e = linkPrev(sentinel); e != sentinel; e = linkPrev(e)) {
        if (!e->committed) continue;
        removeFromFreeList(e);
        if (e->size > target) {
          HeapBlock* rest = split(e, e->size - target);
          insertFree(e);  // the front part stays committed and free
          e = rest;
        }
        target -= e->size;
        decommitBlock(e);
        any = true;
        restart = true;  // the lists changed: walk this one again
        break;
      }
    }
  }
  if (any && verbose()) dumpRegions(true);
}

// ---- Pictures and teardown -------------------------------------------------------------------------

size_t BlockStore::dumpRegions(bool full) const {
  std::vector<const HeapRegion*> sorted;
  for (const HeapRegion* region = regions_; region; region = region->next) sorted.push_back(region);
  std::sort(sorted.begin(), sorted.end(), [](const HeapRegion* a, const HeapRegion* b) { return a->base < b->base; });
  if (full) {
    memoryLog("Heap representation format: \n");
    memoryLog("region base address - commitTop/reserveTop\n");
    memoryLog("[0 == free, 1 == committed, - = uncommitted]*\n");
    memoryLog("PARTITION %d\n", 0);
  }
  unsigned long long reserved = 0;
  for (const HeapRegion* region : sorted) {
    size_t bytes = static_cast<size_t>(region->reserveTop - region->base);
    reserved += bytes;
    memoryLog("0x%p -  0x%p/0x%p [%llu]\n", static_cast<void*>(region->base), static_cast<void*>(region->commitTop),
              static_cast<void*>(region->reserveTop), static_cast<unsigned long long>(bytes));
    std::string line;
    for (char* page = region->base; page < region->reserveTop; page += kPage) {
      if (page >= region->commitTop) {
        line += '-';
      } else if (region->firstIndex == HeapRegion::kLargeRegion) {
        line += page >= region->blockStart ? '1' : '-';
      } else {
        const HeapBlock* block = blockContaining(page);
        if (!block) {
          line += '-';
        } else if (block->inUse()) {
          line += '1';
        } else {
          line += block->committed ? '0' : '-';
        }
      }
      if (line.size() >= 1000) {
        memoryLog("%s", line.c_str());
        line.clear();
      }
    }
    line += '\n';
    memoryLog("%s", line.c_str());
  }
  memoryLog("%llu bytes reserved\n", reserved);
  if (full) memoryLog("Total heap reservation: %llu bytes\n", reserved);
  return static_cast<size_t>(reserved);
}

void BlockStore::releaseAll(bool aborted) {
  if (verbose() && !aborted && inUse_ > tablePages_ + bookkeeping_) {
    const HeapBlock* tableBlock = table_ ? blockContaining(table_) : nullptr;
    for (size_t i = 0; i < slots_; ++i) {
      const HeapBlock& entry = table_[i];
      if (entry.inUse() && &entry != tableBlock && entry.baseAddr != nullptr) {
        bool recordPage = false;
        for (const HeapRegion* r = regions_; r; r = r->next) {
          recordPage = recordPage || (reinterpret_cast<const char*>(r) >= entry.baseAddr &&
                                      reinterpret_cast<const char*>(r) < entry.endAddr());
        }
        if (!recordPage) {
          memoryLog("[%d] Block 0x%x not freed\n", 0,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry.baseAddr)));
        }
      }
    }
  }
  // Region records live in heap pages: copy them out before unmapping.
  struct Range {
    char* base;
    size_t length;
  };
  std::vector<Range> ranges;
  for (const HeapRegion* region = regions_; region; region = region->next) {
    ranges.push_back({region->base, static_cast<size_t>(region->reserveTop - region->base)});
  }
  regions_ = nullptr;
  spareRegions_ = nullptr;
  nextRegionRecord_ = nullptr;
  table_ = nullptr;
  for (const Range& range : ranges) {
    if (useVirtualMemory_) {
      releaseAddressSpace(range.base, range.length);
    } else {
      std::free(range.base);
    }
  }
  for (HeapBlock& sentinel : freeLists_) sentinel.prevLink = sentinel.nextLink = linkOf(&sentinel);
  uncommittedFree_ = 0;
  hugeHead_ = 0;
  std::memset(sizeHead_, 0, sizeof sizeHead_);
  std::memset(sizeBits_, 0, sizeof sizeBits_);
  entries_ = slots_ = decommitted_ = largePages_ = inUse_ = bookkeeping_ = tablePages_ = 0;
  lastRunEnd_ = nullptr;
}

}  // namespace qz
