/*
 * Finds the name of a non-negative integer in a slot array indexed by its value, and interns the
 * decimal text on a miss. The slots are weak, so pruneUnmarked must run after marking and before
 * the sweep, or a later lookup could return a freed string.
 */
#include "player/support/IntegerNameCache.h"

#include <cstdio>
#include <cstring>

#include "memory/gc/GC.h"
#include "memory/heap/FixedMalloc.h"

namespace qz {

IntegerNameCache::IntegerNameCache(NameInterner* interner)
    : interner_(interner),
      slots_(static_cast<String**>(runtimeAlloc(sizeof(String*) * kInitialCapacity, kAllocZero))),
      capacity_(kInitialCapacity) {}

IntegerNameCache::~IntegerNameCache() { runtimeFree(slots_); }

String* IntegerNameCache::intern(int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", n);
  return interner_->internName(text);
}

String* IntegerNameCache::nameOfInteger(int32_t n) {
  if (n < 0) return intern(n);
  if (n >= capacity_) {
    // One step is the furthest the array grows per call: from 100 it becomes 125, so 110 is cached
    // but 125 is only interned.
    const int32_t grown = capacity_ * 5 / 4;
    if (n > kLargestCached || n >= grown) return intern(n);
    auto* slots = static_cast<String**>(runtimeAlloc(sizeof(String*) * static_cast<size_t>(grown), kAllocZero));
    std::memcpy(slots, slots_, sizeof(String*) * static_cast<size_t>(capacity_));
    runtimeFree(slots_);
    slots_ = slots;
    capacity_ = grown;
  }
  if (String* name = slots_[n]) return name;
  // Interning may collect, and a presweep then prunes the slots: store after.
  String* name = intern(n);
  slots_[n] = name;
  return name;
}

void IntegerNameCache::pruneUnmarked() {
  for (int32_t i = 0; i < capacity_; ++i)
    if (slots_[i] && !GC::isMarked(slots_[i])) slots_[i] = nullptr;
}

}  // namespace qz
