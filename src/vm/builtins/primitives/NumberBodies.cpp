// Compiled bodies of Namespace, Boolean and the number classes: constructors,
// class initialisers, the AS3 conversion methods, the prototype functions
// and float's min and max.
//
// NOTE: the generated prototypes type the receiver of every instance method
// as the class's instance pointer; for these primitive classes the word
// passed there is the receiver's unboxed form (a double, an int32, a float
// pattern, a Boolean 0/1), which the receiver helpers below read back.
#include <cmath>

#include "builtin/Boolean.h"
#include "builtin/Math.h"
#include "builtin/Namespace.h"
#include "builtin/Number.h"
#include "builtin/float.h"
#include "builtin/int.h"
#include "builtin/uint.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/primitives/NumberSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/builtins/primitives/NamespaceClass.h"
#include "vm/numbers/NumberFormat.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

using builtins::addPrototypeFunction;
using builtins::builtinClassOf;
using builtins::internText;
using builtins::isClassPrototype;
using builtins::throwIncompatibleReceiver;
using builtins::writeSlotDefaults;

namespace {

constexpr int32_t kFixed = static_cast<int32_t>(NumberFormatMode::Fixed);
constexpr int32_t kPrecision = static_cast<int32_t>(NumberFormatMode::Precision);
constexpr int32_t kExponential = static_cast<int32_t>(NumberFormatMode::Exponential);

String* text(MethodEnv* env, const char* chars) { return internText(env->core(), chars); }

// receiver.toString() through the public name (a prototype function or a
// script's replacement). May run script.
String* publicToString(MethodEnv* env, ScriptValue receiver, int32_t argc, ScriptValue* args) {
  Toplevel* top = env->toplevel();
  Multiname name(env->core()->publicNamespaceForCurrentApi(), text(env, "toString"));
  ScriptValue argv[2] = {receiver, argc > 0 ? args[0] : kUndefinedValue};
  ScriptValue result = top->callProperty(receiver, &name, argc, argv, top->dispatchTableOf(receiver));
  return aotValueToString(env, result);
}

// Number's AS3 toPrecision: an undefined or null p asks the receiver's
// public toString instead.
String* numberToPrecision(MethodEnv* env, double x, ScriptValue p) {
  if (isNullOrUndefined(p)) return publicToString(env, aotDoubleToValue(env, x), 0, nullptr);
  return numberConvert(env, x, aotValueToInt32(p), kPrecision);
}

// The six prototype functions of a number class, in their fixed order.
void addNumberPrototypeFunctions(MethodEnv* env, ClassClosure* cls, int32_t toString, int32_t valueOf,
                                 int32_t toExponential, int32_t toPrecision, int32_t toFixed) {
  addPrototypeFunction(env, cls, toString, "toString", "toLocaleString");
  addPrototypeFunction(env, cls, valueOf, "valueOf");
  addPrototypeFunction(env, cls, toExponential, "toExponential");
  addPrototypeFunction(env, cls, toPrecision, "toPrecision");
  addPrototypeFunction(env, cls, toFixed, "toFixed");
  builtins::dontEnumPrototype(env, cls->prototype());
}

// The identity guard, then the type guard against `guard`.
bool checkNumberReceiver(MethodEnv* env, BuiltinClass own, BuiltinClass guard, ScriptValue self,
                         const char* functionName) {
  if (isClassPrototype(builtinClassOf(env, own), self)) return false;
  if (!builtinClassOf(env, guard)->isType(self)) throwIncompatibleReceiver(env, functionName);
  return true;
}

}  // namespace

// ---- Namespace ---------------------------------------------------------------------------------

void Namespace_ctor(Namespace*, ScriptValue, ScriptValue, MethodEnv*) {}

// The class object keeps its own copy of `length` for native code.
void Namespace_cinit(NamespaceClass* self, MethodEnv* env) {
  AotFrame frame(env);
  writeSlotDefaults(self);
  self->setLength(intToValue(2));
  addPrototypeFunction(env, self, kMethod_Namespace_closure_valueOf, "valueOf");
  addPrototypeFunction(env, self, kMethod_Namespace_closure_toString, "toString");
  builtins::dontEnumPrototype(env, self->prototype());
}

