// Size-class and large-object allocation, explicit free and the lazy sweep.
#include "memory/gc/internal/Allocators.h"

#include <cstdlib>
#include <cstring>

#include "memory/gc/GC.h"
#include "memory/gc/internal/GCInternals.h"
#include "memory/platform/Sampler.h"

namespace qz {

namespace {
[[noreturn]] void brokenLinks() { std::abort(); }

// The black bytes of a bit array, eight a step: a block of boxes is swept every cycle, 512 bytes each.
uint32_t countBlack(const uint8_t* bits, uint32_t len) {
  constexpr uint64_t kLow = 0x0101010101010101ull;
  static_assert(objbits::kBlack == 1 && objbits::kMarkMask == 3);
  uint32_t live = 0, i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    std::memcpy(&w, bits + i, 8);
    const uint64_t x = (w & (3 * kLow)) ^ kLow;           // a zero byte where the mark is black
    const uint64_t notBlack = (x | (x >> 1)) & kLow;      // 1 in each byte that is not
    live += 8 - static_cast<uint32_t>((notBlack * kLow) >> 56);
  }
  for (; i < len; ++i) live += (bits[i] & objbits::kMarkMask) == objbits::kBlack;
  return live;
}
}  // namespace

// ---------------------------------------------------------------------------
// Page bookkeeping shared by both allocators.

void* gcAllocBlockPages(GC* gc, size_t pages, PageKind kind, bool zero, bool mayFail) {
  GCInternals& in = gc->internals();
  void* p = gcAllocPages(gc->heap(), pages, zero, mayFail);
  if (!p) return nullptr;
  in.policy.pagesHeld_ += pages;
  if (in.policy.pagesHeld_ > in.policy.maxPagesHeld_) in.policy.maxPagesHeld_ = in.policy.pagesHeld_;
  in.policy.pagesTaken();
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  in.pageMap.set(a, 1, kind);
  if (kind == kPageLargeFirst && pages > 1) in.pageMap.set(a + 4096, pages - 1, kPageLargeCont);
  else if (pages > 1) in.pageMap.set(a + 4096, pages - 1, kind);
  return p;
}

void gcReleaseBlockPages(GC* gc, void* p, size_t pages) {
  GCInternals& in = gc->internals();
  in.pageMap.clear(reinterpret_cast<uintptr_t>(p), pages);
#if defined(QZ_GC_STALE_CHECK)
  gcStaleReleased(p, pages * 4096);
#endif
  gcUnpoisonItem(p, pages * 4096);
  in.policy.pagesHeld_ -= pages;
  gcFreePages(gc->heap(), p, pages);
}

// Quick-list items are memory no block counts as free: bound them. Flushes
// other allocators round-robin while the release budget is short (never the
// caller, whose blocks may be in use right now).
void gcChargeQuickListBytes(GC* gc, SizeClassAllocator* self, uint64_t n) {
  GCInternals& in = gc->internals();
  for (int guard = 0; in.releaseBudget <= n && guard < 200; ++guard) {
    uint32_t c = in.releaseCursor;
    SizeClassAllocator* victim = in.allocators[c % 5][c / 5];
    in.releaseCursor = (c + 1) % 200;
    if (victim != self) victim->flushQuickList();
  }
  in.releaseBudget = in.releaseBudget > n ? in.releaseBudget - n : 0;
}

// ---------------------------------------------------------------------------
// BitArrayPool

int BitArrayPool::slotOf(uint32_t len) {
  int s = 0;
  for (uint32_t l = 8; l < len; l <<= 1) ++s;
  return s;  // 4 and 8 -> 0, 16 -> 1, ... 512 -> 6
}

uint8_t* BitArrayPool::take(uint32_t len, bool mayFail) {
  uint32_t bytes = len < 8 ? 8 : len;
  int slot = slotOf(bytes);
  for (;;) {
    if (void* p = pools_[slot]) {
      pools_[slot] = *static_cast<void**>(p);
      std::memset(p, 0, bytes);
      return static_cast<uint8_t*>(p);
    }
    if (carve_ && carve_ + bytes <= carveEnd_) {
      uint8_t* p = reinterpret_cast<uint8_t*>(carve_);
      carve_ += bytes;
      return p;
    }
    // Push what is left of the carving page on the pool that fits it, then
    // take a fresh page.
    if (carve_) {
      while (carveEnd_ - carve_ >= 8) {
        uint32_t fit = 8;
        while (fit * 2 <= static_cast<uint32_t>(carveEnd_ - carve_) && fit < 512) fit *= 2;
        give(reinterpret_cast<uint8_t*>(carve_), fit);
        carve_ += fit;
      }
    }
    void* page = gcAllocPages(gc_->heap(), 1, true, mayFail);
    if (!page) return nullptr;
    *static_cast<void**>(page) = pages_;
    pages_ = page;
    carve_ = static_cast<char*>(page) + 8;
    carveEnd_ = static_cast<char*>(page) + 4096;
  }
}

