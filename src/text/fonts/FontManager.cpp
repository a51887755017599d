/*
 * Makes the outline and image caches on first request and ages both by the frame clock, under a
 * lock that purging takes itself but the two accessors leave to their callers.
 */
#include "text/fonts/FontManager.h"

#include <new>

namespace qz {

FontManager::FontManager(int32_t swfVersion) : swfVersion_(swfVersion) { loadBuiltinCsmTables(globalTables_); }

FontManager::~FontManager() = default;

GlyphCache& FontManager::outlineCache() {
  if (!outlineCache_) {
    outlineCache_ = GlyphCache::create(kOutlineCacheLimit, kCacheEntryLimit, GlyphCache::Mode::Owning, kBucketBits,
                                       kOutlineKeyWords);
    if (!outlineCache_) throw std::bad_alloc();
  }
  return *outlineCache_;
}

GlyphCache& FontManager::imageCache() {
  if (!imageCache_) {
    imageCache_ = GlyphCache::create(kImageCacheLimit, kCacheEntryLimit, GlyphCache::Mode::Shared, kBucketBits,
                                     kImageKeyWords);
    if (!imageCache_) throw std::bad_alloc();
  }
  return *imageCache_;
}

void FontManager::startFrame(int32_t clockMillis) {
  timeStamp_ = clockMillis;
  // At clock 45000 the entries stamped 15000 or earlier are up for eviction; up to 30000 the
  // cutoff stays 0.
  purgeCaches(clockMillis > kMaxAgeMillis ? clockMillis - kMaxAgeMillis : 0);
}

void FontManager::purgeCaches(int32_t stamp) {
  // Taken here, so the caller must not already hold cacheLock().
  std::lock_guard<std::mutex> hold(cacheLock_);
  if (outlineCache_) outlineCache_->purgeOlderThan(stamp);
  if (imageCache_) imageCache_->purgeOlderThan(stamp);
}

}  // namespace qz
