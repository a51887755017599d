// Halving of uncompressed texture levels with a 2 x 2 box filter, for cube
// levels larger than the GPU stores.
#pragma once

#include <cstdint>
#include <vector>

namespace qz::gpu3d {

/// Bytes per pixel of `layout` (a texture format number; 1 is bgra words)
/// when its pixels can be halved, else 0 (compressed layouts).
int reducibleLayoutBytes(int layout);

/// Halves the top-down, tightly packed `w` x `h` image in `layout` once:
/// each pixel becomes the mean of the 2 x 2 block under it, channel by
/// channel (8-bit and packed fields rounded to nearest, half floats rounded
/// to nearest even). `w` and `h` become the halved sizes (at least 1).
/// False, with the image unchanged, for a layout that cannot be halved.
bool halveLevel(int layout, std::vector<uint8_t>& image, uint32_t& w, uint32_t& h);

/// IEEE half-precision conversions.
float halfToFloat(uint16_t h);
uint16_t floatToHalf(float f);

}  // namespace qz::gpu3d
