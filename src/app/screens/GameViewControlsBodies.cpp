// Compiled bodies of GameView's controls: the notepad and the fraction boards, the mini-game controls (split bird,
// split wheel, time warp, hint, recreate level, result panels), the listeners of a shown screen, the Back key and
// the buttons pinned to the edges of the visible area.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/BitmapSprite.h"
#include "app/Board.h"
#include "app/FractionBoard.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/ITaskManager.h"
#include "app/ITaskRenderer.h"
#include "app/Main.h"
#include "app/Notepad.h"
#include "app/Physx.h"
#include "app/PhysxAirShot.h"
#include "app/PhysxGravity.h"
#include "app/PhysxMathAttack.h"
#include "app/PhysxTrickShot.h"
#include "app/SoundManager.h"
#include "vm/builtins/array/ArrayObject.h"
#include "app/AI.h"
#include "app/YouWon.h"
#include "app/YouLost.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;

namespace {

// Converts typed handles such as mBtnResetBoard() and mBtnResetFracBoard() to one common pointer
// type, so that both arms of a conditional, or all entries of a braced list, agree in type.
ScriptObject* gcObject(ScriptObject* o) { return o; }
void gcShow(AotBody& cx, ScriptObject* o, bool visible) { cx.set(o, "visible"_name, visible); }
// Compares with the boolean true value itself, so an undefined or merely truthy property counts as
// hidden.
bool gcVisible(AotBody& cx, ScriptObject* o) { return cx.get(o, "visible"_name) == kTrueValue; }
double gcNumber(AotBody& cx, ScriptObject* o, PoolName n) { return cx.toNumber(cx.get(o, n)); }

// Maps a board id to its handle. FRAC_BOARD_NONE and unknown ids give a handle around nullptr, so
// callers must pass a real board or test for NONE first, as processFractionInput does.
FractionBoard gcFractionBoard(GameView self, uint32_t which) {
  switch (which) {
    case GameView::FRAC_BOARD_TOP: return self.mFracBoardTop();
    case GameView::FRAC_BOARD_BOTTOM: return self.mFracBoardBottom();
    case GameView::FRAC_BOARD_LEFT: return self.mFracBoardLeft();
    default: return FractionBoard(nullptr);
  }
}

}  // namespace

// ---- Notepad ----

void GameView_onShowNotepadClick(GameView self, events::MouseEventObject*, MethodEnv* env) {
  // Opens the pad over the task. onHideNotepadClick undoes each step, relying on the flags that
  // hideInputButtons and the clock step below leave behind, so a change to one handler needs its
  // counterpart in the other.
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  // 1, 2.
  gcShow(cx, self.mNotepad(), true);
  self.mNotepad().enablePainting();
  gcShow(cx, self.mBtnHideNotepad(), true);
  self.hideInputButtons(true);
  // 3. Notes of an earlier task are wiped; those of this task stay and may be cleared.
  if (self.mNotepad().mSomethingPainted()) {
    // mNewTaskShown is true only for the first opening after it was set, since it is cleared
    // below. On that opening a painted pad is wiped and its reset button stays hidden; on later
    // openings the drawing stays and the button appears. An unpainted pad needs neither.
    if (self.mNewTaskShown()) {
      self.mNotepad().resetBoard();
    } else {
      gcShow(cx, self.mBtnResetNotepad(), true);
    }
  }
  // 4.
  self.mNewTaskShown(false);
  self.mApp().mSoundManager().playClick();
  // 5. The shooting games run slowed down while the pad is open.
  if (s.USE_MATH_SHOT() || s.USE_MATH_ATTACK()) {
    self.manualStartTimeWarp();
    // The clock's state has to be read before the next line hides it. In the other order the flag
    // would always be false and the clock would not come back when the pad closes.
    self.mShowClockButtonOnHidingNotepad(gcVisible(cx, self.mBtnClock()));
    gcShow(cx, self.mBtnClock(), false);
  }
}

void GameView_onHideNotepadClick(GameView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  // Brings back the controls that were visible when the pad opened, and in any case the notepad
  // and back buttons.
  self.restoreInputButtons();
  gcShow(cx, self.mNotepad(), false);
  self.mNotepad().disablePainting();
  gcShow(cx, self.mBtnHideNotepad(), false);
  gcShow(cx, self.mBtnResetNotepad(), false);
  self.mApp().mSoundManager().playClick();
  if (s.USE_MATH_SHOT() || s.USE_MATH_ATTACK()) {
    self.manualEndTimeWarp();
    // Shows the clock only if it was on screen when the pad opened; a clock that had already been
    // used or was never offered stays hidden.
    gcShow(cx, self.mBtnClock(), self.mShowClockButtonOnHidingNotepad());
  }
}

