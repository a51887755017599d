#include "display/text/engine/TabStopQuery.h"

#include <cmath>

#include "vm/core/String.h"

namespace qz::textengine::api {

namespace {

int32_t toUnits(double pixels) { return int32_t(pixels * 2048 + 0.5); }

}  // namespace

TabStopAnswer nextTabStop(std::span<const TabStopSpec> stops, double lineOffset, int32_t pen) {
  // 1. The block's stops, in order: the first one past the pen.
  int32_t lineStart = toUnits(lineOffset);
  for (const TabStopSpec& stop : stops) {
    int32_t d = toUnits(stop.position) - lineStart;
    if (pen >= d) continue;
    switch (stop.alignment) {
      case 1:
        return {d, 2, nullptr, 0};
      case 2:
        return {d, 4, nullptr, 0};
      case 3:
        return {d, 3, stop.token, stop.token ? stop.token->length() : 0};
      default:
        return {d, 1, nullptr, 0};
    }
  }
  // 2. The default stops, counted from the block's origin.
  double from = kDefaultTabInterval * std::floor((pen / 2048.0 + lineOffset) / kDefaultTabInterval);
  return {toUnits(from + kDefaultTabInterval - lineOffset), 1, nullptr, 0};
}

}  // namespace qz::textengine::api
