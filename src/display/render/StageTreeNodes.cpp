#include "display/render/StageTreeNodes.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "display/api/NodeEffects.h"
#include "display/render/HitTest.h"
#include "display/render/Node3D.h"
#include "display/render/NodeGeometry.h"
#include "display/render/NodeRender.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/render/NodeScale9.h"
#include "display/render/NodeSurface3D.h"
#include "display/swf/SwfContent.h"
#include "render/driver/RectOps.h"
#include "render/layers/RenderRecord.h"
#include "render/raster/FillStyle.h"
#include "render/raster/RenderContext.h"
#include "render/vector/Scale9Mapping.h"
#include "render/vector/VectorCommandList.h"

namespace qz {

namespace {

// Walk flags handed from parent to child.
constexpr uint32_t kWalkChanged = 0x1;
constexpr uint32_t kWalkInvisible = 0x20000;   // an ancestor is invisible
constexpr uint32_t kWalkMasking = 0x4000000;   // a mask or clip layer is involved
// Changes that make the node's whole old and new areas dirty; kAreaChanged alone repaints its changed part.
constexpr uint32_t kWholeChangeBits = nodeflag::kChanged | nodeflag::kPositionChanged;
constexpr uint32_t kNodeChangeBits = kWholeChangeBits | nodeflag::kAreaChanged;

// The effects that make a node a layer.
constexpr uint8_t kLayerEffects =
    NodeEffects::kCacheAsBitmap | NodeEffects::kOpaqueBackground | NodeEffects::kScrollRect | NodeEffects::kFilters;

// Deeper script-made nodes are not drawn: the walk must not run out of stack.
constexpr int32_t kMaxPaintDepth = 512;


// A node in 3D on the stage's target: its twips through the projection
// onto the stage, then the view's matrix, to device sub-pixels.
struct Projection3D {
  const DisplayNode* node;
  double view[6];
  Matrix3D toStage;  ///< The node's content twips to the stage's (its own scroll moves its content).
  const ProjectionRecord* projection;
  static bool map(const void* context, double x, double y, double* dx, double* dy) {
    const auto* p = static_cast<const Projection3D*>(context);
    const float* e = p->toStage.m;
    double sx, sy;
    if (!projectStagePoint(*p->projection, x * e[0] + y * e[4] + e[12], x * e[1] + y * e[5] + e[13],
                           x * e[2] + y * e[6] + e[14], &sx, &sy))
      return false;
    const double* v = p->view;
    *dx = v[0] * sx + v[2] * sy + v[4];
    *dy = v[1] * sx + v[3] * sy + v[5];
    return std::isfinite(*dx) && std::isfinite(*dy);
  }
  /// The projection's affine stand-in across `bounds` (node twips): exact
  /// at the centre and along both axes from it. False when the centre or
  /// an axis point is not shown.
  bool affine(const SRECT& bounds, FixedMatrix* out) const { return projectionStandIn(bounds, &map, this, out); }
};

Projection3D projectionOn(const DisplayNode* n, const FixedMatrix& view) {
  Projection3D p{n, {}, contentConcatenated3D(n), &projectionFor(n)};
  FixedMatrix::toDoubles(p.view, view);
  return p;
}

// The device box of a 3D node's own content.
SRECT projectedDeviceBounds(const DisplayNode* n, const SRECT& content, const FixedMatrix& view, bool own = false) {
  SRECT stage = own ? projectedContentBounds(n, content) : projectedBounds(n, content), out = emptyRect();
  if (!isEmptyRect(stage)) FixedMatrix::transformRect(view, stage, out);
  return out;
}


}  // namespace

NodeRenderData* renderProjectedContent(DisplayNode* n, const FixedMatrix& view, const TransformState& state,
                                       int32_t renderScale) {
  Projection3D p = projectionOn(n, view);
  TransformState affine = state;
  if (!p.affine(ownContentBounds(n), &affine.matrix)) return nullptr;
  return renderProjectedNode(n, affine, renderScale, &Projection3D::map, &p);
}

FixedMatrix scrolledProjectionView(const DisplayNode* n, const FixedMatrix& view) {
  double dx, dy;
  if (!threeDScrollShift(n, &dx, &dy)) return view;
  double v[6];
  FixedMatrix::toDoubles(v, view);
  FixedMatrix out = view;
  out.tx = int32_t(std::lround(std::clamp(v[4] + v[0] * dx + v[2] * dy, -1073741823.0, 1073741823.0)));
  out.ty = int32_t(std::lround(std::clamp(v[5] + v[1] * dx + v[3] * dy, -1073741823.0, 1073741823.0)));
  return out;
}

FixedMatrix drawnProjectionView(const DisplayNode* n, const FixedMatrix& drawn, const FixedMatrix& view) {
  if (!hasScrolledAncestor(n)) return view;
  // Both place the node's origin through its own matrix after the same
  // linear parts: they differ by a shift on the target alone.
  const FixedMatrix plain = concatMatrices(concatenatedMatrix(n), view);
  const double dx = double(drawn.tx) - double(plain.tx), dy = double(drawn.ty) - double(plain.ty);
  FixedMatrix out = view;
  out.tx = int32_t(std::lround(std::clamp(double(view.tx) + dx, -1073741823.0, 1073741823.0)));
  out.ty = int32_t(std::lround(std::clamp(double(view.ty) + dy, -1073741823.0, 1073741823.0)));
  return out;
}

// A node's layer: the render record of its surface, and what the record
// learns of the node.
class NodeLayer final : public NodeRenderObject, public LayerNode {
 public:
  NodeLayer(PlayerStage* stage, DisplayNode* node) : stage_(stage), node_(node) {
    record_ = new RenderRecord(stage, nullptr);
  }
  ~NodeLayer() override {
    record_->releaseSurfaces(true);
    record_->release();
  }
  NodeLayer(const NodeLayer&) = delete;
  NodeLayer& operator=(const NodeLayer&) = delete;