void GameView_onResetNotepadClick(GameView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  self.mNotepad().resetBoard();
  gcShow(cx, self.mBtnResetNotepad(), false);
}

// Clears the screen for the notepad or a fraction board and records what was visible, for
// restoreInputButtons. The two calls must alternate: a second hide without a restore between them
// finds the controls already hidden, records false for all four, and the later restore leaves them
// out.
void GameView_hideInputButtons(GameView self, bool hideBack_, MethodEnv* env) {
  AotBody cx(env);
  // 1.
  self.mShowResetBoardOnReturnFromNotepad(false);
  // The flags are cleared first because the checks below only ever set them to true. A value left
  // from an earlier opening would otherwise bring back a button that was not visible this time.
  self.mVisibleFracInputTop(false);
  self.mVisibleFracInputBottom(false);
  self.mVisibleFracInputLeft(false);
  // 2, 3. Each visible control is hidden and remembered.
  if (gcVisible(cx, self.mBtnResetBoard())) {
    gcShow(cx, self.mBtnResetBoard(), false);
    self.mShowResetBoardOnReturnFromNotepad(true);
  }
  if (gcVisible(cx, self.mBtnFracInputTop())) {
    gcShow(cx, self.mBtnFracInputTop(), false);
    self.mVisibleFracInputTop(true);
  }
  if (gcVisible(cx, self.mBtnFracInputBottom())) {
    gcShow(cx, self.mBtnFracInputBottom(), false);
    self.mVisibleFracInputBottom(true);
  }
  if (gcVisible(cx, self.mBtnFracInputLeft())) {
    gcShow(cx, self.mBtnFracInputLeft(), false);
    self.mVisibleFracInputLeft(true);
  }
  // 4.
  gcShow(cx, self.mBtnShowNotepad(), false);
  // The notepad and back buttons get no flag, because restoreInputButtons shows both without a
  // condition. The notepad passes true here; the fraction boards pass false and leave the back
  // button usable.
  if (hideBack_) gcShow(cx, self.mBtnBack(), false);
}

// Counterpart of hideInputButtons. It only shows buttons and never hides one, and it leaves the
// flags as they are, so they keep their values until the next hide.
void GameView_restoreInputButtons(GameView self, MethodEnv* env) {
  AotBody cx(env);
  if (self.mShowResetBoardOnReturnFromNotepad()) gcShow(cx, self.mBtnResetBoard(), true);
  if (self.mVisibleFracInputTop()) gcShow(cx, self.mBtnFracInputTop(), true);
  if (self.mVisibleFracInputBottom()) gcShow(cx, self.mBtnFracInputBottom(), true);
  if (self.mVisibleFracInputLeft()) gcShow(cx, self.mBtnFracInputLeft(), true);
  gcShow(cx, self.mBtnShowNotepad(), true);
  gcShow(cx, self.mBtnBack(), true);
}

void GameView_onResetBoardButtonClick(GameView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  gcShow(cx, self.mBtnResetBoard(), false);
  // With several boards this button has no listener (see gcListeners) and the single board is not
  // in use, so mBoard is cleared only in the single-board kind. Any mark for a wrong answer goes
  // together with the writing it refers to.
  if (!AppSettingsClass::of(cx).USE_MULTI_BOARD_INPUT()) {
    self.mTaskRenderer().step10HideIncorrectAnswer();
    self.mBoard().resetBoard();
  }
}

void GameView_deactivateBoardResetButton(GameView self, MethodEnv* env) {
  AotBody cx(env);
  // Each input kind has its own reset button; only the one that belongs to the current setting is
  // hidden.
  gcShow(cx, AppSettingsClass::of(cx).USE_MULTI_BOARD_INPUT() ? gcObject(self.mBtnResetFracBoard())
                                                              : gcObject(self.mBtnResetBoard()),
         false);
}

// ---- Fraction boards ----

