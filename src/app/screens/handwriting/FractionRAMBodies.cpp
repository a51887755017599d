// Compiled bodies of FractionRAM, the stroke-area manager of a fraction board.
#include "app/FractionBoard.h"
#include "app/Main.h"
#include "app/FractionRAM.h"
#include "app/screens/handwriting/RamAreas.h"

namespace qz::abc_app {
using namespace as;
namespace hw = handwriting;

namespace {
// Forwards the fraction board's stroke events to the shared area templates, passing the board
// accessor where a template needs it. A stroke runs through startNewVector, updateVector for each
// accepted move, then saveNewArea.
FractionBoard fractionBoardOf(FractionRAM self) { return self.mFractionBoard(); }
}  // namespace

void FractionRAM_ctor(FractionRAM self, Main app_, FractionBoard fractionBoard_, DisplayObject* gameView_,
                      MethodEnv* env) {
  AotBody cx(env);
  hw::buildManager(cx, self);
  self.mApp(app_);
  // The board is still inside its own constructor here, with no paint layer or brushes yet, so it
  // is only stored.
  self.mFractionBoard(fractionBoard_);
  self.mGameView(gameView_);
}

void FractionRAM_startNewVector(FractionRAM self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  hw::startNewVector(cx, self, x_, y_);
}

void FractionRAM_updateVector(FractionRAM self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  hw::updateVector(cx, self, x_, y_);
}

// On true the board's stopPaint sends mAreas to the worker; on false nothing is sent.
bool FractionRAM_saveNewArea(FractionRAM self, MethodEnv* env) {
  AotBody cx(env);
  return hw::saveNewArea(cx, self, fractionBoardOf);
}

// The board calls this on every resetBoard, even when it was hidden and dropped its pixels.
void FractionRAM_reset(FractionRAM self, MethodEnv* env) {
  AotBody cx(env);
  hw::reset(cx, self);
}

uint32_t FractionRAM_getCurrentArea(FractionRAM self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  return hw::getCurrentArea(cx, self, x_, y_);
}

int32_t FractionRAM_areaSort(FractionRAM, ArrayObject* a_, ArrayObject* b_, MethodEnv* env) {
  AotBody cx(env);
  return hw::areaSort(cx, cx.box(static_cast<ScriptObject*>(a_)), cx.box(static_cast<ScriptObject*>(b_)));
}

}  // namespace qz::abc_app
