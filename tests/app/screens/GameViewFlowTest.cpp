// The task flow of the exercise screen over the build's first trainer, with the real task manager and display:
// each answer the recogniser's channel brings is graded; a wrong one shows red and keeps the board, a right one
// shows green, turns a progress mark and brings the next task 2000 ms later; answers during that pause count
// for nothing; after the level's last task the won panel shows its star, which the progress store keeps for the
// next start, also when the child leaves during the pause after the last answer. The device's Back key leaves
// the level.
#include <gtest/gtest.h>

// The task managers and displays these runs drive are built beside the screens; until they are part of the
// block, this file has nothing to run.
#ifdef QZ_APP_TASK_MANAGERS

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/FractionBoard.h"
#include "app/GameView.h"
#include "app/ITaskManager.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/ProgressBar.h"
#include "app/ThirdGradeManager.h"
#include "app/ThirdGradeRenderer.h"
#include "app/GameTypeSelectionDialog.h"
#include "app/MainView.h"
#include "app/Notepad.h"
#include "app/SelectionView.h"
#include "app/YouWon.h"
#include "app/screens/LevelMapState.h"
#include "memory/gc/Rooted.h"
#include "support/app/AppRun.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

bool gvfVisible(AotBody& cx, ScriptObject* o) { return getPublic(cx, objectToValue(o), "visible") == kTrueValue; }
as::GameView gvfScreen(ScriptObject* main) { return as::Main(main).mGameView(); }

// The recogniser's answer for `value` written by hand: its digits from the left, -1 in the places after them.
ScriptValue gvfAnswer(AotBody& cx, int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  ScriptValue a = cx.newArray();
  cx.setAt(a, 0, 0);
  for (uint32_t i = 1; i <= 6; ++i) cx.setAt(a, i, i <= digits.size() ? int32_t(digits[i - 1] - '0') : -1);
  cx.setAt(a, 7, value < 0 ? 1 : -1);
  cx.setAt(a, 8, -1);
  return a;
}

// The number the shown task asks for: the hidden term of the third-grade row.
double gvfExpected(AotBody& cx, as::GameView gv) {
  as::ThirdGradeManager m = as::ThirdGradeManager::cast(cx, gv.mTaskManager().value());
  switch (m.mTaskType()) {
    case as::ThirdGradeManager::TASK_TYPE_RIGHT_OPERAND: return m.mNumOperand2();
    case as::ThirdGradeManager::TASK_TYPE_LEFT_OPERAND: return m.mNumOperand1();
    default: return m.mNumResult();
  }
}

// The colour the child's answer is drawn in (Operand's COLOR_ constants; 0 when nothing is shown).
int32_t gvfAnswerColour(AotBody& cx, as::GameView gv) {
  as::ThirdGradeRenderer r = as::ThirdGradeRenderer::cast(cx, gv.mTaskRenderer().value());
  as::ThirdGradeManager m = as::ThirdGradeManager::cast(cx, gv.mTaskManager().value());
  switch (m.mTaskType()) {
    case as::ThirdGradeManager::TASK_TYPE_RIGHT_OPERAND: return r.mOperand2().mCurrentColor();
    case as::ThirdGradeManager::TASK_TYPE_LEFT_OPERAND: return r.mOperand1().mCurrentColor();
    default: return r.mResult().mCurrentColor();
  }
}

// The first trainer's level map as the child comes to it: the first option of the selection screen, then the
// trainer in the game-kind dialog.
void gvfOpenTrainerMap(AotBody& cx, ScriptObject* main) {
  auto click = [&] {
    ScriptValue e = cx.construct(cx.lex("pryle.events::MouseEvent"_name), "click"_str);
    return static_cast<events::MouseEventObject*>(valueObject(e));
  };
  as::Main(main).mSelectionView().onBtn1Click(click());
  as::Main(main).mSelectionView().mGameTypeSelectionDialog().onBtn0TrainerClick(click());
}

