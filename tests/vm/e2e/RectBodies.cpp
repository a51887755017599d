// Compiled bodies of e2e.Rect. Above each body, the ActionScript it stands
// for.

#include "e2eapp/Rect.h"

namespace qz::abc_e2eapp {

using namespace as;

// public function Rect(w:Number, h:Number = 1) {
//   super("rect");
//   this.w = w;
//   this.h = h;
// }
void Rect_ctor(Rect self, double w_, double h_, MethodEnv* env) {
  Shape::constructSuper(env, self, AotBody(env).str("rect"_str));
  self.w(w_);
  self.h(h_);
}

// override public function area():Number { return w * h; }
double Rect_area(Rect self, MethodEnv*) { return self.w() * self.h(); }

// override public function get kind():String { return "rect"; }
String* Rect_get_kind(Rect, MethodEnv* env) { return AotBody(env).str("rect"_str); }

// override public function describe():String { return super.describe() + "!"; }
String* Rect_describe(Rect self, MethodEnv* env) { return AotBody(env).concat({self.super_describe(env), "!"_str}); }

// public function get width():Number { return w; }
double Rect_get_width(Rect self, MethodEnv*) { return self.w(); }

// public function set width(v:Number):void { w = v; }
void Rect_set_width(Rect self, double v_, MethodEnv*) { self.w(v_); }

}  // namespace qz::abc_e2eapp
