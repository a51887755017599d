#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

}  // namespace
}  // namespace qz
