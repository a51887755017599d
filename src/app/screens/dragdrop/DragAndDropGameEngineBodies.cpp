// Compiled bodies of DragAndDropGameEngine, the drag-and-drop exercise's logic.
#include "app/AppSettings.h"
#include "app/DigitSprite.h"
#include "app/DragAndDropBitmapSprite.h"
#include "app/DragAndDropGameEngine.h"
#include "app/DragAndDropOperand.h"
#include "app/DragAndDropTaskView.h"
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/ProgressBar.h"
#include "app/SoundManager.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;

namespace {

// One animation step lasts about 41.7 ms, for the glide of a right card as well as for the fade.
constexpr double kEngineStepDelay = 1000.0 / 24;
// Serves both as the repeat count of the fade timer and as the divisor of the alpha, so the fade
// ends at 20 / 20 = 1 after about 833 ms. The two uses must stay equal.
constexpr int32_t kFadeInSteps = 20;

double engNumber(AotBody& cx, ScriptValue o, PoolName property) { return cx.toNumber(cx.get(o, property)); }

double engRandom(AotBody& cx) { return cx.toNumber(cx.call(cx.lex("Math"_name), "random"_name)); }

// Builds a timer that calls the named method of the engine on its ticks. It is returned idle;
// engRestart sets it going.
events::TimerObject* engTimer(AotBody& cx, DragAndDropGameEngine self, double delay, int32_t repeats,
                              PoolName listener) {
  ScriptValue t = cx.construct(cx.lex("pryle.utils::Timer"_name), delay, repeats);
  cx.call(t, "addEventListener"_name, "timer"_str, cx.get(self, listener), false, 0, false);
  return static_cast<events::TimerObject*>(valueObject(t));
}

// The reset puts the tick count back to zero, so a timer that has used up its repeats gets the
// full number again, and one still running begins anew.
void engRestart(AotBody& cx, events::TimerObject* timer) {
  cx.call(timer, "reset"_name);
  cx.call(timer, "start"_name);
}

// The bounds of a place as it stands now.
ScriptObject* engArea(AotBody& cx, ScriptValue place) {
  return valueObject(cx.construct(cx.lex("pryle.geom::Rectangle"_name), cx.get(place, "x"_name), cx.get(place, "y"_name),
                                  cx.get(place, "width"_name), cx.get(place, "height"_name)));
}

// The six objects of the task row, in row order.
std::array<ScriptValue, 6> engRow(DragAndDropGameEngine self) {
  return {objectToValue(self.mOperand1().raw()), objectToValue(self.mPlus().raw()),
          objectToValue(self.mMinus().raw()),    objectToValue(self.mOperand2().raw()),
          objectToValue(self.mEqual().raw()),    objectToValue(self.mResult().raw())};
}

// Anything but the three addition modes counts as subtraction here, also a mode for which
// setNextTask has no case.
bool engAddition(int32_t mode) {
  return mode == GameEngine::MODE_REMAKE_215_ADDIEREN_10 || mode == GameEngine::MODE_REMAKE_216_ADDIEREN_10 ||
         mode == GameEngine::MODE_REMAKE_217_ADDIEREN_10;
}

}  // namespace

