// A NetStream of a test player publishing to nginx's live application with
// the camera (a Y4M clip ffmpeg made) and the microphone (a WAV sox made)
// attached: the camera's H.263 pictures and the microphone's Nellymoser
// packets reach ffmpeg, subscribed first, which decodes both without a
// word; attachAudio(null) then sends the empty audio message that tells
// the far side the sound stops. The AS1/AS2 Camera and Microphone reach a
// publishing stream through the legacy attach commands the same way, and
// a legacy microphone closed by a change of the voice mode ends the sound
// with the empty message.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "media/microphone/FileMicrophone.h"
#include "media/microphone/MicrophoneDevice.h"
#include "media/microphone/MicrophoneTestSupport.h"
#include "media/camera/LegacyCamera.h"
#include "media/camera/PlayerCamera.h"
#include "media/microphone/LegacyMicrophone.h"
#include "media/microphone/VoiceProcessing.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/RtmpNetStreamTest.h"
#include "memory/gc/ObjectQueries.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "memory/gc/Rooted.h"
#include "net/rtmp/NginxLive.h"
#include "net/socket/PeerProcess.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "player/PlayerHooks.h"
#include "player/platform/HeadlessPlatform.h"

namespace qz::capture_publish_test {
namespace {

using net::test_rtmp::NginxLive;

// Camera (4) and microphone (2) permission granted.
struct GrantingPlatform final : HeadlessPlatform {
  int32_t permissionStatus(int32_t) override { return 562; }
};

/// Frames of each media type ("video", "audio") in ffmpeg's framecrc
/// output; ffmpeg numbers its streams in the order their first packets came.
std::map<std::string, int> framesByType(const std::string& path) {
  std::map<int, std::string> type;
  std::map<std::string, int> n;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#media_type ", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) type[std::stoi(line.substr(12))] = line.substr(colon + 2);
    } else if (!line.empty() && line[0] != '#') {
      n[type[std::stoi(line)]]++;
    }
  }
  return n;
}

class RtmpCapturePublishTest : public test_netstream::RtmpNetStreamTest {
 protected:
  void TearDown() override {
    media::setVoiceMode(false);
    media::setMicrophoneEnumerator(nullptr);
    platform::setCameraClip("");
    RtmpNetStreamTest::TearDown();
  }
  /// One frame: the clocks move, the camera and the microphone hand what
  /// they captured to the stream, the connections send it.
  void frame(int64_t ms) {
    world.player().clock += ms;
    micClock_.advance(ms);
    for (TickService t : {TickService::Camera, TickService::Microphone, TickService::LegacyMicrophones})
      if (PlayerTickService* service = world.player().tickService(t)) service->serviceTick(world.player());
    netStep();
  }
  /// Every message the stream was given is with the sender; the clock
  /// stays, so the camera's next picture is due exactly a frame later.
  bool sent(media::NetStreamCore& c) {
    return netStepUntil([&] {
      return c.sendChannels[0].count() == 0 && c.sendChannels[1].count() == 0 && c.publishQueue().duration() == 0;
    }, 0);
  }

