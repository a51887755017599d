#pragma once
// Two bits per 4 KB page: which pages belong to the GC and how. Kept as one
// 128 MB region's leaf array until a page outside it shows up, then as a
// three-level tree over the 48-bit address space.

#include <cstddef>
#include <cstdint>

namespace qz {

class PageHeap;

enum PageKind : uint8_t { kPageNone = 0, kPageSmall = 1, kPageLargeCont = 2, kPageLargeFirst = 3 };

class PageKindMap {
 public:
  static constexpr int kRegionShift = 27;
  static constexpr size_t kLeafBytes = 8192;

  explicit PageKindMap(PageHeap* heap) : heap_(heap) {}
  ~PageKindMap() { destroy(); }
  /// The leaf array of the address's 128 MB region, or null.
  uint8_t* lookup(uintptr_t addr) const;
  void set(uintptr_t start, size_t pages, PageKind kind);
  void clear(uintptr_t start, size_t pages);
  void destroy();
  bool singleRegion() const { return single_; }

  static PageKind kindIn(const uint8_t* leaf, uintptr_t addr) {
    return static_cast<PageKind>((leaf[(addr >> 14) & 8191] >> ((addr >> 11) & 6)) & 3);
  }

  uintptr_t lowest_ = ~uintptr_t{0};  ///< lowest recorded address
  uintptr_t highest_ = 0;             ///< one page past the highest recorded range

 private:
  void record(uintptr_t start, size_t pages);
  void buildTree(uintptr_t lo, uintptr_t hi);
  uint8_t* leafFor(uintptr_t addr, bool make);
  PageHeap* heap_;
  void** level1_[8] = {};
  uintptr_t base_ = ~uintptr_t{0};  ///< single region base, or one-entry cache in tree mode
  uint8_t* leaf_ = nullptr;
  bool single_ = true;
};

}  // namespace qz
