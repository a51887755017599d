// The Array algorithms: generic loops over the ScriptObject operations, with
// the dense fast paths of ArrayObject tried first for Array receivers.
#include "vm/builtins/array/ArrayNatives.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "vm/containers/ValueHashTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/BehaviorFlags.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {

// Result arrays are sized from what the receiver really holds, never from a
// length an array-like object merely claims; they grow as elements arrive.
constexpr uint32_t kMaxCapacityEstimate = 1u << 16;

// Behaviour bit of content that expects the RangeError of a bad length.
constexpr uint32_t kBehaviorCheckedArrayLength = 1u << 17;

ScriptObject* objectOf(ScriptValue v) { return isObjectValue(v) ? valueObject(v) : nullptr; }

ArrayObject* arrayOf(ScriptValue v) {
  ScriptObject* o = objectOf(v);
  return o ? static_cast<ArrayObject*>(o->asArrayObject()) : nullptr;
}

double toInteger(ScriptValue v) {
  double d = valueToNumber(v);
  if (std::isnan(d)) return 0;
  return std::trunc(d);
}

void appendAll(ArrayObject* dst, ArrayObject* src) {
  if (dst->appendArrayDense(src)) return;
  uint32_t n = src->readLength();
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue v = src->getByIndex(i);
    dst->push(&v, 1);
  }
}

// TypeError 1510 for a bound method with a this object.
void checkCallbackReceiver(MethodEnv* env, ScriptObject* callback, ScriptValue thisObject) {
  if (!isNullOrUndefined(thisObject) && dynamic_cast<MethodClosure*>(callback))
    throwError(env, ErrorId::CallbackThisNotNull);
}

// callback(element, i, o) with `thisObject` as receiver.
ScriptValue callCallback(ScriptObject* callback, ScriptValue thisObject, ScriptValue element, uint32_t i,
                         ScriptValue o) {
  ScriptValue argv[4] = {thisObject, element, uintToValue(i), o};
  return callback->call(3, argv);
}

String* emptyString(VmCore* core) { return core->internLatin1Chars("", 0); }

}  // namespace

ArrayObject* newArray(MethodEnv* env, uint32_t capacity) {
  ClassClosure* cls = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  return ArrayClass::createArray(cls, std::min(capacity, kMaxCapacityEstimate));
}

uint32_t clampArrayIndex(double value, uint32_t m) {
  if (std::isnan(value)) return 0;
  if (value < 0) {
    double v = double(m) + value;
    return v < 0 ? 0 : static_cast<uint32_t>(std::trunc(v));
  }
  if (value > double(m)) return m;
  return static_cast<uint32_t>(std::trunc(value));
}

// ---- pop, reverse, shift ---------------------------------------------------------------------

ScriptValue arrayPop(MethodEnv*, ScriptValue o) {
  ScriptObject* obj = objectOf(o);
  if (!obj) return kUndefinedValue;
  if (ArrayObject* a = arrayOf(o)) return a->pop();
  uint32_t m = obj->readLength();
  if (m == 0) {
    obj->writeLength(0);
    return kUndefinedValue;
  }
  ScriptValue v = obj->getByIndex(m - 1);
  obj->deleteByIndex(m - 1);
  obj->writeLength(m - 1);
  return v;
}