ScriptValue Namespace_get_prefix(Namespace* self, MethodEnv*) { return self->prefix(); }

String* Namespace_get_uri(Namespace* self, MethodEnv*) { return self->uri(); }

String* Namespace_toString(Namespace* self, MethodEnv*) { return self->uri(); }

String* Namespace_valueOf(Namespace* self, MethodEnv*) { return self->uri(); }

String* Namespace_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  if (isClassPrototype(builtinClassOf(env, BuiltinClass::Namespace), self)) return text(env, "");
  ScriptValue ns = builtins::coerceReceiver(env, self, BuiltinClass::Namespace);
  return Namespace_get_uri(valueNamespace(ns), env);
}

String* Namespace_closure_toString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  if (isClassPrototype(builtinClassOf(env, BuiltinClass::Namespace), self)) return text(env, "");
  ScriptValue ns = builtins::coerceReceiver(env, self, BuiltinClass::Namespace);
  return Namespace_toString(valueNamespace(ns), env);
}

// ---- Boolean -----------------------------------------------------------------------------------

void Boolean_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

void Boolean_cinit(BooleanClass* self, MethodEnv* env) {
  AotFrame frame(env);
  writeSlotDefaults(self);
  addPrototypeFunction(env, self, kMethod_Boolean_closure_toString, "toString");
  addPrototypeFunction(env, self, kMethod_Boolean_closure_valueOf, "valueOf");
  builtins::dontEnumPrototype(env, self->prototype());
}

String* Boolean_toString(bool self, MethodEnv* env) { return text(env, self ? "true" : "false"); }

bool Boolean_valueOf(bool self, MethodEnv*) { return self; }

String* Boolean_closure_toString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  if (!checkNumberReceiver(env, BuiltinClass::Boolean, BuiltinClass::Boolean, self, "Boolean.prototype.toString"))
    return text(env, "false");
  return text(env, valueToBoolean(self) ? "true" : "false");
}

bool Boolean_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  if (!checkNumberReceiver(env, BuiltinClass::Boolean, BuiltinClass::Boolean, self, "Boolean.prototype.valueOf"))
    return false;
  return valueToBoolean(self);
}

// ---- Number ------------------------------------------------------------------------------------

void Number_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

void Number_cinit(NumberClass* self, MethodEnv* env) {
  AotFrame frame(env);
  writeSlotDefaults(self);
  Number_::set_static_MIN_VALUE(self, Number_static__minValue(self, env));
  addNumberPrototypeFunctions(env, self, kMethod_Number_closure_toString, kMethod_Number_closure_valueOf,
                              kMethod_Number_closure_toExponential, kMethod_Number_closure_toPrecision,
                              kMethod_Number_closure_toFixed);
}

String* Number_toString(double self, ScriptValue radix, MethodEnv* env) {
  AotFrame frame(env);
  return numberToStringRadix(env, self, aotValueToInt32(radix));
}

double Number_valueOf(double self, MethodEnv*) { return self; }

String* Number_toExponential(double self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return numberConvert(env, self, aotValueToInt32(p), kExponential);
}

String* Number_toPrecision(double self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return numberToPrecision(env, self, p);
}

String* Number_toFixed(double self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return numberConvert(env, self, aotValueToInt32(p), kFixed);
}

String* Number_closure_toString(ScriptValue self, ScriptValue radix, MethodEnv* env) {
  AotFrame frame(env);
  if (!checkNumberReceiver(env, BuiltinClass::Number, BuiltinClass::Number, self, "Number.prototype.toString"))
    return text(env, "0");
  return numberToStringRadix(env, aotValueToNumber(self), aotValueToInt32(radix));
}

ScriptValue Number_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  if (!checkNumberReceiver(env, BuiltinClass::Number, BuiltinClass::Number, self, "Number.prototype.valueOf"))
    return intToValue(0);
  return self;
}

String* Number_closure_toExponential(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return numberConvert(env, aotValueToNumber(self), aotValueToInt32(p), kExponential);
}

String* Number_closure_toPrecision(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  if (isNullOrUndefined(p)) return publicToString(env, self, 0, nullptr);
  return numberConvert(env, aotValueToNumber(self), aotValueToInt32(p), kPrecision);
}

