#pragma once
// Linked programs kept under the key that selected their text, so a draw
// with a known key needs no string work; and the growth rule of the plain
// arrays the renderer keeps.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qz::gl {

/// Three words and an optional list of extra words.
struct ProgramCacheKey {
  uint32_t k0 = 0, k1 = 0, k2 = 0;
  bool hasExtra = false;
  std::vector<uint32_t> extra;
};

inline uint32_t hashProgramKey(const ProgramCacheKey& key) {
  uint32_t h = key.k0 ^ key.k1 ^ key.k2;
  if (key.hasExtra)
    for (size_t i = 0; i < key.extra.size(); ++i) {
      uint32_t w = key.extra[i], s = uint32_t(i % 16);
      h = h ^ (w >> s) ^ (w << s);
    }
  return h;
}

/// Equal words and equal extra lists. A key without extra words equals
/// only a key without them: a stored short key must not answer a query
/// that carries more selectors than it was built from.
inline bool programKeysEqual(const ProgramCacheKey& stored, const ProgramCacheKey& query) {
  if (stored.k0 != query.k0 || stored.k1 != query.k1 || stored.k2 != query.k2) return false;
  if (!stored.hasExtra || !query.hasExtra) return stored.hasExtra == query.hasExtra;
  return stored.extra == query.extra;
}

/// A chained hash table of `Value`s (which own their GL objects) under
/// deep copies of their keys; at most half full.
template <class Value>
class ProgramCacheTable {
 public:
  struct Entry {
    Value value;
    ProgramCacheKey key;
    Entry* next;
  };

  explicit ProgramCacheTable(uint64_t buckets = 16) { create(buckets); }
  ~ProgramCacheTable() { clear(); }
  ProgramCacheTable(const ProgramCacheTable&) = delete;
  ProgramCacheTable& operator=(const ProgramCacheTable&) = delete;

  uint64_t entryCount() const { return entryCount_; }
  uint64_t bucketCount() const { return buckets_.size(); }

  static uint64_t bucketOf(uint32_t h, uint64_t bucketCount) {
    uint32_t h1 = h ^ (h >> 16);
    uint32_t h2 = h1 ^ (h1 >> 8);
    return uint64_t(h2 ^ (h2 >> 4)) & (bucketCount - 1);
  }

  Entry* find(const ProgramCacheKey& key) const {
    if (entryCount_ == 0 || buckets_.empty()) return nullptr;
    for (Entry* e = buckets_[bucketOf(hashProgramKey(key), buckets_.size())]; e; e = e->next)
      if (programKeysEqual(e->key, key)) return e;
    return nullptr;
  }

  /// Callers find first: an equal key is not looked for.
  bool insert(Value value, const ProgramCacheKey& key, int shift = 1) {
    if (entryCount_ >= (uint64_t(buckets_.size()) >> shift) && !grow()) return false;
    auto* e = new Entry{std::move(value), key, nullptr};
    if (!e->key.hasExtra) e->key.extra.clear();
    uint64_t b = bucketOf(hashProgramKey(key), buckets_.size());
    e->next = buckets_[b];
    buckets_[b] = e;
    ++entryCount_;
    return true;
  }

  /// Destroys every entry (its value and key) and starts again with 16.
  void clear() {
    for (Entry*& head : buckets_)
      while (head) {
        Entry* next = head->next;
        delete head;
        head = next;
      }
    create(16);
  }

  template <class F>
  void forEach(F&& f) {
    for (Entry* head : buckets_)
      for (Entry* e = head; e; e = e->next) f(e->value);
  }

 private:
  void create(uint64_t n) {
    buckets_.assign(size_t(n), nullptr);
    entryCount_ = 0;
  }
  bool grow() {
    uint64_t n = buckets_.empty() ? 32 : uint64_t(buckets_.size()) * 2;
    if (n >= (uint64_t(1) << 29)) throw std::length_error("program cache too large");
    std::vector<Entry*> next(size_t(n), nullptr);
    for (Entry* head : buckets_)
      while (head) {
        Entry* following = head->next;
        uint64_t b = bucketOf(hashProgramKey(head->key), n);
        head->next = next[b];
        next[b] = head;
        head = following;
      }
    buckets_.swap(next);
    return true;
  }

  std::vector<Entry*> buckets_;
  uint64_t entryCount_ = 0;
};

/// A plain array that grows to twice its capacity, at least 16.
template <class T>
class GrowableArray {
 public:
  GrowableArray() = default;
  ~GrowableArray() { clear(); }
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;

  bool reserve(uint64_t n) {
    if (capacity_ >= n) return true;
    if (n > 0xFFFFFFFEull || n * sizeof(T) > 0xFFFFFFFFull) throw std::length_error("array too large");
    std::unique_ptr<T[]> block(new T[size_t(n)]());
    for (uint32_t i = 0; i < count_; ++i) block[i] = std::move(items_[i]);
    items_ = std::move(block);
    capacity_ = uint32_t(n);
    return true;
  }
  void append(const T* items, uint32_t n) {
    if (uint64_t(count_) + n >= capacity_) {
      uint64_t want = std::max<uint64_t>(uint64_t(capacity_) * 2, uint64_t(count_) + n);
      reserve(std::max<uint64_t>(want, 16));
    }
    for (uint32_t i = 0; i < n; ++i) items_[count_ + i] = items[i];
    count_ += n;
  }
  void append(const T& item) { append(&item, 1); }
  void clear() {
    items_.reset();
    count_ = capacity_ = 0;
  }
  void removeLast() {
    if (count_) --count_;
  }
  T* data() { return items_.get(); }
  T& operator[](uint32_t i) { return items_[i]; }
  const T& operator[](uint32_t i) const { return items_[i]; }
  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<T[]> items_;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace qz::gl
