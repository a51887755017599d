// The trick-shot game in a running application: the guided first level and its bar that snaps to the asked angle,
// bars turned by replayed touches, aiming dots against the world's real flight, the overlap test and the levels by
// progress, shots played to their ends (misses, the pause after the third, a hit, the won panel), repeatable
// scenes and frames, and many games started and stopped without leaving bodies, listeners or pictures behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/PhysxTrickShot.h"
#include "app/ProgressBar.h"
#include "app/SlingTrickShot.h"
#include "app/YouWon.h"
#include "app/physics/PhysicsGames.h"
#include "app/physics/PhysicsWorld.h"
#include "host/ios/AppController.h"
#include "host/ios/StageSurface.h"
#include "support/app/AppSuite.h"
#include "vm/builtins/math/MathClass.h"

namespace qz {
namespace {

using namespace physics_test;
using physics::GameWorld;

constexpr double kPi = 3.14159265358979323846;

void tsEnable(as::AppSettingsClass s) { s.enableTrickShot(); }
as::PhysxTrickShot tsLayer(ScriptObject* main) { return screenOf(main).mPhysxTrickShot(); }
GameWorld& tsWorld(as::PhysxTrickShot p) { return *GameWorld::of(p.mWorld()); }

std::vector<b2Body*> tsBodies(GameWorld& w, int32_t id) {
  std::vector<b2Body*> out;
  for (b2Body* b = w.world().GetBodyList(); b; b = b->GetNext()) {
    if (physics::userData(b) && physics::userData(b)->objectID == id) out.push_back(b);
  }
  return out;
}

void tsSeed(AotBody& cx, uint32_t seed) {
  auto* math = static_cast<MathClass*>(valueObject(cx.lex("Math"_name)));
  seedRandom(math->randomState(), seed);
}

// The bar angle in degrees folded into [0, 360).
double tsDegrees(const b2Body* bar) {
  double d = std::fmod(bar->GetAngle() * 180 / kPi, 360.0);
  return d < 0 ? d + 360 : d;
}

// A touch on a bar's axis 40 pixels from its centre, swept around the centre to `toDegrees`, then lifted.
std::string tsTurn(double cx, double cy, double fromDegrees, double toDegrees, int steps = 6) {
  auto at = [&](double deg, double r) {
    return std::to_string(cx + r * std::cos(deg * kPi / 180)) + " " +
           std::to_string(cy + r * std::sin(deg * kPi / 180));
  };
  std::string lines = "1 down " + at(fromDegrees, 40) + "\n";
  for (int i = 1; i <= steps; ++i) {
    lines += std::to_string(1 + i) + " move " + at(fromDegrees + (toDegrees - fromDegrees) * i / steps, 60) + "\n";
  }
  return lines + std::to_string(2 + steps) + " up " + at(toDegrees, 60) + "\n";
}

class TrickShotGameTest : public AppSuite {
 protected:
  // A fresh game; `guided` keeps the child's very first trick-shot game, else a later one. The suite's earlier
  // games leave their misses (a game's first level keeps them) and the guided bar's angle in the layer: gone.
  void start(bool guided, bool running = true) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::Main(main).mGameEngine().mFirstTrickShotCompleted(!guided);
      tsLayer(main).mNumberOfMissesSinceLevelCreated(0);
      tsLayer(main).mHintAngleSet(false);
      startLevel(cx, main, tsEnable, 0);
      // A right answer, as the screen takes it: the level, three shots, the board out of the way.
      if (running) screenOf(main).answerAccepted(true);
    })) << run_.lastError();
  }
  void stop() {
    // As the back button does after a guided game: the hint goes too.
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      screenOf(main).stopGame();
      screenOf(main).hideHint();
    })) << run_.lastError();
  }
  // An empty field (borders only) that counts as the level, the frame updates off: the test steps the layer.
  void emptyField() {
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      as::PhysxTrickShot p = tsLayer(main);
      p.destroyCurrentLevel();
      p.mLevelCreated(true);
      p.pausePhysics();
      EXPECT_EQ(tsWorld(p).bodyCount(), 3u);
    })) << run_.lastError();
  }
};

