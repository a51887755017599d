// The core's string factories, the intern table and the constant strings.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "memory/base/TextEncoding.h"
#include "memory/gc/QuickAlloc.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/core/internal/StringConstants.h"
#include "vm/core/internal/StringInternal.h"
#include "vm/numbers/NumberFormat.h"
#include "vm/text/Utf8Codec.h"

namespace qz {

namespace {

constexpr uint32_t kInitialTableSize = 1024;
constexpr uint32_t kMaxTableSize = (1u << 29) - 1;
constexpr uintptr_t kEmptySlot = 0;
constexpr uintptr_t kDeletedSlot = 1;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
// Temporary unit buffers live on the stack up to this many bytes.
constexpr size_t kStackTextBytes = 4000;

// The 128 one-unit strings refer to this table.
const uint8_t kAsciiTable[128] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
    19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
    38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,
    57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
};

// Slot arrays carry a two-word header {element size, slot count}.
uintptr_t* allocSlots(GC* gc, uint32_t capacity) {
  if (capacity > kMaxTableSize) gc->heap()->abortTooLargeAllocation();
  auto* block = static_cast<uintptr_t*>(runtimeAlloc((size_t(capacity) + 2) * sizeof(uintptr_t), kAllocZero));
  block[0] = sizeof(uintptr_t);
  block[1] = capacity;
  return block + 2;
}

void freeSlots(uintptr_t* slots) {
  if (slots) runtimeFree(slots - 2);
}

// Decimal digits of `value` (with a minus sign when negative).
int formatDecimal(int64_t value, char* out) {
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  uint64_t v = negative ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  int k = 0;
  if (negative) out[k++] = '-';
  while (n > 0) out[k++] = digits[--n];
  return k;
}

// A unit buffer on the stack for short texts, else on the GC's scratch stack.
class TempUnits {
 public:
  TempUnits(GC* gc, size_t units) {
    if (units * 2 <= kStackTextBytes) {
      p_ = local_;
    } else {
      if (units > 0x7FFFFFFF) gc->heap()->abortTooLargeAllocation();
      p_ = static_cast<char16_t*>(gc->scratchAlloc(units * 2, &mark_));
    }
  }
  ~TempUnits() {
    if (mark_.gc) mark_.gc->scratchRelease(mark_.top);
  }
  TempUnits(const TempUnits&) = delete;
  TempUnits& operator=(const TempUnits&) = delete;
  char16_t* get() const { return p_; }

 private:
  char16_t local_[kStackTextBytes / 2];
  char16_t* p_;
  ScratchMark mark_;
};

}  // namespace

bool stringIsMarked(const void* obj) { return GC::isMarked(obj); }

// ---------------------------------------------------------------------------
// The intern table

