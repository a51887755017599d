#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/ios/WorkerRunLoop.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

TEST(WorkerRunLoopTest, AStopBeforeRunEndsTheLoopAtOnce) {
  WorkerRunLoopDriver driver(60000);
  driver.stop();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(driver.run());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(driver.fires(), 0);
  EXPECT_EQ(driver.query(), 0);
}

TEST(WorkerRunLoopTest, OnlyAPlayingPlayerIsDriven) {
  test::PlayerWorld world;
  std::atomic<int> ticks{0};
  std::atomic<int64_t> firesAtThird{0};
  WorkerRunLoopDriver* self = nullptr;
  WorkerRunLoopDriver driver(1, [&](Player&) {
    if (++ticks == 3) {
      firesAtThird = self->fires();
      self->stop();
    }
  });
  self = &driver;
  driver.setPlayer(&world.player());
  // Not playing: the timer fires and drives nothing; a stop from another
  // thread ends the loop.
  std::thread stopper([&] {
    while (driver.fires() < 5) std::this_thread::yield();
    driver.stop();
  });
  EXPECT_TRUE(driver.run());
  stopper.join();
  EXPECT_EQ(ticks, 0);
  EXPECT_GE(driver.fires(), 5);

  WorkerRunLoopDriver playing(1, [&](Player&) {
    if (++ticks == 3) self->stop();
  });
  self = &playing;
  ticks = 0;
  world.player().setPlaying(true);
  playing.setPlayer(&world.player());
  EXPECT_TRUE(playing.run());
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(playing.fires(), 3) << "one drive per fire, the first at once";
}

TEST(WorkerRunLoopTest, AWakeServesPostedMessagesPlayingOrNot) {
  test::PlayerWorld world;
  std::atomic<int> services{0};
  std::atomic<int> ticks{0};
  WorkerRunLoopDriver* self = nullptr;
  // An hour between frames: only the first fire comes; each wake is served once.
  WorkerRunLoopDriver driver(
      3600 * 1000, [&](Player&) { ++ticks; },
      [&](Player&) {
        if (++services == 3) self->stop();
      });
  self = &driver;
  driver.setPlayer(&world.player());
  std::thread waker([&] {
    for (int served = 0; served < 3; ++served) {
      driver.wake();
      while (services.load() == served) std::this_thread::yield();
    }
  });
  EXPECT_TRUE(driver.run());
  waker.join();
  EXPECT_EQ(services.load(), 3);
  EXPECT_EQ(ticks.load(), 0) << "a player that is not playing gets no frame";
  EXPECT_EQ(driver.fires(), 1);
}

// On a virtual clock the loop acts only while the host settles: each
// settle lets it do all that is due by the time shown (its timer every
// 250 ms of that clock, posted messages first) and returns once it rests.
TEST(WorkerRunLoopTest, OnAVirtualClockTheLoopActsInLockstepWithTheHost) {
  test::PlayerWorld world;
  world.player().setPlaying(true);
  VirtualTime time;
  std::atomic<int> ticks{0}, services{0};
  std::vector<std::string> order;  // written by the loop only while the host waits in settle
  WorkerRunLoopDriver driver(
      250,
      [&](Player&) {
        ++ticks;
        order.push_back("tick@" + std::to_string(time.nowMillis()));
      },
      [&](Player&) {
        ++services;
        order.push_back("message@" + std::to_string(time.nowMillis()));
      });
  driver.setVirtualTime(&time);
  driver.setPlayer(&world.player());
  std::thread loop([&] { driver.run(); });
  auto live = [] { return 1; };
  // The first fire is at once, but only once the host settles.
  ASSERT_TRUE(time.settle(live));
  EXPECT_EQ(ticks.load(), 1);
  // 240 ms: nothing due. A message and three fires due by 750 ms wait for the next settle.
  time.advanceTo(240);
  ASSERT_TRUE(time.settle(live));
  EXPECT_EQ(ticks.load(), 1);
  driver.wake();
  time.advanceTo(750);
  EXPECT_EQ(services.load(), 0) << "nothing runs outside settle";
  ASSERT_TRUE(time.settle(live));
  EXPECT_EQ(ticks.load(), 4) << "the fires due at 250, 500 and 750 ms";
  EXPECT_EQ(services.load(), 1);
  driver.stop();
  loop.join();
  const std::vector<std::string> expected = {"tick@0", "message@750", "tick@750", "tick@750", "tick@750"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(driver.fires(), 4);
}

// At the host's end no settle follows: once released, a loop with work due
// acts at once, and a worker waiting for its turn goes on, instead of both
// waiting out the lockstep's 2 s of patience (which every short headless
// run paid while its end waited for a starting worker).
TEST(WorkerRunLoopTest, ReleasedLoopsActWithoutASettle) {
  test::PlayerWorld world;
  world.player().setPlaying(true);
  VirtualTime time;
  std::mutex m;
  std::condition_variable ticked;
  int ticks = 0;
  WorkerRunLoopDriver driver(250, [&](Player&) {
    std::lock_guard<std::mutex> g(m);
    ++ticks;
    ticked.notify_all();
  });
  driver.setVirtualTime(&time);
  driver.setPlayer(&world.player());
  std::thread loop([&] { driver.run(); });
  const auto start = std::chrono::steady_clock::now();
  time.release();
  {
    std::unique_lock<std::mutex> g(m);
    ASSERT_TRUE(ticked.wait_for(g, std::chrono::seconds(10), [&] { return ticks > 0; }));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  const auto turn = std::chrono::steady_clock::now();
  time.awaitTurn();
  EXPECT_LT(std::chrono::steady_clock::now() - turn, std::chrono::milliseconds(1500));
  driver.stop();
  loop.join();
}

}  // namespace
}  // namespace qz
