// Lines a TextBlock makes from one text element, against Pango laying out the same text in the same installed
// font, size and width: where each line starts, and how wide the last line is. One row per script: English,
// Hebrew among English words, Arabic, Devanagari, Japanese and Thai. Each script's first line is also drawn
// through BitmapData.draw (the CPU renderer) and written as a PNG under text-lines/ in the test's folder.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

#if defined(QZ_HAVE_PANGO)
#include <pango/pangoft2.h>
#endif

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

constexpr double kSizePx = 16;

struct ScriptRow {
  const char* name;
  const char* family;    ///< Pango's name of the font.
  const char* fontName;  ///< The same font as a FontDescription names a device font (its full or PostScript name).
  const char16_t* text;
  double width;
  /// Where our lines start when they differ from Pango's by a rule of the engine's own, else empty.
  std::vector<int32_t> ownStarts;
};

const ScriptRow kRows[] = {
    {"english", "DejaVu Sans", "DejaVu Sans", u"The morning river ran quietly past the old mill, and people walked along it.", 180, {}},
    // Soft hyphens: a line may end inside a word, shown with a hyphen.
    {"softHyphens", "DejaVu Sans", "DejaVu Sans",
     u"Extra\u00ADor\u00ADdi\u00ADnary hy\u00ADphen\u00ADation of\u00ADten ap\u00ADpears in nar\u00ADrow "
     u"col\u00ADumns of text.",
     110, {}},
    {"hebrewMixed", "DejaVu Sans", "DejaVu Sans",
     u"Today \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD means peace, \u05E1\u05E4\u05E8 is a book.", 150, {}},
    {"arabic", "Noto Sans Arabic", "NotoSansArabic-Regular",
     u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0648\u0631\u062D\u0645\u0629 "
     u"\u0627\u0644\u0644\u0647 \u0648\u0628\u0631\u0643\u0627\u062A\u0647",
     120, {}},
    {"devanagari", "Noto Sans Devanagari", "NotoSansDevanagari-Regular",
     u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E \u0915\u094D\u0937\u092E\u093E "
     u"\u0915\u0930\u0947\u0902 \u0939\u093F\u0902\u0926\u0940 \u092D\u093E\u0937\u093E",
     120, {}},
    {"japanese", "Noto Sans CJK JP", "Noto Sans CJK JP",
     u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3092\u884C\u306B\u5206\u3051\u308B\u3002\u3053\u308C\u306F\u8A66"
     u"\u9A13\u3067\u3059\u3002",
     100, {}},
    {"thai", "Noto Sans Thai", "NotoSansThai-Regular",
     u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E04\u0E23\u0E31\u0E1A \u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 "
     u"\u0E2A\u0E27\u0E22\u0E07\u0E32\u0E21",
     // NOTE: Pango breaks inside the last Thai word (at 23) by a dictionary; the engine's line pairs read Thai
     // letters (class SA) as alphabetic and break only at the spaces.
     100, {0, 12, 20}},
};

#if defined(QZ_HAVE_PANGO)
struct PangoLines {
  std::vector<int32_t> starts;  // UTF-16 indexes
  double lastWidth = 0;
};