void BitArrayPool::give(uint8_t* bits, uint32_t len) {
  uint32_t bytes = len < 8 ? 8 : len;
  std::memset(bits, 0, bytes);
  int slot = slotOf(bytes);
  *reinterpret_cast<void**>(bits) = pools_[slot];
  pools_[slot] = bits;
}

size_t BitArrayPool::pages() const {
  size_t n = 0;
  for (void* p = pages_; p; p = *static_cast<void**>(p)) ++n;
  return n;
}

BitArrayPool::~BitArrayPool() {
  while (pages_) {
    void* next = *static_cast<void**>(pages_);
    gcFreePages(gc_->heap(), pages_, 1);
    pages_ = next;
  }
}

// ---------------------------------------------------------------------------
// SizeClassAllocator

SizeClassAllocator::SizeClassAllocator(GC* gc, uint32_t itemSize, int classIndex, bool holdsPointers,
                                       bool counted, bool finalizable, uint8_t pageTag)
    : SizeClassQuick{nullptr, 0, (itemSize + 7) & ~7u, 0},
      itemsPerBlock_(4008 / ((itemSize + 7) & ~7u)),
      classIndex_(static_cast<uint32_t>(classIndex)),
      pageTag_(pageTag),
      holdsPointers_(holdsPointers),
      counted_(counted),
      finalizable_(finalizable),
      gc_(gc) {
  uint32_t shift = 0;
  while ((2u << shift) <= itemSize_) ++shift;
  bitShift_ = shift;
  bitArrayLen_ = 4096u >> shift;
  firstOffset_ = 4096 - itemsPerBlock_ * itemSize_;
  uint32_t slack = 4008 - itemsPerBlock_ * itemSize_;
  bitsInline_ = holdsPointers && slack >= bitArrayLen_;
  uint32_t s = 0;
  while ((uint64_t{1} << (s + 1)) / itemSize_ + 1 < 8192) ++s;
  recipShift_ = static_cast<uint16_t>(s);
  recipMul_ = static_cast<uint16_t>((uint64_t{1} << s) / itemSize_ + 1);
}

SizeClassAllocator::~SizeClassAllocator() {
  quickList_ = nullptr;  // the items belong to blocks released below
  bumpNext_ = bumpEnd_ = nullptr;
  releaseSpares();
  while (first_) {
    SmallBlock* b = first_;
    first_ = b->next;
    if (!bitsInline_) gc_->internals().bitPool.give(b->bits, bitArrayLen_);
    gcReleaseBlockPages(gc_, b, 1);
  }
  last_ = freeBlocks_ = sweepQueue_ = queueFreeEnd_ = nullptr;
}

void SizeClassAllocator::unlinkFree(SmallBlock* b) {
  if (b->prevFree) {
    if (b->prevFree->nextFree != b) brokenLinks();
    b->prevFree->nextFree = b->nextFree;
  } else {
    if (freeBlocks_ != b) brokenLinks();
    freeBlocks_ = b->nextFree;
  }
  if (b->nextFree) {
    if (b->nextFree->prevFree != b) brokenLinks();
    b->nextFree->prevFree = b->prevFree;
  }
  b->prevFree = b->nextFree = nullptr;
}

void SizeClassAllocator::pushFree(SmallBlock* b) {
  b->prevFree = nullptr;
  b->nextFree = freeBlocks_;
  if (freeBlocks_) freeBlocks_->prevFree = b;
  freeBlocks_ = b;
}

void SizeClassAllocator::unlinkAll(SmallBlock* b) {
  if (b->prev) {
    if (b->prev->next != b) brokenLinks();
    b->prev->next = b->next;
  } else {
    if (first_ != b) brokenLinks();
    first_ = b->next;
  }
  if (b->next) {
    if (b->next->prev != b) brokenLinks();
    b->next->prev = b->prev;
  } else {
    if (last_ != b) brokenLinks();
    last_ = b->prev;
  }
  b->next = b->prev = nullptr;
}

static bool inFreeList(const SizeClassAllocator* a, const SmallBlock* b) {
  return !(b->flags & SmallBlock::kQueued) && (b->prevFree != nullptr || a->freeBlocks_ == b);
}

void SizeClassAllocator::enqueue(SmallBlock* b, uint32_t dead) {
  b->flags |= SmallBlock::kQueued;
  queuedDead_ += dead;
  if (b->freeCount == 0 && queueFreeEnd_) {
    // After the blocks with free items.
    SmallBlock* p = queueFreeEnd_;
    b->prevFree = p;
    b->nextFree = p->nextFree;
    if (p->nextFree) p->nextFree->prevFree = b;
    p->nextFree = b;
    return;
  }
  b->prevFree = nullptr;
  b->nextFree = sweepQueue_;
  if (sweepQueue_) sweepQueue_->prevFree = b;
  sweepQueue_ = b;
  if (b->freeCount > 0 && !queueFreeEnd_) queueFreeEnd_ = b;
}

