// StyleSheet as the movie's code sees it: styles by lower-cased name,
// copied on the way in and out; CSS text read into string-valued styles;
// and the TextFormat each style makes (sizes, colours, font lists, the
// kerning every made format has, the error of a bad alignment).

#include <gtest/gtest.h>

#include <string>

#include "apilib_classes.h"
#include "display/api/StageWorld.h"
#include "display/list/MainStage.h"
#include "display/text/MovieCode.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

using namespace abc_apilib;

test::SwfBuilder sheetMovie() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 2000, 0, 2000};
  swf.file.frameRate = 10 << 8;
  swf.tags.showFrame();
  swf.tags.showFrame();
  return swf;
}

struct SheetWorld : test::StageWorld {
  SheetWorld() : StageWorld(sheetMovie(), 100, 100) { tick(); }
  ScriptValue s(const char* t) { return stringToValue(str(t)); }
  ScriptValue newObject() {
    ClassClosure* c = top()->builtinClass(builtinClassIndex(BuiltinClass::Object));
    ScriptValue argv[1] = {objectToValue(c)};
    return c->construct(0, argv);
  }
  std::string text(ScriptValue v) {
    if (isNullValue(v)) return "null";
    if (isUndefinedValue(v)) return "undefined";
    return test::textOf(valueToString(core(), v));
  }
  // Runs `body` as movie code; fails the test on a throw.
  template <class Body>
  void run(Body&& body) {
    test::Thrown t = test::asMovie(*this, body);
    EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  }
};

TEST(StyleSheetClassTest, StylesAreKeptByLowerCasedNameAndCopied) {
  SheetWorld w;
  w.run([&] {
    ScriptValue sheet = w.make(kClass_StyleSheet);
    ScriptValue style = w.newObject();
    w.set(style, "color", w.s("#00FF00"));
    w.call(sheet, "setStyle", {w.s("Title"), style});
    w.set(style, "color", w.s("#0000FF"));  // changing the caller's object leaves the sheet alone
    ScriptValue got = w.call(sheet, "getStyle", {w.s("TITLE")});
    EXPECT_EQ(w.text(w.get(got, "color")), "#00FF00");
    w.set(got, "color", w.s("#FF00FF"));  // nor does changing the copy handed out
    EXPECT_EQ(w.text(w.get(w.call(sheet, "getStyle", {w.s("title")}), "color")), "#00FF00");
    EXPECT_EQ(w.text(w.get(sheet, "styleNames")), "title");
    EXPECT_EQ(w.text(w.call(sheet, "getStyle", {w.s("missing")})), "null");
    w.call(sheet, "clear");
    EXPECT_EQ(w.text(w.get(w.get(sheet, "styleNames"), "length")), "0");
  });
  // A null name raises 1009 before anything changes.
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue sheet = w.make(kClass_StyleSheet);
    w.call(sheet, "getStyle", {kNullObjectValue});
  });
  EXPECT_TRUE(t.thrown);
  EXPECT_EQ(t.id, 1009);
}

TEST(StyleSheetClassTest, CssTextBecomesStylesOfStrings) {
  SheetWorld w;
  w.run([&] {
    ScriptValue sheet = w.make(kClass_StyleSheet);
    w.call(sheet, "parseCSS",
           {w.s("p { font-size: 12; color: #FF0000; }\n"
                "h1, H2 { Font-Size: 30; font-weight: bold; }\n"
                "em { color: #111111; } em { font-style: italic; }")});
    ScriptValue p = w.call(sheet, "getStyle", {w.s("p")});
    EXPECT_EQ(w.text(w.get(p, "fontSize")), "12");
    EXPECT_EQ(w.text(w.get(p, "color")), "#FF0000");
    // Selectors are lower-cased, property names only camel-cased.
    ScriptValue h2 = w.call(sheet, "getStyle", {w.s("h2")});
    EXPECT_EQ(w.text(w.get(h2, "FontSize")), "30");
    EXPECT_EQ(w.text(w.get(h2, "fontSize")), "undefined");
    // Two rules of one selector: the later replaces the whole earlier style.
    ScriptValue em = w.call(sheet, "getStyle", {w.s("em")});
    EXPECT_EQ(w.text(w.get(em, "color")), "undefined");
    EXPECT_EQ(w.text(w.get(em, "fontStyle")), "italic");
    // The selectors of one rule get separate objects.
    ScriptValue changed = w.call(sheet, "getStyle", {w.s("h1")});
    w.set(changed, "fontWeight", w.s("normal"));
    w.call(sheet, "setStyle", {w.s("h1"), changed});
    EXPECT_EQ(w.text(w.get(w.call(sheet, "getStyle", {w.s("h2")}), "fontWeight")), "bold");
    // Malformed CSS changes nothing.
    w.call(sheet, "parseCSS", {w.s("p { color: #000000")});
    EXPECT_EQ(w.text(w.get(w.call(sheet, "getStyle", {w.s("p")}), "color")), "#FF0000");
  });
}

