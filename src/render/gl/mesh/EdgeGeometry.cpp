#include "render/gl/mesh/EdgeGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {

namespace {

int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

int64_t diff(int32_t a, int32_t b, bool wide) { return wide ? int64_t(a) - b : int64_t(wrapSub(a, b)); }

// Both de Casteljau levels of one coordinate; 128-bit so that no twips value
// can overflow the second level's product.
void splitCoord(int32_t p0, int32_t c, int32_t p1, int64_t t, bool wide, int32_t& lc, int32_t& s, int32_t& rc) {
  __int128 p01 = (__int128)p0 * 65536 + (__int128)t * diff(c, p0, wide);
  __int128 p12 = (__int128)c * 65536 + (__int128)t * diff(p1, c, wide);
  __int128 sp = (p01 * 65536 + (__int128)t * (p12 - p01)) >> 32;
  lc = int32_t(int64_t(p01 >> 16));
  rc = int32_t(int64_t(p12 >> 16));
  s = int32_t(int64_t(sp));
}

void markStraight(EdgeRecord& e) {
  if (isFlatCurve(e))
    e.flags |= kEdgeStraight;
  else
    e.flags &= uint16_t(~kEdgeStraight);
}

bool addEdgeDepth(ShapeMesh& mesh, EdgeRecord e, FillRecord* fill0, FillRecord* fill1, StrokeRecord* line,
                  bool wide, int depth) {
  // 1. Direction.
  normalizeEdgeDirection(e);
  // 2. Flat curves are straight.
  if (!e.straight() && isFlatCurve(e)) e.flags |= kEdgeStraight;
  // 3. Monotone pieces. Rounding can leave a piece a twip off monotone; the
  //    depth bound ends such a chain by making the piece straight.
  if (!e.straight()) {
    bool xOut = e.cx < std::min(e.x0, e.x1) || e.cx > std::max(e.x0, e.x1);
    bool yOut = e.cy < std::min(e.y0, e.y1) || e.cy > std::max(e.y0, e.y1);
    if ((xOut || yOut) && depth > 24) {
      e.flags |= kEdgeStraight;
    } else if (xOut || yOut) {
      EdgeRecord left, right;
      bool split = xOut ? splitAtXExtremum(e, wide, left, right) : splitAtYExtremum(e, wide, left, right);
      if (split) {
        const EdgeRecord& first = e.reversed() ? right : left;
        const EdgeRecord& second = e.reversed() ? left : right;
        return addEdgeDepth(mesh, first, fill0, fill1, line, wide, depth + 1) &&
               addEdgeDepth(mesh, second, fill0, fill1, line, wide, depth + 1);
      }
      return addEdgeDepth(mesh, e, fill0, fill1, line, wide, depth + 1);
    }
  }
  // 4. Store.
  if (e.x0 == e.x1 && e.y0 == e.y1) return true;
  if (mesh.edges.size() >= 0xffff) return false;
  uint16_t index = uint16_t(mesh.edges.size());
  if (fill0 != fill1) {
    if (fill0) fill0->edges.push_back(index);
    if (fill1) fill1->edges.push_back(index);
  }
  if (line) {
    line->edges.push_back(index);
    e.flags |= kEdgeStroked;
  }
  mesh.edges.push_back(e);
  return true;
}

}  // namespace

void normalizeEdgeDirection(EdgeRecord& e) {
  if (e.x1 < e.x0 || (e.x1 == e.x0 && e.y1 < e.y0)) {
    std::swap(e.x0, e.x1);
    std::swap(e.y0, e.y1);
    e.flags ^= uint16_t(kEdgeReversed | kEdgeWinding);
  }
}

bool isFlatCurve(const EdgeRecord& e) {
  if (e.cx == (e.x0 + int64_t(e.x1)) / 2 && e.cy == (e.y0 + int64_t(e.y1)) / 2) return true;
  if ((e.cx == e.x0 && e.cy == e.y0) || (e.cx == e.x1 && e.cy == e.y1)) return true;
  int64_t lhs = (int64_t(e.y1) - e.y0) * (int64_t(e.cx) - e.x0);
  int64_t rhs = (int64_t(e.x1) - e.x0) * (int64_t(e.cy) - e.y0);
  return lhs == rhs && e.cx >= std::min(e.x0, e.x1) && e.cx <= std::max(e.x0, e.x1) &&
         e.cy >= std::min(e.y0, e.y1) && e.cy <= std::max(e.y0, e.y1);
}