void GameView_openFractionBoard(GameView self, uint32_t board_, MethodEnv* env) {
  AotBody cx(env);
  // Without a recogniser the notice stands where the boards would open.
  if (self.mRecogniserMissing()) return;
  FractionBoard board = gcFractionBoard(self, board_);
  // The mVisibleFracReset flags outlive the closing of a board. They are set on closing if the
  // reset button was showing, and cleared when the board is reset or the answer is accepted.
  // Example: the top board is written on and closed, then opened again; its flag is true, so the
  // reset button shows at once.
  bool written = board_ == GameView::FRAC_BOARD_TOP      ? self.mVisibleFracResetTop()
                 : board_ == GameView::FRAC_BOARD_BOTTOM ? self.mVisibleFracResetBottom()
                                                         : self.mVisibleFracResetLeft();
  // 1-5. The back button stays; the board's reset button shows when it holds writing.
  self.mCurrentFracBoard(board_);
  // Must follow the missing-recogniser check above. Returning after this call would leave the
  // input buttons hidden with no board open to bring them back.
  self.hideInputButtons(false);
  gcShow(cx, board, true);
  gcShow(cx, self.mBtnCloseFracBoard(), true);
  board.enablePainting();
  if (written) gcShow(cx, self.mBtnResetFracBoard(), true);
  self.mApp().mSoundManager().playClick();
}

void GameView_onFractionInputTopClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.openFractionBoard(GameView::FRAC_BOARD_TOP);
}

void GameView_onFractionInputBottomClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.openFractionBoard(GameView::FRAC_BOARD_BOTTOM);
}

void GameView_onFractionInputLeftClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.openFractionBoard(GameView::FRAC_BOARD_LEFT);
}

void GameView_onCloseFractionInputClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.processFractionInput();
  self.mApp().mSoundManager().playClick();
}

// Closes the open board, brings the controls back and then tries the answer as a whole. With no
// board open the first part is skipped, but the controls are still restored and the answer is
// still graded.
void GameView_processFractionInput(GameView self, MethodEnv* env) {
  AotBody cx(env);
  // 1. The open board closes; it remembers that it holds writing.
  uint32_t open = self.mCurrentFracBoard();
  if (open != GameView::FRAC_BOARD_NONE) {
    FractionBoard board = gcFractionBoard(self, open);
    board.disablePainting();
    gcShow(cx, board, false);
    // The reset button's visibility is the sign that the open board holds writing, so it must be
    // read before the button is hidden below. The flag is only ever set here; a hidden button does
    // not clear it, as that is done by onResetFractionInputClick.
    if (gcVisible(cx, self.mBtnResetFracBoard())) {
      if (open == GameView::FRAC_BOARD_TOP) self.mVisibleFracResetTop(true);
      if (open == GameView::FRAC_BOARD_BOTTOM) self.mVisibleFracResetBottom(true);
      if (open == GameView::FRAC_BOARD_LEFT) self.mVisibleFracResetLeft(true);
    }
  }
  // 2.
  gcShow(cx, self.mBtnCloseFracBoard(), false);
  gcShow(cx, self.mBtnResetFracBoard(), false);
  self.restoreInputButtons();
  // Cleared before grading, so that on the early return for an unaccepted answer no board counts
  // as open any more.
  self.mCurrentFracBoard(GameView::FRAC_BOARD_NONE);
  // 3. The manager grades the parts its display kept; a wrong fraction keeps every board's writing.
  ArrayObject* none = static_cast<ArrayObject*>(valueObject(cx.newArray()));
  // The empty array stands in for answer parts passed by the caller. On false the method ends here
  // with the written flags intact. Example: numerator and denominator are written and the fraction
  // is wrong; both boards keep their strokes and show their reset button when reopened.
  if (!self.mTaskManager().step4ProcessAnswer(none)) return;
  // 4. The boards that hold writing are cleared, bottom, left, top.
  if (self.mVisibleFracResetBottom()) {
    self.mVisibleFracResetBottom(false);
    self.mFracBoardBottom().resetBoard();
  }
  if (self.mVisibleFracResetLeft()) {
    self.mVisibleFracResetLeft(false);
    self.mFracBoardLeft().resetBoard();
  }
  if (self.mVisibleFracResetTop()) {
    self.mVisibleFracResetTop(false);
    self.mFracBoardTop().resetBoard();
  }
  // 5.
  self.answerAccepted(false);
}

// Wipes only the board that is open and leaves it open for new writing. Its written flag is
// cleared too, otherwise the next opening would show the reset button over an empty board. With
// FRAC_BOARD_NONE no board is touched.
void GameView_onResetFractionInputClick(GameView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  self.mTaskRenderer().step10HideIncorrectAnswer();
  switch (self.mCurrentFracBoard()) {
    case GameView::FRAC_BOARD_TOP:
      self.mVisibleFracResetTop(false);
      self.mFracBoardTop().resetBoard();
      break;
    case GameView::FRAC_BOARD_BOTTOM:
      self.mVisibleFracResetBottom(false);
      self.mFracBoardBottom().resetBoard();
      break;
    case GameView::FRAC_BOARD_LEFT:
      self.mVisibleFracResetLeft(false);
      self.mFracBoardLeft().resetBoard();
      break;
    default:
      break;
  }
  gcShow(cx, self.mBtnResetFracBoard(), false);
}

