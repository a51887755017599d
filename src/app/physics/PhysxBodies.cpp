// Compiled bodies of the base physics game: the layer with its world and frame step, the floor and the base, the
// carts, the flying target and the sling with its birds and contact rules.
#include <cmath>

#include "app/AI.h"
#include "app/AssetFactory.h"
#include "app/BitmapSprite.h"
#include "app/ExplosionCart.h"
#include "app/ExplosionPff.h"
#include "app/FlyingTarget.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/Physx.h"
#include "app/PhysxCart.h"
#include "app/PhysxFloor.h"
#include "app/Sling.h"
#include "app/SoundManager.h"
#include "app/physics/GameBodies.h"
#include "app/physics/PhysicsWorld.h"
#include "app/screens/components/DisplayHelpers.h"

namespace qz::abc_app {
using namespace as;
using physics::BodyUserData;
using physics::GameWorld;
using physics::vec;

using namespace game_bodies;

// Physx

void Physx_ctor(Physx self, Main app_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  self.mImgSling(display::newPicture(cx, assets.ImgSling()));
  self.mImgSlingFront(display::newPicture(cx, assets.ImgSlingFront()));
  cx.constructSuper(self);
  self.mApp(app_);
  self.mGameView(gameView_);
  // The world must exist before the floor, carts, flying target and sling are made, since each is
  // handed its handle by value.
  self.createWorld();
  self.mFloor(PhysxFloor::make(cx, self.mWorld(), app_, self));
  self.mFloor().create();
  // The carts' centres start 7 pixels above the floor's top edge. The AI gets the same height as
  // its last argument.
  double y = app_.GAME_HEIGHT() - self.mFloorHeight() - 7;
  self.mCart1(PhysxCart::make(cx, self.mWorld(), app_, self));
  self.mCart2(PhysxCart::make(cx, self.mWorld(), app_, self));
  self.mCart3(PhysxCart::make(cx, self.mWorld(), app_, self));
  self.mCart1().create(Physx::OBJECT_ID_CART1, 400, y, Physx::OBJECT_ID_TARGET_1);
  self.mCart2().create(Physx::OBJECT_ID_CART2, 550, y, Physx::OBJECT_ID_TARGET_2);
  self.mCart3().create(Physx::OBJECT_ID_CART3, 700, y, Physx::OBJECT_ID_TARGET_3);
  self.mFlyingTarget(FlyingTarget::make(cx, self.mWorld(), self, Physx::OBJECT_ID_FLYING_TARGET));
  self.mAI(AI::make(cx, app_, self.mCart1(), self.mCart2(), self.mCart3(), self.mFlyingTarget(), self, y));
  cx.set(self.mImgSling(), "smoothing"_name, true);
  move(cx, self.mImgSling(), 122, 632);
  // The order of the addChild calls sets the drawing order: back of the sling, then the trajectory
  // dots added by Sling_ctor, then the front of the sling. Birds are added when fired and so are
  // drawn over all of these.
  cx.call(self, "addChild"_name, self.mImgSling());
  self.mSling(Sling::make(cx, self.mWorld(), app_, self, self.mAI(), gameView_));
  cx.set(self.mImgSlingFront(), "smoothing"_name, true);
  move(cx, self.mImgSlingFront(), 122, 636);
  cx.call(self, "addChild"_name, self.mImgSlingFront());
  // The world's contacts reach the sling's rules after each step (updateWorld).
}

// Screen y grows downwards, so a positive y gravity pulls things down the screen.
void Physx_createWorld(Physx self, MethodEnv*) { self.mWorld(GameWorld::create(0, 9.81, true)); }

void Physx_startPhysics(Physx self, MethodEnv* env) {
  AotBody cx(env);
  self.mAI().setAIParams();
  self.mGameOverLost(false);
  self.mGameOverWon(false);
  // Each frame event advances the world by this fixed amount, whatever time has really passed. At
  // 30 frames a second the game would run at half speed.
  self.mTimeStep(1.0 / 60);
  self.mAI().prepare();
  self.mAI().startAttack();
  self.showSling();
  // Added last, so the flags, time step and AI are ready before the first updateWorld. stopPhysics
  // has to name the same event, function and capture flag to take it off again.
  cx.call(self, "addEventListener"_name, "enterFrame"_str, cx.get(self, "updateWorld"_name), false, 0, false);
}

// The frame listener goes first, so that no further step is started while the sling and AI are
// shut down. The reset destroys the birds; the world, floor and carts stay for the next start.
void Physx_stopPhysics(Physx self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self, "removeEventListener"_name, "enterFrame"_str, cx.get(self, "updateWorld"_name), false);
  self.mSling().deactivateSling();
  self.mAI().stopAI();
  self.mSling().reset();
}

void Physx_showSling(Physx self, MethodEnv* env) {
  AotBody cx(env);
  show(cx, self.mImgSling(), true);
  show(cx, self.mImgSlingFront(), true);
}

