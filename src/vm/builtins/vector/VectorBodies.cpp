// Compiled bodies and natives of Vector and its element classes.
//
// The five element classes share one method set, declared once in
// vectors.as. Each native is written once here, as a member of VectorMethods
// over the instance type, and the generator writes every class's native forms
// as one-line forwarders to it. The compiled bodies take the classes' typed
// handles: each is written once, as a member of VectorLibrary over the
// handle, and QZ_VECTOR_LIBRARY below defines each class's bodies as calls
// of those members.
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "builtin/Array.h"
#include "builtin/Function.h"
#include "builtin/Vector.h"
#include "builtin/Vector_double.h"
#include "builtin/Vector_float.h"
#include "builtin/Vector_int.h"
#include "builtin/Vector_object.h"
#include "builtin/Vector_uint.h"
#include "builtin_block.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/MethodClosure.h"

namespace qz::abc_builtin {

namespace {

/// Behaviour-flag bits of the calling code that the library tests.
constexpr uint32_t kBehaviorConcatAppends = 0x8;
constexpr uint32_t kBehaviorMapReturnsVector = 0x1000;

template <class Obj>
using ElemOf = typename Obj::Elem;

template <class Obj>
constexpr bool kIsObjectFamily = std::is_same_v<ElemOf<Obj>, ScriptValue>;

/// The result of pop and shift on an empty Vector.
template <class Obj>
auto emptyResult() {
  if constexpr (kIsObjectFamily<Obj>) {
    return kUndefinedValue;
  } else {
    return ElemOf<Obj>{};
  }
}

VectorElementClass* classOf(VectorBaseObject* v) { return static_cast<VectorElementClass*>(v->vectorClass()); }

/// thisObject when it is an Object, else null.
ScriptValue adjustedThis(ScriptValue thisObject) {
  return isNullOrUndefined(thisObject) ? kNullObjectValue : thisObject;
}

/// callback(element, index, receiver) with `thisObject` as receiver. Runs script.
ScriptValue callBack(ScriptObject* callback, ScriptValue thisObject, ScriptValue element, uint32_t index,
                     ScriptValue receiver) {
  ScriptValue argv[4] = {thisObject, element, uintToValue(index), receiver};
  return callback->call(3, argv);
}

// ---- natives ---------------------------------------------------------------------------------

template <class Obj>
uint32_t vectorPush(Obj* self, const ScriptValue* args, uint32_t count) {
  self->checkFixed();
  self->insertValues(self->getLength(), args, count);
  return self->getLength();
}

template <class Obj>
uint32_t vectorUnshift(Obj* self, const ScriptValue* args, uint32_t count) {
  self->checkFixed();
  self->insertValues(0, args, count);
  return self->getLength();
}

template <class Obj>
auto vectorPop(Obj* self) -> decltype(emptyResult<Obj>()) {
  self->checkFixed();
  uint32_t length = self->getLength();
  if (length == 0) return emptyResult<Obj>();
  ElemOf<Obj> e = self->at(length - 1);
  self->openGap(length - 1, 0, 1);
  return e;
}

template <class Obj>
auto vectorShift(Obj* self) -> decltype(emptyResult<Obj>()) {
  self->checkFixed();
  if (self->getLength() == 0) return emptyResult<Obj>();
  ElemOf<Obj> e = self->at(0);
  self->openGap(0, 0, 1);
  return e;
}

template <class Obj>
void vectorInsertAt(Obj* self, int32_t index, ElemOf<Obj> element) {
  // The object families coerce before the fixed check.
  if constexpr (kIsObjectFamily<Obj>) element = self->convert(element);
  self->checkFixed();
  int64_t length = self->getLength();
  int64_t at = index < 0 ? std::max<int64_t>(index + length, 0) : std::min<int64_t>(index, length);
  self->openGap(static_cast<uint32_t>(at), 1, 0);
  self->put(static_cast<uint32_t>(at), element);
}

template <class Obj>
ElemOf<Obj> vectorRemoveAt(Obj* self, int32_t index) {
  self->checkFixed();
  int64_t length = self->getLength();
  int64_t at = index < 0 ? std::max<int64_t>(index + length, 0) : index;
  if (at >= length) self->raiseIndexError(static_cast<uint32_t>(at), static_cast<uint32_t>(length), true);
  ElemOf<Obj> e = self->at(static_cast<uint32_t>(at));
  self->openGap(static_cast<uint32_t>(at), 0, 1);
  return e;
}

template <class Obj>
Obj* vectorNewThisType(Obj* self) {
  ScriptValue argv[1] = {kNullObjectValue};
  return static_cast<Obj*>(VectorBaseObject::fromValue(classOf(self)->construct(0, argv)));
}

template <class Obj>
void vectorSpliceHelper(Obj* self, uint32_t insertPoint, uint32_t insertCount, uint32_t deleteCount, ScriptValue args,
                        uint32_t offset) {
  uint32_t length = self->getLength();
  uint32_t start = std::min(insertPoint, length);
  uint32_t removed = std::min(deleteCount, length - start);
  // 1. A Vector of this type: its storage is copied as it is.
  if (VectorBaseObject* source = VectorBaseObject::fromValue(args);
      source && self->sameFamily(source) && valueIsType(args, self->traits())) {
    // Never read past the source: such a call is a range failure.
    uint64_t end = uint64_t{offset} + insertCount;
    if (end > source->getLength()) {
      self->raiseIndexError(static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFu)), source->getLength());
    }
    self->spliceFromSame(start, insertCount, removed, source, offset);
    return;
  }
  // 2. Any other object: the gap first, then each element converted.
  if (isObjectValue(args)) {
    ScriptObject* source = valueObject(args);
    self->openGap(start, insertCount, removed);
    for (uint32_t j = 0; j < insertCount; ++j) self->convertAndStore(start + j, source->getByIndex(offset + j));
    return;
  }
  // 3. Nothing to insert.
  self->openGap(start, 0, removed);
}

