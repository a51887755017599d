// Compiled bodies of SimpleTaskRendererBase, the row of a two-operand task.
#include "app/AppSettings.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/SimpleTaskRendererBase.h"
#include "app/TaskManagerBase.h"
#include "app/tasks/TaskSupport.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::abc_app {
using namespace as;
using tasks::setVisible;
using tasks::setX;
using tasks::setY;
using tasks::width;
using tasks::xOf;

namespace {
// Lays out and drives one row of five terms, in which the child writes one. The manager's
// mTaskType picks that term: 0 the result, 1 the second operand, 2 the first. step4 fills and
// places the row with the asked term hidden and empty; step6 moves the terms after the gap ahead
// of the strokes; step8 puts the written digits into the asked term, step9 fits them into the row
// and step10 removes them. For types 1 and 2 the moving terms hang on mShiftCurrentX and the
// offsets mShift1 to mShift3, which step4 must set before step7 can place anything.
constexpr int32_t kResultTask = 0, kRightOperandTask = 1, kLeftOperandTask = 2;
}  // namespace

// step1Initialize reads mApp and mGameView, so both are stored before it runs.
void SimpleTaskRendererBase_ctor(SimpleTaskRendererBase self, TaskManagerBase taskManager_, MethodEnv* env) {
  AotBody cx(env);
  self.mApp(AppSettingsClass::of(cx).mApp());
  self.mGameView(self.mApp().mGameView());
  self.mTaskManager(taskManager_);
  self.step1Initialize();
  self.step2HideTask();
}

// Five terms, inserted at child index 1 each: above the view's bottom-most child, beneath everything else.
void SimpleTaskRendererBase_step1Initialize(SimpleTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  self.mOperand1(Operand::make(cx, app));
  self.mOperator(Operand::make(cx, app));
  self.mOperand2(Operand::make(cx, app));
  self.mEquals(Operand::make(cx, app));
  self.mResult(Operand::make(cx, app));
  self.mEquals().setValue(Operand::EQUALS);
  for (Operand o : {self.mOperand1(), self.mOperator(), self.mOperand2(), self.mEquals(), self.mResult()}) {
    // Each insertion pushes the earlier terms up by one, so mOperand1 ends topmost of the five and
    // mResult lowest. Index 1 exists only if the view already has a child.
    cx.call(self.mGameView(), "addChildAt"_name, o, 1);
  }
}

void SimpleTaskRendererBase_step2HideTask(SimpleTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  for (Operand o : {self.mOperand1(), self.mOperator(), self.mOperand2(), self.mEquals(), self.mResult()}) {
    setVisible(cx, o, false);
  }
}

// Must come before step4, which measures the sign's width and builds the offsets from it.
void SimpleTaskRendererBase_step3SetOperatorSign(SimpleTaskRendererBase self, int32_t operator__, MethodEnv*) {
  self.mOperator().setValue(operator__);
}

