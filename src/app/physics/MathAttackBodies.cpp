// Compiled bodies of the math-attack game: the layer and its waves, the sling's contact rules, the targets and the
// opponent that adapts each wave's descent to how close the last one came.
#include "app/ExplosionBaseMathAttack.h"
#include "app/ExplosionMathAttack.h"
#include "app/ExplosionPff.h"
#include "app/MathAttackAI.h"
#include "app/MathAttackFlyingTarget.h"
#include "app/PhysxMathAttack.h"
#include "app/SlingMathAttack.h"
#include "app/physics/ExplosionAnimation.h"
#include "app/physics/SlingGames.h"

namespace qz::abc_app {
using namespace as;
using namespace sling_games;

namespace {

// Target k's members: the target, its launched flag and its removal flag.
MathAttackFlyingTarget maTarget(PhysxMathAttack layer, int32_t k) {
  // Any number other than 1 or 2 means the third target here and in the helpers below, so callers
  // must keep k within 1 to 3: a 0 would quietly act on target 3.
  return k == 1 ? layer.mFlyingTarget1() : k == 2 ? layer.mFlyingTarget2() : layer.mFlyingTarget3();
}
bool maLaunched(PhysxMathAttack layer, int32_t k) {
  return k == 1 ? layer.mTarget1Launched() : k == 2 ? layer.mTarget2Launched() : layer.mTarget3Launched();
}
void maSetLaunched(PhysxMathAttack layer, int32_t k, bool v) {
  if (k == 1) layer.mTarget1Launched(v);
  else if (k == 2) layer.mTarget2Launched(v);
  else layer.mTarget3Launched(v);
}
bool maRemoval(PhysxMathAttack layer, int32_t k) {
  return k == 1 ? layer.mRemoveTarget1() : k == 2 ? layer.mRemoveTarget2() : layer.mRemoveTarget3();
}
void maSetRemoval(PhysxMathAttack layer, int32_t k, bool v) {
  if (k == 1) layer.mRemoveTarget1(v);
  else if (k == 2) layer.mRemoveTarget2(v);
  else layer.mRemoveTarget3(v);
}

}  // namespace

// PhysxMathAttack

void PhysxMathAttack_ctor(PhysxMathAttack self, Main app_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  // The order of the steps matters. The world must exist before the targets and the sling take its
  // handle, and the AI before the sling, whose constructor hands it the aiming point. The base box
  // comes after the sling because it is measured from the sling's picture.
  self.mApp(app_);
  self.mGameView(gameView_);
  self.createWorld();
  self.mBirdWorldRadius(self.mBirdRadius() / self.mWorldScale());
  self.mFlyingTarget1(MathAttackFlyingTarget::make(cx, self.mWorld(), self, 1));
  self.mFlyingTarget2(MathAttackFlyingTarget::make(cx, self.mWorld(), self, 2));
  self.mFlyingTarget3(MathAttackFlyingTarget::make(cx, self.mWorld(), self, 3));
  self.mAI(MathAttackAI::make(cx, app_, self));
  self.mSling(SlingMathAttack::make(cx, self.mWorld(), app_, self, gameView_, self.mAI()));
  self.createBaseAndWalls();
  self.mBirdMinX(-20);
  self.mBirdMinY(-20);
  self.mBirdMaxX(app_.GAME_WIDTH() + 20);
}

void PhysxMathAttack_createWorld(PhysxMathAttack self, MethodEnv*) { self.mWorld(GameWorld::create(0, 0, true)); }

void PhysxMathAttack_createBaseAndWalls(PhysxMathAttack self, MethodEnv* env) {
  AotBody cx(env);
  DisplayObject* sling = self.mSling().mImgSling();
  // The base box takes its place and size from the sling's picture, 4 pixels less in height.
  // Moving or resizing that picture before this call therefore moves what the waves have to reach.
  self.mBase(self.createStaticCollisionBox(number(cx, sling, "x"_name), number(cx, sling, "y"_name),
                                           number(cx, sling, "width"_name), number(cx, sling, "height"_name) - 4,
                                           PhysxMathAttack::OBJECT_ID_BASE));
  self.mFloor(self.createStaticCollisionBox(-10000, 780, 20000, 120, PhysxMathAttack::OBJECT_ID_FLOOR));
}

uint32_t PhysxMathAttack_createStaticCollisionBox(PhysxMathAttack self, double x_, double y_, double width_,
                                                  double height_, int32_t objectID_, MethodEnv*) {
  return staticSensor(world(self.mWorld()), self.mWorldScale(), x_, y_, width_, height_, objectID_);
}

// Starts a game from a clean state. The level's values are loaded first because prepare() copies
// the lowest speeds from them, and prepare() runs before attack() because the first wave flies at
// the speeds it sets.
void PhysxMathAttack_startPhysics(PhysxMathAttack self, MethodEnv* env) {
  AotBody cx(env);
  self.mAI().setAIParams();
  self.mGameOverLost(false);
  // -1 stands for no bird: none has been fired or split yet.
  self.mLastFiredBirdIndex(-1);
  self.mLastSplitBirdIndex1(-1);
  self.mLastSplitBirdIndex2(-1);
  self.mSplitUseCount(0);
  self.mTimeStep(1.0 / 60);
  for (int32_t k = 1; k <= 3; ++k) {
    // stopAI() clears the launched flags but not the removal flags. A hit in the last step of the
    // previous game could leave one set, and the first updateWorld() would then destroy a target
    // that had just been launched. Both flags must be cleared before attack(), which sets the
    // launched ones again.
    maSetRemoval(self, k, false);
    maSetLaunched(self, k, false);
  }
  self.mAI().prepare();
  self.mAI().attack();
  self.showSling();
  cx.call(self, "addEventListener"_name, "enterFrame"_str, cx.get(self, "updateWorld"_name), false, 0, false);
}

void PhysxMathAttack_stopPhysics(PhysxMathAttack self, MethodEnv* env) {
  AotBody cx(env);
  // The frame handler goes first, so that no further step runs on a world whose targets are being
  // taken down.
  cx.call(self, "removeEventListener"_name, "enterFrame"_str, cx.get(self, "updateWorld"_name), false);
  self.mSling().deactivateSling();
  self.mAI().stopAI();
  self.mSling().reset();
  // A base explosion still running belongs to this game: its end must not end the next one.
  self.mGameOverLost(false);
}

// Called when the base explosion has ended. The flag shows that the loss still counts:
// stopPhysics() and startPhysics() clear it, so an explosion that outlives its game does nothing
// here. It is cleared before the panel is shown, so a second call has no effect.
void PhysxMathAttack_onGameLost(PhysxMathAttack self, MethodEnv*) {
  if (!self.mGameOverLost()) return;
  self.mGameOverLost(false);
  self.mGameView().stopGame();
  self.mGameView().showYouLostPanel();
}

void PhysxMathAttack_showSling(PhysxMathAttack self, MethodEnv*) { self.mSling().showSling(); }
void PhysxMathAttack_hideSling(PhysxMathAttack self, MethodEnv*) { self.mSling().hideSling(); }

// The limits are kept as given, and the area for birds is set 20 pixels wider at the left, right
// and top. The top value also places the waves: with minY_ 0, mBirdMinY becomes -20 and attack()
// starts its first target at -60.
void PhysxMathAttack_setBirdLimits(PhysxMathAttack self, double minY_, double minX_, double maxX_, MethodEnv*) {
  self.mBirdLimitTop(minY_);
  self.mBirdLimitLeft(minX_);
  self.mBirdLimitRight(maxX_);
  self.mBirdMinX(minX_ - 20);
  self.mBirdMaxX(maxX_ + 20);
  self.mBirdMinY(minY_ - 20);
}

uint32_t PhysxMathAttack_createBird(PhysxMathAttack self, double x_, double y_, double vx_, double vy_,
                                    MethodEnv* env) {
  AotBody cx(env);
  return createBird(cx, self, PhysxMathAttack::OBJECT_ID_BIRD, x_, y_, vx_, vy_);
}

uint32_t PhysxMathAttack_getNextFreeBirdIndex(PhysxMathAttack self, MethodEnv*) { return nextFreeBird(self); }

void PhysxMathAttack_splitSelectedBird(PhysxMathAttack self, uint32_t index_, int32_t direction_, MethodEnv* env) {
  AotBody cx(env);
  splitBird(cx, self, index_, direction_);
}

void PhysxMathAttack_onSplitWheel(PhysxMathAttack self, int32_t direction_, MethodEnv* env) {
  AotBody cx(env);
  splitWheel(cx, self, direction_);
}
// The eight buttons pass the directions 1 to 8 in order round the wheel, from N as 1 to NW as 8.
void PhysxMathAttack_onSplitWheelNButtonClick(PhysxMathAttack self, MethodEnv*) { self.onSplitWheel(1); }
void PhysxMathAttack_onSplitWheelNOButtonClick(PhysxMathAttack self, MethodEnv*) { self.onSplitWheel(2); }
void PhysxMathAttack_onSplitWheelOButtonClick(PhysxMathAttack self, MethodEnv*) { self.onSplitWheel(3); }
void PhysxMathAttack_onSplitWheelSOButtonClick(PhysxMathAttack self, MethodEnv*) { self.onSplitWheel(4); }
void PhysxMathAttack_onSplitWheelSButtonClick(PhysxMathAttack self, MethodEnv*) { self.onSplitWheel(5); }
void PhysxMathAttack_onSplitWheelSWButtonClick(PhysxMathAttack self, MethodEnv*) { self.onSplitWheel(6); }
void PhysxMathAttack_onSplitWheelWButtonClick(PhysxMathAttack self, MethodEnv*) { self.onSplitWheel(7); }
void PhysxMathAttack_onSplitWheelNWButtonClick(PhysxMathAttack self, MethodEnv*) { self.onSplitWheel(8); }

// Runs once per frame and advances the world by one fixed time step, however long the frame really
// took. The numbered steps depend on their order: contacts found in step 4 only set flags, which
// step 1 of the next frame acts on.
void PhysxMathAttack_updateWorld(PhysxMathAttack self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  // 1. Targets destroyed last step leave the world.
  for (int32_t k = 1; k <= 3; ++k) {
    // Bodies are destroyed here and not in BeginContact(), because later entries in the same
    // contact list may still refer to them. Clearing the launched flag as well is what lets step 2
    // see that the wave is over.
    if (!maRemoval(self, k)) continue;
    maSetRemoval(self, k, false);
    maSetLaunched(self, k, false);
    maTarget(self, k).destroy();
  }
  // 2. The next wave, or the win after the last one.
  MathAttackAI ai = self.mAI();
  // A wave is over when none of the three targets is launched. A lost game also clears all three,
  // so without the test of mGameOverLost a new wave would start, or a win be declared, while the
  // base explosion is still playing.
  if (!self.mGameOverLost() && !self.mTarget1Launched() && !self.mTarget2Launched() && !self.mTarget3Launched()) {
    // The number counts finished waves, since startPhysics() launches the first one as number 0.
    // With 7 attacks, clearing the first gives 1 and launches the second; clearing the seventh
    // gives 7, which is no longer below 7, and the game is won.
    ai.mCurrentAttackNumber(ai.mCurrentAttackNumber() + 1);
    if (ai.mCurrentAttackNumber() < ai.mNumberOfAttacksToComplete()) {
      // The new speeds must be set before the launch, as attack() reads them. This call also uses
      // up the closest distance of the wave just finished.
      ai.updateParams();
      ai.attack();
    } else {
      // Only noted here, so that the rest of the frame still runs on a live game; step 7 stops it
      // and shows the panel.
      self.mGameOverWon(true);
    }
  }
  // 3. Spent birds; the next task shows when a bird is grabbed.
  removeBirds(cx, self, false);
  // 4. The step; its contacts go through the sling's rules.
  GameWorld& w = world(self.mWorld());
  w.step(self.mTimeStep(), 8, 3);
  SlingMathAttack sling = self.mSling();
  // The contacts are read from a list after the step has returned, so the rules run outside the
  // solver.
  for (uint32_t i = 0; i < w.contacts().size(); ++i) sling.BeginContact(i);
  // 5, 6.
  syncAndCheckArea(cx, self);
  // 7. The win at the end of the frame, else the time warp's count.
  GameView view = self.mApp().mGameView();
  if (self.mGameOverWon()) {
    self.mGameOverWon(false);
    view.stopGame();
    view.showYouWonPanel();
  } else if (view.mTimeWarpActive()) {
    // The warp is measured in frames, not in time: at 60 frames a second, 1201 frames are about 20
    // seconds.
    self.mTimeWarpFrameCount(self.mTimeWarpFrameCount() + 1);
    if (self.mTimeWarpFrameCount() >= 1201) view.autoEndTimeWarp();
  }
}

// SlingMathAttack

void SlingMathAttack_ctor(SlingMathAttack self, uint32_t world_, Main app_, PhysxMathAttack physx_,
                          GameView gameView_, MathAttackAI ai_, MethodEnv* env) {
  AotBody cx(env);
  // This must come first: the sling's picture is read just below.
  slingConstruct(cx, self, world_, app_, physx_, gameView_);
  self.mAI(ai_);
  // The middle of the sling picture's top edge is where the waves aim.
  DisplayObject* sling = self.mImgSling();
  // With the picture at x 600 and 80 wide, the aiming point is x 640 at the picture's y.
  ai_.setBaseCoordinates(number(cx, sling, "x"_name) + number(cx, sling, "width"_name) * 0.5,
                         number(cx, sling, "y"_name));
  slingAddDots(cx, self, physx_);
}

void SlingMathAttack_setupSling(SlingMathAttack self, MethodEnv* env) {
  AotBody cx(env);
  slingSetup(cx, self);
}

void SlingMathAttack_reloadBird(SlingMathAttack self, MethodEnv* env) {
  AotBody cx(env);
  slingReload(cx, self);
}

void SlingMathAttack_birdClick(SlingMathAttack self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  slingGrab(cx, self, event_);
  self.mGameView().showTask(true);
  // The grab is followed at once by a move, so the bird is handled as being dragged without
  // waiting for the first mouse movement.
  self.birdMove(event_);
}

void SlingMathAttack_birdMove(SlingMathAttack self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  slingMove(cx, self);
}

void SlingMathAttack_birdRelease(SlingMathAttack self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  slingRelease(cx, self, self.mPhysx());
}

void SlingMathAttack_deactivateSling(SlingMathAttack self, MethodEnv* env) {
  AotBody cx(env);
  slingDeactivate(cx, self);
}

void SlingMathAttack_reset(SlingMathAttack self, MethodEnv* env) {
  AotBody cx(env);
  slingReset(cx, self, self.mPhysx());
}

void SlingMathAttack_hideDots(SlingMathAttack self, MethodEnv* env) {
  AotBody cx(env);
  slingHideDots(cx, self);
}

void SlingMathAttack_showSling(SlingMathAttack self, MethodEnv* env) {
  AotBody cx(env);
  show(cx, self.mImgSling(), true);
}

void SlingMathAttack_hideSling(SlingMathAttack self, MethodEnv* env) {
  AotBody cx(env);
  show(cx, self.mImgSling(), false);
}

// Applies the game's rules to one contact of the last step, given by its index in the world's
// list. A contact with a bird is settled in the first half and never reaches the base rule. Bodies
// are not destroyed here: birds go on a list and targets get their removal flag.
void SlingMathAttack_BeginContact(SlingMathAttack self, uint32_t contact_, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  if (contact_ >= w.contacts().size()) return;
  GameWorld::Contact c = w.contacts()[contact_];
  // Both sides need their data, since the rules go by the object IDs.
  if (!c.a || !c.b) return;
  PhysxMathAttack layer = self.mPhysx();
  SoundManager sounds = self.mApp().mSoundManager();
  BodyUserData* bird = nullptr;
  BodyUserData* other = nullptr;
  // The bird may be on either side of the contact, so both are tried. When two birds touch, the
  // second one counts as the other object and falls to the default case, where nothing happens.
  if (c.a->objectID == PhysxMathAttack::OBJECT_ID_BIRD) {
    bird = c.a;
    other = c.b;
  } else if (c.b->objectID == PhysxMathAttack::OBJECT_ID_BIRD) {
    bird = c.b;
    other = c.a;
  }
  if (bird) {
    switch (other->objectID) {
      case PhysxMathAttack::OBJECT_ID_FLOOR: {
        w.birdsToRemove.push_back(bird->birdIndex);
        sounds.playBirdPoof();
        double x = number(cx, bird->image, "x"_name), y = number(cx, bird->image, "y"_name);
        cx.call(layer, "addChild"_name, ExplosionPff::make(cx, layer, x, y));
        break;
      }
      // The blocker only makes a sound: the bird is not removed and the target stays in flight.
      case PhysxMathAttack::OBJECT_ID_BLOCKER:
        sounds.playPong();
        break;
      case PhysxMathAttack::OBJECT_ID_TARGET: {
        // The bird is spent even if the target turns out to be finished already.
        w.birdsToRemove.push_back(bird->birdIndex);
        int32_t k = other->targetNummber;
        // Two birds can touch the same target in one step. The first sets the removal flag, and
        // the second stops here, so there is one explosion and one distance report per target.
        if (maRemoval(layer, k) || !maLaunched(layer, k)) break;
        maSetRemoval(layer, k, true);
        ScriptObject* image = maTarget(layer, k).mTargetImage();
        double x = number(cx, image, "x"_name), y = number(cx, image, "y"_name);
        // The place of the hit is reported to the opponent, which keeps the closest one of the
        // wave to set the speed of the next.
        self.mAI().updateCurrentDistance(x, y);
        sounds.playExplosion();
        cx.call(layer, "addChild"_name, ExplosionMathAttack::make(cx, layer, x, y));
        break;
      }
      default:
        break;
    }
    return;
  }
  // The base rule: a target's plank or core reaches the base.
  BodyUserData* base = c.a->objectID == PhysxMathAttack::OBJECT_ID_BASE   ? c.a
                       : c.b->objectID == PhysxMathAttack::OBJECT_ID_BASE ? c.b
                                                                          : nullptr;
  if (!base) return;
  BodyUserData* t = base == c.a ? c.b : c.a;
  // The blocker itself is not accepted. It is kinematic and the base is static, and Box2D makes no
  // contacts between two bodies of which neither is dynamic; the dynamic plank and core welded to
  // it are there to touch the base.
  if (t->objectID != PhysxMathAttack::OBJECT_ID_TARGET && t->objectID != PhysxMathAttack::OBJECT_ID_BLOCKER_CORE) {
    return;
  }
  int32_t k = t->targetNummber;
  // A target already hit by a bird can no longer lose the game. Within one step the order of the
  // list decides: if the bird's contact comes first, the base is spared. After a loss each
  // launched target is marked, so further base contacts of that step end here too.
  if (maRemoval(layer, k) || !maLaunched(layer, k)) return;
  // The flag holds back new waves in updateWorld() and later lets onGameLost() go through.
  layer.mGameOverLost(true);
  layer.hideSling();
  for (int32_t j = 1; j <= 3; ++j) {
    // Targets that are not launched have no bodies, so they must not be marked for destroy().
    if (maLaunched(layer, j)) maSetRemoval(layer, j, true);
  }
  sounds.playExplosion();
  DisplayObject* sling = self.mImgSling();
  double x = number(cx, sling, "x"_name) + number(cx, sling, "width"_name) / 2;
  double y = number(cx, sling, "y"_name) + number(cx, sling, "height"_name) / 2;
  // The loss is not shown yet: this explosion calls onGameLost() when it has run out.
  cx.call(layer, "addChild"_name, ExplosionBaseMathAttack::make(cx, layer, x, y));
}

// MathAttackFlyingTarget

void MathAttackFlyingTarget_ctor(MathAttackFlyingTarget self, uint32_t world_, PhysxMathAttack physx_,
                                 int32_t targetNummber_, MethodEnv* env) {
  AotBody cx(env);
  self.mTargetImage(BitmapSprite::make(cx, display::newPicture(cx, AssetFactoryClass::of(cx).ImgFlyingTarget()),
                                       true, 0, true));
  self.mWorld(world_);
  self.mPhysx(physx_);
  self.mTargetNumber(targetNummber_);
  // The picture stays a child of the layer for good. launch() and destroy() only show and hide it,
  // so the same three targets serve every wave.
  cx.call(physx_, "addChild"_name, self.mTargetImage());
  show(cx, self.mTargetImage(), false);
}

// Builds one target from three bodies: a kinematic blocker that sets the motion, with a dynamic
// plank and a dynamic core welded to it. The handles of the last flight are overwritten, so
// destroy() must have run before a target is launched again; the launched flags see to that.
void MathAttackFlyingTarget_launch(MathAttackFlyingTarget self, double targetX_, double targetY_, double vx_,
                                   double vy_, double rotationSpeed_, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  double s = self.mWorldScale();
  BodyUserData plankData{PhysxMathAttack::OBJECT_ID_TARGET, nullptr, 0, self.mTargetNumber()};
  uint32_t plank = 0;
  // box() takes half sizes in world units, so the plank is 54 by 8 pixels. Its centre lies 37
  // pixels above the target's: 33 for half the blocker's height and 4 for half its own. With
  // targetY_ -60 the blocker's top edge is at -93 and the plank covers -101 to -93.
  box(w, plank, b2_dynamicBody, targetX_ / s, (targetY_ - 33 - 4) / s, 27 / s, 4 / s, plankData, 0.01, 0, 0, true);
  self.mTargetCore(plank);
  self.mBlocker(self.createBlockerBox(targetX_, targetY_, 94, 66));
  b2Body* blocker = w.body(self.mBlocker());
  // Both welds use the blocker's centre as their anchor. Expressed in each body's own coordinates,
  // it is the same world point on both sides, so the joints are already satisfied when they are
  // made and do not jerk the parts together.
  b2Vec2 anchor = blocker->GetWorldPoint(b2Vec2(0, 0));
  auto weldTo = [&](uint32_t handle) {
    b2Body* b = w.body(handle);
    b2WeldJointDef weld;
    weld.bodyA = blocker;
    weld.bodyB = b;
    weld.localAnchorA = blocker->GetLocalPoint(anchor);
    weld.localAnchorB = b->GetLocalPoint(anchor);
    w.createJoint(weld);
  };
  weldTo(plank);
  // The core is 4 pixels smaller than the blocker in both directions, so it lies 2 pixels inside
  // each edge.
  self.mBlockerCore(self.createBlockerCoreBox(targetX_, targetY_, 90, 62));
  weldTo(self.mBlockerCore());
  // Only the blocker is given a velocity. Being kinematic, it keeps its course and spin whatever
  // hits it, and the welds draw the plank and the core along.
  blocker->SetLinearVelocity(vec(vx_, vy_));
  blocker->SetAngularVelocity(float(rotationSpeed_));
  show(cx, self.mTargetImage(), true);
}

uint32_t MathAttackFlyingTarget_createBlockerBox(MathAttackFlyingTarget self, double x_, double y_, double width_,
                                                 double height_, MethodEnv*) {
  uint32_t handle = 0;
  double s = self.mWorldScale();
  // The sizes come in as full pixels and are halved for box(): 94 by 66 becomes 47 by 33 before
  // scaling. The blocker alone of the three bodies carries the target's picture.
  box(world(self.mWorld()), handle, b2_kinematicBody, x_ / s, y_ / s, width_ / 2 / s, height_ / 2 / s,
      BodyUserData{PhysxMathAttack::OBJECT_ID_BLOCKER, self.mTargetImage()}, 100, 0, 1, false);
  return handle;
}

uint32_t MathAttackFlyingTarget_createBlockerCoreBox(MathAttackFlyingTarget self, double x_, double y_,
                                                     double width_, double height_, MethodEnv*) {
  uint32_t handle = 0;
  double s = self.mWorldScale();
  // The core carries the target's number but no picture, so that the base rule can tell which
  // target has arrived.
  BodyUserData data{PhysxMathAttack::OBJECT_ID_BLOCKER_CORE, nullptr, 0, self.mTargetNumber()};
  box(world(self.mWorld()), handle, b2_dynamicBody, x_ / s, y_ / s, width_ / 2 / s, height_ / 2 / s, data, 0.01, 0,
      0, true);
  return handle;
}

// Expects a launched target. Box2D removes the welds together with the bodies they join, so they
// need no call of their own. The handles are set to 0 so that they no longer name bodies that are
// gone.
void MathAttackFlyingTarget_destroy(MathAttackFlyingTarget self, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  w.destroyBody(self.mBlocker());
  w.destroyBody(self.mBlockerCore());
  w.destroyBody(self.mTargetCore());
  self.mBlocker(0);
  self.mBlockerCore(0);
  self.mTargetCore(0);
  show(cx, self.mTargetImage(), false);
}

// MathAttackAI

namespace {

// One level's values. The distance is in pixels from the aiming point and is the balance point of
// the speed rule in updateParams(); the speeds and rotations are the limits within which a wave is
// set.
struct MaLevel {
  int32_t attacks;
  double targetDistance, minYSpeed, maxYSpeed, minRotation, maxRotation;
};
// One row per level, starting at 0. Down the table the number of waves and the upper limits rise
// or hold, while the distance shrinks, which makes the same closest hit lead to a faster next
// wave.
constexpr MaLevel kMaLevels[15] = {
    {7, 410, 0.3, 2, 0.3, 1.1},      {7, 400, 0.31, 2.1, 0.3, 1.15},  {8, 395, 0.32, 2.2, 0.3, 1.2},
    {8, 385, 0.33, 2.3, 0.3, 1.25},  {9, 380, 0.34, 2.4, 0.3, 1.3},   {9, 370, 0.35, 2.5, 0.3, 1.35},
    {9, 365, 0.36, 2.6, 0.3, 1.4},   {10, 360, 0.37, 2.65, 0.3, 1.45}, {10, 355, 0.38, 2.7, 0.3, 1.5},
    {10, 350, 0.39, 2.75, 0.3, 1.55}, {11, 340, 0.4, 2.8, 0.3, 1.6},   {11, 330, 0.42, 2.85, 0.3, 1.65},
    {12, 320, 0.43, 2.9, 0.3, 1.7},  {12, 310, 0.44, 2.95, 0.3, 1.75}, {14, 300, 0.45, 3, 0.3, 1.8},
};

}  // namespace

void MathAttackAI_ctor(MathAttackAI self, Main app_, PhysxMathAttack physx_, MethodEnv*) {
  self.mApp(app_);
  self.mPhysx(physx_);
}

void MathAttackAI_setBaseCoordinates(MathAttackAI self, double x_, double y_, MethodEnv*) {
  self.mBaseX(x_);
  self.mBaseY(y_);
}

void MathAttackAI_setAIParams(MathAttackAI self, MethodEnv* env) {
  AotBody cx(env);
  uint32_t level = self.mApp().mGameView().mCurrentGameLevel();
  if (level > 14) {
    // Once a level's values have been loaded, a level beyond the table keeps them unchanged.
    if (self.mParamsSet()) return;
    // Nothing to keep before the first game: the hardest level's values rather than a game won at once.
    trace(cx, cx.concat({"MathAttackAI: level "_str, double(level), " has no values; level 14 used"_str}));
    level = 14;
  }
  self.mParamsSet(true);
  const MaLevel& l = kMaLevels[level];
  self.mNumberOfAttacksToComplete(l.attacks);
  self.mTargetDistance(l.targetDistance);
  self.mMinYSpeed(l.minYSpeed);
  self.mMaxYSpeed(l.maxYSpeed);
  self.mMinRotationSpeed(l.minRotation);
  self.mMaxRotationSpeed(l.maxRotation);
}

void MathAttackAI_prepare(MathAttackAI self, MethodEnv*) {
  self.mCurrentAttackNumber(0);
  // 10000 pixels stands for no hit yet, a start value that a hit nearer than that replaces.
  self.mCurrentTargetDistance(10000);
  self.mCurrentRotationSpeed(self.mMinRotationSpeed());
  // The first wave of a game flies at the level's lowest speed and spin.
  self.mCurrentYSpeed(self.mMinYSpeed());
}

// Launches three targets one behind the other on a single straight line to the aiming point. They
// share one velocity, so they keep their spacing and arrive in turn.
void MathAttackAI_attack(MathAttackAI self, MethodEnv* env) {
  AotBody cx(env);
  PhysxMathAttack layer = self.mPhysx();
  // For a random value from 0 up to 1 the start lies between -100 and 1380.
  double x0 = random(cx) * 1480 - 100;
  double y0 = layer.mBirdMinY() - 40;
  double vy = self.mCurrentYSpeed();
  // The slope is the sideways travel per pixel of descent, and using it for the velocity too keeps
  // the flight on the line. With the aiming point at (640, 740) and a start at (240, -60), it is
  // 400 / 800 = 0.5, so vx is half of vy.
  double slope = (self.mBaseX() - x0) / (self.mBaseY() - y0);
  double vx = slope * vy;
  double spin = self.mCurrentRotationSpeed();
  layer.mFlyingTarget1().launch(x0, y0, vx, vy, spin);
  // Each follower starts 120 pixels higher and is moved back along the same line. With slope 0.5
  // and a first target at (240, -60), the others start at (180, -180) and (120, -300).
  layer.mFlyingTarget2().launch(x0 - 120 * slope, y0 - 120, vx, vy, spin);
  layer.mFlyingTarget3().launch(x0 - 240 * slope, y0 - 240, vx, vy, spin);
  layer.mTarget1Launched(true);
  layer.mTarget2Launched(true);
  layer.mTarget3Launched(true);
}

// Keeps the smallest distance between a hit and the aiming point in this wave, so one late hit
// outweighs two early ones. With the point at (640, 740), a hit at (340, 340) gives 500.
void MathAttackAI_updateCurrentDistance(MathAttackAI self, double x_, double y_, MethodEnv*) {
  double dy = self.mBaseY() - y_, dx = x_ - self.mBaseX();
  double d = std::sqrt(dy * dy + dx * dx);
  if (d < self.mCurrentTargetDistance()) self.mCurrentTargetDistance(d);
}

void MathAttackAI_updateParams(MathAttackAI self, MethodEnv* env) {
  AotBody cx(env);
  // The speed is scaled by how the closest hit compares with the level's distance. On level 0,
  // with 410, a closest hit at 820 doubles a speed of 0.3 to 0.6, one at 410 leaves it as it is,
  // and one at 205 would halve it to 0.15, which the lower limit brings back to 0.3.
  double speed = self.mCurrentYSpeed() * self.mCurrentTargetDistance() / self.mTargetDistance();
  if (speed < self.mMinYSpeed()) speed = self.mMinYSpeed();
  if (speed > self.mMaxYSpeed()) speed = self.mMaxYSpeed();
  self.mCurrentYSpeed(speed);
  // The spin is drawn afresh between the level's limits and does not depend on how the last wave
  // went.
  self.mCurrentRotationSpeed(self.mMinRotationSpeed() +
                             (self.mMaxRotationSpeed() - self.mMinRotationSpeed()) * random(cx));
  // Reset only after the speed has used it, so the next wave is judged by its own hits.
  self.mCurrentTargetDistance(10000);
}

// Takes down whatever is still flying. A target hit in the last step but not yet removed still
// counts as launched and is destroyed here; one already removed is not, so no target is destroyed
// twice.
void MathAttackAI_stopAI(MathAttackAI self, MethodEnv*) {
  PhysxMathAttack layer = self.mPhysx();
  if (layer.mTarget1Launched()) layer.mFlyingTarget1().destroy();
  if (layer.mTarget2Launched()) layer.mFlyingTarget2().destroy();
  if (layer.mTarget3Launched()) layer.mFlyingTarget3().destroy();
  layer.mTarget1Launched(false);
  layer.mTarget2Launched(false);
  layer.mTarget3Launched(false);
}

// ExplosionMathAttack and ExplosionBaseMathAttack: the cart pictures; the base's tells the game it is lost.

void ExplosionMathAttack_ctor(ExplosionMathAttack self, PhysxMathAttack physx_, double x_, double y_,
                              MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass a = AssetFactoryClass::of(cx);
  explosion::blastStart(cx, self, physx_, a.ImgExplosionCartCloud(), a.ImgExplosionCartFire(),
                        a.ImgExplosionCartSpark(), x_, y_);
}

void ExplosionMathAttack_onExplosionTimer(ExplosionMathAttack self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  // The result of the tick is not used: the end of a target's explosion changes nothing in the
  // game.
  explosion::blastTick(cx, self);
}

void ExplosionBaseMathAttack_ctor(ExplosionBaseMathAttack self, PhysxMathAttack physx_, double x_, double y_,
                                  MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass a = AssetFactoryClass::of(cx);
  explosion::blastStart(cx, self, physx_, a.ImgExplosionCartCloud(), a.ImgExplosionCartFire(),
                        a.ImgExplosionCartSpark(), x_, y_);
}

void ExplosionBaseMathAttack_onExplosionTimer(ExplosionBaseMathAttack self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  // Each tick moves the explosion on, and the loss is passed to the layer once blastTick() returns
  // true. The panel therefore waits for the explosion, and onGameLost() decides whether the loss
  // still counts.
  if (explosion::blastTick(cx, self)) self.mPhysx().onGameLost();
}

}  // namespace qz::abc_app
