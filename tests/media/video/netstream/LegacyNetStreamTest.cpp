// The AS1/AS2 NetStream through the dispatcher of native class 2101 and the
// global class it defines: construction binds a stream object to an
// AS1/AS2 NetConnection's core, the getters and setters convert their
// arguments and answer 0 without a core, status reports reach the stream's
// "onStatus" (or, unheard, the connection's). Over nginx's RTMP module the
// stream plays an ffmpeg-made FLV (the server's status sequence on
// "onStatus", the file's tags in the playback queue, onMetaData on the
// stream object) and publishes the legacy camera and microphone, which an
// ffmpeg subscriber copies into a file that ffprobe reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/camera/LegacyCamera.h"
#include "media/microphone/FileMicrophone.h"
#include "media/microphone/LegacyMicrophone.h"
#include "media/microphone/MicrophoneDevice.h"
#include "media/microphone/MicrophoneTestSupport.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/LegacyNetStream.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/RtmpNetStreamTest.h"
#include "media/video/netstream/RtmpStreamSource.h"
#include "media/video/VideoFixtures.h"
#include "media/video/display/VideoObject.h"
#include "display/legacy/LegacyNodeObjects.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"
#include "memory/heap/PlayerGlobals.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpAppServer.h"
#include "net/rtmp/NginxLive.h"
#include "net/rtmp/NginxVod.h"
#include "net/socket/PeerProcess.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "player/PlayerHooks.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz::legacy_netstream_test {
namespace {

namespace lg = legacy;
using net::test_rtmp::NginxLive;
using net::test_rtmp::NginxVod;

// What the handlers heard: "who: code/level" for status, "who: name" for
// other handlers, in order.
std::vector<std::string> gLegacyStreamHeard;

std::string legacyMember(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name) {
  lg::LegacyValue v = lg::kLegacyUndefined;
  if (o) rt.getMemberByCString(o, name, &v);
  return rt.toText(v);
}

void heardLegacyStatus(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  lg::LegacyObject* info = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
  gLegacyStreamHeard.push_back(legacyMember(rt, self, "who") + ": " + legacyMember(rt, info, "code") + "/" +
                               legacyMember(rt, info, "level"));
}

// onMetaData(info): "who: onMetaData width height".
void heardLegacyMetaData(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  lg::LegacyObject* info = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
  gLegacyStreamHeard.push_back(legacyMember(rt, self, "who") + ": onMetaData " + legacyMember(rt, info, "width") +
                               " " + legacyMember(rt, info, "height"));
}

// A responder's onResult(value): "result: value", an info object by its code.
void heardLegacyResult(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* info = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
  gLegacyStreamHeard.push_back("result: " + (info          ? legacyMember(rt, info, "code")
                                             : call->argc > 0 ? rt.toText(call->args[0])
                                                              : std::string()));
}

// onStatus(info) that closes its stream (command 0) while it is heard.
void closeFromLegacyStatus(lg::LegacyNativeCall* call) {
  heardLegacyStatus(call);
  lg::LegacyNativeCall c;
  c.runtime = call->runtime;
  c.thisValue = call->thisValue;
  c.index = 0;
  lg::legacyNativeDispatcher(2101)(&c);
}

bool heardLegacy(const std::string& line) {
  for (const std::string& h : gLegacyStreamHeard)
    if (h == line) return true;
  return false;
}

std::string heardLegacyLines() {
  std::string out;
  for (const std::string& h : gLegacyStreamHeard) out += h + "\n";
  return out;
}

// Camera (4) and microphone (2) permission granted.
struct LegacyStreamGrants final : HeadlessPlatform {
  int32_t permissionStatus(int32_t) override { return 562; }
};

class LegacyNetStreamTest : public test_netstream::RtmpNetStreamTest {
 protected:
  void SetUp() override {
    RtmpNetStreamTest::SetUp();
    gLegacyStreamHeard.clear();
  }
  void TearDown() override {
    kept_.clear();
    media::setMicrophoneEnumerator(nullptr);
    platform::setCameraClip("");
    RtmpNetStreamTest::TearDown();
  }

  /// `body` in the legacy runtime entered as web content, NetConnection,
  /// NetStream, Camera and Microphone installed.
  void inLegacy(const std::function<void(lg::LegacyRuntime&)>& body,
                const char* url = "http://games.example.com/play.swf") {
    inside([&] {
      SecurityContext* web = world.player().securityRegistry().contextForUrl(url, 8, true);
      CurrentSecurityContextScope scope(&world.player(), web);
      lg::LegacyRuntime& rt = *world.player().legacyRuntime();
      lg::LegacyRuntime::ContextScope context(rt, web);
      lg::LegacyRuntime::EntryScope entry(rt);
      net::installLegacyNetConnectionClass(rt);
      media::installLegacyNetStreamClass(rt);
      media::installLegacyCameraClass(rt);
      media::installLegacyMicrophoneClass(rt);
      body(rt);
      kept_.clear();
    });
  }
  lg::LegacyObject* function(lg::LegacyRuntime& rt, lg::LegacyNativeDispatcher f) {
    lg::LegacyObject* fn = rt.newObject();
    kept_.emplace_back(fn);
    fn->setNativeFunction(f);
    return fn;
  }
  /// An instance of the global class `name` made with `args`, named `who`.
  lg::LegacyObject* make(lg::LegacyRuntime& rt, const char* name, const char* who,
                         std::vector<lg::LegacyValue> args = {}) {
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), name, &cls);
    lg::LegacyObject* o = rt.newObject();
    kept_.emplace_back(o);
    rt.linkToGlobalClass(o, name);
    o->setMemberByCString("who", rt.string(who));
    rt.callFunction(cls, rt.fromObject(o), args.data(), int32_t(args.size()), true);
    return o;
  }
  /// A NetConnection whose onStatus records as "nc", connected to `url`
  /// (null: a null connection).
  lg::LegacyObject* connection(lg::LegacyRuntime& rt, const char* url) {
    lg::LegacyObject* nc = make(rt, "NetConnection", "nc");
    nc->setMemberByCString("onStatus", rt.fromObject(function(rt, &heardLegacyStatus)));
    const lg::LegacyValue arg = url ? rt.string(url) : lg::kLegacyNull;
    EXPECT_EQ(rt.callMethod(rt.fromObject(nc), "connect", &arg, 1), lg::kLegacyTrue);
    if (url) {
      EXPECT_TRUE(until([&] { return heardLegacy("nc: NetConnection.Connect.Success/status"); }))
          << heardLegacyLines();
    }
    return nc;
  }
  /// A NetStream on `nc`, its onStatus recording as "ns"; on a server
  /// connection the server's answer to createStream names it.
  lg::LegacyObject* stream(lg::LegacyRuntime& rt, lg::LegacyObject* nc, bool server = true, bool listens = true) {
    lg::LegacyObject* ns = make(rt, "NetStream", "ns", {rt.fromObject(nc)});
    if (listens) ns->setMemberByCString("onStatus", rt.fromObject(function(rt, &heardLegacyStatus)));
    media::NetStreamCore* core = media::legacyNetStreamCoreOf(ns);
    EXPECT_NE(core, nullptr);
    if (server && core) {
      EXPECT_TRUE(until([&] { return core->streamId != 0; })) << "no answer to createStream";
    }
    return ns;
  }
  /// Command `index` of class 2101 on `self`, as the class's functions call it.
  static lg::LegacyValue command(lg::LegacyRuntime& rt, lg::LegacyObject* self, uint32_t index,
                                 std::vector<lg::LegacyValue> args = {}) {
    lg::LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.thisValue = self ? rt.fromObject(self) : lg::kLegacyUndefined;
    c.index = index;
    lg::legacyNativeDispatcher(media::kLegacyNetStreamClassId)(&c);
    return c.result;
  }
  /// A method of the stream's class.
  static lg::LegacyValue method(lg::LegacyRuntime& rt, lg::LegacyObject* self, const char* name,
                                std::vector<lg::LegacyValue> args = {}) {
    return rt.callMethod(rt.fromObject(self), name, args.data(), int32_t(args.size()));
  }
  static double numberOf(lg::LegacyRuntime& rt, lg::LegacyValue v) { return rt.toNumber(v); }
  static double getter(lg::LegacyRuntime& rt, lg::LegacyObject* ns, const char* name) {
    lg::LegacyValue v = lg::kLegacyUndefined;
    rt.getMemberByCString(ns, name, &v);
    return rt.toNumber(v);
  }
  /// Frames of the whole player (the streams' service among its network
  /// step) on the virtual clock, the streams' threads settled before each,
  /// until `done`.
  bool playerFramesUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      world.player().clock += 40;
      EXPECT_TRUE(media::NetStreamService::settleStreams(&world.player()));
      world.player().serviceAsyncMessages(1000);
      (void)world.player().processNetworkAndTimers(0);
      (void)world.player().processFrame();
      std::this_thread::yield();
    }
    return done();
  }
  static std::string vodUrl(const NginxVod& nginx) {
    return "rtmp://127.0.0.1:" + std::to_string(nginx.port()) + "/vod";
  }
  static std::string liveUrl(const NginxLive& nginx) {
    return "rtmp://127.0.0.1:" + std::to_string(nginx.port()) + "/live";
  }

  std::vector<lg::LegacyObjectRef> kept_;
};

