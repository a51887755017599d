// Stream decoders playing through their queue outputs: ffmpeg writes the
// FLV files, the decoder takes their audio tags as a stream delivers them,
// the host's queue output plays the decoded nodes into a WAV device, and
// the WAV holds ffmpeg's own decoding of the file. The registry of stream
// decoders stops and remakes every output at once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/ios/AudioOutput.h"
#include "host/ios/StreamOutputFactory.h"
#include "media/codecs/StreamAudioDecoder.h"
#include "media/codecs/StreamAudioRegistry.h"
#include "support/media/FlvAudioTags.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using media::StreamAudioDecoder;
using media::StreamAudioTag;
using media::fixtures::flvAudio;

class StreamOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char d[] = "/tmp/qzstreamoutXXXXXX";
    ASSERT_NE(mkdtemp(d), nullptr);
    dir = d;
    // A sweep with no silent stretch: silence in the WAV is the output's own.
    ASSERT_TRUE(run("sox -n -r 22050 -c 1 -b 16 " + dir + "/in.wav synth 2 sine 300:3000 gain -3"));
  }
  void TearDown() override {
    installStreamOutputFactory(nullptr);
    (void)run("rm -rf " + dir);
  }
  bool run(const std::string& c) { return std::system((c + " >/dev/null 2>&1").c_str()) == 0; }
  std::vector<uint8_t> read(const std::string& n) {
    std::ifstream in(dir + "/" + n, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<int16_t> samples(const std::string& n, size_t skip = 0) {
    std::vector<uint8_t> b = read(n);
    if (b.size() < skip) return {};
    std::vector<int16_t> s((b.size() - skip) / 2);
    if (!s.empty()) std::memcpy(s.data(), b.data() + skip, s.size() * 2);
    return s;
  }
  // Stream decoders get WAV devices; the last one made is `device`.
  void installWavDevices() {
    installStreamOutputFactory([this] {
      auto d = std::make_unique<WavAudioDevice>(dir + "/out" + std::to_string(made++) + ".wav");
      device = d.get();
      return d;
    });
  }
  // The samples of a WAV our device wrote, read by python's wave module.
  std::vector<int16_t> wavSamples(const std::string& n, int* rate = nullptr) {
    std::string cmd = "python3 -c \"import wave,sys\nw=wave.open('" + dir + "/" + n +
                      "')\nsys.stdout.write(str(w.getframerate()))\nopen('" + dir + "/" + n +
                      ".raw','wb').write(w.readframes(w.getnframes()))\"";
    FILE* p = popen(cmd.c_str(), "r");
    int r = 0;
    if (std::fscanf(p, "%d", &r) != 1) r = 0;
    pclose(p);
    if (rate) *rate = r;
    return samples(n + ".raw");
  }
  std::string dir;
  WavAudioDevice* device = nullptr;
  int made = 0;
};

// What played, less the output's own silence (runs of 32 zeros or more:
// the sweep has none).
std::vector<int16_t> withoutSilence(const std::vector<int16_t>& s) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    while (j < s.size() && s[j] == 0) ++j;
    if (j - i < 32) out.insert(out.end(), s.begin() + long(i), s.begin() + long(j));
    if (j < s.size()) out.push_back(s[j]);
    i = j + 1;
  }
  return out;
}

// From the first sound on, `played` holds `ref` sample for sample.
void expectPlays(const std::vector<int16_t>& playedWithGaps, const std::vector<int16_t>& ref) {
  const std::vector<int16_t> played = withoutSilence(playedWithGaps);
  auto firstSound = [](const std::vector<int16_t>& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    return i;
  };
  size_t p = firstSound(played), r = firstSound(ref);
  ASSERT_LT(r, ref.size());
  ASSERT_GE(played.size() - p, ref.size() - r) << "the output played less than the file holds";
  size_t mismatches = 0, first = SIZE_MAX;
  for (size_t i = 0; r + i < ref.size(); ++i) {
    if (played[p + i] != ref[r + i] && mismatches++ == 0) first = i;
  }
  EXPECT_EQ(mismatches, 0u) << "of " << ref.size() - r << ", the first at " << first;
}

