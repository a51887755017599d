// Compiled bodies of the third-grade fraction families: like-denominator sums and differences
// (ThirdGradeFractionsManager and its display) and lowest terms (ThirdGradeSimpleFractionsManager and its display).
#include "app/AppSettings.h"
#include "app/Fraction.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/ThirdGradeFractionsManager.h"
#include "app/ThirdGradeFractionsRenderer.h"
#include "app/ThirdGradeSimpleFractionsManager.h"
#include "app/ThirdGradeSimpleFractionsRenderer.h"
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
using tasks::visible;
using tasks::width;
using tasks::xOf;
using tasks::yOf;

namespace {
// The largest denominator of a range: 10, 20, 50, 100, and 10 past them.
int32_t largestDenominator(int32_t range) {
  switch (range) {
    case 1: return 20;
    case 2: return 50;
    case 3: return 100;
    default: return 10;
  }
}

// Chooses the vertical position of a task row. Both callers pass a value smaller by 60 for the
// math shot setting, which moves the row up.
double rowTop(AotBody& cx, double withMathShot, double otherwise) {
  return AppSettingsClass::of(cx).USE_MATH_SHOT() ? withMathShot : otherwise;
}
}  // namespace

// ---- Like denominators ----

namespace {
// The ten objects of the two operands, the sign and the equals sign, in declared order.
std::array<ScriptObject*, 10> operandRow(ThirdGradeFractionsRenderer self) {
  // Creation and hiding both walk this list, so an object left out of it would be neither added to
  // the view nor hidden. It reads the fields as they are now and is useful only once
  // step1Initialize has filled them.
  return {self.mLFracLeftOperand().raw(), self.mLFracTopOperand().raw(), self.mLFracSeparator(),
          self.mLFracBottomOperand().raw(), self.mOperator().raw(), self.mRFracLeftOperand().raw(),
          self.mRFracTopOperand().raw(), self.mRFracSeparator(), self.mRFracBottomOperand().raw(),
          self.mEquals().raw()};
}
}  // namespace

void ThirdGradeFractionsManager_ctor(ThirdGradeFractionsManager self, MethodEnv* env) {
  AotBody cx(env);
  FractionTaskManagerBase::constructSuper(env, self);
  // Both operands start as 0/1 with no whole part, a valid fraction; every draw in
  // step3GenerateTask then overwrites these same two objects through setFration.
  self.mLOperandFraction(Fraction::make(cx, 0, 1, 0));
  self.mROperandFraction(Fraction::make(cx, 0, 1, 0));
  self.mNativeTaskRenderer(self.makeRenderer());
  // One renderer is held in two fields, so replacing it means updating both.
  self.mFractionRenderer(self.mNativeTaskRenderer());
}

ThirdGradeFractionsRenderer ThirdGradeFractionsManager_makeRenderer(ThirdGradeFractionsManager self, MethodEnv* env) {
  AotBody cx(env);
  return ThirdGradeFractionsRenderer::make(cx, self);
}

// A difference is never a whole number, so its answer has no whole-part input.
void ThirdGradeFractionsManager_step2Start(ThirdGradeFractionsManager self, int32_t taskMode_, int32_t taskType_,
                                           MethodEnv* env) {
  // Set before the base start runs. For addition step3GenerateTask decides again by range, but its
  // subtraction branch never touches the flag and depends on the value given here.
  self.mNativeTaskRenderer().mWithLeftInput(taskMode_ != GameEngine::MODE_027_SUBTRACT_FRAC_WITH_LIKE_DENOMINATOR);
  self.super_step2Start(env, taskMode_, taskType_);
}

