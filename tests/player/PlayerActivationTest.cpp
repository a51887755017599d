// Activation, content aborts and resets, memory notices, holds, the frame
// timer and the script time limit, on the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory/heap/PageHeap.h"
#include "player/Player.h"
#include "player/PlayerTimers.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::PlayerWorld;

// Records what the player asks of its platform.
struct RecordingPlatform final : HeadlessPlatform {
  // Appends the platform's log lines to the borrowed string, joined with "|" and without their
  // line ends: "a\r\n" followed by "b\r\n" becomes "a|b". A test can then compare a whole sequence
  // with one string.
  explicit RecordingPlatform(std::string* log)
      : HeadlessPlatform([log](const std::string& line) {
          *log += (log->empty() ? "" : "|") + line.substr(0, line.size() - 2);  // without "\r\n"
        }) {}
  // Joins command and argument with a space, or stores the command alone when the argument is
  // empty, as with "KJCommand:quit".
  void hostCommand(const std::string& command, const std::string& argument) override {
    commands.push_back(command + (argument.empty() ? "" : " " + argument));
  }
  void onStoppedAfterOutOfMemory() override { ++stoppedAfterOutOfMemory; }
  int32_t defaultScriptTimeLimit() override { return defaultLimit; }
  std::vector<std::string> commands;
  int stoppedAfterOutOfMemory = 0;
  // Reported as the platform's script time limit. A test that needs another value sets it before
  // handing the platform to the player.
  int32_t defaultLimit = 15000;
};

// A timer that counts its firings and may act when it fires.
struct CountingTimer final : PlayerTimer {
  // The action is optional: an empty one is skipped in fire(), and the timer then just counts.
  CountingTimer(Player* player, double interval, std::function<void()> action = {})
      : PlayerTimer(true, player, nullptr, nullptr, interval), action(std::move(action)) {}
  void fire() override {
    // Counted before the action runs, so the action already sees this firing included.
    ++fired;
    if (action) action();
  }
  int fired = 0;
  std::function<void()> action;
};

// Sets up a player whose platform records commands and log lines. Tests call world.start()
// themselves when they need running content, since some check the state before it.
class PlayerActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log lines name the movie by the last part of this URL, "sums.swf".
    world.movie.urlText = "http://example.test/games/sums.swf";
    auto made = std::make_unique<RecordingPlatform>(&log);
    // Taken before the move: the player owns the platform afterwards, and this pointer is how a
    // test still reads its records.
    platform = made.get();
    world.player().setPlatform(std::move(made));
  }
  Player& player() { return world.player(); }
  PlayerWorld world;
  RecordingPlatform* platform = nullptr;
  std::string log;
};

TEST_F(PlayerActivationTest, AbortedContentQuitsOnceAndIsReset) {
  world.start();
  // This timer never needs to fire; it is there so that the size check below shows the reset
  // removing it.
  player().intervalTimers().addTimer(std::make_unique<CountingTimer>(&player(), 100));
  EXPECT_FALSE(player().checkContentAborted());
  player().setContentAborted(true);
  // Not while a timer pass runs: the pass checks when it ends.
  player().setTimersRunning(true);
  EXPECT_FALSE(player().checkContentAborted());
  player().setTimersRunning(false);
  EXPECT_TRUE(player().checkContentAborted());
  // Asking again still answers true, but the quit command is not sent a second time.
  EXPECT_TRUE(player().checkContentAborted());
  EXPECT_EQ(platform->commands, std::vector<std::string>{"KJCommand:quit"});
  EXPECT_TRUE(player().quitSent());
  EXPECT_EQ(player().intervalTimers().size(), 0u);
  EXPECT_TRUE(player().movies().empty());  // aborted: level 0 goes too
  EXPECT_FALSE(player().isPlaying());
  EXPECT_FALSE(player().clockStarted());
}

