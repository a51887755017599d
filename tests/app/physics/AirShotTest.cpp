// The air-shot game in a running application: the sling's ring and dots against the world's flight, the split
// wheel's fans, the contact rules, the opponent's ratio and its trace lines, the end of a game and fifty games
// that leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/AirShotAI.h"
#include "app/AirShotFlyingTarget.h"
#include "app/PhysxAirShot.h"
#include "app/ProgressBar.h"
#include "app/SlingAirShot.h"
#include "app/physics/PhysicsGames.h"
#include "app/physics/PhysicsWorld.h"
#include "support/app/AppSuite.h"

namespace qz {
namespace {

using namespace physics_test;
using physics::GameWorld;

void asEnable(as::AppSettingsClass s) { s.enableAirShot(); }
as::PhysxAirShot asLayer(ScriptObject* main) { return screenOf(main).mPhysxAirShot(); }
GameWorld& asWorld(as::PhysxAirShot p) { return *GameWorld::of(p.mWorld()); }
b2Body* asBird(as::PhysxAirShot p, int32_t slot) {
  GameWorld& w = asWorld(p);
  return slot >= 0 && size_t(slot) < w.birds.size() ? w.body(w.birds[size_t(slot)]) : nullptr;
}
size_t asBirds(as::PhysxAirShot p) {
  size_t n = 0;
  for (uint32_t b : asWorld(p).birds) n += b != 0;
  return n;
}

class AirShotTest : public AppSuite {
 protected:
  void start(uint32_t level = 0) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      startLevel(cx, main, asEnable, level);
      asLayer(main).mSling().reloadBird();
    })) << run_.lastError();
  }
  void stop() {
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { screenOf(main).stopGame(); })) << run_.lastError();
  }
};

// The ring: a pull beyond 145 pixels stops on it, one inside 30 is pushed out to it, the centre itself goes 30 to
// the right; the release fires at 0.1 m/s per pixel of pull, away from it.
TEST_F(AirShotTest, SlingRingDotsAndReleaseVelocity) {
  struct Pull {
    const char* what;
    double x, y;           // where the finger goes
    double birdX, birdY;   // where the bird then stands
    double vx, vy;         // the release velocity
  };
  const Pull pulls[] = {
      {"largest pull straight down", 640, 900, 640, 770, 0, -14.5},
      {"a tap without movement", 640, 655, 640, 655, 0, -3},
      {"the sling centre", 640, 625, 670, 625, -3, 0},
      {"100 to the left", 540, 625, 540, 625, 10, 0},
  };
  for (const Pull& p : pulls) {
    start();
    ASSERT_TRUE(replay(run_, "1 down 640 655\n2 move " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n", 3));
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::SlingAirShot s = asLayer(main).mSling();
      EXPECT_DOUBLE_EQ(num(cx, s.mBirdInSling(), "x"), p.birdX) << p.what;
      EXPECT_DOUBLE_EQ(num(cx, s.mBirdInSling(), "y"), p.birdY) << p.what;
      // With no gravity the dots lie on the line from the centre away from the pull, 8 steps apart.
      int n = 1;
      for (ScriptObject* d : {s.mDot0(), s.mDot1(), s.mDot2(), s.mDot3(), s.mDot4(), s.mDot5(), s.mDot6(),
                              s.mDot7(), s.mDot8()}) {
        EXPECT_TRUE(visible(cx, d));
        EXPECT_NEAR(num(cx, d, "x"), 640 + p.vx * 8 * n / 60 * 30 - 2, 0.051) << p.what << " dot " << n;  // positions are kept in twips
        EXPECT_NEAR(num(cx, d, "y"), 625 + p.vy * 8 * n / 60 * 30 - 2, 0.051) << p.what << " dot " << n;  // positions are kept in twips
        ++n;
      }
    })) << run_.lastError();
    ASSERT_TRUE(replay(run_, "1 up " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n", 1));
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      as::PhysxAirShot layer = asLayer(main);
      b2Body* bird = asBird(layer, layer.mLastFiredBirdIndex());
      ASSERT_NE(bird, nullptr) << p.what;
      EXPECT_NEAR(bird->GetLinearVelocity().x, p.vx, 1e-5) << p.what;
      EXPECT_NEAR(bird->GetLinearVelocity().y, p.vy, 1e-5) << p.what;
      // The world's flight runs parallel to the dots: after 8 n steps the bird is where the dot n is, shifted
      // by where the bird was let go.
      b2Vec2 start = bird->GetPosition();
      int taken = int(std::lround(std::hypot(start.x - p.birdX / 30, start.y - p.birdY / 30) /
                                  (std::hypot(p.vx, p.vy) / 60)));
      for (int step = taken; step < 24; ++step) layer.updateWorld(nullptr);
      if (asBird(layer, layer.mLastFiredBirdIndex()) == bird) {
        EXPECT_NEAR(bird->GetPosition().x * 30, p.birdX + p.vx * 24 / 60 * 30, 0.01) << p.what;
        EXPECT_NEAR(bird->GetPosition().y * 30, p.birdY + p.vy * 24 / 60 * 30, 0.01) << p.what;
      }
    })) << run_.lastError();
    stop();
  }
}

