// The NetStream's sound through the software mixer: the audio source copies
// an engine's decoded PCM into the mixer's buffers, the stream's audio clock
// advances by exactly what the mixer took and is pulled back to the engine's
// timestamps past 50 ms of drift. The PCM is ffmpeg's decode of an MP3 clip
// ffmpeg made; what the mixer played is written as a WAV file and read back
// by ffprobe.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "media/video/VideoFixtures.h"
#include "media/video/netstream/NetStreamAudioSource.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

using testing::PcmCapture;

constexpr int kPrimed = 7;  // Buffers the output fills at open, before the channel is linked.
constexpr uint32_t kPcm44Stereo16 = 0xF;

/// An engine's decoded sound as the PCM ring hands it out: chunks of at most
/// 4096 bytes, each stamped with the stream time of its first byte.
struct EngineDouble {
  std::vector<uint8_t> pcm;
  size_t position = 0;
  int32_t startMs = 1000;
  int32_t timeSkewMs = 0;  ///< Added to the stamps (an engine ahead of the count).
  int32_t reads = 0;

  bool read(uint8_t* d, int32_t capacity, int32_t& produced, int32_t& timeMs) {
    ++reads;
    size_t n = std::min<size_t>({size_t(capacity), pcm.size() - position, 4096});
    n -= n % 4;
    if (n) std::memcpy(d, pcm.data() + position, n);
    produced = int32_t(n);
    timeMs = n ? startMs + int32_t(position / 4 * 1000 / 44100) + timeSkewMs : 0;
    position += n;
    return n > 0;
  }
};

/// The stream the source pulls for: the core's and the playback queue's
/// fields the pull reads and writes.
class StreamDouble final : public AudioPullHost {
 public:
  UnwindableLock& stateLock() override { return lock; }
  bool hasEngine() const override { return engine != nullptr; }
  bool pullSuspended() const override { return paused || positionReset || resyncRequested; }
  uint32_t decodedPcmFormat() const override { return pcmFormat; }
  bool readEngineAudio(uint8_t* d, int32_t capacity, int32_t& produced, int32_t& timeMs) override {
    lastCapacity = capacity;
    return engine->read(d, capacity, produced, timeMs);
  }
  int32_t playerClockMs() const override { return clock; }
  MixerChannel* audioChannel() const override { return channel; }
  uint32_t samplesConsumed() const override { return consumed; }
  void setSamplesConsumed(uint32_t s) override { consumed = s; }
  int32_t clockOffsetMs() const override { return offset; }
  void setClockOffsetMs(int32_t o) override { offset = o; }
  bool startBufferingBelow(int32_t ms) override {
    if (queueBusy || bufferTime == 0 || bufferLength >= ms || ended) return false;
    ++bufferingStarts;
    return true;
  }
  int32_t lastAudioReadMs() const override { return lastRead; }
  void setLastAudioReadMs(int32_t t) override { lastRead = t; }
  void setLastAudioReadWallMs(int32_t t) override { lastReadWall = t; }
  int32_t lastAudioFedMs() const override { return lastFed; }
  bool engineDrained() const override { return drained; }
  bool audioGapMarker() const override { return gapMarker; }
  void requestResync() override { resyncRequested = true; }

  TMutex lock;
  EngineDouble* engine = nullptr;
  MixerChannel* channel = nullptr;
  bool paused = false, positionReset = false, resyncRequested = false;
  uint32_t pcmFormat = kPcm44Stereo16;
  int32_t clock = 5000;
  uint32_t consumed = 0;
  int32_t offset = 1000;  ///< The resync target the channel was opened at.
  int32_t bufferTime = 1000, bufferLength = 800;
  bool ended = false, drained = false, gapMarker = false;
  bool queueBusy = false;  ///< Another thread holds the queue's lock.
  int32_t bufferingStarts = 0;
  int32_t lastRead = 0, lastReadWall = 0, lastFed = 0;
  int32_t lastCapacity = 0;
};

class NetStreamAudioSourceTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    test::TestHeapFixture::SetUp();
    device_ = std::make_unique<IosAudioOutput>();
    device_->attach(&lock_);
    stream_.engine = &engine_;
  }
  void TearDown() override {
    device_->stopAllChannels();
    device_->reap();
    device_->close();
    device_.reset();
    if (channel_) channel_->release();
    test::TestHeapFixture::TearDown();
  }

  /// The stream's channel as the playback queue opens it: a streaming
  /// channel over the stream's format record whose decoder is the source.
  MixerChannel* openChannel(uint32_t fmt) {
    block_.format = fmt;
    block_.sampleCount = INT32_MAX;
    channel_ = new MixerChannel(nullptr, nullptr);
    channel_->retain();
    channel_->block = &block_;
    channel_->pull = [](MixerChannel&) { return true; };
    channel_->decoder = std::make_unique<NetStreamAudioSource>(&stream_);
    stream_.channel = channel_;
    return channel_;
  }

  /// Buffers of 1024 frames, as the output's clock would take them.
  void play(int buffers) {
    for (int i = 0; i < buffers; ++i) capture_.pump(1024);
  }

  VideoFixtures files_;
  PcmCapture capture_;
  std::recursive_mutex lock_;
  std::unique_ptr<IosAudioOutput> device_;
  EngineDouble engine_;
  StreamDouble stream_;
  SoundBlock block_;
  MixerChannel* channel_ = nullptr;
};

std::vector<int16_t> samplesOf(const std::vector<uint8_t>& bytes, size_t fromByte) {
  std::vector<int16_t> s((bytes.size() - std::min(fromByte, bytes.size())) / 2);
  if (!s.empty()) std::memcpy(s.data(), bytes.data() + fromByte, s.size() * 2);
  return s;
}

