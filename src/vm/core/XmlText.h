#pragma once
// XML text services of the VM: the NCName test and the escaping of element
// text and attribute values used by the E4X instructions and conversions.
#include <cstddef>
#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// True when the units form an NCName of XML 1.0 (Second Edition): the first
/// a Letter or "_", the rest Letters, Digits, CombiningChars, Extenders,
/// "-", "." or "_". Empty text and any colon give false.
bool isXMLNameUnits(const char16_t* units, size_t count);
/// The same for 8-bit (Latin-1) units.
bool isXMLNameUnits(const uint8_t* units, size_t count);
/// isXMLNameUnits of ToString of `value`; null words and undefined give
/// false. May run script (an object's toString).
bool isXMLName(VmCore* core, ScriptValue value);

/// Element text escaping: NUL "&#x0;", "&" "&amp;", "<" "&lt;", ">" "&gt;".
/// With `trim`, leading and trailing tab, line feed, carriage return and
/// space are dropped first. Writes to `writer`.
enum class XmlTrim { No, Yes };
void writeEscapedElementText(TextWriter& writer, const String* s, XmlTrim trim);
/// Attribute escaping: NUL, tab, line feed, carriage return as "&#x..;",
/// double quote "&quot;", "&" "&amp;", "<" "&lt;" (">" stays).
void writeEscapedAttributeValue(TextWriter& writer, const String* s);

/// The escaped element text of `s` as a new String; null gives the empty string.
String* escapeElementText(VmCore* core, const String* s, XmlTrim trim);
/// The escaped attribute text of ToString of `value`. May run script.
String* escapeAttributeValue(VmCore* core, ScriptValue value);
/// The text an E4X element takes for `value`: "null" for null words,
/// "undefined", unescaped ToString of booleans and numbers, the XML text of
/// XML and XMLList objects, else the trimmed escaped element text of its
/// ToString. May run script.
String* toXmlElementText(VmCore* core, ScriptValue value);

/// Hook of the XML classes: the XML text (toXMLString) of `object` when it
/// is an XML or XMLList object, else null. Set once at start-up.
using XmlObjectTextHook = String* (*)(VmCore* core, ScriptObject* object);
void setXmlObjectTextHook(XmlObjectTextHook hook);

}  // namespace qz
