#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "host/ios/AudioOutput.h"
#include "platform/avfoundation/AudioSession.h"

namespace qz {
namespace {

// A stream whose chunks hold a counting byte pattern; its pool counts
// what is out.
class CountingStream : public StreamAudioSource {
 public:
  CountingStream(uint32_t rate, uint32_t flags) : rate_(rate), flags_(flags) {}
  ~CountingStream() override {
    for (StreamAudioChunk* c : free_) delete c;
  }
  uint32_t sampleRate() const override { return rate_; }
  uint32_t formatFlags() const override { return flags_; }
  StreamAudioChunk* takeChunk(uint32_t capacity) override {
    ++taken;
    for (size_t i = 0; i < free_.size(); ++i) {
      if (free_[i]->capacity == capacity) {
        StreamAudioChunk* c = free_[i];
        free_.erase(free_.begin() + long(i));
        return c;
      }
    }
    StreamAudioChunk* c = newStreamAudioChunk(int32_t(capacity));
    c->stream = this;
    return c;
  }
  void fillChunk(StreamAudioChunk* c) override {
    int32_t n = bytesLeft < int64_t(chunkBytes) ? int32_t(bytesLeft) : chunkBytes;
    if (n > int32_t(c->capacity)) n = int32_t(c->capacity);
    for (int32_t i = 0; i < n; ++i) c->data[i] = uint8_t(next++);
    c->length = n;
    bytesLeft -= n;
  }
  void giveBack(StreamAudioChunk* c) override {
    ++givenBack;
    free_.push_back(c);
  }
  StreamAudioChunk* filledChunk(int32_t bytes) {
    StreamAudioChunk* c = takeChunk(uint32_t(bytes));
    for (int32_t i = 0; i < bytes; ++i) c->data[i] = uint8_t(next++);
    c->length = bytes;
    return c;
  }

  int64_t bytesLeft = 0;   ///< What fillChunk still decodes.
  int32_t chunkBytes = 100;
  uint8_t next = 1;
  int taken = 0, givenBack = 0;

