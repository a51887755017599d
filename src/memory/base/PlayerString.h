#pragma once
// PlayerString: the player layer's immutable 16-bit string in collected
// memory. Concatenation does not copy: it makes a piece that refers to its
// left operand and shares the right operand's units; the units are joined
// into one block on first read (flatten). A string also records whether its
// units are code-page bytes (text of SWF 5 and earlier, "eight-bit origin")
// or real UTF-16; that origin decides comparison and conversion back to C
// text. Strings belong to the GC of one player and are used on its thread
// only; the caches (flat units, UTF-8, folded twin) fill without locks.
#include <cstdint>

#include "memory/gc/GC.h"

namespace qz {

class PlayerString;
class String;

/// What player strings need of their player: its collector, its one shared
/// empty string and its legacy name table. The player implements it.
class PlayerStringHost {
 public:
  /// The GC new strings are allocated in.
  virtual GC* playerStringGC() const = 0;
  /// The player's shared empty string, returned for every empty result.
  virtual PlayerString* emptyPlayerString() const = 0;
  /// Interns `name` in the legacy name table; answers the table's string
  /// (an existing equal entry, or `name` itself when it was added).
  virtual PlayerString* internLegacyName(PlayerString* name) = 0;

 protected:
  ~PlayerStringHost() = default;
};

/// Whether units are code-page bytes (packed one unit per character) or
/// UTF-16.
enum class StringOrigin : uint8_t { Utf16 = 0, EightBit = 1 };

class PlayerString final : public FinalizableObject {
 public:
  /// Allocation flags of every player string (ZeroFill, HoldsPointers,
  /// Finalize, ExactTrace).
  static constexpr uint32_t kAllocFlags = 23;

  /// A flat string of the first `count` units, stopping early at a 0 unit.
  static PlayerString* create(GC* gc, const char16_t* units, int32_t count, StringOrigin origin);
  /// A flat copy of `count` units of `source` from `start`; same origin.
  /// The range must lie within the source.
  static PlayerString* createSubstring(GC* gc, PlayerString* source, uint32_t start, uint32_t count);
  /// A concatenation piece of a and b (b is flattened, its block shared);
  /// a's origin. A total length at or past 2^31 gives an empty piece.
  static PlayerString* createConcat(GC* gc, PlayerString* a, PlayerString* b);

  ~PlayerString() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Joins the pieces of a concatenation into one block. May allocate.
  void flatten();
  /// The units, NUL-terminated (flattens first).
  const char16_t* chars();
  uint32_t length() const { return length_; }
  bool isEightBit() const { return eightBit_ != 0; }
  StringOrigin origin() const { return eightBit_ ? StringOrigin::EightBit : StringOrigin::Utf16; }
  bool isFlat() const { return left_ == nullptr; }
  /// The case-folded interned twin, once foldCase has run; else null.
  PlayerString* folded() const { return folded_; }

  /// The unit as a number; NaN for a negative index; past the end 0 for an
  /// eight-bit string and NaN otherwise.
  double charCodeAt(int32_t index);
  /// New C text (runtimeAlloc; the caller frees it): the code-page bytes of
  /// an eight-bit string, else its UTF-8 form. Null for an empty string.
  char* toNewCString();
  /// New UTF-8 copy (unit values read as code points). Null when empty.
  char* toNewUtf8();

  /// 0 when equal. Strings of different origin are unequal as soon as
  /// either holds a unit above 0x7F.
  static int compare(PlayerString* a, PlayerString* b);
  /// The same rules against a NUL-terminated unit run of the given origin.
  int compareChars(const char16_t* units, StringOrigin unitsOrigin);
  /// Whether units start..end of s (end exclusive, -1 = length) equal t. A
  /// range outside s answers false.
  static bool regionEquals(PlayerString* s, int32_t start, int32_t end, PlayerString* t);
  /// Every byte of the ASCII text matches the unit at the same position.
  static bool startsWithAscii(PlayerString* s, const char* ascii);
  /// Offset from `start` of the first `unit`; -1 when absent, when the
  /// match is the string's last unit, or for a start outside the string.
  static int32_t indexOfUnit(PlayerString* s, char16_t unit, int32_t start);

  /// Units start..end (end exclusive, -1 = length), clamped to the string;
  /// the player's empty string for an empty range.
  static PlayerString* substring(PlayerStringHost& host, PlayerString* s, int32_t start, int32_t end);
  /// A flat copy with ASCII letters mapped (and Unicode case mapping from
  /// the first unit above 0x7F on); an empty string is returned unchanged.
  static PlayerString* toLowerCase(PlayerString* s);
  static PlayerString* toUpperCase(PlayerString* s);
  /// Sets folded(): this string when it has no upper-case ASCII letter and
  /// no unit above 0x7F, else the interned lower-case copy. May allocate.
  void foldCase(PlayerStringHost& host);

 private:
  PlayerString() = default;
  static PlayerString* allocate(GC* gc);
  static char16_t* allocUtf16Block(GC* gc, uint64_t count);
  static PlayerString* changeCase(PlayerString* s, bool upper);
  const char* utf8Form();
  void setChars(char16_t* block) { GC::storePointer(GC::of(this), this, &chars_, block); }
  void setLeft(PlayerString* left) { GC::storePointer(GC::of(this), this, &left_, left); }
  void setFolded(PlayerString* folded) { GC::storePointer(GC::of(this), this, &folded_, folded); }

  char16_t* chars_ = nullptr;       ///< Collected unit block; a piece's right part only.
  PlayerString* left_ = nullptr;    ///< Left operand of a piece; null when flat.
  PlayerString* folded_ = nullptr;  ///< Case-folded interned twin (set by foldCase).
  char* utf8_ = nullptr;            ///< Cached UTF-8 form (runtimeAlloc); freed by the destructor.
  uint32_t length_ = 0;             ///< Units of the whole string, below 2^31.
  uint8_t eightBit_ = 0;            ///< 1: the units are code-page bytes.
};

// ---- Holders: slots that refer to a player string. The functions below
// store their result with the write barrier, so a holder may live in a
// collected object or on the stack. -------------------------------------------

/// a becomes a followed by b (a piece in a's GC); an empty side leaves the
/// other.
void concatPlayerStrings(PlayerString** a, PlayerString* b);
void makeEmptyPlayerString(PlayerString** holder, PlayerStringHost& host);
/// The UTF-16 copy of a VM String; null or empty gives the empty string.
void makePlayerStringFromString(PlayerString** holder, PlayerStringHost& host, String* s);
/// UTF-8 text for SWF version 6 and later, code-page text before.
void makePlayerStringFromCString(PlayerString** holder, PlayerStringHost& host, const char* text, int swfVersion);
/// Units up to their terminator; eight-bit origin before SWF version 6.
void makePlayerStringFromUtf16(PlayerString** holder, PlayerStringHost& host, const char16_t* units, int swfVersion);
void makePlayerStringFromUtf16N(PlayerString** holder, PlayerStringHost& host, const char16_t* units, int32_t count,
                                int swfVersion);
bool playerStringEquals(PlayerString* a, PlayerString* b);
int playerStringCompare(PlayerString* a, PlayerString* b);
double playerStringCharCodeAt(PlayerString* s, int32_t index);

}  // namespace qz
