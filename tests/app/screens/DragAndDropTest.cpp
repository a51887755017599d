// The drag-and-drop exercise in the running application: the screen's layout on the design stage, the tasks the
// engine makes for each mode and range, cards dragged by replayed pointer input (dropped on the question mark,
// beside it, touching it only), their glides home, the sounds of touching, the back button and back key, and a
// whole level that ends on the level map with its star.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/AppSettings.h"
#include "app/DigitSprite.h"
#include "app/DragAndDropBitmapSprite.h"
#include "app/DragAndDropGameEngine.h"
#include "app/DragAndDropOperand.h"
#include "app/DragAndDropTaskView.h"
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/ProgressBar.h"
#include "app/SelectionView.h"
#include "app/SoundManager.h"
#include "app/StartGameButton.h"
#include "host/ios/AppController.h"
#include "DragAndDropRun.h"
#include "memory/gc/Rooted.h"
#include "support/app/AppSuite.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

ScriptValue valueOf(ScriptObject* o) { return o ? objectToValue(o) : kNullObjectValue; }
double number(AotBody& cx, ScriptValue o, const char* name) { return cx.toNumber(getPublic(cx, o, name)); }
bool flag(AotBody& cx, ScriptValue o, const char* name) { return getPublic(cx, o, name) == kTrueValue; }

as::DragAndDropTaskView screenOf(ScriptObject* main) { return as::Main(main).mDragAndDropView(); }

// The card of number n (1 to 10).
as::DigitSprite card(AotBody& cx, as::DragAndDropTaskView view, int n) {
  return as::DigitSprite::cast(cx, cx.at(objectToValue(view.mDigitSpriteArray()), uint32_t(n - 1)));
}

// The place hidden behind the question mark in the current task.
as::DragAndDropOperand hiddenPlace(as::DragAndDropTaskView view) {
  for (as::DragAndDropOperand place : {view.mOperand1(), view.mOperand2(), view.mResult()}) {
    if (place.mCurrentValue() == as::DragAndDropOperand::QUESTION) return place;
  }
  return as::DragAndDropOperand(nullptr);
}

class DragAndDropTest : public AppSuite {
 protected:
  // This build makes no drag-and-drop screen: the suite's run is switched to a drag-and-drop build.
  static void SetUpTestSuite() {
    // A small window: the screen is laid out in design units all the same, and each frame paints a quarter.
    app_ = new AppRun(AppRun::Options{.width = 640, .height = 400});
    if (!app_->launched()) return;
    installed_ = installDragAndDrop(*app_, as::GameEngine::MODE_REMAKE_215_ADDIEREN_10);
  }
  void SetUp() override {
    AppSuite::SetUp();
    ASSERT_TRUE(installed_) << run_.lastError();
  }
  // Level `level` opened by a touch on its button of the level map, the first task faded in.
  void openLevel(uint32_t level) {
    double x = 0, y = 0;
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
      as::Main main(root);
      main.mGameEngine().resetGameProgress(true);
      main.mMainView().activate();
      as::StartGameButton buttons[] = {main.mMainView().mBtn_1_Container(), main.mMainView().mBtn_2_Container()};
      ScriptValue button = valueOf(buttons[level].mButton());
      ScriptValue box = callPublic(cx, button, "getBounds", {main.value()});
      x = number(cx, box, "x") + number(cx, box, "width") / 2;
      y = number(cx, box, "y") + number(cx, box, "height") / 2;
    }));
    run_.tick(2);
    run_.tap(x, y);
    run_.tick(24);
  }
  // A card carried by the pointer from its centre by (dx, dy) design pixels in `steps` moves, and let go.
  void drag(int n, double dx, double dy, int steps = 4) {
    double x = 0, y = 0;
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
      ScriptValue piece = card(cx, screenOf(root), n).value();
      x = number(cx, piece, "x") + number(cx, piece, "width") / 2;
      y = number(cx, piece, "y") + number(cx, piece, "height") / 2;
    }));
    float sx = 0, sy = 0;
    run_.screenPoint(x, y, sx, sy);
    run_.controller().pointerDown(sx, sy);
    run_.tick();
    for (int i = 1; i <= steps; ++i) {
      run_.screenPoint(x + dx * i / steps, y + dy * i / steps, sx, sy);
      run_.controller().pointerMove(sx, sy);
      run_.tick();
    }
    run_.controller().pointerUp(sx, sy);
    run_.tick();
  }
  // Carries the right card onto the question mark and plays the right answer out (glide, pauses, praise).
  void answerRight() {
    int right = 0;
    double dx = 0, dy = 0;
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
      as::DragAndDropTaskView view = screenOf(root);
      right = view.mGameEngine().mCurrentTaskRightAnswer();
      ScriptValue piece = card(cx, view, right).value();
      ScriptValue place = hiddenPlace(view).value();
      dx = number(cx, place, "x") - number(cx, piece, "x");
      dy = number(cx, place, "y") - number(cx, piece, "y");
    }));
    ASSERT_GE(right, 1);
    drag(right, dx, dy);
    waitForTask();
  }
  // Ticks until the screen takes cards again after a right answer (at most 15 s of virtual time).
  void waitForTask() {
    for (int i = 0; i < 900; ++i) {
      bool busy = true;
      ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
        as::DragAndDropTaskView view = screenOf(root);
        busy = flag(cx, view.value(), "visible") && !flag(cx, valueOf(view.mBtnBack()), "enabled");
      }));
      if (!busy) break;
      run_.tick();
    }
    run_.tick(52);  // the fade-in: 20 steps of 1000/24 ms
  }
  static inline bool installed_ = false;
};

