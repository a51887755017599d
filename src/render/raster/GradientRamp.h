#pragma once
// Gradient records become 257-entry premultiplied colour ramps, in sRGB or
// linear-light interpolation; colour transforms become channel tables.

#include <cstdint>

namespace qz {

struct GradientRecord {
  uint8_t count = 0;
  uint8_t ratios[16] = {};
  uint32_t colors[16] = {};  ///< ARGB, straight alpha.
};

/// 257 premultiplied ARGB entries, 0..256, and the same unrounded (red,
/// green, blue, alpha, 0..255) for the dithered samplers of fine render scales,
/// made from the record and mode the entries were made from when first asked
/// for (gradientFloats): most ramps are never drawn at those scales.
struct GradientRamp {
  uint32_t entries[257] = {};
  float floats[257][4] = {};
  GradientRecord record;
  uint8_t mode = 0;
  uint32_t floatsMade = 0;  ///< Read and set atomically (gradientFloats).
};

/// Interpolation bits of a gradient's mode byte.
constexpr uint8_t kGradientLinearRgb = 1;

/// Alphas in percent, truncated to bytes.
void buildGradientRecord(GradientRecord& record, int count, const uint8_t* ratios, const uint32_t* rgb,
                         const double* alphas);
/// The entries, and the record and mode for the float entries (made later).
void buildGradientRamp(const GradientRecord& record, GradientRamp& ramp, uint8_t mode);
/// The float entries of `ramp`: the same stops, interpolated without rounding.
void buildGradientRampFloat(const GradientRecord& record, GradientRamp& ramp, uint8_t mode);
/// `ramp` with its float entries made, once whatever the thread, from its record and mode.
const GradientRamp& gradientFloats(const GradientRamp& ramp);
/// Channels 0..255 in place, unrounded.
void linearToSrgbColourFloat(float& r, float& g, float& b);

void srgbToLinearColour(uint8_t& r, uint8_t& g, uint8_t& b);
void linearToSrgbColour(uint8_t& r, uint8_t& g, uint8_t& b);

/// table[i] = clamp((multiplier * i + offset * 256) >> 8).
void buildChannelTable(int16_t multiplier, int16_t offset, uint8_t table[256]);

}  // namespace qz
