#include "text/fonts/engine/ScanConverter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "text/fonts/engine/internal/Flatten.h"
#include "text/fonts/engine/internal/QuadraticContours.h"

namespace qz {

namespace {

constexpr uint32_t kLocationFlatten = 1;
constexpr uint32_t kLocationRange = 2;
constexpr uint32_t kLocationBuffer = 3;
constexpr uint32_t kLocationBounds = 4;

constexpr int64_t kOne = 0x10000;
constexpr int64_t kColumnBias = 0x10000;

ScanConverter* converterOf(OutlineSink* sink) { return static_cast<ScanConverter*>(sink); }

// 1-bit dropout work: an edge of a contour, with the contour's edges [contourFirst, contourEnd).
struct DropEdge {
  FixedPoint from, to;
  uint32_t contourFirst, contourEnd;
};

// An edge in one pass of the dropout control, in the pass's frame: `low` and `high` across the scan lines,
// `from0` and `from1` its start across and along them, `slope` along over across (32.32, held to 2^30 pixels a
// pixel so that the products fit: only an edge flatter than that, which no glyph has, crosses inexactly).
struct PassEdge {
  int64_t low, high, from0, from1;
  int64_t slope;
  int32_t winding;
  uint32_t edge;
};

// Where an edge crosses a pixel-centre line.
struct Crossing {
  int64_t at;       ///< 16.16, along the line.
  int32_t winding;  ///< +1 or -1.
  uint32_t edge;
  uint32_t pass;  ///< Its PassEdge.
};

// Right shifts of signed values are arithmetic, so they round toward minus infinity.
int64_t floorPixel(int64_t v) { return v >> 16; }
int64_t ceilPixel(int64_t v) { return -((-v) >> 16); }
int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// a + d * num / den, rounded to nearest; den > 0, |d * num| < 2^63.
int64_t lerp(int64_t a, int64_t d, int64_t num, int64_t den) {
  const int64_t p = d * num;
  const int64_t q = p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den);
  return a + q;
}

// Appends the piece s -> e of an edge cut at the cell boundaries; the caller has made room. Both ends lie
// in the closed cell of their midpoint: a crossing's other coordinate is rounded to nearest, and so never
// past the next boundary, which is a whole pixel. Their offsets in the cell are in [0, 2^16] unclamped.
[[gnu::always_inline]] inline void addPiece(ElementArray* a, FixedPoint s, FixedPoint e) {
  if (s.y == e.y) return;
  const int64_t col = floorPixel((int64_t(s.x) + e.x) >> 1);
  const int64_t row = floorPixel((int64_t(s.y) + e.y) >> 1);
  const int64_t left = col * kOne, bottom = row * kOne;
  const bool up = e.y > s.y;
  const FixedPoint lo = up ? s : e, hi = up ? e : s;
  const int64_t yLow = lo.y - bottom, yHigh = hi.y - bottom;
  ScanPiece* piece = static_cast<ScanPiece*>(itemsOf(a)) + a->count++;
  // Columns of 16.16 coordinates lie in [-2^15, 2^15).
  piece->order = (uint64_t(col + kColumnBias) << 34) | (uint64_t(yLow) << 17) | uint64_t(lo.x - left);
  piece->row = int16_t(row);
  piece->yHighLessOne = uint16_t(yHigh - 1);
  piece->xHighUp = (uint32_t(hi.x - left) << 1) | (up ? 1u : 0u);
}

// False, with the error set, for an edge too long for the cutter's arithmetic.
bool edgeInRange(ScanConverter* conv, FixedPoint a, FixedPoint p) {
  if (abs64(int64_t(p.x) - a.x) > INT32_MAX || abs64(int64_t(p.y) - a.y) > INT32_MAX) {
    setEngineStatus(conv->status, kLocationRange, kModuleScanConverter, kEngineValueOutOfRange);
    return false;
  }
  return true;
}

// Cuts the edge a -> p (not horizontal, in range) at every pixel column and row boundary it crosses and
// hands each piece to `emit(from, to)`, in order along the edge.
template <class Emit>
[[gnu::always_inline]] inline void cutEdge(FixedPoint a, FixedPoint p, Emit&& emit) {
  const int64_t dx = int64_t(p.x) - a.x, dy = int64_t(p.y) - a.y;
  const int64_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
  const int64_t adx = abs64(dx), ady = abs64(dy);
  // Next boundaries strictly beyond the start in the edge's direction.
  int64_t bx = dx > 0 ? (floorPixel(a.x) + 1) * kOne : (ceilPixel(a.x) - 1) * kOne;
  int64_t by = dy > 0 ? (floorPixel(a.y) + 1) * kOne : (ceilPixel(a.y) - 1) * kOne;
  if (dx == 0) {  // vertical: cut at the rows only
    FixedPoint from = a;
    for (; (by - a.y) * sy < ady; by += sy * kOne) {
      const FixedPoint q{a.x, Fixed(by)};
      emit(from, q);
      from = q;
    }
    emit(from, p);
    return;
  }
  if ((bx - a.x) * sx >= adx && (by - a.y) * sy >= ady) {  // most flattened lines stay inside one cell
    emit(a, p);
    return;
  }
  // The edge meets column boundary k at y = a.y + sy * floor((ady * distX + adx / 2) / adx), which is
  // lerp's rounding; quotient and remainder step by whole pixels instead of dividing at every boundary.
  // Likewise for the rows. Each stepper holds the value at its axis's next boundary; its step is divided
  // out only for an axis crossing two or more: most edges cross one or none per axis.
  struct Stepper {
    int64_t quotient, remainder, stepQuotient, stepRemainder, divisor;
    void start(int64_t along, int64_t dist, int64_t across, int64_t crossings) {
      const int64_t n = across * dist + along / 2;
      quotient = n / along, remainder = n % along, divisor = along;
      stepQuotient = stepRemainder = 0;
      if (crossings > 1) stepQuotient = (across * kOne) / along, stepRemainder = (across * kOne) % along;
    }
    // To the next boundary when `take`, without a branch: which axis a diagonal edge crosses next follows
    // no pattern the branch predictor could learn.
    void advance(bool take) {
      quotient += take ? stepQuotient : 0;
      remainder += take ? stepRemainder : 0;
      const bool carry = remainder >= divisor;
      remainder -= carry ? divisor : 0;
      quotient += carry;
    }
  };
  // Distances along each axis to its next boundary, and the boundaries it crosses.
  int64_t distX = (bx - a.x) * sx, distY = (by - a.y) * sy;
  const int64_t crossingsX = distX < adx ? ((adx - distX - 1) >> 16) + 1 : 0;
  const int64_t crossingsY = distY < ady ? ((ady - distY - 1) >> 16) + 1 : 0;
  FixedPoint from = a;
  if (crossingsX == 0) {  // rows only
    Stepper atY;
    atY.start(ady, distY, adx, crossingsY);
    for (int64_t k = 0; k < crossingsY; ++k) {
      const FixedPoint q{Fixed(a.x + sx * atY.quotient), Fixed(by)};
      emit(from, q);
      from = q;
      by += sy * kOne;
      atY.advance(true);
    }
    emit(from, p);
    return;
  }
  if (crossingsY == 0) {  // columns only
    Stepper atX;
    atX.start(adx, distX, ady, crossingsX);
    for (int64_t k = 0; k < crossingsX; ++k) {
      const FixedPoint q{Fixed(bx), Fixed(a.y + sy * atX.quotient)};
      emit(from, q);
      from = q;
      bx += sx * kOne;
      atX.advance(true);
    }
    emit(from, p);
    return;
  }
  Stepper atX, atY;
  atX.start(adx, distX, ady, crossingsX);
  atY.start(ady, distY, adx, crossingsY);
  // distX / adx against distY / ady by their cross products, without dividing, stepped by a pixel. They
  // stay below 2^63: adx > 0 here (vertical edges went the short way), and a distance passes its axis's
  // length by at most a pixel.
  int64_t crossX = distX * ady, crossY = distY * adx;
  const int64_t stepCrossX = kOne * ady, stepCrossY = kOne * adx;
  for (;;) {
    const bool xInside = distX < adx;
    const bool yInside = distY < ady;
    if (!xInside && !yInside) break;
    // The nearer boundary, or both where the edge passes through a corner.
    const bool takeX = xInside && (!yInside || crossX <= crossY);
    const bool takeY = yInside && (!xInside || crossY <= crossX);
    const FixedPoint q{Fixed(takeX ? bx : a.x + sx * atY.quotient), Fixed(takeY ? by : a.y + sy * atX.quotient)};
    bx += takeX ? sx * kOne : 0, distX += takeX ? kOne : 0, crossX += takeX ? stepCrossX : 0;
    by += takeY ? sy * kOne : 0, distY += takeY ? kOne : 0, crossY += takeY ? stepCrossY : 0;
    atX.advance(takeX);
    atY.advance(takeY);
    emit(from, q);
    from = q;
  }
  emit(from, p);
}


// Cuts the edge into stored pieces.
[[gnu::always_inline]] inline void addPieces(ScanConverter* conv, FixedPoint a, FixedPoint p) {
  if (a.y == p.y || !edgeInRange(conv, a, p)) return;  // horizontal edges carry no area
  // Room for every piece first: the edge crosses at most |dx| / 2^16 + 1 column and |dy| / 2^16 + 1 row
  // boundaries. Doubling growth, and the array keeps its memory between glyphs.
  ElementArray* pieces = &conv->pieces;
  const uint64_t need = uint64_t(pieces->count) + uint64_t(abs64(int64_t(p.x) - a.x) >> 16) +
                        uint64_t(abs64(int64_t(p.y) - a.y) >> 16) + 3;
  if (need > pieces->allocatedCount) {
    const uint64_t doubled = uint64_t(pieces->allocatedCount) * 2;
    const uint64_t grown = std::min<uint64_t>(std::max<uint64_t>({need, doubled, 64}), UINT32_MAX);
    if (need > UINT32_MAX) {
      setEngineStatus(conv->status, kLocationRange, kModuleScanConverter, kEngineValueOutOfRange);
      return;
    }
    if (!growArray(pieces, uint32_t(grown))) return;
  }
  cutEdge(a, p, [pieces](FixedPoint s, FixedPoint e) { addPiece(pieces, s, e); });
}

// Keeps the edge whole for the lines' grid.
[[gnu::always_inline]] inline void addLine(ScanConverter* conv, FixedPoint a, FixedPoint p) {
  if (a.y == p.y || !edgeInRange(conv, a, p)) return;
  ElementArray* lines = &conv->lines;
  if (lines->count == lines->allocatedCount) {
    const uint64_t grown = std::max<uint64_t>(uint64_t(lines->allocatedCount) * 2, 64);
    if (grown > UINT32_MAX) {
      setEngineStatus(conv->status, kLocationRange, kModuleScanConverter, kEngineValueOutOfRange);
      return;
    }
    if (!growArray(lines, uint32_t(grown))) return;
  }
  static_cast<ScanLine*>(itemsOf(lines))[lines->count++] = ScanLine{a, p};
  // One piece, and one more for every column and row boundary crossed.
  conv->linePieces += uint64_t(abs64(floorPixel(p.x) - floorPixel(a.x)) + abs64(floorPixel(p.y) - floorPixel(a.y)) + 1);
}

[[gnu::always_inline]] inline void addEdge(ScanConverter* conv, FixedPoint a, FixedPoint p) {
  if (conv->linesFirst) {
    addLine(conv, a, p);
  } else {
    addPieces(conv, a, p);
  }
}

// The 1-bit dropout pass walks contours, and the kept lines leave out their horizontal edges.
void markContour(ScanConverter* conv, uint32_t firstLine) {
  const uint32_t n = itemCount(&conv->contourLines);
  if (n > 0 && static_cast<const uint32_t*>(itemsOf(&conv->contourLines))[n - 1] == firstLine) return;
  pushItem(&conv->contourLines, &firstLine);
}

void closeContour(ScanConverter* conv) {
  if (conv->contourOpen && !(conv->last == conv->contourStart)) {
    addToBox(&conv->box, conv->contourStart);
    addEdge(conv, conv->last, conv->contourStart);
    conv->last = conv->contourStart;
  }
  conv->contourOpen = false;
}

void scanMove(OutlineSink* sink, const PathSegment& s) {
  ScanConverter* conv = converterOf(sink);
  closeContour(conv);
  conv->contourStart = conv->last = s.p1;
  markContour(conv, itemCount(&conv->lines));
}

void scanLine(OutlineSink* sink, const PathSegment& s) {
  ScanConverter* conv = converterOf(sink);
  addToBox(&conv->box, s.p1);
  addEdge(conv, conv->last, s.p1);
  conv->last = s.p1;
  conv->contourOpen = true;
}

// The lines of a flattened curve go straight to the edge cutter, as scanLine takes them.
struct FlatLine {
  ScanConverter* conv;
  void operator()(FixedPoint to) const {
    addToBox(&conv->box, to);
    addEdge(conv, conv->last, to);
    conv->last = to;
    conv->contourOpen = true;
  }
};

void scanCubic(OutlineSink* sink, const PathSegment& s) {
  ScanConverter* conv = converterOf(sink);
  const int64_t xs[4] = {conv->last.x, s.p1.x, s.p2.x, s.p3.x};
  const int64_t ys[4] = {conv->last.y, s.p1.y, s.p2.y, s.p3.y};
  if (!flatten::flattenControls(FlatLine{conv}, xs, ys)) {
    setEngineStatus(sink->status, kLocationFlatten, kModuleScanConverter, kEngineInvalidGlyph);
  }
}

// The end points of a small quadratic's lines, gathered before any is drawn: at most 2^5 pieces and the
// two turning points.
struct GatheredPoints {
  FixedPoint points[34];
  uint32_t count;
  void operator()(FixedPoint to) { points[count++] = to; }
};

// Keeps the lines from the current point through `points` for the lines' grid as FlatLine does, one after
// the other, with the box, the current point and the counts in registers: through the converter each
// line's store could alias them, and they were stored and loaded again around every line. The points lie
// in a box under 127 pixels with the current point, so no edge is beyond the cutter's range. False, with
// nothing changed, when the lines cannot have room at once.
bool keepSmallCurve(ScanConverter* conv, const FixedPoint* points, uint32_t n) {
  ElementArray* lines = &conv->lines;
  if (uint64_t(lines->count) + n > lines->allocatedCount) {
    const uint64_t grown = std::max<uint64_t>({uint64_t(lines->allocatedCount) * 2, uint64_t(lines->count) + n, 64});
    if (grown > UINT32_MAX || !growArray(lines, uint32_t(grown))) return false;
  }
  OutlineBox box = conv->box;
  FixedPoint last = conv->last;
  ScanLine* out = static_cast<ScanLine*>(itemsOf(lines)) + lines->count;
  uint32_t kept = 0;
  uint64_t pieces = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const FixedPoint p = points[i];
    box.xMin = std::min(box.xMin, p.x), box.yMin = std::min(box.yMin, p.y);
    box.xMax = std::max(box.xMax, p.x), box.yMax = std::max(box.yMax, p.y);
    if (p.y != last.y) {  // horizontal edges carry no area
      out[kept++] = ScanLine{last, p};
      pieces += uint64_t(abs64(floorPixel(p.x) - floorPixel(last.x)) + abs64(floorPixel(p.y) - floorPixel(last.y)) + 1);
    }
    last = p;
  }
  lines->count += kept;
  conv->linePieces += pieces;
  conv->box = box;
  conv->last = last;
  conv->contourOpen = conv->contourOpen || n > 0;
  return true;
}

