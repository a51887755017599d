// pryle.media:Microphone as scripts see it over a WAV file's microphone on
// the virtual clock: the lookups of the platform player's provider, the
// settings behind the microphone permission, the unknown codec's error
// event, and the frame's "activity" and "sampleData" events; with no
// microphone, the answers of a machine without one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "media/codecs/StreamAudioDecoder.h"
#include "media/codecs/StreamAudioRegistry.h"
#include "media/microphone/MicrophoneClasses.h"
#include "media/microphone/MicrophoneTestSupport.h"
#include "media/microphone/VoiceProcessing.h"
#include "player/PlayerHooks.h"
#include "player/PlayerSettingsStore.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "player/platform/PlatformFactory.h"

namespace qz {
namespace {

using namespace qz::media::testing;

class MicrophoneClassTest : public test::ApiMessagesTest {
 protected:
  void TearDown() override {
    media::setVoiceMode(false);
    media::setStreamOutputFactory(nullptr);
    media::setMicrophoneEnumerator(nullptr);
    removeDir(dir_);
  }
  ScriptValue microphoneClass() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_Microphone))); }
  std::string named(const std::function<void()>& body) { return thrown(body, Form::NameAndMessage); }
  void grant(bool granted) {
    struct Platform final : HeadlessPlatform {
      int32_t status = 561;
      int32_t permissionStatus(int32_t kind) override { return kind == 2 ? status : 564; }
    };
    auto p = std::make_unique<Platform>();
    p->status = granted ? 562 : 564;
    world.player().setPlatform(std::move(p));
  }
  /// A microphone that hears a tone of `seconds` made by sox.
  void installTone(double seconds) {
    dir_ = makeTempDir();
    ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + dir_ + "/tone.wav synth " + std::to_string(seconds) +
                    " sine 440 vol 0.5"));
    enumerator_ = std::make_unique<media::FileMicrophoneEnumerator>("tone.wav", loadWav(dir_ + "/tone.wav"),
                                                                    [] { return true; });
    media::setMicrophoneEnumerator(enumerator_.get());
  }
  /// One frame of the player's microphone service after `ms` of the clock.
  void frame(int64_t ms) {
    clock_.advance(ms);
    if (PlayerTickService* s = world.player().tickService(TickService::Microphone)) s->serviceTick(world.player());
  }

  std::string dir_;
  VirtualMicClock clock_;
  std::unique_ptr<media::MicrophoneEnumerator> enumerator_;
};

TEST_F(MicrophoneClassTest, NoMicrophoneGivesNullAndNoNames) {
  media::setMicrophoneEnumerator(nullptr);
  test::inPlayer(world.player(), [&] {
    ScriptValue cls = microphoneClass();
    EXPECT_TRUE(valueToBoolean(get(cls, "isSupported")));
    EXPECT_EQ(valueToNumber(get(get(cls, "names"), "length")), 0);
    EXPECT_EQ(call(cls, "getMicrophone"), kNullObjectValue);
    EXPECT_EQ(call(cls, "getEnhancedMicrophone"), kNullObjectValue);
    EXPECT_EQ(text(get(cls, "permissionStatus")), "unknown");
  });
}

