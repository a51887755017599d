// The AS1/AS2 Microphone as its class reaches the microphones (the
// dispatcher of native class 2104 called directly: no AS1/AS2 actions run
// yet) over WAV files sox makes, on the virtual clock: get and names with
// the player settings, the properties of the prototype and the setters
// with their clamps, the newest properties hidden from SWF 9 content, and
// "onActivity" heard on the legacy object while a clip plays the capture
// back (the sound checked with sox), until the voice mode closes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/events/ApiPlayerTest.h"
#include "display/legacy/LegacyDisplayRig.h"
#include "display/list/DisplayList.h"
#include "media/codecs/StreamAudioDecoder.h"
#include "media/codecs/StreamAudioRegistry.h"
#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerChannel.h"
#include "media/video/decode/CodecWrapper.h"
#include "media/microphone/LegacyMicrophone.h"
#include "media/microphone/MicrophoneTestSupport.h"
#include "media/microphone/VoiceProcessing.h"
#include "media/video/containers/FlvReader.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/LegacyNetStream.h"
#include "media/video/netstream/NetStreamCore.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/PlayerSettingsStore.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/LegacyNativeTest.h"

namespace qz::legacy_microphone {
namespace {

namespace lg = legacy;
using namespace qz::media::testing;

// What the handlers heard, in order.
std::vector<std::string> gHeard;
void heardActivity(lg::LegacyNativeCall* call) {
  gHeard.push_back(std::string("activity ") +
                   (call->argc > 0 && call->runtime->toBoolean(call->args[0]) ? "true" : "false"));
}
void heardStatus(lg::LegacyNativeCall*) { gHeard.push_back("status"); }

// valueOf(): the object's member "v".
void valueOfMember(lg::LegacyNativeCall* call) {
  lg::LegacyObject* self = call->runtime->objectOfValue(call->thisValue);
  if (self) call->runtime->getMemberByCString(self, "v", &call->result);
}

// A NetConnection connected to null in `nc` and a NetStream on it in `ns`,
// both made by the content's constructors.
void newNullStream(lg::LegacyRuntime& rt, lg::LegacyObjectRef& nc, lg::LegacyObjectRef& ns) {
  lg::LegacyValue ncClass = lg::kLegacyUndefined, nsClass = lg::kLegacyUndefined;
  rt.getMemberByCString(rt.global(), "NetConnection", &ncClass);
  rt.getMemberByCString(rt.global(), "NetStream", &nsClass);
  nc.reset(rt.newObject());
  rt.linkToGlobalClass(nc.get(), "NetConnection");
  rt.callFunction(ncClass, rt.fromObject(nc.get()), nullptr, 0, true);
  const lg::LegacyValue none = lg::kLegacyNull;
  (void)rt.callMethod(rt.fromObject(nc.get()), "connect", &none, 1);
  ns.reset(rt.newObject());
  rt.linkToGlobalClass(ns.get(), "NetStream");
  const lg::LegacyValue ncValue = rt.fromObject(nc.get());
  rt.callFunction(nsClass, rt.fromObject(ns.get()), &ncValue, 1, true);
}

class LegacyMicrophoneTest : public test::ApiMessagesTest {
 protected:
  void SetUp() override {
    ApiMessagesTest::SetUp();
    gHeard.clear();
    dir_ = makeTempDir();
  }
  void TearDown() override {
    kept_.clear();
    media::setVoiceMode(false);
    media::setStreamOutputFactory(nullptr);
    media::setMicrophoneEnumerator(nullptr);
    ApiMessagesTest::TearDown();
    removeDir(dir_);
  }
  /// Two microphones hearing `soxSynth` (the arguments of sox's synth).
  void installMicrophones(const std::string& soxSynth) {
    ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + dir_ + "/in.wav synth " + soxSynth));
    enumerator_ = std::make_unique<TwoFileMicrophones>(loadWav(dir_ + "/in.wav"));
    media::setMicrophoneEnumerator(enumerator_.get());
  }
  void inLegacy(const std::function<void(lg::LegacyRuntime&)>& body) {
    test::inLegacyWebContent(world.player(), "http://games.example.com/mic.swf", &media::installLegacyMicrophoneClass,
                             body);
  }
  lg::LegacyValue call(lg::LegacyRuntime& rt, lg::LegacyObject* self, uint32_t index,
                       std::vector<lg::LegacyValue> args = {}) {
    return test::callLegacyNative(rt, media::kLegacyMicrophoneClassId, self, index, std::move(args));
  }
  // Microphone.get(args...) through the class the legacy layer defines; kept for the test.
  lg::LegacyObject* get(lg::LegacyRuntime& rt, std::vector<lg::LegacyValue> args = {}) {
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "Microphone", &cls);
    const lg::LegacyValue mic = rt.callMethod(cls, "get", args.data(), int32_t(args.size()));
    if (mic == lg::kLegacyNull) return nullptr;
    lg::LegacyObject* o = rt.objectOfValue(mic);
    EXPECT_NE(o, nullptr);
    kept_.emplace_back(o);
    return o;
  }
  std::string member(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name) {
    lg::LegacyValue v = lg::kLegacyUndefined;
    rt.getMemberByCString(o, name, &v);
    return v == lg::kLegacyUndefined ? "undefined" : rt.toText(v);
  }
  lg::LegacyValue numberObject(lg::LegacyRuntime& rt, double value) {
    lg::LegacyObject* o = rt.newObject();
    rt.linkToGlobalClass(o, "Object");
    o->setMemberByCString("v", rt.number(value));
    lg::LegacyObject* f = rt.newObject();
    f->setNativeFunction(&valueOfMember);
    o->setMemberByCString("valueOf", rt.fromObject(f));
    return rt.fromObject(o);
  }
  void handle(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name, lg::LegacyNativeDispatcher f) {
    lg::LegacyObject* fn = rt.newObject();
    fn->setNativeFunction(f);
    o->setMemberByCString(name, rt.fromObject(fn));
  }
  media::LegacyMicrophoneManager* manager() { return media::LegacyMicrophoneManager::of(world.player(), false); }
  /// One frame of the player's legacy microphone service after `ms` of the clock.
  void frame(int64_t ms) {
    clock_.advance(ms);
    test::inPlayer(world.player(), [&] {
      if (PlayerTickService* s = world.player().tickService(TickService::LegacyMicrophones))
        s->serviceTick(world.player());
    });
  }

  std::string dir_;
  VirtualMicClock clock_;
  std::unique_ptr<media::MicrophoneEnumerator> enumerator_;
  std::vector<lg::LegacyObjectRef> kept_;
};

