// TextField and TextFormat as the movie's code sees them: a field made by
// script with a TextFormat in the movie's embedded font, set text, auto-size
// and word wrap, added to the stage and drawn by the frame (its extents
// against the reference library's advances of the same free font, its
// picture written out); TextFormat's unset properties and conversions; and
// the numbered errors of the setters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/text/MovieCode.h"
#include "net/http/ScriptRequest.h"
#include "net/loader/LoadedMovie.h"
#include "net/loading/RecordingLoaderStreams.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "render/raster/CpuBitmapSurface.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/image/PngFixtures.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "support/text/ReferenceFace.h"
#include "swf/FontTags.h"
#include "text/fields/TextFieldCore.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

#if QZ_HAVE_FREETYPE
#include FT_ADVANCES_H
#endif

namespace qz {
namespace {

using namespace abc_apilib;

const std::string kTextFieldFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";

const swf::FontSource& textFieldDejaVu() {
  static const swf::FontSource source = swf::readFontSource(kTextFieldFonts + "DejaVuSans.glyphs");
  return source;
}

// With `zones`, the font carries the alignment zones of its outlines.
test::SwfBuilder fontMovie(bool zones = false) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 4800, 0, 2400};
  swf.file.frameRate = 10 << 8;
  swf::FontTagOptions options;
  swf.tags.tag(75, swf::defineFontBody(1, textFieldDejaVu(), options));
  if (zones) swf.tags.tag(73, swf::defineFontAlignZonesBody(1, 0, swf::outlineZones(textFieldDejaVu())));
  swf.tags.showFrame();
  swf.tags.showFrame();
  return swf;
}

struct FieldWorld : test::StageWorld {
  explicit FieldWorld(const char* url = "app:/main.swf", bool zones = false)
      : StageWorld(fontMovie(zones), 240, 120, View::Plain, url) {
    tick();
  }
  ScriptValue num(double d) { return doubleToValue(core(), d); }
  ScriptValue text(const char* t) { return stringToValue(str(t)); }
  std::string textOf(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(core(), v)); }
  // A TextFormat of the font at `size` in `color`.
  ScriptValue format(const char* font, double size, uint32_t color) {
    ScriptValue f = make(kClass_TextFormat);
    set(f, "font", text(font));
    set(f, "size", num(size));
    set(f, "color", num(color));
    return f;
  }
};

