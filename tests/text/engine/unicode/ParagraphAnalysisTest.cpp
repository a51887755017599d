// Paragraph analysis: bidi levels against fribidi (libfribidi-bin) on the
// standard's character tests and hand-picked cases, grapheme clusters and
// word starts against ICU's break iterators (python3-icu) on the standard's
// break tests, scripts and automatic kerning from small tables.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/UnicodeData.h"
#include "text/engine/unicode/Utf16.h"

namespace qz::textengine {
namespace {

using test::TestEngineAllocator;
using namespace GlyphBits;

// Characters above U+FFFF become a surrogate pair. For U+1F600 the offset is 0xF600: its upper
// bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
std::u16string utf16Of(const std::vector<int32_t>& cps) {
  std::u16string s;
  for (int32_t c : cps) {
    if (c >= 0x10000) {
      s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      s.push_back(static_cast<char16_t>(c));
    }
  }
  return s;
}

// Encodes by hand for fribidi's input file. U+05D0 takes the two-byte form: 0x5D0 >> 6 is 0x17,
// giving D7, and the low six bits are 0x10, giving 90.
std::string utf8Of(const std::vector<int32_t>& cps) {
  std::string s;
  for (int32_t c : cps) {
    auto u = static_cast<uint32_t>(c);
    if (u < 0x80) {
      s.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (u >> 6)));
      s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (u >> 12)));
      s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (u >> 18)));
      s.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return s;
}

// Reads code points separated by white space. std::stoul throws on a token that doesn't start as a
// number, so the text passed in must hold nothing else.
std::vector<int32_t> parseHex(const std::string& text) {
  std::vector<int32_t> out;
  std::istringstream in(text);
  std::string hex;
  while (in >> hex) out.push_back(static_cast<int32_t>(std::stoul(hex, nullptr, 16)));
  return out;
}

// Returns the command's output, or nothing if it can't be started or exits with an error. The
// tests rely on that to find out whether a tool is installed.
std::string readPipe(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (pclose(pipe) != 0) return {};
  return text;
}

// Builds a run from code points and turns its levels and boundary bits into values that are easy
// to compare. It owns the run, and TearDown checks that destroying it gives back every block,
// including the work memory the analysis took.
struct AnalysisFixture : ::testing::Test {
  TestEngineAllocator allocator;
  GlyphRun* run = nullptr;
  // With 0, line breaks separate paragraphs. ParagraphsAreResolvedOneByOne sets 1 to see the whole
  // content treated as a single one.
  void SetUp() override { allocator.setSwitches(0); }
  // Base level 0 is left to right, 1 is right to left, and -1 takes the direction from the first
  // strong character.
  void make(const std::vector<int32_t>& cps, int32_t baseLevel) {
    GlyphRun::destroy(run);
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, baseLevel);
    ASSERT_NE(run, nullptr);
    std::u16string s = utf16Of(cps);
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(s.data()), 0, static_cast<int32_t>(s.size()),
                         decodeUtf16, 0);
  }
  std::vector<int32_t> levels() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < run->count; ++i) out.push_back(static_cast<int32_t>(entryLevel(run, i)));
    return out;
  }
  // Draws one mark per junction, '|' for a cluster start and '.' otherwise. The loop includes
  // run->count because the character map has one more element than there are entries, for the end
  // of the text. A run of three entries therefore gives four marks.
  std::string clusterMarks() const {
    std::string s;
    for (int32_t i = 0; i <= run->count; ++i) s += (run->charMap[i].position & kAtomBoundary) != 0 ? '|' : '.';
    return s;
  }
  std::string wordMarks() const {
    std::string s;
    for (int32_t i = 0; i <= run->count; ++i) s += (run->charMap[i].position & kWordBoundary) != 0 ? '|' : '.';
    return s;
  }
  void TearDown() override {
    GlyphRun::destroy(run);
    EXPECT_EQ(allocator.liveBlocks(), 0);
  }
};

// --- Bidi --------------------------------------------------------------------

struct BidiRow {
  const char* name;
  std::vector<int32_t> text;
  // As in make(): -1 lets the text decide.
  int32_t baseLevel;
  std::vector<int32_t> levels;
  // The direction of the paragraph as a whole, not of the single characters.
  bool rightToLeftParagraph;
};

class BidiCases : public AnalysisFixture, public ::testing::WithParamInterface<BidiRow> {};

