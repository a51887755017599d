#include "player/PlayerMessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "memory/heap/PlayerGlobals.h"
#include "support/memory/ThreadExitProbe.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::PlayerWorld;

TEST(MessagePumpTest, WithoutAThreadTheOperationsActDirectly) {
  PlayerWorld world;
  PlayerMessagePump* pump = world.player().messagePump();
  ASSERT_NE(pump, nullptr);
  EXPECT_FALSE(pump->isRunning());  // not the debugger's mode
  int forced = -1;
  world.player().onPumpWork = [&](int32_t force) { forced = force; };
  world.player().setSuspended(true);
  pump->runSync(1);
  EXPECT_EQ(forced, 1);
  EXPECT_FALSE(world.player().isSuspended());
  world.player().setSuspended(true);
  pump->continueWith(1, 2);
  EXPECT_FALSE(world.player().isSuspended());
}

TEST(MessagePumpTest, TheDebuggersModeRunsPostedWorkOnThePumpThread) {
  PlayerWorld world;
  PlayerMessagePump* pump = world.player().messagePump();
  pump->start();
  ASSERT_TRUE(pump->isRunning());
  std::thread::id worker;
  test::ThreadExitProbe exit;
  world.player().onPumpWork = [&](int32_t) {
    worker = std::this_thread::get_id();
    exit.arm();
  };
  world.player().setSuspended(true);
  pump->runSync(0);  // returns once the work ran
  EXPECT_NE(worker, std::thread::id());
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_FALSE(world.player().isSuspended());
  pump->continueWith(1, 1);
  EXPECT_TRUE(pump->stopThread());
  EXPECT_FALSE(pump->isRunning());
  // The stop waits for the system thread to its very end: none of ours is
  // still exiting when the process ends.
  EXPECT_TRUE(exit.exited);
  EXPECT_FALSE(exit.detachedAtExit);
}

TEST(MessagePumpTest, AHaltEndsAtItsOwnContinueOrAtAStop) {
  PlayerWorld world;
  PlayerMessagePump* pump = world.player().messagePump();  // threaded, no thread: the halt polls
  std::thread debugger([&] {
    pump->post(PlayerMessagePump::kContinue, 1, 7);  // another halt's answer: consumed
    pump->post(PlayerMessagePump::kContinue, 1, 3);
  });
  EXPECT_TRUE(pump->waitWhileHalted(3));
  EXPECT_TRUE(world.player().isSuspended());
  debugger.join();
  std::thread refusing([&] { pump->post(PlayerMessagePump::kContinue, 0, 4); });
  EXPECT_FALSE(pump->waitWhileHalted(4));
  refusing.join();
  std::thread stopping([&] { pump->post(PlayerMessagePump::kStop, 0, 0); });
  EXPECT_FALSE(pump->waitWhileHalted(5));
  stopping.join();
  PlayerMessagePump::Record record;
  ASSERT_TRUE(pump->take(record));  // the stop stays for the pump thread
  EXPECT_EQ(record.code, PlayerMessagePump::kStop);
  EXPECT_FALSE(pump->take(record));
}

// The stop of a pump whose thread is stuck in posted work is bounded; the
// thread goes on detached and touches no player when it comes back.
TEST(MessagePumpTest, StoppingAStuckPumpDoesNotWaitForever) {
  PlayerWorld world;
  PlayerMessagePump* pump = world.player().messagePump();
  pump->start();
  std::atomic<bool> release{false};
  std::atomic<bool> entered{false};
  std::atomic<int> runs{0};
  world.player().onPumpWork = [&](int32_t) {
    runs.fetch_add(1);
    entered = true;
    while (!release) std::this_thread::yield();
  };
  pump->post(PlayerMessagePump::kRunPostedWork, 0, 0);
  while (!entered) std::this_thread::yield();
  pump->post(PlayerMessagePump::kRunPostedWork, 0, 0);  // queued behind the stuck one
  EXPECT_FALSE(pump->stopThread(20));
  EXPECT_TRUE(pump->isBusy());
  release = true;
  while (pump->isRunning()) std::this_thread::yield();
  EXPECT_EQ(runs, 1);  // the queued work found no player
}

TEST(MessagePumpTest, ABusyPumpHoldsTheFrame) {
  PlayerWorld world;
  world.globals.isDebugger = true;
  PlayerMessagePump* pump = world.player().messagePump();
  pump->start();
  std::atomic<bool> release{false};
  std::atomic<bool> entered{false};
  world.player().onPumpWork = [&](int32_t) {
    entered = true;
    while (!release) std::this_thread::yield();
  };
  world.player().clock = 1000;
  world.start();
  pump->post(PlayerMessagePump::kRunPostedWork, 0, 0);
  while (!entered) std::this_thread::yield();
  world.run(1, 50);
  EXPECT_EQ(world.movie.frame, 0);
  release = true;
  while (pump->isBusy()) std::this_thread::yield();
  world.run(1, 50);
  EXPECT_EQ(world.movie.frame, 1);
}

}  // namespace
}  // namespace qz
