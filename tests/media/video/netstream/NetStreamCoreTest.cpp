// The NetStream core as an object: what construction sets up, its two
// interfaces, its send channels, the feeder thread's start and stop, the
// status path and the control messages it sends its connection.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/video/netstream/NetStreamWorld.h"

namespace qz::media::netstream_test {
namespace {

// Records what a stream core asks of its connection, so that the tests can compare it with exact
// lists and bytes. A fixture test creates a core on the fixture's host and on this double, drives
// it by direct calls, and then reads the core's fields and queues or the lists kept here. What the
// double reports, such as its URL text and whether it is a null connection, must be set before the
// core is created when construction is to see it. Tests of the status path add a script owner,
// which takes the statuses in place of the connection.
class FakeConnection : public NetStreamConnection {
 public:
  const char* url() const override { return urlText; }
  bool isConnected() const override { return true; }
  bool isNullConnection() const override { return nullConnection; }
  uint32_t serverCapabilities() const override { return 0; }
  void queueControlMessage(const uint8_t* bytes, uint32_t length) override {
    // Copies the bytes, so a test can read the message after the sender's buffer is gone.
    controls.emplace_back(bytes, bytes + length);
  }
  void wakeConnection() override { ++wakes; }
  void scheduleChannel(SendChannel&, int32_t index, int32_t weight) override {
    // One "index:weight" string per call, so a single comparison checks channels, weights and
    // order: "2:10" is channel 2 at weight 10.
    scheduled.push_back(std::to_string(index) + ":" + std::to_string(weight));
  }
  void unscheduleChannel(SendChannel&) override { ++unscheduled; }
  bool onStreamStatus(NetStreamCore&, const StatusEvent& e) override {
    statuses.push_back(e.code);
    return true;
  }
  void unlinkStream(NetStreamCore&) override {}

  const char* urlText = "rtmp://127.0.0.1/app";
  bool nullConnection = false;
  std::vector<std::vector<uint8_t>> controls;
  std::vector<std::string> scheduled;
  std::vector<std::string> statuses;
  int wakes = 0;
  int unscheduled = 0;
};

// The core is given plain pointers to the host and the connection. Each test holds its core in a
// local variable, which is destroyed before these members; they in turn go in reverse order, the
// heap last.
class NetStreamCoreTest : public ::testing::Test {
 protected:
  qz::test::TestHeap heap;
  TestHost host;
  FakeConnection connection;
};

TEST_F(NetStreamCoreTest, ConstructionSetsTheDefaultsAndSchedulesTheChannels) {
  // The fourth argument is the script owner; it is null here, which the last check of this test
  // reads back.
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, nullptr, nullptr);
  EXPECT_EQ(core->maxPauseBufferTimeMs, 600000u);
  EXPECT_EQ(core->backBufferTimeMs, 3000);
  EXPECT_EQ(core->minProgressiveBufferMs, 2000u);
  EXPECT_EQ(core->audioReliable, 2);
  EXPECT_TRUE(core->videoReliable);
  EXPECT_TRUE(core->dataReliable);
  EXPECT_TRUE(core->receiveAudio);
  EXPECT_TRUE(core->receiveVideo);
  EXPECT_TRUE(core->useHardwareDecoder);
  EXPECT_EQ(core->streamFormat().videoCodec, kNoCodec);
  EXPECT_EQ(core->streamFormat().audioCodec, kNoCodec);
  // Compares the whole word and not one bit, so any further flag set by construction fails here.
  EXPECT_EQ(core->stateFlags, NetStreamCore::kKeepSampleCache);
  // A new core already has a resync pending, so a test that looks for a later request must clear
  // this first.
  EXPECT_EQ(core->resyncRequested.load(), 1);
  EXPECT_STREQ(core->uri.text(), "rtmp://127.0.0.1/app");
  // Audio weighs most, then data and commands, then video.
  EXPECT_EQ(connection.scheduled, (std::vector<std::string>{"0:100", "1:1", "2:10", "3:10"}));
  // The stream's kind among video sources, through either interface.
  VideoStreamFeed* feed = core.get();
  EXPECT_EQ(feed->sourceKind(), VideoStreamFeed::kNetStreamSource);
  EXPECT_EQ(core->sourceKind(), 2);
  EXPECT_EQ(core->scriptOwner(), nullptr);
}

TEST_F(NetStreamCoreTest, ANullConnectionLeavesTheUriEmpty) {
  connection.urlText = "null";
  // url() still returns a text of four characters, so the empty uri below shows that this flag
  // decides and not a missing string.
  connection.nullConnection = true;
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, nullptr, nullptr);
  EXPECT_EQ(core->uri.length(), 0);
}