void SizeClassAllocator::dequeue(SmallBlock* b) {
  if (b == queueFreeEnd_) queueFreeEnd_ = b->prevFree;
  if (b->prevFree) {
    if (b->prevFree->nextFree != b) brokenLinks();
    b->prevFree->nextFree = b->nextFree;
  } else {
    if (sweepQueue_ != b) brokenLinks();
    sweepQueue_ = b->nextFree;
  }
  if (b->nextFree) {
    if (b->nextFree->prevFree != b) brokenLinks();
    b->nextFree->prevFree = b->prevFree;
  }
  b->prevFree = b->nextFree = nullptr;
  b->flags &= static_cast<uint8_t>(~SmallBlock::kQueued);
}

bool SizeClassAllocator::newBlock(uint32_t flags, bool linked) {
  GCInternals& in = gc_->internals();
  bool mayFail = (flags & MayFail) != 0;
  const bool linksFillItems = itemSize_ == 8 && !bitsInline_;
  const bool zeroPage = linked && !linksFillItems;
  SmallBlock* b = nullptr;
  uint8_t* bits = nullptr;
  if (!linked && spares_) {
    // 1'. A spare keeps its page and its bits.
    b = spares_;
    spares_ = b->nextFree;
    bits = b->bits;
  } else {
    // 1. Out-of-line bits first.
    if (!bitsInline_) {
      bits = in.bitPool.take(bitArrayLen_, mayFail);
      if (!bits) return false;
    }
    // 2. One page, zeroed unless the free list below writes every word of
    // it after the header (items of one word, their bits elsewhere): boxed
    // numbers take a block every few hundred allocations. A bump block's
    // items are zeroed as they are handed out.
    b = static_cast<SmallBlock*>(gcAllocBlockPages(gc_, 1, kPageSmall, zeroPage, mayFail));
    if (!b) {
      if (bits) in.bitPool.give(bits, bitArrayLen_);
      return false;
    }
  }
  // 3. Header.
  if (!zeroPage) std::memset(static_cast<void*>(b), 0, firstOffset_);
  b->pageTag = pageTag_;
  b->bitShift = static_cast<uint8_t>(bitShift_);
  b->holdsPointers = holdsPointers_;
  b->counted = counted_;
  b->itemSize = itemSize_;
  b->gc = gc_;
  b->alloc = this;
  b->bits = bitsInline_ ? reinterpret_cast<uint8_t*>(b) + sizeof(SmallBlock) : bits;
  b->flags = 0;
  b->sweepEpoch = (gc_->sweeping_ && beingSwept_) ? gc_->epoch_ : static_cast<uint8_t>(gc_->epoch_ ^ 1);
  b->firstItem = reinterpret_cast<char*>(b) + 4096 - itemsPerBlock_ * itemSize_;
  if (!linked) {
    // 4'. The bump block: every slot free, none linked, all charged as quick-list items are (takeBlockFreeList).
    std::memset(b->bits, objbits::kFree, bitArrayLen_);
    b->freeList = nullptr;
    b->freeCount = 0;
    gcPoisonItem(b->firstItem, size_t{itemsPerBlock_} * itemSize_);
    b->next = nullptr;
    b->prev = last_;
    if (last_) last_->next = b; else first_ = b;
    last_ = b;
    if (credit_ < static_cast<int32_t>(itemsPerBlock_)) {
      gcChargeQuickListBytes(gc_, this, uint64_t{itemsPerBlock_} * itemSize_);
      credit_ += static_cast<int32_t>(itemsPerBlock_);
      charged_ += static_cast<int32_t>(itemsPerBlock_);
    }
    credit_ -= static_cast<int32_t>(itemsPerBlock_);
    allocatedSlots_ += itemsPerBlock_;
    bumpNext_ = b->firstItem;
    bumpEnd_ = reinterpret_cast<char*>(b) + 4096;
    bumpBits_ = b->bits;
    bumpShift_ = bitShift_;
    return true;
  }
  // 4. Free list in address order; every slot free. The header's fields
  // are read once: a store through an item may alias them, which would
  // have every turn of the loop read them again.
  char* const page = reinterpret_cast<char*>(b);
  uint8_t* const bitsOfPage = b->bits;
  const uint32_t shift = bitShift_, size = itemSize_, end = firstOffset_ + (itemsPerBlock_ - 1) * size;
#if defined(QZ_GC_STALE_CHECK)
  gcStaleFresh(page, 4096);
  for (uint32_t at = firstOffset_; at <= end; at += size) {
    gcStaleFill(page + at, size);
    gcSetFreeLink(page + at, at < end ? page + at + size : nullptr);
    bitsOfPage[at >> shift] = objbits::kFree;
  }
#else
  for (uint32_t at = firstOffset_; at < end; at += size) {
    *reinterpret_cast<void**>(page + at) = page + at + size;
    bitsOfPage[at >> shift] = objbits::kFree;
  }
  *reinterpret_cast<void**>(page + end) = nullptr;
  bitsOfPage[end >> shift] = objbits::kFree;
#endif
  b->freeList = page + firstOffset_;
  b->freeCount = static_cast<uint16_t>(itemsPerBlock_);
  gcPoisonItem(page + firstOffset_, size_t{itemsPerBlock_} * size);
  // 5. Lists.
  b->next = nullptr;
  b->prev = last_;
  if (last_) last_->next = b; else first_ = b;
  last_ = b;
  pushFree(b);
  return true;
}