// The guided first level: the cup at (800, 300), one bar at (100, 600) turned to -45 degrees whose back picture
// asks for 55, the plate over the sling, and a world at rest until the first right answer.
TEST_F(TrickShotGameTest, GuidedFirstLevelIsFixedAndStill) {
  start(true, false);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    GameWorld& w = tsWorld(p);
    b2Body* target = w.body(p.mTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_NEAR(target->GetPosition().x * 30, 800, 1e-3);
    EXPECT_NEAR(target->GetPosition().y * 30, 300, 1e-3);
    EXPECT_TRUE(target->GetFixtureList()->IsSensor());
    std::vector<b2Body*> bars = tsBodies(w, as::PhysxTrickShot::OBJECT_ID_ROTATING_BLOCKER);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_NEAR(bars[0]->GetAngle() * 180 / kPi, -45, 1e-4);
    EXPECT_EQ(p.mNumActiveBars(), 1);
    EXPECT_TRUE(p.mBar01Active());
    EXPECT_NEAR(num(cx, p.mBar01(), "x"), 100, 0.05) << "the picture took its body's place";
    EXPECT_NEAR(num(cx, p.mBar01(), "rotation"), -45, 1e-3);
    EXPECT_NEAR(num(cx, p.mBar01Back(), "rotation"), 55, 1e-3);
    EXPECT_NEAR(physics::userData(bars[0])->oldAngle, 55, 1e-9);
    // The cup's walls and the plate, by their extents in pixels.
    struct Extent {
      double left, top, right, bottom;
    };
    std::vector<Extent> walls;
    for (b2Body* b : tsBodies(w, as::PhysxTrickShot::OBJECT_ID_BLOCKER)) {
      const auto* shape = static_cast<const b2PolygonShape*>(b->GetFixtureList()->GetShape());
      Extent e{1e9, 1e9, -1e9, -1e9};
      for (int i = 0; i < shape->m_count; ++i) {
        b2Vec2 v = b2Mul(b->GetTransform(), shape->m_vertices[i]);
        e = {std::min(e.left, v.x * 30.0), std::min(e.top, v.y * 30.0), std::max(e.right, v.x * 30.0),
             std::max(e.bottom, v.y * 30.0)};
      }
      walls.push_back(e);
      EXPECT_FLOAT_EQ(b->GetFixtureList()->GetRestitution(), 1);
      EXPECT_FLOAT_EQ(b->GetFixtureList()->GetFriction(), 0);
    }
    const Extent expected[] = {{460, 470, 820, 490},   // the plate, 10 pixels above the sling's ring
                               {773, 327, 827, 347},   // the cup's floor under the square
                               {827, 281, 847, 347},   // its right wall, from 8 below the square's top
                               {753, 281, 773, 347}};  // its left wall
    ASSERT_EQ(walls.size(), 4u);
    for (const Extent& e : expected) {
      bool found = false;
      for (const Extent& x : walls) {
        found = found || (std::fabs(x.left - e.left) < 0.01 && std::fabs(x.top - e.top) < 0.01 &&
                          std::fabs(x.right - e.right) < 0.01 && std::fabs(x.bottom - e.bottom) < 0.01);
      }
      EXPECT_TRUE(found) << e.left << "," << e.top << " to " << e.right << "," << e.bottom;
    }
    // 3 borders, the target, its 3 walls, the plate and the bar.
    EXPECT_EQ(w.bodyCount(), 9u);
    EXPECT_FALSE(listens(cx, p, "enterFrame")) << "shown still until the first right answer";
    screenOf(main).answerAccepted(true);
    EXPECT_TRUE(listens(cx, p, "enterFrame"));
    EXPECT_EQ(w.bodyCount(), 9u) << "the level stays";
    as::SlingTrickShot s = p.mSlingTrickShot();
    EXPECT_TRUE(visible(cx, s.mBirdInSling()));
    EXPECT_NEAR(num(cx, s.mBirdInSling(), "x"), 640 - 40 * std::cos(2.5), 0.05);
    EXPECT_NEAR(num(cx, s.mBirdInSling(), "y"), 640 + 40 * std::sin(2.5), 0.05);
    EXPECT_TRUE(listens(cx, p.mBar01(), "mouseDown")) << "the bars take touches from the reload on";
    EXPECT_TRUE(visible(cx, screenOf(main).mImgHint()));
    EXPECT_NEAR(num(cx, screenOf(main).mImgHint(), "x"), 180, 0.05) << "the hint points at the bar";
  })) << run_.lastError();
  // Grabbing the bird shows the model path.
  ASSERT_TRUE(replay(run_, "1 down 672 664\n", 2));
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::SlingTrickShot s = tsLayer(main).mSlingTrickShot();
    EXPECT_TRUE(visible(cx, s.mTrace0()));
    EXPECT_NEAR(num(cx, s.mTrace8(), "x"), 172.7, 0.05);
    EXPECT_NEAR(num(cx, s.mTrace8(), "y"), 566.7, 0.05);
    EXPECT_NEAR(num(cx, screenOf(main).mImgHint(), "x"), 840, 0.05);
    EXPECT_TRUE(visible(cx, s.mDot0()));
  })) << run_.lastError();
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { tsLayer(main).mSlingTrickShot().deactivateSling(); }));
  ASSERT_TRUE(replay(run_, "1 up 672 664\n", 2));
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { tsLayer(main).mSlingTrickShot().reloadBird(); }));
  // The guide rule at the end of each turn: within 5 degrees of 55 (or of 55 + 180) the bar snaps to 55.
  struct Turn {
    double to, after;
    bool set;
  };
  double from = -45;
  for (Turn t : {Turn{58, 55, true}, Turn{62, 62, false}, Turn{233, 55, true}, Turn{120, 120, false}}) {
    ASSERT_TRUE(replay(run_, tsTurn(100, 600, from, t.to), 12)) << t.to;
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::PhysxTrickShot p = tsLayer(main);
      b2Body* bar = tsWorld(p).body(p.mBar01Body());
      ASSERT_NE(bar, nullptr);
      // Replayed touches land on whole screen pixels: a degree at 60 pixels from the centre.
      EXPECT_NEAR(tsDegrees(bar), t.after, 1.0) << "released at " << t.to;
      EXPECT_EQ(p.mHintAngleSet(), t.set) << t.to;
      EXPECT_EQ(p.mSelectedBody(), 0u);
      double hx = num(cx, screenOf(main).mImgHint(), "x");
      EXPECT_NEAR(hx, t.set ? 640 - 40 * std::cos(2.5) + 25 : 180, 0.05) << "the hint: at the bird or at the bar";
      ScriptObject* stage = valueObject(getPublic(cx, objectToValue(main), "stage"));
      EXPECT_FALSE(listens(cx, stage, "mouseMove")) << "the turn ended";
      EXPECT_NEAR(num(cx, p.mBar01Back(), "rotation"), 55, 1e-3) << "the guided level keeps the asked angle";
      from = tsDegrees(bar);
    })) << run_.lastError();
  }
  stop();
}

