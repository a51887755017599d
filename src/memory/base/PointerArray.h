#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

/// Growable array of untyped pointers in system memory, not traced by the
/// collector. Owns its item block, never the pointed-to objects.
/// Invariant: 0 <= count_ <= capacity_, and items_ holds capacity_ slots
/// (null only while capacity_ is 0).
/// Not thread-safe: callers that share one hold their own lock.
class PointerArray {
 public:
  /// Starts with room for 24 items.
  PointerArray();
  ~PointerArray();
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* p);

  /// Makes room for at least n items; grows by about 7/4, in steps of 8.
  /// A byte size beyond 32 bits ends in the too-large abort.
  void reserve(int32_t n);
  /// The item at index, or null when the index is out of range.
  void* get(int32_t index) const;
  /// First index holding p, or -1.
  int32_t indexOf(const void* p) const;
  /// Stores p at index and returns the previous item; out of range it
  /// stores nothing and returns null.
  void* set(int32_t index, void* p);
  /// Inserts p before index (index == count appends); false when the index
  /// is below 0 or above the count.
  bool insertAt(int32_t index, void* p);
  /// Appends p; the new index, or -1.
  int32_t append(void* p);

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }

 private:
  int32_t count_ = 0;      ///< Items stored.
  int32_t capacity_ = 0;   ///< Slots in items_.
  void** items_ = nullptr; ///< Owned block from the runtime allocator.
};

}  // namespace qz
