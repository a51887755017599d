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
  cx.constructSuper(self);
  self.start(start_);
  auto scope = Counter_ctor_activation::make(cx, start_);
  self.again(cx.box(cx.closure(kMethod_Counter_closure_first, self, scope)));
}

// function ():int { return start; }
int32_t Counter_closure_first(ScriptValue, MethodEnv* env) { return Counter_ctor_activation::captured(env).start(); }

// public function counter(by:int):Function {
//   var count:int = start;
//   return function():int { count += by; return count; };
// }
FunctionObject* Counter_counter(Counter self, int32_t by_, MethodEnv* env) {
  AotBody cx(env);
  auto scope = Counter_counter_activation::make(cx, self.start(), by_);
  return cx.closure(kMethod_Counter_closure_next, self, scope);
}

// function ():int { count += by; return count; }
int32_t Counter_closure_next(ScriptValue, MethodEnv* env) {
  auto scope = Counter_counter_activation::captured(env);
  scope.count(scope.count() + scope.by());
  return scope.count();
}

// public static function countdown(from:int):Function {
//   var steps:int = 0;
//   return function():int { steps += 1; return from - steps; };
// }
FunctionObject* Counter_static_countdown(ClassClosure* cls, int32_t from_, MethodEnv* env) {
  AotBody cx(env);
  auto scope = Counter_static_countdown_activation::make(cx, 0, from_);
  return cx.closure(kMethod_Counter_closure_tick, cls, scope);
}

// function ():int { steps += 1; return from - steps; }
int32_t Counter_closure_tick(ScriptValue, MethodEnv* env) {
  auto scope = Counter_static_countdown_activation::captured(env);
  scope.steps(scope.steps() + 1);
  return scope.from() - scope.steps();
}

}  // namespace qz::abc_e2eapp
