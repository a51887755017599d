// Compiled bodies of GameView, the exercise screen: construction and layout, activation, the task flow and the
// recogniser channel. The controls (notepad, fraction boards, mini-games, listeners, screen edges) are in
// GameViewControlsBodies.cpp.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/BitmapSprite.h"
#include "app/Board.h"
#include "app/FractionBoard.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/MainView.h"
#include "app/ITaskManager.h"
#include "app/ITaskRenderer.h"
#include "app/Main.h"
#include "app/Notepad.h"
#include "app/Physx.h"
#include "app/PhysxAirShot.h"
#include "app/PhysxGravity.h"
#include "app/PhysxMathAttack.h"
#include "app/PhysxTrickShot.h"
#include "app/ProgressBar.h"
#include "app/Sling.h"
#include "app/SlingAirShot.h"
#include "app/SlingGravity.h"
#include "app/SlingMathAttack.h"
#include "app/SlingTrickShot.h"
#include "app/SoundManager.h"
#include "app/YouLost.h"
#include "app/YouWon.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;

namespace {

// API objects (pictures, buttons, timers, channels) are reached late-bound, as values.
ScriptObject* gvObject(ScriptObject* o) { return o; }

void gvShow(AotBody& cx, ScriptObject* o, bool visible) { cx.set(o, "visible"_name, visible); }
bool gvVisible(AotBody& cx, ScriptObject* o) { return cx.get(o, "visible"_name) == kTrueValue; }
double gvNumber(AotBody& cx, ScriptObject* o, PoolName n) { return cx.toNumber(cx.get(o, n)); }
void gvMove(AotBody& cx, ScriptObject* o, double x, double y) {
  cx.set(o, "x"_name, x);
  cx.set(o, "y"_name, y);
}
void gvTrace(AotBody& cx, PoolString line) { cx.callValue(cx.lex("trace"_name), line); }

// A new object of an embedded picture class.
DisplayObject* gvPicture(AotBody& cx, ClassClosure* cls) {
  return static_cast<DisplayObject*>(valueObject(cx.construct(objectToValue(cls))));
}

// A picture button: up and over the normal face, down the pressed one, hit test as given.
DisplayObject* gvButton(AotBody& cx, ScriptObject* up, ScriptObject* down, ScriptObject* hit) {
  return static_cast<DisplayObject*>(
      valueObject(cx.construct(cx.lex("pryle.display::SimpleButton"_name), up, up, down, hit)));
}

// The game of the configured kind from the start of `level`: the trainer and the games that count tasks get the
// level's number of questions on the progress bar; the shot games start their time warp count afresh.
void startGameOfKind(GameView self, AppSettingsClass s, GameEngine engine, uint32_t level) {
  auto tasks = [&] {
    engine.mNumberOfQuestions(int32_t(double(level) + 10 + engine.getLevelNumberOfStars(level)));
    self.mProgressBar().initialize(engine.mNumberOfQuestions());
  };
  auto warpFromStart = [&] {
    self.mCorrectAnswersToUnlockTimeWarp(s.INITIAL_CORRECT_ANSWERS_TO_UNLOCK_TIME_WARP());
    self.mCorrectAnswerCount(0);
    self.mTimeWarpActive(false);
  };
  if (s.USE_MATH_SHOT()) {
    warpFromStart();
    self.mPhysx().startPhysics();
  } else if (s.USE_MATH_GRAVITY()) {
    tasks();
    self.mPhysxGravity().createFirstLevel();
  } else if (s.USE_MATH_TRICK_SHOT()) {
    tasks();
    self.mPhysxTrickShot().createFirstLevel();
  } else if (s.USE_MATH_TRAINER()) {
    tasks();
  } else if (s.USE_MATH_AIR_SHOT()) {
    tasks();
    self.mPhysxAirShot().startPhysics();
  } else if (s.USE_MATH_ATTACK()) {
    warpFromStart();
    self.mPhysxMathAttack().startPhysics();
  }
}

}  // namespace

