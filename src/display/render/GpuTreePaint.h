#pragma once
// The display tree drawn by the GPU renderer, as the CPU paint walks it:
// children after their parent in list order, masks and clip layers as
// stencil masks for what they mask, a node with a blend mode the blender
// cannot give directly composed in an off-screen layer. Shapes and morph
// shapes draw the meshes imported from their definitions, kept with the
// definition and in the renderer's mesh cache (an evicted list is imported
// again at its next draw); morphs draw at their placement's ratio. A
// node that caches its subtree or filters it draws the subtree into a
// surface layer of its own, which the GPU filters (or, for a filter the
// GPU cannot draw, the CPU filters over its read-back pixels) compose
// where the CPU paint puts the layer.
//
// The change pass stays the CPU tree's (NodeStageTree::update): it keeps
// the nodes' device bounds and dirty rectangles for both.

#include <cstdint>
#include <utility>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/render/NodeRegions.h"
#include "display/render/NodeSurface3D.h"
#include "render/driver/Geometry.h"

namespace qz {

class BitmapNodeSource;
class StaticTextRenderData;
struct NodeEffects;
class NodeStageTree;
class PlayerStage;

namespace gl {
class GlDisplayListRenderer;
class GpuLayer;
class MeshCacheEntry;
class RenderTargetState;
class TextureSource;
}  // namespace gl

class GpuTreePainter {
 public:
  /// `tree` gives the nodes' filters (none without it).
  explicit GpuTreePainter(gl::GlDisplayListRenderer& renderer, NodeStageTree* tree = nullptr)
      : renderer_(renderer), tree_(tree) {}

  /// Draws `root` and its subtree under `view` (twips to the target's
  /// sub-pixels at the renderer's render scale) into the renderer's open
  /// frame. With `area` (target pixels) a node whose bounds lie wholly
  /// outside it is left out (`RendererStats::nodesSkipped`): the frame
  /// draws only that area, so what it would draw there is clipped away.
  void paint(DisplayNode* root, const TransformState& view, const SRECT* area = nullptr);

  /// Meshes drawn by the last paint (each shape or morph once per draw).
  int32_t shapesDrawn() const { return drawn_; }

  /// The render list of a shape or morph shape definition for `renderer`:
  /// the one kept with it, else imported now and entered in the renderer's
  /// mesh cache. Null when the definition cannot be read.
  static gl::MeshCacheEntry* renderListFor(gl::GlDisplayListRenderer& renderer, DisplayNode* node);