// The guided level played from replayed input alone: the bar turned to the asked angle, the bird pulled to the
// point the model path starts from and let go; it bounces off the bar into the cup, and the hit records the
// child's first trick shot.
TEST_F(TrickShotGameTest, GuidedShotFromReplayedInputHitsTheCup) {
  start(true);
  ASSERT_TRUE(replay(run_, tsTurn(100, 600, -45, 57), 12));
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_TRUE(p.mHintAngleSet());
    screenOf(main).mProgressBar().mProgress(0);
  })) << run_.lastError();
  // The model path's first marks: 47.05 pixels apart in x per five steps of the preview, so the pull is about
  // (99, 47) pixels from the sling's centre.
  double bx = 640 - 40 * std::cos(2.5), by = 640 + 40 * std::sin(2.5);
  ASSERT_TRUE(replay(run_, drag(bx, by, 739, 687, 6), 8));
  run_.writeFrame("trickshot_guided_flight");
  // The rest of the flight stepped without drawing: up off the bar and down into the cup, some 350 frames.
  bool hit = false;
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    ASSERT_NE(p.mBird(), 0u);
    for (int f = 0; f < 600 && !hit; ++f) {
      p.updateWorld(nullptr);
      hit = p.mTarget() == 0;
    }
  })) << run_.lastError();
  EXPECT_TRUE(hit) << "the model path ends in the cup";
  run_.tick(40);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    EXPECT_TRUE(as::Main(main).mGameEngine().mFirstTrickShotCompleted());
    EXPECT_EQ(screenOf(main).mProgressBar().mProgress(), 1);
  })) << run_.lastError();
  stop();
}

// Turning by touch in a later game: a full sweep turns a full turn, a turn ended outside the bar still ends, an
// aborted turn keeps the angle reached; the back pictures take the bars' angles at each release.
TEST_F(TrickShotGameTest, BarsTurnWithTheFinger) {
  start(false);
  double bx = 0, by = 0, start = 0;
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    p.destroyCurrentLevel();
    p.addBar(300, 300, 30, 0);
    p.activateBarsInteractivity();
    b2Body* bar = tsWorld(p).body(p.mBar01Body());
    ASSERT_NE(bar, nullptr);
    bx = bar->GetPosition().x * 30;
    by = bar->GetPosition().y * 30;
    start = tsDegrees(bar);
  })) << run_.lastError();
  EXPECT_NEAR(start, 30, 1e-3);
  // A full circle in 36 moves.
  ASSERT_TRUE(replay(run_, tsTurn(bx, by, 30, 30 + 360, 36), 40));
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    b2Body* bar = tsWorld(p).body(p.mBar01Body());
    EXPECT_NEAR(tsDegrees(bar), 30, 0.5);
    EXPECT_EQ(p.mSelectedBody(), 0u);
  })) << run_.lastError();
  // Lifted far from the bar: the turn ends all the same.
  ASSERT_TRUE(replay(run_, "1 down " + std::to_string(bx + 40 * std::cos(kPi / 6)) + " " +
                               std::to_string(by + 40 * std::sin(kPi / 6)) + "\n2 move " + std::to_string(bx) + " " +
                               std::to_string(by + 400) + "\n3 up 1200 780\n",
                     4));
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    b2Body* bar = tsWorld(p).body(p.mBar01Body());
    EXPECT_NEAR(tsDegrees(bar), 90, 0.5) << "the move swept the finger to straight below";
    EXPECT_NEAR(num(cx, p.mBar01(), "rotation"), 90, 0.5) << "the picture follows its turned body";
    EXPECT_EQ(p.mSelectedBody(), 0u);
    // The back picture still shows the angle of the making until a shot is released.
    EXPECT_NEAR(num(cx, p.mBar01Back(), "rotation"), 30, 1e-3);
    p.updateBackBars();
    EXPECT_NEAR(num(cx, p.mBar01Back(), "rotation"), 90, 0.5);
  })) << run_.lastError();
  run_.writeFrame("trickshot_bar_turned");
  // The finger moving on after the lift turns nothing.
  ASSERT_TRUE(replay(run_, "1 move 300 100\n", 2));
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_NEAR(tsDegrees(tsWorld(p).body(p.mBar01Body())), 90, 0.5);
  })) << run_.lastError();
  // An abort in the middle of a turn.
  ASSERT_TRUE(replay(run_, "1 down " + std::to_string(bx) + " " + std::to_string(by + 40) + "\n2 move " +
                               std::to_string(bx - 60) + " " + std::to_string(by) + "\n",
                     3));
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_NE(p.mSelectedBody(), 0u);
    p.abortBarRotation();
    EXPECT_EQ(p.mSelectedBody(), 0u);
    b2Body* bar = tsWorld(p).body(p.mBar01Body());
    EXPECT_NEAR(tsDegrees(bar), 180, 0.5);
    ScriptObject* stage = valueObject(getPublic(cx, objectToValue(main), "stage"));
    EXPECT_FALSE(listens(cx, stage, "mouseMove"));
  })) << run_.lastError();
  ASSERT_TRUE(replay(run_, "1 up 10 10\n", 2));
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_NEAR(tsDegrees(tsWorld(p).body(p.mBar01Body())), 180, 0.5) << "a lift after the abort turns nothing";
  })) << run_.lastError();
  stop();
}

