// The complex-script shapers on installed fonts against hb-shape
// (--cluster-level=1): glyph ids, clusters, advances and offsets of real
// words, in font units (the point size equals the font's units per em).
// A word that differs is explained only when hb-shape, told to follow the
// rule named for the case, gives exactly our glyphs; any other difference
// fails.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ShapingTestFonts.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/shaping/ScriptShapers.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/Cmap.h"

namespace qz::textengine::complexscripts {
namespace {

using namespace GlyphBits;
using test::OpenFont;

constexpr const char* kNoto = "/usr/share/fonts/truetype/noto/";

struct Glyph {
  uint32_t glyph;
  int32_t cluster, dx, dy, ax, ay;
  bool operator==(const Glyph&) const = default;
};
using Glyphs = std::vector<Glyph>;

std::ostream& operator<<(std::ostream& out, const Glyph& g) {
  return out << "{g " << g.glyph << " cl " << g.cluster << " d " << g.dx << "," << g.dy << " a " << g.ax << ","
             << g.ay << "}";
}

std::string utf8Of(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    const uint32_t c = u;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf16Of(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    uint32_t c = b;
    size_t n = 1;
    if (b >= 0xE0) {
      c = ((b & 0x0Fu) << 12) | ((static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6) |
          (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
      n = 3;
    } else if (b >= 0xC0) {
      c = ((b & 0x1Fu) << 6) | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu);
      n = 2;
    }
    out += static_cast<char16_t>(c);
    i += n;
  }
  return out;
}

// hb-shape's glyphs of every line in logical order; empty when it cannot run.
std::vector<Glyphs> referenceShapes(const std::string& font, const std::vector<std::u16string>& lines,
                                    const std::string& features, bool rtl) {
  char path[] = "/tmp/qz_complex_words_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  {
    std::ofstream file(path, std::ios::binary);
    for (const std::u16string& line : lines) file << utf8Of(line) << "\n";
  }
  std::ostringstream command;
  command << "hb-shape --output-format=json --no-glyph-names --cluster-level=1";
  if (!features.empty()) command << " --features=" << features;
  command << " --text-file=" << path << " " << font << " 2>/dev/null";
  std::vector<Glyphs> out;
  if (FILE* pipe = popen(command.str().c_str(), "r")) {
    std::string text;
    char buffer[8192];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      Glyphs glyphs;
      for (size_t at = line.find('{'); at != std::string::npos; at = line.find('{', at + 1)) {
        Glyph g{};
        if (std::sscanf(line.c_str() + at, "{\"g\":%u,\"cl\":%d,\"dx\":%d,\"dy\":%d,\"ax\":%d,\"ay\":%d}", &g.glyph,
                        &g.cluster, &g.dx, &g.dy, &g.ax, &g.ay) == 6)
          glyphs.push_back(g);
      }
      if (rtl) std::reverse(glyphs.begin(), glyphs.end());
      out.push_back(std::move(glyphs));
    }
  }
  std::remove(path);
  if (out.size() != lines.size()) out.clear();
  return out;
}

/// One word shaped through the driver, with the grapheme cluster start of
/// every character: hb-shape merges the clusters of a reordered syllable,
/// while our glyph run keeps each entry's own character, so both sides are
/// compared at the grapheme clusters the paragraph analysis finds.
struct ShapedWord {
  Glyphs glyphs;
  std::vector<int32_t> clusterOf;
  uint32_t error = 0;
};

ShapedWord shapeWord(EngineAllocator* allocator, std::u16string_view text, EngineFont* font) {
  ShapedWord out;
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(allocator, &error, 0);
  if (run == nullptr) {
    out.error = error;
    return out;
  }
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                       decodeUtf16, 0);
  for (int32_t i = 0; i < run->count; ++i) {
    run->entries[i].attachment2 = font;
    run->entries[i].pointSize = unitsPerEm(font);
  }
  analyseParagraphs(run, 0, run->count);
  int32_t start = 0;
  for (int32_t i = 0; i < run->count; ++i) {
    if (i == 0 || (run->charMap[i].position & kAtomBoundary) != 0) start = i;
    out.clusterOf.push_back(start);
  }
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  out.error = run->error;
  int32_t previous = 0;
  for (int32_t i = 0; i < run->count; ++i) {
    const GlyphEntry& e = run->entries[i];
    int32_t cluster = previous;
    // Entries inserted for no character belong with the one before them.
    if ((run->charMap[i].position & kStartsCharacter) != 0 || i == 0) {
      const auto c = static_cast<size_t>(run->charMap[i].position & kCharIndexMask);
      cluster = c < out.clusterOf.size() ? out.clusterOf[c] : previous;
    }
    previous = cluster;
    out.glyphs.push_back({e.glyph, cluster, e.extras->xOffset, e.extras->yOffset, e.advance, e.extras->advanceY});
  }
  GlyphRun::destroy(run);
  return out;
}

Glyphs withClusters(Glyphs glyphs, const std::vector<int32_t>& clusterOf) {
  for (Glyph& g : glyphs)
    if (g.cluster >= 0 && static_cast<size_t>(g.cluster) < clusterOf.size()) g.cluster = clusterOf[g.cluster];
  return glyphs;
}

