// A bundle whose recogniser worker file is missing: the exercise screen says so where the board would be, in the
// application's own notice, keeps the board hidden, and the rest of the application (the back button, the level
// map) goes on working.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/ITaskManager.h"
#include "app/Main.h"
#include "app/SelectionView.h"
#include "support/app/AppRun.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_app;  // the block's literals

bool rmShows(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// The worker file gone, or in its place a file that is no SWF.
enum class RmWorker { Missing, NoSwf };

class RecogniserMissingTest : public ::testing::TestWithParam<RmWorker> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzrecmissing-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::error_code ec;
    std::filesystem::copy(AppRun::builtBundle(), dir_ + "/bundle", std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::string worker = dir_ + "/bundle/workers/vecl.swf";
    ASSERT_TRUE(std::filesystem::remove(worker, ec)) << "the built bundle has its worker";
    if (GetParam() == RmWorker::NoSwf) std::ofstream(worker) << "no worker here\n";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

TEST_P(RecogniserMissingTest, TheExerciseScreenSaysSoInTheBoardsPlaceAndTheBackButtonStillLeads) {
  AppRun::Options options;
  options.bundle = dir_ + "/bundle";
  AppRun run(options, dir_ + "/data");
  ASSERT_TRUE(run.launched()) << run.log();
  const std::string failed = "the recogniser worker workers/vecl.swf could not be loaded";
  for (int f = 0; f < 240 && run.log().find(failed) == std::string::npos; ++f) run.tick();
  ASSERT_NE(run.log().find(failed), std::string::npos) << run.log();
  // The level map's first level of the build's first option, as a trainer.
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    as::AppSettingsClass settings = as::AppSettingsClass::of(cx);
    settings.enableTrainer();
    as::AppConfig::cast(cx, objectToValue(settings.mCurrentAppConfig())).onBundleBtn1Click();
    setPublic(cx, getPublic(cx, objectToValue(main), "mSelectionView"), "visible", kFalseValue);
    as::GameView gv = as::Main(main).mGameView();
    ASSERT_TRUE(gv.mTaskManager().raw());
    gv.mTaskManager().step2Start(settings.GAME_MODE(), as::Main(main).mGameEngine().getGameTaskType());
    gv.activate(0);
  })) << run.lastError();
  run.tick(3);
  std::vector<std::string> texts = run.visibleTexts();
  EXPECT_TRUE(rmShows(texts, "Written answers cannot be read")) << "the notice is on the screen";
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = as::Main(main).mGameView();
    EXPECT_EQ(getPublic(cx, objectToValue(gv.mBoard()), "visible"), kFalseValue) << "no board to write on in vain";
    EXPECT_EQ(getPublic(cx, objectToValue(gv.mBtnBack()), "visible"), kTrueValue);
  }));
  const std::string kind = GetParam() == RmWorker::Missing ? "missing" : "no-swf";
  EXPECT_FALSE(run.writeFrame("exercise-without-recogniser-" + kind).empty());
  // The back button still leads to the level map, where no notice stands.
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    as::GameView gv = as::Main(main).mGameView();
    ScriptValue e = cx.construct(cx.lex("pryle.events::MouseEvent"_name), "click"_str);
    gv.onBackButtonClick(static_cast<events::MouseEventObject*>(valueObject(e)));
    EXPECT_EQ(as::Main(main).mCurrentView(), as::Main(main).VIEW_MAIN());
  })) << run.lastError();
  run.tick(3);
  EXPECT_FALSE(rmShows(run.visibleTexts(), "Written answers cannot be read"));
  EXPECT_FALSE(run.writeFrame("level-map-without-recogniser-" + kind).empty());
}

INSTANTIATE_TEST_SUITE_P(Worker, RecogniserMissingTest, ::testing::Values(RmWorker::Missing, RmWorker::NoSwf));

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A load that completes with nothing to make a worker of (here an object without the loaded bytes) ends in the
// same notice, with the error in the log, instead of an error out of the listener.
TEST(RecogniserStartTest, AWorkerThatCannotBeMadeIsTreatedAsMissing) {
  AppRun run;
  ASSERT_TRUE(run.launched()) << run.log();
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    ScriptValue source = constructPublic(cx, "pryle.events.EventDispatcher");
    ScriptValue complete = stringToValue(cx.core()->internLatin1Chars("complete"));
    callPublic(cx, source, "addEventListener", {complete, getPublic(cx, objectToValue(main), "workerLoadComplete")});
    callPublic(cx, source, "dispatchEvent", {constructPublic(cx, "pryle.events.Event", {complete})});
    EXPECT_TRUE(abc_app::as::Main(main).mGameView().mRecogniserMissing());
  })) << run.lastError();
  EXPECT_NE(run.log().find("Main: the recogniser worker workers/vecl.swf could not be started: "), std::string::npos)
      << run.log();
}

}  // namespace
}  // namespace qz
