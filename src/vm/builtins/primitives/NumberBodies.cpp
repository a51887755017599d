// Compiled bodies of Namespace, Boolean and the number classes: constructors,
// class initialisers, the AS3 conversion methods, the prototype functions
// and float's min and max. Their values are no script objects: the methods
// take the receiver unboxed, and the class objects are read through the
// <Cls>_class handles.
#include <cmath>

#include "builtin/Array.h"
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
#include "vm/exec/AotBody.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/builtins/primitives/NamespaceClass.h"
#include "vm/numbers/NumberFormat.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

using namespace as;
using builtins::addPrototypeFunction;
using builtins::internText;
using builtins::isClassPrototype;
using builtins::throwIncompatibleReceiver;
using builtins::writeSlotDefaults;

namespace {

// The conversion functions take the mode as an int32_t, so the enum values are cast once here.
constexpr int32_t kFixed = static_cast<int32_t>(NumberFormatMode::Fixed);
constexpr int32_t kPrecision = static_cast<int32_t>(NumberFormatMode::Precision);
constexpr int32_t kExponential = static_cast<int32_t>(NumberFormatMode::Exponential);

String* text(MethodEnv* env, const char* chars) { return internText(env->core(), chars); }

// receiver.toString() through the public name (a prototype function or a
// script's replacement). May run script.
String* publicToString(MethodEnv* env, ScriptValue receiver, int32_t argc, ScriptValue* args) {
  Toplevel* top = env->toplevel();
  // The namespace is part of the name: toString under the AS3 namespace is a different method and
  // would bypass a script's replacement.
  Multiname name(env->core()->publicNamespaceForCurrentApi(), text(env, "toString"));
  // argv[0] is the receiver and argv[1] the optional radix. With argc 0 the second slot still
  // holds undefined, but argc keeps it from counting as an argument.
  ScriptValue argv[2] = {receiver, argc > 0 ? args[0] : kUndefinedValue};
  ScriptValue result = top->callProperty(receiver, &name, argc, argv, top->dispatchTableOf(receiver));
  // A script's replacement may return a value of another type, so the result is converted to text
  // here.
  return aotValueToString(env, result);
}

// Number's AS3 toPrecision: an undefined or null p asks the receiver's
// public toString instead.
String* numberToPrecision(MethodEnv* env, double x, ScriptValue p) {
  // The test has to come before the conversion to int32, which would turn undefined into 0 and
  // lose the difference. The double is boxed first because a property call needs a value as
  // receiver.
  if (isNullOrUndefined(p)) return publicToString(env, aotDoubleToValue(env, x), 0, nullptr);
  // p counts significant digits, not digits after the point: 123.456 with p 4 gives 123.5.
  return numberConvert(env, x, aotValueToInt32(p), kPrecision);
}

// The six prototype functions of a number class, in their fixed order.
void addNumberPrototypeFunctions(MethodEnv* env, ClassClosure* cls, int32_t toString, int32_t valueOf,
                                 int32_t toExponential, int32_t toPrecision, int32_t toFixed) {
  // One method id goes with two names, so toLocaleString needs no body of its own and the five ids
  // make six properties.
  addPrototypeFunction(env, cls, toString, "toString", "toLocaleString");
  addPrototypeFunction(env, cls, valueOf, "valueOf");
  addPrototypeFunction(env, cls, toExponential, "toExponential");
  addPrototypeFunction(env, cls, toPrecision, "toPrecision");
  addPrototypeFunction(env, cls, toFixed, "toFixed");
  // Runs last, when all the functions are on the prototype.
  builtins::dontEnumPrototype(env, cls->prototype());
}

// The identity guard (false for the class's own prototype), then the type guard against `guard`.
bool checkNumberReceiver(AotBody& cx, ClassClosure* own, ClassClosure* guard, ScriptValue self,
                         const char* functionName) {
  // This test must come first: the prototype is a plain object, not a number or Boolean value, so
  // the type guard below would throw for it. False tells the caller to return its fixed default,
  // such as "0" for Number.prototype.toString().
  if (isClassPrototype(own, self)) return false;
  // guard is the same class as own for every caller but uint's toString, which passes Number.
  // There a receiver such as 1.5 gets through although it is no uint.
  if (!guard->isType(self)) throwIncompatibleReceiver(cx.env(), functionName);
  return true;
}

}  // namespace

// ---- Namespace ---------------------------------------------------------------------------------

void Namespace_ctor(Namespace*, ScriptValue, ScriptValue, MethodEnv*) {}

