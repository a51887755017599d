// The base sling-and-carts game in a running application: aiming against the world's real flight, launching and
// splitting from replayed input, the contact rules, the opponent's level table and its end of a game, and starting
// and stopping many games without leaving bodies, listeners or pictures behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/AI.h"
#include "app/FlyingTarget.h"
#include "app/Physx.h"
#include "app/PhysxCart.h"
#include "app/Sling.h"
#include "app/YouLost.h"
#include "app/YouWon.h"
#include "app/physics/PhysicsWorld.h"
#include "app/physics/PhysicsGames.h"
#include "support/app/AppSuite.h"

namespace qz {
namespace {

using namespace physics_test;
using physics::GameWorld;

void bgEnableShot(as::AppSettingsClass s) { s.enableMathShot(); }
as::Physx bgLayer(ScriptObject* main) { return screenOf(main).mPhysx(); }
GameWorld& bgWorld(as::Physx p) { return *GameWorld::of(p.mWorld()); }

class BaseGameTest : public AppSuite {
 protected:
  // A fresh game of `level`, with a bird loaded as after a right answer. The progress is a new child's: stars an
  // earlier test of the suite won or set would make the carts faster.
  void start(uint32_t level = 0) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::Main(main).mGameEngine().resetGameProgress(false);
      startLevel(cx, main, bgEnableShot, level);
      bgLayer(main).mSling().reloadBird();
    })) << run_.lastError();
  }
  void stop() {
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { screenOf(main).stopGame(); })) << run_.lastError();
  }
};

// The nine dots stand where the world's integrator puts the bird after 20, 30, ... 100 steps, whatever the pull.
TEST_F(BaseGameTest, AimingDotsFollowTheBirdsRealFlight) {
  struct Pull {
    double x, y;
  };
  for (Pull pull : {Pull{100, 690}, Pull{140, 600}, Pull{60, 650}}) {
    start();
    // Down and moves only: the dots show while the finger is down.
    ASSERT_TRUE(replay(run_, "1 down 150 650\n2 move 120 670\n3 move " + std::to_string(pull.x) + " " +
                                 std::to_string(pull.y) + "\n",
                       4));
    std::vector<std::pair<double, double>> dots;
    double bx = 0, by = 0;
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::Sling s = bgLayer(main).mSling();
      bx = num(cx, s.mBirdInSling(), "x");
      by = num(cx, s.mBirdInSling(), "y");
      for (ScriptObject* d : {s.mDot0(), s.mDot1(), s.mDot2(), s.mDot3(), s.mDot4(), s.mDot5(), s.mDot6(),
                              s.mDot7(), s.mDot8()}) {
        EXPECT_TRUE(visible(cx, d));
        dots.push_back({num(cx, d, "x"), num(cx, d, "y")});
      }
    })) << run_.lastError();
    // The bird stays inside the circle and never right of x 150.
    EXPECT_LE(bx, 150);
    EXPECT_LE(std::hypot(bx - 160, by - 650), 100 + 1e-9);
    ASSERT_TRUE(replay(run_, "1 up " + std::to_string(pull.x) + " " + std::to_string(pull.y) + "\n", 1));
    // The frames of the layer, without drawing: the bird's body after each step.
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      as::Physx p = bgLayer(main);
      GameWorld& w = bgWorld(p);
      b2Body* bird = w.body(w.birds[p.mSling().mLastFiredBirdIndex()]);
      ASSERT_NE(bird, nullptr);
      // Steps already taken: each adds g dt to the vertical velocity.
      double vy0 = (by - 650) * 0.38 * -0.5, g = 9.81, dt = 1.0 / 60;
      int taken = int(std::lround((bird->GetLinearVelocity().y - vy0) / (g * dt)));
      for (int n = taken; n <= 100; ++n) {
        if (n >= 20 && n % 10 == 0) {
          auto [dx, dy] = dots[size_t(n - 20) / 10];
          EXPECT_NEAR(bird->GetPosition().x * 30, dx, 0.05) << "step " << n << " pull " << pull.x << "," << pull.y;
          EXPECT_NEAR(bird->GetPosition().y * 30, dy, 0.05) << "step " << n << " pull " << pull.x << "," << pull.y;
        }
        p.updateWorld(nullptr);
        if (w.birds.empty() || w.birds[0] == 0) break;  // it met something
      }
    })) << run_.lastError();
    stop();
  }
}

