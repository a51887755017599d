#pragma once
// One glyph of an embedded font as a flat list of moves, lines and quadratic
// curves in 1024 units per em with y up, whatever the font's own units.

#include <cstdint>
#include <vector>

namespace qz {

struct GlyphElement {
  enum Kind : uint32_t { kMove = 0, kLine = 1, kQuad = 2 };
  uint32_t kind = kMove;
  float x = 0, y = 0;    ///< End point.
  float cx = 0, cy = 0;  ///< Control point of a curve.
};

struct GlyphOutline {
  static constexpr float kUnitsPerEm = 1024.0f;
  float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint32_t code = 0;
  int32_t contourCount = 0;
  std::vector<GlyphElement> elements;
  /// Alignment zones as 16-bit floats: X position, Y position, X size, Y size (0 when absent).
  uint16_t zoneWords[4] = {0, 0, 0, 0};
  uint32_t zoneFlags = 0;  ///< Bit 0: X zone; bit 1: Y zone.
};

/// The 16-bit float of alignment zones: sign, 5-bit exponent biased by 16, a
/// 10-bit mantissa without a hidden one.
float decodeZoneFloat(uint16_t bits);
/// 0 when the value is 0 or out of range (below 2^-16 or from 2^15 on in magnitude).
uint16_t encodeZoneFloat(float value);

}  // namespace qz
