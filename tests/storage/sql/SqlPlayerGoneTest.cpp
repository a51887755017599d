// An asynchronous connection's worker thread may outlive its player's bounded shut-down wait, and the
// operations it holds then go after the player and its collector, on whichever thread ends or reaps the
// worker. The shut-down tells them first, on the player's thread while the player is whole: each lets go of
// the script objects it pins (its target, its responder), so that nothing left touches the gone collector.

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "memory/base/BackgroundWorker.h"
#include "memory/base/PlayerAsync.h"
#include "memory/gc/GC.h"
#include "memory/heap/PlatformEvent.h"
#include "storage/sql/SqlHeldStep.h"
#include "storage/sql/SqlOperations.h"
#include "storage/sql/SqlScriptFixture.h"
#include "storage/sql/api/SqlObjects.h"
#include "support/DeadStack.h"
#include "support/memory/WorkerGateJobs.h"
#include "support/storage/OpenDescriptors.h"

namespace qz {
namespace {

using storage::sql::SqlConnectionCore;
using storage::sql::SQLConnectionObject;

using test::GateJob;
using test::HeldStep;
using test::MarkJob;

class SqlPlayerGoneTest : public test::SqlScriptTest {
 protected:
  SqlConnectionCore* engineOf(ScriptValue conn) {
    return static_cast<SQLConnectionObject*>(valueObject(conn))->engineIfAny();
  }
  /// Delivers the player's messages until `job` completes on `worker`'s queue (no fixed wait).
  bool drain(BackgroundWorker* worker) {
    bool marked = false;
    worker->enqueue(new MarkJob(marked));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!marked && std::chrono::steady_clock::now() < deadline) {
      if (world.player().queuedMessages() == 0) {
        std::this_thread::yield();
        continue;
      }
      world.player().serviceAsyncMessages(1000);
    }
    return marked;
  }
  /// Destroys the player, whose shut-down's wait for its workers runs out at its first step on the virtual
  /// clock.
  void destroyPlayerRunningOutItsWait() {
    test::TestPlayer& player = world.player();
    player.onAsyncSleep = [&player](int32_t) { player.clock += 600000; };
    core->setDebugger(nullptr);
    keepTop.reset();
    world.destroyPlayer();
    core = nullptr;
    top = nullptr;
  }
};

// Told that its player is gone, every operation the worker holds (queued, running inside the engine) and a
// cancel's answer still waiting for the worker let go of their script objects at once, on the player's thread:
// a collection then frees them. Let go on, the worker finishes and nothing is heard.
TEST_F(SqlPlayerGoneTest, OperationsToldTheirPlayerIsGoneLetGoOfTheirScriptObjectsAtOnce) {
  // What one operation pins while its worker holds it: each starts one on `conn` with `answer` as its
  // responder, which its pin holds (a statement is held by its connection's list as well).
  struct HeldOperation {
    const char* name;
    std::function<void(ScriptValue conn, ScriptValue answer)> start;
    bool running;  ///< held inside the engine (the worker's current job), not queued behind it
  };
  const HeldOperation rows[] = {
      {"a queued run",
       [&](ScriptValue conn, ScriptValue answer) {
         call(statement(conn, "select 1"), "execute", {intToValue(-1), answer});
       },
       false},
      {"a queued connection operation", [&](ScriptValue conn, ScriptValue answer) { call(conn, "begin", {kNullValue, answer}); },
       false},
      {"a queued schema load",
       [&](ScriptValue conn, ScriptValue answer) {
         call(conn, "loadSchema", {kNullValue, kNullValue, s("main"), kFalseValue, answer});
       },
       false},
      {"a cancel's answer not yet sent", [&](ScriptValue conn, ScriptValue answer) { call(conn, "cancel", {answer}); },
       false},
      {"a running run",
       [&](ScriptValue conn, ScriptValue answer) {
         call(statement(conn, "select hold()"), "execute", {intToValue(-1), answer});
       },
       true},
  };
  GC* gc = world.player().collector();
  GCWeakRef* weak = nullptr;
  CollectorRoot weakRoot(gc, &weak, sizeof weak);
  int index = 0;
  for (const HeldOperation& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> heard;
    PlatformEvent gateStarted, gateRelease;
    HeldStep held;
    inApplication([&] {
      ScriptValue conn = connection();
      call(conn, "addEventListener", {s("open"), listener([&](ScriptValue) { heard.push_back("open"); })});
      call(conn, "openAsync", {file(root_ + "/gone" + std::to_string(index++) + ".db")});
      SqlConnectionCore* engine = engineOf(conn);
      ASSERT_NE(engine, nullptr);
      ASSERT_NE(engine->worker(), nullptr);
      BackgroundWorker* worker = engine->worker();
      worker->enqueue(new GateJob(gateStarted, gateRelease));
      ASSERT_TRUE(settle(heard, 1));
      ASSERT_FALSE(gateStarted.wait(20000));
      // The worker waits in the gate: the handle is free for the test's function.
      ASSERT_TRUE(held.installOn(engine->handle()));
      [&]() __attribute__((noinline)) {
        ScriptValue answer = object();
        set(answer, "result", listener([&](ScriptValue) { heard.push_back("result"); }));
        set(answer, "status", listener([&](ScriptValue) { heard.push_back("status"); }));
        row.start(conn, answer);
        weak = gc->weakRefFor(valueObject(answer));
      }();
      if (row.running) {
        gateRelease.signal();
        ASSERT_FALSE(held.started.wait(20000));
      }
      worker->abandonPlayer();
      for (int i = 0; i < 3 && test::referentLives(weak); ++i) {
        test::clearDeadStack();
        gc->collect(false);
      }
      EXPECT_FALSE(test::referentLives(weak)) << "let go at once";
      gateRelease.signal();
      held.release.signal();
      EXPECT_TRUE(drain(worker));
    });
    EXPECT_EQ(heard, (std::vector<std::string>{"open"}));
  }
}

// A run held inside the engine past the player's shut-down wait outlives the player and its collector: its
// thread, let go after, stores its row (the update report refused, the player gone), leaves, and the worker,
// reaped on this thread, destroys the run, which touches nothing of the gone player. Run under the address and
// thread sanitizers.
TEST_F(SqlPlayerGoneTest, ARunHeldPastTheShutDownWaitOutlivesThePlayerAndTouchesNothingOfIt) {
  std::vector<std::string> heard;
  PlatformEvent gateStarted, gateRelease;
  HeldStep held;
  BackgroundWorker* worker = nullptr;
  uint32_t sequence = 0;
  inApplication([&] {
    ScriptValue conn = connection();
    auto hear = listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); });
    for (const char* type : {"open", "insert", "result", "error"}) call(conn, "addEventListener", {s(type), hear});
    call(conn, "openAsync", {file(root_ + "/held.db")});
    ASSERT_TRUE(settle(heard, 1));
    call(statement(conn, "create table t (a)"), "execute");
    SqlConnectionCore* engine = engineOf(conn);
    ASSERT_NE(engine, nullptr);
    worker = engine->worker();
    ASSERT_NE(worker, nullptr);
    sequence = worker->sequence();
    worker->enqueue(new GateJob(gateStarted, gateRelease));
    ASSERT_FALSE(gateStarted.wait(20000));
    ASSERT_TRUE(held.installOn(engine->handle()));
    ScriptValue insert = statement(conn, "insert into t select hold()");
    call(insert, "addEventListener", {s("result"), hear});
    ScriptValue answer = object();
    set(answer, "result", listener([&](ScriptValue) { heard.push_back("responder"); }));
    call(insert, "execute", {intToValue(-1), answer});
    gateRelease.signal();
    ASSERT_FALSE(held.started.wait(20000));
  });
  ASSERT_NE(worker, nullptr);
  int32_t destroyed = 0;
  world.player().destroyed = &destroyed;
  destroyPlayerRunningOutItsWait();
  ASSERT_EQ(destroyed, 1);
  EXPECT_FALSE(worker->isFinished()) << "the thread still runs";
  held.release.signal();
  worker->join();
  // Finished and cancelled: the registry deletes it here, and the run it kept with it.
  ASSERT_NE(PlayerAsyncRegistry::instance().findCancelled(sequence), nullptr);
  PlayerAsyncRegistry::instance().destroyDone();
  EXPECT_EQ(PlayerAsyncRegistry::instance().findCancelled(sequence), nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"open"}));
}

