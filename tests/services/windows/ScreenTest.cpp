// Screens from the host's screen description: the main screen's snapshot in
// device pixels (bounds, application frame, safe area, colour depth, scale,
// its own mode), the one-screen list, the screens a rectangle meets after its
// edges are rounded, the display modes, and choosing a mode, which only
// full-screen display allows.
#include <gtest/gtest.h>

#include <string>

#include "apilib_classes.h"
#include "display/api/StageWorld.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "memory/base/HostScreenProvider.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// A 400 x 300 point window at scale 2 under a 20 point status bar, with a notch's inset and two display modes.
HeadlessScreenConfig phoneScreen() {
  // Sizes here are in points. At scale 2 the 400 x 300 window reads as 800x600 in script.
  HeadlessScreenConfig c = HeadlessScreenConfig::window(400, 300, 2.0);
  // Starts 20 points down and is 280 high, so it ends at the window's bottom, 300. Doubled, that
  // is the "0,40 800x560" expected of visibleBounds.
  c.applicationFrame = {0, 20, 400, 280};
  // Rectangle lookups are tested against this frame and not the whole window, so the status bar
  // strip belongs to no screen.
  c.keyWindowBounds = c.applicationFrame;
  // The insets count from the application frame. The top is (20 + 10) * 2 = 60 and the height (280
  // - 10 - 5) * 2 = 530, which gives the safe area "0,60 800x530".
  c.safeTop = 10;
  c.safeBottom = 5;
  c.maximumFramesPerSecond = 120;
  c.modeCount = 2;
  c.modes[0] = {800, 600};
  // The fractions show that sizes are cut, not rounded: 1600.7 reads back as 1600, where rounding
  // would give 1601.
  c.modes[1] = {1600.7, 1200.2};
  return c;
}

class ScreenTest : public test::ApiPlayerTest {
 protected:
  void SetUp() override {
    ApiPlayerTest::SetUp();
    // The screen source is shared beyond this test, so its configuration is saved before being
    // replaced and TearDown puts it back; otherwise later tests would see the phone's screen.
    before = HeadlessScreenSource::shared().config();
    HeadlessScreenSource::shared().configure(phoneScreen());
  }
  void TearDown() override {
    HeadlessScreenSource::shared().configure(before);
    ApiPlayerTest::TearDown();
  }
  // The application's own content calls.
  template <class Body>
  void inApp(Body&& body) {
    inPlayer(world.player(), [&] {
      // The scope lasts until the lambda ends, so everything `body` calls runs under the context
      // of app:/main.swf. Script calls that need this context must be made inside `body`.
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
      body();
    });
  }
  ScriptValue screenClass() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_Screen))); }
  ScriptValue rect(double x, double y, double w, double h) {
    return make(kClass_Rectangle, {doubleToValue(core, x), doubleToValue(core, y), doubleToValue(core, w), doubleToValue(core, h)});
  }
  // Writes a rectangle as "x,y WxH", for example "0,40 800x560".
  std::string edges(ScriptValue r) {
    return text(get(r, "x")) + "," + text(get(r, "y")) + " " + text(get(r, "width")) + "x" + text(get(r, "height"));
  }
  // Puts the whole snapshot into one line: bounds, visible bounds, safe area, colour depth with
  // scale, then the mode as "WxH@rate/depth". A single comparison then covers every part, and a
  // failure shows them side by side.
  std::string describe(ScriptValue screen) {
    ScriptValue mode = get(screen, "mode");
    return edges(get(screen, "bounds")) + " | " + edges(get(screen, "visibleBounds")) + " | " +
           edges(get(screen, "safeArea")) + " | " + text(get(screen, "colorDepth")) + " " +
           text(get(screen, "contentsScaleFactor")) + " | " + text(get(mode, "width")) + "x" +
           text(get(mode, "height")) + "@" + text(get(mode, "refreshRate")) + "/" + text(get(mode, "colorDepth"));
  }

  HeadlessScreenConfig before;
};

TEST_F(ScreenTest, TheMainScreenIsASnapshotInDevicePixels) {
  inApp([&] {
    ScriptValue main = get(screenClass(), "mainScreen");
    // The scale reads 1 although the window was configured with 2; the rectangles are already in
    // pixels. The mode's rate of 120 is the configured maximum of frames per second.
    EXPECT_EQ(describe(main), "0,0 800x600 | 0,40 800x560 | 0,60 800x530 | 32 1 | 800x600@120/32");
    EXPECT_EQ(get(main, "bounds"), get(main, "bounds")) << "the stored rectangle";
    ScriptValue list = get(screenClass(), "screens");
    ASSERT_EQ(valueToNumber(get(list, "length")), 1);
    // The entry is read as a property named "0", the index written as text.
    ScriptValue only = get(list, "0");
    EXPECT_EQ(describe(only), describe(main));
    // Equal descriptions but different objects: mainScreen and screens do not share a Screen.
    EXPECT_NE(valueObject(only), valueObject(main)) << "every call makes fresh screens";
    // A snapshot does not follow the screen.
    HeadlessScreenSource::shared().configure(HeadlessScreenConfig::window(300, 400, 1.0));
    // `main` was made before the change and keeps 800x600, while a new mainScreen reads the new
    // window at scale 1, 300x400.
    EXPECT_EQ(edges(get(main, "bounds")), "0,0 800x600");
    EXPECT_EQ(edges(get(get(screenClass(), "mainScreen"), "bounds")), "0,0 300x400");
  });
}

struct RectRow {
  const char* name;
  double x, y, w, h;
  // The expected length of the list; with one screen configured it is 0 or 1.
  int screens;
};

class ScreensForRectangleTest : public ScreenTest, public ::testing::WithParamInterface<RectRow> {};

