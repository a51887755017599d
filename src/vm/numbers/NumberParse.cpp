#include "vm/numbers/NumberParse.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>


namespace qz {

namespace {

constexpr double kPowersOf10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Significant digits kept exactly; every later digit only matters through
// whether it is non-zero, which a final 1 stands for. 800 is past the 768
// digits an exact halfway point between doubles can need.
constexpr int kMaxExactDigits = 800;

// Exponents are saturated here so that absurd ones cannot overflow int.
constexpr int32_t kExponentLimit = 100000000;

bool isParseWhiteSpace(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
         c == 0x2029 || c == 0x205F || c == 0x3000;
}

bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }

template <typename Unit>
struct Reader {
  const Unit* units;
  size_t length;
  uint32_t at(size_t i) const { return i < length ? static_cast<uint32_t>(units[i]) : 0; }
  size_t skipWhite(size_t i) const {
    while (i < length && isParseWhiteSpace(at(i))) ++i;
    return i;
  }
};

// Nearest double (ties to even) of the decimal digits `digits` (no leading
// zero) times 10^n, by the library's correctly rounded reader.
double exactDecimal(char* digits, int digitCount, int64_t n) {
  // Far outside the double range either way; also keeps the exponent text short.
  if (n + digitCount > 310) return HUGE_VAL;
  if (n + digitCount < -330) return 0;
  char* p = digits + digitCount;
  *p++ = 'e';
  p = std::to_chars(p, p + 12, n).ptr;
  double value = 0;
  const auto [end, error] = std::from_chars(digits, p, value, std::chars_format::scientific);
  if (error == std::errc::result_out_of_range) return n + digitCount > 0 ? HUGE_VAL : 0;
  (void)end;
  return value;
}

template <typename Unit>
bool parseDecimalImpl(const Reader<Unit>& s, double* out, bool strict, uint32_t flags) {
  // 1. Leading white space; empty text.
  size_t i = s.skipWhite(0);
  if (i >= s.length) {
    *out = 0;
    return strict;
  }
  // 2. Sign, integer digits, fraction. A NUL where a digit could stand ends
  // the text there.
  size_t end = s.length;
  const size_t signPos = i;
  bool negative = false;
  if (s.at(i) == '+' || s.at(i) == '-') {
    negative = s.at(i) == '-';
    ++i;
  }
  const size_t mantissaStart = i;
  int mantissaDigits = 0;
  while (i < end && isDigit(s.at(i))) {
    ++i;
    ++mantissaDigits;
  }
  if (i < end && s.at(i) == 0) end = i;
  if (i < end && s.at(i) == '.') {
    ++i;
    while (i < end && isDigit(s.at(i))) {
      ++i;
      ++mantissaDigits;
    }
    if (i < end && s.at(i) == 0) end = i;
  }
  // 3. Exponent.
  int32_t exponent = 0;
  if (mantissaDigits > 0 && i < end && (s.at(i) == 'e' || s.at(i) == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < end && (s.at(i) == '+' || s.at(i) == '-')) {
      expNegative = s.at(i) == '-';
      ++i;
    }
    const size_t expStart = i;
    while (i < end && isDigit(s.at(i))) {
      if (exponent < kExponentLimit) exponent = exponent * 10 + static_cast<int32_t>(s.at(i) - '0');
      ++i;
    }
    if (i < end && s.at(i) == 0) end = i;
    if (i == expStart && expNegative) return false;
    if (expNegative) exponent = -exponent;
  }
  const size_t numberEnd = i;
  // 4. Trailing white space; Infinity.
  i = s.skipWhite(i);
  if (mantissaDigits == 0) {
    size_t j = s.skipWhite(mantissaStart);
    static constexpr char kInfinity[] = "Infinity";
    for (int c = 0; c < 8; ++c, ++j) {
      if (s.at(j) != static_cast<uint32_t>(kInfinity[c]) || j >= s.length) return false;
    }
    // Only white space may follow directly; what comes after it is not
    // looked at, in either mode.
    if (j < s.length && !isParseWhiteSpace(s.at(j))) return false;
    *out = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  // 5. Strict text ends here.
  if (strict && i < end) return false;
  // 6. Read the digits again. Every "." restarts the fraction count.
  const size_t scanEnd = (flags & kBehaviorDecimalStopsAtNumberEnd) ? numberEnd : end;
  // The kept digits, a sticky digit and the exponent text ("e-100000000").
  char digits[kMaxExactDigits + 16];
  double small = 0;
  int significant = 0;  // digits after leading zeros
  int kept = 0;
  int droppedIntegerDigits = 0;  // dropped digits that scale the value up
  bool droppedNonZero = false;
  int64_t fractionDigits = 0;
  bool inFraction = false;
  for (size_t j = signPos + (s.at(signPos) == '+' || s.at(signPos) == '-' ? 1 : 0); j < scanEnd; ++j) {
    const uint32_t c = s.at(j);
    if (c == '.') {
      inFraction = true;
      fractionDigits = 0;
      continue;
    }
    if (!isDigit(c)) break;
    const uint32_t d = c - '0';
    if (inFraction) ++fractionDigits;
    if (significant == 0 && d == 0) continue;
    ++significant;
    if (kept < kMaxExactDigits) {
      digits[kept++] = static_cast<char>(c);
      if (significant <= 15) small = small * 10 + d;
    } else {
      if (!inFraction) ++droppedIntegerDigits;
      else --fractionDigits;  // the digit is not in the kept mantissa
      if (d) droppedNonZero = true;
    }
  }
  int64_t n = static_cast<int64_t>(exponent) - fractionDigits + droppedIntegerDigits;
  if (n > kExponentLimit) n = kExponentLimit;
  if (n < -kExponentLimit) n = -kExponentLimit;
  double value;
  if (significant == 0) {
    value = 0;
  } else if (significant <= 15 && n >= -22 && n <= 22) {
    // 7. Both operands exact: one rounding.
    value = n >= 0 ? small * kPowersOf10[n] : small / kPowersOf10[-n];
  } else {
    // 8. Exact conversion. Dropped non-zero digits only break ties, which
    // one more digit 1 past the kept ones does.
    int digitCount = kept;
    if (droppedNonZero) {
      digits[digitCount++] = '1';
      --n;
    }
    value = exactDecimal(digits, digitCount, n);
  }
  // 9. Sign.
  *out = negative ? -value : value;
  return true;
}

int digitValue(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
  return 99;
}

template <typename Unit>
double parseIntegerImpl(const Reader<Unit>& s, int radix, bool strict) {
  // 1. White space and sign.
  size_t i = s.skipWhite(0);
  bool negative = false;
  if (i < s.length && (s.at(i) == '-' || s.at(i) == '+')) {
    negative = s.at(i) == '-';
    ++i;
  }
  // 2. Hexadecimal prefix.
  if (s.length - i >= 2 && s.at(i) == '0' && (s.at(i + 1) == 'x' || s.at(i + 1) == 'X') &&
      (radix == 0 || radix == 16)) {
    radix = 16;
    i += 2;
  }
  // 3. Radix.
  if (radix == 0) radix = 10;
  if (radix < 2 || radix > 36) return NAN;
  // 4. Digits with one fused multiply-add each.
  const size_t digitsStart = i;
  double sum = 0;
  while (i < s.length && digitValue(s.at(i)) < radix) {
    sum = std::fma(sum, radix, digitValue(s.at(i)));
    ++i;
  }
  const size_t digitsEnd = i;
  if (digitsEnd == digitsStart) return NAN;
  // 5. Strict text ends after white space.
  if (strict && s.skipWhite(i) < s.length) return NAN;
  // 6. Exact rounding for power-of-two radices.
  if (sum >= 9007199254740992.0 && (radix & (radix - 1)) == 0) {
    const int bitsPerDigit = __builtin_ctz(static_cast<unsigned>(radix));
    size_t j = digitsStart;
    while (j < digitsEnd && s.at(j) == '0') ++j;
    // Gather bits: 53 kept, then guard, then sticky.
    uint64_t mantissa = 0;
    int bits = 0;
    bool guard = false;
    bool guardSeen = false;
    bool sticky = false;
    int64_t droppedBits = 0;
    for (; j < digitsEnd; ++j) {
      const int d = digitValue(s.at(j));
      for (int b = bitsPerDigit - 1; b >= 0; --b) {
        const int bit = (d >> b) & 1;
        if (bits == 0 && bit == 0 && mantissa == 0) continue;  // leading zero bits
        if (bits < 53) {
          mantissa = mantissa << 1 | static_cast<uint64_t>(bit);
          ++bits;
        } else {
          ++droppedBits;
          if (!guardSeen) {
            guard = bit;
            guardSeen = true;
          } else if (bit) {
            sticky = true;
          }
        }
      }
    }
    if (guard && (sticky || (mantissa & 1))) ++mantissa;
    sum = droppedBits > 2000 ? HUGE_VAL : std::ldexp(static_cast<double>(mantissa), static_cast<int>(droppedBits));
  }
  // 7. Sign (so "-0" gives negative zero).
  return negative ? -sum : sum;
}

template <typename Unit>
double stringToNumberImpl(const Reader<Unit>& s, uint32_t flags) {
  if (s.length == 0) return 0;
  double value;
  if (parseDecimalImpl(s, &value, true, flags)) return value;
  return parseIntegerImpl(s, 0, true);
}

}  // namespace

bool parseDecimal(const char16_t* units, size_t length, double* out, ParseMode mode, uint32_t behaviorFlags) {
  return parseDecimalImpl(Reader<char16_t>{units, length}, out, mode == ParseMode::Strict, behaviorFlags);
}

bool parseDecimal(const char* chars, size_t length, double* out, ParseMode mode, uint32_t behaviorFlags) {
  return parseDecimalImpl(Reader<unsigned char>{reinterpret_cast<const unsigned char*>(chars), length}, out,
                          mode == ParseMode::Strict, behaviorFlags);
}

double parseIntegerDigits(const char16_t* units, size_t length, int radix, ParseMode mode) {
  return parseIntegerImpl(Reader<char16_t>{units, length}, radix, mode == ParseMode::Strict);
}

double parseIntegerDigits(const char* chars, size_t length, int radix, ParseMode mode) {
  return parseIntegerImpl(Reader<unsigned char>{reinterpret_cast<const unsigned char*>(chars), length}, radix,
                          mode == ParseMode::Strict);
}

double stringToNumber(const char16_t* units, size_t length, uint32_t behaviorFlags) {
  return stringToNumberImpl(Reader<char16_t>{units, length}, behaviorFlags);
}

double stringToNumber(const char* chars, size_t length, uint32_t behaviorFlags) {
  return stringToNumberImpl(Reader<unsigned char>{reinterpret_cast<const unsigned char*>(chars), length},
                            behaviorFlags);
}

double toIntegerValue(double value) {
  if (value > -2147483648.0 && value < 2147483648.0 && value == static_cast<double>(static_cast<int32_t>(value))) {
    return value;
  }
  if (isNaNDouble(value)) return 0;
  if (std::isinf(value) || value == 0) return value;
  return std::trunc(value);
}

}  // namespace qz
