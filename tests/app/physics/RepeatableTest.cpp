// Two launches with the same seed and the same input play the same games: after 600 frames of each game the
// world's body state hashes alike, and a replayed shot ends on the same picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/PhysxAirShot.h"
#include "app/PhysxMathAttack.h"
#include "app/PhysxTrickShot.h"
#include "app/ProgressBar.h"
#include "app/SlingTrickShot.h"
#include "app/Physx.h"
#include "app/Sling.h"
#include "app/physics/PhysicsGames.h"
#include "app/physics/PhysicsWorld.h"
#include "host/ios/AppController.h"
#include "host/ios/StageSurface.h"

namespace qz {
namespace {

using namespace physics_test;
using physics::GameWorld;

struct RpOutcome {
  std::vector<uint64_t> hashes;
  std::vector<uint32_t> frame;
};

RpOutcome rpPlay() {
  RpOutcome out;
  AppRun run;
  EXPECT_TRUE(run.launched());
  if (!run.launched()) return out;
  // 600 frames of each game, with a few birds thrown in, without drawing.
  EXPECT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    startLevel(cx, main, [](as::AppSettingsClass s) { s.enableMathShot(); }, 3);
    as::Physx shot = screenOf(main).mPhysx();
    for (int f = 0; f < 600; ++f) {
      if (f % 150 == 20) shot.mSling().createBird(150.0 / 30, 650.0 / 30, 6 + f / 100.0, -4);
      shot.updateWorld(nullptr);
    }
    out.hashes.push_back(GameWorld::of(shot.mWorld())->stateHash());
    screenOf(main).stopGame();
    startLevel(cx, main, [](as::AppSettingsClass s) { s.enableAirShot(); }, 3);
    as::PhysxAirShot air = screenOf(main).mPhysxAirShot();
    for (int f = 0; f < 600; ++f) {
      if (f % 100 == 10) air.mLastFiredBirdIndex(int32_t(air.createBird(640.0 / 30, 655.0 / 30, f / 200.0, -9)));
      if (f % 100 == 40) air.onSplitWheelNWButtonClick();
      air.updateWorld(nullptr);
    }
    out.hashes.push_back(GameWorld::of(air.mWorld())->stateHash());
    screenOf(main).stopGame();
    startLevel(cx, main, [](as::AppSettingsClass s) { s.enableMathAttack(); }, 3);
    as::PhysxMathAttack attack = screenOf(main).mPhysxMathAttack();
    for (int f = 0; f < 600; ++f) {
      if (f % 120 == 0) attack.createBird(640.0 / 30, 655.0 / 30, -1 + f / 300.0, -8);
      attack.updateWorld(nullptr);
    }
    out.hashes.push_back(GameWorld::of(attack.mWorld())->stateHash());
    screenOf(main).stopGame();
    // The trick-shot game on a random level of its hardest difficulty, a bird now and then among the bars.
    startLevel(cx, main, [](as::AppSettingsClass s) { s.enableTrickShot(); }, 3);
    as::PhysxTrickShot trick = screenOf(main).mPhysxTrickShot();
    screenOf(main).mProgressBar().mProgress(12);
    trick.destroyCurrentLevel();
    trick.createLevel();
    trick.pausePhysics();
    for (int f = 0; f < 600; ++f) {
      if (f % 120 == 0 && trick.mBird() == 0) {
        trick.mSlingTrickShot().createBird(640.0 / 30, 440.0 / 30, -6 + f / 60.0, -12);
      }
      trick.updateWorld(nullptr);
    }
    out.hashes.push_back(GameWorld::of(trick.mWorld())->stateHash());
    screenOf(main).stopGame();
    // Then a shot of the base game from replayed input, drawn.
    startLevel(cx, main, [](as::AppSettingsClass s) { s.enableMathShot(); }, 0);
    screenOf(main).mPhysx().mSling().reloadBird();
  })) << run.lastError();
  EXPECT_TRUE(replay(run, drag(150, 650, 90, 700), 40));
  const StageSurface& shown = run.controller().surface();
  out.frame.assign(shown.pixels(), shown.pixels() + size_t(shown.width()) * shown.height());
  run.writeFrame("repeatable_shot");
  return out;
}

TEST(RepeatableTest, SameSeedAndInputGiveTheSameWorldsAndFrames) {
  RpOutcome first = rpPlay();
  RpOutcome second = rpPlay();
  ASSERT_EQ(first.hashes.size(), 4u);
  EXPECT_EQ(first.hashes, second.hashes);
  ASSERT_FALSE(first.frame.empty());
  EXPECT_TRUE(first.frame == second.frame);
}

}  // namespace
}  // namespace qz