std::vector<std::u16string> readWords(const std::string& name) {
  std::ifstream in(std::string(QZ_TEXT_TEST_DATA) + "/words/" + name + ".txt", std::ios::binary);
  std::vector<std::u16string> words;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) words.push_back(utf16Of(line));
  return words;
}

/// A rule by which our shaping differs from hb-shape's, and the hb-shape
/// features that make it follow the same rule.
struct Rule {
  const char* name;
  std::string hbFeatures;
  std::vector<std::u16string> words;  ///< When set: the rule shows only in these words, which hb-shape cannot mimic.
};

struct WordListCase {
  const char* name;
  std::string font;
  const char* words;
  bool rtl;
  std::string hbFeatures;  ///< What hb-shape leaves out for every word.
  std::vector<Rule> rules;
};

void PrintTo(const WordListCase& c, std::ostream* out) { *out << c.name; }

class WordsAgainstHarfBuzz : public ::testing::TestWithParam<WordListCase> {
 protected:
  qz::test::TestEngineAllocator allocator;
};

TEST_P(WordsAgainstHarfBuzz, EveryDifferenceHasARule) {
  const WordListCase& c = GetParam();
  OpenFont font(allocator, c.font.c_str());
  if (!font.get()) GTEST_SKIP() << "no " << c.font;
  const std::vector<std::u16string> words = readWords(c.words);
  ASSERT_FALSE(words.empty()) << c.words;
  const std::vector<Glyphs> reference = referenceShapes(c.font, words, c.hbFeatures, c.rtl);
  if (reference.empty()) GTEST_SKIP() << "hb-shape gave nothing (libharfbuzz-bin missing?)";
  std::map<std::string, int> explained;
  int same = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    const ShapedWord ours = shapeWord(allocator, words[w], font.get());
    ASSERT_EQ(ours.error, 0u) << utf8Of(words[w]);
    if (ours.glyphs == withClusters(reference[w], ours.clusterOf)) {
      ++same;
      continue;
    }
    const Rule* rule = nullptr;
    for (const Rule& r : c.rules) {
      if (!r.words.empty()) {
        if (std::find(r.words.begin(), r.words.end(), words[w]) != r.words.end()) rule = &r;
        if (rule != nullptr) break;
        continue;
      }
      const std::string features = c.hbFeatures.empty() ? r.hbFeatures : c.hbFeatures + "," + r.hbFeatures;
      const std::vector<Glyphs> alternative = referenceShapes(c.font, {words[w]}, features, c.rtl);
      if (!alternative.empty() && ours.glyphs == withClusters(alternative[0], ours.clusterOf)) {
        rule = &r;
        break;
      }
    }
    if (rule != nullptr) {
      ++explained[rule->name];
      continue;
    }
    ADD_FAILURE() << "unexplained difference in \"" << utf8Of(words[w]) << "\"\n  ours: "
                  << ::testing::PrintToString(ours.glyphs)
                  << "\n  hb:   " << ::testing::PrintToString(withClusters(reference[w], ours.clusterOf));
  }
  std::ostringstream summary;
  summary << same << " of " << words.size() << " words equal";
  for (const auto& [name, n] : explained) summary << "; " << n << " differ by " << name;
  std::printf("%s: %s\n", c.name, summary.str().c_str());
}

// What hb-shape does that no rule of ours asks for, turned off for every word:
// - "dist", "abvm", "blwm" in GPOS and "rclt" in GSUB belong to no list of the Arabic shaper.
// - "stch" (stretching) is not among the Arabic shaper's features.
// The positional forms are one pass in the font's lookup order, where hb-shape runs "isol", "fina", "medi" and
// "init" as stages of their own, "isol" first. Noto Sans Arabic's "isol" keeps HEH after ZHEH by looking back at
// the plain ZHEH, which "fina" (an earlier lookup) has already replaced here.
const Rule kFormsInLookupOrder{"positional forms in lookup order", "", {u"\u0648\u06CC\u0698\u0647\u0654"}};

const std::string kArabicHb = "-rclt,-dist,-abvm,-blwm,-stch";
const std::string kThaiHb = "-calt,-rclt,-curs,-dist,-abvm,-blwm";
const std::string kTibetanHb = "-calt,-rclt,-curs,-dist";

INSTANTIATE_TEST_SUITE_P(
    Scripts, WordsAgainstHarfBuzz,
    ::testing::Values(
        WordListCase{"ArabicNotoSans", std::string(kNoto) + "NotoSansArabic-Regular.ttf", "arabic", true, kArabicHb,
                     {kFormsInLookupOrder}},
        WordListCase{"ArabicNotoNaskh", std::string(kNoto) + "NotoNaskhArabic-Regular.ttf", "arabic", true, kArabicHb,
                     {}},
        WordListCase{"ArabicDejaVu", test::kDejaVuSans, "arabic", true, kArabicHb, {}},
        WordListCase{"ThaiNotoSans", std::string(kNoto) + "NotoSansThai-Regular.ttf", "thai", false, kThaiHb, {}},
        WordListCase{"ThaiNotoSerif", std::string(kNoto) + "NotoSerifThai-Regular.ttf", "thai", false, kThaiHb, {}},
        WordListCase{"LaoNotoSans", std::string(kNoto) + "NotoSansLao-Regular.ttf", "lao", false, kThaiHb, {}},
        WordListCase{"TibetanNotoSerif", std::string(kNoto) + "NotoSerifTibetan-Regular.ttf", "tibetan", false,
                     kTibetanHb, {}}),
    [](const ::testing::TestParamInfo<WordListCase>& info) { return std::string(info.param.name); });


