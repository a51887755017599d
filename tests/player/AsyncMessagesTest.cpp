#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "memory/base/PlayerAsync.h"
#include "player/Player.h"
#include "player/PlayerAsyncMessage.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::PlayerWorld;

std::atomic<int> gJobsDeleted{0};

// An object whose platform work is outstanding while `working` is set.
struct Job : PlayerAsyncObject {
  explicit Job(PlayerAsyncHost* player) : PlayerAsyncObject(player) {}
  ~Job() override { gJobsDeleted.fetch_add(1); }
  void work(bool on) { setIdle(!on); }
  void prepareShutdown() override { ++prepared; }
  void waitShutdown(int32_t remaining, int32_t total) override {
    lastRemaining = remaining;
    EXPECT_EQ(total, 60000);
    if (onWait) onWait();
  }
  void cancelPlatformRequest() override { ++requestCancels; }
  int prepared = 0;
  int requestCancels = 0;
  int32_t lastRemaining = -1;
  std::function<void()> onWait;
};

std::atomic<int> gMessagesDestroyed{0};

struct Note : PlayerAsyncMessage {
  Note(std::vector<std::string>* out, std::string text) : out(out), text(std::move(text)) {}
  ~Note() override { gMessagesDestroyed.fetch_add(1); }
  void run(PlayerAsyncObject*) override {
    out->push_back(text);
    if (onRun) onRun();
  }
  std::vector<std::string>* out;
  std::string text;
  std::function<void()> onRun;
};

class AsyncMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMessagesDestroyed = 0;
    gJobsDeleted = 0;
  }
  PlayerWorld world;
  std::vector<std::string> ran;
  Note* note(const std::string& text) { return new Note(&ran, text); }
};

TEST_F(AsyncMessagesTest, OnlyTheFirstMessageOfAnEmptyListWakesThePlayer) {
  auto* job = new Job(&world.player());
  Player::postAsyncMessage(job, note("a"));
  Player::postAsyncMessage(job, note("b"));
  Player::postAsyncMessage(job, note("c"));
  EXPECT_EQ(world.player().wakeUps, 1);
  EXPECT_EQ(world.player().wakeBudget, 3600000);  // the frame clock has not started
  EXPECT_EQ(world.player().queuedMessages(), 3);
  world.player().serviceAsyncMessages(1000);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(gMessagesDestroyed, 3);
  // After the clock started, a wake-up asks for the interval / 0.33.
  world.start();
  Player::postAsyncMessage(job, note("d"));
  EXPECT_EQ(world.player().wakeBudget, 151);
  job->cancel();
}

TEST_F(AsyncMessagesTest, MessagesForCancelledObjectsAreDestroyedWithoutRunning) {
  auto* job = new Job(&world.player());
  job->cancel();
  Player::postAsyncMessage(job, note("never"));
  EXPECT_EQ(gMessagesDestroyed, 1);
  EXPECT_EQ(world.player().wakeUps, 0);
  EXPECT_EQ(world.player().queuedMessages(), 0);
  // Cancelled after posting: dropped at the drain.
  auto* other = new Job(&world.player());
  Player::postAsyncMessage(other, note("dropped"));
  other->cancel();
  world.player().serviceAsyncMessages(1000);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(gMessagesDestroyed, 2);
}

TEST_F(AsyncMessagesTest, ABudgetOfZeroRunsMessagesUntilTheClockMoves) {
  auto* job = new Job(&world.player());
  for (const char* text : {"a", "b", "c", "d"}) {
    Note* n = note(text);
    if (std::string(text) == "b") n->onRun = [&] { world.player().clock += 1; };
    Player::postAsyncMessage(job, n);
  }
  int wakeUps = world.player().wakeUps;
  world.player().serviceAsyncMessages(0);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(world.player().wakeUps, wakeUps + 1);  // the rest is drained later
  world.player().serviceAsyncMessages(0);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
  job->cancel();
}

TEST_F(AsyncMessagesTest, ADrainInsideAMessageReturnsAtOnce) {
  auto* job = new Job(&world.player());
  Note* outer = note("outer");
  outer->onRun = [&] {
    Player::postAsyncMessage(job, note("posted inside"));
    world.player().serviceAsyncMessages(1000);  // nested: does nothing
    EXPECT_EQ(ran.size(), 1u);
  };
  Player::postAsyncMessage(job, outer);
  world.player().serviceAsyncMessages(1000);
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "posted inside"}));
  job->cancel();
}