// Raised in place: no cubic segment is built and handed on.
void scanQuad(OutlineSink* sink, const PathSegment& s) {
  ScanConverter* conv = converterOf(sink);
  if (flatten::isSmallQuadratic(conv->last, s.p1, s.p2)) {
    if (flatten::isOneLine(conv->last, s.p1, s.p2)) {  // most quadratics of small glyphs
      FlatLine{conv}(s.p2);
      return;
    }
    if (conv->linesFirst) {
      GatheredPoints gathered;
      gathered.count = 0;
      flatten::flattenSmallQuadratic(gathered, conv->last, s.p1, s.p2);
      if (keepSmallCurve(conv, gathered.points, gathered.count)) return;
      for (uint32_t i = 0; i < gathered.count; ++i) FlatLine{conv}(gathered.points[i]);
      return;
    }
    FlatLine line{conv};
    flatten::flattenSmallQuadratic(line, conv->last, s.p1, s.p2);
    return;
  }
  int64_t xs[4], ys[4];
  flatten::raisedControls(conv->last, s.p1, s.p2, xs, ys);
  if (!flatten::flattenControls(FlatLine{conv}, xs, ys)) {
    setEngineStatus(sink->status, kLocationFlatten, kModuleScanConverter, kEngineInvalidGlyph);
  }
}

// The converter's drawing state in locals while a whole glyph's contours are kept as lines: through the
// converter, each line's store could alias the box, the current point and the counts, which were stored
// and loaded again around every line, and every segment was a call through a handler. Each step is the
// handlers' (scanMove, scanLine, scanQuad); what they do rarely (growing the lines, a large quadratic)
// goes through them, with the state handed back first. The box takes the ends of the kept lines when the
// state is handed back, in one pass over them: updated at every point it was a chain of loads and stores
// from one point to the next. Contours whose points all lie near each other (`near`) skip the edges' range
// check.
template <bool near>
struct KeptContours {
  ScanConverter* conv;
  ScanLine* lines;
  uint32_t count, room;
  uint32_t counted;  ///< Lines whose pieces `linePieces` holds.
  uint32_t boxed;    ///< Lines whose ends `box` holds.
  OutlineBox box;
  FixedPoint last, contourStart;
  bool contourOpen;

  void load() {
    lines = static_cast<ScanLine*>(itemsOf(&conv->lines));
    count = counted = boxed = conv->lines.count, room = conv->lines.allocatedCount;
    box = conv->box;
    last = conv->last, contourStart = conv->contourStart, contourOpen = conv->contourOpen;
  }
  // The new lines' pieces, for the limit on them: a line inside the box of its ends is cut into at most
  // one piece more than the box has columns and rows. Where that bound keeps within the limit it stands for their
  // count; elsewhere every line is counted again, which is the count the limit is checked against.
  void countPieces() {
    const uint64_t added = count - counted;
    if (added == 0) return;
    OutlineBox b = box;
    addToBox(&b, contourStart);  // the one end of a line the box may not hold yet
    const uint64_t most = uint64_t(floorPixel(b.xMax) - floorPixel(b.xMin) + floorPixel(b.yMax) - floorPixel(b.yMin) + 1);
    const uint64_t bound = conv->pieces.count + conv->linePieces + added * most;
    if (conv->pieceLimit != 0 && bound <= conv->pieceLimit) {
      conv->linePieces += added * most;
    } else {
      uint64_t pieces = 0;
      for (uint32_t k = 0; k < count; ++k) {
        const FixedPoint a = lines[k].from, p = lines[k].to;
        pieces += uint64_t(abs64(floorPixel(p.x) - floorPixel(a.x)) + abs64(floorPixel(p.y) - floorPixel(a.y)) + 1);
      }
      conv->linePieces = pieces;
    }
    counted = count;
  }
  // Every point drawn is the end of a kept line or of a horizontal edge, whose ends `to` takes at once.
  void boxLines() {
    OutlineBox b = box;
    for (uint32_t k = boxed; k < count; ++k) {
      const FixedPoint p = lines[k].to;
      b.xMin = std::min(b.xMin, p.x), b.yMin = std::min(b.yMin, p.y);
      b.xMax = std::max(b.xMax, p.x), b.yMax = std::max(b.yMax, p.y);
    }
    box = b;
    boxed = count;
  }
  void store() {
    boxLines();
    conv->lines.count = count;
    countPieces();
    conv->box = box;
    conv->last = last, conv->contourStart = contourStart, conv->contourOpen = contourOpen;
  }
  // addEdge's kept line from the current point, and the box and current point as FlatLine leaves them.
  [[gnu::always_inline]] void to(FixedPoint p) {
    if (p.y != last.y) {  // horizontal edges carry no area
      // Edges of at most INT32_MAX each way, as edgeInRange takes them, in one unsigned comparison each.
      constexpr uint64_t kReach = 2 * uint64_t(INT32_MAX);
      if (count == room || (!near && (uint64_t(int64_t(p.x) - last.x + INT32_MAX) > kReach ||
                                      uint64_t(int64_t(p.y) - last.y + INT32_MAX) > kReach))) {
        [[unlikely]] store();
        addToBox(&conv->box, p);
        addLine(conv, last, p);  // grows the lines, or reports the failure or the edge out of range
        load();
      } else {
        lines[count++] = ScanLine{last, p};  // its end goes into the box with boxLines
      }
    } else {
      box.xMin = std::min(box.xMin, p.x), box.yMin = std::min(box.yMin, p.y);
      box.xMax = std::max(box.xMax, p.x), box.yMax = std::max(box.yMax, p.y);
    }
    last = p;
    contourOpen = true;
  }
  [[gnu::always_inline]] void move(FixedPoint p) {
    if (contourOpen && !(last == contourStart)) to(contourStart);  // closeContour
    contourOpen = false;
    contourStart = last = p;
    markContour(conv, count);
  }
  [[gnu::always_inline]] void line(FixedPoint p) { to(p); }
  [[gnu::always_inline]] void quad(FixedPoint control, FixedPoint p) {
    if (flatten::isSmallQuadratic(last, control, p)) {
      if (flatten::isOneLine(last, control, p)) {
        to(p);
        return;
      }
      // Gathered first, so that the state stays in registers over the flattening.
      GatheredPoints gathered;
      gathered.count = 0;
      flatten::flattenSmallQuadratic(gathered, last, control, p);
      for (uint32_t i = 0; i < gathered.count; ++i) to(gathered.points[i]);
      return;
    }
    store();
    PathSegment seg{};
    seg.kind = kSegmentQuad;
    seg.p0 = last, seg.p1 = control, seg.p2 = p;
    scanQuad(conv, seg);
    load();
  }
};

// Clamped first, without a branch: the formula gives 0 at 0 and 255 at 2^16.
uint8_t coverageByte(int64_t area) {
  const uint64_t a = uint64_t(std::clamp<int64_t>(area, 0, kOne));  // not negative: the division is a shift
  return uint8_t((a - a / 256 + 128) >> 8);
}

// coverageByte for a row whose check holds, without the clamp: there every value lies within the sums'
// slack of [0, 2^16], 16 units, where the same formula with arithmetic shifts gives 0 below and 255 above.
// A row that fails is written again the exact way.
uint8_t checkedCoverageByte(int64_t area) { return uint8_t((area - (area >> 8) + 128) >> 8); }

// Fills n bytes with v. Most runs between a row's visited cells are a few bytes long, which a library
// call costs more than it fills: those are written as two overlapping stores. The shortest come first:
// neighbouring visited cells leave none at all.
[[gnu::always_inline]] inline void fillRun(uint8_t* p, uint8_t v, size_t n) {
  if (n < 4) {
    if (n > 0) p[0] = v, p[n / 2] = v, p[n - 1] = v;
  } else if (n > 16) {
    std::memset(p, v, n);
  } else if (n >= 8) {
    const uint64_t pattern = uint64_t(v) * 0x0101010101010101u;
    std::memcpy(p, &pattern, 8);
    std::memcpy(p + n - 8, &pattern, 8);
  } else {
    const uint32_t pattern = uint32_t(v) * 0x01010101u;
    std::memcpy(p, &pattern, 4);
    std::memcpy(p + n - 4, &pattern, 4);
  }
}

// The same where the 16 bytes from p may all be written: a row written left to right writes what lies past
// the run again later, and the next row after it. `end` is the end of the coverage, which nothing passes.
// Most runs between visited cells are short or empty, and their lengths follow no pattern a branch on them
// could learn.
[[gnu::always_inline]] inline void fillAhead(uint8_t* p, uint8_t v, size_t n, const uint8_t* end) {
  if (n <= 16 && end - p >= 16) {
    const uint64_t pattern = uint64_t(v) * 0x0101010101010101u;
    std::memcpy(p, &pattern, 8);
    std::memcpy(p + 8, &pattern, 8);
  } else {
    fillRun(p, v, n);
  }
}

struct WindingStep {
  Fixed y;
  int32_t winding;
};

// A piece unpacked into 16.16 device coordinates, for cells the sweep visits with several pieces.
struct CellPiece {
  Fixed xLow, yLow, xHigh, yHigh;
  int32_t direction;
};

struct ActivePiece {
  const CellPiece* piece;
  int64_t xu, xv;
};

// A vertical piece skips the division, which would give 0 to add.
[[gnu::always_inline]] inline int64_t xAt(const CellPiece& p, int64_t y) {
  if (y <= p.yLow || p.xLow == p.xHigh) return p.xLow;
  if (y >= p.yHigh) return p.xHigh;
  return lerp(p.xLow, int64_t(p.xHigh) - p.xLow, y - p.yLow, int64_t(p.yHigh) - p.yLow);
}

