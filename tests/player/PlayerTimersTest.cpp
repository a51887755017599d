// The player's interval timers on the virtual clock.
#include "player/PlayerTimers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::PlayerWorld;

class TestTimer : public PlayerTimer {
 public:
  TestTimer(Player* player, double interval, bool repeating = true, const void* owner = nullptr)
      : PlayerTimer(repeating, player, owner, nullptr, interval) {}
  void fire() override {
    fired.push_back(player()->currentTime());
    if (onFire) onFire();
  }
  void onCancel() override {
    if (cancels) ++*cancels;
  }
  std::vector<int32_t> fired;
  std::function<void()> onFire;
  int* cancels = nullptr;  ///< Counted outside: a cancelled timer is swept.
};

class PlayerTimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player().clock = 1000;
    world_.movie.interval = 50;  // 20 frames a second
  }
  test::TestPlayer& player() { return world_.player(); }
  PlayerTimerList& list() { return player().intervalTimers(); }
  /// Adds a timer; the list owns it, the test keeps a pointer.
  TestTimer* add(double interval, bool repeating = true, const void* owner = nullptr) {
    auto timer = std::make_unique<TestTimer>(&player(), interval, repeating, owner);
    TestTimer* raw = timer.get();
    EXPECT_NE(list().addTimer(std::move(timer)), 0);
    return raw;
  }
  /// Full passes every `stepMs` until the clock reaches `until`.
  void runUntil(int64_t until, int32_t stepMs) {
    while (player().clock < until) {
      player().clock += stepMs;
      list().runTimers(player());
    }
  }

  PlayerWorld world_;
};

std::string pattern(uint32_t bits, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (bits >> i) & 1 ? '1' : '0';
  return s;
}

TEST_F(PlayerTimersTest, TickPatternsFollowTheEffectiveInterval) {
  player().setLimitFramerate(false);
  struct Case {
    double interval;
    const char* first12;
  };
  const Case cases[] = {
      {kDisplayTickMs, "111111111111"},
      {2 * kDisplayTickMs, "010101010101"},
      {50, "001001001001"},
      {40, "001010010101"},  // 40 ms is 2.4 ticks: due in ticks 2, 4, 7, 9, 11
  };
  for (const Case& c : cases) {
    TestTimer timer(&player(), c.interval);
    EXPECT_EQ(pattern(timer.tickPattern(), 12), c.first12) << c.interval;
  }
  // Limited to the frame rate, 5 ms counts as one display tick.
  player().setLimitFramerate(true);
  TestTimer fast(&player(), 5);
  EXPECT_EQ(fast.effectiveInterval(), kDisplayTickMs);
  EXPECT_EQ(fast.tickPattern(), 0xFFFFFFFFu);
}

TEST_F(PlayerTimersTest, RepeatingTimersFireEachPeriodAndOneShotsOnce) {
  TestTimer* every = add(100);
  std::vector<int32_t> onceFired;  // the one-shot is swept after it fires
  add(150, false)->onFire = [&] { onceFired.push_back(player().clock); };
  runUntil(1500, 50);
  EXPECT_EQ(every->fired, (std::vector<int32_t>{1100, 1200, 1300, 1400, 1500}));
  EXPECT_EQ(onceFired, (std::vector<int32_t>{1150}));
  EXPECT_EQ(list().size(), 1u);  // the one-shot was swept
}

// A timer keeps its period across the 32-bit clock's wrap below 2^31, and
// across 2^32 where a 32-bit counter wraps.
TEST_F(PlayerTimersTest, TimersKeepTheirPeriodAcrossTheClocksWrap) {
  for (const bool wrapAt32 : {false, true})
    for (const int64_t edge : {int64_t(1) << 31, int64_t(1) << 32}) {
      PlayerWorld world;
      world.movie.interval = 50;
      world.player().wrapAt32 = wrapAt32;
      world.player().clock = edge - 250;
      PlayerTimerList& timers = world.player().intervalTimers();
      auto timer = std::make_unique<TestTimer>(&world.player(), 100);
      std::vector<int64_t> fired;
      timer->onFire = [&] { fired.push_back(world.player().clock); };
      ASSERT_NE(timers.addTimer(std::move(timer)), 0);
      while (world.player().clock < edge + 250) {
        world.player().clock += 50;
        timers.runTimers(world.player());
      }
      EXPECT_EQ(fired, (std::vector<int64_t>{edge - 150, edge - 50, edge + 50, edge + 150, edge + 250}))
          << edge << (wrapAt32 ? " wrapping at 2^32" : "");
    }
}

