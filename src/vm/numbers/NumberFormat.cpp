#include "vm/numbers/NumberFormat.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memory/heap/FixedMalloc.h"
#include "vm/numbers/MathUtil.h"
#include "vm/numbers/internal/DigitGenerator.h"

namespace qz {

namespace {

constexpr char kDigitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kWorkCapacity = 380;

NumberText textOf(std::string_view s) {
  NumberText t;
  std::memcpy(t.chars, s.data(), s.size());
  t.length = static_cast<uint32_t>(s.size());
  return t;
}

// The working buffer of one layout. Overflow cannot happen for precisions in
// the callers' ranges; if it does, the process ends rather than write past.
struct WorkBuffer {
  char c[kWorkCapacity];
  size_t len = 0;
  void put(char ch) {
    if (len >= kWorkCapacity) std::abort();
    c[len++] = ch;
  }
};

// One DigitGenerator per call, from the runtime allocator.
struct GeneratorHolder {
  DigitGenerator* g;
  GeneratorHolder(double v, FixedDigits fixed, int p) {
    void* mem = runtimeAlloc(sizeof(DigitGenerator));
    g = new (mem) DigitGenerator(v, fixed, p);
  }
  ~GeneratorHolder() {
    g->~DigitGenerator();
    runtimeFree(g);
  }
  GeneratorHolder(const GeneratorHolder&) = delete;
  GeneratorHolder& operator=(const GeneratorHolder&) = delete;
};

}  // namespace

char* formatInteger(int64_t value, char* buffer, size_t* length, int radix, bool isUnsigned) {
  if (radix < 2 || radix > 36 || !buffer || !length) return nullptr;
  const bool negative = !isUnsigned && value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  size_t pos = *length;
  do {
    if (pos == 0) return nullptr;
    buffer[--pos] = kDigitChars[magnitude % static_cast<unsigned>(radix)];
    magnitude /= static_cast<unsigned>(radix);
  } while (magnitude);
  if (negative) {
    if (pos == 0) return nullptr;
    buffer[--pos] = '-';
  }
  *length = *length - pos;
  return buffer + pos;
}

NumberText formatInt64(int64_t value, int radix) {
  char buffer[65];
  size_t length = sizeof buffer;
  const char* start = formatInteger(value, buffer, &length, radix, false);
  return start ? textOf({start, length}) : NumberText{};
}

NumberText formatInt32(int32_t value, bool isUnsigned) {
  char buffer[12];
  size_t length = sizeof buffer;
  const int64_t wide = isUnsigned ? static_cast<int64_t>(static_cast<uint32_t>(value)) : value;
  const char* start = formatInteger(wide, buffer, &length, 10, false);
  return textOf({start, length});
}

bool formatDoubleRadix(int radix, double value, NumberText* out) {
  if (radix < 2 || radix > 36 || !out) return false;
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1) || std::isinf(magnitude)) {
    // NOTE: callers print NaN and infinities themselves; this guards a direct call.
    *out = textOf(magnitude < 1 ? "0" : (std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity")));
    return true;
  }
  char buffer[1100];
  size_t pos = sizeof buffer;
  double b = std::floor(magnitude);
  const double r = radix;
  while (b != 0) {
    double q = std::floor(b / r);
    double digit = std::fma(-q, r, b);
    // Above 2^53 the quotient can be one off; keep the digit in range.
    if (digit < 0) {
      q -= 1;
      digit += r;
    } else if (digit >= r) {
      q += 1;
      digit -= r;
    }
    if (digit < 0 || digit >= r) digit = 0;
    buffer[--pos] = kDigitChars[static_cast<int>(digit)];
    b = q;
  }
  if (value < 0) buffer[--pos] = '-';
  *out = textOf({buffer + pos, sizeof buffer - pos});
  return true;
}

namespace {

// ToString's layout straight from the standard library's shortest
// round-trip digits: the text the generator's walk gives (the tests hold it
// to that walk), without making a generator or handing out digits one by one.
// `x` is finite, non-zero and no int32.
// NOTE: most numbers of documents are short decimals (prices, scores,
// coordinates). Rounded to 15 significant digits, |x| gives an integer D
// below 10^15 with x ~ D / 10^f; when that quotient (both exact doubles, so
// correctly rounded) gives x back, the decimal reads as x, and since two
// decimals of at most 15 digits never read as the same double in this
// range, D without its trailing zeros holds the shortest digits, those of
// the standard conversion. Otherwise the shortest text needs 16 or 17
// digits and the standard conversion makes it.
bool shortDecimalDigits(double ax, char* d, int* n, int* k) {
  if (!(ax >= 1e-5 && ax < 1e15)) return false;
  // 10^-6 to 10^22; those below 1 are not exact, which may only make the
  // digit count one off (and the check below then fails).
  static constexpr double kPowers[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                       1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                       1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int kZero = 6;  // index of 10^0
  // The digits before the point: 10^(digits - 1) <= ax < 10^digits.
  // ax = m * 2^exponent2 with m in [0.5, 1) (ax is normal here).
  const int exponent2 = static_cast<int>((std::bit_cast<uint64_t>(ax) >> 52) & 0x7FF) - 1022;
  int digits = ((exponent2 - 1) * 78913 >> 18) + 1;  // floor((exponent2 - 1) * log10(2)) + 1
  if (ax >= kPowers[kZero + digits]) ++digits;
  const int f = 15 - digits;
  if (f < 0 || f > 22) return false;
  const double y = ax * kPowers[kZero + f];
  // To the nearest integer (y is below 2^52 whenever the count is right).
  constexpr double kTwo52 = 4503599627370496.0;
  const double shifted = y + kTwo52;  // not folded: the sum rounds
  const double rounded = shifted - kTwo52;
  if (!(rounded < 1e15)) return false;
  if (rounded / kPowers[kZero + f] != ax) return false;
  // Two digits a step, from the last.
  static constexpr char kPairs[] =
      "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
      "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
  // Trailing zeros are no digits of the text: a short decimal's fifteen
  // digits are mostly zeros at the end, cheaper dropped in four tests than
  // written and then stripped one by one.
  auto v = static_cast<uint64_t>(rounded);
  int zeros = 0;
  if (v % 100000000 == 0) {
    v /= 100000000;
    zeros += 8;
  }
  if (v % 10000 == 0) {
    v /= 10000;
    zeros += 4;
  }
  if (v % 100 == 0) {
    v /= 100;
    zeros += 2;
  }
  if (v % 10 == 0) {
    v /= 10;
    zeros += 1;
  }
  char text[16];
  int at = 16;
  for (; v >= 100; v /= 100) {
    at -= 2;
    std::memcpy(text + at, kPairs + 2 * (v % 100), 2);
  }
  if (v >= 10) {
    at -= 2;
    std::memcpy(text + at, kPairs + 2 * v, 2);
  } else {
    text[--at] = static_cast<char>('0' + v);
  }
  const int count = 16 - at;
  std::memcpy(d, text + at, static_cast<size_t>(count));
  *n = count;
  *k = count + zeros - f;
  return true;
}

// The exponent of an exponential text: "e", its sign, one to three digits
// (doubles stay within 10^-324 .. 10^309); `exponent` is not 0.
char* putExponent(char* p, int exponent) {
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  const int a = exponent < 0 ? -exponent : exponent;
  if (a >= 100) *p++ = static_cast<char>('0' + a / 100);
  if (a >= 10) *p++ = static_cast<char>('0' + a / 10 % 10);
  *p++ = static_cast<char>('0' + a % 10);
  return p;
}

// NOTE: every layout below is a few block copies of the digits, not a walk
// over them one character at a time: the walk cost more than finding the
// digits.
NumberText shortestText(double x) {
  NumberText out;  // the one text returned (a second one would be copied out)
  char* p = out.chars;
  if (x < 0) *p++ = '-';
  char d[24];
  int n = 0;
  int k = 0;  // x = 0.d1d2... * 10^k
  if (!shortDecimalDigits(std::fabs(x), d, &n, &k)) {
    // The standard conversion's shortest digits: "D[.DDD]e(+|-)XX[X]",
    // no trailing zeros.
    char text[32];
    const auto converted = std::to_chars(text, text + sizeof text, std::fabs(x), std::chars_format::scientific);
    const char* e = static_cast<const char*>(std::memchr(text, 'e', static_cast<size_t>(converted.ptr - text)));
    int exponent = 0;
    for (const char* c = e + 2; c < converted.ptr; ++c) exponent = exponent * 10 + (*c - '0');
    if (e[1] == '-') exponent = -exponent;
    const auto mantissa = static_cast<size_t>(e - text);  // its digits and point
    if (exponent < -6 || exponent > 20) {
      // Exponential text, the mantissa as the conversion wrote it; above
      // 10^21 at most 15 digits, cut, not rounded.
      const size_t kept = exponent > 20 && mantissa > 16 ? 16 : mantissa;
      std::memcpy(p, text, kept);
      p = putExponent(p + kept, exponent);
      out.length = static_cast<uint32_t>(p - out.chars);
      return out;
    }
    d[0] = text[0];
    n = 1;
    if (mantissa > 2) {
      std::memcpy(d + 1, text + 2, mantissa - 2);
      n = static_cast<int>(mantissa - 1);
    }
    k = exponent + 1;
  }
  while (n > 1 && d[n - 1] == '0') --n;
  if (k >= -5 && k <= 0) {
    std::memcpy(p, "0.00000", static_cast<size_t>(2 - k));
    p += 2 - k;
    std::memcpy(p, d, static_cast<size_t>(n));
    p += n;
  } else if (k >= 1 && k <= 21) {
    if (n <= k) {
      std::memcpy(p, d, static_cast<size_t>(n));
      std::memset(p + n, '0', static_cast<size_t>(k - n));
      p += k;
    } else {
      std::memcpy(p, d, static_cast<size_t>(k));
      p[k] = '.';
      std::memcpy(p + k + 1, d + k, static_cast<size_t>(n - k));
      p += n + 1;
    }
  } else {
    // Exponential: not reached today (the short decimals lie within
    // 10^-5 .. 10^15; the conversion's exponential texts return above).
    const int last = k > 21 && n > 15 ? 15 : n;
    *p++ = d[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, d + 1, static_cast<size_t>(last - 1));
      p += last - 1;
    }
    p = putExponent(p, k - 1);
  }
  out.length = static_cast<uint32_t>(p - out.chars);
  return out;
}

}  // namespace

NumberText formatDouble(NumberFormatMode modeIn, int precision, double x, uint32_t behaviorFlags) {
  if (modeIn == NumberFormatMode::Shortest && x != 0 && std::isfinite(x) &&
      !(x > -2147483648.0 && x < 2147483648.0 && static_cast<double>(static_cast<int32_t>(x)) == x)) {
    return shortestText(x);
  }
  return formatDoubleByDigitWalk(modeIn, precision, x, behaviorFlags);
}

NumberText formatDoubleByDigitWalk(NumberFormatMode modeIn, int precision, double x, uint32_t behaviorFlags) {
  const int mode = static_cast<int>(modeIn);
  // Callers raise RangeError outside 0..21; keep the layouts inside the
  // working buffer whatever they pass.
  int p = precision < 0 ? 0 : (precision > 21 ? 21 : precision);
  if (mode == 2 && p == 0) p = 1;
  // 1. The special values.
  if (isNaNDouble(x)) return textOf("NaN");
  if (const int inf = infinitySign(x)) return textOf(inf > 0 ? "Infinity" : "-Infinity");
  // 2. Integers print through the integer formatter.
  if (mode == 0 && x > -2147483648.0 && x < 2147483648.0) {
    const int32_t i = static_cast<int32_t>(x);
    if (static_cast<double>(i) == x) return formatInt32(i, false);
  }
  // 3. The generator over |x|.
  const bool neg = x < 0;
  // toExponential writes p + 1 digits and rounds on the one after: the
  // generator needs that many places of extra accuracy, or the digit it
  // rounds on may itself be rounded.
  GeneratorHolder holder(std::fabs(x), mode != 0 ? FixedDigits::Yes : FixedDigits::No, mode == 3 ? p + 1 : p);
  DigitGenerator& gen = *holder.g;
  const int k = gen.k();
  const bool flagBelowOne = (behaviorFlags & kBehaviorToFixedBelowOne) != 0;

  // 4. Position 0 is the placeholder that absorbs a rounding carry.
  WorkBuffer w;
  w.put('0');
  int exponent = 0;
  auto digit = [&]() -> char {
    const int d = gen.nextDigit();
    return static_cast<char>('0' + (d < 0 ? 0 : d));
  };
  auto putDigits = [&](int n) {
    for (int i = 0; i < n; ++i) w.put(digit());
  };
  auto putUntilFinished = [&](int limit) {
    for (int i = 0; i < limit && !gen.finished(); ++i) w.put(digit());
  };

  auto exponentialLayout = [&](int digits) {
    w.c[0] = digit();
    if (mode == 0) {
      if (!gen.finished()) {
        w.put('.');
        putUntilFinished(digits - 1);
      }
    } else if (digits >= 2) {
      w.put('.');
      putDigits(digits - 1);
    }
    exponent = k - 1;
  };
  auto plainLayout = [&]() {
    const char first = digit();
    if (first != '0') w.put(first);
    if (k > 1) {
      putDigits(k - 1);
    } else {
      exponent = k - 1;
    }
    if (mode == 0) {
      if (!gen.finished()) {
        w.put('.');
        putUntilFinished(INT32_MAX);
      }
    } else if (mode == 1) {
      if (p > 0) {
        w.put('.');
        putDigits(p);
      }
    } else if (k < p) {
      w.put('.');
      putDigits(p - k);
    }
  };
  auto leadingZeroLayout = [&]() {
    w.put('0');
    w.put('.');
    const int zeros = mode == 0 ? (-k < p ? -k : p) : -k;
    for (int i = 0; i < zeros; ++i) w.put('0');
    if (mode == 0) {
      putUntilFinished(INT32_MAX);
    } else {
      putDigits(p);
    }
  };

  // 5. Layout by mode.
  bool round = mode != 0;
  bool exponential = false;
  switch (mode) {
    case 3:
      exponentialLayout(p + 1);
      exponential = true;
      break;
    case 2:
      if (k < 1) {
        leadingZeroLayout();
      } else if (k <= p) {
        plainLayout();
      } else {
        exponentialLayout(p);
        exponential = true;
      }
      break;
    case 1:
      if (k < 1) {
        // Fixed small-value layout.
        w.put('0');
        w.put('.');
        const int zeros = p < -k ? p : -k;
        for (int i = 0; i < zeros; ++i) w.put('0');
        const int remaining = p - zeros;
        putDigits(remaining);
        if (flagBelowOne && remaining == 0) round = false;
      } else {
        plainLayout();
      }
      break;
    default:
      if (k >= -5 && k <= 0) {
        leadingZeroLayout();
      } else if (k > 21) {
        exponentialLayout(15);
        exponential = true;
      } else {
        plainLayout();
      }
      break;
  }
  // 6. Rounding on the next digit (toExponential rounds like toPrecision).
  if (round && digit() >= '5') {
    size_t i = w.len;
    bool carry = true;
    while (carry && i > 0) {
      --i;
      if (w.c[i] == '.') continue;
      if (w.c[i] == '9') {
        w.c[i] = '0';
      } else {
        ++w.c[i];
        carry = false;
      }
    }
    if (carry) {
      // Only the exponential layout has a digit in the placeholder.
      w.c[0] = '1';
      if (exponential) ++exponent;
    }
  }
  // 7. Exponent suffix.
  size_t start = 0;
  bool started = false;
  if (exponent != 0 && !(mode == 1 && flagBelowOne && !round)) {
    while (start < w.len && w.c[start] == '0') ++start;
    if (start == w.len) {
      w.put('1');
      ++exponent;
    } else if (x != 0) {
      bool allZero = true;
      bool hasPoint = false;
      for (size_t i = start + 1; i < w.len; ++i) {
        if (w.c[i] == '.') hasPoint = true;
        if (w.c[i] != '0') allZero = false;
      }
      if (allZero && !hasPoint) {
        exponent += static_cast<int>(w.len - start - 1);
        w.len = start + 1;
      }
    }
    started = true;
    w.put('e');
    if (exponent > 0) w.put('+');
    char buffer[12];
    size_t length = sizeof buffer;
    const char* digits = formatInteger(exponent, buffer, &length, 10, false);
    for (size_t i = 0; i < length; ++i) w.put(digits[i]);
  }
  // 8. Clean-up: the placeholder stays only when it carries a digit or
  // begins a value below 1 (and when it is all there is).
  if (!started && w.c[0] == '0' && w.len > 1 && w.c[1] != '.') start = 1;
  size_t end = w.len;
  if (mode == 1 && flagBelowOne && p == 0) {
    for (size_t i = start; i < end; ++i) {
      if (w.c[i] == '.') {
        end = i;
        break;
      }
    }
  }
  NumberText out;
  uint32_t n = 0;
  if (neg) out.chars[n++] = '-';
  for (size_t i = start; i < end; ++i) out.chars[n++] = w.c[i];
  out.length = n;
  return out;
}

}  // namespace qz
