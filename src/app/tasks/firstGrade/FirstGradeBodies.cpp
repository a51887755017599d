// Compiled bodies of the first-grade managers and their rows.
#include "app/AppSettings.h"
#include "app/FirstGradeManager.h"
#include "app/FirstGradeRenderer.h"
#include "app/FirstGradeThreeOperandsManager.h"
#include "app/FirstGradeThreeOperandsRenderer.h"
#include "app/GameEngine.h"
#include "app/Operand.h"
#include "app/ThreeOperandsManagerBase.h"
#include "app/ThreeOperandsRendererBase.h"
#include "app/tasks/TwoOperandTasks.h"

namespace qz::abc_app {
using namespace as;
using tasks::TwoOperandTask;

namespace {

// The row of `mode`, drawn in the order the rows give; false for a mode of no row.
bool drawFirstGrade(AotBody& cx, FirstGradeManager self, int32_t mode, TwoOperandTask& t) {
  // Both bounds can be drawn, so a range must not be empty: the upper bound may equal the lower
  // but not fall below it.
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  auto u = [&] { return tasks::random(cx); };
  bool first = self.mTaskRange() <= 0;
  // The sentence flag keeps its default of false, so the configured type, not the row, decides
  // which term is hidden.
  auto sum = [&](double a, double b) { t = {a, b, a + b, Operand::PLUS}; };
  auto difference = [&](double m, double b) { t = {m, b, m - b, Operand::MINUS}; };
  auto split = [&](int32_t top) {
    // Starting the sum at 2 leaves at least 1 for each addend: a sum of 7 with 3 drawn gives 3 +
    // 4.
    int32_t s = R(2, top), a = R(1, s - 1);
    sum(a, s - a);
  };
  auto minus = [&](int32_t top) {
    // The subtrahend stays below m, so the difference is at least 1: 9 with 4 drawn gives 9 - 4 =
    // 5.
    int32_t m = R(2, top), b = R(1, m - 1);
    difference(m, b);
  };
  if (mode >= GameEngine::MODE_030_ADDING_1 && mode <= GameEngine::MODE_030_ADDING_10) {
    // The offset ties the addend to the numeric value of the mode constant, so renumbering these
    // constants would change the tasks; the subtraction run below depends on its own offset
    // likewise.
    int32_t k = mode - 107, n = first ? R(1, 10) : R(1, 20);
    // A coin toss picks the side of the fixed addend: 3 and 8 give 3 + 8 or 8 + 3.
    if (u() > 0.5) sum(k, n); else sum(n, k);
    return true;
  }
  if (mode >= GameEngine::MODE_029_SUBTRACTING_1 && mode <= GameEngine::MODE_029_SUBTRACTING_10) {
    int32_t k = mode - 97;
    // Starting at k + 1 keeps the difference at 1 or more. In the first range k = 4 draws m from 5
    // to 14 and k = 9 from 10 to 20; above it they draw 5 to 20 and 10 to 30.
    int32_t m = k <= 8 ? (first ? R(k + 1, k + 10) : R(k + 1, 20)) : (first ? R(k + 1, 20) : R(k + 1, 30));
    difference(m, k);
    return true;
  }
  switch (mode) {
    case GameEngine::MODE_018_ADDITION_UP_TO_10: split(10); return true;
    case GameEngine::MODE_018_ADDITION_UP_TO_18: split(18); return true;
    case GameEngine::MODE_018_ADDITION_UP_TO_20: split(20); return true;
    case GameEngine::MODE_018_ADD_MULTIPLE_OF_10: {
      // The multiple runs from 10 to 100; only the other addend depends on the range.
      int32_t tens = 10 * R(1, 10), n = first ? R(1, 10) : R(1, 20);
      if (u() > 0.5) sum(tens, n); else sum(n, tens);
      return true;
    }
    case GameEngine::MODE_018_ADD_2_MULTIPLES_OF_10: {
      int32_t a = R(1, 10), b = R(1, 10);
      sum(10 * a, 10 * b);
      return true;
    }
    case GameEngine::MODE_018_ADD_DOUBLES: {
      int32_t n = first ? R(1, 10) : R(1, 20);
      sum(n, n);
      return true;
    }
    case GameEngine::MODE_019_SUBTRACT_UP_TO_10: minus(10); return true;
    case GameEngine::MODE_019_SUBTRACT_UP_TO_18: minus(18); return true;
    case GameEngine::MODE_019_SUBTRACT_UP_TO_20: minus(20); return true;
    case GameEngine::MODE_019_SUBTRACT_MULTIPLES_OF_10: {
      // The factors are drawn before scaling, with a below f: 7 and 3 give 70 - 30 = 40.
      int32_t f = R(2, 10), a = R(1, f - 1);
      difference(10 * f, 10 * a);
      return true;
    }
    case GameEngine::MODE_019_SUBTRACT_A_MULTIPLE_OF_10: {
      // The bounds go together so that the result is never negative: the smallest case is 10 - 10
      // in the first range and 20 - 20 above it.
      int32_t f = first ? R(1, 10) : R(2, 10);
      int32_t b = first ? R(1, 10) : R(1, 20);
      difference(10 * f, b);
      return true;
    }
    case GameEngine::MODE_019_SUBTRACT_1DIGIT_FROM_2DIGIT: {
      // The smallest m is 10 and the largest b is 9, so the result is at least 1.
      int32_t m = R(10, 99), b = R(1, 9);
      difference(m, b);
      return true;
    }
    case GameEngine::MODE_019_SUBTRACT_2_2DIGIT_NUMBERS: {
      // The upper bound is 30, 50 or 99 for ranges 0, 1, and 2 and above. As m is at least 11, the
      // draw from 10 to m - 1 is never empty; m = 42 draws b from 10 to 41.
      int32_t m = R(11, tasks::byRange(self.mTaskRange(), {30, 50, 99})), b = R(10, m - 1);
      difference(m, b);
      return true;
    }
    // The caller then refuses the mode and leaves the manager's numbers as they were.
    default:
      return false;
  }
}

}  // namespace

void FirstGradeManager_ctor(FirstGradeManager self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(FirstGradeRenderer::make(cx, self));
  // Read when the configured type is 3, to draw the hidden term for each task, so it must exist
  // before the first one is generated.
  self.mTypesAll(tasks::typesAll(cx));
}

void FirstGradeManager_step3GenerateTask(FirstGradeManager self, MethodEnv* env) {
  AotBody cx(env);
  tasks::generateTwoOperandTask(cx, self, [&](TwoOperandTask& t) {
    return drawFirstGrade(cx, self, self.mConfigTaskMode(), t);
  });
}

// The comparison is with the term mTaskType hides, so the type must not change between drawing and
// grading.
bool FirstGradeManager_step4ProcessAnswer(FirstGradeManager self, ArrayObject* result_, MethodEnv*) {
  return tasks::gradeTwoOperandTask(self, result_);
}

void FirstGradeRenderer_ctor(FirstGradeRenderer self, FirstGradeManager taskManager_, MethodEnv* env) {
  // drawTaskValues reads the numbers through this typed field; the base constructor stores the
  // same manager in its own field.
  self.mNativeTaskManager(taskManager_);
  SimpleTaskRendererBase::constructSuper(env, self, taskManager_);
}
void FirstGradeRenderer_drawTaskValues(FirstGradeRenderer self, MethodEnv*) { tasks::drawNumberTerms(self); }
// Replaces the base height of 220; the setting is read again at each layout.
double FirstGradeRenderer_rowTop(FirstGradeRenderer, MethodEnv* env) {
  AotBody cx(env);
  return AppSettingsClass::of(cx).USE_MATH_SHOT() ? 250 : 310;
}

void FirstGradeThreeOperandsManager_ctor(FirstGradeThreeOperandsManager self, MethodEnv* env) {
  AotBody cx(env);
  ThreeOperandsManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(FirstGradeThreeOperandsRenderer::make(cx, self));
  // The base class grades through this field and drawOperands sets the sign through it, so both
  // fields must name the same renderer.
  self.mThreeOperandsRenderer(self.mNativeTaskRenderer());
}

// Three addends, each ToInt32(u * 10 + 1): 1 to 10.
bool FirstGradeThreeOperandsManager_drawOperands(FirstGradeThreeOperandsManager self, MethodEnv* env) {
  AotBody cx(env);
  // Tested before anything is changed, so a refused mode leaves the signs and numbers alone.
  if (self.mConfigTaskMode() != GameEngine::MODE_018_ADD_3_NUMBERS) return false;
  self.mThreeOperandsRenderer().step3SetOperatorSign(Operand::PLUS);
  // The cast cuts off the fraction: a draw of 0.37 gives 4.7 and so 4. The draw stays below 1, so
  // 11 cannot occur.
  double a = int32_t(tasks::random(cx) * 10 + 1), b = int32_t(tasks::random(cx) * 10 + 1),
         c = int32_t(tasks::random(cx) * 10 + 1);
  self.mNumOperand1(a);
  self.mNumOperand2(b);
  self.mNumOperand3(c);
  // Whole numbers from 3 to 30, which a double holds exactly, so the grader's exact comparison
  // works.
  self.mNumResult(a + b + c);
  return true;
}

void FirstGradeThreeOperandsRenderer_ctor(FirstGradeThreeOperandsRenderer self,
                                          FirstGradeThreeOperandsManager taskManager_, MethodEnv* env) {
  // Keeps the manager under its own type; the base constructor receives it as a
  // ThreeOperandsManagerBase.
  self.mNativeTaskManager(taskManager_);
  ThreeOperandsRendererBase::constructSuper(env, self, taskManager_);
}
// Replaces the base height of 240 with the same two heights as the two-operand row.
double FirstGradeThreeOperandsRenderer_rowTop(FirstGradeThreeOperandsRenderer, MethodEnv* env) {
  AotBody cx(env);
  return AppSettingsClass::of(cx).USE_MATH_SHOT() ? 250 : 310;
}

}  // namespace qz::abc_app
