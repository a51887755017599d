/*
 * Converts text between UTF-8, 16-bit units, code-page bytes and VM Strings, and compares and
 * case-maps the unit form. utf8DecodeToUtf16 and utf16EncodeToUtf8 do the Unicode work on blocks
 * supplied by the caller and can also just count; the allocating converters and Utf16Buffer are
 * built on them. convertToUtf8 chooses a route by encoding number and turns a missing result into
 * an empty string. Blocks come from strmem, and sizes past the limits checked here abort instead
 * of giving shortened text.
 */
#include "memory/base/TextEncoding.h"

#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>

#include "memory/base/CStringUtil.h"
#include "memory/base/internal/EncodingAlloc.h"

namespace qz {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Subtracted after accumulating an n-byte sequence with 6-bit shifts; this
// removes the lead-byte marks and continuation tags in one step.
constexpr uint32_t kDecodeOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                        0x03C82080u, 0xFA082080u, 0x82082080u};
// Indexed by sequence length. Entry 1 is 0 because a one-byte sequence carries no mark, and entry
// 0 is unused padding.
constexpr uint8_t kFirstByteMarks[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

// Built at compile time from the lead-byte ranges. Stray continuation bytes 0x80-0xBF get length
// 1, so the decoder moves forward by at least one byte on every pass.
struct SequenceLengths {
  int8_t v[256];
  constexpr SequenceLengths() : v() {
    for (int i = 0; i < 256; ++i) v[i] = i < 0xC0 ? 1 : i < 0xE0 ? 2 : i < 0xF0 ? 3 : i < 0xF8 ? 4 : i < 0xFC ? 5 : 6;
  }
};
constexpr SequenceLengths kLengths;

bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The limit keeps the byte size at or below 0x7FFFFFFE, within a signed 32-bit value. The count
// must include the terminator when the caller wants one.
char16_t* allocUnits(size_t count) {
  if (count > 0x3FFFFFFFu) strmem::abortTooLarge();
  return static_cast<char16_t*>(strmem::allocZeroed(count * sizeof(char16_t)));
}

char* emptyCString() { return static_cast<char*>(strmem::allocZeroed(1)); }

// Surrogate values fall in the three-byte range, which is how a lone low surrogate comes to be
// written as three bytes.
int encodedLength(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Fills the sequence from its last byte backwards, six bits at a time; `n` must come from
// encodedLength(cp). U+20AC with n = 3 gives AC, then 82, and the remaining 2 joins the mark 0xE0
// as E2, so the bytes are E2 82 AC.
void writeCodePoint(uint32_t cp, int n, uint8_t* out) {
  for (int k = n - 1; k > 0; --k) {
    out[k] = static_cast<uint8_t>((cp | 0x80) & 0xBF);
    cp >>= 6;
  }
  out[0] = static_cast<uint8_t>(cp | kFirstByteMarks[n]);
}

// Simple case mapping through the C library's Unicode tables, independent of
// the process locale.
locale_t unicodeLocale() {
  // Created once on first use and kept for the life of the process. It is null when the system has
  // no such locale, and mapCase then changes ASCII letters only.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

char16_t mapCase(char16_t unit, bool upper) {
  // ASCII is handled before the locale is fetched, so it maps even when there is none.
  if (unit < 0x80) return upper ? asciiToUpper(static_cast<uint8_t>(unit)) : asciiToLower(static_cast<uint8_t>(unit));
  if (isHighSurrogate(unit) || isLowSurrogate(unit)) return unit;
  const locale_t loc = unicodeLocale();
  if (!loc) return unit;
  const wint_t mapped = upper ? towupper_l(unit, loc) : towlower_l(unit, loc);
  // One unit must map to exactly one unit, so a result that would need a pair is dropped and the
  // unit stays as it was.
  if (mapped > 0xFFFF || isHighSurrogate(mapped) || isLowSurrogate(mapped)) return unit;
  return static_cast<char16_t>(mapped);
}

}  // namespace

// Holds the same values as kLengths, which the decoder reads instead; a change to one has to be
// made in both.
const int8_t utf8SequenceLength[256] = {
#define QZ_ROW(n) n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n
    QZ_ROW(1), QZ_ROW(1), QZ_ROW(1), QZ_ROW(1), QZ_ROW(1), QZ_ROW(1), QZ_ROW(1), QZ_ROW(1),
    QZ_ROW(1), QZ_ROW(1), QZ_ROW(1), QZ_ROW(1), QZ_ROW(2), QZ_ROW(2), QZ_ROW(3),
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6,
#undef QZ_ROW
};
static_assert(sizeof(utf8SequenceLength) == 256);

int32_t utf8DecodeToUtf16(const uint8_t* bytes, int32_t byteCount, char16_t* units, int32_t capacity) {
  // 1. Nothing to decode.
  if (!bytes || byteCount <= 0) return 0;
  // In counting mode a cut-off sequence makes the whole count 0, whereas writing mode keeps what
  // came before the cut.
  const bool counting = units == nullptr;
  int32_t written = 0;
  int32_t i = 0;
  while (i < byteCount) {
    const int n = kLengths.v[bytes[i]];
    // 2. A sequence cut off by the end of the input.
    if (byteCount - i < n) {
      if (counting) return 0;
      // 5. Mark the cut with a counted 0 unit when there is room for it.
      if (written < capacity) {
        units[written++] = 0;
        return written;
      }
      if (capacity > 0) units[0] = 0;
      return 0;
    }
    uint32_t value = 0;
    // Continuation bytes are added unchecked. C3 A9 gives 0x30C0 + 0xA9 = 0x3169, and taking off
    // 0x3080 leaves U+00E9. The malformed C3 28 gives 0x68 in the same way and swallows the 28.
    for (int k = 0; k < n; ++k) value = (value << 6) + bytes[i + k];
    // Unsigned arithmetic may wrap: C0 00 ends up at 0xFFFFFF80, which is past U+10FFFF and so
    // becomes U+FFFD below.
    value -= kDecodeOffsets[n - 1];
    i += n;
    // 3. Surrogate values and values past U+10FFFF are not characters.
    char16_t out[2];
    int needed = 1;
    if (value <= 0xFFFF) {
      out[0] = static_cast<char16_t>(isHighSurrogate(value) || isLowSurrogate(value) ? kReplacement : value);
    } else if (value <= 0x10FFFF) {
      // U+1F600 gives 0xF600 >> 10 = 0x3D, so D83D; its low ten bits, 0x200, give DE00. The second
      // line need not subtract 0x10000, which has no bits among those ten.
      out[0] = static_cast<char16_t>(((value - 0x10000) >> 10) + 0xD800);
      out[1] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
      needed = 2;
    } else {
      out[0] = static_cast<char16_t>(kReplacement);
    }
    // 4./5. Count, or store when it fits.
    if (!counting) {
      // A pair is stored whole or not at all. Earlier units are already in the block when this
      // fails, so only the return value of 0 and the cleared first unit tell the caller to ignore
      // them.
      if (written + needed > capacity) {
        if (capacity > 0) units[0] = 0;
        return 0;
      }
      for (int k = 0; k < needed; ++k) units[written + k] = out[k];
    }
    written += needed;
  }
  return written;
}

int32_t utf16EncodeToUtf8(const char16_t* units, int32_t count, uint8_t* bytes, int32_t capacity) {
  // 1. Nothing to encode.
  if (!units || count <= 0) return 0;
  // 2. Counting: surrogates count three bytes each.
  if (!bytes) {
    // Summed in 64 bits, because three bytes per unit can exceed the 32-bit range before the check
    // below.
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += units[i] < 0x80 ? 1 : units[i] < 0x800 ? 2 : 3;
    if (total > 0x7FFFFFFE) strmem::abortTooLarge();
    return static_cast<int32_t>(total);
  }
  // 3. Encoding, unit by unit.
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t cp = units[i];
    if (isHighSurrogate(cp)) {
      if (i + 1 < count && isLowSurrogate(units[i + 1])) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra ++i then skips the low
        // half, which has been used.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
        ++i;
      } else {
        cp = kReplacement;
      }
    }
    const int n = encodedLength(cp);
    if (written + n > capacity) {
      if (capacity > 0) bytes[0] = 0;
      return 0;
    }
    writeCodePoint(cp, n, bytes + written);
    written += n;
  }
  return written;
}