  /// The camera's clip: `frames` pictures of ffmpeg's test source at 10 a second.
  void cameraClip(const std::string& dir, int frames) {
    ASSERT_TRUE(media::testing::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10 -frames:v " +
                                    std::to_string(frames) + " -pix_fmt yuv420p -f yuv4mpegpipe '" + dir + "/cam.y4m'"));
    platform::setCameraClip(dir + "/cam.y4m");
  }
  /// The only microphone: four seconds of a 440 Hz tone sox made at `rate`.
  void toneMicrophone(const std::string& dir, int rate) {
    ASSERT_TRUE(media::testing::run("sox -n -r " + std::to_string(rate) + " -c 1 -b 16 '" + dir +
                                    "/tone.wav' synth 4 sine 440 vol 0.5"));
    microphones_ = std::make_unique<media::FileMicrophoneEnumerator>(
        "tone.wav", media::testing::loadWav(dir + "/tone.wav"), [] { return true; });
    media::setMicrophoneEnumerator(microphones_.get());
  }
  /// A 30-picture camera clip and the 16 kHz tone microphone, permission
  /// granted, and ffmpeg subscribed to "x" writing its framecrc to `crc`.
  void captureWithSubscriber(NginxLive& nginx, const std::string& crc,
                             std::unique_ptr<qz::test::PeerProcess>* subscriber) {
    ASSERT_NO_FATAL_FAILURE(cameraClip(nginx.folder(), 30));
    ASSERT_NO_FATAL_FAILURE(toneMicrophone(nginx.folder(), 16000));
    world.player().setPlatform(std::make_unique<GrantingPlatform>());
    *subscriber = std::make_unique<qz::test::PeerProcess>(
        std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "error", "-i", nginx.url("x"), "-map", "0", "-f",
                                 "framecrc", crc},
        "", 0);
    ASSERT_TRUE(nginx.waitForLog("play: name='x'")) << nginx.log();
  }
  /// Our own viewer of "x" playing and a stream publishing "x", each on a
  /// connection of its own; the viewer hears every message.
  struct LiveRoute {
    ScriptValue viewerConnection, viewer, connection, ns;
    std::vector<std::string> viewerHeard, heard;
  };
  void openLiveRoute(const NginxLive& nginx, LiveRoute& r) {
    r.viewerConnection = liveConnection(nginx);
    r.viewer = stream(r.viewerConnection, 30);
    record(r.viewer, &r.viewerHeard);
    call(r.viewer, "play", {s("x")});
    ASSERT_TRUE(until([&] { return heardCode(r.viewerHeard, "NetStream.Play.Start"); }));
    r.connection = liveConnection(nginx);
    r.ns = stream(r.connection, 1);
    record(r.ns, &r.heard);
    call(r.ns, "publish", {s("x")});
    ASSERT_TRUE(until([&] { return heardCode(r.heard, "NetStream.Publish.Start"); })) << nginx.log();
  }
  /// After the publisher closed: the viewer got a picture a frame step
  /// (the camera starts with the first) and the sound of two seconds in
  /// Nellymoser's 256-sample packets, ending in the empty message.
  void expectViewerPicturesAndEndedSound(const LiveRoute& r, size_t* viewerPictures) {
    media::PlaybackMessageQueue& q = coreOf(r.viewer).playQueue();
    ScopedCriticalSection hold(q.lock);
    size_t pictures = 0, sounds = 0;
    const media::RtmpMessage* lastSound = nullptr;
    for (media::RtmpMessage* m = q.head(media::MessageChannel::kVideo); m; m = m->next) ++pictures;
    for (media::RtmpMessage* m = q.head(media::MessageChannel::kAudio); m; m = m->next) {
      ++sounds;
      lastSound = m;
    }
    EXPECT_EQ(pictures, 20u);
    *viewerPictures = pictures;
    EXPECT_GE(sounds, 50u);
    ASSERT_NE(lastSound, nullptr);
    EXPECT_EQ(lastSound->dataSize(), 0u);
  }

  /// ffmpeg, subscribed to "x" before the stream published, ended without
  /// a word, having decoded both media types: the pictures our viewer got
  /// (it may hold back the last) in `*decodedPictures`, the sound of two seconds.
  static void expectFfmpegDecodedBoth(qz::test::PeerProcess& subscriber, const std::string& crc,
                                      size_t viewerPictures, int* decodedPictures) {
    EXPECT_EQ(subscriber.waitExit(30), 0);
    (void)subscriber.waitForLine("\x01", 1000);
    EXPECT_EQ(subscriber.log(), "");
    std::ifstream in(crc);
    std::stringstream all;
    all << in.rdbuf();
    std::map<std::string, int> frames = framesByType(crc);
    ASSERT_EQ(frames.size(), 2u) << all.str();
    *decodedPictures = frames["video"];
    EXPECT_GE(frames["video"], int(viewerPictures) - 1) << all.str();
    EXPECT_GE(frames["audio"], 50) << all.str();
  }

  media::testing::VirtualMicClock micClock_;
  std::unique_ptr<media::MicrophoneEnumerator> microphones_;
};