void SizeClassAllocator::takeBlockFreeList(SmallBlock* b) {
  if (credit_ < b->freeCount) {
    gcChargeQuickListBytes(gc_, this, uint64_t{itemsPerBlock_} * itemSize_);
    credit_ += static_cast<int32_t>(itemsPerBlock_);
    charged_ += static_cast<int32_t>(itemsPerBlock_);
  }
  // Our own quick list may have been flushed above; append what remains.
  void* list = b->freeList;
  if (quickList_) {
    void** tail = &list;
    if (*tail) {
      void* last = *tail;
      while (void* next = gcFreeLink(last)) last = next;
      gcSetFreeLink(last, quickList_);
    } else {
      *tail = quickList_;
    }
  }
  quickList_ = list;
  credit_ -= b->freeCount;
  allocatedSlots_ += b->freeCount;
  b->freeCount = 0;
  b->freeList = nullptr;
  if (inFreeList(this, b)) unlinkFree(b);
}

void SizeClassAllocator::returnBumpRest() {
  auto* b = reinterpret_cast<SmallBlock*>(reinterpret_cast<uintptr_t>(bumpNext_) & ~kGCPageMask);
  uint32_t n = 0;
  // Linked in address order; each keeps the bytes the page held, for the allocation that takes it to zero.
  for (char* item = bumpEnd_; item > bumpNext_;) {
    item -= itemSize_;
    *objectBitsOf(item) = objbits::kFree | objbits::kUnzeroed;
    gcSetFreeLink(item, b->freeList);
    b->freeList = item;
    ++n;
  }
  bumpNext_ = bumpEnd_ = nullptr;
  bumpBits_ = nullptr;
  if (b->freeCount == 0 && !(b->flags & SmallBlock::kQueued) && !inFreeList(this, b)) pushFree(b);
  b->freeCount = static_cast<uint16_t>(b->freeCount + n);
  allocatedSlots_ -= n;
  if (b->freeCount == itemsPerBlock_ && !(b->flags & SmallBlock::kQueued)) releaseBlock(b);
}

void SizeClassAllocator::keepSpare(SmallBlock* b) {
  std::memset(b->bits, objbits::kFree, bitArrayLen_);
  b->flags = 0;
  b->prevFree = nullptr;
  b->nextFree = spares_;
  spares_ = b;
}

void SizeClassAllocator::releaseSpares() {
  while (SmallBlock* b = spares_) {
    spares_ = b->nextFree;
    if (!bitsInline_) gc_->internals().bitPool.give(b->bits, bitArrayLen_);
    gcReleaseBlockPages(gc_, b, 1);
  }
}

void SizeClassAllocator::flushQuickList() {
  GCInternals& in = gc_->internals();
  // 0. The bump block's rest back to its block, as the quick list's items go below.
  if (bumpNext_ < bumpEnd_) returnBumpRest();
  bumpNext_ = bumpEnd_ = nullptr;
  // 1. Items back to their blocks. A block becomes entirely free only here
  // (a lazy sweep releases the ones it empties at once), so releasing it the
  // moment its last item comes home is step 3 without a walk of every block
  // with free items.
  while (quickList_) {
    void* item = quickList_;
    quickList_ = gcFreeLink(item);
    auto* b = reinterpret_cast<SmallBlock*>(reinterpret_cast<uintptr_t>(item) & ~kGCPageMask);
    if (b->freeCount == 0 && !(b->flags & SmallBlock::kQueued) && !inFreeList(this, b)) pushFree(b);
    gcSetFreeLink(item, b->freeList);
    b->freeList = item;
    ++b->freeCount;
    --allocatedSlots_;
    // 3. Entirely free and not queued: back to the page heap.
    if (b->freeCount == itemsPerBlock_ && !(b->flags & SmallBlock::kQueued)) releaseBlock(b);
  }
  // 2. Give back what was charged beyond one block.
  if (charged_ > static_cast<int32_t>(itemsPerBlock_)) {
    in.releaseBudget += uint64_t(charged_ - itemsPerBlock_) * itemSize_;
    charged_ = static_cast<int32_t>(itemsPerBlock_);
  }
  credit_ = charged_;
}