TEST_F(LegacyMicrophoneTest, NoMicrophoneGivesNullAndNoNames) {
  media::setMicrophoneEnumerator(nullptr);
  inLegacy([&](lg::LegacyRuntime& rt) {
    EXPECT_EQ(get(rt), nullptr);
    EXPECT_EQ(get(rt, {rt.number(0)}), nullptr);
    lg::LegacyObject* names = rt.objectOfValue(call(rt, nullptr, 201));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(member(rt, names, "length"), "0");
  });
}

TEST_F(LegacyMicrophoneTest, GetReusesItsObjectsAndFollowsThePlayerSettings) {
  installMicrophones("1 sine 440 vol 0.5");
  PlayerSettingsStore& settings = world.player().settingsStore();
  settings.setInt("gain", 80);
  settings.setBool("echosuppression", true);
  settings.setValue("defaultmicrophone", SettingValue::ofText("second"));
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* byDefault = get(rt);
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(byDefault->kind(), media::kLegacyMicrophoneKind);
    EXPECT_EQ(lg::legacyKindName(rt, byDefault), "Microphone");
    EXPECT_EQ(get(rt), byDefault) << "called twice without an index";
    EXPECT_EQ(get(rt, {lg::kLegacyUndefined}), byDefault);
    EXPECT_EQ(member(rt, byDefault, "name"), "second");
    EXPECT_EQ(member(rt, byDefault, "index"), "1");
    EXPECT_EQ(member(rt, byDefault, "gain"), "80");
    EXPECT_EQ(member(rt, byDefault, "useEchoSuppression"), "1");
    // By index: another object than the default one, the same one again.
    lg::LegacyObject* second = get(rt, {rt.number(1)});
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, byDefault);
    EXPECT_EQ(get(rt, {numberObject(rt, 1)}), second) << "an object index counts by its number";
    EXPECT_EQ(manager()->lookup(rt.fromObject(second))->device(), manager()->lookup(rt.fromObject(byDefault))->device());
    lg::LegacyObject* first = get(rt, {rt.number(0)});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(member(rt, first, "name"), "first");
    EXPECT_EQ(get(rt, {rt.number(5)}), nullptr);
    EXPECT_EQ(get(rt, {rt.number(-2)}), nullptr);
    // Microphone.names, a property of the class.
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "Microphone", &cls);
    lg::LegacyValue namesValue = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.objectOfValue(cls), "names", &namesValue);
    lg::LegacyObject* names = rt.objectOfValue(namesValue);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(member(rt, names, "length"), "2");
    EXPECT_EQ(member(rt, names, "0"), "first");
    EXPECT_EQ(member(rt, names, "1"), "second");
  });
  // A name no microphone has: the enumerator's default.
  settings.setValue("defaultmicrophone", SettingValue::ofText("third"));
  inLegacy([&](lg::LegacyRuntime& rt) { EXPECT_EQ(member(rt, get(rt), "name"), "first"); });
}