TEST_F(MicrophoneClassTest, SettingsNeedThePermissionAndReachTheDevice) {
  installTone(1);
  grant(false);
  test::inPlayer(world.player(), [&] {
    ScriptValue cls = microphoneClass();
    EXPECT_EQ(text(get(cls, "names")), "tone.wav");
    EXPECT_EQ(call(cls, "getMicrophone", {intToValue(3)}), kNullObjectValue) << "an index with no microphone";
    ScriptValue mic = call(cls, "getMicrophone");
    ASSERT_NE(mic, kNullObjectValue);
    EXPECT_EQ(text(get(mic, "name")), "tone.wav");
    EXPECT_FALSE(valueToBoolean(get(mic, "muted")));
    call(mic, "setSilenceLevel", {intToValue(20)});
    EXPECT_NE(named([&] { get(mic, "gain"); }).find("Error #3800: This call requires Microphone permission."),
              std::string::npos);
    EXPECT_EQ(text(get(cls, "permissionStatus")), "denied");
  });
  grant(true);
  test::inPlayer(world.player(), [&] {
    ScriptValue cls = microphoneClass();
    EXPECT_EQ(text(get(cls, "permissionStatus")), "granted");
    ScriptValue mic = call(cls, "getMicrophone", {intToValue(0)});
    ScriptValue again = call(cls, "getMicrophone", {intToValue(0)});
    EXPECT_NE(mic, again) << "each lookup makes a new object";
    mic = again;
    EXPECT_EQ(valueToNumber(get(mic, "silenceLevel")), 20) << "the device is shared";
    EXPECT_EQ(valueToNumber(get(mic, "silenceTimeout")), 2000);
    EXPECT_EQ(valueToNumber(get(mic, "index")), 0);
    EXPECT_EQ(valueToNumber(get(mic, "gain")), 50);
    EXPECT_EQ(valueToNumber(get(mic, "rate")), 8);
    EXPECT_EQ(text(get(mic, "codec")), "nellymoser");
    EXPECT_EQ(valueToNumber(get(mic, "activityLevel")), -1);
    set(mic, "rate", intToValue(44));
    EXPECT_EQ(valueToNumber(get(mic, "rate")), 44);
    set(mic, "codec", s("SPEEX"));
    EXPECT_EQ(text(get(mic, "codec")), "speex");
    EXPECT_EQ(valueToNumber(get(mic, "rate")), 16);
    set(mic, "framesPerPacket", intToValue(20));
    EXPECT_EQ(valueToNumber(get(mic, "framesPerPacket")), 8);
    set(mic, "encodeQuality", intToValue(-3));
    EXPECT_EQ(valueToNumber(get(mic, "encodeQuality")), 0);
    EXPECT_TRUE(valueToBoolean(get(mic, "enableVAD")));
    set(mic, "enableVAD", booleanToValue(false));
    EXPECT_FALSE(valueToBoolean(get(mic, "enableVAD")));
    std::string heard;
    call(mic, "addEventListener", {s("error"), listener([&](ScriptValue e) { heard += text(get(e, "text")); })});
    set(mic, "codec", s("mp3"));
    EXPECT_EQ(heard, "The codec string was unknown.");
    EXPECT_EQ(text(get(mic, "codec")), "speex");
    EXPECT_EQ(named([&] { set(mic, "codec", kNullObjectValue); }),
              "TypeError: Error #2007: Parameter codecString must be non-null.");
    EXPECT_EQ(get(mic, "enhancedOptions"), kNullObjectValue);
    // The device outlives the test's player: its settings go back.
    set(mic, "framesPerPacket", intToValue(2));
    set(mic, "encodeQuality", intToValue(6));
    set(mic, "enableVAD", booleanToValue(true));
    set(mic, "codec", s("nellymoser"));
    set(mic, "rate", intToValue(8));
    call(mic, "setSilenceLevel", {intToValue(10), intToValue(2000)});
  });
}

// requestPermission asks the platform (once: it then knows the answer) and
// the "permissionStatus" event carries the answer, after which the gated
// getters work.
TEST_F(MicrophoneClassTest, RequestPermissionAsksThePlatformAndTheEventCarriesItsAnswer) {
  struct AskingPlatform final : HeadlessPlatform {
    int32_t status = 561, asked = 0;
    int32_t permissionStatus(int32_t kind) override { return kind == 2 ? status : 561; }
    int32_t requestPermission(int32_t kind) override {
      if (kind == 2 && status == 561) ++asked, status = 562;
      return permissionStatus(kind);
    }
  };
  installTone(1);
  auto owned = std::make_unique<AskingPlatform>();
  AskingPlatform* platform = owned.get();
  world.player().setPlatform(std::move(owned));
  test::inPlayer(world.player(), [&] {
    ScriptValue cls = microphoneClass();
    ScriptValue mic = call(cls, "getMicrophone");
    ASSERT_NE(mic, kNullObjectValue);
    EXPECT_EQ(text(get(cls, "permissionStatus")), "unknown");
    EXPECT_NE(named([&] { get(mic, "gain"); }).find("Error #3800"), std::string::npos);
    std::string heard;
    call(mic, "addEventListener",
         {s("permissionStatus"), listener([&](ScriptValue e) { heard += text(get(e, "status")) + ";"; })});
    call(mic, "requestPermission");
    call(mic, "requestPermission");
    EXPECT_EQ(heard, "granted;granted;");
    EXPECT_EQ(platform->asked, 1);
    EXPECT_EQ(text(get(cls, "permissionStatus")), "granted");
    EXPECT_EQ(valueToNumber(get(mic, "gain")), 50);
  });
}

