// The exercise screen of a running application: what its construction leaves hidden and where its controls sit
// on screens of other shapes, the delayed result panel with the level's stars, and the recogniser channel's
// refusal of answers that are no Array and its time-out, the listeners that exist only while it listens, and the
// pictures painted in one colour on the notepad's close button, the split-bird button and the split wheel.
#include <gtest/gtest.h>

#include <vector>

#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/Physx.h"
#include "app/PhysxAirShot.h"
#include "app/PhysxMathAttack.h"
#include "app/YouWon.h"
#include "support/app/AppRun.h"
#include "vm/core/VmCore.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

bool gvtVisible(AotBody& cx, ScriptObject* o) { return getPublic(cx, objectToValue(o), "visible") == kTrueValue; }
double gvtNum(AotBody& cx, ScriptObject* o, const char* n) { return cx.toNumber(getPublic(cx, objectToValue(o), n)); }
as::GameView gameViewOf(ScriptObject* main) { return as::Main(main).mGameView(); }
ScriptValue gvtText(AotBody& cx, const char* s) { return stringToValue(cx.core()->internLatin1Chars(s)); }

class GameViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run_.launched()); }
  AppRun run_;
};

TEST_F(GameViewTest, ConstructionLeavesTheScreenHiddenAndOnlyItsAlwaysShownControlsVisible) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gameViewOf(main);
    ASSERT_TRUE(gv.raw());
    EXPECT_FALSE(gvtVisible(cx, gv));
    struct Control {
      const char* what;
      ScriptObject* object;
      bool visible;
    };
    const Control controls[] = {
        {"board", gv.mBoard(), false},
        {"top fraction board", gv.mFracBoardTop(), false},
        {"bottom fraction board", gv.mFracBoardBottom(), false},
        {"left fraction board", gv.mFracBoardLeft(), false},
        {"notepad", gv.mNotepad(), false},
        {"show notepad", gv.mBtnShowNotepad(), false},
        {"hide notepad", gv.mBtnHideNotepad(), false},
        {"notepad reset", gv.mBtnResetNotepad(), false},
        {"clock", gv.mBtnClock(), false},
        {"fraction left", gv.mBtnFracInputLeft(), false},
        {"fraction close", gv.mBtnCloseFracBoard(), false},
        {"fraction reset", gv.mBtnResetFracBoard(), false},
        {"split bird", gv.mBtnSplitBird(), false},
        {"split wheel north", gv.mBtnSplitBirdN(), false},
        {"split wheel north-west", gv.mBtnSplitBirdNW(), false},
        {"recreate level", gv.mBtnRecreateLevel(), false},
        {"hint", gv.mImgHint(), false},
        {"won panel", gv.mYouWonPanel(), false},
        {"lost panel", gv.mYouLostPanel(), false},
        {"back", gv.mBtnBack(), true},
        {"board reset", gv.mBtnResetBoard(), true},
        {"progress bar", gv.mProgressBar(), true},
        {"extra strip", gv.mImgExtraBg(), true},
        {"math shot", gv.mPhysx(), true},
        {"math attack", gv.mPhysxMathAttack(), true},
    };
    for (const Control& c : controls) EXPECT_EQ(gvtVisible(cx, c.object), c.visible) << c.what;
    // The games at the bottom, the result panels on top.
    ScriptValue screen = gv.value();
    EXPECT_EQ(callPublic(cx, screen, "getChildAt", {cx.box(0)}), objectToValue(gv.mPhysx()));
    EXPECT_EQ(callPublic(cx, screen, "getChildAt", {cx.box(4)}), objectToValue(gv.mPhysxMathAttack()));
    int32_t last = cx.toInt(getPublic(cx, screen, "numChildren")) - 1;
    EXPECT_EQ(callPublic(cx, screen, "getChildAt", {cx.box(last)}), objectToValue(gv.mYouLostPanel()));
    EXPECT_EQ(callPublic(cx, screen, "getChildAt", {cx.box(last - 1)}), objectToValue(gv.mYouWonPanel()));
    // The boards overhang the design area by 100 on every side.
    EXPECT_EQ(gvtNum(cx, gv.mBoard(), "x"), -100);
    EXPECT_EQ(gvtNum(cx, gv.mBoard(), "y"), -100);
  })) << run_.lastError();
}

