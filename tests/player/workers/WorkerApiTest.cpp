// Worker, WorkerDomain and WorkerState as scripts see them: workers made from
// SWF bytes, started on threads of their own with players of their own, their
// states and "workerState" events, shared properties, and their ends
// (terminated, thrown, looping, shut down with the application).
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "WorkerWorld.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "vm/isolate/Isolate.h"

namespace qz {
namespace {

using test::WorkerScript;

class WorkerApiTest : public test::WorkerWorld {};

TEST_F(WorkerApiTest, AWorkerStartsRunsAndEndsWhenTerminated) {
  std::atomic<bool> sawSelf{false};
  host.body = [&](WorkerScript& w) {
    ScriptValue me = w.current();
    sawSelf = !valueToBoolean(w.get(me, "isPrimordial")) && w.text(w.get(me, "state")) == "running";
  };
  run([&](WorkerScript& s) {
    EXPECT_TRUE(valueToBoolean(s.get(s.current(), "isPrimordial")));
    ScriptValue worker = createWorker();
    EXPECT_EQ(state(worker), "new");
    EXPECT_FALSE(valueToBoolean(s.get(worker, "isPrimordial")));
    ScriptValue events = s.recorder();
    s.listen(worker, "workerState", events);
    s.call(worker, "start");
    ASSERT_TRUE(pumpUntil([&] { return s.length(events) == 1; }));
    EXPECT_EQ(state(worker), "running");
    EXPECT_EQ(s.text(s.get(s.call(events, "pop"), "type")), "workerState");
    // The primordial worker and the running one; the same objects as before.
    ScriptValue list = s.call(s.domain(), "listWorkers");
    ASSERT_EQ(s.length(list), 2);
    EXPECT_EQ(s.call(list, "indexOf", {worker}), intToValue(1));
    EXPECT_EQ(s.call(list, "indexOf", {s.current()}), intToValue(0));
    // Running is announced before the body runs: on a busy machine a terminate now could end the worker first.
    ASSERT_TRUE(pumpUntil([&] { return host.bodiesDone.load() == 1; }));

    EXPECT_TRUE(valueToBoolean(s.call(worker, "terminate")));
    // Finishing reads as running; the worker's thread may have ended it already, before its event comes.
    const std::string afterTerminate = state(worker);
    EXPECT_TRUE(afterTerminate == "running" || afterTerminate == "terminated") << afterTerminate;
    ASSERT_TRUE(pumpUntil([&] { return s.length(events) == 1; }));
    EXPECT_EQ(state(worker), "terminated");
    EXPECT_EQ(s.length(s.call(s.domain(), "listWorkers")), 1);
  });
  EXPECT_TRUE(sawSelf);
  EXPECT_EQ(host.bodiesDone.load(), 1);
}

TEST_F(WorkerApiTest, MisusesRaiseTheirErrors) {
  struct Case {
    const char* what;
    std::string className;
    int32_t id;
  };
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker();
    s.call(worker, "start");
    auto expectError = [&](const char* what, auto&& body, const char* cls, int32_t id) {
      test::Thrown t = thrown(body);
      EXPECT_TRUE(t.thrown) << what;
      EXPECT_EQ(t.className, cls) << what;
      EXPECT_EQ(t.id, id) << what;
    };
    expectError("start twice", [&] { s.call(worker, "start"); }, "IllegalOperationError", 1511);
    expectError("terminate the primordial", [&] { s.call(s.current(), "terminate"); }, "IllegalOperationError",
                3732);
    expectError("start the primordial", [&] { s.call(s.current(), "start"); }, "IllegalOperationError", 1511);
    expectError("no bytes", [&] { s.call(s.domain(), "createWorker", {kNullObjectValue}); }, "TypeError", 2007);
    expectError("no receiver", [&] { s.call(worker, "createMessageChannel", {kNullObjectValue}); }, "TypeError",
                2007);
    s.call(worker, "terminate");
  });
}