// A "sampleData" listener starts the capture: each frame brings what the
// clock made ready, 256 samples (1024 bytes of floats) a packet, with the
// position counting on; the first loud packet raises "activity".
TEST_F(MicrophoneClassTest, SampleDataAndActivityArriveEachFrame) {
  installTone(2);
  grant(true);
  test::inPlayer(world.player(), [&] {
    ScriptValue mic = call(microphoneClass(), "getMicrophone");
    ASSERT_NE(mic, kNullObjectValue);
    std::vector<double> positions, lengths;
    std::string activity;
    call(mic, "addEventListener", {s("sampleData"), listener([&](ScriptValue e) {
           positions.push_back(valueToNumber(get(e, "position")));
           lengths.push_back(valueToNumber(get(get(e, "data"), "length")));
         })});
    call(mic, "addEventListener",
         {s("activity"), listener([&](ScriptValue e) { activity += text(get(e, "activating")) + " "; })});
    for (int i = 0; i < 10; ++i) frame(32);
    ASSERT_GE(positions.size(), 8u);
    double expected = positions.front();
    for (size_t i = 0; i < positions.size(); ++i) {
      EXPECT_EQ(positions[i], expected) << i;
      EXPECT_EQ(int64_t(lengths[i]) % 1024, 0) << i;
      expected += lengths[i] / 4;
    }
    EXPECT_EQ(activity, "true ");
    EXPECT_GT(valueToNumber(get(mic, "activityLevel")), 0);
  });
}

// The player keeps its latest microphone, to which the script kept no
// reference: its sampleData events go on through a zero-count reap that
// scans no stack, as the one at a collector's outermost leave.
TEST_F(MicrophoneClassTest, ThePlayersLatestMicrophoneLivesWithoutAScriptReference) {
  installTone(2);
  grant(true);
  test::inPlayer(world.player(), [&] {
    int events = 0;
    [&]() __attribute__((noinline)) {
      ScriptValue mic = call(microphoneClass(), "getMicrophone");
      call(mic, "addEventListener", {s("sampleData"), listener([&](ScriptValue) { ++events; })});
    }();
    world.player().collector()->reap(/*scanStack*/ false);
    for (int i = 0; i < 10; ++i) frame(32);
    EXPECT_GE(events, 8);
  });
}

// The enhanced microphone captures through the voice processing: the echo
// reference listens while its capture runs, and sampleData still arrives.
TEST_F(MicrophoneClassTest, EnhancedMicrophoneCapturesThroughVoiceProcessing) {
  installTone(2);
  grant(true);
  test::inPlayer(world.player(), [&] {
    ScriptValue mic = call(microphoneClass(), "getEnhancedMicrophone");
    ASSERT_NE(mic, kNullObjectValue);
    int events = 0;
    ScriptValue onData = listener([&](ScriptValue) { ++events; });
    call(mic, "addEventListener", {s("sampleData"), onData});
    for (int i = 0; i < 10; ++i) frame(32);
    EXPECT_TRUE(media::EchoReference::process().wanted()) << "the capture opened on the first frame";
    EXPECT_GE(events, 8);
    call(mic, "removeEventListener", {s("sampleData"), onData});
    EXPECT_FALSE(media::EchoReference::process().wanted()) << "the capture ended with its listener";
    ASSERT_NE(call(microphoneClass(), "getMicrophone"), kNullObjectValue);
    EXPECT_FALSE(media::voiceEnhanced());
  });
}

