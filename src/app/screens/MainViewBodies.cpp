// Compiled bodies of MainView, the level map: the grid of level buttons, the info button, the way back to the
// selection screen in bundle mode, and the start of a level.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/ITaskManager.h"
#include "app/InfoView.h"
#include "app/Main.h"
#include "app/DragAndDropTaskView.h"
#include "app/MainView.h"
#include "app/MyStats.h"
#include "app/OptionButtonManager.h"
#include "app/SelectionView.h"
#include "app/SoundManager.h"
#include "app/StartGameButton.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/object/ScriptObject.h"

#include <array>

// Levels 1 to 13, which every map has; level 14 exists outside bundle mode only.
#define QZ_MAP_LEVELS(X) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13)
// Their click listeners (the pool literals are written out: the generator collects them from the text).
#define QZ_LEVEL_LISTENERS(X)                                                                                   \
  X(1, "onBtn_1Click"_name) X(2, "onBtn_2Click"_name) X(3, "onBtn_3Click"_name) X(4, "onBtn_4Click"_name)         \
  X(5, "onBtn_5Click"_name) X(6, "onBtn_6Click"_name) X(7, "onBtn_7Click"_name) X(8, "onBtn_8Click"_name)         \
  X(9, "onBtn_9Click"_name) X(10, "onBtn_10Click"_name) X(11, "onBtn_11Click"_name) X(12, "onBtn_12Click"_name)   \
  X(13, "onBtn_13Click"_name)

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {


// A picture button: up, over and hit-test state the normal picture, down state the pressed one.
DisplayObject* pictureButton(AotBody& cx, DisplayObject* normal, DisplayObject* pressed) {
  // Smoothing is switched on before the pictures become button states, so a scaled button is
  // filtered instead of showing hard pixel edges.
  cx.set(shown(normal), "smoothing"_name, true);
  cx.set(shown(pressed), "smoothing"_name, true);
  // SimpleButton takes its states in the order up, over, down, hit test. Giving the normal picture
  // for the hit test keeps the clickable area the same while the button is held down.
  return static_cast<DisplayObject*>(valueObject(cx.construct(cx.lex("pryle.display::SimpleButton"_name),
                                                              shown(normal), shown(normal), shown(pressed),
                                                              shown(normal))));
}

void place(AotBody& cx, ScriptValue o, double x, double y) {
  cx.set(o, "x"_name, x);
  cx.set(o, "y"_name, y);
}

// The level buttons by index (0 to 13 the levels, 14 the star level); level 14's is null in bundle mode.
std::array<StartGameButton, 15> levelButtons(MainView self) {
// Each expansion ends in a comma, so level 14 and the star level can follow the thirteen
// containers directly. The position in the result is the same number that StartGameButton::make
// received and that launch is called with.
#define QZ_CONTAINER(n) self.mBtn_##n##_Container(),
  return {QZ_MAP_LEVELS(QZ_CONTAINER) self.mBtn_14_Container(), self.mBtn_Star_1_Container()};
#undef QZ_CONTAINER
}

}  // namespace