// Checks the level of each entry and, apart from it, the paragraph direction flag. The two can
// disagree: Latin letters in a right-to-left paragraph sit at the even level 2 and still carry
// kRightToLeft.
TEST_P(BidiCases, Levels) {
  const BidiRow& row = GetParam();
  make(row.text, row.baseLevel);
  analyseParagraphs(run, 0, run->count);
  EXPECT_EQ(run->error, 0u);
  EXPECT_EQ(levels(), row.levels);
  for (int32_t i = 0; i < run->count; ++i)
    EXPECT_EQ((run->entries[i].flags & kRightToLeft) != 0, row.rightToLeftParagraph) << i;
}

// In ArabicThenDigits the first strong letter sets the paragraph to level 1, and the digits, which
// read left to right, go up to 2. In SegmentSeparator the tab falls back to the paragraph level 1
// between two letters at 2. In Brackets the pair encloses a Latin letter but follows a Hebrew one,
// so the brackets stay at 1.
INSTANTIATE_TEST_SUITE_P(
    ParagraphAnalysis, BidiCases,
    ::testing::Values(
        BidiRow{"LatinInRightToLeft", {'a', 'b', 'c'}, 1, {2, 2, 2}, true},
        BidiRow{"ArabicThenDigits", {0x627, 0x628, ' ', '1', '2'}, -1, {1, 1, 1, 2, 2}, true},
        BidiRow{"IsolateWithoutPdi", {'a', 0x2067, 0x5D0, 'b'}, 0, {0, 0, 1, 2}, false},
        BidiRow{"TrailingSpaceInRightToLeft", {0x5D0, 0x5D1, ' '}, -1, {1, 1, 1}, true},
        BidiRow{"LatinOnlyStaysZero", {'a', ' ', 'b'}, -1, {0, 0, 0}, false},
        BidiRow{"Brackets", {0x5D0, '(', 'a', ')', 0x5D1}, 1, {1, 1, 2, 1, 1}, true},
        BidiRow{"SegmentSeparator", {'a', '\t', 'b'}, 1, {2, 1, 2}, true}),
    [](const ::testing::TestParamInfo<BidiRow>& info) { return std::string(info.param.name); });

// Alternating RLE and LRE raise the level by one each: 1, 2, 3 and so on. The 125th code reaches
// 125, the highest level the standard allows, and the last five only count as overflow. The first
// five PDFs take back that overflow, the other 125 pop real embeddings, and the final letter is at
// 0 again.
TEST_F(AnalysisFixture, EmbeddingsStopAtTheDepthLimit) {
  std::vector<int32_t> text;
  for (int32_t i = 0; i < 130; ++i) text.push_back(i % 2 == 0 ? 0x202B : 0x202A);  // RLE, LRE, ...
  text.push_back(0x5D0);
  for (int32_t i = 0; i < 130; ++i) text.push_back(0x202C);  // PDF
  text.push_back('b');
  make(text, 0);
  analyseParagraphs(run, 0, run->count);
  int32_t maxLevel = 0;
  for (int32_t level : levels()) maxLevel = std::max(maxLevel, level);
  EXPECT_LE(maxLevel, 125);
  // Index 130 is the Hebrew letter, right after the 130 opening codes. Its level is odd, which
  // already suits a right-to-left letter, so it isn't raised further.
  EXPECT_EQ(levels()[130], 125) << "the letter sits at the deepest valid embedding";
  EXPECT_EQ(levels().back(), 0) << "every PDF popped: the overflow counts only fell back";
}

// The text splits after the line feed and after CR LF, which counts as one separator: the ends are
// 2, 5 and 6. Each separator takes the level of the paragraph it closes, and each paragraph finds
// its own direction, so the levels read 1 1, then 0 0 0, then 1.
TEST_F(AnalysisFixture, ParagraphsAreResolvedOneByOne) {
  make({0x5D0, 0x0A, 'a', 0x0D, 0x0A, 0x5D1}, -1);
  EXPECT_EQ(findParagraphEnd(run, 0, run->count), 2);
  EXPECT_EQ(findParagraphEnd(run, 2, run->count), 5);
  EXPECT_EQ(findParagraphEnd(run, 5, run->count), 6);
  analyseParagraphs(run, 0, run->count);
  EXPECT_EQ(levels(), (std::vector<int32_t>{1, 1, 0, 0, 0, 1}));
  EXPECT_NE(run->entries[0].flags & kRightToLeft, 0u);
  EXPECT_EQ(run->entries[2].flags & kRightToLeft, 0u);
  allocator.setSwitches(1);  // switch 3 answers 1: the whole content is one paragraph
  EXPECT_EQ(findParagraphEnd(run, 0, run->count), run->count);
}

