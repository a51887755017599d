// Compiled bodies of the trick-shot game: the layer with its world, borders and frame update, the rotatable bars,
// the level generation, the sling with its traces and contact rules, and the target's blast.
#include <array>
#include <cmath>

#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/BitmapSprite.h"
#include "app/ExplosionTargetTrickShot.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/ProgressBar.h"
#include "app/PhysxTrickShot.h"
#include "app/SlingTrickShot.h"
#include "app/SoundManager.h"
#include "app/physics/ExplosionAnimation.h"
#include "app/physics/GameBodies.h"
#include "app/physics/PhysicsWorld.h"
#include "app/screens/components/DisplayHelpers.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::abc_app {
using namespace as;
using physics::BodyUserData;
using physics::GameWorld;
using physics::vec;

using namespace game_bodies;

namespace {

// The twelve bar slots, 1 to 12, by number.
BitmapSprite tsBarImage(PhysxTrickShot self, int k) {
  // Each slot is a separate member of the script object, so a slot number is turned into a member
  // by a switch here and in the helpers below. A number outside 1 to 12 gives null.
  switch (k) {
    case 1: return self.mBar01();
    case 2: return self.mBar02();
    case 3: return self.mBar03();
    case 4: return self.mBar04();
    case 5: return self.mBar05();
    case 6: return self.mBar06();
    case 7: return self.mBar07();
    case 8: return self.mBar08();
    case 9: return self.mBar09();
    case 10: return self.mBar10();
    case 11: return self.mBar11();
    case 12: return self.mBar12();
  }
  return nullptr;
}
// The back picture of slot k. tsBarImage and tsBarBack must pair the same numbers, since addBar
// lays the two pictures over each other and destroyCurrentLevel takes them away together.
BitmapSprite tsBarBack(PhysxTrickShot self, int k) {
  switch (k) {
    case 1: return self.mBar01Back();
    case 2: return self.mBar02Back();
    case 3: return self.mBar03Back();
    case 4: return self.mBar04Back();
    case 5: return self.mBar05Back();
    case 6: return self.mBar06Back();
    case 7: return self.mBar07Back();
    case 8: return self.mBar08Back();
    case 9: return self.mBar09Back();
    case 10: return self.mBar10Back();
    case 11: return self.mBar11Back();
    case 12: return self.mBar12Back();
  }
  return nullptr;
}
// The world handle of slot k's body, not a pointer. 0 stands for no body: it is what
// destroyCurrentLevel writes into the slots and what a number outside 1 to 12 gives.
uint32_t tsBarBody(PhysxTrickShot self, int k) {
  switch (k) {
    case 1: return self.mBar01Body();
    case 2: return self.mBar02Body();
    case 3: return self.mBar03Body();
    case 4: return self.mBar04Body();
    case 5: return self.mBar05Body();
    case 6: return self.mBar06Body();
    case 7: return self.mBar07Body();
    case 8: return self.mBar08Body();
    case 9: return self.mBar09Body();
    case 10: return self.mBar10Body();
    case 11: return self.mBar11Body();
    case 12: return self.mBar12Body();
  }
  return 0;
}
// Stores the handle for slot k; a number outside 1 to 12 is dropped without effect.
void tsSetBarBody(PhysxTrickShot self, int k, uint32_t body) {
  switch (k) {
    case 1: self.mBar01Body(body);
      break;
    case 2: self.mBar02Body(body);
      break;
    case 3: self.mBar03Body(body);
      break;
    case 4: self.mBar04Body(body);
      break;
    case 5: self.mBar05Body(body);
      break;
    case 6: self.mBar06Body(body);
      break;
    case 7: self.mBar07Body(body);
      break;
    case 8: self.mBar08Body(body);
      break;
    case 9: self.mBar09Body(body);
      break;
    case 10: self.mBar10Body(body);
      break;
    case 11: self.mBar11Body(body);
      break;
    case 12: self.mBar12Body(body);
      break;
  }
}
// Tells whether slot k is used by the current level. The pictures exist in all twelve slots from
// the constructor on, so this flag, not the picture, decides which bars get listeners and updates.
bool tsBarActive(PhysxTrickShot self, int k) {
  switch (k) {
    case 1: return self.mBar01Active();
    case 2: return self.mBar02Active();
    case 3: return self.mBar03Active();
    case 4: return self.mBar04Active();
    case 5: return self.mBar05Active();
    case 6: return self.mBar06Active();
    case 7: return self.mBar07Active();
    case 8: return self.mBar08Active();
    case 9: return self.mBar09Active();
    case 10: return self.mBar10Active();
    case 11: return self.mBar11Active();
    case 12: return self.mBar12Active();
  }
  return false;
}
void tsSetBarActive(PhysxTrickShot self, int k, bool active) {
  switch (k) {
    case 1: self.mBar01Active(active);
      break;
    case 2: self.mBar02Active(active);
      break;
    case 3: self.mBar03Active(active);
      break;
    case 4: self.mBar04Active(active);
      break;
    case 5: self.mBar05Active(active);
      break;
    case 6: self.mBar06Active(active);
      break;
    case 7: self.mBar07Active(active);
      break;
    case 8: self.mBar08Active(active);
      break;
    case 9: self.mBar09Active(active);
      break;
    case 10: self.mBar10Active(active);
      break;
    case 11: self.mBar11Active(active);
      break;
    case 12: self.mBar12Active(active);
      break;
  }
}
// k must be 1 to 12: the table is read at k - 1 without a range check. The same name serves to add
// and to remove a bar's listener, so both sides look up the same method.
PoolName tsBarHandler(int k) {
  static const PoolName names[12] = {"bar01MouseDown"_name, "bar02MouseDown"_name, "bar03MouseDown"_name,
                                     "bar04MouseDown"_name, "bar05MouseDown"_name, "bar06MouseDown"_name,
                                     "bar07MouseDown"_name, "bar08MouseDown"_name, "bar09MouseDown"_name,
                                     "bar10MouseDown"_name, "bar11MouseDown"_name, "bar12MouseDown"_name};
  return names[k - 1];
}

ScriptObject* tsNewArray(AotBody& cx) { return valueObject(cx.newArray()); }
// A box is a script array of left, top, width and height, in pixels. It does not hold a right or
// bottom edge; freeFromCollision adds those up itself, so a box at 495 with width 290 ends at 785.
ScriptObject* tsBox(AotBody& cx, double x, double y, double width, double height) {
  ScriptObject* box = tsNewArray(cx);
  cx.setAt(box, 0, x);
  cx.setAt(box, 1, y);
  cx.setAt(box, 2, width);
  cx.setAt(box, 3, height);
  return box;
}
// Appends through the script array's own push, so the list's length, which tsLength reads back,
// grows with it.
void tsPush(AotBody& cx, ScriptObject* list, ScriptObject* box) { cx.call(list, "push"_name, box); }
uint32_t tsLength(AotBody& cx, ScriptObject* list) { return uint32_t(cx.toInt(cx.get(list, "length"_name))); }

// This flag separates the guided level, with its fixed bar, hint and snapping, from the generated
// levels. It is read afresh at each use because targetHit changes it in the middle of a game.
bool tsFirstCompleted(PhysxTrickShot self) { return self.mApp().mGameEngine().mFirstTrickShotCompleted(); }

ScriptValue tsStage(AotBody& cx, Main app) { return cx.get(app, "stage"_name); }

}  // namespace

// PhysxTrickShot: world, borders and the frame update