// SWF ADPCM tags as a stream delivers them, the output playing a little
// more than each tag's time: the WAV is ffmpeg's decoding of the file, its
// first tags (which came while the output waited for its buffering target)
// included.
TEST_F(StreamOutputTest, AStreamPlaysThroughItsQueueOutputAsFfmpegDecodesTheFile) {
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/in.wav -c:a adpcm_swf -f flv " + dir + "/a.flv"));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/a.flv -f s16le " + dir + "/ref.raw"));
  std::vector<StreamAudioTag> tags = flvAudio(read("a.flv"));
  ASSERT_GT(tags.size(), 10u);
  installWavDevices();
  int owner = 0;
  {
    std::unique_ptr<StreamAudioDecoder> d = StreamAudioDecoder::create(nullptr, &owner);
    ASSERT_NE(d->output(), nullptr);
    for (const StreamAudioTag& t : tags) {
      d->pushTag(t);
      if (device) device->pump(2);  // 200 ms a tag of 186 ms: no backlog to catch up on
    }
    d->pushTag(StreamAudioTag{});
    ASSERT_NE(device, nullptr);
    for (int i = 0; i < 64 && d->bufferedMs() > 0; ++i) device->pump(1);
    // Everything decoded has played and been counted.
    EXPECT_EQ(d->bufferedMs(), 0);
    EXPECT_GT(d->currentTime(), 1800);
    EXPECT_TRUE(d->ended());
    d->flush(true);  // closes the output: the device writes its file
  }
  int rate = 0;
  std::vector<int16_t> played = wavSamples("out0.wav", &rate);
  EXPECT_EQ(rate, 22050);
  expectPlays(played, samples("ref.raw"));
}

// A player's stream runs on the player's clock and plays under its global
// sound transform: half the volume is ffmpeg's samples halved (truncated),
// and the position moves with the player's clock, not the machine's.
TEST_F(StreamOutputTest, APlayersStreamKeepsItsClockAndItsTransform) {
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/in.wav -c:a adpcm_swf -f flv " + dir + "/a.flv"));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/a.flv -f s16le " + dir + "/ref.raw"));
  std::vector<StreamAudioTag> tags = flvAudio(read("a.flv"));
  test::PlayerWorld world;
  world.player().clock = 5000;
  world.player().setGlobalSoundTransform(SoundTransformRecord{50, 100, 0, 0, 100});
  installWavDevices();
  {
    std::unique_ptr<StreamAudioDecoder> d = StreamAudioDecoder::create(&world.player(), nullptr);
    for (size_t i = 0; i < tags.size(); ++i) {
      d->pushTag(tags[i]);
      if (i == 5) {
        // Playing: the position moves by the player's 40 ms.
        ASSERT_GT(d->bufferedMs(), 0);
        const int32_t at = d->currentTime();
        world.player().clock += 40;
        EXPECT_EQ(d->currentTime(), at + 40);
      }
      device->pump(2);
    }
    d->pushTag(StreamAudioTag{});
    for (int i = 0; i < 64 && d->bufferedMs() > 0; ++i) device->pump(1);
    d->flush(true);
  }
  std::vector<int16_t> half = samples("ref.raw");
  for (int16_t& v : half) v = int16_t(v * 50 / 100);
  expectPlays(wavSamples("out0.wav"), half);
}

