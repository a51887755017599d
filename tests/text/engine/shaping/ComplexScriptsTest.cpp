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
#include "text/engine/unicode/UnicodeData.h"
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
                                    const std::string& options, bool rtl) {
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
  command << " " << options << " --text-file=" << path << " " << font << " 2>/dev/null";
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

/// A rule by which our shaping differs from hb-shape's, and how hb-shape is
/// made to follow it: options, a copy of the font whose substitution lookups
/// come in the order we apply those features, or (when hb-shape cannot
/// mimic the rule) the words in which it shows.
struct Rule {
  const char* name;
  std::string hbOptions;
  std::vector<std::string> lookupOrder;
  std::vector<std::u16string> words;
  /// hb-shape is given the characters in the order our syllable reordering
  /// leaves them, pre-base vowels and forms aside (hb-shape moves those itself).
  int32_t (*reorderedBy)(GlyphRun*, int32_t, int32_t) = nullptr;
  /// The rule's pattern in the text, for rules hb-shape cannot be made to follow.
  bool (*shows)(std::u16string_view word) = nullptr;
};

// The characters of a word in the order the syllable analysis and reordering leave them; empty when the word
// has characters the analysis deletes.
std::u16string inOurOrder(EngineAllocator* allocator, std::u16string_view text,
                          int32_t (*analyse)(GlyphRun*, int32_t, int32_t)) {
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(allocator, &error, 0);
  if (run == nullptr) return {};
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                       decodeUtf16, 0);
  for (int32_t i = 0; i < run->count; ++i) run->entries[i].spaceAfter = i;  // each entry's own character
  analyseParagraphs(run, 0, run->count);
  run->count = analyse(run, 0, run->count);
  for (int32_t s = 0; s < run->count;) {
    const int32_t e = GlyphRun::clusterEnd(run, s, run->count);
    reorderIndicSyllable(run, s, e);
    s = e;
  }
  std::vector<std::pair<int32_t, char16_t>> order, preBase;
  for (int32_t i = 0; i < run->count; ++i) {
    const GlyphEntry& entry = run->entries[i];
    const int32_t from = entry.spaceAfter;
    if (entry.glyph != text[static_cast<size_t>(from)]) continue;  // an inserted part
    const uint32_t cls = (entry.flags2 >> 20) & 0xFF;
    const bool pre = (cls & 0x77) == 0x04 || (cls & 0xC7) == 0xC1;
    (pre ? preBase : order).push_back({from, static_cast<char16_t>(entry.glyph)});
  }
  GlyphRun::destroy(run);
  for (const auto& p : preBase) {
    auto at = order.begin();
    for (auto it = order.begin(); it != order.end(); ++it)
      if (it->first < p.first) at = it + 1;
    order.insert(at, p);
  }
  std::u16string out;
  for (const auto& o : order) out += o.second;
  return out.size() == text.size() ? out : std::u16string();
}

// The font files the tests make, removed when the program ends.
struct MadeFonts {
  std::vector<std::string> paths;
  ~MadeFonts() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
};
MadeFonts& madeFonts() {
  static MadeFonts made;
  return made;
}

// A variant of an installed font (make_font_variant.py), made once per kind and font; empty when it cannot be.
std::string fontVariant(const std::string& kind, const std::string& font) {
  static std::map<std::string, std::string> made;
  const std::string key = kind + " " + font;
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  const std::string out = "/tmp/qz_font_variant_" + std::to_string(getpid()) + "_" + std::to_string(made.size()) + ".ttf";
  const std::string command = "/usr/bin/python3 " + std::string(QZ_TEXT_TEST_DATA) + "/make_font_variant.py " + kind +
                              " " + font + " " + out + " 2>/dev/null";
  const std::string result = std::system(command.c_str()) == 0 ? out : std::string();
  madeFonts().paths.push_back(out);
  made[key] = result;
  return result;
}

