// Compiled bodies of the loader tests' Keeper (blocks/keeper.as).
#include "loadertest/Keeper.h"

namespace qz::abc_loadertest {
using namespace as;

// this.log = log;
void Keeper_ctor(Keeper self, ScriptValue log_, MethodEnv*) { self.log(log_); }

// return ++count;
int32_t Keeper_next(Keeper self, MethodEnv*) { return self.count(self.count() + 1); }

// log.push(e.type);
void Keeper_heard(Keeper self, ScriptValue e_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(e_, "type"_name);
  cx.call(self.log(), "push"_name, type);
}

// target.addEventListener("ping", new Keeper(log).heard, false, 0, weak);
void Keeper_static_listen(ClassClosure*, ScriptValue target_, ScriptValue log_, bool weak_, MethodEnv* env) {
  AotBody cx(env);
  Keeper keeper = Keeper::make(cx, log_);
  ScriptValue heard = cx.get(keeper, "heard"_name);
  cx.call(target_, "addEventListener"_name, "ping"_str, heard, false, 0, weak_);
}

}  // namespace qz::abc_loadertest