class GameViewFlowTest : public ::testing::Test {
 protected:
  // The answers channel as the worker's sending end would fill it.
  void connectAnswers(AotBody& cx, as::GameView gv) {
    ScriptValue current = cx.get(cx.lex("pryle.system::Worker"_name), "current"_name);
    ScriptValue ch = cx.call(current, "createMessageChannel"_name, current);
    channel_ = valueObject(ch);
    gv.mWorkerToMain(static_cast<workers::MessageChannelObject*>(channel_.get()));
    cx.call(ch, "addEventListener"_name, "channelMessage"_str, cx.get(gv, "onRecognitionComplete"_name), false, 0,
            false);
  }
  // Frames until the worker file's load has ended and the screen has taken the worker's channel (or shown that
  // there is none): the file is read on a thread of its own, so under load it may end after the level starts,
  // and the screen's channel replaced afterwards would leave the test's answers unread.
  void awaitWorker(AppRun& run) {
    const bool settled = run.tickUntil([&] {
      bool taken = false;
      return run.enter([&](AotBody&, ScriptObject* main) {
               as::GameView gv = gvfScreen(main);
               taken = gv.mWorkerToMain() != nullptr || gv.mRecogniserMissing();
             }) &&
             taken;
    });
    ASSERT_TRUE(settled) << run.log();
  }
  // The build's first option as a trainer, its level 0 started as the level map starts it, and the answers
  // channel as the worker's sending end would fill it.
  void startLevel(AppRun& run) {
    awaitWorker(run);
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
      settings.enableTrainer();
      as::AppConfig::cast(cx, objectToValue(settings.mCurrentAppConfig())).onBundleBtn1Click();
      // The child comes through the level map: the selection screen the application starts on is left.
      setPublic(cx, getPublic(cx, objectToValue(main), "mSelectionView"), "visible", kFalseValue);
      as::GameView gv = gvfScreen(main);
      ASSERT_TRUE(gv.mTaskManager().raw());
      gv.mTaskManager().step2Start(settings.GAME_MODE(), as::Main(main).mGameEngine().getGameTaskType());
      gv.activate(0);
      connectAnswers(cx, gv);
    })) << run.lastError();
  }
  // The child's road to level 1: the first option of the selection screen, the trainer in the game-kind dialog,
  // the level's button on the map; then the answers channel as in startLevel.
  void startLevelFromMap(AppRun& run) {
    awaitWorker(run);
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      gvfOpenTrainerMap(cx, main);
      as::AppSettingsClass::of(cx).INCREMENT_PROGRESS_ON_RETURN_TO_MAIN(false);
      as::Main(main).mMainView().launch(0);
      as::GameView gv = gvfScreen(main);
      connectAnswers(cx, gv);
    })) << run.lastError();
  }
  // The right answer of the shown task.
  void answerRight(AppRun& run) {
    double expected = 0;
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) { expected = gvfExpected(cx, gvfScreen(main)); }));
    send(run, int64_t(expected));
  }
  void send(AppRun& run, int64_t value) {
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject*) {
      callPublic(cx, objectToValue(channel_), "send", {gvfAnswer(cx, value)});
    }));
    run.tick(2);
  }
  /// The answers channel of the running level; also held by the screen, which a level's end may let go of.
  Rooted<ScriptObject*> channel_;
};