// Orders the pieces of one cell by lower end (and x there). Pieces with the same lower end may come in
// any order: the sweep orders them by x. Cells hold few pieces.
void sortCell(ScanPiece* p, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i) {
    const ScanPiece x = p[i];
    uint32_t j = i;
    while (j > 0 && p[j - 1].order > x.order) {
      p[j] = p[j - 1];
      --j;
    }
    p[j] = x;
  }
}

CellPiece unpack(const ScanPiece& p, int64_t left, int64_t bottom) {
  return CellPiece{Fixed(left + int64_t(p.order & 0x1FFFF)), Fixed(bottom + int64_t((p.order >> 17) & 0x1FFFF)),
                   Fixed(left + int64_t(p.xHighUp >> 1)), Fixed(bottom + int64_t(p.yHighLessOne) + 1),
                   (p.xHighUp & 1) != 0 ? 1 : -1};
}

struct CellResult {
  int64_t area;    // 16.16 pixel area of the cell
  int64_t inside;  // 16.16 height of the cell's right edge that lies inside
};

// A cell whose pieces do not overlap in height: most hold one, and a contour's vertex inside a cell
// leaves two that meet there. At most one piece lies under any height, so nothing is sorted and nothing
// crosses. The left edge's winding steps cut the pieces where the full sweep would, so the areas come
// out the same to the last bit. `p[0, n)` are sorted by their lower ends.
[[gnu::always_inline]] inline CellResult stackedCells(const ElementArray* in, ElementArray* out, const CellPiece* p,
                                                     uint32_t n, int64_t bottom, int64_t right) {
  const int64_t top = bottom + kOne;
  const WindingStep* steps = static_cast<const WindingStep*>(itemsOf(in));
  const uint32_t stepCount = itemCount(in);
  // Each piece adds at most two steps to the right edge: where it starts and where it ends.
  const uint64_t room = uint64_t(stepCount) + 2 * uint64_t(n);
  if (out->allocatedCount < room) {
    if (room > UINT32_MAX) setEngineStatus(out->status, kLocationRange, kModuleScanConverter, kEngineValueOutOfRange);
    if (room > UINT32_MAX || !growArray(out, uint32_t(room < 16 ? 16 : room))) {
      clearArray(out);
      return {0, 0};
    }
  }
  WindingStep* o = static_cast<WindingStep*>(itemsOf(out));
  uint32_t m = 0;
  auto push = [&](int64_t y, int32_t w) {
    if (m == 0 || o[m - 1].winding != w) o[m++] = WindingStep{Fixed(y), w};
  };
  int64_t area = 0, inside = 0;  // area in 32.32
  uint32_t next = 0;
  for (uint32_t k = 0; k < stepCount; ++k) {
    const int64_t lo = k == 0 ? bottom : steps[k].y;
    const int64_t hi = k + 1 < stepCount ? steps[k + 1].y : top;
    const int32_t w = steps[k].winding;
    // [lo, hi) alternates between runs along a piece and gaps where the left winding carries on.
    for (int64_t y = lo; y < hi;) {
      while (next < n && p[next].yHigh <= y) ++next;
      if (next < n && p[next].yLow <= y) {
        const CellPiece& q = p[next];
        const int64_t b = hi < q.yHigh ? hi : q.yHigh;
        const int32_t wn = w + q.direction;
        const int64_t toRight = right - ((xAt(q, y) + xAt(q, b)) >> 1);
        const int64_t across = w == 0 ? toRight : (wn == 0 ? kOne - toRight : kOne);
        area += across * (b - y);
        if (wn != 0) inside += b - y;
        push(y, wn);
        y = b;
      } else {
        const int64_t b = next < n && p[next].yLow < hi ? p[next].yLow : hi;
        if (w != 0) area += kOne * (b - y), inside += b - y;
        push(y, w);
        y = b;
      }
    }
  }
  out->count = m;
  return {(area + 0x8000) >> 16, inside};
}

CellResult stackedCell(const ElementArray* in, ElementArray* out, const CellPiece* p, uint32_t n, int64_t bottom,
                       int64_t right) {
  return stackedCells(in, out, p, n, bottom, right);
}

// The same for a cell of one piece (the compiler drops the loops over pieces).
CellResult stackedPiece(const ElementArray* in, ElementArray* out, const CellPiece& p, int64_t bottom, int64_t right) {
  return stackedCells(in, out, &p, 1, bottom, right);
}

// Sweeps one cell from the row's bottom to its top in sub-intervals where no two pieces cross. `in`
// holds the winding steps of the cell's left edge, `out` receives those of its right edge.
// `cellPieces[0, end)` are the cell's pieces, sorted by their lower ends.
CellResult sweepCell(ScanConverter* conv, const ElementArray* in, ElementArray* out, const CellPiece* cellPieces,
                     uint32_t end, int64_t column, int64_t row) {
  const uint32_t begin = 0;
  const int64_t bottom = row * kOne, top = bottom + kOne, right = (column + 1) * kOne;
  clearArray(out);
  const WindingStep* steps = static_cast<const WindingStep*>(itemsOf(in));
  const uint32_t stepCount = itemCount(in);
  auto pushStep = [&](int64_t y, int32_t w) {
    const uint32_t n = out->count;
    if (n > 0 && static_cast<WindingStep*>(itemsOf(out))[n - 1].winding == w) return;
    if (n == out->allocatedCount && !growArray(out, n < 16 ? 16 : (n > UINT32_MAX / 2 ? UINT32_MAX : n * 2))) return;
    static_cast<WindingStep*>(itemsOf(out))[out->count++] = WindingStep{Fixed(y), w};
  };

  if (conv->active.allocatedCount < end - begin && !growArray(&conv->active, end - begin)) return {0, 0};
  ActivePiece* act = static_cast<ActivePiece*>(itemsOf(&conv->active));
  uint32_t n = 0;
  uint32_t stepIndex = 0;
  int64_t area = 0;  // 32.32
  int64_t inside = 0;
  int64_t u = bottom;
  uint32_t next = begin;
  while (u < top && *conv->status == 0) {
    // A piece's x at u is known from the interval below it, except for pieces entering here.
    while (next != end && cellPieces[next].yLow <= u) {
      act[n] = ActivePiece{&cellPieces[next], xAt(cellPieces[next], u), 0};
      ++n, ++next;
    }
    while (stepIndex + 1 < stepCount && steps[stepIndex + 1].y <= u) ++stepIndex;
    const int32_t leftWinding = stepCount > 0 ? steps[stepIndex].winding : 0;
    int64_t v = top;
    if (stepIndex + 1 < stepCount) v = std::min<int64_t>(v, steps[stepIndex + 1].y);
    if (next != end) v = std::min<int64_t>(v, cellPieces[next].yLow);
    for (uint32_t i = 0; i < n; ++i) v = std::min<int64_t>(v, act[i].piece->yHigh);
    for (uint32_t i = 0; i < n; ++i) act[i].xv = xAt(*act[i].piece, v);
    // Insertion sort: cells hold few pieces.
    for (uint32_t i = 1; i < n; ++i) {
      const ActivePiece a = act[i];
      uint32_t j = i;
      while (j > 0 && (act[j - 1].xu > a.xu || (act[j - 1].xu == a.xu && act[j - 1].xv > a.xv))) {
        act[j] = act[j - 1];
        --j;
      }
      act[j] = a;
    }
    // Shorten the interval to the lowest crossing of two neighbours, so the order holds throughout.
    for (int round = 0; round < 8 && n > 1; ++round) {
      // The tolerance is at least 4: its division waits until a pair is out of order by more.
      int64_t tolerance = 0;
      int64_t crossing = v;
      for (uint32_t i = 0; i + 1 < n; ++i) {
        if (act[i].xv <= act[i + 1].xv + 4) continue;
        if (tolerance == 0) tolerance = v - u >= kOne / 4 ? 4 : (v - u <= 3 ? kOne / 4 : kOne / (v - u));
        if (act[i].xv > act[i + 1].xv + tolerance) {
          const int64_t du = act[i + 1].xu - act[i].xu, dv = act[i + 1].xv - act[i].xv;
          int64_t y = u + ((v - u) * du) / (du - dv);
          if (y <= u) y = u + 1;
          crossing = std::min(crossing, y);
        }
      }
      if (crossing == v) break;
      v = crossing;
      for (uint32_t i = 0; i < n; ++i) act[i].xv = xAt(*act[i].piece, v);
    }
    // Covered width under the nonzero rule; linear in y inside the interval, so the midpoint is exact.
    int32_t w = leftWinding;
    int64_t width = w != 0 ? kOne : 0;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t wn = w + act[i].piece->direction;
      const int64_t toRight = right - ((act[i].xu + act[i].xv) >> 1);
      if (w == 0 && wn != 0) width += toRight;
      if (w != 0 && wn == 0) width -= toRight;
      w = wn;
    }
    area += width * (v - u);
    if (w != 0) inside += v - u;
    pushStep(u, w);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (act[i].piece->yHigh > v) act[kept++] = ActivePiece{act[i].piece, act[i].xv, 0};
    }
    n = kept;
    u = v;
  }
  return {(area + 0x8000) >> 16, inside};
}


// The sweep of a cell of a few pieces (at most kMaxFew) taken in local arrays: the same intervals, x
// values, order and widths as sweepCell. False, with nothing written, where two pieces may cross inside
// the cell, which sweepCell then handles.
constexpr uint32_t kMaxFew = 4;
constexpr uint32_t kMaxFewSteps = 64;

bool sweepFew(const CellPiece* cellPieces, uint32_t end, const WindingStep* steps, uint32_t stepCount, int64_t bottom,
              int64_t right, WindingStep* out, uint32_t* outCount, CellResult* result) {
  const int64_t top = bottom + kOne;
  ActivePiece act[kMaxFew];
  uint32_t n = 0, stepIndex = 0, next = 0, m = 0;
  int64_t area = 0, inside = 0;
  int64_t u = bottom;
  while (u < top) {
    while (next != end && cellPieces[next].yLow <= u) {
      act[n] = ActivePiece{&cellPieces[next], xAt(cellPieces[next], u), 0};
      ++n, ++next;
    }
    while (stepIndex + 1 < stepCount && steps[stepIndex + 1].y <= u) ++stepIndex;
    const int32_t leftWinding = stepCount > 0 ? steps[stepIndex].winding : 0;
    int64_t v = top;
    if (stepIndex + 1 < stepCount) v = std::min<int64_t>(v, steps[stepIndex + 1].y);
    if (next != end) v = std::min<int64_t>(v, cellPieces[next].yLow);
    for (uint32_t i = 0; i < n; ++i) v = std::min<int64_t>(v, act[i].piece->yHigh);
    for (uint32_t i = 0; i < n; ++i) act[i].xv = xAt(*act[i].piece, v);
    for (uint32_t i = 1; i < n; ++i) {
      const ActivePiece a = act[i];
      uint32_t j = i;
      while (j > 0 && (act[j - 1].xu > a.xu || (act[j - 1].xu == a.xu && act[j - 1].xv > a.xv))) {
        act[j] = act[j - 1];
        --j;
      }
      act[j] = a;
    }
    // Neighbours out of order by more than the sweep's least tolerance: it may shorten the interval.
    for (uint32_t i = 0; i + 1 < n; ++i) {
      if (act[i].xv > act[i + 1].xv + 4) return false;
    }
    int32_t w = leftWinding;
    int64_t width = w != 0 ? kOne : 0;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t wn = w + act[i].piece->direction;
      const int64_t toRight = right - ((act[i].xu + act[i].xv) >> 1);
      if (w == 0 && wn != 0) width += toRight;
      if (w != 0 && wn == 0) width -= toRight;
      w = wn;
    }
    area += width * (v - u);
    if (w != 0) inside += v - u;
    if (m == 0 || out[m - 1].winding != w) {
      if (m == kMaxFewSteps) return false;
      out[m++] = WindingStep{Fixed(u), w};
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (act[i].piece->yHigh > v) act[kept++] = ActivePiece{act[i].piece, act[i].xv, 0};
    }
    n = kept;
    u = v;
  }
  *outCount = m;
  *result = CellResult{(area + 0x8000) >> 16, inside};
  return true;
}

// Cells the summing grid may hold; a larger glyph is swept row by row as before.
constexpr uint64_t kMaxGridCells = uint64_t{1} << 18;

