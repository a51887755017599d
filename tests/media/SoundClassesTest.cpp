// pryle.media:Sound, SoundChannel and SoundMixer from script, through the
// process-wide mixer into a test PCM device paced by the test (each pump is
// the virtual clock's worth of frames). What played is written as WAV and
// compared with ffmpeg's decoding of the same MP3 (the application's spoken
// words: espeak-ng, then lame).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "display/swf/CharacterRecord.h"
#include "media/PcmCapture.h"
#include "media/api/SoundObjects.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "memory/platform/Sampler.h"
#include "player/PlayerHooks.h"
#include "support/player/PlayerVm.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz::test {
namespace {

using abc_apilib::kClass_Sound;
using abc_apilib::kClass_SoundMixer;
using abc_apilib::kClass_SoundTransform;

struct SoundFiles {
  SoundFiles() {
    char d[] = "/tmp/qzsoundapiXXXXXX";
    if (mkdtemp(d)) dir = d;
  }
  ~SoundFiles() {
    if (!dir.empty()) (void)std::system(("rm -rf " + dir).c_str());
  }
  std::string path(const std::string& n) const { return dir + "/" + n; }
  bool run(const std::string& command) const {
    int rc = std::system((command + " 2>/dev/null").c_str());
    if (rc != 0) ADD_FAILURE() << command << " failed";
    return rc == 0;
  }
  std::vector<uint8_t> read(const std::string& n) const {
    std::ifstream in(path(n), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string dir;
};

// A player with the API block, the mixer's frame hooks and a paced PCM device.
class SoundClassesTest : public ApiPlayerTest {
 protected:
  void SetUp() override {
    ApiPlayerTest::SetUp();
    world.player().setAudioHooks(&media::mixerPlayerHooks());
  }
  void TearDown() override {
    inPlayer(world.player(), [&] { media::mixerPlayerHooks().playerClosing(world.player()); });
    media::closeProcessAudioOutput();
    ApiPlayerTest::TearDown();
  }
  /// The frame step's sound part: deferred starts, dynamic sounds, completions.
  void frame() { inPlayer(world.player(), [&] { media::mixerPlayerHooks().dispatchCompletions(world.player()); }); }
  ScriptValue num(double d) { return doubleToValue(core, d); }
  ScriptValue staticMixer() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_SoundMixer))); }
  double number(ScriptValue o, const char* name) { return valueToNumber(get(o, name)); }
  Thrown thrown(const std::function<void()>& body) {
    Thrown t;
    guardScript(core, kTryFrameNative, [&] { body(); },
                [&](ThrownValue* record) { t = describeThrown(core, record->value()); });
    return t;
  }

  media::testing::PcmCapture capture;
};