// ---- Without a server ---------------------------------------------------------------------------------

TEST_F(LegacyNetStreamTest, ConstructionBindsOnlyABareObjectToAConnectionsCore) {
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, nullptr);
    // Not a connection, or no object to bind: nothing.
    lg::LegacyObjectRef plain(rt.newObject());
    lg::LegacyObjectRef other(rt.newObject());
    command(rt, nullptr, media::kLegacyConstruct, {rt.fromObject(plain.get()), rt.fromObject(other.get())});
    EXPECT_EQ(media::legacyNetStreamCoreOf(plain.get()), nullptr);
    EXPECT_TRUE(plain->isBareObject());
    command(rt, nullptr, media::kLegacyConstruct, {rt.string("ns"), rt.fromObject(nc)});
    // A bare object becomes a stream of the stream kind, once.
    command(rt, nullptr, media::kLegacyConstruct, {rt.fromObject(plain.get()), rt.fromObject(nc)});
    media::NetStreamCore* core = media::legacyNetStreamCoreOf(plain.get());
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(plain->kind(), media::kLegacyNetStreamKind);
    EXPECT_EQ(core->scriptOwner(), nullptr);
    EXPECT_TRUE(core->connection->isNullConnection());
    command(rt, nullptr, media::kLegacyConstruct, {rt.fromObject(plain.get()), rt.fromObject(nc)});
    EXPECT_EQ(media::legacyNetStreamCoreOf(plain.get()), core);
    // The class's own stream has the getters on its prototype.
    lg::LegacyObject* ns = stream(rt, nc, false);
    lg::LegacyValue v = lg::kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(ns, "bufferTime", &v));
    EXPECT_EQ(numberOf(rt, v), 0);
    ASSERT_TRUE(rt.getMemberByCString(ns, "videocodec", &v));
    EXPECT_EQ(numberOf(rt, v), 2048) << "no video yet";
    // A setter of a getter property changes nothing.
    ns->setMemberByCString("bufferTime", rt.number(5));
    ASSERT_TRUE(rt.getMemberByCString(ns, "bufferTime", &v));
    EXPECT_EQ(numberOf(rt, v), 0);
  });
}

TEST_F(LegacyNetStreamTest, APeerIdIsKeptUnlessItNamesNoPeerOrPeersAreOff) {
  struct Row {
    const char* peer;
    bool peersOff;
    bool direct;
    const char* farId;
  };
  const Row rows[] = {
      {"connectToGQT", false, false, ""},
      {"LocalPublisher", false, false, ""},
      {"directConnections", false, true, ""},
      {"a0b1c2d3", false, false, "a0b1c2d3"},
      {"a0b1c2d3", true, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.peer) + (row.peersOff ? " off" : ""));
    world.globals.config.rtmfpP2PDisable = row.peersOff;
    inLegacy([&](lg::LegacyRuntime& rt) {
      lg::LegacyObject* nc = connection(rt, nullptr);
      lg::LegacyObjectRef ns(rt.newObject());
      command(rt, nullptr, media::kLegacyConstruct, {rt.fromObject(ns.get()), rt.fromObject(nc), rt.string(row.peer)});
      media::NetStreamCore* core = media::legacyNetStreamCoreOf(ns.get());
      ASSERT_NE(core, nullptr);
      EXPECT_EQ(core->directConnections, row.direct);
      if (row.direct) {
        EXPECT_EQ(core->streamId, 1u);
      }
      EXPECT_EQ(rt.toText(command(rt, ns.get(), media::kLegacyGetFarId)), row.farId);
    });
  }
  world.globals.config.rtmfpP2PDisable = false;
}

TEST_F(LegacyNetStreamTest, SettersConvertTheirArgumentsAndGettersAnswerThem) {
  // (setter, value, getter, expected) on a null connection.
  struct Row {
    uint32_t setter;
    double value;
    const char* text;  ///< Given as this text instead of the number when set.
    uint32_t getter;
    double expected;
  };
  const Row rows[] = {
      {4, 0.5, nullptr, 302, 2},  // the progressive minimum
      {4, 3, nullptr, 302, 3},
      {4, -1, nullptr, 302, 2},
      {4, 0, "4.5", 302, 4.5},    // a text converts
      {401, 5, nullptr, 400, 5},
      {401, -3, nullptr, 400, 0},
      {451, 7.25, nullptr, 450, 7.25},
      {451, 1e12, nullptr, 450, 2147483.647},
  };
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, nullptr);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(row.setter) + " " + std::to_string(row.value));
      lg::LegacyObject* ns = stream(rt, nc, false);
      const lg::LegacyValue given = row.text ? rt.string(row.text) : rt.number(row.value);
      EXPECT_EQ(command(rt, ns, row.setter, {given}), lg::kLegacyUndefined);
      EXPECT_DOUBLE_EQ(numberOf(rt, command(rt, ns, row.getter)), row.expected);
    }
    lg::LegacyObject* ns = stream(rt, nc, false);
    // checkPolicyFile by its own two numbers; in-buffer seeking needs a server.
    EXPECT_EQ(command(rt, ns, 5), lg::kLegacyFalse);
    command(rt, ns, 6, {rt.number(1)});
    EXPECT_EQ(command(rt, ns, 5), lg::kLegacyTrue);
    command(rt, ns, 455, {lg::kLegacyTrue});
    EXPECT_EQ(command(rt, ns, 454), lg::kLegacyFalse);
    // The statistics object has its twenty members, all 0 on a new stream.
    lg::LegacyObject* info = rt.objectOfValue(command(rt, ns, media::kLegacyGetInfo));
    ASSERT_NE(info, nullptr);
    for (const char* name : {"currentBytesPerSecond", "byteCount", "maxBytesPerSecond", "audioBytesPerSecond",
                             "audioByteCount", "videoBytesPerSecond", "videoByteCount", "dataBytesPerSecond",
                             "dataByteCount", "droppedFrames", "playbackBytesPerSecond", "audioBufferByteLength",
                             "videoBufferByteLength", "dataBufferByteLength", "audioBufferLength",
                             "videoBufferLength", "dataBufferLength", "SRTT", "audioLossRate", "videoLossRate"})
      EXPECT_EQ(legacyMember(rt, info, name), "0") << name;
    // Unknown numbers and commands of no stream answer nothing.
    EXPECT_EQ(command(rt, ns, 999), lg::kLegacyUndefined);
    lg::LegacyObjectRef plain(rt.newObject());
    EXPECT_EQ(command(rt, plain.get(), 302), lg::kLegacyUndefined);
    EXPECT_EQ(command(rt, nullptr, 300), lg::kLegacyUndefined);
  });
}

