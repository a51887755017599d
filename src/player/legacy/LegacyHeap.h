#pragma once
// The blocks behind the pointer kinds of a legacy value: strings and
// interned names, boxed doubles and bound cells, and the values' word
// helpers. Blocks made while the player's collector is entered are that
// collector's objects: it frees them once no legacy place holds them (the
// exact root of LegacyRuntime says which are held). Blocks made without it
// are the heap's own, freed when unreachable at its collection points.
// Either way a value word held by plain C++ code stays valid only until the
// heap's next collection point.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/legacy/LegacyValue.h"

namespace qz {
class GC;
}

namespace qz::legacy {

class LegacyObject;

/// The text of a string value (tag 4) or of an interned name (tag 5).
struct LegacyString {
  std::string text;         ///< UTF-8
  bool eightBit = false;    ///< made for content below SWF 6 (system code page origin)
  bool interned = false;
  bool marked = false;
  /// Allocated from the player's collector, which frees it (not the heap's sweep).
  bool collected = false;
  /// Names: handed out since the heap's last collection point, so held until it.
  bool young = false;
  /// Names: the interned name of the case-folded text (itself when folding changes nothing).
  LegacyString* partner = nullptr;
  /// Names whose text is a decimal integer carry it.
  bool hasInteger = false;
  int32_t integer = 0;
};

struct alignas(8) LegacyBoxedDouble {
  double value = 0;
  bool marked = false;
  bool collected = false;  ///< the player's collector's
};

/// The record behind a tag-7 value: a name and the value it holds. Counted.
/// Its fields are written through `legacyCellStore` (the marking barrier).
struct alignas(8) LegacyBoundCell {
  LegacyValue name = kLegacyUndefined;
  LegacyValue held = kLegacyUndefined;  ///< counted
  uint32_t count = 0;
  bool marked = false;
  bool collected = false;  ///< the player's collector's
};

// --- Blocks in the player's collector -------------------------------------
// Made only while `gc` is the thread's current collector. Names are traced
// (they hold their partner), cells too (their name and held value); strings
// and numbers hold nothing.

LegacyString* legacyNewCollectedString(GC* gc, bool interned);
LegacyBoxedDouble* legacyNewCollectedDouble(GC* gc);
LegacyBoundCell* legacyNewCollectedCell(GC* gc);
/// The collected object behind a value's block (null for other values and
/// for blocks of the heap's own store).
const void* legacyCollectedObjectOf(LegacyValue v);
/// The too-large-allocation abort of the legacy heap: writes what asked for
/// how much, then ends through the page heap's abort (or the process's).
[[noreturn]] void legacyAbortTooLarge(const char* what, uint64_t count);

/// Shades the collected block of a value for `gc`; a name of the heap's own
/// store shades its collected partner.
void legacyShadeValue(GC* gc, LegacyValue v);
void legacyShadeName(GC* gc, LegacyString* name);
/// Stores into a cell's field, shading the value while `gc` marks.
void legacyCellStore(GC* gc, LegacyValue* field, LegacyValue v);

// --- Word helpers ----------------------------------------------------------

inline void* legacyRawPointer(LegacyValue v) { return reinterpret_cast<void*>(uintptr_t(v & ~LegacyValue(7))); }
inline LegacyValue legacyWordOf(const void* p, uint32_t tag) { return LegacyValue(reinterpret_cast<uintptr_t>(p)) | tag; }

/// Looks through a bound cell to the held value.
inline LegacyValue legacyHeld(LegacyValue v) {
  if (legacyTagOf(v) == LegacyTag::kBoundCell && v >= 8) return static_cast<LegacyBoundCell*>(legacyRawPointer(v))->held;
  return v;
}
/// The kind of a value, looking through a bound cell.
inline uint32_t legacyValueKind(LegacyValue v) { return legacyWordKind(legacyHeld(v)); }

inline LegacyString* legacyStringOf(LegacyValue v) {
  v = legacyHeld(v);
  const uint32_t t = legacyTagOf(v);
  return (t == LegacyTag::kString || t == LegacyTag::kName) && v >= 8 ? static_cast<LegacyString*>(legacyRawPointer(v))
                                                                      : nullptr;
}
inline LegacyObject* legacyObjectOf(LegacyValue v) {
  v = legacyHeld(v);
  return legacyTagOf(v) == LegacyTag::kObject && v >= 8 ? static_cast<LegacyObject*>(legacyRawPointer(v)) : nullptr;
}
inline bool legacyIsNumber(LegacyValue v) {
  const uint32_t t = legacyTagOf(legacyHeld(v));
  return t == LegacyTag::kInteger || t == LegacyTag::kBoxedDouble;
}
/// The number of an integer or boxed double (0 for other kinds).
inline double legacyNumberOf(LegacyValue v) {
  v = legacyHeld(v);
  if (legacyTagOf(v) == LegacyTag::kInteger) return double(legacyIntegerOf(v));
  if (legacyTagOf(v) == LegacyTag::kBoxedDouble && v >= 8) return static_cast<LegacyBoxedDouble*>(legacyRawPointer(v))->value;
  return 0;
}
/// A tag-5 value whose text is not empty.
inline bool legacyValueIsName(LegacyValue v) {
  if (legacyTagOf(v) != LegacyTag::kName || v < 8) return false;
  return !static_cast<LegacyString*>(legacyRawPointer(v))->text.empty();
}
/// The bound name of a cell; undefined for every other value.
inline LegacyValue legacyValueBoundName(LegacyValue v) {
  if (legacyTagOf(v) == LegacyTag::kBoundCell && v >= 8) return static_cast<LegacyBoundCell*>(legacyRawPointer(v))->name;
  return kLegacyUndefined;
}

/// The interned names of one player: one name per text, each with its
/// case-folded partner and its integer. A name made while the collector
/// set here is entered is that collector's object, and the table holds it
/// weakly: it is forgotten when the collector finds nothing holding it, so
/// interning its text again gives a new name. Every name handed out since
/// the last collection point is young, and held until that point.
class LegacyNames {
 public:
  LegacyNames() = default;
  ~LegacyNames();
  LegacyNames(const LegacyNames&) = delete;
  LegacyNames& operator=(const LegacyNames&) = delete;