// The dots are where the world's own integrator puts the bird: stepped at the preview's 1/60 s the flight passes
// through every dot; at the game's 1/90 s, 1.5 frames per preview step, within a pixel.
TEST_F(TrickShotGameTest, DotsAgainstTheWorldsFlight) {
  struct Pull {
    double x, y;
  };
  // Past the outer ring, between the rings, inside the inner ring (pushed out to it).
  for (Pull pull : {Pull{700, 780}, Pull{560, 700}, Pull{650, 650}}) {
    for (double dt : {1.0 / 60, 1.0 / 90}) {
      start(false);
      emptyField();
      ASSERT_TRUE(replay(run_, "1 down 672 664\n2 move " + std::to_string(pull.x + 672 - 640 + 40 * std::cos(2.5)) +
                                   " " + std::to_string(pull.y + 664 - 640 - 40 * std::sin(2.5)) + "\n",
                         3));
      std::vector<std::pair<double, double>> dots;
      double bx = 0, by = 0;
      ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
        as::SlingTrickShot s = tsLayer(main).mSlingTrickShot();
        bx = num(cx, s.mBirdInSling(), "x");
        by = num(cx, s.mBirdInSling(), "y");
        double r = std::hypot(bx - 640, by - 640);
        EXPECT_GE(r, 40 - 0.5);
        EXPECT_LE(r, 140 + 0.5);
        for (ScriptObject* d : {s.mDot0(), s.mDot1(), s.mDot2(), s.mDot3(), s.mDot4(), s.mDot5(), s.mDot6(),
                                s.mDot7(), s.mDot8()}) {
          EXPECT_TRUE(visible(cx, d));
          dots.push_back({num(cx, d, "x") + 2, num(cx, d, "y") + 2});
        }
      })) << run_.lastError();
      ASSERT_TRUE(replay(run_, "1 up " + std::to_string(pull.x) + " " + std::to_string(pull.y) + "\n", 1));
      ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
        as::PhysxTrickShot p = tsLayer(main);
        GameWorld& w = tsWorld(p);
        b2Body* bird = w.body(p.mBird());
        ASSERT_NE(bird, nullptr);
        EXPECT_NEAR(bird->GetLinearVelocity().x, (bx - 640) * -0.19, 1e-4);
        EXPECT_NEAR(bird->GetLinearVelocity().y, (by - 640) * -0.19, 1e-4);
        p.mTimeStep(dt);
        bool preview = dt > 1.0 / 80;
        for (int f = 1; f <= (preview ? 60 : 90); ++f) {
          p.updateWorld(nullptr);
          ASSERT_NE(w.body(p.mBird()), nullptr) << "frame " << f;
          b2Vec2 at = w.body(p.mBird())->GetPosition();
          for (int i = 0; i < 9; ++i) {
            int n = 20 + 5 * i;
            if (preview ? f != n : 2 * f != 3 * n) continue;
            // Single-precision world positions, twip pictures; the slower step bends the arc by under a pixel.
            double tol = preview ? 0.1 : 1.0;
            EXPECT_NEAR(at.x * 30, dots[size_t(i)].first, tol) << "dot " << i << " dt " << dt;
            EXPECT_NEAR(at.y * 30, dots[size_t(i)].second, tol) << "dot " << i << " dt " << dt;
          }
        }
        p.mTimeStep(1.0 / 90);
      })) << run_.lastError();
      stop();
    }
  }
}

// The borders: a bird leaving sideways meets a side sensor however high it flies; there is no sensor above the
// screen, so a bird shot straight up comes back down and leaves at the bottom; one at rest on a bar stays in play.
TEST_F(TrickShotGameTest, BordersCatchTheBirdEverywhereButAbove) {
  start(false);
  emptyField();
  struct Row {
    double x, y, vx, vy;  // pixels, metres a second
    bool missed;          // faded out within the frames
    const char* what;
  };
  const Row rows[] = {
      {1250, -4000, 20, 0, true, "out to the right far above the screen"},
      {30, -9000, -20, 0, true, "out to the left higher still"},
      {640, 300, 0, -25, true, "straight up: back down and out at the bottom"},
      {640, 100, 0, 0, true, "dropped: out at the bottom"},
      {300, 264, 0, 0, false, "dropped onto a flat bar: it bounces there for good"},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      as::PhysxTrickShot p = tsLayer(main);
      p.destroyCurrentLevel();
      p.mLevelCreated(true);
      p.addBar(300, 300, 180, 0);
      p.mNumberOfMissesSinceLevelCreated(0);
      p.mSlingTrickShot().mShotsFiredAfterReload(0);
      p.mSlingTrickShot().createBird(r.x / 30, r.y / 30, r.vx, r.vy);
      bool faded = false;
      // 900 frames at 1/90 s: ten seconds of flight.
      for (int f = 0; f < 900 && !faded; ++f) {
        p.updateWorld(nullptr);
        faded = p.mBird() == 0;
      }
      EXPECT_EQ(faded, r.missed) << r.what;
      EXPECT_EQ(p.mNumberOfMissesSinceLevelCreated(), r.missed ? 1 : 0) << r.what;
      p.mRemoveBird(true);
      p.updateWorld(nullptr);
    })) << run_.lastError();
  }
  stop();
}

// The overlap test's rules by hand-picked cases, against the target's box [588, 148, 104, 104].
TEST_F(TrickShotGameTest, OverlapTestAgainstBoxes) {
  start(false, false);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    p.destroyCurrentLevel();
    p.addTarget(640, 200);
    struct Row {
      double sx, sy, ex, ey;
      bool free;
      const char* what;
    };
    const Row rows[] = {
        {600, 160, 650, 190, false, "inside the box"},
        {500, 100, 800, 300, false, "around the box"},
        {650, 200, 750, 300, false, "over its lower right corner"},
        {540, 100, 600, 160, false, "over its upper left corner"},
        {692, 148, 800, 252, true, "touching its right edge"},
        {588, 252, 692, 350, true, "touching its bottom edge"},
        {600, 100, 680, 300, true, "narrower and taller: the crossing the six rules do not see"},
        {800, 100, 900, 200, true, "beside it"},
        {10, 10, 60, 60, false, "in the top-left corner's box"},
        {560, 560, 600, 600, false, "in the square around the sling"},
    };
    for (const Row& r : rows) EXPECT_EQ(p.freeFromCollision(r.sx, r.sy, r.ex, r.ey), r.free) << r.what;
  })) << run_.lastError();
  stop();
}

