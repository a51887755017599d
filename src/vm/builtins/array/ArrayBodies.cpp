// Compiled bodies and natives of Array: the constructor, the class
// initialiser with its prototype functions, the AS3 methods that forward to
// the static natives, and the natives themselves (ArrayNatives.h).
#include "builtin/Array.h"
#include "builtin_block.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/FunctionObject.h"

namespace qz::abc_builtin {

namespace {

ScriptValue arrayValue(ArrayObject* a) { return a ? objectToValue(a) : kNullObjectValue; }

// The rest arguments as an Array, as a compiled body receives them.
ArrayObject* restArray(MethodEnv* env, const ScriptValue* extra, uint32_t extraCount) {
  ClassClosure* cls = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  return ArrayClass::createArrayFromValues(cls, extra, extraCount);
}

// The receiver coerced to Array: TypeError 1034 for anything else.
ArrayObject* coerceToArray(MethodEnv* env, ScriptValue v) {
  ScriptObject* o = isObjectValue(v) ? valueObject(v) : nullptr;
  ScriptObject* a = o ? o->asArrayObject() : nullptr;
  if (!a) {
    VmCore* core = env->core();
    throwError(env, ErrorId::TypeCoercionFailed, valueDescription(core, v), core->internLatin1Chars("Array"));
  }
  return static_cast<ArrayObject*>(a);
}

// The prototype functions, in the order the class initialiser stores them.
struct PrototypeFunction {
  const char* name;
  int32_t method;
};
constexpr PrototypeFunction kPrototypeFunctions[] = {
    {"join", kMethod_Array_closure_join},
    {"pop", kMethod_Array_closure_pop},
    {"toString", kMethod_Array_closure_toString},
    {"toLocaleString", kMethod_Array_closure_toLocaleString},
    {"push", kMethod_Array_closure_push},
    {"reverse", kMethod_Array_closure_reverse},
    {"concat", kMethod_Array_closure_concat},
    {"shift", kMethod_Array_closure_shift},
    {"slice", kMethod_Array_closure_slice},
    {"unshift", kMethod_Array_closure_unshift},
    {"splice", kMethod_Array_closure_splice},
    {"sort", kMethod_Array_closure_sort},
    {"sortOn", kMethod_Array_closure_sortOn},
    {"indexOf", kMethod_Array_closure_indexOf},
    {"lastIndexOf", kMethod_Array_closure_lastIndexOf},
    {"every", kMethod_Array_closure_every},
    {"filter", kMethod_Array_closure_filter},
    {"forEach", kMethod_Array_closure_forEach},
    {"map", kMethod_Array_closure_map},
    {"some", kMethod_Array_closure_some},
};

}  // namespace

// ---- constructor, class initialiser, length ----------------------------------------------------

void Array_ctor(ArrayObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  // 1. A single Number is the length; it must be a valid array length.
  if (extraCount == 1 && isNumberValue(extra[0])) {
    double d = valueToNumber(extra[0]);
    uint32_t u = doubleToUint32(d);
    if (static_cast<double>(u) != d) {
      VmCore* core = env->core();
      throwError(env, ErrorId::ArrayIndexNotInteger, valueToString(core, extra[0]));
    }
    self->setLength(u);
    return;
  }
  // 2. Otherwise the arguments are the elements.
  self->setLength(extraCount);
  for (uint32_t i = 0; i < extraCount; ++i) self->setByIndex(i, extra[i]);
}

void Array_cinit(ArrayClass* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  ScriptObject* proto = self->prototype();
  if (!proto) return;
  ScriptValue scope[1] = {objectToValue(self)};
  for (const PrototypeFunction& f : kPrototypeFunctions) {
    FunctionObject* fn = aotNewFunction(env, f.method, scope, 0, 1, scope);
    builtins::setPublic(env, objectToValue(proto), f.name, objectToValue(fn));
  }
  // Hidden from for-in loops over arrays; still readable and replaceable.
  builtins::dontEnumPrototype(env, proto);
}

uint32_t Array_get_length(ArrayObject* self, MethodEnv*) { return self->getLength(); }

void Array_set_length(ArrayObject* self, uint32_t newLength, MethodEnv*) { self->setLength(newLength); }
void Array_method_set_length(ArrayObject* self, ScriptValue newLength, uint32_t coercedLength, MethodEnv* env) {
  arraySetLengthChecked(env, self, newLength, coercedLength);
}

// ---- natives on the storage ------------------------------------------------------------------------

ScriptValue Array_pop(ArrayObject* self, MethodEnv*) { return self->pop(); }

uint32_t Array_push(ArrayObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv*) {
  return self->push(extra, static_cast<int32_t>(std::min<uint32_t>(extraCount, 0x7FFFFFFFu)));
}

uint32_t Array_unshift(ArrayObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv*) {
  return self->unshift(extra, static_cast<int32_t>(std::min<uint32_t>(extraCount, 0x7FFFFFFFu)));
}

void Array_insertAt(ArrayObject* self, int32_t index, ScriptValue element, MethodEnv* env) {
  arrayInsertAt(env, self, index, element);
}

ScriptValue Array_removeAt(ArrayObject* self, int32_t index, MethodEnv* env) { return arrayRemoveAt(env, self, index); }

bool Array_includes(ArrayObject* self, ScriptValue element, MethodEnv* env) {
  return arrayIndexOf(env, objectToValue(self), element, 0) >= 0;
}

bool Array_isEmpty(ArrayObject* self, MethodEnv*) { return self->readLength() == 0; }

// ---- static natives ----------------------------------------------------------------------------------

ScriptValue Array_static__pop(ArrayClass*, ScriptValue o, MethodEnv* env) { return arrayPop(env, o); }

ScriptValue Array_static__reverse(ArrayClass*, ScriptValue o, MethodEnv* env) { return arrayReverse(env, o); }

ArrayObject* Array_static__concat(ArrayClass*, ScriptValue o, ArrayObject* args, MethodEnv* env) {
  return arrayConcat(env, o, args);
}

ScriptValue Array_static__shift(ArrayClass*, ScriptValue o, MethodEnv* env) { return arrayShift(env, o); }

ArrayObject* Array_static__slice(ArrayClass*, ScriptValue o, double A, double B, MethodEnv* env) {
  return arraySlice(env, o, A, B);
}

uint32_t Array_static__unshift(ArrayClass*, ScriptValue o, ArrayObject* args, MethodEnv* env) {
  return arrayUnshift(env, o, args);
}

ArrayObject* Array_static__splice(ArrayClass*, ScriptValue o, ArrayObject* args, MethodEnv* env) {
  return arraySplice(env, o, args);
}

ScriptValue Array_static__sort(ArrayClass*, ScriptValue o, ArrayObject* args, MethodEnv* env) {
  return arraySort(env, o, args);
}

ScriptValue Array_static__sortOn(ArrayClass*, ScriptValue o, ScriptValue names, ScriptValue options, MethodEnv* env) {
  return arraySortOn(env, o, names, options);
}

int32_t Array_static__indexOf(ArrayClass*, ScriptValue o, ScriptValue x, int32_t from, MethodEnv* env) {
  return arrayIndexOf(env, o, x, from);
}

int32_t Array_static__lastIndexOf(ArrayClass*, ScriptValue o, ScriptValue x, int32_t from, MethodEnv* env) {
  return arrayLastIndexOf(env, o, x, from);
}

bool Array_static__every(ArrayClass*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  return arrayEvery(env, o, callback, thisObject);
}

ArrayObject* Array_static__filter(ArrayClass*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject,
                                  MethodEnv* env) {
  return arrayFilter(env, o, callback, thisObject);
}

void Array_static__forEach(ArrayClass*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject,
                           MethodEnv* env) {
  arrayForEach(env, o, callback, thisObject);
}

ArrayObject* Array_static__map(ArrayClass*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject,
                               MethodEnv* env) {
  return arrayMap(env, o, callback, thisObject);
}

bool Array_static__some(ArrayClass*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  return arraySome(env, o, callback, thisObject);
}

String* Array_static__join(ArrayClass*, ScriptValue o, ScriptValue sep, MethodEnv* env) {
  AotFrame frame(env);
  return arrayJoin(env, o, sep);
}

// ---- AS3 methods -----------------------------------------------------------------------------------------

String* Array_join(ArrayObject* self, ScriptValue sep, MethodEnv* env) {
  AotFrame frame(env);
  return arrayJoin(env, objectToValue(self), sep);
}

ArrayObject* Array_reverse(ArrayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return coerceToArray(env, arrayReverse(env, objectToValue(self)));
}

ArrayObject* Array_concat(ArrayObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return arrayConcat(env, objectToValue(self), restArray(env, extra, extraCount));
}

ScriptValue Array_shift(ArrayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return arrayShift(env, objectToValue(self));
}

ArrayObject* Array_slice(ArrayObject* self, ScriptValue A, ScriptValue B, MethodEnv* env) {
  AotFrame frame(env);
  double a = valueToNumber(A);
  double b = valueToNumber(B);
  return arraySlice(env, objectToValue(self), a, b);
}

ScriptValue Array_splice(ArrayObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  if (extraCount == 0) return kUndefinedValue;
  return arrayValue(arraySplice(env, objectToValue(self), restArray(env, extra, extraCount)));
}

ScriptValue Array_sort(ArrayObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return arraySort(env, objectToValue(self), restArray(env, extra, extraCount));
}

ScriptValue Array_sortOn(ArrayObject* self, ScriptValue names, ScriptValue options, const ScriptValue*, uint32_t,
                         MethodEnv* env) {
  AotFrame frame(env);
  return arraySortOn(env, objectToValue(self), names, options);
}

int32_t Array_indexOf(ArrayObject* self, ScriptValue x, ScriptValue from, MethodEnv* env) {
  AotFrame frame(env);
  int32_t i = valueToInt32(from);
  return arrayIndexOf(env, objectToValue(self), x, i);
}

int32_t Array_lastIndexOf(ArrayObject* self, ScriptValue x, ScriptValue from, MethodEnv* env) {
  AotFrame frame(env);
  int32_t i = valueToInt32(from);
  return arrayLastIndexOf(env, objectToValue(self), x, i);
}

bool Array_every(ArrayObject* self, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  AotFrame frame(env);
  return arrayEvery(env, objectToValue(self), callback, thisObject);
}

ArrayObject* Array_filter(ArrayObject* self, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  AotFrame frame(env);
  return arrayFilter(env, objectToValue(self), callback, thisObject);
}

void Array_forEach(ArrayObject* self, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  AotFrame frame(env);
  arrayForEach(env, objectToValue(self), callback, thisObject);
}

ArrayObject* Array_map(ArrayObject* self, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  AotFrame frame(env);
  return arrayMap(env, objectToValue(self), callback, thisObject);
}

bool Array_some(ArrayObject* self, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  AotFrame frame(env);
  return arraySome(env, objectToValue(self), callback, thisObject);
}

// ---- prototype functions (any receiver unless noted) ------------------------------------------------------

ScriptValue Array_closure_join(ScriptValue self, ScriptValue sep, MethodEnv* env) {
  AotFrame frame(env);
  return stringToValue(arrayJoin(env, self, sep));
}

ScriptValue Array_closure_pop(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return arrayPop(env, self);
}

ScriptValue Array_closure_toString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  ArrayObject* a = coerceToArray(env, self);
  return stringToValue(arrayJoin(env, objectToValue(a), stringToValue(env->core()->internLatin1Chars(",", 1))));
}

