// Compiled bodies of ThreeOperandsManagerBase and ThreeOperandsRendererBase.
#include "app/AppSettings.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/ThreeOperandsManagerBase.h"
#include "app/ThreeOperandsRendererBase.h"
#include "app/tasks/TaskSupport.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::abc_app {
using namespace as;
using tasks::setVisible;
using tasks::setX;
using tasks::setY;
using tasks::width;
using tasks::xOf;

// Makes, grades and displays tasks of three operands joined by one repeated sign, where the child
// writes the result. The manager's step3 has drawOperands fill its number fields until the ring
// does not hold the task or the draws run out, and its step4 compares the written number with
// mNumResult and hands the digits to the renderer. The renderer's step4 reads the operands
// straight from the manager, so a task must be generated before it is laid out. A family supplies
// drawOperands and must set mThreeOperandsRenderer before an answer is graded.
void ThreeOperandsManagerBase_ctor(ThreeOperandsManagerBase self, MethodEnv* env) {
  TaskManagerBase::constructSuper(env, self);
}

void ThreeOperandsManagerBase_step3GenerateTask(ThreeOperandsManagerBase self, MethodEnv* env) {
  AotBody cx(env);
  // 1. One record for every draw of this call: the three operands.
  ScriptValue record = cx.newArray();
  // Ends in one of two ways: the mode is refused, or a draw is accepted. Counting starts at 1, so
  // the 64th draw is taken without asking the ring.
  for (int32_t draws = 1;; ++draws) {
    // 2.
    if (!self.drawOperands()) {
      // NOTE: a mode of no row would leave a record of NaN and redraw it for ever; it is refused instead.
      self.refuseMode();
      return;
    }
    // 3, 4.
    cx.setAt(record, ThreeOperandsManagerBase::OPERAND_1, self.mNumOperand1());
    // Records are compared place by place, so 2, 3, 5 and 5, 3, 2 count as different tasks.
    cx.setAt(record, ThreeOperandsManagerBase::OPERAND_2, self.mNumOperand2());
    cx.setAt(record, ThreeOperandsManagerBase::OPERAND_3, self.mNumOperand3());
    auto* task = static_cast<ArrayObject*>(valueObject(record));
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) {
      // Only the accepted draw enters the ring. The ring then holds this very array, which is why
      // each call starts a new one instead of overwriting the last.
      self.updateDontRepeatList(task);
      return;
    }
  }
}

bool ThreeOperandsManagerBase_step4ProcessAnswer(ThreeOperandsManagerBase self, ArrayObject* result_, MethodEnv*) {
  // An exact comparison of doubles, after the written number is rounded to six decimals. Positions
  // 1 and 2 holding 1 and 2, with the rest at -1, give 12.
  bool right = self.converResultToNumber(result_) == self.mNumResult();
  self.mThreeOperandsRenderer().step8SetAnswerValue(result_, !right, right);
  return right;
}

// Answering false makes step3 refuse the mode, so a family must override this to get any task.
bool ThreeOperandsManagerBase_drawOperands(ThreeOperandsManagerBase, MethodEnv*) { return false; }

// The application and the view are stored first because step1Initialize creates the terms with one
// and adds them to the other.
void ThreeOperandsRendererBase_ctor(ThreeOperandsRendererBase self, ThreeOperandsManagerBase taskManager_,
                                    MethodEnv* env) {
  AotBody cx(env);
  self.mApp(AppSettingsClass::of(cx).mApp());
  self.mGameView(self.mApp().mGameView());
  self.mTaskManager(taskManager_);
  self.step1Initialize();
  self.step2HideTask();
}

void ThreeOperandsRendererBase_step1Initialize(ThreeOperandsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  self.mOperand1(Operand::make(cx, app));
  self.mOperator1(Operand::make(cx, app));
  self.mOperand2(Operand::make(cx, app));
  self.mOperator2(Operand::make(cx, app));
  self.mOperand3(Operand::make(cx, app));
  self.mEquals(Operand::make(cx, app));
  self.mResult(Operand::make(cx, app));
  self.mEquals().setValue(Operand::EQUALS);
  // All go in at index 1, so the last one added, mResult, lies beneath the other six.
  for (Operand o : {self.mOperand1(), self.mOperator1(), self.mOperand2(), self.mOperator2(), self.mOperand3(),
                    self.mEquals(), self.mResult()}) {
    cx.call(self.mGameView(), "addChildAt"_name, o, 1);
  }
}