  RenderRecord& record() { return *record_; }
  PlayerStage* stage() const { return stage_; }
  /// The subtree renders into the layer's surface.
  bool active() const { return record_->dirtyTracking != 0; }
  bool compositedArea(SRECT* area) const override {
    if (!active() || !(record_->layerState & kLayerWasVisible) || isEmptyRect(record_->visibleRect)) return false;
    *area = record_->visibleRect;
    return true;
  }
  /// Where a layer without a surface last filled its opaque background straight on the target.
  bool backgroundArea(SRECT* area) const {
    if (active() || !(record_->options.flags & kOptOpaqueBackground) || !(record_->layerState & kLayerWasVisible) ||
        isEmptyRect(record_->visibleRect))
      return false;
    *area = record_->visibleRect;
    return true;
  }
  bool drawnScroll(DrawnScroll* out) const override {
    const RenderOptions& o = record_->options;
    if (!(o.flags & kOptScrollRect)) return false;
    *out = DrawnScroll{o.scrollX, o.scrollY, o.scrollWidth, o.scrollHeight};
    return true;
  }
  /// Whether the children's state in the surface is the last one; keeps it.
  bool keepChildState(const FixedMatrix& m, const ColorTransformRecord& ct) {
    bool same = hasChildState_ && m == childMatrix_ && ct == childColor_;
    childMatrix_ = m;
    childColor_ = ct;
    hasChildState_ = true;
    return same;
  }
  void forgetChildState() { hasChildState_ = false; }

  // LayerNode.
  uint32_t nodeFlags() const override { return node_->flags(); }
  int32_t characterKind() const override {
    // Script containers and movie roots count as sprites.
    int32_t k = node_->kind();
    if (k < 0 || k == int32_t(CharacterKind::Sprite)) return 6;
    if (k == int32_t(CharacterKind::RootTimeline) || k == int32_t(CharacterKind::LoadedMovieRoot)) return 97;
    return k;
  }
  bool isMask() const override { return node_->hasFlag(nodeflag::kIsMask); }
  bool hasMask() const override { return node_->maskNode() != nullptr; }
  bool holdsOwnDrawing() const override {
    const VectorCommandList* g = node_->graphicsIfAny();
    return g && g->commandCount();
  }
  int32_t swfVersion() const override { return node_->swfVersion(); }

