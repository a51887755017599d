// The gravity game in a running application: the guided first level, aiming dots against the world's real flight
// and the planets' pull, the level layouts by progress, shots played from replayed input to their ends, repeatable
// scenes, and many games started and stopped without leaving bodies, listeners or pictures behind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/PhysxGravity.h"
#include "app/ProgressBar.h"
#include "app/SlingGravity.h"
#include "app/YouWon.h"
#include "app/physics/PhysicsGames.h"
#include "app/physics/PhysicsWorld.h"
#include "support/app/AppSuite.h"
#include "vm/builtins/math/MathClass.h"

namespace qz {
namespace {

using namespace physics_test;
using physics::GameWorld;

void ggEnable(as::AppSettingsClass s) { s.enableGravityShot(); }
as::PhysxGravity ggLayer(ScriptObject* main) { return screenOf(main).mPhysxGravity(); }
GameWorld& ggWorld(as::PhysxGravity p) { return *GameWorld::of(p.mWorld()); }

std::vector<b2Body*> ggBodies(GameWorld& w, int32_t id) {
  std::vector<b2Body*> out;
  for (b2Body* b = w.world().GetBodyList(); b; b = b->GetNext()) {
    if (physics::userData(b) && physics::userData(b)->objectID == id) out.push_back(b);
  }
  return out;
}

void ggSeed(AotBody& cx, uint32_t seed) {
  auto* math = static_cast<MathClass*>(valueObject(cx.lex("Math"_name)));
  seedRandom(math->randomState(), seed);
}

class GravityGameTest : public AppSuite {
 protected:
  // A fresh game; `guided` keeps the child's very first gravity game, else a later one.
  void start(bool guided, bool running = true) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::Main(main).mGameEngine().mFirstGravityCompleted(!guided);
      ggLayer(main).mNumberOfMissesSinceLevelCreated(0);  // a game's first level keeps an earlier game's misses
      startLevel(cx, main, ggEnable, 0);
      if (running) {
        ggLayer(main).createLevel();
        ggLayer(main).mSlingGravity().reloadBird();
      }
    })) << run_.lastError();
  }
  void stop() {
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { screenOf(main).stopGame(); })) << run_.lastError();
  }
};

// The guided first level: the fixed planet, the target on the far side of it from the sling, and a world at rest.
TEST_F(GravityGameTest, GuidedFirstLevelIsFixedAndStill) {
  start(true, false);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxGravity p = ggLayer(main);
    GameWorld& w = ggWorld(p);
    std::vector<b2Body*> planets = ggBodies(w, as::PhysxGravity::OBJECT_ID_PLANET);
    ASSERT_EQ(planets.size(), 1u);
    EXPECT_NEAR(planets[0]->GetPosition().x * 30, 840, 1e-3);
    EXPECT_NEAR(planets[0]->GetPosition().y * 30, 400, 1e-3);
    EXPECT_NEAR(planets[0]->GetFixtureList()->GetShape()->m_radius * 30, 90, 1e-3);
    EXPECT_NEAR(physics::userData(planets[0])->gravityBorder * 30, 220, 1e-9);
    b2Body* target = w.body(p.mTarget());
    ASSERT_NE(target, nullptr);
    ScriptObject* image = physics::userData(target)->image;
    EXPECT_NEAR(num(cx, image, "x"), 1012.85, 0.05);  // pictures stand on twips
    EXPECT_NEAR(num(cx, image, "y"), 342.38, 0.05);
    EXPECT_NEAR(num(cx, image, "rotation"), 71.565, 0.001);
    EXPECT_FALSE(listens(cx, p, "enterFrame")) << "shown still until the first right answer";
    // 4 borders, the planet and the target.
    EXPECT_EQ(w.bodyCount(), 6u);
    p.createLevel();
    EXPECT_TRUE(listens(cx, p, "enterFrame"));
    EXPECT_EQ(ggBodies(w, as::PhysxGravity::OBJECT_ID_PLANET).size(), 1u) << "the level stays";
    // The guided game shows its fixed trace on the first touch.
    as::SlingGravity s = p.mSlingGravity();
    s.reloadBird();
    EXPECT_TRUE(visible(cx, s.mBirdInSling()));
    EXPECT_NEAR(num(cx, s.mBirdInSling(), "x"), 180 + 40 * std::cos(2.5), 0.05);
    EXPECT_NEAR(num(cx, s.mBirdInSling(), "y"), 620 + 40 * std::sin(2.5), 0.05);
  })) << run_.lastError();
  ASSERT_TRUE(replay(run_, "1 down 148 644\n", 2));
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::SlingGravity s = ggLayer(main).mSlingGravity();
    EXPECT_TRUE(visible(cx, s.mTrace0()));
    EXPECT_NEAR(num(cx, s.mTrace8(), "x"), 476.05, 0.05);
    EXPECT_NEAR(num(cx, s.mTrace8(), "y"), 420.35, 0.05);
  })) << run_.lastError();
  ASSERT_TRUE(replay(run_, "1 up 148 644\n", 2));
  stop();
}