// The font with its lookups renumbered into the given feature order, made once per font and order.
std::string fontInLookupOrder(const std::string& font, const std::vector<std::string>& tags) {
  static std::map<std::string, std::string> made;
  std::string key = font;
  for (const std::string& t : tags) key += " " + t;
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  const std::string out = "/tmp/qz_lookup_order_" + std::to_string(getpid()) + "_" + std::to_string(made.size()) + ".ttf";
  std::string command = "/usr/bin/python3 " + std::string(QZ_TEXT_TEST_DATA) + "/reorder_lookups.py " + font + " " + out;
  for (const std::string& t : tags) command += " " + t;
  command += " 2>/dev/null";
  const std::string result = std::system(command.c_str()) == 0 ? out : std::string();
  madeFonts().paths.push_back(out);
  made[key] = result;
  return result;
}

struct WordListCase {
  const char* name;
  std::string font;
  const char* words;
  bool rtl;
  std::string hbOptions;  ///< What hb-shape is told for every word.
  std::vector<Rule> rules;
  const char* variant = nullptr;  ///< A variant of the font made for the case (make_font_variant.py).
};

void PrintTo(const WordListCase& c, std::ostream* out) { *out << c.name; }

class WordsAgainstHarfBuzz : public ::testing::TestWithParam<WordListCase> {
 protected:
  qz::test::TestEngineAllocator allocator;
};

TEST_P(WordsAgainstHarfBuzz, EveryDifferenceHasARule) {
  WordListCase c = GetParam();
  if (c.variant != nullptr) {
    c.font = fontVariant(c.variant, c.font);
    if (c.font.empty()) GTEST_SKIP() << "no font variant (python3-fonttools missing?)";
  }
  OpenFont font(allocator, c.font.c_str());
  if (!font.get()) GTEST_SKIP() << "no " << c.font;
  const std::vector<std::u16string> words = readWords(c.words);
  ASSERT_FALSE(words.empty()) << c.words;
  const std::vector<Glyphs> reference = referenceShapes(c.font, words, c.hbOptions, c.rtl);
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
      if (!r.words.empty() || r.shows != nullptr) {
        if (std::find(r.words.begin(), r.words.end(), words[w]) != r.words.end() || (r.shows && r.shows(words[w])))
          rule = &r;
        if (rule != nullptr) break;
        continue;
      }
      std::string font = c.font;
      if (!r.lookupOrder.empty()) font = fontInLookupOrder(c.font, r.lookupOrder);
      std::u16string text = words[w];
      if (r.reorderedBy != nullptr) text = inOurOrder(allocator, text, r.reorderedBy);
      if (font.empty() || text.empty()) continue;
      const std::vector<Glyphs> alternative = referenceShapes(font, {text}, c.hbOptions + " " + r.hbOptions, c.rtl);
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

// The words on which both agree, one after another in one paragraph, still agree: the substitutions of a long
// stretch edit one run whose entries the layout passes keep moving (ligatures close up, multiple substitutions
// open room), where a word alone has hardly any entries behind the edit.
TEST_P(WordsAgainstHarfBuzz, AgreedWordsAgreeInOneParagraph) {
  WordListCase c = GetParam();
  if (c.variant != nullptr) {
    c.font = fontVariant(c.variant, c.font);
    if (c.font.empty()) GTEST_SKIP() << "no font variant (python3-fonttools missing?)";
  }
  OpenFont font(allocator, c.font.c_str());
  if (!font.get()) GTEST_SKIP() << "no " << c.font;
  const std::vector<std::u16string> words = readWords(c.words);
  const std::vector<Glyphs> reference = referenceShapes(c.font, words, c.hbOptions, c.rtl);
  if (reference.empty()) GTEST_SKIP() << "hb-shape gave nothing (libharfbuzz-bin missing?)";
  std::u16string paragraph;
  for (size_t w = 0; w < words.size(); ++w) {
    const ShapedWord ours = shapeWord(allocator, words[w], font.get());
    if (ours.error != 0 || ours.glyphs != withClusters(reference[w], ours.clusterOf)) continue;
    if (!paragraph.empty()) paragraph += u' ';
    paragraph += words[w];
  }
  ASSERT_FALSE(paragraph.empty());
  const ShapedWord ours = shapeWord(allocator, paragraph, font.get());
  const std::vector<Glyphs> theirs = referenceShapes(c.font, {paragraph}, c.hbOptions, c.rtl);
  ASSERT_EQ(theirs.size(), 1u);
  ASSERT_EQ(ours.error, 0u);
  EXPECT_EQ(ours.glyphs, withClusters(theirs[0], ours.clusterOf));
}

// The same in a paragraph broken into stretches by a letter of another script of the list's direction (a stretch
// of its own, shaped by its own shaper, the font's missing glyph in both): Hebrew in a right-to-left list, Georgian
// in a left-to-right one. Each stretch's layout passes edit the run while the rest of the paragraph waits behind
// it, and the room a stretch's ligatures free is what a later stretch's multiple substitutions take.
TEST_P(WordsAgainstHarfBuzz, AgreedWordsAgreeAcrossStretches) {
  WordListCase c = GetParam();
  const std::u16string separator = c.rtl ? u" \u05D0 " : u" \u10D0 ";
  if (c.variant != nullptr) {
    c.font = fontVariant(c.variant, c.font);
    if (c.font.empty()) GTEST_SKIP() << "no font variant (python3-fonttools missing?)";
  }
  OpenFont font(allocator, c.font.c_str());
  if (!font.get()) GTEST_SKIP() << "no " << c.font;
  const std::vector<std::u16string> words = readWords(c.words);
  const std::vector<Glyphs> reference = referenceShapes(c.font, words, c.hbOptions, c.rtl);
  if (reference.empty()) GTEST_SKIP() << "hb-shape gave nothing (libharfbuzz-bin missing?)";
  std::u16string paragraph;
  int agreed = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    const ShapedWord ours = shapeWord(allocator, words[w], font.get());
    if (ours.error != 0 || ours.glyphs != withClusters(reference[w], ours.clusterOf)) continue;
    // Every fifth word starts a new stretch after the other script's letter.
    if (!paragraph.empty()) paragraph += ++agreed % 5 == 0 ? separator : u" ";
    paragraph += words[w];
  }
  ASSERT_FALSE(paragraph.empty());
  EXPECT_GE(agreed, 5) << "the paragraph has more than one stretch";
  const ShapedWord ours = shapeWord(allocator, paragraph, font.get());
  const std::vector<Glyphs> theirs = referenceShapes(c.font, {paragraph}, c.hbOptions, c.rtl);
  ASSERT_EQ(theirs.size(), 1u);
  ASSERT_EQ(ours.error, 0u);
  EXPECT_EQ(ours.glyphs, withClusters(theirs[0], ours.clusterOf));
}

