#pragma once
// The player's growable pointer arrays (the HTTP completion queue's lists,
// the locked list shared with other threads). Unlike PointerArray they grow
// to a multiple of twice their capacity, so a run of small steps reallocates
// rarely and a jump lands on the size asked for.

#include <cstdint>

#include "memory/heap/Locks.h"

namespace qz {

/// Pointers in runtime-allocator storage. Owns the storage, never the
/// pointed-to objects. Invariant: count <= capacity.
class GrowableArray {
 public:
  /// Room for `reserved` entries and a count of 0.
  explicit GrowableArray(uint32_t reserved = 0);
  ~GrowableArray();
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;

  /// The count becomes n. For n above the capacity c the storage first
  /// grows to 2c·(1 + n / 2c) (to n when c is 0); new entries are null.
  void setCount(uint32_t n);
  void append(void* p) {
    setCount(count_ + 1);
    data_[count_ - 1] = p;
  }
  void* at(uint32_t i) const { return i < count_ ? data_[i] : nullptr; }
  void set(uint32_t i, void* p) {
    if (i < count_) data_[i] = p;
  }

  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }

 private:
  void** data_ = nullptr;  ///< Owned (runtimeAlloc).
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

/// A GrowableArray behind a recursive lock, for lists other threads change.
/// Starts with room for 8 entries.
class LockedPointerArray {
 public:
  LockedPointerArray() : array_(8) {}

  void setCount(uint32_t n) {
    ScopedCriticalSection hold(&lock_);
    array_.setCount(n);
  }
  void append(void* p) {
    ScopedCriticalSection hold(&lock_);
    array_.append(p);
  }
  void* at(uint32_t i) {
    ScopedCriticalSection hold(&lock_);
    return array_.at(i);
  }
  uint32_t count() {
    ScopedCriticalSection hold(&lock_);
    return array_.count();
  }
  uint32_t capacity() {
    ScopedCriticalSection hold(&lock_);
    return array_.capacity();
  }
  /// For a caller's run of operations under one hold.
  TMutex& lock() { return lock_; }

 private:
  TMutex lock_;
  GrowableArray array_;  ///< Guarded by lock_.
};

}  // namespace qz
