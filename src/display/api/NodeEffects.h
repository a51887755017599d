#pragma once
// The display effects script or the timeline gives a node: a cached
// bitmap, an opaque background, a scroll rectangle and filters. The node's
// instance record keeps them; the draw walk reads them through
// nodeEffects().

#include <cstdint>

#include "render/filters/FilterRecord.h"

namespace qz {

class DisplayNode;

struct NodeEffects {
  /// Bits of `flags`.
  static constexpr uint8_t kCacheAsBitmap = 0x02;
  static constexpr uint8_t kOpaqueBackground = 0x04;
  static constexpr uint8_t kScrollRect = 0x08;
  static constexpr uint8_t kFilters = 0x10;

  uint8_t flags = 0;
  uint8_t red = 0, green = 0, blue = 0;  ///< The opaque background.
  int32_t scrollX = 0, scrollY = 0, scrollWidth = 0, scrollHeight = 0;  ///< Twips.
  filters::FilterList filters;
  bool rebuild = false;         ///< The cached surface must be made again.
  bool filtersChanged = false;  ///< The filter list changed since the last frame.
};

/// The effects of `node`, or null when it has none.
const NodeEffects* nodeEffects(const DisplayNode* node);
/// The effects of `node`, made on first use.
NodeEffects& writableNodeEffects(DisplayNode* node);

}  // namespace qz