template <class Obj>
ScriptValue vectorMap(Obj* self, ScriptObject* callback, ScriptValue thisObject) {
  Obj* result = vectorNewThisType(self);
  uint32_t length = self->getLength();
  result->setLength(length);
  if (!callback) return result->toValue();
  ScriptValue receiver = self->toValue();
  for (uint32_t i = 0; i < length; ++i) {
    ScriptValue element = self->getByIndex(i);
    result->convertAndStore(i, callBack(callback, thisObject, element, i, receiver));
  }
  return result->toValue();
}

template <class Obj>
ScriptValue vectorFilter(Obj* self, ScriptObject* callback, ScriptValue thisObject) {
  Obj* result = vectorNewThisType(self);
  if (!callback) return result->toValue();
  uint32_t length = self->getLength();
  ScriptValue receiver = self->toValue();
  for (uint32_t i = 0; i < length; ++i) {
    ScriptValue element = self->getByIndex(i);
    // Only the true value itself keeps an element.
    if (callBack(callback, thisObject, element, i, receiver) == kTrueValue) {
      result->convertAndStore(result->getLength(), element);
    }
  }
  return result->toValue();
}

/// every (stopOn false), some (stopOn true) and forEach over any object.
enum class Iteration { Every, Some, ForEach };
bool iterate(MethodEnv* env, Iteration kind, ScriptValue o, ScriptObject* callback, ScriptValue thisObject) {
  bool empty = kind != Iteration::Some;
  if (!isObjectValue(o) || !callback) return empty;
  if (dynamic_cast<MethodClosure*>(callback) && !isNullOrUndefined(thisObject)) {
    throwError(env, ErrorId::CallbackThisNotNull);
  }
  ScriptObject* d = valueObject(o);
  uint32_t length = d->readLength();
  for (uint32_t i = 0; i < length; ++i) {
    ScriptValue result = callBack(callback, thisObject, d->getByIndex(i), i, o);
    if (kind == Iteration::Every && !valueToBoolean(result)) return false;
    if (kind == Iteration::Some && valueToBoolean(result)) return true;
  }
  return empty;
}

// ---- the library -----------------------------------------------------------------------------

/// castToThisType: null and undefined pass as null, instances of `cls`
/// pass, anything else is TypeError 1034.
template <class Obj>
Obj* castTo(MethodEnv* env, ClassClosure* cls, ScriptValue item) {
  if (isNullOrUndefined(item)) return nullptr;
  aotCoerce(env, item, cls->instanceTraits());
  return static_cast<Obj*>(valueObject(item));
}

uint32_t vectorClamp(double val, uint32_t len) {
  if (val < 0) {
    double v = val + len;
    return v < 0 ? 0 : static_cast<uint32_t>(v);
  }
  if (val > len) return len;
  if (std::isnan(val)) return 0;
  return static_cast<uint32_t>(val);
}

template <class Obj>
String* vectorJoin(Obj* self, String* separator, MethodEnv* env) {
  VmCore* core = env->core();
  // An element's conversion may join this vector again (a cycle or deep nesting).
  core->checkStackLimit(env);
  String* s = core->emptyString();
  uint32_t length = self->getLength();
  for (uint32_t i = 0; i < length && i < self->getLength(); ++i) {
    if (i > 0) s = aotConcatStrings(env, s, separator);
    s = valueToString(core, valueAdd(core, stringToValue(s), self->valueAt(i)));
  }
  return s;
}

template <class Obj>
String* vectorToLocaleString(Obj* self, MethodEnv* env) {
  VmCore* core = env->core();
  core->checkStackLimit(env);
  String* comma = core->internLatin1Chars(",");
  String* s = core->emptyString();
  uint32_t length = self->getLength();
  for (uint32_t i = 0; i < length && i < self->getLength(); ++i) {
    if (i > 0) s = String::concatenate(s, comma);
    ScriptValue v = self->valueAt(i);
    if (isNullOrUndefined(v)) continue;
    // Every value's own toLocaleString, through its public name.
    Toplevel* top = env->toplevel();
    Multiname name(core->publicNamespaceForCurrentApi(), core->internLatin1Chars("toLocaleString"));
    ScriptValue argv[1] = {v};
    s = String::concatenate(s, valueToString(core, top->callProperty(v, &name, 0, argv, top->dispatchTableOf(v))));
  }
  return s;
}

template <class Obj>
ScriptValue vectorConcat(Obj* self, ArrayObject* items, MethodEnv* env) {
  Obj* result = vectorNewThisType(self);
  if (!result) aotThrowNullReference(env);
  result->spliceFromSame(0, self->getLength(), 0, self, 0);
  ClassClosure* cls = classOf(self);
  bool appends = (env->core()->currentBehaviorFlags() & kBehaviorConcatAppends) != 0;
  uint32_t count = items ? items->getLength() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    Obj* x = castTo<Obj>(env, cls, items->getByIndex(i));
    if (!x) aotThrowNullReference(env);
    uint32_t point = appends ? result->getLength() : self->getLength();
    vectorSpliceHelper(result, point, x->getLength(), 0, x->toValue(), 0);
  }
  return result->toValue();
}