// The controls pinned to the edges follow the visible area: the design area, and a stage 200 design units wider
// (the Part's example: offset 100 on each side, none above).
TEST(GameViewEdgesTest, EdgeButtonsAndBirdLimitsFollowTheVisibleArea) {
  struct Screen {
    int width, height;
    double left, top, right;
  };
  const Screen screens[] = {{1280, 800, 0, 0, 1280}, {1480, 800, -100, 0, 1380}, {1280, 960, 0, -80, 1280}};
  for (const Screen& s : screens) {
    AppRun::Options o;
    o.width = s.width;
    o.height = s.height;
    AppRun run(o);
    ASSERT_TRUE(run.launched());
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = gameViewOf(main);
      EXPECT_EQ(gvtNum(cx, gv.mBtnBack(), "x"), s.left + 5) << s.width;
      EXPECT_EQ(gvtNum(cx, gv.mBtnBack(), "y"), s.top + 5) << s.width;
      EXPECT_EQ(gvtNum(cx, gv.mProgressBar(), "y"), s.top + 15) << s.width;
      double resetRight = gvtNum(cx, gv.mBtnResetBoard(), "x") + gvtNum(cx, gv.mBtnResetBoard(), "width");
      EXPECT_EQ(resetRight, s.right - 5) << s.width;
      // The notepad button above the reset button; the clock left of it; the reset button centred vertically.
      EXPECT_EQ(gvtNum(cx, gv.mBtnShowNotepad(), "x"), gvtNum(cx, gv.mBtnResetBoard(), "x"));
      EXPECT_EQ(gvtNum(cx, gv.mBtnShowNotepad(), "y"), s.top + 5);
      EXPECT_EQ(gvtNum(cx, gv.mBtnHideNotepad(), "x"), gvtNum(cx, gv.mBtnShowNotepad(), "x"));
      EXPECT_EQ(gvtNum(cx, gv.mBtnClock(), "x"),
                gvtNum(cx, gv.mBtnShowNotepad(), "x") - gvtNum(cx, gv.mBtnShowNotepad(), "width") - 5);
      EXPECT_EQ(gvtNum(cx, gv.mBtnResetBoard(), "y"), 400 - gvtNum(cx, gv.mBtnResetBoard(), "height") / 2);
      as::PhysxAirShot air = gv.mPhysxAirShot();
      EXPECT_EQ(air.mBirdLimitTop(), s.top);
      EXPECT_EQ(air.mBirdLimitLeft(), s.left);
      EXPECT_EQ(air.mBirdLimitRight(), s.right);
      EXPECT_EQ(gv.mPhysxMathAttack().mBirdLimitRight(), s.right);
    })) << run.lastError();
  }
}

// The won panel shows 2000 ms after the game asks for it, with the level's stars raised by one; a panel withdrawn
// before then never shows and stores nothing.
TEST_F(GameViewTest, WonPanelShowsAfterItsDelayWithTheLevelsNewStars) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gameViewOf(main);
    gv.mCurrentGameLevel(0);
    gv.showYouWonPanel();
    EXPECT_FALSE(gvtVisible(cx, gv.mYouWonPanel()));
  }));
  run_.tick(110);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    EXPECT_FALSE(gvtVisible(cx, gameViewOf(main).mYouWonPanel())) << "shown before its delay";
  }));
  run_.tick(20);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gameViewOf(main);
    EXPECT_TRUE(gvtVisible(cx, gv.mYouWonPanel()));
    EXPECT_EQ(as::Main(main).mGameEngine().getLevelNumberOfStars(0), 1);
    EXPECT_TRUE(gvtVisible(cx, gv.mYouWonPanel().mStars_1()));
    EXPECT_FALSE(gvtVisible(cx, gv.mYouWonPanel().mStars_2()));
    EXPECT_FALSE(gvtVisible(cx, gv.mBtnShowNotepad()));
    // Withdrawn at once: nothing more is stored.
    gv.hideYouWonPanel();
    gv.showYouWonPanel();
    gv.hideYouWonPanel();
    EXPECT_FALSE(gvtVisible(cx, gv.mYouWonPanel()));
  }));
  run_.tick(150);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    EXPECT_FALSE(gvtVisible(cx, gameViewOf(main).mYouWonPanel()));
    EXPECT_EQ(as::Main(main).mGameEngine().getLevelNumberOfStars(0), 1);
  }));
}