// What hb-shape does that no rule of ours asks for, turned off for every word:
// - "dist", "abvm", "blwm" in GPOS and "rclt" in GSUB belong to no list of the Arabic shaper.
// - "stch" (stretching) is not among the Arabic shaper's features.
// The positional forms are one pass in the font's lookup order, where hb-shape runs "isol", "fina", "medi" and
// "init" as stages of their own, "isol" first. Noto Sans Arabic's "isol" keeps HEH after ZHEH by looking back at
// the plain ZHEH, which "fina" (an earlier lookup) has already replaced here.
const Rule kFormsInLookupOrder{"positional forms in lookup order", "", {}, {u"\u0648\u06CC\u0698\u0647\u0654"}};

const std::string kArabicHb = "--features=-rclt,-dist,-abvm,-blwm,-stch";
const std::string kThaiHb = "--features=-calt,-rclt,-curs,-dist,-abvm,-blwm";
const std::string kTibetanHb = "--features=-calt,-rclt,-curs,-dist";
// - The Indic shaper asks for no "calt", "rclt" or "curs".
const std::string kIndicHb = "--features=-calt,-rclt,-curs";

// The Indic analysis deletes ZWJ and ZWNJ once it has read them; hb-shape keeps them as empty glyphs.
const Rule kJoinersDeleted{"joiners deleted by the syllable analysis", "--remove-default-ignorables", {}, {}};
// The Indic features run one at a time in a fixed order, basic then presentation (with "clig" among them), and
// the default list once more after them; hb-shape runs the features of a stage together in the font's lookup
// order.
const Rule kIndicFeatureOrder{"Indic features one at a time", "",
                              {"ccmp", "locl", "nukt", "akhn", "rphf", "rkrf", "pref", "blwf", "abvf", "pstf", "half",
                               "vatu", "cjct", "init", "pres", "clig", "abvs", "blws", "psts", "haln", "--then",
                               "case", "titl", "ccmp", "locl", "vert", "lnum", "onum", "pnum", "tnum", "c2sc", "smcp",
                               "rlig", "liga", "clig", "dlig", "hlig"},
                              {}};
