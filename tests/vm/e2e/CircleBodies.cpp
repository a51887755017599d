// Compiled bodies of e2e.Circle and its script. Above each body, the
// ActionScript it stands for.

#include "e2eapp/Circle.h"
#include "e2eapp/Circle_script.h"

namespace qz::abc_e2eapp {

using namespace as;

// package e2e { public final class Circle implements IShape { ... } }
void Circle_init(ScriptObject* global, MethodEnv* env) {
  AotBody(env).defineClass(global, kClass_Circle, Circle::kName, {"Object"_name});
}

// public function Circle(r:Number) { this.r = r; }
void Circle_ctor(ScriptObject* o, double r_, MethodEnv* env) {
  AotBody cx(env);
  Circle_::Circle_initFields(o);
  cx.constructSuper(o);
  Circle(o).r(r_);
}

// public function area():Number { return Circle.SCALE * r * r; }
double Circle_area(ScriptObject* o, MethodEnv* env) {
  AotBody cx(env);
  Circle self(o);
  return CircleClass::of(cx).SCALE() * self.r() * self.r();
}

// public function get kind():String { return "circle"; }
String* Circle_get_kind(ScriptObject*, MethodEnv* env) { return AotBody(env).str("circle"_str); }

}  // namespace qz::abc_e2eapp