// Where the winding along a row's cell edges is not 0, as sorted disjoint intervals of heights in the cell
// (16.16 offsets), and the one sign it has there. A run of pieces in the winding's direction must lie
// where it is 0, one against it where it is not: then the winding stays within 0 and the sign.
struct RowWinding {
  static constexpr uint32_t kMaxIntervals = 8;
  static constexpr uint32_t kFullSpan = uint32_t(kOne - 1) << 16;  // a run from 0 to 2^16
  int32_t lo[kMaxIntervals], hi[kMaxIntervals];
  uint32_t n;
  int32_t sign;

  void insert(uint32_t i, int32_t a, int32_t b) {
    for (uint32_t k = n; k > i; --k) lo[k] = lo[k - 1], hi[k] = hi[k - 1];
    lo[i] = a, hi[i] = b, ++n;
  }
  void erase(uint32_t i) {
    for (uint32_t k = i; k + 1 < n; ++k) lo[k] = lo[k + 1], hi[k] = hi[k + 1];
    --n;
  }
  // The run from a to b in direction d; false where the winding would leave 0 and the sign.
  bool apply(int32_t a, int32_t b, int32_t d) {
    if (sign == 0) sign = d;  // nothing is inside yet: the first run sets the sign
    if (d == sign) {
      uint32_t i = 0;
      while (i < n && hi[i] <= a) ++i;
      if (i < n && lo[i] < b) return false;
      const bool below = i > 0 && hi[i - 1] == a, above = i < n && lo[i] == b;
      if (below && above) {
        hi[i - 1] = hi[i];
        erase(i);
      } else if (below) {
        hi[i - 1] = b;
      } else if (above) {
        lo[i] = a;
      } else {
        if (n == kMaxIntervals) return false;
        insert(i, a, b);
      }
      return true;
    }
    uint32_t i = 0;
    while (i < n && hi[i] < b) ++i;
    if (i == n || lo[i] > a) return false;
    const bool keepBelow = lo[i] < a, keepAbove = b < hi[i];
    if (keepBelow && keepAbove) {
      if (n == kMaxIntervals) return false;
      insert(i + 1, b, hi[i]);
      hi[i] = a;
    } else if (keepBelow) {
      hi[i] = a;
    } else if (keepAbove) {
      lo[i] = b;
    } else {
      erase(i);
    }
    return true;
  }
  // The winding steps along the edge, from the cell's bottom up, as the sweep takes them.
  uint32_t toSteps(WindingStep* steps, int64_t bottom) const {
    uint32_t m = 0;
    if (n == 0 || lo[0] > 0) steps[m++] = WindingStep{Fixed(bottom), 0};
    for (uint32_t i = 0; i < n; ++i) {
      steps[m++] = WindingStep{Fixed(bottom + lo[i]), sign};
      if (hi[i] < kOne) steps[m++] = WindingStep{Fixed(bottom + hi[i]), 0};
    }
    return m;
  }
  // Takes the steps the sweep left on a cell's right edge; false where they leave 0 and one sign.
  bool fromSteps(const WindingStep* steps, uint32_t m, int64_t bottom) {
    n = 0;
    for (uint32_t k = 0; k < m; ++k) {
      const int32_t w = steps[k].winding;
      if (w == 0) continue;
      if (sign == 0 && (w == 1 || w == -1)) sign = w;
      if (w != sign) return false;
      const int32_t a = k == 0 ? 0 : int32_t(steps[k].y - bottom);
      const int32_t b = k + 1 < m ? int32_t(steps[k + 1].y - bottom) : int32_t(kOne);
      if (a >= b) continue;
      if (n > 0 && hi[n - 1] == a) {
        hi[n - 1] = b;
      } else {
        if (n == kMaxIntervals) return false;
        lo[n] = a, hi[n] = b, ++n;
      }
    }
    return true;
  }
  // A cell of one run, or of two apart in height (touching is apart); false for anything else.
  bool applyCell(const CoverCell& c) {
    auto low = [&](int k) { return int32_t(c.span[k] & 0xFFFF); };
    auto high = [&](int k) { return int32_t(c.span[k] >> 16) + 1; };
    if (c.runs == 1 && c.span[0] == kFullSpan) {
      // A run through the whole height (edges crossing the row): apply's outcome without its searches. In
      // the winding's direction it needs the winding 0 all along, against it the winding inside all along.
      const int32_t d = c.direction[0];
      if (sign == 0) sign = d;
      if (d == sign) {
        if (n != 0) return false;
        lo[0] = 0, hi[0] = int32_t(kOne), n = 1;
        return true;
      }
      if (n != 1 || lo[0] != 0 || hi[0] != int32_t(kOne)) return false;
      n = 0;
      return true;
    }
    if (c.runs == 1) return apply(low(0), high(0), c.direction[0]);
    if (c.runs == 2 && (high(0) <= low(1) || high(1) <= low(0))) {
      const RowWinding before = *this;  // a cell that fails leaves the winding as it found it
      if (apply(low(0), high(0), c.direction[0]) && apply(low(1), high(1), c.direction[1])) return true;
      *this = before;
    }
    return false;
  }
};

// Calls visit(column) for each cell of a row marked in `rowBits`, left to right, clearing the marks; stops
// early, and answers false, when visit does.
template <class Visit>
[[gnu::always_inline]] inline bool visitMarked(uint64_t* rowBits, uint32_t words, Visit&& visit) {
  for (uint32_t k = 0; k < words; ++k) {
    uint64_t bits = rowBits[k];
    rowBits[k] = 0;
    while (bits != 0) {
      const uint32_t c = k * 64 + uint32_t(std::countr_zero(bits));
      bits &= bits - 1;
      if (!visit(c)) return false;
    }
  }
  return true;
}

// Grows an array kept zero between glyphs to n items, zeroing what is not known to be zero.
bool prepareZeroed(ElementArray* a, uint32_t* clean, uint32_t n) {
  setItemCount(a, n);
  if (itemCount(a) != n) return false;
  if (*clean < n) {
    std::memset(static_cast<uint8_t*>(itemsOf(a)) + size_t(*clean) * a->itemSize, 0, size_t(n - *clean) * a->itemSize);
    *clean = n;
  }
  return true;
}

// Adds each piece's signed area and cover to its cell, marks the cell, links the piece into the cell's
// list and lengthens or adds the cell's runs. Kept out of line: it wants every register.
[[gnu::noinline]] void sumPieces(CoverCell* cells, uint64_t* touched, uint32_t* links, const ScanPiece* pieces,
                                 uint32_t count, int64_t x0, int64_t y0, uint32_t columns, uint32_t rows) {
  const uint32_t words = (columns + 63) / 64;
  const int64_t firstColumn = kColumnBias + x0;
  for (uint32_t k = 0; k < count; ++k) {
    const ScanPiece& p = pieces[k];
    // A piece on the right edge of the bounds (a vertical edge there) adds nothing, as in the sweep.
    const uint64_t c = uint64_t(int64_t(p.order >> 34) - firstColumn), r = uint64_t(int64_t(p.row) - y0);
    if (c >= columns || r >= rows) continue;
    const int32_t yl = int32_t((p.order >> 17) & 0x1FFFF), yh = int32_t(p.yHighLessOne) + 1;
    const int64_t xl = int64_t(p.order & 0x1FFFF), xh = int64_t(p.xHighUp >> 1);
    const bool up = (p.xHighUp & 1) != 0;
    const int32_t d = up ? 1 : -1;
    CoverCell& cell = cells[r * columns + c];
    const int64_t height = yh - yl, area = (kOne - ((xl + xh) >> 1)) * height;  // the direction by a negation
    cell.area += up ? area : -area;
    cell.cover += up ? height : -height;
    touched[r * words + (c >> 6)] |= uint64_t(1) << (c & 63);
    links[k] = cell.last;
    cell.last = k + 1;
    const uint32_t span = uint32_t(yl) | (uint32_t(yh - 1) << 16);
    if (cell.runs == 0) {
      cell.runs = 1, cell.span[0] = span, cell.direction[0] = int8_t(d);
    } else if (cell.runs < 3) {
      // A piece meeting a run of its direction end to end lengthens it.
      bool joined = false;
      for (uint32_t i = 0; i < cell.runs && !joined; ++i) {
        if (cell.direction[i] != d) continue;
        const int32_t rl = int32_t(cell.span[i] & 0xFFFF), rh = int32_t(cell.span[i] >> 16) + 1;
        if (rh == yl) {
          cell.span[i] = uint32_t(rl) | (uint32_t(yh - 1) << 16), joined = true;
        } else if (rl == yh) {
          cell.span[i] = uint32_t(yl) | (uint32_t(rh - 1) << 16), joined = true;
        }
      }
      if (!joined && cell.runs == 2) {
        cell.runs = 3;
      } else if (!joined) {
        cell.runs = 2, cell.span[1] = span, cell.direction[1] = int8_t(d);
      }
    }
  }
}

// Sweeps a cell on its own, on the winding steps the row has come to, and takes the steps it leaves on
// its right edge. Its pieces in the order they came, then by lower end, as the sort leaves them. 1 when
// the winding there stays within 0 and the row's sign, 0 when the row must be swept, -1 on failure.
[[gnu::noinline]] int32_t sweepOnItsOwn(ScanConverter* conv, RowWinding* winding, const CoverCell& cell,
                                        const uint32_t* links, const ScanPiece* pieces, int64_t column, int64_t row,
                                        CellResult* result) {
  uint32_t n = 0;
  for (uint32_t i = cell.last; i != 0; i = links[i - 1]) ++n;
  const int64_t left = column * kOne, bottom = row * kOne;
  WindingStep in[2 * RowWinding::kMaxIntervals + 1];
  const uint32_t inCount = winding->toSteps(in, bottom);
  if (n <= kMaxFew) {
    ScanPiece own[kMaxFew];
    CellPiece few[kMaxFew];
    uint32_t m = n;
    for (uint32_t i = cell.last; i != 0; i = links[i - 1]) own[--m] = pieces[i - 1];
    sortCell(own, n);
    for (uint32_t i = 0; i < n; ++i) few[i] = unpack(own[i], left, bottom);
    WindingStep out[kMaxFewSteps];
    uint32_t outCount = 0;
    if (sweepFew(few, n, in, inCount, bottom, left + kOne, out, &outCount, result)) {
      return winding->fromSteps(out, outCount, bottom) ? 1 : 0;
    }
  }
  ElementArray* stepsIn = &conv->windingIn;
  ElementArray* stepsOut = &conv->windingOut;
  // Both step arrays keep room for the shortest cells, which the row sweep writes without asking.
  constexpr uint32_t kRoom = 2 * RowWinding::kMaxIntervals + 1;
  if ((stepsIn->allocatedCount < kRoom && !growArray(stepsIn, kRoom)) ||
      (stepsOut->allocatedCount < kRoom && !growArray(stepsOut, kRoom))) {
    return -1;
  }
  setItemCount(&conv->byRow, n);
  setItemCount(&conv->cell, n);
  if (*conv->status != 0) return -1;
  ScanPiece* own = static_cast<ScanPiece*>(itemsOf(&conv->byRow));
  uint32_t m = n;
  for (uint32_t i = cell.last; i != 0; i = links[i - 1]) own[--m] = pieces[i - 1];
  sortCell(own, n);
  CellPiece* cellPieces = static_cast<CellPiece*>(itemsOf(&conv->cell));
  bool stacked = true;
  for (uint32_t i = 0; i < n; ++i) {
    cellPieces[i] = unpack(own[i], left, bottom);
    if (i > 0 && cellPieces[i - 1].yHigh > cellPieces[i].yLow) stacked = false;
  }
  std::memcpy(itemsOf(stepsIn), in, sizeof(WindingStep) * inCount);
  stepsIn->count = inCount;
  *result = stacked ? stackedCell(stepsIn, stepsOut, cellPieces, n, bottom, left + kOne)
                    : sweepCell(conv, stepsIn, stepsOut, cellPieces, n, column, row);
  if (*conv->status != 0) return -1;
  return winding->fromSteps(static_cast<const WindingStep*>(itemsOf(stepsOut)), itemCount(stepsOut), bottom) ? 1 : 0;
}

