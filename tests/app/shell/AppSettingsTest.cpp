// The settings class in the running application: its bundle and colour operations, and its drawing operations
// (pictures composed over a base, recoloured pictures, texts in the embedded font, the range and type buttons).
#include <gtest/gtest.h>

#include <string>

#include "app/AppSettings.h"
#include "app/Main.h"
#include "support/app/AppSuite.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/core/VmCore.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {
using namespace abc_app;  // the block's literals
using as::AppSettingsClass;

// Late-bound access by the names the test writes, and texts both ways.
struct SettingsScript {
  // Borrowed from the lambda that app_->enter runs, so a SettingsScript must not outlive that
  // call.
  AotBody& cx;
  ScriptValue get(ScriptValue o, const char* name) { return getPublic(cx, o, name); }
  void set(ScriptValue o, const char* name, ScriptValue v) { setPublic(cx, o, name, v); }
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {}) {
    return callPublic(cx, o, name, args);
  }
  ScriptValue make(const char* qualified, std::initializer_list<ScriptValue> args = {}) {
    return constructPublic(cx, qualified, args);
  }
  // The length handed over counts UTF-8 bytes, not characters; for the plain ASCII texts of these
  // tests the two agree.
  String* str(const std::string& utf8) {
    return cx.core()->internUtf8Text(reinterpret_cast<const uint8_t*>(utf8.data()), int32_t(utf8.size()));
  }
  double number(ScriptValue v) { return cx.toNumber(v); }
  // A value that isn't a string gives "null", so a failed comparison prints something readable. A
  // string that really reads "null" looks the same.
  static std::string text(ScriptValue v) {
    return isStringValue(v) ? std::string(Utf8StringCopy(valueString(v)).c_str()) : std::string("null");
  }
};

// The null check comes first because the copy needs a string; a title that was never set then
// fails a comparison as "null" instead of being dereferenced.
std::string textOf(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : std::string("null"); }
// Display objects and script objects are the same objects to the runtime, so the pointer is only
// reinterpreted. pictureOf makes the opposite cast.
ScriptValue valueOf(DisplayObject* o) { return objectToValue(reinterpret_cast<ScriptObject*>(o)); }

// A picture of its own: w x h pixels of one colour.
DisplayObject* pictureOf(AotBody& cx, int32_t w, int32_t h, uint32_t argb) {
  SettingsScript js{cx};
  // The third argument asks for a picture with an alpha channel. The recolouring test depends on
  // it: it stores a pixel of alpha 0x80 and reads that alpha back.
  ScriptValue data = js.make("pryle.display.BitmapData", {cx.box(w), cx.box(h), kTrueValue, cx.box(argb)});
  return reinterpret_cast<DisplayObject*>(valueObject(js.make("pryle.display.Bitmap", {data})));
}

// The sprite drawn into a transparent picture of its bounds' size, read back pixel by pixel.
struct Drawn {
  AotBody& cx;
  ScriptValue data;
  // Built from cx by its default initializer, so cx must stay declared before it. draw() fills in
  // the first two members and leaves this one to the initializer.
  SettingsScript js{cx};
  // Goes through a double because an opaque pixel doesn't fit a signed 32-bit integer: 0xFF0000FF
  // is 4278190335, above 2147483647.
  uint32_t at(int x, int y) { return uint32_t(cx.toNumber(js.call(data, "getPixel32", {cx.box(x), cx.box(y)}))); }
};
Drawn draw(AotBody& cx, DisplayObject* sprite) {
  SettingsScript js{cx};
  ScriptValue s = valueOf(sprite);
  // Width and height are truncated to whole pixels, then 4 are added, so a fractional size loses
  // nothing at the right and bottom edges. A button 244 wide gets a picture 248 wide, filled with
  // transparent black.
  ScriptValue data = js.make("pryle.display.BitmapData", {cx.box(cx.toInt(js.get(s, "width")) + 4),
                                                          cx.box(cx.toInt(js.get(s, "height")) + 4), kTrueValue,
                                                          cx.box(0u)});
  // No matrix is passed, so the sprite's own origin lands on pixel (0, 0) and at(x, y) takes the
  // sprite's local coordinates. Whatever lies at negative coordinates, such as the outer half of a
  // button's border, isn't in the picture.
  js.call(data, "draw", {cx.box(s)});
  return {cx, data};
}

class AppSettingsTest : public AppSuite {};

