// Class 666 of the older layer (Stage) over a player's main stage, called
// through the class table as the player calls it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MainStagePlayerTest.h"
#include "display/legacy/LegacyStageNatives.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "render/driver/DisplayContext.h"
#include "security/SecurityContext.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

// A view that takes every full-screen request.
class FullScreenView final : public BufferStageView {
 public:
  using BufferStageView::BufferStageView;
  bool setFullScreen(bool, bool) override { return true; }
};

// Each test starts with a stage already open over a 4 by 4 buffer. The tear-down inherited from
// MainStagePlayerTest removes and frees whatever stage is open at the end, and skips that when a
// test has freed it itself.
class LegacyStageNativesTest : public test::MainStagePlayerTest {
 protected:
  // The base set-up comes first because openStage goes on to use the player. The last 4 of the
  // PresentBuffer is the row length in pixels, equal to the width here as in the shaped views
  // further down.
  void SetUp() override {
    MainStagePlayerTest::SetUp();
    openStage(std::make_unique<FullScreenView>(PresentBuffer{pixels, 4, 4, 4}));
  }
  // Fills the call record by hand and lets the dispatcher of class 666 pick the native by index.
  // The arguments are taken by value, so the array that c.args points to lives until the native
  // has returned; with no arguments argc is 0.
  legacy::LegacyValue call(uint32_t index, std::vector<legacy::LegacyValue> args = {}) {
    legacy::LegacyNativeCall c;
    c.runtime = world.player().legacyRuntime();
    c.index = index;
    c.argc = int32_t(args.size());
    c.args = args.data();
    legacy::legacyNativeDispatcher(666)(&c);
    return c.result;
  }
  std::string text(legacy::LegacyValue v) { return world.player().legacyRuntime()->toText(v); }

  // The view draws into this array and does not own it. TearDown frees the stage, and the view
  // with it, before the test's members go.
  uint32_t pixels[16] = {};
};

