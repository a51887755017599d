// Compiled bodies of the entry script `app`: its package functions, the
// counter closure, and the initialiser that runs the whole application.

#include "AppBodies.h"
#include "e2eapp/IShape.h"
#include "e2eapp/Rect.h"
#include "e2eapp/Shape.h"
#include "e2eapp/app_script.h"
#include "e2eapp_block.h"
#include "vm/abc/DispatchTable.h"
#include "vm/abc/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/exec/InterfaceDispatch.h"
#include "vm/exec/SlotAccess.h"
#include "vm/names/Toplevel.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/Traits.h"

namespace qz::abc_e2eapp {

using namespace body;
using namespace app_script_;

namespace {

/// A package function's environment on the script's global, by name: the
/// late-bound form of the call a compiler binds to a dispatch id.
MethodEnv* globalMethod(AotFrame& frame, ScriptObject* global, uint32_t name) {
  return aotMethodEnvOfValue(frame, dispatchIdOf(global->traits(), frame.env(), name), objectToValue(global));
}

/// The implementation of interface method `methodIndex` for `object`.
MethodEnv* interfaceMethod(AotFrame& frame, int32_t methodIndex, ScriptObject* object) {
  if (!object) aotThrowNullReference(frame.env());
  MethodInfo* iid = poolOf(frame.env())->methodAt(static_cast<uint32_t>(methodIndex));
  return aotFindInterfaceMethod(frame, iid, object);
}

}  // namespace

// ---- package functions -------------------------------------------------------

double app_sum(ScriptObject* /*self*/, double first_, const ScriptValue* extra, uint32_t extraCount,
               MethodEnv* env) {
  AotFrame frame(env);
  // the rest Array, read back by index as compiled code would
  ScriptObject* values = aotNewArrayFromEnv(env, extra, static_cast<int32_t>(extraCount));
  double total = first_;
  uint32_t n = values->readLength();
  for (uint32_t i = 0; i < n; ++i) total += aotValueToNumber(aotGetUintProperty(frame, values, i));
  return total;
}

FunctionObject* app_makeCounter(ScriptObject* self, int32_t start_, MethodEnv* env) {
  AotFrame frame(env);
  ScriptObject* activation = aotNewActivation(env);
  slotSet<int32_t>(activation, 0, start_);  // count = start
  ScriptValue scopes[2] = {objectToValue(self), objectToValue(activation)};
  return aotNewFunction(env, kMethod_app_closure_next, scopes, 0, 2, scopes);
}

int32_t app_closure_next(ScriptValue /*self*/, MethodEnv* env) {
  // the captured activation is the innermost scope the closure was made in
  ScopeChain* scope = env->scope();
  ScriptObject* activation = valueObject(scope->scope(scope->size() - 1));
  int32_t count = slotGet<int32_t>(activation, 0) + 1;
  slotSet<int32_t>(activation, 0, count);
  return count;
}

int32_t app_labelLength(ScriptObject* self, ScriptObject* s_, MethodEnv* env) {
  AotFrame frame(env);
  Traits* catchTypes[1] = {poolOf(env)->resolveTypeName(
      static_cast<uint32_t>(kHandlers_app_labelLength[0].catchTypeIndex), env->toplevel(), false)};
  AotTryScope scope(frame, kHandlers_app_labelLength, 1, catchTypes);
  return scope.run([&](int32_t handler, ScriptValue caught) -> int32_t {
    if (handler == 0) {
      // catch (e:TypeError): e lives in the catch scope's one slot
      AotHandlerRecord record = kHandlers_app_labelLength[0];
      record.from = record.to = 0;
      ScriptValue catchScope = aotNewCatchObject(frame, aotCatchTraits(env, &record));
      slotSet<ScriptValue>(valueObject(catchScope), 0, caught);
      scope.at(22);
      ScriptValue e = slotGet<ScriptValue>(valueObject(catchScope), 0);
      set_caughtMessage(self, aotCoerceToString(env, aotGetProperty(frame, e, nameAt(env, kName_message))));
      return -aotValueToInt32(aotGetProperty(frame, e, nameAt(env, kName_errorID)));
    }
    // return s.label.length
    scope.at(4);
    if (!s_) aotThrowNullReference(env);
    String* label = aotCoerceToString(env, aotGetProperty(frame, objectToValue(s_), nameAt(env, kName_label)));
    if (!label) aotThrowNullReference(env);
    return label->length();
  });
}

double app_interfaceTotal(ScriptObject* /*self*/, ScriptObject* a_, ScriptObject* b_, MethodEnv* env) {
  AotFrame frame(env);
  MethodEnv* areaA = interfaceMethod(frame, kMethod_IShape_area, a_);
  MethodEnv* areaB = interfaceMethod(frame, kMethod_IShape_area, b_);
  // the implementations' native forms, cast to the interface method's shape
  return nativeFormOf<IShape_area_fn>(areaA)(a_, areaA) + nativeFormOf<IShape_area_fn>(areaB)(b_, areaB);
}

// ---- the entry script --------------------------------------------------------

void app_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue global = objectToValue(self);

