/*
 * Creates the player's bitmap cache on the first request and hands out the same shared one
 * afterwards.
 */
#include "display/swf/DisplayBitmapCache.h"

#include <memory>

#include "display/swf/PlayerSwfLink.h"

namespace qz {

std::shared_ptr<DisplayBitmapCache> PlayerSwfLink::bitmapCache() {
  if (!bitmapCache_) bitmapCache_ = std::make_shared<DisplayBitmapCache>();
  return bitmapCache_;
}

}  // namespace qz
