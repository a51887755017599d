// Compiled bodies and natives of Array: the constructor, the class
// initialiser with its prototype functions, the AS3 methods that forward to
// the static natives, and the natives themselves (ArrayNatives.h).
#include <vector>

#include "builtin/Array.h"
#include "builtin_block.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/FunctionObject.h"

namespace qz::abc_builtin {

using namespace as;

namespace {

// Connects script calls on Array to the C++ array algorithms. The AS3 methods take a typed Array,
// convert loosely typed arguments and call a static of ArrayClass; the static natives hand the
// receiver on to the free array functions. The prototype functions mostly take the same route, but
// accept an untyped receiver and mostly return untyped values, while push, toLocaleString and part
// of unshift call the free functions directly. Natives such as Array_pop and Array_push work
// straight on the storage. Array_cinit installs the prototype functions from a table.
ScriptValue arrayValue(ArrayObject* a) { return a ? objectToValue(a) : kNullObjectValue; }

// The elements of a rest Array, which keeps them alive while they are stored elsewhere.
std::vector<ScriptValue> elementsOf(Array args) {
  // The count is fixed here, and the copy gives the generic push and unshift the contiguous block
  // of values they take.
  std::vector<ScriptValue> values(args->getLength());
  for (uint32_t i = 0; i < values.size(); ++i) values[i] = args->getByIndex(i);
  return values;
}

// The prototype functions, in the order the class initialiser stores them.
struct PrototypeFunction {
  const char* name;
  // Method id of the body, from which Array_cinit creates the function object.
  int32_t method;
};
// A prototype function needs a row here to be installed: the class initialiser walks this table
// and nothing else.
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

// public function Array(...args)
void Array_ctor(Array self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  Array args(args_);
  uint32_t count = args->getLength();
  // 1. A single Number is the length; it must be a valid array length.
  if (count == 1 && isNumberValue(args->getByIndex(0))) {
    ScriptValue n = args->getByIndex(0);
    double d = valueToNumber(n);
    // The value converted back can equal d only when d is whole and within 0 to 4294967295. So 3
    // passes, while 2.5, -1 and NaN, which equals nothing, raise the error before the length is
    // touched.
    uint32_t u = doubleToUint32(d);
    if (static_cast<double>(u) != d) throwError(env, ErrorId::ArrayIndexNotInteger, valueToString(env->core(), n));
    self->setLength(u);
    // A lone number never becomes an element: new Array(3) has length 3 and nothing stored,
    // whereas new Array("3") takes the path below and holds one string.
    return;
  }
  // 2. Otherwise the arguments are the elements.
  self->setLength(count);
  // new Array(3, 4) comes here with count 2 and stores 3 at index 0 and 4 at index 1; with no
  // arguments the loop does not run and the array stays empty.
  for (uint32_t i = 0; i < count; ++i) self->setByIndex(i, args->getByIndex(i));
}

void Array_cinit(qz::ArrayClass* self, MethodEnv* env) {
  AotFrame frame(env);
  builtins::writeSlotDefaults(self);
  ScriptObject* proto = self->prototype();
  // Without a prototype there is nowhere to install the functions, but the slot defaults above are
  // already written.
  if (!proto) return;
  // One scope entry, the class object, serves for creating all the functions in the loop.
  ScriptValue scope[1] = {objectToValue(self)};
  for (const PrototypeFunction& f : kPrototypeFunctions) {
    FunctionObject* fn = aotNewFunction(env, f.method, scope, 0, 1, scope);
    // Stored as an ordinary public property under the table's name, which is why script can
    // replace it; enumeration is dealt with once, after the loop.
    builtins::setPublic(env, objectToValue(proto), f.name, objectToValue(fn));
  }
  // Hidden from for-in loops over arrays; still readable and replaceable.
  builtins::dontEnumPrototype(env, proto);
}

uint32_t Array_get_length(ArrayObject* self, MethodEnv*) { return self->getLength(); }

// Receives a length that is already a uint32, so there is nothing left to validate, unlike
// Array_method_set_length(), which still has the caller's value.
void Array_set_length(ArrayObject* self, uint32_t newLength, MethodEnv*) { self->setLength(newLength); }
// Takes the length twice, as the caller gave it and as coerced to uint32. The coerced number alone
// would not show that the original was, say, fractional or negative.
void Array_method_set_length(ArrayObject* self, ScriptValue newLength, uint32_t coercedLength, MethodEnv* env) {
  arraySetLengthChecked(env, self, newLength, coercedLength);
}

// ---- natives on the storage ------------------------------------------------------------------------

ScriptValue Array_pop(ArrayObject* self, MethodEnv*) { return self->pop(); }

uint32_t Array_push(ArrayObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv*) {
  // push() takes a signed count; without the clamp, a count above 0x7FFFFFFF would arrive as a
  // negative number.
  return self->push(extra, static_cast<int32_t>(std::min<uint32_t>(extraCount, 0x7FFFFFFFu)));
}

uint32_t Array_unshift(ArrayObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv*) {
  // Clamped for the same signed parameter as in Array_push().
  return self->unshift(extra, static_cast<int32_t>(std::min<uint32_t>(extraCount, 0x7FFFFFFFu)));
}

void Array_insertAt(ArrayObject* self, int32_t index, ScriptValue element, MethodEnv* env) {
  // The index goes on signed and unchanged, so the meaning of a negative or too large index is
  // settled in arrayInsertAt(), not here.
  arrayInsertAt(env, self, index, element);
}

ScriptValue Array_removeAt(ArrayObject* self, int32_t index, MethodEnv* env) { return arrayRemoveAt(env, self, index); }

bool Array_includes(ArrayObject* self, ScriptValue element, MethodEnv* env) {
  // Searches from index 0 with the same function as indexOf, so the two agree on what counts as a
  // match. The test is >= 0 because a match in the first place returns 0.
  return arrayIndexOf(env, objectToValue(self), element, 0) >= 0;
}

// Looks at the length, not at stored elements: the result of new Array(3) is not empty although
// nothing was stored in it.
bool Array_isEmpty(ArrayObject* self, MethodEnv*) { return self->readLength() == 0; }

// ---- static natives ----------------------------------------------------------------------------------

ScriptValue Array_static__pop(qz::ArrayClass*, ScriptValue o, MethodEnv* env) { return arrayPop(env, o); }

// The class argument goes unused in these statics. The receiver is o, an untyped value rather than
// an ArrayObject, so that a prototype function can pass on whatever it was called on.
ScriptValue Array_static__reverse(qz::ArrayClass*, ScriptValue o, MethodEnv* env) { return arrayReverse(env, o); }

// args is the packed rest array of the script call, passed as one object and not spread out.
ArrayObject* Array_static__concat(qz::ArrayClass*, ScriptValue o, ArrayObject* args, MethodEnv* env) {
  return arrayConcat(env, o, args);
}

ScriptValue Array_static__shift(qz::ArrayClass*, ScriptValue o, MethodEnv* env) { return arrayShift(env, o); }

// The bounds stay doubles because the default end, 4294967295, does not fit an int32; fitting them
// to the array's length is left to arraySlice().
ArrayObject* Array_static__slice(qz::ArrayClass*, ScriptValue o, double A, double B, MethodEnv* env) {
  return arraySlice(env, o, A, B);
}

uint32_t Array_static__unshift(qz::ArrayClass*, ScriptValue o, ArrayObject* args, MethodEnv* env) {
  return arrayUnshift(env, o, args);
}

// Both script-facing splice functions return early when there are no arguments, so calls from them
// carry at least one. They also map a null result to the script null through arrayValue().
ArrayObject* Array_static__splice(qz::ArrayClass*, ScriptValue o, ArrayObject* args, MethodEnv* env) {
  return arraySplice(env, o, args);
}

// Returns an untyped value, so the callers hand the result back as it is, without arrayValue().
ScriptValue Array_static__sort(qz::ArrayClass*, ScriptValue o, ArrayObject* args, MethodEnv* env) {
  return arraySort(env, o, args);
}

// names and options are passed on unconverted; their interpretation belongs to arraySortOn().
ScriptValue Array_static__sortOn(qz::ArrayClass*, ScriptValue o, ScriptValue names, ScriptValue options,
                                 MethodEnv* env) {
  return arraySortOn(env, o, names, options);
}

// from has been converted to int by the callers, so no script conversion happens at this level.
int32_t Array_static__indexOf(qz::ArrayClass*, ScriptValue o, ScriptValue x, int32_t from, MethodEnv* env) {
  return arrayIndexOf(env, o, x, from);
}

int32_t Array_static__lastIndexOf(qz::ArrayClass*, ScriptValue o, ScriptValue x, int32_t from, MethodEnv* env) {
  return arrayLastIndexOf(env, o, x, from);
}

bool Array_static__every(qz::ArrayClass*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject,
                         MethodEnv* env) {
  return arrayEvery(env, o, callback, thisObject);
}

// Gives a raw pointer; the AS3 method wraps it as a typed Array, while the prototype function
// turns it into a value and maps null to the script null.
ArrayObject* Array_static__filter(qz::ArrayClass*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject,
                                  MethodEnv* env) {
  return arrayFilter(env, o, callback, thisObject);
}

void Array_static__forEach(qz::ArrayClass*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject,
                           MethodEnv* env) {
  arrayForEach(env, o, callback, thisObject);
}

ArrayObject* Array_static__map(qz::ArrayClass*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject,
                               MethodEnv* env) {
  return arrayMap(env, o, callback, thisObject);
}

bool Array_static__some(qz::ArrayClass*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject,
                        MethodEnv* env) {
  return arraySome(env, o, callback, thisObject);
}

String* Array_static__join(qz::ArrayClass*, ScriptValue o, ScriptValue sep, MethodEnv* env) {
  AotFrame frame(env);
  return arrayJoin(env, o, sep);
}

// ---- AS3 methods: the static algorithms over this -----------------------------------------------------

// AS3 function join(sep:* = undefined):String { return _join(this, sep); }
String* Array_join(Array self, ScriptValue sep_, MethodEnv* env) {
  AotBody cx(env);
  return ArrayClass::of(cx)._join(self.value(), sep_);
}

// AS3 function reverse():Array { return _reverse(this); }
Array Array_reverse(Array self, MethodEnv* env) {
  AotBody cx(env);
  // _reverse() serves any receiver and so returns an untyped value; the cast brings it back to the
  // declared Array type.
  return Array::cast(cx, ArrayClass::of(cx)._reverse(self.value()));
}

// AS3 function concat(...args):Array { return _concat(this, args); }
Array Array_concat(Array self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  // _concat() already returns an array pointer, so wrapping is enough and no cast is needed.
  return Array(ArrayClass::of(cx)._concat(self.value(), Array(args_)));
}

// AS3 function shift():* { return _shift(this); }
ScriptValue Array_shift(Array self, MethodEnv* env) {
  AotBody cx(env);
  return ArrayClass::of(cx)._shift(self.value());
}

// AS3 function slice(A:* = 0, B:* = 4294967295):Array { return _slice(this, Number(A), Number(B)); }
Array Array_slice(Array self, ScriptValue A_, ScriptValue B_, MethodEnv* env) {
  AotBody cx(env);
  // Converting an object to a number can run its valueOf(), so the order is visible to script: A
  // first, then B, and both before _slice() reads the array.
  double a = cx.toNumber(A_);
  double b = cx.toNumber(B_);
  return Array(ArrayClass::of(cx)._slice(self.value(), a, b));
}

// AS3 function splice(...args):* { if (!args.length) return undefined; return _splice(this, args); }
ScriptValue Array_splice(Array self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  Array args(args_);
  // splice() without arguments leaves the array alone and returns undefined, not an empty array.
  if (args->getLength() == 0) return kUndefinedValue;
  return arrayValue(ArrayClass::of(cx)._splice(self.value(), args));
}

// AS3 function sort(...args):* { return _sort(this, args); }
ScriptValue Array_sort(Array self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  return ArrayClass::of(cx)._sort(self.value(), Array(args_));
}

// AS3 function sortOn(names:*, options:* = 0, ...rest):* { return _sortOn(this, names, options); }
ScriptValue Array_sortOn(Array self, ScriptValue names_, ScriptValue options_, ScriptObject*, MethodEnv* env) {
  // The unnamed rest parameter accepts surplus arguments and drops them, so sortOn("x", 0, 5)
  // sorts as sortOn("x", 0) does.
  AotBody cx(env);
  return ArrayClass::of(cx)._sortOn(self.value(), names_, options_);
}

// AS3 function indexOf(searchElement:*, fromIndex:* = 0):int { return _indexOf(this, searchElement, int(fromIndex)); }
int32_t Array_indexOf(Array self, ScriptValue searchElement_, ScriptValue fromIndex_, MethodEnv* env) {
  AotBody cx(env);
  // Converted before the search starts, so a valueOf() that changes the array has done so by the
  // time elements are compared.
  int32_t from = cx.toInt(fromIndex_);
  return ArrayClass::of(cx)._indexOf(self.value(), searchElement_, from);
}

// AS3 function lastIndexOf(searchElement:*, fromIndex:* = 0x7fffffff):int
int32_t Array_lastIndexOf(Array self, ScriptValue searchElement_, ScriptValue fromIndex_, MethodEnv* env) {
  AotBody cx(env);
  // The default, 0x7fffffff, is the largest int. It lies beyond the last index of any ordinary
  // array, so a call without a start index searches from the end.
  int32_t from = cx.toInt(fromIndex_);
  return ArrayClass::of(cx)._lastIndexOf(self.value(), searchElement_, from);
}

// AS3 function every(callback:Function, thisObject:* = null):Boolean { return _every(this, callback, thisObject); }
bool Array_every(Array self, Function callback_, ScriptValue thisObject_, MethodEnv* env) {
  AotBody cx(env);
  return ArrayClass::of(cx)._every(self.value(), callback_, thisObject_);
}

// AS3 function filter(callback:Function, thisObject:* = null):Array { return _filter(this, callback, thisObject); }
Array Array_filter(Array self, Function callback_, ScriptValue thisObject_, MethodEnv* env) {
  AotBody cx(env);
  return Array(ArrayClass::of(cx)._filter(self.value(), callback_, thisObject_));
}

// AS3 function forEach(callback:Function, thisObject:* = null):void { _forEach(this, callback, thisObject); }
void Array_forEach(Array self, Function callback_, ScriptValue thisObject_, MethodEnv* env) {
  AotBody cx(env);
  // The callback's results are not collected, so unlike its neighbours this method has nothing to
  // wrap or return.
  ArrayClass::of(cx)._forEach(self.value(), callback_, thisObject_);
}

// AS3 function map(callback:Function, thisObject:* = null):Array { return _map(this, callback, thisObject); }
Array Array_map(Array self, Function callback_, ScriptValue thisObject_, MethodEnv* env) {
  AotBody cx(env);
  return Array(ArrayClass::of(cx)._map(self.value(), callback_, thisObject_));
}

// AS3 function some(callback:Function, thisObject:* = null):Boolean { return _some(this, callback, thisObject); }
bool Array_some(Array self, Function callback_, ScriptValue thisObject_, MethodEnv* env) {
  AotBody cx(env);
  return ArrayClass::of(cx)._some(self.value(), callback_, thisObject_);
}

// ---- prototype functions (any receiver unless noted) ------------------------------------------------------

ScriptValue Array_closure_join(ScriptValue self, ScriptValue sep_, MethodEnv* env) {
  AotBody cx(env);
  // The static returns a String pointer, while prototype functions called on any receiver answer
  // with a value, hence the boxing.
  return cx.box(ArrayClass::of(cx)._join(self, sep_));
}

// Goes through the static and not through Array_pop(), which needs a real ArrayObject; here the
// receiver can be another kind of object.
ScriptValue Array_closure_pop(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return ArrayClass::of(cx)._pop(self);
}

// An Array only: its elements joined by ",".
ScriptValue Array_closure_toString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // The cast comes before the join, so a receiver that is not an Array never reaches it, although
  // _join() itself would take any value.
  Array array = Array::cast(cx, self);
  // Passes the comma explicitly: [1, 2, 3] gives "1,2,3".
  return cx.box(ArrayClass::of(cx)._join(array.value(), cx.box(env->core()->internLatin1Chars(",", 1))));
}

// An Array only.
ScriptValue Array_closure_toLocaleString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // Calls the free function directly and passes no separator, so that choice is made in
  // arrayLocaleJoin().
  return cx.box(arrayLocaleJoin(env, Array::cast(cx, self)));
}