TEST_F(WorkerApiTest, AWorkerNeverStartedStaysNewAndCannotBeTerminated) {
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker();
    EXPECT_FALSE(valueToBoolean(s.call(worker, "terminate")));
    EXPECT_EQ(state(worker), "new");
    // Listed only once running.
    EXPECT_EQ(s.length(s.call(s.domain(), "listWorkers")), 1);
    // A Worker made by its constructor stands for no isolate.
    ScriptValue bare = s.make(s.api(abc_apilib::kClass_Worker));
    EXPECT_EQ(state(bare), "aborted");
    s.call(bare, "start");
    EXPECT_FALSE(valueToBoolean(s.call(bare, "terminate")));
    EXPECT_TRUE(isUndefinedValue(s.call(bare, "getSharedProperty", {s.s("k")})));
  });
  EXPECT_EQ(host.bodiesRun.load(), 0);
}

TEST_F(WorkerApiTest, SharedPropertiesCrossBothWays) {
  host.body = [&](WorkerScript& w) {
    ScriptValue me = w.current();
    ScriptValue in = w.call(me, "getSharedProperty", {w.s("in")});
    ScriptValue copy = w.make(w.builtin(BuiltinClass::Object));
    w.set(copy, "sum", intToValue(valueToInt32(w.get(in, "a")) + valueToInt32(w.get(in, "b"))));
    w.set(copy, "seen", w.call(me, "getSharedProperty", {w.s("text")}));
    w.call(me, "setSharedProperty", {w.s("out"), copy});
    w.call(me, "setSharedProperty", {w.s("done"), booleanToValue(true)});
  };
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker();
    ScriptValue in = s.make(s.builtin(BuiltinClass::Object));
    s.set(in, "a", intToValue(20));
    s.set(in, "b", intToValue(22));
    s.call(worker, "setSharedProperty", {s.s("in"), in});
    s.call(worker, "setSharedProperty", {s.s("text"), s.u8("h\xC3\xA9llo")});
    s.call(worker, "setSharedProperty", {s.s("gone"), intToValue(1)});
    s.call(worker, "setSharedProperty", {s.s("gone"), kUndefinedValue});
    EXPECT_TRUE(isUndefinedValue(s.call(worker, "getSharedProperty", {s.s("gone")})));
    EXPECT_TRUE(isUndefinedValue(s.call(worker, "getSharedProperty", {s.s("never")})));
    // Each read of an object is a fresh copy.
    ScriptValue a = s.call(worker, "getSharedProperty", {s.s("in")});
    ScriptValue b = s.call(worker, "getSharedProperty", {s.s("in")});
    EXPECT_NE(a, b);
    EXPECT_NE(a, in);
    s.call(worker, "start");
    ASSERT_TRUE(pumpUntil([&] { return !isUndefinedValue(s.call(worker, "getSharedProperty", {s.s("done")})); }));
    ScriptValue out = s.call(worker, "getSharedProperty", {s.s("out")});
    EXPECT_EQ(valueToInt32(s.get(out, "sum")), 42);
    EXPECT_EQ(s.text(s.get(out, "seen")), "h\xC3\xA9llo");
    s.call(worker, "terminate");
  });
}

TEST_F(WorkerApiTest, AWorkerThatThrowsEndsTerminatedAndIsHeardOf) {
  host.body = [&](WorkerScript& w) { w.call(w.make(w.builtin(BuiltinClass::Object)), "noSuchMethod"); };
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker();
    ScriptValue events = s.recorder();
    s.listen(worker, "workerState", events);
    s.call(worker, "start");
    // "running" once its core exists, then the end by the error.
    ASSERT_TRUE(pumpUntil([&] { return s.length(events) == 2; }));
    EXPECT_EQ(state(worker), "terminated");
  });
  EXPECT_EQ(host.bodiesDone.load(), 1);
}

TEST_F(WorkerApiTest, ALoopingWorkerIsStoppedByTerminate) {
  std::atomic<bool> looping{false};
  host.body = [&](WorkerScript& w) {
    looping = true;
    // Compiled loops poll the interrupt word at their back edges.
    for (;;) w.core->handleInterrupt(nullptr, true);
  };
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker();
    s.call(worker, "start");
    ASSERT_TRUE(pumpUntil([&] { return looping.load(); }));
    EXPECT_TRUE(valueToBoolean(s.call(worker, "terminate")));
    ASSERT_TRUE(pumpUntil([&] { return state(worker) == "terminated"; }));
  });
}