// Each channel: (channel + offset) x multiplier, held to 0 ... 255, truncated; from the background colour for the
// auxiliary button, from the button colour for its pressed face.
TEST_F(AppSettingsTest, AuxiliaryColoursPassEachChannelThroughOffsetThenMultiplier) {
  ASSERT_TRUE(app_->enter([](AotBody& cx, ScriptObject*) {
    AppSettingsClass s = AppSettingsClass::of(cx);
    struct Row {
      uint32_t source;
      double mult[3], offset[3];
      uint32_t result;
    };
    // The third row traced: red (6 + 150) x 1.1 = 171.6 gives 0xAB, green (155 - 30) x 1.1 = 137.5
    // gives 0x89, blue (205 - 130) x 1.1 = 82.5 gives 0x52. The second row reaches both limits:
    // green 248 - 300 is negative and becomes 0, blue (238 + 10) x 2 = 496 becomes 255. In the
    // last, blue 128.9 is cut to 128, not rounded.
    const Row rows[] = {
        {0xFFF8EE, {1, 1, 1}, {0, 0, 0}, 0xFFF8EE},
        {0xFFF8EE, {0.5, 1, 2}, {10, -300, 10}, 0x8400FF},  // (255 + 10) x 0.5 = 132.5
        {0x069BCD, {1.1, 1.1, 1.1}, {150, -30, -130}, 0xAB8952},
        {0x808080, {-1, 0, 1}, {0, 0, 0.9}, 0x000080},
    };
    for (const Row& r : rows) {
      s.DESIGN_MAIN_BG_COLOR(r.source);
      // The other source colour gets the complement, so an operation that read the wrong one would
      // miss the expected result in each row.
      s.DESIGN_BUTTON_COLOR(r.source ^ 0xFFFFFF);
      s.setAuxiliaryButtonColor(r.mult[0], r.mult[1], r.mult[2], r.offset[0], r.offset[1], r.offset[2]);
      EXPECT_EQ(s.DESIGN_AUXILIARY_BUTTON_COLOR(), r.result) << std::hex << r.source;
      // The two sources change places for the pressed face, which starts from the button colour.
      s.DESIGN_BUTTON_COLOR(r.source);
      s.DESIGN_MAIN_BG_COLOR(r.source ^ 0xFFFFFF);
      s.setAuxiliaryButtonDownColor(r.mult[0], r.mult[1], r.mult[2], r.offset[0], r.offset[1], r.offset[2]);
      EXPECT_EQ(s.DESIGN_AUXILIARY_BUTTON_DOWN_COLOR(), r.result) << std::hex << r.source;
    }
  }));
}

