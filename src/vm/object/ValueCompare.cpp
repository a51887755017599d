// The operators ==, === and < over script values, and the type tests.
#include <atomic>
#include <cmath>

#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

// Stays null until setXmlValueServices installs a table, and the comparisons then skip their XML
// branches. The release store pairs with the acquire load, so a thread that sees the pointer also
// sees what was written to the table before it was stored.
std::atomic<const XmlValueServices*> gXml{nullptr};

// Zero stands both for a non-object and for an object without traits, so valueIsBuiltinType and
// valueBuiltinTypeInSet check for traits themselves before they use the number.
inline uint32_t builtinTypeNumber(ScriptValue v) {
  if (!isObjectValue(v)) return 0;
  Traits* t = valueObject(v)->traits();
  return t ? static_cast<uint32_t>(t->builtinType()) : 0;
}

// A float shares TAG_SPECIAL with undefined, so it has to be recognised by isFloatValue and not by
// its tag.
inline bool isNumericTag(ScriptValue v) { return isIntValue(v) || isDoubleValue(v) || isFloatValue(v); }

// Plain XML objects with simple content compare by their text.
bool hasSimpleXmlContent(const XmlValueServices* xml, ScriptValue v) {
  return xml && builtinTypeNumber(v) == static_cast<uint32_t>(BuiltinType::XML) &&
         xml->hasSimpleContent(valueObject(v));
}

ScriptValue stringsEqual(VmCore* core, ScriptValue a, ScriptValue b) {
  return booleanToValue(String::equals(valueToString(core, a), valueToString(core, b)));
}

// Code-unit order; a proper prefix sorts first.
bool stringLess(const String* a, const String* b) {
  int32_t n = a->length() < b->length() ? a->length() : b->length();
  for (int32_t i = 0; i < n; ++i) {
    char16_t x = a->charCodeAt(i), y = b->charCodeAt(i);
    if (x != y) return x < y;
  }
  return a->length() < b->length();
}

}  // namespace

void setXmlValueServices(const XmlValueServices* services) { gXml.store(services, std::memory_order_release); }
const XmlValueServices* xmlValueServices() { return gXml.load(std::memory_order_acquire); }