namespace {

// Where a string of `hash` starts its probe. The hash moves its units only
// four bits a step, so texts that differ in their last few units (numbers,
// names with a counter) share their low bits by the hundred thousand and
// pile up on a few probe paths: the low bits come from all of it.
inline uint32_t homeSlotOf(int32_t hash) {
  uint32_t h = static_cast<uint32_t>(hash);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// Probes from the hash with a step growing from 7. Gives a matching slot,
// else the first deleted slot passed, else the empty slot that ended the
// search; kNoSlot when the probe sequence ran through the table without
// finding either (it need not visit every slot).
template <class Match>
uint32_t probeSlots(const uintptr_t* slots, uint32_t capacity, int32_t hash, Match match) {
  const uint32_t mask = capacity - 1;
  uint32_t index = homeSlotOf(hash) & mask & 0x7FFFFFFF;
  uint32_t step = 7;
  uint32_t firstDeleted = kNoSlot;
  for (uint32_t probes = 0; probes < capacity; ++probes) {
    const uintptr_t w = slots[index];
    if (w == kEmptySlot) return firstDeleted != kNoSlot ? firstDeleted : index;
    if (w == kDeletedSlot) {
      if (firstDeleted == kNoSlot) firstDeleted = index;
    } else if (match(reinterpret_cast<String*>(w))) {
      return index;
    }
    index = (index + step++) & mask;
  }
  return firstDeleted;
}

}  // namespace

// Entry point of every interning operation: grows or cleans the table when
// needed, then probes. `forInsert` rebuilds larger when no slot was found.
template <class Match>
static uint32_t findStringSlot(VmCore* core, uintptr_t*& table, uint32_t& capacity, uint32_t live, uint32_t& deleted,
                               int32_t hash, Match match, bool forInsert);

void VmCore::initStringTables() {
  // 1. The empty table.
  stringTableCapacity_ = kInitialTableSize;
  stringTable_ = allocSlots(gc_, stringTableCapacity_);
  stringCount_ = 0;
  deletedStrings_ = 0;
  // 2. Constant strings (static: their texts are literals). The core holds
  // one counted reference of each besides the table's.
#define QZ_INTERN_CONSTANT(field, text) \
  field = internStaticLatin1String(text); \
  retainCountedRef(&field);
  QZ_CORE_STRING_LIST(QZ_INTERN_CONSTANT)
  anonymousStr = String::createStatic(gc_, "<anonymous>", 11, StringWidth::Bits8, true);
  retainCountedRef(&anonymousStr);
  // 3. The one-unit strings; "0", "*", ":" and "_" are entered already.
  for (uint32_t c = 0; c < 128; ++c) {
    charStrings_[c] = uniqueString(String::createStatic(gc_, &kAsciiTable[c], 1, StringWidth::Bits8, true));
    retainCountedRef(&charStrings_[c]);
  }
  QZ_CORE_WORKER_STATE_STRING_LIST(QZ_INTERN_CONSTANT)
#undef QZ_INTERN_CONSTANT
  // 4. The boolean table, then the empty string, never released.
  booleanStrings_[0] = falseStr;
  booleanStrings_[1] = trueStr;
  retainCountedRef(&booleanStrings_[0]);
  retainCountedRef(&booleanStrings_[1]);
  static const char kNoText[1] = {0};
  emptyStr = uniqueString(String::createStatic(gc_, kNoText, 0, StringWidth::Bits8, true));
  retainCountedRef(&emptyStr);
  emptyStr->pin();
}

void VmCore::destroyStringTables() {
  // 1. The table's references, then the table.
  if (stringTable_) {
    for (uint32_t i = 0; i < stringTableCapacity_; ++i)
      if (stringTable_[i] > kDeletedSlot) clearCountedPointer(&stringTable_[i]);
    freeSlots(stringTable_);
  }
  stringTable_ = nullptr;
  stringTableCapacity_ = 0;
  stringCount_ = 0;
  deletedStrings_ = 0;
  // 2. The constants, last field first.
#define QZ_RELEASE_CONSTANT(field, text) clearCountedPointer(&field);
  QZ_CORE_WORKER_STATE_STRING_LIST(QZ_RELEASE_CONSTANT)
  for (int c = 127; c >= 0; --c) clearCountedPointer(&charStrings_[c]);
  QZ_CORE_STRING_LIST(QZ_RELEASE_CONSTANT)
#undef QZ_RELEASE_CONSTANT
  clearCountedPointer(&anonymousStr);
  clearCountedPointer(&booleanStrings_[0]);
  clearCountedPointer(&booleanStrings_[1]);
  clearCountedPointer(&emptyStr);
}

void VmCore::sweepStringTables() {
  if (!stringTable_) return;
  for (uint32_t i = 0; i < stringTableCapacity_; ++i) {
    const uintptr_t w = stringTable_[i];
    if (w <= kDeletedSlot || stringIsMarked(reinterpret_cast<void*>(w))) continue;
    // NOTE: a later presweep hook may still revive the string; without the
    // flag it is entered again rather than taken for a table member.
    reinterpret_cast<String*>(w)->flags_ &= ~String::kInterned;
    clearCountedPointer(&stringTable_[i]);
    stringTable_[i] = kDeletedSlot;
    --stringCount_;
    ++deletedStrings_;
  }
}

template <class Match>
static uint32_t findStringSlot(VmCore* core, uintptr_t*& table, uint32_t& capacity, uint32_t live, uint32_t& deleted,
                               int32_t hash, Match match, bool forInsert) {
  for (;;) {
    // 1. Too full: rebuild, doubling when more than half is live; a rebuild
    // at the same size only drops the deleted markers.
    uint32_t newCapacity;
    if (uint64_t(live + deleted) * 5 + 5 > uint64_t(capacity) * 4) {
      newCapacity = capacity < 2 * uint64_t(live) ? capacity * 2 : capacity;
    } else {
      // 2-4. Probe.
      const uint32_t slot = probeSlots(table, capacity, hash, match);
      if (slot != kNoSlot || !forInsert) return slot;
      // The probe sequence missed every free slot: a larger table.
      newCapacity = capacity * 2;
    }
    uintptr_t* fresh;
    for (;;) {
      if (uint64_t(newCapacity) > kMaxTableSize) core->gc()->heap()->abortTooLargeAllocation();
      fresh = allocSlots(core->gc(), newCapacity);
      bool placed = true;
      for (uint32_t i = 0; i < capacity && placed; ++i) {
        const uintptr_t w = table[i];
        if (w <= kDeletedSlot) continue;
        const uint32_t s =
            probeSlots(fresh, newCapacity, reinterpret_cast<String*>(w)->hashCode(), [](String*) { return false; });
        if (s == kNoSlot) {
          placed = false;
        } else {
          fresh[s] = w;  // the table's reference moves with the pointer
        }
      }
      if (placed) break;
      freeSlots(fresh);
      newCapacity *= 2;
    }
    freeSlots(table);
    table = fresh;
    capacity = newCapacity;
    deleted = 0;
  }
}

uint64_t VmCore::stringTableProbeStepsForTesting() const {
  const uint32_t mask = stringTableCapacity_ - 1;
  uint64_t steps = 0;
  for (uint32_t i = 0; i < stringTableCapacity_; ++i) {
    if (stringTable_[i] <= kDeletedSlot) continue;
    uint32_t index = homeSlotOf(reinterpret_cast<const String*>(stringTable_[i])->hashCode()) & mask & 0x7FFFFFFF;
    for (uint32_t step = 7; index != i && step < stringTableCapacity_ + 7; ++step, ++steps) index = (index + step) & mask;
  }
  return steps;
}

// findStringSlot over this core's table: (hash, match, forInsert).
#define QZ_FIND_SLOT(hash, ...) \
  findStringSlot(this, stringTable_, stringTableCapacity_, stringCount_, deletedStrings_, (hash), __VA_ARGS__)

// Enters `s` (not interned, not equal to an entry) at `slot`.
static void enterString(uintptr_t* table, uint32_t slot, uint32_t& live, uint32_t& deleted, String* s) {
  if (table[slot] == kDeletedSlot) --deleted;
  ++live;
  s->compactIfWasteful(40);
  table[slot] = reinterpret_cast<uintptr_t>(s);
  retainCountedRef(&table[slot]);
}

// The entry equal to `match`, else the string `make` gives, entered. Making
// the string allocates and may sweep the table, so uniqueString looks again.
template <class Match, class Make>
static String* findOrEnterString(VmCore* core, uintptr_t*& table, uint32_t& capacity, uint32_t& live,
                                 uint32_t& deleted, int32_t hash, Match match, Make make) {
  const uint32_t slot = findStringSlot(core, table, capacity, live, deleted, hash, match, true);
  if (table[slot] > kDeletedSlot) return reinterpret_cast<String*>(table[slot]);
  return core->uniqueString(make());
}

#define QZ_FIND_OR_ENTER(hash, match, make) \
  findOrEnterString(this, stringTable_, stringTableCapacity_, stringCount_, deletedStrings_, (hash), match, make)

String* VmCore::uniqueString(String* s) {
  // 1. Null, or interned already.
  if (!s) return nullptr;
  if (s->isInterned()) return s;
  // 2. An equal entry.
  const uint32_t slot =
      QZ_FIND_SLOT(s->hashCode(), [s](String* e) { return String::equals(e, s); }, true);
  if (stringTable_[slot] > kDeletedSlot) return reinterpret_cast<String*>(stringTable_[slot]);
  // 3. `s` becomes the entry.
  s->setFlag(String::kInterned);
  enterString(stringTable_, slot, stringCount_, deletedStrings_, s);
  return s;
}

String* VmCore::internAndPinString(String* s) {
  s = uniqueString(s);
  if (s) s->pin();
  return s;
}

String* VmCore::internLatin1Chars(const char* chars, int32_t length) {
  if (!chars) chars = "";
  if (length < 0) length = checkedStrlen(chars);
  auto match = [chars, length](String* e) { return stringUnitsEqual(e, chars, false, length); };
  const int32_t hash = String::hashOfCString(chars, length);
  return QZ_FIND_OR_ENTER(hash, match, [&] { return makeStringFromLatin1(chars, length); });
}

String* VmCore::internStaticLatin1String(const char* text) {
  const int32_t length = checkedStrlen(text);
  auto match = [text, length](String* e) { return stringUnitsEqual(e, text, false, length); };
  const int32_t hash = String::hashOfCString(text, length);
  return QZ_FIND_OR_ENTER(hash, match, [&] { return makeStaticLatin1String(text); });
}

String* VmCore::internUtf16Chars(const char16_t* units, int32_t length) {
  static const char16_t kNone[1] = {0};
  if (!units) units = kNone;
  if (length < 0) length = utf16Length(units);
  auto match = [units, length](String* e) { return stringUnitsEqual(e, units, true, length); };
  const int32_t hash = String::hashUnits16(units, size_t(length));
  return QZ_FIND_OR_ENTER(hash, match, [&] { return makeStringFrom16Bit(units, length, -1, false, false); });
}

String* VmCore::internSubstring(String* s, int32_t start, int32_t end) {
  if (!s) return nullptr;
  const int32_t length = s->length();
  start = std::clamp(start, 0, length);
  end = std::clamp(end, start, length);
  if (start == 0 && end == length) return uniqueString(s);
  const bool wide = s->is16Bit();
  const char* units = static_cast<const char*>(s->unitsPtr()) + size_t(start) * (wide ? 2 : 1);
  const int32_t n = end - start;
  auto match = [units, wide, n](String* e) { return stringUnitsEqual(e, units, wide, n); };
  const int32_t hash = wide ? String::hashUnits16(reinterpret_cast<const char16_t*>(units), size_t(n))
                            : String::hashUnits8(reinterpret_cast<const uint8_t*>(units), size_t(n));
  uint32_t slot = QZ_FIND_SLOT(hash, match, true);
  if (stringTable_[slot] > kDeletedSlot) return reinterpret_cast<String*>(stringTable_[slot]);
  return uniqueString(s->substring(start, end));
}

String* VmCore::internStringValue(ScriptValue v) { return uniqueString(valueString(v)); }

String* VmCore::internDoubleString(double d) {
  const NumberText text = formatDouble(NumberFormatMode::Shortest, 15, d, 0);
  return internLatin1Chars(text.chars, static_cast<int32_t>(text.length));
}

String* VmCore::uniqueIntString(int32_t i) {
  if (i < 0) {
    char text[16];
    const int n = formatDecimal(i, text);
    return internLatin1Chars(text, n);
  }
  auto match = [i](String* e) {
    int32_t v;
    return e->length() <= 10 && e->isIntegerIndex(&v) && v == i;
  };
  const int32_t hash = String::hashOfUintDecimal(static_cast<uint32_t>(i));
  return QZ_FIND_OR_ENTER(hash, match, [&] { return decimalStringOfInt(i); });
}

String* VmCore::internUintString(uint32_t u) {
  if (u < 0x80000000u) return uniqueIntString(static_cast<int32_t>(u));
  return internDoubleString(static_cast<double>(u));
}

bool VmCore::lookupIntString(int32_t i, String** out) {
  uint32_t slot;
  if (i < 0) {
    const NumberText text = formatDouble(NumberFormatMode::Shortest, 15, static_cast<double>(i), 0);
    const int32_t n = static_cast<int32_t>(text.length);
    const char* chars = text.chars;
    slot = QZ_FIND_SLOT(String::hashOfCString(chars, n),
                        [chars, n](String* e) { return stringUnitsEqual(e, chars, false, n); }, false);
  } else {
    slot = QZ_FIND_SLOT(String::hashOfUintDecimal(static_cast<uint32_t>(i)), [i](String* e) {
      int32_t v;
      return e->length() <= 10 && e->isIntegerIndex(&v) && v == i;
    }, false);
  }
  if (slot == kNoSlot || stringTable_[slot] <= kDeletedSlot) return false;
  *out = reinterpret_cast<String*>(stringTable_[slot]);
  return true;
}

String* VmCore::lookupUtf8Text(const uint8_t* bytes, int32_t length) {
  if (!bytes) return nullptr;
  if (length < 0) length = checkedStrlen(reinterpret_cast<const char*>(bytes));
  // One unit per byte at most.
  TempUnits temp(gc_, size_t(length) + 1);
  const int32_t n = decodeUtf8ToUtf16(bytes, size_t(length), temp.get(), size_t(length) + 1, Utf8Strictness::Lenient);
  if (n < 0) return nullptr;
  const char16_t* units = temp.get();
  const uint32_t slot = QZ_FIND_SLOT(String::hashUnits16(units, size_t(n)),
                                     [units, n](String* e) { return stringUnitsEqual(e, units, true, n); }, false);
  if (slot == kNoSlot || stringTable_[slot] <= kDeletedSlot) return nullptr;
  return reinterpret_cast<String*>(stringTable_[slot]);
}

String* VmCore::internUtf8Text(const uint8_t* bytes, int32_t length, bool isStatic, bool strict) {
  return uniqueString(decodeUtf8String(bytes, length, -1, isStatic, strict));
}

// ---------------------------------------------------------------------------
// Factories

String* VmCore::makeStringFrom8Bit(const char* chars, int32_t length, int32_t width, bool isStatic) {
  if (length < 0) length = chars ? checkedStrlen(chars) : 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(chars);
  // 1. Shared strings (the one-unit ones exist once the core is built).
  if (length == 0 && emptyStr) return emptyStr;
  if (length == 1 && bytes && bytes[0] < 128 && charStrings_[bytes[0]]) return charStrings_[bytes[0]];
  // 2. A null source gives zeroed units: nothing to refer to.
  bool ascii = true;
  if (bytes)
    for (int32_t i = 0; i < length && ascii; ++i) ascii = bytes[i] < 0x80;
  if (width == 1) {
    String* s = String::create(gc_, nullptr, length, StringWidth::Bits16, ascii);
    if (bytes) copyUnits(bytes, false, const_cast<void*>(s->unitsPtr()), true, size_t(length));
    return s;
  }
  if (isStatic && bytes) return String::createStatic(gc_, bytes, length, StringWidth::Bits8, ascii);
  return String::create(gc_, bytes, length, StringWidth::Bits8, ascii);
}

String* VmCore::makeStringFrom16Bit(const char16_t* units, int32_t length, int32_t width, bool isStatic,
                                    bool strict) {
  if (length < 0) length = utf16Length(units);
  if (!units && length > 0) return nullptr;
  // 1. Scan: ASCII, units of 256 and more, surrogate pairs and lone ones.
  int32_t ascii = 0, wide = 0, unpaired = 0;
  int32_t i = 0;
#if defined(__SSE2__)
  // Eight ASCII units at a time, up to the first block holding another unit: the rest goes one by one (no
  // surrogate is ASCII, so no pair is split).
  const __m128i high = _mm_set1_epi16(int16_t(0xFF80));
  for (; i + 8 <= length; i += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, high), _mm_setzero_si128())) != 0xFFFF) break;
    ascii += 8;
  }