void SizeClassAllocator::releaseBlock(SmallBlock* b) {
  GCInternals& in = gc_->internals();
  if (in.rescanBlock == b) in.rescanBlock = b->next;
  if (inFreeList(this, b)) unlinkFree(b);
  unlinkAll(b);
  allocatedSlots_ -= itemsPerBlock_ - b->freeCount;
  if (!bitsInline_) gc_->internals().bitPool.give(b->bits, bitArrayLen_);
  gcReleaseBlockPages(gc_, b, 1);
}

void* SizeClassAllocator::allocSlow(uint32_t flags) {
  GC* gc = gc_;
  // 1. Find a block with free items: lazily sweep queued blocks first. The
  // sweep phase sweeps none (a finalizer still to run may read their dead),
  // but takes the free items they had before a new page.
  while (!freeBlocks_) {
    if (gc->sweeping_ && queueFreeEnd_) return allocFromQueued(flags);
    if (!sweepQueue_ || gc->sweeping_) {
      // The sweep phase keeps every item on its block's list (see allocDuringSweep), the greedy mode flushes
      // after every slow allocation: a bump block only outside both.
      if (bumps_ && !gc->sweeping_ && !gc->isGreedy()) {
        if (!newBlock(flags, false)) {
          bytesInUse_ -= itemSize_;
          return nullptr;
        }
        return bump<true>(flags);
      }
      if (!newBlock(flags)) {
        bytesInUse_ -= itemSize_;
        return nullptr;
      }
    } else {
      lazySweep(sweepQueue_);
    }
  }
  // 2. Take its free list. During the sweep phase one item is taken straight
  // from the block, which is what taking the list, popping one item and
  // flushing the rest back comes to.
  if (gc->sweeping_) return allocDuringSweep(flags);
  SmallBlock* b = freeBlocks_;
  takeBlockFreeList(b);
  void* item = popQuick(flags);
  if (gc->isGreedy()) flushQuickList();
  return item;
}

void* SizeClassAllocator::allocDuringSweep(uint32_t flags) {
  SmallBlock* b = freeBlocks_;
  void* item = b->freeList;
  b->freeList = gcFreeLink(item);
  gcUnpoisonItem(item, itemSize_);
  *static_cast<void**>(item) = nullptr;
  ++allocatedSlots_;
  if (--b->freeCount == 0) unlinkFree(b);
  if (kStaleCheckFills || (*objectBitsOf(item) & objbits::kUnzeroed)) zeroItem(item, itemSize_);
  *objectBitsOf(item) = static_cast<uint8_t>(flags & (Finalize | ExactTrace));
  // An object made in a block the running sweep has not reached yet must
  // look live to it.
  if (b->sweepEpoch != gc_->epoch_) setMark(item, objbits::kBlack);
  return item;
}

void* SizeClassAllocator::allocFromQueued(uint32_t flags) {
  SmallBlock* b = sweepQueue_;
  void* item = b->freeList;
  b->freeList = gcFreeLink(item);
  gcUnpoisonItem(item, itemSize_);
  *static_cast<void**>(item) = nullptr;
  ++allocatedSlots_;
  if (kStaleCheckFills || (*objectBitsOf(item) & objbits::kUnzeroed)) zeroItem(item, itemSize_);
  // Black: the sweep has queued the block, and its lazy sweep frees what is
  // white (and whitens the rest).
  *objectBitsOf(item) = static_cast<uint8_t>((flags & (Finalize | ExactTrace)) | objbits::kBlack);
  if (--b->freeCount == 0) {
    // Out of the first part of the queue: behind its last block.
    if (b == queueFreeEnd_) {
      queueFreeEnd_ = nullptr;
    } else {
      sweepQueue_ = b->nextFree;
      sweepQueue_->prevFree = nullptr;
      SmallBlock* p = queueFreeEnd_;
      b->prevFree = p;
      b->nextFree = p->nextFree;
      if (p->nextFree) p->nextFree->prevFree = b;
      p->nextFree = b;
    }
  }
  return item;
}