/// Runs one shaper's analysis on a short text and reads what it left: the
/// characters still shown (hidden joiners aside) and their shaping classes.
struct AnalysisFixture : ::testing::Test {
  qz::test::TestEngineAllocator allocator;
  GlyphRun* run = nullptr;
  void TearDown() override { GlyphRun::destroy(run); }
  void analyse(std::u16string_view text, int32_t (*step)(GlyphRun*, int32_t, int32_t)) {
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, 0);
    ASSERT_NE(run, nullptr);
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, 0);
    analyseParagraphs(run, 0, run->count);
    run->count = step(run, 0, run->count);
    ASSERT_EQ(run->error, 0u);
  }
  std::vector<uint32_t> shown() const {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < run->count; ++i)
      if ((run->entries[i].flags & kReplacedControl) == 0) out.push_back(run->entries[i].glyph);
    return out;
  }
  std::vector<uint32_t> classes() const {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < run->count; ++i)
      if ((run->entries[i].flags & kReplacedControl) == 0) out.push_back((run->entries[i].flags2 >> 20) & 0xFF);
    return out;
  }
};

struct JoiningCase {
  const char* name;
  std::u16string text;
  std::vector<uint32_t> forms;  ///< Per shown character: 0 isolated, 1 initial, 2 medial, 3 final, 4 transparent.
};
void PrintTo(const JoiningCase& c, std::ostream* out) { *out << c.name; }

class ArabicJoining : public AnalysisFixture, public ::testing::WithParamInterface<JoiningCase> {};

TEST_P(ArabicJoining, EachLetterTakesTheFormOfItsNeighbours) {
  analyse(GetParam().text, analyseArabicJoining);
  EXPECT_EQ(classes(), GetParam().forms);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ArabicJoining,
    ::testing::Values(
        // ALEF joins only backwards, so the BEH after it stands alone.
        JoiningCase{"LamAlefBeh", u"\u0644\u0627\u0628", {1, 3, 0}},
        JoiningCase{"FathaIsTransparent", u"\u0628\u064E\u0628", {1, 4, 3}},
        JoiningCase{"ZwnjBreaksTheJoin", u"\u0628\u200C\u0628", {0, 0}},
        JoiningCase{"ZwjJoinsBothSides", u"\u0628\u200D\u0628", {1, 3}},
        JoiningCase{"RehThenBehBeh", u"\u0631\u0628\u0628\u0628", {0, 1, 2, 3}},
        JoiningCase{"SpaceEndsTheWord", u"\u0628\u0628 \u0628", {1, 3, 0, 0}}),
    [](const ::testing::TestParamInfo<JoiningCase>& info) { return std::string(info.param.name); });

TEST_F(AnalysisFixture, ArabicMarksAreZeroWidth) {
  analyse(u"\u0628\u064E\u0628", analyseArabicJoining);
  EXPECT_EQ(run->entries[0].flags & kZeroWidth, 0u);
  EXPECT_NE(run->entries[1].flags & kZeroWidth, 0u);
}

TEST_F(AnalysisFixture, SaraAmSplitsAndItsNikhahitGoesBeforeTheToneMark) {
  analyse(u"\u0E01\u0E48\u0E33", analyseThaiLao);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{0x0E01, 0x0E4D, 0x0E48, 0x0E32}));
  EXPECT_EQ(classes(), (std::vector<uint32_t>{0x01, 0x4D, 0x48, 0x32})) << "Thai offsets";
  GlyphRun::destroy(run);
  analyse(u"\u0E81\u0EC9\u0EB3", analyseThaiLao);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{0x0E81, 0x0ECD, 0x0EC9, 0x0EB2}));
  EXPECT_EQ(classes(), (std::vector<uint32_t>{0, 0, 0, 0})) << "Lao keeps no offset";
}

TEST_F(AnalysisFixture, TibetanVowelsDecomposeAndMarksStackInOrder) {
  analyse(u"\u0F40\u0F77", analyseTibetan);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{0x0F40, 0x0FB2, 0x0F71, 0x0F80}));
  GlyphRun::destroy(run);
  analyse(u"\u0F40\u0F72\u0FB1", analyseTibetan);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{0x0F40, 0x0FB1, 0x0F72}));
  GlyphRun::destroy(run);
  // Equal orders keep their logical order.
  analyse(u"\u0F40\u0F7C\u0F72\u0FB1", analyseTibetan);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{0x0F40, 0x0FB1, 0x0F7C, 0x0F72}));
}

}  // namespace
}  // namespace qz::textengine::complexscripts
