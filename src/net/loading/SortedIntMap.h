#pragma once
// SortedIntMap: int keys to pointers, kept sorted by key in two parallel
// arrays, so that a lookup is a binary search and entries can also be
// walked by position. A plain value embedded in its owner; no locking.
//
// NOTE: two arrays rather than one array of pairs: the key search touches
// only the keys, which stay dense in the cache.

#include <cstdint>

namespace qz {

class SortedIntMap {
 public:
  static constexpr int32_t kDefaultCapacity = 1024;

  SortedIntMap() = default;
  explicit SortedIntMap(int32_t capacity) { init(capacity); }
  ~SortedIntMap() { destroy(); }
  SortedIntMap(const SortedIntMap&) = delete;
  SortedIntMap& operator=(const SortedIntMap&) = delete;

  /// Allocates both arrays at `capacity` (dropping any old ones); count 0.
  /// A capacity too large for the arrays aborts as a too-large allocation.
  void init(int32_t capacity = kDefaultCapacity);
  /// Frees both arrays; capacity and count 0.
  void destroy();
  /// Forgets every entry and keeps the arrays.
  void clear() { count_ = 0; }

  /// Stores `value` under `key`: the value it replaced, or null after an insertion.
  void* set(int32_t key, void* value);
  bool contains(int32_t key) const;
  /// The value at `index`, or null out of range.
  void* valueAt(int32_t index) const { return index >= 0 && index < count_ ? values_[index] : nullptr; }
  /// The key at `index`, or -1 out of range.
  int32_t keyAt(int32_t index) const { return index >= 0 && index < count_ ? keys_[index] : -1; }
  /// Position of the greatest key not above `key`; -1 when there is none.
  int32_t floorIndex(int32_t key) const;
  /// Position of `key` when present, else where it would be inserted.
  int32_t ceilIndex(int32_t key) const;
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }

 private:
  void grow();

  int32_t* keys_ = nullptr;  ///< Ascending, no duplicates; owned (runtime allocator).
  void** values_ = nullptr;  ///< Same positions as keys_; owned.
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

}  // namespace qz
