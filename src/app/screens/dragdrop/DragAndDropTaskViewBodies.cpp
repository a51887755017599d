// Compiled bodies of DragAndDropTaskView, the drag-and-drop exercise screen.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/DigitSprite.h"
#include "app/DragAndDropBitmapSprite.h"
#include "app/DragAndDropGameEngine.h"
#include "app/DragAndDropOperand.h"
#include "app/DragAndDropTaskView.h"
#include "app/Main.h"
#include "app/MainView.h"
#include "app/ProgressBar.h"
#include "app/SoundManager.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {

// Home positions of the cards 1 to 10: two rows of five.
constexpr double kPieceX[5] = {15, 276, 538, 799, 1061};
// Card 7 has index 6: column 6 % 5 = 1 and row 6 / 5 = 1, so it stands at 276, 567.
constexpr double kPieceY[2] = {345, 567};

// Key presses are listened for on the application object, so the back key does not depend on which
// object of the screen has the focus.
ScriptValue dndApp(AotBody& cx) {
  return cx.get(cx.lex("pryle.desktop::NativeApplication"_name), "nativeApplication"_name);
}

// The ten cards, 1 to 10.
std::array<ScriptValue, 10> dndPieces(AotBody& cx, DragAndDropTaskView self) {
  // Follows the array, not the drawing order: dragging changes which card lies on top but not its
  // index here.
  std::array<ScriptValue, 10> pieces;
  ScriptValue list = objectToValue(self.mDigitSpriteArray());
  for (uint32_t i = 0; i < 10; ++i) pieces[i] = cx.at(list, i);
  return pieces;
}

// The listeners of the interactive screen, as (target, event type, handler).
struct DndListener {
  ScriptValue target;
  PoolString type;
  PoolName handler;
};

// The one list for switching on and off. A listener is removed only by the same target, type and
// handler it was added with, so a new control added here is covered in both directions.
std::vector<DndListener> dndListeners(AotBody& cx, DragAndDropTaskView self) {
  std::vector<DndListener> all;
  all.push_back({shown(self.mBtnBack()), "click"_str, "onBackButtonClick"_name});
  for (ScriptValue piece : dndPieces(cx, self)) {
    // Listeners of equal priority run in the order they were added, so the drag begins before the
    // digit is spoken.
    all.push_back({piece, "mouseDown"_str, "startDigitDrag"_name});
    all.push_back({piece, "mouseDown"_str, "playDigitSound"_name});
    all.push_back({piece, "mouseUp"_str, "stopDigitDrag"_name});
    // Leaving the card ends a drag as well as letting go does. stopDigitDrag has to cope with both
    // coming for the same drag.
    all.push_back({piece, "mouseOut"_str, "stopDigitDrag"_name});
  }
  all.push_back({objectToValue(self.mPlus().raw()), "mouseDown"_str, "playPlusSound"_name});
  all.push_back({objectToValue(self.mMinus().raw()), "mouseDown"_str, "playMinusSound"_name});
  all.push_back({objectToValue(self.mEquals().raw()), "mouseDown"_str, "playEqualsSound"_name});
  for (DragAndDropOperand place : {self.mOperand1(), self.mOperand2(), self.mResult()}) {
    all.push_back({objectToValue(place.raw()), "mouseDown"_str, "playOperandSound"_name});
  }
  all.push_back({dndApp(cx), "keyDown"_str, "onKeyPress"_name});
  return all;
}

// Touch sounds speak only in builds with a language for this exercise; a word already playing is not cut.
void dndSpeak(AotBody& cx, DragAndDropTaskView self, int32_t word) {
  AppSettingsClass settings = AppSettingsClass::of(cx);
  if (settings.DRAG_N_DROP_LANGUAGE() == AppSettings::NO_LANGUAGE) return;
  self.mApp().mSoundManager().playSound(word, false);
}

// The object the listener was added to, not the picture inside it that may have been hit; the
// casts to a card or a place rely on this.
ScriptValue dndCurrentTarget(AotBody& cx, events::MouseEventObject* event_) {
  return cx.get(objectToValue(static_cast<ScriptObject*>(event_)), "currentTarget"_name);
}

}  // namespace

