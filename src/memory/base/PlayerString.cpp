/*
 * Creates, reads, compares and derives the player layer's 16-bit strings, then offers functions
 * that place them in holder slots. A flat string gets its own block ending in a 0 unit, while a
 * concatenation only links its left operand and shares the right operand's block. Readers go
 * through chars(), which flattens a piece first, so even a read or a comparison may allocate.
 * Comparisons check the origin of the units before their values.
 */
#include "memory/base/PlayerString.h"

#include <cstring>

#include "memory/base/CStringUtil.h"
#include "memory/base/NumericHelpers.h"
#include "memory/base/TextEncoding.h"
#include "memory/base/internal/EncodingAlloc.h"

namespace qz {

namespace {

// Returned by chars() for a string without a block, such as the empty piece of an oversized
// concatenation, so readers need no null check.
constexpr char16_t kNoUnits[1] = {0};
constexpr uint32_t kMaxLength = 0x7FFFFFFFu;
constexpr size_t kStackUnits = 256;

// Units up to 0x7F mean the same character in code-page text and in UTF-16, so strings of
// different origin can be compared by value only while this is false for both.
bool hasUnitAbove7F(const char16_t* units, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (units[i] > 0x7F) return true;
  return false;
}

bool hasUnitAbove7F(const char16_t* units) {
  for (; *units; ++units)
    if (*units > 0x7F) return true;
  return false;
}

void store(PlayerString** holder, PlayerString* value) { GC::storePointerAt(holder, value); }

}  // namespace

// ---- Construction -------------------------------------------------------------

PlayerString* PlayerString::allocate(GC* gc) { return new (gc, kAllocFlags) PlayerString(); }

// Callers pass the length plus one and write the terminator themselves, since flag 0 does not ask
// for zeroed memory. The 64-bit count keeps the doubling from wrapping: 0x7FFFFFFF units take
// 0xFFFFFFFE bytes and pass, one unit more aborts.
char16_t* PlayerString::allocUtf16Block(GC* gc, uint64_t count) {
  // Two bytes per unit, and two for an empty block.
  const uint64_t bytes = count == 0 ? 2 : 2 * count;
  if (bytes > 0xFFFFFFFFull) strmem::abortTooLarge();
  return static_cast<char16_t*>(gc->alloc(static_cast<size_t>(bytes), 0));
}

PlayerString* PlayerString::create(GC* gc, const char16_t* units, int32_t count, StringOrigin origin) {
  // Null units or a count of 0 or less give a valid empty string. A 0 unit can make the string
  // shorter than count: 'a', 'b', 0, 'c' with count 4 has length 2.
  uint32_t n = 0;
  if (units && count > 0)
    while (n < static_cast<uint32_t>(count) && units[n]) ++n;
  PlayerString* s = allocate(gc);
  s->length_ = n;
  s->eightBit_ = origin == StringOrigin::EightBit;
  char16_t* block = allocUtf16Block(gc, uint64_t{n} + 1);
  if (n) std::memcpy(block, units, n * sizeof(char16_t));
  block[n] = 0;
  s->setChars(block);
  return s;
}

PlayerString* PlayerString::createSubstring(GC* gc, PlayerString* source, uint32_t start, uint32_t count) {
  const char16_t* units = source->chars();
  // Testing start first keeps the subtraction from wrapping. With length 5, start 3 and count 2
  // pass; count 3 fails because only 2 units remain.
  if (start > source->length_ || count > source->length_ - start) {
    start = 0;  // outside the contract: an empty copy rather than a wild read
    count = 0;
  }
  PlayerString* s = allocate(gc);
  s->length_ = count;
  s->eightBit_ = source->eightBit_;
  char16_t* block = allocUtf16Block(gc, uint64_t{count} + 1);
  if (count) std::memcpy(block, units + start, count * sizeof(char16_t));
  block[count] = 0;
  s->setChars(block);
  return s;
}

PlayerString* PlayerString::createConcat(GC* gc, PlayerString* a, PlayerString* b) {
  PlayerString* s = allocate(gc);
  const uint64_t total = uint64_t{a->length_} + b->length_;
  s->eightBit_ = a->eightBit_;
  // 0x7FFFFFFE is the largest total let through, the most that fits a block with its terminator.
  // The piece returned here has no left part, no block and length 0.
  if (total > kMaxLength - 1) return s;  // too long: an empty piece
  // The chars_ of a piece covers only its right part, so b must be flat before its block is
  // shared. The left operand may remain a piece.
  b->flatten();
  s->length_ = static_cast<uint32_t>(total);
  s->setLeft(a);
  s->setChars(b->chars_);
  return s;
}

PlayerString::~PlayerString() {
  // Only the UTF-8 cache is owned here; the other pointers refer to collected memory and are just
  // cleared.
  strmem::release(utf8_);
  utf8_ = nullptr;
  chars_ = nullptr;
  left_ = nullptr;
  folded_ = nullptr;
}

bool PlayerString::trace(GC* gc, size_t) {
  // Each pointer to collected memory must be shaded, or the GC could free something still in use;
  // a new field of that kind needs a line here. utf8_ lies outside the collector.
  if (folded_) gc->shadeObject(folded_);
  if (chars_) gc->shadeObject(chars_);
  if (left_) gc->shadeObject(left_);
  return false;
}

// ---- Reading --------------------------------------------------------------------

void PlayerString::flatten() {
  if (!left_) return;
  char16_t* block = allocUtf16Block(GC::of(this), uint64_t{length_} + 1);
  block[length_] = 0;
  // Each piece holds the units that follow its left part; walk leftwards
  // until a flat string, which supplies the start.
  PlayerString* piece = this;
  // For "ab" + "cd" + "e" the first piece has length 5 and left length 4, so 1 unit goes to offset
  // 4. The next has 4 and 2, so 2 units go to offset 2. The flat "ab" then fills offset 0. Being a
  // loop, it needs no extra stack for a long chain.
  while (piece->left_) {
    const uint32_t at = piece->left_->length_;
    const uint32_t own = piece->length_ - at;
    if (own) std::memcpy(block + at, piece->chars_, own * sizeof(char16_t));
    piece = piece->left_;
  }
  if (piece->length_) std::memcpy(block, piece->chars_, piece->length_ * sizeof(char16_t));
  // chars_ may be replaced only now, as the loop reads this string's own right part through it.
  // Clearing left_ marks the string flat and lets go of the chain.
  setChars(block);
  setLeft(nullptr);
}

const char16_t* PlayerString::chars() {
  flatten();
  return chars_ ? chars_ : kNoUnits;
}

double PlayerString::charCodeAt(int32_t index) {
  if (index < 0) return makeNaN();
  if (static_cast<uint32_t>(index) >= length_) return eightBit_ ? 0.0 : makeNaN();
  return chars()[index];
}

const char* PlayerString::utf8Form() {
  // Built once and kept until the destructor, which works because the units of a finished string
  // do not change. Callers hand out copies.
  if (!utf8_) utf8_ = utf16ToUtf8(chars(), ByteOrder::Native);
  return utf8_;
}

char* PlayerString::toNewCString() {
  if (length_ == 0) return nullptr;
  if (eightBit_) return unitsToCodePageBytes(chars(), 0, static_cast<int32_t>(length_));
  return copyCString(utf8Form());
}

char* PlayerString::toNewUtf8() {
  if (length_ == 0) return nullptr;
  return copyCString(utf8Form());
}

// ---- Comparison -----------------------------------------------------------------

int PlayerString::compare(PlayerString* a, PlayerString* b) {
  if (a == b) return 0;
  if (!b) return static_cast<int>(a->length_);
  if (!a) return -1;
  if (a->length_ == 0 && b->length_ == 0) return 0;
  if (a->length_ == 0) return -1;
  if (b->length_ == 0) return 1;
  const char16_t* ua = a->chars();
  const char16_t* ub = b->chars();
  // The 1 means only unequal: swapping a and b gives 1 as well, so it carries no order.
  if (a->eightBit_ != b->eightBit_ && (hasUnitAbove7F(ua, a->length_) || hasUnitAbove7F(ub, b->length_))) return 1;
  return utf16Compare(ua, ub);
}

int PlayerString::compareChars(const char16_t* units, StringOrigin unitsOrigin) {
  const char16_t* own = chars();
  if (units == own) return 0;
  if (!units) return -1;
  if (length_ == 0) return units[0] ? 1 : 0;
  if (!units[0]) return -1;
  const bool unitsEightBit = unitsOrigin == StringOrigin::EightBit;
  if (isEightBit() != unitsEightBit && (hasUnitAbove7F(own, length_) || hasUnitAbove7F(units))) return 1;
  return utf16Compare(own, units);
}

bool PlayerString::regionEquals(PlayerString* s, int32_t start, int32_t end, PlayerString* t) {
  const uint32_t tLength = t ? t->length_ : 0;
  const int64_t length = s->length_;
  if (end == -1) end = static_cast<int32_t>(length);
  if (start >= length || start == end || length == 0) return tLength == 0;
  // NOTE: callers keep 0 <= start <= end <= length; anything else names
  // units that do not exist, and such a range equals nothing.
  if (start < 0 || end < start || end > length) return false;
  const uint32_t n = static_cast<uint32_t>(end - start);
  // n is at least 1 here, so a null t, counted as length 0, returns at this line and is not
  // dereferenced below.
  if (n != tLength) return false;
  const char16_t* range = s->chars() + start;
  const char16_t* other = t->chars();
  if (s->eightBit_ != t->eightBit_ && (hasUnitAbove7F(range, n) || hasUnitAbove7F(other, n))) return false;
  return utf16CompareN(range, other, static_cast<int32_t>(n)) == 0;
}

bool PlayerString::startsWithAscii(PlayerString* s, const char* ascii) {
  if (!ascii) return true;
  const char16_t* units = s->chars();
  // Text longer than s fails at the end of s. The cast keeps byte 0xE9 at 233; as a signed char it
  // would be -23 and match no unit.
  for (uint32_t i = 0; ascii[i]; ++i)
    if (i >= s->length_ || units[i] != static_cast<uint8_t>(ascii[i])) return false;
  return true;
}

int32_t PlayerString::indexOfUnit(PlayerString* s, char16_t unit, int32_t start) {
  if (start < 0 || static_cast<uint32_t>(start) >= s->length_) return -1;
  const char16_t* units = s->chars();
  // The search ends at the first match and the result counts from start: in "a/b/c" from 2, the
  // '/' at index 3 gives 1.
  for (uint32_t i = static_cast<uint32_t>(start); i < s->length_; ++i) {
    if (units[i] != unit) continue;
    // A match in the last unit counts as absent.
    return i + 1 == s->length_ ? -1 : static_cast<int32_t>(i - static_cast<uint32_t>(start));
  }
  return -1;
}

// ---- New strings from old ones --------------------------------------------------

PlayerString* PlayerString::substring(PlayerStringHost& host, PlayerString* s, int32_t start, int32_t end) {
  const int64_t length = s->length_;
  // 64-bit bounds keep the subtraction from overflowing. In "hello", 1 to 99 becomes 1 to 5 and
  // gives "ello"; 3 to 1 has count -2 and gives the shared empty string.
  int64_t last = end == -1 ? length : end;
  int64_t first = start;
  // NOTE: bounds outside 0..length are clamped, so no unit outside the
  // string is ever read.
  if (first < 0) first = 0;
  if (last > length) last = length;
  if (first >= length || first == last || length == 0) return host.emptyPlayerString();
  const int64_t count = last - first;
  if (count <= 0) return host.emptyPlayerString();
  return createSubstring(GC::of(s), s, static_cast<uint32_t>(first), static_cast<uint32_t>(count));
}

PlayerString* PlayerString::changeCase(PlayerString* s, bool upper) {
  if (s->length_ == 0) return s;
  // The mapping works in place, so it needs a fresh copy: s may share its block with concatenation
  // pieces. create can stop at a 0 unit, hence the loop uses the copy's length.
  PlayerString* copy = create(GC::of(s), s->chars(), static_cast<int32_t>(s->length_), s->origin());
  char16_t* units = copy->chars_;
  uint32_t i = 0;
  for (; i < copy->length_ && units[i] <= 0x7F; ++i)
    units[i] = upper ? asciiToUpper(static_cast<uint8_t>(units[i])) : asciiToLower(static_cast<uint8_t>(units[i]));
  // Starts at the first unit above 0x7F, or at the terminator when the text was all ASCII. No
  // length is passed, so the 0 unit marks the end.
  if (upper)
    utf16ToUpperInPlace(units + i);
  else
    utf16ToLowerInPlace(units + i);
  return copy;
}

PlayerString* PlayerString::toLowerCase(PlayerString* s) { return changeCase(s, false); }
PlayerString* PlayerString::toUpperCase(PlayerString* s) { return changeCase(s, true); }

void PlayerString::foldCase(PlayerStringHost& host) {
  // 1. Already folded: every unit in 1..127 and no upper-case letter.
  const char16_t* units = chars();
  uint32_t i = 0;
  while (i < length_ && units[i] <= 0x7F && !(units[i] >= 'A' && units[i] <= 'Z')) ++i;
  if (i == length_) {
    setFolded(this);
    return;
  }
  // 2. Otherwise the interned lower-case copy, which is its own fold.
  PlayerString* interned = host.internLegacyName(toLowerCase(this));
  if (!interned) return;
  setFolded(interned);
  interned->setFolded(interned);
}

// ---- Holders --------------------------------------------------------------------

void concatPlayerStrings(PlayerString** a, PlayerString* b) {
  // A null slot counts as empty. With an empty left side the slot takes b itself, including its
  // origin; with an empty b the slot stays untouched, even when null.
  const bool aEmpty = !*a || (*a)->length() == 0;
  const bool bEmpty = !b || b->length() == 0;
  if (bEmpty) return;
  if (aEmpty) {
    store(a, b);
    return;
  }
  store(a, PlayerString::createConcat(GC::of(*a), *a, b));
}

void makeEmptyPlayerString(PlayerString** holder, PlayerStringHost& host) { store(holder, host.emptyPlayerString()); }

void makePlayerStringFromString(PlayerString** holder, PlayerStringHost& host, String* s) {
  const VmStringTextAccess& access = vmStringTextAccess();
  int32_t count = 0;
  char16_t* units = s && access.utf16Copy ? access.utf16Copy(s, &count) : nullptr;
  if (!units || count <= 0) {
    strmem::release(units);
    makeEmptyPlayerString(holder, host);
    return;
  }
  store(holder, PlayerString::create(host.playerStringGC(), units, count, StringOrigin::Utf16));
  strmem::release(units);
}

void makePlayerStringFromCString(PlayerString** holder, PlayerStringHost& host, const char* text, int swfVersion) {
  // 1. Nothing to hold.
  if (!text || !*text) {
    makeEmptyPlayerString(holder, host);
    return;
  }
  const size_t n = std::strlen(text);
  if (n > 0x7FFFFFFEu) strmem::abortTooLarge();
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  if (swfVersion >= 6) {
    // 2. UTF-8 text; short texts decode on the stack.
    char16_t stackUnits[kStackUnits];
    // One unit per byte is enough, since UTF-8 spends at least one byte on each UTF-16 unit. A
    // length of 255 fits the stack with its terminator; 256 goes to the heap.
    char16_t* units = n < kStackUnits ? stackUnits : static_cast<char16_t*>(strmem::allocZeroed((n + 1) * sizeof(char16_t)));
    int32_t count = utf8DecodeToUtf16(bytes, static_cast<int32_t>(n), units, static_cast<int32_t>(n));
    // A final 0 unit marks a sequence cut off by the end of the text.
    if (count > 0 && units[count - 1] == 0) --count;
    units[count] = 0;
    if (count > 0)
      store(holder, PlayerString::create(host.playerStringGC(), units, count, StringOrigin::Utf16));
    else
      makeEmptyPlayerString(holder, host);
    // 4. Release a heap buffer.
    if (units != stackUnits) strmem::release(units);
    return;
  }
  // 3. Code-page text, one unit per character.
  char16_t* units = codePageBytesToUnits(bytes, 0, static_cast<int32_t>(n));
  const int32_t count = utf16Length(units);
  if (count > 0)
    store(holder, PlayerString::create(host.playerStringGC(), units, count, StringOrigin::EightBit));
  else
    makeEmptyPlayerString(holder, host);
  strmem::release(units);
}

void makePlayerStringFromUtf16(PlayerString** holder, PlayerStringHost& host, const char16_t* units, int swfVersion) {
  makePlayerStringFromUtf16N(holder, host, units, utf16Length(units), swfVersion);
}

void makePlayerStringFromUtf16N(PlayerString** holder, PlayerStringHost& host, const char16_t* units, int32_t count,
                                int swfVersion) {
  if (!units || count <= 0 || !units[0]) {
    makeEmptyPlayerString(holder, host);
    return;
  }
  const StringOrigin origin = swfVersion < 6 ? StringOrigin::EightBit : StringOrigin::Utf16;
  store(holder, PlayerString::create(host.playerStringGC(), units, count, origin));
}

bool playerStringEquals(PlayerString* a, PlayerString* b) { return PlayerString::compare(a, b) == 0; }
int playerStringCompare(PlayerString* a, PlayerString* b) { return PlayerString::compare(a, b); }
double playerStringCharCodeAt(PlayerString* s, int32_t index) { return s->charCodeAt(index); }

void Utf16Builder::appendPlayerString(PlayerString* s) {
  if (!s) return;
  appendUnits(s->chars(), s->length());
}

}  // namespace qz
