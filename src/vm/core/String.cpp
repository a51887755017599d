/*
 * Builds, compares, searches and converts script text held by a garbage-collected object, with
 * units stored as 8-bit Latin-1 or 16-bit UTF-16. The units sit in a buffer the string owns (right
 * behind the object when short), in static memory, or in another string's buffer, which a
 * dependent string reaches by a byte offset and a counted pointer to its master. Cutting and
 * appending hand out dependent strings where they can, and the spare count on the buffer's owner
 * tells how much of it is still free. Flattening ends the sharing by copying. An allocation may
 * collect, so the building methods read a string's unit pointer again after one.
 */
#include "vm/core/String.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "memory/base/TextEncoding.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "vm/core/VmCore.h"
#include "vm/core/internal/StringInternal.h"
#include "vm/numbers/NumberFormat.h"
#include "vm/numbers/NumberParse.h"
#include "vm/text/TextWriter.h"
#include "vm/text/Utf8Codec.h"

namespace qz {

// While set, new owning strings carry the poison mark, appends do not write in place and
// substrings are copied, so that the 0xDD fill in the destructor exposes a stale unit pointer.
std::atomic<bool> String::debugPoison_{false};

namespace {

// Shared empty text of zero-length strings and of the empty copies.
const char16_t kEmptyUnits[1] = {0};

// Units an allocation of the appending growth rule holds at most: 32, or
// twice the length, the extra capped.
constexpr int32_t kMinGrowthUnits = 32;
constexpr int32_t kMaxGrowthExtra = 0x3FFFFF;
// Extra room kept when a large request has to be retried.
constexpr size_t kRetryExtraBytes = 16384;

// True for n == 0, so empty text counts as ASCII.
bool allBelow(const uint8_t* p, size_t n, uint32_t limit) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= limit) return false;
  return true;
}
bool allBelow(const char16_t* p, size_t n, uint32_t limit) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= limit) return false;
  return true;
}

// An 8-bit unit is zero-extended, so byte 0xE9 reads as U+00E9 and both widths can be compared
// unit by unit.
inline char16_t unitAt(const void* p, bool wide, size_t i) {
  return wide ? static_cast<const char16_t*>(p)[i] : static_cast<const uint8_t*>(p)[i];
}

}  // namespace

// Callers without a collector at hand pass null, and the current thread's or program's current
// collector is asked instead; abort() ends the process if no heap is found.
[[noreturn]] void stringTooLarge(GC* gc) {
  PageHeap* heap = gc ? gc->heap() : nullptr;
  if (!heap) {
    GC* current = GC::current();
    heap = current ? current->heap() : nullptr;
  }
  if (heap) heap->abortTooLargeAllocation();
  abort();
}

// Null when the collector has no client or its client is not a VmCore; callers need a path that
// does without the core.
VmCore* coreOfGC(GC* gc) {
  if (!gc || !gc->client()) return nullptr;
  return dynamic_cast<VmCore*>(gc->client());
}

// The fallback makes a new static string on each call, so the result may be compared by text but
// not by address.
String* sharedEmptyString(GC* gc) {
  VmCore* core = coreOfGC(gc);
  if (core && core->emptyStr) return core->emptyStr;
  return String::createStatic(gc, kEmptyUnits, 0, StringWidth::Bits8, true);
}

// Null means there is no shared string for this unit, and the caller has to build one itself.
String* sharedCharString(GC* gc, char16_t unit) {
  if (unit >= 128) return nullptr;
  VmCore* core = coreOfGC(gc);
  return core ? core->charString(unit) : nullptr;
}

// Only the equal-width case may overlap, thanks to memmove. Narrowing keeps the low byte alone, so
// 0x0141 becomes 0x41; a caller that must not lose text has to pick a wide destination, as
// appendUnits does.
void copyUnits(const void* src, bool src16, void* dst, bool dst16, size_t count) {
  if (count == 0) return;
  if (src16 == dst16) {
    std::memmove(dst, src, count * (src16 ? 2 : 1));
  } else if (!src16) {
    auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<char16_t*>(dst);
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen units at a time (the compiler does not widen this loop at -O2).
    for (; i + 16 <= count; i += 16) {
      // Interleaving with zero bytes yields little-endian 16-bit units: byte 41 becomes 41 00,
      // which is 0x0041.
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
    }
#endif
    for (; i < count; ++i) d[i] = s[i];
  } else {
    auto* s = static_cast<const char16_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    size_t i = 0;
#if defined(__SSE2__)
    // Each unit's low byte, sixteen at a time (masked first: the pack saturates, a cast truncates).
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; i + 16 <= count; i += 16) {
      // Without the mask the signed-to-unsigned pack would turn 0x0141 into 0xFF, while the scalar
      // tail below gives 0x41.
      const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), low);
      const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < count; ++i) d[i] = static_cast<uint8_t>(s[i]);
  }
}

// Null counts as empty. Lengths are int32_t throughout, so a longer text ends the process rather
// than wrapping to a negative length.
int32_t checkedStrlen(const char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  if (n > 0x7FFFFFFF) stringTooLarge(nullptr);
  return static_cast<int32_t>(n);
}

// ---------------------------------------------------------------------------
// Creation