TEST_F(AsyncMessagesTest, AThrowingMessageIsDestroyedAndTheNextDrainWorks) {
  auto* job = new Job(&world.player());
  Note* bad = note("bad");
  bad->onRun = [] { throw std::runtime_error("message failed"); };
  Player::postAsyncMessage(job, bad);
  Player::postAsyncMessage(job, note("after"));
  EXPECT_THROW(world.player().serviceAsyncMessages(1000), std::runtime_error);
  EXPECT_EQ(gMessagesDestroyed, 1);
  world.player().serviceAsyncMessages(1000);
  EXPECT_EQ(ran, (std::vector<std::string>{"bad", "after"}));
  job->cancel();
}

TEST_F(AsyncMessagesTest, TheTickDrainsMessagesButTheHostCallWaitsForTheTickToEnd) {
  auto* job = new Job(&world.player());
  world.player().clock = 1000;
  world.start();
  world.movie.onFrame = [&](Player& player) {
    Player::postAsyncMessage(job, note("from a frame"));
    player.serviceAsyncMessages(1000);  // inside the tick: nothing
  };
  Player::postAsyncMessage(job, note("before"));
  world.run(1, 50);
  EXPECT_EQ(ran, (std::vector<std::string>{"before"}));
  world.movie.onFrame = nullptr;
  world.run(1, 10);
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "from a frame"}));
  job->cancel();
}

TEST_F(AsyncMessagesTest, MessagesFromManyThreadsKeepEachThreadsOrder) {
  auto* job = new Job(&world.player());
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::vector<std::string>> perThread(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) Player::postAsyncMessage(job, new Note(&perThread[t], std::to_string(i)));
    });
  }
  // The player's thread drains while they post.
  int drains = 0;
  while (gMessagesDestroyed < kThreads * kEach) {
    world.player().serviceAsyncMessages(1000);
    ++drains;
    if (drains > 1000000) break;
  }
  for (std::thread& t : threads) t.join();
  world.player().serviceAsyncMessages(1000);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(perThread[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(perThread[t][i], std::to_string(i));
  }
  job->cancel();
}

TEST_F(AsyncMessagesTest, FindAnswersLiveObjectsAndReapKeepsOtherPlayersObjects) {
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  auto* mine = new Job(&world.player());
  struct OtherPlayer : PlayerAsyncHost {
    bool isClosing() const override { return false; }
    bool isContentAborted() const override { return false; }
    int32_t modalPauseDepth() const override { return 0; }
    int32_t frameHoldCount() const override { return 0; }
    int32_t effectiveSwfVersion() const override { return 10; }
  } other;
  auto* theirs = new Job(&other);
  EXPECT_EQ(theirs->sequence(), mine->sequence() + 1);
  EXPECT_EQ(registry.find(mine->sequence()), mine);
  EXPECT_EQ(registry.findCancelled(mine->sequence()), nullptr);
  mine->cancel();
  theirs->cancel();
  EXPECT_EQ(registry.find(mine->sequence()), nullptr);
  EXPECT_EQ(registry.findCancelled(mine->sequence()), mine);
  uint32_t theirSequence = theirs->sequence();
  EXPECT_EQ(registry.reapFinished(&world.player()), 1);  // mine only
  EXPECT_EQ(registry.findCancelled(theirSequence), theirs);
  EXPECT_EQ(registry.reapFinished(&other), 1);
  EXPECT_EQ(gJobsDeleted, 2);
}

TEST_F(AsyncMessagesTest, ShutDownWithNothingOutstandingCancelsAtOnce) {
  auto* a = new Job(&world.player());
  auto* b = new Job(&world.player());
  Player::postAsyncMessage(a, note("queued"));
  (void)b;
  world.destroyPlayer();
  EXPECT_EQ(gJobsDeleted, 2);  // cancelled, finished: reaped by the close
  EXPECT_EQ(gMessagesDestroyed, 1);
  EXPECT_TRUE(ran.empty());
}

