// Device text: runs measured with the engine font of an installed face
// (advances against what the reference library reads from the same file),
// spaces on whole pixels, letter spacing from SWF 8, characters the face
// lacks from the device's fallback font; lines shaped and drawn by the
// platform stand-in, their glyph positions against the shaping tool's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/coregraphics/CoreGraphicsFonts.h"
#include "platform/coregraphics/CoreTextFonts.h"
#include "support/text/EngineTestSupport.h"
#include "support/text/GreyPng.h"
#include "support/text/ReferenceFace.h"
#include "text/fonts/DeviceText.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontCache.h"

#if QZ_HAVE_FREETYPE
#include FT_ADVANCES_H
#endif

namespace qz {
namespace {

using test::TestEngineAllocator;

const char* const kDeviceDejaVuPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The engine's font of an installed face, through the font cache as device text opens it.
struct DeviceFace {
  TestEngineAllocator alloc;
  FontCache* cache = nullptr;
  EngineFont* font = nullptr;
  EngineStatus status = 0;

  explicit DeviceFace(const std::u16string& postScript = u"DejaVuSans") {
    cache = FontCache::create(alloc, &status);
    const FontRequest request{postScript.data(), int32_t(postScript.size()), 0, 0};
    if (cache) font = FontCache::findOrCreate(&status, cache, &request);
  }
  ~DeviceFace() { FontCache::destroy(cache); }
};

#if QZ_HAVE_FREETYPE
// The reference width: each character's unscaled advance at the size, spaces to whole pixels.
double referenceWidth(FT_Face face, std::u16string_view text, double size, double spacing) {
  double pen = 0;
  for (char16_t c : text) {
    FT_Fixed advance = 0;
    FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE, &advance);
    const double a = size * double(advance) / face->units_per_EM + spacing;
    pen = isDeviceWhiteSpace(c) ? std::ceil(pen + std::round(a)) : pen + a;
  }
  return pen;
}

struct DeviceWidthCase {
  std::u16string text;
  double size, spacing;
  int32_t swfVersion;
};

class DeviceWidthTest : public ::testing::TestWithParam<DeviceWidthCase> {};

TEST_P(DeviceWidthTest, RunsMeasureAsTheFontsAdvancesSay) {
  DeviceFace f;
  ASSERT_NE(f.font, nullptr) << f.status;
  std::vector<uint8_t> bytes = test::readFileBytes(kDeviceDejaVuPath);
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  const DeviceWidthCase& c = GetParam();
  DeviceRunLayout layout = measureDeviceRun(f.font, c.size, c.text, c.spacing, c.swfVersion, nullptr);
  const double expected = referenceWidth(ref.face, c.text, c.size, c.swfVersion >= 8 ? c.spacing : 0);
  EXPECT_EQ(layout.width, int32_t(expected));
  ASSERT_EQ(layout.pieces.size(), 1u);
  EXPECT_EQ(layout.pieces[0].glyphs.size(), c.text.size());
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceWidthTest,
                         ::testing::Values(DeviceWidthCase{u"Hello, world", 12, 0, 10},
                                           DeviceWidthCase{u"12 + 34 = 46", 24, 0, 10},
                                           DeviceWidthCase{u"ends in spaces   ", 13.5, 0, 10},
                                           DeviceWidthCase{u"spaced", 20, 2, 8},  // letter spacing from SWF 8
                                           DeviceWidthCase{u"spaced", 20, 2, 7},  // ignored before
                                           DeviceWidthCase{u"\u00A0\u3000\t", 17, 0, 10}));

TEST(DeviceTextTest, SpacesAdvanceByWholePixels) {
  DeviceFace f;
  ASSERT_NE(f.font, nullptr);
  DeviceRunLayout layout = measureDeviceRun(f.font, 13, u"a  b", 0, 10, nullptr);
  ASSERT_EQ(layout.pieces.size(), 1u);
  const std::vector<double>& pens = layout.pieces[0].pens;
  ASSERT_EQ(pens.size(), 4u);
  // After a space the pen is on a whole pixel; after a letter it need not be.
  EXPECT_EQ(pens[2], std::floor(pens[2]));
  EXPECT_EQ(pens[3], std::floor(pens[3]));
  EXPECT_NE(pens[1], std::floor(pens[1]));
}

TEST(DeviceTextTest, FormatMetricsComeFromThePlatformFontsLineMetrics) {
  std::vector<uint8_t> bytes = test::readFileBytes(kDeviceDejaVuPath);
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  CTFontRef font = CTFontCreateWithName("DejaVu Sans", 30);
  ASSERT_NE(font, nullptr);
  DeviceFormatMetrics m = deviceFormatMetrics(font);
  EXPECT_EQ(m.ascent, int32_t(30.0 * ref.face->ascender / ref.face->units_per_EM));
  EXPECT_EQ(m.descent, int32_t(std::fabs(30.0 * ref.face->descender / ref.face->units_per_EM)));
  EXPECT_EQ(m.tabUnit, 30);
  CTFontRelease(font);
  EXPECT_EQ(deviceFormatMetrics(nullptr).ascent, 0);
  EXPECT_EQ(measureDeviceRun(nullptr, 30, u"x", 0, 10, nullptr).width, 0);
}
#endif

TEST(DeviceTextTest, CharactersTheFaceLacksComeFromTheFallbackFont) {
  DeviceFace f;
  ASSERT_NE(f.font, nullptr);
  SystemDeviceFallback fallback(f.cache, "ja");
  DeviceRunLayout layout = measureDeviceRun(f.font, 20, u"a\u4E00b", 0, 10, &fallback);
  // Three pieces: the face, the ideograph's font, the face again.
  ASSERT_EQ(layout.pieces.size(), 3u);
  EXPECT_EQ(layout.pieces[0].font, f.font);
  EXPECT_NE(layout.pieces[1].font, f.font);
  EXPECT_NE(layout.pieces[1].glyphs[0], 0);
  EXPECT_EQ(layout.pieces[2].font, f.font);
  // Each piece starts where the one before ended; a full-width ideograph is about an em.
  EXPECT_GT(layout.pieces[2].origin - layout.pieces[1].origin, 18);
  EXPECT_LT(layout.pieces[2].origin - layout.pieces[1].origin, 22);
  // Without a fallback the face's glyph 0 stands in.
  DeviceRunLayout plain = measureDeviceRun(f.font, 20, u"a\u4E00b", 0, 10, nullptr);
  ASSERT_EQ(plain.pieces.size(), 1u);
  EXPECT_EQ(plain.pieces[0].glyphs[1], 0);
  // The script forms of Chinese search by region.
  EXPECT_EQ(SystemDeviceFallback(f.cache, "zh-Hans").language(), "zh-CN");
  EXPECT_EQ(SystemDeviceFallback(f.cache, "ZH-HANT").language(), "zh-TW");
  EXPECT_EQ(SystemDeviceFallback(f.cache, "de-CH").language(), "de-CH");
}

// The shaping tool's glyph ids and positions for `text` at the font's own
// units (what a size of one unit per pixel at units-per-em gives).
std::string shapingToolOutput(const std::string& font, const std::string& text) {
  std::string command = "hb-shape --no-glyph-names --no-clusters '" + font + "' '" + text + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(DeviceTextTest, LinesAreShapedAsTheShapingToolShapesThem) {
  const std::string expected = shapingToolOutput(kDeviceDejaVuPath, "AVAfi Wo.");
  ASSERT_FALSE(expected.empty()) << "hb-shape (libharfbuzz-bin) is needed";
  CTFontRef font = CTFontCreateWithName("DejaVu Sans", 2048);  // DejaVu's units per em
  ASSERT_NE(font, nullptr);
  const std::u16string text = u"AVAfi Wo.";
  double advance = 0;
  std::vector<CTLineGlyph> glyphs = CTLineCreateGlyphs(font, text.data(), text.size(), &advance);
  // "[gid=+advance|...]" with offsets as "@x,y" when not zero.
  std::string ours = "[";
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const double next = i + 1 < glyphs.size() ? glyphs[i + 1].x : advance;
    ours += (i ? "|" : "") + std::to_string(glyphs[i].glyph) + "+" + std::to_string(std::lround(next - glyphs[i].x));
  }
  ours += "]";
  EXPECT_EQ(ours, expected);
  CTFontRelease(font);
}

TEST(DeviceTextTest, LinesDrawIntoTheBitmapContext) {
  CTFontRef font = CTFontCreateWithName("dejavu sans", 24);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(CTFontCopyFamilyName(font), "DejaVu Sans");
  EXPECT_EQ(CTFontCopyPostScriptName(font), "DejaVuSans");
  EXPECT_NEAR(CTFontGetAscent(font) + CTFontGetDescent(font), 24 * 1.164, 2);
  constexpr int32_t kW = 160, kH = 40;
  std::vector<uint32_t> pixels(size_t(kW) * kH, 0xFFFFFFFFu);
  CGBitmapContext context = CGBitmapContextCreate(pixels.data(), kW, kH, kW);
  const std::u16string text = u"Hag 12";
  const double advance = CTLineDraw(font, text.data(), text.size(), 0xFF2040C0u, context, 10.5, 28);
  // Ink lies between the pen and the advance, over the baseline's ascent.
  int32_t left = kW, right = -1, top = kH, bottom = -1;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      if (pixels[size_t(y) * kW + x] != 0xFFFFFFFFu) {
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
  EXPECT_GE(left, 10);
  EXPECT_LE(left, 13);
  EXPECT_NEAR(right, 10.5 + advance, 3);
  EXPECT_NEAR(top, 28 - 0.73 * 24, 2);  // the cap height of "H"
  EXPECT_GT(bottom, 28);                // the descender of "g"
  // The colour, opaque where covered.
  bool solid = false;
  for (uint32_t p : pixels) solid |= p == 0xFF2040C0u;
  EXPECT_TRUE(solid);
  // For the eye: the line as a grey picture.
  std::vector<uint8_t> grey(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) grey[i] = uint8_t(pixels[i] >> 8);
  test::writeGreyPng("device_text_line.png", kW, kH, grey);
  // A clip keeps drawing inside it.
  std::vector<uint32_t> clipped(size_t(kW) * kH, 0);
  CGBitmapContext narrow = CGBitmapContextCreate(clipped.data(), kW, kH, kW);
  narrow.clipX1 = 30;
  CTLineDraw(font, text.data(), text.size(), 0xFF000000u, narrow, 10, 28);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 30; x < kW; ++x) ASSERT_EQ(clipped[size_t(y) * kW + x], 0u);
  CTFontRelease(font);
  // Names that are not installed give no font; no substitute.
  EXPECT_EQ(CTFontCreateWithName("Surely Not Installed Face", 12), nullptr);
  EXPECT_EQ(CTFontCreateWithName("", 12), nullptr);
  EXPECT_EQ(CTFontCreateWithName("DejaVu Sans", 0), nullptr);
}

TEST(DeviceTextTest, BoldAndItalicFacesOfAFamily) {
  CTFontRef bold = CTFontCreateWithName("DejaVu Sans", 12, true, false);
  CTFontRef italic = CTFontCreateWithName("DejaVu Sans", 12, false, true);
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(italic, nullptr);
  EXPECT_EQ(CTFontCopyPostScriptName(bold), "DejaVuSans-Bold");
  EXPECT_EQ(CTFontCopyPostScriptName(italic), "DejaVuSans-Oblique");
  CTFontRelease(bold);
  CTFontRelease(italic);
  EXPECT_EQ(fontNameForCharacter(u'A', "en").empty(), false);
  EXPECT_EQ(fontNameForCharacter(0x10FFFE, "en"), "");  // a noncharacter no font has
}

// A name is an installed face exactly; a family of the device's own this host lacks (or one of its faces by
// PostScript name, in that face's style) is the installed face of its class and language, which has the family's
// script; any other name is nothing. An empty family: this machine's configuration prefers a face the test does
// not fix (a Chinese face has kana and hangul too).
TEST(DeviceTextTest, TheDevicesOwnFamiliesAreTheFacesOfTheirLanguage) {
  struct Row {
    const char* name;
    const char* family;      ///< nullptr: no font.
    const char* postScript;  ///< "": not checked.
    char16_t sample;
    bool isFamily;  ///< Whether the name is a family's, which the installed families answer.
  };
  const Row rows[] = {
      {"DejaVu Sans", "DejaVu Sans", "DejaVuSans", u'A', true},
      {"DejaVuSans-Bold", "DejaVu Sans", "DejaVuSans-Bold", u'A', false},
      {"Noto Sans CJK JP", "Noto Sans CJK JP", "NotoSansCJKjp-Regular", u'\u3042', true},
      {"Times New Roman", "Liberation Serif", "LiberationSerif", u'A', true},
      {"times new roman", "Liberation Serif", "LiberationSerif", u'A', true},
      {"TimesNewRomanPS-BoldMT", "Liberation Serif", "LiberationSerif-Bold", u'A', false},
      {"Courier New", "Liberation Mono", "LiberationMono", u'A', true},
      {"Heiti SC", "Noto Sans CJK SC", "NotoSansCJKsc-Regular", u'\u4E2D', true},
      {"STHeitiSC-Medium", "Noto Sans CJK SC", "NotoSansCJKsc-Bold", u'\u4E2D', false},
      {"Heiti TC", "Noto Sans CJK TC", "", u'\u4E2D', true},
      {"Hiragino Kaku Gothic ProN", "", "", u'\u3042', true},
      {"HiraKakuProN-W3", "", "", u'\u3042', false},
      {"Heiti K", "", "", u'\uAC00', true},
      {"AppleSDGothicNeo-Regular", "", "", u'\uAC00', false},
      {"Thonburi", "Noto Sans Thai", "", u'\u0E01', true},
      {"Devanagari Sangam MN", "Noto Sans Devanagari", "", u'\u0915', true},
      {"Tamil Sangam MN", "Noto Sans Tamil", "", u'\u0B95', true},
      {"Surely Not Installed Face", nullptr, "", 0, false},
      {"Heiti", nullptr, "", 0, false},  // no near names
      {"Heiti SC Bold", nullptr, "", 0, false},
      {"", nullptr, "", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CTFontRef font = CTFontCreateWithName(row.name, 24);
    std::u16string wide(row.name, row.name + std::char_traits<char>::length(row.name));
    CFStringRef name = CFStringCreateWithCharacters(wide.data(), wide.size());
    CGFontRef tables = CGFontCreateWithFontName(name);
    CFRelease(name);
    // The table reader finds what the text fonts find; the installed families answer family names only.
    EXPECT_EQ(tables != nullptr, row.family != nullptr);
    EXPECT_EQ(fontFamilyInstalled(row.name), row.isFamily);
    if (tables) {
      CFDataRef cmap = CGFontCopyTableForTag(tables, 0x636D6170u);  // 'cmap'
      EXPECT_NE(cmap, nullptr);
      CFRelease(cmap);
      CGFontRelease(tables);
    }
    if (!row.family) {
      EXPECT_EQ(font, nullptr);
      CTFontRelease(font);
      continue;
    }
    ASSERT_NE(font, nullptr);
    if (*row.family) {
      EXPECT_EQ(CTFontCopyFamilyName(font), row.family);
    }
    if (*row.postScript) {
      EXPECT_EQ(CTFontCopyPostScriptName(font), row.postScript);
    }
    // The face shows the family's script.
    std::vector<CTLineGlyph> glyphs = CTLineCreateGlyphs(font, &row.sample, 1, nullptr);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_NE(glyphs[0].glyph, 0u);
    CTFontRelease(font);
  }
  // A family asked for in a style is the stand-in's face of that style.
  CTFontRef bold = CTFontCreateWithName("Times New Roman", 12, true, false);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(CTFontCopyPostScriptName(bold), "LiberationSerif-Bold");
  CTFontRelease(bold);
}

// Text-engine runs come shaped: glyph ids at their own positions draw as a line of the same glyphs does.
TEST(DeviceTextTest, ShapedGlyphsDrawAtTheirPositions) {
  CTFontRef font = CTFontCreateWithName("DejaVu Sans", 20);
  ASSERT_NE(font, nullptr);
  const std::u16string text = u"Wo12";
  double advance = 0;
  std::vector<CTLineGlyph> line = CTLineCreateGlyphs(font, text.data(), text.size(), &advance);
  std::vector<uint32_t> ids;
  std::vector<double> positions;
  for (const CTLineGlyph& g : line) ids.push_back(g.glyph), positions.push_back(g.x), positions.push_back(g.y);
  constexpr int32_t kW = 100, kH = 30;
  std::vector<uint32_t> a(size_t(kW) * kH, 0), b(size_t(kW) * kH, 0);
  CGBitmapContext ca = CGBitmapContextCreate(a.data(), kW, kH, kW), cb = CGBitmapContextCreate(b.data(), kW, kH, kW);
  CTLineDraw(font, text.data(), text.size(), 0xFF000000u, ca, 5.25, 22);
  CTFontDrawGlyphs(font, ids.data(), positions.data(), ids.size(), 0xFF000000u, cb, 5.25, 22);
  EXPECT_EQ(a, b);
  EXPECT_NE(std::count(a.begin(), a.end(), 0u), ptrdiff_t(a.size()));
  CTFontRelease(font);
}

// Glyphs come from coverage images made once per quarter-pixel offset: a
// line moved by whole pixels draws the same pixels moved, one moved by a
// quarter pixel draws others, and drawing it again (now from the images)
// gives the first picture exactly.
TEST(DeviceTextTest, GlyphImagesFollowQuarterPixelPositions) {
  CTFontRef font = CTFontCreateWithName("DejaVu Sans", 17);
  ASSERT_NE(font, nullptr);
  const std::u16string text = u"Rag 4+7";
  constexpr int32_t kW = 120, kH = 30;
  auto draw = [&](double x) {
    std::vector<uint32_t> pixels(size_t(kW) * kH, 0);
    CGBitmapContext c = CGBitmapContextCreate(pixels.data(), kW, kH, kW);
    CTLineDraw(font, text.data(), text.size(), 0xFF000000u, c, x, 21);
    return pixels;
  };
  const std::vector<uint32_t> first = draw(5.25), again = draw(5.25), moved = draw(8.25), quarter = draw(5.5);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, quarter);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x + 3 < kW; ++x)
      ASSERT_EQ(first[size_t(y) * kW + x], moved[size_t(y) * kW + x + 3]) << x << "," << y;
  CTFontRelease(font);
}

}  // namespace
}  // namespace qz
