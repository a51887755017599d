// The roads a child takes by touch from the selection screen, through the game-kind dialog and the level map, to a
// level of each game kind that is built: the five sling games of this build, and the drag-and-drop exercise of the
// drag-and-drop build (the second product of the same block, launched from its own bundle).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/DragAndDropGameEngine.h"
#include "app/DragAndDropOperand.h"
#include "app/DragAndDropTaskView.h"
#include "app/DigitSprite.h"
#include "app/GameEngine.h"
#include "app/GameTypeSelectionDialog.h"
#include "app/GameView.h"
#include "app/IAppConfig.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/Physx.h"
#include "app/PhysxAirShot.h"
#include "app/PhysxGravity.h"
#include "app/PhysxMathAttack.h"
#include "app/PhysxTrickShot.h"
#include "app/ProgressBar.h"
#include "app/SelectionView.h"
#include "app/SoundManager.h"
#include "app/StartGameButton.h"
#include "host/ios/AppController.h"
#include "support/app/AppSuite.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

ScriptValue roadValue(DisplayObject* o) { return o ? objectToValue(reinterpret_cast<ScriptObject*>(o)) : kNullObjectValue; }
double roadNumber(AotBody& cx, ScriptValue o, const char* n) { return cx.toNumber(getPublic(cx, o, n)); }
bool roadFlag(AotBody& cx, ScriptValue o, const char* n) { return getPublic(cx, o, n) == kTrueValue; }
std::string roadText(AotBody& cx, ScriptValue o) { return Utf8StringCopy(cx.toStr(getPublic(cx, o, "text"))).c_str(); }

// A touch on the middle of a display object, wherever the screens have put it (its bounds in design units).
void touch(AppRun& run, const std::function<DisplayObject*(as::Main)>& target, int settle = 6) {
  double x = 0, y = 0;
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    DisplayObject* o = target(main);
    ASSERT_NE(o, nullptr);
    ScriptValue box = callPublic(cx, roadValue(o), "getBounds", {main.value()});
    x = roadNumber(cx, box, "x") + roadNumber(cx, box, "width") / 2;
    y = roadNumber(cx, box, "y") + roadNumber(cx, box, "height") / 2;
  })) << run.lastError();
  run.tap(x, y);
  run.tick(settle);
}

// Option n of the selection grid, then a kind of the dialog, then the first level of the map.
void road(AppRun& run, int option, DisplayObject* (*kind)(as::GameTypeSelectionDialog)) {
  touch(run, [option](as::Main m) {
    as::SelectionView v = m.mSelectionView();
    DisplayObject* buttons[] = {v.mBtn1(), v.mBtn2(), v.mBtn3(), v.mBtn4(), v.mBtn5(), v.mBtn6()};
    return buttons[option - 1];
  });
  touch(run, [kind](as::Main m) { return kind(m.mSelectionView().mGameTypeSelectionDialog()); });
  touch(run, [](as::Main m) { return m.mMainView().mBtn_1_Container().mButton(); }, 12);
}

class SlingGameRoadsTest : public AppSuite {
 protected:
  static void SetUpTestSuite() { app_ = new AppRun(AppRun::Options{.width = 640, .height = 400}); }
};

