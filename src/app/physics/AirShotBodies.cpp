// Compiled bodies of the air-shot game: the layer and its frame, the sling's rules, the flying target and the
// opponent that keeps the child's hits per bird near the level's ratio.
#include "app/AirShotAI.h"
#include "app/AirShotFlyingTarget.h"
#include "app/ExplosionPff.h"
#include "app/ExplosionTargetAirShot.h"
#include "app/PhysxAirShot.h"
#include "app/ProgressBar.h"
#include "app/SlingAirShot.h"
#include "app/physics/ExplosionAnimation.h"
#include "app/physics/SlingGames.h"

namespace qz::abc_app {
using namespace as;
using namespace sling_games;

// PhysxAirShot

void PhysxAirShot_ctor(PhysxAirShot self, Main app_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mApp(app_);
  self.mGameView(gameView_);
  // The target and the sling take the world's handle, so the world comes first. The AI must exist
  // before the sling, which is given it and reports launches and hits to it.
  self.createWorld();
  self.mBirdWorldRadius(self.mBirdRadius() / self.mWorldScale());
  self.mFlyingTarget(AirShotFlyingTarget::make(cx, self.mWorld(), self));
  self.mAI(AirShotAI::make(cx, app_, self));
  self.mSling(SlingAirShot::make(cx, self.mWorld(), app_, self, gameView_, self.mAI()));
  self.createWalls();
  self.mBirdMinX(-20);
  self.mBirdMinY(-20);
  self.mBirdMaxX(app_.GAME_WIDTH() + 20);
}

void PhysxAirShot_createWorld(PhysxAirShot self, MethodEnv*) { self.mWorld(GameWorld::create(0, 0, true)); }

void PhysxAirShot_createWalls(PhysxAirShot self, MethodEnv*) {
  self.mFloor(self.createStaticCollisionBox(-10000, 780, 20000, 120, PhysxAirShot::OBJECT_ID_FLOOR));
}

uint32_t PhysxAirShot_createStaticCollisionBox(PhysxAirShot self, double x_, double y_, double width_,
                                               double height_, int32_t objectID_, MethodEnv*) {
  return staticSensor(world(self.mWorld()), self.mWorldScale(), x_, y_, width_, height_, objectID_);
}

void PhysxAirShot_startPhysics(PhysxAirShot self, MethodEnv* env) {
  AotBody cx(env);
  // The order matters: setAIParams picks the wanted ratio, prepare turns it into starting speeds,
  // and attack launches the target with them.
  self.mAI().setAIParams();
  // No bird has index -1, so it stands for none fired or split yet.
  self.mLastFiredBirdIndex(-1);
  self.mLastSplitBirdIndex1(-1);
  self.mLastSplitBirdIndex2(-1);
  self.mSplitUseCount(0);
  self.mTimeStep(1.0 / 60);
  self.mRemoveTarget(false);
  self.mAI().prepare();
  self.mAI().attack();
  self.showSling();
  cx.call(self, "addEventListener"_name, "enterFrame"_str, cx.get(self, "updateWorld"_name), false, 0, false);
}

void PhysxAirShot_stopPhysics(PhysxAirShot self, MethodEnv* env) {
  AotBody cx(env);
  // Removal matches on event type, listener and capture flag, so these three must stay the same as
  // in startPhysics. The listener goes first, so that no further frame steps the world while the
  // sling and the target are put away.
  cx.call(self, "removeEventListener"_name, "enterFrame"_str, cx.get(self, "updateWorld"_name), false);
  self.mSling().deactivateSling();
  self.mAI().stopAI();
  self.mSling().reset();
}

// Called by the explosion's timer, not by the contact, so the next target does not fly until the
// explosion has got that far. The first check ignores an explosion that finishes after the last
// task is done.
void PhysxAirShot_targetHit(PhysxAirShot self, MethodEnv*) {
  ProgressBar bar = self.mGameView().mProgressBar();
  if (bar.allTasksCompleted()) return;
  bar.questionAnswered();
  if (bar.allTasksCompleted()) {
    self.mGameView().stopGame();
    self.mGameView().showYouWonPanel();
  } else {
    self.mAI().attack();
  }
}

void PhysxAirShot_showSling(PhysxAirShot self, MethodEnv*) { self.mSling().showSling(); }
void PhysxAirShot_hideSling(PhysxAirShot self, MethodEnv*) { self.mSling().hideSling(); }

void PhysxAirShot_setBirdLimits(PhysxAirShot self, double minY_, double minX_, double maxX_, MethodEnv*) {
  self.mBirdLimitTop(minY_);
  self.mBirdLimitLeft(minX_);
  self.mBirdLimitRight(maxX_);
  // Birds may go 20 past the limits on the left, the right and the top. The target depends on
  // these values too: with minX_ -50 and maxX_ 1000 it starts at -70 - 40 = -110 and counts as
  // gone beyond 1020 + 38 = 1058.
  self.mBirdMinX(minX_ - 20);
  self.mBirdMaxX(maxX_ + 20);
  self.mBirdMinY(minY_ - 20);
  // Keeps the target's random height at least 100 below the upper limit.
  self.mAI().mMinY(minY_ + 100);
}

uint32_t PhysxAirShot_createBird(PhysxAirShot self, double x_, double y_, double vx_, double vy_, MethodEnv* env) {
  AotBody cx(env);
  return createBird(cx, self, PhysxAirShot::OBJECT_ID_BIRD, x_, y_, vx_, vy_);
}

uint32_t PhysxAirShot_getNextFreeBirdIndex(PhysxAirShot self, MethodEnv*) { return nextFreeBird(self); }

void PhysxAirShot_splitSelectedBird(PhysxAirShot self, uint32_t index_, int32_t direction_, MethodEnv* env) {
  AotBody cx(env);
  splitBird(cx, self, index_, direction_);
}

void PhysxAirShot_onSplitWheel(PhysxAirShot self, int32_t direction_, MethodEnv* env) {
  AotBody cx(env);
  splitWheel(cx, self, direction_);
}
// The handlers number the directions 1 to 8 in the order N, NO, O, SO, S, SW, W, NW. splitWheel
// receives only the number, so the order must not change.
void PhysxAirShot_onSplitWheelNButtonClick(PhysxAirShot self, MethodEnv*) { self.onSplitWheel(1); }
void PhysxAirShot_onSplitWheelNOButtonClick(PhysxAirShot self, MethodEnv*) { self.onSplitWheel(2); }
void PhysxAirShot_onSplitWheelOButtonClick(PhysxAirShot self, MethodEnv*) { self.onSplitWheel(3); }
void PhysxAirShot_onSplitWheelSOButtonClick(PhysxAirShot self, MethodEnv*) { self.onSplitWheel(4); }
void PhysxAirShot_onSplitWheelSButtonClick(PhysxAirShot self, MethodEnv*) { self.onSplitWheel(5); }
void PhysxAirShot_onSplitWheelSWButtonClick(PhysxAirShot self, MethodEnv*) { self.onSplitWheel(6); }
void PhysxAirShot_onSplitWheelWButtonClick(PhysxAirShot self, MethodEnv*) { self.onSplitWheel(7); }
void PhysxAirShot_onSplitWheelNWButtonClick(PhysxAirShot self, MethodEnv*) { self.onSplitWheel(8); }

void PhysxAirShot_updateWorld(PhysxAirShot self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  // 1. The target hit last step is parked; one that flew out on the right is sent again.
  AirShotFlyingTarget target = self.mFlyingTarget();
  // The flag stays set from the hit until this next frame, so a second bird that touches the
  // target in the same step cannot score again. A target that was hit is only parked, as its
  // explosion calls for the next attack; one that escaped has no explosion, so attack is called
  // here.
  if (self.mRemoveTarget()) {
    self.mRemoveTarget(false);
    target.park();
  } else if (number(cx, target.mTargetImage(), "x"_name) > self.mBirdMaxX() + 38) {
    target.park();
    self.mAI().attack();
  }
  // 2. Spent birds, and the end of a shot: the wheel goes and the next task shows.
  removeBirds(cx, self, true);
  // 3. The step; its contacts go through the sling's rules.
  GameWorld& w = world(self.mWorld());
  w.step(self.mTimeStep(), 8, 3);
  SlingAirShot sling = self.mSling();
  // The contacts are handled after the step has returned, so the rules may play sounds, add
  // pictures and set flags without interfering with the solver.
  for (uint32_t i = 0; i < w.contacts().size(); ++i) sling.BeginContact(i);
  // 4, 5.
  syncAndCheckArea(cx, self);
}

// SlingAirShot

void SlingAirShot_ctor(SlingAirShot self, uint32_t world_, Main app_, PhysxAirShot physx_, GameView gameView_,
                       AirShotAI ai_, MethodEnv* env) {
  AotBody cx(env);
  slingConstruct(cx, self, world_, app_, physx_, gameView_);
  self.mAI(ai_);
  slingAddDots(cx, self, physx_);
}

void SlingAirShot_setupSling(SlingAirShot self, MethodEnv* env) {
  AotBody cx(env);
  slingSetup(cx, self);
}

void SlingAirShot_reloadBird(SlingAirShot self, MethodEnv* env) {
  AotBody cx(env);
  slingReload(cx, self);
}

void SlingAirShot_birdClick(SlingAirShot self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  slingGrab(cx, self, event_);
  // Handles the click as a first move too, so the bird does not wait for the next mouse event.
  self.birdMove(event_);
}

void SlingAirShot_birdMove(SlingAirShot self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  slingMove(cx, self);
}

void SlingAirShot_birdRelease(SlingAirShot self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  slingRelease(cx, self, self.mPhysx());
  // Counts the launch after the release. This opens a new slot in the AI's history, to which the
  // hits that follow are credited.
  self.mAI().onBirdLaunch();
}

void SlingAirShot_deactivateSling(SlingAirShot self, MethodEnv* env) {
  AotBody cx(env);
  slingDeactivate(cx, self);
}

void SlingAirShot_reset(SlingAirShot self, MethodEnv* env) {
  AotBody cx(env);
  slingReset(cx, self, self.mPhysx());
}

void SlingAirShot_hideDots(SlingAirShot self, MethodEnv* env) {
  AotBody cx(env);
  slingHideDots(cx, self);
}

void SlingAirShot_showSling(SlingAirShot self, MethodEnv* env) {
  AotBody cx(env);
  show(cx, self.mImgSling(), true);
}

void SlingAirShot_hideSling(SlingAirShot self, MethodEnv* env) {
  AotBody cx(env);
  show(cx, self.mImgSling(), false);
}

void SlingAirShot_BeginContact(SlingAirShot self, uint32_t contact_, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  if (contact_ >= w.contacts().size()) return;
  GameWorld::Contact c = w.contacts()[contact_];
  // Bodies without user data take no part in the rules.
  if (!c.a || !c.b) return;
  BodyUserData* bird = nullptr;
  BodyUserData* other = nullptr;
  // A pair can arrive in either order, so it is sorted into bird and other. When both are birds,
  // the second one lands in the default case and nothing happens.
  if (c.a->objectID == PhysxAirShot::OBJECT_ID_BIRD) {
    bird = c.a;
    other = c.b;
  } else if (c.b->objectID == PhysxAirShot::OBJECT_ID_BIRD) {
    bird = c.b;
    other = c.a;
  } else {
    return;
  }
  PhysxAirShot layer = self.mPhysx();
  SoundManager sounds = self.mApp().mSoundManager();
  switch (other->objectID) {
    case PhysxAirShot::OBJECT_ID_BLOCKER:
      sounds.playPong();
      break;
    case PhysxAirShot::OBJECT_ID_TARGET: {
      // The bird is only queued, because later contacts in the same list may still point to its
      // user data. It is used up even when the target was already hit and no longer scores. A bird
      // that also touches the floor in this step is queued twice.
      w.birdsToRemove.push_back(bird->birdIndex);
      AirShotFlyingTarget target = layer.mFlyingTarget();
      if (layer.mRemoveTarget() || !target.mLaunched()) break;
      layer.mRemoveTarget(true);
      sounds.playExplosion();
      double x = number(cx, target.mTargetImage(), "x"_name), y = number(cx, target.mTargetImage(), "y"_name);
      cx.call(layer, "addChild"_name, ExplosionTargetAirShot::make(cx, layer, x, y));
      self.mAI().onTargetHit();
      break;
    }
    case PhysxAirShot::OBJECT_ID_FLOOR: {
      w.birdsToRemove.push_back(bird->birdIndex);
      sounds.playBirdPoof();
      double x = number(cx, bird->image, "x"_name), y = number(cx, bird->image, "y"_name);
      cx.call(layer, "addChild"_name, ExplosionPff::make(cx, layer, x, y));
      break;
    }
    default:
      break;
  }
}

// AirShotFlyingTarget

namespace {

// The plank goes with the box: left where the target was hit, a parked plank would come back to life there, away
// from its picture, at the next launch.
void asPlankOnBox(GameWorld& w, AirShotFlyingTarget self) {
  b2Body* blocker = w.body(self.mTarget());
  b2Body* plank = w.body(self.mTargetCore());
  double s = self.mWorldScale();
  // The offset of 37 is half the box's height, 33, plus half the plank's, 4, and matches the
  // starting places 150 and 113. GetWorldPoint turns it with the box, so the box's position, angle
  // and speeds must be set before this call.
  plank->SetTransform(blocker->GetWorldPoint(vec(0, -37 / s)), blocker->GetAngle());
  plank->SetLinearVelocity(blocker->GetLinearVelocity());
  plank->SetAngularVelocity(blocker->GetAngularVelocity());
}

}  // namespace

void AirShotFlyingTarget_ctor(AirShotFlyingTarget self, uint32_t world_, PhysxAirShot physx_, MethodEnv* env) {
  AotBody cx(env);
  self.mTargetImage(BitmapSprite::make(cx, display::newPicture(cx, AssetFactoryClass::of(cx).ImgFlyingTarget()),
                                       true, 0, true));
  self.mWorld(world_);
  self.mPhysx(physx_);
  GameWorld& w = world(world_);
  double s = self.mWorldScale();
  // The plank, a sensor resting on the box's top edge.
  uint32_t plank = 0;
  // The plank is the part that scores. It is 54 wide on a box 94 wide, so a bird that meets only
  // the box bounces off with a sound. It carries no picture, because the box moves the one they
  // share.
  box(w, plank, b2_dynamicBody, 300 / s, 113 / s, 27 / s, 4 / s, BodyUserData{PhysxAirShot::OBJECT_ID_TARGET, nullptr},
      0.01, 0, 0, true);
  self.mTargetCore(plank);
  cx.call(physx_, "addChild"_name, self.mTargetImage());
  // createKineticBox reads mWorld and mTargetImage, so both must be set by now.
  self.mTarget(self.createKineticBox(300, 150, 94, 66, PhysxAirShot::OBJECT_ID_BLOCKER));
  b2Body* blocker = w.body(self.mTarget());
  b2Body* core = w.body(plank);
  // The weld's anchor is the centre of the box. The reference angle keeps its default of 0, so the
  // joint holds both bodies at the same angle, just as asPlankOnBox sets them.
  b2Vec2 anchor = blocker->GetWorldPoint(b2Vec2(0, 0));
  b2WeldJointDef weld;
  weld.bodyA = blocker;
  weld.bodyB = core;
  weld.localAnchorA = blocker->GetLocalPoint(anchor);
  weld.localAnchorB = core->GetLocalPoint(anchor);
  w.createJoint(weld);
}

uint32_t AirShotFlyingTarget_createKineticBox(AirShotFlyingTarget self, double x_, double y_, double width_,
                                              double height_, int32_t objectID_, MethodEnv*) {
  uint32_t handle = 0;
  double s = self.mWorldScale();
  // A kinematic body moves by its set velocity and is not pushed by collisions, so birds cannot
  // knock the target off its course. The size is halved because the box is given by its half
  // extents.
  box(world(self.mWorld()), handle, b2_kinematicBody, x_ / s, y_ / s, width_ / 2 / s, height_ / 2 / s,
      BodyUserData{objectID_, self.mTargetImage()}, 100, 0, 1, false);
  return handle;
}

void AirShotFlyingTarget_park(AirShotFlyingTarget self, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  b2Body* blocker = w.body(self.mTarget());
  double s = self.mWorldScale();
  physics::SetPosition(blocker, vec((self.mPhysx().mBirdMinX() - 40) / s, 100 / s));
  // Radians: from 0 to just under 6, nearly a full turn. launch sets no angle, so the one chosen
  // here is the tilt the next flight starts with.
  physics::SetAngle(blocker, random(cx) * 6);
  asPlankOnBox(w, self);
  // Inactive bodies neither move nor collide, so a parked target cannot be hit. Both bodies must
  // be switched together, or the plank could still be touched alone.
  physics::SetActive(blocker, false);
  physics::SetActive(w.body(self.mTargetCore()), false);
  show(cx, self.mTargetImage(), false);
  self.mLaunched(false);
}

void AirShotFlyingTarget_launch(AirShotFlyingTarget self, double speed_, double rotation_, double y_,
                                MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  b2Body* blocker = w.body(self.mTarget());
  double s = self.mWorldScale();
  physics::SetPosition(blocker, vec((self.mPhysx().mBirdMinX() - 40) / s, y_ / s));
  // The speed is in world units per second and is not divided by the scale, unlike y_, which is in
  // pixels. Both velocities are set before asPlankOnBox, which copies them to the plank; otherwise
  // the weld would have to drag it along.
  blocker->SetLinearVelocity(vec(speed_, 0));
  blocker->SetAngularVelocity(float(rotation_));
  asPlankOnBox(w, self);
  physics::SetActive(blocker, true);
  physics::SetActive(w.body(self.mTargetCore()), true);
  show(cx, self.mTargetImage(), true);
  self.mLaunched(true);
}

// AirShotAI

namespace {

// Wanted hits per bird, levels 0 to 14.
constexpr double kAirShotRatios[15] = {0.67, 0.64, 0.61, 0.58, 0.55, 0.52, 0.49, 0.46,
                                       0.43, 0.40, 0.37, 0.34, 0.31, 0.28, 0.25};

}  // namespace

void AirShotAI_ctor(AirShotAI self, Main app_, PhysxAirShot physx_, MethodEnv*) {
  self.mApp(app_);
  self.mPhysx(physx_);
}

void AirShotAI_setAIParams(AirShotAI self, MethodEnv* env) {
  AotBody cx(env);
  uint32_t level = self.mApp().mGameView().mCurrentGameLevel();
  if (level > 14) {
    if (self.mParamsSet()) return;
    // Nothing to keep before the first game: the hardest level's ratio rather than none.
    trace(cx, cx.concat({"AirShotAI: level "_str, double(level), " has no values; level 14 used"_str}));
    level = 14;
  }
  self.mParamsSet(true);
  self.mTargetLaunchToHitRatio(kAirShotRatios[level]);
}

void AirShotAI_prepare(AirShotAI self, MethodEnv*) {
  self.mPhysx().mFlyingTarget().park();
  // A lower wanted ratio means a harder start. Level 0 gives 0.8 - 0.67 = 0.13, so both speeds
  // begin 13 percent of the way from minimum to maximum; level 14 gives 0.55, a little over
  // halfway.
  double b = 0.8 - self.mTargetLaunchToHitRatio();
  self.mCurrentSpeed(self.mMinSpeed() + (self.mMaxSpeed() - self.mMinSpeed()) * b);
  self.mCurrentRotationSpeed(self.mMinRotationSpeed() + (self.mMaxRotationSpeed() - self.mMinRotationSpeed()) * b);
  self.mNumLaunches(0);
  self.mNumHits(0);
  self.mCurrentLaunchToHitRatio(0);
  // The ten slots hold the hits of the last ten launches, mLaunch10 being the newest.
  self.mLaunch1(0);
  self.mLaunch2(0);
  self.mLaunch3(0);
  self.mLaunch4(0);
  self.mLaunch5(0);
  self.mLaunch6(0);
  self.mLaunch7(0);
  self.mLaunch8(0);
  self.mLaunch9(0);
  self.mLaunch10(0);
}

void AirShotAI_attack(AirShotAI self, MethodEnv* env) {
  AotBody cx(env);
  // Only the height is random; speed and rotation are the current values, so a change made by
  // updateParams shows from the next attack on and leaves a target in flight alone.
  self.mCurrentY(self.mMinY() + random(cx) * (self.mMaxY() - self.mMinY()));
  self.mPhysx().mFlyingTarget().launch(self.mCurrentSpeed(), self.mCurrentRotationSpeed(), self.mCurrentY());
}

void AirShotAI_onBirdLaunch(AirShotAI self, MethodEnv*) {
  // The slots shift from the oldest upwards; in the opposite order the newest value would be
  // copied into all of them. The hits of the eleventh last launch drop out.
  self.mLaunch1(self.mLaunch2());
  self.mLaunch2(self.mLaunch3());
  self.mLaunch3(self.mLaunch4());
  self.mLaunch4(self.mLaunch5());
  self.mLaunch5(self.mLaunch6());
  self.mLaunch6(self.mLaunch7());
  self.mLaunch7(self.mLaunch8());
  self.mLaunch8(self.mLaunch9());
  self.mLaunch9(self.mLaunch10());
  self.mLaunch10(0);
  self.mNumLaunches(self.mNumLaunches() + 1);
  // The new bird counts as a miss until it hits. After the first launch the rate is 0 / 1 = 0 and
  // the game gets easier; if that bird hits, the rate becomes 1 and the game gets harder.
  self.updateParams();
}

void AirShotAI_onTargetHit(AirShotAI self, MethodEnv*) {
  self.mNumHits(self.mNumHits() + 1);
  // The hit is credited to the newest launch, even if an earlier bird made it.
  self.mLaunch10(self.mLaunch10() + 1);
  // Without a launch the rate would be divided by zero.
  if (self.mNumLaunches() != 0) self.updateParams();
}

void AirShotAI_stopAI(AirShotAI self, MethodEnv*) { self.mPhysx().mFlyingTarget().park(); }

void AirShotAI_updateParams(AirShotAI self, MethodEnv* env) {
  AotBody cx(env);
  double a = random(cx);
  double rate;
  // From the eleventh launch on, the last ten weigh 80 percent and the whole game 20. With 20
  // launches, 8 hits in all and 5 in the last ten, the rate is 0.8 * 0.5 + 0.2 * 0.4 = 0.48:
  // harder on level 7, which wants 0.46, but easier on level 6, which wants 0.49.
  if (self.mNumLaunches() > 10) {
    double window = self.mLaunch1() + self.mLaunch2() + self.mLaunch3() + self.mLaunch4() + self.mLaunch5() +
                    self.mLaunch6() + self.mLaunch7() + self.mLaunch8() + self.mLaunch9() + self.mLaunch10();
    rate = 0.8 * window / 10 + 0.2 * self.mNumHits() / self.mNumLaunches();
  } else {
    rate = self.mNumHits() / self.mNumLaunches();
  }
  self.mCurrentLaunchToHitRatio(rate);
  double wanted = self.mTargetLaunchToHitRatio();
  double factor;
  // A rate equal to the wanted one takes the harder branch, so each call changes something unless
  // a limit holds it back.
  if (rate < wanted) {
    trace(cx, cx.concat({"Make game easier "_str, rate, "<"_str, wanted}));
    factor = 0.9;
  } else {
    trace(cx, cx.concat({"Make game harder"_str, rate, ">"_str, wanted}));
    factor = 1.1;
  }
  // About a third of the calls change only the flight speed, a third only the rotation, and the
  // rest both.
  if (a < 0.33) {
    self.mCurrentSpeed(self.mCurrentSpeed() * factor);
  } else if (a < 0.66) {
    self.mCurrentRotationSpeed(self.mCurrentRotationSpeed() * factor);
  } else {
    self.mCurrentSpeed(self.mCurrentSpeed() * factor);
    self.mCurrentRotationSpeed(self.mCurrentRotationSpeed() * factor);
  }
  // A step can only cross the limit on its own side, so only that one is checked.
  if (factor < 1) {
    if (self.mCurrentSpeed() < self.mMinSpeed()) self.mCurrentSpeed(self.mMinSpeed());
    if (self.mCurrentRotationSpeed() < self.mMinRotationSpeed()) self.mCurrentRotationSpeed(self.mMinRotationSpeed());
  } else {
    if (self.mCurrentSpeed() > self.mMaxSpeed()) self.mCurrentSpeed(self.mMaxSpeed());
    if (self.mCurrentRotationSpeed() > self.mMaxRotationSpeed()) self.mCurrentRotationSpeed(self.mMaxRotationSpeed());
  }
}

// ExplosionTargetAirShot

void ExplosionTargetAirShot_ctor(ExplosionTargetAirShot self, PhysxAirShot physx_, double x_, double y_,
                                 MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass a = AssetFactoryClass::of(cx);
  explosion::blastStart(cx, self, physx_, a.ImgExplosionCartCloud(), a.ImgExplosionCartFire(),
                        a.ImgExplosionCartSpark(), x_, y_);
}

void ExplosionTargetAirShot_onExplosionTimer(ExplosionTargetAirShot self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  // blastTick's true result is the signal that completes the task or sends the next target.
  // Without it the game would stand still after a hit, because updateWorld only parks a target
  // that was hit.
  if (explosion::blastTick(cx, self)) self.mPhysx().targetHit();
}

}  // namespace qz::abc_app
