// The slow-motion time warp of the base and math-attack games: the layer counts the frames while the screen's
// flag is set and, from the 1201st on, asks the screen to end it; a frame that ends the game counts nothing.
#include <gtest/gtest.h>

#include "app/PhysxMathAttack.h"
#include "app/Physx.h"
#include "app/physics/PhysicsGames.h"
#include "support/app/AppSuite.h"

namespace qz {
namespace {

using namespace physics_test;

class TimeWarpTest : public AppSuite {};

TEST_F(TimeWarpTest, LayersEndTheWarpAfter1200Frames) {
  struct Game {
    const char* what;
    void (*enable)(as::AppSettingsClass);
  };
  const Game games[] = {{"base", [](as::AppSettingsClass s) { s.enableMathShot(); }},
                        {"math attack", [](as::AppSettingsClass s) { s.enableMathAttack(); }}};
  for (const Game& g : games) {
    ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
      startLevel(cx, main, g.enable, 0);
      as::GameView gv = screenOf(main);
      as::Physx shot = gv.mPhysx();
      as::PhysxMathAttack attack = gv.mPhysxMathAttack();
      bool base = g.enable == games[0].enable;
      auto frame = [&] { base ? shot.updateWorld(nullptr) : attack.updateWorld(nullptr); };
      auto step = [&] { return base ? shot.mTimeStep() : attack.mTimeStep(); };
      auto count = [&] { return base ? shot.mTimeWarpFrameCount() : attack.mTimeWarpFrameCount(); };
      // The clock button's effect.
      gv.mTimeWarpActive(true);
      if (base) {
        shot.mTimeStep(1.0 / 240);
        shot.mTimeWarpFrameCount(1199);
      } else {
        attack.mTimeStep(1.0 / 240);
        attack.mTimeWarpFrameCount(1199);
      }
      frame();
      EXPECT_EQ(count(), 1200u) << g.what;
      EXPECT_TRUE(gv.mTimeWarpActive()) << g.what;
      EXPECT_DOUBLE_EQ(step(), 1.0 / 240) << g.what;
      frame();
      EXPECT_EQ(count(), 1201u) << g.what;
      EXPECT_FALSE(gv.mTimeWarpActive()) << g.what;
      EXPECT_DOUBLE_EQ(step(), 1.0 / 60) << g.what;
      // Without the flag nothing is counted.
      frame();
      EXPECT_EQ(count(), 1201u) << g.what;
      // The frame that ends the game does not count.
      gv.mTimeWarpActive(true);
      if (base) shot.mGameOverWon(true);
      else attack.mGameOverWon(true);
      frame();
      EXPECT_EQ(count(), 1201u) << g.what;
      EXPECT_FALSE(listens(cx, base ? static_cast<ScriptObject*>(shot) : static_cast<ScriptObject*>(attack),
                           "enterFrame"))
          << g.what;
      gv.mTimeWarpActive(false);
      // A new game runs at full speed again.
      gv.restart();
      EXPECT_DOUBLE_EQ(step(), 1.0 / 60) << g.what;
      gv.stopGame();
    })) << run_.lastError();
  }
}

}  // namespace
}  // namespace qz
