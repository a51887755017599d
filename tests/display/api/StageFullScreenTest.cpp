// Full screen from script: the player's two permissions (full screen, and
// full screen with keyboard input) with the withdrawal of the second, the
// configuration's two switches (which content of the application or of a
// trusted domain is exempt from), and what Stage.allowsFullScreen,
// allowsFullScreenInteractive and displayState answer and do under them;
// and wmodeGPU by the display context's render mode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StageWorld.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageServices.h"
#include "display/list/MainStage.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

using test::StageWorld;

test::SwfBuilder emptyContent() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.tags.showFrame();
  return swf;
}

enum class Caller { Root, None, OtherSite };

struct FullScreenRow {
  const char* name;
  bool allowFullScreen = true, allowInteractive = true, withdrawn = false;
  bool fullScreenDisable = false, interactiveDisable = false;
  Caller caller = Caller::Root;
  bool remoteRoot = false;  ///< the root movie comes from a web site
  bool allowsFullScreen = true, allowsInteractive = true;
  // What setting "fullScreen" and then "fullScreenInteractive" gives: the
  // state read back, or "2152" when refused (the state stays "normal").
  const char* fullScreen = "fullScreen";
  const char* interactive = "fullScreenInteractive";
};

const FullScreenRow kRows[] = {
    {.name = "permitted"},
    {.name = "noKeyboard", .allowInteractive = false, .allowsInteractive = false, .interactive = "2152"},
    // Interactive full screen is full screen too.
    {.name = "onlyInteractive", .allowFullScreen = false},
    {.name = "neither",
     .allowFullScreen = false,
     .allowInteractive = false,
     .allowsFullScreen = false,
     .allowsInteractive = false,
     .fullScreen = "2152",
     .interactive = "2152"},
    // Withdrawn keyboard input shows until the next full-screen change.
    {.name = "withdrawn", .withdrawn = true, .allowsInteractive = false},
    // The application's own content is exempt from the switches...
    {.name = "disabledButApplication", .fullScreenDisable = true, .interactiveDisable = true, .allowsInteractive = false},
    // ...the player's own calls are not, nor is other content.
    {.name = "disabledForThePlayer",
     .fullScreenDisable = true,
     .caller = Caller::None,
     .allowsFullScreen = false,
     .fullScreen = "2152"},
    {.name = "interactiveDisabledForThePlayer",
     .interactiveDisable = true,
     .caller = Caller::None,
     .allowsInteractive = false,
     .interactive = "2152"},
    {.name = "disabledForAnotherSite",
     .fullScreenDisable = true,
     .caller = Caller::OtherSite,
     .allowsFullScreen = false,
     .fullScreen = nullptr,
     .interactive = nullptr},
    {.name = "anotherSite", .caller = Caller::OtherSite, .fullScreen = nullptr, .interactive = nullptr},
    // Only trusted content takes the view full screen, also the stage's owner.
    {.name = "siteContent", .remoteRoot = true, .fullScreen = "2152", .interactive = "2152"},
};

class StageFullScreenTest : public ::testing::TestWithParam<FullScreenRow> {};