// Any receiver: its "length" read once and written once, the arguments stored from there.
uint32_t Array_closure_push(ScriptValue self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  // Copied out before the receiver is touched, because storing into an arbitrary object can run
  // script. For a receiver with length 2, push("a", "b") stores at 2 and 3 and leaves length 4.
  std::vector<ScriptValue> values = elementsOf(Array(args_));
  return arrayGenericPush(env, self, values.data(), static_cast<uint32_t>(values.size()));
}

ScriptValue Array_closure_reverse(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // No cast to Array here, in contrast to Array_reverse(): the receiver, and so the result, may be
  // another object.
  return ArrayClass::of(cx)._reverse(self);
}

ScriptValue Array_closure_concat(ScriptValue self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  // arrayValue() is needed because a null pointer must become the script null and not be packed as
  // an object.
  return arrayValue(ArrayClass::of(cx)._concat(self, Array(args_)));
}

ScriptValue Array_closure_shift(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  return ArrayClass::of(cx)._shift(self);
}

ScriptValue Array_closure_slice(ScriptValue self, ScriptValue A_, ScriptValue B_, MethodEnv* env) {
  AotBody cx(env);
  // Same conversion order as in Array_slice(), so the method and the prototype function behave
  // alike towards valueOf().
  double a = cx.toNumber(A_);
  double b = cx.toNumber(B_);
  return arrayValue(ArrayClass::of(cx)._slice(self, a, b));
}

