// Pause, resume and throttle, and the host's lifecycle notices, on the
// virtual clock with the message log captured.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "memory/heap/PageHeap.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/core/String.h"

namespace qz {
namespace {

using test::PlayerWorld;

class PlayerLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.movie.urlText = "http://example.test/games/sums.swf";
    world.player().setPlatform(std::make_unique<HeadlessPlatform>([this](const std::string& line) {
      log += (log.empty() ? "" : "|") + line.substr(0, line.size() - 2);  // without "\r\n"
    }));
    world.start();
  }
  void events(std::initializer_list<int32_t> list) {
    test::inPlayer(world.player(), [&] {
      for (int32_t e : list) world.player().onPlayerEvent(e);
    });
  }
  PlayerWorld world;
  std::string log;
};

TEST(PlayerNoticesTest, NoticesPauseAndResumeWithOneLineEach) {
  using P = Player;
  struct Case {
    std::vector<int32_t> events;
    bool paused;
    const char* log;
  };
  const Case cases[] = {
      // The resume step does not look at the off-screen bit.
      {{P::kEventBackground, P::kEventOffScreen, P::kEventForeground},
       false,
       "Player in background [sums.swf]|Player paused [sums.swf]|Player offscreen [sums.swf]|"
       "Player in foreground [sums.swf]|Player resumed [sums.swf]"},
      // A second notice of the same state writes nothing.
      {{P::kEventBackground, P::kEventBackground}, true, "Player in background [sums.swf]|Player paused [sums.swf]"},
      // "resume" on a force-paused player writes its line and does not resume it.
      {{P::kEventForcedPause, P::kEventResume},
       true,
       "Player forced to pause [sums.swf]|Player paused [sums.swf]|"
       "Player kEventPlayerResume event [sums.swf] non selective "},
      {{P::kEventForcedPause, P::kEventForcedResume},
       false,
       "Player forced to pause [sums.swf]|Player paused [sums.swf]|Player forced to resume [sums.swf]|"
       "Player resumed [sums.swf]"},
      {{P::kEventPause, P::kEventPause, P::kEventResume},
       false,
       "Player kEventPlayerPause event [sums.swf]|Player paused [sums.swf]|"
       "Player kEventPlayerResume event [sums.swf] non selective |Player resumed [sums.swf]"},
      {{P::kEventForeground, P::kEventOnScreen, P::kEventForcedResume, 9}, false, ""},
  };
  for (const Case& c : cases) {
    PlayerWorld w;
    std::string lines;
    w.movie.urlText = "file:///games/sums.swf";
    w.player().setPlatform(std::make_unique<HeadlessPlatform>(
        [&](const std::string& line) { lines += (lines.empty() ? "" : "|") + line.substr(0, line.size() - 2); }));
    w.start();
    test::inPlayer(w.player(), [&] {
      for (int32_t e : c.events) w.player().onPlayerEvent(e);
    });
    EXPECT_EQ(w.player().isPaused(), c.paused) << c.log;
    EXPECT_EQ(lines, c.log);
  }
}

TEST_F(PlayerLifecycleTest, OffScreenThrottlesUnlessSomethingKeepsItBusy) {
  events({Player::kEventOffScreen});
  EXPECT_TRUE(world.player().isThrottled());
  EXPECT_EQ(world.player().timerPeriod, 250);
  EXPECT_FALSE(world.player().isPaused());  // throttled, not paused
  events({Player::kEventOnScreen});
  EXPECT_FALSE(world.player().isThrottled());
  EXPECT_NE(world.player().timerPeriod, 250);
  // A positive second activity count keeps it at full rate.
  world.player().setActivityCount(1, 1);
  events({Player::kEventOffScreen});
  EXPECT_FALSE(world.player().isThrottled());
  EXPECT_EQ(log, "Player offscreen [sums.swf]|Player back onscreen [sums.swf]|Player offscreen [sums.swf]");
}

TEST_F(PlayerLifecycleTest, AForcedPauseLeavesFullScreenEvenWhenAlreadyForced) {
  struct FullScreenStage final : PlayerStageHooks {
    void render(Player&) override {}
    bool isFullScreen() const override { return fullScreen; }
    void leaveFullScreen() override {
      fullScreen = false;
      ++leaves;
    }
    bool fullScreen = true;
    int leaves = 0;
  } stage;
  world.player().addStage(&stage);
  events({Player::kEventForcedPause});
  stage.fullScreen = true;
  events({Player::kEventForcedPause});
  EXPECT_EQ(stage.leaves, 2);
  EXPECT_EQ(log, "Player forced to pause [sums.swf]|Player paused [sums.swf]");
  world.player().removeStage(&stage);
}