// The answers channel as the worker's sending end would fill it: a channel of the main worker to itself, heard by
// the screen as setupWorker makes it hear the worker's.
TEST_F(GameViewTest, ChannelRefusesAnAnswerThatIsNotAnArrayAndTimesOutAWorkerThatNeverAnswers) {
  // The recogniser worker loads over the first frames and setupWorker then publishes its channels: the test's
  // channel takes the place of the screen's only after that, or setupWorker would replace it (and the collector
  // free it) under the test.
  const bool setUp = run_.tickUntil([&] {
    bool published = false;
    return run_.enter([&](AotBody&, ScriptObject* main) { published = gameViewOf(main).mMainToWorker() != nullptr; }) &&
           published;
  });
  ASSERT_TRUE(setUp) << "the exercise screen never set up the recogniser's channels";
  ScriptObject* channel = nullptr;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gameViewOf(main);
    ScriptValue current = cx.get(cx.lex("pryle.system::Worker"_name), "current"_name);
    ScriptValue ch = cx.call(current, "createMessageChannel"_name, current);
    channel = valueObject(ch);
    gv.mWorkerToMain(static_cast<workers::MessageChannelObject*>(channel));
    cx.call(ch, "addEventListener"_name, "channelMessage"_str, cx.get(gv, "onRecognitionComplete"_name), false, 0,
            false);
    setPublic(cx, gv.value(), "visible", kTrueValue);
    callPublic(cx, ch, "send", {gvtText(cx, "4, 2")});
    callPublic(cx, ch, "send", {cx.box(42)});
  })) << run_.lastError();
  run_.tick(5);
  const std::string refused = "GameView: the recogniser's answer is not an Array; it is ignored";
  size_t first = run_.log().find(refused);
  ASSERT_NE(first, std::string::npos) << run_.log();
  EXPECT_NE(run_.log().find(refused, first + 1), std::string::npos) << "one line per refused answer";
  EXPECT_EQ(run_.log().find("Error #"), std::string::npos) << run_.log();
  // A board has sent its areas and nothing comes back: the child is told to try again and the board stays open.
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gameViewOf(main);
    setPublic(cx, objectToValue(gv.mBtnResetBoard()), "visible", kFalseValue);
    gv.recognitionRequested();
  }));
  run_.tick(170);
  const std::string timedOut = "GameView: the recogniser has not answered; the board stays open for another try";
  EXPECT_EQ(run_.log().find(timedOut), std::string::npos) << "before its 3 s";
  run_.tick(20);
  EXPECT_NE(run_.log().find(timedOut), std::string::npos) << run_.log();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    EXPECT_TRUE(gvtVisible(cx, gameViewOf(main).mBtnResetBoard()));
    // An answer in time stops the wait: no second line.
    gameViewOf(main).recognitionRequested();
    callPublic(cx, objectToValue(channel), "send", {gvtText(cx, "no")});
  }));
  run_.tick(200);
  size_t line = run_.log().find(timedOut);
  EXPECT_EQ(run_.log().find(timedOut, line + 1), std::string::npos) << run_.log();
}

// Listeners exist only between enableInteractivity and disableInteractivity; a second enabling adds none.
TEST_F(GameViewTest, NotepadButtonsActOnlyWhileTheScreenListens) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gameViewOf(main);
    setPublic(cx, gv.value(), "visible", kTrueValue);
    setPublic(cx, objectToValue(gv.mBtnShowNotepad()), "visible", kTrueValue);
  }));
  auto notepadShown = [&] {
    bool shown = false;
    EXPECT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) { shown = gvtVisible(cx, gameViewOf(main).mNotepad()); }));
    return shown;
  };
  double x = 0, y = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gameViewOf(main);
    x = gvtNum(cx, gv.mBtnShowNotepad(), "x") + 40;
    y = gvtNum(cx, gv.mBtnShowNotepad(), "y") + 40;
  }));
  run_.tap(x, y);
  EXPECT_FALSE(notepadShown()) << "a hidden screen's buttons do nothing";
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    gameViewOf(main).enableInteractivity();
    gameViewOf(main).enableInteractivity();
  }));
  run_.tap(x, y);
  EXPECT_TRUE(notepadShown());
  // The hide button lies where the show button was; the back button is hidden while the pad is open.
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gameViewOf(main);
    EXPECT_TRUE(gvtVisible(cx, gv.mBtnHideNotepad()));
    EXPECT_FALSE(gvtVisible(cx, gv.mBtnShowNotepad()));
    EXPECT_FALSE(gvtVisible(cx, gv.mBtnBack()));
  }));
  run_.tap(x, y);
  EXPECT_FALSE(notepadShown());
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gameViewOf(main);
    EXPECT_TRUE(gvtVisible(cx, gv.mBtnShowNotepad()));
    EXPECT_TRUE(gvtVisible(cx, gv.mBtnBack()));
    gv.disableInteractivity();
  }));
  run_.tap(x, y);
  EXPECT_FALSE(notepadShown()) << "listeners removed";
}


