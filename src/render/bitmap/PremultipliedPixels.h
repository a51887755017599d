#pragma once
// Conversions between premultiplied and straight 0xAARRGGBB pixels. Filter
// output, pixel reads and comparisons depend on these bit for bit, so both
// are exact integer formulas, not float approximations.

#include <cstdint>

namespace qz::bitmap {

/// Entry 0 is 0, entry i is floor(65280 / i): one load replaces a division.
extern const uint32_t reciprocalTable[256];

/// Every channel of `pixel` times (factor & 255) / 255, rounded half up.
/// Premultiplies a straight colour (pass it with alpha 255) or fades a
/// premultiplied one.
inline uint32_t scalePixel(uint32_t pixel, uint32_t factor) {
  uint32_t f = factor & 255;
  if (f == 0) return 0;
  if (f == 255) return pixel;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t x = ((pixel >> shift) & 255) * f;
    out |= ((x + ((x + 127) >> 8) + 128) >> 8) << shift;
  }
  return out;
}

/// The straight form of a premultiplied pixel. Valid input (colour at most
/// alpha) never exceeds 255 per channel; the table truncates, so a round
/// trip can lose one step.
inline uint32_t unpremultiplyPixel(uint32_t pixel) {
  if (pixel == 0) return 0;
  uint32_t a = pixel >> 24;
  if (a == 255) return pixel;
  uint32_t t = reciprocalTable[a];
  uint32_t r = (((pixel >> 16) & 255) * t + 127) >> 8;
  uint32_t g = (((pixel >> 8) & 255) * t + 127) >> 8;
  uint32_t b = ((pixel & 255) * t + 127) >> 8;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

/// A straight value as a surface of `format` stores it: opaque surfaces
/// force alpha 255, premultiplied ones scale by the value's own alpha.
inline uint32_t storedFromStraight(uint32_t v, int32_t format) {
  return format == 1 ? (v | 0xFF000000u) : scalePixel(v | 0xFF000000u, v >> 24);
}

/// The straight value of a stored word.
inline uint32_t straightFromStored(uint32_t p, int32_t format) {
  return format == 1 ? (p | 0xFF000000u) : unpremultiplyPixel(p);
}

}  // namespace qz::bitmap