TEST_F(AnalysisFixture, OutOfMemoryLeavesTheParagraphUnchanged) {
  make({0x5D0, 'a'}, -1);
  // Two allocations succeed and the next one fails, so the analysis has to back out with work
  // memory in hand. The live block count in TearDown shows whether it gave that memory back.
  allocator.failAfter(2);  // the third work array fails
  analyseParagraphs(run, 0, run->count);
  EXPECT_EQ(run->error & 0xFF, 1u);
  // Still the levels from before the call. A resolved paragraph would have put the Hebrew letter
  // at 1.
  EXPECT_EQ(levels(), (std::vector<int32_t>{0, 0}));
  // Turns the failures off again for whatever allocates after this.
  allocator.failAfter(-1);
}

TEST_F(AnalysisFixture, NestedRunsAreUnitsOfTheParagraph) {
  make({'a', 0x5D0, 0x5D1, 'c'}, -1);
  // Folds the two Hebrew letters into one entry, so four entries become three. The bidi pass has
  // to look through that entry at the letters but write their levels into the nested run.
  GlyphRun::nestRange(run, 1, 3);
  ASSERT_EQ(run->count, 3);
  GlyphRun* nested = GlyphRun::nestedRun(run, 1);
  ASSERT_NE(nested, nullptr);
  analyseParagraphs(run, 0, run->count);
  EXPECT_EQ(run->error, 0u);
  EXPECT_EQ(levels(), (std::vector<int32_t>{0, 0, 0})) << "the group entry keeps the paragraph level";
  EXPECT_EQ(entryLevel(nested, 0), 1u) << "the Hebrew inside the group was seen by the outer paragraph";
  EXPECT_EQ(entryLevel(nested, 1), 1u);
  // One mark for each of the three outer entries and one for the end. The group counts as a single
  // cluster from outside, while its second letter starts a cluster of its own inside.
  EXPECT_EQ(clusterMarks(), "||||");
  EXPECT_NE(nested->charMap[1].position & kAtomBoundary, 0u);
  // 26 is Hebrew and 35 is Latin, as in the rows of the Scripts test.
  EXPECT_EQ(entryScript(nested, 0), 26u);
  EXPECT_EQ(entryScript(run, 2), 35u);
  // Three outer clusters and the group's two, plus one.
  EXPECT_EQ(markGraphemeClusters(run, 0, run->count), 6);
}

// fribidi's levels for many lines at one base direction.
std::vector<std::vector<int32_t>> fribidiLevels(const std::vector<std::vector<int32_t>>& lines, int32_t direction) {
  char path[] = "/tmp/qz-fribidi-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  std::FILE* file = fdopen(fd, "w");
  // Input and output are matched by line number, so a text with a line feed in it would shift all
  // results after it. The callers pass none.
  for (const auto& line : lines) std::fprintf(file, "%s\n", utf8Of(line).c_str());
  std::fclose(file);
  // Direction 2 passes no option and leaves the choice to fribidi, which matches base level -1 on
  // the engine's side.
  const char* option = direction == 0 ? "--ltr" : direction == 1 ? "--rtl" : "";
  // --nobreak keeps a long text on one output line and --novisual drops the reordered text, which
  // leaves one row of numbers per input line.
  std::string text = readPipe(std::string("fribidi --levels --novisual --nobreak ") + option + " " + path +
                              " 2>/dev/null");
  std::remove(path);
  std::vector<std::vector<int32_t>> out;
  std::istringstream in(text);
  std::string row;
  while (std::getline(in, row)) {
    std::istringstream values(row);
    std::vector<int32_t> levels;
    for (int32_t v; values >> v;) levels.push_back(v);
    out.push_back(levels);
  }
  return out;
}

