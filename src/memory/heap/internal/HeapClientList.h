#pragma once
// Pointer list of heap clients (collectors, status listeners) that may be
// changed while it is walked: removal leaves a hole, and holes are
// compacted only once no walk is active. For src/memory/heap only.

#include <cstdint>

namespace qz {

class HeapClientList {
 public:
  HeapClientList() = default;
  ~HeapClientList() { freeStorage(); }
  HeapClientList(const HeapClientList&) = delete;
  HeapClientList& operator=(const HeapClientList&) = delete;

  enum class AddResult { Added, TooLarge, NoMemory };
  /// Adds at the first hole (when any) or at the end, growing by 4.
  [[nodiscard]] AddResult add(void* item);
  /// Clears the item's slot (first occurrence); false when absent.
  bool remove(void* item);
  bool contains(const void* item) const;
  void compact();
  void freeStorage();

  /// Walking: begin raises the depth; `at` reads slot i of the walk order.
  /// Walk order: from the cursor to the end, then from 0 up to the cursor.
  void beginWalk() noexcept { ++walkDepth_; }
  void endWalk();
  /// Slot count of the current walk's first leg.
  uint32_t walkEnd() const noexcept { return holes_ ? capacity_ : count_; }

  uint32_t count() const noexcept { return count_; }
  uint32_t capacity() const noexcept { return capacity_; }
  void* item(uint32_t index) const noexcept { return index < capacity_ ? items_[index] : nullptr; }
  uint32_t cursor() const noexcept { return cursor_; }
  void setCursor(uint32_t cursor) noexcept { cursor_ = cursor; }
  bool hasHoles() const noexcept { return holes_; }
  int32_t walkDepth() const noexcept { return walkDepth_; }

 private:
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  void** items_ = nullptr;   ///< System allocation, zero-filled.
  int32_t walkDepth_ = 0;
  bool holes_ = false;
  uint32_t cursor_ = 0;      ///< Where walks start.
};

}  // namespace qz