// ---- Split bird and split wheel ----

void GameView_showSplitBirdButton(GameView self, MethodEnv* env) {
  AotBody cx(env);
  gcShow(cx, self.mBtnSplitBird(), true);
}

void GameView_hideSplitBirdButton(GameView self, MethodEnv* env) {
  AotBody cx(env);
  gcShow(cx, self.mBtnSplitBird(), false);
}

void GameView_onSplitBirdButtonClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.mPhysx().onSplitBirdButtonClick();
}

namespace {

// The eight directions, north first, clockwise: position and rotation around the wheel's centre (950, 658).
struct GcWheelButton {
  double x, y, rotation;
  bool rotated;
};
// The index is the direction number used by gcWheelButton, splitWheelDirection and the eight click
// handlers, so all of them must keep this order. The rotation is index * 45 - 90: index 0 gives
// -90, index 2 gives 0 and index 7 gives 225. The straight directions lie 80 units from the
// centre, the diagonal ones 55 along each axis.
constexpr GcWheelButton kGcWheel[8] = {{950, 578, -90, true}, {1005, 603, -45, true}, {1030, 658, 0, false},
                                       {1005, 713, 45, true}, {950, 738, 90, true},   {895, 713, 135, true},
                                       {870, 658, 180, true}, {895, 603, 225, true}};

// Reads the button stored for a direction by prepareSplitWheelButtons, which must have run before
// the wheel is shown or hidden. Any index outside 0 to 6 gives the last button.
BitmapSprite gcWheelButton(GameView self, int i) {
  switch (i) {
    case 0: return self.mBtnSplitBirdN();
    case 1: return self.mBtnSplitBirdNO();
    case 2: return self.mBtnSplitBirdO();
    case 3: return self.mBtnSplitBirdSO();
    case 4: return self.mBtnSplitBirdS();
    case 5: return self.mBtnSplitBirdSW();
    case 6: return self.mBtnSplitBirdW();
    default: return self.mBtnSplitBirdNW();
  }
}

}  // namespace

// Composes the picture once and creates the eight buttons from it; each button differs only in
// position and rotation. The handles are stored on the view, where the show, hide and tap methods
// pick them up.
void GameView_prepareSplitWheelButtons(GameView self, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // 1-4. One wheel picture: the face, its ring and three birds.
  ScriptValue bird = cx.construct(objectToValue(assets.BirdSplitWheel()));
  ScriptValue wheel = cx.construct(objectToValue(assets.ImgBtnSplitWheel()));
  ScriptValue pixels = cx.get(wheel, "bitmapData"_name);
  ScriptValue matrixClass = cx.lex("pryle.geom::Matrix"_name);
  ScriptValue m = cx.construct(matrixClass);
  s.updateColor(static_cast<DisplayObject*>(valueObject(wheel)), s.DESIGN_BUTTON_COLOR());
  s.updateColor(self.mBtnSplitWheelTop(), s.DESIGN_BUTTON_COLOR());
  auto drawAt = [&](ScriptValue picture, double x, double y) {
    // One matrix serves all four drawings. Without the reset to identity each translation would
    // add to the one before, and the first bird would land at (556, 420) instead of (438, 254).
    cx.call(m, "identity"_name);
    cx.call(m, "translate"_name, x, y);
    cx.call(pixels, "draw"_name, picture, m);
  };
  drawAt(cx.box(gcObject(self.mBtnSplitWheelTop())), 118, 166);
  drawAt(bird, 438, 254);
  drawAt(bird, 406, 110);
  drawAt(bird, 406, 398);
  // 5. Eight centred buttons on the shared pixels, hidden.
  ScriptValue bitmapClass = cx.lex("pryle.display::Bitmap"_name);
  for (int i = 0; i < 8; ++i) {
    // All eight bitmaps are given the same pixel object, so the drawing above has to be finished
    // only once, and any later change to those pixels would concern every button.
    DisplayObject* face = static_cast<DisplayObject*>(valueObject(cx.construct(bitmapClass, pixels)));
    BitmapSprite button = BitmapSprite::make(cx, face, true, 0, true);
    cx.set(button, "x"_name, kGcWheel[i].x);
    cx.set(button, "y"_name, kGcWheel[i].y);
    // Index 2 is the picture's own orientation and needs no rotation.
    if (kGcWheel[i].rotated) cx.set(button, "rotation"_name, kGcWheel[i].rotation);
    switch (i) {
      case 0: self.mBtnSplitBirdN(button); break;
      case 1: self.mBtnSplitBirdNO(button); break;
      case 2: self.mBtnSplitBirdO(button); break;
      case 3: self.mBtnSplitBirdSO(button); break;
      case 4: self.mBtnSplitBirdS(button); break;
      case 5: self.mBtnSplitBirdSW(button); break;
      case 6: self.mBtnSplitBirdW(button); break;
      default: self.mBtnSplitBirdNW(button); break;
    }
    cx.call(self, "addChild"_name, button);
    gcShow(cx, button, false);
  }
}

