// Compiled bodies and natives of Namespace, Boolean, the number classes, Math
// and JSON.
#include "builtin/Boolean.h"
#include "builtin/JSON.h"
#include "builtin/Math.h"
#include "builtin/Namespace.h"
#include "builtin/Number.h"
#include "builtin/Walker.h"
#include "builtin/float.h"
#include "builtin/int.h"
#include "builtin/uint.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/exec/SlotAccess.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceClass.h"

namespace qz::abc_builtin {

using builtins::writeSlotDefaults;

void Namespace_ctor(Namespace *, ScriptValue, ScriptValue, MethodEnv *) {}

// The class object keeps its own copy of `length` for native code.
void Namespace_cinit(NamespaceClass *self, MethodEnv *) {
  writeSlotDefaults(self);
  self->setLength(intToValue(2));
}

ScriptValue Namespace_get_prefix(Namespace *self, MethodEnv *) {
  return self->prefix();
}

String *Namespace_get_uri(Namespace *self, MethodEnv *) { return self->uri(); }

void Boolean_ctor(ScriptObject *, ScriptValue, MethodEnv *) {}

void Number_ctor(ScriptObject *, ScriptValue, MethodEnv *) {}

void int_ctor(ScriptObject *, ScriptValue, MethodEnv *) {}

void uint_ctor(ScriptObject *, ScriptValue, MethodEnv *) {}

void float_ctor(ScriptObject *, ScriptValue, MethodEnv *) {}

void Math_ctor(ScriptObject *, MethodEnv *) {}

void JSON_ctor(ScriptObject *, MethodEnv *) {}

void Walker_ctor(ScriptObject *self, FunctionObject *reviver, MethodEnv *) {
  slotSet<ScriptObject *>(self, 0, reviver);
}

} // namespace qz::abc_builtin