// Beyond deleting them: a joiner sets the junction states that gate the half, below-base and presentation
// forms around it, where hb-shape has rules of its own (a ZWNJ after a syllable-final halant, a dead consonant
// before a pre-base matra). Found by the joiner in the text.
bool hasJoiner(std::u16string_view w) { return w.find_first_of(u"\u200C\u200D") != std::u16string_view::npos; }
const Rule kJoinerStates{"joiner states around a halant", "", {}, {}, nullptr, hasJoiner};
// The class table gives a Kannada or Telugu length mark (typed, or a split vowel's last part) the class of the vowel sign it follows (base-attached
// post-base), so it stays behind it; hb-shape moves it before the vowel sign's second part.
bool hasLengthMark(std::u16string_view w) {
  return w.find_first_of(u"\u0CD5\u0CD6\u0C55\u0C56\u0CC0\u0CC7\u0CC8\u0CCB\u0C48") != std::u16string_view::npos;
}
const Rule kLengthMarks{"length marks keep their logical place", "", {}, {}, nullptr, hasLengthMark};
// Below-base forms go before above-base vowel signs; hb-shape puts such a sign (Oriya I) right behind the base.
bool belowFormBeforeAboveMatra(std::u16string_view w) {
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    if ((indicCharClass(w[i]) & 7) != 2 || (indicCharClass(w[i + 1]) & 0xC7) != 0x41) continue;
    for (size_t j = i + 2; j < w.size() && (indicCharClass(w[j]) & 7) != 1; ++j)
      if ((indicCharClass(w[j]) & 0x37) == 0x24) return true;
  }
  return false;
}
const Rule kBelowBeforeAbove{"below-base forms before above-base vowel signs", "", {}, {}, nullptr,
                             belowFormBeforeAboveMatra};
// Letters of the blocks that the class table leaves at 0 (Oriya WA U+0B71, ...) are no consonants to the syllable
// analysis, so they form no conjunct.
bool hasUnclassedLetter(std::u16string_view w) {
  for (char16_t c : w)
    if (c >= 0x0900 && c <= 0x0DFF && indicCharClass(c) == 0 && generalCategory(c) == kLo) return true;
  return false;
}
const Rule kUnclassedLetters{"letters the class table leaves out", "", {}, {}, nullptr, hasUnclassedLetter};
uint32_t indicTypeOf(char16_t c) { return indicCharClass(c) & 7; }
bool endsDead(std::u16string_view w, size_t halant) {
  return halant + 1 >= w.size() || indicTypeOf(w[halant + 1]) != 1;
}
// A syllable-final halant's junction is ZWNJ-like (no half form), which also keeps the presentation features
// ("pres", "abvs", "blws", "psts") off it: Sinhala NA + AL-LAKUNA stays two glyphs where hb-shape ligates them.
bool hasFinalHalant(std::u16string_view w) {
  for (size_t i = 1; i < w.size(); ++i)
    if (indicTypeOf(w[i]) == 2 && indicTypeOf(w[i - 1]) == 1 && endsDead(w, i)) return true;
  return false;
}
const Rule kFinalHalant{"a syllable-final halant keeps the presentation forms off", "", {}, {}, nullptr,
                        hasFinalHalant};
// The reph by its class: with a dead consonant in the base part it stays in front (hb-shape moves it to the
// end), and it never goes behind a below-base vowel sign of its syllable, which hb-shape puts before it.
bool rephAgainstTheRules(std::u16string_view w) {
  for (size_t i = 0; i + 2 < w.size(); ++i) {
    if ((indicCharClass(w[i]) & 0x17) != 0x11 || indicTypeOf(w[i + 1]) != 2 || indicTypeOf(w[i + 2]) != 1) continue;
    if (i > 0 && indicTypeOf(w[i - 1]) == 2) continue;  // RA behind a halant is no reph
    for (size_t j = i + 2; j < w.size(); ++j) {
      const uint32_t t = indicTypeOf(w[j]);
      if (t == 2 && endsDead(w, j)) return true;
      if ((indicCharClass(w[j]) & 0x37) == 0x34) return true;
      if (t == 1 && indicTypeOf(w[j - 1]) != 2) break;
      if (t == 0 || t == 3) break;
    }
  }
  return false;
}
const Rule kRephPlace{"the reph's place by its class and the explicit halant", "", {}, {}, nullptr,
                      rephAgainstTheRules};