// The steps build on each other: the scale mode left by the loop is the one the cross-domain check
// at the end expects to find unchanged.
TEST_F(LegacyStageNativesTest, ScaleModeAlignmentMenuAndSourceRectangle) {
  test::SwfBuilder swf;
  swf.tags.showFrame();
  const std::vector<uint8_t> image = swf.bytes();
  test::inPlayer(world.player(), [&] {
    ASSERT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), 4, 4));
    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    EXPECT_EQ(text(call(1)), "showAll");
    struct Mode {
      const char* text;
      const char* name;
    };
    // Index 2 sets the mode and 1 reads it back. Case is ignored on the way in, and the answer has
    // the fixed spelling. "fit" is no known mode; since it follows exactFit, reading showAll
    // proves a fall back to the default and not a setting left alone.
    for (const Mode& m : {Mode{"NOSCALE", "noScale"}, Mode{"exactfit", "exactFit"}, Mode{"fit", "showAll"},
                          Mode{"noBorder", "noBorder"}}) {
      call(2, {rt.string(m.text)});
      EXPECT_EQ(text(call(1)), m.name) << m.text;
    }
    // The low four bits of the layout flags hold the scale mode, and noBorder, the loop's last
    // row, is 1.
    EXPECT_EQ(stage->layoutFlags() & 15, 1u);
    // Letters may come in either case and any order, and the unknown x is dropped: "tlxb" reads
    // back in the fixed order as "LTB".
    call(4, {rt.string("tlxb")});
    EXPECT_EQ(text(call(3)), "LTB");
    // Alignment has the next four bits, one for each edge. 0xD0 is 0x80 + 0x40 + 0x10, three bits
    // for the three letters, with 0x20 clear for the edge not named.
    EXPECT_EQ(stage->layoutFlags() & 0xF0, 0xD0u);
    call(4, {rt.string("")});
    EXPECT_EQ(text(call(3)), "");
    EXPECT_EQ(rt.toNumber(call(5)), stage->stageWidth());
    EXPECT_EQ(rt.toNumber(call(7)), stage->stageHeight());
    // Index 9 reads the menu flag, which starts true, and 10 sets it.
    EXPECT_EQ(call(9), legacy::kLegacyTrue);
    call(10, {legacy::kLegacyFalse});
    EXPECT_EQ(call(9), legacy::kLegacyFalse);
    EXPECT_EQ(text(call(11)), "normal");
    // The source rectangle: none, then one limited to 2880 pixels a side.
    EXPECT_EQ(call(100), legacy::kLegacyNull);
    legacy::LegacyObject* r = rt.newObject();
    // Holds a reference to the object for the rest of the block, since it is changed and passed in
    // a second time below.
    legacy::LegacyObjectRef keep(r);
    r->setNumberMember("x", 10);
    r->setNumberMember("y", 20);
    // More than the limit, so the right edge lands at 10 + 2880 = 2890 and not at 4010. The height
    // of 30 is within it, so the bottom edge is 20 + 30 = 50.
    r->setNumberMember("width", 4000);
    r->setNumberMember("height", 30);
    call(101, {rt.fromObject(r)});
    // The rectangle goes in as x, y, width and height but is read back by its edges, so the checks
    // look at xMax and yMax.
    legacy::LegacyObject* back = legacy::legacyObjectOf(call(100));
    // A failed ASSERT returns from the lambda alone, which is enough to keep a null object from
    // being read below.
    ASSERT_TRUE(back);
    legacy::LegacyValue v = legacy::kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(back, "xMax", &v));
    EXPECT_EQ(rt.toNumber(v), 10 + 2880);
    ASSERT_TRUE(rt.getMemberByCString(back, "yMax", &v));
    EXPECT_EQ(rt.toNumber(v), 50);
    // A negative width empties it.
    r->setNumberMember("width", -1);
    call(101, {rt.fromObject(r)});
    EXPECT_EQ(call(100), legacy::kLegacyNull);
    // Content of another domain may read but not change the stage.
    SecurityContext* theirs =
        world.player().securityRegistry().contextForUrl("http://b.example.test/other.swf", 10, true);
    // From here to the end of the block the calls run as the other domain's code. The setter is
    // ignored without an error, and the getter still answers the noBorder left by the loop.
    legacy::LegacyRuntime::ContextScope scope(rt, theirs);
    call(2, {rt.string("noScale")});
    EXPECT_EQ(text(call(1)), "noBorder");
  });
}

TEST_F(LegacyStageNativesTest, DisplayStateRequests) {
  test::SwfBuilder swf;
  swf.tags.showFrame();
  const std::vector<uint8_t> image = swf.bytes();
  test::inPlayer(world.player(), [&] {
    ASSERT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), 4, 4));
    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    // The display state is matched without regard to case too, and FullScreenView accepts the
    // request, so the state really changes.
    call(12, {rt.string("FULLSCREEN")});
    EXPECT_EQ(text(call(11)), "fullScreen");
    // In full screen the source rectangle stays as it was.
    legacy::LegacyObject* r = rt.newObject();
    legacy::LegacyObjectRef keep(r);
    r->setNumberMember("x", 0);
    r->setNumberMember("y", 0);
    r->setNumberMember("width", 2);
    r->setNumberMember("height", 2);
    // Outside full screen this 2 by 2 rectangle would be taken; here the getter goes on answering
    // null.
    call(101, {rt.fromObject(r)});
    EXPECT_EQ(call(100), legacy::kLegacyNull);
    // An unknown display state is ignored and the current one stays, unlike an unknown scale mode,
    // which falls back to showAll.
    call(12, {rt.string("sideways")});
    EXPECT_EQ(text(call(11)), "fullScreen");
    call(12, {rt.string("normal")});
    EXPECT_EQ(text(call(11)), "normal");
    // Without the player's permission the request goes nowhere.
    world.player().setFullScreenPermissions(false, false);
    // The view would still accept, so it is the permission alone that keeps the state at normal.
    call(12, {rt.string("fullScreen")});
    EXPECT_EQ(text(call(11)), "normal");
    world.player().setFullScreenPermissions(true, true);
  });
}

