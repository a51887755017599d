// Compiled bodies of the sampler tests' block (blocks/samplertest.as).
#include "samplertest/ExtraWriter.h"
#include "samplertest/Known.h"
#include "samplertest/samplertest_script.h"
#include "diagnostics/blocks/SamplerTestHooks.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::test {

std::function<void()>& samplerTestBottomHook() {
  static std::function<void()> hook;
  return hook;
}

int& samplerTestEchoCalls() {
  static int calls = 0;
  return calls;
}

}  // namespace qz::test

namespace qz::abc_samplertest {
using namespace as;

void Known_ctor(Known self, MethodEnv* env) { AotBody(env).constructSuper(self); }

// return 7;
int32_t Known_get_c(Known, MethodEnv*) { return 7; }

// var made:Array = []; for (var i:int = 0; i < n; i++) made.push(new Known()); return made;
ArrayObject* samplertest_makeKnown(samplertest_script, int32_t n_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue made = cx.newArray();
  for (int32_t i = 0; i < n_; ++i) cx.call(made, "push"_name, typedFieldValue(Known::make(cx)));
  return static_cast<ArrayObject*>(valueObject(made));
}

// if (depth <= 0) { bottom(); return 0; } return nest(depth - 1) + 1;
int32_t samplertest_nest(samplertest_script self, int32_t depth_, MethodEnv* env) {
  AotBody cx(env);
  if (depth_ <= 0) {
    if (auto& hook = test::samplerTestBottomHook()) hook();
    return 0;
  }
  return self.nest(depth_ - 1) + 1;
}

}  // namespace qz::abc_samplertest

namespace qz::abc_samplertest {

// return a;
ScriptValue samplertest_echo(samplertest_script, ScriptValue a_, MethodEnv*) {
  ++test::samplerTestEchoCalls();
  return a_;
}

// if (kind == 0) throw new Error("refused", 42); throw "plain";
ScriptValue samplertest_fail(samplertest_script, int32_t kind_, MethodEnv* env) {
  AotBody cx(env);
  if (kind_ == 0) cx.raise(cx.construct(cx.lex("Error"_name), "refused"_str, 42));
  cx.raise(cx.box("plain"_str));
  return kUndefinedValue;
}

}  // namespace qz::abc_samplertest

namespace qz::abc_samplertest {

void ExtraWriter_ctor(ExtraWriter self, MethodEnv* env) { AotBody(env).constructSuper(self); }

// output.writeDynamicProperty("extra", 5);
void ExtraWriter_writeDynamicProperties(ExtraWriter, ScriptValue, ScriptObject* output_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(objectToValue(output_), "writeDynamicProperty"_name, "extra"_str, 5);
}

}  // namespace qz::abc_samplertest