TEST_F(WorkerApiTest, AWorkerWhosePlayerCannotBeMadeEnds) {
  host.failPlayer = true;
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker();
    s.call(worker, "start");
    ASSERT_TRUE(pumpUntil([&] { return state(worker) == "terminated"; }));
    // Started once: never again.
    test::Thrown t = thrown([&] { s.call(worker, "start"); });
    EXPECT_EQ(t.id, 1511);
  });
}

TEST_F(WorkerApiTest, ClosingTheApplicationEndsRunningAndBlockedWorkers) {
  std::atomic<int> started{0};
  std::atomic<int> unblocked{0};
  host.body = [&](WorkerScript& w) {
    ScriptValue me = w.current();
    const bool block = valueToBoolean(w.call(me, "getSharedProperty", {w.s("block")}));
    ++started;
    if (!block) return;
    // A channel of its own that nobody sends on: only the end of the
    // isolate ends this wait.
    ScriptValue ch = w.call(me, "createMessageChannel", {me});
    w.call(ch, "receive", {booleanToValue(true)});
    ++unblocked;
  };
  run([&](WorkerScript& s) {
    for (int i = 0; i < 3; ++i) {
      ScriptValue worker = createWorker();
      s.call(worker, "setSharedProperty", {s.s("block"), booleanToValue(i == 0)});
      s.call(worker, "start");
    }
    ASSERT_TRUE(pumpUntil([&] { return started.load() == 3; }));
    // One left unstarted.
    createWorker();
  });
  // The root player's close asks every worker to end; its destruction waits
  // for them and joins their threads.
  closeRoot();
  world.reset();
  EXPECT_EQ(host.bodiesDone.load(), 3);
  EXPECT_EQ(unblocked.load(), 1);
}


// A worker makes and starts a worker of its own; only a worker's parent may
// start it, and a Worker with no isolate travels as null.
TEST_F(WorkerApiTest, WorkersStartWorkersOfTheirOwnAndOnlyTheParentMayStartOne) {
  std::atomic<int> grandchildren{0};
  host.body = [&](WorkerScript& w) {
    ScriptValue me = w.current();
    if (valueToBoolean(w.call(me, "getSharedProperty", {w.s("leaf")}))) {
      ++grandchildren;
      return;
    }
    ScriptValue bytes = w.byteArray({'F', 'W', 'S', 10});
    ScriptValue started = w.call(w.domain(), "createWorker", {bytes});
    w.call(started, "setSharedProperty", {w.s("leaf"), booleanToValue(true)});
    w.call(started, "start");
    ScriptValue unstarted = w.call(w.domain(), "createWorker", {bytes});
    w.call(me, "setSharedProperty", {w.s("unstarted"), unstarted});
    w.call(me, "setSharedProperty", {w.s("bare"), w.make(w.api(abc_apilib::kClass_Worker))});
    w.call(me, "setSharedProperty", {w.s("done"), booleanToValue(true)});
  };
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker();
    s.call(worker, "start");
    ASSERT_TRUE(pumpUntil([&] { return !isUndefinedValue(s.call(worker, "getSharedProperty", {s.s("done")})); }));
    ASSERT_TRUE(pumpUntil([&] { return grandchildren.load() == 1; }));
    ScriptValue unstarted = s.call(worker, "getSharedProperty", {s.s("unstarted")});
    EXPECT_EQ(state(unstarted), "new");
    test::Thrown t = thrown([&] { s.call(unstarted, "start"); });
    EXPECT_EQ(t.className, "IllegalOperationError");
    EXPECT_EQ(t.id, 1521);
    EXPECT_TRUE(isNullValue(s.call(worker, "getSharedProperty", {s.s("bare")})));
    s.call(worker, "terminate");
  });
}