void splitCurve(const EdgeRecord& e, int32_t t, bool wide, EdgeRecord& left, EdgeRecord& right) {
  int32_t lcx, sx, rcx, lcy, sy, rcy;
  splitCoord(e.x0, e.cx, e.x1, t, wide, lcx, sx, rcx);
  splitCoord(e.y0, e.cy, e.y1, t, wide, lcy, sy, rcy);
  left = e;
  right = e;
  left.cx = lcx, left.cy = lcy, left.x1 = sx, left.y1 = sy;
  right.x0 = sx, right.y0 = sy, right.cx = rcx, right.cy = rcy;
  // Caps stay with the endpoint they belong to in path order.
  if (!e.reversed()) {
    left.flags &= uint16_t(~kEdgeEndCap);
    right.flags &= uint16_t(~kEdgeStartCap);
  } else {
    left.flags &= uint16_t(~kEdgeStartCap);
    right.flags &= uint16_t(~kEdgeEndCap);
  }
  markStraight(left);
  markStraight(right);
}

bool splitAtXExtremum(EdgeRecord& e, bool wide, EdgeRecord& left, EdgeRecord& right) {
  int64_t den = 2 * int64_t(e.cx) - e.x0 - e.x1;
  int64_t t = den ? (int64_t(e.cx) - e.x0) * 65536 / den : 0;
  if (t >= 1 && t <= 65535) {
    splitCurve(e, int32_t(t), wide, left, right);
    // The tangent at the extremum is vertical.
    left.cx = left.x1;
    right.cx = right.x0;
    if (left.y1 == left.cy || right.y0 == right.cy) left.flags |= kEdgeStraight;
    return true;
  }
  e.flags |= kEdgeStraight;
  e.cx = t < 1 ? e.x0 : e.x1;
  return false;
}

bool splitAtYExtremum(EdgeRecord& e, bool wide, EdgeRecord& left, EdgeRecord& right) {
  int64_t den = 2 * int64_t(e.cy) - e.y0 - e.y1;
  int64_t t = den ? (int64_t(e.cy) - e.y0) * 65536 / den : 0;
  if (t >= 1 && t <= 65535) {
    splitCurve(e, int32_t(t), wide, left, right);
    return true;
  }
  e.cy = t < 1 ? e.y0 : e.y1;
  return false;
}

bool addEdgeToMesh(ShapeMesh& mesh, const EdgeRecord& edge, FillRecord* fill0, FillRecord* fill1,
                   StrokeRecord* line, bool wide) {
  return addEdgeDepth(mesh, edge, fill0, fill1, line, wide, 0);
}

namespace {

// Bisects a monotone curve until its midpoint's x is `x`; y is carried in
// type Y (integers, or floats for the corner positions).
template <typename Y>
Y bisectAtX(const EdgeRecord& e, int32_t x, int64_t* tdx, Y* tdy) {
  int64_t sx = e.x0, kx = e.cx, ex = e.x1;
  Y sy = Y(e.y0), ky = Y(e.cy), ey = Y(e.y1);
  auto half = [](auto a, auto b) {
    if constexpr (std::is_integral_v<decltype(a)>)
      return (a + b) / 2;
    else
      return (a + b) * 0.5f;
  };
  Y my = sy;
  // Integer halving converges in well under 64 rounds for any twips range;
  // the bound only guards against a piece that stops shrinking.
  for (int round = 0; round < 64; ++round) {
    int64_t mx = (sx + 2 * kx + ex) / 4;
    if constexpr (std::is_integral_v<Y>)
      my = (sy + 2 * ky + ey) / 4;
    else
      my = (sy + 2 * ky + ey) * 0.25f;
    int64_t lkx = half(sx, kx), rkx = half(kx, ex);
    Y lky = half(sy, ky), rky = half(ky, ey);
    if (mx == x || round == 63) {
      if (tdx) *tdx = rkx - lkx;
      if (tdy) *tdy = rky - lky;
      break;
    }
    if (x < mx) {
      kx = lkx, ky = lky, ex = mx, ey = my;
    } else {
      sx = mx, sy = my, kx = rkx, ky = rky;
    }
  }
  return my;
}

}  // namespace