// The application's road: a Sound bound to an embedded MP3 word plays right
// after construction; what the device played is ffmpeg's decoding of the
// word at twice the rate; the natural end reaches "soundComplete" once, on
// the next frame; a second channel of the same Sound stopped from script
// never completes.
TEST_F(SoundClassesTest, AnEmbeddedSpokenWordPlaysFromScriptAndCompletesOnTheNextFrame) {
  SoundFiles fx;
  ASSERT_TRUE(fx.run("espeak-ng -w " + fx.path("w.wav") + " 'three plus four is seven'"));
  ASSERT_TRUE(fx.run("lame --silent -t -b 48 " + fx.path("w.wav") + " " + fx.path("w.mp3")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("w.mp3") + " -f s16le " + fx.path("ref.raw")));
  std::vector<uint8_t> mp3 = fx.read("w.mp3");
  std::vector<uint8_t> raw = fx.read("ref.raw");
  std::vector<int16_t> want(raw.size() / 2);
  std::memcpy(want.data(), raw.data(), want.size() * 2);
  const uint32_t kDelay = 576 + 529;  // the encoder's delay, the tag's seek samples
  ASSERT_GT(want.size(), kDelay + 10000);
  uint32_t samples = uint32_t(want.size() - kDelay);
  // DefineSound after its id: MP3, 22050 Hz, 16-bit, mono; the sample count; the seek samples; the frames.
  std::vector<uint8_t> body = {0x2A, uint8_t(samples), uint8_t(samples >> 8), uint8_t(samples >> 16),
                               uint8_t(samples >> 24), uint8_t(kDelay), uint8_t(kDelay >> 8)};
  body.insert(body.end(), mp3.begin(), mp3.end());

  inPlayer(world.player(), [&] {
    CharacterRecord symbol;
    symbol.init(nullptr, 9, CharacterKind::Sound, 14);
    symbol.body = body.data();
    symbol.bodyLength = int32_t(body.size());
    TestScriptMovie movie(core->gc(), &world.player(), nullptr);
    SymbolClassMap* map = SymbolClassMap::create(core->gc(), top);
    movie.scriptState().setSymbolClasses(map);
    map->bind(&symbol, top->apiClasses()->get(uint32_t(kClass_Sound)));
    top->registerDomainMovie(&movie);

    ScriptValue word = make(kClass_Sound);
    EXPECT_EQ(number(word, "bytesTotal"), double(mp3.size()));
    EXPECT_NEAR(number(word, "length"), samples * 1000.0 / 22050, 0.05);
    int heard = 0, heardStopped = 0;
    ScriptValue channel = call(word, "play");
    ASSERT_FALSE(isNullValue(channel));
    call(channel, "addEventListener", {s("soundComplete"), listener([&](ScriptValue) { ++heard; })});
    ScriptValue second = call(word, "play");
    call(second, "addEventListener", {s("soundComplete"), listener([&](ScriptValue) { ++heardStopped; })});
    EXPECT_EQ(number(channel, "position"), 0);

    const size_t kStart = 7 * 1024 * 2;  // after the buffers primed at open
    capture.pump(uint32_t(7 * 1024 + 2048));
    call(second, "stop");
    capture.pump(uint32_t(samples * 2 + 4096));
    ASSERT_TRUE(capture.writeWav("embedded_word.wav"));
    double position = number(channel, "position");
    EXPECT_GT(position, 0);
    EXPECT_LE(position * 44.1, double(capture.played.size() / 4 - 7 * 1024));
    EXPECT_EQ(heard, 0) << "a natural end waits for the frame";

    // Each second output frame is the decoded sample (the first of each pair
    // the midpoint towards the one before). The stopped channel added the
    // same word to the buffers mixed before the stop: compared from beyond them.
    std::vector<int16_t> played = capture.samples();
    ASSERT_GE(played.size(), kStart + 4 * size_t(samples));
    double signal = 0, noise = 0;
    size_t mismatchedSides = 0;
    for (size_t i = 6144; i < samples; ++i) {
      double got = played[kStart + 4 * i + 2], r = want[kDelay + i];
      mismatchedSides += played[kStart + 4 * i + 3] != played[kStart + 4 * i + 2];
      signal += r * r;
      noise += (got - r) * (got - r);
    }
    EXPECT_EQ(mismatchedSides, 0u) << "mono on both sides";
    EXPECT_GT(signal / double(samples - 6144), 1e5) << "the word is heard";
    EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 60.0) << "against ffmpeg's decoding";
    for (size_t i = kStart + 4 * size_t(samples) + 8; i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;

    frame();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(heardStopped, 0) << "a stop never completes";
    frame();
    EXPECT_EQ(heard, 1) << "exactly once";
    EXPECT_NEAR(number(channel, "position"), samples * 2 / 44.1, 1024 / 44.1)
        << "after the end the channel answers from its final counters";
    media::mixerPlayerHooks().playerClosing(world.player());
    top->unregisterDomainMovie(&movie);
  });
}