String* Number_closure_toFixed(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return numberConvert(env, aotValueToNumber(self), aotValueToInt32(p), kFixed);
}

// ---- int and uint --------------------------------------------------------------------------------
// Both convert the receiver to a Number and use Number's methods.

#define QZ_INTEGER_CLASS(Cls, ClassType, Kind, ValueType, toStringGuard)                                               \
  void Cls##_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}                                                           \
  void Cls##_cinit(ClassType* self, MethodEnv* env) {                                                                  \
    AotFrame frame(env);                                                                                               \
    writeSlotDefaults(self);                                                                                           \
    addNumberPrototypeFunctions(env, self, kMethod_##Cls##_closure_toString, kMethod_##Cls##_closure_valueOf,          \
                                kMethod_##Cls##_closure_toExponential, kMethod_##Cls##_closure_toPrecision,            \
                                kMethod_##Cls##_closure_toFixed);                                                      \
  }                                                                                                                    \
  String* Cls##_toString(ValueType self, ScriptValue radix, MethodEnv* env) {                                          \
    AotFrame frame(env);                                                                                               \
    return numberToStringRadix(env, static_cast<double>(self), aotValueToInt32(radix));                                \
  }                                                                                                                    \
  ValueType Cls##_valueOf(ValueType self, MethodEnv*) { return self; }                                                 \
  String* Cls##_toExponential(ValueType self, ScriptValue p, MethodEnv* env) {                                         \
    AotFrame frame(env);                                                                                               \
    return numberConvert(env, static_cast<double>(self), aotValueToInt32(p), kExponential);                            \
  }                                                                                                                    \
  String* Cls##_toPrecision(ValueType self, ScriptValue p, MethodEnv* env) {                                           \
    AotFrame frame(env);                                                                                               \
    return numberToPrecision(env, static_cast<double>(self), p);                                                       \
  }                                                                                                                    \
  String* Cls##_toFixed(ValueType self, ScriptValue p, MethodEnv* env) {                                               \
    AotFrame frame(env);                                                                                               \
    return numberConvert(env, static_cast<double>(self), aotValueToInt32(p), kFixed);                                  \
  }                                                                                                                    \
  String* Cls##_closure_toString(ScriptValue self, ScriptValue radix, MethodEnv* env) {                                \
    AotFrame frame(env);                                                                                               \
    if (!checkNumberReceiver(env, BuiltinClass::Kind, BuiltinClass::toStringGuard, self, #Cls ".prototype.toString"))  \
      return text(env, "0");                                                                                           \
    return publicToString(env, aotDoubleToValue(env, aotValueToNumber(self)), 1, &radix);                              \
  }                                                                                                                    \
  ScriptValue Cls##_closure_valueOf(ScriptValue self, MethodEnv* env) {                                                \
    AotFrame frame(env);                                                                                               \
    if (!checkNumberReceiver(env, BuiltinClass::Kind, BuiltinClass::Kind, self, #Cls ".prototype.valueOf"))            \
      return intToValue(0);                                                                                            \
    return self;                                                                                                       \
  }                                                                                                                    \
  String* Cls##_closure_toExponential(ScriptValue self, ScriptValue p, MethodEnv* env) {                               \
    AotFrame frame(env);                                                                                               \
    return numberConvert(env, aotValueToNumber(self), aotValueToInt32(p), kExponential);                               \
  }                                                                                                                    \
  String* Cls##_closure_toPrecision(ScriptValue self, ScriptValue p, MethodEnv* env) {                                 \
    AotFrame frame(env);                                                                                               \
    return numberToPrecision(env, aotValueToNumber(self), p);                                                          \
  }                                                                                                                    \
  String* Cls##_closure_toFixed(ScriptValue self, ScriptValue p, MethodEnv* env) {                                     \
    AotFrame frame(env);                                                                                               \
    return numberConvert(env, aotValueToNumber(self), aotValueToInt32(p), kFixed);                                     \
  }

// uint's toString prototype function accepts any Number receiver.
QZ_INTEGER_CLASS(int, IntClass, Int, int32_t, Int)
QZ_INTEGER_CLASS(uint, UIntClass, Uint, uint32_t, Number)

