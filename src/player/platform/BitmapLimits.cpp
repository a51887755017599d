/*
 * Answers from the version numbers alone which bitmap sizes are acceptable, without any shared
 * state.
 */
#include "player/platform/BitmapLimits.h"

namespace qz {

namespace {

// Both the sides and the area must pass: 8191 x 2048 is accepted, while 4096 x 4096 gives exactly
// 0x1000000 and is refused.
bool swf10Rule(int64_t w, int64_t h) { return w < 8192 && h < 8192 && w * h < 0x1000000; }

}  // namespace

bool isBitmapSizeAllowed(int32_t width, int32_t height, int32_t swfVersion) {
  if (width < 0 || height < 0) return false;
  // Widened because the product of two permitted sides can exceed 32 bits.
  const int64_t w = width, h = height;
  if (swfVersion >= 13) return (w < 107374183 && h < 107374183 && w * h < 0x20000000) || swf10Rule(w, h);
  if (swfVersion <= 9) return w <= 2880 && h <= 2880;
  return swf10Rule(w, h);
}

int32_t maxBitmapSide(int32_t playerVersion, int32_t contentVersion) {
  if (playerVersion >= 13) return 107374182;
  return contentVersion < 8 ? 2880 : 4095;
}

int32_t maxBitmapDimension(int32_t swfVersion) {
  if (swfVersion >= 13) return 107374182;
  return swfVersion < 10 ? 2880 : 8192;
}

}  // namespace qz