TEST_P(StageFullScreenTest, PermissionsAndSwitchesDecideWhatTheStageAllowsAndDoes) {
  const FullScreenRow& r = GetParam();
  StageWorld w(emptyContent(), 120, 90, StageWorld::View::FullScreen,
               r.remoteRoot ? "http://site.example/main.swf" : "app:/main.swf");
  w.tick();
  Player& player = w.world.player();
  ASSERT_NE(player.globals(), nullptr);
  player.setFullScreenPermissions(r.allowFullScreen, r.allowInteractive);
  player.setFullScreenInteractiveWithdrawn(r.withdrawn);
  PlayerGlobals::ConfigValues& config = player.globals()->config;
  const PlayerGlobals::ConfigValues saved = config;
  config.fullScreenDisable = r.fullScreenDisable;
  config.fullScreenInteractiveDisable = r.interactiveDisable;
  test::inPlayer(player, [&] {
    SecurityContext* caller = r.caller == Caller::Root   ? player.rootSecurityContext()
                              : r.caller == Caller::None ? nullptr
                                                         : player.securityRegistry().contextForUrl(
                                                               "http://elsewhere.example/a.swf", 10, true);
    ASSERT_TRUE(r.caller == Caller::None || caller);
    SecurityContext* was = player.currentSecurityContext();
    player.setSecurityContexts(caller, caller);
    ScriptValue stage = w.object(w.stage->stageNode());
    auto text = [&](ScriptValue v) { return test::textOf(valueToString(w.core(), v)); };
    EXPECT_EQ(valueToBoolean(w.get(stage, "allowsFullScreen")), r.allowsFullScreen);
    EXPECT_EQ(valueToBoolean(w.get(stage, "allowsFullScreenInteractive")), r.allowsInteractive);
    for (const char* state : {"fullScreen", "fullScreenInteractive"}) {
      const char* want = std::string(state) == "fullScreen" ? r.fullScreen : r.interactive;
      if (!want) continue;  // another site's code may not change the stage owner's state (2070)
      test::Thrown t = w.thrown([&] { w.set(stage, "displayState", stringToValue(w.str(state))); });
      player.setSecurityContexts(caller, caller);
      if (std::string(want) == "2152") {
        EXPECT_EQ(t.id, 2152) << state;
        EXPECT_EQ(t.className, "SecurityError") << state;
        EXPECT_FALSE(w.stage->displayContext().isFullScreen()) << state;
        EXPECT_EQ(text(w.get(stage, "displayState")), "normal") << state;
        continue;
      }
      EXPECT_FALSE(t.thrown) << state << ": " << t.id;
      EXPECT_TRUE(w.stage->displayContext().isFullScreen()) << state;
      EXPECT_EQ(text(w.get(stage, "displayState")), want) << state;
      EXPECT_FALSE(player.fullScreenInteractiveWithdrawn()) << "a full-screen change grants keyboard input again";
      w.set(stage, "displayState", stringToValue(w.str("normal")));
      EXPECT_FALSE(w.stage->displayContext().isFullScreen()) << state;
      EXPECT_EQ(text(w.get(stage, "displayState")), "normal") << state;
    }
    player.setSecurityContexts(was, was);
  });
  config = saved;
}

INSTANTIATE_TEST_SUITE_P(Rows, StageFullScreenTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// wmodeGPU tells whether the stage's display context renders in "gpu" mode.
TEST(StageRenderModeTest, WmodeGpuFollowsTheDisplayContextsRenderMode) {
  StageWorld w(emptyContent());
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue stage = w.object(w.stage->stageNode());
    EXPECT_FALSE(valueToBoolean(w.get(stage, "wmodeGPU")));
    w.stage->displayContext().setRenderMode(kRenderGpu);
    EXPECT_TRUE(valueToBoolean(w.get(stage, "wmodeGPU")));
    w.stage->displayContext().setRenderMode(kRenderDirect);
    EXPECT_FALSE(valueToBoolean(w.get(stage, "wmodeGPU")));
    w.stage->displayContext().setRenderMode(kRenderAuto);
  });
}

// Runs body on the player as its root content's code, with the stage's
// script object.
template <class Body>
void asRootContent(StageWorld& w, Body body) {
  Player& player = w.world.player();
  test::inPlayer(player, [&] {
    SecurityContext* root = player.rootSecurityContext();
    player.setSecurityContexts(root, root);
    body(w.object(w.stage->stageNode()));
    player.setSecurityContexts(nullptr, nullptr);
  });
}

// A stage in full screen with keyboard input reads "fullScreen" while that
// input is withdrawn, and leaving full screen needs no permission.
TEST(StageFullScreenStateTest, WithdrawnKeyboardInputReadsAsPlainFullScreen) {
  StageWorld w(emptyContent(), 120, 90, StageWorld::View::FullScreen);
  w.tick();
  Player& player = w.world.player();
  asRootContent(w, [&](ScriptValue stage) {
    auto state = [&] { return test::textOf(valueToString(w.core(), w.get(stage, "displayState"))); };
    w.set(stage, "displayState", stringToValue(w.str("fullScreenInteractive")));
    EXPECT_EQ(state(), "fullScreenInteractive");
    player.setFullScreenInteractiveWithdrawn(true);
    EXPECT_EQ(state(), "fullScreen");
    EXPECT_FALSE(valueToBoolean(w.get(stage, "allowsFullScreenInteractive")));
    player.setFullScreenPermissions(false, false);
    w.set(stage, "displayState", stringToValue(w.str("normal")));
    EXPECT_EQ(state(), "normal");
    EXPECT_EQ(w.thrown([&] { w.set(stage, "displayState", stringToValue(w.str("fullscreen"))); }).id, 2008);
  });
}

