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
  TransformState state = root;
  state.matrix = concatMatrices(root_->matrix(), root.matrix);
  if (!root_->hasFlag(nodeflag::kVisible)) return;
  paintNode(root_, context, state, 0);
}

void NodeStageTree::paintNode(DisplayNode* n, RenderContext& context, const TransformState& state, int32_t depth) {
  // The node's own content, where it meets a dirty rectangle.
  if (context.intersectsDirtyRects(n->deviceBounds())) {
    if (colorTransformShows(state.colorTransform)) {
      if (NodeRenderData* data = renderNode(n, state, context.renderScale(), 0, false)) {
        if (stopped()) return;
        if (context.addEdges(data->edges())) ++filed_;
      }
    }
    n->setFlags(nodeflag::kDrawn);
  }
  if (depth >= kMaxPaintDepth) return;
  for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) {
    if (stopped()) return;
    // Masks and clip layers shape what others show; they are not drawn.
    if (!c->hasFlag(nodeflag::kVisible) || c->hasFlag(nodeflag::kIsMask) || isClipLayer(c)) continue;
    paintNode(c, context, childState(state, c), depth + 1);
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
