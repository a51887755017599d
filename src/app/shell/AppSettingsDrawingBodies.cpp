// Compiled bodies of AppSettings' drawing operations: pictures composed and recoloured, texts in the embedded font,
// and the faces of the range and type buttons. Colours, sizes and the font come from the design keys.
#include <cmath>

#include "app/AppSettings.h"
#include "app/IAppConfig.h"
#include "app/Main.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;

namespace {

ScriptValue drawnValue(DisplayObject* o) { return o ? objectToValue(static_cast<ScriptObject*>(o)) : kNullObjectValue; }
DisplayObject* drawnObject(ScriptValue v) { return static_cast<DisplayObject*>(valueObject(v)); }

// new Bitmap(image.bitmapData, "auto", true)
ScriptValue bitmapOver(AotBody& cx, DisplayObject* image) {
  return cx.construct(cx.lex("pryle.display::Bitmap"_name), cx.get(drawnValue(image), "bitmapData"_name), "auto"_str,
                      true);
}

// A top picture centred on the bottom one and moved by the offset; both sizes truncated first, as int() does.
void placeOver(AotBody& cx, ScriptValue top, DisplayObject* bottom, DisplayObject* image, double offsetX,
               double offsetY) {
  ScriptValue b = drawnValue(bottom), t = drawnValue(image);
  int32_t bottomWidth = cx.toInt(cx.get(b, "width"_name)), bottomHeight = cx.toInt(cx.get(b, "height"_name));
  int32_t topWidth = cx.toInt(cx.get(t, "width"_name)), topHeight = cx.toInt(cx.get(t, "height"_name));
  cx.set(top, "x"_name, aotDoubleToInt32((bottomWidth - topWidth) * 0.5 + offsetX));
  cx.set(top, "y"_name, aotDoubleToInt32((bottomHeight - topHeight) * 0.5 + offsetY));
}

// The text field of every text operation: the shared format at the given size (and, for drawing, in the button
// text colour) as its default format, the embedded font, advanced anti-aliasing, not selectable.
enum class Colour { Keep, ButtonText };
ScriptValue textField(AotBody& cx, String* textToDraw, double textSize, Colour colour) {
  AppSettingsClass s = AppSettingsClass::of(cx);
  ScriptValue field = cx.construct(cx.lex("pryle.text::TextField"_name));
  cx.set(field, "autoSize"_name, "left"_str);
  ScriptValue format = cx.box(static_cast<ScriptObject*>(s.mTextFormat()));
  cx.set(format, "size"_name, textSize);
  if (colour == Colour::ButtonText) cx.set(format, "color"_name, s.DESIGN_BUTTON_TEXT_COLOR());
  cx.set(field, "defaultTextFormat"_name, format);
  cx.set(field, "antiAliasType"_name, "advanced"_str);
  cx.set(field, "embedFonts"_name, true);
  cx.set(field, "selectable"_name, false);
  cx.set(field, "text"_name, textToDraw);
  return field;
}

// What a range or a type button reads of its keys; n outside the slots has no title.
struct ButtonKeys {
  double width, height;
  String* title;
  double fontSize;
};
ButtonKeys rangeKeys(AppSettingsClass s, int32_t range) {
  ButtonKeys k{s.RANGE_BUTTON_WIDTH(), s.RANGE_BUTTON_HEIGHT(), nullptr, std::nan("")};
  switch (range) {
    case 1: k.title = s.RANGE_1_TITLE(); k.fontSize = s.RANGE_1_FONT_SIZE(); break;
    case 2: k.title = s.RANGE_2_TITLE(); k.fontSize = s.RANGE_2_FONT_SIZE(); break;
    case 3: k.title = s.RANGE_3_TITLE(); k.fontSize = s.RANGE_3_FONT_SIZE(); break;
    case 4: k.title = s.RANGE_4_TITLE(); k.fontSize = s.RANGE_4_FONT_SIZE(); break;
    case 5: k.title = s.RANGE_5_TITLE(); k.fontSize = s.RANGE_5_FONT_SIZE(); break;
    case 6: k.title = s.RANGE_6_TITLE(); k.fontSize = s.RANGE_6_FONT_SIZE(); break;
    default: break;
  }
  return k;
}
ButtonKeys typeKeys(AppSettingsClass s, int32_t type) {
  ButtonKeys k{s.TYPE_BUTTON_WIDTH(), s.TYPE_BUTTON_HEIGHT(), nullptr, std::nan("")};
  switch (type) {
    case 1: k.title = s.TYPE_1_TITLE(); k.fontSize = s.TYPE_1_FONT_SIZE(); break;
    case 2: k.title = s.TYPE_2_TITLE(); k.fontSize = s.TYPE_2_FONT_SIZE(); break;
    case 3: k.title = s.TYPE_3_TITLE(); k.fontSize = s.TYPE_3_FONT_SIZE(); break;
    case 4: k.title = s.TYPE_4_TITLE(); k.fontSize = s.TYPE_4_FONT_SIZE(); break;
    default: break;
  }
  return k;
}

// Step 1 of a button: a new sprite whose graphics fill in the button colour, or the pressed one.
ScriptValue buttonFace(AotBody& cx, int32_t buttonState) {
  AppSettingsClass s = AppSettingsClass::of(cx);
  ScriptValue sprite = cx.construct(cx.lex("pryle.display::Sprite"_name));
  bool down = buttonState == 2;
  cx.call(cx.get(sprite, "graphics"_name), "beginFill"_name,
          down ? s.DESIGN_BUTTON_DOWN_COLOR() : s.DESIGN_BUTTON_COLOR(), 1);
  return sprite;
}
// Steps 3 and 4: the border, and the rounded rectangle of the button's size.
void buttonBorder(AotBody& cx, ScriptValue sprite, int32_t buttonState, double width, double height) {
  AppSettingsClass s = AppSettingsClass::of(cx);
  ScriptValue graphics = cx.get(sprite, "graphics"_name);
  bool down = buttonState == 2;
  cx.call(graphics, "lineStyle"_name, s.DESIGN_BUTTON_BORDER_THICKNESS(),
          down ? s.DESIGN_BUTTON_DOWN_BORDER_COLOR() : s.DESIGN_BUTTON_BORDER_COLOR(), 1, false, "normal"_str,
          kNullObjectValue, kNullObjectValue, 3);
  cx.call(graphics, "drawRoundRect"_name, 0, 0, width, height, s.DESIGN_BUTTON_BORDER_RADIUS());
}

enum class Label { Range, Type };
// renderRangeButton and renderTypeButton: the face, the auto width of a simple button, and its label, drawn here
// from the stored title or by the build's configuration.
DisplayObject* renderButton(AotBody& cx, Label kind, int32_t n, int32_t buttonState) {
  AppSettingsClass s = AppSettingsClass::of(cx);
  bool range = kind == Label::Range;
  bool simple = range ? s.RENDER_SIMPLE_RANGES() : s.RENDER_SIMPLE_TYPES();
  // 1. The face's fill.
  ScriptValue sprite = buttonFace(cx, buttonState);
  // 2. A simple button with auto width is as wide as its title and the padding on both sides.
  if (simple && (range ? s.RANGE_BUTTON_AUTO_WIDTH() : s.TYPE_BUTTON_AUTO_WIDTH())) {
    ButtonKeys k = range ? rangeKeys(s, n) : typeKeys(s, n);
    double width = s.getTextWidth(s.processTitle(k.title), k.fontSize);
    if (range) {
      s.RANGE_BUTTON_WIDTH(width + s.RANGE_BUTTON_LEFT_RIGHT_PADDING() * 2);
    } else {
      s.TYPE_BUTTON_WIDTH(width + s.TYPE_BUTTON_LEFT_RIGHT_PADDING() * 2);
    }
  }
  // 3, 4. Border and rounded rectangle.
  ButtonKeys k = range ? rangeKeys(s, n) : typeKeys(s, n);
  buttonBorder(cx, sprite, buttonState, k.width, k.height);
  // 5. The label.
  DisplayObject* face = drawnObject(sprite);
  if (simple) {
    s.drawCenteredTextOnSprite(face, s.processTitle(k.title), k.fontSize, 1.0);
  } else if (range) {
    s.mCurrentAppConfig().renderRangeButtonText(face, n);
  } else {
    s.mCurrentAppConfig().renderTypeButtonText(face, n);
  }
  // 6. Drawn once, then shown as a bitmap.
  cx.set(sprite, "cacheAsBitmap"_name, true);
  return face;
}

DisplayObject* renderDefaultButton(AotBody& cx, Label kind, int32_t n, int32_t buttonState) {
  AppSettingsClass s = AppSettingsClass::of(cx);
  ButtonKeys k = kind == Label::Range ? rangeKeys(s, n) : typeKeys(s, n);
  ScriptValue sprite = buttonFace(cx, buttonState);
  buttonBorder(cx, sprite, buttonState, k.width, k.height);
  cx.set(sprite, "cacheAsBitmap"_name, true);
  return drawnObject(sprite);
}

}  // namespace