// A launch, a second launch, then the split: the last fired bird turns into three and the button goes away.
TEST_F(BaseGameTest, LaunchesAndTheSplitFromReplayedInput) {
  start();
  ASSERT_TRUE(replay(run_, drag(150, 650, 80, 700), 8));
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::Physx p = bgLayer(main);
    EXPECT_EQ(p.mSling().mBirdsLaunchedSinceSplit(), 1);
    EXPECT_FALSE(visible(cx, screenOf(main).mBtnSplitBird()));
    EXPECT_FALSE(visible(cx, p.mSling().mBirdInSling()));
    p.mSling().reloadBird();
  })) << run_.lastError();
  ASSERT_TRUE(replay(run_, drag(150, 650, 70, 720), 8));
  size_t before = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::Physx p = bgLayer(main);
    EXPECT_TRUE(visible(cx, screenOf(main).mBtnSplitBird()));
    before = bgWorld(p).bodyCount();
    // The split bird flies on; two clones start three radii away, turned by 10 degrees either way.
    GameWorld& w = bgWorld(p);
    b2Body* last = w.body(w.birds[p.mSling().mLastFiredBirdIndex()]);
    b2Vec2 v = last->GetLinearVelocity();
    p.onSplitBirdButtonClick();
    EXPECT_EQ(w.bodyCount(), before + 2);
    EXPECT_FALSE(visible(cx, screenOf(main).mBtnSplitBird()));
    double speed = std::hypot(v.x, v.y), heading = std::atan2(v.y, v.x);
    int clones = 0;
    for (uint32_t h : w.birds) {
      b2Body* b = w.body(h);
      if (!b || b == last) continue;
      b2Vec2 c = b->GetLinearVelocity();
      if (std::hypot(b->GetPosition().x - last->GetPosition().x, b->GetPosition().y - last->GetPosition().y) > 1)
        continue;  // the first bird, far away by now
      ++clones;
      EXPECT_NEAR(std::hypot(c.x, c.y), speed, 1e-4);
      EXPECT_NEAR(std::fabs(std::remainder(std::atan2(c.y, c.x) - heading, 2 * M_PI)), M_PI / 18, 1e-4);
    }
    EXPECT_EQ(clones, 2);
  })) << run_.lastError();
  run_.writeFrame("base_split");
  stop();
}

// Removing the last fired bird hides the split-bird button, removing an older one does not; a split with no bird
// in flight does nothing.
TEST_F(BaseGameTest, SplitButtonFollowsTheLastFiredBird) {
  start();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::Physx p = bgLayer(main);
    as::Sling s = p.mSling();
    GameWorld& w = bgWorld(p);
    as::GameView gv = screenOf(main);
    size_t before = w.bodyCount();
    s.cloneLastFiredBird();
    EXPECT_EQ(w.bodyCount(), before) << "no bird in flight";
    uint32_t older = s.createBird(3, 5, 1, -1);
    s.mLastFiredBirdIndex(s.createBird(4, 5, 1, -1));
    gv.showSplitBirdButton();
    w.birdsToRemove = {older, older};
    p.updateWorld(nullptr);
    EXPECT_TRUE(visible(cx, gv.mBtnSplitBird())) << "an older bird";
    EXPECT_EQ(w.birds[older], 0u);
    w.birdsToRemove = {s.mLastFiredBirdIndex()};
    p.updateWorld(nullptr);
    EXPECT_FALSE(visible(cx, gv.mBtnSplitBird())) << "the last fired bird";
    s.cloneLastFiredBird();
    EXPECT_EQ(w.bodyCount(), before) << "the last fired bird is gone";
    // Freed slots are taken again, lowest first.
    EXPECT_EQ(s.createBird(3, 5, 0, 0), std::min(older, s.mLastFiredBirdIndex()));
  })) << run_.lastError();
  stop();
}

