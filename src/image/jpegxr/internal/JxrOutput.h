#pragma once
// Output formatting of decoded JPEG XR samples: the integer bit depths with
// their offsets and clamps, 5-6-5, half floats and shared-exponent RGBE,
// the chroma interpolation used before colour conversion, and the flexbits
// refinement of highpass coefficients.

#include <cstdint>

namespace qz {

class JxrBitReader;
class JxrImage;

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
/// The integer formatting of one depth, worked out once for many samples.
struct JxrIntegerFormat {
  int64_t add;  ///< bias and offset term
  int shift, shiftBits;
  bool saturate;  ///< SHIFT_BITS too large to apply
  int64_t low, high;
  int32_t operator()(int32_t x) const {
    const int64_t base = (int64_t(x) + add) >> shift;
    const int64_t y = saturate ? (base == 0 ? 0 : (base > 0 ? high : low)) : base * (int64_t(1) << shiftBits);
    return int32_t(y < low ? low : (y > high ? high : y));
  }
};
JxrIntegerFormat jxrIntegerFormat(const JxrFormatParams& p, int cmykSign = 0);
/// The 256 samples of a macroblock's component: out[stride * i] = f(in[i]),
/// faster for the usual depths. `in` and `out` may be the same when stride is 1.
void jxrFormatSamples(const JxrIntegerFormat& f, const int32_t* in, int32_t* out, uint32_t stride);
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

/// 32-bit float bit pattern of a sample with MANTISSA and EXPBIAS: the bits
/// above the mantissa length are the exponent, smaller values are
/// normalised; 0 for an EXPBIAS of 128 or more.
int32_t formatFloatSample(int32_t x, const JxrFormatParams& p, uint32_t mantissaBits, uint32_t expBias);

/// Eight chroma samples with a neighbour on each side (v[0] left, v[9]
/// right) interpolated to sixteen at the given centring (0-7).
void interpolateChromaLine(const int32_t v[10], uint32_t centring, int32_t out[16]);
/// Every column of a 10 x 10 window (rows of ten) interpolated at once, as
/// interpolateChromaLine does a line: `out` holds sixteen rows of ten.
void interpolateChromaColumns(const int32_t window[100], uint32_t centring, int32_t out[160]);

/// Flexbits of one block's 15 highpass coefficients (stored positions
/// 0-14): nothing unless trim < model bits; then model - trim bits each.
void decodeBlockFlexbits(JxrBitReader& reader, int32_t coefficients[15], uint32_t trim, uint32_t modelBits);

// ---- The output pipeline.
//
// Each output step runs just before a macroblock row is decoded (and four
// times after the last) and moves every stage one row on: the second
// transform stage of row R - 2, the lowpass overlap between R - 3 and R - 2,
// the first transform stage of R - 3, the sample overlap between R - 4 and
// R - 3, and the output of R - 4 through the macroblock callback.

/// The output step of a plane (the alpha state's first, then the image's,
/// which also turns the row buffers of both). In the spatial order `row`
/// is the row within tile (tileColumn, tileRow); in the frequency order the
/// tile column and row are -1 and `row` is the image's row. 0 or the
/// latched error.
int32_t outputMacroblockRow(JxrImage& plane, int32_t tileColumn, int32_t tileRow, int32_t row);
/// Rotates the four row buffers of the image and its alpha plane so that
/// the oldest becomes the current one, cleared. Nothing for an alpha state.
int32_t advanceMacroblockRow(JxrImage& image);
/// The lowpass (second-stage) and sample (first-stage) overlap filtering of
/// one full-resolution component for the step of row `row`; -5 for a
/// subsampled chroma component.
int32_t overlapFilterLowpassLayer(JxrImage& plane, int32_t row, int component);
int32_t overlapFilterPixelLayer(JxrImage& plane, int32_t row, int component);

}  // namespace qz