// Levels by progress: the bars the difficulty asks for (fewer only when a random bar finds no room), random bars
// clear of every other box, the target and the zone bars in their zones; a level that exists is kept.
TEST_F(TrickShotGameTest, LevelsFollowTheProgress) {
  struct Row {
    int32_t progress, tasks, bars;
  };
  const Row rows[] = {{0, 10, 5},  {2, 14, 5},  {3, 14, 6},  {6, 14, 7},  {8, 14, 8},  {10, 14, 9}, {14, 14, 10},
                      {1, 15, 5},  {2, 15, 6},  {3, 20, 7},  {5, 20, 8},  {7, 20, 9},  {9, 20, 10}, {10, 20, 12},
                      {0, 25, 6},  {2, 25, 7},  {3, 25, 8},  {5, 25, 9},  {7, 25, 10}, {8, 25, 12}};
  start(false);
  for (const Row& row : rows) {
    int32_t most = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
        tsSeed(cx, seed);
        as::PhysxTrickShot p = tsLayer(main);
        as::ProgressBar bar = screenOf(main).mProgressBar();
        bar.mProgress(row.progress);
        bar.mNumOfTasks(row.tasks);
        p.destroyCurrentLevel();
        p.mNumberOfMissesSinceLevelCreated(4);
        p.createLevel();
        EXPECT_EQ(p.mNumberOfMissesSinceLevelCreated(), 0);
        EXPECT_TRUE(p.mEnableLevelRecreation());
        GameWorld& w = tsWorld(p);
        std::vector<b2Body*> bars = tsBodies(w, as::PhysxTrickShot::OBJECT_ID_ROTATING_BLOCKER);
        EXPECT_EQ(int32_t(bars.size()), p.mNumActiveBars());
        EXPECT_LE(p.mNumActiveBars(), row.bars) << row.progress << "/" << row.tasks;
        EXPECT_GE(p.mNumActiveBars(), 2 + 1) << "the zone bars and at least one random bar";
        most = std::max(most, p.mNumActiveBars());
        // The target in its zone, 47 pixels in.
        b2Body* target = w.body(p.mTarget());
        ASSERT_NE(target, nullptr);
        double tx = target->GetPosition().x * 30, ty = target->GetPosition().y * 30;
        EXPECT_GE(tx, 345 + 47 - 1e-3);
        EXPECT_LE(tx, 935 - 47 + 1e-3);
        EXPECT_GE(ty, 150 + 47 - 1e-3);
        EXPECT_LE(ty, 430 - 47 + 1e-3);
        // Slots 1 and 2 in the lower zones; every later one clear of all other boxes by plain rectangle overlap.
        struct Rect {
          double l, t, r, b;
        };
        std::vector<Rect> taken = {{0, 0, 133, 110}, {1167, 0, 1280, 113}, {495, 495, 785, 785},
                                   {tx - 52, ty - 52, tx + 52, ty + 52}, {640 - 290 - 5, 465, 640 + 290 + 5, 495}};
        std::vector<uint32_t> handles = {p.mBar01Body(), p.mBar02Body(), p.mBar03Body(), p.mBar04Body(),
                                         p.mBar05Body(), p.mBar06Body(), p.mBar07Body(), p.mBar08Body(),
                                         p.mBar09Body(), p.mBar10Body(), p.mBar11Body(), p.mBar12Body()};
        for (int k = 0; k < p.mNumActiveBars(); ++k) {
          b2Body* b = w.body(handles[size_t(k)]);
          ASSERT_NE(b, nullptr) << "slot " << k + 1;
          double x = b->GetPosition().x * 30, y = b->GetPosition().y * 30;
          if (k == 0) {
            EXPECT_TRUE(x >= 1010 && x <= 1195 && y >= 575 && y <= 715) << x << "," << y;
          } else if (k == 1) {
            EXPECT_TRUE(x >= 85 && x <= 270 && y >= 575 && y <= 715) << x << "," << y;
          } else {
            EXPECT_TRUE(x >= 85 && x < 1195 && y >= 85 && y < 715) << x << "," << y;
            for (const Rect& r : taken) {
              bool overlap = x - 75 < r.r && r.l < x + 75 && y - 75 < r.b && r.t < y + 75;
              EXPECT_FALSE(overlap) << "bar " << k + 1 << " at " << x << "," << y << " over " << r.l << "," << r.t;
            }
          }
          taken.push_back({x - 80, y - 80, x + 80, y + 80});
        }
      })) << run_.lastError();
    }
    // Six seeds find room for every bar of the lighter levels.
    if (row.bars <= 8) {
      EXPECT_EQ(most, row.bars) << row.progress << "/" << row.tasks;
    }
  }
  // A level that exists is kept: only the frame updates restart.
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    uint64_t before = tsWorld(p).stateHash();
    size_t bodies = tsWorld(p).bodyCount();
    p.pausePhysics();
    p.createLevel();
    EXPECT_EQ(tsWorld(p).bodyCount(), bodies);
    EXPECT_EQ(tsWorld(p).stateHash(), before);
    EXPECT_TRUE(listens(cx, p, "enterFrame"));
  })) << run_.lastError();
  stop();
}

