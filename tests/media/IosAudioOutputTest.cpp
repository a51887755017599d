// The output device: its open and close, its threads, and the path without
// threads after a failed open.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "platform/audiotoolbox/AudioQueue.h"
#include "platform/avfoundation/AudioSession.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

using testing::PcmCapture;

class IosAudioOutputTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    test::TestHeapFixture::SetUp();
    device_ = std::make_unique<IosAudioOutput>();
    device_->attach(&lock_);
    // A 44.1 kHz 16-bit stereo ramp, sample-exact through an identity mix.
    for (int i = 0; i < 6000; ++i) {
      int16_t l = int16_t(i * 5), r = int16_t(-i * 3);
      for (int16_t v : {l, r}) {
        bytes_.push_back(uint8_t(v & 0xff));
        bytes_.push_back(uint8_t((uint16_t(v) >> 8) & 0xff));
      }
    }
    block_.format = (format::kPcmLittleEndian << 4) | 0xF;
    block_.data = bytes_.data();
    block_.length = int32_t(bytes_.size());
    block_.sampleCount = 6000;
    block_.complete = 1;
  }
  void TearDown() override {
    device_->stopAllChannels();
    device_->close();
    device_.reset();
    for (MixerChannel* ch : channels_) ch->release();
    test::TestHeapFixture::TearDown();
  }
  MixerChannel* channel() {
    auto* ch = new MixerChannel(nullptr, nullptr);
    ch->block = &block_;
    ch->retain();
    channels_.push_back(ch);
    return ch;
  }

  std::optional<PcmCapture> capture_;  ///< Outlives the device's close.
  std::recursive_mutex lock_;
  std::unique_ptr<IosAudioOutput> device_;
  std::vector<uint8_t> bytes_;
  SoundBlock block_;
  std::vector<MixerChannel*> channels_;
};

TEST_F(IosAudioOutputTest, WithoutAPcmDeviceNothingOpens) {
  ASSERT_EQ(platform::pcmOutputDevice(), nullptr);
  EXPECT_EQ(device_->addChannel(channel(), 10), 0);
  EXPECT_FALSE(device_->isOpen());
  EXPECT_FALSE(device_->threadsRunning());
  EXPECT_EQ(device_->failureCode(), 0) << "no device is not a failed open";
}

TEST_F(IosAudioOutputTest, ADeviceWithItsOwnThreadGetsBothThreadsAndCloseEndsThem) {
  PcmCapture& capture = capture_.emplace();
  capture.pacedByHost_ = false;
  ASSERT_EQ(device_->addChannel(channel(), 10), 1);
  EXPECT_TRUE(device_->isOpen());
  EXPECT_TRUE(device_->threadsRunning());
  // The device's own pulls: whatever the threads have queued by then, the
  // device is never starved of bytes.
  capture.pump(4096);
  EXPECT_EQ(capture.played.size(), 4096u * 4);
  auto start = std::chrono::steady_clock::now();
  device_->close();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(device_->threadsRunning());
  EXPECT_FALSE(device_->isOpen());
  EXPECT_LT(took, std::chrono::milliseconds(2000)) << "threads blocked on their events end at once";
}

TEST_F(IosAudioOutputTest, AnOpenAfterAFailedOneIsFedWithoutThreads) {
  PcmCapture& capture = capture_.emplace();
  capture.pacedByHost_ = false;
  capture.failStarts = 1;
  EXPECT_EQ(device_->addChannel(channel(), 10), 0) << "the queue did not start";
  EXPECT_NE(device_->failureCode(), 0);
  EXPECT_FALSE(device_->isOpen());

  ASSERT_EQ(device_->addChannel(channel(), 10), 1);
  EXPECT_TRUE(device_->isOpen());
  EXPECT_FALSE(device_->threadsRunning()) << "the open after a failure starts no thread";
  // Played buffers are refilled by the queue's callback: the whole sound
  // plays after the seven buffers primed at the open.
  capture.pump(7 * 1024 + 6000);
  std::vector<int16_t> got = capture.samples();
  ASSERT_EQ(got.size(), size_t(7 * 1024 + 6000) * 2);
  for (int i = 0; i < 7 * 1024 * 2; ++i) ASSERT_EQ(got[size_t(i)], 0) << i;
  for (int i = 0; i < 6000; ++i) {
    ASSERT_EQ(got[size_t(7 * 1024 + i) * 2], int16_t(i * 5)) << i;
    ASSERT_EQ(got[size_t(7 * 1024 + i) * 2 + 1], int16_t(-i * 3)) << i;
  }
}

TEST_F(IosAudioOutputTest, AQueueBufferThatCannotBeMadeFailsTheOpen) {
  // Three of the eight buffers exist: the open fails (nothing is filled
  // through a buffer that does not exist), and the next open plays.
  PcmCapture& capture = capture_.emplace();
  platform::AudioQueue::failAllocationsAfter(3);
  EXPECT_EQ(device_->addChannel(channel(), 10), 0);
  platform::AudioQueue::failAllocationsAfter(-1);
  EXPECT_FALSE(device_->isOpen());
  EXPECT_NE(device_->failureCode(), 0);
  ASSERT_EQ(device_->addChannel(channel(), 10), 1);
  capture.pump(7 * 1024 + 100);
  std::vector<int16_t> got = capture.samples();
  ASSERT_EQ(got.size(), size_t(7 * 1024 + 100) * 2);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(got[size_t(7 * 1024 + i) * 2], int16_t(i * 5)) << i;
}