// An Array moves its elements up at once; any other receiver element by element.
uint32_t Array_closure_unshift(ScriptValue self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  Array args(args_);
  // isObjectValue() has to come first: valueObject() is meaningful only for a value that holds an
  // object, and a number or a string as receiver must fall through to the generic path.
  if (isObjectValue(self) && valueObject(self)->asArrayObject()) return ArrayClass::of(cx)._unshift(self, args);
  std::vector<ScriptValue> values = elementsOf(args);
  // The vector is a local that outlives the call, so the pointer stays valid while the receiver's
  // elements are moved and the new ones stored.
  return arrayGenericUnshift(env, self, values.data(), static_cast<uint32_t>(values.size()));
}

ScriptValue Array_closure_splice(ScriptValue self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  Array args(args_);
  // Matches Array_splice(), so both forms return undefined for a call without arguments and leave
  // the receiver as it was.
  if (args->getLength() == 0) return kUndefinedValue;
  return arrayValue(ArrayClass::of(cx)._splice(self, args));
}

ScriptValue Array_closure_sort(ScriptValue self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  return ArrayClass::of(cx)._sort(self, Array(args_));
}

// Surplus arguments are dropped here too, through the unnamed rest parameter.
ScriptValue Array_closure_sortOn(ScriptValue self, ScriptValue names_, ScriptValue options_, ScriptObject*,
                                 MethodEnv* env) {
  AotBody cx(env);
  return ArrayClass::of(cx)._sortOn(self, names_, options_);
}

