// Compiled bodies of the gravity game as far as the exercise screen reaches it. FIXME: the game itself.
#include "app/PhysxGravity.h"
#include "app/SlingGravity.h"

namespace qz::abc_app {
using namespace as;

void SlingGravity_ctor(SlingGravity, Main, GameView, MethodEnv*) {}
void SlingGravity_setupSling(SlingGravity, MethodEnv*) {}
void SlingGravity_reloadBird(SlingGravity, MethodEnv*) {}

void PhysxGravity_ctor(PhysxGravity self, Main app_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mSlingGravity(SlingGravity::make(cx, app_, gameView_));
}
void PhysxGravity_createFirstLevel(PhysxGravity, MethodEnv*) {}
void PhysxGravity_createLevel(PhysxGravity, MethodEnv*) {}
void PhysxGravity_destroyCurrentLevel(PhysxGravity, MethodEnv*) {}
void PhysxGravity_stopPhysics(PhysxGravity, MethodEnv*) {}

}  // namespace qz::abc_app