// The slots put base-attached vowel signs before below-base forms (Kannada SA VIRAMA KA + VOCALIC R: the vowel sign
// before the subscript KA, so "psts" finds no subscript before it) and post-base vowel signs before above-base
// modifiers (Oriya MA AA CANDRABINDU); hb-shape orders both the other way.
bool markSlotsAgainstTheReference(std::u16string_view w) {
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    const uint32_t c = indicCharClass(w[i]), next = indicCharClass(w[i + 1]);
    if ((c & 0x77) == 0x14 && (next & 0x37) == 0x26) return true;
    if ((c & 7) == 2 && (next & 0xC7) == 0x41)
      for (size_t j = i + 2; j < w.size() && indicTypeOf(w[j]) != 1; ++j)
        if ((indicCharClass(w[j]) & 0x47) == 0x44) return true;
  }
  return false;
}
const Rule kMarkSlots{"vowel signs before below-base forms and above-base modifiers", "", {}, {}, nullptr,
                      markSlotsAgainstTheReference};
const std::vector<Rule> kIndicRules = {kJoinersDeleted, kIndicFeatureOrder};
const std::vector<Rule> kSouthIndicRules = {kJoinersDeleted, kIndicFeatureOrder, kJoinerStates, kLengthMarks,
                                            kBelowBeforeAbove, kUnclassedLetters, kFinalHalant, kRephPlace,
                                            kMarkSlots};
// Khmer signs above the base go before the vowels behind it (AA + NIKAHIT becomes NIKAHIT, AA), so a ligature
// of the base and AA takes the sign on its first part; hb-shape keeps the logical order.
const Rule kKhmerMarkOrder{"above-base signs before post-base vowels", "", kIndicFeatureOrder.lookupOrder, {},
                           analyseKhmerSyllables};
// Above-base vowels go before post-base consonant forms (COENG SA, COENG BA, ...), so in "HA COENG SA TRIISAP II"
// the II comes before the subscript; hb-shape keeps it last. Given that order as text, hb-shape sees a broken
// syllable, so the rule is found in the text: a post-base pair with an above-base vowel later in its syllable.
bool postFormBeforeAboveVowel(std::u16string_view w) {
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    if (w[i] != 0x17D2 || (indicCharClass(w[i + 1]) & 0xC7) != 0x81) continue;
    for (size_t j = i + 2; j < w.size() && (indicCharClass(w[j]) & 7) != 1; ++j)
      if ((indicCharClass(w[j]) & 0x37) == 0x24) return true;
  }
  return false;
}
const Rule kKhmerPostForms{"above-base vowels before post-base consonant forms", "", {}, {}, nullptr,
                           postFormBeforeAboveVowel};