 private:
  PlayerStage* stage_;
  DisplayNode* node_;
  RenderRecord* record_;
  FixedMatrix childMatrix_;
  ColorTransformRecord childColor_;
  bool hasChildState_ = false;
};

namespace {

// A 3D node whose projected picture holds its scroll rectangle needs no
// layer: this keeps the scroll it was drawn with, where hit tests and
// bounds find it.
class PicturedScroll final : public NodeRenderObject {
 public:
  explicit PicturedScroll(const DrawnScroll& s) : scroll(s) {}
  bool drawnScroll(DrawnScroll* out) const override {
    *out = scroll;
    return true;
  }
  DrawnScroll scroll;
};

NodeLayer* layerOf(const DisplayNode* n) {
  NodeRenderObject* o = n->layer();
  return o ? dynamic_cast<NodeLayer*>(o) : nullptr;
}

// Keeps a pictured node's drawn scroll as its effects now give it.
void updatePicturedScroll(DisplayNode* n, const NodeEffects* fx) {
  const bool scrolled = fx && (fx->flags & NodeEffects::kScrollRect);
  auto* kept = n->layer() ? dynamic_cast<PicturedScroll*>(n->layer()) : nullptr;
  if (!scrolled) {
    if (kept) {
      n->setLayer(nullptr);
      n->dropHitBounds();
    }
    return;
  }
  const DrawnScroll now{fx->scrollX, fx->scrollY, fx->scrollWidth, fx->scrollHeight};
  if (kept && kept->scroll == now) return;
  n->setLayer(std::make_unique<PicturedScroll>(now));
  n->dropHitBounds();
}

// Where the drawn nodes of a subtree were drawn (a layer's composite for a
// layer): the area a subtree leaves when it starts drawing elsewhere.
SRECT drawnArea(DisplayNode* top) {
  SRECT area = emptyRect();
  std::vector<DisplayNode*> stack;
  for (DisplayNode* c = top->firstChild(); c; c = c->nextSibling()) stack.push_back(c);
  if (top->hasFlag(nodeflag::kDrawn)) mergeRect(area, top->deviceBounds());
  while (!stack.empty()) {
    DisplayNode* n = stack.back();
    stack.pop_back();
    SRECT composited;
    if (NodeLayer* l = layerOf(n); l && l->compositedArea(&composited)) {
      mergeRect(area, composited);
      continue;
    }
    if (n->hasFlag(nodeflag::kDrawn)) mergeRect(area, n->deviceBounds());
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back(c);
  }
  return area;
}

void dropLayers(DisplayNode* top) {
  std::vector<DisplayNode*> stack{top};
  while (!stack.empty()) {
    DisplayNode* n = stack.back();
    stack.pop_back();
    n->setLayer(nullptr);
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back(c);
  }
}

}  // namespace

// Files a layer node's content and children into its surface.
struct NodeStageTree::LayerPaint final : LayerPainter {
  /// `onTarget`: where the node itself draws.
  LayerPaint(NodeStageTree* t, DisplayNode* n, int32_t d, const FixedMatrix& onTarget)
      : tree(t), node(n), depth(d), onTarget(onTarget) {}
  void paintSubtree(RenderContext& context, const TransformState& state, int32_t clip) override {
    const DisplayNode* outerNode = tree->layerNode_;
    TransformState outerState = tree->layerState_;
    const FixedMatrix outerView = tree->layerView_;
    const FixedMatrix* outerScrolled = tree->scrolledView_;
    // Nodes in 3D below keep their place on the stage, seen in the surface.
    tree->layerView_ = viewThroughSurface(tree->projectionView(), onTarget, state.matrix);
    tree->scrolledView_ = nullptr;
    tree->layerNode_ = node;
    tree->layerState_ = state;
    const SRECT& origin = layerOf(node)->record().layerRect;
    tree->regions_.enterSurface(origin.xmin, origin.ymin);
    tree->paintContent(node, context, state, clip, RenderContext::kNoGroup, depth);
    tree->regions_.leaveSurface();
    tree->scrolledView_ = outerScrolled;
    tree->layerNode_ = outerNode;
    tree->layerState_ = outerState;
    tree->layerView_ = outerView;
  }
  NodeStageTree* tree;
  DisplayNode* node;
  int32_t depth;
  FixedMatrix onTarget;
};

struct NodeStageTree::UpdateItem {
  DisplayNode* node;
  FixedMatrix parent;
  ColorTransformRecord color;  ///< The parent's, as it draws into `target`.
  uint32_t inherited;
  RenderTargetRecord* target;  ///< Where the node draws: the stage's record or a layer's.
  NodeLayer* finish;           ///< Set: hand this layer's dirty rectangles to `target`.
};

// The stage's focus frame: four bands of one solid fill.
struct NodeStageTree::FocusFrame {
  FillStyle fill;
  EdgeRecord edges[4][4];
};

NodeStageTree::NodeStageTree(DisplayNode* root, SwfPlayerLink* link) : root_(root), link_(link), effects_(nodeEffects) {
  if (root_) root_->setAreaListener(this);
}

NodeStageTree::~NodeStageTree() {
  if (!root_) return;
  root_->setAreaListener(nullptr);
  // The layers hold the stage's records: they go with the stage.
  dropLayers(root_);
}

void NodeStageTree::setEffectsLookup(EffectsLookup lookup) { effects_ = lookup; }

bool NodeStageTree::stopped() const { return link_ && link_->isContentAborted(); }

void NodeStageTree::removedArea(const SRECT& deviceBounds) {
  if (!isEmptyRect(deviceBounds)) removed_.push_back(deviceBounds);
}

void NodeStageTree::noteChanges(PlayerStage& stage) {
  SRECT focus = emptyRect();
  if (!isEmptyRect(focusRect_)) FixedMatrix::transformRect(stage.rootTransform.matrix, focusRect_, focus);
  if (!removed_.empty() || !everUpdated_ || !(stage.rootTransform.matrix == lastRoot_) || !(focus == drawnFocus_) ||
      (root_ && root_->hasFlag(kNodeChangeBits | nodeflag::kChildChanged)))
    stage.markNeedsUpdate();
}

void NodeStageTree::updateFocusRect(PlayerStage& stage) {
  SRECT device = emptyRect();
  if (!isEmptyRect(focusRect_)) FixedMatrix::transformRect(stage.rootTransform.matrix, focusRect_, device);
  if (device == drawnFocus_) return;
  if (!isEmptyRect(drawnFocus_)) stage.invalidateRect(drawnFocus_);
  if (!isEmptyRect(device)) stage.invalidateRect(device);
  drawnFocus_ = device;
}

NodeLayer* NodeStageTree::updateLayer(PlayerStage& stage, DisplayNode* n, UpdateItem& item, FixedMatrix& childMatrix,
                                      ColorTransformRecord& childColor, RenderTargetRecord*& childTarget,
                                      uint32_t& walk) {
  const NodeEffects* fx = effects_ ? effects_(n) : nullptr;
  NodeLayer* layer = layerOf(n);
  RenderTargetRecord* target = item.target;
  // A 3D node that is itself cached or filtered, scrolled by its own
  // rectangle or filling its box, and a flat node with effects below a 3D node drawn node by
  // node, hold their effects in their projected pictures: they need no layer
  // of their own (a PicturedScroll keeps the scroll it was drawn with).
  const bool pictured = picturesOwnLayer(n, effects_) || picturesOwnBox(n, effects_) ||
                        picturesOwnEffects(n, effects_) || fillsOwnBoxNodeByNode(n, effects_);
  // A layer of another stage (the node moved stages) is of no use here.
  if (layer && (!fx || !(fx->flags & kLayerEffects) || pictured || layer->stage() != &stage)) {
    SRECT composited;
    if (layer->stage() == &stage && layer->compositedArea(&composited)) target->addDirtyRect(composited, true);
    // A background it filled in place (it had no surface) goes too.
    if (layer->stage() == &stage && layer->backgroundArea(&composited)) target->addDirtyRect(composited, true);
    // Hit tests take the scroll rectangle as drawn: bounds kept with it are stale.
    if (DrawnScroll s; layer->drawnScroll(&s)) n->dropHitBounds();
    n->setLayer(nullptr);
    layer = nullptr;
    walk |= kWalkChanged;
  }
  if (pictured || !layer) updatePicturedScroll(n, pictured ? fx : nullptr);
  if (!fx || !(fx->flags & kLayerEffects) || pictured) return nullptr;
  if (!layer) {
    auto made = std::make_unique<NodeLayer>(&stage, n);
    layer = made.get();
    n->setLayer(std::move(made));
    walk |= kWalkChanged;
  }
  RenderRecord& r = layer->record();
  const bool wasActive = layer->active();
  if (walk & kWalkChanged) {
    RenderOptions o;
    o.flags = fx->flags & kLayerEffects;
    if (o.flags & kOptScrollRect) {
      o.scrollX = fx->scrollX, o.scrollY = fx->scrollY;
      o.scrollWidth = fx->scrollWidth, o.scrollHeight = fx->scrollHeight;
    }
    if (o.flags & kOptOpaqueBackground) o.background = (int32_t(fx->red) << 16) | (int32_t(fx->green) << 8) | fx->blue;
    DrawnScroll before, after;
    const bool hadScroll = layer->drawnScroll(&before);
    r.options = o;
    if (layer->drawnScroll(&after) != hadScroll || !(before == after)) n->dropHitBounds();
    // The filters are copied again on every change of the node: a changed
    // list re-runs them whole.
    if ((o.flags & kOptFilters) || !r.filters.empty()) {
      r.filters.clear();
      if (o.flags & kOptFilters) r.filters = layerFiltersOf(fx->filters);
      r.layerState |= kLayerFiltersChanged;
    }
  }
  r.context.setRenderScale(stage.renderScale());
  const FixedMatrix& m = item.parent;  // the node's own matrix is in it
  r.numberMode = m.mode;
  // The content the surface holds: the subtree's bounds on the target, or
  // in the node's space where an opaque background follows a turned node.
  SRECT bounds;
  if ((r.options.flags & (kOptOpaqueBackground | kOptScrollRect)) == kOptOpaqueBackground &&
      FixedMatrix::isOffAxis(m)) {
    FixedMatrix identity;
    FixedMatrix::setIdentity(identity, m.mode);
    bounds = boundsWalk(n, identity, false);
  } else {
    // With room for the sub-pixel phase of the surface's origin.
    bounds = boundsWalk(n, m, false);
    if (!isEmptyRect(bounds)) bounds.xmax += stage.renderScale(), bounds.ymax += stage.renderScale();
  }
  r.setContentBounds(m, bounds, false, n->swfVersion());
  TransformState state;
  TransformState::setIdentity(state, r.numberMode);
  state.matrix = m;
  state.colorTransform = item.color;
  r.updateLayer(*layer, target, state, !(walk & kWalkInvisible));
  childMatrix = state.matrix;
  childColor = item.color;
  if (!layer->active()) return layer;
  // The subtree now draws into the surface: what it drew directly goes.
  if (!wasActive) {
    SRECT before = drawnArea(n);
    if (!isEmptyRect(before)) target->addDirtyRect(before, true);
  }
  childTarget = &r;
  const bool hasFilters = !r.filters.empty() && (r.options.flags & kOptFilters);
  childColor = hasFilters ? ColorTransformRecord{} : r.contentTransform.colorTransform;
  return layer;
}

void NodeStageTree::update(PlayerStage& stage, const TransformState& root) {
  for (const SRECT& r : removed_) stage.invalidateRect(r);
  removed_.clear();
  updateFocusRect(stage);
  if (!root_ || stopped()) return;
  // A new view matrix or render scale: every node's data and bounds are stale.
  uint32_t force = 0;
  if (!everUpdated_ || !(root.matrix == lastRoot_)) {
    force = kWalkChanged;
    lastRoot_ = root.matrix;
    everUpdated_ = true;
  }
  // The root's own matrix is the stage matrix, under the view's.
  std::vector<UpdateItem> stack{{root_, root.matrix, root.colorTransform, force, &stage.renderRecord(), nullptr}};
  // Nodes in 3D whose masks changed this pass.
  std::vector<DisplayNode*> remasked;
  const bool marking = NodeRegions::capturingSession() != nullptr;
  while (!stack.empty()) {
    UpdateItem it = stack.back();
    stack.pop_back();
    if (it.finish) {
      it.finish->record().propagateDirty(it.target);
      continue;
    }
    DisplayNode* n = it.node;
    uint32_t own = n->flags();
    if (marking) NodeRegions::markChange(n, own);
    if (it.inherited == 0 && !(own & (kNodeChangeBits | nodeflag::kChildChanged))) continue;
    UpdateItem self = it;
    self.parent = concatMatrices(n->matrix(), it.parent);
    if (const ColorTransformRecord& ct = n->instance().colorTransform; ct.flags)
      ColorTransformRecord::concat(self.color, ct);
    uint32_t walk = it.inherited;
    if (own & kWholeChangeBits) walk |= kWalkChanged;
    // A grid measures all its owner's children: a change among them
    // stretches every child anew.
    if ((own & nodeflag::kChildChanged) && !isEmptyRect(n->instance().scale9Grid)) walk |= kWalkChanged;
    if (n->hasFlag(nodeflag::kIsMask) || isClipLayer(n)) walk |= kWalkMasking;
    if (!n->hasFlag(nodeflag::kVisible)) walk |= kWalkInvisible;
    // The node's old area is where it drew before this pass.
    RenderTargetRecord* oldTarget = it.target;
    if (NodeLayer* l = layerOf(n); l && l->active() && l->stage() == &stage) oldTarget = &l->record();
    FixedMatrix childMatrix = self.parent;
    ColorTransformRecord childColor = self.color;
    RenderTargetRecord* childTarget = it.target;
    uint32_t childWalk = walk;
    bool nodeChanged = (walk & kWalkChanged) != 0;
    NodeLayer* layerBefore = layerOf(n);
    // A 3D node drawn as one picture covers its subtree (as scrolled by its own rectangle, when it has one); a
    // change inside it draws the whole picture anew, its surface sampled afresh.
    const bool pictured = drawsAsPicture(n, effects_);
    NodeLayer* layer = updateLayer(stage, n, self, childMatrix, childColor, childTarget, walk);
    // A layer that went took the surface the node drew into along.
    if (layer != layerBefore) oldTarget = it.target;
    if (layer && layer->active()) {
      // Inside its surface the subtree stays as it was when only the layer
      // moved: a container's move composites the same pixels elsewhere.
      bool same = layer->keepChildState(childMatrix, childColor);
      bool ownContent = !isEmptyRect(ownContentBounds(n));
      childWalk = (walk & ~kWalkChanged) | (same ? 0u : kWalkChanged);
      nodeChanged = !same || (ownContent && (own & (nodeflag::kChanged | nodeflag::kAreaChanged)));
      if (nodeChanged || (own & nodeflag::kChildChanged)) {
        RenderRecord& r = layer->record();
        r.addDirtyRect(r.fullBounds, true);
      }
      stack.push_back({nullptr, FixedMatrix{}, ColorTransformRecord{}, 0, it.target, layer});
    } else {
      if (layer) layer->forgetChildState();
      childWalk = walk;
      nodeChanged = (walk & kWalkChanged) != 0;
      // A 3D node's picture covers its whole subtree, filters' spread
      // included: it takes the picture's area anew.
      if (!nodeChanged && (own & nodeflag::kChildChanged) && pictured) nodeChanged = true;
      if (!nodeChanged && (own & nodeflag::kAreaChanged)) nodeChanged = !addChangedArea(n, childMatrix, walk, childTarget);
    }
    // What a 3D node's projected picture shows changed with it.
    if ((nodeChanged || (own & nodeflag::kChildChanged)) && inThreeD(n)) markSurfaceStale(n);
    if (n->hasFlag(nodeflag::kIsMask) && (nodeChanged || (own & nodeflag::kChildChanged)))
      if (DisplayNode* masked = n->maskNode(); masked && inThreeD(masked)) remasked.push_back(masked);
    if (nodeChanged) {
      n->releaseRenderData(false);
      if (n->hasFlag(nodeflag::kDrawn)) {
        oldTarget->addDirtyRect(n->deviceBounds(), true);
        n->clearFlags(nodeflag::kDrawn);
      }
      SRECT bounds = ownContentBounds(n), mapped = emptyRect();
      Scale9Mapping grid;
      const Scale9Mapping* s9 = hasScale9Grid(n) ? scale9ForNode(n, childMatrix, grid) : nullptr;
      // Where it is drawn: the scrolls above it move it.
      const FixedMatrix shown = inThreeD(n) ? scrolledProjectionView(n, root.matrix) : root.matrix;
      // Through a grid the strokes keep their width: the corners' cells place them.
      if (pictured) {
        std::unique_ptr<bitmap::DrawableSubtree> subtree =
            drawableSubtree(n, effects_, DrawnInto::Surface, OwnEffects::Shown);
        mapped = projectedDeviceBounds(n, subtree->ownBounds(), shown);
        // The picture's quad lands on whole device pixels of its own rounding.
        if (!isEmptyRect(mapped)) rect::inset(mapped, -std::max(stage.renderScale(), 1));
      } else if (inThreeD(n)) {
        mapped = projectedDeviceBounds(n, bounds, shown, true);
        // Drawn node by node over its background, it covers the background's box.
        if (const SRECT box = nodeByNodeBackgroundBox(n, effects_); !isEmptyRect(box)) {
          const SRECT filled = projectedDeviceBounds(n, box, shown);
          if (!isEmptyRect(filled)) mergeRect(mapped, filled);
        }
      } else if (s9) {
        mapped = s9->mapRect(bounds);
      } else if (!isEmptyRect(bounds)) {
        FixedMatrix::transformRect(childMatrix, bounds, mapped);
      }
      n->setDeviceBounds(mapped);
      if (!(walk & kWalkInvisible) && !isEmptyRect(mapped)) childTarget->addDirtyRect(mapped, true);
    }
    n->clearFlags(kNodeChangeBits | nodeflag::kChildChanged | nodeflag::kMaskChanged);
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling())
      stack.push_back({c, childMatrix, childColor, childWalk, childTarget, nullptr});
  }
  // A picture in 3D holds a mask from outside it in its plane, where the stage's area of the mask is not: the
  // picture holding the masked node is painted again, over its whole area.
  for (DisplayNode* masked : remasked) {
    // Each picture holding it (one turned into another's too), over the area of the outermost.
    DisplayNode* picture = nullptr;
    int32_t depth = 0;
    for (DisplayNode* a = masked; a && depth <= kMaxPaintDepth; a = a->parent(), ++depth) {
      if (transform3DOf(a)) markSurfaceStale(a);
      if (drawsAsPicture(a, effects_) || picturesCutPart(a, effects_)) picture = a;
    }
    if (!picture || isEmptyRect(picture->deviceBounds())) continue;
    // On the surface of the layer it draws into, if any.
    RenderTargetRecord* target = &stage.renderRecord();
    depth = 0;
    for (DisplayNode* a = picture->parent(); a && depth <= kMaxPaintDepth; a = a->parent(), ++depth)
      if (NodeLayer* l = layerOf(a); l && l->active() && l->stage() == &stage) {
        target = &l->record();
        break;
      }
    target->addDirtyRect(picture->deviceBounds(), true);
  }
}

