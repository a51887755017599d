// Compiled bodies and natives of Dictionary.
#include "builtin/Dictionary.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/proxy/DictionaryClass.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

using namespace as;

// public function Dictionary(weakKeys:Boolean = false) { init(weakKeys); }
void Dictionary_ctor(Dictionary self, bool weakKeys_, MethodEnv* env) {
  AotBody cx(env);
  self.init(weakKeys_);
}

void Dictionary_init(DictionaryObject* self, bool weakKeys, MethodEnv*) { self->init(weakKeys); }

// prototype.toJSON = function(k:* = undefined):* { return "Dictionary"; }, not enumerable.
void Dictionary_cinit(::qz::DictionaryClass* self, MethodEnv* env) {
  AotBody cx(env);
  builtins::writeSlotDefaults(self);
  builtins::addPrototypeFunction(env, self, kMethod_Dictionary_closure_toJSON, "toJSON");
  builtins::dontEnumPrototype(env, self->prototype());
}

// The JSON serialiser writes a dictionary as this text.
ScriptValue Dictionary_closure_toJSON(ScriptValue, ScriptValue, MethodEnv* env) {
  AotBody cx(env);
  return cx.box("Dictionary"_str);
}

}  // namespace qz::abc_builtin