// What a bird meets decides its fate: a target is a hit, the floor and a cart body a poof, the base nothing.
TEST_F(BaseGameTest, ContactRulesByWhatTheBirdMeets) {
  struct Case {
    const char* what;
    double x, y;           // where the bird starts, pixels
    double vx, vy;         // m/s
    bool removed, hit;
  };
  const Case cases[] = {
      {"target of cart 1", 0, 0, 0, 0, true, true},
      {"floor", 600, 770, 0, 3, true, false},
      {"base sensor", 148, 700, 0.5, 0, false, false},
  };
  for (const Case& c : cases) {
    start();
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::Physx p = bgLayer(main);
      GameWorld& w = bgWorld(p);
      double x = c.x, y = c.y, vx = c.vx;
      for (int f = 0; f < 30; ++f) p.updateWorld(nullptr);  // the cart settles on its wheels
      if (c.hit) {
        // Just left of the running cart's target, flying into it.
        b2Body* target = w.body(p.mCart1().mTarget());
        x = target->GetPosition().x * 30 - 40;
        y = target->GetPosition().y * 30;
        vx = 6;
      }
      uint32_t slot = p.mSling().createBird(x / 30, y / 30, vx, c.vy);
      ScriptObject* image = w.data(w.birds[slot])->image;
      for (int i = 0; i < 20 && w.birds[slot] != 0; ++i) p.updateWorld(nullptr);
      EXPECT_EQ(w.birds[slot] == 0, c.removed) << c.what;
      EXPECT_EQ(p.mAI().mCartsDestroyed(), c.hit ? 1 : 0) << c.what;
      // A removed bird leaves a blast or a poof on top; a bird that flies on stays the top child.
      ScriptValue top = callPublic(cx, objectToValue(p), "getChildAt", {cx.box(children(cx, p) - 1)});
      EXPECT_EQ(top == objectToValue(image), !c.removed) << c.what;
      EXPECT_EQ(callPublic(cx, objectToValue(p), "contains", {objectToValue(image)}) == kTrueValue, !c.removed);
      if (c.hit) {
        // During the evaluation cart 1 is sent again at once.
        EXPECT_EQ(p.mAI().mEvaluationCount(), 1);
        EXPECT_NEAR(p.mCart1().getXPosition(), p.mAI().mCartStartPosition(), 1);
      }
    })) << run_.lastError();
    stop();
  }
}

// A new game's first cart sets off from rest, not at the speed the last game's cart had when that game ended.
TEST_F(BaseGameTest, ANewGamesCartSetsOffFromRest) {
  start();
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::Physx p = bgLayer(main);
    for (int f = 0; f < 200; ++f) p.updateWorld(nullptr);
    EXPECT_LT(bgWorld(p).body(p.mCart1().mCartBody())->GetLinearVelocity().x, -0.5f) << "the cart runs";
  })) << run_.lastError();
  stop();
  start();
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::Physx p = bgLayer(main);
    GameWorld& w = bgWorld(p);
    for (uint32_t handle : {p.mCart1().mCartBody(), p.mCart1().mLeftWheel(), p.mCart1().mRightWheel()}) {
      EXPECT_FLOAT_EQ(w.body(handle)->GetLinearVelocity().x, 0) << handle;
      EXPECT_FLOAT_EQ(w.body(handle)->GetAngularVelocity(), 0) << handle;
    }
  })) << run_.lastError();
  stop();
}

// A cart sent back to its start goes there whole: its wheels and target keep their places on it rather than stay
// where it was and drag it back.
TEST_F(BaseGameTest, ACartMovedTakesItsWheelsAndTargetAlong) {
  start();
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::Physx p = bgLayer(main);
    as::PhysxCart cart = p.mCart1();
    GameWorld& w = bgWorld(p);
    for (int f = 0; f < 200; ++f) p.updateWorld(nullptr);
    auto offset = [&](uint32_t part) {
      return (w.body(part)->GetPosition().x - w.body(cart.mCartBody())->GetPosition().x) * 30;
    };
    const double before[] = {offset(cart.mLeftWheel()), offset(cart.mRightWheel()), offset(cart.mTarget())};
    ASSERT_LT(cart.getXPosition(), p.mAI().mCartStartPosition() - 50) << "the cart ran";
    cart.setXPosition(p.mAI().mCartStartPosition());
    const double after[] = {offset(cart.mLeftWheel()), offset(cart.mRightWheel()), offset(cart.mTarget())};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i], 1e-3) << i;
    p.updateWorld(nullptr);
    EXPECT_NEAR(cart.getXPosition(), p.mAI().mCartStartPosition(), 1);
  })) << run_.lastError();
  stop();
}

