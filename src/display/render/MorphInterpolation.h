#pragma once
// Interpolation of morph-shape values at a ratio r in 1/65536 units
// (0 = start, 65536 = end), as the morph styles and edges use them.

#include <cstdint>

#include "display/swf/SwfRecords.h"

namespace qz {

/// s + (((e - s) × r + 0x8000) >> 16), the rounded form every value uses.
int32_t interpolateValue(int32_t s, int32_t e, int32_t r);
SRECT interpolateRect(const SRECT& s, const SRECT& e, int32_t r);
/// Float mode for SWF 8 and later content (both inputs converted in place),
/// else 16.16; the translation always by the rounded integer form.
FixedMatrix interpolateMatrix(FixedMatrix& s, FixedMatrix& e, int32_t r, bool swf8OrLater);
/// Four 16-bit values, each kept modulo 2^16.
void interpolateWords(const uint16_t s[4], const uint16_t e[4], int32_t r, uint16_t out[4]);
/// Packed colours byte by byte; the start at r <= 0, the end at r >= 0x10000.
uint32_t interpolateColor(uint32_t s, uint32_t e, int32_t r);

/// The matrix in float mode (16.16 elements divided by 65536) or in 16.16.
void toFloatMode(FixedMatrix& m);
void toFixedMode(FixedMatrix& m);

}  // namespace qz
