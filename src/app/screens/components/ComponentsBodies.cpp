// Compiled bodies of the reusable display classes: the progress bar, the bitmap sprite and the bitmap button.
#include "app/AssetFactory.h"
#include "app/BitmapButton.h"
#include "app/BitmapSprite.h"
#include "app/ProgressBar.h"
#include "vm/builtins/array/ArrayObject.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;
using namespace display;

namespace {

// The cast is unchecked, so pass only values known to be arrays, such as the two the constructor
// has just made.
ArrayObject* arrayOf(ScriptValue v) { return static_cast<ArrayObject*>(valueObject(v)); }

}  // namespace

// ProgressBar

void ProgressBar_ctor(ProgressBar self, double gameWidth_, double gameHeight_, MethodEnv* env) {
  // Creates all marks once, and initialize then picks how many of them a level uses. Until that
  // call the bar has no children and displays nothing.
  AotBody cx(env);
  // 1. The Sprite; the design size.
  cx.constructSuper(self);
  self.mGameWidth(gameWidth_);
  self.mGameHeight(gameHeight_);
  // 2, 3.
  self.mProgress(0);
  self.mNumOfTasks(30);
  ArrayObject* green = self.mGreenImages(arrayOf(cx.construct(cx.lex("Array"_name), 30)));
  ArrayObject* grey = self.mGreyImages(arrayOf(cx.construct(cx.lex("Array"_name), 30)));
  // 4. Thirty marks of each colour, 15 design pixels apart; none is a child yet.
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  for (int32_t i = 0; i < 30; i++) {
    ScriptValue mark = cx.construct(objectToValue(assets.ImgProgressGreen()));
    // With marks 20 wide, mark 3 sits at 3 * (20 + 15) = 105. Green and grey marks of one index
    // cover the same spot if their pictures are equally wide, so answering a question only has to
    // swap visibility.
    cx.set(mark, "x"_name, i * (cx.toNumber(cx.get(mark, "width"_name)) + 15));
    cx.set(mark, "y"_name, 0);
    cx.set(mark, "visible"_name, false);
    cx.set(mark, "smoothing"_name, true);
    cx.setAt(objectToValue(green), uint32_t(i), mark);
    mark = cx.construct(objectToValue(assets.ImgProgressGrey()));
    cx.set(mark, "x"_name, i * (cx.toNumber(cx.get(mark, "width"_name)) + 15));
    cx.set(mark, "y"_name, 0);
    cx.set(mark, "visible"_name, true);
    cx.set(mark, "smoothing"_name, true);
    cx.setAt(objectToValue(grey), uint32_t(i), mark);
  }
}

// The test is for equality, not "at least": with 10 tasks it holds after the tenth answer and no
// longer after an eleventh. A level with 0 tasks counts as complete at once.
bool ProgressBar_allTasksCompleted(ProgressBar self, MethodEnv*) { return self.mProgress() == self.mNumOfTasks(); }

void ProgressBar_initialize(ProgressBar self, int32_t numOfTasks_, MethodEnv* env) {
  AotBody cx(env);
  // NOTE: the bar holds 30 marks; a longer level shows its first 30 and is complete after numOfTasks answers.
  self.mNumOfTasks(numOfTasks_);
  // The old marks must go first, because a shorter level would otherwise keep surplus marks of the
  // longer one before it. The large end index covers all children.
  cx.call(self, "removeChildren"_name, 0, 0x7FFFFFFF);
  self.mProgress(0);
  ArrayObject* green = self.mGreenImages();
  ArrayObject* grey = self.mGreyImages();
  // A count of 12 shows 12 marks, 40 shows 30, and zero or less leaves the bar empty.
  int32_t shown = numOfTasks_ < 30 ? numOfTasks_ : 30;
  for (int32_t i = 0; i < shown; i++) {
    ScriptValue mark = cx.at(objectToValue(green), uint32_t(i));
    // The marks are reused between levels, so both flags are reset here to undo the answers of the
    // previous level.
    cx.set(mark, "visible"_name, false);
    cx.call(self, "addChild"_name, mark);
    mark = cx.at(objectToValue(grey), uint32_t(i));
    cx.set(mark, "visible"_name, true);
    cx.call(self, "addChild"_name, mark);
  }
  // Must follow the loop, as the width depends on the marks just added. A bar 400 wide in a game
  // 1000 wide gets x = 500 - 200 = 300.
  cx.set(self, "x"_name, self.mGameWidth() * 0.5 - cx.toNumber(cx.get(self, "width"_name)) * 0.5);
}

