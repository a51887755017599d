#pragma once
// G.711 sample conversion between 16-bit linear PCM and the 8-bit A-law and
// mu-law codes. Pure functions: no state, no allocation.

#include <cstdint>

namespace qz::media {

uint8_t linearToAlaw(int32_t sample);
int16_t alawToLinear(uint8_t code);
uint8_t linearToUlaw(int32_t sample);
int16_t ulawToLinear(uint8_t code);

}  // namespace qz::media
