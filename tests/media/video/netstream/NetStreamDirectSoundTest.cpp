// A stream without a buffer (direct mode) plays its sound through a
// streaming sound of the sound path, not through the decoding engine: the
// feeder hands it every audio message, its output plays ffmpeg's decode of
// the clip's sound, the stream's clock follows its position, and leaving
// direct mode drops it. An engine double stands in for the decode threads
// and a recording output for the streaming sound's device.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/codecs/StreamAudioDecoder.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamWorld.h"
#include "media/video/netstream/RtmpStreamSource.h"
#include "vm/core/ScriptValue.h"

namespace qz::media::netstream_test {
namespace {

/// The streaming sound's device: keeps what it is given to play; a node
/// counts as played when the test says so.
class RecordingSoundOutput final : public StreamAudioOutput {
 public:
  bool open() override { return true; }
  void flush() override {
    std::lock_guard<std::mutex> hold(lock_);
    queued_.clear();
    ++flushes;
  }
  void close() override {}
  void pause() override { paused_ = true; }
  void resume() override { paused_ = false; }
  bool isPaused() const override { return paused_; }
  void queueBuffer(PcmNode* node) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      bytes_.insert(bytes_.end(), node->data.begin(), node->data.begin() + std::max(node->bytes, 0));
      if (!playAtOnce) {
        queued_.push_back(node);
        return;
      }
    }
    node->owner->nodeDone(node);
  }
  /// The device has played the oldest node it holds; false with none.
  bool playOne() {
    PcmNode* node;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (queued_.empty()) return false;
      node = queued_.front();
      queued_.pop_front();
    }
    node->owner->nodeDone(node);
    return true;
  }
  std::vector<int16_t> samples() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<int16_t> s(bytes_.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), bytes_.data(), s.size() * 2);
    return s;
  }
  int flushes = 0;
  /// A device that keeps up: each node plays as it comes, nothing piles up.
  bool playAtOnce = false;

 private:
  std::mutex lock_;
  std::atomic<bool> paused_{false};
  std::vector<uint8_t> bytes_;
  std::deque<PcmNode*> queued_;
};

class NetStreamDirectSoundTest : public ::testing::Test {
 protected:
  NetStreamDirectSoundTest() {
    w.host.streamingSounds = [this](NetStreamCore&) {
      auto out = std::make_unique<RecordingSoundOutput>();
      output = out.get();
      out->playAtOnce = playAtOnce;
      ++soundsMade;
      return std::make_unique<StreamAudioDecoder>(std::move(out), [this] { return uint32_t(w.host.clock); });
    };
    w.core->playStarted = true;  // A server stream whose play was answered.
    w.core->appendBytesMode = false;
  }

  /// One second at 10 pictures a second: H.263 and SWF ADPCM at 22050 Hz mono.
  std::vector<std::unique_ptr<RtmpMessage>> clip() {
    EXPECT_TRUE(w.clips.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                            "sine=frequency=440:sample_rate=22050 -t 1 -c:v flv -c:a adpcm_swf " +
                            w.clips.path("direct.flv")));
    return flvMessages(w.clips.read("direct.flv"));
  }

  /// One second of pictures and of two tones (440 Hz left, 660 Hz right) at
  /// `rate` Hz, AAC at 96 kb/s with `encoderOptions`, in `name`.flv.
  void makeToneAac(const std::string& name, int rate, const std::string& encoderOptions) {
    ASSERT_TRUE(w.clips.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                            "'aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=" +
                            std::to_string(rate) + "' -t 1 -c:v flv -c:a aac " + encoderOptions + "-b:a 96k " +
                            w.clips.path(name + ".flv")));
  }

  /// ffmpeg's decode of `name`.flv to 16-bit samples, `options` choosing
  /// the channels and rate.
  void ffmpegSamples(const std::string& name, const std::string& options, std::vector<int16_t>* samples) {
    ASSERT_TRUE(w.clips.run("ffmpeg -v error -y -i " + w.clips.path(name + ".flv") + " -f s16le " + options + " " +
                            w.clips.path(name + ".raw")));
    const std::vector<uint8_t> raw = w.clips.read(name + ".raw");
    samples->resize(raw.size() / 2);
    if (!samples->empty()) std::memcpy(samples->data(), raw.data(), samples->size() * 2);
  }

  /// Plays `messages` from the direct queue until the feeder has taken all.
  void playDirect(std::vector<std::unique_ptr<RtmpMessage>>& messages) {
    w.play();
    for (auto& m : messages)
      if (m->type() == 8 || m->type() == 9) w.core->queueDirect(std::move(m));
    ASSERT_TRUE(w.core->directMode());
    for (int i = 0; i < 3 && !w.core->engine; ++i) (void)w.tick(40);
    ASSERT_NE(w.core->engine, nullptr);
    NetStreamCore& c = *w.core;
    EXPECT_TRUE(w.host.lastEngine->waitUntil([&] {
      ScopedCriticalSection hold(c.directQueue().lock);
      return !c.directQueue().head(MessageChannel::kAudio) && !c.directQueue().head(MessageChannel::kVideo);
    })) << "the feeder did not take the direct queue";
  }

  NetStreamWorld w{0};
  RecordingSoundOutput* output = nullptr;  ///< Owned by the streaming sound.
  int soundsMade = 0;
  bool playAtOnce = false;  ///< For the outputs made from now on.
};