TEST_P(ScreensForRectangleTest, MeetsTheKeyWindowAfterRounding) {
  inApp([&] {
    const RectRow& r = GetParam();
    // Position and size are rounded separately and then added to find the far edge. Touching is
    // not meeting: statusBarOnly ends at y 40, just where the key window begins, and finds no
    // screen.
    ScriptValue list = call(screenClass(), "getScreensForRectangle", {rect(r.x, r.y, r.w, r.h)});
    EXPECT_EQ(valueToNumber(get(list, "length")), r.screens);
  });
}

// The key window covers x 0..800, y 40..600 in pixels.
INSTANTIATE_TEST_SUITE_P(Rows, ScreensForRectangleTest,
                         ::testing::Values(RectRow{"inside", 100, 100, 50, 50, 1},
                                           RectRow{"negative", -300, -300, 100, 100, 0},
                                           RectRow{"statusBarOnly", 0, 0, 800, 40, 0},
                                           // -1.5 and 1.5 round to -2 and 2: the right edge meets x 0 only.
                                           RectRow{"tieToEvenTouches", -1.5, 100, 1.5, 10, 0},
                                           // -1.4 rounds to -1, 1.5 to 2: one pixel over the edge.
                                           RectRow{"roundedOver", -1.4, 100, 1.5, 10, 1},
                                           // A point inside the window meets it in the provider's test.
                                           RectRow{"pointInside", 100, 100, 0, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, ModesAreTheScreensDisplayModes) {
  inApp([&] {
    ScriptValue modes = get(get(screenClass(), "mainScreen"), "modes");
    ASSERT_EQ(valueToNumber(get(modes, "length")), 2);
    std::string seen;
    for (const char* i : {"0", "1"}) {
      ScriptValue m = get(modes, i);
      seen += text(get(m, "width")) + "x" + text(get(m, "height")) + "@" + text(get(m, "refreshRate")) + "/" +
              text(get(m, "colorDepth")) + " ";
    }
    // Both modes get the screen's own rate and depth, since a configured mode holds just a width
    // and a height. The loop adds a blank after each entry, hence the one at the end.
    EXPECT_EQ(seen, "800x600@120/32 1600x1200@120/32 ");
  });
}

// Uses a whole stage world, because choosing a mode depends on the full-screen state held by the
// stage's display context.
class ScreenModeTest : public ::testing::Test {
 protected:
  static test::SwfBuilder content() {
    test::SwfBuilder swf(10, true);
    // The frame is given in twips, 20 to a pixel, as x from 0 to 2400 and y from 0 to 1800. That
    // is the 120 x 90 the stage world below is built with.
    swf.file.frame = {0, 120 * 20, 0, 90 * 20};
    swf.tags.showFrame();
    return swf;
  }
  // "Class #id" of what `body` throws; empty when nothing.
  std::string raised(const std::function<void()>& body) {
    std::string out;
    guardScript(w.core(), kTryFrameNative, body, [&](ThrownValue* t) {
      const char* name = "Error";
      // The name starts as "Error" and is replaced when a class matches, so an error of another
      // class is still reported with its number.
      if (w.top()->builtinClass(builtinClassIndex(BuiltinClass::ArgumentError))->isType(t->value())) name = "ArgumentError";
      if (w.top()->builtinClass(builtinClassIndex(BuiltinClass::IllegalOperationError))->isType(t->value())) {
        name = "IllegalOperationError";
      }
      out = std::string(name) + " #" + text(w.get(t->value(), "errorID"));
    });
    return out;
  }
  std::string text(ScriptValue v) {
    // The copy owns the characters, so it must live until the string is built. Passing the length
    // keeps text with a zero byte whole.
    Utf8StringCopy copy(valueToString(w.core(), v));
    return std::string(copy.c_str(), size_t(copy.length()));
  }
  // The view is the full-screen kind, yet the stage does not start in full screen: the first
  // attempt to set a mode below is refused.
  test::StageWorld w{content(), 120, 90, test::StageWorld::View::FullScreen};
};

TEST_F(ScreenModeTest, AModeIsChosenOnlyInFullScreen) {
  w.tick();
  inPlayer(w.world.player(), [&] {
    CurrentSecurityContextScope scope(&w.world.player(),
                                      w.world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
    ScriptValue screenClass = objectToValue(w.top()->apiClasses()->get(uint32_t(kClass_Screen)));
    ScriptValue screen = w.get(screenClass, "mainScreen");
    ScriptValue chosen = w.get(w.get(screen, "modes"), "0");
    ASSERT_TRUE(isObjectValue(chosen) && !isNullValue(chosen));
    // `chosen` comes from the screen's own list, so the refusal is about the display state and not
    // about the value; the same object is accepted further down.
    EXPECT_EQ(raised([&] { w.set(screen, "mode", chosen); }), "IllegalOperationError #3707");
    MainStage* stage = w.stage.get();
    stage->displayContext().setFullScreen(true, false);
    // Asserted before going on, because the next two results mean something only if full screen
    // was really entered.
    ASSERT_TRUE(stage->displayContext().isFullScreen());
    // In full screen the value itself is examined, and null gets an ArgumentError instead of the
    // #3707 seen before.
    EXPECT_EQ(raised([&] { w.set(screen, "mode", kNullValue); }),
              "ArgumentError #1508");
    EXPECT_EQ(raised([&] { w.set(screen, "mode", chosen); }), "");
    // The setter keeps the given mode object itself, so a script reads back the one it chose.
    EXPECT_EQ(valueObject(w.get(screen, "mode")), valueObject(chosen));
    // Choosing a mode must not end full screen.
    EXPECT_TRUE(stage->displayContext().isFullScreen());
  });
}

}  // namespace
}  // namespace qz