// Sums the pieces into the grid and writes every row whose check holds; the others are listed in
// `sweptRows`, their bytes left to the sweep. False when the grid cannot be had (every row is swept then).
bool sumRows(ScanConverter* conv, EngineGlyphBitmap* bitmap, const ScanPiece* pieces, uint32_t count, int64_t x0,
             int64_t y0, uint32_t columns, uint32_t rows) {
  const uint32_t words = (columns + 63) / 64;
  if (!prepareZeroed(&conv->cells, &conv->cleanCells, rows * columns) ||
      !prepareZeroed(&conv->touched, &conv->cleanWords, rows * words)) {
    return false;
  }
  setItemCount(&conv->links, count);
  if (itemCount(&conv->links) != count) return false;
  uint32_t* links = static_cast<uint32_t*>(itemsOf(&conv->links));
  CoverCell* cells = static_cast<CoverCell*>(itemsOf(&conv->cells));
  uint64_t* touched = static_cast<uint64_t*>(itemsOf(&conv->touched));
  // Until every row has been read (which zeroes its cells again) the grid is not known to be zero.
  const uint32_t cleanCells = conv->cleanCells, cleanWords = conv->cleanWords;
  conv->cleanCells = conv->cleanWords = 0;
  sumPieces(cells, touched, links, pieces, count, x0, y0, columns, rows);
  clearArray(&conv->sweptRows);
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* out = bitmap->buffer + size_t(r) * columns;
    CoverCell* rowCells = cells + size_t(r) * columns;
    uint64_t* rowBits = touched + size_t(r) * words;
    RowWinding winding;
    winding.n = 0, winding.sign = 0;
    int64_t cover = 0;  // of the cells left of the next one, 16.16
    uint32_t column = 0;
    // The inside height carried from the last cell read, turned into a byte only where a run is filled:
    // most visited cells have a visited neighbour.
    int64_t carry = 0;
    bool summed = true;
    const bool visited = visitMarked(rowBits, words, [&](uint32_t c) {
      CoverCell& cell = rowCells[c];
      if (!summed) {
        // The row is swept: its cells are only emptied.
      } else if (winding.applyCell(cell)) {
        if (c > column) fillRun(out + column, coverageByte(carry), c - column);
        const int64_t area = winding.sign * (kOne * cover + cell.area);
        out[c] = coverageByte((area + 0x8000) >> 16);
        cover += cell.cover;
        carry = winding.sign * cover;
        column = c + 1;
      } else {
        // Runs overlapping in height, or more runs: the cell is swept on its own.
        CellResult result{0, 0};
        const int32_t kept = sweepOnItsOwn(conv, &winding, cell, links, pieces, x0 + int64_t(c), y0 + int64_t(r), &result);
        if (kept < 0) return false;  // the visit stops
        if (kept > 0) {
          if (c > column) fillRun(out + column, coverageByte(carry), c - column);
          out[c] = coverageByte(result.area);
          cover += cell.cover;
          carry = result.inside;
          column = c + 1;
        } else {
          summed = false;
        }
      }
      cell = CoverCell{};
      return true;
    });
    if (!visited) return false;
    if (summed) {
      if (columns > column) fillRun(out + column, coverageByte(carry), columns - column);
    } else {
      pushItem(&conv->sweptRows, &r);
    }
  }
  if (*conv->status != 0) return false;
  conv->cleanCells = cleanCells, conv->cleanWords = cleanWords;
  return true;
}

// The lines' grid. Values a row may take where its winding keeps to 0 and one sign: the areas' rounding
// (the pieces' mean x is floored) stays far inside this slack, 1/4096 pixel, for cells of up to 32 pieces.
constexpr int64_t kSumSlack = int64_t{1} << 20;
constexpr int64_t kFullArea = kOne * kOne;
// Glyphs this small have their rows read cell by cell: most of their cells hold pieces. A larger or a
// tall narrow one has runs of empty or full cells, which the marks skip.
constexpr uint32_t kDenseColumns = 32;
constexpr uint32_t kDenseRows = 32;

// A cell of the lines' grid of at most 64 columns, and the walk of a line through the cells it passes:
// the cell's address, its bit in the row's word and its left edge step with the crossings instead of being
// found again from every piece's midpoint. Each piece lies in the closed cell the walk is in (cutEdge's
// rounding keeps crossings there), and that is its midpoint's cell except for a vertical piece on the
// cell's right edge, which goes the midpoint's way: into the next column, or nowhere on the right edge of
// the bounds. A piece of no height adds nothing; its cell may be marked, which leaves the row's reading
// as it was (the cell reads as the run it lies in). A small glyph's rows are read cell by cell and need no
// marks (`mark` false).
template <bool mark>
struct WalkCell {
  SumCell* cell;
  uint64_t* bits;   ///< The row's word of `touched`.
  uint64_t bit;     ///< The cell's bit in it.
  int64_t left;     ///< The cell's left edge, 16.16.
  int64_t column;   ///< The cell's column in the grid.
  uint32_t columns;

  [[gnu::always_inline]] void add(FixedPoint s, FixedPoint e) {
    const int64_t height = int64_t(e.y) - s.y;
    const int64_t offset = ((int64_t(s.x) + e.x) >> 1) - left;  // in [0, 2^16], 2^16 only on the right edge
    if (offset == kOne) [[unlikely]] {
      if (uint64_t(column + 1) < columns) {
        cell[1].area += kOne * height;
        cell[1].cover += height;
        if constexpr (mark) *bits |= bit << 1;
      }
      return;
    }
    cell->area += (kOne - offset) * height;
    cell->cover += height;
    if constexpr (mark) *bits |= bit;
  }
};

// The walk of the line a -> p (not horizontal, inside the grid's bounds) through a grid of at most 64
// columns: the crossings are cutEdge's, and the pieces of a line inside one column or one row are summed
// into the cell the walk is in; those of a line crossing both ways go to `addPiece`, cutEdge's emit.
template <bool mark, class AddPiece>
[[gnu::always_inline]] inline void walkLine(SumCell* cells, uint64_t* touched, int64_t x0, int64_t y0,
                                            uint32_t columns, FixedPoint a, FixedPoint p, AddPiece&& addPiece) {
  const int64_t dx = int64_t(p.x) - a.x, dy = int64_t(p.y) - a.y;
  const int64_t sy = dy > 0 ? 1 : -1, ady = abs64(dy);
  // The first piece's row and column: those it leaves the start toward.
  const int64_t row = dy > 0 ? floorPixel(a.y) : ceilPixel(a.y) - 1;
  int64_t by = (dy > 0 ? row + 1 : row) * kOne;  // the next row boundary
  const int64_t rowStep = sy * int64_t(columns);
  if (dx == 0) {  // vertical: one column, whose offset is the same for every piece
    const int64_t column = floorPixel(a.x) - x0;
    if (uint64_t(column) >= columns) return;  // on the right edge of the bounds: adds nothing
    const int64_t across = kOne - (a.x & (kOne - 1));
    SumCell* cell = cells + (row - y0) * int64_t(columns) + column;
    uint64_t* bits = touched + (row - y0);
    const uint64_t bit = uint64_t(1) << column;
    int64_t from = a.y;
    for (; (by - a.y) * sy < ady; by += sy * kOne) {
      const int64_t height = by - from;
      cell->area += across * height, cell->cover += height;
      if constexpr (mark) *bits |= bit;
      cell += rowStep, bits += sy, from = by;
    }
    const int64_t height = p.y - from;
    cell->area += across * height, cell->cover += height;
    if constexpr (mark) *bits |= bit;
    return;
  }
  const int64_t sx = dx > 0 ? 1 : -1, adx = abs64(dx);
  const int64_t firstColumn = dx > 0 ? floorPixel(a.x) : ceilPixel(a.x) - 1;
  int64_t bx = (dx > 0 ? firstColumn + 1 : firstColumn) * kOne;  // the next column boundary
  // Set up only for the lines that walk: those crossing both ways go to addPiece.
  auto startWalk = [&] {
    return WalkCell<mark>{cells + (row - y0) * int64_t(columns) + (firstColumn - x0), touched + (row - y0),
                    uint64_t(1) << (firstColumn - x0), firstColumn * kOne, firstColumn - x0, columns};
  };
  // The bit moves one place a column, left or right: a rotation by 1 or 63, as it never leaves the word.
  const int rotation = dx > 0 ? 1 : 63;
  int64_t distX = (bx - a.x) * sx, distY = (by - a.y) * sy;
  if (distX >= adx && distY >= ady) {  // inside one cell
    startWalk().add(a, p);
    return;
  }
  // Each stepper holds its axis's crossing of the other coordinate, signed, at its next boundary.
  struct Stepper {
    int64_t at, remainder, stepAt, stepRemainder, divisor, carryAt;
    void start(int64_t origin, int64_t sign, int64_t along, int64_t dist, int64_t across, int64_t crossings) {
      const int64_t n = across * dist + along / 2;
      at = origin + sign * (n / along), remainder = n % along, divisor = along, carryAt = sign;
      stepAt = stepRemainder = 0;
      if (crossings > 1) stepAt = sign * ((across * kOne) / along), stepRemainder = (across * kOne) % along;
    }
    // Masks, not selections: gcc made branches of these, and a diagonal's crossings follow no pattern.
    void advance(bool take) {
      const int64_t taken = -int64_t(take);
      at += stepAt & taken;
      remainder += stepRemainder & taken;
      const int64_t carry = -int64_t(remainder >= divisor);
      remainder -= divisor & carry;
      at += carryAt & carry;
    }
  };
  const int64_t crossingsX = distX < adx ? ((adx - distX - 1) >> 16) + 1 : 0;
  const int64_t crossingsY = distY < ady ? ((ady - distY - 1) >> 16) + 1 : 0;
  FixedPoint from = a;
  if (crossingsX == 0) {  // rows only
    Stepper atY;
    atY.start(a.x, sx, ady, distY, adx, crossingsY);
    auto walk = startWalk();
    for (int64_t k = 0;;) {  // at least one crossing: none at all is inside one cell
      const FixedPoint q{Fixed(atY.at), Fixed(by)};
      walk.add(from, q);
      from = q;
      by += sy * kOne;
      walk.cell += rowStep, walk.bits += sy;
      if (++k == crossingsY) break;
      atY.advance(true);
    }
    walk.add(from, p);
    return;
  }
  const int64_t columnStep = sx * kOne;
  if (crossingsY == 0) {  // columns only
    Stepper atX;
    atX.start(a.y, sy, adx, distX, ady, crossingsX);
    auto walk = startWalk();
    for (int64_t k = 0;;) {
      const FixedPoint q{Fixed(bx), Fixed(atX.at)};
      walk.add(from, q);
      from = q;
      bx += columnStep;
      walk.cell += sx, walk.bit = std::rotl(walk.bit, rotation), walk.left += columnStep, walk.column += sx;
      if (++k == crossingsX) break;
      atX.advance(true);
    }
    walk.add(from, p);
    return;
  }
  // Crossing both ways: the pieces find their cells from their midpoints, as cutEdge's are. Stepping the
  // cell as well took more registers than the loop has, and its selections became branches, which the
  // irregular order of a diagonal's crossings mispredicts.
  if (crossingsX == 1 && crossingsY == 1) {
    // Most of a small glyph's diagonals: the loop's two crossings in order by the same cross products, a
    // corner as its one point, without the loop (which spills) and its exit.
    const int64_t crossX = distX * ady, crossY = distY * adx;
    const FixedPoint atX{Fixed(bx), Fixed(a.y + sy * ((ady * distX + adx / 2) / adx))};
    const FixedPoint atY{Fixed(a.x + sx * ((adx * distY + ady / 2) / ady)), Fixed(by)};
    const FixedPoint corner{Fixed(bx), Fixed(by)};
    const bool xFirst = crossX < crossY;
    const FixedPoint first = crossX == crossY ? corner : xFirst ? atX : atY;
    const FixedPoint second = crossX == crossY ? corner : xFirst ? atY : atX;
    addPiece(a, first);
    addPiece(first, second);  // no height at a corner: adds nothing
    addPiece(second, p);
    return;
  }
  Stepper atX, atY;
  atX.start(a.y, sy, adx, distX, ady, crossingsX);
  atY.start(a.x, sx, ady, distY, adx, crossingsY);
  // As in cutEdge: the nearer boundary by cross products, without a branch.
  int64_t crossX = distX * ady, crossY = distY * adx;
  const int64_t stepCrossX = kOne * ady, stepCrossY = kOne * adx;
  for (;;) {
    const bool xInside = distX < adx;
    const bool yInside = distY < ady;
    if (!xInside && !yInside) break;
    const bool takeX = xInside && (!yInside || crossX <= crossY);
    const bool takeY = yInside && (!xInside || crossY <= crossX);
    const FixedPoint q{Fixed(takeX ? bx : atY.at), Fixed(takeY ? by : atX.at)};
    bx += takeX ? columnStep : 0, distX += takeX ? kOne : 0, crossX += takeX ? stepCrossX : 0;
    by += takeY ? sy * kOne : 0, distY += takeY ? kOne : 0, crossY += takeY ? stepCrossY : 0;
    atX.advance(takeX);
    atY.advance(takeY);
    addPiece(from, q);
    from = q;
  }
  addPiece(from, p);
}

