// Small player services: the quality names, the pointer dispatch's weakly
// held target, the feature refusal of scripts, the player's asset cache and
// the platform's drag state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "display/events/ApiPlayerTest.h"
#include "memory/base/BackgroundWorker.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/AssetCache.h"
#include "player/Player.h"
#include "player/PlayerSettingsStore.h"
#include "player/PlayerTimers.h"
#include "player/platform/HeadlessPlatform.h"
#include "player/platform/PlatformFactory.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

class PlayerServicesTest : public test::ApiMessagesTest {};

TEST_F(PlayerServicesTest, QualityNames) {
  Player& p = world.player();
  struct Row {
    Quality quality;
    bool best;
    const char* name;
  };
  const Row rows[] = {{Quality::Low, false, "LOW"},   {Quality::Medium, false, "MEDIUM"}, {Quality::High, false, "HIGH"},
                      {Quality::High, true, "BEST"},  {Quality::X8, false, "8X8"},        {Quality::X16, false, "16X16"}};
  for (const Row& r : rows) {
    p.setQuality(r.quality);
    p.setBestQuality(r.best);
    EXPECT_STREQ(p.qualityName(), r.name);
  }
  p.setQuality(static_cast<Quality>(9));
  EXPECT_EQ(p.qualityName(), nullptr);
  p.setQuality(Quality::Medium);
  p.setBestQuality(false);
}

TEST_F(PlayerServicesTest, ThePointerTargetIsHeldThroughAWeakCell) {
  test::inPlayer(world.player(), [&] {
    EXPECT_EQ(world.player().pointerTarget(), nullptr);
    ScriptObject* target = valueObject(object());
    world.player().setPointerTarget(target);
    EXPECT_EQ(world.player().pointerTarget(), target);
    world.player().setPointerTarget(nullptr);
    EXPECT_EQ(world.player().pointerTarget(), nullptr);
  });
}

TEST_F(PlayerServicesTest, ScriptsAreToldAFeatureIsNotAvailable) {
  test::inPlayer(world.player(), [&] {
    EXPECT_EQ(thrown([&] { world.player().throwFeatureNotAvailable(top); }),
              "Error #3731: This feature is not available within this context.");
  });
}