int32_t curveYAtX(const EdgeRecord& e, int32_t x) {
  if (x <= e.x0) return e.y0;
  if (x >= e.x1) return e.y1;
  if (e.straight()) {
    if (e.x1 == e.x0) return 0;
    return int32_t(e.y0 + (int64_t(e.y1) - e.y0) * (int64_t(x) - e.x0) / (int64_t(e.x1) - e.x0));
  }
  return int32_t(bisectAtX<int64_t>(e, x, nullptr, nullptr));
}

float curveYAtXFloat(const EdgeRecord& e, int32_t x) {
  if (x <= e.x0) return float(e.y0);
  if (x >= e.x1) return float(e.y1);
  if (e.straight()) {
    if (e.x1 == e.x0) return 0;
    return float(x - int64_t(e.x0)) * float(int64_t(e.y1) - e.y0) / float(int64_t(e.x1) - e.x0) + float(e.y0);
  }
  return bisectAtX<float>(e, x, nullptr, nullptr);
}

int32_t curveYAndSlopeAtX(const EdgeRecord& e, int32_t x, int32_t& dx, int32_t& dy) {
  if (e.straight()) {
    dx = wrapSub(e.x1, e.x0);
    dy = wrapSub(e.y1, e.y0);
    return curveYAtX(e, x);
  }
  if (x <= e.x0) {
    dx = wrapSub(e.cx, e.x0), dy = wrapSub(e.cy, e.y0);
    return e.y0;
  }
  if (x >= e.x1) {
    dx = wrapSub(e.x1, e.cx), dy = wrapSub(e.y1, e.cy);
    return e.y1;
  }
  int64_t tdx = 0, tdy = 0;
  int64_t y = bisectAtX<int64_t>(e, x, &tdx, &tdy);
  dx = int32_t(tdx), dy = int32_t(tdy);
  return int32_t(y);
}

void startDirectionOfCurve(const EdgeRecord& e, int32_t& dx, int32_t& dy) {
  dx = int32_t((30 * int64_t(e.cx) + e.x1 - 31 * int64_t(e.x0)) >> 8);
  dy = int32_t((30 * int64_t(e.cy) + e.y1 - 31 * int64_t(e.y0)) >> 8);
}

FPoint evalQuadratic(const EdgeRecord& e, float t) {
  float u = 1 - t;
  float w0 = u * u, w1 = 2 * t * u, w2 = t * t;
  return FPoint{std::fma(w0, float(e.x0), std::fma(w1, float(e.cx), w2 * float(e.x1))),
                std::fma(w0, float(e.y0), std::fma(w1, float(e.cy), w2 * float(e.y1)))};
}

QuadStepper::QuadStepper(const EdgeRecord& e)
    : p0x_(int64_t(e.x0) * 256), p0y_(int64_t(e.y0) * 256), cx_(int64_t(e.cx) * 256), cy_(int64_t(e.cy) * 256),
      p1x_(int64_t(e.x1) * 256), p1y_(int64_t(e.y1) * 256), x_(p0x_), y_(p0y_) {}

bool QuadStepper::step() {
  if (step_ >= 7) return false;
  ++step_;
  int64_t k = step_ + 1, j = 8 - k;
  px_ = x_, py_ = y_;
  x_ = (p0x_ * j * j + 2 * cx_ * k * j + p1x_ * k * k) / 64;
  y_ = (p0y_ * j * j + 2 * cy_ * k * j + p1y_ * k * k) / 64;
  return true;
}