// Runs as a loop: a pass either decides the result or replaces one operand with a simpler one and
// starts again. The order of the steps matters, because lists must be unwrapped before tags are
// compared, and XML text must be tried before booleans and objects are converted.
ScriptValue valueEquals(VmCore* core, ScriptValue a, ScriptValue b) {
  const XmlValueServices* xml = xmlValueServices();
  // The operands passed in are reduced to the plain zero word if null, so the tests against 0
  // below recognise them whatever tag they carried.
  if (isNullValue(a)) a = 0;
  if (isNullValue(b)) b = 0;
  for (;;) {
    // 1. An XMLList on either side.
    if (xml) {
      bool aList = builtinTypeNumber(a) == static_cast<uint32_t>(BuiltinType::XMLList);
      bool bList = builtinTypeNumber(b) == static_cast<uint32_t>(BuiltinType::XMLList);
      if (aList || bList) {
        ScriptObject* list = valueObject(aList ? a : b);
        ScriptValue other = aList ? b : a;
        uint32_t n = xml->listLength(list);
        // An empty list equals undefined, but not null: null goes on to the length test below and
        // fails there.
        if (other == kUndefinedValue) return booleanToValue(n == 0);
        if (aList && bList) {
          ScriptObject* list2 = valueObject(b);
          if (xml->listLength(list2) != n) return kFalseValue;
          for (uint32_t i = 0; i < n; ++i) {
            ScriptObject* x = xml->listItem(list, i);
            ScriptObject* y = xml->listItem(list2, i);
            // The same object in both places needs no comparison. Other pairs recurse with the
            // loose rules, and the first unequal pair ends the loop.
            if (x == y) continue;
            if (valueEquals(core, objectToValue(x), objectToValue(y)) != kTrueValue) return kFalseValue;
          }
          return kTrueValue;
        }
        // A list against a non-list is compared through its single item; with none or several
        // there is no item to stand for it. A list holding one XML item with the text 5 is
        // replaced by that item, which then equals the number 5 by text.
        if (n != 1) return kFalseValue;
        ScriptValue item = objectToValue(xml->listItem(list, 0));
        if (aList) a = item; else b = item;
        continue;
      }
    }
    // 2. Same tag.
    uint32_t ta = valueTag(a), tb = valueTag(b);
    if (ta == tb) {
      if (a == 0 && b == 0) return kTrueValue;
      switch (ta) {
        case TAG_OBJECT: {
          if (a == b) return kTrueValue;
          uint32_t typeA = builtinTypeNumber(a), typeB = builtinTypeNumber(b);
          if (xml && typeA == static_cast<uint32_t>(BuiltinType::XML) &&
              typeB == static_cast<uint32_t>(BuiltinType::XML)) {
            void* na = xml->nodeOf(valueObject(a));
            void* nb = xml->nodeOf(valueObject(b));
            bool textA = (xml->nodeKind(na) & 0xE) != 0, textB = (xml->nodeKind(nb) & 0xE) != 0;
            // If one node's kind is in the tested bits and the other object has simple content,
            // their strings decide. Other pairs are left to nodesEqual.
            if ((textA && xml->hasSimpleContent(valueObject(b))) || (textB && xml->hasSimpleContent(valueObject(a)))) {
              return stringsEqual(core, a, b);
            }
            return booleanToValue(xml->nodesEqual(na, core, nb));
          }
          if (xml && typeA == static_cast<uint32_t>(BuiltinType::QName) &&
              typeB == static_cast<uint32_t>(BuiltinType::QName)) {
            ScriptObject* qa = valueObject(a);
            ScriptObject* qb = valueObject(b);
            return booleanToValue(xml->qnameUri(qa) == xml->qnameUri(qb) &&
                                  xml->qnameLocalName(qa) == xml->qnameLocalName(qb));
          }
          return kFalseValue;
        }
        case TAG_STRING:
          if (a == b) return kTrueValue;
          // Identical words have already returned, so at most one side is null here, and it must
          // not reach the dereference below.
          if (a == 0 || b == 0) return kFalseValue;
          return booleanToValue(String::equals(valueString(a), valueString(b)));
        case TAG_NAMESPACE:
          if (a == b) return kTrueValue;
          if (a == 0 || b == 0) return kFalseValue;
          return booleanToValue(valueNamespace(a)->equals(valueNamespace(b)));
        case TAG_SPECIAL: {
          bool fa = isFloatValue(a), fb = isFloatValue(b);
          // Two specials that are not floats are both undefined and so equal, while a float never
          // equals undefined. Two floats compare by value, so a NaN differs from itself.
          if (!fa || !fb) return booleanToValue(!fa && !fb);
          return booleanToValue(valueFloat(a) == valueFloat(b));
        }
        case TAG_BOOLEAN:
        case TAG_INT:
          return booleanToValue(a == b);
        case TAG_DOUBLE:
          // Compares the numbers and not the words: NaN is unequal to itself even in the same
          // word, and 0.0 equals -0.0 although their bits differ.
          return booleanToValue(valueDouble(a) == valueDouble(b));
        default:  // two null words of tag 0
          return kTrueValue;
      }
    }
    // 3. Different tags.
    bool aMissing = a == 0 || (ta == TAG_SPECIAL && !isFloatValue(a));
    bool bMissing = b == 0 || (tb == TAG_SPECIAL && !isFloatValue(b));
    // Null and undefined equal each other here. Null against the integer 0 does not match, since
    // only one side is missing; it passes the conversions below and ends as false.
    if (aMissing && bMissing) return kTrueValue;
    if ((ta == TAG_INT && tb == TAG_DOUBLE) || (ta == TAG_DOUBLE && tb == TAG_INT)) {
      return booleanToValue(valueToNumber(a) == valueToNumber(b));
    }
    if (isNumericTag(a) && isNumericTag(b)) return booleanToValue(valueToNumber(a) == valueToNumber(b));
    if ((isNumericTag(a) && tb == TAG_STRING) || (ta == TAG_STRING && isNumericTag(b))) {
      return booleanToValue(valueToNumber(a) == valueToNumber(b));
    }
    // Must come before the boolean step: XML with the text "true" equals the boolean true as
    // strings, whereas converting the boolean first would compare "true" with "1".
    if (hasSimpleXmlContent(xml, a) || hasSimpleXmlContent(xml, b)) return stringsEqual(core, a, b);
    // A boolean becomes 0 or 1 and the loop runs again. So true equals "1", since the string
    // converts to 1, but not "true", which converts to NaN.
    if (ta == TAG_BOOLEAN) { a = intToValue(valueBooleanPayload(a) ? 1 : 0); continue; }
    if (tb == TAG_BOOLEAN) { b = intToValue(valueBooleanPayload(b) ? 1 : 0); continue; }
    // An object is converted only against a string or a number; the primitive from defaultValue()
    // then goes through the whole loop again.
    if (ta == TAG_OBJECT && (tb == TAG_STRING || isNumericTag(b))) { a = valueObject(a)->defaultValue(); continue; }
    if (tb == TAG_OBJECT && (ta == TAG_STRING || isNumericTag(a))) { b = valueObject(b)->defaultValue(); continue; }
    return kFalseValue;
  }
}