void Physx_hideSling(Physx self, MethodEnv* env) {
  AotBody cx(env);
  show(cx, self.mImgSling(), false);
  show(cx, self.mImgSlingFront(), false);
}

void Physx_onSplitBirdButtonClick(Physx self, MethodEnv*) {
  self.mApp().mSoundManager().playSplit();
  self.mSling().cloneLastFiredBird();
  self.mGameView().hideSplitBirdButton();
}

// One frame in a fixed order: remove spent birds, step, apply contact rules, move pictures, then
// check for the end. Birds are destroyed before the step because Box2D forbids it during one, and
// because the contact rules still need the records of every body in the list.
void Physx_updateWorld(Physx self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  Sling sling = self.mSling();
  // 1. Spent birds; a slot queued twice is found empty the second time.
  std::vector<uint32_t> queued = w.birdsToRemove;
  for (uint32_t k : queued) {
    if (k >= w.birds.size() || w.birds[k] == 0) continue;
    BodyUserData* d = w.data(w.birds[k]);
    // Read before destroyBody, which deletes the record that d points to.
    uint32_t index = d->birdIndex;
    cx.call(self, "removeChild"_name, d->image);
    w.destroyBody(w.birds[k]);
    w.birds[index] = 0;
    // With the last fired bird gone there is nothing left to split, so its button goes too.
    if (index == sling.mLastFiredBirdIndex()) self.mGameView().hideSplitBirdButton();
  }
  if (!queued.empty()) w.birdsToRemove.clear();
  // 2. The step; its contacts go through the sling's rules.
  w.step(self.mTimeStep(), 8, 3);
  // The rules only queue birds and set flags, so the records in the contact list stay valid for
  // the whole loop. A bird that hits something now is removed at the start of the next frame.
  for (uint32_t i = 0; i < w.contacts().size(); ++i) sling.BeginContact(i);
  // 3. Pictures follow their bodies.
  double scale = self.mWorldScale(), toDeg = self.mRadToDeg();
  // The floor and base have records without pictures and are skipped. Positions go from world
  // units to pixels and angles from radians to degrees: at a scale of 30, a body at x 4 is drawn
  // at 120.
  for (b2Body* b = w.world().GetBodyList(); b; b = b->GetNext()) {
    BodyUserData* d = physics::userData(b);
    if (!d || !d->image) continue;
    move(cx, d->image, b->GetPosition().x * scale, b->GetPosition().y * scale);
    cx.set(d->image, "rotation"_name, b->GetAngle() * toDeg);
  }
  // 4. The end of a game, else the opponent and the time warp's count.
  GameView view = self.mGameView();
  // A loss is tested first, so it wins if both flags are set in one frame. The flag is cleared
  // before the panel is shown, so the next frame does not show it again.
  if (self.mGameOverLost()) {
    self.mGameOverLost(false);
    self.hideSling();
    view.stopGame();
    view.showYouLostPanel();
  } else if (self.mGameOverWon()) {
    self.mGameOverWon(false);
    view.stopGame();
    view.showYouWonPanel();
  } else {
    self.mAI().runChecks();
    if (view.mTimeWarpActive()) {
      self.mTimeWarpFrameCount(self.mTimeWarpFrameCount() + 1);
      // At 60 steps to the second, 1200 frames are 20 seconds of game time, and the warp ends on
      // the frame after that. The count is not set back here.
      if (self.mTimeWarpFrameCount() >= 1201) view.autoEndTimeWarp();
    }
  }
}

// PhysxFloor

void PhysxFloor_ctor(PhysxFloor self, uint32_t world_, Main app_, Physx physx_, MethodEnv*) {
  self.mWorld(world_);
  self.mApp(app_);
  self.mPhysx(physx_);
}

void PhysxFloor_create(PhysxFloor self, MethodEnv*) {
  double h = self.mPhysx().mFloorHeight();
  // The floor runs from x -10000 to 10000, far past both sides of the screen, with its top edge at
  // the game height less the floor height.
  self.mFloor(self.createStaticBox(-10000, self.mApp().GAME_HEIGHT() - h, 20000, h, Physx::OBJECT_ID_FLOOR));
  self.createBase();
}

// The box's top edge lies at y; it reaches 60 pixels below the rectangle.
uint32_t PhysxFloor_createStaticBox(PhysxFloor self, double x_, double y_, double width_, double height_,
                                    int32_t objectID_, MethodEnv*) {
  uint32_t handle = 0;
  double s = self.mWorldScale();
  // With a height of 40 the centre lies at y + 20 + 30 and the half height is 50, so the box spans
  // y to y + 100. The extra depth gives fast bodies more floor to be pushed out of.
  box(world(self.mWorld()), handle, b2_staticBody, (x_ + width_ / 2) / s, (y_ + height_ / 2 + 30) / s,
            width_ / 2 / s, (height_ + 60) / 2 / s, BodyUserData{objectID_, nullptr}, 500, 1, 0, false);
  return handle;
}