template <class Obj>
ScriptValue vectorSlice(Obj* self, double start, double end) {
  uint32_t a = vectorClamp(start, self->getLength());
  uint32_t c = vectorClamp(end, self->getLength());
  Obj* result = vectorNewThisType(self);
  vectorSpliceHelper(result, 0, std::max(c, a) - a, 0, self->toValue(), a);
  return result->toValue();
}

template <class Obj>
ScriptValue vectorSplice(Obj* self, ScriptValue start, ScriptValue deleteCount, ArrayObject* items, MethodEnv* env) {
  uint32_t a = vectorClamp(valueToNumber(start), self->getLength());
  uint32_t d = vectorClamp(valueToNumber(deleteCount), self->getLength() - std::min(a, self->getLength()));
  Obj* removed = vectorNewThisType(self);
  vectorSpliceHelper(removed, 0, d, 0, self->toValue(), a);
  if (!items) aotThrowNullReference(env);
  vectorSpliceHelper(self, a, items->getLength(), d, items->toValue(), 0);
  return removed->toValue();
}

template <class Obj>
bool elementEquals(ElemOf<Obj> a, ElemOf<Obj> b) {
  if constexpr (kIsObjectFamily<Obj>) {
    return valueStrictEquals(a, b) == kTrueValue;
  } else {
    return a == b;
  }
}

/// The value of a prototype indexOf converted to T: the element type for
/// numbers, Object (undefined becomes null) for the object families.
template <class Obj>
ElemOf<Obj> searchValue(Obj* w, ScriptValue value) {
  if constexpr (kIsObjectFamily<Obj>) {
    return isUndefinedValue(value) ? kNullObjectValue : value;
  } else {
    return w->convert(value);
  }
}

template <class Obj>
double vectorIndexOf(Obj* self, ElemOf<Obj> value, double from) {
  uint32_t i = vectorClamp(from, self->getLength());
  for (; i < self->getLength(); ++i) {
    if (elementEquals<Obj>(self->at(i), value)) return i;
  }
  return -1;
}

template <class Obj>
double vectorLastIndexOf(Obj* self, ElemOf<Obj> value, double from) {
  uint32_t length = self->getLength();
  int64_t n = vectorClamp(from, length);
  if (n == length) --n;
  for (; n >= 0; --n) {
    if (static_cast<uint32_t>(n) < self->getLength() && elementEquals<Obj>(self->at(static_cast<uint32_t>(n)), value)) {
      return static_cast<double>(n);
    }
  }
  return -1;
}

// ---- sort ------------------------------------------------------------------------------------
// The Array sort engine over a Vector: the elements are read once into a
// list and every index takes part (a Vector has no holes).

/// `_sort` (o, args): args holds the compare function and/or the options.
ScriptValue vectorSort(MethodEnv* env, ScriptValue o, ArrayObject* args) {
  if (!isObjectValue(o)) return kUndefinedValue;
  Toplevel* top = env->toplevel();
  VmCore* core = env->core();
  uint32_t argc = args ? args->getLength() : 0;
  ScriptObject* function = nullptr;
  int32_t options = 0;
  auto requireNumber = [&](ScriptValue v, const char* type) {
    if (!isNumberValue(v) && !isFloatValue(v)) {
      throwError(top, ErrorId::TypeCoercionFailed, valueDescription(core, v), core->internLatin1Chars(type));
    }
    return valueToInt32(v);
  };
  if (argc > 0) {
    ScriptValue first = args->getByIndex(0);
    if (isObjectValue(first)) {
      aotCoerce(env, first, top->builtinTraits()->function_itraits);
      function = valueObject(first);
      if (argc > 1) options = requireNumber(args->getByIndex(1), "Number");
    } else {
      options = requireNumber(first, "Function");
    }
  }
  ScriptObject* receiver = valueObject(o);
  uint32_t n = receiver->readLength();
  if (n == 0 || n > 0x0FFFFFFFu) return o;
  ValueList values(core->gc(), n);  // counted and traced while the sort runs
  for (uint32_t t = 0; t < n; ++t) values.add(receiver->getByIndex(t));
  return arraySortValues(env, receiver, reinterpret_cast<const ScriptValue*>(values.elements()), n, options,
                         function);
}

/// A new Array of the builtin Array class holding `values`.
ArrayObject* arrayOf(MethodEnv* env, const ScriptValue* values, uint32_t count) {
  ArrayObject* a = ArrayClass::createArray(builtins::builtinClassOf(env, BuiltinClass::Array), count);
  a->push(values, static_cast<int32_t>(count));
  return a;
}

}  // namespace

// ---- Vector ----------------------------------------------------------------------------------

// public function Vector() {}: never run, the class is not constructed.
void Vector_ctor(as::Vector, MethodEnv*) {}

// ---- the element classes ---------------------------------------------------------------------

// The natives of the element classes: the native form of each is a generated one-line forwarder
// (builtin/VectorMethods.inc) to the member of the same name here. removeAt's index, whose declared type
// differs between the classes, is `auto`, so each class's member takes exactly the generated form's type.
template <class Obj>
struct VectorMethodsIds;

template <class Obj>
struct VectorMethods {
  using Elem = ElemOf<Obj>;