// Builds the whole map once and leaves it hidden; activate shows it and connects the listeners.
// The steps depend on each other: pictures, then colours, then buttons made from them, then
// places. The level buttons must exist before the last step, because updateOptionButtons calls
// back into updateGameButtons.
void MainView_ctor(MainView self, Main app_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  bool bundle = settings.BUNDLE_MODE();
  // 1. The pictures.
  self.mImgBtn_Info(newPicture(cx, assets.ImgBtn_Info()));
  // Both info pictures come from one asset. They are separate pictures because step 3 gives each
  // its own colour.
  self.mImgBtn_Info_H(newPicture(cx, assets.ImgBtn_Info()));
// The level number is pasted into the names: for 3 this fills mImgBtn_3 and mImgBtn_3_H from
// ImgBtn_3 and ImgBtn_3_H.
#define QZ_PICTURES(n)                                           \
  self.mImgBtn_##n(newPicture(cx, assets.ImgBtn_##n()));         \
  self.mImgBtn_##n##_H(newPicture(cx, assets.ImgBtn_##n##_H()));
  // Level 14 gets its pictures in bundle mode too, although no button is made from them there.
  // That is why the recolouring below can include 14 without testing the mode.
  QZ_MAP_LEVELS(QZ_PICTURES)
  QZ_PICTURES(14)
#undef QZ_PICTURES
  self.mImgBtn_Star_1(newPicture(cx, assets.ImgBtn_Star()));
  self.mImgBtn_Star_1_H(newPicture(cx, assets.ImgBtn_Star_H()));
  // 2.
  self.mApp(app_);
  // The view stays invisible until activate, so nothing of it shows while another screen is
  // current.
  cx.set(self, "visible"_name, false);
  // 3. The info button in the button colours.
  settings.updateColor(self.mImgBtn_Info(), settings.DESIGN_BUTTON_COLOR());
  settings.updateColor(self.mImgBtn_Info_H(), settings.DESIGN_BUTTON_DOWN_COLOR());
  self.mBtn_Info(pictureButton(cx, self.mImgBtn_Info(), self.mImgBtn_Info_H()));
  // 4. One rectangle, level 1's, for all thirty level pictures.
  if (settings.DESIGN_ENABLE_COLOR_TRANSFORM_OF_MAIN_VIEW_BUTTONS()) {
    ScriptValue first = shown(self.mImgBtn_1());
    // The area starts at 0, 0 and has the size of level 1's picture. A level picture larger than
    // that would be recoloured only inside this rectangle, so the level pictures have to share one
    // size.
    ScriptValue area = cx.construct(cx.lex("pryle.geom::Rectangle"_name), 0, 0, cx.get(first, "width"_name),
                                    cx.get(first, "height"_name));
    // The property is looked up by this exact spelling, so a change of the name here must go
    // together with a change where it is declared.
    ScriptValue transform = cx.get(settings, "DEISGN_MAIN_VIEW_COLOR_TRANSFORM"_name);
    auto recolour = [&](DisplayObject* picture) {
      // The transform rewrites the pixels of the bitmap data itself, so it must run once per
      // picture; a second run would shift the colours again.
      cx.call(cx.get(shown(picture), "bitmapData"_name), "colorTransform"_name, area, transform);
    };
#define QZ_RECOLOUR(n)            \
  recolour(self.mImgBtn_##n());   \
  recolour(self.mImgBtn_##n##_H());
    QZ_MAP_LEVELS(QZ_RECOLOUR)
    QZ_RECOLOUR(14)
#undef QZ_RECOLOUR
    recolour(self.mImgBtn_Star_1());
    recolour(self.mImgBtn_Star_1_H());
  }
  // 5. The clickable buttons and the level buttons around them; no level 14 in bundle mode.
#define QZ_LEVEL_BUTTON(n)                                                       \
  self.mBtn_##n(pictureButton(cx, self.mImgBtn_##n(), self.mImgBtn_##n##_H())); \
  self.mBtn_##n##_Container(StartGameButton::make(cx, self.mApp(), self.mBtn_##n(), uint32_t(n - 1)));
  // The macro reads self.mApp, which step 2 has stored. Names count from 1 and indexes from 0, so
  // mBtn_5 gets a container with index 4.
  QZ_MAP_LEVELS(QZ_LEVEL_BUTTON)
  if (!bundle) {
    // In bundle mode this is skipped and the container of level 14 stays null. The loops over
    // levelButtons test raw() for that case.
    QZ_LEVEL_BUTTON(14)
  }
#undef QZ_LEVEL_BUTTON
  self.mBtn_Star_1(pictureButton(cx, self.mImgBtn_Star_1(), self.mImgBtn_Star_1_H()));
  // The star level has index 14 in both modes, even when index 13 is absent. onBtn_Star1Click
  // launches the same number.
  self.mBtn_Star_1_Container(StartGameButton::make(cx, self.mApp(), self.mBtn_Star_1(), 14u));
  // 6. The way back to the selection screen, centred in the first cell on level 1's picture size.
  if (bundle) {
    self.ImgBtn_BackToSelection(newPicture(cx, assets.ImgBtn_BackToSelection()));
    self.ImgBtn_BackToSelection_H(newPicture(cx, assets.ImgBtn_BackToSelection()));
    settings.updateColor(self.ImgBtn_BackToSelection(), settings.DESIGN_BUTTON_COLOR());
    settings.updateColor(self.ImgBtn_BackToSelection_H(), settings.DESIGN_BUTTON_DOWN_COLOR());
    self.mBtn_BackToSelection(pictureButton(cx, self.ImgBtn_BackToSelection(), self.ImgBtn_BackToSelection_H()));
    ScriptValue level1 = shown(self.mImgBtn_1()), back = shown(self.ImgBtn_BackToSelection());
    // Half the difference in size is added to the cell's corner. With column 1 at 50, a level
    // picture 160 wide and an arrow 100 wide, x is 50 + 60 / 2 = 80.
    place(cx, shown(self.mBtn_BackToSelection()),
          settings.column1X() + (cx.toNumber(cx.get(level1, "width"_name)) - cx.toNumber(cx.get(back, "width"_name))) / 2,
          settings.row1Y() + (cx.toNumber(cx.get(level1, "height"_name)) - cx.toNumber(cx.get(back, "height"_name))) / 2);
    cx.call(self, "addChild"_name, shown(self.mBtn_BackToSelection()));
  }
  // 7. The grid: cell c is column c % 5 of row c / 5; in bundle mode the levels start in the second cell.
  const double columns[5] = {settings.column1X(), settings.column2X(), settings.column3X(), settings.column4X(),
                             settings.column5X()};
  const double rows[3] = {settings.row1Y(), settings.row2Y(), settings.row3Y()};
  std::array<StartGameButton, 15> levels = levelButtons(self);
  for (int32_t index = 0; index < 15; index++) {
    if (!levels[index].raw()) continue;
    // Outside bundle mode, index 7 is cell 7: third column, second row. In bundle mode, index 0
    // moves to cell 1 because the back button holds cell 0, and index 12 moves to cell 13, which
    // level 14 would otherwise take. The star level keeps cell 14, the last one, in both modes.
    int32_t cell = index == 14 ? 14 : bundle ? index + 1 : index;
    place(cx, shown(levels[index]), columns[cell % 5], rows[cell / 5]);
  }
  // 8. The option row adds its ten buttons to this view.
  self.mOptionButtonManager(OptionButtonManager::make(cx, self.mApp(), self));
  // The manager adds its buttons to this view here, so it must be given a view whose base part is
  // already constructed.
  self.mOptionButtonManager().initialize();
  // 9, 10.
  place(cx, shown(self.mBtn_Info()), 1046, 693);
  cx.call(self, "addChild"_name, shown(self.mBtn_Info()));
  for (StartGameButton level : levels) {
    if (level.raw()) cx.call(self, "addChild"_name, level.value());
  }
  // 11. Marks the current range and type and shows the stored progress.
  self.mOptionButtonManager().updateOptionButtons(false);
}

void MainView_activate(MainView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  Main app = self.mApp();
  // 1, 2.
  app.mCurrentView(app.VIEW_MAIN());
  // Listeners are connected before the view becomes visible, so the first tap on the visible map
  // already finds them.
  self.enableInteractivity();
  // 3. The info button only when the info screen has something to offer.
  bool info = settings.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW() || settings.SHOW_MATH_LOCALIZATION_ON_INFO_VIEW() ||
              app.mGameEngine().hasGameProgress();
  // Any one of the three conditions is enough. They are tested at each activation, so progress
  // made since the last visit can bring the button up.
  cx.set(shown(self.mBtn_Info()), "visible"_name, info);
  // 4.
  cx.set(self, "visible"_name, true);
}

// Callers run this before they activate the next screen, so the two are not interactive together.
// It also plays the click sound for every way out of the map.
void MainView_deactivate(MainView self, MethodEnv* env) {
  AotBody cx(env);
  self.disableInteractivity();
  cx.set(self, "visible"_name, false);
  self.mApp().mSoundManager().playClick();
}

// Must mirror disableInteractivity: each listener added here is removed there with the same name
// and the same capture flag. Both read BUNDLE_MODE afresh, so the mode must not change between the
// two calls, or listeners would be left behind.
void MainView_enableInteractivity(MainView self, MethodEnv* env) {
  AotBody cx(env);
  bool bundle = AppSettingsClass::of(cx).BUNDLE_MODE();
#define QZ_ENABLE(n) cx.set(shown(self.mBtn_##n()), "enabled"_name, true);
  QZ_MAP_LEVELS(QZ_ENABLE)
  if (bundle) {
    cx.set(shown(self.mBtn_BackToSelection()), "enabled"_name, true);
    cx.call(shown(self.mBtn_BackToSelection()), "addEventListener"_name, "click"_str,
            cx.get(self, "onBtnBackToSelectionClick"_name), false, 0, false);
  } else {
    QZ_ENABLE(14)
  }
#undef QZ_ENABLE
  cx.set(shown(self.mBtn_Star_1()), "enabled"_name, true);
// The three last arguments are no capture phase, priority 0 and a strong reference.
#define QZ_LISTEN(n, listener) \
  cx.call(shown(self.mBtn_##n()), "addEventListener"_name, "click"_str, cx.get(self, listener), false, 0, false);
  QZ_LEVEL_LISTENERS(QZ_LISTEN)
  if (!bundle) {
    QZ_LISTEN(14, "onBtn_14Click"_name)
  }
#undef QZ_LISTEN
  cx.call(shown(self.mBtn_Star_1()), "addEventListener"_name, "click"_str, cx.get(self, "onBtn_Star1Click"_name), false,
          0, false);
  self.mOptionButtonManager().enableInteractivity();
  cx.call(shown(self.mBtn_Info()), "addEventListener"_name, "click"_str, cx.get(self, "onInfoButtonClick"_name), false,
          0, false);
  if (bundle) {
    // Keys are heard on the application object, not on this view, so hiding the view would not
    // stop them. The listener is therefore held only while the map is active; otherwise the back
    // key would act from other screens too.
    ScriptValue nativeApp = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
    cx.call(nativeApp, "addEventListener"_name, "keyDown"_str, cx.get(self, "onKeyPress"_name), false, 0, false);
  }
}

void MainView_disableInteractivity(MainView self, MethodEnv* env) {
  AotBody cx(env);
  bool bundle = AppSettingsClass::of(cx).BUNDLE_MODE();
#define QZ_DISABLE(n) cx.set(shown(self.mBtn_##n()), "enabled"_name, false);
  QZ_MAP_LEVELS(QZ_DISABLE)
  if (bundle) {
    // The back button exists in bundle mode only and level 14 outside it only, so each branch
    // touches just the button that was made.
    cx.set(shown(self.mBtn_BackToSelection()), "enabled"_name, false);
    cx.call(shown(self.mBtn_BackToSelection()), "removeEventListener"_name, "click"_str,
            cx.get(self, "onBtnBackToSelectionClick"_name), false);
  } else {
    QZ_DISABLE(14)
  }
#undef QZ_DISABLE
  cx.set(shown(self.mBtn_Star_1()), "enabled"_name, false);
#define QZ_UNLISTEN(n, listener) \
  cx.call(shown(self.mBtn_##n()), "removeEventListener"_name, "click"_str, cx.get(self, listener), false);
  QZ_LEVEL_LISTENERS(QZ_UNLISTEN)
  if (!bundle) {
    QZ_UNLISTEN(14, "onBtn_14Click"_name)
  }
#undef QZ_UNLISTEN
  cx.call(shown(self.mBtn_Star_1()), "removeEventListener"_name, "click"_str, cx.get(self, "onBtn_Star1Click"_name),
          false);
  self.mOptionButtonManager().disableInteractivity();
  cx.call(shown(self.mBtn_Info()), "removeEventListener"_name, "click"_str, cx.get(self, "onInfoButtonClick"_name),
          false);
  if (bundle) {
    ScriptValue nativeApp = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
    cx.call(nativeApp, "removeEventListener"_name, "keyDown"_str, cx.get(self, "onKeyPress"_name), false);
  }
}

// Called by the option manager after each change of range or type, so that the level buttons
// follow the new choice.
void MainView_updateGameButtons(MainView self, MethodEnv*) {
  for (StartGameButton level : levelButtons(self)) {
    if (level.raw()) level.update();
  }
}

// Takes the zero-based level index: 0 to 13 for the numbered levels, 14 for the star level.
// Exactly one of the two screens is activated, after the map has been left.
void MainView_launch(MainView self, uint32_t level_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  Main app = self.mApp();
  // 1.
  self.deactivate();
  // 2. The drag-and-drop screen.
  if (settings.USE_DRAG_N_DROP()) {
    app.mDragAndDropView().activate(level_);
    return;
  }
  // 3. The exercise screen: its task manager prepares the first task, then the screen shows the level.
  app.mGameView().mTaskManager().step2Start(settings.GAME_MODE(), app.mGameEngine().getGameTaskType());
  app.mGameView().activate(level_);
}

void MainView_addStats(MainView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  if (settings.SHOW_DEBUG_STATS()) {
    MyStats stats = MyStats::make(cx);
    stats.updateCoordinates(1000, 0);
    cx.call(self.mApp(), "addChild"_name, stats.value());
  }
  // Set whether or not the debug statistics are shown.
  settings.COMPRESS_METHOD(cx.str("lzma"_str));
}

// Button n starts level index n - 1, so a click on button 1 launches 0.
#define QZ_CLICK(n) \
  void MainView_onBtn_##n##Click(MainView self, events::MouseEventObject*, MethodEnv*) { self.launch(n - 1); }
QZ_MAP_LEVELS(QZ_CLICK)
QZ_CLICK(14)
#undef QZ_CLICK

void MainView_onBtn_Star1Click(MainView self, events::MouseEventObject*, MethodEnv*) { self.launch(14); }

void MainView_onInfoButtonClick(MainView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  self.deactivate();
  self.mApp().mInfoView().activate();
}

void MainView_onBtnBackToSelectionClick(MainView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  self.deactivate();
  self.mApp().mSelectionView().activate();
}

// The device's back key leaves for the selection screen (bundle mode only, where this listener exists).
void MainView_onKeyPress(MainView self, events::KeyboardEventObject* e_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue e = objectToValue(static_cast<ScriptObject*>(e_));
  // Other keys return here, before their event is touched, and keep their normal effect.
  if (uint32_t(cx.toInt(cx.get(e, "keyCode"_name))) != 16777238u) return;
  // Without this the platform would also carry out its own action for the key, on top of the
  // change of screen.
  cx.call(e, "preventDefault"_name);
  cx.call(e, "stopImmediatePropagation"_name);
  // The click handler wants a mouse event but does not look at it, so a freshly made one of any
  // type serves.
  ScriptValue move = cx.construct(cx.lex("pryle.events::MouseEvent"_name), "mouseMove"_str);
  self.onBtnBackToSelectionClick(static_cast<events::MouseEventObject*>(valueObject(move)));
}

}  // namespace qz::abc_app
