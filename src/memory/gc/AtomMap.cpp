#include "memory/gc/AtomMap.h"

#include <cstdlib>
#include <cstring>

#include "memory/base/RuntimeOps.h"
#include "memory/gc/internal/PageSource.h"

namespace qz {

namespace {
// Never written: every map built without a capacity starts on it.
AtomMap::Entry gSharedEmpty[4] = {};

AtomMap::Entry* allocTable(uint32_t n, bool mayFail) {
  void* p = tableAlloc(size_t{n} * sizeof(AtomMap::Entry), mayFail ? OnFailure::ReturnNull : OnFailure::Abort);
  if (p) std::memset(p, 0, size_t{n} * sizeof(AtomMap::Entry));
  return static_cast<AtomMap::Entry*>(p);
}
}  // namespace

AtomMap::AtomMap(uint32_t capacity) {
  if (capacity == 0) {
    table_ = gSharedEmpty;
    capacity_ = 4;
    count_ = 4;
    deleted_ = 0;
    return;
  }
  table_ = nullptr;
  capacity_ = capacity;
  count_ = 0;
  deleted_ = 0;
  rehash(false);
}

AtomMap::~AtomMap() {
  if (hasOwnTable()) tableFree(table_);
  table_ = nullptr;
  capacity_ = count_ = deleted_ = 0;
}

bool AtomMap::hasOwnTable() const { return table_ != nullptr && table_ != gSharedEmpty; }

uint32_t AtomMap::findSlot(uint64_t key, const Entry* table, uint32_t capacity) {
  uint32_t h = static_cast<uint32_t>(key >> 3) ^ static_cast<uint32_t>(key << 29);
  uint32_t mask = capacity - 1;
  uint32_t i = h & mask;
  for (uint32_t d = 1; table[i].key != kEmptyKey && table[i].key != key; ++d) i = (i + d) & mask;
  return i;
}

uint64_t AtomMap::get(uint64_t key) const {
  const Entry& e = table_[findSlot(key, table_, capacity_)];
  return e.key == key ? e.value : 0;
}

bool AtomMap::contains(uint64_t key) const { return table_[findSlot(key, table_, capacity_)].key == key; }

void AtomMap::put(uint64_t key, uint64_t value) {
  uint32_t mask = capacity_ - 1;
  uint32_t i = (static_cast<uint32_t>(key >> 3) ^ static_cast<uint32_t>(key << 29)) & mask;
  if (table_[i].key != kEmptyKey) {
    int64_t firstDeleted = -1;
    for (uint32_t d = 1; table_[i].key != kEmptyKey; ++d) {
      if (table_[i].key == key) {
        table_[i].value = value;
        return;
      }
      if (table_[i].key == kDeletedKey && firstDeleted < 0) firstDeleted = i;
      i = (i + d) & mask;
    }
    if (firstDeleted >= 0) {
      --deleted_;
      table_[firstDeleted].key = key;
      table_[firstDeleted].value = value;
      return;
    }
  }
  if (4ull * count_ >= 3ull * capacity_) {
    rehash(false);
    i = findSlot(key, table_, capacity_);
  }
  ++count_;
  table_[i].key = key;
  table_[i].value = value;
}

uint64_t AtomMap::remove(uint64_t key, bool shrink) {
  uint32_t i = findSlot(key, table_, capacity_);
  if (table_[i].key != key) return 0;
  uint64_t v = table_[i].value;
  table_[i].key = kDeletedKey;
  table_[i].value = 0;
  ++deleted_;
  if (shrink && 5ull * (count_ - deleted_) < capacity_) rehash(true);
  return v;
}

void AtomMap::rehash(bool mayFail) {
  // 1. A may-fail rehash does nothing once the heap has aborted.
  if (mayFail && gcHeapAborted(nullptr)) return;
  // 2. Double when over half live, halve (above 16) when under a fifth live.
  uint32_t live = count_ - deleted_;
  uint32_t n = capacity_;
  if (n < 2ull * live) {
    n = 2 * n;
  } else if (table_ != nullptr && n > 16 && 5ull * live < n) {
    n = n / 2;
  }
  // 3-4. New zeroed table; a may-fail miss keeps the old one.
  Entry* t = allocTable(n, mayFail);
  if (!t) return;
  Entry* old = table_;
  uint32_t oldCap = capacity_;
  count_ = 0;
  deleted_ = 0;
  // 5. Copy the live entries.
  if (old) {
    for (uint32_t i = 0; i < oldCap; ++i) {
      if (old[i].key > kDeletedKey) {
        uint32_t j = findSlot(old[i].key, t, n);
        t[j] = old[i];
        ++count_;
      }
    }
    if (old != gSharedEmpty) tableFree(old);
  }
  table_ = t;
  capacity_ = n;
  ++generation_;
}

}  // namespace qz
