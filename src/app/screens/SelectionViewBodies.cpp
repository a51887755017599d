// Compiled bodies of SelectionView, the selection screen: construction, the option grid, the star totals, showing
// and leaving the screen and the game-kind dialog. The bundle strip and its scrolling are in BundleStripBodies.cpp.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/GameEngine.h"
#include "app/GameTypeSelectionDialog.h"
#include "app/IAppConfig.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/OptionButtonManager.h"
#include "app/SelectionView.h"
#include "app/SoundManager.h"
#include "app/screens/BundleButtonClicks.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {

// A null pointer becomes the script null value, so callers can pass the field on without testing
// it first.
ScriptValue listValue(ArrayObject* a) { return a ? objectToValue(a) : kNullObjectValue; }

// The Russian text format when the device speaks Russian and the build allows it, or when the build forces it.
bool russianTitles(AotBody& cx) {
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // The language is read from the system at each call. The null test below comes before the
  // comparison, so a missing language counts as not Russian.
  String* language = cx.toStr(cx.get(cx.lex("pryle.system::Capabilities"_name), "language"_name));
  bool ru = language && language->equalsCString("ru");
  return (ru && settings.ENABLE_RUSSIAN_TRANSLATION()) || settings.FORCE_RUSSIAN_TRANSLATION();
}

// The option button of number n (1 to 20), stored in its field.
void storeOptionButton(SelectionView self, int32_t n, DisplayObject* button) {
  // The number must match the field name, because enableInteractivity and disableInteractivity
  // reach the buttons through these fields by number.
  switch (n) {
    case 1: self.mBtn1(button); break;
    case 2: self.mBtn2(button); break;
    case 3: self.mBtn3(button); break;
    case 4: self.mBtn4(button); break;
    case 5: self.mBtn5(button); break;
    case 6: self.mBtn6(button); break;
    case 7: self.mBtn7(button); break;
    case 8: self.mBtn8(button); break;
    case 9: self.mBtn9(button); break;
    case 10: self.mBtn10(button); break;
    case 11: self.mBtn11(button); break;
    case 12: self.mBtn12(button); break;
    case 13: self.mBtn13(button); break;
    case 14: self.mBtn14(button); break;
    case 15: self.mBtn15(button); break;
    case 16: self.mBtn16(button); break;
    case 17: self.mBtn17(button); break;
    case 18: self.mBtn18(button); break;
    case 19: self.mBtn19(button); break;
    case 20: self.mBtn20(button); break;
    // Numbers outside 1 to 20 are dropped. addButton stops at the maximum, so it does not produce
    // them.
    default: break;
  }
}

// Writes suffix row n: trainer a, math shot b, gravity c, trick shot d, air shot c + 100, math attack d + 100, drag
// and drop d + 200.
void writeSuffixRow(AotBody& cx, SelectionView self, int32_t n, int32_t a, int32_t b, int32_t c, int32_t d) {
  // Row n must already be there; the constructor makes the rows before any option is added.
  ScriptValue row = cx.at(listValue(self.mButtonStorageSuffixes()), uint32_t(n));
  // The order is fixed, since optionClicked picks a suffix by position and updateStarStats adds up
  // all seven. With a 1, b 2, c 3 and d 4 the row becomes 1, 2, 3, 4, 103, 104, 204.
  const int32_t suffixes[7] = {a, b, c, d, c + 100, d + 100, d + 200};
  for (uint32_t k = 0; k < 7; k++) cx.setAt(row, k, suffixes[k]);
}

void centreOnStage(AotBody& cx, Main app, ScriptValue o) {
  // Works on the present width and height, so the object must have its content already. On a stage
  // 1024 wide an object of 600 lands at x 212; one wider than the stage gets a negative x.
  cx.set(o, "x"_name, (app.GAME_WIDTH() - cx.toNumber(cx.get(o, "width"_name))) / 2);
  cx.set(o, "y"_name, (app.GAME_HEIGHT() - cx.toNumber(cx.get(o, "height"_name))) / 2);
}

// The road of a click on option button n when the build forces a game kind; otherwise the dialog opens.
void optionClicked(AotBody& cx, SelectionView self, int32_t n) {
  // The flags are tested in the order gravity, trick shot, math shot, so gravity wins if several
  // are set. With none set, the dialog asks for the kind and calls nothing further here.
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // The kind is the position in the suffix row: 1 math shot, 2 gravity, 3 trick shot. The 0 is
  // replaced on each path that goes on to read the row.
  int32_t kind = 0;
  if (settings.FORCE_GRAVITY_MATH_GAME_ONLY()) {
    settings.enableGravityShot();
    kind = 2;
  } else if (settings.FORCE_MATH_TRICK_SHOT_GAME_ONLY()) {
    settings.enableTrickShot();
    kind = 3;
  } else if (!settings.FORCE_MATH_SHOT_GAME_ONLY()) {
    self.showGameTypeSelectionDialog(n);
    return;
  } else {
    settings.enableMathShot();
    kind = 1;
  }
  // Must come before the option is applied. Run afterwards, it would wipe out whatever types and
  // ranges the option had set.
  self.resetCurrentSettings();
  IAppConfig config = settings.mCurrentAppConfig();
  // Lets the configuration carry out option n. It has to happen before deactivate, which
  // initialises the engine and redraws the map's option row from the settings.
  clickBundleButton(config, n);
  ScriptValue row = cx.at(listValue(self.mButtonStorageSuffixes()), uint32_t(n));
  // The suffix chosen by option and kind decides which stored progress is opened. For a
  // gravity-only build and option 4 it is the third entry of row 4.
  self.deactivate(cx.toInt(cx.at(row, uint32_t(kind))));
}

}  // namespace