// Starts a new shot: the count returns to zero and all eight directions appear, including those
// that were tapped, and so hidden, during the last shot.
void GameView_showSplitBirdWheel(GameView self, MethodEnv* env) {
  AotBody cx(env);
  self.mSplitWheelUseCount(0);
  for (int i = 0; i < 8; ++i) gcShow(cx, gcWheelButton(self, i), true);
}

// Also resets the count, so a wheel closed after one tap does not carry that tap into the next
// shot. showTaskAfter_ decides whether the task returns along with it.
void GameView_hideSplitBirdWheel(GameView self, bool showTaskAfter_, MethodEnv* env) {
  AotBody cx(env);
  self.mSplitWheelUseCount(0);
  for (int i = 0; i < 8; ++i) gcShow(cx, gcWheelButton(self, i), false);
  if (showTaskAfter_) self.showTask(true);
}

// A tap on a direction: at most two directions a shot; the second closes the wheel.
void GameView_splitWheelDirection(GameView self, BitmapSprite button_, int32_t direction_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  // 1.
  gcShow(cx, button_, false);
  self.mSplitWheelUseCount(self.mSplitWheelUseCount() + 1);
  // 2, 3. The game of the same name splits its bird that way.
  if (s.USE_MATH_ATTACK()) {
    if (self.mSplitWheelUseCount() > 1) self.hideSplitBirdWheel(false);
    PhysxMathAttack game = self.mPhysxMathAttack();
    switch (direction_) {
      case 0: game.onSplitWheelNButtonClick(); break;
      case 1: game.onSplitWheelNOButtonClick(); break;
      case 2: game.onSplitWheelOButtonClick(); break;
      case 3: game.onSplitWheelSOButtonClick(); break;
      case 4: game.onSplitWheelSButtonClick(); break;
      case 5: game.onSplitWheelSWButtonClick(); break;
      case 6: game.onSplitWheelWButtonClick(); break;
      default: game.onSplitWheelNWButtonClick(); break;
    }
  } else {
    // Here the second tap brings the task back, whereas math attack closes the wheel without it.
    // This branch serves every setting other than math attack; the listeners are added only for
    // math attack and air shot.
    if (self.mSplitWheelUseCount() > 1) self.hideSplitBirdWheel(true);
    PhysxAirShot game = self.mPhysxAirShot();
    switch (direction_) {
      case 0: game.onSplitWheelNButtonClick(); break;
      case 1: game.onSplitWheelNOButtonClick(); break;
      case 2: game.onSplitWheelOButtonClick(); break;
      case 3: game.onSplitWheelSOButtonClick(); break;
      case 4: game.onSplitWheelSButtonClick(); break;
      case 5: game.onSplitWheelSWButtonClick(); break;
      case 6: game.onSplitWheelWButtonClick(); break;
      default: game.onSplitWheelNWButtonClick(); break;
    }
  }
  self.mApp().mSoundManager().playSplit();
}

void GameView_onSplitWheelNButtonClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.splitWheelDirection(self.mBtnSplitBirdN(), 0);
}
void GameView_onSplitWheelNOButtonClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.splitWheelDirection(self.mBtnSplitBirdNO(), 1);
}
void GameView_onSplitWheelOButtonClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.splitWheelDirection(self.mBtnSplitBirdO(), 2);
}
void GameView_onSplitWheelSOButtonClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.splitWheelDirection(self.mBtnSplitBirdSO(), 3);
}
void GameView_onSplitWheelSButtonClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.splitWheelDirection(self.mBtnSplitBirdS(), 4);
}
void GameView_onSplitWheelSWButtonClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.splitWheelDirection(self.mBtnSplitBirdSW(), 5);
}
void GameView_onSplitWheelWButtonClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.splitWheelDirection(self.mBtnSplitBirdW(), 6);
}
void GameView_onSplitWheelNWButtonClick(GameView self, events::MouseEventObject*, MethodEnv*) {
  self.splitWheelDirection(self.mBtnSplitBirdNW(), 7);
}

// ---- Time warp ----