namespace {

// Element `index` exists on `obj` or along its delegates.
bool holdsIndex(ScriptObject* obj, uint32_t index) {
  for (ScriptObject* o = obj; o; o = o->delegate())
    if (o->hasByIndex(index)) return true;
  return false;
}

// One pair of the reverse: each side takes what the other held, and a side
// whose mirror is a hole becomes one.
void reversePair(ScriptObject* obj, uint32_t lower, uint32_t upper) {
  const bool hasLower = holdsIndex(obj, lower);
  const ScriptValue lowerValue = hasLower ? obj->getByIndex(lower) : kUndefinedValue;
  const bool hasUpper = holdsIndex(obj, upper);
  const ScriptValue upperValue = hasUpper ? obj->getByIndex(upper) : kUndefinedValue;
  if (hasUpper) {
    obj->setByIndex(lower, upperValue);
  } else if (hasLower) {
    obj->deleteByIndex(lower);
  }
  if (hasLower) {
    obj->setByIndex(upper, lowerValue);
  } else if (hasUpper) {
    obj->deleteByIndex(upper);
  }
}

// Adds the indexes below `m` among the keys of `table` (present pairs, their
// enumerability aside).
void addTableIndexes(ValueHashTable* table, uint32_t m, std::vector<uint32_t>* out) {
  if (!table || table->capacity() == 0) return;
  const ScriptValue* words = table->words();
  const ScriptValue mask = (table->flags() & ValueHashTable::kEnumerabilityMarks) ? ~ScriptValue{1} : ~ScriptValue{0};
  for (uint32_t i = 0; i < table->capacity(); i += 2) {
    const ScriptValue key = words[i] & mask;
    if (key == 0 || key == kUndefinedValue) continue;
    uint32_t index;
    if (isIntValue(key)) {
      const int64_t v = valueIntPayload(key);
      if (v < 0 || v >= int64_t{m}) continue;
      index = static_cast<uint32_t>(v);
    } else if (!isStringValue(key) || !valueString(key)->toArrayIndex(&index) || index >= m) {
      continue;
    }
    out->push_back(index);
  }
}

// The indexes below `m` that `obj` and its delegates hold, when every object
// on the chain keeps its elements where they can be listed (its dynamic
// table, an Array's dense slots); false when one may answer for indexes it
// does not list (a proxy, a typed container).
bool heldIndexes(ScriptObject* obj, uint32_t m, std::vector<uint32_t>* out) {
  for (ScriptObject* o = obj; o; o = o->delegate()) {
    if (o->isPlainScriptObject()) {
      addTableIndexes(o->tableIfPresent(), m, out);
      continue;
    }
    if (&typeid(*o) != &typeid(ArrayObject)) return false;
    auto* a = static_cast<ArrayObject*>(o);
    if (a->isSealed()) return false;
    if (!a->isSparse()) {
      const uint32_t base = static_cast<uint32_t>(a->denseBase());
      for (uint32_t k = 0; k < a->denseLength(); ++k)
        if (a->denseAt(k) != 0 && base + k < m) out->push_back(base + k);
    }
    addTableIndexes(a->tableIfPresent(), m, out);
  }
  return true;
}

// An element of [0, m) that a delegate of `obj` holds, or may hold.
bool delegatesHoldIndexes(ScriptObject* obj, uint32_t m) {
  std::vector<uint32_t> held;
  return obj->delegate() && (!heldIndexes(obj->delegate(), m, &held) || !held.empty());
}

}  // namespace

ScriptValue arrayReverse(MethodEnv*, ScriptValue o) {
  ScriptObject* obj = objectOf(o);
  if (!obj) return o;
  // The dense reverse moves holes as holes: right unless a prototype holds
  // an element that shows through one of them.
  if (ArrayObject* a = arrayOf(o); a && (a->denseFilled() == a->getLength() ||
                                         !delegatesHoldIndexes(a, a->getLength())) &&
                                   a->reverseDense()) {
    return o;
  }
  const uint32_t m = obj->readLength();
  if (m < 2) return o;
  // A pair of holes stays as it is: only the pairs with an element on either
  // side are visited, so an array-like of a great length and few elements
  // costs its elements, not its length.
  std::vector<uint32_t> held;
  if (heldIndexes(obj, m, &held) && held.size() < m / 2) {
    for (uint32_t& i : held) i = std::min(i, m - 1 - i);
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    for (uint32_t lower : held)
      if (lower < m - 1 - lower) reversePair(obj, lower, m - 1 - lower);
    return o;
  }
  for (uint32_t i = 0; i < m - 1 - i; ++i) reversePair(obj, i, m - 1 - i);
  return o;
}

ScriptValue arrayShift(MethodEnv*, ScriptValue o) {
  ScriptObject* obj = objectOf(o);
  if (!obj) return kUndefinedValue;
  if (ArrayObject* a = arrayOf(o)) {
    ScriptValue v;
    if (a->shiftDense(&v)) return v;
  }
  uint32_t m = obj->readLength();
  if (m == 0) {
    obj->writeLength(0);
    return kUndefinedValue;
  }
  ScriptValue v = obj->getByIndex(0);
  for (uint32_t i = 1; i < m; ++i) obj->setByIndex(i - 1, obj->getByIndex(i));
  obj->deleteByIndex(m - 1);
  obj->writeLength(m - 1);
  return v;
}