TEST_F(LegacyMicrophoneTest, PropertiesAndSettersWithTheirClamps) {
  installMicrophones("1 sine 440 vol 0.5");
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* mic = get(rt, {rt.number(0)});
    ASSERT_NE(mic, nullptr);
    const std::vector<std::pair<const char*, const char*>> defaults = {
        {"index", "0"},     {"activityLevel", "-1"},     {"name", "first"},  {"silenceLevel", "10"},
        {"silenceTimeout", "2000"}, {"rate", "8"},       {"gain", "50"},     {"useEchoSuppression", "0"},
        {"muted", "false"}, {"codec", "nellymoser"},     {"framesPerPacket", "2"}, {"encodeQuality", "6"}};
    for (const auto& [name, value] : defaults) EXPECT_EQ(member(rt, mic, name), value) << name;
    struct Row {
      uint32_t index;
      std::vector<lg::LegacyValue> args;
      const char* property;
      const char* value;
    };
    const std::vector<Row> rows = {
        {0, {rt.number(150)}, "silenceLevel", "100"},
        {0, {rt.number(150)}, "silenceTimeout", "2000"},
        {0, {rt.number(-5), rt.number(-3)}, "silenceLevel", "0"},
        {0, {rt.number(-5), rt.number(-3)}, "silenceTimeout", "0"},
        {0, {numberObject(rt, 20), numberObject(rt, 500)}, "silenceLevel", "20"},
        {0, {numberObject(rt, 20), numberObject(rt, 500)}, "silenceTimeout", "500"},
        {1, {rt.number(11)}, "rate", "11"},
        {1, {numberObject(rt, 7)}, "rate", "8"},
        {2, {rt.number(150)}, "gain", "100"},
        {2, {rt.number(-4)}, "gain", "0"},
        {2, {numberObject(rt, 30)}, "gain", "30"},
        {3, {lg::kLegacyTrue}, "useEchoSuppression", "1"},
        {3, {rt.number(0)}, "useEchoSuppression", "0"},
        {4, {rt.string("speex")}, "codec", "speex"},
        {4, {rt.string("loud")}, "codec", "speex"},
        {4, {rt.number(5)}, "codec", "speex"},
        {5, {rt.number(4)}, "framesPerPacket", "4"},
        {6, {numberObject(rt, 9)}, "encodeQuality", "9"},
        {4, {rt.string("nellymoser")}, "codec", "nellymoser"},
    };
    for (const Row& r : rows) {
      call(rt, mic, r.index, r.args);
      EXPECT_EQ(member(rt, mic, r.property), r.value) << r.index << " " << r.property;
    }
    // Writes to the properties reach the dispatcher as 1000 and change nothing.
    mic->setMemberByCString("gain", rt.number(5));
    EXPECT_EQ(member(rt, mic, "gain"), "30");
    // A default object of the same device shares its settings.
    EXPECT_EQ(member(rt, get(rt), "rate"), member(rt, mic, "rate"));
    // Objects that are no microphone of this player do nothing.
    lg::LegacyObject* plain = rt.newObject();
    lg::LegacyObjectRef keep(plain);
    plain->setKind(media::kLegacyMicrophoneKind);
    call(rt, plain, 2, {rt.number(90)});
    EXPECT_EQ(call(rt, plain, 106), lg::kLegacyUndefined);
    EXPECT_EQ(member(rt, mic, "gain"), "30");
  });
}

