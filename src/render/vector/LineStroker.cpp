/*
 * Builds the outline piece by piece: each outlined piece emits its plus side backwards and its
 * minus side forwards, with the join to the piece before it, and the end of the stroke adds a
 * closing join or two caps. Calls run beginStroke, addSegment in path order, then endStroke, since
 * the first and previous end points and side curves live in members between them. A segment leaves
 * as one unchanged edge, as two shifted copies or as a wide outline. endStroke repeats the tests
 * that chose the route, so flags must not change mid-stroke.
 */
#include "render/vector/LineStroker.h"

#include <cmath>
#include <cstdlib>

#include "memory/base/NumericHelpers.h"

namespace qz {

namespace {
inline SPOINT add(const SPOINT& a, const SPOINT& b) {
  return {int32_t(uint32_t(a.x) + uint32_t(b.x)), int32_t(uint32_t(a.y) + uint32_t(b.y))};
}
inline SPOINT sub(const SPOINT& a, const SPOINT& b) {
  return {int32_t(uint32_t(a.x) - uint32_t(b.x)), int32_t(uint32_t(a.y) - uint32_t(b.y))};
}
inline int sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
inline double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }
}  // namespace

LineStroker::LineStroker(std::vector<EdgeRecord>& out, int32_t renderScale, uint16_t flags, uint16_t limit)
    : lineFlags(flags), miterLimit(limit), out_(out), renderScale_(renderScale < 1 ? 1 : renderScale) {}

bool LineStroker::passesThrough() const {
  return passAll || (lineFlags == 0 && passSolid && fill_ && fill_->kind == FillStyle::Kind::Solid);
}

void LineStroker::addCurve(const CurveEdge& e) {
  EdgeRecord r;
  r.fill0 = fill_;
  // Pieces and joins overlap at corners; the non-zero rule fills such overlaps once, where
  // even-odd would punch holes.
  r.rule = kRuleNonZero;
  r.direction = 1;
  r.x0 = e.p0.x, r.y0 = e.p0.y, r.cx = e.c.x, r.cy = e.c.y, r.x1 = e.p1.x, r.y1 = e.p1.y;
  r.straight = e.isLine;
  out_.push_back(r);
}

void LineStroker::addLine(const SPOINT& a, const SPOINT& b) {
  CurveEdge e;
  CurveEdge::setLine(e, a, b);
  addCurve(e);
}

// Matches the route addSegment takes: a thin stroke hinted above scale 1 also goes through
// addWideSegment. Thin copies do not store the side curves a miter join needs, so the two tests
// have to change together.
bool LineStroker::fullJoins() const { return wide_ || ((lineFlags & kLinePixelHinting) && renderScale_ > 1); }

void LineStroker::beginStroke(int32_t w, FillStyle* fill) {
  fill_ = fill;
  started_ = false;
  // No stroke is thinner than one pixel. At scales of 4 and up this makes every stroke wide, so
  // the thin route serves scales 1 and 2.
  width_ = std::max(w, renderScale_);
  wide_ = width_ > 3;
  if (passesThrough()) return;
  if ((lineFlags & kLinePixelHinting) && renderScale_ > 1) {
    int32_t hinted = width_ & ~(renderScale_ - 1);
    if (hinted != 0) width_ = hinted;
  }
}

