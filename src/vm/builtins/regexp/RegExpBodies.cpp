// Compiled bodies and natives of RegExp.
#include "builtin/RegExp.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/regexp/PcreRegex.h"
#include "vm/builtins/regexp/RegExpClass.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_builtin {

namespace {

RegExpObject* receiverRegExp(MethodEnv* env, ScriptValue self) {
  ScriptValue v = builtins::coerceReceiver(env, self, BuiltinClass::RegExp);
  if (!isObjectValue(v)) throwError(env, ErrorId::NullObjectReference);
  return static_cast<RegExpObject*>(valueObject(v));
}

}  // namespace

void RegExp_cinit(RegExpClass* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  builtins::addPrototypeFunction(env, self, kMethod_RegExp_closure_toString, "toString");
  builtins::addPrototypeFunction(env, self, kMethod_RegExp_closure_exec, "exec");
  builtins::addPrototypeFunction(env, self, kMethod_RegExp_closure_test, "test");
  builtins::dontEnumPrototype(env, self->prototype());
}

// Construction happens in the class's construct; a subclass's instance
// reaches here through its super call and is set up now.
void RegExp_ctor(RegExpObject* self, ScriptValue pattern, ScriptValue options, MethodEnv* env) {
  if (self->isInitialised()) return;
  AotFrame frame(env);
  VmCore* core = env->core();
  if (isObjectValue(pattern)) {
    if (auto* other = dynamic_cast<RegExpObject*>(valueObject(pattern))) {
      if (!isUndefinedValue(options)) throwError(env, ErrorId::RegExpFlagsWithRegExp);
      self->copyPattern(other);
      return;
    }
  }
  String* source = isUndefinedValue(pattern) ? core->emptyString() : valueToString(core, pattern);
  self->initPattern(source, isUndefinedValue(options) ? nullptr : valueToString(core, options));
}

String* RegExp_get_source(RegExpObject* self, MethodEnv*) { return self->source(); }
bool RegExp_get_global(RegExpObject* self, MethodEnv*) { return self->global(); }
bool RegExp_get_ignoreCase(RegExpObject* self, MethodEnv*) { return (self->options() & 0x8) != 0; }
bool RegExp_get_multiline(RegExpObject* self, MethodEnv*) { return (self->options() & 0x401) != 0; }
bool RegExp_get_dotall(RegExpObject* self, MethodEnv*) { return (self->options() & 0x20) != 0; }
bool RegExp_get_extended(RegExpObject* self, MethodEnv*) { return (self->options() & 0x80) != 0; }
int32_t RegExp_get_lastIndex(RegExpObject* self, MethodEnv*) { return self->lastIndex(); }
void RegExp_set_lastIndex(RegExpObject* self, int32_t i, MethodEnv*) { self->setLastIndex(i); }

ScriptValue RegExp_exec(RegExpObject* self, String* s, MethodEnv* env) {
  AotFrame frame(env);
  return self->exec(s);
}

bool RegExp_test(RegExpObject* self, String* s, MethodEnv* env) {
  AotFrame frame(env);
  return !isNullValue(self->exec(s));
}

String* RegExp_closure_toString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return receiverRegExp(env, self)->toPatternString();
}

ScriptValue RegExp_closure_exec(ScriptValue self, ScriptValue s, MethodEnv* env) {
  AotFrame frame(env);
  RegExpObject* re = receiverRegExp(env, self);
  return re->exec(aotCoerceToString(env, s));
}

ScriptValue RegExp_closure_test(ScriptValue self, ScriptValue s, MethodEnv* env) {
  AotFrame frame(env);
  RegExpObject* re = receiverRegExp(env, self);
  return booleanToValue(!isNullValue(re->exec(aotCoerceToString(env, s))));
}

}  // namespace qz::abc_builtin