// Each sling game of option 2: its kind switched on, the option's progress under the kind's suffix, its layer
// alone shown with its level and stepping on every frame (gravity and trick shot from the first shot); the game's
// back button stops it, the map's back button returns.
TEST_F(SlingGameRoadsTest, EachSlingGameIsReachedByTouchesAndLeftAgain) {
  struct Game {
    const char* name;
    DisplayObject* (*button)(as::GameTypeSelectionDialog);
    int suffix;  ///< option 2's suffix row: 3, 4, 23, 24, 123, 124, 224
    bool (as::AppSettingsClass::*kind)() const;
    bool steps;  ///< steps its world from the start; the gravity and trick-shot worlds once a bird flies
  };
  const Game games[] = {
      {"math-shot", [](as::GameTypeSelectionDialog d) { return d.mBtn1MathShot(); }, 4, &as::AppSettingsClass::USE_MATH_SHOT,
       true},
      {"gravity", [](as::GameTypeSelectionDialog d) { return d.mBtn2Gravity(); }, 23, &as::AppSettingsClass::USE_MATH_GRAVITY,
       false},
      {"trick-shot", [](as::GameTypeSelectionDialog d) { return d.mBtn3TrickShot(); }, 24,
       &as::AppSettingsClass::USE_MATH_TRICK_SHOT, false},
      {"air-shot", [](as::GameTypeSelectionDialog d) { return d.mBtn4AirShot(); }, 123,
       &as::AppSettingsClass::USE_MATH_AIR_SHOT, true},
      {"math-attack", [](as::GameTypeSelectionDialog d) { return d.mBtn5MathAttack(); }, 124,
       &as::AppSettingsClass::USE_MATH_ATTACK, true},
  };
  auto layers = [](as::GameView g) {
    return std::vector<ScriptValue>{g.mPhysx().value(), g.mPhysxGravity().value(), g.mPhysxTrickShot().value(),
                                    g.mPhysxAirShot().value(), g.mPhysxMathAttack().value()};
  };
  for (size_t i = 0; i < std::size(games); ++i) {
    const Game& game = games[i];
    SCOPED_TRACE(game.name);
    road(run_, 2, game.button);
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
      as::Main main(root);
      as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
      EXPECT_EQ(main.mCurrentView(), main.VIEW_GAME());
      EXPECT_TRUE((settings.*game.kind)());
      EXPECT_EQ(settings.GAME_STORAGE_SUFFIX(), game.suffix);
      EXPECT_EQ(settings.GAME_MODE(), 61) << "option 2's tasks";
      std::vector<ScriptValue> shown = layers(main.mGameView());
      for (size_t k = 0; k < shown.size(); ++k) {
        ScriptValue layer = shown[k];
        EXPECT_EQ(roadFlag(cx, layer, "visible"), k == i) << k;
        EXPECT_EQ(callPublic(cx, layer, "hasEventListener", {cx.box(cx.str("enterFrame"_str))}) == kTrueValue,
                  k == i && game.steps)
            << k;
        if (k == i) {
          EXPECT_GT(roadNumber(cx, layer, "numChildren"), 0) << "the level's bodies drawn";
        }
      }
      EXPECT_TRUE(roadFlag(cx, main.mGameView().value(), "visible"));
    })) << run_.lastError();
    EXPECT_FALSE(run_.writeFrame(std::string("road-") + game.name).empty());
    touch(run_, [](as::Main m) { return m.mGameView().mBtnBack(); });
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
      as::Main main(root);
      EXPECT_EQ(main.mCurrentView(), main.VIEW_MAIN());
      ScriptValue layer = layers(main.mGameView())[i];
      EXPECT_FALSE(callPublic(cx, layer, "hasEventListener", {cx.box(cx.str("enterFrame"_str))}) == kTrueValue)
          << "stopped on the way out";
    })) << run_.lastError();
    touch(run_, [](as::Main m) { return m.mMainView().mBtn_BackToSelection(); });
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* root) {
      as::Main main(root);
      EXPECT_EQ(main.mCurrentView(), main.VIEW_SELECTION());
    })) << run_.lastError();
  }
}

// This build keeps the settings' defaults: no drag-and-drop screen, no spoken words, no drag-and-drop kind.
TEST_F(SlingGameRoadsTest, ThisBuildOffersNoDragAndDrop) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    EXPECT_FALSE(settings.ENABLE_DRAG_N_DROP_MODE());
    EXPECT_FALSE(settings.WITH_SELECTION_BUTTON_FOR_DRAG_N_DROP());
    EXPECT_TRUE(settings.WITH_SELECTION_BUTTON_FOR_TRICK_SHOT());
    EXPECT_EQ(main.mDragAndDropView().raw(), nullptr);
    EXPECT_EQ(main.mSoundManager().mSoundArray(), nullptr);
    EXPECT_EQ(std::string(Utf8StringCopy(settings.UNIQUE_SHARED_OBJECT_SUFFIX()).c_str()), "_25");
    EXPECT_EQ(main.mSelectionView().mGameTypeSelectionDialog().mNumberOfButtons(), 6);
  })) << run_.lastError();
}