namespace {

int intersectSegmentsFloat(const EdgeRecord& a, const EdgeRecord& b, FPoint out[4]) {
  if ((a.x0 == b.x0 && a.y0 == b.y0) || (a.x1 == b.x1 && a.y1 == b.y1)) return 0;
  float ax = float(a.x0), ay = float(a.y0), adx = float(int64_t(a.x1) - a.x0), ady = float(int64_t(a.y1) - a.y0);
  float bx = float(b.x0), by = float(b.y0), bdx = float(int64_t(b.x1) - b.x0), bdy = float(int64_t(b.y1) - b.y0);
  auto side = [](float ox, float oy, float dx, float dy, float px, float py) {
    return dx * (py - oy) - dy * (px - ox) >= 0;
  };
  if (side(bx, by, bdx, bdy, ax, ay) == side(bx, by, bdx, bdy, float(a.x1), float(a.y1))) return 0;
  if (side(ax, ay, adx, ady, bx, by) == side(ax, ay, adx, ady, float(b.x1), float(b.y1))) return 0;
  float den = adx * bdy - ady * bdx;
  if (den == 0) return 0;
  float t = ((bx - ax) * bdy - (by - ay) * bdx) / den;
  out[0] = FPoint{ax + t * adx, ay + t * ady};
  return 1;
}

// Two curves by subdividing both while their control boxes overlap (a
// monotone piece lies in its control box). NOTE: walking chords missed
// crossings inside the first chords of curves leaving one point, and a
// missed crossing leaves the sweep with edges out of order for a slab.
// Shared end points are no crossings.
struct QuadPiece {
  double x0, y0, cx, cy, x1, y1;
  double minX() const { return std::min({x0, cx, x1}); }
  double maxX() const { return std::max({x0, cx, x1}); }
  double minY() const { return std::min({y0, cy, y1}); }
  double maxY() const { return std::max({y0, cy, y1}); }
  bool flat() const {
    double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    double off = std::fabs((cx - x0) * dy - (cy - y0) * dx);
    return len == 0 ? std::hypot(cx - x0, cy - y0) < 1e-3 : off < 1e-3 * len;
  }
  void split(QuadPiece& l, QuadPiece& r) const {
    double lx = (x0 + cx) / 2, ly = (y0 + cy) / 2, rx = (cx + x1) / 2, ry = (cy + y1) / 2;
    double mx = (lx + rx) / 2, my = (ly + ry) / 2;
    l = {x0, y0, lx, ly, mx, my};
    r = {mx, my, rx, ry, x1, y1};
  }
};

void intersectPieces(const QuadPiece& a, const QuadPiece& b, int depth, std::vector<FPoint>& hits, int& budget) {
  if (--budget < 0 || hits.size() >= 4096) return;
  if (a.maxX() < b.minX() || b.maxX() < a.minX() || a.maxY() < b.minY() || b.maxY() < a.minY()) return;
  // A piece lies between its chord's line and the parallel through its
  // control point: a piece wholly beyond that band cannot meet it. Curves
  // running close together part here once their pieces are short enough.
  auto separated = [](const QuadPiece& p, const QuadPiece& q) {
    double dx = p.x1 - p.x0, dy = p.y1 - p.y0, len = std::hypot(dx, dy);
    if (len == 0) return false;
    auto dist = [&](double x, double y) { return ((x - p.x0) * dy - (y - p.y0) * dx) / len; };
    double dc = dist(p.cx, p.cy), lo = std::min(0.0, dc), hi = std::max(0.0, dc);
    double d0 = dist(q.x0, q.y0), d1 = dist(q.cx, q.cy), d2 = dist(q.x1, q.y1);
    return (d0 > hi && d1 > hi && d2 > hi) || (d0 < lo && d1 < lo && d2 < lo);
  };
  if (separated(a, b) || separated(b, a)) return;
  double sa = std::max(a.maxX() - a.minX(), a.maxY() - a.minY());
  double sb = std::max(b.maxX() - b.minX(), b.maxY() - b.minY());
  if (depth >= 48 || (sa < 1e-4 && sb < 1e-4)) {
    hits.push_back(FPoint{float((a.x0 + a.x1 + b.x0 + b.x1) / 4), float((a.y0 + a.y1 + b.y0 + b.y1) / 4)});
    return;
  }
  // Pieces flat to a thousandth of a twip cross as their chords do: curves
  // running close together along a stretch end here instead of splitting
  // down to the smallest pieces all along it.
  if (a.flat() && b.flat()) {
    double adx = a.x1 - a.x0, ady = a.y1 - a.y0, bdx = b.x1 - b.x0, bdy = b.y1 - b.y0;
    double den = adx * bdy - ady * bdx;
    if (den == 0) return;
    double t = ((b.x0 - a.x0) * bdy - (b.y0 - a.y0) * bdx) / den;
    double u = ((b.x0 - a.x0) * ady - (b.y0 - a.y0) * adx) / den;
    if (t >= 0 && t <= 1 && u >= 0 && u <= 1) hits.push_back(FPoint{float(a.x0 + t * adx), float(a.y0 + t * ady)});
    return;
  }
  QuadPiece l, r;
  if (sa >= sb) {
    a.split(l, r);
    intersectPieces(l, b, depth + 1, hits, budget);
    intersectPieces(r, b, depth + 1, hits, budget);
  } else {
    b.split(l, r);
    intersectPieces(a, l, depth + 1, hits, budget);
    intersectPieces(a, r, depth + 1, hits, budget);
  }
}

constexpr int kCurveCrossingBudget = 200000;
thread_local int curveCrossingWork = 0;

int intersectCurves(const EdgeRecord& a, const EdgeRecord& b, FPoint out[4]) {
  QuadPiece pa{double(a.x0), double(a.y0), double(a.cx), double(a.cy), double(a.x1), double(a.y1)};
  QuadPiece pb{double(b.x0), double(b.y0), double(b.cx), double(b.cy), double(b.x1), double(b.y1)};
  std::vector<FPoint> hits;
  int budget = kCurveCrossingBudget;
  intersectPieces(pa, pb, 0, hits, budget);
  curveCrossingWork = kCurveCrossingBudget - budget;
  std::sort(hits.begin(), hits.end(), [](const FPoint& p, const FPoint& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
  auto sharedEnd = [&](const FPoint& p) {
    auto near = [&](int32_t x, int32_t y) { return std::fabs(p.x - float(x)) < 0.1f && std::fabs(p.y - float(y)) < 0.1f; };
    return (near(a.x0, a.y0) && near(b.x0, b.y0)) || (near(a.x1, a.y1) && near(b.x1, b.y1)) ||
           (near(a.x0, a.y0) && near(b.x1, b.y1)) || (near(a.x1, a.y1) && near(b.x0, b.y0));
  };
  int n = 0;
  for (const FPoint& p : hits) {
    if (sharedEnd(p)) continue;
    // A crossing shows as a cluster of neighbouring pieces.
    if (n && std::fabs(out[n - 1].x - p.x) < 0.1f && std::fabs(out[n - 1].y - p.y) < 0.1f) continue;
    out[n++] = p;
    if (n == 4) break;
  }
  return n;
}

// A line and a curve, exactly: the line's side of the curve is a quadratic
// in the curve's parameter. NOTE: walking the curve's chords misses a
// crossing inside the first chord when the two start at the same point (the
// chord touches the line only there), and a missed crossing leaves the sweep
// with edges out of order for a whole slab.
int intersectLineCurve(const EdgeRecord& curve, const EdgeRecord& line, FPoint out[4]) {
  double lx = line.x0, ly = line.y0, dx = double(line.x1) - lx, dy = double(line.y1) - ly;
  double len2 = dx * dx + dy * dy;
  if (len2 == 0) return 0;
  double p0x = curve.x0 - lx, p0y = curve.y0 - ly;
  double kx = double(curve.cx) - curve.x0, ky = double(curve.cy) - curve.y0;
  double ex = double(curve.x0) - 2.0 * curve.cx + curve.x1, ey = double(curve.y0) - 2.0 * curve.cy + curve.y1;
  double c = dx * p0y - dy * p0x, b = 2 * (dx * ky - dy * kx), a = dx * ey - dy * ex;
  double roots[2];
  int n = 0;
  if (std::fabs(a) < 1e-12 * (std::fabs(b) + std::fabs(c) + 1)) {
    if (b != 0) roots[n++] = -c / b;
  } else {
    double disc = b * b - 4 * a * c;
    if (disc < 0) return 0;
    double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
    if (q != 0) roots[n++] = c / q;
    roots[n++] = q / a;
  }
  if (n == 2 && roots[1] < roots[0]) std::swap(roots[0], roots[1]);
  // NOTE: a crossing close after a shared start is kept: the sweep swaps a
  // pair only when its order after the crossing differs from the list's.
  double from = 1e-9;
  int hits = 0;
  for (int i = 0; i < n; ++i) {
    double t = roots[i];
    if (!(t > from && t < 1 - 1e-9)) continue;
    double px = curve.x0 + 2 * t * kx + t * t * ex, py = curve.y0 + 2 * t * ky + t * t * ey;
    double s = ((px - lx) * dx + (py - ly) * dy) / len2;
    if (!(s > 1e-9 && s < 1 - 1e-9)) continue;
    if (hits && std::fabs(double(out[hits - 1].x) - px) < 1e-3 && std::fabs(double(out[hits - 1].y) - py) < 1e-3) continue;
    out[hits++] = FPoint{float(px), float(py)};
  }
  return hits;
}

}  // namespace

int lastCurveCrossingWork() { return curveCrossingWork; }

int intersectEdges(const EdgeRecord& ea, const EdgeRecord& eb, FPoint out[4]) {
  // 1. A fixed order, so that the answer does not depend on the call.
  const EdgeRecord* a = &ea;
  const EdgeRecord* b = &eb;
  if (b < a) std::swap(a, b);
  if (std::max(a->y0, a->y1) < std::min(b->y0, b->y1) || std::max(b->y0, b->y1) < std::min(a->y0, a->y1))
    return 0;
  if (std::max(a->x0, b->x0) > std::min(a->x1, b->x1)) return 0;
  // 2. Two segments.
  if (a->straight() && b->straight()) return intersectSegmentsFloat(*a, *b, out);
  // 3. With a curve: walk it.
  if (!a->straight() && !b->straight()) {
    if (a->x0 == b->x0 && a->y0 == b->y0 && a->x1 == b->x1 && a->y1 == b->y1 && a->cx == b->cx && a->cy == b->cy)
      return 0;
    return intersectCurves(*a, *b, out);
  }
  return a->straight() ? intersectLineCurve(*b, *a, out) : intersectLineCurve(*a, *b, out);
}

namespace {

struct FlattenOut {
  std::vector<float>& points;
  std::vector<float>* normals;
  float tolerance;
  uint32_t count = 0;
  void put(float x, float y, float tx, float ty) {
    points.push_back(x);
    points.push_back(y);
    if (normals) {
      normals->push_back(-ty);
      normals->push_back(tx);
    }
    ++count;
  }
};

struct Quad {
  float sx, sy, kx, ky, ex, ey;
};

// Midpoint, halves' controls and the squared deviation of the midpoint from the chord's.
struct Halves {
  float lx, ly, rx, ry, mx, my, d2;
};

Halves halve(const Quad& q) {
  Halves h;
  h.lx = (q.sx + q.kx) * 0.5f, h.ly = (q.sy + q.ky) * 0.5f;
  h.rx = (q.kx + q.ex) * 0.5f, h.ry = (q.ky + q.ey) * 0.5f;
  h.mx = (h.lx + h.rx) * 0.5f, h.my = (h.ly + h.ry) * 0.5f;
  float dx = (q.sx + q.ex) * 0.5f - h.mx, dy = (q.sy + q.ey) * 0.5f - h.my;
  h.d2 = dx * dx + dy * dy;
  return h;
}

// Writes the inner points of a piece: its midpoint, refined to `n` levels.
void subdivide(FlattenOut& out, Quad q, int n) {
  for (;;) {
    Halves h = halve(q);
    --n;
    if (n < 0 || h.d2 <= out.tolerance) {
      out.put(h.mx, h.my, h.rx - h.lx, h.ry - h.ly);
      return;
    }
    subdivide(out, Quad{q.sx, q.sy, h.lx, h.ly, h.mx, h.my}, n);
    out.put(h.mx, h.my, h.rx - h.lx, h.ry - h.ly);
    q = Quad{h.mx, h.my, h.rx, h.ry, q.ex, q.ey};
  }
}

uint32_t flattenInto(const EdgeRecord& e, FlattenOut& out, int maxDepth) {
  float x0 = float(e.x0), y0 = float(e.y0), x1 = float(e.x1), y1 = float(e.y1);
  if (e.straight()) {
    float tx = x1 - x0, ty = y1 - y0;
    out.put(x0, y0, tx, ty);
    out.put(x1, y1, tx, ty);
    return out.count;
  }
  float cx = float(e.cx), cy = float(e.cy);
  out.put(x0, y0, cx - x0, cy - y0);
  Quad q{x0, y0, cx, cy, x1, y1};
  Halves h = halve(q);
  if (h.d2 > out.tolerance) {
    subdivide(out, Quad{x0, y0, h.lx, h.ly, h.mx, h.my}, maxDepth - 1);
    subdivide(out, Quad{h.mx, h.my, h.rx, h.ry, x1, y1}, maxDepth - 1);
  }
  out.put(x1, y1, x1 - cx, y1 - cy);
  return out.count;
}

}  // namespace

uint32_t flattenEdge(const EdgeRecord& e, std::vector<float>& points, int maxDepth, float tolerance) {
  FlattenOut out{points, nullptr, tolerance};
  return flattenInto(e, out, maxDepth);
}

uint32_t flattenEdgeWithNormals(const EdgeRecord& e, std::vector<float>& points, std::vector<float>& normals,
                                int maxDepth, float tolerance) {
  FlattenOut out{points, &normals, tolerance};
  return flattenInto(e, out, maxDepth);
}

}  // namespace qz::gl
