// Compiled bodies of ButtonRenderer: the pictures of the info screen's notation switches.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/ButtonRenderer.h"
#include "app/LocalizationButton.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {


}  // namespace

void ButtonRenderer_ctor(ButtonRenderer, MethodEnv*) {}

// Renders one state of the switch as a new sprite on each call, so a caller needs one call per
// state. Any state other than SWITCH_BUTTON_LEFT_ON highlights the right half.
DisplayObject* ButtonRenderer_static_renderLocalizationButton(ClassClosure*, int32_t state_, int32_t type_,
                                                              MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // 1.
  ScriptValue sprite = cx.construct(cx.lex("pryle.display::Sprite"_name));
  DisplayObject* left = smoothPicture(cx, assets.ImgBtnBgSelectLeft());
  DisplayObject* right = smoothPicture(cx, assets.ImgBtnBgSelectRight());
  // 2. The highlighted half in the button-down colour.
  bool leftOn = state_ == ButtonRenderer::SWITCH_BUTTON_LEFT_ON;
  settings.updateColor(left, leftOn ? settings.DESIGN_BUTTON_DOWN_COLOR() : settings.DESIGN_BUTTON_COLOR());
  settings.updateColor(right, leftOn ? settings.DESIGN_BUTTON_COLOR() : settings.DESIGN_BUTTON_DOWN_COLOR());
  // 3.
  cx.set(shown(left), "x"_name, 0);
  // The right half is moved by its own width, not by that of the left one. The halves meet without
  // gap or overlap only if both pictures are equally wide.
  cx.set(shown(right), "x"_name, cx.get(shown(right), "width"_name));
  cx.call(sprite, "addChild"_name, shown(left));
  cx.call(sprite, "addChild"_name, shown(right));
  // 4.
  DisplayObject* result = static_cast<DisplayObject*>(valueObject(sprite));
  ButtonRendererClass renderer = ButtonRendererClass::of(cx);
  // The texts are added after both halves and so lie on top of them. Added earlier, they would be
  // covered.
  renderer.drawLeftTextOnLocalizationButton(result, type_);
  renderer.drawRightTextOnLocalizationButton(result, type_);
  // 5. The same outline in both states.
  if (settings.DESIGN_INFO_VIEW_USE_BUTTON_BORDER()) {
    ScriptValue graphics = cx.get(sprite, "graphics"_name);
    // The line style must be set before the shape is drawn, as it applies to later drawing only.
    // The rectangle has fixed numbers: its width of 554 fits two halves of 277, so new half
    // pictures of another size need new numbers here.
    cx.call(graphics, "lineStyle"_name, settings.DESIGN_INFO_VIEW_BORDER_THICKNESS(), settings.DESIGN_BUTTON_BORDER_COLOR(),
            1.0, false, "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
    cx.call(graphics, "drawRoundRect"_name, 0, 0, 554, 121, 41, 41);
  }
  return result;
}

// Chooses the left sample by switch type, and a type that matches neither constant leaves the half
// without text. Each string has its own x because the glyph widths differ, so changing a string
// means adjusting its x too.
void ButtonRenderer_static_drawLeftTextOnLocalizationButton(ClassClosure*, DisplayObject* sprite_, int32_t type_,
                                                            MethodEnv* env) {
  AotBody cx(env);
  ButtonRendererClass renderer = ButtonRendererClass::of(cx);
  if (type_ == LocalizationButton::TYPE_MATH_SIGN) {
    if (AppSettingsClass::of(cx).SHOW_DIVISION_MATH_LOCALIZATION()) {
      renderer.drawTextOnSprite(sprite_, cx.str("4÷2"_str), 60, -30, 110, 1.0);
    } else {
      renderer.drawTextOnSprite(sprite_, cx.str("2×2"_str), 63, -30, 110, 1.0);
    }
  } else if (type_ == LocalizationButton::TYPE_DECIMAL_SIGN) {
    renderer.drawTextOnSprite(sprite_, cx.str("2.2"_str), 77, -30, 110, 1.0);
  }
}

// Mirrors the left method with the other notation: a colon for ÷, a centred dot for ×, a comma for
// the point. The x values are measured from the sprite's left edge, not from the right half, hence
// the larger numbers.
void ButtonRenderer_static_drawRightTextOnLocalizationButton(ClassClosure*, DisplayObject* sprite_, int32_t type_,
                                                             MethodEnv* env) {
  AotBody cx(env);
  ButtonRendererClass renderer = ButtonRendererClass::of(cx);
  if (type_ == LocalizationButton::TYPE_MATH_SIGN) {
    if (AppSettingsClass::of(cx).SHOW_DIVISION_MATH_LOCALIZATION()) {
      renderer.drawTextOnSprite(sprite_, cx.str("4:2"_str), 353, -30, 110, 1.0);
    } else {
      // Two squeezed hyphens three pixels apart make the centred dot between the two 2s.
      renderer.drawTextOnSprite(sprite_, cx.str("2 2"_str), 355, -30, 110, 1.0);
      // Both hyphens start at 407, which is 52 pixels after the start of the "2 2" text at 355. If
      // that text moves or changes size, the two hyphens must follow.
      renderer.drawTextOnSprite(sprite_, cx.str("-"_str), 407, -33, 110, 0.42);
      renderer.drawTextOnSprite(sprite_, cx.str("-"_str), 407, -30, 110, 0.42);
    }
  } else if (type_ == LocalizationButton::TYPE_DECIMAL_SIGN) {
    renderer.drawTextOnSprite(sprite_, cx.str("2,2"_str), 355, -30, 110, 1.0);
  }
}

// One text in the background colour on the coloured halves; the shared format keeps the size and colour.
void ButtonRenderer_static_drawTextOnSprite(ClassClosure*, DisplayObject* sprite_, String* text_, double x_, double y_,
                                            double size_, double scale_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  ScriptValue field = cx.construct(cx.lex("pryle.text::TextField"_name));
  cx.set(field, "autoSize"_name, "left"_str);
  // The same format object serves every text drawn here and the star counter of StartGameButton.
  // Size and colour are therefore both written on each call, since either may hold another user's
  // value.
  ScriptValue format = cx.get(settings, "mTextFormat"_name);
  cx.set(format, "size"_name, size_);
  cx.set(format, "color"_name, settings.DESIGN_MAIN_BG_COLOR());
  // The default format applies to text set afterwards, so this line must stay ahead of the one
  // that sets the text.
  cx.set(field, "defaultTextFormat"_name, format);
  cx.set(field, "antiAliasType"_name, "advanced"_str);
  cx.set(field, "embedFonts"_name, true);
  cx.set(field, "text"_name, text_);
  cx.set(field, "x"_name, x_);
  cx.set(field, "y"_name, y_);
  // Only the horizontal scale changes: 0.42 shortens a hyphen to less than half its length and
  // keeps its height, while 1.0 leaves normal text as it is.
  cx.set(field, "scaleX"_name, scale_);
  cx.call(shown(sprite_), "addChild"_name, field);
}

}  // namespace qz::abc_app