// The class object keeps its own copy of `length` for native code.
void Namespace_cinit(NamespaceClass* self, MethodEnv* env) {
  AotBody cx(env);
  // Slot defaults are written before anything else is set up, so they can't overwrite a value set
  // later.
  writeSlotDefaults(self);
  // 2 stands for the prefix and the URI, the most arguments that construct reads. The setter is
  // used because the store needs the write barrier.
  self->setLength(intToValue(2));
  addPrototypeFunction(env, self, kMethod_Namespace_closure_valueOf, "valueOf");
  addPrototypeFunction(env, self, kMethod_Namespace_closure_toString, "toString");
  builtins::dontEnumPrototype(env, self->prototype());
}

// Returned as a value and not as a String, since in E4X a namespace may have an undefined prefix.
ScriptValue Namespace_get_prefix(Namespace* self, MethodEnv*) { return self->prefix(); }

String* Namespace_get_uri(Namespace* self, MethodEnv*) { return self->uri(); }

// The text of a namespace is its URI alone; the prefix has no part in it, so two namespaces that
// differ just in prefix give the same text.
String* Namespace_toString(Namespace* self, MethodEnv*) { return self->uri(); }

String* Namespace_valueOf(Namespace* self, MethodEnv*) { return self->uri(); }

String* Namespace_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // Namespace.prototype is a plain object with no namespace behind it, so it is answered here,
  // before the coercion could reject it.
  if (isClassPrototype(Namespace_class::of(cx), self)) return cx.str(""_str);
  // The coercion comes before valueNamespace, which takes the Namespace out of the value word and
  // so needs a receiver of the right type.
  ScriptValue ns = builtins::coerceReceiver(env, self, BuiltinClass::Namespace);
  return Namespace_get_uri(valueNamespace(ns), env);
}

String* Namespace_closure_toString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // The same order as in the valueOf function: the prototype first, then the coercion, then the
  // unboxing.
  if (isClassPrototype(Namespace_class::of(cx), self)) return cx.str(""_str);
  ScriptValue ns = builtins::coerceReceiver(env, self, BuiltinClass::Namespace);
  return Namespace_toString(valueNamespace(ns), env);
}

// ---- Boolean -----------------------------------------------------------------------------------

void Boolean_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

// Boolean has no digit formatting, so it adds its two functions itself instead of using
// addNumberPrototypeFunctions.
void Boolean_cinit(BooleanClass* self, MethodEnv* env) {
  AotBody cx(env);
  writeSlotDefaults(self);
  addPrototypeFunction(env, self, kMethod_Boolean_closure_toString, "toString");
  addPrototypeFunction(env, self, kMethod_Boolean_closure_valueOf, "valueOf");
  builtins::dontEnumPrototype(env, self->prototype());
}

// self arrives as an unboxed bool, so there is no receiver to check; Boolean_closure_toString
// takes a whole value and has to check it.
String* Boolean_toString(bool self, MethodEnv* env) { return AotBody(env).str(self ? "true"_str : "false"_str); }

bool Boolean_valueOf(bool self, MethodEnv*) { return self; }

String* Boolean_closure_toString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  Boolean_class boolean = Boolean_class::of(cx);
  // Boolean is both the owner and the type guard. The prototype object counts as false, which
  // agrees with Boolean() without arguments.
  if (!checkNumberReceiver(cx, boolean, boolean, self, "Boolean.prototype.toString")) return cx.str("false"_str);
  // Past the guard self is a Boolean value, so this conversion just unboxes it. Without the guard
  // a receiver such as 1 would be turned into "true" instead of raising an error.
  return cx.str(valueToBoolean(self) ? "true"_str : "false"_str);
}

bool Boolean_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  Boolean_class boolean = Boolean_class::of(cx);
  // The default is returned as a plain bool, the same false that the toString function spells out
  // for the prototype.
  if (!checkNumberReceiver(cx, boolean, boolean, self, "Boolean.prototype.valueOf")) return false;
  return valueToBoolean(self);
}

// ---- Number ------------------------------------------------------------------------------------

void Number_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

void Number_cinit(NumberClass* self, MethodEnv* env) {
  AotBody cx(env);
  // Must stay ahead of the MIN_VALUE store below, which a default written afterwards could
  // overwrite.
  writeSlotDefaults(self);
  Number_class number(self);
  // MIN_VALUE comes from a call at run time, not from a literal. The handle wraps self, the class
  // object being initialised.
  number.MIN_VALUE(number._minValue());
  // The ids are all plain int32_t arguments, so a swapped pair still compiles. The order is
  // toString, valueOf, toExponential, toPrecision, toFixed.
  addNumberPrototypeFunctions(env, self, kMethod_Number_closure_toString, kMethod_Number_closure_valueOf,
                              kMethod_Number_closure_toExponential, kMethod_Number_closure_toPrecision,
                              kMethod_Number_closure_toFixed);
}