// Builds the screen once and hidden. The label and suffix arrays and the button container must be
// complete before the configuration receives this view, since adding an option uses all three.
// Placing the grid comes after that, because it needs the grid's finished size.
void SelectionView_ctor(SelectionView self, Main app_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // 2. The scroll pictures.
  self.mImgScrollUp(newPicture(cx, assets.ImgBtnScrollUp()));
  // Normal and pressed pictures use the same asset, here and for the three pairs below. Each pair
  // is two separate pictures because the button states are coloured and composed independently.
  self.mImgScrollUpH(newPicture(cx, assets.ImgBtnScrollUp()));
  self.mImgScrollUpTop(newPicture(cx, assets.ImgBtnScrollUpTop()));
  self.mImgScrollUpTopH(newPicture(cx, assets.ImgBtnScrollUpTop()));
  self.mImgScrollDown(newPicture(cx, assets.ImgBtnScrollDown()));
  self.mImgScrollDownH(newPicture(cx, assets.ImgBtnScrollDown()));
  self.mImgScrollDownTop(newPicture(cx, assets.ImgBtnScrollDownTop()));
  self.mImgScrollDownTopH(newPicture(cx, assets.ImgBtnScrollDownTop()));
  // 3.
  ScriptValue labels = cx.newArray(), suffixes = cx.newArray();
  // The fields receive the still empty arrays; the loops below fill the same array objects through
  // labels and suffixes.
  self.mStarStats(static_cast<ArrayObject*>(valueObject(labels)));
  self.mButtonStorageSuffixes(static_cast<ArrayObject*>(valueObject(suffixes)));
  cx.constructSuper(self);
  self.mApp(app_);
  // 4. 41 star labels, made once and reused by every drawing.
  for (int32_t i = 0; i <= 2 * self.mMaxNumberOfButtons(); i++) {
    // The fields are left bare here, as drawButton sets format and text. Slots 1 to 20 serve the
    // normal pictures and 21 to 40 the pressed ones; slot 0 has no button, because options count
    // from 1.
    cx.setAt(labels, uint32_t(i), cx.construct(cx.lex("pryle.text::TextField"_name)));
  }
  // 5. 21 suffix rows of seven zeros.
  for (int32_t i = 0; i <= self.mMaxNumberOfButtons(); i++) {
    // Each row is an array of its own, so writing the suffixes of one option leaves the other rows
    // alone.
    ScriptValue row = cx.newArray();
    // The zeros let updateStarStats read seven numbers from any row, including those of options
    // that do not exist.
    for (uint32_t k = 0; k < 7; k++) cx.setAt(row, k, 0);
    cx.setAt(suffixes, uint32_t(i), row);
  }
  // 6.
  cx.set(self, "visible"_name, false);
  // addButton puts its buttons into this sprite, so it has to exist before step 7. Moving the
  // sprite later moves the whole grid.
  self.mButtonsContainer(asDisplay(cx.construct(cx.lex("pryle.display::Sprite"_name))));
  bool multi = settings.MULTI_APP_BUNDLE();
  // Made only for a build with several apps. Code that touches this container must be behind the
  // same flag, as it is below.
  if (multi) self.mMultiAppButtonsContainer(asDisplay(cx.construct(cx.lex("pryle.display::Sprite"_name))));
  // 7. The build's options.
  settings.mCurrentAppConfig().addBundleButtons(self.raw() ? static_cast<DisplayObject*>(self.raw()) : nullptr);
  // 8, 9. The bundle strip.
  if (multi) {
    // The strip is filled before it is measured: the edge, the scroll limits and the place of the
    // grid all depend on its width or height.
    self.addMultiAppBundleButtons();
    ScriptValue strip = shown(self.mMultiAppButtonsContainer());
    cx.call(self, "addChild"_name, strip);
    if (settings.ENABLE_MULTI_APP_BUNDLE_SCROLLING()) {
      // 9.1 The strip's x at its edge.
      double p = settings.MULTI_APP_BUTTON_CONTAINER_PADDING_FROM_THE_SIDE();
      // The app's offsets are divided by its scale to get them in this view's units. An offset of
      // 60 at scale 2 is 30 units, so the visible area begins at -30 rather than 0.
      double sx = app_.mXOffset() / app_.mScale(), sy = app_.mYOffset() / app_.mScale();
      double width = cx.toNumber(cx.get(strip, "width"_name));
      // Only the right and left positions move the strip sideways. For other positions with
      // scrolling enabled its x stays as it was.
      if (settings.MULTI_APP_BUTTON_POSITION() == AppSettings::MULTI_APP_BUTTON_POSITION_RIGHT) {
        // With a stage of 1024, a strip 200 wide, sx 30 and a padding of 10 this gives 1024 + 4 -
        // 200 + 30 - 10 = 848. The term sx carries the strip past the stage's edge to the visible
        // one, and the padding brings it back inwards.
        cx.set(strip, "x"_name, app_.GAME_WIDTH() + 4 - width + sx - p);
      } else if (settings.MULTI_APP_BUTTON_POSITION() == AppSettings::MULTI_APP_BUTTON_POSITION_LEFT) {
        // The mirror image for the left: with sx 30 and a padding of 10, x is -2 - 30 + 10 = -22,
        // outside the stage but inside the visible area.
        cx.set(strip, "x"_name, -2 - sx + p);
      }
      // Read back after the choice above, so both arrows follow the strip whichever branch ran.
      double x = cx.toNumber(cx.get(strip, "x"_name));
      // 9.2 The upper arrow at the visible top edge.
      settings.updateColor(self.mImgScrollUpTop(), settings.DESIGN_BUTTON_COLOR());
      // Only the top part changes colour between normal and pressed; the lower part has the
      // background colour in both. The colouring comes before the parts are put together below.
      settings.updateColor(self.mImgScrollUpTopH(), settings.DESIGN_BUTTON_DOWN_COLOR());
      settings.updateColor(self.mImgScrollUp(), settings.DESIGN_MAIN_BG_COLOR());
      settings.updateColor(self.mImgScrollUpH(), settings.DESIGN_MAIN_BG_COLOR());
      ScriptValue upNormal = shown(settings.drawOneBitmapOverAnotherSprite(self.mImgScrollUp(), self.mImgScrollUpTop(), 0, -14));
      ScriptValue upPressed = shown(settings.drawOneBitmapOverAnotherSprite(self.mImgScrollUpH(), self.mImgScrollUpTopH(), 0, -14));
      // Unlike the buttons of the level map, these use the pressed picture as the hit-test state
      // as well, so its shape decides where a tap counts.
      self.mScrollBundlesUp(asDisplay(cx.construct(cx.lex("pryle.display::SimpleButton"_name), upNormal, upNormal, upPressed, upPressed)));
      cx.set(shown(self.mScrollBundlesUp()), "x"_name, x - 3);
      // The visible top edge lies sy above the stage's zero line, hence the negative value.
      cx.set(shown(self.mScrollBundlesUp()), "y"_name, -sy);
      // Added after the strip, so the arrow lies over the bundle buttons that scroll beneath it.
      cx.call(self, "addChild"_name, shown(self.mScrollBundlesUp()));
      // 9.3 The lower arrow, its bottom at the visible bottom edge.
      settings.updateColor(self.mImgScrollDownTop(), settings.DESIGN_BUTTON_COLOR());
      settings.updateColor(self.mImgScrollDownTopH(), settings.DESIGN_BUTTON_DOWN_COLOR());
      settings.updateColor(self.mImgScrollDown(), settings.DESIGN_MAIN_BG_COLOR());
      settings.updateColor(self.mImgScrollDownH(), settings.DESIGN_MAIN_BG_COLOR());
      ScriptValue downNormal = shown(settings.drawOneBitmapOverAnotherSprite(self.mImgScrollDown(), self.mImgScrollDownTop(), 0, 14));
      ScriptValue downPressed = shown(settings.drawOneBitmapOverAnotherSprite(self.mImgScrollDownH(), self.mImgScrollDownTopH(), 0, 14));
      self.mScrollBundlesDown(asDisplay(cx.construct(cx.lex("pryle.display::SimpleButton"_name), downNormal, downNormal, downPressed, downPressed)));
      cx.set(shown(self.mScrollBundlesDown()), "x"_name, x - 3);
      // The visible bottom edge is the stage height plus sy. With a height of 768, a picture 60
      // high and sy 20, y is 768 - 60 + 20 = 728, which leaves the picture ending at 788.
      cx.set(shown(self.mScrollBundlesDown()), "y"_name,
             app_.GAME_HEIGHT() - cx.toNumber(cx.get(shown(self.mImgScrollDown()), "height"_name)) + sy);
      cx.call(self, "addChild"_name, shown(self.mScrollBundlesDown()));
      // 9.4 The timers.
      ScriptValue timer = cx.lex("pryle.utils::Timer"_name);
      // The first argument is the delay in milliseconds; a repeat count of 0 lets the timer tick
      // until it is stopped. None of the three is started here.
      cx.set(self, "mScrollUpTimer"_name, cx.construct(timer, 14, 0));
      cx.set(self, "mScrollDownTimer"_name, cx.construct(timer, 14, 0));
      cx.set(self, "mScrollEaseOutTimer"_name, cx.construct(timer, 17, 0));
      // The timer listeners are connected once, at construction, so each tick reaches its handler
      // whenever a timer is running.
      cx.call(cx.get(self, "mScrollUpTimer"_name), "addEventListener"_name, "timer"_str, cx.get(self, "scrollUp"_name), false, 0, false);
      cx.call(cx.get(self, "mScrollDownTimer"_name), "addEventListener"_name, "timer"_str, cx.get(self, "scrollDown"_name), false, 0, false);
      cx.call(cx.get(self, "mScrollEaseOutTimer"_name), "addEventListener"_name, "timer"_str, cx.get(self, "scrollingEaseOut"_name), false, 0, false);
      // 9.5 The limits.
      self.mScrollMinY(app_.GAME_HEIGHT() * 0.5 - cx.toNumber(cx.get(strip, "height"_name)));
      self.mScrollMaxY(app_.GAME_HEIGHT() * 0.5);
    } else {
      // Without scrolling there are no arrows, timers or limits, and the strip gets a fixed place
      // instead.
      self.calculateMultiAppButtonsContainerPosistion();
    }
  }
  // 10. The option grid.
  ScriptValue grid = shown(self.mButtonsContainer());
  cx.call(self, "addChild"_name, grid);
  // Both ways of placing measure the grid, so they must follow step 7. The first one also measures
  // the strip, which is finished by now.
  if (multi) self.calculateButtonsContainerPosition();
  else centreOnStage(cx, app_, grid);
  // 11. The veil behind the dialog: one texel of its colour over the background's area (a bitmap of that size
  // would hold 7.5 MB of the same texel).
  ScriptValue veil = cx.construct(cx.lex("pryle.display::BitmapData"_name), 1, 1, true, uint32_t(0x80000000));
  // The colour is in alpha, red, green, blue order: black at about half opacity, so the screen
  // behind still shows through.
  self.mDialogOverlay(asDisplay(cx.construct(cx.lex("pryle.display::Bitmap"_name), veil, "auto"_str, false)));
  ScriptValue overlay = shown(self.mDialogOverlay());
  // Since the bitmap measures one by one, the scale equals the size it covers: a scale of 1500
  // makes it 1500 wide.
  cx.set(overlay, "scaleX"_name, settings.DESIGN_BG_IMAGE_WIDTH());
  cx.set(overlay, "scaleY"_name, settings.DESIGN_BG_IMAGE_HEIGHT());
  cx.set(overlay, "x"_name, -300);
  cx.set(overlay, "y"_name, -100);
  // The veil and the dialog are shown and hidden together by the two dialog methods below.
  cx.set(overlay, "visible"_name, false);
  cx.call(self, "addChild"_name, overlay);
  // 12. The dialog, above everything.
  self.mGameTypeSelectionDialog(GameTypeSelectionDialog::make(cx, app_, self));
  // Centred once, from the size the dialog has right after it was made.
  centreOnStage(cx, app_, self.mGameTypeSelectionDialog().value());
  cx.set(self.mGameTypeSelectionDialog(), "visible"_name, false);
  // Later children are drawn over earlier ones, so the dialog has to be added after the veil, or
  // it would be dimmed with the rest.
  cx.call(self, "addChild"_name, self.mGameTypeSelectionDialog());
}

