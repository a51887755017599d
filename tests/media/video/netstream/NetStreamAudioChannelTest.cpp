// The stream core's sound channel in the process-wide mixer: the playback
// queue opens it, the mixer pulls the engine's PCM through it and the
// queue's audio clock counts what was taken; and a pull that runs out of
// sound while the player thread stops the channel (holding the queue's
// lock, waiting for the mix) finishes instead of waiting for that lock.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "media/PcmCapture.h"
#include "media/codecs/SoundDecompressor.h"
#include "media/sound/IosAudioOutput.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "display/list/DisplayNode.h"
#include "display/swf/SwfContent.h"
#include "media/video/netstream/NetStreamAudioSource.h"
#include "support/memory/TestGC.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

using testing::PcmCapture;

constexpr auto kChannelDeadline = std::chrono::seconds(20);
constexpr int kPrimedBuffers = 7;  // Silent buffers the output queues at open.

class ChannelHost final : public NetStreamHost {
 public:
  int32_t now() override { return 2000; }
  int32_t swfVersion() override { return 30; }
};

/// Decoded sound: a 1 kHz tone, 44.1 kHz 16-bit stereo, stamped from 1000
/// ms; or nothing, announcing a pull that came (for the handshake).
class SoundEngine final : public CodecWrapper {
 public:
  bool readAudio(PcmReadRequest& r) override {
    std::lock_guard<std::mutex> g(lock);
    ++reads;
    changed.notify_all();
    if (silent) return false;
    const int32_t frames = r.capacity / 4;
    auto* out = reinterpret_cast<int16_t*>(r.destination);
    for (int32_t i = 0; i < frames; ++i) {
      const int16_t v = int16_t(std::lround(8000 * std::sin(2 * M_PI * 1000.0 * double(frame + i) / 44100)));
      out[2 * i] = out[2 * i + 1] = v;
    }
    r.produced = frames * 4;
    r.timeMs = 1000 + int32_t(frame * 1000 / 44100);
    frame += frames;
    return true;
  }
  void setVolume(int32_t v) override { volumes.push_back(v); }
  std::vector<int32_t> volumes;
  std::mutex lock;
  std::condition_variable changed;
  bool silent = false;
  int32_t reads = 0;
  int64_t frame = 0;
};

class NetStreamAudioChannelTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    test::TestHeapFixture::SetUp();
    core_ = NetStreamCore::create(nullptr, &host_, nullptr, nullptr, nullptr);
    core_->appendBytesMode = true;
    core_->streamFormat().audioCodec = 16;
    core_->outputInfo().format.sampleRate = 44100;
    core_->outputInfo().format.channels = 2;
    core_->outputInfo().format.bytesPerSample = 2;
    core_->playQueue().setBufferTime(1000);
    engine_ = new SoundEngine();
    core_->engine = engine_;
    core_->resyncRequested = 0;
  }
  void TearDown() override {
    core_->playQueue().releaseAudioChannel();
    closeProcessAudioOutput();
    core_->engine = nullptr;
    engine_->release();
    core_.reset();
    test::TestHeapFixture::TearDown();
  }
  MixerChannel* open() {
    core_->playQueue().openAudioChannel();
    {
      ScopedCriticalSection hold(core_->playQueue().lock);
      core_->playQueue().clockOffset = 1000;  // The resync target the channel opens at.
      core_->playQueue().audioSamplesConsumed = 0;
    }
    return core_->playQueue().audioChannel;
  }

  PcmCapture capture_;  ///< The platform's PCM device, paced by the test.
  ChannelHost host_;
  std::unique_ptr<NetStreamCore> core_;
  SoundEngine* engine_ = nullptr;
};

