#pragma once
// Blend modes on expanded pixels (four 16-bit lanes blue, green, red,
// alpha, each an 8-bit premultiplied value).

#include <cstdint>

namespace qz {

enum BlendMode : uint8_t {
  kBlendOpaque = 0,
  kBlendNormal = 1,
  kBlendLayer = 2,
  kBlendMultiply = 3,
  kBlendScreen = 4,
  kBlendLighten = 5,
  kBlendDarken = 6,
  kBlendDifference = 7,
  kBlendAdd = 8,
  kBlendSubtract = 9,
  kBlendInvert = 10,
  kBlendAlpha = 11,
  kBlendErase = 12,
  kBlendOverlay = 13,
  kBlendHardlight = 14,
  kBlendShader = 15,
};

/// Runs a blend shader over pixels; null means none. Called from every
/// painting thread at once: an implementation keeps no state of its own
/// between calls.
class BlendShader {
 public:
  /// Writes count blended pixels to dst from src (src[0] for all with
  /// srcIsSingle) over dst; (x, y) is the target pixel of the first, the
  /// others follow it to the right.
  virtual void blend(const uint64_t* src, uint64_t* dst, int count, bool srcIsSingle, int32_t x, int32_t y) = 0;

 protected:
  ~BlendShader() = default;
};

/// Blends src onto dst in place. Mode 15 without a shader blends normally;
/// with one, (x, y) is the target pixel it is told.
void blendPixel(uint64_t src, uint64_t& dst, uint8_t mode, BlendShader* shader = nullptr, int32_t x = 0,
                int32_t y = 0);
/// The same over count pixels from (x, y) on; srcIsSingle: src[0] for every pixel.
void blendSpan(const uint64_t* src, uint64_t* dst, int count, uint8_t mode, bool srcIsSingle,
               BlendShader* shader = nullptr, int32_t x = 0, int32_t y = 0);
/// dst := src + dst * (256 - src alpha) >> 8 per lane.
void overSolidSpan(uint64_t src, uint64_t* dst, int count);

/// Expanded pixel from packed ARGB and back.
inline uint64_t expandPixel(uint32_t argb) {
  return uint64_t(argb & 0xff) | uint64_t((argb >> 8) & 0xff) << 16 | uint64_t((argb >> 16) & 0xff) << 32 |
         uint64_t(argb >> 24) << 48;
}
inline uint32_t packPixel(uint64_t e) {
  return uint32_t(e & 0xff) | uint32_t((e >> 16) & 0xff) << 8 | uint32_t((e >> 32) & 0xff) << 16 |
         uint32_t((e >> 48) & 0xff) << 24;
}

}  // namespace qz
