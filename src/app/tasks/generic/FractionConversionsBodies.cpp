// Compiled bodies of the fraction families with a whole or decimal number: fractions times or divided by whole
// numbers (FractionsWholeNumbersManager), decimals written as fractions (NumbersToFractionsManager) and fractions
// written as decimals (FractionsToNumbersManager), with their displays.
#include "app/AppSettings.h"
#include "app/Fraction.h"
#include "app/FractionsToNumbersManager.h"
#include "app/FractionsToNumbersRenderer.h"
#include "app/FractionsWholeNumbersManager.h"
#include "app/FractionsWholeNumbersRenderer.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/NumbersToFractionsManager.h"
#include "app/NumbersToFractionsRenderer.h"
#include "app/Operand.h"
#include "app/tasks/FractionRows.h"
#include "app/tasks/TaskSupport.h"
#include "vm/builtins/array/ArrayObject.h"

#include <algorithm>
#include <array>

namespace qz::abc_app {
using namespace as;
using tasks::moveTo;
using tasks::setVisible;
using tasks::setX;
using tasks::setY;
using tasks::width;
using tasks::yOf;

namespace {
// Generates and displays three kinds of task: a fraction multiplied or divided with a whole
// number, a decimal to be written as a fraction, and a fraction to be written as a decimal. Each
// manager draws numbers in a loop until their record is new or the draws run out, then adds the
// record to the list of used tasks. Its renderer reads the accepted numbers back from the manager,
// sets the values first, places the terms from left to right by their widths and then makes them
// visible. The first two kinds share a base class that handles the fraction answer, while the
// third checks and shows its decimal answer here.
double rowTop(AotBody& cx) { return AppSettingsClass::of(cx).USE_MATH_SHOT() ? 250 : 310; }

// Stores the result, not the operands. Two tasks with equal results therefore make the same
// record: 3/4 x 2 and 1/2 x 3 are both 3/2. The array is overwritten on each draw, so a rejected
// draw leaves nothing behind.
void writeRecord(AotBody& cx, ScriptValue record, Fraction f) {
  cx.setAt(record, FractionTaskManagerBase::RESULT_TOP, f.mValueTop());
  cx.setAt(record, FractionTaskManagerBase::RESULT_BOTTOM, f.mValueBottom());
  cx.setAt(record, FractionTaskManagerBase::RESULT_LEFT, f.mValueLeft());
}
}  // namespace

// ---- Fractions and whole numbers ----

void FractionsWholeNumbersManager_ctor(FractionsWholeNumbersManager self, MethodEnv* env) {
  AotBody cx(env);
  FractionTaskManagerBase::constructSuper(env, self);
  // One Fraction object serves all tasks and is refilled by each draw. It starts as 0/1, which
  // keeps the denominator from being zero before the first task.
  self.mLOperandFraction(Fraction::make(cx, 0, 1, 0));
  self.mNativeTaskRenderer(FractionsWholeNumbersRenderer::make(cx, self));
  // The same renderer under the type of the base class, next to the field with its own type.
  self.mFractionRenderer(self.mNativeTaskRenderer());
}

void FractionsWholeNumbersManager_step3GenerateTask(FractionsWholeNumbersManager self, MethodEnv* env) {
  AotBody cx(env);
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  FractionsWholeNumbersRenderer display = self.mNativeTaskRenderer();
  FractionClass fractions = FractionClass::of(cx);
  // The bounds of the range: A for the one-digit factor mode, B and C for the others.
  int32_t range = self.mTaskRange();
  // Upper bounds by range. A knows two steps, B stops at 20 from range 2 on, and C goes on to 50
  // from range 3.
  int32_t A = range == 0 ? 10 : 20, B = range == 0 ? 6 : range == 1 ? 10 : 20,
          C = range == 0 ? 6 : range == 1 ? 10 : range == 2 ? 20 : 50;
  // 1.
  ScriptValue record = cx.newArray();
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  // Cleared once for each task and not for each draw, as the loop itself only ever sets it to
  // true.
  self.mSwapOperatorsOrder(false);
  enum class Order { Drawn, FractionFirst, WholeFirst };
  enum class Op { Multiply, Divide, DivideWhole };
  for (int32_t draws = 1;; ++draws) {
    // 2. Sign, whole-part input, order, then w, d, n, k.
    int32_t sign, wMax, dMax, kMax;
    bool leftInput = true;
    Order order = Order::Drawn;
    Op op = Op::Multiply;
    // Each mode sets the sign, the largest whole part, denominator and whole number, and, for
    // division, a fixed order. A wMax of 0 means a plain fraction without a whole part.
    switch (self.mConfigTaskMode()) {
      case GameEngine::MODE_035_MULTIPLY_FRAC_BY_1DIGIT_WHOLE_NUM:
        sign = Operand::MULTIPLY, wMax = 0, dMax = A, kMax = 9;
        break;
      case GameEngine::MODE_039_MULT_FRAC_BY_WHOLE_NUM:
        sign = Operand::MULTIPLY, wMax = 0, dMax = B, kMax = B;
        break;
      case GameEngine::MODE_039_MULT_MIXED_NUM_BY_WHOLE_NUM:
        sign = Operand::MULTIPLY, wMax = B - 1, dMax = B, kMax = B;
        break;
      case GameEngine::MODE_039_DIVIDE_FRAC_BY_WHOLE_NUM:
        // No input for a whole part is needed here: a proper fraction divided by 2 or more stays
        // below 1, as in 3/4 : 2 = 3/8.
        sign = Operand::DIVIDE, leftInput = false, order = Order::FractionFirst, op = Op::Divide;
        wMax = 0, dMax = B, kMax = B;
        break;
      case GameEngine::MODE_039_DIVIDE_WHOLE_NUM_BY_FRAC:
        sign = Operand::DIVIDE, order = Order::WholeFirst, op = Op::DivideWhole, wMax = 0, dMax = B, kMax = B;
        break;
      case GameEngine::MODE_041_MULT_MIXED_NUM_BY_WHOLE_NUM:
        sign = Operand::MULTIPLY, wMax = C - 1, dMax = C, kMax = C;
        break;
      case GameEngine::MODE_041_DIVIDE_MIXED_NUM_BY_WHOLE_NUM:
        sign = Operand::DIVIDE, order = Order::FractionFirst, op = Op::Divide, wMax = C - 1, dMax = C, kMax = C;
        break;
      default:
        // NOTE: a mode of no row would test the previous result against the ring for ever; it is refused.
        self.refuseMode();
        return;
    }
    display.mWithLeftInput(leftInput);
    display.step3SetOperatorSign(sign);
    // Once a rejected draw has put the whole number first, it stays first.
    if (order == Order::Drawn && tasks::random(cx) > 0.5) self.mSwapOperatorsOrder(true);
    // For division the order shown must agree with op, because 3 : 3/4 is 4 while 3/4 : 3 is 1/4.
    // Only multiplication may take either order.
    if (order == Order::WholeFirst) self.mSwapOperatorsOrder(true);
    // A mixed-number mode can also draw 0 here and then gives a plain fraction.
    int32_t w = wMax > 0 ? R(0, wMax) : 0;
    // d must be drawn before n, whose upper bound d - 1 keeps the fraction proper. As d is at
    // least 2, the bounds of n are never reversed. The fraction is not reduced, so 2/4 can appear
    // in a task.
    int32_t d = R(2, dMax), n = R(1, d - 1), k = R(2, kMax);
    self.mLOperandFraction().setFration(n, d, w);
    self.mNumOperand2(k);
    // An improper fraction in lowest terms with whole part 0: 3/4 x 2 = 3/2.
    Fraction f = self.mLOperandFraction();
    // The argument order differs on purpose: the last call takes the whole number first, as the
    // dividend. A mixed number counts with its whole part, so 1 3/4 : 2 is 7/4 : 2 = 7/8.
    self.mResultFraction(op == Op::Multiply ? fractions.multiplyByInteger(f, k)
                         : op == Op::Divide ? fractions.divideByInteger(f, k)
                                            : fractions.divideIntegerByFraction(k, f));
    self.mResultFraction().reduceFractionAsInteger();
    // 3.
    writeRecord(cx, record, self.mResultFraction());
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  // 4.
  self.updateDontRepeatList(task);
  // Done once the task is settled, so that no flag of the previous answer carries over into the
  // new one.
  self.clearAnswerFlags();
}

namespace {
// The one list of the question's objects, used for adding and for hiding them. It reads the fields
// at each call, so it may be used only after step1Initialize has filled them.
std::array<ScriptObject*, 7> wholeNumbersRow(FractionsWholeNumbersRenderer self) {
  return {self.mLFracLeftOperand().raw(), self.mLFracTopOperand().raw(), self.mLFracSeparator(),
          self.mLFracBottomOperand().raw(), self.mOperator().raw(), self.mOperand2().raw(), self.mEquals().raw()};
}
}  // namespace

void FractionsWholeNumbersRenderer_ctor(FractionsWholeNumbersRenderer self, FractionsWholeNumbersManager taskManager_,
                                        MethodEnv* env) {
  // Set ahead of the base constructor, so that steps run from there can reach the manager.
  self.mNativeTaskManager(taskManager_);
  FractionTaskRendererBase::constructSuper(env, self, taskManager_);
}

void FractionsWholeNumbersRenderer_step1Initialize(FractionsWholeNumbersRenderer self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  self.mLFracLeftOperand(Operand::make(cx, app));
  self.mLFracTopOperand(Operand::make(cx, app));
  // The bar is a plain display object and not an Operand, which is why the row is handled as
  // ScriptObject pointers.
  self.mLFracSeparator(tasks::fractionBar(cx));
  self.mLFracBottomOperand(Operand::make(cx, app));
  self.mOperator(Operand::make(cx, app));
  self.mOperand2(Operand::make(cx, app));
  self.mEquals(Operand::make(cx, app));
  self.mEquals().setValue(Operand::EQUALS);
  for (ScriptObject* o : wholeNumbersRow(self)) cx.call(self.mGameView(), "addChildAt"_name, o, 1);
  // Comes last, so the question's terms are already in the view when the answer objects are made.
  self.createAnswerObjects();
}

void FractionsWholeNumbersRenderer_step2HideTask(FractionsWholeNumbersRenderer self, MethodEnv* env) {
  AotBody cx(env);
  for (ScriptObject* o : wholeNumbersRow(self)) setVisible(cx, o, false);
  // The row above covers the question only; the base step is still needed for the rest.
  self.super_step2HideTask(env);
}

void FractionsWholeNumbersRenderer_step3SetOperatorSign(FractionsWholeNumbersRenderer self, int32_t operator__,
                                                        MethodEnv*) {
  // Only the value is set. The operator's width depends on it, so this has to happen before step4
  // places the terms.
  self.mOperator().setValue(operator__);
}

// The fraction and the whole number in the drawn order, the sign between them, then the equals sign and the
// empty answer.
void FractionsWholeNumbersRenderer_step4PrepareConfiguredTaskForDisplay(FractionsWholeNumbersRenderer self,
                                                                        MethodEnv* env) {
  AotBody cx(env);
  FractionsWholeNumbersManager m = self.mNativeTaskManager();
  // 1.
  self.mEquals().setValue(Operand::EQUALS);
  self.TASK_POSITION_LEFT(50);
  self.TASK_POSITION_TOP(rowTop(cx));
  double Q = self.TASK_POSITION_TOP(), G = self.mGap();
  // 2, 3.
  tasks::FractionGroup fraction{self.mLFracLeftOperand(), self.mLFracTopOperand(), self.mLFracSeparator(),
                                self.mLFracBottomOperand()};
  // The values go in before anything is placed, because each position follows from the width of
  // the terms to its left.
  tasks::showValues(fraction, m.mLOperandFraction());
  self.mOperand2().setFloatValue(m.mNumOperand2());
  self.mOperandHeight(self.scaledOperandHeight());
  double H = self.mOperandHeight();
  // Places one term and returns the x of the next: at x = 50 with a width of 40 and a gap of 10
  // the next term starts at 100.
  auto term = [&](Operand o, double x) {
    moveTo(cx, o, x, Q);
    return x + width(cx, o) + G;
  };
  // 4 to 7.
  double x = self.TASK_POSITION_LEFT();
  // Exactly one of the two swap blocks runs, so the whole number and the sign are placed once,
  // either before the fraction as in 2 x 3/4 or after it as in 3/4 x 2.
  if (m.mSwapOperatorsOrder()) {
    x = term(self.mOperand2(), x);
    x = term(self.mOperator(), x);
  }
  x = tasks::placeShown(cx, fraction, m.mLOperandFraction(), x, Q, H, G, nullptr);
  if (!m.mSwapOperatorsOrder()) {
    x = term(self.mOperator(), x);
    x = term(self.mOperand2(), x);
  }
  // From here x is the left edge of the answer. The answer takes its three heights from the
  // question's fraction, so both bars and both pairs of numbers line up; this works only after
  // placeShown has moved that fraction.
  x = term(self.mEquals(), x);
  // 8.
  self.placeAnswer(x, yOf(cx, fraction.bar), yOf(cx, fraction.top), yOf(cx, fraction.bottom));
}

void FractionsWholeNumbersRenderer_step5ShowTask(FractionsWholeNumbersRenderer self, MethodEnv* env) {
  AotBody cx(env);
  // Gets the same fraction that step4 used for the layout, so the parts shown agree with the
  // places given to them.
  tasks::showShown(cx, {self.mLFracLeftOperand(), self.mLFracTopOperand(), self.mLFracSeparator(),
                        self.mLFracBottomOperand()},
                   self.mNativeTaskManager().mLOperandFraction());
  setVisible(cx, self.mOperator(), true);
  setVisible(cx, self.mOperand2(), true);
  setVisible(cx, self.mEquals(), true);
  // The answer starts as a bare bar: its numbers stay hidden while the bar marks where they
  // belong, and the input buttons are shown last.
  setVisible(cx, self.mResFracLeftOperand(), false);
  setVisible(cx, self.mResFracTopOperand(), false);
  setVisible(cx, self.mResFracBottomOperand(), false);
  setVisible(cx, self.mResFracSeparator(), true);
  self.showInputButtons();
}

// ---- Decimals to fractions ----

void NumbersToFractionsManager_ctor(NumbersToFractionsManager self, MethodEnv* env) {
  AotBody cx(env);
  FractionTaskManagerBase::constructSuper(env, self);
  // The renderer is made only after the base part exists, as it receives this manager.
  self.mNativeTaskRenderer(NumbersToFractionsRenderer::make(cx, self));
  self.mFractionRenderer(self.mNativeTaskRenderer());
}

void NumbersToFractionsManager_step3GenerateTask(NumbersToFractionsManager self, MethodEnv* env) {
  AotBody cx(env);
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  // 1.
  ScriptValue record = cx.newArray();
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  // Each pass refills the same record and the same result fraction, so after the loop they hold
  // the accepted draw, or the last one if the limit was reached.
  for (int32_t draws = 1;; ++draws) {
    // 2. The whole part, then one draw for how many decimals the numerator gives.
    int32_t w, v, d;
    bool snap = true;
    double p;
    switch (self.mConfigTaskMode()) {
      case GameEngine::MODE_027_CONVERT_DECIMALS_TO_FRACTIONS:
        // One draw p picks the shape of the decimal part. With w = 3, p = 0.1 gives v from 1 to 9,
        // so 7 reads 3.07; p = 0.25 gives a multiple of ten, so 70 reads 3.7; from 0.3 on any v
        // from 1 to 99 may come. v is never 0, so there is always a decimal part.
        w = R(0, 9), p = tasks::random(cx), d = 100;
        v = p < 0.2 ? R(1, 9) : p < 0.3 ? 10 * R(1, 9) : R(1, 99);
        break;
      case GameEngine::MODE_036_CONVERT_DECIMALS_TO_FRAC:
        // Range 0 stays with hundredths; every other range goes to thousandths and whole parts up
        // to 99.
        if (self.mTaskRange() == 0) {
          w = R(0, 9), p = tasks::random(cx), d = 100;
          v = p < 0.2 ? R(1, 9) : p < 0.35 ? 10 * R(1, 9) : R(1, 99);
        } else {
          w = R(0, 99), p = tasks::random(cx), d = 1000;
          // The second case yields at most two decimals: v = 10 * 45 = 450 over 1000 with w = 12
          // reads 12.45.
          v = p < 0.2 ? R(1, 99) : p < 0.4 ? 10 * R(1, 99) : R(1, 999);
        }
        break;
      case GameEngine::MODE_037_CONVERT_DECIMALS_TO_FRAC:
        // Same scale as the wider range of the mode above, whatever the range, but the sum is
        // stored without passing through fixed.
        w = R(0, 99), p = tasks::random(cx), d = 1000, snap = false;
        v = p < 0.2 ? R(1, 99) : p < 0.5 ? 10 * R(1, 99) : R(1, 999);
        break;
      default:
        // NOTE: a mode of no row would test the previous record against the ring for ever; it is refused.
        self.refuseMode();
        return;
    }
    self.mNativeTaskRenderer().mWithLeftInput(true);
    double number = w + double(v) / d;
    // Six decimals are more than the three that a denominator of 1000 can give, so no digit of the
    // task is lost.
    self.mNumOperand(snap ? tasks::fixed(cx, number, 6) : number);
    // Kept over 100 or 1000: 3.5 is 3 50/100.
    self.mResultFraction().setFration(v, d, w);
    // 3, 4.
    writeRecord(cx, record, self.mResultFraction());
    // As d is the same for all draws of a mode and range and the fraction is not reduced, equal
    // records here mean equal decimals.
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  self.updateDontRepeatList(task);
  self.clearAnswerFlags();
}

void NumbersToFractionsRenderer_ctor(NumbersToFractionsRenderer self, NumbersToFractionsManager taskManager_,
                                     MethodEnv* env) {
  self.mNativeTaskManager(taskManager_);
  FractionTaskRendererBase::constructSuper(env, self, taskManager_);
}

void NumbersToFractionsRenderer_step1Initialize(NumbersToFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  self.mLeftOperand(Operand::make(cx, self.mApp()));
  self.mEquals(Operand::make(cx, self.mApp()));
  self.mEquals().setValue(Operand::EQUALS);
  cx.call(self.mGameView(), "addChildAt"_name, self.mLeftOperand(), 1);
  cx.call(self.mGameView(), "addChildAt"_name, self.mEquals(), 1);
  // The answer fraction's objects come from the base class; only the decimal and the equals sign
  // are made here.
  self.createAnswerObjects();
}

void NumbersToFractionsRenderer_step2HideTask(NumbersToFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  setVisible(cx, self.mLeftOperand(), false);
  setVisible(cx, self.mEquals(), false);
  self.super_step2HideTask(env);
}

void NumbersToFractionsRenderer_step4PrepareConfiguredTaskForDisplay(NumbersToFractionsRenderer self,
                                                                     MethodEnv* env) {
  AotBody cx(env);
  // 1 to 3.
  self.mEquals().setValue(Operand::EQUALS);
  self.TASK_POSITION_LEFT(50);
  self.TASK_POSITION_TOP(rowTop(cx));
  // The decimal must be set before its width is used to place the equals sign.
  self.mLeftOperand().setFloatValue(self.mNativeTaskManager().mNumOperand());
  self.mOperandHeight(self.scaledOperandHeight());
  double Q = self.TASK_POSITION_TOP(), G = self.mGap(), H = self.mOperandHeight();
  // 4.
  double x = self.TASK_POSITION_LEFT();
  moveTo(cx, self.mLeftOperand(), x, Q);
  x += width(cx, self.mLeftOperand()) + G;
  moveTo(cx, self.mEquals(), x, Q);
  x += width(cx, self.mEquals()) + G;
  // 5 to 8. The bar centred on the line, the numerator's line above it and the denominator's below.
  double barH = tasks::height(cx, self.mResFracSeparator());
  // This question has no fraction to take heights from, so they are worked out. With Q = 310, H =
  // 60 and a bar 4 high, the bar lies at 310 + 28 = 338, the numerator at 278 and the denominator
  // at 342.
  double barY = Q + (H - barH) * 0.5;
  self.placeAnswer(x, barY, barY - H, barY + barH);
}

void NumbersToFractionsRenderer_step5ShowTask(NumbersToFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  setVisible(cx, self.mLeftOperand(), true);
  setVisible(cx, self.mEquals(), true);
  // Only the bar of the answer is shown at first; its three numbers stay hidden when the input
  // buttons appear.
  setVisible(cx, self.mResFracSeparator(), true);
  setVisible(cx, self.mResFracLeftOperand(), false);
  setVisible(cx, self.mResFracTopOperand(), false);
  setVisible(cx, self.mResFracBottomOperand(), false);
  self.showInputButtons();
}

// ---- Fractions to decimals ----

void FractionsToNumbersManager_ctor(FractionsToNumbersManager self, MethodEnv* env) {
  AotBody cx(env);
  // The answer is a number and not a fraction, so this manager builds on TaskManagerBase, unlike
  // the two above.
  TaskManagerBase::constructSuper(env, self);
  self.mLOperandFraction(Fraction::make(cx, 0, 1, 0));
  // The fraction is created first, so it already exists while the renderer is being built with a
  // reference to this manager.
  self.mNativeTaskRenderer(FractionsToNumbersRenderer::make(cx, self));
}

void FractionsToNumbersManager_step3GenerateTask(FractionsToNumbersManager self, MethodEnv* env) {
  AotBody cx(env);
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  ScriptValue record = cx.newArray();
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  for (int32_t draws = 1;; ++draws) {
    // 2. No whole part for one task in about seven; then tenths or hundredths.
    int32_t wMax;
    // Both limits apply to the same draw p: below the first come 1 to 9 hundredths, from there to
    // the second 1 to 9 tenths, and above it 1 to 99 hundredths. Limits of 0.2 and 0.4 thus give
    // shares of 20, 20 and 60 percent.
    double hundredthsBelow, tenthsBelow;
    bool reduce = true;
    switch (self.mConfigTaskMode()) {
      case GameEngine::MODE_027_CONVERT_FRACTIONS_TO_DECIMALS:
      case GameEngine::MODE_036_CONVERT_FRAC_TO_DECIMALS:
        wMax = 9, hundredthsBelow = 0.2, tenthsBelow = 0.4;
        break;
      case GameEngine::MODE_036_CONVERT_FRAC_TO_DECIMALS_DENOM_10_100:
        // Without reducing, the denominator stays at 10 or 100 as drawn.
        wMax = 9, hundredthsBelow = 0.1, tenthsBelow = 0.5, reduce = false;
        break;
      case GameEngine::MODE_037_CONVERT_FRAC_TO_DECIMALS:
      case GameEngine::MODE_041_CONVERT_FRAC_TO_DECINALS:
        wMax = 99, hundredthsBelow = 0.2, tenthsBelow = 0.35;
        break;
      default:
        // NOTE: a mode of no row would test the unchanged fraction against the ring for ever; it is refused.
        self.refuseMode();
        return;
    }
    // The second draw can give 0 too, so 0.15 is the least share of tasks without a whole part.
    int32_t w = tasks::random(cx) < 0.15 ? 0 : R(0, wMax);
    double p = tasks::random(cx);
    int32_t v, d;
    if (p < hundredthsBelow) v = R(1, 9), d = 100;
    else if (p < tenthsBelow) v = R(1, 9), d = 10;
    else v = R(1, 99), d = 100;
    // Worked out from the drawn v and d, before the fraction may be reduced: w = 0, v = 6 and d =
    // 10 give 0.6, while the task shows 3/5.
    self.mNumResult(tasks::fixed(cx, w + double(v) / d, 6));
    self.mLOperandFraction().setFration(v, d, w);
    if (reduce) self.mLOperandFraction().reduceFractionAsInteger();
    // 3, 4.
    Fraction f = self.mLOperandFraction();
    // Here the record is the fraction as shown. When reduced, 5/10 and 50/100 both become 1/2 and
    // count as one task; in the mode that does not reduce they are two.
    cx.setAt(record, FractionsToNumbersManager::FRAC_LEFT, f.mValueLeft());
    cx.setAt(record, FractionsToNumbersManager::FRAC_TOP, f.mValueTop());
    cx.setAt(record, FractionsToNumbersManager::FRAC_BOTTOM, f.mValueBottom());
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  self.updateDontRepeatList(task);
}

bool FractionsToNumbersManager_step4ProcessAnswer(FractionsToNumbersManager self, ArrayObject* result_, MethodEnv*) {
  // The comparison is exact, so it relies on mNumResult having been fixed to six decimals when the
  // task was drawn. An answer that converts to NaN equals nothing and is therefore wrong.
  bool right = self.converResultToNumber(result_) == self.mNumResult();
  self.mNativeTaskRenderer().step8SetAnswerValue(result_, !right, right);
  return right;
}

namespace {
// Unlike the row of the first renderer, this one includes the answer, so hiding the row hides the
// answer with it.
std::array<ScriptObject*, 6> toNumbersRow(FractionsToNumbersRenderer self) {
  return {self.mLFracLeftOperand().raw(), self.mLFracTopOperand().raw(), self.mLFracSeparator(),
          self.mLFracBottomOperand().raw(), self.mEquals().raw(), self.mResult().raw()};
}
}  // namespace

void FractionsToNumbersRenderer_ctor(FractionsToNumbersRenderer self, FractionsToNumbersManager taskManager_,
                                     MethodEnv* env) {
  AotBody cx(env);
  // No base constructor is called here, so the two fields that step1Initialize reads must be set
  // first. Hiding comes after it, because it needs the objects that step1Initialize makes.
  self.mApp(AppSettingsClass::of(cx).mApp());
  self.mGameView(self.mApp().mGameView());
  self.mNativeTaskManager(taskManager_);
  self.step1Initialize();
  self.step2HideTask();
}

void FractionsToNumbersRenderer_step1Initialize(FractionsToNumbersRenderer self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  self.mLFracLeftOperand(Operand::make(cx, app));
  self.mLFracTopOperand(Operand::make(cx, app));
  self.mLFracSeparator(tasks::fractionBar(cx));
  self.mLFracBottomOperand(Operand::make(cx, app));
  self.mEquals(Operand::make(cx, app));
  self.mResult(Operand::make(cx, app));
  self.mEquals().setValue(Operand::EQUALS);
  // The view must already have a child at index 0 for index 1 to be valid.
  for (ScriptObject* o : toNumbersRow(self)) cx.call(self.mGameView(), "addChildAt"_name, o, 1);
}

void FractionsToNumbersRenderer_step2HideTask(FractionsToNumbersRenderer self, MethodEnv* env) {
  AotBody cx(env);
  for (ScriptObject* o : toNumbersRow(self)) setVisible(cx, o, false);
}

// Empty because the row has no operator: it is a fraction, an equals sign and a number.
void FractionsToNumbersRenderer_step3SetOperatorSign(FractionsToNumbersRenderer, int32_t, MethodEnv*) {}

void FractionsToNumbersRenderer_step4PrepareConfiguredTaskForDisplay(FractionsToNumbersRenderer self,
                                                                     MethodEnv* env) {
  AotBody cx(env);
  Fraction f = self.mNativeTaskManager().mLOperandFraction();
  // 1 to 3.
  self.mEquals().setValue(Operand::EQUALS);
  self.TASK_POSITION_LEFT(50);
  self.TASK_POSITION_TOP(230);
  tasks::FractionGroup fraction{self.mLFracLeftOperand(), self.mLFracTopOperand(), self.mLFracSeparator(),
                                self.mLFracBottomOperand()};
  // Filled before placeShown, which lays the parts out from left to right and returns the x for
  // the equals sign.
  tasks::showValues(fraction, f);
  double scale = AppSettingsClass::of(cx).REDUCED_RENDERING_SCALE();
  self.mOperandHeight(scale != 1 ? self.mOperandHeightDefault() * scale : self.mOperandHeightDefault());
  double Q = self.TASK_POSITION_TOP();
  // 4 to 7. The equals sign one gap after the bar.
  double x = tasks::placeShown(cx, fraction, f, self.TASK_POSITION_LEFT(), Q, self.mOperandHeight(), self.mGap(), nullptr);
  moveTo(cx, self.mEquals(), x, Q);
  // The x of 0 is only provisional; step9 moves the answer behind the equals sign. The old answer
  // is cleared here so that it cannot show up in the new task.
  moveTo(cx, self.mResult(), 0, Q);
  self.mResult().clear();
  setVisible(cx, self.mResult(), false);
}

void FractionsToNumbersRenderer_step5ShowTask(FractionsToNumbersRenderer self, MethodEnv* env) {
  AotBody cx(env);
  tasks::showShown(cx, {self.mLFracLeftOperand(), self.mLFracTopOperand(), self.mLFracSeparator(),
                        self.mLFracBottomOperand()},
                   self.mNativeTaskManager().mLOperandFraction());
  setVisible(cx, self.mEquals(), true);
  // Visible but without a value, as step4 has just cleared it; step8 fills it in.
  setVisible(cx, self.mResult(), true);
}

// Nothing to paint or shift in this display: the answer gets its final place in step9.
void FractionsToNumbersRenderer_step6OnBoardPaint(FractionsToNumbersRenderer, double, MethodEnv*) {}
void FractionsToNumbersRenderer_step7PositionShiftableObjects(FractionsToNumbersRenderer, MethodEnv*) {}

void FractionsToNumbersRenderer_step8SetAnswerValue(FractionsToNumbersRenderer self, ArrayObject* result_,
                                                    bool showInRed_, bool showInGreen_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue result = objectToValue(result_);
  // Reads one entry of the answer array as an integer. Entries 1 to 6 go before the two colour
  // flags and 7 and 8 after them; entry 0 is not used.
  auto at = [&](uint32_t i) { return cx.toInt(cx.at(result, i)); };
  self.mResult().setValue(at(1), at(2), at(3), at(4), at(5), at(6), showInRed_, showInGreen_, at(7), at(8));
}

void FractionsToNumbersRenderer_step9SetFinalPositionAndShowAnswer(FractionsToNumbersRenderer self, MethodEnv* env) {
  AotBody cx(env);
  // Relies on step4 having placed the equals sign. The answer starts right at its right edge, with
  // no gap added.
  setX(cx, self.mResult(), tasks::xOf(cx, self.mEquals()) + width(cx, self.mEquals()));
  setVisible(cx, self.mResult(), true);
}

void FractionsToNumbersRenderer_step10HideIncorrectAnswer(FractionsToNumbersRenderer self, MethodEnv* env) {
  AotBody cx(env);
  // Clearing as well as hiding makes sure that the wrong digits do not return when the answer is
  // next made visible.
  self.mResult().clear();
  setVisible(cx, self.mResult(), false);
}

}  // namespace qz::abc_app