// Converts no operand to another type, apart from widening an integer to compare it with a double.
// Null is settled first, so null and undefined differ here although valueEquals treats them as
// equal.
ScriptValue valueStrictEquals(ScriptValue a, ScriptValue b) {
  // 1. Null words.
  if (isNullValue(a) || isNullValue(b)) return booleanToValue(isNullValue(a) && isNullValue(b));
  uint32_t ta = valueTag(a), tb = valueTag(b);
  // 2. Same tag.
  if (ta == tb) {
    switch (ta) {
      case TAG_OBJECT: {
        if (a == b) return kTrueValue;
        const XmlValueServices* xml = xmlValueServices();
        if (xml && builtinTypeNumber(a) == static_cast<uint32_t>(BuiltinType::XML) &&
            builtinTypeNumber(b) == static_cast<uint32_t>(BuiltinType::XML)) {
          // Two script objects may wrap the same node, so node identity decides. Unlike in
          // valueEquals, equal content in different nodes is not enough.
          return booleanToValue(xml->nodeOf(valueObject(a)) == xml->nodeOf(valueObject(b)));
        }
        return kFalseValue;
      }
      case TAG_STRING:
        return booleanToValue(a == b || String::equals(valueString(a), valueString(b)));
      case TAG_SPECIAL: {
        bool fa = isFloatValue(a), fb = isFloatValue(b);
        if (!fa || !fb) return booleanToValue(!fa && !fb);
        return booleanToValue(valueFloat(a) == valueFloat(b));
      }
      case TAG_DOUBLE:
        return booleanToValue(valueDouble(a) == valueDouble(b));
      default:  // namespaces, booleans, integers
        return booleanToValue(a == b);
    }
  }
  // 3. Different tags: only an integer and a double can meet.
  if (ta == TAG_INT && tb == TAG_DOUBLE) return booleanToValue(static_cast<double>(valueIntPayload(a)) == valueDouble(b));
  if (ta == TAG_DOUBLE && tb == TAG_INT) return booleanToValue(valueDouble(a) == static_cast<double>(valueIntPayload(b)));
  // A float against an integer or a double ends here, so a float 1 is not strictly equal to the
  // integer 1, while valueEquals converts both and finds them equal.
  return kFalseValue;
}

// Has three results: true, false, and undefined when either number is NaN. A caller that negates
// the result to get >= must handle undefined separately. "10" is less than "9" as two strings, but
// "10" against the number 9 compares 10 with 9 and gives false.
ScriptValue valueLessThan(ScriptValue a, ScriptValue b) {
  // 1. The integer fast path: payloads order like the words.
  if (isIntValue(a) && isIntValue(b)) return booleanToValue(static_cast<int64_t>(a) < static_cast<int64_t>(b));
  // 2. Objects become primitives, left first.
  if (isObjectValue(a)) a = valueObject(a)->defaultValue();
  if (isObjectValue(b)) b = valueObject(b)->defaultValue();
  // 3. Two strings compare by code units.
  if (isStringValue(a) && isStringValue(b)) return booleanToValue(stringLess(valueString(a), valueString(b)));
  // 4. Numbers.
  double x = valueToNumber(a);
  double y = valueToNumber(b);
  if (std::isnan(x) || std::isnan(y)) return kUndefinedValue;
  return booleanToValue(x < y);
}

// ---- type tests -------------------------------------------------------------