// Collects the usable lines first, grouped by direction, and then runs fribidi once per group
// instead of once per line.
TEST_F(AnalysisFixture, LevelsMatchFribidiOnTheCharacterTests) {
  if (readPipe("fribidi --version 2>/dev/null").empty()) GTEST_SKIP() << "libfribidi-bin is not installed";
  std::ifstream in("/usr/share/unicode/BidiCharacterTest.txt");
  if (!in) GTEST_SKIP() << "unicode-data is not installed";
  // Every fifth test line made only of characters of the data, by direction.
  std::vector<std::vector<int32_t>> lines[3];
  std::string line;
  int32_t n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (n++ % 5 != 0) continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, ';');) fields.push_back(f);
    if (fields.size() < 2) continue;
    std::vector<int32_t> cps = parseHex(fields[0]);
    bool old = true;
    // Characters unassigned in the engine's data would get other classes than in fribidi. The
    // separators would end the paragraph, and a line feed would also break the pairing of lines.
    for (int32_t c : cps) old = old && generalCategory(c) != kCn && c != 0x2029 && c != 0x0A && c != 0x0D;
    // The second field of the test file is the paragraph direction: 0, 1 or 2 for automatic. It
    // serves directly as the index into the three groups.
    if (old) lines[std::stoi(fields[1])].push_back(cps);
  }
  int32_t compared = 0, differing = 0;
  for (int32_t direction = 0; direction < 3; ++direction) {
    auto reference = fribidiLevels(lines[direction], direction);
    // Everything after this indexes both lists with the same k, so a missing row has to stop the
    // test here.
    ASSERT_EQ(reference.size(), lines[direction].size());
    for (size_t k = 0; k < lines[direction].size(); ++k) {
      const auto& cps = lines[direction][k];
      make(cps, direction == 2 ? -1 : direction);
      analyseParagraphs(run, 0, run->count);
      std::vector<int32_t> ours = levels();
      bool same = reference[k].size() == cps.size();
      for (size_t i = 0; same && i < cps.size(); ++i) {
        // Levels of the explicit embedding codes aren't compared: the standard's algorithm removes
        // these characters, so it gives them no level of their own.
        uint32_t bc = bidiClass(cps[i]);
        bool removed = bc == kBidiLRE || bc == kBidiRLE || bc == kBidiLRO || bc == kBidiRLO ||
                       bc == kBidiPDF;
        same = removed || ours[i] == reference[k][i];
      }
      ++compared;
      if (!same && ++differing <= 5) {
        // Holds the code points in decimal, enough to rebuild the failing text by hand.
        std::string hex;
        for (int32_t c : cps) hex += std::to_string(c) + " ";
        ADD_FAILURE() << "direction " << direction << ": " << hex;
      }
    }
  }
  EXPECT_GT(compared, 10000);
  EXPECT_EQ(differing, 0);
}

// Joiners, soft hyphens and word joiners inside words of either direction, in
// paragraphs of either direction: every level, theirs included, as fribidi's.
TEST_F(AnalysisFixture, FormatCharactersTakeTheLevelsFribidiGives) {
  if (readPipe("fribidi --version 2>/dev/null").empty()) GTEST_SKIP() << "libfribidi-bin is not installed";
  const std::vector<std::vector<int32_t>> lines = {
      // A Persian word with a non-joiner, in a Latin sentence.
      {'a', 'b', ' ', 0x645, 0x6CC, 0x200C, 0x62E, 0x648, 0x627, 0x647, 0x645, ' ', 'c'},
      // Soft hyphens inside a Hebrew and a Latin word.
      {0x5E9, 0x5DC, 0xAD, 0x5D5, 0x5DD, ' ', 'a', 'b', 0xAD, 'c', ' ', 0x5D0},
      // Joiner and word joiner.
      {0x644, 0x200D, 0x627, ' ', 'x', 0x2060, 'y', ' ', 0x5D0, 0x2060, 0x5D1},
      // At the ends, next to numbers and spaces, doubled.
      {0x200C, 0x5D0, '1', 0x200C, '2', ' ', 0x200D},
      {'a', 0x200C, 0x200C, 0x5D0, 0xAD, ' ', 0xAD, 'b'},
      {0x627, 0x200C, '(', 'a', 0x200C, ')', 0x2060},
      // After an embedding's start and an isolate.
      {'a', 0x202B, 0x200C, 'b', 0x200C, 'c', 0x202C, 0x200D, 'd'},
      {0x5D0, 0x2066, 'a', 0x200C, 'b', 0x2069, 0x200C, 0x5D1},
  };
  // Runs every text at all three base directions, because the same format character can sit next
  // to a level change in one and in the middle of a level in another.
  for (int32_t direction = 0; direction < 3; ++direction) {
    auto reference = fribidiLevels(lines, direction);
    ASSERT_EQ(reference.size(), lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
      make(lines[k], direction == 2 ? -1 : direction);
      analyseParagraphs(run, 0, run->count);
      std::vector<int32_t> ours = levels(), theirs = reference[k];
      // The explicit embedding codes keep the level in force where they stand.
      for (size_t i = 0; i < lines[k].size() && i < theirs.size(); ++i)
        if (lines[k][i] >= 0x202A && lines[k][i] <= 0x202E) theirs[i] = ours[i];
      // Whole lists are compared, so a row of a different length fails as well.
      EXPECT_EQ(ours, theirs) << "line " << k << ", direction " << direction;
    }
  }
}

