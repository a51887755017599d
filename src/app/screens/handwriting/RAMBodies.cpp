// Compiled bodies of RAM, the stroke-area manager of the handwriting board.
#include "app/Board.h"
#include "app/Main.h"
#include "app/RAM.h"
#include "app/screens/handwriting/RamAreas.h"

namespace qz::abc_app {
using namespace as;
namespace hw = handwriting;

namespace {
// Forwards the handwriting board's stroke events to the same area templates that serve the
// fraction board; only the accessor for the owning board differs.
Board boardOf(RAM self) { return self.mBoard(); }
}  // namespace

void RAM_ctor(RAM self, Main app_, Board board_, DisplayObject* gameView_, MethodEnv* env) {
  AotBody cx(env);
  hw::buildManager(cx, self);
  self.mApp(app_);
  self.mBoard(board_);
  self.mGameView(gameView_);
}

void RAM_startNewVector(RAM self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  hw::startNewVector(cx, self, x_, y_);
}

// Gets the raw event point only: a move from x = 0 to 12 paints dabs at 5, 10 and 12 but passes on
// just 12.
void RAM_updateVector(RAM self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  hw::updateVector(cx, self, x_, y_);
}

// Called once per stroke, after paint mode is off; the result decides whether the board sends the
// whole area list.
bool RAM_saveNewArea(RAM self, MethodEnv* env) {
  AotBody cx(env);
  return hw::saveNewArea(cx, self, boardOf);
}

void RAM_reset(RAM self, MethodEnv* env) {
  AotBody cx(env);
  hw::reset(cx, self);
}

uint32_t RAM_getCurrentArea(RAM self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  return hw::getCurrentArea(cx, self, x_, y_);
}

int32_t RAM_areaSort(RAM, ArrayObject* a_, ArrayObject* b_, MethodEnv* env) {
  AotBody cx(env);
  return hw::areaSort(cx, cx.box(static_cast<ScriptObject*>(a_)), cx.box(static_cast<ScriptObject*>(b_)));
}

}  // namespace qz::abc_app
