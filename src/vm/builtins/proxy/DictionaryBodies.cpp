// Compiled bodies and natives of Dictionary.
#include "builtin/Dictionary.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/proxy/DictionaryClass.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

void Dictionary_ctor(DictionaryObject* self, bool weakKeys, MethodEnv* env) {
  AotFrame frame(env);
  // The Object constructor does nothing.
  Dictionary_init(self, weakKeys, env);
}

void Dictionary_init(DictionaryObject* self, bool weakKeys, MethodEnv*) { self->init(weakKeys); }

void Dictionary_cinit(DictionaryClass* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  builtins::addPrototypeFunction(env, self, kMethod_Dictionary_closure_toJSON, "toJSON");
  builtins::dontEnumPrototype(env, self->prototype());
}

// The JSON serialiser writes a dictionary as this text.
ScriptValue Dictionary_closure_toJSON(ScriptValue, ScriptValue, MethodEnv* env) {
  return stringToValue(builtins::internText(env->core(), "Dictionary"));
}

}  // namespace qz::abc_builtin
