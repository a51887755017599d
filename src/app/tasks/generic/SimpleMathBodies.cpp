// Compiled bodies of SimleMathTaskManager and SimpleMathTaskRenderer, the simple game type.
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/SimleMathTaskManager.h"
#include "app/SimpleMathTaskRenderer.h"
#include "app/tasks/TaskSupport.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::abc_app {
using namespace as;

namespace {

ArrayObject* newArray(AotBody& cx) { return static_cast<ArrayObject*>(valueObject(cx.newArray())); }
ArrayObject* arrayOf(AotBody& cx, std::initializer_list<int32_t> values) {
  ArrayObject* a = newArray(cx);
  uint32_t i = 0;
  for (int32_t v : values) cx.setAt(objectToValue(a), i++, v);
  return a;
}
// lo + (hi - lo + 1) * r, truncated: the draw of this manager's loops.
int32_t draw(AotBody& cx, int32_t lo, int32_t hi) {
  return int32_t(double(lo) + (double(hi) - double(lo) + 1) * tasks::random(cx));
}
int32_t pick(AotBody& cx, ArrayObject* from, int32_t count) {
  return cx.toInt(cx.at(objectToValue(from), uint32_t(int32_t(count * tasks::random(cx)))));
}

}  // namespace

void SimleMathTaskManager_ctor(SimleMathTaskManager self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  self.mNativeTaskRenderer(SimpleMathTaskRenderer::make(cx, self));
  self.mModesAll(arrayOf(cx, {0, 1, 2, 3}));
  self.mModesPlusMinus(arrayOf(cx, {0, 1}));
  self.mModesMultiplyDivide(arrayOf(cx, {2, 3}));
  self.mTypesAll(arrayOf(cx, {2, 1, 0}));
}

void SimleMathTaskManager_step2Start(SimleMathTaskManager self, int32_t taskMode_, int32_t taskType_,
                                     MethodEnv* env) {
  AotBody cx(env);
  // 1. The bound of the range: up to 10, 20, 50, 100, 200 or 1000.
  // NOTE: another index would set every bound to 0, under which no task exists and the draws never end: it is
  // taken as the first range, with a log line.
  static constexpr int32_t kBounds[] = {10, 20, 50, 100, 200, 1000};
  int32_t range = self.mApp().mGameEngine().getGameTaskRange();
  if (range < 0 || range > 5) {
    tasks::trace(cx, cx.concat({"SimleMathTaskManager: no number range "_str, range, "; the first is used"_str}));
    range = 0;
  }
  int32_t b = kBounds[range];
  // 2.
  self.mPluConfigMinLeftOperand(1);
  self.mPluConfigMaxLeftOperand(b);
  self.mPluConfigMinRightOperand(1);
  self.mPluConfigMaxRightOperand(b);
  self.mPluConfigMinResult(2);
  self.mPluConfigMaxResult(b);
  self.mMinConfigMinLeftOperand(1);
  self.mMinConfigMaxLeftOperand(b);
  self.mMinConfigMinRightOperand(1);
  self.mMinConfigMaxRightOperand(b);
  self.mMinConfigMinResult(1);
  self.mMinConfigMaxResult(b);
  self.mMulConfigMinLeftOperand(2);
  self.mMulConfigMaxLeftOperand(b);
  self.mMulConfigMinRightOperand(2);
  self.mMulConfigMaxRightOperand(b);
  self.mMulConfigMinResult(4);
  self.mMulConfigMaxResult(b);
  self.mDivConfigMax(b);
  self.mDivConfigMaxResult(int32_t(b * 0.5));
  // 3 to 5. Mode and type are drawn per task.
  self.mConfigTaskMode(taskMode_);
  self.mConfigTaskType(taskType_);
  self.mDontRepeat(newArray(cx));
  self.mApp().mGameView().setNextTask();
}

