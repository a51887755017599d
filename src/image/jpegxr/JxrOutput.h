#pragma once
// Output formatting of decoded JPEG XR samples: the integer bit depths with
// their offsets and clamps, 5-6-5, half floats and shared-exponent RGBE,
// the chroma interpolation used before colour conversion, and the flexbits
// refinement of highpass coefficients.

#include <cstdint>

namespace qz {

class JxrBitReader;

/// What formatting needs of the plane: scale shift, rounding bias, the
/// OUTPUT_BITDEPTH code and SHIFT_BITS.
struct JxrFormatParams {
  int32_t shift;
  int32_t bias;
  uint32_t depth;
  uint32_t shiftBits;
};

JxrFormatParams jxrFormatParams(bool scaled, uint32_t depth, uint32_t shiftBits);
/// True for the depths formatIntegerSample handles (0-3, 6, 8, 9, 15).
bool jxrIntegerDepth(uint32_t depth);
/// One sample of an integer depth, offset, shifted and clamped. `cmykSign`
/// is 0 normally; +1 (first three) or -1 (fourth) for YUVK planes output as
/// CMYK, whose offset term is halved.
int32_t formatIntegerSample(int32_t x, const JxrFormatParams& p, int cmykSign = 0);
/// 5-6-5: red and blue keep 5 bits, green 6.
void format565(const int32_t rgb[3], const JxrFormatParams& p, int32_t out[3]);
/// Half-float bit pattern: sign at bit 15 over the clamped magnitude.
int32_t formatHalf(int32_t x, const JxrFormatParams& p);
/// Shared-exponent RGBE of one pixel: R, G, B mantissas and E.
void formatRgbe(const int32_t rgb[3], const JxrFormatParams& p, int32_t out[4]);

/// Eight chroma samples with a neighbour on each side (v[0] left, v[9]
/// right) interpolated to sixteen at the given centring (0-7).
void interpolateChromaLine(const int32_t v[10], uint32_t centring, int32_t out[16]);

/// Flexbits of one block's 15 highpass coefficients (stored positions
/// 0-14): nothing unless trim < model bits; then model - trim bits each.
void decodeBlockFlexbits(JxrBitReader& reader, int32_t coefficients[15], uint32_t trim, uint32_t modelBits);

}  // namespace qz
