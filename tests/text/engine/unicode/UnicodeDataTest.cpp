// The generated property tables: hand-picked rows where the engine's data
// departs from today's database (characters assigned after 7.0, Hangul
// split by arithmetic), then every character assigned by 7.0 against ICU, and
// every code point against a plain search of the generated ranges.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "text/engine/unicode/UnicodeData.h"

namespace qz::textengine {
namespace generated {
// The tables as the build generates them, with the records their file declares.
struct CaseEntry {
  uint32_t codePoint;
  uint8_t upperCount, lowerCount;
  uint32_t upper[3], lower[3];
};
struct CompositeEntry {
  uint32_t key[4];
  uint32_t composed;
};
#include "text/engine/unicode/UnicodeTables.inc"
}  // namespace generated
namespace {

TEST(UnicodeDataTest, HandPickedCharacters) {
  struct Row {
    int32_t c;
    uint32_t gc, script, lb, bidi, eaw, jt;
  };
  // Script values are the engine's own numbers, the same as the indexes of the script list in the
  // ICU test: 35 is Latn and 23 is Hang. U+AC00 and U+AC1C lie 28 apart and are both H2, while
  // U+AC01 between them is H3. The last row lies just past the final code point, where the
  // category is still kCn and the other properties are 0.
  const Row rows[] = {
      {0x0041, kLu, 35, kLbAL, kBidiL, kEawNa, kJoinU},
      {0x0020, kZs, kScriptCommon, kLbSP, kBidiWS, kEawNa, kJoinU},
      {0x0301, kMn, kScriptCommon, kLbCM, kBidiNSM, kEawA, kJoinT},
      {0x0628, kLo, 1, kLbAL, kBidiAL, kEawN, kJoinD},
      {0x05D0, kLo, 26, kLbHL, kBidiR, kEawN, kJoinU},
      {0x0915, kLo, 14, kLbAL, kBidiL, kEawN, kJoinU},
      {0x0E01, kLo, 60, kLbSA, kBidiL, kEawN, kJoinU},
      {0x4E00, kLo, 24, kLbID, kBidiL, kEawW, kJoinU},
      {0xAC00, kLo, 23, kLbH2, kBidiL, kEawW, kJoinU},
      {0xAC01, kLo, 23, kLbH3, kBidiL, kEawW, kJoinU},
      {0xAC1C, kLo, 23, kLbH2, kBidiL, kEawW, kJoinU},
      {0x2C80, kLu, 66, kLbAL, kBidiL, kEawN, kJoinU},  // Coptic carries 66, never 11
      {0x08B3, kCn, 1, kLbXX, kBidiAL, kEawN, kJoinU},   // assigned in 8.0: unassigned here
      {0x11200, kLo, 109, kLbAL, kBidiL, kEawN, kJoinU},
      {0x110000, 0 + kCn, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    // Adds the character to the message of a failure in this iteration, printed in decimal: U+0628
    // shows as 1576.
    SCOPED_TRACE(r.c);
    EXPECT_EQ(generalCategory(r.c), r.gc);
    EXPECT_EQ(scriptOf(r.c), r.script);
    EXPECT_EQ(lineBreakClass(r.c), r.lb);
    EXPECT_EQ(bidiClass(r.c), r.bidi);
    EXPECT_EQ(eastAsianWidth(r.c), r.eaw);
    EXPECT_EQ(joiningType(r.c), r.jt);
  }
  EXPECT_TRUE(isWhiteSpace(0x3000));
  EXPECT_FALSE(isWhiteSpace(0x200B));
  EXPECT_TRUE(isIgnorable(0x200B));
  EXPECT_FALSE(isIgnorable(0xFE0F)) << "variation selectors are not counted as ignorable";
  EXPECT_TRUE(isVariationSelector(0xFE0F));
  EXPECT_TRUE(isVariationSelector(0xE0100));
  EXPECT_TRUE(isNonspacingMark(0x094D));
}

TEST(UnicodeDataTest, GenericSearches) {
  // Each entry packs the first code point of a range into the low 21 bits and its value into the
  // bits above. A range runs up to the next entry's start, so the second one covers 0x41 to 0x5A
  // with value 5. The 0x110000 entry only closes the last range: looking it up gives 0, as a
  // negative argument does, and not the entry itself.
  const uint32_t table[] = {0x00000000u | (1u << 21), 0x41u | (5u << 21), 0x5Bu, 0x110000u};
  EXPECT_EQ(rangeTableLookup(table, 4, 0x40) >> 21, 1u);
  EXPECT_EQ(rangeTableLookup(table, 4, 0x41), 0x41u | (5u << 21));
  EXPECT_EQ(rangeTableLookup(table, 4, 0x5A) >> 21, 5u);
  EXPECT_EQ(rangeTableLookup(table, 4, 0x10FFFF), 0x5Bu);
  EXPECT_EQ(rangeTableLookup(table, 4, 0x110000), 0u);
  EXPECT_EQ(rangeTableLookup(table, 4, -1), 0u);
  // The words are sorted by their high halves, which the mask selects as the key; the low halves
  // are in no order. Searching for 0x30000 returns the whole word 0x00030002, while the absent key
  // 0x40000 returns the fallback, 99.
  const uint32_t words[] = {0x00010007u, 0x00030002u, 0x00090001u};
  EXPECT_EQ(maskedBinarySearch(words, 3, 0x30000, 0xFFFF0000u, 99), 0x00030002u);
  EXPECT_EQ(maskedBinarySearch(words, 3, 0x40000, 0xFFFF0000u, 99), 99u);
}

// ICU (Debian's python3-icu) lists every character assigned by 7.0 with its
// short property value names.
const char* kIcuScript = R"PY(
import icu, sys
C, P, N = icu.Char, icu.UProperty, icu.UPropertyNameChoice.SHORT_PROPERTY_NAME
def name(p, c): return C.getPropertyValueName(p, C.getIntPropertyValue(c, p), N)
out = []
for c in range(0x110000):
    if C.charType(c) == 0 or tuple(int(x) for x in C.charAge(c).split('.')[:2]) > (7, 0): continue
    out.append('%X %s %s %s %s %s %s %d %d %d' % (c, name(P.GENERAL_CATEGORY, c), name(P.SCRIPT, c),
        name(P.LINE_BREAK, c), name(P.BIDI_CLASS, c), name(P.EAST_ASIAN_WIDTH, c), name(P.JOINING_TYPE, c),
        C.hasBinaryProperty(c, P.WHITE_SPACE), C.hasBinaryProperty(c, P.DEFAULT_IGNORABLE_CODE_POINT),
        C.hasBinaryProperty(c, P.VARIATION_SELECTOR)))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Turns a short name into its index, which is the engine's number for that value, so the lists
// passed in must keep the engine's order. The first match wins when a name occurs twice. An
// unlisted name gives 0xFFFF, which also serves below as a test for membership.
uint32_t numberOf(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<uint32_t>(i);
  return 0xFFFF;
}

TEST(UnicodeDataTest, MatchesIcuOnEveryCharacterOfTheData) {
  // A writable array, because mkstemp replaces the X's in place; the finished path is then used to
  // run the script and to delete it.
  char scriptPath[] = "/tmp/qz-icu-props-XXXXXX";
  int fd = mkstemp(scriptPath);
  ASSERT_GE(fd, 0);
  std::FILE* file = fdopen(fd, "w");
  std::fputs(kIcuScript, file);
  // Closing flushes the buffered text, so the script is complete on disk before Python opens it.
  std::fclose(file);
  std::FILE* pipe = popen(("/usr/bin/python3 " + std::string(scriptPath) + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[65536];
  // The pipe is read to its end before pclose, so the child can't block on a full pipe while the
  // test waits for it to exit.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  int status = pclose(pipe);
  // The script can be deleted now because pclose has waited for the interpreter to finish.
  std::remove(scriptPath);
  // If the import fails, Python exits with a nonzero status and the test is skipped, not failed.
  if (status != 0 || text.empty()) GTEST_SKIP() << "python3-icu is not installed";

  const std::map<std::string, uint32_t> gcNumbers = {
      {"Cc", kCc}, {"Cf", kCf}, {"Co", kCo}, {"Cs", kCs}, {"Ll", kLl}, {"Lm", kLm}, {"Lo", kLo}, {"Lt", kLt},
      {"Lu", kLu}, {"Mc", kMc}, {"Me", kMe}, {"Mn", kMn}, {"Nd", kNd}, {"Nl", kNl}, {"No", kNo}, {"Pc", kPc},
      {"Pd", kPd}, {"Pe", kPe}, {"Pf", kPf}, {"Pi", kPi}, {"Po", kPo}, {"Ps", kPs}, {"Sc", kSc}, {"Sk", kSk},
      {"Sm", kSm}, {"So", kSo}, {"Zl", kZl}, {"Zp", kZp}, {"Zs", kZs}};
  // The position in this list is the script number. Index 0 is left empty because 0 means no
  // script. "Copt" stands at both 11 and 66, so a search by name finds 11 and the comparison below
  // has to replace it with 66.
  const std::vector<std::string> scripts = {
      "",     "Arab", "Armn", "Bali", "Beng", "Bopo", "Brai", "Bugi", "Buhd", "Cans", "Cher", "Copt", "Cprt", "Cyrl",
      "Deva", "Dsrt", "Ethi", "Geor", "Glag", "Goth", "Grek", "Gujr", "Guru", "Hang", "Hani", "Hano", "Hebr", "Hira",
      "Hrkt", "Ital", "Kana", "Khar", "Khmr", "Knda", "Laoo", "Latn", "Limb", "Linb", "Mlym", "Mong", "Mymr", "Nkoo",
      "Ogam", "Orya", "Osma", "Phag", "Phnx", "Runr", "Shaw", "Sinh", "Sylo", "Syrc", "Tagb", "Tale", "Talu", "Taml",
      "Telu", "Tfng", "Tglg", "Thaa", "Thai", "Tibt", "Ugar", "Xpeo", "Xsux", "Yiii", "Copt", "Cari", "Cham", "Kali",
      "Lepc", "Lyci", "Lydi", "Olck", "Rjng", "Saur", "Sund", "Vaii", "Armi", "Avst", "Bamu", "Batk", "Brah", "Egyp",
      "Java", "Kthi", "Lisu", "Mand", "Merc", "Mero", "Mtei", "Orkh", "Phli", "Plrd", "Prti", "Samr", "Sarb", "Shrd",
      "Sora", "Takr", "Tavt", "Lana", "Cakm", "Aghb", "Bass", "Dupl", "Elba", "Gran", "Hmng", "Khoj", "Lina", "Mahj",
      "Mani", "Mend", "Modi", "Mroo", "Narb", "Nbat", "Palm", "Pauc", "Perm", "Phlp", "Sidd", "Sind", "Tirh", "Wara"};
  const std::vector<std::string> lbNames = {"OP", "CL", "QU", "GL", "NS", "EX", "SY", "IS", "PR", "PO",
                                            "NU", "AL", "ID", "IN", "HY", "BA", "BB", "B2", "ZW", "CM",
                                            "WJ", "H2", "H3", "JL", "JV", "JT", "CB", "BK", "CR", "LF",
                                            "NL", "SP", "CP", "HL", "RI", "AI", "SA", "SG", "XX", "CJ"};
  // Classes newer than the engine's numbering stand for their older ones: not compared.
  const std::vector<std::string> lbNewer = {"EB", "EM", "ZWJ", "AK", "AP", "AS", "VF", "VI"};
  const std::vector<std::string> bidiNames = {"AL", "AN", "B",  "BN", "CS",  "EN",  "ES",  "ET",
                                              "L",  "LRE", "LRO", "NSM", "ON", "PDF", "R",  "RLE",
                                              "RLO", "S",  "WS", "FSI", "LRI", "PDI", "RLI"};
  const std::vector<std::string> eawNames = {"A", "F", "H", "Na", "N", "W"};
  const std::vector<std::string> jtNames = {"U", "C", "T", "D", "L", "R"};

  std::istringstream lines(text);
  std::string line;
  int32_t compared = 0, mismatches = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string hex, gc, sc, lb, bc, ea, jt;
    int ws = 0, di = 0, vs = 0;
    f >> hex >> gc >> sc >> lb >> bc >> ea >> jt >> ws >> di >> vs;
    auto c = static_cast<int32_t>(std::stoul(hex, nullptr, 16));
    // The engine has one number for both common and inherited characters, so Zyyy and Zinh are
    // folded together. U+0301, for example, is expected to be kScriptCommon.
    uint32_t wantScript = (sc == "Zyyy" || sc == "Zinh") ? kScriptCommon : numberOf(scripts, sc);
    if (sc == "Copt") wantScript = 66;
    // Zzzz isn't in the list and would otherwise become 0xFFFF and count as a mismatch.
    if (sc == "Zzzz") wantScript = 0;
    // True when the class is not among the newer ones. Otherwise only the line break check is
    // dropped for the character, and its other properties are still compared.
    bool lbCompared = numberOf(lbNewer, lb) == 0xFFFF;
    // ICU counts variation selectors as default ignorable but the engine does not, so the expected
    // value needs the selector flag to be clear: U+FE0F has both flags set and must give false. A
    // category name absent from the map makes at() throw, which fails the test.
    bool ok = generalCategory(c) == gcNumbers.at(gc) && scriptOf(c) == wantScript &&
              (!lbCompared || lineBreakClass(c) == numberOf(lbNames, lb)) && bidiClass(c) == numberOf(bidiNames, bc) &&
              eastAsianWidth(c) == numberOf(eawNames, ea) && joiningType(c) == numberOf(jtNames, jt) &&
              isWhiteSpace(c) == (ws != 0) && isVariationSelector(c) == (vs != 0) &&
              isIgnorable(c) == (di != 0 && vs == 0);
    ++compared;
    // Every mismatch is counted, but only the first ten are printed, so a shifted table doesn't
    // flood the log.
    if (!ok && ++mismatches <= 10) ADD_FAILURE() << "differs from ICU: " << line;
  }
  // Without a lower bound, output cut short after a few matching lines would pass.
  EXPECT_GT(compared, 100000);
  EXPECT_EQ(mismatches, 0);
}

// The queries answer from blocks of values below U+10000 and from a remembered range above: every code point,
// asked in order and then in an order that jumps between ranges, answers as the search of the table.
TEST(UnicodeDataTest, EveryCodePointAnswersAsTheRangeSearch) {
  using namespace generated;
  // Both sides are plain function pointers, so the lambdas in the table must not capture anything
  // and must return uint32_t. That is why the yes/no queries are wrapped in uint32_t{...}.
  struct Query {
    const char* name;
    uint32_t (*ours)(int32_t);
    uint32_t (*want)(int32_t);
  };
  // The wants read the table as the query does, with the query's own arithmetic on top.
  static constexpr auto search = [](const auto& table, int32_t c) {
    // The table arrives as a reference to an array, which keeps its length for std::size. The
    // shift drops the range start and leaves the value. Being static, this helper can be used in
    // the lambdas below without a capture.
    return rangeTableLookup(table, static_cast<int32_t>(std::size(table)), c) >> 21;
  };
  static constexpr auto isHangul = [](int32_t c) { return c >= 0xAC00 && c <= 0xD7A3; };
  // One table can serve two queries. In kIgnorableTable exactly 1 means ignorable and bit 2 marks
  // a variation selector, so no value can satisfy both.
  const Query queries[] = {
      {"generalCategory", generalCategory,
       [](int32_t c) {
         // A value of 0, which the search also gives outside the code point range, is read as
         // unassigned.
         uint32_t v = search(kGeneralCategoryTable, c);
         return v != 0 ? v : uint32_t{kCn};
       }},
      {"isNonspacingMark", [](int32_t c) { return uint32_t{isNonspacingMark(c)}; },
       [](int32_t c) { return uint32_t{search(kGeneralCategoryTable, c) == kMn}; }},
      {"scriptOf", scriptOf, [](int32_t c) { return search(kScriptTable, c); }},
      {"lineBreakClass", lineBreakClass,
       [](int32_t c) {
         // Line and word break classes share one table value: the low six bits are the line break
         // class, and the bits above them are the word break class.
         uint32_t v = search(kLineWordBreakTable, c) & 0x3F;
         // Precomposed syllables come in runs of 28, of which only the first has no trailing
         // consonant. U+AC01 has offset 1 and becomes H3; U+AC1C has offset 28, remainder 0, and
         // stays H2. The bounds check keeps the arithmetic away from other characters.
         if (v == kLbH2 && isHangul(c)) return (c - 0xAC00) % 28 == 0 ? uint32_t{kLbH2} : uint32_t{kLbH3};
         return v;
       }},
      {"bidiClass", bidiClass, [](int32_t c) { return search(kBidiClassTable, c); }},
      {"graphemeClusterBreak", graphemeClusterBreak,
       [](int32_t c) {
         // The same split by 28 as for line breaking, here between LV and LVT.
         uint32_t v = search(kGraphemeBreakTable, c);
         if (v == kGcbLV && isHangul(c)) return (c - 0xAC00) % 28 == 0 ? uint32_t{kGcbLV} : uint32_t{kGcbLVT};
         return v;
       }},
      {"wordBreakClass", wordBreakClass,
       [](int32_t c) {
         // Arguments outside the code point range are answered with kWbOther before the table is
         // consulted.
         return c < 0 || c >= 0x110000 ? uint32_t{kWbOther} : search(kLineWordBreakTable, c) >> 6;
       }},
      {"combiningClass", combiningClass, [](int32_t c) { return search(kCombiningClassTable, c); }},
      {"eastAsianWidth", eastAsianWidth, [](int32_t c) { return search(kEastAsianWidthTable, c); }},
      {"joiningType", joiningType, [](int32_t c) { return search(kJoiningTypeTable, c); }},
      {"isWhiteSpace", [](int32_t c) { return uint32_t{isWhiteSpace(c)}; },
       [](int32_t c) { return uint32_t{search(kWhiteSpaceTable, c) != 0}; }},
      {"isIgnorable", [](int32_t c) { return uint32_t{isIgnorable(c)}; },
       [](int32_t c) { return uint32_t{search(kIgnorableTable, c) == 1}; }},
      {"isVariationSelector", [](int32_t c) { return uint32_t{isVariationSelector(c)}; },
       [](int32_t c) { return uint32_t{(search(kIgnorableTable, c) & 2) != 0}; }},
      {"verticalOrientation", verticalOrientation, [](int32_t c) { return search(kVerticalOrientationTable, c); }},
  };
  std::vector<int32_t> order;
  // Two values are added beyond each end of the code point range, so the answers for invalid
  // arguments are compared too.
  for (int32_t c = -2; c <= 0x110001; ++c) order.push_back(c);
  // Then a stride that lands in a different range at nearly every step (17 * 65537 is prime to the count).
  const size_t n = order.size();
  // Here n was taken before the vector grows, so the index stays within the ascending half. As the
  // stride shares no factor with n, each of those entries is appended exactly once.
  for (size_t k = 0, at = 0; k < n; ++k, at = (at + 17 * 65537) % n) order.push_back(order[at]);
  // Each query goes through the whole order before the next begins, so what it remembers from one
  // code point is still there when it is asked about the following one.
  for (const Query& q : queries) {
    int32_t mismatches = 0;
    for (int32_t c : order)
      if (q.ours(c) != q.want(c) && ++mismatches <= 5) ADD_FAILURE() << q.name << " of U+" << std::hex << c;
    EXPECT_EQ(mismatches, 0) << q.name;
  }
}

}  // namespace
}  // namespace qz::textengine
