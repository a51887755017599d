// Edit-text fields in the movie's embedded fonts: the default format taken
// from the DefineEditText character, lines wrapped and glyphs placed by the
// font's advances (against the reference library's advances of the same
// free font), and the field drawn through its node as outlines and as glyph
// images (against the reference library filling the same unhinted glyphs at
// the same pens), with background and border.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "display/api/NodeEffects.h"
#include "display/list/DisplayNode.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/render/NodeRender.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/EditTextRender.h"
#include "display/text/StaticText.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapDraw.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/GlyphRun.h"
#include "render/raster/RenderContext.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "support/text/ReferenceFace.h"
#include "swf/FontTags.h"
#include "text/fields/TextFieldCore.h"

#if QZ_HAVE_FREETYPE
#include FT_ADVANCES_H
#endif

namespace qz {
namespace {

using test::SwfBuilder;
using test::TestPlayerLink;

const std::string kFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";
const char* const kDejaVuTtf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const swf::FontSource& dejaVu() {
  static const swf::FontSource source = swf::readFontSource(kFonts + "DejaVuSans.glyphs");
  return source;
}

// A movie with DejaVu Sans as font 1 (DefineFont3, every glyph of the source, `fontFlags` added to its
// flags) and the edit text 2.
struct FieldMovie {
  FieldMovie(const swf::EditText& edit, uint8_t version, uint8_t fontFlags = 0) : swf(version) {
    swf::FontTagOptions options;
    std::vector<uint8_t> font = swf::defineFontBody(1, dejaVu(), options);
    font[2] |= fontFlags;  // after the id
    swf.tags.tag(75, font);
    swf.tags.defineEditText(edit);
    ok = swf.open(movie);
    if (ok) test::runToStop(movie);
  }
  CharacterRecord* text() { return movie.findCharacter(2); }

  SwfBuilder swf;
  TestPlayerLink player;
  SwfContent movie{&player};
  bool ok = false;
};

swf::EditText fieldOf(const std::string& text, uint16_t height, int32_t widthTwips, uint16_t extraFlags = 0) {
  swf::EditText e;
  e.id = 2;
  e.bounds = swf::Rect{0, widthTwips, 0, 1600};
  e.flags = uint16_t(0x0100 | 0x0008 | extraFlags);  // embedded fonts, read-only
  e.fontId = 1;
  e.fontHeight = height;
  e.color = swf::Rgba{0, 0, 0, 255};
  e.text = text;
  return e;
}

// A 200-pixel field of `text` in a device font (no embedded one).
swf::EditText deviceFieldOf(const std::string& text, uint16_t extraFlags) {
  swf::EditText e = fieldOf(text, 480, 4000, extraFlags);
  e.flags = uint16_t(e.flags & ~0x0100);
  e.fontId.reset();
  return e;
}

class EditTextDrawTest : public test::TestGCFixture {
 protected:
  static constexpr int32_t kW = 240, kH = 96, kScale = 4;

  DisplayNode* place(FieldMovie& m) {
    DisplayNode* node = DisplayNode::create(gc(), m.text());
    EXPECT_TRUE(node->createTextField());
    return node;
  }

  // The placed field of `node` in the device font `face` at 24 pixels, holding `text`.
  static TextFieldCore& inDeviceFace(DisplayNode* node, const char* face, std::u16string_view text) {
    TextFieldCore& field = *node->textField();
    field.newTextFormat.setFace(face, 10);
    field.newTextFormat.size = -480;
    field.replaceAllUnits(text);
    return field;
  }

  // The field of `m` in a container below a stage node, where a scroll
  // rectangle of the container shows some of its rows.
  struct Contained {
    DisplayNode* stage;
    DisplayNode* holder;
    DisplayNode* node;
  };
  Contained placeInContainer(FieldMovie& m) {
    Contained c{DisplayNode::create(gc()), DisplayNode::create(gc()), place(m)};
    c.stage->linkChildBefore(c.holder, nullptr);
    c.holder->linkChildBefore(c.node, nullptr);
    return c;
  }

