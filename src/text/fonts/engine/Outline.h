#pragma once
// Glyph outlines as they leave the engine: path segments handed to an
// OutlineSink. Two sinks exist: the OutlineRecorder below, which stores the
// segments in a caller-owned EngineGlyphOutline, and the ScanConverter, which
// turns them into coverage. Coordinates are 16.16 device pixels, y as the glyph
// transform delivers it (never flipped here).

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/ElementArray.h"

namespace qz {

/// Module bytes of the outline code in status words.
enum OutlineModule : uint8_t {
  kModuleOutline = 40,
  kModuleScanConverter = 41,
  kModuleCffData = 42,
  kModuleCharstring = 43,
  kModuleCffHinter = 44,
};

/// Kinds beyond the table reader's, used by the outline code.
enum OutlineErrorKind : uint8_t {
  kEngineStackError = 2,        ///< Operand stack overflow, short stack, wrong operand type.
  kEngineGrowthFailed = 14,     ///< A caller's output buffer could not grow.
  kEngineInvalidGlyph = 15,     ///< Glyph data the engine refuses (budget, nesting, flattening).
  kEngineValueOutOfRange = 17,  ///< A value that does not fit its representation.
};

struct FixedPoint {
  Fixed x;
  Fixed y;
  friend bool operator==(const FixedPoint&, const FixedPoint&) = default;
};

enum SegmentKind : int32_t {
  kSegmentMove = 1,
  kSegmentLine = 2,
  kSegmentQuad = 3,
  kSegmentCubic = 4,
};

/// p0 is always the current point. Move: p1 is the new point. Line: p0 -> p1. Quadratic: control p1, end p2.
/// Cubic: controls p1, p2, end p3.
struct PathSegment {
  FixedPoint p0, p1, p2, p3;
  int32_t kind;
};

struct OutlineBox {
  Fixed xMin, yMin, xMax, yMax;
};

constexpr OutlineBox kEmptyOutlineBox{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

struct OutlineSink;
using SegmentHandler = void (*)(OutlineSink* sink, const PathSegment& segment);

/// The consumer of a glyph's segments. Producers call the handler of the segment's kind; a handler may
/// convert the segment and forward it to another handler of the same sink.
struct OutlineSink {
  SegmentHandler moveTo;
  SegmentHandler lineTo;
  SegmentHandler quadTo;
  SegmentHandler cubicTo;
  EngineStatus* status;  ///< Where the sink reports; owned by the producer's caller.
  OutlineBox box;        ///< Accumulated by the sink; starts as kEmptyOutlineBox.
  int64_t momentum;      ///< Winding momentum summed by the hinted path (stem darkening).

  void emit(const PathSegment& segment) {
    switch (segment.kind) {
      case kSegmentMove:
        moveTo(this, segment);
        break;
      case kSegmentLine:
        lineTo(this, segment);
        break;
      case kSegmentQuad:
        quadTo(this, segment);
        break;
      default:
        cubicTo(this, segment);
        break;
    }
  }
};

inline void addToBox(OutlineBox* box, FixedPoint p) {
  if (p.x < box->xMin) box->xMin = p.x;
  if (p.y < box->yMin) box->yMin = p.y;
  if (p.x > box->xMax) box->xMax = p.x;
  if (p.y > box->yMax) box->yMax = p.y;
}

/// x' = a x + c y + tx, y' = b x + d y + ty (16.16; a..d in device units per em-space unit).
struct GlyphTransform {
  Fixed a, b, c, d, tx, ty;
};

/// Caller-owned record of one glyph's outline, reused between glyphs. The buffer holds records
/// {1, x, y} move, {2, x, y} line, {3, cx, cy, x, y} quadratic, {4, c1x, c1y, c2x, c2y, x, y} cubic;
/// start points are implicit.
struct EngineGlyphOutline {
  Fixed xMin, yMin, xMax, yMax;  ///< All 0 when the glyph has no drawing segment.
  Fixed advanceX, advanceY;      ///< Pen position after the glyph.
  uint32_t moveCount, lineCount, quadCount, cubicCount;
  uint32_t wordCount;  ///< 32-bit words used in `buffer`.
  uint64_t capacity;   ///< Bytes allocated for `buffer`.
  int32_t* buffer;     ///< Allocated through the buffer allocator; the caller frees it.
};

enum OutlineMode : int32_t {
  kOutlineNative = 0,
  kOutlineQuadratic = 1,
  kOutlineCubic = 2,
  kOutlineLines = 3,
};

/// The sink that writes an EngineGlyphOutline. Writes go straight into the outline's buffer while room
/// lasts; the rest of a glyph goes to the overflow array and the buffer grows once in finishOutline.
struct OutlineRecorder : OutlineSink {
  EngineAllocator* allocator;   ///< For the overflow array; not owned.
  EngineGlyphOutline* outline;  ///< The record being filled; the caller's.
  int32_t* cursor;              ///< Next word in the outline's buffer.
  int32_t* end;                 ///< End of the in-place room.
  bool overflowed;
  ElementArray overflow;   ///< 32-bit words written after the room ran out; owned.
  EngineStatus ownStatus;  ///< Used when the caller gives no status word.
};

/// Sets up a recorder once; `status` is where it reports (the scaler's word).
void initOutlineRecorder(OutlineRecorder* recorder, EngineAllocator* allocator, EngineStatus* status);
/// Frees the recorder's overflow array.
void destroyOutlineRecorder(OutlineRecorder* recorder);

struct QuadraticContours;
/// Records whole contours of on- and off-curve points as the recorder's handlers would take them from the
/// TrueType emitter, with the same records, without a call per segment.
void recordQuadraticContours(OutlineRecorder* recorder, const QuadraticContours& contours);
/// Resets the recorder for one glyph and picks the handlers for `mode` (any other value acts as native).
/// A capacity that cannot be rounded up to whole words fails with kind 17.
void startOutline(OutlineRecorder* recorder, EngineGlyphOutline* outline, int32_t mode);
/// Moves the overflow words into the outline (one reallocation through `bufferAllocator`, kind 14 on
/// failure) and stores the word count.
void finishOutline(OutlineRecorder* recorder, EngineAllocator* bufferAllocator, EngineGlyphOutline* outline);
/// The state of a failed request: bounds 0, counts 0, no words, the buffer's capacity kept.
void clearOutlineResult(EngineGlyphOutline* outline);

// Curve conversions shared by the recorder and the scan converter.

/// The cubic equal to the quadratic (p0, q, p2): controls at one and two thirds towards q.
PathSegment raiseQuadratic(const PathSegment& quad);
/// Splits a cubic into 1 to 15 quadratics and sends them to `sink->quadTo`.
void splitCubicToQuadratics(OutlineSink* sink, const PathSegment& cubic);
/// Flattens a cubic into lines sent to `lineTo(sink, ...)`; false when the curve cannot be flattened
/// (still too large after 10 halvings). The caller sets the status.
bool flattenCubic(OutlineSink* sink, SegmentHandler lineTo, const PathSegment& cubic);

}  // namespace qz
