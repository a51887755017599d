/*
 * Hashes a fixed-length key to a bucket chain and threads the same entries on a second list
 * ordered by use, from which eviction works. A miss in find yields the link word at the chain's
 * end and insert hangs the new entry there, so the two go together, with the same key and no
 * change to the table in between. Removal goes through unlinkAndRelease, which keeps both lists
 * and the counts in step.
 */
#include "text/fonts/GlyphCache.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qz {

struct GlyphCache::Entry {
  Entry* next;   ///< In the chain.
  Entry** back;  ///< The word that points at this entry.
  Entry* older;
  Entry* newer;
  GlyphCacheValue* value;
  int32_t stamp;
  // Must stay last: the block is allocated longer, so that the key runs on past the declared word.
  uint32_t key[1];  ///< keyWords words.
};

namespace {

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b, a -= c, a ^= c >> 13;
  b -= c, b -= a, b ^= a << 8;
  c -= a, c -= b, c ^= b >> 13;
  a -= b, a -= c, a ^= c >> 12;
  b -= c, b -= a, b ^= a << 16;
  c -= a, c -= b, c ^= b >> 5;
  a -= b, a -= c, a ^= c >> 3;
  b -= c, b -= a, b ^= a << 10;
  c -= a, c -= b, c ^= b >> 15;
}

}  // namespace

uint32_t GlyphCache::hashKey(const uint32_t* k, uint32_t words) {
  uint32_t a = 0x9E3779B9, b = 0x9E3779B9, c = 0x12311998;
  uint32_t left = words;
  while (left >= 3) {
    a += k[0], b += k[1], c += k[2];
    mix(a, b, c);
    k += 3, left -= 3;
  }
  // The length and the leftover words go into a final round: 7 words make two rounds of three and
  // leave k[6] for a.
  c += words;
  if (left == 2) b += k[1];
  if (left >= 1) a += k[0];
  mix(a, b, c);
  return c;
}

std::unique_ptr<GlyphCache> GlyphCache::create(uint32_t byteLimit, uint32_t entryLimit, Mode mode, int bucketBits,
                                               uint32_t keyWords) {
  if (byteLimit == 0 || entryLimit == 0 || keyWords == 0 || keyWords > 64 || bucketBits < 0 || bucketBits > 20)
    return nullptr;
  return std::unique_ptr<GlyphCache>(new GlyphCache(byteLimit, entryLimit, mode, bucketBits, keyWords));
}

// 13 bucket bits give 8192 chains, all null at first, and the mask 8191; a 7-word key is charged
// 76 bytes.
GlyphCache::GlyphCache(uint32_t byteLimit, uint32_t entryLimit, Mode mode, int bucketBits, uint32_t keyWords)
    : byteLimit_(byteLimit),
      entryLimit_(entryLimit),
      mode_(mode),
      keyWords_(keyWords),
      bucketMask_((1u << bucketBits) - 1),
      entrySize_(48 + 4 * keyWords),
      buckets_(new Entry*[size_t(1) << bucketBits]()) {}

// Skips evictOldest's reference test: a shared value still held elsewhere only loses the cache's
// reference.
GlyphCache::~GlyphCache() {
  while (oldest_) unlinkAndRelease(oldest_);
}

GlyphCache::Lookup GlyphCache::find(const uint32_t* key, bool touch, int32_t stamp) {
  Entry** link = &buckets_[hashKey(key, keyWords_) & bucketMask_];
  for (Entry* e = *link; e; link = &e->next, e = e->next) {
    if (std::memcmp(e->key, key, keyWords_ * 4) != 0) continue;
    if (touch) {
      if (e != newest_) {
        // Out of the use list, then in at the newest end.
        if (e->older) e->older->newer = e->newer; else oldest_ = e->newer;
        // Not the newest entry, so e->newer cannot be null here.
        e->newer->older = e->older;
        e->older = newest_;
        e->newer = nullptr;
        newest_->newer = e;
        newest_ = e;
      }
      e->stamp = stamp;
    }
    return {e->value, nullptr};
  }
  return {nullptr, link};
}

bool GlyphCache::insert(Entry** slot, const uint32_t* key, GlyphCacheValue* value, int32_t stamp) {
  if (!value || !slot) return false;
  uint32_t size = value->byteSize();
  // Refused before anything is linked or counted, so the value stays wholly the caller's.
  if (size > byteLimit_) return false;
  void* block = std::malloc(offsetof(Entry, key) + size_t(keyWords_) * 4);
  if (!block) throw std::bad_alloc();
  auto* e = static_cast<Entry*>(block);
  e->next = nullptr;
  e->back = slot;
  *slot = e;
  e->value = value;
  e->stamp = stamp;
  std::memcpy(e->key, key, keyWords_ * 4);
  e->older = newest_;
  e->newer = nullptr;
  if (newest_) newest_->newer = e; else oldest_ = e;
  newest_ = e;
  if (mode_ == Mode::Shared) value->addReference();
  uint64_t before = bytesUsed_;
  bool wasFull = entryCount_ >= entryLimit_;
  bytesUsed_ += entrySize_ + size;
  ++entryCount_;
  // The limit is at least 1, so a full cache has an older entry and the new one is not the one
  // evicted.
  if (wasFull) evictOldest();
  if (before + size > byteLimit_) {
    // NOTE: the new entry itself stays: its value is the caller's to use.
    while (bytesUsed_ > byteLimit_ && oldest_ != e && evictOldest()) {
    }
  }
  return true;
}

void GlyphCache::unlinkAndRelease(Entry* e) {
  if (e->older) e->older->newer = e->newer; else oldest_ = e->newer;
  if (e->newer) e->newer->older = e->older; else newest_ = e->older;
  *e->back = e->next;
  if (e->next) e->next->back = e->back;
  // Read before the value goes; its size must not have changed since insert, or bytesUsed_ drifts.
  bytesUsed_ -= entrySize_ + e->value->byteSize();
  --entryCount_;
  if (mode_ == Mode::Shared) e->value->release(); else delete e->value;
  std::free(e);
}

bool GlyphCache::evictOldest() {
  Entry* e = oldest_;
  if (!e) return false;
  // One reference is the cache's own; a second means a holder elsewhere.
  if (mode_ == Mode::Shared && e->value->references() > 1) return false;
  unlinkAndRelease(e);
  return true;
}

void GlyphCache::purgeOlderThan(int32_t stamp) {
  // Stops at the first entry that is too recent or still held, so stamps must not decrease from
  // use to use.
  while (oldest_ && oldest_->stamp <= stamp && evictOldest()) {
  }
}

}  // namespace qz