// --- Clusters and words ------------------------------------------------------

TEST_F(AnalysisFixture, ClusterRules) {
  struct Row {
    std::vector<int32_t> text;
    // The string is one longer than the text because of that end entry.
    const char* marks;  // '|' where a cluster starts, the end entry included
  };
  const Row rows[] = {
      {{0x1100, 0x1161, 0x11A8}, "|..|"},            // Hangul L V T
      {{0x0915, 0x094D, 0x0937}, "|..|"},            // KA VIRAMA SSA
      {{0x0915, 0x094D, 0x0995}, "|.||"},            // KA VIRAMA Bengali KA
      {{0x0915, 0x094D, 0x200D, 0x0937}, "|...|"},   // a joiner after the virama keeps it
      {{0x0D, 0x0A, 'a'}, "|.||"},
      {{'a', 0x0D, 0x0301}, "|||"
                            "|"},                    // a mark after CR starts its own cluster
      {{0x1F1E6, 0x1F1E7, 0x1F1E8}, "|..|"},         // any number of regional indicators
      {{'e', 0x0301, 'f'}, "|.||"},
      {{0x1B13, 0x1B44, 0x1B13}, "|..|"},            // Balinese spacing virama
  };
  for (const Row& r : rows) {
    make(r.text, 0);
    int32_t clusters = markGraphemeClusters(run, 0, run->count);
    EXPECT_EQ(clusterMarks(), r.marks) << r.text.size();
    int32_t expected = 0;
    // The end mark is counted too, so markGraphemeClusters returns the number of clusters plus
    // one: the three Hangul jamo, a single cluster with marks "|..|", return 2.
    for (const char* p = r.marks; *p != '\0'; ++p) expected += *p == '|';
    EXPECT_EQ(clusters, expected);
    for (int32_t i = 0; i < run->count; ++i)
      if ((run->charMap[i].position & kAtomBoundary) == 0) {
        // An entry inside a cluster must not claim to start a character either, or code that looks
        // at this bit alone could stop in the middle of a cluster.
        EXPECT_EQ(run->charMap[i].position & kStartsCharacter, 0u);
      }
  }
}

// ICU's boundaries (code point indexes) for each line of a break test file.
const char* kIcuBreaksScript = R"PY(
import icu, sys
kind, path = sys.argv[1], sys.argv[2]
make = icu.BreakIterator.createCharacterInstance if kind == 'g' else icu.BreakIterator.createWordInstance
for line in open(path, encoding='utf-8'):
    line = line.split('#')[0].strip()
    if not line: continue
    cps = [int(t, 16) for t in line.replace('\u00f7', ' ').replace('\u00d7', ' ').split()]
    s = ''.join(chr(c) for c in cps)
    units, index = {}, 0
    for i, c in enumerate(cps):
        units[index] = i
        index += 2 if c > 0xFFFF else 1
    units[index] = len(cps)
    it = make(icu.Locale.getRoot())
    it.setText(s)
    bounds = [units[b] for b in it if b in units]
    print(' '.join('%X' % c for c in cps) + ';' + ' '.join(str(b) for b in [0] + bounds))
)PY";

// Pairs each line of a break test file with ICU's boundaries for it. Kind 'g' asks for grapheme
// clusters and any other letter for words. The result is empty when Python, the ICU module or the
// file is missing.
std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> icuBreaks(char kind, const char* file) {
  char path[] = "/tmp/qz-icu-breaks-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  std::FILE* f = fdopen(fd, "w");
  std::fputs(kIcuBreaksScript, f);
  std::fclose(f);
  std::string text = readPipe("/usr/bin/python3 " + std::string(path) + " " + kind + " " + file + " 2>/dev/null");
  std::remove(path);
  std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A line looks like "61 301 62;0 2 3": hexadecimal code points, then decimal boundaries
    // counted in code points. Both 0 and the length are among them, which is why the engine's side
    // collects its end entry as well.
    size_t semi = line.find(';');
    std::vector<int32_t> bounds;
    std::istringstream b(line.substr(semi + 1));
    for (int32_t v; b >> v;) bounds.push_back(v);
    out.emplace_back(parseHex(line.substr(0, semi)), bounds);
  }
  return out;
}