// The view's notice of a change comes before it returns, and script hears
// it (the host's full-screen event): a request that changes full screen
// then is refused with 2152, one that keeps it goes on, and the stage ends
// in the state the view is in. A locked display state refuses every request.
TEST(StageFullScreenStateTest, NoChangeWhileTheViewCarriesOutOneOrTheStateIsLocked) {
  StageWorld w(emptyContent(), 120, 90, StageWorld::View::FullScreen);
  w.tick();
  Player& player = w.world.player();
  auto* view = static_cast<test::FullScreenBufferView*>(w.stage->displayContext().view());
  asRootContent(w, [&](ScriptValue stage) {
    auto state = [&] { return test::textOf(valueToString(w.core(), w.get(stage, "displayState"))); };
    auto request = [&](const char* value) {
      return w.thrown([&] { w.set(stage, "displayState", stringToValue(w.str(value))); });
    };
    std::vector<std::string> heard;
    int32_t depth = 0;
    view->onChange = [&](bool on, bool interactive) {
      if (depth++ == 0) {
        EXPECT_TRUE(w.stage->displayContext().busy());
        w.stage->displayContext().onFullScreenChanged(on, interactive);
        // The request that keeps the state first: the one that changes it
        // is the last word a listener has.
        for (const char* value : {on ? "fullScreen" : "normal", on ? "normal" : "fullScreen"}) {
          const test::Thrown t = request(value);
          heard.push_back(std::string(value) + ":" + (t.thrown ? std::to_string(t.id) : "ok"));
        }
      }
      --depth;
    };
    request("fullScreen");
    EXPECT_FALSE(w.stage->displayContext().busy());
    EXPECT_EQ(heard, (std::vector<std::string>{"fullScreen:ok", "normal:2152"}));
    EXPECT_TRUE(view->isFullScreen());
    EXPECT_EQ(state(), "fullScreen");
    heard.clear();
    request("normal");
    EXPECT_EQ(heard, (std::vector<std::string>{"normal:ok", "fullScreen:2152"}));
    EXPECT_FALSE(view->isFullScreen());
    EXPECT_EQ(state(), "normal");
    view->onChange = nullptr;

    player.setDisplayStateLocked(true);
    for (const char* value : {"fullScreen", "normal"}) {
      const test::Thrown t = request(value);
      EXPECT_EQ(t.className, "SecurityError") << value;
      EXPECT_EQ(t.id, 2152) << value;
    }
    EXPECT_EQ(request("Normal").id, 2008) << "the value is checked first";
    EXPECT_EQ(state(), "normal");
    player.setDisplayStateLocked(false);
    EXPECT_FALSE(request("fullScreen").thrown);
    EXPECT_EQ(state(), "fullScreen");
    EXPECT_FALSE(request("normal").thrown);
  });
}