void PhysxFloor_createBase(PhysxFloor self, MethodEnv*) {
  // Shares its corner, 122 and 632, with the back picture of the sling. The contact rules let
  // birds touch this body without being spent, while the flying target reaching it sets its own
  // flag.
  self.mBase(self.createStaticCollisionBox(122, 632, 52, 84, Physx::OBJECT_ID_BASE));
}

uint32_t PhysxFloor_createStaticCollisionBox(PhysxFloor self, double x_, double y_, double width_, double height_,
                                             int32_t objectID_, MethodEnv*) {
  uint32_t handle = 0;
  double s = self.mWorldScale();
  b2FixtureDef defaults;
  // Same geometry as createStaticBox, but density, friction and restitution come from Box2D's
  // fixture defaults. A static body has no mass, so its density does not matter.
  box(world(self.mWorld()), handle, b2_staticBody, (x_ + width_ / 2) / s, (y_ + height_ / 2 + 30) / s,
            width_ / 2 / s, (height_ + 60) / 2 / s, BodyUserData{objectID_, nullptr}, defaults.density,
            defaults.friction, defaults.restitution, true);
  return handle;
}

// PhysxCart

void PhysxCart_ctor(PhysxCart self, uint32_t world_, Main app_, Physx physx_, MethodEnv*) {
  self.mWorld(world_);
  self.mApp(app_);
  self.mPhysx(physx_);
  // Both halves are worked out once here; changing mCartHeight or mWheelDiameter afterwards does
  // not update them.
  self.mCartHalfHeight(self.mCartHeight() / 2);
  self.mWheelRadius(self.mWheelDiameter() / 2);
}

// Takes the cart's centre in pixels. It must run before the speed, position, angle or defence
// methods, which use the handles it stores without checking them.
void PhysxCart_create(PhysxCart self, int32_t cartID_, double x_, double y_, int32_t targetID_, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  double s = self.mWorldScale();
  // 1. The cart body and its brick, drawn one pixel higher.
  BitmapSprite brick = sprite(cx, AssetFactoryClass::of(cx).ImgPhysicsBrick110x12(), -1);
  cx.call(self.mPhysx(), "addChild"_name, brick);
  uint32_t cart = 0;
  box(w, cart, b2_dynamicBody, x_ / s, y_ / s, self.mCartHalfWidth() / s, self.mCartHalfHeight() / s,
            BodyUserData{cartID_, brick}, 200, 0.5, 0.5, false);
  self.mCartBody(cart);
  // 2. The wheels, made near the world's origin; the axles pull them into place.
  self.mRightWheel(self.addWheel((55 - 10 - 5) / s, 6 / s));
  // The offsets come to 40 and -40 pixels, the same as the axle anchors below, so the wheels start
  // at their right distance from each other.
  self.mLeftWheel(self.addWheel((10 - 55 + 5) / s, 6 / s));
  // 3. One axle definition, used twice.
  b2RevoluteJointDef axle;
  axle.bodyA = w.body(cart);
  axle.bodyB = w.body(self.mRightWheel());
  axle.localAnchorA = vec(40 / s, 6 / s);
  axle.localAnchorB = vec(0, 0);
  // The definition's motor speed is zero by default, so until setMotorSpeed is called the motors
  // hold the wheels back like a brake.
  axle.enableMotor = true;
  axle.maxMotorTorque = 200;
  self.mRightRevoluteJoint(w.createJoint(axle));
  // Only the wheel and the cart's anchor change; the wheel anchor and motor settings carry over
  // from the right axle. Box2D copies the values when it creates a joint, so reusing the
  // definition leaves the first axle alone.
  axle.bodyB = w.body(self.mLeftWheel());
  axle.localAnchorA = vec(-40 / s, 6 / s);
  self.mLeftRevoluteJoint(w.createJoint(axle));
  // 4, 5. The target at the origin, welded on top.
  self.mTarget(self.addTarget(0, 0, targetID_));
  b2WeldJointDef weld;
  weld.bodyA = w.body(cart);
  weld.bodyB = w.body(self.mTarget());
  // The two anchors must meet, which puts the target's centre 15 pixels right of and 34 above the
  // cart's centre. For a cart at x 400 that is x 415.
  weld.localAnchorA = vec(0, -34 / s);
  weld.localAnchorB = vec(-15 / s, 0);
  // The weld's handle is not kept, since the joint goes when either of its bodies is destroyed.
  w.createJoint(weld);
}

// Expects x_ and y_ already divided by the world scale, unlike addTarget, which takes pixels and
// divides them itself.
uint32_t PhysxCart_addWheel(PhysxCart self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  BitmapSprite picture = sprite(cx, AssetFactoryClass::of(cx).ImgPhysicsWheel20());
  cx.call(self.mPhysx(), "addChild"_name, picture);
  BodyUserData data{Physx::OBJECT_ID_WHEEL, picture};
  uint32_t handle = 0;
  circleBody(w, handle, b2_dynamicBody, x_, y_, self.mWheelRadius() / self.mWorldScale(), data, 5, 0.5, 0.5);
  return handle;
}

