/*
 * Serves small requests from 41 size classes and larger ones as whole page runs from the page
 * heap. Each class cuts single pages into equal items behind a block header, and an item's address
 * leads back to that header, and so to its owner and size. A free is deferred while the thread has
 * a MemProtectList; otherwise page alignment decides whether the address goes back as a page run
 * or as an item. Each class has its own lock, which is dropped before the page heap is called. The
 * malloc-style functions at the end go through the same instance, while runtimeAlloc uses the
 * system allocator.
 */
#include "memory/heap/FixedMalloc.h"

#include <sched.h>

#include <array>
#include <utility>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "memory/heap/MemProtect.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/internal/BlockStore.h"
#include "memory/heap/internal/FixedBlock.h"
#include "memory/platform/Sampler.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {

// Must stay ascending and end at kLargestItem: makeClassTable walks it once without going back,
// and a last class that is too small would send the walk past the end.
constexpr std::array<uint16_t, FixedMalloc::kClassCount> kClassSizes = {
    8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112,
    120, 128, 136, 144, 152, 160, 168, 176, 192, 208, 224, 232, 248, 264,
    288, 304, 336, 360, 400, 448, 504, 576, 672, 800, 1008, 1344, 2016};

// Indexed by (size + 7) >> 3: the smallest class whose items hold the size
// raised to a multiple of 8.
constexpr std::array<uint8_t, 253> makeClassTable() {
  // A request of 180 bytes gives index (180 + 7) >> 3 = 23, which stands for 184 bytes; class 21
  // holds only 176, so the entry is class 22 with 192-byte items. The largest size, 2016, gives
  // index 252, the last of the 253 entries.
  std::array<uint8_t, 253> table{};
  size_t cls = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    size_t bytes = i * 8;
    while (kClassSizes[cls] < bytes) ++cls;
    table[i] = uint8_t(cls);
  }
  return table;
}
constexpr std::array<uint8_t, 253> kClassTable = makeClassTable();
static_assert(kClassTable[0] == 0 && kClassTable[1] == 0 && kClassTable[252] == 40);

// kExpand is set for every request, so the heap may grow; without kAllocMayFail the heap is not
// told that it can fail.
uint32_t heapFlagsFor(uint32_t flags) {
  uint32_t heapFlags = PageHeap::kExpand;
  if (flags & kAllocZero) heapFlags |= PageHeap::kZero;
  if (flags & kAllocMayFail) heapFlags |= PageHeap::kCanFail;
  return heapFlags;
}

// Unlinks `b` from the blocks-with-a-free-item list, ending the process
// when a neighbour does not point back.
void unlinkFree(FixedBlock*& head, FixedBlock* b) {
  // Both checks run before any pointer is written. They also catch a block that is not on the
  // list: its prevFree is null, yet the head is another block.
  if (b->prevFree ? b->prevFree->nextFree != b : head != b) integrityTrap();
  if (b->nextFree && b->nextFree->prevFree != b) integrityTrap();
  if (b->prevFree)
    b->prevFree->nextFree = b->nextFree;
  else
    head = b->nextFree;
  if (b->nextFree) b->nextFree->prevFree = b->prevFree;
  b->nextFree = b->prevFree = nullptr;
}

void pushFree(FixedBlock*& head, FixedBlock* b) {
  b->prevFree = nullptr;
  b->nextFree = head;
  if (head) head->prevFree = b;
  head = b;
}

}  // namespace

// ---- FixedSpinLock --------------------------------------------------------

void FixedSpinLock::lock() noexcept {
  for (int spins = 0;; ++spins) {
    // The plain load comes first so that waiting threads spin on a read and try the exchange only
    // once the lock looks free. The acquire order pairs with the unlock, making the previous
    // holder's writes visible. After 64 failed rounds the thread yields its processor between
    // tries.
    if (!locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire))
      return;
    if (spins >= 64) sched_yield();
  }
}

// ---- FixedSizeAllocator ----------------------------------------------------

FixedSizeAllocator::FixedSizeAllocator(uint32_t itemSize, PageHeap* heap) {
  // An allocator built this way takes no lock, so its users must keep it to one thread at a time.
  init(heap ? heap : PageHeap::instance(), itemSize, Locking::None);
}

FixedSizeAllocator::~FixedSizeAllocator() {
  if (firstBlock_) destroy();
}