// Outside every atmosphere the bird flies where the dots said (shifted from the sling's centre to the release
// point); inside one the world's flight bends by the pull r / (|dx| + |dy|) towards the centre.
TEST_F(GravityGameTest, DotsAndPullAgainstTheWorldsFlight) {
  struct Pull {
    double x, y;
  };
  for (Pull pull : {Pull{180, 800}, Pull{120, 700}, Pull{170, 630}}) {
    start(false);
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      // No planet in the way: the level's planets go, the borders stay.
      as::PhysxGravity p = ggLayer(main);
      p.destroyCurrentLevel();
      p.mLevelCreated(true);
      EXPECT_EQ(ggWorld(p).bodyCount(), 4u);
      (void)cx;
    })) << run_.lastError();
    ASSERT_TRUE(replay(run_, "1 down 148 644\n2 move " + std::to_string(pull.x) + " " + std::to_string(pull.y) + "\n",
                       3));
    std::vector<std::pair<double, double>> dots;
    double bx = 0, by = 0;
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::SlingGravity s = ggLayer(main).mSlingGravity();
      bx = num(cx, s.mBirdInSling(), "x");
      by = num(cx, s.mBirdInSling(), "y");
      double r = std::hypot(bx - 180, by - 620);
      EXPECT_GE(r, 40 - 0.5);
      EXPECT_LE(r, 160 + 0.5);
      for (ScriptObject* d : {s.mDot0(), s.mDot1(), s.mDot2(), s.mDot3(), s.mDot4(), s.mDot5(), s.mDot6(),
                              s.mDot7(), s.mDot8()}) {
        EXPECT_TRUE(visible(cx, d));
        dots.push_back({num(cx, d, "x") + 2, num(cx, d, "y") + 2});
      }
    })) << run_.lastError();
    // The frame listener off: the test steps the layer itself after the replayed release.
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { ggLayer(main).pausePhysics(); }));
    ASSERT_TRUE(replay(run_, "1 up " + std::to_string(pull.x) + " " + std::to_string(pull.y) + "\n", 1));
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::PhysxGravity p = ggLayer(main);
      GameWorld& w = ggWorld(p);
      (void)cx;
      for (int n = 1; n <= 72; ++n) {
        p.updateWorld(nullptr);
        b2Body* bird = w.body(p.mBird());
        ASSERT_NE(bird, nullptr) << "step " << n;
        if (n % 8 == 0) {
          auto [dx, dy] = dots[size_t(n / 8 - 1)];
          // Single-precision world positions, twip pictures.
          EXPECT_NEAR(bird->GetPosition().x * 30 - (bx - 180), dx, 0.1) << "step " << n;
          EXPECT_NEAR(bird->GetPosition().y * 30 - (by - 620), dy, 0.1) << "step " << n;
        }
      }
    })) << run_.lastError();
    stop();
  }
  // The pull: one step's change of velocity is the force over the bird's mass, by where the bird is.
  start(false);
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxGravity p = ggLayer(main);
    p.destroyCurrentLevel();
    p.addPlanet(640, 400, 60, 80 + 1.4 * 10, 0x8080ff);
    GameWorld& w = ggWorld(p);
    double r = 2, reach = (60 + 94) / 30.0;
    struct Place {
      double dx, dy;
      bool pulled;
    };
    for (Place at : {Place{0, -3, true}, Place{3 / std::sqrt(2.0), 3 / std::sqrt(2.0), true},
                     Place{reach - 1e-3, 0, true}, Place{0, reach + 1e-3, false}, Place{-1, 0, true}}) {
      p.mSlingGravity().createBird(640 / 30.0 + at.dx, 400 / 30.0 + at.dy, 0, 0);
      b2Body* bird = w.body(p.mBird());
      p.applyPlanetsPull();
      w.step(1.0 / 60, 8, 3);
      b2Vec2 v = bird->GetLinearVelocity();
      double d = std::hypot(at.dx, at.dy);
      double f = at.pulled ? r / (std::fabs(at.dx) + std::fabs(at.dy)) : 0;
      double dv = f / bird->GetMass() / 60;
      EXPECT_NEAR(v.x, -at.dx / d * dv, 1e-4) << at.dx << "," << at.dy;
      EXPECT_NEAR(v.y, -at.dy / d * dv, 1e-4) << at.dx << "," << at.dy;
      p.mRemoveBird(true);
      p.updateWorld(nullptr);
    }
  })) << run_.lastError();
  stop();
}

