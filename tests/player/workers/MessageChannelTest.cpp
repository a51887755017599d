// MessageChannel between isolates: every kind of value both ways, the
// identities of shared objects, queue limits, states and their events, and
// blocked senders and receivers of a worker that is terminated.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "WorkerWorld.h"
#include "memory/platform/DiagnosticLog.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/isolate/Isolate.h"

namespace qz {
namespace {

using test::WorkerScript;

class MessageChannelTest : public test::WorkerWorld {
 protected:
  /// A worker with a channel to it ("in") and one from it ("out").
  void makePair(WorkerScript& s) {
    // The fixture is no memory the collector scans: a root keeps the three,
    // stack-like since the zero-count reaps pin only through those.
    keep = std::make_unique<CollectorRoot>(s.core->gc(), pair, sizeof pair, CollectorRoot::kStackLike);
    worker = createWorker();
    toWorker = s.call(s.current(), "createMessageChannel", {worker});
    fromWorker = s.call(worker, "createMessageChannel", {s.current()});
    s.call(worker, "setSharedProperty", {s.s("in"), toWorker});
    s.call(worker, "setSharedProperty", {s.s("out"), fromWorker});
  }
  void TearDown() override {
    keep.reset();
    test::WorkerWorld::TearDown();
  }
  ScriptValue pair[3] = {kUndefinedValue, kUndefinedValue, kUndefinedValue};
  ScriptValue& worker = pair[0];
  ScriptValue& toWorker = pair[1];
  ScriptValue& fromWorker = pair[2];
  std::unique_ptr<CollectorRoot> keep;
};

TEST_F(MessageChannelTest, EveryKindOfValueMakesTheRoundTrip) {
  std::atomic<bool> sameWorker{false};
  std::atomic<bool> sameChannel{false};
  std::atomic<bool> sawUndefined{false};
  // The worker echoes everything until "stop"; a shareable byte array gets a
  // mark first, which the sender sees in its own object.
  host.body = [&](WorkerScript& w) {
    ScriptValue me = w.current();
    ScriptValue in = w.call(me, "getSharedProperty", {w.s("in")});
    ScriptValue out = w.call(me, "getSharedProperty", {w.s("out")});
    for (;;) {
      ScriptValue v = w.call(in, "receive", {booleanToValue(true)});
      if (isUndefinedValue(v)) sawUndefined = true;
      if (isStringValue(v) && w.text(v) == "stop") break;
      if (v == me) sameWorker = true;
      if (v == out) sameChannel = true;
      if (ByteArrayObject::ofValue(v) && valueToBoolean(w.get(v, "shareable"))) {
        w.set(v, "position", intToValue(0));
        w.call(v, "writeByte", {intToValue(99)});
      }
      w.call(out, "send", {v});
    }
    w.call(out, "send", {w.s("bye")});
    w.call(out, "close");
  };
  run([&](WorkerScript& s) {
    makePair(s);
    ScriptValue messages = s.recorder();
    ScriptValue states = s.recorder();
    s.listen(fromWorker, "channelMessage", messages);
    s.listen(fromWorker, "channelState", states);
    s.call(worker, "start");

    ScriptValue object = s.make(s.builtin(BuiltinClass::Object));
    s.set(object, "a", intToValue(1));
    s.set(object, "b", s.u8("\xC3\xBC"));
    ScriptValue copied = s.byteArray({1, 2, 3});
    ScriptValue shared = s.byteArray({1, 2, 3});
    s.set(shared, "shareable", booleanToValue(true));
    ScriptValue mutex = s.make(s.builtin(BuiltinClass::Mutex));
    const ScriptValue sent[] = {intToValue(42),  doubleToValue(core, 2.5), booleanToValue(true), kNullObjectValue,
                                s.u8("w\xC3\xB6rld"), object, copied, shared, mutex, worker, fromWorker,
                                kUndefinedValue};
    for (ScriptValue v : sent) s.call(toWorker, "send", {v});
    s.call(toWorker, "send", {s.s("stop")});

    const int32_t n = static_cast<int32_t>(std::size(sent)) + 1;  // and "bye"
    ASSERT_TRUE(pumpUntil([&] { return s.length(messages) == n; }));
    ScriptValue back[std::size(sent)];
    for (ScriptValue& v : back) {
      EXPECT_TRUE(valueToBoolean(s.get(fromWorker, "messageAvailable")));
      v = s.call(fromWorker, "receive");
    }
    EXPECT_EQ(back[0], intToValue(42));
    EXPECT_EQ(valueToNumber(back[1]), 2.5);
    EXPECT_EQ(back[2], booleanToValue(true));
    EXPECT_TRUE(isNullValue(back[3]) && !isUndefinedValue(back[3]));
    EXPECT_EQ(s.text(back[4]), "w\xC3\xB6rld");
    // Plain objects and byte arrays that are not shareable come back as copies.
    EXPECT_NE(back[5], object);
    EXPECT_EQ(valueToInt32(s.get(back[5], "a")), 1);
    EXPECT_EQ(s.text(s.get(back[5], "b")), "\xC3\xBC");
    EXPECT_NE(back[6], copied);
    EXPECT_EQ(valueToInt32(s.get(back[6], "length")), 3);
    EXPECT_EQ(valueToInt32(s.call(back[6], "readByte")), 1);
    // Shared cores come back as the objects this isolate has.
    EXPECT_EQ(back[7], shared);
    s.set(shared, "position", intToValue(0));
    EXPECT_EQ(valueToInt32(s.call(shared, "readByte")), 99);
    EXPECT_EQ(back[8], mutex);
    EXPECT_EQ(back[9], worker);
    EXPECT_EQ(back[10], fromWorker);
    EXPECT_TRUE(isUndefinedValue(back[11]));
    EXPECT_EQ(s.text(s.call(fromWorker, "receive")), "bye");

    // The worker closed its side with nothing left: closed, and heard of.
    ASSERT_TRUE(pumpUntil([&] { return s.length(states) >= 1; }));
    EXPECT_EQ(s.text(s.get(fromWorker, "state")), "closed");
    test::Thrown t = thrown([&] { s.call(fromWorker, "receive"); });
    EXPECT_EQ(t.className, "IOError");
    EXPECT_EQ(t.id, 3738);
  });
  EXPECT_TRUE(sameWorker);
  EXPECT_TRUE(sameChannel);
  EXPECT_TRUE(sawUndefined);
}

// A channel from an isolate to itself: the queue rules without threads.
TEST_F(MessageChannelTest, QueueStatesAndLateListenersOnOneIsolate) {
  run([&](WorkerScript& s) {
    ScriptValue ch = s.call(s.current(), "createMessageChannel", {s.current()});
    EXPECT_EQ(s.text(s.get(ch, "state")), "open");
    EXPECT_TRUE(isUndefinedValue(s.call(ch, "receive")));
    s.call(ch, "send", {kUndefinedValue});
    s.call(ch, "send", {intToValue(2)});
    world->player().serviceAsyncMessages(100);
    // Two messages announced before anyone listened: two events on listening.
    ScriptValue messages = s.recorder();
    s.listen(ch, "channelMessage", messages);
    EXPECT_EQ(s.length(messages), 2);
    ScriptValue states = s.recorder();
    s.listen(ch, "channelState", states);
    EXPECT_TRUE(valueToBoolean(s.get(ch, "messageAvailable")));
    s.call(ch, "close");
    EXPECT_EQ(s.text(s.get(ch, "state")), "closing");
    EXPECT_TRUE(isUndefinedValue(s.call(ch, "receive")));
    EXPECT_EQ(s.text(s.get(ch, "state")), "closing");
    EXPECT_EQ(s.call(ch, "receive"), intToValue(2));
    EXPECT_EQ(s.text(s.get(ch, "state")), "closed");
    ASSERT_TRUE(pumpUntil([&] { return s.length(states) == 1; }));
    struct Case {
      const char* call;
      const char* className;
      int32_t id;
    };
    for (Case c : {Case{"send", "IOError", 3738}, Case{"receive", "IOError", 3738}}) {
      test::Thrown t = thrown([&] { s.call(ch, c.call, {intToValue(1)}); });
      EXPECT_EQ(t.className, c.className) << c.call;
      EXPECT_EQ(t.id, c.id) << c.call;
    }
  });
}

// The diagnostic lines, addresses written as "P".
struct RecordingLogger final : DiagnosticLogger {
  bool isCategoryEnabled(uint32_t category) override { return category & enabled; }
  void logLine(uint32_t category, const char* line) override {
    std::lock_guard<std::mutex> g(lock);
    lines.push_back(std::to_string(category) + " " +
                    std::regex_replace(std::string(line), std::regex("0x[0-9a-f]+|\\(nil\\)"), "P"));
  }
  uint32_t enabled = kDiagnosticWorkers | kDiagnosticChannelErrors;
  std::mutex lock;
  std::vector<std::string> lines;
};

TEST_F(MessageChannelTest, AChannelsLifeIsLoggedWhenALoggerListens) {
  RecordingLogger logger;
  setDiagnosticLogger(&logger);
  run([&](WorkerScript& s) {
    ScriptValue ch = s.call(s.current(), "createMessageChannel", {s.current()});
    s.call(ch, "close");
    (void)thrown([&] { s.call(ch, "send", {intToValue(1)}); });
  });
  setDiagnosticLogger(nullptr);
  const std::vector<std::string> want = {
      "1024 MessageChannel\tP\tCreated",
      "1024 Worker\tP\tCreated MessageChannel\tP",
      "1024 MessageChannel\tP\tInitializing link\tP",
      "1024 MessageChannel\tP\tClose request\tP",
      "1024 MessageChannel\tP\tLink close request\t0",
      "1024 MessageChannel\tP\tLink state change\t2",
      "1024 MessageChannel\tP\tState change\t2",
      "128 Throwing ChannelClosed error: is primordial 1, state = 2",
  };
  // In this order, among the other objects' lines.
  size_t at = 0;
  for (const std::string& line : logger.lines)
    if (at < want.size() && line == want[at]) ++at;
  EXPECT_EQ(at, want.size()) << "missing: " << (at < want.size() ? want[at] : "") << "\nlogged:\n"
                             << ::testing::PrintToString(logger.lines);

  // Switched off, nothing is written.
  RecordingLogger quiet;
  quiet.enabled = 0;
  setDiagnosticLogger(&quiet);
  run([&](WorkerScript& s) { s.call(s.current(), "createMessageChannel", {s.current()}); });
  setDiagnosticLogger(nullptr);
  EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(MessageChannelTest, OnlyTheSenderSendsAndOnlyTheReceiverReceives) {
  run([&](WorkerScript& s) {
    makePair(s);
    test::Thrown t = thrown([&] { s.call(fromWorker, "send", {intToValue(1)}); });
    EXPECT_EQ(t.className, "ArgumentError");
    EXPECT_EQ(t.id, 3736);
    t = thrown([&] { s.call(toWorker, "receive"); });
    EXPECT_EQ(t.className, "ArgumentError");
    EXPECT_EQ(t.id, 3737);
  });
}

TEST_F(MessageChannelTest, ASendWithLimitZeroWaitsUntilTheReceiverTookEverything) {
  std::atomic<int> taken{0};
  host.body = [&](WorkerScript& w) {
    ScriptValue in = w.call(w.current(), "getSharedProperty", {w.s("in")});
    for (int i = 0; i < 3; ++i) {
      w.call(in, "receive", {booleanToValue(true)});
      ++taken;
    }
    // Held until the worker ends: a channel whose last object in an isolate
    // is collected closes.
    w.call(in, "receive", {booleanToValue(true)});
  };
  run([&](WorkerScript& s) {
    makePair(s);
    s.call(worker, "start");
    s.call(toWorker, "send", {intToValue(1)});
    s.call(toWorker, "send", {intToValue(2)});
    s.call(toWorker, "send", {intToValue(3), intToValue(0)});
    EXPECT_GE(taken.load(), 2);
    EXPECT_FALSE(valueToBoolean(s.get(toWorker, "messageAvailable")));
    s.call(worker, "terminate");
    // The body counts on this test's frame: it must have ended before the frame does.
    ASSERT_TRUE(pumpUntil([&] { return host.bodiesDone.load() == 1; }));
  });
}

TEST_F(MessageChannelTest, BlockedSendersAndReceiversOfATerminatedWorkerReturn) {
  std::atomic<int> blocked{0};
  std::atomic<int> returned{0};
  std::atomic<bool> gotUndefined{false};
  host.body = [&](WorkerScript& w) {
    ScriptValue me = w.current();
    ScriptValue in = w.call(me, "getSharedProperty", {w.s("in")});
    ScriptValue out = w.call(me, "getSharedProperty", {w.s("out")});
    ++blocked;
    // Nobody takes this message: the send waits for an empty queue.
    w.call(out, "send", {intToValue(7), intToValue(0)});
    ++returned;
    // The isolate is ending: the wait returns at once, with nothing.
    gotUndefined = isUndefinedValue(w.call(in, "receive", {booleanToValue(true)}));
    ++returned;
  };
  run([&](WorkerScript& s) {
    makePair(s);
    s.call(worker, "start");
    ASSERT_TRUE(pumpUntil([&] { return blocked.load() == 1; }));
    EXPECT_TRUE(valueToBoolean(s.call(worker, "terminate")));
    ASSERT_TRUE(pumpUntil([&] { return state(worker) == "terminated"; }));
    // The message stays queued for a receiver that still reads it.
    EXPECT_EQ(s.call(fromWorker, "receive"), intToValue(7));
    // The body's last count may come after the terminated state.
    ASSERT_TRUE(pumpUntil([&] { return host.bodiesDone.load() == 1; }));
  });
  EXPECT_EQ(returned.load(), 2);
  EXPECT_TRUE(gotUndefined);
}

}  // namespace
}  // namespace qz
