// Small player services: the quality names, the pointer dispatch's weakly
// held target, the feature refusal of scripts, the player's asset cache and
// the platform's drag state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/events/ApiPlayerTest.h"
#include "memory/base/BackgroundWorker.h"
#include "memory/base/PlayerAsync.h"
#include "memory/heap/PlatformEvent.h"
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

// A file layer that counts the instances it made and got back, and tells when it goes.
struct FilesRecord {
  std::atomic<int> made{0};
  std::atomic<int> givenBack{0};
  std::atomic<bool> gone{false};
};

class CountingFiles final : public PlayerFiles {
 public:
  explicit CountingFiles(FilesRecord& record) : record_(record) {}
  ~CountingFiles() override { record_.gone.store(true); }
  storage::FileSystem* platformServices() override { return nullptr; }
  storage::FileSystem* fileSystem() override { return nullptr; }
  storage::FileSystem* createInstance() override {
    record_.made.fetch_add(1);
    return reinterpret_cast<storage::FileSystem*>(&instance_);
  }
  void destroyInstance(storage::FileSystem* instance) override {
    if (instance == reinterpret_cast<storage::FileSystem*>(&instance_)) record_.givenBack.fetch_add(1);
  }

 private:
  FilesRecord& record_;
  int instance_ = 0;  // stands in for an instance: the link only hands the pointer on
};

// A job that takes its thread's file system, then holds the thread until the test lets it go.
struct HeldJobRecord {
  PlatformEvent started;
  PlatformEvent release;
  std::atomic<bool> ranToEnd{false};
  std::atomic<bool> completed{false};
  std::atomic<bool> destroyed{false};
  std::thread::id destroyedOn;  // read once `destroyed` is seen
  const int32_t* playerDestroyed = nullptr;  // when set, its value at the job's end goes here
  int32_t playerDestroyedAtEnd = -1;
};

class HeldJob final : public BackgroundJob {
 public:
  explicit HeldJob(HeldJobRecord& record) : record_(record) {}
  ~HeldJob() override {
    record_.destroyedOn = std::this_thread::get_id();
    if (record_.playerDestroyed) record_.playerDestroyedAtEnd = *record_.playerDestroyed;
    record_.destroyed.store(true);
  }
  void run(BackgroundWorkContext& context) override {
    (void)context.fileSystem();
    record_.started.signal();
    (void)record_.release.wait(10000);
    record_.ranToEnd.store(true);
  }
  void complete(BackgroundWorkerHost&) override { record_.completed.store(true); }
  void cancel() override {}

 private:
  HeldJobRecord& record_;
};

// The player's shut-down waits a bounded time for its worker's thread; a thread still running past the bound
// outlives the player. It must find the link telling it the player is gone: its completion is dropped, and its
// file-system instance goes back to the files it came from, which stay until then. Run under the address and
// thread sanitizers, whatever the thread touches of the gone player shows.
TEST(PlayerBackgroundWorkerTest, AThreadHeldPastTheShutDownWaitOutlivesThePlayerAndTouchesNothingOfIt) {
  FilesRecord files;
  HeldJobRecord job;
  int32_t destroyed = 0;
  // The heap and globals stay; only the player goes.
  test::PlayerWorld world;
  test::TestPlayer& player = world.player();
  player.destroyed = &destroyed;
  // The wait's first step on the virtual clock runs it out.
  player.onAsyncSleep = [&player](int32_t) { player.clock += 600000; };
  ASSERT_NE(player.adoptFiles(std::make_unique<CountingFiles>(files)), nullptr);
  BackgroundWorker* worker = player.backgroundWorker();
  ASSERT_NE(worker, nullptr);
  const uint32_t sequence = worker->sequence();
  worker->enqueue(new HeldJob(job));
  ASSERT_FALSE(job.started.wait(10000));
  world.destroyPlayer();
  ASSERT_EQ(destroyed, 1);
  // The thread still runs and still holds its instance; the files wait for it.
  EXPECT_FALSE(worker->isFinished());
  EXPECT_EQ(files.made.load(), 1);
  EXPECT_EQ(files.givenBack.load(), 0);
  EXPECT_FALSE(files.gone.load());
  job.release.signal();
  worker->join();
  EXPECT_TRUE(job.ranToEnd.load());
  EXPECT_FALSE(job.completed.load());
  EXPECT_EQ(files.givenBack.load(), 1);
  EXPECT_TRUE(files.gone.load());
  // Finished and cancelled: the registry deletes it, and the job it kept with it.
  EXPECT_FALSE(job.destroyed.load());
  ASSERT_NE(PlayerAsyncRegistry::instance().findCancelled(sequence), nullptr);
  PlayerAsyncRegistry::instance().destroyDone();
  EXPECT_EQ(PlayerAsyncRegistry::instance().findCancelled(sequence), nullptr);
  EXPECT_TRUE(job.destroyed.load());
}

