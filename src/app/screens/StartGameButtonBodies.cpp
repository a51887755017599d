// Compiled bodies of StartGameButton, one cell of the level map: the unlock rules and the shown progress.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/StartGameButton.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {


// The locked picture of index 1 to 13 is the class of level index + 1; index 14 has the star level's.
ClassClosure* lockedPictureClass(AssetFactoryClass assets, uint32_t index) {
  // Index 0 and indexes above 14 fall through to null, and the constructor then makes no locked
  // picture. Index 1 gives the picture of level 2, index 13 that of level 14.
  switch (index) {
    case 1: return assets.ImgBtn_2_Disabled();
    case 2: return assets.ImgBtn_3_Disabled();
    case 3: return assets.ImgBtn_4_Disabled();
    case 4: return assets.ImgBtn_5_Disabled();
    case 5: return assets.ImgBtn_6_Disabled();
    case 6: return assets.ImgBtn_7_Disabled();
    case 7: return assets.ImgBtn_8_Disabled();
    case 8: return assets.ImgBtn_9_Disabled();
    case 9: return assets.ImgBtn_10_Disabled();
    case 10: return assets.ImgBtn_11_Disabled();
    case 11: return assets.ImgBtn_12_Disabled();
    case 12: return assets.ImgBtn_13_Disabled();
    case 13: return assets.ImgBtn_14_Disabled();
    case 14: return assets.ImgBtn_Star_Disabled();
    default: return nullptr;
  }
}

void setVisible(AotBody& cx, DisplayObject* o, bool visible) { cx.set(shown(o), "visible"_name, visible); }

}  // namespace