// This setter and the six after it only store a value for the buttons added afterwards. Buttons
// already drawn do not change, so a configuration must set its sizes before it adds the options
// they are meant for.
void SelectionView_setButtonHeight(SelectionView self, double value_, MethodEnv*) { self.mCurrentButonHeight(value_); }
void SelectionView_setMainButtonWidth(SelectionView self, double value_, MethodEnv*) { self.mCurrentMainButtonWidth(value_); }
void SelectionView_setSideButtonWidth(SelectionView self, double value_, MethodEnv*) { self.mCurrentSideButtonWidth(value_); }
void SelectionView_setButtonVSpace(SelectionView self, double value_, MethodEnv*) { self.mVSpaceBetweenButtons(value_); }
void SelectionView_setButtonHSpace(SelectionView self, double value_, MethodEnv*) { self.mHSpaceBetweenButtons(value_); }
void SelectionView_setTitleFontSize(SelectionView self, double value_, MethodEnv*) { self.mCurrentButtonTitleFontSize(value_); }
void SelectionView_setStarCountFontSize(SelectionView self, double value_, MethodEnv*) {
  self.mCurrentButtonStarCountFontSize(value_);
}

// A main button on the next row, and beside it a side button with the sling and no title.
void SelectionView_addDoubleButtonNextLine(SelectionView self, String* btnTitle_, double titleXAdjustment_, MethodEnv* env) {
  // The two calls depend on their order: the first one leaves its place and width in the
  // mLastButton fields, and the second starts from them. They count as two options, with two
  // numbers and two click handlers.
  AotBody cx(env);
  self.addButton(btnTitle_, self.mCurrentMainButtonWidth(), self.mCurrentButonHeight(), 0, self.mNextLineY(),
                 self.mCurrentButtonTitleFontSize(), self.mCurrentButtonStarCountFontSize(), false, titleXAdjustment_);
  // With a main button at x 0, 300 wide, and a space of 10, the side button starts at 310 on the
  // same y.
  self.addButton(cx.str(""_str), self.mCurrentSideButtonWidth(), self.mCurrentButonHeight(),
                 self.mLastButtonX() + self.mLastButtonWidth() + self.mHSpaceBetweenButtons(), self.mLastButtonY(),
                 self.mCurrentButtonTitleFontSize(), self.mCurrentButtonStarCountFontSize(), true, 0);
}

