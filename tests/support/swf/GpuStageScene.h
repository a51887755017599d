#pragma once
// The movie of a StageScene on a display list of its own, drawn by the GPU
// painter: into a layer `samples` times the stage's size, or with samples 1
// at the stage's size with the CPU's render scale. The GL renderer and its
// target come from the caller's GL world.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "display/list/DisplayList.h"
#include "display/render/GpuTreePaint.h"
#include "display/render/StageTreeNodes.h"
#include "render/driver/PlayerStage.h"
#include "support/swf/StageScene.h"
#include "support/swf/SwfBuilder.h"

namespace qz::test {

class GpuStageScene {
 public:
  GpuStageScene(GC* gc, SwfBuilder& swf, int32_t samples = 4, int32_t w = StageScene::kW,
                int32_t h = StageScene::kH)
      : list_(gc, &link_) {
    stageNode_ = DisplayNode::create(gc);
    stageNode_->setFlags(nodeflag::kVisible);
    list_.setStageNode(stageNode_);
    movie_ = std::make_unique<NodeTimeline>(&link_, &list_);
    EXPECT_TRUE(swf.open(*movie_));
    movie_->gotoFrame(0, false);
    root_ = movie_->node();
    stageNode_->linkChildBefore(root_, nullptr);
    tree_ = std::make_unique<NodeStageTree>(stageNode_, &link_);
    stage_.setTree(tree_.get());
    stage_.updateViewMatrix(SRECT{0, w * 20, 0, h * 20}, SRECT{0, w * samples, 0, h * samples},
                            samples == 1 ? 2 : 0, 0);
    stage_.backgroundColor = StageScene::kBackground;
  }
  ~GpuStageScene() { tree_.reset(); }
  GpuStageScene(const GpuStageScene&) = delete;
  GpuStageScene& operator=(const GpuStageScene&) = delete;

  GpuFrameResult frame(gl::GlDisplayListRenderer& renderer, gl::RenderTargetState& target, bool force = true) {
    return drawGpuStageFrame(stage_, *tree_, renderer, &target, force, &shapes, &area);
  }
  void advance() { list_.advanceFrame(root_); }
  DisplayNode* root() const { return root_; }
  NodeStageTree& tree() { return *tree_; }
  NodeTimeline& movie() { return *movie_; }
  int32_t shapes = 0;
  SRECT area = emptyRect();  ///< What the last frame drew, target pixels.

 private:
  TestPlayerLink link_;
  DisplayList list_;
  DisplayNode* stageNode_ = nullptr;
  DisplayNode* root_ = nullptr;
  std::unique_ptr<NodeTimeline> movie_;
  std::unique_ptr<NodeStageTree> tree_;
  PlayerStage stage_;
};

}  // namespace qz::test
