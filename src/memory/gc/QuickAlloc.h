#pragma once
// The common small allocation in line, for makers on a hot path (a statement's rows, their texts, lists and
// results): an item popped from its size class's quick list with the bookkeeping GC::allocSmall does, which
// stays the call for everything else (collection work, the sampler, an empty list, poisoned free items). An item
// a reap gave back still holds its dead object's bytes: the allocation zeroes it, but for a maker that writes
// every byte itself.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "memory/gc/GC.h"
#include "memory/platform/Sampler.h"

#if defined(QZ_GC_POISON_FREE)
#include <sanitizer/asan_interface.h>
#endif

namespace qz {

#if defined(QZ_GC_STALE_CHECK)
// The stale-check build keeps free items' links aside and fills the items (memory/gc/internal/StaleCheck.h).
void* gcStaleLink(const void* item);
constexpr bool kStaleCheckFills = true;
#else
constexpr bool kStaleCheckFills = false;
#endif

/// The part of a size class's allocator the in-line allocation reads and writes. SizeClassAllocator derives
/// from it, right after its virtual table pointer (Allocators.h checks the place).
struct SizeClassQuick {
  void* quickList_ = nullptr;  ///< free items taken out of blocks: zeroed but for their link word, or kUnzeroed
  int32_t credit_ = 0;         ///< charged items not on the quick list
  uint32_t itemSize_ = 0;
  uint64_t bytesInUse_ = 0;
  /// The items of the bump block not handed out yet, [bumpNext_, bumpEnd_): free, charged like the quick list's
  /// (the class of boxed doubles takes a fresh block's items in address order, none linked). `bumpBits_` is
  /// the block's bit array, indexed by an item's offset in its page shifted by `bumpShift_`.
  char* bumpNext_ = nullptr;
  char* bumpEnd_ = nullptr;
  uint8_t* bumpBits_ = nullptr;
  uint32_t bumpShift_ = 0;

  /// Takes the first item of the non-empty quick list and stamps its object bits: white, so a marking
  /// under way sees a new object as the call's allocation leaves it. `kZeroes`: the item reads zero (one a reap
  /// gave back is zeroed now); else only its link word is cleared, for a maker that writes every other byte.
  template <bool kZeroes>
  [[gnu::always_inline]] void* pop(uint32_t flags) { return take<kZeroes>(quickList_, flags); }
  /// pop, with the list's first item already read.
  template <bool kZeroes>
  [[gnu::always_inline]] void* take(void* item, uint32_t flags) {
#if defined(QZ_GC_POISON_FREE)
    ASAN_UNPOISON_MEMORY_REGION(item, itemSize_);
#endif
#if defined(QZ_GC_STALE_CHECK)
    quickList_ = gcStaleLink(item);
#else
    quickList_ = *static_cast<void**>(item);
#endif
    // The next item is this class's next allocation, which the caller is about to write: fetched now, it has
    // left memory by then. A prefetch of null (the list's end) does nothing, so it is not tested for.
    __builtin_prefetch(quickList_, 1);
    *static_cast<void**>(item) = nullptr;
    uint8_t* bits = bitsOf(item);
    const auto stamp = static_cast<uint8_t>(flags & (Finalize | ExactTrace));
    ++credit_;
    if constexpr (kZeroes) {
      if (kStaleCheckFills || (*bits & objbits::kUnzeroed)) {
        *bits = stamp;
        // A large item by memset as the last call, a small one by the stores in line: the common allocation
        // keeps no frame (a helper's call would also leave the item's address in an unoptimised build's
        // frames, for a later conservative scan to find).
        if (itemSize_ > kZeroedByStores) return std::memset(item, 0, itemSize_);
        zeroItem(item, itemSize_);
        return item;
      }
    }
    *bits = stamp;
    return item;
  }

  /// Hands out the bump block's next item (a non-empty range) as take does a quick-list item: white, zeroed
  /// unless `kZeroes` is false. Its memory is a dead object's or the page's.
  template <bool kZeroes>
  [[gnu::always_inline]] void* bump(uint32_t flags) {
    char* item = bumpNext_;
    bumpNext_ = item + itemSize_;
#if defined(QZ_GC_POISON_FREE)
    ASAN_UNPOISON_MEMORY_REGION(item, itemSize_);
#endif
    bumpBits_[(reinterpret_cast<uintptr_t>(item) & (GC::kPageSize - 1)) >> bumpShift_] =
        static_cast<uint8_t>(flags & (Finalize | ExactTrace));
    ++credit_;
    // Only the boxes' class bumps: its one word in line, any other size by memset.
    if constexpr (kZeroes) {
      if (itemSize_ != 8) return std::memset(item, 0, itemSize_);
      std::memset(item, 0, 8);
    }
    return item;
  }

