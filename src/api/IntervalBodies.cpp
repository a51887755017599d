// The compiled bodies of intervals.as: SetIntervalTimer over Timer, and the
// package functions setTimeout, setInterval, clearTimeout and clearInterval.
// A timer's closure is called with null as its receiver and the rest
// arguments given at set-up; what it throws reaches the player's uncaught
// error report through the timer's firing, and other timers go on.
#include <vector>

#include "apilib/SetIntervalTimer.h"
#include "apilib/Timer.h"
#include "apilib/intervals_script.h"
#include "apilib_block.h"
#include "display/events/EventMethods.h"
#include "display/events/TimerObject.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {

using events::TimerObject;

namespace {

// Runs script timeouts and intervals as one kind of timer object whose repeat count tells the two
// apart. Setting one up packs the extra arguments into an array and constructs the timer, which
// starts itself and files itself in an array kept on the class. Its id is its place in that array
// plus one, so 0 is no timer's id. Each firing goes through the timer's own listener, which calls
// the closure and then removes a finished timeout. Both clear functions share one path that looks
// the id up in the same array.
ClassClosure* intervalClass(MethodEnv* env) { return apiBaseClass(env, kClass_SetIntervalTimer); }

// The class's list of timers by id, made empty on first use (the generated
// class initialiser leaves the slot null).
ArrayObject* intervalsOf(ClassClosure* cls, MethodEnv* env) {
  // Reading the list goes through here rather than the slot, so a clear that comes before the
  // first timer finds an empty array, not null.
  ArrayObject* intervals = SetIntervalTimer_::get_static_intervals(cls);
  if (!intervals) {
    intervals = newArray(env, 0);
    SetIntervalTimer_::set_static_intervals(cls, intervals);
  }
  return intervals;
}

// Slots emptied by a clear and ids that were not handed out hold no timer, so clearInterval tests
// what it read before casting it.
bool isIntervalTimer(ScriptValue v, ClassClosure* cls) {
  return isObjectValue(v) && valueIsType(v, cls->instanceTraits());
}

// The new timer's id is read back from the object, since the constructor assigns it. A null
// closure is accepted: the timer still runs, and each firing skips the call.
uint32_t addInterval(FunctionObject* closure, double delay, bool repeats, const ScriptValue* extra, uint32_t count,
                     MethodEnv* env) {
  AotFrame frame(env);
  ArrayObject* rest = newArray(env, count);
  for (uint32_t i = 0; i < count; ++i) rest->setByIndex(i, extra[i]);
  ClassClosure* cls = intervalClass(env);
  // Slot 0 is the class as receiver, so construct is told 4 arguments although the array has 5
  // entries.
  ScriptValue argv[5] = {objectToValue(cls), closure ? objectToValue(closure) : kNullObjectValue, doubleToValue(env->core(), delay),
                         booleanToValue(repeats), objectToValue(rest)};
  ScriptValue timer = cls->construct(4, argv);
  return SetIntervalTimer_::get_id(valueObject(timer));
}

}  // namespace

void intervals_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_SetIntervalTimer, 0,
                 {builtinBaseClass(env, BuiltinClass::Object), apiBaseClass(env, kClass_EventDispatcher),
                  apiBaseClass(env, kClass_Timer)});
}

