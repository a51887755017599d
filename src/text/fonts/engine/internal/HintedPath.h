#pragma once
// The hinted glyph path between the charstring interpreter and an outline
// sink. It takes character-space moveTo/lineTo/curveTo/close, pushes each
// segment sideways by its direction's darkening offset (stems thicken at small
// sizes), joins the offset segments with mitred corners, maps every point to
// device space (x linearly, y through the current hint map) and forwards the
// segments. Segments wait one element: an end point is only known once the
// next segment's offset is.

#include <cstdint>

#include "text/fonts/engine/Outline.h"
#include "text/fonts/engine/internal/CffHinter.h"
#include "text/fonts/engine/ElementArray.h"

namespace qz {

struct CffGlyphState;

/// One per glyph interpretation; large, lives on the interpreter's stack.
struct HintedPath {
  const CffGlyphState* scaler;
  OutlineSink* sink;
  ElementArray hintMoves;  ///< HintMove work array when the scaler has no work memory; freed by endPath.
  ElementArray* moves;     ///< The HintMove array in use: `hintMoves` or the scaler's.
  Fixed scaleX, scaleC, scaleY;
  FixedPoint origin;
  bool pathIsOpen;
  bool pathIsClosing;
  bool darken;
  bool moveIsPending;
  ElementArray* hStems;
  ElementArray* vStems;
  HintMask* mask;
  const BlueZones* blues;
  Fixed xOffset, yOffset;
  Fixed miterLimit;
  Fixed snapThreshold;
  FixedPoint offsetStart0, offsetStart1;
  FixedPoint currentCS;
  FixedPoint currentDS;
  FixedPoint start;
  bool elemIsQueued;
  bool queuedIsCubic;
  FixedPoint queued[4];
  // The maps come last: they are large, and only their used edges are ever copied or cleared.
  HintEdgeMap currentMap;
  HintEdgeMap firstMap;  ///< Copy taken at each moveTo; maps the contour's closing join.
  HintEdgeMap initialMap;

  void moveTo(Fixed x, Fixed y);
  void lineTo(Fixed x, Fixed y);
  void curveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3);
  void closePath();
};

void beginPath(HintedPath* path, const CffGlyphState* scaler, OutlineSink* sink, ElementArray* hStems,
               ElementArray* vStems, HintMask* mask, const BlueZones* blues, FixedPoint origin);
/// Frees the hint-moves array.
void endPath(HintedPath* path);
/// Maps a character-space point to device space through `map`.
FixedPoint hintPoint(HintedPath* path, HintEdgeMap* map, Fixed x, Fixed y);

}  // namespace qz
