// pryle.media:Microphone as scripts see it over a WAV file's microphone on
// the virtual clock: the lookups of the platform player's provider, the
// settings behind the microphone permission, the unknown codec's error
// event, and the frame's "activity" and "sampleData" events; with no
// microphone, the answers of a machine without one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "media/microphone/MicrophoneClasses.h"
#include "media/microphone/MicrophoneTestSupport.h"
#include "media/microphone/VoiceProcessing.h"
#include "player/PlayerHooks.h"
#include "player/platform/HeadlessPlatform.h"

namespace qz {
namespace {

using namespace qz::media::testing;

class MicrophoneClassTest : public test::ApiMessagesTest {
 protected:
  void TearDown() override {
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

}  // namespace
}  // namespace qz
