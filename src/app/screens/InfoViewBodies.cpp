// Compiled bodies of InfoView, the info screen.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/GameEngine.h"
#include "app/InfoView.h"
#include "app/LocalizationButton.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/SoundManager.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {


// Builds the info screen once in the constructor, hidden, and then shows and hides it through
// activate and deactivate. Activation reads the settings and the game progress again, places the
// switches and registers the listeners; deactivation takes the same listeners off. The handlers do
// little themselves: they reach the sound manager, the game engine and the main view through mApp,
// and leave the flipping of a setting to the switch concerned. One key code leaves the screen by
// the same path as the back button.
DisplayObject* newSprite(AotBody& cx) {
  return static_cast<DisplayObject*>(valueObject(cx.construct(cx.lex("pryle.display::Sprite"_name))));
}

// x of an object centred on the 1280 design width.
void centre(AotBody& cx, Main app, ScriptValue o) {
  // The width is read at the moment of the call, so the object needs its content first, and later
  // changes do not centre it again. A width of 554 gives 640 - 277 = 363.
  cx.set(o, "x"_name, app.GAME_WIDTH() / 2 - cx.toNumber(cx.get(o, "width"_name)) / 2);
}

// The frame the switches share: 554 x 121, corners of 41.
void drawBorder(AotBody& cx, DisplayObject* sprite, uint32_t color) {
  AppSettingsClass settings = AppSettingsClass::of(cx);
  ScriptValue graphics = cx.get(shown(sprite), "graphics"_name);
  // The line style has to come before the rectangle, as it applies only to what is drawn after it.
  cx.call(graphics, "lineStyle"_name, settings.DESIGN_INFO_VIEW_BORDER_THICKNESS(), color, 1.0, false, "normal"_str,
          kNullObjectValue, kNullObjectValue, 3.0);
  cx.call(graphics, "drawRoundRect"_name, 0, 0, 554, 121, 41, 41);
}

// Activation and deactivation both fetch the object here, so the key listener is removed from the
// same object it was added to.
ScriptValue nativeApplication(AotBody& cx) {
  return cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
}

}  // namespace