void SetIntervalTimer_ctor(TimerObject* self, FunctionObject* closure_, double delay_, bool repeats_, ArrayObject* rest_,
                           MethodEnv* env) {
  AotFrame frame(env);
  SetIntervalTimer_::SetIntervalTimer_initFields(self);
  // The second argument is the repeat count: 1 fires once for a timeout, 0 goes on until stopped.
  // SetIntervalTimer_onTimer later reads the 1 back to know a timeout.
  as::Timer::constructSuper(env, self, delay_, repeats_ ? 0 : 1);
  SetIntervalTimer_::set_closure(self, closure_);
  SetIntervalTimer_::set_rest(self, rest_);
  auto* onTimer = static_cast<FunctionObject*>(boundBlockMethod(self, kMethod_SetIntervalTimer_onTimer, env));
  events::EventMethods<events::EventDispatcherObject>::addEventListener(self, env->core()->internLatin1Chars("timer"),
                                                                        onTimer, false, 0, false, env);
  as::Timer(self).start();
  ArrayObject* intervals = intervalsOf(intervalClass(env), env);
  // With two entries in the list the new id is 3 and the timer goes to index 2. The id must be
  // taken before the store, which lengthens the list. Ids stay distinct as long as deleting an
  // entry does not shorten the list.
  SetIntervalTimer_::set_id(self, intervals->getLength() + 1);
  intervals->setByIndex(intervals->getLength(), objectToValue(self));
}

void SetIntervalTimer_onTimer(TimerObject* self, events::EventObject*, MethodEnv* env) {
  AotFrame frame(env);
  FunctionObject* closure = SetIntervalTimer_::get_closure(self);
  ArrayObject* rest = SetIntervalTimer_::get_rest(self);
  if (closure) {
    // closure.apply(null, rest)
    uint32_t count = rest ? rest->getLength() : 0;
    // One slot more than the arguments, with the null receiver first: two arguments give three
    // slots and a call count of 2.
    std::vector<ScriptValue> argv(count + 1, kNullObjectValue);
    for (uint32_t i = 0; i < count; ++i) argv[i + 1] = rest->getByIndex(i);
    // The vector's storage lies outside the collected heap, so it is registered as a root while
    // the closure runs.
    CollectorRoot keep(env->core()->gc(), argv.data(), argv.size() * sizeof(ScriptValue));
    closure->call(static_cast<int32_t>(count), argv.data());
  }
  // A timeout leaves the list once it has run (not when its closure threw).
  uint32_t id = SetIntervalTimer_::get_id(self);
  ArrayObject* intervals = intervalsOf(intervalClass(env), env);
  // The closure may have cleared its own timer already. Comparing the slot with self makes sure
  // that only this timer's entry is deleted.
  if (as::Timer(self).repeatCount() == 1 && id >= 1 && intervals->getByIndex(id - 1) == objectToValue(self)) {
    intervals->deleteByIndex(id - 1);
  }
}

void SetIntervalTimer_static_clearInterval(ClassClosure* self, uint32_t id_, MethodEnv* env) {
  AotFrame frame(env);
  // Without this test id 0 would wrap to the largest index in the subtraction below.
  if (id_ == 0) return;
  ArrayObject* intervals = intervalsOf(self, env);
  ScriptValue entry = intervals->getByIndex(id_ - 1);
  if (!isIntervalTimer(entry, self)) return;
  // The timer is stopped before its entry goes, as the list is the way back from an id to its
  // timer.
  Timer_stop(static_cast<TimerObject*>(valueObject(entry)), env);
  intervals->deleteByIndex(id_ - 1);
}

uint32_t intervals_setTimeout(ScriptObject*, FunctionObject* closure_, double delay_, const ScriptValue* extra,
                              uint32_t extraCount, MethodEnv* env) {
  return addInterval(closure_, delay_, false, extra, extraCount, env);
}

uint32_t intervals_setInterval(ScriptObject*, FunctionObject* closure_, double delay_, const ScriptValue* extra,
                               uint32_t extraCount, MethodEnv* env) {
  return addInterval(closure_, delay_, true, extra, extraCount, env);
}

// The same path as clearInterval, so either function clears an id from setTimeout or setInterval.
void intervals_clearTimeout(ScriptObject*, uint32_t id_, MethodEnv* env) {
  SetIntervalTimer_static_clearInterval(intervalClass(env), id_, env);
}

void intervals_clearInterval(ScriptObject*, uint32_t id_, MethodEnv* env) {
  SetIntervalTimer_static_clearInterval(intervalClass(env), id_, env);
}

}  // namespace qz::abc_apilib
