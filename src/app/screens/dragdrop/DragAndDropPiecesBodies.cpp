// Compiled bodies of the drag-and-drop exercise's pieces: the draggable number card, a place of the task row
// and a sign picture.
#include "app/AssetFactory.h"
#include "app/DigitSprite.h"
#include "app/DragAndDropBitmapSprite.h"
#include "app/DragAndDropOperand.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {

// One glide step every 1000/24 ms.
constexpr double kGlideStepDelay = 1000.0 / 24;
// With the delay above, a glide home takes one second, however far the card is. The number is the
// timer's repeat count, the divisor of the way and the test for the last step, so the three stay
// in agreement.
constexpr int32_t kGlideHomeSteps = 24;

double dndNumber(AotBody& cx, ScriptValue o, PoolName property) { return cx.toNumber(cx.get(o, property)); }

}  // namespace

// DigitSprite

void DigitSprite_ctor(DigitSprite self, DisplayObject* img_, double x_, double y_, int32_t answerValue_,
                      MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mImg(img_);
  // The picture sits at the origin of its card, so the x and y of the card are those of the
  // visible picture.
  cx.set(shown(img_), "x"_name, 0);
  cx.set(shown(img_), "y"_name, 0);
  cx.call(self, "addChild"_name, shown(img_));
  // Home is remembered apart from x and y, which change with drags and glides.
  self.mOriginalX(x_);
  self.mOriginalY(y_);
  cx.set(self, "x"_name, x_);
  cx.set(self, "y"_name, y_);
  self.mAnswerValue(answerValue_);
  ScriptValue timer = cx.construct(cx.lex("pryle.utils::Timer"_name), kGlideStepDelay, kGlideHomeSteps);
  // The timer stays idle until returnToOriginalLocation starts it.
  cx.call(timer, "addEventListener"_name, "timer"_str, cx.get(self, "returnStep"_name), false, 0, false);
  self.mReturnTimer(static_cast<events::TimerObject*>(valueObject(timer)));
}

// Glides home from wherever the card is now. A card with its home at x = 276, dropped at 516, gets
// (276 - 516) / 24 = -10 pixels a tick; one that is already home gets steps of zero.
void DigitSprite_returnToOriginalLocation(DigitSprite self, MethodEnv* env) {
  AotBody cx(env);
  self.mStepX((self.mOriginalX() - dndNumber(cx, self.value(), "x"_name)) / kGlideHomeSteps);
  self.mStepY((self.mOriginalY() - dndNumber(cx, self.value(), "y"_name)) / kGlideHomeSteps);
  // returnStep finds the last step by the timer's count, so the count has to begin at zero for a
  // new glide, also when an earlier one was broken off.
  cx.call(self.mReturnTimer(), "reset"_name);
  cx.call(self.mReturnTimer(), "start"_name);
}

// Jumps home without a glide and leaves the timer alone. In the last step the timer has run out,
// and a card that answered right had it stopped when its drag began.
void DigitSprite_quickReturnToOriginalLocation(DigitSprite self, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self, "x"_name, self.mOriginalX());
  cx.set(self, "y"_name, self.mOriginalY());
}

// The card stays where it is. A later return works out new steps from there, so nothing of the
// broken glide carries over.
void DigitSprite_stopReturning(DigitSprite self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self.mReturnTimer(), "stop"_name);
}

void DigitSprite_returnStep(DigitSprite self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  // The last step lands on the home position itself: positions are kept in twentieths of a pixel, and 24
  // rounded steps would leave the card up to a pixel beside it.
  if (cx.toInt(cx.get(self.mReturnTimer(), "currentCount"_name)) >= kGlideHomeSteps) {
    self.quickReturnToOriginalLocation();
    return;
  }
  cx.set(self, "x"_name, dndNumber(cx, self.value(), "x"_name) + self.mStepX());
  cx.set(self, "y"_name, dndNumber(cx, self.value(), "y"_name) + self.mStepY());
}

// DragAndDropOperand

void DragAndDropOperand_ctor(DragAndDropOperand self, int32_t value_, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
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
  self.mImgQuestion(newPicture(cx, assets.ImgQuestion2()));
  cx.constructSuper(self);
  cx.set(self, "x"_name, x_);
  cx.set(self, "y"_name, y_);
  self.mCurrentValue(value_);
  // The order matters: index k holds the picture of the number k and index 0 the question mark,
  // because a value is used directly as the index. setValue(7) thus shows mImgD7.
  DisplayObject* pictures[11] = {self.mImgQuestion(), self.mImgD1(), self.mImgD2(), self.mImgD3(),
                                 self.mImgD4(),       self.mImgD5(), self.mImgD6(), self.mImgD7(),
                                 self.mImgD8(),       self.mImgD9(), self.mImgD10()};
  for (DisplayObject* p : pictures) cx.set(shown(p), "smoothing"_name, true);
  ScriptValue list = cx.newArray();
  for (uint32_t i = 0; i < 11; ++i) cx.setAt(list, i, shown(pictures[i]));
  self.mImageArray(static_cast<ArrayObject*>(valueObject(list)));
  // The eleven pictures lie on top of each other at the origin, all hidden; the line after the
  // loop turns on the one for the starting value.
  for (DisplayObject* p : pictures) {
    ScriptValue picture = shown(p);
    cx.set(picture, "smoothing"_name, true);
    cx.set(picture, "visible"_name, false);
    cx.set(picture, "x"_name, 0);
    cx.set(picture, "y"_name, 0);
    cx.call(self, "addChild"_name, picture);
  }
  cx.set(cx.at(list, uint32_t(self.mCurrentValue())), "visible"_name, true);
}

// Keeps exactly one picture visible. The old one is hidden before the new one is shown, so setting
// the same value again leaves it visible; the other way round it would vanish. The value must be
// an index of the list, 0 to 10.
void DragAndDropOperand_setValue(DragAndDropOperand self, int32_t value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue list = objectToValue(self.mImageArray());
  cx.set(cx.at(list, uint32_t(self.mCurrentValue())), "visible"_name, false);
  self.mCurrentValue(value_);
  cx.set(cx.at(list, uint32_t(value_)), "visible"_name, true);
}

// DragAndDropBitmapSprite

void DragAndDropBitmapSprite_ctor(DragAndDropBitmapSprite self, DisplayObject* img_, double x_, double y_,
                                  MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mImg(img_);
  // The position given to the constructor belongs to the sprite around the picture, so the picture
  // itself goes to the origin; any offset of its own would be added on top.
  cx.set(shown(img_), "x"_name, 0);
  cx.set(shown(img_), "y"_name, 0);
  cx.call(self, "addChild"_name, shown(img_));
  cx.set(self, "x"_name, x_);
  cx.set(self, "y"_name, y_);
}

}  // namespace qz::abc_app
