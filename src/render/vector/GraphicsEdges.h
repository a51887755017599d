#pragma once
// Turns a node's drawing commands into what the span rasteriser files: the
// node's fill styles (one per fill command, numbered in command order so
// later fills lie on top) and the edge records of its fills and strokes.
// Open fill sub-paths are closed back to where they started; strokes go
// through the line stroker with the line's own fill.

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "render/raster/RenderContext.h"
#include "render/vector/VectorCommandList.h"

namespace qz {

class Scale9Mapping;

/// A node's built drawing: fills (stable addresses; the newest first in
/// `fills`) and the edges that refer to them.
struct GraphicsRenderData {
  std::deque<FillStyle> fills;
  std::vector<EdgeRecord> edges;
  /// The fills that strokes paint, with the stroke's device width.
  std::vector<std::pair<const FillStyle*, int32_t>> strokes;
  /// Links the edges and returns the first (null when there are none);
  /// hand it to RenderContext::addEdges.
  const EdgeRecord* chain();
  /// Box of the edges' end and control points (sub-pixels).
  SRECT bounds() const;
  void clear();
};

/// How one walk draws.
struct GraphicsWalk {
  FixedMatrix matrix;             ///< Node twips to device sub-pixels.
  int32_t renderScale = 4;        ///< Sub-pixels per pixel: 1, 2, 4, 8 or 16.
  ColorTransformRecord colorTransform;
  bool geometryOnly = false;      ///< Fills are not prepared (hit tests).
  bool clipLayer = false;         ///< Fills paint nothing, only mark coverage.
  bool fillsOnly = false;         ///< No strokes.
  bool strokePassAll = false;     ///< The stage asks every stroke as plain edges.
  int32_t swfVersion = 51;
  /// Points go through this scaling grid instead of `matrix` (which still
  /// places the fills, corrected for the stretch); strokes keep their width.
  const Scale9Mapping* scale9 = nullptr;
};

/// Builds `out` (cleared first) from `list`.
void buildGraphicsEdges(const VectorCommandList& list, const GraphicsWalk& walk, GraphicsRenderData& out);

/// A line style's width in device units: `width` twips through the walk's
/// matrix (the scaling grid's length matrix when it has one), or as the
/// scale-mode bits of `flags` say.
int32_t strokeWidthForStyle(int32_t width, uint16_t flags, const GraphicsWalk& walk);

/// Replaces the list's stroke bounds (grown by the miter outset when
/// appended) with the box of the strokes' actual outlines, when a miter
/// stroke made them approximate. Cubics, paths and triangles are left out.
void computeExactStrokeBounds(VectorCommandList& list);

}  // namespace qz