#if QZ_HAVE_FREETYPE
TEST(TextFieldClassTest, AScriptFieldInTheEmbeddedFontIsDrawnWhereItsTextGoes) {
  FieldWorld w;
  std::vector<uint8_t> ttf = swf::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  test::ReferenceFace ref(ttf.data(), ttf.size());
  ASSERT_NE(ref.face, nullptr);
  const char* const label = "7 + 5 = 12";
  ScriptValue tf = kNullObjectValue;
  double textWidth = 0, textHeight = 0, width = 0;
  int32_t lines = 0;
  std::string lineText, type, autoSize;
  test::Thrown t = test::asMovie(w, [&] {
    tf = w.make(kClass_TextField);
    w.set(tf, "defaultTextFormat", w.format("DejaVu Sans", 24, 0x2040C0));
    w.set(tf, "embedFonts", kTrueValue);
    w.set(tf, "autoSize", w.text("left"));
    w.set(tf, "text", w.text(label));
    w.set(tf, "x", w.num(10));
    w.set(tf, "y", w.num(20));
    w.call(w.object(w.stage->rootNode()), "addChild", {tf});
    textWidth = valueToNumber(w.get(tf, "textWidth"));
    textHeight = valueToNumber(w.get(tf, "textHeight"));
    width = valueToNumber(w.get(tf, "width"));
    lines = valueToInt32(w.get(tf, "numLines"));
    lineText = w.textOf(w.call(tf, "getLineText", {intToValue(0)}));
    type = w.textOf(w.get(tf, "type"));
    autoSize = w.textOf(w.get(tf, "autoSize"));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  // The reference's advances at 24 pixels: the field draws with advanced anti-aliasing, so from its first
  // layout on its glyphs advance by fractions of a twip.
  double exact = 0;
  for (const char* c = label; *c; ++c) {
    FT_Fixed advance = 0;
    ASSERT_EQ(FT_Get_Advance(ref.face, FT_Get_Char_Index(ref.face, FT_ULong(*c)), FT_LOAD_NO_SCALE, &advance), 0);
    exact += 480.0 * double(advance) / ref.face->units_per_EM;
  }
  const int64_t twips = std::llround(exact);
  EXPECT_NEAR(textWidth, exact / 20, 0.05);
  const int32_t ascent = 480 * ref.face->ascender / ref.face->units_per_EM;
  const int32_t descent = 480 * -ref.face->descender / ref.face->units_per_EM;
  EXPECT_DOUBLE_EQ(textHeight, (ascent + descent) / 20.0);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(lineText, label);
  EXPECT_EQ(type, "dynamic");
  EXPECT_EQ(autoSize, "left");
  // Auto-size: the text with 2 pixels on either side (the field is read-only: no room for a caret).
  EXPECT_NEAR(width, double(twips + 80) / 20, 0.05);
  w.world.run(1, 100);
  rastertest::writePng(*[&] {
    auto s = CpuBitmapSurface::create(w.kW, w.kH, kPixelPremultiplied32);
    for (int32_t y = 0; y < w.kH; y++)
      for (int32_t x = 0; x < w.kW; x++) s->row32(y)[x] = w.pixels[size_t(y) * w.kW + x];
    return s;
  }(), "textfield_script_label");
  // Ink in the text colour inside the text's box, none outside it.
  const int32_t left = 10 + 2, top = 20 + 2, right = left + int32_t(std::ceil(textWidth)),
                bottom = top + int32_t(std::ceil(textHeight));
  int32_t inside = 0, outside = 0;
  for (int32_t y = 0; y < w.kH; ++y)
    for (int32_t x = 0; x < w.kW; ++x) {
      const uint32_t p = w.at(x, y);
      const bool inked = (p & 0xFF) > (p >> 16 & 0xFF) + 40;  // blue over red: the text's colour
      if (!inked) continue;
      if (x >= left - 1 && x <= right + 1 && y >= top - 1 && y <= bottom + 1) ++inside;
      else ++outside;
    }
  EXPECT_GT(inside, 150);
  EXPECT_EQ(outside, 0);
}
#endif

TEST(TextFieldClassTest, TextFormatPropertiesAreUnsetUntilSet) {
  FieldWorld w;
  struct Row {
    const char* property;
    const char* expected;
  };
  std::vector<std::string> got;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue f = w.make(kClass_TextFormat);
    for (const char* p : {"font", "size", "color", "bold", "align", "tabStops", "letterSpacing", "display"})
      got.push_back(w.textOf(w.get(f, p)));
    w.set(f, "size", w.num(12.5));
    got.push_back(w.textOf(w.get(f, "size")));
    w.set(f, "size", w.num(13.5));
    got.push_back(w.textOf(w.get(f, "size")));
    w.set(f, "font", w.text("Sans<Serif"));
    got.push_back(w.textOf(w.get(f, "font")));
    w.set(f, "display", w.text("hidden"));
    got.push_back(w.textOf(w.get(f, "display")));
    w.set(f, "display", w.text("none"));
    got.push_back(w.textOf(w.get(f, "display")));
    w.set(f, "bold", w.num(1));
    got.push_back(w.textOf(w.get(f, "bold")));
    w.set(f, "bold", kNullObjectValue);
    got.push_back(w.textOf(w.get(f, "bold")));
    w.set(f, "align", w.text("center"));
    got.push_back(w.textOf(w.get(f, "align")));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id;
  const std::vector<std::string> expected = {"null", "null", "null", "null", "null",  "null", "null",  "block",
                                             "12",   "14",   "Sans", "null", "none", "true", "null", "center"};
  EXPECT_EQ(got, expected);
}

TEST(TextFieldClassTest, SettersRaiseTheirNumberedErrors) {
  struct Case {
    const char* name;
    const char* cls;
    int32_t id;
  };
  const Case cases[] = {
      {"autoSizeUpperCase", "ArgumentError", 2008}, {"typeUnknown", "ArgumentError", 2008},
      {"textNull", "TypeError", 2007},              {"lineOutOfRange", "RangeError", 2006},
      {"alignStart", "ArgumentError", 2008},        {"formatNull", "TypeError", 2007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldWorld w;
    test::Thrown t = test::asMovie(w, [&] {
      ScriptValue tf = w.make(kClass_TextField);
      const std::string n = c.name;
      if (n == "autoSizeUpperCase") w.set(tf, "autoSize", w.text("LEFT"));
      if (n == "typeUnknown") w.set(tf, "type", w.text("static"));
      if (n == "textNull") w.set(tf, "text", kNullObjectValue);
      if (n == "lineOutOfRange") w.call(tf, "getLineText", {intToValue(3)});
      if (n == "alignStart") w.set(w.make(kClass_TextFormat), "align", w.text("start"));
      if (n == "formatNull") w.set(tf, "defaultTextFormat", kNullObjectValue);
    });
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ(t.className, c.cls);
    EXPECT_EQ(t.id, c.id);
  }
}

TEST(TextFieldClassTest, PropertiesKeepTheirRangesAndDefaults) {
  FieldWorld w;
  std::vector<std::string> got;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue tf = w.make(kClass_TextField);
    for (const char* p : {"type", "autoSize", "selectable", "wordWrap", "multiline", "border", "background",
                          "backgroundColor", "borderColor", "scrollV", "maxScrollV", "bottomScrollV", "length",
                          "width", "height"})
      got.push_back(w.textOf(w.get(tf, p)));
    w.set(tf, "textColor", w.num(0x12345678));
    got.push_back(w.textOf(w.get(tf, "textColor")));
    w.set(tf, "text", w.text("one\rtwo\nthree"));
    got.push_back(w.textOf(w.get(tf, "numLines")));
    got.push_back(w.textOf(w.get(tf, "length")));
    w.set(tf, "scrollV", w.num(1000));
    got.push_back(w.textOf(w.get(tf, "scrollV")));
    w.call(tf, "appendText", {w.text("!")});
    got.push_back(w.textOf(w.call(tf, "getLineText", {intToValue(2)})));
    w.call(tf, "setSelection", {intToValue(4), intToValue(7)});
    got.push_back(w.textOf(w.get(tf, "selectedText")));
    got.push_back(w.textOf(w.get(tf, "mouseWheelEnabled")));
    got.push_back(w.textOf(w.get(tf, "textInteractionMode")));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  const std::vector<std::string> expected = {"dynamic", "none",     "true", "false", "false", "false",
                                             "false",   "16777215", "0",    "1",     "1",     "1",
                                             "0",       "100",      "100",  "3430008", "3",   "13",
                                             "1",       "three!",   "two",  "false", "normal"};
  EXPECT_EQ(got, expected);
}

// Width and height resize the field's own box (its text keeps its size and
// wraps again); htmlText reads the field's formats back as HTML.
TEST(TextFieldClassTest, WidthAndHeightResizeTheFieldAndHtmlTextExportsItsFormats) {
  FieldWorld w;
  std::vector<std::string> got;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue tf = w.make(kClass_TextField);
    w.set(tf, "defaultTextFormat", w.format("DejaVu Sans", 20, 0x000000));
    w.set(tf, "embedFonts", kTrueValue);
    w.set(tf, "wordWrap", kTrueValue);
    w.set(tf, "text", w.text("one two three four five six seven"));
    const int32_t before = valueToInt32(w.get(tf, "numLines"));
    w.set(tf, "width", w.num(400));
    w.set(tf, "height", w.num(50));
    got.push_back(w.textOf(w.get(tf, "width")));
    got.push_back(w.textOf(w.get(tf, "height")));
    got.push_back(w.textOf(w.get(tf, "scaleX")));
    const int32_t after = valueToInt32(w.get(tf, "numLines"));
    got.push_back(before > after ? "rewrapped" : "same");
    ScriptValue html = w.make(kClass_TextField);
    w.set(html, "htmlText", w.text("<b>a</b>"));
    got.push_back(w.textOf(w.get(html, "htmlText")));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "400");
  EXPECT_EQ(got[1], "50");
  EXPECT_EQ(got[2], "1");
  EXPECT_EQ(got[3], "rewrapped");
  EXPECT_EQ(got[4], "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" "
                    "LETTERSPACING=\"0\" KERNING=\"0\"><B>a</B></FONT></P>");
}

// The text read back is the text set: the lines a word-wrapping field
// cuts its paragraphs into add no breaks, and getRawText keeps the
// paragraph breaks as LF.
TEST(TextFieldClassTest, TextReadBackHasOnlyTheBreaksOfTheTextSet) {
  FieldWorld w;
  std::vector<std::string> got;
  int32_t lines = 0;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue tf = w.make(kClass_TextField);
    w.set(tf, "defaultTextFormat", w.format("DejaVu Sans", 20, 0x000000));
    w.set(tf, "embedFonts", kTrueValue);
    w.set(tf, "wordWrap", kTrueValue);
    w.set(tf, "width", w.num(90));
    w.set(tf, "text", w.text("one two three four\rfive six"));
    lines = valueToInt32(w.get(tf, "numLines"));
    got.push_back(w.textOf(w.get(tf, "text")));
    got.push_back(w.textOf(w.call(tf, "getRawText")));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  EXPECT_GE(lines, 4) << "the narrow field wraps both paragraphs";
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "one two three four\rfive six");
  EXPECT_EQ(got[1], "one two three four\nfive six");
}

// The same text set again does nothing, unless the default format changed
// since it was last set: then it takes the new format.
TEST(TextFieldClassTest, TheSameTextSetAgainTakesAChangedDefaultFormat) {
  FieldWorld w;
  std::vector<double> sizes;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue tf = w.make(kClass_TextField);
    auto sizeAt0 = [&] { return valueToNumber(w.get(w.call(tf, "getTextFormat", {intToValue(0), intToValue(1)}), "size")); };
    w.set(tf, "defaultTextFormat", w.format("DejaVu Sans", 20, 0x000000));
    w.set(tf, "text", w.text("same"));
    sizes.push_back(sizeAt0());
    w.set(tf, "defaultTextFormat", w.format("DejaVu Sans", 30, 0x000000));
    w.set(tf, "text", w.text("same"));
    sizes.push_back(sizeAt0());
    // The format taken, the same text again leaves a range's own format.
    w.call(tf, "setTextFormat", {w.format("DejaVu Sans", 12, 0x000000), intToValue(0), intToValue(1)});
    w.set(tf, "text", w.text("same"));
    sizes.push_back(sizeAt0());
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  EXPECT_EQ(sizes, (std::vector<double>{20, 30, 12}));
}

// Script reads an auto-sized field's size, or that of a container holding it, right after changing its text,
// before any frame has laid it out: the size is the new text's already.
TEST(TextFieldClassTest, AnAutoSizedFieldHasItsNewSizeAsSoonAsItsTextChanges) {
  FieldWorld w;
  double first[3] = {}, later[3] = {}, inSprite = 0, bounds = 0, textWidth = 0;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue tf = w.make(kClass_TextField);
    w.set(tf, "autoSize", w.text("left"));
    w.set(tf, "defaultTextFormat", w.format("DejaVu Sans", 24, 0x000000));
    w.set(tf, "embedFonts", kTrueValue);
    w.set(tf, "text", w.text("7 + 5"));
    first[0] = valueToNumber(w.get(tf, "width"));
    first[1] = valueToNumber(w.get(tf, "height"));
    first[2] = valueToNumber(w.get(tf, "textWidth"));
    ScriptValue sprite = w.make(kClass_Sprite);
    w.call(sprite, "addChild", {tf});
    w.set(tf, "text", w.text("7 + 5 = 12"));
    inSprite = valueToNumber(w.get(sprite, "width"));
    bounds = valueToNumber(w.get(w.call(tf, "getBounds", {sprite}), "width"));
    textWidth = valueToNumber(w.get(tf, "textWidth"));
    later[0] = valueToNumber(w.get(tf, "width"));
    later[1] = valueToNumber(w.get(tf, "height"));
    later[2] = valueToNumber(w.get(tf, "textWidth"));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  // The text and 2 pixels on either side, not the 100 x 100 of a new field.
  EXPECT_NEAR(first[0], first[2] + 4, 0.05);
  EXPECT_LT(first[1], 50);
  EXPECT_GT(textWidth, first[2] + 20);
  EXPECT_NEAR(inSprite, textWidth + 4, 0.05);
  EXPECT_NEAR(bounds, textWidth + 4, 0.05);
  EXPECT_NEAR(later[0], later[2] + 4, 0.05);
  EXPECT_EQ(later[1], first[1]);
}

// Position queries: the character and line under a point, a character's box, paragraphs.
// A field sized from its right edge grows to the left, one sized from its centre grows on both sides: its x is
// where its box starts, so the edge it is sized from stays where script put it, on screen as in script.
TEST(TextFieldClassTest, AnAutoSizedFieldKeepsTheEdgeItIsSizedFrom) {
  struct Case {
    const char* autoSize;
    double kept;  ///< 0 the left edge stays, 0.5 the centre, 1 the right edge.
  };
  for (const Case& c : {Case{"left", 0}, Case{"center", 0.5}, Case{"right", 1}}) {
    SCOPED_TRACE(c.autoSize);
    FieldWorld w;
    double x0 = 0, w0 = 0, x1 = 0, w1 = 0, xAgain = 0;
    test::Thrown t = test::asMovie(w, [&] {
      ScriptValue tf = w.make(kClass_TextField);
      w.set(tf, "autoSize", w.text(c.autoSize));
      w.set(tf, "defaultTextFormat", w.format("DejaVu Sans", 24, 0x2040C0));
      w.set(tf, "embedFonts", kTrueValue);
      w.set(tf, "text", w.text("12"));
      w.call(w.object(w.stage->rootNode()), "addChild", {tf});
      w.set(tf, "x", w.num(60));
      w.set(tf, "y", w.num(20));
      x0 = valueToNumber(w.get(tf, "x"));
      w0 = valueToNumber(w.get(tf, "width"));
      w.set(tf, "text", w.text("12345"));
      x1 = valueToNumber(w.get(tf, "x"));
      w1 = valueToNumber(w.get(tf, "width"));
      // Setting x again to what it reads moves nothing.
      w.set(tf, "x", w.num(x1));
      xAgain = valueToNumber(w.get(tf, "x"));
    });
    ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
    EXPECT_DOUBLE_EQ(x0, 60);
    EXPECT_GT(w1, w0 + 40);
    EXPECT_NEAR(x1 + c.kept * w1, x0 + c.kept * w0, 0.1);
    EXPECT_DOUBLE_EQ(xAgain, x1);
    // The ink of the longer text lies inside the box that x and width report.
    w.world.run(1, 100);
    rastertest::writePng(*[&] {
      auto s = CpuBitmapSurface::create(w.kW, w.kH, kPixelPremultiplied32);
      for (int32_t y = 0; y < w.kH; y++)
        for (int32_t x = 0; x < w.kW; x++) s->row32(y)[x] = w.pixels[size_t(y) * w.kW + x];
      return s;
    }(), std::string("textfield_autosize_") + c.autoSize);
    int32_t inkLeft = w.kW, inkRight = -1;
    for (int32_t y = 0; y < w.kH; ++y)
      for (int32_t x = 0; x < w.kW; ++x) {
        const uint32_t p = w.at(x, y);
        if ((p & 0xFF) > (p >> 16 & 0xFF) + 40) inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
      }
    EXPECT_GE(inkLeft, int32_t(x1));
    EXPECT_LE(inkRight, int32_t(std::ceil(x1 + w1)));
    EXPECT_GT(inkRight - inkLeft, int32_t(w1) - 12);
  }
}

// Anti-aliasing as script sets it: the four properties read back what they
// stored (clamped, unknown strings to normal and none), and the drawing
// follows: normal draws outlines instead of the advanced glyph images, and
// thickness makes the advanced glyphs heavier or lighter.
TEST(TextFieldClassTest, AntiAliasingPropertiesAreStoredAndDrawn) {
  std::vector<std::string> got;
  {
    FieldWorld w;
    test::Thrown t = test::asMovie(w, [&] {
      ScriptValue tf = w.make(kClass_TextField);
      auto read = [&] {
        for (const char* p : {"antiAliasType", "gridFitType", "thickness", "sharpness"})
          got.push_back(w.textOf(w.get(tf, p)));
      };
      read();
      w.set(tf, "antiAliasType", w.text("Advanced"));
      w.set(tf, "gridFitType", w.text("subpixel"));
      w.set(tf, "thickness", w.num(500));
      w.set(tf, "sharpness", w.num(-1000));
      read();
      w.set(tf, "antiAliasType", w.text("advanced"));
      w.set(tf, "gridFitType", w.text("bogus"));
      w.set(tf, "thickness", w.num(-12.5));
      w.set(tf, "sharpness", w.num(100));
      read();
    });
    ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  }
  const std::vector<std::string> expected = {"advanced", "pixel",    "0",    "0",   "normal", "subpixel",
                                             "200",      "-400",     "advanced", "none", "-12.5", "100"};
  EXPECT_EQ(got, expected);

  // The same label drawn four ways; the ink is the sum of darkness over the stage.
  struct Way {
    const char* antiAlias;
    double thickness;
  };
  auto ink = [](const Way& way) {
    FieldWorld v;
    test::Thrown thrown = test::asMovie(v, [&] {
      ScriptValue tf = v.make(kClass_TextField);
      v.set(tf, "defaultTextFormat", v.format("DejaVu Sans", 14, 0x000000));
      v.set(tf, "embedFonts", kTrueValue);
      v.set(tf, "autoSize", v.text("left"));
      v.set(tf, "antiAliasType", v.text(way.antiAlias));
      v.set(tf, "thickness", v.num(way.thickness));
      v.set(tf, "text", v.text("7 + 5 = 12"));
      v.call(v.object(v.stage->rootNode()), "addChild", {tf});
    });
    EXPECT_FALSE(thrown.thrown);
    v.world.run(1, 100);
    std::vector<uint32_t> pixels(v.pixels.begin(), v.pixels.end());
    int64_t sum = 0;
    for (uint32_t p : pixels) sum += 255 - int64_t(p & 0xFF);
    return std::make_pair(sum, pixels);
  };
  const auto normal = ink({"normal", 0}), advanced = ink({"advanced", 0}), heavy = ink({"advanced", 200}),
             light = ink({"advanced", -200});
  EXPECT_NE(normal.second, advanced.second);
  EXPECT_GT(normal.first, 0);
  EXPECT_GT(heavy.first, advanced.first);
  EXPECT_LT(light.first, advanced.first);
}

// An edit text of an ActionScript 3 movie may name its font by class: the
// font the class is bound to gives the field its face and line-break
// language; a class bound to no font leaves Times New Roman, both at the
// definition's height.
TEST(TextFieldClassTest, AnEditTextTakesTheFontItsClassIsBoundTo) {
  for (bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "bound" : "unbound");
    test::SwfBuilder swf(10, true);
    swf.file.frame = {0, 4800, 0, 2400};
    swf.file.frameRate = 10 << 8;
    swf::FontTagOptions options;
    options.language = 2;
    swf.tags.tag(75, swf::defineFontBody(1, textFieldDejaVu(), options));
    swf::EditText e;
    e.id = 2;
    e.bounds = swf::Rect{0, 2000, 0, 400};
    e.flags = 0x0100 | 0x0008;  // embedded fonts, read-only
    e.fontClass = "pryle.text.Font";
    e.fontHeight = 360;
    e.text = "x";
    swf.tags.defineEditText(e);
    swf.tags.showFrame();
    // Placed once the first frame bound the classes.
    swf.tags.placeObject2({.depth = 1, .characterId = 2});
    swf.tags.showFrame();
    test::StageWorld w(swf, 240, 120);
    w.tick();
    if (bound) w.bind(1, "pryle.text.Font");
    w.world.run(2, 100);
    DisplayNode* node = w.stage->rootNode()->firstChild();
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->textField(), nullptr);
    const ECharFormat& f = node->textField()->newTextFormat;
    const PryleString& face = f.font->faceFor(10);
    EXPECT_EQ(std::string(face.text(), size_t(face.length())), bound ? "DejaVu Sans" : "Times New Roman");
    EXPECT_EQ(f.size, -360);
    EXPECT_EQ(node->textField()->languageCode, bound ? 2 : 1);
  }
}

