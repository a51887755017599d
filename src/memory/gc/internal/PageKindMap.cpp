/*
 * Marks pages with a 2-bit kind and finds the marks again by address. A write passes through
 * record() first, which widens the bounds, makes missing leaves and leaves single-region mode when
 * needed; only then does set() change bits. base_ and leaf_ serve both modes: the sole region at
 * first, later the region set() last wrote. Lookups and clears allocate nothing, and no method
 * takes a lock.
 */
#include "memory/gc/internal/PageKindMap.h"

#include <algorithm>

#include "memory/gc/internal/PageSource.h"

namespace qz {

namespace {
constexpr uintptr_t kRegionMask = (uintptr_t{1} << PageKindMap::kRegionShift) - 1;
inline uintptr_t regionBase(uintptr_t a) { return a & ~kRegionMask; }
}  // namespace

uint8_t* PageKindMap::lookup(uintptr_t addr) const {
  if (single_) return regionBase(addr) == base_ ? leaf_ : nullptr;
  // Bits 45-47, 36-44 and 27-35 pick the slots: 0x7f0008000000 goes through 3, 496 and 1.
  void** l2 = level1_[(addr >> 45) & 7];
  if (!l2) return nullptr;
  auto** l3 = static_cast<void**>(l2[(addr >> 36) & 511]);
  if (!l3) return nullptr;
  return static_cast<uint8_t*>(l3[(addr >> 27) & 511]);
}

uint8_t* PageKindMap::leafFor(uintptr_t addr, bool make) {
  void**& l2 = level1_[(addr >> 45) & 7];
  if (!l2) {
    if (!make) return nullptr;
    l2 = static_cast<void**>(gcAllocPages(heap_, 1, true, false));
  }
  void*& l3slot = l2[(addr >> 36) & 511];
  if (!l3slot) {
    if (!make) return nullptr;
    l3slot = gcAllocPages(heap_, 1, true, false);
  }
  void*& leaf = static_cast<void**>(l3slot)[(addr >> 27) & 511];
  if (!leaf) {
    if (!make) return nullptr;
    // The region held in single-region mode keeps its leaf.
    leaf = regionBase(addr) == base_ && leaf_ ? leaf_ : gcAllocPages(heap_, 2, true, false);
  }
  return static_cast<uint8_t*>(leaf);
}

void PageKindMap::buildTree(uintptr_t lo, uintptr_t hi) {
  for (uintptr_t r = regionBase(lo); r < hi; r += uintptr_t{1} << kRegionShift) leafFor(r, true);
}

void PageKindMap::record(uintptr_t start, size_t pages) {
  uintptr_t end = start + (pages + 1) * 4096;
  uintptr_t oldLo = lowest_, oldHi = highest_;
  lowest_ = std::min(lowest_, start);
  highest_ = std::max(highest_, end);
  uintptr_t lastByte = start + pages * 4096 - 1;
  if (single_) {
    if (regionBase(start) == regionBase(lastByte)) {
      if (!leaf_) {
        base_ = regionBase(start);
        leaf_ = static_cast<uint8_t*>(gcAllocPages(heap_, 2, true, false));
        return;
      }
      if (regionBase(start) == base_) return;
    }
    // First page outside the region: switch to the tree for good.
    single_ = false;
    // lowest_ and highest_ already include the new range, and using them would make a leaf for
    // every region in the gap. base_ and leaf_ are still set, so leafFor() links the existing leaf
    // and its marks survive.
    if (leaf_) buildTree(oldLo, oldHi);
  }
  buildTree(start, lastByte + 1);
}

void PageKindMap::set(uintptr_t start, size_t pages, PageKind kind) {
  record(start, pages);
  for (size_t i = 0; i < pages; ++i) {
    uintptr_t a = start + i * 4096;
    uint8_t* leaf;
    if (single_) {
      leaf = leaf_;
    } else if (regionBase(a) == base_ && leaf_) {
      leaf = leaf_;
    } else {
      leaf = leafFor(a, true);
      base_ = regionBase(a);
      leaf_ = leaf;
    }
    // A byte holds four pages: address 0x5000 (page 5) is byte 1, shift 2. The kind is ORed in, so
    // old bits mix: kPageSmall over kPageLargeCont reads as kPageLargeFirst.
    leaf[(a >> 14) & 8191] = static_cast<uint8_t>(leaf[(a >> 14) & 8191] | (kind << ((a >> 11) & 6)));
  }
}

void PageKindMap::clear(uintptr_t start, size_t pages) {
  for (size_t i = 0; i < pages; ++i) {
    uintptr_t a = start + i * 4096;
    // A region without a leaf has no marks, so it is skipped, not created. The bounds stay as wide
    // as they were.
    uint8_t* leaf = (regionBase(a) == base_) ? leaf_ : (single_ ? nullptr : leafFor(a, false));
    if (!leaf) continue;
    leaf[(a >> 14) & 8191] = static_cast<uint8_t>(leaf[(a >> 14) & 8191] & ~(3 << ((a >> 11) & 6)));
  }
}

void PageKindMap::destroy() {
  // In tree mode the tree also links leaf_, so the walk frees it. A repeated call finds single_
  // true and leaf_ null and frees nothing.
  if (single_) {
    if (leaf_) gcFreePages(heap_, leaf_, 2);
  } else {
    for (auto& l2 : level1_) {
      if (!l2) continue;
      for (int i = 0; i < 512; ++i) {
        auto** l3 = static_cast<void**>(l2[i]);
        if (!l3) continue;
        for (int j = 0; j < 512; ++j)
          if (l3[j]) gcFreePages(heap_, l3[j], 2);
        gcFreePages(heap_, l3, 1);
      }
      gcFreePages(heap_, l2, 1);
      l2 = nullptr;
    }
  }
  leaf_ = nullptr;
  base_ = ~uintptr_t{0};
  single_ = true;
  lowest_ = ~uintptr_t{0};
  highest_ = 0;
}

}  // namespace qz
