#pragma once
// The VM's string: an immutable run of 8-bit (Latin-1) or 16-bit units, owned
// by one isolate's collector and reference counted.
//
// A string either owns its buffer (behind the object in its own allocation
// for short text, else a collected leaf allocation; possibly with spare room
// behind the used units), refers to constant characters of the
// caller (static), or depends on a master string whose buffer it shares
// (substrings and in-place appends). Invariants:
//   - length is below 2^31 and the buffer of a string never changes below its
//     length: appends only write into spare room no other string can see;
//   - a dependent string's master is never itself dependent;
//   - the flag bits below are read by code all over the VM; keep them exact.
//
// All functions run on the thread that has entered the string's collector.
// Functions that allocate may run collection work.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

struct NumberText;
enum class NumberFormatMode : int;
enum class ParseMode;

/// Storage width of a new string. Auto picks 8 bits when every unit fits.
enum class StringWidth : int32_t { Auto = -1, Bits8 = 0, Bits16 = 1 };

/// Whether creation copies the caller's characters or refers to them.
enum class StringStorage { Copy, Static };

/// Whether invalid UTF-8 or unpaired surrogates give null (Strict) or are kept.
enum class TextStrictness { Lenient, Strict };

/// Case mapping of `String::changeCase`.
enum class CaseMapping { Upper, Lower };

/// One UTF-16 unit to one unit (so no mapping changes a string's length);
/// units without a mapping map to themselves. Latin-1 units follow their own
/// table: 0xB5 stays, 0xFF upper-cases to 0x178.
char16_t toUpperUnit(char16_t unit);
char16_t toLowerUnit(char16_t unit);

/// Copies `count` units from a buffer of one width to a buffer of another:
/// same width copies bytes, 8 to 16 zero-extends, 16 to 8 keeps the low byte.
void copyUnits(const void* src, bool src16, void* dst, bool dst16, size_t count);

/// Strict `strlen` for text handed to string creation: lengths of 2^31 and
/// more take the too-large abort.
int32_t checkedStrlen(const char* text);

class String : public RefCountedObject {
 public:
  // ---- flags word ---------------------------------------------------------
  static constexpr uint32_t kWidth16 = 0x1;         ///< set: 16-bit units
  static constexpr uint32_t kKindMask = 0x6;
  static constexpr uint32_t kKindShift = 1;
  static constexpr uint32_t kKindStaticBits = 1u << 1;
  static constexpr uint32_t kKindDependentBits = 2u << 1;
  static constexpr uint32_t kKindPoisonedBits = 3u << 1;
  static constexpr uint32_t kAscii = 0x8;           ///< every unit below 0x80
  static constexpr uint32_t kInterned = 0x10;       ///< entered in the core's intern table
  static constexpr uint32_t kNotSmallIndex = 0x20;  ///< not a canonical index below 2^28
  static constexpr uint32_t kNotArrayIndex = 0x40;  ///< not an array index
  static constexpr uint32_t kSmallIndexCached = 0x80;
  static constexpr uint32_t kArrayIndexCached = 0x100;
  static constexpr uint32_t kCapacityShift = 9;     ///< bits 9-31: spare units of an owned buffer
  static constexpr uint32_t kMaxSpare = 0x7FFFFF;

  /// Storage kinds (bits 1-2).
  enum class Kind : uint32_t {
    Dynamic = 0,          ///< owns its buffer
    Static = 1,           ///< refers to the caller's constant characters
    Dependent = 2,        ///< refers into its master's buffer
    DynamicPoisoned = 3,  ///< owns its buffer, filled with 0xDD when freed
  };

  static constexpr int32_t kMaxLength = 0x7FFFFFFF;
  static constexpr uint32_t kSmallIndexLimit = 1u << 28;
  /// Size of a String object (memorySize of a string without a buffer).
  static constexpr size_t kObjectSize = 40;
  /// Owned text up to this many bytes (spare room included) is kept behind
  /// the object in its own allocation; longer text has a buffer of its own.
  static constexpr size_t kMaxInlineBytes = GC::kMaxSmallSize - kObjectSize;