void ThirdGradeFractionsManager_step3GenerateTask(ThirdGradeFractionsManager self, MethodEnv* env) {
  AotBody cx(env);
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  ThirdGradeFractionsRenderer display = self.mNativeTaskRenderer();
  int32_t M = largestDenominator(self.mTaskRange());
  // 1. The record: the result's whole part, numerator and denominator.
  ScriptValue record = cx.newArray();
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  // Draws until the record is new, or until kMaxTaskDraws is reached. The cap matters in small
  // ranges, where few different results exist: the last draw is then accepted although it repeats.
  for (int32_t draws = 1;; ++draws) {
    // 2. The sign and the whole-part input, then d, a, b.
    int32_t d, a, b;
    bool add = true;
    switch (self.mConfigTaskMode()) {
      case GameEngine::MODE_027_ADD_FRAC_WITH_LIKE_DENOMINATOR:
        display.step3SetOperatorSign(Operand::PLUS);
        // In the top range both terms are any proper fractions, so the sum may pass 1 and needs
        // the whole-part input: 3/4 + 3/4 = 1 1/2.
        if (self.mTaskRange() == 3) {
          display.mWithLeftInput(true);
          d = R(2, 100);
          a = R(1, d - 1);
          b = R(1, d - 1);
        } else {
          // The sum stays below 1.
          display.mWithLeftInput(false);
          // Numerators are limited so that a + b is at most d - 1. With d = 10 and a = 6, b is
          // drawn from 1 to 3. Starting d at 3 keeps the interval for a from being empty.
          d = R(3, M);
          a = R(1, d - 2);
          b = R(1, d - a - 1);
        }
        break;
      case GameEngine::MODE_027_SUBTRACT_FRAC_WITH_LIKE_DENOMINATOR:
        display.step3SetOperatorSign(Operand::MINUS);
        add = false;
        // Starting a at 2 leaves room for a smaller b, so the difference is above zero, and a
        // below d keeps it under 1.
        d = R(3, M);
        a = R(2, d - 1);
        b = R(1, a - 1);
        break;
      default:
        // NOTE: a mode of no row would test the previous record against the ring for ever; it is refused.
        self.refuseMode();
        // Leaves before the repeat list and the answer flags are touched.
        return;
    }
    // The operands keep the drawn denominator unreduced, so that both are shown over the same d;
    // 2/6 is not turned into 1/3.
    self.mLOperandFraction().setFration(a, d, 0);
    self.mROperandFraction().setFration(b, d, 0);
    // In lowest terms, with a whole part when the sum reaches 1.
    self.mResultFraction(add ? FractionClass::of(cx).add(self.mLOperandFraction(), self.mROperandFraction(), false)
                             : FractionClass::of(cx).subtract(self.mLOperandFraction(), self.mROperandFraction(), false));
    // 3, 4.
    Fraction r = self.mResultFraction();
    // The record holds the result alone, so different tasks can share one: 1/5 + 2/5 and 2/10 +
    // 4/10 both give 3/5 and count as the same task.
    cx.setAt(record, FractionTaskManagerBase::RESULT_TOP, r.mValueTop());
    cx.setAt(record, FractionTaskManagerBase::RESULT_BOTTOM, r.mValueBottom());
    cx.setAt(record, FractionTaskManagerBase::RESULT_LEFT, r.mValueLeft());
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  // 5, 6.
  self.updateDontRepeatList(task);
  self.clearAnswerFlags();
}

void ThirdGradeFractionsRenderer_ctor(ThirdGradeFractionsRenderer self, ThirdGradeFractionsManager taskManager_,
                                      MethodEnv* env) {
  // Set ahead of the base constructor, so the manager is in place for any step that constructor
  // calls.
  self.mNativeTaskManager(taskManager_);
  FractionTaskRendererBase::constructSuper(env, self, taskManager_);
}

void ThirdGradeFractionsRenderer_step1Initialize(ThirdGradeFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  self.mLFracLeftOperand(Operand::make(cx, app));
  self.mLFracTopOperand(Operand::make(cx, app));
  self.mLFracSeparator(tasks::fractionBar(cx));
  self.mLFracBottomOperand(Operand::make(cx, app));
  self.mOperator(Operand::make(cx, app));
  self.mRFracLeftOperand(Operand::make(cx, app));
  self.mRFracTopOperand(Operand::make(cx, app));
  self.mRFracSeparator(tasks::fractionBar(cx));
  self.mRFracBottomOperand(Operand::make(cx, app));
  self.mEquals(Operand::make(cx, app));
  self.mEquals().setValue(Operand::EQUALS);
  // The row can be listed only now that all ten objects exist. Each is inserted at index 1, which
  // pushes the earlier ones up, so later entries end up beneath earlier ones.
  for (ScriptObject* o : operandRow(self)) {
    cx.call(self.mGameView(), "addChildAt"_name, o, 1);
  }
  self.createAnswerObjects();
}

void ThirdGradeFractionsRenderer_step2HideTask(ThirdGradeFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  for (ScriptObject* o : operandRow(self)) {
    setVisible(cx, o, false);
  }
  self.super_step2HideTask(env);
}

// The manager calls this while generating, before step4 lays out the row; step4 measures the
// sign's width, so the sign must be set by then.
void ThirdGradeFractionsRenderer_step3SetOperatorSign(ThirdGradeFractionsRenderer self, int32_t operator__, MethodEnv*) {
  self.mOperator().setValue(operator__);
}

// Left fraction, sign, right fraction, equals sign, then the empty answer with its buttons.
void ThirdGradeFractionsRenderer_step4PrepareConfiguredTaskForDisplay(ThirdGradeFractionsRenderer self,
                                                                      MethodEnv* env) {
  AotBody cx(env);
  ThirdGradeFractionsManager m = self.mNativeTaskManager();
  // 1, 2.
  self.mEquals().setValue(Operand::EQUALS);
  self.TASK_POSITION_LEFT(50);
  self.TASK_POSITION_TOP(rowTop(cx, 250, 310));
  double Q = self.TASK_POSITION_TOP(), G = self.mGap();
  // 3, 4.
  tasks::FractionGroup left{self.mLFracLeftOperand(), self.mLFracTopOperand(), self.mLFracSeparator(),
                            self.mLFracBottomOperand()};
  tasks::FractionGroup right{self.mRFracLeftOperand(), self.mRFracTopOperand(), self.mRFracSeparator(),
                             self.mRFracBottomOperand()};
  // Values are written before anything is placed, because the layout advances by the measured
  // width of what is shown.
  tasks::showValues(left, m.mLOperandFraction());
  tasks::showValues(right, m.mROperandFraction());
  self.mOperandHeight(self.scaledOperandHeight());
  double H = self.mOperandHeight();
  // 5 to 8.
  double x = tasks::placeShown(cx, left, m.mLOperandFraction(), self.TASK_POSITION_LEFT(), Q, H, G, nullptr);
  moveTo(cx, self.mOperator(), x, Q);
  x += width(cx, self.mOperator()) + G;
  x = tasks::placeShown(cx, right, m.mROperandFraction(), x, Q, H, G, &left);
  moveTo(cx, self.mEquals(), x, Q);
  x += width(cx, self.mEquals()) + G;
  // 9 to 14.
  self.placeAnswer(x, yOf(cx, right.bar), yOf(cx, left.top), yOf(cx, left.bottom));
}

void ThirdGradeFractionsRenderer_step5ShowTask(ThirdGradeFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  ThirdGradeFractionsManager m = self.mNativeTaskManager();
  // Passes the fraction along with its objects, since the whole part is an object of its own that
  // a proper fraction does not need.
  tasks::showShown(cx, {self.mLFracLeftOperand(), self.mLFracTopOperand(), self.mLFracSeparator(),
                        self.mLFracBottomOperand()},
                   m.mLOperandFraction());
  setVisible(cx, self.mOperator(), true);
  tasks::showShown(cx, {self.mRFracLeftOperand(), self.mRFracTopOperand(), self.mRFracSeparator(),
                        self.mRFracBottomOperand()},
                   m.mROperandFraction());
  setVisible(cx, self.mEquals(), true);
  // Nothing has been entered yet, so the answer's numbers stay hidden and only its bar appears,
  // together with the input buttons.
  setVisible(cx, self.mResFracLeftOperand(), false);
  setVisible(cx, self.mResFracTopOperand(), false);
  setVisible(cx, self.mResFracBottomOperand(), false);
  setVisible(cx, self.mResFracSeparator(), true);
  self.showInputButtons();
}

// ---- Lowest terms ----

void ThirdGradeSimpleFractionsManager_ctor(ThirdGradeSimpleFractionsManager self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  // The left fraction is the one on display, expanded; the right one holds its reduced form,
  // against which the answer is compared.
  self.mLeftFraction(Fraction::make(cx, 0, 1, 0));
  self.mRightFraction(Fraction::make(cx, 0, 1, 0));
  self.mNativeTaskRenderer(ThirdGradeSimpleFractionsRenderer::make(cx, self));
}

void ThirdGradeSimpleFractionsManager_step3GenerateTask(ThirdGradeSimpleFractionsManager self, MethodEnv* env) {
  AotBody cx(env);
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  ScriptValue record = cx.newArray();
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  for (int32_t draws = 1;; ++draws) {
    switch (self.mConfigTaskMode()) {
      case GameEngine::MODE_027_WRITE_FRAC_IN_LOWEST_TERMS:
      case GameEngine::MODE_041_WRITE_FRAC_LOWEST_TERMS: {
        // 1.1 to 1.3. A fraction of denominators up to half the range, in lowest terms.
        int32_t range = self.mTaskRange();
        int32_t M = range == 3 ? 100 : range == 2 ? 50 : range == 1 ? 20 : 10;
        // Half of M is the limit because the fraction is later multiplied by at least 2 and must
        // still fit: for M = 10 the denominator is 2 to 5. With n below d the fraction is proper.
        int32_t d = R(2, int32_t(M * 0.5)), n = R(1, d - 1);
        self.mLeftFraction().setFration(n, d, 0);
        self.mRightFraction().setFration(n, d, 0);
        // Both copies are reduced before the left one is expanded, so the chosen multiplier is
        // exactly the factor that has to be cancelled.
        self.mLeftFraction().reduceFractionAsInteger();
        self.mRightFraction().reduceFractionAsInteger();
        // 1.4, 1.5. Shown expanded by k, so never in lowest terms and never over a denominator above M.
        int32_t t = int32_t(M / int32_t(self.mRightFraction().mValueBottom()));
        self.mLeftFraction().multiplyAsInteger(R(2, t));
        break;
      }
      default:
        // NOTE: a mode of no row would test the previous record against the ring for ever; it is refused.
        self.refuseMode();
        return;
    }
    // 1.6, 2.
    cx.setAt(record, ThirdGradeSimpleFractionsManager::OPERAND_1, self.mLeftFraction().mValueTop());
    cx.setAt(record, ThirdGradeSimpleFractionsManager::OPERAND_2, self.mLeftFraction().mValueBottom());
    // The cap ends the search even if every draw was a repeat; the last one is then used.
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  // 3.
  self.updateDontRepeatList(task);
  // Only the flags are reset. The old answer values stay in their fields, so they must not be read
  // unless the matching flag is set.
  self.mCurrentAnswerTopEntered(false);
  self.mCurrentAnswerBottomEntered(false);
}

// Only the exact reduced numerator and denominator are right: 2/4 does not answer 4/8.
bool ThirdGradeSimpleFractionsManager_step4ProcessAnswer(ThirdGradeSimpleFractionsManager self, ArrayObject*,
                                                         MethodEnv*) {
  ThirdGradeSimpleFractionsRenderer r = self.mNativeTaskRenderer();
  bool right = false;
  if (self.mCurrentAnswerTopEntered() && self.mCurrentAnswerBottomEntered()) {
    // One verdict covers the pair. If 4/8 is answered with 1/4, the numerator is right by itself
    // but gets the same marking as the denominator.
    right = self.mRightFraction().compareExact(self.mCurrentAnswerTop(), self.mCurrentAnswerBottom(), 0);
    r.mRFracTopOperand().setFloatValue(self.mCurrentAnswerTop(), !right, right);
    r.mRFracBottomOperand().setFloatValue(self.mCurrentAnswerBottom(), !right, right);
  } else {
    // With a part still missing nothing is graded and the result is false. A part left red by an
    // earlier wrong answer goes back to its normal colour.
    if (self.mCurrentAnswerTopEntered() && r.mRFracTopOperand().mCurrentColor() == Operand::COLOR_RED) {
      r.mRFracTopOperand().setLastValueInNormalColor();
    }
    if (self.mCurrentAnswerBottomEntered() && r.mRFracBottomOperand().mCurrentColor() == Operand::COLOR_RED) {
      r.mRFracBottomOperand().setLastValueInNormalColor();
    }
  }
  // Repeats the layout last, because rewriting the numbers can change their widths and with them
  // the bar and the button positions.
  r.step9SetFinalPositionAndShowAnswer();
  return right;
}

void ThirdGradeSimpleFractionsRenderer_ctor(ThirdGradeSimpleFractionsRenderer self,
                                            ThirdGradeSimpleFractionsManager taskManager_, MethodEnv* env) {
  AotBody cx(env);
  // This constructor calls no base constructor, so it fetches the application and its view itself.
  // Both must be set before step1Initialize, which creates the operands with the one and adds them
  // to the other.
  self.mApp(AppSettingsClass::of(cx).mApp());
  self.mGameView(self.mApp().mGameView());
  self.mNativeTaskManager(taskManager_);
  self.step1Initialize();
  // Hiding goes through the objects made by step1Initialize, so it has to follow it.
  self.step2HideTask();
}

namespace {
std::array<ScriptObject*, 7> simpleRow(ThirdGradeSimpleFractionsRenderer self) {
  // Lists the objects for adding, hiding and showing alike; step5ShowTask shows the whole list and
  // then takes back the two answer numbers.
  return {self.mLFracTopOperand().raw(), self.mLFracSeparator(), self.mLFracBottomOperand().raw(),
          self.mEquals().raw(), self.mRFracTopOperand().raw(), self.mRFracSeparator(),
          self.mRFracBottomOperand().raw()};
}
}  // namespace

void ThirdGradeSimpleFractionsRenderer_step1Initialize(ThirdGradeSimpleFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  self.mLFracTopOperand(Operand::make(cx, app));
  self.mLFracSeparator(tasks::fractionBar(cx));
  self.mLFracBottomOperand(Operand::make(cx, app));
  self.mEquals(Operand::make(cx, app));
  self.mRFracTopOperand(Operand::make(cx, app));
  self.mRFracSeparator(tasks::fractionBar(cx));
  self.mRFracBottomOperand(Operand::make(cx, app));
  self.mEquals().setValue(Operand::EQUALS);
  // All seven fields must be filled before this loop reads them. The repeated index 1 puts later
  // objects beneath earlier ones.
  for (ScriptObject* o : simpleRow(self)) cx.call(self.mGameView(), "addChildAt"_name, o, 1);
}

void ThirdGradeSimpleFractionsRenderer_step2HideTask(ThirdGradeSimpleFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  for (ScriptObject* o : simpleRow(self)) setVisible(cx, o, false);
}

// The row has only a fixed equals sign and no operator, so there is nothing to set.
void ThirdGradeSimpleFractionsRenderer_step3SetOperatorSign(ThirdGradeSimpleFractionsRenderer, int32_t, MethodEnv*) {}

void ThirdGradeSimpleFractionsRenderer_step4PrepareConfiguredTaskForDisplay(ThirdGradeSimpleFractionsRenderer self,
                                                                            MethodEnv* env) {
  AotBody cx(env);
  GameView gv = self.mGameView();
  Fraction shown = self.mNativeTaskManager().mLeftFraction();
  // 1.
  self.mEquals().setValue(Operand::EQUALS);
  self.TASK_POSITION_LEFT(50);
  self.TASK_POSITION_TOP(rowTop(cx, 290, 350));
  double P = self.TASK_POSITION_LEFT(), Q = self.TASK_POSITION_TOP(), G = self.mGap(),
         S = self.mFracInputButtonSize(), H = self.mOperandHeight();
  // 2 to 4. The shown fraction on its bar at (P, Q).
  Operand top = self.mLFracTopOperand(), bottom = self.mLFracBottomOperand();
  // The numbers are written first, since the widths measured next depend on them.
  top.setIntegerValue(aotDoubleToInt32(shown.mValueTop()));
  bottom.setIntegerValue(aotDoubleToInt32(shown.mValueBottom()));
  // The wider number sets the length of the bar, and the other is centred on it: widths of 20 and
  // 50 give a bar of 50 and move the numerator in by 15.
  double wt = width(cx, top), wb = width(cx, bottom), w = std::max(wt, wb);
  DisplayObject* bar = self.mLFracSeparator();
  cx.set(bar, "width"_name, w);
  moveTo(cx, bar, P, Q);
  double barH = tasks::height(cx, bar);
  // The numerator ends where the bar begins, and the denominator starts right below the bar's own
  // height.
  moveTo(cx, top, P + (w - wt) / 2, Q - tasks::height(cx, top));
  moveTo(cx, bottom, P + (w - wb) / 2, Q + barH);
  // 5. The equals sign level with the bar.
  double x = P + w + G;
  // Lines up the two middles: with a sign 40 high and a bar 4 high it moves up by 18, so its
  // centre lies at Q + 2, as does the bar's.
  moveTo(cx, self.mEquals(), x, Q - (tasks::height(cx, self.mEquals()) - barH) / 2);
  // 6 to 8.
  DisplayObject* answerBar = self.mRFracSeparator();
  // Goes back to the default length, because step9 may have widened the bar for the previous
  // answer.
  cx.set(answerBar, "width"_name, self.mDefaultSeparatorWidth());
  x += width(cx, self.mEquals()) + G;
  moveTo(cx, answerBar, x, Q);
  // Centres the button in the space a numerator of height H would fill: H = 60 and S = 40 put it
  // from Q - 50 to Q - 10, with 10 free on either side. The other button mirrors this below the
  // bar.
  moveTo(cx, gv.mBtnFracInputTop(), x, Q - S - (H - S) / 2);
  moveTo(cx, gv.mBtnFracInputBottom(), x, Q + tasks::height(cx, answerBar) + (H - S) / 2);
  // Emptied for the new task; step9 checks this state and will not show a cleared number.
  self.mRFracTopOperand().clear();
  self.mRFracBottomOperand().clear();
  // Only the heights are fixed here, level with the shown fraction. The horizontal position
  // depends on what is entered and is left to step9.
  setY(cx, self.mRFracTopOperand(), yOf(cx, top));
  setY(cx, self.mRFracBottomOperand(), yOf(cx, bottom));
}

void ThirdGradeSimpleFractionsRenderer_step5ShowTask(ThirdGradeSimpleFractionsRenderer self, MethodEnv* env) {
  AotBody cx(env);
  GameView gv = self.mGameView();
  for (ScriptObject* o : simpleRow(self)) setVisible(cx, o, true);
  // Has to come after the loop, which has just made these two visible with the rest of the row.
  setVisible(cx, self.mRFracTopOperand(), false);
  setVisible(cx, self.mRFracBottomOperand(), false);
  // When the view asks for the buttons to wait, they are only marked for showing once answer input
  // is enabled, instead of appearing now.
  if (gv.mDontEnableFracInputButtonsOnStep5()) {
    gv.mShowFracInputTopOnEnableAnswerInput(true);
    gv.mShowFracInputBottomOnEnableAnswerInput(true);
  } else {
    setVisible(cx, gv.mBtnFracInputTop(), true);
    setVisible(cx, gv.mBtnFracInputBottom(), true);
  }
  // NOTE: the task has no whole-part input; a whole-part button left by another fraction task would offer one.
  setVisible(cx, gv.mBtnFracInputLeft(), false);
}

void ThirdGradeSimpleFractionsRenderer_step6OnBoardPaint(ThirdGradeSimpleFractionsRenderer, double, MethodEnv*) {}
// Nothing moves here: step4 places the row and step9 does all later shifting of the answer.
void ThirdGradeSimpleFractionsRenderer_step7PositionShiftableObjects(ThirdGradeSimpleFractionsRenderer, MethodEnv*) {}

void ThirdGradeSimpleFractionsRenderer_step8SetAnswerValue(ThirdGradeSimpleFractionsRenderer self, ArrayObject* result_,
                                                           bool showInRed_, bool showInGreen_, MethodEnv* env) {
  AotBody cx(env);
  GameView gv = self.mGameView();
  ThirdGradeSimpleFractionsManager m = self.mNativeTaskManager();
  uint32_t board = gv.mCurrentFracBoard();
  // Input from any other board, such as the whole-part one, is ignored without changing the
  // entered answer.
  if (board != GameView::FRAC_BOARD_TOP && board != GameView::FRAC_BOARD_BOTTOM) return;
  ScriptValue result = objectToValue(result_);
  // Reads one slot of the result as an integer. Slots 1 to 8 are used below, and slot 1 also tells
  // whether the input could be read.
  auto at = [&](uint32_t i) { return cx.toInt(cx.at(result, i)); };
  // 1. A question mark leaves the part not entered; its old value is kept.
  bool unreadable = at(1) == Operand::QUESTION;
  bool top = board == GameView::FRAC_BOARD_TOP;
  if (!unreadable) {
    double value = m.converResultToNumber(result_);
    if (top) m.mCurrentAnswerTop(value);
    else m.mCurrentAnswerBottom(value);
  }
  if (top) m.mCurrentAnswerTopEntered(!unreadable);
  else m.mCurrentAnswerBottomEntered(!unreadable);
  // 2. Exactly the reduced form is taken at once.
  if (m.mCurrentAnswerTopEntered() && m.mCurrentAnswerBottomEntered() &&
      m.mRightFraction().compareExact(m.mCurrentAnswerTop(), m.mCurrentAnswerBottom(), 0)) {
    // Both numbers are made visible here because this path returns before step9, which would
    // otherwise show the one just entered. They are not written here either; step4ProcessAnswer
    // writes both once both are entered.
    setVisible(cx, self.mRFracTopOperand(), true);
    setVisible(cx, self.mRFracBottomOperand(), true);
    gv.processFractionInput();
    setVisible(cx, gv.mBtnFracInputTop(), false);
    setVisible(cx, gv.mBtnFracInputBottom(), false);
    return;
  }
  // 3.
  Operand written = top ? self.mRFracTopOperand() : self.mRFracBottomOperand();
  // The two colour flags sit between slots 6 and 7, so the slots are not passed in one unbroken
  // run.
  written.setValue(at(1), at(2), at(3), at(4), at(5), at(6), showInRed_, showInGreen_, at(7), at(8));
  // Follows the write, so that the layout measures the new number and not the old one.
  self.step9SetFinalPositionAndShowAnswer();
}

void ThirdGradeSimpleFractionsRenderer_step9SetFinalPositionAndShowAnswer(ThirdGradeSimpleFractionsRenderer self,
                                                                          MethodEnv* env) {
  AotBody cx(env);
  GameView gv = self.mGameView();
  Operand top = self.mRFracTopOperand(), bottom = self.mRFracBottomOperand();
  uint32_t board = gv.mCurrentFracBoard();
  // Only the part whose board is current can become visible, and only if it holds something; the
  // other keeps the state it had.
  if (board == GameView::FRAC_BOARD_TOP && !top.mClear()) setVisible(cx, top, true);
  if (board == GameView::FRAC_BOARD_BOTTOM && !bottom.mClear()) setVisible(cx, bottom, true);
  double S = self.mFracInputButtonSize();
  // A part that is not shown counts as wide as its button, so the bar stays long enough for it.
  double wt = visible(cx, top) ? width(cx, top) : S, wb = visible(cx, bottom) ? width(cx, bottom) : S;
  // The bar never gets shorter than its default: with a default of 60, a button of 40 and a
  // numerator of 90 it becomes 90, and it shrinks back to 60 once that numerator is gone.
  double w = std::max({self.mDefaultSeparatorWidth(), wt, wb});
  DisplayObject* bar = self.mRFracSeparator();
  cx.set(bar, "width"_name, w);
  // The left end of the bar stays where step4 put it, so a longer bar grows to the right only.
  double barX = xOf(cx, bar);
  // Centres a number on the bar and moves its button to the number's right edge. A hidden button
  // keeps its place. The centring uses wo, which is the button's size for a hidden number, while
  // the button's offset uses the number's own width.
  auto place = [&](Operand o, double wo, DisplayObject* button) {
    double ox = barX + (w - wo) / 2;
    setX(cx, o, ox);
    if (visible(cx, button)) setX(cx, button, ox + width(cx, o));
  };
  place(top, wt, gv.mBtnFracInputTop());
  place(bottom, wb, gv.mBtnFracInputBottom());
}

void ThirdGradeSimpleFractionsRenderer_step10HideIncorrectAnswer(ThirdGradeSimpleFractionsRenderer self,
                                                                 MethodEnv* env) {
  AotBody cx(env);
  // Only the part belonging to the current board is taken back; the other one stays entered and on
  // display.
  uint32_t board = self.mGameView().mCurrentFracBoard();
  if (board == GameView::FRAC_BOARD_TOP) {
    self.mRFracTopOperand().clear();
    setVisible(cx, self.mRFracTopOperand(), false);
    // Without this the removed number would still count as entered, and the next grading would
    // compare its old value.
    self.mNativeTaskManager().mCurrentAnswerTopEntered(false);
  } else if (board == GameView::FRAC_BOARD_BOTTOM) {
    self.mRFracBottomOperand().clear();
    setVisible(cx, self.mRFracBottomOperand(), false);
    self.mNativeTaskManager().mCurrentAnswerBottomEntered(false);
  }
  // The removed part now counts as button-wide again, so the bar and both buttons are set anew.
  self.step9SetFinalPositionAndShowAnswer();
}

}  // namespace qz::abc_app