// A held job that keeps its player and reads the player's message list when it is destroyed, unless it was told
// that its player is gone.
struct PlayerHoldingJobRecord {
  HeldJobRecord held;
  std::atomic<bool> toldGone{false};
  std::thread::id toldGoneOn;             // read once `toldGone` is seen
  int32_t playerDestroyedWhenTold = -1;
  std::atomic<int> playerReadAtEnd{-1};   // the player's queued messages, read by the destructor
};

class PlayerHoldingJob final : public BackgroundJob {
 public:
  PlayerHoldingJob(Player& player, PlayerHoldingJobRecord& record) : player_(&player), record_(record), held_(record.held) {}
  ~PlayerHoldingJob() override {
    if (player_) record_.playerReadAtEnd.store(player_->queuedMessages());
  }
  void run(BackgroundWorkContext& context) override { held_.run(context); }
  void complete(BackgroundWorkerHost& host) override { held_.complete(host); }
  void cancel() override {}
  void playerGone() override {
    player_ = nullptr;
    record_.toldGoneOn = std::this_thread::get_id();
    if (record_.held.playerDestroyed) record_.playerDestroyedWhenTold = *record_.held.playerDestroyed;
    record_.toldGone.store(true);
  }

 private:
  Player* player_;
  PlayerHoldingJobRecord& record_;
  HeldJob held_;
};

// A job whose thread outlives the player's shut-down wait is destroyed after its player: the shut-down tells it
// first, on the player's thread while the player is whole, so its destructor lets the player be. Without that
// telling the sanitizer build reports the destructor's call on the destroyed player.
TEST(PlayerBackgroundWorkerTest, AJobPastTheShutDownWaitLetsGoOfItsPlayerBeforeThePlayerGoes) {
  PlayerHoldingJobRecord job;
  int32_t destroyed = 0;
  job.held.playerDestroyed = &destroyed;
  test::PlayerWorld world;
  test::TestPlayer& player = world.player();
  player.destroyed = &destroyed;
  // The wait's first step on the virtual clock runs it out.
  player.onAsyncSleep = [&player](int32_t) { player.clock += 600000; };
  BackgroundWorker* worker = player.backgroundWorker();
  ASSERT_NE(worker, nullptr);
  const uint32_t sequence = worker->sequence();
  worker->enqueue(new PlayerHoldingJob(player, job));
  ASSERT_FALSE(job.held.started.wait(10000));
  world.destroyPlayer();
  ASSERT_EQ(destroyed, 1);
  EXPECT_TRUE(job.toldGone.load());
  EXPECT_EQ(job.toldGoneOn, std::this_thread::get_id());
  EXPECT_EQ(job.playerDestroyedWhenTold, 0);
  EXPECT_FALSE(worker->isFinished());
  job.held.release.signal();
  worker->join();
  EXPECT_TRUE(job.held.ranToEnd.load());
  EXPECT_FALSE(job.held.completed.load());
  ASSERT_NE(PlayerAsyncRegistry::instance().findCancelled(sequence), nullptr);
  PlayerAsyncRegistry::instance().destroyDone();
  EXPECT_TRUE(job.held.destroyed.load());
  EXPECT_EQ(job.playerReadAtEnd.load(), -1);
}

// A job still running when its player closes ends within the shut-down's wait: it is destroyed on the player's
// thread, by the shut-down's reap, while the player is still whole. Its completion is not delivered.
TEST(PlayerBackgroundWorkerTest, AJobThatEndsDuringTheShutDownWaitIsDestroyedOnThePlayersThread) {
  HeldJobRecord job;
  int32_t destroyed = 0;
  job.playerDestroyed = &destroyed;
  test::PlayerWorld world;
  test::TestPlayer& player = world.player();
  player.destroyed = &destroyed;
  // The first step of the wait lets the job go; the wait's next steps give its thread time to end.
  player.onAsyncSleep = [&job](int32_t) { job.release.signal(); };
  BackgroundWorker* worker = player.backgroundWorker();
  ASSERT_NE(worker, nullptr);
  worker->enqueue(new HeldJob(job));
  ASSERT_FALSE(job.started.wait(10000));
  world.destroyPlayer();
  ASSERT_EQ(destroyed, 1);
  ASSERT_TRUE(job.destroyed.load());
  EXPECT_EQ(job.destroyedOn, std::this_thread::get_id());
  EXPECT_EQ(job.playerDestroyedAtEnd, 0);
  EXPECT_TRUE(job.ranToEnd.load());
  EXPECT_FALSE(job.completed.load());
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