// Takes pixels. The caller's targetID_ goes into the record, and the contact rules use it to tell
// which cart was hit.
uint32_t PhysxCart_addTarget(PhysxCart self, double x_, double y_, int32_t targetID_, MethodEnv* env) {
  AotBody cx(env);
  BitmapSprite picture = sprite(cx, AssetFactoryClass::of(cx).ImgTarget());
  cx.call(self.mPhysx(), "addChild"_name, picture);
  uint32_t handle = 0;
  double s = self.mWorldScale(), half = PhysxCart::TARGET_SIZE / 2 / s;
  box(world(self.mWorld()), handle, b2_dynamicBody, x_ / s, y_ / s, half, half,
            BodyUserData{targetID_, picture}, 0.1, 1, 1, false);
  return handle;
}

// The speed is in radians per second and goes to both axles alike, so the wheels turn the same
// way. The sign sets the direction.
void PhysxCart_setMotorSpeed(PhysxCart self, double speed_, MethodEnv*) {
  GameWorld& w = world(self.mWorld());
  static_cast<b2RevoluteJoint*>(w.joint(self.mRightRevoluteJoint()))->SetMotorSpeed(float(speed_));
  static_cast<b2RevoluteJoint*>(w.joint(self.mLeftRevoluteJoint()))->SetMotorSpeed(float(speed_));
}

void PhysxCart_setDefence(PhysxCart self, double level_, MethodEnv* env) {
  AotBody cx(env);
  // The old block is removed before the new level is stored, because removeDefence sets the level
  // back to 0. Level 0 therefore means just removing the block.
  if (self.mDefenceSet()) self.removeDefence();
  self.mCurrentDefenceLevel(level_);
  if (level_ == 0) return;
  self.mDefenceSet(true);
  // The pictures exist for levels 1 to 10.
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  ClassClosure* pictures[] = {assets.ImgDefence1(), assets.ImgDefence2(), assets.ImgDefence3(), assets.ImgDefence4(),
                              assets.ImgDefence5(), assets.ImgDefence6(), assets.ImgDefence7(), assets.ImgDefence8(),
                              assets.ImgDefence9(), assets.ImgDefence10()};
  // Level 3 picks index 2, and a level above 10 keeps the tenth picture. The block's height below
  // uses the level unclamped.
  int picture = std::clamp(int(level_), 1, 10) - 1;
  BitmapSprite image = sprite(cx, pictures[picture]);
  cx.call(self.mPhysx(), "addChild"_name, image);
  // Keeps the new picture out of sight until updateWorld moves it to its body.
  move(cx, image, -100, -100);
  GameWorld& w = world(self.mWorld());
  double s = self.mWorldScale();
  uint32_t block = 0;
  // The half height is 5 pixels a level, so level 3 gives a block 12 pixels wide and 30 high. It
  // is made at the origin and the weld brings it to the cart.
  box(w, block, b2_dynamicBody, 0, 0, 6 / s, 5 * level_ / s, BodyUserData{Physx::OBJECT_ID_DEFENCE, image}, 0.1,
            1, 1, false);
  self.mDefence(block);
  b2WeldJointDef weld;
  weld.bodyA = w.body(self.mCartBody());
  weld.bodyB = w.body(block);
  // At level 3 the block's centre sits 22 pixels above the cart's centre and its half height is
  // 15, so its lower edge is 7 above. That gap is the same at each level, and the block grows
  // upwards. The other anchor sets it 45 pixels to the left.
  weld.localAnchorA = vec(0, (-5 * level_ - 7) / s);
  weld.localAnchorB = vec(45 / s, 0);
  self.mDefenceJoint(w.createJoint(weld));
}

void PhysxCart_increaseDefence(PhysxCart self, MethodEnv*) {
  // Reads the level before setDefence rebuilds the block one step higher. At 10 nothing happens.
  if (self.mCurrentDefenceLevel() < 10) self.setDefence(self.mCurrentDefenceLevel() + 1);
}

// Does nothing when no block is set. The picture is taken off the layer first, as it is reached
// through the record that destroyBody deletes. Handles go back to 0 so that a later lookup finds
// nothing.
void PhysxCart_removeDefence(PhysxCart self, MethodEnv* env) {
  AotBody cx(env);
  if (!self.mDefenceSet()) return;
  GameWorld& w = world(self.mWorld());
  cx.call(self.mPhysx(), "removeChild"_name, w.data(self.mDefence())->image);
  w.destroyJoint(self.mDefenceJoint());
  w.destroyBody(self.mDefence());
  self.mDefence(0);
  self.mDefenceJoint(0);
  self.mDefenceSet(false);
  self.mCurrentDefenceLevel(0);
}

// The pictures copy their bodies' angles each frame, so the change is made on the wheel bodies and
// not on the pictures.
void PhysxCart_resetWheelAngle(PhysxCart self, MethodEnv*) {
  GameWorld& w = world(self.mWorld());
  physics::SetAngle(w.body(self.mLeftWheel()), 0);
  physics::SetAngle(w.body(self.mRightWheel()), 0);
}