void LineStroker::addSegment(const CurveEdge& segment) {
  if (passesThrough()) {
    addCurve(segment);
    return;
  }
  // A point has no direction to take a normal from. A stroke made only of points leaves started_
  // false, so endStroke adds no caps either.
  if (segment.p0 == segment.c && segment.c == segment.p1) return;
  const int32_t s = renderScale_;
  const bool hinting = lineFlags & kLinePixelHinting;
  if (!wide_ && (!hinting || s == 1)) {
    if (segment.isLine) addThinLine(segment);
    else addThinCurve(segment);
    return;
  }
  CurveEdge seg = segment;
  if (hinting && s > 1) {
    // An odd pixel width centres on the middle of a pixel and an even one on a pixel edge, which
    // puts both sides on edges. At scale 4, coordinate 13 becomes 14 for width 12 (sides 8 and 20)
    // and 12 for width 8 (sides 8 and 16).
    bool odd = ((width_ / s) & 1) != 0;
    auto snap = [&](int32_t& v) { v = odd ? ((v & ~(s - 1)) | (s / 2)) : ((v + s / 2) & ~(s - 1)); };
    for (SPOINT* p : {&seg.p0, &seg.c, &seg.p1}) snap(p->x), snap(p->y);
  } else if (seg.isLine && (s == 2 || s == 4)) {
    // Axis-parallel lines of some length land on whole or half pixels for the common widths.
    int32_t threshold = s == 2 ? 7 : 13;
    // Puts both sides on pixel edges: at scale 4 and width 4, 13 becomes 14 and the sides lie at
    // 12 and 16.
    auto snapped = [&](int32_t v, bool& changed) {
      changed = true;
      if (s == 2 && width_ == 6) return v | 1;
      if (s == 2 && width_ == 4) return (v + 1) & ~1;
      if (s == 4 && (width_ == 4 || width_ == 12)) return (v & ~3) | 2;
      if (s == 4 && width_ == 8) return (v + 2) & ~3;
      changed = false;
      return v;
    };
    bool changed;
    if (seg.p0.x == seg.p1.x && std::llabs(int64_t(seg.p1.y) - seg.p0.y) >= threshold) {
      int32_t x = snapped(seg.p0.x, changed);
      seg.p0.x = seg.c.x = seg.p1.x = x;
    } else if (seg.p0.y == seg.p1.y && std::llabs(int64_t(seg.p1.x) - seg.p0.x) >= threshold) {
      int32_t y = snapped(seg.p0.y, changed);
      seg.p0.y = seg.c.y = seg.p1.y = y;
    }
  }
  addWideSegment(seg);
}

void LineStroker::addWideSegment(const CurveEdge& seg) {
  // 1. Halve sharply bent curves, at most five levels deep.
  if (CurveEdge::isSharp(seg) && depth_ <= 4) {
    // Each half joins to the one before it through the carried state, so a must go before b.
    // Splitting at depths 0 to 4 gives at most 32 pieces.
    CurveEdge a, b;
    CurveEdge::splitHalf(seg, a, b);
    depth_++;
    addWideSegment(a);
    addWideSegment(b);
    depth_--;
    return;
  }
  // 2. Normals at both ends, half the width long.
  const int32_t half = width_ / 2;
  // The normal is the start tangent (dx, dy) turned to (dy, -dx), with the chord standing in when
  // the control point sits on the start. A line running right with width 8 gets (0, -4), so its
  // plus side lies at smaller y.
  SPOINT n = seg.c == seg.p0 ? SPOINT{int32_t(uint32_t(seg.p1.y) - uint32_t(seg.p0.y)),
                                      int32_t(uint32_t(seg.p0.x) - uint32_t(seg.p1.x))}
                             : SPOINT{int32_t(uint32_t(seg.c.y) - uint32_t(seg.p0.y)),
                                      int32_t(uint32_t(seg.p0.x) - uint32_t(seg.c.x))};
  setVectorLength(n, half);
  SPOINT ne = n;
  if (!seg.isLine) {
    ne = seg.c == seg.p1 ? SPOINT{int32_t(uint32_t(seg.p1.y) - uint32_t(seg.p0.y)),
                                  int32_t(uint32_t(seg.p0.x) - uint32_t(seg.p1.x))}
                         : SPOINT{int32_t(uint32_t(seg.p1.y) - uint32_t(seg.c.y)),
                                  int32_t(uint32_t(seg.c.x) - uint32_t(seg.p1.x))};
    setVectorLength(ne, half);
  }
  // 3. The four offset points.
  SPOINT sp = add(seg.p0, n), sm = sub(seg.p0, n), ep = add(seg.p1, ne), em = sub(seg.p1, ne);
  // 4. Side edges: the plus side runs backwards, the minus side forwards.
  if (seg.isLine) {
    addLine(ep, sp);
    addLine(sm, em);
    CurveEdge::setLine(curPlus_, sp, ep);
    CurveEdge::setLine(curMinus_, sm, em);
  } else {
    curPlus_ = CurveEdge::fitToEndpoints(seg, sp, ep);
    curMinus_ = CurveEdge::fitToEndpoints(seg, sm, em);
    CurveEdge back;
    CurveEdge::reversed(curPlus_, back);
    addCurve(back);
    addCurve(curMinus_);
  }
  // 5. Join with the previous segment.
  const uint16_t joint = lineFlags & kLineJointMask;
  if (started_) {
    // Snapping an axis-parallel line can move it off the corner it shares with its neighbour;
    // bevel and miter joins then become round.
    bool meets = seg.p0 == lastPoint_;
    if (joint == 0 || (joint != kLineJointNone && !meets)) {
      addArc(sp, lastPlus_, lastPoint_);
      addArc(lastMinus_, sm, lastPoint_);
    } else if (joint == kLineJointBevel) {
      addLine(sp, lastPlus_);
      addLine(lastMinus_, sm);
    } else if (joint == kLineJointMiter) {
      addMiterJoin(prevPlus_, curPlus_, lastPoint_, Side::Plus);
      addMiterJoin(prevMinus_, curMinus_, lastPoint_, Side::Minus);
    }
  } else {
    firstPlus_ = sp, firstPoint_ = seg.p0, firstMinus_ = sm;
    started_ = true;
    firstPlusCurve_ = curPlus_;
    firstMinusCurve_ = curMinus_;
  }
  // 6, 7.
  prevPlus_ = curPlus_;
  prevMinus_ = curMinus_;
  lastPlus_ = ep, lastPoint_ = seg.p1, lastMinus_ = em;
}

