#pragma once
// A drawing read back as fills, strokes and paths: the node's drawing
// commands are built into edges in a raw mode (curves unsplit, strokes as
// their centre lines), and each fill's edges are joined again into runs of
// moves, lines and curves, fills in the order the drawing made them.

#include <cstdint>
#include <deque>
#include <vector>

#include "render/vector/GraphicsEdges.h"

namespace qz {

struct GraphicsDataExport {
  /// Starts a style run in `points`: (kSeparator, kSeparator), then (kind, width).
  static constexpr int32_t kSeparator = 0x7ffffff;
  static constexpr int32_t kFillRun = 1;
  static constexpr int32_t kStrokeRun = 2;
  enum Command : int32_t { kMoveTo = 1, kLineTo = 2, kCurveTo = 3 };

  /// The style of each run, in run order (owned by `built`).
  std::vector<const FillStyle*> fills;
  /// The transform each run was exported with.
  std::vector<FixedMatrix> matrices;
  std::vector<int32_t> commands;
  /// Per run: the separator and header, then one point per move or line
  /// and two (control, end) per curve, in device units of the transform.
  std::vector<SPOINT> points;
  /// The edges and fills each exported drawing was built into.
  std::deque<GraphicsRenderData> built;
};

/// Appends the runs of `list` drawn through `matrix` and `colorTransform`.
void exportGraphicsData(const VectorCommandList& list, const FixedMatrix& matrix,
                        const ColorTransformRecord& colorTransform, int32_t swfVersion, GraphicsDataExport& out);

}  // namespace qz
