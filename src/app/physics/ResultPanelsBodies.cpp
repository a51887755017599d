// Compiled bodies of the result panels: a card with the stars the level now has (won) or a sad face (lost), and a
// restart button that starts the same level again.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/YouLost.h"
#include "app/YouWon.h"

namespace qz::abc_app {
using namespace as;

namespace {

// Constructs a new instance on each call and keeps no cache, so two calls with ImgBtn_Restart give
// two pictures that can be tinted separately.
DisplayObject* rpPicture(AotBody& cx, ClassClosure* cls) {
  return static_cast<DisplayObject*>(valueObject(cx.construct(objectToValue(cls))));
}

// The 560 x 300 card in the background colour with a border in the button colour.
DisplayObject* rpCard(AotBody& cx) {
  AppSettingsClass s = AppSettingsClass::of(cx);
  ScriptValue card = cx.construct(cx.lex("pryle.display::Sprite"_name));
  ScriptValue g = cx.get(card, "graphics"_name);
  // The line and fill styles have to be set before drawRoundRect, because a shape is drawn with
  // the styles in force at that moment.
  cx.call(g, "lineStyle"_name, s.DESIGN_WINDOW_BORDER_THICKNESS(), s.DESIGN_BUTTON_COLOR(), 1.0, false, "normal"_str,
          "none"_str, kNullObjectValue, 3.0);
  cx.call(g, "beginFill"_name, s.DESIGN_MAIN_BG_COLOR(), 1.0);
  cx.call(g, "drawRoundRect"_name, 0, 0, 560, 300, s.DESIGN_WINDOW_BORDER_RADIUS());
  cx.call(g, "endFill"_name);
  return static_cast<DisplayObject*>(valueObject(card));
}

double rpNumber(AotBody& cx, ScriptObject* o, PoolName n) { return cx.toNumber(cx.get(o, n)); }

// The restart button centred under the picture, listening for "click".
template <class Panel>
void rpRestartButton(AotBody& cx, Panel self, DisplayObject* card) {
  AppSettingsClass s = AppSettingsClass::of(cx);
  s.updateColor(self.mImgBtnRestart(), s.DESIGN_BUTTON_COLOR());
  s.updateColor(self.mImgBtnRestart_H(), s.DESIGN_BUTTON_DOWN_COLOR());
  cx.set(self.mImgBtnRestart(), "smoothing"_name, true);
  cx.set(self.mImgBtnRestart_H(), "smoothing"_name, true);
  ScriptObject* up = self.mImgBtnRestart();
  ScriptObject* down = self.mImgBtnRestart_H();
  ScriptValue button = cx.construct(cx.lex("pryle.display::SimpleButton"_name), up, up, down, up);
  self.mBtnRestart(static_cast<DisplayObject*>(valueObject(button)));
  // A 560 wide card and a 100 wide button give x = 230. The y of 160 puts the button right below
  // the band in which YouWon_ctor centres its stars.
  cx.set(button, "x"_name, (rpNumber(cx, card, "width"_name) - rpNumber(cx, up, "width"_name)) / 2);
  cx.set(button, "y"_name, 160);
  cx.call(self, "addChild"_name, button);
  // The handler is looked up by this exact name on either panel, so both classes need a method
  // spelled this way.
  cx.call(button, "addEventListener"_name, "click"_str, cx.get(self, "onRestarButtonClick"_name), false, 0, false);
}

}  // namespace

// Builds the win panel from back to front: later children are drawn over earlier ones, so the card
// goes in first, then the stars, then the button. The pictures are stored before hideAllStarts and
// rpRestartButton run, since those read them back from the members.
void YouWon_ctor(YouWon self, GameView gameView_, GameEngine gameEngine_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // 1. The pictures; the arguments.
  self.mImgBtnRestart(rpPicture(cx, assets.ImgBtn_Restart()));
  self.mImgBtnRestart_H(rpPicture(cx, assets.ImgBtn_Restart()));
  self.mSingleBigStar(rpPicture(cx, assets.ImgYouWonSingleBigStar()));
  self.mStars_1(rpPicture(cx, assets.ImgYouWonStars1()));
  self.mStars_2(rpPicture(cx, assets.ImgYouWonStars2()));
  self.mStars_3(rpPicture(cx, assets.ImgYouWonStars3()));
  self.mGameView(gameView_);
  self.mGameEngine(gameEngine_);
  // 2. The card.
  self.mImgPanel(rpCard(cx));
  cx.call(self, "addChild"_name, self.mImgPanel());
  // 3, 4. The star pictures centred in the card's top 160 pixels, hidden.
  double cardWidth = rpNumber(cx, self.mImgPanel(), "width"_name);
  for (DisplayObject* stars : {self.mSingleBigStar(), self.mStars_1(), self.mStars_2(), self.mStars_3()}) {
    cx.set(stars, "smoothing"_name, true);
    // A picture 300 wide and 100 high on a 560 wide card lands at x = 130, y = 30. One higher than
    // 160 would get a negative y and stick out above the card.
    cx.set(stars, "x"_name, (cardWidth - rpNumber(cx, stars, "width"_name)) / 2);
    cx.set(stars, "y"_name, (160 - rpNumber(cx, stars, "height"_name)) / 2);
    cx.call(self, "addChild"_name, stars);
  }
  // Display objects start out visible, so without this call all four pictures would lie on top of
  // each other until a result is chosen.
  self.hideAllStarts();
  // 5, 6.
  rpRestartButton(cx, self, self.mImgPanel());
}

// Reads the level, its stars and its type afresh on each call, and hides all four pictures before
// it shows at most one, so nothing of an earlier result stays. The panel's own visible flag is not
// changed here.
void YouWon_displayLevelCompletedStars(YouWon self, MethodEnv* env) {
  AotBody cx(env);
  GameEngine engine = self.mGameEngine();
  uint32_t level = self.mGameView().mCurrentGameLevel();
  int32_t stars = engine.getLevelNumberOfStars(level);
  self.hideAllStarts();
  int32_t type = engine.getLevelType(level);
  // A big star level shows its picture whatever the count is. A regular level with 2 stars shows
  // mStars_2 alone; a count outside 1 to 3, or another level type, leaves all four pictures
  // hidden.
  if (type == GameEngine::LEVEL_TYPE_BIGSTAR) {
    cx.set(self.mSingleBigStar(), "visible"_name, true);
  } else if (type == GameEngine::LEVEL_TYPE_REGULAR) {
    if (stars == 1) cx.set(self.mStars_1(), "visible"_name, true);
    if (stars == 2) cx.set(self.mStars_2(), "visible"_name, true);
    if (stars == 3) cx.set(self.mStars_3(), "visible"_name, true);
  }
}

void YouWon_hideAllStarts(YouWon self, MethodEnv* env) {
  AotBody cx(env);
  for (DisplayObject* stars : {self.mSingleBigStar(), self.mStars_1(), self.mStars_2(), self.mStars_3()}) {
    cx.set(stars, "visible"_name, false);
  }
}

// Hides the panel before restarting, so if restart() changes the panel's visibility, that later
// choice stands.
void YouWon_onRestarButtonClick(YouWon self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self, "visible"_name, false);
  self.mGameView().restart();
}

void YouLost_ctor(YouLost self, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  AppSettingsClass s = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  self.mImgYouLostFace(rpPicture(cx, assets.ImgGameLostFace()));
  self.mImgBtnRestart(rpPicture(cx, assets.ImgBtn_Restart()));
  self.mImgBtnRestart_H(rpPicture(cx, assets.ImgBtn_Restart()));
  self.mGameView(gameView_);
  self.mImgPanel(rpCard(cx));
  cx.call(self, "addChild"_name, self.mImgPanel());
  DisplayObject* face = self.mImgYouLostFace();
  s.updateColor(face, s.DESIGN_BUTTON_COLOR());
  cx.set(face, "smoothing"_name, true);
  // 280 is half the 560 that rpCard draws: a face 120 wide gets x = 220.
  cx.set(face, "x"_name, 280 - rpNumber(cx, face, "width"_name) / 2);
  cx.set(face, "y"_name, 20);
  cx.call(self, "addChild"_name, face);
  rpRestartButton(cx, self, self.mImgPanel());
}

// Keeps the same order as the win panel: hide first, restart second.
void YouLost_onRestarButtonClick(YouLost self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self, "visible"_name, false);
  self.mGameView().restart();
}

}  // namespace qz::abc_app
