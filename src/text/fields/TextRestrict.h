#pragma once
// The character set of a field's `restrict` string: which UTF-16 units the
// user may type. Built from the source for one check, then dropped.
//
// The source lists characters and ranges ("a-z"); "^" switches between
// allowing and refusing what follows (a leading "^" starts from everything
// allowed), "\" makes the next character literal. A reversed range adds
// nothing; a "-" at the end has no effect, one at the start ranges from 0.

#include <cstdint>
#include <string_view>
#include <vector>

namespace qz {

struct RestrictTable {
  bool isSet = false;
  int32_t swfVersion = 0;
  /// One bit per code unit (bit n at byte n / 8, from the least significant
  /// bit); empty when the source is empty.
  std::vector<uint8_t> bits;

  void parse(std::u16string_view source, bool isSet, int32_t swfVersion);
  bool has(char16_t unit) const { return !bits.empty() && (bits[unit >> 3] >> (unit & 7) & 1) != 0; }
  /// Whether the restriction filters typed units at all: from SWF 9 on once
  /// set, below only with a non-empty source.
  bool active() const { return swfVersion >= 9 ? isSet : isSet && !bits.empty(); }
  /// The unit a typed `unit` enters as, or 0 when it is refused: itself
  /// when allowed, an ASCII letter in its other case when only that is;
  /// line breaks always pass. Only for an active restriction.
  char16_t admit(char16_t unit) const;
  /// Whether every unit of a typed text passes an active restriction;
  /// without one, or from SWF 9 on unset, everything does.
  bool allows(std::u16string_view units) const;
};

}  // namespace qz