void FixedSizeAllocator::init(PageHeap* heap, uint32_t itemSize, Locking locking) {
  assert(!firstBlock_ && "FixedSizeAllocator::init while it holds blocks");
  assert(itemSize >= 8 && itemSize <= FixedMalloc::kLargestItem && itemSize % 8 == 0 &&
         "item sizes are multiples of 8 from 8 to 2016");
  // The asserts vanish in release builds, so the size is also forced into range here: 4 becomes 8,
  // 20 becomes 24, and 3000 becomes 2016. An item needs at least 8 bytes because a free one stores
  // the list link in its first word.
  if (itemSize < 8) itemSize = 8;
  if (itemSize > FixedMalloc::kLargestItem) itemSize = FixedMalloc::kLargestItem;
  itemSize = (itemSize + 7) & ~7u;
  heap_ = heap;
  partition_ = 0;
  itemSize_ = itemSize;
  // The division rounds down; the bytes left over at the end of the page are never handed out.
  itemsPerBlock_ = uint32_t((FixedBlock::kPageSize - FixedBlock::kHeaderSize) / itemSize);
  firstBlock_ = lastBlock_ = firstFree_ = nullptr;
  locking_ = locking;
  lock_.reset();
}

void FixedSizeAllocator::lock() noexcept {
  if (locking_ == Locking::SpinLock) lock_.lock();
}

void FixedSizeAllocator::unlock() noexcept {
  if (locking_ == Locking::SpinLock) lock_.unlock();
}

// Called and returns with the lock held; the page request runs without it,
// so the heap lock is never taken under a class lock.
bool FixedSizeAllocator::addBlock(uint32_t flags) {
  // Other threads may allocate, free or add blocks of this class while the lock is open, so the
  // caller has to look at firstFree_ again afterwards.
  unlock();
  void* page = nullptr;
  if (heap_) {
    uint32_t heapFlags = PageHeap::kExpand | PageHeap::kZero;
    if (flags & kAllocMayFail) heapFlags |= PageHeap::kCanFail;
    page = heap_->allocPages(1, heapFlags, 1);  // may take the OOM abort
  }
  lock();
  if (!page) return false;
  auto* b = static_cast<FixedBlock*>(page);
  b->freeList = nullptr;
  // Items are not threaded onto a free list up front. nextFresh walks through the page as they are
  // first handed out, and freeList holds only items that came back.
  b->nextFresh = b->items();
  b->inUse = 0;
  b->itemSize = uint16_t(itemSize_);
  b->owner = this;
  b->next = nullptr;
  b->prev = lastBlock_;
  if (lastBlock_)
    lastBlock_->next = b;
  else
    firstBlock_ = b;
  lastBlock_ = b;
  // The block goes to the end of the block list but to the front of the free-items list, so the
  // next allocation takes from it.
  pushFree(firstFree_, b);
  return true;
}

void* FixedSizeAllocator::alloc(uint32_t flags) {
  lock();
  // 1. Make sure a block has a free item.
  while (!firstFree_) {
    // This is a loop because addBlock reopens the lock: by the time it returns, other threads may
    // have used up the new block.
    if (!addBlock(flags)) {
      unlock();
      if (flags & kAllocMayFail) return nullptr;
      // A refill that may not fail ends in the OOM abort inside the heap.
      if (heap_) heap_->abortInconsistentHeap("Failed to abort");
      std::abort();
    }
  }
  // 2. Take an item: a freed one first, else the next fresh one.
  FixedBlock* b = firstFree_;
  b->inUse++;
  void* item;
  if (b->freeList) {
    item = b->freeList;
    b->freeList = *static_cast<void**>(item);
  } else {
    item = b->nextFresh;
    char* next = b->nextFresh + itemSize_;
    // Null marks the fresh part as used up. With 24-byte items and room for n of them, handing out
    // the item at offset (n - 1) * 24 makes next equal to the end, so nothing fresh is left.
    b->nextFresh = next < b->items() + size_t(itemsPerBlock_) * itemSize_ ? next : nullptr;
  }
  // 3. A full block leaves the free-items list.
  if (!b->freeList && !b->nextFresh) unlinkFree(firstFree_, b);
  // Needed for reused items too: free clears an item but then writes the list link into its first
  // word.
  if (flags & kAllocZero) std::memset(item, 0, itemSize_);
  unlock();
  return item;
}

