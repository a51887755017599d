#pragma once
// Open-addressing map from 64-bit words (addresses, tagged values) to 64-bit
// words. Holds no counted references and is not traced: keys and values are
// plain words. Key 0 marks an empty entry, key 1 a deleted one. Belongs to its
// owner's thread.

#include <cstddef>
#include <cstdint>

namespace qz {

class AtomMap {
 public:
  struct Entry {
    uint64_t value;
    uint64_t key;
  };
  static constexpr uint64_t kEmptyKey = 0;
  static constexpr uint64_t kDeletedKey = 1;

  /// Capacity 0 shares a static empty table until the first put; otherwise
  /// `capacity` (a power of two) entries are allocated at once.
  explicit AtomMap(uint32_t capacity = 0);
  ~AtomMap();
  AtomMap(const AtomMap&) = delete;
  AtomMap& operator=(const AtomMap&) = delete;

  /// Where `key` is in `table`, or the empty entry that ends its probe.
  static uint32_t findSlot(uint64_t key, const Entry* table, uint32_t capacity);
  /// The value of `key`, or 0 when absent. `key` must be above 1.
  uint64_t get(uint64_t key) const;
  bool contains(uint64_t key) const;
  /// Inserts or replaces. May end the process on out of memory.
  void put(uint64_t key, uint64_t value);
  /// The removed value, or 0 when absent; with `shrink` the table may halve.
  uint64_t remove(uint64_t key, bool shrink);
  /// Resizes (see the algorithm in the .cpp). With `mayFail`, no memory
  /// leaves the map as it was.
  void rehash(bool mayFail);

  uint32_t capacity() const { return capacity_; }
  uint32_t count() const { return count_; }
  uint32_t deleted() const { return deleted_; }
  uint32_t live() const { return count_ - deleted_; }
  /// Changes whenever the entries move to a new table (a walk by index
  /// that spans other calls starts again when it does).
  uint32_t generation() const { return generation_; }
  /// Calls f(key, value&) for every live entry.
  template <class F> void forEach(F&& f) {
    for (uint32_t i = 0; i < capacity_; ++i)
      if (table_[i].key > kDeletedKey) f(table_[i].key, table_[i].value);
  }
  /// Marks entry `i` deleted (during forEachIndex walks).
  Entry* table() { return table_; }
  void markDeleted(uint32_t i) { table_[i].key = kDeletedKey; table_[i].value = 0; ++deleted_; }

 private:
  bool hasOwnTable() const;
  Entry* table_;
  uint32_t capacity_;
  uint32_t count_;
  uint32_t deleted_;
  uint32_t generation_ = 0;
};

}  // namespace qz
