// The shaping driver on installed fonts against hb-shape: glyph ids,
// clusters, advances and offsets in font units (the point size equals the
// font's units per em, so scaling keeps them). The generic passes ask for
// fewer features than hb-shape's own shapers do; each case turns the extra
// ones off on hb-shape's side and says why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ShapingTestFonts.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/FeaturePasses.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/shaping/internal/EntryFields.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/Fallback.h"

namespace qz::textengine {
namespace {

using namespace GlyphBits;
using test::OpenFont;

struct Shaped {
  uint32_t glyph;
  int32_t cluster, dx, dy, ax, ay;
  bool operator==(const Shaped&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shaped& s) {
  return out << "{g " << s.glyph << " cl " << s.cluster << " d " << s.dx << "," << s.dy << " a " << s.ax << ","
             << s.ay << "}";
}

// hb-shape's glyphs for the text in logical order, or nothing when it cannot run.
std::vector<Shaped> hbShape(const char* font, std::u16string_view text, const std::string& features, bool rtl) {
  std::ostringstream command;
  command << "hb-shape --output-format=json --no-glyph-names --cluster-level=1";
  if (!features.empty()) command << " --features=" << features;
  command << " -u ";
  for (size_t i = 0; i < text.size(); ++i) command << (i ? "," : "") << "U+" << std::hex << uint32_t(text[i]);
  command << " " << font << " 2>/dev/null";
  std::vector<Shaped> out;
  FILE* pipe = popen(command.str().c_str(), "r");
  if (pipe == nullptr) return out;
  std::string json;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) json.append(buffer, n);
  pclose(pipe);
  for (size_t at = json.find('{'); at != std::string::npos; at = json.find('{', at + 1)) {
    Shaped s{};
    if (std::sscanf(json.c_str() + at, "{\"g\":%u,\"cl\":%d,\"dx\":%d,\"dy\":%d,\"ax\":%d,\"ay\":%d}", &s.glyph,
                    &s.cluster, &s.dx, &s.dy, &s.ax, &s.ay) == 6)
      out.push_back(s);
  }
  if (rtl) std::reverse(out.begin(), out.end());
  return out;
}

struct ShaperFixture : ::testing::Test {
  qz::test::TestEngineAllocator allocator;
  GlyphRun* run = nullptr;
  void SetUp() override {
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, 0);
    ASSERT_NE(run, nullptr);
  }
  void TearDown() override { GlyphRun::destroy(run); }
  // Appends the text in `font` at one em per font unit, analyses and shapes it.
  void shape(std::u16string_view text, EngineFont* font, uint16_t ligatureMask = 3,
             const FallbackFonts* fallback = nullptr) {
    appendIn(text, font, ligatureMask);
    analyseParagraphs(run, 0, run->count);
    run->count = shapeParagraph(run, 0, run->count, fallback, 0);
  }
  void appendIn(std::u16string_view text, EngineFont* font, uint16_t ligatureMask = 3) {
    int32_t first = run->count;
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, first);
    for (int32_t i = first; i < run->count; ++i) {
      run->entries[i].attachment2 = font;
      run->entries[i].pointSize = unitsPerEm(font);
      run->charMap[i].charFlags = static_cast<uint16_t>((run->charMap[i].charFlags & ~0xFu) | ligatureMask);
    }
  }
  std::vector<Shaped> glyphs() const {
    std::vector<Shaped> out;
    for (int32_t i = 0; i < run->count; ++i) {
      const GlyphEntry& e = run->entries[i];
      out.push_back({e.glyph, static_cast<int32_t>(run->charMap[i].position & kCharIndexMask), e.extras->xOffset,
                     e.extras->yOffset, e.advance, e.extras->advanceY});
    }
    return out;
  }
};

struct ReferenceCase {
  const char* name;
  const char* font;
  std::u16string text;
  bool rtl;
  std::string hbFeatures;  ///< What hb-shape must leave out to follow the same rules.
};