 private:
  uint32_t rate_, flags_;
  std::vector<StreamAudioChunk*> free_;
};

TEST(AudioOutputTest, BufferSizesByFormatAndCodec) {
  struct Case {
    uint32_t rate, flags, bytes;
  };
  const Case cases[] = {
      {11025, 128 << 4, 441},           // mono 8-bit, a speech codec: 40 ms
      {11025, 32 << 4, 1102},           // other codecs: 100 ms
      {11025, 0, 1102},
      {44100, 3, 17640},                // stereo 16-bit
      {8000, (176 << 4) | 2, 640},      // 16-bit speech
      {16000, (112 << 4) | 2, 1280},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioQueueStreamOutput::bufferBytesFor(c.rate, c.flags), c.bytes) << c.rate << " " << c.flags;
  }
  PcmFormat f = AudioQueueStreamOutput::formatFor(22050, 3);
  EXPECT_EQ(f.channels, 2u);
  EXPECT_EQ(f.bits, 16u);
}

TEST(AudioOutputTest, FillCopiesWholeChunksAndPlaysHalfSilenceWithoutData) {
  CountingStream stream(11025, 0);  // buffers of 1102 bytes
  char path[] = "/tmp/qzwav-XXXXXX";
  close(mkstemp(path));
  WavAudioDevice device(path);
  AudioQueueStreamOutput out(&stream, &device);
  ASSERT_TRUE(out.open());
  ASSERT_TRUE(out.running());
  EXPECT_EQ(out.bufferBytes(), 1102u);
  // Nothing pending and nothing decoded: half a buffer of silence.
  EXPECT_EQ(device.pump(1), 551u);
  EXPECT_EQ(out.pendingCount(), 0) << "an empty decode gives its chunk back";
  // A chunk larger than the buffer stays at the head: half silence again.
  ASSERT_TRUE(out.pushChunk(stream.filledChunk(2000)));
  EXPECT_EQ(device.pump(1), 551u);
  EXPECT_EQ(out.pendingCount(), 1);
  out.close();
  unlink(path);
}

TEST(AudioOutputTest, RefillStopsAtFivePendingChunksAndPauseRefusesChunks) {
  CountingStream stream(11025, 0);
  char path[] = "/tmp/qzwav-XXXXXX";
  close(mkstemp(path));
  WavAudioDevice device(path);
  AudioQueueStreamOutput out(&stream, &device);
  ASSERT_TRUE(out.open());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(out.pushChunk(stream.filledChunk(600)));
  stream.bytesLeft = 1 << 20;
  int taken = stream.taken;
  // One chunk of 600 fits, the next does not; four stay pending, so the
  // refill decodes two more (at most two per fill).
  EXPECT_EQ(device.pump(1), 600u);
  EXPECT_EQ(stream.taken - taken, 2);
  EXPECT_EQ(out.pendingCount(), 6);
  taken = stream.taken;
  EXPECT_EQ(device.pump(1), 600u);
  EXPECT_EQ(stream.taken - taken, 0) << "five or more pending: nothing new is taken";
  out.pause();
  StreamAudioChunk* refused = stream.filledChunk(10);
  EXPECT_FALSE(out.pushChunk(refused));
  stream.giveBack(refused);
  EXPECT_EQ(device.pump(1), 1102u) << "paused: a whole buffer of silence";
  out.resume();
  EXPECT_TRUE(out.isPaused() == false);
  out.close();
  EXPECT_FALSE(out.running());
  EXPECT_EQ(out.pendingCount(), 0) << "closing gives every pending chunk back";
  EXPECT_EQ(device.pump(1), 0u) << "a closed output gives the device nothing";
  unlink(path);
}

TEST(AudioOutputTest, TheWavDeviceWritesWhatWasPlayed) {
  CountingStream stream(22050, 3);  // stereo 16-bit: buffers of 8820 bytes
  stream.bytesLeft = 30000;
  stream.chunkBytes = 4000;
  char path[] = "/tmp/qzwav-XXXXXX";
  close(mkstemp(path));
  {
    WavAudioDevice device(path);
    AudioQueueStreamOutput out(&stream, &device);
    ASSERT_TRUE(out.open());
    device.pump(10);
    out.close();
    device.stop();
  }
  // Python's wave module reads the header; the data follows the stream.
  std::string cmd = std::string("python3 -c \"import wave,sys\nw=wave.open('") + path +
                    "')\nd=w.readframes(w.getnframes())\nprint(w.getnchannels(),w.getsampwidth(),w.getframerate(),len(d),"
                    "sum(1 for b in d if b))\"";
  FILE* p = popen(cmd.c_str(), "r");
  int channels = 0, width = 0, rate = 0, bytes = 0, nonzero = 0;
  ASSERT_EQ(std::fscanf(p, "%d %d %d %d %d", &channels, &width, &rate, &bytes, &nonzero), 5);
  pclose(p);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(rate, 22050);
  // First pull: half silence (4410); then the 30000 decoded bytes in whole
  // chunks; then half silence for each pull left.
  EXPECT_GE(bytes, 4410 + 30000);
  EXPECT_GE(nonzero, 29000);
  unlink(path);
}

TEST(AudioOutputTest, InterruptionsReachEveryListenerAndRemoveTakesTheFirstMatch) {
  static std::vector<std::string> calls;
  calls.clear();
  auto a = [](void* d, uint32_t s) { calls.push_back(std::string(static_cast<const char*>(d)) + std::to_string(s)); };
  InterruptionListener fn = a;
  char x[] = "x", y[] = "y";
  addInterruptionListener(fn, x);
  addInterruptionListener(fn, y);
  addInterruptionListener(fn, x);
  interruptionListenerCallback(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"x1", "y1", "x1"}));
  removeInterruptionListener(fn, x);
  calls.clear();
  interruptionListenerCallback(0);
  EXPECT_EQ(calls, (std::vector<std::string>{"y0", "x0"}));
  removeInterruptionListener(fn, x);
  removeInterruptionListener(fn, y);
  removeInterruptionListener(fn, y);  // nothing left: no effect
  calls.clear();
  interruptionListenerCallback(1);
  EXPECT_TRUE(calls.empty());
}

