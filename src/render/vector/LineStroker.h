#pragma once
// Turns the centre line of a stroke (quadratic and straight segments in
// device units, 1/renderScale pixel) into the outline edges of the stroke:
// joins (round, bevel, miter with a limit), caps (round, none, square),
// pixel hinting at the render scale, and two shifted copies of the centre
// line for strokes of at most 3 units. Outline edges wind consistently, so
// the rasteriser fills them under the non-zero rule with the line's fill.

#include <cstdint>
#include <vector>

#include "render/driver/CurveEdge.h"
#include "render/raster/RenderContext.h"

namespace qz {

/// Line flag bits.
enum LineFlag : uint16_t {
  kLinePixelHinting = 0x1,
  kLineJointMask = 0x30,  ///< 0 round, 0x10 bevel, 0x20 miter, 0x30 none.
  kLineJointBevel = 0x10,
  kLineJointMiter = 0x20,
  kLineJointNone = 0x30,
  kLineStartCapMask = 0xc0,  ///< 0 round, 0x40 none, 0x80 square.
  kLineEndCapMask = 0x300,   ///< 0 round, 0x100 none, 0x200 square.
  kLineNeverClosed = 0x400,
};

class LineStroker {
 public:
  /// Edges go to `out` (the caller's); `renderScale` 1, 2, 4, 8 or 16.
  LineStroker(std::vector<EdgeRecord>& out, int32_t renderScale, uint16_t lineFlags, uint16_t miterLimit);

  uint16_t lineFlags;   ///< Set by the caller before beginStroke when the style changes.
  uint16_t miterLimit;  ///< 8.8.
  /// Every segment passes through as one edge, no joins or caps.
  bool passAll = false;
  /// The same, only for styles with no flags and a solid fill.
  bool passSolid = false;

  void beginStroke(int32_t width, FillStyle* fill);
  void addSegment(const CurveEdge& segment);
  void endStroke();

  int32_t width() const { return width_; }

 private:
  enum class Side { Plus, Minus };
  bool passesThrough() const;
  void addLine(const SPOINT& a, const SPOINT& b);
  void addCurve(const CurveEdge& e);
  void addWideSegment(const CurveEdge& seg);
  void addThinLine(const CurveEdge& seg);
  void addThinCurve(const CurveEdge& seg);
  void addThinCopies(const CurveEdge& seg);
  void addArc(const SPOINT& a, const SPOINT& b, const SPOINT& c);
  void addMiterJoin(const CurveEdge& p, const CurveEdge& n, const SPOINT& j, Side side);
  void addSquareCap(const SPOINT& a, const SPOINT& b);
  bool fullJoins() const;

  std::vector<EdgeRecord>& out_;
  FillStyle* fill_ = nullptr;
  int32_t renderScale_;
  int32_t width_ = 0;
  bool wide_ = false;
  bool started_ = false;
  int depth_ = 0;
  SPOINT firstPlus_, firstPoint_, firstMinus_;
  SPOINT lastPlus_, lastPoint_, lastMinus_;
  CurveEdge curPlus_, curMinus_, prevPlus_, prevMinus_, firstPlusCurve_, firstMinusCurve_;
};

}  // namespace qz