// The layout in design pixels: back button and marks from the visible corner, the row of five, the ten cards in two
// rows, the child order (cards on top), and each drop area the bounds of its place.
TEST_F(DragAndDropTest, LaysOutTheRowAndTheCardsAtTheirDesignPositions) {
  // The screen as Main makes it: an earlier test's drags moved cards and raised them. The old one, closed, hears
  // no key any more.
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    if (flag(cx, screenOf(root).value(), "visible")) screenOf(root).goBackToMainMenu();
    callPublic(cx, objectToValue(root), "removeChild", {screenOf(root).value()});
  })) << run_.lastError();
  ASSERT_TRUE(installDragAndDrop(run_, as::GameEngine::MODE_REMAKE_215_ADDIEREN_10)) << run_.lastError();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DragAndDropTaskView view = screenOf(root);
    struct Place {
      ScriptValue object;
      double x, y;
    };
    const Place places[] = {{valueOf(view.mBtnBack()), 5, 5},   {view.mOperand1().value(), 240, 50},
                            {view.mPlus().value(), 474, 110},   {view.mMinus().value(), 474, 110},
                            {view.mOperand2().value(), 587, 50}, {view.mEquals().value(), 821, 119},
                            {view.mResult().value(), 936, 50}};
    for (const Place& p : places) {
      EXPECT_DOUBLE_EQ(number(cx, p.object, "x"), p.x);
      EXPECT_DOUBLE_EQ(number(cx, p.object, "y"), p.y);
    }
    EXPECT_DOUBLE_EQ(number(cx, view.mProgressBar().value(), "y"), 15);
    const double xs[] = {15, 276, 538, 799, 1061};
    for (int n = 1; n <= 10; ++n) {
      as::DigitSprite piece = card(cx, view, n);
      EXPECT_EQ(piece.mAnswerValue(), n);
      EXPECT_DOUBLE_EQ(number(cx, piece.value(), "x"), xs[(n - 1) % 5]) << n;
      EXPECT_DOUBLE_EQ(number(cx, piece.value(), "y"), n <= 5 ? 345 : 567) << n;
      // The cards fit their pitch of 261 and 222 and the design height.
      EXPECT_LE(number(cx, piece.value(), "width"), 250) << n;
      EXPECT_LE(number(cx, piece.value(), "y") + number(cx, piece.value(), "height"), 780) << n;
    }
    // Bottom to top: back button, the six of the row, the marks, the cards 1 to 10.
    ScriptValue order[] = {valueOf(view.mBtnBack()), view.mOperand1().value(), view.mPlus().value(),
                           view.mMinus().value(),    view.mOperand2().value(), view.mEquals().value(),
                           view.mResult().value(),   view.mProgressBar().value()};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(callPublic(cx, view.value(), "getChildAt", {cx.box(i)}), order[i]) << i;
    EXPECT_EQ(view.mLastDigitIndex(), 17);
    EXPECT_EQ(callPublic(cx, view.value(), "getChildAt", {cx.box(17)}), card(cx, view, 10).value());
    as::DragAndDropGameEngine engine = view.mGameEngine();
    std::pair<ScriptObject*, as::DragAndDropOperand> areas[] = {{engine.mOperand1DropArea(), view.mOperand1()},
                                                                 {engine.mOperand2DropArea(), view.mOperand2()},
                                                                 {engine.mResultDropArea(), view.mResult()}};
    for (auto& [area, place] : areas) {
      for (const char* side : {"x", "y", "width", "height"}) {
        EXPECT_DOUBLE_EQ(number(cx, valueOf(area), side), number(cx, place.value(), side)) << side;
      }
      EXPECT_DOUBLE_EQ(number(cx, valueOf(area), "width"), 204);
    }
    // Hidden and deaf until a level opens.
    EXPECT_FALSE(flag(cx, view.value(), "visible"));
  }));
}