void SizeClassAllocator::free(void* obj) {
  GC* gc = gc_;
  auto* b = reinterpret_cast<SmallBlock*>(reinterpret_cast<uintptr_t>(obj) & ~kGCPageMask);
  uint8_t* bits = objectBitsOf(obj);
  uint8_t old = *bits;
  if ((old & objbits::kMarkMask) == objbits::kFree) return;  // double free: ignore
  // 1. Grey or not-yet-swept objects keep their memory until the sweep.
  if (gc->marking_ && (gc->sweeping_ || (old & objbits::kMarkMask) == objbits::kGrey)) {
    gcFreeDuringCollection(gc, obj, itemSize_);
    return;
  }
  // 2. Slot free.
  *bits = objbits::kFree | objbits::kFreed;
  bytesInUse_ -= itemSize_;
  if (b->flags) {
    // 3. A block with weak references or queued for a lazy sweep.
    if (old & objbits::kHasWeakRef) gcClearWeakRefOnFree(gc, obj);
    std::memset(obj, 0, itemSize_);
    if (b->flags & SmallBlock::kQueued) {
      gcNoteFreedItem(obj, itemSize_);
      gcSetFreeLink(obj, b->freeList);
      gcPoisonItem(obj, itemSize_);
      b->freeList = obj;
      ++b->freeCount;
      --allocatedSlots_;
      void* saved = quickList_;
      quickList_ = nullptr;
      lazySweep(b);
      quickList_ = saved;
      return;
    }
    gcNoteFreedItem(obj, itemSize_);
    gcSetFreeLink(obj, quickList_);
    gcPoisonItem(obj, itemSize_);
    quickList_ = obj;
  } else {
    // 4. Plain case: quick list, budget given back.
    std::memset(obj, 0, itemSize_);
    gcNoteFreedItem(obj, itemSize_);
    gcSetFreeLink(obj, quickList_);
    gcPoisonItem(obj, itemSize_);
    quickList_ = obj;
    gc->budget_ += itemSize_;
  }
  if (--credit_ < 1) {
    gcChargeQuickListBytes(gc, this, uint64_t{itemsPerBlock_} * itemSize_);
    credit_ += static_cast<int32_t>(itemsPerBlock_);
    charged_ += static_cast<int32_t>(itemsPerBlock_);
  }
}

void SizeClassAllocator::lazySweep(SmallBlock* b) {
  // The queue's neighbours are headers of other pages: fetched now, they
  // arrive while the items are swept, and the unlink after finds them.
  if (b->nextFree) __builtin_prefetch(b->nextFree);
  if (b->prevFree) __builtin_prefetch(b->prevFree);
  uint32_t freed = 0;
  for (uint32_t i = 0; i < itemsPerBlock_; ++i) {
    char* o = b->firstItem + size_t{i} * itemSize_;
    uint8_t* bits = objectBitsOf(o);
    uint8_t m = *bits & objbits::kMarkMask;
    if (m == objbits::kBlack || m == objbits::kGrey) {
      *bits = static_cast<uint8_t>(*bits & ~objbits::kMarkMask);
    } else if (m == objbits::kWhite) {
      // The memory sampler sees every object the sweep frees (deletion samples).
      Sampler::notifyFree(o, itemSize_);
      *bits = objbits::kFree;
      std::memset(o, 0, itemSize_);
      gcNoteFreedItem(o, itemSize_);
      gcSetFreeLink(o, b->freeList);
      gcPoisonItem(o, itemSize_);
      b->freeList = o;
      ++b->freeCount;
      ++freed;
    }
  }
  dequeue(b);
  bytesInUse_ -= uint64_t{freed} * itemSize_;
  allocatedSlots_ -= freed;
  queuedDead_ -= std::min<uint64_t>(freed, queuedDead_);
  gc_->stats_.swept += freed;
  if (b->freeCount == itemsPerBlock_) {
    releaseBlock(b);
  } else if (b->freeCount > 0) {
    pushFree(b);
  }
}

void SizeClassAllocator::beginSweep() {
  beingSwept_ = true;
  sweepNext_ = first_;
  sweepLast_ = last_;
}

bool SizeClassAllocator::sweepSome(uint64_t deadline, size_t* blocksLeft) {
  // Blocks made after beginSweep carry the current epoch and are left alone.
  int sinceClock = 0;
  while (SmallBlock* b = sweepNext_) {
    if (blocksLeft && (*blocksLeft)-- == 0) return false;
    bool last = b == sweepLast_;
    sweepNext_ = last ? nullptr : b->next;
    // The next header (another page) is fetched while this block is swept.
    if (sweepNext_) __builtin_prefetch(sweepNext_);
    sweepBlock(b);
    ++gc_->internals().blocksSwept;
    if (last) break;
    // Finalizers may take long: the clock is read after every block of a
    // finalizable class.
    if (deadline && (finalizable_ || ++sinceClock == 8)) {
      sinceClock = 0;
      if (gcNowNanos() >= deadline) return false;
    }
  }
  sweepNext_ = sweepLast_ = nullptr;
  return true;
}

