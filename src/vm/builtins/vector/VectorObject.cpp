// Vector instances: property names, the store rule, the element families.
#include "vm/builtins/vector/VectorObject.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

String* uintText(VmCore* core, uint32_t v) { return core->decimalStringOfUint(v); }

}  // namespace

// ---- the common base ---------------------------------------------------------------------

VectorBaseObject::VectorBaseObject(DispatchTable* table, ScriptObject* prototype) : ScriptObject(table, prototype) {}

// Clearing the pointer drops the count this instance holds on its class.
VectorBaseObject::~VectorBaseObject() {
  vectorClass_.clear();
  fixed_ = 0;
  ready_ = 0;
}

bool VectorBaseObject::trace(GC* gc, size_t cursor) {
  // The class reference is shaded on the first step only. A trace resumed at a later cursor goes
  // straight to ScriptObject, which works through the rest.
  if (cursor == 0) gc->shadeObject(vectorClass_.get());
  return ScriptObject::trace(gc, cursor);
}

size_t VectorBaseObject::memorySize() {
  // storageBytes() is pure virtual here and reads the family's list, so it must not be called
  // until the family constructor has built that list and called markReady().
  if (!ready_) {
    visitPending_ = 1;
    return 0;
  }
  return ScriptObject::memorySize() + storageBytes();
}

void VectorBaseObject::setVectorClass(ClassClosure* cls) { vectorClass_.set(gc(), this, cls); }

// Only setLength() calls this. openGap, spliceFromSame, removeValueAt and setLengthRaw change the
// length without looking at fixed_, so a caller that must honour the flag checks here first.
void VectorBaseObject::checkFixed() {
  if (fixed_) throwError(toplevel(), ErrorId::FixedVectorLength);
}

void VectorBaseObject::raiseIndexError(uint32_t index, uint32_t range, bool asSigned) {
  VmCore* c = core();
  // The same 32 bits are shown in two ways: 0xFFFFFFFF prints as -1 when asSigned is set and as
  // 4294967295 otherwise.
  String* indexText = asSigned ? c->decimalStringOfInt(static_cast<int32_t>(index)) : uintText(c, index);
  throwError(toplevel(), ErrorId::IndexOutOfRange, indexText, uintText(c, range));
}

void VectorBaseObject::raiseNumericName(ScriptValue name) {
  VmCore* c = core();
  throwError(toplevel(), ErrorId::IndexOutOfRange, c->internValueString(name), uintText(c, getLength()));
}

VectorBaseObject* VectorBaseObject::fromValue(ScriptValue value) {
  if (!isObjectValue(value)) return nullptr;
  // The cast yields null for an object that is no Vector, so callers test one result for both
  // cases.
  return dynamic_cast<VectorBaseObject*>(valueObject(value));
}

// Sorts a name into element index, numeric but unusable as an index, or ordinary name. `*index` is
// written only when the result is Index. Numbers and strings follow different limits: the int
// 3000000000 is an Index, the string "3000000000" is NumericNonIndex.
VectorBaseObject::NameKind VectorBaseObject::classifyName(ScriptValue name, uint32_t* index) {
  if (isIntValue(name)) {
    int64_t i = valueIntPayload(name);
    // The payload is wider than 32 bits, so both ends are tested before narrowing: -1 and
    // 4294967296 are refused, 4294967295 still passes.
    if (i < 0 || i > int64_t{0xFFFFFFFF}) return NameKind::NumericNonIndex;
    *index = static_cast<uint32_t>(i);
    return NameKind::Index;
  }
  if (isDoubleValue(name)) {
    // Integral doubles are rare here (TAG_INT covers them); they count as
    // the number they are.
    double d = valueDouble(name);
    // NaN differs from itself and so leaves here as Plain, together with fractions. The double 1.5
    // is therefore Plain, while the string "1.5" ends as NumericNonIndex below.
    if (d != std::trunc(d)) return NameKind::Plain;
    // Negative zero compares equal to zero and becomes index 0. Infinity equals its own
    // truncation, fails the upper limit and ends as NumericNonIndex.
    if (d >= 0 && d <= 4294967295.0) {
      *index = static_cast<uint32_t>(d);
      return NameKind::Index;
    }
    return NameKind::NumericNonIndex;
  }
  if (!isStringValue(name)) return NameKind::Plain;
  String* s = valueString(name);
  uint32_t u = 0;
  if (s->toArrayIndex(&u)) {
    // A decimal beyond int32 takes the number path, where it is no index.
    if (u > 0x7FFFFFFFu) return NameKind::NumericNonIndex;
    *index = u;
    return NameKind::Index;
  }
  // Must come before the read of the first character.
  if (s->isEmpty()) return NameKind::Plain;
  char16_t first = s->charCodeAt(0);
  // A quick filter that spares ordinary names such as "push" the number conversion. Only a leading
  // digit or minus sign goes on; "-abc" does, and is sorted out by the NaN test.
  if (first != u'-' && (first < u'0' || first > u'9')) return NameKind::Plain;
  double d = s->toNumber();
  if (std::isnan(d)) return NameKind::Plain;
  // The range test has to precede the cast, since converting a double outside int32 is undefined
  // behaviour in C++.
  if (d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0) return NameKind::NumericNonIndex;
  int32_t i = static_cast<int32_t>(d);
  if (i < 0) return NameKind::NumericNonIndex;
  *index = static_cast<uint32_t>(i);
  return NameKind::Index;
}