class DragAndDropBuildTest : public AppSuite {
 protected:
  static void SetUpTestSuite() {
    app_ = new AppRun(AppRun::Options{.width = 640, .height = 400, .product = AppRun::Product::DragAndDrop});
  }
};

// The drag-and-drop build: this build's design, its own progress store, six options of sums and differences up to
// 10, each starting its mode of the generic game type; the drag-and-drop screen and the English words.
TEST_F(DragAndDropBuildTest, ItsConfigurationMakesTheExerciseAndItsOptions) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    EXPECT_TRUE(settings.BUNDLE_MODE());
    EXPECT_TRUE(settings.ENABLE_DRAG_N_DROP_MODE());
    EXPECT_EQ(settings.DRAG_N_DROP_LANGUAGE(), settings.ENGLISH_LANGUAGE());
    EXPECT_EQ(settings.DESIGN_BUTTON_COLOR(), 0xFF8A5Cu) << "this build's design";
    EXPECT_EQ(std::string(Utf8StringCopy(settings.UNIQUE_SHARED_OBJECT_SUFFIX()).c_str()), "_43");
    // The screen, made last of the screens, and the words it speaks.
    ASSERT_NE(main.mDragAndDropView().raw(), nullptr);
    ScriptValue children = getPublic(cx, main.value(), "numChildren");
    EXPECT_EQ(callPublic(cx, main.value(), "getChildIndex", {main.mDragAndDropView().value()}),
              cx.box(cx.toInt(children) - 1));
    ArrayObject* words = main.mSoundManager().mSoundArray();
    ASSERT_NE(words, nullptr);
    ScriptValue list = objectToValue(static_cast<ScriptObject*>(words));
    EXPECT_EQ(cx.toInt(getPublic(cx, list, "length")), 19);
    as::AssetFactoryClass assets = as::AssetFactoryClass::of(cx);
    EXPECT_EQ(getPublic(cx, cx.at(list, 1u), "constructor"), objectToValue(assets.EnSnd1()));
    EXPECT_EQ(getPublic(cx, cx.at(list, 11u), "constructor"), objectToValue(assets.EnSndPlus()));
    // The grid: six options, one a row, with their suffix rows.
    as::SelectionView view = main.mSelectionView();
    EXPECT_EQ(view.mNumberOfButtons(), 6);
    const char* titles[] = {"Adding up to 10: 3 + 4 = ?",      "Adding up to 10: 3 + ? = 7",
                            "Adding up to 10: ? + 4 = 7",      "Subtracting up to 10: 7 - 4 = ?",
                            "Subtracting up to 10: 7 - ? = 3", "Subtracting up to 10: ? - 4 = 3"};
    DisplayObject* buttons[] = {view.mBtn1(), view.mBtn2(), view.mBtn3(), view.mBtn4(), view.mBtn5(), view.mBtn6()};
    for (int n = 1; n <= 6; ++n) {
      ScriptValue face = getPublic(cx, roadValue(buttons[n - 1]), "upState");
      EXPECT_EQ(roadText(cx, callPublic(cx, face, "getChildAt", {cx.box(0)})), titles[n - 1]) << n;
      ScriptValue row = cx.at(objectToValue(static_cast<ScriptObject*>(view.mButtonStorageSuffixes())), uint32_t(n));
      int a = 2 * n - 1, b = 2 * n, c = 2 * n + 19, d = 2 * n + 20;
      const int expected[] = {a, b, c, d, c + 100, d + 100, d + 200};
      for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(cx.toInt(cx.at(row, k)), expected[k]) << n << " " << k;
    }
    EXPECT_EQ(view.mBtn7(), nullptr);
    // Each option's configuration call: game type 43 and the modes 215 to 220; 7 to 9 start nothing.
    as::IAppConfig config = settings.mCurrentAppConfig();
    void (as::IAppConfig::*clicks[])() const = {
        &as::IAppConfig::onBundleBtn1Click, &as::IAppConfig::onBundleBtn2Click, &as::IAppConfig::onBundleBtn3Click,
        &as::IAppConfig::onBundleBtn4Click, &as::IAppConfig::onBundleBtn5Click, &as::IAppConfig::onBundleBtn6Click,
        &as::IAppConfig::onBundleBtn7Click, &as::IAppConfig::onBundleBtn8Click, &as::IAppConfig::onBundleBtn9Click};
    for (int n = 1; n <= 9; ++n) {
      settings.GAME_MODE(-1);
      settings.ACTIVE_GAME_TYPE(-1);
      (config.*clicks[n - 1])();
      EXPECT_EQ(settings.GAME_MODE(), n <= 6 ? 214 + n : -1) << n;
      EXPECT_EQ(settings.ACTIVE_GAME_TYPE(), n <= 6 ? 43 : -1) << n;
    }
  })) << run_.lastError();
}