// ---- concat, slice, unshift, splice -------------------------------------------------------------

ArrayObject* arrayConcat(MethodEnv* env, ScriptValue o, ArrayObject* args) {
  // 1. Capacity from the dense stores actually present.
  uint64_t estimate = 0;
  ArrayObject* self = arrayOf(o);
  if (self) estimate += self->denseLength();
  uint32_t argc = args ? args->getLength() : 0;
  for (uint32_t i = 0; i < argc; ++i) {
    ArrayObject* a = arrayOf(args->getByIndex(i));
    estimate += a ? a->denseLength() : 1;
  }
  ArrayObject* result = newArray(env, static_cast<uint32_t>(std::min<uint64_t>(estimate, kMaxCapacityEstimate)));
  // 2. The receiver's elements (an object that is not an Array gives none).
  if (self) appendAll(result, self);
  // 3. Each argument: an Array whole, anything else as one element.
  for (uint32_t i = 0; i < argc; ++i) {
    ScriptValue v = args->getByIndex(i);
    if (ArrayObject* a = arrayOf(v)) {
      appendAll(result, a);
    } else {
      result->push(&v, 1);
    }
  }
  return result;
}

ArrayObject* arraySlice(MethodEnv* env, ScriptValue o, double start, double end) {
  ScriptObject* obj = objectOf(o);
  if (!obj) return nullptr;
  uint32_t m = obj->readLength();
  uint32_t a = clampArrayIndex(start, m);
  uint32_t b = clampArrayIndex(end, m);
  uint32_t count = b > a ? b - a : 0;
  ArrayObject* result = newArray(env, count);
  for (uint32_t i = 0; i < count; ++i) result->setByIndex(i, obj->getByIndex(a + i));
  return result;
}

uint32_t arrayUnshift(MethodEnv* env, ScriptValue o, ArrayObject* args) {
  ScriptObject* obj = objectOf(o);
  uint32_t argc = args ? args->getLength() : 0;
  ArrayObject* self = arrayOf(o);
  if (!self) {
    // Not an Array: the generic element moves of the prototype function.
    if (!obj) return 0;
    ScriptValue buffer[16];
    if (argc <= 16) {
      for (uint32_t i = 0; i < argc; ++i) buffer[i] = args->getByIndex(i);
      return arrayGenericUnshift(env, o, buffer, argc);
    }
    ValueList values(env->core()->gc(), argc);
    for (uint32_t i = 0; i < argc; ++i) values.add(args->getByIndex(i));
    return arrayGenericUnshift(env, o, reinterpret_cast<ScriptValue*>(values.elements()), argc);
  }
  if (args && self->unshiftArrayDense(args)) return self->readLength();
  for (uint32_t i = argc; i > 0; --i) {
    ScriptValue v = args->getByIndex(i - 1);
    self->unshift(&v, 1);
  }
  return self->readLength();
}

ArrayObject* arraySplice(MethodEnv* env, ScriptValue o, ArrayObject* args) {
  ScriptObject* obj = objectOf(o);
  uint32_t argc = args ? args->getLength() : 0;
  // 1. Nothing to do.
  if (argc == 0 || !obj) return nullptr;
  // 2. Start, delete count and insert count.
  uint32_t m = obj->readLength();
  uint32_t start = clampArrayIndex(toInteger(args->getByIndex(0)), m);
  uint32_t deleteCount;
  if (argc == 1) {
    deleteCount = m - start;
  } else {
    double d = toInteger(args->getByIndex(1));
    deleteCount = d < 0 ? 0 : doubleToUint32(d);
    deleteCount = std::min(deleteCount, m - start);
  }
  uint32_t insertCount = argc > 2 ? argc - 2 : 0;
  // 3. The dense path.
  if (ArrayObject* a = arrayOf(o)) {
    if (ArrayObject* removed = a->spliceDense(start, insertCount, deleteCount, args, 2)) return removed;
  }
  // 4. The generic moves.
  ArrayObject* result = newArray(env, deleteCount);
  for (uint32_t i = 0; i < deleteCount; ++i) result->setByIndex(i, obj->getByIndex(start + i));
  int64_t d = int64_t{insertCount} - int64_t{deleteCount};
  if (d < 0) {
    uint32_t shift = static_cast<uint32_t>(-d);
    for (uint32_t i = start + deleteCount; i < m; ++i) obj->setByIndex(i - shift, obj->getByIndex(i));
    for (uint32_t i = m - shift; i < m; ++i) obj->deleteByIndex(i);
  } else if (d > 0) {
    uint64_t top = uint64_t{m} + static_cast<uint64_t>(d);
    if (top > 0xFFFFFFFFu) throwError(env, ErrorId::ArrayIndexNotInteger);
    for (uint32_t i = m; i > start + deleteCount; --i)
      obj->setByIndex(i - 1 + static_cast<uint32_t>(d), obj->getByIndex(i - 1));
  }
  for (uint32_t j = 0; j < insertCount; ++j) obj->setByIndex(start + j, args->getByIndex(2 + j));
  obj->writeLength(static_cast<uint32_t>(int64_t{m} + d));
  return result;
}

