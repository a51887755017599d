// Compiled bodies and natives of Object, Class, Function, MethodClosure, Proxy
// and Dictionary.
#include "builtin/Class.h"
#include "builtin/Dictionary.h"
#include "builtin/Function.h"
#include "builtin/MethodClosure.h"
#include "builtin/Object.h"
#include "builtin/Proxy.h"
#include "builtin_block.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"

namespace qz::abc_builtin {

void Object_ctor(ScriptObject *, MethodEnv *) {}

void Class_ctor(ClassClosure *, MethodEnv *) {}

ScriptValue Class_get_prototype(ClassClosure *self, MethodEnv *) {
  return self->prototypeValue();
}

void Function_ctor(FunctionObject *, MethodEnv *) {}

FunctionObject *Function_static_createEmptyFunction(FunctionClass *self,
                                                    MethodEnv *env) {
  AotFrame frame(env);
  ScriptValue scope[1] = {objectToValue(self)};
  return aotNewFunction(env, kMethod_Function_closure_emptyFunction, scope, 0,
                        1, scope);
}

ScriptValue Function_closure_emptyFunction(ScriptValue, MethodEnv *) {
  return kUndefinedValue;
}

ScriptValue Function_get_prototype(FunctionObject *self, MethodEnv *) {
  return self->prototypeValue();
}

void Function_set_prototype(FunctionObject *self, ScriptValue p, MethodEnv *) {
  self->setPrototypeValue(p);
}

int32_t Function_get_length(FunctionObject *self, MethodEnv *) {
  MethodEnv *code = self->methodEnv();
  MethodInfo *method = code ? code->method() : nullptr;
  MethodSignature *signature = method ? method->getSignature() : nullptr;
  return signature ? static_cast<int32_t>(signature->paramCount()) : 0;
}

void MethodClosure_ctor(MethodClosure *, MethodEnv *) {}

void Proxy_ctor(ScriptObject *, MethodEnv *) {}

void Dictionary_ctor(ScriptObject *, bool, MethodEnv *) {}

} // namespace qz::abc_builtin
