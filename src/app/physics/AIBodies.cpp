// Compiled bodies of the cart opponent: the level's difficulty, the launches, the hits and the adaptation.
#include <algorithm>

#include "app/AI.h"
#include "app/ExplosionBase.h"
#include "app/ExplosionCart.h"
#include "app/FlyingTarget.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/Physx.h"
#include "app/PhysxCart.h"
#include "app/SoundManager.h"
#include "app/physics/PhysicsWorld.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::abc_app {
using namespace as;

namespace {

// Math.random gives at least 0 and less than 1, so aiRandom(cx) * 2 cut to an integer is 0 or 1,
// and a test against 0.5 is an even choice.
double aiRandom(AotBody& cx) { return cx.toNumber(cx.call(cx.lex("Math"_name), "random"_name)); }

// Sends a cart off with the defence and speed in force now. The running flag and the launch count
// stay with the caller, and runChecks relies on both: without the flag the same cart could be
// launched again, without the count the cap on launches would not hold.
void aiLaunch(AI self, PhysxCart cart) {
  cart.setXPosition(self.mCartStartPosition());
  cart.setDefence(self.mCurrentDefence());
  cart.setMotorSpeed(self.mCurrentCartSpeed());
}

// A moved body keeps its motion: a cart parked for a new game is stopped, or the last game's cart would set off
// again at the speed it had.
void aiStill(PhysxCart cart) {
  const physics::GameWorld& w = *physics::GameWorld::of(cart.mWorld());
  // The wheels are bodies of their own, so stopping only the cart body would leave their speed and
  // spin to pull it along.
  for (uint32_t handle : {cart.mCartBody(), cart.mLeftWheel(), cart.mRightWheel()}) {
    b2Body* b = w.body(handle);
    b->SetLinearVelocity(b2Vec2(0, 0));
    b->SetAngularVelocity(0);
  }
}

// Only adds marks, so resetFlyingTargetLaunchPoints has to run first. A point is a number of
// destroyed carts and must be below 40, the range the reset clears.
void aiSetLaunchPoints(AotBody& cx, AI self, std::initializer_list<int> points) {
  for (int p : points) cx.setAt(static_cast<ScriptObject*>(self.mFlyingTargetLauchPoints()), uint32_t(p), true);
}

void aiExplode(AotBody& cx, AI self, double x, double y) {
  Physx layer = self.mPhysx();
  cx.call(layer, "addChild"_name, ExplosionCart::make(cx, layer, x, y));
  self.mApp().mSoundManager().playExplosion();
}

}  // namespace

void AI_ctor(AI self, Main app_, PhysxCart cart1_, PhysxCart cart2_, PhysxCart cart3_, FlyingTarget flyingTarget_,
             Physx physx_, double cartY_, MethodEnv* env) {
  AotBody cx(env);
  self.mApp(app_);
  self.mCart1(cart1_);
  self.mCart2(cart2_);
  self.mCart3(cart3_);
  self.mFlyingTarget(flyingTarget_);
  self.mPhysx(physx_);
  self.mCartY(cartY_);
  // The start position is worked out from mApp, and the reset writes into the array, so both must
  // be set before these calls.
  self.updateStartPositions();
  self.mFlyingTargetLauchPoints(static_cast<ArrayObject*>(valueObject(cx.newArray())));
  self.resetFlyingTargetLaunchPoints();
}

void AI_updateStartPositions(AI self, MethodEnv* env) {
  AotBody cx(env);
  Main app = self.mApp();
  double scaleX = cx.toNumber(cx.get(app, "scaleX"_name));
  // The cap at 365 beyond the game width takes over once mXOffset / scaleX passes 260. An offset
  // of 200 at scale 0.5 gives 400, so the start would be 505 beyond the width and is cut to 365.
  double start = app.GAME_WIDTH() + app.mXOffset() / scaleX + 55 + 50;
  self.mCartStartPosition(std::min(start, app.GAME_WIDTH() + 310 + 55));
}

void AI_resetFlyingTargetLaunchPoints(AI self, MethodEnv* env) {
  AotBody cx(env);
  for (uint32_t i = 0; i < 40; ++i) cx.setAt(static_cast<ScriptObject*>(self.mFlyingTargetLauchPoints()), i, false);
}