void PhysxTrickShot_ctor(PhysxTrickShot self, Main app_, GameView gameView_, MethodEnv* env) {
  // The order of the steps matters: the super constructor runs before the sling adds its pictures
  // to this layer, and the world exists before the borders are put into it and before the sling
  // stores its handle.
  AotBody cx(env);
  cx.constructSuper(self);
  // 1. The application, the screen, the empty box lists.
  self.mApp(app_);
  self.mGameView(gameView_);
  self.mExclusionBoxes(static_cast<ArrayObject*>(tsNewArray(cx)));
  self.mLevelBoxes(static_cast<ArrayObject*>(tsNewArray(cx)));
  // 2, 3. The world and its borders.
  self.createWorld();
  self.createBorders();
  // 4, 5. The sling (its rules see the world's contacts after each step) and the line the blocker plate rests on.
  SlingTrickShot sling = SlingTrickShot::make(cx, self.mWorld(), app_, self, gameView_);
  self.mSlingTrickShot(sling);
  // The line lies 10 pixels above the top of the sling's outer circle. addCenterBottomBlocker puts
  // the plate's lower edge on it, so the plate stays clear of any place the bird can be pulled to.
  self.mSlingTopBorderY(sling.mSlingY() - sling.mSlingR() - 10);
  // 6. The bar pictures, made once and reused by every level.
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  // The pictures are not yet on the layer: addBar adds them when a slot is taken and
  // destroyCurrentLevel removes them, while the slot keeps its pair for the next level.
  self.mBar01(sprite(cx, assets.TrickBar()));
  self.mBar01Back(sprite(cx, assets.TrickBarBack()));
  self.mBar02(sprite(cx, assets.TrickBar()));
  self.mBar02Back(sprite(cx, assets.TrickBarBack()));
  self.mBar03(sprite(cx, assets.TrickBar()));
  self.mBar03Back(sprite(cx, assets.TrickBarBack()));
  self.mBar04(sprite(cx, assets.TrickBar()));
  self.mBar04Back(sprite(cx, assets.TrickBarBack()));
  self.mBar05(sprite(cx, assets.TrickBar()));
  self.mBar05Back(sprite(cx, assets.TrickBarBack()));
  self.mBar06(sprite(cx, assets.TrickBar()));
  self.mBar06Back(sprite(cx, assets.TrickBarBack()));
  self.mBar07(sprite(cx, assets.TrickBar()));
  self.mBar07Back(sprite(cx, assets.TrickBarBack()));
  self.mBar08(sprite(cx, assets.TrickBar()));
  self.mBar08Back(sprite(cx, assets.TrickBarBack()));
  self.mBar09(sprite(cx, assets.TrickBar()));
  self.mBar09Back(sprite(cx, assets.TrickBarBack()));
  self.mBar10(sprite(cx, assets.TrickBar()));
  self.mBar10Back(sprite(cx, assets.TrickBarBack()));
  self.mBar11(sprite(cx, assets.TrickBar()));
  self.mBar11Back(sprite(cx, assets.TrickBarBack()));
  self.mBar12(sprite(cx, assets.TrickBar()));
  self.mBar12Back(sprite(cx, assets.TrickBarBack()));
  // 7. The corners and the square around the sling stay free.
  ScriptObject* free = self.mExclusionBoxes();
  // These boxes stay for the life of the layer, unlike the level boxes, which destroyCurrentLevel
  // replaces. The last one spans 495 to 785 on both axes. They are tested for random bars; the
  // target and the zone bars are placed without asking.
  tsPush(cx, free, tsBox(cx, 0, 0, 133, 110));
  tsPush(cx, free, tsBox(cx, 1167, 0, 113, 113));
  tsPush(cx, free, tsBox(cx, 495, 495, 290, 290));
}

// The y axis points down as on the screen, so the positive 9.81 pulls bodies towards the bottom
// border. birdMove reads this gravity back for its preview.
void PhysxTrickShot_createWorld(PhysxTrickShot self, MethodEnv*) { self.mWorld(GameWorld::create(0, 9.81, true)); }

void PhysxTrickShot_createBorders(PhysxTrickShot self, MethodEnv*) {
  // The bottom box lies just below the play area and reaches t beyond it on both sides. The side
  // boxes start 10000 pixels above the field and end 2 * t below it, so a bird that flies far over
  // the top and comes down outside still meets one of them.
  double t = self.mBorderThickness(), W = self.mApp().GAME_WIDTH(), H = self.mApp().GAME_HEIGHT();
  // No top border: a bird shot upwards falls back.
  self.createStaticCollisionBox(-t, H, W + 2 * t, t, PhysxTrickShot::OBJECT_ID_BORDER_BOTTOM);
  self.createStaticCollisionBox(-t, -10000, t, H + 10000 + 2 * t, PhysxTrickShot::OBJECT_ID_BORDER_LEFT);
  self.createStaticCollisionBox(W, -10000, t, H + 10000 + 2 * t, PhysxTrickShot::OBJECT_ID_BORDER_RIGHT);
}

// Takes the top left corner and size in pixels and gives the world a centre and half sizes in
// metres. With a scale of 30, a box at x 0 and 60 wide gets its centre at 1 and a half width of 1.
// The settings equal those of the target's sensor square: the bird is not bounced but reported to
// BeginContact.
uint32_t PhysxTrickShot_createStaticCollisionBox(PhysxTrickShot self, double x_, double y_, double width_,
                                                 double height_, int32_t objectID_, MethodEnv*) {
  double s = self.mWorldScale();
  BodyUserData data;
  data.objectID = objectID_;
  uint32_t handle = 0;
  box(world(self.mWorld()), handle, b2_staticBody, (x_ + width_ / 2) / s, (y_ + height_ / 2) / s, width_ / 2 / s,
      height_ / 2 / s, data, 0, 0.2, 0, true);
  return handle;
}

// Same corner and size convention as createStaticCollisionBox, but a solid body that may carry a
// picture. The handle is returned, yet the level code does not keep it: destroyCurrentLevel finds
// these bodies by walking the world.
uint32_t PhysxTrickShot_createStaticBox(PhysxTrickShot self, double x_, double y_, double width_, double height_,
                                        int32_t objectID_, BitmapSprite image_, MethodEnv* env) {
  AotBody cx(env);
  // The cup's walls pass no image and stay invisible. A picture goes to the bottom of the layer,
  // under whatever was added before.
  if (image_.raw()) cx.call(self, "addChildAt"_name, image_, 0);
  double s = self.mWorldScale();
  BodyUserData data;
  data.objectID = objectID_;
  data.image = image_;
  uint32_t handle = 0;
  // Fully elastic and without friction: the bird keeps its speed when it bounces.
  box(world(self.mWorld()), handle, b2_staticBody, (x_ + width_ / 2) / s, (y_ + height_ / 2) / s, width_ / 2 / s,
      height_ / 2 / s, data, 1, 0, 1, false);
  return handle;
}

void PhysxTrickShot_startPhysics(PhysxTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self, "addEventListener"_name, "enterFrame"_str, cx.get(self, "updateWorld"_name), false, 0, false);
  // Drops a pause still waiting from an earlier miss; otherwise the first update after the restart
  // would stop the world again.
  self.mPausePhysics(false);
}

// Stops the updates but leaves bodies, pictures and handles as they are, so startPhysics goes on
// from the same state.
void PhysxTrickShot_pausePhysics(PhysxTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self, "removeEventListener"_name, "enterFrame"_str, cx.get(self, "updateWorld"_name), false);
  // The request is fulfilled. updateWorld polls this flag, so it must not stay set after the
  // listener is gone.
  self.mPausePhysics(false);
}

// Ends the game on this layer: updates off, sling emptied, level destroyed. The handles of bird
// and target are cleared before the bodies go, which loses nothing, because destroyCurrentLevel
// walks the world's body list and does not need them.
void PhysxTrickShot_stopPhysics(PhysxTrickShot self, MethodEnv*) {
  self.pausePhysics();
  SlingTrickShot sling = self.mSlingTrickShot();
  sling.deactivateSling();
  sling.reset();
  self.mTarget(0);
  // A hit in the last step may have left this request set; it must not reach the first update of
  // the next game.
  self.mRemoveTarget(false);
  self.destroyCurrentLevel();
  // Explosions still running belong to the stopped game.
  self.mGame(self.mGame() + 1);
}