void FixedSizeAllocator::free(void* item) {
  if (!item) return;
  FixedBlock* b = FixedBlock::of(item);
  lock();
  // The owner check stops an item from being returned to the wrong allocator, and the zero check
  // keeps inUse from wrapping below zero.
  if (b->owner != this || b->inUse == 0) integrityTrap();
  // Taken before inUse drops. A full block is on no free-items list, so its first returned item
  // must put it back, and this has to happen before releaseBlock, which unlinks the block from
  // that list.
  bool wasFull = b->inUse == itemsPerBlock_;
  std::memset(item, 0, itemSize_);
  *static_cast<void**>(item) = b->freeList;
  b->freeList = item;
  if (wasFull) pushFree(firstFree_, b);
  if (--b->inUse == 0) {
    releaseBlock(b);  // returns with the lock released
    return;
  }
  unlock();
}

// Called with the lock held; releases it.
void FixedSizeAllocator::releaseBlock(FixedBlock* b) {
  // The neighbours must point back at the block before its page is given up; a mismatch ends the
  // process instead of spreading a damaged list.
  if (b->prev ? b->prev->next != b : firstBlock_ != b) integrityTrap();
  if (b->next ? b->next->prev != b : lastBlock_ != b) integrityTrap();
  if (b->prev)
    b->prev->next = b->next;
  else
    firstBlock_ = b->next;
  if (b->next)
    b->next->prev = b->prev;
  else
    lastBlock_ = b->prev;
  unlinkFree(firstFree_, b);
  // The block is off both lists by now, so no other thread can reach it through the allocator and
  // the page can go back without the class lock.
  unlock();
  if (heap_) heap_->freePages(b);
}

void FixedSizeAllocator::destroy() {
  lock();
  FixedBlock* b = firstBlock_;
  // The whole chain is detached under the lock and then freed without it. Items still in use go
  // with their pages, so pointers to them are dead after this.
  firstBlock_ = lastBlock_ = firstFree_ = nullptr;
  unlock();
  while (b) {
    FixedBlock* next = b->next;
    if (heap_) heap_->freePages(b);
    b = next;
  }
}

size_t FixedSizeAllocator::bytesInUse() {
  size_t bytes = 0;
  lock();
  for (FixedBlock* b = firstBlock_; b; b = b->next) bytes += size_t(b->inUse) * itemSize_;
  unlock();
  return bytes;
}

size_t FixedSizeAllocator::blockCount() {
  size_t n = 0;
  lock();
  for (FixedBlock* b = firstBlock_; b; b = b->next) ++n;
  unlock();
  return n;
}

bool FixedSizeAllocator::findItem(const void* address, void** start) {
  // Accepts addresses inside an item and rounds them down to its start: with 24-byte items, offset
  // 50 gives 50 / 24 = 2, so the start is offset 48. The item need not be in use, and addresses in
  // the header or the unused tail are not matched.
  auto a = reinterpret_cast<uintptr_t>(address);
  bool found = false;
  lock();
  for (FixedBlock* b = firstBlock_; b; b = b->next) {
    auto items = reinterpret_cast<uintptr_t>(b->items());
    uintptr_t end = items + uintptr_t(itemsPerBlock_) * itemSize_;
    if (a >= items && a < end) {
      *start = reinterpret_cast<void*>(items + (a - items) / itemSize_ * itemSize_);
      found = true;
      break;
    }
  }
  unlock();
  return found;
}

uint32_t FixedSizeAllocator::itemSizeOf(const void* item) { return FixedBlock::of(item)->itemSize; }

FixedSizeAllocator* FixedSizeAllocator::ownerOf(const void* item) { return FixedBlock::of(item)->owner; }

// ---- FixedMalloc ----------------------------------------------------------

std::atomic<bool> FixedMalloc::freesIgnored_{false};
// Goes up by one at the start of each teardown.
std::atomic<uint32_t> FixedMalloc::generation_{0};

FixedMalloc* FixedMalloc::instance() noexcept {
  // The acquire load pairs with the release store at the end of init, so a thread that sees the
  // pointer also sees the classes set up.
  return memoryGlobals().fixedMalloc.load(std::memory_order_acquire);
}

