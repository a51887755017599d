#pragma once
// Raising and cubic flattening shared by the outline recorder and the scan converter: the lines go to a
// callable taking each end point, so that the scan converter's edge cutting is reached without a call
// through a handler per line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "text/fonts/engine/Outline.h"

namespace qz::flatten {

// 16.16 division by 3.0 with rounding, as fixedDiv gives it (ties up, the magnitude's half one less for
// negative values), by a constant the compiler multiplies by; a third of 32 bits cannot saturate.
inline Fixed thirdOf(Fixed v) {
  constexpr uint64_t kThree = 3 * uint64_t(kFixedOne);
  if (v < 0) return -Fixed(((uint64_t(0) - uint64_t(int64_t(v))) * kFixedOne + kThree / 2 - 1) / kThree);
  return Fixed((uint64_t(v) * kFixedOne + kThree / 2) / kThree);
}

/// The control points of the cubic of the same curve as the quadratic {p0, q, p2} by axis, as
/// flattenControls takes them.
inline void raisedControls(FixedPoint p0, FixedPoint q, FixedPoint p2, int64_t xs[4], int64_t ys[4]) {
  xs[0] = p0.x, xs[1] = Fixed(q.x + thirdOf(p0.x - q.x)), xs[2] = Fixed(q.x + thirdOf(p2.x - q.x)), xs[3] = p2.x;
  ys[0] = p0.y, ys[1] = Fixed(q.y + thirdOf(p0.y - q.y)), ys[2] = Fixed(q.y + thirdOf(p2.y - q.y)), ys[3] = p2.y;
}

/// That cubic as a segment (raiseQuadratic).
inline PathSegment raised(const PathSegment& quad) {
  int64_t xs[4], ys[4];
  raisedControls(quad.p0, quad.p1, quad.p2, xs, ys);
  PathSegment cubic{};
  cubic.kind = kSegmentCubic;
  cubic.p0 = quad.p0;
  cubic.p1 = {Fixed(xs[1]), Fixed(ys[1])};
  cubic.p2 = {Fixed(xs[2]), Fixed(ys[2])};
  cubic.p3 = quad.p2;
  return cubic;
}

struct Curve16 {
  int32_t x[4];
  int32_t y[4];
};

// Flat when each axis is monotonic and the controls sit within 150/256 pixel of the chord's thirds. An axis
// is monotonic when its three steps have one sign, read off the sign bits of their or; the distances from
// the first value then share that sign, which drops out of the differences' magnitudes:
// | |v3 - v0| - 3 |v1 - v0| | = |v3 + 2 v0 - 3 v1|, and likewise for the second third. Values are below
// 2^15 in magnitude, so nothing overflows.
inline bool isFlat(const Curve16& c) {
  auto within150 = [](int32_t v) { return uint32_t(v + 150) <= 300u; };
  auto axisFlat = [&](const int32_t* v) {
    const int32_t d1 = v[1] - v[0], d2 = v[2] - v[1], d3 = v[3] - v[2];
    if ((d1 | d2 | d3) < 0 && ((-d1) | (-d2) | (-d3)) < 0) return false;
    return within150(v[3] + 2 * v[0] - 3 * v[1]) && within150(2 * v[3] + v[0] - 3 * v[2]);
  };
  return axisFlat(c.x) && axisFlat(c.y);
}

// de Casteljau halving: `first` receives the half from t = 0, `second` the half to t = 1.
template <typename T>
void halve(const T* p, T* first, T* second) {
  const T a = (p[0] + p[1]) >> 1, b = (p[1] + p[2]) >> 1, c = (p[2] + p[3]) >> 1;
  const T ab = (a + b) >> 1, bc = (b + c) >> 1;
  const T mid = (ab + bc) >> 1;
  first[0] = p[0], first[1] = a, first[2] = ab, first[3] = mid;
  second[0] = mid, second[1] = bc, second[2] = c, second[3] = p[3];
}

constexpr int64_t kFlattenBox = 0x7F0000;  // 127 pixels
constexpr int kFlattenStack = 6;

// The curve in 1/256 pixel from its box's lower corner (minX, minY), which it fits in below 2^15.
template <typename Emit>
bool flattenSmall(Emit& emit, const int64_t xs[4], const int64_t ys[4], int64_t minX, int64_t minY) {
  Curve16 stack[kFlattenStack];
  for (int i = 0; i < 4; ++i) {
    stack[0].x[i] = int32_t((xs[i] - minX) >> 8);
    stack[0].y[i] = int32_t((ys[i] - minY) >> 8);
  }
  int depth = 1;
  while (depth > 0) {
    Curve16& top = stack[depth - 1];
    if (depth == kFlattenStack || isFlat(top)) {
      --depth;
      if (depth == 0) {
        emit(FixedPoint{Fixed(xs[3]), Fixed(ys[3])});
      } else {
        emit(FixedPoint{Fixed(minX + (int64_t(top.x[3]) << 8)), Fixed(minY + (int64_t(top.y[3]) << 8))});
      }
      continue;
    }
    Curve16 first, second;
    halve(top.x, first.x, second.x);
    halve(top.y, first.y, second.y);
    stack[depth - 1] = second;
    stack[depth] = first;
    ++depth;
  }
  return true;
}

template <typename Emit>
bool flattenAt(Emit& emit, const int64_t xs[4], const int64_t ys[4], int depth) {
  if (depth > 10) return false;
  int64_t minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
  for (int i = 1; i < 4; ++i) {
    if (xs[i] < minX) minX = xs[i];
    if (xs[i] > maxX) maxX = xs[i];
    if (ys[i] < minY) minY = ys[i];
    if (ys[i] > maxY) maxY = ys[i];
  }
  if (maxX - minX >= kFlattenBox || maxY - minY >= kFlattenBox) {
    int64_t fx[4], sx[4], fy[4], sy[4];
    halve(xs, fx, sx);
    halve(ys, fy, sy);
    return flattenAt(emit, fx, fy, depth + 1) && flattenAt(emit, sx, sy, depth + 1);
  }
  return flattenSmall(emit, xs, ys, minX, minY);
}

/// Whether the quadratic {p0, c, p2} fits the box flattenSmallQuadratic takes.
inline bool isSmallQuadratic(FixedPoint p0, FixedPoint c, FixedPoint p2) {
  // Pairwise: the list forms of min and max became branches on the points' order, which mispredicted.
  const int64_t minX = std::min(std::min(int64_t(p0.x), int64_t(c.x)), int64_t(p2.x));
  const int64_t maxX = std::max(std::max(int64_t(p0.x), int64_t(c.x)), int64_t(p2.x));
  const int64_t minY = std::min(std::min(int64_t(p0.y), int64_t(c.y)), int64_t(p2.y));
  const int64_t maxY = std::max(std::max(int64_t(p0.y), int64_t(c.y)), int64_t(p2.y));
  return (maxX - minX < kFlattenBox) & (maxY - minY < kFlattenBox);
}

/// Whether an axis of x(t) = x0 + 2 t a + t^2 d turns strictly inside 0 < t < 1: a and d differ in sign
/// and |a| < |d|.
inline bool turnsInside(int64_t a, int64_t d) {
  // Bitwise, not short-circuit: the answer follows the outline's shape, which the branches mispredicted.
  // Signs that differ with a != 0 leave d != 0 wherever |a| < |d| can hold.
  return ((a ^ d) < 0) & (a != 0) & ((a < 0 ? -a : a) < (d < 0 ? -d : d));
}

/// Whether flattenSmallQuadratic draws the quadratic {p0, c, p2} as the one line to p2: it bends within
/// the bound on both axes and turns on neither.
inline bool isOneLine(FixedPoint p0, FixedPoint c, FixedPoint p2) {
  constexpr int64_t kBend = 150 * 256;
  const int64_t ax = int64_t(c.x) - p0.x, ay = int64_t(c.y) - p0.y;
  const int64_t dx = int64_t(p0.x) - 2 * int64_t(c.x) + p2.x, dy = int64_t(p0.y) - 2 * int64_t(c.y) + p2.y;
  // Bitwise, as in turnsInside.
  const bool flat = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy) <= kBend;
  const bool turnsX = turnsInside(ax, dx), turnsY = turnsInside(ay, dy);
  return flat & !turnsX & !turnsY;
}