// Builds the timers that carry a right answer forward: checkAnswer starts the glide, its last step
// the 600 ms pause, that pause the praise, the end of the praise (or its time-out) the 1200 ms
// pause, and that one the next task or the way back to the menu. None of them runs yet. The row,
// the progress bar and the view come with setOperands, which has to be called before start.
void DragAndDropGameEngine_ctor(DragAndDropGameEngine self, Main app_, MethodEnv* env) {
  AotBody cx(env);
  // One rectangle for the engine's whole life; checkAnswer refills it with the bounds of the
  // dropped card.
  self.mAnswerRectangle(valueObject(cx.construct(cx.lex("pryle.geom::Rectangle"_name), 0, 0, 0, 0)));
  self.mApp(app_);
  // The repeat count is taken once, here, while the glide methods read the total again. Changing
  // the total later would make the timer stop before the landing step or tick past it.
  self.mAnswerLocationTimer(
      engTimer(cx, self, kEngineStepDelay, self.mAnswerLocationTotalSteps(), "goToAnswerLocation"_name));
  self.mBeforeRightAnswerPauseTimer(engTimer(cx, self, 600, 1, "onBeforeRightAnswerPause"_name));
  self.mAfterRightAnswerPauseTimer(engTimer(cx, self, 1200, 1, "onAfterRightAnswerPause"_name));
  self.mFadeInTimer(engTimer(cx, self, kEngineStepDelay, kFadeInSteps, "fadeIn"_name));
  self.mPraiseTimeoutTimer(
      engTimer(cx, self, DragAndDropGameEngine::PRAISE_TIMEOUT, 1, "onPraiseTimeout"_name));
}

// Takes over the row and measures the three drop areas once. The places must already stand at
// their final positions with their pictures added, since a later move would leave the drop areas
// behind.
void DragAndDropGameEngine_setOperands(DragAndDropGameEngine self, DragAndDropOperand operand1_,
                                       DragAndDropBitmapSprite plus_, DragAndDropBitmapSprite minus_,
                                       DragAndDropOperand operand2_, DragAndDropBitmapSprite equal_,
                                       DragAndDropOperand result_, ProgressBar progressBar_,
                                       DragAndDropTaskView taskView_, MethodEnv* env) {
  AotBody cx(env);
  self.mOperand1(operand1_);
  self.mOperand1DropArea(engArea(cx, objectToValue(operand1_.raw())));
  self.mPlus(plus_);
  self.mMinus(minus_);
  self.mOperand2(operand2_);
  self.mOperand2DropArea(engArea(cx, objectToValue(operand2_.raw())));
  self.mEqual(equal_);
  self.mResult(result_);
  self.mResultDropArea(engArea(cx, objectToValue(result_.raw())));
  self.mProgressBar(progressBar_);
  self.mTaskView(taskView_);
}

