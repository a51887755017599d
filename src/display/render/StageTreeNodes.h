#pragma once
// The display tree as the stage's frame driver sees it: the change pass
// that turns the nodes' change marks into dirty rectangles and device
// bounds, and the draw walk that files every visible node's content with
// the rasteriser, children after their parent, in list order. Masks and
// clip layers are not drawn: their subtrees become the rasteriser's clips
// for the nodes they mask. A node with a blend mode is composited as one
// group, blended onto what lies below.

#include <cstdint>
#include <vector>

#include "display/list/DisplayNode.h"
#include "render/driver/PlayerStage.h"

namespace qz {

class SwfPlayerLink;

class NodeStageTree : public StageTree, private NodeAreaListener {
 public:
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

  /// Nodes drawn by the last paint (their content filed with the rasteriser).
  int32_t nodesFiled() const { return filed_; }

 private:
  void removedArea(const SRECT& deviceBounds) override;
  void paintNode(DisplayNode* node, RenderContext& context, const TransformState& state, int32_t clip, int32_t group,
                 int32_t depth);
  /// Widens `clip` by the content of `node` and its subtree drawn under `state`.
  void addMaskEdges(DisplayNode* node, RenderContext& context, const TransformState& state, int32_t clip,
                    int32_t depth);
  /// A clip of `mask`'s subtree (placed where the mask is) inside `parentClip`.
  int32_t maskClip(DisplayNode* mask, RenderContext& context, int32_t parentClip);
  bool stopped() const;

  DisplayNode* root_;
  SwfPlayerLink* link_;
  std::vector<SRECT> removed_;
  FixedMatrix lastRoot_;
  TransformState view_;  ///< The stage's transform of the paint under way.
  bool everUpdated_ = false;
  int32_t filed_ = 0;
};

}  // namespace qz