void SizeClassAllocator::sweepBlock(SmallBlock* b) {
  GC* gc = gc_;
  GCInternals& in = gc->internals();
  bool wasFree = inFreeList(this, b);
  if (finalizable_) {
    // 1. Out of the free list while its slots are judged.
    if (wasFree) unlinkFree(b);
    // 2. Finalize the dying.
    uint32_t live = 0;
    for (uint32_t i = 0; i < itemsPerBlock_; ++i) {
      char* o = b->firstItem + size_t{i} * itemSize_;
      uint8_t* bits = objectBitsOf(o);
      uint8_t m = *bits & objbits::kMarkMask;
      if (m == objbits::kFree) continue;
      if (m == objbits::kBlack) {
        ++live;
        continue;
      }
      if (*bits & objbits::kFinalizable) {
        *bits = static_cast<uint8_t>(*bits & ~objbits::kFinalizable);
        if (*reinterpret_cast<void**>(o) != nullptr) {
          reinterpret_cast<FinalizableObject*>(o)->~FinalizableObject();
          ++gc->stats_.finalized;
        }
      }
    }
    // A finalizer may have allocated from this block (it was out of the free
    // list, so only through a block of its own) or freed into it.
    uint32_t allocated = itemsPerBlock_ - b->freeCount;
    if (live == 0) {
      // 3. Nothing live: the block goes back after the sweep.
      unlinkAll(b);
      allocatedSlots_ -= allocated;
      b->flags |= SmallBlock::kEmptied;
      b->nextFree = in.emptied;
      in.emptied = b;
    } else if (live == allocated) {
      // 4. Everything live: clear the marks now.
      for (uint32_t i = 0; i < itemsPerBlock_; ++i) {
        uint8_t* bits = objectBitsOf(b->firstItem + size_t{i} * itemSize_);
        if ((*bits & objbits::kMarkMask) == objbits::kBlack) *bits = static_cast<uint8_t>(*bits & ~objbits::kMarkMask);
      }
      if (wasFree) pushFree(b);
    } else if (!(b->flags & SmallBlock::kQueued)) {
      // 5. Mixed: reclaimed lazily.
      enqueue(b, allocated - live);
    }
  } else {
    // Live objects counted, so that pacing can tell the dead that wait for
    // the lazy sweep from the live.
    // Only objects are ever marked, so the bit array's other bytes count
    // nothing and the whole array is counted in one plain loop.
    const uint32_t live = countBlack(b->bits, bitArrayLen_);
    uint32_t dead = itemsPerBlock_ - b->freeCount - live;
    if (live && dead == 0 && !(b->flags & SmallBlock::kQueued)) {
      // Everything in it lives: the marks are cleared now, as for a
      // finalizable block. Queued, it would give its lazy sweep nothing, and
      // an allocation looking for a free item sweeps queued blocks until one
      // frees something: on a large heap of full blocks, thousands in one
      // allocation.
      for (uint32_t i = 0; i < bitArrayLen_; ++i)
        if ((b->bits[i] & objbits::kMarkMask) == objbits::kBlack)
          b->bits[i] = static_cast<uint8_t>(b->bits[i] & ~objbits::kMarkMask);
    } else if (live) {
      if (!(b->flags & SmallBlock::kQueued)) {
        if (wasFree) unlinkFree(b);
        enqueue(b, dead);
      }
    } else {
      if (wasFree) unlinkFree(b);
      unlinkAll(b);
      allocatedSlots_ -= itemsPerBlock_ - b->freeCount;
      b->flags |= SmallBlock::kEmptied;
      b->nextFree = in.emptied;
      in.emptied = b;
    }
  }
  b->sweepEpoch = gc->epoch_;
}

void SizeClassAllocator::clearMarks() {
  while (sweepQueue_) lazySweep(sweepQueue_);
  for (SmallBlock* b = first_; b; b = b->next) {
    for (uint32_t i = 0; i < itemsPerBlock_; ++i) {
      uint8_t* bits = objectBitsOf(b->firstItem + size_t{i} * itemSize_);
      if ((*bits & objbits::kMarkMask) != objbits::kFree) *bits = static_cast<uint8_t>(*bits & ~objbits::kMarkMask);
    }
  }
}

uint64_t SizeClassAllocator::allocatedSlotsByWalk() const {
  uint64_t n = 0;
  for (SmallBlock* b = first_; b; b = b->next) n += itemsPerBlock_ - b->freeCount;
  return n;
}

// ---------------------------------------------------------------------------
// LargeObjectAllocator

LargeObjectAllocator::~LargeObjectAllocator() {
  while (head_) {
    LargeObjectHeader* h = head_;
    head_ = h->next;
    releasePages(h);
  }
}

void LargeObjectAllocator::releasePages(LargeObjectHeader* h) {
  gcReleaseBlockPages(gc_, h, (h->itemSize + 48) / 4096);
}