// Answers the cart body's centre in pixels, not its left edge.
double PhysxCart_getXPosition(PhysxCart self, MethodEnv*) {
  return world(self.mWorld()).body(self.mCartBody())->GetPosition().x * self.mWorldScale();
}

double PhysxCart_getYPosition(PhysxCart self, MethodEnv*) {
  return world(self.mWorld()).body(self.mCartBody())->GetPosition().y * self.mWorldScale();
}

namespace {

// The wheels and the target go with the cart: left where it was, its axles and weld would drag the cart back
// towards them over the next steps, by more the farther it was moved.
void placeCart(PhysxCart self, const b2Vec2& to) {
  GameWorld& w = world(self.mWorld());
  b2Body* cart = w.body(self.mCartBody());
  // The shift is worked out once, before the loop moves the cart itself. Moving a cart from x 13
  // to x 15 shifts each listed body by 2 and keeps the distances between them.
  const b2Vec2 by = to - cart->GetPosition();
  for (uint32_t handle : {self.mCartBody(), self.mLeftWheel(), self.mRightWheel(), self.mTarget()}) {
    b2Body* b = w.body(handle);
    if (b) physics::SetPosition(b, b->GetPosition() + by);
  }
}

}  // namespace

// Keeps the present y, so setting both coordinates takes two calls and two moves.
void PhysxCart_setXPosition(PhysxCart self, double x_, MethodEnv*) {
  placeCart(self, vec(x_ / self.mWorldScale(), world(self.mWorld()).body(self.mCartBody())->GetPosition().y));
}

void PhysxCart_setYPosition(PhysxCart self, double y_, MethodEnv*) {
  placeCart(self, vec(world(self.mWorld()).body(self.mCartBody())->GetPosition().x, y_ / self.mWorldScale()));
}

// In radians, as Box2D keeps it; only the pictures use degrees.
double PhysxCart_getAngle(PhysxCart self, MethodEnv*) {
  return world(self.mWorld()).body(self.mCartBody())->GetAngle();
}

void PhysxCart_setAngle(PhysxCart self, double angle_, MethodEnv*) {
  physics::SetAngle(world(self.mWorld()).body(self.mCartBody()), angle_);
}

// FlyingTarget

void FlyingTarget_ctor(FlyingTarget self, uint32_t world_, Physx physx_, int32_t targetID_, MethodEnv* env) {
  AotBody cx(env);
  self.mWorld(world_);
  self.mPhysx(physx_);
  BitmapSprite image = sprite(cx, AssetFactoryClass::of(cx).ImgTarget());
  self.mImage(image);
  cx.call(physx_, "addChild"_name, image);
  double s = self.mWorldScale(), half = FlyingTarget::TARGET_SIZE / 2 / s;
  uint32_t handle = 0;
  b2Body* b = box(world(world_), handle, b2_dynamicBody, 1200 / s, 400 / s, half, half,
                        BodyUserData{targetID_, image}, 1000, 0.5, 0.5, true);
  self.mTarget(handle);
  // Switched off until launch, so it neither falls nor collides while it waits.
  physics::SetActive(b, false);
}

void FlyingTarget_initialize(FlyingTarget self, MethodEnv* env) {
  AotBody cx(env);
  // A game starts with flight 1 or 2; flight 3 is reached only through the sequence in launch. The
  // type must be set before park, which picks the waiting height from it.
  self.mLaunchType(random(cx) > 0.5 ? 1 : 2);
  self.park();
}

// Puts the target back at the right, at the height of the coming flight: 440 for type 1, 70 for
// type 2, otherwise 540. The old velocity is left alone because launch sets a new one.
void FlyingTarget_park(FlyingTarget self, MethodEnv*) {
  self.mLaunched(false);
  b2Body* b = world(self.mWorld()).body(self.mTarget());
  int32_t type = self.mLaunchType();
  double y = type == 1 ? 440 : type == 2 ? 70 : 540;
  double s = self.mWorldScale();
  b->SetTransform(vec(1615 / s, y / s), 0);
  physics::SetActive(b, false);
}

void FlyingTarget_launch(FlyingTarget self, MethodEnv*) {
  // A second call during a flight does nothing; park has to clear the flag before the next launch.
  if (self.mLaunched()) return;
  self.mLaunched(true);
  b2Body* b = world(self.mWorld()).body(self.mTarget());
  physics::SetActive(b, true);
  struct Path {
    double vx, vy, gravityScale;
    int32_t next;
  };
  // Each row holds a velocity, a gravity scale and the type that follows, so flights run 1, 2, 3
  // and back to 1. Type 2 leaves level at 2 metres a second to the left and sinks at 0.0078 times
  // 9.81, about 0.077 metres per second squared.
  static constexpr Path kPaths[] = {{-2, -0.8, 0.01, 2}, {-2, 0, 0.0078, 3}, {-2, -2.9, 0.026, 1}};
  int32_t type = self.mLaunchType();
  const Path& p = kPaths[type == 1 ? 0 : type == 2 ? 1 : 2];
  b->SetLinearVelocity(vec(p.vx, p.vy));
  b->SetAngularVelocity(0.8f);
  b->SetGravityScale(float(p.gravityScale));
  // Stored now so that the next park already waits at the height of the following flight.
  self.mLaunchType(p.next);
}