  // ---- creation -----------------------------------------------------------

  /// A new owning string of `length` units copied from `units` (or zeroed
  /// when null) with room for `extra` more; retried with less extra room
  /// when the collector cannot satisfy the request. `width` is Bits8 or Bits16.
  static String* create(GC* gc, const void* units, int32_t length, StringWidth width, bool ascii, int32_t extra = 0);
  /// A new owning string of `length` zeroed units behind the object, with its maker's count
  /// (RefCountedObject::HeldByMaker); null, with nothing made, when the text is empty or too long to lie there.
  static String* createShortHeld(GC* gc, int32_t length, StringWidth width, bool ascii);
  /// A static string over the caller's characters (never copied or freed;
  /// the caller keeps them alive and unchanged).
  static String* createStatic(GC* gc, const void* units, int32_t length, StringWidth width, bool ascii);
  /// A dependent string over `length` units of `master` starting at unit
  /// `start`. A dependent `master` is replaced by its own master.
  static String* createDependent(String* master, int32_t start, int32_t length);

  /// UTF-8 text as a string (see VmCore::decodeUtf8String); null for
  /// malformed input with Strict.
  static String* fromUtf8(VmCore* core, const uint8_t* bytes, int32_t length, StringWidth width = StringWidth::Auto,
                          StringStorage storage = StringStorage::Copy,
                          TextStrictness strictness = TextStrictness::Lenient);
  /// UTF-16 units as a string, 8-bit when every unit fits (see
  /// VmCore::makeStringFrom16Bit); null for an unpaired surrogate with Strict.
  static String* fromUtf16(VmCore* core, const char16_t* units, int32_t length, StringWidth width = StringWidth::Auto,
                           StringStorage storage = StringStorage::Copy,
                           TextStrictness strictness = TextStrictness::Lenient);
  /// A formatted number (NumberFormat.h) as a new string.
  static String* fromNumberText(VmCore* core, const NumberText& text);
  /// `value` as text through formatDouble; `behaviorFlags` are those of the
  /// calling code.
  static String* fromDouble(VmCore* core, double value, NumberFormatMode mode, int precision,
                            uint32_t behaviorFlags = 0);
  /// `value` in `radix` 2..36; null for another radix.
  static String* fromInteger(VmCore* core, int64_t value, int radix);
  /// The integer part of a finite `value` in `radix` 2..36; null for another radix.
  static String* fromDoubleRadix(VmCore* core, int radix, double value);
  static String* fromAscii(VmCore* core, std::string_view text);

  // ---- inspection ---------------------------------------------------------

  int32_t length() const { return length_; }
  bool isEmpty() const { return length_ == 0; }
  uint32_t flags() const { return flags_; }
  bool is16Bit() const { return (flags_ & kWidth16) != 0; }
  bool is8Bit() const { return (flags_ & kWidth16) == 0; }
  StringWidth width() const { return is16Bit() ? StringWidth::Bits16 : StringWidth::Bits8; }
  Kind kind() const { return static_cast<Kind>((flags_ & kKindMask) >> kKindShift); }
  bool isDependent() const { return kind() == Kind::Dependent; }
  bool isStatic() const { return kind() == Kind::Static; }
  bool ownsBuffer() const { return kind() == Kind::Dynamic || kind() == Kind::DynamicPoisoned; }
  bool isInterned() const { return (flags_ & kInterned) != 0; }
  bool isKnownAscii() const { return (flags_ & kAscii) != 0; }
  /// An owning string whose units follow the object in its allocation.
  bool hasInlineUnits() const;
  /// Bytes an owning string's units may fill (the object's own part left
  /// out when they follow it).
  size_t bufferBytes() const;
  /// Free units behind the used end of an owned buffer.
  uint32_t spareCapacity() const { return flags_ >> kCapacityShift; }
  /// The master of a dependent string, else null.
  String* master() const { return isDependent() ? reinterpret_cast<String*>(masterOrIndex_ & ~uintptr_t{7}) : nullptr; }

