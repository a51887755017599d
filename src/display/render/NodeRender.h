#pragma once
// The render submission of one node's own content (not its children):
// shapes and morph shapes become edges and fills for the CPU rasteriser,
// built for the node's accumulated transform and kept on the node until its
// render data is released (a change, a new transform).

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "display/list/DisplayNode.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/RenderContext.h"
#include "render/vector/GraphicsEdges.h"

namespace qz {

class CpuBitmapSurface;
struct BitmapPixels;
class Scale9Mapping;
class ShapeParser;

/// A node's retained render data.
class NodeRenderData : public NodeRenderObject {
 public:
  NodeRenderData();
  ~NodeRenderData() override;
  /// Different for every render data made: a copy drawn from it (a GPU
  /// texture) knows whether it is still this data's.
  const uint64_t serial;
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
  /// The bitmap characters' pixels the fills read, held while the fills live.
  std::vector<std::shared_ptr<const BitmapPixels>> bitmapHolds;
  /// A Bitmap node's one fill and the pixels it reads (the bitmap data's,
  /// which hold the node as a user while it shows them).
  std::unique_ptr<FillStyle> bitmapFill;
  BitmapSource bitmapPixels;
  /// A symbol's decoded pixels the fill reads in place, held while it lives.
  std::shared_ptr<const void> sharedPixels;
  /// A Video node's frame, held while the fill reads it.
  std::shared_ptr<const CpuBitmapSurface> videoFrame;
  /// Gradients drawn through a 3D projection, baked into textures the
  /// fills then read by the perspective.
  std::deque<std::vector<uint32_t>> projectedTexels;
  std::deque<BitmapSource> projectedTextures;

 private:
  std::vector<EdgeRecord> edges_;
};

namespace rendermode {
constexpr uint32_t kGeometryOnly = 0x1;  ///< No fill preparation (hit tests, clips).
constexpr uint32_t kKeepFlatEdges = 0x2;  ///< Shapes keep their horizontal edges (for a projection).
/// Drawn by the GPU renderer: text fields draw with advanced anti-aliasing
/// for the pass and leave their rectangles and outline glyphs to it.
constexpr uint32_t kGpuText = 0x4;
/// A draw into a bitmap: text fields draw every line, not only the rows
/// that a scroll rectangle above them shows on the stage.
constexpr uint32_t kWholeText = 0x8;
/// A draw into a cached or filtered surface (a layer's, a filtered node's in
/// a draw into a bitmap): text lines draw their embedded glyphs as outlines,
/// which the surface may later show scaled or filtered.
constexpr uint32_t kIntoSurface = 0x10;
}

/// The node's render data for `state` (the node's twips to sub-pixels at
/// `renderScale`), built when missing; null when the node draws nothing.
/// Shapes and drawing commands go through `scale9` when given (the
/// node's scaling grid or its parent's). Damaged definitions abort the
/// content of the node's movie.
/// A Video node shows the current frame of the SoftwareVideoSurface its
/// instance's video source names (decoders deliver into it), stretched
/// over the video's bounds; whoever delivers a frame invalidates the node.
/// `pass` is the context the pass files into: a text line's device-text
/// picture covers only its clip and is accounted with its render cache
/// (null: the whole picture, accounted nowhere).
NodeRenderData* renderNode(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode,
                           bool fillsOnly, const Scale9Mapping* scale9 = nullptr, const RenderContext* pass = nullptr);

/// Called before a Video node's frame is fetched for drawing, so that the
/// display the node stands for brings its video source up to date (the
/// video display of the media layer installs it). Player's thread.
using VideoNodeRefresh = void (*)(DisplayNode* node);
void setVideoNodeRefresh(VideoNodeRefresh refresh);

/// What draws a node flagged nodeflag::kGlyphLine itself for a pass (a text line's glyph images). Installed once,
/// process-wide.
struct GlyphLineHooks {
  /// The node's render data, kept on the node, or null when its drawing commands are drawn as usual.
  NodeRenderData* (*render)(DisplayNode* node, const TransformState& state, int32_t renderScale, uint32_t mode,
                            const RenderContext* pass) = nullptr;
  /// Whether the node's kept render data `data` also serves a pass of `mode` over `passClip` (device pixels; null:
  /// the whole target).
  bool (*current)(const DisplayNode* node, const NodeRenderData* data, uint32_t mode,
                  const SRECT* passClip) = nullptr;
};
void setGlyphLineHooks(const GlyphLineHooks& hooks);
/// Whether a glyph line's kept render data serves the pass (true for any other node).
bool glyphLineDataCurrent(const DisplayNode* node, const NodeRenderData* data, uint32_t mode,
                          const SRECT* passClip);

/// A node in 3D: its render data built through `affine` (the projection's
/// best affine stand-in at the node, which the fills keep), then each edge
/// taken back to the node's twips by the inverse of `affine` and through
/// `project` (node twips to device sub-pixels; false where a point is not
/// shown). Curves become short lines; pieces the projection lays level stay,
/// so each outline stays closed. Kept on the node like any other
/// render data; null when nothing shows.
using NodeProjection = bool (*)(const void* context, double x, double y, double* dx, double* dy);
NodeRenderData* renderProjectedNode(DisplayNode* node, const TransformState& affine, int32_t renderScale,
                                    NodeProjection project, const void* context);
/// The projection's affine stand-in across `bounds` (node twips): exact at
/// the centre and along both axes from it. False when the centre or an
/// axis point is not shown, or the stand-in is singular.
bool projectionStandIn(const SRECT& bounds, NodeProjection project, const void* context, FixedMatrix* out);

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

// ---- walking the tree: shared by the stage's frames and BitmapData.draw ----

/// The node's matrix and its ancestors' below `top` (not `top`'s own).
FixedMatrix matrixBelow(const DisplayNode* n, const DisplayNode* top);
/// A child's state: its matrix and colour transform on the parent's.
TransformState childState(const TransformState& parent, const DisplayNode* node);
/// A clip layer masks the siblings above it up to its clip depth.
inline bool isClipLayer(const DisplayNode* n) { return n->instance().clipDepth != 0; }
/// A blend mode composites the node and its subtree as one group (returned
/// in place of `group`); with children the group takes the colour transform
/// and tints the result, and `*state` then points at `untinted`, the state
/// without it. Without a blend mode nothing changes.
int32_t openBlendGroup(const DisplayNode* n, RenderContext& context, const TransformState*& state,
                       TransformState& untinted, int32_t group);

}  // namespace qz