TEST_F(LegacyNetStreamTest, AStreamWhoseCoreWentAnswersZero) {
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, nullptr);
    lg::LegacyObject* ns = stream(rt, nc, false);
    command(rt, ns, 4, {rt.number(3)});
    media::NetStreamCore* core = media::legacyNetStreamCoreOf(ns);
    ASSERT_NE(core, nullptr);
    // The player's shutdown takes the core; the object stays.
    media::releaseLegacyNetStreamCore(core);
    EXPECT_EQ(media::legacyNetStreamCoreOf(ns), nullptr);
    for (uint32_t getter : {300u, 301u, 302u, 303u, 304u, 305u, 306u, 307u, 311u, 313u, 400u, 410u, 450u, 452u}) {
      SCOPED_TRACE(getter);
      const lg::LegacyValue v = command(rt, ns, getter);
      EXPECT_NE(v, lg::kLegacyUndefined);
      EXPECT_EQ(numberOf(rt, v), 0);
    }
    lg::LegacyObject* info = rt.objectOfValue(command(rt, ns, media::kLegacyGetInfo));
    EXPECT_EQ(legacyMember(rt, info, "byteCount"), "0");
    // Commands that need a core do nothing.
    command(rt, ns, 4, {rt.number(3)});
    command(rt, ns, 0);
    method(rt, ns, "play", {rt.string("clip.flv")});
    EXPECT_EQ(numberOf(rt, command(rt, ns, 302)), 0);
  });
}

TEST_F(LegacyNetStreamTest, ALocalFilePlaysOnANullConnectionWithItsStatusAndMetaData) {
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                     "sine=frequency=440:sample_rate=22050 -t 3 -c:v flv -c:a adpcm_swf -ar 22050 " +
                     fx.path("clip.flv")));
  const std::string url = "file://" + fx.path("clip.flv");
  // Application content, which may read files.
  inLegacy(
      [&](lg::LegacyRuntime& rt) {
        lg::LegacyObject* nc = connection(rt, nullptr);
        lg::LegacyObject* ns = stream(rt, nc, false);
        ns->setMemberByCString("onMetaData", rt.fromObject(function(rt, &heardLegacyMetaData)));
        method(rt, ns, "play", {rt.string(url)});
        ASSERT_TRUE(playerFramesUntil([&] { return heardLegacy("ns: NetStream.Play.Stop/status"); }))
            << heardLegacyLines() << " time " << getter(rt, ns, "time");
        std::vector<std::string> play;
        for (const std::string& h : gLegacyStreamHeard)
          if (h.find("Play.Start") != std::string::npos || h.find("Play.Stop") != std::string::npos ||
              h.find("Buffer.Full") != std::string::npos || h.find("onMetaData") != std::string::npos)
            play.push_back(h);
        EXPECT_EQ(play, (std::vector<std::string>{"ns: NetStream.Play.Start/status", "ns: NetStream.Buffer.Full/status",
                                                  "ns: onMetaData 64 48", "ns: NetStream.Play.Stop/status"}))
            << heardLegacyLines();
        // The getters of the prototype read the core.
        EXPECT_GE(getter(rt, ns, "time"), 2.8);
        EXPECT_EQ(getter(rt, ns, "bytesTotal"), double(fx.read("clip.flv").size()));
        EXPECT_EQ(getter(rt, ns, "bytesLoaded"), double(fx.read("clip.flv").size()));
        EXPECT_EQ(getter(rt, ns, "videocodec"), 2);
        EXPECT_GT(getter(rt, ns, "decodedFrames"), 0);
        EXPECT_GE(getter(rt, ns, "bufferTime"), 2) << "the progressive minimum";
        method(rt, ns, "close");
        EXPECT_EQ(getter(rt, ns, "time"), 0);
      },
      "app:/main.swf");
}

// A Video node's attach (class 667 index 1) takes an AS1/AS2 stream: the
// picture the node draws while the stream plays an ffmpeg-made FLV is one
// of ffmpeg's own decoded frames; any other value detaches.
TEST_F(LegacyNetStreamTest, AVideoNodeShowsTheAttachedStreamsPictures) {
  constexpr int32_t kW = 64, kH = 48;
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 2 -c:v flv " + fx.path("clip.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("clip.flv") + " -f rawvideo -pix_fmt rgb24 " +
                     fx.path("frames.rgb")));
  const std::vector<uint8_t> reference = fx.read("frames.rgb");
  const size_t frameBytes = size_t(kW) * kH * 3;
  ASSERT_GE(reference.size(), frameBytes * 10);
  CharacterRecord character;
  character.kind = CharacterKind::Video;
  character.bounds = SRECT{0, kW * 20, 0, kH * 20};
  const std::string url = "file://" + fx.path("clip.flv");
  inLegacy(
      [&](lg::LegacyRuntime& rt) {
        DisplayNode* node = DisplayNode::create(core->gc(), &character);
        lg::LegacyObject* video = legacyNodeObject(rt, node);
        ASSERT_NE(video, nullptr);
        lg::LegacyObject* nc = connection(rt, nullptr);
        lg::LegacyObject* ns = stream(rt, nc, false);
        media::NetStreamCore& c = *media::legacyNetStreamCoreOf(ns);
        auto attach = [&](lg::LegacyValue source) {
          lg::LegacyNativeCall call;
          call.runtime = &rt;
          call.argc = 1;
          call.args = &source;
          call.thisValue = rt.fromObject(video);
          call.index = 1;
          lg::legacyNativeDispatcher(LegacyNodeClass::kVideo)(&call);
        };
        attach(rt.fromObject(ns));
        EXPECT_EQ(c.currentVideoDisplay(), node) << "the stream shows on the node";
        method(rt, ns, "play", {rt.string(url.c_str())});
        auto time = [&] {
          ScopedCriticalSection hold(c.timeLock);
          return c.timeSeconds;
        };
        ASSERT_TRUE(playerFramesUntil([&] { return time() >= 1.0; })) << heardLegacyLines();
        // The node about to be drawn takes the stream's picture.
        video::refreshVideoNode(node);
        auto* surface = static_cast<SoftwareVideoSurface*>(node->instance().videoSource);
        ASSERT_NE(surface, nullptr);
        std::shared_ptr<const CpuBitmapSurface> shown = surface->fetchCurrentBitmap();
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->width(), kW);
        ASSERT_EQ(shown->height(), kH);
        std::vector<uint8_t> rgb(frameBytes);
        for (int32_t y = 0; y < kH; ++y)
          for (int32_t x = 0; x < kW; ++x) {
            const uint32_t p = shown->row32(y)[x];
            uint8_t* o = &rgb[(size_t(y) * kW + x) * 3];
            o[0] = uint8_t(p >> 16), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p);
          }
        fx.write("shown.rgb", rgb);
        if (const char* look = std::getenv("QZ_VIDEO_LOOK"))
          (void)fx.run("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 64x48 -i " + fx.path("shown.rgb") + " " +
                       std::string(look) + "/legacy_video_attach.png");
        // The closest of ffmpeg's frames: the same picture, within the
        // colour conversions' rounding.
        double best = 1e9;
        size_t bestFrame = 0;
        for (size_t f = 0; (f + 1) * frameBytes <= reference.size(); ++f) {
          double sum = 0;
          for (size_t i = 0; i < frameBytes; ++i) sum += std::abs(int(rgb[i]) - int(reference[f * frameBytes + i]));
          if (sum / double(frameBytes) < best) best = sum / double(frameBytes), bestFrame = f;
        }
        std::printf("shown picture: ffmpeg's frame %zu, mean difference %.2f\n", bestFrame, best);
        EXPECT_LT(best, 6.0);
        EXPECT_GE(bestFrame, 5u) << "a picture of the clip's second second";
        // Any other value detaches.
        attach(rt.number(3));
        EXPECT_EQ(c.currentVideoDisplay(), nullptr);
        method(rt, ns, "close");
        node->tearDown();
      },
      "app:/main.swf");
}