TEST_F(GameViewFlowTest, ATrainerLevelGradesEachAnswerAdvancesAfterAPauseAndEndsWithItsStar) {
  AppRun run;
  ASSERT_TRUE(run.launched());
  startLevel(run);
  int32_t tasks = 0;
  ASSERT_TRUE(run.enter([&](AotBody&, ScriptObject* main) {
    tasks = as::Main(main).mGameEngine().mNumberOfQuestions();
    EXPECT_EQ(gvfScreen(main).mProgressBar().mNumOfTasks(), tasks);
  }));
  ASSERT_EQ(tasks, 10) << "level 0 without stars";
  // Three of them make the same road as ten, at a third of the frames.
  tasks = 3;
  ASSERT_TRUE(run.enter([&](AotBody&, ScriptObject* main) { gvfScreen(main).mProgressBar().initialize(tasks); }));
  for (int32_t task = 0; task < tasks; ++task) {
    double expected = 0;
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) { expected = gvfExpected(cx, gvfScreen(main)); }));
    ASSERT_TRUE(expected == std::floor(expected) && expected >= 0) << expected;
    // A wrong number: red, the reset button offered, nothing counted.
    send(run, int64_t(expected) + 1);
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = gvfScreen(main);
      EXPECT_EQ(gvfAnswerColour(cx, gv), as::Operand::COLOR_RED) << task;
      EXPECT_TRUE(gvfVisible(cx, gv.mBtnResetBoard())) << task;
      EXPECT_EQ(gv.mProgressBar().mProgress(), task);
    }));
    // The right one: green, a mark turns, the reset button goes.
    send(run, int64_t(expected));
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = gvfScreen(main);
      EXPECT_EQ(gvfAnswerColour(cx, gv), as::Operand::COLOR_GREEN) << task;
      EXPECT_FALSE(gvfVisible(cx, gv.mBtnResetBoard())) << task;
      EXPECT_EQ(gv.mProgressBar().mProgress(), task + 1);
    }));
    // During the pause another answer counts for nothing and the task stays.
    send(run, int64_t(expected));
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      EXPECT_EQ(gvfScreen(main).mProgressBar().mProgress(), task + 1);
      EXPECT_EQ(gvfAnswerColour(cx, gvfScreen(main)), as::Operand::COLOR_GREEN);
    }));
    run.tick(124);
    if (task + 1 < tasks) {
      ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
        EXPECT_NE(gvfAnswerColour(cx, gvfScreen(main)), as::Operand::COLOR_GREEN) << "the next task, unanswered";
        EXPECT_FALSE(gvfVisible(cx, gvfScreen(main).mYouWonPanel()));
      }));
    }
  }
  // The level is complete: its star stored, the panel showing one star.
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gvfScreen(main);
    EXPECT_TRUE(gvfVisible(cx, gv.mYouWonPanel()));
    EXPECT_TRUE(gvfVisible(cx, gv.mYouWonPanel().mStars_1()));
    as::GameEngine engine = as::Main(main).mGameEngine();
    EXPECT_EQ(engine.getLevelNumberOfStars(0), 1);
  }));
  // And the next start finds them.
  std::string data = run.dataDir();
  AppRun again(AppRun::Options{}, data);
  ASSERT_TRUE(again.launched());
  ASSERT_TRUE(again.enter([&](AotBody&, ScriptObject* main) {
    as::GameEngine engine = as::Main(main).mGameEngine();
    EXPECT_EQ(engine.getLevelNumberOfStars(0), 1);
  }));
}

// A level whose last answer was right is kept whatever the child does in the pause that follows: leaving by the
// back button or the Back key one second after it finds level 1 with its star and level 2 open on the map, and
// the next start finds the same; staying shows the won panel at the pause's end with the one star. Leaving one
// second after the second-to-last answer records nothing.
TEST_F(GameViewFlowTest, ALevelIsKeptWhenTheChildLeavesDuringThePauseAfterItsLastAnswer) {
  enum class Then { BackButton, BackKey, Stay };
  struct Row {
    const char* name;
    int answered;  // right answers before the second spent in the pause
    Then then;
    const char* map;  // the first two levels on the map afterwards
    int stars;
  };
  const Row rows[] = {
      {"last answer, back button", 10, Then::BackButton, "10", 1},
      {"last answer, Back key", 10, Then::BackKey, "10", 1},
      {"last answer, staying", 10, Then::Stay, "10", 1},
      {"second-to-last answer, back button", 9, Then::BackButton, "0L", 0},
      {"second-to-last answer, Back key", 9, Then::BackKey, "0L", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AppRun run;
    ASSERT_TRUE(run.launched());
    startLevelFromMap(run);
    ASSERT_TRUE(run.enter([&](AotBody&, ScriptObject* main) {
      ASSERT_EQ(as::Main(main).mGameEngine().mNumberOfQuestions(), 10) << "level 1 without stars";
    }));
    for (int task = 0; task < row.answered; ++task) {
      answerRight(run);
      ASSERT_TRUE(run.enter([&](AotBody&, ScriptObject* main) {
        ASSERT_EQ(gvfScreen(main).mProgressBar().mProgress(), task + 1) << run.log();
      }));
      if (task + 1 < row.answered) run.tick(124);
    }
    // One second of the two-second pause.
    run.tick(58);
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      EXPECT_FALSE(gvfVisible(cx, gvfScreen(main).mYouWonPanel())) << "the pause shows no panel yet";
    }));
    switch (row.then) {
      case Then::BackButton: run.tap(5 + 48, 5 + 48); break;
      case Then::BackKey:
        ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject*) {
          ScriptValue app = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
          ScriptValue key = constructPublic(
              cx, "pryle.events.KeyboardEvent",
              {cx.box("keyDown"_str), kTrueValue, kTrueValue, cx.box(0u), cx.box(16777238u)});
          callPublic(cx, app, "dispatchEvent", {key});
        })) << run.lastError();
        break;
      case Then::Stay: break;
    }
    // Long past the pause's end: a cancelled pause must not bring the panel or a second star.
    run.tick(180);
    std::string map;
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      as::Main app(main);
      as::GameView gv = gvfScreen(main);
      EXPECT_EQ(app.mGameEngine().getLevelNumberOfStars(0), row.stars);
      if (row.then == Then::Stay) {
        EXPECT_EQ(app.mCurrentView(), app.VIEW_GAME());
        EXPECT_TRUE(gvfVisible(cx, gv.mYouWonPanel()));
        EXPECT_TRUE(gvfVisible(cx, gv.mYouWonPanel().mStars_1()));
        EXPECT_FALSE(gvfVisible(cx, gv.mYouWonPanel().mStars_2()));
      } else {
        EXPECT_EQ(app.mCurrentView(), app.VIEW_MAIN());
        EXPECT_FALSE(gvfVisible(cx, gv));
        EXPECT_FALSE(gvfVisible(cx, gv.mYouWonPanel()));
        map = levelmap::mapState(cx, app.mMainView());
        EXPECT_EQ(map.substr(0, 2), row.map) << map;
      }
    }));
    // The next start with the same data finds what this one stored.
    AppRun again(AppRun::Options{}, run.dataDir());
    ASSERT_TRUE(again.launched());
    ASSERT_TRUE(again.enter([&](AotBody& cx, ScriptObject* main) {
      as::Main app(main);
      gvfOpenTrainerMap(cx, main);
      EXPECT_EQ(app.mGameEngine().getLevelNumberOfStars(0), row.stars);
      EXPECT_EQ(levelmap::mapState(cx, app.mMainView()).substr(0, 2), row.map);
    })) << again.lastError();
  }
}

