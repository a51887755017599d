// The "NetStreamDataFeeder" thread of a stream core, fed messages through
// the playback queue: the order in which audio and video reach the engine,
// the gap marker a resync starts with, an engine that refuses samples while
// it is full, and the end of a file source's input. The thread runs for
// real; the test waits on what the engine double saw (a condition variable
// with a generous deadline), never on time.

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

class FeederHost final : public NetStreamHost {
 public:
  int32_t now() override { return 1000; }
  int32_t swfVersion() override { return 30; }
};

struct FedSample {
  int32_t kind;
  int32_t time;
  bool operator==(const FedSample&) const = default;
};

/// An engine that records what it takes, refuses past its room, and lets
/// the test wait for a count.
class FeederEngine final : public CodecWrapper {
 public:
  bool getCapabilities(NetStreamVideoOutput*, CodecCapabilities& caps) override {
    static constexpr int32_t video[] = {2, 7};
    static constexpr int32_t audio[] = {16, 32, 2048};
    for (int i = 0; i < 2 && i < caps.videoCapacity; ++i) caps.videoCodecs[i] = video[i];
    for (int i = 0; i < 3 && i < caps.audioCapacity; ++i) caps.audioCodecs[i] = audio[i];
    caps.videoCount = 2;
    caps.audioCount = 3;
    return true;
  }
  bool reopen(const StreamFormat&, DecoderOutputInfo&) override {
    std::lock_guard<std::mutex> g(lock_);
    ++reopens_;
    changed_.notify_all();
    return reopenOk.load();
  }
  /// Waits until the feeder asked the engine to reopen.
  bool waitForReopen() {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, kDeadline, [&] { return reopens_ > 0; });
  }
  bool submitSample(MediaSample* s, int32_t) override {
    std::lock_guard<std::mutex> g(lock_);
    if (int32_t(fed_.size()) >= room_) return false;
    fed_.push_back({s->kind, s->time});
    s->release();
    changed_.notify_all();
    return true;
  }
  void endOfInput() override {
    std::lock_guard<std::mutex> g(lock_);
    ++endOfInputs_;
    changed_.notify_all();
  }
  void finishVideo() override {
    std::lock_guard<std::mutex> g(lock_);
    ++finishVideos_;
  }
  int32_t finishVideos() {
    std::lock_guard<std::mutex> g(lock_);
    return finishVideos_;
  }

  std::atomic<bool> reopenOk{true};
  void seek(int32_t ms) override {
    std::lock_guard<std::mutex> g(lock_);
    seeks.push_back(ms);
  }
  std::vector<int32_t> seeks;  ///< Under lock_ while the feeder runs.

  void setRoom(int32_t room) {
    std::lock_guard<std::mutex> g(lock_);
    room_ = room;
  }
  /// Waits until the engine took `count` samples; what it took then.
  std::vector<FedSample> waitFor(size_t count) {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait_for(g, kDeadline, [&] { return fed_.size() >= count; });
    return fed_;
  }
  bool waitForEndOfInput() {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, kDeadline, [&] { return endOfInputs_ > 0; });
  }
  int32_t endOfInputs() {
    std::lock_guard<std::mutex> g(lock_);
    return endOfInputs_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<FedSample> fed_;
  int32_t room_ = 1 << 30;
  int32_t endOfInputs_ = 0;
  int32_t finishVideos_ = 0;
  int32_t reopens_ = 0;
};

std::unique_ptr<RtmpMessage> audioTag(uint32_t t) {
  auto m = RtmpMessage::create(8, 2, t);
  m->payload()[0] = 0x16;  // ADPCM, 11 kHz, 16-bit mono
  return m;
}
std::unique_ptr<RtmpMessage> videoTag(uint32_t t, bool key = true) {
  auto m = RtmpMessage::create(9, 2, t);
  m->payload()[0] = key ? 0x12 : 0x22;  // H.263
  return m;
}

class NetStreamFeederTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    test::TestHeapFixture::SetUp();
    core_ = NetStreamCore::create(nullptr, &host_, nullptr, nullptr, nullptr);
    core_->playQueue().setBufferTime(1000);
    core_->bufferTimeMs = 1000;
    core_->streamMode = 2;
    // Appended bytes: a file source, whose queue takes a sound stamped like
    // the picture before it (a server's would be a resend).
    core_->appendBytesMode = true;
    // The engine was opened for these codecs.
    core_->streamFormat().videoCodec = 2;
    core_->streamFormat().audioCodec = 16;
    core_->currentVideoCodec = 2;
    core_->audioHeaderByte = 0x16;
    engine_->addRef();  // The test's own reference outlives the core's.
    core_->engine = engine_;
  }
  void TearDown() override {
    core_->stopFeeder();
    // A core without a connection is not closed at its end: its engine
    // reference comes back here.
    if (core_->engine == engine_) {
      core_->engine = nullptr;
      engine_->release();
    }
    core_.reset();
    engine_->release();
    test::TestHeapFixture::TearDown();
  }
  void queue(std::unique_ptr<RtmpMessage> m) { ASSERT_TRUE(core_->playQueue().enqueue(std::move(m))); }
  static std::vector<FedSample> media(const std::vector<FedSample>& fed) {
    std::vector<FedSample> out;
    for (const FedSample& f : fed)
      if (f.kind == 8 || f.kind == 9 || f.kind == 10) out.push_back(f);
    return out;
  }

  FeederHost host_;
  FeederEngine* engine_ = new FeederEngine();
  std::unique_ptr<NetStreamCore> core_;
};

TEST_F(NetStreamFeederTest, SoundAndPicturesOfOneMomentGoVideoFirstThenByTime) {
  queue(videoTag(1000));
  queue(audioTag(1000));
  queue(audioTag(1040));
  queue(videoTag(1040, false));
  queue(audioTag(1080));
  queue(videoTag(1100, false));
  ASSERT_TRUE(core_->startFeeder());
  std::vector<FedSample> fed = media(engine_->waitFor(6));
  core_->stopFeeder();
  EXPECT_EQ(fed, (std::vector<FedSample>{{9, 1000}, {8, 1000}, {9, 1040}, {8, 1040}, {8, 1080}, {9, 1100}}));
  EXPECT_EQ(core_->resyncTargetMs, 1000) << "the resync starts at the first sound";
  EXPECT_EQ(core_->lastAudioFedMs, 1080);
  EXPECT_EQ(core_->lastVideoFedMs, 1100);
}

TEST_F(NetStreamFeederTest, PicturesBeforeTheFirstSoundStartHalfASecondEarlyBehindAGapMarker) {
  queue(videoTag(1200));
  queue(videoTag(1600, false));
  queue(videoTag(2000, false));
  queue(audioTag(2000));
  ASSERT_TRUE(core_->startFeeder());
  std::vector<FedSample> fed = media(engine_->waitFor(5));
  core_->stopFeeder();
  ASSERT_EQ(fed.size(), 5u);
  EXPECT_EQ(fed[0], (FedSample{10, 1500})) << "the gap marker goes first";
  EXPECT_EQ(fed[1], (FedSample{9, 1200}));
  EXPECT_EQ(fed[2], (FedSample{9, 1600}));
  EXPECT_EQ(fed[3], (FedSample{9, 2000}));
  EXPECT_EQ(fed[4], (FedSample{8, 2000}));
  EXPECT_EQ(core_->resyncTargetMs, 1500);
}

TEST_F(NetStreamFeederTest, AFullEngineLeavesTheMessagesQueuedUntilItTakesThemAgain) {
  engine_->setRoom(2);
  for (uint32_t t = 0; t < 5; ++t) queue(audioTag(1000 + t * 40));
  ASSERT_TRUE(core_->startFeeder());
  ASSERT_EQ(engine_->waitFor(2).size(), 2u);
  {
    ScopedCriticalSection hold(core_->playQueue().lock);
    ASSERT_TRUE(core_->playQueue().head(MessageChannel::kAudio));
    EXPECT_EQ(core_->playQueue().head(MessageChannel::kAudio)->timestamp(), 1080u) << "refused, still queued";
  }
  engine_->setRoom(100);
  core_->feederWake.signal();
  std::vector<FedSample> fed = media(engine_->waitFor(5));
  EXPECT_EQ(fed, (std::vector<FedSample>{{8, 1000}, {8, 1040}, {8, 1080}, {8, 1120}, {8, 1160}}));
}

TEST_F(NetStreamFeederTest, TheEndOfAFileSourcesInputIsSignalledOnceAllWasFed) {
  queue(videoTag(0));
  queue(audioTag(0));
  core_->playQueue().markEnded();
  ASSERT_TRUE(core_->startFeeder());
  ASSERT_EQ(media(engine_->waitFor(2)).size(), 2u);
  ASSERT_TRUE(engine_->waitForEndOfInput());
  core_->stopFeeder();  // Read what the feeder wrote once it has ended.
  EXPECT_TRUE(core_->inputEndSignalled);
  EXPECT_EQ(engine_->endOfInputs(), 1) << "once, however many passes followed";
}