void AI_setAIParams(AI self, MethodEnv* env) {
  AotBody cx(env);
  self.resetFlyingTargetLaunchPoints();
  uint32_t level = self.mApp().mGameView().mCurrentGameLevel();
  if (level > 14) {
    if (self.mParamsSet()) return;
    // Nothing to keep before the first game: the hardest level's values rather than a game won at once.
    cx.callValue(cx.lex("trace"_name), cx.concat({"AI: level "_str, double(level), " has no values; level 14 used"_str}));
    level = 14;
  }
  self.mParamsSet(true);
  if (level == 14) {
    self.mConfigNumberOfAttackingCarts(36);
    self.mMinimunCartSpeed(-3);
    self.mConfigCartMaxSpeed(-7);
    self.mMinimunCartDefence(4);
    self.mConfigCartMaxDefence(8);
    self.mConfigAgressionLevel(55);
    aiSetLaunchPoints(cx, self, {5, 10, 15, 20, 25, 30});
    return;
  }
  int32_t stars = self.mApp().mGameEngine().getLevelNumberOfStars(level);
  // Star counts outside 0 to 2 are treated as 3, which also keeps s a valid index into kMinSpeed.
  int32_t s = stars >= 0 && stars <= 2 ? stars : 3;
  int32_t l = int32_t(level);
  // Level and stars both make the game harder. Level 0 with 0 stars gives 20 carts, speeds from
  // -1.8 to -5, defence 0 to 5 and aggression 40. Level 13 with 3 stars gives 36 carts, speeds
  // from -2.1 to -7, defence 4 to 7 and aggression 55.
  int32_t carts = l + 20 + s;
  self.mConfigNumberOfAttackingCarts(carts);
  // Carts drive left, so speeds are negative: the minimum speed is the one nearest zero, and a
  // faster cart has the smaller number.
  static constexpr double kMinSpeed[] = {-1.8, -1.9, -2, -2.1};
  self.mMinimunCartSpeed(kMinSpeed[s]);
  self.mConfigCartMaxSpeed(-(l + s) * 2 * 0.0625 - 5);
  self.mMinimunCartDefence(int32_t((l + s) * 0.25));
  self.mConfigCartMaxDefence(int32_t(l / 5.0 + 5));
  self.mConfigAgressionLevel(l + 40 + std::min(s, 2));
  bool first = aiRandom(cx) > 0.5;
  if (carts < 25) {
    aiSetLaunchPoints(cx, self, {first ? 11 : 13});
  } else if (carts < 30) {
    if (first) aiSetLaunchPoints(cx, self, {9, 16});
    else aiSetLaunchPoints(cx, self, {10, 18});
  } else {
    if (first) aiSetLaunchPoints(cx, self, {9, 16, 22});
    else aiSetLaunchPoints(cx, self, {10, 17, 23});
  }
}

// Needs setAIParams first, because the minimum defence, the minimum speed and the aggression level
// are read here.
void AI_prepare(AI self, MethodEnv*) {
  self.parkAllCarts();
  self.mFlyingTarget().initialize();
  self.mFlyingTargetHit(false);
  self.mFlyingTargetHitTheBase(false);
  self.mCartsLaunched(0);
  self.mCartsDestroyed(0);
  self.mEvaluationCount(0);
  self.mFramesLastCartEvent(0);
  self.mTarget1Hit(false);
  self.mTarget2Hit(false);
  self.mTarget3Hit(false);
  self.mEvaluatedDistance(0);
  self.mEvaluationCompleted(false);
  self.mCurrentDefence(self.mMinimunCartDefence());
  self.mCurrentCartSpeed(self.mMinimunCartSpeed());
  double start = self.mCartStartPosition();
  // The aggression level is the percentage of the way from the start to the losing line at 235
  // that carts should cover on average. A start of 1235 and a level of 40 give 1235 - 40 * 1000 /
  // 100 = 835. The running average begins at the same value, so it favours neither an easier nor a
  // harder game.
  self.mTargetCartX(start - self.mConfigAgressionLevel() * (start - 235) / 100);
  self.mAverageCartX(self.mTargetCartX());
  self.parkWithResetCart1();
  self.parkWithResetCart2();
  self.parkWithResetCart3();
}

// Opens the evaluation phase: cart 1 drives alone until it has been hit three times, and runChecks
// launches nothing before that.
void AI_startAttack(AI self, MethodEnv*) {
  PhysxCart cart = self.mCart1();
  cart.setDefence(self.mCurrentDefence());
  cart.setXPosition(self.mCartStartPosition());
  cart.setMotorSpeed(self.mCurrentCartSpeed());
  self.mCart1Running(true);
  self.mCartsLaunched(self.mCartsLaunched() + 1);
  self.parkCart2();
  self.parkCart3();
}

