#include "memory/base/LegacyNumberText.h"

#include <cmath>
#include <cstring>

#include "memory/base/CStringUtil.h"

namespace qz {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents beyond this already give infinity or zero; clamping keeps the
// sums in range for texts with absurd exponents or digit runs.
constexpr int64_t kExponentClamp = 100000;

int64_t clampExponent(int64_t n) { return n > kExponentClamp ? kExponentClamp : n < -kExponentClamp ? -kExponentClamp : n; }

}  // namespace

const char* skipLegacyWhiteSpace(const char* text) {
  if (!text) return nullptr;
  while (*text == '\t' || *text == '\n' || *text == '\r' || *text == ' ') ++text;
  return text;
}

const char* parseSign(const char* text, bool* negative) {
  *negative = false;
  if (text && (*text == '+' || *text == '-')) *negative = *text++ == '-';
  return text;
}

int digitValue36(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

bool parseIntegerInRadix(const char* text, int32_t* out, int radix, TrailingText trailing) {
  // 1. A radix outside 2..36 fails.
  if (!text || !out || radix < 2 || radix > 36) return false;
  // 2. White space, then one optional sign.
  bool negative = false;
  const char* p = parseSign(skipLegacyWhiteSpace(text), &negative);
  // 3. Nothing left.
  if (!*p) return false;
  // 4. Digits below the radix, wrapping in 32 bits.
  const char* first = p;
  uint32_t value = 0;
  for (int d; (d = digitValue36(static_cast<uint8_t>(*p))) >= 0 && d < radix; ++p)
    value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(d);
  const int32_t signedValue = static_cast<int32_t>(negative ? 0u - value : value);
  // 5. The end of the text, or another character.
  if (!*p) {
    *out = signedValue;
    return true;
  }
  if (trailing == TrailingText::Refused) return false;
  *out = signedValue;
  return p != first;
}

double scaleByPowerOfTen(int32_t n, double x) {
  // Zero or non-finite x stays as it is (and 0 × ∞ never makes a NaN).
  if (n == 0 || x == 0 || !std::isfinite(x)) return x;
  const bool divide = n < 0;
  uint32_t bits = divide ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  // Factors 10, 100, 10^4, 10^8 ..., each the square of the one before;
  // divisions rather than a reciprocal, so 10^-n keeps what exactness it can.
  double factor = 10;
  for (;;) {
    if (bits & 1) x = divide ? x / factor : x * factor;
    bits >>= 1;
    if (!bits) return x;
    factor *= factor;
  }
}

bool parseDecimalCString(const char* text, double* out, TrailingText trailing) {
  if (!text || !out) return false;
  // 1. White space, then one optional sign.
  bool negative = false;
  const char* p = parseSign(skipLegacyWhiteSpace(text), &negative);
  // 2. Integer digits, an optional point with fraction digits, an optional
  //    exponent; an "e" without digits is not an exponent.
  const char* intStart = p;
  while (isDigit(*p)) ++p;
  const int64_t intDigits = p - intStart;
  const char* fracStart = p;
  int64_t fracDigits = 0;
  if (*p == '.') {
    fracStart = ++p;
    while (isDigit(*p)) ++p;
    fracDigits = p - fracStart;
  }
  // 3. A digit before or after the point.
  if (intDigits + fracDigits == 0) return false;
  int64_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    bool expNegative = false;
    const char* q = parseSign(p + 1, &expNegative);
    if (isDigit(*q)) {
      for (; isDigit(*q); ++q) exponent = clampExponent(exponent * 10 + (*q - '0'));
      if (expNegative) exponent = -exponent;
      p = q;
    }
  }
  if (trailing == TrailingText::Refused && *p) return false;
  // 4. Sum digit·10^k from the first digit, k falling by one per digit.
  double value = 0;
  int64_t k = clampExponent(intDigits - 1 + exponent);
  auto addDigits = [&](const char* digits, int64_t count) {
    for (int64_t i = 0; i < count; ++i, --k) {
      const int digit = digits[i] - '0';
      // Zero digits add nothing; skipping them spares the scaling.
      if (digit != 0) value += scaleByPowerOfTen(static_cast<int32_t>(clampExponent(k)), digit);
    }
  };
  addDigits(intStart, intDigits);
  addDigits(fracStart, fracDigits);
  *out = negative ? -value : value;
  return true;
}

char* integerToStringInRadix(int64_t value, int radix) {
  if (radix < 2 || radix > 36) return nullptr;
  char text[66];
  char* p = text + sizeof text;
  *--p = 0;
  // The magnitude as unsigned, so the most negative value prints too.
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<uint64_t>(radix)];
    magnitude /= static_cast<uint64_t>(radix);
  } while (magnitude);
  if (value < 0) *--p = '-';
  return copyCString(p);
}