  // 1. new Rect(2, 3), new Rect(5) (h from its default), new Circle(1)
  ScriptValue rectClass = lex(frame, kName_Rect);
  ScriptValue rectArgs[3] = {rectClass, number(env, 2), number(env, 3)};
  ScriptValue rect = aotConstructValue(frame, rectClass, 3, rectArgs);
  ScriptValue squareArgs[2] = {rectClass, number(env, 5)};
  ScriptValue square = aotConstructValue(frame, rectClass, 2, squareArgs);
  ScriptValue circleClass = lex(frame, kName_Circle);
  ScriptValue circleArgs[2] = {circleClass, number(env, 1)};
  ScriptValue circle = aotConstructValue(frame, circleClass, 2, circleArgs);
  set_aRect(self, valueObject(rect));
  set_aCircle(self, valueObject(circle));

  // 2. describe() through the receiver's table (Rect's override calls super)
  String* summary = nullptr;
  for (ScriptValue shape : {rect, square}) {
    ScriptObject* o = valueObject(shape);
    MethodEnv* describe =
        aotMethodEnvOfValue(frame, dispatchIdOf(o->traits(), env, kName_describe), shape);
    String* text = nativeFormOf<Shape_describe_fn>(describe)(o, describe);
    summary = summary ? aotConcatStrings(env, aotConcatStrings(env, summary, stringAt(env, kString_space)), text)
                      : text;
  }
  // ... and the interface getter, late-bound by name
  ScriptValue kind = aotGetProperty(frame, circle, nameAt(env, kName_kind));
  summary = aotConcatStrings(env, aotConcatStrings(env, summary, stringAt(env, kString_space)),
                             aotCoerceToString(env, kind));
  set_summary(self, summary);

  // 3. interfaceTotal(rect, circle), a call between compiled methods
  MethodEnv* total = globalMethod(frame, self, kName_interfaceTotal);
  set_interfaceArea(self, nativeFormOf<app_interfaceTotal_fn>(total)(self, valueObject(rect), valueObject(circle),
                                                                      total));

  // 4. rect.width = 4 through the setter, read back through the getter
  aotSetProperty(frame, rect, nameAt(env, kName_width), number(env, 4));
  set_widthAfterSet(self, aotValueToNumber(aotGetProperty(frame, rect, nameAt(env, kName_width))));

  // 5. var next:Function = makeCounter(10); next(); next(); next()
  MethodEnv* make = globalMethod(frame, self, kName_makeCounter);
  ScriptValue next = objectToValue(nativeFormOf<app_makeCounter_fn>(make)(self, 10, make));
  String* counted = nullptr;
  for (int i = 0; i < 3; ++i) {
    ScriptValue argv[1] = {kNullObjectValue};
    String* n = aotValueToString(env, aotCallValue(frame, next, 1, argv));
    counted = counted ? aotConcatStrings(env, aotConcatStrings(env, counted, stringAt(env, kString_comma)), n) : n;
  }
  set_counterValues(self, counted);

  // 6. labelLength(null) catches the TypeError its null dereference raises
  MethodEnv* labelLength = globalMethod(frame, self, kName_labelLength);
  set_caughtError(self, nativeFormOf<app_labelLength_fn>(labelLength)(self, nullptr, labelLength));
  set_rectLabelLength(self, nativeFormOf<app_labelLength_fn>(labelLength)(self, valueObject(rect), labelLength));

  // 7. sum(1, 2, 3.5, "4"): the rest parameter, called by name with boxed arguments;
  //    then sum(0.5, 1, 2) through its native form with the extra pair
  ScriptValue sumArgs[5] = {global, number(env, 1), number(env, 2), number(env, 3.5),
                            stringToValue(stringAt(env, kString_four))};
  set_restSum(self, aotValueToNumber(aotCallProperty(frame, nameAt(env, kName_sum), 5, sumArgs)));
  MethodEnv* sum = globalMethod(frame, self, kName_sum);
  ScriptValue extras[2] = {number(env, 1), number(env, 2)};
  set_nativeSum(self, nativeFormOf<app_sum_fn>(sum)(self, 0.5, extras, 2, sum));

  // 8. Shape.created: two Rects made through the Shape constructor
  ScriptObject* shapeClass = valueObject(lex(frame, kName_Shape));
  set_shapesCreated(self, Shape_::get_static_created(shapeClass));

  // 9. the declared initial values: Rect.SIDES from the generated class
  //    initialiser, unit from the constructor's field initialiser
  ScriptObject* rectObject = valueObject(rectClass);
  set_rectSides(self, Rect_::get_static_SIDES(rectObject));
  set_rectUnit(self, Rect_::get_unit(valueObject(rect)));
}

}  // namespace qz::abc_e2eapp