// An object a newer lookup of its index replaced is closed: at the next
// frame it hears "Microphone.Unavailable" once, and the newer one nothing.
TEST_F(MicrophoneClassTest, AReplacedMicrophoneHearsUnavailable) {
  installTone(1);
  grant(true);
  test::inPlayer(world.player(), [&] {
    std::string heard;
    auto note = [&](const char* who) {
      return listener([this, &heard, who](ScriptValue e) {
        heard += std::string(who) + ":" + text(get(e, "code")) + "/" + text(get(e, "level")) + ";";
      });
    };
    ScriptValue first = call(microphoneClass(), "getMicrophone");
    call(first, "addEventListener", {s("status"), note("first")});
    frame(32);
    EXPECT_EQ(heard, "");
    ScriptValue second = call(microphoneClass(), "getMicrophone");
    call(second, "addEventListener", {s("status"), note("second")});
    frame(32);
    frame(32);
    EXPECT_EQ(heard, "first:Microphone.Unavailable/status;");
  });
}

// The player settings: "gain" and "echosuppression" are a new device's,
// "defaultmicrophone" names the microphone index -1 finds.
TEST_F(MicrophoneClassTest, PlayerSettingsGiveTheGainEchoSuppressionAndDefaultMicrophone) {
  dir_ = makeTempDir();
  ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + dir_ + "/tone.wav synth 1 sine 440 vol 0.5"));
  enumerator_ = std::make_unique<TwoFileMicrophones>(loadWav(dir_ + "/tone.wav"));
  media::setMicrophoneEnumerator(enumerator_.get());
  grant(true);
  PlayerSettingsStore& settings = world.player().settingsStore();
  settings.setInt("gain", 80);
  settings.setBool("echosuppression", true);
  settings.setValue("defaultmicrophone", SettingValue::ofText("second"));
  test::inPlayer(world.player(), [&] {
    ScriptValue mic = call(microphoneClass(), "getMicrophone");
    ASSERT_NE(mic, kNullObjectValue);
    EXPECT_EQ(text(get(mic, "name")), "second");
    EXPECT_EQ(valueToNumber(get(mic, "index")), 1);
    EXPECT_EQ(valueToNumber(get(mic, "gain")), 80);
    EXPECT_TRUE(valueToBoolean(get(mic, "useEchoSuppression")));
    EXPECT_EQ(text(get(call(microphoneClass(), "getMicrophone", {intToValue(0)}), "name")), "first");
  });
  // A name no microphone has: the enumerator's default.
  settings.setValue("defaultmicrophone", SettingValue::ofText("third"));
  test::inPlayer(world.player(), [&] {
    EXPECT_EQ(text(get(call(microphoneClass(), "getMicrophone"), "name")), "first");
  });
}

// permissionManager: one PermissionManager of the microphone, made once.
TEST_F(MicrophoneClassTest, PermissionManagerIsTheMicrophonesAndStaysTheSame) {
  installTone(1);
  grant(true);
  test::inPlayer(world.player(), [&] {
    ScriptValue manager = get(microphoneClass(), "permissionManager");
    ASSERT_NE(manager, kNullObjectValue);
    EXPECT_EQ(get(microphoneClass(), "permissionManager"), manager);
    EXPECT_EQ(text(get(manager, "resourceType")), "microphone");
    EXPECT_EQ(text(get(manager, "permissionStatus")), "granted");
  });
}

// The statics ask the platform factory's provider: one that gives none
// leaves the script no microphone; an application of descriptor version 20
// or below gets no enhanced one.
TEST_F(MicrophoneClassTest, TheStaticsGoThroughTheProviderAndTheEnhancedOneNeedsVersion21) {
  installTone(1);
  grant(true);
  test::inPlayer(world.player(), [&] {
    PlayerVmCore* vm = PlayerVmCore::of(core);
    const int32_t level = vm->apiVersion();
    vm->setApiVersion(20);
    EXPECT_EQ(call(microphoneClass(), "getEnhancedMicrophone"), kNullObjectValue);
    EXPECT_FALSE(media::voiceEnhanced()) << "the refused request changed no mode";
    EXPECT_NE(call(microphoneClass(), "getMicrophone"), kNullObjectValue);
    vm->setApiVersion(21);
    EXPECT_NE(call(microphoneClass(), "getEnhancedMicrophone"), kNullObjectValue);
    EXPECT_NE(call(microphoneClass(), "getMicrophone"), kNullObjectValue);
    vm->setApiVersion(level);
  });
  struct NoMicrophones final : PlatformFactory {
    MicrophoneProvider* microphoneProvider() override { return nullptr; }
  };
  world.player().setPlatformFactory(std::make_unique<NoMicrophones>());
  test::inPlayer(world.player(), [&] {
    ScriptValue cls = microphoneClass();
    EXPECT_FALSE(valueToBoolean(get(cls, "isSupported")));
    EXPECT_EQ(valueToNumber(get(get(cls, "names"), "length")), 0);
    EXPECT_EQ(call(cls, "getMicrophone"), kNullObjectValue);
    EXPECT_EQ(call(cls, "getEnhancedMicrophone"), kNullObjectValue);
  });
}