// The rows fit the buffer time less 350 ms, held between 100 and 2000, with 0 kept as 0. So 500
// gives 150, 400 gives 50 and is raised to 100, and 2350 is the first to reach 2000. The
// subtraction is unsigned: 349 - 350 becomes 4294967295, which the upper bound cuts to 2000.
TEST(NetStreamLatencyTest, EngineQueueLimitFollowsTheBufferTime) {
  struct Row {
    uint32_t bufferMs, limitMs;
  };
  // 1 to 349 ms wrap below zero and so give the upper bound.
  for (Row r : {Row{3000, 2000}, Row{500, 150}, Row{400, 100}, Row{100, 2000}, Row{0, 0}, Row{349, 2000},
                Row{350, 100}, Row{450, 100}, Row{2350, 2000}, Row{2349, 1999}}) {
    EXPECT_EQ(engineQueueLatency(r.bufferMs), r.limitMs) << r.bufferMs;
  }
}

TEST_F(NetStreamCoreTest, TheAudioChannelDropsItsOldestHalfAtTheBound) {
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, nullptr, nullptr);
  SendChannel& audio = core->sendChannels[0];
  // Fills the channel exactly to its bound. The last argument is the timestamp, so each message
  // carries its own index and the test can tell which ones were dropped.
  for (uint32_t i = 0; i < 1000; ++i) audio.push(RtmpMessage::create(8, 0, i));
  EXPECT_EQ(audio.count(), 1000u);
  EXPECT_EQ(audio.dropped(), 0u);
  // The push past the bound makes room first and then adds: 1000 - 500 + 1 = 501. Timestamps 0 to
  // 499 are gone, so the next pop gives 500.
  audio.push(RtmpMessage::create(8, 0, 1000));
  EXPECT_EQ(audio.count(), 501u);
  EXPECT_EQ(audio.dropped(), 500u);
  std::unique_ptr<RtmpMessage> first = audio.pop();
  EXPECT_EQ(first->timestamp(), 500u);  // The 500 oldest went.
  // The other channels keep everything.
  SendChannel& data = core->sendChannels[2];
  // 1500 is well past the audio bound, so a limit applied to this channel too would show in the
  // count.
  for (uint32_t i = 0; i < 1500; ++i) data.push(RtmpMessage::create(18, 0, i));
  EXPECT_EQ(data.count(), 1500u);
}

TEST_F(NetStreamCoreTest, TheFeederStartsOnceAndStopsWhenAsked) {
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, nullptr, nullptr);
  EXPECT_TRUE(core->startFeeder());
  // False means only that this call started nothing; the thread from the first call goes on
  // running.
  EXPECT_FALSE(core->startFeeder());  // Already marked running.
  EXPECT_TRUE(core->feederThread.isRunning());
  EXPECT_STREQ(core->feederThread.name(), "NetStreamDataFeeder");
  EXPECT_EQ(core->feederThread.id(), 129u);
  // The checks follow without any wait, so the thread must have ended by the time this returns.
  core->stopFeeder();
  EXPECT_FALSE(core->feederThread.isRunning());
  EXPECT_FALSE(core->feederMarkedRunning());
  // And again after a stop.
  EXPECT_TRUE(core->startFeeder());
  core->stopFeeder();
  EXPECT_FALSE(core->feederThread.isRunning());
}

TEST_F(NetStreamCoreTest, SetBufferLengthTellsTheServerOnce) {
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, nullptr, nullptr);
  // Set before the buffer time because the control message carries the stream id.
  core->streamId = 1;
  core->setBufferTime(2500);
  ASSERT_EQ(connection.controls.size(), 1u);
  // An RTMP user control message, big-endian: two bytes of event type 3 (set buffer length), four
  // of stream id 1, and four of the length in milliseconds, 0x09C4 = 2500.
  EXPECT_EQ(connection.controls[0], (std::vector<uint8_t>{0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x09, 0xC4}));
  EXPECT_EQ(connection.wakes, 1);
  // The same value again sends nothing.
  core->setBufferTime(2500);
  EXPECT_EQ(connection.controls.size(), 1u);
  EXPECT_EQ(core->playQueue().bufferTime(), 2500u);
}