TEST_F(PlayerTimersTest, AMissedPeriodDoesNotFireToCatchUp) {
  TestTimer* timer = add(100);
  player().clock = 1100;
  list().runTimers(player());
  EXPECT_EQ(timer->fired.size(), 1u);
  // Ten periods pass without a pass: one firing, no catching up; the new
  // period starts at the phase point after now (2200), so the next firing
  // is one interval after that.
  player().clock = 2150;
  list().runTimers(player());
  EXPECT_EQ(timer->fired.size(), 2u);
  EXPECT_EQ(timer->lastDue(), 2200);
  EXPECT_EQ(timer->nextDue(), 2300);
  runUntil(2400, 50);
  EXPECT_EQ(timer->fired, (std::vector<int32_t>{1100, 2150, 2300, 2400}));
}

TEST_F(PlayerTimersTest, ATimerAddedDuringAPassWaitsForTheNextPassFromVersion13) {
  player().setLimitFramerate(false);
  struct Case {
    int32_t version;
    double interval;
    size_t firedInThePass;
  };
  // Interval 0 added while a pass walks the list: held back from version 13 on.
  const Case cases[] = {{13, 0, 0}, {12, 0, 1}, {12, 10, 0}};
  for (const Case& c : cases) {
    player().setSwfVersion(c.version);
    list().clear();
    TestTimer* adder = add(50, false);
    TestTimer* added = nullptr;
    adder->onFire = [&] { added = add(c.interval); };
    player().clock += 50;
    list().runTimers(player());
    ASSERT_NE(added, nullptr);
    // Due at once (interval 0) or not yet (10 ms): the pass rule decides for version 12.
    EXPECT_EQ(added->fired.size(), c.firedInThePass) << c.version << " " << c.interval;
    player().clock += 20;
    list().runTimers(player());
    EXPECT_EQ(added->fired.size(), c.firedInThePass + 1) << c.version << " " << c.interval;
  }
}

TEST_F(PlayerTimersTest, FastTimersRunInTheIdlePassOnDisplayTicks) {
  // 5 ms limited to a display tick, under a 50 ms frame: fast.
  TestTimer* fast = add(5);
  TestTimer* slow = add(100);
  EXPECT_TRUE(fast->isFast());
  EXPECT_FALSE(slow->isFast());
  list().recountFastTimers();
  EXPECT_EQ(list().fastCount(), 1);
  int32_t start = player().clock;
  for (int i = 0; i < 12; ++i) {
    player().clock += 5;
    list().serviceFastTimers();
  }
  EXPECT_EQ(slow->fired.size(), 0u);  // the idle pass leaves slow timers to the full pass
  ASSERT_GE(fast->fired.size(), 3u);
  for (int32_t t : fast->fired) {
    EXPECT_GT(t, start);
    // Each firing is at or after a display tick and less than a tick late.
    double tick = std::floor(t / kDisplayTickMs) * kDisplayTickMs;
    EXPECT_LT(t - tick, kDisplayTickMs);
  }
  EXPECT_LE(fast->fired.size(), 4u);  // 60 ms hold at most four ticks
}

TEST_F(PlayerTimersTest, CancellingAndClearing) {
  int owner = 0;
  int cancels = 0;
  add(100, true, &owner)->cancels = &cancels;
  TestTimer* other = add(100);
  int32_t idOther = 2;
  EXPECT_EQ(list().find(idOther), other);
  EXPECT_TRUE(list().cancelTimer(idOther));
  EXPECT_FALSE(list().cancelTimer(idOther));  // already cancelled
  EXPECT_FALSE(list().cancelTimer(99));
  // A cancel during a pass only marks; the pass's sweep removes.
  other = add(100);
  other->onFire = [&] { list().cancelOwnerTimers(&owner); };
  runUntil(1100, 100);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(list().size(), 1u);
  // Ids are never reused.
  EXPECT_EQ(list().addTimer(std::make_unique<TestTimer>(&player(), 10)), 4);
  // A clear from inside a pass leaves the walk intact.
  list().find(3)->cancel();
  auto clearing = std::make_unique<TestTimer>(&player(), 10);
  clearing->onFire = [&] { list().clear(); };
  list().addTimer(std::move(clearing));
  player().clock += 100;
  list().runTimers(player());
  EXPECT_EQ(list().size(), 0u);
}

// The frame loop runs the player's own list: a full pass after each frame.
TEST_F(PlayerTimersTest, TheFrameLoopRunsThePlayersTimers) {
  world_.player().setTimerHooks(&list());
  TestTimer* timer = add(100);
  world_.start();
  world_.run(10, 50);
  EXPECT_EQ(timer->fired.size(), 5u);
  EXPECT_FALSE(player().timersRunning());
}

}  // namespace
}  // namespace qz