void ProgressBar_questionAnswered(ProgressBar self, MethodEnv* env) {
  AotBody cx(env);
  // NOTE: answers beyond the marks shown count but turn no mark.
  if (self.mProgress() >= 0 && self.mProgress() < 30) {
    // Before the increment, mProgress is the index of the next open mark: the first answer turns
    // mark 0 and then sets the count to 1.
    cx.set(cx.at(objectToValue(self.mGreyImages()), uint32_t(self.mProgress())), "visible"_name, false);
    cx.set(cx.at(objectToValue(self.mGreenImages()), uint32_t(self.mProgress())), "visible"_name, true);
  }
  self.mProgress(self.mProgress() + 1);
}

// BitmapSprite

void BitmapSprite_ctor(BitmapSprite self, DisplayObject* content_, bool shiftHalfSize_, double offsetY_,
                       bool activateSmoothing_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  ScriptValue content = shown(content_);
  if (activateSmoothing_) cx.set(content, "smoothing"_name, true);
  if (shiftHalfSize_) {
    // Puts the centre of the content on the sprite's origin, so scaling or rotating the sprite
    // works around its middle.
    cx.set(content, "x"_name, -cx.toNumber(cx.get(content, "width"_name)) * 0.5);
    cx.set(content, "y"_name, -cx.toNumber(cx.get(content, "height"_name)) * 0.5);
  }
  // The offset is added to the y reached so far. Content 60 high with an offset of 5 ends at -30 +
  // 5 = -25 when shifted, and at its own y plus 5 when not.
  cx.set(content, "y"_name, cx.toNumber(cx.get(content, "y"_name)) + offsetY_);
  cx.call(self, "addChild"_name, content);
}

// BitmapButton

void BitmapButton_ctor(BitmapButton self, DisplayObject* active_, DisplayObject* enabled_, MethodEnv* env) {
  // Both pictures stay children all the time and the visible flags choose between them. The button
  // starts with the enabled picture showing.
  AotBody cx(env);
  cx.constructSuper(self);
  self.mIsEnabled(true);
  self.mActive(active_);
  cx.set(shown(self.mActive()), "visible"_name, false);
  cx.call(self, "addChild"_name, shown(self.mActive()));
  self.mEnabled(enabled_);
  cx.set(shown(self.mEnabled()), "visible"_name, true);
  cx.call(self, "addChild"_name, shown(self.mEnabled()));
}

// Exchanges the pictures but keeps the state, by taking visibility from the two stored flags. All
// children are removed first, including any that other code has added.
void BitmapButton_update(BitmapButton self, DisplayObject* active_, DisplayObject* enabled_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self, "removeChildren"_name, 0, 0x7FFFFFFF);
  self.mActive(active_);
  cx.set(shown(self.mActive()), "visible"_name, self.mIsActive());
  cx.call(self, "addChild"_name, shown(self.mActive()));
  self.mEnabled(enabled_);
  cx.set(shown(self.mEnabled()), "visible"_name, self.mIsEnabled());
  cx.call(self, "addChild"_name, shown(self.mEnabled()));
}

void BitmapButton_setActive(BitmapButton self, MethodEnv* env) {
  AotBody cx(env);
  // The flags are stored besides the visibility because update reads them when it puts in new
  // pictures.
  self.mIsActive(true);
  self.mIsEnabled(false);
  cx.set(shown(self.mActive()), "visible"_name, true);
  cx.set(shown(self.mEnabled()), "visible"_name, false);
}

// The exact reverse of setActive. Both methods write both flags and both pictures, so calling one
// twice does no harm.
void BitmapButton_setEnabled(BitmapButton self, MethodEnv* env) {
  AotBody cx(env);
  self.mIsActive(false);
  self.mIsEnabled(true);
  cx.set(shown(self.mActive()), "visible"_name, false);
  cx.set(shown(self.mEnabled()), "visible"_name, true);
}

}  // namespace qz::abc_app