// Only part of a node's own content changed, the node where it was: that part through its matrix is dirty, grown
// by how far a changed texel reaches on the target (a smoothed neighbour, the cells of a shrunk bitmap's half-size
// copies, the snap to whole pixels). False when the node must be taken as changed whole: it was not drawn, moved,
// changed size, or is drawn through a grid or in 3D.
bool NodeStageTree::addChangedArea(DisplayNode* n, const FixedMatrix& m, uint32_t walk, RenderTargetRecord* target) {
  if (!n->hasFlag(nodeflag::kDrawn) || inThreeD(n) || hasScale9Grid(n)) return false;
  SRECT bounds = ownContentBounds(n), mapped = emptyRect();
  if (isEmptyRect(bounds)) return false;
  FixedMatrix::transformRect(m, bounds, mapped);
  if (!(mapped == n->deviceBounds())) return false;
  n->releaseRenderData(false);
  if (walk & kWalkInvisible) return true;
  SRECT area = emptyRect();
  FixedMatrix::transformRect(m, n->changedArea(), area);
  if (isEmptyRect(area)) return true;
  // One texel (20 twips) on the target, and never under two pixels, plus a pixel for the snap.
  SRECT texel = emptyRect();
  FixedMatrix::transformRect(m, SRECT{0, 20, 0, 20}, texel);
  const int32_t s = std::max(target->context.renderScale(), 1);
  const int32_t reach = std::max({texel.xmax - texel.xmin, texel.ymax - texel.ymin, 2 * s}) + s;
  rect::inset(area, -reach);
  target->addDirtyRect(area, true);
  return true;
}

