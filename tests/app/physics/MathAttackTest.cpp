// The math-attack game in a running application: the opponent's level table and its waves on a line to the base,
// the speed adaptation, the contact rules of the plank and of the base, the count of waves to the win, the lost
// game after the base explosion, and fifty games that leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/MathAttackAI.h"
#include "app/MathAttackFlyingTarget.h"
#include "app/PhysxMathAttack.h"
#include "app/SlingMathAttack.h"
#include "app/physics/PhysicsGames.h"
#include "app/physics/PhysicsWorld.h"
#include "support/app/AppSuite.h"

namespace qz {
namespace {

using namespace physics_test;
using physics::GameWorld;

void maEnable(as::AppSettingsClass s) { s.enableMathAttack(); }
as::PhysxMathAttack maLayer(ScriptObject* main) { return screenOf(main).mPhysxMathAttack(); }
GameWorld& maWorld(as::PhysxMathAttack p) { return *GameWorld::of(p.mWorld()); }
as::MathAttackFlyingTarget maTargetOf(as::PhysxMathAttack p, int k) {
  return k == 1 ? p.mFlyingTarget1() : k == 2 ? p.mFlyingTarget2() : p.mFlyingTarget3();
}
// Moves target k's three welded bodies so that its box's centre is at (x, y) pixels.
void maMoveTarget(as::PhysxMathAttack p, int k, double x, double y) {
  GameWorld& w = maWorld(p);
  as::MathAttackFlyingTarget t = maTargetOf(p, k);
  b2Vec2 d = b2Vec2(float(x / 30), float(y / 30)) - w.body(t.mBlocker())->GetPosition();
  for (uint32_t h : {t.mBlocker(), t.mBlockerCore(), t.mTargetCore()}) {
    b2Body* b = w.body(h);
    b->SetTransform(b->GetPosition() + d, b->GetAngle());
  }
}

class MathAttackTest : public AppSuite {
 protected:
  void start(uint32_t level = 0) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      startLevel(cx, main, maEnable, level);
      maLayer(main).mSling().reloadBird();
    })) << run_.lastError();
  }
  void stop() {
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { screenOf(main).stopGame(); })) << run_.lastError();
  }
};

// The level table, and the first wave of each game: the slowest descent and spin of the level, three targets
// 120 pixels apart on one line through the base point.
TEST_F(MathAttackTest, LevelTableAndTheFirstWave) {
  struct Row {
    int32_t attacks;
    double distance, minY, maxY, minSpin, maxSpin;
  };
  const Row rows[15] = {
      {7, 410, 0.3, 2, 0.3, 1.1},       {7, 400, 0.31, 2.1, 0.3, 1.15},   {8, 395, 0.32, 2.2, 0.3, 1.2},
      {8, 385, 0.33, 2.3, 0.3, 1.25},   {9, 380, 0.34, 2.4, 0.3, 1.3},    {9, 370, 0.35, 2.5, 0.3, 1.35},
      {9, 365, 0.36, 2.6, 0.3, 1.4},    {10, 360, 0.37, 2.65, 0.3, 1.45}, {10, 355, 0.38, 2.7, 0.3, 1.5},
      {10, 350, 0.39, 2.75, 0.3, 1.55}, {11, 340, 0.4, 2.8, 0.3, 1.6},    {11, 330, 0.42, 2.85, 0.3, 1.65},
      {12, 320, 0.43, 2.9, 0.3, 1.7},   {12, 310, 0.44, 2.95, 0.3, 1.75}, {14, 300, 0.45, 3, 0.3, 1.8},
  };
  for (uint32_t level = 0; level < 15; ++level) {
    const Row& r = rows[level];
    start(level);
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      as::PhysxMathAttack p = maLayer(main);
      as::MathAttackAI ai = p.mAI();
      EXPECT_EQ(ai.mNumberOfAttacksToComplete(), r.attacks) << level;
      EXPECT_DOUBLE_EQ(ai.mTargetDistance(), r.distance) << level;
      EXPECT_DOUBLE_EQ(ai.mMinYSpeed(), r.minY) << level;
      EXPECT_DOUBLE_EQ(ai.mMaxYSpeed(), r.maxY) << level;
      EXPECT_DOUBLE_EQ(ai.mMinRotationSpeed(), r.minSpin) << level;
      EXPECT_DOUBLE_EQ(ai.mMaxRotationSpeed(), r.maxSpin) << level;
      GameWorld& w = maWorld(p);
      b2Vec2 base(float(ai.mBaseX() / 30), float(ai.mBaseY() / 30));
      for (int k = 1; k <= 3; ++k) {
        b2Body* box = w.body(maTargetOf(p, k).mBlocker());
        ASSERT_NE(box, nullptr);
        EXPECT_NEAR(box->GetLinearVelocity().y, r.minY, 1e-6) << level;
        EXPECT_NEAR(box->GetAngularVelocity(), r.minSpin, 1e-6) << level;
        // Moving straight at the base point.
        b2Vec2 to = base - box->GetPosition();
        b2Vec2 v = box->GetLinearVelocity();
        EXPECT_NEAR(to.x * v.y - to.y * v.x, 0, 1e-3) << level << " target " << k;
        if (k > 1) {
          b2Body* ahead = w.body(maTargetOf(p, k - 1).mBlocker());
          EXPECT_NEAR((ahead->GetPosition().y - box->GetPosition().y) * 30, 120, 1e-3) << level;
        }
      }
    })) << run_.lastError();
    stop();
  }
}