TEST_F(LegacyMicrophoneTest, TheNewestPropertiesAreHiddenFromSwf9Content) {
  installMicrophones("1 sine 440 vol 0.5");
  inLegacy([&](lg::LegacyRuntime& rt) {
    const lg::LegacyVersionState saved = rt.version();
    rt.version().inActionContext = true;
    rt.version().executingVersion = 9;
    lg::LegacyObject* mic = get(rt);
    rt.version() = saved;
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(member(rt, mic, "rate"), "8");
    EXPECT_EQ(member(rt, mic, "muted"), "false");
    for (const char* name : {"codec", "framesPerPacket", "encodeQuality"})
      EXPECT_EQ(member(rt, mic, name), "undefined") << name;
  });
}

// A second of a 440 Hz tone, then three of silence: while a clip plays the
// capture back, "onActivity" true comes with the tone and false once the
// silence outlasted the timeout, and the tone is heard at its level and
// frequency; the voice mode's switch closes the object without a status.
TEST_F(LegacyMicrophoneTest, OnActivityIsHeardWhileAClipPlaysTheCaptureBack) {
  installMicrophones("1 sine 440 vol 0.5 pad 0 3");
  std::vector<int16_t> played;
  uint32_t rate = 0;
  media::setStreamOutputFactory([&](media::StreamAudioDecoder&) { return std::make_unique<KeptStreamOutput>(&played, &rate); });
  const int clip = 0;  // the key of the clip that attaches the sound
  media::LegacyMicrophone* native = nullptr;
  lg::LegacyObject* mic = nullptr;
  inLegacy([&](lg::LegacyRuntime& rt) {
    mic = get(rt);
    ASSERT_NE(mic, nullptr);
    handle(rt, mic, "onActivity", &heardActivity);
    handle(rt, mic, "onStatus", &heardStatus);
    native = manager()->lookup(rt.fromObject(mic));
    ASSERT_NE(native, nullptr);
    EXPECT_FALSE(native->device()->capturing());
    native->startLoopback(&clip);
    native->startLoopback(&clip);
    EXPECT_TRUE(native->device()->capturing());
  });
  ASSERT_NE(native, nullptr);
  media::MicrophoneDevice* device = native->device();  // devices live with the process
  std::vector<size_t> heardAt;
  for (int i = 0; i < 125; ++i) {
    const size_t before = gHeard.size();
    frame(32);
    if (gHeard.size() != before) heardAt.push_back(size_t(i));
  }
  ASSERT_EQ(gHeard, (std::vector<std::string>{"activity true", "activity false"}));
  // The false comes about 2000 ms after the tone ended at frame 31.
  EXPECT_LE(heardAt[0], 3u);
  EXPECT_GE(heardAt[1], 31u + 2000 / 32 - 2);
  EXPECT_LE(heardAt[1], 31u + 2000 / 32 + 8);
  ASSERT_GE(played.size(), size_t(rate) / 2);
  // The tone's middle half second, past the codec's start.
  std::vector<int16_t> middle(played.begin() + long(rate / 4), played.begin() + long(rate * 3 / 4));
  auto [level, frequency] = soxStat(dir_ + "/played.wav", middle.data(), middle.size(), rate);
  std::printf("legacy loopback at %u Hz: RMS %.3f of full scale, %.0f Hz\n", rate, level, frequency);
  EXPECT_NEAR(20 * std::log10(level / (0.5 / std::sqrt(2.0))), 0, 2.0);
  EXPECT_NEAR(frequency, 440, 15);
  // The enhanced mode closes the object; no status is heard, and the next
  // frame lets it go: its methods do nothing, get makes another.
  media::setVoiceMode(true);
  frame(32);
  EXPECT_EQ(gHeard.size(), 2u);
  EXPECT_EQ(manager()->objectCount(), 0u);
  EXPECT_FALSE(device->capturing()) << "closing ends the capture";
  inLegacy([&](lg::LegacyRuntime& rt) {
    EXPECT_EQ(manager()->lookup(rt.fromObject(mic)), nullptr);
    EXPECT_EQ(call(rt, mic, 106), lg::kLegacyUndefined);
    lg::LegacyObject* again = get(rt);
    EXPECT_NE(again, nullptr);
    EXPECT_NE(again, mic);
  });
}

}  // namespace
}  // namespace qz::legacy_microphone

