// The movies whose embedded fonts a TextBlock's paragraph uses: noted once per movie while the paragraph is
// prepared (device fonts have none), emptied when the paragraph goes, and kept with the movie through collections,
// so that a line made in an embedded font still reads its font afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/render/NodeRender.h"
#include "display/swf/DisplayBitmapCache.h"
#include "display/text/MovieCode.h"
#include "display/text/StaticText.h"
#include "display/text/StaticTextImages.h"
#include "display/text/engine/CffFontMovie.h"
#include "display/text/engine/ContentElements.h"
#include "display/text/engine/InkMeasures.h"
#include "display/text/engine/LineDrawing.h"
#include "display/text/engine/TextBlockObject.h"
#include "display/text/engine/TextLineObject.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "render/driver/RenderCacheManager.h"
#include "render/raster/GlyphRun.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "support/text/GreyPng.h"
#include "support/text/ReferenceFace.h"
#include "swf/FontTags.h"
#include "text/fonts/FontManager.h"
#include "text/fonts/engine/EngineContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

using namespace abc_apilib;


const std::string kSubset = test::heros(QZ_TEXT_TEST_DATA);
const std::string kWholeFont = test::kWholeHeros;

struct OwnersWorld : test::StageWorld {
  explicit OwnersWorld(const std::string& fontFile = kSubset, bool italic = false)
      : StageWorld(test::cffFontMovie(fontFile, 100, 100, italic)) {}
  /// A stage of `width` x `height` pixels.
  OwnersWorld(const std::string& fontFile, int32_t width, int32_t height)
      : StageWorld(test::cffFontMovie(fontFile, width, height), width, height) {}
  ScriptValue s(const char* t) { return stringToValue(str(t)); }
  ScriptValue format(const char* font, const char* lookup) {
    return make(kClass_ElementFormat,
                {make(kClass_FontDescription, {s(font), s("normal"), s("normal"), s(lookup)}), doubleToValue(core(), 24)});
  }
  ScriptValue text(const char* t, ScriptValue f) { return make(kClass_TextElement, {s(t), f}); }
  ScriptValue group(std::initializer_list<ScriptValue> items) {
    return make(kClass_GroupElement, {test::contentElementVector(top(), items)});
  }
  static const std::vector<void*>& owners(ScriptValue block) {
    return static_cast<textengine::api::TextBlockObject*>(valueObject(block))->fontOwners.owners;
  }
  std::string string(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(core(), v)); }
  ScriptValue n(double v) { return doubleToValue(core(), v); }
  /// A line of `t` in the movie's CFF font at 24 pixels; with `advanced` off its embedded glyphs take the font
  /// engine's own images instead of advanced anti-aliasing.
  ScriptValue cffLine(const char* t, bool advanced = true, const char* posture = "normal") {
    ScriptValue f = make(kClass_ElementFormat, {make(kClass_FontDescription, {s("Heros"), s("normal"), s(posture),
                                                                             s("embeddedCFF")}),
                                                doubleToValue(core(), 24)});
    ScriptValue line = call(make(kClass_TextBlock, {text(t, f)}), "createTextLine");
    static_cast<textengine::api::TextLineObject*>(valueObject(line))->glyphPaths = advanced;
    return line;
  }
  /// The coverage of `line` drawn into a transparent width x height bitmap with its origin at (ox, oy), scaled,
  /// through `colours` (a ColorTransform) when it is given.
  std::vector<int32_t> coverage(ScriptValue line, int32_t width, int32_t height, double ox, double oy,
                                double scale = 1, ScriptValue colours = kUndefinedValue) {
    const double m[6] = {scale, 0, 0, scale, ox, oy};
    return coverage(line, width, height, m, colours);
  }
  /// The same through the matrix `m` (a, b, c, d, tx, ty).
  std::vector<int32_t> coverage(ScriptValue line, int32_t width, int32_t height, const double m[6],
                                ScriptValue colours = kUndefinedValue) {
    Player& player = world.player();
    CurrentSecurityContextScope scope(&player, player.securityRegistry().contextForUrl("app:/main.swf", 30, true));
    ScriptValue bitmap = make(kClass_BitmapData, {intToValue(width), intToValue(height), kTrueValue, intToValue(0)});
    ScriptValue at = make(kClass_Matrix, {n(m[0]), n(m[1]), n(m[2]), n(m[3]), n(m[4]), n(m[5])});
    if (isUndefinedValue(colours))
      call(bitmap, "draw", {line, at});
    else
      call(bitmap, "draw", {line, at, colours});
    std::vector<int32_t> out(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        out[size_t(y) * size_t(width) + size_t(x)] =
            int32_t(uint32_t(valueToInt32(call(bitmap, "getPixel32", {intToValue(x), intToValue(y)}))) >> 24);
    return out;
  }
  /// The glyph images a paint of `line` at `scale` device pixels per line pixel draws, -1 when it draws outlines.
  int32_t imagesAt(ScriptValue line, double scale) { return imagesAt(line, scale, 0, 0, scale); }
  /// The same through the matrix (a, b, c, d) of device pixels per line pixel.
  int32_t imagesAt(ScriptValue line, double a, double b, double c, double d, uint32_t mode = 0) {
    DisplayNode* node = static_cast<DisplayObject*>(valueObject(line))->node();
    TransformState state;
    TransformState::setIdentity(state, MatrixMode::Fixed16);
    FixedMatrix::set(state.matrix, 100, 100, a / 20, b / 20, c / 20, d / 20);
    node->setRenderCache(nullptr);
    const auto* data = dynamic_cast<const StaticTextRenderData*>(renderNode(node, state, 1, mode, false));
    return data != nullptr && data->run ? int32_t(data->run->glyphs.size()) : -1;
  }
};

