// Compiled bodies of Board, the handwriting board of the exercise screen.
#include <cmath>

#include "app/Board.h"
#include "app/Main.h"
#include "app/RAM.h"
#include "app/screens/handwriting/BoardPaint.h"

namespace qz::abc_app {
using namespace as;
namespace hw = handwriting;

namespace {
// Connects the handwriting board's methods to the shared templates, which do the painting, and
// adds the reporting of a stroke's rightmost x. A touch-down opens a stroke in the stroke-area
// manager, moves paint dabs and extend it, and touch-up or leaving closes it. The keep-alive timer
// stops at touch-down and restarts when the stroke ends. The templates reach the manager through
// this accessor, so mRAM must be set before the first touch.
RAM managerOf(Board self) { return self.mRAM(); }
}  // namespace

void Board_ctor(Board self, Main app_, DisplayObject* gameView_, MethodEnv* env) {
  AotBody cx(env);
  // 1. The Number fields start as NaN, the counts at 7 (their declared values); the Sprite; the arguments.
  self.mMaxX(std::nan(""));
  // NaN compares unequal to everything, so no real coordinate can match a field that has not been
  // set.
  self.mKeepAliveX(std::nan(""));
  self.mKeepAliveY(std::nan(""));
  self.mLastX(std::nan(""));
  self.mLastY(std::nan(""));
  cx.constructSuper(self);
  self.mApp(app_);
  self.mGameView(gameView_);
  // 2. The manager under the paint layer, then the layer, the brushes and the timer.
  RAM ram = RAM::make(cx, app_, self, gameView_);
  self.mRAM(ram);
  cx.set(ram, "x"_name, 0);
  cx.set(ram, "y"_name, 0);
  cx.call(self, "addChild"_name, ram);
  // Must follow the manager's addChild, as later children draw on top. The pixels are made at once
  // here, because lazyPixels keeps its default of false.
  hw::buildPaintLayer(cx, self);
}

void Board_enablePainting(Board self, MethodEnv* env) {
  AotBody cx(env);
  hw::enablePainting(cx, self);
}

void Board_disablePainting(Board self, MethodEnv* env) {
  AotBody cx(env);
  hw::disablePainting(cx, self);
}

void Board_resetBoard(Board self, MethodEnv* env) {
  AotBody cx(env);
  hw::resetPartial(cx, self, self.mBoardResetRectangle());
  self.mRAM().reset();
}

void Board_resetPartial(Board self, ScriptObject* rect_, MethodEnv* env) {
  AotBody cx(env);
  hw::resetPartial(cx, self, rect_);
}

void Board_setKeepAliveCoordiantes(Board self, double x_, double y_, MethodEnv*) {
  self.mKeepAliveX(x_);
  self.mKeepAliveY(y_);
}

void Board_activateKeepAlive(Board self, MethodEnv* env) {
  AotBody cx(env);
  hw::activateKeepAlive(cx, self);
}

void Board_deactivateKeepAlive(Board self, MethodEnv* env) {
  AotBody cx(env);
  hw::deactivateKeepAlive(cx, self);
}

void Board_startPaint(Board self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  hw::startPaint(cx, self, event_, managerOf);
  // Lowered for each stroke so that its first accepted move, for example x = 40, already counts as
  // a new maximum.
  self.mMaxX(-1000);
}

void Board_painOnMove(Board self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  double x = 0;
  // On false, x is still 0 and means nothing: painting was off or the pointer had not moved.
  if (!hw::painOnMove(cx, self, event_, managerOf, &x)) return;
  // 8. The task display moves out of the way of a stroke going further right.
  if (x > self.mMaxX()) {
    // Only new maxima are reported: moves to 300, 280 and 310 call the renderer for 300 and 310.
    self.mMaxX(x);
    ScriptValue renderer = cx.get(cx.box(static_cast<ScriptObject*>(self.mGameView())), "mTaskRenderer"_name);
    cx.call(renderer, "step6OnBoardPaint"_name, x);
  }
}

void Board_stopPaint(Board self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  hw::stopPaint(cx, self, managerOf);
}

void Board_onKeepAlive(Board self, events::EventObject*, MethodEnv*) { self.directPaintKeepAlive(); }

void Board_directPaint(Board self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  hw::directPaint(cx, self, x_, y_);
}

void Board_directPaintKeepAlive(Board self, MethodEnv* env) {
  AotBody cx(env);
  hw::directPaintKeepAlive(cx, self);
}

void Board_prepareBrush(Board self, MethodEnv* env) {
  AotBody cx(env);
  hw::prepareBrush(cx, self);
}

// At the centre the alpha lies between 135 and 255 depending on the random value; at d^2 = r2 the
// falloff takes all 255, leaving 0.
uint32_t Board_getRandomColor(Board, double dx_, double dy_, double r2_, MethodEnv* env) {
  AotBody cx(env);
  return hw::boardBrushColor(cx, dx_, dy_, r2_);
}

}  // namespace qz::abc_app