namespace {
/// A numeric name that is no index and not below zero: "1.5", "3000000000".
bool isNonNegativeNumericName(ScriptValue name) {
  if (isIntValue(name)) return valueIntPayload(name) >= 0;
  if (isDoubleValue(name)) return valueDouble(name) >= 0;
  if (isStringValue(name)) {
    // The first character is enough to tell the sign: classifyName calls a string numeric only if
    // it starts with a digit or a minus sign.
    String* s = valueString(name);
    return !s->isEmpty() && s->charCodeAt(0) != u'-';
  }
  return false;
}
}  // namespace

ScriptValue VectorBaseObject::getByValue(ScriptValue name) {
  uint32_t index = 0;
  switch (classifyName(name, &index)) {
    case NameKind::Index:
      return getByIndex(index);
    case NameKind::NumericNonIndex:
      // raiseNumericName does not return, so the delegate lookups below run only with the flag
      // clear.
      if (core()->currentBehaviorFlags() & kBehaviorNumericNameRangeError) raiseNumericName(name);
      // Not below zero: no prototype can hold it as an element name.
      if (isNonNegativeNumericName(name)) return getFromDelegatesOrThrow(name, nullptr);
      // Negative numeric names such as "-1" are still looked up along the prototype chain.
      return getFromDelegatesOrThrow(name, delegate());
    case NameKind::Plain:
      break;
  }
  return getFromDelegatesOrThrow(name, delegate());
}

void VectorBaseObject::setByValue(ScriptValue name, ScriptValue value) {
  uint32_t index = 0;
  switch (classifyName(name, &index)) {
    case NameKind::Index:
      setByIndex(index, value);
      return;
    case NameKind::NumericNonIndex:
      if (core()->currentBehaviorFlags() & kBehaviorNumericNameRangeError) raiseNumericName(name);
      break;
    case NameKind::Plain:
      break;
  }
  // Both kinds of non-index name end here. The behaviour flag only changes which error a numeric
  // one raises.
  throwCannotCreateProperty(name);
}

ScriptValue VectorBaseObject::getByMultiname(const Multiname* name) {
  // The name is passed on as a string value, so a public name "3" reaches element 3 through
  // classifyName.
  if (isPublicPlainName(name)) return getByValue(stringToValue(name->name()));
  return ScriptObject::getByMultiname(name);
}

void VectorBaseObject::setByMultiname(const Multiname* name, ScriptValue value) {
  if (isPublicPlainName(name)) {
    setByValue(stringToValue(name->name()), value);
    return;
  }
  ScriptObject::setByMultiname(name, value);
}

bool VectorBaseObject::hasByMultiname(const Multiname* name) {
  // Unlike get and set, a name that is not public and plain is not handed to ScriptObject; it is
  // simply absent.
  return isPublicPlainName(name) && hasByValue(stringToValue(name->name()));
}

bool VectorBaseObject::hasByValue(ScriptValue name) {
  uint32_t index = 0;
  if (classifyName(name, &index) == NameKind::Index) return index < getLength();
  // A Vector holds no dynamic property, so every other name is absent.
  return false;
}

ScriptValue VectorBaseObject::getByIndex(uint32_t index) {
  uint32_t length = getLength();
  if (index >= length) raiseIndexError(index, length);
  return valueAt(index);
}

void VectorBaseObject::setByIndex(uint32_t index, ScriptValue value) {
  // The bound is checked by the family after the conversion.
  convertAndStore(index, value);
}

bool VectorBaseObject::hasByIndex(uint32_t index) { return index < getLength(); }

// Enumeration positions are one-based, with 0 as both start and end. With length 2 the calls give
// 0 -> 1 -> 2 -> 0. The length is read anew at each step, so a Vector shortened during the loop
// ends it early.
int32_t VectorBaseObject::nextNameIndex(int32_t index) {
  if (index < 0) return 0;
  return static_cast<uint32_t>(index) < getLength() ? index + 1 : 0;
}