// A character the field's device font lacks is measured with the first
// font of its script's fallback list: an ideograph beside DejaVu Sans's
// Latin letters takes about an em, not the missing-glyph box.
TEST(TextFieldClassTest, ADeviceFontFieldMeasuresMissingCharactersWithAFallbackFont) {
  FieldWorld w;
  double plain = 0, mixed = 0;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue tf = w.make(kClass_TextField);
    w.set(tf, "defaultTextFormat", w.format("DejaVu Sans", 20, 0x000000));
    w.set(tf, "text", w.text("ab"));
    plain = valueToNumber(w.get(tf, "textWidth"));
    w.set(tf, "text", stringToValue(String::fromUtf8(w.core(), reinterpret_cast<const uint8_t*>("a\xE4\xB8\x80" "b"), 5)));
    mixed = valueToNumber(w.get(tf, "textWidth"));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  EXPECT_GE(mixed - plain, 19) << plain << " " << mixed;
  EXPECT_LE(mixed - plain, 21) << plain << " " << mixed;
}

// Pixel grid fitting moves and scales each glyph of an advanced field onto
// the pixels; the field lays its text out with the widths the fitted
// glyphs take, so that its ink ends where its text width says. A field sized from its right and a centred paragraph are drawn as
// sub-pixel fitting draws them (same pixels); a left-aligned one is not.
TEST(TextFieldClassTest, PixelFittingLaysTextOutWithTheFittedGlyphWidths) {
  struct Drawn {
    double textWidth = 0;
    int32_t inkLeft = 0, inkRight = 0;
    std::vector<uint32_t> pixels;
  };
  auto draw = [](const char* gridFit, const char* autoSize, const char* align) {
    Drawn d;
    FieldWorld v("app:/main.swf", true);
    ScriptValue tf = kNullObjectValue;
    auto inside = [&](auto&& body) {
      test::Thrown t = test::asMovie(v, body);
      EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
    };
    inside([&] {
      tf = v.make(kClass_TextField);
      ScriptValue f = v.format("DejaVu Sans", 11, 0x000000);
      v.set(f, "align", v.text(align));
      v.set(tf, "defaultTextFormat", f);
      v.set(tf, "embedFonts", kTrueValue);
      v.set(tf, "width", v.num(200));
      v.set(tf, "autoSize", v.text(autoSize));
      v.set(tf, "gridFitType", v.text(gridFit));
      v.set(tf, "text", v.text("lilililili mmmm wwww 1111"));
      v.set(tf, "x", v.num(10));
      v.set(tf, "y", v.num(10));
      v.call(v.object(v.stage->rootNode()), "addChild", {tf});
    });
    v.world.run(1, 100);
    inside([&] { d.textWidth = valueToNumber(v.get(tf, "textWidth")); });
    d.pixels.assign(v.pixels.begin(), v.pixels.end());
    d.inkLeft = v.kW, d.inkRight = -1;
    for (int32_t y = 0; y < v.kH; ++y)
      for (int32_t x = 0; x < v.kW; ++x)
        if ((v.at(x, y) & 0xFF) < 160) d.inkLeft = std::min(d.inkLeft, x), d.inkRight = std::max(d.inkRight, x);
    rastertest::writePng(*[&] {
      auto s = CpuBitmapSurface::create(v.kW, v.kH, kPixelPremultiplied32);
      for (int32_t y = 0; y < v.kH; y++)
        for (int32_t x = 0; x < v.kW; x++) s->row32(y)[x] = v.pixels[size_t(y) * v.kW + x];
      return s;
    }(), std::string("textfield_gridfit_") + gridFit + "_" + autoSize + "_" + align);
    return d;
  };
  const Drawn pixel = draw("pixel", "left", "left"), none = draw("none", "left", "left"),
              sub = draw("subpixel", "left", "left");
  EXPECT_NE(pixel.textWidth, none.textWidth);
  ASSERT_GE(pixel.inkRight, 0);
  // The last glyph's ink ends within a pixel of the text's end (2 pixels in from the field's left).
  EXPECT_NEAR(pixel.inkRight + 1, 10 + 2 + pixel.textWidth, 1.5);
  EXPECT_NE(pixel.pixels, sub.pixels);
  const Drawn rightPixel = draw("pixel", "right", "left"), rightSub = draw("subpixel", "right", "left");
  EXPECT_EQ(rightPixel.pixels, rightSub.pixels);
  const Drawn centredPixel = draw("pixel", "none", "center"), centredSub = draw("subpixel", "none", "center");
  EXPECT_EQ(centredPixel.pixels, centredSub.pixels);
  EXPECT_GE(centredPixel.inkLeft, 10 + 20);
}

