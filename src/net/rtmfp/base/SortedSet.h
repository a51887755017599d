#pragma once
// The keyed collections of the library (sessions by address, peers by
// identity, flows by number, members, timers by due time): a probabilistic
// skip list ordered by a `Comparator`. Maps are sets of entry objects:
// `SortedMap` for object keys, `IntMap` for 64-bit integer keys.
//
// The order only has to be a consistent pre-order: keys neither less nor
// greater than each other (ties: two buffers of one hash) are told apart by
// the equal function. A tie is placed after the tied items and only on level
// 0, so the higher levels never disagree with level 0 about a run of ties.

#include <cstdint>

#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

/// Keys are what `SortedSet::keyOf` gives: the item itself for a plain set,
/// the entry's key object for a SortedMap, the address of an IntMap entry's
/// integer.
using KeyLessFn = bool (*)(const void* a, const void* b);
using KeyEqualFn = bool (*)(const void* a, const void* b);

class Comparator : public RefObject {
 public:
  /// Both functions are required; a missing one ends the process.
  Comparator(KeyLessFn less, KeyEqualFn equal);
  virtual bool less(const void* a, const void* b) const { return less_(a, b); }
  virtual bool equal(const void* a, const void* b) const { return equal_(a, b); }

 private:
  KeyLessFn less_;
  KeyEqualFn equal_;
};

// The comparator pairs of the library.
bool pointerLess(const void* a, const void* b);
bool pointerEqual(const void* a, const void* b);
/// ByteBuffer keys: by ByteBuffer::hash (unsigned), equal by contents.
bool bufferHashLess(const void* a, const void* b);
bool bufferEqual(const void* a, const void* b);
/// NetAddress keys: by NetAddress::hash (unsigned), equal by family, port
/// and address.
bool addressHashLess(const void* a, const void* b);
bool addressEqual(const void* a, const void* b);
/// Keys pointing at uint64_t values.
bool uint64KeyLess(const void* a, const void* b);
bool uint64KeyEqual(const void* a, const void* b);
/// The identity test the group code's comparators use as their equality.
bool sameObject(const void* context, const void* a, const void* b);

using SetVisitFn = bool (*)(RefObject* item, void* user);

class SortedSet : public RefObject {
 public:
  static constexpr int kMaxLevels = 20;

  /// Makes and holds its own Comparator. Retain and release may be null.
  SortedSet(KeyLessFn less, KeyEqualFn equal, ItemRetainFn retain = nullptr, ItemReleaseFn release = nullptr);
  /// Over `comparator`, retained when `holdComparator`.
  SortedSet(Comparator* comparator, bool holdComparator, ItemRetainFn retain = nullptr,
            ItemReleaseFn release = nullptr);
  ~SortedSet() override;
  SortedSet(const SortedSet&) = delete;
  SortedSet& operator=(const SortedSet&) = delete;

  virtual const void* keyOf(RefObject* item) const { return item; }

  /// Inserts under keyOf(item); in a unique set an equal item is replaced.
  /// False only when a node cannot be allocated (the set is unchanged).
  bool insert(RefObject* item);
  /// Borrowed: the first item whose key ties with and equals `key`.
  RefObject* find(const void* key) const;
  bool contains(const void* key) const { return find(key) != nullptr; }
  bool removeKey(const void* key);
  /// Removes that very item (the form timers use).
  bool removeItem(RefObject* item);
  RefObject* first() const;
  bool removeFirst();
  void clear();
  int32_t count() const { return count_; }
  int32_t topLevel() const { return topLevel_; }

  /// In order while the callback returns true. The callback must not change
  /// the set: forEachSafe is the form for that.
  void forEach(SetVisitFn visit, void* user) const;
  /// Walks a copy made with `retain`/`release` (may be null): the callback
  /// may insert or remove anything, including the item it is given.
  void forEachSafe(SetVisitFn visit, void* user, ItemRetainFn retain, ItemReleaseFn release) const;
  /// Appends every item in order; true when the list grew by count().
  bool toList(ObjectList* list) const;
  /// In list order; stops at the first failure.
  bool insertAllFromList(const ObjectList* list);
  /// The other set's items (walked safely); false for null, true for itself.
  bool insertAllFromSet(const SortedSet* other);

