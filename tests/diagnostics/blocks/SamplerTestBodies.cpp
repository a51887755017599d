// Compiled bodies of the sampler tests' block (blocks/samplertest.as).
#include "samplertest/Known.h"
#include "samplertest/samplertest_script.h"
#include "vm/builtins/array/ArrayObject.h"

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

}  // namespace qz::abc_samplertest