// Called from the last tick of the target's blast, not from the contact rules, so the level is
// destroyed outside the world's step and the player sees the explosion first.
void PhysxTrickShot_targetHit(PhysxTrickShot self, MethodEnv*) {
  self.destroyCurrentLevel();
  GameEngine engine = self.mApp().mGameEngine();
  GameView view = self.mGameView();
  // The first hit ends the guided mode for good: from here on tsFirstCompleted is true, so bars no
  // longer snap and the hint stays away.
  if (!engine.mFirstTrickShotCompleted()) {
    engine.firstTrickShotCompleted();
    view.hideHint();
  }
  ProgressBar bar = view.mProgressBar();
  // The hit is reported before the bar is asked whether all tasks are done, so that the last task
  // counts too.
  bar.questionAnswered();
  if (bar.allTasksCompleted()) {
    view.stopGame();
    view.showYouWonPanel();
  } else {
    // The level is gone by now, so the world rests until createLevel builds a new one and starts
    // the updates again.
    self.pausePhysics();
    view.showTask(true);
  }
}

// One frame: pending requests first, then the step, then contacts, then pictures. Contacts merely
// set flags, and the bodies they name are destroyed at the start of the next update, so no body
// disappears while the step or its contact list is in use.
void PhysxTrickShot_updateWorld(PhysxTrickShot self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  SlingTrickShot sling = self.mSlingTrickShot();
  // 1. A pause asked for by the last miss; this update still runs.
  if (self.mPausePhysics()) self.pausePhysics();
  // 2. The fade of a bird that left the play area. A bird the cup took meanwhile ends the fade without a miss:
  // a shot counts once.
  if (self.mFadeOutCurrentBird()) {
    // The lookup goes through the handle and gives null when the bird is already gone, which ends
    // the fade below.
    b2Body* bird = w.body(self.mBird());
    // BeginContact sets the counter to 0, so the first update here gets n = 1 and an alpha of
    // 0.95. At n = 19 it is 0.05, and at n = 20 the bird is given up as a miss.
    int32_t n = self.mFadeOutCounter(self.mFadeOutCounter() + 1);
    if (!bird || self.mRemoveTarget()) {
      self.mFadeOutCurrentBird(false);
    } else if (n < 20) {
      cx.set(physics::userData(bird)->image, "alpha"_name, (20 - n) / 20.0);
    } else {
      self.mFadeOutCurrentBird(false);
      // The removal is asked for here and done a few lines further down in the same update.
      // onBirdMissTheTarget may show the sling's bird again, but a new body is created no earlier
      // than its release, so mBird still names the lost bird.
      self.mRemoveBird(true);
      sling.onBirdMissTheTarget();
    }
  }
  // 3, 4. Bodies the contact rules let go.
  if (self.mRemoveBird()) {
    if (b2Body* bird = w.body(self.mBird())) {
      // The picture is reached through the body's user data, so it must leave the layer before the
      // body is destroyed.
      cx.call(self, "removeChild"_name, physics::userData(bird)->image);
      w.destroyBody(self.mBird());
    }
    // Cleared even when no body was found, so that a stale handle cannot be looked up later.
    self.mBird(0);
    self.mRemoveBird(false);
  }
  if (self.mRemoveTarget()) {
    // This takes the target square and its picture. The cup's three walls are bodies of their own
    // and stand until destroyCurrentLevel.
    if (b2Body* target = w.body(self.mTarget())) {
      cx.call(self, "removeChild"_name, physics::userData(target)->image);
      w.destroyBody(self.mTarget());
    }
    self.mTarget(0);
    self.mRemoveTarget(false);
  }
  // 5. The step; its contacts go to the sling's rules.
  w.step(self.mTimeStep(), 8, 3);
  // The rules get an index into the contact list of this step, so they must run before the next
  // step.
  for (uint32_t i = 0; i < w.contacts().size(); ++i) sling.BeginContact(i);
  // 6. Every picture to its body.
  double scale = self.mWorldScale(), toDeg = self.mRadToDeg();
  for (b2Body* b = w.world().GetBodyList(); b; b = b->GetNext()) {
    // Borders and cup walls have no picture and are passed over. Without this test follow would be
    // handed a null image.
    BodyUserData* d = physics::userData(b);
    if (d && d->image) follow(cx, *d, *b, scale, toDeg);
  }
}

// Builds the opening level without starting the updates; createLevel does that later.
void PhysxTrickShot_createFirstLevel(PhysxTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  self.mFadeOutCurrentBird(false);
  // With this flag set, the next createLevel keeps this level and merely starts the physics
  // instead of building a second one on top.
  self.mLevelCreated(true);
  self.mSlingTrickShot().mFirstBirdOnCurrentLevelLaunched(false);
  // A player who has already made the first trick shot gets a generated level of difficulty 1
  // instead of the guided one.
  if (tsFirstCompleted(self)) {
    self.addFirstLevel();
  } else {
    self.addVeryFirstLevel();
  }
  // One update without the frame listener: the pictures take their bodies' places, the world stays still.
  ScriptValue frame = cx.construct(cx.lex("pryle.events::Event"_name), "enterFrame"_str, false, false);
  self.updateWorld(static_cast<events::EventObject*>(valueObject(frame)));
}

// PhysxTrickShot: the bars

void PhysxTrickShot_addBar(PhysxTrickShot self, double barX_, double barY_, double barAngle_, double barOldAngle_,
                           MethodEnv* env) {
  AotBody cx(env);
  // 1, 2. The next slot; the bar's place is taken.
  int32_t k = self.mNumActiveBars(self.mNumActiveBars() + 1);
  // The setter gives back the stored count, so k is the slot just taken. An overflow puts the
  // count back to 12 and leaves before a box, picture or body is made.
  if (k > 12) {
    // Every slot is used; the level rules never ask for a thirteenth bar.
    self.mNumActiveBars(12);
    return;
  }
  // The reserved square reaches 80 pixels from the centre, while addRandomBar tests 75 around a
  // candidate. A bar at x 400 takes 320 to 480; on the same height a candidate at 555 starts at
  // 480 and is free, one at 554 collides.
  tsPush(cx, self.mLevelBoxes(), tsBox(cx, barX_ - 80, barY_ - 80, 160, 160));
  // 3. An angle of 0 asks for a random one.
  double angle = barAngle_ == 0 ? random(cx) * 180 : barAngle_;
  // The back picture shows the old angle if one is given, otherwise the bar's own. For generated
  // bars both start alike; the guided bar starts at one angle and shows the asked one behind it.
  // An old angle of 0 cannot be asked for.
  double back = barOldAngle_ != 0 ? barOldAngle_ : angle;
  // 4, 5. The record; the back picture under its bar, both under everything placed before.
  BitmapSprite image = tsBarImage(self, k), imageBack = tsBarBack(self, k);
  BodyUserData data;
  data.objectID = PhysxTrickShot::OBJECT_ID_ROTATING_BLOCKER;
  data.image = image;
  data.imageBack = imageBack;
  data.oldAngle = back;
  // The flag makes activateBarsInteractivity and updateBackBars take this slot into account.
  tsSetBarActive(self, k, true);
  cx.call(self, "addChildAt"_name, image, 0);
  cx.call(self, "addChildAt"_name, imageBack, 0);
  // 6. The back picture shows the first angle; the bar's own picture follows its body.
  move(cx, imageBack, barX_, barY_);
  cx.set(imageBack, "rotation"_name, back);
  // 7. A static, fully elastic plank.
  double s = self.mWorldScale();
  uint32_t handle = 0;
  // The position is the bar's centre, not its corner as in createStaticBox, so the bar turns about
  // its middle.
  b2Body* body = box(world(self.mWorld()), handle, b2_staticBody, barX_ / s, barY_ / s,
                     PhysxTrickShot::BAR_WIDTH / 2 / s, PhysxTrickShot::BAR_HEIGHT / 2 / s, data, 1, 0, 1, false);
  // Angles are in degrees on the script side and in radians in the world: 90 becomes about 1.571.
  physics::SetAngle(body, angle / self.mRadToDeg());
  // Without this handle tsBeginTurn would select nothing, and touches on the bar would have no
  // effect.
  tsSetBarBody(self, k, handle);
}

// Lets the player turn the bars of the current level. It goes by the active flags, so the level
// must be built before; tsPutBirdInSling calls it on a reload.
void PhysxTrickShot_activateBarsInteractivity(PhysxTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  for (int k = 1; k <= 12; ++k) {
    if (!tsBarActive(self, k)) continue;
    cx.call(tsBarImage(self, k), "addEventListener"_name, "mouseDown"_str, cx.get(self, tsBarHandler(k)), false, 0,
            false);
  }
}

