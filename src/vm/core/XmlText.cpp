/*
 * Tests text for being an XML name and escapes text for XML output, with one set of templates
 * serving both 8-bit and 16-bit strings. Functions that take a String pick the unit width once and
 * hand the raw units down. Element and attribute escaping share one writing loop and differ in the
 * entity function passed to it, and in trimming, which only element text can have. The conversion
 * to element text sits on top: it offers objects to an installed hook first, then falls back to
 * ToString, trimming and escaping.
 */
#include "vm/core/XmlText.h"

#include <algorithm>
#include <atomic>

#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/text/StringBuilder.h"

namespace qz {

namespace {

struct UnitRange {
  char16_t first;
  char16_t last;
};

#include "vm/core/internal/XmlNameRanges.inc"

// Binary search, so the table must be in ascending order without overlaps; otherwise units are
// missed. Given ranges 0x41-0x5A and 0x61-0x7A, unit 0x5F lands on the second range, whose first
// is above it, and the answer is false.
template <size_t N>
bool inRanges(const UnitRange (&ranges)[N], char16_t unit) {
  // The first range whose end is not below the unit.
  const UnitRange* r =
      std::lower_bound(ranges, ranges + N, unit, [](const UnitRange& a, char16_t u) { return a.last < u; });
  return r != ranges + N && r->first <= unit;
}

template <class Unit>
bool isNCName(const Unit* units, size_t count) {
  if (count == 0 || !inRanges(kNameStartRanges, units[0])) return false;
  for (size_t i = 1; i < count; ++i) {
    if (!inRanges(kNameRanges, units[i])) return false;
  }
  return true;
}

bool isXmlSpace(char16_t u) { return u == 9 || u == 10 || u == 13 || u == 32; }

/// The entity of a unit that element text must escape, else null.
const char* elementEntity(char16_t u) {
  switch (u) {
    case 0: return "&#x0;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

const char* attributeEntity(char16_t u) {
  switch (u) {
    case 0: return "&#x0;";
    case 9: return "&#x9;";
    case 10: return "&#xA;";
    case 13: return "&#xD;";
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    default: return nullptr;
  }
}

/// Writes units [begin, end) with `entity` replacements; runs of plain ASCII
/// go out in one write.
template <class Unit>
void writeEscaped(TextWriter& w, const Unit* units, size_t begin, size_t end, const char* (*entity)(char16_t)) {
  char run[64];
  size_t used = 0;
  auto flush = [&] {
    if (used) w.write(run, used);
    used = 0;
  };
  for (size_t i = begin; i < end; ++i) {
    const char16_t u = units[i];
    // Entities are looked up before the ASCII test because the units to escape are themselves
    // below 0x80 and would otherwise be copied raw.
    if (const char* e = entity(u)) {
      // Pending ASCII must go out before the entity, or the output would change order.
      flush();
      w.write(e);
    } else if (u < 0x80) {
      run[used++] = static_cast<char>(u);
      // Emptying a full buffer here keeps the next store within its 64 bytes.
      if (used == sizeof run) flush();
    } else {
      flush();
      w.writeCodePoint(u);
    }
  }
  flush();
}

template <class Unit>
void writeElementUnits(TextWriter& w, const Unit* units, size_t length, XmlTrim trim) {
  size_t begin = 0;
  size_t end = length;
  // The second loop stops at begin, so text of spaces alone leaves an empty range and writes
  // nothing. For two spaces, "a b" and a line feed, begin becomes 2 and end 5, and the inner space
  // stays.
  if (trim == XmlTrim::Yes) {
    while (begin < end && isXmlSpace(units[begin])) ++begin;
    while (end > begin && isXmlSpace(units[end - 1])) --end;
  }
  writeEscaped(w, units, begin, end, elementEntity);
}

// Null until a hook is installed. The release store pairs with the acquire load in
// toXmlElementText, so a thread that sees the hook also sees what was written before it was set.
std::atomic<XmlObjectTextHook> gXmlObjectTextHook{nullptr};

}  // namespace

bool isXMLNameUnits(const char16_t* units, size_t count) { return isNCName(units, count); }
bool isXMLNameUnits(const uint8_t* units, size_t count) { return isNCName(units, count); }

bool isXMLName(VmCore* core, ScriptValue value) {
  // Must come before the conversion: ToString would give "null" or "undefined", and both are
  // well-formed names.
  if (isNullOrUndefined(value)) return false;
  const String* s = valueToString(core, value);
  if (!s) return false;
  const size_t n = static_cast<size_t>(s->length());
  return s->is16Bit() ? isNCName(s->units16(), n) : isNCName(s->units8(), n);
}

void writeEscapedElementText(TextWriter& w, const String* s, XmlTrim trim) {
  if (!s) return;
  const size_t n = static_cast<size_t>(s->length());
  if (s->is16Bit()) {
    writeElementUnits(w, s->units16(), n, trim);
  } else {
    writeElementUnits(w, s->units8(), n, trim);
  }
}

void writeEscapedAttributeValue(TextWriter& w, const String* s) {
  if (!s) return;
  const size_t n = static_cast<size_t>(s->length());
  if (s->is16Bit()) {
    writeEscaped(w, s->units16(), 0, n, attributeEntity);
  } else {
    writeEscaped(w, s->units8(), 0, n, attributeEntity);
  }
}

String* escapeElementText(VmCore* core, const String* s, XmlTrim trim) {
  if (!s) return core->emptyString();
  StringBuilder sb(core);
  writeEscapedElementText(sb, s, trim);
  return sb.toString();
}

String* escapeAttributeValue(VmCore* core, ScriptValue value) {
  const String* s = valueToString(core, value);
  StringBuilder sb(core);
  writeEscapedAttributeValue(sb, s);
  return sb.toString();
}

void setXmlObjectTextHook(XmlObjectTextHook hook) { gXmlObjectTextHook.store(hook, std::memory_order_release); }

String* toXmlElementText(VmCore* core, ScriptValue value) {
  // Null is handled before the tag switch, so the hook is not called for a null object.
  if (isNullValue(value)) return core->nullStr;
  if (isUndefinedValue(value)) return core->undefinedStr;
  switch (valueTag(value)) {
    case TAG_OBJECT:
      if (XmlObjectTextHook hook = gXmlObjectTextHook.load(std::memory_order_acquire)) {
        // A null result means the object is not XML; it then falls through and is treated like a
        // string.
        if (String* text = hook(core, valueObject(value))) return text;
      }
      [[fallthrough]];
    case TAG_STRING:
    case TAG_NAMESPACE:
      return escapeElementText(core, valueToString(core, value), XmlTrim::Yes);
    default:
      // Booleans, numbers and floats need no escaping.
      return valueToString(core, value);
  }
}

}  // namespace qz