String* String::create(GC* gc, const void* units, int32_t length, StringWidth width, bool ascii, int32_t extra) {
  const bool wide = width == StringWidth::Bits16;
  const size_t unitSize = wide ? 2 : 1;
  // The sum is taken in 64 bits, so two large int32_t values cannot wrap. The limit is on bytes:
  // 8-bit text may reach 0x7FFFFFFF units, 16-bit text 0x3FFFFFFF.
  if (length < 0 || extra < 0) stringTooLarge(gc);
  const uint64_t total = uint64_t(length) + uint64_t(extra);
  if (total * unitSize >= 0x80000000ull) stringTooLarge(gc);
  uint32_t flags = (wide ? kWidth16 : 0) | (ascii ? kAscii : 0);
  // Only a request without extra room becomes static. Length 0 with extra > 0 still gets an owned
  // buffer that can be appended to.
  if (total == 0) return createStatic(gc, kEmptyUnits, 0, width, true);
  flags |= debugPoison() ? kKindPoisonedBits : 0;
  const size_t bytes = size_t(total) * unitSize;
  String* s;
  if (bytes <= kMaxInlineBytes) {
    // Short text lives behind the object in the same allocation: one
    // allocation and one free instead of two, and nothing to trace.
    s = new (gc, ExactTrace, bytes) String(0, length, flags);
    s->buffer_ = reinterpret_cast<uintptr_t>(s) + kObjectSize;
  } else {
    // 1. The buffer; a large extra room is given up before failing.
    void* buffer = nullptr;
    // For 1,000,000 8-bit units with 1,000,000 extra, the first try asks for 2,000,000 bytes and
    // may return null; the second asks for 1,016,384 and may not. A request already within the
    // minimum goes straight to the allocation that may not fail.
    const size_t minimal = size_t(length) * unitSize + kRetryExtraBytes;
    if (bytes > minimal) {
      buffer = gc->alloc(bytes, MayFail);
      if (!buffer) buffer = gc->alloc(std::max<size_t>(minimal, 1), 0);
    } else {
      buffer = gc->alloc(bytes, 0);
    }
    if (units) copyUnits(units, wide, buffer, wide, size_t(length));
    s = new (gc, ExactTrace) String(reinterpret_cast<uintptr_t>(buffer), length, flags);
    // Cleared so that the copy below serves the inline case only. Null units from the caller mean
    // that it fills the buffer itself after create returns.
    units = nullptr;
  }
  if (units) copyUnits(units, wide, reinterpret_cast<void*>(s->buffer_), wide, size_t(length));
  // 2. The spare room is what the allocation really holds.
  const size_t capacityUnits = std::min<size_t>(s->bufferBytes() / unitSize, size_t(length) + kMaxSpare);
  // The allocator may round up, and the surplus becomes spare: 5 units in room for 16 leave 11.
  // usedEnd recomputes the capacity by the same formula and the same kMaxSpare cap, so the two
  // must change together.
  s->setSpare(static_cast<uint32_t>(capacityUnits - size_t(length)));
  return s;
}

// Makes a short inline string whose units are not yet written; the caller must fill all of them.
// Null for an empty length or one that does not fit inline, where the caller has to use another
// way of making the string.
String* String::createShortHeld(GC* gc, int32_t length, StringWidth width, bool ascii) {
  const size_t unitSize = width == StringWidth::Bits16 ? 2 : 1;
  if (length <= 0 || size_t(length) * unitSize > kMaxInlineBytes) return nullptr;
  const uint32_t flags = (unitSize == 2 ? kWidth16 : 0) | (ascii ? kAscii : 0) | (debugPoison() ? kKindPoisonedBits : 0);
  String* s = new (gc, ExactTrace, size_t(length) * unitSize) String(0, length, flags, HeldByMaker{});
  s->buffer_ = reinterpret_cast<uintptr_t>(s) + kObjectSize;
  // The units are inline: the room behind the object is its allocation's.
  const size_t capacityUnits = std::min<size_t>((GC::sizeOf(s) - kObjectSize) / unitSize, size_t(length) + kMaxSpare);
  s->setSpare(static_cast<uint32_t>(capacityUnits - size_t(length)));
  return s;
}

static_assert(sizeof(String) == String::kObjectSize, "inline units start right behind the object");

// Inline units are recognised by their address alone. Ownership is tested first because buffer_ of
// a dependent string is an offset, not an address.
bool String::hasInlineUnits() const {
  return ownsBuffer() && buffer_ == reinterpret_cast<uintptr_t>(this) + kObjectSize;
}

// Asks the collector for the allocation's size, so it is meant for strings that own a buffer;
// static units and a dependent string's offset are not collector allocations.
size_t String::bufferBytes() const {
  return hasInlineUnits() ? GC::sizeOf(this) - kObjectSize : GC::sizeOf(reinterpret_cast<const void*>(buffer_));
}

// The units are kept by address and not copied, so they must stay valid as long as the string uses
// them, or until flatten gives it a buffer of its own.
String* String::createStatic(GC* gc, const void* units, int32_t length, StringWidth width, bool ascii) {
  if (length < 0) stringTooLarge(gc);
  if (!units) units = kEmptyUnits;
  uint32_t flags = (width == StringWidth::Bits16 ? kWidth16 : 0) | (ascii ? kAscii : 0) | kKindStaticBits;
  return new (gc, ExactTrace) String(reinterpret_cast<uintptr_t>(units), length, flags);
}

String* String::createDependent(String* master, int32_t start, int32_t length) {
  const uint32_t unitSize = master->is16Bit() ? 2 : 1;
  // Offsets are bytes from the start of the owner's buffer. Cutting at unit 2 from a 16-bit
  // dependent string with offset 6 gives 4 + 6 = 10, unit 5 of the owner. Adding them up here
  // keeps the chain one level deep, which unitsPtr relies on. The range itself is not checked;
  // substring clamps it first.
  uintptr_t offset = uintptr_t(start) * unitSize;
  String* m = master;
  if (m->isDependent()) {
    offset += m->buffer_;
    m = m->master();
  }
  GC* gc = GC::of(m);
  // The width comes from the owner, but the ASCII mark from the string being cut, which may be a
  // pure ASCII piece of an owner that is not.
  uint32_t flags = (m->flags_ & kWidth16) | kKindDependentBits | (master->flags_ & kAscii);
  auto* s = new (gc, ExactTrace) String(offset, length, flags);
  // The counted reference keeps the master alive for as long as this string points into it;
  // flatten and the destructor give it back.
  GC::storeCountedPointer(gc, s, &s->masterOrIndex_, m);
  return s;
}

