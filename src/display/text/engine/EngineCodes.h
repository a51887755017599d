#pragma once
// The codes under which the text engine's script classes keep their enumerated properties, and the Strings that
// name them. A code is what the line composer reads; the String is what scripts see. Each table maps in both ways.

#include <cstdint>
#include <cstddef>

#include "vm/core/String.h"

namespace qz::textengine::api {

struct CodeName {
  const char* name;
  int32_t code;
};

/// One enumerated property: its accepted Strings and their codes. Comparison is exact and case-sensitive.
class CodeTable {
 public:
  constexpr CodeTable(const CodeName* rows, int32_t count) : rows_(rows), count_(count) {}
  /// The code of `value`, or -1 when the table does not accept it.
  int32_t codeOf(const String* value) const {
    for (int32_t i = 0; i < count_; ++i)
      if (value->equalsCString(rows_[i].name)) return rows_[i].code;
    return -1;
  }
  /// The String of `code`, or null for a code outside the table.
  const char* nameOf(int32_t code) const {
    for (int32_t i = 0; i < count_; ++i)
      if (rows_[i].code == code) return rows_[i].name;
    return nullptr;
  }

 private:
  const CodeName* rows_;  ///< Static storage: the tables below.
  int32_t count_;
};

// The rows live in arrays of static storage: an initializer_list's array would not outlive the table.
namespace rows {
inline constexpr CodeName kFontWeight[] = {{"normal", 0}, {"bold", 1}};
inline constexpr CodeName kFontPosture[] = {{"normal", 0}, {"italic", 1}};
inline constexpr CodeName kFontLookup[] = {{"device", 0}, {"embeddedCFF", 1}};
inline constexpr CodeName kRenderingMode[] = {{"cff", 0}, {"normal", 1}};
inline constexpr CodeName kCffHinting[] = {{"none", 0}, {"horizontalStem", 1}};
inline constexpr CodeName kAlignmentBaseline[] = {{"ideographicTop", 0}, {"ideographicCenter", 1},
                                                  {"ideographicBottom", 2}, {"roman", 3},
                                                  {"ascent", 4}, {"descent", 5},
                                                  {"useDominantBaseline", 6}};
inline constexpr CodeName kFormatRotation[] = {{"rotate0", 0}, {"rotate270", 1}, {"rotate180", 2},
                                               {"rotate90", 3}, {"auto", 4}};
inline constexpr CodeName kTypographicCase[] = {{"default", 0}, {"title", 1}, {"caps", 2}, {"smallCaps", 3},
                                                {"uppercase", 4}, {"lowercase", 5}, {"capsAndSmallCaps", 6}};
inline constexpr CodeName kBreakOpportunity[] = {{"auto", 0}, {"none", 1}, {"any", 2}, {"all", 3}};
inline constexpr CodeName kDigitCase[] = {{"default", 0}, {"lining", 1}, {"oldStyle", 2}};
inline constexpr CodeName kDigitWidth[] = {{"default", 0}, {"proportional", 1}, {"tabular", 2}};
// A mask of ligature groups: each level adds groups to the one before it.
inline constexpr CodeName kLigatureLevel[] = {{"none", 0}, {"minimum", 1}, {"common", 3}, {"uncommon", 7},
                                              {"exotic", 15}};
inline constexpr CodeName kKerning[] = {{"off", 0}, {"on", 1}, {"auto", 2}};
inline constexpr CodeName kTabAlignment[] = {{"start", 0}, {"center", 1}, {"end", 2}, {"decimal", 3}};
inline constexpr CodeName kLineJustification[] = {{"unjustified", 0}, {"allButLast", 1}, {"allIncludingLast", 2},
                                                  {"allButMandatoryBreak", 3}};
inline constexpr CodeName kJustificationStyle[] = {{"pushInKinsoku", 0}, {"pushOutOnly", 1},
                                                   {"prioritizeLeastAdjustment", 2}};
}  // namespace rows

template <size_t N>
constexpr CodeTable tableOf(const CodeName (&r)[N]) {
  return CodeTable(r, int32_t(N));
}


inline constexpr CodeTable kFontWeight = tableOf(rows::kFontWeight);
inline constexpr CodeTable kFontPosture = tableOf(rows::kFontPosture);
inline constexpr CodeTable kFontLookup = tableOf(rows::kFontLookup);
inline constexpr CodeTable kRenderingMode = tableOf(rows::kRenderingMode);
inline constexpr CodeTable kCffHinting = tableOf(rows::kCffHinting);
inline constexpr CodeTable kAlignmentBaseline = tableOf(rows::kAlignmentBaseline);
/// The dominant baseline: the alignment baselines without "useDominantBaseline".
inline constexpr CodeTable kDominantBaseline(rows::kAlignmentBaseline, 6);
/// ElementFormat's rotations; a content element accepts the first four only.
inline constexpr CodeTable kFormatRotation = tableOf(rows::kFormatRotation);
inline constexpr CodeTable kElementRotation(rows::kFormatRotation, 4);
inline constexpr CodeTable kTypographicCase = tableOf(rows::kTypographicCase);
inline constexpr CodeTable kBreakOpportunity = tableOf(rows::kBreakOpportunity);
inline constexpr CodeTable kDigitCase = tableOf(rows::kDigitCase);
inline constexpr CodeTable kDigitWidth = tableOf(rows::kDigitWidth);
inline constexpr CodeTable kLigatureLevel = tableOf(rows::kLigatureLevel);
inline constexpr CodeTable kKerning = tableOf(rows::kKerning);
inline constexpr CodeTable kTabAlignment = tableOf(rows::kTabAlignment);
inline constexpr CodeTable kLineJustification = tableOf(rows::kLineJustification);
inline constexpr CodeTable kJustificationStyle = tableOf(rows::kJustificationStyle);

}  // namespace qz::textengine::api