  static uint32_t get_length(Obj* self, MethodEnv*) { return self->getLength(); }
  static void set_length(Obj* self, uint32_t value, MethodEnv*) { self->setLength(value); }
  static bool get_fixed(Obj* self, MethodEnv*) { return self->isFixed(); }
  static void set_fixed(Obj* self, bool f, MethodEnv*) { self->setFixed(f); }
  static uint32_t push(Obj* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv*) {
    return vectorPush(self, extra, extraCount);
  }
  static uint32_t unshift(Obj* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv*) {
    return vectorUnshift(self, extra, extraCount);
  }
  static Elem pop(Obj* self, MethodEnv*) { return vectorPop(self); }
  static Elem shift(Obj* self, MethodEnv*) { return vectorShift(self); }
  static void insertAt(Obj* self, int32_t index, Elem element, MethodEnv*) { vectorInsertAt(self, index, element); }
  static Elem removeAt(Obj* self, auto index, MethodEnv*) { return vectorRemoveAt(self, static_cast<int32_t>(index)); }
  static bool includes(Obj* self, ScriptValue value, MethodEnv*) { return self->includesValue(value); }
  static bool isEmpty(Obj* self, MethodEnv*) { return self->getLength() == 0; }
  static Obj* newThisType(Obj* self, MethodEnv*) { return vectorNewThisType(self); }
  static void _reverse(Obj* self, MethodEnv*) { self->reverseElements(); }
  static void _spliceHelper(Obj* self, uint32_t insertPoint, uint32_t insertCount, uint32_t deleteCount,
                            ScriptValue args, uint32_t offset, MethodEnv*) {
    vectorSpliceHelper(self, insertPoint, insertCount, deleteCount, args, offset);
  }
  static ScriptValue _map(Obj* self, FunctionObject* callback, ScriptValue thisObject, MethodEnv*) {
    return vectorMap(self, callback, thisObject);
  }
  static ScriptValue _filter(Obj* self, FunctionObject* callback, ScriptValue thisObject, MethodEnv*) {
    return vectorFilter(self, callback, thisObject);
  }
  static bool static__every(auto*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
    return iterate(env, Iteration::Every, o, callback, thisObject);
  }
  static bool static__some(auto*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
    return iterate(env, Iteration::Some, o, callback, thisObject);
  }
  static void static__forEach(auto*, ScriptValue o, FunctionObject* callback, ScriptValue thisObject, MethodEnv* env) {
    iterate(env, Iteration::ForEach, o, callback, thisObject);
  }
  static ScriptValue static__sort(auto*, ScriptValue o, ArrayObject* args, MethodEnv* env) {
    return vectorSort(env, o, args);
  }
};

#include "builtin/VectorMethods.inc"

namespace {

using namespace as;

// The compiled bodies of the element classes over V, the class's handle, and C, its class handle.
template <class V, class C>
struct VectorLibrary {
  using Obj = std::remove_pointer_t<decltype(std::declval<const V&>().operator->())>;
  using Elem = ElemOf<Obj>;

  // castToThisType(item) as the class `cls` answers it: null and undefined give null, its instances
  // pass, anything else is TypeError 1034. Instance methods ask the receiver's own class, which for a
  // Vector.<T> of a class T is T's generated class, not Vector.<*>.
  static V castTo(AotBody& cx, ClassClosure* cls, ScriptValue item) {
    if (isNullOrUndefined(item)) return nullptr;
    aotCoerce(cx.env(), item, cls->instanceTraits());
    return V(valueObject(item));
  }
  static V castToThisType(AotBody& cx, V self, ScriptValue item) { return castTo(cx, classOf(self), item); }

  // The receiver of a prototype function: castToThisType(this), TypeError 1009 when that is null.
  static V receiver(AotBody& cx, ScriptValue self) {
    V w = castTo(cx, C::of(cx), self);
    if (!w.raw()) aotThrowNullReference(cx.env());
    return w;
  }

  // public function Vector$T(length:uint = 0, fixed:Boolean = false) {}: the class object's construct
  // has sized the storage and set fixed already.
  static void ctor(V, uint32_t, bool, MethodEnv*) {}

  // The prototype functions, not enumerable.
  static void cinit(ClassClosure* self, MethodEnv* env) {
    AotBody cx(env);
    builtins::writeSlotDefaults(self);
    static constexpr struct {
      int32_t method;
      const char* name;
    } kProto[] = {
        {VectorMethodsIds<Obj>::closure_push, "push"},
        {VectorMethodsIds<Obj>::closure_toString, "toString"},
        {VectorMethodsIds<Obj>::closure_toLocaleString, "toLocaleString"},
        {VectorMethodsIds<Obj>::closure_join, "join"},
        {VectorMethodsIds<Obj>::closure_concat, "concat"},
        {VectorMethodsIds<Obj>::closure_every, "every"},
        {VectorMethodsIds<Obj>::closure_filter, "filter"},
        {VectorMethodsIds<Obj>::closure_forEach, "forEach"},
        {VectorMethodsIds<Obj>::closure_indexOf, "indexOf"},
        {VectorMethodsIds<Obj>::closure_lastIndexOf, "lastIndexOf"},
        {VectorMethodsIds<Obj>::closure_map, "map"},
        {VectorMethodsIds<Obj>::closure_pop, "pop"},
        {VectorMethodsIds<Obj>::closure_reverse, "reverse"},
        {VectorMethodsIds<Obj>::closure_shift, "shift"},
        {VectorMethodsIds<Obj>::closure_slice, "slice"},
        {VectorMethodsIds<Obj>::closure_some, "some"},
        {VectorMethodsIds<Obj>::closure_sort, "sort"},
        {VectorMethodsIds<Obj>::closure_splice, "splice"},
        {VectorMethodsIds<Obj>::closure_unshift, "unshift"},
    };
    for (const auto& p : kProto) builtins::addPrototypeFunction(env, self, p.method, p.name);
    if (ScriptObject* proto = self->prototype()) builtins::dontEnumPrototype(env, proto);
  }

  // ---- the library

  // private static function castToThisType(item:*):Vector$T
  static V static_castToThisType(ClassClosure* self, ScriptValue item_, MethodEnv* env) {
    AotBody cx(env);
    return castTo(cx, self, item_);
  }