void GameView_showClockButton(GameView self, MethodEnv* env) {
  AotBody cx(env);
  self.mApp().mSoundManager().playTimeWarpEnabled();
  gcShow(cx, self.mBtnClock(), true);
}

void GameView_hideClockButton(GameView self, MethodEnv* env) {
  AotBody cx(env);
  gcShow(cx, self.mBtnClock(), false);
}

namespace {

// The time step of the game that a time warp slows: math shot or math attack; none in the other kinds.
void gcSetTimeStep(AotBody& cx, GameView self, double step, bool resetCount) {
  AppSettingsClass s = AppSettingsClass::of(cx);
  if (s.USE_MATH_SHOT()) {
    self.mPhysx().mTimeStep(step);
    if (resetCount) self.mPhysx().mTimeWarpFrameCount(0);
  } else if (s.USE_MATH_ATTACK()) {
    self.mPhysxMathAttack().mTimeStep(step);
    if (resetCount) self.mPhysxMathAttack().mTimeWarpFrameCount(0);
  }
}

}  // namespace

void GameView_onClockButtonClick(GameView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  self.mApp().mSoundManager().playTimeWarp();
  self.hideClockButton();
  self.mTimeWarpActive(true);
  // A step of 1/240 is a quarter of the normal 1/60, so each step moves the game a quarter as far.
  // The 1.0 matters: 1 / 240 in integers would be 0.
  gcSetTimeStep(cx, self, 1.0 / 240, true);
}

// Ends a warp started by the clock: the normal step returns and mTimeWarpActive is cleared, so
// that the notepad may change the step again.
void GameView_autoEndTimeWarp(GameView self, MethodEnv* env) {
  AotBody cx(env);
  self.mApp().mSoundManager().playEndTimeWarp();
  gcSetTimeStep(cx, self, 1.0 / 60, false);
  self.mTimeWarpActive(false);
}

// Slowdown for the notepad. If the clock's warp is running the step is already 1/240 and nothing
// needs to change.
void GameView_manualStartTimeWarp(GameView self, MethodEnv* env) {
  AotBody cx(env);
  if (!self.mTimeWarpActive()) gcSetTimeStep(cx, self, 1.0 / 240, false);
}

void GameView_manualEndTimeWarp(GameView self, MethodEnv* env) {
  AotBody cx(env);
  // Without this check, closing the pad would cut short a warp started by the clock. Example: the
  // clock is tapped, then the pad is opened and closed; both manual calls do nothing and the step
  // stays at 1/240 until autoEndTimeWarp.
  if (!self.mTimeWarpActive()) gcSetTimeStep(cx, self, 1.0 / 60, false);
}

// ---- Hint, recreate level, result panels ----

void GameView_showHint(GameView self, MethodEnv* env) {
  AotBody cx(env);
  // Math shot puts the hint at its own place; in the other kinds it keeps the position it already
  // has.
  if (AppSettingsClass::of(cx).USE_MATH_SHOT()) {
    cx.set(self.mImgHint(), "x"_name, 175);
    cx.set(self.mImgHint(), "y"_name, 440);
  }
  gcShow(cx, self.mImgHint(), true);
}

void GameView_hideHint(GameView self, MethodEnv* env) {
  AotBody cx(env);
  gcShow(cx, self.mImgHint(), false);
}

// Builds the level again for the two kinds that have this button. The old level must be destroyed
// before the new one is created, and the button is hidden by the tap, so each showing allows one
// rebuild.
void GameView_onRecreateLevelClick(GameView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  self.mApp().mSoundManager().playClick();
  gcShow(cx, self.mBtnRecreateLevel(), false);
  if (s.USE_MATH_GRAVITY()) {
    self.mPhysxGravity().destroyCurrentLevel();
    self.mPhysxGravity().createLevel();
  } else if (s.USE_MATH_TRICK_SHOT()) {
    self.mPhysxTrickShot().destroyCurrentLevel();
    self.mPhysxTrickShot().createLevel();
    // The trick shot level needs this extra step after createLevel, since the bars it activates
    // are those of the new level.
    self.mPhysxTrickShot().activateBarsInteractivity();
  }
}

// Only starts the delay; the panel itself appears through onYouWonTimer and showLevelWon. The
// reset before the start lets the delay run in full even if the timer has been used before.
void GameView_showYouWonPanel(GameView self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self.mYouWonTimer(), "reset"_name);
  cx.call(self.mYouWonTimer(), "start"_name);
}

void GameView_showYouLostPanel(GameView self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self.mYouLostTimer(), "reset"_name);
  cx.call(self.mYouLostTimer(), "start"_name);
}

