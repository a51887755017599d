// Compiled bodies of ThreeNumbersManager and ThreeNumbersRenderer.
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/Operand.h"
#include "app/ThreeNumbersManager.h"
#include "app/ThreeNumbersRenderer.h"
#include "app/tasks/TwoOperandTasks.h"

#include <cmath>

namespace qz::abc_app {
using namespace as;
using tasks::TwoOperandTask;

namespace {

// The signs of two signed operands: the first negative half of the time, the second more likely after a
// positive first.
void signs(AotBody& cx, double& a, double& b) {
  double t;
  if (tasks::random(cx) < 0.5) {
    a = -a;
    t = 0.5;
  } else {
    t = 0.7;
  }
  // Half the cases use 0.5 and half 0.7, so the second operand is negative 60% of the time; both
  // stay positive in 0.5 * 0.3 = 15% of the tasks.
  if (tasks::random(cx) < t) b = -b;
}

// A factor ending in 0 would lose a decimal place once divided by 10 or 100: 20 / 10.0 is the
// whole number 2, while 21 / 10.0 is 2.1. The step up can pass the caller's upper bound by one, as
// 20 does in a draw from 2 to 20.
int32_t notEndingIn0(int32_t n) { return n % 10 == 0 ? n + 1 : n; }

// Modes whose three numbers step3GenerateTask rounds to six places. A decimal mode missing from
// this list would keep binary noise, such as 0.1 + 0.2 = 0.30000000000000004, and the exact
// comparison in step4ProcessAnswer would then turn down 0.3.
bool isDecimalRow(int32_t mode) {
  switch (mode) {
    case 142: case 150: case 180: case 143: case 151: case 181: case 152: case 183: case 153: case 154:
    case 155: case 184: case 156: case 157:
      return true;
    default:
      return false;
  }
}

// The row of `mode`; rows with a task type of their own set `forcedType`. False for a mode of no row.
bool drawThreeNumbers(AotBody& cx, ThreeNumbersManager self, int32_t mode, TwoOperandTask& t, int32_t& forcedType) {
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  auto u = [&] { return tasks::random(cx); };
  int32_t range = self.mTaskRange();
  bool first = range <= 0;
  auto set = [&](double a, double b, double result, int32_t sign) { t = {a, b, result, sign}; };
  // Division with whole numbers.
  int32_t M = range == 3 ? 999 : range == 2 ? 700 : range == 1 ? 500 : 300;
  // Largest dividend aimed at for four digits, as M is for three. A range other than 1, 2 or 3
  // gets the lowest cap.
  int32_t N = range == 3 ? 9999 : range == 2 ? 7000 : range == 1 ? 5000 : 3000;
  // Starts from divisor and quotient and multiplies them, so the division comes out whole. The
  // product is formed in double and can't overflow an int32_t.
  auto divide = [&](int32_t d, int32_t q) { set(double(d) * q, d, q, Operand::DIVIDE); };
  switch (mode) {
    case GameEngine::MODE_034_DIV_FACTS_TO_12: {
      int32_t a = R(1, 12), b = R(1, 12);
      divide(a, b);
      return true;
    }
    case GameEngine::MODE_034_DIV_2DIGIT_BY_1DIGIT: {
      // Divisor 1 is possible only in the 40% branch, which leaves it about 4% of the tasks.
      int32_t d = u() < 0.4 ? R(1, 9) : R(2, 9);
      // The quotient bounds keep the dividend above 10 and at most 99. For d = 3 they are 4 and
      // 33, so dividends run from 12 to 99; for d = 5 the lower bound is 3, which leaves out 10
      // itself.
      divide(d, R(int32_t(10 / d + 1), int32_t(99 / d)));
      return true;
    }
    case GameEngine::MODE_034_DIV_3DIGIT_BY_1DIGIT:
    case GameEngine::MODE_034_DIV_4DIGIT_BY_1DIGIT: {
      int32_t d = u() < 0.2 ? R(1, 9) : R(2, 9);
      bool three = mode == GameEngine::MODE_034_DIV_3DIGIT_BY_1DIGIT;
      // Same bounds as the two-digit case, with 100 or 1000 as the floor and M or N as the cap.
      // With d = 7 and M = 300 the quotient runs from 15 to 42, giving dividends from 105 to 294.
      divide(d, R(int32_t((three ? 100.0 : 1000.0) / d + 1), int32_t(double(three ? M : N) / d)));
      return true;
    }
    case GameEngine::MODE_034_DIV_3DIGIT_BY_2DIGIT:
    case GameEngine::MODE_034_DIV_4DIGIT_BY_2DIGIT: {
      int32_t d = R(10, 99);
      bool three = mode == GameEngine::MODE_034_DIV_3DIGIT_BY_2DIGIT;
      // The interval stays non-empty even in the tightest case: d = 99 with M = 300 gives
      // quotients from 2 to 3.
      divide(d, R(int32_t((three ? 100.0 : 1000.0) / d + 1), int32_t(double(three ? M : N) / d)));
      return true;
    }
    case GameEngine::MODE_034_DIV_NUM_ENDING_IN_0: {
      int32_t a = R(1, 12);
      double r = u();
      // Here m is the quotient and b below is the divisor: a = 7 with r = 0.5 gives 700, and b = 4
      // makes the task 2800 / 4 = 700.
      int32_t m = r < 0.3 ? 10 * a : r < 0.66 ? 100 * a : 1000 * a;
      int32_t b = R(1, 12);
      set(double(m) * b, b, m, Operand::DIVIDE);
      return true;
    }
    // Addition and subtraction of decimals.
    case GameEngine::MODE_036_ADD_DECIMALS:
    case GameEngine::MODE_037_ADD_DECIMALS:
    case GameEngine::MODE_040_ADD_DECIMALS: {
      // Two-digit whole parts need both the 040 mode and a range above 0; otherwise the whole part
      // has one digit.
      int32_t wholeTop = !first && mode == GameEngine::MODE_040_ADD_DECIMALS ? 99 : 9;
      int32_t fTop = first ? 99 : 999;
      double p = first ? 100 : 1000;
      // The fractions start at 1, so neither operand is a whole number, though the whole part may
      // be 0. The sum can still be whole, as in 1.25 + 2.75 = 4.
      int32_t w1 = R(0, wholeTop), f1 = R(1, fTop), w2 = R(0, wholeTop), f2 = R(1, fTop);
      double x = w1 + f1 / p, y = w2 + f2 / p;
      set(x, y, x + y, Operand::PLUS);
      return true;
    }
    case GameEngine::MODE_036_SUBTRACT_DECIMALS:
    case GameEngine::MODE_037_SUBTRACT_DECIMALS:
    case GameEngine::MODE_040_SUBTRACT_DECIMALS: {
      int32_t wholeTop = !first && mode == GameEngine::MODE_040_SUBTRACT_DECIMALS ? 99 : 9;
      int32_t fTop = first ? 99 : 999;
      double p = first ? 100 : 1000;
      // f starts at 2 so that f2 below has at least the value 1 to take.
      int32_t w = R(0, wholeTop), f = R(2, fTop);
      double x = w + f / p;
      // The whole part is no larger and the fraction strictly smaller than in x, so the difference
      // is positive without borrowing: 3.25 - 3.07 = 0.18.
      int32_t w2 = R(0, w), f2 = R(1, f - 1);
      double y = w2 + f2 / p;
      set(x, y, x - y, Operand::MINUS);
      return true;
    }
    // Multiplication and division with decimals.
    case GameEngine::MODE_037_MULT_DECIMAL_BY_POWER_OF_10:
    case GameEngine::MODE_040_MULT_DECIMALS_BY_POWER_OF_10:
    case GameEngine::MODE_037_DIVIDE_DECIMAL_BY_POWER_OF_10:
    case GameEngine::MODE_040_DIVIDE_DECIMALS_BY_POWER_OF_10: {
      // n holds the digits of the decimal and s below places its point. As n doesn't end in 0, the
      // number of zeros in s is the number of decimals shown.
      int32_t n = notEndingIn0(u() < 0.5 ? R(1, 9999) : R(1, 99999));
      double u2 = u(), p, s;
      bool multiply = mode == GameEngine::MODE_037_MULT_DECIMAL_BY_POWER_OF_10 ||
                      mode == GameEngine::MODE_040_MULT_DECIMALS_BY_POWER_OF_10;
      // When multiplying, s is at least p in each branch, so the product is n with its point moved
      // and needs no zeros added: n = 1234, s = 1000, p = 100 gives 1.234 * 100 = 123.4.
      if (multiply) {
        if (u2 < 0.2) {
          p = 10;
          double u3 = u();
          s = u3 < 0.1 ? 10 : u3 < 0.4 ? 100 : u3 < 0.7 ? 1000 : 10000;
        } else if (u2 < 0.5) {
          p = 100;
          double u3 = u();
          s = u3 < 0.2 ? 100 : u3 < 0.6 ? 1000 : 10000;
        } else if (u2 < 0.75) {
          p = 1000;
          double u3 = u();
          s = u3 < 0.2 ? 1000 : u3 < 0.6 ? 10000 : 100000;
        } else {
          p = 10000;
          s = u() < 0.5 ? 10000 : 100000;
        }
      } else {
        // When dividing, p * s is at most 100000, so the quotient has no more than five decimals
        // and survives the later rounding to six: 12.34 / 1000 = 0.01234. Raising a scale here
        // means checking that limit again.
        if (u2 < 0.2) {
          p = 10;
          double u3 = u();
          s = u3 < 0.2 ? 10 : u3 < 0.5 ? 100 : u3 < 0.8 ? 1000 : 10000;
        } else if (u2 < 0.5) {
          p = 100;
          double u3 = u();
          s = u3 < 0.33 ? 10 : u3 < 0.7 ? 100 : 1000;
        } else if (u2 < 0.8) {
          p = 1000;
          s = 100;
        } else {
          p = 10000;
          s = 10;
        }
      }
      double x = n / s;
      set(x, p, multiply ? x * p : x / p, multiply ? Operand::MULTIPLY : Operand::DIVIDE);
      return true;
    }
    case GameEngine::MODE_037_MULT_DECIMAL_BY_1DIGIT: {
      // Tenths in the lowest range, hundredths above it. The fraction starts at 1, so x is neither
      // 0 nor whole.
      double x = first ? R(0, 9) + R(1, 9) / 10.0 : R(0, 9) + R(1, 99) / 100.0;
      int32_t k = R(1, 9);
      // A factor of 1 is drawn again three times out of four, and the new draw may be 1 once more,
      // so its share falls from 1/9 to 1/27.
      if (k == 1 && u() > 0.25) k = R(1, 9);
      set(x, k, x * k, Operand::MULTIPLY);
      return true;
    }
    case GameEngine::MODE_037_MULT_DECIMALS: {
      double x = first ? R(0, 9) + R(1, 9) / 10.0 : R(0, 9) + R(1, 99) / 100.0;
      double y = first ? R(0, 9) + R(1, 9) / 10.0 : R(0, 9) + R(1, 99) / 100.0;
      set(x, y, x * y, Operand::MULTIPLY);
      return true;
    }
    case GameEngine::MODE_037_DIVIDE_NUM_WITH_DECIMAL_QUOTIENTS: {
      // The quotient is chosen first: q without a final 0 makes q / 10.0 or q / 100.0 a true
      // decimal.
      int32_t q = notEndingIn0(R(2, 20));
      int32_t d = R(2, 20);
      // Hundredths appear only for divisors up to 12, in about 30% of those draws.
      double result = u() < 0.7 || d > 12 ? q / 10.0 : q / 100.0;
      // Rounded before the test for a whole number, since noise in the product could make a whole
      // dividend look fractional.
      double dividend = tasks::fixed(cx, d * result, 6), divisor = d;
      // A fractional dividend is scaled together with its divisor, which leaves the quotient as it
      // was: 2.1 / 3 = 0.7 becomes 21 / 30. A quotient in hundredths can keep a decimal dividend
      // after a factor of 10, as in 2.1 / 30 = 0.07.
      if (dividend != std::floor(dividend + 0.5)) {
        double f = u() < 0.7 || d > 12 ? 10 : 100;
        dividend *= f;
        divisor *= f;
      }
      set(dividend, divisor, result, Operand::DIVIDE);
      return true;
    }
    case GameEngine::MODE_037_DIVIDE_DECIMALS: {
      if (first) {
        int32_t q = notEndingIn0(R(2, 20));
        // Keeps q * d at 99 or less, so the dividend is at most 9.9: q = 6 and d = 7 give 4.2 /
        // 0.7 = 6. The largest q is 21, which still leaves d from 2 to 4.
        int32_t d = R(2, int32_t(99 / q));
        set(q * d / 10.0, d / 10.0, q, Operand::DIVIDE);
      } else {
        int32_t q = notEndingIn0(R(2, 30));
        int32_t d = R(2, int32_t(999 / q));
        double dividend = q * d / 100.0;
        // Both branches share the dividend q * d / 100 and split its two decimals differently. q =
        // 12 and d = 34 give 4.08 / 3.4 = 1.2. A d of 100 or more needs q of 9 or less, and q = 7
        // with d = 120 gives 8.4 / 1.2 = 7.
        if (d < 100) {
          set(dividend, d / 10.0, q / 10.0, Operand::DIVIDE);
        } else {
          set(dividend, d / 100.0, q, Operand::DIVIDE);
        }
      }
      return true;
    }
    // Signed integers.
    case GameEngine::MODE_042_ADD_INTEGERS:
    case GameEngine::MODE_042_SUBTRACT_INTEGERS:
    case GameEngine::MODE_042_MULTIPLY_INTEGERS: {
      // Multiplication has lower limits in the upper two ranges, which holds products to 10000 in
      // size.
      int32_t n = mode == GameEngine::MODE_042_MULTIPLY_INTEGERS ? tasks::byRange(range, {10, 20, 50, 100})
                                                                 : tasks::byRange(range, {10, 20, 100, 1000});
      double a = R(1, n), b = R(1, n);
      // Must run before the result is computed, because the result is taken from the signed
      // operands. The magnitudes start at 1, so no operand is 0.
      signs(cx, a, b);
      if (mode == GameEngine::MODE_042_ADD_INTEGERS) set(a, b, a + b, Operand::PLUS);
      else if (mode == GameEngine::MODE_042_SUBTRACT_INTEGERS) set(a, b, a - b, Operand::MINUS);
      else set(a, b, a * b, Operand::MULTIPLY);
      return true;
    }
    case GameEngine::MODE_042_DIVIDE_INTEGERS: {
      int32_t d, l;
      // l is the largest quotient that keeps the dividend within 20, 100 or 1000. The largest
      // divisors, 10, 50 and 500, each leave l = 2, so the draw from 2 to l below has a value to
      // take.
      if (range <= 0) {
        d = u() < 0.6 ? R(2, 5) : R(1, 10);
        l = int32_t(20 / d);
      } else if (range == 1) {
        d = u() < 0.6 ? R(2, 20) : R(1, 50);
        l = int32_t(100 / d);
      } else {
        d = u() < 0.6 ? R(2, 100) : R(1, 500);
        l = int32_t(1000 / d);
      }
      int32_t q = u() < 0.6 ? R(2, l) : R(1, l);
      // The dividend is built as a multiple of the divisor, so the quotient stays whole whatever
      // the signs: d = 5 and q = 3 may become -15 / 5 = -3.
      double a = double(d) * q, b = d;
      signs(cx, a, b);
      set(a, b, a / b, Operand::DIVIDE);
      return true;
    }
    default:
      break;
  }
  // The remade families.
  if (mode >= 215 && mode <= 232) {
    // The upper limit comes from the settings, one value for each range. It has to be at least 2
    // for the draw of sum below.
    AppSettingsClass s = AppSettingsClass::of(cx);
    int32_t b = range <= 0 ? s.RANGE_1_INT_VALUE() : range == 1 ? s.RANGE_2_INT_VALUE()
                : range == 2 ? s.RANGE_3_INT_VALUE() : s.RANGE_4_INT_VALUE();
    int32_t k = (mode - 215) % 6;  // 0 to 2 add, 3 to 5 subtract; result, right, left
    // Both parts are at least 1. With sum = 9 and part = 4, k = 1 gives 4 + 5 = 9 with the 5
    // hidden, and k = 4 gives 9 - 4 = 5 with the 4 hidden.
    int32_t sum = R(2, b), part = R(1, sum - 1);
    if (k < 3) set(part, sum - part, sum, Operand::PLUS);
    else set(sum, part, sum - part, Operand::MINUS);
    forcedType = k % 3 == 0 ? 0 : k % 3 == 1 ? 1 : 2;
    return true;
  }
  if (mode >= 233 && mode <= 256) {
    // The mode number carries the fixed factor, 1 to 12, on the left up to mode 244 and on the
    // right after it: 235 gives 3 * n and 247 gives n * 3. The hidden term isn't forced, so the
    // configured task type holds.
    int32_t k = mode <= 244 ? mode - 232 : mode - 244;
    int32_t n = first ? R(1, 10) : R(1, 12);
    if (mode <= 244) set(k, n, k * n, Operand::MULTIPLY);
    else set(n, k, n * k, Operand::MULTIPLY);
    return true;
  }
  if (mode >= 263 && mode <= 282) {
    // The same scheme with fixed factors 1 to 10; here the other factor ignores the range. Mode
    // 275 gives n * 3.
    int32_t k = mode <= 272 ? mode - 262 : mode - 272;
    int32_t n = R(1, 10);
    if (mode <= 272) set(k, n, k * n, Operand::MULTIPLY);
    else set(n, k, n * k, Operand::MULTIPLY);
    return true;
  }
  if (mode >= 257 && mode <= 262) {
    // Products up to 50 or 100.
    double r = u();
    int32_t a, l;
    // Small shares of the draws allow extreme first factors, and l then limits the second so that
    // the product stays within 50 or 100. The largest a, 25 or 50, still leaves l = 2.
    if (first) {
      a = r > 0.9 ? R(1, 25) : r > 0.7 ? R(2, 16) : R(3, 12);
      l = int32_t(50 / a);
    } else {
      a = r > 0.9 ? R(1, 50) : r > 0.7 ? R(2, 33) : R(3, 25);
      l = int32_t(100 / a);
    }
    double r2 = u();
    // Factors of 1 and 2 are kept rare; the lower bound drops when l is 3 or less so that the
    // interval isn't empty.
    int32_t b = l > 3 ? (r2 > 0.8 ? R(2, l) : R(3, l)) : (r2 > 0.8 ? R(1, l) : R(2, l));
    // Swaps the factors, and in a division decides which of them is the divisor.
    bool order = u() > 0.5;
    if (mode <= 259) {
      set(order ? a : b, order ? b : a, a * b, Operand::MULTIPLY);
    } else {
      set(a * b, order ? b : a, order ? a : b, Operand::DIVIDE);
    }
    // The hidden term follows the mode in both groups of three. Mode 261 gives 1, the right
    // operand: with a = 6, b = 8 and order true, the task is 48 / 8 = 6 with the divisor hidden.
    forcedType = (mode - 257) % 3;
    return true;
  }
  return false;
}

}  // namespace

void ThreeNumbersManager_ctor(ThreeNumbersManager self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  // The renderer receives this manager and keeps it, so the two objects refer to each other.
  self.mNativeTaskRenderer(ThreeNumbersRenderer::make(cx, self));
  self.mTypesAll(tasks::typesAll(cx));
}

void ThreeNumbersManager_step3GenerateTask(ThreeNumbersManager self, MethodEnv* env) {
  AotBody cx(env);
  // 1, 2. One record for every draw of this call; a random hidden term once per call.
  ScriptValue record = cx.newArray();
  // A second view of the record: setAt fills it through the script value, while the repeat checks
  // take the array pointer.
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  if (self.mConfigTaskType() == ThreeNumbersManager::TASK_TYPE_ALL) {
    // Truncating random * 3 gives an index from 0 to 2 as long as random stays below 1.
    self.mTaskType(cx.toInt(cx.at(objectToValue(self.mTypesAll()), uint32_t(int32_t(tasks::random(cx) * 3)))));
  }
  int32_t mode = self.mConfigTaskMode();
  for (int32_t draws = 1;; ++draws) {
    // 3. The row; 4. decimals rounded to six places.
    TwoOperandTask t;
    int32_t forcedType = -1;
    // Leaves before the operands are stored and before the repeat list is touched.
    if (!drawThreeNumbers(cx, self, mode, t, forcedType)) {
      // NOTE: a mode of no row would leave a record of NaN and redraw it for ever; it is refused instead.
      self.refuseMode();
      return;
    }
    self.mNativeTaskRenderer().step3SetOperatorSign(t.sign);
    // Has to come before the fields are stored, since drawing, the repeat check and grading all
    // read the rounded values from them.
    if (isDecimalRow(mode)) {
      t.operand1 = tasks::fixed(cx, t.operand1, 6);
      t.operand2 = tasks::fixed(cx, t.operand2, 6);
      t.result = tasks::fixed(cx, t.result, 6);
    }
    self.mNumOperand1(t.operand1);
    self.mNumOperand2(t.operand2);
    self.mNumResult(t.result);
    // Overrides the configured or random type, because these modes fix the hidden term themselves.
    if (forcedType >= 0) self.mTaskType(forcedType);
    // 5, 6. NOTE: a row and range with no more tasks than the ring holds (the remade addition up to 2 has only
    // 1 + 1) shows a repeat after kMaxTaskDraws draws.
    cx.setAt(record, ThreeNumbersManager::OPERAND_1, self.mNumOperand1());
    cx.setAt(record, ThreeNumbersManager::OPERAND_2, self.mNumOperand2());
    cx.setAt(record, ThreeNumbersManager::RESULT, self.mNumResult());
    cx.setAt(record, ThreeNumbersManager::TASK_MODE, self.mTaskMode());
    // The record is refilled on each draw, so at the break it holds the task on show. It carries
    // the three numbers and the mode, but not which term is hidden.
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  self.updateDontRepeatList(task);
}

// A written right operand puts its place in brackets when negative, so that 5 - (-3) = 8 reads so.
bool ThreeNumbersManager_step4ProcessAnswer(ThreeNumbersManager self, ArrayObject* result_, MethodEnv*) {
  // Comparison is by exact equality, which works for decimals because step3GenerateTask rounded
  // the stored numbers.
  double value = self.converResultToNumber(result_);
  bool right = false;
  // A task type outside these three leaves the answer marked wrong.
  switch (self.mTaskType()) {
    case ThreeNumbersManager::TASK_TYPE_LEFT_OPERAND: right = value == self.mNumOperand1(); break;
    case ThreeNumbersManager::TASK_TYPE_RIGHT_OPERAND:
      right = value == self.mNumOperand2();
      self.mNativeTaskRenderer().rightOperand().setFloatValue(value, false, false, value < 0, false);
      break;
    case ThreeNumbersManager::TASK_TYPE_RESULT: right = value == self.mNumResult(); break;
    default: break;
  }
  self.mNativeTaskRenderer().step8SetAnswerValue(result_, !right, right);
  return right;
}

void ThreeNumbersRenderer_ctor(ThreeNumbersRenderer self, ThreeNumbersManager taskManager_, MethodEnv* env) {
  // Stored before the base constructor runs, so the typed manager is already in place if that
  // constructor reaches drawTaskValues.
  self.mNativeTaskManager(taskManager_);
  SimpleTaskRendererBase::constructSuper(env, self, taskManager_);
}

void ThreeNumbersRenderer_drawTaskValues(ThreeNumbersRenderer self, MethodEnv*) {
  ThreeNumbersManager m = self.mNativeTaskManager();
  self.mOperand1().setFloatValue(m.mNumOperand1());
  // Only the second operand follows an operator sign, so only it needs brackets: -4 + (-3) = -7.
  if (m.mNumOperand2() < 0) {
    self.mOperand2().setFloatValue(m.mNumOperand2(), false, false, true);
  } else {
    self.mOperand2().setFloatValue(m.mNumOperand2());
  }
  self.mResult().setFloatValue(m.mNumResult());
}

double ThreeNumbersRenderer_rowTop(ThreeNumbersRenderer, MethodEnv* env) {
  AotBody cx(env);
  return AppSettingsClass::of(cx).USE_MATH_SHOT() ? 220 : 250;
}

// Lets the manager redraw this operand with brackets when it was the hidden term and the answer is
// negative.
Operand ThreeNumbersRenderer_rightOperand(ThreeNumbersRenderer self, MethodEnv*) { return self.mOperand2(); }

}  // namespace qz::abc_app