// ---- searches --------------------------------------------------------------------------------

int32_t arrayIndexOf(MethodEnv*, ScriptValue o, ScriptValue x, int32_t from) {
  ScriptObject* obj = objectOf(o);
  if (!obj) return -1;
  uint32_t m = obj->readLength();
  for (uint32_t i = clampArrayIndex(from, m); i < m; ++i) {
    if (valueStrictEquals(obj->getByIndex(i), x) == kTrueValue) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t arrayLastIndexOf(MethodEnv*, ScriptValue o, ScriptValue x, int32_t from) {
  ScriptObject* obj = objectOf(o);
  if (!obj) return -1;
  uint32_t m = obj->readLength();
  if (m == 0) return -1;
  uint32_t s = clampArrayIndex(from, m);
  if (s == m) s = m - 1;
  for (int64_t i = s; i >= 0; --i) {
    if (valueStrictEquals(obj->getByIndex(static_cast<uint32_t>(i)), x) == kTrueValue) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- iteration ---------------------------------------------------------------------------------

bool arrayEvery(MethodEnv* env, ScriptValue o, ScriptObject* callback, ScriptValue thisObject) {
  ScriptObject* obj = objectOf(o);
  if (!obj || !callback) return true;
  checkCallbackReceiver(env, callback, thisObject);
  uint32_t m = obj->readLength();
  for (uint32_t i = 0; i < m; ++i) {
    if (callCallback(callback, thisObject, obj->getByIndex(i), i, o) != kTrueValue) return false;
  }
  return true;
}

bool arraySome(MethodEnv* env, ScriptValue o, ScriptObject* callback, ScriptValue thisObject) {
  ScriptObject* obj = objectOf(o);
  if (!obj || !callback) return false;
  checkCallbackReceiver(env, callback, thisObject);
  uint32_t m = obj->readLength();
  for (uint32_t i = 0; i < m; ++i) {
    if (callCallback(callback, thisObject, obj->getByIndex(i), i, o) == kTrueValue) return true;
  }
  return false;
}

void arrayForEach(MethodEnv* env, ScriptValue o, ScriptObject* callback, ScriptValue thisObject) {
  ScriptObject* obj = objectOf(o);
  if (!obj || !callback) return;
  checkCallbackReceiver(env, callback, thisObject);
  uint32_t m = obj->readLength();
  for (uint32_t i = 0; i < m; ++i) callCallback(callback, thisObject, obj->getByIndex(i), i, o);
}

ArrayObject* arrayFilter(MethodEnv* env, ScriptValue o, ScriptObject* callback, ScriptValue thisObject) {
  ArrayObject* result = newArray(env, 0);
  ScriptObject* obj = objectOf(o);
  if (!obj || !callback) return result;
  checkCallbackReceiver(env, callback, thisObject);
  uint32_t m = obj->readLength();
  for (uint32_t i = 0; i < m; ++i) {
    ScriptValue element = obj->getByIndex(i);
    if (callCallback(callback, thisObject, element, i, o) == kTrueValue) result->push(&element, 1);
  }
  return result;
}

ArrayObject* arrayMap(MethodEnv* env, ScriptValue o, ScriptObject* callback, ScriptValue thisObject) {
  ScriptObject* obj = objectOf(o);
  if (!obj || !callback) return newArray(env, 0);
  uint32_t m = obj->readLength();
  ArrayObject* result = newArray(env, m);
  for (uint32_t i = 0; i < m; ++i) {
    ScriptValue v = callCallback(callback, thisObject, obj->getByIndex(i), i, o);
    result->push(&v, 1);
  }
  return result;
}

// ---- insertAt, removeAt ---------------------------------------------------------------------------

namespace {
uint32_t clampPosition(int32_t index, uint32_t m) {
  if (index < 0) {
    int64_t p = int64_t{m} + index;
    return p < 0 ? 0 : static_cast<uint32_t>(p);
  }
  return std::min(static_cast<uint32_t>(index), m);
}
}  // namespace

void arrayInsertAt(MethodEnv*, ArrayObject* self, int32_t index, ScriptValue element) {
  uint32_t m = self->readLength();
  uint32_t p = clampPosition(index, m);
  if (m == self->getLength() && self->insertDense(p, element)) return;
  if (m == 0xFFFFFFFFu) return;  // no index left to move the last element to
  for (uint32_t i = m; i > p; --i) self->setByIndex(i, self->getByIndex(i - 1));
  self->setByIndex(p, element);
  self->writeLength(m + 1);
}

ScriptValue arrayRemoveAt(MethodEnv*, ArrayObject* self, int32_t index) {
  uint32_t m = self->readLength();
  if (m == 0) return kUndefinedValue;
  uint32_t p = clampPosition(index, m);
  ScriptValue v;
  if (m == self->getLength() && self->removeDense(p, &v)) return v;
  if (p >= m) return kUndefinedValue;
  v = self->getByIndex(p);
  for (uint32_t i = p + 1; i < m; ++i) self->setByIndex(i - 1, self->getByIndex(i));
  self->deleteByIndex(m - 1);
  self->writeLength(m - 1);
  return v;
}

// ---- join and the generic prototype functions ---------------------------------------------------

namespace {

// An Array whose elements are all Strings (or null or undefined) is joined
// into one String made at its final size: no conversion runs script, so the
// elements read in the two passes are the same. Null when another kind of
// element is met or the text would be too long (the general way then
// converts or fails as it should).
String* joinStrings(VmCore* core, ScriptObject* array, uint32_t n, String* separator) {
  if (n == 0) return nullptr;
  int64_t total = int64_t{separator->length()} * (n - 1);
  bool wide = separator->is16Bit();
  bool ascii = separator->isKnownAscii();
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue element = array->getByIndex(i);
    if (isNullOrUndefined(element)) continue;
    if (!isStringValue(element)) return nullptr;
    String* piece = valueString(element);
    total += piece->length();
    wide = wide || piece->is16Bit();
    ascii = ascii && piece->isKnownAscii();
    if (total > String::kMaxLength) return nullptr;
  }
  if (total == 0) return emptyString(core);
  String* text = String::create(core->gc(), nullptr, static_cast<int32_t>(total),
                                wide ? StringWidth::Bits16 : StringWidth::Bits8, ascii);
  auto* to = static_cast<uint8_t*>(const_cast<void*>(text->unitsPtr()));
  const size_t unit = wide ? 2 : 1;
  auto put = [&](const String* piece) {
    int32_t k = piece->length();
    if (k == 0) return;
    copyUnits(piece->unitsPtr(), piece->is16Bit(), to, wide, static_cast<size_t>(k));
    to += static_cast<size_t>(k) * unit;
  };
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue element = array->getByIndex(i);
    if (!isNullOrUndefined(element)) put(valueString(element));
    if (i + 1 < n) put(separator);
  }
  return text;
}

}  // namespace

String* arrayJoin(MethodEnv* env, ScriptValue o, ScriptValue sep) {
  VmCore* core = env->core();
  // An element's conversion may join this array again (a cycle or deep nesting).
  core->checkStackLimit(env);
  // 1. The separator.
  String* separator = sep == kUndefinedValue ? core->internLatin1Chars(",", 1) : valueToString(core, sep);
  // 2. The receiver.
  if (isNullOrUndefined(o))
    throwError(env, o == kUndefinedValue ? ErrorId::UndefinedTerm : ErrorId::NullObjectReference);
  // 3. The length, read once through the public property.
  uint32_t n = doubleToUint32(valueToNumber(env->toplevel()->getPublicProperty(o, core->lengthStr)));
  // 4. The elements; null and undefined give empty fields.
  ScriptObject* obj = objectOf(o);
  if (obj && obj->asArrayObject()) {
    if (String* joined = joinStrings(core, obj, n, separator)) return joined;
  }
  String* text = emptyString(core);
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue element = obj ? obj->getByIndex(i) : aotGetUintIndexedValue(core->currentCallFrame(), o, i);
    if (!isNullOrUndefined(element)) {
      if (isStringValue(element)) {
        text = String::concatenate(text, valueString(element));
      } else {
        text = valueToString(core, valueAdd(core, stringToValue(text), element));
      }
    }
    if (i + 1 < n) text = String::concatenate(text, separator);
  }
  return text;
}

String* arrayLocaleJoin(MethodEnv* env, ArrayObject* a) {
  VmCore* core = env->core();
  core->checkStackLimit(env);
  uint32_t n = a->readLength();
  String* text = emptyString(core);
  String* comma = core->internLatin1Chars(",", 1);
  String* method = core->internLatin1Chars("toLocaleString");
  Multiname name(ScriptObject::errorNameNamespace(core), method);
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue element = a->getByIndex(i);
    if (!isNullOrUndefined(element)) {
      ScriptValue argv[1] = {element};
      Toplevel* top = env->toplevel();
      ScriptValue r = top->callProperty(element, &name, 0, argv, top->dispatchTableOf(element));
      text = valueToString(core, valueAdd(core, stringToValue(text), r));
    }
    if (i + 1 < n) text = String::concatenate(text, comma);
  }
  return text;
}