String* String::fromUtf8(VmCore* core, const uint8_t* bytes, int32_t length, StringWidth width, StringStorage storage,
                         TextStrictness strictness) {
  return core->decodeUtf8String(bytes, length, static_cast<int32_t>(width), storage == StringStorage::Static,
                                strictness == TextStrictness::Strict);
}

String* String::fromUtf16(VmCore* core, const char16_t* units, int32_t length, StringWidth width,
                          StringStorage storage, TextStrictness strictness) {
  return core->makeStringFrom16Bit(units, length, static_cast<int32_t>(width), storage == StringStorage::Static,
                                   strictness == TextStrictness::Strict);
}

String* String::fromNumberText(VmCore* core, const NumberText& text) {
  return core->makeStringFromLatin1(text.chars, static_cast<int32_t>(text.length));
}

String* String::fromDouble(VmCore* core, double value, NumberFormatMode mode, int precision,
                           uint32_t behaviorFlags) {
  return fromNumberText(core, formatDouble(mode, precision, value, behaviorFlags));
}

String* String::fromInteger(VmCore* core, int64_t value, int radix) {
  // Null for a radix the digits 0-9 and a-z cannot express; callers must expect it.
  if (radix < 2 || radix > 36) return nullptr;
  return fromNumberText(core, formatInt64(value, radix));
}

String* String::fromDoubleRadix(VmCore* core, int radix, double value) {
  NumberText text;
  if (!formatDoubleRadix(radix, value, &text)) return nullptr;
  return fromNumberText(core, text);
}

String* String::fromAscii(VmCore* core, std::string_view text) {
  if (text.size() > 0x7FFFFFFF) stringTooLarge(core->gc());
  return core->makeStringFromLatin1(text.data(), static_cast<int32_t>(text.size()));
}

// ---------------------------------------------------------------------------
// Inspection

const void* String::unitsPtr() const {
  // The address is worked out through the master on each call, so dependents stay right when
  // flatten moves a static master's units into a new buffer.
  if (isDependent()) return reinterpret_cast<const char*>(master()->buffer_) + buffer_;
  return reinterpret_cast<const void*>(buffer_);
}

// Compares this text with the part of `other` that begins at `start`, at most `limit` units when
// limit >= 1. The sign runs opposite to strcmp: it is positive when this string sorts first, so
// "ab" against "ac" gives 'c' - 'b' = 1.
int32_t String::compareTo(const String* other, int32_t start, int32_t limit) const {
  if (this == other) return 0;
  if (!other) return -1;
  if (start < 0) start = 0;
  const int32_t otherLength = other->length_;
  if (start >= otherLength) return -1;
  int32_t span = otherLength - start;
  if (limit >= 1 && limit < otherLength) span = std::min(span, limit);
  const int32_t d = std::min(span, length_);
  const void* a = unitsPtr();
  const void* b = other->unitsPtr();
  const bool aw = is16Bit(), bw = other->is16Bit();
  for (int32_t i = 0; i < d; ++i) {
    const int32_t ua = unitAt(a, aw, size_t(i));
    const int32_t ub = unitAt(b, bw, size_t(start + i));
    if (ua != ub) return ub - ua;
  }
  // The common part is equal, so length decides: against a span of "ab", "abc" gives -1 and "a"
  // gives 1.
  if (length_ > span) return -1;
  return length_ == span ? 0 : 1;
}

// Equality is by unit value, so an 8-bit and a 16-bit string with the same text are equal. Only
// matching widths can use memcmp; mixed ones go unit by unit.
bool stringUnitsEqual(const String* s, const void* units, bool wide, int32_t length) {
  if (s->length() != length) return false;
  const void* p = s->unitsPtr();
  if (s->is16Bit() == wide) return std::memcmp(p, units, size_t(length) * (wide ? 2 : 1)) == 0;
  for (int32_t i = 0; i < length; ++i)
    if (unitAt(p, s->is16Bit(), size_t(i)) != unitAt(units, wide, size_t(i))) return false;
  return true;
}

bool String::equals(const String* a, const String* b) {
  if (a == b) return true;
  if (!a || !b || a->length_ != b->length_) return false;
  // Two different interned strings never have equal text.
  if ((a->flags_ & b->flags_ & kInterned) != 0) return false;
  return stringUnitsEqual(a, b->unitsPtr(), b->is16Bit(), b->length_);
}

// A negative length means zero-terminated. Bytes are taken as Latin-1 units and not decoded, so
// the UTF-8 bytes C3 A9 match two units rather than U+00E9.
bool String::equalsCString(const char* text, int32_t length) const {
  if (!text) return false;
  if (length < 0) length = checkedStrlen(text);
  return stringUnitsEqual(this, text, false, length);
}

// Null units with length 0 stand for the empty text, and kEmptyUnits gives the comparison a valid
// address.
bool String::equalsUnits16(const char16_t* units, int32_t length) const {
  if (!units && length > 0) return false;
  if (length < 0) length = utf16Length(units);
  return stringUnitsEqual(this, units ? units : kEmptyUnits, true, length);
}

// h = (h >> 28) ^ (h << 4) ^ unit in signed 32-bit arithmetic; the shift
// left is done unsigned so it wraps instead of overflowing.
static inline int32_t hashStep(int32_t h, uint32_t unit) {
  // For "ab", 'a' gives 0x61, then 0x610 ^ 0x62 = 0x672. The right shift keeps the sign, so a
  // negative h also feeds ones into the upper bits; an unsigned shift would give other hashes.
  return static_cast<int32_t>(static_cast<uint32_t>(h >> 28) ^ (static_cast<uint32_t>(h) << 4) ^ unit);
}

// Must stay in step with hashUnits16: equal text has to hash alike whatever its width, since
// equality ignores width too.
int32_t String::hashUnits8(const uint8_t* units, size_t length) {
  int32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = hashStep(h, units[i]);
  return h;
}

int32_t String::hashUnits16(const char16_t* units, size_t length) {
  int32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = hashStep(h, units[i]);
  return h;
}

