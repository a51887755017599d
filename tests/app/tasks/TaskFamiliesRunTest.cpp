// Every family in the running application: the configuration switches to a mode of it, the registry installs
// its manager and display in the exercise screen, the level starts, and three tasks are answered right through
// the recogniser's channel, each advancing after the screen's next-task delay.
#include "TaskWorld.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "memory/gc/Rooted.h"
#include "app/AppSettings.h"
#include "app/FirstGradeRelationManager.h"
#include "app/FirstGradeManager.h"
#include "app/FirstGradeThreeOperandsManager.h"
#include "app/FourthGradeManager.h"
#include "app/FourthGradeThreeOperandsManager.h"
#include "app/GameView.h"
#include "app/KindergartenManager.h"
#include "app/Main.h"
#include "app/NumNumManager.h"
#include "app/SecondGradeBalanceEquationsManager.h"
#include "app/SecondGradeManager.h"
#include "app/SecondGradeThreeOperandsManager.h"
#include "app/SimleMathTaskManager.h"
#include "app/ThirdGradeBalanceEquationsManager.h"
#include "app/ThirdGradeManager.h"
#include "app/ThirdGradeThreeOperandsManager.h"
#include "app/ThreeNumbersManager.h"
#include "support/app/AppRun.h"
#include "app/ThirdGradeThreeOperandsManager.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ScriptObject.h"

