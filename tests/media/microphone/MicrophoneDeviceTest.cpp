// The microphone device on a virtual clock, fed by WAV files that sox and
// espeak-ng make: settings, gain, activity and silence at their thresholds,
// timestamps, sampleData, and every codec's packets in an FLV that ffmpeg
// decodes, with the signal-to-noise ratio against what was captured.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "media/microphone/MicrophoneTestSupport.h"
#include "media/microphone/VoiceProcessing.h"

namespace qz::media {
namespace {

using namespace qz::media::testing;

struct RateRow {
  const char* codec;
  int32_t request;
  int32_t rate;
  int32_t header;
};

TEST(MicrophoneDeviceTest, RateAndCodecGiveTheHeaderOfTheTable) {
  const RateRow rows[] = {
      {"nellymoser", 1, 5, 0x62},  {"nellymoser", 7, 8, 0x52},   {"nellymoser", 11, 11, 0x66},
      {"nellymoser", 16, 16, 0x42}, {"nellymoser", 20, 22, 0x6A}, {"nellymoser", 48, 44, 0x6E},
      {"speex", 7, 16, 0xB2},       {"speex", 11, 16, 0xB6},      {"speex", 22, 16, 0xBA},
      {"speex", 44, 16, 0xBE},      {"pcma", 7, 8, 0x72},         {"pcmu", 44, 8, 0x82},
  };
  for (const RateRow& r : rows) {
    MicrophoneDevice d(0, "m", 50, false);
    ASSERT_EQ(d.setCodec(r.codec), 0);
    d.setRate(r.request);
    EXPECT_EQ(d.rate(), r.rate) << r.codec << " " << r.request;
    EXPECT_EQ(d.header(), r.header) << r.codec << " " << r.request;
  }
}

TEST(MicrophoneDeviceTest, SettingsAreClampedAndCodecOnlyOnesIgnoredElsewhere) {
  MicrophoneDevice d(0, "m", 50, false);
  EXPECT_EQ(d.codec(), "nellymoser");
  EXPECT_EQ(d.rate(), 8);
  EXPECT_EQ(d.header(), 0x52);
  EXPECT_EQ(d.setCodec("mp3"), 1);
  EXPECT_EQ(d.codec(), "nellymoser");
  d.setFramesPerPacket(5);
  d.setEncodeQuality(2);
  EXPECT_EQ(d.framesPerPacket(), 2);
  EXPECT_EQ(d.encodeQuality(), 6);
  EXPECT_EQ(d.setCodec("SPEEX"), 0);
  EXPECT_EQ(d.codec(), "speex");
  d.setFramesPerPacket(0);
  EXPECT_EQ(d.framesPerPacket(), 1);
  d.setFramesPerPacket(20);
  EXPECT_EQ(d.framesPerPacket(), 8);
  d.setEncodeQuality(11);
  EXPECT_EQ(d.encodeQuality(), 10);
  d.setNoiseSuppressionLevel(5);
  EXPECT_EQ(d.noiseSuppressionLevel(), 0);
  d.setSilenceLevel(150, -1);
  EXPECT_EQ(d.silenceLevel(), 100);
  EXPECT_EQ(d.silenceTimeout(), 2000);
  d.setSilenceLevel(-5, -7);
  EXPECT_EQ(d.silenceLevel(), 0);
  EXPECT_EQ(d.silenceTimeout(), 0);
  d.setGain(0.0005);
  EXPECT_EQ(d.gain(), 0);
  EXPECT_EQ(d.gainFactor(), 0);
  d.setGain(50);
  EXPECT_FLOAT_EQ(d.gainFactor(), 1.0f);
  d.setGain(100);
  EXPECT_FLOAT_EQ(d.gainFactor(), 10.0f);
  d.setUseEchoSuppression(true, false);
  EXPECT_TRUE(d.useEchoSuppression());
  d.setUseEchoSuppression(false, true);
  d.setUseEchoSuppression(true, false);
  EXPECT_FALSE(d.useEchoSuppression()) << "the setting no longer applies once a script chose";
  EXPECT_EQ(d.activityLevelPercent(), -1);
}

class MicrophoneCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { removeDir(dir_); }