const std::vector<Rule> kKhmerRules = {kJoinersDeleted, kIndicFeatureOrder, kKhmerMarkOrder, kKhmerPostForms};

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
        WordListCase{"DevanagariNotoSans", std::string(kNoto) + "NotoSansDevanagari-Regular.ttf", "devanagari", false,
                     kIndicHb, kIndicRules},
        WordListCase{"DevanagariNotoSerif", std::string(kNoto) + "NotoSerifDevanagari-Regular.ttf", "devanagari",
                     false, kIndicHb, kIndicRules},
        WordListCase{"BengaliNotoSans", std::string(kNoto) + "NotoSansBengali-Regular.ttf", "bengali", false,
                     kIndicHb, kIndicRules},
        WordListCase{"GujaratiNotoSans", std::string(kNoto) + "NotoSansGujarati-Regular.ttf", "gujarati", false,
                     kIndicHb, kIndicRules},
        WordListCase{"GurmukhiNotoSans", std::string(kNoto) + "NotoSansGurmukhi-Regular.ttf", "gurmukhi", false,
                     kIndicHb, kIndicRules},
        WordListCase{"KannadaNotoSans", std::string(kNoto) + "NotoSansKannada-Regular.ttf", "kannada", false,
                     kIndicHb, kSouthIndicRules},
        WordListCase{"MalayalamNotoSans", std::string(kNoto) + "NotoSansMalayalam-Regular.ttf", "malayalam", false,
                     kIndicHb, kSouthIndicRules},
        WordListCase{"OriyaNotoSans", std::string(kNoto) + "NotoSansOriya-Regular.ttf", "oriya", false, kIndicHb,
                     kSouthIndicRules},
        WordListCase{"SinhalaNotoSans", std::string(kNoto) + "NotoSansSinhala-Regular.ttf", "sinhala", false,
                     kIndicHb, kSouthIndicRules},
        WordListCase{"TeluguNotoSans", std::string(kNoto) + "NotoSansTelugu-Regular.ttf", "telugu", false, kIndicHb,
                     kSouthIndicRules},
        WordListCase{"TamilNotoSans", std::string(kNoto) + "NotoSansTamil-Regular.ttf", "tamil", false, kIndicHb, kIndicRules},
        WordListCase{"KhmerNotoSans", std::string(kNoto) + "NotoSansKhmer-Regular.ttf", "khmer", false, kIndicHb,
                     kKhmerRules},
        // Only the first-version "deva" script: below-base pairs are handed over as consonant, halant.
        WordListCase{"DevanagariFirstVersion", std::string(kNoto) + "NotoSansDevanagari-Regular.ttf", "devanagari",
                     false, kIndicHb, kIndicRules, "first-version"},
        WordListCase{"BengaliFirstVersion", std::string(kNoto) + "NotoSansBengali-Regular.ttf", "bengali", false,
                     kIndicHb, kIndicRules, "first-version"},
        // No GSUB at all: the Thai marks move to the font's private-use forms.
        WordListCase{"ThaiWithoutSubstitutions", std::string(kNoto) + "NotoSansThai-Regular.ttf", "thai", false,
                     kThaiHb, {}, "no-substitutions"},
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

TEST_F(AnalysisFixture, TibetanControlsBecomeOneSpaceOrGo) {
  // CR LF is one cluster: one entry holding a space.
  analyse(u"\u0F40\r\n\u0F40", analyseTibetan);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{0x0F40, 0x20, 0x0F40}));
  GlyphRun::destroy(run);
  // A control opening a cluster is dropped; the letters stay.
  analyse(u"\u0F40\u0001\u0F42", analyseTibetan);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{0x0F40, 0x0F42}));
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


// The syllable analysis and reordering on characters (no font): the visual order and the classes and joiner
// states the features are gated by.
struct SyllableCase {
  const char* name;
  std::u16string text;
  std::vector<uint32_t> visual;  ///< The characters after reordering, hidden ones aside.
};
void PrintTo(const SyllableCase& c, std::ostream* out) { *out << c.name; }

class IndicSyllables : public AnalysisFixture, public ::testing::WithParamInterface<SyllableCase> {
 protected:
  void reorderAll() {
    for (int32_t s = 0; s < run->count;) {
      const int32_t e = GlyphRun::clusterEnd(run, s, run->count);
      reorderIndicSyllable(run, s, e);
      s = e;
    }
  }
};

