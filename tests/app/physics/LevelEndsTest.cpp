// Sling-game levels played to their ends as a child plays them: by touches from the selection screen through the
// game-kind dialog and the level map, every task answered through the recogniser's channel, every bird pulled
// from the sling by touch. Won: the won panel comes 2 s after the last hit with the level's stars, its restart
// button starts the level again, the map shows the star and the next level open, and the next start with the same
// data finds both. Lost: the lost panel comes 2 s after the cart reaches the base with a face the child can read,
// and nothing is recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "memory/gc/Rooted.h"
#include "app/GameTypeSelectionDialog.h"
#include "app/MainView.h"
#include "app/Operand.h"
#include "app/Physx.h"
#include "app/PhysxGravity.h"
#include "app/ProgressBar.h"
#include "app/SelectionView.h"
#include "app/SlingGravity.h"
#include "app/StartGameButton.h"
#include "app/ThirdGradeManager.h"
#include "app/YouLost.h"
#include "app/YouWon.h"
#include "app/physics/PhysicsGames.h"
#include "app/physics/PhysicsWorld.h"
#include "app/screens/LevelMapState.h"

namespace qz {
namespace {

using namespace physics_test;
using physics::GameWorld;

ScriptValue leValue(DisplayObject* o) { return o ? objectToValue(reinterpret_cast<ScriptObject*>(o)) : kNullObjectValue; }

// A touch on the middle of a display object, wherever the screens have put it.
void leTouch(AppRun& run, const std::function<DisplayObject*(as::Main)>& target, int settle = 6) {
  double x = 0, y = 0;
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* root) {
    as::Main main(root);
    DisplayObject* o = target(main);
    ASSERT_NE(o, nullptr);
    ScriptValue box = callPublic(cx, leValue(o), "getBounds", {main.value()});
    x = cx.toNumber(getPublic(cx, box, "x")) + cx.toNumber(getPublic(cx, box, "width")) / 2;
    y = cx.toNumber(getPublic(cx, box, "y")) + cx.toNumber(getPublic(cx, box, "height")) / 2;
  })) << run.lastError();
  run.tap(x, y);
  run.tick(settle);
}

using LeKind = DisplayObject* (*)(as::GameTypeSelectionDialog);
DisplayObject* leGravity(as::GameTypeSelectionDialog d) { return d.mBtn2Gravity(); }
DisplayObject* leMathShot(as::GameTypeSelectionDialog d) { return d.mBtn1MathShot(); }

// The first option of the selection screen, then `kind` in the dialog: its level map.
void leOpenMap(AppRun& run, LeKind kind) {
  leTouch(run, [](as::Main m) { return m.mSelectionView().mBtn1(); });
  leTouch(run, [kind](as::Main m) { return kind(m.mSelectionView().mGameTypeSelectionDialog()); });
}

std::string leMap(AppRun& run) {
  std::string map;
  EXPECT_TRUE(run.enter([&](AotBody& cx, ScriptObject* root) { map = levelmap::mapState(cx, as::Main(root).mMainView()); }))
      << run.lastError();
  return map;
}

// The number the shown task asks for.
int64_t leExpected(AotBody& cx, as::GameView gv) {
  as::ThirdGradeManager m = as::ThirdGradeManager::cast(cx, gv.mTaskManager().value());
  switch (m.mTaskType()) {
    case as::ThirdGradeManager::TASK_TYPE_RIGHT_OPERAND: return int64_t(m.mNumOperand2());
    case as::ThirdGradeManager::TASK_TYPE_LEFT_OPERAND: return int64_t(m.mNumOperand1());
    default: return int64_t(m.mNumResult());
  }
}

