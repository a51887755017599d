#pragma once
// Size-class and large-object allocators of the collector. Only the thread
// that has entered the GC touches them; nothing here is locked.

#include <cstddef>
#include <cstdint>

#include <cstring>

#include "memory/gc/GC.h"
#include "memory/gc/QuickAlloc.h"
#include "memory/gc/internal/Layout.h"
#include "memory/gc/internal/StaleCheck.h"
#include "memory/platform/VmPlatform.h"

#if defined(QZ_GC_POISON_FREE)
#include <sanitizer/asan_interface.h>
#endif

namespace qz {

// With QZ_GC_POISON_FREE (address sanitizer builds) a free small item is
// poisoned from the moment it joins a free list until it is handed out, so
// that a touch of an item both in use and on a list stops at the first touch.
inline void gcPoisonItem(void* item, size_t size) {
#if defined(QZ_GC_POISON_FREE)
  ASAN_POISON_MEMORY_REGION(item, size);
#else
  (void)item;
  (void)size;
#endif
}
inline void gcUnpoisonItem(void* item, size_t size) {
#if defined(QZ_GC_POISON_FREE)
  ASAN_UNPOISON_MEMORY_REGION(item, size);
#else
  (void)item;
  (void)size;
#endif
}
// The link word of a free item, read and written past its poison. The stale check keeps links aside: a free
// item's first word is its trap (StaleCheck.h).
#if defined(QZ_GC_STALE_CHECK)
inline void* gcFreeLink(const void* item) { return gcStaleLink(item); }
inline void gcSetFreeLink(void* item, void* next) { gcStaleSetLink(item, next); }
#else
QZ_NO_SANITIZE_ADDRESS inline void* gcFreeLink(const void* item) { return *static_cast<void* const*>(item); }
QZ_NO_SANITIZE_ADDRESS inline void gcSetFreeLink(void* item, void* next) { *static_cast<void**>(item) = next; }
#endif
// A freed item's record marked and the item filled (the stale check), before it joins a list.
inline void gcNoteFreedItem(void* item, size_t size) {
#if defined(QZ_GC_STALE_CHECK)
  gcStaleFreed(item, size);
#else
  (void)item;
  (void)size;
#endif
}

class GC;

/// Explicit free through the allocator named in an object's page header.
class GCAllocatorBase {
 public:
  virtual ~GCAllocatorBase() = default;
  virtual void free(void* obj) = 0;
};

/// Allocator of one size class in one family (pointer, finalizable pointer,
/// counted, leaf, finalizable leaf) or a boxed-number allocator.
/// Invariant: every block is in the all-blocks list; a block with free items
/// is in the free-blocks list unless it is queued for a lazy sweep.
class SizeClassAllocator final : public GCAllocatorBase, public SizeClassQuick {
 public:
  SizeClassAllocator(GC* gc, uint32_t itemSize, int classIndex, bool holdsPointers, bool counted,
                     bool finalizable, uint8_t pageTag);
  /// Flushes the quick list and releases every block.
  ~SizeClassAllocator() override;
  void free(void* obj) override;
  /// free() of an object a reap has just destroyed; in line, the common case
  /// (no mark phase, a block neither queued nor holding weak references)
  /// costs a few stores and a push.
  void freeReaped(void* obj);

