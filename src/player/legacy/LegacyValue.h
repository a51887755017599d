#pragma once
// The value word of the legacy (AS1/AS2) script layer: 64 bits whose low
// three bits are a tag. Integers of 29 bits and the special values live in
// the word itself; every other kind is a pointer whose low three bits are
// zero. This header holds the encoding of the unboxed kinds, which needs no
// collector.

#include <cstdint>

namespace qz::legacy {

using LegacyValue = uint64_t;

namespace LegacyTag {
constexpr uint32_t kInteger = 0;
constexpr uint32_t kBoxedDouble = 1;
constexpr uint32_t kSpecial = 2;
constexpr uint32_t kTarget = 3;
constexpr uint32_t kString = 4;
constexpr uint32_t kName = 5;
constexpr uint32_t kObject = 6;
constexpr uint32_t kBoundCell = 7;
}  // namespace LegacyTag

/// The special words; the kind of a special is its low five bits (2, 10, 18).
constexpr LegacyValue kLegacyUndefined = 2;
constexpr LegacyValue kLegacyNull = 10;
constexpr LegacyValue kLegacyFalse = 18;
constexpr LegacyValue kLegacyTrue = 50;

/// The range of integers held in the word (29-bit two's complement).
constexpr int64_t kLegacyIntegerMin = -268435456;
constexpr int64_t kLegacyIntegerMax = 268435455;

constexpr uint32_t legacyTagOf(LegacyValue v) { return uint32_t(v & 7); }
constexpr bool legacyIntegerFits(int64_t v) { return v >= kLegacyIntegerMin && v <= kLegacyIntegerMax; }
/// The word of an integer that fits (legacyIntegerFits).
constexpr LegacyValue legacyIntegerWord(int32_t v) { return LegacyValue(int64_t(v) * 8); }
constexpr int32_t legacyIntegerOf(LegacyValue v) { return int32_t(int64_t(v) >> 3); }
constexpr LegacyValue legacyBooleanWord(bool b) { return b ? kLegacyTrue : kLegacyFalse; }
/// A word's kind without looking through a bound cell: its tag, except that
/// a special gives its low five bits.
constexpr uint32_t legacyWordKind(LegacyValue v) {
  return legacyTagOf(v) == LegacyTag::kSpecial ? uint32_t(v & 31) : legacyTagOf(v);
}
/// A pointer-tagged word without a pointer (below 8) is the null reference of its kind.
constexpr bool legacyIsNullReference(LegacyValue v) {
  return v < 8 && legacyTagOf(v) != LegacyTag::kInteger && legacyTagOf(v) != LegacyTag::kSpecial;
}

/// Whether `d` is held as an integer word: it equals its truncation and
/// fits 29 bits (-0.0 is the integer 0; the sign of zero is not kept).
bool legacyDoubleAsInteger(double d, int32_t* out);

}  // namespace qz::legacy