ScriptValue VectorBaseObject::nextName(int32_t index) {
  // Position p stands for element p - 1, so the valid positions are 1 to length inclusive.
  if (index < 1 || static_cast<uint32_t>(index) > getLength()) return kNullStringValue;
  return intToValue(index - 1);
}

ScriptValue VectorBaseObject::nextValue(int32_t index) {
  // Tested first so that a position left over from a longer Vector gives undefined instead of the
  // RangeError of getByIndex.
  if (index < 1 || static_cast<uint32_t>(index) > getLength()) return kUndefinedValue;
  return getByIndex(static_cast<uint32_t>(index - 1));
}

// With length 3 and no fixed flag, index 2 returns false (replace), 3 returns true (append) and 4
// raises. With the fixed flag, 3 raises too. Nothing is changed here; the caller grows the list.
bool VectorBaseObject::checkStoreIndex(uint32_t index, bool asSigned) {
  uint32_t length = getLength();
  if (index < length) return false;
  if (index == length && !fixed_) return true;
  raiseIndexError(index, length, asSigned);
}

// ---- the families ------------------------------------------------------------------------

namespace {

// The per-element rules behind TypedVectorObject: convert, box and compare. The primary template
// has no definition, so a family with a new element type fails to compile until it gets a
// specialisation.
template <class Elem>
struct ElementOps;

template <>
struct ElementOps<int32_t> {
  static int32_t convert(VectorBaseObject*, ScriptValue v) { return valueToInt32(v); }
  static ScriptValue box(VectorBaseObject*, int32_t e) { return intToValue(e); }
  static bool equal(int32_t a, int32_t b) { return a == b; }
};
template <>
struct ElementOps<uint32_t> {
  // Going through int32 keeps the low 32 bits: -1 becomes 4294967295.
  static uint32_t convert(VectorBaseObject*, ScriptValue v) { return static_cast<uint32_t>(valueToInt32(v)); }
  static ScriptValue box(VectorBaseObject*, uint32_t e) { return uintToValue(e); }
  static bool equal(uint32_t a, uint32_t b) { return a == b; }
};
template <>
struct ElementOps<double> {
  static double convert(VectorBaseObject*, ScriptValue v) { return valueToNumber(v); }
  static ScriptValue box(VectorBaseObject* self, double e) { return doubleToValue(self->core(), e); }
  // IEEE comparison: NaN matches nothing, not even a stored NaN, and 0 matches -0.
  static bool equal(double a, double b) { return a == b; }
};
template <>
struct ElementOps<float> {
  static float convert(VectorBaseObject*, ScriptValue v) { return valueToFloat(v); }
  static ScriptValue box(VectorBaseObject* self, float e) { return newFloatValue(self->gc(), e); }
  static bool equal(float a, float b) { return a == b; }
};
template <>
struct ElementOps<ScriptValue> {
  static ScriptValue convert(VectorBaseObject* self, ScriptValue v) {
    // The downcast holds because ObjectVectorFamily is the only family whose Elem is ScriptValue.
    Traits* t = static_cast<ObjectVectorObject*>(self)->elementTraits();
    // Vector.<*> stores as Object does: undefined becomes null.
    if (!t) return v == kUndefinedValue ? kNullObjectValue : v;
    return self->toplevel()->coerce(v, t);
  }
  static ScriptValue box(VectorBaseObject*, ScriptValue e) { return e; }
  static bool equal(ScriptValue a, ScriptValue b) { return valueStrictEquals(a, b) == kTrueValue; }
};

/// Element writes: unboxed families store plainly, values through the barrier.
template <class List, class Elem>
void storeElement(GC*, List& list, uint32_t index, Elem value) {
  list.elements()[index] = value;
}
// Chosen over the template for ValueList because a non-template function wins when both match
// exactly. If this signature stops matching exactly, the template takes over silently and values
// are stored without the barrier.
[[maybe_unused]] void storeElement(GC* gc, ValueList& list, uint32_t index, ScriptValue value) {
  storeValueWithBarrier(gc, list.data(), reinterpret_cast<ScriptValue*>(list.elements()) + index, value);
}

}  // namespace

template <class Family>
TypedVectorObject<Family>::TypedVectorObject(DispatchTable* table, ScriptObject* prototype)
    : VectorBaseObject(table, prototype), list_(table->gc(), 0) {
  // Comes after list_ is constructed; from here on memorySize() may ask for storageBytes().
  markReady();
}