// A camera of the player's list attached to a Video node shows its
// pictures there: the node's picture is one of the camera clip's frames as
// ffmpeg converts them.
TEST_F(LegacyNetStreamTest, AVideoNodeShowsTheAttachedCamerasPictures) {
  constexpr int32_t kW = 64, kH = 48;
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 30 -pix_fmt yuv420p "
                     "-f yuv4mpegpipe " + fx.path("cam.y4m")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("cam.y4m") + " -f rawvideo -pix_fmt rgb24 " +
                     fx.path("frames.rgb")));
  const std::vector<uint8_t> reference = fx.read("frames.rgb");
  const size_t frameBytes = size_t(kW) * kH * 3;
  platform::setCameraClip(fx.path("cam.y4m"));
  world.player().setPlatform(std::make_unique<LegacyStreamGrants>());
  CharacterRecord character;
  character.kind = CharacterKind::Video;
  character.bounds = SRECT{0, kW * 20, 0, kH * 20};
  inLegacy([&](lg::LegacyRuntime& rt) {
    DisplayNode* node = DisplayNode::create(core->gc(), &character);
    lg::LegacyObject* video = legacyNodeObject(rt, node);
    ASSERT_NE(video, nullptr);
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "Camera", &cls);
    const lg::LegacyValue cam = rt.callMethod(cls, "get", nullptr, 0);
    ASSERT_NE(rt.objectOfValue(cam), nullptr);
    lg::LegacyObjectRef keepCam(rt.objectOfValue(cam));
    lg::LegacyNativeCall call;
    lg::LegacyValue arg = cam;
    call.runtime = &rt;
    call.argc = 1;
    call.args = &arg;
    call.thisValue = rt.fromObject(video);
    call.index = 1;
    lg::legacyNativeDispatcher(LegacyNodeClass::kVideo)(&call);
    auto* surface = static_cast<SoftwareVideoSurface*>(node->instance().videoSource);
    ASSERT_NE(surface, nullptr) << "the camera took the node";
    std::shared_ptr<const CpuBitmapSurface> shown;
    for (int i = 0; i < 200 && !shown; ++i) {
      world.player().clock += 100;
      if (PlayerTickService* service = world.player().tickService(TickService::Camera))
        service->serviceTick(world.player());
      video::refreshVideoNode(node);
      shown = surface->fetchCurrentBitmap();
    }
    ASSERT_TRUE(shown) << "a camera picture reached the node";
    ASSERT_EQ(shown->width(), kW);
    ASSERT_EQ(shown->height(), kH);
    double best = 1e9;
    for (size_t f = 0; (f + 1) * frameBytes <= reference.size(); ++f) {
      double sum = 0;
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          const uint32_t p = shown->row32(y)[x];
          const uint8_t* r = &reference[f * frameBytes + (size_t(y) * kW + x) * 3];
          sum += std::abs(int(uint8_t(p >> 16)) - r[0]) + std::abs(int(uint8_t(p >> 8)) - r[1]) +
                 std::abs(int(uint8_t(p)) - r[2]);
        }
      best = std::min(best, sum / double(frameBytes));
    }
    std::printf("camera picture: mean difference %.2f from ffmpeg's closest frame\n", best);
    EXPECT_LT(best, 6.0);
    // Any other value detaches.
    arg = rt.number(3);
    lg::legacyNativeDispatcher(LegacyNodeClass::kVideo)(&call);
    video::refreshVideoNode(node);
    EXPECT_FALSE(surface->fetchCurrentBitmap()) << "the node shows nothing once detached";
    node->tearDown();
  });
}

TEST_F(LegacyNetStreamTest, ACloseFromTheStreamsOwnStatusHandlerWaitsForTheNextPlayOrClose) {
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, nullptr);
    lg::LegacyObject* ns = stream(rt, nc, false);
    ns->setMemberByCString("onStatus", rt.fromObject(function(rt, &closeFromLegacyStatus)));
    media::NetStreamCore& c = *media::legacyNetStreamCoreOf(ns);
    c.streamMode = 2;
    EXPECT_TRUE(c.raiseStatus("NetStream.Buffer.Empty"));
    EXPECT_TRUE(heardLegacy("ns: NetStream.Buffer.Empty/status"));
    EXPECT_TRUE(c.closePending);
    EXPECT_EQ(c.streamMode, 2u) << "not closed under the handler";
    // The next close outside a handler runs it.
    command(rt, ns, media::kCmdClose);
    EXPECT_FALSE(c.closePending);
    EXPECT_EQ(c.streamMode, 0u);
  });
}

// ---- Over nginx ----------------------------------------------------------------------------------------

