// ToString, ToNumber, ToInt32, ToBoolean and ToPrimitive of script values,
// and the core's typeof and value interning.
#include <bit>
#include <cmath>
#include <limits>

#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/numbers/NumberFormat.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

// Decimal parsing depends on the calling code's behaviour flags.
uint32_t callerBehaviorFlags() {
  // Without a current core the flags are 0, so conversions that take no core argument can still
  // run.
  VmCore* core = VmCore::currentCore();
  return core ? core->currentBehaviorFlags() : 0;
}

// Walks the base chain, so an instance of a type derived from Function also counts as a function.
bool isFunctionObject(ScriptObject* o) {
  for (Traits* t = o->traits(); t; t = t->base()) {
    if (t->builtinType() == BuiltinType::Function) return true;
  }
  return false;
}

}  // namespace

String* doubleToString(VmCore* core, double d) {
  NumberText text = formatDouble(NumberFormatMode::Shortest, 15, d, core->currentBehaviorFlags());
  return String::fromNumberText(core, text);
}

String* valueToString(VmCore* core, ScriptValue v) {
  // Null is tested before the tag, so the branches below that dereference the payload never
  // receive it.
  if (isNullValue(v)) return core->nullStr;
  switch (valueTag(v)) {
    case TAG_OBJECT:
      return valueObject(v)->toStringPrimitive();
    case TAG_STRING:
      return valueString(v);
    case TAG_NAMESPACE:
      return valueNamespace(v)->uri();
    case TAG_SPECIAL:
      if (isFloatValue(v)) return doubleToString(core, static_cast<double>(valueFloat(v)));
      return core->undefinedStr;
    case TAG_BOOLEAN:
      return core->booleanString(valueBooleanPayload(v));
    case TAG_INT:
      return String::fromNumberText(core, formatInt64(valueIntPayload(v), 10));
    default:
      return doubleToString(core, valueDouble(v));
  }
}

// Keeps null and undefined as a null pointer, where valueToString would turn them into text.
String* valueToStringOrNull(VmCore* core, ScriptValue v) {
  if (isNullOrUndefined(v)) return nullptr;
  return valueToString(core, v);
}

// Objects and namespaces are replaced by a simpler value and the loop repeats: an object whose
// default value is "12" comes round as a string and gives 12. Null gives 0, undefined NaN.
double valueToNumberOfAny(ScriptValue v) {
  for (;;) {
    if (isNullValue(v)) return 0.0;
    switch (valueTag(v)) {
      case TAG_DOUBLE:
        return valueDouble(v);
      case TAG_INT:
        return static_cast<double>(valueIntPayload(v));
      case TAG_OBJECT:
        v = valueObject(v)->defaultValue();
        continue;
      case TAG_STRING:
        return valueString(v)->toNumber(callerBehaviorFlags());
      case TAG_NAMESPACE:
        v = stringToValue(valueNamespace(v)->uri());
        continue;
      case TAG_BOOLEAN:
        return valueBooleanPayload(v) ? 1.0 : 0.0;
      default:
        if (isFloatValue(v)) return static_cast<double>(valueFloat(v));
        return std::numeric_limits<double>::quiet_NaN();
    }
  }
}

namespace {

// Follows the rules of valueToNumberOfAny but returns a value word, so integers and doubles pass
// through unchanged. keepFloat is the one difference between the two callers: valueToNumeric
// leaves a float as it is, valueToNumberValue widens it to a double. The parsing flags come from
// the core passed in.
ScriptValue toNumberValue(VmCore* core, ScriptValue v, bool keepFloat) {
  for (;;) {
    if (isNullValue(v)) return intToValue(0);
    switch (valueTag(v)) {
      case TAG_BOOLEAN:
        return intToValue(valueBooleanPayload(v) ? 1 : 0);
      case TAG_INT:
      case TAG_DOUBLE:
        return v;
      case TAG_STRING:
        return doubleToValue(core, valueString(v)->toNumber(core->currentBehaviorFlags()));
      case TAG_NAMESPACE:
        v = stringToValue(valueNamespace(v)->uri());
        continue;
      case TAG_OBJECT:
        v = valueObject(v)->defaultValue();
        continue;
      default:
        if (isFloatValue(v)) return keepFloat ? v : doubleToValue(core, static_cast<double>(valueFloat(v)));
        return core->nanValue();
    }
  }
}

}  // namespace

ScriptValue valueToNumberValue(VmCore* core, ScriptValue v) { return toNumberValue(core, v, false); }

ScriptValue valueToNumeric(VmCore* core, ScriptValue v) { return toNumberValue(core, v, true); }

