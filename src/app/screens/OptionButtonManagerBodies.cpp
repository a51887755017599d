// Compiled bodies of OptionButtonManager, the option row of the level map: the task-range and task-type buttons,
// their places below the grid and the mark of the current choice.
#include "app/AppSettings.h"
#include "app/BitmapButton.h"
#include "app/ButtonRenderer.h"
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/OptionButtonManager.h"
#include "app/SoundManager.h"
#include "vm/builtins/array/ArrayObject.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/object/ScriptObject.h"

#include <array>

// The names count from 1, while the engine's range and type numbers count from 0. The click
// handlers and the script arrays made in initialize both rely on that difference of one.
#define QZ_RANGES(X) X(1) X(2) X(3) X(4) X(5) X(6)
#define QZ_TYPES(X) X(1) X(2) X(3) X(4)
// The buttons' listeners by number (the pool literals are written out: the generator collects them from the text).
#define QZ_RANGE_LISTENERS(X)                                                                                 \
  X(1, "onBtnRange1Click"_name) X(2, "onBtnRange2Click"_name) X(3, "onBtnRange3Click"_name)                     \
  X(4, "onBtnRange4Click"_name) X(5, "onBtnRange5Click"_name) X(6, "onBtnRange6Click"_name)
#define QZ_TYPE_LISTENERS(X)                                                                                  \
  X(1, "onBtnType1Click"_name) X(2, "onBtnType2Click"_name) X(3, "onBtnType3Click"_name) X(4, "onBtnType4Click"_name)

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {


// Returns all six buttons, in use or not, in name order: position 0 is mBtnRange1. rangesInUse has
// the same order, and placeRow pairs the two by position.
std::array<BitmapButton, 6> rangeButtons(OptionButtonManager self) {
#define QZ_BUTTON(k) self.mBtnRange##k(),
  return {QZ_RANGES(QZ_BUTTON)};
#undef QZ_BUTTON
}

// The same for the types: position 0 is mBtnTaskType1, matching position 0 of typesInUse.
std::array<BitmapButton, 4> typeButtons(OptionButtonManager self) {
#define QZ_BUTTON(k) self.mBtnTaskType##k(),
  return {QZ_TYPES(QZ_BUTTON)};
#undef QZ_BUTTON
}

// The flags are read from the settings at each call, not stored, so a layout after a change of
// configuration sees the new ones.
std::array<bool, 6> rangesInUse(AppSettingsClass s) {
  return {s.USE_RANGE_1(), s.USE_RANGE_2(), s.USE_RANGE_3(), s.USE_RANGE_4(), s.USE_RANGE_5(), s.USE_RANGE_6()};
}

std::array<bool, 4> typesInUse(AppSettingsClass s) {
  return {s.USE_TASK_TYPE_1(), s.USE_TASK_TYPE_2(), s.USE_TASK_TYPE_3(), s.USE_TASK_TYPE_4()};
}

// Lays out one row from x: buttons in use are shown and advance x by their width and the gap; the others hide and
// leave no gap.
template <size_t N>
void placeRow(AotBody& cx, const std::array<BitmapButton, N>& buttons, const std::array<bool, N>& inUse, double x,
              double y, double gap) {
  for (size_t k = 0; k < N; k++) {
    ScriptValue button = buttons[k].value();
    if (!inUse[k]) {
      // Hiding is explicit because the button may have been in use under an earlier configuration
      // and still be visible.
      cx.set(button, "visible"_name, false);
      continue;
    }
    cx.set(button, "x"_name, x);
    cx.set(button, "y"_name, y);
    // Turns a button back on that an earlier layout had hidden.
    cx.set(button, "visible"_name, true);
    // The width is read from the button as it is now, so the row must be laid out again when the
    // pictures change. With x 140, gap 10 and buttons 100 wide, the first stands at 140 and the
    // next one in use at 250, however many unused ones lie between them.
    x += cx.toNumber(cx.get(button, "width"_name)) + gap;
  }
}

// setActive on the button of the current number, setEnabled on the others the configuration lists.
void markCurrent(AotBody& cx, ArrayObject* listed, ArrayObject* buttons, int32_t current) {
  ScriptValue list = objectToValue(listed);
  // An empty list leaves every button as it is.
  uint32_t count = uint32_t(cx.toInt(cx.get(list, "length"_name)));
  for (uint32_t i = 0; i < count; i++) {
    // The listed number is itself the index into the button array, not the position i. It must
    // therefore be 0 to 5 for ranges and 0 to 3 for types.
    int32_t number = cx.toInt(cx.at(list, i));
    BitmapButton button(static_cast<ScriptObject*>(valueObject(cx.at(objectToValue(buttons), uint32_t(number)))));
    // With the list 0, 2 and the current number 2, button 0 becomes enabled and button 2 active.
    // Button 1 is not listed and is not touched.
    if (number == current) button.setActive();
    else button.setEnabled();
  }
}

}  // namespace

