// One line per complex script shaped through the driver at 30 px and drawn
// with the font engine's glyph images (the CPU text path), above the same
// line placed from hb-shape's glyphs and positions scaled alike: the two
// pictures must be the same pixels. Both are written to
// complex_script_lines.png in the test's working folder for the eye.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ShapingTestFonts.h"
#include "support/text/GreyPng.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/DefaultPositions.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/EngineGlyphImages.h"
#include "text/fonts/FontManager.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/GlyphScaler.h"

namespace qz::textengine::scriptimages {
namespace {

using namespace GlyphBits;
using test::OpenFont;

// Shapes each line twice, in process through a GlyphRun and in an hb-shape subprocess, and reduces
// both results to the same list of Placed glyphs in visual order. drawLine renders each list with
// one shared scaler into a zeroed buffer of its own, at the same row, so the two buffers can be
// compared byte for byte. The test then merges them into one picture, with the reference moved
// down a row. A line whose font does not open is passed over, while an empty hb-shape answer skips
// the whole test.
constexpr int32_t kPixels = 30;
constexpr int kWidth = 640, kLineHeight = 64;

/// A glyph placed on the line: pen and offsets in 1/2048 px, y up.
struct Placed {
  uint32_t glyph;
  // dx and dy shift this glyph alone; ax moves the pen for the glyphs after it.
  int32_t dx, dy, ax;
};

struct LineCase {
  // name and font are not owned: the font path points into the static strings that lineCases
  // keeps.
  const char* name;
  const char* font;
  std::u16string text;
  bool rtl;
  const char* hbFeatures;
};

// Returns the glyphs in visual order, or an empty list when no run can be created.
std::vector<Placed> oursAt(EngineAllocator* allocator, const LineCase& c, EngineFont* font) {
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(allocator, &error, c.rtl ? 1 : 0);
  std::vector<Placed> out;
  if (run == nullptr) return out;
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(c.text.data()), 0, static_cast<int32_t>(c.text.size()),
                       decodeUtf16, 0);
  for (int32_t i = 0; i < run->count; ++i) {
    // Font and size go on each entry before shaping, which takes both from the run. The size is in
    // 1/2048 px: 30 px is 61440.
    run->entries[i].attachment2 = font;
    run->entries[i].pointSize = kPixels * 2048;
  }
  analyseParagraphs(run, 0, run->count);
  // Shaping can merge, split or insert entries, so the count it returns replaces the character
  // count before the entries are read.
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  for (int32_t i = 0; i < run->count; ++i) {
    const GlyphEntry& e = run->entries[i];
    out.push_back({e.glyph, e.extras->xOffset, e.extras->yOffset, e.advance});
  }
  GlyphRun::destroy(run);
  // The run is in logical order, but drawLine moves its pen from left to right, so a right-to-left
  // line is turned round.
  if (c.rtl) std::reverse(out.begin(), out.end());
  return out;
}

// hb-shape's glyphs in visual order, scaled from font units as the driver scales them.
std::vector<Placed> referenceAt(const LineCase& c, EngineFont* font) {
  std::ostringstream command;
  command << "hb-shape --output-format=json --no-glyph-names --cluster-level=1 --features=" << c.hbFeatures << " -u ";
  // One U+ value per UTF-16 unit, so the texts must stay free of surrogate pairs. THAI KO KAI and
  // MAI EK become "U+e01,U+e48".
  for (size_t i = 0; i < c.text.size(); ++i) command << (i ? "," : "") << "U+" << std::hex << uint32_t(c.text[i]);
  command << " " << c.font << " 2>/dev/null";
  std::vector<Placed> out;
  FILE* pipe = popen(command.str().c_str(), "r");
  if (pipe == nullptr) return out;
  std::string json;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) json.append(buffer, n);
  pclose(pipe);
  const int64_t em = unitsPerEm(font);
  // With 1000 units per em, an advance of 500 becomes 500 * 61440 / 1000 = 30720, which is 15 px.
  auto scale = [em](int32_t v) { return scaleRounded(v, kPixels * 2048, em); };
  for (size_t at = json.find('{'); at != std::string::npos; at = json.find('{', at + 1)) {
    uint32_t g = 0;
    int32_t cl = 0, dx = 0, dy = 0, ax = 0, ay = 0;
    // The pattern relies on this exact key order. ay is read only to complete the six fields; an
    // object that yields fewer is dropped.
    if (std::sscanf(json.c_str() + at, "{\"g\":%u,\"cl\":%d,\"dx\":%d,\"dy\":%d,\"ax\":%d,\"ay\":%d}", &g, &cl, &dx, &dy,
                    &ax, &ay) == 6)
      out.push_back({g, scale(dx), scale(dy), scale(ax)});
  }
  return out;
}