// A device that holds sound of its own (a window's sound card) makes what
// the stream's queue output gave it heard later: the stream's position
// leaves out what the device holds, 100 ms of 22050 Hz mono here.
TEST_F(StreamOutputTest, AStreamsPositionLeavesOutWhatItsDeviceStillHolds) {
  class HoldingDevice final : public AudioDevice {
   public:
    explicit HoldingDevice(std::string path) : wav(std::move(path)) {}
    bool start(const PcmFormat& f, uint32_t bufferBytes, PcmPull pull) override {
      return wav.start(f, bufferBytes, std::move(pull));
    }
    void stop() override { wav.stop(); }
    std::vector<std::string> outputPorts() const override { return wav.outputPorts(); }
    bool pacedByHost() const override { return true; }
    uint32_t bufferedBytes() const override { return held.load(); }
    std::atomic<uint32_t> held{0};
    WavAudioDevice wav;
  };
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/in.wav -c:a adpcm_swf -f flv " + dir + "/a.flv"));
  std::vector<StreamAudioTag> tags = flvAudio(read("a.flv"));
  test::PlayerWorld world;
  world.player().clock = 5000;
  HoldingDevice* holding = nullptr;
  installStreamOutputFactory([&] {
    auto d = std::make_unique<HoldingDevice>(dir + "/held.wav");
    holding = d.get();
    return d;
  });
  std::unique_ptr<StreamAudioDecoder> d = StreamAudioDecoder::create(&world.player(), nullptr);
  ASSERT_NE(holding, nullptr);
  bool checked = false;
  for (size_t i = 0; i < tags.size(); ++i) {
    d->pushTag(tags[i]);
    holding->wav.pump(1);  // 100 ms a tag of 186: sound piles up
    // Once it plays: what the device holds is not heard yet.
    const int32_t at = d->currentTime();
    if (checked || at <= 150 || d->bufferedMs() == 0) continue;
    holding->held = 2205 * 2;  // 100 ms of 16-bit mono at 22050 Hz
    EXPECT_EQ(d->currentTime(), at - 100);
    holding->held = 0;
    EXPECT_EQ(d->currentTime(), at);
    checked = true;
  }
  EXPECT_TRUE(checked);
  d->flush(true);
}

// A stream shorter than its buffering target never resumes by its own
// tags: its end tag lets the output start and play it.
TEST_F(StreamOutputTest, AStreamShorterThanItsTargetPlaysAtItsEnd) {
  ASSERT_TRUE(run("sox " + dir + "/in.wav " + dir + "/short.wav trim 0 0.04"));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/short.wav -c:a pcm_s16le -f flv " + dir + "/s.flv"));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/s.flv -f s16le " + dir + "/ref.raw"));
  std::vector<StreamAudioTag> tags = flvAudio(read("s.flv"));
  ASSERT_EQ(tags.size(), 1u);
  installWavDevices();
  std::unique_ptr<StreamAudioDecoder> d = StreamAudioDecoder::create(nullptr, nullptr);
  d->pushTag(tags[0]);
  EXPECT_TRUE(d->waiting());
  d->pushTag(StreamAudioTag{});
  ASSERT_NE(device, nullptr);
  device->pump(4);
  EXPECT_EQ(d->bufferedMs(), 0);
  d->flush(true);
  expectPlays(wavSamples("out0.wav"), samples("ref.raw"));
}

// G.711 left as it is (no transcoding) waits in the jitter buffer, and the
// output pulls it in 10 ms requests: what plays is ffmpeg's decoding.
TEST_F(StreamOutputTest, TelephonyIsPulledFromTheJitterBuffer) {
  ASSERT_TRUE(run("sox " + dir + "/in.wav -r 8000 " + dir + "/in8.wav"));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/in8.wav -c:a pcm_alaw -f flv " + dir + "/g.flv"));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/g.flv -f s16le " + dir + "/ref.raw"));
  std::vector<StreamAudioTag> tags = flvAudio(read("g.flv"));
  ASSERT_GT(tags.size(), 4u);
  installWavDevices();
  std::unique_ptr<StreamAudioDecoder> d = StreamAudioDecoder::create(nullptr, nullptr);
  d->setTranscode(false);
  // The output plays in step with the tags' stamps (40 ms buffers).
  uint32_t playedMs = 0;
  for (const StreamAudioTag& t : tags) {
    d->pushTag(t);
    for (; device && playedMs + 40 <= t.timestamp; playedMs += 40) device->pump(1);
  }
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(d->usesJitterBuffer());
  device->pump(200);
  d->flush(true);
  int rate = 0;
  std::vector<int16_t> played = withoutSilence(wavSamples("out0.wav", &rate));
  EXPECT_EQ(rate, 8000);
  std::vector<int16_t> ref = samples("ref.raw");
  // The jitter buffer conceals what it finds missing (ffmpeg's tags are
  // about 23 ms, at uneven stamps); the packets it hands out play as ffmpeg
  // decodes them. Count the played 10 ms requests found in ffmpeg's decoding.
  constexpr size_t kRequest = 80;
  std::unordered_multimap<uint64_t, size_t> at;
  auto key = [](const int16_t* s) {
    uint64_t k = 0;
    for (int i = 0; i < 4; ++i) k = k << 16 | uint16_t(s[i]);
    return k;
  };
  for (size_t j = 0; j + kRequest <= ref.size(); ++j) at.emplace(key(&ref[j]), j);
  size_t found = 0;
  for (size_t i = 0; i + kRequest <= played.size(); i += kRequest) {
    auto [lo, hi] = at.equal_range(key(&played[i]));
    for (auto it = lo; it != hi; ++it) {
      if (std::equal(played.begin() + long(i), played.begin() + long(i + kRequest), ref.begin() + long(it->second))) {
        found += kRequest;
        break;
      }
    }
  }
  EXPECT_GT(found, ref.size() / 2) << "of " << ref.size() << ", " << played.size() << " played";
}

