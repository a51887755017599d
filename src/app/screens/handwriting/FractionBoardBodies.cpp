// Compiled bodies of FractionBoard, the board of one part of a fraction answer.
#include <cmath>

#include "app/FractionBoard.h"
#include "app/Main.h"
#include "app/FractionRAM.h"
#include "app/screens/handwriting/BoardPaint.h"

namespace qz::abc_app {
using namespace as;
namespace hw = handwriting;

namespace {
FractionRAM fractionManagerOf(FractionBoard self) { return self.mFractionRAM(); }
}  // namespace

void FractionBoard_ctor(FractionBoard self, Main app_, DisplayObject* gameView_, MethodEnv* env) {
  AotBody cx(env);
  // 1. The Number fields start as NaN, the counts at 7 (their declared values); the Sprite; the arguments.
  self.mKeepAliveX(std::nan(""));
  self.mKeepAliveY(std::nan(""));
  self.mLastX(std::nan(""));
  self.mLastY(std::nan(""));
  cx.constructSuper(self);
  self.mApp(app_);
  self.mGameView(gameView_);
  // 2. The manager under the paint layer, then the layer, the brushes and the timer.
  FractionRAM ram = FractionRAM::make(cx, app_, self, gameView_);
  self.mFractionRAM(ram);
  cx.set(ram, "x"_name, 0);
  cx.set(ram, "y"_name, 0);
  cx.call(self, "addChild"_name, ram);
  // Its pixels wait for the board's first opening: most tasks open no fraction board.
  hw::buildPaintLayer(cx, self, true);
}

void FractionBoard_enablePainting(FractionBoard self, MethodEnv* env) {
  AotBody cx(env);
  hw::buildPaintPixels(cx, self);
  hw::enablePainting(cx, self);
}

void FractionBoard_disablePainting(FractionBoard self, MethodEnv* env) {
  AotBody cx(env);
  hw::disablePainting(cx, self);
}

void FractionBoard_resetBoard(FractionBoard self, MethodEnv* env) {
  AotBody cx(env);
  if (!hw::dropPixelsIfHidden(cx, self)) hw::resetPartial(cx, self, self.mBoardResetRectangle());
  self.mFractionRAM().reset();
}

void FractionBoard_resetPartial(FractionBoard self, ScriptObject* rect_, MethodEnv* env) {
  AotBody cx(env);
  hw::resetPartial(cx, self, rect_);
}

void FractionBoard_setKeepAliveCoordiantes(FractionBoard self, double x_, double y_, MethodEnv*) {
  self.mKeepAliveX(x_);
  self.mKeepAliveY(y_);
}

void FractionBoard_activateKeepAlive(FractionBoard self, MethodEnv* env) {
  AotBody cx(env);
  hw::activateKeepAlive(cx, self);
}

void FractionBoard_deactivateKeepAlive(FractionBoard self, MethodEnv* env) {
  AotBody cx(env);
  hw::deactivateKeepAlive(cx, self);
}

void FractionBoard_startPaint(FractionBoard self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  hw::startPaint(cx, self, event_, fractionManagerOf);
}

// The task display stays where it is while a fraction part is written.
void FractionBoard_painOnMove(FractionBoard self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  double x = 0;
  hw::painOnMove(cx, self, event_, fractionManagerOf, &x);
}

void FractionBoard_stopPaint(FractionBoard self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  hw::stopPaint(cx, self, fractionManagerOf);
}

void FractionBoard_onKeepAlive(FractionBoard self, events::EventObject*, MethodEnv*) { self.directPaintKeepAlive(); }

void FractionBoard_directPaint(FractionBoard self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  hw::directPaint(cx, self, x_, y_);
}

void FractionBoard_directPaintKeepAlive(FractionBoard self, MethodEnv* env) {
  AotBody cx(env);
  hw::directPaintKeepAlive(cx, self);
}

void FractionBoard_prepareBrush(FractionBoard self, MethodEnv* env) {
  AotBody cx(env);
  hw::prepareBrush(cx, self);
}

uint32_t FractionBoard_getRandomColor(FractionBoard, double dx_, double dy_, double r2_, MethodEnv* env) {
  AotBody cx(env);
  return hw::boardBrushColor(cx, dx_, dy_, r2_);
}

}  // namespace qz::abc_app
