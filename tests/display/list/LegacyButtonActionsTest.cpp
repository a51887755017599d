// Buttons of legacy content run their actions on transitions: a
// DefineButton2's condition records whose flags hold the transition's bit,
// each block to the end of the button's body, and a DefineButton's one
// block on release; a button of newer-script content queues none.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/list/Buttons.h"
#include "display/list/DisplayList.h"
#include "display/list/NodeScripts.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using swf::ButtonRecord;
using swf::Shape;

class ActionLink : public test::TestPlayerLink {
 public:
  void queueFrameActions(SwfContent* timeline, const uint8_t* actions, int32_t offset, int32_t length) override {
    queued.push_back({timeline, actions[0], offset, length});
  }
  struct Entry {
    SwfContent* timeline;
    uint8_t first;
    int32_t offset, length;
  };
  std::vector<Entry> queued;
};

class LegacyButtonActionsTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    list_ = std::make_unique<DisplayList>(gc(), &link_);
  }
  void TearDown() override {
    trackers_.reset();
    movie_.reset();
    list_.reset();
    test::TestGCFixture::TearDown();
  }
  // A button 10 of `version` (1 DefineButton, 2 DefineButton2) placed as
  // depth 1 of a movie of the older (or, with `as3`, the newer) script layer.
  DisplayNode* place(int version, const std::vector<swf::ButtonCondition>& conditions, bool as3 = false) {
    test::SwfBuilder swf(8, as3);
    swf.tags.defineShape(1, Shape::rectangle(0, 0, 100, 100, {255, 0, 0}), 1);
    std::vector<ButtonRecord> records{{.states = 0x0F, .characterId = 1, .depth = 1}};
    swf.tags.defineButton(10, version, false, records, conditions);
    swf.tags.placeObject2({.depth = 1, .characterId = 10, .name = "b"});
    swf.tags.showFrame();
    movie_ = std::make_unique<NodeTimeline>(&link_, list_.get());
    EXPECT_TRUE(swf.open(*movie_));
    movie_->gotoFrame(0, false);
    trackers_ = std::make_unique<ButtonTrackers>(gc(), list_.get());
    return movie_->node()->childAtDepth(1);
  }
  void pointer(DisplayNode* under, bool down) { trackers_->trackButtons(under, down, 1, 10); }

  ActionLink link_;
  std::unique_ptr<DisplayList> list_;
  std::unique_ptr<NodeTimeline> movie_;
  std::unique_ptr<ButtonTrackers> trackers_;
};

TEST_F(LegacyButtonActionsTest, ConditionRecordsRunOnTheirTransitions) {
  // Press (bit 2): a stop; roll over and release (bits 0 and 3): a play.
  DisplayNode* b = place(2, {{.flags = 0x0004, .actions = {0x07, 0x00}}, {.flags = 0x0009, .actions = {0x06, 0x00}}});
  ASSERT_NE(b, nullptr);
  pointer(b, false);  // roll over: t 0
  pointer(b, true);   // press: t 2
  pointer(b, false);  // release: t 3
  ASSERT_EQ(link_.queued.size(), 3u);
  std::vector<uint8_t> first;
  for (const auto& e : link_.queued) {
    first.push_back(e.first);
    EXPECT_EQ(e.timeline, movie_.get());  // the parent's timeline
    // Each block runs to the end of the body.
    EXPECT_EQ(e.offset + e.length, link_.queued[0].offset + link_.queued[0].length);
  }
  EXPECT_EQ(first, (std::vector<uint8_t>{0x06, 0x07, 0x06}));
  EXPECT_LT(link_.queued[1].offset, link_.queued[0].offset);  // the press record comes first
  EXPECT_EQ(link_.queued[0].length, 2);
  EXPECT_EQ(link_.queued[1].length, 2 + 4 + 2);
}

TEST_F(LegacyButtonActionsTest, ADefineButtonRunsItsBlockOnRelease) {
  DisplayNode* b = place(1, {{.flags = 0, .actions = {0x04, 0x00}}});
  ASSERT_NE(b, nullptr);
  pointer(b, false);
  pointer(b, true);
  EXPECT_TRUE(link_.queued.empty());
  pointer(b, false);  // release
  ASSERT_EQ(link_.queued.size(), 1u);
  EXPECT_EQ(link_.queued[0].first, 0x04);
  EXPECT_EQ(link_.queued[0].length, 2);
}

TEST_F(LegacyButtonActionsTest, NewerScriptButtonsQueueNone) {
  DisplayNode* b = place(2, {{.flags = 0x01FF, .actions = {0x07, 0x00}}}, true);
  ASSERT_NE(b, nullptr);
  pointer(b, false);
  pointer(b, true);
  pointer(b, false);
  EXPECT_TRUE(link_.queued.empty());
}

}  // namespace
}  // namespace qz
