// Compiled bodies of Notepad, the scratch pad of the exercise screen.
#include <cmath>

#include "app/AssetFactory.h"
#include "app/Main.h"
#include "app/Notepad.h"
#include "app/screens/handwriting/BoardPaint.h"

namespace qz::abc_app {
using namespace as;
namespace hw = handwriting;

namespace {

// The pad colour and the paint layer, 15 MB of pixels that a child who never opens the pad does not need.
void buildPadPixels(AotBody& cx, Notepad self) {
  if (self.mImgBoardBitmapData()) return;
  AppSettingsClass settings = AppSettingsClass::of(cx);
  uint32_t width = uint32_t(settings.DESIGN_BG_IMAGE_WIDTH()), height = uint32_t(settings.DESIGN_BG_IMAGE_HEIGHT());
  hw::attachPixels(cx, self.mImgBg(), width, height, false, settings.DESIGN_NOTEPAD_BG_COLOR(), true);
  self.mImgBoardBitmapData(hw::attachPixels(cx, self.mImgBoard(), width, height, true, 0, false));
}

}  // namespace

void Notepad_cinit(ClassClosure* self, MethodEnv* env) {
  AotBody cx(env);
  NotepadClass notepad(self);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  notepad.ImgBtnShowNotepad(assets.ImgBtnShowNotepad());
  notepad.ImgBtnHideNotepad(assets.ImgBtnHideNotepad());
  notepad.ImgBtnHideNotepadTop(assets.ImgBtnHideNotepadTop());
  notepad.ImgBtnResetNotepad(assets.ImgBtnBottom());
  notepad.ImgBtnResetNotepadTop(assets.ImgBtnResetNotepadTop());
}

void Notepad_ctor(Notepad self, Main app_, MethodEnv* env) {
  AotBody cx(env);
  // 1. Radius and count 5 (their declared values), no last point; the Sprite; the argument.
  self.mLastX(std::nan(""));
  self.mLastY(std::nan(""));
  cx.constructSuper(self);
  self.mApp(app_);
  // 2. The pad colour under a transparent paint layer of the background's size; their pixels wait for the pad's
  //    first showing.
  AppSettingsClass settings = AppSettingsClass::of(cx);
  ScriptValue bitmap = cx.lex("pryle.display::Bitmap"_name);
  ScriptValue background = cx.construct(bitmap, kNullObjectValue, "auto"_str, true);
  self.mImgBg(static_cast<DisplayObject*>(valueObject(background)));
  cx.set(background, "x"_name, 0);
  cx.set(background, "y"_name, 0);
  cx.call(self, "addChild"_name, background);
  self.mBoardResetColor(0);
  ScriptValue rectangle = cx.lex("pryle.geom::Rectangle"_name);
  self.mBoardResetRectangle(valueObject(cx.construct(rectangle, 0, 0, settings.DESIGN_BG_IMAGE_WIDTH(),
                                                     settings.DESIGN_BG_IMAGE_HEIGHT())));
  ScriptValue image = cx.construct(bitmap, kNullObjectValue, "auto"_str, false);
  self.mImgBoard(static_cast<DisplayObject*>(valueObject(image)));
  cx.set(image, "x"_name, 0);
  cx.set(image, "y"_name, 0);
  cx.call(self, "addChild"_name, image);
  self.prepareBrush();
}

void Notepad_enablePainting(Notepad self, MethodEnv* env) {
  AotBody cx(env);
  buildPadPixels(cx, self);
  hw::enablePainting(cx, self);
}

void Notepad_disablePainting(Notepad self, MethodEnv* env) {
  AotBody cx(env);
  hw::disablePainting(cx, self);
}

void Notepad_resetBoard(Notepad self, MethodEnv* env) {
  AotBody cx(env);
  // A hidden pad that is cleared is made afresh when it shows again.
  if (hw::dropPixelsIfHidden(cx, self)) {
    hw::detachPixels(cx, self.mImgBg());
  } else {
    hw::resetPartial(cx, self, self.mBoardResetRectangle());
  }
  self.mSomethingPainted(false);
}

// 4. The touch-down leaves a mark, and the pad's reset button shows.
void Notepad_startPaint(Notepad self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue e = cx.box(static_cast<ScriptObject*>(event_));
  self.mPaintModeActive(true);
  self.mLastX(cx.toNumber(cx.get(e, "localX"_name)));
  self.mLastY(cx.toNumber(cx.get(e, "localY"_name)));
  self.directPaint(self.mLastX(), self.mLastY());
  self.mSomethingPainted(true);
  ScriptValue gameView = cx.box(static_cast<ScriptObject*>(self.mApp().mGameView()));
  cx.set(cx.get(gameView, "mBtnResetNotepad"_name), "visible"_name, true);
}

// 5. Dabs every 4 px along the main axis (y when |dx| = |dy|), then one at the event point.
void Notepad_painOnMove(Notepad self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  if (!self.mPaintModeActive()) return;
  ScriptValue e = cx.box(static_cast<ScriptObject*>(event_));
  double x = cx.toNumber(cx.get(e, "localX"_name)), y = cx.toNumber(cx.get(e, "localY"_name));
  if (x == self.mLastX() && y == self.mLastY()) return;
  double dx = x - self.mLastX(), dy = y - self.mLastY();
  if (std::fabs(dx) > 4 && std::fabs(dx) > std::fabs(dy)) {
    double stepX = dx >= 0 ? 4 : -4, stepY = dy / (std::fabs(dx) * 0.25);
    while (std::fabs(x - self.mLastX()) > 4) {
      self.mLastX(self.mLastX() + stepX);
      self.mLastY(self.mLastY() + stepY);
      self.directPaint(self.mLastX(), self.mLastY());
    }
  } else if (std::fabs(dy) > 4) {
    double stepX = dx / (std::fabs(dy) * 0.25), stepY = dy >= 0 ? 4 : -4;
    while (std::fabs(y - self.mLastY()) > 4) {
      self.mLastX(self.mLastX() + stepX);
      self.mLastY(self.mLastY() + stepY);
      self.directPaint(self.mLastX(), self.mLastY());
    }
  }
  self.mLastX(x);
  self.mLastY(y);
  self.directPaint(x, y);
}

void Notepad_stopPaint(Notepad self, events::MouseEventObject*, MethodEnv*) { self.mPaintModeActive(false); }

void Notepad_directPaint(Notepad self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  hw::directPaint(cx, self, x_, y_);
}

void Notepad_prepareBrush(Notepad self, MethodEnv* env) {
  AotBody cx(env);
  hw::prepareBrush(cx, self);
}

// 3. The board's alpha over white; where it is not positive, transparent white.
uint32_t Notepad_getRandomColor(Notepad, double dx_, double dy_, double r2_, MethodEnv* env) {
  AotBody cx(env);
  double a = hw::random(cx) * -120 + 255 - (dx_ * dx_ + dy_ * dy_) * 255 / r2_;
  return a > 0 ? uint32_t(a) * 0x1000000u + 0xFFFFFFu : 0x00FFFFFFu;
}

}  // namespace qz::abc_app