int32_t String::hashCode() const {
  return is16Bit() ? hashUnits16(units16(), size_t(length_)) : hashUnits8(units8(), size_t(length_));
}

// Gives the value hashCode gives for a string with the same Latin-1 units, so a C string can be
// hashed without building a string. Null hashes as empty text.
int32_t String::hashOfCString(const char* text, int32_t length) {
  if (!text) return 0;
  if (length < 0) length = checkedStrlen(text);
  return hashUnits8(reinterpret_cast<const uint8_t*>(text), size_t(length));
}

// Hashes the decimal text of a number without making a string. Digits come out last first and are
// fed back in reverse: 42 is stored as '2', '4' and hashed as "42". Ten places hold 4294967295,
// and the do loop makes 0 hash as "0".
int32_t String::hashOfUintDecimal(uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  int32_t h = 0;
  while (n > 0) h = hashStep(h, static_cast<uint8_t>(digits[--n]));
  return h;
}

// ---------------------------------------------------------------------------
// Searching

namespace {

// First position p in [from, last] where `sub` occurs in `s`.
int32_t searchForward(const String* s, const void* sub, bool subWide, int32_t subLength, int32_t from, int32_t last) {
  // The caller guarantees a non-empty `sub` and a `last` that leaves room for all of it, so no
  // position here is tested against the string's end.
  const void* p = s->unitsPtr();
  const bool wide = s->is16Bit();
  const char16_t first = unitAt(sub, subWide, 0);
  for (int32_t i = from; i <= last; ++i) {
    if (unitAt(p, wide, size_t(i)) != first) continue;
    int32_t k = 1;
    while (k < subLength && unitAt(p, wide, size_t(i + k)) == unitAt(sub, subWide, size_t(k))) ++k;
    if (k == subLength) return i;
  }
  return -1;
}

}  // namespace

// An empty `sub` is found at the clamped start: in a text of 5 units, start 9 gives 5.
int32_t String::indexOf(const String* sub, int32_t start) const {
  if (!sub) return -1;
  start = std::clamp(start, 0, length_);
  if (sub->length_ == 0) return start;
  const int32_t last = length_ - sub->length_;
  if (last < start) return -1;
  return searchForward(this, sub->unitsPtr(), sub->is16Bit(), sub->length_, start, last);
}

// Finds the last occurrence that begins at or before `start`; it may reach beyond it. In "abab",
// "ab" from start 1 is found at 0. A negative start finds nothing, not even an empty `sub`.
int32_t String::lastIndexOf(const String* sub, int32_t start) const {
  if (!sub || start < 0) return -1;
  if (sub->length_ == 0) return std::min(start, length_);
  if (sub->length_ > length_) return -1;
  const void* p = unitsPtr();
  const void* q = sub->unitsPtr();
  const bool wide = is16Bit(), subWide = sub->is16Bit();
  for (int32_t i = std::min(start, length_ - sub->length_); i >= 0; --i) {
    int32_t k = 0;
    while (k < sub->length_ && unitAt(p, wide, size_t(i + k)) == unitAt(q, subWide, size_t(k))) ++k;
    if (k == sub->length_) return i;
  }
  return -1;
}

int32_t String::indexOfCString(const char* text, int32_t length, int32_t start, int32_t end) const {
  if (!text) return -1;
  if (length < 0) length = checkedStrlen(text);
  start = std::clamp(start, 0, length_);
  end = std::clamp(end, 0, length_);
  if (length == 0) return start;
  // The whole match must end by `end`, not just begin before it: "abc" in "abcabc" with start 1
  // and end 5 gives last = 2, so the one at 3 is not found.
  const int32_t last = end - length;
  if (last < start) return -1;
  return searchForward(this, text, false, length, start, last);
}

// The range is half-open, and it is empty when `end` is not above `start`.
int32_t String::indexOfUnit(char16_t unit, int32_t start, int32_t end) const {
  start = std::clamp(start, 0, length_);
  end = std::clamp(end, 0, length_);
  const void* p = unitsPtr();
  const bool wide = is16Bit();
  for (int32_t i = start; i < end; ++i)
    if (unitAt(p, wide, size_t(i)) == unit) return i;
  return -1;
}

bool String::matchesCStringAt(const char* text, int32_t length, int32_t index) const {
  if (!text) return false;
  if (length < 0) length = checkedStrlen(text);
  if (index < 0) index = 0;
  // An index at the string's end fails even for empty text. The sum is 64-bit because index +
  // length could overflow int32_t.
  if (index >= length_ || int64_t(index) + length > length_) return false;
  const void* p = unitsPtr();
  for (int32_t i = 0; i < length; ++i)
    if (unitAt(p, is16Bit(), size_t(index + i)) != static_cast<uint8_t>(text[i])) return false;
  return true;
}

// Both sides are mapped to capitals one unit at a time, so a match always has as many units as
// `text` has bytes.
bool String::matchesCStringAtCaseless(const char* text, int32_t length, int32_t index) const {
  if (!text) return false;
  if (length < 0) length = checkedStrlen(text);
  if (index < 0) index = 0;
  if (index >= length_ || int64_t(index) + length > length_) return false;
  const void* p = unitsPtr();
  for (int32_t i = 0; i < length; ++i)
    if (toUpperUnit(unitAt(p, is16Bit(), size_t(index + i))) != toUpperUnit(static_cast<uint8_t>(text[i])))
      return false;
  return true;
}

