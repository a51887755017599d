// Support routines of compiled code: conversions, comparisons and operators,
// and the routines the interpreter and the player share with compiled code
// ("+", negation, the jittered call, domain memory).

#include <cmath>
#include <cstring>
#include <limits>

#include "vm/core/Clock.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/internal/AotSupportInternal.h"
#include "vm/runtime/Toplevel.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

using namespace aot_internal;

// ==== Conversions ===========================================================================

ScriptValue aotToPrimitive(ScriptValue value) { return valueToPrimitive(value); }
double aotValueToNumber(ScriptValue value) { return valueToNumber(value); }
int32_t aotValueToInt32(ScriptValue value) { return valueToInt32(value); }
// Compiled code receives booleans as 0 or 1 in an int32_t, as from the other tests below.
int32_t aotValueToBoolean(ScriptValue value) { return valueToBoolean(value) ? 1 : 0; }
String* aotValueToString(MethodEnv* env, ScriptValue value) { return valueToString(env->core(), value); }
String* aotCoerceToString(MethodEnv* env, ScriptValue value) { return valueToStringOrNull(env->core(), value); }
// Only undefined is replaced; null and every other value come back unchanged.
ScriptValue aotUndefinedToNull(ScriptValue value) { return isUndefinedValue(value) ? kNullObjectValue : value; }

Namespace* aotCoerceNamespace(MethodEnv* env, ScriptValue value) {
  if (isNamespaceValue(value)) return valueNamespace(value);
  // The float test is separate because a float value must not pass for null here: it goes on to
  // the type error.
  if (isNullOrUndefined(value) && !isFloatValue(value)) return nullptr;
  Toplevel* top = env->toplevel();
  // The builtin Traits may not be available yet, in which case a null type is given to the name
  // formatter instead of being dereferenced.
  const BuiltinTraits* b = top->builtinTraits();
  VmCore* core = env->core();
  // throwError does not return, which is why no return statement follows it.
  throwError(top, ErrorId::TypeCoercionFailed, valueDescription(core, value),
             formatTraitsName(core, b ? b->namespace_itraits : nullptr));
}

// Checks only: the value is neither converted nor returned, so the caller goes on using the one it
// passed. A null `type` accepts everything, and null or undefined passes for any type.
void aotCoerce(MethodEnv* env, ScriptValue value, Traits* type) {
  if (!type || (isNullOrUndefined(value) && !isFloatValue(value))) return;
  Toplevel* top = env->toplevel();
  // Primitives count by their builtin Traits, as in Toplevel::coerce.
  Traits* actual = isObjectValue(value) ? valueObject(value)->traits() : top->traitsOfValue(value);
  // The identity test settles an exact match before the subtype test is called. A value for which
  // no Traits are found fails both and is refused.
  if (actual && (actual == type || actual->isSubtypeOf(type))) return;
  VmCore* core = env->core();
  throwError(top, ErrorId::TypeCoercionFailed, valueDescription(core, value), formatTraitsName(core, type));
}

ScriptValue aotDoubleToValue(MethodEnv* env, double value) { return doubleToValue(env->core(), value); }
ScriptValue aotUintToValue(uint32_t value) { return uintToValue(value); }
int32_t aotDoubleToInt32(double value) { return doubleToInt32(value); }