  // AS3 function join(separator:String = ","):String: each element's text, separated.
  static String* join(V self, String* separator_, MethodEnv* env) {
    AotBody cx(env);
    return vectorJoin(static_cast<Obj*>(self), separator_, env);
  }

  // AS3 function toString():String { return join(); }
  static String* toString(V self, MethodEnv* env) {
    AotBody cx(env);
    return self.join(cx.str(","_str));
  }

  // AS3 function toLocaleString():String: each element's own toLocaleString, comma separated.
  static String* toLocaleString(V self, MethodEnv* env) {
    AotBody cx(env);
    return vectorToLocaleString(static_cast<Obj*>(self), env);
  }

  // private function _concat(items:Array):*: a copy of this with each of items, a Vector of this type,
  // inserted at this length (behaviour flag 0x8: appended).
  static ScriptValue _concat(V self, Array items_, MethodEnv* env) {
    AotBody cx(env);
    return vectorConcat(static_cast<Obj*>(self), items_, env);
  }

  // AS3 function concat(...items):Vector$T { return castToThisType(_concat(items)); }
  static V concat(V self, ScriptObject* items_, MethodEnv* env) {
    AotBody cx(env);
    return castToThisType(cx, self, self._concat(Array(items_)));
  }

  // AS3 function every(checker:Function, thisObject:Object = null):Boolean { return _every(this, checker, thisObject); }
  static bool every(V self, Function checker_, ScriptValue thisObject_, MethodEnv* env) {
    AotBody cx(env);
    return C::of(cx)._every(self.value(), checker_, adjustedThis(thisObject_));
  }

  // AS3 function forEach(eacher:Function, thisObject:Object = null):void { _forEach(this, eacher, thisObject); }
  static void forEach(V self, Function eacher_, ScriptValue thisObject_, MethodEnv* env) {
    AotBody cx(env);
    C::of(cx)._forEach(self.value(), eacher_, adjustedThis(thisObject_));
  }

  // AS3 function some(checker:*, thisObject:Object = null):Boolean { return _some(this, checker, thisObject); }
  static bool some(V self, ScriptValue checker_, ScriptValue thisObject_, MethodEnv* env) {
    AotBody cx(env);
    return C::of(cx)._some(self.value(), Function::cast(cx, checker_), adjustedThis(thisObject_));
  }

  // AS3 function map(mapper:Function, thisObject:Object = null):* {
  //   var result:* = _map(mapper, thisObject);
  //   return bugzilla(0x1000) ? result : undefined;
  // }
  static ScriptValue map(V self, Function mapper_, ScriptValue thisObject_, MethodEnv* env) {
    AotBody cx(env);
    ScriptValue result = self._map(mapper_, adjustedThis(thisObject_));
    return (env->core()->currentBehaviorFlags() & kBehaviorMapReturnsVector) ? result : kUndefinedValue;
  }

  // AS3 function filter(checker:Function, thisObject:Object = null):Vector$T {
  //   return castToThisType(_filter(checker, thisObject));
  // }
  static V filter(V self, Function checker_, ScriptValue thisObject_, MethodEnv* env) {
    AotBody cx(env);
    return castToThisType(cx, self, self._filter(checker_, thisObject_));
  }

  // AS3 function reverse():Vector$T { _reverse(); return this; }
  static V reverse(V self, MethodEnv*) {
    self._reverse();
    return self;
  }

  // private function clamp(val:Number, len:uint):uint: val counted from the end when negative, in [0, len].
  static uint32_t clamp(V, double val_, uint32_t len_, MethodEnv*) { return vectorClamp(val_, len_); }

  // private function _slice(start = 0, end = 2147483647):* {
  //   var a:uint = clamp(start, length), c:uint = clamp(end, length);
  //   var result = newThisType(); result._spliceHelper(0, max(c, a) - a, 0, this, a); return result;
  // }
  static ScriptValue _slice(V self, double start_, double end_, MethodEnv* env) {
    AotBody cx(env);
    return vectorSlice(static_cast<Obj*>(self), start_, end_);
  }

  // AS3 function slice(start = 0, end = 2147483647):Vector$T { return castToThisType(_slice(start, end)); }
  static V slice(V self, double start_, double end_, MethodEnv* env) {
    AotBody cx(env);
    return castToThisType(cx, self, self._slice(start_, end_));
  }

  // private function _splice(start:*, deleteCount:*, items:Array):*: the removed elements as a new
  // Vector of this type; items inserted in their place.
  static ScriptValue _splice(V self, ScriptValue start_, ScriptValue deleteCount_, Array items_, MethodEnv* env) {
    AotBody cx(env);
    return vectorSplice(static_cast<Obj*>(self), start_, deleteCount_, items_, env);
  }

  // AS3 function splice(start, deleteCount, ...items):Vector$T {
  //   return castToThisType(_splice(start, deleteCount, items));
  // }
  static V splice(V self, auto start_, auto deleteCount_, ScriptObject* items_, MethodEnv* env) {
    AotBody cx(env);
    return castToThisType(cx, self, self._splice(cx.box(start_), cx.box(deleteCount_), Array(items_)));
  }

  // AS3 function sort(comparefn:*):Vector$T { _sort(this, [comparefn]); return this; }
  static V sort(V self, ScriptValue comparefn_, MethodEnv* env) {
    AotBody cx(env);
    C::of(cx)._sort(self.value(), arrayOf(env, &comparefn_, 1));
    return self;
  }