// Every pixel takes the colour and keeps its alpha, as a setPixel per pixel would.
// NOTE: one colour transform (multipliers 0, offsets the colour) does that in one call
// instead of a script call per pixel; the pictures are up to 1880 pixels wide.
void AppSettings_static_updateColor(ClassClosure*, DisplayObject* image_, uint32_t color_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue data = cx.get(drawnValue(image_), "bitmapData"_name);
  ScriptValue area = cx.get(data, "rect"_name);
  ScriptValue paint = cx.construct(cx.lex("pryle.geom::ColorTransform"_name), 0.0, 0.0, 0.0, 1.0,
                                   double((color_ >> 16) & 0xFF), double((color_ >> 8) & 0xFF),
                                   double(color_ & 0xFF), 0.0);
  cx.call(data, "lock"_name);
  cx.call(data, "colorTransform"_name, area, paint);
  cx.call(data, "unlock"_name);
}

DisplayObject* AppSettings_static_drawOneBitmapOverAnotherSprite(ClassClosure*, DisplayObject* imageBottom_,
                                                                 DisplayObject* imageTop_, double offsetX_,
                                                                 double offsetY_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue sprite = cx.construct(cx.lex("pryle.display::Sprite"_name));
  cx.call(sprite, "addChild"_name, bitmapOver(cx, imageBottom_));
  ScriptValue top = bitmapOver(cx, imageTop_);
  placeOver(cx, top, imageBottom_, imageTop_, offsetX_, offsetY_);
  cx.call(sprite, "addChild"_name, top);
  return drawnObject(sprite);
}