// Makes all ten buttons whatever the configuration uses, because the helper arrays and initialize
// expect each of them to exist. Nothing is added to the map yet; that is left to initialize.
void OptionButtonManager_ctor(OptionButtonManager self, Main app_, MainView mainView_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  self.mApp(app_);
  self.mMainView(mainView_);
  // Kept in a field of its own; the engine must already exist in the app when this manager is
  // made.
  self.mGameEngine(app_.mGameEngine());
  // Plain buttons without a label; updateButtons gives them their labels.
  self.mImgBtnRange1Active(settings.renderDefaultRangeButton(1, ButtonRenderer::BUTTON_STATE_ACTIVE));
  self.mImgBtnRange2Active(settings.renderDefaultRangeButton(2, ButtonRenderer::BUTTON_STATE_ACTIVE));
  self.mImgBtnRange3Active(settings.renderDefaultRangeButton(3, ButtonRenderer::BUTTON_STATE_ACTIVE));
  self.mImgBtnRange4Active(settings.renderDefaultRangeButton(4, ButtonRenderer::BUTTON_STATE_ACTIVE));
  self.mImgBtnRange5Active(settings.renderDefaultRangeButton(5, ButtonRenderer::BUTTON_STATE_ACTIVE));
  self.mImgBtnRange6Active(settings.renderDefaultRangeButton(6, ButtonRenderer::BUTTON_STATE_ACTIVE));
  self.mImgBtnRange1Enabled(settings.renderDefaultRangeButton(1, ButtonRenderer::BUTTON_STATE_ENABLED));
  self.mImgBtnRange2Enabled(settings.renderDefaultRangeButton(2, ButtonRenderer::BUTTON_STATE_ENABLED));
  self.mImgBtnRange3Enabled(settings.renderDefaultRangeButton(3, ButtonRenderer::BUTTON_STATE_ENABLED));
  self.mImgBtnRange4Enabled(settings.renderDefaultRangeButton(4, ButtonRenderer::BUTTON_STATE_ENABLED));
  self.mImgBtnRange5Enabled(settings.renderDefaultRangeButton(5, ButtonRenderer::BUTTON_STATE_ENABLED));
  self.mImgBtnRange6Enabled(settings.renderDefaultRangeButton(6, ButtonRenderer::BUTTON_STATE_ENABLED));
  // The active picture comes first and the enabled one second, here and in the later calls of
  // update. Swapping them would mark the wrong buttons.
  self.mBtnRange1(BitmapButton::make(cx, self.mImgBtnRange1Active(), self.mImgBtnRange1Enabled()));
  self.mBtnRange2(BitmapButton::make(cx, self.mImgBtnRange2Active(), self.mImgBtnRange2Enabled()));
  self.mBtnRange3(BitmapButton::make(cx, self.mImgBtnRange3Active(), self.mImgBtnRange3Enabled()));
  self.mBtnRange4(BitmapButton::make(cx, self.mImgBtnRange4Active(), self.mImgBtnRange4Enabled()));
  self.mBtnRange5(BitmapButton::make(cx, self.mImgBtnRange5Active(), self.mImgBtnRange5Enabled()));
  self.mBtnRange6(BitmapButton::make(cx, self.mImgBtnRange6Active(), self.mImgBtnRange6Enabled()));
  // The type buttons follow the same pattern as the ranges: two plain pictures each, then the
  // button made from them.
  self.mImgBtnTaskType1Active(settings.renderDefaultTypeButton(1, ButtonRenderer::BUTTON_STATE_ACTIVE));
  self.mImgBtnTaskType2Active(settings.renderDefaultTypeButton(2, ButtonRenderer::BUTTON_STATE_ACTIVE));
  self.mImgBtnTaskType3Active(settings.renderDefaultTypeButton(3, ButtonRenderer::BUTTON_STATE_ACTIVE));
  self.mImgBtnTaskType4Active(settings.renderDefaultTypeButton(4, ButtonRenderer::BUTTON_STATE_ACTIVE));
  self.mImgBtnTaskType1Enabled(settings.renderDefaultTypeButton(1, ButtonRenderer::BUTTON_STATE_ENABLED));
  self.mImgBtnTaskType2Enabled(settings.renderDefaultTypeButton(2, ButtonRenderer::BUTTON_STATE_ENABLED));
  self.mImgBtnTaskType3Enabled(settings.renderDefaultTypeButton(3, ButtonRenderer::BUTTON_STATE_ENABLED));
  self.mImgBtnTaskType4Enabled(settings.renderDefaultTypeButton(4, ButtonRenderer::BUTTON_STATE_ENABLED));
  self.mBtnTaskType1(BitmapButton::make(cx, self.mImgBtnTaskType1Active(), self.mImgBtnTaskType1Enabled()));
  self.mBtnTaskType2(BitmapButton::make(cx, self.mImgBtnTaskType2Active(), self.mImgBtnTaskType2Enabled()));
  self.mBtnTaskType3(BitmapButton::make(cx, self.mImgBtnTaskType3Active(), self.mImgBtnTaskType3Enabled()));
  self.mBtnTaskType4(BitmapButton::make(cx, self.mImgBtnTaskType4Active(), self.mImgBtnTaskType4Enabled()));
}

