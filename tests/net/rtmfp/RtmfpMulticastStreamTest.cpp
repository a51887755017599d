// NetStreams whose name is a group specifier, through their connections'
// controllers: the parameters' clamps and units, the answers of a stream
// without a group handle, and two NetConnections to the rendezvous server
// (its own process) whose streams join one multicast group: one publishes,
// the other plays the name and hears the reset once, then the publisher's
// messages as its own stream's, in order. The streams are recording
// stand-ins attached to the connection cores.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apilib_classes.h"
#include "memory/gc/Rooted.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/GroupspecTestSupport.h"
#include "net/rtmfp/RendezvousTestSupport.h"
#include "net/rtmfp/RtmfpStreamTest.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpConnection.h"
#include "net/rtmp/RtmpMessage.h"
#include "net/rtmp/RtmpPlayerTest.h"

namespace qz::net::multicast_stream_test {
namespace {

using rtmfp::test::RendezvousServerProcess;

// The stream ID is left out on purpose: the publisher sends under ID 4 and the player hears under
// its own stream's ID 6, so equality covers only the type, timestamp and payload that must survive
// the trip.
struct Heard {
  uint8_t type = 0;
  uint32_t timestamp = 0;
  std::string payload;
  bool operator==(const Heard& o) const { return type == o.type && timestamp == o.timestamp && payload == o.payload; }
};

/// A stream that keeps what reaches it and the statuses queued for it.
class RecordingStream final : public NetConnectionStream, public RtmpStreamSink {
 public:
  explicit RecordingStream(double serial) : serial_(serial) {}
  // Set it before attaching or sending: streamId() reports it, and messageOf() stamps it into
  // outgoing messages.
  uint32_t id = 0;
  // Rooted, so the script object that scriptObject() hands out stays alive as long as the stream
  // does.
  Rooted<ScriptObject*> face;
  std::vector<std::string> statuses;
  int resets = 0;

  // Returns a copy taken under the lock, so a test can walk the list while further deliveries
  // append to it.
  std::vector<Heard> heard() {
    std::lock_guard<std::mutex> hold(lock_);
    return heard_;
  }

  uint32_t streamId() const override { return id; }
  RtmpStreamSink* sink() override { return this; }
  double serial() const override { return serial_; }
  ScriptObject* scriptObject() const override { return face.get(); }
  legacy::LegacyObject* legacyObject() const override { return nullptr; }
  void queuedStatus(const char* code, const char*, const char*, double) override { statuses.emplace_back(code); }
  void resetMulticast() override { ++resets; }

  void accountMessage(uint32_t, uint8_t) override {}
  // The five delivery calls feed one list, so heard() shows the order of arrival across data,
  // audio and video alike. The message is freed when the call returns, which is why keep() copies
  // its bytes.
  void deliverBuffered(std::unique_ptr<RtmpMessage> m) override { keep(*m); }
  void deliverData(std::unique_ptr<RtmpMessage> m) override { keep(*m); }
  void deliverAudio(std::unique_ptr<RtmpMessage> m) override { keep(*m); }
  void deliverVideo(std::unique_ptr<RtmpMessage> m) override { keep(*m); }
  void deliverOther(std::unique_ptr<RtmpMessage> m) override { keep(*m); }
  void streamBegin(bool) override {}
  void markEndOfData() override {}
  void bufferEvent(int32_t) override {}
  void positionReport(uint32_t, bool) override {}