  // AS3 function indexOf(value:T, from = 0):Number: the first index at or after clamp(from, length)
  // holding value, else -1.
  static double indexOf(V self, Elem value_, double from_, MethodEnv* env) {
    AotBody cx(env);
    return vectorIndexOf(static_cast<Obj*>(self), value_, from_);
  }

  // AS3 function lastIndexOf(value:T, from = 2147483647):Number: the last index at or before
  // clamp(from, length) holding value, else -1.
  static double lastIndexOf(V self, Elem value_, double from_, MethodEnv* env) {
    AotBody cx(env);
    return vectorLastIndexOf(static_cast<Obj*>(self), value_, from_);
  }

  // ---- the prototype functions: castToThisType(this), then the AS3 method's work

  // prototype.push = function(...args):uint: each value converted and stored after the last; RangeError
  // 1126 when fixed.
  static uint32_t closure_push(ScriptValue self, ScriptObject* args_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    Array args(args_);
    Obj* v = w;
    v->checkFixed();
    uint32_t length = v->getLength();
    uint32_t count = args.length();
    for (uint32_t i = 0; i < count; ++i) v->convertAndStore(length + i, args->getByIndex(i));
    v->setLength(length + count);
    return length + count;
  }

  // prototype.toString = function():String { return castToThisType(this).toString(); }
  static String* closure_toString(ScriptValue self, MethodEnv* env) {
    AotBody cx(env);
    return receiver(cx, self).toString();
  }

  // prototype.toLocaleString = function():String { return castToThisType(this).toLocaleString(); }
  static String* closure_toLocaleString(ScriptValue self, MethodEnv* env) {
    AotBody cx(env);
    return receiver(cx, self).toLocaleString();
  }

  // prototype.join = function(separator:* = undefined):String {
  //   return castToThisType(this).join(separator == null ? "," : String(separator));
  // }
  static String* closure_join(ScriptValue self, ScriptValue separator_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    String* separator = isNullOrUndefined(separator_) ? cx.str(","_str) : cx.toStr(separator_);
    return w.join(separator);
  }

  // prototype.concat = function(...items):* { return castToThisType(this)._concat(items); }
  static ScriptValue closure_concat(ScriptValue self, ScriptObject* items_, MethodEnv* env) {
    AotBody cx(env);
    return receiver(cx, self)._concat(Array(items_));
  }

  // prototype.every = function(checker:* = undefined, thisObject:* = undefined):Boolean {
  //   return castToThisType(this).every(checker, thisObject);
  // }
  static bool closure_every(ScriptValue self, ScriptValue checker_, ScriptValue thisObject_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    return w.every(Function::cast(cx, checker_), adjustedThis(thisObject_));
  }

  // prototype.filter = function(checker:* = undefined, thisObject:* = undefined):* {
  //   return castToThisType(this)._filter(checker, thisObject);
  // }
  static ScriptValue closure_filter(ScriptValue self, ScriptValue checker_, ScriptValue thisObject_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    return w._filter(Function::cast(cx, checker_), adjustedThis(thisObject_));
  }

  // prototype.forEach = function(eacher:* = undefined, thisObject:* = undefined):void {
  //   castToThisType(this).forEach(eacher, thisObject);
  // }
  static void closure_forEach(ScriptValue self, ScriptValue eacher_, ScriptValue thisObject_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    w.forEach(Function::cast(cx, eacher_), adjustedThis(thisObject_));
  }

  // prototype.indexOf = function(value:* = undefined, from:* = undefined):Number: value converted to the
  // element type (undefined to null for Vector.<*>), from to a Number.
  static double closure_indexOf(ScriptValue self, ScriptValue value_, ScriptValue from_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    Elem value = searchValue(static_cast<Obj*>(w), value_);
    double from = cx.toNumber(from_);
    return vectorIndexOf(static_cast<Obj*>(w), value, from);
  }

  // prototype.lastIndexOf = function(value:* = undefined, from:* = undefined):Number: as indexOf, from
  // null or undefined searching from the end.
  static double closure_lastIndexOf(ScriptValue self, ScriptValue value_, ScriptValue from_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    Elem value = searchValue(static_cast<Obj*>(w), value_);
    double from = isNullOrUndefined(from_) ? INFINITY : cx.toNumber(from_);
    return vectorLastIndexOf(static_cast<Obj*>(w), value, from);
  }

  // prototype.map = function(mapper:* = undefined, thisObject:* = undefined):* {
  //   return castToThisType(this)._map(mapper, thisObject);
  // }
  static ScriptValue closure_map(ScriptValue self, ScriptValue mapper_, ScriptValue thisObject_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    return w._map(Function::cast(cx, mapper_), adjustedThis(thisObject_));
  }

  // prototype.pop = function():* { return castToThisType(this).AS3::pop(); }
  static ScriptValue closure_pop(ScriptValue self, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    return w->box(w.pop());
  }

  // prototype.reverse = function():* { return castToThisType(this).reverse(); }
  static ScriptValue closure_reverse(ScriptValue self, MethodEnv* env) {
    AotBody cx(env);
    return receiver(cx, self).reverse().value();
  }

  // prototype.shift = function():* { return castToThisType(this).AS3::shift(); }
  static ScriptValue closure_shift(ScriptValue self, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    return w->box(w.shift());
  }

  // prototype.slice = function(start:* = undefined, end:* = undefined):*: _slice's work over the bounds as
  // Numbers (null and undefined giving 0 and 2147483647), which Vector.<float>'s _slice would take as ints.
  static ScriptValue closure_slice(ScriptValue self, ScriptValue start_, ScriptValue end_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    double a = isNullOrUndefined(start_) ? 0 : cx.toNumber(start_);
    double b = isNullOrUndefined(end_) ? 2147483647 : cx.toNumber(end_);
    return vectorSlice(static_cast<Obj*>(w), a, b);
  }

