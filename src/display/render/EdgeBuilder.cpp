/*
 * Turns shape, glyph and morph outlines into a flat list of edge records for the rasteriser. A
 * driver loop reads parser records; style changes update the state in DriverState, and each edge
 * then goes to the fill builder, the stroker or both, which share one output vector. On the fill
 * side addCurve orients a segment downwards and calls itself through addHalves until the pieces
 * are acceptable, then store range-checks and appends them. One depth counter bounds both kinds of
 * splitting. linkEdges chains the records and has to come last, since it stores pointers into the
 * vector.
 */
#include "display/render/EdgeBuilder.h"

#include <algorithm>
#include <cstdlib>

#include "display/render/MorphInterpolation.h"
#include "display/swf/ShapeParser.h"
#include "render/driver/CurveEdge.h"
#include "render/vector/LineStroker.h"

namespace qz {

namespace {

constexpr int32_t kMaxDepth = 15;
// The range old content's edges were kept in.
constexpr int32_t kLow = -32640, kHigh = 32639;

CurveEdge toCurve(const CurveSegment& s) {
  CurveEdge e;
  e.p0 = {s.x0, s.y0};
  e.c = {s.cx, s.cy};
  e.p1 = {s.x1, s.y1};
  e.isLine = s.straight;
  return e;
}

CurveSegment toSegment(const CurveEdge& e, uint8_t straight) {
  return CurveSegment{e.p0.x, e.p0.y, e.c.x, e.c.y, e.p1.x, e.p1.y, straight};
}

bool fits16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// Callers widen to 64 bits before subtracting, so the difference of two extreme 32-bit coordinates
// cannot overflow.
int64_t absl(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// Takes the split point as a 16-bit fraction, 0x8000 being the middle. Both halves go back through
// addCurve, which finds each one's direction and may split it again.
bool VectorEdgeBuilder::addHalves(const CurveSegment& s, int32_t t16) {
  // Past the depth limit the piece is dropped.
  if (depth_ > kMaxDepth) return false;
  CurveEdge first, second;
  CurveEdge whole = toCurve(s);
  if (t16 == 0x8000) {
    CurveEdge::splitHalf(whole, first, second);
  } else {
    CurveEdge::splitAt(whole, t16, first, second);
  }
  if (s.straight) {
    // Halves of a line stay lines with their control points on the chord.
    CurveEdge::setLine(first, first.p0, first.p1);
    CurveEdge::setLine(second, second.p0, second.p1);
  }
  ++depth_;
  bool a = addCurve(toSegment(first, s.straight));
  bool b = addCurve(toSegment(second, s.straight));
  --depth_;
  return a || b;
}

bool VectorEdgeBuilder::addCurve(const CurveSegment& s) {
  // Here the segment keeps its own orientation, so an upward one is stored upward with direction
  // 1.
  if (noSplit) return store(s, 1);
  // Orientation: downwards.
  CurveSegment o = s;
  // Swapping the ends loses which way the path ran, so direction keeps it: 1 for down or flat, -1
  // for up.
  int8_t direction = 1;
  if (o.y1 < o.y0) {
    std::swap(o.x0, o.x1);
    std::swap(o.y0, o.y1);
    direction = -1;
  }
  int64_t top = o.y0, bottom = o.y1, height = bottom - top, width = absl(int64_t(o.x1) - o.x0);
  if (!o.straight) {
    if (o.cy < top || o.cy > bottom) {
      int64_t off = o.cy < top ? top - o.cy : o.cy - bottom;
      // An overshoot of one or two units is flattened onto the nearer end instead of costing a
      // split: with top 100, a control at 98 becomes 100.
      if (off < 3) {
        o.cy = int32_t(o.cy < top ? top : bottom);
      } else {
        // Split at the y extremum; the control point lies outside the ends,
        // so the parameter is strictly inside (0, 1).
        double den = double(s.y0) - 2.0 * s.cy + s.y1;
        // The zero of the curve's y derivative. For y 0, control 100, end 50 the denominator is
        // -150 and t is 2/3, giving t16 43690. It is computed on the unswapped s because that is
        // what addHalves cuts.
        double t = (double(s.y0) - s.cy) / den;
        int32_t t16 = int32_t(std::clamp(t * 65536.0, 1.0, 65535.0));
        return addHalves(s, t16);
      }
    }
    // Height limits a curve in every version, width only from version 8 on: a curve 100 high and
    // 300 wide is halved in version 8 but stored whole in version 7.
    if (height > 256 || height > INT32_MAX || (swfVersion_ >= 8 && width >= 257)) return addHalves(s, 0x8000);
  } else if (swfVersion_ <= 12 && (height > 0x8000 || width > 0x8000)) {
    return addHalves(s, 0x8000);
  }
  if (height == 0) return keepFlat && store(o, direction);
  return store(o, direction);
}

// Appends one record, or several when an old-content segment straddles the range. Direction is
// passed down unchanged because the halves are not oriented again.
bool VectorEdgeBuilder::store(const CurveSegment& in, int8_t direction) {
  CurveSegment s = in;
  // One coordinate outside 16 bits is enough to enter here; a segment at 32700 still fits and is
  // stored untouched, although it lies past kHigh.
  if (swfVersion_ < 13 && !(fits16(s.x0) && fits16(s.y0) && fits16(s.cx) && fits16(s.cy) && fits16(s.x1) &&
                            fits16(s.y1))) {
    int32_t xmin = std::min({s.x0, s.cx, s.x1}), xmax = std::max({s.x0, s.cx, s.x1});
    int32_t ymin = std::min({s.y0, s.cy, s.y1}), ymax = std::max({s.y0, s.cy, s.y1});
    // Wholly above or below the range: nothing there is ever seen.
    if (ymin > kHigh || ymax < kLow) return false;
    if (xmax < kLow || xmin >= kHigh + 1) {
      // Wholly left or right: what is left is the edge's effect on the
      // spans, a vertical edge on the boundary.
      int32_t x = xmax < kLow ? kLow : kHigh;
      // For example, a segment with x from 40000 to 50000 and y from 100 to 300 becomes a vertical
      // line at x 32639 over the same y, control at 200.
      s.x0 = s.cx = s.x1 = x;
      if (s.y0 < kLow + 1) s.y0 = kLow;
      s.y1 = std::min(s.y1, kHigh);
      s.cy = int32_t((int64_t(s.y0) + s.y1) / 2);
      s.straight = 1;
      if (s.y0 >= s.y1) return false;
    } else {
      if (depth_ > kMaxDepth) return false;
      CurveEdge first, second;
      CurveEdge::splitHalf(toCurve(s), first, second);
      ++depth_;
      bool a = store(toSegment(first, s.straight), direction);
      bool b = store(toSegment(second, s.straight), direction);
      --depth_;
      return a || b;
    }
  }
  EdgeRecord r;
  r.fill0 = leftFill;
  r.fill1 = rightFill;
  r.x0 = s.x0, r.y0 = s.y0, r.cx = s.cx, r.cy = s.cy, r.x1 = s.x1, r.y1 = s.y1;
  // A curve whose control point sits by its chord's midpoint is a line.
  int64_t dx = absl(int64_t(s.cx) - ((int64_t(s.x0) + s.x1) >> 1));
  int64_t dy = absl(int64_t(s.cy) - ((int64_t(s.y0) + s.y1) >> 1));
  // The sum less half the smaller offset approximates the distance. Offsets 1 and 0 give 1, a
  // line; 1 and 1 give 2, still a curve.
  r.straight = s.straight || dx + dy - std::min(dx, dy) / 2 < 2 ? 1 : 0;
  r.rule = sideByte == 0 ? kRuleTwoFill : sideByte == 2 ? kRuleNonZero : kRuleEvenOdd;
  r.direction = direction;
  out_.push_back(r);
  return true;
}

// Call this once the vector has stopped growing: a later push_back may reallocate it and leave
// every next pointer dangling.
EdgeRecord* linkEdges(std::vector<EdgeRecord>& edges) {
  for (size_t i = 0; i < edges.size(); ++i) edges[i].next = i + 1 < edges.size() ? &edges[i + 1] : nullptr;
  return edges.empty() ? nullptr : edges.data();
}

namespace {

// The current fills and stroke of a driver.
struct DriverState {
  DriverState(std::vector<EdgeRecord>& out, const EdgeBuildOptions& o)
      : builder(out, o.swfVersion), stroker(out, o.renderScale, 0, 0x300), options(o) {
    builder.keepFlat = o.keepFlat;
  }

  void selectFills(FillStyle* f0, FillStyle* f1, bool sameDropsRight) {
    if (options.maskFill) {
      f0 = f0 || f1 ? options.maskFill : nullptr;
      f1 = nullptr;
    }
    // Only the morph driver asks for this: an edge with the same fill on both sides becomes a
    // one-fill edge.
    if (sameDropsRight && f0 == f1) f1 = nullptr;
    // The rasteriser needs the first fill: a lone right fill is the left one.
    if (!f0 && f1) std::swap(f0, f1);
    builder.leftFill = f0;
    builder.rightFill = f1;
    builder.sideByte = f0 && f1 ? 0 : options.winding ? 2 : 1;
    fillsActive = f0 != nullptr;
  }
  void selectLine(const LineEntry* line) {
    // The running stroke is closed even when no new one starts, so a null line simply stops
    // stroking.
    endStroke();
    // Width 0 is a hairline: the stroker draws it one pixel wide at any scale.
    if (!line || !line->fill || options.fillsOnly || options.maskFill) return;
    stroker.lineFlags = line->flags;
    stroker.miterLimit = line->miterLimit;
    stroker.beginStroke(line->width, line->fill);
    stroking = true;
  }
  void endStroke() {
    if (stroking) stroker.endStroke();
    stroking = false;
  }
  void edge(const CurveSegment& s) {
    if (fillsActive) builder.addCurve(s);
    // The stroker gets the whole segment, not the pieces the fill builder cuts.
    if (stroking) stroker.addSegment(toCurve(s));
  }

  VectorEdgeBuilder builder;
  LineStroker stroker;
  // Held by reference, so the options must outlive this state.
  const EdgeBuildOptions& options;
  bool fillsActive = false;
  bool stroking = false;
};

CurveSegment segmentOf(const ShapeEdge& e) {
  return CurveSegment{e.start.x, e.start.y, e.control.x, e.control.y, e.anchor.x, e.anchor.y, e.straight};
}

}  // namespace

bool buildShapeEdges(ShapeParser& parser, bool hasStyleTables, const EdgeBuildOptions& options,
                     std::vector<EdgeRecord>& out) {
  DriverState st(out, options);
  if (hasStyleTables) {
    if (!parser.readStyles()) return false;
  } else {
    parser.readGlyphHeader();
  }
  ShapeEdge e;
  bool ok = true;
  for (;;) {
    int r = parser.readRecord(&e);
    // Checked before the result is used, so a record cut short by damage adds no edge.
    if (parser.reader().hasError()) {
      ok = false;
      break;
    }
    if (r == ShapeParser::kEnd) break;
    if (r == ShapeParser::kEdge) {
      st.edge(segmentOf(e));
      continue;
    }
    // New style tables select the fills again even without a fill flag, as the old pointers belong
    // to the replaced tables.
    if (r & (ShapeParser::kFillStyle0 | ShapeParser::kFillStyle1 | ShapeParser::kNewStyles))
      st.selectFills(parser.fill(parser.fill0Index()), parser.fill(parser.fill1Index()), false);
    if (r & (ShapeParser::kLineStyle | ShapeParser::kNewStyles)) st.selectLine(parser.line(parser.lineIndex()));
  }
  // Reached after damage too, so a stroke already begun is still finished.
  st.endStroke();
  return ok;
}

// The start shape alone chooses styles and decides when to stop; the end shape supplies only
// coordinates. Further edges in the end shape are ignored, while too few make the result false.
bool buildMorphEdges(ShapeParser& start, ShapeParser& end, int32_t ratio, const EdgeBuildOptions& options,
                     std::vector<EdgeRecord>& out) {
  DriverState st(out, options);
  ShapeEdge s, e;
  bool ok = true;
  for (;;) {
    int r = start.readRecord(&s);
    if (start.reader().hasError()) {
      ok = false;
      break;
    }
    if (r == ShapeParser::kEnd) break;
    if (r != ShapeParser::kEdge) {
      if (r & ShapeParser::kLineStyle) st.selectLine(start.line(start.lineIndex()));
      if (r & (ShapeParser::kFillStyle0 | ShapeParser::kFillStyle1))
        st.selectFills(start.fill(start.fill0Index()), start.fill(start.fill1Index()), true);
      continue;
    }
    // The end shape must give an edge too; it may pass one move first.
    int r2 = end.readRecord(&e);
    // Just one non-edge record is skipped; a second in a row fails the check below.
    if (r2 != ShapeParser::kEdge && r2 != ShapeParser::kEnd && !end.reader().hasError()) r2 = end.readRecord(&e);
    if (r2 != ShapeParser::kEdge || end.reader().hasError()) {
      ok = false;
      break;
    }
    CurveSegment m;
    m.x0 = interpolateValue(s.start.x, e.start.x, ratio);
    m.y0 = interpolateValue(s.start.y, e.start.y, ratio);
    m.cx = interpolateValue(s.control.x, e.control.x, ratio);
    m.cy = interpolateValue(s.control.y, e.control.y, ratio);
    m.x1 = interpolateValue(s.anchor.x, e.anchor.x, ratio);
    m.y1 = interpolateValue(s.anchor.y, e.anchor.y, ratio);
    // A line paired with a curve must stay a curve, or the interpolated control point would be
    // ignored.
    m.straight = s.straight && e.straight ? 1 : 0;
    st.edge(m);
  }
  st.endStroke();
  return ok;
}

}  // namespace qz