// The wheel: the first press fans the fired bird into three along the chosen direction at 1.414 times its speed,
// the second fans each of those; a press before any shot does nothing.
TEST_F(AirShotTest, SplitWheelFansOutThreeThenNine) {
  start();
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxAirShot p = asLayer(main);
    p.onSplitWheelOButtonClick();
    EXPECT_EQ(p.mSplitUseCount(), 0);
    EXPECT_EQ(asBirds(p), 0u);
    // A shot fired upwards at 5 m/s from the middle of the screen.
    p.mLastFiredBirdIndex(int32_t(p.createBird(640.0 / 30, 400.0 / 30, 0, -5)));
    p.mSplitUseCount(0);
    b2Body* fired = asBird(p, p.mLastFiredBirdIndex());
    b2Vec2 at = fired->GetPosition();
    p.onSplitWheelOButtonClick();  // east
    EXPECT_EQ(p.mSplitUseCount(), 1);
    EXPECT_EQ(asBirds(p), 3u);
    EXPECT_NEAR(fired->GetLinearVelocity().x, 1.414 * 5, 1e-5);
    EXPECT_NEAR(fired->GetLinearVelocity().y, 0, 1e-6);
    struct Piece {
      int32_t slot;
      double side;
    };
    for (Piece piece : {Piece{p.mLastSplitBirdIndex1(), 1}, Piece{p.mLastSplitBirdIndex2(), -1}}) {
      b2Body* b = asBird(p, piece.slot);
      ASSERT_NE(b, nullptr);
      EXPECT_NEAR(b->GetPosition().x - at.x, 0.9 * std::cos(M_PI / 4), 1e-5);
      EXPECT_NEAR(b->GetPosition().y - at.y, piece.side * 0.9 * std::sin(M_PI / 4), 1e-5);
      b2Vec2 v = b->GetLinearVelocity();
      EXPECT_NEAR(std::hypot(v.x, v.y), 1.414 * 5, 1e-4);
      EXPECT_NEAR(std::atan2(v.y, v.x), piece.side * M_PI / 18, 1e-5);
    }
    p.onSplitWheelNButtonClick();
    EXPECT_EQ(p.mSplitUseCount(), 2);
    EXPECT_EQ(asBirds(p), 9u);
    p.onSplitWheelSButtonClick();
    EXPECT_EQ(asBirds(p), 9u);
  })) << run_.lastError();
  run_.tick(2);
  run_.writeFrame("airshot_split");
  stop();
}

// The end-of-shot rule: without a split the fired bird's removal ends the shot; after one split all three must go.
TEST_F(AirShotTest, ShotEndsWhenItsBirdsAreGone) {
  start();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxAirShot p = asLayer(main);
    as::GameView gv = screenOf(main);
    // A bird leaving on the left ends the shot on the next frame.
    gv.showSplitBirdWheel();
    p.mLastFiredBirdIndex(int32_t(p.createBird(10.0 / 30, 600.0 / 30, -20, 0)));
    p.mSplitUseCount(0);
    for (int f = 0; f < 8; ++f) p.updateWorld(nullptr);
    EXPECT_FALSE(visible(cx, gv.mBtnSplitBirdN()));
    // After a split: the fired bird and one piece go first, the wheel stays until the last piece goes.
    gv.showSplitBirdWheel();
    p.mLastFiredBirdIndex(int32_t(p.createBird(640.0 / 30, 400.0 / 30, 0, -1)));
    p.mSplitUseCount(0);
    p.onSplitWheelNButtonClick();
    GameWorld& w = asWorld(p);
    w.birdsToRemove = {uint32_t(p.mLastFiredBirdIndex()), uint32_t(p.mLastSplitBirdIndex1())};
    p.updateWorld(nullptr);
    EXPECT_TRUE(visible(cx, gv.mBtnSplitBirdO()));
    w.birdsToRemove = {uint32_t(p.mLastSplitBirdIndex2()), uint32_t(p.mLastSplitBirdIndex2())};
    p.updateWorld(nullptr);
    EXPECT_FALSE(visible(cx, gv.mBtnSplitBirdO()));
    // Freed slots are taken again lowest first.
    EXPECT_EQ(p.createBird(1, 1, 0, 0), 0u);
  })) << run_.lastError();
  stop();
}

