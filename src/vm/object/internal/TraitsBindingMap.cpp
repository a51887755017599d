/*
 * A hash map that keeps its entries in a dense array and finds them through a separate index of
 * entry numbers in the same GC block. find() probes the index linearly, put() appends an entry and
 * links it, and grow() moves the entries to a doubled block and rebuilds the index. Because the
 * index has twice as many buckets as there can be entries, a probe always meets an empty bucket
 * and stops.
 */
#include "vm/object/internal/TraitsBindingMap.h"

#include <cstring>

#include "memory/gc/AllocFlags.h"

namespace qz {

// Layout of the store: Entry[capacity], then uint32_t index[2 * capacity]
// holding entry number + 1 (0 = empty bucket).
struct TraitsBindingMap::Store {};

namespace {
// Aligned pointers have zero low bits, which the multiplication keeps, so the better mixed upper
// half is used.
inline uint32_t keyHash(const void* name, const void* ns) {
  uint64_t h = reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull;
  h ^= reinterpret_cast<uintptr_t>(ns) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<uint32_t>(h >> 32);
}
size_t storeBytes(uint32_t capacity) {
  return capacity * sizeof(TraitsBindingMap::Entry) + 2u * capacity * sizeof(uint32_t);
}
}  // namespace

TraitsBindingMap* TraitsBindingMap::create(GC* gc, uint32_t sizeBits) {
  auto* map = new (gc, HoldsPointers | ExactTrace) TraitsBindingMap();
  // The exponent is clamped to 1 through 24; sizeBits 3 gives 8 entries and 16 buckets.
  uint32_t cap = 1u << (sizeBits < 1 ? 1 : (sizeBits > 24 ? 24 : sizeBits));
  auto* store = static_cast<Store*>(gc->alloc(storeBytes(cap), HoldsPointers | ZeroFill));
  GC::storePointer(gc, map, &map->store_, store);
  map->capacity_ = cap;
  return map;
}

bool TraitsBindingMap::trace(GC* gc, size_t) {
  gc->shadeObject(store_);
  return false;
}

TraitsBindingMap::Entry* TraitsBindingMap::entries() const { return reinterpret_cast<Entry*>(store_); }

int32_t TraitsBindingMap::find(String* name, Namespace* ns) const {
  const Entry* e = entries();
  const uint32_t* index = reinterpret_cast<const uint32_t*>(e + capacity_);
  uint32_t mask = 2 * capacity_ - 1;
  for (uint32_t i = keyHash(name, ns) & mask;; i = (i + 1) & mask) {
    uint32_t slot = index[i];
    if (slot == 0) return -1;
    const Entry& en = e[slot - 1];
    if (en.name == name && en.ns == ns) return static_cast<int32_t>(slot - 1);
  }
}

uint32_t TraitsBindingMap::get(String* name, Namespace* ns) const {
  int32_t i = find(name, ns);
  return i < 0 ? 0 : entries()[i].value;
}

void TraitsBindingMap::put(String* name, Namespace* ns, uint32_t value) {
  int32_t found = find(name, ns);
  if (found >= 0) {
    entries()[found].value = value;
    return;
  }
  // Must run before the entry and index pointers are taken, since growing replaces the block.
  if (count_ == capacity_) grow();
  Entry* e = entries();
  GC* gc = GC::of(this);
  GC::storePointer(gc, store_, &e[count_].name, name);
  GC::storePointer(gc, store_, &e[count_].ns, ns);
  e[count_].value = value;
  uint32_t* index = reinterpret_cast<uint32_t*>(e + capacity_);
  uint32_t mask = 2 * capacity_ - 1;
  uint32_t i = keyHash(name, ns) & mask;
  while (index[i] != 0) i = (i + 1) & mask;
  // Stores the entry number plus one: the first entry is written as 1, leaving 0 for empty
  // buckets.
  index[i] = ++count_;
}

void TraitsBindingMap::grow() {
  GC* gc = GC::of(this);
  uint32_t cap = capacity_ * 2;
  auto* store = static_cast<Store*>(gc->alloc(storeBytes(cap), HoldsPointers | ZeroFill));
  Entry* ne = reinterpret_cast<Entry*>(store);
  std::memcpy(ne, entries(), count_ * sizeof(Entry));
  uint32_t* index = reinterpret_cast<uint32_t*>(ne + cap);
  uint32_t mask = 2 * cap - 1;
  // Bucket positions depend on the mask, so the old index cannot be copied.
  for (uint32_t k = 0; k < count_; ++k) {
    uint32_t i = keyHash(ne[k].name, ne[k].ns) & mask;
    while (index[i] != 0) i = (i + 1) & mask;
    index[i] = k + 1;
  }
  GC::storePointer(gc, this, &store_, store);
  // Changes together with store_, because the index is located by capacity_.
  capacity_ = cap;
}

}  // namespace qz