#endif
  for (; i < length; ++i) {
    const char16_t u = units[i];
    if (u < 0x80) {
      ++ascii;
    } else if (u >= 0x100) {
      ++wide;
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        ++wide;
        ++i;
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        ++unpaired;
      }
    }
  }
  if (strict && unpaired) return nullptr;
  const bool allAscii = ascii == length;
  // 2. Shared strings.
  if (length == 0 && emptyStr) return emptyStr;
  if (length == 1 && units[0] < 128 && charStrings_[units[0]]) return charStrings_[units[0]];
  // 3. Storage width.
  bool sixteen;
  if (width == 1) {
    sixteen = true;
  } else if (width == 0) {
    if (wide) return nullptr;
    sixteen = false;
  } else {
    sixteen = wide != 0;
  }
  if (sixteen) {
    if (isStatic) return String::createStatic(gc_, units, length, StringWidth::Bits16, allAscii);
    return String::create(gc_, units, length, StringWidth::Bits16, allAscii);
  }
  String* s = String::create(gc_, nullptr, length, StringWidth::Bits8, allAscii);
  copyUnits(units, true, const_cast<void*>(s->unitsPtr()), false, size_t(length));
  return s;
}

String* VmCore::decodeUtf8String(const uint8_t* bytes, int32_t length, int32_t width, bool isStatic, bool strict) {
  if (length < 0) length = bytes ? checkedStrlen(reinterpret_cast<const char*>(bytes)) : 0;
  if (!bytes && length > 0) return nullptr;
  // 1. Count what the text needs.
  const Utf8Census census = surveyUtf8(bytes, size_t(length), strict ? Utf8Strictness::Strict : Utf8Strictness::Lenient);
  if (strict && census.invalid) return nullptr;
  const bool needs16 = census.wideUnits || census.pairs;
  // 2. 16-bit storage, decoded by the codec.
  if (width == 1 || (width == -1 && needs16)) {
    const int32_t n = decodeUtf8ToUtf16(bytes, size_t(length), nullptr, 0,
                                        strict ? Utf8Strictness::Strict : Utf8Strictness::Lenient);
    if (n < 0) return nullptr;
    if (n == 0 && emptyStr) return emptyStr;
    String* s = String::create(gc_, nullptr, n, StringWidth::Bits16, census.ascii == size_t(length));
    decodeUtf8ToUtf16(bytes, size_t(length), const_cast<char16_t*>(s->units16()), size_t(n),
                      strict ? Utf8Strictness::Strict : Utf8Strictness::Lenient);
    if (n == 1 && s->units16()[0] < 128 && charStrings_[s->units16()[0]]) return charStrings_[s->units16()[0]];
    return s;
  }
  // 3. 8-bit storage.
  if (length == 0 && emptyStr) return emptyStr;
  if (length == 1 && bytes[0] < 128 && charStrings_[bytes[0]]) return charStrings_[bytes[0]];
  if (needs16) return nullptr;
  if (census.ascii == size_t(length)) {
    if (isStatic) return String::createStatic(gc_, bytes, length, StringWidth::Bits8, true);
    return String::create(gc_, bytes, length, StringWidth::Bits8, true);
  }
  const int32_t n = static_cast<int32_t>(census.ascii + census.narrowUnits + census.invalid);
  String* s = String::create(gc_, nullptr, n, StringWidth::Bits8, false);
  auto* out = const_cast<uint8_t*>(s->units8());
  int32_t k = 0;
  for (int32_t i = 0; i < length;) {
    const uint8_t b = bytes[i];
    if (b >= 0xC0 && b <= 0xDF && i + 1 < length && (bytes[i + 1] & 0xC0) == 0x80) {
      const uint32_t v = ((b & 0x1Fu) << 6) | (bytes[i + 1] & 0x3Fu);
      if (v >= 0x80 && v < 0xFF) {
        out[k++] = static_cast<uint8_t>(v);
        i += 2;
        continue;
      }
    }
    out[k++] = b;
    ++i;
  }
  return s;
}

