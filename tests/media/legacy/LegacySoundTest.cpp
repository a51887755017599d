// The older Sound class (500) through its dispatcher: the pan, transform
// and volume rules on a clip's or the player's sound transform, a library
// sound attached and started through the mixer into a test device (its
// volume applied), and the duration and ID3 texts of an MP3 that ffmpeg
// made and tagged, and MP3 files loaded from a local HTTP server, whole or
// streaming (played while the file still arrives).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "display/legacy/LegacyDisplayRig.h"
#include "net/http/HttpFixture.h"
#include "security/SecurityContext.h"
#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "media/sound/legacy/LegacySound.h"

namespace qz::legacytest {
namespace {

using media::kLegacySoundClassId;

constexpr int kToneSamples = 3000;

int16_t toneSample(int i) { return int16_t(std::lround(6000 * std::sin(i * 0.037) + 1500 * std::sin(i * 0.61))); }

// DefineSound 7: raw little-endian PCM, 22050 Hz, 16-bit, mono.
std::vector<uint8_t> toneBody() {
  std::vector<uint8_t> b = {7, 0, 0x3A, uint8_t(kToneSamples & 0xff), uint8_t(kToneSamples >> 8), 0, 0};
  for (int i = 0; i < kToneSamples; ++i) {
    const uint16_t v = uint16_t(toneSample(i));
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  return b;
}

class LegacySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media::ensureLegacySoundNatives();
    (void)media::mixerPlayerHooks();  // installs the timeline sounds' host
  }
  void TearDown() override { media::closeProcessAudioOutput(); }
  LegacyValue sound(LegacyDisplayRig& r, std::vector<LegacyValue> args = {}) {
    LegacyValue s = r.make(kLegacySoundClassId, std::move(args), 17);
    // The class's prototype, for the properties attaching installs.
    LegacyObject* proto = r.rt->newObject();
    r.keep.emplace_back(proto);
    if (LegacyObject* o = legacy::legacyObjectOf(s)) o->setPrototypeMember(r.rt->fromObject(proto));
    return s;
  }
  // Sets `s`'s handler `name` to a native function (kept by the rig).
  void handle(LegacyDisplayRig& r, LegacyValue s, const char* name, legacy::LegacyNativeDispatcher fn) {
    LegacyObject* handler = r.rt->newObject();
    r.keep.emplace_back(handler);
    handler->setNativeFunction(fn);
    legacy::legacyObjectOf(s)->setMemberByCString(name, r.rt->fromObject(handler));
  }
  media::testing::PcmCapture capture;
};

// Calls of the class's member `index` on `s` as content of `context` makes them.
auto soundCalls(LegacyDisplayRig& r, SecurityContext* context, const LegacyValue& s) {
  return [&r, context, &s](uint32_t index, std::vector<LegacyValue> args = {}) {
    legacy::LegacyRuntime::ContextScope scope(*r.rt, context);
    return r.call(kLegacySoundClassId, index, s, std::move(args));
  };
}

// Frames until `done` holds (a guard of 30 s of wall time); whether it holds.
bool framesUntil(LegacyDisplayRig& r, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    r.frame();
    std::this_thread::yield();
  }
  return done();
}

