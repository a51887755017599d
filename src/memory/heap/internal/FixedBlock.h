#pragma once
// Header of a FixedSizeAllocator block: the first 64 bytes of its page. For
// src/memory/ only.

#include <cstddef>
#include <cstdint>

namespace qz {

class FixedSizeAllocator;

struct FixedBlock {
  static constexpr size_t kPageSize = 4096;
  static constexpr size_t kHeaderSize = 64;

  void* freeList;              ///< First freed item; each links to the next.
  char* nextFresh;             ///< First item never handed out; null when none is left.
  FixedBlock* next;            ///< All-blocks list.
  FixedBlock* prev;
  uint16_t inUse;
  uint16_t itemSize;
  FixedBlock* nextFree;        ///< Blocks-with-a-free-item list.
  FixedBlock* prevFree;
  FixedSizeAllocator* owner;

  char* items() noexcept { return reinterpret_cast<char*>(this) + kHeaderSize; }

  /// The block of an item: its page start.
  static FixedBlock* of(const void* item) noexcept {
    return reinterpret_cast<FixedBlock*>(reinterpret_cast<uintptr_t>(item) & ~uintptr_t(kPageSize - 1));
  }
  static bool isPageAligned(const void* p) noexcept {
    return (reinterpret_cast<uintptr_t>(p) & (kPageSize - 1)) == 0;
  }
};

static_assert(sizeof(FixedBlock) <= FixedBlock::kHeaderSize, "block header must fit its 64 bytes");


}  // namespace qz