// What a bird meets: the plank destroys the target once however many birds touch it, the box only bounces, the
// floor takes the bird; a target that flies out on the right is sent again at once and counts nothing.
TEST_F(AirShotTest, ContactRulesAndTheTargetsFlight) {
  start();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxAirShot p = asLayer(main);
    as::AirShotFlyingTarget t = p.mFlyingTarget();
    GameWorld& w = asWorld(p);
    for (int f = 0; f < 90; ++f) p.updateWorld(nullptr);  // the target flies in
    ASSERT_TRUE(t.mLaunched());
    // Two birds onto the plank in the same step, and one into the floor.
    b2Body* plank = w.body(t.mTargetCore());
    int32_t progress = screenOf(main).mProgressBar().mProgress();
    p.mAI().onBirdLaunch();
    uint32_t a = p.createBird(plank->GetPosition().x - 0.2, plank->GetPosition().y, 0, 0);
    uint32_t b = p.createBird(plank->GetPosition().x + 0.2, plank->GetPosition().y, 0, 0);
    uint32_t c = p.createBird(640.0 / 30, 785.0 / 30, 0, 0);
    p.updateWorld(nullptr);
    EXPECT_TRUE(p.mRemoveTarget());
    EXPECT_EQ(p.mAI().mNumHits(), 1);
    p.updateWorld(nullptr);
    EXPECT_EQ(w.birds[a], 0u);
    EXPECT_EQ(w.birds[b], 0u);
    EXPECT_EQ(w.birds[c], 0u);
    EXPECT_FALSE(t.mLaunched());
    // A bird on the parked target's plank is removed and counts nothing.
    plank = w.body(t.mTargetCore());
    uint32_t d = p.createBird(plank->GetPosition().x, plank->GetPosition().y, 0, 0);
    p.updateWorld(nullptr);
    EXPECT_EQ(p.mAI().mNumHits(), 1);
    (void)d;
    EXPECT_EQ(screenOf(main).mProgressBar().mProgress(), progress) << "the step is filled when the blast ends";
    (void)cx;
  })) << run_.lastError();
  run_.tick(35);  // the blast ends and the next target is sent
  run_.writeFrame("airshot_target");
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxAirShot p = asLayer(main);
    EXPECT_EQ(screenOf(main).mProgressBar().mProgress(), 1);
    EXPECT_TRUE(p.mFlyingTarget().mLaunched());
    // Out on the right: parked and sent again in the same frame, nothing counted.
    b2Body* box = asWorld(p).body(p.mFlyingTarget().mTarget());
    box->SetTransform(b2Vec2(float((p.mBirdMaxX() + 60) / 30), box->GetPosition().y), box->GetAngle());
    p.updateWorld(nullptr);
    p.updateWorld(nullptr);
    EXPECT_TRUE(p.mFlyingTarget().mLaunched());
    EXPECT_LT(num(cx, p.mFlyingTarget().mTargetImage(), "x"), 0);
    EXPECT_EQ(screenOf(main).mProgressBar().mProgress(), 1);
  })) << run_.lastError();
  stop();
}

// The opponent's ratio of hits per bird and its two trace lines; speed and spin stay within their bounds.
TEST_F(AirShotTest, OpponentAdaptsToHitsPerBird) {
  start(0);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::AirShotAI ai = asLayer(main).mAI();
    EXPECT_DOUBLE_EQ(ai.mTargetLaunchToHitRatio(), 0.67);
    EXPECT_NEAR(ai.mCurrentSpeed(), 2.69, 1e-9);
    EXPECT_NEAR(ai.mCurrentRotationSpeed(), 1.085, 1e-9);
    size_t before = run_.log().size();
    ai.onBirdLaunch();  // missed
    EXPECT_NE(run_.log().find("Make game easier 0<0.67", before), std::string::npos) << run_.log().substr(before);
    ai.onTargetHit();
    EXPECT_NE(run_.log().find("Make game harder1>0.67", before), std::string::npos) << run_.log().substr(before);
    // Ten hits, then ten misses: 0.8 x 0 + 0.2 x 10 / 20.
    ai.prepare();
    for (int i = 0; i < 10; ++i) {
      ai.onBirdLaunch();
      ai.onTargetHit();
    }
    for (int i = 0; i < 10; ++i) ai.onBirdLaunch();
    EXPECT_NEAR(ai.mCurrentLaunchToHitRatio(), 0.1, 1e-12);
    for (int i = 0; i < 200; ++i) {
      if (i % 3 == 0) ai.onTargetHit();
      ai.onBirdLaunch();
      EXPECT_GE(ai.mCurrentSpeed(), 1);
      EXPECT_LE(ai.mCurrentSpeed(), 14);
      EXPECT_GE(ai.mCurrentRotationSpeed(), 0.5);
      EXPECT_LE(ai.mCurrentRotationSpeed(), 5);
    }
  })) << run_.lastError();
  stop();
  // The level table's ratios.
  for (uint32_t level : {5u, 14u}) {
    start(level);
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      EXPECT_NEAR(asLayer(main).mAI().mTargetLaunchToHitRatio(), 0.67 - 0.03 * level, 1e-12) << level;
    }));
    stop();
  }
}