TEST_F(PlayerActivationTest, ATimerThatAbortsTheContentEndsItAfterThePass) {
  world.start();
  int laterFired = 0;
  player().intervalTimers().addTimer(
      std::make_unique<CountingTimer>(&player(), 100, [&] { player().setContentAborted(true); }));
  player().intervalTimers().addTimer(std::make_unique<CountingTimer>(&player(), 100, [&] { ++laterFired; }));
  // Moves the virtual clock by exactly the interval of both timers, so both are due in the same
  // pass.
  world.player().clock += 100;
  // The first timer sets the abort flag in mid-pass and the second still fires. The check at the
  // end of the pass then sends the quit and clears the timers.
  player().intervalTimers().runTimers(player());
  // The pass ran to its end (the later timer fired too), then the content quit.
  EXPECT_EQ(laterFired, 1);
  EXPECT_EQ(platform->commands, std::vector<std::string>{"KJCommand:quit"});
  EXPECT_EQ(player().intervalTimers().size(), 0u);
}

TEST_F(PlayerActivationTest, ResettingTwiceIsTheSameAsOnce) {
  test::TestMovie level1(&world.steps(), "level1");
  world.start();
  player().addMovie(&level1);
  player().intervalTimers().addTimer(std::make_unique<CountingTimer>(&player(), 10));
  // Packs what a reset touches into one string: movies, timers, playing, clock started, frames
  // due, resetting. A difference between the two resets then shows up in a single comparison.
  auto state = [&] {
    return std::to_string(player().movies().size()) + " " + std::to_string(player().intervalTimers().size()) + " " +
           std::to_string(player().isPlaying()) + " " + std::to_string(player().clockStarted()) + " " +
           std::to_string(player().framesDue()) + " " + std::to_string(player().isResetting());
  };
  player().resetContent(true);
  std::string once = state();
  EXPECT_EQ(once, "1 0 0 0 0 0");  // level 0 stays when the content was not aborted
  player().resetContent(true);
  EXPECT_EQ(state(), once);
  // A reset alone sends no command to the host; quitting belongs to aborted content.
  EXPECT_TRUE(platform->commands.empty());
}

// A reset unloads every level after the root, in load order, each once;
// level 0 stays unless the content was aborted, and then it goes too.
TEST_F(PlayerActivationTest, AResetUnloadsTheLevelsAfterTheRoot) {
  std::vector<std::string> unloaded;
  test::TestMovie level1(&world.steps(), "level1"), level2(&world.steps(), "level2");
  world.movie.onUnload = [&] { unloaded.push_back("level0"); };
  level1.onUnload = [&] { unloaded.push_back("level1"); };
  // A movie that leaves the player while it is unloaded finds itself gone.
  level2.onUnload = [&] {
    unloaded.push_back("level2");
    player().removeMovie(&level2);
  };
  world.start();
  player().addMovie(&level1);
  player().addMovie(&level2);
  player().resetContent(true);
  // Level 2 removes itself from the player while the reset is going through the movies, and each
  // level must still be unloaded once.
  EXPECT_EQ(unloaded, (std::vector<std::string>{"level1", "level2"}));
  EXPECT_EQ(player().movies(), std::vector<PlayerMovie*>{&world.movie});
  // Puts one level back so that the abort has something to unload besides the root.
  player().addMovie(&level1);
  player().abortContent();
  EXPECT_TRUE(player().checkContentAborted());
  // The list keeps growing: the first two entries come from the reset, the last two from the
  // abort, where level 0 goes after level 1.
  EXPECT_EQ(unloaded, (std::vector<std::string>{"level1", "level2", "level1", "level0"}));
  EXPECT_TRUE(player().movies().empty());
  // The movie belongs to the fixture and outlives the local vector its hook writes to.
  world.movie.onUnload = nullptr;
}

TEST(PlayerActivationTablesTest, TheFrameTimerIntervalIsAtLeastOneMillisecond) {
  // Pairs of the interval asked for and the one used: 0 and -5 are raised to 1, while 2 and 40
  // pass unchanged.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 1}, {-5, 1}, {2, 2}, {40, 40}};
  for (auto [asked, period] : cases) {
    // A new player for each pair, so no timer from the previous pair is running.
    PlayerWorld w;
    EXPECT_TRUE(w.player().startTimer(asked)) << asked;
    EXPECT_EQ(w.player().timerInterval(), period) << asked;
    EXPECT_EQ(w.player().timerPeriod, period) << asked;
  }
}