// A switch of the voice mode closes the objects of the other mode (their
// capture and its voice processing end, they hear "Microphone.Unavailable");
// the enhanced options' echo path reaches the echo canceller's device.
TEST_F(MicrophoneClassTest, AVoiceModeSwitchClosesTheOtherModesMicrophones) {
  dir_ = makeTempDir();
  ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + dir_ + "/tone.wav synth 2 sine 440 vol 0.5"));
  enumerator_ = std::make_unique<TwoFileMicrophones>(loadWav(dir_ + "/tone.wav"));
  media::setMicrophoneEnumerator(enumerator_.get());
  grant(true);
  test::inPlayer(world.player(), [&] {
    std::string heard;
    int plainEvents = 0, enhancedEvents = 0;
    // Of another index than the enhanced one: only the switch closes it.
    ScriptValue plain = call(microphoneClass(), "getMicrophone", {intToValue(1)});
    call(plain, "addEventListener", {s("sampleData"), listener([&](ScriptValue) { ++plainEvents; })});
    call(plain, "addEventListener", {s("status"), listener([&](ScriptValue e) { heard += "plain:" + text(get(e, "code")) + ";"; })});
    frame(32);
    frame(32);
    EXPECT_GT(plainEvents, 0);
    EXPECT_FALSE(media::EchoReference::process().wanted());
    ScriptValue enhanced = call(microphoneClass(), "getEnhancedMicrophone", {intToValue(0)});
    ASSERT_NE(enhanced, kNullObjectValue);
    auto* device = static_cast<media::MicrophoneObject*>(valueObject(enhanced))->device();
    ScriptValue options = make(abc_apilib::kClass_MicrophoneEnhancedOptions);
    set(options, "echoPath", intToValue(256));
    set(enhanced, "enhancedOptions", options);
    EXPECT_EQ(device->echoPath(), 256);
    call(enhanced, "addEventListener", {s("sampleData"), listener([&](ScriptValue) { ++enhancedEvents; })});
    const int plainBefore = plainEvents;
    for (int i = 0; i < 5; ++i) frame(32);
    EXPECT_EQ(plainEvents, plainBefore) << "the plain microphone was closed";
    EXPECT_EQ(heard, "plain:Microphone.Unavailable;");
    EXPECT_GT(enhancedEvents, 0);
    EXPECT_TRUE(media::EchoReference::process().wanted());
    // Back to the plain mode: the enhanced capture and its canceller end.
    ASSERT_NE(call(microphoneClass(), "getMicrophone", {intToValue(1)}), kNullObjectValue);
    EXPECT_FALSE(media::EchoReference::process().wanted());
    const int enhancedBefore = enhancedEvents;
    frame(32);
    EXPECT_EQ(enhancedEvents, enhancedBefore);
    set(options, "echoPath", intToValue(128));
    set(enhanced, "enhancedOptions", options);
  });
}