// A whole file in the queue: its video is finished only once none is left to
// feed. Finished earlier, a decoder with references drained whenever its own
// queue ran dry and lost every picture to the next key frame.
TEST_F(NetStreamFeederTest, AFilesVideoIsFinishedOnlyOnceNoneIsLeftToFeed) {
  engine_->setRoom(2);
  queue(videoTag(0));
  queue(audioTag(0));
  queue(videoTag(100, false));
  queue(audioTag(140));
  queue(audioTag(180));
  core_->playQueue().markEnded();
  ASSERT_TRUE(core_->startFeeder());
  ASSERT_EQ(media(engine_->waitFor(2)).size(), 2u);
  core_->stopFeeder();
  EXPECT_EQ(engine_->finishVideos(), 0) << "the picture at 100 ms is still to be fed";
  engine_->setRoom(100);
  ASSERT_TRUE(core_->startFeeder());
  ASSERT_EQ(media(engine_->waitFor(5)).size(), 5u);
  ASSERT_TRUE(engine_->waitForEndOfInput());
  core_->stopFeeder();
  EXPECT_GE(engine_->finishVideos(), 1) << "the sound after the last picture finishes the video";
}

/// A connected server stream's connection; its capabilities are the test's.
class StepConnection final : public NetStreamConnection {
 public:
  explicit StepConnection(uint32_t caps) : caps_(caps) {}
  const char* url() const override { return "rtmp://127.0.0.1/app"; }
  bool isConnected() const override { return true; }
  bool isNullConnection() const override { return false; }
  uint32_t serverCapabilities() const override { return caps_; }
  void queueControlMessage(const uint8_t*, uint32_t) override {}
  void wakeConnection() override {}
  void scheduleChannel(SendChannel&, int32_t, int32_t) override {}
  void unscheduleChannel(SendChannel&) override {}
  bool onStreamStatus(NetStreamCore&, const StatusEvent&) override { return false; }
  void unlinkStream(NetStreamCore&) override {}

 private:
  uint32_t caps_;
};

// A resync the queue asks for without a target (a flush, a buffer run dry)
// is the feeder's to place: it is woken for it, not left to its next poll.
TEST_F(NetStreamFeederTest, AResyncWithoutATargetWakesTheFeeder) {
  core_->feederWake.reset();
  core_->resyncRequested = 0;
  core_->resyncTargetMs = -1;
  core_->playQueue().flush(/*restart=*/false, /*keep=*/false);
  EXPECT_EQ(core_->resyncRequested.load(), 1);
  EXPECT_FALSE(core_->feederWake.wait(0)) << "the feeder was woken: its wait ends without a time-out";
}

TEST_F(NetStreamFeederTest, AStepInsideTheBackBufferRepositionsTheEngineAndOthersDoNothing) {
  StepConnection seeking(NetStreamConnection::kInBufferSeek);
  core_->appendBytesMode = false;
  core_->connection = &seeking;
  core_->inBufferSeek = true;
  for (uint32_t t = 0; t < 2; ++t) {
    queue(videoTag(1000 + t * 40));
    queue(audioTag(1020 + t * 40));  // A server's sound at a picture's stamp would be a resend.
  }
  ASSERT_TRUE(core_->startFeeder());
  // The gap marker before the first sound, then the four messages.
  ASSERT_EQ(media(engine_->waitFor(5)).size(), 5u);
  core_->stopFeeder();
  ASSERT_EQ(core_->playQueue().backBufferMaxCount(), 2u) << "what was fed is kept behind the play position";
  core_->lastFrameMs = 1040;  // The second picture is on screen.

  // Three frames back with two kept: nothing, not even a pending completion.
  EXPECT_TRUE(core_->step(-3, nullptr));
  EXPECT_FALSE(core_->completionPending);
  EXPECT_EQ(core_->completionTargetMs, -1);
  EXPECT_TRUE(core_->feederMarkedRunning()) << "the feeder runs again in every case";

  // One back: the engine goes to the previous picture.
  core_->stopFeeder();
  const int64_t target = core_->playQueue().stepTarget(-1);
  ASSERT_EQ(target, 1000);
  EXPECT_TRUE(core_->step(-1, nullptr));
  EXPECT_TRUE(core_->completionPending);
  EXPECT_TRUE(core_->completionIsStep);
  EXPECT_EQ(core_->completionTargetMs, int32_t(target));
  EXPECT_EQ(core_->resyncTargetMs, int32_t(target));
  core_->stopFeeder();
  core_->connection = nullptr;
}

