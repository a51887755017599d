// The child's road through a whole level of the build's first trainer, headless and end to end: answers written on
// the board stroke by stroke from a replay file are read by the bundle's recogniser worker and graded by the task
// manager; a wrong number turns red and is wiped with the reset button, the right one turns green and the next task
// follows 2000 ms later; the level ends with its star, which the level map shows, also after a restart.
#include <gtest/gtest.h>

// The task managers and displays these runs drive are built beside the screens; until they are part of the
// block, this file has nothing to run.
#ifdef QZ_APP_TASK_MANAGERS

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "app/GameTypeSelectionDialog.h"
#include "app/MainView.h"
#include "app/SelectionView.h"
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/ITaskManager.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/ProgressBar.h"
#include "app/ThirdGradeManager.h"
#include "app/ThirdGradeRenderer.h"
#include "app/YouWon.h"
#include "app/screens/LevelMapState.h"
#include "host/ios/AppController.h"
#include "host/ios/HostMain.h"
#include "host/ios/HostOptions.h"
#include "app/screens/WrittenAnswers.h"
#include "support/app/AppRun.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

bool e2eVisible(AotBody& cx, ScriptObject* o) { return getPublic(cx, objectToValue(o), "visible") == kTrueValue; }
as::GameView e2eScreen(ScriptObject* main) { return as::Main(main).mGameView(); }

// The hidden term of the third-grade row, and the colour its answer is drawn in (0 while none is shown).
double e2eExpected(AotBody& cx, as::GameView gv) {
  as::ThirdGradeManager m = as::ThirdGradeManager::cast(cx, gv.mTaskManager().value());
  if (m.mTaskType() == as::ThirdGradeManager::TASK_TYPE_RIGHT_OPERAND) return m.mNumOperand2();
  if (m.mTaskType() == as::ThirdGradeManager::TASK_TYPE_LEFT_OPERAND) return m.mNumOperand1();
  return m.mNumResult();
}
int32_t e2eColour(AotBody& cx, as::GameView gv) {
  as::ThirdGradeRenderer r = as::ThirdGradeRenderer::cast(cx, gv.mTaskRenderer().value());
  as::ThirdGradeManager m = as::ThirdGradeManager::cast(cx, gv.mTaskManager().value());
  if (m.mTaskType() == as::ThirdGradeManager::TASK_TYPE_RIGHT_OPERAND) return r.mOperand2().mCurrentColor();
  if (m.mTaskType() == as::ThirdGradeManager::TASK_TYPE_LEFT_OPERAND) return r.mOperand1().mCurrentColor();
  return r.mResult().mCurrentColor();
}

// The first trainer's level map as the child comes to it: the first option of the selection screen, then the
// trainer in the game-kind dialog (the option's progress store and option row are chosen on the way).
void e2eOpenTrainerMap(AotBody& cx, ScriptObject* main) {
  as::Main app(main);
  auto click = [&] {
    ScriptValue e = cx.construct(cx.lex("pryle.events::MouseEvent"_name), "click"_str);
    return static_cast<events::MouseEventObject*>(valueObject(e));
  };
  app.mSelectionView().onBtn1Click(click());
  app.mSelectionView().mGameTypeSelectionDialog().onBtn0TrainerClick(click());
}

class GameViewEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    digits_ = written::readDigits("/usr/share/hershey-fonts/futural.jhf");
    ASSERT_EQ(digits_.size(), 10u) << "the stroke font of hershey-fonts-data";
  }
  // Plays `number` written from a replay file of its own, then up to `wait` more frames until `done` holds.
  bool write(AppRun& run, long number, int wait, const std::function<bool(AotBody&, as::GameView)>& done) {
    std::string lines;
    int64_t last = written::writeNumber(lines, digits_, number, 520, 380, 5, 1, 8);
    std::string path = run.dataDir() + "/answer.txt";
    std::ofstream(path) << lines;
    HostOptions o;
    o.inputFile = path;
    RunPlan plan;
    if (plan.prepare(o, [](const std::string&) {}) != kExitOk) return false;
    for (int64_t frame = 1; frame <= last; ++frame) {
      plan.deliverInput(run.controller(), frame);
      run.tick();
    }
    for (int i = 0; i <= wait; ++i) {
      bool ok = false;
      if (!run.enter([&](AotBody& cx, ScriptObject* main) { ok = done(cx, e2eScreen(main)); })) return false;
      if (ok) return true;
      run.tick();
    }
    return false;
  }
  std::vector<written::Glyph> digits_;
};