TEST_F(AppSettingsTest, BundleOperationsSetTheButtonsOfTheirApplications) {
  ASSERT_TRUE(app_->enter([](AotBody& cx, ScriptObject*) {
    SettingsScript js{cx};
    AppSettingsClass s = AppSettingsClass::of(cx);
    // The side buttons' borders: two thirds of each channel of the button colours (the defaults give these two).
    s.DESIGN_BUTTON_COLOR(0x069BCD);
    s.DESIGN_BUTTON_DOWN_COLOR(0xFF6B6B);
    // A value of its own before the first call shows that a bundle without scrolling leaves the
    // margin alone; the scrolling call further down replaces it with -2.
    s.MULTI_APP_BUTTON_MARGIN(7);
    s.enableMultiAppBundle(js.str("Tables"), 30, -12, 4);
    EXPECT_TRUE(s.MULTI_APP_BUNDLE());
    EXPECT_EQ(textOf(s.APP1_BUTTON_TITLE()), "Tables");
    EXPECT_EQ(s.APP1_BUTTON_FONT_SIZE(), 30);
    EXPECT_EQ(s.APP1_BUTTON_FONT_LEADING(), -12);
    EXPECT_EQ(s.APP1_BUTTON_TITLE_X_ADJUSTMENT(), 4);
    EXPECT_FALSE(s.ENABLE_MULTI_APP_BUNDLE_SCROLLING());
    EXPECT_EQ(s.MULTI_APP_BUTTON_MARGIN(), 7);
    // Each channel x 2 / 3, truncated: 0x06 gives 4, 0x9B (155) gives 103 = 0x67, 0xCD (205) gives
    // 136 = 0x88. The active border follows the pressed colour in the same way: 255 gives 170 =
    // 0xAA and 107 gives 71 = 0x47.
    EXPECT_EQ(s.DESIGN_SIDE_BUTTON_BORDER(), 0x046788u);
    EXPECT_EQ(s.DESIGN_SIDE_BUTTON_ACTIVE_BORDER(), 0xAA4747u);
    // The same button again with the last argument set: scrolling goes on and the margin is
    // overwritten, although it was 7 before.
    s.enableMultiAppBundle(js.str("Tables"), 30, -12, 4, true);
    EXPECT_TRUE(s.ENABLE_MULTI_APP_BUNDLE_SCROLLING());
    EXPECT_EQ(s.MULTI_APP_BUTTON_MARGIN(), -2);
    // Applications 2 to 21 take their buttons; 1 and 22 change nothing.
    s.enableAdditionalApp(5, js.str("Five"), 31, -15, 2);
    s.enableAdditionalApp(21, js.str("Last"), 33, -16, 3);
    EXPECT_TRUE(s.APP5_ENABLED());
    EXPECT_EQ(textOf(s.APP5_BUTTON_TITLE()), "Five");
    EXPECT_EQ(s.APP5_BUTTON_FONT_SIZE(), 31);
    EXPECT_EQ(s.APP5_BUTTON_FONT_LEADING(), -15);
    EXPECT_EQ(s.APP5_BUTTON_TITLE_X_ADJUSTMENT(), 2);
    EXPECT_EQ(s.APP5_BUTTON_TITLE_Y_ADJUSTMENT(), 0);
    EXPECT_TRUE(s.APP21_ENABLED());
    EXPECT_EQ(textOf(s.APP21_BUTTON_TITLE()), "Last");
    // The neighbours of 5 and 21 must stay off, which catches a number that lands on the wrong
    // application.
    EXPECT_FALSE(s.APP4_ENABLED() || s.APP6_ENABLED() || s.APP20_ENABLED());
    // Application 1 gets its button from enableMultiAppBundle, so this call must not replace
    // "Tables" and 30 with "One" and 40.
    s.enableAdditionalApp(1, js.str("One"), 40, 0, 0);
    s.enableAdditionalApp(22, js.str("Beyond"), 40, 0, 0);
    EXPECT_EQ(textOf(s.APP1_BUTTON_TITLE()), "Tables");
    EXPECT_EQ(s.APP1_BUTTON_FONT_SIZE(), 30);
  }));
}

TEST_F(AppSettingsTest, OverlaysAreCentredOnTheBaseAndMovedByTheirTruncatedOffsets) {
  ASSERT_TRUE(app_->enter([](AotBody& cx, ScriptObject*) {
    SettingsScript js{cx};
    AppSettingsClass s = AppSettingsClass::of(cx);
    // Three sizes and three opaque colours, so that both the positions and the stacking can be
    // told from the result.
    DisplayObject* base = pictureOf(cx, 200, 100, 0xFF0000FFu);
    DisplayObject* top = pictureOf(cx, 50, 30, 0xFFFF0000u);
    DisplayObject* small = pictureOf(cx, 21, 11, 0xFF00FF00u);
    struct Row {
      double ox, oy;
      double x, y;
    };
    // The sum of centre and offset is truncated once, towards zero. The centre is (200 - 50) / 2 =
    // 75 and (100 - 30) / 2 = 35; 75 - 10.7 = 64.3 gives 64, where an offset cut to -10 beforehand
    // would give 65. In the last row 75 - 80 = -5 is kept, so an overlay may stick out of the
    // base.
    const Row rows[] = {{0, 0, 75, 35}, {10.7, 0, 85, 35}, {-10.7, 2.5, 64, 37}, {-80, -40, -5, -5}};
    for (const Row& r : rows) {
      ScriptValue one = valueOf(s.drawOneBitmapOverAnotherSprite(base, top, r.ox, r.oy));
      ASSERT_EQ(cx.toInt(js.get(one, "numChildren")), 2);
      ScriptValue under = js.call(one, "getChildAt", {cx.box(0)}), over = js.call(one, "getChildAt", {cx.box(1)});
      EXPECT_EQ(cx.toNumber(js.get(under, "x")), 0);
      EXPECT_EQ(cx.toNumber(js.get(under, "y")), 0);
      EXPECT_EQ(cx.toNumber(js.get(over, "x")), r.x) << r.ox;
      EXPECT_EQ(cx.toNumber(js.get(over, "y")), r.y) << r.oy;
      // New bitmaps over the given pictures' pixels, smoothed.
      EXPECT_EQ(js.get(over, "bitmapData"), js.get(valueOf(top), "bitmapData"));
      // The picture passed in isn't moved into the sprite: a second bitmap shares its pixel data,
      // so the same picture can serve for each row.
      EXPECT_NE(over, valueOf(top));
      EXPECT_EQ(js.get(over, "smoothing"), kTrueValue);
      EXPECT_EQ(js.get(under, "smoothing"), kTrueValue);
    }
    // Two overlays, each on its own offsets; the odd sizes truncate (200 - 21) / 2 and (100 - 11) / 2.
    ScriptValue two = valueOf(s.drawTwoBitmapsOverAnotherSprite(base, top, small, 0, 0, 3.9, -1.2));
    ASSERT_EQ(cx.toInt(js.get(two, "numChildren")), 3);
    ScriptValue first = js.call(two, "getChildAt", {cx.box(1)}), second = js.call(two, "getChildAt", {cx.box(2)});
    EXPECT_EQ(cx.toNumber(js.get(first, "x")), 75);
    // 89.5 + 3.9 = 93.4 gives 93, and for y 44.5 - 1.2 = 43.3 gives 43.
    EXPECT_EQ(cx.toNumber(js.get(second, "x")), 93);
    EXPECT_EQ(cx.toNumber(js.get(second, "y")), 43);
    // What the sprite shows: the base, the first overlay over it, the second over both.
    Drawn d = draw(cx, reinterpret_cast<DisplayObject*>(valueObject(two)));
    // The first overlay covers x 75 to 125 and y 35 to 65, the second x 93 to 114 and y 43 to 54.
    // So (5, 5) meets only the base, (80, 40) only the first overlay, and (100, 48) both, where
    // the later one must win.
    EXPECT_EQ(d.at(5, 5), 0xFF0000FFu);
    EXPECT_EQ(d.at(80, 40), 0xFFFF0000u);
    EXPECT_EQ(d.at(100, 48), 0xFF00FF00u);
  }));
}