#if QZ_HAVE_FREETYPE
// A field drawn with advanced anti-aliasing is laid out once, through its
// advanced renderer, from the moment its text is set: its text width, its
// auto-sized width and its line metrics read before the first drawing are
// those after it, and its ink spans what FreeType's outlines of the same
// font say for the widths it reports.
TEST(TextFieldClassTest, AnAdvancedFieldMeasuresBeforeItsFirstDrawingAsItIsDrawn) {
  std::vector<uint8_t> ttf = swf::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  test::ReferenceFace ref(ttf.data(), ttf.size());
  ASSERT_NE(ref.face, nullptr);
  const char* const label = "Multiply 7 by 13";
  const double size = 17;
  // The label's ink from its pen at 0 and its advance, in pixels, unhinted.
  double inkLeft = 0, inkRight = 0, advance = 0;
  ASSERT_EQ(FT_Set_Char_Size(ref.face, 0, FT_F26Dot6(size * 64), 72, 72), 0);
  for (const char* c = label; *c; ++c) {
    ASSERT_EQ(FT_Load_Char(ref.face, FT_ULong(*c), FT_LOAD_NO_HINTING), 0);
    const FT_Glyph_Metrics& g = ref.face->glyph->metrics;
    if (c == label) inkLeft = g.horiBearingX / 64.0;
    if (!c[1]) inkRight = advance + (g.horiBearingX + g.width) / 64.0;
    advance += ref.face->glyph->linearHoriAdvance / 65536.0;
  }
  struct Row {
    const char* gridFit;
    const char* autoSize;
  };
  const Row rows[] = {{"none", "left"}, {"subpixel", "left"}, {"subpixel", "center"}, {"pixel", "right"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.gridFit) + " " + row.autoSize);
    FieldWorld v;
    ScriptValue tf = kNullObjectValue;
    struct Read {
      double textWidth = 0, width = 0, x = 0, lineX = 0, lineWidth = 0, ascent = 0, height = 0;
    };
    auto read = [&] {
      Read r;
      test::Thrown t = test::asMovie(v, [&] {
        r.textWidth = valueToNumber(v.get(tf, "textWidth"));
        r.width = valueToNumber(v.get(tf, "width"));
        r.x = valueToNumber(v.get(tf, "x"));
        ScriptValue m = v.call(tf, "getLineMetrics", {intToValue(0)});
        r.lineX = valueToNumber(v.get(m, "x"));
        r.lineWidth = valueToNumber(v.get(m, "width"));
        r.ascent = valueToNumber(v.get(m, "ascent"));
        r.height = valueToNumber(v.get(m, "height"));
      });
      EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
      return r;
    };
    test::Thrown t = test::asMovie(v, [&] {
      tf = v.make(kClass_TextField);
      v.set(tf, "defaultTextFormat", v.format("DejaVu Sans", size, 0x000000));
      v.set(tf, "embedFonts", kTrueValue);
      v.set(tf, "antiAliasType", v.text("advanced"));
      v.set(tf, "gridFitType", v.text(row.gridFit));
      v.set(tf, "width", v.num(200));
      v.set(tf, "autoSize", v.text(row.autoSize));
      v.set(tf, "text", v.text(label));
      v.set(tf, "x", v.num(10));
      v.set(tf, "y", v.num(30));
      v.call(v.object(v.stage->rootNode()), "addChild", {tf});
    });
    ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
    const Read before = read();
    v.world.run(1, 100);
    const Read after = read();
    EXPECT_EQ(before.textWidth, after.textWidth);
    EXPECT_EQ(before.width, after.width);
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.lineX, after.lineX);
    EXPECT_EQ(before.lineWidth, after.lineWidth);
    EXPECT_EQ(before.ascent, after.ascent);
    EXPECT_EQ(before.height, after.height);
    // Fractional advances: the reference's within a twip over the whole label.
    EXPECT_NEAR(after.textWidth, advance, 0.05);
    // A field sized from its centre keeps its edges on whole twips either side.
    EXPECT_NEAR(after.width, after.textWidth + 4, 0.051);
    rastertest::writePng(*[&] {
      auto s = CpuBitmapSurface::create(v.kW, v.kH, kPixelPremultiplied32);
      for (int32_t y = 0; y < v.kH; y++)
        for (int32_t x = 0; x < v.kW; x++) s->row32(y)[x] = v.pixels[size_t(y) * v.kW + x];
      return s;
    }(), std::string("textfield_advanced_measured_") + row.gridFit + "_" + row.autoSize);
    // The ink's columns where the reported field puts the reference's outlines (half-covered pixels count),
    // as wide as the reported width says.
    int32_t left = v.kW, right = -1;
    for (int32_t y = 0; y < v.kH; ++y)
      for (int32_t x = 0; x < v.kW; ++x)
        if ((v.at(x, y) & 0xFF) < 128) left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, 0);
    const double pen = after.x + 2;
    EXPECT_NEAR(left, pen + inkLeft, 1.0);
    EXPECT_NEAR(right + 1, pen + inkRight, 1.0);
    EXPECT_NEAR(right + 1 - left, after.textWidth - advance + inkRight - inkLeft, 1.0);
  }
}
#endif