TEST_F(NetStreamDirectSoundTest, TheSoundGoesToTheStreamingSoundAndPlaysFfmpegsDecode) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip();
  size_t audioTags = 0;
  for (const auto& m : messages) audioTags += m->type() == 8;
  ASSERT_GT(audioTags, 5u);
  playDirect(messages);
  ASSERT_EQ(soundsMade, 1);
  ASSERT_NE(output, nullptr);
  // Not one sound sample reached the engine; the pictures did.
  EXPECT_EQ(w.host.lastEngine->audioSamples(), 0u);
  EXPECT_EQ(w.host.lastEngine->opened.audioCodec, 16) << "the engine still knows the stream's sound";
  // What the streaming sound's device was given is ffmpeg's decode.
  std::vector<int16_t> want;
  ASSERT_NO_FATAL_FAILURE(ffmpegSamples("direct", "-ac 1", &want));
  const std::vector<int16_t> got = output->samples();
  // The second of sound, sample for sample (the encoder's padding of the
  // last packet after it is near silence).
  ASSERT_GE(got.size(), 22050u) << "the whole sound";
  ASSERT_LE(got.size(), want.size()) << "the sound once";
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "the streaming sound decodes as ffmpeg does";
  // What it holds is the stream's live delay.
  EXPECT_GT(w.core->streamingSoundBufferedMs(), 500);
}

// AAC without a buffer: the streaming sound decodes it through the
// platform's AAC decoder (the one MP4's AAC plays through), 44.1 kHz stereo,
// sample for sample as ffmpeg decodes the file (the same decoder and
// resampler: no difference at all). The device keeps up, as with a live
// stream that arrives at its pace: a backlog would be played faster.
TEST_F(NetStreamDirectSoundTest, AacPlaysFfmpegsDecode) {
  playAtOnce = true;
  ASSERT_NO_FATAL_FAILURE(makeToneAac("direct-aac", 48000, ""));
  std::vector<std::unique_ptr<RtmpMessage>> messages = flvMessages(w.clips.read("direct-aac.flv"));
  playDirect(messages);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(w.host.lastEngine->audioSamples(), 0u);
  std::vector<int16_t> want;
  ASSERT_NO_FATAL_FAILURE(ffmpegSamples("direct-aac", "-ac 2 -ar 44100", &want));
  const std::vector<int16_t> got = output->samples();
  // All but what the resampler holds at the end (48 kHz to 44.1 kHz).
  ASSERT_GE(got.size() + 2 * 64, want.size()) << "the whole sound";
  ASSERT_LE(got.size(), want.size()) << "the sound once";
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "the streaming sound decodes as ffmpeg does";
  EXPECT_GT(*std::max_element(got.begin(), got.end()), 10000) << "the tones, not silence";
}