// Pictures painted in one colour (transparency kept) show only their outline and holes: the notepad's close button
// must show its cross, the split-bird button an arrow from its bird to its three birds, each button of the split
// wheel an arrow towards its direction, where pictures drawn in several colours leave blank squares and discs.
TEST_F(GameViewTest, PicturesPaintedInOneColourShowTheirSigns) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gameViewOf(main);
    as::AppSettingsClass s = as::AppSettingsClass::of(cx);
    bool reverted = s.DESIGN_REVERT_BACK_BUTTON_COLORS_IN_NOTEPAD();
    uint32_t padIcon = reverted ? s.DESIGN_BUTTON_COLOR() : s.DESIGN_MAIN_BG_COLOR();
    uint32_t padFace = reverted ? s.DESIGN_MAIN_BG_COLOR() : s.DESIGN_BUTTON_COLOR();
    enum Shows { kFace, kIcon, kHole };
    struct Point {
      int x, y;
      Shows shows;
      const char* where;
    };
    // The pad's icon lies 7 px right of the face's centre: its cross meets at (55, 46), its square reaches from
    // (29, 18) to (81, 70). The split icon lies 2 px left of the button's centre, between the bird (x 30 to 78)
    // and the three birds (from x 124); its arrow's shaft spans y 36 to 49, its head x 101 to 119. The wheel's
    // east button, unturned, holds an arrow from x 14 to 50 across its middle row.
    const std::vector<Point> cross = {{55, 46, kFace, "the cross's middle"},
                                      {55, 26, kIcon, "the square above the cross"},
                                      {36, 46, kIcon, "the square left of the cross"},
                                      {10, 46, kFace, "the face beside the icon"}};
    const std::vector<Point> arrow = {{90, 42, kIcon, "the arrow's shaft"},
                                      {112, 42, kIcon, "the arrow's head"},
                                      {112, 24, kFace, "above the head"},
                                      {112, 60, kFace, "below the head"},
                                      {90, 28, kFace, "above the shaft"}};
    const std::vector<Point> east = {{20, 32, kHole, "the arrow's shaft"},
                                     {44, 32, kHole, "the arrow's head"},
                                     {20, 18, kFace, "above the shaft"},
                                     {20, 46, kFace, "below the shaft"},
                                     {54, 32, kFace, "beyond the arrow's tip"}};
    struct Picture {
      const char* what;
      ScriptValue source;
      int w, h;
      uint32_t face, icon;
      const std::vector<Point>& points;
    };
    ScriptValue pad = objectToValue(gv.mBtnHideNotepad());
    ScriptValue wheelFace = callPublic(cx, objectToValue(gv.mBtnSplitBirdO()), "getChildAt", {cx.box(0)});
    const Picture pictures[] = {
        {"close pad", getPublic(cx, pad, "upState"), 96, 96, padFace, padIcon, cross},
        {"close pad, pressed", getPublic(cx, pad, "downState"), 96, 96, s.DESIGN_BUTTON_DOWN_COLOR(), padIcon, cross},
        {"split bird", objectToValue(gv.mBtnSplitBird()), 172, 89, s.DESIGN_SPLIT_BUTTON_COLOR(),
         s.DESIGN_MAIN_BG_COLOR(), arrow},
        {"split wheel, east", wheelFace, 64, 64, s.DESIGN_BUTTON_COLOR(), 0, east}};
    for (const Picture& p : pictures) {
      ASSERT_NE(p.face & 0xFFFFFF, p.icon & 0xFFFFFF) << p.what << ": the icon would not show anyway";
      ScriptValue drawn =
          constructPublic(cx, "pryle.display.BitmapData", {cx.box(p.w), cx.box(p.h), kTrueValue, cx.box(0u)});
      callPublic(cx, drawn, "draw", {p.source});
      for (const Point& at : p.points) {
        uint32_t argb = uint32_t(cx.toNumber(callPublic(cx, drawn, "getPixel32", {cx.box(at.x), cx.box(at.y)})));
        if (at.shows == kHole) {
          EXPECT_EQ(argb >> 24, 0u) << p.what << ": " << at.where << " lets the game show through";
        } else {
          EXPECT_EQ(argb >> 24, 0xFFu) << p.what << ": " << at.where;
          EXPECT_EQ(argb & 0xFFFFFF, (at.shows == kIcon ? p.icon : p.face) & 0xFFFFFF) << p.what << ": " << at.where;
        }
      }
    }
  })) << run_.lastError();
}

