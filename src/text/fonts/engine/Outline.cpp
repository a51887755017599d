/*
 * Packs a glyph's path segments into word records in the caller's buffer and converts curves
 * between cubic, quadratic and line form. startOutline must run first for each glyph: it points
 * the cursor at the buffer and chooses the handlers for the mode. Handlers then write records
 * directly, or convert a segment and pass it on to a writing handler. Words that find no room in
 * the buffer collect in an overflow array, which finishOutline appends before it stores the word
 * count and bounds. The box, the cursor and the overflow flag are shared by all these steps.
 */
#include "text/fonts/engine/Outline.h"

#include <cstring>

#include "text/fonts/engine/internal/Flatten.h"
#include "text/fonts/engine/internal/QuadraticContours.h"

namespace qz {

namespace {

// Location codes passed to setEngineStatus, one for each place in this code that reports an error.
constexpr uint32_t kLocationRounding = 1;
constexpr uint32_t kLocationGrowth = 2;
constexpr uint32_t kLocationFlatten = 3;

// The largest record is seven words; in-place writes need more room than that.
constexpr ptrdiff_t kRecordRoomWords = 7;

// The downcast is unchecked, so handlers that use it may only be installed on a sink that really
// is an OutlineRecorder.
OutlineRecorder* recorderOf(OutlineSink* sink) { return static_cast<OutlineRecorder*>(sink); }

// Appends one whole record. The test asks for at least eight free words whatever the record's
// size, so even a three-word move overflows when seven are left. After the first overflow the flag
// sends later records to the array too, even if a short one would still fit; finishOutline puts
// the array behind the in-place words, so this keeps the segments in drawing order.
void writeWords(OutlineRecorder* recorder, const int32_t* words, int count) {
  if (!recorder->overflowed && recorder->end - recorder->cursor > kRecordRoomWords) {
    std::memcpy(recorder->cursor, words, size_t(count) * sizeof(int32_t));
    recorder->cursor += count;
    return;
  }
  recorder->overflowed = true;
  for (int i = 0; i < count; ++i) pushItem(&recorder->overflow, &words[i]);
}

// Leaves the box alone, so a contour start counts towards the bounds only through the segments
// drawn. A glyph of nothing but moves keeps the empty box and ends with zero bounds.
void recordMove(OutlineSink* sink, const PathSegment& s) {
  OutlineRecorder* r = recorderOf(sink);
  const int32_t words[3] = {kSegmentMove, s.p1.x, s.p1.y};
  writeWords(r, words, 3);
  ++r->outline->moveCount;
}

void recordLine(OutlineSink* sink, const PathSegment& s) {
  OutlineRecorder* r = recorderOf(sink);
  const int32_t words[3] = {kSegmentLine, s.p1.x, s.p1.y};
  writeWords(r, words, 3);
  ++r->outline->lineCount;
  addToBox(&r->box, s.p1);
}

void recordQuad(OutlineSink* sink, const PathSegment& s) {
  OutlineRecorder* r = recorderOf(sink);
  const int32_t words[5] = {kSegmentQuad, s.p1.x, s.p1.y, s.p2.x, s.p2.y};
  writeWords(r, words, 5);
  ++r->outline->quadCount;
  // Control points enter the box as well, so the bounds enclose the curve but can be larger than
  // its true extent.
  addToBox(&r->box, s.p1);
  addToBox(&r->box, s.p2);
}

void recordCubic(OutlineSink* sink, const PathSegment& s) {
  OutlineRecorder* r = recorderOf(sink);
  const int32_t words[7] = {kSegmentCubic, s.p1.x, s.p1.y, s.p2.x, s.p2.y, s.p3.x, s.p3.y};
  writeWords(r, words, 7);
  ++r->outline->cubicCount;
  addToBox(&r->box, s.p1);
  addToBox(&r->box, s.p2);
  addToBox(&r->box, s.p3);
}

// Pieces come back through the sink's quadTo, which startOutline sets to recordQuad whenever it
// installs this handler.
void splitToQuadratics(OutlineSink* sink, const PathSegment& s) { splitCubicToQuadratics(sink, s); }

// Raising reads p0, which the records themselves never store, so the producer has to keep p0 at
// the current point.
void raiseThenRecord(OutlineSink* sink, const PathSegment& s) { recordCubic(sink, raiseQuadratic(s)); }

void flattenThenRecord(OutlineSink* sink, const PathSegment& s) {
  if (!flattenCubic(sink, recordLine, s)) {
    setEngineStatus(sink->status, kLocationFlatten, kModuleOutline, kEngineInvalidGlyph);
  }
}

void raiseThenFlatten(OutlineSink* sink, const PathSegment& s) { flattenThenRecord(sink, raiseQuadratic(s)); }


}  // namespace

// Needs a recorder prepared by startOutline, since the choice of path below depends on the
// installed handlers.
void recordQuadraticContours(OutlineRecorder* recorder, const QuadraticContours& contours) {
  // The records as recordMove, recordLine and recordQuad write them, with the cursor, the counts and the
  // box in locals instead of reloaded through the recorder around every segment.
  struct Records {
    OutlineRecorder* recorder;
    int32_t* cursor;
    int32_t* end;
    bool overflowed;
    OutlineBox box;
    uint32_t moves, lines, quads;
    void put(const int32_t* words, int count) {
      if (!overflowed && end - cursor > kRecordRoomWords) {
        std::memcpy(cursor, words, size_t(count) * sizeof(int32_t));
        cursor += count;
        return;
      }
      overflowed = true;
      // Overflow words go straight to the recorder's own array; only the flag is held locally and
      // copied back after the walk.
      for (int i = 0; i < count; ++i) pushItem(&recorder->overflow, &words[i]);
    }
    void move(FixedPoint p) {
      const int32_t words[3] = {kSegmentMove, p.x, p.y};
      put(words, 3);
      ++moves;
    }
    void line(FixedPoint p) {
      const int32_t words[3] = {kSegmentLine, p.x, p.y};
      put(words, 3);
      ++lines;
      addToBox(&box, p);
    }
    void quad(FixedPoint control, FixedPoint p) {
      const int32_t words[5] = {kSegmentQuad, control.x, control.y, p.x, p.y};
      put(words, 5);
      ++quads;
      addToBox(&box, control);
      addToBox(&box, p);
    }
  };
  // The local writer is valid only while all three handlers are the plain recording ones, as in
  // the native and quadratic modes. In the cubic and line modes quadTo converts, so the walk has
  // to go through the handlers.
  if (recorder->moveTo != recordMove || recorder->lineTo != recordLine || recorder->quadTo != recordQuad) {
    // Quadratics raised or flattened: segment by segment through the handlers.
    struct Handlers {
      OutlineSink* sink;
      PathSegment seg;
      void move(FixedPoint p) {
        seg = PathSegment{};
        seg.kind = kSegmentMove, seg.p1 = p;
        sink->moveTo(sink, seg);
        // The end of each segment becomes p0 of the next, which raising a quadratic depends on.
        seg.p0 = p;
      }
      void line(FixedPoint p) {
        seg.kind = kSegmentLine, seg.p1 = p;
        sink->lineTo(sink, seg);
        seg.p0 = p;
      }
      void quad(FixedPoint control, FixedPoint p) {
        seg.kind = kSegmentQuad, seg.p1 = control, seg.p2 = p;
        sink->quadTo(sink, seg);
        seg.p0 = p, seg.p2 = {};
      }
    };
    Handlers draw{recorder, PathSegment{}};
    walkQuadraticContours(contours, draw);
    return;
  }
  // The counts start at zero and are added to the outline afterwards, while cursor, flag and box
  // start from the recorder's values and replace them. Calls for several parts of a glyph
  // therefore accumulate.
  Records records{recorder, recorder->cursor, recorder->end, recorder->overflowed, recorder->box, 0, 0, 0};
  walkQuadraticContours(contours, records);
  recorder->cursor = records.cursor;
  recorder->overflowed = records.overflowed;
  recorder->box = records.box;
  recorder->outline->moveCount += records.moves;
  recorder->outline->lineCount += records.lines;
  recorder->outline->quadCount += records.quads;
}

void initOutlineRecorder(OutlineRecorder* recorder, EngineAllocator* allocator, EngineStatus* status) {
  std::memset(static_cast<void*>(recorder), 0, sizeof(*recorder));
  recorder->allocator = allocator;
  // Without a caller's status the pointer refers into the recorder itself, so such a recorder must
  // not be copied or moved afterwards.
  recorder->status = status != nullptr ? status : &recorder->ownStatus;
  recorder->box = kEmptyOutlineBox;
  initArray(&recorder->overflow, allocator, recorder->status, sizeof(int32_t));
}

void destroyOutlineRecorder(OutlineRecorder* recorder) { freeArray(&recorder->overflow); }

// The advances are left as they are, along with the buffer and its capacity.
void clearOutlineResult(EngineGlyphOutline* outline) {
  outline->xMin = outline->yMin = outline->xMax = outline->yMax = 0;
  outline->moveCount = outline->lineCount = outline->quadCount = outline->cubicCount = 0;
  outline->wordCount = 0;
}

void startOutline(OutlineRecorder* recorder, EngineGlyphOutline* outline, int32_t mode) {
  recorder->outline = outline;
  recorder->overflowed = false;
  clearArray(&recorder->overflow);
  recorder->box = kEmptyOutlineBox;
  recorder->momentum = 0;
  outline->moveCount = outline->lineCount = outline->quadCount = outline->cubicCount = 0;
  outline->wordCount = 0;

  // NOTE: the in-place room is the capacity rounded DOWN to whole words. Rounding up would let the last
  // record run past the end of a buffer whose capacity is not a multiple of four.
  uint64_t capacity = outline->buffer != nullptr ? outline->capacity : 0;
  if (capacity > UINT64_MAX - 3) {
    setEngineStatus(recorder->status, kLocationRounding, kModuleOutline, kEngineValueOutOfRange);
    capacity = 0;
  }
  recorder->cursor = outline->buffer;
  // A capacity of 32 bytes gives 8 words: a first move fits, and the 5 words then left send the
  // next record to the overflow array. A null buffer gives zero room, so the whole glyph
  // overflows.
  recorder->end = outline->buffer + (capacity / sizeof(int32_t));

  recorder->moveTo = recordMove;
  recorder->lineTo = recordLine;
  switch (mode) {
    case kOutlineQuadratic:
      recorder->quadTo = recordQuad;
      recorder->cubicTo = splitToQuadratics;
      break;
    case kOutlineCubic:
      recorder->quadTo = raiseThenRecord;
      recorder->cubicTo = recordCubic;
      break;
    case kOutlineLines:
      recorder->quadTo = raiseThenFlatten;
      recorder->cubicTo = flattenThenRecord;
      break;
    default:
      recorder->quadTo = recordQuad;
      recorder->cubicTo = recordCubic;
      break;
  }
}

// Expects the same buffer that startOutline saw, because the in-place count is the distance from
// its start to the cursor.
void finishOutline(OutlineRecorder* recorder, EngineAllocator* bufferAllocator, EngineGlyphOutline* outline) {
  const uint32_t inPlace = outline->buffer != nullptr ? uint32_t(recorder->cursor - outline->buffer) : 0;
  const uint32_t extra = itemCount(&recorder->overflow);
  if (extra > 0) {
    const uint64_t words = uint64_t(inPlace) + extra;
    void* grown = nullptr;
    // The limit keeps the total within the 32-bit wordCount. The new pointer is stored only after
    // success, so a failure leaves the outline's buffer and capacity fields unchanged.
    if (bufferAllocator != nullptr && words <= UINT32_MAX) {
      grown = bufferAllocator->reallocate(bufferAllocator, outline->buffer, size_t(words) * sizeof(int32_t));
    }
    if (grown == nullptr) {
      setEngineStatus(recorder->status, kLocationGrowth, kModuleOutline, kEngineGrowthFailed);
      outline->wordCount = 0;
      return;
    }
    outline->buffer = static_cast<int32_t*>(grown);
    outline->capacity = words * sizeof(int32_t);
    std::memcpy(outline->buffer + inPlace, itemsOf(&recorder->overflow), size_t(extra) * sizeof(int32_t));
    clearArray(&recorder->overflow);
    recorder->cursor = outline->buffer + words;
    recorder->end = recorder->cursor;
  }
  outline->wordCount = inPlace + extra;
  const OutlineBox& box = recorder->box;
  // An untouched box has its minimum above its maximum, which is how a glyph without drawn
  // segments is recognised.
  if (box.xMin <= box.xMax && box.yMin <= box.yMax) {
    outline->xMin = box.xMin;
    outline->yMin = box.yMin;
    outline->xMax = box.xMax;
    outline->yMax = box.yMax;
  } else {
    outline->xMin = outline->yMin = outline->xMax = outline->yMax = 0;
  }
}

PathSegment raiseQuadratic(const PathSegment& quad) { return flatten::raised(quad); }

namespace {

// Third differences (in whole pixels) up to which k + 1 quadratic pieces are taken: 10 * (k + 1)^3.
constexpr uint32_t kSplitLimits[15] = {1,    80,    270,   640,   1250,  2160,  3430, 5120,
                                       7290, 10000, 13310, 17280, 21970, 27440, 65535};

// a*b/2^16 on 64-bit values, rounded half up.
int64_t mul16(int64_t a, int64_t b) { return (a * b + 0x8000) >> 16; }

// One coordinate of a cubic in power form, with coefficients and t in 16.16. Both evaluations nest
// the products (Horner's scheme), so each mul16 brings the result back to 16.16 before the next.
struct CubicPoly {
  int64_t a, b, c, d;  // P(t) = a t^3 + b t^2 + c t + d