void SimpleTaskRendererBase_step4PrepareConfiguredTaskForDisplay(SimpleTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  // 1, 2.
  self.mEquals().setValue(Operand::EQUALS);
  // drawTaskValues and rowTop are the hooks a family overrides; the values must be in place before
  // any width is read.
  self.TASK_POSITION_LEFT(50);
  // 3, 4. The values; a task type with no layout ends the step.
  self.drawTaskValues();
  self.TASK_POSITION_TOP(self.rowTop());
  double left = self.TASK_POSITION_LEFT(), top = self.TASK_POSITION_TOP(), margin = self.shiftMaxMargin();
  int32_t type = self.mTaskManager().mTaskType();
  Operand op1 = self.mOperand1(), sign = self.mOperator(), op2 = self.mOperand2(), eq = self.mEquals(),
          res = self.mResult();
  // Measured after the values are set and before the asked term is cleared, so for types 1 and 2
  // the offsets and limits below rest on the full widths.
  double w1 = width(cx, op1), wOp = width(cx, sign), w2 = width(cx, op2), wEq = width(cx, eq), wRes = width(cx, res);
  switch (type) {
    case kResultTask:
      // 5. The row abuts; the child writes after the equals sign.
      setX(cx, op1, left);
      setY(cx, op1, top);
      // With left 50 and widths 80, 40 and 60 for the first three terms, the sign lands at 130,
      // the second operand at 170 and the equals sign at 230.
      setX(cx, sign, left + w1);
      setY(cx, sign, top);
      setX(cx, op2, left + w1 + wOp);
      setY(cx, op2, top);
      setX(cx, eq, left + w1 + wOp + w2);
      setY(cx, eq, top);
      // With current and maximum both 0, the test in step6 fails for every stroke, so this row
      // stays put.
      self.mShiftMaxX(0);
      self.mShiftCurrentX(0);
      self.mShiftOriginalX(0);
      setX(cx, res, 0);
      // step9 sets only x, so the height has to be right already; the x of 0 is a placeholder
      // until then.
      setY(cx, res, top);
      res.clear();
      setVisible(cx, res, false);
      break;
    case kLeftOperandTask:
      // 6. The child writes in the 350 pixels after the row's left edge.
      self.mShiftCurrentX(left + 350);
      self.mShiftOriginalX(left + 350);
      // The furthest x the operator may reach with the four moving terms still ending inside the
      // game's width less the margin. Widths 40, 60, 40 and 80 in a width of 1000 with no margin
      // give 780.
      self.mShiftMaxX(self.mApp().GAME_WIDTH() - wOp - w2 - wEq - wRes - margin);
      setY(cx, sign, top);
      // Offsets from the operator add up term by term: widths 40, 60 and 40 give 40, 100 and 140.
      self.mShift1(wOp);
      setY(cx, op2, top);
      self.mShift2(self.mShift1() + w2);
      setY(cx, eq, top);
      self.mShift3(self.mShift2() + wEq);
      setY(cx, res, top);
      // Needs mShiftCurrentX and all three offsets, and sets only x, which is why each y is set
      // above.
      self.step7PositionShiftableObjects();
      setX(cx, op1, 0);
      setY(cx, op1, top);
      op1.clear();
      setVisible(cx, op1, false);
      break;
    case kRightOperandTask:
      // 7. The child writes in the 300 pixels after the operator.
      setX(cx, op1, left);
      setY(cx, op1, top);
      setX(cx, sign, left + w1);
      setY(cx, sign, top);
      self.mShiftCurrentX(left + w1 + wOp + 300);
      self.mShiftOriginalX(left + w1 + wOp + 300);
      // Only the equals sign and the result move here, so only their widths are kept free.
      self.mShiftMaxX(self.mApp().GAME_WIDTH() - wEq - wRes - margin);
      setY(cx, eq, top);
      // For this type mShift1 is the result's distance from the equals sign, not the second
      // operand's from the operator; step7 reads neither mShift2 nor mShift3.
      self.mShift1(wEq);
      setY(cx, res, top);
      self.step7PositionShiftableObjects();
      setX(cx, op2, 0);
      setY(cx, op2, top);
      op2.clear();
      setVisible(cx, op2, false);
      break;
    default:
      break;
  }
}

// Shows the asked term too, although step4 hid it; it has been cleared by then.
void SimpleTaskRendererBase_step5ShowTask(SimpleTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  for (Operand o : {self.mOperand1(), self.mOperator(), self.mOperand2(), self.mEquals(), self.mResult()}) {
    setVisible(cx, o, true);
  }
}

// `x` is in board coordinates (the view's plus 100): the moving terms jump 40 pixels past a stroke that comes
// within 30 pixels of them, never past mShiftMaxX and never back. NaN fields compare false.
void SimpleTaskRendererBase_step6OnBoardPaint(SimpleTaskRendererBase self, double x_, MethodEnv*) {
  // With the terms at 400, a stroke at 470 leaves them, while one at 480 moves them to 420. A move
  // that passes the first test goes more than 10 pixels right, and the second test keeps the limit
  // itself right of the old place.
  if (self.mShiftCurrentX() < x_ - 70 && self.mShiftCurrentX() < self.mShiftMaxX()) {
    self.mShiftCurrentX(x_ - 60);
    if (self.mShiftCurrentX() > self.mShiftMaxX()) self.mShiftCurrentX(self.mShiftMaxX());
    self.step7PositionShiftableObjects();
  }
}

// Places the moving terms from mShiftCurrentX alone, without checking it against mShiftMaxX;
// callers set the field first. A type 0 row has no moving terms.
void SimpleTaskRendererBase_step7PositionShiftableObjects(SimpleTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  double at = self.mShiftCurrentX();
  switch (self.mTaskManager().mTaskType()) {
    case kRightOperandTask:
      setX(cx, self.mEquals(), at);
      setX(cx, self.mResult(), at + self.mShift1());
      break;
    case kLeftOperandTask:
      setX(cx, self.mOperator(), at);
      setX(cx, self.mOperand2(), at + self.mShift1());
      setX(cx, self.mEquals(), at + self.mShift2());
      setX(cx, self.mResult(), at + self.mShift3());
      break;
    default:
      break;
  }
}