TEST_F(AppSettingsTest, RecolouringGivesEveryPixelTheColourAndKeepsItsAlpha) {
  ASSERT_TRUE(app_->enter([](AotBody& cx, ScriptObject*) {
    SettingsScript js{cx};
    AppSettingsClass s = AppSettingsClass::of(cx);
    DisplayObject* picture = pictureOf(cx, 2, 2, 0xFF123456u);
    // Fetched before the recolouring and read after it, so the test passes only if updateColor
    // changes the bitmap's own pixels in place.
    ScriptValue data = js.get(valueOf(picture), "bitmapData");
    // One half-transparent white pixel among opaque ones: its colour must come back exactly as
    // theirs does, and its alpha must stay 0x80.
    js.call(data, "setPixel32", {cx.box(1), cx.box(1), cx.box(0x80FFFFFFu)});
    s.updateColor(picture, 0x069BCD);
    for (int x = 0; x < 2; ++x) {
      for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(uint32_t(cx.toNumber(js.call(data, "getPixel", {cx.box(x), cx.box(y)}))), 0x069BCDu) << x << "," << y;
      }
    }
    EXPECT_EQ(uint32_t(cx.toNumber(js.call(data, "getPixel32", {cx.box(0), cx.box(0)}))) >> 24, 0xFFu);
    EXPECT_EQ(uint32_t(cx.toNumber(js.call(data, "getPixel32", {cx.box(1), cx.box(1)}))) >> 24, 0x80u);
  }));
}

TEST_F(AppSettingsTest, TitlesFollowTheDotSeparatorOnlyWithTheDecimalSwitch) {
  ASSERT_TRUE(app_->enter([](AotBody& cx, ScriptObject*) {
    SettingsScript js{cx};
    AppSettingsClass s = AppSettingsClass::of(cx);
    struct Row {
      bool decimalSwitch;
      int32_t separator;
      const char* title;
      const char* shown;
    };
    // Commas become dots only with the switch on and separator 1, and only the first two of them:
    // "1,1+2,2=3,3" keeps its third comma. A title without commas passes unchanged.
    const Row rows[] = {
        {true, 1, "0,01 ... 9,99", "0.01 ... 9.99"}, {true, 1, "1,1+2,2=3,3", "1.1+2.2=3,3"},
        {true, 2, "0,01 ... 9,99", "0,01 ... 9,99"}, {false, 1, "0,01 ... 9,99", "0,01 ... 9,99"},
        {true, 1, "10 ... 20", "10 ... 20"},
    };
    // Switch and separator are saved here and put back after the loop, because the rows overwrite
    // both.
    bool before = s.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW();
    int32_t separator = s.mApp().mDecimalLocalization();
    for (const Row& r : rows) {
      s.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW(r.decimalSwitch);
      s.mApp().mDecimalLocalization(r.separator);
      String* title = js.str(r.title);
      EXPECT_EQ(textOf(s.processTitle(title)), r.shown) << r.title;
    }
    s.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW(before);
    s.mApp().mDecimalLocalization(separator);
  }));
}