  static CubicPoly of(int64_t x0, int64_t x1, int64_t x2, int64_t x3) {
    return {x3 - 3 * x2 + 3 * x1 - x0, 3 * (x2 - 2 * x1 + x0), 3 * (x1 - x0), x0};
  }
  int64_t at(int64_t t) const { return d + mul16(t, c + mul16(t, b + mul16(t, a))); }
  int64_t slope(int64_t t) const { return c + mul16(t, 2 * b + mul16(t, 3 * a)); }
};

}  // namespace

// The third difference measures how far the cubic is from a quadratic, and the larger of the two
// axes decides the number of pieces. A difference of 200 pixels passes the limits 1 and 80 and
// stops at 270, giving 3 pieces. Beyond the table the count stays at 15.
void splitCubicToQuadratics(OutlineSink* sink, const PathSegment& s) {
  const int64_t ex = s.p3.x - 3 * int64_t(s.p2.x) + 3 * int64_t(s.p1.x) - s.p0.x;
  const int64_t ey = s.p3.y - 3 * int64_t(s.p2.y) + 3 * int64_t(s.p1.y) - s.p0.y;
  const uint64_t e = (uint64_t(ex < 0 ? -ex : ex) > uint64_t(ey < 0 ? -ey : ey) ? uint64_t(ex < 0 ? -ex : ex)
                                                                                : uint64_t(ey < 0 ? -ey : ey));
  const uint64_t pixels = (e + 0xFFFF) >> 16;
  int n = 15;
  for (int k = 0; k < 15; ++k) {
    if (kSplitLimits[k] >= pixels) {
      n = k + 1;
      break;
    }
  }
  PathSegment quad{};
  quad.kind = kSegmentQuad;
  if (n == 1) {
    quad.p0 = s.p0;
    // For a cubic that was raised from a quadratic this gives back the original control point,
    // apart from rounding: 0, 2, 2, 0 yields (3 * 4 - 0) / 4 = 3.
    quad.p1 = {Fixed((3 * (int64_t(s.p1.x) + s.p2.x) - s.p0.x - s.p3.x) / 4),
               Fixed((3 * (int64_t(s.p1.y) + s.p2.y) - s.p0.y - s.p3.y) / 4)};
    quad.p2 = s.p3;
    sink->quadTo(sink, quad);
    return;
  }
  const CubicPoly px = CubicPoly::of(s.p0.x, s.p1.x, s.p2.x, s.p3.x);
  const CubicPoly py = CubicPoly::of(s.p0.y, s.p1.y, s.p2.y, s.p3.y);
  const int64_t step = fixedDiv(kFixedOne, n * kFixedOne);
  FixedPoint start = s.p0;
  int64_t ax = px.at(0), ay = py.at(0), dax = px.slope(0), day = py.slope(0);
  for (int k = 1; k <= n; ++k) {
    // The last parameter is set to exactly one because the rounded steps may miss it: with 3
    // pieces, 3 * 21845 is 65535, not 65536.
    const int64_t tb = k == n ? kFixedOne : k * step;
    const int64_t bx = px.at(tb), by = py.at(tb), dbx = px.slope(tb), dby = py.slope(tb);
    // Control point (P(ta) + P(tb))/2 + (P'(ta) - P'(tb)) * step/4; points are carried in half units,
    // so intermediate points lose their lowest bit.
    const int64_t cx = ((ax + bx) >> 2) + (mul16(dax - dbx, step) >> 3);
    const int64_t cy = ((ay + by) >> 2) + (mul16(day - dby, step) >> 3);
    quad.p0 = start;
    quad.p1 = {Fixed(cx * 2), Fixed(cy * 2)};
    // The final piece ends on the cubic's own end point, so rounding cannot open a gap to the next
    // segment. Inner points are made even, for example 101 becomes 100, and the next piece starts
    // from that rounded point.
    quad.p2 = k == n ? s.p3 : FixedPoint{Fixed((bx >> 1) * 2), Fixed((by >> 1) * 2)};
    sink->quadTo(sink, quad);
    start = quad.p2;
    ax = bx, ay = by, dax = dbx, day = dby;
  }
}

// Lines go to the handler given here, not to the sink's lineTo. Each line's p0 is the end of the
// line before; recordLine ignores it, but another handler may need the start point.
bool flattenCubic(OutlineSink* sink, SegmentHandler lineTo, const PathSegment& cubic) {
  FixedPoint current = cubic.p0;
  return flatten::flattenCubicWith(cubic, [&](FixedPoint to) {
    PathSegment line{};
    line.kind = kSegmentLine;
    line.p0 = current;
    line.p1 = to;
    lineTo(sink, line);
    current = to;
  });
}

}  // namespace qz
