#pragma once
// Closed contours of on- and off-curve points, as TrueType glyphs hold them, and the one walk that turns
// them into moves, lines and quadratics: the TrueType emitter hands those to a sink's handlers, the scan
// converter takes them whole without a call per segment.

#include <cstdint>

#include "text/fonts/engine/Outline.h"

namespace qz {

struct QuadraticContours {
  const Fixed* xs;
  const Fixed* ys;
  const uint8_t* onCurve;  ///< Bit 0: on curve.
  const uint16_t* starts;  ///< First point of each contour.
  const uint16_t* ends;    ///< Last point of each contour.
  int32_t count;
  bool near;  ///< Every two points lie at most INT32_MAX apart on each axis; false where not known.
};

/// The on-curve point two off-curve ones imply, rounded half away from zero.
inline FixedPoint midpoint(FixedPoint a, FixedPoint b) {
  const int64_t x = int64_t{a.x} + b.x, y = int64_t{a.y} + b.y;
  return {static_cast<Fixed>(x >= 0 ? (x + 1) / 2 : -((1 - x) / 2)),
          static_cast<Fixed>(y >= 0 ? (y + 1) / 2 : -((1 - y) / 2))};
}

/// Calls draw.move(p), draw.line(p) and draw.quad(control, p) for each contour in turn. A contour starts
/// on its first on-curve end (or the midpoint of its two ends), two off-curve points in a row imply the
/// on-curve midpoint between them, and a contour whose two ends are on the curve is closed by a line.
template <class Draw>
[[gnu::always_inline]] inline void walkQuadraticContours(const QuadraticContours& c, Draw& draw) {
  const uint8_t* onCurve = c.onCurve;
  for (int32_t k = 0; k < c.count; ++k) {
    const uint32_t s = c.starts[k], e = c.ends[k];
    if (s >= e) continue;
    auto at = [&](uint32_t i) { return FixedPoint{c.xs[i], c.ys[i]}; };
    const bool startOn = onCurve[s] & 1, endOn = onCurve[e] & 1;
    const FixedPoint start = startOn ? at(s) : endOn ? at(e) : midpoint(at(s), at(e));
    draw.move(start);
    for (uint32_t i = startOn ? s + 1 : s; i <= e; ++i) {
      if (onCurve[i] & 1) {
        draw.line(at(i));
        continue;
      }
      const FixedPoint control = at(i);
      FixedPoint end = start;
      if (i < e) {
        if (onCurve[i + 1] & 1) {
          end = at(i + 1);
          ++i;
        } else {
          end = midpoint(control, at(i + 1));
        }
      }
      draw.quad(control, end);
    }
    if (startOn && endOn) draw.line(start);
  }
}

}  // namespace qz