TEST_F(PlayerServicesTest, TheAssetCacheLivesUnderTheCacheFolderOfTheSettings) {
  char pattern[] = "/tmp/qz-cache-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  world.player().globals()->cacheFolder = base;
  const std::string folder = world.player().assetCache().folder();
  world.player().globals()->cacheFolder.clear();
  EXPECT_EQ(folder.rfind(base + "/AssetCache/", 0), 0u) << folder;
  EXPECT_EQ(&world.player().assetCache(), &world.player().assetCache());
  std::system(("rm -rf '" + base + "'").c_str());
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A factory whose drag state is a marker object, counted as made.
class DragFactory final : public PlatformFactory {
 public:
  explicit DragFactory(int* made) : made_(made) {}
  NativeDragState* createNativeDragState() override {
    ++*made_;
    return reinterpret_cast<NativeDragState*>(&marker_);
  }

 private:
  int* made_;
  int marker_ = 0;
};

TEST(PlayerDragStateTest, MadeOnceByTheFactoryAndNeverWhileAborted) {
  test::PlayerWorld world;
  int made = 0;
  world.player().setPlatformFactory(std::make_unique<DragFactory>(&made));
  world.player().setContentAborted(true);
  EXPECT_EQ(world.player().platformObjectForStage(), nullptr);
  EXPECT_EQ(made, 0);
  world.player().setContentAborted(false);
  NativeDragState* state = world.player().platformObjectForStage();
  EXPECT_NE(state, nullptr);
  EXPECT_EQ(world.player().platformObjectForStage(), state);
  EXPECT_EQ(made, 1);
  // A new factory makes its own.
  world.player().setPlatformFactory(std::make_unique<DragFactory>(&made));
  EXPECT_NE(world.player().platformObjectForStage(), nullptr);
  EXPECT_EQ(made, 2);
  // The base factory has none.
  world.player().setPlatformFactory(nullptr);
  EXPECT_EQ(world.player().platformObjectForStage(), nullptr);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

class CountingJob final : public BackgroundJob {
 public:
  CountingJob(std::atomic<int>* ran, int* completed, std::thread::id* ranOn)
      : ran_(ran), completed_(completed), ranOn_(ranOn) {}
  void run(BackgroundWorkContext&) override {
    *ranOn_ = std::this_thread::get_id();
    ran_->fetch_add(1);
  }
  void complete(BackgroundWorkerHost&) override { ++*completed_; }
  void cancel() override {}

 private:
  std::atomic<int>* ran_;
  int* completed_;
  std::thread::id* ranOn_;
};

// Waits, without a fixed sleep, until the player has a message waiting.
bool messageArrives(Player& player) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (player.queuedMessages() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(PlayerBackgroundWorkerTest, AJobRunsOnTheWorkerAndCompletesOnThePlayersThread) {
  test::PlayerWorld world;
  Player& player = world.player();
  std::atomic<int> ran{0};
  int completed = 0;
  std::thread::id ranOn;
  BackgroundWorker* worker = player.backgroundWorker();
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(player.backgroundWorker(), worker);
  worker->enqueue(new CountingJob(&ran, &completed, &ranOn));
  ASSERT_TRUE(messageArrives(player));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(completed, 0);
  test::inPlayer(player, [&] { player.serviceAsyncMessages(1000); });
  EXPECT_EQ(completed, 1);
  // The player's close ends the worker; the registry deletes it.
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

class OwnedTimer final : public PlayerTimer {
 public:
  OwnedTimer(Player* player, const void* owner, int* fired)
      : PlayerTimer(true, player, owner, nullptr, 50), fired_(fired) {}
  void fire() override { ++*fired_; }

 private:
  int* fired_;
};

class ForgettingStage final : public PlayerStageHooks {
 public:
  void render(Player&) override {}
  void forgetContent(const void* movie) override { forgotten.push_back(movie); }
  std::vector<const void*> forgotten;
};

TEST(PlayerForgetContentTest, TheMoviesTimersAreCancelledAndEveryStageIsTold) {
  test::PlayerWorld world;
  Player& player = world.player();
  int gone = 0, kept = 0;
  const int movieA = 0, movieB = 0;
  player.intervalTimers().addTimer(std::make_unique<OwnedTimer>(&player, &movieA, &gone));
  player.intervalTimers().addTimer(std::make_unique<OwnedTimer>(&player, &movieB, &kept));
  ForgettingStage stage;
  player.addStage(&stage);
  player.forgetContent(&movieA);
  EXPECT_EQ(stage.forgotten, std::vector<const void*>{&movieA});
  world.player().clock += 50;
  player.intervalTimers().runTimers(player);
  EXPECT_EQ(gone, 0);
  EXPECT_EQ(kept, 1);
  player.removeStage(&stage);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

class StoragePlatform final : public HeadlessPlatform {
 public:
  bool allows = false;
  bool allowsForeignStorage() override { return allows; }
};

TEST(PlayerForeignStorageTest, TrustThenTheAdministratorThenTheSettingThenThePlatform) {
  test::PlayerWorld world;
  Player& player = world.player();
  auto made = std::make_unique<StoragePlatform>();
  StoragePlatform* platform = made.get();
  player.setPlatform(std::move(made));
  struct Row {
    int32_t thirdPartyStorage;
    bool setting, platformAllows, expected;
  };
  const Row rows[] = {
      {0, true, false, true},   // the player setting allows by default
      {0, false, false, false}, {0, false, true, true},  // then the platform decides
      {1, false, false, true},  // the administrator allows
      {2, true, false, false},  {2, true, true, true},   // or leaves it to the platform
  };
  for (const Row& r : rows) {
    player.globals()->config.thirdPartyStorage = r.thirdPartyStorage;
    player.settingsStore().setBool("allowThirdPartyLSOAccess", r.setting);
    platform->allows = r.platformAllows;
    EXPECT_EQ(player.allowsForeignSharedObjects(), r.expected)
        << r.thirdPartyStorage << " " << r.setting << " " << r.platformAllows;
  }
  // The administrator's switch that trusts every caller.
  player.globals()->config.thirdPartyStorage = 2;
  platform->allows = false;
  player.globals()->config.overrideUserInvokedActions = true;
  EXPECT_TRUE(player.allowsForeignSharedObjects());
  player.globals()->config = PlayerGlobals::ConfigValues{};
}

}  // namespace
}  // namespace qz