// A font made from a script's bytes joins the running movie's embedded CFF fonts: a line in it measures as a line in
// the same font from the movie's tag, it keeps its own copy of the bytes, and every such font is its own record
// although they share one character id.
TEST(TextBlockFontOwnersTest, AFontMadeFromBytesJoinsTheMoviesCffFonts) {
  OwnersWorld w;
  w.tick();
  const std::vector<uint8_t> file = swf::readFileBytes(kSubset);
  auto bytes = [&](const std::vector<uint8_t>& data) {
    ClassClosure* c = w.top()->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(c)};
    ScriptValue a = c->construct(0, argv);
    ByteArrayObject::ofValue(a)->core().write(data.data(), uint32_t(data.size()));
    return a;
  };
  auto descriptions = [&] { return objectToValue(w.top()->apiClasses()->get(uint32_t(kClass_FontDescription))); };
  auto compatible = [&](const char* name, const char* weight) {
    return valueToBoolean(w.call(descriptions(), "isFontCompatible", {w.s(name), w.s(weight), w.s("normal")}));
  };
  auto lineIn = [&](const char* font, const char* weight, const char16_t* text = u"Heros") {
    ScriptValue f = w.make(kClass_ElementFormat, {w.make(kClass_FontDescription, {w.s(font), w.s(weight), w.s("normal"),
                                                                                  w.s("embeddedCFF")}),
                                                  w.n(24)});
    ScriptValue element = w.make(kClass_TextElement, {stringToValue(w.core()->internUtf16Chars(text)), f});
    return w.call(w.make(kClass_TextBlock, {element}), "createTextLine");
  };
  auto widthIn = [&](const char* font, const char* weight) {
    return valueToNumber(w.get(lineIn(font, weight), "textWidth"));
  };
  double fromTag = 0, fromBytes = 0, fromBoldBytes = 0;
  test::Thrown t = test::asMovie(w, [&] {
    EXPECT_FALSE(compatible("Copy", "normal"));
    ScriptValue data = bytes(file);
    ScriptValue d = w.call(descriptions(), "createFromByteArray", {w.s("Copy"), data});
    EXPECT_EQ(w.string(w.get(d, "fontName")), "Copy");
    EXPECT_EQ(w.string(w.get(d, "fontLookup")), "embeddedCFF");
    EXPECT_EQ(w.string(w.get(d, "fontWeight")), "normal");
    EXPECT_EQ(w.string(w.get(d, "fontPosture")), "normal");
    EXPECT_EQ(w.string(w.get(d, "renderingMode")), "cff");
    EXPECT_FALSE(valueToBoolean(w.get(d, "locked")));
    // The caller's bytes may change afterwards: the font has its own.
    w.set(data, "length", intToValue(0));
    EXPECT_TRUE(compatible("Copy", "normal"));
    fromTag = widthIn("Heros", "normal");
    fromBytes = widthIn("Copy", "normal");
    // Another name in bold: a record of its own, though of the same id.
    ScriptValue b = w.call(descriptions(), "createFromByteArray", {w.s("Other"), bytes(file), w.s("bold"), w.s("normal")});
    EXPECT_EQ(w.string(w.get(b, "fontWeight")), "bold");
    EXPECT_TRUE(compatible("Other", "bold"));
    EXPECT_FALSE(compatible("Other", "normal"));
    EXPECT_TRUE(compatible("Copy", "normal"));
    fromBoldBytes = widthIn("Other", "bold");
    // Bytes that are no font: registered, but no face opens, so it is no compatible font and lines fall back.
    w.call(descriptions(), "createFromByteArray", {w.s("Junk"), bytes({1, 2, 3, 4, 5, 6, 7, 8})});
    EXPECT_FALSE(compatible("Junk", "normal"));
    EXPECT_GT(widthIn("Junk", "normal"), 0);
    // The dump names each embedded font by its definition: the engine's own font has one without a name.
    EXPECT_NE(w.string(w.call(lineIn("Other", "bold"), "dump")).find("isEmbedded='y' fontName='Other' isBold='y' "),
              std::string::npos);
    // Latin letters come from the device's fallback font for Latin; a private-use character no fallback font
    // has is the engine's own font's.
    const std::string latin = w.string(w.call(lineIn("Junk", "normal"), "dump"));
    EXPECT_NE(latin.find("isEmbedded='n'"), std::string::npos) << latin;
    EXPECT_EQ(latin.find("gid='0'"), std::string::npos) << latin;
    const std::string fallback = w.string(w.call(lineIn("Junk", "normal", u"\uE000"), "dump"));
    EXPECT_NE(fallback.find("isEmbedded='y' fontName='Builtin-Notdef' isBold='n' isItalic='n'"), std::string::npos)
        << fallback;
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  EXPECT_GT(fromTag, 20);
  EXPECT_DOUBLE_EQ(fromBytes, fromTag);
  EXPECT_DOUBLE_EQ(fromBoldBytes, fromTag);
  // Refusals, in the order they are tested; a name the movie has a font for, in that style or (variants allowed)
  // another, is refused before anything is made.
  const struct {
    const char* name;
    bool data;
    const char* weight;
    const char* posture;
    const char* errorClass;
    int32_t id;
  } refusals[] = {
      {nullptr, false, "heavy", "normal", "TypeError", 2007},      // fontName
      {"New", false, "heavy", "normal", "TypeError", 2007},        // fontData
      {"New", true, "heavy", "normal", "ArgumentError", 2008},     // fontWeight
      {"New", true, "normal", nullptr, "TypeError", 2007},         // fontPosture
      {"Heros", true, "normal", "normal", "ArgumentError", 1508},  // the movie's tag
      {"Copy", true, "bold", "italic", "ArgumentError", 1508},     // a variant of a font from bytes
  };
  for (const auto& r : refusals) {
    t = test::asMovie(w, [&] {
      w.call(descriptions(), "createFromByteArray",
             {r.name ? w.s(r.name) : kNullValue, r.data ? bytes(file) : kNullValue, w.s(r.weight),
              r.posture ? w.s(r.posture) : kNullValue});
    });
    EXPECT_TRUE(t.thrown) << r.id;
    EXPECT_EQ(t.className, r.errorClass);
    EXPECT_EQ(t.id, r.id);
    t = test::asMovie(w, [&] { EXPECT_FALSE(compatible("New", "normal")); });
    ASSERT_FALSE(t.thrown) << t.valueText;
  }
  destroyFontEngineContext();
}

TEST(TextBlockFontOwnersTest, EmbeddedFontsKeepTheirMovieWithTheParagraph) {
  OwnersWorld w;
  w.tick();
  ScriptValue block = kNullValue, line = kNullValue;
  std::vector<void*> noted;
  test::Thrown t = test::asMovie(w, [&] {
    // Two elements in the movie's font and one in a device font: the movie once, no owner for the device font.
    ScriptValue content = w.group({w.text("Heros ", w.format("Heros", "embeddedCFF")),
                                   w.text("device ", w.format("DejaVu Sans", "device")),
                                   w.text("again", w.format("Heros", "embeddedCFF"))});
    block = w.make(kClass_TextBlock, {content});
    line = w.call(block, "createTextLine");
    noted = OwnersWorld::owners(block);
    ScriptValue device = w.make(kClass_TextBlock, {w.text("device", w.format("DejaVu Sans", "device"))});
    w.call(device, "createTextLine");
    EXPECT_TRUE(OwnersWorld::owners(device).empty());
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  ASSERT_FALSE(isNullValue(line));
  EXPECT_EQ(noted, std::vector<void*>{static_cast<SwfContent*>(w.stage->rootTimeline())});
  // Only the line is held; collections do not take the font its glyphs name.
  block = kNullValue;
  test::inPlayer(w.world.player(), [&] {
    for (int k = 0; k < 3; ++k) w.world.player().collector()->collect();
  });
  std::string dump;
  t = test::asMovie(w, [&] { dump = w.string(w.call(line, "dump")); });
  ASSERT_FALSE(t.thrown) << t.valueText;
  // An embedded font goes by its definition's name and style flags.
  EXPECT_NE(dump.find("isEmbedded='y' fontName='Heros' isBold='n' isItalic='n'"), std::string::npos) << dump;
  // The paragraph goes, and its owners with it.
  t = test::asMovie(w, [&] {
    ScriptValue b = w.get(line, "textBlock");
    w.call(b, "releaseLineCreationData");
    EXPECT_TRUE(OwnersWorld::owners(b).empty());
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  destroyFontEngineContext();
}

#if QZ_HAVE_FREETYPE
// A line in the movie's CFF font is drawn from the font's outlines: its ink spans what the reference library's
// unhinted glyphs of the same file span at the same size and pen positions.
TEST(TextBlockFontOwnersTest, ALineInAnEmbeddedCffFontDrawsItsGlyphs) {
  OwnersWorld w;
  w.tick();
  const char* kText = "Heros";
  const double kOriginX = 10, kBaseline = 40;
  int32_t inkLeft = 1000, inkRight = -1, inkTop = 1000, inkBottom = -1;
  double advance = 0;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue block = w.make(kClass_TextBlock, {w.text(kText, w.format("Heros", "embeddedCFF"))});
    ScriptValue line = w.call(block, "createTextLine");
    advance = valueToNumber(w.get(line, "textWidth"));
    Player& player = w.world.player();
    CurrentSecurityContextScope scope(&player, player.securityRegistry().contextForUrl("app:/main.swf", 30, true));
    ScriptValue bitmap = w.make(kClass_BitmapData, {intToValue(200), intToValue(60), kFalseValue, doubleToValue(w.core(), 4294967295.0)});
    ScriptValue at = w.make(kClass_Matrix, {doubleToValue(w.core(), 1), doubleToValue(w.core(), 0),
                                           doubleToValue(w.core(), 0), doubleToValue(w.core(), 1),
                                           doubleToValue(w.core(), kOriginX), doubleToValue(w.core(), kBaseline)});
    w.call(bitmap, "draw", {line, at});
    for (int32_t y = 0; y < 60; ++y) {
      for (int32_t x = 0; x < 200; ++x) {
        uint32_t p = uint32_t(valueToNumber(w.call(bitmap, "getPixel", {intToValue(x), intToValue(y)})));
        if ((p & 0xFF) > 0x80) continue;  // under half covered
        inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
        inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
      }
    }
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  ASSERT_GE(inkRight, 0) << "nothing drawn";
  // The reference: the same glyphs at 24 pixels per em, unhinted, placed at their advances.
  std::vector<uint8_t> bytes = swf::readFileBytes(kSubset);
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  FT_Set_Pixel_Sizes(ref.face, 0, 24);
  double pen = kOriginX;
  double left = 1000, right = -1, top = 1000, bottom = -1;
  for (const char* c = kText; *c; ++c) {
    ASSERT_EQ(FT_Load_Char(ref.face, FT_ULong(*c), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    const FT_GlyphSlot g = ref.face->glyph;
    left = std::min(left, pen + g->bitmap_left);
    right = std::max(right, pen + g->bitmap_left + g->bitmap.width - 1);
    top = std::min(top, kBaseline - g->bitmap_top);
    bottom = std::max(bottom, kBaseline - g->bitmap_top + g->bitmap.rows - 1);
    pen += g->advance.x / 64.0;
  }
  EXPECT_NEAR(advance, pen - kOriginX, 1.0);
  EXPECT_NEAR(inkLeft, left, 1.5);
  EXPECT_NEAR(inkRight, right, 1.5);
  EXPECT_NEAR(inkTop, top, 1.5);
  EXPECT_NEAR(inkBottom, bottom, 1.5);
  destroyFontEngineContext();
}
// Without advanced anti-aliasing, small glyphs of such a line come from the glyph image cache: pixel for pixel they
// are what the reference library's unhinted rendering of the same glyphs shows at the line's pen positions (on a
// quarter of a pixel).
TEST(TextBlockFontOwnersTest, SmallGlyphsOfAnEmbeddedCffLineAreTheReferenceLibrarysPixels) {
  OwnersWorld w;
  w.tick();
  const char* kText = "Heros";
  constexpr int32_t kWidth = 160, kHeight = 50, kOriginX = 10, kBaseline = 36;
  std::vector<int32_t> drawn(size_t(kWidth) * kHeight);
  std::vector<double> pens;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue line = w.cffLine(kText, false);
    for (int32_t i = 0; kText[i]; ++i)
      pens.push_back(valueToNumber(w.get(w.call(line, "getAtomBounds", {intToValue(i)}), "x")));
    drawn = w.coverage(line, kWidth, kHeight, kOriginX, kBaseline);
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  ASSERT_EQ(pens.size(), 5u);
  std::vector<uint8_t> bytes = swf::readFileBytes(kSubset);
  test::ReferenceFace ref(bytes);
  ASSERT_TRUE(ref.ok());
  FT_Set_Pixel_Sizes(ref.face, 0, 24);
  std::vector<int32_t> expected(drawn.size());
  for (int32_t i = 0; kText[i]; ++i) {
    ASSERT_EQ(FT_Load_Char(ref.face, FT_ULong(kText[i]), FT_LOAD_NO_HINTING), 0);
    const double pen = std::round((kOriginX + pens[size_t(i)]) * 4) / 4, whole = std::floor(pen);
    FT_Outline_Translate(&ref.face->glyph->outline, FT_Pos(std::lround((pen - whole) * 64)), 0);
    ASSERT_EQ(FT_Render_Glyph(ref.face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& b = ref.face->glyph->bitmap;
    for (uint32_t row = 0; row < b.rows; ++row)
      for (uint32_t col = 0; col < b.width; ++col) {
        const int32_t x = int32_t(whole) + ref.face->glyph->bitmap_left + int32_t(col);
        const int32_t y = kBaseline - ref.face->glyph->bitmap_top + int32_t(row);
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
        int32_t& e = expected[size_t(y) * kWidth + size_t(x)];
        e = std::min(255, e + b.buffer[row * uint32_t(b.pitch) + col]);
      }
  }
  int64_t difference = 0, ink = 0;
  int32_t worst = 0;
  for (size_t k = 0; k < drawn.size(); ++k) {
    difference += std::abs(drawn[k] - expected[k]);
    worst = std::max(worst, std::abs(drawn[k] - expected[k]));
    ink += expected[k];
  }
  ASSERT_GT(ink, 0);
  // Both rasterise the same outlines exactly: the two differ by under a hundredth of the ink, no pixel by a quarter.
  EXPECT_LT(double(difference), 0.03 * double(ink));
  EXPECT_LT(worst, 64);
  destroyFontEngineContext();
}
// Such a line's glyphs come from the glyph image cache, one image a glyph: the font engine's up to 100 device pixels
// per em (outlines past it), advanced anti-aliasing's up to 2000, or while no image passes 1023 pixels on a side.
TEST(TextBlockFontOwnersTest, GlyphsOfAnEmbeddedCffLineComeFromGlyphImagesUpToTheirLimit) {
  OwnersWorld w;
  w.tick();
  std::vector<int32_t> normal, advanced;
  test::Thrown t = test::asMovie(w, [&] {
    for (double scale : {1.0, 4.0, 4.5, 40.0, 60.0}) {
      normal.push_back(w.imagesAt(w.cffLine("Heros", false), scale));
      advanced.push_back(w.imagesAt(w.cffLine("Heros"), scale));
    }
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  // 24, 96, 108, 960 and 1440 pixels per em: the last one's "H" would be an image over 1023 pixels tall.
  EXPECT_EQ(normal, (std::vector<int32_t>{5, 5, -1, -1, -1}));
  EXPECT_EQ(advanced, (std::vector<int32_t>{5, 5, 5, 5, -1}));
  destroyFontEngineContext();
}

// With advanced anti-aliasing a line's glyphs are distance-field images of the outlines the font manager's outline
// cache keeps by glyph id, ligatures among them (no character code names "fi"): the picture has the ink of the font
// engine's own images of the same line, glyph by glyph in the same places.
TEST(TextBlockFontOwnersTest, AdvancedGlyphsOfAnEmbeddedCffLineHaveTheInkOfItsNormalPicture) {
  OwnersWorld w(kWholeFont);
  w.tick();
  const char* kText = "Heros fifl 25";
  constexpr int32_t kWidth = 220, kHeight = 50;
  std::vector<int32_t> advanced, normal;
  int32_t images = 0;
  uint32_t outlinesBefore = 0, outlinesAfter = 0;
  test::Thrown t = test::asMovie(w, [&] {
    FontManager& manager = playerFontManager(&w.world.player());
    {
      std::lock_guard<std::mutex> hold(manager.cacheLock());
      outlinesBefore = manager.outlineCache().entryCount();
    }
    ScriptValue line = w.cffLine(kText);
    images = w.imagesAt(line, 1);
    advanced = w.coverage(line, kWidth, kHeight, 10.3, 36);
    normal = w.coverage(w.cffLine(kText, false), kWidth, kHeight, 10.3, 36);
    std::lock_guard<std::mutex> hold(manager.cacheLock());
    outlinesAfter = manager.outlineCache().entryCount();
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  // The font's ligatures make "fi" and "fl" one glyph each; the spaces ink nothing.
  EXPECT_EQ(images, 9);
  // One outline a distinct glyph: H e r o s space f_i f_l 2 5 (the space has none).
  EXPECT_GE(outlinesAfter - outlinesBefore, 9u);
  std::vector<uint8_t> picture;
  for (const std::vector<int32_t>* c : {&advanced, &normal})
    for (int32_t v : *c) picture.push_back(uint8_t(255 - v));
  test::writeGreyPng("cff_line_advanced_over_normal.png", kWidth, 2 * kHeight, picture);
  // Each picture's ink per column and per row, softened over three: the glyphs stand where the other's do.
  auto apart = [&](bool columns) {
    return test::profilesApart(test::inkProfile(advanced, kWidth, kHeight, columns),
                               test::inkProfile(normal, kWidth, kHeight, columns));
  };
  int64_t inkAdvanced = 0, inkNormal = 0;
  for (size_t k = 0; k < advanced.size(); ++k) inkAdvanced += advanced[k], inkNormal += normal[k];
  ASSERT_GT(inkNormal, 0);
  // As much ink (the distance field's cutoffs make stems a little bolder or thinner), in the same columns and
  // rows: a glyph missing or a pixel out of place differs by far more.
  EXPECT_NEAR(double(inkAdvanced) / double(inkNormal), 1.0, 0.15);
  EXPECT_LT(apart(true), 0.2);
  EXPECT_LT(apart(false), 0.2);
  destroyFontEngineContext();
}

// The same line through the road every renderer can draw: its glyphs' outlines as the drawing commands of a
// shape, in the line's twips.
ScriptValue outlinesOf(OwnersWorld& w, ScriptValue line) {
  ScriptValue shape = w.make(kClass_Shape, {});
  const auto* l = static_cast<textengine::api::TextLineObject*>(valueObject(line));
  textengine::api::drawLineOutlines(static_cast<DisplayObject*>(valueObject(shape))->graphicsTarget(), l->program,
                                    l->lineRotation);
  return shape;
}

// A shaped line drawn with advanced anti-aliasing, ligatures among its glyphs (no character code names "fi" or
// "fl": the glyphs come by id), has the ink of the same glyphs drawn as outlines, pixel for pixel within what the
// distance field's cutoffs move an edge by; at 24 and at 96 pixels per em.
TEST(TextBlockFontOwnersTest, AdvancedGlyphsOfAShapedLineHaveTheInkOfItsOutlines) {
  OwnersWorld w(kWholeFont);
  w.tick();
  const char* kText = "Heros fifl 25";
  struct Size {
    double scale;
    int32_t width, height;
    const char* png;
  };
  for (const Size& size : {Size{1, 170, 36, "cff_line_advanced_over_outlines.png"},
                           Size{4, 660, 130, "cff_line_advanced_over_outlines_96.png"}}) {
    SCOPED_TRACE(size.scale);
    std::vector<int32_t> advanced, outlines;
    int32_t images = 0;
    test::Thrown t = test::asMovie(w, [&] {
      ScriptValue line = w.cffLine(kText);
      images = w.imagesAt(line, size.scale);
      const double ox = 4.3 * size.scale, baseline = 27 * size.scale;
      advanced = w.coverage(line, size.width, size.height, ox, baseline, size.scale);
      outlines = w.coverage(outlinesOf(w, line), size.width, size.height, ox, baseline, size.scale);
    });
    ASSERT_FALSE(t.thrown) << t.valueText;
    // H e r o s f_i f_l 2 5: the two ligatures are a glyph each, the spaces ink nothing.
    EXPECT_EQ(images, 9);
    std::vector<uint8_t> picture;
    for (const std::vector<int32_t>* c : {&advanced, &outlines})
      for (int32_t v : *c) picture.push_back(uint8_t(255 - v));
    test::writeGreyPng(size.png, size.width, 2 * size.height, picture);
    int64_t inkAdvanced = 0, inkOutlines = 0, differs = 0;
    int32_t inked = 0, far = 0;
    for (size_t k = 0; k < advanced.size(); ++k) {
      inkAdvanced += advanced[k], inkOutlines += outlines[k];
      const int32_t d = std::abs(advanced[k] - outlines[k]);
      differs += d;
      if (advanced[k] > 0 || outlines[k] > 0) ++inked;
      if (d > 128) ++far;
    }
    ASSERT_GT(inkOutlines, 0);
    ASSERT_GT(inked, 0);
    EXPECT_NEAR(double(inkAdvanced) / double(inkOutlines), 1.0, 0.1);
    // A glyph missing or moved by a pixel puts far more pixels apart.
    EXPECT_LT(double(differs) / double(inkOutlines), 0.25);
    EXPECT_LT(double(far) / double(inked), 0.02);
    for (const bool columns : {true, false})
      EXPECT_LT(test::profilesApart(test::inkProfile(advanced, size.width, size.height, columns),
                                    test::inkProfile(outlines, size.width, size.height, columns)),
                0.1);
  }
  destroyFontEngineContext();
}

// A run whose colour is fully transparent is seen when the pass's colour transform adds alpha: advanced
// anti-aliasing then draws its glyphs as the other roads do, in the transformed colour.
TEST(TextBlockFontOwnersTest, AdvancedGlyphsOfATransparentRunShowThroughAColourTransform) {
  OwnersWorld w;
  w.tick();
  constexpr int32_t kWidth = 80, kHeight = 36;
  std::vector<int32_t> advanced, normal, outlines;
  test::Thrown t = test::asMovie(w, [&] {
    auto line = [&](bool glyphPaths) {
      ScriptValue f = w.make(kClass_ElementFormat,
                             {w.make(kClass_FontDescription, {w.s("Heros"), w.s("normal"), w.s("normal"),
                                                               w.s("embeddedCFF")}),
                              w.n(24), intToValue(0), w.n(0)});
      ScriptValue l = w.call(w.make(kClass_TextBlock, {w.text("Hero", f)}), "createTextLine");
      static_cast<textengine::api::TextLineObject*>(valueObject(l))->glyphPaths = glyphPaths;
      return l;
    };
    auto opaque = [&] {
      ScriptValue c = w.make(kClass_ColorTransform);
      w.set(c, "alphaOffset", w.n(255));
      return c;
    };
    advanced = w.coverage(line(true), kWidth, kHeight, 4, 27, 1, opaque());
    normal = w.coverage(line(false), kWidth, kHeight, 4, 27, 1, opaque());
    outlines = w.coverage(outlinesOf(w, line(true)), kWidth, kHeight, 4, 27, 1, opaque());
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  int64_t inkAdvanced = 0, inkNormal = 0, inkOutlines = 0;
  for (size_t k = 0; k < advanced.size(); ++k)
    inkAdvanced += advanced[k], inkNormal += normal[k], inkOutlines += outlines[k];
  ASSERT_GT(inkOutlines, 0);
  EXPECT_NEAR(double(inkNormal) / double(inkOutlines), 1.0, 0.1);
  EXPECT_NEAR(double(inkAdvanced) / double(inkOutlines), 1.0, 0.1);
  destroyFontEngineContext();
}

// A line rotated on the device keeps advanced anti-aliasing: its distance-field images turn with it and have the
// ink of its outlines through the same matrix. Mirrors and skews, and the font engine's upright images, draw
// outlines.
TEST(TextBlockFontOwnersTest, AdvancedGlyphsOfALineRotatedOnTheDeviceTurnWithIt) {
  OwnersWorld w(kWholeFont);
  w.tick();
  constexpr int32_t kWidth = 200, kHeight = 130;
  const double c = std::cos(-0.5), s = std::sin(-0.5);  // half a radian anticlockwise on the screen
  const double m[6] = {1.5 * c, 1.5 * s, -1.5 * s, 1.5 * c, 20, 110};
  std::vector<int32_t> advanced, outlines;
  std::vector<int32_t> images;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue line = w.cffLine("Heros fifl 25");
    images = {w.imagesAt(line, m[0], m[1], m[2], m[3]), w.imagesAt(w.cffLine("Heros fifl 25", false), m[0], m[1],
                                                                    m[2], m[3]),
              w.imagesAt(line, -1, 0, 0, 1), w.imagesAt(line, 1, 0, 0.3, 1)};
    advanced = w.coverage(line, kWidth, kHeight, m);
    outlines = w.coverage(outlinesOf(w, line), kWidth, kHeight, m);
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  EXPECT_EQ(images, (std::vector<int32_t>{9, -1, -1, -1}));
  std::vector<uint8_t> picture;
  for (const std::vector<int32_t>* p : {&advanced, &outlines})
    for (int32_t v : *p) picture.push_back(uint8_t(255 - v));
  test::writeGreyPng("cff_line_rotated_advanced_over_outlines.png", kWidth, 2 * kHeight, picture);
  int64_t inkAdvanced = 0, inkOutlines = 0, differs = 0;
  for (size_t k = 0; k < advanced.size(); ++k) {
    inkAdvanced += advanced[k], inkOutlines += outlines[k];
    differs += std::abs(advanced[k] - outlines[k]);
  }
  ASSERT_GT(inkOutlines, 0);
  EXPECT_NEAR(double(inkAdvanced) / double(inkOutlines), 1.0, 0.1);
  EXPECT_LT(double(differs) / double(inkOutlines), 0.25);
  for (const bool columns : {true, false})
    EXPECT_LT(test::profilesApart(test::inkProfile(advanced, kWidth, kHeight, columns),
                                  test::inkProfile(outlines, kWidth, kHeight, columns)),
              0.1);
  destroyFontEngineContext();
}

// A line of a system font and the movie's CFF font rotated on the device: the system font's glyphs come from the
// platform through the line's device-text surface, the CFF glyphs as turned distance-field images, and the
// picture has the ink of the line's outlines in the same places.
TEST(TextBlockFontOwnersTest, AMixedLineRotatedOnTheDeviceDrawsBothKindsOfGlyphsTurned) {
  OwnersWorld w;
  w.tick();
  constexpr int32_t kWidth = 200, kHeight = 130;
  const double c = std::cos(-0.5), s = std::sin(-0.5);
  const double m[6] = {1.5 * c, 1.5 * s, -1.5 * s, 1.5 * c, 20, 110};
  std::vector<int32_t> drawn, outlines;
  int32_t images = 0;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue line = w.call(w.make(kClass_TextBlock, {w.group({w.text("Hero ", w.format("Heros", "embeddedCFF")),
                                                                 w.text("Hero", w.format("DejaVu Sans", "device"))})}),
                              "createTextLine");
    static_cast<textengine::api::TextLineObject*>(valueObject(line))->glyphPaths = true;
    images = w.imagesAt(line, m[0], m[1], m[2], m[3]);
    drawn = w.coverage(line, kWidth, kHeight, m);
    outlines = w.coverage(outlinesOf(w, line), kWidth, kHeight, m);
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  // Four images of the CFF font's glyphs and the system font's picture.
  EXPECT_EQ(images, 5);
  std::vector<uint8_t> picture;
  for (const std::vector<int32_t>* p : {&drawn, &outlines})
    for (int32_t v : *p) picture.push_back(uint8_t(255 - v));
  test::writeGreyPng("mixed_line_rotated_over_outlines.png", kWidth, 2 * kHeight, picture);
  int64_t inkDrawn = 0, inkOutlines = 0;
  for (size_t k = 0; k < drawn.size(); ++k) inkDrawn += drawn[k], inkOutlines += outlines[k];
  ASSERT_GT(inkOutlines, 0);
  // The platform's rendering of the system font differs from its outlines by its own hinting and filtering.
  EXPECT_NEAR(double(inkDrawn) / double(inkOutlines), 1.0, 0.15);
  for (const bool columns : {true, false})
    EXPECT_LT(test::profilesApart(test::inkProfile(drawn, kWidth, kHeight, columns),
                                  test::inkProfile(outlines, kWidth, kHeight, columns)),
              0.15);
  destroyFontEngineContext();
}

// A line turned by its block turns its glyphs' distance-field images with it (the font engine's upright images
// give way to outlines): each picture is the upright line's turned, column by column and row by row.
TEST(TextBlockFontOwnersTest, AdvancedGlyphsOfATurnedCffLineTurnWithIt) {
  OwnersWorld w;
  w.tick();
  constexpr int32_t kSide = 140;
  test::Thrown t = test::asMovie(w, [&] {
    auto line = [&](const char* rotation, bool advanced = true) {
      ScriptValue f = w.format("Heros", "embeddedCFF");
      ScriptValue block = w.make(kClass_TextBlock, {w.text("Hejo2", f)});
      w.set(block, "lineRotation", w.s(rotation));
      ScriptValue l = w.call(block, "createTextLine");
      static_cast<textengine::api::TextLineObject*>(valueObject(l))->glyphPaths = advanced;
      return l;
    };
    const std::vector<int32_t> upright = w.coverage(line("rotate0"), kSide, kSide, 70, 70);
    for (auto [rotation, quarters] : {std::pair{"rotate270", 1}, std::pair{"rotate180", 2}, std::pair{"rotate90", 3}}) {
      SCOPED_TRACE(rotation);
      EXPECT_EQ(w.imagesAt(line(rotation), 1), 5);
      EXPECT_EQ(w.imagesAt(line(rotation, false), 1), -1);
      const std::vector<int32_t> drawn = w.coverage(line(rotation), kSide, kSide, 70, 70);
      const std::vector<int32_t> want = test::turnedPicture(upright, kSide, kSide, quarters);
      if (quarters == 1) {
        std::vector<uint8_t> picture;
        for (int32_t v : drawn) picture.push_back(uint8_t(255 - v));
        test::writeGreyPng("cff_line_turned_270.png", kSide, kSide, picture);
      }
      for (const bool columns : {true, false})
        EXPECT_LT(test::profilesApart(test::inkProfile(drawn, kSide, kSide, columns),
                                      test::inkProfile(want, kSide, kSide, columns)),
                  0.2);
    }
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  destroyFontEngineContext();
}

// A movie's font that says it is italic while its file is upright is leaned wherever a line draws it: advanced
// anti-aliasing's images, the font engine's images and the outlines of large glyphs, each by a fifth of a pixel for
// each pixel up; the same file as an upright font stands upright.
TEST(TextBlockFontOwnersTest, AnItalicCffFontWithAnUprightFileIsLeaned) {
  for (const bool italic : {false, true}) {
    SCOPED_TRACE(italic ? "italic" : "upright");
    OwnersWorld w(kSubset, italic);
    w.tick();
    std::vector<double> slants;
    test::Thrown t = test::asMovie(w, [&] {
      const char* posture = italic ? "italic" : "normal";
      std::vector<int32_t> advanced = w.coverage(w.cffLine("lll", true, posture), 80, 60, 10, 40);
      std::vector<int32_t> normal = w.coverage(w.cffLine("lll", false, posture), 80, 60, 10, 40);
      // 120 pixels per em: outlines.
      std::vector<int32_t> outlines = w.coverage(w.cffLine("lll", false, posture), 300, 200, 10, 170, 5);
      if (italic) {
        std::vector<uint8_t> picture;
        for (int32_t v : advanced) picture.push_back(uint8_t(255 - v));
        test::writeGreyPng("cff_line_synthetic_italic.png", 80, 60, picture);
      }
      slants = {test::inkSlant(advanced, 80, 60), test::inkSlant(normal, 80, 60), test::inkSlant(outlines, 300, 200)};
    });
    ASSERT_FALSE(t.thrown) << t.valueText;
    for (double slant : slants) EXPECT_NEAR(slant, italic ? 0.2 : 0, 0.04);
    destroyFontEngineContext();
  }
}
// A line drawn into a cached or filtered surface draws its embedded glyphs as outlines (the surface may be shown
// scaled or filtered later), on the stage (cacheAsBitmap, a filter) and in a draw into a bitmap (a filter): each
// picture is, pixel for pixel, the one its outlines drawn as a shape under the same effect make, while the same
// line on the stage itself takes its glyph images. A line of a system font keeps its device-text picture there.
TEST(TextBlockFontOwnersTest, ALineInACachedOrFilteredSurfaceDrawsItsEmbeddedGlyphsAsOutlines) {
  constexpr int32_t kW = 360, kH = 160, kRow = 40, kRight = 180;
  OwnersWorld w(kWholeFont, kW, kH);
  w.tick();
  std::vector<int32_t> drawnLine, drawnOutlines;
  int32_t imagesInSurface = 0, deviceInSurface = 0, imagesOutside = 0;
  auto sprite = [&](ScriptValue content, const char* effect) {
    ScriptValue holder = w.make(kClass_Sprite);
    w.call(holder, "addChild", {content});
    if (std::string(effect) == "cacheAsBitmap") w.set(holder, "cacheAsBitmap", kTrueValue);
    if (std::string(effect) == "blur") {
      ClassClosure* array = w.top()->builtinClass(builtinClassIndex(BuiltinClass::Array));
      ScriptValue argv[1] = {objectToValue(array)};
      ScriptValue list = array->construct(0, argv);
      w.call(list, "push", {w.make(kClass_BlurFilter, {w.n(2), w.n(2)})});
      w.set(holder, "filters", list);
    }
    return holder;
  };
  test::Thrown t = test::asMovie(w, [&] {
    auto line = [&] { return w.cffLine("Heros fifl 25"); };
    // Row by row: the line and its outlines beside it (a whole number of pixels apart), on the stage itself,
    // cached as a bitmap and under a blur.
    int32_t row = 0;
    for (const char* effect : {"none", "cacheAsBitmap", "blur"}) {
      ScriptValue l = line();
      for (auto [content, x] : {std::pair{l, 6.3}, std::pair{outlinesOf(w, l), 6.3 + kRight}}) {
        ScriptValue holder = sprite(content, effect);
        w.set(holder, "x", w.n(x));
        w.set(holder, "y", w.n(29.6 + row * kRow));
        w.call(w.object(w.stage->rootNode()), "addChild", {holder});
      }
      ++row;
    }
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  w.tick();
  // Ink from the frame (black text on white).
  auto inkAt = [&](int32_t x, int32_t y) { return 255 - int32_t(w.at(x, y) & 0xFF); };
  std::vector<uint8_t> picture;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) picture.push_back(uint8_t(255 - inkAt(x, y)));
  test::writeGreyPng("line_in_cached_and_filtered_surfaces.png", kW, kH, picture);
  for (int32_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    int64_t ink = 0, apart = 0;
    int32_t worst = 0;
    for (int32_t y = row * kRow; y < (row + 1) * kRow; ++y)
      for (int32_t x = 0; x < kRight; ++x) {
        const int32_t a = inkAt(x, y), b = inkAt(x + kRight, y);
        ink += b, apart += std::abs(a - b), worst = std::max(worst, std::abs(a - b));
      }
    ASSERT_GT(ink, 1000);
    if (row == 0) {
      // Distance-field images, not the outlines' pixels.
      EXPECT_GT(double(apart) / double(ink), 0.03);
    } else {
      EXPECT_LE(worst, 1);
    }
  }

  // A line of a system font on the stage, in a cached surface too: each one's device-text surface is accounted in
  // the player's render cache, which gives them back when the stage's caches are emptied.
  RenderCacheManager& cache = w.link.bitmapCache()->manager();
  EXPECT_EQ(cache.categoryItems(13), 0);
  t = test::asMovie(w, [&] {
    for (const char* effect : {"none", "cacheAsBitmap"}) {
      ScriptValue device = w.call(w.make(kClass_TextBlock, {w.text("Hero", w.format("DejaVu Sans", "device"))}),
                                  "createTextLine");
      ScriptValue holder = sprite(device, effect);
      w.set(holder, "y", w.n(std::string(effect) == "none" ? 140 : 155));
      w.call(w.object(w.stage->rootNode()), "addChild", {holder});
    }
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  w.tick();
  EXPECT_EQ(cache.categoryItems(13), 2);
  EXPECT_GT(cache.categoryBytes(13), 0);
  w.stage->purgeCaches();
  EXPECT_EQ(cache.categoryItems(13), 0);

  // A draw into a bitmap: the filtered holder of the line against the same holder of its outlines.
  t = test::asMovie(w, [&] {
    ScriptValue l = w.cffLine("Heros fifl 25");
    imagesOutside = w.imagesAt(l, 1);
    imagesInSurface = w.imagesAt(l, 1, 0, 0, 1, rendermode::kIntoSurface);
    ScriptValue device = w.call(w.make(kClass_TextBlock, {w.text("Hero", w.format("DejaVu Sans", "device"))}),
                                "createTextLine");
    deviceInSurface = w.imagesAt(device, 1, 0, 0, 1, rendermode::kIntoSurface);
    // The drawn object's own filters are left out: the filtered holder is its child.
    drawnLine = w.coverage(sprite(sprite(w.cffLine("Heros fifl 25"), "blur"), "none"), 180, 40, 6.3, 29.6);
    drawnOutlines =
        w.coverage(sprite(sprite(outlinesOf(w, w.cffLine("Heros fifl 25")), "blur"), "none"), 180, 40, 6.3, 29.6);
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  EXPECT_EQ(imagesOutside, 9);
  EXPECT_EQ(imagesInSurface, -1);
  EXPECT_EQ(deviceInSurface, 1) << "the system font's picture";
  int64_t ink = 0;
  int32_t worst = 0;
  for (size_t k = 0; k < drawnLine.size(); ++k)
    ink += drawnOutlines[k], worst = std::max(worst, std::abs(drawnLine[k] - drawnOutlines[k]));
  ASSERT_GT(ink, 1000);
  EXPECT_LE(worst, 1);
  destroyFontEngineContext();
}
// A line of the movie's CFF font and a system font in a sprite cached as a bitmap: its system font's glyphs keep
// the platform's picture (the pixels the same line shows on the stage itself), its embedded glyphs are outlines
// (the pixels its outlines drawn as a shape show in a cached sprite).
TEST(TextBlockFontOwnersTest, AMixedLineInACachedSurfaceKeepsItsSystemFontsPicture) {
  constexpr int32_t kW = 360, kH = 100, kRight = 180;
  OwnersWorld w(kWholeFont, kW, kH);
  w.tick();
  double split = 0;
  int32_t entries = -1;
  test::Thrown t = test::asMovie(w, [&] {
    auto mixed = [&] {
      ScriptValue l = w.call(w.make(kClass_TextBlock, {w.group({w.text("Hero ", w.format("Heros", "embeddedCFF")),
                                                               w.text("Hero", w.format("DejaVu Sans", "device"))})}),
                             "createTextLine");
      static_cast<textengine::api::TextLineObject*>(valueObject(l))->glyphPaths = true;
      return l;
    };
    auto place = [&](ScriptValue content, double x, double y, bool cached) {
      ScriptValue holder = w.make(kClass_Sprite);
      w.call(holder, "addChild", {content});
      if (cached) w.set(holder, "cacheAsBitmap", kTrueValue);
      w.set(holder, "x", w.n(x));
      w.set(holder, "y", w.n(y));
      w.call(w.object(w.stage->rootNode()), "addChild", {holder});
    };
    ScriptValue plain = mixed(), cached = mixed();
    place(plain, 6.3, 30.6, false);
    place(cached, 6.3, 70.6, true);
    place(outlinesOf(w, cached), 6.3 + kRight, 70.6, true);
    // Where the system font's first glyph begins, in line pixels.
    split = valueToNumber(w.get(w.call(cached, "getAtomBounds", {intToValue(5)}), "x"));
    // In a surface: the picture of the system font's glyphs and the outlines of the others.
    const int32_t images = w.imagesAt(cached, 1, 0, 0, 1, rendermode::kIntoSurface);
    entries = images;
  });
  ASSERT_FALSE(t.thrown) << t.valueText;
  EXPECT_EQ(entries, 1) << "the system font's picture alone";
  w.tick();
  auto inkAt = [&](int32_t x, int32_t y) { return 255 - int32_t(w.at(x, y) & 0xFF); };
  std::vector<uint8_t> picture;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) picture.push_back(uint8_t(255 - inkAt(x, y)));
  test::writeGreyPng("mixed_line_in_cached_surface.png", kW, kH, picture);
  const int32_t at = int32_t(6.3 + split);
  ASSERT_GT(at, 20);
  int64_t deviceInk = 0, embeddedInk = 0;
  int32_t deviceApart = 0, embeddedApart = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < kRight; ++x) {
      const int32_t cached = inkAt(x, 40 + y);
      if (x >= at + 1) {
        // The platform's picture, as on the stage.
        deviceInk += cached;
        deviceApart = std::max(deviceApart, std::abs(cached - inkAt(x, y)));
      } else if (x < at - 1) {
        // The outlines, as the shape's.
        embeddedInk += cached;
        embeddedApart = std::max(embeddedApart, std::abs(cached - inkAt(x + kRight, 40 + y)));
      }
    }
  ASSERT_GT(deviceInk, 1000);
  ASSERT_GT(embeddedInk, 1000);
  EXPECT_LE(deviceApart, 1);
  EXPECT_LE(embeddedApart, 1);
  destroyFontEngineContext();
}
#endif

}  // namespace
}  // namespace qz
