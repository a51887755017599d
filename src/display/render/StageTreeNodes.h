#pragma once
// The display tree as the stage's frame driver sees it: the change pass
// that turns the nodes' change marks into dirty rectangles and device
// bounds, and the draw walk that files every visible node's content with
// the rasteriser, children after their parent, in list order. Masks and
// clip layers are not drawn: their subtrees become the rasteriser's clips
// for the nodes they mask. A node with a blend mode is composited as one
// group, blended onto what lies below. A node with display effects
// (cacheAsBitmap, filters, opaqueBackground, scrollRect) is a layer: its
// subtree is rendered into a surface of its own, filtered and composited,
// or, while it caches nothing, drawn directly inside its scroll rectangle.
// The stage's focus rectangle is drawn over the tree.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/render/NodeRegions.h"
#include "render/driver/PlayerStage.h"

namespace qz {

class NodeLayer;
class RenderTargetRecord;
struct ProjectedBoxEdges;
struct RenderOptions;
struct NodeRenderData;

/// The content of a node in 3D (or below one) as its projection shows it on
/// a target whose sub-pixels `view` maps the stage's twips to: its edges
/// projected one by one under `state` (its colours), kept as the node's
/// render data; null when it shows nothing.
NodeRenderData* renderProjectedContent(DisplayNode* node, const FixedMatrix& view, const TransformState& state,
                                       int32_t renderScale);
/// `view` for a node in 3D drawn where the scroll rectangles of the flat
/// nodes above it move it, as a mask placed from outside their surfaces is:
/// the projection places it as though nothing scrolled, so the scrolls' move
/// (a shift in the stage's twips) comes after it.
FixedMatrix scrolledProjectionView(const DisplayNode* node, const FixedMatrix& view);
/// `view` for the topmost node in 3D `node`, whose matrix as drawn on the
/// target `view` maps the stage's twips to is `drawn`: the projection places
/// it by the plain matrices, as though nothing scrolled, so the move between
/// that place and the drawn one (a shift, everything above being flat) comes
/// after it. Holds within surfaces too, whatever of the scrolls their views
/// took already. `view` when no ancestor scrolls.
FixedMatrix drawnProjectionView(const DisplayNode* node, const FixedMatrix& drawn, const FixedMatrix& view);
class SwfPlayerLink;
struct NodeEffects;

class NodeStageTree : public StageTree, private NodeAreaListener {
 public:
  /// Where the tree finds a node's display effects (null: none).
  using EffectsLookup = const NodeEffects* (*)(const DisplayNode* node);

  /// The tree under `root` (the stage's node); `link` tells when the
  /// content stopped (may be null).
  NodeStageTree(DisplayNode* root, SwfPlayerLink* link);
  ~NodeStageTree() override;
  NodeStageTree(const NodeStageTree&) = delete;
  NodeStageTree& operator=(const NodeStageTree&) = delete;

  DisplayNode* root() const { return root_; }
  /// Asks `stage` for an update pass when the tree changed since the last
  /// one (call before each frame).
  void noteChanges(PlayerStage& stage);

  void update(PlayerStage& stage, const TransformState& root) override;
  void paint(PlayerStage& stage, RenderContext& context, const TransformState& root) override;
  void walkNodeAreas(NodeAreaSink& sink) override;
  void releaseRenderData() override;

  /// The state a node's subtree is drawn in when it draws where its
  /// parent does (its layer's placement taken in); `in` for a node
  /// without a layer.
  static void layerDrawState(const DisplayNode* node, const TransformState& in, TransformState& out);
  /// What a node's layer asks of a paint that draws its subtree where its
  /// parent draws: a scroll rectangle (the node's twips, under the state
  /// the node itself is drawn in) and an opaque background (its colour,
  /// over the scroll rectangle, else over `backgroundRect`, sub-pixels).
  struct LayerBox {
    bool scroll = false;
    SRECT scrollRect = emptyRect();
    bool background = false;
    uint32_t rgb = 0;
    SRECT backgroundRect = emptyRect();
  };
  /// False for a node without a layer or whose layer asks for neither.
  static bool layerBox(const DisplayNode* node, LayerBox& out);

  /// What a paint that draws a layer's subtree into a surface of its own
  /// (a cached or filtered node) needs of the layer, as the change pass
  /// left it: the surface's size, where the surface and its filtered
  /// result lie on the target the node draws into, the colour transforms
  /// of the content and of the composite, and the stage's scale the
  /// filters are drawn at. The children's state comes from layerDrawState.
  struct SurfaceLayer {
    int32_t width = 0, height = 0;     ///< Pixels.
    SRECT surfaceRect = emptyRect();   ///< Sub-pixels.
    SRECT filterRect = emptyRect();    ///< Sub-pixels; surfaceRect without filters.
    bool filters = false;
    bool opaqueBackground = false;
    bool offAxis = false;              ///< The background is the node's box, not the whole surface.
    uint32_t rgb = 0;
    ColorTransformRecord contentColor;    ///< Of the children, or after the filters.
    ColorTransformRecord compositeColor;  ///< Of the composite (an alpha fade).
    double stageScaleX = 1, stageScaleY = 1;
    /// Turned over an opaque background: the box the background fills
    /// (twips), placed by the children's matrix with `unscroll` first.
    SRECT backgroundBox = emptyRect();
    FixedMatrix unscroll;  ///< Takes the scroll rectangle's offset out of the children's matrix.
  };
  /// False for a node whose subtree draws where its parent draws.
  static bool surfaceLayer(const DisplayNode* node, SurfaceLayer& out);
  /// The node's effects as this tree reads them (null: none).
  const NodeEffects* effectsOf(const DisplayNode* node) const { return effects_ ? effects_(node) : nullptr; }
  EffectsLookup effectsLookup() const { return effects_; }