  /// First unit, read through the master of a dependent string.
  const void* unitsPtr() const;
  const uint8_t* units8() const { return static_cast<const uint8_t*>(unitsPtr()); }
  const char16_t* units16() const { return static_cast<const char16_t*>(unitsPtr()); }

  /// The unit at `index`; the caller checks 0 <= index < length.
  char16_t charCodeAt(int32_t index) const {
    const void* p = unitsPtr();
    return is16Bit() ? static_cast<const char16_t*>(p)[index] : static_cast<const uint8_t*>(p)[index];
  }

  // ---- comparison and hashing --------------------------------------------

  /// Compares `other`'s units from `start` (at most `limit` when 1 <= limit
  /// < other's length) with this string's: 0 for the same object, -1 when
  /// start is at or past other's length, else the raw difference other's
  /// unit - this unit at the first mismatch, or by prefix -1 (this longer),
  /// 0 (equal lengths), 1 (this shorter). Null `other` gives -1.
  int32_t compareTo(const String* other, int32_t start = 0, int32_t limit = 0) const;
  /// Same object, or equal lengths and units (any widths). Nulls: false unless both null.
  static bool equals(const String* a, const String* b);
  static bool equalsAllowingNull(const String* a, const String* b) { return a == b || (a && b && equals(a, b)); }
  bool equals(const String* other) const { return equals(this, other); }
  /// Equal length, each unit equal to the (unsigned) byte; `length` -1: up to the NUL.
  bool equalsCString(const char* text, int32_t length = -1) const;
  bool equalsUnits16(const char16_t* units, int32_t length) const;
  bool equalsUtf16(const char16_t* units, int32_t length) const { return equalsUnits16(units, length); }

  /// h = (h >> 28, arithmetic) ^ (h << 4) ^ unit over every unit, signed 32-bit.
  int32_t hashCode() const;
  int32_t hash() const { return hashCode(); }
  static int32_t hashOfCString(const char* text, int32_t length = -1);
  static int32_t hashUnits8(const uint8_t* units, size_t length);
  static int32_t hashUnits16(const char16_t* units, size_t length);
  /// The hash of `value`'s decimal digits, without building them.
  static int32_t hashOfUintDecimal(uint32_t value);

  // ---- searching ----------------------------------------------------------

  /// First occurrence of `sub` at or after `start` (clamped), -1 when none.
  int32_t indexOf(const String* sub, int32_t start = 0) const;
  /// Last occurrence of `sub` at or before `start`, -1 when none.
  int32_t lastIndexOf(const String* sub, int32_t start = kMaxLength) const;
  /// First occurrence of the C text inside [start, end) (both clamped).
  int32_t indexOfCString(const char* text, int32_t length, int32_t start, int32_t end) const;
  /// First position of `unit` in [start, end) (clamped), -1 when none.
  int32_t indexOfUnit(char16_t unit, int32_t start = 0, int32_t end = kMaxLength) const;
  /// The C text occurs at `index` (past the end: false; negative index: 0).
  bool matchesCStringAt(const char* text, int32_t length, int32_t index) const;
  bool matchesCStringAtCaseless(const char* text, int32_t length, int32_t index) const;
  bool matchesTextAt(const char* text, int32_t length, int32_t index) const { return matchesCStringAt(text, length, index); }
  /// Every unit is 9, 10, 13 or 32 (true for the empty string).
  bool isAllWhitespace() const;

  // ---- indexes and numbers ------------------------------------------------

  /// True with the value when the text is a canonical array index (at most
  /// 0xFFFFFFFE). Caches the answer in the flags.
  bool toArrayIndex(uint32_t* index);
  /// The integer value of a canonical index below 2^28, else 0 (none). Cached.
  ScriptValue toSmallIndexValue() {
    if (flags_ & kNotSmallIndex) return kNullValue;
    if (flags_ & kSmallIndexCached) return uintToValue(static_cast<uint32_t>(masterOrIndex_));
    return parseSmallIndexValue();
  }
  /// True with the value when the text is a canonical decimal integer that
  /// fits int32 (an optional minus sign, no leading zero, not "-0").
  bool isIntegerIndex(int32_t* value) const;
  /// Script ToNumber of the text (white space trimmed, empty 0, malformed NaN).
  /// `behaviorFlags` are those of the calling code.
  double toNumber(uint32_t behaviorFlags = 0) const;
  /// parseDecimal over the units (parseFloat when lenient); false on failure.
  [[nodiscard]] bool parseDecimal(ParseMode mode, uint32_t behaviorFlags, double* out) const;
  /// parseIntegerDigits over the units.
  double parseInteger(int radix, ParseMode mode) const;

