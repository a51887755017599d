#pragma once
// The ordered container of the peer-to-peer library: a doubly-linked ring
// kept inside one growable array of slots, so that an item is named by a
// small integer handle that stays valid until that item is removed, and
// insertion and removal anywhere cost constant time without a per-item
// allocation.
//
// Slot 0 is the sentinel of the live ring (its next is the first item, its
// previous the last); slot 1 the sentinel of the ring of free slots. Item
// handles are 2 or more; 0 names the sentinel, -1 no handle. A freed slot
// goes to the END of the free ring and insertions take from the front, so a
// removed handle comes back only after every slot freed before it: a walk
// may remove the item it stands on once it has taken the next handle.
//
// Walk: for (int32_t h = list.next(0); h > 0; h = list.next(h)) ...

#include <cstdint>

#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

enum class ListSide : uint8_t { kBefore, kAfter };

class ObjectList : public RefObject {
 public:
  /// Either callback may be null (the identity: items are not counted).
  explicit ObjectList(ItemRetainFn retain = nullptr, ItemReleaseFn release = nullptr);
  ~ObjectList() override;
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;

  /// Links `item` on `side` of `handle` (0 is the sentinel) and retains it:
  /// the new handle, or -1 for a bad or free handle or when the slot array
  /// cannot grow (the list is then unchanged).
  virtual int32_t insert(RefObject* item, int32_t handle, ListSide side);
  /// Unlinks the item at `handle` and releases it; false for 0, a bad or a
  /// free handle.
  virtual bool remove(int32_t handle);

  int32_t append(RefObject* item) { return insert(item, 0, ListSide::kBefore); }
  int32_t prepend(RefObject* item) { return insert(item, 0, ListSide::kAfter); }
  int32_t insertAfter(RefObject* item, int32_t handle) { return insert(item, handle, ListSide::kAfter); }
  int32_t insertBefore(RefObject* item, int32_t handle) { return insert(item, handle, ListSide::kBefore); }
  bool removeFirst();
  bool removeLast();
  /// Removes items from the front until none is left.
  void clear();

  int32_t count() const { return itemCount_; }
  bool isEmpty() const { return itemCount_ == 0; }
  /// Borrowed; null when empty.
  RefObject* first() const;
  RefObject* last() const;
  /// The neighbour's handle: 0 at the sentinel, -1 for a bad or free handle.
  int32_t next(int32_t handle) const;
  int32_t prev(int32_t handle) const;
  /// Borrowed; null for 0, a bad or a free handle.
  RefObject* itemAt(int32_t handle) const;
  /// First handle from the front holding that very pointer, or -1.
  int32_t find(const RefObject* item) const;
  /// Inside the initialised slots and not free (true for 0).
  bool isValidHandle(int32_t handle) const;
  /// Appends the other list's items in order; stops at the first failed
  /// insert. False for null.
  bool appendAll(const ObjectList* other);
  /// Relinks the item right after / before the sentinel. 0 succeeds and does
  /// nothing; a bad or free handle fails.
  bool moveToFront(int32_t handle);
  bool moveToBack(int32_t handle);
  /// Moves the sentinel so that it follows the item at `handle`: that item
  /// becomes the last, its successor the first; the cyclic order stays.
  bool rotateAfter(int32_t handle);

  /// Slots the array can hold (4 built in, then 16, 26, 41, 63 ...).
  int32_t capacity() const { return capacity_; }

 protected:
  struct Slot {
    int32_t next;
    int32_t prev;
    RefObject* item;
    uint8_t flags;  ///< Bit 0: free.
  };
  static constexpr uint8_t kSlotFree = 1;
  static constexpr int32_t kBuiltInSlots = 4;

  bool isLiveHandle(int32_t handle) const;

 private:
  bool makeFreeSlots();
  void unlink(int32_t handle);
  void linkAfter(int32_t handle, int32_t where);

  int32_t capacity_ = kBuiltInSlots;
  int32_t slotsInUse_ = 2;
  int32_t itemCount_ = 0;
  ItemRetainFn retain_;
  ItemReleaseFn release_;
  Slot* slots_;  ///< builtIn_ until the first growth, then baseAlloc memory.
  Slot builtIn_[kBuiltInSlots];
};

/// Takes over the reference the caller hands in: inserts do not retain,
/// removals release.
class OwningList : public ObjectList {
 public:
  OwningList();
  /// Appends a non-null item without retaining it and returns it; null is
  /// ignored. (Null is also the answer when the list cannot grow: the item
  /// is then released.)
  RefObject* appendRef(RefObject* item);
};

/// An object list that keeps the running sum of its items' sizes.
class SizedList : public ObjectList {
 public:
  using SizeFn = int32_t (*)(RefObject* item);
  SizedList(SizeFn size, ItemRetainFn retain = nullptr, ItemReleaseFn release = nullptr);
  ~SizedList() override;

  int32_t insert(RefObject* item, int32_t handle, ListSide side) override;
  bool remove(int32_t handle) override;
  int32_t totalSize() const { return total_; }

 private:
  int32_t total_ = 0;
  SizeFn size_;
};

}  // namespace qz::net::rtmfp