// The whole level of ten tasks, every answer written by hand (the first one wrong before it is right); then the back
// button leads to the level map, which shows the level's star and the next level open, and so does the level map
// of the next start.
TEST_F(GameViewEndToEndTest, AWholeTrainerLevelEndsWithItsStarOnTheLevelMapAfterARestart) {
  AppRun run;
  ASSERT_TRUE(run.launched());
  // The worker loads from the bundle and the screen publishes its channels to it.
  const bool connected = run.tickUntil([&] {
    bool published = false;
    return run.enter([&](AotBody&, ScriptObject* main) { published = e2eScreen(main).mMainToWorker(); }) && published;
  });
  ASSERT_TRUE(connected) << run.log();
  int32_t tasks = 0;
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    e2eOpenTrainerMap(cx, main);
    EXPECT_EQ(as::Main(main).mCurrentView(), as::Main(main).VIEW_MAIN());
    // Leaving a level must not count as winning it (a switch of debugger builds).
    as::AppSettingsClass::of(cx).INCREMENT_PROGRESS_ON_RETURN_TO_MAIN(false);
    // Level 1 of the map, as its button starts it.
    as::Main(main).mMainView().launch(0);
    tasks = as::Main(main).mGameEngine().mNumberOfQuestions();
  })) << run.lastError();
  ASSERT_EQ(tasks, 10);
  float resetX = 0, resetY = 0;
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    ScriptValue reset = objectToValue(e2eScreen(main).mBtnResetBoard());
    run.screenPoint(cx.toNumber(getPublic(cx, reset, "x")) + 48, cx.toNumber(getPublic(cx, reset, "y")) + 48, resetX,
                    resetY);
  }));
  auto expectedAnswer = [&] {
    double expected = 0;
    EXPECT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) { expected = e2eExpected(cx, e2eScreen(main)); }));
    return long(expected);
  };
  auto writeRight = [&](int32_t task) {
    long right = expectedAnswer();
    EXPECT_TRUE(write(run, right, 60, [&](AotBody& cx, as::GameView gv) {
      return e2eColour(cx, gv) == as::Operand::COLOR_GREEN;
    })) << "task " << task << ": " << right << " not shown right\n" << run.log();
    ASSERT_TRUE(run.enter([&](AotBody&, ScriptObject* main) {
      EXPECT_EQ(e2eScreen(main).mProgressBar().mProgress(), task + 1);
    }));
    run.tick(125);
  };
  // Task 1: a wrong number turns red with the reset button; a tap on it wipes the board and the answer.
  long wrong = expectedAnswer() + 1;
  EXPECT_TRUE(write(run, wrong, 60, [&](AotBody& cx, as::GameView gv) {
    return e2eColour(cx, gv) == as::Operand::COLOR_RED && e2eVisible(cx, gv.mBtnResetBoard());
  })) << wrong << " not shown wrong\n" << run.log();
  run.controller().pointerDown(resetX, resetY);
  run.tick();
  run.controller().pointerUp(resetX, resetY);
  run.tick();
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    EXPECT_FALSE(e2eVisible(cx, e2eScreen(main).mBtnResetBoard()));
  }));
  // Then the right number, and the right numbers of tasks 2 to 10.
  for (int32_t task = 0; task < tasks; ++task) writeRight(task);
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = e2eScreen(main);
    EXPECT_TRUE(e2eVisible(cx, gv.mYouWonPanel()));
    EXPECT_TRUE(e2eVisible(cx, gv.mYouWonPanel().mStars_1()));
    EXPECT_EQ(as::Main(main).mGameEngine().getLevelNumberOfStars(0), 1);
  }));
  run.writeFrame("exercise-level-won");
  // The back button leads to the level map: level 1 with its star, level 2 open, the rest locked.
  run.tap(5 + 48, 5 + 48);
  std::string map;
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    as::Main app(main);
    EXPECT_EQ(app.mCurrentView(), app.VIEW_MAIN());
    map = levelmap::mapState(cx, app.mMainView());
  }));
  EXPECT_EQ(map.substr(0, 3), "10L") << map;
  run.writeFrame("level-map-after-level-1");
  AppRun again(AppRun::Options{}, run.dataDir());
  ASSERT_TRUE(again.launched());
  ASSERT_TRUE(again.enter([&](AotBody& cx, ScriptObject* main) {
    e2eOpenTrainerMap(cx, main);
    EXPECT_EQ(as::Main(main).mGameEngine().getLevelNumberOfStars(0), 1);
    EXPECT_EQ(levelmap::mapState(cx, as::Main(main).mMainView()), map) << "the next start";
  }));
}

}  // namespace
}  // namespace qz

#else

TEST(GameViewEndToEndTestWaiting, NeedsTheTaskManagers) { GTEST_SKIP() << "the task managers are not declared yet"; }

#endif  // the task managers are part of the block
