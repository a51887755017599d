/*
 * Keeps untyped pointers in a zero-filled array where a null slot is empty. Removal never shifts
 * the other items, so slot indexes stay valid during a walk; the next add outside a walk or the
 * outermost endWalk closes the gaps. Growth replaces the array, so walkers must go by index.
 */
#include "memory/heap/internal/HeapClientList.h"

#include <cstdlib>
#include <cstring>

namespace qz {

HeapClientList::AddResult HeapClientList::add(void* item) {
  if (holes_ && walkDepth_ == 0) compact();
  if (count_ == capacity_) {
    uint64_t wanted = uint64_t{capacity_} + 4;
    if (wanted >= (uint64_t{1} << 29)) return AddResult::TooLarge;
    auto* grown = static_cast<void**>(std::calloc(wanted, sizeof(void*)));
    if (!grown) return AddResult::NoMemory;
    if (items_) std::memcpy(grown, items_, capacity_ * sizeof(void*));
    std::free(items_);
    items_ = grown;
    capacity_ = static_cast<uint32_t>(wanted);
  }
  uint32_t slot = count_;
  if (holes_) {
    // With count_ below capacity_ some slot is null, so if slots 1 and up are all taken, it is
    // slot 0.
    slot = 0;
    for (uint32_t i = 1; i < capacity_; ++i) {
      if (!items_[i]) {
        slot = i;
        break;
      }
    }
  }
  items_[slot] = item;
  ++count_;
  return AddResult::Added;
}

bool HeapClientList::remove(void* item) {
  if (!item) return false;
  for (uint32_t i = 0; i < capacity_; ++i) {
    if (items_[i] != item) continue;
    items_[i] = nullptr;
    // Taking slot 2 of three packed items leaves no gap; taking slot 1 does. Once holes_ is set,
    // count_ no longer marks the end.
    bool wasLast = !holes_ && i + 1 == count_;
    --count_;
    if (!wasLast) holes_ = true;
    if (i == cursor_) {
      cursor_ = 0;
      for (uint32_t j = i + 1; j < capacity_; ++j) {
        if (items_[j]) {
          cursor_ = j;
          break;
        }
      }
    }
    return true;
  }
  return false;
}

bool HeapClientList::contains(const void* item) const {
  for (uint32_t i = 0; i < capacity_; ++i) {
    if (items_[i] == item) return true;
  }
  return false;
}

void HeapClientList::compact() {
  if (walkDepth_ != 0) return;
  uint32_t to = 0;
  uint32_t newCursor = 0;
  for (uint32_t from = 0; from < capacity_; ++from) {
    if (!items_[from]) continue;
    // The cursor follows its item: with A, null, C and cursor 2, C moves to slot 1 and the cursor
    // becomes 1.
    if (from == cursor_) newCursor = to;
    items_[to] = items_[from];
    if (to != from) items_[from] = nullptr;
    ++to;
  }
  cursor_ = newCursor;
  holes_ = false;
}

void HeapClientList::endWalk() {
  --walkDepth_;
  if (walkDepth_ == 0 && holes_) compact();
}

void HeapClientList::freeStorage() {
  std::free(items_);
  items_ = nullptr;
  count_ = capacity_ = 0;
  cursor_ = 0;
  holes_ = false;
}

}  // namespace qz