// The level is complete: its stars are stored (and the next levels unlocked), then shown.
void GameView_onYouWonTimer(GameView self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  // Must come before showLevelWon, whose panel displays the stars that this call stores for the
  // level.
  self.mApp().mGameEngine().levelCompleted(self.mCurrentGameLevel());
  self.showLevelWon();
}

// The won panel with the level's stored stars, and its sound.
void GameView_showLevelWon(GameView self, MethodEnv* env) {
  AotBody cx(env);
  self.mYouWonPanel().displayLevelCompletedStars();
  gcShow(cx, self.mYouWonPanel(), true);
  self.mApp().mSoundManager().playWon();
  gcShow(cx, self.mBtnShowNotepad(), false);
}

void GameView_onYouLostTimer(GameView self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  gcShow(cx, self.mYouLostPanel(), true);
  self.mApp().mSoundManager().playLost();
}

void GameView_hideYouWonPanel(GameView self, MethodEnv* env) {
  AotBody cx(env);
  // Stopping the timer matters as much as hiding the panel: if the delay is still running, the
  // panel would otherwise appear after it had been dismissed.
  cx.call(self.mYouWonTimer(), "stop"_name);
  gcShow(cx, self.mYouWonPanel(), false);
}

void GameView_hideYouLostPanel(GameView self, MethodEnv* env) {
  AotBody cx(env);
  // As with the won panel, a delay that is still running is cancelled so that the panel cannot
  // appear later.
  cx.call(self.mYouLostTimer(), "stop"_name);
  gcShow(cx, self.mYouLostPanel(), false);
}

// ---- Listeners, Back key, screen edges ----

namespace {

// The listeners of a shown screen, in the order they are added; `on` adds them, else removes them.
void gcListeners(AotBody& cx, GameView self, bool on) {
  AppSettingsClass s = AppSettingsClass::of(cx);
  auto listen = [&](ScriptObject* target, PoolString type, PoolName listener) {
    if (on) {
      cx.call(target, "addEventListener"_name, type, cx.get(self, listener), false, 0, false);
    } else {
      // A removal takes effect only if type, listener and capture flag match the addition, so the
      // false here must stay equal to the first false above.
      cx.call(target, "removeEventListener"_name, type, cx.get(self, listener), false);
    }
  };
  listen(self.mBtnBack(), "click"_str, "onBackButtonClick"_name);
  if (s.USE_MULTI_BOARD_INPUT()) {
    listen(self.mBtnFracInputBottom(), "click"_str, "onFractionInputBottomClick"_name);
    listen(self.mBtnFracInputLeft(), "click"_str, "onFractionInputLeftClick"_name);
    listen(self.mBtnFracInputTop(), "click"_str, "onFractionInputTopClick"_name);
    listen(self.mBtnCloseFracBoard(), "click"_str, "onCloseFractionInputClick"_name);
    // The reset, split and clock buttons listen for mouseDown and so act as soon as they are
    // pressed; the buttons that open or close something wait for the full click.
    listen(self.mBtnResetFracBoard(), "mouseDown"_str, "onResetFractionInputClick"_name);
  } else {
    listen(self.mBtnResetBoard(), "mouseDown"_str, "onResetBoardButtonClick"_name);
  }
  listen(self.mBtnShowNotepad(), "click"_str, "onShowNotepadClick"_name);
  listen(self.mBtnHideNotepad(), "click"_str, "onHideNotepadClick"_name);
  listen(self.mBtnResetNotepad(), "mouseDown"_str, "onResetNotepadClick"_name);
  if (s.USE_MATH_SHOT()) listen(self.mBtnSplitBird(), "mouseDown"_str, "onSplitBirdButtonClick"_name);
  if (s.USE_MATH_SHOT() || s.USE_MATH_ATTACK()) listen(self.mBtnClock(), "mouseDown"_str, "onClockButtonClick"_name);
  if (s.USE_MATH_GRAVITY() || s.USE_MATH_TRICK_SHOT()) {
    listen(self.mBtnRecreateLevel(), "click"_str, "onRecreateLevelClick"_name);
  }
  if (s.USE_MATH_AIR_SHOT() || s.USE_MATH_ATTACK()) {
    listen(self.mBtnSplitBirdN(), "mouseDown"_str, "onSplitWheelNButtonClick"_name);
    listen(self.mBtnSplitBirdNO(), "mouseDown"_str, "onSplitWheelNOButtonClick"_name);
    listen(self.mBtnSplitBirdO(), "mouseDown"_str, "onSplitWheelOButtonClick"_name);
    listen(self.mBtnSplitBirdSO(), "mouseDown"_str, "onSplitWheelSOButtonClick"_name);
    listen(self.mBtnSplitBirdS(), "mouseDown"_str, "onSplitWheelSButtonClick"_name);
    listen(self.mBtnSplitBirdSW(), "mouseDown"_str, "onSplitWheelSWButtonClick"_name);
    listen(self.mBtnSplitBirdW(), "mouseDown"_str, "onSplitWheelWButtonClick"_name);
    listen(self.mBtnSplitBirdNW(), "mouseDown"_str, "onSplitWheelNWButtonClick"_name);
  }
  // Key events come from the application object, not from the view. That object is shared by the
  // whole app, so without the removal below this view would go on receiving keys after its screen
  // is left.
  ScriptValue nativeApp = cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
  if (on) {
    cx.call(nativeApp, "addEventListener"_name, "keyDown"_str, cx.get(self, "onKeyPress"_name), false, 0, false);
  } else {
    cx.call(nativeApp, "removeEventListener"_name, "keyDown"_str, cx.get(self, "onKeyPress"_name), false);
  }
}

}  // namespace

