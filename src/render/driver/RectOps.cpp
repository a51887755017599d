/*
 * Combines, grows, rounds and compares rectangles whose edges are stored in the order xmin, xmax,
 * ymin, ymax. No state is kept between calls; results go back by value or through the reference
 * argument. The functions test for the empty marker before using the edges, because its edges are
 * plain integers that arithmetic would turn into an ordinary-looking rectangle.
 */
#include "render/driver/RectOps.h"

#include <algorithm>

namespace qz::rect {

void intersect(SRECT& out, const SRECT& a, const SRECT& b) {
  if (isEmptyRect(a) || isEmptyRect(b)) {
    out = emptyRect();
    return;
  }
  // Built in a local because `out` may be `a` or `b`. Rectangles sharing just an edge give a
  // zero-width result, not an empty one: x ranges 0..10 and 10..20 yield 10..10.
  SRECT r{std::max(a.xmin, b.xmin), std::min(a.xmax, b.xmax), std::max(a.ymin, b.ymin), std::min(a.ymax, b.ymax)};
  out = (r.xmin > r.xmax || r.ymin > r.ymax) ? emptyRect() : r;
}

void unionWith(SRECT& out, const SRECT& a, const SRECT& b) {
  if (isEmptyRect(a)) {
    out = b;
  } else if (isEmptyRect(b)) {
    out = a;
  } else {
    out = SRECT{std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), std::min(a.ymin, b.ymin),
                std::max(a.ymax, b.ymax)};
  }
}

namespace {
int32_t sat(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

void inset(SRECT& r, int32_t n) {
  if (isEmptyRect(r)) return;
  SRECT o{sat(int64_t(r.xmin) + n), sat(int64_t(r.xmax) - n), sat(int64_t(r.ymin) + n), sat(int64_t(r.ymax) - n)};
  // An xmin landing on the marker value would read as empty while the other edges differ, so the
  // whole rectangle is normalised.
  r = (o.xmax < o.xmin || o.ymax < o.ymin || o.xmin == kEmptyRectEdge) ? emptyRect() : o;
}

void alignOutward(SRECT& r, int32_t n) {
  if (isEmptyRect(r) || n <= 1) return;
  // With n = 8 the mask clears the low three bits: a min of -3 becomes -8, a max of 9 becomes 16.
  const int32_t mask = ~(n - 1);
  r.xmin &= mask;
  r.ymin &= mask;
  r.xmax = sat((int64_t(r.xmax) + n - 1) & mask);
  r.ymax = sat((int64_t(r.ymax) + n - 1) & mask);
}

void includePoint(SRECT& r, int32_t x, int32_t y) {
  if (isEmptyRect(r)) {
    r = SRECT{x, x, y, y};
    return;
  }
  r.xmin = std::min(r.xmin, x);
  r.xmax = std::max(r.xmax, x);
  r.ymin = std::min(r.ymin, y);
  r.ymax = std::max(r.ymax, y);
}

void scaleByFactor(SRECT& r, int32_t factor) {
  if (isEmptyRect(r)) return;
  int shift = factor == 2 ? 1 : factor == 4 ? 2 : factor == 8 ? 3 : factor == 16 ? 4 : 0;
  if (!shift) return;
  // Maxes round down like mins: factor 4 takes 7 to 1 and -1 to -1.
  r.xmin >>= shift;
  r.xmax >>= shift;
  r.ymin >>= shift;
  r.ymax >>= shift;
}

void multiplyByFactor(SRECT& r, int32_t factor) {
  if (isEmptyRect(r)) return;
  r = SRECT{sat(int64_t(r.xmin) * factor), sat(int64_t(r.xmax) * factor), sat(int64_t(r.ymin) * factor),
            sat(int64_t(r.ymax) * factor)};
}

bool nearlyEqual(const SRECT& a, const SRECT& b, int32_t tolerance) {
  bool ea = isEmptyRect(a), eb = isEmptyRect(b);
  if (ea || eb) return ea && eb;
  // Widened first, since the difference of two distant 32-bit edges can overflow.
  auto near = [tolerance](int32_t p, int32_t q) { return std::abs(int64_t(p) - q) <= tolerance; };
  return near(a.xmin, b.xmin) && near(a.xmax, b.xmax) && near(a.ymin, b.ymin) && near(a.ymax, b.ymax);
}

int64_t area(const SRECT& r) {
  if (isEmptyRect(r) || r.xmax <= r.xmin || r.ymax <= r.ymin) return 0;
  return (int64_t(r.xmax) - r.xmin) * (int64_t(r.ymax) - r.ymin);
}

bool touches(const SRECT& a, const SRECT& b) {
  if (isEmptyRect(a) || isEmptyRect(b)) return false;
  return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

}  // namespace qz::rect