// Counterpart of activateBarsInteractivity. It too goes by the active flags, so it must run before
// destroyCurrentLevel clears them, or the listeners would remain on pictures that later levels use
// again.
void PhysxTrickShot_deactiveBarsInteractivity(PhysxTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  for (int k = 1; k <= 12; ++k) {
    if (!tsBarActive(self, k)) continue;
    cx.call(tsBarImage(self, k), "removeEventListener"_name, "mouseDown"_str, cx.get(self, tsBarHandler(k)), false);
  }
}

namespace {

// A touch on slot k's bar: the turn follows the finger anywhere on the stage.
void tsBeginTurn(PhysxTrickShot self, int k, MethodEnv* env) {
  AotBody cx(env);
  // The selection comes first: initRotation reads the body through it. Move and release are
  // listened for on the stage, so the turn goes on, and ends properly, when the finger has left
  // the narrow bar.
  self.mSelectedBody(tsBarBody(self, k));
  ScriptValue stage = tsStage(cx, self.mApp());
  cx.call(stage, "addEventListener"_name, "mouseMove"_str, cx.get(self, "rotateBar"_name), false, 0, false);
  cx.call(stage, "addEventListener"_name, "mouseUp"_str, cx.get(self, "stopBarRotation"_name), false, 0, false);
  self.initRotation();
}

}  // namespace

// A listener receives nothing but the event, so each slot has its own handler that supplies its
// number. This one and the eleven below differ in that number alone and must match the order of
// names in tsBarHandler.
void PhysxTrickShot_bar01MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 1, env);
}
void PhysxTrickShot_bar02MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 2, env);
}
void PhysxTrickShot_bar03MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 3, env);
}
void PhysxTrickShot_bar04MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 4, env);
}
void PhysxTrickShot_bar05MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 5, env);
}
void PhysxTrickShot_bar06MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 6, env);
}
void PhysxTrickShot_bar07MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 7, env);
}
void PhysxTrickShot_bar08MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 8, env);
}
void PhysxTrickShot_bar09MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 9, env);
}
void PhysxTrickShot_bar10MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 10, env);
}
void PhysxTrickShot_bar11MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 11, env);
}
void PhysxTrickShot_bar12MouseDown(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  tsBeginTurn(self, 12, env);
}

// Records what rotateBar measures against: the bar's angle, its centre and the angle of the touch
// as seen from that centre. The body's metres are turned into pixels, because mouseX and mouseY
// are read in the layer's pixels.
void PhysxTrickShot_initRotation(PhysxTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  b2Body* body = world(self.mWorld()).body(self.mSelectedBody());
  if (!body) return;
  double s = self.mWorldScale();
  self.mBarBodyAngleBeforeRotation(body->GetAngle());
  self.mBarInitialTouchX(number(cx, self, "mouseX"_name));
  self.mBarInitialTouchY(number(cx, self, "mouseY"_name));
  self.mBarCenterX(body->GetPosition().x * s);
  self.mBarCenterY(body->GetPosition().y * s);
  self.mInitialTouchCalculatedAngle(
      std::atan2(self.mBarInitialTouchY() - self.mBarCenterY(), self.mBarInitialTouchX() - self.mBarCenterX()));
}

// The new angle is worked out from the start values on each move, so small errors do not add up. A
// bar at 30 degrees touched at 0 and dragged to 90 stands at 120. When the finger crosses the
// negative x axis, atan2 jumps by a full turn: the bar looks the same, but its stored angle can be
// 360 degrees off.
void PhysxTrickShot_rotateBar(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  b2Body* body = world(self.mWorld()).body(self.mSelectedBody());
  if (!body) return;
  double a = std::atan2(number(cx, self, "mouseY"_name) - self.mBarCenterY(),
                        number(cx, self, "mouseX"_name) - self.mBarCenterX());
  // The bar turns by the angle the finger swept around its centre: no limit, no step, no snapping.
  physics::SetAngle(body, self.mBarBodyAngleBeforeRotation() + (a - self.mInitialTouchCalculatedAngle()));
}

// Ends the turn and, in the guided level alone, judges the result and moves the hint to the next
// thing to do.
void PhysxTrickShot_stopBarRotation(PhysxTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue stage = tsStage(cx, self.mApp());
  cx.call(stage, "removeEventListener"_name, "mouseMove"_str, cx.get(self, "rotateBar"_name), false);
  cx.call(stage, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "stopBarRotation"_name), false);
  b2Body* body = world(self.mWorld()).body(self.mSelectedBody());
  if (body && !tsFirstCompleted(self)) {
    // The guided level asks for one angle: a bar released within 5 degrees of it (or of its turns) snaps to it.
    double toDeg = self.mRadToDeg(), P = body->GetAngle() * toDeg, R = self.mFirstBarOldAngle();
    bool near = false;
    // A plank looks the same after half a turn, and rotateBar may leave the angle a full turn off,
    // so these are accepted too. For R = 40 the centres are 40, 400, -320, 220 and -140; a bar at
    // 223 is 3 away from 220 and counts as right, one at exactly 225 does not.
    for (double c : {R, R + 360, R - 360, R + 180, R - 180}) near = near || std::fabs(P - c) < 5;
    GameView view = self.mGameView();
    BitmapSprite bird = self.mSlingTrickShot().mBirdInSling();
    // The hint is moved and shown while a bird waits in the sling; during a flight just
    // mHintAngleSet is recorded, and tsPutBirdInSling places the hint from it later.
    bool birdShown = cx.get(bird, "visible"_name) == kTrueValue;
    if (near) {
      // Sets R itself, not the nearby turn. A bar released at 223 for R = 40 goes to 40, which
      // looks like 220.
      physics::SetAngle(body, R / toDeg);
      self.mHintAngleSet(true);
      if (birdShown) {
        move(cx, view.mImgHint(), number(cx, bird, "x"_name) + 25, number(cx, bird, "y"_name) - 190);
        view.showHint();
      }
    } else {
      // A bar turned away from the right angle withdraws the earlier success, so the hint goes
      // back to the bar.
      self.mHintAngleSet(false);
      if (birdShown) {
        move(cx, view.mImgHint(), self.mHintSetAngleX(), self.mHintSetAngleY());
        view.showHint();
      }
    }
  }
  // From here on a late move finds no body and does nothing.
  self.mSelectedBody(0);
}

// Like stopBarRotation but without snapping or hint: the bar stays where the finger left it. It is
// used when the level goes away or the task is shown during a turn.
void PhysxTrickShot_abortBarRotation(PhysxTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue stage = tsStage(cx, self.mApp());
  cx.call(stage, "removeEventListener"_name, "mouseMove"_str, cx.get(self, "rotateBar"_name), false);
  cx.call(stage, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "stopBarRotation"_name), false);
  self.mSelectedBody(0);
}

// Called by birdRelease, so the back pictures keep the angles of the last shot while the player
// turns the bars for the next one.
void PhysxTrickShot_updateBackBars(PhysxTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  // The guided level keeps the asked angle on the back picture.
  if (!tsFirstCompleted(self)) return;
  GameWorld& w = world(self.mWorld());
  for (int k = 1; k <= 12; ++k) {
    if (!tsBarActive(self, k)) continue;
    if (b2Body* body = w.body(tsBarBody(self, k))) {
      cx.set(tsBarBack(self, k), "rotation"_name, body->GetAngle() * self.mRadToDeg());
    }
  }
}

// PhysxTrickShot: levels