void LineStroker::addThinLine(const CurveEdge& seg) { addThinCopies(seg); }

// Halves the curve until it is nearly flat or keeps one direction and one dominant axis, since
// addThinCopies shifts a whole piece along a single axis.
void LineStroker::addThinCurve(const CurveEdge& seg) {
  auto monotonic = [](int32_t a, int32_t b, int32_t c) {
    return !((int64_t(b) - a) * (int64_t(c) - b) < 0);
  };
  int64_t l1x = std::llabs(int64_t(seg.c.x) - seg.p0.x), l1y = std::llabs(int64_t(seg.c.y) - seg.p0.y);
  int64_t l2x = std::llabs(int64_t(seg.p1.x) - seg.c.x), l2y = std::llabs(int64_t(seg.p1.y) - seg.c.y);
  bool sameAxis = (l1x >= l1y) == (l2x >= l2y);
  if (CurveEdge::flatness(seg) > 2 &&
      (!monotonic(seg.p0.x, seg.c.x, seg.p1.x) || !monotonic(seg.p0.y, seg.c.y, seg.p1.y) || !sameAxis)) {
    CurveEdge a, b;
    CurveEdge::splitHalf(seg, a, b);
    addThinCurve(a);
    addThinCurve(b);
    return;
  }
  addThinCopies(seg);
}

void LineStroker::addThinCopies(const CurveEdge& seg) {
  // dx runs end to start and dy start to end, which gives the same sign as the normal in
  // addWideSegment, so plus and minus mean the same side in both routes.
  int64_t dx = int64_t(seg.p0.x) - seg.p1.x, dy = int64_t(seg.p1.y) - seg.p0.y;
  bool horizontal = std::llabs(dx) >= std::llabs(dy);
  int s = horizontal ? sign(dx) : sign(dy);
  int first, second;
  // The copies end up width_ units apart. For a line running right s is -1: width 3 shifts y by -1
  // and 2, width 1 by 0 and 1.
  switch (width_) {
    case 3: first = s, second = -2 * s; break;
    case 2: first = s, second = -s; break;
    default:
      if (s > 0) first = 1, second = 0;
      else first = 0, second = 1;
      break;
  }
  auto moved = [&](int by) {
    CurveEdge c = seg;
    for (SPOINT* p : {&c.p0, &c.c, &c.p1}) {
      if (horizontal) p->y = int32_t(uint32_t(p->y) + uint32_t(by));
      else p->x = int32_t(uint32_t(p->x) + uint32_t(by));
    }
    return c;
  };
  CurveEdge a = moved(first), b = moved(second), back;
  CurveEdge::reversed(a, back);
  addCurve(back);
  addCurve(b);
  if (started_) {
    addLine(a.p0, lastPlus_);
    addLine(lastMinus_, b.p0);
  } else {
    firstPlus_ = a.p0, firstMinus_ = b.p0, firstPoint_ = seg.p0;
    started_ = true;
  }
  lastPlus_ = a.p1, lastMinus_ = b.p1, lastPoint_ = seg.p1;
}

