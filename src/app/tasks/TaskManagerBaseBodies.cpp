// Compiled bodies of TaskManagerBase, the behaviour every task manager shares.
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/TaskManagerBase.h"
#include "app/tasks/TaskSupport.h"
#include "vm/builtins/array/ArrayObject.h"

#include <cmath>

namespace qz::abc_app {
using namespace as;

namespace {
ScriptValue arrayValue(ArrayObject* a) { return a ? objectToValue(a) : kNullObjectValue; }
}  // namespace

// The entry has stored the declared start values; Number fields of the families start as NaN there too.
void TaskManagerBase_ctor(TaskManagerBase self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mDontRepeat(static_cast<ArrayObject*>(valueObject(cx.newArray())));
  self.mApp(AppSettingsClass::of(cx).mApp());
}

// The standard start: the mode, the type and the range of the level, an empty ring, the first task.
void TaskManagerBase_step2Start(TaskManagerBase self, int32_t taskMode_, int32_t taskType_, MethodEnv* env) {
  AotBody cx(env);
  self.mConfigTaskMode(taskMode_);
  self.mTaskMode(taskMode_);
  self.mConfigTaskType(taskType_);
  self.mTaskType(taskType_);
  self.mTaskRange(self.mApp().mGameEngine().getGameTaskRange());
  self.mDontRepeat(static_cast<ArrayObject*>(valueObject(cx.newArray())));
  self.mApp().mGameView().setNextTask();
}

// A family without a generator of its own draws nothing and grades nothing right.
void TaskManagerBase_step3GenerateTask(TaskManagerBase, MethodEnv*) {}
bool TaskManagerBase_step4ProcessAnswer(TaskManagerBase, ArrayObject*, MethodEnv*) { return false; }

// Records are equal when their lengths are and every pair of elements is loosely equal.
bool TaskManagerBase_wasTaskAlreadyUsed(TaskManagerBase self, ArrayObject* task_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue ring = arrayValue(self.mDontRepeat());
  ScriptValue task = arrayValue(task_);
  uint32_t stored = uint32_t(cx.toInt(cx.get(ring, "length"_name)));
  uint32_t length = uint32_t(cx.toInt(cx.get(task, "length"_name)));
  for (uint32_t i = 0; i < stored; ++i) {
    ScriptValue record = cx.at(ring, i);
    if (uint32_t(cx.toInt(cx.get(record, "length"_name))) != length) continue;
    bool same = true;
    for (uint32_t k = 0; k < length && same; ++k) same = aotEquals(env, cx.at(record, k), cx.at(task, k)) != 0;
    if (same) return true;
  }
  return false;
}

// Appends while the ring fills (the pointer stays 0), then replaces the oldest record.
void TaskManagerBase_updateDontRepeatList(TaskManagerBase self, ArrayObject* task_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue ring = arrayValue(self.mDontRepeat());
  uint32_t n = uint32_t(cx.toInt(cx.get(ring, "length"_name)));
  if (n < self.mConfigDontRepeatDepth()) {
    cx.setAt(ring, n, arrayValue(task_));
    self.mDontRepeatArrayPointer(0);
    return;
  }
  cx.setAt(ring, self.mDontRepeatArrayPointer(), arrayValue(task_));
  self.mDontRepeatArrayPointer(self.mDontRepeatArrayPointer() + 1);
  if (self.mDontRepeatArrayPointer() == self.mConfigDontRepeatDepth()) self.mDontRepeatArrayPointer(0);
}

void TaskManagerBase_resetDontRepeatArray(TaskManagerBase self, MethodEnv* env) {
  AotBody cx(env);
  self.mDontRepeat(static_cast<ArrayObject*>(valueObject(cx.newArray())));
}

// The number an answer array stands for: the filled positions in order, the comma, the minus flag, six decimals.
double TaskManagerBase_converResultToNumber(TaskManagerBase, ArrayObject* result_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue result = arrayValue(result_);
  auto at = [&](uint32_t i) { return cx.toNumber(cx.at(result, i)); };
  // 1, 2. The last written position first.
  double value = 0, weight = 1;
  if (at(6) != -1) {
    value = at(6);
    weight = 10;
  }
  // 3, 4.
  for (uint32_t p = 5; p >= 2; --p) {
    if (at(p) != -1) {
      value += weight * at(p);
      weight *= 10;
    }
  }
  if (at(1) != -1) value += weight * at(1);
  // 5. The comma: n places in all (position 1 always counts), k of them after the comma.
  if (at(8) != -1) {
    int32_t n = 1;
    for (uint32_t p = 2; p <= 6; ++p) n += at(p) != -1;
    int32_t k = int32_t(std::trunc(n - at(8)));
    if (k >= 1 && k <= 6) value /= std::pow(10.0, k);
  }
  // 6, 7.
  if (at(7) == 1) value = -value;
  return tasks::fixed(cx, value, 6);
}

// from + floor((to - from + 1) * r): every value from `from` to `to` equally likely, negative ones included.
// NOTE: truncation toward zero, which the positive ranges cannot tell from floor, would return `from` only for
// r = 0 and 0 twice as often as any other value when `from` is negative.
int32_t TaskManagerBase_getRandomInt(TaskManagerBase, int32_t from_, int32_t to_, MethodEnv* env) {
  AotBody cx(env);
  double r = tasks::random(cx);
  double v = double(from_) + (double(to_) - double(from_) + 1) * r;
  return int32_t(std::floor(v));
}

void TaskManagerBase_refuseMode(TaskManagerBase self, MethodEnv* env) {
  AotBody cx(env);
  tasks::trace(cx, cx.concat({cx.toStr(cx.callValue(cx.lex("pryle.utils::getQualifiedClassName"_name), self)),
                              ": no tasks for mode "_str, self.mConfigTaskMode(), "; nothing is drawn"_str}));
}

}  // namespace qz::abc_app