void NodeStageTree::paint(PlayerStage&, RenderContext& context, const TransformState& root) {
  filed_ = 0;
  boxEdges_.clear();
  if (!root_ || stopped()) return;
  view_ = root;
  layerNode_ = nullptr;
  inFrontFlat_ = 0;
  TransformState state = root;
  state.matrix = concatMatrices(root_->matrix(), root.matrix);
  regions_.beginPass();
  if (root_->hasFlag(nodeflag::kVisible))
    paintNode(root_, context, state, RenderContext::kNoClip, RenderContext::kNoGroup, 0);
  if (!stopped()) paintFocusRect(context);
  regions_.endPass();
}

void NodeStageTree::layerDrawState(const DisplayNode* n, const TransformState& in, TransformState& out) {
  if (NodeLayer* layer = layerOf(n))
    layer->record().surfaceDrawState(in, out);
  else
    out = in;
}

bool NodeStageTree::layerBox(const DisplayNode* n, LayerBox& out) {
  out = LayerBox{};
  NodeLayer* layer = layerOf(n);
  if (!layer) return false;
  const RenderRecord& r = layer->record();
  out.scroll = (r.options.flags & kOptScrollRect) && !isEmptyRect(r.scrollClip);
  if (out.scroll) out.scrollRect = r.scrollClip;
  out.background = (r.options.flags & kOptOpaqueBackground) != 0;
  out.rgb = uint32_t(r.options.background) & 0xFFFFFF;
  out.backgroundRect = r.layerRect;
  return out.scroll || out.background;
}