// Headless, a stream's device plays only what the virtual clock's ticks
// take: the same ticks use up the same audio, whatever the machine's speed.
TEST_F(StreamOutputTest, HeadlessStreamsPlayAtTheVirtualClocksRate) {
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/in.wav -c:a adpcm_swf -f flv " + dir + "/a.flv"));
  std::vector<StreamAudioTag> tags = flvAudio(read("a.flv"));
  ASSERT_GE(tags.size(), 8u);
  VirtualStreamDevices devices;
  installStreamOutputFactory([&devices] { return devices.make(); });
  std::vector<int32_t> runs;
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<StreamAudioDecoder> d = StreamAudioDecoder::create(nullptr, nullptr);
    for (size_t t = 0; t < 8; ++t) d->pushTag(tags[t]);
    const int32_t before = d->bufferedMs();
    ASSERT_GT(before, 1000);
    for (int tick = 0; tick < 30; ++tick) devices.advance(1000.0 / 60.0);
    runs.push_back(before - d->bufferedMs());
    EXPECT_NEAR(runs.back(), 500, 110) << "half a second of ticks";
    d.reset();
    installStreamOutputFactory([&devices] { return devices.make(); });
  }
  EXPECT_EQ(runs[0], runs[1]);
  installStreamOutputFactory(nullptr);
}

// A factory that counts the outputs it makes (test outputs take anything).
class NullOutput final : public media::StreamAudioOutput {
 public:
  explicit NullOutput(std::atomic<int>& live) : live_(live) { ++live_; }
  ~NullOutput() override { --live_; }
  bool open() override { return true; }
  void flush() override {}
  void close() override {}
  void pause() override { paused_ = true; }
  void resume() override { paused_ = false; }
  bool isPaused() const override { return paused_; }
  void queueBuffer(media::PcmNode* node) override { node->owner->nodeDone(node); }

 private:
  std::atomic<int>& live_;
  bool paused_ = false;
};

TEST_F(StreamOutputTest, TheRegistryStopsAndRemakesEveryStreamsOutput) {
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/in.wav -c:a adpcm_swf -f flv " + dir + "/a.flv"));
  std::vector<StreamAudioTag> tags = flvAudio(read("a.flv"));
  std::atomic<int> live{0};
  int made = 0;
  media::setStreamOutputFactory([&](StreamAudioDecoder&) {
    ++made;
    return std::make_unique<NullOutput>(live);
  });
  media::StreamAudioRegistry& registry = media::streamAudioRegistry();
  const size_t before = registry.size();
  {
    int a = 0, b = 0;
    auto first = StreamAudioDecoder::create(nullptr, &a);
    auto second = StreamAudioDecoder::create(nullptr, &b);
    EXPECT_EQ(first->owner(), &a);
    EXPECT_EQ(registry.size(), before + 2);
    EXPECT_EQ(live.load(), 2);
    EXPECT_TRUE(registry.allEnded());  // nothing has arrived yet
    first->pushTag(tags[0]);
    EXPECT_FALSE(registry.allEnded());
    registry.stopAll();
    EXPECT_EQ(live.load(), 0);
    EXPECT_FALSE(first->active());
    EXPECT_EQ(first->output(), nullptr);
    EXPECT_TRUE(registry.allEnded());
    // An inactive stream only answers its tags' durations (ffmpeg's tags
    // hold 4096 samples at 22050 Hz).
    EXPECT_EQ(first->pushTag(tags[1]), 4096 * 1000 / 22050);
    registry.recreateOutputs();
    EXPECT_EQ(made, 4);
    EXPECT_EQ(live.load(), 2);
    EXPECT_TRUE(second->active());
    EXPECT_EQ(first->pushTag(tags[1]), 4096 << 1);
    EXPECT_FALSE(registry.allEnded());
  }
  EXPECT_EQ(registry.size(), before);
  EXPECT_EQ(live.load(), 0);
  media::setStreamOutputFactory(nullptr);
  // Without a factory a stream has no output, and its tags end it.
  auto orphan = StreamAudioDecoder::create(nullptr, nullptr);
  EXPECT_EQ(orphan->output(), nullptr);
  orphan->pushTag(tags[0]);
  EXPECT_TRUE(orphan->ended());
}