TEST_F(RtmpCapturePublishTest, CameraAndMicrophoneReachFfmpegWhichDecodesBoth) {
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string crc = nginx.folder() + "/live.crc";
  std::unique_ptr<qz::test::PeerProcess> subscriber;
  ASSERT_NO_FATAL_FAILURE(captureWithSubscriber(nginx, crc, &subscriber));
  size_t viewerPictures = 0;
  inside([&] {
    LiveRoute r;
    ASSERT_NO_FATAL_FAILURE(openLiveRoute(nginx, r));
    const ScriptValue ns = r.ns;
    media::NetStreamCore& c = coreOf(ns);
    ScriptValue cam = call(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_Camera))), "getCamera");
    ScriptValue mic =
        call(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_Microphone))), "getMicrophone");
    ASSERT_NE(cam, kNullObjectValue);
    ASSERT_NE(mic, kNullObjectValue);
    // No bandwidth cap: every picture is coded.
    call(cam, "setQuality", {intToValue(0), intToValue(60)});
    call(ns, "attachCamera", {cam});
    call(ns, "attachAudio", {mic});
    ASSERT_NE(c.videoSource, nullptr);
    ASSERT_NE(c.audioSource, nullptr);
    // Two seconds at the clip's rate, each frame's media taken before the next.
    // The clock moves by whole frames of the clip only: none is skipped.
    for (int f = 0; f < 20; ++f) {
      frame(100);
      ASSERT_TRUE(sent(c)) << f;
    }
    // The stream's encoder measures the camera's motion as well, with nobody listening.
    const double activity = valueToNumber(get(cam, "activityLevel"));
    EXPECT_GE(activity, 0);
    EXPECT_LE(activity, 100);
    // The sound stops with an empty audio message; the camera goes on.
    call(ns, "attachAudio", {kNullObjectValue});
    EXPECT_EQ(c.audioSource, nullptr);
    frame(100);
    ASSERT_TRUE(sent(c));
    call(ns, "close");
    EXPECT_EQ(c.videoSource, nullptr);
    ASSERT_TRUE(until([&] { return heardCode(r.viewerHeard, "NetStream.Play.UnpublishNotify"); })) << nginx.log();
    ASSERT_NO_FATAL_FAILURE(expectViewerPicturesAndEndedSound(r, &viewerPictures));
  });
  // The server's UnpublishNotify ends ffmpeg's input.
  int decoded = 0;
  ASSERT_NO_FATAL_FAILURE(expectFfmpegDecodedBoth(*subscriber, crc, viewerPictures, &decoded));
  EXPECT_GE(decoded, 19);
}

/// A static (get: 200) of the AS1/AS2 class `classId`, called as its dispatcher is.
legacy::LegacyValue capturePublishLegacyStatic(legacy::LegacyRuntime& rt, int32_t classId, uint32_t index,
                                 std::vector<legacy::LegacyValue> args = {}) {
  legacy::LegacyNativeCall c;
  c.runtime = &rt;
  c.argc = int32_t(args.size());
  c.args = args.data();
  c.thisValue = legacy::kLegacyUndefined;
  c.index = index;
  legacy::legacyNativeDispatcher(classId)(&c);
  return c.result;
}