#ifdef QZ_APP_BUNDLE_DIR
namespace qz::apptest {
namespace {

// The answer array of a number as the recogniser sends it: status 0, its digits, the minus flag and the comma.
ScriptValue answerOf(AotBody& cx, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", std::fabs(value));
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  ScriptValue a = cx.newArray();
  cx.setAt(a, 0, 0);
  uint32_t i = 1;
  int32_t comma = -1, digits = 0;
  for (char c : s) {
    if (c == '.') {
      comma = digits;
    } else {
      cx.setAt(a, i++, int32_t(c - '0'));
      ++digits;
    }
  }
  while (i <= 6) cx.setAt(a, i++, -1);
  cx.setAt(a, 7, value < 0 ? 1 : -1);
  cx.setAt(a, 8, comma);
  return a;
}

// The term a family's manager hides, read from its fields.
template <class M>
double twoOperandAnswer(M m) {
  switch (m.mTaskType()) {
    case 2: return m.mNumOperand1();
    case 1: return m.mNumOperand2();
    default: return m.mNumResult();
  }
}

struct Family {
  const char* name;
  int32_t type, mode;
  std::function<double(AotBody&, ScriptValue manager)> answer;
};

template <class M>
M asManager(AotBody& cx, ScriptValue v) { return M::cast(cx, v); }

TEST(TaskFamiliesRunTest, EachFamilyAnswersThreeTasksThroughTheExerciseScreen) {
  using namespace abc_app::as;
  const Family families[] = {
      {"third grade", 25, 60, [](AotBody& cx, ScriptValue m) { return twoOperandAnswer(asManager<ThirdGradeManager>(cx, m)); }},
      {"third grade, three operands", 25, 67,
       [](AotBody& cx, ScriptValue m) { return asManager<ThirdGradeThreeOperandsManager>(cx, m).mNumResult(); }},
      {"third grade, decimals", 27, 86,
       [](AotBody& cx, ScriptValue m) { return twoOperandAnswer(asManager<ThirdGradeManager>(cx, m)); }},
      {"simple", 1, 5,
       [](AotBody& cx, ScriptValue v) {
         SimleMathTaskManager m = asManager<SimleMathTaskManager>(cx, v);
         return double(m.mTaskType() == 2 ? m.mMathOperand1() : m.mTaskType() == 1 ? m.mMathOperand2() : m.mMathResult());
       }},
      {"kindergarten", 17, 8, [](AotBody& cx, ScriptValue m) { return twoOperandAnswer(asManager<KindergartenManager>(cx, m)); }},
      {"first grade", 18, 14, [](AotBody& cx, ScriptValue m) { return twoOperandAnswer(asManager<FirstGradeManager>(cx, m)); }},
      {"first grade, three operands", 18, 17,
       [](AotBody& cx, ScriptValue m) { return asManager<FirstGradeThreeOperandsManager>(cx, m).mNumResult(); }},
      {"related tasks", 19, 23,
       [](AotBody& cx, ScriptValue v) {
         FirstGradeRelationManager m = asManager<FirstGradeRelationManager>(cx, v);
         return m.mTaskType() == 2 ? m.mNumTask2Operand1() : m.mTaskType() == 1 ? m.mNumTask2Operand2() : m.mNumTask2Result();
       }},
      {"second grade", 22, 48, [](AotBody& cx, ScriptValue m) { return twoOperandAnswer(asManager<SecondGradeManager>(cx, m)); }},
      {"second grade, three operands", 20, 33,
       [](AotBody& cx, ScriptValue m) { return asManager<SecondGradeThreeOperandsManager>(cx, m).mNumResult(); }},
      {"second grade, balance", 21, 120,
       [](AotBody& cx, ScriptValue v) {
         SecondGradeBalanceEquationsManager m = asManager<SecondGradeBalanceEquationsManager>(cx, v);
         const double t[] = {m.mNumLeftOperand1(), m.mNumLeftOperand2(), m.mNumRightOperand1(), m.mNumRightOperand2()};
         return t[m.mTaskType()];
       }},
      {"third grade, balance", 24, 59,
       [](AotBody& cx, ScriptValue v) {
         ThirdGradeBalanceEquationsManager m = asManager<ThirdGradeBalanceEquationsManager>(cx, v);
         const double t[] = {m.mNumLeftOperand1(), m.mNumLeftOperand2(), m.mNumRightOperand1(), m.mNumRightOperand2()};
         return t[m.mTaskType()];
       }},
      {"fourth grade", 28, 96, [](AotBody& cx, ScriptValue m) { return twoOperandAnswer(asManager<FourthGradeManager>(cx, m)); }},
      {"signed integers, three operands", 42, 202,
       [](AotBody& cx, ScriptValue m) { return asManager<FourthGradeThreeOperandsManager>(cx, m).mNumResult(); }},
      {"three numbers", 42, 197, [](AotBody& cx, ScriptValue m) { return twoOperandAnswer(asManager<ThreeNumbersManager>(cx, m)); }},
      {"three numbers, decimals", 37, 157,
       [](AotBody& cx, ScriptValue m) { return twoOperandAnswer(asManager<ThreeNumbersManager>(cx, m)); }},
      {"rounding", 36, 149, [](AotBody& cx, ScriptValue m) { return asManager<NumNumManager>(cx, m).mNumResult(); }},
  };
  TaskWorld run;
  ASSERT_TRUE(run.ready()) << run.log();
  Rooted<ScriptObject*> channel;  // also the screen's, which may let go of it
  // The answers channel as the worker's sending end fills it: the main worker's channel to itself.
  run.run([&](AotBody& cx, Main main) {
    // The trainer: a right answer advances after its delay.
    AppSettingsClass::of(cx).enableTrainer();
    GameView gv = main.mGameView();
    ScriptValue current = cx.get(cx.lex("pryle.system::Worker"_name), "current"_name);
    ScriptValue ch = cx.call(current, "createMessageChannel"_name, current);
    channel = valueObject(ch);
    gv.mWorkerToMain(static_cast<workers::MessageChannelObject*>(channel.get()));
    cx.call(ch, "addEventListener"_name, "channelMessage"_str, cx.get(gv, "onRecognitionComplete"_name), false, 0,
            false);
  });
  for (const Family& f : families) {
    // The configuration's switch, then the level map's start of level 0.
    run.run([&](AotBody& cx, Main main) {
      if (main.mGameView().mTaskRenderer().raw()) main.mGameView().stopGame();
      AppSettingsClass::of(cx).activateGameTypeBundle(f.type, f.mode, false, false, false, false);
      GameView gv = main.mGameView();
      ASSERT_TRUE(gv.mTaskManager().raw()) << f.name;
      gv.mTaskManager().step2Start(AppSettingsClass::of(cx).GAME_MODE(), 0);
      gv.activate(0);
    });
    for (int task = 0; task < 3; ++task) {
      double expected = 0;
      run.run([&](AotBody& cx, Main main) {
        GameView gv = main.mGameView();
        expected = f.answer(cx, cx.box(gv.mTaskManager()));
        EXPECT_FALSE(gv.mCurrentTaskCorrectlyAndwered()) << f.name << " task " << task;
        callPublic(cx, objectToValue(channel), "send", {answerOf(cx, expected)});
        // The channel's message event is handled at the next frames for the first answer; for the others the
        // screen's handler takes the message at once, which spares a rendered frame each under the sanitizers.
        if (&f != families || task != 0) gv.onRecognitionComplete(nullptr);
      });
      if (&f == families && task == 0) run.tick(3);
      run.run([&](AotBody& cx, Main main) {
        GameView gv = main.mGameView();
        EXPECT_TRUE(gv.mCurrentTaskCorrectlyAndwered())
            << f.name << " task " << task << ": " << expected << " was not taken as right";
        // The next task, as the trainer's 2000 ms timer brings it (the frames in between change nothing).
        cx.call(gv.mShowNextTaskTimer(), "reset"_name);
        gv.onShowNextTask(nullptr);
      });
    }
  }
  EXPECT_EQ(run.log().find("Error #"), std::string::npos) << run.log();
}

}  // namespace
}  // namespace qz::apptest
#endif  // QZ_APP_BUNDLE_DIR