DisplayObject* AppSettings_static_drawTwoBitmapsOverAnotherSprite(ClassClosure*, DisplayObject* imageBottom_,
                                                                  DisplayObject* imageTop1_, DisplayObject* imageTop2_,
                                                                  double offsetX1_, double offsetY1_, double offsetX2_,
                                                                  double offsetY2_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue sprite = cx.construct(cx.lex("pryle.display::Sprite"_name));
  cx.call(sprite, "addChild"_name, bitmapOver(cx, imageBottom_));
  ScriptValue top1 = bitmapOver(cx, imageTop1_);
  placeOver(cx, top1, imageBottom_, imageTop1_, offsetX1_, offsetY1_);
  cx.call(sprite, "addChild"_name, top1);
  ScriptValue top2 = bitmapOver(cx, imageTop2_);
  placeOver(cx, top2, imageBottom_, imageTop2_, offsetX2_, offsetY2_);
  cx.call(sprite, "addChild"_name, top2);
  return drawnObject(sprite);
}

// With the decimal switch on and the dot separator, the first two commas of a title become dots.
String* AppSettings_static_processTitle(ClassClosure* self, String* title_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s(self);
  if (s.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW() &&
      s.mApp().mDecimalLocalization() == AppSettings::DECIMAL_LOCALIZATION_DOT) {
    ScriptValue once = cx.call(cx.box(title_), "replace"_name, ","_str, "."_str);
    return cx.toStr(cx.call(once, "replace"_name, ","_str, "."_str));
  }
  return title_;
}

double AppSettings_static_getTextWidth(ClassClosure*, String* textToDraw_, double textSize_, MethodEnv* env) {
  AotBody cx(env);
  return cx.toNumber(cx.get(textField(cx, textToDraw_, textSize_, Colour::Keep), "width"_name));
}

void AppSettings_static_drawTextOnSprite(ClassClosure*, DisplayObject* sprite_, String* textToDraw_, double x_,
                                         double y_, double textSize_, double scaleX_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue field = textField(cx, textToDraw_, textSize_, Colour::ButtonText);
  cx.set(field, "x"_name, x_);
  cx.set(field, "y"_name, y_);
  cx.set(field, "scaleX"_name, scaleX_);
  cx.call(drawnValue(sprite_), "addChild"_name, field);
}

