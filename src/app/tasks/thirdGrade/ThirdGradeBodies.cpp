// Compiled bodies of ThirdGradeManager and ThirdGradeRenderer.
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/ThirdGradeManager.h"
#include "app/ThirdGradeRenderer.h"
#include "app/ThirdGradeThreeOperandsManager.h"
#include "app/ThirdGradeThreeOperandsRenderer.h"
#include "app/ThreeOperandsManagerBase.h"
#include "app/ThreeOperandsRendererBase.h"
#include "app/tasks/TwoOperandTasks.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::abc_app {
using namespace as;

namespace {


using Task = tasks::TwoOperandTask;
// Takes the four limits as plain arguments and hands them on as one braced list, so each row below
// can spell out its bound per task range on a single line.
int32_t byRange(int32_t range, int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  return tasks::byRange(range, {r0, r1, r2, r3});
}

// The factor of the 2, 3, 4, 5, 10 and the 6, 7, 8, 9 rows from one draw.
int32_t factorOf2to10(double r) { return r < 0.2 ? 2 : r < 0.4 ? 3 : r < 0.6 ? 4 : r < 0.8 ? 5 : 10; }
// Each factor gets a quarter of the draw. The tests are strict, so a draw of exactly 0.25 already
// gives 7, and 0.6 fails the first two tests and gives 8.
int32_t factorOf6to9(double r) { return r < 0.25 ? 6 : r < 0.5 ? 7 : r < 0.75 ? 8 : 9; }

// One task of `mode`, drawn in the order the rows give; false for a mode of no row.
bool drawTask(AotBody& cx, ThirdGradeManager self, int32_t mode, Task& t) {
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  // Uses up one random draw per call, so where it stands among the R calls is part of the row's
  // draw order.
  auto C = [&] { return tasks::random(cx) > 0.5; };
  int32_t range = self.mTaskRange();
  // Assigns the whole record, sentence flag included. A row that wants the sentence form must
  // therefore set t.sentence after this call.
  auto sum = [&](double a, double b) { t = {a, b, a + b, Operand::PLUS, false}; };
  // Puts the operands in either order by a coin drawn after both of them. The caller passes the
  // result, which is the same in both orders for the sums and products used here.
  auto swapped = [&](int32_t sign, double x, double y, double result) {
    bool c = C();
    t = {c ? x : y, c ? y : x, result, sign};
  };
  // Relies on the caller drawing b from below m, which keeps every difference at 1 or more.
  auto difference = [&](double m, double b) { t = {m, b, m - b, Operand::MINUS, false}; };
  // Works backwards from the answer so that nothing remains: q = 7 and d = 8 give the task 56 / 8
  // = 7.
  auto quotient = [&](double q, double d) { t = {q * d, d, q, Operand::DIVIDE, false}; };
  switch (mode) {
    // Addition and subtraction of whole numbers.
    case GameEngine::MODE_023_ADDITION_UP_TO_100: {
      // The sum is drawn first and then split, which caps the total rather than the operands: s =
      // 37 and a = 12 give 12 + 25. Starting s at 2 leaves at least 1 for both terms.
      int32_t s = R(2, 100), a = R(1, s - 1);
      sum(a, s - a);
      return true;
    }
    case GameEngine::MODE_023_ADD_2_NUMBERS_UP_TO_3DIGITS: {
      // The limit holds for each operand, not for the sum: with m = 999 the result can reach 1998.
      // Only x is kept at three digits; y may be as small as 1.
      int32_t m = byRange(range, 200, 300, 500, 999), x = R(100, m), y = R(1, m);
      swapped(Operand::PLUS, x, y, x + y);
      return true;
    }
    case GameEngine::MODE_023_ADD_2_NUMBERS_WITH_4DIGITS: {
      int32_t m = byRange(range, 2000, 3000, 5000, 9999), x = R(1000, m), y = R(1000, m);
      swapped(Operand::PLUS, x, y, x + y);
      return true;
    }
    case GameEngine::MODE_023_COMPLETE_SENTENCE_UP_TO_3DIGITS: {
      // Here the range limits the sum itself, unlike the row that adds two numbers of up to three
      // digits.
      int32_t s = R(2, byRange(range, 200, 300, 500, 999)), a = R(1, s - 1);
      sum(a, s - a);
      t.sentence = true;
      return true;
    }
    case GameEngine::MODE_024_SUBTRACTION_UP_TO_100: {
      int32_t m = R(2, 100), b = R(1, m - 1);
      difference(m, b);
      return true;
    }
    case GameEngine::MODE_024_SUBTRACT_2_2DIGITS_NUMBERS: {
      // Starting at 12 leaves at least 10 and 11 to choose from for the second term, which must
      // keep two digits and stay below m.
      int32_t m = R(12, byRange(range, 30, 50, 70, 99)), b = R(10, m - 1);
      difference(m, b);
      return true;
    }
    case GameEngine::MODE_024_SUBTRACT_2_3DIGITS_NUMBERS: {
      int32_t m = R(102, byRange(range, 200, 300, 500, 999)), b = R(100, m - 1);
      difference(m, b);
      return true;
    }
    case GameEngine::MODE_024_COMPLETE_SENTENCE_UP_TO_3DIGITS: {
      // Only the first term is held to three digits; the second may be any number from 1 up to m -
      // 1.
      int32_t m = R(102, byRange(range, 200, 300, 500, 999)), b = R(1, m - 1);
      difference(m, b);
      t.sentence = true;
      return true;
    }
    case GameEngine::MODE_024_SUBTRACT_NUMBERS_WITH_4OR5DIGITS: {
      // Both bounds follow the same range, pairing 1002 with 5000 or 9999 and 10002 with 50000 or
      // 99999, so the first term has four digits or five but never a mix within one range.
      int32_t m = R(byRange(range, 1002, 1002, 10002, 10002), byRange(range, 5000, 9999, 50000, 99999));
      int32_t b = R(1, m - 1);
      difference(m, b);
      return true;
    }
    // Multiplication.
    case GameEngine::MODE_025_MULTIPLY_2_3_4_5_10: {
      // The table factor is drawn before its partner, and the coin inside swapped comes last.
      int32_t f = factorOf2to10(tasks::random(cx)), k = R(1, 10);
      swapped(Operand::MULTIPLY, f, k, f * k);
      return true;
    }
    case GameEngine::MODE_025_MULTIPLY_6_7_8_9: {
      int32_t f = factorOf6to9(tasks::random(cx)), k = R(1, 10);
      swapped(Operand::MULTIPLY, f, k, f * k);
      return true;
    }
    case GameEngine::MODE_025_TABLES_TO_10: {
      // No coin is needed, since both factors come from the same interval and either order is
      // equally likely.
      int32_t a = R(1, 10), b = R(1, 10);
      t = {double(a), double(b), double(a * b), Operand::MULTIPLY, false};
      return true;
    }
    case GameEngine::MODE_025_TABLES_TO_12: {
      int32_t a = R(1, 12), b = R(1, 12);
      t = {double(a), double(b), double(a * b), Operand::MULTIPLY, false};
      return true;
    }
    case GameEngine::MODE_025_MULTIPLY_NUMBERS_ENDING_IN_0: {
      int32_t a = R(1, 9), b = R(1, 9);
      double r = tasks::random(cx);
      // The draw picks the number of zeros in near-equal thirds: a = 7, b = 6 and r = 0.5 give 700
      // * 6 = 4200. The largest product is 9000 * 9 = 81000.
      int32_t tens = r < 0.33 ? a * 10 : r < 0.66 ? a * 100 : a * 1000;
      swapped(Operand::MULTIPLY, tens, b, double(tens) * b);
      return true;
    }
    case GameEngine::MODE_025_MULTIPLY_1DIGIT_BY_2DIGIT: {
      int32_t d = R(1, 9), n = R(10, byRange(range, 30, 50, 70, 99));
      swapped(Operand::MULTIPLY, d, n, d * n);
      return true;
    }
    case GameEngine::MODE_025_MULTIPLY_1DIGIT_BY_3DIGIT: {
      int32_t d = R(1, 9), n = R(100, byRange(range, 300, 500, 700, 999));
      swapped(Operand::MULTIPLY, d, n, d * n);
      return true;
    }
    case GameEngine::MODE_025_MULTIPLY_BY_A_MULTIPLE_OF_10: {
      int32_t a = R(1, 9), b = R(1, 9), tens = 10 * a;
      swapped(Operand::MULTIPLY, tens, b, tens * b);
      return true;
    }
    case GameEngine::MODE_026_MULTIPLY_BY_1: case GameEngine::MODE_026_MULTIPLY_BY_2:
    case GameEngine::MODE_026_MULTIPLY_BY_3: case GameEngine::MODE_026_MULTIPLY_BY_4:
    case GameEngine::MODE_026_MULTIPLY_BY_5: case GameEngine::MODE_026_MULTIPLY_BY_6:
    case GameEngine::MODE_026_MULTIPLY_BY_7: case GameEngine::MODE_026_MULTIPLY_BY_8:
    case GameEngine::MODE_026_MULTIPLY_BY_9: case GameEngine::MODE_026_MULTIPLY_BY_10: {
      // The offset form needs the constants for 2 to 9 to be consecutive: the one for 7 lies five
      // after the one for 2, giving 5 + 2 = 7. The modes for 1 and 10 are matched by name and may
      // have any value.
      int32_t n = mode == GameEngine::MODE_026_MULTIPLY_BY_1    ? 1
                  : mode == GameEngine::MODE_026_MULTIPLY_BY_10 ? 10
                                                                : mode - GameEngine::MODE_026_MULTIPLY_BY_2 + 2;
      bool c = C();  // drawn before the factor
      int32_t k = R(1, 10);
      // The coin decides the side of the fixed factor: n = 4, k = 9 and a false coin give 9 * 4 =
      // 36.
      t = {double(c ? n : k), double(c ? k : n), double(n * k), Operand::MULTIPLY, false};
      return true;
    }
    // Division without remainder; the divisor is always the second operand.
    case GameEngine::MODE_026_DIVISION_2_3_4_5_10: {
      int32_t d = factorOf2to10(tasks::random(cx)), q = R(1, 10);
      quotient(q, d);
      return true;
    }
    case GameEngine::MODE_026_DVISION_6_7_8_9: {
      int32_t d = factorOf6to9(tasks::random(cx)), q = R(1, 10);
      quotient(q, d);
      return true;
    }
    case GameEngine::MODE_026_DIVISION_UP_TO_10: {
      // Divisors start at 1 here and in the rows below, so no task divides by zero.
      int32_t d = R(1, 10), q = R(1, 10);
      quotient(q, d);
      return true;
    }
    case GameEngine::MODE_026_DIVISION_UP_TO_12: {
      int32_t d = R(1, 12), q = R(1, 12);
      quotient(q, d);
      return true;
    }
    case GameEngine::MODE_026_DIVIDE_NUMBERS_ENDING_IN_0: {
      int32_t d = R(1, 12), k = R(1, 12);
      // The zeros go into the quotient, and the dividend inherits them: k = 7, d = 3 and a draw
      // below 0.5 give 210 / 3 = 70.
      int32_t q = tasks::random(cx) < 0.5 ? k * 10 : k * 100;
      quotient(q, d);
      return true;
    }
    case GameEngine::MODE_026_DIVIDE_BY_1: case GameEngine::MODE_026_DIVIDE_BY_2:
    case GameEngine::MODE_026_DIVIDE_BY_3: case GameEngine::MODE_026_DIVIDE_BY_4:
    case GameEngine::MODE_026_DIVIDE_BY_5: case GameEngine::MODE_026_DIVIDE_BY_6:
    case GameEngine::MODE_026_DIVIDE_BY_7: case GameEngine::MODE_026_DIVIDE_BY_8:
    case GameEngine::MODE_026_DIVIDE_BY_9: case GameEngine::MODE_026_DIVIDE_BY_10: {
      // Unlike the multiplication modes, 10 is reached through the offset too, so the constants
      // for 2 to 10 must stay consecutive.
      int32_t n = mode == GameEngine::MODE_026_DIVIDE_BY_1 ? 1 : mode - GameEngine::MODE_026_DIVIDE_BY_2 + 2;
      quotient(R(1, 12), n);
      return true;
    }
    // Decimals, stored as the Numbers of their six-decimal text.
    case GameEngine::MODE_027_ADD_DECIMALS:
    case GameEngine::MODE_027_SUBRACT_DECIMALS: {
      // p is the scale and f the largest count of fractional units below a whole: tenths,
      // hundredths or thousandths. In range 1 a draw of 37 becomes 0.37.
      double p = range <= 0 ? 10 : range == 1 ? 100 : 1000;
      int32_t f = range <= 0 ? 9 : range == 1 ? 99 : 999;
      double x, y;
      if (mode == GameEngine::MODE_027_ADD_DECIMALS) {
        // Fractions may carry into the whole part, as in 4.7 + 3.6 = 8.3. Starting at 1 keeps both
        // terms from being whole numbers.
        int32_t a = R(0, 9), fa = R(1, f), b = R(0, 9), fb = R(1, f);
        x = a + fa / p;
        y = b + fb / p;
        t = {x, y, x + y, Operand::PLUS, false};
      } else {
        // The second term's whole part and fractional digits stay below the first's: no borrowing.
        int32_t a = R(0, 9), fa = R(2, f), b = R(0, a), fb = R(1, fa - 1);
        // With fb below fa the result stays above zero even when both whole parts are equal.
        // Starting fa at 2 leaves at least one choice for fb.
        x = a + fa / p;
        y = b + fb / p;
        t = {x, y, x - y, Operand::MINUS, false};
      }
      // Binary sums carry noise: 0.1 + 0.2 is 0.30000000000000004 as a double. Rounding all three
      // values the same way makes the stored result match the decimals on display.
      t.operand1 = tasks::fixed(cx, t.operand1, 6);
      t.operand2 = tasks::fixed(cx, t.operand2, 6);
      t.result = tasks::fixed(cx, t.result, 6);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void ThirdGradeManager_ctor(ThirdGradeManager self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  // The renderer is given this manager, so it is made only after the base part has been
  // constructed.
  self.mNativeTaskRenderer(ThirdGradeRenderer::make(cx, self));
  self.mTypesAll(tasks::typesAll(cx));
}

void ThirdGradeManager_step3GenerateTask(ThirdGradeManager self, MethodEnv* env) {
  AotBody cx(env);
  // The mode is read inside the callback, so each draw uses the mode configured at that moment.
  tasks::generateTwoOperandTask(cx, self, [&](Task& t) { return drawTask(cx, self, self.mConfigTaskMode(), t); });
}

bool ThirdGradeManager_step4ProcessAnswer(ThirdGradeManager self, ArrayObject* result_, MethodEnv*) {
  return tasks::gradeTwoOperandTask(self, result_);
}

void ThirdGradeRenderer_ctor(ThirdGradeRenderer self, ThirdGradeManager taskManager_, MethodEnv* env) {
  // Stored before the base constructor runs, so that anything it calls on this renderer already
  // finds its manager.
  self.mNativeTaskManager(taskManager_);
  SimpleTaskRendererBase::constructSuper(env, self, taskManager_);
}

void ThirdGradeRenderer_drawTaskValues(ThirdGradeRenderer self, MethodEnv*) { tasks::drawNumberTerms(self); }

}  // namespace qz::abc_app

namespace qz::abc_app {
using namespace as;

void ThirdGradeThreeOperandsManager_ctor(ThirdGradeThreeOperandsManager self, MethodEnv* env) {
  AotBody cx(env);
  ThreeOperandsManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(ThirdGradeThreeOperandsRenderer::make(cx, self));
  // The same renderer is kept in a second field, the one through which drawOperands sets the sign.
  self.mThreeOperandsRenderer(self.mNativeTaskRenderer());
}

// Draws one task into the manager's fields. Nothing is written until the mode has matched a row,
// so a false return leaves the previous operands, result and sign as they were.
bool ThirdGradeThreeOperandsManager_drawOperands(ThirdGradeThreeOperandsManager self, MethodEnv* env) {
  AotBody cx(env);
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  int32_t range = self.mTaskRange();
  int32_t mode = self.mConfigTaskMode();
  double o[3];
  int32_t sign = Operand::PLUS;
  switch (mode) {
    case GameEngine::MODE_023_ADD_3_NUMBERS_UP_TO_2DIGITS:
    case GameEngine::MODE_023_ADD_3_NUMBERS_UP_TO_3DIGITS: {
      // The limit applies to each of the three terms, so sums can reach 297 or 2997 in the highest
      // range.
      int32_t m = mode == GameEngine::MODE_023_ADD_3_NUMBERS_UP_TO_2DIGITS ? byRange(range, 30, 50, 70, 99)
                                                                           : byRange(range, 200, 300, 500, 999);
      for (double& v : o) v = R(1, m);
      break;
    }
    case GameEngine::MODE_025_MULTIPLY_3_1DIGIT_NUMBERS:
      sign = Operand::MULTIPLY;
      for (double& v : o) v = R(1, 9);
      break;
    case GameEngine::MODE_027_ADD_3_DECIMAL_NUMBERS:
    case GameEngine::MODE_036_ADD_3_DECIMALS:
      // Tenths in the first range, hundredths above it (mode 88 up to a whole 1).
      for (double& v : o) {
        int32_t w = R(0, 9);
        // The fraction is added to a whole part of 0 to 9: w = 4 and a draw of 37 hundredths give
        // 4.37. A draw of 100 in the first of the two modes adds a full 1, so a term can become
        // 10.
        double f = range == 0 ? R(1, 9) / 10.0
                   : mode == GameEngine::MODE_027_ADD_3_DECIMAL_NUMBERS ? R(1, 100) / 100.0
                                                                        : R(1, 99) / 100.0;
        v = w + f;
      }
      break;
    default:
      return false;
  }
  self.mThreeOperandsRenderer().step3SetOperatorSign(sign);
  double result = sign == Operand::MULTIPLY ? o[0] * o[1] * o[2] : o[0] + o[1] + o[2];
  // Only the decimal modes need rounding; the integers of the other modes are exact in a double.
  if (mode == GameEngine::MODE_027_ADD_3_DECIMAL_NUMBERS || mode == GameEngine::MODE_036_ADD_3_DECIMALS) {
    for (double& v : o) v = tasks::fixed(cx, v, 6);
    result = tasks::fixed(cx, result, 6);
  }
  self.mNumOperand1(o[0]);
  self.mNumOperand2(o[1]);
  self.mNumOperand3(o[2]);
  self.mNumResult(result);
  return true;
}

void ThirdGradeThreeOperandsRenderer_ctor(ThirdGradeThreeOperandsRenderer self,
                                          ThirdGradeThreeOperandsManager taskManager_, MethodEnv* env) {
  self.mNativeTaskManager(taskManager_);
  ThreeOperandsRendererBase::constructSuper(env, self, taskManager_);
}

}  // namespace qz::abc_app