void GameView_ctor(GameView self, Main app_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  NotepadClass pad = NotepadClass::of(cx);
  // 1. The pictures, in the order of their table.
  self.mImgBtnBack(gvPicture(cx, assets.ImgBtn_BackToSelection()));
  self.mImgBtnBackH(gvPicture(cx, assets.ImgBtn_BackToSelection()));
  self.mImgRecreateLevel(gvPicture(cx, assets.ImgBtnRecreateLevel()));
  self.mImgRecreateLevelH(gvPicture(cx, assets.ImgBtnRecreateLevel()));
  self.mImgBtnResetTop(gvPicture(cx, pad.ImgBtnResetNotepadTop()));
  self.mImgBtnResetBoard(gvPicture(cx, pad.ImgBtnResetNotepad()));
  self.mImgShowNotepad(gvPicture(cx, pad.ImgBtnShowNotepad()));
  self.mImgShowNotepadH(gvPicture(cx, pad.ImgBtnShowNotepad()));
  self.mImgHideNotepad(gvPicture(cx, pad.ImgBtnHideNotepad()));
  self.mImgHideNotepadH(gvPicture(cx, pad.ImgBtnHideNotepad()));
  self.mImgHideNotepadTop(gvPicture(cx, pad.ImgBtnHideNotepadTop()));
  self.mImgResetNotepad(gvPicture(cx, pad.ImgBtnResetNotepad()));
  self.mImgPencilTop(gvPicture(cx, assets.ImgBtnPencilTop()));
  self.mImgCheckTop(gvPicture(cx, assets.ImgBtnCheckTop()));
  self.mImgShowFracLeft(gvPicture(cx, assets.ImgBtnBottom()));
  self.mImgShowFracLeftH(gvPicture(cx, assets.ImgBtnBottom()));
  self.mImgShowFracTop(gvPicture(cx, assets.ImgBtnBottom()));
  self.mImgShowFracTopH(gvPicture(cx, assets.ImgBtnBottom()));
  self.mImgShowFracBottom(gvPicture(cx, assets.ImgBtnBottom()));
  self.mImgShowFracBottomH(gvPicture(cx, assets.ImgBtnBottom()));
  self.mImgCloseFracBoard(gvPicture(cx, assets.ImgBtnBottom()));
  self.mImgCloseFracBoardH(gvPicture(cx, assets.ImgBtnBottom()));
  self.mImgResetFracBoard(gvPicture(cx, pad.ImgBtnResetNotepad()));
  self.mImgHint(gvPicture(cx, assets.ImgHint()));
  self.mImgBtn_Clock(gvPicture(cx, assets.ImgBtn_Clock()));
  self.mBtnSplitWheelTop(gvPicture(cx, assets.ImgBtnSplitWheelTop()));
  self.mBtnSplitBirdTop(gvPicture(cx, assets.ImgBtnSplitTop()));
  self.mBtnSplitBird1(gvPicture(cx, assets.Bird()));
  self.mBtnSplitBird2(gvPicture(cx, assets.Bird()));
  self.mBtnSplitBird3(gvPicture(cx, assets.Bird()));
  self.mBtnSplitBird4(gvPicture(cx, assets.Bird()));
  // 2. The Sprite; the application.
  cx.constructSuper(self);
  self.mApp(app_);
  double k = 1 / app_.mScale(), left = -app_.mXOffset() * k, top = -app_.mYOffset() * k,
         right = app_.GAME_WIDTH() + app_.mXOffset() * k;
  // 3. The progress bar.
  self.mProgressBar(ProgressBar::make(cx, app_.GAME_WIDTH(), app_.GAME_HEIGHT()));
  cx.set(self.mProgressBar(), "y"_name, 15 + top);
  // 4. The boards, their keep-alive point outside the visible area.
  DisplayObject* screen = static_cast<DisplayObject*>(self.raw());
  self.mBoard(Board::make(cx, app_, screen));
  self.mFracBoardTop(FractionBoard::make(cx, app_, screen));
  self.mFracBoardBottom(FractionBoard::make(cx, app_, screen));
  self.mFracBoardLeft(FractionBoard::make(cx, app_, screen));
  self.mBoard().setKeepAliveCoordiantes(10, 10);
  self.mFracBoardTop().setKeepAliveCoordiantes(10, 10);
  self.mFracBoardBottom().setKeepAliveCoordiantes(10, 10);
  self.mFracBoardLeft().setKeepAliveCoordiantes(10, 10);
  // 5. Hidden until a level starts.
  cx.set(self, "visible"_name, false);
  // 6. Back button, top left of the visible area.
  s.updateColor(self.mImgBtnResetTop(), s.DESIGN_MAIN_BG_COLOR());
  s.updateColor(self.mImgBtnBack(), s.DESIGN_BUTTON_COLOR());
  s.updateColor(self.mImgBtnBackH(), s.DESIGN_BUTTON_DOWN_COLOR());
  cx.set(self.mImgBtnBack(), "smoothing"_name, true);
  cx.set(self.mImgBtnBackH(), "smoothing"_name, true);
  self.mBtnBack(gvButton(cx, self.mImgBtnBack(), self.mImgBtnBackH(), self.mImgBtnBackH()));
  gvMove(cx, self.mBtnBack(), 5 + left, 5 + top);
  // 7. Recreate-level button, top right of the visible area.
  s.updateColor(self.mImgRecreateLevel(), s.DESIGN_BUTTON_COLOR());
  s.updateColor(self.mImgRecreateLevelH(), s.DESIGN_BUTTON_DOWN_COLOR());
  cx.set(self.mImgRecreateLevel(), "smoothing"_name, true);
  cx.set(self.mImgRecreateLevelH(), "smoothing"_name, true);
  self.mBtnRecreateLevel(gvButton(cx, self.mImgRecreateLevel(), self.mImgRecreateLevelH(), self.mImgRecreateLevelH()));
  gvMove(cx, self.mBtnRecreateLevel(), right - 5 - gvNumber(cx, self.mBtnRecreateLevel(), "width"_name), 5 + top);
  // 8. Show-notepad button.
  s.updateColor(self.mImgShowNotepad(), s.DESIGN_BUTTON_COLOR());
  s.updateColor(self.mImgShowNotepadH(), s.DESIGN_BUTTON_DOWN_COLOR());
  cx.set(self.mImgShowNotepad(), "smoothing"_name, true);
  cx.set(self.mImgShowNotepadH(), "smoothing"_name, true);
  self.mBtnShowNotepad(gvButton(cx, self.mImgShowNotepad(), self.mImgShowNotepadH(), self.mImgShowNotepadH()));
  double notepadX = right - 5 - gvNumber(cx, self.mImgShowNotepad(), "width"_name), notepadY = 5 + top;
  gvMove(cx, self.mBtnShowNotepad(), notepadX, notepadY);
  // 9. Hide-notepad button: a light face with a coloured icon, or the other way round.
  if (s.DESIGN_REVERT_BACK_BUTTON_COLORS_IN_NOTEPAD()) {
    s.updateColor(self.mImgHideNotepad(), s.DESIGN_MAIN_BG_COLOR());
    s.updateColor(self.mImgHideNotepadH(), s.DESIGN_BUTTON_DOWN_COLOR());
    s.updateColor(self.mImgHideNotepadTop(), s.DESIGN_BUTTON_COLOR());
  } else {
    s.updateColor(self.mImgHideNotepad(), s.DESIGN_BUTTON_COLOR());
    s.updateColor(self.mImgHideNotepadH(), s.DESIGN_BUTTON_DOWN_COLOR());
    s.updateColor(self.mImgHideNotepadTop(), s.DESIGN_MAIN_BG_COLOR());
  }
  DisplayObject* hideNormal =
      s.drawOneBitmapOverAnotherSprite(self.mImgHideNotepad(), self.mImgHideNotepadTop(), 7, 0);
  DisplayObject* hidePressed =
      s.drawOneBitmapOverAnotherSprite(self.mImgHideNotepadH(), self.mImgHideNotepadTop(), 7, 0);
  self.mBtnHideNotepad(gvButton(cx, hideNormal, hidePressed, hidePressed));
  gvMove(cx, self.mBtnHideNotepad(), notepadX, notepadY);
  // 10. Notepad reset button, vertically centred on the right edge.
  s.updateColor(self.mImgResetNotepad(), s.DESIGN_BUTTON_DOWN_COLOR());
  self.mBtnResetNotepad(s.drawOneBitmapOverAnotherSprite(self.mImgResetNotepad(), self.mImgBtnResetTop(), 0, 0));
  double resetY = app_.GAME_HEIGHT() * 0.5 - gvNumber(cx, self.mBtnResetNotepad(), "height"_name) * 0.5;
  gvMove(cx, self.mBtnResetNotepad(), notepadX, resetY);
  // 11. Clock button, left of the notepad button.
  s.updateColor(self.mImgBtn_Clock(), s.DESIGN_BUTTON_COLOR());
  self.mBtnClock(BitmapSprite::make(cx, self.mImgBtn_Clock(), false, 0, true));
  gvMove(cx, self.mBtnClock(), notepadX - gvNumber(cx, self.mBtnShowNotepad(), "width"_name) - 5, notepadY);
  // 12. Board reset button where the notepad reset button is.
  s.updateColor(self.mImgBtnResetBoard(), s.DESIGN_BUTTON_DOWN_COLOR());
  self.mBtnResetBoard(s.drawOneBitmapOverAnotherSprite(self.mImgBtnResetBoard(), self.mImgBtnResetTop(), 0, 0));
  gvMove(cx, self.mBtnResetBoard(), notepadX, resetY);
  // 13. Fraction buttons: pencils on the three input buttons, a check mark on the close button.
  s.updateColor(self.mImgPencilTop(), s.DESIGN_MAIN_BG_COLOR());
  s.updateColor(self.mImgCheckTop(), s.DESIGN_MAIN_BG_COLOR());
  DisplayObject* normal[4];
  DisplayObject* pressed[4];
  DisplayObject* faces[4] = {self.mImgShowFracLeft(), self.mImgShowFracTop(), self.mImgShowFracBottom(),
                             self.mImgCloseFracBoard()};
  DisplayObject* facesH[4] = {self.mImgShowFracLeftH(), self.mImgShowFracTopH(), self.mImgShowFracBottomH(),
                              self.mImgCloseFracBoardH()};
  for (int i = 0; i < 4; ++i) {
    s.updateColor(faces[i], s.DESIGN_BUTTON_COLOR());
    normal[i] =
        s.drawOneBitmapOverAnotherSprite(faces[i], i == 3 ? self.mImgCheckTop() : self.mImgPencilTop(), 0, 0);
  }
  for (int i = 0; i < 4; ++i) {
    s.updateColor(facesH[i], s.DESIGN_BUTTON_DOWN_COLOR());
    pressed[i] =
        s.drawOneBitmapOverAnotherSprite(facesH[i], i == 3 ? self.mImgCheckTop() : self.mImgPencilTop(), 0, 0);
  }
  self.mBtnFracInputLeft(gvButton(cx, normal[0], pressed[0], pressed[0]));
  self.mBtnFracInputTop(gvButton(cx, normal[1], pressed[1], pressed[1]));
  self.mBtnFracInputBottom(gvButton(cx, normal[2], pressed[2], pressed[2]));
  self.mBtnCloseFracBoard(gvButton(cx, normal[3], pressed[3], pressed[3]));
  gvMove(cx, self.mBtnCloseFracBoard(), notepadX, notepadY);
  s.updateColor(self.mImgResetFracBoard(), s.DESIGN_BUTTON_DOWN_COLOR());
  self.mBtnResetFracBoard(s.drawOneBitmapOverAnotherSprite(self.mImgResetFracBoard(), self.mImgBtnResetTop(), 0, 0));
  gvMove(cx, self.mBtnResetFracBoard(), notepadX, resetY);
  // 14. The five physics games, with their slings.
  self.mPhysx(Physx::make(cx, app_, self));
  self.mSling(self.mPhysx().mSling());
  self.mPhysxGravity(PhysxGravity::make(cx, app_, self));
  self.mSlingGravity(self.mPhysxGravity().mSlingGravity());
  self.mPhysxTrickShot(PhysxTrickShot::make(cx, app_, self));
  self.mSlingTrickShot(self.mPhysxTrickShot().mSlingTrickShot());
  self.mPhysxAirShot(PhysxAirShot::make(cx, app_, self));
  self.mSlingAirShot(self.mPhysxAirShot().mSling());
  self.mPhysxMathAttack(PhysxMathAttack::make(cx, app_, self));
  self.mSlingMathAttack(self.mPhysxMathAttack().mSling());
  cx.call(self, "addChild"_name, self.mPhysx());
  cx.call(self, "addChild"_name, self.mPhysxGravity());
  cx.call(self, "addChild"_name, self.mPhysxTrickShot());
  cx.call(self, "addChild"_name, self.mPhysxAirShot());
  cx.call(self, "addChild"_name, self.mPhysxMathAttack());
  // 15. The strip right of the math-shot game, and the progress bar.
  ScriptValue strip = cx.construct(cx.lex("pryle.display::BitmapData"_name), 200, 800, false, s.DESIGN_MAIN_BG_COLOR());
  self.mImgExtraBg(static_cast<DisplayObject*>(valueObject(cx.construct(cx.lex("pryle.display::Bitmap"_name), strip))));
  gvMove(cx, self.mImgExtraBg(), app_.GAME_WIDTH() + 300, 0);
  cx.call(self, "addChild"_name, self.mImgExtraBg());
  cx.call(self, "addChild"_name, self.mProgressBar());
  // 16. The boards overhang the design area by 100 on every side.
  for (ScriptObject* board : {static_cast<ScriptObject*>(self.mBoard()), static_cast<ScriptObject*>(self.mFracBoardTop()),
                              static_cast<ScriptObject*>(self.mFracBoardBottom()),
                              static_cast<ScriptObject*>(self.mFracBoardLeft())}) {
    gvMove(cx, board, -100, -100);
    cx.call(self, "addChild"_name, board);
    gvShow(cx, board, false);
  }
  // 17. The slings, once.
  self.mSling().setupSling();
  self.mSlingAirShot().setupSling();
  self.mSlingMathAttack().setupSling();
  self.mSlingGravity().setupSling();
  self.mSlingTrickShot().setupSling();
  // 18. Back button and hint.
  cx.call(self, "addChild"_name, self.mBtnBack());
  cx.set(self.mImgHint(), "smoothing"_name, true);
  gvShow(cx, self.mImgHint(), false);
  cx.call(self, "addChild"_name, self.mImgHint());
  // 19. Split-bird button: a rounded plate with an arrow and four birds.
  ScriptValue split = cx.construct(cx.lex("pryle.display::Sprite"_name));
  self.mBtnSplitBird(static_cast<DisplayObject*>(valueObject(split)));
  ScriptValue g = cx.get(split, "graphics"_name);
  cx.call(g, "lineStyle"_name, s.DESIGN_BUTTON_BORDER_THICKNESS(), s.DESIGN_SPLIT_BUTTON_BORDER_COLOR(), 1.0, false,
          "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
  cx.call(g, "beginFill"_name, s.DESIGN_SPLIT_BUTTON_COLOR(), 1.0);
  cx.call(g, "drawRoundRect"_name, 0, 0, 172, 89, s.DESIGN_BUTTON_BORDER_RADIUS());
  cx.call(g, "endFill"_name);
  double splitH = cx.toNumber(cx.get(split, "height"_name)), splitW = cx.toNumber(cx.get(split, "width"_name));
  gvMove(cx, self.mBtnSplitBird(), 10, self.mSling().mSlingY() - splitH - 30);
  DisplayObject* birds[4] = {self.mBtnSplitBird1(), self.mBtnSplitBird2(), self.mBtnSplitBird3(),
                             self.mBtnSplitBird4()};
  for (DisplayObject* bird : birds) cx.set(bird, "smoothing"_name, true);
  cx.set(self.mBtnSplitBirdTop(), "smoothing"_name, true);
  double birdY = (splitH - gvNumber(cx, self.mBtnSplitBird1(), "height"_name)) * 0.5 - 2;
  gvMove(cx, self.mBtnSplitBird1(), 30, birdY);
  gvMove(cx, self.mBtnSplitBird2(), 124, birdY - 27);
  gvMove(cx, self.mBtnSplitBird3(), 124, birdY);
  gvMove(cx, self.mBtnSplitBird4(), 124, birdY + 27);
  s.updateColor(self.mBtnSplitBirdTop(), s.DESIGN_MAIN_BG_COLOR());
  gvMove(cx, self.mBtnSplitBirdTop(), splitW * 0.5 - gvNumber(cx, self.mBtnSplitBirdTop(), "width"_name) * 0.5 - 2,
         splitH * 0.5 - gvNumber(cx, self.mBtnSplitBirdTop(), "height"_name) * 0.5);
  cx.call(split, "addChild"_name, self.mBtnSplitBirdTop());
  for (DisplayObject* bird : birds) cx.call(split, "addChild"_name, bird);
  cx.call(self, "addChild"_name, split);
  gvShow(cx, self.mBtnSplitBird(), false);
  // 20. Split wheel.
  self.prepareSplitWheelButtons();
  // 21, 22. Board reset button; the notepad.
  cx.call(self, "addChild"_name, self.mBtnResetBoard());
  self.mNotepad(Notepad::make(cx, app_));
  gvMove(cx, self.mNotepad(), -300, -100);
  cx.call(self, "addChild"_name, self.mNotepad());
  gvShow(cx, self.mNotepad(), false);
  // 23. The top-right buttons and the fraction buttons, hidden.
  for (ScriptObject* b : {gvObject(self.mBtnShowNotepad()), gvObject(self.mBtnHideNotepad()),
                          gvObject(self.mBtnResetNotepad()), static_cast<ScriptObject*>(self.mBtnClock())}) {
    cx.call(self, "addChild"_name, b);
  }
  for (ScriptObject* b : {gvObject(self.mBtnShowNotepad()), gvObject(self.mBtnHideNotepad()),
                          gvObject(self.mBtnResetNotepad()), static_cast<ScriptObject*>(self.mBtnClock())}) {
    gvShow(cx, b, false);
  }
  ScriptObject* fraction[5] = {self.mBtnFracInputLeft(), self.mBtnFracInputTop(), self.mBtnFracInputBottom(),
                               self.mBtnCloseFracBoard(), self.mBtnResetFracBoard()};
  for (ScriptObject* b : fraction) cx.call(self, "addChild"_name, b);
  for (ScriptObject* b : fraction) gvShow(cx, b, false);
  cx.call(self, "addChild"_name, self.mBtnRecreateLevel());
  gvShow(cx, self.mBtnRecreateLevel(), false);
  // 24. The result panels, centred at y 200.
  self.mYouWonPanel(YouWon::make(cx, self, app_.mGameEngine()));
  gvMove(cx, self.mYouWonPanel(), app_.GAME_WIDTH() * 0.5 - gvNumber(cx, self.mYouWonPanel(), "width"_name) * 0.5, 200);
  gvShow(cx, self.mYouWonPanel(), false);
  cx.call(self, "addChild"_name, self.mYouWonPanel());
  self.mYouLostPanel(YouLost::make(cx, self));
  gvMove(cx, self.mYouLostPanel(), app_.GAME_WIDTH() * 0.5 - gvNumber(cx, self.mYouLostPanel(), "width"_name) * 0.5, 200);
  gvShow(cx, self.mYouLostPanel(), false);
  cx.call(self, "addChild"_name, self.mYouLostPanel());
  // 25. The three 2000 ms delays; and the recogniser's time-out.
  ScriptValue timerClass = cx.lex("pryle.utils::Timer"_name);
  auto timer = [&](PoolName listener) {
    ScriptValue t = cx.construct(timerClass, 2000, 1);
    cx.call(t, "addEventListener"_name, "timer"_str, cx.get(self, listener), false, 0, false);
    return static_cast<events::TimerObject*>(valueObject(t));
  };
  self.mYouLostTimer(timer("onYouLostTimer"_name));
  self.mYouWonTimer(timer("onYouWonTimer"_name));
  self.mShowNextTaskTimer(timer("onShowNextTask"_name));
  ScriptValue timeout = cx.construct(timerClass, GameView::RECOGNITION_TIMEOUT, 1);
  cx.call(timeout, "addEventListener"_name, "timer"_str, cx.get(self, "onRecognitionTimeout"_name), false, 0, false);
  self.mRecognitionTimer(static_cast<events::TimerObject*>(valueObject(timeout)));
}

void GameView_activate(GameView self, uint32_t level_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  Main app = self.mApp();
  // 1, 2. The current screen; the background of the game.
  app.mCurrentView(app.VIEW_GAME());
  gvShow(cx, app.mImgBgColor(), false);
  if (s.DESIGN_USE_CUTOM_BITMAP_BACKGROUND()) gvShow(cx, app.mImgBgCustom(), false);
  gvShow(cx, app.mImgBgSky(), false);
  gvShow(cx, s.USE_GLOBAL_BACKGROUND() ? app.mImgBgColor() : app.mImgBgSky(), true);
  // 3. The game of this kind, and the bars it needs.
  auto games = [&](bool shot, bool gravity, bool trick, bool air, bool attack, bool bar, bool strip) {
    cx.set(self.mPhysx(), "visible"_name, shot);
    cx.set(self.mPhysxGravity(), "visible"_name, gravity);
    cx.set(self.mPhysxTrickShot(), "visible"_name, trick);
    cx.set(self.mPhysxAirShot(), "visible"_name, air);
    cx.set(self.mPhysxMathAttack(), "visible"_name, attack);
    cx.set(self.mProgressBar(), "visible"_name, bar);
    gvShow(cx, self.mImgExtraBg(), strip);
    // The ground strip belongs to the air-shot and math-attack games, which show it again below; a game that
    // follows one of them on this screen must not stand on it.
    gvShow(cx, app.mImgBgBottom(), false);
  };
  if (s.USE_MATH_SHOT()) {
    games(true, false, false, false, false, false, true);
  } else if (s.USE_MATH_GRAVITY()) {
    games(false, true, false, false, false, true, false);
    cx.call(self, "setChildIndex"_name, self.mPhysxGravity(), 1);
  } else if (s.USE_MATH_TRICK_SHOT()) {
    games(false, false, true, false, false, true, false);
    cx.call(self, "setChildIndex"_name, self.mPhysxTrickShot(), 1);
  } else if (s.USE_MATH_TRAINER()) {
    games(false, false, false, false, false, true, false);
  } else if (s.USE_MATH_AIR_SHOT()) {
    games(false, false, false, true, false, true, false);
    gvShow(cx, app.mImgBgBottom(), true);
  } else if (s.USE_MATH_ATTACK()) {
    games(false, false, false, false, true, false, false);
    gvShow(cx, app.mImgBgBottom(), true);
  }
  // 4. The buttons of a fresh task.
  gvShow(cx, self.mBtnResetBoard(), false);
  gvShow(cx, self.mBtnBack(), true);
  for (ScriptObject* o : {static_cast<ScriptObject*>(self.mNotepad()), gvObject(self.mBtnShowNotepad()),
                          gvObject(self.mBtnHideNotepad()), gvObject(self.mBtnResetNotepad()),
                          static_cast<ScriptObject*>(self.mBtnClock())}) {
    gvShow(cx, o, false);
  }
  gvShow(cx, self.mBtnShowNotepad(), true);
  // 5, 6. The clock beside the notepad button; a more transparent pad over a running game.
  bool slowable = s.USE_MATH_SHOT() || s.USE_MATH_ATTACK();
  if (slowable) {
    gvMove(cx, self.mBtnClock(),
           gvNumber(cx, self.mBtnShowNotepad(), "x"_name) - gvNumber(cx, self.mBtnShowNotepad(), "width"_name) - 5,
           gvNumber(cx, self.mBtnShowNotepad(), "y"_name));
  }
  cx.set(self.mNotepad(), "alpha"_name, slowable ? 0.85 : 0.94);
  // 7. Every board hidden and quiet, the fraction controls hidden and forgotten.
  for (ScriptObject* b : {static_cast<ScriptObject*>(self.mBoard()), static_cast<ScriptObject*>(self.mFracBoardTop()),
                          static_cast<ScriptObject*>(self.mFracBoardBottom()),
                          static_cast<ScriptObject*>(self.mFracBoardLeft())}) {
    gvShow(cx, b, false);
  }
  self.mBoard().deactivateKeepAlive();
  self.mFracBoardBottom().deactivateKeepAlive();
  self.mFracBoardLeft().deactivateKeepAlive();
  self.mFracBoardTop().deactivateKeepAlive();
  for (ScriptObject* b : {gvObject(self.mBtnFracInputLeft()), gvObject(self.mBtnFracInputTop()),
                          gvObject(self.mBtnFracInputBottom()), gvObject(self.mBtnCloseFracBoard()),
                          gvObject(self.mBtnResetFracBoard())}) {
    gvShow(cx, b, false);
  }
  self.mVisibleFracInputTop(false);
  self.mVisibleFracInputBottom(false);
  self.mVisibleFracInputLeft(false);
  self.mVisibleFracResetTop(false);
  self.mVisibleFracResetBottom(false);
  self.mVisibleFracResetLeft(false);
  // 8. The boards of this input mode, empty.
  if (s.USE_MULTI_BOARD_INPUT()) {
    self.mFracBoardBottom().resetBoard();
    self.mFracBoardLeft().resetBoard();
    self.mFracBoardTop().resetBoard();
  } else {
    gvShow(cx, self.mBoard(), !self.mRecogniserMissing());
    self.mBoard().resetBoard();
    self.mBoard().activateKeepAlive();
  }
  // Without a recogniser nothing written is read: the notice takes the board's place.
  if (self.mRecogniserNotice()) gvShow(cx, self.mRecogniserNotice(), self.mRecogniserMissing());
  // 9. Shown, listening, with the first task.
  cx.set(self, "visible"_name, true);
  self.enableInteractivity();
  self.showTask(true);
  self.hideYouLostPanel();
  self.hideYouWonPanel();
  // 10, 11. The level, and the game of this kind started on it.
  self.mCurrentGameLevel(level_);
  startGameOfKind(self, s, app.mGameEngine(), level_);
  // 12.
  gvShow(cx, self.mBtnRecreateLevel(), false);
}

void GameView_deactivate(GameView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  Main app = self.mApp();
  gvShow(cx, app.mImgBgColor(), false);
  if (s.DESIGN_USE_CUTOM_BITMAP_BACKGROUND()) gvShow(cx, app.mImgBgCustom(), false);
  gvShow(cx, app.mImgBgSky(), false);
  gvShow(cx, app.mImgBgBottom(), false);
  gvShow(cx, s.DESIGN_USE_CUTOM_BITMAP_BACKGROUND() ? app.mImgBgCustom() : app.mImgBgColor(), true);
  self.disableInteractivity();
  self.mBoard().deactivateKeepAlive();
  self.mFracBoardBottom().deactivateKeepAlive();
  self.mFracBoardLeft().deactivateKeepAlive();
  self.mFracBoardTop().deactivateKeepAlive();
  for (ScriptObject* b : {static_cast<ScriptObject*>(self.mBoard()), static_cast<ScriptObject*>(self.mFracBoardTop()),
                          static_cast<ScriptObject*>(self.mFracBoardBottom()),
                          static_cast<ScriptObject*>(self.mFracBoardLeft())}) {
    gvShow(cx, b, false);
  }
  cx.set(self, "visible"_name, false);
}

// ---- The task flow ----

void GameView_setNextTask(GameView self, MethodEnv* env) {
  AotBody cx(env);
  gvTrace(cx, "setNextTask()"_str);
  self.mTaskRenderer().step2HideTask();
  self.mTaskManager().step3GenerateTask();
  self.mTaskRenderer().step4PrepareConfiguredTaskForDisplay();
}

void GameView_showTask(GameView self, bool enableInput_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  self.mCurrentTaskCorrectlyAndwered(false);
  self.mDontEnableFracInputButtonsOnStep5(s.USE_MULTI_BOARD_INPUT() && !enableInput_);
  self.mShowFracInputTopOnEnableAnswerInput(false);
  self.mShowFracInputBottomOnEnableAnswerInput(false);
  self.mShowFracInputLeftOnEnableAnswerInput(false);
  self.mTaskRenderer().step5ShowTask();
  if (enableInput_ && !s.USE_MULTI_BOARD_INPUT()) self.mBoard().enablePainting();
  self.mNewTaskShown(true);
  // The notes of the last task are wiped when the pad next opens: a hidden pad lets its pixels go now.
  if (self.mNotepad().mSomethingPainted() && !gvVisible(cx, self.mNotepad())) self.mNotepad().resetBoard();
  gvShow(cx, self.mBtnShowNotepad(), true);
  if (s.USE_MATH_GRAVITY() || s.USE_MATH_TRICK_SHOT()) {
    if (!s.USE_MULTI_BOARD_INPUT() && !self.mRecogniserMissing()) gvShow(cx, self.mBoard(), true);
    if (s.USE_MATH_GRAVITY()) cx.set(self.mPhysxGravity(), "alpha"_name, 0.3);
    if (s.USE_MATH_TRICK_SHOT()) cx.set(self.mPhysxTrickShot(), "alpha"_name, 0.3);
  }
}

void GameView_enableAnswerInput(GameView self, MethodEnv* env) {
  AotBody cx(env);
  if (AppSettingsClass::of(cx).USE_MULTI_BOARD_INPUT()) {
    if (self.mShowFracInputTopOnEnableAnswerInput()) gvShow(cx, self.mBtnFracInputTop(), true);
    if (self.mShowFracInputBottomOnEnableAnswerInput()) gvShow(cx, self.mBtnFracInputBottom(), true);
    if (self.mShowFracInputLeftOnEnableAnswerInput()) gvShow(cx, self.mBtnFracInputLeft(), true);
    self.mShowFracInputTopOnEnableAnswerInput(false);
    self.mShowFracInputBottomOnEnableAnswerInput(false);
    self.mShowFracInputLeftOnEnableAnswerInput(false);
  } else {
    self.mBoard().enablePainting();
  }
}

// The answer-accepted sequence, after a right answer on the handwriting board or on the fraction boards.
void GameView_answerAccepted(GameView self, bool handwriting_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  // 1.
  gvShow(cx, self.mBtnShowNotepad(), false);
  // 2, 3. The game reloads; the shooting games count towards the time warp.
  bool countWarp = false;
  if (s.USE_MATH_SHOT()) {
    self.mSling().reloadBird();
    countWarp = true;
  } else if (s.USE_MATH_GRAVITY()) {
    self.mPhysxGravity().createLevel();
    self.mSlingGravity().reloadBird();
    if (handwriting_) gvShow(cx, self.mBoard(), false);
    cx.set(self.mPhysxGravity(), "alpha"_name, 1);
  } else if (s.USE_MATH_TRICK_SHOT()) {
    self.mPhysxTrickShot().createLevel();
    self.mSlingTrickShot().reloadBird();
    if (handwriting_) gvShow(cx, self.mBoard(), false);
    cx.set(self.mPhysxTrickShot(), "alpha"_name, 1);
  } else if (s.USE_MATH_AIR_SHOT()) {
    self.mSlingAirShot().reloadBird();
  } else if (s.USE_MATH_ATTACK()) {
    self.mSlingMathAttack().reloadBird();
    countWarp = true;
  }
  if (countWarp) {
    self.mCorrectAnswerCount(self.mCorrectAnswerCount() + 1);
    if (!gvVisible(cx, self.mBtnClock()) && !self.mTimeWarpActive() &&
        self.mCorrectAnswerCount() >= self.mCorrectAnswersToUnlockTimeWarp()) {
      self.mCorrectAnswerCount(0);
      self.mCorrectAnswersToUnlockTimeWarp(self.mCorrectAnswersToUnlockTimeWarp() + 1);
      self.showClockButton();
    }
  }
  // 4. Later answers of this task are dropped.
  self.mCurrentTaskCorrectlyAndwered(true);
  // 5. The trainer pauses before the next task; the games show theirs when they need it.
  if (s.USE_MATH_TRAINER()) {
    self.mProgressBar().questionAnswered();
    // The level is recorded when its last answer is judged, so that leaving during the pause keeps it.
    if (self.mProgressBar().allTasksCompleted()) self.mApp().mGameEngine().levelCompleted(self.mCurrentGameLevel());
    cx.call(self.mShowNextTaskTimer(), "start"_name);
  } else {
    self.setNextTask();
  }
}

void GameView_onShowNextTask(GameView self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  if (self.mProgressBar().allTasksCompleted()) {
    // The won panel at once; the level was recorded with its last answer.
    self.stopGame();
    self.showLevelWon();
  } else {
    self.setNextTask();
    self.showTask(true);
  }
}

void GameView_restart(GameView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  Main app = self.mApp();
  // 1.
  app.mSoundManager().playClick();
  self.mTaskManager().resetDontRepeatArray();
  self.setNextTask();
  // 2.
  self.mBoard().activateKeepAlive();
  gvShow(cx, self.mBtnResetBoard(), false);
  gvShow(cx, self.mBtnBack(), true);
  for (ScriptObject* o : {static_cast<ScriptObject*>(self.mNotepad()), gvObject(self.mBtnShowNotepad()),
                          gvObject(self.mBtnHideNotepad()), gvObject(self.mBtnResetNotepad()),
                          static_cast<ScriptObject*>(self.mBtnClock())}) {
    gvShow(cx, o, false);
  }
  gvShow(cx, self.mBtnShowNotepad(), true);
  // 3.
  self.showTask(true);
  // 4. The game of this kind from the start of the same level.
  startGameOfKind(self, s, app.mGameEngine(), self.mCurrentGameLevel());
}

void GameView_stopGame(GameView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  // 1. The boards stop; the fraction boards keep their writing.
  if (s.USE_MULTI_BOARD_INPUT()) {
    self.mFracBoardBottom().deactivateKeepAlive();
    self.mFracBoardLeft().deactivateKeepAlive();
    self.mFracBoardTop().deactivateKeepAlive();
    for (ScriptObject* o : {static_cast<ScriptObject*>(self.mFracBoardTop()),
                            static_cast<ScriptObject*>(self.mFracBoardBottom()),
                            static_cast<ScriptObject*>(self.mFracBoardLeft()), gvObject(self.mBtnFracInputLeft()),
                            gvObject(self.mBtnFracInputTop()), gvObject(self.mBtnFracInputBottom()),
                            gvObject(self.mBtnCloseFracBoard()), gvObject(self.mBtnResetFracBoard())}) {
      gvShow(cx, o, false);
    }
    self.mCurrentFracBoard(GameView::FRAC_BOARD_NONE);
  } else {
    self.mBoard().deactivateKeepAlive();
    self.mBoard().disablePainting();
    self.mBoard().resetBoard();
  }
  // 2. No answer is awaited any more.
  cx.call(self.mRecognitionTimer(), "reset"_name);
  self.mTaskRenderer().step2HideTask();
  gvShow(cx, self.mBtnResetBoard(), false);
  // 3. The game stops; a pending next task of the trainer is cancelled.
  if (s.USE_MATH_SHOT()) {
    self.mPhysx().stopPhysics();
    self.hideClockButton();
    self.mTimeWarpActive(false);
  } else if (s.USE_MATH_GRAVITY()) {
    self.mPhysxGravity().stopPhysics();
  } else if (s.USE_MATH_TRICK_SHOT()) {
    self.mPhysxTrickShot().stopPhysics();
  } else if (s.USE_MATH_AIR_SHOT()) {
    self.mPhysxAirShot().stopPhysics();
  } else if (s.USE_MATH_ATTACK()) {
    self.mPhysxMathAttack().stopPhysics();
    self.hideClockButton();
    self.mTimeWarpActive(false);
  } else if (s.USE_MATH_TRAINER()) {
    cx.call(self.mShowNextTaskTimer(), "reset"_name);
  }
  // 4.
  gvShow(cx, self.mBtnBack(), true);
  for (ScriptObject* o : {static_cast<ScriptObject*>(self.mNotepad()), gvObject(self.mBtnShowNotepad()),
                          gvObject(self.mBtnHideNotepad()), gvObject(self.mBtnResetNotepad()),
                          gvObject(self.mBtnRecreateLevel())}) {
    gvShow(cx, o, false);
  }
}

namespace {

// The level map, shown again when the exercise screen is left.
void gvShowLevelMap(AotBody&, Main app) {
  if (MainView map = app.mMainView(); map.raw()) map.activate();
}

}  // namespace

void GameView_goBackToMainMenu(GameView self, MethodEnv* env) {
  AotBody cx(env);
  if (!self.mApp().mGameEngine().mFirstBirdLaunched()) self.hideHint();
  self.stopGame();
  self.hideYouLostPanel();
  self.hideYouWonPanel();
  self.deactivate();
  gvShowLevelMap(cx, self.mApp());
}

void GameView_onBackButtonClick(GameView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  GameEngine engine = self.mApp().mGameEngine();
  // 1. A development switch: leaving counts as completing.
  if (s.INCREMENT_PROGRESS_ON_RETURN_TO_MAIN()) engine.levelCompleted(self.mCurrentGameLevel());
  // 2. The hint goes unless the game's first success has been reached.
  if ((s.USE_MATH_SHOT() || s.USE_MATH_AIR_SHOT() || s.USE_MATH_ATTACK()) && !engine.mFirstBirdLaunched()) {
    self.hideHint();
  } else if (s.USE_MATH_GRAVITY() && !engine.mFirstGravityCompleted()) {
    self.hideHint();
  } else if (s.USE_MATH_TRICK_SHOT() && !engine.mFirstTrickShotCompleted()) {
    self.hideHint();
  }
  // 3.
  self.mApp().mSoundManager().playClick();
  self.stopGame();
  self.hideYouLostPanel();
  self.hideYouWonPanel();
  self.deactivate();
  gvShowLevelMap(cx, self.mApp());
}

// ---- The recogniser channel ----

void GameView_setupWorker(GameView self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue worker = cx.box(static_cast<ScriptObject*>(self.mApp().mVCWorker()));
  ScriptValue current = cx.get(cx.lex("pryle.system::Worker"_name), "current"_name);
  // 1-3. Both channels, published to the worker under their names.
  ScriptValue toMain = cx.call(worker, "createMessageChannel"_name, current);
  ScriptValue toWorker = cx.call(current, "createMessageChannel"_name, worker);
  self.mWorkerToMain(static_cast<workers::MessageChannelObject*>(valueObject(toMain)));
  self.mMainToWorker(static_cast<workers::MessageChannelObject*>(valueObject(toWorker)));
  cx.call(worker, "setSharedProperty"_name, "workerToMain"_str, toMain);
  cx.call(worker, "setSharedProperty"_name, "mainToWorker"_str, toWorker);
  // 4, 5. Every answer arrives as "channelMessage"; the worker starts.
  cx.call(toMain, "addEventListener"_name, "channelMessage"_str, cx.get(self, "onRecognitionComplete"_name), false,
          0, false);
  cx.call(worker, "start"_name);
}

// The recogniser worker could not be loaded or started: answers would never be read. The screen says so in the
// board's place, and the board stays hidden; the rest of the screen (the back button, the notepad, the games)
// works as before.
void GameView_recogniserUnavailable(GameView self, MethodEnv* env) {
  AotBody cx(env);
  self.mRecogniserMissing(true);
  if (!self.mRecogniserNotice()) {
    constexpr double kWidth = 760;
    Main app = self.mApp();
    String* text = cx.concat({"Written answers cannot be read: the handwriting recogniser of the app "_str,
                              "could not be loaded. Installing the app again brings it back."_str});
    self.mRecogniserNotice(AppSettingsClass::of(cx).drawNotice(text, kWidth, 30));
    ScriptObject* notice = self.mRecogniserNotice();
    gvMove(cx, notice, (app.GAME_WIDTH() - kWidth) * 0.5, app.GAME_HEIGHT() * 0.55);
    gvShow(cx, notice, false);
    cx.call(self, "addChild"_name, notice);
  }
  // A level already open changes at once.
  if (gvVisible(cx, self)) {
    gvShow(cx, self.mBoard(), false);
    for (ScriptObject* b : {static_cast<ScriptObject*>(self.mFracBoardTop()),
                            static_cast<ScriptObject*>(self.mFracBoardBottom()),
                            static_cast<ScriptObject*>(self.mFracBoardLeft())}) {
      gvShow(cx, b, false);
    }
    gvShow(cx, self.mRecogniserNotice(), true);
  }
}

// A board has sent an area list: an answer is due within the time-out. A later list restarts the wait.
void GameView_recognitionRequested(GameView self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self.mRecognitionTimer(), "reset"_name);
  cx.call(self.mRecognitionTimer(), "start"_name);
}