void ThreeOperandsRendererBase_step2HideTask(ThreeOperandsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  for (Operand o : {self.mOperand1(), self.mOperator1(), self.mOperand2(), self.mOperator2(), self.mOperand3(),
                    self.mEquals(), self.mResult()}) {
    setVisible(cx, o, false);
  }
}

// Must run before step4, whose running x includes the widths of both signs.
void ThreeOperandsRendererBase_step3SetOperatorSign(ThreeOperandsRendererBase self, int32_t operator__, MethodEnv*) {
  self.mOperator1().setValue(operator__);
  self.mOperator2().setValue(operator__);
}

void ThreeOperandsRendererBase_step4PrepareConfiguredTaskForDisplay(ThreeOperandsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  self.mEquals().setValue(Operand::EQUALS);
  self.TASK_POSITION_LEFT(50);
  self.TASK_POSITION_TOP(self.rowTop());
  ThreeOperandsManagerBase m = self.mTaskManager();
  bool brackets = self.bracketsNegatives();
  self.mOperand1().setFloatValue(m.mNumOperand1());
  // The last argument is true only when the family asks for brackets and the operand is below
  // zero: -3 sets it, 3 does not. The first operand never gets it, as no sign stands before it.
  self.mOperand2().setFloatValue(m.mNumOperand2(), false, false, brackets && m.mNumOperand2() < 0);
  self.mOperand3().setFloatValue(m.mNumOperand3(), false, false, brackets && m.mNumOperand3() < 0);
  // The row abuts from the left edge; the answer waits hidden and empty.
  double x = self.TASK_POSITION_LEFT(), top = self.TASK_POSITION_TOP();
  // x is the left edge of the next term. From 50, six widths of 40, 30, 40, 30, 40 and 30 put the
  // equals sign at 230 and later the answer at 260.
  for (Operand o : {self.mOperand1(), self.mOperator1(), self.mOperand2(), self.mOperator2(), self.mOperand3(),
                    self.mEquals()}) {
    setX(cx, o, x);
    setY(cx, o, top);
    x += width(cx, o);
  }
  setX(cx, self.mResult(), 0);
  // step9 changes only x, so the answer's height is settled here.
  setY(cx, self.mResult(), top);
  self.mResult().clear();
  setVisible(cx, self.mResult(), false);
}

// Includes the result, which step4 has left empty.
void ThreeOperandsRendererBase_step5ShowTask(ThreeOperandsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  for (Operand o : {self.mOperand1(), self.mOperator1(), self.mOperand2(), self.mOperator2(), self.mOperand3(),
                    self.mEquals(), self.mResult()}) {
    setVisible(cx, o, true);
  }
}

// The answer is the row's last item: nothing moves aside.
void ThreeOperandsRendererBase_step6OnBoardPaint(ThreeOperandsRendererBase, double, MethodEnv*) {}
void ThreeOperandsRendererBase_step7PositionShiftableObjects(ThreeOperandsRendererBase, MethodEnv*) {}

// The asked term is mResult for every task, so there is no task type to look up. Element 0 of the
// array is not read.
void ThreeOperandsRendererBase_step8SetAnswerValue(ThreeOperandsRendererBase self, ArrayObject* result_,
                                                   bool showInRed_, bool showInGreen_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue result = objectToValue(result_);
  auto at = [&](uint32_t i) { return cx.toInt(cx.at(result, i)); };
  self.mResult().setValue(at(1), at(2), at(3), at(4), at(5), at(6), showInRed_, showInGreen_, at(7), at(8));
}

// Nothing in this class moves the row after step4, so the right edge of the equals sign is still
// the answer's place, whatever the answer's width.
void ThreeOperandsRendererBase_step9SetFinalPositionAndShowAnswer(ThreeOperandsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  setX(cx, self.mResult(), xOf(cx, self.mEquals()) + width(cx, self.mEquals()));
  setVisible(cx, self.mResult(), true);
}

// Clears as well as hides, so that a later step5 does not bring the old digits back.
void ThreeOperandsRendererBase_step10HideIncorrectAnswer(ThreeOperandsRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  self.mResult().clear();
  setVisible(cx, self.mResult(), false);
}

// A family overrides this to set its own height, as FirstGradeThreeOperandsRenderer does.
double ThreeOperandsRendererBase_rowTop(ThreeOperandsRendererBase, MethodEnv*) { return 240; }
bool ThreeOperandsRendererBase_bracketsNegatives(ThreeOperandsRendererBase, MethodEnv*) { return false; }

}  // namespace qz::abc_app