 protected:
  void setUnique() { unique_ = true; }

 private:
  struct Node;
  /// Fills `predecessors` (kMaxLevels) and returns the matching node or
  /// null; `passedTie` tells whether a tied, unequal node was passed.
  Node* search(const void* key, const RefObject* exactItem, Node** predecessors, bool* passedTie) const;
  void unlinkNode(Node* node, Node** predecessors);
  int drawLevel();

  Comparator* comparator_;
  bool holdsComparator_;
  bool unique_ = false;
  ItemRetainFn retain_;
  ItemReleaseFn release_;
  int32_t count_ = 0;
  int32_t topLevel_ = 0;
  Node* head_;
  MinStdRandom levelGenerator_;
};

/// A sorted set in which an equal item replaces the present one.
class UniqueSortedSet : public SortedSet {
 public:
  UniqueSortedSet(KeyLessFn less, KeyEqualFn equal, ItemRetainFn retain = nullptr,
                  ItemReleaseFn release = nullptr);
};

/// One entry of a SortedMap: the key object and the value, both retained.
class MapEntry : public RefObject {
 public:
  MapEntry(RefObject* key, RefObject* value);
  ~MapEntry() override;
  MapEntry(const MapEntry&) = delete;
  MapEntry& operator=(const MapEntry&) = delete;
  /// What the comparator is given.
  virtual const void* key() const { return key_; }
  RefObject* keyObject() const { return key_; }
  RefObject* value() const { return value_; }

 private:
  RefObject* key_;    ///< Retained.
  RefObject* value_;  ///< Retained.
};

/// An IntMap entry: the key is stored in the entry; key() is its address.
class IntMapEntry : public MapEntry {
 public:
  IntMapEntry(uint64_t key, RefObject* value) : MapEntry(nullptr, value), intKey_(key) {}
  const void* key() const override { return &intKey_; }
  uint64_t intKey() const { return intKey_; }

 private:
  uint64_t intKey_;
};

using MapVisitFn = bool (*)(RefObject* key, RefObject* value, void* user);
using IntMapVisitFn = bool (*)(uint64_t key, RefObject* value, void* user);

class SortedMap : public UniqueSortedSet {
 public:
  SortedMap(KeyLessFn less, KeyEqualFn equal);
  const void* keyOf(RefObject* item) const override { return static_cast<MapEntry*>(item)->key(); }
  /// Makes an entry for `key` (given as the comparator sees it).
  virtual MapEntry* makeEntry(const void* key, RefObject* value);

  /// Value first, then key. Replaces the value of an equal key.
  bool set(RefObject* value, RefObject* key);
  /// Borrowed; null when absent.
  RefObject* get(const void* key) const;
  bool remove(const void* key) { return removeKey(key); }
  void forEach(MapVisitFn visit, void* user) const;
  void forEachSafe(MapVisitFn visit, void* user) const;

 protected:
  bool setEntry(RefObject* value, const void* key);
};

class IntMap : public SortedMap {
 public:
  IntMap();
  MapEntry* makeEntry(const void* key, RefObject* value) override;
  virtual MapEntry* makeIntEntry(uint64_t key, RefObject* value);

  bool set(RefObject* value, uint64_t key) { return setEntry(value, &key); }
  RefObject* get(uint64_t key) const { return SortedMap::get(&key); }
  bool remove(uint64_t key) { return removeKey(&key); }
  void forEach(IntMapVisitFn visit, void* user) const;
  void forEachSafe(IntMapVisitFn visit, void* user) const;
};

}  // namespace qz::net::rtmfp