int utf8EncodeCodePoint(char16_t unit, char16_t following, uint8_t* out, uint8_t* end) {
  uint32_t cp = unit;
  // A result of 4 means `following` was used too, so the caller must step over both units.
  if (isHighSurrogate(cp)) cp = isLowSurrogate(following) ? 0x10000 + ((cp - 0xD800) << 10) + (following - 0xDC00u) : kReplacement;
  const int n = encodedLength(cp);
  if (!out || end - out < n) return 0;
  writeCodePoint(cp, n, out);
  return n;
}

char16_t* utf8ToUtf16(const char* text) {
  // 1. One unit per byte is always enough.
  const size_t length = text ? std::strlen(text) : 0;
  if (length > 0x3FFFFFFEu) strmem::abortTooLarge();
  const int32_t n = static_cast<int32_t>(length);
  char16_t* units = allocUnits(length + 1);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  // 2. Bytes below 0xC0 are copied, stray continuation bytes included.
  int32_t i = 0;
  // These bytes are one-byte sequences to the decoder as well, so the shortcut gives the same
  // units without its work.
  for (; i < n && bytes[i] < 0xC0; ++i) units[i] = bytes[i];
  int32_t total = i;
  // 3. The rest is decoded; a much shorter result moves to an exact block.
  if (i < n) {
    // The output needs no more room than one unit per input byte: a four-byte sequence makes two
    // units and a cut-off one makes a single 0 unit.
    const int32_t decoded = utf8DecodeToUtf16(bytes + i, n - i, units + i, n - i);
    total = i + decoded;
    // A smaller surplus is left in place, since saving it would cost a second block and a copy.
    if (n - total >= 129) {
      char16_t* exact = allocUnits(static_cast<size_t>(total) + 1);
      std::memcpy(exact, units, static_cast<size_t>(total) * sizeof(char16_t));
      strmem::release(units);
      units = exact;
    }
  }
  // 4. Terminate; non-empty text without units has no result.
  units[total] = 0;
  if (n > 0 && total == 0) {
    strmem::release(units);
    return nullptr;
  }
  return units;
}