// An image of a field's HTML text: the class its source names, made as the
// field's child and named by the tag's id, placed by its spaces below the
// line that holds it, with the next line's text beside it. getImageReference
// finds it; deleting its character removes it. The application's own
// content names no hosts to take pictures from: its tags are dropped.
TEST(TextFieldClassTest, AnImageOfTheTextIsAChildOfTheField) {
  std::vector<std::string> got;
  double x = 0, y = 0, lineHeight = 0, nextLineX = 0;
  {
    FieldWorld w("file:///qz-test/main.swf");
    test::Thrown t = test::asMovie(w, [&] {
      ScriptValue tf = w.make(kClass_TextField);
      w.set(tf, "multiline", kTrueValue);
      w.set(tf, "wordWrap", kTrueValue);
      w.set(tf, "width", w.num(200));
      w.call(w.object(w.stage->rootNode()), "addChild", {tf});
      w.set(tf, "htmlText", w.text("ab<img src=\"pryle.display.Sprite\" id=\"pic\" width=\"30\" height=\"20\" "
                                   "hspace=\"4\" vspace=\"2\">cd<br>ef"));
      ScriptValue pic = w.call(tf, "getImageReference", {w.text("pic")});
      got.push_back(w.textOf(pic));
      if (!isNullValue(pic)) {
        got.push_back(w.textOf(w.get(pic, "name")));
        got.push_back(DisplayObject::ofValue(pic)->node()->parent() == DisplayObject::ofValue(tf)->node()
                          ? "child of the field"
                          : "elsewhere");
        x = valueToNumber(w.get(pic, "x"));
        y = valueToNumber(w.get(pic, "y"));
        ScriptValue mask = w.get(pic, "mask");
        got.push_back(w.textOf(mask));
        if (!isNullValue(mask))
          got.push_back(w.textOf(w.get(mask, "width")) + " x " + w.textOf(w.get(mask, "height")));
      }
      lineHeight = valueToNumber(w.get(w.call(tf, "getLineMetrics", {intToValue(0)}), "height"));
      const int32_t second = valueToInt32(w.call(tf, "getLineOffset", {intToValue(1)}));
      nextLineX = valueToNumber(w.get(w.call(tf, "getCharBoundaries", {intToValue(second)}), "x"));
      w.call(tf, "replaceText", {intToValue(2), intToValue(3), w.text("")});
      got.push_back(w.textOf(w.call(tf, "getImageReference", {w.text("pic")})));
      // A file: a Loader of it, placed at once when the tag gives its size.
      ScriptValue file = w.make(kClass_TextField);
      w.set(file, "htmlText", w.text("<img src=\"missing.png\" id=\"f\" width=\"10\" height=\"10\">x"));
      ScriptValue loader = w.call(file, "getImageReference", {w.text("f")});
      got.push_back(w.textOf(loader));
      if (!isNullValue(loader)) got.push_back(w.textOf(w.get(loader, "x")));
    });
    ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  }
  // The mask keeps it inside the field: the field's size, 3 pixels shorter.
  const std::vector<std::string> expected = {"[object Sprite]", "pic", "child of the field", "[object Sprite]",
                                             "200 x 97", "null", "[object Loader]", "10"};
  EXPECT_EQ(got, expected);
  EXPECT_DOUBLE_EQ(x, 4 + 2);  // hspace, and 2 pixels in from the field's edge
  EXPECT_NEAR(y, lineHeight + 2 + 2, 0.5);  // below the first line, by vspace and 2 pixels
  EXPECT_GE(nextLineX, 30 + 2 * 4);  // "ef" beside the image

  FieldWorld app;
  std::string dropped;
  test::asMovie(app, [&] {
    ScriptValue tf = app.make(kClass_TextField);
    app.set(tf, "htmlText", app.text("a<img src=\"pryle.display.Sprite\" id=\"pic\">b"));
    dropped = app.textOf(app.call(tf, "getImageReference", {app.text("pic")})) + " " +
              app.textOf(app.get(tf, "length"));
    // Named among the field's allowed domains, the application's own folder gives its images.
    app.call(app.get(tf, "allowedDomains"), "push", {app.text("app:/")});
    app.set(tf, "htmlText", app.text("a<img src=\"pryle.display.Sprite\" id=\"pic\">b"));
    dropped += " " + app.textOf(app.call(tf, "getImageReference", {app.text("pic")})) + " " +
               app.textOf(app.get(tf, "length"));
  });
  EXPECT_EQ(dropped, "null 2 [object Sprite] 3");
}

