// Compiled bodies and natives of TimeZone and Date.
#include "builtin/Date.h"
#include "builtin/TimeZone.h"
#include "builtin_block.h"

namespace qz::abc_builtin {

void TimeZone_ctor(ScriptObject *, MethodEnv *) {}

void Date_ctor(ScriptObject *, ScriptValue, ScriptValue, ScriptValue,
               ScriptValue, ScriptValue, ScriptValue, ScriptValue,
               MethodEnv *) {}

} // namespace qz::abc_builtin