// Builds the whole screen once, hidden. The engine is made before the row exists and gets it later
// through setOperands; activate is what starts a level and shows the view.
void DragAndDropTaskView_ctor(DragAndDropTaskView self, Main app_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // 1. The pictures.
  self.mImgBtnBack(newPicture(cx, assets.ImgBtn_BackToSelection()));
  // The same picture a second time, because the normal and the pressed state are coloured
  // differently and need an object each.
  self.mImgBtnBackH(newPicture(cx, assets.ImgBtn_BackToSelection()));
  self.mImgEqual(newPicture(cx, assets.ImgEqual()));
  self.mImgPlus(newPicture(cx, assets.ImgPlus2()));
  self.mImgMinus(newPicture(cx, assets.ImgMinus2()));
  self.mImgD1(newPicture(cx, assets.ImgD1()));
  self.mImgD2(newPicture(cx, assets.ImgD2()));
  self.mImgD3(newPicture(cx, assets.ImgD3()));
  self.mImgD4(newPicture(cx, assets.ImgD4()));
  self.mImgD5(newPicture(cx, assets.ImgD5()));
  self.mImgD6(newPicture(cx, assets.ImgD6()));
  self.mImgD7(newPicture(cx, assets.ImgD7()));
  self.mImgD8(newPicture(cx, assets.ImgD8()));
  self.mImgD9(newPicture(cx, assets.ImgD9()));
  self.mImgD10(newPicture(cx, assets.ImgD10()));
  // Ten empty slots; the cards are put in below, once they can be made from the pictures.
  self.mDigitSpriteArray(static_cast<ArrayObject*>(valueObject(cx.construct(cx.lex("Array"_name), 10))));
  // 2.
  cx.constructSuper(self);
  self.mApp(app_);
  self.mGameEngine(DragAndDropGameEngine::make(cx, app_));
  cx.set(self, "visible"_name, false);
  // 3. The back button in the button colours; every picture smoothed.
  settings.updateColor(self.mImgBtnBack(), settings.DESIGN_BUTTON_COLOR());
  settings.updateColor(self.mImgBtnBackH(), settings.DESIGN_BUTTON_DOWN_COLOR());
  DisplayObject* cards[10] = {self.mImgD1(), self.mImgD2(), self.mImgD3(), self.mImgD4(), self.mImgD5(),
                              self.mImgD6(), self.mImgD7(), self.mImgD8(), self.mImgD9(), self.mImgD10()};
  for (DisplayObject* p : {self.mImgBtnBack(), self.mImgBtnBackH(), self.mImgEqual(), self.mImgPlus(), self.mImgMinus()})
    cx.set(shown(p), "smoothing"_name, true);
  for (DisplayObject* p : cards) cx.set(shown(p), "smoothing"_name, true);
  // 4. The ten cards; index k - 1 holds the card of k.
  ScriptValue pieces = objectToValue(self.mDigitSpriteArray());
  for (int32_t k = 1; k <= 10; ++k) {
    DigitSprite piece = DigitSprite::make(cx, cards[k - 1], kPieceX[(k - 1) % 5], kPieceY[(k - 1) / 5], k);
    cx.setAt(pieces, uint32_t(k - 1), objectToValue(piece.raw()));
  }
  // 5. The task marks.
  self.mProgressBar(ProgressBar::make(cx, app_.GAME_WIDTH(), app_.GAME_HEIGHT()));
  cx.set(self.mProgressBar(), "y"_name, 15 - app_.mYOffset() / app_.mScale());
  // 6. The row, hidden until the engine has set a task.
  self.mOperand1(DragAndDropOperand::make(cx, 1, 240, 50));
  // Plus and minus share one spot, since a task shows one of them.
  self.mPlus(DragAndDropBitmapSprite::make(cx, self.mImgPlus(), 474, 110));
  self.mMinus(DragAndDropBitmapSprite::make(cx, self.mImgMinus(), 474, 110));
  self.mOperand2(DragAndDropOperand::make(cx, 2, 587, 50));
  self.mEquals(DragAndDropBitmapSprite::make(cx, self.mImgEqual(), 821, 119));
  // The values 1, 2 and the question mark are just a start; setNextTask replaces them before the
  // row is shown. The positions, though, are final, as setOperands below measures the drop areas
  // from them.
  self.mResult(DragAndDropOperand::make(cx, DragAndDropOperand::QUESTION, 936, 50));
  ScriptValue row[6] = {objectToValue(self.mOperand1().raw()), objectToValue(self.mPlus().raw()),
                        objectToValue(self.mMinus().raw()),    objectToValue(self.mOperand2().raw()),
                        objectToValue(self.mEquals().raw()),   objectToValue(self.mResult().raw())};
  for (ScriptValue o : row) cx.set(o, "visible"_name, false);
  // 7.
  self.mGameEngine().setOperands(self.mOperand1(), self.mPlus(), self.mMinus(), self.mOperand2(), self.mEquals(),
                                 self.mResult(), self.mProgressBar(), self);
  // 8. Up and over the normal picture, down and hit area the pressed one.
  self.mBtnBack(asDisplay(cx.construct(cx.lex("pryle.display::SimpleButton"_name), shown(self.mImgBtnBack()),
                                       shown(self.mImgBtnBack()), shown(self.mImgBtnBackH()),
                                       shown(self.mImgBtnBackH()))));
  // Same formula as in updateOffset, so the button does not jump when the offset is next updated.
  cx.set(shown(self.mBtnBack()), "x"_name, 5 - app_.mXOffset() / app_.mScale());
  cx.set(shown(self.mBtnBack()), "y"_name, 5 - app_.mYOffset() / app_.mScale());
  // 9. Bottom to top: back button, the row, the marks, the cards.
  cx.call(self, "addChild"_name, shown(self.mBtnBack()));
  for (ScriptValue o : row) cx.call(self, "addChild"_name, o);
  cx.call(self, "addChild"_name, self.mProgressBar());
  // The cards go on last, so a card dropped on the row covers the question mark rather than
  // sliding under it.
  for (ScriptValue piece : dndPieces(cx, self)) cx.call(self, "addChild"_name, piece);
  // Card 10 is the topmost child at this point, so this is the top index. It stays right because
  // dragging reorders the children without adding or removing one.
  self.mLastDigitIndex(cx.toInt(cx.call(self, "getChildIndex"_name, cx.at(pieces, 9))));
}