char* utf16ToUtf8(const char16_t* units, ByteOrder order) {
  // 1. Empty input.
  if (!units || !units[0]) return emptyCString();
  const int32_t count = utf16Length(units);
  // 2. Big-endian input is swapped into a copy first.
  char16_t* swapped = nullptr;
  if (order == ByteOrder::Swapped) {
    swapped = allocUnits(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i) swapped[i] = static_cast<char16_t>((units[i] >> 8) | (units[i] << 8));
    units = swapped;
  }
  // 3. Count, then encode into an exact block.
  const int32_t bytes = utf16EncodeToUtf8(units, count, nullptr, 0);
  char* out = static_cast<char*>(strmem::allocZeroed(static_cast<size_t>(bytes) + 1));
  const int32_t written = utf16EncodeToUtf8(units, count, reinterpret_cast<uint8_t*>(out), bytes);
  strmem::release(swapped);
  if (written == 0) {
    strmem::release(out);
    return nullptr;
  }
  out[written] = 0;
  return out;
}

// The UTF-8 case goes straight to copyCString, so malformed sequences are not repaired on that
// route.
char* convertToUtf8(const void* text, int encoding, NativeCodePage page) {
  if (!text) return emptyCString();
  const char* bytes = static_cast<const char*>(text);
  char* result = nullptr;
  switch (encoding) {
    case kEncodingUtf8: return copyCString(bytes);
    case kEncodingUtf16BigEndian:
    case kEncodingUtf16Native: {
      // The first unit is tested bytewise because the alignment of `text` is not known yet.
      if (bytes[0] == 0 && bytes[1] == 0) break;
      const ByteOrder order = encoding == kEncodingUtf16BigEndian ? ByteOrder::Swapped : ByteOrder::Native;
      if (reinterpret_cast<uintptr_t>(text) % alignof(char16_t) == 0) {
        result = utf16ToUtf8(static_cast<const char16_t*>(text), order);
      } else {
        // Byte data need not be aligned for 16-bit reads: copy it first.
        size_t count = 0;
        while (bytes[2 * count] || bytes[2 * count + 1]) ++count;
        char16_t* aligned = allocUnits(count + 1);
        std::memcpy(aligned, bytes, count * sizeof(char16_t));
        result = utf16ToUtf8(aligned, order);
        strmem::release(aligned);
      }
      break;
    }
    case kEncodingWindows1252:
    case kEncodingMacRoman:
    case kEncodingWindowsLatin1:
    case kEncodingSystemNative:
      if (bytes[0] != 0) result = codePageToUtf8(bytes, encoding, page);
      break;
    default: break;
  }
  // Empty text and converters that return null both end here, which is what keeps the result from
  // being null.
  return result ? result : emptyCString();
}

