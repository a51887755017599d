// Compiled bodies of ThreeFractionsManager and ThreeFractionsRenderer: tasks of two fractions or mixed numbers
// and their result, any of the three hidden.
#include "app/AppSettings.h"
#include "app/Fraction.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/ThreeFractionsManager.h"
#include "app/ThreeFractionsRenderer.h"
#include "app/tasks/FractionRows.h"
#include "app/tasks/TaskSupport.h"
#include "vm/builtins/array/ArrayObject.h"

#include <algorithm>
#include <functional>

namespace qz::abc_app {
using namespace as;
using tasks::moveTo;
using tasks::setVisible;
using tasks::setX;
using tasks::setY;
using tasks::visible;
using tasks::width;
using tasks::xOf;
using tasks::yOf;

namespace {
// These short names serve as case labels and also as the keys by which the display code selects a
// group or a fraction.
constexpr int32_t kResult = ThreeFractionsManager::TASK_TYPE_RESULT, kRight = ThreeFractionsManager::TASK_TYPE_RIGHT_OPERAND,
                  kLeftOp = ThreeFractionsManager::TASK_TYPE_LEFT_OPERAND;

// A row's redraw stops a whole number standing anywhere but in the hidden place; it is astronomically unlikely
// to need many draws, and the cap only guards against a row that could never pass.
constexpr int kMaxRowDraws = 10000;

// Selects the arithmetic call that computes the result from the two operands.
enum class Op { Add, Subtract, Multiply, Divide };
// Tells which drawn rows are rejected. The first two rules after None look for a numerator of 0,
// IntegerResult for a denominator of 1, which it can find only after the result has been reduced.
enum class Redraw { None, WholeResult, WholeResultOrRightOperand, IntegerResult };
}  // namespace

void ThreeFractionsManager_ctor(ThreeFractionsManager self, MethodEnv* env) {
  AotBody cx(env);
  ThirdGradeFractionsManager::constructSuper(env, self);
  // The three hidden kinds from which step 3 picks by index when the configured type is
  // TASK_TYPE_ALL; the pick multiplies by 3, so the array's length and that factor must agree.
  ScriptValue types = cx.newArray();
  cx.setAt(types, 0, 2);
  cx.setAt(types, 1, 1);
  cx.setAt(types, 2, 0);
  self.mTypesAll(static_cast<ArrayObject*>(valueObject(types)));
}

ThirdGradeFractionsRenderer ThreeFractionsManager_makeRenderer(ThreeFractionsManager self, MethodEnv* env) {
  AotBody cx(env);
  return ThreeFractionsRenderer::make(cx, self);
}

Fraction ThreeFractionsManager_hiddenFraction(ThreeFractionsManager self, MethodEnv*) {
  switch (self.mTaskType()) {
    case kResult: return self.mResultFraction();
    case kRight: return self.mROperandFraction();
    case kLeftOp: return self.mLOperandFraction();
    // An unknown type gives a null Fraction, which step 3 detects and replaces with the result.
    default: return Fraction(nullptr);
  }
}

void ThreeFractionsManager_step3GenerateTask(ThreeFractionsManager self, MethodEnv* env) {
  // Two loops are nested: the inner one redraws a row until its redraw rule is met, the outer one
  // until the hidden fraction is new to the ring or the draw cap is reached. Operands, result and
  // type are left on the manager, where the display reads them.
  AotBody cx(env);
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  auto P = [&] { return tasks::random(cx); };
  ThirdGradeFractionsRenderer display = self.mNativeTaskRenderer();
  // L and Rt refer to the manager's own operands. They are written in place and not assigned back,
  // so a change to them is what the display will show.
  Fraction L = self.mLOperandFraction(), Rt = self.mROperandFraction();
  FractionClass fractions = FractionClass::of(cx);
  int32_t range = self.mTaskRange();
  // 1.
  ScriptValue record = cx.newArray();
  // The record's array is reused by later draws, which overwrite its three places.
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  // 2. The hidden kind, once per call.
  if (self.mConfigTaskType() == ThreeFractionsManager::TASK_TYPE_ALL) {
    // The product is truncated to an index from 0 to 2: a draw of 0.7 gives 2.1, so index 2, which
    // holds type 0. This stands before the loops because the redraw rules depend on the type,
    // which must not change between draws.
    self.mTaskType(cx.toInt(cx.at(objectToValue(self.mTypesAll()), uint32_t(aotDoubleToInt32(P() * 3)))));
  }
  int32_t type = self.mTaskType();
  // M = 100/50/20/10 for the ranges 3/2/1/other, W one less.
  int32_t M4 = range == 3 ? 100 : range == 2 ? 50 : range == 1 ? 20 : 10;
  for (int32_t draws = 1;; ++draws) {
    // 3. The row: sign, whole-part input, draws, operation, redraw, final step.
    int32_t sign;
    // Left unset by the rows that set byType; it is read just when byType is false, so a new row
    // must set one or the other.
    bool leftInput;
    Op op;
    // preserve is handed to add and subtract, true for like denominators and false for unlike
    // ones. reduce shortens the result after the operation, and mixed splits off its whole part
    // once the row is accepted.
    bool preserve = true, reduce = false, mixed = false;
    Redraw redraw = Redraw::None;
    // The rows fill this with lambdas that capture by reference and run after the switch. They see
    // the final M and W, but must not use a variable declared inside a case block, which is gone
    // by then.
    std::function<void()> draw;
    int32_t M = M4, W = M4 - 1;
    bool byType = false;
    // The like-denominator subtraction of mixed numbers: a left number, and a right one below it.
    auto mixedLikeSubtraction = [&](int32_t w1) {
      // The right numerator is drawn from 1 up to one less than the left number counted in d-ths.
      // Without a whole part that needs t1 of at least 2, hence d of at least 3; with one, d 2 and
      // t1 1 already leave room.
      int32_t d, t1;
      if (w1 == 0) {
        d = R(3, M);
        t1 = R(2, d - 1);
      } else {
        d = R(2, M);
        t1 = R(1, d - 1);
      }
      L.setFration(t1, d, w1);
      // For 2 3/5 the left number is 13 fifths, so n runs from 1 to 12 and the difference is at
      // least one fifth.
      int32_t n = R(1, w1 * d + t1 - 1);
      Rt.setFrationCalcLeft(n, d);
    };
    // A whole part drawn from 1 to W when a new draw reaches p, else 0.
    auto maybeWhole = [&](double p) { return P() >= p ? R(1, W) : 0; };
    // Two proper fractions of different denominators; the larger on the left.
    auto unlikeSubtraction = [&](int32_t w1lo, double pw) {
      int32_t w1, d1, t1, w2, d2, t2;
      int64_t a, b;
      do {
        // A positive pw is the chance of having no whole part; with pw 0 the whole part is drawn
        // evenly from w1lo to W, and w1lo matters in that case only.
        w1 = pw > 0 ? maybeWhole(pw) : R(w1lo, W);
        d1 = R(2, M);
        t1 = R(1, d1 - 1);
        w2 = pw > 0 ? maybeWhole(pw) : R(w1lo, W);
        do d2 = R(2, M);
        while (d2 == d1);
        t2 = R(1, d2 - 1);
        // Both numbers are counted in parts of d1 x d2 so that they compare as integers. For 1 2/3
        // and 2 1/4, a is 5 x 4 = 20 and b is 9 x 3 = 27, so the second number goes to the left.
        // Equal values, such as 1/2 and 2/4, are drawn again, which keeps the difference above 0.
        a = aotDoubleToInt32((double(w1) * d1 + t1) * d2);
        b = aotDoubleToInt32((double(w2) * d2 + t2) * d1);
      } while (a == b);
      if (b < a) {
        L.setFration(t1, d1, w1);
        Rt.setFration(t2, d2, w2);
      } else {
        L.setFration(t2, d2, w2);
        Rt.setFration(t1, d1, w1);
      }
    };
    // Two fractions or mixed numbers with whole parts from 0 to W, any denominators from 2 to M.
    auto twoMixed = [&] {
      // The variables of one declaration are initialised in order, so d1 is ready when the range
      // of t1 is formed. A whole part of 0 leaves a plain fraction.
      int32_t w1 = R(0, W), d1 = R(2, M), t1 = R(1, d1 - 1);
      L.setFration(t1, d1, w1);
      int32_t w2 = R(0, W), d2 = R(2, M), t2 = R(1, d2 - 1);
      Rt.setFration(t2, d2, w2);
    };
    switch (self.mConfigTaskMode()) {
      case GameEngine::MODE_035_ADD_FRAC_WITH_LIKE_DENOM:
        // The whole-part input is offered in range 3 alone, where two proper fractions may add up
        // to more than 1, as 5/8 and 6/8 do.
        sign = Operand::PLUS, leftInput = range == 3, op = Op::Add;
        draw = [&] {
          if (range == 3) {
            int32_t d = R(2, M), t1 = R(1, d - 1);
            L.setFration(t1, d, 0);
            Rt.setFration(R(1, d - 1), d, 0);
          } else {
            // The sum stays below 1.
            int32_t d = R(3, M), t1 = R(1, d - 2);
            L.setFration(t1, d, 0);
            // With d 8 and t1 5 the right numerator is 1 or 2, so the sum is at most 7/8. Holding
            // t1 to d - 2 keeps this range from becoming empty.
            Rt.setFration(R(1, d - t1 - 1), d, 0);
          }
        };
        break;
      case GameEngine::MODE_038_ADD_FRAC_WITH_LIKE_DENOM:
        // Both operands are proper fractions, so only the sum can need a whole part; byType
        // therefore offers that input when the result is hidden.
        sign = Operand::PLUS, byType = true, op = Op::Add, redraw = Redraw::WholeResult;
        draw = [&] {
          int32_t d = R(2, M), t1 = R(1, d - 1);
          L.setFration(t1, d, 0);
          Rt.setFration(R(1, d - 1), d, 0);
        };
        break;
      case GameEngine::MODE_035_SUBTACT_FRAC_WITH_LIKE_DENOM:
      case GameEngine::MODE_038_SUBTRAC_FRAC_WITH_LIKE_DENOM:
        sign = Operand::MINUS, leftInput = false, op = Op::Subtract;
        draw = [&] {
          // t1 starts at 2 so that a smaller right numerator exists, and that requires d of at
          // least 3. The difference stays between 0 and 1, so no whole-part input is needed.
          int32_t d = R(3, M), t1 = R(2, d - 1);
          L.setFration(t1, d, 0);
          Rt.setFration(R(1, t1 - 1), d, 0);
        };
        break;
      case GameEngine::MODE_035_ADD_MIXED_NUM_WITH_LIKE_DENOM:
      case GameEngine::MODE_038_ADD_MIXED_NUM_WITH_LIKE_DENOM:
        sign = Operand::PLUS, leftInput = true, op = Op::Add, redraw = Redraw::WholeResult;
        // This row replaces the general limits: 100 and 99 in range 1, 20 and 19 in the other
        // ranges.
        M = range == 1 ? 100 : 20, W = range == 1 ? 99 : 19;
        draw = [&] {
          int32_t w1 = R(0, W), d = R(2, M), t1 = R(1, d - 1);
          L.setFration(t1, d, w1);
          int32_t w2 = R(0, W), t2 = R(1, d - 1);
          Rt.setFration(t2, d, w2);
        };
        break;
      case GameEngine::MODE_035_SUBTRACT_MIXED_NUM_WITH_LIKE_DENOM:
      case GameEngine::MODE_038_SUBTRACT_MIXED_NUM_WITH_LIKE_DENOM:
        // Besides a whole result, a whole right operand is rejected here, since the right
        // numerator may come out as a multiple of the denominator.
        sign = Operand::MINUS, leftInput = true, op = Op::Subtract, redraw = Redraw::WholeResultOrRightOperand;
        M = range == 1 ? 100 : 20, W = range == 1 ? 99 : 19;
        draw = [&] { mixedLikeSubtraction(R(0, W)); };
        break;
      case GameEngine::MODE_041_ADD_FRAC_WITH_LIKE_DENOM:
        sign = Operand::PLUS, leftInput = true, op = Op::Add, redraw = Redraw::WholeResult;
        draw = [&] {
          // The argument is the chance of no whole part, so about four in five of these operands
          // are mixed numbers.
          int32_t w1 = maybeWhole(0.2), d = R(2, M), t1 = R(1, d - 1);
          L.setFration(t1, d, w1);
          int32_t w2 = maybeWhole(0.2), t2 = R(1, d - 1);
          Rt.setFration(t2, d, w2);
        };
        break;
      case GameEngine::MODE_041_SUBTRAC_FRAC_WITH_LIKE_DENOM:
        sign = Operand::MINUS, leftInput = true, op = Op::Subtract, redraw = Redraw::WholeResultOrRightOperand;
        draw = [&] {
          mixedLikeSubtraction(maybeWhole(0.1));
          // Dropping the whole part can only lower the right number, so it still lies below the
          // left one.
          if (P() < 0.1) Rt.mValueLeft(0);
        };
        break;
      case GameEngine::MODE_035_ADD_FRAC_WITH_UNLIKE_DENOM:
      case GameEngine::MODE_038_ADD_FRAC_WITH_UNLIKE_DENOM:
        sign = Operand::PLUS, byType = true, op = Op::Add, preserve = false, redraw = Redraw::WholeResult;
        M = range == 1 ? 20 : 10;
        draw = [&] {
          int32_t d1 = R(2, M), t1 = R(1, d1 - 1);
          L.setFration(t1, d1, 0);
          int32_t d2;
          // Draws again until the denominators differ; M is at least 10 here, so another value
          // exists.
          do d2 = R(2, M);
          while (d2 == d1);
          Rt.setFration(R(1, d2 - 1), d2, 0);
        };
        break;
      case GameEngine::MODE_035_SUBTRAC_FRAC_WITH_UNLIKE_DENOM:
      case GameEngine::MODE_038_SUBTRAC_FRAC_WITH_UNLIKE_DENOM:
        sign = Operand::MINUS, leftInput = false, op = Op::Subtract, preserve = false, redraw = Redraw::WholeResult;
        M = range == 1 ? 20 : 10;
        draw = [&] {
          int32_t d1, t1, d2, t2;
          do {
            d1 = R(2, M);
            t1 = R(1, d1 - 1);
            do d2 = R(2, M);
            while (d2 == d1);
            t2 = R(1, d2 - 1);
          } while (t1 * d2 == t2 * d1);
          // The cross products compare the fractions without division. For 1/2 and 2/3 they are 4
          // and 3, so 2/3 goes to the left and the difference is 1/6.
          if (t2 * d1 < t1 * d2) {
            L.setFration(t1, d1, 0);
            Rt.setFration(t2, d2, 0);
          } else {
            L.setFration(t2, d2, 0);
            Rt.setFration(t1, d1, 0);
          }
        };
        break;
      case GameEngine::MODE_035_ADD_FRAC_WITH_DENOM_10_100:
        // Whole-part input is offered because the sum can pass 1: 9/10 and 99/100 make 189/100. No
        // redraw rule is set, so a whole sum such as 3/10 + 70/100 is accepted whichever term is
        // hidden.
        sign = Operand::PLUS, leftInput = true, op = Op::Add, preserve = false;
        draw = [&] {
          // Tenths and hundredths change sides with even chance, so the two denominators always
          // differ.
          if (P() < 0.5) {
            L.setFration(R(1, 9), 10, 0);
            Rt.setFration(R(1, 99), 100, 0);
          } else {
            L.setFration(R(1, 99), 100, 0);
            Rt.setFration(R(1, 9), 10, 0);
          }
        };
        break;
      case GameEngine::MODE_035_ADD_MIXED_NUM_WITH_UNLIKE_DENOM:
      case GameEngine::MODE_038_ADD_MIXED_NUM_WITH_UNLIKE_DENOM:
        sign = Operand::PLUS, leftInput = true, op = Op::Add, preserve = false, redraw = Redraw::WholeResult;
        // M is assigned before W, so W follows the new limit; swapping the two would derive it
        // from the general one.
        M = range == 2 ? 100 : range == 1 ? 20 : 10, W = M - 1;
        draw = [&] {
          int32_t w1 = R(0, W), d1 = R(2, M), t1 = R(1, d1 - 1);
          L.setFration(t1, d1, w1);
          int32_t w2 = R(0, W), d2;
          do d2 = R(2, M);
          while (d2 == d1);
          Rt.setFration(R(1, d2 - 1), d2, w2);
        };
        break;
      case GameEngine::MODE_035_SUBTRACT_MIXED_NUM_WITH_UNLIKE_DENOM:
      case GameEngine::MODE_038_SUBTRACT_MIXED_NUM_WITH_UNLIKE_DENOM:
        sign = Operand::MINUS, leftInput = true, op = Op::Subtract, preserve = false, redraw = Redraw::WholeResult;
        M = range == 2 ? 100 : range == 1 ? 20 : 10, W = M - 1;
        // The second argument 0 selects the even draw, here from 0 to W.
        draw = [&] { unlikeSubtraction(0, 0); };
        break;
      case GameEngine::MODE_041_ADD_FRAC_WITH_UNLIKE_DENOM:
        sign = Operand::PLUS, leftInput = true, op = Op::Add, preserve = false, redraw = Redraw::WholeResult;
        draw = [&] {
          int32_t w1 = maybeWhole(0.2), d1 = R(2, M), t1 = R(1, d1 - 1);
          L.setFration(t1, d1, w1);
          int32_t w2 = maybeWhole(0.2), d2;
          do d2 = R(2, M);
          while (d2 == d1);
          Rt.setFration(R(1, d2 - 1), d2, w2);
        };
        break;
      case GameEngine::MODE_041_SUBTRAC_FRAC_WITH_UNLIKE_DENOM:
        sign = Operand::MINUS, leftInput = true, op = Op::Subtract, preserve = false, redraw = Redraw::WholeResult;
        // With 0.1 about nine in ten numbers get a whole part; the first argument then has no
        // effect.
        draw = [&] { unlikeSubtraction(0, 0.1); };
        break;
      case GameEngine::MODE_039_MULT_FRACTIONS:
      case GameEngine::MODE_039_DIVIDE_FRACTIONS: {
        bool divide = self.mConfigTaskMode() == GameEngine::MODE_039_DIVIDE_FRACTIONS;
        // A product of two proper fractions stays below 1 and needs no whole part. A quotient may
        // exceed it: 3/4 divided by 1/2 reduces to 3/2 and is then split into 1 1/2, so division
        // also sets reduce, mixed and byType.
        sign = divide ? Operand::DIVIDE : Operand::MULTIPLY, op = divide ? Op::Divide : Op::Multiply;
        leftInput = false, byType = divide, reduce = divide, mixed = divide;
        redraw = divide ? Redraw::IntegerResult : Redraw::None;
        M = range == 1 ? 20 : 10;
        draw = [&] {
          int32_t d1 = R(2, M), t1 = R(1, d1 - 1);
          L.setFration(t1, d1, 0);
          int32_t d2 = R(2, M), t2 = R(1, d2 - 1);
          Rt.setFration(t2, d2, 0);
        };
        break;
      }
      case GameEngine::MODE_039_MULT_MIXED_NUM_BY_FRAC:
        sign = Operand::MULTIPLY, leftInput = true, op = Op::Multiply, reduce = true, redraw = Redraw::IntegerResult;
        M = range == 0 ? 6 : range == 1 ? 10 : 20, W = M - 1;
        draw = [&] {
          // An even chance decides which factor is the mixed number. Its whole part starts at 1,
          // so exactly one factor has a whole part.
          if (P() < 0.5) {
            int32_t w = R(1, W), d1 = R(2, M), t1 = R(1, d1 - 1);
            L.setFration(t1, d1, w);
            int32_t d2 = R(2, M), t2 = R(1, d2 - 1);
            Rt.setFration(t2, d2, 0);
          } else {
            int32_t d1 = R(2, M), t1 = R(1, d1 - 1);
            L.setFration(t1, d1, 0);
            int32_t w = R(1, W), d2 = R(2, M), t2 = R(1, d2 - 1);
            Rt.setFration(t2, d2, w);
          }
        };
        break;
      case GameEngine::MODE_039_MULT_MIXED_NUMBERS:
      case GameEngine::MODE_039_DIVIDE_FRAC_AND_MIXED_NUMBERS:
      case GameEngine::MODE_041_MULT_FRAC_AND_MIXED_NUM:
      case GameEngine::MODE_041_DIVIDE_FRAC_AND_MIXED_NUM: {
        int32_t mode = self.mConfigTaskMode();
        // Four modes share this row; the mode selects the operation and, separately, whether the
        // result is split into whole part and fraction.
        bool divide = mode == GameEngine::MODE_039_DIVIDE_FRAC_AND_MIXED_NUMBERS ||
                      mode == GameEngine::MODE_041_DIVIDE_FRAC_AND_MIXED_NUM;
        sign = divide ? Operand::DIVIDE : Operand::MULTIPLY, op = divide ? Op::Divide : Op::Multiply;
        leftInput = true, reduce = true, redraw = Redraw::IntegerResult;
        // The grade-6 rows show the result as a mixed number.
        mixed = mode == GameEngine::MODE_041_MULT_FRAC_AND_MIXED_NUM || mode == GameEngine::MODE_041_DIVIDE_FRAC_AND_MIXED_NUM;
        M = range == 0 ? 6 : range == 1 ? 10 : 20, W = M - 1;
        // Copies the lambda, whose references still point to the limits set just above.
        draw = twoMixed;
        break;
      }
      default:
        // NOTE: a mode of no row would test the unchanged fractions against the ring for ever; it is refused.
        self.refuseMode();
        return;
    }
    // Done once per outer draw, before the row is drawn, because sign and input layout depend on
    // the mode and the hidden type, not on the numbers.
    display.step3SetOperatorSign(sign);
    display.mWithLeftInput(byType ? type == kResult : leftInput);
    // The row's draws and operation, again from the first draw while a redraw rule holds.
    for (int rowDraws = 1;; ++rowDraws) {
      draw();
      switch (op) {
        case Op::Add: self.mResultFraction(fractions.add(L, Rt, preserve)); break;
        case Op::Subtract: self.mResultFraction(fractions.subtract(L, Rt, preserve)); break;
        case Op::Multiply: self.mResultFraction(fractions.multiply(L, Rt)); break;
        case Op::Divide: self.mResultFraction(fractions.divide(L, Rt)); break;
      }
      Fraction res = self.mResultFraction();
      // Must come before the redraw test: 3/4 divided by 1/4 is first 12/4 and shows its
      // denominator of 1 only when reduced to 3/1.
      if (reduce) res.reduceFractionAsInteger();
      bool again = false;
      switch (redraw) {
        case Redraw::None: break;
        // A whole number is accepted where it is the hidden term; in a shown place it causes
        // another draw.
        case Redraw::WholeResult: again = res.mValueTop() == 0 && type != kResult; break;
        case Redraw::WholeResultOrRightOperand:
          again = (res.mValueTop() == 0 && type != kResult) || (Rt.mValueTop() == 0 && type != kRight);
          break;
        case Redraw::IntegerResult: again = res.mValueBottom() == 1 && type != kResult; break;
      }
      // At the cap the last row is taken even if its redraw rule still asks for another.
      if (!again || rowDraws >= kMaxRowDraws) break;
    }
    // Left until the row is accepted, so that the redraw test sees the reduced, unsplit result.
    if (mixed) self.mResultFraction().calcLeft();
    // 4. The hidden fraction's record.
    Fraction hidden = self.hiddenFraction();
    if (!hidden.raw()) hidden = self.mResultFraction();
    // The record holds the hidden fraction alone. With the result hidden, 1/8 + 4/8 and 2/8 + 3/8
    // leave the same record, so the second counts as a repeat even though its operands differ.
    cx.setAt(record, FractionTaskManagerBase::RESULT_TOP, hidden.mValueTop());
    cx.setAt(record, FractionTaskManagerBase::RESULT_BOTTOM, hidden.mValueBottom());
    cx.setAt(record, FractionTaskManagerBase::RESULT_LEFT, hidden.mValueLeft());
    // 5.
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  // Runs after the loop so that the ring receives the accepted row and none of the rejected ones.
  self.updateDontRepeatList(task);
  self.clearAnswerFlags();
}

// ---- Display ----

namespace {
// Gathers the four display parts of one fraction, so that layout code can treat the three places
// alike. A key other than the two operands yields the result group, so callers check knownType
// first.
tasks::FractionGroup groupOf(ThreeFractionsRenderer self, int32_t which) {
  switch (which) {
    case kLeftOp:
      return {self.mLFracLeftOperand(), self.mLFracTopOperand(), self.mLFracSeparator(), self.mLFracBottomOperand()};
    case kRight:
      return {self.mRFracLeftOperand(), self.mRFracTopOperand(), self.mRFracSeparator(), self.mRFracBottomOperand()};
    default:
      return {self.mResFracLeftOperand(), self.mResFracTopOperand(), self.mResFracSeparator(),
              self.mResFracBottomOperand()};
  }
}

// The counterpart of groupOf for the values; it has the same fallback to the result and takes the
// same keys.
Fraction fractionOf(ThirdGradeFractionsManager m, int32_t which) {
  return which == kLeftOp ? m.mLOperandFraction() : which == kRight ? m.mROperandFraction() : m.mResultFraction();
}

bool knownType(int32_t type) { return type == kResult || type == kRight || type == kLeftOp; }

// The row's groups from left to right, named as the task types name the fraction they hide.
constexpr int32_t kRow[] = {kLeftOp, kRight, kResult};
}  // namespace

void ThreeFractionsRenderer_ctor(ThreeFractionsRenderer self, ThreeFractionsManager taskManager_, MethodEnv* env) {
  ThirdGradeFractionsRenderer::constructSuper(env, self, taskManager_);
}

void ThreeFractionsRenderer_step4PrepareConfiguredTaskForDisplay(ThreeFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  ThirdGradeFractionsManager m = self.mNativeTaskManager();
  GameView gv = self.mGameView();
  // 1, 2.
  self.mEquals().setValue(Operand::EQUALS);
  self.TASK_POSITION_LEFT(50);
  self.TASK_POSITION_TOP(AppSettingsClass::of(cx).USE_MATH_SHOT() ? 250 : 310);
  int32_t type = m.mTaskType();
  // 3. The shown groups' values.
  if (knownType(type)) {
    // The shown values are written before the layout, and the hidden group is skipped so that the
    // answer does not appear on the display.
    for (int32_t g : kRow) {
      if (g != type) tasks::showValues(groupOf(self, g), fractionOf(m, g));
    }
  }
  // 4, 5.
  self.mOperandHeight(self.scaledOperandHeight());
  // With an unknown type the operand height is still set, but nothing is placed.
  if (!knownType(type)) return;
  double Q = self.TASK_POSITION_TOP(), H = self.mOperandHeight(), G = self.mGap(), S = self.mFracInputButtonSize();
  tasks::FractionGroup left = groupOf(self, kLeftOp), right = groupOf(self, kRight), result = groupOf(self, kResult);
  tasks::FractionGroup hidden = groupOf(self, type);
  // The hidden group's bar y by the table; its numerator and denominator y are set once the row is placed.
  auto placeHidden = [&](double cursor, double barY) {
    double x = cursor;
    cx.set(hidden.bar, "width"_name, self.mDefaultSeparatorWidth());
    // The button is centred on the operand line: with H 80 and S 60 it sits 10 below Q.
    moveTo(cx, gv.mBtnFracInputLeft(), x, Q + (H - S) / 2);
    if (self.mWithLeftInput()) x += S + G;
    moveTo(cx, hidden.bar, x, barY);
    // When the buttons are lower than an operand by more than the gap, they are centred in an
    // operand's height above and below the bar; otherwise half a gap separates them from it. With
    // H 80, S 60, G 10 and barY 300, the upper button is at 230.
    bool fits = S < H - G;
    double h = tasks::height(cx, hidden.bar);
    moveTo(cx, gv.mBtnFracInputTop(), x, fits ? barY - S - (H - S) / 2 : barY - S - self.mHalfGap());
    moveTo(cx, gv.mBtnFracInputBottom(), x, fits ? barY + h + (H - S) / 2 : barY + h + self.mHalfGap());
    // The next free x, counted from the default bar width, since nothing has been written yet.
    return x + self.mDefaultSeparatorWidth() + G;
  };
  auto sign = [&](Operand o, double cursor) {
    moveTo(cx, o, cursor, Q);
    return cursor + width(cx, o) + G;
  };
  // The groups must be placed from left to right: besides passing x along, a hidden right operand
  // or result takes its bar's y from the group placed before it.
  double x = self.TASK_POSITION_LEFT();
  // Left group.
  if (type == kLeftOp) x = placeHidden(x, Q + (H - tasks::height(cx, left.bar)) / 2);
  else x = tasks::placeShown(cx, left, m.mLOperandFraction(), x, Q, H, G, nullptr);
  x = sign(self.mOperator(), x);
  // Right group.
  if (type == kRight) x = placeHidden(x, yOf(cx, left.bar));
  else x = tasks::placeShown(cx, right, m.mROperandFraction(), x, Q, H, G, type == kResult ? &left : nullptr);
  x = sign(self.mEquals(), x);
  // Result group.
  if (type == kResult) x = placeHidden(x, yOf(cx, right.bar));
  else x = tasks::placeShown(cx, result, m.mResultFraction(), x, Q, H, G, type == kRight ? &left : &right);
  // 7. The hidden group's parts, cleared, on the lines of the group the table names.
  const tasks::FractionGroup& lines = type == kLeftOp ? right : left;
  // Clearing removes what was written for an earlier task. The y values are copied last because a
  // hidden left operand takes its lines from the right group, which is placed after it.
  hidden.left.clear();
  hidden.top.clear();
  hidden.bottom.clear();
  setY(cx, hidden.left, Q);
  setY(cx, hidden.top, yOf(cx, lines.top));
  setY(cx, hidden.bottom, yOf(cx, lines.bottom));
}

void ThreeFractionsRenderer_step5ShowTask(ThreeFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  ThirdGradeFractionsManager m = self.mNativeTaskManager();
  int32_t type = m.mTaskType();
  if (knownType(type)) {
    for (int32_t g : kRow) {
      tasks::FractionGroup group = groupOf(self, g);
      if (g != type) {
        tasks::showShown(cx, group, fractionOf(m, g));
      } else {
        // The empty parts of the hidden group stay out of sight, and its bar alone marks the place
        // next to the input buttons.
        setVisible(cx, group.left, false);
        setVisible(cx, group.top, false);
        setVisible(cx, group.bottom, false);
        setVisible(cx, group.bar, true);
      }
    }
    setVisible(cx, self.mOperator(), true);
    setVisible(cx, self.mEquals(), true);
  }
  self.showInputButtons();
}

// The hidden group fitted to what was written; what stands right of it moves along so that nothing lies under an
// input button.
void ThreeFractionsRenderer_step9SetFinalPositionAndShowAnswer(ThreeFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  ThirdGradeFractionsManager m = self.mNativeTaskManager();
  int32_t type = m.mTaskType();
  if (!knownType(type)) return;
  // 1 to 7.
  double barRight = self.layoutAnswer();
  // A hidden result is the last group of the row, so nothing to its right has to move.
  if (type == kResult) return;
  // 8.
  double G = self.mGap(), S = self.mFracInputButtonSize();
  double cursor = barRight + G;
  tasks::FractionGroup hidden = groupOf(self, type);
  // Until the task is completed, room for a button is kept after each visible part. With the bar
  // ending at 300 and G 10 the cursor is 310; a numerator at 250, 40 wide, with S 60 reaches 350
  // and moves it to 360. The denominator is then measured against that new position.
  if (!m.mCurrentTaskCompleted()) {
    for (Operand o : {hidden.top, hidden.bottom}) {
      if (visible(cx, o) && xOf(cx, o) + width(cx, o) + S > cursor) cursor = xOf(cx, o) + width(cx, o) + S + G;
    }
  }
  // 9. x only: the shown groups keep their bar widths.
  auto shiftSign = [&](Operand o) {
    // Each shift advances the shared cursor, so the calls below must follow the order of the row.
    setX(cx, o, cursor);
    cursor += width(cx, o) + G;
  };
  auto shiftGroup = [&](int32_t g) {
    tasks::FractionGroup group = groupOf(self, g);
    Fraction f = fractionOf(m, g);
    // The wider of numerator and denominator sets the group's width, and the narrower one is
    // centred: widths of 20 and 40 put the first 10 to the right of the bar's start.
    double wt = width(cx, group.top), wb = width(cx, group.bottom), w = std::max(wt, wb);
    // A whole part of 0 takes no room; otherwise the bar starts directly after the whole part's
    // width.
    if (f.mValueLeft() != 0) {
      setX(cx, group.left, cursor);
      cursor += width(cx, group.left);
    }
    setX(cx, group.bar, cursor);
    setX(cx, group.top, cursor + (w - wt) / 2);
    setX(cx, group.bottom, cursor + (w - wb) / 2);
    cursor += w + G;
  };
  // The sign and the right operand move only when the left operand is hidden; the equals sign and
  // the result move in both remaining cases.
  if (type == kLeftOp) {
    shiftSign(self.mOperator());
    shiftGroup(kRight);
  }
  shiftSign(self.mEquals());
  shiftGroup(kResult);
}

Operand ThreeFractionsRenderer_answerPart(ThreeFractionsRenderer self, int32_t part_, MethodEnv*) {
  int32_t type = self.mNativeTaskManager().mTaskType();
  if (!knownType(type)) return Operand(nullptr);
  tasks::FractionGroup g = groupOf(self, type);
  // Any part other than the numerator or denominator gives the whole-part operand. An unknown type
  // has already returned a null Operand, which callers must expect.
  return part_ == FractionTaskManagerBase::RESULT_TOP ? g.top : part_ == FractionTaskManagerBase::RESULT_BOTTOM ? g.bottom : g.left;
}

DisplayObject* ThreeFractionsRenderer_answerBar(ThreeFractionsRenderer self, MethodEnv*) {
  int32_t type = self.mNativeTaskManager().mTaskType();
  // Null for an unknown type, because groupOf would otherwise hand out the result's bar.
  return knownType(type) ? groupOf(self, type).bar : nullptr;
}

}  // namespace qz::abc_app