// With the progress bar one step short, the last hit ends the game with the won panel 2 seconds later.
TEST_F(AirShotTest, LastHitWinsTheGame) {
  start();
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxAirShot p = asLayer(main);
    as::ProgressBar bar = screenOf(main).mProgressBar();
    while (bar.mProgress() < bar.mNumOfTasks() - 1) bar.questionAnswered();
    for (int f = 0; f < 90; ++f) p.updateWorld(nullptr);
    b2Body* plank = asWorld(p).body(p.mFlyingTarget().mTargetCore());
    p.createBird(plank->GetPosition().x, plank->GetPosition().y, 0, 0);
    p.updateWorld(nullptr);
    EXPECT_TRUE(p.mRemoveTarget());
  })) << run_.lastError();
  run_.tick(35);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxAirShot p = asLayer(main);
    EXPECT_FALSE(listens(cx, p, "enterFrame"));
    EXPECT_FALSE(p.mFlyingTarget().mLaunched()) << "no target after the last";
  })) << run_.lastError();
  run_.tick(125);
  run_.writeFrame("airshot_won");
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    EXPECT_TRUE(visible(cx, screenOf(main).mYouWonPanel()));
    setPublic(cx, objectToValue(screenOf(main).mYouWonPanel().raw()), "visible", kFalseValue);
  })) << run_.lastError();
}

// Fifty games, with birds in flight and the target hit: the world keeps its target, floor and joint, the pool
// empties, no listener stays and the layer ends with the children it began with.
TEST_F(AirShotTest, FiftyGamesLeaveNothingBehind) {
  int32_t shown = 0;
  size_t bodies = 0, joints = 0;
  start();
  stop();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    shown = children(cx, asLayer(main));
    bodies = asWorld(asLayer(main)).bodyCount();
    joints = asWorld(asLayer(main)).jointCount();
  })) << run_.lastError();
  for (int game = 0; game < 50; ++game) {
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      screenOf(main).mCurrentGameLevel(uint32_t(game % 15));
      screenOf(main).restart();
      as::PhysxAirShot p = asLayer(main);
      p.mSling().reloadBird();
      for (int f = 0; f < 30; ++f) p.updateWorld(nullptr);
      b2Body* plank = asWorld(p).body(p.mFlyingTarget().mTargetCore());
      p.createBird(plank->GetPosition().x, plank->GetPosition().y, 0, 0);
      p.mLastFiredBirdIndex(int32_t(p.createBird(20, 20, 1, -1)));
      p.onSplitWheelNButtonClick();
      p.createBird(20, 26, 0, 1);
      for (int f = 0; f < 6; ++f) p.updateWorld(nullptr);
      screenOf(main).stopGame();
    })) << run_.lastError();
  }
  run_.tick(40);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxAirShot p = asLayer(main);
    EXPECT_EQ(asWorld(p).bodyCount(), bodies);
    EXPECT_EQ(asWorld(p).jointCount(), joints);
    EXPECT_EQ(asBirds(p), 0u);
    EXPECT_EQ(children(cx, p), shown);
    EXPECT_FALSE(listens(cx, p, "enterFrame"));
    ScriptObject* stage = valueObject(getPublic(cx, objectToValue(main), "stage"));
    EXPECT_FALSE(listens(cx, stage, "mouseMove"));
    EXPECT_FALSE(listens(cx, p.mSling().mBirdInSling(), "mouseDown"));
  })) << run_.lastError();
}

}  // namespace
}  // namespace qz