// Draws the glyphs from x = 8 px on the baseline of row `row` of the picture.
void drawLine(FontManager& manager, GlyphScaler* scaler, EngineAllocator* allocator, int32_t keyWord,
              const std::vector<Placed>& glyphs, int row, std::vector<uint8_t>& picture) {
  std::vector<EngineRunGlyph> run;
  int32_t pen = 8 * 2048;
  // Row 1 has its baseline at 64 + 44 = 108 px, which leaves 20 px of the row below it for
  // descenders and subscripts.
  const int32_t baseline = (row * kLineHeight + 44) * 2048;
  for (const Placed& p : glyphs) {
    // Offsets count upwards while picture rows count downwards, hence the minus for dy. The
    // offsets do not enter the pen, so a shifted mark leaves the next glyph in place.
    run.push_back({pen + p.dx, baseline - p.dy, static_cast<uint16_t>(p.glyph)});
    pen += p.ax;
  }
  EngineRunStyle style;
  style.size[0] = style.size[3] = kPixels << 16;
  FontKey key;
  key.words[0] = 2;
  // The caller passes k + 1, so cases sharing the manager have different keys, while both lines of
  // one case use the same one.
  key.words[1] = static_cast<uint32_t>(keyWord);
  std::vector<EngineGlyphItem> items =
      FontEngineGlyphRenderer::drawRun(manager, scaler, allocator, key, run.data(), run.size(), style);
  for (EngineGlyphItem& it : items) {
    if (it.image == nullptr) continue;
    for (int y = 0; y < it.image->height; ++y)
      for (int x = 0; x < it.image->width; ++x) {
        const int px = it.x0 + x, py = it.y0 + y;
        // Clipping to the row's own band keeps tall stacks from spilling into a neighbouring line;
        // it also keeps the index inside the picture.
        if (px < 0 || px >= kWidth || py < row * kLineHeight || py >= (row + 1) * kLineHeight) continue;
        uint8_t& dst = picture[static_cast<size_t>(py) * kWidth + px];
        // Overlapping glyphs add up and stop at 255: 200 over 100 gives 255 instead of wrapping to
        // 44.
        dst = static_cast<uint8_t>(std::min(255, dst + it.image->row8(y)[x]));
      }
    // Each non-null image is released once its pixels are copied, so it must not be read after
    // this.
    it.image->release();
  }
}

constexpr const char* kNotoFonts = "/usr/share/fonts/truetype/noto/";