 private:
  void paintNode(DisplayNode* node, const TransformState& state, int32_t depth);
  void paintContent(DisplayNode* node, const TransformState& state, int32_t depth);
  /// The node's own content; false when it drew nothing.
  bool drawOwn(DisplayNode* node, const TransformState& state);
  /// A Bitmap node: its bitmap data's texture over the bitmap's rectangle.
  bool drawBitmapNode(const BitmapNodeSource& source, const TransformState& state);
  /// A timeline video node: the frame due decoded, then its picture from
  /// a video texture (YUV planes, or RGB pixels for screen video) over the
  /// video's bounds. False when it shows nothing.
  bool drawTimelineVideo(DisplayNode* node, const TransformState& state);
  /// A node only the CPU paint draws (drawing commands, text, video, a
  /// scaling grid): its content painted by the rasteriser into a picture of
  /// its device bounds, kept as a texture while its render data lives, and
  /// drawn pixel for pixel.
  bool drawThroughPicture(DisplayNode* node, const TransformState& state);
  /// A node in 3D: its subtree through its projection (3D nodes below it
  /// through theirs), painted as the CPU paints it into a picture of the box
  /// it shows in, kept while the subtree and its placement are unchanged;
  /// false when it cannot be (the caller draws it flat).
  bool drawProjected(DisplayNode* node, const TransformState& state);
  /// Whether the node's subtree in 3D is one the GPU draws flat by itself:
  /// shapes, drawings, bitmaps, texts and pictures of the CPU's paint, in
  /// containers, blend groups and masks of the subtree, which cache, filter,
  /// scroll and fill their boxes there, with no 3D nodes below the node
  /// (which may do the same with its own box); masks from outside it lie in
  /// its surface beside its flat place.
  bool drawsFlatOnGpu(const DisplayNode* node) const;
  /// A node in 3D whose subtree the GPU draws: the subtree drawn flat into a
  /// surface of its box in its plane, as many pixels each way as the
  /// projection shows (kept while the subtree and that size are unchanged),
  /// then the surface drawn through the projection as a quad whose texels
  /// follow the perspective. `view` maps the stage's twips to the target's
  /// sub-pixels. False when it cannot be (a corner at or behind the near
  /// plane, no surface).
  /// What one flat surface turned into place shows: a 3D node's subtree
  /// (with its own cache, filters, scroll and background), or, below a 3D
  /// node drawn node by node, a flat node's subtree holding no 3D node, or a
  /// node's own content.
  enum class FlatPart { Node, Subtree, Own };
  bool drawFlatThenTurned(DisplayNode* node, const TransformState& state, const FixedMatrix& view,
                          FlatPart part = FlatPart::Node);
  /// Whether the nodes below `node` are ones the GPU draws flat into its
  /// surface (3D nodes below turned into it).
  bool belowFlatOnGpu(const DisplayNode* node) const;
  /// The box (the node's twips) the part's surface covers.
  SRECT flatPartBox(DisplayNode* node, FlatPart part, const NodeEffects* fx) const;
  /// The node's own effects its flat surface shows (a 3D node's own cache,
  /// filters or scroll; a flat part's own effects), or null.
  const NodeEffects* ownPicturedEffects(const DisplayNode* node, FlatPart part) const;
  /// Whether the node, in 3D and holding 3D nodes, is one the GPU draws node
  /// by node: no effects on it or on the flat nodes below it, and each 3D
  /// node below one the GPU draws flat or node by node itself.
  bool drawsNodeByNodeOnGpu(const DisplayNode* node) const;
  /// Where the node's quad lands: on the target `view` maps the stage onto,
  /// or, in the surface of a 3D node it turns into, there.
  SurfacePlacement placementOf(const DisplayNode* node, const FixedMatrix& view) const;
  /// A 3D node's own background, drawn node by node: a quad of its box in
  /// its plane, below its content.
  void drawNodeByNodeBackground(DisplayNode* node, const TransformState& state, const FixedMatrix& view);
  /// Whether the node, in 3D and holding 3D nodes, scrolls by its own
  /// rectangle (over its background, if any) with no other effects: drawn node
  /// by node, the box in its plane cuts its content.
  bool scrollsNodeByNode(const DisplayNode* node) const;
  /// Whether a flat node holding no 3D node, below one drawn node by node,
  /// is drawn as one flat part in its plane (else its nodes are, one by one).
  bool drawsAsOneFlatPart(const DisplayNode* node) const;
  /// `box` (the node's twips) as it lies in the node's plane, in front of
  /// the near plane, filled with `argb` (or marked, while a mask is drawn).
  void drawBoxPolygon(DisplayNode* node, const SRECT& box, const TransformState& state, const FixedMatrix& view,
                      uint32_t argb);
  /// Where a node's picture lies and what it holds.
  struct Picture {
    gl::TextureSource* texture = nullptr;   ///< allocWidth 0: nothing but atlas glyphs.
    const StaticTextRenderData* text = nullptr;  ///< A text whose glyph images the atlas draws.
    const StaticTextRenderData* parts = nullptr;  ///< A text field's rectangles and outlines the GPU draws.
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  ///< Target pixels.
  };
  /// The node's picture, painted when it is missing or stale.
  bool preparePicture(DisplayNode* node, const TransformState& state, Picture& out);
  /// The glyph images the texts of the subtree draw, reserved in the atlas
  /// (with `culls`, those of texts outside the area drawn left out).
  /// `inSurface`: an ancestor draws into a cached or filtered surface, as the paint will find.
  void reserveGlyphs(DisplayNode* node, const TransformState& state, int32_t depth, bool culls, bool threeD,
                     bool inSurface = false);
  /// A picture whose texels are the target's pixels (x0, y0)-(x1, y1),
  /// in `state`'s blend groups, its colours through `tint` when given.
  bool drawPicture(gl::TextureSource* texture, const TransformState& state, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1, const ColorTransformRecord* tint = nullptr);
  /// A text's glyph images through the atlas, its run placed at (x0, y0),
  /// cut to `clip` (target pixels) when given.
  void queueGlyphs(const StaticTextRenderData& text, int32_t x0, int32_t y0, const SRECT* clip);
  /// A text line's render data placed for `state`, made when missing or placed for another state; null when the
  /// line draws outlines, or its data (a picture's) holds what textures cannot draw.
  /// `inSurface`: the line draws into a cached or filtered surface (its embedded glyphs are outlines then).
  const StaticTextRenderData* glyphLineData(DisplayNode* node, const TransformState& state, bool inSurface);
  /// A text line from textures: the picture of its system fonts' glyphs (its device-text surface) as a texture
  /// of its own, uploaded when the line paints it again, then its glyph images through the atlas. False when it
  /// cannot (outlines, colour or sub-pixel glyph images): a picture of the CPU's paint draws it then.
  bool drawGlyphLine(DisplayNode* node, const TransformState& state);
  /// A cached or filtered node: its subtree drawn under `inner` into a
  /// surface layer, composed under `composite` (ancestors' blend groups and
  /// the node's own); false when no layer could be had.
  bool drawSurface(DisplayNode* node, const TransformState& inner, const TransformState& composite, int32_t depth);
  /// A node below a 3D node in that node's flat surface, whose filters,
  /// scroll rectangle or opaque background apply where it lies there (a
  /// cached node below draws in place).
  void drawFlatEffects(DisplayNode* node, const TransformState& state, int32_t depth, const NodeEffects& fx);
  /// Its scroll rectangle (clipping it and moving its content) and
  /// background under its content.
  void drawFlatBoxed(DisplayNode* node, const TransformState& state, int32_t depth, const NodeEffects& fx);
  /// Its subtree (boxed) into a surface of its own, filtered a stage's pixel
  /// (as the target shows it) a filter's pixel, then tinted. False when no surface
  /// could be had (the caller draws it unfiltered).
  bool drawFlatFiltered(DisplayNode* node, const TransformState& state, int32_t depth, const NodeEffects& fx);
  /// The box of what the subtree under `node` shows through `m` (scroll
  /// rectangles bound what they clip), without filters' spread.
  SRECT flatBounds(const DisplayNode* node, const FixedMatrix& m, int32_t depth) const;
  /// How far, in pixels of a filter's own, the filters of the subtree
  /// spread its content, at most (nested ones add up).
  int32_t flatSpread(const DisplayNode* node, int32_t depth) const;
  /// The filters of `node` run by the CPU over the surface's read-back
  /// pixels and the result drawn at `box` grown as the filters grow it.
  bool filterOnCpu(DisplayNode* node, gl::GpuLayer& surface, const SRECT& box, const TransformState& where,
                   double scaleX, double scaleY);
  /// A mask node in 3D: the stencil marked with its content's outline
  /// through the projection, as the CPU's clip takes it; false when it shows nothing.
  bool drawProjectedMask(DisplayNode* node, const TransformState& state);
  /// The same for a mask node in 3D below the 3D node whose flat surface is
  /// drawn: its outline through the projection taken in that node's space.
  bool drawProjectedMaskInSurface(DisplayNode* node, const TransformState& state);
  /// Marks the stencil with `edges` (target sub-pixels), each fill by its
  /// own rule; false when there are none.
  bool markEdges(const EdgeRecord* edges);
  /// Marks the stencil with the subtree's shapes; answers whether any was drawn.
  bool drawMaskShapes(DisplayNode* node, const TransformState& state, int32_t depth);
  /// Opens a stencil mask of `mask`'s subtree drawn under `state`; false
  /// when the mask drew nothing (the mask is closed again then).
  bool openMask(DisplayNode* mask, const TransformState& state);
  /// Whether `bounds` (target sub-pixels) lie wholly outside the area the
  /// frame draws, where the target's coordinates are the stage's (not in a
  /// surface, nor in a subtree drawn in place of its missing surface).
  bool outsideArea(const SRECT& bounds) const;
  /// Whether the whole subtree of `n` (its surface, its scroll rectangle)
  /// lies outside the area under `state`, the state it is placed with;
  /// never for a node in 3D (`threeD`: it or an ancestor has a 3D transform).
  bool subtreeOutsideArea(DisplayNode* n, const TransformState& state, bool threeD) const;