  std::string wav(const std::string& name, const std::string& soxArgs) {
    std::string path = dir_ + "/" + name;
    EXPECT_TRUE(run("sox -n " + soxArgs.substr(0, soxArgs.find('|')) + " " + path + " " +
                    soxArgs.substr(soxArgs.find('|') + 1)))
        << soxArgs;
    return path;
  }

  /// Runs the capture for `ms` in frames of 20 ms.
  void capture(MicrophoneDevice& d, int64_t ms) {
    for (int64_t t = 0; t < ms; t += 20) {
      clock_.advance(20);
      d.service();
    }
  }

  std::string dir_;
  VirtualMicClock clock_;
};

// A tone, three seconds of silence, the tone again: the device turns active
// at once, silent after exactly the timeout of quiet (one empty message, one
// change), and active at the next loud packet. Its activity level is the
// tone's mean magnitude against the source's full scale.
TEST_F(MicrophoneCaptureTest, ActivityAndSilenceFollowTheThresholds) {
  std::string path = dir_ + "/tone.wav";
  ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + dir_ + "/a.wav synth 1 sine 440 vol 0.25 && sox -n -r 8000 -c 1 -b 16 " +
                  dir_ + "/b.wav trim 0 3 && sox " + dir_ + "/a.wav " + dir_ + "/b.wav " + dir_ + "/a.wav " + path));
  auto audio = loadWav(path);
  ASSERT_TRUE(audio);
  MicrophoneDevice d(0, "m", 50, false);
  RecordingObject o;
  d.addObject(&o);
  d.useSource(std::make_unique<FileMicrophoneSource>(audio, true));
  d.updateConsumer(0);
  ASSERT_TRUE(d.capturing());
  capture(d, 500);
  EXPECT_FALSE(d.silent());
  EXPECT_EQ(o.activityChanges, 1);
  // Mean magnitude of a sine of amplitude 8191.75: 2/pi of it, 31% of 16384.
  EXPECT_EQ(d.activityLevelPercent(), 31);
  // Packets of 256 samples at 8 kHz, 32 ms apart.
  ASSERT_GE(o.messages.size(), 10u);
  for (size_t i = 1; i < 10; ++i) EXPECT_EQ(o.messages[i].time - o.messages[i - 1].time, 32u) << i;
  size_t loud = o.messages.size();
  capture(d, 1000 + 3000 - 500);
  EXPECT_TRUE(d.silent());
  EXPECT_EQ(o.activityChanges, 2);
  size_t empties = 0;
  uint32_t silentAt = 0;
  for (const SentMessage& m : o.messages)
    if (m.payload.empty()) {
      ++empties;
      silentAt = m.time;
    }
  EXPECT_EQ(empties, 1u);
  // The tone ends at 1000 ms; the quiet has lasted 2000 ms in the packet
  // that ends at 3000 ms (the one of 2976..3008, the tone's last packet
  // held a little quiet).
  const uint32_t start = o.messages.front().time;
  EXPECT_GE(silentAt - start, 2900u);
  EXPECT_LE(silentAt - start, 3000u);
  EXPECT_GT(o.messages.size(), loud);
  capture(d, 300);
  EXPECT_FALSE(d.silent());
  EXPECT_EQ(o.activityChanges, 3);
  d.removeObject(&o);
  EXPECT_FALSE(d.capturing());
  EXPECT_EQ(d.activityLevelPercent(), -1);
}

