// Compiled bodies of e2e.Shape. Above each body, the ActionScript it stands
// for. The scripts of IShape and Shape only define their classes: the
// generator writes their initialisers.

#include "e2eapp/Shape.h"

namespace qz::abc_e2eapp {

using namespace as;

// public function Shape(label:String) {
//   this.label = label;
//   Shape.created += 1;
// }
void Shape_ctor(Shape self, String* label_, MethodEnv* env) {
  AotBody cx(env);
  self.label(label_);
  ShapeClass shape = ShapeClass::of(cx);
  shape.created(shape.created() + 1);
}

// public function area():Number { return 0; }
double Shape_area(Shape, MethodEnv*) { return 0; }

// public function get kind():String { return "shape"; }
String* Shape_get_kind(Shape, MethodEnv* env) { return AotBody(env).str("shape"_str); }

// public function describe():String { return label + ":" + this.area(); }
String* Shape_describe(Shape self, MethodEnv* env) { return AotBody(env).concat({self.label(), ":"_str, self.area()}); }

}  // namespace qz::abc_e2eapp
