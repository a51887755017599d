// The generator loop and the grader the two-operand families share (their managers differ only in the rows
// of their modes): a whole task drawn again while the ring holds it, at most kMaxTaskDraws times.
#pragma once

#include "app/tasks/TaskSupport.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::abc_app::tasks {

/// One drawn task: the terms, the row's sign, and whether the row is a sentence (an operand always hidden).
struct TwoOperandTask {
  double operand1 = 0, operand2 = 0, result = 0;
  int32_t sign = 0;
  bool sentence = false;
};

/// A bound that depends on the range: `values` for ranges 0, 1, ...; the last for that range and above.
inline int32_t byRange(int32_t range, std::initializer_list<int32_t> values) {
  size_t i = range <= 0 ? 0 : size_t(range);
  if (i >= values.size()) i = values.size() - 1;
  return values.begin()[i];
}

/// `draw(task)` makes the row of the manager's mode and answers false for a mode of no row.
template <class M, class Draw>
void generateTwoOperandTask(AotBody& cx, M self, Draw&& draw) {
  // 1. One record for every draw of this call.
  ScriptValue record = cx.newArray();
  auto* task = static_cast<ArrayObject*>(valueObject(record));
  for (int32_t draws = 1;; ++draws) {
    // 2. The row's sign and draws.
    TwoOperandTask t;
    if (!draw(t)) {
      // NOTE: a mode of no row would leave a record of NaN and redraw it for ever; it is refused instead.
      self.refuseMode();
      return;
    }
    self.mNativeTaskRenderer().step3SetOperatorSign(t.sign);
    self.mNumOperand1(t.operand1);
    self.mNumOperand2(t.operand2);
    self.mNumResult(t.result);
    // 3. The hidden term: a sentence hides an operand; otherwise the configured type, or one drawn per task.
    if (t.sentence) {
      self.mTaskType(random(cx) > 0.5 ? 2 : 1);
    } else if (self.mConfigTaskType() == 3) {
      self.mTaskType(cx.toInt(cx.at(objectToValue(self.mTypesAll()), uint32_t(int32_t(random(cx) * 3)))));
    }
    // 4, 5.
    cx.setAt(record, 0, self.mNumOperand1());
    cx.setAt(record, 1, self.mNumOperand2());
    cx.setAt(record, 2, self.mNumResult());
    cx.setAt(record, 3, self.mTaskMode());
    if (draws >= kMaxTaskDraws || !self.wasTaskAlreadyUsed(task)) break;
  }
  self.updateDontRepeatList(task);
}

/// The written number against the hidden term, shown in green or red.
template <class M>
bool gradeTwoOperandTask(M self, ArrayObject* result) {
  double value = self.converResultToNumber(result);
  bool right = false;
  switch (self.mTaskType()) {
    case 2: right = value == self.mNumOperand1(); break;
    case 1: right = value == self.mNumOperand2(); break;
    case 0: right = value == self.mNumResult(); break;
    default: break;
  }
  self.mNativeTaskRenderer().step8SetAnswerValue(result, !right, right);
  return right;
}

/// The manager's [2, 1, 0].
inline ArrayObject* typesAll(AotBody& cx) {
  ScriptValue a = cx.newArray();
  cx.setAt(a, 0, 2);
  cx.setAt(a, 1, 1);
  cx.setAt(a, 2, 0);
  return static_cast<ArrayObject*>(valueObject(a));
}

/// The renderer's values: the manager's three Numbers with their decimals.
template <class R>
void drawNumberTerms(R self) {
  auto m = self.mNativeTaskManager();
  self.mOperand1().setFloatValue(m.mNumOperand1());
  self.mOperand2().setFloatValue(m.mNumOperand2());
  self.mResult().setFloatValue(m.mNumResult());
}

}  // namespace qz::abc_app::tasks
