// Compiled bodies of GameTypeSelectionDialog, the game-kind dialog of the selection screen.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/GameEngine.h"
#include "app/GameTypeSelectionDialog.h"
#include "app/IAppConfig.h"
#include "app/Main.h"
#include "app/SelectionView.h"
#include "app/SoundManager.h"
#include "app/screens/BundleButtonClicks.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ScriptObject.h"

#include <array>

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {

// One game kind of the dialog, in the fixed order of showing, counting and laying out.
struct Kind {
  // These pointers are read from the dialog when kindsOf runs, so a Kind taken before the
  // constructor has built the buttons holds no usable button yet.
  DisplayObject* button;
  DisplayObject* stars;
  DisplayObject* starsDown;
  // Comes from the settings switch for the kind, not from the button's own visible property.
  bool shown;
  int32_t index;  ///< the kind's place in a suffix row
};

// Builds a fresh snapshot on each call, so switches and members are read at that moment. Row order
// decides the place a kind takes on the panel, while the last column picks its storage suffix. The
// two differ: drag and drop is laid out first but has index 6. The index here must equal the
// number that the kind's click handler passes to kindChosen.
std::array<Kind, 7> kindsOf(AotBody& cx, GameTypeSelectionDialog d) {
  AppSettingsClass s = AppSettingsClass::of(cx);
  return {{
      {d.mBtn00Drag_n_Drop(), d.mStarsBtn00(), d.mStarsBtn00Down(), s.WITH_SELECTION_BUTTON_FOR_DRAG_N_DROP(), 6},
      {d.mBtn0Trainer(), d.mStarsBtn0(), d.mStarsBtn0Down(), s.WITH_SELECTION_BUTTON_FOR_TRAINER(), 0},
      {d.mBtn1MathShot(), d.mStarsBtn1(), d.mStarsBtn1Down(), s.WITH_SELECTION_BUTTON_FOR_MATH_SHOT(), 1},
      {d.mBtn2Gravity(), d.mStarsBtn2(), d.mStarsBtn2Down(), s.WITH_SELECTION_BUTTON_FOR_GRAVITY(), 2},
      {d.mBtn3TrickShot(), d.mStarsBtn3(), d.mStarsBtn3Down(), s.WITH_SELECTION_BUTTON_FOR_TRICK_SHOT(), 3},
      {d.mBtn4AirShot(), d.mStarsBtn4(), d.mStarsBtn4Down(), s.WITH_SELECTION_BUTTON_FOR_AIR_SHOT(), 4},
      {d.mBtn5MathAttack(), d.mStarsBtn5(), d.mStarsBtn5Down(), s.WITH_SELECTION_BUTTON_FOR_MATH_ATTACK(), 5},
  }};
}

// The storage suffix of the kind with index k in the suffix row of option n.
int32_t kindSuffix(AotBody& cx, GameTypeSelectionDialog d, int32_t n, int32_t k) {
  // The table is read as rows[n][k]: option 2 with the drag and drop kind reads rows[2][6]. Both
  // indexes are cast to unsigned, so a negative one would become a huge index rather than count
  // from the end.
  ScriptValue rows = objectToValue(d.mSelectionView().mButtonStorageSuffixes());
  return cx.toInt(cx.at(cx.at(rows, uint32_t(n)), uint32_t(k)));
}

// A kind chosen: its switch, the option's tasks, and on to the level map with the option's and kind's progress.
void kindChosen(AotBody& cx, GameTypeSelectionDialog d, int32_t k) {
  // The click handler has already enabled the kind in the settings when this runs. The view is
  // taken once and serves both before and after the dialog is closed. The bundle is activated
  // before deactivate receives the suffix, and both rely on the number stored by setButtonNumber.
  SelectionView view = d.mSelectionView();
  view.resetCurrentSettings();
  view.closeGameTypeSelectionDialog();
  d.activateGameBundle();
  view.deactivate(kindSuffix(cx, d, d.mButtonNumber(), k));
}

}  // namespace

