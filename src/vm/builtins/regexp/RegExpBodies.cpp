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
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_builtin {

using namespace as;

void RegExp_cinit(qz::RegExpClass* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  builtins::addPrototypeFunction(env, self, kMethod_RegExp_closure_toString, "toString");
  builtins::addPrototypeFunction(env, self, kMethod_RegExp_closure_exec, "exec");
  builtins::addPrototypeFunction(env, self, kMethod_RegExp_closure_test, "test");
  builtins::dontEnumPrototype(env, self->prototype());
}

// public function RegExp(pattern:* = undefined, options:* = undefined)
// Construction happens in the class's construct; a subclass's instance
// reaches here through its super call and is set up now.
void RegExp_ctor(RegExp self, ScriptValue pattern_, ScriptValue options_, MethodEnv* env) {
  if (self->isInitialised()) return;
  AotBody cx(env);
  // A RegExp is copied, and then takes no flags of its own.
  if (isObjectValue(pattern_)) {
    if (auto* other = dynamic_cast<RegExpObject*>(valueObject(pattern_))) {
      if (!isUndefinedValue(options_)) throwError(env, ErrorId::RegExpFlagsWithRegExp);
      self->copyPattern(other);
      return;
    }
  }
  String* source = isUndefinedValue(pattern_) ? env->core()->emptyString() : valueToString(env->core(), pattern_);
  self->initPattern(source, isUndefinedValue(options_) ? nullptr : valueToString(env->core(), options_));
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

// AS3 function test(s:String = ""):Boolean { return this.exec(s) != null; }
bool RegExp_test(RegExp self, String* s_, MethodEnv* env) {
  AotBody cx(env);
  return !isNullValue(self.exec(s_));
}

// The prototype functions: TypeError 1034 for a receiver that is no RegExp, 1009 for null.

// function toString():String { return (this as RegExp) as a pattern text; }
String* RegExp_closure_toString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return RegExp::cast(cx, self)->toPatternString();
}

// function exec(s:* = undefined):* { return RegExp(this).AS3::exec(String(s)); }
ScriptValue RegExp_closure_exec(ScriptValue self, ScriptValue s_, MethodEnv* env) {
  AotBody cx(env);
  RegExp re = RegExp::cast(cx, self);
  return re->exec(cx.toStr(s_));
}

// function test(s:* = undefined):* { return RegExp(this).AS3::test(String(s)); }
ScriptValue RegExp_closure_test(ScriptValue self, ScriptValue s_, MethodEnv* env) {
  AotBody cx(env);
  RegExp re = RegExp::cast(cx, self);
  return cx.box(!isNullValue(re->exec(cx.toStr(s_))));
}

}  // namespace qz::abc_builtin