TEST_F(LegacyNetStreamTest, PlaysTheServersClipWithItsStatusOnOnStatusAndItsTagsInTheQueue) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, vodUrl(nginx).c_str());
    lg::LegacyObject* ns = stream(rt, nc);
    ns->setMemberByCString("onMetaData", rt.fromObject(function(rt, &heardLegacyMetaData)));
    media::NetStreamCore& c = *media::legacyNetStreamCoreOf(ns);
    method(rt, ns, "setBufferTime", {rt.number(60)});
    EXPECT_EQ(c.bufferTimeMs, 60000u);
    method(rt, ns, "play", {rt.string("clip.flv")});
    // The server reports the start, sends the file and reports its end.
    ASSERT_TRUE(until([&] { return heardLegacy("ns: NetStream.Play.Stop/status") && c.playQueue().ended != 0; }))
        << heardLegacyLines() << nginx.log();
    // The server's reports in its order, none on the connection.
    std::vector<std::string> status;
    for (const std::string& h : gLegacyStreamHeard)
      if (h.rfind("ns: ", 0) == 0) status.push_back(h);
    EXPECT_EQ(status, (std::vector<std::string>{"ns: NetStream.Play.Start/status", "ns: NetStream.Play.Stop/status"}))
        << heardLegacyLines();
    EXPECT_EQ(gLegacyStreamHeard.front(), "nc: NetConnection.Connect.Success/status");
    EXPECT_EQ(std::count_if(gLegacyStreamHeard.begin(), gLegacyStreamHeard.end(),
                            [](const std::string& h) { return h.rfind("nc: ", 0) == 0; }),
              1);
    {
      ScopedCriticalSection hold(c.playQueue().lock);
      EXPECT_EQ(c.playQueue().serverStream, 1) << "the server said the stream is recorded";
    }
    // The file's media tags, each kind in order, with their times and bytes.
    std::vector<std::unique_ptr<media::RtmpMessage>> file =
        net::test_rtmp::mediaTagsOf(nginx.folder() + "/vod/clip.flv");
    ASSERT_FALSE(file.empty());
    media::PlaybackMessageQueue& q = c.playQueue();
    ScopedCriticalSection hold(q.lock);
    for (auto [type, channel] : {std::pair{uint8_t(8), media::MessageChannel::kAudio},
                                 std::pair{uint8_t(9), media::MessageChannel::kVideo}}) {
      SCOPED_TRACE(int(type));
      std::vector<const media::RtmpMessage*> a;
      for (auto& m : file)
        if (m->type() == type) a.push_back(m.get());
      size_t i = 0;
      for (media::RtmpMessage* m = q.head(channel); m; m = m->next, ++i) {
        ASSERT_LT(i, a.size());
        EXPECT_EQ(m->timestamp(), a[i]->timestamp()) << i;
        ASSERT_EQ(m->dataSize(), a[i]->dataSize()) << i;
        EXPECT_EQ(std::memcmp(m->payload(), a[i]->payload(), a[i]->dataSize()), 0) << i;
      }
      EXPECT_EQ(i, a.size());
    }
  });
}

TEST_F(LegacyNetStreamTest, TheClipsMetaDataReachesTheStreamObjectsHandler) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, vodUrl(nginx).c_str());
    lg::LegacyObject* ns = stream(rt, nc);
    ns->setMemberByCString("onMetaData", rt.fromObject(function(rt, &heardLegacyMetaData)));
    media::NetStreamCore& c = *media::legacyNetStreamCoreOf(ns);
    method(rt, ns, "setBufferTime", {rt.number(60)});
    method(rt, ns, "play", {rt.string("clip.flv")});
    ASSERT_TRUE(until([&] { return c.playQueue().ended != 0; })) << heardLegacyLines() << nginx.log();
    // The stream's frame hands over the data due at its time: the clip's
    // onMetaData (the clip is 160x120) comes first.
    media::NetStreamService::serviceStream(c);
    EXPECT_TRUE(heardLegacy("ns: onMetaData 160 120")) << heardLegacyLines();
    EXPECT_FALSE(c.lastMetaData.empty());
    media::closeNetStream(c);
  });
}

TEST_F(LegacyNetStreamTest, SeekAndPauseAreAnsweredByTheServerOnOnStatus) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, vodUrl(nginx).c_str());
    lg::LegacyObject* ns = stream(rt, nc);
    media::NetStreamCore& c = *media::legacyNetStreamCoreOf(ns);
    method(rt, ns, "setBufferTime", {rt.number(60)});
    method(rt, ns, "play", {rt.string("clip.flv")});
    ASSERT_TRUE(until([&] { return heardLegacy("ns: NetStream.Play.Start/status"); })) << nginx.log();
    // nginx does not seek inside our buffer: the server seeks.
    gLegacyStreamHeard.clear();
    method(rt, ns, "seek", {rt.number(1)});
    ASSERT_TRUE(until([&] { return heardLegacy("ns: NetStream.Seek.Notify/status"); })) << heardLegacyLines();
    EXPECT_EQ(gLegacyStreamHeard.front(), "ns: NetStream.SeekStart.Notify/status");
    // A pause keeps the server sending until enough is buffered; then the
    // source pauses the server, whose notice of that pause the script never hears.
    ASSERT_TRUE(until([&] { return c.playQueue().ended != 0; }));
    gLegacyStreamHeard.clear();
    c.maxPauseBufferTimeMs = 1;
    method(rt, ns, "pause");
    media::RtmpStreamSource* source = c.streamSource->asRtmpSource();
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->pausedRaw);
    ASSERT_TRUE(until([&] { return heardLegacy("ns: NetStream.Pause.Notify/status"); })) << heardLegacyLines();
    c.streamSource->service();
    EXPECT_FALSE(source->pausedRaw);
    ASSERT_TRUE(until([&] {
      ScopedCriticalSection hold(c.playQueue().lock);
      return c.playQueue().pauseNoticesToSwallow == 0;
    })) << "no Pause.Notify from the server";
    EXPECT_EQ(std::count(gLegacyStreamHeard.begin(), gLegacyStreamHeard.end(), "ns: NetStream.Pause.Notify/status"),
              1)
        << heardLegacyLines();
  });
}

TEST_F(LegacyNetStreamTest, AnErrorTheStreamDoesNotHearGoesToTheConnection) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inLegacy([&](lg::LegacyRuntime& rt) {
    // nginx names every stream 1: each stream has a connection of its own.
    lg::LegacyObject* heard = stream(rt, connection(rt, vodUrl(nginx).c_str()));
    gLegacyStreamHeard.clear();
    lg::LegacyObject* deaf = stream(rt, connection(rt, vodUrl(nginx).c_str()), true, false);
    method(rt, heard, "play", {rt.string("missing.flv")});
    ASSERT_TRUE(until([&] { return heardLegacy("ns: NetStream.Play.StreamNotFound/error"); })) << heardLegacyLines();
    EXPECT_FALSE(heardLegacy("nc: NetStream.Play.StreamNotFound/error"));
    method(rt, deaf, "play", {rt.string("missing.flv")});
    ASSERT_TRUE(until([&] { return heardLegacy("nc: NetStream.Play.StreamNotFound/error"); })) << heardLegacyLines();
  });
}

TEST_F(LegacyNetStreamTest, ACallWithAResponderHearsTheServersAnswer) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, vodUrl(nginx).c_str());
    lg::LegacyObject* ns = stream(rt, nc);
    media::NetStreamCore& c = *media::legacyNetStreamCoreOf(ns);
    lg::LegacyObject* responder = rt.newObject();
    kept_.emplace_back(responder);
    responder->setMemberByCString("onResult", rt.fromObject(function(rt, &heardLegacyResult)));
    responder->setMemberByCString("onStatus", rt.fromObject(function(rt, &heardLegacyResult)));
    net::NetConnectionCore* core = net::netConnectionCoreOf(nc);
    ASSERT_NE(core, nullptr);
    const size_t waiting = core->responders().size();
    // A command the source does not handle goes to the server with the
    // responder's transaction; nginx answers a stream's unknown command
    // with nothing, so the responder stays in the connection's list.
    const uint32_t before = core->nextTransactionId();
    command(rt, nullptr, media::kLegacyCall,
            {rt.fromObject(ns), rt.string("getStreamLength"), rt.fromObject(responder), rt.string("clip.flv")});
    EXPECT_EQ(core->nextTransactionId(), before + 1);
    EXPECT_EQ(core->responders().size(), waiting + 1);
    EXPECT_EQ(core->responders().find(int32_t(before)), responder);
    // Names are matched in any case: "PLAY" plays.
    command(rt, nullptr, media::kLegacyCall, {rt.fromObject(ns), rt.string("PLAY"), lg::kLegacyNull,
                                              rt.string("clip.flv")});
    ASSERT_TRUE(until([&] { return heardLegacy("ns: NetStream.Play.Start/status"); })) << heardLegacyLines();
    EXPECT_EQ(c.streamMode, 2u);
    // No name, or a name that is no text: nothing is sent.
    const uint32_t now = core->nextTransactionId();
    command(rt, nullptr, media::kLegacyCall, {rt.fromObject(ns)});
    command(rt, nullptr, media::kLegacyCall, {rt.fromObject(ns), rt.number(3), rt.fromObject(responder)});
    EXPECT_EQ(core->nextTransactionId(), now);
  });
}