// The order matters: pictures are coloured before they go into buttons, objects are filled before
// they are centred, and mApp is stored before updateOffset reads it.
void InfoView_ctor(InfoView self, Main app_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // 1.
  self.mImgLogo(newPicture(cx, assets.ImgLogo()));
  self.mLogoSprite(newSprite(cx));
  // The same asset is loaded twice because the normal and the pressed state are coloured
  // separately; one shared picture could hold only one colour.
  self.mImgBtnBack(newPicture(cx, assets.ImgBtn_BackToSelection()));
  self.mImgBtnBackH(newPicture(cx, assets.ImgBtn_BackToSelection()));
  self.mImgBtnReset(newPicture(cx, assets.ImgBtnReset()));
  self.mImgBtnResetH(newPicture(cx, assets.ImgBtnReset()));
  self.mImgBtnResetTop1(newPicture(cx, assets.ImgBtnResetTop1()));
  self.mImgBtnResetTop2(newPicture(cx, assets.ImgBtnResetTop2()));
  self.mApp(app_);
  cx.set(self, "visible"_name, false);
  // 2. The back button, pinned to the visible top-left corner.
  settings.updateColor(self.mImgBtnBack(), settings.DESIGN_BUTTON_COLOR());
  settings.updateColor(self.mImgBtnBackH(), settings.DESIGN_BUTTON_DOWN_COLOR());
  cx.set(shown(self.mImgBtnBack()), "smoothing"_name, true);
  cx.set(shown(self.mImgBtnBackH()), "smoothing"_name, true);
  // The arguments are the up, over, down and hit-test states, so hovering looks like the normal
  // state and the pressed picture also sets the clickable area.
  self.mBtnBack(static_cast<DisplayObject*>(valueObject(
      cx.construct(cx.lex("pryle.display::SimpleButton"_name), shown(self.mImgBtnBack()), shown(self.mImgBtnBack()),
                   shown(self.mImgBtnBackH()), shown(self.mImgBtnBackH())))));
  // Needs both mApp and mBtnBack, so it cannot move further up.
  self.updateOffset();
  // 3. The switches, centred.
  self.mBtnMathLocalization(LocalizationButton::make(cx, LocalizationButton::TYPE_MATH_SIGN));
  // The switch draws its pictures in its own constructor, so it already has a width to centre by.
  centre(cx, app_, self.mBtnMathLocalization().value());
  cx.set(self.mBtnMathLocalization(), "y"_name, self.mButtonRow1Y());
  self.mBtnDecimalLocalization(LocalizationButton::make(cx, LocalizationButton::TYPE_DECIMAL_SIGN));
  centre(cx, app_, self.mBtnDecimalLocalization().value());
  cx.set(self.mBtnDecimalLocalization(), "y"_name, self.mButtonRow2Y());
  // 4. The reset button: a base with two symbols shifted apart, in the normal and the pressed colour.
  settings.updateColor(self.mImgBtnResetTop2(), settings.DESIGN_MAIN_BG_COLOR());
  settings.updateColor(self.mImgBtnReset(), settings.DESIGN_BUTTON_COLOR());
  DisplayObject* upPicture = settings.drawTwoBitmapsOverAnotherSprite(self.mImgBtnReset(), self.mImgBtnResetTop1(),
                                                                      self.mImgBtnResetTop2(), -93, 0, 97, 0);
  settings.updateColor(self.mImgBtnResetH(), settings.DESIGN_BUTTON_DOWN_COLOR());
  // Same offsets as for the normal picture, so the symbols stay in place when the button is
  // pressed.
  DisplayObject* downPicture = settings.drawTwoBitmapsOverAnotherSprite(self.mImgBtnResetH(), self.mImgBtnResetTop1(),
                                                                        self.mImgBtnResetTop2(), -93, 0, 97, 0);
  // The wrapping sprites provide a graphics object of their own, on which the optional border is
  // drawn.
  DisplayObject* up = newSprite(cx);
  DisplayObject* down = newSprite(cx);
  cx.call(shown(up), "addChild"_name, shown(upPicture));
  cx.call(shown(down), "addChild"_name, shown(downPicture));
  // 5.
  if (settings.DESIGN_INFO_VIEW_USE_BUTTON_BORDER()) {
    // Drawn before the button is built and centred, so that the border counts in the width centre
    // reads.
    drawBorder(cx, up, settings.DESIGN_BUTTON_BORDER_COLOR());
    drawBorder(cx, down, settings.DESIGN_BUTTON_DOWN_BORDER_COLOR());
  }
  // 6.
  self.mBtnReset(static_cast<DisplayObject*>(valueObject(cx.construct(
      cx.lex("pryle.display::SimpleButton"_name), shown(up), shown(up), shown(down), shown(down)))));
  centre(cx, app_, shown(self.mBtnReset()));
  cx.set(shown(self.mBtnReset()), "y"_name, self.mButtonRow3Y());
  // 7. The logo, centred at y 20.
  cx.set(shown(self.mImgLogo()), "smoothing"_name, true);
  // The logo goes in before centring: an empty sprite has width 0 and would get x 640.
  cx.call(shown(self.mLogoSprite()), "addChild"_name, shown(self.mImgLogo()));
  centre(cx, app_, shown(self.mLogoSprite()));
  cx.set(shown(self.mLogoSprite()), "y"_name, 20);
  // 8.
  cx.call(self, "addChild"_name, shown(self.mLogoSprite()));
  cx.call(self, "addChild"_name, shown(self.mBtnBack()));
  cx.call(self, "addChild"_name, shown(self.mBtnReset()));
  cx.call(self, "addChild"_name, self.mBtnMathLocalization());
  cx.call(self, "addChild"_name, self.mBtnDecimalLocalization());
  // 9. The maker's notice, centred at y 745.
  ScriptValue format = cx.get(settings, "mTextFormat"_name);
  // Colour and size are written into the format object held by the settings, replacing what an
  // earlier user of it left there.
  cx.set(format, "color"_name, settings.DESIGN_INFO_VIEW_COPYRIGHT_TEXT_COLOR());
  cx.set(format, "size"_name, 28);
  ScriptValue notice = cx.construct(cx.lex("pryle.text::TextField"_name));
  cx.set(notice, "autoSize"_name, "left"_str);
  // Set before the text, because a default format applies to text inserted afterwards.
  cx.set(notice, "defaultTextFormat"_name, format);
  cx.set(notice, "antiAliasType"_name, "advanced"_str);
  cx.set(notice, "embedFonts"_name, true);
  cx.set(notice, "selectable"_name, false);
  cx.set(notice, "text"_name, "© 2026 Made by the qz project for children who like numbers"_str);
  // Centred only now, since autoSize fits the field to its text and the width is not known
  // earlier.
  centre(cx, app_, notice);
  cx.set(notice, "y"_name, 745);
  cx.call(self, "addChild"_name, notice);
}

