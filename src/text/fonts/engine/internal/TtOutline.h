#pragma once
// Turns a loaded TrueType glyph zone into segments: in gray and LCD modes the
// hinted points are fitted back towards the unhinted ones along the fine
// axis, then the points go to 16.16, through the size's rotation or skew and
// the origin, and out to the sink as moves, lines and quadratics.

#include <cstdint>

#include "text/fonts/engine/Outline.h"
#include "text/fonts/engine/internal/QuadraticContours.h"
#include "text/fonts/engine/internal/TtFont.h"

namespace qz {

struct TtFinishRequest {
  Fixed originX, originY;  ///< 16.16 device pixels.
  bool keepFractionX, keepFractionY;
  bool hintingRequested;    ///< The glyph scaler's hinting flag.
  Fixed ppemY;              ///< 16.16.
  int32_t retryMultiplier;  ///< 1, or 2 during a doubled-scale retry.
  int32_t oversampleX;      ///< Output matrix: x stretched by this (3 for LCD coverage), y kept.
  bool darken;              ///< Embolden the outline by the amounts below.
  Fixed darkenX;            ///< 16.16 pixels; the sign follows the contour orientation.
  Fixed darkenYHinted;      ///< y amount for hinted glyphs with instructions.
  Fixed darkenYOther;       ///< y amount otherwise.
  int64_t* momentum;        ///< Winding momentum, summed over every edge (null: not kept).
  /// When set, a glyph whose points all lie inside `*uncheckedBox` goes to the sink through
  /// `uncheckedHandlers` (move, line, quadratic) instead of the sink's own: the box was checked before.
  const OutlineBox* uncheckedBox = nullptr;
  const SegmentHandler* uncheckedHandlers = nullptr;
  /// When set with `uncheckedBox`, such a glyph goes to it whole instead: the same segments, taken at once.
  void (*uncheckedContours)(OutlineSink* sink, const QuadraticContours& contours) = nullptr;
  /// When set, a glyph that goes to the sink's own handlers goes to it whole instead, the same way.
  void (*ownContours)(OutlineSink* sink, const QuadraticContours& contours) = nullptr;
};

/// Moves the points [0, n) of `zone` outwards by (x, y) per side, judging each edge's direction; adds each
/// edge's contribution to `momentum`. Coordinates and amounts are 16.16 shifted right by `shift` (whole
/// pixels for `truncateY` are 1 << (16 - shift)).
void emboldenContours(TtZone* zone, uint32_t n, Fixed x, Fixed y, bool truncateY, int64_t* momentum, int32_t shift);

/// Finishes the glyph last loaded into `info` and emits it to `sink`. Returns 0, or kTtLoadRetryUnhinted /
/// kTtLoadRetryDoubled / kTtLoadOutOfRange (device coordinates beyond 16.16) before anything is emitted. The advances
/// (16.16, y up) go to `advance`.
int32_t finishTrueTypeGlyph(TtFontInfo* info, TtGlyphOptions* options, const TtFinishRequest& request, bool hinted,
                            OutlineSink* sink, FixedPoint* advance);

/// Emits the contours of `zone` (points in 16.16) to `sink`.
void emitTrueTypeContours(const TtZone& zone, const Fixed* xs, const Fixed* ys, OutlineSink* sink);
/// The same through the handlers `moveLineQuad` of `sink`, in that order.
void emitTrueTypeContours(const TtZone& zone, const Fixed* xs, const Fixed* ys, OutlineSink* sink,
                          const SegmentHandler* moveLineQuad);

}  // namespace qz