void SimleMathTaskManager_step3GenerateTask(SimleMathTaskManager self, MethodEnv* env) {
  AotBody cx(env);
  // 1. The operation.
  switch (self.mConfigTaskMode()) {
    case 0: case 1: case 2: case 3: self.mTaskMode(self.mConfigTaskMode()); break;
    case 4: self.mTaskMode(pick(cx, self.mModesPlusMinus(), 2)); break;
    case 5: self.mTaskMode(pick(cx, self.mModesAll(), 4)); break;
    case 6: self.mTaskMode(pick(cx, self.mModesMultiplyDivide(), 2)); break;
    default: break;
  }
  // 2. Its sign, on this manager's display (the one the exercise screen holds as its task renderer).
  static constexpr int32_t kSigns[] = {Operand::PLUS, Operand::MINUS, Operand::MULTIPLY, Operand::DIVIDE};
  if (self.mTaskMode() >= 0 && self.mTaskMode() <= 3) {
    self.mNativeTaskRenderer().step3SetOperatorSign(kSigns[self.mTaskMode()]);
  }
  // 3. The hidden term.
  switch (self.mConfigTaskType()) {
    case 0: case 1: case 2: self.mTaskType(self.mConfigTaskType()); break;
    case 3: self.mTaskType(pick(cx, self.mTypesAll(), 3)); break;
    default: break;
  }
  // 4, 5. The operands, drawn again while the ring holds them (at most kMaxTaskDraws times).
  ArrayObject* record = nullptr;
  for (int32_t draws = 1;; ++draws) {
    switch (self.mTaskMode()) {
      case 0: {
        int32_t result = 0, left = 0, right = 0;
        do {
          result = draw(cx, self.mPluConfigMinResult(), self.mPluConfigMaxResult());
          left = draw(cx, self.mPluConfigMinLeftOperand(), self.mPluConfigMaxLeftOperand());
          right = result - left;
          self.mTaskIsValid(result >= self.mPluConfigMinResult() && result <= self.mPluConfigMaxResult() &&
                            right >= self.mPluConfigMinRightOperand() && right <= self.mPluConfigMaxRightOperand());
        } while (!self.mTaskIsValid());
        self.mMathOperand1(left);
        self.mMathOperand2(right);
        self.mMathResult(result);
        break;
      }
      case 1: {
        int32_t result = 0, left = 0, right = 0;
        do {
          left = draw(cx, self.mMinConfigMinLeftOperand(), self.mMinConfigMaxLeftOperand());
          right = int32_t(1 + (left - 1) * tasks::random(cx));
          result = left - right;
          self.mTaskIsValid(result >= self.mMinConfigMinResult() && result <= self.mMinConfigMaxResult() &&
                            right >= self.mMinConfigMinRightOperand() && right <= self.mMinConfigMaxRightOperand());
        } while (!self.mTaskIsValid());
        self.mMathOperand1(left);
        self.mMathOperand2(right);
        self.mMathResult(result);
        break;
      }
      case 2: {
        int32_t result = 0, left = 0, right = 0;
        do {
          left = draw(cx, self.mMulConfigMinLeftOperand(), self.mMulConfigMaxLeftOperand());
          right = draw(cx, self.mMulConfigMinRightOperand(), self.mMulConfigMaxRightOperand());
          result = left * right;
          self.mTaskIsValid(result >= self.mMulConfigMinResult() && result <= self.mMulConfigMaxResult());
        } while (!self.mTaskIsValid());
        self.mMathOperand1(left);
        self.mMathOperand2(right);
        self.mMathResult(result);
        break;
      }
      default: {
        // Each rejected divisor lowers the limit below itself; the divisor 2 always fits, since the largest
        // quotient is half the largest dividend.
        self.mMathResult(int32_t(1 + self.mDivConfigMaxResult() * tasks::random(cx)));
        self.mDivConfigMaxRightOperand(self.mDivConfigMax());
        int32_t divisor = 0, dividend = 0;
        do {
          divisor = int32_t(2 + (self.mDivConfigMaxRightOperand() - 1) * tasks::random(cx));
          self.mDivConfigMaxRightOperand(divisor - 1);
          dividend = self.mMathResult() * divisor;
        } while (dividend > self.mDivConfigMax());
        self.mMathOperand1(dividend);
        self.mMathOperand2(divisor);
        break;
      }
    }
    // Operands and mode; the result's place stays empty, so the hidden term does not make another task.
    record = newArray(cx);
    cx.setAt(objectToValue(record), SimleMathTaskManager::OPERAND_1, self.mMathOperand1());
    cx.setAt(objectToValue(record), SimleMathTaskManager::OPERAND_2, self.mMathOperand2());
    cx.setAt(objectToValue(record), SimleMathTaskManager::TASK_MODE, self.mTaskMode());
    if (draws >= tasks::kMaxTaskDraws || !self.wasTaskAlreadyUsed(record)) break;
  }
  // 6.
  self.updateDontRepeatList(record);
}

// NOTE: the written number is read whole, comma and minus sign included, so that 1,2 or -12 is not taken for 12.
bool SimleMathTaskManager_step4ProcessAnswer(SimleMathTaskManager self, ArrayObject* result_, MethodEnv*) {
  double value = self.converResultToNumber(result_);
  bool right = false;
  switch (self.mTaskType()) {
    case 0: right = value == self.mMathResult(); break;
    case 1: right = value == self.mMathOperand2(); break;
    case 2: right = value == self.mMathOperand1(); break;
    default: break;
  }
  self.mNativeTaskRenderer().step8SetAnswerValue(result_, !right, right);
  return right;
}

void SimpleMathTaskRenderer_ctor(SimpleMathTaskRenderer self, SimleMathTaskManager taskManager_, MethodEnv* env) {
  self.mNativeTaskManager(taskManager_);
  SimpleTaskRendererBase::constructSuper(env, self, taskManager_);
}

// Whole numbers, for the three task types that lay a row out.
void SimpleMathTaskRenderer_drawTaskValues(SimpleMathTaskRenderer self, MethodEnv*) {
  SimleMathTaskManager m = self.mNativeTaskManager();
  if (m.mTaskType() < 0 || m.mTaskType() > 2) return;
  self.mOperand1().setIntegerValue(m.mMathOperand1());
  self.mOperand2().setIntegerValue(m.mMathOperand2());
  self.mResult().setIntegerValue(m.mMathResult());
}

}  // namespace qz::abc_app
