#pragma once
// The blocks behind the pointer kinds of a legacy value: strings and
// interned names, boxed doubles and bound cells, and the values' word
// helpers. The heap owns every such block of one player's legacy layer and
// frees what is unreachable at its collection points (LegacyRuntime), so a
// value word held by plain C++ code stays valid only until the next one.
// String values made while the player's collector is entered live in that
// collector instead, which frees them once no legacy place holds them.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/legacy/LegacyValue.h"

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
  /// Names: the interned name of the case-folded text (itself when folding changes nothing).
  LegacyString* partner = nullptr;
  /// Names whose text is a decimal integer carry it.
  bool hasInteger = false;
  int32_t integer = 0;
};

struct alignas(8) LegacyBoxedDouble {
  double value = 0;
  bool marked = false;
};

/// The record behind a tag-7 value: a name and the value it holds. Counted.
struct alignas(8) LegacyBoundCell {
  LegacyValue name = kLegacyUndefined;
  LegacyValue held = kLegacyUndefined;
  uint32_t count = 0;
  bool marked = false;
};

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
/// case-folded partner and its integer.
class LegacyNames {
 public:
  LegacyNames() = default;
  ~LegacyNames();
  LegacyNames(const LegacyNames&) = delete;
  LegacyNames& operator=(const LegacyNames&) = delete;

  /// The name of `text`, entered on first use; `eightBit` marks a new name's origin.
  LegacyString* intern(const std::string& text, bool eightBit = false);
  /// The empty name.
  LegacyString* empty() { return intern(std::string()); }
  size_t count() const { return names_.size(); }
  /// Frees unmarked names and clears the marks of the others.
  void sweep();

 private:
  std::unordered_map<std::string, LegacyString*> names_;
};

/// Case-insensitive comparison of two names: their partners' identities.
inline bool legacySameNameCaseless(const LegacyString* a, const LegacyString* b) {
  return a == b || (a && b && a->partner == b->partner);
}

}  // namespace qz::legacy
