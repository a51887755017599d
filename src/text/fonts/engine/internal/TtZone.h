#pragma once
// One record of TrueType points: the glyph zone (a glyph's points followed by
// its eight phantom points) or the twilight zone (one contour over all its
// points). The glyph loader owns the arrays and fills them; the interpreter
// moves points inside them and never reads past `pointCount`.

#include <cstdint>

#include "text/fonts/engine/EngineMath.h"

namespace qz {

/// Touch flag bits of a point.
enum TtTouch : uint8_t {
  kTtTouchedX = 1,
  kTtTouchedY = 2,
};

struct TtZone {
  F26Dot6* curX;  ///< Positions being hinted.
  F26Dot6* curY;
  F26Dot6* orgX;  ///< Scaled original positions (reference positions in the twilight zone).
  F26Dot6* orgY;
  int32_t* unscaledX;  ///< Coordinates as stored in the font, in font units.
  int32_t* unscaledY;
  uint8_t* onCurve;         ///< Bit 0: on curve.
  uint16_t* contourStarts;  ///< First point of each contour.
  uint16_t* contourEnds;    ///< Last point of each contour.
  uint8_t* touch;           ///< TtTouch bits.
  uint8_t* contourFlags;    ///< Bit 0: contour direction reversed (set by the loader only).
  int16_t contourCount;
  /// Addressable points: the capacity of the arrays. Every index an instruction receives is checked
  /// against it, so indices past the glyph's own points but below the capacity address unused entries.
  uint16_t pointCount;
};

}  // namespace qz