// Elements 1 to 6 are the written positions, 7 the minus flag and 8 the comma, as
// converResultToNumber reads them; element 0 is not used.
void SimpleTaskRendererBase_step8SetAnswerValue(SimpleTaskRendererBase self, ArrayObject* result_, bool showInRed_,
                                                bool showInGreen_, MethodEnv* env) {
  AotBody cx(env);
  Operand target = self.hiddenTerm();
  if (!target.raw()) return;
  ScriptValue result = objectToValue(result_);
  auto at = [&](uint32_t i) { return cx.toInt(cx.at(result, i)); };
  target.setValue(at(1), at(2), at(3), at(4), at(5), at(6), showInRed_, showInGreen_, at(7), at(8));
}

// Runs after step8, because it measures the written answer, not the expected value.
void SimpleTaskRendererBase_step9SetFinalPositionAndShowAnswer(SimpleTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  double left = self.TASK_POSITION_LEFT();
  Operand op1 = self.mOperand1(), sign = self.mOperator(), op2 = self.mOperand2(), eq = self.mEquals(),
          res = self.mResult();
  switch (self.mTaskManager().mTaskType()) {
    case kLeftOperandTask: {
      // The answer ends where the operator starts, or, wider than the room, starts at the left edge and the
      // rest of the row follows it.
      double w1 = width(cx, op1);
      // With the operator at 400, an answer 90 wide starts at 310. One 380 wide would start at 20,
      // left of 50, so it starts at 50 and the operator moves to 430.
      setX(cx, op1, xOf(cx, sign) - w1);
      if (xOf(cx, op1) < left) {
        setX(cx, op1, left);
        self.mShiftCurrentX(left + w1);
        self.step7PositionShiftableObjects();
      }
      setVisible(cx, op1, true);
      break;
    }
    case kResultTask:
      setX(cx, res, left + width(cx, op1) + width(cx, sign) + width(cx, op2) + width(cx, eq));
      setVisible(cx, res, true);
      break;
    case kRightOperandTask: {
      double w1 = width(cx, op1), wOp = width(cx, sign), w2 = width(cx, op2);
      // The free room between the operator's right edge and the equals sign. With the operator at
      // 130, 40 wide, and the equals sign at 470 it is 300, so an answer 100 wide is centred at
      // 270; one of 300 or more starts at 170 and the equals sign follows it directly.
      double gap = xOf(cx, eq) - xOf(cx, sign) - wOp;
      if (gap > w2) {
        setX(cx, op2, left + w1 + wOp + (gap - w2) / 2);
      } else {
        setX(cx, op2, left + w1 + wOp);
        self.mShiftCurrentX(left + w1 + wOp + w2);
        self.step7PositionShiftableObjects();
      }
      setVisible(cx, op2, true);
      break;
    }
    default:
      break;
  }
}

// Only the asked term changes; terms that have moved aside stay where they are.
void SimpleTaskRendererBase_step10HideIncorrectAnswer(SimpleTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  Operand target = self.hiddenTerm();
  if (!target.raw()) return;
  target.clear();
  setVisible(cx, target, false);
}

// The families draw their values through the typed fields of their own manager.
void SimpleTaskRendererBase_drawTaskValues(SimpleTaskRendererBase, MethodEnv*) {}
// FirstGradeRenderer, for one, replaces this height; step4 asks for it at each task.
double SimpleTaskRendererBase_rowTop(SimpleTaskRendererBase, MethodEnv*) { return 220; }
double SimpleTaskRendererBase_shiftMaxMargin(SimpleTaskRendererBase, MethodEnv*) { return 0; }

// A type with no layout gives a null Operand, which callers must test with raw() before use.
Operand SimpleTaskRendererBase_hiddenTerm(SimpleTaskRendererBase self, MethodEnv*) {
  switch (self.mTaskManager().mTaskType()) {
    case kResultTask: return self.mResult();
    case kRightOperandTask: return self.mOperand2();
    case kLeftOperandTask: return self.mOperand1();
    default: return Operand(nullptr);
  }
}

}  // namespace qz::abc_app