// The layout grows with the progress: one target planet at first, up to five planets; every planet a mid tone and
// every planet of a large area inside it with its atmosphere.
TEST_F(GravityGameTest, LayoutsFollowTheProgress) {
  struct Row {
    int32_t progress, tasks;
    size_t minPlanets, maxPlanets;
    bool recreation;
  };
  const Row rows[] = {{1, 14, 1, 1, false}, {1, 15, 1, 1, false}, {3, 14, 1, 1, false}, {3, 15, 2, 2, true},
                      {4, 14, 2, 2, true},  {5, 14, 3, 3, true},  {6, 14, 3, 4, true},  {7, 14, 3, 5, true},
                      {9, 20, 3, 5, true}};
  start(false);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    for (const Row& row : rows) {
      ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
        ggSeed(cx, seed);
        as::PhysxGravity p = ggLayer(main);
        as::ProgressBar bar = screenOf(main).mProgressBar();
        bar.mProgress(row.progress);
        bar.mNumOfTasks(row.tasks);
        p.destroyCurrentLevel();
        p.createLevel();
        GameWorld& w = ggWorld(p);
        std::vector<b2Body*> planets = ggBodies(w, as::PhysxGravity::OBJECT_ID_PLANET);
        EXPECT_GE(planets.size(), row.minPlanets) << row.progress << "/" << row.tasks << " seed " << seed;
        EXPECT_LE(planets.size(), row.maxPlanets) << row.progress << "/" << row.tasks << " seed " << seed;
        EXPECT_EQ(p.mEnableLevelRecreation(), row.recreation);
        EXPECT_EQ(ggBodies(w, as::PhysxGravity::OBJECT_ID_TARGET).size(), 1u);
        for (b2Body* planet : planets) {
          double r = planet->GetFixtureList()->GetShape()->m_radius * 30;
          double reach = physics::userData(planet)->gravityBorder * 30;
          EXPECT_GE(r, 50 - 1e-3);
          EXPECT_NEAR(reach - r, 80 + 1.4 * (r - 50), 1e-3) << "atmosphere of radius " << r;
        }
        int32_t red = p.getRandomInt(110, 190);
        EXPECT_GE(red, 110);
        EXPECT_LE(red, 190);
        uint32_t colour = p.getRandomColor();
        uint32_t rr = colour >> 16, gg = (colour >> 8) & 0xff, bb = colour & 0xff;
        EXPECT_GE(rr, 110u);
        EXPECT_LE(gg, 190u);
        EXPECT_EQ(bb, 300 - (rr + gg + 1) / 2) << "blue: int((380 - r - g) / 2 + 110)";
      })) << run_.lastError();
    }
  }
  // A level that exists is kept: only the frame updates restart.
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxGravity p = ggLayer(main);
    size_t before = ggWorld(p).bodyCount();
    p.pausePhysics();
    p.createLevel();
    EXPECT_EQ(ggWorld(p).bodyCount(), before);
    EXPECT_TRUE(listens(cx, p, "enterFrame"));
  })) << run_.lastError();
  stop();
}