ScriptValue Array_closure_toLocaleString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return stringToValue(arrayLocaleJoin(env, coerceToArray(env, self)));
}

uint32_t Array_closure_push(ScriptValue self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return arrayGenericPush(env, self, extra, extraCount);
}

ScriptValue Array_closure_reverse(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return arrayReverse(env, self);
}

ScriptValue Array_closure_concat(ScriptValue self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return arrayValue(arrayConcat(env, self, restArray(env, extra, extraCount)));
}

ScriptValue Array_closure_shift(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return arrayShift(env, self);
}

ScriptValue Array_closure_slice(ScriptValue self, ScriptValue A, ScriptValue B, MethodEnv* env) {
  AotFrame frame(env);
  double a = valueToNumber(A);
  double b = valueToNumber(B);
  return arrayValue(arraySlice(env, self, a, b));
}

uint32_t Array_closure_unshift(ScriptValue self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  if (isObjectValue(self) && valueObject(self)->asArrayObject())
    return arrayUnshift(env, self, restArray(env, extra, extraCount));
  return arrayGenericUnshift(env, self, extra, extraCount);
}

ScriptValue Array_closure_splice(ScriptValue self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  if (extraCount == 0) return kUndefinedValue;
  return arrayValue(arraySplice(env, self, restArray(env, extra, extraCount)));
}

