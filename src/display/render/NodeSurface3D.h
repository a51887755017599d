#pragma once
// A 3D node drawn as one picture: its subtree rendered flat into a surface
// of its own, kept while the subtree stays as it was, then drawn through
// the projection as a textured quadrilateral whose texels follow the
// perspective exactly (gradients, bitmaps and text included, which an
// affine stand-in per edge would bend). A 3D node with 3D nodes below it
// is drawn node by node instead: each of those has a plane of its own.

#include <cstdint>

#include "display/geom/Matrix3D.h"
#include "display/swf/SwfRecords.h"
#include "render/raster/FillStyle.h"
#include "render/raster/RenderContext.h"

namespace qz {

class DisplayNode;
struct NodeEffects;
struct ProjectionRecord;
struct TransformState;

/// Whether `node` is drawn as a projected surface: a 3D node without 3D
/// nodes below it.
bool drawsAsProjectedSurface(const DisplayNode* node);

/// Where the surface's subtree finds its display effects (null: none).
using SurfaceEffectsLookup = const NodeEffects* (*)(const DisplayNode* node);

/// Whether `node`, a 3D node, is itself cached or filtered (without a
/// scroll rectangle): its picture then holds its subtree cached and
/// filtered flat (its background too, the 3D nodes below it flattened into
/// its plane), which the projection then turns, rather than a layer of the
/// tree's caching it after the turn.
bool picturesOwnLayer(const DisplayNode* node, SurfaceEffectsLookup effects);

/// Whether `node`, drawn as a projected surface and neither cached nor
/// filtered (those are `picturesOwnLayer`'s), has a scroll rectangle or an
/// opaque background of its own: its picture then shows its subtree
/// scrolled and cut in its plane, over its background, which the
/// projection turns, and it needs no layer (the tree keeps the scroll it was
/// drawn with for hit tests, as for `picturesOwnLayer`'s).
bool picturesOwnBox(const DisplayNode* node, SurfaceEffectsLookup effects);
/// Whether `node`, a flat node below a 3D node drawn node by node (one
/// holding 3D nodes, neither cached nor filtered), with no such flat node
/// between, caches, filters, scrolls or fills its own box: its picture then
/// shows its subtree with those effects flat in the plane it lies in, which
/// the projection turns, and it needs no layer.
bool picturesOwnEffects(const DisplayNode* node, SurfaceEffectsLookup effects);
/// Whether `node`, a flat node below a 3D node drawn node by node, with no
/// 3D node below it and no flat node between that shows its own effects,
/// reaches behind the viewer's near plane: its picture then shows its
/// subtree flat in the plane it lies in, which the projection turns and cuts
/// there (its edges cannot be projected one by one).
bool picturesCutPart(const DisplayNode* node, SurfaceEffectsLookup effects);
/// The same, and whether it settles the question for the nodes below too: a
/// flat subtree in front of the near plane holds no part that reaches behind
/// it, so a paint need not ask again below it.
enum class CutPart { kNone, kCut, kNoneBelow };
CutPart cutPartOf(const DisplayNode* node, SurfaceEffectsLookup effects);
/// Whether `node` is drawn as one projected picture: a 3D node without 3D
/// nodes below it, one that is itself cached or filtered, or a flat node
/// below one drawn node by node that shows its own effects.
bool drawsAsPicture(const DisplayNode* node, SurfaceEffectsLookup effects);

/// Where a node's picture lands: the node's twips to the space its
/// projection is taken in (the stage's, or a drawn node's), the projection,
/// and that space's twips to the context's sub-pixels.
struct SurfacePlacement {
  Matrix3D toSpace;
  const ProjectionRecord* projection = nullptr;
  double view[6] = {1, 0, 0, 1, 0, 0};
};
/// The placement of `node` on the stage whose twips `view` maps to the
/// context's sub-pixels.
SurfacePlacement stagePlacement(const DisplayNode* node, const FixedMatrix& view);
/// Maps a point of a node's twips through `placement` (a SurfacePlacement)
/// onto the context's sub-pixels; false where it does not project.
bool mapThroughPlacement(const void* placement, double x, double y, double* dx, double* dy);

/// Where a node's surface shows: the polygon of its box (the corners top
/// left, top right, bottom right, bottom left) in the context's sub-pixels,
/// cut where the node reaches behind the viewer to the part in front of the
/// near plane, and cut again on the device to a guard band the CPU
/// rasteriser's coordinates hold. `planes` give, over the context's
/// sub-pixels (x, y, 1), u t, v t and t (u and v across the box from 0 to 1,
/// t focal length over depth), which the perspective divides; (`px`, `py`)
/// and `uvt` are three corners of the cut polygon spread widest, with those
/// values. `count` 0: nothing of the box is in front of the viewer. The
/// surface's size in pixels: as many each way as the longer of the box's
/// two sides (or, cut, of what is kept of them) shows at `renderScale`, at
/// most `maxSide`.
struct ProjectedPolygon {
  static constexpr int32_t kMaxVertices = 10;
  int32_t count = 0;
  double x[kMaxVertices] = {}, y[kMaxVertices] = {};
  double planes[9] = {};
  double px[3] = {}, py[3] = {}, uvt[9] = {};
  bool cut = false;  ///< The near plane or the guard band cut it.
  int32_t width = 0, height = 0;
};
/// False when the box has no area or the placement no projection, or the
/// polygon is seen edge on. Without `guardBand` the device cut is left out
/// (the GPU takes any coordinates).
bool projectSurfacePolygon(const SurfacePlacement& placement, const SRECT& box, int32_t renderScale, int32_t maxSide,
                           ProjectedPolygon& out, bool guardBand = true);

/// A box's polygon as straight edges of one fill, kept until a paint.
struct ProjectedBoxEdges {
  FillStyle fill;
  EdgeRecord edges[ProjectedPolygon::kMaxVertices] = {};
};
/// The edges of `box`'s polygon where `placement` puts it, filled by
/// `out.fill`; the number of edges (0: nothing shows).
int32_t projectedBoxEdges(const SurfacePlacement& placement, const SRECT& box, int32_t renderScale,
                          ProjectedBoxEdges& out);

/// Files the node's projected surface into `context` inside `clip` and
/// `group` (ids of `context`) where `placement` puts it; `state` is the
/// node's (its colour transform tints the surface). Unless `drawAll`, nothing is filed where no dirty rectangle of
/// the context meets the surface. The surface is drawn again first when
/// stale or when its size on the device changed; only the part in front of
/// the near plane shows. False when the node cannot be drawn this way (no
/// surface could be made): the caller draws its content itself.
bool fileProjectedSurface(DisplayNode* node, RenderContext& context, const SurfacePlacement& placement,
                          const TransformState& state, int32_t clip, int32_t group, SurfaceEffectsLookup effects,
                          bool drawAll);

/// Whether the node's own content, in 3D, reaches behind the viewer's near
/// plane, where its edges cannot be projected one by one.
bool ownContentReachesBehind(const DisplayNode* node);
/// Files a picture of the node's own content alone (drawn node by node, its
/// children are drawn after it) turned into its plane and cut at the near
/// plane, where `view` maps the stage's twips to the context's sub-pixels;
/// as fileProjectedSurface otherwise.
bool fileProjectedOwnContent(DisplayNode* node, RenderContext& context, const FixedMatrix& view,
                             const TransformState& state, int32_t clip, int32_t group, SurfaceEffectsLookup effects,
                             bool drawAll);

/// Whether `node`, a 3D node holding 3D nodes and neither cached, filtered
/// nor scrolled by its own rectangle, fills its box with an opaque
/// background: drawn node by node, the background is a quad of its box in
/// its plane below its content, and it needs no layer.
bool fillsOwnBoxNodeByNode(const DisplayNode* node, SurfaceEffectsLookup effects);
/// The box (the node's twips) that background fills: its subtree's, the 3D
/// nodes below seen in its space; empty when it fills none.
SRECT nodeByNodeBackgroundBox(DisplayNode* node, SurfaceEffectsLookup effects);
/// Files that background into `context` where `placement` puts the node;
/// false when it shows nothing there.
bool fileNodeByNodeBackground(DisplayNode* node, RenderContext& context, const SurfacePlacement& placement,
                              int32_t clip, int32_t group, SurfaceEffectsLookup effects);
/// Something below the nearest 3D node at or above `node` changed: its
/// surface is drawn again before its next use, and every 3D node at or
/// above `node` takes a new change serial.
void markSurfaceStale(const DisplayNode* node);

/// The stage's twips to a surface's sub-pixels: `stageView` to the target's,
/// back to a node's twips through `onTarget` (where the node draws on the
/// target), then `inSurface` (where its subtree draws in its surface).
/// `stageView` when `onTarget` cannot be inverted.
FixedMatrix viewThroughSurface(const FixedMatrix& stageView, const FixedMatrix& onTarget, const FixedMatrix& inSurface);

}  // namespace qz