// Shots played from replayed input: a bird sent off the side fades over 20 frames and counts a miss, the next bird
// waits at the release point with the last aim shown; the third miss pauses the world, rests the bars and shows
// the task. A bird dropped into the cup blows the target up, and the last step wins the game.
TEST_F(TrickShotGameTest, ShotsFromReplayedInputToTheirEnds) {
  start(false);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    p.destroyCurrentLevel();
    p.addBar(200, 300, 90, 0);
    p.mLevelCreated(true);
    p.activateBarsInteractivity();
  })) << run_.lastError();
  double releaseX = 0, releaseY = 0;
  for (int shot = 0; shot < 3; ++shot) {
    double bx = 0, by = 0;
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::SlingTrickShot s = tsLayer(main).mSlingTrickShot();
      ASSERT_TRUE(visible(cx, s.mBirdInSling())) << "shot " << shot;
      EXPECT_TRUE(listens(cx, s.mBirdInSling(), "mouseDown"));
      bx = num(cx, s.mBirdInSling(), "x");
      by = num(cx, s.mBirdInSling(), "y");
      if (shot > 0) {
        EXPECT_NEAR(bx, releaseX, 0.05) << "the bird waits where it was let go";
        EXPECT_TRUE(visible(cx, s.mTrace4())) << "with the last aim";
      }
    })) << run_.lastError();
    // Pulled to the right and a little down: the bird flies left, over the bar's height, out at the left border.
    ASSERT_TRUE(replay(run_, drag(bx, by, 780, 660), 8));
    if (shot == 0) run_.writeFrame("trickshot_flight");
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::SlingTrickShot s = tsLayer(main).mSlingTrickShot();
      releaseX = num(cx, s.mBirdInSling(), "x");
      releaseY = num(cx, s.mBirdInSling(), "y");
      EXPECT_EQ(s.mShotsFiredAfterReload(), shot + 1);
      EXPECT_NE(tsWorld(tsLayer(main)).body(tsLayer(main).mBird()), nullptr);
    })) << run_.lastError();
    // The fade: the frame of the touch, then alpha 19/20 ... 1/20, and the bird goes within the 20th frame after.
    std::vector<double> alphas;
    for (int f = 0; f < 240; ++f) {
      run_.tick();
      bool gone = false;
      ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
        as::PhysxTrickShot p = tsLayer(main);
        b2Body* bird = tsWorld(p).body(p.mBird());
        if (bird && p.mFadeOutCurrentBird()) alphas.push_back(num(cx, physics::userData(bird)->image, "alpha"));
        gone = bird == nullptr;
      })) << run_.lastError();
      if (gone) break;
    }
    ASSERT_EQ(alphas.size(), 20u) << "shot " << shot;
    EXPECT_NEAR(alphas[0], 1, 1e-9);
    for (size_t k = 1; k < 20; ++k) EXPECT_NEAR(alphas[k], (20 - double(k)) / 20, 0.01) << k;
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::PhysxTrickShot p = tsLayer(main);
      EXPECT_EQ(p.mBird(), 0u) << "faded out";
      EXPECT_EQ(p.mNumberOfMissesSinceLevelCreated(), shot + 1);
      EXPECT_EQ(listens(cx, p.mBar01(), "mouseDown"), shot < 2) << "the third miss rests the bars";
    })) << run_.lastError();
  }
  (void)releaseY;
  run_.tick();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_FALSE(listens(cx, p, "enterFrame")) << "the frame after the third miss pauses the world";
    EXPECT_NEAR(num(cx, p, "alpha"), 0.3, 0.01) << "the task shows over the game";
    EXPECT_FALSE(visible(cx, p.mSlingTrickShot().mBirdInSling()));
  })) << run_.lastError();
  // A right answer: the level stays, three more shots at the last aim. The next bird drops into the cup.
  size_t before = run_.log().size();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    as::ProgressBar bar = screenOf(main).mProgressBar();
    bar.mProgress(bar.mNumOfTasks() - 1);
    screenOf(main).answerAccepted(true);
    EXPECT_EQ(p.mSlingTrickShot().mShotsFiredAfterReload(), 0);
    EXPECT_TRUE(visible(cx, p.mSlingTrickShot().mTrace0()));
    p.addTarget(900, 250);
    p.mSlingTrickShot().createBird(900 / 30.0, 150 / 30.0, 0, 8);
  })) << run_.lastError();
  // Under the game's 1/90 s a frame, the fall into the cup takes about 30 frames.
  for (int f = 0; f < 120; ++f) {
    run_.tick();
    bool hit = false;
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { hit = tsLayer(main).mTarget() == 0; }));
    if (hit) break;
  }
  run_.tick(4);
  run_.writeFrame("trickshot_hit");
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_EQ(p.mTarget(), 0u) << "the target is gone";
    EXPECT_EQ(p.mBird(), 0u);
  })) << run_.lastError();
  EXPECT_NE(run_.log().find("Option ", before), std::string::npos) << run_.log().substr(before);
  run_.tick(40);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = screenOf(main);
    EXPECT_TRUE(gv.mProgressBar().allTasksCompleted());
    EXPECT_FALSE(listens(cx, gv.mPhysxTrickShot(), "enterFrame")) << "the game stopped";
    EXPECT_EQ(tsWorld(gv.mPhysxTrickShot()).bodyCount(), 3u) << "the level went with the hit";
  })) << run_.lastError();
  run_.tick(130);
  run_.writeFrame("trickshot_won");
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = screenOf(main);
    EXPECT_TRUE(visible(cx, gv.mYouWonPanel()));
    setPublic(cx, objectToValue(gv.mYouWonPanel().raw()), "visible", kFalseValue);
  })) << run_.lastError();
}