// The device's Back key during an exercise leaves it as the back button does: the game stops, the screen hides,
// the key's default action is cancelled, and the level map shows.
TEST_F(GameViewFlowTest, BackKeyLeavesTheExerciseAsTheBackButtonDoes) {
  AppRun run;
  ASSERT_TRUE(run.launched());
  startLevel(run);
  auto pressBack = [&](bool& prevented) {
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject*) {
      ScriptValue app = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
      ScriptValue key = constructPublic(cx, "pryle.events.KeyboardEvent",
                                        {cx.box("keyDown"_str), kTrueValue, kTrueValue, cx.box(0u), cx.box(16777238u)});
      callPublic(cx, app, "dispatchEvent", {key});
      prevented = callPublic(cx, key, "isDefaultPrevented") == kTrueValue;
    })) << run.lastError();
  };
  bool prevented = false;
  pressBack(prevented);
  EXPECT_TRUE(prevented);
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gvfScreen(main);
    EXPECT_FALSE(gvfVisible(cx, gv));
    EXPECT_FALSE(gvfVisible(cx, gv.mBoard()));
    EXPECT_FALSE(gvfVisible(cx, gv.mBtnShowNotepad()));
  }));
  // The level map is shown in its place.
  ASSERT_TRUE(run.enter([&](AotBody&, ScriptObject* main) {
    EXPECT_EQ(as::Main(main).mCurrentView(), as::Main(main).VIEW_MAIN());
  }));
}