// Why our clusters may differ from ICU's on a test string: the rules of
// the newer standard ICU follows, which the engine does not have.
const char* clusterDifference(const std::vector<int32_t>& cps) {
  // Returns the reason for the first character that has one, so a text with several is counted
  // under whichever comes first. A null result means no known reason, and the caller reports a
  // failure.
  for (size_t i = 0; i < cps.size(); ++i) {
    int32_t c = cps[i];
    if (generalCategory(c) == kCn) return "a character newer than the data";
    if (c == 0x200D) return "emoji joiner sequences";
    if (graphemeClusterBreak(c) == kGcbVirama || graphemeClusterBreak(c) == kGcbSpacingVirama) return "the virama rule";
    // Three flags in a row are one cluster here, but two clusters where they pair up.
    if (c >= 0x1F1E6 && c <= 0x1F1FF) return "regional indicators pair up only two by two";
    if (c == 0x0600 || c == 0x0605 || c == 0x06DD || c == 0x070F || c == 0x110BD || c == 0x0D4E || c == 0x111C2)
      return "prepended concatenation marks";
    if (c >= 0xE0020 && c <= 0xE007F) return "tag characters were controls";
    if (c >= 0x1F000 && c <= 0x1FAFF) return "emoji modifiers and pictographs";
  }
  return nullptr;
}