// Shots played from replayed input: a launch off the screen fades and counts a miss, three misses pause the
// world and show the task; a bird sent into the target blows it up and the last step wins the game.
TEST_F(GravityGameTest, ShotsFromReplayedInputToTheirEnds) {
  start(false);
  for (int shot = 0; shot < 3; ++shot) {
    // Straight up from the sling: out at the top border well before 3 s.
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::SlingGravity s = ggLayer(main).mSlingGravity();
      ASSERT_TRUE(visible(cx, s.mBirdInSling())) << "shot " << shot;
      EXPECT_TRUE(listens(cx, s.mBirdInSling(), "mouseDown"));
      ggLayer(main).destroyCurrentLevel();
      ggLayer(main).mLevelCreated(true);
    })) << run_.lastError();
    double bx = 0, by = 0;
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::SlingGravity s = ggLayer(main).mSlingGravity();
      bx = num(cx, s.mBirdInSling(), "x");
      by = num(cx, s.mBirdInSling(), "y");
    })) << run_.lastError();
    ASSERT_TRUE(replay(run_, drag(bx, by, 180, 790), 8));
    if (shot == 0) run_.writeFrame("gravity_flight");
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
      EXPECT_EQ(ggLayer(main).mSlingGravity().mShotsFiredAfterReload(), shot + 1);
      EXPECT_NE(ggWorld(ggLayer(main)).body(ggLayer(main).mBird()), nullptr);
    })) << run_.lastError();
    run_.tick(180);
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      as::PhysxGravity p = ggLayer(main);
      EXPECT_EQ(p.mBird(), 0u) << "faded out";
      EXPECT_EQ(p.mNumberOfMissesSinceLevelCreated(), shot + 1);
      EXPECT_EQ(listens(cx, p, "enterFrame"), shot < 2) << "the third miss pauses the world";
    })) << run_.lastError();
  }
  // A right answer: the level stays, three more shots. The next bird goes straight into the target.
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxGravity p = ggLayer(main);
    as::ProgressBar bar = screenOf(main).mProgressBar();
    bar.mProgress(bar.mNumOfTasks() - 1);
    p.createFirstLevel();
    p.createLevel();
    p.mSlingGravity().reloadBird();
    EXPECT_EQ(p.mSlingGravity().mShotsFiredAfterReload(), 0);
    b2Body* target = ggWorld(p).body(p.mTarget());
    ASSERT_NE(target, nullptr);
    b2Vec2 t = target->GetPosition();
    p.mSlingGravity().createBird(t.x, t.y - 1.5, 0, 6);
    (void)cx;
  })) << run_.lastError();
  run_.tick(8);
  run_.writeFrame("gravity_hit");
  ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) {
    as::PhysxGravity p = ggLayer(main);
    EXPECT_EQ(p.mTarget(), 0u) << "the target is gone";
    EXPECT_EQ(p.mBird(), 0u);
  })) << run_.lastError();
  run_.tick(40);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = screenOf(main);
    EXPECT_TRUE(gv.mProgressBar().allTasksCompleted());
    EXPECT_FALSE(listens(cx, gv.mPhysxGravity(), "enterFrame")) << "the game stopped";
  })) << run_.lastError();
  run_.tick(130);
  run_.writeFrame("gravity_won");
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = screenOf(main);
    EXPECT_TRUE(visible(cx, gv.mYouWonPanel()));
    setPublic(cx, objectToValue(gv.mYouWonPanel().raw()), "visible", kFalseValue);
  })) << run_.lastError();
}

