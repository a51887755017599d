#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

/// Chained hash table from one pointer-sized key to one pointer-sized value,
/// in system memory and not traced by the collector. Its behaviour is set by
/// the virtual operations below, which the player's tables override (names,
/// fonts, sockets...). New nodes go to the head of their chain; the table
/// doubles its buckets once entries reach half the bucket count.
/// Invariant: entries_ counts the nodes reachable from buckets_; a table
/// without buckets is empty and refuses every put.
/// Not thread-safe: callers that share one hold their own lock.
class PointerHashTable {
 public:
  struct Node {
    Node* next;   ///< Next node of the same chain.
    void* key;
    void* value;
  };

  using ValueFn = void (*)(void* value, void* userData);
  using EntryFn = void (*)(void* key, void* value, void* userData);
  using EntryUntilFn = bool (*)(void* key, void* value, void* userData);

  /// Allocates bucketCount buckets; 0 (or a failed allocation) gives a table
  /// that stays empty.
  /// NOTE: a constructor reaches only this class's allocBuckets. A subclass
  /// with its own bucket allocator passes 0 here and calls initBuckets from
  /// its own constructor.
  explicit PointerHashTable(int32_t bucketCount);
  /// Disposes of every entry and frees the buckets with this class's own
  /// operations. A subclass that overrides disposeEntry, freeNode or
  /// freeBuckets calls destroy() in its own destructor so that its
  /// operations run while it still exists.
  virtual ~PointerHashTable();
  PointerHashTable(const PointerHashTable&) = delete;
  PointerHashTable& operator=(const PointerHashTable&) = delete;

  /// Table objects live in the runtime allocator.
  static void* operator new(size_t size);
  static void operator delete(void* p);

  /// Stores value under key, replacing (and disposing of) an existing entry.
  /// False when the table has no buckets or a node cannot be had.
  bool put(void* key, void* value);
  /// True and the value through out when key is present.
  bool get(void* key, void** out) const;
  /// Unlinks, disposes of and frees the entry of key; false when absent.
  bool remove(void* key);
  /// Disposes of and frees every entry; the buckets stay.
  void removeAll();
  /// Empties the table and frees its buckets; afterwards it refuses puts.
  void destroy();

  /// Visit every entry, bucket by bucket, each chain from its head. The
  /// callback may remove the entry it is visiting (and no other); it must
  /// not put.
  void forEachValue(ValueFn fn, void* userData) const;
  void forEach(EntryFn fn, void* userData) const;
  /// As forEach, stopping as soon as fn answers false.
  void forEachUntil(EntryUntilFn fn, void* userData) const;

  int32_t entries() const { return entries_; }
  int32_t bucketCount() const { return bucketCount_; }

 protected:
  /// Gives a table without buckets bucketCount zeroed buckets through
  /// allocBuckets (none when that answers null).
  void initBuckets(int32_t bucketCount);

  /// A zero-filled node, or null (only overriding allocators may fail).
  virtual Node* allocNode();
  virtual void freeNode(Node* node);
  /// count bucket heads (not yet zeroed); 2^29 or more is the too-large abort.
  virtual Node** allocBuckets(int32_t count);
  virtual void freeBuckets(Node** buckets);
  virtual uintptr_t hash(const void* key) const;
  virtual bool keysEqual(const void* storedKey, const void* key) const;
  /// Called for every entry that leaves the table, and for the old pair when
  /// put replaces it.
  virtual void disposeEntry(void* key, void* value);

 private:
  void rehash();
  Node** bucketFor(const void* key) const;

  Node** buckets_ = nullptr;  ///< Owned; bucketCount_ chain heads, or null.
  int32_t entries_ = 0;       ///< Stored pairs.
  int32_t bucketCount_ = 0;   ///< Length of buckets_.
};

}  // namespace qz