namespace qz::legacy_microphone {
namespace {

// A clip's attachAudio (clip method 8) as the older movie calls it: a
// microphone plays its capture back through that clip (the 440 Hz tone
// sox made, heard at its frequency), the same microphone again changes
// nothing, an AS1/AS2 stream takes the microphone's place as the clip's
// sound, and a value that is no object detaches.
TEST(LegacyClipAttachAudioTest, AMicrophoneOrAStreamBecomesTheClipsSound) {
  const std::string dir = makeTempDir();
  ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + dir + "/in.wav synth 2 sine 440 vol 0.5"));
  TwoFileMicrophones microphones(loadWav(dir + "/in.wav"));
  media::setMicrophoneEnumerator(&microphones);
  std::vector<int16_t> played;
  uint32_t rate = 0;
  media::setStreamOutputFactory([&](media::StreamAudioDecoder&) { return std::make_unique<KeptStreamOutput>(&played, &rate); });
  VirtualMicClock clock;
  {
    legacytest::LegacyDisplayRig r(8);
    Player& player = r.world.player();
    SwfContent* pad = r.clip("pad")->movie();
    DisplayNode* padNode = r.node("pad");
    const lg::LegacyValue padValue = r.rt->valueOf(r.clip("pad"));
    lg::LegacyObjectRef mic, ns;
    auto attach = [&](lg::LegacyValue source) {
      (void)r.call(LegacyDisplayClass::kMovieClip, 8, padValue, {source});
    };
    // Both classes as the application installs them on each global object.
    auto install = [](lg::LegacyRuntime& rt) {
      media::installLegacyMicrophoneClass(rt);
      net::installLegacyNetConnectionClass(rt);
      media::installLegacyNetStreamClass(rt);
    };
    test::inLegacyWebContent(player, "file:///rig.swf", install, [&](lg::LegacyRuntime& rt) {
      lg::LegacyValue cls = lg::kLegacyUndefined;
      rt.getMemberByCString(rt.global(), "Microphone", &cls);
      mic.reset(rt.objectOfValue(rt.callMethod(cls, "get", nullptr, 0)));
      ASSERT_NE(mic.get(), nullptr);
      media::LegacyMicrophoneManager* manager = media::LegacyMicrophoneManager::of(player, false);
      media::LegacyMicrophone* native = manager->lookup(rt.fromObject(mic.get()));
      ASSERT_NE(native, nullptr);
      attach(rt.fromObject(mic.get()));
      EXPECT_TRUE(native->loopsBackTo(pad));
      EXPECT_EQ(manager->loopingBackTo(pad), native);
      EXPECT_TRUE(native->device()->capturing());
      attach(rt.fromObject(mic.get()));
      EXPECT_TRUE(native->loopsBackTo(pad)) << "the same source again changes nothing";
    });
    ASSERT_NE(mic.get(), nullptr);
    for (int i = 0; i < 40; ++i) {
      clock.advance(32);
      test::inPlayer(player, [&] {
        if (PlayerTickService* s = player.tickService(TickService::LegacyMicrophones)) s->serviceTick(player);
      });
    }
    ASSERT_GT(rate, 0u) << "the clip plays the capture back";
    ASSERT_GE(played.size(), size_t(rate) / 2);
    std::vector<int16_t> middle(played.begin() + long(rate / 4), played.begin() + long(rate / 2));
    auto [level, frequency] = soxStat(dir + "/played.wav", middle.data(), middle.size(), rate);
    EXPECT_NEAR(frequency, 440, 15);
    EXPECT_GT(level, 0.1);
    test::inLegacyWebContent(player, "file:///rig.swf", install, [&](lg::LegacyRuntime& rt) {
      media::LegacyMicrophoneManager* manager = media::LegacyMicrophoneManager::of(player, false);
      media::LegacyMicrophone* native = manager->lookup(rt.fromObject(mic.get()));
      ASSERT_NE(native, nullptr);
      // A stream on a null connection takes the microphone's place.
      lg::LegacyObjectRef nc;
      newNullStream(rt, nc, ns);
      media::NetStreamCore* core = media::legacyNetStreamCoreOf(ns.get());
      ASSERT_NE(core, nullptr);
      attach(rt.fromObject(ns.get()));
      EXPECT_FALSE(native->loopsBackTo(pad));
      EXPECT_EQ(media::legacyStreamSoundingOn(padNode), core);
      attach(rt.fromObject(ns.get()));
      EXPECT_EQ(core->soundTargets.size(), 1u) << "the same stream again changes nothing";
      // An object that is no source changes nothing; a value that is no object detaches.
      lg::LegacyObjectRef plain(rt.newObject());
      attach(rt.fromObject(plain.get()));
      EXPECT_EQ(media::legacyStreamSoundingOn(padNode), core);
      attach(rt.string("none"));
      EXPECT_EQ(media::legacyStreamSoundingOn(padNode), nullptr);
      EXPECT_TRUE(core->soundTargets.empty());
      attach(rt.fromObject(mic.get()));
      EXPECT_TRUE(native->loopsBackTo(pad));
      attach(lg::kLegacyUndefined);
      EXPECT_FALSE(native->loopsBackTo(pad));
      EXPECT_EQ(manager->loopingBackTo(pad), nullptr);
    });
    mic.reset(nullptr);
    ns.reset(nullptr);
  }
  media::setStreamOutputFactory(nullptr);
  media::setMicrophoneEnumerator(nullptr);
  removeDir(dir);
}