void GameView_onRecognitionTimeout(GameView self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  // Waiting for ever would tell the child nothing. The board stays enabled and its reset button is
  // offered, so the child can write again; a late answer is still graded.
  gvTrace(cx, "GameView: the recogniser has not answered; the board stays open for another try"_str);
  if (!self.mCurrentTaskCorrectlyAndwered() && cx.get(self, "visible"_name) == kTrueValue) {
    gvShow(cx, AppSettingsClass::of(cx).USE_MULTI_BOARD_INPUT() ? gvObject(self.mBtnResetFracBoard())
                                                                : gvObject(self.mBtnResetBoard()),
           true);
  }
}

void GameView_onRecognitionComplete(GameView self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue channel = cx.box(static_cast<ScriptObject*>(self.mWorkerToMain()));
  // 1, 2. One answer per event, taken as an Array.
  if (cx.get(channel, "messageAvailable"_name) != kTrueValue) return;
  ScriptValue message = cx.call(channel, "receive"_name, false);
  cx.call(self.mRecognitionTimer(), "reset"_name);
  ArrayObject* answer = isObjectValue(message) && valueObject(message)->asArrayObject()
                            ? static_cast<ArrayObject*>(valueObject(message)->asArrayObject())
                            : nullptr;
  // Index 0 of anything but an Array would fail inside the listener.
  if (!answer) {
    gvTrace(cx, "GameView: the recogniser's answer is not an Array; it is ignored"_str);
    return;
  }
  // 3. Nothing is graded behind a result panel.
  if (gvVisible(cx, self.mYouLostPanel()) || gvVisible(cx, self.mYouWonPanel())) return;
  AppSettingsClass s = AppSettingsClass::of(cx);
  // 4. Fraction boards: the display keeps the part for the open board; closing the board grades.
  if (s.USE_MULTI_BOARD_INPUT()) {
    gvShow(cx, self.mBtnResetFracBoard(), true);
    self.mTaskRenderer().step8SetAnswerValue(answer, false, false);
    return;
  }
  // 5. A solved task takes no more answers.
  if (self.mCurrentTaskCorrectlyAndwered()) return;
  // 6. Not a number: shown as wrong, not graded.
  if (cx.toInt(cx.at(message, 0)) == 10) {
    gvShow(cx, self.mBtnResetBoard(), true);
    self.mTaskRenderer().step8SetAnswerValue(answer, true, false);
    self.mTaskRenderer().step9SetFinalPositionAndShowAnswer();
    return;
  }
  // 7, 8. Graded by the manager; a wrong answer leaves the board as it is.
  bool correct = self.mTaskManager().step4ProcessAnswer(answer);
  self.mTaskRenderer().step9SetFinalPositionAndShowAnswer();
  if (!correct) {
    gvShow(cx, self.mBtnResetBoard(), true);
    return;
  }
  // 9.
  self.mBoard().disablePainting();
  self.mBoard().resetBoard();
  gvShow(cx, self.mBtnResetBoard(), false);
  self.answerAccepted(true);
}

}  // namespace qz::abc_app
