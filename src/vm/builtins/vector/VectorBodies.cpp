// Compiled bodies and natives of Vector and its element classes.
//
// The five element classes share one method set, declared once in
// vectors.as: each method is written once here, as a member of VectorMethods
// over the instance type, and the generator writes every class's native forms
// as one-line forwarders to it.
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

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

template <class Obj>
Obj* requireVector(MethodEnv* env, ClassClosure* cls, ScriptValue receiver) {
  Obj* w = castTo<Obj>(env, cls, receiver);
  if (!w) aotThrowNullReference(env);
  return w;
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

ScriptValue argOr(const ScriptValue* extra, uint32_t count, uint32_t i) {
  return i < count ? extra[i] : kUndefinedValue;
}

// ---- prototype functions -------------------------------------------------------------------

template <class Obj>
struct Proto {
  MethodEnv* env;
  ClassClosure* cls;
  Obj* w;
  Proto(MethodEnv* e, BuiltinClass c, ScriptValue receiver)
      : env(e), cls(builtins::builtinClassOf(e, c)), w(requireVector<Obj>(e, cls, receiver)) {}

  ScriptObject* function(ScriptValue f) {
    aotCoerce(env, f, env->toplevel()->builtinTraits()->function_itraits);
    return isObjectValue(f) ? valueObject(f) : nullptr;
  }

  uint32_t push(const ScriptValue* args, uint32_t count) {
    w->checkFixed();
    uint32_t length = w->getLength();
    for (uint32_t i = 0; i < count; ++i) w->convertAndStore(length + i, args[i]);
    w->setLength(length + count);
    return length + count;
  }
};

}  // namespace

// ---- Vector ----------------------------------------------------------------------------------

void Vector_ctor(ScriptObject*, MethodEnv*) {}

// ---- the element classes ---------------------------------------------------------------------

// The element classes share one method set: the native form of each of their methods is a generated
// one-line forwarder (builtin/VectorMethods.inc) to the member of the same name here. Parameters whose
// declared type differs between the classes (removeAt's index, slice's and splice's bounds, the search
// start) are `auto`, so each class's member takes exactly the generated form's type.
template <class Obj>
struct VectorMethodsIds;

template <class Obj>
constexpr BuiltinClass kVectorBuiltin = BuiltinClass::VectorObject;
template <>
constexpr BuiltinClass kVectorBuiltin<IntVectorObject> = BuiltinClass::VectorInt;
template <>
constexpr BuiltinClass kVectorBuiltin<UIntVectorObject> = BuiltinClass::VectorUint;
template <>
constexpr BuiltinClass kVectorBuiltin<DoubleVectorObject> = BuiltinClass::VectorDouble;
template <>
constexpr BuiltinClass kVectorBuiltin<FloatVectorObject> = BuiltinClass::VectorFloat;

template <class Obj>
struct VectorMethods {
  using Elem = ElemOf<Obj>;
  static constexpr BuiltinClass kBuiltin = kVectorBuiltin<Obj>;

