// Compiled bodies of e2e.Rect and its script. Above each body, the
// ActionScript it stands for.

#include "e2eapp/Rect.h"
#include "e2eapp/Rect_script.h"

namespace qz::abc_e2eapp {

using namespace as;

// package e2e { public class Rect extends Shape { ... } }
void Rect_init(ScriptObject* global, MethodEnv* env) {
  AotBody(env).defineClass(global, kClass_Rect, Rect::kName, {"Object"_name, Shape::kName});
}

// public function Rect(w:Number, h:Number = 1) {
//   super("rect");
//   this.w = w;
//   this.h = h;
// }
void Rect_ctor(ScriptObject* o, double w_, double h_, MethodEnv* env) {
  AotBody cx(env);
  Rect self(o);
  Rect_::Rect_initFields(o);  // h = 1, unit = "cm"
  Shape::constructSuper(env, o, cx.str("rect"_str));
  self.w(w_);
  self.h(h_);
}

// override public function area():Number { return w * h; }
double Rect_area(ScriptObject* o, MethodEnv*) { return Rect(o).w() * Rect(o).h(); }

// override public function get kind():String { return "rect"; }
String* Rect_get_kind(ScriptObject*, MethodEnv* env) { return AotBody(env).str("rect"_str); }

// override public function describe():String { return super.describe() + "!"; }
String* Rect_describe(ScriptObject* o, MethodEnv* env) {
  AotBody cx(env);
  return cx.concat({Rect(o).super_describe(env), "!"_str});
}

// public function get width():Number { return w; }
double Rect_get_width(ScriptObject* o, MethodEnv*) { return Rect(o).w(); }

// public function set width(v:Number):void { w = v; }
void Rect_set_width(ScriptObject* o, double v_, MethodEnv*) { Rect(o).w(v_); }

}  // namespace qz::abc_e2eapp