// A wave destroyed 820 pixels from the base doubles the next descent at level 0; a close call slows it, within
// the level's bounds.
TEST_F(MathAttackTest, DescentFollowsTheClosestDestroyedTarget) {
  start(0);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::MathAttackAI ai = maLayer(main).mAI();
    struct Case {
      double distance, before, after;
    };
    for (Case c : {Case{820, 0.3, 0.6}, Case{205, 0.6, 0.3}, Case{100, 0.3, 0.3}, Case{4100, 0.3, 2}}) {
      ai.mCurrentYSpeed(c.before);
      ai.updateCurrentDistance(ai.mBaseX(), ai.mBaseY() - c.distance);
      ai.updateCurrentDistance(ai.mBaseX(), ai.mBaseY() - c.distance - 50);  // farther: not kept
      ai.updateParams();
      EXPECT_NEAR(ai.mCurrentYSpeed(), c.after, 1e-12) << c.distance;
      EXPECT_EQ(ai.mCurrentTargetDistance(), 10000);
      EXPECT_GE(ai.mCurrentRotationSpeed(), 0.3);
      EXPECT_LE(ai.mCurrentRotationSpeed(), 1.1);
    }
  })) << run_.lastError();
  stop();
}

// Two birds on target 2's plank in one step: both go, one blast, one distance; a bird on the box only bounces;
// a bird crosses the base sensor untouched.
TEST_F(MathAttackTest, PlankHitsCountOnceAndTheBoxOnlyBounces) {
  start(0);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxMathAttack p = maLayer(main);
    GameWorld& w = maWorld(p);
    maMoveTarget(p, 2, 400, 300);
    b2Body* plank = w.body(p.mFlyingTarget2().mTargetCore());
    int32_t shown = children(cx, p);
    uint32_t a = p.createBird(plank->GetPosition().x - 0.3, plank->GetPosition().y, 0, 0);
    uint32_t b = p.createBird(plank->GetPosition().x + 0.3, plank->GetPosition().y, 0, 0);
    uint32_t c = p.createBird(900.0 / 30, 370.0 / 30, 0, 0);  // nothing there
    maMoveTarget(p, 3, 900, 360);                              // its box onto bird c, below the plank
    uint32_t d = p.createBird(p.mAI().mBaseX() / 30, (p.mAI().mBaseY() + 20) / 30, 0, 0);
    p.updateWorld(nullptr);
    EXPECT_TRUE(p.mRemoveTarget2());
    EXPECT_FALSE(p.mRemoveTarget3());
    EXPECT_LT(p.mAI().mCurrentTargetDistance(), 10000);
    p.updateWorld(nullptr);
    EXPECT_EQ(w.birds[a], 0u);
    EXPECT_EQ(w.birds[b], 0u);
    EXPECT_NE(w.birds[c], 0u) << "bounced off the box";
    EXPECT_NE(w.birds[d], 0u) << "crossed the base";
    EXPECT_FALSE(p.mTarget2Launched());
    EXPECT_TRUE(p.mTarget1Launched());
    EXPECT_FALSE(p.mGameOverLost());
    // The blast, and the three birds still shown; the first bird went with its image.
    EXPECT_EQ(children(cx, p), shown + 1 + 2);
  })) << run_.lastError();
  run_.tick(4);
  run_.writeFrame("mathattack_hit");
  stop();
}