void SelectionView_addDialogButtonNextLine(SelectionView self, String* btnTitle_, int32_t trainerSuffix_,
                                           int32_t mathShotSuffix_, int32_t gravitySuffix_, int32_t trickShotSuffix_,
                                           double titleXAdjustment_, MethodEnv* env) {
  AotBody cx(env);
  self.addButton(btnTitle_, self.mCurrentMainButtonWidth(), self.mCurrentButonHeight(), 0, self.mNextLineY(),
                 self.mCurrentButtonTitleFontSize(), self.mCurrentButtonStarCountFontSize(), false, titleXAdjustment_);
  // addButton has already raised the count, so mNumberOfButtons is the number of the option just
  // added and picks its own row. Written before the call, the suffixes would land in the row of
  // the option before it.
  writeSuffixRow(cx, self, self.mNumberOfButtons(), trainerSuffix_, mathShotSuffix_, gravitySuffix_, trickShotSuffix_);
}

void SelectionView_addDialogButtonRight(SelectionView self, String* btnTitle_, int32_t trainerSuffix_,
                                        int32_t mathShotSuffix_, int32_t gravitySuffix_, int32_t trickShotSuffix_,
                                        double titleXAdjustment_, MethodEnv* env) {
  AotBody cx(env);
  // Stands beside the button added last, so there must be one already. Its y is taken over
  // unchanged, which keeps the two in one row.
  self.addButton(btnTitle_, self.mCurrentMainButtonWidth(), self.mCurrentButonHeight(),
                 self.mLastButtonX() + self.mLastButtonWidth() + self.mHSpaceBetweenButtons(), self.mLastButtonY(),
                 self.mCurrentButtonTitleFontSize(), self.mCurrentButtonStarCountFontSize(), false, titleXAdjustment_);
  writeSuffixRow(cx, self, self.mNumberOfButtons(), trainerSuffix_, mathShotSuffix_, gravitySuffix_, trickShotSuffix_);
}

void SelectionView_addButtonNextLine(SelectionView self, String* btnTitle_, bool withSling_, double titleXAdjustment_,
                                     MethodEnv*) {
  // x is 0 and y is mNextLineY, which lies below the tallest button of the rows so far. Unlike the
  // dialog variants, this one writes no suffix row.
  self.addButton(btnTitle_, self.mCurrentMainButtonWidth(), self.mCurrentButonHeight(), 0, self.mNextLineY(),
                 self.mCurrentButtonTitleFontSize(), self.mCurrentButtonStarCountFontSize(), withSling_, titleXAdjustment_);
}

void SelectionView_addButtonRight(SelectionView self, String* btnTitle_, bool withSling_, bool mainWidth_,
                                  double extraGap_, double titleXAdjustment_, MethodEnv*) {
  // mainWidth_ chooses between the two stored widths, and extraGap_ is added to the normal
  // horizontal space for this one button only.
  self.addButton(btnTitle_, mainWidth_ ? self.mCurrentMainButtonWidth() : self.mCurrentSideButtonWidth(),
                 self.mCurrentButonHeight(),
                 self.mLastButtonX() + self.mLastButtonWidth() + self.mHSpaceBetweenButtons() + extraGap_,
                 self.mLastButtonY(), self.mCurrentButtonTitleFontSize(), self.mCurrentButtonStarCountFontSize(),
                 withSling_, titleXAdjustment_);
}

void SelectionView_addButton(SelectionView self, String* btnTitle_, double btnWidth_, double btnHeight_, double btnX_,
                             double btnY_, double titleFontSize_, double starCountFontSize_, bool withSling_,
                             double titleXAdjustment_, MethodEnv* env) {
  AotBody cx(env);
  // NOTE: the grid holds twenty buttons; a twenty-first would take the labels of button 1's pressed picture.
  if (self.mNumberOfButtons() >= self.mMaxNumberOfButtons()) return;
  // 1, 2.
  int32_t n = self.mNumberOfButtons(self.mNumberOfButtons() + 1);
  // The count was raised first, so the first option is number 1. An offset of 0 makes the normal
  // picture use label n.
  ScriptValue normal = shown(self.drawButton(btnTitle_, titleFontSize_, starCountFontSize_, btnWidth_, btnHeight_, false,
                                             n, 0, withSling_, titleXAdjustment_));
  // The pressed picture is drawn separately, with its own label 20 places further on: option 3
  // uses labels 3 and 23. A text field can belong to one parent only, so sharing a label would
  // take it out of the normal picture.
  ScriptValue pressed = shown(self.drawButton(btnTitle_, titleFontSize_, starCountFontSize_, btnWidth_, btnHeight_, true,
                                              n, self.mMaxNumberOfButtons(), withSling_, titleXAdjustment_));
  // 3-5.
  DisplayObject* button =
      asDisplay(cx.construct(cx.lex("pryle.display::SimpleButton"_name), normal, normal, pressed, pressed));
  // Stored by number so that the listeners and the enabled flag can reach the button later.
  storeOptionButton(self, n, button);
  cx.call(shown(self.mButtonsContainer()), "addChild"_name, shown(button));
  cx.set(shown(button), "x"_name, btnX_);
  cx.set(shown(button), "y"_name, btnY_);
  // From here on the fields describe the newest button, which is the reference for the next one
  // added to its right.
  self.mLastButtonY(btnY_);
  self.mLastButtonX(btnX_);
  // Height and width are measured from the finished button rather than taken from the arguments,
  // so the border counts when the next button is placed.
  self.mLastButtonHeight(cx.toNumber(cx.get(shown(button), "height"_name)));
  self.mLastButtonWidth(cx.toNumber(cx.get(shown(button), "width"_name)));
  // 6. The next row starts below the tallest button so far.
  if (self.mLastButtonHeight() + btnY_ + self.mVSpaceBetweenButtons() > self.mNextLineY()) {
    // The value only grows. With a button 50 high at y 0 and a space of 10 it becomes 60; a lower
    // button added beside it leaves the 60 alone, so the next row cannot overlap the taller one.
    self.mNextLineY(self.mLastButtonHeight() + btnY_ + self.mVSpaceBetweenButtons());
  }
}