TEST(PlayerActivationTablesTest, MemoryNotices) {
  struct PurgeStage final : PlayerStageHooks {
    void render(Player&) override {}
    void purgeCaches() override { ++purges; }
    int purges = 0;
  };
  // One memory notice: the player's state when it arrives, then the purges done at once, whether
  // another purge is left for the next pause, whether the content is aborted, and how often the
  // platform is told that it stopped.
  struct Case {
    const char* name;
    int32_t status;
    bool playing, paused, closed;
    int purges;
    bool purgeAtPause, aborted;
    int stopped;
  };
  // Low memory purges at once in both states, but leaves a further purge pending just for the
  // player that is not paused. Status 3 aborts without purging, and a closed player ignores it.
  const Case cases[] = {
      {"low while playing", 0, true, false, false, 1, true, false, 0},
      {"low while paused", 0, true, true, false, 1, false, false, 0},
      {"out of memory", 3, true, false, false, 0, false, true, 1},
      {"other", 1, true, false, false, 0, false, false, 0},
      {"closed", 3, true, false, true, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    PlayerWorld w;
    std::string lines;
    auto made = std::make_unique<RecordingPlatform>(&lines);
    RecordingPlatform* p = made.get();
    w.player().setPlatform(std::move(made));
    PurgeStage stage;
    w.player().addStage(&stage);
    w.player().setPlaying(c.playing);
    w.player().setPaused(c.paused);
    // Closed before the notice arrives, which is what the last row is about.
    if (c.closed) w.player().close();
    w.player().onMemoryStatus(c.status);
    EXPECT_EQ(stage.purges, c.purges) << c.name;
    EXPECT_EQ(w.player().purgeRequested(), c.purgeAtPause) << c.name;
    EXPECT_EQ(w.player().isContentAborted(), c.aborted) << c.name;
    EXPECT_EQ(p->stoppedAfterOutOfMemory, c.stopped) << c.name;
    // The stage is a local of this pass, so it is taken off a player that is still open before it
    // goes out of scope.
    if (!c.closed) w.player().removeStage(&stage);
  }
}

// A purge carried out while the page heap is still under pressure lets the
// heap give its free pages back, unless another player's purge is due (it
// frees more at its own pause first); without pressure nothing is given back.
TEST(PlayerActivationTablesTest, APurgeUnderPressureGivesTheHeapsFreePagesBack) {
  struct Case {
    const char* name;
    bool pressure;
    bool otherPurgeDue;
    bool givesBack;
  };
  const Case cases[] = {{"under pressure", true, false, true},
                        {"another player's purge is due", true, true, false},
                        {"no pressure", false, false, false}};
  for (const Case& c : cases) {
    PlayerWorld w;
    // The heap is shared by the whole process, so the limit, the decommit setting and the external
    // memory are all put back at the end of each case.
    PageHeap* heap = PageHeap::instance();
    ASSERT_NE(heap, nullptr);
    test::TestPlayer* other = w.makeWorkerPlayer();
    ASSERT_NE(other, nullptr);
    heap->setDecommit(true);
    size_t pushed = 0;
    if (c.pressure) {
      // With the limit set to the present size, any growth exceeds it. The external memory added
      // next, 64 * 4096 = 262144, is what brings on the pressure.
      heap->setSoftLimit(heap->heapSize());
      pushed = 64 * 4096;
      heap->addExternalMemory(pushed);
      ASSERT_EQ(heap->status(), MemoryStatus::SoftLimit) << c.name;
    }
    // The pressure notice may have made purges due: both are done first.
    other->purgeCachesIfRequested();
    w.player().purgeCachesIfRequested();
    // Committed free pages once the pressure is on: small runs handed back.
    std::vector<void*> runs;
    // 500 runs of 4 pages make 2000 pages. They are all allocated before the first is freed, so a
    // later run cannot reuse an earlier one.
    for (int i = 0; i < 500; ++i) runs.push_back(heap->allocPages(4));
    for (void* run : runs) heap->freePages(run);
    // Measured after the runs are freed and before the purge, so a difference later comes from the
    // purge.
    const size_t pressed = heap->heapSize();
    ASSERT_EQ(heap->status() == MemoryStatus::SoftLimit, c.pressure) << c.name;
    // Must come before this player's own purge, which looks at whether another player still has
    // one due.
    if (c.otherPurgeDue) other->requestPurge();
    w.player().requestPurge();
    w.player().purgeCachesIfRequested();
    EXPECT_FALSE(w.player().purgeRequested()) << c.name;
    if (c.givesBack) {
      // The margin of 1000 keeps a slight drop from passing as the free pages being given back;
      // without the give-back the size must not move at all.
      EXPECT_LT(heap->heapSize() + 1000, pressed) << c.name;
    } else {
      EXPECT_EQ(heap->heapSize(), pressed) << c.name;
    }
    // Removes exactly what was added; pushed stays 0 in the case without pressure.
    if (pushed) heap->removeExternalMemory(pushed);
    heap->setSoftLimit(0);
    heap->setDecommit(false);
    Player::destroy(other);
  }
}

TEST_F(PlayerActivationTest, HoldsStopTheHostTimerUntilTheLastRelease) {
  world.start();
  test::inPlayer(player(), [&] { test::vmCoreOf(player()); });
  int32_t period = world.player().timerPeriod;
  // A period of 0 is how a stopped timer reads below, so the starting value has to differ from it.
  ASSERT_NE(period, 0);
  player().hold();
  player().hold();
  EXPECT_EQ(world.player().timerPeriod, 0);
  EXPECT_EQ(player().frameHoldCount(), 2);
  // Holds are counted. Two were taken, so this release leaves one and the timer stays stopped; the
  // next brings the count to 0 and restores the old period.
  player().release();
  EXPECT_EQ(world.player().timerPeriod, 0);
  player().release();
  EXPECT_EQ(world.player().timerPeriod, period);
  player().release();  // an unmatched release changes nothing
  EXPECT_EQ(player().frameHoldCount(), 0);
  EXPECT_EQ(world.player().timerPeriod, period);
}

TEST_F(PlayerActivationTest, AMediaHoldCapsTheFrameRateAtTwenty) {
  // About 33.3 ms a frame, faster than the cap, so the media hold has something to slow down.
  world.movie.interval = 1000.0 / 30;
  world.start();
  int32_t full = world.player().timerPeriod;
  player().setMediaHold(true);
  EXPECT_EQ(player().cappedFrameRate(), 20);
  // 20 frames a second is 1000 / 20 = 50 ms a frame, and the period expected is 50 * 200 = 10000.
  EXPECT_EQ(world.player().timerPeriod, 50 * 200);  // the timer restarted at the capped rate
  player().setMediaHold(false);
  player().setMediaHold(false);  // never below 0
  EXPECT_EQ(player().mediaHolds(), 0);
  // A capped rate of 0 means that no cap applies.
  EXPECT_EQ(player().cappedFrameRate(), 0);
  EXPECT_EQ(world.player().timerPeriod, full);
  // A movie at 20 frames a second or slower is not capped.
  world.movie.interval = 50;
  // The interval was changed while no hold was in place, so this hold judges the new rate: 1000 /
  // 50 = 20, which is not above the cap.
  player().setMediaHold(true);
  EXPECT_EQ(player().cappedFrameRate(), 0);
}

TEST_F(PlayerActivationTest, TheLastInteractionHoldOfAnOffScreenPlayerThrottlesIt) {
  world.start();
  player().setInteractionHold(true);
  // Set while the hold is in place, so that releasing the hold is the step that throttles the
  // player.
  player().setPlayerFlag(Player::kFlagOffScreen, true);
  player().setInteractionHold(false);
  EXPECT_TRUE(player().isThrottled());
  EXPECT_EQ(player().interactionHolds(), 0);
  // A new hold unthrottles it.
  player().setInteractionHold(true);
  EXPECT_FALSE(player().isThrottled());
}

TEST_F(PlayerActivationTest, TheHoldThrottleWaitsForTheHoldsAndAFastRootIsNeverThrottled) {
  world.start();
  player().setMediaHold(true);
  // Refused while the media hold lasts. The test asks again after the release to get the hold
  // throttle.
  player().setThrottled(true);
  EXPECT_FALSE(player().isHoldThrottled());
  player().setMediaHold(false);
  player().setThrottled(true);
  EXPECT_TRUE(player().isHoldThrottled());
  EXPECT_EQ(world.player().timerPeriod, 250);
  // A throttled player draws nothing.
  world.steps().clear();
  world.run(1, 50);
  EXPECT_EQ(world.log().find("render"), std::string::npos) << world.log();
  player().setThrottled(false);
  EXPECT_FALSE(player().isHoldThrottled());
  // Ending the throttle must also move the timer off the throttled period of 250.
  EXPECT_NE(world.player().timerPeriod, 250);

  world.movie.interval = 4;  // 250 frames a second
  // Neither a hold nor an earlier throttle is in the way here, so the root's rate alone is what
  // refuses it.
  player().setThrottled(true);
  EXPECT_FALSE(player().isHoldThrottled());
}

TEST(PlayerActivationTablesTest, ScriptTimeLimits) {
  // Which setter a case calls: none, the one that caps its value, or the one that does not.
  enum Call { kNone, kCapped, kUncapped };
  struct Case {
    int32_t stuckTimeout, platformDefault;
    Call call;
    int32_t value, limit;
  };
  // Without a stuck timeout, a platform default of 90000 or a capped 120000 comes down to 60000,
  // while the uncapped setter keeps 120000. Capped values of 0 and -3 fall back to the default,
  // 15000. A stuck timeout of 5000 overrides all of these, even the uncapped setter.
  const Case cases[] = {
      {0, 15000, kNone, 0, 15000},         {0, 90000, kNone, 0, 60000},
      {0, 15000, kCapped, 120000, 60000},  {0, 15000, kUncapped, 120000, 120000},
      {0, 15000, kCapped, 30000, 30000},   {0, 15000, kCapped, 0, 15000},
      {0, 15000, kCapped, -3, 15000},      {5000, 15000, kCapped, 120000, 5000},
      {5000, 15000, kNone, 0, 5000},       {5000, 15000, kUncapped, 120000, 5000},
  };
  for (const Case& c : cases) {
    PlayerWorld w;
    std::string lines;
    auto made = std::make_unique<RecordingPlatform>(&lines);
    // Set while the test still owns the platform; the move below hands it to the player.
    made->defaultLimit = c.platformDefault;
    w.player().setPlatform(std::move(made));
    w.globals.config.scriptStuckTimeoutMs = c.stuckTimeout;
    if (c.call == kCapped) w.player().setScriptTimeLimit(c.value);
    if (c.call == kUncapped) w.player().setScriptTimeLimitUncapped(c.value);
    EXPECT_EQ(w.player().scriptTimeLimit(), c.limit) << c.stuckTimeout << " " << c.call << " " << c.value;
  }
}

TEST(PlayerActivationTablesTest, JitterIsBoundedAndNoneForExemptContent) {
  struct Case {
    const char* exemptPrefix;
    int32_t event, timer, eventJitter, timerJitter;
  };
  // Event jitter is limited to 1000, so 5000 becomes 1000, and a negative setting counts as 0. The
  // movie's URL begins with the third row's prefix, which brings both jitters to 0; the fourth
  // row's prefix does not match and both stay at 500.
  const Case cases[] = {
      {"", 5000, 300, 1000, 300},
      {"", -4, 0, 0, 0},
      {"http://example.test/", 500, 500, 0, 0},
      {"http://other.test/", 500, 500, 500, 500},
  };
  for (const Case& c : cases) {
    PlayerWorld w;
    w.movie.urlText = "http://example.test/games/sums.swf";
    w.globals.config.eventJitterMicroseconds = c.event;
    w.globals.config.timerJitterMicroseconds = c.timer;
    // The list is filled just for the rows that name a prefix.
    if (*c.exemptPrefix) w.globals.config.insecureJitterDisabledDomain = {c.exemptPrefix};
    EXPECT_EQ(w.player().eventJitter(), c.eventJitter) << c.event;
    EXPECT_EQ(w.player().timerJitter(), c.timerJitter) << c.timer;
    w.player().applyEventJitter();  // waits below the bound
  }
}

TEST_F(PlayerActivationTest, LeavingAtZeroNestingStaysAtZero) {
  // The argument true means leaving and false means entering. Leaving at 0 stays at 0, so two
  // entries and one leave end at 1; a count that had gone to -1 would end at 0.
  player().adjustNesting(true);
  EXPECT_EQ(player().nestingCount(), 0);
  player().adjustNesting(false);
  player().adjustNesting(false);
  player().adjustNesting(true);
  EXPECT_EQ(player().nestingCount(), 1);
}

TEST_F(PlayerActivationTest, ActivationIsStoredAndADeactivationResignsTheFocus) {
  // Counts how often it is told to give up the focus.
  struct FocusStage final : PlayerStageHooks {
    void render(Player&) override {}
    void resignFocus() override { ++resigned; }
    int resigned = 0;
  } focus;
  // Takes the world's own stage away, so the first setActive meets a player without a main stage.
  player().removeStage(&world.services);
  player().setActive(true);
  EXPECT_FALSE(player().isActive());  // no main stage yet: nothing
  player().addStage(&focus);
  player().addStage(&world.services);
  player().setActive(true);
  EXPECT_TRUE(player().isActive());
  // Becoming active must not take the focus away; the deactivation below does so once.
  EXPECT_EQ(focus.resigned, 0);
  player().setActive(false);
  EXPECT_FALSE(player().isActive());
  EXPECT_EQ(focus.resigned, 1);
  // The stage is a local of this test, so the player must let go of it before the test returns.
  player().removeStage(&focus);
}

TEST_F(PlayerActivationTest, AlwaysThrottleAndTheHostsOwnResume) {
  world.start();
  player().setActivityCount(1, 1);  // busy: off screen does not throttle by itself
  player().onPlayerEvent(Player::kEventOffScreen);
  EXPECT_FALSE(player().isThrottled());
  // This event throttles even the busy player that going off screen left alone.
  player().onPlayerEvent(Player::kEventAlwaysThrottle);
  EXPECT_TRUE(player().isThrottled());
  EXPECT_TRUE(player().alwaysThrottle());
  player().onPlayerEvent(Player::kEventNoAlwaysThrottle);
  EXPECT_FALSE(player().alwaysThrottle());

  // The host's resume without data resumes even a force-paused player.
  log.clear();
  // A forced pause also pauses the player, which is why the expected log opens with two lines for
  // this one event.
  player().onPlayerEvent(Player::kEventForcedPause);
  // A resume that carries data is logged but does not lift the forced pause, so the first resume
  // event has no "Player resumed" line after it.
  player().onPlayerEvent(Player::kEventResume, true);
  EXPECT_TRUE(player().isPaused());
  player().onPlayerEvent(Player::kEventResume, false);
  EXPECT_FALSE(player().isPaused());
  EXPECT_EQ(log,
            "Player forced to pause [sums.swf]|Player paused [sums.swf]|"
            "Player kEventPlayerResume event [sums.swf] non selective |"
            "Player kEventPlayerResume event [sums.swf] non selective |Player resumed [sums.swf]");
}

TEST_F(PlayerActivationTest, AbortingTheRootPlayerOnlySetsTheFlag) {
  test::inPlayer(player(), [&] { test::vmCoreOf(player()); });
  // Gives the core a nonzero isolate id, so the check below shows that the id alone does not make
  // an abort interrupt the root player's scripts.
  player().vmCore()->setIsolateId(3);
  player().setContentAborted(true);
  EXPECT_TRUE(player().isContentAborted());
  // The abort flag is set, yet the core has no interrupt pending: for the root player the flag is
  // all that changes.
  EXPECT_EQ(player().vmCore()->interruptState(), VmCore::kInterruptNone);
  player().setContentAborted(false);  // clearing restarts nothing
  EXPECT_FALSE(player().isContentAborted());
  // Puts the id back to 0 before the fixture takes the player down.
  player().vmCore()->setIsolateId(0);
}

}  // namespace
}  // namespace qz