// Reads the rows of a small glyph's grid cell by cell, zeroing it: an empty cell reads as the run it lies
// in (the cover carried in, already checked, and no sign found where there is none). False when a row's
// sums leave 0 and one sign; the rows above it are only emptied, as the exact way writes every row again.
// Out of line, so that the loop has the registers.
[[gnu::noinline]] bool readDenseRows(SumCell* cells, uint8_t* out, uint32_t columns, uint32_t rows) {
  for (uint32_t r = 0; r < rows; ++r, cells += columns, out += columns) {
    // Until the winding's sign shows, every cell reads 0 and the cover stays 0.
    uint32_t c = 0;
    int64_t sign = 0, area = 0, inside = 0;
    for (; c < columns; ++c) {
      const SumCell cell = cells[c];
      cells[c] = SumCell{0, 0};
      // The area's sign beyond the slack, else the cover's, by selection.
      const int64_t byArea = int64_t(cell.area > kSumSlack) - int64_t(cell.area < -kSumSlack);
      const int64_t byCover = int64_t(cell.cover > 0) - int64_t(cell.cover < 0);
      sign = byArea != 0 ? byArea : byCover;
      area = sign * cell.area, inside = sign * cell.cover;
      if (sign != 0) break;
      out[c] = 0;
    }
    if (c == columns) continue;
    // The cell that showed it, then the rest of the row with the sign known. The row's check takes the
    // largest of area + slack and of the winding inside, both unsigned.
    uint64_t areaHigh = uint64_t(area + kSumSlack), insideHigh = uint64_t(inside);
    out[c] = checkedCoverageByte((area + 0x8000) >> 16);
    // One loop for each sign: the sums enter added or subtracted, without a product per cell.
    auto rest = [&](auto negative) __attribute__((always_inline)) {
      for (++c; c < columns; ++c) {
        const SumCell cell = cells[c];
        cells[c] = SumCell{0, 0};
        if constexpr (negative) {
          area = kOne * inside - cell.area;
          inside -= cell.cover;
        } else {
          area = kOne * inside + cell.area;
          inside += cell.cover;
        }
        areaHigh = std::max(areaHigh, uint64_t(area + kSumSlack));
        insideHigh = std::max(insideHigh, uint64_t(inside));
        out[c] = checkedCoverageByte((area + 0x8000) >> 16);
      }
    };
    if (sign < 0) {
      rest(std::true_type{});
    } else {
      rest(std::false_type{});
    }
    if ((areaHigh > uint64_t(kFullArea + 2 * kSumSlack)) | (insideHigh > uint64_t(kOne))) {
      std::memset(static_cast<void*>(cells + columns), 0, size_t(rows - r - 1) * columns * sizeof(SumCell));
      return false;
    }
  }
  return true;
}

// Cuts the lines into the grid and writes every row. False when a row's sums leave 0 and one sign (the
// grid is zero again, nothing else changed) or the grid cannot be had.
bool sumLines(ScanConverter* conv, EngineGlyphBitmap* bitmap, int64_t x0, int64_t y0, uint32_t columns,
              uint32_t rows) {
  const uint32_t words = (columns + 63) / 64;
  if (!prepareZeroed(&conv->sums, &conv->cleanSums, rows * columns) ||
      !prepareZeroed(&conv->touched, &conv->cleanWords, rows * words)) {
    return false;
  }
  SumCell* cells = static_cast<SumCell*>(itemsOf(&conv->sums));
  uint64_t* touched = static_cast<uint64_t*>(itemsOf(&conv->touched));
  // Until every row has been read (which zeroes its cells again) the grid is not known to be zero.
  const uint32_t cleanSums = conv->cleanSums, cleanWords = conv->cleanWords;
  conv->cleanSums = conv->cleanWords = 0;
  const ScanLine* lines = static_cast<const ScanLine*>(itemsOf(&conv->lines));
  const uint32_t lineCount = itemCount(&conv->lines);
  // Inline in every one of the cutter's call sites: a call per piece costs as much as the piece's sums. A
  // glyph of at most 64 columns (most) marks a row's cells in one word, found without a product.
  auto cutLines = [&](auto oneWord, auto walk, auto mark) {
    // Locals, not the captures: where gcc makes this a call of its own, the captures are read through the
    // closure, again after every cell's store, which may alias them.
    SumCell* const grid = cells;
    uint64_t* const marks = touched;
    const int64_t gridLeft = x0, gridBottom = y0;
    const uint32_t gridColumns = columns, gridRows = rows, gridWords = words, edgeCount = lineCount;
    const ScanLine* const edges = lines;
    auto addPiece = [&](FixedPoint s, FixedPoint e) __attribute__((always_inline)) {
      // Signed: a line keeps one direction, and the height's sign carries it into area and cover.
      const int64_t height = int64_t(e.y) - s.y;
      if (height == 0) return;
      // A piece on the right edge of the bounds (a vertical edge there) lies in the column past them and
      // adds nothing, as in the sweep.
      // The mean x floored: its pixel is the piece's column, its offset there the mean distance from the
      // left edge (the left edge is a whole pixel, so flooring the sum of the offsets gives the same).
      const int64_t midX = (int64_t(s.x) + e.x) >> 1;
      const int64_t col = floorPixel(midX), row = floorPixel((int64_t(s.y) + e.y) >> 1);
      const uint64_t c = uint64_t(col - gridLeft), r = uint64_t(row - gridBottom);
      // A walked line lies inside the bounds, and a piece of some height has its midpoint inside its rows.
      if (c >= gridColumns || (!walk && r >= gridRows)) return;
      SumCell& cell = grid[r * gridColumns + c];
      cell.area += (kOne - (midX & (kOne - 1))) * height;
      cell.cover += height;
      if (!mark) {
      } else if (oneWord) {
        marks[r] |= uint64_t(1) << c;
      } else {
        marks[r * gridWords + (c >> 6)] |= uint64_t(1) << (c & 63);
      }
    };
    for (uint32_t k = 0; k < edgeCount; ++k) {
      if constexpr (walk) {
        walkLine<mark>(grid, marks, gridLeft, gridBottom, gridColumns, edges[k].from, edges[k].to, addPiece);
      } else {
        cutEdge(edges[k].from, edges[k].to, addPiece);
      }
    }
  };
  // The walk needs every line inside the bounds, which the box of their ends gives (the caller's bounds
  // come from it, widened for LCD); the box takes a contour's start only when the contour closes.
  OutlineBox box = conv->box;
  addToBox(&box, conv->contourStart);
  const bool inside = box.xMin >= x0 * kOne && box.yMin >= y0 * kOne && box.xMax <= (x0 + int64_t(columns)) * kOne &&
                      box.yMax <= (y0 + int64_t(rows)) * kOne;
  // A small glyph's rows are read cell by cell: most of their cells hold pieces, and the marks, the runs'
  // fills and their branches cost more than reading the few empty cells.
  const bool dense = inside && columns <= kDenseColumns && rows <= kDenseRows;
  if (dense) {
    cutLines(std::true_type{}, std::true_type{}, std::false_type{});
  } else if (words == 1 && inside) {
    cutLines(std::true_type{}, std::true_type{}, std::true_type{});
  } else if (words == 1) {
    cutLines(std::true_type{}, std::false_type{}, std::true_type{});
  } else {
    cutLines(std::false_type{}, std::false_type{}, std::true_type{});
  }
  // Only cells holding pieces are visited; the runs between them take the cover carried in from the left.
  // In a narrow glyph most visited cells have a visited neighbour, and the branch on an empty run is
  // learnt; in a wide one the runs' lengths vary from cell to cell, and writing ahead costs less.
  bool outOfRange = false;
  if (dense) {
    outOfRange = !readDenseRows(cells, bitmap->buffer, columns, rows);
    conv->cleanSums = std::max(cleanSums, rows * columns);
    conv->cleanWords = cleanWords;
    return !outOfRange;
  }
  const uint8_t* end = bitmap->buffer + size_t(rows) * columns;
  const bool wide = columns > 16;
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* out = bitmap->buffer + size_t(r) * columns;
    SumCell* rowCells = cells + size_t(r) * columns;
    uint64_t* rowBits = touched + size_t(r) * words;
    int64_t cover = 0;  // of the cells left of the next one, 16.16
    int64_t sign = 0;   // of the winding inside, from the first cell that shows it
    uint32_t column = 0;
    auto readRow = [&](auto ahead) {
      visitMarked(rowBits, words, [&](uint32_t c) {
        const int64_t value = kOne * cover + rowCells[c].area;
        if (ahead) {
          fillAhead(out + column, coverageByte(sign * cover), c - column, end);
        } else if (c > column) {
          fillRun(out + column, coverageByte(sign * cover), c - column);
        }
        cover += rowCells[c].cover;
        rowCells[c] = SumCell{0, 0};
        if (sign == 0) sign = value > kSumSlack ? 1 : value < -kSumSlack ? -1 : cover > 0 ? 1 : cover < 0 ? -1 : 0;
        const int64_t area = sign * value, inside = sign * cover;
        // -slack <= area <= full + slack and 0 <= inside <= 1, each as one unsigned comparison.
        outOfRange |=
            (uint64_t(area + kSumSlack) > uint64_t(kFullArea + 2 * kSumSlack)) | (uint64_t(inside) > uint64_t(kOne));
        out[c] = checkedCoverageByte((area + 0x8000) >> 16);
        column = c + 1;
        return true;
      });
    };
    if (wide) {
      readRow(std::true_type{});
    } else {
      readRow(std::false_type{});
    }
    if (columns > column) fillRun(out + column, coverageByte(sign * cover), columns - column);
    if (outOfRange) {
      // The glyph goes the exact way, which writes every row again: the rows above are only emptied.
      for (uint32_t above = r + 1; above < rows; ++above) {
        SumCell* aboveCells = cells + size_t(above) * columns;
        visitMarked(touched + size_t(above) * words, words, [&](uint32_t c) {
          aboveCells[c] = SumCell{0, 0};
          return true;
        });
      }
      break;
    }
  }
  // Every row has been read or emptied: the grid is zero again, whatever the outcome.
  conv->cleanSums = std::max(cleanSums, rows * columns);
  conv->cleanWords = std::max(cleanWords, rows * words);
  return !outOfRange;
}

// Cuts the kept lines into pieces for the exact way, as if the glyph had been drawn without `linesFirst`.
void linesToPieces(ScanConverter* conv) {
  const ScanLine* lines = static_cast<const ScanLine*>(itemsOf(&conv->lines));
  const uint32_t lineCount = itemCount(&conv->lines);
  clearArray(&conv->pieces);
  for (uint32_t k = 0; k < lineCount && *conv->status == 0; ++k) {
    addPieces(conv, lines[k].from, lines[k].to);
    if (conv->pieceLimit != 0 && itemCount(&conv->pieces) > conv->pieceLimit) {
      setEngineStatus(conv->status, kLocationRange, kModuleScanConverter, kEngineOutOfMemory);
    }
  }
  // The lines stay for the 1-bit dropout pass, which reads the edges whole.
  conv->linePieces = 0;
}

}  // namespace

void initScanConverter(ScanConverter* conv, EngineAllocator* allocator, EngineStatus* status) {
  std::memset(static_cast<void*>(conv), 0, sizeof(*conv));
  conv->allocator = allocator;
  conv->status = status != nullptr ? status : &conv->ownStatus;
  conv->moveTo = scanMove;
  conv->lineTo = scanLine;
  conv->quadTo = scanQuad;
  conv->cubicTo = scanCubic;
  initArray(&conv->pieces, allocator, conv->status, sizeof(ScanPiece));
  initArray(&conv->active, allocator, conv->status, sizeof(ActivePiece));
  initArray(&conv->windingIn, allocator, conv->status, sizeof(WindingStep));
  initArray(&conv->windingOut, allocator, conv->status, sizeof(WindingStep));
  initArray(&conv->cell, allocator, conv->status, sizeof(CellPiece));
  initArray(&conv->rowStarts, allocator, conv->status, sizeof(uint32_t));
  initArray(&conv->columnStarts, allocator, conv->status, sizeof(uint32_t));
  initArray(&conv->byColumn, allocator, conv->status, sizeof(uint32_t));
  initArray(&conv->byRow, allocator, conv->status, sizeof(ScanPiece));
  initArray(&conv->cells, allocator, conv->status, sizeof(CoverCell));
  initArray(&conv->touched, allocator, conv->status, sizeof(uint64_t));
  initArray(&conv->sweptRows, allocator, conv->status, sizeof(uint32_t));
  initArray(&conv->links, allocator, conv->status, sizeof(uint32_t));
  initArray(&conv->lines, allocator, conv->status, sizeof(ScanLine));
  initArray(&conv->sums, allocator, conv->status, sizeof(SumCell));
  initArray(&conv->contourLines, allocator, conv->status, sizeof(uint32_t));
  initArray(&conv->dropEdges, allocator, conv->status, sizeof(DropEdge));
  initArray(&conv->dropOrder, allocator, conv->status, sizeof(PassEdge));
  initArray(&conv->crossings, allocator, conv->status, sizeof(Crossing));
  resetConverter(conv);
}