// Gain 100 (ten times) saturates full-scale samples; the sampleData buffer
// holds the samples as processed, 256 per packet.
TEST_F(MicrophoneCaptureTest, GainSaturatesAndSampleDataHoldsProcessedSamples) {
  std::string path = dir_ + "/square.wav";
  ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + path + " synth 1 square 100 vol 0.9"));
  MicrophoneDevice d(0, "m", 100, false);
  RecordingObject o;
  o.consumers = 0;
  o.sampleData = true;
  d.addObject(&o);
  d.useSource(std::make_unique<FileMicrophoneSource>(loadWav(path), true));
  d.updateConsumer(0);
  capture(d, 200);
  std::vector<int16_t> samples;
  int64_t seen = 0;
  ASSERT_TRUE(d.takeSampleData(samples, seen));
  EXPECT_EQ(samples.size() % 256, 0u);
  EXPECT_EQ(int64_t(samples.size()), seen);
  EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767);
  EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32768);
  EXPECT_EQ(d.activityLevelPercent(), 100);
}

struct CodecRow {
  const char* codec;
  int32_t rate;
  int32_t flvHz;     ///< The rate ffmpeg decodes at.
  double minSnrDb;   ///< Against what the device captured (Speex: its waveform hardly, see below).
};

class MicrophoneCodecTest : public MicrophoneCaptureTest, public ::testing::WithParamInterface<CodecRow> {};

// Speech by espeak-ng through the device: every packet of the codec at its
// rate goes into an FLV that ffmpeg decodes without a warning, and the
// decoded sound lies within the row's signal-to-noise ratio of what was
// captured.
TEST_P(MicrophoneCodecTest, PacketsDecodeInFfmpeg) {
  const CodecRow& row = GetParam();
  std::string speech = dir_ + "/speech.wav";
  ASSERT_TRUE(run("espeak-ng -w " + speech + " 'Seven plus five makes twelve. Nine minus four is five.'"));
  MicrophoneDevice d(0, "m", 50, false);
  ASSERT_EQ(d.setCodec(row.codec), 0);
  d.setRate(row.rate);
  d.setSilenceLevel(0, -1);
  const bool speex = std::string(row.codec) == "speex";
  if (speex) {
    // The codec alone, at the quality ffmpeg's libspeex encoder is given.
    d.setEncodeQuality(8);
    d.setNoiseSuppressionLevel(0);
  }
  RecordingObject o;
  o.sampleData = true;
  d.addObject(&o);
  d.useSource(std::make_unique<FileMicrophoneSource>(loadWav(speech), true));
  d.updateConsumer(0);
  capture(d, 3000);
  std::vector<int16_t> captured;
  int64_t seen = 0;
  ASSERT_TRUE(d.takeSampleData(captured, seen));
  d.removeObject(&o);
  ASSERT_GT(o.messages.size(), 20u);
  EXPECT_EQ(o.messages.front().payload.at(0), uint8_t(d.header()));
  writeFlv(dir_ + "/mic.flv", o.messages);
  std::string err = dir_ + "/err.txt";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel warning -y -i " + dir_ + "/mic.flv -f s16le -ac 1 " + dir_ +
                         "/out.raw 2>" + err).c_str()),
            0);
  std::vector<uint8_t> warnings = fileBytes(err);
  std::string text(warnings.begin(), warnings.end());
  // ffmpeg's note that FLV names no channel layout is its own.
  if (text.rfind("Guessed Channel Layout", 0) == 0) text = text.substr(text.find('\n') + 1);
  EXPECT_TRUE(text.find_first_not_of("\n") == std::string::npos) << text;
  std::string probe = dir_ + "/probe.txt";
  ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 " + dir_ + "/mic.flv > " +
                         probe).c_str()),
            0);
  std::vector<uint8_t> rate = fileBytes(probe);
  EXPECT_EQ(std::atoi(std::string(rate.begin(), rate.end()).c_str()), row.flvHz);
  std::vector<int16_t> decoded = rawSamples(dir_ + "/out.raw");
  size_t lag = 0;
  const double snr = bestSnrDb(captured, decoded, 1024, &lag);
  std::printf("%s at %d kHz: %zu packets, SNR %.1f dB (lag %zu)\n", row.codec, row.rate, o.messages.size(), snr, lag);
  EXPECT_GE(snr, row.minSnrDb);
  if (speex) {
    std::ofstream(dir_ + "/in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(captured.data()), std::streamsize(captured.size() * 2));
    ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -f s16le -ar 16000 -ac 1 -i " + dir_ +
                    "/in.raw -c:a libspeex -cbr_quality 8 -frames_per_packet 2 -f flv " + dir_ + "/theirs.flv && ffmpeg -v error -y -i " +
                    dir_ + "/theirs.flv -f s16le " + dir_ + "/theirs.raw"));
    const double theirs = bestSnrDb(captured, rawSamples(dir_ + "/theirs.raw"), 1024);
    std::printf("ffmpeg's libspeex on the same samples: SNR %.1f dB\n", theirs);
    EXPECT_GE(snr, theirs - 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, MicrophoneCodecTest,
                         ::testing::Values(CodecRow{"nellymoser", 5, 5512, 6}, CodecRow{"nellymoser", 8, 8000, 6},
                                           CodecRow{"nellymoser", 11, 11025, 6}, CodecRow{"nellymoser", 16, 16000, 6},
                                           CodecRow{"nellymoser", 22, 22050, 6}, CodecRow{"nellymoser", 44, 44100, 6},
                                           CodecRow{"pcma", 8, 8000, 30}, CodecRow{"pcmu", 8, 8000, 30},
                                           CodecRow{"speex", 16, 16000, -5}),
                         [](const ::testing::TestParamInfo<CodecRow>& i) {
                           return std::string(i.param.codec) + std::to_string(i.param.rate);
                         });

