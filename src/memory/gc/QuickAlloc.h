#pragma once
// The common small allocation in line, for makers on a hot path (a statement's rows, their texts, lists and
// results): an item popped from its size class's quick list with the bookkeeping GC::allocSmall does, which
// stays the call for everything else (collection work, the sampler, an empty list, poisoned free items).

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "memory/platform/Sampler.h"

#if defined(QZ_GC_POISON_FREE)
#include <sanitizer/asan_interface.h>
#endif

namespace qz {

/// The part of a size class's allocator the in-line allocation reads and writes. SizeClassAllocator derives
/// from it, right after its virtual table pointer (Allocators.h checks the place).
struct SizeClassQuick {
  void* quickList_ = nullptr;  ///< free items taken out of blocks, zeroed but for their link word
  int32_t credit_ = 0;         ///< charged items not on the quick list
  uint32_t itemSize_ = 0;
  uint64_t bytesInUse_ = 0;

  /// Takes the first item of the non-empty quick list and stamps its object bits: white, so a marking
  /// under way sees a new object as the call's allocation leaves it.
  [[gnu::always_inline]] void* pop(uint32_t flags) { return take(quickList_, flags); }
  /// pop, with the list's first item already read.
  [[gnu::always_inline]] void* take(void* item, uint32_t flags) {
#if defined(QZ_GC_POISON_FREE)
    ASAN_UNPOISON_MEMORY_REGION(item, itemSize_);
#endif
    quickList_ = *static_cast<void**>(item);
    // The next item is this class's next allocation, which the caller is about to write: fetched now, it has
    // left memory by then. A prefetch of null (the list's end) does nothing, so it is not tested for.
    __builtin_prefetch(quickList_, 1);
    *static_cast<void**>(item) = nullptr;
    // A size class's item lies in a small block, whose header holds its bit array and the shift that indexes
    // it (the offsets are checked where the block is laid out).
    const uintptr_t page = reinterpret_cast<uintptr_t>(item) & ~uintptr_t{GC::kPageSize - 1};
    uint8_t* bits = *reinterpret_cast<uint8_t* const*>(page + kBlockBitsOffset);
    const uint8_t shift = *reinterpret_cast<const uint8_t*>(page + kBlockShiftOffset);
    bits[(reinterpret_cast<uintptr_t>(item) & (GC::kPageSize - 1)) >> shift] =
        static_cast<uint8_t>(flags & (Finalize | ExactTrace));
    ++credit_;
    return item;
  }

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
[[gnu::always_inline]] inline void* GC::takeQuick(SizeClassQuick* q, uint32_t flags) {
  const uint32_t size = q->itemSize_;
  void* item = q->quickList_;
  if (budget_ >= int64_t{size} && item && !Sampler::anyInstalled()) [[likely]] {
    budget_ -= size;
    q->bytesInUse_ += size;
    return q->take(item, flags);
  }
  return nullptr;
}

[[gnu::always_inline]] inline void* GC::allocQuick(SizeClassAllocator* a, uint32_t flags) {
#if !defined(QZ_GC_POISON_FREE)
  if (void* p = takeQuick(quickPartOf(a), flags)) [[likely]] return p;
#endif
  return allocSmall(a, flags);
}

[[gnu::always_inline]] inline void* GC::allocInLine(size_t size, uint32_t flags) {
  flags = flagsFor(flags);
  if (size <= kMaxSmallSize) {
    if (size == 0) size = 1;
    SizeClassAllocator** row = (flags & RefCounted) ? familyCounted_ : family_[flags & 6];
    return allocQuick(row[classTable_[(size - 1) >> 3]], flags);
  }
  return allocLarge(size, flags);
}

/// RefCountedObject's operator new(size, gc, flags, extra) with the common allocation in line: `size` the
/// object's size with its trailing bytes (a sum the caller knows does not overflow).
[[gnu::always_inline]] inline void* allocCountedInLine(GC* gc, size_t size, uint32_t flags) {
  return gc->allocInLine(size, flags | RefCounted | HoldsPointers | Finalize);
}

}  // namespace qz
