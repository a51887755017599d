#include "display/render/StageTreeNodes.h"

#include "display/render/NodeGeometry.h"
#include "display/render/NodeRender.h"
#include "display/swf/SwfContent.h"
#include "render/raster/RenderContext.h"

namespace qz {

namespace {

// Walk flags handed from parent to child.
constexpr uint32_t kWalkChanged = 0x1;
constexpr uint32_t kWalkInvisible = 0x20000;   // an ancestor is invisible
constexpr uint32_t kWalkMasking = 0x4000000;   // a mask or clip layer is involved
constexpr uint32_t kNodeChangeBits = nodeflag::kChanged | nodeflag::kPositionChanged | 0x08000000u;

// Deeper script-made nodes are not drawn: the walk must not run out of stack.
constexpr int32_t kMaxPaintDepth = 512;

TransformState childState(const TransformState& parent, const DisplayNode* node) {
  TransformState t = parent;
  t.matrix = concatMatrices(node->matrix(), parent.matrix);
  const ColorTransformRecord& own = node->instance().colorTransform;
  if (own.flags) ColorTransformRecord::concat(t.colorTransform, own);
  return t;
}

bool isClipLayer(const DisplayNode* n) { return n->instance().clipDepth != 0; }

}  // namespace

NodeStageTree::NodeStageTree(DisplayNode* root, SwfPlayerLink* link) : root_(root), link_(link) {
  if (root_) root_->setAreaListener(this);
}

NodeStageTree::~NodeStageTree() {
  if (root_) root_->setAreaListener(nullptr);
}

bool NodeStageTree::stopped() const { return link_ && link_->isContentAborted(); }

void NodeStageTree::removedArea(const SRECT& deviceBounds) {
  if (!isEmptyRect(deviceBounds)) removed_.push_back(deviceBounds);
}

void NodeStageTree::noteChanges(PlayerStage& stage) {
  if (!removed_.empty() || !everUpdated_ || !(stage.rootTransform.matrix == lastRoot_) ||
      (root_ && root_->hasFlag(kNodeChangeBits | nodeflag::kChildChanged)))
    stage.markNeedsUpdate();
}

void NodeStageTree::update(PlayerStage& stage, const TransformState& root) {
  for (const SRECT& r : removed_) stage.invalidateRect(r);
  removed_.clear();
  if (!root_ || stopped()) return;
  // A new view matrix or render scale: every node's data and bounds are stale.
  uint32_t force = 0;
  if (!everUpdated_ || !(root.matrix == lastRoot_)) {
    force = kWalkChanged;
    lastRoot_ = root.matrix;
    everUpdated_ = true;
  }
  struct Item {
    DisplayNode* node;
    FixedMatrix parent;
    uint32_t inherited;
  };
  std::vector<Item> stack{{root_, FixedMatrix{}, force}};
  // The root's own matrix is the stage matrix, under the view's.
  stack[0].parent = root.matrix;
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    DisplayNode* n = it.node;
    uint32_t own = n->flags();
    if (it.inherited == 0 && !(own & (kNodeChangeBits | nodeflag::kChildChanged))) continue;
    FixedMatrix m = concatMatrices(n->matrix(), it.parent);
    uint32_t walk = it.inherited;
    if (own & kNodeChangeBits) walk |= kWalkChanged;
    if (n->hasFlag(nodeflag::kIsMask) || isClipLayer(n)) walk |= kWalkMasking;
    if (!n->hasFlag(nodeflag::kVisible)) walk |= kWalkInvisible;
    if (walk & kWalkChanged) {
      n->releaseRenderData(false);
      if (n->hasFlag(nodeflag::kDrawn)) {
        stage.invalidateRect(n->deviceBounds());
        n->clearFlags(nodeflag::kDrawn);
      }
      SRECT bounds = ownContentBounds(n), mapped = emptyRect();
      if (!isEmptyRect(bounds)) FixedMatrix::transformRect(m, bounds, mapped);
      n->setDeviceBounds(mapped);
      if (!(walk & kWalkInvisible) && !isEmptyRect(mapped)) stage.invalidateRect(mapped);
      n->clearFlags(kNodeChangeBits | nodeflag::kChildChanged | nodeflag::kMaskChanged);
    } else {
      n->clearFlags(nodeflag::kChildChanged);
    }
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back({c, m, walk});
  }
}