class AgainstHarfBuzz : public ShaperFixture, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(AgainstHarfBuzz, GlyphsClustersAndPositionsAgree) {
  const ReferenceCase& c = GetParam();
  OpenFont font(allocator, c.font);
  if (!font.get()) GTEST_SKIP() << "no " << c.font;
  std::vector<Shaped> reference = hbShape(c.font, c.text, c.hbFeatures, c.rtl);
  if (reference.empty()) GTEST_SKIP() << "hb-shape gave nothing (libharfbuzz-bin missing?)";
  shape(c.text, font.get());
  ASSERT_EQ(run->error, 0u);
  EXPECT_EQ(glyphs(), reference);
}

// Differences from hb-shape's shapers, each turned off on its side:
// - "calt", "rclt", "curs", "dist", "abvm", "blwm": not in the generic lists (the Arabic and Indic shapers add
//   some of them for their scripts).
// - Arabic goes through the Arabic shaper, which adds "calt" and "curs" but asks for no "rclt", "dist", "abvm",
//   "blwm" or "stch".
const std::string kGenericOnly = "-calt,-rclt,-curs,-dist,-abvm,-blwm";
const std::string kArabicShaper = "-rclt,-dist,-abvm,-blwm,-stch";

INSTANTIATE_TEST_SUITE_P(
    Scripts, AgainstHarfBuzz,
    ::testing::Values(
        ReferenceCase{"LatinKerning", test::kDejaVuSans, u"Wave AVATAR To y.", false, kGenericOnly},
        ReferenceCase{"LatinLigatures", test::kDejaVuSans, u"office fine ffl", false, kGenericOnly},
        // Many ligatures in one pass, among kerning pairs.
        ReferenceCase{"LatinLigaturesAlongAParagraph", test::kDejaVuSans,
                      u"office affluent waffle fluffy Wave To traffic, official fifty flight AVATAR "
                      u"coffee staff shuffle workflow afloat overflow efficient difficult "
                      u"office affluent waffle fluffy Wave To traffic, official fifty flight AVATAR",
                      false, kGenericOnly},
        ReferenceCase{"LatinMarks", test::kDejaVuSans, u"q\u0307 x\u0323 \u025B\u0301", false, kGenericOnly},
        ReferenceCase{"LatinSerif", test::kLiberationSans, u"Typography, AWAY! fi", false, kGenericOnly},
        ReferenceCase{"HebrewPointed", test::kDejaVuSans, u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", true,
                      kGenericOnly},
        ReferenceCase{"HebrewPlain", test::kDejaVuSans, u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", true,
                      kGenericOnly},
        ReferenceCase{"Arabic", test::kDejaVuSans, u"\u0633\u0644\u0627\u0645 \u0644\u0627", true,
                      kArabicShaper}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

// Marks before, inside and after ligatures repeated along one line: the ligature
// components the marks remember and their attachment must hold far past the first
// few dozen glyphs. The marks are ones hb-shape cannot compose with their base
// (i + U+0323 would become one precomposed glyph there, see below).
struct LongMarkLine {
  const char* name;
  const char* font;
  std::u16string unit;
  bool rtl = false;
  std::string hbFeatures = kGenericOnly;
  // A mark between two members of a ligature stays its own character's glyph here (the glyphs between a
  // sparse ligature's members are kept untouched); hb-shape merges it into the ligature's cluster.
  bool marksBetweenMembers = false;
};

class LongLinesOfMarksAndLigatures : public ShaperFixture, public ::testing::WithParamInterface<LongMarkLine> {};

TEST_P(LongLinesOfMarksAndLigatures, AgreeWithHbShapeAtEveryLength) {
  const LongMarkLine& c = GetParam();
  OpenFont font(allocator, c.font);
  if (!font.get()) GTEST_SKIP() << "no " << c.font;
  for (int repeats : {1, 4, 6, 7, 8, 9, 12, 20, 40}) {
    std::u16string text;
    for (int k = 0; k < repeats; ++k) text += c.unit;
    std::vector<Shaped> reference = hbShape(c.font, text, c.hbFeatures, c.rtl);
    if (reference.empty()) GTEST_SKIP() << "hb-shape gave nothing (libharfbuzz-bin missing?)";
    GlyphRun::destroy(run);
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, 0);
    ASSERT_NE(run, nullptr);
    shape(text, font.get());
    ASSERT_EQ(run->error, 0u);
    std::vector<Shaped> ours = glyphs();
    if (c.marksBetweenMembers && ours.size() == reference.size())
      for (size_t k = 1; k < ours.size(); ++k)
        if (reference[k].cluster == reference[k - 1].cluster) reference[k].cluster = ours[k].cluster;
    EXPECT_EQ(ours, reference) << repeats << " repeats, " << text.size() << " characters";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, LongLinesOfMarksAndLigatures,
    ::testing::Values(
        LongMarkLine{"SansBeforeAndAfter", test::kDejaVuSans, u"f\u0301i fi\u0307 "},
        LongMarkLine{"SansLeadingAndStacked", test::kDejaVuSans, u"\u0301fi f\u0323\u0301fl ffi\u0332 "},
        LongMarkLine{"Serif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", u"f\u0301i fi\u0307 fl\u0332 "},
        LongMarkLine{"Liberation", test::kLiberationSans, u"f\u0301i fi\u0307 fl\u0332 "},
        // Mark-to-ligature: marks after the lam-alef ligature attach to its second component.
        LongMarkLine{"LamAlefMarksAfter", test::kDejaVuSans, u"\u0644\u0627\u064B \u0633\u0644\u0627\u0651\u064E ",
                     true, kArabicShaper},
        LongMarkLine{"LamAlefMarksInside", test::kDejaVuSans, u"\u0644\u064E\u0627\u0651 \u0644\u0650\u0627 ", true,
                     kArabicShaper, true}),
    [](const ::testing::TestParamInfo<LongMarkLine>& info) { return std::string(info.param.name); });

TEST_F(ShaperFixture, LigatureLevelsAndJoinersDecideEachJunction) {
  OpenFont font(allocator, test::kDejaVuSans);
  if (!font.get()) GTEST_SKIP();
  EngineStatus status = 0;
  const uint32_t f = glyphForChar(&status, font.get(), 'f'), i = glyphForChar(&status, font.get(), 'i');
  shape(u"fi", font.get(), 0);
  ASSERT_EQ(run->count, 2) << "mask 0 keeps f and i apart";
  EXPECT_EQ(run->entries[0].glyph, f);
  EXPECT_EQ(run->entries[1].glyph, i);
  GlyphRun::destroy(run);
  uint32_t error = 0;
  run = GlyphRun::create(allocator, &error, 0);
  appendIn(u"fi f\u200Ci f\u200Di", font.get(), 0);
  analyseParagraphs(run, 0, run->count);
  // Break analysis finds no break before a joiner; the hidden joiner then merges into the f.
  for (int32_t k : {4, 8}) run->charMap[k].charFlags = static_cast<uint16_t>((run->charMap[k].charFlags & ~0x30u) | 0x10u);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  // "fi" at mask 0: two glyphs; after ZWNJ none of the levels; after ZWJ all of them, so one ligature.
  int ligatures = 0;
  for (int32_t k = 0; k < run->count; ++k)
    if (run->entries[k].glyph != f && run->entries[k].glyph != i && run->entries[k].glyph != glyphForChar(&status, font.get(), ' '))
      ++ligatures;
  EXPECT_EQ(ligatures, 1);
}

// A paragraph shaped at once, its ligatures' removed entries gathered until the end, equals the same paragraph
// shaped stretch by stretch from the last (each call closing up its own removals), and the entries past the
// range asked for are left as they were: Latin ligatures, Hebrew, Arabic lam-alef and a missing glyph in turn.
TEST_F(ShaperFixture, AParagraphShapedAtOnceEqualsItsStretchesShapedOneByOne) {
  OpenFont font(allocator, test::kDejaVuSans);
  if (!font.get()) GTEST_SKIP();
  const std::u16string text =
      u"office \u05E9\u05DC\u05D5\u05DD efficient \u0644\u0627 fluffy \u05E2\u05D5\u05DC\u05DD ffi "
      u"\u0644\u0627\u064B waffle \u4E00 fjord flow";
  const std::u16string tail = u" after fi";
  auto entries = [](const GlyphRun* r) {
    std::vector<std::vector<int64_t>> out;
    for (int32_t i = 0; i <= r->count; ++i) {
      const CharMapEntry& c = r->charMap[i];
      if (i == r->count) {
        out.push_back({c.position, c.charFlags});
        break;
      }
      const GlyphEntry& e = r->entries[i];
      out.push_back({e.glyph, e.flags, e.advance, e.extras->xOffset, e.extras->yOffset, e.extras->attachCount,
                     c.position, c.charFlags});
    }
    return out;
  };
  // At once over the paragraph, with the tail after it.
  appendIn(text + tail, font.get());
  analyseParagraphs(run, 0, run->count);
  const auto before = entries(run);
  const int32_t paragraphEnd = static_cast<int32_t>(text.size());
  const int32_t end = shapeParagraph(run, 0, paragraphEnd, nullptr, 0);
  EXPECT_LT(end, paragraphEnd) << "ligatures removed entries";
  EXPECT_EQ(run->count, end + static_cast<int32_t>(tail.size()));
  EXPECT_EQ(run->shapingTail, -1);
  EXPECT_EQ(run->shapingHole, 0);
  const auto atOnce = entries(run);
  for (size_t k = 0; k <= tail.size(); ++k)
    EXPECT_EQ(atOnce[static_cast<size_t>(end) + k], before[static_cast<size_t>(paragraphEnd) + k]) << "tail " << k;
  // Stretch by stretch over a run of the same text, from the last stretch to the first.
  GlyphRun::destroy(run);
  uint32_t error = 0;
  run = GlyphRun::create(allocator, &error, 0);
  appendIn(text + tail, font.get());
  analyseParagraphs(run, 0, run->count);
  std::vector<int32_t> starts;
  for (int32_t i = 0; i < paragraphEnd; ++i)
    if (i == 0 || shaping::scriptCodeOf(run->entries[i]) != shaping::scriptCodeOf(run->entries[i - 1]) ||
        shaping::levelOf(run->entries[i]) != shaping::levelOf(run->entries[i - 1]))
      starts.push_back(i);
  ASSERT_GE(starts.size(), 8u);
  for (size_t k = starts.size(); k-- > 0;)
    shapeParagraph(run, starts[k], k + 1 < starts.size() ? starts[k + 1] : paragraphEnd, nullptr, 0);
  EXPECT_EQ(entries(run), atOnce);
  EXPECT_EQ(run->error, 0u);
}

TEST_F(ShaperFixture, AMissingEmSpaceBecomesAnEmWideSpaceNoPassTouches) {
  OpenFont font(allocator, "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf");
  if (!font.get()) GTEST_SKIP();
  EngineStatus status = 0;
  ASSERT_EQ(glyphForChar(&status, font.get(), 0x2003), 0u);
  shape(u"a\u2003b\u2009c", font.get());
  ASSERT_EQ(run->count, 5);
  const uint32_t space = glyphForChar(&status, font.get(), ' ');
  const int32_t em = static_cast<int32_t>(unitsPerEm(font.get()));
  EXPECT_EQ(run->entries[1].glyph, space);
  EXPECT_EQ(GlyphRun::kind(run, 1), 3u);
  EXPECT_EQ(run->entries[1].advance, em);
  EXPECT_EQ(run->entries[1].nominalAdvance, em);
  EXPECT_EQ(run->entries[3].advance, em / 8) << "thin space";
}

TEST_F(ShaperFixture, ACharacterTheFontLacksComesFromAFallbackFont) {
  OpenFont latin(allocator, test::kLiberationSans);
  OpenFont cjk(allocator, test::kNotoSansCjk);
  if (!latin.get() || !cjk.get()) GTEST_SKIP();
  EngineStatus status = 0;
  FallbackRegistry* registry = FallbackRegistry::create(allocator, &status, nullptr);
  ASSERT_NE(registry, nullptr);
  registry->registerScriptFont(&status, 61, registry->internLocale(&status, ""), u"cjk");
  struct Owner {
    EngineFont* font;
  } owner{cjk.get()};
  FallbackFonts fallback{registry, [](void* o, EngineAllocator*, uint32_t*, const FontRequest&, void*) {
                           return static_cast<Owner*>(o)->font;
                         },
                         &owner};
  shape(u"a\u6C34", latin.get(), 3, &fallback);
  ASSERT_EQ(run->count, 2);
  EXPECT_EQ(run->entries[0].attachment2, latin.get());
  EXPECT_EQ(run->entries[1].attachment2, cjk.get());
  EXPECT_NE(run->entries[1].flags & (1u << 26), 0u);
  EXPECT_EQ(run->entries[1].glyph, glyphForChar(&status, cjk.get(), 0x6C34));
  EXPECT_GT(run->entries[1].advance, 0);
  FallbackRegistry::destroy(registry);
}

TEST_F(ShaperFixture, PreparationTurnsControlsIntoSpacesAndMirrorsOddLevels) {
  OpenFont font(allocator, test::kDejaVuSans);
  if (!font.get()) GTEST_SKIP();
  appendIn(u"(a)\u0301\n", font.get());
  for (int32_t k = 0; k < run->count; ++k) run->entries[k].flags |= 1u << kLevelShift;  // odd level
  run->charMap[3].position &= ~kAtomBoundary;  // the combining mark and the line feed in the ')' cluster
  run->charMap[4].position &= ~kAtomBoundary;
  for (int32_t k : {0, 1, 2}) run->charMap[k].position |= kAtomBoundary;
  const int32_t end = prepareRunCharacters(run, 0, run->count, 15, 0);
  ASSERT_EQ(end, 5);
  EXPECT_EQ(run->entries[0].glyph, uint32_t(')'));
  EXPECT_EQ(run->entries[2].glyph, uint32_t('('));
  EXPECT_EQ(run->entries[4].glyph, 0x20u) << "a line feed inside a cluster becomes a space";
  EXPECT_NE(run->entries[4].flags & kZeroWidth, 0u) << "zero width after the cluster's first";
}

// hb-shape composes a base and a mark the font has a precomposed glyph for; the glyph mapping composes only
// when some glyph of the cluster is missing, so e + U+0301 stays two glyphs here.
TEST_F(ShaperFixture, ClustersComposeOnlyWhenAGlyphIsMissing) {
  OpenFont font(allocator, test::kDejaVuSans);
  if (!font.get()) GTEST_SKIP();
  EngineStatus status = 0;
  shape(u"e\u0301", font.get());
  ASSERT_EQ(run->count, 2);
  EXPECT_EQ(run->entries[0].glyph, glyphForChar(&status, font.get(), 'e'));
  EXPECT_EQ(run->entries[1].glyph, glyphForChar(&status, font.get(), 0x0301));
  std::vector<Shaped> reference = hbShape(test::kDejaVuSans, u"e\u0301", kGenericOnly, false);
  if (!reference.empty()) {
    ASSERT_EQ(reference.size(), 1u) << "hb-shape composes";
    EXPECT_EQ(reference[0].glyph, glyphForChar(&status, font.get(), 0x00E9));
  }
}

TEST(ScriptTags, CodesWithAndWithoutATag) {
  EXPECT_EQ(openTypeScriptTag(35), otTag("latn"));
  EXPECT_EQ(openTypeScriptTag(65), otTag("yi  "));
  EXPECT_EQ(openTypeScriptTag(14), otTag("dev2"));
  EXPECT_EQ(openTypeScriptTag(3), otTag("DFLT"));
  EXPECT_EQ(openTypeScriptTag(0), otTag("DFLT"));
  EXPECT_EQ(openTypeScriptTag(67), otTag("DFLT")) << "later scripts such as Balinese";
  EXPECT_EQ(openTypeScriptTag(255), otTag("DFLT"));
}

}  // namespace
}  // namespace qz::textengine