// Draws the numbers of a new task and writes them into the row, one of them as a question mark.
// The row stays hidden; showTask has to follow to bring it into view.
void DragAndDropGameEngine_setNextTask(DragAndDropGameEngine self, MethodEnv* env) {
  AotBody cx(env);
  // 1.
  self.hideTask();
  // 2. The first number range keeps every number within 1 to 6.
  double m = self.mApp().mGameEngine().getGameTaskRange() == 0 ? 5 : 9;
  int32_t mode = AppSettingsClass::of(cx).GAME_MODE();
  // 3, 4. A task whose pair is not one of the last two.
  int32_t a = 0, b = 0, c = 0;
  // Comparing the first two numbers is enough, as the third follows from them. The loop can end
  // because even the small range has 15 pairs (1 + 2 + 3 + 4 + 5), and two at most are barred.
  do {
    if (engAddition(mode)) {
      // The sum is drawn first, from 2 to m + 1, and then split so that both parts are at least 1.
      // With m = 5, a random 0.7 gives 5.5, cut to 5; a random 0.5 then gives a = 4 * 0.5 + 1 = 3
      // and b = 2.
      c = int32_t(engRandom(cx) * m + 2);
      a = int32_t((c - 1) * engRandom(cx) + 1);
      b = c - a;
    } else {
      // The first number runs from 2 to m + 1 and the second stays below it, so the difference is
      // at least 1. With m = 9, a random 0.5 gives 6.5, cut to 6; a random 0.9 then gives b = 5 *
      // 0.9 + 1 = 5.5, cut to 5, and c = 1.
      a = int32_t(engRandom(cx) * m + 2);
      b = int32_t((a - 1) * engRandom(cx) + 1);
      c = a - b;
    }
  } while ((a == self.mDontRepeat1Operand1() && b == self.mDontRepeat1Operand2()) ||
           (a == self.mDontRepeat2Operand1() && b == self.mDontRepeat2Operand2()));
  // 5.
  self.mDontRepeat2Operand1(self.mDontRepeat1Operand1());
  self.mDontRepeat2Operand2(self.mDontRepeat1Operand2());
  // The former pair has moved to the older slot by now; writing here first would lose it and leave
  // both slots with the same pair.
  self.mDontRepeat1Operand1(a);
  self.mDontRepeat1Operand2(b);
  self.mNumOperand1(a);
  self.mNumOperand2(b);
  self.mNumResult(c);
  // 6. The places by the hidden one; another mode keeps the places and the answer of the task before.
  auto hide = [&](DragAndDropOperand place, ScriptObject* area, int32_t answer) {
    // The landing point is read from the place now, while the drop area is the one measured in
    // setOperands. Cards and places are children of the same view, so these coordinates can be
    // given to a card unchanged.
    self.mAnswerLocationX(engNumber(cx, objectToValue(place.raw()), "x"_name));
    self.mAnswerLocationY(engNumber(cx, objectToValue(place.raw()), "y"_name));
    self.mAnswerDropArea(area);
    self.mCurrentTaskRightAnswer(answer);
  };
  switch (mode) {
    // The result is asked for: with 3 and 2 in an addition the row reads 3 + 2 = ? and the right
    // card is 5.
    case GameEngine::MODE_REMAKE_215_ADDIEREN_10:
    case GameEngine::MODE_REMAKE_218_SUBTRACT_10:
      self.mOperand1().setValue(a);
      self.mOperand2().setValue(b);
      self.mResult().setValue(DragAndDropOperand::QUESTION);
      hide(self.mResult(), self.mResultDropArea(), c);
      break;
    // The second number is asked for: 6 - ? = 1 has the right card 5.
    case GameEngine::MODE_REMAKE_216_ADDIEREN_10:
    case GameEngine::MODE_REMAKE_219_SUBTRACT_10:
      self.mOperand1().setValue(a);
      self.mOperand2().setValue(DragAndDropOperand::QUESTION);
      self.mResult().setValue(c);
      hide(self.mOperand2(), self.mOperand2DropArea(), b);
      break;
    // The first number is asked for: ? + 2 = 5 has the right card 3.
    case GameEngine::MODE_REMAKE_217_ADDIEREN_10:
    case GameEngine::MODE_REMAKE_220_SUBTRACT_10:
      self.mOperand1().setValue(DragAndDropOperand::QUESTION);
      self.mOperand2().setValue(b);
      self.mResult().setValue(c);
      hide(self.mOperand1(), self.mOperand1DropArea(), a);
      break;
    default:
      break;
  }
}

void DragAndDropGameEngine_hideTask(DragAndDropGameEngine self, MethodEnv* env) {
  AotBody cx(env);
  for (ScriptValue o : engRow(self)) cx.set(o, "visible"_name, false);
}

// Brings in the row that setNextTask has filled. Alpha goes to zero before anything turns visible,
// so the row does not flash up at full strength before the fade.
void DragAndDropGameEngine_showTask(DragAndDropGameEngine self, MethodEnv* env) {
  AotBody cx(env);
  // 1.
  for (ScriptValue o : engRow(self)) cx.set(o, "alpha"_name, 0);
  // 2. One of the two signs.
  bool addition = engAddition(AppSettingsClass::of(cx).GAME_MODE());
  cx.set(self.mOperand1(), "visible"_name, true);
  // Both signs stand on the same spot, so exactly one may be visible. The fade raises the alpha of
  // the other too, but that one stays hidden.
  cx.set(self.mPlus(), "visible"_name, addition);
  cx.set(self.mMinus(), "visible"_name, !addition);
  cx.set(self.mOperand2(), "visible"_name, true);
  cx.set(self.mEqual(), "visible"_name, true);
  cx.set(self.mResult(), "visible"_name, true);
  // 3.
  self.mFadeInAlpha(0);
  // Counter and timer start from zero together; otherwise the ticks would end at an alpha other
  // than 1.
  engRestart(cx, self.mFadeInTimer());
}