// Must run once, after the constructor and before updateOptionButtons, which reads the two arrays
// stored here. The map's constructor calls it straight after storing the manager.
void OptionButtonManager_initialize(OptionButtonManager self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue ranges = cx.newArray(), types = cx.newArray();
  std::array<BitmapButton, 6> range = rangeButtons(self);
  std::array<BitmapButton, 4> type = typeButtons(self);
  // Slot k receives the button named k + 1, so the slot equals the engine's number: mBtnRange3
  // sits in slot 2, and its click selects range 2.
  for (uint32_t k = 0; k < 6; k++) cx.setAt(ranges, k, range[k].value());
  for (uint32_t k = 0; k < 4; k++) cx.setAt(types, k, type[k].value());
  self.mTaskRangeButtons(static_cast<ArrayObject*>(valueObject(ranges)));
  self.mTaskTypeButtons(static_cast<ArrayObject*>(valueObject(types)));
  // All ten become children of the map once. From then on only their visible flag decides which
  // are seen, so a new configuration needs no adding or removing.
  for (BitmapButton b : range) cx.call(self.mMainView(), "addChild"_name, b.value());
  for (BitmapButton b : type) cx.call(self.mMainView(), "addChild"_name, b.value());
  self.showAndPositionButtons();
}

// Can be called repeatedly: it sets place and visibility of each button from the present settings
// and keeps no state of its own. It runs once from initialize and again after each relabelling.
void OptionButtonManager_showAndPositionButtons(OptionButtonManager self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // 1. The range row at y 600.
  if (settings.HIDE_TASK_RANGE_BUTTONS()) {
    // The hide flag goes before the single USE_RANGE flags, so even ranges in use disappear here.
    for (BitmapButton b : rangeButtons(self)) cx.set(b.value(), "visible"_name, false);
  } else {
    // The row starts at the grid's first column, so its first button lines up with the left edge
    // of the levels.
    placeRow(cx, rangeButtons(self), rangesInUse(settings), settings.column1X(), 600, settings.RANGE_BUTTON_X_GAP());
  }
  // 2. The type row below it, or in its band when the range row is hidden.
  if (settings.HIDE_TASK_TYPE_BUTTONS()) {
    for (BitmapButton b : typeButtons(self)) cx.set(b.value(), "visible"_name, false);
  } else {
    // With the ranges hidden the types move up to 600 and leave no empty band; otherwise they
    // stand 100 below the range row.
    double y = settings.HIDE_TASK_RANGE_BUTTONS() ? 600 : 700;
    placeRow(cx, typeButtons(self), typesInUse(settings), 140, y, settings.TYPE_BUTTON_X_GAP());
  }
}