// Each mode hides its place behind the question mark and shows its sign; every number lies in its range, the
// smallest sum or first term is 2, no number is 0, and no task repeats either of the two pairs before it.
TEST_F(DragAndDropTest, TasksOfEachModeAndRangeKeepTheirBoundsAndDoNotRepeat) {
  struct Mode {
    int32_t mode;
    bool addition;
    int hidden;  // 0 first place, 1 second place, 2 result
  };
  const Mode modes[] = {{215, true, 2}, {216, true, 1}, {217, true, 0},
                        {218, false, 2}, {219, false, 1}, {220, false, 0}};
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    as::DragAndDropTaskView view = screenOf(root);
    as::DragAndDropGameEngine engine = view.mGameEngine();
    for (const Mode& m : modes) {
      settings.GAME_MODE(m.mode);
      for (int range : {0, 1, 3}) {
        main.mGameEngine().setGameTaskRange(range);
        int top = range == 0 ? 6 : 10;
        std::set<std::pair<int, int>> seen;
        std::vector<std::pair<int, int>> pairs;
        for (int i = 0; i < 200; ++i) {
          engine.setNextTask();
          int a = engine.mNumOperand1(), b = engine.mNumOperand2(), c = engine.mNumResult();
          SCOPED_TRACE(std::to_string(m.mode) + " range " + std::to_string(range) + ": " + std::to_string(a) + ", " +
                       std::to_string(b) + ", " + std::to_string(c));
          EXPECT_EQ(m.addition ? a + b : a - b, c);
          for (int v : {a, b, c}) {
            EXPECT_GE(v, 1);
            EXPECT_LE(v, top);
          }
          EXPECT_GE(m.addition ? c : a, 2);
          pairs.push_back({a, b});
          seen.insert({a, b});
          size_t k = pairs.size();
          if (k >= 2) {
            EXPECT_NE(pairs[k - 1], pairs[k - 2]);
          }
          if (k >= 3) {
            EXPECT_NE(pairs[k - 1], pairs[k - 3]);
          }
          // The row: the hidden place shows the question mark and the others their numbers.
          int shown[3] = {a, b, c};
          as::DragAndDropOperand row[3] = {view.mOperand1(), view.mOperand2(), view.mResult()};
          for (int p = 0; p < 3; ++p) EXPECT_EQ(row[p].mCurrentValue(), p == m.hidden ? 0 : shown[p]);
          EXPECT_EQ(engine.mCurrentTaskRightAnswer(), shown[m.hidden]);
          EXPECT_DOUBLE_EQ(engine.mAnswerLocationX(), number(cx, row[m.hidden].value(), "x"));
        }
        // Range 0 reaches its highest result; the others go past it.
        int highest = 0;
        for (auto [a, b] : pairs) highest = std::max(highest, m.addition ? a + b : a);
        EXPECT_EQ(highest, top) << m.mode << " range " << range;
      }
      engine.showTask();
      EXPECT_EQ(flag(cx, view.mPlus().value(), "visible"), m.addition) << m.mode;
      EXPECT_EQ(flag(cx, view.mMinus().value(), "visible"), !m.addition) << m.mode;
      engine.hideTask();
    }
    main.mGameEngine().setGameTaskRange(0);
    settings.GAME_MODE(215);
    // Levels 0 to 12 have 6 to 18 tasks, 13 and the star level 20.
    const std::pair<uint32_t, int> counts[] = {{0, 6}, {1, 7}, {12, 18}, {13, 20}, {14, 20}};
    for (auto [level, tasks] : counts) {
      engine.start(level);
      EXPECT_EQ(engine.mNumberOfQuestions(), tasks) << level;
      EXPECT_EQ(view.mProgressBar().mNumOfTasks(), tasks) << level;
    }
  }));
}