template <class Family>
bool TypedVectorObject<Family>::trace(GC* gc, size_t cursor) {
  // The other lists hold plain numbers, so only a ValueList has references to trace.
  if constexpr (std::is_same_v<List, ValueList>) {
    if (cursor == 0) list_.trace(gc);
  }
  return VectorBaseObject::trace(gc, cursor);
}

template <class Family>
size_t TypedVectorObject<Family>::storageBytes() const {
  if constexpr (std::is_same_v<List, ValueList>) {
    // Counts the capacity, not the length, because unused slots occupy memory as well.
    return (static_cast<size_t>(list_.capacity()) + ListData::kHeaderWords) * 8;
  } else {
    return (static_cast<size_t>(list_.capacity()) + 1) * sizeof(Elem);
  }
}

template <class Family>
void TypedVectorObject<Family>::setLength(uint32_t newLength) {
  checkFixed();
  setLengthRaw(newLength);
}

template <class Family>
void TypedVectorObject<Family>::setLengthRaw(uint32_t newLength) {
  // Setting the length reallocates to exactly the need (no headroom); the
  // limit is checked by resize before anything is allocated.
  if (newLength > list_.capacity() && newLength <= kMaxLength) list_.setCapacity(newLength);
  list_.resize(newLength);
}

template <class Family>
ScriptValue TypedVectorObject<Family>::valueAt(uint32_t index) {
  return ElementOps<Elem>::box(this, at(index));
}

template <class Family>
typename TypedVectorObject<Family>::Elem TypedVectorObject<Family>::convert(ScriptValue value) {
  return ElementOps<Elem>::convert(this, value);
}

template <class Family>
ScriptValue TypedVectorObject<Family>::box(Elem value) {
  return ElementOps<Elem>::box(this, value);
}

template <class Family>
void TypedVectorObject<Family>::put(uint32_t index, Elem value) {
  storeElement(gc(), list_, index, value);
}

template <class Family>
void TypedVectorObject<Family>::convertAndStore(uint32_t index, ScriptValue value) {
  // Conversion can run script that changes this Vector's length, so the index is checked
  // afterwards, inside setElement, against the length as it then stands.
  Elem e = convert(value);
  setElement(index, e);
}

template <class Family>
typename TypedVectorObject<Family>::Elem TypedVectorObject<Family>::getElement(uint32_t index, bool asSigned) {
  uint32_t length = getLength();
  if (index >= length) raiseIndexError(index, length, asSigned);
  return at(index);
}

template <class Family>
void TypedVectorObject<Family>::setElement(uint32_t index, Elem value, bool asSigned) {
  if (checkStoreIndex(index, asSigned)) {
    uint32_t length = getLength();
    // An append first adds one zero element, so that put() below writes an existing slot through
    // the family's barrier. With length 3, storing at 3 makes the length 4 and then writes slot 3.
    list_.insertMany(length, Elem{}, 1);
  }
  put(index, value);
}

template <class Family>
typename TypedVectorObject<Family>::Elem TypedVectorObject<Family>::getElementByNumber(double index) {
  // Comparing the saturated integer with the original rejects whatever did not convert exactly:
  // 1.5 gives 1, and 5e9 gives 2147483647.
  int32_t i = doubleToInt32Saturating(index);
  if (i >= 0 && static_cast<double>(i) == index && static_cast<uint32_t>(i) < getLength()) return at(i);
  // An integral uint that is too large is an ordinary range failure.
  if (index >= 0 && index < 4294967295.0 && index == std::trunc(index)) {
    raiseIndexError(static_cast<uint32_t>(index), getLength());
  }
  VmCore* c = core();
  // Reached by negatives, fractions, NaN, infinities and values from 4294967295 up; these are
  // reported by name instead of by index.
  ScriptValue name = stringToValue(c->internDoubleString(index));
  if (c->currentBehaviorFlags() & kBehaviorNumericNameRangeError) raiseNumericName(name);
  getFromDelegatesOrThrow(name, nullptr);  // raises ReferenceError 1069
  return Elem{};
}

template <class Family>
void TypedVectorObject<Family>::setElementByNumber(double index, Elem value) {
  if (index >= 0 && index < 4294967295.0 && index == std::trunc(index)) {
    uint32_t u = static_cast<uint32_t>(index);
    uint32_t bound = storeBound();
    // Checked here although setElement checks again, because the reported range differs: for
    // length 3, not fixed, index 5 is reported against 4 here, but against 3 by setElement.
    if (u >= bound) raiseIndexError(u, bound);
    setElement(u, value);
    return;
  }
  VmCore* c = core();
  ScriptValue name = stringToValue(c->internDoubleString(index));
  if (c->currentBehaviorFlags() & kBehaviorNumericNameRangeError) raiseNumericName(name);
  throwCannotCreateProperty(name);
}