TEST_F(NetStreamFeederTest, WithoutInBufferSeekingAStepOnlyRestartsTheFeeder) {
  StepConnection plain(0);
  core_->appendBytesMode = false;
  core_->connection = &plain;
  queue(videoTag(1000));
  queue(videoTag(1040, false));
  EXPECT_TRUE(core_->step(1, nullptr));
  EXPECT_FALSE(core_->completionPending);
  EXPECT_EQ(core_->completionTargetMs, -1);
  core_->stopFeeder();
  core_->connection = nullptr;
}

TEST_F(NetStreamFeederTest, BytesAppendedAfterTheEngineWasToldTheEndRebuildIt) {
  core_->playQueue().markEnded();
  core_->inputEndSignalled = true;
  const uint8_t header[] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  core_->appendBytes(header, sizeof header);
  EXPECT_EQ(core_->playQueue().ended, 0) << "the queue takes messages again";
  EXPECT_EQ(core_->restartPending.load(), 1);
}

std::unique_ptr<RtmpMessage> avcTag(uint32_t t, std::vector<uint8_t> payload) {
  auto m = RtmpMessage::create(9, uint32_t(payload.size()), t);
  std::memcpy(m->payload(), payload.data(), payload.size());
  return m;
}
const std::vector<uint8_t> kAvcHeaderA = {0x17, 0x00, 0, 0, 0, 1, 0x64, 0x00, 0x1E};
const std::vector<uint8_t> kAvcHeaderB = {0x17, 0x00, 0, 0, 0, 1, 0x4D, 0x00, 0x28};
const std::vector<uint8_t> kAvcKey = {0x17, 0x01, 0, 0, 0, 0xAA};

class AvcFeederTest : public NetStreamFeederTest {
 protected:
  void SetUp() override {
    NetStreamFeederTest::SetUp();
    core_->streamFormat().videoCodec = 7;
    core_->streamFormat().audioCodec = kNoCodec;
    core_->currentVideoCodec = 7;
    core_->audioHeaderByte = kNoCodec;
  }
  static std::vector<int32_t> kinds(const std::vector<FedSample>& fed) {
    std::vector<int32_t> k;
    for (const FedSample& f : fed) k.push_back(f.kind);
    return k;
  }
};

TEST_F(AvcFeederTest, ARepeatedSequenceHeaderChangesNothingAndADifferentOneReopensTheDecoder) {
  queue(avcTag(0, kAvcHeaderA));
  queue(avcTag(0, kAvcKey));
  queue(avcTag(40, kAvcHeaderA));
  queue(avcTag(40, kAvcKey));
  queue(avcTag(80, kAvcHeaderB));
  queue(avcTag(80, kAvcKey));
  ASSERT_TRUE(core_->startFeeder());
  std::vector<FedSample> fed = engine_->waitFor(7);
  EXPECT_EQ(kinds(fed), (std::vector<int32_t>{9, 9, 9, 9, 12, 9, 9})) << "one codec change, before the new header";
  core_->stopFeeder();
  ASSERT_TRUE(core_->avcConfigSample);
  EXPECT_EQ(core_->avcConfigSample->length, int32_t(kAvcHeaderB.size()));
  EXPECT_EQ(std::memcmp(core_->avcConfigSample->payload, kAvcHeaderB.data(), kAvcHeaderB.size()), 0);
  EXPECT_EQ(core_->restartPending.load(), 0);
}

TEST_F(AvcFeederTest, AHeaderTheDecoderCannotTakeAsksForARestartAndWaitsInTheQueue) {
  queue(avcTag(0, kAvcHeaderA));
  queue(avcTag(0, kAvcKey));
  queue(avcTag(40, kAvcHeaderB));
  queue(avcTag(40, kAvcKey));
  engine_->reopenOk = false;
  ASSERT_TRUE(core_->startFeeder());
  ASSERT_EQ(engine_->waitFor(2).size(), 2u);
  ASSERT_TRUE(engine_->waitForReopen());
  core_->stopFeeder();  // Waits for the pass that asked to finish.
  EXPECT_EQ(core_->restartPending.load(), 1) << "the service rebuilds the engine";
  EXPECT_EQ(core_->avcConfigSample, nullptr) << "the old header is not sent to the new engine";
  ScopedCriticalSection hold(core_->playQueue().lock);
  RtmpMessage* head = core_->playQueue().head(MessageChannel::kVideo);
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->isAvcSequenceHeader());
  EXPECT_EQ(head->timestamp(), 40u);
}