/// Emits the lines of a quadratic from p0 (isSmallQuadratic): 2^k pieces of equal parameter, k the
/// fewest (at most 5) that keep the second difference of every piece, its bend, within the bound of
/// isFlat (150/256 pixel per axis, what a raised quadratic's controls show), and the curve's turning
/// points on either axis as end points of their own, so that the lines reach as far as the curve does.
///
/// Design note: a quadratic bends alike all along (its second difference is constant, a quarter for
/// each halving), so the halving that raising it to a cubic and flattening that would make comes out
/// uniform, with the splits near turning points the cubic's monotonic test asks for on top. Here each
/// point is computed straight from the curve's polynomial in 16.16, rounded to nearest, and a turning
/// point is placed where it is instead of being closed in on by halving.
template <typename Emit>
void flattenSmallQuadratic(Emit& emit, FixedPoint p0, FixedPoint c, FixedPoint p2) {
  constexpr int64_t kBend = 150 * 256;  // 150/256 pixel in 16.16
  // x(t) = x0 + 2 t a + t^2 d, likewise for y.
  const int64_t ax = int64_t(c.x) - p0.x, ay = int64_t(c.y) - p0.y;
  const int64_t dx = int64_t(p0.x) - 2 * int64_t(c.x) + p2.x, dy = int64_t(p0.y) - 2 * int64_t(c.y) + p2.y;
  const int64_t bend = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
  int k = 0;
  while (k < 5 && bend > (kBend << (2 * k))) ++k;
  // Turning points strictly inside, in increasing t: t = -a / d where a and d differ in sign and |a| < |d|.
  double turns[2];
  int turnCount = 0;
  auto turning = [&](int64_t a, int64_t d) {
    if (turnsInside(a, d)) turns[turnCount++] = -double(a) / double(d);
  };
  turning(ax, dx);
  turning(ay, dy);
  if (turnCount == 2 && turns[1] < turns[0]) std::swap(turns[0], turns[1]);
  auto at = [&](double t) {
    return FixedPoint{Fixed(std::llround(double(p0.x) + t * (2.0 * double(ax) + t * double(dx)))),
                      Fixed(std::llround(double(p0.y) + t * (2.0 * double(ay) + t * double(dy))))};
  };
  const int64_t n = int64_t(1) << k;
  const int shift = 2 * k;
  const int64_t half = shift > 0 ? int64_t(1) << (shift - 1) : 0;
  int next = 0;
  for (int64_t i = 1; i <= n; ++i) {
    while (next < turnCount && turns[next] * double(n) < double(i)) emit(at(turns[next++]));
    if (i == n) {
      emit(p2);
    } else {
      // The numerators stay far below 2^62: |a|, |d| < 2^24 in a box under 127 pixels, n <= 32.
      const int64_t ux = 2 * i * n * ax + i * i * dx, uy = 2 * i * n * ay + i * i * dy;
      emit(FixedPoint{Fixed(p0.x + ((ux + half) >> shift)), Fixed(p0.y + ((uy + half) >> shift))});
    }
  }
}

/// Emits the lines of the cubic with control points (xs[i], ys[i]) from the first, each end point through
/// `emit`; false when it cannot be flattened.
template <typename Emit>
bool flattenControls(Emit emit, const int64_t xs[4], const int64_t ys[4]) {
  return flattenAt(emit, xs, ys, 0);
}

/// The same for `cubic` from p0.
template <typename Emit>
bool flattenCubicWith(const PathSegment& cubic, Emit&& emit) {
  const int64_t xs[4] = {cubic.p0.x, cubic.p1.x, cubic.p2.x, cubic.p3.x};
  const int64_t ys[4] = {cubic.p0.y, cubic.p1.y, cubic.p2.y, cubic.p3.y};
  return flattenAt(emit, xs, ys, 0);
}

}  // namespace qz::flatten