// The right card dropped on the question mark with a one-pixel overlap counts; the right card only touching it,
// the right card on a place that is not hidden, and a wrong card on the question mark go home in 24 steps.
TEST_F(DragAndDropTest, OnlyTheRightCardOverlappingTheQuestionMarkCounts) {
  openLevel(0);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DragAndDropTaskView view = screenOf(root);
    as::DragAndDropGameEngine engine = view.mGameEngine();
    engine.mRightAnswerSprite(as::DigitSprite(nullptr));
    EXPECT_EQ(as::Main(root).mCurrentView(), as::Main(root).VIEW_DRAG_N_DROP());
    EXPECT_TRUE(flag(cx, view.value(), "visible"));
    int right = engine.mCurrentTaskRightAnswer();
    int wrong = right == 10 ? 9 : right + 1;
    ScriptValue hidden = hiddenPlace(view).value();
    double hx = number(cx, hidden, "x"), hy = number(cx, hidden, "y");
    ScriptValue other = (hiddenPlace(view).raw() == view.mResult().raw() ? view.mOperand1() : view.mResult()).value();
    struct Drop {
      const char* what;
      int n;
      double x, y;
      bool counts;
    };
    const Drop drops[] = {{"touching the left side", right, hx - 204, hy, false},
                          {"touching the top", right, hx, hy - 204, false},
                          {"on another place", right, number(cx, other, "x"), number(cx, other, "y"), false},
                          {"a wrong number", wrong, hx, hy, false},
                          {"one pixel over", right, hx - 203, hy + 203, true}};
    for (const Drop& d : drops) {
      as::DigitSprite piece = card(cx, view, d.n);
      setPublic(cx, piece.value(), "x", cx.box(d.x));
      setPublic(cx, piece.value(), "y", cx.box(d.y));
      engine.checkAnswer(piece);
      EXPECT_EQ(engine.mRightAnswerSprite().raw() == piece.raw(), d.counts) << d.what;
      EXPECT_EQ(flag(cx, valueOf(view.mBtnBack()), "enabled"), !d.counts) << d.what;
      if (!d.counts) {
        EXPECT_DOUBLE_EQ(piece.mStepX(), (piece.mOriginalX() - d.x) / 24) << d.what;
        EXPECT_TRUE(flag(cx, valueOf(piece.mReturnTimer()), "running")) << d.what;
        piece.quickReturnToOriginalLocation();
        piece.stopReturning();
      }
    }
  }));
  waitForTask();
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* root) {
    EXPECT_EQ(screenOf(root).mProgressBar().mProgress(), 1);
  }));
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* root) { screenOf(root).goBackToMainMenu(); }));
}