// The notepad and the fraction boards hold no pixels until they are shown (a level of this build opens no fraction
// board). Notes written on the pad stay while it is closed in the same task; the next task, which wipes them when
// the pad opens, lets the closed pad's pixels go, and the pad then opens empty without its reset button.
TEST_F(GameViewFlowTest, NotepadAndFractionBoardsHoldPixelsOnlyOnceShown) {
  AppRun run;
  ASSERT_TRUE(run.launched());
  startLevel(run);
  auto click = [](AotBody& cx) {
    return static_cast<events::MouseEventObject*>(
        valueObject(cx.construct(cx.lex("pryle.events::MouseEvent"_name), "click"_str)));
  };
  auto touch = [](AotBody& cx, ScriptObject* target, const char* type, double x, double y) {
    ScriptValue e = constructPublic(cx, "pryle.events.MouseEvent",
                                    {stringToValue(cx.core()->internLatin1Chars(type)), kTrueValue, kFalseValue,
                                     cx.box(x), cx.box(y)});
    callPublic(cx, objectToValue(target), "dispatchEvent", {e});
  };
  auto padPixels = [](as::GameView gv) { return gv.mNotepad().mImgBoardBitmapData() != nullptr; };
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gvfScreen(main);
    EXPECT_FALSE(padPixels(gv));
    for (as::FractionBoard b : {gv.mFracBoardTop(), gv.mFracBoardBottom(), gv.mFracBoardLeft()}) {
      EXPECT_EQ(b.mImgBoardBitmapData(), nullptr);
    }
    EXPECT_NE(gv.mBoard().mImgBoardBitmapData(), nullptr) << "the board of every task is there from the start";
    gv.onShowNotepadClick(click(cx));
    EXPECT_TRUE(padPixels(gv));
    touch(cx, gv.mNotepad(), "mouseDown", 300, 300);
    touch(cx, gv.mNotepad(), "mouseUp", 300, 300);
    gv.onHideNotepadClick(click(cx));
    EXPECT_TRUE(padPixels(gv)) << "the notes of this task stay";
    gv.onShowNotepadClick(click(cx));
    EXPECT_TRUE(gvfVisible(cx, gv.mBtnResetNotepad()));
    gv.onHideNotepadClick(click(cx));
  })) << run.lastError();
  answerRight(run);
  run.tick(124);
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = gvfScreen(main);
    EXPECT_NE(gvfAnswerColour(cx, gv), as::Operand::COLOR_GREEN) << "the next task";
    EXPECT_FALSE(padPixels(gv));
    gv.onShowNotepadClick(click(cx));
    ASSERT_TRUE(padPixels(gv));
    EXPECT_FALSE(gvfVisible(cx, gv.mBtnResetNotepad()));
    EXPECT_FALSE(gv.mNotepad().mSomethingPainted());
    ScriptValue data = objectToValue(gv.mNotepad().mImgBoardBitmapData());
    auto* px = dynamic_cast<UIntVectorObject*>(
        valueObject(callPublic(cx, data, "getVector", {getPublic(cx, data, "rect")})));
    ASSERT_TRUE(px);
    for (uint32_t i = 0; i < px->getLength(); ++i) ASSERT_EQ(px->at(i), 0u);
  })) << run.lastError();
}

// The exercise screen with a task and a wrong answer in red, on the design screen and two letterboxed ones: written
// as PNG to look at; the back button sits in the visible area's top left corner in the button colour.
TEST_F(GameViewFlowTest, ExerciseScreenOnThreeScreenShapes) {
  struct Screen {
    int width, height;
  };
  for (Screen sc : {Screen{1280, 800}, Screen{1280, 960}, Screen{1731, 800}}) {
    AppRun::Options o;
    o.width = sc.width;
    o.height = sc.height;
    AppRun run(o);
    ASSERT_TRUE(run.launched());
    startLevel(run);
    double expected = 0;
    uint32_t buttonColour = 0;
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      expected = gvfExpected(cx, gvfScreen(main));
      buttonColour = as::AppSettingsClass::of(cx).DESIGN_BUTTON_COLOR();
    }));
    send(run, int64_t(expected) + 1);
    run.tick(2);
    std::string name = "exercise-" + std::to_string(sc.width) + "x" + std::to_string(sc.height);
    std::string path = run.writeFrame(name);
    ASSERT_FALSE(path.empty());
    // The frame read back by netpbm: the back button's face 20 design units inside the corner.
    FILE* p = popen(("pngtopnm '" + path + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    int w = 0, h = 0, maxval = 0;
    ASSERT_EQ(std::fscanf(p, "P6 %d %d %d", &w, &h, &maxval), 3);
    std::fgetc(p);
    std::string rgb(size_t(w) * size_t(h) * 3, '\0');
    rgb.resize(std::fread(rgb.data(), 1, rgb.size(), p));
    pclose(p);
    ASSERT_EQ(w, sc.width);
    ASSERT_EQ(h, sc.height);
    float x = 0, y = 0;
    double scale = std::min(sc.width / 1280.0, sc.height / 800.0);
    double left = -(sc.width - 1280 * scale) / 2 / scale, top = -(sc.height - 800 * scale) / 2 / scale;
    run.screenPoint(left + 25, top + 25, x, y);
    size_t at = (size_t(y) * size_t(w) + size_t(x)) * 3;
    uint32_t pixel = uint32_t(uint8_t(rgb[at])) << 16 | uint32_t(uint8_t(rgb[at + 1])) << 8 | uint8_t(rgb[at + 2]);
    EXPECT_EQ(pixel, buttonColour) << name << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace qz

#else

TEST(GameViewFlowTestWaiting, NeedsTheTaskManagers) { GTEST_SKIP() << "the task managers are not declared yet"; }

#endif  // the task managers are part of the block