String* VmCore::makeStaticLatin1String(const char* text) { return makeStringFrom8Bit(text, -1, 0, true); }

String* VmCore::makeStringFromLatin1(const char* chars, int32_t length) {
  return makeStringFrom8Bit(chars, length, 0, false);
}

String* VmCore::newStringFromCString(const char* utf8) {
  if (!utf8) return emptyStr;
  return decodeUtf8String(reinterpret_cast<const uint8_t*>(utf8), -1, -1, false, false);
}

String* VmCore::makeStringFromUtf8(const uint8_t* bytes, int32_t length, bool strict) {
  return decodeUtf8String(bytes, length, -1, false, strict);
}

String* VmCore::makeStringFromUtf16(const char16_t* units, int32_t length, bool strict) {
  return makeStringFrom16Bit(units, length, -1, false, strict);
}

String* VmCore::makeHeldStringFromUtf16(const char16_t* units, int32_t length) {
  // Text whose units are all below 256 is stored in 8 bits, as makeStringFrom16Bit stores it; one or no unit
  // may be a shared string, which the general path finds.
  constexpr int32_t kNarrowedOnFrame = 64;
  if (units && length >= 2 && length <= kNarrowedOnFrame) {
    // A row's short text, made for every select: narrowed in the same pass that looks for a wide unit, onto
    // this frame, then copied into the string (a text with a wide unit is made by the general path, and
    // nothing was made for it here).
    alignas(16) uint8_t narrow[kNarrowedOnFrame];
    uint32_t any = 0;
    int32_t i = 0;
#if defined(__SSE2__)
    __m128i seen = _mm_setzero_si128();
    for (; i + 8 <= length; i += 8) {
      const __m128i wide = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
      seen = _mm_or_si128(seen, wide);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(narrow + i), _mm_packus_epi16(wide, wide));
    }
    // Each lane's bits above its low 7 (0xFF80) and above its low 8 (0xFF00): any set lane says so.
    const __m128i zero = _mm_setzero_si128();
    const int past7 = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(seen, _mm_set1_epi16(int16_t(0xFF80))), zero));
    const int past8 = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(seen, _mm_set1_epi16(int16_t(0xFF00))), zero));
    any = past8 != 0xFFFF ? 0x100u : past7 != 0xFFFF ? 0x80u : 0u;