// What another connection to `path` gets for a write transaction of its own: SQLITE_BUSY while a handle still
// holds its write, SQLITE_OK once none does.
int outsideWrite(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "begin immediate; insert into t values (2); commit;", nullptr, nullptr,
                                         nullptr);
  sqlite3_close(db);
  return rc;
}

// A close queued behind a busy worker is dropped by the player's shut-down with the rest of the queue. It took the
// connection's handle when it was made, so nothing else would close it: the handle, and the write transaction
// it holds, stayed open until the process ended. Dropped, the close still closes the handle (the transaction
// rolls back, as a journal left behind would).
TEST_F(SqlPlayerGoneTest, ACloseTheShutDownDropsStillClosesItsHandle) {
  const std::string path = root_ + "/closed.db";
  std::vector<std::string> heard;
  PlatformEvent gateStarted, gateRelease;
  BackgroundWorker* worker = nullptr;
  uint32_t sequence = 0;
  inApplication([&] {
    ScriptValue conn = connection();
    call(conn, "addEventListener", {s("open"), listener([&](ScriptValue) { heard.push_back("open"); })});
    call(conn, "openAsync", {file(path)});
    ASSERT_TRUE(settle(heard, 1));
    call(statement(conn, "create table t (a)"), "execute");
    call(conn, "begin");
    call(statement(conn, "insert into t values (1)"), "execute");
    SqlConnectionCore* engine = engineOf(conn);
    ASSERT_NE(engine, nullptr);
    worker = engine->worker();
    ASSERT_NE(worker, nullptr);
    sequence = worker->sequence();
    worker->enqueue(new GateJob(gateStarted, gateRelease));
    ASSERT_FALSE(gateStarted.wait(20000));
    call(conn, "close");
  });
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(outsideWrite(path), SQLITE_BUSY) << "the connection holds its write";
  destroyPlayerRunningOutItsWait();
  EXPECT_EQ(outsideWrite(path), SQLITE_OK) << "the dropped close closed the handle";
  gateRelease.signal();
  worker->join();
  ASSERT_NE(PlayerAsyncRegistry::instance().findCancelled(sequence), nullptr);
  PlayerAsyncRegistry::instance().destroyDone();
  EXPECT_EQ(outsideWrite(path), SQLITE_OK);
}


