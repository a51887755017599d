#pragma once
// The render submission of one node's own content (not its children):
// shapes and morph shapes become edges and fills for the CPU rasteriser,
// built for the node's accumulated transform and kept on the node until its
// render data is released (a change, a new transform).

#include <cstdint>
#include <memory>
#include <vector>

#include "display/list/DisplayNode.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/RenderContext.h"
#include "render/vector/GraphicsEdges.h"

namespace qz {

class Scale9Mapping;
class ShapeParser;

/// A node's retained render data.
class NodeRenderData : public NodeRenderObject {
 public:
  NodeRenderData();
  ~NodeRenderData() override;
  /// The chain of edges, or null when the node draws nothing.
  const EdgeRecord* edges() const {
    if (hasGraphics) return graphics.edges.empty() ? nullptr : graphics.edges.data();
    return edges_.empty() ? nullptr : edges_.data();
  }
  /// The node draws its drawing commands (then `graphics` holds them).
  bool hasGraphics = false;
  GraphicsRenderData graphics;
  std::vector<EdgeRecord>& edgeList() { return edges_; }
  bool geometryOnly = false;
  /// The edges went through a 3D node's projection (projectRenderData).
  bool projected = false;
  /// The parsers own the fills the edges point at.
  std::vector<std::unique_ptr<ShapeParser>> parsers;
  /// A Bitmap node's one fill and the pixels it reads (the bitmap data's,
  /// which hold the node as a user while it shows them).
  std::unique_ptr<FillStyle> bitmapFill;
  BitmapSource bitmapPixels;

 private:
  std::vector<EdgeRecord> edges_;
};

namespace rendermode {
constexpr uint32_t kGeometryOnly = 0x1;  ///< No fill preparation (hit tests, clips).
}

/// The node's render data for `state` (the node's twips to sub-pixels at
/// `renderScale`), built when missing; null when the node draws nothing.
/// Shapes and drawing commands go through `scale9` when given (the
/// node's scaling grid or its parent's). Damaged definitions abort the
/// content of the node's movie.
NodeRenderData* renderNode(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode,
                           bool fillsOnly, const Scale9Mapping* scale9 = nullptr);

/// A node in 3D: its render data built through `affine` (the projection's
/// best affine stand-in at the node, which the fills keep), then each edge
/// taken back to the node's twips by the inverse of `affine` and through
/// `project` (node twips to device sub-pixels; false where a point is not
/// shown). Curves become short lines. Kept on the node like any other
/// render data; null when nothing shows.
using NodeProjection = bool (*)(const void* context, double x, double y, double* dx, double* dy);
NodeRenderData* renderProjectedNode(DisplayNode* node, const TransformState& affine, int32_t renderScale,
                                    NodeProjection project, const void* context);

/// Whether the twips-to-sub-pixels matrix `m` draws a bitmap pixel onto one
/// device pixel at `renderScale`: axis-aligned, positive, and both scales
/// within 5 * 2^-15 of renderScale / 20.
bool bitmapMatrixIsPixelExact(const FixedMatrix& m, int32_t renderScale);

/// The node's own content bounds in its twips (strokes included; a morph
/// shape at its ratio; drawing commands with their strokes).
SRECT ownContentBounds(const DisplayNode* node);

/// Whether `ct` leaves anything visible: no transform, or an alpha
/// multiplier or offset that is not 0.
bool colorTransformShows(const ColorTransformRecord& ct);

}  // namespace qz