  /// The stage's twips to the sub-pixels of the target being drawn into.
  const FixedMatrix& placementView() const { return layerNode_ ? layerView_ : view_.matrix; }

  gl::GlDisplayListRenderer& renderer_;
  NodeStageTree* tree_;
  TransformState view_;
  /// The surface layer being drawn and its children's state (masks inside it are placed in it).
  const DisplayNode* layerNode_ = nullptr;
  TransformState layerState_;
  FixedMatrix layerView_;  ///< The stage's twips to the layer's surface (nodes in 3D are placed by it).
  /// In a 3D node's flat surface, the layer node's own twips to it (before its own scroll).
  FixedMatrix layerOwn_;
  /// The mask being marked is placed as drawn, its scrolled ancestors' moves included.
  bool maskScrolled_ = false;
  /// Set while a mask's topmost node in 3D under a scroll is marked from inside a surface: where its
  /// subtree's projection lands (not owned).
  const FixedMatrix* maskView_ = nullptr;
  uint64_t cpuFiltered_ = 0;  ///< Generations of the CPU-filtered pictures.
  SRECT frame_ = emptyRect();  ///< The target's bounds in device pixels.
  /// The area drawn in target sub-pixels, grown by what a draw may spill
  /// past its node's bounds; empty when every node is drawn.
  SRECT area_ = emptyRect();
  int32_t inPlaceOfSurface_ = 0;  ///< Depth of subtrees drawn where their surface failed.
  int32_t threeD_ = 0;            ///< Nodes with a 3D transform from the root to the one being drawn.
  /// Blend groups (modes above normal) open above the node being drawn, on the stage or in the surface.
  int32_t groupsAbove_ = 0;
  bool flatSurface_ = false;      ///< A 3D node's subtree is being drawn flat into its surface.
  double flatPixel_[2] = {1, 1};  ///< There, a stage's pixel in the surface's pixels (x, y).
  /// Set while a 3D node holding 3D nodes is drawn node by node: where its projection lands (not owned).
  const FixedMatrix* nodeByNode_ = nullptr;
  /// The 3D node whose flat surface is being drawn, which the 3D nodes below turn into, and its twips to the
  /// surface's sub-pixels.
  const DisplayNode* flatRoot_ = nullptr;
  double flatRootView_[6] = {1, 0, 0, 1, 0, 0};
  /// Where that surface's origin lies in the surface being drawn (a filtered node's below it), sub-pixels.
  double surfaceShift_[2] = {0, 0};
  int32_t drawn_ = 0;
  NodeRegions regions_;  ///< Telemetry's regions of the paint under way.
  std::vector<uint32_t> pixels_;  ///< The picture being painted.
};

/// Where a stage's frames are drawn on the GPU (the host's display of
/// rendering mode 3).
class GpuFrameTarget {
 public:
  virtual ~GpuFrameTarget() = default;
  /// Draws and presents one frame of `stage` (its change pass included);
  /// false when it cannot (no renderer, a lost context).
  virtual bool drawFrame(PlayerStage& stage, NodeStageTree& tree) = 0;
};

enum class GpuFrameResult { kUnchanged, kDrawn, kFailed };

/// One frame of `stage` on the GPU into `target`: the change pass of
/// `tree`, then, when anything changed, the union of the stage's dirty
/// rectangles cleared to the stage's background and the tree drawn clipped
/// to it; the rest of the target keeps the last frame. With `force` the
/// whole target is drawn (a target that kept nothing). kFailed when the
/// target cannot be opened; `shapes` (may be null) the meshes drawn,
/// `drawn` (may be null) the area drawn in target pixels. `clearColour`
/// (may be null) replaces the background the area is cleared to (a frame
/// drawn over video planes opens transparent). The stage's letterbox bars
/// (`PlayerStage::letterboxBars`) are painted opaque black over the area.
GpuFrameResult drawGpuStageFrame(PlayerStage& stage, NodeStageTree& tree, gl::GlDisplayListRenderer& renderer,
                                 gl::RenderTargetState* target, bool force, int32_t* shapes = nullptr,
                                 SRECT* drawn = nullptr, const uint32_t* clearColour = nullptr);

}  // namespace qz