using test::descriptorsOpenOn;

// Two statements moved off a connection while their runs wait in its queue (one to no connection, one to another
// connection) let go of the forms those runs prepare on its handle at their completions, which come while the
// connection's worker is inside the engine on that handle. The player's collector then frees them, and the
// shut-down's wait runs out before that run ends: the player's thread waits for nothing, and the forms go at that
// run's end, once each, the handle closing after them.
TEST_F(SqlPlayerGoneTest, FormsMovedStatementsLeaveGoAtTheEndOfTheRunInsideTheEngine) {
  const std::string path = root_ + "/moved.db";
  std::vector<std::string> heard;
  PlatformEvent gateStarted, gateRelease;
  HeldStep held;
  held.limitMillis = 60000;  // longer than the watch below
  uint32_t sequence = 0;
  GC* gc = world.player().collector();
  GCWeakRef* weak[2] = {nullptr, nullptr};
  CollectorRoot weakRoot(gc, weak, sizeof weak);
  // From the hold on, should the player's thread wait for the engine, a watch lets the run go after a safety
  // limit of 20 s.
  PlatformEvent gone;
  std::atomic<bool> stalled{false};
  std::thread watch;
  auto startWatch = [&] {
    watch = std::thread([&] {
      if (gone.wait(20000)) {
        stalled = true;
        held.release.signal();
      }
    });
  };
  inApplication([&] {
    ScriptValue conn = connection();
    auto hear = listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); });
    for (const char* type : {"open", "error"}) call(conn, "addEventListener", {s(type), hear});
    call(conn, "openAsync", {file(path)});
    ASSERT_TRUE(settle(heard, 1));
    auto run = [&](const char* sql) {
      ScriptValue st = statement(conn, sql);
      call(st, "addEventListener", {s("result"), hear});
      call(st, "execute");
      return st;
    };
    (void)run("create table t (a)");
    (void)run("insert into t values (1), (2)");
    ASSERT_TRUE(settle(heard, 3));
    SqlConnectionCore* engine = engineOf(conn);
    ASSERT_NE(engine, nullptr);
    BackgroundWorker* worker = engine->worker();
    ASSERT_NE(worker, nullptr);
    sequence = worker->sequence();
    worker->enqueue(new GateJob(gateStarted, gateRelease));
    ASSERT_FALSE(gateStarted.wait(20000));
    // Moved while their runs wait in the queue, whose forms on this handle go at their completions. Held by
    // `holder` alone until another run is inside the engine.
    ScriptValue holder = object();
    [&]() __attribute__((noinline)) {
      ScriptValue off = run("select a from t");
      ScriptValue moved = run("select a from t where a > 1");
      set(off, "sqlConnection", kNullValue);
      set(moved, "sqlConnection", connection());
      set(holder, "off", off);
      set(holder, "moved", moved);
      weak[0] = gc->weakRefFor(valueObject(off));
      weak[1] = gc->weakRefFor(valueObject(moved));
    }();
    // The worker waits in the gate: the handle is free for the test's function.
    ASSERT_TRUE(held.installOn(engine->handle()));
    call(statement(conn, "select hold()"), "execute");
    gateRelease.signal();
    ASSERT_FALSE(held.started.wait(20000));
    startWatch();
    ASSERT_TRUE(settle(heard, 5));
    ASSERT_EQ(heard, (std::vector<std::string>{"open", "result", "result", "result", "result"}));
    for (const char* name : {"off", "moved"})
      EXPECT_FALSE(static_cast<storage::sql::SQLStatementObject*>(valueObject(get(holder, name)))->engine->prepared())
          << name << " let go of its form";
    // The player's collector frees both statements (and the connection the second moved to) while the run is
    // inside the engine.
    ASSERT_TRUE(test::referentLives(weak[0]) && test::referentLives(weak[1]));
    set(holder, "off", kNullValue);
    set(holder, "moved", kNullValue);
    for (int i = 0; i < 3 && (test::referentLives(weak[0]) || test::referentLives(weak[1])); ++i) {
      test::clearDeadStack();
      gc->collect(false);
    }
    EXPECT_FALSE(test::referentLives(weak[0]));
    EXPECT_FALSE(test::referentLives(weak[1]));
  });
  ASSERT_TRUE(watch.joinable());
  EXPECT_EQ(descriptorsOpenOn(path), 1);
  destroyPlayerRunningOutItsWait();
  gone.signal();
  watch.join();
  EXPECT_FALSE(stalled) << "the player's thread waited for the run inside the engine";
  // Found by its number: a worker the stall let finish is gone with the player.
  auto* worker = dynamic_cast<BackgroundWorker*>(PlayerAsyncRegistry::instance().findCancelled(sequence));
  ASSERT_NE(worker, nullptr) << "the thread outlives the player";
  EXPECT_FALSE(worker->isFinished()) << "still inside the engine";
  held.release.signal();
  worker->join();
  PlayerAsyncRegistry::instance().destroyDone();
  // A form left unfinalized would keep the handle open (and LeakSanitizer would report the engine's connection).
  EXPECT_EQ(descriptorsOpenOn(path), 0) << "the handle closed after the forms";
}

}  // namespace
}  // namespace qz
