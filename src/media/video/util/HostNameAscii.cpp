#include "media/video/util/HostNameAscii.h"

#include <algorithm>
#include <cstring>

namespace qz::media {
namespace {

struct Mapping {
  uint32_t codePoint;
  uint16_t offset;
  uint8_t length;
};
struct ClassRange {
  uint32_t first, last;
  uint8_t combiningClass;
};
struct Composition {
  uint32_t first, second, composite;
};
struct Range {
  uint32_t first, last;
};

#include "media/video/util/NameprepTables.inc"

constexpr int32_t kMaxLabelUnits = 128;
constexpr int32_t kMaxDecomposed = 256;
constexpr int32_t kMaxDomainUnits = 1024;
constexpr int32_t kLabelCapacity = 256;

constexpr uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr uint32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

template <class Row, size_t N>
const Row* findMapping(const Row (&rows)[N], uint32_t cp) {
  auto it = std::lower_bound(std::begin(rows), std::end(rows), cp,
                             [](const Row& r, uint32_t c) { return r.codePoint < c; });
  return it != std::end(rows) && it->codePoint == cp ? it : nullptr;
}

template <size_t N>
bool inRanges(const Range (&rows)[N], uint32_t cp) {
  auto it = std::upper_bound(std::begin(rows), std::end(rows), cp,
                             [](uint32_t c, const Range& r) { return c < r.first; });
  return it != std::begin(rows) && cp <= (it - 1)->last;
}

uint8_t combiningClass(uint32_t cp) {
  auto it = std::upper_bound(std::begin(kCombiningClass), std::end(kCombiningClass), cp,
                             [](uint32_t c, const ClassRange& r) { return c < r.first; });
  return it != std::begin(kCombiningClass) && cp <= (it - 1)->last ? (it - 1)->combiningClass : 0;
}

// The canonical composite of a pair, or 0.
uint32_t compose(uint32_t a, uint32_t b) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
    return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
  }
  if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase && b < kTBase + kTCount) {
    return a + (b - kTBase);
  }
  auto it = std::lower_bound(std::begin(kComposition), std::end(kComposition), std::pair{a, b},
                             [](const Composition& c, std::pair<uint32_t, uint32_t> k) {
                               return c.first != k.first ? c.first < k.first : c.second < k.second;
                             });
  return it != std::end(kComposition) && it->first == a && it->second == b ? it->composite : 0;
}

// Appends `cp` fully decomposed (compatibility); false past the limit.
bool decompose(uint32_t cp, uint32_t* out, int32_t& n) {
  auto put = [&](uint32_t c) {
    if (n >= kMaxDecomposed) return false;
    out[n++] = c;
    return true;
  };
  if (cp >= kSBase && cp < kSBase + kSCount) {
    uint32_t s = cp - kSBase;
    if (!put(kLBase + s / kNCount) || !put(kVBase + (s % kNCount) / kTCount)) return false;
    return s % kTCount == 0 || put(kTBase + s % kTCount);
  }
  if (const Mapping* m = findMapping(kDecomposition, cp)) {
    // The table holds full decompositions already.
    for (int32_t i = 0; i < m->length; ++i) {
      if (!put(kPool[m->offset + i])) return false;
    }
    return true;
  }
  return put(cp);
}

bool disallowedAscii(uint32_t c) {
  return c < 0x2D || c == 0x2E || c == 0x2F || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7F);
}

bool isSeparator(uint16_t u) { return u == 0x2E || u == 0x3002 || u == 0xFF0E || u == 0xFF61; }

char digit(uint32_t d) { return char(d < 26 ? 'a' + d : '0' + (d - 26)); }

uint64_t adapt(uint64_t delta, uint64_t points, bool first) {
  delta = first ? delta / 700 : delta / 2;
  delta += delta / points;
  uint64_t k = 0;
  while (delta > ((36 - 1) * 26) / 2) {
    delta /= 36 - 1;
    k += 36;
  }
  return k + (36 * delta) / (delta + 38);
}

}  // namespace