void AI_runChecks(AI self, MethodEnv* env) {
  AotBody cx(env);
  Physx layer = self.mPhysx();
  // 1. Hits on the carts' targets, cart 1 first.
  struct Hit {
    bool (AI::*flag)() const;
    bool (AI::*clear)(bool) const;
    void (AI::*reaction)() const;
    double (Physx::*x)() const;
    double (Physx::*y)() const;
  };
  // Getter and setter share one name; the type of the struct field picks the overload.
  const Hit hits[] = {
      {&AI::mTarget1Hit, &AI::mTarget1Hit, &AI::cart1TargetHit, &Physx::mCart1ExplosionX, &Physx::mCart1ExplosionY},
      {&AI::mTarget2Hit, &AI::mTarget2Hit, &AI::cart2TargetHit, &Physx::mCart2ExplosionX, &Physx::mCart2ExplosionY},
      {&AI::mTarget3Hit, &AI::mTarget3Hit, &AI::cart3TargetHit, &Physx::mCart3ExplosionX, &Physx::mCart3ExplosionY},
  };
  for (const Hit& h : hits) {
    if (!(self.*h.flag)()) continue;
    (self.*h.clear)(false);
    self.mFramesLastCartEvent(0);
    (self.*h.reaction)();
    self.mCartsDestroyed(self.mCartsDestroyed() + 1);
    // The explosion is placed by the layer's stored coordinates, since the reaction has already
    // moved the cart away.
    aiExplode(cx, self, (layer.*h.x)(), (layer.*h.y)());
    // The count was raised just before, so a mark at 5 sends the flying target when the fifth cart
    // is destroyed.
    if (cx.at(static_cast<ScriptObject*>(self.mFlyingTargetLauchPoints()), uint32_t(self.mCartsDestroyed())) == kTrueValue) {
      self.mFlyingTarget().launch();
    }
  }
  // 2. The flying target hit by a bird or landed on the floor: no destroyed cart.
  if (self.mFlyingTargetHit()) {
    self.mFlyingTarget().park();
    self.mFlyingTargetHit(false);
    aiExplode(cx, self, layer.mFlyingTargetExplosionX(), layer.mFlyingTargetExplosionY());
  }
  // 3. Won comes first.
  if (self.mCartsDestroyed() >= self.mConfigNumberOfAttackingCarts()) {
    self.gameOverWon();
    return;
  }
  // 4. Lost, else the launch rule.
  self.mCart1CurrentPos(self.mCart1().getXPosition());
  self.mCart2CurrentPos(self.mCart2().getXPosition());
  self.mCart3CurrentPos(self.mCart3().getXPosition());
  if (self.mFlyingTargetHitTheBase()) {
    // Passes false because the explosion belongs where the flying target struck, not at the fixed
    // place gameOverLost uses.
    self.gameOverLost(false);
    cx.call(layer, "addChild"_name,
            ExplosionBase::make(cx, layer, layer.mFlyingTargetExplosionX(), layer.mFlyingTargetExplosionY()));
    self.mApp().mSoundManager().playExplosion();
    return;
  }
  // Parked carts are tested as well, so no park position may lie below 235, or the game would be
  // lost at once.
  if (self.mCart1CurrentPos() < 235 || self.mCart2CurrentPos() < 235 || self.mCart3CurrentPos() < 235) {
    self.gameOverLost(true);
    return;
  }
  self.mFramesLastCartEvent(self.mFramesLastCartEvent() + 1);
  bool r1 = self.mCart1Running(), r2 = self.mCart2Running(), r3 = self.mCart3Running();
  // A launch at the end of a pass sets the frame count to 0, so the next one can come on the fifth
  // pass after it at the earliest. A hit is already counted as frame 1 in its own pass.
  if (self.mFramesLastCartEvent() < 5 || (r1 && r2 && r3) || !self.mEvaluationCompleted() ||
      self.mCartsLaunched() >= self.mConfigNumberOfAttackingCarts()) {
    return;
  }
  // With no cart under way there is no gap to keep, so the trigger is not consulted.
  if (!r1 && !r2 && !r3) {
    aiLaunch(self, self.mCart1());
    self.mCart1Running(true);
    self.mCartsLaunched(self.mCartsLaunched() + 1);
    return;
  }
  // The rightmost running cart is the one that has covered the least ground, so it decides the
  // gap. With a trigger at 835 the next cart waits while it is at 900 and goes when it is at 830.
  double highest = 0;
  if (r1) highest = std::max(highest, self.mCart1CurrentPos());
  if (r2) highest = std::max(highest, self.mCart2CurrentPos());
  if (r3) highest = std::max(highest, self.mCart3CurrentPos());
  self.mHighestCartX(highest);
  if (highest >= self.mCartLaunchTriggerX()) return;
  if (!r1) {
    aiLaunch(self, self.mCart1());
    self.mCart1Running(true);
  } else if (!r2) {
    aiLaunch(self, self.mCart2());
    self.mCart2Running(true);
  } else {
    aiLaunch(self, self.mCart3());
    self.mCart3Running(true);
  }
  self.mCartsLaunched(self.mCartsLaunched() + 1);
  self.mFramesLastCartEvent(0);
}