String* Number_toString(double self, ScriptValue radix, MethodEnv* env) {
  AotBody cx(env);
  // The radix is converted to an int32 first, which drops a fraction: 16.9 selects base 16.
  return numberToStringRadix(env, self, cx.toInt(radix));
}

double Number_valueOf(double self, MethodEnv*) { return self; }

String* Number_toExponential(double self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  // p counts the digits after the point of the mantissa: 12345 with p 2 gives 1.23e+4.
  return numberConvert(env, self, cx.toInt(p), kExponential);
}

String* Number_toPrecision(double self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  // p is passed on unconverted, because numberToPrecision must still be able to tell undefined and
  // null from 0.
  return numberToPrecision(env, self, p);
}

String* Number_toFixed(double self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  // p counts the digits after the decimal point: 2.456 with p 2 gives 2.46.
  return numberConvert(env, self, cx.toInt(p), kFixed);
}

String* Number_closure_toString(ScriptValue self, ScriptValue radix, MethodEnv* env) {
  AotBody cx(env);
  Number_class number = Number_class::of(cx);
  // Number.prototype is a plain object but acts as the number 0 here, in line with Number()
  // without arguments.
  if (!checkNumberReceiver(cx, number, number, self, "Number.prototype.toString")) return cx.str("0"_str);
  // A Number may be held as an integer word or as a double, so the receiver is brought to a double
  // before formatting.
  return numberToStringRadix(env, aotValueToNumber(self), cx.toInt(radix));
}

ScriptValue Number_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  Number_class number = Number_class::of(cx);
  // The default for the prototype is the integer word 0, which needs no boxed double.
  if (!checkNumberReceiver(cx, number, number, self, "Number.prototype.valueOf")) return intToValue(0);
  // The receiver goes back as the same value, so an integer word stays an integer word and nothing
  // is boxed.
  return self;
}

String* Number_closure_toExponential(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  // There is no type guard in this function: the receiver is converted with ToNumber, so the
  // string "12" is formatted as 12, and an object may run its valueOf.
  return numberConvert(env, aotValueToNumber(self), cx.toInt(p), kExponential);
}

String* Number_closure_toPrecision(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  // The call goes to self as it came in, not to its numeric value, so the toString found is that
  // of the receiver's own type. The int and uint functions differ: they convert the receiver to a
  // Number first and then go through numberToPrecision.
  if (isNullOrUndefined(p)) return publicToString(env, self, 0, nullptr);
  return numberConvert(env, aotValueToNumber(self), cx.toInt(p), kPrecision);
}

String* Number_closure_toFixed(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  // The receiver is converted as in toExponential, without a type guard.
  return numberConvert(env, aotValueToNumber(self), cx.toInt(p), kFixed);
}

// ---- int and uint --------------------------------------------------------------------------------
// Both convert the receiver to a Number and use Number's methods.

