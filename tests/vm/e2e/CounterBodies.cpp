// Compiled bodies of e2e.Counter and its script: methods of a class whose
// closures capture the method's activation.

#include "AppBodies.h"
#include "e2eapp/Counter.h"
#include "e2eapp/Counter_script.h"
#include "e2eapp_block.h"
#include "vm/abc/DispatchTable.h"
#include "vm/abc/ScopeChain.h"
#include "vm/exec/SlotAccess.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"

namespace qz::abc_e2eapp {

using namespace body;
using namespace Counter_;

namespace {

// Activation slots, in the order the declaration lists them.
constexpr uint32_t kStartSlot = 0;  // the constructor: start
constexpr uint32_t kCountSlot = 0;  // counter(): count
constexpr uint32_t kBySlot = 1;     // counter(): by
constexpr uint32_t kStepsSlot = 0;  // countdown(): steps
constexpr uint32_t kFromSlot = 1;   // countdown(): from

/// The activation a closure was made over: the innermost scope it captured.
ScriptObject* capturedActivation(MethodEnv* env) {
  ScopeChain* scope = env->scope();
  return valueObject(scope->scope(scope->size() - 1));
}

/// `function ...` inside a method: the closure over the method's receiver
/// and activation, the method's scope stack.
FunctionObject* closureOver(MethodEnv* env, int32_t method, ScriptValue receiver, ScriptObject* activation) {
  ScriptValue scopes[2] = {receiver, objectToValue(activation)};
  return aotNewFunction(env, method, scopes, 0, 2, scopes);
}

}  // namespace

void Counter_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue global = objectToValue(self);
  ScriptValue object = lex(frame, kName_Object);
  ScriptValue scopes[2] = {global, object};
  ClassClosure* cls = aotNewClass(env, kClass_Counter, scopes, static_cast<ClassClosure*>(valueObject(object)), 0, 2,
                                  scopes);
  aotInitProperty(frame, global, nameAt(env, kName_Counter), objectToValue(cls));
}

void Counter_ctor(ScriptObject* self, int32_t start_, MethodEnv* env) {
  AotFrame frame(env);
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  ScriptValue argv[1] = {objectToValue(self)};
  baseInit->call(0, argv);
  set_start(self, start_);
  ScriptObject* activation = aotNewActivation(env);
  slotSet<int32_t>(activation, kStartSlot, start_);
  set_again(self, objectToValue(closureOver(env, kMethod_Counter_closure_first, objectToValue(self), activation)));
}

int32_t Counter_closure_first(ScriptValue /*self*/, MethodEnv* env) {
  return slotGet<int32_t>(capturedActivation(env), kStartSlot);
}

FunctionObject* Counter_counter(ScriptObject* self, int32_t by_, MethodEnv* env) {
  AotFrame frame(env);
  ScriptObject* activation = aotNewActivation(env);
  slotSet<int32_t>(activation, kCountSlot, get_start(self));
  slotSet<int32_t>(activation, kBySlot, by_);
  return closureOver(env, kMethod_Counter_closure_next, objectToValue(self), activation);
}

int32_t Counter_closure_next(ScriptValue /*self*/, MethodEnv* env) {
  ScriptObject* activation = capturedActivation(env);
  int32_t count = slotGet<int32_t>(activation, kCountSlot) + slotGet<int32_t>(activation, kBySlot);
  slotSet<int32_t>(activation, kCountSlot, count);
  return count;
}

FunctionObject* Counter_static_countdown(ClassClosure* self, int32_t from_, MethodEnv* env) {
  AotFrame frame(env);
  ScriptObject* activation = aotNewActivation(env);
  slotSet<int32_t>(activation, kStepsSlot, 0);
  slotSet<int32_t>(activation, kFromSlot, from_);
  return closureOver(env, kMethod_Counter_closure_tick, objectToValue(self), activation);
}

int32_t Counter_closure_tick(ScriptValue /*self*/, MethodEnv* env) {
  ScriptObject* activation = capturedActivation(env);
  int32_t steps = slotGet<int32_t>(activation, kStepsSlot) + 1;
  slotSet<int32_t>(activation, kStepsSlot, steps);
  return slotGet<int32_t>(activation, kFromSlot) - steps;
}

}  // namespace qz::abc_e2eapp