/// Takes messages on the consumer thread and tells the test.
class WaitingObject final : public MicrophoneConsumer {
 public:
  int32_t consumerCount() const override { return 1; }
  bool wantsSampleData() const override { return false; }
  void deliver(const RtmpMessage& m) override {
    std::lock_guard<std::mutex> g(lock_);
    if (m.dataSize() > 0) times_.push_back(m.timestamp());
    changed_.notify_all();
  }
  void activityChanged() override {}
  /// The first `n` timestamps once there are so many, or what came within
  /// `wait`.
  std::vector<uint32_t> waitFor(size_t n, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait_for(g, wait, [&] { return times_.size() >= n; });
    return std::vector<uint32_t>(times_.begin(), times_.begin() + long(std::min(n, times_.size())));
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<uint32_t> times_;
};

// A source that is not paced by the host runs on the thread "Microphone
// consumer": the packets a second of the clock made ready arrive 32 ms
// apart, and the thread ends with the last consumer.
TEST_F(MicrophoneCaptureTest, ThreadedCaptureDeliversAndStops) {
  std::string path = dir_ + "/tone.wav";
  ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + path + " synth 2 sine 440 vol 0.5"));
  MicrophoneDevice d(0, "m", 50, false);
  WaitingObject o;
  d.addObject(&o);
  d.useSource(std::make_unique<FileMicrophoneSource>(loadWav(path), false));
  d.updateConsumer(0);
  ASSERT_TRUE(d.capturing());
  // The thread opens the file when it starts: the clock moves on until 30
  // packets came (what they hold and their stamps do not depend on when).
  std::vector<uint32_t> times;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (times.size() < 30 && std::chrono::steady_clock::now() < deadline) {
    if (clock_.now() < 200000) clock_.advance(50);
    times = o.waitFor(30, std::chrono::milliseconds(5));
  }
  ASSERT_EQ(times.size(), 30u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 32u) << i;
  d.removeObject(&o);
  EXPECT_FALSE(d.capturing());
  EXPECT_EQ(d.activityLevelPercent(), -1);
}

// No microphone: no source, no capture, neutral answers.
TEST(MicrophoneNoDeviceTest, NoEnumeratorMeansNoSourceAndNoCapture) {
  setMicrophoneEnumerator(nullptr);
  EXPECT_EQ(createCaptureSource(0), nullptr);
  MicrophoneDevice d(0, "", 50, false);
  RecordingObject o;
  d.addObject(&o);
  d.updateConsumer(0);
  EXPECT_FALSE(d.capturing());
  d.service();
  EXPECT_EQ(d.activityLevelPercent(), -1);
  d.removeObject(&o);
}

}  // namespace
}  // namespace qz::media