// The engine sets the first task while the view is still hidden, then the view and its listeners
// come on, and the fade starts last, when it can be seen.
void DragAndDropTaskView_activate(DragAndDropTaskView self, uint32_t gameLevel_, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  // 1-3.
  app.mCurrentView(app.VIEW_DRAG_N_DROP());
  self.mGameEngine().start(gameLevel_);
  app.mSoundManager().resetSoundManager();
  // 4.
  cx.set(self, "visible"_name, true);
  self.enableInteractivity();
  self.mGameEngine().showTask();
}

// Listeners go first, so that no touch can start another word after the sound has been stopped.
void DragAndDropTaskView_deactivate(DragAndDropTaskView self, MethodEnv* env) {
  AotBody cx(env);
  self.disableInteractivity();
  self.mApp().mSoundManager().stopSound();
  cx.set(self, "visible"_name, false);
}

// Runs when the screen opens and after a solved task has been cleared away; disableInteractivity
// comes between the two for a right answer.
void DragAndDropTaskView_enableInteractivity(DragAndDropTaskView self, MethodEnv* env) {
  AotBody cx(env);
  for (const DndListener& l : dndListeners(cx, self)) {
    cx.call(l.target, "addEventListener"_name, l.type, cx.get(self, l.handler), false, 0, false);
  }
  cx.set(shown(self.mBtnBack()), "enabled"_name, true);
}

// Also holds the screen still from a right answer until its praise is over, so the gliding card
// cannot be picked up and the back button cannot leave halfway.
void DragAndDropTaskView_disableInteractivity(DragAndDropTaskView self, MethodEnv* env) {
  AotBody cx(env);
  for (const DndListener& l : dndListeners(cx, self)) {
    // The false has to match the capture setting used when adding, or the listener would stay on.
    cx.call(l.target, "removeEventListener"_name, l.type, cx.get(self, l.handler), false);
  }
  cx.set(shown(self.mBtnBack()), "enabled"_name, false);
}