TEST_F(RtmpCapturePublishTest, LegacyCameraAndMicrophoneReachFfmpegAndAClosedMicrophoneEndsTheSound) {
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string crc = nginx.folder() + "/live.crc";
  std::unique_ptr<qz::test::PeerProcess> subscriber;
  ASSERT_NO_FATAL_FAILURE(captureWithSubscriber(nginx, crc, &subscriber));
  size_t viewerPictures = 0;
  inside([&] {
    LiveRoute r;
    ASSERT_NO_FATAL_FAILURE(openLiveRoute(nginx, r));
    const ScriptValue ns = r.ns;
    media::NetStreamCore& c = coreOf(ns);

    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    legacy::LegacyRuntime::ContextScope context(rt, world.player().currentSecurityContext());
    legacy::LegacyRuntime::EntryScope entry(rt);
    media::installLegacyCameraClass(rt);
    media::installLegacyMicrophoneClass(rt);
    const legacy::LegacyValue cam = capturePublishLegacyStatic(rt, media::kLegacyCameraClassId, 200);
    const legacy::LegacyValue mic = capturePublishLegacyStatic(rt, media::kLegacyMicrophoneClassId, 200);
    ASSERT_NE(legacy::legacyObjectOf(cam), nullptr);
    ASSERT_NE(legacy::legacyObjectOf(mic), nullptr);
    legacy::LegacyObjectRef keepCam(legacy::legacyObjectOf(cam)), keepMic(legacy::legacyObjectOf(mic));
    // No bandwidth cap: every picture is coded (setQuality, method 1).
    {
      std::vector<legacy::LegacyValue> args = {rt.number(0), rt.number(60)};
      legacy::LegacyNativeCall q;
      q.runtime = &rt;
      q.argc = 2;
      q.args = args.data();
      q.thisValue = cam;
      q.index = 1;
      legacy::legacyNativeDispatcher(media::kLegacyCameraClassId)(&q);
    }
    // A camera is no microphone, nor a microphone a camera.
    media::attachLegacyAudioCommand(c, cam);
    media::attachLegacyVideoCommand(c, mic, false, 0);
    EXPECT_EQ(c.audioSource, nullptr);
    EXPECT_EQ(c.videoSource, nullptr);
    media::attachLegacyVideoCommand(c, cam, false, 0);
    media::attachLegacyAudioCommand(c, mic);
    ASSERT_NE(c.videoSource, nullptr);
    ASSERT_NE(c.audioSource, nullptr);
    for (int f = 0; f < 20; ++f) {
      frame(100);
      ASSERT_TRUE(sent(c)) << f;
    }
    // A change of the voice mode closes the legacy microphone: its stream
    // lets go of it with the empty audio message; the camera goes on.
    media::setVoiceMode(true);
    frame(100);
    ASSERT_TRUE(sent(c));
    EXPECT_EQ(c.audioSource, nullptr);
    EXPECT_NE(c.videoSource, nullptr);
    call(ns, "close");
    EXPECT_EQ(c.videoSource, nullptr);
    ASSERT_TRUE(until([&] { return heardCode(r.viewerHeard, "NetStream.Play.UnpublishNotify"); })) << nginx.log();
    ASSERT_NO_FATAL_FAILURE(expectViewerPicturesAndEndedSound(r, &viewerPictures));
  });
  int decoded = 0;
  ASSERT_NO_FATAL_FAILURE(expectFfmpegDecodedBoth(*subscriber, crc, viewerPictures, &decoded));
}

// A microphone that only the stream it is attached to holds (the script
// kept no reference) goes on publishing through a zero-count reap that
// scans no stack, as the one at a collector's outermost leave.
TEST_F(RtmpCapturePublishTest, AMicrophoneOnlyItsStreamHoldsGoesOnPublishing) {
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string dir = nginx.folder();
  ASSERT_NO_FATAL_FAILURE(toneMicrophone(dir, 8000));
  world.player().setPlatform(std::make_unique<GrantingPlatform>());
  inside([&] {
    // The test's own values live through the reap; the microphone is not among them.
    RootedList<ScriptValue> held;
    held.push_back(liveConnection(nginx));
    held.push_back(stream(held[0], 30));
    std::vector<std::string> viewerHeard;
    record(held[1], &viewerHeard);
    call(held[1], "play", {s("x")});
    ASSERT_TRUE(until([&] { return heardCode(viewerHeard, "NetStream.Play.Start"); }));
    held.push_back(liveConnection(nginx));
    held.push_back(stream(held[2], 1));
    media::NetStreamCore& c = coreOf(held[3]);
    std::vector<std::string> heard;
    record(held[3], &heard);
    call(held[3], "publish", {s("x")});
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Publish.Start"); })) << nginx.log();
    [&]() __attribute__((noinline)) {
      call(held[3], "attachAudio",
           {call(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_Microphone))), "getMicrophone")});
    }();
    ASSERT_NE(c.audioSource, nullptr);
    world.player().collector()->reap(/*scanStack*/ false);
    ASSERT_NE(c.audioSource, nullptr) << "the microphone was freed";
    for (int f = 0; f < 10; ++f) {
      frame(100);
      ASSERT_TRUE(sent(c)) << f;
    }
    call(held[3], "close");
    ASSERT_TRUE(until([&] { return heardCode(viewerHeard, "NetStream.Play.UnpublishNotify"); })) << nginx.log();
    media::PlaybackMessageQueue& q = coreOf(held[1]).playQueue();
    ScopedCriticalSection hold(q.lock);
    size_t sounds = 0;
    for (media::RtmpMessage* m = q.head(media::MessageChannel::kAudio); m; m = m->next)
      if (m->dataSize() > 0) ++sounds;
    // A second of 256-sample packets at 8 kHz.
    EXPECT_GE(sounds, 25u);
  });
}