#endif
    for (; i < length; ++i) {
      any |= units[i];
      narrow[i] = static_cast<uint8_t>(units[i]);
    }
    if (any < 0x100) {
      // createShortHeld's string, made here: its checks hold for this length.
      const uint32_t flags = (any < 0x80 ? String::kAscii : 0) | (String::debugPoison() ? String::kKindPoisonedBits : 0);
      // Every field is written and the text below, and nothing reads the spare units past it: the memory
      // need not come zeroed.
      auto* s = ::new (allocCountedInLine<false>(gc_, sizeof(String) + size_t(length), ExactTrace))
          String(0, length, flags, RefCountedObject::HeldByMaker{});
      auto* out = reinterpret_cast<uint8_t*>(s) + String::kObjectSize;
      s->buffer_ = reinterpret_cast<uintptr_t>(out);
      s->setSpare(static_cast<uint32_t>(GC::sizeOf(s) - String::kObjectSize - size_t(length)));
#if defined(__SSE2__)
      // A few fixed moves, the last one ending at the text's end (overlapping the one before), so that nothing
      // past the text is written: a loop of them the compiler turns into a string move, which costs more.
      auto move8 = [&](int32_t at) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(narrow + at)));
      };
      auto move16 = [&](int32_t at) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(narrow + at)));
      };
      if (length > 16) {
        move16(0);
        if (length > 32) move16(16);
        if (length > 48) move16(32);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(narrow + length - 16)));
        return s;
      }
      if (length >= 8) {
        move8(0);
        move8(length - 8);
        return s;
      }
