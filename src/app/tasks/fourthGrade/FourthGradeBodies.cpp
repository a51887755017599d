// Compiled bodies of the fourth-grade managers and their rows.
#include "app/AppSettings.h"
#include "app/FourthGradeManager.h"
#include "app/FourthGradeRenderer.h"
#include "app/FourthGradeThreeOperandsManager.h"
#include "app/FourthGradeThreeOperandsRenderer.h"
#include "app/GameEngine.h"
#include "app/Operand.h"
#include "app/ThreeOperandsManagerBase.h"
#include "app/ThreeOperandsRendererBase.h"
#include "app/tasks/TwoOperandTasks.h"

namespace qz::abc_app {
using namespace as;
using tasks::TwoOperandTask;

namespace {

// Draws fourth-grade multiplication tasks with two factors, and tasks with three operands that are
// multiplied, added or subtracted. For two factors the shared task helpers run the generating and
// grading, and call back here for the numbers of one draw. The three-operand manager instead fills
// its own number fields and sets the sign on its renderer, leaving the rest to its base class.
// Both ways report a mode they don't know by returning false.
bool drawFourthGrade(AotBody& cx, FourthGradeManager self, int32_t mode, TwoOperandTask& t) {
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  auto u = [&] { return tasks::random(cx); };
  int32_t range = self.mTaskRange();
  // Puts the two factors in random order, so the shorter one is not always on the left: 7 and 45
  // become 7 x 45 or 45 x 7, and the result is 315 both times.
  auto swapped = [&](double x, double y) {
    bool c = u() > 0.5;
    t = {c ? x : y, c ? y : x, x * y, Operand::MULTIPLY};
  };
  switch (mode) {
    case GameEngine::MODE_028_MUL_FACTS_TO_10:
    case GameEngine::MODE_028_MUL_FACTS_TO_12: {
      // Both factors have the same bounds, so their order needs no extra shuffle. The configured
      // range plays no part in this mode.
      int32_t n = mode == GameEngine::MODE_028_MUL_FACTS_TO_10 ? 10 : 12, a = R(1, n), b = R(1, n);
      t = {double(a), double(b), double(a * b), Operand::MULTIPLY};
      return true;
    }
    case GameEngine::MODE_028_MUL_1DIGIT_BY_2DIGIT: {
      // The range moves only the upper bound of the longer factor; the lower bound stays at 10,
      // which keeps it at two digits.
      int32_t d = R(1, 9), n = R(10, tasks::byRange(range, {30, 50, 70, 99}));
      swapped(d, n);
      return true;
    }
    case GameEngine::MODE_028_MUL_1DIGIT_BY_3DIGIT: {
      int32_t d = R(1, 9), n = R(100, tasks::byRange(range, {300, 500, 700, 999}));
      swapped(d, n);
      return true;
    }
    case GameEngine::MODE_028_MUL_1DIGIT_BY_4DIGIT: {
      int32_t d = R(1, 9), n = R(1000, tasks::byRange(range, {3000, 5000, 7000, 9999}));
      swapped(d, n);
      return true;
    }
    case GameEngine::MODE_028_MUL_2DIGIT_BY_2DIGIT: {
      int32_t m = tasks::byRange(range, {30, 50, 70, 99}), x = R(10, m), y = R(10, m);
      swapped(x, y);
      return true;
    }
    case GameEngine::MODE_028_MUL_ENDING_ZEROES: {
      // A two-digit draw takes one zero; a one-digit draw one or two, by a fresh draw made for every value.
      auto scaled = [&](int32_t v) {
        bool ten = u() < 0.5;
        return v >= 10 ? v * 10 : ten ? v * 10 : v * 100;
      };
      // For example, 12 becomes 120 and 7 becomes 70 or 700, so the product may be 120 x 700 =
      // 84000.
      int32_t a = R(1, 12), b = R(1, 12);
      int32_t sa = scaled(a), sb = scaled(b);
      t = {double(sa), double(sb), double(sa) * sb, Operand::MULTIPLY};
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void FourthGradeManager_ctor(FourthGradeManager self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  // The renderer is made after the base part of the manager is built, since it is handed the
  // manager itself.
  self.mNativeTaskRenderer(FourthGradeRenderer::make(cx, self));
  self.mTypesAll(tasks::typesAll(cx));
}

void FourthGradeManager_step3GenerateTask(FourthGradeManager self, MethodEnv* env) {
  AotBody cx(env);
  // The callback reads the mode afresh on each call and passes on the false of an unknown mode, in
  // which case t is left as it was.
  tasks::generateTwoOperandTask(cx, self, [&](TwoOperandTask& t) {
    return drawFourthGrade(cx, self, self.mConfigTaskMode(), t);
  });
}

bool FourthGradeManager_step4ProcessAnswer(FourthGradeManager self, ArrayObject* result_, MethodEnv*) {
  return tasks::gradeTwoOperandTask(self, result_);
}

void FourthGradeRenderer_ctor(FourthGradeRenderer self, FourthGradeManager taskManager_, MethodEnv* env) {
  self.mNativeTaskManager(taskManager_);
  SimpleTaskRendererBase::constructSuper(env, self, taskManager_);
}
void FourthGradeRenderer_drawTaskValues(FourthGradeRenderer self, MethodEnv*) { tasks::drawNumberTerms(self); }
double FourthGradeRenderer_rowTop(FourthGradeRenderer, MethodEnv*) { return 220; }

void FourthGradeThreeOperandsManager_ctor(FourthGradeThreeOperandsManager self, MethodEnv* env) {
  AotBody cx(env);
  ThreeOperandsManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(FourthGradeThreeOperandsRenderer::make(cx, self));
  // Both fields refer to the same renderer, one under its own type and one under the base type,
  // through which drawOperands sets the sign.
  self.mThreeOperandsRenderer(self.mNativeTaskRenderer());
}

// Draws one set of operands and stores it with its result. An unknown mode returns before the sign
// or any number is changed.
bool FourthGradeThreeOperandsManager_drawOperands(FourthGradeThreeOperandsManager self, MethodEnv* env) {
  AotBody cx(env);
  auto u = [&] { return tasks::random(cx); };
  int32_t mode = self.mConfigTaskMode(), range = self.mTaskRange();
  double o[3];
  int32_t sign;
  switch (mode) {
    case GameEngine::MODE_028_MUL_3_NUMBERS_UP_TO_10:
      sign = Operand::MULTIPLY;
      for (double& v : o) v = self.getRandomInt(1, 10);
      break;
    case GameEngine::MODE_042_ADD_3_INTEGERS:
    case GameEngine::MODE_042_SUBTRACT_3_INTEGERS:
    case GameEngine::MODE_042_MULTIPLY_3_INTEGERS: {
      sign = mode == GameEngine::MODE_042_ADD_3_INTEGERS        ? Operand::PLUS
             : mode == GameEngine::MODE_042_SUBTRACT_3_INTEGERS ? Operand::MINUS
                                                                : Operand::MULTIPLY;
      // Products grow fastest, so multiplication stops at 20 per operand, or 8000 in size, while
      // sums and differences may use operands up to 100.
      int32_t m = mode == GameEngine::MODE_042_MULTIPLY_3_INTEGERS ? tasks::byRange(range, {10, 20})
                                                                   : tasks::byRange(range, {10, 20, 100});
      for (double& v : o) v = self.getRandomInt(1, m);
      // The sign rule: the first operand negative half of the time, the later ones more likely after a positive.
      double threshold;
      if (u() < 0.5) {
        o[0] = -o[0];
        threshold = 0.5;
      } else {
        threshold = 0.7;
      }
      // The third operand turns negative with chance 0.6 after a negative second one; otherwise it
      // keeps the threshold set by the first, 0.5 or 0.7. For even draws all three stay positive
      // in only 0.5 * 0.3 * 0.3 = 4.5% of tasks.
      if (u() < threshold) {
        o[1] = -o[1];
        threshold = 0.6;
      }
      if (u() < threshold) o[2] = -o[2];
      break;
    }
    default:
      return false;
  }
  self.mThreeOperandsRenderer().step3SetOperatorSign(sign);
  self.mNumOperand1(o[0]);
  self.mNumOperand2(o[1]);
  self.mNumOperand3(o[2]);
  // Subtraction runs from left to right with signed operands: 5, -3 and 2 give 5 - (-3) - 2 = 6.
  self.mNumResult(sign == Operand::PLUS    ? o[0] + o[1] + o[2]
                  : sign == Operand::MINUS ? o[0] - o[1] - o[2]
                                           : o[0] * o[1] * o[2]);
  return true;
}

void FourthGradeThreeOperandsRenderer_ctor(FourthGradeThreeOperandsRenderer self,
                                           FourthGradeThreeOperandsManager taskManager_, MethodEnv* env) {
  self.mNativeTaskManager(taskManager_);
  ThreeOperandsRendererBase::constructSuper(env, self, taskManager_);
}
double FourthGradeThreeOperandsRenderer_rowTop(FourthGradeThreeOperandsRenderer, MethodEnv*) { return 230; }
// The integer modes put negative operands after a sign, and a row such as 5 - -3 would be hard to
// read without brackets.
bool FourthGradeThreeOperandsRenderer_bracketsNegatives(FourthGradeThreeOperandsRenderer, MethodEnv*) {
  return true;
}

}  // namespace qz::abc_app