// Replayed pointer input: a wrong card carried onto the question mark and let go glides home in 24 steps of
// 1000/24 ms and lands on its home exactly; picked up again while gliding, it stops where it is; the right card
// carried there glides onto the place in 8 steps, the row goes, the mark turns, and the next task fades in.
TEST_F(DragAndDropTest, CardsDraggedByThePointerGlideHomeOrIntoTheirPlace) {
  openLevel(0);
  int right = 0, wrong = 0;
  double dx = 0, dy = 0, homeX = 0, homeY = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DragAndDropTaskView view = screenOf(root);
    right = view.mGameEngine().mCurrentTaskRightAnswer();
    wrong = right == 1 ? 2 : right - 1;
    as::DigitSprite piece = card(cx, view, wrong);
    homeX = piece.mOriginalX();
    homeY = piece.mOriginalY();
    ScriptValue place = hiddenPlace(view).value();
    dx = number(cx, place, "x") - homeX;
    dy = number(cx, place, "y") - homeY;
  }));
  drag(wrong, dx, dy);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DragAndDropTaskView view = screenOf(root);
    as::DigitSprite piece = card(cx, view, wrong);
    EXPECT_FALSE(piece.mDragMode());
    EXPECT_TRUE(flag(cx, valueOf(piece.mReturnTimer()), "running"));
    // It was carried all the way and drawn above everything.
    EXPECT_NEAR(piece.mStepX(), -dx / 24, 0.1);
    EXPECT_NEAR(piece.mStepY(), -dy / 24, 0.1);
    EXPECT_EQ(callPublic(cx, view.value(), "getChildIndex", {piece.value()}), cx.box(17));
  }));
  // Half way home it is picked up: the glide stops and it follows the pointer from there.
  run_.tick(10);
  double midX = 0, midY = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    ScriptValue piece = card(cx, screenOf(root), wrong).value();
    midX = number(cx, piece, "x");
    midY = number(cx, piece, "y");
    EXPECT_GT(std::abs(midX - homeX) + std::abs(midY - homeY), 50) << "still on its way";
  }));
  drag(wrong, 0, 0, 0);  // touched and let go without moving
  run_.tick(5);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DigitSprite piece = card(cx, screenOf(root), wrong);
    EXPECT_TRUE(flag(cx, valueOf(piece.mReturnTimer()), "running")) << "sent home again from where it lay";
    EXPECT_NEAR(piece.mStepX(), (homeX - midX) / 24, 1.0);
  }));
  run_.tick(62);  // 24 steps of 1000/24 ms
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    ScriptValue piece = card(cx, screenOf(root), wrong).value();
    EXPECT_DOUBLE_EQ(number(cx, piece, "x"), homeX);
    EXPECT_DOUBLE_EQ(number(cx, piece, "y"), homeY);
    EXPECT_EQ(screenOf(root).mProgressBar().mProgress(), 0);
  }));
  // The right card.
  double placeX = 0, placeY = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DragAndDropTaskView view = screenOf(root);
    ScriptValue piece = card(cx, view, right).value();
    ScriptValue place = hiddenPlace(view).value();
    placeX = number(cx, place, "x");
    placeY = number(cx, place, "y");
    dx = placeX - number(cx, piece, "x") + 30;  // let go a little beside it: it glides the rest
    dy = placeY - number(cx, piece, "y") - 20;
  }));
  drag(right, dx, dy);
  run_.tick(22);  // 8 steps of 1000/24 ms
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DragAndDropTaskView view = screenOf(root);
    ScriptValue piece = card(cx, view, right).value();
    EXPECT_DOUBLE_EQ(number(cx, piece, "x"), placeX);
    EXPECT_DOUBLE_EQ(number(cx, piece, "y"), placeY);
    EXPECT_FALSE(flag(cx, valueOf(view.mBtnBack()), "enabled")) << "no second drop while it plays out";
  }));
  waitForTask();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DragAndDropTaskView view = screenOf(root);
    EXPECT_EQ(view.mProgressBar().mProgress(), 1);
    EXPECT_TRUE(flag(cx, valueOf(view.mBtnBack()), "enabled"));
    as::DigitSprite piece = card(cx, view, right);
    EXPECT_DOUBLE_EQ(number(cx, piece.value(), "x"), piece.mOriginalX()) << "back home at once";
    EXPECT_DOUBLE_EQ(number(cx, view.mOperand1().value(), "alpha"), 1) << "the next task faded in";
    EXPECT_TRUE(flag(cx, view.mOperand1().value(), "visible"));
  }));
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* root) { screenOf(root).goBackToMainMenu(); }));
}