  /// Slow path of allocation: lazy sweep, new block, or null.
  void* allocSlow(uint32_t flags);
  /// Pops one quick-list item and stamps its ObjectBits (non-empty list).
  void* popQuick(uint32_t flags);
  /// A block with every slot free, on the free-blocks list with its items linked; unlinked (`linked` false), it
  /// becomes the bump block instead, its items charged and handed out by bump().
  bool newBlock(uint32_t flags, bool linked = true);
  /// The bump block's items not handed out go back to its free list (a flush).
  void returnBumpRest();
  /// A block the sweep found with nothing live, kept for the next bump block instead of going back to the page
  /// heap: its bits read free, so a stack word into it finds no object.
  void keepSpare(SmallBlock* b);
  /// The spares back to the page heap (the next sweep's start: a spare waits one cycle at most).
  void releaseSpares();
  void takeBlockFreeList(SmallBlock* b);
  /// Gives quick-list items back to their blocks and releases empty blocks.
  void flushQuickList();
  void releaseBlock(SmallBlock* b);
  /// Lazily sweeps one queued block.
  void lazySweep(SmallBlock* b);
  /// Sweep of one block (finalizes dead objects when finalizable).
  void sweepBlock(SmallBlock* b);
  /// Every mark back to white (queued blocks are lazily swept first).
  void clearMarks();
  /// Allocated slots of all blocks (for bytesHeld), kept as blocks change.
  uint64_t allocatedSlots() const { return allocatedSlots_; }
  /// The same counted block by block (tests check the running count).
  uint64_t allocatedSlotsByWalk() const;
  /// Starts this allocator's part of the sweep: the blocks that exist now.
  void beginSweep();
  /// Sweeps blocks of this allocator until `deadline` (0: no limit) has
  /// passed or `*blocksLeft` (when given) runs out; true once every block
  /// that existed at beginSweep is done.
  bool sweepSome(uint64_t deadline, size_t* blocksLeft);
  /// One item straight from a block's free list, while the sweep phase keeps
  /// the quick lists empty.
  void* allocDuringSweep(uint32_t flags);
  /// The same from the free items of the first queued block that has some:
  /// black, for the block's lazy sweep to keep.
  void* allocFromQueued(uint32_t flags);
  void unlinkFree(SmallBlock* b);
  /// The lazy-sweep queue; a queued block is on no free list, so the free
  /// list's links serve (a block freed from in the middle leaves at once).
  void enqueue(SmallBlock* b, uint32_t dead);
  void dequeue(SmallBlock* b);
  void pushFree(SmallBlock* b);
  void unlinkAll(SmallBlock* b);
  template <class F> void forEachObject(F&& f) {
    for (SmallBlock* b = first_; b; b = b->next)
      for (uint32_t i = 0; i < itemsPerBlock_; ++i) {
        char* o = b->firstItem + size_t{i} * itemSize_;
        f(b, o);
      }
  }

  SmallBlock* first_ = nullptr;       ///< all blocks, in creation order
  SmallBlock* last_ = nullptr;
  SmallBlock* freeBlocks_ = nullptr;  ///< blocks with free items
  SmallBlock* sweepQueue_ = nullptr;  ///< blocks queued for a lazy sweep (nextFree and prevFree links)
  /// The queued blocks that hold free items come first in the queue; this is
  /// the last of them (null: none). During the sweep phase their dead wait
  /// for every finalizer, but their free items take new objects, instead of
  /// new pages.
  SmallBlock* queueFreeEnd_ = nullptr;
  /// Dead objects in the queued blocks (the lazy sweep frees them).
  uint64_t queuedDead_ = 0;
  // quickList_, credit_, itemSize_ and bytesInUse_: SizeClassQuick's.
  int32_t charged_ = 0;               ///< items charged to the release budget
  uint32_t itemsPerBlock_;
  uint64_t allocatedSlots_ = 0;       ///< sum over blocks of items not on the block's free list
  SmallBlock* sweepNext_ = nullptr;   ///< next block the running sweep takes
  SmallBlock* sweepLast_ = nullptr;   ///< last block that existed when this allocator's sweep began
  uint32_t bitShift_;
  uint32_t bitArrayLen_;
  uint32_t classIndex_;
  bool bitsInline_;
  uint8_t pageTag_;
  uint16_t recipMul_;
  uint16_t recipShift_;
  bool holdsPointers_;
  bool counted_;
  bool finalizable_;
  bool beingSwept_ = false;
  /// Fresh blocks are handed out by bump pointer (outside the sweep phase and the greedy mode): the class of
  /// boxed doubles, which a number-heavy script makes by the million and leaves dead at once.
  bool bumps_ = false;
  SmallBlock* spares_ = nullptr;      ///< emptied blocks kept for bumping (nextFree links), off every list
  GC* gc_;