#endif
      for (int32_t k = 0; k < length; ++k) out[k] = narrow[k];
      return s;
    }
  } else if (units && length >= 2) {
    uint32_t any = 0;
    int32_t i = 0;
#if defined(__SSE2__)
    __m128i seen = _mm_setzero_si128();
    for (; i + 8 <= length; i += 8) seen = _mm_or_si128(seen, _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)));
    seen = _mm_or_si128(seen, _mm_srli_si128(seen, 8));
    seen = _mm_or_si128(seen, _mm_srli_si128(seen, 4));
    seen = _mm_or_si128(seen, _mm_srli_si128(seen, 2));
    any = uint32_t(_mm_cvtsi128_si32(seen)) & 0xFFFFu;
#endif
    for (; i < length; ++i) any |= units[i];
    if (any < 0x100) {
      if (String* s = String::createShortHeld(gc_, length, StringWidth::Bits8, any < 0x80)) {
        auto* out = const_cast<uint8_t*>(s->units8());
        int32_t k = 0;
#if defined(__SSE2__)
        for (; k + 8 <= length; k += 8) {
          const __m128i wide = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + k));
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(wide, wide));
        }
#endif
        for (; k < length; ++k) out[k] = static_cast<uint8_t>(units[k]);
        return s;
      }
    }
  }
  String* s = makeStringFromUtf16(units, length);
  if (s) GC::countUp(reinterpret_cast<uintptr_t>(s));
  return s;
}

String* VmCore::makeStringFromUtf16Ordered(bool machineOrder, const char16_t* units, int32_t count, bool strict) {
  if (machineOrder) return makeStringFrom16Bit(units, count, -1, false, strict);
  if (!units || count == 0) return emptyStr;
  if (count < 0) count = utf16Length(units);
  TempUnits temp(gc_, size_t(count));
  char16_t* swapped = temp.get();
  for (int32_t i = 0; i < count; ++i)
    swapped[i] = static_cast<char16_t>((units[i] >> 8) | (units[i] << 8));
  return makeStringFrom16Bit(swapped, count, -1, false, strict);
}

String* VmCore::decimalStringOfInt(int32_t i) {
  char text[16];
  return makeStringFromLatin1(text, formatDecimal(i, text));
}

String* VmCore::decimalStringOfUint(uint32_t u) {
  char text[16];
  return makeStringFromLatin1(text, formatDecimal(u, text));
}

String* VmCore::joinStrings(String* a, String* b) {
  return String::concatenate(a ? a : nullStr, b ? b : nullStr);
}

}  // namespace qz