TEST_F(LegacySoundTest, PanTransformAndVolumeRules) {
  LegacyDisplayRig r;
  LegacyValue s = sound(r, {r.str("pad")});
  ASSERT_NE(legacy::legacyObjectOf(s)->kind(), 0);
  auto call = [&](uint32_t index, std::vector<LegacyValue> args = {}) { return r.call(kLegacySoundClassId, index, s, args); };
  struct Row {
    double setPan;
    bool withArgument;
    double pan;
  };
  for (Row row : {Row{30, true, 30}, Row{-40, true, -40}, Row{0, false, 0}, Row{100, true, 100}}) {
    call(3, row.withArgument ? std::vector<LegacyValue>{r.num(row.setPan)} : std::vector<LegacyValue>{});
    EXPECT_EQ(r.number(call(0)), row.pan) << row.setPan;
  }
  // Only "lr" = 20: the rest stays as the last pan left it (reset first).
  call(3, {});
  call(4, {r.object({{"lr", r.num(20)}})});
  LegacyObject* t = legacy::legacyObjectOf(call(1));
  ASSERT_NE(t, nullptr);
  for (auto [name, value] : std::vector<std::pair<const char*, double>>{{"ll", 100}, {"lr", 20}, {"rr", 100}, {"rl", 0}}) {
    LegacyValue v = legacy::kLegacyUndefined;
    ASSERT_TRUE(r.rt->getMemberByCString(t, name, &v)) << name;
    EXPECT_EQ(r.number(v), value) << name;
  }
  // The clip's sound state holds it; the player's stays neutral.
  const SoundTransformRecord& clip = r.clip("pad")->movie()->soundState().transform;
  EXPECT_EQ(clip.leftToRight, 20);
  call(5, {r.num(35.9)});
  EXPECT_EQ(r.number(call(2)), 35);
  EXPECT_EQ(clip.volume, 35);
  EXPECT_EQ(r.world.player().globalSoundTransform(), SoundTransformRecord{});
  call(5, {});
  EXPECT_EQ(r.number(call(2)), 0);
  // A Sound without a target acts on the player's sound.
  LegacyValue global = sound(r);
  r.call(kLegacySoundClassId, 5, global, {r.num(70)});
  EXPECT_EQ(r.world.player().globalSoundTransform().volume, 70);
  // A target that names no clip, or a receiver that is no Sound: nothing.
  LegacyValue lost = sound(r, {r.str("nowhere")});
  EXPECT_EQ(r.call(kLegacySoundClassId, 2, lost), legacy::kLegacyUndefined);
  EXPECT_EQ(r.call(kLegacySoundClassId, 2, r.object({})), legacy::kLegacyUndefined);
  // A second construction on the same object does nothing: it is no longer bare.
  LegacyValue again = s;
  r.call(kLegacySoundClassId, 17, s, {r.str("other")}, true, &again);
  EXPECT_EQ(r.number(call(2)), 0);
  // The policy-file flag.
  EXPECT_EQ(call(18), legacy::kLegacyFalse);
  call(19, {legacy::kLegacyTrue});
  EXPECT_EQ(call(18), legacy::kLegacyTrue);
}

int gEnds = 0;
void recordSoundComplete(legacy::LegacyNativeCall*) { ++gEnds; }

int gLoadAnswers = 0;
LegacyValue gLoadAnswer = legacy::kLegacyUndefined;
void recordOnLoad(legacy::LegacyNativeCall* call) {
  ++gLoadAnswers;
  gLoadAnswer = call->argc > 0 ? call->args[0] : legacy::kLegacyUndefined;
}

// A load its content may not make (here no content calls: no context)
// tells the object's onLoad at once that it failed.
TEST_F(LegacySoundTest, ALoadAnswersOnLoadWithFalse) {
  LegacyDisplayRig r;
  LegacyValue s = sound(r);
  handle(r, s, "onLoad", &recordOnLoad);
  gLoadAnswers = 0;
  r.call(kLegacySoundClassId, 13, s, {r.str("http://127.0.0.1:9/none.mp3"), legacy::kLegacyTrue});
  EXPECT_EQ(gLoadAnswers, 1);
  EXPECT_EQ(gLoadAnswer, legacy::kLegacyFalse);
  // The properties a load installs, and no bytes to count.
  EXPECT_NE(legacy::legacyObjectOf(s)->getPrototype()->findMemberByCString("position"), nullptr);
  EXPECT_EQ(r.call(kLegacySoundClassId, 14, s), legacy::kLegacyUndefined);
  EXPECT_EQ(r.call(kLegacySoundClassId, 15, s), legacy::kLegacyUndefined);
  // Without an argument: nothing.
  r.call(kLegacySoundClassId, 13, s, {});
  EXPECT_EQ(gLoadAnswers, 1);
}