TEST(StyleSheetClassTest, TransformMakesTheTextFormatOfAStyle) {
  struct Row {
    const char* css;        // declarations of one rule
    const char* property;   // of the TextFormat
    const char* expected;
  };
  const Row rows[] = {
      {"font-size: 12; color: #FF0000;", "size", "12"},
      {"font-size: 12; color: #FF0000;", "color", "16711680"},
      {"font-size: 12; color: #FF0000;", "kerning", "false"},
      {"font-size: 12px;", "size", "12"},
      {"font-size: 0;", "size", "null"},
      {"font-size: -3;", "size", "null"},
      {"color: red;", "color", "0"},
      {"color: #fff;", "color", "4095"},
      {"font-family: Verdana, sans-serif;", "font", "Verdana,_sans"},
      {"text-decoration: underline;", "underline", "true"},
      {"text-decoration: none;", "underline", "false"},
      {"font-weight: bold; font-style: italic;", "bold", "true"},
      {"font-weight: bold; font-style: italic;", "italic", "true"},
      {"margin-left: 4; margin-right: 6; text-indent: 8; leading: 2;", "leftMargin", "4"},
      {"margin-left: 4; margin-right: 6; text-indent: 8; leading: 2;", "indent", "8"},
      {"kerning: true;", "kerning", "true"},
      {"text-align: center;", "align", "center"},
      {"display: none;", "display", "none"},
      {"letter-spacing: 1.5;", "letterSpacing", "1.5"},
      {"", "kerning", "false"},
      {"", "size", "null"},
  };
  SheetWorld w;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.css) + " " + row.property);
    w.run([&] {
      ScriptValue sheet = w.make(kClass_StyleSheet);
      w.call(sheet, "parseCSS", {w.s((std::string("x { ") + row.css + " }").c_str())});
      ScriptValue format = w.call(sheet, "transform", {w.call(sheet, "getStyle", {w.s("x")})});
      EXPECT_EQ(w.text(w.get(format, row.property)), row.expected);
    });
  }
  w.run([&] {
    ScriptValue sheet = w.make(kClass_StyleSheet);
    EXPECT_EQ(w.text(w.call(sheet, "transform", {kNullObjectValue})), "null");
  });
  // An alignment the format refuses raises its error.
  test::Thrown t = test::asMovie(w, [&] {
    ScriptValue sheet = w.make(kClass_StyleSheet);
    w.call(sheet, "parseCSS", {w.s("x { text-align: middle; }")});
  });
  EXPECT_TRUE(t.thrown);
  EXPECT_EQ(t.id, 2008);
}

// A field with a sheet takes the styles of its HTML: an element's, a
// class's, and display none hides; its htmlText is the markup as set, and
// the user cannot edit it.
TEST(StyleSheetClassTest, AFieldWithASheetTakesItsStyles) {
  SheetWorld w;
  std::string text, html;
  int32_t runs = 0;
  uint32_t pColor = 0, classColor = 0, restyled = 0;
  bool pBold = false;
  w.run([&] {
    ScriptValue sheet = w.make(kClass_StyleSheet);
    w.call(sheet, "parseCSS", {w.s("p { color: #FF0000; font-weight: bold; } .blue { color: #0000FF; } "
                                   "hide { display: none; }")});
    ScriptValue tf = w.make(kClass_TextField);
    w.set(tf, "multiline", kTrueValue);
    w.set(tf, "styleSheet", sheet);
    EXPECT_EQ(w.text(w.get(w.get(tf, "styleSheet"), "styleNames")), w.text(w.get(sheet, "styleNames")));
    const char* markup = "<p>red <span class=\"blue\">blue</span></p><hide>gone</hide>end";
    w.set(tf, "htmlText", w.s(markup));
    text = w.text(w.get(tf, "text"));
    html = w.text(w.get(tf, "htmlText"));
    runs = valueToInt32(w.get(w.call(tf, "getTextRuns"), "length"));
    ScriptValue first = w.call(tf, "getTextFormat", {intToValue(0), intToValue(1)});
    pColor = uint32_t(valueToNumber(w.get(first, "color")));
    pBold = valueToBoolean(w.get(first, "bold"));
    classColor = uint32_t(valueToNumber(w.get(w.call(tf, "getTextFormat", {intToValue(4), intToValue(5)}), "color")));
    // The sheet's later changes reach the field on the stage.
    w.call(w.object(w.stage->rootNode()), "addChild", {tf});
    ScriptValue green = w.newObject();
    w.set(green, "color", w.s("#00FF00"));
    w.call(sheet, "setStyle", {w.s(".blue"), green});
    restyled = uint32_t(valueToNumber(w.get(w.call(tf, "getTextFormat", {intToValue(4), intToValue(5)}), "color")));
    // Script may not restyle a styled field.
    test::Thrown t = w.thrown([&] { w.call(tf, "setTextFormat", {w.make(kClass_TextFormat)}); });
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ(t.id, 2009);
    w.set(tf, "styleSheet", kNullObjectValue);
    EXPECT_TRUE(isNullValue(w.get(tf, "styleSheet")));
  });
  EXPECT_EQ(text, "red blue\rend");
  EXPECT_EQ(html, "<p>red <span class=\"blue\">blue</span></p><hide>gone</hide>end");
  EXPECT_EQ(pColor, 0xFF0000u);
  EXPECT_TRUE(pBold);
  EXPECT_EQ(classColor, 0x0000FFu);
  EXPECT_EQ(restyled, 0x00FF00u);
  EXPECT_GE(runs, 3);
}

}  // namespace
}  // namespace qz