bool valueIsType(ScriptValue v, Traits* t) {
  // 1. The any type.
  if (!t) return true;
  uint32_t type = static_cast<uint32_t>(t->builtinType());
  auto bit = [](BuiltinType b) { return 1u << static_cast<uint32_t>(b); };
  // 2. Types every value of the tag belongs to.
  uint32_t mask;
  // Null matches just the Null type through the mask and returns false for the others, so it is
  // not an Object here.
  if (isNullValue(v)) {
    mask = bit(BuiltinType::Null);
  } else {
    switch (valueTag(v)) {
      case TAG_OBJECT: mask = bit(BuiltinType::Object); break;
      case TAG_STRING: mask = bit(BuiltinType::Object) | bit(BuiltinType::String); break;
      case TAG_NAMESPACE: mask = bit(BuiltinType::Object) | bit(BuiltinType::Namespace); break;
      case TAG_BOOLEAN: mask = bit(BuiltinType::Object) | bit(BuiltinType::Boolean); break;
      // Integers and doubles both count as Number by tag alone. Whether they are also Int or Uint
      // depends on the value, which is tested further down.
      case TAG_INT:
      case TAG_DOUBLE: mask = bit(BuiltinType::Object) | bit(BuiltinType::Number); break;
      default: mask = 0; break;
    }
  }
  // The range check comes first because shifting a 32-bit value by 32 or more is undefined.
  if (type < 32 && (mask & (1u << type)) != 0) return true;
  if (isNullValue(v)) return false;
  // 3. By tag.
  switch (valueTag(v)) {
    case TAG_OBJECT: {
      Traits* own = valueObject(v)->traits();
      return own && own->isSubtypeOf(t);
    }
    case TAG_SPECIAL:
      return isFloatValue(v) && (t->builtinType() == BuiltinType::Float || t->builtinType() == BuiltinType::Object);
    case TAG_INT: {
      int64_t i = valueIntPayload(v);
      // The payload is wider than 32 bits, so the range decides: 3000000000 is a Uint but not an
      // Int, and -1 is an Int but not a Uint.
      if (t->builtinType() == BuiltinType::Int) return i >= INT32_MIN && i <= INT32_MAX;
      if (t->builtinType() == BuiltinType::Uint) return i >= 0 && i <= UINT32_MAX;
      return false;
    }
    case TAG_DOUBLE: {
      double d = valueDouble(v);
      // Converts to the integer type and back, and accepts the value if nothing was lost: 3.0
      // passes, 3.5 does not, and NaN fails because it equals nothing.
      if (t->builtinType() == BuiltinType::Uint) return d == static_cast<double>(doubleToUint32(d));
      if (t->builtinType() == BuiltinType::Int) return d == static_cast<double>(doubleToInt32(d));
      return false;
    }
    default:
      return false;
  }
}

bool valueIsBuiltinType(ScriptValue v, uint32_t type) {
  return isObjectValue(v) && valueObject(v)->traits() && builtinTypeNumber(v) == type;
}

// Bit n of the mask stands for builtin type number n, so one call can test for several types.
// Non-objects and objects without traits are in no set.
bool valueBuiltinTypeInSet(ScriptValue v, uint32_t mask) {
  if (!isObjectValue(v) || !valueObject(v)->traits()) return false;
  return (mask & (1u << (builtinTypeNumber(v) & 31))) != 0;
}

bool valueTakesObjectKeys(ScriptValue v) {
  if (!isObjectValue(v)) return false;
  Traits* t = valueObject(v)->traits();
  return t && t->hasFlag(kTraitsTableByPointer);
}

ScriptObject* asXMLListObject(ScriptValue v) {
  return valueIsBuiltinType(v, static_cast<uint32_t>(BuiltinType::XMLList)) ? valueObject(v) : nullptr;
}
ScriptObject* asXMLObject(ScriptValue v) {
  return valueIsBuiltinType(v, static_cast<uint32_t>(BuiltinType::XML)) ? valueObject(v) : nullptr;
}
ScriptObject* asQNameObject(ScriptValue v) {
  return valueIsBuiltinType(v, static_cast<uint32_t>(BuiltinType::QName)) ? valueObject(v) : nullptr;
}

// Null means either that the value is not an XML object or that no XML services are installed.
void* xmlNodeOfValue(ScriptValue v) {
  ScriptObject* o = asXMLObject(v);
  const XmlValueServices* xml = xmlValueServices();
  return o && xml ? xml->nodeOf(o) : nullptr;
}

}  // namespace qz
