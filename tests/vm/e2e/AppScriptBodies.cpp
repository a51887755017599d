// Compiled bodies of the entry script `app`: its package functions, their
// closures, and the initialiser that runs the whole application. Above each
// body, the ActionScript it stands for.

#include "e2eapp/Circle.h"
#include "e2eapp/ILabelled.h"
#include "e2eapp/IShape.h"
#include "e2eapp/Rect.h"
#include "e2eapp/Shape.h"
#include "e2eapp/app_script.h"
#include "vm/core/String.h"

namespace qz::abc_e2eapp {

using namespace as;

// public function sum(first:Number, ...values):Number {
//   var total:Number = first;
//   for (var i:uint = 0; i < values.length; i++) total += values[i];
//   return total;
// }
double app_sum(app_script, double first_, ScriptObject* values_, MethodEnv* env) {
  AotBody cx(env);
  double total = first_;
  for (uint32_t i = 0; i < values_->readLength(); ++i) total += cx.toNumber(cx.at(values_, i));
  return total;
}

// public function makeCounter(start:int):Function {
//   var count:int = start;
//   return function():int { return ++count; };
// }
FunctionObject* app_makeCounter(app_script global, int32_t start_, MethodEnv* env) {
  auto scope = app_makeCounter_activation::make(env, start_);
  return scope.closure(env, kMethod_app_closure_next, global);
}

// function ():int { return ++count; }
int32_t app_closure_next(ScriptValue, app_makeCounter_activation scope, MethodEnv*) {
  return scope.count(scope.count() + 1);
}

// public function labelLength(s:Shape):int {
//   try { return s.label.length; }
//   catch (e:TypeError) { caughtMessage = e.message; return -e.errorID; }
// }
int32_t app_labelLength(app_script global, Shape s_, MethodEnv* env) {
  AotBody cx(env);
  return cx.tryCatch([&] { return s_.label()->length(); },
                     catchAs("TypeError"_name, [&](ScriptValue e) {
                       global.caughtMessage(cx.toStr(cx.get(e, "message"_name)));
                       return -cx.toInt(cx.get(e, "errorID"_name));
                     }));
}

// public function interfaceTotal(a:IShape, b:IShape):Number { return a.area() + b.area(); }
double app_interfaceTotal(app_script, IShape a_, IShape b_, MethodEnv*) { return a_.area() + b_.area(); }

// public function guarded(s:Shape):int {
//   try { trail = "try"; return s.label.length; }
//   finally { trail += ",finally"; }
// }
int32_t app_guarded(app_script global, Shape s_, MethodEnv* env) {
  AotBody cx(env);
  return cx.tryFinally([&] { global.trail(cx.str("try"_str)); return s_.label()->length(); },
                       [&] { global.trail(cx.concat({global.trail(), ",finally"_str})); });
}

// public function nested(s:Shape):String {
//   var out:String = "";
//   try {
//     try { out += s.label; } catch (e:RangeError) { out += "range"; }
//     out += ";";
//   } catch (e:TypeError) { out += "outer" + e.errorID; }
//   return out;
// }
String* app_nested(app_script, Shape s_, MethodEnv* env) {
  AotBody cx(env);
  String* out = cx.str(""_str);
  cx.tryCatch([&] {
    cx.tryCatch([&] { out = cx.concat({out, s_.label()}); },
                catchAs("RangeError"_name, [&](ScriptValue) { out = cx.concat({out, "range"_str}); }));
    out = cx.concat({out, ";"_str});
  }, catchAs("TypeError"_name, [&](ScriptValue e) { out = cx.concat({out, "outer"_str, cx.get(e, "errorID"_name)}); }));
  return out;
}

// public function loopClosures():String {
//   var fns:Array = [];
//   for (var i:int = 0; i < 3; i++) fns.push(function():int { return i; });
//   return fns[0]() + "," + fns[1]() + "," + fns[2]();
// }
String* app_loopClosures(app_script global, MethodEnv* env) {
  AotBody cx(env);
  auto scope = app_loopClosures_activation::make(cx);
  ScriptValue fns = cx.newArray();
  for (scope.i(0); scope.i() < 3; scope.i(scope.i() + 1))
    cx.setAt(fns, static_cast<uint32_t>(scope.i()), scope.closure(cx, kMethod_app_closure_current, global));
  return cx.concat({cx.callValue(cx.at(fns, 0)), ","_str, cx.callValue(cx.at(fns, 1)), ","_str,
                   cx.callValue(cx.at(fns, 2))});
}

// function ():int { return i; }
int32_t app_closure_current(ScriptValue, app_loopClosures_activation scope, MethodEnv*) { return scope.i(); }

// public function dynamicAccess():String {
//   var o:Object = new Object();
//   o.x = 2; o.f = makeCounter;
//   var had:Boolean = "x" in o;
//   delete o.x;
//   return had + "," + ("x" in o) + "," + o.f(5)();
// }
String* app_dynamicAccess(app_script, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue o = cx.construct(cx.lex("Object"_name));
  cx.set(o, "x"_name, 2);
  cx.set(o, "f"_name, cx.lex("makeCounter"_name));
  bool had = cx.in("x"_name, o);
  cx.del(o, "x"_name);
  return cx.concat({cx.box(had), ","_str, cx.box(cx.in("x"_name, o)), ","_str, cx.callValue(cx.call(o, "f"_name, 5))});
}

// public function labelled(s:ILabelled):String { return s.describe() + "/" + s.area(); }
String* app_labelled(app_script, ILabelled s_, MethodEnv* env) {
  return AotBody(env).concat({s_.describe(), "/"_str, s_.area()});
}

// public function shapeLabel(s:Shape):Function {
//   var shape:Shape = s;
//   return function():String { return shape.label; };
// }
FunctionObject* app_shapeLabel(app_script global, Shape s_, MethodEnv* env) {
  auto scope = app_shapeLabel_activation::make(env, s_);
  return scope.closure(env, kMethod_app_closure_label, global);
}

// function ():String { return shape.label; }
String* app_closure_label(ScriptValue, app_shapeLabel_activation scope, MethodEnv*) { return scope.shape().label(); }

// public function whenCaught(s:Shape):Function {
//   try { s.label; } catch (e:TypeError) { return function():int { return e.errorID; }; }
//   return null;
// }
FunctionObject* app_whenCaught(app_script global, Shape s_, MethodEnv* env) {
  AotBody cx(env);
  return cx.tryCatch([&]() -> FunctionObject* { s_.label(); return nullptr; },
                     catchAs("TypeError"_name, [&](ScriptValue e) {
                       return app_closure_caught_catch::make(cx, e).closure(cx, kMethod_app_closure_caught, global);
                     }));
}

// function ():int { return e.errorID; }
int32_t app_closure_caught(ScriptValue, app_closure_caught_catch scope, MethodEnv* env) {
  AotBody cx(env);
  return cx.toInt(cx.get(scope.e(), "errorID"_name));
}

// ---- the entry script --------------------------------------------------------

void app_init(app_script global, MethodEnv* env) {
  AotBody cx(env);
  // var rect:Rect = new Rect(2, 3), square:Rect = new Rect(5), circle:Circle = new Circle(1);
  Rect rect = Rect::make(cx, 2, 3);
  Rect square = Rect::make(cx, 5);
  Circle circle = Circle::make(cx, 1);
  // aRect = rect; aCircle = circle;
  global.aRect(rect);
  global.aCircle(circle);
  // summary = rect.describe() + " " + square.describe() + " " + circle["kind"];
  global.summary(cx.concat({rect.describe(), " "_str, square.describe(), " "_str, cx.get(circle, "kind"_name)}));
  // interfaceArea = interfaceTotal(rect, circle);
  global.interfaceArea(global.interfaceTotal(rect, circle));
  // rect.width = 4; widthAfterSet = rect.width;
  rect.width(4);
  global.widthAfterSet(rect.width());
  // var next:Function = makeCounter(10); counterValues = next() + "," + next() + "," + next();
  ScriptValue next = cx.box(global.makeCounter(10));
  global.counterValues(cx.concat({cx.callValue(next), ","_str, cx.callValue(next), ","_str, cx.callValue(next)}));
  // caughtError = labelLength(null); rectLabelLength = labelLength(rect);
  global.caughtError(global.labelLength(nullptr));
  global.rectLabelLength(global.labelLength(rect));
  // restSum = this["sum"](1, 2, 3.5, "4"); nativeSum = sum(0.5, 1, 2);
  global.restSum(cx.toNumber(cx.call(global, "sum"_name, 1, 2, 3.5, "4"_str)));
  global.nativeSum(global.sum(cx, 0.5, 1, 2));
  // shapesCreated = Shape.created; rectSides = Rect.SIDES; rectUnit = rect.unit;
  global.shapesCreated(ShapeClass::of(cx).created());
  global.rectSides(RectClass::of(cx).SIDES());
  global.rectUnit(rect.unit());
  // guarded(rect); try { guarded(null); } catch (e:TypeError) { trail += ",caught"; }
  global.guarded(rect);
  cx.tryCatch([&] { global.guarded(nullptr); },
              catchAs("TypeError"_name, [&](ScriptValue) { global.trail(cx.concat({global.trail(), ",caught"_str})); }));
  // nestedResults = nested(rect) + "|" + nested(null);
  global.nestedResults(cx.concat({global.nested(rect), "|"_str, global.nested(nullptr)}));
  // loopValues = loopClosures(); dynamicResults = dynamicAccess();
  global.loopValues(global.loopClosures());
  global.dynamicResults(global.dynamicAccess());
  // labelledText = labelled(rect); closureLabel = shapeLabel(square)();
  global.labelledText(global.labelled(rect));
  global.closureLabel(cx.toStr(cx.callValue(global.shapeLabel(square))));
  // caughtLater = whenCaught(null)();
  global.caughtLater(cx.toInt(cx.callValue(global.whenCaught(nullptr))));
}

}  // namespace qz::abc_e2eapp
