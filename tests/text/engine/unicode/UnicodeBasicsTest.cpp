// UTF-16 decoding and the locale table.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/engine/unicode/Locale.h"
#include "text/engine/unicode/Utf16.h"

namespace qz::textengine {
namespace {

// Calls the decoder until it returns -1 and keeps that -1 as the last element, so even empty input
// gives one result. The position is recorded after each call, the last included, so both vectors
// have equal length. The loop has no other exit: a decoder that never returned -1 would hang the
// test.
std::vector<int32_t> decodeAll(std::vector<uint16_t> units, std::vector<int32_t>* positions = nullptr) {
  std::vector<int32_t> out;
  int32_t p = 0, n = static_cast<int32_t>(units.size());
  for (;;) {
    int32_t c = decodeUtf16(units.data(), &p, n);
    out.push_back(c);
    if (positions != nullptr) positions->push_back(p);
    if (c == -1) return out;
  }
}

TEST(Utf16Test, DecodesPairsAndReportsUnpairedSurrogates) {
  struct Row {
    std::vector<uint16_t> units;
    std::vector<int32_t> codePoints;
    std::vector<int32_t> positions;
  };
  // The value -2 marks an unpaired surrogate. A high one uses up only itself, so the unit after it
  // is still decoded: in D800 D800 DC00 the first is reported at position 1 and the other two form
  // U+10000, ending at 3.
  const Row rows[] = {
      {{}, {-1}, {0}},
      {{0x41, 0xD83D, 0xDE00}, {0x41, 0x1F600, -1}, {1, 3, 3}},
      {{0xD800, 0x41}, {-2, 0x41, -1}, {1, 2, 2}},           // high surrogate, then A
      {{0xDC00, 0xDC01, 0x42}, {-2, 0x42, -1}, {2, 3, 3}},   // lone lows are skipped together
      {{0xD800, 0xD800, 0xDC00}, {-2, 0x10000, -1}, {1, 3, 3}},
      {{0xDBFF, 0xDFFF}, {0x10FFFF, -1}, {2, 2}},
      {{0xD800}, {-2, -1}, {1, 1}},
  };
  for (const Row& r : rows) {
    std::vector<int32_t> positions;
    EXPECT_EQ(decodeAll(r.units, &positions), r.codePoints);
    EXPECT_EQ(positions, r.positions);
  }
}

// Flattens a row into "language_REGION tag" so that one string comparison covers all three fields.
// The root row has an empty language and prints as " dflt", distinct from the "null" of a missing
// row.
std::string describe(const LocaleRow* row) {
  if (row == nullptr) return "null";
  std::string s(row->language);
  if (row->region[0] != '\0') s += std::string("_") + row->region;
  uint32_t t = row->openTypeTag;
  s += " ";
  // The tag holds its first letter in the top byte, so 0x64666C74 comes out as "dflt".
  // Three-letter tags keep their trailing space, as in "ZHS ".
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((t >> shift) & 0xFF);
  return s;
}

TEST(LocaleTest, FindLocale) {
  struct Row {
    const char* name;
    const char* row;
  };
  // An unknown region falls back to the language row (zh_SG to zh), and an unknown or empty
  // language to the root row.
  const Row rows[] = {
      {"zh-Hant-TW", "zh_TW ZHT "}, {"zh_SG", "zh ZHS "},   {"xx", " dflt"},      {"en", "en ENG "},
      {"en_US", "en ENG "},         {"zh_HK", "zh_HK ZHS "}, {"zh-Hans", "zh ZHS "}, {"", " dflt"},
      {"tr-TR", "tr TRK "},         {"iw", "iw IWR "},       {"ZH-tw", "zh_TW ZHT "}, {"sma", "sma SSM "},
  };
  for (const Row& r : rows)
    EXPECT_EQ(describe(findLocale(r.name, static_cast<int32_t>(std::strlen(r.name)))), r.row) << r.name;
  EXPECT_EQ(describe(findLocale("zh_TWxxxx", 5)), "zh_TW ZHT ") << "the length bounds the name";
}

TEST(LocaleTest, TableFlagsAndParents) {
  int32_t count = 0;
  const LocaleRow* rows = localeRows(&count);
  // An assertion, because the loop below indexes the table by this count.
  ASSERT_EQ(count, 144);
  std::vector<std::string> rightToLeft, turkic;
  for (int32_t i = 0; i < count; ++i) {
    if (rows[i].flags & kLocaleRightToLeft) rightToLeft.push_back(rows[i].language);
    if (rows[i].flags & kLocaleTurkic) turkic.push_back(rows[i].language);
  }
  // Vector equality also fixes the order of the rows in the table and would expose a repeated
  // language.
  EXPECT_EQ(rightToLeft, (std::vector<std::string>{"ar", "dv", "he", "iw", "syr", "ur"}));
  EXPECT_EQ(turkic, (std::vector<std::string>{"az", "tr"}));
  EXPECT_TRUE(isTurkicLocale(findLocale("az", 2)));
  EXPECT_FALSE(isTurkicLocale(nullptr));
  const LocaleRow* tw = findLocale("zh_TW", 5);
  EXPECT_EQ(describe(parentLocale(tw)), "zh ZHS ");
  // Compared by address: the parent must be the table's own row.
  EXPECT_EQ(parentLocale(parentLocale(tw)), &rows[0]);
  EXPECT_EQ(parentLocale(&rows[0]), nullptr);
  EXPECT_EQ(openTypeLanguageTag(nullptr), 0x64666C74u);
}

}  // namespace
}  // namespace qz::textengine