bool NodeStageTree::surfaceLayer(const DisplayNode* n, SurfaceLayer& out) {
  out = SurfaceLayer{};
  NodeLayer* layer = layerOf(n);
  if (!layer || !layer->active()) return false;
  const RenderRecord& r = layer->record();
  if (!(r.options.flags & (kOptCacheAsBitmap | kOptFilters)) || r.layerWidth <= 0 || r.layerHeight <= 0) return false;
  out.width = r.layerWidth, out.height = r.layerHeight;
  out.surfaceRect = r.layerRect;
  out.filters = !r.filters.empty() && (r.options.flags & kOptFilters);
  out.filterRect = out.filters ? r.filterRect : r.layerRect;
  out.opaqueBackground = (r.options.flags & kOptOpaqueBackground) != 0;
  out.offAxis = FixedMatrix::isOffAxis(r.contentTransform.matrix);
  out.rgb = uint32_t(r.options.background) & 0xFFFFFF;
  out.contentColor = r.contentTransform.colorTransform;
  out.compositeColor = r.compositeTransform.colorTransform;
  r.stageScale(out.stageScaleX, out.stageScaleY);
  if (out.opaqueBackground && out.offAxis) out.backgroundBox = r.scrollClip;
  FixedMatrix::invert(r.scrollMatrix, out.unscroll, r.numberMode);
  return true;
}

namespace {

// The projection view of a subtree drawn, kept for the subtree's walk and put back after it.
struct ScrolledViewScope {
  explicit ScrolledViewScope(const FixedMatrix*& s) : slot(s), outer(s) {}
  ~ScrolledViewScope() { slot = outer; }
  ScrolledViewScope(const ScrolledViewScope&) = delete;
  ScrolledViewScope& operator=(const ScrolledViewScope&) = delete;
  /// For the topmost node in 3D `n` drawn under `drawn` on the target `view` maps onto, when a scroll moves it.
  void placeTop(const DisplayNode* n, const FixedMatrix& drawn, const FixedMatrix& view) {
    if (!transform3DOf(n) || inThreeD(n->parent()) || !hasScrolledAncestor(n)) return;
    view_ = drawnProjectionView(n, drawn, view);
    slot = &view_;
  }
  const FixedMatrix*& slot;
  const FixedMatrix* outer;
  FixedMatrix view_;
};

}  // namespace

void NodeStageTree::paintNode(DisplayNode* n, RenderContext& context, const TransformState& in, int32_t clip,
                              int32_t group, int32_t depth) {
  // The topmost node in 3D under a scroll: its subtree's projection lands
  // where the scrolls move the flat content.
  ScrolledViewScope scrolled(scrolledView_);
  scrolled.placeTop(n, in.matrix, placementView());
  // A masked node shows only inside its mask.
  if (DisplayNode* mask = n->maskNode(); mask && !n->hasFlag(nodeflag::kIsMask)) clip = maskClip(mask, context, clip);
  const TransformState* state = &in;
  TransformState untinted;
  group = openBlendGroup(n, context, state, untinted, group);
  NodeLayer* layer = layerOf(n);
  // Below a flat part wholly in front of the viewer no part reaches behind it: each subtree is asked once.
  struct FrontScope {
    int32_t& depth;
    bool own;
    ~FrontScope() {
      if (own) --depth;
    }
  };
  const CutPart cut = !layer && !inFrontFlat_ ? cutPartOf(n, effects_) : CutPart::kNone;
  FrontScope front{inFrontFlat_, cut == CutPart::kNoneBelow};
  if (front.own) ++inFrontFlat_;
  if (!layer) {
    // A 3D node without 3D nodes below it, or one cached or filtered, shows its subtree as one projected picture;
    // so does a flat part reaching behind the viewer, cut there.
    if (colorTransformShows(state->colorTransform) && (drawsAsPicture(n, effects_) || cut == CutPart::kCut) &&
        fileProjectedSurface(n, context, stagePlacement(n, projectionView()), *state, clip, group, effects_,
                             uncull_ > 0)) {
      ++filed_;
      return;
    }
    // Drawn node by node, a background of its own lies in its plane below its content.
    if (fillsOwnBoxNodeByNode(n, effects_) &&
        (uncull_ || context.intersectsDirtyRects(n->deviceBounds())) &&
        fileNodeByNodeBackground(n, context, stagePlacement(n, projectionView()), clip, group, effects_))
      ++filed_;
    paintContent(n, context, *state, clip, group, depth);
    return;
  }
  RenderRecord& r = layer->record();
  TransformState inner;
  r.surfaceDrawState(*state, inner);
  if (layer->active()) {
    LayerPaint painter(this, n, depth, state->matrix);
    const int64_t began = regions_.now();
    const bool rendered = r.renderSurface(context, inner, painter, layer->characterKind());
    if (rendered) regions_.send(".rend.update.surface", n, r.filterRect, context.renderScale(), began);
    if (stopped()) return;
    const int64_t composing = regions_.now();
    if (r.compositeLayer(context, *state, clip, group)) {
      // Drawn from what the surface held: the composite is the cached surface's span.
      if (regions_.on() && !rendered && context.intersectsDirtyRects(r.visibleRect))
        regions_.send(".rend.update.cached.surface", n, r.filterRect, context.renderScale(), composing);
      n->setFlags(nodeflag::kDrawn);
      ++filed_;
      return;
    }
    // No surface could be made: the subtree draws here, its bounds those
    // of the surface it missed.
    ++uncull_;
    paintContent(n, context, inner, clip, group, depth);
    --uncull_;
    return;
  }
  // Nothing cached: the subtree draws here, inside its scroll rectangle,
  // over its background; in 3D the box lies in the node's plane.
  if (inThreeD(n) && (r.options.flags & (kOptScrollRect | kOptOpaqueBackground))) {
    clip = fileProjectedBox(n, r.options, context, clip, group);
  } else {
    if (r.options.flags & kOptScrollRect) clip = r.addScrollClip(*state, context, clip);
    if (r.options.flags & kOptOpaqueBackground) r.drawBackground(*state, context, true);
  }
  paintContent(n, context, inner, clip, group, depth);
}