// Builds the children of one map cell. The level type decides which fields get filled: the four
// star rows for a regular level, or the counter, star icon and four button pictures for the star
// level. The other methods must respect the same split, because they use these fields without
// checking them.
void StartGameButton_ctor(StartGameButton self, Main app_, DisplayObject* button_, uint32_t index_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // 1.
  self.mApp(app_);
  self.mGameEngine(app_.mGameEngine());
  self.mButton(button_);
  self.mButtonIndex(index_);
  int32_t type = self.mGameEngine().getLevelType(index_);
  if (type != GameEngine::LEVEL_TYPE_BIGSTAR) {
    // 2. The star rows of a regular level.
    self.mStars_0(smoothPicture(cx, assets.ImgStars_0()));
    self.mStars_1(smoothPicture(cx, assets.ImgStars_1()));
    self.mStars_2(smoothPicture(cx, assets.ImgStars_2()));
    self.mStars_3(smoothPicture(cx, assets.ImgStars_3()));
  } else {
    // 3.1 The counter of collected and needed stars.
    ScriptValue stats = cx.construct(cx.lex("pryle.text::TextField"_name));
    cx.set(stats, "autoSize"_name, "left"_str);
    cx.set(stats, "antiAliasType"_name, "advanced"_str);
    // This text format belongs to the settings and is changed in place. drawTextOnSprite changes
    // the same object, so each user must set both size and colour again before handing it to a
    // text field.
    ScriptValue format = cx.get(settings, "mTextFormat"_name);
    cx.set(format, "size"_name, 42);
    cx.set(format, "color"_name, settings.DESIGN_ERROR_AND_WARNING_COLOR());
    cx.set(stats, "defaultTextFormat"_name, format);
    cx.set(stats, "embedFonts"_name, true);
    cx.set(self, "mStarStats"_name, stats);
    // 3.2 The star icon and the four pictures of the star level's button.
    self.mSingleStar(smoothPicture(cx, assets.ImgStar()));
    self.mStarBtnCompleted(smoothPicture(cx, assets.ImgBtn_Star()));
    self.mStarBtnCompletedH(smoothPicture(cx, assets.ImgBtn_Star_H()));
    self.mStarBtnNotCompleted(smoothPicture(cx, assets.ImgBtn_Star_Empty()));
    self.mStarBtnNotCompletedH(smoothPicture(cx, assets.ImgBtn_Star_Empty_H()));
    // 3.3 One rectangle for all four: the completed picture's.
    if (settings.DESIGN_ENABLE_COLOR_TRANSFORM_OF_MAIN_VIEW_BUTTONS()) {
      ScriptValue completed = shown(self.mStarBtnCompleted());
      // The area is measured once on the completed picture and reused for the other three. A
      // picture larger than that one would keep its outer pixels uncoloured.
      ScriptValue area = cx.construct(cx.lex("pryle.geom::Rectangle"_name), 0, 0, cx.get(completed, "width"_name),
                                      cx.get(completed, "height"_name));
      ScriptValue transform = cx.get(settings, "DEISGN_MAIN_VIEW_COLOR_TRANSFORM"_name);
      for (DisplayObject* picture : {self.mStarBtnCompleted(), self.mStarBtnCompletedH(), self.mStarBtnNotCompleted(),
                                     self.mStarBtnNotCompletedH()}) {
        cx.call(cx.get(shown(picture), "bitmapData"_name), "colorTransform"_name, area, transform);
      }
    }
  }
  // 4. The locked picture.
  if (ClassClosure* locked = lockedPictureClass(assets, index_)) self.mDisabledButton(smoothPicture(cx, locked));
  // 5. The soft plate behind the button.
  if (settings.DESIGN_ENABLE_MAIN_VIEW_BUTTONS_BG()) {
    // The plate becomes a child before the locked picture and the button, and child order is
    // drawing order, so it stays behind both. The shift of -4 on both axes lets it stick out past
    // the top left corner.
    DisplayObject* plate = smoothPicture(cx, assets.ImgBtn_Background());
    settings.updateColor(plate, settings.DESIGN_ENABLE_MAIN_VIEW_BUTTONS_BG_COLOR());
    cx.set(shown(plate), "x"_name, -4);
    cx.set(shown(plate), "y"_name, -4);
    cx.call(self, "addChild"_name, shown(plate));
  }
  // 6. Index 0 never hides its button: level 1 is always playable.
  if (index_ != 0) {
    // The locked picture and the button share the same spot, so their visible flags are set as
    // opposites and one of them shows.
    if (self.mGameEngine().isLevelUnlocked(index_) != 0) {
      setVisible(cx, self.mDisabledButton(), false);
      setVisible(cx, self.mButton(), true);
      // This needs mButton and the four star pictures to be stored already. While the star level
      // is locked the step is skipped, and update makes the call once the level opens.
      if (type == GameEngine::LEVEL_TYPE_BIGSTAR) self.setStarButtonImages();
    } else {
      setVisible(cx, self.mDisabledButton(), true);
      setVisible(cx, self.mButton(), false);
    }
    cx.call(self, "addChild"_name, shown(self.mDisabledButton()));
  }
  // 7.
  cx.call(self, "addChild"_name, shown(self.mButton()));
  // 8. The counter and star icon, or the four star rows on one spot under the button.
  if (type == GameEngine::LEVEL_TYPE_BIGSTAR) {
    // Fills in the text and positions before the two objects become children. It reads mStarStats,
    // mSingleStar and mButton, so it must come after all three are stored.
    self.placeStarStats();
    cx.call(self, "addChild"_name, shown(self.mStarStats()));
    cx.call(self, "addChild"_name, shown(self.mSingleStar()));
  } else {
    ScriptValue button = shown(self.mButton());
    // The width of mStars_0 centres all four rows, so the rows should be equally wide. With a
    // button 120 wide and a row 80 wide, x is (120 - 80) / 2 = 20. The y value lets the rows
    // overlap the lowest 12 pixels of the button.
    double x = (cx.toNumber(cx.get(button, "width"_name)) - cx.toNumber(cx.get(shown(self.mStars_0()), "width"_name))) / 2;
    double y = cx.toNumber(cx.get(button, "height"_name)) - 12;
    for (DisplayObject* row : {self.mStars_0(), self.mStars_1(), self.mStars_2(), self.mStars_3()}) {
      cx.set(shown(row), "x"_name, x);
      cx.set(shown(row), "y"_name, y);
      // All four rows become children here and their visible flags are not touched. It is update
      // that leaves at most one of them showing, so it has to run before the cell displays real
      // progress.
      cx.call(self, "addChild"_name, shown(row));
    }
  }
}

