/*
 * Implements a chained hash table whose hashing, comparison, allocation and disposal go through
 * virtual calls. Lookups, puts and removals pick a chain by hash modulo bucket count and walk it
 * with keysEqual; put also triggers the growth that relinks the nodes into a larger bucket array.
 * Buckets must exist before a chain is chosen, so each public operation that needs one tests
 * buckets_ first. Emptying the table and freeing its buckets are separate steps, which destroy
 * runs in that order.
 */
#include "memory/base/HashTable.h"

#include <cstring>

#include "memory/base/internal/StreamRuntime.h"

namespace qz {

using base_internal::rtAlloc;
using base_internal::rtFree;

PointerHashTable::PointerHashTable(int32_t bucketCount) { initBuckets(bucketCount); }

void PointerHashTable::initBuckets(int32_t bucketCount) {
  if (bucketCount > 0 && !buckets_) {
    buckets_ = allocBuckets(bucketCount);
    if (buckets_) {
      std::memset(buckets_, 0, size_t(bucketCount) * sizeof(Node*));
      // Set only once the buckets exist, so a failed allocation leaves the count at 0 and the
      // visiting loops do nothing.
      bucketCount_ = bucketCount;
    }
  }
}

PointerHashTable::~PointerHashTable() { destroy(); }

void* PointerHashTable::operator new(size_t size) { return rtAlloc(size, 0); }
void PointerHashTable::operator delete(void* p) { rtFree(p); }

// May run twice, as when a subclass destructor calls it before the base one: with buckets_ null
// the second run finds nothing to free.
void PointerHashTable::destroy() {
  removeAll();
  if (buckets_) freeBuckets(buckets_);
  buckets_ = nullptr;
  bucketCount_ = 0;
}

PointerHashTable::Node* PointerHashTable::allocNode() {
  return static_cast<Node*>(rtAlloc(sizeof(Node), base_internal::kAllocZero));
}

void PointerHashTable::freeNode(Node* node) { rtFree(node); }

PointerHashTable::Node** PointerHashTable::allocBuckets(int32_t count) {
  // Below 2^29 heads, the byte size stays under 2^31 with 4-byte pointers.
  if (count >= (int32_t(1) << 29)) base_internal::rtAbortTooLarge();
  return static_cast<Node**>(rtAlloc(size_t(count) * sizeof(Node*), 0));
}

void PointerHashTable::freeBuckets(Node** buckets) { rtFree(buckets); }

// An override must give equal hashes to keys that keysEqual treats as equal, or lookups search the
// wrong chain.
uintptr_t PointerHashTable::hash(const void* key) const { return reinterpret_cast<uintptr_t>(key); }

bool PointerHashTable::keysEqual(const void* storedKey, const void* key) const { return storedKey == key; }

void PointerHashTable::disposeEntry(void*, void*) {}

PointerHashTable::Node** PointerHashTable::bucketFor(const void* key) const {
  // Precondition: buckets_ is set, since a bucketCount_ of 0 would divide by zero.
  return &buckets_[hash(key) % uintptr_t(uint32_t(bucketCount_))];
}

bool PointerHashTable::put(void* key, void* value) {
  // 1. No buckets: refuse.
  if (!buckets_) return false;
  // 2.-3. Find the chain and look for the key in it.
  Node** head = bucketFor(key);
  Node* node = *head;
  while (node && !keysEqual(node->key, key)) node = node->next;
  // 4. Link a new node at the head, or dispose of the replaced pair.
  if (!node) {
    node = allocNode();
    if (!node) return false;
    node->next = *head;
    *head = node;
    ++entries_;
  } else {
    // The old key goes too, because an overridden keysEqual can match two different pointers and
    // the node takes the new one below.
    disposeEntry(node->key, node->value);
  }
  // 5. The node takes the new pair.
  node->key = key;
  node->value = value;
  // 6. Keep chains short.
  if (entries_ >= bucketCount_ / 2) rehash();
  return true;
}

// Doubles the buckets and moves the existing nodes without reallocating them. With 16 buckets the
// eighth entry brings put here; key 19, in bucket 3 until then, lands in bucket 19 of 32.
void PointerHashTable::rehash() {
  if (bucketCount_ > INT32_MAX / 2) base_internal::rtAbortTooLarge();
  int32_t newCount = bucketCount_ * 2;
  Node** fresh = allocBuckets(newCount);
  // Growth is optional: the table stays valid with longer chains, and a later put tries again.
  if (!fresh) return;  // keep the old buckets
  std::memset(fresh, 0, size_t(newCount) * sizeof(Node*));
  for (int32_t i = 0; i < bucketCount_; ++i) {
    Node* node = buckets_[i];
    while (node) {
      // Saved first, because linking the node into its new chain overwrites node->next.
      Node* next = node->next;
      Node** head = &fresh[hash(node->key) % uintptr_t(uint32_t(newCount))];
      node->next = *head;
      *head = node;
      node = next;
    }
  }
  freeBuckets(buckets_);
  buckets_ = fresh;
  bucketCount_ = newCount;
}

bool PointerHashTable::get(void* key, void** out) const {
  if (!buckets_) return false;
  for (Node* node = *bucketFor(key); node; node = node->next) {
    if (keysEqual(node->key, key)) {
      if (out) *out = node->value;
      return true;
    }
  }
  return false;
}

bool PointerHashTable::remove(void* key) {
  if (!buckets_) return false;
  // link addresses the pointer that leads to the node, be it the bucket head or the previous
  // node's next, so both unlink the same way.
  for (Node** link = bucketFor(key); *link; link = &(*link)->next) {
    Node* node = *link;
    if (keysEqual(node->key, key)) {
      *link = node->next;
      disposeEntry(node->key, node->value);
      freeNode(node);
      --entries_;
      return true;
    }
  }
  return false;
}

void PointerHashTable::removeAll() {
  if (entries_ == 0 || !buckets_) return;
  for (int32_t i = 0; i < bucketCount_; ++i) {
    Node* node = buckets_[i];
    // Detached before disposal, so a lookup made from disposeEntry cannot reach nodes that are
    // being freed.
    buckets_[i] = nullptr;
    while (node) {
      Node* next = node->next;
      disposeEntry(node->key, node->value);
      freeNode(node);
      node = next;
    }
  }
  entries_ = 0;
}

// NOTE: each loop reads the next link before calling out, so a callback may
// remove the entry it was handed.
void PointerHashTable::forEachValue(ValueFn fn, void* userData) const {
  for (int32_t i = 0; i < bucketCount_; ++i) {
    for (Node* node = buckets_[i]; node;) {
      Node* next = node->next;
      fn(node->value, userData);
      node = next;
    }
  }
}

// A put from fn could rehash, which relinks nodes and changes bucketCount_ in the middle of this
// walk.
void PointerHashTable::forEach(EntryFn fn, void* userData) const {
  for (int32_t i = 0; i < bucketCount_; ++i) {
    for (Node* node = buckets_[i]; node;) {
      Node* next = node->next;
      fn(node->key, node->value, userData);
      node = next;
    }
  }
}

void PointerHashTable::forEachUntil(EntryUntilFn fn, void* userData) const {
  for (int32_t i = 0; i < bucketCount_; ++i) {
    for (Node* node = buckets_[i]; node;) {
      Node* next = node->next;
      if (!fn(node->key, node->value, userData)) return;
      node = next;
    }
  }
}

}  // namespace qz
