/*
 * Converts UTF-16 text to 32-bit integers and back, and reads yes/no words from C text. Integer
 * digits are worked out here, while floating-point text goes through the memory layer's C-text
 * routines and is then widened or tested. Callers supply the output buffers, which must hold the
 * header's full capacity.
 */
#include "player/NumberText.h"

#include "memory/base/CStringUtil.h"

namespace qz {

namespace {

bool isLegacyBlank(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

}  // namespace

bool parseIntegerInRadixWide(const char16_t* text, int32_t* out, int radix, TrailingText trailing) {
  // 1. A radix outside 2..36, or no text, fails.
  if (!text || !out || radix < 2 || radix > 36) return false;
  // 2. White space, then one optional sign.
  while (isLegacyBlank(*text)) ++text;
  bool negative = false;
  if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
  // 3. Nothing left.
  if (!*text) return false;
  // 4. Digits below the radix, wrapping in 32 bits. Units above 0x7F are
  //    never digits.
  const char16_t* first = text;
  uint32_t value = 0;
  // "7fz" in radix 16 gives 7 * 16 + 15 = 127 and stops at 'z'; `trailing` then decides whether
  // that counts.
  for (int d; *text < 0x80 && (d = digitValue36(*text)) >= 0 && d < radix; ++text)
    value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(d);
  // Negating while unsigned lets "-2147483648" through without signed overflow.
  const int32_t signedValue = static_cast<int32_t>(negative ? 0u - value : value);
  // 5. The end of the text, or another unit.
  if (!*text) {
    *out = signedValue;
    return true;
  }
  if (trailing == TrailingText::Refused) return false;
  *out = signedValue;
  // Text without a digit fails even here, with `*out` already set to 0.
  return text != first;
}

bool integerToWideStringInRadix(int32_t value, char16_t* buffer, int radix) {
  if (radix < 2 || radix > 36) return false;
  // Radix 2 needs the most digits, 32; the sign goes straight to `buffer`.
  char16_t digits[33];
  int count = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Runs at least once, so 0 gives "0"; digits come lowest first and are copied out in reverse.
  do {
    digits[count++] = static_cast<char16_t>("0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<uint32_t>(radix)]);
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude);
  if (value < 0) *buffer++ = u'-';
  while (count) *buffer++ = digits[--count];
  *buffer = 0;
  return true;
}

void legacyNumberToWideString(char16_t* buffer, double value) {
  char text[kLegacyNumberTextCapacity];
  const int32_t length = formatLegacyNumber(value, text);
  for (int32_t i = 0; i <= length; ++i) buffer[i] = static_cast<char16_t>(text[i]);
}

bool parseYesNoText(const char* text) {
  if (!text) return false;
  double number = 0;
  if (parseDecimalCString(text, &number, TrailingText::Allowed)) return number != 0;
  return compareIgnoreCase(text, "true") == 0 || compareIgnoreCase(text, "yes") == 0;
}

}  // namespace qz