  /// The collector whose objects new names are while it is entered (null: none).
  void setCollector(GC* gc) { gc_ = gc; }
  /// The name of `text`, entered on first use; `eightBit` marks a new name's
  /// origin. May run the collector.
  LegacyString* intern(const std::string& text, bool eightBit = false);
  /// The empty name.
  LegacyString* empty() { return intern(std::string()); }
  size_t count() const { return names_.size(); }
  /// Whether a name of `text` is in the table (no name is made).
  bool contains(const std::string& text) const { return names_.count(text) != 0; }
  /// Frees unmarked names of the heap's own store and clears the marks of
  /// the others. A partner stays while a name pointing at it stays.
  void sweep();
  /// Shades the young names and the collected partners of own-store names.
  void trace(GC* gc) const;
  /// The collection point: no name is young any more.
  void endYoung();
  /// Before the collector's sweep: forgets the collected names it did not mark.
  void pruneUnmarked();

 private:
  void hold(LegacyString* name);

  GC* gc_ = nullptr;  ///< not owned
  std::unordered_map<std::string, LegacyString*> names_;  ///< own-store names owned; collected ones weak
  std::vector<LegacyString*> young_;  ///< collected names handed out since the last collection point
  size_t ownNames_ = 0;  ///< names of the heap's own store in the table
};

/// Case-insensitive comparison of two names: their partners' identities.
inline bool legacySameNameCaseless(const LegacyString* a, const LegacyString* b) {
  return a == b || (a && b && a->partner == b->partner);
}

}  // namespace qz::legacy