int detectBomEncoding(const uint8_t* bytes) {
  // Testing the first two bytes for 0 comes first, so on a shorter NUL-terminated text the third
  // byte is never read past the terminator.
  if (!bytes || bytes[0] == 0 || bytes[1] == 0) return kEncodingSystemNative;
  if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return kEncodingUtf8;
  if (bytes[0] == 0xFE && bytes[1] == 0xFF) return kEncodingUtf16BigEndian;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) return kEncodingUtf16Native;
  return kEncodingSystemNative;
}

// The plain-copy route does not convert, so non-ASCII text of an old version keeps its code-page
// bytes and may not be valid UTF-8.
char* codePageTextToUtf8(const char* text, int swfVersion, bool useCodePage) {
  if (!text) return emptyCString();
  if (isAsciiText(text) || swfVersion < 6 || !useCodePage) return copyCString(text);
  return convertToUtf8(text, kEncodingSystemNative, NativeCodePage::WindowsLatin1);
}

bool isAsciiText(const char* text) {
  if (!text) return true;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
    if (*p >= 0x80) return false;
  return true;
}

int32_t utf16Length(const char16_t* units) {
  if (!units) return 0;
  size_t n = 0;
  while (units[n]) ++n;
  // Lengths are 32-bit everywhere downstream; a longer text cannot be held.
  if (n > 0x7FFFFFFF) strmem::abortTooLarge();
  return static_cast<int32_t>(n);
}

// The destination needs utf16Length(source) + 1 units, and neither pointer may be null.
void utf16Copy(char16_t* destination, const char16_t* source) {
  while ((*destination++ = *source++) != 0) {
  }
}

char16_t* copyUtf16ForCodePage(const char16_t* units, int codePage) {
  if (!units) return nullptr;
  const int32_t n = utf16Length(units);
  char16_t* copy = allocUnits(static_cast<size_t>(n) + 1);
  for (int32_t i = 0; i < n; ++i)
    copy[i] = codePage == 1201 ? static_cast<char16_t>((units[i] >> 8) | (units[i] << 8)) : units[i];
  return copy;
}

bool isUtf16CodePage(int codePage) { return codePage == 1200 || codePage == 1201; }

int utf16Compare(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const int d = static_cast<int>(*a) - static_cast<int>(*b);
    // With d equal to 0, a zero in `a` means that both strings end here, so neither is read past
    // its terminator.
    if (d != 0 || *a == 0) return d;
  }
}

// Stops at a common terminator as well as after `n` units, so `n` may exceed both lengths. Zero or
// a negative `n` compares equal.
int utf16CompareN(const char16_t* a, const char16_t* b, int32_t n) {
  for (; n > 0; --n, ++a, ++b) {
    const int d = static_cast<int>(*a) - static_cast<int>(*b);
    if (d != 0 || *a == 0) return d;
  }
  return 0;
}

// Folds unit by unit. Surrogates pass through unchanged, so letters outside the 16-bit range match
// only when their case agrees.
int utf16CompareIgnoreCaseN(const char16_t* a, const char16_t* b, int32_t n) {
  for (; n > 0; --n, ++a, ++b) {
    const int d = static_cast<int>(unicodeToLower(*a)) - static_cast<int>(unicodeToLower(*b));
    if (d != 0 || *a == 0) return d;
  }
  return 0;
}

// Each unit maps to one unit, so the length never changes and no new block is needed.
void utf16ToUpperInPlace(char16_t* units) {
  for (; units && *units; ++units) *units = unicodeToUpper(*units);
}

void utf16ToLowerInPlace(char16_t* units) {
  for (; units && *units; ++units) *units = unicodeToLower(*units);
}

char16_t unicodeToUpper(char16_t unit) { return mapCase(unit, true); }
char16_t unicodeToLower(char16_t unit) { return mapCase(unit, false); }

// The caller must make sure that offset + length stays inside `bytes`. Each step uses at least one
// byte per unit, so length + 1 units are enough.
char16_t* codePageBytesToUnits(const uint8_t* bytes, int32_t offset, int32_t length) {
  if (!bytes || offset < 0 || length < 0) return allocUnits(1);
  char16_t* units = allocUnits(static_cast<size_t>(length) + 1);
  const uint8_t* p = bytes + offset;
  int32_t o = 0;
  for (int32_t i = 0; i < length;) {
    const uint8_t b = p[i];
    if (isDbcsLeadByte(b)) {
      if (i + 1 >= length) break;  // a lead byte without its trail byte
      units[o++] = static_cast<char16_t>(b << 8 | p[i + 1]);
      i += 2;
    } else {
      units[o++] = b;
      ++i;
    }
  }
  units[o] = 0;
  return units;
}