TEST_F(WorkerApiTest, AWorkerThatTerminatesItselfGetsTheUncatchableError) {
  std::atomic<int32_t> caught{0};
  std::atomic<bool> after{false};
  host.body = [&](WorkerScript& w) {
    test::Thrown t;
    PlayerVmCore* c = w.core;
    guardScript(c, kTryFrameNative, [&] { w.call(w.current(), "terminate"); },
                [&](ThrownValue* record) {
                  t = test::describeThrown(c, record->value());
                  if (record->flags() & ThrownValue::kUncatchable) caught = t.id;
                });
    after = true;
  };
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker();
    s.call(worker, "start");
    ASSERT_TRUE(pumpUntil([&] { return state(worker) == "terminated"; }));
  });
  EXPECT_EQ(caught.load(), 1513);
  EXPECT_TRUE(after);
}

// The class objects alone hold what Worker.current and WorkerDomain.current
// gave: incremental cycles run to their end keep both, and a later read
// gives the same objects.
TEST_F(WorkerApiTest, TheCurrentObjectsLiveWhileOnlyTheirClassesHoldThem) {
  run([&](WorkerScript& s) {
    GC* gc = s.core->gc();
    GCWeakRef* refs[2] = {};
    [&]() __attribute__((noinline)) {
      refs[0] = gc->weakRefFor(valueObject(s.current()));
      refs[1] = gc->weakRefFor(valueObject(s.domain()));
    }();
    for (int cycle = 0; cycle < 3; ++cycle) {
      do {
        gc->collectionWork();
      } while (gc->isMarking() || gc->isSweeping());
      // Garbage to take the place of whatever died.
      for (int i = 0; i < 200; ++i) s.make(s.builtin(BuiltinClass::Object));
    }
    ASSERT_NE(refs[0]->get(), nullptr);
    ASSERT_NE(refs[1]->get(), nullptr);
    EXPECT_EQ(valueObject(s.current()), refs[0]->get());
    EXPECT_EQ(valueObject(s.domain()), refs[1]->get());
    EXPECT_TRUE(valueToBoolean(s.get(s.current(), "isPrimordial")));
  });
}

// Workers whose collectors run a step at every allocation (many short
// cycles, each ended by a scan of the whole stack) parse their pools and run
// beside a root that allocates and collects on its own thread; closing the
// root while another such worker is still starting waits for its parse.
TEST_F(WorkerApiTest, WorkersStartUnderACollectionStepAtEveryAllocationBesideABusyRoot) {
  host.onPlayer = [](Player& p) {
    gcSetWorkEveryAllocationForTesting(p.collector(), GCAllocationWork::Step);
  };
  std::atomic<int> built{0};
  host.body = [&](WorkerScript& w) {
    ScriptValue list = w.make(w.builtin(BuiltinClass::Array));
    for (int i = 0; i < 50; ++i) w.call(list, "push", {w.s("entry"), w.make(w.builtin(BuiltinClass::Object))});
    built += w.length(list);
  };
  run([&](WorkerScript& s) {
    GC* gc = s.core->gc();
    for (int i = 0; i < 2; ++i) s.call(createWorker(), "start");
    ScriptValue keep = s.make(s.builtin(BuiltinClass::Array));
    // The stepped parses take seconds under the sanitizers, many more on a
    // loaded machine: a wide bound.
    auto busyUntil = [&](auto&& done) {
      return pumpUntil(
          [&] {
            for (int i = 0; i < 20; ++i) s.call(keep, "push", {s.make(s.builtin(BuiltinClass::Object)), s.u8("busy")});
            if (s.length(keep) > 2000) s.set(keep, "length", intToValue(0));
            gc->collectionWork();
            return done();
          },
          300);
    };
    ASSERT_TRUE(busyUntil([&] { return host.bodiesDone.load() == 2; }));
    EXPECT_EQ(built.load(), 200);
    // A third starts; the root closes while it parses.
    s.call(createWorker(), "start");
    int rounds = 0;
    busyUntil([&] { return ++rounds == 5; });
  });
  closeRoot();
  world.reset();
  // Its body ran to its end or not at all.
  EXPECT_EQ(host.bodiesRun.load(), host.bodiesDone.load());
}

}  // namespace
}  // namespace qz