// Centred on the sprite as it is when the text comes: its width and height include what was drawn before.
void AppSettings_static_drawCenteredTextOnSprite(ClassClosure*, DisplayObject* sprite_, String* textToDraw_,
                                                 double textSize_, double scaleX_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue sprite = drawnValue(sprite_);
  ScriptValue field = textField(cx, textToDraw_, textSize_, Colour::ButtonText);
  cx.set(field, "scaleX"_name, scaleX_);
  double spriteWidth = cx.toNumber(cx.get(sprite, "width"_name));
  double fieldWidth = cx.toNumber(cx.get(field, "width"_name));
  cx.set(field, "x"_name, (spriteWidth - fieldWidth) * 0.5);
  double spriteHeight = cx.toNumber(cx.get(sprite, "height"_name));
  double fieldHeight = cx.toNumber(cx.get(field, "height"_name));
  cx.set(field, "y"_name, (spriteHeight - fieldHeight) * 0.5);
  cx.call(sprite, "addChild"_name, field);
}

// A notice for the child's parent: the text in the embedded font and the warning colour, centred on a plate of the
// screens' background with the border of the design's windows; as wide as asked, as tall as the text needs.
DisplayObject* AppSettings_static_drawNotice(ClassClosure*, String* textToDraw_, double width_, double textSize_,
                                             MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  constexpr double kPadding = 24;
  ScriptValue sprite = cx.construct(cx.lex("pryle.display::Sprite"_name));
  ScriptValue field = cx.construct(cx.lex("pryle.text::TextField"_name));
  ScriptValue format = cx.construct(cx.lex("pryle.text::TextFormat"_name), "MainAppFont"_str, textSize_,
                                    s.DESIGN_ERROR_AND_WARNING_COLOR());
  cx.set(format, "align"_name, "center"_str);
  cx.set(field, "defaultTextFormat"_name, format);
  cx.set(field, "embedFonts"_name, true);
  cx.set(field, "antiAliasType"_name, "advanced"_str);
  cx.set(field, "selectable"_name, false);
  cx.set(field, "multiline"_name, true);
  cx.set(field, "wordWrap"_name, true);
  cx.set(field, "width"_name, width_ - 2 * kPadding);
  cx.set(field, "autoSize"_name, "center"_str);
  cx.set(field, "text"_name, textToDraw_);
  cx.set(field, "x"_name, kPadding);
  cx.set(field, "y"_name, kPadding);
  double height = cx.toNumber(cx.get(field, "height"_name)) + 2 * kPadding;
  ScriptValue g = cx.get(sprite, "graphics"_name);
  cx.call(g, "lineStyle"_name, s.DESIGN_WINDOW_BORDER_THICKNESS(), s.DESIGN_ERROR_AND_WARNING_COLOR(), 1.0, false,
          "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
  cx.call(g, "beginFill"_name, s.DESIGN_MAIN_BG_COLOR(), 1.0);
  cx.call(g, "drawRoundRect"_name, 0, 0, width_, height, s.DESIGN_WINDOW_BORDER_RADIUS());
  cx.call(g, "endFill"_name);
  cx.call(sprite, "addChild"_name, field);
  cx.set(sprite, "mouseChildren"_name, false);
  return drawnObject(sprite);
}

DisplayObject* AppSettings_static_renderRangeButton(ClassClosure*, int32_t range_, int32_t buttonState_,
                                                    MethodEnv* env) {
  AotBody cx(env);
  return renderButton(cx, Label::Range, range_, buttonState_);
}
DisplayObject* AppSettings_static_renderDefaultRangeButton(ClassClosure*, int32_t range_, int32_t buttonState_,
                                                           MethodEnv* env) {
  AotBody cx(env);
  return renderDefaultButton(cx, Label::Range, range_, buttonState_);
}
DisplayObject* AppSettings_static_renderTypeButton(ClassClosure*, int32_t type_, int32_t buttonState_,
                                                   MethodEnv* env) {
  AotBody cx(env);
  return renderButton(cx, Label::Type, type_, buttonState_);
}
DisplayObject* AppSettings_static_renderDefaultTypeButton(ClassClosure*, int32_t type_, int32_t buttonState_,
                                                          MethodEnv* env) {
  AotBody cx(env);
  return renderDefaultButton(cx, Label::Type, type_, buttonState_);
}

}  // namespace qz::abc_app