// "mouseUp" and "mouseOut" of one drop reach the engine once: the second finds the card let go, and the glide
// home the first started runs on instead of starting over.
TEST_F(DragAndDropTest, UpAndOutOfOneDropAreJudgedOnce) {
  openLevel(0);
  auto send = [&](PoolString type) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
      as::DigitSprite piece = card(cx, screenOf(root), 3);
      callPublic(cx, piece.value(), "dispatchEvent", {constructPublic(cx, "pryle.events.MouseEvent", {cx.box(type)})});
      EXPECT_FALSE(piece.mDragMode());
    }));
  };
  int32_t count = 0;
  auto glideSteps = [&] {
    EXPECT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
      ScriptValue timer = valueOf(card(cx, screenOf(root), 3).mReturnTimer());
      EXPECT_TRUE(flag(cx, timer, "running"));
      count = cx.toInt(getPublic(cx, timer, "currentCount"));
    }));
    return count;
  };
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DigitSprite piece = card(cx, screenOf(root), 3);
    setPublic(cx, piece.value(), "y", cx.box(piece.mOriginalY() - 150));
    piece.mDragMode(true);
  }));
  send("mouseUp"_str);
  run_.tick(8);
  int32_t before = glideSteps();
  EXPECT_GE(before, 2);
  send("mouseOut"_str);
  EXPECT_EQ(glideSteps(), before);
  run_.tick(62);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DigitSprite piece = card(cx, screenOf(root), 3);
    EXPECT_DOUBLE_EQ(number(cx, piece.value(), "y"), piece.mOriginalY());
    screenOf(root).goBackToMainMenu();
  }));
}

// Touching speaks a card's number, a sign's word or a shown place's number; the question mark is silent, and so is
// everything in a build without a language for the exercise.
TEST_F(DragAndDropTest, TouchingSpeaksTheNumbersAndSignsUnlessTheBuildHasNoLanguage) {
  openLevel(0);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    as::DragAndDropTaskView view = screenOf(root);
    as::SoundManager sounds = main.mSoundManager();
    as::DragAndDropOperand shownPlace = hiddenPlace(view).raw() == view.mResult().raw() ? view.mOperand1()
                                                                                         : view.mResult();
    struct Touch {
      const char* what;
      ScriptValue target;
      int word;  // -1: silent
    };
    const Touch touches[] = {{"card 7", card(cx, view, 7).value(), 7},
                             {"plus", view.mPlus().value(), as::SoundManager::SOUND_PLUS},
                             {"minus", view.mMinus().value(), as::SoundManager::SOUND_MINUS},
                             {"equals", view.mEquals().value(), as::SoundManager::SOUND_EQUALS},
                             {"a shown place", shownPlace.value(), shownPlace.mCurrentValue()},
                             {"the question mark", hiddenPlace(view).value(), -1}};
    for (int language : {as::AppSettings::ENGLISH_LANGUAGE, as::AppSettings::NO_LANGUAGE}) {
      settings.DRAG_N_DROP_LANGUAGE(language);
      for (const Touch& t : touches) {
        sounds.stopSound();
        sounds.resetSoundManager();
        ScriptValue down = constructPublic(cx, "pryle.events.MouseEvent", {cx.box("mouseDown"_str)});
        callPublic(cx, t.target, "dispatchEvent", {down});
        bool speaks = language != as::AppSettings::NO_LANGUAGE && t.word >= 0;
        EXPECT_EQ(sounds.mIsSoundPlaying(), speaks) << t.what << " language " << language;
        if (speaks) {
          EXPECT_EQ(sounds.mIndexOfPlayingSound(), t.word) << t.what;
        }
        as::DigitSprite piece = card(cx, view, 7);
        if (piece.mDragMode()) {
          callPublic(cx, piece.value(), "stopDrag");
          piece.mDragMode(false);
        }
      }
    }
    sounds.stopSound();
    settings.DRAG_N_DROP_LANGUAGE(as::AppSettings::ENGLISH_LANGUAGE);
  }));
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* root) { screenOf(root).goBackToMainMenu(); }));
}

