// Compiled bodies of more.Square, a class of the second block. Above each
// body, the ActionScript it stands for.

#include "e2emore/Square.h"

namespace qz::abc_e2emore {

using namespace as;

// public function Square(side:Number, tag:String) {
//   super(side, side);
//   this.tag = tag;
// }
void Square_ctor(Square self, double side_, String* tag_, MethodEnv* env) {
  Rect::constructSuper(env, self, side_, side_);
  self.tag(tag_);
}

// override public function area():Number { return w * w; }
double Square_area(Square self, MethodEnv*) { return self.w() * self.w(); }

// override public function describe():String { return super.describe() + "#" + tag; }
String* Square_describe(Square self, MethodEnv* env) {
  return AotBody(env).concat({self.super_describe(env), "#"_str, self.tag()});
}

}  // namespace qz::abc_e2emore
