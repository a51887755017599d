// Compiled bodies of the second block's entry script `use`. Above each
// body, the ActionScript it stands for.

#include "e2eapp/Circle.h"
#include "e2eapp/Counter.h"
#include "e2eapp/IShape.h"
#include "e2eapp/Rect.h"
#include "e2eapp/Shape.h"
#include "e2emore/Square.h"
#include "e2emore/use_script.h"

namespace qz::abc_e2emore {

using namespace as;

// public function useShapes():String {
//   var before:int = Shape.created;
//   var r:Rect = new Rect(2, 3);
//   r.w = 4;
//   var sq:Square = new Square(5, "sq");
//   aSquare = sq;
//   var tick:Function = Counter.countdown(4);
//   return r.describe() + "|" + r.width + "|" + areaOf(new Circle(1)) + "|" + sq.describe() + "|" +
//       IShape(sq).area() + "|" + (Shape.created - before) + "|" + Rect.SIDES + "|" + tick();
// }
String* use_useShapes(use_script global, MethodEnv* env) {
  AotBody cx(env);
  int32_t before = ShapeClass::of(cx).created();
  Rect r = Rect::make(cx, 2, 3);
  r.w(4);
  Square sq = global.aSquare(Square::make(cx, 5, cx.str("sq"_str)));
  FunctionObject* tick = CounterClass::of(cx).countdown(4);
  String* described = r.describe();
  double circle = global.areaOf(Circle::make(cx, 1));
  String* square = sq.describe();
  double viaInterface = IShape(sq).area();
  int32_t created = ShapeClass::of(cx).created() - before;
  return cx.concat({described, "|"_str, r.width(), "|"_str, circle, "|"_str, square, "|"_str, viaInterface, "|"_str,
                    created, "|"_str, RectClass::of(cx).SIDES(), "|"_str, cx.callValue(tick)});
}

// public function castToRect(v:*):Rect { return Rect(v); }
// (The common frame, which finds Rect through the other block's pool.)
Rect use_castToRect(use_script, ScriptValue v_, MethodEnv* env) {
  ::qz::AotBody cx(env);
  return Rect::cast(cx, v_);
}

// public function labelOf(s:Shape):String { return s.label; }
String* use_labelOf(use_script, Shape s_, MethodEnv*) { return s_.label(); }

// public function areaOf(s:IShape):Number { return s.area(); }
double use_areaOf(use_script, IShape s_, MethodEnv*) { return s_.area(); }

// The script's initialiser: results = useShapes();
void use_init(use_script global, MethodEnv*) { global.results(global.useShapes()); }

}  // namespace qz::abc_e2emore