// A view of a given shape whose turning, keyboard and rendering a test sets.
class ShapedView final : public BufferStageView {
 public:
  ShapedView(PresentBuffer buffer, std::string orientation, bool keyboard, bool renders)
      : BufferStageView(buffer), orientation_(std::move(orientation)), keyboard_(keyboard), renders_(renders) {}
  // A view made with an empty orientation reports that it does not turn.
  bool turns() override { return !orientation_.empty(); }
  std::string orientation() override { return orientation_; }
  bool softKeyboardAvailable() override { return keyboard_; }
  bool mayRender() override { return renders_; }

 private:
  std::string orientation_;
  bool keyboard_, renders_;
};

// Indices 102 and 104 read the view's size in points by its orientation,
// 106 whether the view renders; class 1999 tells a view that takes text
// input itself (false) from one that does not (undefined).
TEST_F(LegacyStageNativesTest, FullScreenSizeRenderingAndTextInput) {
  struct Row {
    int32_t width, height;
    const char* orientation;
    float scale;
    bool keyboard, renders;
    double fullWidth, fullHeight;
  };
  // A rotated orientation swaps the sides: 6 by 3 turned left reads as 3 by 6. "default" and a
  // view that does not turn keep them. The last row divides by the content scale: 6 / 2 = 3 and 3
  // / 2 = 1.5.
  const Row rows[] = {
      {6, 3, "", 1, false, true, 6, 3},
      {3, 6, "", 1, true, false, 3, 6},
      {6, 3, "default", 1, false, true, 6, 3},
      {6, 3, "rotatedLeft", 1, true, true, 3, 6},
      {3, 6, "rotatedRight", 1, false, false, 6, 3},
      {6, 3, "", 2, false, true, 3, 2},  // 1.5 rounds to 2
  };
  test::SwfBuilder swf;
  swf.tags.showFrame();
  const std::vector<uint8_t> image = swf.bytes();
  for (const Row& r : rows) {
    // The first row finds the stage that SetUp opened; later rows find none, as the loop's end
    // frees it. A stage leaves the player before it is freed.
    if (stage) {
      world.player().removeStage(stage.get());
      test::inPlayer(world.player(), [&] { stage.reset(); });
    }
    std::vector<uint32_t> buffer(size_t(r.width * r.height));
    openStage(std::make_unique<ShapedView>(PresentBuffer{buffer.data(), r.width, r.height, r.width}, r.orientation,
                                           r.keyboard, r.renders));
    test::inPlayer(world.player(), [&] {
      ASSERT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), r.width, r.height));
      // One component of the scale is set, yet the last row expects both the width and the height
      // to be divided by it.
      stage->playerStage().contentScale[0] = r.scale;
      legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
      auto at = [&](int32_t classId, uint32_t index, void* movie) {
        legacy::LegacyNativeCall c;
        c.runtime = &rt;
        c.index = index;
        // Class 1999 answers for the movie that calls it, so the checks below pass the root
        // timeline once and null once. Null gives undefined whatever the view's keyboard.
        c.callingMovie = movie;
        legacy::legacyNativeDispatcher(classId)(&c);
        return c.result;
      };
      const std::string row = std::to_string(r.width) + "x" + std::to_string(r.height) + " " + r.orientation;
      EXPECT_EQ(rt.toNumber(at(666, 102, nullptr)), r.fullWidth) << row;
      EXPECT_EQ(rt.toNumber(at(666, 104, nullptr)), r.fullHeight) << row;
      EXPECT_EQ(at(666, 106, nullptr), legacy::legacyBooleanWord(r.renders)) << row;
      SwfContent* root = stage->rootTimeline();
      EXPECT_EQ(at(1999, 0, root), r.keyboard ? legacy::kLegacyFalse : legacy::kLegacyUndefined) << row;
      EXPECT_EQ(at(1999, 0, nullptr), legacy::kLegacyUndefined) << row;
      EXPECT_EQ(at(1999, 1, root), legacy::kLegacyUndefined) << row;
    });
    // The view draws into this row's buffer, which goes at the end of the iteration, so the stage
    // must be freed first.
    world.player().removeStage(stage.get());
    test::inPlayer(world.player(), [&] { stage.reset(); });
  }
}

}  // namespace
}  // namespace qz