// Labelled pictures of the buttons in use; each button keeps its state.
void OptionButtonManager_updateButtons(OptionButtonManager self, MethodEnv* env) {
  // Called when the selection screen has chosen another option, since labels and the set of
  // buttons in use can differ from one configuration to the next.
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  // 1.
  if (!settings.HIDE_TASK_RANGE_BUTTONS()) {
// The new pictures are stored in the fields first and then handed to the existing button. The
// button object stays the same, so its place in the map, its listeners and its slot in the script
// array remain valid.
#define QZ_LABEL(k)                                                                                       \
  if (settings.USE_RANGE_##k()) {                                                                         \
    self.mImgBtnRange##k##Active(settings.renderRangeButton(k, ButtonRenderer::BUTTON_STATE_ACTIVE));      \
    self.mImgBtnRange##k##Enabled(settings.renderRangeButton(k, ButtonRenderer::BUTTON_STATE_ENABLED));    \
    self.mBtnRange##k().update(self.mImgBtnRange##k##Active(), self.mImgBtnRange##k##Enabled());          \
  }
    // Ranges that are not in use keep their old pictures; the layout at the end hides them.
    QZ_RANGES(QZ_LABEL)
#undef QZ_LABEL
  }
  // 2.
  if (!settings.HIDE_TASK_TYPE_BUTTONS()) {
// The type counterpart, guarded by its own flags and drawn by renderTypeButton.
#define QZ_LABEL(k)                                                                                       \
  if (settings.USE_TASK_TYPE_##k()) {                                                                     \
    self.mImgBtnTaskType##k##Active(settings.renderTypeButton(k, ButtonRenderer::BUTTON_STATE_ACTIVE));    \
    self.mImgBtnTaskType##k##Enabled(settings.renderTypeButton(k, ButtonRenderer::BUTTON_STATE_ENABLED));  \
    self.mBtnTaskType##k().update(self.mImgBtnTaskType##k##Active(), self.mImgBtnTaskType##k##Enabled()); \
  }
    QZ_TYPES(QZ_LABEL)
#undef QZ_LABEL
  }
  // 3. The new pictures can be wider.
  self.showAndPositionButtons();
}

// Brings the marks and the level buttons in line with the engine's current range and type. The
// engine must hold the new values before the call, since they are read here and not passed in.
void OptionButtonManager_updateOptionButtons(OptionButtonManager self, bool click_, MethodEnv* env) {
  AotBody cx(env);
  // click_ is true for a tap on an option button. The map's constructor and the selection screen
  // pass false; the latter plays its own click, so the sound is not doubled.
  GameEngine engine = self.mGameEngine();
  // 1.
  if (click_) self.mApp().mSoundManager().playClick();
  // 2, 3.
  markCurrent(cx, engine.mTaskRanges(), self.mTaskRangeButtons(), engine.getGameTaskRange());
  markCurrent(cx, engine.mTaskTypes(), self.mTaskTypeButtons(), engine.getGameTaskType());
  // 4.
  self.mMainView().updateGameButtons();
}

