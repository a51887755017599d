// Compiled bodies of Mutex and Condition (their work comes with the worker
// subsystem). The E4X classes' are in vm/builtins/xml/XmlBodies.cpp.
#include "builtin/Condition.h"
#include "builtin/Mutex.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"

namespace qz::abc_builtin {

void Mutex_ctor(ScriptObject *, MethodEnv *) {}

void Condition_ctor(ScriptObject *, ScriptObject *, MethodEnv *) {}

} // namespace qz::abc_builtin
