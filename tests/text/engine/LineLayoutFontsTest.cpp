// Line composition on installed fonts, shaped by the engine: where the lines
// of a paragraph start, against Pango's layout of the same text in the same
// font, size and width (kerning and ligatures off on both sides, glyph
// positions unrounded), and each line's width against FreeType's unhinted
// advances of its characters.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineComposer.h"
#include "text/engine/LinePolicies.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"

#if defined(QZ_HAVE_PANGO)
#include <pango/pangoft2.h>
#endif
#if defined(QZ_HAVE_FREETYPE)
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#endif

namespace qz::textengine {
namespace {

using namespace GlyphBits;

// Each test loads a font file, puts that one font at 16 px on every entry of a run, shapes it, and
// then calls fillLine repeatedly, with each nextStart becoming the next start until the run is
// used up. The lines are compared with a reference built independently from the same font file or
// family. The baseline test needs no run and asks the font directly. Engine lengths are in 1/2048
// px, so pixel values are multiplied by kLayoutPixel on the way in and divided by it on the way
// out.
constexpr int32_t kLayoutPixel = 2048;
constexpr int32_t kSizePx = 16;
constexpr const char* kDejaVuSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kLiberationSansFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kNotoSansCjkFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The first face of an installed font file; null when the file is missing.
class InstalledFont {
 public:
  // The status is not examined: a null get() is the only sign of failure, whether the file was
  // absent or empty or the provider or font could not be made. Callers must test for it before
  // shaping.
  InstalledFont(EngineAllocator* allocator, const char* path) {
    bytes_ = qz::test::readFileBytes(path);
    if (bytes_.empty()) return;
    EngineStatus status = 0;
    provider_ = MemoryFontProvider::create(allocator, &status, bytes_.data(), bytes_.size(), 1, nullptr);
    if (provider_ != nullptr) font_ = EngineFont::create(allocator, &status, provider_, 0, nullptr);
  }
  // The font was made from the provider, so it goes first. The bytes outlive both, because members
  // are destroyed after the destructor's body has run.
  ~InstalledFont() {
    EngineFont::destroy(font_);
    if (provider_ != nullptr) provider_->release();
  }
  // A copy would destroy the same font and release the same provider a second time.
  InstalledFont(const InstalledFont&) = delete;
  InstalledFont& operator=(const InstalledFont&) = delete;
  // Borrowed: the pointer is good only while this object lives, so a run that refers to the font
  // must not be used after it.
  EngineFont* get() const { return font_; }

