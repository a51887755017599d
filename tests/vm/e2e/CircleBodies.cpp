// Compiled bodies of e2e.Circle. Above each body, the ActionScript it
// stands for.

#include "e2eapp/Circle.h"

namespace qz::abc_e2eapp {

using namespace as;

// public function Circle(r:Number) { this.r = r; }
void Circle_ctor(Circle self, double r_, MethodEnv*) { self.r(r_); }

// public function area():Number { return Circle.SCALE * r * r; }
double Circle_area(Circle self, MethodEnv*) { return Circle::SCALE * self.r() * self.r(); }

// public function get kind():String { return "circle"; }
String* Circle_get_kind(Circle, MethodEnv* env) { return AotBody(env).str("circle"_str); }

}  // namespace qz::abc_e2eapp