int32_t formatLegacyNumber(double x, char (&out)[kLegacyNumberTextCapacity]) {
  // 1. NaN and the infinities.
  const char* fixed = std::isnan(x) ? "NaN" : std::isinf(x) ? (x > 0 ? "Infinity" : "-Infinity") : nullptr;
  if (fixed) {
    std::strcpy(out, fixed);
    return static_cast<int32_t>(std::strlen(out));
  }
  // 2. Integral values of 32 bits (but not -2^31) in decimal; -0 prints 0.
  if (x == std::trunc(x) && x > -2147483648.0 && x <= 2147483647.0) {
    int32_t v = static_cast<int32_t>(x);
    char* p = out + kLegacyNumberTextCapacity;
    *--p = 0;
    uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do {
      *--p = static_cast<char>('0' + m % 10);
      m /= 10;
    } while (m);
    if (v < 0) *--p = '-';
    const int32_t length = static_cast<int32_t>(out + kLegacyNumberTextCapacity - 1 - p);
    std::memmove(out, p, static_cast<size_t>(length) + 1);
    return length;
  }
  // 3. Sign, then the decimal exponent estimated from the binary one and
  //    corrected so that d has one integer digit.
  char* p = out;
  if (x < 0) {
    *p++ = '-';
    x = -x;
  }
  int binaryExponent = 0;
  std::frexp(x, &binaryExponent);
  int32_t n = static_cast<int32_t>(std::round((binaryExponent - 1) * 0.301029995663981));
  double d = scaleByPowerOfTen(-n, x);
  if (static_cast<int64_t>(d) == 0) {
    d = scaleByPowerOfTen(1 - n, x);
    n -= 1;
  } else if (d >= 10) {
    d = scaleByPowerOfTen(-n - 1, x);
    n += 1;
  }
  // 4. Digits one at a time after a guard "0" that rounding may carry into.
  //    NOTE: a correction that rounds d up to exactly 10 gives a first
  //    digit of 10; it is written as 9 followed by nines, which the
  //    rounding of step 5 carries back to the right text.
  char* guard = p;
  *p++ = '0';
  auto digit = [&d]() {
    int v = static_cast<int>(d);
    if (v > 9) v = 9;
    d = (d - v) * 10;
    return static_cast<char>('0' + v);
  };
  const bool exponentForm = n < -5 || n > 14;
  if (n < 0 && !exponentForm) {
    // The guard is the "0" of "0.".
    *p++ = '.';
    for (int32_t i = 0; i < -n - 1; ++i) *p++ = '0';
    for (int i = 0; i < 15; ++i) *p++ = digit();
  } else if (!exponentForm) {
    for (int32_t i = 0; i <= n; ++i) *p++ = digit();
    *p++ = '.';
    for (int32_t i = n + 1; i < 15; ++i) *p++ = digit();
  } else {
    *p++ = digit();
    *p++ = '.';
    for (int i = 0; i < 14; ++i) *p++ = digit();
  }
  // 5. Round on the sixteenth significant digit, carrying over nines.
  if (digit() >= '5') {
    for (char* q = p - 1;; --q) {
      if (*q == '.') continue;
      if (*q != '9') {
        ++*q;
        break;
      }
      *q = '0';
    }
  }
  // 6. Trailing zeros, then a trailing point.
  while (p[-1] == '0') --p;
  if (p[-1] == '.') --p;
  if (exponentForm) {
    // 7. A carry into the guard leaves only zeros: the mantissa is 1.
    if (*guard == '1') {
      p = guard;
      *p++ = '1';
      n += 1;
    }
    *p++ = 'e';
    if (n > 0) *p++ = '+';
    char exponentText[16];
    char* e = exponentText + sizeof exponentText;
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    do {
      *--e = static_cast<char>('0' + m % 10);
      m /= 10;
    } while (m);
    if (n < 0) *--e = '-';
    while (e < exponentText + sizeof exponentText) *p++ = *e++;
  }
  *p = 0;
  // 8. The guard goes unless rounding used it or it is the "0" of "0.".
  if (*guard == '0' && guard[1] != '.') {
    std::memmove(guard, guard + 1, static_cast<size_t>(p - guard));
    --p;
  }
  return static_cast<int32_t>(p - out);
}

char* legacyNumberToCString(double value) {
  char text[kLegacyNumberTextCapacity];
  formatLegacyNumber(value, text);
  return copyCString(text);
}

}  // namespace qz