// The time warp runs the math-shot game at a quarter of its speed until the game ends it; the notepad slows the
// game only while no warp runs. The split wheel takes at most two directions a shot.
TEST_F(GameViewTest, TimeWarpQuartersTheStepAndTheWheelClosesAtItsSecondDirection) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::AppSettingsClass::of(cx).enableMathShot();
    as::GameView gv = gameViewOf(main);
    as::Physx game = gv.mPhysx();
    game.mTimeWarpFrameCount(500);
    gv.showClockButton();
    EXPECT_TRUE(gvtVisible(cx, gv.mBtnClock()));
    gv.onClockButtonClick(nullptr);
    EXPECT_FALSE(gvtVisible(cx, gv.mBtnClock()));
    EXPECT_TRUE(gv.mTimeWarpActive());
    EXPECT_EQ(game.mTimeStep(), 1.0 / 240);
    EXPECT_EQ(game.mTimeWarpFrameCount(), 0u);
    gv.manualEndTimeWarp();  // the notepad closing during the warp
    EXPECT_EQ(game.mTimeStep(), 1.0 / 240);
    gv.autoEndTimeWarp();
    EXPECT_FALSE(gv.mTimeWarpActive());
    EXPECT_EQ(game.mTimeStep(), 1.0 / 60);
    gv.manualStartTimeWarp();
    EXPECT_EQ(game.mTimeStep(), 1.0 / 240);
    gv.manualEndTimeWarp();
    EXPECT_EQ(game.mTimeStep(), 1.0 / 60);

    as::AppSettingsClass::of(cx).enableMathAttack();
    ScriptObject* wheel[8] = {gv.mBtnSplitBirdN(), gv.mBtnSplitBirdNO(), gv.mBtnSplitBirdO(), gv.mBtnSplitBirdSO(),
                              gv.mBtnSplitBirdS(), gv.mBtnSplitBirdSW(), gv.mBtnSplitBirdW(), gv.mBtnSplitBirdNW()};
    gv.showSplitBirdWheel();
    for (ScriptObject* b : wheel) EXPECT_TRUE(gvtVisible(cx, b));
    // Placed around (950, 658), turned towards their directions.
    EXPECT_EQ(gvtNum(cx, gv.mBtnSplitBirdN(), "y"), 578);
    EXPECT_EQ(gvtNum(cx, gv.mBtnSplitBirdN(), "rotation"), -90);
    EXPECT_EQ(gvtNum(cx, gv.mBtnSplitBirdO(), "rotation"), 0);
    EXPECT_EQ(gvtNum(cx, gv.mBtnSplitBirdW(), "x"), 870);
    gv.onSplitWheelNButtonClick(nullptr);
    EXPECT_FALSE(gvtVisible(cx, gv.mBtnSplitBirdN()));
    EXPECT_TRUE(gvtVisible(cx, gv.mBtnSplitBirdSO()));
    EXPECT_EQ(gv.mSplitWheelUseCount(), 1);
    gv.onSplitWheelSOButtonClick(nullptr);
    for (ScriptObject* b : wheel) EXPECT_FALSE(gvtVisible(cx, b));
    EXPECT_EQ(gv.mSplitWheelUseCount(), 0);
  })) << run_.lastError();
}

}  // namespace
}  // namespace qz