void InfoView_activate(InfoView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  Main app = self.mApp();
  // 1.
  app.mCurrentView(app.VIEW_INFO());
  // 2. One switch stands in the lower row.
  bool math = settings.SHOW_MATH_LOCALIZATION_ON_INFO_VIEW(), decimal = settings.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW();
  // Row 1 is written again each time because an earlier showing with the math switch alone may
  // have left it in row 2. With neither switch enabled the positions stay as they are, and both
  // are hidden below.
  if (math && decimal) {
    cx.set(self.mBtnMathLocalization(), "y"_name, self.mButtonRow1Y());
    cx.set(self.mBtnDecimalLocalization(), "y"_name, self.mButtonRow2Y());
  } else if (math) {
    cx.set(self.mBtnMathLocalization(), "y"_name, self.mButtonRow2Y());
  } else if (decimal) {
    cx.set(self.mBtnDecimalLocalization(), "y"_name, self.mButtonRow2Y());
  }
  // 3. Current colours and notation.
  if (math) self.mBtnMathLocalization().updateImages();
  // A disabled switch is not redrawn; it keeps its old pictures until an activation that shows it.
  if (decimal) self.mBtnDecimalLocalization().updateImages();
  cx.set(self.mBtnMathLocalization(), "visible"_name, math);
  cx.set(self.mBtnDecimalLocalization(), "visible"_name, decimal);
  // 4, 5.
  cx.set(self, "visible"_name, true);
  // Set at every activation, because the reset handler hides the button and progress may have been
  // made since.
  cx.set(shown(self.mBtnReset()), "visible"_name, app.mGameEngine().hasGameProgress());
  // 6.
  cx.call(shown(self.mBtnBack()), "addEventListener"_name, "click"_str, cx.get(self, "onBackButtonClick"_name), false,
          0, false);
  cx.call(shown(self.mBtnReset()), "addEventListener"_name, "click"_str, cx.get(self, "onResetButtonClick"_name), false,
          0, false);
  // The switches react on press, the two buttons only on a completed click. Hidden switches are
  // registered too, which lets deactivate remove everything without checking the settings.
  cx.call(self.mBtnMathLocalization(), "addEventListener"_name, "mouseDown"_str,
          cx.get(self, "onBtnMathLocalizationClick"_name), false, 0, false);
  cx.call(self.mBtnDecimalLocalization(), "addEventListener"_name, "mouseDown"_str,
          cx.get(self, "onBtnDecimalLocalizationClick"_name), false, 0, false);
  // This listener hangs on the application, not on the view, so hiding the view does not silence
  // it; deactivate has to remove it.
  cx.call(nativeApplication(cx), "addEventListener"_name, "keyDown"_str, cx.get(self, "onKeyPress"_name), false, 0,
          false);
}

// A listener is found again by event name, function and capture flag, so each removal must repeat
// the values used in activate.
void InfoView_deactivate(InfoView self, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self, "visible"_name, false);
  cx.call(shown(self.mBtnBack()), "removeEventListener"_name, "click"_str, cx.get(self, "onBackButtonClick"_name),
          false);
  cx.call(shown(self.mBtnReset()), "removeEventListener"_name, "click"_str, cx.get(self, "onResetButtonClick"_name),
          false);
  cx.call(self.mBtnMathLocalization(), "removeEventListener"_name, "mouseDown"_str,
          cx.get(self, "onBtnMathLocalizationClick"_name), false);
  cx.call(self.mBtnDecimalLocalization(), "removeEventListener"_name, "mouseDown"_str,
          cx.get(self, "onBtnDecimalLocalizationClick"_name), false);
  cx.call(nativeApplication(cx), "removeEventListener"_name, "keyDown"_str, cx.get(self, "onKeyPress"_name), false);
}

// Five pixels from the visible top-left corner, whatever the letterbox margins and scale.
void InfoView_updateOffset(InfoView self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  ScriptValue back = shown(self.mBtnBack());
  // Dividing by the scale turns the margin into the view's own units. With offset 100 and scale 2,
  // x is 5 - 50 = -45, which puts the button out in the margin.
  cx.set(back, "x"_name, 5 - app.mXOffset() / app.mScale());
  cx.set(back, "y"_name, 5 - app.mYOffset() / app.mScale());
}

// Leaves this screen before the main view starts, so the two are not active together. The event is
// not used, which lets onKeyPress call this with one it made itself.
void InfoView_onBackButtonClick(InfoView self, events::MouseEventObject*, MethodEnv*) {
  self.deactivate();
  self.mApp().mSoundManager().playClick();
  self.mApp().mMainView().activate();
}

// Erases at once, without asking: the button disappears, so a second tap waits for new progress.
void InfoView_onResetButtonClick(InfoView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  cx.set(shown(self.mBtnReset()), "visible"_name, false);
  self.mApp().mSoundManager().playTrash();
  self.mApp().mGameEngine().resetGameProgress(true);
  // Comes after the reset, so that the main view updates its buttons from the erased progress.
  self.mApp().mMainView().updateGameButtons();
}

// Adds only the sound; the switch changes the setting and its own picture.
void InfoView_onBtnMathLocalizationClick(InfoView self, events::MouseEventObject*, MethodEnv*) {
  self.mApp().mSoundManager().playClick();
  self.mBtnMathLocalization().switchLocalization();
}

void InfoView_onBtnDecimalLocalizationClick(InfoView self, events::MouseEventObject*, MethodEnv*) {
  self.mApp().mSoundManager().playClick();
  self.mBtnDecimalLocalization().switchLocalization();
}

void InfoView_onKeyPress(InfoView self, events::KeyboardEventObject* e_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue e = objectToValue(static_cast<ScriptObject*>(e_));
  // Other keys return here untouched and keep their default action.
  if (uint32_t(cx.toInt(cx.get(e, "keyCode"_name))) != 16777238u) return;
  cx.call(e, "preventDefault"_name);
  // Stops the event before the screen changes, so that no later listener on the application object
  // handles the same key press.
  cx.call(e, "stopImmediatePropagation"_name);
  // Merely fills the parameter; its type has no effect, as the handler ignores the event.
  ScriptValue move = cx.construct(cx.lex("pryle.events::MouseEvent"_name), "mouseMove"_str);
  self.onBackButtonClick(static_cast<events::MouseEventObject*>(valueObject(move)));
}

}  // namespace qz::abc_app