// The back button, the device's back key and Escape on this machine's keyboard each lead to the level map; any
// other key does nothing.
TEST_F(DragAndDropTest, BackButtonBackKeyAndEscapeLeadToTheLevelMap) {
  auto onMap = [&](const char* what) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
      as::Main main(root);
      EXPECT_EQ(main.mCurrentView(), main.VIEW_MAIN()) << what;
      EXPECT_FALSE(flag(cx, screenOf(root).value(), "visible")) << what;
      EXPECT_TRUE(flag(cx, main.mMainView().value(), "visible")) << what;
    }));
  };
  auto pressKey = [&](uint32_t code) {
    bool prevented = false;
    EXPECT_TRUE(run_.enter([&](AotBody& cx, ScriptObject*) {
      ScriptValue app = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
      ScriptValue key = constructPublic(cx, "pryle.events.KeyboardEvent",
                                        {cx.box("keyDown"_str), kTrueValue, kTrueValue, cx.box(0u), cx.box(code)});
      callPublic(cx, app, "dispatchEvent", {key});
      prevented = callPublic(cx, key, "isDefaultPrevented") == kTrueValue;
    })) << run_.lastError();
    return prevented;
  };
  openLevel(0);
  EXPECT_FALSE(pressKey(65));
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* root) {
    EXPECT_EQ(as::Main(root).mCurrentView(), as::Main(root).VIEW_DRAG_N_DROP()) << "another key";
  }));
  EXPECT_TRUE(pressKey(16777238u));
  onMap("the back key");
  openLevel(0);
  run_.tap(5 + 48, 5 + 48);
  onMap("the back button");
  openLevel(0);
  // Escape through the host, as a keyboard gives it.
  run_.controller().keyPress(41, "\x1b", {}, true);
  run_.tick();
  run_.controller().keyPress(41, "\x1b", {}, false);
  run_.tick();
  onMap("Escape");
}

// A whole level of right answers, in a build without a language (the jingle praises): each mark turns, and after
// the last the level map opens with the level's star and the next level open. Level 0 has 6 tasks; three of them
// make the same road at half the frames.
TEST_F(DragAndDropTest, AWholeLevelEndsOnTheLevelMapWithItsStar) {
  const size_t logged = run_.log().size();  // the suite's run logs on: only this level's lines count
  openLevel(0);
  const int tasks = 3;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    EXPECT_EQ(screenOf(root).mProgressBar().mNumOfTasks(), 6);
    screenOf(root).mProgressBar().initialize(tasks);
    as::AppSettingsClass::of(cx).DRAG_N_DROP_LANGUAGE(as::AppSettings::NO_LANGUAGE);
  }));
  for (int task = 1; task <= tasks; ++task) {
    answerRight();
    if (task < tasks) {
      ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* root) {
        EXPECT_EQ(screenOf(root).mProgressBar().mProgress(), task);
      }));
    }
  }
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass::of(cx).DRAG_N_DROP_LANGUAGE(as::AppSettings::ENGLISH_LANGUAGE);
    EXPECT_EQ(main.mCurrentView(), main.VIEW_MAIN());
    EXPECT_FALSE(flag(cx, screenOf(root).value(), "visible"));
    EXPECT_TRUE(screenOf(root).mProgressBar().allTasksCompleted()) << "all marks green";
    as::GameEngine engine = main.mGameEngine();
    EXPECT_EQ(engine.getLevelNumberOfStars(0), 1);
    EXPECT_EQ(engine.isLevelUnlocked(1), 1);
    as::StartGameButton level1 = main.mMainView().mBtn_1_Container();
    EXPECT_TRUE(flag(cx, valueOf(level1.mStars_1()), "visible")) << "the star on the level map";
  }));
  EXPECT_EQ(run_.log().find("the praise did not end", logged), std::string::npos) << "every praise ended by itself";
}