// Brings the cell in line with the engine's current stars and unlocks. It also changes the engine,
// because a level whose condition is now met gets unlocked here. That condition reads the stars of
// the earlier level, not its cell, so cells may be updated in any order.
void StartGameButton_update(StartGameButton self, MethodEnv* env) {
  AotBody cx(env);
  GameEngine engine = self.mGameEngine();
  uint32_t index = self.mButtonIndex();
  if (engine.getLevelType(index) != GameEngine::LEVEL_TYPE_BIGSTAR) {
    // 1.
    for (DisplayObject* row : {self.mStars_0(), self.mStars_1(), self.mStars_2(), self.mStars_3()}) {
      // Hiding every row first means that the single row chosen below replaces the old one, and
      // that a locked level shows none.
      setVisible(cx, row, false);
    }
    // 2. A level opens once the level before it holds a star, and stays open.
    if (index != 0 && engine.getLevelNumberOfStars(index - 1) > 0) engine.unlockLevel(index);
    // 3, 4.
    if (engine.isLevelUnlocked(index) != 0) {
      // Index 0 has no locked picture and its button is never hidden, so there is nothing to
      // switch.
      if (index != 0) {
        setVisible(cx, self.mDisabledButton(), false);
        setVisible(cx, self.mButton(), true);
      }
      // Counts of three or more share the last row: 2 stars show mStars_2, while 3 and 5 both show
      // mStars_3.
      int32_t stars = engine.getLevelNumberOfStars(index);
      if (stars == 0) setVisible(cx, self.mStars_0(), true);
      else if (stars == 1) setVisible(cx, self.mStars_1(), true);
      else if (stars == 2) setVisible(cx, self.mStars_2(), true);
      else if (stars >= 3) setVisible(cx, self.mStars_3(), true);
    } else if (index != 0) {
      setVisible(cx, self.mDisabledButton(), true);
      setVisible(cx, self.mButton(), false);
    }
    // Regular levels must leave here, since the code below uses the counter and icon, which exist
    // for the star level alone.
    return;
  }
  // The star level. 1.
  setVisible(cx, self.mSingleStar(), false);
  setVisible(cx, self.mStarStats(), false);
  // 2. Its predecessor: in bundle mode the map has no level 14.
  uint32_t previous = AppSettingsClass::of(cx).BUNDLE_MODE() ? index - 2 : index - 1;
  // For index 14 the predecessor is 13, or 12 in bundle mode. The subtraction is unsigned, so the
  // star level must have an index of at least 2 in bundle mode and 1 otherwise.
  if (engine.getLevelNumberOfStars(previous) > 0) {
    // With 35 stars needed, a total of 34 shows the counter and icon, while 35 unlocks the level.
    // Without a star in the predecessor neither happens and both stay hidden.
    if (engine.getTotalNumberOfStars() < engine.getLevelNumberOfStartToUnlock(index)) {
      setVisible(cx, self.mSingleStar(), true);
      setVisible(cx, self.mStarStats(), true);
    } else {
      // Unlocking comes before the isLevelUnlocked test below, so the same call already shows the
      // open button.
      engine.unlockLevel(index);
    }
  }
  // 3, 4.
  if (engine.isLevelUnlocked(index) != 0) {
    setVisible(cx, self.mDisabledButton(), false);
    setVisible(cx, self.mButton(), true);
    // The pictures are chosen again on each update, because the star level may have been won since
    // the last one.
    self.setStarButtonImages();
  } else {
    setVisible(cx, self.mDisabledButton(), true);
    setVisible(cx, self.mButton(), false);
  }
  // 5, 6.
  self.placeStarStats();
}

// The star level's button shows the full star once the star level was won, else the empty one.
void StartGameButton_setStarButtonImages(StartGameButton self, MethodEnv* env) {
  // Valid for the star level only, since the four pictures are made for no other type.
  AotBody cx(env);
  bool completed = self.mGameEngine().getLevelNumberOfStars(self.mButtonIndex()) >= 1;
  ScriptValue normal = shown(completed ? self.mStarBtnCompleted() : self.mStarBtnNotCompleted());
  ScriptValue pressed = shown(completed ? self.mStarBtnCompletedH() : self.mStarBtnNotCompletedH());
  ScriptValue button = shown(self.mButton());
  cx.set(button, "upState"_name, normal);
  cx.set(button, "overState"_name, normal);
  cx.set(button, "downState"_name, pressed);
  // Using the normal picture as hit area keeps the clickable region the same while the pressed
  // picture is showing.
  cx.set(button, "hitTestState"_name, normal);
}

// "12 / 35", with the star icon beside it, centred under the button.
void StartGameButton_placeStarStats(StartGameButton self, MethodEnv* env) {
  AotBody cx(env);
  GameEngine engine = self.mGameEngine();
  ScriptValue stats = shown(self.mStarStats()), star = shown(self.mSingleStar()), button = shown(self.mButton());
  // The text goes in first: the field sizes itself to its content, so a width read earlier would
  // belong to the old text.
  cx.set(stats, "text"_name,
         cx.concat({engine.getTotalNumberOfStars(), " / "_str, engine.getLevelNumberOfStartToUnlock(self.mButtonIndex())}));
  double statsWidth = cx.toNumber(cx.get(stats, "width"_name));
  double buttonWidth = cx.toNumber(cx.get(button, "width"_name)), buttonHeight = cx.toNumber(cx.get(button, "height"_name));
  // With a button 200 wide, a star 40 wide and a counter 100 wide, x is 100 - 70 - 4 = 26 and the
  // star lands at 26 + 100 + 6 = 132. The pair then spans 26 to 172, almost centred on 100.
  double x = buttonWidth / 2 - (cx.toNumber(cx.get(star, "width"_name)) + statsWidth) / 2 - 4;
  cx.set(stats, "x"_name, x);
  cx.set(stats, "y"_name, buttonHeight - 14);
  cx.set(star, "x"_name, x + statsWidth + 6);
  cx.set(star, "y"_name, buttonHeight);
}

}  // namespace qz::abc_app