class LevelEndsTest : public ::testing::Test {
 protected:
  // The answers channel as the worker's sending end fills it, in place of the worker's.
  void connectAnswers(AppRun& run) {
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = screenOf(main);
      ScriptValue current = cx.get(cx.lex("pryle.system::Worker"_name), "current"_name);
      ScriptValue ch = cx.call(current, "createMessageChannel"_name, current);
      channel_ = valueObject(ch);
      gv.mWorkerToMain(static_cast<workers::MessageChannelObject*>(channel_.get()));
      cx.call(ch, "addEventListener"_name, "channelMessage"_str, cx.get(gv, "onRecognitionComplete"_name), false, 0,
              false);
    })) << run.lastError();
  }
  // The recogniser's answer for the shown task, right.
  void answerRight(AppRun& run) {
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      std::string digits = std::to_string(leExpected(cx, screenOf(main)));
      ScriptValue a = cx.newArray();
      cx.setAt(a, 0, 0);
      for (uint32_t i = 1; i <= 6; ++i) cx.setAt(a, i, i <= digits.size() ? int32_t(digits[i - 1] - '0') : -1);
      cx.setAt(a, 7, -1);
      cx.setAt(a, 8, -1);
      callPublic(cx, objectToValue(channel_), "send", {a});
    })) << run.lastError();
    run.tick(3);
  }
  // A gravity shot: the bird pulled from the sling by touch and let go, then, in flight, put straight over the
  // target (the aim is not what these runs look at). Answers the frames until the hit was counted.
  int gravityShot(AppRun& run) {
    double bx = 0, by = 0;
    int32_t before = 0;
    EXPECT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::SlingGravity s = screenOf(main).mPhysxGravity().mSlingGravity();
      EXPECT_TRUE(visible(cx, s.mBirdInSling())) << "a bird waits in the sling";
      bx = num(cx, s.mBirdInSling(), "x");
      by = num(cx, s.mBirdInSling(), "y");
      before = screenOf(main).mProgressBar().mProgress();
    })) << run.lastError();
    // Down on the bird, pulled down and right in four moves, let go: it flies up and left.
    auto at = [&](void (AppController::*what)(float, float), double x, double y) {
      float sx = 0, sy = 0;
      run.screenPoint(x, y, sx, sy);
      (run.controller().*what)(sx, sy);
      run.tick();
    };
    at(&AppController::pointerDown, bx, by);
    for (int i = 1; i <= 4; ++i) at(&AppController::pointerMove, bx + (180 - bx) * i / 4, by + (790 - by) * i / 4);
    at(&AppController::pointerUp, 180, 790);
    run.tick(2);
    EXPECT_TRUE(run.enter([&](AotBody&, ScriptObject* main) {
      as::PhysxGravity p = screenOf(main).mPhysxGravity();
      GameWorld& w = *GameWorld::of(p.mWorld());
      b2Body* bird = w.body(p.mBird());
      b2Body* target = w.body(p.mTarget());
      ASSERT_NE(bird, nullptr) << "the bird flies";
      ASSERT_NE(target, nullptr);
      b2Vec2 t = target->GetPosition();
      bird->SetTransform(b2Vec2(t.x, t.y - 1.5f), 0);
      bird->SetLinearVelocity(b2Vec2(0, 6));
    })) << run.lastError();
    for (int frame = 1; frame <= 400; ++frame) {
      run.tick();
      int32_t progress = 0;
      EXPECT_TRUE(run.enter([&](AotBody&, ScriptObject* main) { progress = screenOf(main).mProgressBar().mProgress(); }));
      if (progress > before) return frame;
    }
    ADD_FAILURE() << "the hit was never counted";
    return -1;
  }
  // Plays the open gravity level to its last hit: each task answered, then its shot. Answers the tasks played.
  int32_t winGravityLevel(AppRun& run) {
    int32_t tasks = 0;
    EXPECT_TRUE(run.enter([&](AotBody&, ScriptObject* main) { tasks = screenOf(main).mProgressBar().mNumOfTasks(); }));
    for (int32_t task = 0; task < tasks; ++task) {
      SCOPED_TRACE("task " + std::to_string(task + 1) + " of " + std::to_string(tasks));
      answerRight(run);
      if (gravityShot(run) < 0) return task;
      // The next task is shown once the explosion has ended; the last one brings no task.
      run.tick(30);
    }
    return tasks;
  }
  // A data root of the test's own, so that the first run can end before the next one starts.
  void SetUp() override {
    char dir[] = "/tmp/qz-level-ends-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    data_ = dir;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
  }
  Rooted<ScriptObject*> channel_;  ///< Also the screen's, which may let go of it.
  std::string data_;
};

