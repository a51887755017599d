#pragma once
// Page layouts of the collector. Every page the GC owns starts with a header
// whose first fields are common to small blocks and large objects, so that the
// owning GC, allocator and ObjectBits byte of any object are found from its
// page address alone.

#include <cstddef>
#include <cstdint>

#include "memory/gc/AllocFlags.h"

namespace qz {

class GC;
class SizeClassAllocator;
class LargeObjectAllocator;

constexpr uintptr_t kGCPageMask = 4095;

/// Fields shared by SmallBlock and LargeObjectHeader (the same offsets).
struct PageHeader {
  uint8_t pageTag;        ///< 0, or 1/2 for the boxed-number allocators
  uint8_t bitShift;       ///< ObjectBits index = (addr & 4095) >> bitShift
  uint8_t holdsPointers;
  uint8_t counted;
  uint32_t itemSize;      ///< item size, or usable size of a large object
  GC* gc;
  void* allocator;        ///< SizeClassAllocator or LargeObjectAllocator
};

/// One 4 KB page of items of one size class; items fill the end of the page.
struct SmallBlock {
  uint8_t pageTag;
  uint8_t bitShift;
  uint8_t holdsPointers;
  uint8_t counted;
  uint32_t itemSize;
  GC* gc;
  SizeClassAllocator* alloc;
  SmallBlock* next;       ///< all-blocks list, in order of creation
  SmallBlock* prev;
  uint8_t* bits;          ///< ObjectBits array (inline or from the pool)
  void* freeList;         ///< free items, link in the first word
  SmallBlock* prevFree;   ///< blocks-with-free-items list
  SmallBlock* nextFree;   ///< that list, or the lazy-sweep queue when queued
  uint16_t freeCount;
  uint8_t flags;          ///< kQueued, kHadWeakRef, kEmptied
  uint8_t sweepEpoch;     ///< the GC epoch of the block's last sweep
  char* firstItem;

  static constexpr uint8_t kQueued = 1;
  static constexpr uint8_t kHadWeakRef = 2;
  /// Found with nothing live by the running sweep: every object in it is
  /// dead, white or not, until its pages go back at the end of the sweep.
  static constexpr uint8_t kEmptied = 4;
};
static_assert(sizeof(SmallBlock) == 88, "small block header is 88 bytes");

/// First 48 bytes of a large object's first page; the object follows.
struct LargeObjectHeader {
  uint8_t pageTag;
  uint8_t bitShift;       ///< always 12: every address selects bitsByte
  uint8_t holdsPointers;
  uint8_t counted;
  uint32_t itemSize;      ///< usable size
  GC* gc;
  LargeObjectAllocator* alloc;
  LargeObjectHeader* next;  ///< allocator's list, newest first
  uint8_t* bits;          ///< points at bitsByte
  uint8_t bitsByte;
  uint8_t inProgress;     ///< bit 0: being scanned in chunks
  /// The collector's epoch once the running sweep has passed the object (or
  /// it was made after the sweep of large objects began), as in SmallBlock.
  uint8_t sweepEpoch;
  /// The list's previous (newer) header, 0 at the head, as a page number:
  /// headers are page-aligned, so five bytes cover 52 bits of address and an
  /// explicit free unlinks without walking the list.
  uint8_t prevPage[5];

  LargeObjectHeader* prev() const {
    uint64_t n = 0;
    for (int i = 4; i >= 0; --i) n = (n << 8) | prevPage[i];
    return reinterpret_cast<LargeObjectHeader*>(static_cast<uintptr_t>(n << 12));
  }
  void setPrev(const LargeObjectHeader* p) {
    uint64_t n = reinterpret_cast<uintptr_t>(p) >> 12;
    for (int i = 0; i < 5; ++i, n >>= 8) prevPage[i] = static_cast<uint8_t>(n);
  }
};
static_assert(sizeof(LargeObjectHeader) == 48, "large object header is 48 bytes");

inline PageHeader* pageHeaderOf(const void* p) {
  return reinterpret_cast<PageHeader*>(reinterpret_cast<uintptr_t>(p) & ~kGCPageMask);
}
/// ObjectBits byte of an object (small or large).
inline uint8_t* objectBitsOf(const void* p) {
  auto* b = reinterpret_cast<SmallBlock*>(reinterpret_cast<uintptr_t>(p) & ~kGCPageMask);
  // The two headers place their bits pointer differently; a large object's
  // byte sits in its header.
  if (b->bitShift == 12) return &reinterpret_cast<LargeObjectHeader*>(b)->bitsByte;
  return b->bits + ((reinterpret_cast<uintptr_t>(p) & kGCPageMask) >> b->bitShift);
}
inline bool isLargeObject(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & kGCPageMask) == 48 && pageHeaderOf(p)->bitShift == 12;
}
inline uint8_t markOf(const void* p) { return *objectBitsOf(p) & objbits::kMarkMask; }
inline void setMark(const void* p, uint8_t m) {
  uint8_t* b = objectBitsOf(p);
  *b = static_cast<uint8_t>((*b & ~objbits::kMarkMask) | m);
}

}  // namespace qz
