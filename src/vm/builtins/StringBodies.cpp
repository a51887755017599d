// Compiled bodies and natives of String and RegExp.
#include "builtin/RegExp.h"
#include "builtin/String.h"
#include "builtin_block.h"
#include "vm/core/String.h"

namespace qz::abc_builtin {

void String_ctor(String *, ScriptValue, MethodEnv *) {}

int32_t String_get_length(String *self, MethodEnv *) { return self->length(); }

void RegExp_ctor(ScriptObject *, ScriptValue, ScriptValue, MethodEnv *) {}

} // namespace qz::abc_builtin