int32_t nameprepLabel(const uint16_t* units, int32_t unitCount, uint32_t* out, int32_t* count, uint32_t* reported) {
  if (!units || !out || !count || unitCount <= 0) return kIdnBadArgument;
  // UTF-16 to code points, mapped: nothing for the B.1 table, the case
  // folding for the rest.
  uint32_t mapped[kMaxDecomposed];
  int32_t n = 0;
  for (int32_t i = 0; i < unitCount; ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= unitCount || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return kIdnUnpairedSurrogate;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00u);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return kIdnUnpairedSurrogate;
    }
    if (cp == 0) return kIdnZeroCodePoint;
    if (std::binary_search(std::begin(kMapToNothing), std::end(kMapToNothing), cp)) continue;
    if (const Mapping* m = findMapping(kCaseFold, cp)) {
      for (int32_t k = 0; k < m->length; ++k) {
        if (n >= kMaxDecomposed) return kIdnDecompositionSize;
        mapped[n++] = kPool[m->offset + k];
      }
    } else {
      if (n >= kMaxDecomposed) return kIdnDecompositionSize;
      mapped[n++] = cp;
    }
  }
  if (n == 0) return kIdnEmptyAtMapping;

  // NFKC: decompose, put the marks in canonical order, compose.
  uint32_t d[kMaxDecomposed];
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!decompose(mapped[i], d, m)) return kIdnDecompositionSize;
  }
  for (int32_t i = 1; i < m; ++i) {
    uint8_t c = combiningClass(d[i]);
    if (c == 0) continue;
    for (int32_t j = i; j > 0; --j) {
      uint8_t before = combiningClass(d[j - 1]);
      if (before == 0 || before <= c) break;
      std::swap(d[j - 1], d[j]);
    }
  }
  int32_t starter = 0, written = 1;
  int32_t lastClass = combiningClass(d[0]) ? 256 : 0;
  for (int32_t i = 1; i < m; ++i) {
    uint32_t cp = d[i];
    int32_t cls = combiningClass(cp);
    uint32_t composite = compose(d[starter], cp);
    if (composite && (lastClass < cls || lastClass == 0)) {
      d[starter] = composite;
      continue;
    }
    if (cls == 0) starter = written;
    lastClass = cls;
    d[written++] = cp;
  }
  m = written;
  if (m == 0) return kIdnEmptyAtNormalisation;
  if (m > *count) return kIdnTooLong;

  bool rightToLeft = false, leftToRight = false;
  for (int32_t i = 0; i < m; ++i) {
    if (d[i] > 0x10FFFF) return kIdnBeyondUnicode;
    if (inRanges(kProhibited, d[i])) {
      if (reported) *reported = d[i];
      return kIdnProhibited;
    }
    rightToLeft |= inRanges(kRightToLeft, d[i]);
    leftToRight |= inRanges(kLeftToRight, d[i]);
  }
  if (rightToLeft) {
    if (leftToRight) return kIdnMixedDirection;
    if (!inRanges(kRightToLeft, d[0]) || !inRanges(kRightToLeft, d[m - 1])) return kIdnRightToLeftPlacement;
  }
  std::copy(d, d + m, out);
  *count = m;
  return kIdnOk;
}