void PhysxTrickShot_createLevel(PhysxTrickShot self, MethodEnv*) {
  // An existing level is kept as it is, with the bars where the player turned them, and only the
  // physics starts again. targetHit and stopPhysics clear the flag through destroyCurrentLevel,
  // which is what leads to a new level.
  if (!self.mLevelCreated()) {
    // 1. The difficulty by the progress and the game's number of tasks.
    ProgressBar bar = self.mGameView().mProgressBar();
    int32_t p = bar.mProgress(), n = bar.mNumOfTasks();
    int32_t difficulty;
    if (n <= 14) {
      // The more tasks a game has, the sooner it gets hard. At progress 5 a game of up to 14 tasks
      // has difficulty 3, one of up to 20 has 4 and a longer one 5. The shortest kind ends at 6,
      // the others at 7.
      difficulty = p <= 2 ? 1 : p <= 4 ? 2 : p <= 6 ? 3 : p <= 8 ? 4 : p <= 10 ? 5 : 6;
    } else if (n <= 20) {
      difficulty = p <= 1 ? 1 : p == 2 ? 2 : p == 3 ? 3 : p <= 5 ? 4 : p <= 7 ? 5 : p <= 9 ? 6 : 7;
    } else {
      difficulty = p <= 1 ? 2 : p == 2 ? 3 : p == 3 ? 4 : p <= 5 ? 5 : p <= 7 ? 6 : 7;
    }
    // 2, 3.
    self.createBaseLevel(difficulty);
    // Misses count per level: the button for a new level needs more than five misses on this one.
    self.mNumberOfMissesSinceLevelCreated(0);
    self.mEnableLevelRecreation(true);
    self.mFadeOutCurrentBird(false);
    self.mLevelCreated(true);
    // The bird starts at its resting place on a new level, and the old aim, which belonged to
    // another layout, is not shown.
    self.mSlingTrickShot().mFirstBirdOnCurrentLevelLaunched(false);
  }
  self.startPhysics();
}

void PhysxTrickShot_destroyCurrentLevel(PhysxTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  // 1, 2.
  self.mLevelCreated(false);
  // A new list frees the places of this level's bodies. The exclusion boxes are left alone because
  // they hold for all levels.
  self.mLevelBoxes(static_cast<ArrayObject*>(tsNewArray(cx)));
  // A turn may be under way; ending it here drops the stage listeners and the selected body before
  // that body is destroyed.
  self.abortBarRotation();
  self.deactiveBarsInteractivity();
  // 3, 4. Every body but the borders, with its pictures; the successor is taken first.
  for (int k = 1; k <= 12; ++k) tsSetBarBody(self, k, 0);
  GameWorld& w = world(self.mWorld());
  for (b2Body* b = w.world().GetBodyList(); b;) {
    b2Body* next = b->GetNext();
    BodyUserData* d = physics::userData(b);
    // The borders are recognised by the range of ids from bottom to right, so the left border's id
    // must lie between them, and a new kind of body must get an id outside that range to be
    // cleared with the level.
    if (d && (d->objectID < PhysxTrickShot::OBJECT_ID_BORDER_BOTTOM ||
              d->objectID > PhysxTrickShot::OBJECT_ID_BORDER_RIGHT)) {
      if (d->image) cx.call(self, "removeChild"_name, d->image);
      // Only bars have a second picture. Both leave the layer, but the slot keeps them for the
      // next level.
      if (d->objectID == PhysxTrickShot::OBJECT_ID_ROTATING_BLOCKER && d->imageBack) {
        cx.call(self, "removeChild"_name, d->imageBack);
      }
      w.destroyBody(d->bodyId);
    }
    b = next;
  }
  // The bodies behind these handles went with the loop above.
  self.mBird(0);
  self.mTarget(0);
  // 5.
  self.mNumActiveBars(0);
  // Cleared last, since deactiveBarsInteractivity needed the flags above to find the listeners.
  for (int k = 1; k <= 12; ++k) tsSetBarActive(self, k, false);
}

// The guided level: target, bar and the bar's asked angle are fixed values. showFirstTrace draws
// fixed marks for just this layout, so a changed position here calls for new marks there. The
// plate is narrower than in generated levels, 360 instead of 580.
void PhysxTrickShot_addVeryFirstLevel(PhysxTrickShot self, MethodEnv*) {
  self.addTarget(self.mFirstTargetX(), self.mFirstTargetY());
  self.addBar(self.mFirstBarX(), self.mFirstBarY(), self.mFirstBarAngle(), self.mFirstBarOldAngle());
  self.addCenterBottomBlocker(360);
}

void PhysxTrickShot_addFirstLevel(PhysxTrickShot self, MethodEnv*) { self.createBaseLevel(1); }

void PhysxTrickShot_createBaseLevel(PhysxTrickShot self, int32_t difficulty_, MethodEnv*) {
  // The target comes first and is not tested against anything. Its range, the plate and the two
  // bar zones left and right are fixed here so that they leave each other room.
  self.addTargetInBox(345, 935, 150, 430);
  self.addCenterBottomBlocker(580);
  self.addBarInBox(935, 1270, 500, 790);
  self.addBarInBox(10, 345, 500, 790);
  // The random bars come last, so they avoid the target, the plate, the zone bars and each other.
  int32_t bars = 3;
  // One more bar for each difficulty from 2 to 6 and two more at 7: difficulty 1 gives 3,
  // difficulty 4 gives 6, difficulty 7 gives 3 + 5 + 2 = 10. With the two zone bars that makes 12,
  // exactly the number of slots.
  for (int32_t from = 2; from <= 6; ++from) bars += difficulty_ >= from ? 1 : 0;
  if (difficulty_ >= 7) bars += 2;
  for (int32_t i = 0; i < bars; ++i) self.addRandomBar();
}

void PhysxTrickShot_addTargetInBox(PhysxTrickShot self, double leftX_, double rightX_, double topY_, double bottomY_,
                                   MethodEnv* env) {
  AotBody cx(env);
  double pad = PhysxTrickShot::TARGET_PADDING;
  // The padding is kept on both sides, so the centre falls between leftX_ + pad and rightX_ - pad.
  // The box must be wider and higher than two paddings.
  double x = leftX_ + pad + random(cx) * (rightX_ - leftX_ - 2 * pad);
  double y = topY_ + pad + random(cx) * (bottomY_ - topY_ - 2 * pad);
  self.addTarget(x, y);
}

void PhysxTrickShot_addBarInBox(PhysxTrickShot self, double leftX_, double rightX_, double topY_, double bottomY_,
                                MethodEnv* env) {
  AotBody cx(env);
  double pad = PhysxTrickShot::ROTATING_BLOCKER_PADDING;
  double x = leftX_ + pad + random(cx) * (rightX_ - leftX_ - 2 * pad);
  double y = topY_ + pad + random(cx) * (bottomY_ - topY_ - 2 * pad);
  // The two zeros ask addBar for a random angle and a back picture at that same angle. The place
  // is not tested for collisions.
  self.addBar(x, y, 0, 0);
}

void PhysxTrickShot_addRandomBar(PhysxTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  double W = self.mApp().GAME_WIDTH(), H = self.mApp().GAME_HEIGHT();
  // A crowded field leaves the bar out after 100 draws.
  for (int draw = 0; draw < 100; ++draw) {
    // Half the tested square, 75, plus 10 pixels stay free at the edges. For a field 1280 wide the
    // centre lies between 85 and 1195.
    double x = 85 + random(cx) * (W - 75 - 10 - 85);
    double y = 85 + random(cx) * (H - 75 - 10 - 85);
    if (self.freeFromCollision(x - 75, y - 75, x + 75, y + 75)) {
      // addBar reserves the place itself, so the next random bar already avoids this one.
      self.addBar(x, y, 0, 0);
      return;
    }
  }
}

