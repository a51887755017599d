#pragma once
// 16-bit RGB555 pixels (red bits 10-14, green 5-9, blue 0-4): reading
// widens each channel so that 31 reads 255; writing drops to 5 bits,
// optionally through the 4 x 4 ordered dither.

#include <algorithm>
#include <cstdint>

namespace qz::rgb555 {

inline constexpr uint8_t kDither[16] = {7, 0, 5, 1, 2, 6, 4, 3, 4, 3, 7, 2, 0, 6, 1, 5};

inline int32_t ditherAt(int32_t row, int32_t column) { return kDither[(row & 3) * 4 + (column & 3)]; }
inline uint32_t expand5(uint32_t v) { return v ? v * 8 + 7 : 0; }
/// Opaque ARGB of a 555 pixel.
inline uint32_t toArgb(uint16_t p) {
  return 0xFF000000u | expand5((p >> 10) & 31) << 16 | expand5((p >> 5) & 31) << 8 | expand5(p & 31);
}
/// A channel of 8 bits as 5, with dither value `d` (0 for none).
inline uint32_t to5(uint32_t v8, uint32_t d) { return std::min<uint32_t>((v8 + d) >> 3, 31); }
inline uint16_t pack(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(r << 10 | g << 5 | b); }
/// The 555 pixel of ARGB channels (alpha dropped), with dither value `d`.
inline uint16_t fromArgb(uint32_t argb, uint32_t d) {
  return pack(to5((argb >> 16) & 255, d), to5((argb >> 8) & 255, d), to5(argb & 255, d));
}

}  // namespace qz::rgb555