TEST_F(NetStreamAudioChannelTest, TheMixerPlaysTheEnginesSoundAndTheQueueClockCountsIt) {
  MixerChannel* channel = open();
  ASSERT_TRUE(channel) << "the mixer took the stream's channel";
  EXPECT_EQ(channel->block->format & 0xF, 0xFu) << "44.1 kHz 16-bit stereo";
  const int buffers = kPrimedBuffers + 40;
  for (int i = 0; i < buffers; ++i) capture_.pump(1024);
  // The output opened with the channel: every buffer it filled pulled the stream.
  const int64_t frames = engine_->frame;
  EXPECT_EQ(frames, int64_t(buffers) * 1024);
  EXPECT_EQ(core_->playQueue().audioSamplesConsumed, int32_t(frames)) << "every frame counted at 44.1 kHz";
  EXPECT_EQ(core_->playQueue().clockOffset, 1000) << "the engine's stamps agree with the count";
  EXPECT_NE(core_->lastAudioReadMs, 0);
  // What was played: the silence primed at open, the fade-in buffer, then
  // the tone (the last buffers the stream gave are still queued).
  std::vector<int16_t> played = capture_.samples();
  if (const char* look = std::getenv("QZ_VIDEO_LOOK")) capture_.writeWav(std::string(look) + "/netstream_channel.wav");
  const size_t from = size_t(kPrimedBuffers + 1) * 1024 * 2;
  for (size_t i = 0; i < size_t(kPrimedBuffers) * 1024 * 2; ++i) ASSERT_EQ(played[i], 0);
  ASSERT_GT(played.size(), from + 44100);
  double energy = 0;
  for (size_t i = from; i < from + 44100; ++i) energy += double(played[i]) * played[i];
  EXPECT_NEAR(std::sqrt(energy / 44100), 8000 / std::sqrt(2.0), 60);
}

TEST_F(NetStreamAudioChannelTest, AStarvedPullNeverWaitsForTheQueueLockThePlayerHoldsWhileStopping) {
  MixerChannel* channel = open();
  ASSERT_TRUE(channel);
  core_->lastAudioReadMs = 1500;  // Sound has flowed: an empty engine is a starved one.
  {
    std::lock_guard<std::mutex> g(engine_->lock);
    engine_->silent = true;
  }
  IosAudioOutput* out = processAudioOutput();
  std::promise<void> playerHoldsQueue;
  // The player thread: holds the queue's lock, and stops the channel once
  // the mix is inside its pull (the stop waits for the mix to end).
  std::thread player([&] {
    ScopedCriticalSection hold(core_->playQueue().lock);
    playerHoldsQueue.set_value();
    std::unique_lock<std::mutex> g(engine_->lock);
    engine_->changed.wait_for(g, kChannelDeadline, [&] { return engine_->reads > 0; });
    g.unlock();
    core_->playQueue().releaseAudioChannel();
  });
  playerHoldsQueue.get_future().wait();
  // The mixer's thread: one mix, holding the lock of every mix.
  auto mix = std::async(std::launch::async, [&] {
    std::lock_guard<std::recursive_mutex> g(out->ownerLock());
    std::vector<uint8_t> buffer(4096);
    return channel->decoder->decompress(buffer.data(), 1024);
  });
  ASSERT_EQ(mix.wait_for(kChannelDeadline), std::future_status::ready) << "the mix waits for the player: a deadlock";
  EXPECT_EQ(mix.get(), 0) << "silence this time";
  player.join();
  EXPECT_EQ(core_->playQueue().audioChannel, nullptr);
}

// The pictures' decoder ends first (its pictures were all decoded) while the
// sound's ring is empty for a moment: the channel plays on; only the sound
// decoder's own end makes it play out and the stream's sound count as heard.
TEST_F(NetStreamAudioChannelTest, OnlyTheSoundDecodersEndDrainsTheChannel) {
  MixerChannel* channel = open();
  ASSERT_TRUE(channel);
  core_->lastAudioReadMs = 1500;
  core_->lastAudioFedMs = 4000;
  {
    std::lock_guard<std::mutex> g(engine_->lock);
    engine_->silent = true;
  }
  IosAudioOutput* out = processAudioOutput();
  auto pull = [&] {
    std::lock_guard<std::recursive_mutex> g(out->ownerLock());
    std::vector<uint8_t> buffer(4096);
    return channel->decoder->decompress(buffer.data(), 1024);
  };
  core_->engineListener().reportEnded(MediaSample::kVideoData);
  EXPECT_EQ(pull(), 0);
  EXPECT_FALSE(channel->block->complete) << "the sound has not ended";
  EXPECT_EQ(core_->lastAudioReadMs, 1500);
  core_->engineListener().reportEnded(MediaSample::kAudioData);
  EXPECT_EQ(pull(), 0);
  EXPECT_TRUE(channel->block->complete) << "the channel plays out what it holds";
  EXPECT_EQ(core_->lastAudioReadMs, 4000) << "the sound counts as played to its last message";
}