// The audio messages of two seconds of a 440 Hz tone sox made, in the
// FLV file ffmpeg wrote of it (ADPCM).
std::vector<std::unique_ptr<media::RtmpMessage>> toneAudioMessages(const std::string& dir) {
  std::vector<std::unique_ptr<media::RtmpMessage>> audio;
  if (!run("sox -n -r 22050 -c 1 -b 16 " + dir + "/tone.wav synth 2 sine 440 vol 0.5") ||
      !run("ffmpeg -v error -y -i " + dir + "/tone.wav -c:a adpcm_swf " + dir + "/tone.flv"))
    return audio;
  FILE* f = std::fopen((dir + "/tone.flv").c_str(), "rb");
  if (!f) return audio;
  std::vector<uint8_t> file;
  for (int c; (c = std::fgetc(f)) != EOF;) file.push_back(uint8_t(c));
  std::fclose(f);
  media::AppendedByteQueue q;
  media::FlvReader reader(&q);
  q.append(file.data(), file.size());
  bool enough = false, isFlv = false;
  reader.probe(enough, isFlv);
  if (!isFlv) return audio;
  while (std::unique_ptr<media::RtmpMessage> m = reader.nextTag())
    if (m->type() == 8) audio.push_back(std::move(m));
  return audio;
}

