#pragma once
// Unicode character properties and case mappings for the text engine, from range tables
// generated at build time (tools/unicodegen). Values are numbered as the
// break tables and shapers index them; characters assigned after 7.0 read
// as unassigned.

#include <array>
#include <cstdint>

namespace qz::textengine {

/// General_Category: 8 x major + minor (C 1, L 2, M 3, N 4, P 5, S 6, Z 7; minor = letter position).
enum UnicodeCategory : uint8_t {
  kCc = 9, kCf = 10, kCn = 11, kCo = 12, kCs = 13,
  kLl = 17, kLm = 18, kLo = 19, kLt = 20, kLu = 21,
  kMc = 25, kMe = 26, kMn = 27,
  kNd = 33, kNl = 34, kNo = 35,
  kPc = 41, kPd = 42, kPe = 43, kPf = 44, kPi = 45, kPo = 46, kPs = 47,
  kSc = 49, kSk = 50, kSm = 51, kSo = 52,
  kZl = 57, kZp = 58, kZs = 59,
};

/// Line_Break classes.
enum LineBreakClass : uint8_t {
  kLbOP, kLbCL, kLbQU, kLbGL, kLbNS, kLbEX, kLbSY, kLbIS, kLbPR, kLbPO, kLbNU, kLbAL, kLbID, kLbIN,
  kLbHY, kLbBA, kLbBB, kLbB2, kLbZW, kLbCM, kLbWJ, kLbH2, kLbH3, kLbJL, kLbJV, kLbJT, kLbCB, kLbBK,
  kLbCR, kLbLF, kLbNL, kLbSP, kLbCP, kLbHL, kLbRI, kLbAI, kLbSA, kLbSG, kLbXX, kLbCJ,
};

/// Bidi_Class values.
enum BidiClass : uint8_t {
  kBidiAL, kBidiAN, kBidiB, kBidiBN, kBidiCS, kBidiEN, kBidiES, kBidiET, kBidiL, kBidiLRE, kBidiLRO, kBidiNSM,
  kBidiON, kBidiPDF, kBidiR, kBidiRLE, kBidiRLO, kBidiS, kBidiWS, kBidiFSI, kBidiLRI, kBidiPDI, kBidiRLI,
};

/// Grapheme_Cluster_Break, with the Indic additions 13 to 15.
enum GraphemeBreak : uint8_t {
  kGcbOther, kGcbCR, kGcbLF, kGcbControl, kGcbExtend, kGcbL, kGcbV, kGcbT, kGcbLV, kGcbLVT, kGcbPrepend,
  kGcbSpacingMark, kGcbRegionalIndicator, kGcbSpacingVirama, kGcbVirama, kGcbIndicConsonant,
};

/// Word_Break.
enum WordBreak : uint8_t {
  kWbExtendNumLet, kWbFormat, kWbKatakana, kWbALetter, kWbMidLetter, kWbMidNum, kWbNumeric, kWbOther, kWbCR,
  kWbLF, kWbExtend, kWbMidNumLet, kWbNewline, kWbSingleQuote, kWbDoubleQuote, kWbHebrewLetter,
  kWbRegionalIndicator,
};

enum EastAsianWidth : uint8_t { kEawA, kEawF, kEawH, kEawNa, kEawN, kEawW };
enum JoiningType : uint8_t { kJoinU, kJoinC, kJoinT, kJoinD, kJoinL, kJoinR };
/// Vertical_Orientation: upright, rotated, transformed (upright or rotated fallback).
enum VerticalOrientation : uint8_t { kVoU, kVoR, kVoTu, kVoTr };

/// Script numbers: 0 none, 1 to 125 by ISO 15924 code, Common and Inherited alike.
constexpr uint8_t kScriptCommon = 254;

uint32_t generalCategory(int32_t codePoint);
bool isNonspacingMark(int32_t codePoint);
uint32_t lineBreakClass(int32_t codePoint);
uint32_t bidiClass(int32_t codePoint);

namespace unicode_detail {
/// Three properties of the first 256 code points, each plus one (0 until the library has loaded): paragraph
/// analysis asks them of every character, and most text has spaces, digits and punctuation there.
struct LatinProperties {
  uint16_t script[256], grapheme[256], word[256];
};
extern const LatinProperties kLatinProperties;
uint32_t scriptLookup(int32_t codePoint);
uint32_t graphemeLookup(int32_t codePoint);
uint32_t wordLookup(int32_t codePoint);
}  // namespace unicode_detail

inline uint32_t scriptOf(int32_t codePoint) {
  const auto c = static_cast<uint32_t>(codePoint);
  if (c < 256)
    if (const uint32_t v = unicode_detail::kLatinProperties.script[c]; v != 0) return v - 1;
  return unicode_detail::scriptLookup(codePoint);
}
inline uint32_t graphemeClusterBreak(int32_t codePoint) {
  const auto c = static_cast<uint32_t>(codePoint);
  if (c < 256)
    if (const uint32_t v = unicode_detail::kLatinProperties.grapheme[c]; v != 0) return v - 1;
  return unicode_detail::graphemeLookup(codePoint);
}
inline uint32_t wordBreakClass(int32_t codePoint) {
  const auto c = static_cast<uint32_t>(codePoint);
  if (c < 256)
    if (const uint32_t v = unicode_detail::kLatinProperties.word[c]; v != 0) return v - 1;
  return unicode_detail::wordLookup(codePoint);
}
/// Bidi_Mirroring_Glyph; a character without a mirror is its own.
namespace unicode_detail {
/// A bit per block of 64 code points below U+10000 without a character that has a mirror (all clear until the
/// library has loaded).
extern const std::array<uint64_t, 16> kBlocksWithoutMirrors;
/// A bit per code point below 256 without a mirror (spaces and digits of right-to-left text share a block with
/// the parentheses).
extern const std::array<uint64_t, 4> kLatinWithoutMirrors;
int32_t mirrorLookup(int32_t codePoint);
}  // namespace unicode_detail
/// Inline: right-to-left text asks it of every character, and nearly every one lies in a block without mirrors.
inline int32_t bidiMirror(int32_t codePoint) {
  const auto c = static_cast<uint32_t>(codePoint);
  if (c < 256 && ((unicode_detail::kLatinWithoutMirrors[c >> 6] >> (c & 63)) & 1) != 0) return codePoint;
  if (c < 0x10000 && ((unicode_detail::kBlocksWithoutMirrors[c >> 12] >> ((c >> 6) & 63)) & 1) != 0)
    return codePoint;
  return unicode_detail::mirrorLookup(codePoint);
}
/// Paired bracket value: pair number x 2 for an opening bracket, + 1 for a
/// closing one (canonically equal brackets share a number); 0 otherwise.
uint32_t bidiBracket(int32_t codePoint);
uint32_t combiningClass(int32_t codePoint);
/// The single BMP character canonically equivalent to the sequence, or -1.
int32_t composeSequence(const int32_t* codePoints, int32_t count);
uint32_t eastAsianWidth(int32_t codePoint);
uint32_t joiningType(int32_t codePoint);
bool isWhiteSpace(int32_t codePoint);
namespace unicode_detail {
/// A bit per block of 64 code points below U+10000 that holds no ignorable character or variation selector (all
/// clear until the library has loaded).
extern const std::array<uint64_t, 16> kBlocksWithoutIgnorables;
inline bool withoutIgnorables(int32_t codePoint) {
  const auto c = static_cast<uint32_t>(codePoint);
  return c < 0x10000 && ((kBlocksWithoutIgnorables[c >> 12] >> ((c >> 6) & 63)) & 1) != 0;
}
bool ignorableLookup(int32_t codePoint);
bool variationSelectorLookup(int32_t codePoint);
}  // namespace unicode_detail

/// Default-ignorable and not a variation selector. Inline: shaping asks it of every character, and nearly every
/// one lies in a block without any.
inline bool isIgnorable(int32_t codePoint) {
  return !unicode_detail::withoutIgnorables(codePoint) && unicode_detail::ignorableLookup(codePoint);
}
inline bool isVariationSelector(int32_t codePoint) {
  return !unicode_detail::withoutIgnorables(codePoint) && unicode_detail::variationSelectorLookup(codePoint);
}
/// Vertical_Orientation of today's database for characters of 7.0; R for the rest.
uint32_t verticalOrientation(int32_t codePoint);

/// Condition bits of the full case mappings: Turkic casing of I, i and
/// U+0130; the iota-subscript expansion of Greek, always requested.
enum CaseCondition : uint32_t { kCaseTurkic = 1, kCaseIotaSubscript = 4 };

/// Full upper (lower) case of a code point into out; the number of
/// characters, 1 to 3 (a character without mapping maps to itself).
int32_t toUpperFull(int32_t codePoint, uint32_t conditions, int32_t out[3]);
int32_t toLowerFull(int32_t codePoint, uint32_t conditions, int32_t out[3]);

/// The range word (first code point in bits 0-20, value above) of the range
/// holding the code point in a table closed by a word at U+110000; 0 outside.
uint32_t rangeTableLookup(const uint32_t* table, int32_t count, int32_t codePoint);
/// The word of a sorted array whose masked value equals key, else fallback.
uint32_t maskedBinarySearch(const uint32_t* words, int32_t count, uint32_t key, uint32_t mask, uint32_t fallback);

}  // namespace qz::textengine