// Tests a candidate rectangle, given by two corners, against the fixed boxes and then the level's
// boxes, and gives false at the first collision. With both lists empty the place is free.
bool PhysxTrickShot_freeFromCollision(PhysxTrickShot self, double startX_, double startY_, double endX_, double endY_,
                                      MethodEnv* env) {
  AotBody cx(env);
  // The comparison is strict at both ends, so rectangles that merely touch along an edge do not
  // collide.
  auto within = [](double lo, double v, double hi) { return lo < v && v < hi; };
  for (ScriptObject* list : {static_cast<ScriptObject*>(self.mExclusionBoxes()),
                             static_cast<ScriptObject*>(self.mLevelBoxes())}) {
    uint32_t n = tsLength(cx, list);
    for (uint32_t i = 0; i < n; ++i) {
      ScriptValue box = cx.at(list, i);
      // A box holds its corner and size, so the right and bottom edges are added up first: left
      // 495 with width 290 gives 495 to 785.
      double left = cx.toNumber(cx.at(box, 0)), top = cx.toNumber(cx.at(box, 1));
      double right = left + cx.toNumber(cx.at(box, 2)), bottom = top + cx.toNumber(cx.at(box, 3));
      // 1-3: a corner of the candidate inside the box; 4-6: a corner of the box inside the candidate.
      bool startXIn = within(left, startX_, right), endXIn = within(left, endX_, right);
      bool leftIn = within(startX_, left, endX_), rightIn = within(startX_, right, endX_);
      if ((startXIn && within(top, startY_, bottom)) || (endXIn && within(top, startY_, bottom)) ||
          ((startXIn || endXIn) && within(top, endY_, bottom)) || (leftIn && within(startY_, top, endY_)) ||
          (rightIn && within(startY_, top, endY_)) || ((leftIn || rightIn) && within(startY_, bottom, endY_))) {
        return false;
      }
    }
  }
  return true;
}

void PhysxTrickShot_addTarget(PhysxTrickShot self, double targetX_, double targetY_, MethodEnv* env) {
  AotBody cx(env);
  // 1, 2. Its place; the picture below everything else.
  tsPush(cx, self.mLevelBoxes(), tsBox(cx, targetX_ - 52, targetY_ - 52, 104, 104));
  BitmapSprite image = sprite(cx, AssetFactoryClass::of(cx).ImgTargetTrickShot());
  cx.call(self, "addChildAt"_name, image, 0);
  // 3. The target square is a sensor: the bird passes into it and the rules see the hit.
  BodyUserData data;
  data.objectID = PhysxTrickShot::OBJECT_ID_TARGET;
  data.image = image;
  // Half the side of the square, because the body is given by its centre and half sizes. The
  // reserved box above reaches 52 pixels from the centre instead, to keep bars away from the cup
  // as well.
  double s = self.mWorldScale(), half = PhysxTrickShot::TARGET_SIZE / 2;
  uint32_t handle = 0;
  box(world(self.mWorld()), handle, b2_staticBody, targetX_ / s, targetY_ / s, half / s, half / s, data, 0, 0.2, 0,
      true);
  // updateWorld needs the handle to remove the square after a hit.
  self.mTarget(handle);
  // 4. The cup, open at the top: its side walls start 8 pixels below the square's top edge.
  double d = self.mBlockerDepth();
  // The walls have the same id as the plate, so the bird bounces off them with the same sound.
  int32_t wall = PhysxTrickShot::OBJECT_ID_BLOCKER;
  // The wall ends 8 + d + 46 = 54 + d below the square's top, and the floor ends 2 * half + d
  // below it. The two are level when the target is 54 high, so another target size needs another
  // wall length.
  self.createStaticBox(targetX_ - half - d, targetY_ - half + 8, d, d + 46, wall, nullptr);
  self.createStaticBox(targetX_ + half, targetY_ - half + 8, d, d + 46, wall, nullptr);
  // The floor fits between the side walls and lies directly under the square, closing the cup from
  // below.
  self.createStaticBox(targetX_ - half, targetY_ + half, 2 * half, d, wall, nullptr);
}

void PhysxTrickShot_addCenterBottomBlocker(PhysxTrickShot self, double blockerWidth_, MethodEnv* env) {
  AotBody cx(env);
  // top is the plate's lower edge; its upper edge lies d higher.
  double w = blockerWidth_, d = self.mBlockerDepth(), top = self.mSlingTopBorderY();
  double centre = self.mSlingTrickShot().mSlingX();
  // Reserves the plate with 5 pixels more on each side, so a plate of 580 takes a width of 590.
  tsPush(cx, self.mLevelBoxes(), tsBox(cx, centre - w / 2 - 5, top - d - 5, w + 10, d + 10));
  DisplayObject* plate = display::newPicture(cx, AssetFactoryClass::of(cx).TrickBlocker());
  // The picture is stretched to the body's size before it is wrapped, so what the player sees
  // matches what the bird hits.
  cx.set(plate, "width"_name, w);
  cx.set(plate, "height"_name, d);
  BitmapSprite image = BitmapSprite::make(cx, plate, true, 0, true);
  self.createStaticBox(centre - w / 2, top - d, w, d, PhysxTrickShot::OBJECT_ID_BLOCKER, image);
}

// SlingTrickShot

void SlingTrickShot_ctor(SlingTrickShot self, uint32_t world_, Main app_, PhysxTrickShot physxTrickShot_,
                         GameView gameView_, MethodEnv* env) {
  AotBody cx(env);
  // The same handle the layer uses: the sling creates its bird in the layer's world.
  self.mWorld(world_);
  self.mApp(app_);
  self.mPhysxTrickShot(physxTrickShot_);
  self.mGameView(gameView_);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  self.mBirdInSling(sprite(cx, assets.BirdInSling()));
  DisplayObject* dots[9];
  DisplayObject* traces[9];
  for (int i = 0; i < 9; ++i) {
    dots[i] = display::newPicture(cx, assets.BirdTrjectory2());
    traces[i] = display::newPicture(cx, assets.BirdTrace2());
  }
  // Trace marks first, so the dots lie above them.
  for (DisplayObject** set : {traces, dots}) {
    // Nine marks and nine dots are made once, hidden, and later just moved and shown. They must
    // stay paired by index, since showOldTrace copies dot k to mark k.
    for (int i = 0; i < 9; ++i) {
      show(cx, set[i], false);
      cx.set(set[i], "smoothing"_name, true);
      cx.call(physxTrickShot_, "addChild"_name, set[i]);
    }
  }
  setDots(self, dots);
  setTraces(self, traces);
}

namespace {

// True from the sixth miss on the same level, and only where createLevel has allowed it.
// tsPutBirdInSling shows the button by this rule and birdClick hides it by the same one.
bool tsRecreationDue(PhysxTrickShot layer) {
  return layer.mEnableLevelRecreation() && layer.mNumberOfMissesSinceLevelCreated() > 5;
}

// The steps a reload after a right answer and the next bird after a miss share.
void tsPutBirdInSling(AotBody& cx, SlingTrickShot self, bool reload) {
  PhysxTrickShot layer = self.mPhysxTrickShot();
  GameView view = self.mGameView();
  // 1, 2.
  if (tsRecreationDue(layer)) show(cx, view.mBtnRecreateLevel(), true);
  // A plain next bird keeps the count, so onBirdMissTheTarget can tell when the reload's shots are
  // used up.
  if (reload) self.mShotsFiredAfterReload(0);
  // 3, 4. After a first launch on the level the bird waits where it was let go, with the last aim shown.
  BitmapSprite bird = self.mBirdInSling();
  show(cx, bird, true);
  // birdClick removes this listener with each pull, so a bird put back without it could not be
  // taken.
  cx.call(bird, "addEventListener"_name, "mouseDown"_str, cx.get(self, "birdClick"_name), false, 0, false);
  // birdRelease hides the bird's picture but does not move it, so it still stands at the last
  // release point and needs no move here.
  if (self.mFirstBirdOnCurrentLevelLaunched()) {
    self.showOldTrace();
  } else {
    move(cx, bird, self.mBirdStartX(), self.mBirdStartY());
  }
  // 5. The guided level: the resting place, and the hint at the bar until it stands right, then at the bird.
  if (!tsFirstCompleted(layer)) {
    // The guided level overrides the step above: the bird returns to its resting place and the old
    // aim is hidden, so that each try begins the same way.
    move(cx, bird, self.mBirdStartX(), self.mBirdStartY());
    if (layer.mHintAngleSet()) {
      move(cx, view.mImgHint(), number(cx, bird, "x"_name) + 25, number(cx, bird, "y"_name) - 190);
    } else {
      move(cx, view.mImgHint(), layer.mHintSetAngleX(), layer.mHintSetAngleY());
    }
    view.showHint();
    self.hideOldTrace();
  }
  // 6.
  if (reload) layer.activateBarsInteractivity();
}

}  // namespace