  // ---- building strings ---------------------------------------------------

  /// left + right; right itself when left is null or empty.
  static String* concatenate(String* left, String* right);
  /// left + right; left itself when right is null or empty.
  static String* concatenateKeepLeft(String* left, String* right);
  /// `left` with `count` units of width `units16` appended, taken from
  /// `source`'s units when it is not null, else from `units`. Grows `left`'s
  /// buffer in place when it has room no other string uses (the result is
  /// then a new dependent string); otherwise copies into a doubled buffer.
  static String* appendUnits(String* left, const String* source, const void* units, int32_t count, bool units16);

  /// Units [start, end) (negative indexes count as 0). Shares this string's
  /// buffer; gives this string for the whole range.
  String* substring(int32_t start, int32_t end);
  /// `length` units from `start` (negative values count from the end).
  String* substr(int32_t start, int32_t length);
  /// Units [start, end), negative values counting from the end.
  String* slice(int32_t start, int32_t end);

  String* toUpperCase() { return changeCase(CaseMapping::Upper); }
  String* toLowerCase() { return changeCase(CaseMapping::Lower); }
  /// This string with every unit mapped; this string when nothing changes.
  String* changeCase(CaseMapping mapping);

  /// Gives a dependent or static string a buffer of its own (kind becomes
  /// Dynamic; the poison mark is cleared). Owning strings are unchanged.
  void flatten();
  /// Gives a dependent string its own copy (static strings keep theirs).
  void makeOwnIfShared();
  void detach() { makeOwnIfShared(); }
  /// Takes an own copy when the string depends on another string, or
  /// borrows its characters from inside [start, start + length).
  void ownCharacters(const void* start, size_t length);
  /// Flattens a dependent string whose master is more than `slackBytes`
  /// bytes longer (interning uses 40) so it does not keep the master alive.
  void compactIfWasteful(size_t slackBytes = 40);

  /// Makes the count permanent (interned constants of pools).
  void pin() { makeSticky(); }

  // ---- values and sizes ---------------------------------------------------

  /// The value with tag 2.
  virtual ScriptValue toValue() const { return stringToValue(this); }
  /// 40, plus the allocation size of an owned buffer.
  virtual size_t memorySize() const;

  /// Writes the text to `writer`: an ASCII 8-bit string as bytes in one
  /// write, any other unit by unit, each as a code point in UTF-8 (so each
  /// half of a surrogate pair separately). Gives the writer.
  TextWriter& writeTo(TextWriter& writer) const;
  TextWriter& printTo(TextWriter& writer) const { return writeTo(writer); }

  // ---- collector ----------------------------------------------------------

  ~String() override;
  /// Marks the master of a dependent string or the owned buffer.
  bool trace(GC* gc, size_t cursor) override;

  /// Debug poison setting: new owning strings are poisoned (filled with 0xDD
  /// when freed), substrings are copies and appends never grow in place.
  static void setDebugPoison(bool on) { debugPoison_.store(on, std::memory_order_relaxed); }
  static bool debugPoison() { return debugPoison_.load(std::memory_order_relaxed); }


 private:
  friend class VmCore;
  friend class Utf8StringCopy;
  /// toSmallIndexValue's first answer for this text, cached where the text is its own.
  ScriptValue parseSmallIndexValue();
  /// Only the creation functions construct strings.
  String(uintptr_t buffer, int32_t length, uint32_t flags) : length_(length), flags_(flags), buffer_(buffer) {}
  String(uintptr_t buffer, int32_t length, uint32_t flags, HeldByMaker)
      : RefCountedObject(HeldByMaker{}), length_(length), flags_(flags), buffer_(buffer) {}
  void setFlag(uint32_t f) { flags_ |= f; }
  void setSpare(uint32_t spare) { flags_ = (flags_ & ((1u << kCapacityShift) - 1)) | (spare << kCapacityShift); }
  bool parseArrayIndex(uint32_t* out, uint32_t limit) const;