void LineStroker::addArc(const SPOINT& a, const SPOINT& b, const SPOINT& c) {
  if (approxPointDistance(a, b) < 5) {
    addLine(a, b);
    return;
  }
  // Angles are 16.16 degrees and 0x1680000 is a full turn. The arc runs from a down to b; sweeps
  // over 180 degrees, as on the inner side of a corner, and those of about one degree or less
  // become a line.
  int64_t start = pointAngle(a, c), end = pointAngle(b, c);
  while (start < end) start += 0x1680000;
  int64_t sweep = start - end;
  if (sweep < 65537 || sweep > 11796480) {
    addLine(a, b);
    return;
  }
  // One curve per 45 degrees, rounded up: 90 gives 2, and the limit of 180 gives 4, the size of
  // controls.
  int64_t k = ((sweep + 44 * 65536) >> 16) / 45;
  int64_t step = int64_t(uint64_t(sweep) / uint64_t(k));
  int32_t half = width_ / 2;
  // Control points sit where the tangents at a step's two ends meet, at half / cos(step / 2): for
  // half 20 and a 45 degree step, about 21.6.
  int32_t cosine = fixedCos(int32_t(-step / 2), 16, 16);
  int32_t r;
  if (width_ >= -1 && width_ <= 1) r = 0;
  else if (cosine == 0) r = width_ < -1 ? INT32_MIN : INT32_MAX;
  else r = fixedDivide(half, cosine);
  SPOINT controls[4];
  for (int64_t j = 0; j < k; j++)
    pointAtPolar(controls[j], r, int32_t(start - step / 2 - j * step), c);
  SPOINT from = a;
  for (int64_t j = 0; j < k; j++) {
    // Inner ends lie midway between neighbouring controls, so the pieces meet without a kink; the
    // last ends exactly on b, and controls[k] is not read.
    SPOINT to = j + 1 == k ? b
                           : SPOINT{int32_t((int64_t(controls[j].x) + controls[j + 1].x) >> 1),
                                    int32_t((int64_t(controls[j].y) + controls[j + 1].y) >> 1)};
    CurveEdge e;
    CurveEdge::setCurve(e, from, controls[j], to);
    addCurve(e);
    from = to;
  }
}

void LineStroker::addMiterJoin(const CurveEdge& p, const CurveEdge& n, const SPOINT& j, Side side) {
  const bool plus = side == Side::Plus;
  auto bevel = [&] {
    if (plus) addLine(n.p0, p.p1);
    else addLine(p.p1, n.p0);
  };
  CurveEdge pt = p, nt = n, unused;
  if (!p.isLine) CurveEdge::splitAt(p, 0xf000, unused, pt);
  if (!n.isLine) CurveEdge::splitAt(n, 0x1000, nt, unused);
  float ePx = float(int64_t(pt.p1.x) - pt.p0.x), ePy = float(int64_t(pt.p1.y) - pt.p0.y);
  float eNx = float(int64_t(nt.p1.x) - nt.p0.x), eNy = float(int64_t(nt.p1.y) - nt.p0.y);
  float x = float(cross(ePx, ePy, eNx, eNy));
  if (x == 0) return bevel();
  float d0x = float(int64_t(nt.p0.x) - pt.p0.x), d0y = float(int64_t(nt.p0.y) - pt.p0.y);
  // g and h place the crossing along the previous and the next side. Past the end of one and
  // before the start of the other means the outer side of the corner; the inner side gets a bevel.
  // Sides (0,0)-(100,0) and (110,10)-(110,110) give g 1.1, h -0.1 and the tip z at (110,0).
  float g = float(cross(d0x, d0y, eNx, eNy)) / x, h = float(cross(d0x, d0y, ePx, ePy)) / x;
  if (!(g > 1 && h < 0)) return bevel();
  SPOINT z{int32_t(int64_t(pt.p0.x) + int64_t(std::rint(g * ePx))), int32_t(int64_t(pt.p0.y) + int64_t(std::rint(g * ePy)))};
  float limit = float(miterLimit) * float(width_) / 256.0f;
  float jzx = float(int64_t(j.x) - z.x), jzy = float(int64_t(j.y) - z.y);
  float m = std::sqrt(jzx * jzx + jzy * jzy);
  // Limit 768 (3.0) and width 20 allow 60. In the example above, with j at (100,10), 2 * m is
  // about 28.3 and the full tip stays.
  if (2 * m <= limit) {
    if (plus) addLine(n.p0, z), addLine(z, p.p1);
    else addLine(p.p1, z), addLine(z, n.p0);
    return;
  }
  // Cut the miter at half the limit from the join point.
  float f = 1 - limit / (2 * m);
  float kx = float(z.x) + jzx * f, ky = float(z.y) + jzy * f;
  float dx = -jzy, dy = jzx;
  float cp = float(cross(ePx, ePy, dx, dy)), cn = float(cross(eNx, eNy, dx, dy));
  if (cp == 0 || cn == 0) return bevel();
  // Crosses the cut line, perpendicular to the line from z to j, with each side. With limit 256
  // the example is cut at (104,0) and (110,6).
  float u = float(cross(kx - float(pt.p0.x), ky - float(pt.p0.y), dx, dy)) / cp;
  float v = float(cross(kx - float(nt.p0.x), ky - float(nt.p0.y), dx, dy)) / cn;
  SPOINT qp{int32_t(int64_t(pt.p0.x) + int64_t(std::rint(u * ePx))), int32_t(int64_t(pt.p0.y) + int64_t(std::rint(u * ePy)))};
  SPOINT qn{int32_t(int64_t(nt.p0.x) + int64_t(std::rint(v * eNx))), int32_t(int64_t(nt.p0.y) + int64_t(std::rint(v * eNy)))};
  if (plus) addLine(n.p0, qn), addLine(qn, qp), addLine(qp, p.p1);
  else addLine(p.p1, qp), addLine(qp, qn), addLine(qn, n.p0);
}