// The same seed and the same shots give the same scene after 600 frames.
TEST_F(GravityGameTest, SameSeedSameSceneAfter600Frames) {
  auto scene = [&](uint32_t seed) {
    uint64_t hash = 0;
    start(false);
    EXPECT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      ggSeed(cx, seed);
      as::PhysxGravity p = ggLayer(main);
      as::ProgressBar bar = screenOf(main).mProgressBar();
      bar.mProgress(8);
      p.destroyCurrentLevel();
      p.createLevel();
      p.pausePhysics();
      for (int f = 0; f < 600; ++f) {
        if (f % 150 == 0 && p.mBird() == 0) p.mSlingGravity().createBird(180 / 30.0, 620 / 30.0, 9, -7 + f / 100.0);
        p.updateWorld(nullptr);
      }
      hash = ggWorld(p).stateHash();
    })) << run_.lastError();
    stop();
    return hash;
  };
  uint64_t first = scene(7);
  EXPECT_EQ(scene(7), first);
  EXPECT_NE(scene(8), first) << "another seed, another level";
}

// Fifty games started and stopped with birds in flight and explosions running leave only the four borders, no
// listener, and the layer's own children.
TEST_F(GravityGameTest, FiftyGamesLeaveNothingBehind) {
  int32_t shown = 0;
  start(false);
  stop();
  run_.tick(40);  // explosions of earlier games end
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) { shown = children(cx, ggLayer(main)); }));
  // Nine trace marks, nine dots and the sling's circles.
  EXPECT_EQ(shown, 19);
  for (int game = 0; game < 50; ++game) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      screenOf(main).restart();
      as::PhysxGravity p = ggLayer(main);
      p.createLevel();
      p.mSlingGravity().reloadBird();
      b2Body* target = ggWorld(p).body(p.mTarget());
      ASSERT_NE(target, nullptr);
      p.mSlingGravity().createBird(target->GetPosition().x, target->GetPosition().y - 1.5, 0, 6);
      for (int f = 0; f < 6; ++f) p.updateWorld(nullptr);
      p.mSlingGravity().createBird(20, 10, 1, -1);
      p.updateWorld(nullptr);
      EXPECT_GE(children(cx, p), shown + 2) << "an explosion and a bird";
    })) << run_.lastError();
    ASSERT_TRUE(run_.enter([&](AotBody&, ScriptObject* main) { screenOf(main).stopGame(); }));
  }
  run_.tick(40);  // the explosions of the last games end, silently
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::PhysxGravity p = ggLayer(main);
    EXPECT_EQ(ggWorld(p).bodyCount(), 4u);
    EXPECT_EQ(children(cx, p), shown);
    EXPECT_FALSE(listens(cx, p, "enterFrame"));
    ScriptObject* stage = valueObject(getPublic(cx, objectToValue(main), "stage"));
    EXPECT_FALSE(listens(cx, stage, "mouseMove"));
    EXPECT_FALSE(listens(cx, stage, "mouseUp"));
    EXPECT_FALSE(listens(cx, p.mSlingGravity().mBirdInSling(), "mouseDown"));
    EXPECT_FALSE(visible(cx, screenOf(main).mYouWonPanel()));
  })) << run_.lastError();
}

}  // namespace
}  // namespace qz