void DragAndDropTaskView_onKeyPress(DragAndDropTaskView self, events::KeyboardEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue event = objectToValue(static_cast<ScriptObject*>(event_));
  // A single key counts as back; others pass on untouched.
  if (uint32_t(cx.toInt(cx.get(event, "keyCode"_name))) != 16777238u) return;
  // Keeps the platform from its own response to the key, which would come on top of the return to
  // the menu; the next call keeps the event from further listeners.
  cx.call(event, "preventDefault"_name);
  cx.call(event, "stopImmediatePropagation"_name);
  // The click handler takes a mouse event but does not look at it, so any one will do.
  ScriptValue move = cx.construct(cx.lex("pryle.events::MouseEvent"_name), "mouseMove"_str);
  self.onBackButtonClick(static_cast<events::MouseEventObject*>(valueObject(move)));
}

void DragAndDropTaskView_onBackButtonClick(DragAndDropTaskView self, events::MouseEventObject*, MethodEnv*) {
  self.goBackToMainMenu();
}

// The common way out for the back button, the back key and the engine after the last task. This
// screen is shut down before the main view comes up.
void DragAndDropTaskView_goBackToMainMenu(DragAndDropTaskView self, MethodEnv*) {
  self.deactivate();
  self.mApp().mMainView().activate();
}

// The back button and the marks keep their distance from the visible top-left corner.
void DragAndDropTaskView_updateOffset(DragAndDropTaskView self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  // The offset is divided by the scale to get it into the view's own units: an offset of 40 at a
  // scale of 2 puts the button at 5 - 20 = -15.
  cx.set(shown(self.mBtnBack()), "x"_name, 5 - app.mXOffset() / app.mScale());
  cx.set(shown(self.mBtnBack()), "y"_name, 5 - app.mYOffset() / app.mScale());
  cx.set(self.mProgressBar(), "y"_name, 15 - app.mYOffset() / app.mScale());
}

void DragAndDropTaskView_playDigitSound(DragAndDropTaskView self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  // The card's number is itself the number of the word to play.
  dndSpeak(cx, self, DigitSprite::cast(cx, dndCurrentTarget(cx, event_)).mAnswerValue());
}

// The place behind the question mark says nothing.
void DragAndDropTaskView_playOperandSound(DragAndDropTaskView self, events::MouseEventObject* event_,
                                          MethodEnv* env) {
  AotBody cx(env);
  int32_t value = DragAndDropOperand::cast(cx, dndCurrentTarget(cx, event_)).mCurrentValue();
  if (value == DragAndDropOperand::QUESTION) return;
  dndSpeak(cx, self, value);
}

void DragAndDropTaskView_playPlusSound(DragAndDropTaskView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  // The signs have constants in the same numbering of words that the digits use by their value.
  dndSpeak(cx, self, SoundManager::SOUND_PLUS);
}

void DragAndDropTaskView_playMinusSound(DragAndDropTaskView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  dndSpeak(cx, self, SoundManager::SOUND_MINUS);
}

void DragAndDropTaskView_playEqualsSound(DragAndDropTaskView self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  dndSpeak(cx, self, SoundManager::SOUND_EQUALS);
}

// Picked up: it follows the finger from where it was touched, above everything, and stops any glide home.
void DragAndDropTaskView_startDigitDrag(DragAndDropTaskView self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  DigitSprite piece = DigitSprite::cast(cx, dndCurrentTarget(cx, event_));
  self.mDigitSprite(piece);
  cx.call(piece, "startDrag"_name, false);
  // Marks the card as held; without it stopDigitDrag would ignore the release and the card would
  // not be judged.
  piece.mDragMode(true);
  // The cards that lay above move down by one, so the top index is the same for the next drag.
  cx.call(self, "setChildIndex"_name, objectToValue(piece.raw()), self.mLastDigitIndex());
  // A glide still running would keep adding its steps and pull the card away from the finger.
  piece.stopReturning();
}

// Dropped ("mouseUp" or "mouseOut", whichever comes first): the engine judges it.
void DragAndDropTaskView_stopDigitDrag(DragAndDropTaskView self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  DigitSprite piece = DigitSprite::cast(cx, dndCurrentTarget(cx, event_));
  // A card let go and then left sends both events, and the second must not be judged again. A
  // pointer merely passing over a card that is not held ends here too.
  if (!piece.mDragMode()) return;
  cx.call(piece, "stopDrag"_name);
  // Drag and mark are both ended before the engine judges, because a right answer takes these
  // listeners off and starts moving the card itself.
  piece.mDragMode(false);
  self.mGameEngine().checkAnswer(piece);
}

}  // namespace qz::abc_app