// ---- Over the python application server ---------------------------------------------------------------------

TEST_F(LegacyNetStreamTest, CallsOnTheStreamAreAnsweredToTheirResponders) {
  net::test_rtmp::RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, server.url().c_str());
    lg::LegacyObject* ns = stream(rt, nc);
    auto responder = [&](bool withStatus) {
      lg::LegacyObject* r = rt.newObject();
      kept_.emplace_back(r);
      r->setMemberByCString("onResult", rt.fromObject(function(rt, &heardLegacyResult)));
      if (withStatus) r->setMemberByCString("onStatus", rt.fromObject(function(rt, &heardLegacyResult)));
      return r;
    };
    gLegacyStreamHeard.clear();
    // The server's echo answers with the values it was sent, on the stream.
    command(rt, nullptr, media::kLegacyCall,
            {rt.fromObject(ns), rt.string("echo"), rt.fromObject(responder(false)), rt.string("x y"), rt.number(3)});
    ASSERT_TRUE(until([&] { return heardLegacy("result: x y"); })) << heardLegacyLines() << server.log();
    const media::NetStreamCore& c = *media::legacyNetStreamCoreOf(ns);
    EXPECT_NE(server.log().find("command echo id "), std::string::npos);
    EXPECT_NE(server.log().find("stream " + std::to_string(c.streamId) + " args"), std::string::npos) << server.log();
    // A failure reaches the responder's onStatus, or without one the stream's.
    command(rt, nullptr, media::kLegacyCall, {rt.fromObject(ns), rt.string("fail"), rt.fromObject(responder(true))});
    ASSERT_TRUE(until([&] { return heardLegacy("result: NetConnection.Call.Failed"); })) << heardLegacyLines();
    command(rt, nullptr, media::kLegacyCall, {rt.fromObject(ns), rt.string("fail"), rt.fromObject(responder(false))});
    ASSERT_TRUE(until([&] { return heardLegacy("ns: NetConnection.Call.Failed/error"); })) << heardLegacyLines();
    // Every answered responder left the connection's list.
    EXPECT_TRUE(net::netConnectionCoreOf(nc)->responders().empty());
  });
}

// One play2 row: the options both kinds of stream are given, and whether the
// stream already has a time (a resume then goes to the server).
struct LegacyPlay2Row {
  const char* name;
  const char* transition;  ///< Null: none set.
  double start, len, offset;
  bool hasTime;
  const char* expected;  ///< What the server heard, after "command ", an object's members sorted.
};

TEST_F(LegacyNetStreamTest, Play2SendsTheServerWhatTheOtherLayersPlay2Sends) {
  const LegacyPlay2Row rows[] = {
      {"reset", "reset", 3, -1, -1, false, "play id 0 type 20 args s4:clip;n3000;n-1"},
      {"none", nullptr, -2, -1, -1, false, "play id 0 type 20 args s4:clip;n-2;n-1"},
      {"stop", "stop", -2, -1, -1, false, "play id 0 type 20 args false"},
      {"append", "append", 10, 5, -1, false, "play id 0 type 20 args s4:clip;n10000;n5000;false"},
      {"fresh resume", "resume", -2, -1, -1, false, "play id 0 type 20 args s4:clip;n-2;n-1"},
      // The server carries these out: the options go as they are, a resume's
      // offset the newest timestamp's (none yet: -1 ms), a switch's negative
      // offset the buffered time past the stream time (both 0 here).
      {"resume", "resume", -2, -1, -1, true,
       "play2 id 0 type 20 args {len=n-1,offset=n-0.001,oldStreamName=null,start=n-2,streamName=s4:clip,"
       "transition=s6:resume}"},
      {"switch", "switch", -2, -1, -1, false,
       "play2 id 0 type 20 args {len=n-1,offset=n0,oldStreamName=null,start=n-2,streamName=s4:clip,"
       "transition=s6:switch}"},
      {"swap", "swap", -2, -1, -1, false,
       "play2 id 0 type 20 args {len=n-1,offset=n-1,oldStreamName=null,start=n-2,streamName=s4:clip,"
       "transition=s4:swap}"},
  };
  // An object's members in name order: the other layer's object writes them
  // in its hash order. (Every value here is one without commas.)
  auto sortedMembers = [](const std::string& line) {
    const size_t open = line.find('{'), close = line.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return line;
    std::vector<std::string> members;
    std::istringstream list(line.substr(open + 1, close - open - 1));
    for (std::string m; std::getline(list, m, ',');) members.push_back(m);
    std::sort(members.begin(), members.end());
    std::string joined;
    for (const std::string& m : members) joined += (joined.empty() ? "" : ",") + m;
    return line.substr(0, open + 1) + joined + line.substr(close);
  };
  net::test_rtmp::RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  // The commands the server logged on the streams of application `app`,
  // without the connection's number and the stream's id.
  auto commandsOf = [&](const std::string& app, uint32_t streamId) {
    std::vector<std::string> out;
    std::istringstream lines(server.log());
    std::string line, conn;
    const std::string on = " stream " + std::to_string(streamId) + " args ";
    while (std::getline(lines, line)) {
      const size_t colon = line.find(": ");
      if (line.rfind("conn ", 0) != 0 || colon == std::string::npos) continue;
      const std::string who = line.substr(0, colon), what = line.substr(colon + 2);
      if (what.rfind("connect app=" + app + " ", 0) == 0) conn = who;
      const size_t at = what.find(on);
      if (who != conn || what.rfind("command play", 0) != 0 || at == std::string::npos) continue;
      out.push_back(sortedMembers(what.substr(8, at - 8) + " args " + what.substr(at + on.size())));
    }
    return out;
  };
  inLegacy([&](lg::LegacyRuntime& rt) {
    ScriptValue as3 = RtmpNetStreamTest::make(abc_apilib::kClass_NetConnection);
    set(as3, "objectEncoding", intToValue(0));
    std::vector<std::string> connected;
    record(as3, &connected);
    call(as3, "connect", {s(server.url("as3").c_str())});
    ASSERT_TRUE(until([&] { return !connected.empty(); })) << server.log();
    lg::LegacyObject* nc = connection(rt, server.url("legacy").c_str());
    for (const LegacyPlay2Row& row : rows) {
      SCOPED_TRACE(row.name);
      ScriptValue ns = RtmpNetStreamTest::stream(as3, 0.1);
      media::NetStreamCore& c3 = coreOf(ns);
      lg::LegacyObject* legacyNs = stream(rt, nc);
      media::NetStreamCore& c2 = *media::legacyNetStreamCoreOf(legacyNs);
      if (row.hasTime) c3.timeSeconds = c2.timeSeconds = 4;
      // The same members on both.
      ScriptValue options = RtmpNetStreamTest::make(abc_apilib::kClass_NetStreamPlayOptions);
      set(options, "streamName", s("clip"));
      set(options, "start", doubleToValue(core, row.start));
      set(options, "len", doubleToValue(core, row.len));
      set(options, "offset", doubleToValue(core, row.offset));
      if (row.transition) set(options, "transition", s(row.transition));
      lg::LegacyObject* legacyOptions = rt.newObject();
      kept_.emplace_back(legacyOptions);
      rt.linkToGlobalClass(legacyOptions, "Object");
      legacyOptions->setMemberByCString("oldStreamName", lg::kLegacyNull);
      legacyOptions->setMemberByCString("streamName", rt.string("clip"));
      legacyOptions->setMemberByCString("transition", row.transition ? rt.string(row.transition) : lg::kLegacyNull);
      legacyOptions->setMemberByCString("offset", rt.number(row.offset));
      legacyOptions->setMemberByCString("len", rt.number(row.len));
      legacyOptions->setMemberByCString("start", rt.number(row.start));
      call(ns, "play2", {options});
      command(rt, nullptr, media::kLegacyCall,
              {rt.fromObject(legacyNs), rt.string("play2"), lg::kLegacyNull, rt.fromObject(legacyOptions)});
      ASSERT_TRUE(until([&] {
        return !commandsOf("as3", c3.streamId).empty() && !commandsOf("legacy", c2.streamId).empty();
      })) << server.log();
      const std::vector<std::string> heard3 = commandsOf("as3", c3.streamId);
      const std::vector<std::string> heard2 = commandsOf("legacy", c2.streamId);
      ASSERT_EQ(heard2.size(), 1u) << server.log();
      EXPECT_EQ(heard2, heard3);
      EXPECT_EQ(heard2[0], row.expected);
      // A transition the server carries out leaves the same state on both.
      EXPECT_EQ(c2.transitionPending, c3.transitionPending);
      ScopedCriticalSection hold3(c3.playQueue().lock);
      ScopedCriticalSection hold2(c2.playQueue().lock);
      EXPECT_EQ(c2.playQueue().switchInProgress, c3.playQueue().switchInProgress);
    }
  });
}