/// A connected server connection that takes the stream's channels.
class MovedToLink final : public NetStreamConnection {
 public:
  const char* url() const override { return "rtmp://127.0.0.1/vod"; }
  bool isConnected() const override { return true; }
  bool isNullConnection() const override { return false; }
  uint32_t serverCapabilities() const override { return 0x20; }
  void queueControlMessage(const uint8_t*, uint32_t) override {}
  void wakeConnection() override {}
  void scheduleChannel(SendChannel&, int32_t, int32_t) override {}
  void unscheduleChannel(SendChannel&) override {}
  bool onStreamStatus(NetStreamCore&, const StatusEvent&) override { return false; }
  void unlinkStream(NetStreamCore&) override {}
};

// A stream moved to another connection: the output, stopped while only
// this player's sound played (the player paused), starts again.
TEST_F(NetStreamAudioChannelTest, AStreamMovedToAnotherConnectionRestartsThePlayersSound) {
  MixerChannel* channel = open();
  ASSERT_TRUE(channel);
  IosAudioOutput* out = existingAudioOutput();
  ASSERT_TRUE(out && out->isOpen()) << "the channel opened the output";
  out->suspendFor(nullptr);
  ASSERT_FALSE(out->isOpen());
  MovedToLink link;
  core_->reattach(&link);
  EXPECT_TRUE(out->isOpen()) << "the player's sound restarts with the move";
  EXPECT_EQ(core_->connection, &link);
  EXPECT_EQ(core_->streamId, 0u);
  core_->unregisterChannels();
  core_->connection = nullptr;
}

TEST_F(NetStreamAudioChannelTest, TheEngineHearsTheStreamsVolumeTimesThePlayersOnlyWhenItChanges) {
  SoundTransformRecord half;
  half.volume = 50;
  core_->setSoundTransform(half);
  core_->applyVolume(false);
  core_->applyVolume(false);
  EXPECT_EQ(engine_->volumes, (std::vector<int32_t>{50})) << "a repeat without change is not sent";
  core_->applyVolume(true);
  EXPECT_EQ(engine_->volumes, (std::vector<int32_t>{50, 50})) << "forced";
  // The stream's channel mixes with the same transform.
  MixerChannel* channel = open();
  ASSERT_TRUE(channel && channel->transform);
  EXPECT_EQ(channel->transform->volume, 50);
  SoundTransformRecord quiet;
  quiet.volume = 20;
  core_->setSoundTransform(quiet);
  EXPECT_EQ(channel->transform->volume, 20) << "an open channel takes a new transform at once";
}

class MovieLink final : public SwfPlayerLink {
 public:
  bool isContentAborted() const override { return false; }
  void setContentAborted(bool) override {}
};

// Sound targets are display nodes of the collector; the test keeps them on its stack.
class NetStreamSoundTargetTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    core_ = NetStreamCore::create(nullptr, &host_, nullptr, nullptr, nullptr);
    core_->appendBytesMode = true;
    core_->streamFormat().audioCodec = 16;
    core_->outputInfo().format = {44100, 2, 2};
    core_->playQueue().setBufferTime(1000);
  }
  void TearDown() override {
    core_->playQueue().releaseAudioChannel();
    closeProcessAudioOutput();
    core_.reset();
    test::TestGCFixture::TearDown();
  }
  PcmCapture capture_;
  ChannelHost host_;
  std::unique_ptr<NetStreamCore> core_;
};

TEST_F(NetStreamSoundTargetTest, TheChannelFollowsItsFirstSoundTargetsMovie) {
  MovieLink link;
  SwfContent movie(&link);
  movie.soundState().transform.volume = 30;
  DisplayNode* clip = DisplayNode::create(gc());
  clip->setTimeline(&movie, false);
  core_->playQueue().openAudioChannel();
  MixerChannel* channel = core_->playQueue().audioChannel;
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->owner, nullptr) << "without a target the stream is the player's own sound";
  core_->attachSoundTarget(clip, nullptr, true);
  ASSERT_TRUE(channel->owner);
  EXPECT_EQ(channel->ownerTransform.volume, 30);
  movie.soundState().transform.volume = 60;
  EXPECT_EQ(channel->owner->nestedTransform().volume, 60) << "read afresh each frame";
  core_->detachSoundTarget(clip);
  EXPECT_EQ(channel->owner, nullptr);
  clip->setTimeline(nullptr, false);
}

}  // namespace
}  // namespace qz::media
