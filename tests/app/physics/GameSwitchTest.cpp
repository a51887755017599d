// The exercise screen running one game after another: the ground strip of the air-shot and math-attack games goes
// with them, and a restart on a level the map does not hold plays and ends without a script error.
#include <gtest/gtest.h>

#include <string>

#include "app/PhysxTrickShot.h"
#include "app/ProgressBar.h"
#include "app/YouWon.h"
#include "app/physics/PhysicsGames.h"
#include "support/app/AppSuite.h"

namespace qz {
namespace {

using namespace physics_test;

using Enable = void (*)(as::AppSettingsClass);

struct Kind {
  const char* name;
  Enable enable;
  bool strip;  // the game stands on the ground strip
};

const Kind kKinds[] = {
    {"base", [](as::AppSettingsClass s) { s.enableMathShot(); }, false},
    {"air shot", [](as::AppSettingsClass s) { s.enableAirShot(); }, true},
    {"math attack", [](as::AppSettingsClass s) { s.enableMathAttack(); }, true},
    {"gravity", [](as::AppSettingsClass s) { s.enableGravityShot(); }, false},
    {"trick shot", [](as::AppSettingsClass s) { s.enableTrickShot(); }, false},
};

class GameSwitchTest : public AppSuite {};

// Every game after every other on the same screen: the strip shows exactly under the games that stand on it.
TEST_F(GameSwitchTest, GroundStripGoesWithItsGames) {
  for (const Kind& first : kKinds) {
    for (const Kind& second : kKinds) {
      ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
        startLevel(cx, main, first.enable, 1);
        EXPECT_EQ(visible(cx, as::Main(main).mImgBgBottom()), first.strip) << first.name;
        screenOf(main).stopGame();
        startLevel(cx, main, second.enable, 1);
        EXPECT_EQ(visible(cx, as::Main(main).mImgBgBottom()), second.strip) << second.name << " after " << first.name;
        screenOf(main).stopGame();
      })) << run_.lastError();
    }
  }
}

// A restart can reach a level outside 0-14 (the map never offers one): the level has earned no stars, so the game
// has level + 10 tasks; winning it records nothing and shows no stars. Each gap is said in one log line.
TEST_F(GameSwitchTest, RestartOnALevelOutsideTheMap) {
  size_t before = run_.log().size();
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameEngine engine = as::Main(main).mGameEngine();
    engine.mFirstTrickShotCompleted(true);
    startLevel(cx, main, kKinds[4].enable, 3);
    as::GameView gv = screenOf(main);
    int32_t stars = engine.getLevelNumberOfStars(3);
    EXPECT_EQ(engine.mNumberOfQuestions(), 3 + 10 + stars);
    gv.stopGame();
    gv.mCurrentGameLevel(20);
    gv.restart();
    EXPECT_EQ(engine.mNumberOfQuestions(), 30);
    EXPECT_EQ(gv.mProgressBar().mNumOfTasks(), 30);
    EXPECT_EQ(engine.getLevelNumberOfStars(20), 0);
    EXPECT_EQ(engine.getLevelType(20), as::GameEngine::LEVEL_TYPE_REGULAR);
    EXPECT_NE(gv.mPhysxTrickShot().mTarget(), 0u) << "the game's first level is up";
    // The last task answered: the game is won on the level without a record.
    gv.mProgressBar().mProgress(29);
    gv.mProgressBar().questionAnswered();
    ASSERT_TRUE(gv.mProgressBar().allTasksCompleted());
    gv.stopGame();
    gv.showYouWonPanel();
  })) << run_.lastError();
  run_.tick(150);
  ASSERT_TRUE(run_.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = screenOf(main);
    EXPECT_TRUE(visible(cx, gv.mYouWonPanel())) << run_.log().substr(before);
    EXPECT_FALSE(visible(cx, gv.mYouWonPanel().mStars_1()));
    setPublic(cx, objectToValue(gv.mYouWonPanel().raw()), "visible", kFalseValue);
    gv.mCurrentGameLevel(0);
  })) << run_.lastError();
  std::string log = run_.log().substr(before);
  EXPECT_EQ(log.find("Error #1010"), std::string::npos) << log;
  EXPECT_NE(log.find("GameEngine: level 20 has no record"), std::string::npos) << log;
}

}  // namespace
}  // namespace qz