// Sling

void Sling_ctor(Sling self, uint32_t world_, Main app_, Physx physx_, AI aI_, GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  self.mBirdInSling(sprite(cx, assets.BirdInSling()));
  self.mWorld(world_);
  self.mApp(app_);
  self.mPhysx(physx_);
  self.mAI(aI_);
  self.mGameView(gameView_);
  BitmapSprite dots[9];
  // The nine preview dots are made once, hidden, and reused for each shot; birdMove shows and
  // places them.
  for (BitmapSprite& dot : dots) {
    dot = sprite(cx, assets.BirdTrjectory(), 0, false);
    show(cx, dot, false);
    cx.call(physx_, "addChild"_name, dot);
  }
  setDots(self, dots);
}

void Sling_setupSling(Sling self, MethodEnv* env) {
  AotBody cx(env);
  // Must run before any bird is created or split, since both use this radius in world units.
  self.mBirdWorldRadius(self.mBirdRadius() / self.mPhysx().mWorldScale());
  move(cx, self.mBirdInSling(), self.mBirdMaxX(), self.mSlingY());
  show(cx, self.mBirdInSling(), false);
  cx.call(self.mGameView(), "addChild"_name, self.mBirdInSling());
}

void Sling_reloadBird(Sling self, MethodEnv* env) {
  AotBody cx(env);
  show(cx, self.mBirdInSling(), true);
  // The bird can be grabbed only after this, because birdClick takes the listener off again.
  // Adding the same listener twice has no further effect in Flash.
  cx.call(self.mBirdInSling(), "addEventListener"_name, "mouseDown"_str, cx.get(self, "birdClick"_name), false, 0,
          false);
  if (!self.mApp().mGameEngine().mFirstBirdLaunched()) self.mGameView().showHint();
}

void Sling_birdClick(Sling self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  // Remembers where the bird was grabbed. A press at local (4, -3) gives offsets (-4, 3), so
  // adding them to the mouse position keeps that point under the pointer.
  self.mDeltaX(-cx.toNumber(cx.get(event_, "localX"_name)));
  self.mDeltaY(-cx.toNumber(cx.get(event_, "localY"_name)));
  ScriptValue stage = cx.get(self.mApp(), "stage"_name);
  // Move and release are heard on the stage, so the drag goes on when the pointer leaves the small
  // bird.
  cx.call(stage, "addEventListener"_name, "mouseMove"_str, cx.get(self, "birdMove"_name), false, 0, false);
  cx.call(stage, "addEventListener"_name, "mouseUp"_str, cx.get(self, "birdRelease"_name), false, 0, false);
  cx.call(self.mBirdInSling(), "removeEventListener"_name, "mouseDown"_str, cx.get(self, "birdClick"_name), false);
  self.mGameView().showTask(false);
  // Places the bird and shows the preview at once, without waiting for the mouse to move.
  self.birdMove(event_);
}

void Sling_birdMove(Sling self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  // 1-3. The bird inside the circle, never right of mBirdMaxX.
  double x = number(cx, self.mPhysx(), "mouseX"_name) + self.mDeltaX();
  double y = number(cx, self.mPhysx(), "mouseY"_name) + self.mDeltaY();
  if (x > self.mBirdMaxX()) x = self.mBirdMaxX();
  double dx = x - self.mSlingX(), dy = y - self.mSlingY(), r = self.mSlingR();
  // Outside the circle the bird keeps its direction and is pulled in to the rim. With a radius of
  // 100, an offset of (-120, 160) has length 200 and becomes (-60, 80).
  if (dx * dx + dy * dy > r * r) {
    double a = std::atan2(dy, dx);
    x = self.mSlingX() + r * std::cos(a);
    // Tested again, because pulling the bird in to the rim shortens its sideways offset and can
    // carry it right of the limit.
    if (x > self.mBirdMaxX()) x = self.mBirdMaxX();
    y = self.mSlingY() + r * std::sin(a);
  }
  move(cx, self.mBirdInSling(), x, y);
  // 4. The preview: where the integrator puts the bird after n steps of dt under gravity alone.
  double g = world(self.mWorld()).gravityY(), dt = self.mTimeStep();
  // The launch speed is 0.19 metres a second for each pixel of pull, in the opposite direction: 50
  // pixels left gives 9.5 to the right. The factors must match birdRelease, or the dots would show
  // another flight. Multiplying by dt gives metres per step.
  double vx = (x - self.mSlingX()) * 0.38 * -0.5 * dt, vy = (y - self.mSlingY()) * 0.38 * -0.5 * dt;
  auto dots = dotsOf(self);
  for (int i = 0; i < 9; ++i) {
    double n = 20 + 10 * i;
    show(cx, dots[i], true);
    // Dots stand for steps 20, 30 and so on to 100. Box2D updates velocity before position, so the
    // fall adds up as 1 + 2 + ... + n, hence n(n + 1) / 2. At a sixtieth of a second, step 20 has
    // fallen about 0.57 metres, or 17 pixels. The 30 is pixels per metre and has to agree with
    // mWorldScale.
    move(cx, dots[i], (x / 30 + vx * n) * 30, (y / 30 + vy * n + g * dt * dt * n * (n + 1) / 2) * 30);
  }
  // 5. First use.
  GameEngine engine = self.mApp().mGameEngine();
  // The first drag, not the first release, counts as the first launch and ends the hint.
  if (!engine.mFirstBirdLaunched()) {
    engine.firstBirdLaunched();
    self.mGameView().hideHint();
  }
}