// The level table: carts, speeds, armour and aggression by level and stars (the level 14 ignores the stars).
TEST_F(BaseGameTest, OpponentFollowsItsLevelTable) {
  struct Row {
    uint32_t level;
    int32_t stars;
    int32_t carts;
    double minSpeed, maxSpeed;
    int32_t minDefence, maxDefence;
    double aggression;
  };
  const Row rows[] = {
      {0, 0, 20, -1.8, -5, 0, 5, 40},      {0, 3, 23, -2.1, -5.375, 0, 5, 42},
      {7, 0, 27, -1.8, -5.875, 1, 6, 47},  {7, 3, 30, -2.1, -6.25, 2, 6, 49},
      {13, 0, 33, -1.8, -6.625, 3, 7, 53}, {13, 3, 36, -2.1, -7, 4, 7, 55},
      {5, 1, 26, -1.9, -5.75, 1, 6, 46},   {5, 2, 27, -2, -5.875, 1, 6, 47},
      {14, 0, 36, -3, -7, 4, 8, 55},       {14, 3, 36, -3, -7, 4, 8, 55},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::GameEngine engine = as::Main(main).mGameEngine();
      // Stars of the level in the range the game's configuration selects, as the level map records them.
      startLevel(cx, main, bgEnableShot, r.level);
      screenOf(main).stopGame();
      ScriptValue ranges = cx.at(getPublic(cx, engine.value(), "mGameProgress"), uint32_t(engine.mGameTaskRange()));
      ScriptValue record = cx.at(cx.at(ranges, uint32_t(engine.mGameTaskType())), r.level);
      cx.setAt(record, as::GameEngine::NUMBER_OF_STARS, r.stars);
      startLevel(cx, main, bgEnableShot, r.level);
      as::AI ai = bgLayer(main).mAI();
      ASSERT_EQ(engine.getLevelNumberOfStars(r.level), r.stars);
      EXPECT_EQ(ai.mConfigNumberOfAttackingCarts(), r.carts) << r.level << "/" << r.stars;
      EXPECT_DOUBLE_EQ(ai.mMinimunCartSpeed(), r.minSpeed) << r.level << "/" << r.stars;
      EXPECT_DOUBLE_EQ(ai.mConfigCartMaxSpeed(), r.maxSpeed) << r.level << "/" << r.stars;
      EXPECT_EQ(ai.mMinimunCartDefence(), r.minDefence) << r.level << "/" << r.stars;
      EXPECT_EQ(ai.mConfigCartMaxDefence(), r.maxDefence) << r.level << "/" << r.stars;
      EXPECT_DOUBLE_EQ(ai.mConfigAgressionLevel(), r.aggression) << r.level << "/" << r.stars;
      // The first cart leaves with the slowest speed and the weakest armour.
      EXPECT_DOUBLE_EQ(ai.mCurrentCartSpeed(), r.minSpeed);
      EXPECT_EQ(bgLayer(main).mCart1().mCurrentDefenceLevel(), r.minDefence);
      screenOf(main).stopGame();
    })) << run_.lastError();
  }
}

// Adaptation keeps speed and armour within the level's bounds, and three fast hits space the carts 150 apart.
TEST_F(BaseGameTest, AdaptationStaysWithinTheLevelsBounds) {
  start(7);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::Physx p = bgLayer(main);
    as::AI ai = p.mAI();
    GameWorld& w = bgWorld(p);
    for (int hit = 0; hit < 30; ++hit) {
      // A hit on the target of the first running cart, as the contact rules record it.
      if (ai.mCart1Running()) ai.mTarget1Hit(true);
      else if (ai.mCart2Running()) ai.mTarget2Hit(true);
      else if (ai.mCart3Running()) ai.mTarget3Hit(true);
      for (int f = 0; f < 6; ++f) p.updateWorld(nullptr);
      if (hit == 2) {
        EXPECT_TRUE(ai.mEvaluationCompleted());
        EXPECT_EQ(ai.mCartDistance(), 150);
      }
      EXPECT_LE(ai.mCurrentDefence(), ai.mConfigCartMaxDefence());
      EXPECT_GE(ai.mCurrentDefence(), ai.mMinimunCartDefence());
      EXPECT_GT(ai.mCurrentCartSpeed(), ai.mConfigCartMaxSpeed() - 0.5);
      EXPECT_LT(ai.mCurrentCartSpeed(), ai.mMinimunCartSpeed() + 0.8);
      // One defence block per armed cart at most.
      EXPECT_LE(w.bodyCount(), 15u + 3u);
      if (p.mGameOverWon()) break;
    }
  })) << run_.lastError();
  stop();
}