  static TransformState quarterPixels() {
    TransformState state;
    TransformState::setIdentity(state, MatrixMode::Fixed16);
    state.matrix.a = state.matrix.d = 0x10000 * kScale / 20;
    return state;
  }

  std::unique_ptr<CpuBitmapSurface> paint(NodeRenderData* data, const std::string& png) {
    auto surface = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
    surface->fill(0);
    RenderContext ctx;
    ctx.setTarget(surface.get(), nullptr, kScale);
    EXPECT_TRUE(ctx.addEdges(data->edges()));
    ctx.paint();
    rastertest::writePng(*surface, png);
    return surface;
  }
};

#if QZ_HAVE_FREETYPE
// The reference's advance of a character in twips at `height`, as the
// font's integer layout measures it (each glyph truncated).
// The advance in fractions of a twip: the field draws with advanced anti-aliasing, which lays it out so.
double referenceAdvance(test::ReferenceFace& ref, char16_t c, uint16_t height) {
  FT_Fixed advance = 0;
  const FT_UInt glyph = FT_Get_Char_Index(ref.face, c);
  EXPECT_EQ(FT_Get_Advance(ref.face, glyph, FT_LOAD_NO_SCALE, &advance), 0);
  return double(height) * double(advance) / ref.face->units_per_EM;
}

// Wrapping by the reference's advances: the longest run of words (each with
// its trailing space) whose width without that space fits the text width.
std::vector<std::u16string> referenceLines(test::ReferenceFace& ref, const std::u16string& text, uint16_t height,
                                           int32_t room) {
  std::vector<std::u16string> lines;
  std::u16string line;
  double width = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(u' ', i);
    const size_t end = j == std::u16string::npos ? text.size() : j;
    double word = 0;
    for (size_t k = i; k < end; ++k) word += referenceAdvance(ref, text[k], height);
    if (!line.empty() && width + word > room) {
      lines.push_back(line);
      line.clear();
      width = 0;
    }
    line += text.substr(i, end - i);
    width += word;
    if (j != std::u16string::npos) {
      line += u' ';
      width += referenceAdvance(ref, u' ', height);
    }
    i = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST_F(EditTextDrawTest, LinesWrapAndGlyphsSitByTheFontsAdvances) {
  std::vector<uint8_t> ttf = swf::readFileBytes(kDejaVuTtf);
  test::ReferenceFace ref(ttf.data(), ttf.size());
  ASSERT_NE(ref.face, nullptr);
  struct Case {
    const char* name;
    uint16_t height;
    int32_t width;
  };
  const std::u16string text = u"Seven plus five is twelve, and 12 + 34 = 46 makes forty-six in all.";
  for (const Case& c : {Case{"small", 160, 3000}, Case{"body", 240, 4000}, Case{"title", 720, 6000},
                        Case{"huge", 1440, 9000}}) {
    SCOPED_TRACE(c.name);
    std::string bytes(text.begin(), text.end());
    FieldMovie m(fieldOf(bytes, c.height, c.width, 0x0040 | 0x0020), 10);
    ASSERT_TRUE(m.ok);
    DisplayNode* node = place(m);
    TextFieldCore& field = *node->textField();
    field.updateLayout();
    EXPECT_TRUE(field.usesEmbeddedFonts());
    // The text rectangle is the bounds inset by 40 twips.
    EXPECT_EQ(field.textRect.xmin, 40);
    EXPECT_EQ(field.textRect.xmax, c.width - 40);
    const std::vector<std::u16string> expected = referenceLines(ref, text, c.height, c.width - 80);
    ASSERT_EQ(field.lineCount(), int32_t(expected.size()));
    for (int32_t i = 0; i < field.lineCount(); ++i) {
      std::u16string got;
      for (const CharRecord& r : field.lines[size_t(i)]->chars) got += char16_t(r.code);
      EXPECT_EQ(got, expected[size_t(i)]) << "line " << i;
      // Each character's x is the sum of the reference's advances before it (the font's own units round them).
      double x = 40;
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(double(field.charX(i, int32_t(k))), x, 1.0) << "line " << i << " char " << k;
        x += referenceAdvance(ref, got[k], c.height);
      }
    }
    // Line metrics: the font's ascent and descent at the height.
    const FieldLineMetrics lm = field.lineMetrics(0);
    EXPECT_EQ(lm.ascent, int32_t(int64_t(c.height) * ref.face->ascender / ref.face->units_per_EM));
    EXPECT_EQ(lm.descent, int32_t(int64_t(c.height) * -ref.face->descender / ref.face->units_per_EM));
    EXPECT_FALSE(m.player.aborted);
  }
}

// The reference: each glyph's unhinted outline at the field's pens filled into one coverage canvas.
std::vector<int> referenceCanvas(test::ReferenceFace& ref, TextFieldCore& field, uint16_t height, int32_t w,
                                 int32_t h, double pixelsPerTwip) {
  std::vector<int> expected(size_t(w) * h, 0);
  EXPECT_EQ(FT_Set_Char_Size(ref.face, 0, FT_F26Dot6(std::lround(height / 20.0 * pixelsPerTwip * 20 * 64)), 72, 72),
            0);
  int64_t y = field.textRect.ymin;
  for (int32_t i = 0; i < field.lineCount(); ++i) {
    const FieldLineMetrics lm = field.lineMetrics(i);
    // The drawing pass stops at the first line below the text rectangle.
    if (i > 0 && y + lm.ascent + lm.descent > field.textRect.ymax) break;
    const double baseline = double(y + lm.ascent) * pixelsPerTwip;
    const FieldLine& line = *field.lines[size_t(i)];
    for (int32_t k = 0; k < line.count(); ++k) {
      const char16_t c = char16_t(line.chars[size_t(k)].code);
      if (c == u' ' || c == u'\r' || c == u'\n') continue;
      EXPECT_EQ(FT_Load_Char(ref.face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      FT_Outline* outline = &ref.face->glyph->outline;
      const double penX = field.charX(i, k) * pixelsPerTwip;
      FT_Outline_Translate(outline, FT_Pos(std::lround(penX * 64)), FT_Pos(std::lround((h - baseline) * 64)));
      const std::vector<uint8_t> canvas = test::fillOutline(ref.library, outline, w, h);
      for (size_t p = 0; p < canvas.size() && p < expected.size(); ++p)
        expected[p] = std::min(255, expected[p] + canvas[p]);
    }
    y += lm.height;
  }
  return expected;
}

TEST_F(EditTextDrawTest, TheFieldDrawsLikeTheReferenceLibrary) {
  std::vector<uint8_t> ttf = swf::readFileBytes(kDejaVuTtf);
  test::ReferenceFace ref(ttf.data(), ttf.size());
  ASSERT_NE(ref.face, nullptr);
  struct Case {
    const char* name;
    uint8_t version;  // SWF 7 draws outlines; SWF 10 glyph images
    uint16_t height;
    double below;  // difference per unit of reference ink; a pixel's shift gives 0.5 to 1
  };
  for (const Case& c : {Case{"outlines_12px", 7, 240, 0.2}, Case{"outlines_24px", 7, 480, 0.12},
                        Case{"images_12px", 10, 240, 0.22}, Case{"images_24px", 10, 480, 0.18}}) {
    SCOPED_TRACE(c.name);
    FieldMovie m(fieldOf("Seven plus five is twelve: 7 + 5 = 12", c.height, 4600, 0x0040 | 0x0020), c.version);
    ASSERT_TRUE(m.ok);
    DisplayNode* node = place(m);
    NodeRenderData* data = renderEditText(node, quarterPixels(), kScale, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<StaticTextRenderData*>(data)->run != nullptr, c.version >= 8) << "glyph images";
    EXPECT_FALSE(m.player.aborted);
    auto surface = paint(data, std::string("edittext_") + c.name);
    const std::vector<int> expected = referenceCanvas(ref, *node->textField(), c.height, kW, kH, 1 / 20.0);
    // The difference per unit of the reference's ink: edges soften, glyphs stay where they are.
    double difference = 0, ink = 0, ourInk = 0;
    int covered = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int ours = int(surface->row32(y)[x] >> 24), theirs = expected[size_t(y) * kW + x];
        difference += std::abs(ours - theirs);
        ink += theirs;
        ourInk += ours;
        covered += theirs > 128;
      }
    EXPECT_GT(covered, 100);
    EXPECT_LT(difference / ink, c.below) << difference / ink;
    EXPECT_NEAR(ourInk / ink, 1.0, 0.15);
  }
}
#endif

// A font for small text snaps its runs to whole pixels: at a render scale
// of 2 or more each outline glyph sits on a whole device pixel, so the field
// placed a quarter pixel further right draws the same pixels. A font without
// the flag moves with the field.
TEST_F(EditTextDrawTest, SmallTextOutlinesSitOnWholePixels) {
  constexpr uint8_t kSmallText = 0x20;
  for (const bool small : {true, false}) {
    SCOPED_TRACE(small ? "small text" : "plain");
    FieldMovie m(fieldOf("12 + 34 = 46", 240, 4600), 7, small ? kSmallText : 0);
    ASSERT_TRUE(m.ok);
    DisplayNode* node = place(m);
    auto drawnAt = [&](int32_t tx, const char* png) {
      TransformState state = quarterPixels();
      state.matrix.tx = tx;
      NodeRenderData* data = renderEditText(node, state, kScale, 0);
      EXPECT_NE(data, nullptr);
      std::vector<uint32_t> pixels;
      if (!data) return pixels;
      EXPECT_EQ(static_cast<StaticTextRenderData*>(data)->run, nullptr) << "outlines";
      auto surface = paint(data, png);
      for (int32_t y = 0; y < kH; ++y) pixels.insert(pixels.end(), surface->row32(y), surface->row32(y) + kW);
      return pixels;
    };
    // 40 rasteriser units are 10 pixels; 41 a quarter pixel more, which a whole pixel's rounding takes back.
    const std::vector<uint32_t> whole = drawnAt(40, small ? "edittext_small_whole" : "edittext_plain_whole");
    const std::vector<uint32_t> quarter = drawnAt(41, small ? "edittext_small_quarter" : "edittext_plain_quarter");
    ASSERT_EQ(whole.size(), quarter.size());
    EXPECT_EQ(whole == quarter, small);
    EXPECT_NE(std::count(whole.begin(), whole.end(), 0u), std::ptrdiff_t(whole.size())) << "ink";
  }
}

// A field in a container whose scroll rectangle shows only some of its
// rows: the glyphs of lines wholly outside those rows are not drawn, those
// of the lines that show are drawn as without culling; once the rectangle
// shows more, the field's kept render data is drawn again with every line.
TEST_F(EditTextDrawTest, LinesOutsideTheScrollRectangleAreCulledUntilTheyShow) {
  FieldMovie m(fieldOf("1\r2\r3\r4\r5", 240, 1200, 0x0020), 7);  // multiline
  ASSERT_TRUE(m.ok);
  const Contained placed = placeInContainer(m);
  DisplayNode *holder = placed.holder, *node = placed.node;
  TextFieldCore& field = *node->textField();
  // Each line's ink, per band of rows from its top to its descent.
  auto inkPerLine = [&](NodeRenderData* data, const char* png) {
    std::vector<int64_t> ink;
    auto surface = paint(data, png);
    int64_t y = field.textRect.ymin;
    for (int32_t i = 0; i < field.lineCount(); ++i) {
      const FieldLineMetrics lm = field.lineMetrics(i);
      int64_t sum = 0;
      for (int64_t row = y / 20; row < (y + lm.ascent + lm.descent) / 20 && row < kH; ++row)
        for (int32_t x = 0; x < kW; ++x) sum += surface->row32(int32_t(row))[x] >> 24;
      ink.push_back(sum);
      y += lm.height;
    }
    return ink;
  };
  NodeRenderData* whole = renderNode(node, quarterPixels(), kScale, 0, false, nullptr);
  ASSERT_NE(whole, nullptr);
  const std::vector<int64_t> all = inkPerLine(whole, "edittext_unculled");
  ASSERT_EQ(all.size(), 5u);
  for (int64_t v : all) EXPECT_GT(v, 0);
  // Rows 600 to 1100 twips show: lines of about 280 twips from 40 show from the third to the fourth.
  NodeEffects& fx = writableNodeEffects(holder);
  fx.flags |= NodeEffects::kScrollRect;
  fx.scrollY = 600;
  fx.scrollHeight = 500;
  // Data made before there was a scroll rectangle draws every line: it stays current.
  EXPECT_TRUE(editTextRenderDataCurrent(node, whole));
  node->setRenderCache(nullptr);
  NodeRenderData* culled = renderNode(node, quarterPixels(), kScale, 0, false, nullptr);
  ASSERT_NE(culled, nullptr);
  EXPECT_TRUE(editTextRenderDataCurrent(node, culled));
  EXPECT_EQ(inkPerLine(culled, "edittext_culled"), (std::vector<int64_t>{0, 0, all[2], all[3], 0}));
  // The rectangle scrolls up and grows: the data kept is not current, and the field draws every line again.
  fx.scrollY = 0;
  fx.scrollHeight = 1600;
  EXPECT_FALSE(editTextRenderDataCurrent(node, culled));
  NodeRenderData* again = renderNode(node, quarterPixels(), kScale, 0, false, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(inkPerLine(again, "edittext_shown_again"), all);
}

// A draw of the field into a bitmap is not seen through the scroll
// rectangle of a container above it: every line shows, as when there is no
// rectangle, whatever rows the stage shows. Embedded and device fonts.
TEST_F(EditTextDrawTest, ADrawOfTheFieldIsNotCulledByAScrollRectangleAboveIt) {
  for (const bool embedded : {true, false}) {
    SCOPED_TRACE(embedded ? "embedded font" : "device font");
    swf::EditText edit = fieldOf("1\r2\r3\r4\r5", 240, 1200, 0x0020);  // multiline
    if (!embedded) edit.flags &= uint16_t(~0x0100);
    FieldMovie m(edit, 7);
    ASSERT_TRUE(m.ok);
    const Contained placed = placeInContainer(m);
    DisplayNode *holder = placed.holder, *node = placed.node;
    constexpr int32_t kBitmapW = 64, kBitmapH = 96;
    auto drawn = [&](const std::string& png) {
      node->setRenderCache(nullptr);
      bitmap::CoreRef bmp(bitmap::BitmapDataCore::createBlank(kBitmapW, kBitmapH, true, 0, 13));
      auto subtree = drawableSubtree(node);
      EXPECT_TRUE(bitmap::drawSubtree(bmp.get(), *subtree, nullptr, nullptr, nullptr, nullptr, false, nullptr).ok());
      auto surface = CpuBitmapSurface::create(kBitmapW, kBitmapH, kPixelPremultiplied32);
      std::vector<uint32_t> pixels;
      for (int32_t y = 0; y < kBitmapH; ++y) {
        pixels.insert(pixels.end(), bmp->row(y), bmp->row(y) + kBitmapW);
        std::copy(bmp->row(y), bmp->row(y) + kBitmapW, surface->row32(y));
      }
      rastertest::writePng(*surface, png + (embedded ? "_embedded" : "_device"));
      return pixels;
    };
    // Ink in rows [from, to) of the bitmap's pixels.
    auto inkIn = [&](const std::vector<uint32_t>& px, int32_t from, int32_t to) {
      int64_t sum = 0;
      for (int32_t y = from; y < to; ++y)
        for (int32_t x = 0; x < kBitmapW; ++x) sum += px[size_t(y) * kBitmapW + size_t(x)] >> 24;
      return sum;
    };
    const std::vector<uint32_t> plain = drawn("edittext_draw_plain");
    ASSERT_GT(inkIn(plain, 0, 25), 0) << "the first lines";
    ASSERT_GT(inkIn(plain, 58, kBitmapH), 0) << "the last line";
    // On the stage only rows 600 to 1100 twips (about the third and fourth lines) show.
    NodeEffects& fx = writableNodeEffects(holder);
    fx.flags |= NodeEffects::kScrollRect;
    fx.scrollY = 600;
    fx.scrollHeight = 500;
    EXPECT_EQ(drawn("edittext_draw_below_scroll_rect"), plain);
  }
}

TEST_F(EditTextDrawTest, BackgroundAndBorderLieUnderTheText) {
  // A bordered field draws its background too (white under a black frame).
  FieldMovie m(fieldOf("Hi", 480, 1200, 0x0800), 7);
  ASSERT_TRUE(m.ok);
  DisplayNode* node = place(m);
  TextFieldCore& field = *node->textField();
  EXPECT_NE(field.flags & TextFieldCore::kDrawBackground, 0u);
  NodeRenderData* data = renderEditText(node, quarterPixels(), kScale, 0);
  ASSERT_NE(data, nullptr);
  auto surface = paint(data, "edittext_border");
  auto px = [&](int32_t x, int32_t y) { return surface->row32(y)[x]; };
  // Bounds 0..1200 x 0..1600 twips: 60 x 80 pixels.
  EXPECT_EQ(px(30, 70), 0xFFFFFFFFu);  // background inside
  EXPECT_EQ(px(0, 40), 0xFF000000u);   // left border
  EXPECT_EQ(px(59, 40), 0xFF000000u);  // right border
  EXPECT_EQ(px(30, 0), 0xFF000000u);   // top border
  EXPECT_EQ(px(30, 79), 0xFF000000u);  // bottom border
  EXPECT_EQ(px(100, 40), 0u);          // outside
}

TEST_F(EditTextDrawTest, TheDefinitionGivesTheDefaultFormat) {
  struct Case {
    const char* name;
    uint16_t flags;
    bool withFont;
    const char* face;
    int32_t size;
  };
  for (const Case& c : {Case{"font", 0, true, "DejaVu Sans", -480}, Case{"noFont", 0, false, "Times New Roman", -240}}) {
    SCOPED_TRACE(c.name);
    swf::EditText e = fieldOf("x", 480, 1200, c.flags);
    if (!c.withFont) e.fontId.reset();
    e.color = swf::Rgba{10, 20, 30, 255};
    FieldMovie m(e, 10);
    ASSERT_TRUE(m.ok);
    DisplayNode* node = place(m);
    const ECharFormat& f = node->textField()->newTextFormat;
    const PryleString& face = f.font->faceFor(10);
    EXPECT_EQ(std::string(face.text(), size_t(face.length())), c.face);
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.color, 0xFF0A141Eu);
  }
}

// The line-break language of a placed field comes from its font: the
// language byte of a DefineFont3 (from SWF 6 on; below, its Shift-JIS flag
// says Japanese), the language byte of a DefineFontInfo2 record and the
// Shift-JIS flag of an older info record; 1 without a font.
TEST_F(EditTextDrawTest, TheFieldsFontGivesItsLineBreakLanguage) {
  auto put16 = [](std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  // A DefineFont of one empty glyph, and its info record (code 'a').
  auto plainFont = [&] {
    std::vector<uint8_t> b;
    put16(b, 1);
    put16(b, 2);
    b.insert(b.end(), {0x10, 0x00});
    return b;
  };
  auto info = [&](bool second, uint8_t flags, uint8_t language) {
    std::vector<uint8_t> b;
    put16(b, 1);
    const std::string name = "Plain";
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(flags);
    if (second) b.push_back(language);
    b.push_back('a');
    return b;
  };
  struct Case {
    const char* name;
    uint8_t version;
    int kind;  // 0 DefineFont3, 1 DefineFont + DefineFontInfo2, 2 DefineFont + DefineFontInfo, 3 no font
    uint8_t flags, language;
    int32_t expected;
  };
  for (const Case& c : {Case{"none", 10, 0, 0, 0, 0}, Case{"japanese", 10, 0, 0, 2, 2}, Case{"korean", 8, 0, 0, 3, 3},
                        Case{"shiftJisFlagBelow6", 5, 0, 0x40, 4, 2}, Case{"noFlagBelow6", 5, 0, 0, 4, 1},
                        Case{"info2", 10, 1, 0, 5, 5}, Case{"infoShiftJis", 10, 2, 0x40, 0, 2},
                        Case{"infoPlain", 10, 2, 0, 0, 1}, Case{"noFont", 10, 3, 0, 0, 1}}) {
    SCOPED_TRACE(c.name);
    SwfBuilder swf(c.version);
    if (c.kind == 0) {
      swf::FontTagOptions options;
      options.language = c.language;
      std::vector<uint8_t> body = swf::defineFontBody(1, dejaVu(), options);
      body[2] |= c.flags;
      swf.tags.tag(75, body);
    } else if (c.kind < 3) {
      swf.tags.tag(10, plainFont());
      swf.tags.tag(c.kind == 1 ? 62 : 13, info(c.kind == 1, c.flags, c.language));
    }
    swf::EditText e = fieldOf("x", 240, 1200);
    if (c.kind == 3) e.fontId.reset();
    swf.tags.defineEditText(e);
    TestPlayerLink player;
    SwfContent movie{&player};
    ASSERT_TRUE(swf.open(movie));
    test::runToStop(movie);
    DisplayNode* node = DisplayNode::create(gc(), movie.findCharacter(2));
    ASSERT_TRUE(node->createTextField());
    EXPECT_EQ(node->textField()->languageCode, c.expected);
  }
}

// A field in a device font: the platform's text drawn into a picture of the
// field's pixels, placed where the field lies; the same string's run width
// comes from the device renderer's measurement.
TEST_F(EditTextDrawTest, DeviceFontFieldsDrawThroughThePlatformText) {
  FieldMovie m(deviceFieldOf("Seven plus five", 0x0800), 10);
  ASSERT_TRUE(m.ok);
  DisplayNode* node = place(m);
  TextFieldCore& field = inDeviceFace(node, "DejaVu Sans", u"Seven plus five");
  NodeRenderData* data = renderEditText(node, quarterPixels(), kScale, 0);
  ASSERT_NE(data, nullptr);
  auto* text = static_cast<StaticTextRenderData*>(data);
  ASSERT_NE(text->run, nullptr);
  EXPECT_FALSE(text->devicePixels.empty());
  auto surface = paint(data, "edittext_device");
  // Device layout is in pixels: the text rectangle is the bounds inset by 2 pixels.
  EXPECT_EQ(field.textRect.xmin, 2);
  const int32_t width = field.textWidth();
  EXPECT_GT(width, 120);
  EXPECT_LT(width, 220);
  // Ink inside the text's box, the border at the field's edge, nothing right of the text.
  int32_t inside = 0, beyond = 0;
  for (int32_t y = 4; y < 40; ++y)
    for (int32_t x = 3; x < kW; ++x) {
      const uint32_t p = surface->row32(y)[x];
      const bool ink = (p >> 24) > 128 && (p & 0xFF) < 100;
      if (!ink) continue;
      if (x <= width + 4) ++inside;
      else if (x < 199) ++beyond;
    }
  EXPECT_GT(inside, 200);
  EXPECT_EQ(beyond, 0);
  EXPECT_EQ(surface->row32(40)[0], 0xFF000000u);  // the border
}

// An emoji outside the BMP in a device-font field whose face lacks it: the
// field measures it as one character of the device's font for it (not as
// two missing glyphs), and draws it between its neighbours.
TEST_F(EditTextDrawTest, AnEmojiInADeviceFontFieldComesFromTheDevicesFontForIt) {
  FieldMovie m(deviceFieldOf("x", 0), 10);
  ASSERT_TRUE(m.ok);
  DisplayNode* node = place(m);
  TextFieldCore& field = inDeviceFace(node, "Noto Sans", u"a\U0001F600b");  // no emoji of its own
  NodeRenderData* data = renderEditText(node, quarterPixels(), kScale, 0);
  ASSERT_NE(data, nullptr);
  auto surface = paint(data, "edittext_device_emoji");
  // Widths in the drawn field's pixels.
  auto widthOf = [&](std::u16string_view text) {
    field.replaceAllUnits(text);
    field.updateLayout();
    return field.textWidth();
  };
  const int32_t plain = widthOf(u"ab"), withEmoji = widthOf(u"a\U0001F600b"), twoMissing = widthOf(u"a\uFFFF\uFFFFb");
  // A smiling face is about an em (24 pixels) wide, one character; not two missing glyphs.
  EXPECT_GE(withEmoji - plain, 20);
  EXPECT_LE(withEmoji - plain, 27);
  EXPECT_NE(withEmoji, twoMissing);
  // Ink in the emoji's columns: right of the "a", left of the "b".
  const int32_t from = 2 + widthOf(u"a"), to = from + (withEmoji - plain);
  int32_t ink = 0;
  for (int32_t y = 4; y < 40; ++y)
    for (int32_t x = from + 3; x < to - 3 && x < kW; ++x)
      if ((surface->row32(y)[x] >> 24) > 128) ++ink;
  EXPECT_GT(ink, 40) << from << " " << to;
}

// The picture a device-font field drew stays with its node between frames
// until the field's render caches go: the node is then drawn afresh, with
// the same pixels; the display list's release of the node's render data
// lets them go as well.
TEST_F(EditTextDrawTest, ADeviceFieldKeepsItsPictureUntilItsRenderCachesGo) {
  FieldMovie m(deviceFieldOf("Seven plus five", 0x0800), 10);
  ASSERT_TRUE(m.ok);
  DisplayNode* node = place(m);
  TextFieldCore& field = inDeviceFace(node, "DejaVu Sans", u"Seven plus five");
  EXPECT_FALSE(field.hasRenderCaches()) << "never drawn";
  NodeRenderData* data = renderEditText(node, quarterPixels(), kScale, 0);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(field.hasRenderCaches());
  EXPECT_FALSE(static_cast<StaticTextRenderData*>(data)->devicePixels.empty());
  auto kept = paint(data, "edittext_device_kept");
  field.releaseRenderCaches();
  EXPECT_FALSE(field.hasRenderCaches());
  EXPECT_EQ(node->renderCache(), nullptr);
  NodeRenderData* again = renderEditText(node, quarterPixels(), kScale, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(field.hasRenderCaches());
  auto drawn = paint(again, "edittext_device_again");
  int32_t differ = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) differ += kept->row32(y)[x] != drawn->row32(y)[x];
  EXPECT_EQ(differ, 0);
  node->releaseRenderData(false);
  EXPECT_FALSE(field.hasRenderCaches());
}

}  // namespace
}  // namespace qz