void Sling_birdRelease(Sling self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue stage = cx.get(self.mApp(), "stage"_name);
  cx.call(stage, "removeEventListener"_name, "mouseMove"_str, cx.get(self, "birdMove"_name), false);
  cx.call(stage, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "birdRelease"_name), false);
  // Uses the bird picture's position, not the mouse, because birdMove has already held it within
  // the circle and the right-hand limit.
  double bx = number(cx, self.mBirdInSling(), "x"_name), by = number(cx, self.mBirdInSling(), "y"_name);
  double vx = (bx - self.mSlingX()) * 0.38 * -0.5, vy = (by - self.mSlingY()) * 0.38 * -0.5;
  double s = self.mPhysx().mWorldScale();
  self.mLastFiredBirdIndex(self.createBird(bx / s, by / s, vx, vy));
  show(cx, self.mBirdInSling(), false);
  // The picture goes back to its resting place only after its position has been used for the shot.
  move(cx, self.mBirdInSling(), self.mBirdMaxX(), self.mSlingY());
  self.hideDots();
  self.mGameView().enableAnswerInput();
  self.mBirdsLaunchedSinceSplit(self.mBirdsLaunchedSinceSplit() + 1);
  // The first launch makes the count 1 and shows no button; the second makes it 2 and does.
  if (self.mBirdsLaunchedSinceSplit() >= 2) self.mGameView().showSplitBirdButton();
  self.mApp().mSoundManager().playWhoosh();
}

// Position and velocity are in world units, not pixels. Answers the bird's slot in the pool, not
// its body handle.
uint32_t Sling_createBird(Sling self, double x_, double y_, double vx_, double vy_, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  BitmapSprite image = sprite(cx, AssetFactoryClass::of(cx).Bird());
  cx.call(self.mPhysx(), "addChild"_name, image);
  uint32_t index = self.getNextFreeBirdIndex();
  // The slot is chosen before the body is made so that its record can hold it; the contact rules
  // queue birds by this number.
  BodyUserData data{Physx::OBJECT_ID_BIRD, image, index};
  uint32_t handle = 0;
  circleBody(w, handle, b2_dynamicBody, x_, y_, self.mBirdWorldRadius(), data, 0.01, 0.5, 0.5, vx_, vy_);
  // With slots {5, 0, 9} the new bird takes slot 1; with {5, 8} the index is 2, the list's size,
  // and the list grows.
  if (index == w.birds.size()) w.birds.push_back(handle);
  else w.birds[index] = handle;
  return index;
}

uint32_t Sling_getNextFreeBirdIndex(Sling self, MethodEnv*) {
  const std::vector<uint32_t>& birds = world(self.mWorld()).birds;
  for (uint32_t i = 0; i < birds.size(); ++i) {
    if (birds[i] == 0) return i;
  }
  return uint32_t(birds.size());
}

void Sling_hideDots(Sling self, MethodEnv* env) {
  AotBody cx(env);
  for (BitmapSprite dot : dotsOf(self)) {
    show(cx, dot, false);
  }
}

void Sling_cloneLastFiredBird(Sling self, MethodEnv*) {
  GameWorld& w = world(self.mWorld());
  uint32_t last = self.mLastFiredBirdIndex();
  // Nothing is split if no bird was fired or the last one has already been removed, which leaves 0
  // in its slot.
  if (w.birds.empty() || last >= w.birds.size() || w.birds[last] == 0) return;
  b2Body* bird = w.body(w.birds[last]);
  b2Vec2 v = bird->GetLinearVelocity(), p = bird->GetPosition();
  // The copies start 3 radii from the bird's centre, to either side of its heading, which leaves a
  // gap of one radius between each copy and the bird. The original flies on unchanged, and
  // mLastFiredBirdIndex still names it.
  double theta = std::atan2(v.y, v.x), r = self.mBirdWorldRadius(), alpha = self.mVelocityAngle();
  double beta = self.mPositionAngle();
  b2Vec2 v1 = physics::MulTM(physics::rotation(-alpha), v);
  self.createBird(p.x + 3 * r * std::cos(theta + beta), p.y + 3 * r * std::sin(theta + beta), v1.x, v1.y);
  b2Vec2 v2 = physics::MulTM(physics::rotation(alpha), v);
  self.createBird(p.x + 3 * r * std::cos(theta - beta), p.y + 3 * r * std::sin(theta - beta), v2.x, v2.y);
}

