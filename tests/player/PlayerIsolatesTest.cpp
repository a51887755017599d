// The player's isolates: the primordial isolate a root player's core makes,
// its end at close, the wait for workers when the root player goes, the
// safepoint record around a tick's script, and notifications to an
// isolate's player.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "memory/heap/Safepoint.h"
#include "player/Player.h"
#include "player/PlayerAsyncMessage.h"
#include "player/PlayerIsolates.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::PlayerWorld;

PlayerIsolate* primordialOf(Player& player) {
  return static_cast<PlayerIsolate*>(Isolate::ofCore(player.vmCore()));
}

TEST(PlayerIsolatesTest, ARootPlayersCoreIsTheRunningPrimordialIsolateUntilItCloses) {
  PlayerWorld world;
  PlayerVmCore* core = test::vmCoreOf(world.player());
  Aggregate* aggregate = world.player().aggregate();
  ASSERT_NE(aggregate, nullptr);
  Counted<Aggregate> keep(aggregate);
  PlayerIsolate* isolate = primordialOf(world.player());
  ASSERT_NE(isolate, nullptr);
  Counted<Isolate> keepIsolate(isolate);
  EXPECT_EQ(core->isolateId(), aggregate->primordialId());
  EXPECT_EQ(isolate->parentId(), 0);
  EXPECT_EQ(isolate->player(), &world.player());
  EXPECT_EQ(aggregate->isolateState(isolate), IsolateState::Running);
  EXPECT_EQ(aggregate->activeCount(), 1);
  EXPECT_EQ(aggregate->runningIsolates(), std::vector<int32_t>{isolate->id()});
  EXPECT_GE(isolate->messageTargetNumber(), 0);

  world.destroyPlayer();
  EXPECT_EQ(aggregate->isolateState(isolate), IsolateState::Terminated);
  EXPECT_EQ(aggregate->activeCount(), 0);
  EXPECT_TRUE(aggregate->inShutdown());
  EXPECT_EQ(Isolate::ofCore(core), nullptr);
  // The table was emptied: only the references held here remain.
  EXPECT_EQ(keep->refCount(), 2);  // this test's and the isolate's
}

TEST(PlayerIsolatesTest, AWorkerMakerIsNeededForAnythingButThePrimordialIsolate) {
  PlayerWorld world;
  test::vmCoreOf(world.player());
  Aggregate* aggregate = world.player().aggregate();
  PlayerAggregate::setWorkerIsolateMaker(nullptr);
  EXPECT_FALSE(aggregate->newIsolate(primordialOf(world.player())));
  // A second primordial isolate is never made.
  EXPECT_FALSE(aggregate->newIsolate(nullptr));
  EXPECT_EQ(aggregate->activeCount(), 1);
}

// A worker that runs until it is asked to finish.
struct WaitingWorker final : PlayerIsolate {
  WaitingWorker(int32_t id, int32_t parentId, PlayerAggregate* a)
      : PlayerIsolate(id, parentId, a, a->rootPlayer(), a->rootPlayer()) {}
  void doRun() override {
    aggregate()->stateTransition(this, IsolateState::Running);
    {
      std::unique_lock<std::mutex> g(lock);
      started = true;
      changed.notify_all();
      changed.wait(g, [&] { return stop; });
    }
    ended.store(true);
    aggregate()->isolateFinished(this);
  }
  void interrupt() override {
    std::lock_guard<std::mutex> g(lock);
    stop = true;
    changed.notify_all();
  }
  void waitStarted() {
    std::unique_lock<std::mutex> g(lock);
    changed.wait(g, [&] { return started; });
  }
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool stop = false;
  static inline std::atomic<bool> ended{false};
};

