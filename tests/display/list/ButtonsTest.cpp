// Buttons: the records a button shows in each state (DefineButton and
// DefineButton2, filter and blend fields only from SWF 8), the displayed
// state switched by records, and the pointer state machine with its
// transitions (press and release, drag out and release outside, menu
// buttons handing over, a disabled button counting as none).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/list/Buttons.h"
#include "display/list/DisplayList.h"
#include "display/swf/ButtonRecords.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using swf::ButtonRecord;
using swf::Shape;

class TransitionLog : public NodeScriptHooks {
 public:
  bool buttonEnabled(DisplayNode* node) override { return !disabled.count(node); }
  void buttonTransition(DisplayNode* node, int t) override {
    log += (log.empty() ? "" : " ") + node->name() + ":" + std::to_string(t);
  }
  std::string log;
  std::map<DisplayNode*, bool> disabled;
};

class ButtonsTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    // The script side's hooks are the process's from its start: put back
    // after the test, or later tests in this program run without them.
    previousHooks_ = &NodeScriptHooks::current();
    NodeScriptHooks::install(&hooks_);
    list_ = std::make_unique<DisplayList>(gc(), &link_);
  }
  void TearDown() override {
    NodeScriptHooks::install(previousHooks_);
    trackers_.reset();
    movie_.reset();
    list_.reset();
    test::TestGCFixture::TearDown();
  }
  // An SWF 8 movie (no script) with shapes 1-3, button 10 (up: shape 1 at
  // depth 1, over: shape 2 at depth 1, down: shape 3 at depth 2, hit: shape 1),
  // menu button 11 like it, placed as "b" at depth 1 and "m" at depth 5.
  NodeTimeline& open() {
    test::SwfBuilder swf(8, false);
    for (uint16_t id = 1; id <= 3; ++id) swf.tags.defineShape(id, Shape::rectangle(0, 0, 100 * id, 100, {255, 0, 0}), 1);
    std::vector<ButtonRecord> records{{.states = 0x01 | 0x08, .characterId = 1, .depth = 1},
                                      {.states = 0x02, .characterId = 2, .depth = 1},
                                      {.states = 0x04, .characterId = 3, .depth = 2}};
    swf.tags.defineButton(10, 2, false, records, {});
    swf.tags.defineButton(11, 2, true, records, {});
    swf.tags.placeObject2({.depth = 1, .characterId = 10, .name = "b"});
    swf.tags.placeObject2({.depth = 5, .characterId = 11, .name = "m"});
    swf.tags.showFrame();
    movie_ = std::make_unique<NodeTimeline>(&link_, list_.get());
    EXPECT_TRUE(swf.open(*movie_));
    movie_->gotoFrame(0, false);
    trackers_ = std::make_unique<ButtonTrackers>(gc(), list_.get());
    return *movie_;
  }
  // "depth:character" of each child.
  static std::string shown(DisplayNode* button) {
    std::string out;
    for (DisplayNode* c = button->firstChild(); c; c = c->nextSibling())
      out += (out.empty() ? "" : " ") + std::to_string(c->depth()) + ":" + std::to_string(c->character()->id);
    return out;
  }
  void pointer(DisplayNode* under, bool down) { trackers_->trackButtons(under, down, 1, 10); }

  test::TestPlayerLink link_;
  TransitionLog hooks_;
  NodeScriptHooks* previousHooks_ = nullptr;
  std::unique_ptr<DisplayList> list_;
  std::unique_ptr<NodeTimeline> movie_;
  std::unique_ptr<ButtonTrackers> trackers_;
};

TEST_F(ButtonsTest, RecordsAreReadForBothTagsAndFiltersOnlyFromSwf8) {
  // The same DefineButton2 records with a filter list and a blend mode,
  // written by hand: SWF 8 reads both, SWF 7 reads neither (and so takes the
  // filter bytes for a second record).
  for (int version : {7, 8}) {
    swf::ByteWriter body;
    body.u16(0);  // no condition actions
    body.u8(0x01 | 0x10 | 0x20);
    body.u16(1);
    body.u16(3);
    body.u8(0);  // identity matrix: no scale, no rotate, 0-bit translate
    body.u8(0);  // CXFORMWITHALPHA without fields
    body.u8(1);  // one filter: blur
    body.u8(1);
    for (int i = 0; i < 9; ++i) body.u8(0);
    body.u8(5);  // blend mode
    body.u8(0);  // end of records
    swf::ByteWriter tagBody;
    tagBody.u16(20);
    tagBody.u8(0);
    tagBody.bytes(body.data());
    test::SwfBuilder swf(uint8_t(version), false);
    swf.tags.tag(34, tagBody.data());
    test::TestPlayerLink link;
    SwfContent movie(&link);
    ASSERT_TRUE(swf.open(movie));
    test::runToStop(movie);
    std::vector<ButtonRecordEntry> records;
    bool ok = readButtonRecords(movie.findCharacter(20), records);
    if (version == 8) {
      ASSERT_TRUE(ok);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].depth, 3);
      EXPECT_EQ(records[0].blendMode, 5);
    } else {
      EXPECT_TRUE(ok);
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0].blendMode, 1);
      EXPECT_EQ(records[1].flags, 1);  // the filter count
    }
  }
  // DefineButton (version 1) records, and a cut body.
  test::SwfBuilder swf(6, false);
  swf.tags.defineButton(21, 1, false, {{.states = 0x0F, .characterId = 4, .depth = 7}}, {});
  test::TestPlayerLink link;
  SwfContent movie(&link);
  ASSERT_TRUE(swf.open(movie));
  test::runToStop(movie);
  CharacterRecord* b = movie.findCharacter(21);
  std::vector<ButtonRecordEntry> records;
  ASSERT_TRUE(readButtonRecords(b, records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].characterId, 4);
  EXPECT_EQ(records[0].flags, 0x0F);
  for (int32_t cut = 0; cut < b->bodyLength; ++cut) {
    CharacterRecord copy = *b;
    copy.bodyLength = cut;
    std::vector<ButtonRecordEntry> some;
    (void)readButtonRecords(&copy, some);  // ASan watches the reads
  }
}