#undef QZ_INTEGER_CLASS

// ---- float -------------------------------------------------------------------------------------

void float_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

// Each constant is the Number literal converted to float.
void float_cinit(FloatClass* self, MethodEnv* env) {
  AotFrame frame(env);
  writeSlotDefaults(self);
  using namespace float_;
  set_static_NaN(self, std::nanf(""));
  set_static_NEGATIVE_INFINITY(self, -HUGE_VALF);
  set_static_POSITIVE_INFINITY(self, HUGE_VALF);
  set_static_MIN_VALUE(self, float_static__minValue(self, env));
  set_static_MAX_VALUE(self, static_cast<float>(3.4028235e+38));
  set_static_E(self, static_cast<float>(2.7182818));
  set_static_LN10(self, static_cast<float>(2.30258509));
  set_static_LN2(self, static_cast<float>(0.693147181));
  set_static_LOG2E(self, static_cast<float>(1.44269504));
  set_static_PI(self, static_cast<float>(3.1415927));
  set_static_SQRT1_2(self, static_cast<float>(0.70710677));
  set_static_SQRT2(self, static_cast<float>(1.4142135));
  addNumberPrototypeFunctions(env, self, kMethod_float_closure_toString, kMethod_float_closure_valueOf,
                              kMethod_float_closure_toExponential, kMethod_float_closure_toPrecision,
                              kMethod_float_closure_toFixed);
}

String* float_toString(float self, ScriptValue radix, MethodEnv* env) {
  AotFrame frame(env);
  return float_static__floatToString(nullptr, self, aotValueToInt32(radix), env);
}

float float_valueOf(float self, MethodEnv*) { return self; }

String* float_toExponential(float self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return float_static__convert(nullptr, self, aotValueToInt32(p), kExponential, env);
}

// No special case for an undefined p: ToInt32 makes it 0, a RangeError.
String* float_toPrecision(float self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return float_static__convert(nullptr, self, aotValueToInt32(p), kPrecision, env);
}

String* float_toFixed(float self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return float_static__convert(nullptr, self, aotValueToInt32(p), kFixed, env);
}

String* float_closure_toString(ScriptValue self, ScriptValue radix, MethodEnv* env) {
  AotFrame frame(env);
  if (!checkNumberReceiver(env, BuiltinClass::Float, BuiltinClass::Float, self, "float.prototype.toString"))
    return text(env, "0");
  return float_static__floatToString(nullptr, valueToFloat(self), aotValueToInt32(radix), env);
}

ScriptValue float_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  if (!checkNumberReceiver(env, BuiltinClass::Float, BuiltinClass::Float, self, "float.prototype.valueOf"))
    return intToValue(0);
  return self;
}

String* float_closure_toExponential(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return float_static__convert(nullptr, valueToFloat(self), aotValueToInt32(p), kExponential, env);
}

String* float_closure_toPrecision(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return float_static__convert(nullptr, valueToFloat(self), aotValueToInt32(p), kPrecision, env);
}

String* float_closure_toFixed(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotFrame frame(env);
  return float_static__convert(nullptr, valueToFloat(self), aotValueToInt32(p), kFixed, env);
}

namespace {

// float.min and float.max: the arguments through float(), a NaN at once;
// between two zeros -0 wins for min and +0 for max.
float floatExtreme(FloatClass* self, const ScriptValue* values, uint32_t count, bool isMin) {
  double result = isMin ? float_::get_static_POSITIVE_INFINITY(self) : float_::get_static_NEGATIVE_INFINITY(self);
  for (uint32_t i = 0; i < count; ++i) {
    double v = valueToFloat(values[i]);
    if (std::isnan(v)) return static_cast<float>(v);
    if (isMin ? v < result : v > result) {
      result = v;
    } else if (v == result && v == 0) {
      if (isMin ? 1 / result > 0 : 1 / result < 0) result = v;
    }
  }
  return static_cast<float>(result);
}

}  // namespace

float float_static_max(FloatClass* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return floatExtreme(self, extra, extraCount, false);
}

float float_static_min(FloatClass* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return floatExtreme(self, extra, extraCount, true);
}

}  // namespace qz::abc_builtin