ScriptValue Array_closure_sort(ScriptValue self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return arraySort(env, self, restArray(env, extra, extraCount));
}

ScriptValue Array_closure_sortOn(ScriptValue self, ScriptValue names, ScriptValue options, const ScriptValue*, uint32_t,
                                 MethodEnv* env) {
  AotFrame frame(env);
  return arraySortOn(env, self, names, options);
}

ScriptValue Array_closure_indexOf(ScriptValue self, ScriptValue x, ScriptValue from, MethodEnv* env) {
  AotFrame frame(env);
  int32_t i = valueToInt32(from);
  return intToValue(arrayIndexOf(env, self, x, i));
}

ScriptValue Array_closure_lastIndexOf(ScriptValue self, ScriptValue x, ScriptValue from, MethodEnv* env) {
  AotFrame frame(env);
  int32_t i = valueToInt32(from);
  return intToValue(arrayLastIndexOf(env, self, x, i));
}

ScriptValue Array_closure_every(ScriptValue self, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  AotFrame frame(env);
  return booleanToValue(arrayEvery(env, self, callback, thisObject));
}

ScriptValue Array_closure_filter(ScriptValue self, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  AotFrame frame(env);
  return objectToValue(arrayFilter(env, self, callback, thisObject));
}

ScriptValue Array_closure_forEach(ScriptValue self, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  AotFrame frame(env);
  arrayForEach(env, self, callback, thisObject);
  return kUndefinedValue;
}

ScriptValue Array_closure_map(ScriptValue self, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  AotFrame frame(env);
  return objectToValue(arrayMap(env, self, callback, thisObject));
}

ScriptValue Array_closure_some(ScriptValue self, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
  AotFrame frame(env);
  return booleanToValue(arraySome(env, self, callback, thisObject));
}

}  // namespace qz::abc_builtin
