// Compiled bodies of the selection screen's bundle strip: the app buttons of a multi-app bundle, switching apps,
// the strip's place at its screen edge, and its scrolling by arrows and by finger.
#include "app/AppSettings.h"
#include "app/BitmapButton.h"
#include "app/GameEngine.h"
#include "app/IAppConfig.h"
#include "app/Main.h"
#include "app/SelectionView.h"
#include "app/SoundManager.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"

#include <array>

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {

// The bundle buttons by app number (index 0 is app 1); null for an app that is not in the bundle.
std::array<BitmapButton, 21> bundleButtons(SelectionView self) {
  // Reads the fields anew at every call, so the array is a snapshot: a button stored later does
  // not show up in a copy taken earlier. The order carries the meaning, since callers find app n
  // at index n - 1 (app 5 at index 4).
  return {self.mApp1BundleButton(), self.mApp2BundleButton(), self.mApp3BundleButton(), self.mApp4BundleButton(), self.mApp5BundleButton(), self.mApp6BundleButton(), self.mApp7BundleButton(), self.mApp8BundleButton(), self.mApp9BundleButton(), self.mApp10BundleButton(), self.mApp11BundleButton(), self.mApp12BundleButton(), self.mApp13BundleButton(), self.mApp14BundleButton(), self.mApp15BundleButton(), self.mApp16BundleButton(), self.mApp17BundleButton(), self.mApp18BundleButton(), self.mApp19BundleButton(), self.mApp20BundleButton(), self.mApp21BundleButton()};
}

// The writing side of bundleButtons(), with the app number itself as key, not the array index. A
// number outside 1 to 21 stores nothing. Handing in a button for an app that already has one
// replaces the reference in the field only; the old picture is not taken off the strip here.
void storeBundleButton(SelectionView self, int32_t n, BitmapButton button) {
  switch (n) {
    case 1: self.mApp1BundleButton(button); break;
    case 2: self.mApp2BundleButton(button); break;
    case 3: self.mApp3BundleButton(button); break;
    case 4: self.mApp4BundleButton(button); break;
    case 5: self.mApp5BundleButton(button); break;
    case 6: self.mApp6BundleButton(button); break;
    case 7: self.mApp7BundleButton(button); break;
    case 8: self.mApp8BundleButton(button); break;
    case 9: self.mApp9BundleButton(button); break;
    case 10: self.mApp10BundleButton(button); break;
    case 11: self.mApp11BundleButton(button); break;
    case 12: self.mApp12BundleButton(button); break;
    case 13: self.mApp13BundleButton(button); break;
    case 14: self.mApp14BundleButton(button); break;
    case 15: self.mApp15BundleButton(button); break;
    case 16: self.mApp16BundleButton(button); break;
    case 17: self.mApp17BundleButton(button); break;
    case 18: self.mApp18BundleButton(button); break;
    case 19: self.mApp19BundleButton(button); break;
    case 20: self.mApp20BundleButton(button); break;
    case 21: self.mApp21BundleButton(button); break;
    default: break;
  }
}

// Which apps are in the bundle: app 1 always.
std::array<bool, 21> appsInBundle(AppSettingsClass s) {
  // Kept in the same order as bundleButtons(), so index n - 1 means app n in both. The first entry
  // is a constant because app 1 has no switch of its own among these settings.
  return {true, s.APP2_ENABLED(), s.APP3_ENABLED(), s.APP4_ENABLED(), s.APP5_ENABLED(), s.APP6_ENABLED(), s.APP7_ENABLED(), s.APP8_ENABLED(), s.APP9_ENABLED(), s.APP10_ENABLED(), s.APP11_ENABLED(), s.APP12_ENABLED(), s.APP13_ENABLED(), s.APP14_ENABLED(), s.APP15_ENABLED(), s.APP16_ENABLED(), s.APP17_ENABLED(), s.APP18_ENABLED(), s.APP19_ENABLED(), s.APP20_ENABLED(), s.APP21_ENABLED()};
}

// The part of a button's look that differs from app to app. Width, height, shape, margins and
// colours are common to the strip and are read from the settings where they are needed. The two
// adjustments are added to the title's centred position, so 0 leaves it centred.
struct AppKeys {
  String* title;
  double fontSize, fontLeading, xAdjustment, yAdjustment;
};

// Gathers one app's own settings, so that the loop in addMultiAppBundleButtons can treat the apps
// alike. Each case must read the keys of its own number in the field order of AppKeys: four of the
// five values are plain doubles, and the compiler would not notice two of them swapped. The
// default gives a null title and zeros; the loop asks for 1 to 21 only and does not reach it.
AppKeys appKeys(AppSettingsClass s, int32_t n) {
  switch (n) {
    case 1: return {s.APP1_BUTTON_TITLE(), s.APP1_BUTTON_FONT_SIZE(), s.APP1_BUTTON_FONT_LEADING(), s.APP1_BUTTON_TITLE_X_ADJUSTMENT(), s.APP1_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 2: return {s.APP2_BUTTON_TITLE(), s.APP2_BUTTON_FONT_SIZE(), s.APP2_BUTTON_FONT_LEADING(), s.APP2_BUTTON_TITLE_X_ADJUSTMENT(), s.APP2_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 3: return {s.APP3_BUTTON_TITLE(), s.APP3_BUTTON_FONT_SIZE(), s.APP3_BUTTON_FONT_LEADING(), s.APP3_BUTTON_TITLE_X_ADJUSTMENT(), s.APP3_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 4: return {s.APP4_BUTTON_TITLE(), s.APP4_BUTTON_FONT_SIZE(), s.APP4_BUTTON_FONT_LEADING(), s.APP4_BUTTON_TITLE_X_ADJUSTMENT(), s.APP4_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 5: return {s.APP5_BUTTON_TITLE(), s.APP5_BUTTON_FONT_SIZE(), s.APP5_BUTTON_FONT_LEADING(), s.APP5_BUTTON_TITLE_X_ADJUSTMENT(), s.APP5_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 6: return {s.APP6_BUTTON_TITLE(), s.APP6_BUTTON_FONT_SIZE(), s.APP6_BUTTON_FONT_LEADING(), s.APP6_BUTTON_TITLE_X_ADJUSTMENT(), s.APP6_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 7: return {s.APP7_BUTTON_TITLE(), s.APP7_BUTTON_FONT_SIZE(), s.APP7_BUTTON_FONT_LEADING(), s.APP7_BUTTON_TITLE_X_ADJUSTMENT(), s.APP7_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 8: return {s.APP8_BUTTON_TITLE(), s.APP8_BUTTON_FONT_SIZE(), s.APP8_BUTTON_FONT_LEADING(), s.APP8_BUTTON_TITLE_X_ADJUSTMENT(), s.APP8_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 9: return {s.APP9_BUTTON_TITLE(), s.APP9_BUTTON_FONT_SIZE(), s.APP9_BUTTON_FONT_LEADING(), s.APP9_BUTTON_TITLE_X_ADJUSTMENT(), s.APP9_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 10: return {s.APP10_BUTTON_TITLE(), s.APP10_BUTTON_FONT_SIZE(), s.APP10_BUTTON_FONT_LEADING(), s.APP10_BUTTON_TITLE_X_ADJUSTMENT(), s.APP10_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 11: return {s.APP11_BUTTON_TITLE(), s.APP11_BUTTON_FONT_SIZE(), s.APP11_BUTTON_FONT_LEADING(), s.APP11_BUTTON_TITLE_X_ADJUSTMENT(), s.APP11_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 12: return {s.APP12_BUTTON_TITLE(), s.APP12_BUTTON_FONT_SIZE(), s.APP12_BUTTON_FONT_LEADING(), s.APP12_BUTTON_TITLE_X_ADJUSTMENT(), s.APP12_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 13: return {s.APP13_BUTTON_TITLE(), s.APP13_BUTTON_FONT_SIZE(), s.APP13_BUTTON_FONT_LEADING(), s.APP13_BUTTON_TITLE_X_ADJUSTMENT(), s.APP13_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 14: return {s.APP14_BUTTON_TITLE(), s.APP14_BUTTON_FONT_SIZE(), s.APP14_BUTTON_FONT_LEADING(), s.APP14_BUTTON_TITLE_X_ADJUSTMENT(), s.APP14_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 15: return {s.APP15_BUTTON_TITLE(), s.APP15_BUTTON_FONT_SIZE(), s.APP15_BUTTON_FONT_LEADING(), s.APP15_BUTTON_TITLE_X_ADJUSTMENT(), s.APP15_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 16: return {s.APP16_BUTTON_TITLE(), s.APP16_BUTTON_FONT_SIZE(), s.APP16_BUTTON_FONT_LEADING(), s.APP16_BUTTON_TITLE_X_ADJUSTMENT(), s.APP16_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 17: return {s.APP17_BUTTON_TITLE(), s.APP17_BUTTON_FONT_SIZE(), s.APP17_BUTTON_FONT_LEADING(), s.APP17_BUTTON_TITLE_X_ADJUSTMENT(), s.APP17_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 18: return {s.APP18_BUTTON_TITLE(), s.APP18_BUTTON_FONT_SIZE(), s.APP18_BUTTON_FONT_LEADING(), s.APP18_BUTTON_TITLE_X_ADJUSTMENT(), s.APP18_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 19: return {s.APP19_BUTTON_TITLE(), s.APP19_BUTTON_FONT_SIZE(), s.APP19_BUTTON_FONT_LEADING(), s.APP19_BUTTON_TITLE_X_ADJUSTMENT(), s.APP19_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 20: return {s.APP20_BUTTON_TITLE(), s.APP20_BUTTON_FONT_SIZE(), s.APP20_BUTTON_FONT_LEADING(), s.APP20_BUTTON_TITLE_X_ADJUSTMENT(), s.APP20_BUTTON_TITLE_Y_ADJUSTMENT()};
    case 21: return {s.APP21_BUTTON_TITLE(), s.APP21_BUTTON_FONT_SIZE(), s.APP21_BUTTON_FONT_LEADING(), s.APP21_BUTTON_TITLE_X_ADJUSTMENT(), s.APP21_BUTTON_TITLE_Y_ADJUSTMENT()};
    default: return {nullptr, 0, 0, 0, 0};
  }
}

// The shared text format a bundle title is written in.
ScriptValue titleFormat(AotBody& cx) {
  // Returns the settings' own format object, not a fresh one, so whatever a caller changes on it
  // stays changed for the next user. That is why drawBundleButton puts some of the values back
  // when it is done.
  AppSettingsClass settings = AppSettingsClass::of(cx);
  String* language = cx.toStr(cx.get(cx.lex("pryle.system::Capabilities"_name), "language"_name));
  bool ru = language && language->equalsCString("ru");
  // The forced setting wins whatever the system language is, while the enabled one counts only on
  // a system set to "ru". So "en" with the forced flag gives mTextFormatRu, and "ru" with both
  // flags off gives mTextFormat. A null language counts as not Russian.
  bool russian = (ru && settings.ENABLE_RUSSIAN_TRANSLATION()) || settings.FORCE_RUSSIAN_TRANSLATION();
  return cx.get(settings, russian ? "mTextFormatRu"_name : "mTextFormat"_name);
}

// A tap on the button of app n: the current app's is ignored.
void bundleButtonClicked(AotBody& cx, SelectionView self, int32_t n, BitmapButton button) {
  // The order matters: all buttons are set back to their enabled look first and only then is the
  // tapped one made active, otherwise it would lose its active look again. switchToApp comes last,
  // and it stores n as the current app, which makes a second tap on the same button stop at the
  // test below.
  AppSettingsClass settings = AppSettingsClass::of(cx);
  if (settings.MULTI_APP_CURRENT_APP() == n) return;
  self.setEnabledAllBundleButtons();
  button.setActive();
  self.mApp().mSoundManager().playClick();
  self.switchToApp(n);
}

// The stage is null as long as the view is not on the display list, so each caller compares the
// result with kNullObjectValue before adding or removing a listener on it.
ScriptValue stageOf(AotBody& cx, SelectionView self) { return cx.get(self, "stage"_name); }

}  // namespace

// Draws one picture of a button and returns it as a sprite of its own, with the background in its
// graphics and the title as its child. It is called twice per app, once for each state, and reads
// nothing from the view: everything comes from the arguments and the settings. Its one lasting
// side effect is on the shared text format, which it rewrites for the title and then partly
// restores.
DisplayObject* SelectionView_drawBundleButton(SelectionView, String* title_, double fontSize_, double fontLeading_,
                                              double btnWidth_, double btnHeight_, bool activeState_,
                                              double titleXAdjustment_, double titleYAdjustment_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // 1, 2.
  ScriptValue sprite = cx.construct(cx.lex("pryle.display::Sprite"_name));
  ScriptValue graphics = cx.get(sprite, "graphics"_name);
  cx.call(graphics, "clear"_name);
  // Chooses between two families of border settings, the one of ordinary buttons and the one of
  // the side strip. It governs thickness and border colour only; the fill below is the same in
  // both cases.
  bool regular = settings.DESIGN_MULTIAPP_BUTTON_USE_REGULAR_BUTTON_BORDER_SETTINGS();
  double thickness = regular ? settings.DESIGN_BUTTON_BORDER_THICKNESS() : settings.DESIGN_SIDE_BORDER_THICKNESS();
  uint32_t border = regular ? (activeState_ ? settings.DESIGN_BUTTON_DOWN_BORDER_COLOR() : settings.DESIGN_BUTTON_BORDER_COLOR())
                            : (activeState_ ? settings.DESIGN_SIDE_BUTTON_ACTIVE_BORDER() : settings.DESIGN_SIDE_BUTTON_BORDER());
  // The active picture takes the pressed colour of the ordinary buttons even when the border comes
  // from the side-strip settings.
  uint32_t fill = activeState_ ? settings.DESIGN_BUTTON_DOWN_COLOR() : settings.DESIGN_MULTIAPP_BUTTON_COLOR();
  // Line style and fill have to be set before the shape is drawn, because the drawing calls below
  // use whatever style is current at that moment. Thickness also counts in the sprite's measured
  // size, since a line is drawn half outside the outline it follows.
  cx.call(graphics, "lineStyle"_name, thickness, border, 1.0, false, "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
  cx.call(graphics, "beginFill"_name, fill, 1.0);
  // 3.
  if (settings.MULTI_APP_BUTTON_SHAPE() == AppSettings::MULTI_APP_BUTTON_SHAPE_SQUARE) {
    // The square kind is really a rectangle of the given width and height, with the corner setting
    // read only when rounding is switched on.
    if (settings.MULTI_APP_BUTTON_ROUNDED_CORNERS()) {
      cx.call(graphics, "drawRoundRect"_name, 0, 0, btnWidth_, btnHeight_, settings.MULTI_APP_BUTTON_CORNER_RADIUS());
    } else {
      cx.call(graphics, "drawRect"_name, 0, 0, btnWidth_, btnHeight_);
    }
  } else if (settings.MULTI_APP_BUTTON_SHAPE() == AppSettings::MULTI_APP_BUTTON_SHAPE_CIRCLE) {
    // The centre lies at (r, r) so that the outline starts at 0, 0 as the rectangles do: with r =
    // 40 it spans 0 to 80 both ways. The width and height passed in are not used for a circle. A
    // shape setting that is neither square nor circle draws no background, leaving the title
    // alone.
    double r = settings.MULTI_APP_BUTTON_RADIUS();
    cx.call(graphics, "drawCircle"_name, r, r, r);
  }
  // 4-6. The title in the shared format, centred lines.
  ScriptValue title = cx.construct(cx.lex("pryle.text::TextField"_name));
  // Lets the field size itself to its text, which the centring further down depends on: without it
  // the width and height read there would be those of the field's box and not of the words.
  cx.set(title, "autoSize"_name, "center"_str);
  // The four values written here are set on every call, so a picture never depends on what the
  // previous button, or another user of the format, left in them.
  ScriptValue format = titleFormat(cx);
  cx.set(format, "color"_name, settings.DESIGN_BUTTON_TEXT_COLOR());
  cx.set(format, "size"_name, fontSize_);
  cx.set(format, "align"_name, "center"_str);
  cx.set(format, "leading"_name, fontLeading_);
  // A default format applies to text put in afterwards, so it has to be assigned before "text" is.
  // The other way round the title would keep the field's initial format.
  cx.set(title, "defaultTextFormat"_name, format);
  cx.set(title, "antiAliasType"_name, "advanced"_str);
  // With embedded fonts the field draws only with fonts that are part of the application, so the
  // font named in the shared format has to be one of them, or the title stays invisible.
  cx.set(title, "embedFonts"_name, true);
  // A selectable field would let a press on the title start a text selection instead of acting as
  // part of the button.
  cx.set(title, "selectable"_name, false);
  cx.set(title, "text"_name, title_);
  // Added before it is placed, because the centring measures the sprite with the title inside. A
  // title larger than the background therefore enlarges the size it is centred on.
  cx.call(sprite, "addChild"_name, title);
  // 7. Centred on the whole picture, title included.
  cx.set(title, "x"_name,
         (cx.toNumber(cx.get(sprite, "width"_name)) - cx.toNumber(cx.get(title, "width"_name))) * 0.5 + titleXAdjustment_);
  // Two corrections are added to the centred value, one common to all bundle buttons and one of
  // this app. With a sprite 80 high, a title 30 high, a common offset of 4 and an adjustment of
  // -2, y is 25 + 4 - 2 = 27. Horizontally there is only the app's own correction.
  cx.set(title, "y"_name, (cx.toNumber(cx.get(sprite, "height"_name)) - cx.toNumber(cx.get(title, "height"_name))) * 0.5 +
                              settings.MULTI_APP_BUTTON_TITLE_VERTICAL_OFFSET() + titleYAdjustment_);
  // 8. The shared format back to plain lines; its colour and size stay.
  format = titleFormat(cx);
  // Anything else written in this format would otherwise inherit the bundle title's line spacing
  // and centring. The lookup yields the same object as before, since the settings it depends on
  // have not changed in between.
  cx.set(format, "leading"_name, 0);
  cx.set(format, "align"_name, "left"_str);
  return asDisplay(sprite);
}

// Fills the strip and the view's button fields in ascending app order, leaving the field of an app
// outside the bundle untouched. It attaches no click listeners: that is left to
// enableAppBundleButtons, which skips empty fields and so has to run after this. The strip's size
// is known only once this is done, which is why calculateMultiAppButtonsContainerPosistion also
// belongs after it.
void SelectionView_addMultiAppBundleButtons(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // 1.
  int32_t selected = self.mApp().mGameEngine().getSelectedApp();
  // The place of the next button inside the strip. Only one of the two ever grows: y for a strip
  // at the left or right edge, x for one at the top or bottom.
  double x = 0, y = 0;
  std::array<bool, 21> inBundle = appsInBundle(settings);
  ScriptValue strip = shown(self.mMultiAppButtonsContainer());
  // 2. A button per app of the bundle, one after the other without gaps.
  for (int32_t n = 1; n <= 21; n++) {
    // A skipped app moves neither x nor y, so the buttons close up: with apps 1, 3 and 7 in the
    // bundle, app 7 takes the third place.
    if (!inBundle[n - 1]) continue;
    AppKeys keys = appKeys(settings, n);
    // Both pictures are drawn from the same keys and size and differ only in the state flag, so
    // that the button does not shift or change its wording when it turns active.
    DisplayObject* enabled = self.drawBundleButton(keys.title, keys.fontSize, keys.fontLeading, settings.MULTI_APP_BUTTON_WIDTH(),
                                                   settings.MULTI_APP_BUTTON_HEIGHT(), false, keys.xAdjustment, keys.yAdjustment);
    DisplayObject* active = self.drawBundleButton(keys.title, keys.fontSize, keys.fontLeading, settings.MULTI_APP_BUTTON_WIDTH(),
                                                  settings.MULTI_APP_BUTTON_HEIGHT(), true, keys.xAdjustment, keys.yAdjustment);
    // The active picture goes first and the enabled one second. Both are display objects, so
    // swapping them would compile and show every button in the opposite state.
    BitmapButton button = BitmapButton::make(cx, active, enabled);
    // Stored under the app's number, not its place in the strip, because the click handlers and
    // setEnabledAllBundleButtons look buttons up by app.
    storeBundleButton(self, n, button);
    cx.set(button, "x"_name, x);
    cx.set(button, "y"_name, y);
    cx.call(strip, "addChild"_name, button);
    int32_t position = settings.MULTI_APP_BUTTON_POSITION();
    if (position == AppSettings::MULTI_APP_BUTTON_POSITION_RIGHT || position == AppSettings::MULTI_APP_BUTTON_POSITION_LEFT) {
      // Steps by the measured height, which includes border and title, instead of the configured
      // one. With buttons measuring 84 and a margin of 6 they stand at y 0, 90 and 180. A negative
      // margin would make them overlap.
      y += cx.toNumber(cx.get(button, "height"_name)) + settings.MULTI_APP_BUTTON_MARGIN();
    } else if (position == AppSettings::MULTI_APP_BUTTON_POSITION_TOP || position == AppSettings::MULTI_APP_BUTTON_POSITION_BOTTOM) {
      x += cx.toNumber(cx.get(button, "width"_name)) + settings.MULTI_APP_BUTTON_MARGIN();
    }
    // Done while building, so the strip shows the running app from the start without a tap. If the
    // selected app is not in the bundle, no button is marked.
    if (selected == n) button.setActive();
  }
}

// At its edge (across the edge following the physical screen) and centred along it on the design area.
void SelectionView_calculateMultiAppButtonsContainerPosistion(SelectionView self, MethodEnv* env) {
  // Needs a filled strip, since both width and height are measured from what it contains. It sets
  // both coordinates; positionMultiAppButtonsContainer may then replace y on a side strip, so that
  // one has to run second to have an effect.
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  Main app = self.mApp();
  ScriptValue strip = shown(self.mMultiAppButtonsContainer());
  double w = cx.toNumber(cx.get(strip, "width"_name)), h = cx.toNumber(cx.get(strip, "height"_name));
  double p = settings.MULTI_APP_BUTTON_CONTAINER_PADDING_FROM_THE_SIDE();
  // The offsets are in screen pixels while the strip is placed in design units, hence the
  // division. An offset of 100 pixels at scale 2 is a margin of 50 units beyond the design area on
  // that side.
  double sx = app.mXOffset() / app.mScale(), sy = app.mYOffset() / app.mScale();
  switch (settings.MULTI_APP_BUTTON_POSITION()) {
    case AppSettings::MULTI_APP_BUTTON_POSITION_RIGHT:
      // A strip taller than the design area gets a negative y and sticks out equally at both ends:
      // 768 - 900 halved is -66.
      cx.set(strip, "y"_name, (app.GAME_HEIGHT() - h) * 0.5);
      // The strip's right side lands at GAME_WIDTH + 4 + sx - p. With a design width of 1024, a
      // strip 120 wide, sx = 50 and p = 10, x is 1024 + 4 - 120 + 50 - 10 = 948 and the right side
      // is at 1068. updateOffset repeats this formula and the three like it, so a change here has
      // to be made there too.
      cx.set(strip, "x"_name, app.GAME_WIDTH() + 4 - w + sx - p);
      break;
    case AppSettings::MULTI_APP_BUTTON_POSITION_LEFT:
      cx.set(strip, "y"_name, (app.GAME_HEIGHT() - h) * 0.5);
      // The margin lies at negative x, so sx is subtracted and the padding moves the strip back
      // inwards: with sx = 50 and p = 10, x is -2 - 50 + 10 = -42.
      cx.set(strip, "x"_name, -2 - sx + p);
      break;
    case AppSettings::MULTI_APP_BUTTON_POSITION_TOP:
      cx.set(strip, "y"_name, -2 - sy + p);
      cx.set(strip, "x"_name, (app.GAME_WIDTH() - w) * 0.5);
      break;
    case AppSettings::MULTI_APP_BUTTON_POSITION_BOTTOM:
      // The counterpart of the right edge, downwards: with a design height of 768, a strip 90
      // high, sy = 30 and p = 10, y is 768 + 4 - 90 + 30 - 10 = 702.
      cx.set(strip, "y"_name, app.GAME_HEIGHT() + 4 - h + sy - p);
      cx.set(strip, "x"_name, (app.GAME_WIDTH() - w) * 0.5);
      break;
    default: break;
  }
}

// The selected app's button at mid-height (side strips only). NOTE: a selected app without a button leaves the
// strip where it is.
void SelectionView_positionMultiAppButtonsContainer(SelectionView self, MethodEnv* env) {
  // Brings the current app into view when the strip is longer than the screen. Only y changes, so
  // the place across the edge set earlier is kept.
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  int32_t position = settings.MULTI_APP_BUTTON_POSITION();
  if (position != AppSettings::MULTI_APP_BUTTON_POSITION_RIGHT && position != AppSettings::MULTI_APP_BUTTON_POSITION_LEFT) return;
  int32_t selected = self.mApp().mGameEngine().getSelectedApp();
  // Guards the array index below, which is the app number less one.
  if (selected < 1 || selected > 21) return;
  BitmapButton button = bundleButtons(self)[selected - 1];
  if (!button.raw()) return;
  double y = cx.toNumber(cx.get(button, "y"_name)), height = cx.toNumber(cx.get(button, "height"_name));
  // The button's y is relative to the strip, so the strip is moved by the distance from its own
  // top to the button's middle. With a height of 768 and a button at y 180, 84 high, that is 384 -
  // (180 + 42) = 162. The scroll limits are not applied here; scrollUp, scrollDown and
  // touchScrolling apply them when they next move the strip.
  cx.set(shown(self.mMultiAppButtonsContainer()), "y"_name, self.mApp().GAME_HEIGHT() * 0.5 - (y + height * 0.5));
}

// Concerns the look only and adds no listeners itself, unlike enableAppBundleButtons with its
// similar name. Afterwards no button is marked, so a caller that wants the current app highlighted
// has to call setActive on it next, as bundleButtonClicked does.
void SelectionView_setEnabledAllBundleButtons(SelectionView self, MethodEnv*) {
  for (BitmapButton button : bundleButtons(self)) {
    if (button.raw()) button.setEnabled();
  }
}

// Gives the buttons their taps. It may run when the listeners are already there, since adding the
// same listener for the same event twice has no further effect; activateTouchScrolling and
// scrollingEaseOut rely on this. Apps without a button are skipped.
void SelectionView_enableAppBundleButtons(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  // The handler is fetched from the view by name as a bound method. disableAppBundleButtons has to
  // name the same method, event and capture flag, or its removal finds nothing. Button number and
  // handler number must agree, because the handler passes its own number on to switchToApp.
  if (self.mApp1BundleButton().raw()) cx.call(self.mApp1BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp1ButtonClick"_name), false, 0, false);
  if (self.mApp2BundleButton().raw()) cx.call(self.mApp2BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp2ButtonClick"_name), false, 0, false);
  if (self.mApp3BundleButton().raw()) cx.call(self.mApp3BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp3ButtonClick"_name), false, 0, false);
  if (self.mApp4BundleButton().raw()) cx.call(self.mApp4BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp4ButtonClick"_name), false, 0, false);
  if (self.mApp5BundleButton().raw()) cx.call(self.mApp5BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp5ButtonClick"_name), false, 0, false);
  if (self.mApp6BundleButton().raw()) cx.call(self.mApp6BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp6ButtonClick"_name), false, 0, false);
  if (self.mApp7BundleButton().raw()) cx.call(self.mApp7BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp7ButtonClick"_name), false, 0, false);
  if (self.mApp8BundleButton().raw()) cx.call(self.mApp8BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp8ButtonClick"_name), false, 0, false);
  if (self.mApp9BundleButton().raw()) cx.call(self.mApp9BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp9ButtonClick"_name), false, 0, false);
  if (self.mApp10BundleButton().raw()) cx.call(self.mApp10BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp10ButtonClick"_name), false, 0, false);
  if (self.mApp11BundleButton().raw()) cx.call(self.mApp11BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp11ButtonClick"_name), false, 0, false);
  if (self.mApp12BundleButton().raw()) cx.call(self.mApp12BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp12ButtonClick"_name), false, 0, false);
  if (self.mApp13BundleButton().raw()) cx.call(self.mApp13BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp13ButtonClick"_name), false, 0, false);
  if (self.mApp14BundleButton().raw()) cx.call(self.mApp14BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp14ButtonClick"_name), false, 0, false);
  if (self.mApp15BundleButton().raw()) cx.call(self.mApp15BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp15ButtonClick"_name), false, 0, false);
  if (self.mApp16BundleButton().raw()) cx.call(self.mApp16BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp16ButtonClick"_name), false, 0, false);
  if (self.mApp17BundleButton().raw()) cx.call(self.mApp17BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp17ButtonClick"_name), false, 0, false);
  if (self.mApp18BundleButton().raw()) cx.call(self.mApp18BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp18ButtonClick"_name), false, 0, false);
  if (self.mApp19BundleButton().raw()) cx.call(self.mApp19BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp19ButtonClick"_name), false, 0, false);
  if (self.mApp20BundleButton().raw()) cx.call(self.mApp20BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp20ButtonClick"_name), false, 0, false);
  if (self.mApp21BundleButton().raw()) cx.call(self.mApp21BundleButton(), "addEventListener"_name, "click"_str, cx.get(self, "onApp21ButtonClick"_name), false, 0, false);
}

// Takes the taps away while leaving the buttons visible and their look unchanged. touchScrolling
// uses it as soon as a touch turns into a drag, so that lifting the finger over a button does not
// switch apps. Removing a listener that is not there does nothing, so repeated calls do no harm.
void SelectionView_disableAppBundleButtons(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  if (self.mApp1BundleButton().raw()) cx.call(self.mApp1BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp1ButtonClick"_name), false);
  if (self.mApp2BundleButton().raw()) cx.call(self.mApp2BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp2ButtonClick"_name), false);
  if (self.mApp3BundleButton().raw()) cx.call(self.mApp3BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp3ButtonClick"_name), false);
  if (self.mApp4BundleButton().raw()) cx.call(self.mApp4BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp4ButtonClick"_name), false);
  if (self.mApp5BundleButton().raw()) cx.call(self.mApp5BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp5ButtonClick"_name), false);
  if (self.mApp6BundleButton().raw()) cx.call(self.mApp6BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp6ButtonClick"_name), false);
  if (self.mApp7BundleButton().raw()) cx.call(self.mApp7BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp7ButtonClick"_name), false);
  if (self.mApp8BundleButton().raw()) cx.call(self.mApp8BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp8ButtonClick"_name), false);
  if (self.mApp9BundleButton().raw()) cx.call(self.mApp9BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp9ButtonClick"_name), false);
  if (self.mApp10BundleButton().raw()) cx.call(self.mApp10BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp10ButtonClick"_name), false);
  if (self.mApp11BundleButton().raw()) cx.call(self.mApp11BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp11ButtonClick"_name), false);
  if (self.mApp12BundleButton().raw()) cx.call(self.mApp12BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp12ButtonClick"_name), false);
  if (self.mApp13BundleButton().raw()) cx.call(self.mApp13BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp13ButtonClick"_name), false);
  if (self.mApp14BundleButton().raw()) cx.call(self.mApp14BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp14ButtonClick"_name), false);
  if (self.mApp15BundleButton().raw()) cx.call(self.mApp15BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp15ButtonClick"_name), false);
  if (self.mApp16BundleButton().raw()) cx.call(self.mApp16BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp16ButtonClick"_name), false);
  if (self.mApp17BundleButton().raw()) cx.call(self.mApp17BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp17ButtonClick"_name), false);
  if (self.mApp18BundleButton().raw()) cx.call(self.mApp18BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp18ButtonClick"_name), false);
  if (self.mApp19BundleButton().raw()) cx.call(self.mApp19BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp19ButtonClick"_name), false);
  if (self.mApp20BundleButton().raw()) cx.call(self.mApp20BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp20ButtonClick"_name), false);
  if (self.mApp21BundleButton().raw()) cx.call(self.mApp21BundleButton(), "removeEventListener"_name, "click"_str, cx.get(self, "onApp21ButtonClick"_name), false);
}

// This handler and the twenty after it differ only in their number. Each has to be a method of its
// own because the click listener receives just the event, and the app number is fixed by which
// method was attached. The button is read from the field at the time of the click, and number and
// field have to belong to the same app.
void SelectionView_onApp1ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 1, self.mApp1BundleButton());
}
void SelectionView_onApp2ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 2, self.mApp2BundleButton());
}
void SelectionView_onApp3ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 3, self.mApp3BundleButton());
}
void SelectionView_onApp4ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 4, self.mApp4BundleButton());
}
void SelectionView_onApp5ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 5, self.mApp5BundleButton());
}
void SelectionView_onApp6ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 6, self.mApp6BundleButton());
}
void SelectionView_onApp7ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 7, self.mApp7BundleButton());
}
void SelectionView_onApp8ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 8, self.mApp8BundleButton());
}
void SelectionView_onApp9ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 9, self.mApp9BundleButton());
}
void SelectionView_onApp10ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 10, self.mApp10BundleButton());
}
void SelectionView_onApp11ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 11, self.mApp11BundleButton());
}
void SelectionView_onApp12ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 12, self.mApp12BundleButton());
}
void SelectionView_onApp13ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 13, self.mApp13BundleButton());
}
void SelectionView_onApp14ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 14, self.mApp14BundleButton());
}
void SelectionView_onApp15ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 15, self.mApp15BundleButton());
}
void SelectionView_onApp16ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 16, self.mApp16BundleButton());
}
void SelectionView_onApp17ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 17, self.mApp17BundleButton());
}
void SelectionView_onApp18ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 18, self.mApp18BundleButton());
}
void SelectionView_onApp19ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 19, self.mApp19BundleButton());
}
void SelectionView_onApp20ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 20, self.mApp20BundleButton());
}
void SelectionView_onApp21ButtonClick(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bundleButtonClicked(cx, self, 21, self.mApp21BundleButton());
}

// Replaces the content of the selection screen by that of another app, in one go and without
// leaving the screen. The strip itself is not rebuilt, and its highlighting is not touched here:
// bundleButtonClicked has seen to that before calling.
void SelectionView_switchToApp(SelectionView self, int32_t app_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // 1-4.
  self.disableInteractivity();
  // From here on bundleButtonClicked ignores taps on this app's button.
  settings.MULTI_APP_CURRENT_APP(app_);
  // Empties the old app's grid; the end index is the largest int, which means up to the last child
  // however many there are. It has to happen before addBundleButtons below, or the old and the new
  // grid would lie over each other.
  cx.call(shown(self.mButtonsContainer()), "removeChildren"_name, 0, 0x7FFFFFFF);
  self.mApp().mGameEngine().setSelectedApp(app_);
  // 5. The app's configuration and store name.
  switch (app_) {
    // Configuration and store name always change as a pair. The name is only set here;
    // switchSharedObject further down acts on it, so that call must stay after this switch. With
    // one and not the other, an app would show its own grid with another app's saved progress. A
    // number without a case leaves the previous pair in place.
    case 1:
      settings.mCurrentAppConfig(settings.mAppConfig1());
      settings.SHARED_OBJECT_NAME(settings.CONFIG1_SHARED_OBJECT_NAME());
      break;
    case 2:
      settings.mCurrentAppConfig(settings.mAppConfig2());
      settings.SHARED_OBJECT_NAME(settings.CONFIG2_SHARED_OBJECT_NAME());
      break;
    case 3:
      settings.mCurrentAppConfig(settings.mAppConfig3());
      settings.SHARED_OBJECT_NAME(settings.CONFIG3_SHARED_OBJECT_NAME());
      break;
    case 4:
      settings.mCurrentAppConfig(settings.mAppConfig4());
      settings.SHARED_OBJECT_NAME(settings.CONFIG4_SHARED_OBJECT_NAME());
      break;
    case 5:
      settings.mCurrentAppConfig(settings.mAppConfig5());
      settings.SHARED_OBJECT_NAME(settings.CONFIG5_SHARED_OBJECT_NAME());
      break;
    case 6:
      settings.mCurrentAppConfig(settings.mAppConfig6());
      settings.SHARED_OBJECT_NAME(settings.CONFIG6_SHARED_OBJECT_NAME());
      break;
    case 7:
      settings.mCurrentAppConfig(settings.mAppConfig7());
      settings.SHARED_OBJECT_NAME(settings.CONFIG7_SHARED_OBJECT_NAME());
      break;
    case 8:
      settings.mCurrentAppConfig(settings.mAppConfig8());
      settings.SHARED_OBJECT_NAME(settings.CONFIG8_SHARED_OBJECT_NAME());
      break;
    case 9:
      settings.mCurrentAppConfig(settings.mAppConfig9());
      settings.SHARED_OBJECT_NAME(settings.CONFIG9_SHARED_OBJECT_NAME());
      break;
    case 10:
      settings.mCurrentAppConfig(settings.mAppConfig10());
      settings.SHARED_OBJECT_NAME(settings.CONFIG10_SHARED_OBJECT_NAME());
      break;
    case 11:
      settings.mCurrentAppConfig(settings.mAppConfig11());
      settings.SHARED_OBJECT_NAME(settings.CONFIG11_SHARED_OBJECT_NAME());
      break;
    case 12:
      settings.mCurrentAppConfig(settings.mAppConfig12());
      settings.SHARED_OBJECT_NAME(settings.CONFIG12_SHARED_OBJECT_NAME());
      break;
    case 13:
      settings.mCurrentAppConfig(settings.mAppConfig13());
      settings.SHARED_OBJECT_NAME(settings.CONFIG13_SHARED_OBJECT_NAME());
      break;
    case 14:
      settings.mCurrentAppConfig(settings.mAppConfig14());
      settings.SHARED_OBJECT_NAME(settings.CONFIG14_SHARED_OBJECT_NAME());
      break;
    case 15:
      settings.mCurrentAppConfig(settings.mAppConfig15());
      settings.SHARED_OBJECT_NAME(settings.CONFIG15_SHARED_OBJECT_NAME());
      break;
    case 16:
      settings.mCurrentAppConfig(settings.mAppConfig16());
      settings.SHARED_OBJECT_NAME(settings.CONFIG16_SHARED_OBJECT_NAME());
      break;
    case 17:
      settings.mCurrentAppConfig(settings.mAppConfig17());
      settings.SHARED_OBJECT_NAME(settings.CONFIG17_SHARED_OBJECT_NAME());
      break;
    case 18:
      settings.mCurrentAppConfig(settings.mAppConfig18());
      settings.SHARED_OBJECT_NAME(settings.CONFIG18_SHARED_OBJECT_NAME());
      break;
    case 19:
      settings.mCurrentAppConfig(settings.mAppConfig19());
      settings.SHARED_OBJECT_NAME(settings.CONFIG19_SHARED_OBJECT_NAME());
      break;
    case 20:
      settings.mCurrentAppConfig(settings.mAppConfig20());
      settings.SHARED_OBJECT_NAME(settings.CONFIG20_SHARED_OBJECT_NAME());
      break;
    case 21:
      settings.mCurrentAppConfig(settings.mAppConfig21());
      settings.SHARED_OBJECT_NAME(settings.CONFIG21_SHARED_OBJECT_NAME());
      break;
    default: break;
  }
  // 6-11. Its store open before its grid is built and its stars read.
  self.mApp().mGameEngine().switchSharedObject();
  // The layout counters belong to the grid that has just been removed. They go back to zero before
  // the new configuration adds its buttons, so that nothing carries over from the old grid.
  self.mNextLineY(0);
  self.mNumberOfButtons(0);
  // The view hands itself to the configuration, which decides what the grid contains. This is the
  // point where the pair chosen above takes effect, so mCurrentAppConfig must already be the new
  // app's.
  settings.mCurrentAppConfig().addBundleButtons(static_cast<DisplayObject*>(self.raw()));
  // Comes after the grid is filled and before input is allowed again, so a tap cannot meet buttons
  // that are still about to move.
  self.calculateButtonsContainerPosition();
  self.enableInteractivity();
  self.updateStarStats();
}

// The strip keeps to its edge of the physical screen after a rescale.
void SelectionView_updateOffset(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // Without a bundle there is no strip to keep in place, so the display objects below are not even
  // looked up.
  if (!settings.MULTI_APP_BUNDLE()) return;
  Main app = self.mApp();
  ScriptValue strip = shown(self.mMultiAppButtonsContainer());
  double p = settings.MULTI_APP_BUTTON_CONTAINER_PADDING_FROM_THE_SIDE();
  // The same conversion from screen pixels to design units as in
  // calculateMultiAppButtonsContainerPosistion, worked out anew because a rescale changes offsets
  // and scale alike.
  double sx = app.mXOffset() / app.mScale(), sy = app.mYOffset() / app.mScale();
  switch (settings.MULTI_APP_BUTTON_POSITION()) {
    case AppSettings::MULTI_APP_BUTTON_POSITION_RIGHT:
      // Only the coordinate across the edge is set. The one along it is left alone, so a strip the
      // user has scrolled stays where it was scrolled to.
      cx.set(strip, "x"_name, app.GAME_WIDTH() + 4 - cx.toNumber(cx.get(strip, "width"_name)) + sx - p);
      break;
    case AppSettings::MULTI_APP_BUTTON_POSITION_LEFT:
      cx.set(strip, "x"_name, -2 - sx + p);
      break;
    case AppSettings::MULTI_APP_BUTTON_POSITION_TOP:
      cx.set(strip, "y"_name, -2 - sy + p);
      // Top and bottom strips return here instead of breaking, because the arrows placed after the
      // switch go with side strips only.
      return;
    case AppSettings::MULTI_APP_BUTTON_POSITION_BOTTOM:
      cx.set(strip, "y"_name, app.GAME_HEIGHT() + 4 - cx.toNumber(cx.get(strip, "height"_name)) + sy - p);
      return;
    default: return;
  }
  if (settings.ENABLE_MULTI_APP_BUNDLE_SCROLLING()) {
    // Read back after the switch has moved the strip, so the arrows follow its new place and not
    // the old one.
    double x = cx.toNumber(cx.get(strip, "x"_name));
    cx.set(shown(self.mScrollBundlesUp()), "x"_name, x - 3);
    // The physical top edge lies sy above the design area: an offset of 60 pixels at scale 2 puts
    // the arrow at y = -30.
    cx.set(shown(self.mScrollBundlesUp()), "y"_name, -sy);
    cx.set(shown(self.mScrollBundlesDown()), "x"_name, x - 3);
    // The lower arrow ends at the physical bottom edge. With a design height of 768, an arrow
    // picture 40 high and sy = 30, y is 768 - 40 + 30 = 758 and the picture reaches 798, which is
    // 768 + 30. The height comes from the picture mImgScrollDown, not from the button around it.
    cx.set(shown(self.mScrollBundlesDown()), "y"_name,
           app.GAME_HEIGHT() - cx.toNumber(cx.get(shown(self.mImgScrollDown()), "height"_name)) + sy);
  }
}

// Scrolling. The upper arrow drives scrollDown (y grows), the lower one scrollUp.
void SelectionView_enableScrolling(SelectionView self, MethodEnv* env) {
  // Attaches the lasting listeners of both ways to scroll, holding an arrow and dragging the
  // strip. The ones needed only during a touch, touchScrolling and onStageTouchEnd, are added by
  // activateTouchScrolling instead. Whatever is added here has to be removed in disableScrolling.
  AotBody cx(env);
  if (!AppSettingsClass::of(cx).ENABLE_MULTI_APP_BUNDLE_SCROLLING()) return;
  ScriptValue up = shown(self.mScrollBundlesUp()), down = shown(self.mScrollBundlesDown());
  ScriptValue strip = shown(self.mMultiAppButtonsContainer());
  cx.set(up, "enabled"_name, true);
  cx.call(up, "addEventListener"_name, "mouseDown"_str, cx.get(self, "startScrollDown"_name), false, 0, false);
  cx.call(up, "addEventListener"_name, "mouseUp"_str, cx.get(self, "stopScrollDown"_name), false, 0, false);
  // A finger that slides off the arrow is lifted elsewhere, so the arrow gets no "mouseUp".
  // Without this listener the timer would keep the strip moving.
  cx.call(up, "addEventListener"_name, "mouseOut"_str, cx.get(self, "stopScrollDown"_name), false, 0, false);
  cx.set(down, "enabled"_name, true);
  cx.call(down, "addEventListener"_name, "mouseDown"_str, cx.get(self, "startScrollUp"_name), false, 0, false);
  cx.call(down, "addEventListener"_name, "mouseUp"_str, cx.get(self, "stopScrollUp"_name), false, 0, false);
  cx.call(down, "addEventListener"_name, "mouseOut"_str, cx.get(self, "stopScrollUp"_name), false, 0, false);
  // Starts without a drag, so that the first release on the strip is taken for the end of a tap.
  self.mTouchScrollActive(false);
  cx.call(strip, "addEventListener"_name, "mouseDown"_str, cx.get(self, "activateTouchScrolling"_name), false, 0, false);
  cx.call(strip, "addEventListener"_name, "mouseUp"_str, cx.get(self, "deactivateTouchScrolling"_name), false, 0, false);
  // Ends a drag that wanders from the strip onto an arrow. It also fires when the pointer merely
  // moves over the arrow; then no drag is active, and deactivateTouchScrolling only clears a flag
  // and removes listeners that are not there.
  cx.call(up, "addEventListener"_name, "mouseMove"_str, cx.get(self, "deactivateTouchScrolling"_name), false, 0, false);
  cx.call(down, "addEventListener"_name, "mouseMove"_str, cx.get(self, "deactivateTouchScrolling"_name), false, 0, false);
}

// Undoes enableScrolling and also whatever a touch in progress has added, since the screen may be
// left with a finger still down. The removals must name the same events, methods and capture flag
// as the additions.
void SelectionView_disableScrolling(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  if (!AppSettingsClass::of(cx).ENABLE_MULTI_APP_BUNDLE_SCROLLING()) return;
  ScriptValue up = shown(self.mScrollBundlesUp()), down = shown(self.mScrollBundlesDown());
  ScriptValue strip = shown(self.mMultiAppButtonsContainer());
  cx.set(up, "enabled"_name, false);
  cx.call(up, "removeEventListener"_name, "mouseDown"_str, cx.get(self, "startScrollDown"_name), false);
  cx.call(up, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "stopScrollDown"_name), false);
  cx.call(up, "removeEventListener"_name, "mouseOut"_str, cx.get(self, "stopScrollDown"_name), false);
  cx.set(down, "enabled"_name, false);
  cx.call(down, "removeEventListener"_name, "mouseDown"_str, cx.get(self, "startScrollUp"_name), false);
  cx.call(down, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "stopScrollUp"_name), false);
  cx.call(down, "removeEventListener"_name, "mouseOut"_str, cx.get(self, "stopScrollUp"_name), false);
  self.mTouchScrollActive(false);
  cx.call(strip, "removeEventListener"_name, "mouseDown"_str, cx.get(self, "activateTouchScrolling"_name), false);
  cx.call(strip, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "deactivateTouchScrolling"_name), false);
  // Added by activateTouchScrolling and not by enableScrolling, so it is there only if a touch has
  // not ended yet.
  cx.call(strip, "removeEventListener"_name, "mouseMove"_str, cx.get(self, "touchScrolling"_name), false);
  cx.call(up, "removeEventListener"_name, "mouseMove"_str, cx.get(self, "deactivateTouchScrolling"_name), false);
  cx.call(down, "removeEventListener"_name, "mouseMove"_str, cx.get(self, "deactivateTouchScrolling"_name), false);
  ScriptValue stage = stageOf(cx, self);
  if (stage != kNullObjectValue) {
    cx.call(stage, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "onStageTouchEnd"_name), false);
  }
  ScriptValue easeOut = cx.get(self, "mScrollEaseOutTimer"_name);
  // Stopping the timer matters as much as the listeners: its tick calls enableAppBundleButtons,
  // which would give the bundle buttons their clicks back after the screen has been switched off.
  // If it was still running, the clicks stay detached until enableAppBundleButtons is called
  // again.
  if (cx.toInt(cx.get(easeOut, "running"_name))) cx.call(easeOut, "stop"_name);
}

// Pressing an arrow only starts a timer and moves nothing by itself, so the strip keeps going for
// as long as the arrow is held. The names follow the direction of the strip, not the arrow: this
// one belongs to the lower arrow.
void SelectionView_startScrollUp(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  cx.call(cx.get(self, "mScrollUpTimer"_name), "start"_name);
}
// Reached from both "mouseUp" and "mouseOut", so it can come without a press before it, for
// instance when the pointer just passes over the arrow. Stopping a timer that is not running has
// no effect.
void SelectionView_stopScrollUp(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  cx.call(cx.get(self, "mScrollUpTimer"_name), "stop"_name);
}
// The upper arrow's counterpart with a timer of its own, so stopping one direction never stops the
// other.
void SelectionView_startScrollDown(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  cx.call(cx.get(self, "mScrollDownTimer"_name), "start"_name);
}
void SelectionView_stopScrollDown(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  cx.call(cx.get(self, "mScrollDownTimer"_name), "stop"_name);
}

// One step of 8 design units, which reveals buttons further down. The last step is cut short at
// the limit: with mScrollMinY = -200 and the strip at -196, the step would give -204 and y becomes
// -200. At the limit, further calls leave the strip where it is.
void SelectionView_scrollUp(SelectionView self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue strip = shown(self.mMultiAppButtonsContainer());
  double y = cx.toNumber(cx.get(strip, "y"_name)) - 8;
  cx.set(strip, "y"_name, y < self.mScrollMinY() ? self.mScrollMinY() : y);
}

// The opposite step, held by the upper limit: with mScrollMaxY = 20 and the strip at 15, the step
// gives 23 and y becomes 20.
void SelectionView_scrollDown(SelectionView self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue strip = shown(self.mMultiAppButtonsContainer());
  double y = cx.toNumber(cx.get(strip, "y"_name)) + 8;
  cx.set(strip, "y"_name, y > self.mScrollMaxY() ? self.mScrollMaxY() : y);
}

// A finger down on the strip. The stage hears where it is lifted, so that a release outside the strip and its
// arrows still ends the touch (see onStageTouchEnd).
void SelectionView_activateTouchScrolling(SelectionView self, events::MouseEventObject* e_, MethodEnv* env) {
  // Records where finger and strip are at the start; touchScrolling works out every later position
  // from these two values. Whether the touch is a tap or a drag is still open here, so the buttons
  // keep their clicks for now.
  AotBody cx(env);
  ScriptValue e = objectToValue(static_cast<ScriptObject*>(e_));
  ScriptValue strip = shown(self.mMultiAppButtonsContainer());
  // 1, 2. A drag that ended less than 17 ms ago gives the clicks back at once.
  self.mTouchDown(true);
  ScriptValue easeOut = cx.get(self, "mScrollEaseOutTimer"_name);
  // A running timer means the clicks are still detached from the last drag. They are restored here
  // because this touch may be a tap, and the timer is stopped so that a late tick cannot attach
  // them again after this touch has become a drag.
  if (cx.toInt(cx.get(easeOut, "running"_name))) {
    self.enableAppBundleButtons();
    cx.call(easeOut, "stop"_name);
  }
  // 3-5.
  self.mTouchScrollActive(false);
  // Divided by the scale to get design units, the unit of the strip's y. Without that, the strip
  // would run ahead of the finger or lag behind it at any scale other than 1.
  self.mTouchScrollEventStartStageY(cx.toNumber(cx.get(e, "stageY"_name)) / self.mApp().mScale());
  self.mTouchScrollStageDiffY(0);
  self.mTouchScrollContainerStartY(cx.toNumber(cx.get(strip, "y"_name)));
  // Listening to moves only between press and release spares the work on every pointer movement
  // over the strip. If an earlier touch left the listener in place, adding it again does not make
  // it run twice.
  cx.call(strip, "addEventListener"_name, "mouseMove"_str, cx.get(self, "touchScrolling"_name), false, 0, false);
  ScriptValue stage = stageOf(cx, self);
  if (stage != kNullObjectValue) {
    cx.call(stage, "addEventListener"_name, "mouseUp"_str, cx.get(self, "onStageTouchEnd"_name), false, 0, false);
  }
}

void SelectionView_touchScrolling(SelectionView self, events::MouseEventObject* e_, MethodEnv* env) {
  AotBody cx(env);
  // Moves also arrive from a pointer that is not pressed, and they must not move the strip.
  if (!self.mTouchDown()) return;
  ScriptValue e = objectToValue(static_cast<ScriptObject*>(e_));
  ScriptValue strip = shown(self.mMultiAppButtonsContainer());
  double stageY = cx.toNumber(cx.get(e, "stageY"_name)) / self.mApp().mScale();
  // 2, 3. The strip follows the finger from the touch start, within its limits.
  double y = self.mTouchScrollContainerStartY() + stageY - self.mTouchScrollEventStartStageY();
  // The position is start of strip plus travel of finger, not the last y plus a small step, so
  // cutting it off loses nothing. With the strip starting at -50 and a finger going from 300 to
  // 260, y would be -90, and a minimum of -80 makes it -80. When the finger comes back to 280, y
  // is -70 as if there had been no limit.
  if (y < self.mScrollMinY()) y = self.mScrollMinY();
  else if (y > self.mScrollMaxY()) y = self.mScrollMaxY();
  cx.set(strip, "y"_name, y);
  // 4. Beyond 10 units it is a drag, not a tap.
  if (!self.mTouchScrollActive()) {
    // Measures the finger's travel and not the strip's, so a drag is recognised even when the
    // strip is at its limit and cannot move. Exactly 10 still counts as a tap; the strip has
    // followed by up to that much already.
    double d = stageY - self.mTouchScrollEventStartStageY();
    self.mTouchScrollStageDiffY(d);
    if (d < -10 || d > 10) {
      // Once set, the distance is no longer tested for this touch: a finger returning to its
      // starting point is still dragging and does not become a tap again.
      self.mTouchScrollActive(true);
      // Has to happen while the finger is still down, because the click comes with the release and
      // would otherwise switch to the app under the finger.
      self.disableAppBundleButtons();
    }
  }
}

// The common end of a touch, reached by a release on the strip, a move over an arrow, or a release
// anywhere through onStageTouchEnd. It may run when no touch is active and then changes nothing
// that matters.
void SelectionView_deactivateTouchScrolling(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  bool dragging = self.mTouchScrollActive();
  self.mTouchDown(false);
  // Only a drag has detached the clicks, so only a drag needs them back. They are not restored on
  // the spot: the click that belongs to this release follows "mouseUp" and would reach a button
  // attached here. The timer puts the restoring off until that has passed.
  if (dragging) {
    self.mTouchScrollActive(false);
    cx.call(cx.get(self, "mScrollEaseOutTimer"_name), "start"_name);
  }
  cx.call(shown(self.mMultiAppButtonsContainer()), "removeEventListener"_name, "mouseMove"_str,
          cx.get(self, "touchScrolling"_name), false);
  ScriptValue stage = stageOf(cx, self);
  if (stage != kNullObjectValue) {
    // The stage outlives a single touch, so the listener is taken off again here; left in place it
    // would be called for every later release anywhere on the screen.
    cx.call(stage, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "onStageTouchEnd"_name), false);
  }
}

// Moves nothing: all it does is give the buttons their clicks back a moment after a drag. Stopping
// the timer first makes it a single shot, however the timer's repeat count is set.
void SelectionView_scrollingEaseOut(SelectionView self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  cx.call(cx.get(self, "mScrollEaseOutTimer"_name), "stop"_name);
  self.enableAppBundleButtons();
}

// NOTE: a touch lifted outside the strip and its arrows used to leave the touch pressed and, after a drag, the
// bundle buttons' clicks detached until the screen was shown again. The stage's "mouseUp" ends it as a release over
// the strip does (a release over the strip reaches the strip's own listener first, which detaches this one).
void SelectionView_onStageTouchEnd(SelectionView self, events::MouseEventObject* e_, MethodEnv*) {
  // The flag is already false when the touch was ended another way, for example by moving onto an
  // arrow, and the release then needs no further handling. The event is passed on only to fit the
  // signature; deactivateTouchScrolling does not read it.
  if (self.mTouchDown()) self.deactivateTouchScrolling(e_);
}

}  // namespace qz::abc_app
