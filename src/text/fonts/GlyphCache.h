#pragma once
// The container behind the font manager's outline and image caches: a
// chained hash table over fixed-length keys of 32-bit words, with a byte
// budget, an entry budget and a least-recently-used list. Entries carry the
// time of their last use so that the frame loop can drop old ones.
//
// No lock of its own: callers serialise every call.

#include <cstdint>
#include <memory>

#include "render/driver/GlyphImage.h"  // GlyphCacheValue

namespace qz {

class GlyphCache {
 public:
  enum class Mode : uint32_t { Owning = 0, Shared = 1 };
  struct Entry;

  /// Null when a limit or the key length is 0, or the bucket bits are above 20.
  static std::unique_ptr<GlyphCache> create(uint32_t byteLimit, uint32_t entryLimit, Mode mode, int bucketBits,
                                            uint32_t keyWords);
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  struct Lookup {
    GlyphCacheValue* value = nullptr;  ///< Null when not found.
    Entry** slot = nullptr;            ///< Where insert links a new entry; valid until the next insert or eviction.
  };
  /// Finds `key` (keyWords words). With `touch`, a hit becomes the newest entry and takes `stamp`.
  Lookup find(const uint32_t* key, bool touch, int32_t stamp);
  /// Stores `value` under `key` at the slot find gave. False when refused
  /// (no value, or a value larger than the byte budget): the caller keeps it.
  /// A shared cache takes a reference of its own on success. Over a budget,
  /// the oldest entries go.
  bool insert(Entry** slot, const uint32_t* key, GlyphCacheValue* value, int32_t stamp);
  /// Evicts the oldest entry; false when there is none or (shared) its value is still used elsewhere.
  bool evictOldest();
  /// Evicts oldest entries while their stamp is at or below `stamp` and eviction succeeds.
  void purgeOlderThan(int32_t stamp);

  uint32_t bytesUsed() const { return bytesUsed_; }
  uint32_t entryCount() const { return entryCount_; }
  uint32_t byteLimit() const { return byteLimit_; }
  uint32_t entrySize() const { return entrySize_; }
  uint32_t keyWords() const { return keyWords_; }

  /// The hash of a key (lookup2 over words); its low bits pick the bucket.
  static uint32_t hashKey(const uint32_t* key, uint32_t words);

 private:
  GlyphCache(uint32_t byteLimit, uint32_t entryLimit, Mode mode, int bucketBits, uint32_t keyWords);
  void unlinkAndRelease(Entry* e);

  uint32_t byteLimit_;
  uint32_t bytesUsed_ = 0;
  uint32_t entryLimit_;
  uint32_t entryCount_ = 0;
  Mode mode_;
  uint32_t keyWords_;
  uint32_t bucketMask_;
  uint32_t entrySize_;  ///< Counted per entry besides its value.
  std::unique_ptr<Entry*[]> buckets_;
  Entry* newest_ = nullptr;
  Entry* oldest_ = nullptr;
};

}  // namespace qz