// PCM handed over by script, the channel's position, transform and peaks,
// SoundMixer's controls and the errors of the members.
TEST_F(SoundClassesTest, PcmFromAByteArrayPlaysWithPositionTransformAndPeaks) {
  inPlayer(world.player(), [&] {
    // 22050 "short" mono samples at 22050 Hz: 44100 frames, both sides alike, one second.
    ClassClosure* ba = top->builtinClass(static_cast<int32_t>(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(ba)};
    ScriptValue bytes = ba->construct(0, argv);
    ByteArrayCore& in = ByteArrayObject::ofValue(bytes)->core();
    for (int i = 0; i < 22050; ++i) in.writeShort(int32_t(std::lround(12000 * std::sin(2 * M_PI * 441 * i / 22050.0))));
    in.setPosition(0);
    ScriptValue tone = make(kClass_Sound);
    call(tone, "loadPCMFromByteArray", {bytes, num(22050), s("short"), kFalseValue, num(22050)});
    EXPECT_NEAR(number(tone, "length"), 1000, 1e-9);
    EXPECT_EQ(number(tone, "bytesTotal"), 44100);

    ScriptValue channel = call(tone, "play", {num(500)});
    ASSERT_FALSE(isNullValue(channel));
    EXPECT_NEAR(number(channel, "position"), 500, 1e-9) << "the start before any buffer has played";
    EXPECT_EQ(number(channel, "leftPeak"), 0) << "no buffer measured yet";
    // Panning 0.5 comes back quantised to whole percents.
    ScriptValue pan = make(kClass_SoundTransform, {num(1), num(0.5)});
    set(channel, "soundTransform", pan);
    EXPECT_NEAR(number(get(channel, "soundTransform"), "leftToLeft"), 0.7, 1e-12);
    capture.pump(7 * 1024 + 3 * 1024);
    double played = number(channel, "position") - 500;
    EXPECT_GT(played, 0);
    EXPECT_NEAR(std::fmod(played * 44.1 + 0.5, 1024), 0.5, 0.6) << "grows by whole buffers of 1024 frames";
    double peak = number(channel, "leftPeak");
    EXPECT_GT(peak, 0.2);
    EXPECT_LT(peak, 1);
    std::vector<int16_t> out = capture.samples();
    ASSERT_TRUE(capture.writeWav("pcm_tone_panned.wav"));
    // Left at 70 %, right at sqrt(1.5) -> 122 %, of the tone from 500 ms on.
    int16_t maxLeft = 0, maxRight = 0;
    for (size_t i = 7 * 1024 * 2; i + 1 < out.size(); i += 2) {
      maxLeft = std::max<int16_t>(maxLeft, out[i]);
      maxRight = std::max<int16_t>(maxRight, out[i + 1]);
    }
    EXPECT_NEAR(maxLeft, 12000 * 0.70, 12000 * 0.02);
    EXPECT_NEAR(maxRight, 12000 * 1.22, 12000 * 0.02);

    int completions = 0;
    call(channel, "addEventListener", {s("soundComplete"), listener([&](ScriptValue) { ++completions; })});
    call(staticMixer(), "stopAll");
    capture.pump(44100);
    frame();
    EXPECT_EQ(completions, 0) << "SoundMixer.stopAll completes nothing";
    EXPECT_TRUE(isNullValue(call(tone, "play", {num(1500)}))) << "a start beyond the end is refused";

    // The members' errors, each before any change.
    struct Case {
      const char* what;
      std::function<void()> body;
      const char* cls;
      int32_t id;
    };
    ScriptValue empty = make(kClass_Sound);
    std::vector<Case> cases = {
        {"play without data", [&] { call(empty, "play"); }, "ArgumentError", 2068},
        {"load twice", [&] { call(tone, "load", {kNullValue}); }, "IllegalOperationError", 2037},
        {"close without stream", [&] { call(tone, "close"); }, "IOError", 2029},
        {"load with a digest",
         [&] {
           ScriptValue r = make(abc_apilib::kClass_URLRequest, {s("a.mp3")});
           set(r, "digest", s(std::string(64, 'a').c_str()));
           call(empty, "load", {r});
         },
         "IOError", 2042},
        {"null transform", [&] { set(channel, "soundTransform", kNullValue); }, "TypeError", 2007},
        {"negative buffer time", [&] { set(staticMixer(), "bufferTime", num(-1)); }, "RangeError", 2027},
        {"null spectrum array", [&] { call(staticMixer(), "computeSpectrum", {kNullValue}); }, "TypeError", 2007},
        {"unknown playback mode", [&] { set(staticMixer(), "audioPlaybackMode", s("loud")); }, "ArgumentError", 2004},
        {"bad PCM format", [&] { call(empty, "loadPCMFromByteArray", {bytes, num(10), s("int")}); }, "ArgumentError",
         2005},
        {"PCM rate", [&] { call(empty, "loadPCMFromByteArray", {bytes, num(10), s("float"), kTrueValue, num(1)}); },
         "ArgumentError", 2084},
        {"short compressed data", [&] { call(empty, "loadCompressedDataFromByteArray", {bytes, num(1e6)}); },
         "ArgumentError", 2084},
    };
    for (const Case& c : cases) {
      Thrown t = thrown(c.body);
      EXPECT_TRUE(t.thrown) << c.what;
      EXPECT_EQ(t.className, c.cls) << c.what;
      EXPECT_EQ(t.id, c.id) << c.what;
    }
    set(staticMixer(), "audioPlaybackMode", s("voice"));
    EXPECT_EQ(text(get(staticMixer(), "audioPlaybackMode")), "voice");
    set(staticMixer(), "audioPlaybackMode", s("media"));
    set(staticMixer(), "bufferTime", num(250));
    EXPECT_EQ(number(staticMixer(), "bufferTime"), 250);
    EXPECT_FALSE(valueToBoolean(call(staticMixer(), "areSoundsInaccessible")));
  });
}

// Sound.play(startTime, loops) from script: the range from the start time
// to the end plays `loops` times in a row (each loop from the start time
// again), then silence; "soundComplete" comes once, on the next frame.
TEST_F(SoundClassesTest, PlayWithAStartTimeAndLoopsRepeatsTheRangeFromTheStart) {
  inPlayer(world.player(), [&] {
    // 8820 "short" mono frames at 44100 Hz (200 ms), none of them zero.
    constexpr int kFrames = 8820, kLoops = 3;
    constexpr int kInPoint = 4410;  // 100 ms
    ClassClosure* ba = top->builtinClass(static_cast<int32_t>(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(ba)};
    ScriptValue bytes = ba->construct(0, argv);
    ByteArrayCore& in = ByteArrayObject::ofValue(bytes)->core();
    for (int i = 0; i < kFrames; ++i) in.writeShort(int32_t(std::lround(5000 + 3000 * std::sin(i * 0.05) + i % 7)));
    in.setPosition(0);
    ScriptValue tone = make(kClass_Sound);
    call(tone, "loadPCMFromByteArray", {bytes, num(kFrames), s("short"), kFalseValue, num(44100)});
    ScriptValue channel = call(tone, "play", {num(100), num(kLoops)});
    ASSERT_FALSE(isNullValue(channel));
    int completions = 0;
    call(channel, "addEventListener", {s("soundComplete"), listener([&](ScriptValue) { ++completions; })});
    capture.pump(7 * 1024 + kLoops * kFrames + 8192);
    ASSERT_TRUE(capture.writeWav("pcm_tone_looped.wav"));
    EXPECT_EQ(completions, 0) << "a natural end waits for the frame";
    frame();
    EXPECT_EQ(completions, 1);

    const std::vector<int16_t> out = capture.samples();
    size_t first = 0;
    while (first < out.size() && out[first] == 0) ++first;
    ASSERT_LT(first, out.size()) << "nothing was heard";
    ASSERT_EQ(first % 2, 0u);
    size_t last = out.size();
    while (last > first && out[last - 1] == 0) --last;
    constexpr size_t kRange = kFrames - kInPoint;
    // Every frame of the three ranges is heard, on both sides, and nothing after.
    EXPECT_EQ((last - first) / 2, kLoops * kRange);
    for (size_t i = first; i < last; i += 2) {
      ASSERT_NE(out[i], 0) << "frame " << (i - first) / 2;
      ASSERT_EQ(out[i], out[i + 1]) << "frame " << (i - first) / 2;
    }
    // The later loops repeat the first one's frames (its first buffer faded in).
    size_t differing = 0;
    for (size_t f = 1024; f < kRange; ++f) {
      for (int loop = 1; loop < kLoops; ++loop) differing += out[first + 2 * (loop * kRange + f)] != out[first + 2 * f];
    }
    EXPECT_EQ(differing, 0u);
    for (size_t f = 0; f < 1024; ++f) {
      differing += out[first + 2 * (2 * kRange + f)] != out[first + 2 * (kRange + f)];
    }
    EXPECT_EQ(differing, 0u) << "the second and third loops alike from their first frame";
  });
}

// A Sound without data whose "sampleData" listener writes 2048 frames an
// event: three events fill the ring at the start, the frames play as the
// listener wrote them (x 32768, rounded), a short write ends the sound and
// "soundComplete" follows once the ring has drained.
TEST_F(SoundClassesTest, ADynamicSoundPlaysWhatItsListenerWrites) {
  inPlayer(world.player(), [&] {
    ScriptValue dynamic = make(kClass_Sound);
    int events = 0;
    std::vector<double> positions;
    bool shortNext = false;
    auto value = [](int frame, int side) { return 0.4 * std::sin(0.01 * frame + side); };
    int written = 0;
    call(dynamic, "addEventListener", {s("sampleData"), listener([&](ScriptValue e) {
                                         ++events;
                                         positions.push_back(valueToNumber(get(e, "position")));
                                         ByteArrayCore& data = ByteArrayObject::ofValue(get(e, "data"))->core();
                                         int n = shortNext ? 100 : 2048;
                                         for (int i = 0; i < n; ++i, ++written) {
                                           data.writeFloat(value(written, 0));
                                           data.writeFloat(value(written, 1));
                                         }
                                       })});
    int completions = 0;
    ScriptValue channel = call(dynamic, "play");
    ASSERT_FALSE(isNullValue(channel));
    call(channel, "addEventListener", {s("soundComplete"), listener([&](ScriptValue) { ++completions; })});
    EXPECT_EQ(events, 3) << "capacity 8192 frames, refilled below 6144";
    EXPECT_EQ(positions, (std::vector<double>{0, 2048, 4096}));
    // Frames at the virtual clock: each plays a buffer and services the sound.
    for (int i = 0; i < 64 && completions == 0; ++i) {
      shortNext = events >= 6;
      capture.pump(1024);
      frame();
    }
    EXPECT_EQ(events, 7) << "the seventh event's short write ends the sound";
    EXPECT_EQ(written, 6 * 2048 + 100);
    EXPECT_EQ(completions, 1);
    frame();
    EXPECT_EQ(completions, 1);
    capture.pump(8 * 1024);  // the buffers mixed ahead of the device
    ASSERT_TRUE(capture.writeWav("dynamic_sound.wav"));
    std::vector<int16_t> out = capture.samples();
    ASSERT_GE(out.size(), 7 * 1024 * 2 + size_t(written) * 2);
    size_t mismatched = 0;
    for (int f = 0; f < written; ++f) {
      for (int side = 0; side < 2; ++side) {
        double want = std::clamp(std::nearbyint(double(float(value(f, side))) * 32768), -32768.0, 32767.0);
        mismatched += out[7 * 1024 * 2 + size_t(f) * 2 + size_t(side)] != int16_t(want);
      }
    }
    EXPECT_EQ(mismatched, 0u);
    for (size_t i = 7 * 1024 * 2 + size_t(written) * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  });
}

// What the memory sampler hears of sound: a playing channel's mixer
// channel from Sound.play to stop, and each buffer of loaded MP3 as it
// doubles (the old one freed), the last one as large as the data's room.
class SoundMemoryRecorder : public Sampler {
 public:
  void recordAllocation(const void* p, size_t size) override { live[p] += int64_t(size); }
  void recordFree(const void* p, size_t size) override { live[p] -= int64_t(size); }
  int64_t at(const void* p) const {
    auto it = live.find(p);
    return it == live.end() ? 0 : it->second;
  }
  std::map<const void*, int64_t> live;
};

// MP3 bytes handed over in pieces of 4096: an ID3v2 tag longer than the
// first piece holds the frame search back until it is whole, so a frame
// header in the tag's padding (an MPEG-2 22050 Hz one) is never taken for
// the first frame; the frames behind the tag give the length, and "id3"
// comes once the tag is in and again for the ID3v1 tag at the end. In
// Sound.id3 the ID3v2 frames fill the named fields over the ID3v1 values,
// each frame but COMM is kept under its id, and the comments form an array.
TEST_F(SoundClassesTest, AnId3TagStillArrivingHoldsTheFrameSearchBack) {
  constexpr int kTag = 6000, kFrames = 10, kFrameBytes = 417;
  std::vector<uint8_t> mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, (kTag - 10) >> 7, (kTag - 10) & 0x7f};
  auto frame = [&](const char* id, std::vector<uint8_t> body) {
    mp3.insert(mp3.end(), id, id + 4);
    mp3.insert(mp3.end(), {0, 0, 0, uint8_t(body.size()), 0, 0});
    mp3.insert(mp3.end(), body.begin(), body.end());
  };
  frame("TIT2", {0, 'C', 'o', 'u', 'n', 't', 'i', 'n', 'g'});
  frame("TPE1", {3, 'T', 'e', 's', 't', 'e', 'r'});
  frame("COMM", {0, 'e', 'n', 'g', 0, 'f', 'i', 'r', 's', 't'});
  frame("COMM", {0, 'e', 'n', 'g', 'd', 0, 's', 'e', 'c', 'o', 'n', 'd'});
  mp3.resize(200, 0);
  mp3.insert(mp3.end(), {0xFF, 0xF3, 0x90, 0x64});  // MPEG-2 layer III, 80 kbit/s, 22050 Hz
  mp3.resize(kTag, 0);
  // Ten MPEG-1 layer III frames, 128 kbit/s, 44100 Hz, their bodies silent.
  for (int f = 0; f < kFrames; ++f) {
    mp3.insert(mp3.end(), {0xFF, 0xFB, 0x90, 0x64});
    mp3.resize(mp3.size() + kFrameBytes - 4, 0);
  }
  // ID3v1: title "Old", album "Album".
  std::vector<uint8_t> v1(128, ' ');
  std::memcpy(v1.data(), "TAGOld", 6);
  std::memcpy(v1.data() + 63, "Album", 5);
  v1[127] = 12;
  mp3.insert(mp3.end(), v1.begin(), v1.end());
  inPlayer(world.player(), [&] {
    ClassClosure* ba = top->builtinClass(static_cast<int32_t>(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(ba)};
    ScriptValue bytes = ba->construct(0, argv);
    ByteArrayCore& in = ByteArrayObject::ofValue(bytes)->core();
    for (uint8_t b : mp3) in.writeByte(b);
    in.setPosition(0);
    ScriptValue sound = make(kClass_Sound);
    int id3Events = 0;
    call(sound, "addEventListener", {s("id3"), listener([&](ScriptValue) { ++id3Events; })});
    call(sound, "loadCompressedDataFromByteArray", {bytes, num(double(mp3.size()))});
    EXPECT_EQ(id3Events, 2);
    EXPECT_NEAR(number(sound, "length"), kFrames * 1152 * 1000.0 / 44100, 1e-9);
    auto* native = static_cast<media::SoundObject*>(valueObject(sound));
    EXPECT_EQ(native->block().data, native->data().data() + kTag) << "the sound starts behind the tag";

    ScriptValue id3 = get(sound, "id3");
    EXPECT_EQ(text(get(id3, "songName")), "Counting") << "TIT2 over the ID3v1 title";
    EXPECT_EQ(text(get(id3, "artist")), "Tester");
    EXPECT_EQ(text(get(id3, "album")), "Album") << "no TALB: the ID3v1 album stays";
    EXPECT_EQ(text(get(id3, "genre")), "12");
    EXPECT_EQ(text(get(id3, "comment")), "second") << "the last comment";
    EXPECT_EQ(text(get(id3, "TIT2")), "Counting");
    EXPECT_EQ(text(get(id3, "TPE1")), "Tester");
    ScriptValue comments = get(id3, "COMM");
    ASSERT_TRUE(isObjectValue(comments) && valueObject(comments)->asArrayObject());
    EXPECT_EQ(number(comments, "length"), 2);
    EXPECT_EQ(text(get(comments, "0")), "first");
    EXPECT_EQ(text(get(comments, "1")), "second");
  });
}

TEST_F(SoundClassesTest, TheMemorySamplerHearsOfChannelsAndLoadedData) {
  SoundMemoryRecorder recorder;
  inPlayer(world.player(), [&] {
    setMemorySampler(&recorder);
    ClassClosure* ba = top->builtinClass(static_cast<int32_t>(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(ba)};
    ScriptValue bytes = ba->construct(0, argv);
    ByteArrayCore& in = ByteArrayObject::ofValue(bytes)->core();
    // 10000 bytes of MP3-looking junk: no frame, but the buffer grows as it arrives.
    for (int i = 0; i < 10000; ++i) in.writeByte(int32_t(i * 37 % 251));
    in.setPosition(0);
    ScriptValue loaded = make(kClass_Sound);
    call(loaded, "loadCompressedDataFromByteArray", {bytes, num(10000)});
    auto* sound = static_cast<media::SoundObject*>(valueObject(loaded));
    EXPECT_EQ(sound->data().capacity(), 16384u) << "1024 doubled until the data fits";
    EXPECT_EQ(recorder.at(sound->data().data()), 16384);

    for (int i = 0; i < 22050; ++i) in.writeShort(i % 100);
    in.setPosition(0);
    ScriptValue tone = make(kClass_Sound);
    call(tone, "loadPCMFromByteArray", {bytes, num(22050), s("short"), kFalseValue, num(22050)});
    ScriptValue channel = call(tone, "play");
    ASSERT_FALSE(isNullValue(channel));
    auto* native = static_cast<media::SoundChannelObject*>(valueObject(channel));
    const void* mixerChannel = native->mixerChannel();
    EXPECT_EQ(recorder.at(mixerChannel), int64_t(sizeof(media::MixerChannel)));
    call(channel, "stop");
    EXPECT_EQ(recorder.at(mixerChannel), 0) << "a stopped channel's memory is given back";
    setMemorySampler(nullptr);
  });
}

// The audio session's constant classes and the device selection this
// device does not offer; a player that pauses stops the output while only
// its sounds play, and its resume starts it again.
TEST_F(SoundClassesTest, SessionClassesAndAPausingPlayerStopTheOutput) {
  inPlayer(world.player(), [&] {
    struct Row {
      int32_t cls;
      const char* name;
      const char* value;
    } rows[] = {
        {abc_apilib::kClass_AudioPlaybackMode, "AMBIENT", "ambient"},
        {abc_apilib::kClass_AudioPlaybackMode, "MEDIA", "media"},
        {abc_apilib::kClass_AudioPlaybackMode, "VOICE", "voice"},
        {abc_apilib::kClass_AudioOutputChangeReason, "USER_SELECTION", "userSelection"},
        {abc_apilib::kClass_AudioOutputChangeReason, "DEVICE_CHANGE", "deviceChange"},
    };
    for (const Row& r : rows) {
      ScriptValue cls = objectToValue(top->apiClasses()->get(uint32_t(r.cls)));
      EXPECT_EQ(text(get(cls, r.name)), r.value) << r.name;
    }
    ScriptValue manager = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_AudioDeviceManager)));
    EXPECT_TRUE(isNullValue(get(manager, "audioDeviceManager")));
    EXPECT_TRUE(isNullValue(call(manager, "getInstance")));
    EXPECT_FALSE(valueToBoolean(get(manager, "isSupported")));

    ClassClosure* ba = top->builtinClass(static_cast<int32_t>(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(ba)};
    ScriptValue bytes = ba->construct(0, argv);
    ByteArrayCore& in = ByteArrayObject::ofValue(bytes)->core();
    for (int i = 0; i < 22050; ++i) in.writeShort(int32_t(std::lround(8000 * std::sin(i * 0.05))));
    in.setPosition(0);
    ScriptValue tone = make(kClass_Sound);
    call(tone, "loadPCMFromByteArray", {bytes, num(22050), s("short"), kFalseValue, num(22050)});
    ScriptValue channel = call(tone, "play");
    ASSERT_FALSE(isNullValue(channel));
    media::IosAudioOutput* out = media::existingAudioOutput();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->isOpen());
    EXPECT_EQ(world.player().audioActivityCount(), 1);
    world.player().pause();
    EXPECT_FALSE(out->isOpen()) << "only the paused player's sounds: the output stops";
    world.player().resume();
    EXPECT_TRUE(out->isOpen()) << "resumed with a sound: the output starts again";
    call(channel, "stop");
    EXPECT_EQ(world.player().audioActivityCount(), 0);
  });
}

}  // namespace
}  // namespace qz::test