// Only tab, line feed, carriage return and space count; U+00A0 does not. An empty string is all
// whitespace.
bool String::isAllWhitespace() const {
  const void* p = unitsPtr();
  for (int32_t i = 0; i < length_; ++i) {
    const char16_t u = unitAt(p, is16Bit(), size_t(i));
    if (u != 9 && u != 10 && u != 13 && u != 32) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Indexes and numbers

bool String::parseArrayIndex(uint32_t* out, uint32_t limit) const {
  // Accepts only the canonical decimal form, so that an index and its text correspond one to one:
  // "0" passes, "01" and "+1" do not. `limit` is exclusive: with 0xFFFFFFFF, "4294967294" passes
  // and "4294967295" fails. Ten digits fit the 64-bit sum, and *out is left alone on failure.
  if (length_ == 0 || length_ > 10) return false;
  const void* p = unitsPtr();
  const bool wide = is16Bit();
  const char16_t first = unitAt(p, wide, 0);
  if (first == '0' && length_ > 1) return false;
  uint64_t v = 0;
  for (int32_t i = 0; i < length_; ++i) {
    const char16_t u = unitAt(p, wide, size_t(i));
    if (u < '0' || u > '9') return false;
    v = v * 10 + (u - '0');
    if (v >= limit) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

bool String::toArrayIndex(uint32_t* index) {
  // 1. Cached answers.
  if (flags_ & kNotArrayIndex) return false;
  // Either mark says that masterOrIndex_ holds the number. Neither is set on a dependent string,
  // so the word read here is not a master pointer.
  if (flags_ & (kSmallIndexCached | kArrayIndexCached)) {
    *index = static_cast<uint32_t>(masterOrIndex_);
    return true;
  }
  // 2-3. Canonical decimal digits up to 0xFFFFFFFE.
  uint32_t v;
  if (!parseArrayIndex(&v, 0xFFFFFFFFu)) {
    // Both refusals are remembered, so later calls on the same string answer without parsing.
    flags_ |= kNotSmallIndex | kNotArrayIndex;
    return false;
  }
  // 4. Cache (not for dependent strings, whose index word holds the master).
  if (v >= kSmallIndexLimit) flags_ |= kNotSmallIndex;
  if (!isDependent()) {
    masterOrIndex_ = v;
    flags_ |= kArrayIndexCached;
  }
  *index = v;
  return true;
}

// Returns the index as a tagged integer, "5" giving 5 * 8 + 6 = 46, or kNullValue. A refusal marks
// only kNotSmallIndex, because the text may still be a larger array index that toArrayIndex
// accepts.
ScriptValue String::parseSmallIndexValue() {
  uint32_t v;
  if (!parseArrayIndex(&v, kSmallIndexLimit)) {
    flags_ |= kNotSmallIndex;
    return kNullValue;
  }
  if (!isDependent()) {
    masterOrIndex_ = v;
    flags_ |= kSmallIndexCached;
  }
  return uintToValue(v);
}

// Accepts canonical int32_t text only: "-", "-0" and "007" are refused. Eleven units are a sign
// and ten digits.
bool String::isIntegerIndex(int32_t* value) const {
  if (length_ == 0 || length_ > 11) return false;
  const void* p = unitsPtr();
  const bool wide = is16Bit();
  int32_t i = 0;
  const bool negative = unitAt(p, wide, 0) == '-';
  if (negative) ++i;
  if (i == length_) return false;
  if (unitAt(p, wide, size_t(i)) == '0' && (length_ - i > 1 || negative)) return false;
  int64_t v = 0;
  for (; i < length_; ++i) {
    const char16_t u = unitAt(p, wide, size_t(i));
    if (u < '0' || u > '9') return false;
    v = v * 10 + (u - '0');
    // Lets 2147483648 through because "-2147483648" is valid; the check after negation refuses it
    // without the sign. Stopping here also keeps v small.
    if (v > 0x80000000ll) return false;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFF || v < -0x80000000ll) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

double String::toNumber(uint32_t behaviorFlags) const {
  if (is16Bit()) return stringToNumber(units16(), size_t(length_), behaviorFlags);
  return stringToNumber(reinterpret_cast<const char*>(units8()), size_t(length_), behaviorFlags);
}

bool String::parseDecimal(ParseMode mode, uint32_t behaviorFlags, double* out) const {
  if (is16Bit()) return qz::parseDecimal(units16(), size_t(length_), out, mode, behaviorFlags);
  return qz::parseDecimal(reinterpret_cast<const char*>(units8()), size_t(length_), out, mode, behaviorFlags);
}

double String::parseInteger(int radix, ParseMode mode) const {
  if (is16Bit()) return parseIntegerDigits(units16(), size_t(length_), radix, mode);
  return parseIntegerDigits(reinterpret_cast<const char*>(units8()), size_t(length_), radix, mode);
}

// ---------------------------------------------------------------------------
// Building strings

String* String::concatenate(String* left, String* right) {
  // An empty or null side costs nothing: the other operand itself is returned, which is null if
  // `right` is null.
  if (!left || left->length_ == 0) return right;
  if (!right || right->length_ == 0) return left;
  return appendUnits(left, right, nullptr, right->length_, right->is16Bit());
}

// Differs from concatenate for an empty left: with nothing to add, left itself comes back, and
// with text to add the result is built by appendUnits instead of being `right`.
String* String::concatenateKeepLeft(String* left, String* right) {
  if (!right || right->length_ == 0) return left;
  if (!left) return right;
  return appendUnits(left, right, nullptr, right->length_, right->is16Bit());
}

// Units of `m`'s buffer in use: its own length plus what was appended
// behind it in place. The spare count starts at capacity - length.
static size_t usedEnd(const String* m) {
  // With room for 32 units and length 10 the spare count is 22, so the end is 10; after 5 units
  // are appended in place the spare is 17 and the end 15, though the length stays 10.
  const size_t unitSize = m->is16Bit() ? 2 : 1;
  const size_t capacity = std::min<size_t>(m->bufferBytes() / unitSize, size_t(m->length()) + String::kMaxSpare);
  return capacity - m->spareCapacity();
}

String* String::appendUnits(String* left, const String* source, const void* units, int32_t count, bool units16) {
  // 1. Nothing to add; one ASCII unit onto nothing.
  if (count <= 0) return left;
  // The text to add comes from `source`, or from `units` when source is null. `left` itself is not
  // changed; either its buffer is extended behind its end or both parts are copied to a new one.
  GC* gc = GC::of(left);
  if (source) units = source->unitsPtr();
  const int32_t n = left->length_;
  if (count == 1 && n == 0) {
    if (String* shared = sharedCharString(gc, unitAt(units, units16, 0))) return shared;
  }
  // 2. Limit.
  const int64_t total = int64_t(n) + count;
  if (total > kMaxLength) stringTooLarge(gc);
  // 3. Room behind the left string's end in its buffer owner.
  const bool leftWide = left->is16Bit();
  String* m = left->isDependent() ? left->master() : left;
  uint32_t room = 0;
  // In place works only if the units fit the buffer's width and a collected buffer is there to
  // write to. Static memory is not written.
  if ((leftWide || !units16) && !debugPoison() && m->ownsBuffer() && m->buffer_ != 0) {
    const size_t unitSize = leftWide ? 2 : 1;
    const size_t end = left->isDependent() ? left->buffer_ / unitSize + size_t(n) : size_t(n);
    // The room belongs to whichever string ends exactly at the used end. After a = "ab" and a +
    // "c", the end is 3, so a + "d" finds 2 != 3 and copies; writing in place would turn the "abc"
    // into "abd".
    if (end == usedEnd(m)) room = m->spareCapacity();
  }
  // 4. In place: write behind the end, hand out a longer dependent string.
  if (uint32_t(count) <= room) {
    const size_t unitSize = leftWide ? 2 : 1;
    const size_t offset = left->isDependent() ? left->buffer_ : 0;
    char* base = reinterpret_cast<char*>(m->buffer_);
    copyUnits(units, units16, base + offset + size_t(n) * unitSize, leftWide, size_t(count));
    // Claims the units at once, so that a later append to a shorter string on this buffer no
    // longer finds its end free.
    m->setSpare(room - uint32_t(count));
    // The ASCII mark is left out because the added units were not examined; a missing mark means
    // unknown, not non-ASCII.
    uint32_t flags = (m->flags_ & kWidth16) | kKindDependentBits;
    auto* s = new (gc, ExactTrace) String(offset, int32_t(total), flags);
    GC::storeCountedPointer(gc, s, &s->masterOrIndex_, m);
    return s;
  }
  // 5. A new buffer with room to grow: 32 units, or twice the length.
  if (total > 0x3FFFFFFF) stringTooLarge(gc);
  // A total of 10 reserves 32 units, 100 reserves 200, and beyond that the extra stops at
  // 4,194,303. Doubling keeps repeated appends from copying the text every time.
  const int64_t grown = total <= kMinGrowthUnits - 1 ? kMinGrowthUnits : 2 * total;
  const int32_t extra = static_cast<int32_t>(std::min<int64_t>(grown - total, kMaxGrowthExtra));
  const bool wide = leftWide || units16;
  // A source already known as ASCII spares the scan of its units.
  const bool ascii = left->isKnownAscii() && ((source && source->isKnownAscii()) ||
                                              (units16 ? allBelow(static_cast<const char16_t*>(units), size_t(count), 0x80)
                                                       : allBelow(static_cast<const uint8_t*>(units), size_t(count), 0x80)));
  String* s = create(gc, nullptr, int32_t(total), wide ? StringWidth::Bits16 : StringWidth::Bits8, ascii, extra);
  // The source's units are read again from the source: a pointer to them
  // held across the allocation above would leave the source itself
  // unreferenced (the optimiser keeps only what is used later), and a
  // collection there would finalize it and free its buffer.
  if (source) units = source->unitsPtr();
  char* dst = reinterpret_cast<char*>(s->buffer_);
  copyUnits(left->unitsPtr(), leftWide, dst, wide, size_t(n));
  copyUnits(units, units16, dst + size_t(n) * (wide ? 2 : 1), wide, size_t(count));
  return s;
}

// Negative positions count as 0 and the ends are not swapped, so start >= end gives the empty
// string. A cut of the whole text returns this string itself.
String* String::substring(int32_t start, int32_t end) {
  start = start >= 0 ? std::min(start, length_) : 0;
  end = end >= 0 ? std::min(end, length_) : 0;
  if (start == 0 && end == length_) return this;
  GC* gc = GC::of(this);
  if (start >= end) return sharedEmptyString(gc);
  const int32_t n = end - start;
  if (n == 1) {
    if (String* shared = sharedCharString(gc, charCodeAt(start))) return shared;
  }
  if (debugPoison()) {
    // The units are copied after the allocation, from this string, which
    // is then still held (see appendUnits).
    const size_t unitSize = is16Bit() ? 2 : 1;
    String* s = create(gc, nullptr, n, width(), isKnownAscii());
    std::memcpy(reinterpret_cast<void*>(s->buffer_), static_cast<const char*>(unitsPtr()) + size_t(start) * unitSize,
                size_t(n) * unitSize);
    return s;
  }
  // Shares the units, so even a short piece keeps the whole owner alive; compactIfWasteful undoes
  // that.
  return createDependent(this, start, n);
}

// Negative arguments count from the end, the length too: on "hello", substr(-3, -4) starts at 2
// and takes 5 - 4 = 1 unit, "l".
String* String::substr(int32_t start, int32_t length) {
  const int32_t len = length_;
  start = start < 0 ? std::max(start + len, 0) : std::min(start, len);
  length = length < 0 ? std::max(length + len, 0) : std::min(length, len);
  const int64_t end = int64_t(start) + length;
  return substring(start, end < len ? int32_t(end) : len);
}

// On "hello", slice(-3, -1) covers 2 to 4, "ll". An end before the start is raised to it and gives
// the empty string.
String* String::slice(int32_t start, int32_t end) {
  const int32_t len = length_;
  start = start < 0 ? std::max(start + len, 0) : std::min(start, len);
  end = end < 0 ? std::max(end + len, 0) : std::min(end, len);
  return substr(start, std::max(end, start) - start);
}

String* String::changeCase(CaseMapping mapping) {
  if (length_ == 0) return this;
  char16_t (*map)(char16_t) = mapping == CaseMapping::Upper ? toUpperUnit : toLowerUnit;
  const void* p = unitsPtr();
  const bool wide = is16Bit();
  // 1. Find the first unit that changes; none: this string.
  int32_t first = 0;
  while (first < length_ && map(unitAt(p, wide, size_t(first))) == unitAt(p, wide, size_t(first))) ++first;
  if (first == length_) return this;
  // 2. 8-bit text holding 0xFF may widen (its capital is U+0178).
  const bool resultWide = wide || !allBelow(static_cast<const uint8_t*>(p), size_t(length_), 0xFF);
  GC* gc = GC::of(this);
  String* s = create(gc, nullptr, length_, resultWide ? StringWidth::Bits16 : StringWidth::Bits8, isKnownAscii());
  // Read through this string after the allocation, which keeps it referenced meanwhile, for the
  // reason given in appendUnits.
  p = unitsPtr();
  if (resultWide) {
    auto* d = reinterpret_cast<char16_t*>(s->buffer_);
    for (int32_t i = 0; i < length_; ++i) d[i] = map(unitAt(p, wide, size_t(i)));
  } else {
    auto* d = reinterpret_cast<uint8_t*>(s->buffer_);
    for (int32_t i = 0; i < length_; ++i) d[i] = static_cast<uint8_t>(map(unitAt(p, wide, size_t(i))));
  }
  return s;
}

// Leaves the string with a buffer of its own. One that already owns its units keeps them and only
// loses the poison mark.
void String::flatten() {
  if (ownsBuffer()) {
    flags_ &= ~kKindMask;  // the poison mark goes
    return;
  }
  GC* gc = GC::of(this);
  const size_t unitSize = is16Bit() ? 2 : 1;
  // Empty text still asks for one byte, so buffer_ gets a real address.
  const size_t bytes = std::max<size_t>(size_t(length_) * unitSize, 1);
  void* buffer = gc->alloc(bytes, 0);
  // Copy first, release after: dropping the reference may free the master whose units are read
  // here, and unitsPtr still needs the dependent mark and the offset in buffer_.
  std::memcpy(buffer, unitsPtr(), size_t(length_) * unitSize);
  const size_t capacity = std::min<size_t>(GC::sizeOf(buffer) / unitSize, size_t(length_) + kMaxSpare);
  if (isDependent()) clearCountedPointer(&masterOrIndex_);
  // The barrier: a string already marked in this cycle must mark its new buffer.
  GC::storePointer(gc, this, &buffer_, buffer);
  flags_ &= ~kKindMask;
  setSpare(static_cast<uint32_t>(capacity - size_t(length_)));
}

// A static string stays as it is; only units shared with a master are copied.
void String::makeOwnIfShared() {
  if (isDependent()) flatten();
}

// Cuts the string's ties to the memory from `start` on. A static string is copied only if its
// first unit lies in that half-open range; a dependent one is copied without looking at the range.
void String::ownCharacters(const void* start, size_t length) {
  if (isDependent()) {
    flatten();
    return;
  }
  if (isStatic()) {
    const auto b = reinterpret_cast<uintptr_t>(start);
    if (buffer_ >= b && buffer_ < b + length) flatten();
  }
}

void String::compactIfWasteful(size_t slackBytes) {
  if (!isDependent()) return;
  const size_t unitSize = is16Bit() ? 2 : 1;
  // A 10-unit piece of an 8-bit master of 5,000 units holds back 4,990 bytes; it is copied if that
  // exceeds `slackBytes`.
  if ((size_t(master()->length_) - size_t(length_)) * unitSize > slackBytes) flatten();
}

// Shared and static units are not counted, so a buffer is charged only to its owner.
size_t String::memorySize() const {
  if (!ownsBuffer() || !buffer_) return kObjectSize;
  // Units behind the object count with it: its allocation is the whole.
  return hasInlineUnits() ? GC::sizeOf(this) : kObjectSize + bufferBytes();
}

TextWriter& String::writeTo(TextWriter& writer) const { return writer.write(this); }

// ---------------------------------------------------------------------------
// Collector

String::~String() {
  // NOTE: during a sweep the buffer may already be dead too; the
  // collector ignores a free of a dead or already freed object.
  const auto releaseBuffer = [this] {
    // Inline units are part of the object's own allocation and go with it; freeing their address
    // would pass the collector a pointer into the middle of an object.
    if (!hasInlineUnits()) GC::free(reinterpret_cast<void*>(buffer_));
    buffer_ = 0;
  };
  // An owning text (the most common death by far: every text made is one) is tested first.
  if (kind() == Kind::Dynamic) [[likely]] {
    releaseBuffer();
    return;
  }
  switch (kind()) {
    case Kind::DynamicPoisoned:
      // The fill has to come before the release, while the buffer and its size can still be asked
      // for.
      if (buffer_) std::memset(reinterpret_cast<void*>(buffer_), 0xDD, bufferBytes());
      [[fallthrough]];
    case Kind::Dynamic:
      releaseBuffer();
      break;
    case Kind::Dependent:
      // Gives back the reference taken in createDependent or appendUnits.
      clearCountedPointer(&masterOrIndex_);
      break;
    case Kind::Static:
      break;
  }
}

// Marks the one other allocation the string relies on, its master or its separate buffer. Inline
// units live with the object and static ones are not the collector's.
bool String::trace(GC* gc, size_t) {
  if (isDependent())
    gc->shadeObject(master());
  else if (ownsBuffer() && buffer_ && !hasInlineUnits())
    gc->shadeObject(reinterpret_cast<const void*>(buffer_));
  return false;
}

// ---------------------------------------------------------------------------
// Copies for platform calls

namespace {
// Doubles as the mark for "nothing allocated": the destructor compares addresses with it.
uint8_t kEmptyText[1] = {0};
}

Utf8StringCopy::Utf8StringCopy(String* s) : Utf8StringCopy(s, AsciiUnits::Copy) {}

Utf8StringCopy::Utf8StringCopy(String* s, AsciiUnits ascii) : text_(kEmptyText), length_(0) {
  if (!s || s->length() == 0) return;
  const int32_t n = s->length();
  if (s->is8Bit()) {
    const uint8_t* p = s->units8();
    size_t high = 0;
    if (!s->isKnownAscii())
      for (int32_t i = 0; i < n; ++i) high += p[i] >> 7;
    // Remembers the scan's result on the string, so the next copy skips it.
    if (high == 0) s->setFlag(String::kAscii);
    if (high == 0 && ascii == AsciiUnits::Borrow) {
      // NOTE: a global search over a long text copied all of it (and
      // faulted in fresh pages for the copy) on every call.
      text_ = const_cast<uint8_t*>(p);
      length_ = n;
      borrowed_ = true;
      return;
    }
    // Each unit of 0x80 and above takes two bytes, so the size is exact: 0xE9 becomes C3 A9.
    const size_t total = size_t(n) + high;
    if (total > 0x7FFFFFFE) stringTooLarge(GC::of(s));
    text_ = static_cast<uint8_t*>(runtimeAlloc(total + 1));
    p = s->units8();
    if (high == 0) {
      std::memcpy(text_, p, size_t(n));
    } else {
      size_t k = 0;
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t u = p[i];
        if (u < 0x80) {
          text_[k++] = u;
        } else {
          text_[k++] = static_cast<uint8_t>(0xC0 | (u >> 6));
          text_[k++] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        }
      }
    }
    text_[total] = 0;
    length_ = static_cast<int32_t>(total);
    return;
  }
  // The first pass only measures, the second writes into a buffer of exactly that size. The bound
  // leaves room for the terminating zero within int32_t.
  const int32_t total = encodeUtf16AsUtf8(s->units16(), size_t(n), nullptr, 0);
  if (total < 0 || total > 0x7FFFFFFE) stringTooLarge(GC::of(s));
  text_ = static_cast<uint8_t*>(runtimeAlloc(size_t(total) + 1));
  encodeUtf16AsUtf8(s->units16(), size_t(n), text_, size_t(total));
  text_[total] = 0;
  length_ = total;
}

Utf8StringCopy::~Utf8StringCopy() {
  // Neither the shared empty text nor borrowed units belong to this object.
  if (text_ != kEmptyText && !borrowed_) runtimeFree(text_);
}

namespace {
// An ASCII string's own units are read in place: the text is copied once, into the result.
struct BorrowedUtf8 : Utf8StringCopy {
  explicit BorrowedUtf8(String* s) : Utf8StringCopy(s, AsciiUnits::Borrow) {}
};
}  // namespace

std::string utf8String(const String* s) {
  const BorrowedUtf8 text(const_cast<String*>(s));
  // Built from pointer and length, since borrowed text need not end in a zero.
  return std::string(text.c_str(), size_t(text.length()));
}

Utf16StringCopy::Utf16StringCopy(String* s) : units_(const_cast<char16_t*>(kEmptyUnits)), length_(0) {
  if (!s || s->length() == 0) return;
  const int32_t n = s->length();
  // Copied even when already 16-bit, because the result needs a terminating zero. The size is
  // computed in size_t so it cannot overflow int32_t.
  units_ = static_cast<char16_t*>(runtimeAlloc((size_t(n) + 1) * 2));
  copyUnits(s->unitsPtr(), s->is16Bit(), units_, true, size_t(n));
  units_[n] = 0;
  length_ = n;
}

Utf16StringCopy::~Utf16StringCopy() {
  if (units_ != kEmptyUnits) runtimeFree(units_);
}

namespace {
// Sequence length by the low six bits of a lead byte of 0xC0 and above.
constexpr uint8_t kLeadLength[64] = {
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1,
};
}  // namespace

Utf8IndexMap::Utf8IndexMap(String* s)
    : Utf8StringCopy(s, AsciiUnits::Borrow), units_(s ? s->length() : 0), ascii_(length() == (s ? s->length() : 0)) {}

void Utf8IndexMap::walkTo(int32_t unitTarget, int32_t byteTarget) {
  // The walk resumes where the last one stopped, so rising positions cost one pass in total; a
  // target behind that point starts again from 0.
  if (unitTarget < lastUnit_ || byteTarget < lastByte_) lastUnit_ = lastByte_ = 0;
  int32_t unit = lastUnit_, byte = lastByte_;
  const uint8_t* t = bytes();
  while (unit < unitTarget && byte < byteTarget && byte < length()) {
    const uint8_t b = t[byte];
    // For lead byte 0xF0 the index is 0x30, giving 4 bytes, which stand for a surrogate pair and
    // so two units. Whole sequences are stepped over: a target inside one ends up behind it.
    const int n = b < 0x80 ? 1 : kLeadLength[b & 0x3F];
    unit += n == 4 ? 2 : 1;
    byte += n;
  }
  lastUnit_ = unit;
  lastByte_ = byte;
}

int32_t Utf8IndexMap::unitToByte(int32_t index) {
  if (ascii_ || index <= 0) return index;
  if (index >= units_) {
    // The end maps to the end; an index past the string's last unit stays
    // past the last byte, so a search never starts inside the text for it.
    if (index == units_) return length();
    if (index > length()) return index;
    // For U+00E9, U+1F600 and "x", 4 units and 7 bytes, index 5 maps to 7 + 1 = 8.
    return static_cast<int32_t>(std::min<int64_t>(int64_t(length()) + (index - units_), INT32_MAX));
  }
  walkTo(index, INT32_MAX);
  return lastByte_;
}

// In that same text offset 6 gives unit 3. An offset beyond the end stops at the last unit, as the
// walk is bounded by length().
int32_t Utf8IndexMap::byteToUnit(int32_t offset) {
  if (ascii_ || offset <= 0) return offset;
  walkTo(INT32_MAX, offset);
  return lastUnit_;
}

}  // namespace qz
