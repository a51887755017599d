// Compiled bodies of FractionTaskManagerBase and FractionTaskRendererBase: the answer fraction written part by
// part on the fraction boards, its acceptance, its layout and its grading by value.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/Fraction.h"
#include "app/FractionTaskManagerBase.h"
#include "app/FractionTaskRendererBase.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/tasks/FractionRows.h"
#include "app/tasks/TaskSupport.h"
#include "vm/builtins/array/ArrayObject.h"

#include <algorithm>

namespace qz::abc_app {
using namespace as;
using tasks::setVisible;
using tasks::setX;
using tasks::visible;
using tasks::width;
using tasks::xOf;

namespace {
constexpr int32_t kLeft = FractionTaskManagerBase::RESULT_LEFT, kTop = FractionTaskManagerBase::RESULT_TOP,
                  kBottom = FractionTaskManagerBase::RESULT_BOTTOM;

// The answer part of a board: numerator for the top board, denominator for the bottom one, whole part for the
// left one; -1 for no board.
int32_t partOfBoard(uint32_t board) {
  switch (board) {
    case GameView::FRAC_BOARD_TOP: return kTop;
    case GameView::FRAC_BOARD_BOTTOM: return kBottom;
    case GameView::FRAC_BOARD_LEFT: return kLeft;
    default: return -1;
  }
}

bool entered(FractionTaskManagerBase m, int32_t part) {
  return part == kTop ? m.mCurrentAnswerTopEntered() : part == kBottom ? m.mCurrentAnswerBottomEntered()
                                                                       : m.mCurrentAnswerLeftEntered();
}

bool anyRecognitionError(FractionTaskManagerBase m) {
  return m.mCurrentAnswerTopRecognitionError() || m.mCurrentAnswerBottomRecognitionError() ||
         m.mCurrentAnswerLeftRecognitionError();
}

// The parts written so far form the hidden fraction: numerator and denominator (with the whole part if written),
// or the whole part alone. A whole part with only one of the other two never does.
bool answerComplete(FractionTaskManagerBase m) {
  Fraction hidden = m.hiddenFraction();
  if (!hidden.raw() || anyRecognitionError(m)) return false;
  bool top = m.mCurrentAnswerTopEntered(), bottom = m.mCurrentAnswerBottomEntered(),
       left = m.mCurrentAnswerLeftEntered();
  if (top && bottom) return hidden.compare(m.mCurrentAnswerTop(), m.mCurrentAnswerBottom(), left ? m.mCurrentAnswerLeft() : 0);
  if (left && !top && !bottom) return hidden.compare(0, 1, m.mCurrentAnswerLeft());
  return false;
}

// A red part goes back to the normal colour while the answer is written again.
void unRed(FractionTaskManagerBase m, FractionTaskRendererBase r, int32_t part) {
  Operand o = r.answerPart(part);
  if (entered(m, part) && o.mCurrentColor() == Operand::COLOR_RED) o.setLastValueInNormalColor();
}
}  // namespace

// ---- Manager ----

void FractionTaskManagerBase_ctor(FractionTaskManagerBase self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  self.mConfigDontRepeatDepth(4);
  self.mResultFraction(Fraction::make(cx, 0, 1, 0));
}

// The stored parts graded against the hidden fraction by value: 2/4, 1 1/2 and 3/2 all answer 3/2.
bool FractionTaskManagerBase_step4ProcessAnswer(FractionTaskManagerBase self, ArrayObject*, MethodEnv*) {
  // 1.
  self.mCurrentTaskCompleted(false);
  FractionTaskRendererBase r = self.mFractionRenderer();
  Fraction hidden = self.hiddenFraction();
  // 2, 3. No hidden fraction, or an unreadable part: nothing is graded.
  bool right = false;
  if (hidden.raw() && !anyRecognitionError(self)) {
    right = self.gradeParts(hidden, r.answerPart(kLeft), r.answerPart(kTop), r.answerPart(kBottom));
  }
  // 6.
  if (right) self.mCurrentTaskCompleted(true);
  r.step9SetFinalPositionAndShowAnswer();
  return self.mCurrentTaskCompleted();
}

Fraction FractionTaskManagerBase_hiddenFraction(FractionTaskManagerBase self, MethodEnv*) {
  return self.mResultFraction();
}

bool FractionTaskManagerBase_gradeParts(FractionTaskManagerBase self, Fraction hidden_, Operand left_, Operand top_,
                                        Operand bottom_, MethodEnv* env) {
  AotBody cx(env);
  bool top = self.mCurrentAnswerTopEntered(), bottom = self.mCurrentAnswerBottomEntered(),
       left = self.mCurrentAnswerLeftEntered();
  // 4. The whole part alone: a whole number.
  if (left && !top && !bottom) {
    cx.set(left_, "scaleX"_name, 1);
    cx.set(left_, "scaleY"_name, 1);
    bool right = hidden_.compare(0, 1, self.mCurrentAnswerLeft());
    left_.setFloatValue(self.mCurrentAnswerLeft(), !right, right);
    return right;
  }
  // 5. Numerator and denominator, with the whole part if written; any other combination grades nothing.
  if (!top || !bottom) return false;
  bool right = hidden_.compare(self.mCurrentAnswerTop(), self.mCurrentAnswerBottom(), left ? self.mCurrentAnswerLeft() : 0);
  top_.setFloatValue(self.mCurrentAnswerTop(), !right, right);
  bottom_.setFloatValue(self.mCurrentAnswerBottom(), !right, right);
  if (left) left_.setFloatValue(self.mCurrentAnswerLeft(), !right, right);
  return right;
}

void FractionTaskManagerBase_clearAnswerFlags(FractionTaskManagerBase self, MethodEnv*) {
  self.mCurrentAnswerTopEntered(false);
  self.mCurrentAnswerTopRecognitionError(false);
  self.mCurrentAnswerBottomEntered(false);
  self.mCurrentAnswerBottomRecognitionError(false);
  self.mCurrentAnswerLeftEntered(false);
  self.mCurrentAnswerLeftRecognitionError(false);
  self.mCurrentTaskCompleted(false);
}

// ---- Display: the answer side ----

void FractionTaskRendererBase_ctor(FractionTaskRendererBase self, FractionTaskManagerBase taskManager_,
                                   MethodEnv* env) {
  AotBody cx(env);
  self.mApp(AppSettingsClass::of(cx).mApp());
  self.mGameView(self.mApp().mGameView());
  self.mFractionManager(taskManager_);
  self.step1Initialize();
  self.step2HideTask();
}

void FractionTaskRendererBase_step1Initialize(FractionTaskRendererBase self, MethodEnv*) { self.createAnswerObjects(); }

void FractionTaskRendererBase_step2HideTask(FractionTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  setVisible(cx, self.mResFracLeftOperand(), false);
  setVisible(cx, self.mResFracTopOperand(), false);
  setVisible(cx, self.mResFracSeparator(), false);
  setVisible(cx, self.mResFracBottomOperand(), false);
}

void FractionTaskRendererBase_step3SetOperatorSign(FractionTaskRendererBase, int32_t, MethodEnv*) {}
void FractionTaskRendererBase_step4PrepareConfiguredTaskForDisplay(FractionTaskRendererBase, MethodEnv*) {}
void FractionTaskRendererBase_step5ShowTask(FractionTaskRendererBase, MethodEnv*) {}
void FractionTaskRendererBase_step6OnBoardPaint(FractionTaskRendererBase, double, MethodEnv*) {}
void FractionTaskRendererBase_step7PositionShiftableObjects(FractionTaskRendererBase, MethodEnv*) {}

// One recognised part for the open board: stored in the manager, then the answer accepted at once when the parts
// written form the hidden fraction, else the written signs shown.
void FractionTaskRendererBase_step8SetAnswerValue(FractionTaskRendererBase self, ArrayObject* result_, bool showInRed_,
                                                  bool showInGreen_, MethodEnv* env) {
  AotBody cx(env);
  // 1.
  int32_t part = partOfBoard(self.mGameView().mCurrentFracBoard());
  if (part < 0) return;
  // 2. A question mark first: the part counts as unreadable until it is written again or taken back.
  FractionTaskManagerBase m = self.mFractionManager();
  ScriptValue result = objectToValue(result_);
  auto at = [&](uint32_t i) { return cx.toInt(cx.at(result, i)); };
  bool unreadable = at(1) == Operand::QUESTION;
  double value = unreadable ? 0 : m.converResultToNumber(result_);
  switch (part) {
    case kTop:
      if (!unreadable) m.mCurrentAnswerTop(value);
      m.mCurrentAnswerTopEntered(!unreadable);
      m.mCurrentAnswerTopRecognitionError(unreadable);
      break;
    case kBottom:
      if (!unreadable) m.mCurrentAnswerBottom(value);
      m.mCurrentAnswerBottomEntered(!unreadable);
      m.mCurrentAnswerBottomRecognitionError(unreadable);
      break;
    default:
      if (!unreadable) m.mCurrentAnswerLeft(value);
      m.mCurrentAnswerLeftEntered(!unreadable);
      m.mCurrentAnswerLeftRecognitionError(unreadable);
      break;
  }
  // No hidden fraction: the part is kept and placed, nothing more.
  Operand written = self.answerPart(part);
  if (!written.raw()) {
    self.step9SetFinalPositionAndShowAnswer();
    return;
  }
  // 3, 4.
  if (answerComplete(m)) {
    self.acceptAnswer(true);
    return;
  }
  // 5. The written signs, then the other parts out of red.
  written.setValue(at(1), at(2), at(3), at(4), at(5), at(6), showInRed_, showInGreen_, at(7), at(8));
  self.step9SetFinalPositionAndShowAnswer();
  for (int32_t other : {kTop, kBottom, kLeft}) {
    if (other != part) unRed(m, self, other);
  }
}

void FractionTaskRendererBase_step9SetFinalPositionAndShowAnswer(FractionTaskRendererBase self, MethodEnv*) {
  self.layoutAnswer();
}

// The part of the open board taken back; what is left may already be the answer.
void FractionTaskRendererBase_step10HideIncorrectAnswer(FractionTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  FractionTaskManagerBase m = self.mFractionManager();
  if (!self.answerPart(kTop).raw()) return;
  // 1.
  int32_t part = partOfBoard(self.mGameView().mCurrentFracBoard());
  if (part >= 0) {
    Operand o = self.answerPart(part);
    o.clear();
    setVisible(cx, o, false);
    switch (part) {
      case kTop:
        m.mCurrentAnswerTopEntered(false);
        m.mCurrentAnswerTopRecognitionError(false);
        break;
      case kBottom:
        m.mCurrentAnswerBottomEntered(false);
        m.mCurrentAnswerBottomRecognitionError(false);
        break;
      default:
        m.mCurrentAnswerLeftEntered(false);
        m.mCurrentAnswerLeftRecognitionError(false);
        break;
    }
    // 2, 3. The parts left are tested as they stand.
    if (answerComplete(m)) {
      self.acceptAnswer(false);
      return;
    }
  }
  // 4.
  for (int32_t p : {kTop, kBottom, kLeft}) unRed(m, self, p);
  self.step9SetFinalPositionAndShowAnswer();
}

void FractionTaskRendererBase_createAnswerObjects(FractionTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  self.mResFracLeftOperand(Operand::make(cx, app));
  self.mResFracTopOperand(Operand::make(cx, app));
  self.mResFracSeparator(tasks::fractionBar(cx));
  self.mResFracBottomOperand(Operand::make(cx, app));
  cx.call(self.mGameView(), "addChildAt"_name, self.mResFracLeftOperand(), 1);
  cx.call(self.mGameView(), "addChildAt"_name, self.mResFracTopOperand(), 1);
  cx.call(self.mGameView(), "addChildAt"_name, self.mResFracSeparator(), 1);
  cx.call(self.mGameView(), "addChildAt"_name, self.mResFracBottomOperand(), 1);
}

Operand FractionTaskRendererBase_answerPart(FractionTaskRendererBase self, int32_t part_, MethodEnv*) {
  return part_ == kTop ? self.mResFracTopOperand() : part_ == kBottom ? self.mResFracBottomOperand()
                                                                      : self.mResFracLeftOperand();
}

DisplayObject* FractionTaskRendererBase_answerBar(FractionTaskRendererBase self, MethodEnv*) {
  return self.mResFracSeparator();
}

double FractionTaskRendererBase_layoutAnswer(FractionTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  GameView gv = self.mGameView();
  Operand left = self.answerPart(kLeft), top = self.answerPart(kTop), bottom = self.answerPart(kBottom);
  DisplayObject* bar = self.answerBar();
  double S = self.mFracInputButtonSize();
  // 1. The part just written shows.
  int32_t part = partOfBoard(gv.mCurrentFracBoard());
  if (part >= 0 && !self.answerPart(part).mClear()) setVisible(cx, self.answerPart(part), true);
  // 2, 3. While the input is open the whole part stands right of its button; once right, on its place.
  double x = xOf(cx, gv.mBtnFracInputLeft());
  if (!self.mFractionManager().mCurrentTaskCompleted() && self.mWithLeftInput()) x += S;
  if (self.mWithLeftInput()) {
    if (!left.mClear()) {
      setX(cx, left, x);
      x += width(cx, left);
    } else {
      x += self.mGap();
    }
  }
  // 4. The bar as wide as the wider part, at least its default; an empty part counts as a button.
  double wt = visible(cx, top) ? width(cx, top) : S, wb = visible(cx, bottom) ? width(cx, bottom) : S;
  double w = std::max({self.mDefaultSeparatorWidth(), wt, wb});
  cx.set(bar, "width"_name, w);
  setX(cx, bar, x);
  // 5, 6. Each button right beside its written part, or on the empty place.
  auto place = [&](Operand o, double wo, DisplayObject* button) {
    double ox = x + (w - wo) / 2;
    setX(cx, o, ox);
    if (visible(cx, button)) setX(cx, button, visible(cx, o) ? ox + width(cx, o) : ox);
  };
  place(top, wt, gv.mBtnFracInputTop());
  place(bottom, wb, gv.mBtnFracInputBottom());
  return x + w;
}

double FractionTaskRendererBase_scaledOperandHeight(FractionTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  double scale = AppSettingsClass::of(cx).REDUCED_RENDERING_SCALE();
  return scale != 1 ? self.mOperandHeightDefault() * scale : self.mOperandHeightDefault();
}

// The empty answer: the whole-part button, then (with a whole-part input) the bar one button and a gap further,
// the numerator and denominator buttons over and under it, centred on their lines when they fit.
void FractionTaskRendererBase_placeAnswer(FractionTaskRendererBase self, double x_, double barY_, double topY_,
                                          double bottomY_, MethodEnv* env) {
  AotBody cx(env);
  GameView gv = self.mGameView();
  double H = self.mOperandHeight(), S = self.mFracInputButtonSize(), G = self.mGap(), Q = self.TASK_POSITION_TOP();
  DisplayObject* bar = self.answerBar();
  cx.set(bar, "width"_name, self.mDefaultSeparatorWidth());
  tasks::moveTo(cx, gv.mBtnFracInputLeft(), x_, Q + (H - S) / 2);
  double x = x_;
  if (self.mWithLeftInput()) x += S + G;
  tasks::moveTo(cx, bar, x, barY_);
  double h = tasks::height(cx, bar);
  bool fits = S < H - G;
  tasks::moveTo(cx, gv.mBtnFracInputTop(), x, fits ? barY_ - S - (H - S) / 2 : barY_ - S - self.mHalfGap());
  tasks::moveTo(cx, gv.mBtnFracInputBottom(), x, fits ? barY_ + h + (H - S) / 2 : barY_ + h + self.mHalfGap());
  Operand left = self.answerPart(kLeft), top = self.answerPart(kTop), bottom = self.answerPart(kBottom);
  left.clear();
  top.clear();
  bottom.clear();
  tasks::setY(cx, left, Q);
  tasks::setY(cx, top, topY_);
  tasks::setY(cx, bottom, bottomY_);
}

void FractionTaskRendererBase_showInputButtons(FractionTaskRendererBase self, MethodEnv* env) {
  AotBody cx(env);
  GameView gv = self.mGameView();
  if (gv.mDontEnableFracInputButtonsOnStep5()) {
    gv.mShowFracInputTopOnEnableAnswerInput(true);
    gv.mShowFracInputBottomOnEnableAnswerInput(true);
    if (self.mWithLeftInput()) gv.mShowFracInputLeftOnEnableAnswerInput(true);
    return;
  }
  setVisible(cx, gv.mBtnFracInputTop(), true);
  setVisible(cx, gv.mBtnFracInputBottom(), true);
  // NOTE: a whole-part button left from an earlier task with a whole part would offer an input this task has
  // not; it is hidden.
  setVisible(cx, gv.mBtnFracInputLeft(), self.mWithLeftInput());
}

void FractionTaskRendererBase_acceptAnswer(FractionTaskRendererBase self, bool showParts_, MethodEnv* env) {
  AotBody cx(env);
  FractionTaskManagerBase m = self.mFractionManager();
  GameView gv = self.mGameView();
  if (showParts_) {
    for (int32_t p : {kTop, kBottom, kLeft}) {
      if (entered(m, p)) setVisible(cx, self.answerPart(p), true);
    }
  }
  gv.processFractionInput();
  setVisible(cx, gv.mBtnFracInputTop(), false);
  setVisible(cx, gv.mBtnFracInputBottom(), false);
  setVisible(cx, gv.mBtnFracInputLeft(), false);
  if (m.mCurrentAnswerLeftEntered() && !m.mCurrentAnswerTopEntered() && !m.mCurrentAnswerBottomEntered()) {
    setVisible(cx, self.answerBar(), false);
  }
}

}  // namespace qz::abc_app
