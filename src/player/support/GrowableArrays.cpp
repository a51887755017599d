#include "player/support/GrowableArrays.h"

#include <cstring>

#include "memory/heap/FixedMalloc.h"

namespace qz {

GrowableArray::GrowableArray(uint32_t reserved) {
  // Growing to the reservation and back leaves exactly that much room.
  setCount(reserved);
  setCount(0);
}

GrowableArray::~GrowableArray() { runtimeFree(data_); }

void GrowableArray::setCount(uint32_t n) {
  if (n > capacity_) {
    const uint64_t twice = uint64_t{2} * capacity_;
    const uint64_t grown = capacity_ ? twice * (1 + n / twice) : n;
    auto* data = static_cast<void**>(runtimeAlloc(sizeof(void*) * grown, kAllocZero));
    if (data_) std::memcpy(data, data_, sizeof(void*) * count_);
    runtimeFree(data_);
    data_ = data;
    capacity_ = static_cast<uint32_t>(grown);
  }
  // Entries past a shrunk count read as null when it grows again.
  for (uint32_t i = n; i < count_; ++i) data_[i] = nullptr;
  count_ = n;
}

}  // namespace qz