TEST_F(PlayerLifecycleTest, ContentNamesInTheLog) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://example.test/games/sums.swf", "sums.swf"},
      {"sums.swf", "sums.swf"},
      {"", "Unknown"},
      {"http://example.test/games/", ""},
  };
  for (const auto& [url, name] : cases) {
    world.movie.urlText = url;
    EXPECT_EQ(world.player().contentFileName(), name) << url;
  }
}

// Pausing and resuming tell scripts through the core's throttle state: a
// repeated resume is not delivered twice.
TEST_F(PlayerLifecycleTest, PauseAndResumeMoveTheCoresThrottleState) {
  test::inPlayer(world.player(), [&] { test::vmCoreOf(world.player()); });
  PlayerVmCore* core = world.player().vmCore();
  test::inPlayer(world.player(), [&] {
    world.player().pause();
    EXPECT_TRUE(core->throttled());
    world.player().resume();
    EXPECT_FALSE(core->throttled());
    world.player().resume();  // not paused: nothing
  });
  EXPECT_EQ(log, "Player paused [sums.swf]|Player resumed [sums.swf]");
}

// The out-of-memory abort while the player's script core is being made (its strings, its two libraries) unwinds to
// the outermost frame and leaves nothing of the half-made core behind: no call-stack node of a scope that is gone,
// no console or watchdog of its own. Once the frame is left, the next tick shuts the player down.
TEST(PlayerOutOfMemoryTest, AnAbortWhileTheCoreIsMadeUnwindsAndTheNextTickShutsThePlayerDown) {
  size_t whole = 0;
  {
    PlayerWorld world;
    const size_t before = PageHeap::instance()->heapSize();
    ASSERT_NE(test::vmCoreOf(world.player()), nullptr);
    whole = PageHeap::instance()->heapSize() - before;
  }
  for (size_t eighths : {1, 3, 5, 7}) {
    SCOPED_TRACE(eighths);
    PlayerWorld world;
    int destroyed = 0;
    world.player().destroyed = &destroyed;
    world.start();
    Player* player = &world.player();
    PageHeap* heap = PageHeap::instance();
    heap->setHardLimit(heap->heapSize() + whole * eighths / 8);
    bool aborted = false;
    try {
      runEntered([&] {
        GCEnterScope enter(player->collector());
        player->ensureVmCore();
      });
    } catch (const AbortUnwind&) {
      aborted = true;
    }
    ASSERT_TRUE(aborted);
    EXPECT_EQ(heap->status(), MemoryStatus::Aborted);
    EXPECT_EQ(player->vmCore(), nullptr);
    world.heap.leave();
    EXPECT_TRUE(player->shouldShutDown());
    player->doPlay();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(isLivePlayer(player));
    EXPECT_EQ(world.globals.useCount(), 0);
  }
}

// Two worlds alive at once, each with its player and script core: both
// play, and either may go first while the other plays on.
TEST(PlayerWorldTest, TwoWorldsLiveSideBySide) {
  for (bool firstGoesFirst : {false, true}) {
    auto a = std::make_unique<PlayerWorld>();
    auto b = std::make_unique<PlayerWorld>();
    // Each with a script core of its own, which runs code of its own.
    PlayerVmCore* cores[2] = {test::vmCoreOf(a->player()), test::vmCoreOf(b->player())};
    ASSERT_NE(cores[0], cores[1]);
    for (PlayerVmCore* core : cores) {
      test::inPlayer(core == cores[0] ? a->player() : b->player(), [&] {
        EXPECT_STREQ(Utf8StringCopy(core->newStringFromCString("sums")).c_str(), "sums");
        core->gc()->collect(true, true);
      });
    }
    a->start();
    b->start();
    a->run(3, 100);
    b->run(2, 100);
    EXPECT_EQ(a->movie.frame, 3) << firstGoesFirst;
    EXPECT_EQ(b->movie.frame, 2) << firstGoesFirst;
    std::unique_ptr<PlayerWorld>& first = firstGoesFirst ? a : b;
    std::unique_ptr<PlayerWorld>& other = firstGoesFirst ? b : a;
    first.reset();
    const int before = other->movie.frame;
    other->run(2, 100);
    EXPECT_EQ(other->movie.frame, before + 2) << firstGoesFirst;
    other.reset();
  }
}

}  // namespace
}  // namespace qz
