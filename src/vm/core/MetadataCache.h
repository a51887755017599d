#pragma once
// A bounded list of recently built derived tables (traits bindings, traits
// metadata, method signatures). The newest item is at the head; when the
// list is full, a victim chosen at random makes room. Random eviction costs
// nothing per hit, unlike an LRU that must reorder on every use.

#include <cstdint>

#include "memory/gc/GC.h"

namespace qz {

/// Base of an item a MetadataCache can hold: a collected object whose first
/// field after the virtual table is the cache link. An item is in at most one
/// cache. Exact traces of subclasses shade `cacheNext_` (traceCacheLink).
class MetadataCacheItem : public FinalizableObject {
 public:
  MetadataCacheItem* cacheNext() const { return cacheNext_; }
  /// For exact traces: keeps the next item of the list alive.
  void traceCacheLink(GC* gc) const { if (cacheNext_) gc->shadeObject(cacheNext_); }

 protected:
  /// Called when the cache unlinks the item (made room, cleared): whoever
  /// held it strongly only while it was cached lets go here.
  virtual void leftCache() {}

 private:
  friend class MetadataCache;
  MetadataCacheItem* cacheNext_ = nullptr;  ///< written by the owning cache with the barrier
};

/// Lives inside the VM core (a collector root), so the head is a plain word.
/// Used on the core's thread only.
class MetadataCache {
 public:
  static constexpr uint32_t kUnlimited = 0xFFFFFFFFu;

  /// `capacity` 0 means unlimited. The generator is seeded from the clock.
  MetadataCache(uint32_t capacity, GC* gc);
  /// Unlinks every item.
  virtual ~MetadataCache();
  MetadataCache(const MetadataCache&) = delete;
  MetadataCache& operator=(const MetadataCache&) = delete;

  /// Empties the cache and sets the capacity (0: unlimited).
  void setCapacity(uint32_t capacity);
  /// Empties the cache; the capacity stays. Each item hears leftCache.
  void clear();
  /// Adds `item` at the head. When full, first unlinks a random victim
  /// (which hears leftCache) and returns it; otherwise null.
  MetadataCacheItem* add(MetadataCacheItem* item);

  uint32_t capacity() const { return capacity_; }
  int32_t count() const { return count_; }
  MetadataCacheItem* head() const { return head_; }
  /// True when `item` is linked in this cache.
  bool contains(const MetadataCacheItem* item) const;
  /// Reseeds the eviction generator (tests).
  void seed(int32_t value);

 private:
  /// 31-bit generator (shift register with output hash) used for the victim.
  int32_t nextRandom();
  int32_t randomBelow(int32_t n);

  GC* gc_;
  MetadataCacheItem* head_ = nullptr;  ///< newest item
  int32_t count_ = 0;
  uint32_t capacity_;
  int32_t randomValue_ = 0;  ///< 0: not seeded
  int32_t randomMask_ = 0x48000000;
  int32_t randomLength_ = 0x7FFFFFFF;
};

}  // namespace qz