void LineStroker::addSquareCap(const SPOINT& a, const SPOINT& b) {
  // h turned by 90 degrees points out of the stroke only for the argument order endStroke uses. An
  // end at (100,0) with width 8 goes from (100,4) through (104,4) and (104,-4) to (100,-4).
  SPOINT h{int32_t((int64_t(b.x) - a.x) / 2), int32_t((int64_t(b.y) - a.y) / 2)};
  SPOINT a2{int32_t(int64_t(a.x) - h.y), int32_t(int64_t(a.y) + h.x)};
  SPOINT b2{int32_t(int64_t(b.x) - h.y), int32_t(int64_t(b.y) + h.x)};
  addLine(a, a2);
  addLine(a2, b2);
  addLine(b2, b);
}

void LineStroker::endStroke() {
  if (passesThrough() || !started_) return;
  started_ = false;
  const bool closed = !(lineFlags & kLineNeverClosed) && lastPoint_ == firstPoint_;
  const uint16_t joint = lineFlags & kLineJointMask;
  if (closed) {
    if (!fullJoins()) {
      addLine(firstPlus_, lastPlus_);
      addLine(lastMinus_, firstMinus_);
    } else if (joint == 0) {
      // The first segment plays the part of the next one, so the argument order is that of
      // addWideSegment.
      addArc(firstPlus_, lastPlus_, lastPoint_);
      addArc(lastMinus_, firstMinus_, lastPoint_);
    } else if (joint == kLineJointBevel) {
      addLine(firstPlus_, lastPlus_);
      addLine(lastMinus_, firstMinus_);
    } else if (joint == kLineJointMiter) {
      addMiterJoin(prevPlus_, firstPlusCurve_, lastPoint_, Side::Plus);
      addMiterJoin(prevMinus_, firstMinusCurve_, lastPoint_, Side::Minus);
    }
    return;
  }
  if (!fullJoins()) {
    addLine(firstPlus_, firstMinus_);
    addLine(lastMinus_, lastPlus_);
    return;
  }
  // The end cap runs minus to plus and the start cap plus to minus, linking the forward and
  // backward sides into one loop.
  switch (lineFlags & kLineEndCapMask) {
    case 0: addArc(lastMinus_, lastPlus_, lastPoint_); break;
    case 0x200: addSquareCap(lastMinus_, lastPlus_); break;
    default: addLine(lastMinus_, lastPlus_); break;
  }
  switch (lineFlags & kLineStartCapMask) {
    case 0: addArc(firstPlus_, firstMinus_, firstPoint_); break;
    case 0x80: addSquareCap(firstPlus_, firstMinus_); break;
    default: addLine(firstPlus_, firstMinus_); break;
  }
}

}  // namespace qz