bool leWonPanel(AppRun& run, int* stars = nullptr) {
  bool shown = false;
  EXPECT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    as::YouWon panel = screenOf(main).mYouWonPanel();
    shown = visible(cx, panel);
    if (stars) {
      *stars = visible(cx, panel.mStars_3()) ? 3 : visible(cx, panel.mStars_2()) ? 2 : visible(cx, panel.mStars_1()) ? 1 : 0;
    }
  }));
  return shown;
}

TEST_F(LevelEndsTest, AGravityLevelWonShowsItsStarsOpensTheNextLevelAndIsKeptForTheNextStart) {
  {
    AppRun run(AppRun::Options{}, data_);
    ASSERT_TRUE(run.launched());
    leOpenMap(run, leGravity);
    EXPECT_EQ(leMap(run).substr(0, 2), "0L") << "a fresh map";
    leTouch(run, [](as::Main m) { return m.mMainView().mBtn_1_Container().mButton(); }, 12);
    connectAnswers(run);
    int32_t tasks = winGravityLevel(run);
    EXPECT_EQ(tasks, 10) << "level 1 without stars";
    // The last hit stops the game; the panel, its stars and the record wait for the 2 s delay.
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      EXPECT_TRUE(screenOf(main).mProgressBar().allTasksCompleted());
      EXPECT_FALSE(listens(cx, screenOf(main).mPhysxGravity(), "enterFrame")) << "the game stopped";
    }));
    EXPECT_FALSE(leWonPanel(run));
    run.tick(130);
    int stars = 0;
    ASSERT_TRUE(leWonPanel(run, &stars));
    EXPECT_EQ(stars, 1);
    EXPECT_FALSE(run.writeFrame("gravity-level-won-once").empty());
    // Answers that still arrive count for nothing while the panel shows.
    answerRight(run);
    ASSERT_TRUE(run.enter([&](AotBody&, ScriptObject* main) {
      EXPECT_EQ(as::Main(main).mGameEngine().getLevelNumberOfStars(0), 1);
    }));
    // Restart on the panel: the same level again, one task more for its star, no panel.
    leTouch(run, [](as::Main m) { return m.mGameView().mYouWonPanel().mBtnRestart(); }, 12);
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = screenOf(main);
      EXPECT_FALSE(visible(cx, gv.mYouWonPanel()));
      EXPECT_EQ(gv.mCurrentGameLevel(), 0u);
      EXPECT_EQ(gv.mProgressBar().mProgress(), 0);
      EXPECT_EQ(gv.mProgressBar().mNumOfTasks(), 11);
    })) << run.lastError();
    tasks = winGravityLevel(run);
    EXPECT_EQ(tasks, 11) << "level 1 with one star";
    run.tick(130);
    ASSERT_TRUE(leWonPanel(run, &stars));
    EXPECT_EQ(stars, 2);
    EXPECT_FALSE(run.writeFrame("gravity-level-won-twice").empty());
    // Back on the map: two stars on level 1, level 2 open.
    leTouch(run, [](as::Main m) { return m.mGameView().mBtnBack(); }, 12);
    EXPECT_EQ(leMap(run).substr(0, 3), "20L");
    EXPECT_FALSE(run.writeFrame("gravity-map-after-two-wins").empty());
  }
  // The next start with the same data, after the first has ended: the same map for the gravity kind.
  AppRun again(AppRun::Options{}, data_);
  ASSERT_TRUE(again.launched());
  leOpenMap(again, leGravity);
  EXPECT_EQ(leMap(again).substr(0, 3), "20L");
  EXPECT_FALSE(again.writeFrame("gravity-map-after-restart").empty());
}