// Cuts the way from where the card was dropped to the hidden place into equal steps. If the total
// were 10, a card 200 pixels to the right of its place would get a step of -20. mRightAnswerSprite
// must be set before the call.
void DragAndDropGameEngine_putRightAnswerToLocation(DragAndDropGameEngine self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue piece = objectToValue(self.mRightAnswerSprite().raw());
  self.mAnswerLocationStepX((self.mAnswerLocationX() - engNumber(cx, piece, "x"_name)) /
                            self.mAnswerLocationTotalSteps());
  self.mAnswerLocationStepY((self.mAnswerLocationY() - engNumber(cx, piece, "y"_name)) /
                            self.mAnswerLocationTotalSteps());
  self.mAnswerLocationCount(0);
  engRestart(cx, self.mAnswerLocationTimer());
}

void DragAndDropGameEngine_goToAnswerLocation(DragAndDropGameEngine self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue piece = objectToValue(self.mRightAnswerSprite().raw());
  self.mAnswerLocationCount(self.mAnswerLocationCount() + 1);
  // All steps but the last are relative. The timer's repeat count equals the total, so it runs out
  // by itself on the landing step.
  if (self.mAnswerLocationCount() < self.mAnswerLocationTotalSteps()) {
    cx.set(piece, "x"_name, engNumber(cx, piece, "x"_name) + self.mAnswerLocationStepX());
    cx.set(piece, "y"_name, engNumber(cx, piece, "y"_name) + self.mAnswerLocationStepY());
    return;
  }
  // The last step lands on the place itself, whatever the rounding of the steps before.
  cx.set(piece, "x"_name, self.mAnswerLocationX());
  cx.set(piece, "y"_name, self.mAnswerLocationY());
  engRestart(cx, self.mBeforeRightAnswerPauseTimer());
}

// Starts the praise and arms the time-out beside it. Both ways out meet in onSuccessSoundFinish,
// and the controls stay off until then. The flag is set before the sound starts, so an end
// reported at once still counts.
void DragAndDropGameEngine_onBeforeRightAnswerPause(DragAndDropGameEngine self, events::EventObject*,
                                                    MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  SoundManager sounds = self.mApp().mSoundManager();
  // A praise that cannot play or never ends (no sound output, a missing word) would leave every control off
  // for good: after the time-out the exercise goes on as if it had ended.
  self.mAwaitingPraiseEnd(true);
  engRestart(cx, self.mPraiseTimeoutTimer());
  // Without a language there is just the plain success sound. Otherwise about six praises in ten
  // are a random one, and the rest are built from the numbers of the solved task, which are still
  // in place because setNextTask runs after the next pause.
  if (settings.DRAG_N_DROP_LANGUAGE() == AppSettings::NO_LANGUAGE) {
    sounds.playSuccess();
  } else if (engRandom(cx) > 0.4) {
    sounds.playRandomSuccessSound();
  } else {
    sounds.playComplexSuccessSound(self.mNumOperand1(), self.mNumOperand2(), self.mNumResult());
  }
}

void DragAndDropGameEngine_onSuccessSoundFinish(DragAndDropGameEngine self, MethodEnv* env) {
  AotBody cx(env);
  // Only the end of this engine's praise counts, once.
  if (!self.mAwaitingPraiseEnd()) return;
  // Cleared first, so a second report of the same end returns above and does not restart the
  // pause.
  self.mAwaitingPraiseEnd(false);
  // Left running, the time-out could still write its message about a praise that did end.
  cx.call(self.mPraiseTimeoutTimer(), "stop"_name);
  engRestart(cx, self.mAfterRightAnswerPauseTimer());
}