void Sling_reset(Sling self, MethodEnv* env) {
  AotBody cx(env);
  self.mLastFiredBirdIndex(0);
  self.mBirdsLaunchedSinceSplit(0);
  self.mGameView().hideSplitBirdButton();
  GameWorld& w = world(self.mWorld());
  // The queue holds slot numbers, and a leftover one could remove a new bird that took the same
  // slot.
  w.birdsToRemove.clear();
  // Bodies are destroyed at once here, so this must not run during a step. Slots are set to 0 and
  // the list keeps its length, ready for reuse.
  for (uint32_t& bird : w.birds) {
    if (bird == 0) continue;
    cx.call(self.mPhysx(), "removeChild"_name, w.data(bird)->image);
    w.destroyBody(bird);
    bird = 0;
  }
}

void Sling_deactivateSling(Sling self, MethodEnv* env) {
  AotBody cx(env);
  deactivateSlingAt(cx, self, self.mBirdMaxX(), self.mSlingY());
}

void Sling_BeginContact(Sling self, uint32_t contact_, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  if (contact_ >= w.contacts().size()) return;
  const GameWorld::Contact c = w.contacts()[contact_];
  // A body without a record takes part in none of the rules.
  if (!c.a || !c.b) return;
  Physx layer = self.mPhysx();
  AI ai = self.mAI();
  // Rules 1 and 2: a bird meets something other than a bird or the base.
  auto birdMeets = [&](BodyUserData* bird, BodyUserData* other) {
    if (bird->objectID != Physx::OBJECT_ID_BIRD || other->objectID == Physx::OBJECT_ID_BIRD ||
        other->objectID == Physx::OBJECT_ID_BASE) {
      return;
    }
    // Only queued, since the record is still needed here and perhaps by later contacts of this
    // step. A bird touching two things at once is queued twice.
    w.birdsToRemove.push_back(bird->birdIndex);
    // The range test relies on the target ids being consecutive, from the first cart's target to
    // the flying one.
    bool target = other->objectID >= Physx::OBJECT_ID_TARGET_1 && other->objectID <= Physx::OBJECT_ID_FLYING_TARGET;
    // Only targets are asked for a picture position, because the floor has no picture. Pictures
    // move after the rules run, so this is where the target was last drawn.
    double x = target ? number(cx, other->image, "x"_name) : 0, y = target ? number(cx, other->image, "y"_name) : 0;
    switch (other->objectID) {
      case Physx::OBJECT_ID_TARGET_1:
        // The hit is only noted here; updateWorld calls the AI's runChecks later in the frame
        // unless the game has ended.
        ai.mTarget1Hit(true);
        layer.mCart1ExplosionX(x);
        layer.mCart1ExplosionY(y);
        break;
      case Physx::OBJECT_ID_TARGET_2:
        ai.mTarget2Hit(true);
        layer.mCart2ExplosionX(x);
        layer.mCart2ExplosionY(y);
        break;
      case Physx::OBJECT_ID_TARGET_3:
        ai.mTarget3Hit(true);
        layer.mCart3ExplosionX(x);
        layer.mCart3ExplosionY(y);
        break;
      case Physx::OBJECT_ID_FLYING_TARGET:
        ai.mFlyingTargetHit(true);
        layer.mFlyingTargetExplosionX(x);
        layer.mFlyingTargetExplosionY(y);
        break;
      // Floor, carts, wheels and defence blocks all end here: the bird is spent with a sound and a
      // puff at its own picture.
      default: {
        self.mApp().mSoundManager().playBirdPoof();
        double bx = number(cx, bird->image, "x"_name), by = number(cx, bird->image, "y"_name);
        cx.call(layer, "addChild"_name, ExplosionPff::make(cx, layer, bx, by));
      }
    }
  };
  // Rules 3 and 4: the flying target reaches the base or the floor.
  auto targetLands = [&](BodyUserData* target, BodyUserData* other) {
    if (target->objectID != Physx::OBJECT_ID_FLYING_TARGET) return;
    if (other->objectID == Physx::OBJECT_ID_BASE) {
      ai.mFlyingTargetHitTheBase(true);
    } else if (other->objectID == Physx::OBJECT_ID_FLOOR) {
      // Landing on the floor sets the same flag as being hit by a bird; reaching the base sets a
      // different one.
      ai.mFlyingTargetHit(true);
    } else {
      return;
    }
    layer.mFlyingTargetExplosionX(number(cx, target->image, "x"_name));
    layer.mFlyingTargetExplosionY(number(cx, target->image, "y"_name));
  };
  // Box2D does not promise which body is A, so each rule is tried both ways round. Where the roles
  // do not fit, the rule returns without effect.
  birdMeets(c.a, c.b);
  birdMeets(c.b, c.a);
  targetLands(c.a, c.b);
  targetLands(c.b, c.a);
}

}  // namespace qz::abc_app