// Texts: a field in the embedded font at the size asked; drawing ones in the button text colour, placed or
// centred on what the sprite holds.
TEST_F(AppSettingsTest, TextsArePlacedOrCentredInTheEmbeddedFont) {
  ASSERT_TRUE(app_->enter([](AotBody& cx, ScriptObject*) {
    SettingsScript js{cx};
    AppSettingsClass s = AppSettingsClass::of(cx);
    double small = s.getTextWidth(js.str("123"), 20), large = s.getTextWidth(js.str("123"), 40);
    // Also rules out a width of zero, with which the ratio on the next line would mean nothing.
    EXPECT_GT(small, 10);
    EXPECT_NEAR(large / small, 2, 0.25) << "the width follows the size asked";
    ScriptValue sprite = js.make("pryle.display.Sprite");
    // The filled rectangle gives the sprite bounds of 300 x 100; centring needs them, since an
    // empty sprite has no size.
    js.call(js.get(sprite, "graphics"), "beginFill", {cx.box(0x123456u), cx.box(1)});
    js.call(js.get(sprite, "graphics"), "drawRect", {cx.box(0), cx.box(0), cx.box(300), cx.box(100)});
    DisplayObject* face = reinterpret_cast<DisplayObject*>(valueObject(sprite));
    // The arguments after the text are x, y, font size and horizontal stretch, as the checks on
    // the placed field show.
    s.drawTextOnSprite(face, js.str("1+2=?"), 7, 3, 44, 0.5);
    s.drawCenteredTextOnSprite(face, js.str("10"), 60, 1.0);
    ASSERT_EQ(cx.toInt(js.get(sprite, "numChildren")), 2);
    // Children come in the order they were drawn: the placed text first, the centred one on top.
    ScriptValue placed = js.call(sprite, "getChildAt", {cx.box(0)}), centred = js.call(sprite, "getChildAt", {cx.box(1)});
    EXPECT_EQ(textOf(cx.toStr(js.get(placed, "text"))), "1+2=?");
    EXPECT_EQ(cx.toNumber(js.get(placed, "x")), 7);
    EXPECT_EQ(cx.toNumber(js.get(placed, "y")), 3);
    EXPECT_EQ(cx.toNumber(js.get(placed, "scaleX")), 0.5);
    for (ScriptValue field : {placed, centred}) {
      EXPECT_EQ(js.get(field, "embedFonts"), kTrueValue);
      EXPECT_EQ(js.get(field, "selectable"), kFalseValue);
      EXPECT_EQ(textOf(cx.toStr(js.get(field, "antiAliasType"))), "advanced");
      ScriptValue format = js.get(field, "defaultTextFormat");
      EXPECT_EQ(textOf(cx.toStr(js.get(format, "font"))), "MainAppFont");
      EXPECT_EQ(uint32_t(cx.toNumber(js.get(format, "color"))), s.DESIGN_BUTTON_TEXT_COLOR());
    }
    EXPECT_EQ(cx.toNumber(js.get(js.get(placed, "defaultTextFormat"), "size")), 44);
    EXPECT_EQ(cx.toNumber(js.get(js.get(centred, "defaultTextFormat"), "size")), 60);
    // Centred on the 300 x 100 face (the placed text lies within it).
    double w = cx.toNumber(js.get(centred, "width")), h = cx.toNumber(js.get(centred, "height"));
    EXPECT_GT(w, 20);
    EXPECT_NEAR(cx.toNumber(js.get(centred, "x")), (300 - w) * 0.5, 0.05);  // positions are whole twips
    EXPECT_NEAR(cx.toNumber(js.get(centred, "y")), (100 - h) * 0.5, 0.05);
  }));
}