using FieldStreams = net::test::RecordingLoaderStreams;

// A file's picture takes its room when its Loader's content arrives: the
// text moves beside it and the field dispatches "change" (once, and not for
// a picture scaled into the box its tag gave). An auto-sized field's masks
// take the size the field grows to.
TEST(TextFieldClassTest, AnArrivingPictureMovesTheTextAndMasksFollowAutoSize) {
  FieldStreams streams;
  FieldWorld w("file:///qz-test/main.swf");
  ScriptValue tf = kNullObjectValue, boxed = kNullObjectValue, log = kNullObjectValue, boxedLog = kNullObjectValue;
  double before = 0, after = 0;
  std::vector<std::string> got;
  test::Thrown t = test::asMovie(w, [&] {
    // The root content's code loads the pictures.
    CurrentSecurityContextScope scope(&w.world.player(), w.world.player().securityRegistry().rootContext());
    tf = w.make(kClass_TextField);
    w.set(tf, "multiline", kTrueValue);
    w.set(tf, "wordWrap", kTrueValue);
    w.set(tf, "width", w.num(200));
    w.call(w.object(w.stage->rootNode()), "addChild", {tf});
    log = w.listen(tf, {"change"});
    w.set(tf, "htmlText", w.text("<img src=\"pic.png\" id=\"p\">one two three four five six seven"));
    before = valueToNumber(w.get(w.call(tf, "getCharBoundaries", {intToValue(1)}), "x"));
    boxed = w.make(kClass_TextField);
    w.call(w.object(w.stage->rootNode()), "addChild", {boxed});
    boxedLog = w.listen(boxed, {"change"});
    w.set(boxed, "htmlText", w.text("<img src=\"box.png\" id=\"b\" width=\"10\" height=\"10\">x"));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  ASSERT_EQ(streams.urls, (std::vector<std::string>{"file:///qz-test/pic.png", "file:///qz-test/box.png"}));
  // 40 x 30 pixels of one red, written by the outside tool.
  std::vector<uint32_t> samples;
  for (int i = 0; i < 40 * 30; ++i) samples.insert(samples.end(), {255, 0, 0});
  const std::vector<uint8_t> png = test::pnmToPng(test::makePnm(40, 30, 3, 255, samples), "");
  ASSERT_FALSE(png.empty());
  for (loader::LoadedMovie* m : streams.movies) {
    m->streamOpened();
    m->streamLength(uint32_t(png.size()));
    m->streamData(png.data(), png.size());
    m->streamEnded(true);
  }
  w.tick();
  w.tick();
  t = test::asMovie(w, [&] {
    got.push_back(w.heard(log));
    got.push_back(w.heard(boxedLog));
    after = valueToNumber(w.get(w.call(tf, "getCharBoundaries", {intToValue(1)}), "x"));
    ScriptValue mask = w.get(w.call(tf, "getImageReference", {w.text("p")}), "mask");
    got.push_back(isNullValue(mask) ? "no mask" : w.textOf(w.get(mask, "width")) + " x " + w.textOf(w.get(mask, "height")));
    ScriptValue b = w.call(boxed, "getImageReference", {w.text("b")});
    got.push_back(w.textOf(w.get(b, "width")) + " x " + w.textOf(w.get(b, "height")));
    // A library picture in a field sized by its text: the mask grows with the field.
    ScriptValue grow = w.make(kClass_TextField);
    w.set(grow, "autoSize", w.text("left"));
    w.call(w.object(w.stage->rootNode()), "addChild", {grow});
    w.set(grow, "htmlText", w.text("<img src=\"pryle.display.Sprite\" id=\"s\" width=\"30\" height=\"20\">ab"));
    auto maskWidth = [&] {
      ScriptValue m = w.get(w.call(grow, "getImageReference", {w.text("s")}), "mask");
      return isNullValue(m) ? std::string("no mask") : w.textOf(w.get(m, "width"));
    };
    const std::string first = w.textOf(w.get(grow, "width")), firstMask = maskWidth();
    w.call(grow, "appendText", {w.text(" and a good many more words")});
    const std::string second = w.textOf(w.get(grow, "width")), secondMask = maskWidth();
    got.push_back(first == firstMask ? "mask as wide as the field" : "mask " + firstMask + ", field " + first);
    got.push_back(second == secondMask && second != first ? "mask as wide as the grown field"
                                                           : "mask " + secondMask + ", field " + second);
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  const std::vector<std::string> expected = {"change", "", "200 x 97", "10 x 10", "mask as wide as the field",
                                             "mask as wide as the grown field"};
  EXPECT_EQ(got, expected);
  EXPECT_LT(before, 10);
  EXPECT_GE(after, 40 + 2 * 8);  // beside the picture and its two spaces of 8 pixels
}

// Rich text: getXMLText writes the field's runs with their set properties,
// insertXMLText reads them back into another field (runs, formats, spaces
// kept), pasteRichText answers false for a document of another version and
// keeps a paste within maxChars.
TEST(TextFieldClassTest, RichTextCarriesTheRunsAndTheirFormats) {
  FieldWorld w;
  std::vector<std::string> got;
  std::string xml;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue tf = w.make(kClass_TextField);
    w.set(tf, "defaultTextFormat", w.format("DejaVu Sans", 20, 0x112233));
    w.set(tf, "text", w.text(" ab cd "));
    ScriptValue bold = w.make(kClass_TextFormat);
    w.set(bold, "bold", kTrueValue);
    w.set(bold, "url", w.text("event:x<y"));
    w.call(tf, "setTextFormat", {bold, intToValue(1), intToValue(3)});
    xml = w.textOf(w.call(tf, "getXMLText"));
    ScriptValue copy = w.make(kClass_TextField);
    w.set(copy, "text", w.text("[]"));
    w.call(copy, "insertXMLText", {intToValue(1), intToValue(1), w.text(xml.c_str())});
    got.push_back(w.textOf(w.get(copy, "text")));
    ScriptValue f = w.call(copy, "getTextFormat", {intToValue(2), intToValue(4)});
    got.push_back(w.textOf(w.get(f, "bold")) + " " + w.textOf(w.get(f, "url")) + " " + w.textOf(w.get(f, "color")));
    f = w.call(copy, "getTextFormat", {intToValue(5), intToValue(7)});
    got.push_back(w.textOf(w.get(f, "bold")) + " " + w.textOf(w.get(f, "size")));
    // Another version: false, nothing changed.
    got.push_back(w.textOf(w.call(copy, "pasteRichText", {w.text("<prylerichtext version=\"2\"/>")})));
    got.push_back(w.textOf(w.get(copy, "text")));
    // Three runs of three into an empty field of at most four characters.
    ScriptValue small = w.make(kClass_TextField);
    w.set(small, "maxChars", intToValue(4));
    got.push_back(w.textOf(w.call(
        small, "pasteRichText",
        {w.text("<r version=\"1\"><textformat>(abc)</textformat><textformat bold=\"true\">(def)</textformat>"
                "<textformat>(ghi)</textformat></r>")})));
    got.push_back(w.textOf(w.get(small, "text")) + " " + w.textOf(w.get(small, "caretIndex")));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  // The runs as the document writes them: the set properties in their order, the text in parentheses.
  EXPECT_NE(xml.find("<prylerichtext version=\"1\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">( )</textformat>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("bold=\"true\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("url=\"event:x&lt;y\""), std::string::npos) << xml;
  EXPECT_NE(xml.find(">(ab)</textformat>"), std::string::npos) << xml;
  EXPECT_LT(xml.find("font="), xml.find("size=")) << xml;
  const std::vector<std::string> expected = {"[ ab cd ]", "true event:x<y 1122867", "false 20", "false",
                                             "[ ab cd ]", "true", "abcd 4"};
  EXPECT_EQ(got, expected);
  // A document of another version raises 2138 outside a paste.
  test::Thrown refused = test::asMovie(w, [&] {
    ScriptValue tf = w.make(kClass_TextField);
    w.call(tf, "insertXMLText", {intToValue(0), intToValue(0), w.text("<prylerichtext version=\"2\"/>")});
  });
  EXPECT_TRUE(refused.thrown);
  EXPECT_EQ(refused.id, 2138);
}

TEST(TextFieldClassTest, PointsFindTheirCharactersAndLines) {
  FieldWorld w;
  std::vector<double> got;
  ScriptValue box = kNullObjectValue;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue tf = w.make(kClass_TextField);
    w.set(tf, "defaultTextFormat", w.format("DejaVu Sans", 20, 0x000000));
    w.set(tf, "embedFonts", kTrueValue);
    w.set(tf, "multiline", kTrueValue);
    w.set(tf, "width", w.num(300));
    w.set(tf, "text", w.text("one two\nthree"));
    box = w.call(tf, "getCharBoundaries", {intToValue(4)});
    for (const char* p : {"x", "y", "width", "height"}) got.push_back(valueToNumber(w.get(box, p)));
    const double midX = got[0] + got[2] / 2, midY = got[1] + got[3] / 2;
    got.push_back(valueToNumber(w.call(tf, "getCharIndexAtPoint", {w.num(midX), w.num(midY)})));
    got.push_back(valueToNumber(w.call(tf, "getLineIndexAtPoint", {w.num(midX), w.num(midY + got[3])})));
    got.push_back(valueToNumber(w.call(tf, "getCharIndexAtPoint", {w.num(290), w.num(midY)})));
    got.push_back(valueToNumber(w.call(tf, "getCharIndexAtPoint", {w.num(midX), w.num(90)})));
    got.push_back(valueToNumber(w.call(tf, "getLineIndexOfChar", {intToValue(9)})));
    got.push_back(valueToNumber(w.call(tf, "getFirstCharInParagraph", {intToValue(10)})));
    got.push_back(valueToNumber(w.call(tf, "getParagraphLength", {intToValue(2)})));
    got.push_back(valueToNumber(w.call(tf, "getLineIndexOfChar", {intToValue(13)})));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  ASSERT_EQ(got.size(), 12u);
  // "t" of "two": right of "one " on the first line, as tall as the font's ascent and descent.
  EXPECT_GT(got[0], 2 + 20);
  EXPECT_DOUBLE_EQ(got[1], 2);
  EXPECT_GT(got[2], 3);
  EXPECT_NEAR(got[3], 20 * (0.928 + 0.236), 0.2);
  EXPECT_EQ(got[4], 4);   // the character under the box's middle
  EXPECT_EQ(got[5], 1);   // one line further down
  EXPECT_EQ(got[6], -1);  // right of the first line's end
  // Below the lines but inside the field: the walk ends at the last line, whose character under x answers.
  EXPECT_GT(got[7], 8);
  EXPECT_LT(got[7], 13);
  EXPECT_EQ(got[8], 1);
  EXPECT_EQ(got[9], 8);
  EXPECT_EQ(got[10], 8);
  EXPECT_EQ(got[11], -1);
}

// Formats of ranges: setTextFormat changes only what its format sets, getTextFormat
// reports a property only where the whole range agrees, getTextRuns splits at changes.
TEST(TextFieldClassTest, RangesTakeAndReportTheirFormats) {
  FieldWorld w;
  std::vector<std::string> got;
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue tf = w.make(kClass_TextField);
    w.set(tf, "text", w.text("abcdef"));
    ScriptValue bold = w.make(kClass_TextFormat);
    w.set(bold, "bold", kTrueValue);
    w.set(bold, "leftMargin", w.num(10));
    w.call(tf, "setTextFormat", {bold, intToValue(2), intToValue(4)});
    ScriptValue f = w.call(tf, "getTextFormat", {intToValue(2), intToValue(4)});
    got.push_back(w.textOf(w.get(f, "bold")));
    got.push_back(w.textOf(w.get(f, "font")));
    f = w.call(tf, "getTextFormat", {intToValue(1), intToValue(3)});
    got.push_back(w.textOf(w.get(f, "bold")));
    got.push_back(w.textOf(w.get(f, "size")));
    ScriptValue runs = w.call(tf, "getTextRuns");
    const int32_t n = valueToInt32(w.get(runs, "length"));
    got.push_back(std::to_string(n));
    for (int32_t i = 0; i < n; ++i) {
      ScriptValue r = w.top()->getPublicProperty(runs, w.core()->internUintString(uint32_t(i)));
      got.push_back(w.textOf(w.get(r, "beginIndex")) + "-" + w.textOf(w.get(r, "endIndex")) + ":" +
                    w.textOf(w.get(w.get(r, "textFormat"), "bold")));
    }
    ScriptValue m = w.call(tf, "getLineMetrics", {intToValue(0)});
    got.push_back(valueToNumber(w.get(m, "ascent")) > 0 ? "ascent" : "none");
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  const std::vector<std::string> expected = {"true",  "Times New Roman", "null",       "12", "3",
                                             "0-2:false", "2-4:true",    "4-6:false", "ascent"};
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace qz