TEST_F(LevelEndsTest, AMathShotLevelLostShowsTheLostPanelAndRecordsNothing) {
  {
    AppRun run(AppRun::Options{}, data_);
    ASSERT_TRUE(run.launched());
    leOpenMap(run, leMathShot);
    leTouch(run, [](as::Main m) { return m.mMainView().mBtn_1_Container().mButton(); }, 12);
    connectAnswers(run);
    // The child answers one task and never shoots: the first cart reaches the base.
    answerRight(run);
    int frames = 0;
    bool over = false;
    for (; frames < 6000 && !over; frames += 10) {
      run.tick(10);
      ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) { over = !listens(cx, screenOf(main).mPhysx(), "enterFrame"); }));
    }
    ASSERT_TRUE(over) << "no cart reached the base";
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      EXPECT_FALSE(visible(cx, screenOf(main).mYouLostPanel())) << "the panel waits 2 s";
    }));
    run.tick(125);
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = screenOf(main);
      EXPECT_TRUE(visible(cx, gv.mYouLostPanel()));
      EXPECT_FALSE(visible(cx, gv.mYouWonPanel()));
      EXPECT_EQ(as::Main(main).mGameEngine().getLevelNumberOfStars(0), 0);
    }));
    EXPECT_FALSE(run.writeFrame("mathshot-level-lost").empty());
    // The panel paints its face in the button colour: its eyes and mouth must be holes in it, or the child sees a
    // blank disc; and it must end above the restart button, or it covers the button's top.
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::YouLost panel = screenOf(main).mYouLostPanel();
      ScriptValue face = objectToValue(reinterpret_cast<ScriptObject*>(panel.mImgYouLostFace()));
      ScriptValue button = objectToValue(reinterpret_cast<ScriptObject*>(panel.mBtnRestart()));
      ScriptValue faceBox = callPublic(cx, face, "getBounds", {panel.value()});
      ScriptValue buttonBox = callPublic(cx, button, "getBounds", {panel.value()});
      EXPECT_LE(cx.toNumber(getPublic(cx, faceBox, "bottom")), cx.toNumber(getPublic(cx, buttonBox, "top")));
      const uint32_t colour = as::AppSettingsClass::of(cx).DESIGN_BUTTON_COLOR() & 0xFFFFFF;
      ScriptValue drawn = constructPublic(cx, "pryle.display.BitmapData", {cx.box(130), cx.box(130), kTrueValue, cx.box(0u)});
      callPublic(cx, drawn, "draw", {face});
      struct At {
        int x, y;
        bool hole;
        const char* where;
      } points[] = {{45, 52, true, "left eye"}, {85, 52, true, "right eye"}, {65, 86, true, "the mouth's middle"},
                    {65, 25, false, "forehead"}, {65, 66, false, "between eyes and mouth"}, {20, 65, false, "cheek"}};
      for (const At& at : points) {
        uint32_t argb = uint32_t(cx.toNumber(callPublic(cx, drawn, "getPixel32", {cx.box(at.x), cx.box(at.y)})));
        if (at.hole) {
          EXPECT_EQ(argb >> 24, 0u) << at.where << " lets the card show through";
        } else {
          EXPECT_EQ(argb, 0xFF000000u | colour) << at.where;
        }
      }
    })) << run.lastError();
    // Restart on the panel: the same level from its first task, the carts coming again.
    leTouch(run, [](as::Main m) { return m.mGameView().mYouLostPanel().mBtnRestart(); }, 12);
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = screenOf(main);
      EXPECT_FALSE(visible(cx, gv.mYouLostPanel()));
      EXPECT_EQ(gv.mProgressBar().mProgress(), 0);
      EXPECT_TRUE(listens(cx, gv.mPhysx(), "enterFrame")) << "the game runs again";
    })) << run.lastError();
    leTouch(run, [](as::Main m) { return m.mGameView().mBtnBack(); }, 12);
    EXPECT_EQ(leMap(run).substr(0, 2), "0L");
  }
  AppRun again(AppRun::Options{}, data_);
  ASSERT_TRUE(again.launched());
  leOpenMap(again, leMathShot);
  EXPECT_EQ(leMap(again).substr(0, 2), "0L");
}

}  // namespace
}  // namespace qz
