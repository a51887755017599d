// The timeline calls behind the MovieClip natives: frames and labels
// resolved within scenes (errors 2108 and 2109), gotoAndStop clamping and
// seeking back, and the current label with and without scene tables.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "display/list/DisplayList.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

class TimelineControlTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    list_ = std::make_unique<DisplayList>(gc(), &link_);
  }
  void TearDown() override {
    movie_.reset();
    list_.reset();
    test::TestGCFixture::TearDown();
  }
  // 25 frames; labels "intro" at 2 and "Loop" at 12 as FrameLabel tags, and,
  // with `tables`, scenes A (0) and B (10) with labels start@0, intro@2, go@12.
  NodeTimeline& open(bool tables) {
    test::SwfBuilder swf;
    if (tables) swf.tags.sceneAndFrameLabels({{0, "A"}, {10, "B"}}, {{0, "start"}, {2, "intro"}, {12, "go"}});
    for (int f = 0; f < 25; ++f) {
      if (f == 2) swf.tags.frameLabel("intro");
      if (f == 12) swf.tags.frameLabel("Loop");
      swf.tags.showFrame();
    }
    movie_ = std::make_unique<NodeTimeline>(&link_, list_.get());
    EXPECT_TRUE(swf.open(*movie_));
    movie_->gotoFrame(0, false);
    return *movie_;
  }
  using T = NodeTimeline::GotoTarget;
  static std::string str(T t) { return std::to_string(t.frame) + "/" + std::to_string(t.error); }

  test::TestPlayerLink link_;
  std::unique_ptr<DisplayList> list_;
  std::unique_ptr<NodeTimeline> movie_;
};

TEST_F(TimelineControlTest, FramesAndLabelsResolveWithinScenes) {
  NodeTimeline& m = open(true);
  EXPECT_EQ(m.sceneIndexAt(0), 0);
  EXPECT_EQ(m.sceneIndexAt(10), 1);
  EXPECT_EQ(str(m.resolveFrame(5, "B")), "14/0");
  EXPECT_EQ(str(m.resolveFrame(5, nullptr)), "4/0");
  EXPECT_EQ(str(m.resolveFrame(0, nullptr)), "-1/0");
  EXPECT_EQ(str(m.resolveFrame(1, "C")), "-1/2108");
  EXPECT_EQ(str(m.resolveLabel("go", "B", false)), "12/0");
  EXPECT_EQ(str(m.resolveLabel("go", nullptr, false)), "-1/2109");  // scene A has no "go"
  EXPECT_EQ(str(m.resolveLabel("intro", "A", false)), "2/0");
  EXPECT_EQ(str(m.resolveLabel("intro", "B", false)), "-1/2109");
  EXPECT_EQ(str(m.resolveLabel("go", "Z", false)), "-1/2108");

  EXPECT_EQ(m.gotoAndStop(m.resolveFrame(5, "B").frame), SwfContent::kHandled);
  EXPECT_EQ(m.currentFrame(), 14);
  EXPECT_FALSE(m.flags() & SwfContent::kPlaying);
  EXPECT_STREQ(m.currentLabel(), "go");
  EXPECT_EQ(str(m.resolveLabel("go", nullptr, false)), "12/0");  // now in scene B
  // Back into scene A by a seek, and clamped at both ends.
  m.gotoAndStop(m.resolveLabel("intro", "A", false).frame);
  EXPECT_EQ(m.currentFrame(), 2);
  EXPECT_STREQ(m.currentLabel(), "intro");
  m.gotoAndStop(-1);
  EXPECT_EQ(m.currentFrame(), 0);
  EXPECT_STREQ(m.currentLabel(), "start");
  m.gotoAndStop(1000);
  EXPECT_EQ(m.currentFrame(), 24);
}

TEST_F(TimelineControlTest, WithoutTablesLabelsComeFromTheTagStream) {
  NodeTimeline& m = open(false);
  EXPECT_EQ(m.sceneIndexAt(7), 0);
  EXPECT_EQ(str(m.resolveFrame(3, "A")), "-1/2108");
  EXPECT_EQ(str(m.resolveLabel("Loop", nullptr, false)), "12/0");
  EXPECT_EQ(str(m.resolveLabel("loop", nullptr, false)), "-1/0");  // case counts; not found is frame 0
  EXPECT_EQ(str(m.resolveLabel("loop", nullptr, true)), "-1/2109");
  EXPECT_EQ(m.currentLabel(), nullptr);
  m.gotoAndStop(13);
  EXPECT_STREQ(m.currentLabel(), "Loop");
  EXPECT_EQ(m.frameLabelAt(12), "Loop");
  EXPECT_EQ(m.frameLabelAt(13), "");
  auto labels = m.streamLabels();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].first, 2);
  EXPECT_EQ(labels[1].second, "Loop");
  EXPECT_FALSE(link_.aborted);
}

}  // namespace
}  // namespace qz