// A device whose own thread pulls without pause while the stream's side
// changes formats (each change stops the output, which waits for that
// thread): neither side may wait for the other. The stream's side waits for
// a pull of each output's thread before it goes on, so that every change
// meets a running thread however the machine schedules it.
class SpinningDevice final : public AudioDevice {
 public:
  ~SpinningDevice() override { stop(); }
  bool start(const PcmFormat&, uint32_t bufferBytes, PcmPull pull) override {
    stop();
    run_ = true;
    {
      std::lock_guard<std::mutex> g(lock);
      ++starts;
    }
    thread_ = std::thread([this, bufferBytes, pull = std::move(pull)] {
      std::vector<uint8_t> b(bufferBytes);
      while (run_.load()) {
        pull(b.data(), bufferBytes);
        std::lock_guard<std::mutex> g(lock);
        ++pulls;
        pulled.notify_all();
      }
    });
    return true;
  }
  void stop() override {
    run_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::string> outputPorts() const override { return {}; }
  // Waits until a thread started since `startsSeen` outputs were has pulled
  // past `pullsSeen` times; no timeout: a stall is the fault this looks for.
  static void awaitPullOfAStartAfter(int startsSeen, int pullsSeen) {
    std::unique_lock<std::mutex> g(lock);
    pulled.wait(g, [&] { return starts > startsSeen && pulls > pullsSeen; });
  }
  static inline std::mutex lock;
  static inline std::condition_variable pulled;
  static inline int starts = 0;  ///< Guarded by lock.
  static inline int pulls = 0;   ///< Guarded by lock.

 private:
  std::atomic<bool> run_{false};
  std::thread thread_;
};

TEST_F(StreamOutputTest, FormatChangesWhileTheDeviceThreadPullsNeverStall) {
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/in.wav -c:a adpcm_swf -f flv " + dir + "/a.flv"));
  ASSERT_TRUE(run("sox " + dir + "/in.wav -r 8000 " + dir + "/in8.wav"));
  ASSERT_TRUE(run("ffmpeg -v error -y -i " + dir + "/in8.wav -c:a pcm_mulaw -f flv " + dir + "/g.flv"));
  std::vector<StreamAudioTag> adpcm = flvAudio(read("a.flv")), mulaw = flvAudio(read("g.flv"));
  ASSERT_GT(adpcm.size(), 2u);
  ASSERT_GT(mulaw.size(), 2u);
  installStreamOutputFactory([] { return std::make_unique<SpinningDevice>(); });
  std::unique_ptr<StreamAudioDecoder> d = StreamAudioDecoder::create(nullptr, nullptr);
  d->setTranscode(false);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::vector<StreamAudioTag>& tags = round % 2 ? mulaw : adpcm;
    int starts, pulls;
    {
      std::lock_guard<std::mutex> g(SpinningDevice::lock);
      starts = SpinningDevice::starts;
      pulls = SpinningDevice::pulls;
    }
    // The first tag of the new format stops the last output and starts one.
    d->pushTag(tags[0]);
    SpinningDevice::awaitPullOfAStartAfter(starts, pulls);
    for (size_t i = 1; i < tags.size(); ++i) d->pushTag(tags[i]);
    (void)d->currentTime();
  }
  d->pushTag(StreamAudioTag{});
  d.reset();
  std::lock_guard<std::mutex> g(SpinningDevice::lock);
  EXPECT_GE(SpinningDevice::starts, 6) << "an output of its own for each format";
}

}  // namespace
}  // namespace qz