  static void ctor(Obj*, uint32_t, bool, MethodEnv*) {}
  static void cinit(auto* self, MethodEnv* env) {
    AotFrame frame(env);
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
  // natives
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
  // the library
  static Obj* static_castToThisType(auto* self, ScriptValue item, MethodEnv* env) {
    AotFrame frame(env);
    return castTo<Obj>(env, self, item);
  }
  static String* join(Obj* self, String* separator, MethodEnv* env) {
    AotFrame frame(env);
    return vectorJoin(self, separator, env);
  }
  static String* toString(Obj* self, MethodEnv* env) {
    AotFrame frame(env);
    return join(self, env->core()->internLatin1Chars(","), env);
  }
  static String* toLocaleString(Obj* self, MethodEnv* env) {
    AotFrame frame(env);
    return vectorToLocaleString(self, env);
  }
  static ScriptValue _concat(Obj* self, ArrayObject* items, MethodEnv* env) {
    AotFrame frame(env);
    return vectorConcat(self, items, env);
  }
  static Obj* concat(Obj* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
    AotFrame frame(env);
    return castTo<Obj>(env, classOf(self), vectorConcat(self, arrayOf(env, extra, extraCount), env));
  }
  static bool every(Obj* self, FunctionObject* checker, ScriptValue thisObject, MethodEnv* env) {
    AotFrame frame(env);
    return iterate(env, Iteration::Every, self->toValue(), checker, adjustedThis(thisObject));
  }
  static void forEach(Obj* self, FunctionObject* eacher, ScriptValue thisObject, MethodEnv* env) {
    AotFrame frame(env);
    iterate(env, Iteration::ForEach, self->toValue(), eacher, adjustedThis(thisObject));
  }
  static bool some(Obj* self, ScriptValue checker, ScriptValue thisObject, MethodEnv* env) {
    AotFrame frame(env);
    aotCoerce(env, checker, env->toplevel()->builtinTraits()->function_itraits);
    ScriptObject* f = isObjectValue(checker) ? valueObject(checker) : nullptr;
    return iterate(env, Iteration::Some, self->toValue(), f, adjustedThis(thisObject));
  }
  static ScriptValue map(Obj* self, FunctionObject* mapper, ScriptValue thisObject, MethodEnv* env) {
    AotFrame frame(env);
    ScriptValue result = vectorMap(self, mapper, adjustedThis(thisObject));
    return (env->core()->currentBehaviorFlags() & kBehaviorMapReturnsVector) ? result : kUndefinedValue;
  }
  static Obj* filter(Obj* self, FunctionObject* checker, ScriptValue thisObject, MethodEnv* env) {
    AotFrame frame(env);
    return castTo<Obj>(env, classOf(self), vectorFilter(self, checker, thisObject));
  }
  static Obj* reverse(Obj* self, MethodEnv*) {
    self->reverseElements();
    return self;
  }
  static uint32_t clamp(Obj*, double val, uint32_t len, MethodEnv*) { return vectorClamp(val, len); }
  static ScriptValue _slice(Obj* self, auto start, auto end, MethodEnv* env) {
    AotFrame frame(env);
    return vectorSlice(self, start, end);
  }
  static Obj* slice(Obj* self, auto start, auto end, MethodEnv* env) {
    AotFrame frame(env);
    return castTo<Obj>(env, classOf(self), vectorSlice(self, start, end));
  }
  static ScriptValue _splice(Obj* self, ScriptValue start, ScriptValue deleteCount, ArrayObject* items,
                             MethodEnv* env) {
    AotFrame frame(env);
    return vectorSplice(self, start, deleteCount, items, env);
  }
  static Obj* splice(Obj* self, auto start, auto deleteCount, const ScriptValue* extra, uint32_t extraCount,
                     MethodEnv* env) {
    AotFrame frame(env);
    VmCore* core = env->core();
    ScriptValue removed = vectorSplice(self, doubleToValue(core, start), doubleToValue(core, deleteCount),
                                       arrayOf(env, extra, extraCount), env);
    return castTo<Obj>(env, classOf(self), removed);
  }
  static Obj* sort(Obj* self, ScriptValue comparefn, MethodEnv* env) {
    AotFrame frame(env);
    vectorSort(env, self->toValue(), arrayOf(env, &comparefn, 1));
    return self;
  }
  static double indexOf(Obj* self, Elem value, auto from, MethodEnv* env) {
    AotFrame frame(env);
    return vectorIndexOf(self, value, from);
  }
  static double lastIndexOf(Obj* self, Elem value, auto from, MethodEnv* env) {
    AotFrame frame(env);
    return vectorLastIndexOf(self, value, from);
  }
  // prototype functions
  static uint32_t closure_push(ScriptValue self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
    AotFrame frame(env);
    return Proto<Obj>(env, kBuiltin, self).push(extra, extraCount);
  }
  static String* closure_toString(ScriptValue self, MethodEnv* env) {
    AotFrame frame(env);
    return toString(Proto<Obj>(env, kBuiltin, self).w, env);
  }
  static String* closure_toLocaleString(ScriptValue self, MethodEnv* env) {
    AotFrame frame(env);
    return toLocaleString(Proto<Obj>(env, kBuiltin, self).w, env);
  }
  static String* closure_join(ScriptValue self, ScriptValue separator, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    VmCore* core = env->core();
    String* sep = isNullOrUndefined(separator) ? core->internLatin1Chars(",") : valueToString(core, separator);
    return join(p.w, sep, env);
  }
  static ScriptValue closure_concat(ScriptValue self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
    AotFrame frame(env);
    return vectorConcat(Proto<Obj>(env, kBuiltin, self).w, arrayOf(env, extra, extraCount), env);
  }
  static bool closure_every(ScriptValue self, ScriptValue checker, ScriptValue thisObject, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    return iterate(env, Iteration::Every, p.w->toValue(), p.function(checker), adjustedThis(thisObject));
  }
  static ScriptValue closure_filter(ScriptValue self, ScriptValue checker, ScriptValue thisObject, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    return vectorFilter(p.w, p.function(checker), adjustedThis(thisObject));
  }
  static void closure_forEach(ScriptValue self, ScriptValue eacher, ScriptValue thisObject, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    iterate(env, Iteration::ForEach, p.w->toValue(), p.function(eacher), adjustedThis(thisObject));
  }
  static double closure_indexOf(ScriptValue self, ScriptValue value, ScriptValue from, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    return vectorIndexOf(p.w, searchValue(p.w, value), valueToNumber(from));
  }
  static double closure_lastIndexOf(ScriptValue self, ScriptValue value, ScriptValue from, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    double start = isNullOrUndefined(from) ? INFINITY : valueToNumber(from);
    return vectorLastIndexOf(p.w, searchValue(p.w, value), start);
  }
  static ScriptValue closure_map(ScriptValue self, ScriptValue mapper, ScriptValue thisObject, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    return vectorMap(p.w, p.function(mapper), adjustedThis(thisObject));
  }
  static ScriptValue closure_pop(ScriptValue self, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    return p.w->box(vectorPop(p.w));
  }
  static ScriptValue closure_reverse(ScriptValue self, MethodEnv* env) {
    AotFrame frame(env);
    return reverse(Proto<Obj>(env, kBuiltin, self).w, env)->toValue();
  }
  static ScriptValue closure_shift(ScriptValue self, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    return p.w->box(vectorShift(p.w));
  }
  static ScriptValue closure_slice(ScriptValue self, ScriptValue start, ScriptValue end, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    double a = isNullOrUndefined(start) ? 0 : valueToNumber(start);
    double b = isNullOrUndefined(end) ? 2147483647 : valueToNumber(end);
    return vectorSlice(p.w, a, b);
  }
  static bool closure_some(ScriptValue self, ScriptValue checker, ScriptValue thisObject, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    return iterate(env, Iteration::Some, p.w->toValue(), p.function(checker), adjustedThis(thisObject));
  }
  static ScriptValue closure_sort(ScriptValue self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    ScriptValue first = argOr(extra, extraCount, 0);
    return vectorSort(env, p.w->toValue(), arrayOf(env, &first, extraCount ? 1 : 0));
  }
  static ScriptValue closure_splice(ScriptValue self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
    AotFrame frame(env);
    Proto<Obj> p(env, kBuiltin, self);
    VmCore* core = env->core();
    ScriptValue start = doubleToValue(core, valueToNumber(argOr(extra, extraCount, 0)));
    ScriptValue count = doubleToValue(core, valueToNumber(argOr(extra, extraCount, 1)));
    uint32_t rest = extraCount > 2 ? extraCount - 2 : 0;
    return vectorSplice(p.w, start, count, arrayOf(env, extra + (extraCount - rest), rest), env);
  }
  static uint32_t closure_unshift(ScriptValue self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
    AotFrame frame(env);
    return vectorUnshift(Proto<Obj>(env, kBuiltin, self).w, extra, extraCount);
  }
};

#include "builtin/VectorMethods.inc"

}  // namespace qz::abc_builtin