float valueToFloat(ScriptValue v) {
  if (valueTag(v) == TAG_SPECIAL) {
    if (isFloatValue(v)) return valueFloat(v);
    // This bit pattern is a NaN, the float result for undefined.
    return std::bit_cast<float>(uint32_t{0x7FFFFFFF});
  }
  return static_cast<float>(valueToNumber(v));
}

int32_t valueToInt32(ScriptValue v) {
  if (isIntValue(v) || isBooleanValue(v)) {
    // Keeps the low 32 bits, so 4294967298 gives 2. The step through unsigned types makes the
    // truncation explicit.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(valueIntPayload(v))));
  }
  double d = valueToNumber(v);
  int32_t i = doubleToInt32Saturating(d);
  // A result at either limit is ambiguous: it may be the exact value or one that was clamped. 5e9
  // stops at 2147483647 and is converted again by doubleToInt32, while 7.0 returns 7 straight
  // away.
  if (i == INT32_MAX || i == INT32_MIN) return doubleToInt32(d);
  return i;
}

bool valueToBoolean(ScriptValue v) {
  if (isNullOrUndefined(v)) return false;
  switch (valueTag(v)) {
    case TAG_STRING:
      // The length decides, not the content, so the string "0" is true.
      return valueString(v)->length() > 0;
    case TAG_SPECIAL: {
      if (!isFloatValue(v)) return false;
      float f = valueFloat(v);
      return !(f == 0.0f || std::isnan(f));
    }
    case TAG_DOUBLE: {
      double d = valueDouble(v);
      // Zero of either sign and NaN are false; NaN needs its own test because it compares unequal
      // to 0.
      return !(d == 0.0 || std::isnan(d));
    }
    case TAG_BOOLEAN:
      return valueBooleanPayload(v);
    case TAG_INT:
      return valueIntPayload(v) != 0;
    default:  // objects and namespaces
      // Objects are not converted, so one whose default value is false is still true.
      return true;
  }
}

ScriptValue valueToPrimitive(ScriptValue v) {
  if (isObjectValue(v)) return valueObject(v)->defaultValue();
  return v;
}

// ---- VmCore: values and conversions ----------------------------------------

ScriptValue VmCore::nanValue() {
  // Zero marks the value as not yet made. The first call creates the NaN double and later calls
  // share it.
  if (nanValue_ == 0) nanValue_ = newDoubleValue(this, std::numeric_limits<double>::quiet_NaN());
  return nanValue_;
}

String* VmCore::typeOf(ScriptValue v) {
  if (isNullValue(v)) return objectStr;
  switch (valueTag(v)) {
    case TAG_OBJECT: {
      ScriptObject* o = valueObject(v);
      Traits* t = o->traits();
      // Tested before the function check, so XML objects and lists get their own name instead of
      // the general object one.
      if (t && (t->builtinType() == BuiltinType::XML || t->builtinType() == BuiltinType::XMLList)) return xmlStr;
      if (isFunctionObject(o)) return functionStr;
      return objectStr;
    }
    case TAG_NAMESPACE:
      return objectStr;
    case TAG_STRING:
      return stringStr;
    case TAG_SPECIAL:
      return isFloatValue(v) ? floatStr : undefinedStr;
    case TAG_BOOLEAN:
      return booleanStr;
    default:
      return numberStr;
  }
}

// Uses the same cases as valueToString, but passes newly made text through uniqueString, so equal
// text from different values leads to one shared string.
String* VmCore::internValueString(ScriptValue v) {
  if (isNullValue(v)) return nullStr;
  switch (valueTag(v)) {
    case TAG_OBJECT:
      return uniqueString(valueObject(v)->toStringPrimitive());
    case TAG_STRING: {
      String* s = valueString(v);
      return s->isInterned() ? s : uniqueString(s);
    }
    case TAG_NAMESPACE:
      return valueNamespace(v)->uri();
    case TAG_SPECIAL:
      if (isFloatValue(v)) return uniqueString(doubleToString(this, static_cast<double>(valueFloat(v))));
      return undefinedStr;
    case TAG_BOOLEAN:
      return booleanString(valueBooleanPayload(v));
    case TAG_INT: {
      int64_t i = valueIntPayload(v);
      // Integers within 32 bits have a direct lookup; 2147483648 is just outside and goes through
      // the double path.
      if (i >= INT32_MIN && i <= INT32_MAX) return uniqueIntString(static_cast<int32_t>(i));
      return internDoubleString(static_cast<double>(i));
    }
    default:
      return uniqueString(doubleToString(this, valueDouble(v)));
  }
}

}  // namespace qz
