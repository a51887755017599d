#pragma once
// The display tree as the stage's frame driver sees it: the change pass
// that turns the nodes' change marks into dirty rectangles and device
// bounds, and the draw walk that files every visible node's content with
// the rasteriser, children after their parent, in list order.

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
  void paintNode(DisplayNode* node, RenderContext& context, const TransformState& state, int32_t depth);
  bool stopped() const;

  DisplayNode* root_;
  SwfPlayerLink* link_;
  std::vector<SRECT> removed_;
  FixedMatrix lastRoot_;
  bool everUpdated_ = false;
  int32_t filed_ = 0;
};

}  // namespace qz