void destroyScanConverter(ScanConverter* conv) {
  freeArray(&conv->pieces);
  freeArray(&conv->active);
  freeArray(&conv->windingIn);
  freeArray(&conv->windingOut);
  freeArray(&conv->cell);
  freeArray(&conv->rowStarts);
  freeArray(&conv->columnStarts);
  freeArray(&conv->byColumn);
  freeArray(&conv->byRow);
  freeArray(&conv->cells);
  freeArray(&conv->touched);
  freeArray(&conv->sweptRows);
  freeArray(&conv->links);
  freeArray(&conv->lines);
  freeArray(&conv->sums);
  freeArray(&conv->contourLines);
  freeArray(&conv->dropEdges);
  freeArray(&conv->dropOrder);
  freeArray(&conv->crossings);
  conv->cleanCells = conv->cleanWords = conv->cleanSums = 0;
}

void resetConverter(ScanConverter* conv) {
  clearArray(&conv->pieces);
  clearArray(&conv->lines);
  clearArray(&conv->contourLines);
  conv->linePieces = 0;
  conv->box = kEmptyOutlineBox;
  conv->momentum = 0;
  conv->x0 = conv->y0 = conv->x1 = conv->y1 = 0;
  conv->last = conv->contourStart = FixedPoint{0, 0};
  conv->contourOpen = false;
}

void finishConverter(ScanConverter* conv) {
  closeContour(conv);
  const OutlineBox& b = conv->box;
  if (b.xMin > b.xMax || b.yMin > b.yMax) {
    conv->x0 = conv->y0 = conv->x1 = conv->y1 = 0;
    return;
  }
  conv->x0 = int32_t(floorPixel(b.xMin));
  conv->y0 = int32_t(floorPixel(b.yMin));
  conv->x1 = int32_t(ceilPixel(b.xMax));
  conv->y1 = int32_t(ceilPixel(b.yMax));
}

uint64_t coverageBytes(const ScanConverter* conv) {
  if (*conv->status != 0) return 0;
  return uint64_t(int64_t(conv->y1) - conv->y0) * uint64_t(int64_t(conv->x1) - conv->x0);
}

void padForLcd(ScanConverter* conv, int32_t mode, int32_t flags) {
  if (mode != kRenderLcd || conv->x0 >= conv->x1) return;
  const int32_t reach = (flags & kRenderLightLcdFilter) != 0 ? 1 : 2;
  conv->x0 = floorToThree(conv->x0 - reach);
  conv->x1 = ceilToThree(conv->x1 + reach);
}

void drawQuadraticContours(ScanConverter* conv, const QuadraticContours& contours) {
  if (!conv->linesFirst) {
    // The handlers' own way, segment by segment, as the TrueType emitter would call them.
    struct Handlers {
      ScanConverter* conv;
      PathSegment seg;
      void move(FixedPoint p) {
        seg = PathSegment{};
        seg.kind = kSegmentMove, seg.p1 = p;
        scanMove(conv, seg);
        seg.p0 = p;
      }
      void line(FixedPoint p) {
        seg.kind = kSegmentLine, seg.p1 = p;
        scanLine(conv, seg);
        seg.p0 = p;
      }
      void quad(FixedPoint control, FixedPoint p) {
        seg.kind = kSegmentQuad, seg.p1 = control, seg.p2 = p;
        scanQuad(conv, seg);
        seg.p0 = p, seg.p2 = {};
      }
    };
    Handlers draw{conv, PathSegment{}};
    walkQuadraticContours(contours, draw);
    return;
  }
  // Near points make edges in range, once no contour drawn before is still open: its close would join them.
  auto keep = [&](auto kept) {
    kept.conv = conv;
    kept.load();
    walkQuadraticContours(contours, kept);
    kept.store();
  };
  if (contours.near && !conv->contourOpen) {
    keep(KeptContours<true>{});
  } else {
    keep(KeptContours<false>{});
  }
}

void renderCoverage(ScanConverter* conv, EngineGlyphBitmap* bitmap) {
  if (*conv->status != 0) return;
  const int64_t width = int64_t(conv->x1) - conv->x0, height = int64_t(conv->y1) - conv->y0;
  if (width > INT32_MAX || height > INT32_MAX) {
    setEngineStatus(conv->status, kLocationBounds, kModuleScanConverter, kEngineValueOutOfRange);
    return;
  }
  const uint64_t bytes = coverageBytes(conv);
  if (bytes > 0 && (bitmap->buffer == nullptr || bitmap->capacity < bytes)) {
    setEngineStatus(conv->status, kLocationBuffer, kModuleScanConverter, kEngineInvalidGlyph);
    return;
  }
  bitmap->width = bitmap->stride = int32_t(width);
  bitmap->height = int32_t(height);
  bitmap->left = conv->x0;
  bitmap->bottom = conv->y0;
  if (bytes == 0) return;

  const uint32_t rows = uint32_t(height), columns = uint32_t(width);
  if (itemCount(&conv->lines) > 0) {
    if (!conv->sweepAllCells && uint64_t(rows) * columns <= kMaxGridCells &&
        sumLines(conv, bitmap, conv->x0, conv->y0, columns, rows)) {
      return;
    }
    if (*conv->status != 0) return;
    linesToPieces(conv);
    if (*conv->status != 0) return;
  }
  const ScanPiece* pieces = static_cast<const ScanPiece*>(itemsOf(&conv->pieces));
  const uint32_t count = itemCount(&conv->pieces);
  bool summed = false;
  if (!conv->sweepAllCells && uint64_t(rows) * columns <= kMaxGridCells) {
    summed = sumRows(conv, bitmap, pieces, count, conv->x0, conv->y0, columns, rows);
    if (*conv->status != 0) return;
    if (summed && itemCount(&conv->sweptRows) == 0) return;
  }

  // Two stable counting sorts, by column (indices) and then by row (the pieces themselves, so that a
  // row reads them in sequence), leave each row's pieces in column order with those of one cell
  // together; only a cell with several still orders them by lower end.
  setItemCount(&conv->rowStarts, rows + 1);
  setItemCount(&conv->columnStarts, columns + 1);
  setItemCount(&conv->byColumn, count);
  setItemCount(&conv->byRow, count);
  if (*conv->status != 0) return;
  uint32_t* starts = static_cast<uint32_t*>(itemsOf(&conv->rowStarts));
  uint32_t* columnStarts = static_cast<uint32_t*>(itemsOf(&conv->columnStarts));
  uint32_t* byColumn = static_cast<uint32_t*>(itemsOf(&conv->byColumn));
  ScanPiece* byRow = static_cast<ScanPiece*>(itemsOf(&conv->byRow));
  std::memset(starts, 0, (size_t(rows) + 1) * sizeof(uint32_t));
  std::memset(columnStarts, 0, (size_t(columns) + 1) * sizeof(uint32_t));
  // A piece on the right edge of the bounds (a vertical edge there) lies in the column past them, and
  // adds nothing: it is left out. The bounds live in locals: the counters could alias them.
  const int64_t x0 = conv->x0, y0 = conv->y0, x1 = conv->x1;
  auto placed = [&](const ScanPiece& p, uint64_t* c, uint64_t* r) {
    *c = uint64_t(int64_t(p.order >> 34) - kColumnBias - x0);
    *r = uint64_t(int64_t(p.row) - y0);
    return *c < columns && *r < rows;
  };
  for (uint32_t k = 0; k < count; ++k) {
    uint64_t c, r;
    if (placed(pieces[k], &c, &r)) ++columnStarts[c + 1], ++starts[r + 1];
  }
  for (uint32_t c = 0; c < columns; ++c) columnStarts[c + 1] += columnStarts[c];
  for (uint32_t r = 0; r < rows; ++r) starts[r + 1] += starts[r];
  for (uint32_t k = 0; k < count; ++k) {
    uint64_t c, r;
    if (placed(pieces[k], &c, &r)) byColumn[columnStarts[c]++] = k;
  }
  // Scatter with a moving cursor per row, then shift the cursors back to the row starts.
  const uint32_t used = starts[rows];
  for (uint32_t i = 0; i < used; ++i) {
    const ScanPiece& piece = pieces[byColumn[i]];
    byRow[starts[piece.row - y0]++] = piece;
  }
  for (uint32_t r = rows; r > 0; --r) starts[r] = starts[r - 1];
  starts[0] = 0;
  // In locals: the coverage bytes written below could alias them.
  const bool sweepAll = conv->sweepAllCells;
  const EngineStatus* status = conv->status;
  const uint32_t* swept = static_cast<const uint32_t*>(itemsOf(&conv->sweptRows));
  const uint32_t sweeps = summed ? itemCount(&conv->sweptRows) : rows;
  for (uint32_t k = 0; k < sweeps; ++k) {
    const uint32_t r = summed ? swept[k] : k;
    uint8_t* out = bitmap->buffer + size_t(r) * size_t(width);
    const uint32_t n = starts[r + 1] - starts[r];
    if (n == 0) {
      fillRun(out, 0, size_t(width));
      continue;
    }
    ScanPiece* rowPieces = byRow + starts[r];
    const int64_t row = y0 + int64_t(r);
    const int64_t bottom = row * kOne;
    // The right edge's steps of one cell are the left edge's of the next: the two arrays trade places.
    ElementArray* stepsIn = &conv->windingIn;
    ElementArray* stepsOut = &conv->windingOut;
    if (stepsIn->allocatedCount == 0 && !growArray(stepsIn, 16)) return;
    if (stepsOut->allocatedCount == 0 && !growArray(stepsOut, 16)) return;  // room for the shortest cells
    static_cast<WindingStep*>(itemsOf(stepsIn))[0] = WindingStep{Fixed(bottom), 0};
    stepsIn->count = 1;
    int64_t column = x0;
    uint8_t carry = 0;
    for (uint32_t i = 0; i < n;) {
      const uint64_t key = rowPieces[i].order >> 34;
      uint32_t j = i + 1;
      while (j < n && (rowPieces[j].order >> 34) == key) ++j;
      const int64_t cell = int64_t(key) - kColumnBias;
      if (cell > column) fillRun(out + (column - x0), carry, size_t(cell - column));
      const int64_t left = cell * kOne;
      CellResult c;
      if (j - i == 1 && stepsIn->count == 1 && !sweepAll) {
        // One piece, and one winding along the left edge (most cells): the piece is not cut. Its offsets
        // in the cell serve directly.
        const ScanPiece& q = rowPieces[i];
        const int64_t yl = int64_t((q.order >> 17) & 0x1FFFF), yh = int64_t(q.yHighLessOne) + 1;
        const int32_t w = static_cast<const WindingStep*>(itemsOf(stepsIn))[0].winding;
        const int32_t wn = w + ((q.xHighUp & 1) != 0 ? 1 : -1);
        const int64_t toRight = kOne - ((int64_t(q.order & 0x1FFFF) + int64_t(q.xHighUp >> 1)) >> 1);
        const int64_t across = w == 0 ? toRight : (wn == 0 ? kOne - toRight : kOne);
        int64_t area = across * (yh - yl), inside = wn != 0 ? yh - yl : 0;
        if (w != 0) {
          const int64_t rest = yl + (kOne - yh);
          area += kOne * rest, inside += rest;
        }
        WindingStep* o = static_cast<WindingStep*>(itemsOf(stepsOut));
        uint32_t m = 0;
        if (yl > 0) o[m++] = WindingStep{Fixed(bottom), w};
        o[m++] = WindingStep{Fixed(bottom + yl), wn};
        if (yh < kOne) o[m++] = WindingStep{Fixed(bottom + yh), w};
        stepsOut->count = m;
        c = CellResult{(area + 0x8000) >> 16, inside};
      } else if (j - i == 1 && !sweepAll) {
        const CellPiece p = unpack(rowPieces[i], left, bottom);
        c = stackedPiece(stepsIn, stepsOut, p, bottom, left + kOne);
        if (*status != 0) return;
      } else {
        setItemCount(&conv->cell, j - i);
        if (*status != 0) return;
        sortCell(rowPieces + i, j - i);
        CellPiece* cellPieces = static_cast<CellPiece*>(itemsOf(&conv->cell));
        bool stacked = !sweepAll;
        for (uint32_t k = i; k < j; ++k) {
          cellPieces[k - i] = unpack(rowPieces[k], left, bottom);
          if (k > i && cellPieces[k - i - 1].yHigh > cellPieces[k - i].yLow) stacked = false;
        }
        c = stacked ? stackedCell(stepsIn, stepsOut, cellPieces, j - i, bottom, left + kOne)
                    : sweepCell(conv, stepsIn, stepsOut, cellPieces, j - i, cell, row);
        if (*status != 0) return;
      }
      out[cell - x0] = coverageByte(c.area);
      carry = coverageByte(c.inside);
      std::swap(stepsIn, stepsOut);
      column = cell + 1;
      i = j;
    }
    if (column < x1) fillRun(out + (column - x0), carry, size_t(x1 - column));
  }
}

