#pragma once
// Shapes, morph shapes and glyph outlines into rasteriser edges: a driver
// walks the shape records, keeps the current left and right fills and line
// style, and feeds each edge to the curve edge builder (fills) and to the
// line stroker (strokes). The builder splits curves until they are
// monotone in y and small, with the subdivision depth bounded, and keeps
// edges of old content inside the 16-bit range the rasteriser of that
// content had.

#include <cstdint>
#include <vector>

#include "render/raster/RenderContext.h"

namespace qz {

class ShapeParser;
struct FillStyle;

/// One segment in device units: start, control, end and a straight flag.
struct CurveSegment {
  int32_t x0 = 0, y0 = 0;
  int32_t cx = 0, cy = 0;
  int32_t x1 = 0, y1 = 0;
  uint8_t straight = 0;
};

class VectorEdgeBuilder {
 public:
  /// Records go to `out` (linked later by linkEdges).
  VectorEdgeBuilder(std::vector<EdgeRecord>& out, int32_t swfVersion) : out_(out), swfVersion_(swfVersion) {}

  FillStyle* leftFill = nullptr;
  FillStyle* rightFill = nullptr;
  /// 0 both fills set, 1 one fill (even-odd), 2 one fill by non-zero winding.
  uint8_t sideByte = 1;
  /// Segments are taken as they are, unsplit.
  bool noSplit = false;
  /// Horizontal segments are kept too, in path order (a projection turns
  /// them into edges that count).
  bool keepFlat = false;

  /// Adds one segment; false when it made no record.
  bool addCurve(const CurveSegment& s);
  int32_t depth() const { return depth_; }

 private:
  bool addHalves(const CurveSegment& s, int32_t t16);
  bool store(const CurveSegment& s, int8_t direction);

  std::vector<EdgeRecord>& out_;
  int32_t swfVersion_;
  int32_t depth_ = 0;
};

/// Chains the records of `edges` in order; the head, or null when empty.
EdgeRecord* linkEdges(std::vector<EdgeRecord>& edges);

struct EdgeBuildOptions {
  int32_t swfVersion = 10;
  int32_t renderScale = 4;
  bool fillsOnly = false;   ///< No strokes.
  bool winding = false;     ///< Non-zero winding for one-fill edges.
  FillStyle* maskFill = nullptr;  ///< A mask: this fill everywhere, no strokes.
  bool keepFlat = false;          ///< VectorEdgeBuilder::keepFlat.
};

/// The shape driver over a parser positioned at the style arrays
/// (`hasStyleTables`) or at a glyph's index widths. False when the records
/// were damaged (what was read stays).
bool buildShapeEdges(ShapeParser& parser, bool hasStyleTables, const EdgeBuildOptions& options,
                     std::vector<EdgeRecord>& out);

/// The morph driver: `start` has read the morph styles at the node's
/// ratio and stands at the start edges; `end` stands at the end edges.
/// False when the records were damaged (what was read stays).
bool buildMorphEdges(ShapeParser& start, ShapeParser& end, int32_t ratio, const EdgeBuildOptions& options,
                     std::vector<EdgeRecord>& out);

}  // namespace qz
