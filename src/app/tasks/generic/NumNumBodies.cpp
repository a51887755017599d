// Compiled bodies of NumNumManager and NumNumRenderer, the rounding tasks.
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/NumNumManager.h"
#include "app/NumNumRenderer.h"
#include "app/Operand.h"
#include "app/tasks/TaskSupport.h"
#include "vm/builtins/array/ArrayObject.h"

#include <cmath>

namespace qz::abc_app {
using namespace as;

namespace {
// Math.round (halves up) of the scaled number snapped to six places.
// NOTE: rounding the scaled Number itself took 0.285 x 100 = 28.499999999999996 to 0.28; the snapped 28.5 gives
// the 0.29 a child is taught.
double roundHalfUp(AotBody& cx, double x) { return std::floor(tasks::fixed(cx, x, 6) + 0.5); }
// A multiple of ten is moved up by one so that the last decimal is never 0: 40 of 100 would be
// 0.4, which has no second decimal to round away, while 41 gives 0.41. The largest multiples
// drawn, 90 and 990, become 91 and 991, so the value stays below its denominator.
int32_t raisedOffTens(int32_t g) { return g % 10 == 0 ? g + 1 : g; }
}  // namespace

void NumNumManager_ctor(NumNumManager self, MethodEnv* env) {
  AotBody cx(env);
  // The base is constructed before the renderer is made, because the renderer's constructor
  // receives this manager and stores it.
  TaskManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(NumNumRenderer::make(cx, self));
}

void NumNumManager_step3GenerateTask(NumNumManager self, MethodEnv* env) {
  AotBody cx(env);
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  // 1. The record: the given number alone.
  ScriptValue record = cx.newArray();
  // Both names stand for one array: the loop writes the given number through record, and the
  // checks against used tasks read it through task.
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  for (int32_t draws = 1;; ++draws) {
    // 2. The given number and the expected one, both from the unsnapped number.
    double given, expected;
    switch (self.mConfigTaskMode()) {
      case GameEngine::MODE_036_ROUND_DECIMALS_TO_WHOLE_NUMBERS: {
        // One draw of p decides the number of decimals: tenths below 0.2, hundredths below 0.6,
        // thousandths otherwise. The part after the point starts at 1, so the given number is
        // never whole.
        double p = tasks::random(cx);
        int32_t w = R(0, 99);
        given = p < 0.2 ? w + R(1, 9) / 10.0 : p < 0.6 ? w + R(1, 99) / 100.0 : w + R(1, 999) / 1000.0;
        // With w 7 and 45 hundredths the given number is 7.45, and floor(7.95) gives 7. From 99.5
        // on the result is 100.
        expected = roundHalfUp(cx, given);
        break;
      }
      case GameEngine::MODE_036_ROUND_DECIMALS_TO_TENTH: {
        double p = tasks::random(cx);
        int32_t w = R(0, 99);
        // The same p must choose both the numerator's range and the divisor below; a second draw
        // could pair a numerator up to 999 with 100.
        int32_t g = p < 0.5 ? R(1, 99) : R(1, 999);
        double d = p < 0.5 ? 100 : 1000;
        // With w 3, g 40 and d 100 the numerator becomes 41 and the given number 3.41; ten times
        // that is 34.1, which rounds to 34 and is stored as 3.4.
        given = w + raisedOffTens(g) / d;
        expected = roundHalfUp(cx, given * 10) / 10;
        break;
      }
      case GameEngine::MODE_036_ROUND_DECIMALS_TO_HUNDREDTH:
        // No whole part is drawn here, so the given number lies between 0.001 and 0.999; 0.995
        // rounds up to 1.
        given = raisedOffTens(R(1, 999)) / 1000.0;
        expected = roundHalfUp(cx, given * 100) / 100;
        break;
      default:
        // NOTE: a mode of no row would redraw the previous record for ever; it is refused instead.
        self.refuseMode();
        return;
    }
    // 3. Snapped to six places.
    self.mNumOperand1(tasks::fixed(cx, given, 6));
    self.mNumResult(tasks::fixed(cx, expected, 6));
    // 4.
    cx.setAt(record, NumNumManager::OPERAND_1, self.mNumOperand1());
    // The cap is tested first, so the last permitted draw is accepted even if it repeats an
    // earlier task, and the loop ends.
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  // Reached with the accepted record alone; rejected draws were overwritten in the same array.
  self.updateDontRepeatList(task);
}

bool NumNumManager_step4ProcessAnswer(NumNumManager self, ArrayObject* result_, MethodEnv*) {
  // An exact comparison of doubles, which is why step 3 stores the expected number snapped to six
  // places.
  bool right = self.converResultToNumber(result_) == self.mNumResult();
  // The two flags are opposites, so an answer is shown either in red or in green.
  self.mNativeTaskRenderer().step8SetAnswerValue(result_, !right, right);
  return right;
}

void NumNumRenderer_ctor(NumNumRenderer self, NumNumManager taskManager_, MethodEnv* env) {
  AotBody cx(env);
  // The order matters: the view is read from mApp, step 1 needs both to create and attach the
  // operands, and step 2 hides the operands that step 1 made.
  self.mApp(AppSettingsClass::of(cx).mApp());
  self.mGameView(self.mApp().mGameView());
  self.mNativeTaskManager(taskManager_);
  self.step1Initialize();
  self.step2HideTask();
}

void NumNumRenderer_step1Initialize(NumNumRenderer self, MethodEnv* env) {
  AotBody cx(env);
  self.mOperand1(Operand::make(cx, self.mApp()));
  self.mResult(Operand::make(cx, self.mApp()));
  // Both go in at index 1, so the second insertion pushes the given number up by one and the
  // answer lies beneath it.
  cx.call(self.mGameView(), "addChildAt"_name, self.mOperand1(), 1);
  cx.call(self.mGameView(), "addChildAt"_name, self.mResult(), 1);
}

void NumNumRenderer_step2HideTask(NumNumRenderer self, MethodEnv* env) {
  AotBody cx(env);
  tasks::setVisible(cx, self.mOperand1(), false);
  tasks::setVisible(cx, self.mResult(), false);
}

// Empty because this display has just a given number and an answer, with no sign between them.
void NumNumRenderer_step3SetOperatorSign(NumNumRenderer, int32_t, MethodEnv*) {}

void NumNumRenderer_step4PrepareConfiguredTaskForDisplay(NumNumRenderer self, MethodEnv* env) {
  AotBody cx(env);
  self.TASK_POSITION_TOP(200);
  Operand given = self.mOperand1(), answer = self.mResult();
  // The value is set before the width is read, since centring depends on the digits: a width of
  // 200 in a game width of 1000 gives x 400.
  given.setFloatValue(self.mNativeTaskManager().mNumOperand1());
  tasks::setX(cx, given, (self.mApp().GAME_WIDTH() - tasks::width(cx, given)) * 0.5);
  tasks::setY(cx, given, self.TASK_POSITION_TOP());
  // A provisional x; step 9 centres the answer once its digits, and so its width, are known.
  tasks::setX(cx, answer, 0);
  tasks::setY(cx, answer, self.TASK_POSITION_TOP() + cx.toNumber(cx.get(given, "height"_name)) + 20);
  answer.clear();
  tasks::setVisible(cx, answer, false);
}

void NumNumRenderer_step5ShowTask(NumNumRenderer self, MethodEnv* env) {
  AotBody cx(env);
  // Step 4 has cleared the answer, so making it visible here reveals no old digits.
  tasks::setVisible(cx, self.mOperand1(), true);
  tasks::setVisible(cx, self.mResult(), true);
}

void NumNumRenderer_step6OnBoardPaint(NumNumRenderer, double, MethodEnv*) {}
void NumNumRenderer_step7PositionShiftableObjects(NumNumRenderer, MethodEnv*) {}

void NumNumRenderer_step8SetAnswerValue(NumNumRenderer self, ArrayObject* result_, bool showInRed_,
                                        bool showInGreen_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue result = objectToValue(result_);
  // Reading starts at index 1; index 0 is not used. The two colour flags stand between the sixth
  // and seventh values in the call.
  auto at = [&](uint32_t i) { return cx.toInt(cx.at(result, i)); };
  self.mResult().setValue(at(1), at(2), at(3), at(4), at(5), at(6), showInRed_, showInGreen_, at(7), at(8));
}

void NumNumRenderer_step9SetFinalPositionAndShowAnswer(NumNumRenderer self, MethodEnv* env) {
  AotBody cx(env);
  // The width is that of the answer as written by step 8, so this must run after it.
  tasks::setX(cx, self.mResult(), (self.mApp().GAME_WIDTH() - tasks::width(cx, self.mResult())) * 0.5);
  tasks::setVisible(cx, self.mResult(), true);
}

void NumNumRenderer_step10HideIncorrectAnswer(NumNumRenderer self, MethodEnv* env) {
  AotBody cx(env);
  self.mResult().clear();
  tasks::setVisible(cx, self.mResult(), false);
}

}  // namespace qz::abc_app