 private:
  std::vector<uint8_t> bytes_;
  MemoryFontProvider* provider_ = nullptr;
  EngineFont* font_ = nullptr;
};

// Pango takes UTF-8 while the engine takes UTF-16, so the same text is converted here and the byte
// offsets are mapped back in pangoLineStarts.
std::string toUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A surrogate pair becomes one code point and uses up two units: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80. A high surrogate in last place has
    // no partner and goes through the three-byte branch.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // The shift binds tighter than the or. U+05E9 gives D7 A9.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-16 index of every line start of Pango's layout; empty without Pango.
std::vector<int32_t> pangoLineStarts(const char* family, std::u16string_view text, int32_t widthPx) {
  // Staying empty is the signal LineStartsAgree uses to skip when the build has no Pango.
  std::vector<int32_t> starts;
#if defined(QZ_HAVE_PANGO)
  PangoFontMap* map = pango_ft2_font_map_new();
  pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
  PangoContext* context = pango_font_map_create_context(map);
  // Pango rounds glyph positions to whole pixels by default; the rounding would add up along a
  // line and move some line ends.
  pango_context_set_round_glyph_positions(context, FALSE);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* description = pango_font_description_from_string(family);
  // An absolute size is in Pango units per pixel, not points: 16 * 1024 = 16384 units for 16 px.
  pango_font_description_set_absolute_size(description, kSizePx * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  PangoAttrList* attributes = pango_attr_list_new();
  // A new attribute covers the whole text unless its range is set, and the list takes ownership of
  // it, so only the list is released below.
  pango_attr_list_insert(attributes, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
  pango_layout_set_attributes(layout, attributes);
  pango_layout_set_width(layout, widthPx * PANGO_SCALE);
  // Lines end only at word boundaries, with no fallback to breaking inside a word that is too
  // wide.
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  const std::string utf8 = toUtf8(text);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  // The list belongs to the layout and is not freed here; it must be read before the layout is
  // released.
  for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next) {
    auto* line = static_cast<PangoLayoutLine*>(l->data);
    // Byte offset to UTF-16 index.
    int32_t units = 0;
    // Continuation bytes count nothing, a lead byte of F0 or above counts two units for its
    // surrogate pair, and other bytes count one. In kMixed, byte 15 follows seven ASCII characters
    // and four two-byte Hebrew letters, so it maps to index 11.
    for (int32_t b = 0; b < line->start_index; ++b) {
      auto byte = static_cast<uint8_t>(utf8[static_cast<size_t>(b)]);
      if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    starts.push_back(units);
  }
  // The layout holds its own reference to the attributes and its own copy of the description, so
  // the local ones are given up separately.
  pango_attr_list_unref(attributes);
  pango_font_description_free(description);
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(map);
#else
  (void)family, (void)text, (void)widthPx;
#endif
  return starts;
}

// The path feeds the engine and the family name feeds Pango, so both must lead to the same face or
// the line starts cannot be compared.
struct FontCase {
  const char* name;
  const char* path;
  const char* family;  ///< For Pango's font description.
  std::u16string text;
  std::vector<int32_t> widthsPx;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of a dump of the
// object's bytes.
void PrintTo(const FontCase& c, std::ostream* out) { *out << c.name; }

class AgainstPango : public ::testing::TestWithParam<FontCase> {
 protected:
  // As a fixture member it outlives the locals of the test body, including the InstalledFont built
  // on it.
  qz::test::TestEngineAllocator allocator;
};

// Shapes the paragraph as the natives do: break analysis, paragraph analysis, shaping.
GlyphRun* shapeParagraphIn(EngineAllocator* allocator, EngineFont* font, std::u16string_view text, LinePolicy* policy) {
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(allocator, &error, 0);
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                       decodeUtf16, 0);
  // The loop goes one past the last entry because charMap has a closing element whose flags are
  // cleared too; the font and size are set only on real entries.
  for (int32_t i = 0; i <= run->count; ++i) {
    if (i < run->count) {
      run->entries[i].attachment2 = font;
      run->entries[i].pointSize = kSizePx * kLayoutPixel;
    }
    // Kerning off (bits 7-8) and no ligatures (mask 0), as on Pango's side.
    run->charMap[i].charFlags = static_cast<uint16_t>(run->charMap[i].charFlags & ~0x18Fu);
  }
  // Both analyses run over the unshaped entries, before shaping returns the count that replaces
  // run->count. After that, callers walk entries rather than characters and get back to the text
  // through charMap positions. The caller owns the returned run.
  analyzeBreaks(run, 0, run->count, policy);
  analyseParagraphs(run, 0, run->count);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  return run;
}

TEST_P(AgainstPango, LineStartsAgree) {
  const FontCase& c = GetParam();
  InstalledFont font(allocator, c.path);
  if (font.get() == nullptr) GTEST_SKIP() << "no " << c.path;
  // The text is not empty, so a working Pango gives at least one line at this trial width.
  // Skipping here comes before the policy and run exist, so nothing is left to release.
  if (pangoLineStarts(c.family, c.text, 100).empty()) GTEST_SKIP() << "Pango not available";
  uint32_t error = 0;
  LinePolicy* policy = makeSpaceLinePolicy(allocator, &error, 0, SpaceJustifierSettings{});
  GlyphRun* run = shapeParagraphIn(allocator, font.get(), c.text, policy);
  ASSERT_EQ(run->error, 0u);
  // One shaped run serves all widths; each pass starts again from entry 0.
  for (int32_t widthPx : c.widthsPx) {
    std::vector<int32_t> ours;
    for (int32_t start = 0; start < run->count;) {
      // The mask leaves the UTF-16 index of the character, the same unit pangoLineStarts returns.
      ours.push_back(static_cast<int32_t>(run->charMap[start].position & kCharIndexMask));
      LineBreakResult r;
      fillLine(run, start, run->count, widthPx * kLayoutPixel, 1, 0, policy, nullptr, nullptr, nullptr, &r);
      // Without progress the loop would not end, so this has to stop the test rather than just
      // record a failure.
      ASSERT_GT(r.nextStart, start);
      EXPECT_LE(r.naturalWidth, widthPx * kLayoutPixel) << "line at " << start;
      start = r.nextStart;
    }
    EXPECT_EQ(ours, pangoLineStarts(c.family, c.text, widthPx)) << c.name << " at " << widthPx << " px";
  }
  GlyphRun::destroy(run);
  releaseLinePolicy(policy);
}

const std::u16string kEnglish =
    u"Line composition takes an analysed and shaped run and fills one line: starting at a given entry, it "
    u"measures cluster after cluster until the available width is used up, chooses where the line ends among the "
    u"break opportunities, tries hyphenation at soft hyphens, settles justification and writes the final spacing "
    u"of every cluster of the line into the run. Widths (in pixels) are accumulated in a measure; e-mail, "
    u"well-known and 3.5-inch words break after their hyphens.";
// The first strong letter is Latin, so the paragraph runs left to right with Hebrew words inside
// it. Words such as "office", "AVATAR" and "Wave" would change width if ligatures or kerning were
// left on for one side only.
const std::u16string kMixed =
    u"office \u05E9\u05DC\u05D5\u05DD efficient \u05E2\u05D5\u05DC\u05DD (fifty) 3.5 \u05E1\u05E4\u05E8 Paris. "
    u"\u05D9\u05D5\u05DD \u05D8\u05D5\u05D1, well-known river 2026 \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD "
    u"morning, quietly \u05E1\u05E4\u05E8 \u05D9\u05D5\u05DD people AVATAR Wave \u05D8\u05D5\u05D1, Today the "
    u"of and a \u05E9\u05DC\u05D5\u05DD (fifty) \u05E2\u05D5\u05DC\u05DD 3.5 efficient office river.";
// There are no spaces, so lines must break between characters, while the commas, full stops and
// corner brackets restrict where.
const std::u16string kJapanese =
    u"\u6587\u5B57\u306E\u5E45\u3092\u6E2C\u308A\u3001\u884C\u306E\u7D42\u308F\u308A\u3092\u6C7A\u3081\u307E"
    u"\u3059\u3002\u300C\u53E5\u8AAD\u70B9\u300D\u306F\u884C\u982D\u306B\u6765\u307E\u305B\u3093\u3002\u30AB"
    u"\u30BF\u30AB\u30CA\u3068\u3072\u3089\u304C\u306A\u3001\u305D\u3057\u3066\u6F22\u5B57\u304C\u4E26\u3073"
    u"\u307E\u3059\u3002";

// The lambda's result becomes part of the test name, so each name must be unique and hold only
// letters, digits and underscores; that is why the second DejaVu Sans case has its own.
INSTANTIATE_TEST_SUITE_P(
    Fonts, AgainstPango,
    ::testing::Values(FontCase{"DejaVuSans", kDejaVuSansFile, "DejaVu Sans", kEnglish, {150, 211, 333, 480}},
                      FontCase{"DejaVuSansMixed", kDejaVuSansFile, "DejaVu Sans", kMixed, {150, 211, 300}},
                      FontCase{"LiberationSans", kLiberationSansFile, "Liberation Sans", kEnglish, {120, 257, 400}},
                      FontCase{"NotoSansCJK", kNotoSansCjkFile, "Noto Sans CJK JP", kJapanese, {100, 171, 250}}),
    [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

#if defined(QZ_HAVE_FREETYPE)
// The natural width of each line is the sum of FreeType's unhinted advances
// of its visible characters at the same size.
TEST(LineWidthsTest, EqualFreeTypeAdvances) {
  qz::test::TestEngineAllocator allocator;
  InstalledFont font(allocator, kDejaVuSansFile);
  if (font.get() == nullptr) GTEST_SKIP() << "no " << kDejaVuSansFile;
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, kDejaVuSansFile, 0, &face), 0);
  // FreeType takes 1/64 points: 16 * 64 = 1024, which at 72 dpi is 16 pixels per em. A width of 0
  // means the same as the height.
  FT_Set_Char_Size(face, 0, kSizePx * 64, 72, 72);
  uint32_t error = 0;
  LinePolicy* policy = makeSpaceLinePolicy(allocator, &error, 0, SpaceJustifierSettings{});
  GlyphRun* run = shapeParagraphIn(allocator, font.get(), kEnglish, policy);
  int lines = 0;
  for (int32_t start = 0; start < run->count; ++lines) {
    LineBreakResult r;
    fillLine(run, start, run->count, 200 * kLayoutPixel, 1, 0, policy, nullptr, nullptr, nullptr, &r);
    double reference = 0;
    // Stopping at visibleEnd leaves out what lies between it and nextStart, which the natural
    // width does not count either.
    for (int32_t i = start; i < r.visibleEnd; ++i) {
      // The text has no surrogate pairs, so one unit is a whole character code.
      auto c = static_cast<FT_ULong>(kEnglish[run->charMap[i].position & kCharIndexMask]);
      ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      // The linear advance is in 16.16 pixels, so 655360 is 10 px. The tolerance below grows with
      // the line: 60 entries allow 60 / 2048, about 0.03 px.
      reference += face->glyph->linearHoriAdvance / 65536.0;
    }
    // Each advance is rounded to 1/2048 px on our side.
    EXPECT_NEAR(r.naturalWidth / double(kLayoutPixel), reference, (r.visibleEnd - start) / 2048.0) << "line " << lines;
    start = r.nextStart;
  }
  // Guards against passing on a run that came out empty or hardly broken.
  EXPECT_GT(lines, 3);
  GlyphRun::destroy(run);
  releaseLinePolicy(policy);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
// The baselines of a font at a size, relative to the dominant one: ascent
// and descent against the typographic ascender and descender FreeType reads
// from the font's OS/2 table, scaled to the same size.
TEST(BaselinesTest, AscentAndDescentMatchFreeTypeAtTheSize) {
  qz::test::TestEngineAllocator allocator;
  for (const char* path : {kDejaVuSansFile, kLiberationSansFile}) {
    InstalledFont font(allocator, path);
    // A missing font passes over this file only, so the other one is still tested.
    if (font.get() == nullptr) continue;
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, path, 0, &face), 0);
    const uint32_t size = 24 * kLayoutPixel;
    // For 2048 units per em, 1000 units give 1000 * 49152 / 2048 = 24000. Rounding is to the
    // nearest, and the sign of a descender is kept.
    auto scaled = [&](int64_t units) {
      return static_cast<int32_t>(std::lround(static_cast<double>(units) * size / face->units_per_EM));
    };
    for (int32_t dominant : {3, 4, 5}) {
      int32_t values[6];
      uint32_t error = 0;
      computeBaselines(&error, font.get(), size, dominant, 0, values);
      EXPECT_EQ(error, 0u);
      EXPECT_EQ(values[dominant], 0) << path;
      const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      ASSERT_NE(os2, nullptr);
      // Changing the dominant baseline shifts all the values together, so the distances from entry
      // 3 are compared, not the values themselves. One unit of slack covers rounding.
      EXPECT_NEAR(values[4] - values[3], scaled(os2->sTypoAscender), 1) << path << " dominant " << dominant;
      EXPECT_NEAR(values[5] - values[3], scaled(os2->sTypoDescender), 1) << path << " dominant " << dominant;
    }
    // An index past the six baselines is malformed input: zeros and the error.
    int32_t values[6] = {1, 1, 1, 1, 1, 1};
    uint32_t error = 0;
    // The array starts filled with ones so that the zeros checked below prove it was written.
    computeBaselines(&error, font.get(), size, 6, 0, values);
    EXPECT_EQ(error & 0xFF, 3u);
    for (int32_t v : values) EXPECT_EQ(v, 0);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
}
#endif

}  // namespace
}  // namespace qz::textengine
