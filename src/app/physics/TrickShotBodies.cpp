// Compiled bodies of the trick-shot game as far as the exercise screen reaches it. FIXME: the game itself.
#include "app/PhysxTrickShot.h"
#include "app/SlingTrickShot.h"

namespace qz::abc_app {
using namespace as;

void SlingTrickShot_ctor(SlingTrickShot, Main, GameView, MethodEnv*) {}
void SlingTrickShot_setupSling(SlingTrickShot, MethodEnv*) {}
void SlingTrickShot_reloadBird(SlingTrickShot, MethodEnv*) {}

void PhysxTrickShot_ctor(PhysxTrickShot self, Main app_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mSlingTrickShot(SlingTrickShot::make(cx, app_, gameView_));
}
void PhysxTrickShot_createFirstLevel(PhysxTrickShot, MethodEnv*) {}
void PhysxTrickShot_createLevel(PhysxTrickShot, MethodEnv*) {}
void PhysxTrickShot_destroyCurrentLevel(PhysxTrickShot, MethodEnv*) {}
void PhysxTrickShot_activateBarsInteractivity(PhysxTrickShot, MethodEnv*) {}
void PhysxTrickShot_stopPhysics(PhysxTrickShot, MethodEnv*) {}

}  // namespace qz::abc_app