// Saturates instead of wrapping: -3 gives 0, 7.9 gives 7 and 4294967296 gives 4294967295. Both
// limits are tested first because casting an out-of-range double is undefined in C++.
uint32_t aotDoubleToUint32(double value) {
  if (!(value > 0)) return 0;  // NaN too
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

// Both zeros compare equal to 0 and so count as false. NaN compares unequal to everything, itself
// included, and needs its own test.
int32_t aotDoubleToBoolean(double value) { return (value != 0 && !std::isnan(value)) ? 1 : 0; }

namespace {
// The integer of a Number value, as a double: exact for TAG_INT payloads.
double numberValueAsDouble(ScriptValue value) {
  // Null counts as 0 here. Whatever is neither null, integer nor double takes the general
  // conversion on the last line.
  if (isNullValue(value)) return 0;
  if (isIntValue(value)) return static_cast<double>(valueIntPayload(value));
  if (isDoubleValue(value)) return valueDouble(value);
  return valueToNumber(value);
}
}  // namespace

// An integer payload is clamped without passing through a double: 3000000000 gives 2147483647 and
// -3000000000 gives -2147483648.
int32_t aotNumberValueToInt32(ScriptValue value) {
  if (isIntValue(value)) {
    // A Number held as an integer may lie past the int range: saturate too.
    int64_t i = valueIntPayload(value);
    if (i > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (i < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(i);
  }
  // Doubles follow the same saturating rule, so the result does not depend on how the Number
  // happens to be stored.
  return doubleToInt32Saturating(numberValueAsDouble(value));
}

// Clamps to the unsigned range: -1 gives 0 and 5000000000 gives 4294967295. This matches what
// aotDoubleToUint32 does for a Number held as a double.
uint32_t aotNumberValueToUint32(ScriptValue value) {
  if (isIntValue(value)) {
    int64_t i = valueIntPayload(value);
    if (i < 0) return 0;
    if (i > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(i);
  }
  return aotDoubleToUint32(numberValueAsDouble(value));
}

double aotNumberValueToDouble(ScriptValue value) { return numberValueAsDouble(value); }

// The tag is not checked, so the caller must already know that the value holds a pointer.
void* aotValueToPointer(ScriptValue value) { return valuePointer(value); }
// An identity test, not a truth test: the number 1 gives 0 here, though aotValueToBoolean gives 1
// for it.
int32_t aotIsTrueValue(ScriptValue value) { return value == kTrueValue ? 1 : 0; }

// ==== Comparisons and type tests =============================================================

int32_t aotEquals(MethodEnv* env, ScriptValue a, ScriptValue b) {
  return valueEquals(env->core(), a, b) == kTrueValue ? 1 : 0;
}
int32_t aotStrictEquals(ScriptValue a, ScriptValue b) { return valueStrictEquals(a, b) == kTrueValue ? 1 : 0; }
// a <= b is "not (b < a)", but an undefined comparison (NaN) is false both ways.
int32_t aotLessOrEqual(ScriptValue a, ScriptValue b) { return valueLessThan(b, a) == kFalseValue ? 1 : 0; }
// The test is against false and not "anything but true", because a comparison with NaN yields
// neither. 5 >= 3 asks whether 5 < 3, gets false and returns 1; NaN >= 3 gets undefined and
// returns 0.
int32_t aotGreaterOrEqual(ScriptValue a, ScriptValue b) { return valueLessThan(a, b) == kFalseValue ? 1 : 0; }

namespace {
// Returns the instance Traits for the right-hand operand of a type test, and never null: each bad
// operand throws. Undefined and null have their own errors and must be tested before the general
// one.
Traits* instanceTraitsOfClassValue(MethodEnv* env, ScriptValue classValue) {
  Toplevel* top = env->toplevel();
  if (isUndefinedValue(classValue)) throwError(top, ErrorId::UndefinedTerm);
  if (isNullValue(classValue)) throwError(top, ErrorId::NullObjectReference);
  // An object that is not a class leaves `cls` null, and so does a primitive. Both end in the same
  // error as a class without instance Traits.
  ClassClosure* cls = isObjectValue(classValue) ? valueObject(classValue)->asClassClosure() : nullptr;
  Traits* itraits = cls ? top->instanceTraitsOfClass(classValue) : nullptr;
  if (!itraits) throwError(top, ErrorId::OperatorNeedsClass);
  return itraits;
}
}  // namespace

// The class operand is validated before the value is looked at, so a bad class throws whatever the
// value is.
int32_t aotIsTypeLate(MethodEnv* env, ScriptValue value, ScriptValue classValue) {
  return valueIsType(value, instanceTraitsOfClassValue(env, classValue)) ? 1 : 0;
}

// Hands back the same value on a match, without converting it, and null otherwise. A mismatch is
// not an error, but a bad class operand is.
ScriptValue aotAsTypeLate(MethodEnv* env, ScriptValue value, ScriptValue classValue) {
  return valueIsType(value, instanceTraitsOfClassValue(env, classValue)) ? value : kNullObjectValue;
}

int32_t aotInstanceOf(MethodEnv* env, ScriptValue value, ScriptValue classOrFunction) {
  return env->toplevel()->instanceOf(value, classOrFunction) == kTrueValue ? 1 : 0;
}

String* aotTypeOf(MethodEnv* env, ScriptValue value) { return env->core()->typeOf(value); }
// Either string may be null; the comparison used accepts that.
int32_t aotStringEquals(String* a, String* b) { return String::equalsAllowingNull(a, b) ? 1 : 0; }
String* aotConcatStrings(MethodEnv* env, String* a, String* b) { return env->core()->joinStrings(a, b); }
// The result takes the sign of the dividend, so -5 and 3 give -2. A zero divisor gives NaN.
double aotFmod(double a, double b) { return std::fmod(a, b); }

// ==== "+" and negation ===========================================================================

namespace {

// One bit per builtin type lets a single set test answer for both XML classes. It relies on both
// type numbers being below 32.
constexpr uint32_t kXmlTypeMask =
    (1u << static_cast<uint32_t>(BuiltinType::XML)) | (1u << static_cast<uint32_t>(BuiltinType::XMLList));

bool isDateValue(ScriptValue v) { return valueIsBuiltinType(v, static_cast<uint32_t>(BuiltinType::Date)); }
bool isXmlValue(ScriptValue v) { return valueBuiltinTypeInSet(v, kXmlTypeMask); }

// The left operand is converted in a statement of its own. Conversion can run script code, and C++
// does not fix the order in which the arguments of one call are evaluated.
ScriptValue joinAsStrings(VmCore* core, ScriptValue left, ScriptValue right) {
  String* l = valueToString(core, left);
  return stringToValue(core->joinStrings(l, valueToString(core, right)));
}

ScriptValue xmlPair(ScriptValue left, ScriptValue right) {
  // The Toplevel is taken from the left operand, so callers must have established that it is an
  // object; both do so with isXmlValue.
  Toplevel* top = valueObject(left)->toplevel();
  const AotPoolServices& s = aotPoolServices();
  // The hook that builds the list may be missing. The addition then throws instead of calling
  // through a null pointer.
  if (!s.xmlListOfPair) throwError(top, ErrorId::CorruptAbc);
  return s.xmlListOfPair(top, left, right);
}

// Step 5 of both "+" forms: after ToPrimitive.
ScriptValue addPrimitives(VmCore* core, ScriptValue left, ScriptValue right, bool floats) {
  // Left before right, since either conversion may run script code with visible effects.
  ScriptValue l = valueToPrimitive(left);
  ScriptValue r = valueToPrimitive(right);
  // Tested after the conversion, so an object whose default value is a string also makes this a
  // concatenation.
  if (isStringValue(l) || isStringValue(r)) return joinAsStrings(core, l, r);
  // A float result needs the flag and two floats. One float and one double, or two floats without
  // the flag, are added as doubles below.
  if (floats && isFloatValue(l) && isFloatValue(r)) return newFloatValue(core->gc(), valueFloat(l) + valueFloat(r));
  return doubleToValue(core, valueToNumber(l) + valueToNumber(r));
}

}  // namespace

// A String on the right alone does not join at once, unlike in interpAdd; it reaches step 5, where
// the left operand is first reduced to its default value. An object whose valueOf gives 1 and
// whose toString gives "a", added to "x", makes "1x" here and "ax" there.
ScriptValue valueAdd(VmCore* core, ScriptValue left, ScriptValue right) {
  // 1. Numbers.
  if (isNumberValue(left) && isNumberValue(right)) {
    // Integer payloads are added as doubles too; interpAdd has a separate integer path for them.
    return doubleToValue(core, numberValueAsDouble(left) + numberValueAsDouble(right));
  }
  // 2. Two Strings.
  if (isStringValue(left) && isStringValue(right)) {
    return stringToValue(String::concatenate(valueString(left), valueString(right)));
  }
  // 3. A String on the left, or a Date anywhere: their string forms.
  if (isStringValue(left) || isDateValue(left) || isDateValue(right)) return joinAsStrings(core, left, right);
  // 4. Two XML values make a list.
  if (isXmlValue(left) && isXmlValue(right)) return xmlPair(left, right);
  // 5. Default values, then strings or numbers.
  return addPrimitives(core, left, right, true);
}

namespace {

// The steps run from the narrowest case to the widest, and the order matters: Strings and Dates
// must be caught before addPrimitives, which would reduce the other operand to its default value
// first.
ScriptValue interpAdd(VmCore* core, ScriptValue left, ScriptValue right, bool floats) {
  // 1. Two integers stay exact: the sum of two 54-bit payloads cannot wrap
  //    an int64, so the only question is whether it still fits the tag.
  if (isIntValue(left) && isIntValue(right)) {
    int64_t sum = valueIntPayload(left) + valueIntPayload(right);
    if (fitsIntValue(sum)) return int53ToValue(sum);
    // A sum too large for the tag is stored as a double, rounded if it needs more than 53
    // significant bits.
    return newDoubleValue(core, static_cast<double>(sum));
  }
  if (isNumberValue(left) && isNumberValue(right)) {
    // At least one operand is a double by now, since two integers have already returned.
    return doubleToValue(core, numberValueAsDouble(left) + numberValueAsDouble(right));
  }
  // 2. A String or a Date on either side: the operands' own string forms.
  if (isStringValue(left) || isStringValue(right) || isDateValue(left) || isDateValue(right)) {
    return joinAsStrings(core, left, right);
  }
  // 3. Two XML values make a list.
  if (isXmlValue(left) && isXmlValue(right)) return xmlPair(left, right);
  // 4. Default values, then strings, floats or numbers.
  return addPrimitives(core, left, right, floats);
}

}  // namespace

ScriptValue interpValueAdd(VmCore* core, ScriptValue left, ScriptValue right) {
  // Without the flag, two floats are widened and their sum is a double-precision Number.
  return interpAdd(core, left, right, false);
}

ScriptValue interpValueAddWithFloat(VmCore* core, ScriptValue left, ScriptValue right) {
  // With the flag, the sum of two floats stays a float; the other cases match interpValueAdd.
  return interpAdd(core, left, right, true);
}

ScriptValue valueNegate(VmCore* core, ScriptValue value) {
  // An object is negated through its default value, so the tests below see only primitives.
  ScriptValue v = valueToPrimitive(value);
  if (isFloatValue(v)) {
    float f = valueFloat(v);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    // Flipping the sign bit negates every float, zeros and NaN included: 0.0 becomes -0.0. The
    // bits are moved with memcpy because reading a float through an integer pointer breaks C++
    // aliasing rules.
    bits ^= 0x80000000u;
    std::memcpy(&f, &bits, sizeof bits);
    return newFloatValue(core->gc(), f);
  }
  // Zero is kept out because an integer has no negative zero. It falls to the last line, where
  // -0.0 is formed as a double.
  if (isIntValue(v) && valueIntPayload(v) != 0) {
    int64_t negated = -valueIntPayload(v);
    // The negated payload may lie just outside the tag's range. It then falls through and is
    // stored as a double.
    if (fitsIntValue(negated)) return int53ToValue(negated);
  }
  return doubleToValue(core, -valueToNumber(v));
}

// ==== The jittered call ==========================================================================

namespace {
// Bounds above this are configuration mistakes: one millisecond at most.
constexpr uint32_t kMaxJitterMicros = 1000;

// Without the hook the bound is 0, which turns the jitter off. A larger setting is cut, so 5000
// becomes 1000.
uint32_t jitterBound(VmCore* core) {
  const AotPoolServices& s = aotPoolServices();
  uint32_t bound = s.timingJitterMicros ? s.timingJitterMicros(core) : 0;
  return bound > kMaxJitterMicros ? kMaxJitterMicros : bound;
}

void jitter(VmCore* core) {
  uint32_t bound = jitterBound(core);
  // Leaves before a random number is drawn, so calls cost little when jitter is off.
  if (!bound) return;
  uint64_t draw = 0, rest = 0;
  // The bound goes in as microseconds and the draw comes back in ticks, the unit spinWaitTicks
  // takes. `rest` is filled by the call and not used here.
  randomTicksBelow(bound, &draw, &rest);
  spinWaitTicks(draw);
}

}  // namespace

ScriptValue callWithTimingJitter(ScriptObject* function, int32_t argc, ScriptValue* argv) {
  // The wait comes before the call, so the moment the function starts varies while its arguments
  // and result do not. Here `argc` leaves out the receiver slot, unlike in aotCallValue.
  jitter(function->core());
  return function->call(argc, argv);
}

ScriptValue callWithTimingJitter(Toplevel* toplevel, ScriptValue function, int32_t argc, ScriptValue* argv) {
  // The core comes from the Toplevel because `function` may not be an object. The wait also
  // precedes the test, so the error for a non-function is delayed as well.
  jitter(toplevel->core());
  if (!isObjectValue(function)) aotThrowNotAFunctionIn(toplevel);
  return valueObject(function)->call(argc, argv);
}

ScriptValue callWithTimingJitter(ScriptObject* function) {
  // Slot 0 is the receiver's and must exist even with no arguments, so a one-element array holding
  // null is passed with a count of 0.
  ScriptValue argv[1] = {kNullObjectValue};
  return callWithTimingJitter(function, 0, argv);
}

// ==== Domain memory =================================================================================

namespace {

// The byte range [address, address + width) must lie inside the memory.
uint8_t* domainBytes(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, uint32_t width) {
  // The width is compared with the size first, so the subtraction cannot wrap. With 1024 bytes and
  // a width of 4, address 1020 is the last accepted. Testing `address + width` instead would wrap
  // for 0xFFFFFFFE, giving 2 and letting it through.
  if (!memory.base || memory.size < width || address > memory.size - width) throwError(toplevel, ErrorId::InvalidRange);
  return memory.base + address;
}

// Copies the bytes out because script may use any address, aligned or not, and dereferencing a
// misaligned pointer is undefined in C++.
template <class T>
T loadAt(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address) {
  T value;
  std::memcpy(&value, domainBytes(toplevel, memory, address, sizeof(T)), sizeof(T));
  return value;
}

template <class T>
void storeAt(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, T value) {
  // The range is checked before memcpy runs, so a store that crosses the end throws without
  // writing any of its bytes.
  std::memcpy(domainBytes(toplevel, memory, address, sizeof(T)), &value, sizeof(T));
}

}  // namespace

// Domain memory is little-endian, as the byte arrays that back it on every
// platform this runs on.
int32_t domainLoadU8(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address) {
  // Loads through an unsigned type, so the byte 0xFF gives 255 and not -1.
  return loadAt<uint8_t>(toplevel, memory, address);
}
int32_t domainLoadU16(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address) {
  // Zero-extended as well: 0xFFFF gives 65535.
  return loadAt<uint16_t>(toplevel, memory, address);
}
int32_t domainLoad32(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address) {
  // All 32 bits are kept and read as signed, so 0xFFFFFFFF gives -1.
  return loadAt<int32_t>(toplevel, memory, address);
}
double domainLoadFloat(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address) {
  // Widening a float to double is exact, so no precision is lost on the way out.
  return loadAt<float>(toplevel, memory, address);
}
double domainLoadDouble(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address) {
  return loadAt<double>(toplevel, memory, address);
}
void domainStore8(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, int32_t value) {
  // Only the low 8 bits are stored: 0x1FF writes 0xFF, and so does -1. A later domainLoadU8 gives
  // 255 for both.
  storeAt<uint8_t>(toplevel, memory, address, static_cast<uint8_t>(value));
}
void domainStore16(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, int32_t value) {
  // Keeps the low 16 bits, so 0x12345 writes 0x2345.
  storeAt<uint16_t>(toplevel, memory, address, static_cast<uint16_t>(value));
}
void domainStore32(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, int32_t value) {
  storeAt<int32_t>(toplevel, memory, address, value);
}
void domainStoreFloat(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, double value) {
  // Narrowing rounds to float precision, so a value such as 0.1 does not read back as the same
  // double.
  storeAt<float>(toplevel, memory, address, static_cast<float>(value));
}
void domainStoreDouble(Toplevel* toplevel, const DomainMemoryView& memory, uint32_t address, double value) {
  // All eight bytes are written unchanged, so the last usable address is the memory size less 8.
  storeAt<double>(toplevel, memory, address, value);
}

}  // namespace qz
