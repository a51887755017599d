// Compiled bodies of FirstGradeRelationManager and FirstGradeRelationRenderer.
#include "app/AppSettings.h"
#include "app/FirstGradeRelationManager.h"
#include "app/FirstGradeRelationRenderer.h"
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/tasks/TwoOperandTasks.h"

namespace qz::abc_app {
using namespace as;

// Builds and grades tasks of two related rows, an addition and a subtraction over the same three
// numbers, and lays out their display. The manager draws the numbers and hands the sign to its
// renderer, keeping the upper model row in the mNumTask1 fields and the lower row in the mNumTask2
// fields. The renderer reads those fields back through its manager pointer, handles the model row
// itself and leaves most work on the lower row to its base class. An answer is checked against the
// lower row only.
void FirstGradeRelationManager_ctor(FirstGradeRelationManager self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(FirstGradeRelationRenderer::make(cx, self));
  self.mTypesAll(tasks::typesAll(cx));
}

void FirstGradeRelationManager_step3GenerateTask(FirstGradeRelationManager self, MethodEnv* env) {
  AotBody cx(env);
  auto u = [&] { return tasks::random(cx); };
  // The mode is read once, before the loop, and decides which row is the sum: with addBelow the
  // lower row adds and the model row subtracts.
  int32_t mode = self.mConfigTaskMode();
  bool addBelow = mode == GameEngine::MODE_018_RELATE_ADDITION_AND_SUBTRACTION;
  if (!addBelow && mode != GameEngine::MODE_019_RELATE_ADDITION_AND_SUBTRACTION) {
    // NOTE: a mode of no row would redraw the previous record for ever; it is refused instead.
    self.refuseMode();
    return;
  }
  // 1. The record: the model row's three numbers.
  ScriptValue record = cx.newArray();
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  // A draw whose record was used before is thrown away, but the last one allowed by kMaxTaskDraws
  // is kept even as a repeat, so a small range cannot loop for ever.
  for (int32_t draws = 1;; ++draws) {
    // 2.1 The sign of the lower row; the display shows the inverse above.
    self.mNativeTaskRenderer().step3SetOperatorSign(addBelow ? Operand::PLUS : Operand::MINUS);
    // 2.2 n, and its split a + b.
    int32_t n = int32_t(u() * (self.mTaskRange() <= 0 ? 9 : 19) + 2);
    int32_t a = 1, b = 1;
    // The split keeps both parts at 1 or more: n = 7 with a draw of 0.5 gives a = int(6 * 0.5 + 1)
    // = 4 and b = 3. For n = 2 the only split is 1 + 1, so no number is drawn.
    if (n != 2) {
      a = int32_t((n - 1) * u() + 1);
      b = n - a;
    }
    bool takeA = u() > 0.5;
    // The subtraction may take away either part. With 4 + 3 = 7 it is 7 - 4 = 3 when takeA holds,
    // else 7 - 3 = 4.
    double sub2 = takeA ? a : b, subResult = takeA ? b : a;
    if (addBelow) {
      self.mNumTask2Operand1(a);
      self.mNumTask2Operand2(b);
      self.mNumTask2Result(n);
      self.mNumTask1Operand1(n);
      self.mNumTask1Operand2(sub2);
      self.mNumTask1Result(subResult);
    } else {
      self.mNumTask1Operand1(a);
      self.mNumTask1Operand2(b);
      self.mNumTask1Result(n);
      self.mNumTask2Operand1(n);
      self.mNumTask2Operand2(sub2);
      self.mNumTask2Result(subResult);
    }
    // 2.3 The hidden term of the lower row, whatever is configured.
    self.mTaskType(cx.toInt(cx.at(objectToValue(self.mTypesAll()), uint32_t(int32_t(u() * 3)))));
    // 2.4, 2.5
    cx.setAt(record, FirstGradeRelationManager::TASK1_OPERAND_1, self.mNumTask1Operand1());
    // The record holds the model row only and leaves out mTaskType, so the same numbers with
    // another hidden term make the same record.
    cx.setAt(record, FirstGradeRelationManager::TASK1_OPERAND_2, self.mNumTask1Operand2());
    cx.setAt(record, FirstGradeRelationManager::TASK1_RESULT, self.mNumTask1Result());
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  self.updateDontRepeatList(task);
}

bool FirstGradeRelationManager_step4ProcessAnswer(FirstGradeRelationManager self, ArrayObject* result_, MethodEnv*) {
  double v = self.converResultToNumber(result_);
  bool right = false;
  // The hidden term picks the number to compare with; a type outside the three cases leaves the
  // answer wrong. Exact equality is enough because the row holds small whole numbers.
  switch (self.mTaskType()) {
    case FirstGradeRelationManager::TASK_TYPE_LEFT_OPERAND: right = v == self.mNumTask2Operand1(); break;
    case FirstGradeRelationManager::TASK_TYPE_RIGHT_OPERAND: right = v == self.mNumTask2Operand2(); break;
    case FirstGradeRelationManager::TASK_TYPE_RESULT: right = v == self.mNumTask2Result(); break;
    default: break;
  }
  self.mNativeTaskRenderer().step8SetAnswerValue(result_, !right, right);
  return right;
}

void FirstGradeRelationRenderer_ctor(FirstGradeRelationRenderer self, FirstGradeRelationManager taskManager_,
                                     MethodEnv* env) {
  // Stored before the base constructor runs, so that an overridden step called from there would
  // already find its manager.
  self.mNativeTaskManager(taskManager_);
  SimpleTaskRendererBase::constructSuper(env, self, taskManager_);
}

// The model row's five terms first, then the task row's.
void FirstGradeRelationRenderer_step1Initialize(FirstGradeRelationRenderer self, MethodEnv* env) {
  AotBody cx(env);
  Main app = AppSettingsClass::of(cx).mApp();
  self.mOperand1_1(Operand::make(cx, app));
  self.mOperator1(Operand::make(cx, app));
  self.mOperand1_2(Operand::make(cx, app));
  self.mEquals1(Operand::make(cx, app));
  self.mResult1(Operand::make(cx, app));
  self.mEquals1().setValue(Operand::EQUALS);
  ScriptValue view = cx.box(app.mGameView());
  // Inserting at index 1 needs a child already at index 0, and each insertion pushes the earlier
  // terms one place up.
  for (Operand o : {self.mOperand1_1(), self.mOperator1(), self.mOperand1_2(), self.mEquals1(), self.mResult1()}) {
    cx.call(view, "addChildAt"_name, o, 1);
  }
  self.super_step1Initialize(env);
}

void FirstGradeRelationRenderer_step2HideTask(FirstGradeRelationRenderer self, MethodEnv* env) {
  AotBody cx(env);
  for (Operand o : {self.mOperand1_1(), self.mOperator1(), self.mOperand1_2(), self.mEquals1(), self.mResult1()}) {
    tasks::setVisible(cx, o, false);
  }
  self.super_step2HideTask(env);
}

// The model row shows the inverse of the task row's operation.
void FirstGradeRelationRenderer_step3SetOperatorSign(FirstGradeRelationRenderer self, int32_t operator__,
                                                     MethodEnv* env) {
  // Any value other than MINUS counts as plus, so the two rows can never show the same sign.
  bool minus = operator__ == Operand::MINUS;
  self.mOperator1().setValue(minus ? Operand::PLUS : Operand::MINUS);
  self.super_step3SetOperatorSign(env, minus ? Operand::MINUS : Operand::PLUS);
}

void FirstGradeRelationRenderer_step5ShowTask(FirstGradeRelationRenderer self, MethodEnv* env) {
  AotBody cx(env);
  for (Operand o : {self.mOperand1_1(), self.mOperator1(), self.mOperand1_2(), self.mEquals1(), self.mResult1()}) {
    tasks::setVisible(cx, o, true);
  }
  self.super_step5ShowTask(env);
}

// Writes both rows in full, the asked term included, since mTaskType is not looked at here.
void FirstGradeRelationRenderer_drawTaskValues(FirstGradeRelationRenderer self, MethodEnv*) {
  FirstGradeRelationManager m = self.mNativeTaskManager();
  self.mEquals1().setValue(Operand::EQUALS);
  self.mOperand1_1().setFloatValue(m.mNumTask1Operand1());
  self.mOperand1_2().setFloatValue(m.mNumTask1Operand2());
  self.mResult1().setFloatValue(m.mNumTask1Result());
  self.mOperand1().setFloatValue(m.mNumTask2Operand1());
  self.mOperand2().setFloatValue(m.mNumTask2Operand2());
  self.mResult().setFloatValue(m.mNumTask2Result());
}

// The model row at y = 120, its terms abutting from the left edge; the task row 90 pixels below it.
double FirstGradeRelationRenderer_rowTop(FirstGradeRelationRenderer self, MethodEnv* env) {
  // Also places the model row as a side effect. The terms must already hold their values, because
  // each x is the sum of the widths before it.
  AotBody cx(env);
  double x = self.TASK_POSITION_LEFT(), top = 120;
  for (Operand o : {self.mOperand1_1(), self.mOperator1(), self.mOperand1_2(), self.mEquals1(), self.mResult1()}) {
    tasks::setX(cx, o, x);
    tasks::setY(cx, o, top);
    x += tasks::width(cx, o);
  }
  // With a first term 60 high the lower row starts at 120 + 60 + 90 = 270.
  return top + cx.toNumber(cx.get(self.mOperand1_1(), "height"_name)) + 90;
}

double FirstGradeRelationRenderer_shiftMaxMargin(FirstGradeRelationRenderer, MethodEnv*) { return 103; }

}  // namespace qz::abc_app