// The dialog of this build lays out six kinds, drag and drop first, in three rows of two; trick shot gives up its
// place.
TEST_F(DragAndDropBuildTest, TheDialogOffersTheDragAndDropKindFirst) {
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::SelectionView view = main.mSelectionView();
    as::GameTypeSelectionDialog dialog = view.mGameTypeSelectionDialog();
    view.showGameTypeSelectionDialog(1);
    EXPECT_EQ(dialog.mNumberOfButtons(), 6);
    EXPECT_NEAR(roadNumber(cx, roadValue(dialog.mImgPanel()), "height"), 705, 0.5) << "700 and the border";
    const double c = roadNumber(cx, dialog.value(), "width") / 2;
    const double w = roadNumber(cx, roadValue(dialog.mBtn0Trainer()), "width");
    const double h = roadNumber(cx, roadValue(dialog.mBtn0Trainer()), "height");
    struct Place {
      DisplayObject* button;
      double x, y;
    };
    const Place places[] = {{dialog.mBtn00Drag_n_Drop(), c - w - 13, 26}, {dialog.mBtn0Trainer(), c + 13, 26},
                            {dialog.mBtn1MathShot(), c - w - 13, 26 + h + 13}, {dialog.mBtn2Gravity(), c + 13, 26 + h + 13},
                            {dialog.mBtn4AirShot(), c - w - 13, 26 + 2 * (h + 13)},
                            {dialog.mBtn5MathAttack(), c + 13, 26 + 2 * (h + 13)}};
    for (const Place& p : places) {
      EXPECT_TRUE(roadFlag(cx, roadValue(p.button), "visible"));
      EXPECT_NEAR(roadNumber(cx, roadValue(p.button), "x"), p.x, 0.05);
      EXPECT_NEAR(roadNumber(cx, roadValue(p.button), "y"), p.y, 0.05);
    }
    EXPECT_FALSE(roadFlag(cx, roadValue(dialog.mBtn3TrickShot()), "visible"));
  })) << run_.lastError();
  run_.tick(2);
  EXPECT_FALSE(run_.writeFrame("dragdrop-build-dialog").empty());
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* root) {
    as::Main(root).mSelectionView().closeGameTypeSelectionDialog();
  })) << run_.lastError();
}