// A camera the script kept no reference to, attached to a publishing
// stream: its script Camera, which hears its events, lives through a
// zero-count reap that scans no stack, and the camera goes on publishing
// and measuring motion for it.
TEST_F(RtmpCapturePublishTest, ACameraOnlyItsStreamUsesKeepsItsScriptCamera) {
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string dir = nginx.folder();
  ASSERT_NO_FATAL_FAILURE(cameraClip(dir, 20));
  world.player().setPlatform(std::make_unique<GrantingPlatform>());
  inside([&] {
    RootedList<ScriptValue> held;
    held.push_back(liveConnection(nginx));
    held.push_back(stream(held[0], 1));
    media::NetStreamCore& c = coreOf(held[1]);
    std::vector<std::string> heard;
    record(held[1], &heard);
    call(held[1], "publish", {s("x")});
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Publish.Start"); })) << nginx.log();
    [&]() __attribute__((noinline)) {
      ScriptValue cam = call(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_Camera))), "getCamera");
      call(cam, "setQuality", {intToValue(0), intToValue(60)});
      call(held[1], "attachCamera", {cam});
      // Held by an array for a while, as a script's variable would: its
      // count rises, then falls to zero.
      ClassClosure* array = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
      call(objectToValue(ArrayClass::createArrayFromValues(array, &cam, 1)), "pop");
    }();
    auto* camera = static_cast<media::PlayerCamera*>(c.videoSource);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->scriptCamera(), nullptr);
    world.player().collector()->reap(/*scanStack*/ false);
    ASSERT_TRUE(gcIsLiveObject(world.player().collector(), camera->scriptCamera())) << "the script Camera was freed";
    for (int f = 0; f < 10; ++f) {
      frame(100);
      ASSERT_TRUE(sent(c)) << f;
    }
    EXPECT_GE(camera->activityLevel(), 0);
    call(held[1], "close");
  });
}

// attachCamera with a snapshot duration: one picture, then the one-byte
// message of the codec id stamped that long after it, and nothing more.
TEST_F(RtmpCapturePublishTest, ASnapshotSendsOnePictureAndItsEnd) {
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string dir = nginx.folder();
  ASSERT_NO_FATAL_FAILURE(cameraClip(dir, 10));
  world.player().setPlatform(std::make_unique<GrantingPlatform>());
  inside([&] {
    LiveRoute r;
    ASSERT_NO_FATAL_FAILURE(openLiveRoute(nginx, r));
    const ScriptValue ns = r.ns;
    media::NetStreamCore& c = coreOf(ns);
    ScriptValue cam = call(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_Camera))), "getCamera");
    ASSERT_NE(cam, kNullObjectValue);
    call(cam, "setQuality", {intToValue(0), intToValue(60)});
    call(ns, "attachCamera", {cam, intToValue(500)});
    for (int f = 0; f < 6; ++f) {
      frame(100);
      ASSERT_TRUE(sent(c)) << f;
    }
    call(ns, "close");
    ASSERT_TRUE(until([&] { return heardCode(r.viewerHeard, "NetStream.Play.UnpublishNotify"); })) << nginx.log();
    media::PlaybackMessageQueue& q = coreOf(r.viewer).playQueue();
    ScopedCriticalSection hold(q.lock);
    std::vector<const media::RtmpMessage*> pictures;
    for (media::RtmpMessage* m = q.head(media::MessageChannel::kVideo); m; m = m->next) pictures.push_back(m);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_GT(pictures[0]->dataSize(), 1u);
    ASSERT_EQ(pictures[1]->dataSize(), 1u);
    EXPECT_EQ(pictures[1]->payload()[0], 2);
    EXPECT_EQ(pictures[1]->timestamp() - pictures[0]->timestamp(), 500u);
  });
}

}  // namespace
}  // namespace qz::capture_publish_test