 private:
  void keep(const RtmpMessage& m) {
    // Built from pointer and size, not as a C string: a zero byte inside the payload must not cut
    // it short. The copy is made before the lock is taken, which keeps the locked part to a single
    // push.
    Heard h{m.type(), m.timestamp(), std::string(reinterpret_cast<const char*>(m.payload()), m.dataSize())};
    std::lock_guard<std::mutex> hold(lock_);
    heard_.push_back(std::move(h));
  }
  double serial_;
  std::mutex lock_;
  std::vector<Heard> heard_;
};

using rtmfp::test::bytesOf;
using rtmfp::test::groupspecOption;

// Routing, multicast and tag options come before the "00", the bootstrap peer after it. Two
// specifiers with the same tag therefore have the same text up to the "00" and name the same
// group, even when only one of them carries a bootstrap peer, as in the two-connection test below.
std::string multicastSpec(const std::string& tag, const std::string& bootstrapHex = "") {
  std::string spec = "G:" + groupspecOption(rtmfp::kGroupspecRouting) + groupspecOption(rtmfp::kGroupspecMulticast) +
                     groupspecOption(rtmfp::kGroupspecTag, tag) + "00";
  if (!bootstrapHex.empty()) spec += groupspecOption(rtmfp::kGroupspecBootstrapPeer, bytesOf(bootstrapHex));
  return spec;
}

// ---- The parameters' stored values -------------------------------------------------------------------------------

struct ParameterRow {
  // Selector 0 is a plain count; 1 to 4 are durations given in seconds and stored in milliseconds.
  int32_t selector;
  double value;
  uint32_t stored;
};

// The clamp has to come before the conversion to uint32_t, since converting a double that is NaN,
// negative or too large is undefined in C++. Fractions are cut, not rounded: 3.9 gives 3. For
// durations the limit applies to the milliseconds: 4294967.295 s is exactly 4294967295 ms and
// still fits, while 5e6 s would be 5000000000 ms and stops at the maximum.
TEST(RtmfpMulticastParameterTest, CountsAndSecondsAreClampedAndSecondsStoredAsMilliseconds) {
  const ParameterRow rows[] = {
      {0, 4, 4},
      {0, 3.9, 3},
      {0, -1, 0},
      {0, 4294967295.0, 4294967295u},
      {0, 1e12, 4294967295u},
      {0, NAN, 0},
      {1, 8, 8000},
      {1, 2.5, 2500},
      {2, 0.001, 1},
      {3, -0.5, 0},
      {4, 4294967.295, 4294967295u},
      {4, 5e6, 4294967295u},
      {1, INFINITY, 4294967295u},
      {2, -INFINITY, 0},
  };
  for (const ParameterRow& row : rows)
    EXPECT_EQ(RtmfpController::multicastParameterValue(row.selector, row.value), row.stored)
        << row.selector << " " << row.value;
}

// ---- A serverless controller: without and with a handle ---------------------------------------------------------

class StandInStream final : public NetConnectionStream {
 public:
  // The same 5 is passed to attachMulticastStream() as the stream's ID in the tests below.
  uint32_t streamId() const override { return 5; }
  RtmpStreamSink* sink() override { return nullptr; }
  double serial() const override { return 5; }
  ScriptObject* scriptObject() const override { return nullptr; }
  legacy::LegacyObject* legacyObject() const override { return nullptr; }
};

class ServerlessController : public ::testing::Test {
 protected:
  // Readiness comes in two steps: the first notification arrives, then the state turns kRunning.
  // The second is polled because the notification alone does not prove it.
  void SetUp() override {
    controller_ = std::make_unique<RtmfpController>([this](std::unique_ptr<RtmfpNotification>) {
      std::lock_guard<std::mutex> hold(lock_);
      ++records_;
      changed_.notify_all();
    });
    ASSERT_TRUE(controller_->start("rtmfp:"));
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate also covers a notification that came before this wait began.
    ASSERT_TRUE(changed_.wait_for(hold, std::chrono::seconds(30), [&] { return records_ > 0; }));
    // Released before the polling, or a further notification would block in the callback on this
    // lock.
    hold.unlock();
    // The bound makes a controller that never gets running fail the assertion below instead of
    // hanging the test.
    for (int n = 0; n < 1000000 && controller_->state() != RtmfpController::kRunning; ++n) std::this_thread::yield();
    ASSERT_EQ(controller_->state(), RtmfpController::kRunning);
  }
  void TearDown() override {
    if (controller_) controller_->requestStop();
  }
  /// Every task queued before it has run.
  void drainTasks() {
    std::mutex lock;
    std::condition_variable ran;
    bool done = false;
    ASSERT_TRUE(controller_->postTask([&] {
      // The notify happens under the lock because all three variables live on the waiting caller's
      // stack: the waiter cannot return and destroy them until this task has let go.
      std::lock_guard<std::mutex> hold(lock);
      done = true;
      ran.notify_all();
    }));
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(ran.wait_for(hold, std::chrono::seconds(30), [&] { return done; }));
  }