TEST_F(NetStreamAudioSourceTest, TheMixerPlaysTheDecodedClipAndTheClockFollowsWhatItTook) {
  // Two seconds of a two-tone MP3, decoded by ffmpeg: the PCM the engine holds.
  ASSERT_TRUE(files_.run("ffmpeg -nostdin -y -f lavfi -i 'sine=frequency=440:duration=2' -f lavfi -i "
                         "'sine=frequency=660:duration=2' -filter_complex amerge -ar 44100 -c:a libmp3lame -b:a 128k " +
                         files_.path("clip.mp3")));
  ASSERT_TRUE(files_.run("ffmpeg -nostdin -y -i " + files_.path("clip.mp3") + " -f s16le -ac 2 -ar 44100 " +
                         files_.path("ref.raw")));
  engine_.pcm = files_.read("ref.raw");
  ASSERT_GT(engine_.pcm.size(), 44100u * 4);
  const size_t total = engine_.pcm.size() / 4;

  ASSERT_EQ(device_->addChannel(openChannel(kPcm44Stereo16), 10), 1);
  const int buffers = kPrimed + int(total / 1024) + 4;
  play(buffers);
  ASSERT_TRUE(capture_.writeWav(files_.path("played.wav")));

  // The clock: every frame the mixer took counted once, at the engine's times.
  EXPECT_EQ(stream_.consumed, total);
  EXPECT_EQ(stream_.offset, 1000) << "the stamps and the count agree: no correction";
  EXPECT_EQ(stream_.lastCapacity, 4096) << "1024 frames of 16-bit stereo ask for 4096 bytes";
  EXPECT_NEAR(double(NetStreamAudioSource::clockMs(stream_.consumed, stream_.offset)), 1000.0 + total * 1000.0 / 44100,
              1.0);

  // The sound: after the primed silence and the channel's fade-in buffer,
  // exactly ffmpeg's decode; then silence once the engine has no more.
  std::vector<int16_t> played = samplesOf(capture_.played, size_t(kPrimed) * 4096);
  std::vector<int16_t> ref = samplesOf(engine_.pcm, 0);
  ASSERT_GE(played.size(), ref.size());
  size_t mismatches = 0;
  for (size_t i = 2048; i < ref.size(); ++i) mismatches += played[i] != ref[i];
  EXPECT_EQ(mismatches, 0u);
  for (size_t i = ref.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << "at " << i;

  // ffprobe reads the written file as the 44.1 kHz stereo sound it is.
  std::string probe = files_.output("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 " +
                                    files_.path("played.wav"));
  EXPECT_EQ(probe, "44100,2\n");
  // The level ffmpeg measures on the played file is the clip's own.
  auto rms = [&](const std::string& file) {
    std::string out = files_.output("ffmpeg -nostdin -v error -i " + files_.path(file) +
                                    " -af astats=measure_overall=RMS_level:measure_perchannel=0,"
                                    "ametadata=print:key=lavfi.astats.Overall.RMS_level:file=- -f null -");
    size_t at = out.rfind('=');
    return at == std::string::npos ? 0.0 : std::stod(out.substr(at + 1));
  };
  ASSERT_TRUE(files_.run("ffmpeg -nostdin -y -v error -f s16le -ac 2 -ar 44100 -i " + files_.path("ref.raw") + " " +
                         files_.path("ref.wav")));
  ASSERT_TRUE(files_.run("ffmpeg -nostdin -y -v error -ss " + std::to_string(kPrimed * 1024 / 44100.0) + " -t " +
                         std::to_string(total / 44100.0) + " -i " + files_.path("played.wav") + " " +
                         files_.path("cut.wav")));
  EXPECT_NEAR(rms("cut.wav"), rms("ref.wav"), 0.5);
}

TEST_F(NetStreamAudioSourceTest, AnEngineAheadOfTheCountPullsTheClockForwardPastFiftyMs) {
  engine_.pcm.assign(44100 * 4, 0);
  ASSERT_EQ(device_->addChannel(openChannel(kPcm44Stereo16), 10), 1);
  play(kPrimed + 10);
  ASSERT_EQ(stream_.offset, 1000);
  engine_.timeSkewMs = 40;
  play(5);
  EXPECT_EQ(stream_.offset, 1000) << "40 ms is within the tolerance";
  engine_.timeSkewMs = 100;
  play(1);
  int64_t clock = NetStreamAudioSource::clockMs(stream_.consumed, stream_.offset);
  int32_t engineNow = stream_.lastRead + int32_t(1024 * 1000 / 44100);
  EXPECT_GE(stream_.offset, 1099);
  EXPECT_NEAR(double(clock), double(engineNow), 2.0) << "the clock stands at the engine's time again";
}

TEST_F(NetStreamAudioSourceTest, APausedStreamPullsNothingAndTheMixerPlaysSilence) {
  engine_.pcm.assign(44100 * 4, 0x40);
  stream_.paused = true;
  ASSERT_EQ(device_->addChannel(openChannel(kPcm44Stereo16), 10), 1);
  play(kPrimed + 4);
  EXPECT_EQ(engine_.reads, 0);
  EXPECT_EQ(stream_.consumed, 0u);
  for (int16_t s : capture_.samples()) ASSERT_EQ(s, 0);
}

// What the pull asks and counts for each channel format (the mixer's request
// in the channel's own frames).
struct FormatRow {
  uint32_t format;
  int32_t frames;
  int32_t capacity;     ///< Bytes asked of the engine.
  uint32_t advance44;   ///< Samples consumed after all of them came.
};

class PullFormatTest : public ::testing::TestWithParam<FormatRow> {};

TEST_P(PullFormatTest, FramesAskedAndCountedAt44k) {
  const FormatRow& row = GetParam();
  EngineDouble engine;
  engine.pcm.assign(size_t(row.capacity) * 2, 0x80);
  StreamDouble stream;
  stream.engine = &engine;
  SoundBlock block;
  block.format = row.format;
  MixerChannel channel(nullptr, nullptr);
  channel.block = &block;
  stream.channel = &channel;
  NetStreamAudioSource source(&stream);
  std::vector<uint8_t> out(size_t(row.capacity));
  EXPECT_EQ(source.decompress(out.data(), row.frames), row.frames);
  EXPECT_EQ(stream.lastCapacity, row.capacity);
  EXPECT_EQ(stream.consumed, row.advance44);
}

INSTANTIATE_TEST_SUITE_P(Formats, PullFormatTest,
                         ::testing::Values(FormatRow{0xF, 1024, 4096, 1024},  // 16-bit stereo 44.1 kHz
                                           FormatRow{0x4, 512, 512, 2048},    // 8-bit mono 11025 Hz
                                           FormatRow{0x3, 256, 1024, 2048},   // 16-bit stereo 5.5 kHz
                                           FormatRow{0x9, 100, 200, 200}));   // 8-bit stereo 22 kHz

struct DriftRow {
  int32_t engineMs;
  int32_t expectOffset;
};

class DriftTest : public ::testing::TestWithParam<DriftRow> {};

TEST_P(DriftTest, OnlyMoreThanFiftyMsMovesTheOffset) {
  // The count stands at exactly 2000 ms (88200 samples from an offset of 0).
  uint32_t s = 88200;
  int32_t o = 0;
  NetStreamAudioSource::advanceClock(s, o, GetParam().engineMs, 0, 0xF);
  EXPECT_EQ(o, GetParam().expectOffset);
}

INSTANTIATE_TEST_SUITE_P(Drift, DriftTest,
                         ::testing::Values(DriftRow{2060, 60}, DriftRow{2040, 0}, DriftRow{1940, -60},
                                           DriftRow{1950, 0}, DriftRow{2051, 51},
                                           DriftRow{0, 0}));  // no engine time: no correction

TEST(AudioClockWrapTest, AfterOneHourTheCountWrapsAndTheClockStaysPut) {
  uint32_t s = NetStreamAudioSource::kWrapSamples - 100;
  int32_t o = 250;
  // The clock the count would give without a wrap.
  int64_t unwrapped = (int64_t(s) + 1024) * 10 / 441 + o;
  uint32_t lowered = NetStreamAudioSource::advanceClock(s, o, 0, 1024, 0xF);
  EXPECT_EQ(lowered, NetStreamAudioSource::kWrapSamples);
  EXPECT_EQ(s, 924u);
  EXPECT_EQ(o, 250 + 3600000);
  EXPECT_EQ(NetStreamAudioSource::clockMs(s, o), unwrapped);
}

TEST_F(NetStreamAudioSourceTest, TheWrapLowersTheChannelsPlayedCountToo) {
  engine_.pcm.assign(4096, 0);
  openChannel(kPcm44Stereo16);
  channel_->samplesPlayed = int32_t(NetStreamAudioSource::kWrapSamples) - 10;
  stream_.consumed = NetStreamAudioSource::kWrapSamples - 10;
  engine_.startMs = int32_t(NetStreamAudioSource::clockMs(stream_.consumed, stream_.offset));
  std::vector<uint8_t> out(4096);
  ASSERT_EQ(channel_->decoder->decompress(out.data(), 1024), 1024);
  EXPECT_EQ(stream_.consumed, 1014u);
  EXPECT_EQ(channel_->samplesPlayed, -10) << "lowered by the hour; the mixer adds what it plays";
  EXPECT_EQ(stream_.offset, 1000 + 3600000);
}

TEST_F(NetStreamAudioSourceTest, AStarvedPullWhileDataIsExpectedStartsBufferingAndAResync) {
  engine_.pcm.clear();
  openChannel(kPcm44Stereo16);
  std::vector<uint8_t> out(4096);
  // Before any sound flowed, an empty engine is only a start.
  EXPECT_EQ(channel_->decoder->decompress(out.data(), 1024), 0);
  EXPECT_EQ(stream_.bufferingStarts, 0);
  stream_.lastRead = 3000;
  stream_.bufferLength = 150;
  EXPECT_EQ(channel_->decoder->decompress(out.data(), 1024), 0);
  EXPECT_EQ(stream_.bufferingStarts, 1);
  EXPECT_EQ(block_.buffering, 1) << "refill requested";
  EXPECT_TRUE(stream_.resyncRequested);
  // With a resync pending the pull stays silent.
  EXPECT_EQ(channel_->decoder->decompress(out.data(), 1024), 0);
  EXPECT_EQ(stream_.bufferingStarts, 1);
}

TEST_F(NetStreamAudioSourceTest, AGapMarkerAnEndedQueueOrABusyQueueDoNotMakeTheStreamBuffer) {
  engine_.pcm.clear();
  openChannel(kPcm44Stereo16);
  stream_.lastRead = 3000;
  stream_.bufferLength = 10;
  std::vector<uint8_t> out(4096);
  stream_.gapMarker = true;
  channel_->decoder->decompress(out.data(), 1024);
  stream_.gapMarker = false;
  stream_.ended = true;
  channel_->decoder->decompress(out.data(), 1024);
  stream_.ended = false;
  stream_.bufferTime = 0;
  channel_->decoder->decompress(out.data(), 1024);
  stream_.bufferTime = 1000;
  stream_.queueBusy = true;
  channel_->decoder->decompress(out.data(), 1024);
  EXPECT_EQ(stream_.bufferingStarts, 0);
  EXPECT_FALSE(stream_.resyncRequested);
}

TEST_F(NetStreamAudioSourceTest, ADrainedEngineLetsTheChannelPlayOutAndMarksTheAudioAsPlayed) {
  engine_.pcm.clear();
  openChannel(kPcm44Stereo16);
  stream_.lastRead = 3000;
  stream_.lastFed = 7480;
  stream_.drained = true;
  stream_.ended = true;
  channel_->blockSamplesLeft = 500;
  std::vector<uint8_t> out(4096);
  EXPECT_EQ(channel_->decoder->decompress(out.data(), 1024), 0);
  EXPECT_EQ(block_.complete, 1) << "drain";
  EXPECT_EQ(channel_->blockSamplesLeft, 0) << "read position back to 0";
  EXPECT_EQ(stream_.lastRead, 7480);
  EXPECT_EQ(stream_.bufferingStarts, 0);
}

TEST(NetStreamVolumeTest, TheStreamsTransformThenTheTargetsMovieThenFull) {
  SoundTransformRecord half;
  half.volume = 50;
  int32_t movie = 30;
  EXPECT_EQ(netStreamVolume(&half, &movie, 100), 50);
  EXPECT_EQ(netStreamVolume(nullptr, &movie, 100), 30);
  EXPECT_EQ(netStreamVolume(nullptr, nullptr, 100), 100);
  EXPECT_EQ(netStreamVolume(&half, nullptr, 60), 30);
}

}  // namespace
}  // namespace qz::media