// The praise of a right answer: the jingle in a build without a language; otherwise about 60 % a praise word and
// about 40 % the whole task spoken (first number, sign, second number, equals, result).
TEST_F(DragAndDropTest, RightAnswersArePraisedByWordOrByTheSpokenTask) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    as::DragAndDropGameEngine engine = screenOf(root).mGameEngine();
    as::SoundManager sounds = main.mSoundManager();
    engine.mNumOperand1(3);
    engine.mNumOperand2(4);
    engine.mNumResult(7);
    auto praise = [&] {
      sounds.stopSound();
      sounds.resetSoundManager();
      ScriptValue tick = constructPublic(cx, "pryle.events.TimerEvent", {cx.box("timer"_str)});
      engine.onBeforeRightAnswerPause(static_cast<events::EventObject*>(valueObject(tick)));
      EXPECT_TRUE(engine.mAwaitingPraiseEnd());
    };
    int words = 0, spoken = 0;
    const int n = 200;
    for (int i = 0; i < n; ++i) {
      praise();
      if (sounds.mComplexSoundProgress() == 1) {
        ++spoken;
        EXPECT_EQ(sounds.mComplexSoundIndex1(), 3);
        EXPECT_EQ(sounds.mComplexSoundIndex2(), 4);
        EXPECT_EQ(sounds.mComplexSoundIndex3(), 7);
      } else {
        EXPECT_GE(sounds.mIndexOfPlayingSound(), as::SoundManager::SOUND_SUCCESS1);
        EXPECT_LE(sounds.mIndexOfPlayingSound(), as::SoundManager::SOUND_SUCCESS6);
        ++words;
      }
    }
    EXPECT_EQ(words + spoken, n);
    EXPECT_NEAR(double(words) / n, 0.6, 0.1) << words << " praise words of " << n;
    settings.DRAG_N_DROP_LANGUAGE(as::AppSettings::NO_LANGUAGE);
    sounds.stopSound();
    sounds.mSoundChannel(kNullObjectValue);
    praise();
    EXPECT_FALSE(sounds.mIsSoundPlaying()) << "no word";
    EXPECT_EQ(sounds.mComplexSoundProgress(), 0);
    EXPECT_NE(sounds.mSoundChannel(), kNullObjectValue) << "the jingle";
    settings.DRAG_N_DROP_LANGUAGE(as::AppSettings::ENGLISH_LANGUAGE);
    sounds.stopSound();
    engine.mAwaitingPraiseEnd(false);
    callPublic(cx, valueOf(engine.mPraiseTimeoutTimer()), "stop");
  })) << run_.lastError();
}

// A praise that never ends (here the jingle cannot play) would keep every control off for good: after its time-out
// the exercise goes on, and a late end of it changes nothing.
TEST_F(DragAndDropTest, APraiseThatNeverEndsTimesOut) {
  const size_t logged = run_.log().size();
  openLevel(0);
  Rooted<ScriptValue> jingle;  // the sound manager lets go of it meanwhile
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass::of(cx).DRAG_N_DROP_LANGUAGE(as::AppSettings::NO_LANGUAGE);
    jingle = main.mSoundManager().mSuccess();
    main.mSoundManager().mSuccess(kNullObjectValue);
  }));
  answerRight();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::DragAndDropTaskView view = screenOf(root);
    EXPECT_EQ(view.mProgressBar().mProgress(), 1);
    EXPECT_TRUE(flag(cx, valueOf(view.mBtnBack()), "enabled"));
    EXPECT_FALSE(view.mGameEngine().mAwaitingPraiseEnd());
    view.mGameEngine().onSuccessSoundFinish();  // a late end
    main.mSoundManager().mSuccess(jingle);
    as::AppSettingsClass::of(cx).DRAG_N_DROP_LANGUAGE(as::AppSettings::ENGLISH_LANGUAGE);
  }));
  EXPECT_NE(run_.log().find("the praise did not end", logged), std::string::npos);
  run_.tick(80);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* root) {
    EXPECT_EQ(screenOf(root).mProgressBar().mProgress(), 1) << "the late end moved nothing on";
    screenOf(root).goBackToMainMenu();
  }));
}

}  // namespace
}  // namespace qz