int32_t NodeStageTree::fileProjectedBox(DisplayNode* n, const RenderOptions& o, RenderContext& context, int32_t clip,
                                        int32_t group) {
  const SurfacePlacement placement = stagePlacement(n, projectionView());
  const int32_t s = context.renderScale();
  // A scroll's box, else the box of what the node's subtree shows in its plane.
  SRECT box = emptyRect();
  if (o.flags & kOptScrollRect) {
    box = scrollBox(DrawnScroll{o.scrollX, o.scrollY, o.scrollWidth, o.scrollHeight});
  } else if (std::unique_ptr<bitmap::DrawableSubtree> subtree =
                 drawableSubtree(n, effects_, DrawnInto::Surface, OwnEffects::LeftOut)) {
    box = subtree->ownBounds();
  }
  if (o.flags & kOptOpaqueBackground) {
    auto& fill = boxEdges_.emplace_back(std::make_unique<ProjectedBoxEdges>());
    const uint32_t rgb = uint32_t(o.background);
    fill->fill.kind = FillStyle::Kind::Solid;
    fill->fill.color = ColorChannels{uint16_t(rgb & 0xff), uint16_t((rgb >> 8) & 0xff), uint16_t((rgb >> 16) & 0xff), 255};
    if (projectedBoxEdges(placement, box, s, *fill) > 0) context.addEdges(fill->edges, clip, group);
  }
  if (!(o.flags & kOptScrollRect)) return clip;
  // Nothing below shows outside the box: an empty cut when none of it is in front of the viewer.
  const int32_t k = context.newClip(clip);
  auto& cut = boxEdges_.emplace_back(std::make_unique<ProjectedBoxEdges>());
  if (projectedBoxEdges(placement, box, s, *cut) > 0) context.addClipEdges(k, cut->edges);
  return k;
}

bool NodeStageTree::paintProjected(DisplayNode* n, RenderContext& context, const FixedMatrix& view,
                                   const TransformState& state) {
  if (!transform3DOf(n) || stopped()) return false;
  const TransformState outerView = view_;
  const DisplayNode* outerNode = layerNode_;
  const FixedMatrix* outerScrolled = scrolledView_;
  const int32_t outerFront = inFrontFlat_;
  view_.matrix = view;
  layerNode_ = nullptr;
  inFrontFlat_ = 0;
  scrolledView_ = nullptr;  // the caller's view holds the scrolls
  boxEdges_.clear();  // a picture of the GPU's: the last one is painted
  ++uncull_;
  if (!colorTransformShows(state.colorTransform) || !drawsAsPicture(n, effects_) ||
      !fileProjectedSurface(n, context, stagePlacement(n, view), state, RenderContext::kNoClip,
                            RenderContext::kNoGroup, effects_, true)) {
    if (fillsOwnBoxNodeByNode(n, effects_))
      fileNodeByNodeBackground(n, context, stagePlacement(n, view), RenderContext::kNoClip, RenderContext::kNoGroup,
                               effects_);
    // Scrolled by its own rectangle, its box cuts what it holds in its plane.
    int32_t clip = RenderContext::kNoClip;
    if (NodeLayer* layer = layerOf(n);
        layer && !layer->active() && (layer->record().options.flags & (kOptScrollRect | kOptOpaqueBackground)))
      clip = fileProjectedBox(n, layer->record().options, context, clip, RenderContext::kNoGroup);
    paintContent(n, context, state, clip, RenderContext::kNoGroup, 0);
  }
  --uncull_;
  view_ = outerView;
  layerNode_ = outerNode;
  inFrontFlat_ = outerFront;
  scrolledView_ = outerScrolled;
  return true;
}

void NodeStageTree::paintContent(DisplayNode* n, RenderContext& context, const TransformState& state, int32_t clip,
                                 int32_t group, int32_t depth) {
  const int64_t start = regions_.now();
  bool drawn = false, throughGrid = false;
  // The node's own content, where it meets a dirty rectangle.
  if (uncull_ || context.intersectsDirtyRects(n->deviceBounds())) {
    drawn = true;
    if (colorTransformShows(state.colorTransform) && inThreeD(n) && ownContentReachesBehind(n)) {
      // Reaching behind the viewer, it is a picture turned into its plane and cut there.
      if (fileProjectedOwnContent(n, context, projectionView(), state, clip, group, effects_, uncull_ > 0)) ++filed_;
    } else if (colorTransformShows(state.colorTransform) && inThreeD(n)) {
      // Inside a 3D node with 3D nodes below it (and where a picture cannot
      // be drawn) content is projected edge by edge, its bitmap and
      // gradient fills texel by texel by the perspective.
      if (NodeRenderData* data = renderProjectedContent(n, projectionView(), state, context.renderScale())) {
        if (stopped()) return;
        if (context.addEdges(data->edges(), clip, group)) ++filed_;
      }
    } else if (colorTransformShows(state.colorTransform)) {
      Scale9Mapping grid;
      const Scale9Mapping* s9 = hasScale9Grid(n) ? scale9ForNode(n, state.matrix, grid) : nullptr;
      throughGrid = s9 && hasScale9Grid(n->parent());
      // Inside a layer's surface the node is drawn into a cached or filtered picture.
      const uint32_t mode = layerNode_ ? rendermode::kIntoSurface : 0;
      if (NodeRenderData* data = renderNode(n, state, context.renderScale(), mode, false, s9, &context)) {
        if (stopped()) return;
        if (context.addEdges(data->edges(), clip, group)) ++filed_;
      }
    }
    n->setFlags(nodeflag::kDrawn);
  }
  // Clip layers open a clip for the siblings up to their clip depth; one
  // inside another nests. Each entry: the clip depth and the clip, the clip
  // layer whose bracket telemetry reports (null: none) and when it began.
  struct Bracket {
    int32_t depth, clip;
    DisplayNode* shown;
    int64_t start;
  };
  std::vector<Bracket> layers;
  auto closeBracket = [&] {
    if (const Bracket& b = layers.back(); b.shown)
      regions_.send(".rend.update.object.clipbracket", b.shown, b.shown->deviceBounds(), context.renderScale(),
                    b.start);
    layers.pop_back();
  };
  for (DisplayNode* c = depth < kMaxPaintDepth ? n->firstChild() : nullptr; c; c = c->nextSibling()) {
    if (stopped()) return;
    while (!layers.empty() && (c->depth() <= 0 || c->depth() > layers.back().depth)) closeBracket();
    int32_t inside = layers.empty() ? clip : layers.back().clip;
    if (isClipLayer(c)) {
      // A clip layer's shape, whatever its visibility, decides for the
      // siblings it clips; one without content clips nothing.
      int32_t k = context.newClip(inside);
      int32_t before = filed_;
      const int64_t began = regions_.now();
      addMaskEdges(c, context, childState(state, c), k, depth + 1);
      // A bracket that meets no dirty rectangle draws nothing: telemetry hears of it only where it does.
      DisplayNode* shown = regions_.on() && (uncull_ || context.intersectsDirtyRects(c->deviceBounds())) ? c : nullptr;
      if (filed_ != before) layers.push_back(Bracket{int32_t(c->instance().clipDepth), k, shown, began});
      filed_ = before;
      continue;
    }
    // Masks shape what others show; they are not drawn.
    if (!c->hasFlag(nodeflag::kVisible) || c->hasFlag(nodeflag::kIsMask)) continue;
    paintNode(c, context, childState(state, c), inside, group, depth + 1);
  }
  if (stopped()) return;
  while (!layers.empty()) closeBracket();
  // The node's region spans its subtree's draw; a layer drawn into its own surface has the surface's region.
  if (regions_.on() && n != layerNode_ && (drawn || isEmptyRect(n->deviceBounds())))
    regions_.send(throughGrid ? ".rend.update.object.scale9" : ".rend.update.object", n, n->deviceBounds(),
                  context.renderScale(), start);
}