// Builds the whole dialog in an order that later steps depend on: the star fields exist before
// drawButton takes them, the kinds are counted before the panel is drawn, and each picture is
// loaded before it is put on a face. The buttons end up hidden and unplaced; setButtonNumber fills
// in the counts and showButtons reveals and positions them.
void GameTypeSelectionDialog_ctor(GameTypeSelectionDialog self, Main app_, SelectionView selectionView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // 1. The star fields.
  ScriptValue textField = cx.lex("pryle.text::TextField"_name);
  // Each kind gets two fields because its normal and pressed faces are separate sprites, and a
  // display object can have only one parent. Sharing one field would move it to the face drawn
  // last and leave the other without a count.
  self.mStarsBtn00(asDisplay(cx.construct(textField)));
  self.mStarsBtn00Down(asDisplay(cx.construct(textField)));
  self.mStarsBtn0(asDisplay(cx.construct(textField)));
  self.mStarsBtn0Down(asDisplay(cx.construct(textField)));
  self.mStarsBtn1(asDisplay(cx.construct(textField)));
  self.mStarsBtn1Down(asDisplay(cx.construct(textField)));
  self.mStarsBtn2(asDisplay(cx.construct(textField)));
  self.mStarsBtn2Down(asDisplay(cx.construct(textField)));
  self.mStarsBtn3(asDisplay(cx.construct(textField)));
  self.mStarsBtn3Down(asDisplay(cx.construct(textField)));
  self.mStarsBtn4(asDisplay(cx.construct(textField)));
  self.mStarsBtn4Down(asDisplay(cx.construct(textField)));
  self.mStarsBtn5(asDisplay(cx.construct(textField)));
  self.mStarsBtn5Down(asDisplay(cx.construct(textField)));
  // 2, 3.
  self.mApp(app_);
  self.mSelectionView(selectionView_);
  ScriptValue panel = cx.construct(cx.lex("pryle.display::Sprite"_name));
  self.mImgPanel(asDisplay(panel));
  ScriptValue graphics = cx.get(panel, "graphics"_name);
  // The line style and the fill have to be set before drawRoundRect, since they apply to shapes
  // drawn after them.
  cx.call(graphics, "lineStyle"_name, settings.DESIGN_WINDOW_BORDER_THICKNESS(), settings.DESIGN_BUTTON_COLOR(), 1.0, false,
          "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
  cx.call(graphics, "beginFill"_name, settings.DESIGN_MAIN_BG_COLOR(), 1.0);
  // 4, 5. A taller panel for five kinds or more.
  int32_t count = 0;
  // The buttons do not exist yet at this point, so only the shown flag of each kind may be used
  // here.
  for (const Kind& kind : kindsOf(cx, self)) count += kind.shown ? 1 : 0;
  // setButtonCoordinates uses this stored count to choose centred places. It is taken once,
  // together with the panel height, so switching a kind on or off later changes neither, although
  // showButtons reads the switches again.
  self.mNumberOfButtons(count);
  // The height follows the number of rows. With buttons 200 high, two rows end at 26 + 200 + 13 +
  // 200 = 439, which fits in 477; a fifth kind starts a third row ending at 652, which needs the
  // 700.
  cx.call(graphics, "drawRoundRect"_name, 0, 0, 1100, count >= 5 ? 700 : 477, settings.DESIGN_WINDOW_BORDER_RADIUS(),
          settings.DESIGN_WINDOW_BORDER_RADIUS());
  cx.set(panel, "x"_name, 0);
  cx.set(panel, "y"_name, 0);
  // The panel is the first child added here, so the close button and the kind buttons added later
  // are drawn above it.
  cx.call(self, "addChild"_name, panel);
  // 6. Each kind's picture, for the normal and the pressed face.
  self.mImgStartDrag_n_Drop(smoothPicture(cx, assets.ImgBtn_StartDnD()));
  self.mImgStartDrag_n_DropDown(smoothPicture(cx, assets.ImgBtn_StartDnD()));
  self.mImgStartTrainer(smoothPicture(cx, assets.ImgBtn_StartTrainer()));
  self.mImgStartTrainerDown(smoothPicture(cx, assets.ImgBtn_StartTrainer()));
  self.mImgStartMathShot(smoothPicture(cx, assets.ImgBtn_StartMathShot()));
  self.mImgStartMathShotDown(smoothPicture(cx, assets.ImgBtn_StartMathShot()));
  self.mImgStartGravity(smoothPicture(cx, assets.ImgBtn_StartGravity()));
  self.mImgStartGravityDown(smoothPicture(cx, assets.ImgBtn_StartGravity()));
  self.mImgStartTrickShot(smoothPicture(cx, assets.ImgBtn_StartTrickShot()));
  self.mImgStartTrickShotDown(smoothPicture(cx, assets.ImgBtn_StartTrickShot()));
  self.mImgStartAirShot(smoothPicture(cx, assets.ImgBtn_StartAirShot()));
  self.mImgStartAirShotDown(smoothPicture(cx, assets.ImgBtn_StartAirShot()));
  self.mImgStartMathAttack(smoothPicture(cx, assets.ImgBtn_StartMathAttack()));
  self.mImgStartMathAttackDown(smoothPicture(cx, assets.ImgBtn_StartMathAttack()));
  // 7. The close button in the panel's top right corner.
  self.mImgBtnClose(newPicture(cx, assets.ImgBtnClose()));
  self.mImgBtnCloseH(newPicture(cx, assets.ImgBtnClose()));
  self.mImgBtnCloseTop(newPicture(cx, assets.ImgBtnCloseTop()));
  // The colours are applied before the pictures are combined. The top picture takes the panel's
  // background colour, and the picture under it takes the normal or the pressed button colour, so
  // the two faces differ only in the lower layer.
  settings.updateColor(self.mImgBtnCloseTop(), settings.DESIGN_MAIN_BG_COLOR());
  settings.updateColor(self.mImgBtnClose(), settings.DESIGN_BUTTON_COLOR());
  ScriptValue closeUp = shown(settings.drawOneBitmapOverAnotherSprite(self.mImgBtnClose(), self.mImgBtnCloseTop(), 0, 0));
  settings.updateColor(self.mImgBtnCloseH(), settings.DESIGN_BUTTON_DOWN_COLOR());
  ScriptValue closeDown = shown(settings.drawOneBitmapOverAnotherSprite(self.mImgBtnCloseH(), self.mImgBtnCloseTop(), 0, 0));
  ScriptValue simpleButton = cx.lex("pryle.display::SimpleButton"_name);
  // The arguments are the up, over, down and hit test states. Hovering therefore looks like the
  // normal face, and the pressed face also serves as the clickable area.
  self.mBtnClose(asDisplay(cx.construct(simpleButton, closeUp, closeUp, closeDown, closeDown)));
  ScriptValue close = shown(self.mBtnClose());
  // Leaves 12 between the button and the panel's right edge: with a panel 1100 wide and a button
  // 80 wide, x is 1100 - 80 - 12 = 1008.
  cx.set(close, "x"_name, cx.toNumber(cx.get(panel, "width"_name)) - cx.toNumber(cx.get(close, "width"_name)) - 12);
  cx.set(close, "y"_name, 6);
  cx.call(self, "addChild"_name, close);
  // 8, 9. The kind buttons, hidden until shown.
  auto face = [&](DisplayObject* stars, bool pressed, DisplayObject* picture, double x, double y) {
    ScriptValue f = shown(self.drawButton(stars, pressed, 0));
    cx.set(shown(picture), "x"_name, x);
    cx.set(shown(picture), "y"_name, y);
    cx.call(f, "addChild"_name, shown(picture));
    return f;
  };
  {
    // Both faces use the same picture offset so that the picture stays still when the button is
    // pressed. The offsets differ between kinds, so a change has to be made in both lines of a
    // block.
    ScriptValue up = face(self.mStarsBtn00(), false, self.mImgStartDrag_n_Drop(), 17, 28);
    ScriptValue down = face(self.mStarsBtn00Down(), true, self.mImgStartDrag_n_DropDown(), 17, 28);
    self.mBtn00Drag_n_Drop(asDisplay(cx.construct(simpleButton, up, up, down, down)));
    cx.call(self, "addChild"_name, shown(self.mBtn00Drag_n_Drop()));
  }
  {
    ScriptValue up = face(self.mStarsBtn0(), false, self.mImgStartTrainer(), 17, 28);
    ScriptValue down = face(self.mStarsBtn0Down(), true, self.mImgStartTrainerDown(), 17, 28);
    self.mBtn0Trainer(asDisplay(cx.construct(simpleButton, up, up, down, down)));
    cx.call(self, "addChild"_name, shown(self.mBtn0Trainer()));
  }
  {
    ScriptValue up = face(self.mStarsBtn1(), false, self.mImgStartMathShot(), 17, 22);
    ScriptValue down = face(self.mStarsBtn1Down(), true, self.mImgStartMathShotDown(), 17, 22);
    self.mBtn1MathShot(asDisplay(cx.construct(simpleButton, up, up, down, down)));
    cx.call(self, "addChild"_name, shown(self.mBtn1MathShot()));
  }
  {
    ScriptValue up = face(self.mStarsBtn2(), false, self.mImgStartGravity(), 10, 7);
    ScriptValue down = face(self.mStarsBtn2Down(), true, self.mImgStartGravityDown(), 10, 7);
    self.mBtn2Gravity(asDisplay(cx.construct(simpleButton, up, up, down, down)));
    cx.call(self, "addChild"_name, shown(self.mBtn2Gravity()));
  }
  {
    ScriptValue up = face(self.mStarsBtn3(), false, self.mImgStartTrickShot(), 14, 30);
    ScriptValue down = face(self.mStarsBtn3Down(), true, self.mImgStartTrickShotDown(), 14, 30);
    self.mBtn3TrickShot(asDisplay(cx.construct(simpleButton, up, up, down, down)));
    cx.call(self, "addChild"_name, shown(self.mBtn3TrickShot()));
  }
  {
    ScriptValue up = face(self.mStarsBtn4(), false, self.mImgStartAirShot(), 10, 7);
    ScriptValue down = face(self.mStarsBtn4Down(), true, self.mImgStartAirShotDown(), 10, 7);
    self.mBtn4AirShot(asDisplay(cx.construct(simpleButton, up, up, down, down)));
    cx.call(self, "addChild"_name, shown(self.mBtn4AirShot()));
  }
  {
    ScriptValue up = face(self.mStarsBtn5(), false, self.mImgStartMathAttack(), 10, 7);
    ScriptValue down = face(self.mStarsBtn5Down(), true, self.mImgStartMathAttackDown(), 10, 7);
    self.mBtn5MathAttack(asDisplay(cx.construct(simpleButton, up, up, down, down)));
    cx.call(self, "addChild"_name, shown(self.mBtn5MathAttack()));
  }
  // Must follow the last button block, because kindsOf is called again here to pick up the buttons
  // just stored. Every kind is hidden, including those switched on.
  for (const Kind& kind : kindsOf(cx, self)) cx.set(shown(kind.button), "visible"_name, false);
}

// One face of a kind button, 400 x 200: the box, the star in its bottom right corner and the count beside it.
DisplayObject* GameTypeSelectionDialog_drawButton(GameTypeSelectionDialog, DisplayObject* starsField_, bool pressed_,
                                                  double, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // 1-4.
  ScriptValue sprite = cx.construct(cx.lex("pryle.display::Sprite"_name));
  // This format object belongs to the settings and is not a copy made here, so the colour and the
  // size set in this method stay on it after the return.
  ScriptValue format = cx.get(settings, "mTextFormat"_name);
  cx.set(format, "color"_name, settings.DESIGN_AUXILIARY_BUTTON_TEXT_COLOR());
  ScriptValue graphics = cx.get(sprite, "graphics"_name);
  cx.call(graphics, "clear"_name);
  cx.call(graphics, "beginFill"_name,
          pressed_ ? settings.DESIGN_AUXILIARY_BUTTON_DOWN_COLOR() : settings.DESIGN_AUXILIARY_BUTTON_COLOR(), 1.0);
  // The custom border colour is used only when its own switch is on; otherwise the face takes the
  // general button border colour.
  cx.call(graphics, "lineStyle"_name, settings.DESIGN_BUTTON_BORDER_THICKNESS(),
          settings.DESIGN_AUXILIARY_BUTTON_ENABLE_CUSTOM_BORDER_COLOR() ? settings.DESIGN_AUXILIARY_BUTTON_CUSTOM_BORDER_COLOR()
                                                                         : settings.DESIGN_BUTTON_BORDER_COLOR(),
          1.0, false, "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
  cx.call(graphics, "drawRoundRect"_name, 0, 0, GameTypeSelectionDialog::BUTTON_WIDTH, GameTypeSelectionDialog::BUTTON_HEIGHT,
          settings.DESIGN_BUTTON_BORDER_RADIUS(), settings.DESIGN_BUTTON_BORDER_RADIUS());
  // 5.
  ScriptValue star = shown(smoothPicture(cx, AssetFactoryClass::of(cx).ImgStar()));
  cx.call(sprite, "addChild"_name, star);
  // Measured while the star still sits at the sprite's origin, inside the box, and before the
  // field is added, so the box alone sets the size. For a box measuring 400 x 200 and a star of 40
  // x 40, the star lands at x 352 and y 152, leaving 8 to the right and below.
  double starX = cx.toNumber(cx.get(sprite, "width"_name)) - cx.toNumber(cx.get(star, "width"_name)) - 8;
  double starY = cx.toNumber(cx.get(sprite, "height"_name)) - cx.toNumber(cx.get(star, "height"_name)) - 8;
  cx.set(star, "x"_name, starX);
  cx.set(star, "y"_name, starY);
  // 6. Sized from the right: a longer count grows to the left.
  ScriptValue field = shown(starsField_);
  cx.set(field, "autoSize"_name, "right"_str);
  cx.set(format, "size"_name, 40);
  // Has to come before the text is set, because a default format applies to text inserted
  // afterwards. The size is put on the format first for the same reason.
  cx.set(field, "defaultTextFormat"_name, format);
  cx.set(field, "antiAliasType"_name, "advanced"_str);
  cx.set(field, "embedFonts"_name, true);
  cx.set(field, "selectable"_name, false);
  // A placeholder that gives the field a width and height to be placed by; setButtonNumber
  // replaces it with the real count.
  cx.set(field, "text"_name, "---"_str);
  cx.call(sprite, "addChild"_name, field);
  // Keeps 8 between the count and the star: with the star at 352 and a field 60 wide, x is 284.
  cx.set(field, "x"_name, starX - cx.toNumber(cx.get(field, "width"_name)) - 8);
  // Centres the field on the star's height. A field taller than the star starts above it: star 40,
  // field 50 and starY 152 give 147.
  cx.set(field, "y"_name, starY + (cx.toNumber(cx.get(star, "height"_name)) - cx.toNumber(cx.get(field, "height"_name))) * 0.5);
  return asDisplay(sprite);
}

// The option's stars in each kind, shown or not, on both faces.
void GameTypeSelectionDialog_setButtonNumber(GameTypeSelectionDialog self, int32_t n_, MethodEnv* env) {
  AotBody cx(env);
  // Stored for later as well: kindChosen and activateGameBundle read it when a kind is clicked, so
  // this method has to run before the buttons are used.
  self.mButtonNumber(n_);
  GameEngine engine = self.mApp().mGameEngine();
  // Hidden kinds are filled in too, so their fields also hold the count for this option.
  for (const Kind& kind : kindsOf(cx, self)) {
    // The concat turns the engine's number into text. Both faces receive the same string, so the
    // count does not change while the button is pressed.
    String* stars = cx.concat({engine.getTotalNumberOfStarsBundle(kindSuffix(cx, self, n_, kind.index))});
    cx.set(shown(kind.stars), "text"_name, stars);
    cx.set(shown(kind.starsDown), "text"_name, stars);
  }
}

// Reveals the kinds that are switched on and gives them consecutive places. A kind that is off
// takes no place: with drag and drop off, the trainer moves up to place 1. Nothing is hidden here;
// that was done in the constructor.
void GameTypeSelectionDialog_showButtons(GameTypeSelectionDialog self, MethodEnv* env) {
  AotBody cx(env);
  // Without this reset a second call would continue from the last place used and push buttons
  // beyond the sixth.
  self.mCurrentButton(0);
  for (const Kind& kind : kindsOf(cx, self)) {
    if (!kind.shown) continue;
    cx.set(shown(kind.button), "visible"_name, true);
    self.setButtonCoordinates(kind.button);
  }
}

// Two columns 26 apart about the middle, rows 13 apart from 26 below the top; an odd last one centred; one or two
// centred vertically. Six places; a seventh keeps its position.
void GameTypeSelectionDialog_setButtonCoordinates(GameTypeSelectionDialog self, DisplayObject* button_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue b = shown(button_);
  // Sizes are measured from the live objects, so the layout follows the actual bounds, borders
  // included, rather than the nominal constants.
  double w = cx.toNumber(cx.get(b, "width"_name)), h = cx.toNumber(cx.get(b, "height"_name));
  double W = cx.toNumber(cx.get(self, "width"_name)), H = cx.toNumber(cx.get(self, "height"_name));
  double c = W * 0.5;
  int32_t n = self.mNumberOfButtons();
  // Each call uses up one place, counted from 1, so the result depends on the order of calls and
  // not on which button is passed. Call it once per shown button after mCurrentButton has been set
  // to 0.
  int32_t k = self.mCurrentButton(self.mCurrentButton() + 1);
  auto place = [&](double x, double y) {
    cx.set(b, "x"_name, x);
    cx.set(b, "y"_name, y);
  };
  // With a dialog 1100 wide and buttons of 400 x 200, the middle is 550, the left column starts at
  // 550 - 400 - 13 = 137 and the right one at 563. The rows start at 26, 239 and 452.
  switch (k) {
    // A single button is centred both ways, at x 350 in the case above. With two, both stay in
    // their columns but move to mid height: a dialog 477 high gives 238.5 - 100 = 138.5. Case 2
    // repeats the height test so that the pair stays level.
    case 1: place(n == 1 ? c - w * 0.5 : c - w - 13, n == 1 || n == 2 ? H * 0.5 - h * 0.5 : 26); break;
    case 2: place(c + 13, n == 2 ? H * 0.5 - h * 0.5 : 26); break;
    case 3: place(n == 3 ? c - w * 0.5 : c - w - 13, 26 + h + 13); break;
    case 4: place(c + 13, 26 + h + 13); break;
    // The fifth button is centred at x 350 only when it is the last; with six or seven kinds it
    // takes the left column at 137.
    case 5: place(n == 5 ? c - w * 0.5 : c - w - 13, 26 + (h + 13) * 2); break;
    case 6: place(c + 13, 26 + (h + 13) * 2); break;
    default: break;
  }
}

// Hands the current app config and the stored option number to the shared bundle click routine.
// The kind plays no part here; its handler has already set it in the settings.
void GameTypeSelectionDialog_activateGameBundle(GameTypeSelectionDialog self, MethodEnv* env) {
  AotBody cx(env);
  IAppConfig config = AppSettingsClass::of(cx).mCurrentAppConfig();
  clickBundleButton(config, self.mButtonNumber());
}

// Attaches the close, kind and key handlers. The references are strong, as the last argument is
// false, so the event sources keep the dialog reachable until disableInteractivity removes them.
// All seven kind buttons are wired, but a hidden one receives no clicks.
void GameTypeSelectionDialog_enableInteractivity(GameTypeSelectionDialog self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(shown(self.mBtnClose()), "addEventListener"_name, "click"_str, cx.get(self, "onBtnCloseClick"_name), false, 0, false);
  cx.call(shown(self.mBtn00Drag_n_Drop()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn00Drag_n_DropClick"_name), false, 0, false);
  cx.call(shown(self.mBtn0Trainer()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn0TrainerClick"_name), false, 0, false);
  cx.call(shown(self.mBtn1MathShot()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn1MathShotClick"_name), false, 0, false);
  cx.call(shown(self.mBtn2Gravity()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn2GravityClick"_name), false, 0, false);
  cx.call(shown(self.mBtn3TrickShot()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn3TrickShotClick"_name), false, 0, false);
  cx.call(shown(self.mBtn4AirShot()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn4AirShotClick"_name), false, 0, false);
  cx.call(shown(self.mBtn5MathAttack()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn5MathAttackClick"_name), false, 0, false);
  // Keys are listened for on the application object, not on the dialog. That object lives as long
  // as the application, so this listener in particular would go on firing if it were not removed.
  ScriptValue nativeApp = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
  cx.call(nativeApp, "addEventListener"_name, "keyDown"_str, cx.get(self, "onKeyPress"_name), false, 0, false);
}

// Mirrors enableInteractivity line by line. A listener is removed only if event name, handler and
// capture flag match those it was added with, so a handler added there needs its counterpart here.
void GameTypeSelectionDialog_disableInteractivity(GameTypeSelectionDialog self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(shown(self.mBtnClose()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtnCloseClick"_name), false);
  cx.call(shown(self.mBtn00Drag_n_Drop()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn00Drag_n_DropClick"_name), false);
  cx.call(shown(self.mBtn0Trainer()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn0TrainerClick"_name), false);
  cx.call(shown(self.mBtn1MathShot()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn1MathShotClick"_name), false);
  cx.call(shown(self.mBtn2Gravity()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn2GravityClick"_name), false);
  cx.call(shown(self.mBtn3TrickShot()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn3TrickShotClick"_name), false);
  cx.call(shown(self.mBtn4AirShot()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn4AirShotClick"_name), false);
  cx.call(shown(self.mBtn5MathAttack()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn5MathAttackClick"_name), false);
  ScriptValue nativeApp = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
  cx.call(nativeApp, "removeEventListener"_name, "keyDown"_str, cx.get(self, "onKeyPress"_name), false);
}

// Leaves without choosing: no kind is enabled and no bundle activated. The event is not used,
// which lets onKeyPress call this with a stand-alone event object.
void GameTypeSelectionDialog_onBtnCloseClick(GameTypeSelectionDialog self, events::MouseEventObject*, MethodEnv*) {
  self.mSelectionView().closeGameTypeSelectionDialog();
  self.mApp().mSoundManager().playClick();
}

// The switch is set before kindChosen, which goes on to activate the bundle and open the map. The
// 6 is this kind's index in kindsOf, not its first place on the panel.
void GameTypeSelectionDialog_onBtn00Drag_n_DropClick(GameTypeSelectionDialog self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass::of(cx).enableDragAndDrop();
  kindChosen(cx, self, 6);
}

// Index 0 matches the trainer's row in kindsOf; with a different number the map would receive
// another kind's suffix. The same pairing of switch and index holds in the handlers below.
void GameTypeSelectionDialog_onBtn0TrainerClick(GameTypeSelectionDialog self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass::of(cx).enableTrainer();
  kindChosen(cx, self, 0);
}

void GameTypeSelectionDialog_onBtn1MathShotClick(GameTypeSelectionDialog self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass::of(cx).enableMathShot();
  kindChosen(cx, self, 1);
}

void GameTypeSelectionDialog_onBtn2GravityClick(GameTypeSelectionDialog self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass::of(cx).enableGravityShot();
  kindChosen(cx, self, 2);
}

void GameTypeSelectionDialog_onBtn3TrickShotClick(GameTypeSelectionDialog self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass::of(cx).enableTrickShot();
  kindChosen(cx, self, 3);
}

void GameTypeSelectionDialog_onBtn4AirShotClick(GameTypeSelectionDialog self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass::of(cx).enableAirShot();
  kindChosen(cx, self, 4);
}

void GameTypeSelectionDialog_onBtn5MathAttackClick(GameTypeSelectionDialog self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass::of(cx).enableMathAttack();
  kindChosen(cx, self, 5);
}

// Lets one key act as the close button.
void GameTypeSelectionDialog_onKeyPress(GameTypeSelectionDialog self, events::KeyboardEventObject* e_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue e = objectToValue(static_cast<ScriptObject*>(e_));
  // Other keys return before the event is touched, so their default action and other listeners are
  // unaffected.
  if (uint32_t(cx.toInt(cx.get(e, "keyCode"_name))) != 16777238u) return;
  // Both calls are needed: the first cancels the default action for the key, the second keeps the
  // remaining listeners from handling the same press.
  cx.call(e, "preventDefault"_name);
  cx.call(e, "stopImmediatePropagation"_name);
  // The close handler expects a mouse event, so one is made up for it. Its type does not matter,
  // because the handler never reads it.
  ScriptValue move = cx.construct(cx.lex("pryle.events::MouseEvent"_name), "mouseMove"_str, true, false);
  // Going through the click handler keeps both ways of closing the same, click sound included.
  self.onBtnCloseClick(static_cast<events::MouseEventObject*>(valueObject(move)));
}

}  // namespace qz::abc_app
