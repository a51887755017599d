// The script initialisers of the API library and the bodies of its plain
// classes. Each declaration file is one script that defines its classes on
// its global object, as compiled code would: newclass over the base chain,
// then the class in its slot.
#include <initializer_list>

#include "apilib/InvalidSWFError.h"
#include "apilib/ScriptTimeoutError.h"
#include "apilib/StackOverflowError.h"
#include "apilib/System.h"
#include "apilib/Endian.h"
#include "apilib/Trace.h"
#include "apilib/errors_script.h"
#include "apilib/system_script.h"
#include "apilib/trace_script.h"
#include "apilib/utils_script.h"
#include "apilib_block.h"
#include "builtin/Error.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {

namespace {

// Class `classIndex` of the block, made over `bases` (builtin classes,
// outermost first), stored in slot `slot` of the script's global.
void defineClass(ScriptObject* self, MethodEnv* env, int32_t classIndex, uint32_t slot,
                 std::initializer_list<BuiltinClass> bases) {
  constexpr int kMaxScopes = 4;
  Toplevel* toplevel = env->toplevel();
  ScriptValue scope[kMaxScopes];
  int32_t count = 0;
  scope[count++] = objectToValue(self);
  for (BuiltinClass b : bases) {
    if (count < kMaxScopes) scope[count++] = objectToValue(toplevel->builtinClass(builtinClassIndex(b)));
  }
  ClassClosure* base = count > 1 ? valueObject(scope[count - 1])->asClassClosure() : nullptr;
  ClassClosure* cls = aotNewClass(env, classIndex, scope, base, 0, count, scope);
  self->setSlotValue(slot, objectToValue(cls));
}

void constructError(ErrorObject* self, String* message, int32_t id, MethodEnv* env) {
  AotFrame frame(env);
  abc_builtin::Error_ctor(self, message ? stringToValue(message) : kNullObjectValue, intToValue(id),
                          builtins::superConstructorEnv(env));
}

}  // namespace

void errors_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  const auto kErrorChain = {BuiltinClass::Object, BuiltinClass::Error};
  defineClass(self, env, kClass_StackOverflowError, 0, kErrorChain);
  defineClass(self, env, kClass_ScriptTimeoutError, 1, kErrorChain);
  defineClass(self, env, kClass_InvalidSWFError, 2, kErrorChain);
}

void system_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineClass(self, env, kClass_System, 0, {BuiltinClass::Object});
}

void utils_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineClass(self, env, kClass_Endian, 0, {BuiltinClass::Object});
}

void trace_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineClass(self, env, kClass_Trace, 0, {BuiltinClass::Object});
}

// The player's errors: the Error constructor with (message, id), nothing else.
void StackOverflowError_ctor(ErrorObject* self, String* message_, int32_t id_, MethodEnv* env) {
  constructError(self, message_, id_, env);
}

void ScriptTimeoutError_ctor(ErrorObject* self, String* message_, int32_t id_, MethodEnv* env) {
  constructError(self, message_, id_, env);
}

void InvalidSWFError_ctor(ErrorObject* self, String* message_, int32_t id_, MethodEnv* env) {
  constructError(self, message_, id_, env);
}

// The Object constructor does nothing.
void System_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void Endian_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void Trace_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

}  // namespace qz::abc_apilib