TEST_F(NetStreamCoreTest, BufferTimeZeroMovesTheQueueToTheDirectQueueAndBack) {
  VideoFixtures clips;
  ASSERT_TRUE(clips.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                        "sine=frequency=440:sample_rate=22050 -t 1 -c:v flv -c:a adpcm_swf " + clips.path("live.flv")));
  std::vector<std::unique_ptr<RtmpMessage>> messages = flvMessages(clips.read("live.flv"));
  size_t audio = 0, video = 0, data = 0;
  for (const auto& m : messages) (m->type() == 8 ? audio : m->type() == 9 ? video : data) += 1;
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, nullptr, nullptr);
  core->streamMode = 2;
  core->playStarted = true;
  // A buffer time above zero keeps the messages queued below in the playback queue. It also sends
  // the first of the three control messages counted at the end.
  core->setBufferTime(2000);
  for (auto& m : messages) {
    // Script data (type 18) has its own entry point. The type is read before the move, which
    // leaves the vector's pointer empty.
    if (m->type() == 18) core->queueDataMessage(std::move(m), false);
    else core->queueMessage(std::move(m), false);
  }
  PlaybackMessageQueue& q = core->playQueue();
  // Ten pictures 100 ms apart span 900 ms from the first to the last.
  EXPECT_GT(q.channelDuration(MessageChannel::kVideo), 800u);
  // What the playback queue accepted of the file.
  {
    // The lists are linked through the messages themselves, so the lock is held for the whole
    // walk. The block releases it before the buffer time changes and the messages move.
    ScopedCriticalSection hold(q.lock);
    // Counted afresh from the queue: the moves below are checked against what it held, not against
    // what the file held.
    audio = video = data = 0;
    for (RtmpMessage* m = q.head(MessageChannel::kAudio); m; m = m->next) ++audio;
    for (RtmpMessage* m = q.head(MessageChannel::kVideo); m; m = m->next) ++video;
    for (RtmpMessage* m = q.head(MessageChannel::kData); m; m = m->next) ++data;
  }
  EXPECT_GT(audio, 0u);
  EXPECT_EQ(video, 10u);
  EXPECT_EQ(data, 1u);
  // Cleared by hand, so that a request seen afterwards can only come from the change of buffer
  // time.
  core->resyncRequested = 0;
  // To zero: everything waits in the direct queue and playback resyncs at once.
  core->setBufferTime(0);
  EXPECT_TRUE(core->directMode());
  EXPECT_TRUE(core->resyncRequested.load());
  for (MessageChannel c : {MessageChannel::kAudio, MessageChannel::kVideo, MessageChannel::kData}) {
    EXPECT_EQ(q.head(c), nullptr) << int(c);
  }
  size_t counts[3] = {};
  {
    ScopedCriticalSection hold(core->directQueue().lock);
    for (int c = 0; c < 3; ++c) {
      // The cast relies on the order of the channel values: 0 is audio, 1 video and 2 data, as the
      // comparisons below expect.
      for (RtmpMessage* m = core->directQueue().head(MessageChannel(c)); m; m = m->next) ++counts[c];
    }
  }
  EXPECT_EQ(counts[0], audio);
  EXPECT_EQ(counts[1], video);
  EXPECT_EQ(counts[2], data);
  // Back to a second: data and video return (ffmpeg writes no disposable
  // frames), audio stays, and the resync starts at the current time.
  core->resyncRequested = 0;
  // In seconds, while the resync target is in milliseconds: 0.4 becomes 400.
  core->timeSeconds = 0.4;
  core->setBufferTime(1000);
  EXPECT_FALSE(core->directMode());
  EXPECT_TRUE(core->resyncRequested.load());
  EXPECT_EQ(core->resyncTargetMs, 400);
  size_t back[3] = {};
  {
    ScopedCriticalSection hold(q.lock);
    for (int c = 0; c < 3; ++c) {
      for (RtmpMessage* m = q.head(MessageChannel(c)); m; m = m->next) ++back[c];
    }
  }
  EXPECT_EQ(back[0], 0u);
  EXPECT_EQ(back[1], video);
  EXPECT_EQ(back[2], data);
  // A duration needs two messages, as a single one spans no time. The expected result therefore
  // depends on whether more than one audio message stayed behind.
  EXPECT_EQ(core->directQueue().channelDuration(MessageChannel::kAudio) > 0, audio > 1);
  // Each change told the server.
  ASSERT_EQ(connection.controls.size(), 3u);
  // The last byte is the low byte of the length. It is 0 for the change to zero, where 2000
  // (0x7D0) would end in 0xD0 and 1000 (0x3E8) in 0xE8.
  EXPECT_EQ(connection.controls[1][9], 0);
}

TEST_F(NetStreamCoreTest, StatusOfAScriptCoreGoesToItsOwnerOnly) {
  // Declared outside the block, so the owner is still there to be told, and then asked, about the
  // end of the core.
  RecordingOwner owner;
  {
    std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, &owner, nullptr);
    ASSERT_EQ(core->scriptOwner(), &owner);
    core->lastMetaData = {1, 2, 3};
    EXPECT_TRUE(core->raiseStatus("NetStream.Play.StreamNotFound", "error"));
    EXPECT_EQ(owner.events, (std::vector<std::string>{"NetStream.Play.StreamNotFound error"}));
    EXPECT_TRUE(core->lastMetaData.empty());  // A stream that will not play forgets its metadata.
    EXPECT_GE(owner.drops, 1);
    EXPECT_TRUE(connection.statuses.empty());
    EXPECT_FALSE(core->inStatusCallback);
  }
  EXPECT_TRUE(owner.coreGone);
}