// The last needed hit wins, a cart past x 235 loses; each panel comes 2 seconds later, the sling shows only when won.
TEST_F(BaseGameTest, WonAndLostPanelsAfterTheirDelay) {
  for (bool won : {true, false}) {
    start();
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      as::Physx p = bgLayer(main);
      if (won) {
        p.mAI().mCartsDestroyed(p.mAI().mConfigNumberOfAttackingCarts() - 1);
        p.mAI().mTarget1Hit(true);
      } else {
        // Nobody shoots: frames of the layer, without drawing, until the first cart reaches the base line.
        for (int f = 0; f < 6000 && !p.mGameOverLost(); ++f) p.updateWorld(nullptr);
        EXPECT_TRUE(p.mGameOverLost());
        EXPECT_LT(p.mAI().mCart1CurrentPos(), 235);


      }
    })) << run_.lastError();
    run_.tick(10);
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = screenOf(main);
      EXPECT_FALSE(listens(cx, gv.mPhysx(), "enterFrame")) << "the game stopped";
      EXPECT_FALSE(visible(cx, gv.mYouWonPanel()));
      EXPECT_FALSE(visible(cx, gv.mYouLostPanel()));
      EXPECT_EQ(visible(cx, gv.mPhysx().mImgSling()), won);
    })) << run_.lastError();
    run_.tick(125);
    run_.writeFrame(won ? "base_won" : "base_lost");
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::GameView gv = screenOf(main);
      EXPECT_EQ(visible(cx, gv.mYouWonPanel()), won);
      EXPECT_EQ(visible(cx, gv.mYouLostPanel()), !won);
      setPublic(cx, objectToValue(won ? gv.mYouWonPanel().raw() : gv.mYouLostPanel().raw()), "visible",
                kFalseValue);
    })) << run_.lastError();
  }
}

// Fifty games started and stopped, with birds in flight and explosions running: the world keeps its fifteen
// bodies and nine joints besides the carts' defence blocks, no listener stays, and the layer ends with the
// children it began with.
TEST_F(BaseGameTest, FiftyGamesLeaveNothingBehind) {
  // What the layer shows besides the defence blocks, counted after a first game stopped: a bird an earlier test of
  // the suite left in flight is gone by then.
  int32_t shown = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    startLevel(cx, main, bgEnableShot, 0);
    screenOf(main).stopGame();
  })) << run_.lastError();
  run_.tick(40);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::Physx p = bgLayer(main);
    shown = children(cx, p) - int32_t(p.mCart1().mDefenceSet() + p.mCart2().mDefenceSet() + p.mCart3().mDefenceSet());
  })) << run_.lastError();
  for (int game = 0; game < 50; ++game) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      // The screen's restart starts the same level again, as the result panels' button does.
      screenOf(main).mCurrentGameLevel(uint32_t(game % 16));
      screenOf(main).restart();
      as::Physx p = bgLayer(main);
      p.mSling().reloadBird();
      // One bird into the floor, one into cart 1's target, one still in flight.
      p.mSling().createBird(20, 25, 0, 3);
      b2Body* target = bgWorld(p).body(p.mCart1().mTarget());
      p.mSling().createBird(target->GetPosition().x - 1.3, target->GetPosition().y, 6, 0);
      p.mSling().createBird(10, 10, 1, -1);
      for (int f = 0; f < 12; ++f) p.updateWorld(nullptr);
      EXPECT_GE(children(cx, p), shown + 2) << "explosions and a bird";
    })) << run_.lastError();
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { screenOf(main).stopGame(); }));
  }
  run_.tick(40);  // the explosions of the last games end
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::Physx p = bgLayer(main);
    GameWorld& w = bgWorld(p);
    size_t blocks = size_t(p.mCart1().mDefenceSet()) + p.mCart2().mDefenceSet() + p.mCart3().mDefenceSet();
    EXPECT_EQ(w.bodyCount(), 15 + blocks);
    EXPECT_EQ(w.jointCount(), 9 + blocks);
    for (uint32_t bird : w.birds) EXPECT_EQ(bird, 0u);
    EXPECT_TRUE(w.birdsToRemove.empty());
    EXPECT_EQ(children(cx, p), shown + int32_t(blocks));
    EXPECT_FALSE(listens(cx, p, "enterFrame"));
    ScriptObject* stage = valueObject(getPublic(cx, objectToValue(main), "stage"));
    EXPECT_FALSE(listens(cx, stage, "mouseMove"));
    EXPECT_FALSE(listens(cx, stage, "mouseUp"));
    EXPECT_FALSE(listens(cx, p.mSling().mBirdInSling(), "mouseDown"));
  })) << run_.lastError();
}

}  // namespace
}  // namespace qz