// setLoopBack plays what the microphone hears through a stream sound output
// of the calling movie, with the object's soundTransform: the 440 Hz tone
// sox made comes out at its level, and at half of it with volume 0.5;
// setLoopBack(false) ends the output and, with no other consumer, the capture.
TEST_F(MicrophoneClassTest, LoopbackPlaysTheCaptureWithItsSoundTransform) {
  installTone(4);
  grant(true);
  std::vector<int16_t> played;
  int live = 0;
  uint32_t rate = 0;
  media::setStreamOutputFactory(
      [&](media::StreamAudioDecoder&) { return std::make_unique<KeptStreamOutput>(&played, &rate, &live); });
  test::inPlayer(world.player(), [&] {
    ScriptValue mic = call(microphoneClass(), "getMicrophone");
    ScriptValue transform = get(mic, "soundTransform");
    EXPECT_EQ(valueToNumber(get(transform, "volume")), 1);
    EXPECT_EQ(named([&] { set(mic, "soundTransform", kNullObjectValue); }),
              "TypeError: Error #2007: Parameter sndTransform must be non-null.");
    auto* device = static_cast<media::MicrophoneObject*>(valueObject(mic))->device();
    EXPECT_FALSE(device->capturing());
    call(mic, "setLoopBack");
    EXPECT_EQ(live, 1);
    EXPECT_TRUE(device->capturing());
    call(mic, "setLoopBack", {booleanToValue(true)});
    EXPECT_EQ(live, 1) << "the movie plays it once";
    for (int i = 0; i < 40; ++i) frame(32);
    const size_t full = played.size();
    ASSERT_GE(full, size_t(rate));
    set(transform, "volume", doubleToValue(core, 0.5));
    set(mic, "soundTransform", transform);
    EXPECT_EQ(valueToNumber(get(get(mic, "soundTransform"), "volume")), 0.5);
    for (int i = 0; i < 40; ++i) frame(32);
    // The second half of each part, past the codec's start and the change.
    const size_t half = (played.size() - full) / 2;
    auto [fullLevel, frequency] = soxStat(dir_ + "/loop1.wav", played.data() + full / 2, full - full / 2, rate);
    auto [halfLevel, halfFrequency] = soxStat(dir_ + "/loop2.wav", played.data() + full + half, half, rate);
    std::printf("loopback at %u Hz: RMS %.3f of full scale, %.0f Hz; at volume 0.5: %.3f, %.0f Hz\n", rate, fullLevel,
                frequency, halfLevel, halfFrequency);
    // The tone at 0.5 of full scale has an RMS of 0.5 / sqrt(2).
    EXPECT_NEAR(20 * std::log10(fullLevel / (0.5 / std::sqrt(2.0))), 0, 2.0);
    EXPECT_NEAR(halfLevel / fullLevel, 0.5, 0.05);
    EXPECT_NEAR(frequency, 440, 15);
    EXPECT_NEAR(halfFrequency, 440, 15);
    call(mic, "setLoopBack", {booleanToValue(false)});
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(device->capturing());
  });
}

// A movie plays one microphone back: looping another back leaves the first,
// whose capture then ends.
TEST_F(MicrophoneClassTest, AMovieLoopsOneMicrophoneBack) {
  dir_ = makeTempDir();
  ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + dir_ + "/tone.wav synth 1 sine 440 vol 0.5"));
  enumerator_ = std::make_unique<TwoFileMicrophones>(loadWav(dir_ + "/tone.wav"));
  media::setMicrophoneEnumerator(enumerator_.get());
  grant(true);
  std::vector<int16_t> played;
  int live = 0;
  uint32_t rate = 0;
  media::setStreamOutputFactory(
      [&](media::StreamAudioDecoder&) { return std::make_unique<KeptStreamOutput>(&played, &rate, &live); });
  test::inPlayer(world.player(), [&] {
    ScriptValue first = call(microphoneClass(), "getMicrophone", {intToValue(0)});
    ScriptValue second = call(microphoneClass(), "getMicrophone", {intToValue(1)});
    auto deviceOf = [](ScriptValue m) { return static_cast<media::MicrophoneObject*>(valueObject(m))->device(); };
    call(first, "setLoopBack");
    EXPECT_TRUE(deviceOf(first)->capturing());
    call(second, "setLoopBack");
    EXPECT_EQ(live, 1);
    EXPECT_FALSE(deviceOf(first)->capturing());
    EXPECT_TRUE(deviceOf(second)->capturing());
    frame(32);
    call(second, "setLoopBack", {booleanToValue(false)});
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(deviceOf(second)->capturing());
  });
}

}  // namespace
}  // namespace qz
