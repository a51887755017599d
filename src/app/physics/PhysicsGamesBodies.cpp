// Compiled bodies of the air-shot and math-attack games as far as the exercise screen reaches them. FIXME: their
// worlds, birds and targets.
#include "app/PhysxAirShot.h"
#include "app/PhysxMathAttack.h"
#include "app/SlingAirShot.h"
#include "app/SlingMathAttack.h"

namespace qz::abc_app {
using namespace as;

void SlingAirShot_ctor(SlingAirShot, Main, GameView, MethodEnv*) {}
void SlingAirShot_setupSling(SlingAirShot, MethodEnv*) {}
void SlingAirShot_reloadBird(SlingAirShot, MethodEnv*) {}

void PhysxAirShot_ctor(PhysxAirShot self, Main app_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  // The sling is made from the app and the game view alone, after the super constructor has run.
  // No world handle or AI is passed here, unlike the Sling that Physx_ctor builds.
  self.mSling(SlingAirShot::make(cx, app_, gameView_));
}
void PhysxAirShot_startPhysics(PhysxAirShot, MethodEnv*) {}
void PhysxAirShot_stopPhysics(PhysxAirShot, MethodEnv*) {}
// The limits are stored as given, with no scaling, ordering or range check. The order is top,
// left, right, and since all three are doubles a swapped call still compiles.
void PhysxAirShot_setBirdLimits(PhysxAirShot self, double top_, double left_, double right_, MethodEnv*) {
  self.mBirdLimitTop(top_);
  self.mBirdLimitLeft(left_);
  self.mBirdLimitRight(right_);
}
void PhysxAirShot_onSplitWheelNButtonClick(PhysxAirShot, MethodEnv*) {}
void PhysxAirShot_onSplitWheelNOButtonClick(PhysxAirShot, MethodEnv*) {}
void PhysxAirShot_onSplitWheelOButtonClick(PhysxAirShot, MethodEnv*) {}
void PhysxAirShot_onSplitWheelSOButtonClick(PhysxAirShot, MethodEnv*) {}
void PhysxAirShot_onSplitWheelSButtonClick(PhysxAirShot, MethodEnv*) {}
void PhysxAirShot_onSplitWheelSWButtonClick(PhysxAirShot, MethodEnv*) {}
void PhysxAirShot_onSplitWheelWButtonClick(PhysxAirShot, MethodEnv*) {}
void PhysxAirShot_onSplitWheelNWButtonClick(PhysxAirShot, MethodEnv*) {}

void SlingMathAttack_ctor(SlingMathAttack, Main, GameView, MethodEnv*) {}
void SlingMathAttack_setupSling(SlingMathAttack, MethodEnv*) {}
void SlingMathAttack_reloadBird(SlingMathAttack, MethodEnv*) {}

// Follows the same order as PhysxAirShot_ctor: super constructor first, then the sling, which is
// kept in mSling.
void PhysxMathAttack_ctor(PhysxMathAttack self, Main app_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mSling(SlingMathAttack::make(cx, app_, gameView_));
}
// Sets the length of one step to a sixtieth of a second, so 60 steps make one second of game time.
// It registers no frame listener and makes no body, unlike Physx_startPhysics.
void PhysxMathAttack_startPhysics(PhysxMathAttack self, MethodEnv*) { self.mTimeStep(1.0 / 60); }
void PhysxMathAttack_stopPhysics(PhysxMathAttack, MethodEnv*) {}
// Takes top, left, right in the same order as PhysxAirShot_setBirdLimits. Each call overwrites all
// three limits, so a caller changing one must pass the other two again.
void PhysxMathAttack_setBirdLimits(PhysxMathAttack self, double top_, double left_, double right_, MethodEnv*) {
  self.mBirdLimitTop(top_);
  self.mBirdLimitLeft(left_);
  self.mBirdLimitRight(right_);
}
void PhysxMathAttack_onSplitWheelNButtonClick(PhysxMathAttack, MethodEnv*) {}
void PhysxMathAttack_onSplitWheelNOButtonClick(PhysxMathAttack, MethodEnv*) {}
void PhysxMathAttack_onSplitWheelOButtonClick(PhysxMathAttack, MethodEnv*) {}
void PhysxMathAttack_onSplitWheelSOButtonClick(PhysxMathAttack, MethodEnv*) {}
void PhysxMathAttack_onSplitWheelSButtonClick(PhysxMathAttack, MethodEnv*) {}
void PhysxMathAttack_onSplitWheelSWButtonClick(PhysxMathAttack, MethodEnv*) {}
void PhysxMathAttack_onSplitWheelWButtonClick(PhysxMathAttack, MethodEnv*) {}
void PhysxMathAttack_onSplitWheelNWButtonClick(PhysxMathAttack, MethodEnv*) {}

}  // namespace qz::abc_app