void* LargeObjectAllocator::alloc(size_t size, uint32_t flags) {
  // 1. Too large.
  if (size > 0xFFFFEFCFu) gcAbortTooLarge(gc_->heap());
  size_t pages = largeObjectPages(size);
  uint32_t usable = static_cast<uint32_t>(pages * 4096 - 48);
  // 2. Budget.
  gc_->budget_ -= usable;
  if (gc_->budget_ < 0) gc_->collectionWork();
  // 3. Pages.
  if (flags & HoldsPointers) flags |= ZeroFill;
  auto* h = static_cast<LargeObjectHeader*>(
      gcAllocBlockPages(gc_, pages, kPageLargeFirst, (flags & ZeroFill) != 0, (flags & MayFail) != 0));
  if (!h) return nullptr;
  // 4. Header.
  h->pageTag = 0;
  h->bitShift = 12;
  h->holdsPointers = (flags & (HoldsPointers | RefCounted)) ? 1 : 0;
  h->counted = (flags & RefCounted) ? 1 : 0;
  h->itemSize = usable;
  h->gc = gc_;
  h->alloc = this;
  h->bits = &h->bitsByte;
  uint8_t b = static_cast<uint8_t>(flags & (Finalize | ExactTrace));
  if (flags & RefCounted) b |= objbits::kFinalizable;
  // Made during the sweep phase before the sweep of large objects has begun:
  // black, so that it survives it. Made after: it goes to the front of the
  // list, where the sweep has been, and counts as passed.
  bool passed = gc_->sweeping_ && sweeping_;
  if (gc_->sweeping_ && !sweeping_) b = static_cast<uint8_t>(b | objbits::kBlack);
  h->bitsByte = b;
  h->inProgress = 0;
  h->sweepEpoch = passed ? gc_->epoch_ : static_cast<uint8_t>(gc_->epoch_ ^ 1);
  // 5. List.
  pushFront(h);
  total_ += usable;
  return reinterpret_cast<char*>(h) + 48;
}

void LargeObjectAllocator::free(void* obj) {
  auto* h = reinterpret_cast<LargeObjectHeader*>(reinterpret_cast<char*>(obj) - 48);
  uint8_t m = h->bitsByte & objbits::kMarkMask;
  if (m == objbits::kFree) return;
  if (gc_->marking_ && (gc_->sweeping_ || m == objbits::kGrey || (h->inProgress & 1))) {
    gcFreeDuringCollection(gc_, obj, h->itemSize);
    return;
  }
  gc_->budget_ += h->itemSize;
  if (h->bitsByte & objbits::kHasWeakRef) gcClearWeakRefOnFree(gc_, obj);
  h->bitsByte = objbits::kFree | objbits::kFreed;
  if (gc_->internals().rescanLarge == h) gc_->internals().rescanLarge = h->next;
  unlink(h);
  total_ -= h->itemSize;
  releasePages(h);
}

void LargeObjectAllocator::pushFront(LargeObjectHeader* h) {
  h->setPrev(nullptr);
  h->next = head_;
  if (head_) head_->setPrev(h);
  head_ = h;
}

void LargeObjectAllocator::unlink(LargeObjectHeader* h) {
  LargeObjectHeader* p = h->prev();
  if (h->next) h->next->setPrev(p);
  if (p) p->next = h->next;
  else head_ = h->next;
  h->next = nullptr;
  h->setPrev(nullptr);
}

void LargeObjectAllocator::clearMarks() {
  for (LargeObjectHeader* h = head_; h; h = h->next) h->bitsByte = static_cast<uint8_t>(h->bitsByte & ~objbits::kMarkMask);
}

bool LargeObjectAllocator::sweepSome(uint64_t deadline, size_t* objectsLeft) {
  GCInternals& in = gc_->internals();
  if (!sweeping_) {
    sweeping_ = true;
    sweepLink_ = &head_;
  }
  uint32_t sinceClock = 0;
  // The cursor is the link of the last live object passed (or the head):
  // nothing unlinks a live object during the sweep phase, and what is made
  // meanwhile goes in front of the cursor or, at the head, counts as passed.
  while (LargeObjectHeader* h = *sweepLink_) {
    if (h->sweepEpoch == gc_->epoch_) {
      sweepLink_ = &h->next;
      continue;
    }
    if (objectsLeft && (*objectsLeft)-- == 0) return false;
    ++in.blocksSwept;
    bool finalized = false;
    if ((h->bitsByte & objbits::kMarkMask) == objbits::kBlack) {
      h->bitsByte = static_cast<uint8_t>(h->bitsByte & ~objbits::kMarkMask);
      h->sweepEpoch = gc_->epoch_;
      sweepLink_ = &h->next;
    } else {
      unlink(h);  // *sweepLink_ now holds the next one
      char* obj = reinterpret_cast<char*>(h) + 48;
      Sampler::notifyFree(obj, h->itemSize);
      total_ -= h->itemSize;
      h->next = in.deadLarge;
      in.deadLarge = h;
      if (h->bitsByte & objbits::kFinalizable) {
        h->bitsByte = static_cast<uint8_t>(h->bitsByte & ~objbits::kFinalizable);
        if (*reinterpret_cast<void**>(obj) != nullptr) {
          reinterpret_cast<FinalizableObject*>(obj)->~FinalizableObject();
          ++gc_->stats_.finalized;
          finalized = true;
        }
      }
    }
    // A finalizer may take long: the clock is read after each.
    if (deadline && (finalized || ++sinceClock == 32)) {
      sinceClock = 0;
      if (gcNowNanos() >= deadline) return false;
    }
  }
  sweepLink_ = nullptr;
  return true;
}

void LargeObjectAllocator::endSweep() {
  sweeping_ = false;
  sweepLink_ = nullptr;
}

}  // namespace qz