TEST_F(NetStreamCoreTest, ANestedStatusKeepsTheCallbackFlagUpUntilTheOuterOneEnds) {
  // A close asked for inside a handler waits while the flag is up: a status
  // the handler raises must not lower it for the rest of the outer one.
  struct NestingOwner : RecordingOwner {
    bool dispatchNetStatus(const StatusEvent& e) override {
      (void)RecordingOwner::dispatchNetStatus(e);
      // Only the outer status raises another one. Without this test the inner status would raise
      // itself again without end.
      if (std::strcmp(e.code, "NetStream.Play.Start") == 0) {
        (void)core->raiseStatus("NetStream.Buffer.Full");
        // Read after the inner status has returned but while the outer one is still being handled,
        // the moment at which a lowered flag would show.
        flagAfterInner = core->inStatusCallback;
      }
      return true;
    }
    NetStreamCore* core = nullptr;
    bool flagAfterInner = false;
  } owner;
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, &owner, nullptr);
  // The core needs the owner at creation, so the link back can only be set afterwards, and it must
  // be set before the first status, whose handler uses it.
  owner.core = core.get();
  (void)core->raiseStatus("NetStream.Play.Start");
  EXPECT_EQ(owner.codes(), (std::vector<std::string>{"NetStream.Play.Start", "NetStream.Buffer.Full"}));
  EXPECT_TRUE(owner.flagAfterInner);
  EXPECT_FALSE(core->inStatusCallback);
}

TEST_F(NetStreamCoreTest, AnErrorNoLegacyHandlerTookReachesTheConnection) {
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, nullptr, nullptr);
  // With no script owner, a status raised without a level is reported as not taken and does not go
  // to the connection; the one raised at level "error" below does.
  EXPECT_FALSE(core->raiseStatus("NetStream.Buffer.Full"));
  EXPECT_TRUE(connection.statuses.empty());
  EXPECT_TRUE(core->raiseStatus("NetStream.Play.StreamNotFound", "error"));
  EXPECT_EQ(connection.statuses, (std::vector<std::string>{"NetStream.Play.StreamNotFound"}));
}

TEST_F(NetStreamCoreTest, ReattachMovesTheChannelsOnlyToAConnectedConnection) {
  FakeConnection nullOne;  // Both outlive the core.
  FakeConnection other;
  nullOne.nullConnection = true;
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, nullptr, nullptr);
  core->streamId = 7;
  // Left waiting on purpose, so that the empty channel after the move shows that the queue was
  // replaced.
  core->sendChannels[2].push(RtmpMessage::create(20, 0, 0));
  core->reattach(&nullOne);
  EXPECT_EQ(core->connection, &connection);
  EXPECT_EQ(core->streamId, 7u);
  core->reattach(&other);
  EXPECT_EQ(core->connection, &other);
  // An RTMP stream id belongs to the connection that assigned it, so the old 7 means nothing on
  // the new one.
  EXPECT_EQ(core->streamId, 0u);
  EXPECT_EQ(core->sendChannels[2].count(), 0u);  // A fresh queue on every channel.
  EXPECT_EQ(core->sendChannels[2].connection(), &other);
  // One call for each of the four channels. The refused move to the null connection added none.
  EXPECT_EQ(connection.unscheduled, 4);
  EXPECT_EQ(other.scheduled, (std::vector<std::string>{"0:100", "1:1", "2:10", "3:10"}));
}

TEST_F(NetStreamCoreTest, ThePeerClockRunsFromItsBase) {
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, &connection, nullptr, nullptr);
  // A fresh clock follows the player's (never -1: it stamps what the stream sends).
  EXPECT_EQ(core->peerClockTime(), host.clock);
  // Ties 4000 to the host's clock as it stands now, so 250 ms later the peer clock reads 4000 +
  // 250.
  core->setPeerClock(4000);
  host.clock += 250;
  EXPECT_EQ(core->peerClockTime(), 4250);
  // A negative value removes the base; the time reached so far, 4250, is kept as the new start.
  core->setPeerClock(-1);
  EXPECT_EQ(core->peerClock.start, 4250);
  EXPECT_EQ(core->peerClock.first, -1);
  // Without its base it goes on from where the base left it.
  EXPECT_EQ(core->peerClockTime(), 4250);
  // The clock is not frozen at 4250: it still advances with the host's, to 4250 + 100.
  host.clock += 100;
  EXPECT_EQ(core->peerClockTime(), 4350);
}

}  // namespace
}  // namespace qz::media::netstream_test
