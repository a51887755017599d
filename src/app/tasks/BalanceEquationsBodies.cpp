// Compiled bodies of the balance equations: the shared manager and row, and the two families.
#include "app/AppSettings.h"
#include "app/BalanceEquationsManagerBase.h"
#include "app/BalanceEquationsRendererBase.h"
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/SecondGradeBalanceEquationsManager.h"
#include "app/SecondGradeBalanceEquationsRenderer.h"
#include "app/ThirdGradeBalanceEquationsManager.h"
#include "app/ThirdGradeBalanceEquationsRenderer.h"
#include "app/tasks/TwoOperandTasks.h"

#include <vector>

namespace qz::abc_app {
using namespace as;
using tasks::setVisible;
using tasks::setX;
using tasks::setY;
using tasks::width;
using tasks::xOf;

void BalanceEquationsManagerBase_ctor(BalanceEquationsManagerBase self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  ScriptValue types = cx.newArray();
  // The array holds 0 to 3, the numbers of the four terms that can be hidden. step3GenerateTask
  // draws mTaskType from it.
  for (uint32_t i = 0; i < 4; ++i) cx.setAt(types, i, int32_t(i));
  self.mTypesAll(static_cast<ArrayObject*>(valueObject(types)));
}

void BalanceEquationsManagerBase_step3GenerateTask(BalanceEquationsManagerBase self, MethodEnv* env) {
  AotBody cx(env);
  auto R = [&](int32_t a, int32_t b) { return self.getRandomInt(a, b); };
  auto u = [&] { return tasks::random(cx); };
  // The row: its sign, bound and scheme.
  ScriptValue row = cx.newArray();
  // The family's modeRow fills the array in place with sign, bound and scheme, and returns false
  // for a mode it does not know.
  if (!self.modeRow(static_cast<ArrayObject*>(valueObject(row)))) {
    // NOTE: a mode of no row would leave a record of NaN and redraw it for ever; it is refused instead.
    self.refuseMode();
    return;
  }
  int32_t sign = cx.toInt(cx.at(row, 0)), m = cx.toInt(cx.at(row, 1));
  bool sum = cx.toInt(cx.at(row, 2)) == 1;
  // 1. One record for every draw of this call.
  ScriptValue record = cx.newArray();
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  for (int32_t draws = 1;; ++draws) {
    // 2. The sign, then the four terms.
    self.mBalanceRenderer().step3SetOperatorSign(sign);
    double p1, p2, q1, q2;
    if (sum) {
      // The bound m limits each term, not the total. With m = 30, 20 + 25 = 45 exceeds it, so z
      // comes from 15 to 30 and s - z stays within 30 too, as in 20 + 25 = 18 + 27. For a total
      // within m, z stops at s - 1, so the last term is at least 1.
      int32_t x = R(1, m), y = R(1, m), s = x + y;
      int32_t z = s > m ? R(s - m, m) : R(1, s - 1);
      p1 = x, p2 = y, q1 = z, q2 = s - z;
    } else {
      // The two minuends always differ, so the sides are never one pair.
      int32_t a, b, c;
      // Example with m = 20: 12 - 5 = 7, so c is drawn from 8 up and c - 7 is at least 1; c = 15
      // gives 12 - 5 = 15 - 8. For 20 - 1 = 19 the sole choice is c = 20, equal to a, so all three
      // are drawn anew. The bound must be above 2, or no other c would ever exist.
      do {
        a = R(2, m);
        b = R(1, a - 1);
        c = R(a - b + 1, m);
      } while (c == a);
      p1 = a, p2 = b, q1 = c, q2 = c - (a - b);
    }
    // 3. Which pair stands on the left; 4. the hidden term, whatever task type is configured.
    bool firstLeft = u() > 0.5;
    // Whole pairs change sides, never single terms, so the equation stays true either way.
    self.mNumLeftOperand1(firstLeft ? p1 : q1);
    self.mNumLeftOperand2(firstLeft ? p2 : q2);
    self.mNumRightOperand1(firstLeft ? q1 : p1);
    self.mNumRightOperand2(firstLeft ? q2 : p2);
    // The random number times 4 is cut to 0 to 3: 0.6 gives 2.4 and so slot 2, which hides the
    // first term on the right.
    self.mTaskType(cx.toInt(cx.at(objectToValue(self.mTypesAll()), uint32_t(int32_t(u() * 4)))));
    // 5, 6.
    cx.setAt(record, 0, self.mNumLeftOperand1());
    // The record holds the four numbers in reading order and not the hidden place, so the same
    // equation with another gap gives the same record.
    cx.setAt(record, 1, self.mNumLeftOperand2());
    cx.setAt(record, 2, self.mNumRightOperand1());
    cx.setAt(record, 3, self.mNumRightOperand2());
    // The draw limit ends the search even when every draw was used before; the last one is then
    // taken although it repeats. This matters for small bounds, which allow few equations.
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  // Just the accepted draw is entered, after the loop, since the one record array is overwritten
  // by each draw.
  self.updateDontRepeatList(task);
}

bool BalanceEquationsManagerBase_step4ProcessAnswer(BalanceEquationsManagerBase self, ArrayObject* result_,
                                                    MethodEnv*) {
  // Comparing doubles for equality works here because the generated terms are whole numbers well
  // within exact range.
  double value = self.converResultToNumber(result_);
  bool right = false;
  switch (self.mTaskType()) {
    case 0: right = value == self.mNumLeftOperand1(); break;
    case 1: right = value == self.mNumLeftOperand2(); break;
    case 2: right = value == self.mNumRightOperand1(); break;
    case 3: right = value == self.mNumRightOperand2(); break;
    default: break;
  }
  // The answer is written into the hidden term in both cases, red when wrong and green when right.
  // A task type outside 0 to 3 counts as wrong, and the renderer then draws nothing.
  self.mBalanceRenderer().step8SetAnswerValue(result_, !right, right);
  return right;
}

// The base knows no mode, so step3GenerateTask refuses the task unless a family supplies its own
// row.
bool BalanceEquationsManagerBase_modeRow(BalanceEquationsManagerBase, ArrayObject*, MethodEnv*) { return false; }

namespace {

// The seven terms in layout order.
std::vector<Operand> row(BalanceEquationsRendererBase self) {
  // Positions in this list are what hiddenIndex and the layout loops count by: numbers at 0, 2, 4
  // and 6, signs at 1, 3 and 5. The terms must have been made by step1Initialize.
  return {self.mLOperand1(), self.mLOperator(), self.mLOperand2(), self.mEquals(),
          self.mROperand1(), self.mROperator(), self.mROperand2()};
}
// The place of the hidden term in the layout, or -1.
int32_t hiddenIndex(BalanceEquationsRendererBase self) {
  // The place is twice the task type, because a sign stands between each two numbers.
  switch (self.mTaskManager().mTaskType()) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 4;
    case 3: return 6;
    default: return -1;
  }
}

}  // namespace

void BalanceEquationsRendererBase_ctor(BalanceEquationsRendererBase self, BalanceEquationsManagerBase taskManager_,
                                       MethodEnv* env) {
  AotBody cx(env);
  self.mApp(AppSettingsClass::of(cx).mApp());
  self.mGameView(self.mApp().mGameView());
  self.mTaskManager(taskManager_);
  // The app, view and manager are set before this call, since step1Initialize builds the terms
  // from the app and adds them to the view. Hiding comes last because it needs the finished terms.
  self.step1Initialize();
  self.step2HideTask();
}

void BalanceEquationsRendererBase_step1Initialize(BalanceEquationsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  self.mLOperand1(Operand::make(cx, app));
  self.mLOperator(Operand::make(cx, app));
  self.mLOperand2(Operand::make(cx, app));
  self.mEquals(Operand::make(cx, app));
  self.mROperand1(Operand::make(cx, app));
  self.mROperator(Operand::make(cx, app));
  self.mROperand2(Operand::make(cx, app));
  self.mEquals().setValue(Operand::EQUALS);
  // Inserting at index 1 keeps the view's bottom child behind the row and puts each new term
  // beneath those added before it. The view must already have a child, or index 1 would be out of
  // range.
  for (Operand o : row(self)) cx.call(self.mGameView(), "addChildAt"_name, o, 1);
}

void BalanceEquationsRendererBase_step2HideTask(BalanceEquationsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  for (Operand o : row(self)) setVisible(cx, o, false);
}

void BalanceEquationsRendererBase_step3SetOperatorSign(BalanceEquationsRendererBase self, int32_t operator__,
                                                       MethodEnv*) {
  // Both sides share one sign, so it has to match the scheme by which the manager drew the
  // numbers.
  self.mLOperator().setValue(operator__);
  self.mROperator().setValue(operator__);
}

void BalanceEquationsRendererBase_step4PrepareConfiguredTaskForDisplay(BalanceEquationsRendererBase self,
                                                                       MethodEnv* env) {
  AotBody cx(env);
  // 1 to 3. The four terms, the hidden one too: its width sets the room for the answer.
  self.mEquals().setValue(Operand::EQUALS);
  self.TASK_POSITION_LEFT(50);
  // rowTop is the hook by which a family sets the height of its row.
  self.TASK_POSITION_TOP(self.rowTop());
  BalanceEquationsManagerBase m = self.mTaskManager();
  // The values go in before any width is read, since the whole layout below is built from the
  // widths of the filled terms.
  self.mLOperand1().setFloatValue(m.mNumLeftOperand1());
  self.mLOperand2().setFloatValue(m.mNumLeftOperand2());
  self.mROperand1().setFloatValue(m.mNumRightOperand1());
  self.mROperand2().setFloatValue(m.mNumRightOperand2());
  // 4.
  int32_t h = hiddenIndex(self);
  if (h < 0) return;
  std::vector<Operand> terms = row(self);
  double left = self.TASK_POSITION_LEFT(), top = self.TASK_POSITION_TOP();
  // 5. The terms left of the hidden one abut from the left edge.
  double x = left;
  // After the loop x is the left edge of the gap. With the first term hidden the loop does not run
  // and the gap starts at the left edge itself.
  for (int32_t i = 0; i < h; ++i) {
    setX(cx, terms[i], x);
    setY(cx, terms[i], top);
    x += width(cx, terms[i]);
  }
  // 6 to 8. The room for the answer, at least 200 pixels; the terms right of it follow and move aside.
  double gap = std::max(width(cx, terms[h]), 200.0);
  if (h < 6) {
    double rightWidths = 0;
    for (int32_t i = h + 1; i < 7; ++i) rightWidths += width(cx, terms[i]);
    self.mShiftCurrentX(x + gap);
    // The furthest start at which the right-hand terms still end within the game width: with a
    // width of 960 and 300 pixels of terms it is 660.
    self.mShiftMaxX(self.mApp().GAME_WIDTH() - rightWidths);
    double running = 0;
    for (int32_t i = h + 1, k = 0; i < 7; ++i, ++k) {
      setY(cx, terms[i], top);
      // Each mShift field gets the sum of the widths so far. Widths of 40, 30 and 40 give 40, 70
      // and 110, the offsets of the second, third and fourth term. With the first term hidden six
      // terms follow, and the sixth sum is not needed.
      running += width(cx, terms[i]);
      switch (k) {
        case 0: self.mShift1(running); break;
        case 1: self.mShift2(running); break;
        case 2: self.mShift3(running); break;
        case 3: self.mShift4(running); break;
        case 4: self.mShift5(running); break;
        default: break;
      }
    }
    self.step7PositionShiftableObjects();
  } else {
    // With the last term hidden nothing can move aside. Two equal values make the test in
    // step6OnBoardPaint fail for every x.
    self.mShiftMaxX(0);
    self.mShiftCurrentX(0);
  }
  // 9. The answer waits hidden and empty.
  setX(cx, terms[h], 0);
  setY(cx, terms[h], top);
  // The term is emptied after its width was used for the gap; clearing it earlier would lose that
  // measure.
  terms[h].clear();
  setVisible(cx, terms[h], false);
}

void BalanceEquationsRendererBase_step5ShowTask(BalanceEquationsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  // The hidden term becomes visible too, but step 4 has emptied it.
  for (Operand o : row(self)) setVisible(cx, o, true);
}

void BalanceEquationsRendererBase_step6OnBoardPaint(BalanceEquationsRendererBase self, double x_, MethodEnv*) {
  // The row moves when x is more than 70 past its start, and then stands 60 behind x, so small
  // movements do not shift it each time. From 300, x = 371 moves it to 311, and the next move
  // needs x above 381. It goes rightwards alone, up to mShiftMaxX.
  if (self.mShiftCurrentX() < x_ - 70 && self.mShiftCurrentX() < self.mShiftMaxX()) {
    self.mShiftCurrentX(std::min(x_ - 60, self.mShiftMaxX()));
    self.step7PositionShiftableObjects();
  }
}

// The terms right of the hidden one: the first at mShiftCurrentX, the k-th after it at mShiftCurrentX + mShiftk.
void BalanceEquationsRendererBase_step7PositionShiftableObjects(BalanceEquationsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  int32_t h = hiddenIndex(self);
  if (h < 0 || h == 6) return;
  std::vector<Operand> terms = row(self);
  // Six entries cover the longest case, the first term hidden with six terms after it. The leading
  // 0 belongs to the term directly after the gap.
  const double offsets[] = {0, self.mShift1(), self.mShift2(), self.mShift3(), self.mShift4(), self.mShift5()};
  for (int32_t i = h + 1, k = 0; i < 7; ++i, ++k) setX(cx, terms[i], self.mShiftCurrentX() + offsets[k]);
}

void BalanceEquationsRendererBase_step8SetAnswerValue(BalanceEquationsRendererBase self, ArrayObject* result_,
                                                      bool showInRed_, bool showInGreen_, MethodEnv* env) {
  AotBody cx(env);
  int32_t h = hiddenIndex(self);
  if (h < 0) return;
  ScriptValue result = objectToValue(result_);
  auto at = [&](uint32_t i) { return cx.toInt(cx.at(result, i)); };
  // Entries 1 to 8 of the result are passed on, with the two colour flags between 6 and 7.
  // Visibility is not changed here; step 9 shows the answer.
  row(self)[h].setValue(at(1), at(2), at(3), at(4), at(5), at(6), showInRed_, showInGreen_, at(7), at(8));
}

// NOTE: an answer no narrower than the room between its neighbours would keep its old x and overlap the row;
// it is placed right after the sign before it instead, and the terms after it follow it directly. A first term
// wider than the room before its sign starts at the left edge, the row following it.
void BalanceEquationsRendererBase_step9SetFinalPositionAndShowAnswer(BalanceEquationsRendererBase self,
                                                                     MethodEnv* env) {
  AotBody cx(env);
  int32_t h = hiddenIndex(self);
  if (h < 0) return;
  std::vector<Operand> terms = row(self);
  Operand answer = terms[h];
  // The width is that of the entered answer, so step8SetAnswerValue has to run first.
  double w = width(cx, answer), left = self.TASK_POSITION_LEFT();
  if (h == 0) {
    // The answer ends where the sign begins: with the sign at 300 and a width of 80 it stands at
    // 220. A width of 270 would give 30, left of the edge at 50, so it goes to 50 and the row
    // moves to 320.
    setX(cx, answer, xOf(cx, terms[1]) - w);
    if (xOf(cx, answer) < left) {
      setX(cx, answer, left);
      self.mShiftCurrentX(left + w);
      self.step7PositionShiftableObjects();
    }
  } else if (h == 6) {
    // The six terms before it abut from the left edge, so the sum of their widths is where the
    // last term belongs.
    double x = left;
    for (int32_t i = 0; i < 6; ++i) x += width(cx, terms[i]);
    setX(cx, answer, x);
  } else {
    double start = xOf(cx, terms[h - 1]) + width(cx, terms[h - 1]);
    double room = xOf(cx, terms[h + 1]) - start;
    // A narrower answer is centred in the gap: start 200, room 260 and width 100 put it at 280,
    // with 80 pixels free on each side.
    if (room > w) {
      setX(cx, answer, start + (room - w) * 0.5);
    } else {
      setX(cx, answer, start);
      self.mShiftCurrentX(start + w);
      self.step7PositionShiftableObjects();
    }
  }
  setVisible(cx, answer, true);
}

void BalanceEquationsRendererBase_step10HideIncorrectAnswer(BalanceEquationsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  int32_t h = hiddenIndex(self);
  if (h < 0) return;
  // The wrong answer is emptied as well as hidden, so that its digits and colour do not come back
  // when the term is shown again. The other terms keep their places.
  row(self)[h].clear();
  setVisible(cx, row(self)[h], false);
}

double BalanceEquationsRendererBase_rowTop(BalanceEquationsRendererBase, MethodEnv*) { return 220; }

// The families: their rows and tops.
namespace {
// The order of the entries must match what step3GenerateTask reads. The result is always true, so
// a modeRow can return this call directly to report a known mode.
bool fillRow(AotBody& cx, ArrayObject* row_, int32_t sign, int32_t bound, bool sum) {
  ScriptValue r = objectToValue(row_);
  cx.setAt(r, 0, sign);
  cx.setAt(r, 1, bound);
  cx.setAt(r, 2, sum ? 1 : 0);
  return true;
}
}  // namespace

void SecondGradeBalanceEquationsManager_ctor(SecondGradeBalanceEquationsManager self, MethodEnv* env) {
  AotBody cx(env);
  BalanceEquationsManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(SecondGradeBalanceEquationsRenderer::make(cx, self));
  // The shared code draws through mBalanceRenderer, so it must be set before a task is generated
  // or answered. Both fields name the same renderer.
  self.mBalanceRenderer(self.mNativeTaskRenderer());
}

bool SecondGradeBalanceEquationsManager_modeRow(SecondGradeBalanceEquationsManager self, ArrayObject* row_,
                                                MethodEnv* env) {
  AotBody cx(env);
  if (self.mConfigTaskMode() != GameEngine::MODE_021_BALANCE_EQUATIONS_UP_TO_2DIGITS) return false;
  // This family has differences alone, so the minus sign goes with the false scheme. The task
  // range selects the bound, 10 at the smallest.
  return fillRow(cx, row_, Operand::MINUS, tasks::byRange(self.mTaskRange(), {10, 20, 30, 50, 99}), false);
}

void SecondGradeBalanceEquationsRenderer_ctor(SecondGradeBalanceEquationsRenderer self,
                                              SecondGradeBalanceEquationsManager taskManager_, MethodEnv* env) {
  self.mNativeTaskManager(taskManager_);
  // The base constructor stores the same manager under its base type, then builds and hides the
  // seven terms.
  BalanceEquationsRendererBase::constructSuper(env, self, taskManager_);
}
double SecondGradeBalanceEquationsRenderer_rowTop(SecondGradeBalanceEquationsRenderer, MethodEnv*) { return 220; }

void ThirdGradeBalanceEquationsManager_ctor(ThirdGradeBalanceEquationsManager self, MethodEnv* env) {
  AotBody cx(env);
  BalanceEquationsManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(ThirdGradeBalanceEquationsRenderer::make(cx, self));
  self.mBalanceRenderer(self.mNativeTaskRenderer());
}

bool ThirdGradeBalanceEquationsManager_modeRow(ThirdGradeBalanceEquationsManager self, ArrayObject* row_,
                                               MethodEnv* env) {
  AotBody cx(env);
  int32_t r = self.mTaskRange();
  // Sign and scheme must be changed together: plus with true, minus with false. Numbers drawn as
  // differences, such as 12, 5, 15 and 8, would read 12 + 5 = 15 + 8 under a plus sign, which is
  // 17 against 23.
  switch (self.mConfigTaskMode()) {
    case GameEngine::MODE_023_BALANCE_EQUATIONS_UP_TO_2DIGITS:
      return fillRow(cx, row_, Operand::PLUS, tasks::byRange(r, {30, 50, 70, 99}), true);
    case GameEngine::MODE_023_BALANCE_EQUATIONS_UP_TO_3DIGITS:
      return fillRow(cx, row_, Operand::PLUS, tasks::byRange(r, {200, 300, 500, 999}), true);
    case GameEngine::MODE_024_BALANCE_EQUATIONS_UP_TO_2DIGITS:
      return fillRow(cx, row_, Operand::MINUS, tasks::byRange(r, {30, 50, 70, 99}), false);
    case GameEngine::MODE_024_BALANCE_EQUATIONS_UP_TO_3DIGITS:
      return fillRow(cx, row_, Operand::MINUS, tasks::byRange(r, {100, 200, 500, 999}), false);
    // Any other mode leaves the row empty, and step3GenerateTask refuses it before reading an
    // entry.
    default:
      return false;
  }
}

void ThirdGradeBalanceEquationsRenderer_ctor(ThirdGradeBalanceEquationsRenderer self,
                                             ThirdGradeBalanceEquationsManager taskManager_, MethodEnv* env) {
  self.mNativeTaskManager(taskManager_);
  BalanceEquationsRendererBase::constructSuper(env, self, taskManager_);
}
double ThirdGradeBalanceEquationsRenderer_rowTop(ThirdGradeBalanceEquationsRenderer, MethodEnv*) { return 240; }

}  // namespace qz::abc_app