  // NOTE: length sits in the tail padding of the count word, so the object
  // is 40 bytes as the memory sizes assume.
  int32_t length_;         ///< units; below 2^31
  uint32_t flags_;         ///< see the flag constants
  uintptr_t buffer_;       ///< owned/static: address of the units; dependent: byte offset in the master
  /// Dependent: the master (a counted pointer stored with the counted
  /// barrier). Otherwise the cached index value (flags 0x80 and 0x100).
  uintptr_t masterOrIndex_ = 0;

  static std::atomic<bool> debugPoison_;  ///< process-wide debug setting
};

/// Temporary NUL-terminated UTF-8 copy of a string for one platform call.
class Utf8StringCopy {
 public:
  explicit Utf8StringCopy(String* s);
  ~Utf8StringCopy();
  Utf8StringCopy(const Utf8StringCopy&) = delete;
  Utf8StringCopy& operator=(const Utf8StringCopy&) = delete;
  const char* c_str() const { return reinterpret_cast<const char*>(text_); }
  const uint8_t* bytes() const { return text_; }
  int32_t length() const { return length_; }

 protected:
  /// Whether an 8-bit ASCII string's own units serve instead of a copy.
  enum class AsciiUnits { Copy, Borrow };
  /// With Borrow, the units of an 8-bit ASCII `s` are read in place (they
  /// are already UTF-8 and never change below the length): no NUL follows
  /// them then, and `s` must outlive this object.
  Utf8StringCopy(String* s, AsciiUnits ascii);

 private:
  uint8_t* text_;   ///< runtimeAlloc copy, the shared empty text, or borrowed units
  int32_t length_;  ///< bytes before the NUL
  bool borrowed_ = false;  ///< text_ is the string's own units
};

/// The UTF-8 text of `s` (empty for null), for native code that keeps it.
std::string utf8String(const String* s);

/// Temporary NUL-terminated UTF-16 copy of a string for one platform call.
class Utf16StringCopy {
 public:
  explicit Utf16StringCopy(String* s);
  ~Utf16StringCopy();
  Utf16StringCopy(const Utf16StringCopy&) = delete;
  Utf16StringCopy& operator=(const Utf16StringCopy&) = delete;
  const char16_t* units() const { return units_; }
  int32_t length() const { return length_; }

 private:
  char16_t* units_;  ///< runtimeAlloc copy, or the shared empty text
  int32_t length_;
};

/// A UTF-8 copy of a string with a cursor that maps unit indexes of the
/// string to byte offsets of the copy and back (a four-byte sequence counts
/// as two units both ways). Keeps one cached position for forward walks.
/// An 8-bit ASCII string is read in place, not copied: its bytes are not
/// NUL-terminated, and the string must outlive the map.
class Utf8IndexMap : public Utf8StringCopy {
 public:
  explicit Utf8IndexMap(String* s);
  /// Byte offset of unit `index`: values <= 0 and indexes past the UTF-8
  /// length pass through, the string's length gives the UTF-8 length, other
  /// indexes past the string's end give offsets past the last byte.
  int32_t unitToByte(int32_t index);
  /// Unit index of byte offset `offset`; values <= 0 pass through.
  int32_t byteToUnit(int32_t offset);
  bool isAscii() const { return ascii_; }

 private:
  /// Walks on from the cached position (from the start when a target lies
  /// behind it) until the unit or the byte target is reached.
  void walkTo(int32_t unitTarget, int32_t byteTarget);
  int32_t lastUnit_ = 0;  ///< cached position: unit index ...
  int32_t lastByte_ = 0;  ///< ... and its byte offset
  int32_t units_;         ///< the string's length
  bool ascii_;            ///< UTF-8 length equals the string length
};

}  // namespace qz
