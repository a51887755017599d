// The publish queue's drop policy and its once-a-second events on a virtual
// clock, its sender pulling on another thread; the direct queue's restart
// on a jump back and its choice of the due video frame.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/video/containers/DirectMessageQueue.h"
#include "media/video/containers/PublishMessageQueue.h"
#include "media/video/containers/StreamClips.h"

namespace qz::media {
namespace {

// Drives both queues through fake owners whose clocks and flags are plain fields, so a test moves
// time by assignment and reads the outcome from counters and recorded codes. The publish fixture's
// connection also acts as the status sink, and SetUp gives the queue the stream id and nonzero
// buffer time it needs before it accepts a message. From there messages go in by enqueue, leave by
// pull, and leave marks in fullTime and emptyTime that dispatchStatus turns into codes. The thread
// test swaps the wake counter for a condition variable; the direct queue tests use a smaller host.
struct TestFeeder : PublishFeeder {
  int32_t channel;
  explicit TestFeeder(int32_t c) : channel(c) {}
};

class TestConnection : public PublishConnection, public StreamStatusSink {
 public:
  uint32_t clock = 5000;
  int wakes = 0;
  int feedersMade = 0;
  std::vector<std::string> codes;
  uint32_t now() override { return clock; }
  std::unique_ptr<PublishFeeder> createFeeder(PublishMessageQueue&, int32_t channel) override {
    feedersMade++;
    return std::make_unique<TestFeeder>(channel);
  }
  void wakeSender() override { wakes++; }
  // Only id 3 resolves, so a test can detach the queue from its stream by setting another id.
  StreamStatusSink* streamWithId(uint32_t id) override { return id == 3 ? this : nullptr; }
  void postStatus(const char* code, const char*, const std::string&) override { codes.push_back(code); }
};

class PublishQueueTest : public testing::Test {
 protected:
  TestConnection connection;
  // Declared after the connection, whose address it takes, so it is also destroyed first.
  PublishMessageQueue queue{&connection};
  void SetUp() override {
    queue.setStreamId(3);
    queue.setBufferTime(1000);
  }
};

TEST_F(PublishQueueTest, FeedersAndStream) {
  ASSERT_NE(queue.feeder(0), nullptr);
  EXPECT_EQ(static_cast<TestFeeder*>(queue.feeder(1))->channel, 1);
  EXPECT_EQ(queue.feeder(2), nullptr);
  EXPECT_EQ(queue.feeder(-1), nullptr);
  queue.recreateFeeders();
  // Channels 0 and 1 had a feeder each and both were made again: 2 + 2 = 4. The refused indices 2
  // and -1 made none.
  EXPECT_EQ(connection.feedersMade, 4);
  EXPECT_EQ(queue.stream(), &connection);
  queue.setStreamId(4);
  EXPECT_EQ(queue.stream(), nullptr);
}

TEST_F(PublishQueueTest, BufferTimeHasAFloorAndZeroDisables) {
  struct Row {
    uint32_t set, stored;
  } rows[] = {{200, 500}, {1, 500}, {500, 500}, {501, 501}, {4000, 4000}, {0, 0}};
  for (const Row& r : rows) {
    queue.setBufferTime(r.set);
    EXPECT_EQ(queue.bufferTime(), r.stored) << r.set;
  }
  EXPECT_FALSE(queue.isActive());
  EXPECT_FALSE(queue.enqueue(mp3(0)));
  EXPECT_EQ(queue.pull(0), nullptr);
  queue.setBufferTime(1000);
  queue.setStreamId(0);
  EXPECT_FALSE(queue.enqueue(mp3(0)));
  queue.setStreamId(3);
  EXPECT_TRUE(queue.enqueue(mp3(0)));
  EXPECT_FALSE(queue.enqueue(dataMessage(0, "onCuePoint")));  // only sound and pictures are published
  // Of the four enqueues only one was accepted, and a refused message does not wake the sender.
  EXPECT_EQ(connection.wakes, 1);
}

TEST_F(PublishQueueTest, FallingBehindDropsDisposablesThenVideoThenEverything) {
  EXPECT_FALSE(queue.enqueue(h263(0, 2)));  // waiting for a keyframe
  EXPECT_TRUE(queue.enqueue(h263(0, 1)));
  EXPECT_TRUE(queue.enqueue(h263(1200, 2)));
  // 1200 ms queued: late; a disposable frame goes, an inter frame stays.
  EXPECT_FALSE(queue.enqueue(h263(1240, 3)));
  EXPECT_EQ(queue.fullTime, connection.clock);
  EXPECT_TRUE(queue.enqueue(h263(1240, 2)));
  EXPECT_TRUE(queue.enqueue(mp3(1600)));
  // 1600 ms queued: the video goes and the next picture must be a keyframe.
  connection.clock += 10;
  EXPECT_FALSE(queue.enqueue(h263(1640, 2)));
  EXPECT_EQ(queue.channelBytes(1), 0.0);
  // The sound at 1600 survives the video drop: one header byte and two fill bytes.
  EXPECT_EQ(queue.channelBytes(0), 3.0);
  // The clock was moved by 10 so that this proves a new stamp, not the one left by the first drop.
  EXPECT_EQ(queue.fullTime, connection.clock);
  EXPECT_TRUE(queue.enqueue(h263(1680, 1)));
  // Beyond twice the buffer time everything goes.
  EXPECT_TRUE(queue.enqueue(mp3(3700)));
  // The span runs from the oldest to the newest message, 3700 - 1600 = 2100. The message that
  // takes it past 2000 is still accepted; the limit acts on the next enqueue.
  EXPECT_EQ(queue.duration(), 2100u);
  EXPECT_TRUE(queue.enqueue(mp3(3800)));
  // The 3800 message found 2100 ms queued, so both channels were emptied and it was queued alone.
  // A lone message counts as 1 ms, an empty channel as 0.
  EXPECT_EQ(queue.duration(), 1u);
  EXPECT_EQ(queue.channelDuration(1), 0u);
  // The keyframe at 1680 went with the rest, so an inter frame has nothing to build on and is
  // refused.
  EXPECT_FALSE(queue.enqueue(h263(2240, 2)));
}

TEST_F(PublishQueueTest, PullsTakeHeadsAndEmptyIsNoted) {
  queue.enqueue(h263(0, 1));
  queue.enqueue(mp3(10));
  EXPECT_EQ(queue.pull(5), nullptr);
  std::unique_ptr<RtmpMessage> v = queue.pull(1);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->timestamp(), 0u);
  // The video channel is empty now, but the sound at 10 is still queued: emptiness is noted for
  // the whole queue, not for one channel.
  EXPECT_EQ(queue.emptyTime, kNoTime);
  connection.clock += 7;
  EXPECT_TRUE(queue.pull(0));
  EXPECT_EQ(queue.emptyTime, connection.clock);
  EXPECT_EQ(queue.pull(0), nullptr);
}

TEST_F(PublishQueueTest, EventsAtMostOnceASecondInTimeOrder) {
  connection.clock = 0;  // the player's clock starts at 0
  // Zero is a valid time, distinct from kNoTime, so this event has to be posted.
  queue.fullTime = 0;
  queue.dispatchStatus(connection);
  EXPECT_EQ(connection.codes, std::vector<std::string>{"NetStream.Buffer.Full"});
  connection.codes.clear();
  connection.clock = 500;
  queue.emptyTime = 400;
  queue.dispatchStatus(connection);
  // Only 500 ms have passed since the last dispatch. The empty mark is held, not lost, and comes
  // out at 1000 ahead of the full mark because 400 is before 900.
  EXPECT_TRUE(connection.codes.empty());
  connection.clock = 1000;
  queue.fullTime = 900;
  queue.dispatchStatus(connection);
  EXPECT_EQ(connection.codes, (std::vector<std::string>{"NetStream.Buffer.Empty", "NetStream.Buffer.Full"}));
  connection.codes.clear();
  connection.clock = 2000;
  queue.fullTime = 1500;
  queue.emptyTime = 1600;
  queue.dispatchStatus(connection);
  EXPECT_EQ(connection.codes, (std::vector<std::string>{"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}));
  EXPECT_EQ(queue.fullTime, kNoTime);
  EXPECT_EQ(queue.emptyTime, kNoTime);
}

TEST(PublishQueueThreadsTest, TheSenderPullsOnItsOwnThread) {
  struct WakingConnection : TestConnection {
    std::mutex mutex;
    std::condition_variable cv;
    int signalled = 0;
    void wakeSender() override {
      std::lock_guard<std::mutex> g(mutex);
      signalled++;
      cv.notify_one();
    }
  } connection;
  PublishMessageQueue queue(&connection);
  queue.setStreamId(3);
  // Timestamps run only to 999, far below this buffer time, so nothing is dropped and the count
  // can reach kCount.
  queue.setBufferTime(1000000);
  constexpr int kCount = 1000;
  // Written by the sender alone and read here after join, so it needs no lock.
  int sent = 0;
  std::thread sender([&] {
    int seen = 0;
    while (sent < kCount) {
      {
        std::unique_lock<std::mutex> g(connection.mutex);
        // Comparing counts catches a wake that came before the wait began. The timeout ends the
        // thread, so a lost wake shows as a wrong count instead of a hang.
        if (!connection.cv.wait_for(g, std::chrono::seconds(60), [&] { return connection.signalled > seen; })) return;
        // Taken before draining: a wake that arrives during the pulls makes the next wait return
        // at once.
        seen = connection.signalled;
      }
      for (int c : {0, 1})
        while (std::unique_ptr<RtmpMessage> m = queue.pull(c)) sent++;
    }
  });
  // Every picture is a keyframe, so none is refused for want of one.
  for (int i = 0; i < kCount; i++) queue.enqueue(i % 2 ? mp3(uint32_t(i)) : h263(uint32_t(i), 1));
  sender.join();
  EXPECT_EQ(sent, kCount);
}

// ---- Direct queue ----------------------------------------------------------------------

struct TestDirectHost : DirectQueueHost {
  bool waiting = false;
  uint32_t clock = 100;
  bool waitingForTransition() const override { return waiting; }
  uint32_t monotonicNow() override { return clock; }
};

TEST(DirectQueueTest, AMessageOlderThanTheTailStartsItsChannelAfresh) {
  TestDirectHost host;
  DirectMessageQueue queue(&host);
  EXPECT_EQ(queue.sinceLastInsert(), 0u);
  queue.insert(h263(1000, 1));
  queue.insert(h263(1040, 2));
  queue.insert(mp3(1000));
  EXPECT_EQ(queue.duration(), 40u);
  host.clock += 25;
  EXPECT_EQ(queue.sinceLastInsert(), 25u);
  queue.insert(h263(200, 1));
  // 200 is older than the video tail at 1040, so both earlier frames went and only the new frame's
  // 4 bytes remain. The sound channel is untouched.
  EXPECT_EQ(queue.channelBytes(MessageChannel::kVideo), 4.0);
  EXPECT_EQ(queue.channelDuration(MessageChannel::kAudio), 1u);
  EXPECT_EQ(queue.sinceLastInsert(), 0u);
  host.waiting = true;
  EXPECT_FALSE(queue.insert(mp3(1100)));
  queue.clear();
  EXPECT_EQ(queue.sinceLastInsert(), 0u);
  EXPECT_EQ(queue.duration(), 0u);
}

TEST(DirectQueueTest, TakeReturnsTheDueFramePassingOverLateDisposables) {
  TestDirectHost host;
  DirectMessageQueue queue(&host);
  queue.insert(h263(4000, 3));
  queue.insert(h263(4040, 2));
  queue.insert(h263(6000, 2));
  EXPECT_EQ(queue.take(MessageChannel::kVideo, 3999), nullptr);
  std::unique_ptr<RtmpMessage> m = queue.take(MessageChannel::kVideo, 5000);
  ASSERT_TRUE(m);
  // At 5000 both 4000 and 4040 are due; the disposable 4000 is discarded, since no later frame
  // depends on it.
  EXPECT_EQ(m->timestamp(), 4040u);
  EXPECT_EQ(queue.head(MessageChannel::kVideo)->timestamp(), 6000u);
  // A disposable frame that is the last one due is shown.
  queue.insert(h263(6040, 3));
  EXPECT_EQ(queue.take(MessageChannel::kVideo, 6000)->timestamp(), 6000u);
  EXPECT_EQ(queue.take(MessageChannel::kVideo, 7000)->timestamp(), 6040u);
  // An inter frame that is due is not passed over.
  queue.insert(h263(7000, 2));
  queue.insert(h263(7040, 2));
  EXPECT_EQ(queue.take(MessageChannel::kVideo, 8000)->timestamp(), 7000u);
  // Other channels give their head once due.
  queue.insert(mp3(100));
  queue.insert(mp3(200));
  EXPECT_EQ(queue.take(MessageChannel::kAudio, 50), nullptr);
  // Both sounds are due at 500, yet the older comes out first: sound is not skipped to catch up.
  EXPECT_EQ(queue.take(MessageChannel::kAudio, 500)->timestamp(), 100u);
}

}  // namespace
}  // namespace qz::media