namespace {

// Each row is filtered in chunks copied aside with the two samples on each side (0 outside the row), so
// that the output can overwrite the row. The loop over a chunk reads only the copy and always runs its
// full length (the outputs past the row are dropped), which lets the compiler turn it into vector code.
template <typename Filter>
void filterRows(EngineGlyphBitmap* bitmap, Filter filter) {
  constexpr int32_t kChunk = 64;
  const int32_t n = bitmap->stride;
  uint8_t x[kChunk + 4];  // originals of samples j - 2 .. j + kChunk + 1 of the chunk at j
  uint8_t y[kChunk];
  for (int32_t r = 0; r < bitmap->height; ++r) {
    uint8_t* row = bitmap->buffer + size_t(r) * size_t(n);
    uint8_t before2 = 0, before1 = 0;
    for (int32_t j = 0; j < n; j += kChunk) {
      const int32_t m = n - j < kChunk ? n - j : kChunk;
      x[0] = before2, x[1] = before1;
      std::memcpy(x + 2, row + j, size_t(m));
      if (m < kChunk) std::memset(x + 2 + m, 0, size_t(kChunk - m));
      x[kChunk + 2] = j + kChunk < n ? row[j + kChunk] : 0;
      x[kChunk + 3] = j + kChunk + 1 < n ? row[j + kChunk + 1] : 0;
      before2 = x[kChunk], before1 = x[kChunk + 1];
      for (int32_t k = 0; k < kChunk; ++k) y[k] = filter(x + k);
      std::memcpy(row + j, y, size_t(m));
    }
  }
}

}  // namespace

void lcdFilter(EngineGlyphBitmap* bitmap) {
  filterRows(bitmap, [](const uint8_t* x) {
    return uint8_t((uint32_t(x[0]) + 11u * x[1] + 12u * x[2] + 11u * x[3] + x[4] + 18u) / 36u);
  });
}

void lcdFilterLight(EngineGlyphBitmap* bitmap) {
  filterRows(bitmap, [](const uint8_t* x) { return uint8_t((2u * x[1] + 2u * x[2] + 2u * x[3] + 3u) / 6u); });
}

void fillDropouts(ScanConverter* conv, EngineGlyphBitmap* bitmap, int32_t threshold, int32_t scanType) {
  const bool smart = scanType == 4 || scanType == 5, stubs = scanType == 0 || scanType == 4;
  if ((scanType != 0 && scanType != 1 && !smart) || *conv->status != 0) return;
  const int32_t width = bitmap->width, height = bitmap->height;
  const uint32_t lineCount = itemCount(&conv->lines), contourCount = itemCount(&conv->contourLines);
  if (lineCount == 0 || contourCount == 0 || width == 0 || height == 0 || lineCount > UINT32_MAX / 2) return;
  // The contours again with their horizontal edges: where a kept line does not start at the end of the one
  // before (or, for the last, the contour's first), a horizontal edge joined them.
  const ScanLine* lines = static_cast<const ScanLine*>(itemsOf(&conv->lines));
  const uint32_t* firsts = static_cast<const uint32_t*>(itemsOf(&conv->contourLines));
  setItemCount(&conv->dropEdges, 2 * lineCount);
  setItemCount(&conv->dropOrder, 2 * lineCount);
  setItemCount(&conv->crossings, 2 * lineCount);
  if (*conv->status != 0) return;
  DropEdge* edges = static_cast<DropEdge*>(itemsOf(&conv->dropEdges));
  uint32_t edgeCount = 0;
  for (uint32_t c = 0; c < contourCount; ++c) {
    const uint32_t from = firsts[c], end = c + 1 < contourCount ? firsts[c + 1] : lineCount;
    if (from >= end) continue;
    const uint32_t first = edgeCount;
    for (uint32_t k = from; k < end; ++k) {
      edges[edgeCount++] = DropEdge{lines[k].from, lines[k].to, first, 0};
      const FixedPoint next = lines[k + 1 < end ? k + 1 : from].from;
      if (!(next == lines[k].to)) edges[edgeCount++] = DropEdge{lines[k].to, next, first, 0};
    }
    for (uint32_t k = first; k < edgeCount; ++k) edges[k].contourEnd = edgeCount;
  }
  PassEdge* order = static_cast<PassEdge*>(itemsOf(&conv->dropOrder));
  Crossing* crossings = static_cast<Crossing*>(itemsOf(&conv->crossings));
  uint8_t* px = bitmap->buffer;
  // Rows first (spans across x), then columns (spans across y), each seeing the pixels the first set.
  for (const bool vertical : {false, true}) {
    const int32_t scanLines = vertical ? width : height, along = vertical ? height : width;
    const int64_t lineOrigin = vertical ? conv->x0 : conv->y0, alongOrigin = vertical ? conv->y0 : conv->x0;
    auto across = [vertical](FixedPoint p) -> int64_t { return vertical ? p.x : p.y; };
    // The edges by their lower ends, taken into the active set as the lines reach them; each with its slope,
    // so that a crossing costs a multiplication.
    uint32_t ordered = 0;
    for (uint32_t k = 0; k < edgeCount; ++k) {
      const int64_t a0 = across(edges[k].from), b0 = across(edges[k].to);
      if (a0 == b0) continue;
      const int64_t a1 = vertical ? edges[k].from.y : edges[k].from.x, b1 = vertical ? edges[k].to.y : edges[k].to.x;
      const __int128 wide = (__int128(b1 - a1) << 32) / (b0 - a0);
      const int64_t slope = int64_t(std::clamp<__int128>(wide, -(int64_t{1} << 62), int64_t{1} << 62));
      order[ordered++] = PassEdge{std::min(a0, b0), std::max(a0, b0), a0, a1, slope, b0 > a0 ? 1 : -1, k};
    }
    std::sort(order, order + ordered, [](const PassEdge& p, const PassEdge& q) { return p.low < q.low; });
    uint32_t taken = 0, activeCount = 0;
    for (int32_t n = 0; n < scanLines; ++n) {
      const int64_t centre = ((lineOrigin + n) << 16) + 0x8000;
      // The crossings stay in the order of the line before, which mostly holds on the next: an edge holds its
      // lower end and not its upper one, so a vertex on the line is met once.
      uint32_t kept = 0;
      for (uint32_t i = 0; i < activeCount; ++i) {
        if (order[crossings[i].pass].high > centre) crossings[kept++] = crossings[i];
      }
      activeCount = kept;
      for (; taken < ordered && order[taken].low <= centre; ++taken) {
        const PassEdge& e = order[taken];
        if (e.high > centre) crossings[activeCount++] = Crossing{0, e.winding, e.edge, taken};
      }
      if (activeCount < 2) continue;
      for (uint32_t i = 0; i < activeCount; ++i) {
        const PassEdge& e = order[crossings[i].pass];
        const int64_t at = e.from1 + int64_t((__int128(e.slope) * (centre - e.from0) + (int64_t{1} << 31)) >> 32);
        Crossing moved = crossings[i];
        moved.at = at;
        uint32_t j = i;
        for (; j > 0 && crossings[j - 1].at > at; --j) crossings[j] = crossings[j - 1];
        crossings[j] = moved;
      }
      const Crossing* c = crossings;
      auto at = [&](int64_t i) -> uint8_t& {
        return vertical ? px[size_t(i) * size_t(width) + size_t(n)] : px[size_t(n) * size_t(width) + size_t(i)];
      };
      // A stub: the contour runs from one edge to the other without crossing this line again or reaching the
      // next line on that side; unless it passes the pixel's edge there and the span is half a pixel wide.
      auto stub = [&](uint32_t fromEdge, uint32_t toEdge, int64_t span) {
        const DropEdge& e = edges[fromEdge];
        const uint32_t first = e.contourFirst, length = e.contourEnd - first;
        const bool above = across(e.to) >= centre;
        int64_t reach = 0;
        for (uint32_t k = fromEdge, steps = 0; steps < length; ++steps) {
          const int64_t v = across(edges[k].to) - centre;
          if (above ? (v < 0 || v >= 0x10000) : (v >= 0 || v <= -0x10000)) return false;
          reach = std::max(reach, above ? v : -v);
          k = k + 1 < e.contourEnd ? k + 1 : first;
          if (k == toEdge) return !(reach >= 0x8000 && span >= 0x8000);
        }
        return false;
      };
      int32_t winding = 0;
      uint32_t open = 0;
      for (uint32_t k = 0; k < activeCount; ++k) {
        const int32_t before = winding;
        winding += c[k].winding;
        if (before == 0) open = k;
        if (before == 0 || winding != 0) continue;
        // A span of the inside from c[open] to c[k]; offsets from the first pixel's centre, in 16.16.
        const int64_t u1 = c[open].at - (alongOrigin << 16) - 0x8000, u2 = c[k].at - (alongOrigin << 16) - 0x8000;
        // A dropout: no pixel centre inside the span, neither end on one.
        if (u2 - u1 > 0x10000 || (u1 & 0xFFFF) == 0 || (u2 & 0xFFFF) == 0 || (u1 >> 16) != (u2 >> 16)) continue;
        if (!stubs && (stub(c[open].edge, c[k].edge, u2 - u1) || stub(c[k].edge, c[open].edge, u2 - u1))) continue;
        const int64_t below = u2 >> 16, above = below + 1;
        int64_t pixel = smart ? (((u1 + u2 - 1) >> 1) + 0x8000) >> 16 : below;
        // Stay inside the bitmap, and leave the span alone when the pixel on its other side is set.
        if (pixel < 0) pixel = above;
        if (pixel >= along) pixel = below;
        const int64_t other = pixel == above ? below : above;
        if (other >= 0 && other < along && at(other) >= threshold) continue;
        if (pixel >= 0 && pixel < along) at(pixel) = 255;
      }
    }
  }
}

void toMono(int32_t threshold, EngineGlyphBitmap* bitmap) {
  const int32_t width = bitmap->width, stride = bitmap->stride;
  const int32_t packed = (width + 7) / 8;
  // In place: a packed row never reaches past the coverage bytes still to be read.
  for (int32_t r = 0; r < bitmap->height; ++r) {
    const uint8_t* in = bitmap->buffer + size_t(r) * size_t(stride);
    uint8_t* out = bitmap->buffer + size_t(r) * size_t(packed);
    const int32_t whole = width / 8;
    if (threshold >= 0 && threshold <= 128) {
      // Eight samples a word: a sample is at least the threshold when its top bit is set or its low seven
      // bits plus 128 - threshold reach 128 (at most 254, so no byte carries into the next). The top
      // bits are then gathered into one byte by a multiply, the first sample the most significant bit.
      const uint64_t add = uint64_t(128 - threshold) * 0x0101010101010101u;
      for (int32_t k = 0; k < whole; ++k) {
        const uint8_t* eight = in + size_t(k) * 8;
        // One load: gcc -O2 kept the byte-by-byte gathering as a loop of eight loads and shifts.
        uint64_t v;
        std::memcpy(&v, eight, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        const uint64_t high = (v | ((v & 0x7F7F7F7F7F7F7F7Fu) + add)) & 0x8080808080808080u;
        out[k] = uint8_t(((high >> 7) * 0x8040201008040201u) >> 56);
      }
    } else {
      for (int32_t k = 0; k < whole; ++k) {
        const uint8_t* eight = in + size_t(k) * 8;
        uint32_t bits = 0;
        for (int32_t b = 0; b < 8; ++b) bits |= uint32_t(eight[b] >= threshold) << (7 - b);
        out[k] = uint8_t(bits);
      }
    }
    if (whole < packed) {
      uint32_t bits = 0;
      for (int32_t x = whole * 8; x < width; ++x) bits |= uint32_t(in[x] >= threshold) << (7 - (x & 7));
      out[whole] = uint8_t(bits);
    }
  }
  bitmap->stride = packed;
}

}  // namespace qz