TEST_F(AsyncMessagesTest, ShutDownWaitsAMinuteOfThePlayersClockAtMost) {
  auto* stuck = new Job(&world.player());
  stuck->work(true);  // never finishes
  auto* slow = new Job(&world.player());
  slow->work(true);
  int waits = 0;
  int slowPrepared = 0;
  slow->onWait = [&] {
    slowPrepared = slow->prepared;
    if (++waits == 3) slow->work(false);
  };
  test::TestPlayer& player = world.player();
  player.clock = 5000;
  player.close();
  EXPECT_EQ(stuck->prepared, 1);
  EXPECT_EQ(slowPrepared, 1);  // slow itself is gone: reaped once done
  EXPECT_TRUE(stuck->isCancelled());
  EXPECT_EQ(stuck->requestCancels, 1);
  EXPECT_EQ(stuck->player(), nullptr);  // detached
  EXPECT_EQ(player.sleeps, 3000);       // 60000 ms in 20 ms steps, no real sleep
  EXPECT_LE(stuck->lastRemaining, 20);
  EXPECT_EQ(gJobsDeleted, 1);  // the slow one, once done
  // The stuck object stays registered until its work ends.
  stuck->work(false);
  EXPECT_EQ(PlayerAsyncRegistry::instance().reapFinished(nullptr), 1);
}

// Half a minute before the player's clock wraps below 2^31 the wait is
// still a minute.
TEST_F(AsyncMessagesTest, ShutDownWaitsAMinuteAcrossTheClocksWrap) {
  auto* stuck = new Job(&world.player());
  stuck->work(true);
  test::TestPlayer& player = world.player();
  player.clock = (int64_t(1) << 31) - 30000;
  player.close();
  EXPECT_EQ(player.sleeps, 3000);
  EXPECT_LE(stuck->lastRemaining, 20);
  stuck->work(false);
  EXPECT_EQ(PlayerAsyncRegistry::instance().reapFinished(nullptr), 1);
}

// The shut-down calls objects without the registry lock (a hook may wait
// for a worker that posts); another thread reaping meanwhile must not
// delete an object the walk is about to visit.
TEST_F(AsyncMessagesTest, AReapDuringTheShutDownWalkDeletesNothingTheWalkHolds) {
  auto* done = new Job(&world.player());  // visited second (newest first)
  auto* busy = new Job(&world.player());
  busy->work(true);
  done->cancel();  // finished and cancelled: reapable at any time
  busy->onWait = [&] {
    std::thread([] { PlayerAsyncRegistry::instance().reapFinished(nullptr); }).join();
    busy->work(false);
  };
  // prepareShutdown of the first object lets another thread reap.
  struct Reaper : Job {
    using Job::Job;
    void prepareShutdown() override {
      std::thread([] { PlayerAsyncRegistry::instance().reapFinished(nullptr); }).join();
    }
  };
  auto* first = new Reaper(&world.player());
  first->work(true);
  first->onWait = [&] { first->work(false); };
  world.player().close();
  EXPECT_EQ(gJobsDeleted, 3);
  EXPECT_EQ(PlayerAsyncRegistry::instance().count(), 0);
}

// A worker still on an object posts while the player's shut-down tells it
// to stop: the post reaches the whole player, host part included, never
// one whose destruction has begun (another thread's call would race it).
TEST_F(AsyncMessagesTest, AWorkerPostingAtTheShutDownFindsThePlayerWhole) {
  test::TestPlayer* player = &world.player();
  int32_t destroyed = 0;
  player->destroyed = &destroyed;
  struct Poster : Job {
    using Job::Job;
    void prepareShutdown() override {
      Job::prepareShutdown();
      if (onPrepare) onPrepare();
    }
    std::function<void()> onPrepare;
  };
  auto* job = new Poster(player);
  job->work(true);
  int32_t destroyedAtPrepare = -1;
  int wakeUpsBefore = -1;
  int wakeUpsAfter = -1;
  job->onPrepare = [&] {
    destroyedAtPrepare = destroyed;
    if (destroyed) return;  // the host part is gone: nothing of it may be read
    wakeUpsBefore = player->wakeUps;
    std::thread([&] { Player::postAsyncMessage(job, note("late")); }).join();
    wakeUpsAfter = player->wakeUps;
  };
  job->onWait = [&] { job->work(false); };
  world.destroyPlayer();
  EXPECT_EQ(destroyedAtPrepare, 0);
  EXPECT_EQ(wakeUpsAfter, wakeUpsBefore + 1);  // the host's own wake-up ran
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(gMessagesDestroyed, 1);  // purged with the player's queue, unrun
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(gJobsDeleted, 1);
}

}  // namespace
}  // namespace qz
