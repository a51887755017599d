#pragma once
// The render cache that accounts the decoded pixels of a player's SWF
// bitmaps: least recently used pixels not held by any drawing are given
// back after 300 frames unused, or at once when the player purges its
// caches, and decoded again from their tag on the next use. Shared by the
// player's link (which makes it) and every bitmap character it accounts,
// so it outlives whichever of them goes first.

#include <cstdint>

#include "render/driver/ImageBridges.h"
#include "render/driver/RenderCacheManager.h"

namespace qz {

class DisplayBitmapCache {
 public:
  DisplayBitmapCache() : pixels_(manager_) {}
  DisplayBitmapCache(const DisplayBitmapCache&) = delete;
  DisplayBitmapCache& operator=(const DisplayBitmapCache&) = delete;

  /// Where bitmap characters account their pixels.
  BitmapPixelCache* pixelCache() { return &pixels_; }
  /// Once per rendered frame: ages the pixels and gives back the old ones.
  void tick() { manager_.tick(); }
  /// Gives back every decoded pixel buffer no drawing holds; the bytes freed.
  int64_t purgeUnheld() { return manager_.evictOlderThan(0xFFFFFFFFu); }
  /// Bytes of decoded pixels held now.
  int64_t bytes() const { return manager_.totalBytes(); }
  RenderCacheManager& manager() { return manager_; }

 private:
  RenderCacheManager manager_;  ///< Declared first: the pixel cache's entries leave it.
  RenderPixelCache pixels_;
};

}  // namespace qz