// A target reaching the base: one base blast, the whole wave goes at the next frame, no further wave, and when
// the blast ends the lost panel; a second target reaching the base in the same step changes nothing.
TEST_F(MathAttackTest, TargetAtTheBaseLosesAfterTheBlast) {
  start(0);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxMathAttack p = maLayer(main);
    int32_t shown = children(cx, p);
    maMoveTarget(p, 1, p.mAI().mBaseX(), p.mAI().mBaseY() + 10);
    maMoveTarget(p, 2, p.mAI().mBaseX() + 5, p.mAI().mBaseY() + 12);
    p.updateWorld(nullptr);
    EXPECT_TRUE(p.mGameOverLost());
    EXPECT_FALSE(visible(cx, p.mSling().mImgSling()));
    EXPECT_TRUE(p.mRemoveTarget1() && p.mRemoveTarget2() && p.mRemoveTarget3());
    EXPECT_EQ(children(cx, p), shown + 1) << "one base blast";
    for (int f = 0; f < 10; ++f) p.updateWorld(nullptr);
    EXPECT_FALSE(p.mTarget1Launched() || p.mTarget2Launched() || p.mTarget3Launched()) << "no further wave";
    EXPECT_EQ(p.mAI().mCurrentAttackNumber(), 0);
  })) << run_.lastError();
  run_.tick(35);  // the blast ends
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    EXPECT_FALSE(listens(cx, maLayer(main), "enterFrame"));
  })) << run_.lastError();
  run_.tick(125);
  run_.writeFrame("mathattack_lost");
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    EXPECT_TRUE(visible(cx, screenOf(main).mYouLostPanel()));
    setPublic(cx, objectToValue(screenOf(main).mYouLostPanel().raw()), "visible", kFalseValue);
  })) << run_.lastError();
}

// A base blast that ends after its game was stopped and another started leaves the new game alone.
TEST_F(MathAttackTest, LateBaseBlastDoesNotEndTheNextGame) {
  start(0);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxMathAttack p = maLayer(main);
    maMoveTarget(p, 1, p.mAI().mBaseX(), p.mAI().mBaseY() + 10);
    p.updateWorld(nullptr);
    ASSERT_TRUE(p.mGameOverLost());
    screenOf(main).stopGame();
    screenOf(main).restart();
  })) << run_.lastError();
  run_.tick(35);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    EXPECT_TRUE(listens(cx, maLayer(main), "enterFrame")) << "the new game runs on";
  })) << run_.lastError();
  stop();
}

// Exactly the level's number of waves: the won panel comes at the end of the frame that finds the last one gone.
TEST_F(MathAttackTest, WonAfterTheLevelsWaves) {
  start(0);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxMathAttack p = maLayer(main);
    int waves = 1;
    for (int guard = 0; guard < 100 && listens(cx, p, "enterFrame"); ++guard) {
      // The whole wave shot, as the contact rules record it.
      p.mRemoveTarget1(p.mTarget1Launched());
      p.mRemoveTarget2(p.mTarget2Launched());
      p.mRemoveTarget3(p.mTarget3Launched());
      p.updateWorld(nullptr);
      if (p.mTarget1Launched()) ++waves;
    }
    EXPECT_EQ(waves, 7);
    EXPECT_EQ(p.mAI().mCurrentAttackNumber(), 7);
    EXPECT_FALSE(listens(cx, p, "enterFrame"));
  })) << run_.lastError();
  run_.tick(125);
  run_.writeFrame("mathattack_won");
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    EXPECT_TRUE(visible(cx, screenOf(main).mYouWonPanel()));
    setPublic(cx, objectToValue(screenOf(main).mYouWonPanel().raw()), "visible", kFalseValue);
  })) << run_.lastError();
}