PangoLines pangoLines(const ScriptRow& row) {
  PangoLines out;
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(row.text), -1, nullptr, nullptr, nullptr);
  PangoFontMap* map = pango_ft2_font_map_new();
  pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
  PangoContext* context = pango_font_map_create_context(map);
  pango_context_set_round_glyph_positions(context, FALSE);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* description = pango_font_description_from_string(row.family);
  pango_font_description_set_absolute_size(description, kSizePx * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_width(layout, int(row.width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_auto_dir(layout, FALSE);
  pango_layout_set_text(layout, utf8, -1);
  for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next) {
    auto* line = static_cast<PangoLayoutLine*>(l->data);
    glong units = 0;
    gunichar2* before = g_utf8_to_utf16(utf8, line->start_index, nullptr, &units, nullptr);
    g_free(before);
    out.starts.push_back(int32_t(units));
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    out.lastWidth = double(logical.width) / PANGO_SCALE;
  }
  pango_font_description_free(description);
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(map);
  g_free(utf8);
  return out;
}
#endif

class TextLinePangoTest : public test::ApiMessagesTest, public ::testing::WithParamInterface<ScriptRow> {};

TEST_P(TextLinePangoTest, LinesStartWherePangoStartsThem) {
#if !defined(QZ_HAVE_PANGO)
  GTEST_SKIP() << "Pango is not installed";
#else
  const ScriptRow& row = GetParam();
  PangoLines reference = pangoLines(row);
  inPlayer(world.player(), [&] {
    ScriptValue fd = make(kClass_FontDescription, {s(row.fontName)});
    ScriptValue format = make(kClass_ElementFormat, {fd, doubleToValue(core, kSizePx)});
    ScriptValue element = make(kClass_TextElement, {stringToValue(core->internUtf16Chars(row.text)), format});
    ScriptValue block = make(kClass_TextBlock, {element});
    std::vector<int32_t> starts;
    double lastWidth = 0;
    ScriptValue previous = kNullValue;
    for (int32_t k = 0; k < 100; ++k) {
      Multiname m(core->publicNamespaceForCurrentApi(), str("createTextLine"));
      ScriptValue argv[3] = {block, previous, doubleToValue(core, row.width)};
      ScriptValue line = top->callProperty(block, &m, 2, argv, top->dispatchTableOf(block));
      if (isNullValue(line)) break;
      starts.push_back(valueToInt32(get(line, "textBlockBeginIndex")));
      lastWidth = valueToNumber(get(line, "textWidth"));
      EXPECT_LE(valueToNumber(get(line, "textWidth")), row.width + 0.01) << row.name;
      previous = line;
    }
    if (!row.ownStarts.empty()) {
      EXPECT_EQ(starts, row.ownStarts) << row.name;
      EXPECT_NE(reference.starts, row.ownStarts) << row.name << ": the difference is gone";
      return;
    }
    EXPECT_EQ(starts, reference.starts) << row.name;
    // Both measure the same advances: within a pixel over a line.
    EXPECT_NEAR(lastWidth, reference.lastWidth, 1.0) << row.name;
  });
#endif
}

// A PNG of straight ARGB pixels: 8-bit RGBA, no filter.
void writePng(const std::string& path, int32_t width, int32_t height, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> raw;
  for (int32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    for (int32_t x = 0; x < width; ++x) {
      uint32_t p = argb[size_t(y) * size_t(width) + size_t(x)];
      raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
  packed.resize(packedSize);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
    uint32_t n = uint32_t(body.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
    out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
  };
  auto be = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
  std::vector<uint8_t> header = be(uint32_t(width));
  for (uint8_t b : be(uint32_t(height))) header.push_back(b);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", {});
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
}

TEST_P(TextLinePangoTest, TheFirstLineDrawsItsGlyphsWithinItsWidth) {
  const ScriptRow& row = GetParam();
  inPlayer(world.player(), [&] {
    ScriptValue fd = make(kClass_FontDescription, {s(row.fontName)});
    ScriptValue format = make(kClass_ElementFormat, {fd, doubleToValue(core, 24)});
    ScriptValue element = make(kClass_TextElement, {stringToValue(core->internUtf16Chars(row.text)), format});
    ScriptValue line = call(make(kClass_TextBlock, {element}), "createTextLine", {kNullValue, doubleToValue(core, 400)});
    ASSERT_FALSE(isNullValue(line));
    double ascent = valueToNumber(get(line, "ascent")), width = valueToNumber(get(line, "textWidth"));
    const int32_t w = int32_t(std::ceil(width)) + 8, h = int32_t(std::ceil(valueToNumber(get(line, "textHeight")))) + 8;
    Player& player = world.player();
    CurrentSecurityContextScope scope(&player, player.securityRegistry().contextForUrl("app:/main.swf", 30, true));
    ScriptValue bitmap = make(kClass_BitmapData, {intToValue(w), intToValue(h), kTrueValue, intToValue(0)});
    ScriptValue matrix = make(kClass_Matrix, {doubleToValue(core, 1), doubleToValue(core, 0), doubleToValue(core, 0),
                                              doubleToValue(core, 1), doubleToValue(core, 4),
                                              doubleToValue(core, std::round(ascent) + 4)});
    call(bitmap, "draw", {line, matrix});
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    int32_t left = w, right = -1, inked = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint32_t p = uint32_t(valueToInt32(call(bitmap, "getPixel32", {intToValue(x), intToValue(y)})));
        pixels[size_t(y) * size_t(w) + size_t(x)] = p;
        if ((p >> 24) < 0x80) continue;
        ++inked;
        left = std::min(left, x), right = std::max(right, x);
      }
    writePng("text-lines/" + std::string(row.name) + ".png", w, h, pixels);
    // Glyphs were drawn, and their ink lies over the line's advance width (marks may reach a pixel out).
    EXPECT_GT(inked, 20) << row.name;
    EXPECT_GE(left, 4 - 2) << row.name;
    EXPECT_LE(right, 4 + int32_t(std::ceil(width)) + 2) << row.name;
    EXPECT_GT(right - left, width * 0.8) << row.name;
  });
}

INSTANTIATE_TEST_SUITE_P(Scripts, TextLinePangoTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ScriptRow>& info) { return info.param.name; });

}  // namespace
}  // namespace qz