// By touch: option 4 (differences, the result hidden), the drag-and-drop kind, level 1: the exercise shows a
// difference; the right card carried onto the question mark fills the first mark of the progress bar. Then the
// trainer of option 1 opens the handwriting exercise on the same tasks' family.
TEST_F(DragAndDropBuildTest, TouchesLeadToALevelOfTheExerciseAndOfTheTrainer) {
  road(run_, 4, [](as::GameTypeSelectionDialog d) { return d.mBtn00Drag_n_Drop(); });
  run_.tick(30);  // the task fades in
  int right = 0;
  double fromX = 0, fromY = 0, toX = 0, toY = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    EXPECT_EQ(main.mCurrentView(), main.VIEW_DRAG_N_DROP());
    EXPECT_TRUE(settings.USE_DRAG_N_DROP());
    EXPECT_EQ(settings.GAME_MODE(), 218);
    EXPECT_EQ(settings.GAME_STORAGE_SUFFIX(), 228) << "option 4's drag-and-drop suffix, d + 200";
    as::DragAndDropTaskView view = main.mDragAndDropView();
    EXPECT_TRUE(roadFlag(cx, view.value(), "visible"));
    EXPECT_TRUE(roadFlag(cx, view.mMinus().value(), "visible"));
    EXPECT_FALSE(roadFlag(cx, view.mPlus().value(), "visible"));
    EXPECT_EQ(view.mResult().mCurrentValue(), as::DragAndDropOperand::QUESTION);
    as::DragAndDropGameEngine engine = view.mGameEngine();
    EXPECT_EQ(engine.mNumOperand1() - engine.mNumOperand2(), engine.mNumResult());
    right = engine.mCurrentTaskRightAnswer();
    EXPECT_EQ(right, engine.mNumResult());
    EXPECT_EQ(view.mProgressBar().mProgress(), 0);
    ScriptValue piece = cx.at(objectToValue(static_cast<ScriptObject*>(view.mDigitSpriteArray())), uint32_t(right - 1));
    fromX = roadNumber(cx, piece, "x") + roadNumber(cx, piece, "width") / 2;
    fromY = roadNumber(cx, piece, "y") + roadNumber(cx, piece, "height") / 2;
    ScriptValue place = view.mResult().value();
    toX = roadNumber(cx, place, "x") + roadNumber(cx, piece, "width") / 2;
    toY = roadNumber(cx, place, "y") + roadNumber(cx, piece, "height") / 2;
  })) << run_.lastError();
  EXPECT_FALSE(run_.writeFrame("dragdrop-build-exercise").empty());
  ASSERT_GE(right, 1);
  float sx = 0, sy = 0;
  run_.screenPoint(fromX, fromY, sx, sy);
  run_.controller().pointerDown(sx, sy);
  run_.tick();
  for (int i = 1; i <= 4; ++i) {
    run_.screenPoint(fromX + (toX - fromX) * i / 4, fromY + (toY - fromY) * i / 4, sx, sy);
    run_.controller().pointerMove(sx, sy);
    run_.tick();
  }
  run_.controller().pointerUp(sx, sy);
  run_.tick(30);  // the glide into place
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::DragAndDropTaskView view = as::Main(root).mDragAndDropView();
    ScriptValue piece = cx.at(objectToValue(static_cast<ScriptObject*>(view.mDigitSpriteArray())), uint32_t(right - 1));
    EXPECT_NEAR(roadNumber(cx, piece, "x"), roadNumber(cx, view.mResult().value(), "x"), 1);
    EXPECT_NEAR(roadNumber(cx, piece, "y"), roadNumber(cx, view.mResult().value(), "y"), 1);
  })) << run_.lastError();
  EXPECT_FALSE(run_.writeFrame("dragdrop-build-answered").empty());
  // The praise and the pauses (at most 15 s of virtual time), then the next task and the first mark.
  int progress = 0;
  for (int i = 0; i < 900 && progress == 0; ++i) {
    run_.tick();
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* root) {
      progress = as::Main(root).mDragAndDropView().mProgressBar().mProgress();
    })) << run_.lastError();
  }
  EXPECT_EQ(progress, 1);
  // Back to the selection screen, and option 1 as a trainer.
  touch(run_, [](as::Main m) { return m.mDragAndDropView().mBtnBack(); }, 12);
  touch(run_, [](as::Main m) { return m.mMainView().mBtn_BackToSelection(); });
  road(run_, 1, [](as::GameTypeSelectionDialog d) { return d.mBtn0Trainer(); });
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    EXPECT_EQ(main.mCurrentView(), main.VIEW_GAME());
    EXPECT_TRUE(settings.USE_MATH_TRAINER());
    EXPECT_EQ(settings.GAME_MODE(), 215);
    EXPECT_EQ(settings.GAME_STORAGE_SUFFIX(), 1);
    EXPECT_NE(main.mGameView().mTaskManager().raw(), nullptr);
  })) << run_.lastError();
  EXPECT_FALSE(run_.writeFrame("dragdrop-build-trainer").empty());
}

}  // namespace
}  // namespace qz