#define QZ_INTEGER_CLASS(Cls, ClassType, ValueType, toStringGuard)                                                     \
  void Cls##_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}                                                           \
  void Cls##_cinit(ClassType* self, MethodEnv* env) {                                                                  \
    AotBody cx(env);                                                                                                   \
    writeSlotDefaults(self);                                                                                           \
    addNumberPrototypeFunctions(env, self, kMethod_##Cls##_closure_toString, kMethod_##Cls##_closure_valueOf,          \
                                kMethod_##Cls##_closure_toExponential, kMethod_##Cls##_closure_toPrecision,            \
                                kMethod_##Cls##_closure_toFixed);                                                      \
  }                                                                                                                    \
  String* Cls##_toString(ValueType self, ScriptValue radix, MethodEnv* env) {                                          \
    AotBody cx(env);                                                                                                   \
    return numberToStringRadix(env, static_cast<double>(self), cx.toInt(radix));                                       \
  }                                                                                                                    \
  ValueType Cls##_valueOf(ValueType self, MethodEnv*) { return self; }                                                 \
  String* Cls##_toExponential(ValueType self, ScriptValue p, MethodEnv* env) {                                         \
    AotBody cx(env);                                                                                                   \
    return numberConvert(env, static_cast<double>(self), cx.toInt(p), kExponential);                                   \
  }                                                                                                                    \
  String* Cls##_toPrecision(ValueType self, ScriptValue p, MethodEnv* env) {                                           \
    AotBody cx(env);                                                                                                   \
    return numberToPrecision(env, static_cast<double>(self), p);                                                       \
  }                                                                                                                    \
  String* Cls##_toFixed(ValueType self, ScriptValue p, MethodEnv* env) {                                               \
    AotBody cx(env);                                                                                                   \
    return numberConvert(env, static_cast<double>(self), cx.toInt(p), kFixed);                                         \
  }                                                                                                                    \
  String* Cls##_closure_toString(ScriptValue self, ScriptValue radix, MethodEnv* env) {                                \
    AotBody cx(env);                                                                                                   \
    if (!checkNumberReceiver(cx, Cls##_class::of(cx), toStringGuard##_class::of(cx), self, #Cls ".prototype.toString")) \
      return cx.str("0"_str);                                                                                          \
    return publicToString(env, aotDoubleToValue(env, aotValueToNumber(self)), 1, &radix);                              \
  }                                                                                                                    \
  ScriptValue Cls##_closure_valueOf(ScriptValue self, MethodEnv* env) {                                                \
    AotBody cx(env);                                                                                                   \
    Cls##_class own = Cls##_class::of(cx);                                                                             \
    if (!checkNumberReceiver(cx, own, own, self, #Cls ".prototype.valueOf")) return intToValue(0);                     \
    return self;                                                                                                       \
  }                                                                                                                    \
  String* Cls##_closure_toExponential(ScriptValue self, ScriptValue p, MethodEnv* env) {                               \
    AotBody cx(env);                                                                                                   \
    return numberConvert(env, aotValueToNumber(self), cx.toInt(p), kExponential);                                      \
  }                                                                                                                    \
  String* Cls##_closure_toPrecision(ScriptValue self, ScriptValue p, MethodEnv* env) {                                 \
    AotBody cx(env);                                                                                                   \
    return numberToPrecision(env, aotValueToNumber(self), p);                                                          \
  }                                                                                                                    \
  String* Cls##_closure_toFixed(ScriptValue self, ScriptValue p, MethodEnv* env) {                                     \
    AotBody cx(env);                                                                                                   \
    return numberConvert(env, aotValueToNumber(self), cx.toInt(p), kFixed);                                            \
  }

// uint's toString prototype function accepts any Number receiver.
QZ_INTEGER_CLASS(int, IntClass, int32_t, int)
QZ_INTEGER_CLASS(uint, UIntClass, uint32_t, Number)

#undef QZ_INTEGER_CLASS

// ---- float -------------------------------------------------------------------------------------

void float_ctor(ScriptObject*, ScriptValue, MethodEnv*) {}

// Each constant is the Number literal converted to float.
void float_cinit(FloatClass* self, MethodEnv* env) {
  AotBody cx(env);
  // Must come before the constants below, or the defaults could overwrite them.
  writeSlotDefaults(self);
  // The handle wraps the class object being initialised, so each assignment below writes one of
  // its own slots.
  float_class f(self);
  f.NaN(std::nanf(""));
  // HUGE_VALF is infinity for IEEE floats. floatExtreme reads this slot and the next one as its
  // starting values.
  f.NEGATIVE_INFINITY(-HUGE_VALF);
  f.POSITIVE_INFINITY(HUGE_VALF);
  f.MIN_VALUE(f._minValue());
  // The literal is a double just above the largest finite float, about 3.40282347e+38. It is less
  // than half a float step away, so the cast rounds down to that float and not up to infinity.
  f.MAX_VALUE(static_cast<float>(3.4028235e+38));
  // Floats near 2.7 are about 2.4e-7 apart, so these eight digits are enough to select the one
  // nearest to e.
  f.E(static_cast<float>(2.7182818));
  f.LN10(static_cast<float>(2.30258509));
  f.LN2(static_cast<float>(0.693147181));
  f.LOG2E(static_cast<float>(1.44269504));
  f.PI(static_cast<float>(3.1415927));
  // The last digit differs from the mathematical 0.70710678 because the literal spells the nearest
  // float, about 0.707106769.
  f.SQRT1_2(static_cast<float>(0.70710677));
  f.SQRT2(static_cast<float>(1.4142135));
  // The ids go in the same fixed order as for Number: toString, valueOf, toExponential,
  // toPrecision, toFixed.
  addNumberPrototypeFunctions(env, self, kMethod_float_closure_toString, kMethod_float_closure_valueOf,
                              kMethod_float_closure_toExponential, kMethod_float_closure_toPrecision,
                              kMethod_float_closure_toFixed);
}