void SlingTrickShot_setupSling(SlingTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  PhysxTrickShot layer = self.mPhysxTrickShot();
  // createBird needs the radius in metres, so this setup must run before the first release.
  self.mBirdWorldRadius(self.mBirdRadius() / layer.mWorldScale());
  AppSettingsClass settings = AppSettingsClass::of(cx);
  ScriptValue circles = cx.construct(cx.lex("pryle.display::Sprite"_name));
  ScriptValue g = cx.get(circles, "graphics"_name);
  cx.call(g, "lineStyle"_name, settings.DESIGN_SLING_RADIUS_THICKNESS(), settings.DESIGN_SLING_RADIUS_COLOR(), 1.0,
          false, "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
  cx.call(g, "drawCircle"_name, 0, 0, self.mSlingR());
  cx.call(g, "drawCircle"_name, 0, 0, self.mSlingMinR());
  move(cx, valueObject(circles), self.mSlingX(), self.mSlingY());
  cx.call(layer, "addChild"_name, circles);
  self.mSlingCircles(display::asDisplay(circles));
  // On the inner circle, below and to the right of the centre.
  self.mBirdStartX(self.mSlingX() - self.mSlingMinR() * std::cos(2.5));
  // The cosine of 2.5 is about -0.80 and the sine about 0.60, so with an inner radius of 50 the
  // bird rests 40 pixels to the right of the centre and 30 below it.
  self.mBirdStartY(self.mSlingY() + self.mSlingMinR() * std::sin(2.5));
  move(cx, self.mBirdInSling(), self.mBirdStartX(), self.mBirdStartY());
  show(cx, self.mBirdInSling(), false);
  // The bird belongs to the game view, not the layer, while birdMove places it by the layer's
  // mouse and birdRelease uses that place for the physics. The view and the layer must therefore
  // share origin and scale.
  cx.call(self.mGameView(), "addChild"_name, self.mBirdInSling());
}

void SlingTrickShot_deactivateSling(SlingTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  deactivateSlingAt(cx, self, self.mSlingX(), self.mSlingY());
  self.hideOldTrace();
}

// A full reload: the shot count starts again and the bars can be turned.
void SlingTrickShot_reloadBird(SlingTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  tsPutBirdInSling(cx, self, true);
}

// The next bird within the same reload: the shot count goes on, and the bars still have their
// listeners from the reload.
void SlingTrickShot_activateNextBird(SlingTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  tsPutBirdInSling(cx, self, false);
}

void SlingTrickShot_birdClick(SlingTrickShot self, events::MouseEventObject* e_, MethodEnv* env) {
  AotBody cx(env);
  // 1. The bird keeps its offset to the finger.
  self.mDeltaX(-cx.toNumber(cx.get(e_, "localX"_name)));
  self.mDeltaY(-cx.toNumber(cx.get(e_, "localY"_name)));
  GameView view = self.mGameView();
  PhysxTrickShot layer = self.mPhysxTrickShot();
  // 2, 3.
  if (tsRecreationDue(layer)) show(cx, view.mBtnRecreateLevel(), false);
  // As with the bars, the stage is listened to, so the pull follows a finger that has left the
  // bird.
  ScriptValue stage = tsStage(cx, self.mApp());
  cx.call(stage, "addEventListener"_name, "mouseMove"_str, cx.get(self, "birdMove"_name), false, 0, false);
  cx.call(stage, "addEventListener"_name, "mouseUp"_str, cx.get(self, "birdRelease"_name), false, 0, false);
  // A second touch during the pull must not start another one; tsPutBirdInSling adds the listener
  // again.
  cx.call(self.mBirdInSling(), "removeEventListener"_name, "mouseDown"_str, cx.get(self, "birdClick"_name), false);
  // 4. The guided level shows the model path and points at the target.
  if (!tsFirstCompleted(layer)) {
    move(cx, view.mImgHint(), layer.mFirstTargetX() + 40, layer.mFirstTargetY() - 200);
    self.showFirstTrace();
  }
  // 5.
  self.birdMove(e_);
}

void SlingTrickShot_birdMove(SlingTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  PhysxTrickShot layer = self.mPhysxTrickShot();
  // 1. Where the finger puts the bird.
  double x = number(cx, layer, "mouseX"_name) + self.mDeltaX();
  double y = number(cx, layer, "mouseY"_name) + self.mDeltaY();
  double sx = self.mSlingX(), sy = self.mSlingY();
  // q is the squared distance from the centre, compared with squared radii below. With the finger
  // exactly on the centre the angle is 0, so the bird goes to the inner circle right of it.
  double dx = x - sx, dy = y - sy, q = dx * dx + dy * dy, a = std::atan2(dy, dx);
  // 2. Kept between the two circles; on a circle the place is made whole, halves upwards.
  double rMax = self.mSlingR(), rMin = self.mSlingMinR();
  // Only the distance is limited, the direction stays: with a radius of 100, a pull 150 to the
  // right ends 100 to the right. Places between the circles are not rounded.
  if (q > rMax * rMax) {
    x = std::floor(sx + rMax * std::cos(a) + 0.5);
    y = std::floor(sy + rMax * std::sin(a) + 0.5);
  }
  if (q < rMin * rMin) {
    x = std::floor(sx + rMin * std::cos(a) + 0.5);
    y = std::floor(sy + rMin * std::sin(a) + 0.5);
  }
  move(cx, self.mBirdInSling(), x, y);
  // 3. The dots: after n preview steps of dt from the bird's place, velocity before position at each step, where
  // a free flight would be (the fixed factor 30 is the world's scale).
  double dt = self.mTimeStep(), s = layer.mWorldScale();
  double bx = x / 30, by = y / 30;
  // The way per step in metres without gravity. birdRelease uses the same pull and factor for the
  // real speed, so both must change together. The sling also has its own mTimeStep, which must
  // equal the layer's if the dots are to match the flight.
  double vx = (x - sx) * self.mSlingVelocity() * dt, vy = (y - sy) * self.mSlingVelocity() * dt;
  double g = dt * dt * world(self.mWorld()).gravityY();
  std::array<DisplayObject*, 9> dots = dotsOf(self);
  for (int i = 0; i < 9; ++i) {
    // The dots stand at steps 20, 25 and so on up to 60. Gravity is added to the speed before each
    // move, so step k falls by k times g and n steps by n(n + 1) / 2 times g: 210 at the first
    // dot.
    double n = 20 + 5 * i, T = n * (n + 1) / 2;
    show(cx, dots[size_t(i)], true);
    // Half the dot's size is taken off so that its middle, not its corner, lies on the path.
    move(cx, dots[size_t(i)], (bx + vx * n) * s - self.mDotHalfWidth(),
         (by + vy * n + g * T) * s - self.mDotHalfHeight());
  }
}

void SlingTrickShot_birdRelease(SlingTrickShot self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  // 1, 2.
  ScriptValue stage = tsStage(cx, self.mApp());
  cx.call(stage, "removeEventListener"_name, "mouseMove"_str, cx.get(self, "birdMove"_name), false);
  cx.call(stage, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "birdRelease"_name), false);
  BitmapSprite bird = self.mBirdInSling();
  double bx = number(cx, bird, "x"_name), by = number(cx, bird, "y"_name);
  // The speed grows with the distance from the centre, so the inner circle sets the weakest shot
  // and the outer one the strongest.
  double vx = (bx - self.mSlingX()) * self.mSlingVelocity(), vy = (by - self.mSlingY()) * self.mSlingVelocity();
  // 3, 4.
  PhysxTrickShot layer = self.mPhysxTrickShot();
  double s = layer.mWorldScale();
  // The place is converted to metres; the speed is passed on as it is, because mSlingVelocity
  // already turns pixels of pull into world speed.
  self.createBird(bx / s, by / s, vx, vy);
  show(cx, bird, false);
  self.mFirstBirdOnCurrentLevelLaunched(true);
  // The dots are hidden but keep their places, from which showOldTrace takes the last aim.
  self.hideDots();
  self.hideOldTrace();
  // Counted at the launch, so the shot is already included when its miss is judged.
  self.mShotsFiredAfterReload(self.mShotsFiredAfterReload() + 1);
  // 5.
  self.mGameView().enableAnswerInput();
  self.mApp().mSoundManager().playWhoosh();
  layer.updateBackBars();
}

