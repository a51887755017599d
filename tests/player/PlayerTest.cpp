/*
 * Walks a player through its whole life: creation by the host, ticks, quitting, throwing steps and
 * destruction. PlayerWorld supplies a ready player with its globals for the short tests, while the
 * leak test builds its own globals, so that the settings own the heap and can report on it. The
 * tests watch from outside, through the use count of the globals, the live-player check, a
 * destruction counter and the bytes in use, since the player itself cannot be asked once it is
 * gone.
 */
#include "player/Player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::PlayerWorld;
using test::StepLog;
using test::TestPlayer;

// The factory callback has no parameter for a root, so the root travels through this global; it
// must be set before createPlayer runs the callback.
Player* gRootForWorker = nullptr;

// Builds in the storage it is handed, whose size is the one given in PlayerFactory. The host
// pointer must be a StepLog, since the cast does not check it.
Player* constructWorker(void* storage, PlayerGlobals* globals, GC* gc, void* host) {
  return new (storage) TestPlayer(globals, gc, gRootForWorker, static_cast<StepLog*>(host));
}

TEST(PlayerTest, RootAndWorkerDefaults) {
  PlayerWorld world;
  Player& root = world.player();
  EXPECT_EQ(root.rootPlayer(), &root);
  EXPECT_EQ(root.maxScriptCallDepth(), 256);
  EXPECT_EQ(root.quality(), 1);
  EXPECT_EQ(root.framesSinceQualityChange(), 1000);
  EXPECT_EQ(root.renderRateDivisor(), 8);
  EXPECT_FALSE(root.isClosed());
  EXPECT_TRUE(isLivePlayer(&root));
  EXPECT_EQ(world.globals.useCount(), 1);

  gRootForWorker = &root;
  StepLog log;
  Player* worker =
      PlayerHost::createPlayer(&world.globals, nullptr, &log, PlayerFactory{sizeof(TestPlayer), constructWorker});
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->rootPlayer(), &root);
  EXPECT_FALSE(worker->isRootPlayer());
  EXPECT_EQ(worker->maxScriptCallDepth(), 175);
  EXPECT_EQ(world.globals.useCount(), 2);
  Player::destroy(worker);
  // The pointer is stale here: it may be asked about, but not dereferenced.
  EXPECT_FALSE(isLivePlayer(worker));
  EXPECT_EQ(world.globals.useCount(), 1);
}

TEST(PlayerTest, DestroyingAnUnclosedPlayerClosesItAndFreesEverything) {
  PlayerWorld world;
  Player* player = &world.player();
  int destroyed = 0;
  // The counter lives in the test, so it can still be read after the player is gone.
  world.player().destroyed = &destroyed;
  world.start();
  world.run(5, 50);
  world.destroyPlayer();
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(isLivePlayer(player));
  EXPECT_EQ(world.globals.useCount(), 0);
  EXPECT_EQ(FixedMalloc::instance()->bytesInUse(), world.baselineBytes());
}

TEST(PlayerTest, QuitRequestShutsThePlayerDownAtTheNextTick) {
  PlayerWorld world;
  int destroyed = 0;
  world.player().destroyed = &destroyed;
  world.start();
  Player* player = &world.player();
  EXPECT_FALSE(player->shouldShutDown());
  player->requestQuit();
  EXPECT_TRUE(player->shouldShutDown());
  // Drops the steps logged by the start, so that the empty log below speaks for doPlay alone.
  world.steps().clear();
  // This call destroys the player, so the pointer is only an address afterwards.
  player->doPlay();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(world.log(), "");  // no step ran
  EXPECT_FALSE(isLivePlayer(player));
  EXPECT_EQ(world.globals.useCount(), 0);
}

// The whole life under a heap the settings own: the leak report at the
// end reads 0 bytes, also when the content threw at every step.
class TempLogFolder : public SettingsFileSystem {
 public:
  TempLogFolder() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qz-player-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~TempLogFolder() override { std::filesystem::remove_all(root_); }
  bool configurationFolder(std::string&) override { return false; }
  bool logFolder(std::string& folder) override {
    folder = root_.string();
    return true;
  }
  // A file that cannot be opened gives an empty string, which differs from a report of 0 bytes.
  std::string leakFile() const {
    std::ifstream in(root_ / "leaks.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path root_;
};

TEST(PlayerTest, NoLeakReportAfterALifeOfThrowingSteps) {
  // A heap left by an earlier test would not be the one these settings own.
  ASSERT_EQ(PageHeap::instance(), nullptr);
  TempLogFolder folder;
  PlayerGlobals globals;
  globals.heapOwner = true;
  globals.enableLeakFile = true;
  globals.ownsPlayerCollectors = true;
  globals.fileSystem = &folder;
  setUpPlayerSettings(&globals);
  StepLog log;
  auto* player = static_cast<TestPlayer*>(
      PlayerHost::createPlayer(&globals, nullptr, &log, PlayerFactory{sizeof(TestPlayer), TestPlayer::construct}));
  ASSERT_NE(player, nullptr);
  // The player is given the addresses of these locals, so it is destroyed explicitly below while
  // they still exist.
  test::TestMovie movie(&log, "movie");
  test::TestServices services(&log);
  player->addMovie(&movie);
  player->addStage(&services);
  player->setScriptHooks(&services);
  player->setTimerHooks(&services);
  player->addTickListener(&services);
  player->setPlaying(true);
  player->clock = 1000;
  player->startFrameClock();
  // Every step of the tick throws once, in turn.
  const char* steps[] = {"preFrame", "tickListener", "movie.advance", "enterFrame", "platformFrame",
                         "timers",   "frameScripts", "render",        "idleTimers"};
  // Guards against a step that never runs: the size matches only if each of the nine names was
  // really thrown.
  std::set<std::string> thrown;
  for (const char* failing : steps) {
    std::string name = failing;
    // The lambda holds a reference to this round's name, so it must be replaced or cleared before
    // another tick runs after the round.
    log.onStep = [&](const std::string& step) {
      if (step == name) throw std::runtime_error(step);
    };
    // A failing step gets three ticks, 30 ms apart, to come up; a tick that does not reach it
    // simply returns.
    for (int i = 0; i < 3; ++i) {
      player->clock += 30;
      try {
        player->doPlay();
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), name);
        thrown.insert(e.what());
      }
      // The nesting count must be unwound by the exception too, not just by a normal return.
      EXPECT_EQ(player->doPlayDepth(), 0);
    }
  }
  EXPECT_EQ(thrown.size(), std::size(steps));
  log.onStep = nullptr;
  player->clock += 50;
  player->doPlay();  // a tick after them all runs whole
  Player::destroy(player);
  // Comes after the player's destruction, so that the player's own memory is not counted as
  // leaked.
  tearDownSettingsMemory(&globals);
  EXPECT_EQ(PageHeap::instance(), nullptr);
  EXPECT_EQ(folder.leakFile(), "Leaked bytes: 0");
}

}  // namespace
}  // namespace qz
