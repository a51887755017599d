/*
 * Builds, measures, splits and hit-tests quadratic segments in integer arithmetic. The set
 * functions round input into a segment, and the box, split and crossing functions work on its
 * three points alone. A straight segment keeps a control point at its middle, so splitting needs
 * no case for it, while the measuring functions use the line flag to leave that point out.
 */
#include "render/driver/CurveEdge.h"

#include <algorithm>

namespace qz {

namespace {
// Goes through unsigned so that overflow wraps; in signed arithmetic it would be undefined.
inline int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// Arithmetic halving of a sum without overflow.
inline int32_t half(int32_t a, int32_t b) { return int32_t((int64_t(a) + b) >> 1); }
inline SPOINT mid(const SPOINT& a, const SPOINT& b) { return {half(a.x, b.x), half(a.y, b.y)}; }
}  // namespace

void CurveEdge::setCurve(CurveEdge& e, const SPOINT& p0, const SPOINT& c, const SPOINT& p1) {
  e = CurveEdge{p0, c, p1, 0};
}

void CurveEdge::setCurveFromFloats(CurveEdge& e, const FloatPoint& p0, const FloatPoint& c, const FloatPoint& p1) {
  auto r = [](const FloatPoint& p) { return SPOINT{roundToInt(p.x), roundToInt(p.y)}; };
  e = CurveEdge{r(p0), r(c), r(p1), 0};
}

void CurveEdge::setLine(CurveEdge& e, const SPOINT& p0, const SPOINT& p1) { e = CurveEdge{p0, mid(p0, p1), p1, 1}; }

void CurveEdge::setLineFromFloats(CurveEdge& e, const FloatPoint& p0, const FloatPoint& p1) {
  SPOINT a{roundToInt(p0.x), roundToInt(p0.y)}, b{roundToInt(p1.x), roundToInt(p1.y)};
  // The middle is taken from the unrounded ends, in double, so the rounding of a and b does not
  // add to its own. It can differ by a unit from mid(a, b).
  SPOINT c{roundToInt((double(p0.x) + p1.x) * 0.5), roundToInt((double(p0.y) + p1.y) * 0.5)};
  e = CurveEdge{a, c, b, 1};
}

SRECT CurveEdge::hullBounds(const CurveEdge& e) {
  SRECT r{std::min(e.p0.x, e.p1.x), std::max(e.p0.x, e.p1.x), std::min(e.p0.y, e.p1.y), std::max(e.p0.y, e.p1.y)};
  if (!e.isLine) {
    r.xmin = std::min(r.xmin, e.c.x);
    r.xmax = std::max(r.xmax, e.c.x);
    r.ymin = std::min(r.ymin, e.c.y);
    r.ymax = std::max(r.ymax, e.c.y);
  }
  return r;
}

namespace {
// The curve's extreme on one axis, or the start value when none lies inside.
int32_t axisExtreme(int32_t p0, int32_t c, int32_t p1) {
  // On one axis the curve is p0 - 2dt + at², which turns at t = d / a. That lies in 0..1 when d
  // and a agree in sign and |a| >= |d|. For 0, 100, 0: a = -200, d = -100, t = 0.5, and the
  // extreme is 50.
  int64_t a = int64_t(p0) - 2 * int64_t(c) + p1, d = int64_t(p0) - c;
  bool inside = ((a > 0 && d >= 0) || (a < 0 && d <= 0)) && (a < 0 ? -a : a) >= (d < 0 ? -d : d);
  if (!inside) return p0;
  // Both fit 32 bits once |a| >= |d| holds for in-range inputs; wider
  // values are clamped so the quotient stays meaningful.
  int32_t a32 = int32_t(std::clamp<int64_t>(a, INT32_MIN, INT32_MAX));
  int32_t d32 = int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
  int32_t t = d32 == 0 ? 0 : fixedDivide(d32, a32);
  // s is t squared, rounded back to 16.16: t = 0x8000 gives 0x4000. Clearing the low bit of dt
  // below makes it twice the rounded d * t, here -100, so the result is 0 - 50 + 100 = 50.
  int64_t s = int64_t((uint64_t(int64_t(t) * t) * 65536 + 0x80000000ull) >> 32);
  int64_t dt = (int64_t(d32) * t + 0x8000) >> 15;
  return int32_t(uint32_t(int64_t(p0) + round16(int64_t(a32) * s) - (dt & ~int64_t(1))));
}
}  // namespace

SRECT CurveEdge::bounds(const CurveEdge& e) {
  SRECT r{std::min(e.p0.x, e.p1.x), std::max(e.p0.x, e.p1.x), std::min(e.p0.y, e.p1.y), std::max(e.p0.y, e.p1.y)};
  if (e.isLine) return r;
  int32_t vx = axisExtreme(e.p0.x, e.c.x, e.p1.x), vy = axisExtreme(e.p0.y, e.c.y, e.p1.y);
  if (r.xmin == kEmptyRectEdge) return SRECT{vx, vx, vy, vy};
  r.xmin = std::min(r.xmin, vx);
  r.xmax = std::max(r.xmax, vx);
  r.ymin = std::min(r.ymin, vy);
  r.ymax = std::max(r.ymax, vy);
  return r;
}

int32_t CurveEdge::flatness(const CurveEdge& e) {
  if (e.isLine) return 0;
  return approxPointDistance(e.c, mid(e.p0, e.p1));
}

bool CurveEdge::isSharp(const CurveEdge& e) {
  if (e.isLine) return false;
  int32_t a = approxPointDistance(e.c, mid(e.p0, e.p1));
  // With the control point 7 off the middle, a chord of 13 is sharp and one of 14 is not.
  return a >= 7 && int64_t(approxPointDistance(e.p0, e.p1)) < 2 * int64_t(a);
}

void CurveEdge::splitHalf(const CurveEdge& e, CurveEdge& first, CurveEdge& second) {
  // Repeated midpoints give the halves, which share m. Both are built in locals first, so either
  // output may be e itself.
  SPOINT q0 = mid(e.p0, e.c), q1 = mid(e.c, e.p1), m = mid(q0, q1);
  CurveEdge f{e.p0, q0, m, e.isLine}, s{m, q1, e.p1, e.isLine};
  first = f;
  second = s;
}

void CurveEdge::splitAt(const CurveEdge& e, int32_t t, CurveEdge& first, CurveEdge& second) {
  // t = 0 yields the first point and 0x10000 the second. As in splitHalf, the outputs may alias e.
  auto lerp = [t](int32_t a, int32_t b) { return add32(a, round16(int64_t(t) * sub32(b, a))); };
  SPOINT q0{lerp(e.p0.x, e.c.x), lerp(e.p0.y, e.c.y)};
  SPOINT q1{lerp(e.c.x, e.p1.x), lerp(e.c.y, e.p1.y)};
  SPOINT m{lerp(q0.x, q1.x), lerp(q0.y, q1.y)};
  CurveEdge f{e.p0, q0, m, e.isLine}, s{m, q1, e.p1, e.isLine};
  first = f;
  second = s;
}

void CurveEdge::reversed(const CurveEdge& e, CurveEdge& out) { out = CurveEdge{e.p1, e.c, e.p0, e.isLine}; }

void CurveEdge::reverse(CurveEdge& e) { std::swap(e.p0, e.p1); }

int CurveEdge::rayCrossings(const CurveEdge& e, const SPOINT& point, int depth) {
  SRECT h = hullBounds(e);
  // The y range is half open, so a vertex shared by two edges counts once: at y = 10, an edge over
  // 0..10 misses and one over 10..20 hits.
  if (point.x > h.xmax || point.y < h.ymin || point.y >= h.ymax) return 0;
  // Splitting matters only while the point lies within the box's x range. Left of the box the ends
  // alone decide: a bulge that the ray enters and leaves again counts 0 and not 2, which keeps the
  // parity. The depth limit and the minimum length end the recursion.
  if (depth <= 11 && point.x >= h.xmin &&
      fixedVectorLength(SPOINT{sub32(h.xmax, h.xmin), sub32(h.ymax, h.ymin)}) >= 5) {
    CurveEdge a, b;
    splitHalf(e, a, b);
    return uint16_t(rayCrossings(a, point, depth + 1) + rayCrossings(b, point, depth + 1));
  }
  if (e.p0.y == e.p1.y) return 0;
  return std::min(e.p0.y, e.p1.y) <= point.y && point.y < std::max(e.p0.y, e.p1.y) ? 1 : 0;
}

CurveEdge CurveEdge::fitToEndpoints(const CurveEdge& e, const SPOINT& newP0, const SPOINT& newP1) {
  int32_t oldLen = pointDistance(e.p0, e.p1), newLen = pointDistance(newP0, newP1);
  // A closed old chord keeps the scale at 1, which avoids dividing by zero; a closed new chord
  // puts the control point on the anchor.
  int32_t k = oldLen == 0 ? 0x10000 : (newLen == 0 ? 0 : fixedDivide(newLen, oldLen));
  SPOINT fromP0{sub32(e.c.x, e.p0.x), sub32(e.c.y, e.p0.y)}, fromP1{sub32(e.c.x, e.p1.x), sub32(e.c.y, e.p1.y)};
  // The offset is taken from the end farther from the control point, or p1 on a tie, then scaled
  // but not turned. From (0,0), (50,20), (100,0) to ends (10,10), (210,10): k is 2, the offset
  // (-50,20) becomes (-100,40), and the control point is (110,50).
  bool useP0 = approxVectorLength(fromP1) < approxVectorLength(fromP0);
  const SPOINT& off = useP0 ? fromP0 : fromP1;
  const SPOINT& anchor = useP0 ? newP0 : newP1;
  SPOINT c{add32(anchor.x, round16(int64_t(k) * off.x)), add32(anchor.y, round16(int64_t(k) * off.y))};
  return CurveEdge{newP0, c, newP1, 0};
}

}  // namespace qz