// The empty audio message that ends a live stream's sound (its publisher
// detached the microphone) lets the resampler give up what it holds: the
// streaming sound's device gets ffmpeg's decode to its last frame.
TEST_F(NetStreamDirectSoundTest, AnEmptyAudioMessagePlaysAacToItsLastFrame) {
  playAtOnce = true;
  ASSERT_NO_FATAL_FAILURE(makeToneAac("end-aac", 48000, ""));
  std::vector<std::unique_ptr<RtmpMessage>> messages = flvMessages(w.clips.read("end-aac.flv"));
  uint32_t last = 0;
  for (const auto& m : messages)
    if (m->type() == 8) last = std::max(last, m->timestamp());
  messages.push_back(RtmpMessage::create(8, 0, last + 21));
  playDirect(messages);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(w.host.lastEngine->audioSamples(), 0u);
  EXPECT_TRUE(w.core->activeStreamingSound()->ended());
  std::vector<int16_t> want;
  ASSERT_NO_FATAL_FAILURE(ffmpegSamples("end-aac", "-ac 2 -ar 44100", &want));
  const std::vector<int16_t> got = output->samples();
  ASSERT_EQ(got.size(), want.size()) << "the whole sound, once";
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "the streaming sound decodes as ffmpeg does";
}

// A buffer for a while, then none again, in the middle of an AAC stream: the
// server sends no new sequence header, and the new streaming sound starts
// from the one the feeder kept. Its first frame lacks the overlap of the
// frame before; from the second on the samples are ffmpeg's.
TEST_F(NetStreamDirectSoundTest, ANewStreamingSoundStartsFromTheKeptAacHeader) {
  playAtOnce = true;
  ASSERT_NO_FATAL_FAILURE(makeToneAac("restart-aac", 44100, "-aac_pns 0 "));
  std::vector<std::unique_ptr<RtmpMessage>> messages = flvMessages(w.clips.read("restart-aac.flv"));
  std::vector<std::unique_ptr<RtmpMessage>> first, later;
  size_t audio = 0;
  for (auto& m : messages) {
    const bool after = m->type() == 8 && ++audio > 11;  // after the header and ten frames
    (after ? later : first).push_back(std::move(m));
  }
  ASSERT_GT(later.size(), 20u);
  playDirect(first);
  ASSERT_EQ(soundsMade, 1);
  ASSERT_EQ(output->samples().size(), 10u * 1024 * 2);
  w.core->setBufferTime(1000);
  for (int i = 0; i < 3 && w.core->streamingSound; ++i) (void)w.tick(40);
  ASSERT_EQ(w.core->streamingSound, nullptr);
  output = nullptr;
  w.core->setBufferTime(0);
  for (int i = 0; i < 3 && !w.core->streamingSound; ++i) (void)w.tick(40);
  ASSERT_EQ(soundsMade, 2);
  for (auto& m : later) w.core->queueDirect(std::move(m));
  NetStreamCore& c = *w.core;
  EXPECT_TRUE(w.host.lastEngine->waitUntil([&] {
    ScopedCriticalSection hold(c.directQueue().lock);
    return !c.directQueue().head(MessageChannel::kAudio);
  })) << "the feeder did not take the direct queue";
  std::vector<int16_t> want;
  ASSERT_NO_FATAL_FAILURE(ffmpegSamples("restart-aac", "-ac 2", &want));
  const std::vector<int16_t> got = output->samples();
  ASSERT_EQ(got.size(), later.size() * 1024 * 2) << "every frame after the restart";
  EXPECT_TRUE(std::equal(got.begin() + 2048, got.end(), want.begin() + 11 * 2048));
}