// Attach and start a library sound of the root movie: it plays through the
// mixer at the player's volume and its end reaches "onSoundComplete"; a
// Sound with nothing attached plays nothing.
TEST_F(LegacySoundTest, AnAttachedSoundStartsThroughTheMixerAtItsVolume) {
  LegacyDisplayRig r(8, [](test::SwfBuilder& swf) {
    swf.tags.tag(14, toneBody());
    swf.tags.exportAssets({{7, "tone"}});
  });
  r.world.player().setAudioHooks(&media::mixerPlayerHooks());
  LegacyValue idle = sound(r);
  r.call(kLegacySoundClassId, 8, idle, {});
  LegacyValue s = sound(r);
  handle(r, s, "onSoundComplete", &recordSoundComplete);
  gEnds = 0;
  r.call(kLegacySoundClassId, 7, s, {r.str("nothing")});
  r.call(kLegacySoundClassId, 8, s, {});
  capture.pump(7 * 1024 + 2 * kToneSamples + 2048);
  for (int16_t v : capture.samples()) ASSERT_EQ(v, 0) << "nothing was attached";
  capture.played.clear();
  r.call(kLegacySoundClassId, 7, s, {r.str("tone")});
  r.call(kLegacySoundClassId, 5, s, {r.num(50)});
  r.call(kLegacySoundClassId, 8, s, {});
  // The properties attaching installs on the prototype.
  LegacyObject* proto = legacy::legacyObjectOf(s)->getPrototype();
  ASSERT_NE(proto, nullptr);
  EXPECT_NE(proto->findMemberByCString("duration"), nullptr);
  EXPECT_NE(proto->findMemberByCString("id3"), nullptr);
  capture.pump(7 * 1024 + 2 * kToneSamples + 2048);
  ASSERT_TRUE(capture.writeWav("legacy_sound_start.wav"));
  const std::vector<int16_t> out = capture.samples();
  const size_t start = 7 * 1024 * 2;
  ASSERT_GE(out.size(), start + size_t(4 * kToneSamples));
  size_t mismatched = 0, loud = 0;
  for (int i = 0; i < kToneSamples; ++i) {
    const size_t at = start + size_t(i) * 4 + 2;
    const int want = toneSample(i) / 2;
    mismatched += std::abs(out[at] - want) > 1 || std::abs(out[at + 1] - want) > 1;
    loud += std::abs(out[at]) > 1000;
  }
  EXPECT_EQ(mismatched, 0u) << "half the tone on both sides";
  EXPECT_GT(loud, 100u);
  EXPECT_EQ(gEnds, 0) << "told at the frame step";
  r.frame();
  EXPECT_EQ(gEnds, 1);
  r.frame();
  EXPECT_EQ(gEnds, 1);
}

// An MP3 that ffmpeg encoded and tagged (ID3 version 1 at its end, or
// version 2.3 at its start), as a library sound: its duration from the
// sample count, its texts as ffmpeg wrote them.
TEST_F(LegacySoundTest, DurationAndId3OfAnMp3MadeByFfmpeg) {
  struct Form {
    const char* what;
    const char* tagOptions;
    std::vector<std::pair<const char*, const char*>> members;
  };
  const std::vector<Form> forms = {
      {"ID3 version 1", "-id3v2_version 0 -write_id3v1 1",
       {{"songname", "Rig Tone"}, {"artist", "The Tests"}, {"album", "Older"}, {"year", "2027"},
        {"comment", "made here"}, {"track", "4"}, {"genre", "0"}}},
      {"ID3 version 2.3", "-id3v2_version 3 -write_id3v1 0",
       {{"songname", "Rig Tone"}, {"artist", "The Tests"}, {"album", "Older"}, {"track", "4"}, {"TIT2", "Rig Tone"},
        {"TPE1", "The Tests"}}},
  };
  for (const Form& form : forms) {
    char dir[] = "/tmp/legacysoundXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    const std::string mp3 = folder + "/t.mp3";
    const std::string make = std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 -ar 44100 -ac 1 "
                                         "-c:a libmp3lame -b:a 64k -write_xing 0 ") +
                             form.tagOptions +
                             " -metadata TIT2='Rig Tone' -metadata TPE1='The Tests' -metadata TALB='Older' "
                             "-metadata TYER=2027 -metadata TDRC=2027 -metadata comment='made here' -metadata TRCK=4 "
                             "-metadata TCON=Blues '" + mp3 + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << form.what;
    const std::string count = "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                              mp3 + "' > '" + folder + "/n.txt'";
    ASSERT_EQ(std::system(count.c_str()), 0);
    std::ifstream n(folder + "/n.txt");
    int64_t packets = 0;
    n >> packets;
    std::ifstream in(mp3, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    (void)std::system(("rm -rf '" + folder + "'").c_str());
    ASSERT_GT(packets, 0);
    ASSERT_GT(bytes.size(), 128u);
    const uint32_t samples = uint32_t(packets * 1152);
    // DefineSound 9: MP3, 44.1 kHz, 16-bit, mono; seek samples 0.
    std::vector<uint8_t> body = {9, 0, 0x2E, uint8_t(samples), uint8_t(samples >> 8), uint8_t(samples >> 16),
                                 uint8_t(samples >> 24), 0, 0};
    body.insert(body.end(), bytes.begin(), bytes.end());
    LegacyDisplayRig r(8, [&](test::SwfBuilder& swf) {
      swf.tags.tag(14, body);
      swf.tags.exportAssets({{9, "song"}});
    });
    LegacyValue s = sound(r);
    EXPECT_EQ(r.call(kLegacySoundClassId, 32, s), legacy::kLegacyUndefined);  // nothing attached
    r.call(kLegacySoundClassId, 7, s, {r.str("song")});
    EXPECT_EQ(r.number(r.call(kLegacySoundClassId, 9, s)), std::floor(samples * 1000.0 / 44100 + 0.5)) << form.what;
    LegacyObject* id3 = legacy::legacyObjectOf(r.call(kLegacySoundClassId, 32, s));
    ASSERT_NE(id3, nullptr) << form.what;
    for (auto [name, value] : form.members) {
      LegacyValue v = legacy::kLegacyUndefined;
      ASSERT_TRUE(r.rt->getMemberByCString(id3, name, &v)) << form.what << " " << name;
      EXPECT_EQ(r.text(v), value) << form.what << " " << name;
    }
  }
}