TEST_P(IndicSyllables, ReorderIntoVisualOrder) {
  const SyllableCase& c = GetParam();
  analyse(c.text, (c.text[0] >= 0x1780 && c.text[0] <= 0x17FF) ? analyseKhmerSyllables : analyseIndicSyllables);
  reorderAll();
  EXPECT_EQ(shown(), c.visual);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, IndicSyllables,
    ::testing::Values(
        SyllableCase{"DevanagariPreBaseMatra", u"\u0915\u093F", {0x093F, 0x0915}},
        // Without "rphf" the reph is RA and VIRAMA; Devanagari's goes behind the post-base part.
        SyllableCase{"DevanagariReph", u"\u0930\u094D\u0915", {0x0915, 0x0930, 0x094D}},
        SyllableCase{"DevanagariRephWithMatraI", u"\u0930\u094D\u0915\u093F", {0x093F, 0x0915, 0x0930, 0x094D}},
        // Bengali's reph goes before the post-base YA-phala.
        SyllableCase{"BengaliRephBeforeYaPhala", u"\u09B0\u09CD\u0995\u09CD\u09AF",
                     {0x0995, 0x09B0, 0x09CD, 0x09CD, 0x09AF}},
        SyllableCase{"BengaliSplitVowelO", u"\u0995\u09CB", {0x09C7, 0x0995, 0x09BE}},
        SyllableCase{"TamilSplitVowelO", u"\u0B95\u0BCA", {0x0BC6, 0x0B95, 0x0BBE}},
        // Below-base RA (rakar) stays behind the base; the matra I still goes first.
        SyllableCase{"DevanagariBelowBaseRa", u"\u0915\u094D\u0930\u093F", {0x093F, 0x0915, 0x094D, 0x0930}},
        SyllableCase{"KhmerSplitVowelOO", u"\u1780\u17C4", {0x17C1, 0x1780, 0x17C4}},
        SyllableCase{"KhmerCoengRoGoesFirst", u"\u1780\u17D2\u179A\u17B6", {0x17D2, 0x179A, 0x1780, 0x17B6}},
        // A dead consonant keeps its halant: the pre-base matra goes behind it, not to the front.
        // With a dead consonant the reph stays in front.
        SyllableCase{"RephStaysBeforeADeadConsonant", u"\u0930\u094D\u0915\u094D", {0x0930, 0x094D, 0x0915, 0x094D}},
        SyllableCase{"ExplicitHalantKeepsPreBaseBehindIt", u"\u0915\u094D\u200C\u0937\u093F",
                     {0x0915, 0x094D, 0x093F, 0x0937}}),
    [](const ::testing::TestParamInfo<SyllableCase>& info) { return std::string(info.param.name); });

TEST_F(AnalysisFixture, JoinersAndSyllableEndsDecideTheHalfForms) {
  const auto state = [this](int32_t i) { return run->charMap[i].charFlags & 0xFu; };
  // KA VIRAMA ZWNJ SSA: the joiner goes, the VIRAMA's and SSA's junctions forbid half forms and conjuncts.
  analyse(u"\u0915\u094D\u200C\u0937", analyseIndicSyllables);
  ASSERT_EQ(shown(), (std::vector<uint32_t>{0x0915, 0x094D, 0x0937}));
  EXPECT_EQ(state(1), 0u);
  EXPECT_EQ(state(2), 0u);
  GlyphRun::destroy(run);
  // With ZWJ the VIRAMA's junction is 1: "half" may act, conjuncts ("akhn", "cjct") may not.
  analyse(u"\u0915\u094D\u200D\u0937", analyseIndicSyllables);
  ASSERT_EQ(shown(), (std::vector<uint32_t>{0x0915, 0x094D, 0x0937}));
  EXPECT_EQ(state(1), 1u);
  EXPECT_EQ(state(2), 0u);
  GlyphRun::destroy(run);
  // A syllable-final VIRAMA never forms a half form.
  analyse(u"\u0915\u094D", analyseIndicSyllables);
  EXPECT_EQ(state(1), 0u);
  EXPECT_EQ(classes(), (std::vector<uint32_t>{0x01, 0x02}));
  GlyphRun::destroy(run);
  // RA VIRAMA KA: the reph pair carries RA's class; KA is the base.
  analyse(u"\u0930\u094D\u0915", analyseIndicSyllables);
  EXPECT_EQ(classes(), (std::vector<uint32_t>{0x71, 0x71, 0x01}));
  GlyphRun::destroy(run);
  // KA VIRAMA RA: a below-base pair, RA's class without the reph bit.
  analyse(u"\u0915\u094D\u0930", analyseIndicSyllables);
  EXPECT_EQ(classes(), (std::vector<uint32_t>{0x01, 0x61, 0x61}));
  GlyphRun::destroy(run);
  // Telugu PA VIRAMA TTA VIRAMA: the conjunct keeps its below-base TTA though the syllable ends dead.
  analyse(u"\u0C2A\u0C4D\u0C1F\u0C4D", analyseIndicSyllables);
  EXPECT_EQ(classes(), (std::vector<uint32_t>{0x01, 0x41, 0x41, 0x02}));
  EXPECT_EQ(state(3), 0u) << "and the final VIRAMA no half form";
}