DisplayObject* SelectionView_drawButton(SelectionView self, String* btnTitle_, double titleFontSize_,
                                        double starCountFontSize_, double btnWidth_, double btnHeight_, bool pressed_,
                                        int32_t buttonNumber_, int32_t labelOffset_, bool withSling_,
                                        double titleXAdjustment_, MethodEnv* env) {
  // Draws one state of one option button: the box, the title, the star with its count and, if
  // asked for, the sling. The order matters, since each part is placed from the measured size of
  // those before it, and the title is checked again once its neighbours are known.
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // 1.
  ScriptValue sprite = cx.construct(cx.lex("pryle.display::Sprite"_name));
  ScriptValue format = cx.get(settings, "mTextFormat"_name), formatRu = cx.get(settings, "mTextFormatRu"_name);
  // Both formats belong to the settings and are shared by all buttons. Colour and size are
  // therefore written anew before use instead of being taken as they were left.
  cx.set(format, "color"_name, settings.DESIGN_BUTTON_TEXT_COLOR());
  cx.set(formatRu, "color"_name, settings.DESIGN_BUTTON_TEXT_COLOR());
  // 2. The box.
  ScriptValue graphics = cx.get(sprite, "graphics"_name);
  cx.call(graphics, "clear"_name);
  // Only the colours differ between the two states; thickness, shape and position are the same, so
  // a pressed button does not jump.
  cx.call(graphics, "lineStyle"_name, settings.DESIGN_BUTTON_BORDER_THICKNESS(),
          pressed_ ? settings.DESIGN_BUTTON_DOWN_BORDER_COLOR() : settings.DESIGN_BUTTON_BORDER_COLOR(), 1.0, false,
          "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
  cx.call(graphics, "beginFill"_name, pressed_ ? settings.DESIGN_BUTTON_DOWN_COLOR() : settings.DESIGN_BUTTON_COLOR(), 1.0);
  cx.call(graphics, "drawRoundRect"_name, 0, 0, btnWidth_, btnHeight_, settings.DESIGN_BUTTON_BORDER_RADIUS(),
          settings.DESIGN_BUTTON_BORDER_RADIUS());
  // 3. The title, centred, then shifted.
  ScriptValue title = cx.construct(cx.lex("pryle.text::TextField"_name));
  cx.set(title, "autoSize"_name, "left"_str);
  // Only the title can use the Russian format. The star count below uses the normal one in either
  // case.
  ScriptValue titleFormat = russianTitles(cx) ? formatRu : format;
  cx.set(titleFormat, "size"_name, titleFontSize_);
  cx.set(title, "defaultTextFormat"_name, titleFormat);
  cx.set(title, "antiAliasType"_name, "advanced"_str);
  // With embedded fonts only, the text shows in a font built into the app; the font of the format
  // must therefore be one of those.
  cx.set(title, "embedFonts"_name, true);
  cx.set(title, "selectable"_name, false);
  cx.set(title, "text"_name, btnTitle_);
  cx.call(sprite, "addChild"_name, title);
  // Measured with the title already inside, so a title wider than the box enlarges the width
  // itself. Step 7 corrects that case, working from btnWidth_ instead.
  double width = cx.toNumber(cx.get(sprite, "width"_name)), height = cx.toNumber(cx.get(sprite, "height"_name));
  cx.set(title, "x"_name, (width - cx.toNumber(cx.get(title, "width"_name))) / 2 + titleXAdjustment_);
  // The vertical place does not depend on titleXAdjustment_, which shifts the title sideways only.
  cx.set(title, "y"_name, (height - cx.toNumber(cx.get(title, "height"_name))) / 2);
  // 4. The star in the bottom right corner.
  ScriptValue star = shown(smoothPicture(cx, assets.ImgStar()));
  cx.call(sprite, "addChild"_name, star);
  // Measured again, since the star has joined the sprite and could have enlarged it.
  width = cx.toNumber(cx.get(sprite, "width"_name));
  height = cx.toNumber(cx.get(sprite, "height"_name));
  // Leaves 8 between the star and the right edge: with a width of 300 and a star 30 wide, x is
  // 262.
  double starX = width - cx.toNumber(cx.get(star, "width"_name)) - 8;
  double starY = height - cx.toNumber(cx.get(star, "height"_name)) - 8;
  cx.set(star, "x"_name, starX);
  cx.set(star, "y"_name, starY);
  // 5. The star label, sized from the right, 8 left of the star.
  ScriptValue label = cx.at(listValue(self.mStarStats()), uint32_t(buttonNumber_ + labelOffset_));
  // With this setting the right edge stays in place when the text changes, so a longer count grows
  // to the left, away from the star.
  cx.set(label, "autoSize"_name, "right"_str);
  // Without Russian titles this is the same format object the title used, so from here on it
  // carries the star count's size. Step 7 sets the title's size again before it uses the format.
  cx.set(format, "size"_name, starCountFontSize_);
  cx.set(label, "defaultTextFormat"_name, format);
  cx.set(label, "antiAliasType"_name, "advanced"_str);
  cx.set(label, "embedFonts"_name, true);
  cx.set(label, "selectable"_name, false);
  // Stands in for the count until updateStarStats runs, and gives the label a width that can be
  // used for placing it now.
  cx.set(label, "text"_name, "---"_str);
  cx.call(sprite, "addChild"_name, label);
  cx.set(label, "x"_name, starX - cx.toNumber(cx.get(label, "width"_name)) - 8);
  cx.set(label, "y"_name, starY + (cx.toNumber(cx.get(star, "height"_name)) - cx.toNumber(cx.get(label, "height"_name))) / 2);
  // 6. The sling, fitted into the height.
  double slingWidth = 0;
  // Without a sling its width stays 0, and step 7 uses the plain left margin.
  if (withSling_) {
    ScriptValue sling = shown(smoothPicture(cx, assets.ImgSlingFull()));
    cx.set(sling, "x"_name, 6);
    // Taken before scaling, because the height property changes with the scale and both factors
    // must come from the same value.
    double slingHeight = cx.toNumber(cx.get(sling, "height"_name));
    if (slingHeight > btnHeight_ - 12) {
      // Both directions get one factor, which keeps the proportions. In a button 60 high a sling
      // of 96 is scaled by 48 / 96 = 0.5 and leaves 6 free above and below. A sling that already
      // fits is not enlarged.
      cx.set(sling, "scaleX"_name, (btnHeight_ - 12) / slingHeight);
      cx.set(sling, "scaleY"_name, (btnHeight_ - 12) / slingHeight);
    }
    cx.set(sling, "y"_name, 6);
    cx.call(sprite, "addChild"_name, sling);
    slingWidth = cx.toNumber(cx.get(sling, "width"_name));
  }
  // 7. A title too long for the room between the left edge (or the sling) and the star count's widest text would
  // run under the count: it is set smaller, down to three quarters of its size, until it fits that room, and moved
  // as little from the centre as keeps it there.
  double left = withSling_ ? 6 + slingWidth + 6 : 8;
  double right = cx.toNumber(cx.get(label, "x"_name)) - 8;
  // A function rather than a stored number, because the width changes with each smaller size that
  // is tried.
  auto titleWidth = [&] { return cx.toNumber(cx.get(title, "width"_name)); };
  // The wanted centre includes the adjustment, so a title that has to be moved still leans towards
  // the place it was given.
  double centre = btnWidth_ / 2 + titleXAdjustment_;
  double x = cx.toNumber(cx.get(title, "x"_name));
  // A title that already lies between both limits skips all of this and keeps its size and place.
  if (x < left || x + titleWidth() > right) {
    double room = right - left;
    // A title that is merely shifted too far fits the room, so it is moved without being made
    // smaller. From size 24 the loop tries 23 down to 18 and stops at the first that fits; if even
    // 18 is too wide, the title stays at 18.
    for (double size = titleFontSize_ - 1; titleWidth() > room && size >= titleFontSize_ * 0.75; size -= 1) {
      cx.set(titleFormat, "size"_name, size);
      // Applies the size to the text already in the field; the default format alone would affect
      // only text set afterwards.
      cx.call(title, "setTextFormat"_name, titleFormat);
    }
    // With left 8, right 200, centre 120 and a title 180 wide, the centred place 30 would end at
    // 210, so x becomes 200 - 180 = 20. If the title is wider than the room, the left limit wins.
    x = std::max(left, std::min(centre - titleWidth() / 2, right - titleWidth()));
    cx.set(title, "x"_name, x);
    // A smaller size also means a lower line, so the vertical centre is worked out again.
    cx.set(title, "y"_name, (btnHeight_ - cx.toNumber(cx.get(title, "height"_name))) / 2);
  }
  return asDisplay(sprite);
}

// Shows the screen after its contents are up to date, so old star totals are not seen for a
// moment. It is used on the way back from the level map, where progress may have changed.
void SelectionView_activate(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  self.mApp().mCurrentView(self.mApp().VIEW_SELECTION());
  self.updateStarStats();
  self.enableInteractivity();
  // Placing the strip is needed only when it can have been scrolled; without scrolling it keeps
  // the place from the constructor.
  if (settings.MULTI_APP_BUNDLE() && settings.ENABLE_MULTI_APP_BUNDLE_SCROLLING()) self.positionMultiAppButtonsContainer();
  cx.set(self, "visible"_name, true);
}

// The stars of each option over all seven game kinds, on both of its pictures.
void SelectionView_updateStarStats(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  GameEngine engine = self.mApp().mGameEngine();
  ScriptValue rows = listValue(self.mButtonStorageSuffixes()), labels = listValue(self.mStarStats());
  for (int32_t n = 1; n <= self.mMaxNumberOfButtons(); n++) {
    // Row n belongs to option n, so row 0 is left out. All 20 rows are read, including those
    // without a button, whose labels are simply not on display.
    ScriptValue row = cx.at(rows, uint32_t(n));
    int32_t total = 0;
    // The seven entries are added without looking for duplicates, so two equal suffixes in a row
    // count the same stars twice.
    for (uint32_t k = 0; k < 7; k++) total += engine.getTotalNumberOfStarsBundle(cx.toInt(cx.at(row, k)));
    String* text = cx.concat({total});
    cx.set(cx.at(labels, uint32_t(n)), "text"_name, text);
    // The pressed picture's label is 20 further on. Both must be set, or the count would change
    // while the button is held down.
    cx.set(cx.at(labels, uint32_t(n + self.mMaxNumberOfButtons())), "text"_name, text);
  }
}

// Leaves for the level map of one option. The settings must already describe that option and game
// kind, because the engine and the option row are refreshed from them here.
void SelectionView_deactivate(SelectionView self, int32_t storageSuffix_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  Main app = self.mApp();
  // 1-4. The progress of the option and kind.
  settings.GAME_STORAGE_SUFFIX(storageSuffix_);
  self.disableInteractivity();
  // Needs the storage suffix set above, which tells the engine whose progress it is to work with.
  app.mGameEngine().inializeForBundle();
  // Runs after the engine is initialised and before the level map is refreshed, so the generated
  // progress is what the map shows.
  if (settings.GENERATE_RANDOM_PROGRESS()) app.mGameEngine().generateRandomGameProgress();
  // 5. The level map's option row for the new configuration.
  app.mMainView().mOptionButtonManager().updateButtons();
  app.mMainView().mOptionButtonManager().updateOptionButtons(false);
  // 6-8.
  cx.set(self, "visible"_name, false);
  app.mSoundManager().playClick();
  // Last, so the map appears with its new contents. Its check for game progress also relies on the
  // engine having been initialised for this option.
  app.mMainView().activate();
}

// Connects the options that were added, one block per number, because each has its own field and
// its own listener name. A change to a block needs the same change in disableInteractivity.
void SelectionView_enableInteractivity(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  // Fields above the count were never given a button. With 7 options the blocks for 1 to 7 run and
  // the others are skipped.
  int32_t count = self.mNumberOfButtons() < 20 ? self.mNumberOfButtons() : 20;
  if (count >= 1) {
    cx.set(shown(self.mBtn1()), "enabled"_name, true);
    cx.call(shown(self.mBtn1()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn1Click"_name), false, 0, false);
  }
  if (count >= 2) {
    cx.set(shown(self.mBtn2()), "enabled"_name, true);
    cx.call(shown(self.mBtn2()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn2Click"_name), false, 0, false);
  }
  if (count >= 3) {
    cx.set(shown(self.mBtn3()), "enabled"_name, true);
    cx.call(shown(self.mBtn3()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn3Click"_name), false, 0, false);
  }
  if (count >= 4) {
    cx.set(shown(self.mBtn4()), "enabled"_name, true);
    cx.call(shown(self.mBtn4()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn4Click"_name), false, 0, false);
  }
  if (count >= 5) {
    cx.set(shown(self.mBtn5()), "enabled"_name, true);
    cx.call(shown(self.mBtn5()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn5Click"_name), false, 0, false);
  }
  if (count >= 6) {
    cx.set(shown(self.mBtn6()), "enabled"_name, true);
    cx.call(shown(self.mBtn6()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn6Click"_name), false, 0, false);
  }
  if (count >= 7) {
    cx.set(shown(self.mBtn7()), "enabled"_name, true);
    cx.call(shown(self.mBtn7()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn7Click"_name), false, 0, false);
  }
  if (count >= 8) {
    cx.set(shown(self.mBtn8()), "enabled"_name, true);
    cx.call(shown(self.mBtn8()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn8Click"_name), false, 0, false);
  }
  if (count >= 9) {
    cx.set(shown(self.mBtn9()), "enabled"_name, true);
    cx.call(shown(self.mBtn9()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn9Click"_name), false, 0, false);
  }
  if (count >= 10) {
    cx.set(shown(self.mBtn10()), "enabled"_name, true);
    cx.call(shown(self.mBtn10()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn10Click"_name), false, 0, false);
  }
  if (count >= 11) {
    cx.set(shown(self.mBtn11()), "enabled"_name, true);
    cx.call(shown(self.mBtn11()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn11Click"_name), false, 0, false);
  }
  if (count >= 12) {
    cx.set(shown(self.mBtn12()), "enabled"_name, true);
    cx.call(shown(self.mBtn12()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn12Click"_name), false, 0, false);
  }
  if (count >= 13) {
    cx.set(shown(self.mBtn13()), "enabled"_name, true);
    cx.call(shown(self.mBtn13()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn13Click"_name), false, 0, false);
  }
  if (count >= 14) {
    cx.set(shown(self.mBtn14()), "enabled"_name, true);
    cx.call(shown(self.mBtn14()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn14Click"_name), false, 0, false);
  }
  if (count >= 15) {
    cx.set(shown(self.mBtn15()), "enabled"_name, true);
    cx.call(shown(self.mBtn15()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn15Click"_name), false, 0, false);
  }
  if (count >= 16) {
    cx.set(shown(self.mBtn16()), "enabled"_name, true);
    cx.call(shown(self.mBtn16()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn16Click"_name), false, 0, false);
  }
  if (count >= 17) {
    cx.set(shown(self.mBtn17()), "enabled"_name, true);
    cx.call(shown(self.mBtn17()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn17Click"_name), false, 0, false);
  }
  if (count >= 18) {
    cx.set(shown(self.mBtn18()), "enabled"_name, true);
    cx.call(shown(self.mBtn18()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn18Click"_name), false, 0, false);
  }
  if (count >= 19) {
    cx.set(shown(self.mBtn19()), "enabled"_name, true);
    cx.call(shown(self.mBtn19()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn19Click"_name), false, 0, false);
  }
  if (count >= 20) {
    cx.set(shown(self.mBtn20()), "enabled"_name, true);
    cx.call(shown(self.mBtn20()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn20Click"_name), false, 0, false);
  }
  // The strip's buttons and its scrolling exist only in a build with several apps and are switched
  // together with the options.
  if (AppSettingsClass::of(cx).MULTI_APP_BUNDLE()) {
    self.enableAppBundleButtons();
    self.enableScrolling();
  }
}

// Undoes enableInteractivity block by block, with the same listener names and the same capture
// flag. It runs when the screen is left and also while the dialog is open.
void SelectionView_disableInteractivity(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  // The same limit as when enabling. Options must not be added between the two calls, or a button
  // would be handled by only one of them.
  int32_t count = self.mNumberOfButtons() < 20 ? self.mNumberOfButtons() : 20;
  if (count >= 1) {
    cx.set(shown(self.mBtn1()), "enabled"_name, false);
    cx.call(shown(self.mBtn1()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn1Click"_name), false);
  }
  if (count >= 2) {
    cx.set(shown(self.mBtn2()), "enabled"_name, false);
    cx.call(shown(self.mBtn2()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn2Click"_name), false);
  }
  if (count >= 3) {
    cx.set(shown(self.mBtn3()), "enabled"_name, false);
    cx.call(shown(self.mBtn3()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn3Click"_name), false);
  }
  if (count >= 4) {
    cx.set(shown(self.mBtn4()), "enabled"_name, false);
    cx.call(shown(self.mBtn4()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn4Click"_name), false);
  }
  if (count >= 5) {
    cx.set(shown(self.mBtn5()), "enabled"_name, false);
    cx.call(shown(self.mBtn5()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn5Click"_name), false);
  }
  if (count >= 6) {
    cx.set(shown(self.mBtn6()), "enabled"_name, false);
    cx.call(shown(self.mBtn6()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn6Click"_name), false);
  }
  if (count >= 7) {
    cx.set(shown(self.mBtn7()), "enabled"_name, false);
    cx.call(shown(self.mBtn7()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn7Click"_name), false);
  }
  if (count >= 8) {
    cx.set(shown(self.mBtn8()), "enabled"_name, false);
    cx.call(shown(self.mBtn8()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn8Click"_name), false);
  }
  if (count >= 9) {
    cx.set(shown(self.mBtn9()), "enabled"_name, false);
    cx.call(shown(self.mBtn9()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn9Click"_name), false);
  }
  if (count >= 10) {
    cx.set(shown(self.mBtn10()), "enabled"_name, false);
    cx.call(shown(self.mBtn10()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn10Click"_name), false);
  }
  if (count >= 11) {
    cx.set(shown(self.mBtn11()), "enabled"_name, false);
    cx.call(shown(self.mBtn11()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn11Click"_name), false);
  }
  if (count >= 12) {
    cx.set(shown(self.mBtn12()), "enabled"_name, false);
    cx.call(shown(self.mBtn12()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn12Click"_name), false);
  }
  if (count >= 13) {
    cx.set(shown(self.mBtn13()), "enabled"_name, false);
    cx.call(shown(self.mBtn13()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn13Click"_name), false);
  }
  if (count >= 14) {
    cx.set(shown(self.mBtn14()), "enabled"_name, false);
    cx.call(shown(self.mBtn14()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn14Click"_name), false);
  }
  if (count >= 15) {
    cx.set(shown(self.mBtn15()), "enabled"_name, false);
    cx.call(shown(self.mBtn15()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn15Click"_name), false);
  }
  if (count >= 16) {
    cx.set(shown(self.mBtn16()), "enabled"_name, false);
    cx.call(shown(self.mBtn16()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn16Click"_name), false);
  }
  if (count >= 17) {
    cx.set(shown(self.mBtn17()), "enabled"_name, false);
    cx.call(shown(self.mBtn17()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn17Click"_name), false);
  }
  if (count >= 18) {
    cx.set(shown(self.mBtn18()), "enabled"_name, false);
    cx.call(shown(self.mBtn18()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn18Click"_name), false);
  }
  if (count >= 19) {
    cx.set(shown(self.mBtn19()), "enabled"_name, false);
    cx.call(shown(self.mBtn19()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn19Click"_name), false);
  }
  if (count >= 20) {
    cx.set(shown(self.mBtn20()), "enabled"_name, false);
    cx.call(shown(self.mBtn20()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn20Click"_name), false);
  }
  // Tests the same flag as enableInteractivity, so the strip is released whenever it was
  // connected.
  if (AppSettingsClass::of(cx).MULTI_APP_BUNDLE()) {
    self.disableAppBundleButtons();
    self.disableScrolling();
  }
}

// Each handler only passes on its number, which is at once the option's field, its suffix row and
// the number given to the configuration. The click event itself is not used.
void SelectionView_onBtn1Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 1);
}
void SelectionView_onBtn2Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 2);
}
void SelectionView_onBtn3Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 3);
}
void SelectionView_onBtn4Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 4);
}
void SelectionView_onBtn5Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 5);
}
void SelectionView_onBtn6Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 6);
}
void SelectionView_onBtn7Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 7);
}
void SelectionView_onBtn8Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 8);
}
void SelectionView_onBtn9Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 9);
}
void SelectionView_onBtn10Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 10);
}
void SelectionView_onBtn11Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 11);
}
void SelectionView_onBtn12Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 12);
}
void SelectionView_onBtn13Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 13);
}
void SelectionView_onBtn14Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 14);
}
void SelectionView_onBtn15Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 15);
}
void SelectionView_onBtn16Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 16);
}
void SelectionView_onBtn17Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 17);
}
void SelectionView_onBtn18Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 18);
}
void SelectionView_onBtn19Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 19);
}
// The last handler, matching the limit of twenty buttons. A higher limit would need more handlers,
// fields, listener blocks and labels together.
void SelectionView_onBtn20Click(SelectionView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  optionClicked(cx, self, 20);
}

// Brings the shared settings back to their starting point before another option is applied, so
// that types and ranges of the option played before do not carry over.
void SelectionView_resetCurrentSettings(SelectionView, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  settings.initTaskTypesAndRanges();
  // Returns the scale to full size, in case an earlier option had lowered it.
  settings.REDUCED_RENDERING_SCALE(1);
}

// Opens the dialog for one option. The screen stays visible under the veil, and the choice made in
// the dialog decides how it goes on.
void SelectionView_showGameTypeSelectionDialog(SelectionView self, int32_t buttonNumber_, MethodEnv* env) {
  AotBody cx(env);
  self.mApp().mSoundManager().playClick();
  // The options behind the veil stop reacting first, so a tap beside the dialog cannot start one
  // of them.
  self.disableInteractivity();
  cx.set(shown(self.mDialogOverlay()), "visible"_name, true);
  GameTypeSelectionDialog dialog = self.mGameTypeSelectionDialog();
  // The number is handed over before showButtons, so the dialog knows its option when it prepares
  // its buttons.
  dialog.setButtonNumber(buttonNumber_);
  cx.set(dialog, "visible"_name, true);
  dialog.showButtons();
  // The dialog accepts taps only once it is visible and its buttons are ready.
  dialog.enableInteractivity();
}

// Takes the steps of opening back in the opposite order and returns to the plain selection screen
// without choosing a game kind.
void SelectionView_closeGameTypeSelectionDialog(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  GameTypeSelectionDialog dialog = self.mGameTypeSelectionDialog();
  dialog.disableInteractivity();
  cx.set(dialog, "visible"_name, false);
  cx.set(shown(self.mDialogOverlay()), "visible"_name, false);
  // Comes last, after the dialog has stopped listening, so the two are not active at the same
  // time.
  self.enableInteractivity();
}

// The option grid beside the bundle strip.
void SelectionView_calculateButtonsContainerPosition(SelectionView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  double w = self.mApp().GAME_WIDTH(), h = self.mApp().GAME_HEIGHT();
  double p = settings.MULTI_APP_BUTTON_CONTAINER_PADDING_FROM_THE_SIDE();
  ScriptValue grid = shown(self.mButtonsContainer()), strip = shown(self.mMultiAppButtonsContainer());
  // All four sizes are those of the filled containers. The constructor therefore calls this after
  // both have their buttons.
  double cw = cx.toNumber(cx.get(grid, "width"_name)), ch = cx.toNumber(cx.get(grid, "height"_name));
  double mw = cx.toNumber(cx.get(strip, "width"_name)), mh = cx.toNumber(cx.get(strip, "height"_name));
  switch (settings.MULTI_APP_BUTTON_POSITION()) {
    case AppSettings::MULTI_APP_BUTTON_POSITION_RIGHT:
      // The grid is centred in the width the strip and its padding leave free. With w 1024, cw
      // 500, mw 200 and p 20, x is (1024 - 500 - 200 - 20 + 10) / 2 = 157.
      cx.set(grid, "x"_name, (w - cw - mw - p + 10) / 2);
      cx.set(grid, "y"_name, (h - ch) / 2);
      break;
    case AppSettings::MULTI_APP_BUTTON_POSITION_LEFT:
      // Here the free part begins behind the strip, so padding and strip are added in full: with
      // the same numbers, 20 + 200 + 304 / 2 = 372.
      cx.set(grid, "x"_name, p + mw + (w - cw - mw - p) / 2);
      cx.set(grid, "y"_name, (h - ch) / 2);
      break;
    case AppSettings::MULTI_APP_BUTTON_POSITION_TOP:
      cx.set(grid, "x"_name, (w - cw) / 2);
      // The same reckoning downwards: with h 768, ch 400, mh 100 and p 20, y is 20 + 100 + 248 / 2
      // = 244.
      cx.set(grid, "y"_name, p + mh + (h - ch - mh - p) / 2);
      break;
    case AppSettings::MULTI_APP_BUTTON_POSITION_BOTTOM:
      cx.set(grid, "x"_name, (w - cw) / 2);
      // The strip takes its share at the lower end, so the grid moves up: (768 - 400 - 100 + 10 -
      // 20) / 2 = 129 with the same numbers.
      cx.set(grid, "y"_name, (h - ch - mh + 10 - p) / 2);
      break;
    // An unknown position leaves the grid where it is.
    default: break;
  }
}

}  // namespace qz::abc_app