void SlingTrickShot_createBird(SlingTrickShot self, double x_, double y_, double vx_, double vy_, MethodEnv* env) {
  AotBody cx(env);
  PhysxTrickShot layer = self.mPhysxTrickShot();
  GameWorld& w = world(self.mWorld());
  // One bird flies at a time; a bird still in the world goes with its picture.
  if (b2Body* old = w.body(layer.mBird())) {
    // Picture first, then body, as in updateWorld: the picture is known through the body's user
    // data.
    cx.call(layer, "removeChild"_name, physics::userData(old)->image);
    w.destroyBody(layer.mBird());
  }
  BitmapSprite image = sprite(cx, AssetFactoryClass::of(cx).Bird());
  cx.call(layer, "addChild"_name, image);
  BodyUserData data;
  data.objectID = PhysxTrickShot::OBJECT_ID_BIRD;
  data.image = image;
  uint32_t handle = 0;
  circleBody(w, handle, b2_dynamicBody, x_, y_, self.mBirdWorldRadius(), data, 1, 0, 1, vx_, vy_);
  layer.mBird(handle);
  // A fade still running belonged to the bird just replaced. Left on, it would fade out the new
  // one and count it as a miss.
  layer.mFadeOutCurrentBird(false);
}

// Called by updateWorld when the fade has ended. With three shots per reload, a bird returns after
// the first and second miss, and the third leads to the next task.
void SlingTrickShot_onBirdMissTheTarget(SlingTrickShot self, MethodEnv*) {
  PhysxTrickShot layer = self.mPhysxTrickShot();
  // 1, 2.
  layer.mNumberOfMissesSinceLevelCreated(layer.mNumberOfMissesSinceLevelCreated() + 1);
  if (self.mShotsFiredAfterReload() < self.mNumberOfShotsPerReload()) {
    self.activateNextBird();
    return;
  }
  // 3. The last shot of the reload: the bars rest, the world pauses at the next frame, the next task shows.
  GameView view = self.mGameView();
  if (!tsFirstCompleted(layer)) {
    layer.abortBarRotation();
    view.hideHint();
  }
  layer.deactiveBarsInteractivity();
  // A request instead of a direct call, since this runs inside updateWorld. The current update can
  // still remove the lost bird; the next one takes the listener off.
  layer.mPausePhysics(true);
  view.showTask(true);
}

// Forgets the bird but does not destroy it: stopPhysics calls destroyCurrentLevel next, which
// clears the body and its picture.
void SlingTrickShot_reset(SlingTrickShot self, MethodEnv*) {
  PhysxTrickShot layer = self.mPhysxTrickShot();
  layer.mRemoveBird(false);
  layer.mBird(0);
}

void SlingTrickShot_BeginContact(SlingTrickShot self, uint32_t contact_, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  // The list is bounds checked, and a contact in which one side has no user data is ignored.
  if (contact_ >= w.contacts().size()) return;
  const GameWorld::Contact c = w.contacts()[contact_];
  if (!c.a || !c.b) return;
  PhysxTrickShot layer = self.mPhysxTrickShot();
  SoundManager sounds = self.mApp().mSoundManager();
  // The rule expects the bird first. The world may report the pair in either order, so it is tried
  // both ways below; with one bird in the world at most one of the two calls gets past the id
  // test.
  auto rule = [&](BodyUserData* bird, BodyUserData* other, PoolString line) {
    if (bird->objectID != PhysxTrickShot::OBJECT_ID_BIRD) return;
    switch (other->objectID) {
      case PhysxTrickShot::OBJECT_ID_BORDER_BOTTOM:
      case PhysxTrickShot::OBJECT_ID_BORDER_LEFT:
      case PhysxTrickShot::OBJECT_ID_BORDER_RIGHT:
        layer.mFadeOutCurrentBird(true);
        // Touching a second border during the fade, say the side after the bottom, starts the
        // count again from 0.
        layer.mFadeOutCounter(0);
        break;
      case PhysxTrickShot::OBJECT_ID_TARGET:
        // Flags only: both bodies are removed at the start of the next update. mRemoveTarget also
        // ends a fade already begun, so that the hit is not counted as a miss too.
        layer.mRemoveBird(true);
        layer.mRemoveTarget(true);
        sounds.playExplosion();
        trace(cx, cx.str(line));
        // The blast takes its place from the target's picture now, while the target still exists.
        // It calls targetHit later from its own timer.
        cx.call(layer, "addChild"_name,
                ExplosionTargetTrickShot::make(cx, layer, number(cx, other->image, "x"_name),
                                               number(cx, other->image, "y"_name)));
        break;
      case PhysxTrickShot::OBJECT_ID_BLOCKER:
      case PhysxTrickShot::OBJECT_ID_ROTATING_BLOCKER:
        sounds.playPong();
        break;
      default:
        break;
    }
  };
  rule(c.a, c.b, "Option 1"_str);
  rule(c.b, c.a, "Option 2"_str);
}

void SlingTrickShot_hideDots(SlingTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  for (DisplayObject* dot : dotsOf(self)) show(cx, dot, false);
}

void SlingTrickShot_hideOldTrace(SlingTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  for (DisplayObject* mark : tracesOf(self)) show(cx, mark, false);
}

// Shows the aim of the last pull by copying the hidden dots' places to the marks. The dots have
// valid places once birdMove has run, and birdClick calls it at each touch, so a launched bird has
// always set them.
void SlingTrickShot_showOldTrace(SlingTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  std::array<DisplayObject*, 9> dots = dotsOf(self), marks = tracesOf(self);
  for (size_t k = 0; k < 9; ++k) move(cx, marks[k], number(cx, dots[k], "x"_name), number(cx, dots[k], "y"_name));
  for (DisplayObject* mark : marks) show(cx, mark, true);
}

void SlingTrickShot_showFirstTrace(SlingTrickShot self, MethodEnv* env) {
  AotBody cx(env);
  // Places in the layer's pixels, from the sling towards the left, for the guided target and bar.
  // The path is lowest at the first mark and highest at the eighth, where y is 565.3.
  static constexpr double kMarks[9][2] = {{548.9, 612.85},  {501.85, 599.9}, {454.85, 589.05},
                                          {407.8, 580.2},   {360.8, 573.4},  {313.75, 568.65},
                                          {266.7, 565.95},  {219.7, 565.3},  {172.7, 566.7}};
  std::array<DisplayObject*, 9> marks = tracesOf(self);
  for (size_t k = 0; k < 9; ++k) {
    move(cx, marks[k], kMarks[k][0], kMarks[k][1]);
    show(cx, marks[k], true);
  }
}

// ExplosionTargetTrickShot

void ExplosionTargetTrickShot_ctor(ExplosionTargetTrickShot self, PhysxTrickShot physxTrickShot_, double x_,
                                   double y_, MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass a = AssetFactoryClass::of(cx);
  // The layer and the game number are set in a callback handed to the shared blast code, together
  // with the three pictures and the place.
  explosion::blastStartWith(
      cx, self,
      [&] {
        self.mPhysxTrickShot(physxTrickShot_);
        // Remembers which game the blast belongs to. stopPhysics raises the layer's number, so a
        // blast from game 4 that ends when the layer is at 5 no longer matches.
        self.mGame(physxTrickShot_.mGame());
      },
      a.ImgExplosionCartCloud(), a.ImgExplosionCartFire(), a.ImgExplosionCartSpark(), x_, y_);
}

void ExplosionTargetTrickShot_onExplosionTimer(ExplosionTargetTrickShot self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  PhysxTrickShot layer = self.mPhysxTrickShot();
  // The tick comes first in the condition, so the blast runs on even after its game was stopped.
  // Only when it returns true and the game number still matches does the hit count.
  if (explosion::blastTickIn(cx, self, layer) && self.mGame() == layer.mGame()) layer.targetHit();
}

}  // namespace qz::abc_app