// The source rectangle is kept as whole view pixels on the player: read
// back as a new Rectangle, unset by null or by a rectangle that ends before
// it begins, and no longer chosen by content above SWF 16.
TEST(StageSourceRectTest, TheRectangleIsKeptAsPixelBoundsOrUnset) {
  StageWorld w(emptyContent());
  w.tick();
  Player& player = w.world.player();
  asRootContent(w, [&](ScriptValue stage) {
    auto rect = [&](double x, double y, double width, double height) {
      return w.make(abc_apilib::kClass_Rectangle,
                    {doubleToValue(w.core(), x), doubleToValue(w.core(), y), doubleToValue(w.core(), width),
                     doubleToValue(w.core(), height)});
    };
    auto read = [&] {
      ScriptValue r = w.get(stage, "fullScreenSourceRect");
      if (isNullValue(r)) return std::string("null");
      std::string out;
      for (const char* p : {"x", "y", "width", "height"}) out += std::to_string(valueToInt32(w.get(r, p))) + " ";
      return out;
    };
    EXPECT_EQ(read(), "null");
    w.set(stage, "fullScreenSourceRect", rect(10, 20, 100, 50.7));
    EXPECT_EQ(read(), "10 20 100 50 ");
    EXPECT_EQ(player.fullScreenSourceRect().xmax, 110);
    EXPECT_NE(w.get(stage, "fullScreenSourceRect"), w.get(stage, "fullScreenSourceRect")) << "a new one each read";
    w.set(stage, "fullScreenSourceRect", rect(10, 20, -5, 50));
    EXPECT_EQ(read(), "null") << "a negative width unsets it";
    EXPECT_FALSE(player.fullScreenSourceRect().isSet());
    w.set(stage, "fullScreenSourceRect", rect(0, 0, 60, 40));
    w.set(stage, "fullScreenSourceRect", kNullObjectValue);
    EXPECT_EQ(read(), "null");
    SecurityContext* newer = player.securityRegistry().contextForUrl("app:/newer.swf", 17, true);
    ASSERT_NE(newer, nullptr);
    player.setSecurityContexts(newer, newer);
    w.set(stage, "fullScreenSourceRect", rect(0, 0, 60, 40));
    EXPECT_EQ(read(), "null") << "SWF 17 content sets none";
  });
}

// A source rectangle wider or taller than 2880 pixels keeps 2880 from its
// near corner; one of no area stays as given (the stage ignores it).
TEST(StageSourceRectTest, ASideOf2880OrMoreIsCutTo2880) {
  StageWorld w(emptyContent());
  struct Row {
    Player::SourceRect in, kept;
  } rows[] = {
      {{10, 4010, 20, 3020}, {10, 2890, 20, 2900}},
      {{-5, 2875, 0, 100}, {-5, 2875, 0, 100}},
      {{0, 2880, 0, 2879}, {0, 2880, 0, 2879}},
      {{0x7FFFF00, 0x7FFFFFE, 0, 0}, {0x7FFFF00, 0x7FFFFFE, 0, 0}},
      {{-0x7FFFFFF, 0x7FFFFFF, 5, 5}, {-0x7FFFFFF, -0x7FFFFFF + 2880, 5, 5}},
  };
  for (const Row& r : rows) {
    w.world.player().setFullScreenSourceRect(r.in);
    const Player::SourceRect& got = w.world.player().fullScreenSourceRect();
    EXPECT_EQ(std::vector<int32_t>({got.xmin, got.xmax, got.ymin, got.ymax}),
              std::vector<int32_t>({r.kept.xmin, r.kept.xmax, r.kept.ymin, r.kept.ymax}))
        << r.in.xmin << " " << r.in.xmax;
  }
}

// In full screen with a source rectangle the stage is laid out 1:1 with
// the rectangle's corner at the view's origin (the present scales that
// part to the screen), a noScale stage is the rectangle's size, and a new
// rectangle re-lays it out and asks the view for full screen again. Out of
// full screen, or with a rectangle of no area, the stage is as without one.
TEST(StageSourceRectTest, FullScreenLaysTheStageOutThroughTheRectangle) {
  StageWorld w(emptyContent(), 120, 90, StageWorld::View::FullScreen);
  w.tick();
  Player& player = w.world.player();
  auto* view = static_cast<test::FullScreenBufferView*>(w.stage->displayContext().view());
  int32_t requests = 0;
  view->onChange = [&](bool, bool) { requests++; };
  // The stage point (twips) at view pixels (0, 0) and (10, 10).
  auto corner = [&] {
    const SPOINT a = w.stage->viewToStage(0, 0), b = w.stage->viewToStage(10, 10);
    return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(b.x - a.x) + "," +
           std::to_string(b.y - a.y);
  };
  auto size = [&] { return std::to_string(w.stage->stageWidth()) + "x" + std::to_string(w.stage->stageHeight()); };
  asRootContent(w, [&](ScriptValue stage) {
    w.set(stage, "scaleMode", stringToValue(w.str("noScale")));
    const std::string plain = corner();
    EXPECT_EQ(size(), "120x90");
    player.setFullScreenSourceRect({30, 90, 20, 65});
    EXPECT_EQ(corner(), plain) << "not full screen: no source";
    EXPECT_EQ(requests, 0);
    w.set(stage, "displayState", stringToValue(w.str("fullScreen")));
    EXPECT_EQ(corner(), "600,400 200,200");
    EXPECT_EQ(size(), "60x45");
    EXPECT_EQ(valueToInt32(w.get(stage, "stageWidth")), 60);
    requests = 0;
    player.setFullScreenSourceRect({0, 30, 10, 40});
    EXPECT_EQ(corner(), "0,200 200,200");
    EXPECT_EQ(size(), "30x30");
    EXPECT_EQ(requests, 1) << "full screen applied anew";
    player.setFullScreenSourceRect({0, 30, 10, 40});
    EXPECT_EQ(requests, 1) << "the same rectangle changes nothing";
    player.setFullScreenSourceRect({5, 5, 10, 40});
    EXPECT_EQ(corner(), plain) << "no area: no source";
    EXPECT_EQ(size(), "120x90");
    player.setFullScreenSourceRect({30, 90, 20, 65});
    w.set(stage, "displayState", stringToValue(w.str("normal")));
    EXPECT_EQ(corner(), plain);
    EXPECT_EQ(size(), "120x90");
  });
  view->onChange = nullptr;
}