// What a channel counts as played follows what the device has played, not
// what the mixer queued ahead of it: the stamp of each buffer is the moment
// its end is heard, so the played count plus the time since the stamp is the
// channel's sound heard so far, to the millisecond, as the device pulls
// buffer after buffer (the open primes seven before the channel joins the mix).
// A device that holds a buffer of its own (a window's sound card, 1024
// frames) makes the sound heard that much later, and the count follows.
TEST_F(IosAudioOutputTest, APlayedCountAndItsStampGiveTheSoundHeardSoFar) {
  for (const int deviceBuffers : {0, 1}) {
    SCOPED_TRACE("device buffers " + std::to_string(deviceBuffers));
    capture_.reset();
    PcmCapture& capture = capture_.emplace();
    capture.heldBytes = uint32_t(deviceBuffers) * 1024 * 4;
    std::vector<uint8_t> bytes(size_t(30 * 1024) * 4, 0x11);
    SoundBlock block;
    block.format = (format::kPcmLittleEndian << 4) | 0xF;
    block.data = bytes.data();
    block.length = int32_t(bytes.size());
    block.sampleCount = 30 * 1024;
    block.complete = 1;
    struct Client final : MixerChannelClient {
      void soundCompleted(MixerChannel&) override {}
    } client;  // A script sound: its mix counts what it gives each buffer.
    MixerChannel* ch = channel();
    ch->block = &block;
    ch->client = &client;
    int64_t nowMs = 5000;
    device_->setClock([&] { return int32_t(nowMs); });
    ASSERT_EQ(device_->addChannel(ch, 10), 1);
    int checked = 0;
    for (int k = 1; k <= 20; ++k) {
      // The device pulls buffer k-1, which ends k buffers after the open.
      nowMs = 5000 + int64_t(k) * 1024 * 1000 / 44100;
      capture.pump(1024);
      std::lock_guard<std::recursive_mutex> g(lock_);
      const double heardMs = double(std::max(k - 7 - deviceBuffers, 0)) * 1024 / 44.1;
      // Below 0 while the channel's first buffer still waits in the queue.
      const double countedMs = std::max(ch->samplesPlayed / 44.1 + double(nowMs - ch->lastReportedTime), 0.0);
      if (ch->samplesPlayed == 0) continue;  // nothing of the channel credited yet
      EXPECT_NEAR(countedMs, heardMs, 1.5) << "after " << k << " buffers";
      ++checked;
    }
    EXPECT_GE(checked, 11);
    device_->stopAllChannels();
    ch->client = nullptr;
    device_->setClock(nullptr);
    device_->close();
  }
}

// The session as the device asks it: a recording host.
class RecordingSession final : public AudioSessionHost {
 public:
  void initializeAudioSession() override { log += "init "; }
  void installRouteChangeListener() override {}
  void storePlaybackMode(int32_t mode) override { log += "mode" + std::to_string(mode) + " "; }
  void storeSpeakerphone(bool on) override { log += std::string(on ? "speaker" : "route") + " "; }
  void setAudioSessionCategory(platform::SessionCategory c) override {
    log += "category" + std::to_string(int(c)) + " ";
  }
  void applyOutputRouteOverride() override { log += "override "; }
  void reactivateSession() override { log += "active "; }
  void addInterruptionListener(InterruptionHandler fn, void* data) override {
    handler = fn;
    handlerData = data;
    log += "listen ";
  }
  void removeInterruptionListener(InterruptionHandler fn, void* data) override {
    if (fn == handler && data == handlerData) handler = nullptr;
    log += "unlisten ";
  }
  std::string log;
  InterruptionHandler handler = nullptr;
  void* handlerData = nullptr;
};

// The playback modes choose their categories once each change (voice with
// the speakerphone choice); an open initialises the session and listens for
// interruptions; the end of one reactivates the session and restarts the
// running queue; close stops listening.
TEST_F(IosAudioOutputTest, PlaybackModesChooseCategoriesAndInterruptionsRestartTheQueue) {
  RecordingSession session;
  setAudioSessionHost(&session);
  using platform::SessionCategory;
  device_->setPlaybackMode(1);
  EXPECT_EQ(session.log, "route mode1 category" + std::to_string(int(SessionCategory::PlayAndRecord)) + " override ");
  session.log.clear();
  device_->setPlaybackMode(1);
  EXPECT_EQ(session.log, "") << "the same mode again makes no session call";
  device_->setUseSpeakerphoneForVoice(true);
  EXPECT_EQ(session.log, "speaker override ");
  session.log.clear();
  device_->setPlaybackMode(2);
  EXPECT_EQ(session.log, "mode2 category" + std::to_string(int(SessionCategory::Ambient)) + " override ");
  device_->setPlaybackMode(0);
  session.log.clear();

  PcmCapture& capture = capture_.emplace();
  ASSERT_EQ(device_->addChannel(channel(), 10), 1);
  EXPECT_EQ(session.log, "init listen mode0 category" + std::to_string(int(SessionCategory::Playback)) + " override ");
  ASSERT_NE(session.handler, nullptr);
  session.log.clear();
  session.handler(session.handlerData, 1);
  EXPECT_EQ(session.log, "") << "the beginning of an interruption changes nothing";
  session.handler(session.handlerData, 0);
  EXPECT_EQ(session.log, "active ") << "the end reactivates the session and restarts the running queue";
  EXPECT_TRUE(device_->isOpen());
  capture.pump(1024);
  EXPECT_EQ(capture.played.size(), 1024u * 4) << "the queue plays on";
  device_->close();
  EXPECT_EQ(session.handler, nullptr) << "a closed device stops listening";
  setAudioSessionHost(nullptr);
}

}  // namespace
}  // namespace qz::media