void GameView_enableInteractivity(GameView self, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self.mBtnBack(), "enabled"_name, true);
  gcListeners(cx, self, true);
}

// Must be paired with enableInteractivity, under the same settings, when the screen is left.
void GameView_disableInteractivity(GameView self, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self.mBtnBack(), "enabled"_name, false);
  gcListeners(cx, self, false);
}

void GameView_onKeyPress(GameView self, events::KeyboardEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* event = event_;
  // Any other key leaves here untouched, with its default action and its further listeners intact.
  if (uint32_t(cx.toInt(cx.get(event, "keyCode"_name))) != 16777238u) return;
  // Suppresses the system's own reaction to the key, and the next line keeps later listeners from
  // handling it as well. Both must happen before the view reacts.
  cx.call(event, "preventDefault"_name);
  cx.call(event, "stopImmediatePropagation"_name);
  // The event exists only to fill the parameter of onBackButtonClick. It is handed over directly
  // and never dispatched, so its type does not trigger any listener. This way the key and the
  // on-screen button share one path.
  ScriptValue click = cx.construct(cx.lex("pryle.events::MouseEvent"_name), "mouseMove"_str, true);
  self.onBackButtonClick(static_cast<events::MouseEventObject*>(valueObject(click)));
}

void GameView_updateOffset(GameView self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  // Offsets are divided by the scale to turn them into the view's own units. Example: with a scale
  // of 2 and an x offset of 100, k is 0.5, left is -50 and right is GAME_WIDTH + 50, so the back
  // button below lands at x = -45.
  double k = 1 / app.mScale(), left = -app.mXOffset() * k, top = -app.mYOffset() * k,
         right = app.GAME_WIDTH() + app.mXOffset() * k;
  // 1-3.
  cx.set(self.mBtnBack(), "x"_name, left + 5);
  cx.set(self.mBtnBack(), "y"_name, top + 5);
  self.mPhysx().mAI().updateStartPositions();
  cx.set(self.mProgressBar(), "y"_name, top + 15);
  // 4-7. The right-hand column follows the right edge.
  double resetX = right - 5 - gcNumber(cx, self.mBtnResetBoard(), "width"_name);
  cx.set(self.mBtnResetBoard(), "x"_name, resetX);
  cx.set(self.mBtnShowNotepad(), "x"_name, resetX);
  cx.set(self.mBtnShowNotepad(), "y"_name, top + 5);
  for (ScriptObject* b : {gcObject(self.mBtnRecreateLevel()), gcObject(self.mBtnHideNotepad()),
                          gcObject(self.mBtnCloseFracBoard())}) {
    // These three share the notepad button's place.
    cx.set(b, "x"_name, resetX);
    cx.set(b, "y"_name, top + 5);
  }
  // Placed left of the notepad button using that button's width, not the clock's own, so the gap
  // is exactly 5 only if both are equally wide. With a width of 60 the example gives GAME_WIDTH -
  // 80.
  cx.set(self.mBtnClock(), "x"_name, resetX - gcNumber(cx, self.mBtnShowNotepad(), "width"_name) - 5);
  cx.set(self.mBtnClock(), "y"_name, top + 5);
  // Only x follows the edge for the two reset buttons; their y is left as it was.
  cx.set(self.mBtnResetNotepad(), "x"_name, resetX);
  cx.set(self.mBtnResetFracBoard(), "x"_name, resetX);
  // 8.
  self.mPhysxMathAttack().setBirdLimits(top, left, right);
  self.mPhysxAirShot().setBirdLimits(top, left, right);
}

}  // namespace qz::abc_app