// Full screen's size is the view's, its long side upright for a portrait
// stage and across for a landscape one.
TEST(StageSourceRectTest, FullScreenSizeFollowsTheAspectRatio) {
  StageWorld w(emptyContent(), 120, 90);
  w.tick();
  asRootContent(w, [&](ScriptValue stage) {
    auto size = [&] {
      return std::to_string(valueToInt32(w.get(stage, "fullScreenWidth"))) + "x" +
             std::to_string(valueToInt32(w.get(stage, "fullScreenHeight")));
    };
    EXPECT_EQ(size(), "120x90");
    w.call(stage, "setAspectRatio", {stringToValue(w.str("portrait"))});
    EXPECT_EQ(size(), "90x120");
    w.call(stage, "setAspectRatio", {stringToValue(w.str("landscape"))});
    EXPECT_EQ(size(), "120x90");
    w.call(stage, "setAspectRatio", {stringToValue(w.str("any"))});
    EXPECT_EQ(size(), "120x90");
  });
}

// A root player's stage takes the main flavour where its factory makes
// none; a worker's stage has no screen: the defaults, one empty list of
// each kind, no full screen and no window to change (3200).
TEST(StageServicesTest, TheWorkerFlavourReportsTheDefaults) {
  StageWorld w(emptyContent());
  w.tick();
  asRootContent(w, [&](ScriptValue stage) {
    auto* object = DisplayObject::ofValue(stage);
    ASSERT_NE(object, nullptr);
    w.get(stage, "wmodeGPU");
    ASSERT_NE(object->stageServices(), nullptr);
    EXPECT_EQ(object->stageServices()->flavour(), StageServices::Flavour::Main);
    object->adoptStageServices(StageServices::makeWorker(object));
    auto text = [&](ScriptValue v) { return test::textOf(valueToString(w.core(), v)); };
    EXPECT_EQ(text(w.get(stage, "deviceOrientation")), "default");
    EXPECT_TRUE(isNullValue(w.get(stage, "supportedOrientations")));
    w.set(stage, "autoOrients", kTrueValue);
    EXPECT_FALSE(valueToBoolean(w.get(stage, "autoOrients")));
    for (const char* list : {"stageVideos", "stage3Ds"}) {
      ScriptValue once = w.get(stage, list);
      EXPECT_EQ(valueToInt32(w.get(once, "length")), 0) << list;
      EXPECT_EQ(w.get(stage, list), once) << list;
    }
    w.stage->displayContext().setRenderMode(kRenderGpu);
    EXPECT_FALSE(valueToBoolean(w.get(stage, "wmodeGPU")));
    w.stage->displayContext().setRenderMode(kRenderAuto);
    EXPECT_FALSE(valueToBoolean(w.get(stage, "allowsFullScreen")));
    test::Thrown t = w.thrown([&] { w.set(stage, "displayState", stringToValue(w.str("normal"))); });
    EXPECT_EQ(t.className, "IllegalOperationError");
    EXPECT_EQ(t.id, 3200);
  });
}

}  // namespace
}  // namespace qz