// A hit that is not the last: the blast's end fills one step, rests the world and shows the next task, whose right
// answer builds a new level; the guided game's first hit records the completion.
TEST_F(TrickShotGameTest, HitFillsAStepAndTheNextAnswerBuildsALevel) {
  start(true);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    screenOf(main).mProgressBar().mProgress(0);
    b2Body* target = tsWorld(p).body(p.mTarget());
    ASSERT_NE(target, nullptr);
    p.mSlingTrickShot().createBird(target->GetPosition().x, target->GetPosition().y - 3, 0, 8);
  })) << run_.lastError();
  run_.tick(90);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    as::GameView gv = screenOf(main);
    EXPECT_EQ(gv.mProgressBar().mProgress(), 1);
    EXPECT_TRUE(as::Main(main).mGameEngine().mFirstTrickShotCompleted());
    EXPECT_FALSE(visible(cx, gv.mImgHint()));
    EXPECT_FALSE(listens(cx, p, "enterFrame"));
    EXPECT_FALSE(p.mLevelCreated());
    EXPECT_EQ(tsWorld(p).bodyCount(), 3u);
    // The next right answer: a random level of difficulty 1.
    p.createLevel();
    EXPECT_TRUE(p.mLevelCreated());
    EXPECT_GE(p.mNumActiveBars(), 3);
    EXPECT_NE(p.mTarget(), 0u);
    EXPECT_TRUE(listens(cx, p, "enterFrame"));
  })) << run_.lastError();
  stop();
}

// A shot counts once: a bird that was fading out when the cup took it is a hit, not a miss as well. A blast still
// running when its game stops tells the next game nothing.
TEST_F(TrickShotGameTest, AShotCountsOnceAndAStoppedBlastStaysSilent) {
  start(false);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    screenOf(main).mProgressBar().mProgress(0);
    p.mNumberOfMissesSinceLevelCreated(0);
    b2Body* target = tsWorld(p).body(p.mTarget());
    ASSERT_NE(target, nullptr);
    p.mSlingTrickShot().createBird(target->GetPosition().x, target->GetPosition().y - 1, 0, 4);
    p.mFadeOutCurrentBird(true);
    p.mFadeOutCounter(0);
  })) << run_.lastError();
  run_.tick(90);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_EQ(screenOf(main).mProgressBar().mProgress(), 1);
    EXPECT_EQ(p.mNumberOfMissesSinceLevelCreated(), 0) << "no miss for the bird the cup took";
    EXPECT_FALSE(p.mFadeOutCurrentBird());
  })) << run_.lastError();
  // A hit, then the game stops before the blast ends; the next game keeps its level and its progress.
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    p.createLevel();
    b2Body* target = tsWorld(p).body(p.mTarget());
    ASSERT_NE(target, nullptr);
    p.mSlingTrickShot().createBird(target->GetPosition().x, target->GetPosition().y - 1, 0, 4);
    for (int f = 0; f < 30 && p.mTarget() != 0; ++f) p.updateWorld(nullptr);
    EXPECT_EQ(p.mTarget(), 0u) << "hit";
    screenOf(main).stopGame();
    screenOf(main).restart();
  })) << run_.lastError();
  run_.tick(60);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_EQ(screenOf(main).mProgressBar().mProgress(), 0);
    EXPECT_TRUE(p.mLevelCreated());
    EXPECT_NE(tsWorld(p).body(p.mTarget()), nullptr);
  })) << run_.lastError();
  // One bird flies at a time: a second launch takes the first bird and its picture away.
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    size_t bodies = tsWorld(p).bodyCount();
    int32_t shown = children(cx, p);
    p.mSlingTrickShot().createBird(10, 10, 1, 0);
    p.mSlingTrickShot().createBird(12, 10, 1, 0);
    EXPECT_EQ(tsWorld(p).bodyCount(), bodies + 1);
    EXPECT_EQ(children(cx, p), shown + 1);
  })) << run_.lastError();
  stop();
}

// More than five misses since the level was built show the recreate-level button at the next bird; pressing it
// builds a new level at the same difficulty with the bars taking touches and the count started again. A new game
// keeps the count until a level is built, so the button shows at its first reload.
TEST_F(TrickShotGameTest, RecreateLevelAfterMoreThanFiveMisses) {
  start(false);
  double x = 0, y = 0;
  uint32_t oldTarget = 0;
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    as::GameView gv = screenOf(main);
    // A game's first level keeps the recreation as it was; a level built turns it on for good.
    p.destroyCurrentLevel();
    p.createLevel();
    EXPECT_TRUE(p.mEnableLevelRecreation());
    p.mNumberOfMissesSinceLevelCreated(5);
    p.mSlingTrickShot().reloadBird();
    EXPECT_FALSE(visible(cx, gv.mBtnRecreateLevel())) << "five misses are not enough";
    p.mNumberOfMissesSinceLevelCreated(6);
    p.mSlingTrickShot().reloadBird();
    ScriptObject* button = valueObject(objectToValue(gv.mBtnRecreateLevel()));
    ASSERT_TRUE(visible(cx, button));
    x = num(cx, button, "x") + num(cx, button, "width") / 2;
    y = num(cx, button, "y") + num(cx, button, "height") / 2;
    oldTarget = p.mTarget();
  })) << run_.lastError();
  run_.tap(x, y);
  run_.tick(2);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_FALSE(visible(cx, screenOf(main).mBtnRecreateLevel()));
    EXPECT_NE(p.mTarget(), oldTarget) << "a new level";
    EXPECT_NE(tsWorld(p).body(p.mTarget()), nullptr);
    EXPECT_EQ(p.mNumberOfMissesSinceLevelCreated(), 0);
    EXPECT_TRUE(listens(cx, p.mBar01(), "mouseDown"));
    EXPECT_TRUE(listens(cx, p, "enterFrame"));
    p.mNumberOfMissesSinceLevelCreated(7);
  })) << run_.lastError();
  stop();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    screenOf(main).restart();
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_EQ(p.mNumberOfMissesSinceLevelCreated(), 7) << "the first level of a game keeps the count";
    EXPECT_FALSE(listens(cx, p, "enterFrame")) << "and stands still";
    p.mSlingTrickShot().reloadBird();
    EXPECT_TRUE(visible(cx, screenOf(main).mBtnRecreateLevel()));
  })) << run_.lastError();
  stop();
}