uint32_t arrayGenericPush(MethodEnv* env, ScriptValue o, const ScriptValue* values, uint32_t count) {
  Toplevel* top = env->toplevel();
  VmCore* core = env->core();
  uint32_t n = doubleToUint32(valueToNumber(top->getPublicProperty(o, core->lengthStr)));
  CallFrame* frame = core->currentCallFrame();
  for (uint32_t i = 0; i < count; ++i) aotSetNumberIndexedValue(frame, o, double(n) + double(i), values[i]);
  double total = double(n) + double(count);
  top->setPublicProperty(o, core->lengthStr, doubleToValue(core, total));
  return doubleToUint32(total);
}

uint32_t arrayGenericUnshift(MethodEnv* env, ScriptValue o, const ScriptValue* values, uint32_t count) {
  Toplevel* top = env->toplevel();
  VmCore* core = env->core();
  uint32_t len = doubleToUint32(valueToNumber(top->getPublicProperty(o, core->lengthStr)));
  CallFrame* frame = core->currentCallFrame();
  ScriptObject* obj = objectOf(o);
  // 1. Every element moves up by count; holes stay holes.
  for (uint32_t k = len; k > 0 && count > 0; --k) {
    uint32_t from = k - 1;
    double to = double(from) + double(count);
    if (top->hasPropertyIn(uintToValue(from), o) == kTrueValue) {
      aotSetNumberIndexedValue(frame, o, to, aotGetUintIndexedValue(frame, o, from));
    } else if (obj) {
      if (to <= double(ArrayObject::kMaxIndex)) {
        obj->deleteByIndex(static_cast<uint32_t>(to));
      } else {
        obj->deleteByValue(stringToValue(core->internDoubleString(to)));
      }
    }
  }
  // 2. The new elements in front.
  for (uint32_t i = 0; i < count; ++i) aotSetUintIndexedValue(frame, o, i, values[i]);
  double total = double(len) + double(count);
  top->setPublicProperty(o, core->lengthStr, doubleToValue(core, total));
  return doubleToUint32(total);
}

void arraySetLengthChecked(MethodEnv* env, ArrayObject* self, ScriptValue newLength, uint32_t coercedLength) {
  if (isIntValue(newLength) && valueIntPayload(newLength) >= 0 && valueIntPayload(newLength) <= 0xFFFFFFFFll) {
    self->setLength(static_cast<uint32_t>(valueIntPayload(newLength)));
    return;
  }
  if (isDoubleValue(newLength)) {
    double d = valueDouble(newLength);
    if (d >= 0 && d <= 4294967295.0 && d == std::trunc(d)) {
      self->setLength(static_cast<uint32_t>(d));
      return;
    }
  }
  if (env->core()->currentBehaviorFlags() & kBehaviorCheckedArrayLength)
    throwError(env, ErrorId::InvalidArrayLength, valueToString(env->core(), newLength));
  self->setLength(coercedLength);
}

}  // namespace qz