  // prototype.some = function(checker:* = undefined, thisObject:* = undefined):Boolean {
  //   return castToThisType(this).some(checker, thisObject);
  // }
  static bool closure_some(ScriptValue self, ScriptValue checker_, ScriptValue thisObject_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    return w.some(checker_, adjustedThis(thisObject_));
  }

  // prototype.sort = function(...args):* { return _sort(castToThisType(this), args.length ? [args[0]] : []); }
  static ScriptValue closure_sort(ScriptValue self, ScriptObject* args_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    Array args(args_);
    uint32_t count = args.length() ? 1 : 0;
    ScriptValue first = count ? args->getByIndex(0) : kUndefinedValue;
    return C::of(cx)._sort(w.value(), arrayOf(env, &first, count));
  }

  // prototype.splice = function(...args):* {
  //   return castToThisType(this)._splice(Number(args[0]), Number(args[1]), args.slice(2));
  // }
  static ScriptValue closure_splice(ScriptValue self, ScriptObject* args_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    Array args(args_);
    uint32_t count = args.length();
    ScriptValue start = cx.box(cx.toNumber(count > 0 ? args->getByIndex(0) : kUndefinedValue));
    ScriptValue deleteCount = cx.box(cx.toNumber(count > 1 ? args->getByIndex(1) : kUndefinedValue));
    ArrayObject* items = arrayOf(env, nullptr, 0);
    for (uint32_t i = 2; i < count; ++i) {
      ScriptValue item = args->getByIndex(i);
      items->push(&item, 1);
    }
    return w._splice(start, deleteCount, Array(items));
  }

  // prototype.unshift = function(...args):uint { return castToThisType(this).AS3::unshift.apply(this, args); }
  static uint32_t closure_unshift(ScriptValue self, ScriptObject* args_, MethodEnv* env) {
    AotBody cx(env);
    V w = receiver(cx, self);
    Array args(args_);
    uint32_t count = args.length();
    ValueList values(env->core()->gc(), count);  // counted and traced while the elements are inserted
    for (uint32_t i = 0; i < count; ++i) values.add(args->getByIndex(i));
    return w.unshift(reinterpret_cast<const ScriptValue*>(values.elements()), count);
  }
};

}  // namespace