  std::unique_ptr<RtmfpController> controller_;
  std::mutex lock_;
  std::condition_variable changed_;
  int records_ = 0;
};

TEST_F(ServerlessController, AStreamWithoutAHandleGetsTheFailureAnswers) {
  StandInStream stream;
  // 1 is the failure answer and 0 success, for publishing and playing alike.
  EXPECT_EQ(controller_->publishMulticastStream(&stream, "name"), 1);
  EXPECT_EQ(controller_->playMulticastStream(&stream, "name"), 1);
  EXPECT_EQ(controller_->playMulticastStream(&stream, nullptr), 1);
  controller_->setMulticastParameter(&stream, 1, 3);
  controller_->unpublishMulticastStream(&stream);
  // Goes one past the last real selector, 5, so an unknown one is covered too.
  for (int32_t selector = 0; selector <= 6; ++selector)
    EXPECT_EQ(controller_->getMulticastParameter(&stream, selector), 0) << selector;
  double values[rtmfp::kMulticastInfoValues];
  // Filled with a nonzero value first, to show that a false answer still overwrites the whole
  // array with zeros.
  for (double& v : values) v = 7;
  EXPECT_FALSE(controller_->multicastInfo(&stream, values));
  for (double v : values) EXPECT_EQ(v, 0);
  // Queued operations for no handle queue nothing.
  drainTasks();
  const uint32_t before = controller_->tasksRun();
  controller_->setMulticastParameter(&stream, 0, 2);
  drainTasks();
  // The one additional task is the second drainTasks() itself, so the parameter call queued none.
  EXPECT_EQ(controller_->tasksRun(), before + 1);
}

TEST_F(ServerlessController, AHandlesParametersReadBackInScriptUnits) {
  StandInStream stream;
  ASSERT_TRUE(controller_->attachMulticastStream(&stream, 5, multicastSpec("params")));
  // The handle's defaults: four neighbours, 8, 2, 0.1 and 2.5 seconds, not to all.
  const double defaults[] = {4, 8, 2, 0.1, 2.5, 0};
  for (int32_t selector = 0; selector <= 5; ++selector)
    EXPECT_DOUBLE_EQ(controller_->getMulticastParameter(&stream, selector), defaults[selector]) << selector;
  struct Row {
    int32_t selector;
    double value;
    double readBack;
  };
  // A duration goes to milliseconds and back: 12.5 is kept as 12500 and reads 12.5, while 1e10 is
  // clamped to 4294967295 ms and reads 4294967.295. Selector 5 is a flag: a nonzero value, even
  // -3, reads back as 1.
  const Row rows[] = {
      {0, 9, 9},     {0, -2, 0},     {1, 12.5, 12.5}, {1, -1, 0},      {2, 1e10, 4294967.295},
      {3, 0.25, 0.25}, {4, 3, 3},    {5, 1, 1},       {5, 0, 0},       {5, -3, 1},
  };
  for (const Row& row : rows) {
    controller_->setMulticastParameter(&stream, row.selector, row.value);
    // Setting only queues the change, so a read without this drain could still see the previous
    // value.
    drainTasks();
    EXPECT_DOUBLE_EQ(controller_->getMulticastParameter(&stream, row.selector), row.readBack)
        << row.selector << " " << row.value;
  }
  // The synchronous ones answer on the network thread too, at once.
  double onNetwork = -1;
  int32_t playedThere = -1;
  ASSERT_TRUE(controller_->postTask([&] {
    // Expects the 3 that the last row for selector 4 stored.
    onNetwork = controller_->getMulticastParameter(&stream, 4);
    playedThere = controller_->playMulticastStream(&stream, "there");
  }));
  drainTasks();
  EXPECT_EQ(onNetwork, 3);
  EXPECT_EQ(playedThere, 0);
  // Other selectors change nothing and read 0.
  controller_->setMulticastParameter(&stream, 6, 100);
  drainTasks();
  EXPECT_EQ(controller_->getMulticastParameter(&stream, 6), 0);
  EXPECT_DOUBLE_EQ(controller_->getMulticastParameter(&stream, 4), 3);
  // A handle that neither plays nor publishes has no multicast state yet.
  double values[rtmfp::kMulticastInfoValues];
  EXPECT_FALSE(controller_->multicastInfo(&stream, values));
  EXPECT_EQ(controller_->playMulticastStream(&stream, "some"), 0);
  // With a handle a null name is accepted, unlike the 1 that a stream without one gets.
  EXPECT_EQ(controller_->playMulticastStream(&stream, nullptr), 0);
  EXPECT_EQ(controller_->publishMulticastStream(&stream, "mine"), 0);
  drainTasks();
  EXPECT_TRUE(controller_->multicastInfo(&stream, values));
  // From here the stream answers like one that never had a handle: playing gives 1 again where it
  // gave 0 just above.
  controller_->releaseMulticastStream(&stream);
  EXPECT_EQ(controller_->playMulticastStream(&stream, "some"), 1);
  EXPECT_EQ(controller_->getMulticastParameter(&stream, 0), 0);
}

TEST_F(ServerlessController, AGroupWithoutMulticastRefusesToPlay) {
  StandInStream stream;
  // The specifier is well formed but lacks the multicast option, so attaching succeeds and the
  // refusal comes only at play.
  const std::string plain =
      "G:" + groupspecOption(rtmfp::kGroupspecRouting) + groupspecOption(rtmfp::kGroupspecTag, "plain") + "00";
  ASSERT_TRUE(controller_->attachMulticastStream(&stream, 5, plain));
  EXPECT_EQ(controller_->playMulticastStream(&stream, "x"), 1);
  StandInStream other;
  // A failed attach leaves no handle behind, hence the 1 from publishing.
  EXPECT_FALSE(controller_->attachMulticastStream(&other, 5, "not a specifier"));
  EXPECT_EQ(controller_->publishMulticastStream(&other, "x"), 1);
}

// ---- Two connections through the rendezvous server --------------------------------------------------------------

class RtmfpMulticastStreamTest : public rtmfp::test::RtmfpStreamTest {
 protected:
  // The cores go first: when an assertion ends the test's body early, the detachStream() calls are
  // skipped and the cores may still refer to streams that streams_ owns.
  void TearDown() override {
    deleteConnectionCores();
    streams_.clear();
    ApiMessagesTest::TearDown();
  }
  RecordingStream* newStream(double serial) {
    streams_.push_back(std::make_unique<RecordingStream>(serial));
    return streams_.back().get();
  }
  static std::unique_ptr<RtmpMessage> messageOf(const Heard& h, uint32_t streamId) {
    auto m = RtmpMessage::create(h.type, uint32_t(h.payload.size()), h.timestamp, streamId);
    if (m && !h.payload.empty()) std::memcpy(m->payload(), h.payload.data(), h.payload.size());
    return m;
  }
  // Waits for the network thread, so the result can be read and the temporary message stays alive
  // throughout the send. If the task is not run, the answer is 0.
  static int32_t send(RtmfpController* controller, RecordingStream* stream, const Heard& h) {
    int32_t sent = 0;
    controller->runOnNetworkThread([&] { sent = controller->sendMessage(*messageOf(h, stream->id), stream); });
    return sent;
  }
  // Held by pointer, so the addresses newStream() returned stay valid when the vector grows.
  std::vector<std::unique_ptr<RecordingStream>> streams_;
};

TEST_F(RtmfpMulticastStreamTest, APublishedStreamsMessagesReachThePlayerAfterOneReset) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  RecordingStream& publisher = *newStream(21);
  RecordingStream& player = *newStream(22);
  inside([&] {
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port()) + "/app";
    std::vector<std::string> heardA, heardB;
    ScriptValue ncA = connect(url, &heardA);
    ScriptValue ncB = connect(url, &heardB);
    ASSERT_TRUE(netStepUntil([&] { return !heardA.empty() && !heardB.empty(); }));
    ASSERT_EQ(heardA.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    ASSERT_EQ(heardB.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    RtmfpController* a = coreOf(ncA)->rtmfpController();
    RtmfpController* b = coreOf(ncB)->rtmfpController();
    ASSERT_TRUE(a && b);
    // The player's specifier names the publisher's near ID as its bootstrap peer, so the server
    // should know both peers before either joins the group.
    ASSERT_TRUE(server.waitFor("connected " + a->nearIdText()));
    ASSERT_TRUE(server.waitFor("connected " + b->nearIdText()));

    publisher.face.set(valueObject(object()));
    player.face.set(valueObject(object()));
    publisher.id = 4;
    player.id = 6;
    coreOf(ncA)->attachStream(&publisher);
    coreOf(ncB)->attachStream(&player);
    ASSERT_TRUE(a->attachMulticastStream(&publisher, publisher.id, multicastSpec("tv")));
    ASSERT_TRUE(b->attachMulticastStream(&player, player.id, multicastSpec("tv", a->nearIdText())));
    // The publisher's name is cut to 64 bytes: the player asks for those.
    const std::string name(64, 'n');
    ASSERT_EQ(b->playMulticastStream(&player, name.c_str()), 0);
    // The player asked for exactly 64 characters, so the two names match only if this longer one
    // is cut.
    ASSERT_EQ(a->publishMulticastStream(&publisher, name + "-past-the-limit"), 0);

    // Warm-up messages until the player's handle has taken the stream.
    int warm = 0;
    // Sends one message per step until one arrives, since those sent before the peers have met may
    // not reach the player. The cap of 2000 stops the sending, and the surrounding wait then
    // fails.
    auto playing = [&] {
      bool attached = false;
      for (const Heard& h : player.heard()) attached = attached || h.payload == "warm";
      if (!attached && warm < 2000) {
        ++warm;
        EXPECT_EQ(send(a, &publisher, Heard{18, 1, "warm"}), 1);
      }
      return attached;
    };
    ASSERT_TRUE(netStepUntil(playing));
    ASSERT_TRUE(netStepUntil([&] { return player.resets == 1; }));
    EXPECT_EQ(player.statuses, std::vector<std::string>{"NetStream.MulticastStream.Reset"});

    std::vector<Heard> sent;
    for (int i = 0; i < 6; ++i) {
      // The types cycle through data, audio and video: 18, 8, 9, 18, 8, 9. Payloads grow from 8
      // bytes at i = 0 to 2508 at i = 5, more than one ordinary Ethernet frame carries, and
      // timestamps run from 1000 to 1200.
      const uint8_t type = i % 3 == 0 ? 18 : i % 3 == 1 ? 8 : 9;
      sent.push_back(Heard{type, uint32_t(1000 + 40 * i),
                           std::string(1, char(0x20 + i)) + "frame " + std::to_string(i) +
                               std::string(size_t(i) * 500, char('a' + i))});
      ASSERT_EQ(send(a, &publisher, sent.back()), 1);
    }
    // Filters by payload, as warm-up messages still under way can arrive after the first one was
    // noticed.
    auto tail = [&] {
      std::vector<Heard> got;
      for (const Heard& h : player.heard())
        if (h.payload != "warm") got.push_back(h);
      return got;
    };
    ASSERT_TRUE(netStepUntil([&] { return tail().size() >= sent.size(); }));
    EXPECT_EQ(tail(), sent);
    for (const Heard& h : player.heard())
      if (h.payload == "warm") {
        EXPECT_EQ(h.type, 18);
      }
    // Still one reset: the stream went on.
    EXPECT_EQ(player.resets, 1);
    double values[rtmfp::kMulticastInfoValues];
    ASSERT_TRUE(b->multicastInfo(&player, values));
    EXPECT_GT(values[8] + values[10], 0);  // bytes pushed or requested from peers
    ASSERT_TRUE(a->multicastInfo(&publisher, values));

    // Publishing and playing end first, then the handles are released, the streams detached and
    // the connections closed. Closing comes last because a and b are borrowed from the
    // connections' cores.
    a->unpublishMulticastStream(&publisher);
    EXPECT_EQ(b->playMulticastStream(&player, nullptr), 0);
    b->releaseMulticastStream(&player);
    a->releaseMulticastStream(&publisher);
    coreOf(ncA)->detachStream(&publisher);
    coreOf(ncB)->detachStream(&player);
    call(ncA, "close");
    call(ncB, "close");
  });
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace qz::net::multicast_stream_test