TEST_F(NetStreamFeederTest, AnAacStreamsRestartedEngineGetsTheStoredHeaderAtTheFirstRawMessage) {
  core_->streamFormat().audioCodec = kAudioCodecAac;
  core_->audioHeaderByte = 0xAF;
  auto aac = [](uint32_t t, uint8_t packet) {
    auto m = RtmpMessage::create(8, 4, t);
    m->payload()[0] = 0xAF;
    m->payload()[1] = packet;
    m->payload()[2] = 0x12;
    m->payload()[3] = 0x10;
    return m;
  };
  queue(aac(0, 0));
  queue(aac(0, 1));
  ASSERT_TRUE(core_->startFeeder());
  ASSERT_EQ(engine_->waitFor(2).size(), 2u);
  core_->stopFeeder();
  ASSERT_TRUE(core_->aacConfigSample) << "the sequence header is kept";
  EXPECT_EQ(core_->aacConfigSample->frameClass, MediaSample::kConfiguration);
  // The engine restarts with raw sound queued from 2000 ms on.
  queue(aac(2000, 1));
  core_->resendAacConfig(-1);
  ASSERT_EQ(core_->pendingSamples.size(), 1u);
  EXPECT_EQ(core_->pendingSamples[0], core_->aacConfigSample);
  EXPECT_EQ(core_->pendingSamples[0]->time, 2000);
  ASSERT_TRUE(core_->startFeeder());
  std::vector<FedSample> fed = engine_->waitFor(4);
  ASSERT_EQ(fed.size(), 4u);
  EXPECT_EQ(fed[2], (FedSample{8, 2000})) << "the header first";
  EXPECT_EQ(fed[3], (FedSample{8, 2000}));
}

TEST_F(NetStreamFeederTest, AClientSideSeekRepositionsTheEngineAndStampsItsPicturesNextToTheMarkers) {
  auto info = [](uint32_t t, uint8_t command) {
    auto m = RtmpMessage::create(9, 2, t);
    m->payload()[0] = 0x52;  // Video info frame, H.263.
    m->payload()[1] = command;
    return m;
  };
  queue(videoTag(500));
  queue(audioTag(520));
  queue(info(3000, 0));  // A client-side seek starts...
  queue(videoTag(3100));
  queue(info(3200, 1));  // ...and ends.
  queue(audioTag(3300));
  ASSERT_TRUE(core_->startFeeder());
  std::vector<FedSample> fed = media(engine_->waitFor(5));
  core_->stopFeeder();
  std::vector<FedSample> video;
  for (const FedSample& f : fed)
    if (f.kind == 9) video.push_back(f);
  ASSERT_EQ(video.size(), 2u);
  // A picture inside the seek is stamped 1 ms away from its own time:
  // after it when the end marker follows, so it sorts before the marker's picture.
  EXPECT_EQ(video[1], (FedSample{9, 3101}));
  EXPECT_FALSE(core_->inSeekSequence) << "the end marker closed the seek";
  EXPECT_EQ(engine_->seeks, (std::vector<int32_t>{3001})) << "the engine goes to just after the start marker";
}

TEST_F(NetStreamFeederTest, WithoutTheCacheTheLastKeyframePrimesARestartedEngine) {
  core_->stateFlags &= ~NetStreamCore::kKeepSampleCache;
  queue(videoTag(1000));
  queue(videoTag(1040, false));
  queue(audioTag(1060));
  ASSERT_TRUE(core_->startFeeder());
  // The gap marker before the first sound, then the three messages.
  ASSERT_EQ(media(engine_->waitFor(4)).size(), 4u);
  core_->stopFeeder();
  ASSERT_TRUE(core_->lastKeySample);
  EXPECT_EQ(core_->lastKeySample->time, 1000);
  // A restart with an inter frame at the head: the keyframe goes first, at the stream time.
  queue(videoTag(1080, false));
  {
    ScopedCriticalSection hold(core_->timeLock);
    core_->timeSeconds = 1.07;
  }
  core_->primeVideo();
  ASSERT_EQ(core_->pendingSamples.size(), 1u);
  EXPECT_EQ(core_->pendingSamples[0], core_->lastKeySample);
  EXPECT_EQ(core_->pendingSamples[0]->time, 1070);
}

}  // namespace
}  // namespace qz::media