TEST_F(ButtonsTest, EachStateShowsItsRecords) {
  NodeTimeline& m = open();
  DisplayNode* b = m.node()->childAtDepth(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(DisplayList::buttonState(b), buttonstate::kUp);
  EXPECT_EQ(shown(b), "2:1");  // record depth + the button's depth
  struct Case {
    int32_t state;
    const char* children;
  };
  for (Case k : {Case{buttonstate::kOver, "2:2"}, Case{buttonstate::kDown, "3:3"}, Case{buttonstate::kOutDown, "2:2"},
                 Case{buttonstate::kUp, "2:1"}}) {
    list_->setButtonState(b, k.state, false);
    EXPECT_EQ(shown(b), k.children) << k.state;
    EXPECT_EQ(DisplayList::buttonState(b), k.state);
  }
}

TEST_F(ButtonsTest, PressReleaseDragOutAndReleaseOutside) {
  NodeTimeline& m = open();
  DisplayNode* b = m.node()->childAtDepth(1);
  pointer(b, false);  // over
  pointer(b, true);   // press
  pointer(b, false);  // release on it
  EXPECT_EQ(hooks_.log, "b:0 b:2 b:3");
  EXPECT_EQ(shown(b), "2:2");
  hooks_.log.clear();
  pointer(b, true);
  pointer(nullptr, true);   // drag out
  EXPECT_EQ(DisplayList::buttonState(b), buttonstate::kOutDown);
  pointer(b, true);         // drag back over
  pointer(nullptr, true);   // and out again
  pointer(nullptr, false);  // release outside
  EXPECT_EQ(hooks_.log, "b:2 b:4 b:5 b:4 b:6");
  EXPECT_EQ(DisplayList::buttonState(b), buttonstate::kUp);
  EXPECT_EQ(trackers_->trackedNode(ButtonTrackers::kPointer), nullptr);
  EXPECT_EQ(shown(b), "2:1");
}

TEST_F(ButtonsTest, AMenuButtonHandsThePressedPointerToTheNext) {
  NodeTimeline& m = open();
  DisplayNode* b = m.node()->childAtDepth(1);
  DisplayNode* menu = m.node()->childAtDepth(5);
  ASSERT_TRUE(ButtonTrackers::trackAsMenu(menu));
  pointer(menu, false);
  pointer(menu, true);
  hooks_.log.clear();
  // Pressed, onto the plain button: the menu button lets go (8); a plain
  // button does not take a pressed pointer.
  pointer(b, true);
  EXPECT_EQ(hooks_.log, "m:8");
  // A second menu instance takes it in the same event.
  hooks_.log.clear();
  trackers_ = std::make_unique<ButtonTrackers>(gc(), list_.get());
  DisplayNode* menu2 = nullptr;
  {
    PlaceRecord place;
    place.character = menu->character();
    place.depth = 9;
    menu2 = list_->placeObject(m.node(), place);
    menu2->setName("m2");
  }
  pointer(menu, false);
  pointer(menu, true);
  hooks_.log.clear();
  EXPECT_TRUE(trackers_->trackButtons(menu2, true, 1, 10));
  EXPECT_EQ(hooks_.log, "m:8 m2:7");
  EXPECT_EQ(trackers_->trackedNode(ButtonTrackers::kPointer), menu2);
}

TEST_F(ButtonsTest, ADisabledButtonCountsAsNone) {
  NodeTimeline& m = open();
  DisplayNode* b = m.node()->childAtDepth(1);
  pointer(b, false);
  EXPECT_EQ(DisplayList::buttonState(b), buttonstate::kOver);
  hooks_.disabled[b] = true;
  // Left with transition 1: shown up again, the tracker idle, and nothing
  // fired for a disabled button.
  pointer(b, false);
  EXPECT_EQ(DisplayList::buttonState(b), buttonstate::kUp);
  EXPECT_EQ(trackers_->trackedNode(ButtonTrackers::kPointer), nullptr);
  pointer(b, true);
  EXPECT_EQ(hooks_.log, "b:0");
  EXPECT_EQ(DisplayList::buttonState(b), buttonstate::kUp);
}

TEST_F(ButtonsTest, AButtonPlacingItselfIsRefused) {
  test::SwfBuilder swf(8, false);
  swf.tags.defineButton(10, 2, false, {{.states = 0x01, .characterId = 10, .depth = 1},
                                       {.states = 0x01, .characterId = 11, .depth = 2}}, {});
  swf.tags.defineButton(11, 2, false, {{.states = 0x01, .characterId = 10, .depth = 1}}, {});
  swf.tags.placeObject2({.depth = 1, .characterId = 10, .name = "b"});
  swf.tags.showFrame();
  movie_ = std::make_unique<NodeTimeline>(&link_, list_.get());
  ASSERT_TRUE(swf.open(*movie_));
  movie_->gotoFrame(0, false);
  DisplayNode* b = movie_->node()->childAtDepth(1);
  ASSERT_NE(b, nullptr);
  // 11 inside 10; 10 inside 11 would repeat 10 and is not placed.
  EXPECT_EQ(shown(b), "3:11");
  EXPECT_EQ(b->firstChild()->firstChild(), nullptr);
}

}  // namespace
}  // namespace qz