TEST(PlayerIsolatesTest, DestroyingTheRootPlayerEndsAndWaitsForItsWorkers) {
  PlayerWorld world;
  test::vmCoreOf(world.player());
  Counted<Aggregate> aggregate(world.player().aggregate());
  PlayerAggregate::setWorkerIsolateMaker([](PlayerAggregate* a, int32_t id, int32_t parentId) -> Isolate* {
    return new WaitingWorker(id, parentId, a);
  });
  Counted<Isolate> worker = aggregate->newIsolate(primordialOf(world.player()));
  PlayerAggregate::setWorkerIsolateMaker(nullptr);
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->parentId(), aggregate->primordialId());
  WaitingWorker::ended.store(false);
  ASSERT_TRUE(aggregate->startIsolate(worker.get()));
  static_cast<WaitingWorker*>(worker.get())->waitStarted();
  EXPECT_EQ(aggregate->activeCount(), 2);

  world.destroyPlayer();
  // The close asked the worker to finish; the destruction waited for it.
  EXPECT_TRUE(WaitingWorker::ended.load());
  EXPECT_EQ(aggregate->activeCount(), 0);
  EXPECT_EQ(aggregate->isolateState(worker.get()), IsolateState::Terminated);
}

TEST(PlayerIsolatesTest, OutOfMemoryStopsEveryIsolate) {
  PlayerWorld world;
  test::vmCoreOf(world.player());
  Aggregate* aggregate = world.player().aggregate();
  world.player().onMemoryStatus(3);
  EXPECT_TRUE(aggregate->inShutdown());
  EXPECT_EQ(aggregate->isolateState(primordialOf(world.player())), IsolateState::Finishing);
  // No worker can start after that.
  EXPECT_FALSE(aggregate->newIsolate(primordialOf(world.player())));
}

TEST(PlayerIsolatesTest, AnExitRequestOfTheRootPlayerIsItsOwn) {
  PlayerWorld world;
  EXPECT_EQ(world.player().requestExit(), ExitRequest::Refused);  // no core, no isolate
  test::vmCoreOf(world.player());
  Aggregate* aggregate = world.player().aggregate();
  PlayerIsolate* isolate = primordialOf(world.player());
  Counted<Isolate> keep(isolate);
  EXPECT_EQ(world.player().requestExit(), ExitRequest::OwnExit);
  EXPECT_EQ(aggregate->isolateState(isolate), IsolateState::Finishing);
  world.destroyPlayer();
}

// Records the safepoint record current while the tick's script runs.
struct RecordProbe final : PlayerTickListener {
  void onTick(Player&) override {
    SafepointRecord* r = currentSafepointRecord();
    isolate = r ? r->isolate : -1;
    running = r && r->atSafepoint.load() == 0;
  }
  int32_t isolate = -2;
  bool running = false;
};

TEST(PlayerIsolatesTest, ATicksScriptRunsInsideTheIsolatesSafepointRecord) {
  PlayerWorld world;
  PlayerVmCore* core = test::vmCoreOf(world.player());
  RecordProbe probe;
  world.player().addTickListener(&probe);
  world.start();
  world.run(1, 50);
  EXPECT_EQ(probe.isolate, core->isolateId());
  EXPECT_TRUE(probe.running);
  EXPECT_EQ(currentSafepointRecord(), nullptr);  // left with the tick
  world.player().removeTickListener(&probe);
}

// A notification that records the record it ran inside and whether it ran.
struct Notification final : PlayerAsyncMessage {
  explicit Notification(int* ran, int32_t* isolate) : ran(ran), isolate(isolate) {}
  void run(PlayerAsyncObject*) override {
    ++*ran;
    SafepointRecord* r = currentSafepointRecord();
    *isolate = r ? r->isolate : -1;
  }
  int* ran;
  int32_t* isolate;
};

TEST(PlayerIsolatesTest, NotificationsReachTheIsolatesPlayerUntilItCloses) {
  PlayerWorld world;
  PlayerVmCore* core = test::vmCoreOf(world.player());
  PlayerIsolate* isolate = primordialOf(world.player());
  Counted<Isolate> keep(isolate);
  int ran = 0;
  int32_t inside = -2;
  EXPECT_TRUE(isolate->postNotification(new Notification(&ran, &inside)));
  EXPECT_EQ(world.player().queuedMessages(), 1);
  world.player().serviceAsyncMessages(100);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(inside, core->isolateId());
  world.destroyPlayer();
  // Dropped (and freed) once the player closed.
  EXPECT_FALSE(isolate->postNotification(new Notification(&ran, &inside)));
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace qz
