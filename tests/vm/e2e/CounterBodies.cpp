// Compiled bodies of e2e.Counter: methods of a class whose closures capture
// the method's activation. Above each body, the ActionScript it stands for.

#include "e2eapp/Counter.h"

namespace qz::abc_e2eapp {

using namespace as;

// public function Counter(start:int) {
//   this.start = start;
//   this.again = function():int { return start; };
// }
void Counter_ctor(Counter self, int32_t start_, MethodEnv* env) {
  AotBody cx(env);
  self.start(start_);
  auto scope = Counter_ctor_activation::make(cx, start_);
  self.again(cx.box(scope.closure(cx, kMethod_Counter_closure_first, self)));
}

// function ():int { return start; }
int32_t Counter_closure_first(ScriptValue, Counter_ctor_activation scope, MethodEnv*) { return scope.start(); }

// public function counter(by:int):Function {
//   var count:int = start;
//   return function():int { return count += by; };
// }
FunctionObject* Counter_counter(Counter self, int32_t by_, MethodEnv* env) {
  auto scope = Counter_counter_activation::make(env, self.start(), by_);
  return scope.closure(env, kMethod_Counter_closure_next, self);
}

// function ():int { return count += by; }
int32_t Counter_closure_next(ScriptValue, Counter_counter_activation scope, MethodEnv*) {
  return scope.count(scope.count() + scope.by());
}

// public static function countdown(from:int):Function {
//   var steps:int = 0;
//   return function():int { steps += 1; return from - steps; };
// }
FunctionObject* Counter_static_countdown(ClassClosure* cls, int32_t from_, MethodEnv* env) {
  auto scope = Counter_static_countdown_activation::make(env, 0, from_);
  return scope.closure(env, kMethod_Counter_closure_tick, cls);
}

// function ():int { steps += 1; return from - steps; }
int32_t Counter_closure_tick(ScriptValue, Counter_static_countdown_activation scope, MethodEnv*) {
  scope.steps(scope.steps() + 1);
  return scope.from() - scope.steps();
}

}  // namespace qz::abc_e2eapp