TEST_F(NetStreamDirectSoundTest, TheClockFollowsTheStreamingSoundAndABufferDropsIt) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip();
  playDirect(messages);
  ASSERT_NE(output, nullptr);
  StreamAudioDecoder* sound = w.core->activeStreamingSound();
  ASSERT_NE(sound, nullptr);
  // The device plays node after node; the stream's time is the sound's
  // position, as the clock moves on.
  int played = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(output->playOne());
    ++played;
    (void)w.tick(40);
    ASSERT_TRUE(w.core->streamingSoundPlaying()) << "node " << played;
    EXPECT_EQ(w.core->streamClock(), sound->currentTime()) << "node " << played;
  }
  EXPECT_GT(sound->currentTime(), 0);
  // A buffer time: the stream plays buffered again, without the streaming sound.
  w.core->setBufferTime(1000);
  EXPECT_FALSE(w.core->directMode());
  for (int i = 0; i < 3 && w.core->streamingSound; ++i) (void)w.tick(40);
  EXPECT_EQ(w.core->streamingSound, nullptr);
  output = nullptr;
}

// Pausing a live stream without a buffer empties its direct queue and hands
// the streaming sound the empty message that ends what it holds; the same
// streaming sound stays for the unpause.
TEST_F(NetStreamDirectSoundTest, APauseEndsTheStreamingSoundsInput) {
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip();
  auto* source = new RtmpStreamSource(*w.core, nullptr);
  w.core->streamSource = source;  // The core owns it.
  playDirect(messages);
  StreamAudioDecoder* sound = w.core->activeStreamingSound();
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->ended());
  // Sound that came after the feeder's last pass waits in the direct queue.
  std::unique_ptr<RtmpMessage> late = RtmpMessage::create(8, 2, 2000);
  late->payload()[0] = 0x22;  // SWF ADPCM, 11 kHz, 16-bit mono.
  {
    ScopedCriticalSection hold(w.core->directQueue().lock);
    (void)w.core->directQueue().insert(std::move(late));
  }
  StreamRequest pause;
  pause.name = "pause";
  pause.count = 4;
  pause.args[3] = kTrueValue;
  EXPECT_FALSE(source->pause(pause)) << "the server hears the pause";
  EXPECT_TRUE(w.core->paused);
  EXPECT_EQ(w.core->activeStreamingSound(), sound);
  EXPECT_TRUE(sound->ended()) << "the empty message ended its input";
  ScopedCriticalSection hold(w.core->directQueue().lock);
  EXPECT_EQ(w.core->directQueue().head(MessageChannel::kAudio), nullptr);
}

// NetStream.useJitterBuffer is the streaming sound's: its flag, or a
// telephony stream's jitter buffer; without a streaming sound it is false
// and setting it does nothing.
TEST_F(NetStreamDirectSoundTest, TheJitterBufferFlagIsTheStreamingSounds) {
  EXPECT_FALSE(w.core->useJitterBuffer());
  w.core->setUseJitterBuffer(true);
  EXPECT_FALSE(w.core->useJitterBuffer()) << "no streaming sound yet";
  std::vector<std::unique_ptr<RtmpMessage>> messages = clip();
  playDirect(messages);
  ASSERT_NE(w.core->activeStreamingSound(), nullptr);
  EXPECT_FALSE(w.core->useJitterBuffer()) << "SWF ADPCM";
  w.core->setUseJitterBuffer(true);
  EXPECT_TRUE(w.core->useJitterBuffer());
  w.core->setUseJitterBuffer(false);
  EXPECT_FALSE(w.core->useJitterBuffer());
  // A G.711 packet (A-law, 16-bit mono) that the sound path keeps as it is
  // (its player's setting turns transcoding to PCM off): the jitter buffer,
  // flag or not.
  {
    ScopedCriticalSection holdDirect(w.core->directQueue().lock);
    w.core->activeStreamingSound()->setTranscode(false);
  }
  std::unique_ptr<RtmpMessage> alaw = RtmpMessage::create(8, 161, 3000);
  alaw->payload()[0] = 0x72;
  std::memset(alaw->payload() + 1, 0xD5, 160);
  {
    ScopedCriticalSection holdDirect(w.core->directQueue().lock);
    ScopedCriticalSection holdPlay(w.core->playQueue().lock);
    w.core->feedStreamingSound(*alaw);
  }
  EXPECT_TRUE(w.core->useJitterBuffer());
}

}  // namespace
}  // namespace qz::media::netstream_test
