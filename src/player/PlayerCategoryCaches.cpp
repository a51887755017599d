// The player's per-category block caches (see PlayerCategoryCaches.h).
#include "player/PlayerCategoryCaches.h"

#include <algorithm>
#include <cstring>

namespace qz {

// Hands out zeroed elements of one size from blocks that stay in place until the cache is
// destroyed. A request tries the free list, then the newest block, then a new block. Returned
// elements are linked through their own first bytes, hence the pointer-sized minimum. The category
// table builds its caches from this class on request.
PlayerBlockCache::PlayerBlockCache(uint32_t elementSize, uint32_t firstSize, uint32_t slots)
    : elementSize_(std::max<uint32_t>(elementSize, sizeof(void*))),
      firstSize_(std::max<uint32_t>(firstSize, 1)),
      slots_(slots),
      slotArray_(new uint8_t*[slots]()) {}

PlayerBlockCache::~PlayerBlockCache() {
  for (uint32_t i = 0; i < slots_ && slotArray_[i]; ++i) delete[] slotArray_[i];
}

void* PlayerBlockCache::take() {
  void* element = nullptr;
  if (freeHead_) {
    element = freeHead_;
    std::memcpy(&freeHead_, element, sizeof freeHead_);
  } else {
    if (blocks_ == 0 || usedInLast_ == firstSize_) {
      if (blocks_ == slots_) return nullptr;
      slotArray_[blocks_++] = new uint8_t[size_t(elementSize_) * firstSize_];
      usedInLast_ = 0;
    }
    element = slotArray_[blocks_ - 1] + size_t(usedInLast_++) * elementSize_;
  }
  // Also wipes the link that a reused element still carries.
  std::memset(element, 0, elementSize_);
  ++count_;
  return element;
}

void PlayerBlockCache::give(void* element) {
  if (!element || count_ == 0) return;
  std::memcpy(element, &freeHead_, sizeof freeHead_);
  freeHead_ = element;
  --count_;
}

PlayerCategoryCaches::Caches PlayerCategoryCaches::caches(int32_t category, uint32_t key) {
  if (category < 0 || category >= kCategories) return {};
  Category& c = categories_[category];
  if (!c.a || !c.keySet || c.key != key) {
    // Assigning destroys the former A with its blocks, so elements taken under the old key die;
    // key 2 gives 424 bytes.
    c.a = std::make_unique<PlayerBlockCache>(192 * key + 40, 282, 1024);
    c.key = key;
    c.keySet = true;
  }
  if (!c.b) c.b = std::make_unique<PlayerBlockCache>(819, 1, 1024);
  if (!c.c) c.c = std::make_unique<PlayerBlockCache>(65536, 1, 1024);
  return {c.a.get(), c.b.get(), c.c.get()};
}

}  // namespace qz