// Connects only the buttons the configuration uses. disableInteractivity tests the same flags, so
// they may change only while the map is inactive; the selection screen changes the configuration
// in that interval.
void OptionButtonManager_enableInteractivity(OptionButtonManager self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
#define QZ_LISTEN(k, listener) \
  if (settings.USE_RANGE_##k()) cx.call(self.mBtnRange##k(), "addEventListener"_name, "click"_str, cx.get(self, listener), false, 0, false);
  // The listener of each number is fetched from this object by name, so the name in the list and
  // the handler generated at the end of the file must agree.
  QZ_RANGE_LISTENERS(QZ_LISTEN)
#undef QZ_LISTEN
#define QZ_LISTEN(k, listener) \
  if (settings.USE_TASK_TYPE_##k()) cx.call(self.mBtnTaskType##k(), "addEventListener"_name, "click"_str, cx.get(self, listener), false, 0, false);
  QZ_TYPE_LISTENERS(QZ_LISTEN)
#undef QZ_LISTEN
}

// Reverses enableInteractivity with the same listener names and the same capture flag, as removal
// needs both to match.
void OptionButtonManager_disableInteractivity(OptionButtonManager self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
#define QZ_UNLISTEN(k, listener) \
  if (settings.USE_RANGE_##k()) cx.call(self.mBtnRange##k(), "removeEventListener"_name, "click"_str, cx.get(self, listener), false);
  QZ_RANGE_LISTENERS(QZ_UNLISTEN)
#undef QZ_UNLISTEN
#define QZ_UNLISTEN(k, listener) \
  if (settings.USE_TASK_TYPE_##k()) cx.call(self.mBtnTaskType##k(), "removeEventListener"_name, "click"_str, cx.get(self, listener), false);
  QZ_TYPE_LISTENERS(QZ_UNLISTEN)
#undef QZ_UNLISTEN
}

// Tapping the current range again does nothing, not even a sound.
void OptionButtonManager_processRangeButtonClick(OptionButtonManager self, int32_t range_, MethodEnv*) {
  if (range_ == self.mGameEngine().getGameTaskRange()) return;
  // Stored before the refresh below, which asks the engine for the current range to decide which
  // button is active.
  self.mGameEngine().setGameTaskRange(range_);
  // True asks for the click sound; the early return above is the silent case.
  self.updateOptionButtons(true);
}

// Works like the range click: the type already chosen is ignored, a new one is stored first and
// then shown.
void OptionButtonManager_processTypeButtonClick(OptionButtonManager self, int32_t type_, MethodEnv*) {
  if (type_ == self.mGameEngine().getGameTaskType()) return;
  self.mGameEngine().setGameTaskType(type_);
  self.updateOptionButtons(true);
}

// Button k stands for the engine's number k - 1: the button named 1 selects range 0 and the one
// named 6 selects range 5.
#define QZ_CLICK(k)                                                                                       \
  void OptionButtonManager_onBtnRange##k##Click(OptionButtonManager self, events::MouseEventObject*, MethodEnv*) { \
    self.processRangeButtonClick(k - 1);                                                                  \
  }
QZ_RANGES(QZ_CLICK)
#undef QZ_CLICK
#define QZ_CLICK(k)                                                                                      \
  void OptionButtonManager_onBtnType##k##Click(OptionButtonManager self, events::MouseEventObject*, MethodEnv*) { \
    self.processTypeButtonClick(k - 1);                                                                  \
  }
QZ_TYPES(QZ_CLICK)
#undef QZ_CLICK

}  // namespace qz::abc_app
