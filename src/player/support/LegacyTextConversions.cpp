/*
 * Classifies and parses NUL-terminated number text and answers two small lookups, keeping no state
 * between calls. The hex and octal tests step over a sign but not white space, so " 0x1" is not
 * hex, while parseIntInRadix skips both.
 */
#include "player/support/LegacyTextConversions.h"

#include <cmath>

#include "memory/base/LegacyNumberText.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {

const char* afterSign(const char* text) { return (*text == '+' || *text == '-') ? text + 1 : text; }

}  // namespace

bool isHexPrefixed(const char* text) {
  if (!text) return false;
  text = afterSign(text);
  return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool isOctalText(const char* text) {
  if (!text) return false;
  text = afterSign(text);
  if (*text != '0') return false;
  for (++text; *text; ++text)
    if (*text < '0' || *text > '7') return false;
  return true;
}

double parseIntInRadix(const char* text, int radix) {
  if (!text || radix < 2 || radix > 36) return NAN;
  bool negative = false;
  const char* p = parseSign(skipLegacyWhiteSpace(text), &negative);
  int d = digitValue36(static_cast<uint8_t>(*p));
  if (d < 0 || d >= radix) return NAN;
  double x = 0;
  // No "0x" prefix is skipped here: "0x1F" in radix 16 stops at the x and gives 0. "-0" gives
  // negative zero.
  for (; (d = digitValue36(static_cast<uint8_t>(*p))) >= 0 && d < radix; ++p) x = x * radix + d;
  return negative ? -x : x;
}

int32_t sortedIntIndexOf(const int32_t* values, uint32_t length, uint32_t guard, int32_t value) {
  if ((length ^ guardCookie()) != guard) integrityCheckFailed();
  uint32_t low = 0;
  uint32_t high = length;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (values[mid] == value) return static_cast<int32_t>(mid);
    if (values[mid] < value)
      low = mid + 1;
    else
      high = mid;
  }
  // The complement keeps a miss at position 0 distinct from a hit there, as it gives -1. Looking
  // for 25 in {10, 20, 30} ends with low = 2 and returns -3.
  return ~static_cast<int32_t>(low);
}

int bitsPerPixelOfFormat(int format) { return format == 0 ? 16 : (format == 1 || format == 2) ? 32 : 0; }

}  // namespace qz