String* float_toString(float self, ScriptValue radix, MethodEnv* env) {
  AotBody cx(env);
  // The value is handed on as a float and not through numberToStringRadix, which takes a double:
  // 0.1 as a float widens to 0.10000000149011612.
  return float_class::of(cx)._floatToString(self, cx.toInt(radix));
}

float float_valueOf(float self, MethodEnv*) { return self; }

String* float_toExponential(float self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  // Formatting goes through the float class's own _convert, so the value stays a float, while
  // Number, int and uint share numberConvert.
  return float_class::of(cx)._convert(self, cx.toInt(p), kExponential);
}

// No special case for an undefined p: ToInt32 makes it 0, a RangeError.
String* float_toPrecision(float self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  return float_class::of(cx)._convert(self, cx.toInt(p), kPrecision);
}

String* float_toFixed(float self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  return float_class::of(cx)._convert(self, cx.toInt(p), kFixed);
}

String* float_closure_toString(ScriptValue self, ScriptValue radix, MethodEnv* env) {
  AotBody cx(env);
  float_class f = float_class::of(cx);
  // f serves as owner and as type guard, so the prototype gives "0" and a receiver that is not of
  // the float type raises an error.
  if (!checkNumberReceiver(cx, f, f, self, "float.prototype.toString")) return cx.str("0"_str);
  // The guard has passed, so valueToFloat just reads the boxed float and runs no script.
  return f._floatToString(valueToFloat(self), cx.toInt(radix));
}

ScriptValue float_closure_valueOf(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  float_class f = float_class::of(cx);
  // The prototype's default is an integer word, not a boxed float, so this function can return two
  // kinds of number.
  if (!checkNumberReceiver(cx, f, f, self, "float.prototype.valueOf")) return intToValue(0);
  return self;
}

String* float_closure_toExponential(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  // There is no type guard: the receiver is converted as the argument of float(v) would be. A
  // Number is narrowed on the way, so 16777217 is formatted as 16777216.
  return float_class::of(cx)._convert(valueToFloat(self), cx.toInt(p), kExponential);
}

String* float_closure_toPrecision(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  // p goes straight to the int32 conversion, as in float_toPrecision. Number's function tests for
  // undefined and null first and falls back to toString.
  return float_class::of(cx)._convert(valueToFloat(self), cx.toInt(p), kPrecision);
}

String* float_closure_toFixed(ScriptValue self, ScriptValue p, MethodEnv* env) {
  AotBody cx(env);
  return float_class::of(cx)._convert(valueToFloat(self), cx.toInt(p), kFixed);
}

namespace {

// float.min and float.max: the arguments through float(), a NaN at once;
// between two zeros -0 wins for min and +0 for max.
float floatExtreme(float_class f, Array values, bool isMin) {
  // Starting from the opposite infinity lets the first ordinary argument replace it, and makes an
  // empty list give Infinity for min and -Infinity for max. The double holds each float exactly,
  // so no comparison is affected by rounding.
  double result = isMin ? f.POSITIVE_INFINITY() : f.NEGATIVE_INFINITY();
  // The length is read once, so elements added by a valueOf during the loop are not visited.
  for (uint32_t i = 0, n = values->getLength(); i < n; ++i) {
    double v = valueToFloat(values->getByIndex(i));
    // Leaving here means that later arguments are not converted: in float.min(1, NaN, o) no
    // valueOf of o runs.
    if (std::isnan(v)) return static_cast<float>(v);
    if (isMin ? v < result : v > result) {
      result = v;
    } else if (v == result && v == 0) {
      // The two zeros compare equal, so the sign is read from the reciprocal: 1 / +0 is Infinity
      // and 1 / -0 is -Infinity. For min, a held +0 is replaced by the new zero, so (+0, -0) gives
      // -0; a held -0 stays, so (-0, +0) gives -0 as well. For max the signs are reversed.
      if (isMin ? 1 / result > 0 : 1 / result < 0) result = v;
    }
  }
  // The result is one of the converted floats or a starting infinity, so narrowing it loses
  // nothing.
  return static_cast<float>(result);
}

}  // namespace

float float_static_max(FloatClass* self, ScriptObject* values_, MethodEnv* env) {
  AotBody cx(env);
  // The arguments arrive as one script array, and self is wrapped so that the helper can read the
  // infinity slots.
  return floatExtreme(float_class(self), Array(values_), false);
}

float float_static_min(FloatClass* self, ScriptObject* values_, MethodEnv* env) {
  AotBody cx(env);
  return floatExtreme(float_class(self), Array(values_), true);
}

}  // namespace qz::abc_builtin