TEST_F(LegacyNetStreamTest, SendIsADataMessageOfItsValuesOnlyWhilePublishing) {
  net::test_rtmp::RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, server.url().c_str());
    lg::LegacyObject* ns = stream(rt, nc);
    const std::string id = std::to_string(media::legacyNetStreamCoreOf(ns)->streamId);
    method(rt, ns, "send", {rt.string("onEarly"), rt.number(1)});
    method(rt, ns, "publish", {rt.string("x")});
    ASSERT_TRUE(server.waitForLog("command publish id 0 type 20 stream " + id + " args s1:x")) << server.log();
    lg::LegacyObjectRef extra(rt.newObject());
    extra->setMemberByCString("a", rt.number(1.5));
    method(rt, ns, "send", {rt.string("onCaption"), rt.string("hello"), rt.number(3), rt.fromObject(extra.get())});
    ASSERT_TRUE(server.waitForLog("data s9:onCaption;s5:hello;n3;")) << server.log();
    EXPECT_NE(server.log().find("n3;{a=n1.5} on stream " + id), std::string::npos) << server.log();
    EXPECT_EQ(server.log().find("onEarly"), std::string::npos) << "sent before publishing";
  });
}

TEST_F(LegacyNetStreamTest, TheServersStreamIdCarriesTheBufferTimeToTheServer) {
  net::test_rtmp::RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, server.url().c_str());
    // A stream bound by hand, its buffer time set before the server names it.
    lg::LegacyObjectRef ns(rt.newObject());
    command(rt, nullptr, media::kLegacyConstruct, {rt.fromObject(ns.get()), rt.fromObject(nc)});
    media::NetStreamCore* core = media::legacyNetStreamCoreOf(ns.get());
    ASSERT_NE(core, nullptr);
    command(rt, ns.get(), media::kCmdSetBufferTime, {rt.number(2)});
    lg::LegacyObject* r = rt.newObject();
    kept_.emplace_back(r);
    r->setMemberByCString("onResult", rt.fromObject(function(rt, &heardLegacyResult)));
    const lg::LegacyValue args[2] = {rt.string("createStream"), rt.fromObject(r)};
    gLegacyStreamHeard.clear();
    rt.callMethod(rt.fromObject(nc), "call", args, 2);
    ASSERT_TRUE(until([&] { return !gLegacyStreamHeard.empty(); })) << server.log();
    const std::string id = gLegacyStreamHeard.back().substr(8);
    // Not a number: nothing.
    command(rt, nullptr, media::kLegacyOnResult, {rt.fromObject(ns.get()), rt.string(id)});
    EXPECT_EQ(core->streamId, 0u);
    command(rt, nullptr, media::kLegacyOnResult, {rt.fromObject(ns.get()), rt.number(std::stod(id))});
    EXPECT_EQ(core->streamId, uint32_t(std::stod(id)));
    // SetBufferLength (event 3): the stream id and 2000 ms, as the server read them.
    ASSERT_TRUE(server.waitForLog("user control 3 " + id + " 2000")) << server.log();
  });
}

TEST_F(LegacyNetStreamTest, AttachMovesTheStreamOnlyBetweenServersThatLetStreamsMove) {
  net::test_rtmp::RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inLegacy([&](lg::LegacyRuntime& rt) {
    // Capability bit 0x20 lets a stream move; 31 lacks it.
    lg::LegacyObject* first = connection(rt, server.url("app/capabilities=63").c_str());
    gLegacyStreamHeard.clear();
    lg::LegacyObject* second = connection(rt, server.url("app/capabilities=63").c_str());
    gLegacyStreamHeard.clear();
    lg::LegacyObject* fixed = connection(rt, server.url("app").c_str());
    lg::LegacyObject* ns = stream(rt, first);
    media::NetStreamCore& c = *media::legacyNetStreamCoreOf(ns);
    command(rt, ns, media::kCmdSetBufferTime, {rt.number(2)});
    media::NetStreamConnection* before = c.connection;
    command(rt, nullptr, media::kCmdAttach, {rt.fromObject(ns), rt.fromObject(fixed)});
    EXPECT_EQ(c.connection, before) << "the server lacks bit 0x20";
    command(rt, nullptr, media::kCmdAttach, {rt.fromObject(ns), rt.string("not a connection")});
    EXPECT_EQ(c.connection, before);
    command(rt, nullptr, media::kCmdAttach, {rt.fromObject(ns), rt.fromObject(second)});
    ASSERT_NE(c.connection, before);
    EXPECT_EQ(c.streamId, 0u) << "the new server names the stream again";
    EXPECT_EQ(c.bufferTimeMs, 2000u) << "the stream keeps its state";
    EXPECT_EQ(std::string(c.uri.text()), server.url("app/capabilities=63"));
    // The second connection's answer to createStream names it there.
    lg::LegacyObject* r = rt.newObject();
    kept_.emplace_back(r);
    r->setMemberByCString("onResult", rt.fromObject(function(rt, &heardLegacyResult)));
    const lg::LegacyValue args[2] = {rt.string("createStream"), rt.fromObject(r)};
    rt.callMethod(rt.fromObject(second), "call", args, 2);
    ASSERT_TRUE(until([&] { return gLegacyStreamHeard.size() > 0 && gLegacyStreamHeard.back().rfind("result: ", 0) == 0; }));
    const std::string id = gLegacyStreamHeard.back().substr(8);
    command(rt, nullptr, media::kLegacyOnResult, {rt.fromObject(ns), rt.number(std::stod(id))});
    EXPECT_EQ(c.streamId, uint32_t(std::stod(id)));
    // What the stream sends now goes through the second connection.
    method(rt, ns, "play", {rt.string("moved.flv")});
    ASSERT_TRUE(server.waitForLog("command play id 0 type 20 stream " + id)) << server.log();
    EXPECT_NE(server.log().find("conn 2: command play"), std::string::npos) << server.log();
  });
}