// The grab shows the task; aiming, launching and splitting from replayed input.
TEST_F(MathAttackTest, AimLaunchAndSplitFromReplayedInput) {
  start(0);
  ASSERT_TRUE(replay(run_, drag(640, 655, 700, 740), 8));
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxMathAttack p = maLayer(main);
    GameWorld& w = maWorld(p);
    ASSERT_NE(p.mLastFiredBirdIndex(), -1);
    b2Body* bird = w.body(w.birds[uint32_t(p.mLastFiredBirdIndex())]);
    ASSERT_NE(bird, nullptr);
    EXPECT_LT(bird->GetLinearVelocity().y, 0) << "away from the pull";
    EXPECT_TRUE(visible(cx, screenOf(main).mBtnSplitBirdNW()));
  })) << run_.lastError();
  // Two presses on the wheel, as the screen's buttons make them.
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = screenOf(main);
    ScriptValue click = constructPublic(cx, "pryle.events.MouseEvent",
                                        {stringToValue(cx.core()->internLatin1Chars("click"))});
    callPublic(cx, gv.value(), "onSplitWheelNButtonClick", {click});
    callPublic(cx, gv.value(), "onSplitWheelNWButtonClick", {click});
    size_t n = 0;
    for (uint32_t b : maWorld(maLayer(main)).birds) n += b != 0;
    EXPECT_EQ(n, 9u);
    EXPECT_FALSE(visible(cx, gv.mBtnSplitBirdO())) << "the second press closes the wheel";
  })) << run_.lastError();
  run_.tick(20);
  run_.writeFrame("mathattack_split");
  stop();
}

// Fifty games with waves in play, birds in flight and blasts running leave the world with its two sensors only.
TEST_F(MathAttackTest, FiftyGamesLeaveNothingBehind) {
  int32_t shown = 0;
  start();
  stop();
  run_.tick(40);  // a blast an earlier test of the suite left ends, as the games' own do below
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) { shown = children(cx, maLayer(main)); }));
  for (int game = 0; game < 50; ++game) {
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      screenOf(main).mCurrentGameLevel(uint32_t(game % 16));
      screenOf(main).restart();
      as::PhysxMathAttack p = maLayer(main);
      p.mSling().reloadBird();
      maMoveTarget(p, 2, 400, 300);
      b2Body* plank = maWorld(p).body(p.mFlyingTarget2().mTargetCore());
      p.createBird(plank->GetPosition().x, plank->GetPosition().y, 0, 0);
      p.mLastFiredBirdIndex(int32_t(p.createBird(20, 20, 1, -1)));
      p.onSplitWheelSButtonClick();
      if (game % 2) maMoveTarget(p, 1, p.mAI().mBaseX(), p.mAI().mBaseY() + 10);
      for (int f = 0; f < 4; ++f) p.updateWorld(nullptr);
      screenOf(main).stopGame();
    })) << run_.lastError();
  }
  run_.tick(40);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxMathAttack p = maLayer(main);
    EXPECT_EQ(maWorld(p).bodyCount(), 2u) << "the base and the floor";
    EXPECT_EQ(maWorld(p).jointCount(), 0u);
    EXPECT_EQ(children(cx, p), shown);
    EXPECT_FALSE(listens(cx, p, "enterFrame"));
    EXPECT_FALSE(visible(cx, screenOf(main).mYouLostPanel()));
    ScriptObject* stage = valueObject(getPublic(cx, objectToValue(main), "stage"));
    EXPECT_FALSE(listens(cx, stage, "mouseUp"));
  })) << run_.lastError();
}

}  // namespace
}  // namespace qz
