#pragma once
// A movie on a display list under a stage node, its frames painted through
// the stage's display context into a buffer of kW x kH pixels at render
// scale 4 (the frame tests' and the bitmap-draw tests' common scene).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "display/list/DisplayList.h"
#include "display/render/StageTreeNodes.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "support/swf/SwfBuilder.h"

namespace qz::test {

class StageScene {
 public:
  static constexpr int32_t kW = 160, kH = 120;
  static constexpr uint32_t kBackground = 0xFFF0F0E0;

  /// `screenFormat` kPixelRgb555 shows the stage on a 16-bit screen.
  StageScene(GC* gc, SwfBuilder& swf, int32_t screenFormat = 2) : list_(gc, &link_) {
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
    context_ = std::make_unique<DisplayContext>(
        &stage_, std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), kW, kH, kW}, screenFormat));
    stage_.updateViewMatrix(SRECT{0, kW * 20, 0, kH * 20}, SRECT{0, kW, 0, kH}, 2, 0);
    stage_.backgroundColor = kBackground;
  }
  ~StageScene() {
    tree_.reset();
    context_.reset();
  }
  StageScene(const StageScene&) = delete;
  StageScene& operator=(const StageScene&) = delete;

  void frame() {
    tree_->noteChanges(stage_);
    context_->renderFrame();
  }
  void advance() { list_.advanceFrame(root_); }
  SoftwareScreenSurface* screen() { return static_cast<SoftwareScreenSurface*>(context_->surface()); }
  DisplayNode* root() const { return root_; }
  NodeStageTree& tree() { return *tree_; }
  PlayerStage& stage() { return stage_; }
  TestPlayerLink& link() { return link_; }

  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kW) * kH, 0xDEADBEEF);

 private:
  TestPlayerLink link_;
  DisplayList list_;
  DisplayNode* stageNode_ = nullptr;
  DisplayNode* root_ = nullptr;
  std::unique_ptr<NodeTimeline> movie_;
  std::unique_ptr<NodeStageTree> tree_;
  PlayerStage stage_;
  std::unique_ptr<DisplayContext> context_;
};

}  // namespace qz::test