const std::vector<LineCase>& lineCases() {
  static const std::vector<LineCase> cases = [] {
    const std::string noto = kNotoFonts;
    // Static because the cases keep c_str() pointers into it. It is filled completely before the
    // first pointer is taken, since growing the vector could move the strings. The order of the
    // names must match the indices used below.
    static std::vector<std::string> paths;
    for (const char* f : {"NotoNaskhArabic-Regular.ttf", "NotoSansDevanagari-Regular.ttf", "NotoSansBengali-Regular.ttf",
                          "NotoSansTamil-Regular.ttf", "NotoSansKhmer-Regular.ttf", "NotoSansThai-Regular.ttf",
                          "NotoSansLao-Regular.ttf", "NotoSerifTibetan-Regular.ttf"})
      paths.push_back(noto + f);
    // Turns off features hb-shape would apply but the Indic shaper does not ask for; otherwise the
    // lines could differ for that reason alone.
    const char* indic = "-calt,-rclt,-curs";
    return std::vector<LineCase>{
        {"Arabic", paths[0].c_str(), u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", true,
         "-rclt,-dist,-abvm,-blwm,-stch"},
        {"Devanagari", paths[1].c_str(), u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0915\u094D\u0937\u093F \u0930\u094D\u0915\u093F \u0926\u0941\u0928\u093F\u092F\u093E",
         false, indic},
        {"Bengali", paths[2].c_str(), u"\u09AC\u09BE\u0982\u09B2\u09BE \u0995\u09CB \u09B0\u09CD\u0995\u09CD\u09AF", false,
         indic},
        {"Tamil", paths[3].c_str(), u"\u0BA4\u0BAE\u0BBF\u0BB4\u0BCD \u0B95\u0BCA\u0B9F\u0BC8", false, indic},
        {"Khmer", paths[4].c_str(), u"\u1797\u17B6\u179F\u17B6\u1781\u17D2\u1798\u17C2\u179A \u179F\u17D2\u178F\u17D2\u179A\u17B8", false,
         indic},
        {"Thai", paths[5].c_str(), u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 \u0E01\u0E48\u0E33 \u0E1B\u0E35\u0E48", false,
         "-calt,-rclt,-curs,-dist,-abvm,-blwm"},
        {"Lao", paths[6].c_str(), u"\u0E9E\u0EB2\u0EAA\u0EB2\u0EA5\u0EB2\u0EA7 \u0E81\u0EC8\u0EB3", false,
         "-calt,-rclt,-curs,-dist,-abvm,-blwm"},
        {"Tibetan", paths[7].c_str(), u"\u0F56\u0F7C\u0F51\u0F0B\u0F66\u0F90\u0F51\u0F0B \u0F40\u0F77", false,
         "-calt,-rclt,-curs,-dist"},
    };
  }();
  return cases;
}

TEST(ComplexScriptLines, DrawnLikeTheReferenceShaperPlacesThem) {
  qz::test::TestEngineAllocator allocator;
  FontManager manager(10);
  const std::vector<LineCase>& cases = lineCases();
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kLineHeight * 2 * cases.size(), 0);
  int drawn = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const LineCase& c = cases[k];
    OpenFont font(allocator, c.font);
    if (!font.get()) continue;
    const std::vector<Placed> reference = referenceAt(c, font.get());
    if (reference.empty()) GTEST_SKIP() << "hb-shape gave nothing (libharfbuzz-bin missing?)";
    const std::vector<Placed> ours = oursAt(allocator, c, font.get());
    EngineStatus status = 0;
    GlyphScaler* scaler = createGlyphScaler(allocator, &status, font.get(), allocator, kRenderGray, 0);
    ASSERT_NE(scaler, nullptr) << c.name;
    // Both lines are drawn on this even row, in separate buffers; for k = 3 it is row 6, starting
    // at pixel row 384.
    const int row = static_cast<int>(2 * k);
    std::vector<uint8_t> mine(picture.size(), 0), theirs(picture.size(), 0);
    drawLine(manager, scaler, allocator, static_cast<int32_t>(k + 1), ours, row, mine);
    drawLine(manager, scaler, allocator, static_cast<int32_t>(k + 1), reference, row, theirs);
    destroyGlyphScaler(scaler);
    EXPECT_EQ(mine, theirs) << c.name << ": our line and the reference's differ";
    // Two blank buffers would also be equal, so more than 200 pixels must be above half intensity.
    EXPECT_GT(std::count_if(mine.begin(), mine.end(), [](uint8_t v) { return v > 128; }), 200) << c.name << " has ink";
    // The picture: ours on the even row, the reference's below it.
    for (size_t i = 0; i < picture.size(); ++i) {
      picture[i] = std::max(picture[i], mine[i]);
      // One row down is 640 * 64 = 40960 bytes. The bound check stops the last, odd row from being
      // moved past the end; theirs is empty there.
      const size_t below = i + static_cast<size_t>(kWidth) * kLineHeight;
      if (below < picture.size()) picture[below] = std::max(picture[below], theirs[i]);
    }
    ++drawn;
  }
  if (drawn == 0) GTEST_SKIP() << "no Noto fonts (fonts-noto-core missing?)";
  for (uint8_t& v : picture) v = static_cast<uint8_t>(255 - v);  // black on white
  qz::test::writeGreyPng("complex_script_lines.png", kWidth, static_cast<int>(kLineHeight * 2 * cases.size()), picture);
}

}  // namespace
}  // namespace qz::textengine::scriptimages
