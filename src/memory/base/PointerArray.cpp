/*
 * Keeps untyped pointers in one owned block that grows on insertion. append goes through insertAt,
 * which calls reserve before it shifts items, so the block may move and pointers into it must not
 * be kept across an insertion. Out-of-range indexes are refused without a change.
 */
#include "memory/base/PointerArray.h"

#include <algorithm>
#include <cstring>

#include "memory/base/internal/StreamRuntime.h"

namespace qz {

using base_internal::rtAlloc;
using base_internal::rtFree;

PointerArray::PointerArray() { reserve(16); }

PointerArray::~PointerArray() {
  rtFree(items_);
  items_ = nullptr;
  count_ = 0;
}

void* PointerArray::operator new(size_t size) { return rtAlloc(size, 0); }
void PointerArray::operator delete(void* p) { rtFree(p); }

void PointerArray::reserve(int32_t n) {
  if (capacity_ >= n) return;
  int64_t grown = (int64_t(capacity_) * 7) >> 2;
  int64_t want = std::max<int64_t>(n, grown);
  // Clears the low three bits and adds 8, giving a multiple of 8 above want. From capacity 0, n =
  // 16 gives 24; from 24, n = 25 makes grown 42 and the result 48.
  int64_t newCapacity = (want & ~int64_t(7)) + 8;
  uint64_t bytes = uint64_t(newCapacity) * sizeof(void*);
  if (newCapacity > INT32_MAX || bytes > UINT32_MAX) base_internal::rtAbortTooLarge();
  auto* items = static_cast<void**>(rtAlloc(size_t(bytes), 0));
  if (count_ > 0) std::memcpy(items, items_, size_t(count_) * sizeof(void*));
  rtFree(items_);
  items_ = items;
  capacity_ = int32_t(newCapacity);
}

void* PointerArray::get(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  return items_[index];
}

int32_t PointerArray::indexOf(const void* p) const {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i] == p) return i;
  return -1;
}

void* PointerArray::set(int32_t index, void* p) {
  if (index < 0 || index >= count_) return nullptr;
  void* previous = items_[index];
  items_[index] = p;
  return previous;
}

bool PointerArray::insertAt(int32_t index, void* p) {
  if (index < 0 || index > count_) return false;
  if (count_ == INT32_MAX) base_internal::rtAbortTooLarge();
  reserve(count_ + 1);
  // Moves nothing when index equals the count.
  std::memmove(items_ + index + 1, items_ + index, size_t(count_ - index) * sizeof(void*));
  items_[index] = p;
  ++count_;
  return true;
}

int32_t PointerArray::append(void* p) {
  int32_t index = count_;
  return insertAt(index, p) ? index : -1;
}

}  // namespace qz
