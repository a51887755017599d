// Compiled bodies of the physics games as far as the exercise screen reaches them. FIXME: the worlds, the slings'
// aiming and shooting, the opponents and the targets come with the physics games; a layer is an empty sprite.
#include "app/AI.h"
#include "app/Physx.h"
#include "app/PhysxAirShot.h"
#include "app/PhysxGravity.h"
#include "app/PhysxMathAttack.h"
#include "app/PhysxTrickShot.h"
#include "app/Sling.h"
#include "app/SlingAirShot.h"
#include "app/SlingGravity.h"
#include "app/SlingMathAttack.h"
#include "app/SlingTrickShot.h"

namespace qz::abc_app {
using namespace as;

void AI_ctor(AI, Main, GameView, MethodEnv*) {}
void AI_updateStartPositions(AI, MethodEnv*) {}

void Sling_ctor(Sling, Main, GameView, MethodEnv*) {}
void Sling_setupSling(Sling, MethodEnv*) {}
void Sling_reloadBird(Sling, MethodEnv*) {}

void Physx_ctor(Physx self, Main app_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mSling(Sling::make(cx, app_, gameView_));
  self.mAI(AI::make(cx, app_, gameView_));
}
void Physx_startPhysics(Physx self, MethodEnv*) { self.mTimeStep(1.0 / 60); }
void Physx_stopPhysics(Physx, MethodEnv*) {}
void Physx_onSplitBirdButtonClick(Physx, MethodEnv*) {}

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

void SlingAirShot_ctor(SlingAirShot, Main, GameView, MethodEnv*) {}
void SlingAirShot_setupSling(SlingAirShot, MethodEnv*) {}
void SlingAirShot_reloadBird(SlingAirShot, MethodEnv*) {}

void PhysxAirShot_ctor(PhysxAirShot self, Main app_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mSling(SlingAirShot::make(cx, app_, gameView_));
}
void PhysxAirShot_startPhysics(PhysxAirShot, MethodEnv*) {}
void PhysxAirShot_stopPhysics(PhysxAirShot, MethodEnv*) {}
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

void PhysxMathAttack_ctor(PhysxMathAttack self, Main app_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mSling(SlingMathAttack::make(cx, app_, gameView_));
}
void PhysxMathAttack_startPhysics(PhysxMathAttack self, MethodEnv*) { self.mTimeStep(1.0 / 60); }
void PhysxMathAttack_stopPhysics(PhysxMathAttack, MethodEnv*) {}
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
