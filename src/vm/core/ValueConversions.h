#pragma once
// Conversions, comparisons and type tests of script values (ScriptValue.h):
// the ECMAScript ToString / ToNumber / ToInt32 / ToBoolean / ToPrimitive,
// the operators ==, === and <, and the type tests used by coercion and `is`.
//
// Every null word (0..3) behaves like null. A TAG_SPECIAL word other than 4
// that does not point into a float-box page reads as undefined.
//
// Conversions never raise errors by themselves; those that reach an object's
// default value (valueToNumber, valueToString, valueToPrimitive, valueEquals,
// valueLessThan, valueToInt32 and the ones built on them) may run script code
// and so may throw and may collect. Those taking a VmCore may allocate.

#include <cmath>
#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

// ---- Constructors -----------------------------------------------------------

/// A boxed double (a collected object of no kind) holding `d`; tag 7.
/// Call while the core's GC is entered.
ScriptValue newDoubleValue(VmCore* core, double d);
/// A boxed float from the GC's float allocator (page tag 1); tag 4.
ScriptValue newFloatValue(GC* gc, float f);

/// TAG_INT when `d` is an int32 and not -0; otherwise a new boxed double
/// (NaN included). Allocates only in the second case. Wider integers stay
/// boxed: int32ValueAddInt saturates a boxed double where it wraps an int
/// word. In line, so a number result of compiled code (a comparator's
/// difference) takes the unboxed test without a call.
inline ScriptValue doubleToValue(VmCore* core, double d) {
  // The range test also rejects NaN.
  if (d >= -2147483648.0 && d < 2147483648.0) {
    const int32_t i = static_cast<int32_t>(d);
    if (static_cast<double>(i) == d && !(i == 0 && std::signbit(d))) return intToValue(i);
  }
  return newDoubleValue(core, d);
}
/// The sum of a numeric value (TAG_INT or TAG_DOUBLE) and `delta`: a TAG_INT
/// sum stays TAG_INT while -2^53 <= sum < 2^53.
ScriptValue numberValueAddInt(VmCore* core, ScriptValue v, int32_t delta);
/// TAG_INT of the 32-bit wrapped sum of v's integer form and `delta`. Doubles
/// and floats are truncated with saturation (NaN as 0), not ToInt32; values
/// other than numbers and booleans go through valueToInt32 (may run script).
ScriptValue int32ValueAddInt(ScriptValue v, int32_t delta);

// ---- Conversions --------------------------------------------------------------

/// ToString; never null. May run script (an object's toString / valueOf).
String* valueToString(VmCore* core, ScriptValue v);
/// Null for null words and undefined, else valueToString.
String* valueToStringOrNull(VmCore* core, ScriptValue v);
/// Shortest digits that read back as `d` (the VM's number-to-text rule).
String* doubleToString(VmCore* core, double d);

/// ToNumber of any value. May run script (an object's default value).
double valueToNumberOfAny(ScriptValue v);
/// ToNumber. May run script (an object's default value). An int and a boxed
/// double, the commonest, in line.
inline double valueToNumber(ScriptValue v) {
  if (isIntValue(v)) return static_cast<double>(valueIntPayload(v));
  if (isDoubleValue(v)) return valueDouble(v);
  return valueToNumberOfAny(v);
}
/// ToNumber as a TAG_INT or TAG_DOUBLE value; undefined gives the core's NaN.
ScriptValue valueToNumberValue(VmCore* core, ScriptValue v);
/// valueToNumberValue, except that a float stays a float.
ScriptValue valueToNumeric(VmCore* core, ScriptValue v);
/// The float itself for a float, float NaN for undefined, else the narrowed
/// valueToNumber.
float valueToFloat(ScriptValue v);

/// ToInt32. Booleans and TAG_INT give their payload's low 32 bits.
int32_t valueToInt32(ScriptValue v);
/// ECMA-262 ToInt32.
int32_t doubleToInt32(double d);
/// ToUint32: the same 32 bits as doubleToInt32, unsigned.
uint32_t doubleToUint32(double d);
/// Truncation toward zero with saturation at the int32 limits, NaN as 0.
int32_t doubleToInt32Saturating(double d);

/// ToBoolean. Never runs script.
bool valueToBoolean(ScriptValue v);
/// ToBoolean as the word 13 or 5.
inline ScriptValue booleanValue(ScriptValue v) { return valueToBoolean(v) ? kTrueValue : kFalseValue; }
/// An object's default value (number hint); every other value unchanged.
ScriptValue valueToPrimitive(ScriptValue v);

// ---- Comparisons --------------------------------------------------------------

/// Abstract equality (==), with the E4X rules for XML operands: 13 or 5.
ScriptValue valueEquals(VmCore* core, ScriptValue a, ScriptValue b);
/// Strict equality (===): 13 or 5. Never runs script.
ScriptValue valueStrictEquals(ScriptValue a, ScriptValue b);
/// a < b: 13, 5, or undefined (4) when either side converts to NaN.
ScriptValue valueLessThan(ScriptValue a, ScriptValue b);

// ---- Type tests ---------------------------------------------------------------

/// Whether `v` belongs to type `t` (null = the any type, always true).
bool valueIsType(ScriptValue v, Traits* t);
/// The object's Traits builtin type equals `type`; false for non-objects.
bool valueIsBuiltinType(ScriptValue v, uint32_t type);
/// Bit (builtin type & 31) of `mask` is set; false for non-objects.
bool valueBuiltinTypeInSet(ScriptValue v, uint32_t mask);
/// The object's class takes object-valued property names itself.
bool valueTakesObjectKeys(ScriptValue v);
ScriptObject* asXMLListObject(ScriptValue v);
ScriptObject* asXMLObject(ScriptValue v);
ScriptObject* asQNameObject(ScriptValue v);
/// The underlying node of an XML object; null otherwise.
void* xmlNodeOfValue(ScriptValue v);

// ---- XML hooks ----------------------------------------------------------------

/// What the comparisons need of the XML classes, which live above the VM
/// core. The XML code installs one table at start-up. Without it, objects of
/// the XML builtin types compare like plain objects.
struct XmlValueServices {
  uint32_t (*listLength)(ScriptObject* list);
  /// Item `index` (< length) as an XML object.
  ScriptObject* (*listItem)(ScriptObject* list, uint32_t index);
  void* (*nodeOf)(ScriptObject* xml);
  /// The node's kind value (bits 0x2, 0x4, 0x8 select comparison by string).
  uint32_t (*nodeKind)(void* node);
  bool (*hasSimpleContent)(ScriptObject* xml);
  bool (*nodesEqual)(void* node, VmCore* core, void* other);
  /// A QName's URI word (below 4 when null) and local name.
  ScriptValue (*qnameUri)(ScriptObject* qname);
  String* (*qnameLocalName)(ScriptObject* qname);
};

/// Installs the hooks (null to remove).
void setXmlValueServices(const XmlValueServices* services);
const XmlValueServices* xmlValueServices();

}  // namespace qz
