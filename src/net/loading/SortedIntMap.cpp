/*
 * Keeps an ascending key array and a value array in step, so position i in one belongs to position
 * i in the other. Lookups and out-of-order inserts go through the binary search in ceilIndex,
 * while set appends directly when a key is above the last one. init and grow replace both arrays
 * together, so positions survive growth but pointers into the arrays do not.
 */
#include "net/loading/SortedIntMap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"

namespace qz {

namespace {

// Keys are 4 bytes and values 8: 2^29 entries is the most a 32-bit
// allocation size can hold for the pointer array.
constexpr int64_t kMaxEntries = int64_t(1) << 29;

[[noreturn]] void tooLarge() {
  if (PageHeap* heap = PageHeap::instance()) heap->abortTooLargeAllocation();
  std::fputs("Implementation limit exceeded: attempting to allocate too-large object\n", stderr);
  std::fflush(nullptr);
  std::abort();
}

}  // namespace

void SortedIntMap::init(int32_t capacity) {
  destroy();
  if (capacity <= 0) return;
  if (capacity >= kMaxEntries) tooLarge();
  keys_ = static_cast<int32_t*>(runtimeAlloc(size_t(capacity) * sizeof(int32_t)));
  values_ = static_cast<void**>(runtimeAlloc(size_t(capacity) * sizeof(void*)));
  capacity_ = capacity;
}

void SortedIntMap::destroy() {
  if (keys_) runtimeFree(keys_);
  if (values_) runtimeFree(values_);
  keys_ = nullptr;
  values_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

void SortedIntMap::grow() {
  // Capacities double from 4; stopping at 2^29 also keeps capacity_ * 2 within int32_t.
  if (capacity_ >= kMaxEntries) tooLarge();
  int32_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
  auto* keys = static_cast<int32_t*>(runtimeAlloc(size_t(capacity) * sizeof(int32_t)));
  auto* values = static_cast<void**>(runtimeAlloc(size_t(capacity) * sizeof(void*)));
  if (count_ > 0) {
    std::memcpy(keys, keys_, size_t(count_) * sizeof(int32_t));
    std::memcpy(values, values_, size_t(count_) * sizeof(void*));
  }
  if (keys_) runtimeFree(keys_);
  if (values_) runtimeFree(values_);
  keys_ = keys;
  values_ = values;
  capacity_ = capacity;
}

void* SortedIntMap::set(int32_t key, void* value) {
  // 1. Keys mostly arrive in order: append after the last one.
  if (count_ == 0 || key > keys_[count_ - 1]) {
    if (count_ == capacity_) grow();
    keys_[count_] = key;
    values_[count_] = value;
    ++count_;
    return nullptr;
  }
  // 2. Replace the value of a key that is present.
  int32_t at = ceilIndex(key);
  if (at < count_ && keys_[at] == key) {
    void* old = values_[at];
    values_[at] = value;
    return old;
  }
  // 3. Insert, moving the later entries up.
  if (count_ == capacity_) grow();
  // `at` was found before grow and still holds, since grow copies positions unchanged. With keys
  // 2, 5, 9 and a new 7, `at` is 2, one entry moves up and the keys become 2, 5, 7, 9.
  std::memmove(keys_ + at + 1, keys_ + at, size_t(count_ - at) * sizeof(int32_t));
  std::memmove(values_ + at + 1, values_ + at, size_t(count_ - at) * sizeof(void*));
  keys_[at] = key;
  values_[at] = value;
  ++count_;
  return nullptr;
}

bool SortedIntMap::contains(int32_t key) const {
  int32_t at = ceilIndex(key);
  return at < count_ && keys_[at] == key;
}

int32_t SortedIntMap::ceilIndex(int32_t key) const {
  int32_t low = 0, high = count_ - 1;
  while (low <= high) {
    int32_t middle = (low + high) / 2;
    if (keys_[middle] == key) return middle;
    if (keys_[middle] < key)
      low = middle + 1;
    else
      high = middle - 1;
  }
  // low is the first position whose key is above `key`, or count_ when there is none; an empty map
  // skips the loop and gives 0.
  return low;
}

int32_t SortedIntMap::floorIndex(int32_t key) const {
  int32_t at = ceilIndex(key);
  if (at < count_ && keys_[at] == key) return at;
  return at - 1;
}

}  // namespace qz