// Takes the same path as a real end, so the flag decides here too: if the praise has already been
// counted, nothing but the message happens.
void DragAndDropGameEngine_onPraiseTimeout(DragAndDropGameEngine self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  cx.callValue(cx.lex("trace"_name), "DragAndDropGameEngine: the praise did not end; the exercise goes on"_str);
  self.onSuccessSoundFinish();
}

// Clears away the solved task and moves on. The solved row is hidden before the card jumps home,
// so the row is not seen with its question mark open again.
void DragAndDropGameEngine_onAfterRightAnswerPause(DragAndDropGameEngine self, events::EventObject*,
                                                   MethodEnv* env) {
  AotBody cx(env);
  cx.call(self.mAfterRightAnswerPauseTimer(), "stop"_name);
  self.hideTask();
  self.mRightAnswerSprite().quickReturnToOriginalLocation();
  // Controls come back for both branches below; after the last task goBackToMainMenu takes them
  // off again through deactivate.
  self.mTaskView().enableInteractivity();
  // Has to come before the test below, or the last task would not be counted in it.
  self.mProgressBar().questionAnswered();
  if (self.mProgressBar().allTasksCompleted()) {
    self.mApp().mGameEngine().levelCompleted(self.mCurrentGameLevel());
    self.mApp().mSoundManager().playStar();
    self.mTaskView().goBackToMainMenu();
  } else {
    self.setNextTask();
    self.showTask();
  }
}

void DragAndDropGameEngine_fadeIn(DragAndDropGameEngine self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  // Counts 1 to 20 along with the timer, whose repeat count keeps the alpha from going past 1.
  self.mFadeInAlpha(self.mFadeInAlpha() + 1);
  for (ScriptValue o : engRow(self)) cx.set(o, "alpha"_name, self.mFadeInAlpha() / kFadeInSteps);
}

// Begins a level after setOperands has supplied the progress bar and the row. The first task is
// set but stays hidden; the view calls showTask once it is visible itself.
void DragAndDropGameEngine_start(DragAndDropGameEngine self, uint32_t gameLevel_, MethodEnv*) {
  // 1, 2. Levels 0 to 12 have 6 to 18 tasks, every later one the most.
  self.mCurrentGameLevel(gameLevel_);
  // Level 3 gives 3 + 6 = 9 tasks and level 12 gives 18. The test comes before the cast, so a huge
  // level cannot overflow the sum.
  self.mNumberOfQuestions(gameLevel_ <= 12 ? int32_t(gameLevel_) + 6 : DragAndDropGameEngine::MAX_NUM_OF_QUESTIONS);
  // 3, 4.
  self.mProgressBar().initialize(self.mNumberOfQuestions());
  self.setNextTask();
}

// Judges a card at the spot where it was let go. It need not be centred: a small overlap with the
// hidden place will do.
void DragAndDropGameEngine_checkAnswer(DragAndDropGameEngine self, DigitSprite answer_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue piece = objectToValue(answer_.raw());
  // 1.
  cx.call(self.mAnswerRectangle(), "setTo"_name, cx.get(piece, "x"_name), cx.get(piece, "y"_name),
          cx.get(piece, "width"_name), cx.get(piece, "height"_name));
  // 2. Overlap of positive area with the hidden place, and the right number.
  bool onPlace = self.mAnswerDropArea() &&
                 aotValueToBoolean(cx.call(self.mAnswerRectangle(), "intersects"_name, self.mAnswerDropArea()));
  // Both conditions count: the right number dropped beside the place glides home just like a wrong
  // one.
  if (onPlace && answer_.mAnswerValue() == self.mCurrentTaskRightAnswer()) {
    // 3.
    self.mTaskView().disableInteractivity();
    // Must be stored before the next call, which measures the glide from this card. The same card
    // is sent home after the praise.
    self.mRightAnswerSprite(answer_);
    self.putRightAnswerToLocation();
  } else {
    // 4.
    answer_.returnToOriginalLocation();
  }
}

}  // namespace qz::abc_app
