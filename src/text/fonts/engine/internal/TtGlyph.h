#pragma once
// One glyph or component being loaded. Nodes live in the font info's pool, one
// per nesting level: components are loaded depth first in file order, each
// finished and placed into its parent before the parent reads its next record.

#include <cstdint>

#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/internal/TtZone.h"

namespace qz {

struct TtFontInfo;

struct TtGlyphNode {
  const uint8_t* data;  ///< The glyph's bytes inside `glyf`.
  const uint8_t* cursor;
  const uint8_t* end;
  uint32_t glyph;
  int16_t xMin, yMin, xMax, yMax;
  uint16_t advanceWidth, advanceHeight;
  int16_t lsb, tsb;
  uint16_t depth;
  bool composite;
  // This node's component record in its parent.
  uint16_t flags;
  int32_t dx, dy;
  uint16_t parentPoint, childPoint;
  Fixed txx, txy, tyx, tyy;  ///< Component transform (2.14 widened to 16.16).
  bool hasTransform;
  // Accumulated transform and whether it is identity up to sign all the way up.
  Fixed axx, axy, ayx, ayy;
  bool plain;
  // USE_MY_METRICS of a child: its phantom points 1 and 2.
  bool useMyMetricsSeen;
  F26Dot6 savedPhantom[4];
  uint16_t scanType;  ///< 0xFFFF until known.
  uint32_t componentCount;
  bool moreComponents;  ///< Another component record follows.
  bool anyInstructions;
  uint32_t instructionLength;
  const uint8_t* instructions;
  // The node's view of the shared arrays: first point and contour, and what it holds so far.
  uint32_t pointStart, contourStart;
  uint32_t pointCount, contourCount;
  TtZone zone;
};

/// The byte range of `glyph` inside `glyf` from `loca`; 0 or TtGlyphError code.
int32_t locateTrueTypeGlyph(const TtFontInfo* info, uint32_t glyph, uint32_t* offset, uint32_t* length);

}  // namespace qz
