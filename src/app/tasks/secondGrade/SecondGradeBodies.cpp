// Compiled bodies of the second-grade managers and their rows.
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/Operand.h"
#include "app/SecondGradeManager.h"
#include "app/SecondGradeRenderer.h"
#include "app/SecondGradeThreeOperandsManager.h"
#include "app/SecondGradeThreeOperandsRenderer.h"
#include "app/ThreeOperandsManagerBase.h"
#include "app/ThreeOperandsRendererBase.h"
#include "app/tasks/TwoOperandTasks.h"

namespace qz::abc_app {
using namespace as;
using tasks::TwoOperandTask;

namespace {

// The row of `mode`, drawn in the order the rows give; false for a mode of no row.
bool drawSecondGrade(AotBody& cx, SecondGradeManager self, int32_t mode, TwoOperandTask& t) {
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  auto u = [&] { return tasks::random(cx); };
  int32_t range = self.mTaskRange();
  // Picks one of four upper limits by range.
  auto M4 = [&](int32_t a, int32_t b, int32_t c, int32_t d) { return tasks::byRange(range, {a, b, c, d}); };
  // Puts the operands in random order and leaves the result alone, so it suits only addition and
  // multiplication. The coin is tossed after the operands are drawn, since they arrive as
  // arguments.
  auto swapped = [&](int32_t sign, double x, double y, double result) {
    bool c = u() > 0.5;
    t = {c ? x : y, c ? y : x, result, sign};
  };
  // Derives the result from m and b; callers keep b below m so that it is positive.
  auto difference = [&](double m, double b) { t = {m, b, m - b, Operand::MINUS}; };
  switch (mode) {
    case GameEngine::MODE_020_ADDITION_UP_TO_20:
    case GameEngine::MODE_020_ADDITION_UP_TO_100: {
      // The total is drawn first and starts at 2, so both addends are at least 1.
      int32_t s = R(2, mode == GameEngine::MODE_020_ADDITION_UP_TO_20 ? 20 : 100), a = R(1, s - 1);
      t = {double(a), double(s - a), double(s), Operand::PLUS};
      return true;
    }
    case GameEngine::MODE_020_ADD_2DIGIT_AND_1DIGIT_NUMBER: {
      int32_t x = R(1, 9), y = R(10, 99);
      swapped(Operand::PLUS, x, y, x + y);
      return true;
    }
    case GameEngine::MODE_020_ADD_2_MULTIPLES_OF_10: {
      // Each addend runs from 10 to 100, so the sum can reach 200.
      int32_t x = 10 * R(1, 10), y = 10 * R(1, 10);
      swapped(Operand::PLUS, x, y, x + y);
      return true;
    }
    case GameEngine::MODE_020_ADD_MULTIPLES_OF_10_OR_100: {
      int32_t x = R(1, 9);
      x *= u() > 0.5 ? 10 : 100;
      int32_t y;
      // The second test makes a new draw, so the shares are 33% tens, about 44% hundreds (0.67 *
      // 0.66) and about 23% any number up to 999.
      if (u() < 0.33) {
        y = 10 * R(1, 9);
      } else if (u() < 0.66) {
        y = 100 * R(1, 9);
      } else {
        y = R(1, 999);
      }
      swapped(Operand::PLUS, x, y, x + y);
      return true;
    }
    case GameEngine::MODE_020_ADD_2_2DIGIT_NUMBERS: {
      int32_t m = tasks::byRange(range, {60, 80, 99}), x = R(10, m), y = R(10, m);
      t = {double(x), double(y), double(x + y), Operand::PLUS};
      return true;
    }
    case GameEngine::MODE_020_ADDITION_WITH_3DIGIT_NUMBERS: {
      // Only x is sure to have three digits; y may be as small as 1, and swapped decides which
      // side it stands on.
      int32_t m = M4(200, 300, 500, 999), x = R(100, m), y = R(1, m);
      swapped(Operand::PLUS, x, y, x + y);
      return true;
    }
    case GameEngine::MODE_021_SUBTRACTION_UP_TO_20: {
      int32_t m = R(2, 20), b = R(1, m - 1);
      difference(m, b);
      return true;
    }
    case GameEngine::MODE_021_SUBTRACT_1DIGIT_FROM_2DIGIT: {
      // The smallest m is 10 and the largest b is 9, so the result is at least 1.
      int32_t m = R(10, M4(30, 50, 70, 99)), b = R(1, 9);
      difference(m, b);
      return true;
    }
    case GameEngine::MODE_021_SUBTRACT_2_2DIGITS_NUMBERS: {
      // m starts at 12, which leaves b the values 10 and 11 even in the smallest case. The
      // difference may have a single digit, as in 45 - 38 = 7.
      int32_t m = R(12, M4(30, 50, 70, 99)), b = R(10, m - 1);
      difference(m, b);
      return true;
    }
    case GameEngine::MODE_021_SUBTRACT_MULTIPLES_OF_10: {
      // Working in tens first keeps both numbers multiples of 10: f = 7 and a = 3 give 70 - 30 =
      // 40.
      int32_t f = R(2, 10), a = R(1, f - 1);
      difference(10 * f, 10 * a);
      return true;
    }
    case GameEngine::MODE_021_SUBTRACT_MULTIPLES_OF_100: {
      int32_t f = R(2, 20), a = R(1, f - 1);
      difference(100 * f, 100 * a);
      return true;
    }
    case GameEngine::MODE_021_SUBTRACT_MULTIPLES_OF_10_OR_100: {
      int32_t m, b;
      // Half of the tasks start from 20 to 100, the other half from a multiple of 100 up to 900.
      // Each branch keeps b below m, which difference relies on.
      if (u() > 0.5) {
        int32_t c = R(2, 10);
        m = 10 * c;
        b = u() > 0.5 ? 10 * R(1, c - 1) : R(1, m - 1);
      } else {
        double r = u();
        // One draw is compared with both limits, so the three kinds are about equally likely:
        // hundreds from hundreds, tens from hundreds, and any smaller number from hundreds.
        if (r < 0.33) {
          int32_t c = R(2, 9);
          b = 100 * R(1, c - 1);
          m = 100 * c;
        } else if (r < 0.66) {
          m = 100 * R(1, 9);
          // At most 90, so it stays below even the smallest m of 100.
          b = 10 * R(1, 9);
        } else {
          m = 100 * R(1, 9);
          b = R(1, m - 1);
        }
      }
      difference(m, b);
      return true;
    }
    case GameEngine::MODE_021_SUBTRACT_3DIGIT_NUMBERS: {
      int32_t m = R(100, M4(200, 300, 500, 999)), b = R(1, m - 1);
      difference(m, b);
      return true;
    }
    case GameEngine::MODE_022_MULTIPLICATION_2_3_4:
    case GameEngine::MODE_022_MULTIPLICATION_2_3_4_5_10:
    case GameEngine::MODE_022_MULTIPLICATION_6_7_8_9: {
      double r = u();
      // A single draw picks the table's factor with nearly equal chances; k then runs from 1 to
      // 10, and swapped puts the table's factor on either side.
      int32_t f = mode == GameEngine::MODE_022_MULTIPLICATION_2_3_4 ? (r < 0.33 ? 2 : r < 0.66 ? 3 : 4)
                  : mode == GameEngine::MODE_022_MULTIPLICATION_6_7_8_9
                      ? (r < 0.25 ? 6 : r < 0.5 ? 7 : r < 0.75 ? 8 : 9)
                      : (r < 0.2 ? 2 : r < 0.4 ? 3 : r < 0.6 ? 4 : r < 0.8 ? 5 : 10);
      int32_t k = R(1, 10);
      swapped(Operand::MULTIPLY, f, k, f * k);
      return true;
    }
    case GameEngine::MODE_022_MULTIPLICATION_UP_TO_5:
    case GameEngine::MODE_022_MULTIPLICATION_UP_TO_10: {
      // Both factors come from the same interval, so no swap is needed to vary their order.
      int32_t n = mode == GameEngine::MODE_022_MULTIPLICATION_UP_TO_5 ? 5 : 10, a = R(1, n), b = R(1, n);
      t = {double(a), double(b), double(a * b), Operand::MULTIPLY};
      return true;
    }
    case GameEngine::MODE_022_DIVISORS_QUOTIENTS_UP_TO_5:
    case GameEngine::MODE_022_DIVISORS_QUOTIENTS_UP_TO_10: {
      // The dividend is the product of divisor and quotient, so there is no remainder and the
      // divisor is at least 1: d = 7 and q = 8 give 56 / 7 = 8.
      int32_t n = mode == GameEngine::MODE_022_DIVISORS_QUOTIENTS_UP_TO_5 ? 5 : 10, d = R(1, n), q = R(1, n);
      t = {double(d * q), double(d), double(q), Operand::DIVIDE};
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void SecondGradeManager_ctor(SecondGradeManager self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(SecondGradeRenderer::make(cx, self));
  self.mTypesAll(tasks::typesAll(cx));
}

void SecondGradeManager_step3GenerateTask(SecondGradeManager self, MethodEnv* env) {
  AotBody cx(env);
  tasks::generateTwoOperandTask(cx, self, [&](TwoOperandTask& t) {
    // The row's false is passed on unchanged, so the shared generator learns that the mode has no
    // row.
    return drawSecondGrade(cx, self, self.mConfigTaskMode(), t);
  });
}

bool SecondGradeManager_step4ProcessAnswer(SecondGradeManager self, ArrayObject* result_, MethodEnv*) {
  return tasks::gradeTwoOperandTask(self, result_);
}

void SecondGradeRenderer_ctor(SecondGradeRenderer self, SecondGradeManager taskManager_, MethodEnv* env) {
  // The typed manager is stored first so that it is there throughout the base constructor.
  self.mNativeTaskManager(taskManager_);
  SimpleTaskRendererBase::constructSuper(env, self, taskManager_);
}
void SecondGradeRenderer_drawTaskValues(SecondGradeRenderer self, MethodEnv*) { tasks::drawNumberTerms(self); }
// A fixed position; unlike the three-operand row, it doesn't depend on a setting.
double SecondGradeRenderer_rowTop(SecondGradeRenderer, MethodEnv*) { return 220; }

void SecondGradeThreeOperandsManager_ctor(SecondGradeThreeOperandsManager self, MethodEnv* env) {
  AotBody cx(env);
  ThreeOperandsManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(SecondGradeThreeOperandsRenderer::make(cx, self));
  // The same renderer is kept in a second field, through which drawOperands sets the operator
  // sign. It reads the field set on the line before, so the order matters.
  self.mThreeOperandsRenderer(self.mNativeTaskRenderer());
}

// Draws one candidate task and writes it to the manager's fields. An unknown mode returns false
// before the sign or any number is changed.
bool SecondGradeThreeOperandsManager_drawOperands(SecondGradeThreeOperandsManager self, MethodEnv* env) {
  AotBody cx(env);
  double o[3];
  switch (self.mConfigTaskMode()) {
    case GameEngine::MODE_020_ADD_3_1DIGIT_NUMBERS:
      for (double& v : o) v = int32_t(tasks::random(cx) * 10 + 1);
      break;
    case GameEngine::MODE_020_ADD_3_NUMBERS_UP_TO_2DIGITS_EACH: {
      int32_t m = tasks::byRange(self.mTaskRange(), {30, 50, 99});
      // The three addends are drawn independently with the same limit, so repeats such as 7 + 7 +
      // 7 can occur.
      for (double& v : o) v = self.getRandomInt(1, m);
      break;
    }
    default:
      return false;
  }
  self.mThreeOperandsRenderer().step3SetOperatorSign(Operand::PLUS);
  self.mNumOperand1(o[0]);
  self.mNumOperand2(o[1]);
  self.mNumOperand3(o[2]);
  // Whole numbers this small add exactly in double, so the sum needs no rounding; three times 99
  // is 297.
  self.mNumResult(o[0] + o[1] + o[2]);
  return true;
}

void SecondGradeThreeOperandsRenderer_ctor(SecondGradeThreeOperandsRenderer self,
                                           SecondGradeThreeOperandsManager taskManager_, MethodEnv* env) {
  self.mNativeTaskManager(taskManager_);
  ThreeOperandsRendererBase::constructSuper(env, self, taskManager_);
}
double SecondGradeThreeOperandsRenderer_rowTop(SecondGradeThreeOperandsRenderer, MethodEnv* env) {
  AotBody cx(env);
  // The same two positions as the kindergarten row.
  return AppSettingsClass::of(cx).USE_MATH_SHOT() ? 250 : 310;
}

}  // namespace qz::abc_app
