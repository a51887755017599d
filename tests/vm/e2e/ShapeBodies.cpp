// Compiled bodies of e2e.IShape and e2e.Shape, and of their scripts. Above
// each body, the ActionScript it stands for.

#include "e2eapp/IShape.h"
#include "e2eapp/IShape_script.h"
#include "e2eapp/Shape.h"
#include "e2eapp/Shape_script.h"

namespace qz::abc_e2eapp {

using namespace as;

// ---- scripts: the class definitions -----------------------------------------

// package e2e { public interface IShape { ... } }
void IShape_init(ScriptObject* global, MethodEnv* env) {
  AotBody(env).defineClass(global, kClass_IShape, IShape::kName);
}

// package e2e { public class Shape implements IShape { ... } }
void Shape_init(ScriptObject* global, MethodEnv* env) {
  AotBody(env).defineClass(global, kClass_Shape, Shape::kName, {"Object"_name});
}

// ---- Shape -------------------------------------------------------------------

// public function Shape(label:String) {
//   this.label = label;
//   Shape.created += 1;
// }
void Shape_ctor(ScriptObject* o, String* label_, MethodEnv* env) {
  AotBody cx(env);
  Shape self(o);
  Shape_::Shape_initFields(o);
  cx.constructSuper(o);
  self.label(label_);
  ShapeClass shape = ShapeClass::of(cx);
  shape.created(shape.created() + 1);
}

// public function area():Number { return 0; }
double Shape_area(ScriptObject*, MethodEnv*) { return 0; }

// public function get kind():String { return "shape"; }
String* Shape_get_kind(ScriptObject*, MethodEnv* env) { return AotBody(env).str("shape"_str); }

// public function describe():String { return label + ":" + this.area(); }
String* Shape_describe(ScriptObject* o, MethodEnv* env) {
  AotBody cx(env);
  Shape self(o);
  return cx.concat({self.label(), ":"_str, self.area()});
}

}  // namespace qz::abc_e2eapp
