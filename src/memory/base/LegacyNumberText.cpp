#include "memory/base/LegacyNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "memory/base/CStringUtil.h"

namespace qz {

namespace {

bool isLegacyBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char* legacyNumberToCString(double value) {
  if (std::isnan(value)) return copyCString("NaN");
  if (std::isinf(value)) return copyCString(value > 0 ? "Infinity" : "-Infinity");
  char text[40];
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    // Integral values print without fraction or exponent; -0 prints as 0.
    std::snprintf(text, sizeof text, "%.0f", value == 0 ? 0.0 : value);
  } else {
    // Shortest text of at most 15 significant digits, without the locale.
    auto r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, 15);
    *r.ptr = 0;
    // Exponents print without leading zeros: "1e-7", "1e+20".
    if (char* e = std::strchr(text, 'e')) {
      char* digits = e + 2;
      char* first = digits;
      while (*first == '0' && first[1]) ++first;
      std::memmove(digits, first, std::strlen(first) + 1);
    }
  }
  return copyCString(text);
}

bool parseDecimalCString(const char* text, double* out, TrailingText trailing) {
  if (!text || !out) return false;
  while (isLegacyBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // The number must start with a digit, or a point followed by one; this
  // keeps "inf" and "nan" out, which from_chars would take.
  if (!isDigit(text[0]) && !(text[0] == '.' && isDigit(text[1]))) return false;
  double value = 0;
  const char* end = text + std::strlen(text);
  auto r = std::from_chars(text, end, value, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return false;
  // Out-of-range values saturate the way strtod's do.
  if (r.ec == std::errc::result_out_of_range) {
    const char* e = text;
    while (isDigit(*e) || *e == '.') ++e;
    bool tiny = false;
    if (*e == 'e' || *e == 'E') tiny = e[1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  }
  if (trailing == TrailingText::Refused && r.ptr != end) return false;
  *out = negative ? -value : value;
  return true;
}

bool parseIntegerInRadix(const char* text, int32_t* out, int radix, TrailingText trailing) {
  if (!text || !out || radix < 2 || radix > 36) return false;
  while (isLegacyBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  const char* start = text;
  for (;; ++text) {
    int digit = hexDigitValue(*text);
    if (digit < 0) {
      const char c = static_cast<char>(asciiToLower(static_cast<uint8_t>(*text)));
      digit = c >= 'g' && c <= 'z' ? c - 'a' + 10 : -1;
    }
    if (digit < 0 || digit >= radix) break;
    value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
  }
  if (text == start) return false;
  if (trailing == TrailingText::Refused && *text) return false;
  *out = static_cast<int32_t>(negative ? 0u - value : value);
  return true;
}

}  // namespace qz