// The send thread of a connection asks a stream's channels for messages
// under its writer's lock while the player thread takes them off the writer:
// moving a publishing stream back and forth while its data wakes the writer
// must never stop either thread.
TEST_F(LegacyNetStreamTest, MovingAStreamWhileItsConnectionSendsNeverStopsEitherThread) {
  net::test_rtmp::RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* connections[2];
    for (lg::LegacyObject*& c : connections) {
      gLegacyStreamHeard.clear();
      c = connection(rt, server.url("app/capabilities=63").c_str());
    }
    lg::LegacyObject* ns = stream(rt, connections[0]);
    media::NetStreamCore& c = *media::legacyNetStreamCoreOf(ns);
    method(rt, ns, "publish", {rt.string("x")});
    ASSERT_EQ(c.streamMode, 1u);
    for (int move = 0; move < 400; ++move) {
      for (int i = 0; i < 20; ++i) method(rt, ns, "send", {rt.string("onTick"), rt.number(i)});
      netStep();
      command(rt, nullptr, media::kCmdAttach, {rt.fromObject(ns), rt.fromObject(connections[(move + 1) % 2])});
    }
    // The stream came back to the first connection, which names it again.
    EXPECT_EQ(c.streamMode, 1u);
    command(rt, nullptr, media::kLegacyOnResult, {rt.fromObject(ns), rt.number(1)});
    method(rt, ns, "send", {rt.string("onLast"), rt.number(1)});
    ASSERT_TRUE(server.waitForLog("data s6:onLast;n1 on stream 1")) << server.log();
  });
}

// ---- Publishing the legacy camera and microphone ---------------------------------------------------------------

class LegacyNetStreamPublishTest : public LegacyNetStreamTest {
 protected:
  /// One frame: the clocks move, the camera and the microphone hand what
  /// they captured to the stream, the connections send it.
  void frame(int64_t ms) {
    world.player().clock += ms;
    micClock_.advance(ms);
    for (TickService t : {TickService::Camera, TickService::Microphone, TickService::LegacyMicrophones})
      if (PlayerTickService* service = world.player().tickService(t)) service->serviceTick(world.player());
    netStep();
  }
  bool sent(media::NetStreamCore& c) {
    return netStepUntil([&] {
      return c.sendChannels[0].count() == 0 && c.sendChannels[1].count() == 0 && c.publishQueue().duration() == 0;
    }, 0);
  }
  media::testing::VirtualMicClock micClock_;
  std::unique_ptr<media::MicrophoneEnumerator> microphones_;
};

/// ffprobe's answer for `path` (its stdout), empty when it failed.
std::string legacyStreamProbe(const std::string& args, const std::string& path) {
  const std::string out = path + ".probe";
  const std::string run = "ffprobe -v error " + args + " '" + path + "' > '" + out + "'";
  if (std::system(run.c_str()) != 0) return "";
  std::ifstream in(out);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST_F(LegacyNetStreamPublishTest, TheLegacyCameraAndMicrophonePublishARecordingFfprobeReads) {
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string dir = nginx.folder();
  // The camera's clip (30 pictures at 10 a second) and a tone microphone.
  ASSERT_TRUE(media::testing::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10 -frames:v 30 "
                                  "-pix_fmt yuv420p -f yuv4mpegpipe '" + dir + "/cam.y4m'"));
  platform::setCameraClip(dir + "/cam.y4m");
  ASSERT_TRUE(media::testing::run("sox -n -r 16000 -c 1 -b 16 '" + dir + "/tone.wav' synth 4 sine 440 vol 0.5"));
  microphones_ = std::make_unique<media::FileMicrophoneEnumerator>(
      "tone.wav", media::testing::loadWav(dir + "/tone.wav"), [] { return true; });
  media::setMicrophoneEnumerator(microphones_.get());
  world.player().setPlatform(std::make_unique<LegacyStreamGrants>());
  // ffmpeg copies what it is sent into a file until the publisher goes.
  const std::string recording = dir + "/recording.flv";
  qz::test::PeerProcess subscriber({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", nginx.url("x"), "-c", "copy",
                                    "-f", "flv", recording},
                                   "", 0);
  ASSERT_TRUE(nginx.waitForLog("play: name='x'")) << nginx.log();
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, liveUrl(nginx).c_str());
    lg::LegacyObject* ns = stream(rt, nc);
    media::NetStreamCore& c = *media::legacyNetStreamCoreOf(ns);
    // Camera.get() and Microphone.get() (their statics 200).
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "Camera", &cls);
    const lg::LegacyValue cam = rt.callMethod(cls, "get", nullptr, 0);
    rt.getMemberByCString(rt.global(), "Microphone", &cls);
    const lg::LegacyValue mic = rt.callMethod(cls, "get", nullptr, 0);
    ASSERT_NE(rt.objectOfValue(cam), nullptr);
    ASSERT_NE(rt.objectOfValue(mic), nullptr);
    lg::LegacyObjectRef keepCam(rt.objectOfValue(cam)), keepMic(rt.objectOfValue(mic));
    // No bandwidth cap: every picture is coded.
    const lg::LegacyValue quality[2] = {rt.number(0), rt.number(60)};
    rt.callMethod(cam, "setQuality", quality, 2);
    method(rt, ns, "attachVideo", {cam});
    method(rt, ns, "attachAudio", {mic});
    EXPECT_NE(c.videoSource, nullptr);
    EXPECT_NE(c.audioSource, nullptr);
    method(rt, ns, "publish", {rt.string("x")});
    ASSERT_TRUE(until([&] { return heardLegacy("ns: NetStream.Publish.Start/status"); }))
        << heardLegacyLines() << nginx.log();
    // The camera's pictures come a frame step apart; a data message rides along.
    method(rt, ns, "send", {rt.string("onCaption"), rt.string("hello")});
    for (int f = 0; f < 20; ++f) {
      frame(100);
      ASSERT_TRUE(sent(c)) << f;
    }
    // attachAudio without a microphone ends the sound; close ends the stream.
    command(rt, ns, media::kCmdAttachAudio);
    EXPECT_EQ(c.audioSource, nullptr);
    frame(100);
    ASSERT_TRUE(sent(c));
    method(rt, ns, "close");
    EXPECT_EQ(c.videoSource, nullptr);
    ASSERT_TRUE(sent(c));
  });
  // The server's UnpublishNotify ends ffmpeg's input.
  EXPECT_EQ(subscriber.waitExit(30), 0) << subscriber.log();
  // ffmpeg numbers the streams in the order their first packets came.
  std::istringstream codecs(legacyStreamProbe("-show_entries stream=codec_name -of csv=p=0", recording));
  std::vector<std::string> names;
  for (std::string line; std::getline(codecs, line);) names.push_back(line);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"flv1", "nellymoser"}));
  // The pictures of two seconds at the clip's rate, the last perhaps held back.
  const std::string packets = legacyStreamProbe("-select_streams v -count_packets -show_entries stream=nb_read_packets "
                                                "-of csv=p=0",
                                                recording);
  ASSERT_FALSE(packets.empty());
  EXPECT_GE(std::stoi(packets), 19) << packets;
}

}  // namespace
}  // namespace qz::legacy_netstream_test