void NodeStageTree::addMaskEdges(DisplayNode* n, RenderContext& context, const TransformState& state, int32_t clip,
                                 int32_t depth) {
  // Counted in filed_ so the caller learns whether the clip got any edges.
  // A mask in 3D clips by its outline as the projection shows it.
  Scale9Mapping grid;
  const Scale9Mapping* s9 = hasScale9Grid(n) ? scale9ForNode(n, state.matrix, grid) : nullptr;
  NodeRenderData* data = nullptr;
  // Placed from inside a surface, a mask in 3D lands where the scrolls its view lacks move it.
  ScrolledViewScope scrolled(scrolledView_);
  if (!maskScrolled_) scrolled.placeTop(n, state.matrix, placementView());
  if (inThreeD(n)) {
    const FixedMatrix view = maskScrolled_ ? scrolledProjectionView(n, placementView()) : projectionView();
    data = renderProjectedContent(n, view, state, context.renderScale());
  } else {
    data = renderNode(n, state, context.renderScale(), rendermode::kGeometryOnly, false, s9);
  }
  if (data) {
    if (stopped()) return;
    if (context.addClipEdges(clip, data->edges())) ++filed_;
  }
  // Drawn as a clip: a later change repaints the area it covered.
  n->setFlags(nodeflag::kDrawn);
  if (depth >= kMaxPaintDepth) return;
  for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
    if (stopped()) return;
    addMaskEdges(c, context, childState(state, c), clip, depth + 1);
  }
}

int32_t NodeStageTree::maskClip(DisplayNode* mask, RenderContext& context, int32_t parentClip) {
  // A mask inside the layer being rendered lies in that layer's surface.
  TransformState state = view_;
  const bool inLayer = layerNode_ && mask != layerNode_ && isDescendantOf(mask, layerNode_);
  if (inLayer) {
    state = layerState_;
    state.matrix = concatMatrices(matrixBelow(mask, layerNode_), layerState_.matrix);
  } else {
    // As drawn: scrolled ancestors move the mask with the content it clips.
    state.matrix = concatMatrices(drawnConcatenatedMatrix(mask), view_.matrix);
  }
  state.colorTransform = ColorTransformRecord{};
  int32_t k = context.newClip(parentClip);
  int32_t before = filed_;
  const bool wasScrolled = maskScrolled_;
  maskScrolled_ = !inLayer;
  // The mask is placed for itself, not as the masked node's subtree.
  const FixedMatrix* outerScrolled = scrolledView_;
  scrolledView_ = nullptr;
  addMaskEdges(mask, context, state, k, 0);
  scrolledView_ = outerScrolled;
  maskScrolled_ = wasScrolled;
  filed_ = before;
  return k;
}

void NodeStageTree::paintFocusRect(RenderContext& context) {
  const SRECT& r = drawnFocus_;
  if (isEmptyRect(r) || !context.intersectsDirtyRects(r)) return;
  if (!focusFrame_) focusFrame_ = std::make_unique<FocusFrame>();
  FocusFrame& frame = *focusFrame_;
  frame.fill = FillStyle{};
  frame.fill.kind = FillStyle::Kind::Solid;
  frame.fill.color = ColorChannels{0, 255, 255, 255};  // opaque yellow
  const int32_t w = 3 * std::max(context.renderScale(), 1);
  const SRECT bands[4] = {{r.xmin, r.xmax, r.ymin, r.ymin + w},
                          {r.xmin, r.xmax, r.ymax - w, r.ymax},
                          {r.xmin, r.xmin + w, r.ymin, r.ymax},
                          {r.xmax - w, r.xmax, r.ymin, r.ymax}};
  for (int i = 0; i < 4; i++) {
    const SRECT& b = bands[i];
    const SPOINT corners[4] = {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}};
    if (buildQuadEdges(corners, &frame.fill, frame.edges[i]) > 0) context.addEdges(frame.edges[i]);
  }
}

void NodeStageTree::walkNodeAreas(NodeAreaSink& sink) {
  if (!root_ || !root_->hasFlag(nodeflag::kVisible)) return;
  struct Item {
    DisplayNode* node;
    int32_t depth;
  };
  std::vector<Item> stack{{root_, 0}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    NodeAreaFacts facts;
    facts.bounds = it.node->deviceBounds();
    facts.noBounds = isEmptyRect(facts.bounds);
    // A layer's subtree lies in its surface; the stage sees the composite.
    SRECT composited;
    if (NodeLayer* l = layerOf(it.node); l && l->compositedArea(&composited)) {
      facts.ownSurface = true;
      facts.surfaceRect = composited;
      sink.node(it.depth, facts);
      continue;
    }
    if (!sink.node(it.depth, facts)) continue;
    // Pushed last to first so the walk visits them in list order.
    std::vector<DisplayNode*> kids;
    for (DisplayNode* c = it.node->firstChild(); c; c = c->nextSibling())
      if (c->hasFlag(nodeflag::kVisible)) kids.push_back(c);
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, it.depth + 1});
  }
}

void NodeStageTree::releaseRenderData() {
  if (!root_) return;
  root_->releaseRenderDataTree(false);
  dropLayers(root_);
}

}  // namespace qz