int32_t punycodeEncode(const uint32_t* input, int32_t count, int32_t* capacity, char* output) {
  if (!input || !capacity || !output || count < 0) return kIdnBadArgument;
  const uint64_t room = uint64_t(std::max(*capacity, 0));
  uint64_t out = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (input[i] < 0x80) {
      if (out >= room) return kIdnBadArgument;
      output[out++] = char(input[i]);
    }
  }
  const uint64_t basic = out;
  uint64_t handled = basic;
  if (basic > 0) {
    if (out >= room) return kIdnBadArgument;
    output[out++] = '-';
  }
  uint64_t n = 128, delta = 0, bias = 72;
  constexpr uint64_t kLimit = 0xFFFFFFFFull;  // deltas stay 32-bit, as RFC 3492 bounds them
  while (handled < uint64_t(count)) {
    uint64_t next = UINT64_MAX;
    for (int32_t i = 0; i < count; ++i) {
      if (input[i] >= n && input[i] < next) next = input[i];
    }
    if ((next - n) > (kLimit - delta) / (handled + 1)) return kIdnTooLong;
    delta += (next - n) * (handled + 1);
    n = next;
    for (int32_t i = 0; i < count; ++i) {
      if (input[i] < n && ++delta > kLimit) return kIdnTooLong;
      if (input[i] != n) continue;
      uint64_t q = delta;
      for (uint64_t k = 36;; k += 36) {
        uint64_t t = k <= bias ? 1 : k >= bias + 26 ? 26 : k - bias;
        if (q < t) break;
        if (out >= room) return kIdnBadArgument;
        output[out++] = digit(uint32_t(t + (q - t) % (36 - t)));
        q = (q - t) / (36 - t);
      }
      if (out >= room) return kIdnBadArgument;
      output[out++] = digit(uint32_t(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  *capacity = int32_t(out);
  return kIdnOk;
}

int32_t labelToAscii(const uint16_t* units, int32_t count, char* output, int32_t* capacity, uint32_t* reported) {
  if (!units || !output || !capacity || count <= 0) return kIdnBadArgument;
  if (count > kMaxLabelUnits || *capacity <= 255) return kIdnTooLong;
  uint32_t cps[kMaxDecomposed];
  int32_t n = 0;
  bool wide = std::any_of(units, units + count, [](uint16_t u) { return u > 127; });
  if (wide) {
    n = kMaxDecomposed;
    if (int32_t rc = nameprepLabel(units, count, cps, &n, reported)) return rc;
  } else {
    for (int32_t i = 0; i < count; ++i) cps[n++] = units[i];
  }
  for (int32_t i = 0; i < n; ++i) {
    if (disallowedAscii(cps[i])) return kIdnDisallowedAscii;
  }
  if (cps[0] == '-' || cps[n - 1] == '-') return kIdnHyphenAtEdge;
  int32_t length = 0;
  if (std::all_of(cps, cps + n, [](uint32_t c) { return c < 128; })) {
    for (int32_t i = 0; i < n; ++i) output[length++] = char(cps[i]);
  } else {
    if (n >= 4 && cps[0] == 'x' && cps[1] == 'n' && cps[2] == '-' && cps[3] == '-') return kIdnAlreadyEncoded;
    char digits[kLabelCapacity];
    int32_t room = kLabelCapacity;
    if (int32_t rc = punycodeEncode(cps, n, &room, digits)) return rc;
    if (room > 252) return kIdnTooLong;
    std::memcpy(output, "xn--", 4);
    std::memcpy(output + 4, digits, size_t(room));
    length = 4 + room;
  }
  if (length < 1 || length > 63) return kIdnLabelLength;
  output[length] = 0;
  *capacity = length;
  return kIdnOk;
}

int32_t domainToAscii(const uint16_t* units, int32_t count, char* output, int32_t* capacity, uint32_t* reported) {
  if (!units || !output || !capacity || count <= 0) return kIdnBadArgument;
  if (count > kMaxDomainUnits || *capacity < kMaxDomainUnits) return kIdnTooLong;
  int32_t total = 0;
  char label[kLabelCapacity];
  for (int32_t start = 0; start <= count;) {
    int32_t end = start;
    while (end < count && !isSeparator(units[end])) ++end;
    if (end > start) {
      int32_t room = kLabelCapacity;
      if (int32_t rc = labelToAscii(units + start, end - start, label, &room, reported)) return rc;
      if (total + room > kMaxDomainUnits) return kIdnTooLong;
      std::memcpy(output + total, label, size_t(room));
      total += room;
    }
    if (end < count) {
      if (total + 1 > kMaxDomainUnits) return kIdnTooLong;
      output[total++] = '.';
    }
    start = end + 1;
  }
  if (total < *capacity) output[total] = 0;
  *capacity = total;
  return kIdnOk;
}

int32_t hostNameToAscii(const uint16_t* units, int32_t count, char* output, int32_t* capacity, HostNameError* error) {
  if (!units || !output || !capacity || !error || count <= 0 || *capacity < kLabelCapacity) return kIdnBadArgument;
  std::memset(output, 0, size_t(*capacity));
  *error = {};
  int32_t room = *capacity;
  int32_t rc = domainToAscii(units, count, output, &room, &error->codePoint);
  if (rc != kIdnOk) {
    // No partial result reaches the caller.
    std::memset(output, 0, size_t(*capacity));
    error->code = rc;
    if (rc != kIdnProhibited) error->codePoint = 0;
    return kIdnFailed;
  }
  *capacity = room;
  return kIdnOk;
}

std::optional<std::string> hostNameToAscii(std::u16string_view host, int32_t* code) {
  std::string out(kMaxDomainUnits + 1, '\0');
  int32_t room = int32_t(out.size());
  HostNameError error;
  int32_t rc = hostNameToAscii(reinterpret_cast<const uint16_t*>(host.data()), int32_t(host.size()), out.data(),
                               &room, &error);
  if (code) *code = rc == kIdnFailed ? error.code : rc;
  if (rc != kIdnOk) return std::nullopt;
  out.resize(size_t(room));
  return out;
}

}  // namespace qz::media