TEST(AudioOutputTest, SpeakerRules) {
  AudioSessionState& s = audioSession();
  struct Case {
    int mode, microphones;
    bool headphones, speakerphone, speaker;
    int expected;
  };
  const Case cases[] = {
      {0, 0, false, false, false, 0},  // media without a microphone: nothing
      {0, 1, false, false, false, 2},  // rule B: to the speaker
      {0, 1, false, false, true, 0},
      {0, 1, true, false, true, 1},    // rule A: headphones, off the speaker
      {2, 1, true, true, true, 0},
      {1, 0, false, true, false, 2},   // voice with the speakerphone
      {1, 0, false, false, true, 1},
      {7, 1, false, false, false, 0},  // unknown mode
  };
  for (const Case& c : cases) {
    s.audioPlaybackMode = c.mode;
    s.activeMicrophoneQueues = c.microphones;
    s.headphonesConnected = c.headphones;
    s.useSpeakerphoneForVoice = c.speakerphone;
    EXPECT_EQ(outputRouteOverride(c.speaker), c.expected) << c.mode << c.microphones << c.headphones;
  }
  onAudioRouteChange(1);
  EXPECT_TRUE(s.headphonesConnected);
  onAudioRouteChange(3);
  EXPECT_TRUE(s.headphonesConnected);
  onAudioRouteChange(2);
  EXPECT_FALSE(s.headphonesConnected);
  s.audioPlaybackMode = 0;
  s.activeMicrophoneQueues = 0;
  s.useSpeakerphoneForVoice = false;
}