  /// Offset of the first item in every block of this allocator. The lookup
  /// paths use it instead of the header's firstItem field, which lies on the
  /// header's second cache line.
  uint32_t firstOffset_ = 0;
  /// Slot index of an address at or beyond the block's first item.
  uint32_t indexOf(const SmallBlock* b, uintptr_t addr) const {
    return static_cast<uint32_t>(((addr - reinterpret_cast<uintptr_t>(b->firstItem)) * recipMul_) >> recipShift_);
  }
  /// The slot containing `addr`, or 0 when it lies in the header.
  uintptr_t slotOf(uintptr_t addr) const {
    uintptr_t first = (addr & ~kGCPageMask) + firstOffset_;
    if (addr < first) return 0;
    return first + ((((addr - first) * recipMul_) >> recipShift_) * itemSize_);
  }
};

// Inline: every small allocation that finds its quick list non-empty ends
// here, and a call costs as much as the pop.
inline void* SizeClassAllocator::popQuick(uint32_t flags) { return pop<true>(flags); }

// The in-line allocation finds the quick part and the block's bits by these places.
static_assert(offsetof(SmallBlock, bitShift) == SizeClassQuick::kBlockShiftOffset);
static_assert(offsetof(SmallBlock, bits) == SizeClassQuick::kBlockBitsOffset);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(SizeClassAllocator, quickList_) == SizeClassQuick::kOffsetInAllocator);
#pragma GCC diagnostic pop

[[gnu::always_inline]] inline void SizeClassAllocator::freeReaped(void* obj) {
#if defined(QZ_GC_STALE_CHECK)
  free(obj);
  return;
#endif
  GC* gc = gc_;
  auto* b = reinterpret_cast<SmallBlock*>(reinterpret_cast<uintptr_t>(obj) & ~kGCPageMask);
  uint8_t* bits = b->bits + ((reinterpret_cast<uintptr_t>(obj) & kGCPageMask) >> bitShift_);
  if (gc->marking_ || b->flags || credit_ <= 1 || (*bits & objbits::kMarkMask) == objbits::kFree) {
    free(obj);
    return;
  }
  // As free's plain case: the slot free, the item on the quick list, the budget given back; the item is zeroed
  // by the allocation that takes it, unless its maker writes every byte.
  *bits = objbits::kFree | objbits::kFreed | objbits::kUnzeroed;
  bytesInUse_ -= itemSize_;
  *static_cast<void**>(obj) = quickList_;
  gcPoisonItem(obj, itemSize_);
  quickList_ = obj;
  gc->budget_ += itemSize_;
  --credit_;
}

/// Allocator of objects above 1968 bytes: whole pages each, newest first.
class LargeObjectAllocator final : public GCAllocatorBase {
 public:
  explicit LargeObjectAllocator(GC* gc) : gc_(gc) {}
  ~LargeObjectAllocator() override;
  void free(void* obj) override;
  void* alloc(size_t size, uint32_t flags);
  void clearMarks();
  /// Returns the pages of a dead or freed object.
  void releasePages(LargeObjectHeader* h);
  /// Finalizes and unlinks dead objects; their pages go to the GC's dead
  /// list. Stops once `deadline` has passed (0: no limit) or after
  /// `*objectsLeft` objects (when given); true when every object was seen.
  bool sweepSome(uint64_t deadline, size_t* objectsLeft);
  /// End of the sweep phase (or an abort in its middle).
  void endSweep();
  uint64_t totalBytes() const { return total_; }
  /// List links, both ways (the previous one is kept in the header).
  void pushFront(LargeObjectHeader* h);
  void unlink(LargeObjectHeader* h);

  LargeObjectHeader* head_ = nullptr;
  bool sweeping_ = false;          ///< from the sweep's first object to the end of the sweep phase
  LargeObjectHeader** sweepLink_ = nullptr;  ///< the link to the next object to look at
  uint64_t total_ = 0;
  GC* gc_;
};

/// Pages needed by a large object of `size` bytes.
inline size_t largeObjectPages(size_t size) { return (size + 4143) / 4096; }

/// Out-of-line ObjectBits arrays for classes whose block has no room for them.
class BitArrayPool {
 public:
  explicit BitArrayPool(GC* gc) : gc_(gc) {}
  ~BitArrayPool();
  /// A zeroed array of `len` bytes (4..512), or null when no page can be had.
  uint8_t* take(uint32_t len, bool mayFail);
  void give(uint8_t* bits, uint32_t len);
  /// Pages carved so far (they stay with the pool).
  size_t pages() const;

 private:
  static int slotOf(uint32_t len);  // 0 for 4 (carved as 8) .. 7 for 512
  GC* gc_;
  void* pools_[8] = {};
  char* carve_ = nullptr;
  char* carveEnd_ = nullptr;
  void* pages_ = nullptr;  ///< chain of carving pages (first word links them)
};

}  // namespace qz