TEST_F(AnalysisFixture, KhmerRegisterShifterBeforeAnAboveVowelIsABelowMark) {
  analyse(u"\u179F\u17CA\u17B8", analyseKhmerSyllables);
  EXPECT_EQ(classes(), (std::vector<uint32_t>{0x01, 0x35, 0x24}));
  GlyphRun::destroy(run);
  // Before a vowel that is not above the base it stays a shifter.
  analyse(u"\u179F\u17CA\u17BB", analyseKhmerSyllables);
  EXPECT_EQ(classes(), (std::vector<uint32_t>{0x01, 0x65, 0x34}));
  GlyphRun::destroy(run);
  // A shifter written after the base goes behind the subscript pairs, which still form.
  analyse(u"\u17A0\u17CA\u17D2\u179C\u17BC", analyseKhmerSyllables);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{0x17A0, 0x17D2, 0x179C, 0x17CA, 0x17BC}));
  EXPECT_EQ(classes(), (std::vector<uint32_t>{0x01, 0x41, 0x41, 0x65, 0x34}));
  GlyphRun::destroy(run);
  // Written after the subscript, it no longer stops the pair from forming (the halant would show).
  analyse(u"\u17A0\u17D2\u179C\u17CA\u17BC", analyseKhmerSyllables);
  EXPECT_EQ(classes(), (std::vector<uint32_t>{0x01, 0x41, 0x41, 0x65, 0x34}));
}


struct ThaiMarkCase {
  const char* name;
  std::u16string text;
  std::vector<uint32_t> codes;  ///< The character whose glyph each entry shows.
};
void PrintTo(const ThaiMarkCase& c, std::ostream* out) { *out << c.name; }

class ThaiWithoutSubstitutions : public ::testing::TestWithParam<ThaiMarkCase> {
 protected:
  qz::test::TestEngineAllocator allocator;
};

// A font without GSUB carries the moved marks at private-use code points: a vowel above an ascender shifts left,
// a tone mark without a vowel above it drops, a vowel below a descender drops, YO YING and THO THAN lose their
// descenders before a vowel below.
TEST_P(ThaiWithoutSubstitutions, MarksTakeTheMovedForms) {
  const std::string path = fontVariant("no-substitutions", std::string(kNoto) + "NotoSansThai-Regular.ttf");
  if (path.empty()) GTEST_SKIP() << "no font variant (python3-fonttools missing?)";
  OpenFont font(allocator, path.c_str());
  ASSERT_NE(font.get(), nullptr);
  const ShapedWord ours = shapeWord(allocator, GetParam().text, font.get());
  ASSERT_EQ(ours.error, 0u);
  std::vector<uint32_t> expected;
  EngineStatus status = 0;
  for (uint32_t c : GetParam().codes) expected.push_back(glyphForChar(&status, font.get(), c));
  std::vector<uint32_t> glyphs;
  for (const Glyph& g : ours.glyphs) glyphs.push_back(g.glyph);
  EXPECT_EQ(glyphs, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, ThaiWithoutSubstitutions,
    ::testing::Values(ThaiMarkCase{"PoPlaSaraI", u"\u0E1B\u0E34", {0x0E1B, 0xF701}},
                      ThaiMarkCase{"PoPlaMaiEkLow", u"\u0E1B\u0E48", {0x0E1B, 0xF705}},
                      ThaiMarkCase{"PoPlaSaraIMaiEk", u"\u0E1B\u0E34\u0E48", {0x0E1B, 0xF701, 0xF713}},
                      ThaiMarkCase{"KoKaiMaiEkLowered", u"\u0E01\u0E48", {0x0E01, 0xF70A}},
                      ThaiMarkCase{"KoKaiSaraIMaiEkStays", u"\u0E01\u0E34\u0E48", {0x0E01, 0x0E34, 0x0E48}},
                      ThaiMarkCase{"ToPatakSaraU", u"\u0E0F\u0E38", {0x0E0F, 0xF718}},
                      ThaiMarkCase{"YoYingSaraU", u"\u0E0D\u0E38", {0xF70F, 0x0E38}},
                      ThaiMarkCase{"ThoThanSaraUu", u"\u0E10\u0E39", {0xF700, 0x0E39}},
                      ThaiMarkCase{"SaraAmAfterToneMark", u"\u0E01\u0E48\u0E33", {0x0E01, 0x0E4D, 0x0E48, 0x0E32}}),
    [](const ::testing::TestParamInfo<ThaiMarkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::textengine::complexscripts