// Buttons: the face in the button colours (pressed: state 2), its border, and in simple mode its title centred;
// an auto-width simple button is as wide as its title and twice the padding.
TEST_F(AppSettingsTest, ButtonFacesTakeTheirColoursSizesAndTitles) {
  ASSERT_TRUE(app_->enter([](AotBody& cx, ScriptObject*) {
    SettingsScript js{cx};
    AppSettingsClass s = AppSettingsClass::of(cx);
    // The reset comes first, so that the range and the type added below become number 1 of their
    // kind, the number each render call asks for.
    s.initTaskTypesAndRanges();
    s.setRangeButtonSize(240);
    s.addDecimalRange(js.str("0,1 ... 9,9"), 40);
    s.addSimpleTaskType(js.str("1+2=?"), 45);
    // Four different colours, so that a fill and a border, normal or pressed, can't be mistaken
    // for one another.
    s.DESIGN_BUTTON_COLOR(0xFF8A5C);
    s.DESIGN_BUTTON_DOWN_COLOR(0x35B0AB);
    s.DESIGN_BUTTON_BORDER_COLOR(0x112233);
    s.DESIGN_BUTTON_DOWN_BORDER_COLOR(0x445566);
    struct Row {
      bool range, plain;
      int32_t state;
      uint32_t fill, border;
    };
    // Only state 2 is pressed; the last row shows that state 0 takes the same colours as state 1.
    const Row rows[] = {{true, false, 1, 0xFF8A5C, 0x112233}, {true, false, 2, 0x35B0AB, 0x445566},
                        {false, false, 1, 0xFF8A5C, 0x112233}, {true, true, 2, 0x35B0AB, 0x445566},
                        {false, true, 1, 0xFF8A5C, 0x112233}, {false, true, 0, 0xFF8A5C, 0x112233}};
    for (const Row& r : rows) {
      DisplayObject* button = r.range ? (r.plain ? s.renderDefaultRangeButton(1, r.state) : s.renderRangeButton(1, r.state))
                                      : (r.plain ? s.renderDefaultTypeButton(1, r.state) : s.renderTypeButton(1, r.state));
      ScriptValue b = valueOf(button);
      EXPECT_EQ(js.get(b, "cacheAsBitmap"), kTrueValue);
      // The width key and the 80 height, with half the 4-pixel border outside on each side.
      double width = r.range ? 240 : s.TYPE_BUTTON_WIDTH();
      EXPECT_NEAR(cx.toNumber(js.get(b, "width")), width + 4, 0.5) << r.range << r.plain;
      EXPECT_NEAR(cx.toNumber(js.get(b, "height")), 80 + 4, 0.5);
      Drawn d = draw(cx, button);
      // The border is 4 wide and centred on the edge, so it covers x from -2 to 2. Pixel 12 lies
      // inside it on the fill, near the left edge and away from the centred title; pixel 1 lies on
      // the half of the border that the drawn picture holds. The mask drops the alpha.
      EXPECT_EQ(d.at(12, 40) & 0xFFFFFF, r.fill) << r.range << r.plain << r.state;
      EXPECT_EQ(d.at(1, 40) & 0xFFFFFF, r.border) << r.range << r.plain << r.state;
      // The title is the only child. A plain face has none, so fill and border belong to the
      // sprite's own graphics.
      ASSERT_EQ(cx.toInt(js.get(b, "numChildren")), r.plain ? 0 : 1);
      if (!r.plain) {
        ScriptValue title = js.call(b, "getChildAt", {cx.box(0)});
        EXPECT_EQ(textOf(cx.toStr(js.get(title, "text"))), r.range ? "0,1 ... 9,9" : "1+2=?");
        EXPECT_EQ(cx.toNumber(js.get(js.get(title, "defaultTextFormat"), "size")), r.range ? 40 : 45);
      }
    }
    // Auto width: a reset switches it off; switched on, the type button measures its title.
    s.TYPE_BUTTON_AUTO_WIDTH(true);
    double measured = s.getTextWidth(js.str("1+2=?"), 45);
    s.renderTypeButton(1);
    // The added 40 is twice the padding of 20 in force here; with a padding of 10 the same title
    // gives measured + 20 below.
    EXPECT_DOUBLE_EQ(s.TYPE_BUTTON_WIDTH(), measured + 40);
    s.TYPE_BUTTON_LEFT_RIGHT_PADDING(10);
    // With the new padding already set, a plain face must still leave the stored width as it was;
    // only the titled button after it measures again.
    s.renderDefaultTypeButton(1);
    EXPECT_DOUBLE_EQ(s.TYPE_BUTTON_WIDTH(), measured + 40) << "the plain face measures nothing";
    s.renderTypeButton(1);
    EXPECT_DOUBLE_EQ(s.TYPE_BUTTON_WIDTH(), measured + 20);
    // Leaves no titled buttons and no auto width behind.
    s.initTaskTypesAndRanges();
  }));
}

}  // namespace
}  // namespace qz