void NodeStageTree::paint(PlayerStage&, RenderContext& context, const TransformState& root) {
  filed_ = 0;
  if (!root_ || stopped()) return;
  view_ = root;
  TransformState state = root;
  state.matrix = concatMatrices(root_->matrix(), root.matrix);
  if (!root_->hasFlag(nodeflag::kVisible)) return;
  paintNode(root_, context, state, RenderContext::kNoClip, RenderContext::kNoGroup, 0);
}

void NodeStageTree::paintNode(DisplayNode* n, RenderContext& context, const TransformState& in, int32_t clip,
                              int32_t group, int32_t depth) {
  // A masked node shows only inside its mask.
  if (DisplayNode* mask = n->maskNode(); mask && !n->hasFlag(nodeflag::kIsMask)) clip = maskClip(mask, context, clip);
  // A blend mode composites the node and its subtree as one group; with
  // children, the group takes the colour transform and tints the result.
  const TransformState* state = &in;
  TransformState untinted;
  if (uint8_t mode = n->instance().blendMode; mode > 1) {
    bool tintsGroup = n->firstChild() && in.colorTransform.flags;
    group = context.newBlendGroup(mode, tintsGroup ? &in.colorTransform : nullptr, group,
                                  nullptr);
    if (tintsGroup) {
      untinted = in;
      untinted.colorTransform = ColorTransformRecord{};
      state = &untinted;
    }
  }
  // The node's own content, where it meets a dirty rectangle.
  if (context.intersectsDirtyRects(n->deviceBounds())) {
    if (colorTransformShows(state->colorTransform)) {
      if (NodeRenderData* data = renderNode(n, *state, context.renderScale(), 0, false)) {
        if (stopped()) return;
        if (context.addEdges(data->edges(), clip, group)) ++filed_;
      }
    }
    n->setFlags(nodeflag::kDrawn);
  }
  if (depth >= kMaxPaintDepth) return;
  // Clip layers open a clip for the siblings up to their clip depth; one
  // inside another nests. Each entry: the clip depth and the clip.
  std::vector<std::pair<int32_t, int32_t>> layers;
  for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
    if (stopped()) return;
    while (!layers.empty() && (c->depth() <= 0 || c->depth() > layers.back().first)) layers.pop_back();
    int32_t inside = layers.empty() ? clip : layers.back().second;
    if (isClipLayer(c)) {
      // A clip layer's shape, whatever its visibility, decides for the
      // siblings it clips; one without content clips nothing.
      int32_t k = context.newClip(inside);
      int32_t before = filed_;
      addMaskEdges(c, context, childState(*state, c), k, depth + 1);
      if (filed_ != before) layers.emplace_back(int32_t(c->instance().clipDepth), k);
      filed_ = before;
      continue;
    }
    // Masks shape what others show; they are not drawn.
    if (!c->hasFlag(nodeflag::kVisible) || c->hasFlag(nodeflag::kIsMask)) continue;
    paintNode(c, context, childState(*state, c), inside, group, depth + 1);
  }
}

void NodeStageTree::addMaskEdges(DisplayNode* n, RenderContext& context, const TransformState& state, int32_t clip,
                                 int32_t depth) {
  // Counted in filed_ so the caller learns whether the clip got any edges.
  if (NodeRenderData* data = renderNode(n, state, context.renderScale(), rendermode::kGeometryOnly, false)) {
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
  TransformState state = view_;
  state.matrix = concatMatrices(concatenatedMatrix(mask), view_.matrix);
  state.colorTransform = ColorTransformRecord{};
  int32_t k = context.newClip(parentClip);
  int32_t before = filed_;
  addMaskEdges(mask, context, state, k, 0);
  filed_ = before;
  return k;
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
    if (!sink.node(it.depth, facts)) continue;
    // Pushed last to first so the walk visits them in list order.
    std::vector<DisplayNode*> kids;
    for (DisplayNode* c = it.node->firstChild(); c; c = c->nextSibling())
      if (c->hasFlag(nodeflag::kVisible)) kids.push_back(c);
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, it.depth + 1});
  }
}

void NodeStageTree::releaseRenderData() {
  if (root_) root_->releaseRenderDataTree(false);
}

}  // namespace qz