// The same seed and the same shots give the same scene after 600 frames, and the same replayed shot the same
// picture.
TEST_F(TrickShotGameTest, SameSeedSameSceneAndFrame) {
  auto scene = [&](uint32_t seed) {
    uint64_t hash = 0;
    start(false);
    EXPECT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      tsSeed(cx, seed);
      as::PhysxTrickShot p = tsLayer(main);
      screenOf(main).mProgressBar().mProgress(8);
      p.destroyCurrentLevel();
      p.createLevel();
      p.pausePhysics();
      for (int f = 0; f < 600; ++f) {
        if (f % 120 == 0 && p.mBird() == 0) {
          p.mSlingTrickShot().createBird(640 / 30.0, 560 / 30.0, -8 + f / 50.0, -20 + f / 100.0);
        }
        p.updateWorld(nullptr);
      }
      hash = tsWorld(p).stateHash();
    })) << run_.lastError();
    stop();
    return hash;
  };
  uint64_t first = scene(7);
  EXPECT_EQ(scene(7), first);
  EXPECT_NE(scene(8), first) << "another seed, another level";
  auto frame = [&](uint32_t seed) {
    start(false);
    EXPECT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      tsSeed(cx, seed);
      as::PhysxTrickShot p = tsLayer(main);
      p.destroyCurrentLevel();
      screenOf(main).answerAccepted(true);
    })) << run_.lastError();
    double bx = 640 - 40 * std::cos(2.5), by = 640 + 40 * std::sin(2.5);
    EXPECT_TRUE(replay(run_, drag(bx, by, 700, 770), 30));
    const StageSurface& shown = run_.controller().surface();
    std::vector<uint32_t> pixels(shown.pixels(), shown.pixels() + size_t(shown.width()) * shown.height());
    stop();
    return pixels;
  };
  std::vector<uint32_t> a = frame(11);
  run_.writeFrame("trickshot_repeat");
  std::vector<uint32_t> b = frame(11);
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b);
}

// Fifty games started and stopped with birds in flight, bars being turned and blasts running leave only the three
// borders, no listener, and the layer's own children.
TEST_F(TrickShotGameTest, FiftyGamesLeaveNothingBehind) {
  int32_t shown = 0;
  start(false);
  stop();
  run_.tick(40);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) { shown = children(cx, tsLayer(main)); }));
  // Nine trace marks, nine dots and the sling's circles.
  EXPECT_EQ(shown, 19);
  for (int game = 0; game < 50; ++game) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      screenOf(main).restart();
      as::PhysxTrickShot p = tsLayer(main);
      p.createLevel();
      p.mSlingTrickShot().reloadBird();
      b2Body* target = tsWorld(p).body(p.mTarget());
      ASSERT_NE(target, nullptr);
      p.mSlingTrickShot().createBird(target->GetPosition().x, target->GetPosition().y - 1.5, 0, 6);
      for (int f = 0; f < 8; ++f) p.updateWorld(nullptr);
      p.mSlingTrickShot().createBird(20, 10, 1, -1);
      p.updateWorld(nullptr);
      EXPECT_GE(children(cx, p), shown + 2) << "a blast and a bird";
    })) << run_.lastError();
    // A bar touched and held while the game stops.
    if (game % 10 == 0) {
      ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
        as::PhysxTrickShot p = tsLayer(main);
        p.destroyCurrentLevel();
        p.addBar(300, 300, 10, 0);
        p.mLevelCreated(true);
        p.activateBarsInteractivity();
      })) << run_.lastError();
      ASSERT_TRUE(replay(run_, "1 down 340 307\n2 move 330 340\n", 2));
    }
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { screenOf(main).stopGame(); }));
  }
  run_.tick(40);  // the blasts of the last games end, silently
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxTrickShot p = tsLayer(main);
    EXPECT_EQ(tsWorld(p).bodyCount(), 3u);
    EXPECT_EQ(tsWorld(p).jointCount(), 0u);
    EXPECT_EQ(children(cx, p), shown);
    EXPECT_EQ(p.mNumActiveBars(), 0);
    EXPECT_FALSE(listens(cx, p, "enterFrame"));
    ScriptObject* stage = valueObject(getPublic(cx, objectToValue(main), "stage"));
    EXPECT_FALSE(listens(cx, stage, "mouseMove"));
    EXPECT_FALSE(listens(cx, stage, "mouseUp"));
    EXPECT_FALSE(listens(cx, p.mSlingTrickShot().mBirdInSling(), "mouseDown"));
    for (ScriptObject* bar : {p.mBar01(), p.mBar02(), p.mBar03(), p.mBar04(), p.mBar05(), p.mBar06(), p.mBar07(),
                              p.mBar08(), p.mBar09(), p.mBar10(), p.mBar11(), p.mBar12()}) {
      EXPECT_FALSE(listens(cx, bar, "mouseDown"));
    }
    EXPECT_FALSE(visible(cx, screenOf(main).mYouWonPanel()));
  })) << run_.lastError();
  ASSERT_TRUE(replay(run_, "1 up 330 340\n", 1));
}

}  // namespace
}  // namespace qz