// Each element class's compiled bodies: V its handle, Slice, Start, Count and From the types its
// declarations give slice's bounds, splice's start and count and the search start.
#define QZ_VECTOR_LIBRARY(V, Cls, Slice, Start, Count, From)                                                          \
  using V##_library = VectorLibrary<V, V##Class>;                                                                    \
  using V##_elem = V##_library::Elem;                                                                                \
  void V##_ctor(V self, uint32_t length_, bool fixed_, MethodEnv* env) { V##_library::ctor(self, length_, fixed_, env); } \
  void V##_cinit(Cls* self, MethodEnv* env) { V##_library::cinit(self, env); }                                       \
  V V##_static_castToThisType(Cls* self, ScriptValue item_, MethodEnv* env) {                                        \
    return V##_library::static_castToThisType(self, item_, env);                                                    \
  }                                                                                                                  \
  String* V##_toString(V self, MethodEnv* env) { return V##_library::toString(self, env); }                          \
  String* V##_toLocaleString(V self, MethodEnv* env) { return V##_library::toLocaleString(self, env); }              \
  String* V##_join(V self, String* separator_, MethodEnv* env) { return V##_library::join(self, separator_, env); }   \
  ScriptValue V##__concat(V self, Array items_, MethodEnv* env) { return V##_library::_concat(self, items_, env); }   \
  V V##_concat(V self, ScriptObject* items_, MethodEnv* env) { return V##_library::concat(self, items_, env); }       \
  bool V##_every(V self, Function checker_, ScriptValue thisObject_, MethodEnv* env) {                               \
    return V##_library::every(self, checker_, thisObject_, env);                                                     \
  }                                                                                                                  \
  void V##_forEach(V self, Function eacher_, ScriptValue thisObject_, MethodEnv* env) {                              \
    V##_library::forEach(self, eacher_, thisObject_, env);                                                           \
  }                                                                                                                  \
  bool V##_some(V self, ScriptValue checker_, ScriptValue thisObject_, MethodEnv* env) {                             \
    return V##_library::some(self, checker_, thisObject_, env);                                                      \
  }                                                                                                                  \
  ScriptValue V##_map(V self, Function mapper_, ScriptValue thisObject_, MethodEnv* env) {                           \
    return V##_library::map(self, mapper_, thisObject_, env);                                                        \
  }                                                                                                                  \
  V V##_filter(V self, Function checker_, ScriptValue thisObject_, MethodEnv* env) {                                 \
    return V##_library::filter(self, checker_, thisObject_, env);                                                    \
  }                                                                                                                  \
  V V##_reverse(V self, MethodEnv* env) { return V##_library::reverse(self, env); }                                  \
  uint32_t V##_clamp(V self, double val_, uint32_t len_, MethodEnv* env) {                                           \
    return V##_library::clamp(self, val_, len_, env);                                                                \
  }                                                                                                                  \
  ScriptValue V##__slice(V self, Slice start_, Slice end_, MethodEnv* env) {                                         \
    return V##_library::_slice(self, start_, end_, env);                                                             \
  }                                                                                                                  \
  V V##_slice(V self, Slice start_, Slice end_, MethodEnv* env) { return V##_library::slice(self, start_, end_, env); } \
  ScriptValue V##__splice(V self, ScriptValue start_, ScriptValue deleteCount_, Array items_, MethodEnv* env) {     \
    return V##_library::_splice(self, start_, deleteCount_, items_, env);                                            \
  }                                                                                                                  \
  V V##_splice(V self, Start start_, Count deleteCount_, ScriptObject* items_, MethodEnv* env) {                     \
    return V##_library::splice(self, start_, deleteCount_, items_, env);                                             \
  }                                                                                                                  \
  V V##_sort(V self, ScriptValue comparefn_, MethodEnv* env) { return V##_library::sort(self, comparefn_, env); }    \
  double V##_indexOf(V self, V##_elem value_, From from_, MethodEnv* env) {                                          \
    return V##_library::indexOf(self, value_, from_, env);                                                           \
  }                                                                                                                  \
  double V##_lastIndexOf(V self, V##_elem value_, From from_, MethodEnv* env) {                                      \
    return V##_library::lastIndexOf(self, value_, from_, env);                                                       \
  }                                                                                                                  \
  uint32_t V##_closure_push(ScriptValue self, ScriptObject* args_, MethodEnv* env) {                                 \
    return V##_library::closure_push(self, args_, env);                                                              \
  }                                                                                                                  \
  String* V##_closure_toString(ScriptValue self, MethodEnv* env) { return V##_library::closure_toString(self, env); } \
  String* V##_closure_toLocaleString(ScriptValue self, MethodEnv* env) {                                             \
    return V##_library::closure_toLocaleString(self, env);                                                           \
  }                                                                                                                  \
  String* V##_closure_join(ScriptValue self, ScriptValue separator_, MethodEnv* env) {                               \
    return V##_library::closure_join(self, separator_, env);                                                         \
  }                                                                                                                  \
  ScriptValue V##_closure_concat(ScriptValue self, ScriptObject* items_, MethodEnv* env) {                           \
    return V##_library::closure_concat(self, items_, env);                                                           \
  }                                                                                                                  \
  bool V##_closure_every(ScriptValue self, ScriptValue checker_, ScriptValue thisObject_, MethodEnv* env) {          \
    return V##_library::closure_every(self, checker_, thisObject_, env);                                             \
  }                                                                                                                  \
  ScriptValue V##_closure_filter(ScriptValue self, ScriptValue checker_, ScriptValue thisObject_, MethodEnv* env) {  \
    return V##_library::closure_filter(self, checker_, thisObject_, env);                                            \
  }                                                                                                                  \
  void V##_closure_forEach(ScriptValue self, ScriptValue eacher_, ScriptValue thisObject_, MethodEnv* env) {         \
    V##_library::closure_forEach(self, eacher_, thisObject_, env);                                                   \
  }                                                                                                                  \
  double V##_closure_indexOf(ScriptValue self, ScriptValue value_, ScriptValue from_, MethodEnv* env) {              \
    return V##_library::closure_indexOf(self, value_, from_, env);                                                   \
  }                                                                                                                  \
  double V##_closure_lastIndexOf(ScriptValue self, ScriptValue value_, ScriptValue from_, MethodEnv* env) {          \
    return V##_library::closure_lastIndexOf(self, value_, from_, env);                                               \
  }                                                                                                                  \
  ScriptValue V##_closure_map(ScriptValue self, ScriptValue mapper_, ScriptValue thisObject_, MethodEnv* env) {      \
    return V##_library::closure_map(self, mapper_, thisObject_, env);                                                \
  }                                                                                                                  \
  ScriptValue V##_closure_pop(ScriptValue self, MethodEnv* env) { return V##_library::closure_pop(self, env); }       \
  ScriptValue V##_closure_reverse(ScriptValue self, MethodEnv* env) { return V##_library::closure_reverse(self, env); } \
  ScriptValue V##_closure_shift(ScriptValue self, MethodEnv* env) { return V##_library::closure_shift(self, env); }   \
  ScriptValue V##_closure_slice(ScriptValue self, ScriptValue start_, ScriptValue end_, MethodEnv* env) {            \
    return V##_library::closure_slice(self, start_, end_, env);                                                      \
  }                                                                                                                  \
  bool V##_closure_some(ScriptValue self, ScriptValue checker_, ScriptValue thisObject_, MethodEnv* env) {           \
    return V##_library::closure_some(self, checker_, thisObject_, env);                                              \
  }                                                                                                                  \
  ScriptValue V##_closure_sort(ScriptValue self, ScriptObject* args_, MethodEnv* env) {                              \
    return V##_library::closure_sort(self, args_, env);                                                              \
  }                                                                                                                  \
  ScriptValue V##_closure_splice(ScriptValue self, ScriptObject* args_, MethodEnv* env) {                            \
    return V##_library::closure_splice(self, args_, env);                                                            \
  }                                                                                                                  \
  uint32_t V##_closure_unshift(ScriptValue self, ScriptObject* args_, MethodEnv* env) {                              \
    return V##_library::closure_unshift(self, args_, env);                                                           \
  }

QZ_VECTOR_LIBRARY(Vector_object, ObjectVectorClass, double, double, double, double)
QZ_VECTOR_LIBRARY(Vector_int, IntVectorClass, double, double, double, double)
QZ_VECTOR_LIBRARY(Vector_uint, UIntVectorClass, double, double, double, double)
QZ_VECTOR_LIBRARY(Vector_double, DoubleVectorClass, double, double, double, double)
QZ_VECTOR_LIBRARY(Vector_float, FloatVectorClass, int32_t, int32_t, uint32_t, int32_t)

#undef QZ_VECTOR_LIBRARY

}  // namespace qz::abc_builtin