// MP3 packets ffprobe counts in the file `mp3` (its answer written into
// `folder`); -1 when it failed.
int64_t ffprobePacketsOf(const std::string& mp3, const std::string& folder) {
  const std::string count = "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + mp3 +
                            "' > '" + folder + "/n.txt'";
  int64_t packets = -1;
  if (std::system(count.c_str()) == 0) std::ifstream(folder + "/n.txt") >> packets;
  return packets;
}

// An MP3 ffmpeg made, tagged with ID3 version 2.3, and its packet count by
// ffprobe; empty when either tool failed.
std::vector<uint8_t> taggedMp3(int64_t* packets, double seconds = 0.6) {
  char dir[] = "/tmp/legacysoundXXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string folder = dir, mp3 = folder + "/t.mp3";
  const std::string make = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                           " -ar 44100 -ac 1 "
                           "-c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 3 -write_id3v1 0 "
                           "-metadata TIT2='Far Tone' -metadata TPE1='The Tests' '" + mp3 + "'";
  std::vector<uint8_t> bytes;
  int64_t counted = -1;
  if (std::system(make.c_str()) == 0 && (counted = ffprobePacketsOf(mp3, folder)) >= 0) {
    *packets = counted;
    std::ifstream in(mp3, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  (void)std::system(("rm -rf '" + folder + "'").c_str());
  return bytes;
}

// Sounds loaded from the python HTTP server by content of that server:
// onLoad hears true once the file is in, the byte counts are the file's,
// the duration is ffprobe's packets at 1152 samples, the ID3 texts are
// ffmpeg's, and starting it plays through the mixer, its position moving
// with what the device played and the output's answer true while it plays.
// A missing file and a file that is no MP3 hear false, as does a URL the
// content may not reach (a local file), at once; the policy-file flag asks
// for the policy first and loads as well.
TEST_F(LegacySoundTest, ASoundLoadsFromAUrlTheContentMayReach) {
  int64_t packets = 0;
  const std::vector<uint8_t> mp3 = taggedMp3(&packets);
  ASSERT_GT(mp3.size(), 1000u);
  ASSERT_GT(packets, 0);
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  ASSERT_EQ(server.exchange("POST", "/setfile/far.mp3", std::string(mp3.begin(), mp3.end())), "set");
  ASSERT_EQ(server.exchange("POST", "/setfile/text.mp3", "no sound here"), "set");
  const std::string rootUrl = server.url("/root.swf");
  LegacyDisplayRig r(8, {}, rootUrl.c_str());
  SecurityContext* root = r.world.player().securityRegistry().rootContext();
  ASSERT_NE(root, nullptr);
  LegacyValue s = sound(r);
  handle(r, s, "onLoad", &recordOnLoad);
  auto call = soundCalls(r, root, s);
  // Frames until onLoad was heard `n` times.
  auto heard = [&](int n) { return framesUntil(r, [&] { return gLoadAnswers >= n; }); };
  gLoadAnswers = 0;
  call(13, {r.str(server.url("/file/far.mp3").c_str())});
  EXPECT_EQ(gLoadAnswers, 0) << "the answer comes with the file";
  ASSERT_TRUE(heard(1));
  EXPECT_EQ(gLoadAnswer, legacy::kLegacyTrue);
  EXPECT_EQ(r.number(call(14)), double(mp3.size()));
  EXPECT_EQ(r.number(call(15)), double(mp3.size()));
  EXPECT_EQ(r.number(call(9)), std::floor(double(packets) * 1152 * 1000 / 44100 + 0.5));
  LegacyObject* id3 = legacy::legacyObjectOf(call(32));
  ASSERT_NE(id3, nullptr);
  LegacyValue v = legacy::kLegacyUndefined;
  ASSERT_TRUE(r.rt->getMemberByCString(id3, "songname", &v));
  EXPECT_EQ(r.text(v), "Far Tone");
  ASSERT_TRUE(r.rt->getMemberByCString(id3, "artist", &v));
  EXPECT_EQ(r.text(v), "The Tests");

  EXPECT_EQ(r.number(call(11)), 0);
  EXPECT_EQ(call(16), legacy::kLegacyFalse);
  call(8, {});
  EXPECT_EQ(call(16), legacy::kLegacyTrue);
  capture.pump(22050);
  ASSERT_TRUE(capture.writeWav(::testing::TempDir() + "legacy_sound_loaded.wav"));
  size_t loud = 0;
  for (int16_t sample : capture.samples()) loud += std::abs(sample) > 1000;
  EXPECT_GT(loud, 1000u) << "the tone played";
  const double position = r.number(call(11));
  EXPECT_GT(position, 0);
  EXPECT_LE(position, 500) << "no more than the device played";
  call(6, {});
  r.frame();
  EXPECT_EQ(call(16), legacy::kLegacyFalse);

  // Files that give no sound.
  call(13, {r.str(server.url("/file/missing.mp3").c_str())});
  ASSERT_TRUE(heard(2));
  EXPECT_EQ(gLoadAnswer, legacy::kLegacyFalse);
  call(13, {r.str(server.url("/file/text.mp3").c_str())});
  ASSERT_TRUE(heard(3));
  EXPECT_EQ(gLoadAnswer, legacy::kLegacyFalse);
  EXPECT_EQ(call(9), legacy::kLegacyUndefined);
  // A local file is out of this content's reach: refused at once.
  call(13, {r.str("file:///tmp/far.mp3")});
  EXPECT_EQ(gLoadAnswers, 4);
  EXPECT_EQ(gLoadAnswer, legacy::kLegacyFalse);
  // With the policy-file flag.
  call(19, {legacy::kLegacyTrue});
  call(13, {r.str(server.url("/file/far.mp3").c_str())});
  ASSERT_TRUE(heard(5));
  EXPECT_EQ(gLoadAnswer, legacy::kLegacyTrue);
  EXPECT_EQ(r.number(call(15)), double(mp3.size()));
  // The same file by another host name is another domain's: SWF 9 content
  // loads and plays it, but may not read its ID3 texts.
  {
    LegacyDisplayRig r9(9, {}, rootUrl.c_str());
    SecurityContext* root9 = r9.world.player().securityRegistry().rootContext();
    LegacyValue s9 = sound(r9);
    handle(r9, s9, "onLoad", &recordOnLoad);
    auto call9 = soundCalls(r9, root9, s9);
    for (const std::string& url : {server.url("/file/far.mp3"),
                                   "http://localhost:" + std::to_string(server.port()) + "/file/far.mp3"}) {
      const int before = gLoadAnswers;
      call9(13, {r9.str(url.c_str())});
      framesUntil(r9, [&] { return gLoadAnswers != before; });
      ASSERT_EQ(gLoadAnswers, before + 1) << url;
      EXPECT_EQ(gLoadAnswer, legacy::kLegacyTrue) << url;
      EXPECT_EQ(r9.number(call9(9)), std::floor(double(packets) * 1152 * 1000 / 44100 + 0.5)) << url;
      const bool own = url.find("localhost") == std::string::npos;
      EXPECT_EQ(call9(32) != legacy::kLegacyUndefined, own) << url;
    }
    // Once that host's policy file, asked for first, lets this content read
    // its data, the texts are read.
    ASSERT_EQ(server.exchange("POST", "/setpolicy?type=text/x-cross-domain-policy",
                              "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"*\"/>"
                              "</cross-domain-policy>"),
              "set");
    call9(19, {legacy::kLegacyTrue});
    const int before = gLoadAnswers;
    call9(13, {r9.str(("http://localhost:" + std::to_string(server.port()) + "/file/far.mp3").c_str())});
    framesUntil(r9, [&] { return gLoadAnswers != before; });
    ASSERT_EQ(gLoadAnswers, before + 1);
    EXPECT_EQ(gLoadAnswer, legacy::kLegacyTrue);
    LegacyObject* tags = legacy::legacyObjectOf(call9(32));
    ASSERT_NE(tags, nullptr) << "the policy lets it read the texts";
    LegacyValue name = legacy::kLegacyUndefined;
    ASSERT_TRUE(r9.rt->getMemberByCString(tags, "songname", &name));
    EXPECT_EQ(r9.text(name), "Far Tone");
    r9.frame();
  }
  // Its stream ends with the frame after its last bytes.
  r.frame();
  r.frame();
}

// The milliseconds of `samples` (16-bit stereo) that sound: 10 ms windows
// whose loudest sample passes 1000, from frame `from` on.
double soundingMs(const std::vector<int16_t>& samples, size_t from = 0) {
  double ms = 0;
  for (size_t at = from * 2; at + 882 <= samples.size(); at += 882) {
    int peak = 0;
    for (size_t i = at; i < at + 882; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    ms += peak > 1000 ? 10 : 0;
  }
  return ms;
}

// sox's rough frequency of half a second of `wav`'s left channel from
// `startSeconds`; 0 when sox gave none.
double soxFrequency(const std::string& wav, double startSeconds) {
  const std::string out = wav + ".stat";
  const std::string cmd = "sox '" + wav + "' -n trim " + std::to_string(startSeconds) + " 0.5 remix 1 stat 2> '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return 0;
  std::ifstream in(out);
  std::string line;
  double hz = 0;
  while (std::getline(in, line))
    if (line.rfind("Rough   frequency:", 0) == 0) hz = std::atof(line.c_str() + 18);
  std::remove(out.c_str());
  return hz;
}

// MP3 packets ffprobe counts in `bytes`.
int64_t ffprobePackets(const std::vector<uint8_t>& bytes) {
  char dir[] = "/tmp/legacysoundXXXXXX";
  if (!mkdtemp(dir)) return -1;
  const std::string folder = dir;
  {
    std::ofstream f(folder + "/p.mp3", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const int64_t packets = ffprobePacketsOf(folder + "/p.mp3", folder);
  (void)std::system(("rm -rf '" + folder + "'").c_str());
  return packets;
}

// A streaming load (a second argument true) from the python server, which
// sends the first part of an ffmpeg MP3 and holds the rest until the test
// lets it go: the sound plays the frames that came while the rest is
// still out, then waits in silence; its byte counts and duration follow
// what arrived (the duration against ffprobe's packets of that part), the
// ID3 texts are read from the tag that came first, and onLoad waits for
// the end of the file. Once the rest is in, the sound plays on to its end
// (the whole file sounding once, at ffmpeg's 440 Hz by sox) and
// "onSoundComplete" hears the end. Starting it with an offset plays it
// again from the MP3 frame the offset falls in.
TEST_F(LegacySoundTest, AStreamingLoadPlaysWhileTheFileArrives) {
  int64_t packets = 0;
  const std::vector<uint8_t> mp3 = taggedMp3(&packets, 2.0);
  ASSERT_GT(packets, 60);
  net::test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  server.setFile("stream.mp3", mp3);
  const size_t cut = mp3.size() * 2 / 5;
  const int64_t cutPackets = ffprobePackets(std::vector<uint8_t>(mp3.begin(), mp3.begin() + long(cut)));
  ASSERT_GT(cutPackets, 10);
  ASSERT_LT(cutPackets, packets);
  const std::string rootUrl = server.url("/root.swf");
  LegacyDisplayRig r(8, {}, rootUrl.c_str());
  r.world.player().setAudioHooks(&media::mixerPlayerHooks());
  SecurityContext* root = r.world.player().securityRegistry().rootContext();
  LegacyValue s = sound(r);
  for (auto [name, fn] : {std::pair{"onLoad", &recordOnLoad}, std::pair{"onSoundComplete", &recordSoundComplete}}) {
    handle(r, s, name, fn);
  }
  auto call = soundCalls(r, root, s);
  const double frameMs = 1152 * 1000.0 / 44100;
  gLoadAnswers = 0;
  gEnds = 0;
  call(13, {r.str(server.url("/heldfile/stream.mp3?cut=" + std::to_string(cut) + "&key=s").c_str()),
            legacy::kLegacyTrue});
  ASSERT_TRUE(framesUntil(r, [&] { return r.number(call(14)) == double(cut); })) << r.number(call(14));

  // Part of the file is in.
  EXPECT_EQ(gLoadAnswers, 0) << "onLoad waits for the whole file";
  EXPECT_EQ(r.number(call(15)), double(mp3.size()));
  EXPECT_NEAR(r.number(call(9)), double(cutPackets) * frameMs, frameMs + 1) << "the frames that came";
  LegacyObject* id3 = legacy::legacyObjectOf(call(32));
  ASSERT_NE(id3, nullptr);
  LegacyValue name = legacy::kLegacyUndefined;
  ASSERT_TRUE(r.rt->getMemberByCString(id3, "songname", &name));
  EXPECT_EQ(r.text(name), "Far Tone");
  EXPECT_EQ(call(16), legacy::kLegacyTrue);
  capture.pump(2 * 44100);
  r.frame();
  std::vector<int16_t> first = capture.samples();
  const double firstMs = soundingMs(first);
  // The part that came sounds (the encoder's and decoder's delay lead it), then silence.
  EXPECT_NEAR(firstMs, double(cutPackets) * frameMs, 4 * frameMs + 20);
  EXPECT_EQ(soundingMs(first, first.size() / 2 - 22050), 0) << "the last half second waits for data";
  const double position = r.number(call(11));
  EXPECT_GT(position, 0);
  EXPECT_LE(position, double(cutPackets) * frameMs + 30) << "no more than came";
  EXPECT_EQ(gEnds, 0) << "a sound still arriving has not ended";
  EXPECT_EQ(call(16), legacy::kLegacyTrue);

  // The rest.
  ASSERT_EQ(server.exchange("GET", "/release?key=s"), "released");
  ASSERT_TRUE(framesUntil(r, [&] { return gLoadAnswers == 1; }));
  EXPECT_EQ(gLoadAnswer, legacy::kLegacyTrue);
  EXPECT_EQ(r.number(call(14)), double(mp3.size()));
  EXPECT_EQ(r.number(call(15)), double(mp3.size()));
  EXPECT_EQ(r.number(call(9)), std::floor(double(packets) * 1152 * 1000 / 44100 + 0.5));
  capture.pump(2 * 44100);
  ASSERT_TRUE(framesUntil(r, [&] { return gEnds == 1; })) << "onSoundComplete";
  const std::string wav = ::testing::TempDir() + "legacy_sound_streamed.wav";
  ASSERT_TRUE(capture.writeWav(wav));
  const std::vector<int16_t> all = capture.samples();
  EXPECT_NEAR(soundingMs(all), double(packets) * frameMs, 4 * frameMs + 40) << "the whole file sounded once";
  size_t firstLoud = 0;
  while (firstLoud < all.size() && std::abs(all[firstLoud]) <= 1000) ++firstLoud;
  EXPECT_NEAR(soxFrequency(wav, double(firstLoud / 2) / 44100 + 0.05), 440, 6);
  EXPECT_NEAR(soxFrequency(wav, double(first.size() / 2) / 44100 + 0.1), 440, 6) << "after the wait";
  EXPECT_EQ(gEnds, 1);

  // Started one second in: from MP3 frame 38 of the file, to the end.
  capture.played.clear();
  call(8, {r.num(1.0)});
  capture.pump(2 * 44100);
  ASSERT_TRUE(framesUntil(r, [&] { return gEnds == 2; }));
  const double restMs = soundingMs(capture.samples());
  EXPECT_NEAR(restMs, double(packets - 37) * frameMs, 2 * frameMs + 40);
  // Stopped: no end is told.
  capture.played.clear();
  call(8, {});
  capture.pump(4096);
  call(6, {});
  for (int i = 0; i < 3; ++i) r.frame();
  EXPECT_EQ(gEnds, 2);
  EXPECT_EQ(call(16), legacy::kLegacyFalse);
}

// A streaming load of a file that holds no MPEG audio plays nothing and
// hears false; its waiting sound lets the output go.
TEST_F(LegacySoundTest, AStreamingLoadOfNoSoundHearsFalse) {
  net::test::FixtureServer server;
  server.setFile("text.mp3", std::vector<uint8_t>(3000, 'a'));
  const std::string rootUrl = server.url("/root.swf");
  LegacyDisplayRig r(8, {}, rootUrl.c_str());
  r.world.player().setAudioHooks(&media::mixerPlayerHooks());
  SecurityContext* root = r.world.player().securityRegistry().rootContext();
  LegacyValue s = sound(r);
  handle(r, s, "onLoad", &recordOnLoad);
  auto call = soundCalls(r, root, s);
  gLoadAnswers = 0;
  call(13, {r.str(server.url("/file/text.mp3").c_str()), legacy::kLegacyTrue});
  framesUntil(r, [] { return gLoadAnswers != 0; });
  ASSERT_EQ(gLoadAnswers, 1);
  EXPECT_EQ(gLoadAnswer, legacy::kLegacyFalse);
  EXPECT_EQ(call(9), legacy::kLegacyUndefined);
  EXPECT_EQ(r.number(call(14)), 3000);
  r.frame();
  EXPECT_EQ(call(16), legacy::kLegacyFalse);
  call(8, {});
  capture.pump(8192);
  for (int16_t v : capture.samples()) ASSERT_EQ(v, 0);
}

// A streaming sound plays for its Sound's target clip: the clip's volume
// (set through a Sound of that clip) scales it, as it scales the clip's
// other sounds; the same file played for the player's sound is twice as loud.
TEST_F(LegacySoundTest, AStreamingSoundTakesItsTargetClipsVolume) {
  int64_t packets = 0;
  const std::vector<uint8_t> mp3 = taggedMp3(&packets);
  ASSERT_GT(packets, 0);
  net::test::FixtureServer server;
  server.setFile("tone.mp3", mp3);
  const std::string rootUrl = server.url("/root.swf");
  LegacyDisplayRig r(8, {}, rootUrl.c_str());
  r.world.player().setAudioHooks(&media::mixerPlayerHooks());
  SecurityContext* root = r.world.player().securityRegistry().rootContext();
  auto peakOf = [&](std::vector<LegacyValue> target, int volume) {
    LegacyValue s = sound(r, std::move(target));
    handle(r, s, "onLoad", &recordOnLoad);
    auto call = soundCalls(r, root, s);
    call(5, {r.num(volume)});
    gLoadAnswers = 0;
    capture.played.clear();
    call(13, {r.str(server.url("/file/tone.mp3").c_str()), legacy::kLegacyTrue});
    framesUntil(r, [] { return gLoadAnswers != 0; });
    EXPECT_EQ(gLoadAnswer, legacy::kLegacyTrue);
    capture.pump(44100);
    call(6, {});
    r.frame();
    int peak = 0;
    for (int16_t v : capture.samples()) peak = std::max(peak, std::abs(int(v)));
    return peak;
  };
  const int full = peakOf({}, 100);
  const int half = peakOf({r.str("pad")}, 50);
  EXPECT_GT(full, 2000);
  EXPECT_NEAR(double(half), full / 2.0, full * 0.03);
  EXPECT_EQ(r.world.player().globalSoundTransform().volume, 100);
}

}  // namespace
}  // namespace qz::legacytest