  /// The object bits of an item of a small block, whose header holds the bit array and the shift that indexes
  /// it (the offsets are checked where the block is laid out).
  static uint8_t* bitsOf(void* item) {
    const uintptr_t page = reinterpret_cast<uintptr_t>(item) & ~uintptr_t{GC::kPageSize - 1};
    uint8_t* bits = *reinterpret_cast<uint8_t* const*>(page + kBlockBitsOffset);
    const uint8_t shift = *reinterpret_cast<const uint8_t*>(page + kBlockShiftOffset);
    return bits + ((reinterpret_cast<uintptr_t>(item) & (GC::kPageSize - 1)) >> shift);
  }
  // Zeroes an item (a size class: a multiple of 8). Up to 256 bytes it takes 16-byte stores from both ends,
  // overlapping in the middle, picked by a few compares: a table of cases costs its range checks and jump more.
  [[gnu::always_inline]] static void zeroItem(void* item, uint32_t size) {
    char* p = static_cast<char*>(item);
    char* end = p + size;
    const auto zero16 = [](char* at) { std::memset(at, 0, 16); };
    if (size < 16) {
      std::memset(item, 0, 8);
      return;
    }
    if (size > kZeroedByStores) {
      std::memset(item, 0, size);
      return;
    }
    // k stores from each end cover up to 32 k bytes.
    if (size <= 64) {
      if (size > 32) {
        zero16(p + 16);
        zero16(end - 32);
      }
      zero16(p);
      zero16(end - 16);
      return;
    }
    if (size > 128) {
      if (size > 160) {
        if (size > 192) {
          zero16(p + 96);
          zero16(end - 112);
          zero16(p + 112);
          zero16(end - 128);
        }
        zero16(p + 80);
        zero16(end - 96);
      }
      zero16(p + 64);
      zero16(end - 80);
      zero16(p + 48);
      zero16(end - 64);
    } else if (size > 96) {
      zero16(p + 48);
      zero16(end - 64);
    }
    zero16(p);
    zero16(end - 16);
    zero16(p + 16);
    zero16(end - 32);
    zero16(p + 32);
    zero16(end - 48);
  }

  static constexpr uint32_t kZeroedByStores = 256;
  static constexpr size_t kBlockShiftOffset = 1;
  static constexpr size_t kBlockBitsOffset = 40;
  /// Where a SizeClassAllocator holds this part.
  static constexpr size_t kOffsetInAllocator = sizeof(void*);
};

inline SizeClassQuick* GC::quickPartOf(SizeClassAllocator* a) {
  return reinterpret_cast<SizeClassQuick*>(reinterpret_cast<char*>(a) + SizeClassQuick::kOffsetInAllocator);
}

// allocSmall's common case (budget left, an item on the quick list, no sampler): the budget charged, the bytes
// counted and the item popped. Null where the call does the work.
// An empty quick list with a bump block (the boxes' class) hands out the block's next item instead.
template <bool kZeroes>
[[gnu::always_inline]] inline void* GC::takeQuick(SizeClassQuick* q, uint32_t flags) {
  const uint32_t size = q->itemSize_;
  void* item = q->quickList_;
  if (budget_ >= int64_t{size} && !Sampler::anyInstalled()) [[likely]] {
    if (item) [[likely]] {
      budget_ -= size;
      q->bytesInUse_ += size;
      return q->take<kZeroes>(item, flags);
    }
    if (q->bumpNext_ < q->bumpEnd_) {
      budget_ -= size;
      q->bytesInUse_ += size;
      return q->bump<kZeroes>(flags);
    }
  }
  return nullptr;
}

template <bool kZeroes>
[[gnu::always_inline]] inline void* GC::allocQuick(SizeClassAllocator* a, uint32_t flags) {
#if !defined(QZ_GC_POISON_FREE) && !defined(QZ_GC_STALE_CHECK)
  if (void* p = takeQuick<kZeroes>(quickPartOf(a), flags)) [[likely]] return p;
#endif
  return allocSmall(a, flags);
}

template <bool kZeroes>
[[gnu::always_inline]] inline void* GC::allocInLine(size_t size, uint32_t flags) {
  flags = flagsFor(flags);
  if (size <= kMaxSmallSize) {
    if (size == 0) size = 1;
    SizeClassAllocator** row = (flags & RefCounted) ? familyCounted_ : family_[flags & 6];
    return allocQuick<kZeroes>(row[classTable_[(size - 1) >> 3]], flags);
  }
  return allocLarge(size, flags);
}

/// RefCountedObject's operator new(size, gc, flags, extra) with the common allocation in line: `size` the
/// object's size with its trailing bytes (a sum the caller knows does not overflow). `kZeroes` false: the
/// memory may hold a dead object's bytes, for a maker that writes every byte its object's readers and the
/// collector's traces read before anything can see the object (a creation hook sees it zeroed).
template <bool kZeroes = true>
[[gnu::always_inline]] inline void* allocCountedInLine(GC* gc, size_t size, uint32_t flags) {
  return gc->allocInLine<kZeroes>(size, flags | RefCounted | HoldsPointers | Finalize);
}

}  // namespace qz