uint32_t FixedMalloc::classItemSize(int index) {
  assert(index >= 0 && index < kClassCount);
  return kClassSizes[size_t(index)];
}

int FixedMalloc::classIndexFor(size_t size) {
  assert(size <= kLargestItem);
  return kClassTable[(size + 7) >> 3];
}

void FixedMalloc::init(PageHeap* heap) {
  heap_ = heap;
  partition_ = 0;
  for (int i = 0; i < kClassCount; ++i)
    classes_[i].init(heap, kClassSizes[size_t(i)], FixedSizeAllocator::Locking::SpinLock);
  constructionLock_.reset();
  constructionAddress_ = nullptr;
  constructionSize_ = 0;
  largeLock_.reset();
  largePages_ = 0;
  ownRegions_ = nullptr;
  ownRegionCount_ = ownRegionCapacity_ = 0;
  // Published last, once every class and lock is ready for use by other threads.
  memoryGlobals().fixedMalloc.store(this, std::memory_order_release);
}

void FixedMalloc::teardown() {
  generation_.fetch_add(1, std::memory_order_acq_rel);
  for (FixedSizeAllocator& cls : classes_) cls.destroy();
  largeLock_.lock();
  largePages_ = 0;
  systemFree(ownRegions_);
  ownRegions_ = nullptr;
  ownRegionCount_ = ownRegionCapacity_ = 0;
  largeLock_.unlock();
  constructionLock_.reset();
  constructionAddress_ = nullptr;
  constructionSize_ = 0;
  FixedMalloc* self = this;
  // Clears the global pointer only if it still names this instance; one published by another init
  // stays.
  memoryGlobals().fixedMalloc.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void* FixedMalloc::alloc(size_t size, uint32_t flags) {
  if (size > kLargestItem) return allocPages(size, flags);
  FixedSizeAllocator& cls = classes_[classIndexFor(size)];
  void* item = cls.alloc(flags);
  // Reports the class's item size, not the requested size, so that it matches what freeItem
  // reports later.
  if (item) Sampler::notifyAlloc(item, cls.itemSize());
  return item;
}

void FixedMalloc::free(void* p) {
  if (!p) return;
  // Deferral is tested before freesIgnored(), so a free made under a protect list is queued even
  // while frees are being ignored.
  if (MemProtectList* list = MemProtectList::current()) {
    list->deferFree(p, this);
    return;
  }
  if (freesIgnored()) return;
  releaseNow(p);
}

void FixedMalloc::releaseNow(void* p) {
  if (!p) return;
  // An item never starts on a page boundary, since the block header lies there; an aligned address
  // is therefore a page run from allocPages.
  if (FixedBlock::isPageAligned(p)) {
    freePages(p);
    return;
  }
  freeItem(p);
}

void FixedMalloc::freeItem(void* p) {
  FixedSizeAllocator* owner = FixedBlock::of(p)->owner;
  // Only items of our own classes may be freed here.
  if (owner < classes_ || owner >= classes_ + kClassCount) integrityTrap();
  // Reported once: a second identical report would count the free twice.
  Sampler::notifyFree(p, owner->itemSize());
  owner->free(p);
}

void* FixedMalloc::allocPages(size_t size, uint32_t flags) {
  if (size > kLargestRequest) heap_->abortTooLargeAllocation();
  // Rounds up to whole pages: kPageSize + 1 bytes take two. Zero bytes still take one page, so the
  // result has an address of its own.
  size_t pages = size == 0 ? 1 : (size + kPageSize - 1) / kPageSize;
  void* p = heap_->allocPages(pages, heapFlagsFor(flags), 1);
  if (!p) return nullptr;
  Sampler::notifyAlloc(p, pages * kPageSize);
  largeLock_.lock();
  largePages_ += pages;
  largeLock_.unlock();
  if (pages >= BlockStore::kLargeBlockPages) rememberOwnRegion(p, pages * kPageSize);
  return p;
}

void FixedMalloc::rememberOwnRegion(void* p, size_t bytes) {
  largeLock_.lock();
  // Capacity runs 16, 32, 64 and so on. If two threads both see 16 entries full, each allocates
  // 32; the first swaps its array in, and the second finds 32 > 32 false and frees its own. The
  // loop then tests again, as the new room may have been filled meanwhile.
  while (ownRegionCount_ == ownRegionCapacity_) {
    // Grown with the lock released: the system allocator may take a while.
    uint32_t capacity = ownRegionCapacity_ ? ownRegionCapacity_ * 2 : 16;
    largeLock_.unlock();
    auto* fresh = static_cast<OwnRegion*>(runtimeAlloc(sizeof(OwnRegion) * capacity, kAllocMayFail));
    if (!fresh) return;  // only findAllocation's answer for this region is lost
    largeLock_.lock();
    if (capacity > ownRegionCapacity_) {
      if (ownRegionCount_) std::memcpy(fresh, ownRegions_, sizeof(OwnRegion) * ownRegionCount_);
      std::swap(fresh, ownRegions_);
      ownRegionCapacity_ = capacity;
    }
    largeLock_.unlock();
    systemFree(fresh);  // the old array, or ours when another thread grew first
    largeLock_.lock();
  }
  ownRegions_[ownRegionCount_++] = OwnRegion{reinterpret_cast<uintptr_t>(p), bytes};
  largeLock_.unlock();
}

void FixedMalloc::forgetOwnRegion(void* p) {
  auto base = reinterpret_cast<uintptr_t>(p);
  largeLock_.lock();
  for (uint32_t i = 0; i < ownRegionCount_; ++i) {
    if (ownRegions_[i].base == base) {
      // The last entry fills the gap, so the order of the array means nothing. An address that was
      // never recorded, as when growing the array failed, changes nothing.
      ownRegions_[i] = ownRegions_[--ownRegionCount_];
      break;
    }
  }
  largeLock_.unlock();
}

bool FixedMalloc::findOwnRegion(uintptr_t address, void** start, size_t* size) {
  bool found = false;
  largeLock_.lock();
  for (uint32_t i = 0; i < ownRegionCount_; ++i) {
    const OwnRegion& r = ownRegions_[i];
    if (address >= r.base && address < r.base + r.bytes) {
      *start = reinterpret_cast<void*>(r.base);
      *size = r.bytes;
      found = true;
      break;
    }
  }
  largeLock_.unlock();
  return found;
}

void FixedMalloc::freePages(void* p) {
  if (!p) return;
  // The size has to be read while the block is still allocated, because the heap is the only place
  // that records it.
  size_t pages = pagedSize(p) / kPageSize;
  assert(pages != 0 && "FixedMalloc::freePages of an address that starts no block");
  if (pages == 0) return;
  largeLock_.lock();
  largePages_ -= pages <= largePages_ ? pages : largePages_;
  largeLock_.unlock();
  // The record goes before the pages do. Once they are freed, another thread may receive the same
  // address and record it, and a late removal would delete that new entry.
  if (pages >= BlockStore::kLargeBlockPages) forgetOwnRegion(p);
  Sampler::notifyFree(p, pages * kPageSize);
  heap_->freePages(p);
}

size_t FixedMalloc::pagedSize(const void* p) {
  if (!p || !heap_) return 0;
  heap_->lockHeap();
  size_t pages = heap_->blockSize(p);
  heap_->unlockHeap();
  return pages * kPageSize;
}

// Gives the room the allocation has, not the size asked for: a 20-byte request answers 24.
size_t FixedMalloc::sizeOf(const void* p) {
  if (!p) return 0;
  if (FixedBlock::isPageAligned(p)) return pagedSize(p);
  return FixedBlock::of(p)->itemSize;
}

bool FixedMalloc::findAllocation(const void* address, void** start, size_t* size) {
  auto a = reinterpret_cast<uintptr_t>(address);
  // 1. An object still under construction.
  constructionLock_.lock();
  auto recStart = reinterpret_cast<uintptr_t>(constructionAddress_);
  size_t recSize = constructionSize_;
  constructionLock_.unlock();
  if (recStart && a >= recStart && a < recStart + recSize) {
    *start = reinterpret_cast<void*>(recStart);
    *size = recSize;
    return true;
  }
  // 2. An item of one of the classes.
  for (FixedSizeAllocator& cls : classes_) {
    if (cls.findItem(address, start)) {
      *size = cls.itemSize();
      return true;
    }
  }
  // 3. A large allocation with a region of its own, else a heap block in use.
  if (findOwnRegion(a, start, size)) return true;
  if (!heap_) return false;
  heap_->lockHeap();
  const HeapBlock* block = heap_->blockContaining(address);
  // The block is read only under the heap lock and just its base is kept, since pagedSize takes
  // that lock itself. Blocks not in use count as not found.
  void* base = block && block->inUse() ? block->baseAddr : nullptr;
  heap_->unlockHeap();
  if (!base) return false;
  *start = base;
  *size = pagedSize(base);
  return true;
}

size_t FixedMalloc::bytesInUse() {
  // The locks are taken one after another, so with other threads running the sum is not a snapshot
  // of a single moment. Small items count at their class size, large ones in whole pages.
  size_t bytes = 0;
  for (FixedSizeAllocator& cls : classes_) bytes += cls.bytesInUse();
  largeLock_.lock();
  bytes += largePages_ * kPageSize;
  largeLock_.unlock();
  return bytes;
}

void FixedMalloc::setConstructionRecord(void* address, size_t size) {
  constructionLock_.lock();
  constructionAddress_ = address;
  constructionSize_ = size;
  constructionLock_.unlock();
}

void FixedMalloc::clearConstructionRecord() { setConstructionRecord(nullptr, 0); }

void* fixedNew(size_t size) {
  FixedMalloc* fm = FixedMalloc::instance();
  return fm ? fm->alloc(size, 0) : nullptr;
}

void fixedDelete(void* p) {
  if (FixedMalloc* fm = FixedMalloc::instance()) fm->free(p);
}

// ---- System allocation ------------------------------------------------------

void* runtimeAlloc(size_t size, uint32_t flags) {
  // A zero size asks for one byte, so a null from systemMalloc can only mean failure.
  size_t bytes = size == 0 ? 1 : size;
  for (int attempt = 0;; ++attempt) {
    if (void* p = systemMalloc(bytes)) {
      if (flags & kAllocZero) std::memset(p, 0, bytes);
      return p;
    }
    // A request that may fail gives up at once, without asking the heap's listeners to free
    // memory.
    if (flags & kAllocMayFail) return nullptr;
    PageHeap* heap = PageHeap::instance();
    if (!heap) {
      // No heap to free memory or to unwind through.
      logOutput("error: out of memory\n");
      std::abort();
    }
    // Attempt 0 asks the listeners to free memory; attempt 1 aborts.
    heap->releaseMemoryFor(bytes, attempt);
  }
}

void runtimeFree(void* p) { systemFree(p); }

void* freeIfNotNull(void* p) {
  if (p) runtimeFree(p);
  return nullptr;
}

// ---- Malloc-style functions -------------------------------------------------

void* fixedMallocC(size_t size) {
  FixedMalloc* fm = FixedMalloc::instance();
  return fm ? fm->alloc(size < 2 ? 1 : size, 0) : nullptr;
}

void* fixedCallocC(size_t count, size_t size) {
  FixedMalloc* fm = FixedMalloc::instance();
  if (!fm) return nullptr;
  size_t bytes = 0;
  // Checked before allocating, since a wrapped product would give a block far smaller than the
  // caller expects: with 64-bit sizes, 2^33 items of 2^31 bytes multiply to 2^64, which wraps to
  // 0.
  if (__builtin_mul_overflow(count, size, &bytes)) {
    PageHeap* heap = PageHeap::instance();
    if (heap) heap->abortTooLargeAllocation();
    return nullptr;
  }
  return fm->alloc(bytes < 2 ? 1 : bytes, kAllocZero);
}

void* fixedReallocC(void* p, size_t size) {
  FixedMalloc* fm = FixedMalloc::instance();
  if (!fm) return nullptr;
  // Always moves to a new allocation, even when the old one has room, so the old address must not
  // be used afterwards. A size of 0 still returns a one-byte allocation rather than null.
  void* q = fm->alloc(size < 2 ? 1 : size, 0);
  if (p && q) {
    size_t old = fm->sizeOf(p);
    // Copies the smaller of the two sizes. Growing a 20-byte request to 100 copies 24 bytes, the
    // old item's full size; shrinking it to 10 copies 10.
    std::memcpy(q, p, size < old ? size : old);
  }
  fm->free(p);
  return q;
}

void fixedFreeC(void* p) {
  if (FixedMalloc* fm = FixedMalloc::instance()) fm->free(p);
}

}  // namespace qz