template <class Family>
void TypedVectorObject<Family>::openGap(uint32_t start, uint32_t insertCount, uint32_t deleteCount) {
  uint32_t length = getLength();
  if (start > length) start = length;
  // Comparing with length - start avoids the sum start + deleteCount, which could wrap. The clamp
  // of start above keeps the subtraction from going below zero.
  if (deleteCount > length - start) deleteCount = length - start;
  // The sum is taken in 64 bits: in 32 bits, length 5 plus insertCount 0xFFFFFFFF would wrap to 4
  // and pass the limit.
  if (uint64_t{length} - deleteCount + insertCount > kMaxLength) list_.resize(kMaxLength + 1u);  // the abort
  if (insertCount == 0 && deleteCount == 0) return;
  list_.splice(start, insertCount, deleteCount, nullptr);
}

template <class Family>
void TypedVectorObject<Family>::spliceFromSame(uint32_t start, uint32_t insertCount, uint32_t deleteCount,
                                               VectorBaseObject* source, uint32_t sourceStart) {
  // Unchecked cast: the caller must have established sameFamily(source).
  auto* src = static_cast<TypedVectorObject*>(source);
  uint32_t length = getLength();
  if (start > length) start = length;
  if (deleteCount > length - start) deleteCount = length - start;
  if (uint64_t{length} - deleteCount + insertCount > kMaxLength) list_.resize(kMaxLength + 1u);  // the abort
  if (src == this) {
    // Copy out first: the splice moves the very elements it reads. The copy
    // is a list of the same kind, so object values stay counted and traced.
    List copy(gc(), insertCount, list_.elements() + sourceStart);
    // The copy holds just the inserted elements, so reading starts at 0 instead of sourceStart.
    list_.spliceFrom(start, insertCount, deleteCount, copy, 0);
    return;
  }
  list_.spliceFrom(start, insertCount, deleteCount, src->list_, sourceStart);
}

template <class Family>
ScriptValue TypedVectorObject<Family>::removeValueAt(uint32_t index) {
  Elem e = at(index);
  // Boxed before removeAt, which closes the gap over this slot.
  ScriptValue v = box(e);
  list_.removeAt(index);
  return v;
}

template <class Family>
void TypedVectorObject<Family>::reverseElements() {
  list_.reverse();
}

template <class Family>
bool TypedVectorObject<Family>::includesValue(ScriptValue value) {
  // Objects compare strictly with the value as given; numbers convert first.
  Elem e;
  if constexpr (std::is_same_v<Elem, ScriptValue>) {
    e = value;
  } else {
    // The converted value is what gets compared, so a Vector.<int> holding 1 reports that it
    // includes 1.5.
    e = convert(value);
  }
  // Read after the conversion, whose script may have changed the length.
  uint32_t length = getLength();
  for (uint32_t i = 0; i < length; ++i) {
    if (ElementOps<Elem>::equal(at(i), e)) return true;
  }
  return false;
}

template <class Family>
bool TypedVectorObject<Family>::sameFamily(const VectorBaseObject* other) const {
  // Object Vectors of different element classes share one family, so this is true between them.
  // spliceFromSame copies without coercing; whether the elements suit the target class is a
  // separate question.
  return dynamic_cast<const TypedVectorObject*>(other) != nullptr;
}

template <class Family>
void TypedVectorObject<Family>::insertValues(uint32_t at, const ScriptValue* values, uint32_t count) {
  // `at` must not exceed the length: openGap clamps its own start, while the stores below use `at`
  // as given. With length 3, at 1 and count 2, the old elements 1 and 2 move to 3 and 4, and slots
  // 1 and 2 are then filled.
  openGap(at, count, 0);
  for (uint32_t i = 0; i < count; ++i) convertAndStore(at + i, values[i]);
}

Traits* ObjectVectorObject::elementTraits() const {
  // The cast requires that setVectorClass was given a VectorElementClass. Until a class is set,
  // the null result makes convert treat the Vector as Vector.<*>.
  auto* cls = static_cast<VectorElementClass*>(vectorClass());
  return cls ? cls->elementTraits() : nullptr;
}

// The member bodies live in this file and the header declares these instantiations extern, so a
// new family needs a line in both places to link.
template class TypedVectorObject<IntVectorFamily>;
template class TypedVectorObject<UIntVectorFamily>;
template class TypedVectorObject<DoubleVectorFamily>;
template class TypedVectorObject<FloatVectorFamily>;
template class TypedVectorObject<ObjectVectorFamily>;

}  // namespace qz
