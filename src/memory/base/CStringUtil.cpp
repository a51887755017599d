/*
 * Compares, searches, parses and copies byte strings without consulting the locale. Case folding
 * goes through one pair of constant tables, which the comparisons, prefix matches and case-blind
 * search share. The prefix matchers return the position after the prefix, or null, and accept null
 * as input, so calls can be nested without checks between them. New strings start as zeroed blocks
 * from allocCString, so the copying code writes only the text. VM strings are reached through
 * hooks and read as empty until those are installed.
 */
#include "memory/base/CStringUtil.h"

#include <cstring>

#include "memory/base/internal/EncodingAlloc.h"

namespace qz {

namespace {

// Both tables are built at compile time; they are the only case mapping the
// byte-string code uses, so text never changes with the process locale.
struct CaseTables {
  uint8_t lower[256];
  uint8_t upper[256];
  constexpr CaseTables() : lower(), upper() {
    for (int i = 0; i < 256; ++i) {
      lower[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
      upper[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    }
  }
};
constexpr CaseTables kCase;

// Without the cast, a byte from 0x80 up would be a negative index where char is signed.
inline uint8_t lowerOf(char c) { return kCase.lower[static_cast<uint8_t>(c)]; }

bool isCSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char* allocCString(size_t bytesWithTerminator) {
  if (bytesWithTerminator > 0xFFFFFFFEu) strmem::abortTooLarge();
  return static_cast<char*>(strmem::allocZeroed(bytesWithTerminator));
}

// Accumulates unsigned so that overflow wraps instead of being undefined: 4294967297 gives 1. The
// sign is applied last, and it counts towards limit, so "-12" with limit 2 gives -1. Testing i
// before text[i] keeps the read inside limit.
template <typename Unit>
int32_t parseDecimal(const Unit* text, size_t limit) {
  if (!text || limit == 0) return 0;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-') {
    negative = true;
    i = 1;
  }
  uint32_t value = 0;
  for (; i < limit && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

VmStringTextAccess gVmStringAccess;

}  // namespace

uint8_t asciiToLower(uint8_t c) { return kCase.lower[c]; }
uint8_t asciiToUpper(uint8_t c) { return kCase.upper[c]; }

bool equalsIgnoreCase(const char* a, const char* b) {
  if (!a || !b) return false;
  return compareIgnoreCase(a, b) == 0;
}

bool cStringEquals(const char* a, const char* b, uint32_t flags) {
  if (!a || !b) return false;
  if (flags & kCompareCaseSensitive) return std::strcmp(a, b) == 0;
  return equalsIgnoreCase(a, b);
}

int compareIgnoreCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // When b ends first, its 0 differs from a's byte and the loop stops, so testing only a for the
    // end is enough.
    const int d = lowerOf(*a) - lowerOf(*b);
    if (d != 0 || *a == 0) return d;
  }
}

int compareIgnoreCaseN(const char* a, const char* b, size_t n) {
  for (; n > 0; --n, ++a, ++b) {
    const int d = lowerOf(*a) - lowerOf(*b);
    if (d != 0 || *a == 0) return d;
  }
  return 0;
}

const char* matchPrefix(const char* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  // A text shorter than the prefix stops in this loop, since its 0 differs from the prefix's byte,
  // so nothing past the terminator is read.
  for (; *prefix; ++prefix, ++text)
    if (*text != *prefix) return nullptr;
  return text;
}

const char* matchPrefixIgnoreCase(const char* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  for (; *prefix; ++prefix, ++text)
    if (lowerOf(*text) != lowerOf(*prefix)) return nullptr;
  return text;
}

const char* matchPrefixIgnoreCaseAfterSpace(const char* text, const char* prefix) {
  return matchPrefixIgnoreCase(skipWhiteSpace(text), prefix);
}

const char16_t* matchPrefixUtf16(const char16_t* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  for (; *prefix; ++prefix, ++text)
    if (*text != static_cast<uint8_t>(*prefix)) return nullptr;
  return text;
}

const char16_t* matchPrefixIgnoreCaseUtf16(const char16_t* text, const char* prefix) {
  if (!text || !prefix) return nullptr;
  for (; *prefix; ++prefix, ++text) {
    // Only units below 0x100 index the table. A larger one stays whole, so 0x0141 never passes for
    // 'A', as it would if cut to a byte.
    const char16_t u = *text < 0x100 ? kCase.lower[*text] : *text;
    if (u != lowerOf(*prefix)) return nullptr;
  }
  return text;
}

const char* skipWhiteSpace(const char* text) {
  if (!text) return nullptr;
  while (isCSpace(static_cast<uint8_t>(*text))) ++text;
  return text;
}

const char* skipLeadingSlashes(const char* text) {
  if (!text) return nullptr;
  if (*text == '/') ++text;
  if (*text == '/') ++text;
  return text;
}

int32_t parseDecimalInt(const char* text) { return parseDecimal(text, SIZE_MAX); }
int32_t parseDecimalIntN(const char* text, size_t n) { return parseDecimal(text, n); }
int32_t parseDecimalIntUtf16(const char16_t* text) { return parseDecimal(text, SIZE_MAX); }

char* concatCStrings(const char* a, const char* b) {
  if (!a || !b) return nullptr;
  const size_t la = std::strlen(a), lb = std::strlen(b);
  char* out = allocCString(la + lb + 1);
  std::memcpy(out, a, la);
  std::memcpy(out + la, b, lb);
  return out;
}

char* copyCString(const char* s) {
  if (!s) return nullptr;
  return copyCStringN(s, std::strlen(s));
}

char* copyCStringN(const char* p, size_t n) {
  if (!p) return nullptr;
  // Checked before adding the terminator, since n + 1 would wrap to 0 for the largest n.
  if (n >= 0xFFFFFFFEu) strmem::abortTooLarge();
  char* out = allocCString(n + 1);
  std::memcpy(out, p, n);
  return out;
}

void setVmStringTextAccess(const VmStringTextAccess& access) { gVmStringAccess = access; }
const VmStringTextAccess& vmStringTextAccess() { return gVmStringAccess; }

char* vmStringToCString(String* s) {
  char* text = s && gVmStringAccess.utf8Copy ? gVmStringAccess.utf8Copy(s) : nullptr;
  // A null string, a missing hook and a null result all give an allocated empty string, which the
  // caller frees like any other.
  return text ? text : allocCString(1);
}

const char* findChar(const char* s, char c) {
  // strchr would match the terminator for 0.
  if (c == 0) return nullptr;
  return std::strchr(s, c);
}

int32_t indexOfChar(const char* s, char c) {
  const char* p = findChar(s, c);
  return p ? static_cast<int32_t>(p - s) : -1;
}

const char* findLastChar(const char* s, char c) {
  if (!s || c == 0 || *s == 0) return nullptr;
  return std::strrchr(s, c);
}

const char* findSubstring(const char* s, const char* t) {
  if (!t || !*t) return s;
  return std::strstr(s, t);
}

const char* findSubstringIgnoreCase(const char* s, const char* t) {
  if (!t || !*t) return s;
  if (!s) return nullptr;
  const size_t n = std::strlen(t);
  // A tail shorter than t fails at its terminator inside the comparison, so no length check on s
  // is needed.
  for (; *s; ++s)
    if (compareIgnoreCaseN(s, t, n) == 0) return s;
  return nullptr;
}

char hexDigitChar(uint32_t v) { return "0123456789ABCDEF"[v & 0xF]; }

int hexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isHexDigit(int c) { return hexDigitValue(c) >= 0; }

int decodeHexPair(int c1, int c2, uint8_t* out) {
  const int hi = hexDigitValue(c1);
  // The result counts the usable digits: '4' and '1' give 2 and store 0x41, '4' and 'G' give 1.
  if (hi < 0) return 0;
  const int lo = hexDigitValue(c2);
  if (lo < 0) return 1;
  *out = static_cast<uint8_t>(hi << 4 | lo);
  return 2;
}

}  // namespace qz