  /// Nodes drawn by the last paint (their content filed with the rasteriser).
  int32_t nodesFiled() const { return filed_; }

  /// Files the subtree of `node`, a node in 3D, into `context` as a frame
  /// paints it, wherever the context's dirty rectangles lie: through its
  /// projected picture, or node by node where 3D nodes lie below it. `view`
  /// maps the stage's twips to the context's sub-pixels, where the node's
  /// projection lands (the scrolls above it taken); `state` is the
  /// node's own (its mask and blend group are the caller's). False for a
  /// node not in 3D.
  bool paintProjected(DisplayNode* node, RenderContext& context, const FixedMatrix& view, const TransformState& state);

  /// The focus rectangle in stage twips (empty: none), drawn from the next
  /// frame as an opaque yellow frame three pixels wide.
  void setFocusRect(const SRECT& stageTwips) { focusRect_ = stageTwips; }
  /// The effects lookup; the script objects' effects by default.
  void setEffectsLookup(EffectsLookup lookup);

 private:
  struct FocusFrame;
  struct LayerPaint;
  struct UpdateItem;

  void removedArea(const SRECT& deviceBounds) override;
  /// The node's layer brought up to date for this frame; null when the
  /// node has no effects. `target` is the record the node draws into.
  bool addChangedArea(DisplayNode* node, const FixedMatrix& matrix, uint32_t walk, RenderTargetRecord* target);
  NodeLayer* updateLayer(PlayerStage& stage, DisplayNode* node, UpdateItem& item, FixedMatrix& childMatrix,
                         ColorTransformRecord& childColor, RenderTargetRecord*& childTarget, uint32_t& walk);
  void paintNode(DisplayNode* node, RenderContext& context, const TransformState& state, int32_t clip, int32_t group,
                 int32_t depth);
  /// The node's own content and its children under `state`.
  void paintContent(DisplayNode* node, RenderContext& context, const TransformState& state, int32_t clip,
                    int32_t group, int32_t depth);
  /// Widens `clip` by the content of `node` and its subtree drawn under `state`.
  void addMaskEdges(DisplayNode* node, RenderContext& context, const TransformState& state, int32_t clip,
                    int32_t depth);
  /// A node in 3D drawn here with a scroll rectangle or an opaque background
  /// (`o`, its layer's): the background and the scroll's cut as the box lies
  /// in its plane; the clip its subtree draws in.
  int32_t fileProjectedBox(DisplayNode* node, const RenderOptions& o, RenderContext& context, int32_t clip,
                           int32_t group);
  /// A clip of `mask`'s subtree (placed where the mask is) inside `parentClip`.
  int32_t maskClip(DisplayNode* mask, RenderContext& context, int32_t parentClip);
  void updateFocusRect(PlayerStage& stage);
  void paintFocusRect(RenderContext& context);
  bool stopped() const;

  DisplayNode* root_;
  SwfPlayerLink* link_;
  EffectsLookup effects_;
  std::vector<SRECT> removed_;
  FixedMatrix lastRoot_;
  TransformState view_;  ///< The stage's transform of the paint under way.
  /// The layer being rendered and its surface's state (masks inside it are placed in it).
  const DisplayNode* layerNode_ = nullptr;
  TransformState layerState_;
  FixedMatrix layerView_;  ///< The stage's twips to the layer's surface (nodes in 3D are placed by it).
  /// The stage's twips to the sub-pixels of what is being drawn into.
  const FixedMatrix& placementView() const { return layerNode_ ? layerView_ : view_.matrix; }
  /// Where the projection of shown nodes in 3D lands: the placement view,
  /// moved by the scrolls above the topmost node in 3D being drawn.
  const FixedMatrix& projectionView() const { return scrolledView_ ? *scrolledView_ : placementView(); }
  /// Set while the subtree of a topmost node in 3D under a scroll is drawn
  /// (not owned); cleared inside a surface, whose view takes it.
  const FixedMatrix* scrolledView_ = nullptr;
  /// Culling by bounds is off while a layer that failed to cache is drawn directly.
  int32_t uncull_ = 0;
  /// The mask being filed is placed as drawn, its scrolled ancestors' moves included.
  bool maskScrolled_ = false;
  bool everUpdated_ = false;
  int32_t filed_ = 0;
  NodeRegions regions_;  ///< Telemetry's regions of the paint under way.
  SRECT focusRect_ = emptyRect();
  SRECT drawnFocus_ = emptyRect();  ///< Device rectangle of the last frame's focus frame.
  std::unique_ptr<FocusFrame> focusFrame_;
  /// The boxes of nodes in 3D filed this paint (scroll cuts, backgrounds), kept until it is painted.
  std::vector<std::unique_ptr<ProjectedBoxEdges>> boxEdges_;
  /// Depth of the flat parts being painted that lie wholly in front of the near plane.
  int32_t inFrontFlat_ = 0;
};

}  // namespace qz
