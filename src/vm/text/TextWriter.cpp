#include "vm/text/TextWriter.h"

#include <cstring>

#include "vm/core/String.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/numbers/NumberFormat.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/text/Utf8Codec.h"

namespace qz {

namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

}  // namespace

void TextWriter::setCollectedStream(CollectedOutputStream* stream) {
  // The writer may be a field of a collected object (the core's console
  // writer is not, but an object may embed one): storePointerAt finds the
  // container when there is one and is a plain store otherwise.
  GC::storePointerAt(&collected_, stream);
  plain_ = nullptr;
}

TextWriter& TextWriter::write(const char* bytes, size_t length) {
  if (collected_) {
    collected_->writeBytes(bytes, length);
  } else if (plain_) {
    plain_->writeBytes(bytes, length);
  }
  return *this;
}

TextWriter& TextWriter::write(const char* text) {
  if (!text) return *this;
  if (collected_) {
    collected_->writeText(text);
  } else if (plain_) {
    plain_->writeText(text);
  }
  return *this;
}

TextWriter& TextWriter::writeChar(char c) {
  if (c == 0) return *this;
  return write(&c, 1);
}

TextWriter& TextWriter::writeCodePoint(uint32_t codePoint) {
  if (codePoint == 0) return *this;
  uint8_t bytes[6];
  int n = encodeUtf8Sequence(static_cast<int32_t>(codePoint), bytes);
  if (n > 0) write(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  return *this;
}

TextWriter& TextWriter::writeUtf16(const char16_t* units, size_t count) {
  for (size_t i = 0; i < count; ++i) writeCodePoint(units[i]);
  return *this;
}

TextWriter& TextWriter::writeInt32(int32_t value) {
  if (value == 0) return write("0", 1);
  if (value == 1) return write("1", 1);
  char buffer[12];
  size_t length = sizeof buffer;
  const char* digits = formatInteger(value, buffer, &length, 10, false);
  return digits ? write(digits, length) : *this;
}

TextWriter& TextWriter::writeUint32(uint32_t value) {
  if (value == 0) return write("0", 1);
  if (value == 1) return write("1", 1);
  char buffer[12];
  size_t length = sizeof buffer;
  const char* digits = formatInteger(value, buffer, &length, 10, true);
  return digits ? write(digits, length) : *this;
}

TextWriter& TextWriter::writeInt64(int64_t value) {
  if (value == 0) return write("0", 1);
  if (value == 1) return write("1", 1);
  char buffer[65];
  size_t length = sizeof buffer;
  const char* digits = formatInteger(value, buffer, &length, 10, false);
  return digits ? write(digits, length) : *this;
}

TextWriter& TextWriter::writeUint64(uint64_t value) {
  if (value == 0) return write("0", 1);
  if (value == 1) return write("1", 1);
  char buffer[65];
  size_t length = sizeof buffer;
  const char* digits = formatInteger(static_cast<int64_t>(value), buffer, &length, 10, true);
  return digits ? write(digits, length) : *this;
}

TextWriter& TextWriter::writeHexDigit(uint32_t value) {
  return write(&kUpperHexDigits[value & 0xF], 1);
}

TextWriter& TextWriter::writeHexByte(uint8_t value) {
  char digits[2] = {kUpperHexDigits[value >> 4], kUpperHexDigits[value & 0xF]};
  return write(digits, 2);
}

TextWriter& TextWriter::writeHex16(uint16_t value) {
  char digits[4];
  for (int i = 0; i < 4; ++i) digits[i] = kUpperHexDigits[(value >> (12 - 4 * i)) & 0xF];
  return write(digits, 4);
}

TextWriter& TextWriter::writeHex64(uint64_t value) {
  char digits[16];
  for (int i = 0; i < 16; ++i) digits[i] = kUpperHexDigits[(value >> (60 - 4 * i)) & 0xF];
  return write(digits, 16);
}

TextWriter& TextWriter::writeHexLower(uint64_t value) {
  char buffer[65];
  size_t length = sizeof buffer;
  const char* digits = formatInteger(static_cast<int64_t>(value), buffer, &length, 16, true);
  return digits ? write(digits, length) : *this;
}

TextWriter& TextWriter::writeDouble(double value) {
  // Only the fixed mode reads behaviour flags, so none are needed here.
  NumberText text = formatDouble(NumberFormatMode::Shortest, 15, value, 0);
  return write(text.chars, text.length);
}

TextWriter& TextWriter::write(const String* s) {
  if (!s) return write("(null)");
  const int32_t length = s->length();
  if (s->is16Bit()) return writeUtf16(s->units16(), static_cast<size_t>(length));
  // 8-bit units: runs below 0x80 go out as they are, Latin-1 units as two
  // bytes each. An ASCII string is one write.
  const uint8_t* units = s->units8();
  int32_t i = 0;
  while (i < length) {
    int32_t run = i;
    while (i < length && units[i] < 0x80) ++i;
    if (i > run) write(reinterpret_cast<const char*>(units + run), static_cast<size_t>(i - run));
    if (i < length) writeCodePoint(units[i++]);
  }
  return *this;
}

TextWriter& TextWriter::write(const Namespace* ns) {
  if (!ns) return write("null");
  return write(ns->uri());
}

TextWriter& TextWriter::write(const NamespaceSet* set) {
  if (!set) return write("null");
  printNamespaceSet(*this, set);
  return *this;
}

TextWriter& TextWriter::write(const Multiname& name) {
  name.print(*this, MultinameForm::Full);
  return *this;
}

TextWriter& TextWriter::write(const Traits* traits) {
  if (!traits) return write("*");
  traits->print(*this);
  return *this;
}

TextWriter& TextWriter::write(const MethodInfo* method) {
  if (!method) return write("null");
  // printName may format and cache the method's name.
  const_cast<MethodInfo*>(method)->printName(*this);
  return *this;
}

TextWriter& TextWriter::write(const ScriptObject* object) {
  if (!object) return write("null");
  const_cast<ScriptObject*>(object)->debugPrint(*this);
  return *this;
}

TextWriter& TextWriter::writeValue(ScriptValue value) {
  if (isNullValue(value)) return write("null");
  switch (valueTag(value)) {
    case TAG_OBJECT:
      return write(valueObject(value));
    case TAG_STRING:
      writeChar('"');
      write(valueString(value));
      return writeChar('"');
    case TAG_NAMESPACE:
      return write(valueNamespace(value));
    case TAG_SPECIAL:
      if (value == kUndefinedValue) return write("undefined");
      return writeDouble(static_cast<double>(valueFloat(value)));
    case TAG_BOOLEAN:
      return write(valueBooleanPayload(value) ? "true" : "false");
    case TAG_INT:
      return writeInt64(valueIntPayload(value));
    default:
      return writeDouble(valueDouble(value));
  }
}

TextWriter& TextWriter::formatMessage(const char* templateText, const String* a1, const String* a2,
                                      const String* a3) {
  if (!templateText) return *this;
  const char* p = templateText;
  while (*p) {
    // Copy the run up to the next '%' in one write.
    const char* run = p;
    while (*p && *p != '%') ++p;
    if (p > run) write(run, static_cast<size_t>(p - run));
    if (!*p) break;
    ++p;  // past '%'
    if (!*p) break;  // a final '%' ends the text
    const String* arg = nullptr;
    switch (*p) {
      case '1': arg = a1; break;
      case '2': arg = a2; break;
      case '3': arg = a3; break;
      default: break;
    }
    if (arg) write(arg);
    ++p;
  }
  return *this;
}

}  // namespace qz