char* unitsToCodePageBytes(const char16_t* units, int32_t first, int32_t count) {
  // With bit 30 clear, 2 * count is at most 0x7FFFFFFE, so the int32_t output index cannot
  // overflow.
  if (count < 0 || (count & 0x40000000)) strmem::abortTooLarge();
  char* out = static_cast<char*>(strmem::allocZeroed(2 * static_cast<size_t>(count) + 1));
  if (!units || first < 0) return out;
  int32_t o = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char16_t u = units[first + i];
    // The unit 0x0041 gives the single byte 41, and 0x82A0 gives 82 A0, the reverse of
    // codePageBytesToUnits.
    if (u < 256) {
      out[o++] = static_cast<char>(u);
    } else {
      out[o++] = static_cast<char>(u >> 8);
      out[o++] = static_cast<char>(u & 0xFF);
    }
  }
  return out;
}

Utf16Buffer::Utf16Buffer(String* s) {
  const VmStringTextAccess& access = vmStringTextAccess();
  if (s && access.utf16Copy) units_ = access.utf16Copy(s, &count_);
  // Without a String, or without units from it, the buffer holds one empty terminated unit, so
  // units() is not null after this constructor. The count is reset in case the failed call had set
  // it.
  if (!units_) {
    count_ = 0;
    units_ = allocUnits(1);
  }
}

Utf16Buffer::~Utf16Buffer() { strmem::release(units_); }

void Utf16Buffer::fromUtf8(const uint8_t* bytes, int32_t length) {
  strmem::release(units_);
  units_ = nullptr;
  // Counts first so that the block fits exactly. Input that ends inside a sequence counts as 0 and
  // leaves the buffer without units.
  count_ = utf8DecodeToUtf16(bytes, length, nullptr, 0);
  if (count_ <= 0) {
    count_ = 0;
    return;
  }
  units_ = allocUnits(static_cast<size_t>(count_));
  count_ = utf8DecodeToUtf16(bytes, length, units_, count_);
}

String* Utf16Buffer::toString(VmCore* core) const {
  const VmStringTextAccess& access = vmStringTextAccess();
  if (!access.fromUtf16) return nullptr;
  static const char16_t kEmpty[1] = {0};
  // fromUtf8 can leave units_ null, so an empty array stands in for it here.
  return access.fromUtf16(core, units_ ? units_ : kEmpty, units_ ? count_ : 0);
}

Utf16Builder::Utf16Builder(uint32_t initialCapacity) { reserve(initialCapacity); }

Utf16Builder::~Utf16Builder() { strmem::release(units_); }

void Utf16Builder::reserve(uint32_t capacity) {
  if (capacity & 0x80000000u) strmem::abortTooLarge();
  char16_t* block = allocUnits(capacity);
  // Shrinking drops the units that no longer fit. The old block is released only after the kept
  // units have been copied out.
  const uint32_t keep = count_ < capacity ? count_ : capacity;
  if (units_) std::memcpy(block, units_, keep * sizeof(char16_t));
  strmem::release(units_);
  units_ = block;
  capacity_ = capacity;
  count_ = keep;
}

void Utf16Builder::append(char16_t unit) {
  // Grows while one unit is still free, so a spare unit remains after each append. From capacity 0
  // the first append reserves 2, and the second reserves 4.
  if (count_ + 1 >= capacity_) {
    if (capacity_ & 0x80000000u) strmem::abortTooLarge();
    // NOTE: doubling alone never leaves an empty builder; take at least
    // room for this unit and one more.
    uint32_t grown = capacity_ * 2;
    if (grown < count_ + 2) grown = count_ + 2;
    reserve(grown);
  }
  units_[count_++] = unit;
}

void Utf16Builder::appendUnits(const char16_t* units, uint32_t n) {
  if (!units || n == 0) return;
  if (count_ + n >= capacity_) {
    // Doubling plus `n` leaves room for later calls: capacity 8 holding 5 units, given 3 more,
    // grows to 19. `units` must not point into this builder, because reserve releases the old
    // block before the copy.
    const uint64_t grown = static_cast<uint64_t>(n) + 2ull * capacity_;
    if (grown >= 0x80000000ull) strmem::abortTooLarge();
    reserve(static_cast<uint32_t>(grown));
  }
  std::memcpy(units_ + count_, units, n * sizeof(char16_t));
  count_ += n;
}

}  // namespace qz