// The live sound of a stream attached to clips (a stream without a buffer:
// the connection's thread hands it each audio message) plays on every
// clip's own stream sound: the 440 Hz tone sox made, heard at its frequency
// on both clips of a SWF 7 movie. Detaching the stream from one clip hands
// that clip's sound the empty audio message: it ends, and what the stream
// plays afterwards reaches only the clip it is still attached to.
TEST(LegacyClipAttachAudioTest, AStreamsLiveSoundPlaysOnEachClipUntilItIsDetachedFromIt) {
  const std::string dir = makeTempDir();
  std::vector<std::unique_ptr<media::RtmpMessage>> audio = toneAudioMessages(dir);
  ASSERT_GT(audio.size(), 8u);
  const size_t half = audio.size() / 2;
  // Each clip's sound keeps what it plays apart.
  struct Played {
    std::vector<int16_t> samples;
    uint32_t rate = 0;
  };
  std::vector<std::unique_ptr<Played>> outputs;
  std::vector<const void*> owners;
  media::setStreamOutputFactory([&](media::StreamAudioDecoder& d) {
    outputs.push_back(std::make_unique<Played>());
    owners.push_back(d.owner());
    return std::make_unique<KeptStreamOutput>(&outputs.back()->samples, &outputs.back()->rate);
  });
  {
    legacytest::LegacyDisplayRig r(7);
    Player& player = r.world.player();
    SwfContent* pad = r.clip("pad")->movie();
    SwfContent* other = r.clip("other")->movie();
    const lg::LegacyValue padValue = r.rt->valueOf(r.clip("pad"));
    const lg::LegacyValue otherValue = r.rt->valueOf(r.clip("other"));
    auto attach = [&](lg::LegacyValue clip, lg::LegacyValue source) {
      (void)r.call(LegacyDisplayClass::kMovieClip, 8, clip, {source});
    };
    auto install = [](lg::LegacyRuntime& rt) {
      net::installLegacyNetConnectionClass(rt);
      media::installLegacyNetStreamClass(rt);
    };
    lg::LegacyObjectRef ns;
    media::NetStreamCore* core = nullptr;
    test::inLegacyWebContent(player, "file:///rig.swf", install, [&](lg::LegacyRuntime& rt) {
      lg::LegacyObjectRef nc;
      newNullStream(rt, nc, ns);
      core = media::legacyNetStreamCoreOf(ns.get());
      ASSERT_NE(core, nullptr);
      // SWF 7: the stream sounds on every clip it is attached to.
      attach(padValue, rt.fromObject(ns.get()));
      attach(otherValue, rt.fromObject(ns.get()));
    });
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->soundTargets.size(), 2u);
    std::shared_ptr<media::StreamAudioDecoder> padSound = media::clipStreamSound(*pad, nullptr, false);
    std::shared_ptr<media::StreamAudioDecoder> otherSound = media::clipStreamSound(*other, nullptr, false);
    ASSERT_NE(padSound, nullptr);
    ASSERT_NE(otherSound, nullptr);
    EXPECT_EQ(owners, (std::vector<const void*>{pad, other})) << "each clip owns its stream sound";
    EXPECT_EQ(core->activeStreamingSound(), padSound.get()) << "the first target's sound is the stream's";
    // 1. The first second arrives: both clips play it.
    for (size_t i = 0; i < half; ++i) core->deliverLiveAudio(audio[i]->clone());
    ASSERT_EQ(outputs.size(), 2u);
    for (const auto& out : outputs) {
      ASSERT_GT(out->rate, 0u);
      ASSERT_GE(out->samples.size(), size_t(out->rate) / 2);
      const std::vector<int16_t>& s = out->samples;
      auto [level, frequency] = soxStat(dir + "/played.wav", s.data() + s.size() / 4, s.size() / 2, out->rate);
      EXPECT_NEAR(frequency, 440, 15);
      EXPECT_GT(level, 0.1);
    }
    EXPECT_FALSE(padSound->ended());
    EXPECT_FALSE(otherSound->ended());
    // 2. A value that is no object detaches the stream from the first clip: its sound ends.
    test::inLegacyWebContent(player, "file:///rig.swf", install,
                             [&](lg::LegacyRuntime& rt) { attach(padValue, rt.string("none")); });
    EXPECT_EQ(media::legacyStreamSoundingOn(r.node("pad")), nullptr);
    EXPECT_TRUE(padSound->ended()) << "the empty audio message reached the clip's sound";
    EXPECT_FALSE(otherSound->ended());
    EXPECT_EQ(core->activeStreamingSound(), otherSound.get());
    // 3. The next second reaches the other clip only.
    const size_t padPlayed = outputs[0]->samples.size(), otherPlayed = outputs[1]->samples.size();
    for (size_t i = half; i < audio.size(); ++i) core->deliverLiveAudio(audio[i]->clone());
    EXPECT_EQ(outputs[0]->samples.size(), padPlayed);
    EXPECT_GT(outputs[1]->samples.size(), otherPlayed + size_t(outputs[1]->rate) / 2);
    EXPECT_TRUE(padSound->ended());
    ns.reset(nullptr);
  }
  media::setStreamOutputFactory(nullptr);
  removeDir(dir);
}

// A stream's decoder as far as the volume it is told.
class VolumeEngine final : public media::CodecWrapper {
 public:
  void setVolume(int32_t v) override { volumes.push_back(v); }
  std::vector<int32_t> volumes;
};

// A clip a stream sounds on that is removed and collected leaves the
// stream's sound targets: the stream's volume and its channel's owner come
// from the clip it is still attached to, and its live sound plays on there.
// Nothing reads the clip that went (the sanitizers watch).