// Carts stop where they stand and are not parked; pending hits are dropped so that no later pass
// reacts to them.
void AI_stopAI(AI self, MethodEnv*) {
  self.mCart1().setMotorSpeed(0);
  self.mCart2().setMotorSpeed(0);
  self.mCart3().setMotorSpeed(0);
  self.mCart1Running(false);
  self.mCart2Running(false);
  self.mCart3Running(false);
  self.mTarget1Hit(false);
  self.mTarget2Hit(false);
  self.mTarget3Hit(false);
  self.mFlyingTarget().park();
  self.mFlyingTargetHit(false);
  self.mFlyingTargetHitTheBase(false);
}

void AI_cart1TargetHit(AI self, MethodEnv*) {
  PhysxCart cart = self.mCart1();
  // The first three hits measure how far cart 1 gets. With a start of 1235 and hits at 935, 835
  // and 735 the distances add up to 1200, the mean is 400 and the launch trigger becomes 835. Cart
  // 1 is sent again after each of them, the third included, and updateParams is not called yet.
  if (!self.mEvaluationCompleted()) {
    self.mEvaluationCount(self.mEvaluationCount() + 1);
    self.mEvaluatedDistance(self.mEvaluatedDistance() + self.mCartStartPosition() - cart.getXPosition());
    if (self.mEvaluationCount() == 3) {
      self.mEvaluationCompleted(true);
      self.mCartDistance(std::max(self.mEvaluatedDistance() / 3, 150.0));
      self.mCartLaunchTriggerX(self.mCartStartPosition() - self.mCartDistance());
    }
    cart.resetWheelAngle();
    cart.setXPosition(self.mCartStartPosition());
    cart.setDefence(self.mCurrentDefence());
    cart.setMotorSpeed(self.mCurrentCartSpeed());
    self.mCartsLaunched(self.mCartsLaunched() + 1);
    return;
  }
  // The position has to be read before parkCart1 moves the cart.
  self.updateParams(cart.getXPosition());
  cart.resetWheelAngle();
  self.parkCart1();
}

void AI_cart2TargetHit(AI self, MethodEnv*) {
  self.mCart2().resetWheelAngle();
  self.updateParams(self.mCart2().getXPosition());
  self.parkCart2();
}

void AI_cart3TargetHit(AI self, MethodEnv*) {
  self.mCart3().resetWheelAngle();
  self.updateParams(self.mCart3().getXPosition());
  self.parkCart3();
}

void AI_gameOverWon(AI self, MethodEnv*) {
  self.parkAllCarts();
  self.mFlyingTarget().park();
  // Ending the game is left to the layer; here only its flag is raised.
  self.mPhysx().mGameOverWon(true);
}

void AI_gameOverLost(AI self, bool withBaseExplostion_, MethodEnv* env) {
  AotBody cx(env);
  if (withBaseExplostion_) {
    Physx layer = self.mPhysx();
    cx.call(layer, "addChild"_name, ExplosionBase::make(cx, layer, 210, 690));
    self.mApp().mSoundManager().playExplosion();
  }
  self.parkAllCarts();
  self.mFlyingTarget().park();
  self.mPhysx().mGameOverLost(true);
}

void AI_parkAllCarts(AI self, MethodEnv*) {
  self.mCart1().resetWheelAngle();
  self.parkCart1();
  self.mCart2().resetWheelAngle();
  self.parkCart2();
  self.mCart3().resetWheelAngle();
  self.parkCart3();
}

// Moves the cart sideways only: height, tilt and body speeds stay as they are. parkWithResetCart1
// sets those as well.
void AI_parkCart1(AI self, MethodEnv*) {
  self.mCart1().setXPosition(self.mCartParkPosition1());
  self.mCart1().setMotorSpeed(0);
  self.mCart1Running(false);
}