// The session's category calls as the policy makes them: which succeed
// decides the options kept and whether the override rule ends it.
TEST(AudioSessionTest, CategoriesTakeTheOptionSequenceAndTheLastSuccessDecides) {
  using platform::SessionCategory;
  struct Row {
    const char* what;
    SessionCategory category;
    std::vector<int64_t> refused;  // option sets refused (-1: the call without options)
    int microphones;
    double systemVersion;
    bool answer;
    SessionCategory kept;
    uint32_t options;
    uint32_t override;
  };
  const uint32_t speakerMix = 9, bluetooth = 5, a2dp = 33;
  const Row rows[] = {
      {"playback", SessionCategory::Playback, {}, 0, 12, true, SessionCategory::Playback, speakerMix, 0},
      {"play and record goes on to the wireless routes", SessionCategory::PlayAndRecord, {}, 0, 12, true,
       SessionCategory::PlayAndRecord, a2dp, 0},
      {"no speaker default", SessionCategory::Playback, {9}, 0, 12, true, SessionCategory::Playback, a2dp, 0},
      {"before the second wireless route", SessionCategory::Playback, {9}, 0, 9, true, SessionCategory::Playback,
       bluetooth, 0},
      {"every option refused: the override rule", SessionCategory::Playback, {9, 5, 33}, 0, 12, false,
       SessionCategory::Playback, 0, 0},
      {"the category refused", SessionCategory::Ambient, {-1}, 0, 12, true, SessionCategory::None, 0, 0},
      {"ambient mixes with the wireless routes", SessionCategory::Ambient, {}, 0, 12, true, SessionCategory::Ambient,
       a2dp, 0},
      // A recording microphone keeps the category; media over the built-in
      // speaker then needs no override.
      {"a microphone records", SessionCategory::Playback, {}, 1, 12, false, SessionCategory::None, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    resetAudioSession();
    platform::AudioSession& session = platform::AudioSession::shared();
    std::vector<int64_t> refused = row.refused;
    session.setRefusal([refused](SessionCategory, int64_t options) {
      return std::find(refused.begin(), refused.end(), options) != refused.end();
    });
    audioSession().activeMicrophoneQueues = row.microphones;
    EXPECT_EQ(setAudioSessionCategory(row.category, row.systemVersion), row.answer);
    EXPECT_EQ(session.category(), row.kept);
    EXPECT_EQ(session.options(), row.options);
    EXPECT_EQ(session.outputOverride(), row.override);
  }
  resetAudioSession();
}

TEST(AudioSessionTest, InitialisationOnceAndASessionInitialisedBeforeCounts) {
  resetAudioSession();
  platform::AudioSession& session = platform::AudioSession::shared();
  session.setOutputs({{"Headphones", "Wired headphones"}});
  // Someone initialised the session already: it answers so, which counts.
  EXPECT_EQ(session.initialize(), 0);
  initializeAudioSession();
  EXPECT_TRUE(audioSession().sessionInitialised);
  EXPECT_TRUE(audioSession().headphonesConnected) << "the route has headphones";
  // The sequence ends in playback, mixing and speaker default.
  EXPECT_EQ(session.category(), platform::SessionCategory::Playback);
  EXPECT_EQ(session.options(), 9u);
  // Once: a later call changes nothing.
  session.setCategory(platform::SessionCategory::Ambient);
  initializeAudioSession();
  EXPECT_EQ(session.category(), platform::SessionCategory::Ambient);
  EXPECT_EQ(listAudioOutputPorts(), std::vector<std::string>{"Wired headphones"});
  // A device's ports become the route; one that names none leaves it.
  WavAudioDevice wav("/dev/null");
  publishAudioRoute(wav);
  EXPECT_EQ(listAudioOutputPorts(), std::vector<std::string>{"WAV file"});
  publishAudioRoute(*makeNullAudioDevice());
  EXPECT_EQ(listAudioOutputPorts(), std::vector<std::string>{"WAV file"});
  resetAudioSession();
}

TEST(AudioSessionTest, RouteChangesMoveTheOutputByTheSpeakerRules) {
  resetAudioSession();
  platform::AudioSession& session = platform::AudioSession::shared();
  AudioSessionState& s = audioSession();
  // Recording in media mode over headphones that go away: to the speaker.
  session.setOutputs({{"Headphones", "Wired headphones"}});
  s.headphonesConnected = true;
  s.activeMicrophoneQueues = 1;
  onAudioRouteChange(2);
  EXPECT_FALSE(s.headphonesConnected);
  EXPECT_EQ(session.outputOverride(), platform::kOverrideSpeaker);
  // A new device, whatever it is, counts as headphones: off the speaker again.
  session.setOutputs({{"Speaker", "Speaker"}});
  onAudioRouteChange(1);
  EXPECT_TRUE(s.headphonesConnected);
  EXPECT_EQ(session.outputOverride(), platform::kOverrideNone);
  // Other reasons are not route changes of ours.
  session.overrideOutputPort(platform::kOverrideSpeaker);
  onAudioRouteChange(8);
  EXPECT_EQ(session.outputOverride(), platform::kOverrideSpeaker);
  // Media without a microphone changes nothing.
  s.activeMicrophoneQueues = 0;
  onAudioRouteChange(2);
  EXPECT_EQ(session.outputOverride(), platform::kOverrideSpeaker);
  resetAudioSession();
}

TEST(AudioOutputTest, TheNullDeviceConsumesTheStreamUntilStopped) {
  CountingStream stream(44100, 3);
  stream.bytesLeft = 1 << 30;
  auto device = makeNullAudioDevice();
  std::mutex m;
  std::condition_variable cv;
  int pulls = 0;
  class Counting : public AudioDevice {
   public:
    Counting(AudioDevice* inner, std::mutex& m, std::condition_variable& cv, int& pulls)
        : inner_(inner), m_(m), cv_(cv), pulls_(pulls) {}
    bool start(const PcmFormat& f, uint32_t b, PcmPull pull) override {
      return inner_->start(f, b, [this, pull](uint8_t* d, uint32_t c) {
        uint32_t n = pull(d, c);
        std::lock_guard<std::mutex> g(m_);
        ++pulls_;
        cv_.notify_all();
        return n;
      });
    }
    void stop() override { inner_->stop(); }
    std::vector<std::string> outputPorts() const override { return {}; }

   private:
    AudioDevice* inner_;
    std::mutex& m_;
    std::condition_variable& cv_;
    int& pulls_;
  } counting(device.get(), m, cv, pulls);
  AudioQueueStreamOutput out(&stream, &counting);
  ASSERT_TRUE(out.open());
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return pulls >= 2; }));
  }
  out.close();
  int after = pulls;
  EXPECT_LE(after, 50) << "about 100 ms per buffer, not as fast as the machine allows";
  EXPECT_GE(stream.givenBack, 1);
}

TEST(AudioOutputTest, TheVirtualClockDevicePlaysWhatItsTimeTakes) {
  // Sixty ticks of a 60 Hz virtual clock play one second: 44100 frames
  // exactly, the fractions of a frame carried from tick to tick.
  VirtualClockAudioDevice device;
  EXPECT_TRUE(device.pacedByHost());
  uint64_t bytes = 0;
  int pulls = 0;
  ASSERT_TRUE(device.start(PcmFormat{44100, 2, 16}, 4096, [&](uint8_t*, uint32_t n) {
    bytes += n;
    ++pulls;
    return n;
  }));
  EXPECT_EQ(bytes, 0u) << "nothing plays before time passes";
  for (int i = 0; i < 60; ++i) device.advance(1000.0 / 60.0);
  EXPECT_EQ(device.framesPlayed(), 44100u);
  EXPECT_EQ(bytes, 44100u * 4);
  device.stop();
  device.advance(1000.0);
  EXPECT_EQ(bytes, 44100u * 4) << "a stopped device pulls nothing";
}

}  // namespace
}  // namespace qz