TEST(LegacyClipAttachAudioTest, AClipThatGoesLeavesTheStreamsSoundTargets) {
  const std::string dir = makeTempDir();
  std::vector<std::unique_ptr<media::RtmpMessage>> audio = toneAudioMessages(dir);
  ASSERT_GT(audio.size(), 8u);
  const size_t half = audio.size() / 2;
  std::vector<std::vector<int16_t>> played;
  std::vector<uint32_t> rates;
  played.reserve(4);
  rates.reserve(4);
  media::setStreamOutputFactory([&](media::StreamAudioDecoder&) {
    played.emplace_back();
    rates.push_back(0);
    return std::make_unique<KeptStreamOutput>(&played.back(), &rates.back());
  });
  media::testing::PcmCapture device;  // The mixer's output, for the stream's channel.
  auto* engine = new VolumeEngine();
  {
    legacytest::LegacyDisplayRig r(7);
    Player& player = r.world.player();
    r.clip("pad")->movie()->soundState().transform.volume = 70;
    r.clip("other")->movie()->soundState().transform.volume = 40;
    DisplayNode* otherNode = r.node("other");
    const int32_t padDepth = r.node("pad")->depth();
    auto install = [](lg::LegacyRuntime& rt) {
      net::installLegacyNetConnectionClass(rt);
      media::installLegacyNetStreamClass(rt);
    };
    lg::LegacyObjectRef ns;
    media::NetStreamCore* core = nullptr;
    test::inLegacyWebContent(player, "file:///rig.swf", install, [&](lg::LegacyRuntime& rt) {
      lg::LegacyObjectRef nc;
      newNullStream(rt, nc, ns);
      core = media::legacyNetStreamCoreOf(ns.get());
      ASSERT_NE(core, nullptr);
      // SWF 7: the stream sounds on both clips, the first one's volume governing.
      for (const char* name : {"pad", "other"})
        (void)r.call(LegacyDisplayClass::kMovieClip, 8, r.rt->valueOf(r.clip(name)), {rt.fromObject(ns.get())});
    });
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->soundTargets.size(), 2u);
    media::MixerChannel* channel = nullptr;
    test::inPlayer(player, [&] {
      core->engine = engine;
      core->outputInfo().format = {44100, 2, 2};
      core->playQueue().openAudioChannel();
      channel = core->playQueue().audioChannel;
    });
    ASSERT_TRUE(channel && channel->owner);
    EXPECT_EQ(channel->ownerTransform.volume, 70);
    test::inPlayer(player, [&] { core->applyVolume(true); });
    const int32_t padVolume = engine->volumes.back();
    for (size_t i = 0; i < half; ++i) core->deliverLiveAudio(audio[i]->clone());
    ASSERT_EQ(played.size(), 2u);
    const size_t otherPlayed = played[1].size();
    ASSERT_GT(otherPlayed, 0u);
    // The first clip goes, and the collector takes it.
    test::inPlayer(player, [&] {
      DisplayList* list = static_cast<NodeTimeline*>(r.root())->displayList();
      list->removeChildAtDepth(r.rootNode(), padDepth);
      player.collector()->collect();
    });
    EXPECT_EQ(core->soundTargets.size(), 1u);
    EXPECT_EQ(media::legacyStreamSoundingOn(otherNode), core);
    test::inPlayer(player, [&] {
      core->applyVolume(true);
      ASSERT_TRUE(channel->owner);
      EXPECT_EQ(channel->owner->nestedTransform().volume, 40) << "the other clip owns the channel";
    });
    EXPECT_EQ(engine->volumes.back(), padVolume * 40 / 70) << "the other clip's volume governs";
    EXPECT_EQ(core->activeStreamingSound(), media::clipStreamSound(*r.clip("other")->movie(), nullptr, false).get());
    // The next second plays on the other clip.
    for (size_t i = half; i < audio.size(); ++i) core->deliverLiveAudio(audio[i]->clone());
    EXPECT_GT(played[1].size(), otherPlayed + size_t(rates[1]) / 2);
    test::inPlayer(player, [&] {
      core->playQueue().releaseAudioChannel();
      core->engine = nullptr;
    });
    ns.reset(nullptr);
  }
  media::closeProcessAudioOutput();
  engine->release();
  media::setStreamOutputFactory(nullptr);
  removeDir(dir);
}

}  // namespace
}  // namespace qz::legacy_microphone