ScriptValue Array_closure_indexOf(ScriptValue self, ScriptValue searchElement_, ScriptValue fromIndex_,
                                  MethodEnv* env) {
  AotBody cx(env);
  int32_t from = cx.toInt(fromIndex_);
  // The int result is boxed as a value; script compares it with -1 for no match.
  return cx.box(ArrayClass::of(cx)._indexOf(self, searchElement_, from));
}

ScriptValue Array_closure_lastIndexOf(ScriptValue self, ScriptValue searchElement_, ScriptValue fromIndex_,
                                      MethodEnv* env) {
  AotBody cx(env);
  int32_t from = cx.toInt(fromIndex_);
  return cx.box(ArrayClass::of(cx)._lastIndexOf(self, searchElement_, from));
}

ScriptValue Array_closure_every(ScriptValue self, Function callback_, ScriptValue thisObject_, MethodEnv* env) {
  AotBody cx(env);
  // Boxes the C++ bool, so script receives a Boolean and not a number.
  return cx.box(ArrayClass::of(cx)._every(self, callback_, thisObject_));
}

ScriptValue Array_closure_filter(ScriptValue self, Function callback_, ScriptValue thisObject_, MethodEnv* env) {
  AotBody cx(env);
  return arrayValue(ArrayClass::of(cx)._filter(self, callback_, thisObject_));
}

ScriptValue Array_closure_forEach(ScriptValue self, Function callback_, ScriptValue thisObject_,
                                  MethodEnv* env) {
  AotBody cx(env);
  ArrayClass::of(cx)._forEach(self, callback_, thisObject_);
  // The static returns nothing, but a prototype function must hand back a value, and undefined
  // stands for no result.
  return kUndefinedValue;
}

ScriptValue Array_closure_map(ScriptValue self, Function callback_, ScriptValue thisObject_, MethodEnv* env) {
  AotBody cx(env);
  // The mapped array is a new object from _map(); the receiver itself is not what is returned.
  return arrayValue(ArrayClass::of(cx)._map(self, callback_, thisObject_));
}

ScriptValue Array_closure_some(ScriptValue self, Function callback_, ScriptValue thisObject_, MethodEnv* env) {
  AotBody cx(env);
  return cx.box(ArrayClass::of(cx)._some(self, callback_, thisObject_));
}

}  // namespace qz::abc_builtin