void AI_parkCart2(AI self, MethodEnv*) {
  self.mCart2().setXPosition(self.mCartParkPosition2());
  self.mCart2().setMotorSpeed(0);
  self.mCart2Running(false);
}

void AI_parkCart3(AI self, MethodEnv*) {
  self.mCart3().setXPosition(self.mCartParkPosition3());
  self.mCart3().setMotorSpeed(0);
  self.mCart3Running(false);
}

void AI_parkWithResetCart1(AI self, MethodEnv*) {
  PhysxCart cart = self.mCart1();
  cart.setXPosition(self.mCartParkPosition1());
  cart.setYPosition(self.mCartY());
  cart.setAngle(0);
  aiStill(cart);
  cart.setMotorSpeed(0);
  self.mCart1Running(false);
}

void AI_parkWithResetCart2(AI self, MethodEnv*) {
  PhysxCart cart = self.mCart2();
  cart.setXPosition(self.mCartParkPosition2());
  cart.setYPosition(self.mCartY());
  cart.setAngle(0);
  aiStill(cart);
  cart.setMotorSpeed(0);
  self.mCart2Running(false);
}

void AI_parkWithResetCart3(AI self, MethodEnv*) {
  PhysxCart cart = self.mCart3();
  cart.setXPosition(self.mCartParkPosition3());
  cart.setYPosition(self.mCartY());
  cart.setAngle(0);
  aiStill(cart);
  cart.setMotorSpeed(0);
  self.mCart3Running(false);
}

void AI_updateParams(AI self, double x_, MethodEnv* env) {
  AotBody cx(env);
  // Each hit weighs half and older ones fade: an average of 835 and a hit at 635 give 735.
  self.mAverageCartX((self.mAverageCartX() + x_) * 0.5);
  int32_t c = int32_t(aiRandom(cx) * 2);
  // An average left of the wanted place means the carts get too close to the base, so the game is
  // made easier, otherwise harder. If the property picked at random is at its limit, the other one
  // is tried.
  if (self.mTargetCartX() > self.mAverageCartX()) {
    if (c == 1) {
      if (!self.decreaseDefence()) self.decreaseSpeed();
    } else {
      if (!self.decreaseSpeed()) self.decreaseDefence();
    }
    // A larger distance moves the trigger left and spaces the carts out. The trigger is derived
    // from the distance and must be recomputed with it.
    if (self.mCartDistance() < 800) {
      self.mCartDistance(self.mCartDistance() + 10);
      self.mCartLaunchTriggerX(self.mCartStartPosition() - self.mCartDistance());
    }
  } else {
    if (c == 1) {
      if (!self.increaseDefence()) self.increaseSpeed();
    } else {
      if (!self.increaseSpeed()) self.increaseDefence();
    }
    if (self.mCartDistance() > 150) {
      self.mCartDistance(self.mCartDistance() - 10);
      self.mCartLaunchTriggerX(self.mCartStartPosition() - self.mCartDistance());
    }
  }
}

bool AI_increaseSpeed(AI self, MethodEnv*) {
  if (self.mCurrentCartSpeed() <= self.mConfigCartMaxSpeed()) return false;
  // Faster means more negative. One step may pass the limit by less than 0.5: with a limit of -7,
  // a speed of -6.9 becomes -7.4.
  self.mCurrentCartSpeed(self.mCurrentCartSpeed() - 0.5);
  return true;
}

bool AI_decreaseSpeed(AI self, MethodEnv*) {
  // The margin is half the step, so the result ends at most about 0.4 on the slow side of the
  // minimum: with -2, a speed of -2.5 becomes -1.7, while -2.3 is left alone.
  if (self.mCurrentCartSpeed() >= self.mMinimunCartSpeed() - 0.4) return false;
  self.mCurrentCartSpeed(self.mCurrentCartSpeed() + 0.8);
  return true;
}

bool AI_increaseDefence(AI self, MethodEnv*) {
  if (self.mCurrentDefence() >= self.mConfigCartMaxDefence()) return false;
  self.mCurrentDefence(self.mCurrentDefence() + 1);
  return true;
}

bool AI_decreaseDefence(AI self, MethodEnv*) {
  if (self.mMinimunCartDefence() >= self.mCurrentDefence()) return false;
  self.mCurrentDefence(self.mCurrentDefence() - 1);
  return true;
}

}  // namespace qz::abc_app