// Differences are allowed only with a reason from clusterDifference. The reason is looked up after
// the results have differed, so a text that holds such a character and still agrees counts as the
// same.
TEST_F(AnalysisFixture, ClustersMatchIcuOnTheBreakTests) {
  auto rows = icuBreaks('g', "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  if (rows.empty()) GTEST_SKIP() << "python3-icu or unicode-data is not installed";
  std::map<std::string, int32_t> explained;
  int32_t same = 0;
  for (const auto& [cps, bounds] : rows) {
    make(cps, 0);
    markGraphemeClusters(run, 0, run->count);
    // The run has one entry per code point, so entry indexes can be compared with ICU's boundaries
    // directly.
    std::vector<int32_t> ours;
    for (int32_t i = 0; i <= run->count; ++i)
      if ((run->charMap[i].position & kAtomBoundary) != 0) ours.push_back(i);
    if (ours == bounds) {
      ++same;
      continue;
    }
    const char* why = clusterDifference(cps);
    if (why == nullptr) {
      std::string hex;
      for (int32_t c : cps) hex += std::to_string(c) + " ";
      ADD_FAILURE() << "unexplained difference from ICU: " << hex;
    } else {
      ++explained[why];
    }
  }
  for (const auto& [why, count] : explained) std::printf("  differs from ICU by %s: %d\n", why.c_str(), count);
  // Keeps the list of reasons from explaining away everything: enough texts have to agree
  // outright.
  EXPECT_GT(same, 250);
}

TEST_F(AnalysisFixture, WordStarts) {
  make({'T', 'h', 'e', ' ', 'c', 'a', 't', '\'', 's', ' ', '3', '.', '5', ' ', 0x30A2, 0x30A4}, 0);
  // Clusters have to be marked before word starts, which are only set where a cluster starts.
  markGraphemeClusters(run, 0, run->count);
  markWordStarts(run, 0, run->count);
  // The apostrophe between letters and the full stop between digits don't break a word, so "cat's"
  // and "3.5" show one start each. Each space is a unit of its own, and the two Katakana letters
  // stay together.
  EXPECT_EQ(wordMarks(), "|..||....||..||.|");
  // A word break inside a cluster is not a word start.
  make({'a', 0x0301, ' ', 'b'}, 0);
  markGraphemeClusters(run, 0, run->count);
  markWordStarts(run, 0, run->count);
  EXPECT_EQ(wordMarks(), "|.|||");
}

const char* wordDifference(const std::vector<int32_t>& cps) {
  // The checks run from the narrow reasons to the broad ones. The character checks here come
  // first, and the last loop below accepts so many texts that it would hide the others if it stood
  // earlier.
  for (int32_t c : cps) {
    if (generalCategory(c) == kCn) return "a character newer than the data";
    if (c == 0x200D) return "emoji joiner sequences";
    if (c >= 0x1F1E6 && c <= 0x1F1FF) return "regional indicators pair up only two by two";
    if (c >= 0xE0020 && c <= 0xE007F) return "tag characters were formats";
    if (c >= 0x1F000 && c <= 0x1FAFF) return "emoji modifiers and pictographs";
    if (graphemeClusterBreak(c) == kGcbVirama) return "word starts only at cluster starts (the virama rule)";
  }
  // Needs two neighbouring spaces, which the engine separates. Writing the bound as i + 1 also
  // keeps an empty text from wrapping around in size() - 1.
  for (size_t i = 0; i + 1 < cps.size(); ++i)
    if (wordBreakClass(cps[i]) == kWbOther && wordBreakClass(cps[i + 1]) == kWbOther && isWhiteSpace(cps[i]) &&
        isWhiteSpace(cps[i + 1]))
      return "spaces kept together";
  // While the colon is MidLetter, a colon between two letters joins them into one word. Without
  // that class the word breaks on both sides of it.
  for (int32_t c : cps)
    if (c == ':' || c == 0xFE55 || c == 0xFF1A) return "ICU's root rules take the colon out of MidLetter";
  // These classes take part in cluster rules, so a word boundary next to one can fall inside a
  // cluster, where the engine sets no word start.
  for (int32_t c : cps) {
    uint32_t g = graphemeClusterBreak(c);
    if (g == kGcbExtend || g == kGcbSpacingMark || g == kGcbPrepend || g == kGcbControl || g == kGcbCR || g == kGcbLF)
      return "word starts only at cluster starts";
  }
  return nullptr;
}

// Works as the cluster test does, with the word iterator and wordDifference. Clusters are marked
// first, as in WordStarts.
TEST_F(AnalysisFixture, WordStartsMatchIcuOnTheBreakTests) {
  auto rows = icuBreaks('w', "/usr/share/unicode/auxiliary/WordBreakTest.txt");
  if (rows.empty()) GTEST_SKIP() << "python3-icu or unicode-data is not installed";
  std::map<std::string, int32_t> explained;
  int32_t same = 0;
  for (const auto& [cps, bounds] : rows) {
    make(cps, 0);
    markGraphemeClusters(run, 0, run->count);
    markWordStarts(run, 0, run->count);
    std::vector<int32_t> ours;
    for (int32_t i = 0; i <= run->count; ++i)
      if ((run->charMap[i].position & kWordBoundary) != 0) ours.push_back(i);
    if (ours == bounds) {
      ++same;
      continue;
    }
    const char* why = wordDifference(cps);
    if (why == nullptr) {
      std::string hex;
      for (int32_t c : cps) hex += std::to_string(c) + " ";
      ADD_FAILURE() << "unexplained difference from ICU: " << hex;
    } else {
      ++explained[why];
    }
  }
  for (const auto& [why, count] : explained) std::printf("  differs from ICU by %s: %d\n", why.c_str(), count);
  // The lower bound is high enough that agreement, and not the list of reasons, has to carry the
  // test.
  EXPECT_GT(same, 1000);
}

// --- Scripts and kerning -----------------------------------------------------

TEST_F(AnalysisFixture, Scripts) {
  struct Row {
    std::vector<int32_t> text;
    std::vector<uint32_t> scripts;
  };
  // In the second row the opening bracket has nothing before it and takes 20 from the Omega after
  // it. The closing bracket and the space carry that 20 on until the Latin letter brings 35.
  const Row rows[] = {
      {{'1', '2', '.', '!'}, {35, 35, 35, 35}},               // no script at all: Latin
      {{'(', 0x3A9, ')', ' ', 'a'}, {20, 20, 20, 20, 35}},   // Common takes its neighbours'
      {{'1', ' ', 0x5D0}, {26, 26, 26}},                      // leading clusters take the first script
      {{0x0915, 0x094D, '1'}, {14, 14, 14}},
      {{'a', 0x0301, 0x4E00}, {35, 35, 24}},                  // Inherited stays with its cluster
  };
  for (const Row& r : rows) {
    make(r.text, 0);
    // Scripts are settled per cluster, so that a mark follows its base letter. The cluster starts
    // must therefore be known before resolveScripts runs.
    markGraphemeClusters(run, 0, run->count);
    resolveScripts(run, 0, run->count);
    std::vector<uint32_t> got;
    for (int32_t i = 0; i < run->count; ++i) got.push_back(entryScript(run, i));
    EXPECT_EQ(got, r.scripts) << r.text.size();
  }
}

TEST_F(AnalysisFixture, AutomaticKerningStopsAtHan) {
  make({'A', 'V', 0x4E00, 'A', 'V'}, 0);
  // The kerning mode is the two-bit field at bits 7 and 8. 0x103 holds 2 there, and clearing 0x180
  // leaves 0x003 with a mode of 0.
  run->charMap[1].charFlags = 0x103 & ~0x180;  // kerning explicitly off stays off
  analyseParagraphs(run, 0, run->count);
  std::vector<int32_t> modes;
  for (int32_t i = 0; i < run->count; ++i) modes.push_back((run->charMap[i].charFlags >> 7) & 3);
  // Element i describes the junction before entry i. The first has no left neighbour, the second
  // was switched off above, and the next two touch the Han character. That leaves the last A and V
  // as the only pair to be turned on.
  EXPECT_EQ(modes, (std::vector<int32_t>{0, 0, 0, 0, 1}));
}

// analyseParagraphs marks clusters, word starts, scripts and automatic kerning in one walk over the entries: it
// leaves every entry and junction, nested runs' included, as the passes one after another leave them.
TEST_F(AnalysisFixture, OneWalkLeavesWhatThePassesInTurnLeave) {
  // Picked so that the rules meet: separators, digits with their punctuation, marks, joiners,
  // embeddings, isolates and letters of several scripts can land side by side in any order.
  const int32_t pool[] = {'a',    'Z',    '1',    '.',    ' ',    '\'',   ':',    '(',    ')',    '$',    '%',
                          ',',    '-',    0x09,   0x0D,   0x0A,   0xA0,   0xAD,   0x301,  0x5D0,  0x5D1,  0x5B8,
                          0x627,  0x644,  0x64E,  0x661,  0x915,  0x937,  0x94D,  0xE01,  0xE31,  0x1100, 0x1161,
                          0x11A8, 0x200C, 0x200D, 0x202B, 0x202C, 0x2029, 0x2067, 0x2069, 0x30A2, 0x4E00, 0xAC00,
                          0xFE0F, 0x1F1E6, 0x1F600};
  // The seed is fixed and the numbers are reduced with %, not with a library distribution, so the
  // same 600 rounds come up on every platform.
  std::mt19937 rng(20270102);
  // Flattens a run into numbers that can be compared in one step, and goes into nested runs. The
  // lambda receives itself as an argument because it can't call itself by name. The last junction
  // has no entry behind it, so the loop leaves before reading one there.
  auto fields = [](const GlyphRun* r, std::vector<uint64_t>& out, auto& self) -> void {
    for (int32_t i = 0; i <= r->count; ++i) {
      out.push_back(uint64_t{r->charMap[i].position} << 16 | r->charMap[i].charFlags);
      if (i == r->count) break;
      out.push_back(uint64_t{r->entries[i].flags} << 32 | r->entries[i].flags2);
      if (GlyphRun::kind(r, i) == kKindNested)
        if (const GlyphRun* nested = GlyphRun::nestedRun(r, i)) self(nested, out, self);
    }
  };
  for (int32_t round = 0; round < 600; ++round) {
    // From 1 to 24 characters, never an empty text.
    std::vector<int32_t> cps(1 + rng() % 24);
    for (int32_t& c : cps) c = pool[rng() % std::size(pool)];
    const int32_t base = static_cast<int32_t>(rng() % 3);  // 2: from the first strong character
    // More than four characters are required, so that the group made from entries 1 and 2 always
    // has neighbours on both sides.
    const bool nest = cps.size() > 4 && rng() % 3 == 0;
    std::vector<uint64_t> got[2];
    for (int32_t way = 0; way < 2; ++way) {
      // The analysis writes into the run, so each way starts from a freshly built one.
      make(cps, base);
      if (nest) GlyphRun::nestRange(run, 1, 3);
      if (way == 0) {
        analyseParagraphs(run, 0, run->count);
      } else {
        // Bidi on left-to-right text changes nothing, so the passes need not know whether it is.
        for (int32_t start = 0; start < run->count;) {
          // The bidi pass takes one paragraph at a time, because each has its own direction. The
          // passes after the loop take the whole run.
          const int32_t paragraphEnd = findParagraphEnd(run, start, run->count);
          resolveBidiLevels(run, start, paragraphEnd);
          start = paragraphEnd;
        }
        // The order matters: word starts and scripts both read the cluster starts set here.
        markGraphemeClusters(run, 0, run->count);
        markWordStarts(run, 0, run->count);
        resolveScripts(run, 0, run->count);
        resolveAutoKerning(run, 0, run->count);
      }
      ASSERT_EQ(run->error, 0u);
      fields(run, got[way], fields);
    }
    std::string hex;
    for (int32_t c : cps) hex += std::to_string(c) + " ";
    // Stops at the first text that differs. The message gives its code points in decimal, the base
    // and the nesting, which is all that's needed to repeat it alone.
    ASSERT_EQ(got[0], got[1]) << "text " << hex << "base " << base << (nest ? " nested" : "");
  }
}

}  // namespace
}  // namespace qz::textengine
