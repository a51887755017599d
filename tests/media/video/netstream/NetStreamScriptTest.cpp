// NetStream as content sees it on a connection made with null: the numbered
// errors of its natives, and appended FLV bytes that ffmpeg writes (and
// flvmeta indexes) played on the player's virtual clock with the decode
// threads of the media player: the status events in order, onMetaData with
// the fields flvmeta reads, a timed data callback at flvmeta's timestamp,
// seek, pause and resume, and the appendBytes actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "media/video/VideoFixtures.h"
#include "media/video/netstream/NetMonitor.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/ProgressiveDownloadSource.h"
#include "net/http/HttpFixture.h"
#include "player/PlayerHooks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/vector/VectorClass.h"

namespace qz {
namespace {

using test::inPlayer;

class NetStreamScriptTest : public test::ApiMessagesTest {
 protected:
  void inside(const std::function<void()>& body) { inPlayer(world.player(), body); }
  ScriptValue nullConnection() {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    call(nc, "connect", {kNullObjectValue});
    return nc;
  }
  ScriptValue stream(ScriptValue nc) { return make(abc_apilib::kClass_NetStream, {nc}); }
  /// A 3 s FLV of a test picture and a 440 Hz tone, 10 pictures a second
  /// and a keyframe a second, made by ffmpeg.
  static void makeToneClip(media::VideoFixtures& fx, std::vector<uint8_t>* file) {
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                       "sine=frequency=440:sample_rate=22050 -t 3 -g 10 -c:v flv -c:a adpcm_swf -ar 22050 " +
                       fx.path("clip.flv")));
    *file = fx.read("clip.flv");
  }
  /// `ns` playing `file` in appendBytes mode until its time is half a
  /// second in, its statuses recorded in `heard`.
  void playAppended(ScriptValue ns, const std::vector<uint8_t>& file, std::vector<std::string>* heard) {
    record(ns, heard);
    set(ns, "bufferTime", doubleToValue(core, 0.1));
    call(ns, "play", {kNullObjectValue});
    call(ns, "appendBytesAction", {s("resetBegin")});
    call(ns, "appendBytes", {bytes(file)});
    ASSERT_TRUE(framesUntil([&] { return valueToNumber(get(ns, "time")) >= 0.5; }));
  }
  /// Records the code of every netStatus event of `ns` (with seekPoint and
  /// description where the event has them).
  void record(ScriptValue ns, std::vector<std::string>* heard) {
    call(ns, "addEventListener", {s("netStatus"), listener([this, heard](ScriptValue e) {
           ScriptValue info = get(e, "info");
           std::string line = text(get(info, "code"));
           ScriptValue point = optional(info, "seekPoint");
           if (!isUndefinedValue(point)) line += " " + text(point);
           heard->push_back(line);
         })});
  }
  ScriptValue bytes(const std::vector<uint8_t>& data) {
    ClassClosure* c = top->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(c)};
    ScriptValue ba = c->construct(0, argv);
    auto* array = static_cast<ByteArrayObject*>(valueObject(ba));
    array->core().write(data.data(), uint32_t(data.size()));
    return ba;
  }
  /// One frame of the player's streams on the virtual clock.
  void frame(int32_t ms = 40) {
    world.player().clock += ms;
    settle();
    if (PlayerTickService* streams = world.player().tickService(TickService::NetConnections))
      streams->serviceTick(world.player());
  }
  /// The streams' threads do what is due by the new time before the frame,
  /// as the application's tick on a virtual clock waits for them: a frame
  /// takes far less than their real-time passes.
  void settle() { EXPECT_TRUE(media::NetStreamService::settleStreams(&world.player())); }
  /// Frames until `done`, while the decode threads catch up (a real-time
  /// deadline, generous; nothing sleeps).
  bool framesUntil(const std::function<bool()>& done, int32_t ms = 40) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      frame(ms);
      std::this_thread::yield();
    }
    return done();
  }
  /// Frames of the whole player (its request step starts URL loads) with
  /// the network's answers between them, until `done`.
  bool playerFramesUntil(const std::function<bool()>& done, int frames = 1 << 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && frames-- > 0) {
      if (done()) return true;
      world.player().clock += 40;
      settle();
      world.player().serviceAsyncMessages(1000);
      // The network's tick (the streams' service among it), then the frame.
      (void)world.player().processNetworkAndTimers(0);
      (void)world.player().processFrame();
      std::this_thread::yield();
    }
    return done();
  }
  static bool heardCode(const std::vector<std::string>& heard, const std::string& code) {
    for (const std::string& h : heard) {
      if (h.rfind(code, 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(NetStreamScriptTest, NativesRaiseTheirNumberedErrors) {
  inside([&] {
    ScriptValue nc = nullConnection();
    ScriptValue unconnected = make(abc_apilib::kClass_NetConnection);
    ScriptValue ns = stream(nc);
    ScriptValue fresh = stream(nc);
    ScriptValue played = stream(nc);
    call(played, "play", {kNullObjectValue});
    // A stream whose core went (its player shut down) is invalid.
    ScriptValue gone = stream(nc);
    static_cast<media::NetStreamObject*>(valueObject(gone))->releaseCore();
    struct Row {
      const char* name;
      std::function<void()> body;
      const char* error;  // the message's start; empty: accepted
    } rows[] = {
        {"no connection", [&] { stream(kNullObjectValue); },
         "Error #2007: Parameter connection must be non-null."},
        {"connection not connected", [&] { stream(unconnected); },
         "Error #2126: NetConnection object must be connected."},
        {"group peer id", [&] { make(abc_apilib::kClass_NetStream, {nc, s("G:0101")}); },
         "Error #2129: Connection to G:0101 failed."},
        {"direct connections", [&] { make(abc_apilib::kClass_NetStream, {nc, s("directConnections")}); },
         "Error #2129: Connection to directConnections failed."},
        {"null peer id", [&] { make(abc_apilib::kClass_NetStream, {nc, kNullObjectValue}); }, ""},
        {"play without arguments", [&] { call(ns, "play"); },
         "Error #2001: Too few arguments were specified; got 0, 1 expected."},
        {"asfunction name", [&] { call(ns, "play", {s("  AsFunction:trace")}); },
         "Error #2157: Rejecting URL   AsFunction:trace because the 'asfunction:' protocol"},
        {"appendBytes outside appendBytes mode", [&] { call(fresh, "appendBytes", {bytes({1, 2})}); },
         "Error #2004: One of the parameters is invalid."},
        {"appendBytesAction outside appendBytes mode", [&] { call(fresh, "appendBytesAction", {s("resetBegin")}); },
         "Error #2004:"},
        {"a name after play(null)", [&] { call(played, "play", {s("clip.flv")}); }, "Error #2004:"},
        {"appendBytesAction in other capitals", [&] { call(played, "appendBytesAction", {s("ResetBegin")}); },
         "Error #2004:"},
        {"appendBytesAction unknown", [&] { call(played, "appendBytesAction", {s("rewind")}); }, "Error #2004:"},
        {"appendBytes null", [&] { call(played, "appendBytes", {kNullObjectValue}); }, "Error #2004:"},
        {"appendBytesAction resetSeek", [&] { call(played, "appendBytesAction", {s("resetSeek")}); }, ""},
        {"useHardwareDecoder before play", [&] { set(fresh, "useHardwareDecoder", kFalseValue); }, ""},
        {"useHardwareDecoder after play", [&] { set(played, "useHardwareDecoder", kFalseValue); },
         "Error #2037: Functions called in incorrect sequence, or earlier call was unsuccessful."},
        {"null client", [&] { set(ns, "client", kNullObjectValue); }, "Error #2004:"},
        {"play2 with null", [&] { call(gone, "play2", {kNullObjectValue}); }, ""},
        {"play2 without a stream name", [&] { call(gone, "play2", {make(abc_apilib::kClass_NetStreamPlayOptions)}); },
         ""},
        {"play2 on a stream without core", [&] {
           ScriptValue options = make(abc_apilib::kClass_NetStreamPlayOptions);
           set(options, "streamName", s("clip.flv"));
           call(gone, "play2", {options});
         }, "Error #2154:"},
        {"preloadEmbeddedData with null", [&] { call(gone, "preloadEmbeddedData", {kNullObjectValue}); }, ""},
        {"preloadEmbeddedData on a stream without core",
         [&] { call(gone, "preloadEmbeddedData", {make(abc_apilib::kClass_NetStreamPlayOptions)}); }, "Error #2154:"},
        {"preloadEmbeddedData in appendBytes mode",
         [&] { call(played, "preloadEmbeddedData", {make(abc_apilib::kClass_NetStreamPlayOptions)}); },
         "Error #2004:"},
        {"play on a stream without core", [&] { call(gone, "play", {kNullObjectValue}); },
         "Error #2154: The NetStream Object is invalid.  This may be due to a failed NetConnection."},
        {"seek on a stream without core", [&] { call(gone, "seek", {intToValue(1)}); }, "Error #2154:"},
        {"appendBytes on a stream without core", [&] { call(gone, "appendBytes", {bytes({1})}); }, "Error #2154:"},
        {"close on a stream without core", [&] { call(gone, "close"); }, ""},
        {"useJitterBuffer read on a stream without core", [&] { (void)get(gone, "useJitterBuffer"); }, "Error #2154:"},
        {"useJitterBuffer set on a stream without core", [&] { set(gone, "useJitterBuffer", kTrueValue); },
         "Error #2154:"},
        {"time on a stream without core", [&] { EXPECT_EQ(valueToNumber(get(gone, "time")), 0); }, ""},
        {"text client", [&] { set(ns, "client", s("me")); }, "Error #2004:"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      std::string error = thrown(row.body);
      if (*row.error) {
        EXPECT_EQ(error.substr(0, std::string(row.error).size()), row.error);
      } else {
        EXPECT_EQ(error, "");
      }
    }
  });
}

// NetMonitor: each monitor hears "netStreamCreate" with the stream for the
// streams made by content it may script (not for another origin's), once,
// from its making on; listStreams gives the player's streams it may see,
// oldest first, made before it or after.
TEST_F(NetStreamScriptTest, NetMonitorsHearAndListTheStreamsTheirContentMayScript) {
  inside([&] {
    SecurityContext* a = world.player().securityRegistry().contextForUrl("http://a.example/a.swf", 30, true);
    SecurityContext* b = world.player().securityRegistry().contextForUrl("http://b.example/b.swf", 30, true);
    ASSERT_FALSE(a->canAccess(b));
    struct Heard {
      std::vector<std::string> types;
      std::vector<ScriptObject*> streams;  ///< Compared only; the test's script values hold them.
    };
    auto monitor = [&](SecurityContext* context, Heard* heard) {
      CurrentSecurityContextScope scope(&world.player(), context);
      ScriptValue m = make(abc_apilib::kClass_NetMonitor);
      call(m, "addEventListener", {s("netStreamCreate"), listener([this, heard](ScriptValue e) {
             heard->types.push_back(text(get(e, "type")) + " " + text(get(e, "bubbles")) + " " +
                                    text(get(e, "cancelable")));
             heard->streams.push_back(valueObject(get(e, "netStream")));
           })});
      return m;
    };
    auto streamOf = [&](SecurityContext* context, ScriptValue nc) {
      CurrentSecurityContextScope scope(&world.player(), context);
      return stream(nc);
    };
    auto listed = [&](ScriptValue m) {
      ScriptValue v = call(m, "listStreams");
      // A Vector.<NetStream>, of the class a script's Vector.<NetStream> names.
      ClassClosure* typed = VectorClass::specialize(top, top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetStream)));
      EXPECT_EQ(valueObject(v)->traits(), typed->instanceTraits());
      EXPECT_EQ(test::textOf(valueObject(v)->traits()->name()), "Vector.<pryle.net::NetStream>");
      std::vector<ScriptObject*> out;
      const int32_t n = int32_t(valueToNumber(get(v, "length")));
      for (int32_t i = 0; i < n; i++) out.push_back(valueObject(get(v, std::to_string(i).c_str())));
      return out;
    };
    Heard heardA, heardB, heardLate;
    ScriptValue nc = nullConnection();
    ScriptValue first = streamOf(a, nc);  // before any monitor: nobody hears it
    ScriptValue monitorA = monitor(a, &heardA);
    ScriptValue monitorB = monitor(b, &heardB);
    ScriptValue second = streamOf(a, nc);
    ScriptValue other = streamOf(b, nc);
    ScriptValue monitorLate = monitor(a, &heardLate);
    EXPECT_EQ(heardA.types, (std::vector<std::string>{"netStreamCreate false false"}));
    EXPECT_EQ(heardA.streams, std::vector<ScriptObject*>{valueObject(second)});
    EXPECT_EQ(heardB.streams, std::vector<ScriptObject*>{valueObject(other)});
    EXPECT_TRUE(heardLate.streams.empty());
    const std::vector<ScriptObject*> ofA = {valueObject(first), valueObject(second)};
    EXPECT_EQ(listed(monitorA), ofA);
    EXPECT_EQ(listed(monitorLate), ofA);
    EXPECT_EQ(listed(monitorB), std::vector<ScriptObject*>{valueObject(other)});
    EXPECT_EQ(media::NetMonitorRegistry::liveMonitors(&world.player()), 3u);
  });
}

// The player holds its monitors weakly: one no script holds is collected
// and drops out, and the next stream is made without it.
TEST_F(NetStreamScriptTest, AMonitorNobodyHoldsIsCollectedAndDropsOut) {
  int heard = 0;
  inside([&] {
    ScriptValue m = make(abc_apilib::kClass_NetMonitor);
    call(m, "addEventListener", {s("netStreamCreate"), listener([&heard](ScriptValue) { heard++; })});
    EXPECT_EQ(media::NetMonitorRegistry::liveMonitors(&world.player()), 1u);
  });
  inside([&] { world.player().collector()->collect(false); });
  inside([&] {
    EXPECT_EQ(media::NetMonitorRegistry::liveMonitors(&world.player()), 0u);
    ScriptValue ns = stream(nullConnection());
    EXPECT_TRUE(isObjectValue(ns));
  });
  EXPECT_EQ(heard, 0);
}

TEST_F(NetStreamScriptTest, TheValueClassesKeepWhatTheyWereMadeWith) {
  inside([&] {
    // Twenty numbers alone: no data, no names, live.
    std::vector<ScriptValue> numbers;
    for (int i = 1; i <= 20; ++i) numbers.push_back(intToValue(i));
    ClassClosure* c = top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetStreamInfo));
    ScriptValue argv[21] = {objectToValue(c)};
    for (int i = 0; i < 20; ++i) argv[i + 1] = numbers[size_t(i)];
    ScriptValue info = c->construct(20, argv);
    EXPECT_TRUE(isNullValue(get(info, "metaData")));
    EXPECT_TRUE(isNullValue(get(info, "uri")));
    EXPECT_TRUE(valueToBoolean(get(info, "isLive")));
    EXPECT_EQ(valueToNumber(get(info, "droppedFrames")), 11);
    EXPECT_EQ(valueToNumber(get(info, "SRTT")), 18);
    EXPECT_EQ(text(call(info, "toString")),
              "currentBytesPerSecond=1 byteCount=2 maxBytesPerSecond=3 audioBytesPerSecond=4 audioByteCount=5 "
              "videoBytesPerSecond=6 videoByteCount=7 dataBytesPerSecond=8 dataByteCount=9 playbackBytesPerSecond=10 "
              "droppedFrames=11 audioBufferLength=15 videoBufferLength=16 dataBufferLength=17 audioBufferByteLength=12 "
              "videoBufferByteLength=13 dataBufferByteLength=14 srtt=18 audioLossRate=19 videoLossRate=20 "
              "metaData=null xmpData=null uri=null resourceName=null isLive=true");
    // The play options start with no names, start -2, len and offset -1.
    ScriptValue options = make(abc_apilib::kClass_NetStreamPlayOptions);
    EXPECT_TRUE(isNullValue(get(options, "streamName")));
    EXPECT_TRUE(isNullValue(get(options, "transition")));
    EXPECT_EQ(valueToNumber(get(options, "start")), -2);
    EXPECT_EQ(valueToNumber(get(options, "len")), -1);
    EXPECT_EQ(valueToNumber(get(options, "offset")), -1);
    ScriptValue complete = call(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetStream))),
                                "createOnPlayStatusCompleteObject");
    EXPECT_EQ(text(get(complete, "code")) + " " + text(get(complete, "level")), "NetStream.Play.Complete status");
    // A stream's info has no metaData until an onMetaData was saved.
    ScriptValue ns = stream(nullConnection());
    EXPECT_TRUE(isNullValue(get(get(ns, "info"), "metaData")));
    EXPECT_TRUE(isNullValue(get(get(ns, "info"), "resourceName")));
  });
}

TEST_F(NetStreamScriptTest, SettersAndGettersOfAStreamOnANullConnection) {
  inside([&] {
    ScriptValue ns = stream(nullConnection());
    EXPECT_EQ(valueToNumber(get(ns, "time")), 0);
    EXPECT_EQ(valueToNumber(get(ns, "bufferLength")), 0);
    EXPECT_EQ(valueToNumber(get(ns, "bytesTotal")), 0);
    EXPECT_TRUE(valueToBoolean(get(ns, "audioReliable"))) << "never set reads true";
    EXPECT_FALSE(valueToBoolean(get(ns, "checkPolicyFile")));
    set(ns, "checkPolicyFile", kTrueValue);
    EXPECT_TRUE(valueToBoolean(get(ns, "checkPolicyFile")));
    // A null connection plays progressively: at least two seconds buffered.
    set(ns, "bufferTime", doubleToValue(core, 0.5));
    EXPECT_EQ(valueToNumber(get(ns, "bufferTime")), 2);
    set(ns, "bufferTime", doubleToValue(core, 3));
    EXPECT_EQ(valueToNumber(get(ns, "bufferTime")), 3);
    EXPECT_EQ(valueToInt32(get(ns, "objectEncoding")), 3);
    // No streaming sound (the stream plays with a buffer): no jitter buffer,
    // and the flag has nowhere to go.
    EXPECT_FALSE(valueToBoolean(get(ns, "useJitterBuffer")));
    set(ns, "useJitterBuffer", kTrueValue);
    EXPECT_FALSE(valueToBoolean(get(ns, "useJitterBuffer")));
    // The client: the stream itself until one is set; the stream is stored as none.
    EXPECT_EQ(valueObject(get(ns, "client")), valueObject(ns));
    ScriptValue client = object();
    set(ns, "client", client);
    EXPECT_EQ(valueObject(get(ns, "client")), valueObject(client));
    set(ns, "client", ns);
    EXPECT_EQ(valueObject(get(ns, "client")), valueObject(ns));
    EXPECT_EQ(static_cast<media::NetStreamObject*>(valueObject(ns))->client(), nullptr);
    // The sound transform starts neutral and keeps what it was given.
    ScriptValue transform = get(ns, "soundTransform");
    EXPECT_EQ(valueToNumber(get(transform, "volume")), 1);
    set(transform, "volume", doubleToValue(core, 0.25));
    set(ns, "soundTransform", transform);
    EXPECT_EQ(valueToNumber(get(get(ns, "soundTransform"), "volume")), 0.25);
  });
}

// The fields of flvmeta's JSON dump of the file's onMetaData, as text.
std::map<std::string, std::string> flvmetaFields(const media::VideoFixtures& fx, const std::string& file) {
  const std::string script = fx.path("fields.py");
  FILE* f = std::fopen(script.c_str(), "w");
  std::fputs(
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "for k, v in d.items():\n"
      "    if isinstance(v, bool): print(k, 'true' if v else 'false')\n"
      "    elif isinstance(v, (int, float)): print(k, repr(v))\n"
      "    elif k == 'metadatadate':\n"
      "        import datetime\n"
      "        t = datetime.datetime.fromisoformat(v).replace(tzinfo=datetime.timezone.utc)\n"
      "        print(k, int(t.timestamp() * 1000))\n"
      "    elif isinstance(v, str): print(k, v)\n",
      f);
  std::fclose(f);
  (void)fx.run("flvmeta -D -j " + fx.path(file) + " >" + fx.path("meta.json"));
  std::map<std::string, std::string> out;
  const std::string fields = fx.output("/usr/bin/python3 " + script + " " + fx.path("meta.json"));
  for (const std::string& line : media::splitLines(fields)) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) out[line.substr(0, space)] = line.substr(space + 1);
  }
  return out;
}

/// flvmeta's timestamp of the first script tag named `name`, -1 when none.
int32_t flvmetaTagTime(const media::VideoFixtures& fx, const std::string& file, const std::string& name) {
  std::string dump = fx.output("flvmeta -F " + fx.path(file));
  size_t at = dump.find("<scriptDataObject name=\"" + name + "\"");
  if (at == std::string::npos) return -1;
  size_t tag = dump.rfind("timestamp=\"", at);
  return tag == std::string::npos ? -1 : std::stoi(dump.substr(tag + 11));
}

/// `flv` with an onCuePoint script tag {name, time, type "event"} put
/// before the first tag at or after `timeMs`, as a cue point writer adds it.
std::vector<uint8_t> withCuePoint(const std::vector<uint8_t>& flv, uint32_t timeMs, const std::string& name) {
  std::vector<uint8_t> body;
  auto text = [&](const std::string& t) {
    body.push_back(uint8_t(t.size() >> 8));
    body.push_back(uint8_t(t.size()));
    body.insert(body.end(), t.begin(), t.end());
  };
  body.push_back(0x02);
  text("onCuePoint");
  body.push_back(0x03);
  text("name");
  body.push_back(0x02);
  text(name);
  text("time");
  body.push_back(0x00);
  const double seconds = timeMs / 1000.0;
  uint64_t bits;
  std::memcpy(&bits, &seconds, 8);
  for (int i = 7; i >= 0; --i) body.push_back(uint8_t(bits >> (i * 8)));
  text("type");
  body.push_back(0x02);
  text("event");
  body.insert(body.end(), {0x00, 0x00, 0x09});
  std::vector<uint8_t> tag = {18, uint8_t(body.size() >> 16), uint8_t(body.size() >> 8), uint8_t(body.size()),
                              uint8_t(timeMs >> 16), uint8_t(timeMs >> 8), uint8_t(timeMs), uint8_t(timeMs >> 24),
                              0, 0, 0};
  tag.insert(tag.end(), body.begin(), body.end());
  const uint32_t total = uint32_t(tag.size());
  tag.insert(tag.end(), {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total)});
  size_t at = 13;
  while (at + 11 <= flv.size()) {
    const uint32_t size = (uint32_t(flv[at + 1]) << 16) | (uint32_t(flv[at + 2]) << 8) | flv[at + 3];
    const uint32_t ts = (uint32_t(flv[at + 7]) << 24) | (uint32_t(flv[at + 4]) << 16) | (uint32_t(flv[at + 5]) << 8) |
                        flv[at + 6];
    if (ts >= timeMs) break;
    at += 11 + size + 4;
  }
  std::vector<uint8_t> out(flv.begin(), flv.begin() + std::ptrdiff_t(at));
  out.insert(out.end(), tag.begin(), tag.end());
  out.insert(out.end(), flv.begin() + std::ptrdiff_t(at), flv.end());
  return out;
}

TEST_F(NetStreamScriptTest, AppendedFlvPlaysWithItsEventsMetadataAndDataCallbacks) {
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                     "sine=frequency=440:sample_rate=22050 -t 4 -c:v flv -c:a adpcm_swf -ar 22050 " +
                     fx.path("made.flv")));
  // flvmeta writes the full onMetaData and its timed onLastSecond tag.
  ASSERT_TRUE(fx.run("flvmeta -U " + fx.path("made.flv") + " " + fx.path("clip.flv")));
  const std::map<std::string, std::string> expected = flvmetaFields(fx, "clip.flv");
  ASSERT_GE(expected.size(), 10u);
  const int32_t lastSecondMs = flvmetaTagTime(fx, "clip.flv", "onLastSecond");
  ASSERT_GT(lastSecondMs, 0);
  // A cue point at 1.5 s, where flvmeta reads it.
  fx.write("cued.flv", withCuePoint(fx.read("clip.flv"), 1500, "chapter2"));
  const int32_t cueMs = flvmetaTagTime(fx, "cued.flv", "onCuePoint");
  ASSERT_EQ(cueMs, 1500);
  const std::vector<uint8_t> file = fx.read("cued.flv");
  // ffprobe's payload bytes of each kind, plus the codec byte of each tag it leaves out.
  double probedBytes[2] = {};
  for (int k = 0; k < 2; ++k) {
    for (const std::string& size : media::splitLines(fx.output(std::string("ffprobe -v error -select_streams ") +
                                                                "va"[k] + " -show_entries packet=size -of csv=p=0 " +
                                                                fx.path("cued.flv")))) {
      probedBytes[k] += std::stod(size) + 1;
    }
  }
  ASSERT_GT(probedBytes[0], 0);
  ASSERT_GT(probedBytes[1], 0);
  world.player().setSwfVersion(12);

  inside([&] {
    ScriptValue ns = stream(nullConnection());
    std::vector<std::string> heard;
    record(ns, &heard);
    std::map<std::string, std::string> metadata;
    int32_t lastSecondAtMs = -1;
    ScriptValue client = object();
    set(client, "onMetaData", method([&](const std::vector<ScriptValue>& args) {
          EXPECT_EQ(args.size(), 1u);
          for (const auto& [key, value] : expected) {
            ScriptValue v = get(args[0], key.c_str());
            // An AMF0 date arrives as a Date: its time in ms.
            metadata[key] = key == "metadatadate" ? text(call(v, "getTime")) : text(v);
          }
          return kUndefinedValue;
        }));
    std::string cue;
    int32_t cueAtMs = -1;
    set(client, "onCuePoint", method([&](const std::vector<ScriptValue>& args) {
          cue = text(get(args[0], "name")) + " " + text(get(args[0], "time")) + " " + text(get(args[0], "type"));
          cueAtMs = int32_t(valueToNumber(get(ns, "time")) * 1000);
          return kUndefinedValue;
        }));
    set(client, "onLastSecond", method([&](const std::vector<ScriptValue>&) {
          lastSecondAtMs = int32_t(valueToNumber(get(ns, "time")) * 1000);
          return kUndefinedValue;
        }));
    set(ns, "client", client);
    set(ns, "bufferTime", doubleToValue(core, 0.1));

    call(ns, "play", {kNullObjectValue});
    call(ns, "appendBytesAction", {s("resetBegin")});
    call(ns, "appendBytes", {bytes(file)});
    ASSERT_TRUE(framesUntil([&] { return heardCode(heard, "NetStream.Buffer.Full"); }));
    call(ns, "appendBytesAction", {s("endSequence")});
    ASSERT_TRUE(framesUntil([&] { return heardCode(heard, "NetStream.Buffer.Empty"); }));

    // Every field flvmeta wrote reads back the same (its dump keeps 12
    // digits of a double).
    for (const auto& [key, value] : expected) {
      if (value.find('.') != std::string::npos && key != "metadatacreator") {
        const double want = std::stod(value);
        EXPECT_NEAR(std::stod(metadata[key]), want, std::abs(want) * 1e-11) << key;
      } else {
        EXPECT_EQ(metadata[key], value) << key;
      }
    }
    // The cue point, with the fields flvmeta reads, once the stream's time reaches it.
    EXPECT_EQ(cue, "chapter2 1.5 event");
    EXPECT_GE(cueAtMs, cueMs);
    EXPECT_LT(cueAtMs, cueMs + 200);
    // The timed callback comes once the stream's time reaches its tag.
    EXPECT_GE(lastSecondAtMs, lastSecondMs);
    EXPECT_LT(lastSecondAtMs, lastSecondMs + 200);
    EXPECT_GE(valueToNumber(get(ns, "time")), 3.8);
    // The buffer fills, the end of the sequence flushes it, and it runs dry
    // at the end; the picture's size is announced once.
    auto at = [&](const char* code) { return std::find(heard.begin(), heard.end(), code) - heard.begin(); };
    EXPECT_EQ(at("NetStream.Buffer.Full"), 0);
    EXPECT_LT(at("NetStream.Buffer.Full"), at("NetStream.Buffer.Flush"));
    EXPECT_LT(at("NetStream.Buffer.Flush"), at("NetStream.Buffer.Empty"));
    EXPECT_EQ(heard.back(), "NetStream.Buffer.Empty");
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "NetStream.Video.DimensionChange"), 1);
    // NetStream.info counts every appended tag of each kind.
    ScriptValue info = get(ns, "info");
    EXPECT_EQ(valueToNumber(get(info, "audioByteCount")), probedBytes[1]);
    EXPECT_EQ(valueToNumber(get(info, "videoByteCount")), probedBytes[0]);
    EXPECT_GT(valueToNumber(get(info, "dataByteCount")), 0);
    EXPECT_EQ(valueToNumber(get(info, "byteCount")),
              probedBytes[0] + probedBytes[1] + valueToNumber(get(info, "dataByteCount")));
    call(ns, "close");
  });
}

// Appended bytes report their seek points to the client as the reader
// completes their tags: in a file whose header says it has video, each key
// picture, with its time in seconds and its tag's position, as ffprobe
// lists the key packets of the same file.
TEST_F(NetStreamScriptTest, AppendedBytesReportTheirSeekPointsToTheClient) {
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 2 -an -c:v flv -g 5 " +
                     fx.path("clip.flv")));
  std::vector<std::pair<double, double>> want;
  for (const std::string& line : media::splitLines(
           fx.output("ffprobe -v error -select_streams v -show_entries packet=pts,pos,flags -of csv=p=0 " +
                     fx.path("clip.flv")))) {
    const std::vector<std::string> f = media::splitFields(line, ',');
    ASSERT_EQ(f.size(), 3u) << line;
    if (f[2].find('K') != std::string::npos) want.emplace_back(std::stod(f[0]) / 1000.0, std::stod(f[1]));
  }
  ASSERT_EQ(want.size(), 4u);
  inside([&] {
    ScriptValue ns = stream(nullConnection());
    std::vector<std::pair<double, double>> heard;
    ScriptValue client = object();
    set(client, "onSeekPoint", method([&](const std::vector<ScriptValue>& args) {
          EXPECT_EQ(args.size(), 2u);
          if (args.size() == 2) heard.emplace_back(valueToNumber(args[0]), valueToNumber(args[1]));
          return kUndefinedValue;
        }));
    set(ns, "client", client);
    call(ns, "play", {kNullObjectValue});
    call(ns, "appendBytesAction", {s("resetBegin")});
    call(ns, "appendBytes", {bytes(fx.read("clip.flv"))});
    EXPECT_EQ(heard, want);
    call(ns, "close");
  });
}

TEST_F(NetStreamScriptTest, SeekPauseAndResumeInAppendBytesMode) {
  media::VideoFixtures fx;
  std::vector<uint8_t> file;
  ASSERT_NO_FATAL_FAILURE(makeToneClip(fx, &file));
  world.player().setSwfVersion(12);
  inside([&] {
    ScriptValue ns = stream(nullConnection());
    std::vector<std::string> heard;
    ASSERT_NO_FATAL_FAILURE(playAppended(ns, file, &heard));

    // Pause holds the time; resume lets it go on.
    std::vector<std::string> pauses;
    record(ns, &pauses);
    call(ns, "pause");
    const double pausedAt = valueToNumber(get(ns, "time"));
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(valueToNumber(get(ns, "time")), pausedAt);
    call(ns, "pause");
    call(ns, "resume");
    call(ns, "togglePause");
    call(ns, "togglePause");
    pauses.erase(std::remove_if(pauses.begin(), pauses.end(),
                                [](const std::string& c) { return c.find("ause.Notify") == std::string::npos; }),
                 pauses.end());
    EXPECT_EQ(pauses, (std::vector<std::string>{"NetStream.Pause.Notify", "NetStream.Pause.Notify",
                                               "NetStream.Unpause.Notify", "NetStream.Pause.Notify",
                                               "NetStream.Unpause.Notify"}));
    ASSERT_TRUE(framesUntil([&] { return valueToNumber(get(ns, "time")) > pausedAt; }));

    // A seek: its start at once, the notice with the target in seconds on
    // the next frame; bytes wait for resetSeek.
    heard.clear();
    call(ns, "seek", {doubleToValue(core, 2)});
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.SeekStart.Notify"}));
    call(ns, "appendBytes", {bytes(file)});
    frame();
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.SeekStart.Notify", "NetStream.Seek.Notify 2"}));
    EXPECT_EQ(valueToNumber(get(ns, "bufferLength")), 0) << "bytes before the reset action are dropped";
    // After resetSeek the tags from the seek point on (no file header) play.
    call(ns, "appendBytesAction", {s("resetSeek")});
    call(ns, "appendBytes", {bytes(std::vector<uint8_t>(file.begin() + 13, file.end()))});
    EXPECT_GT(valueToNumber(get(ns, "bufferLength")), 2.5);
    call(ns, "close");
  });
}

// The application going to the background (the player's lifecycle event,
// as the host sends it when the window is hidden) holds every stream: its
// time stands whatever the frames, the script hears no pause of its own,
// and back in the foreground the time goes on from where it stood.
TEST_F(NetStreamScriptTest, TheBackgroundHoldsTheStreamsUntilTheForeground) {
  media::VideoFixtures fx;
  std::vector<uint8_t> file;
  ASSERT_NO_FATAL_FAILURE(makeToneClip(fx, &file));
  world.player().setSwfVersion(12);
  inside([&] {
    ScriptValue ns = stream(nullConnection());
    std::vector<std::string> heard;
    ASSERT_NO_FATAL_FAILURE(playAppended(ns, file, &heard));
    const std::vector<media::NetStreamCore*> cores = media::NetStreamService::streamsOf(&world.player());
    ASSERT_EQ(cores.size(), 1u);

    heard.clear();
    world.player().onPlayerEvent(Player::kEventBackground);
    EXPECT_TRUE(cores[0]->suspended);
    const double heldAt = valueToNumber(get(ns, "time"));
    for (int i = 0; i < 15; ++i) frame();
    EXPECT_EQ(valueToNumber(get(ns, "time")), heldAt) << "a second of frames in the background";
    for (const std::string& code : heard) EXPECT_EQ(code.find("ause.Notify"), std::string::npos) << code;

    world.player().onPlayerEvent(Player::kEventForeground);
    EXPECT_FALSE(cores[0]->suspended);
    ASSERT_TRUE(framesUntil([&] { return valueToNumber(get(ns, "time")) > heldAt; }));
    EXPECT_LT(valueToNumber(get(ns, "time")), heldAt + 0.5) << "on from where it stood";
    call(ns, "close");
  });
}

// A progressive play of a file flvmeta indexed, from a local path and over
// HTTP from the python fixture server on 127.0.0.1: the play's events in
// order, onMetaData with flvmeta's fields, and the end of the file.
enum class Origin : uint8_t { LocalFile, Http };

class NetStreamProgressiveScriptTest : public NetStreamScriptTest, public ::testing::WithParamInterface<Origin> {};

TEST_P(NetStreamProgressiveScriptTest, AFilePlaysFromStartToStopWithItsMetadata) {
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                     "sine=frequency=440:sample_rate=22050 -t 3 -c:v flv -c:a adpcm_swf -ar 22050 " +
                     fx.path("made.flv")));
  ASSERT_TRUE(fx.run("flvmeta -U " + fx.path("made.flv") + " " + fx.path("clip.flv")));
  const std::map<std::string, std::string> expected = flvmetaFields(fx, "clip.flv");
  ASSERT_GE(expected.size(), 10u);
  std::unique_ptr<net::test::FixtureServer> server;
  std::string url = "file://" + fx.path("clip.flv");
  if (GetParam() == Origin::Http) {
    server = std::make_unique<net::test::FixtureServer>();
    server->setFile("clip.flv", fx.read("clip.flv"));
    url = server->url("/file/clip.flv");
  }
  world.player().setSwfVersion(12);
  inPlayer(world.player(), [&] {
    // The content that plays is an application's, which may read files and the network.
    SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), app);
    ScriptValue ns = stream(nullConnection());
    std::vector<std::string> heard;
    record(ns, &heard);
    std::map<std::string, std::string> metadata;
    int playStatus = 0;
    ScriptValue client = object();
    set(client, "onMetaData", method([&](const std::vector<ScriptValue>& args) {
          for (const auto& [key, value] : expected) {
            ScriptValue v = get(args[0], key.c_str());
            metadata[key] = key == "metadatadate" ? text(call(v, "getTime")) : text(v);
          }
          return kUndefinedValue;
        }));
    set(client, "onPlayStatus", method([&](const std::vector<ScriptValue>& args) {
          if (text(get(args[0], "code")) == "NetStream.Play.Complete") ++playStatus;
          return kUndefinedValue;
        }));
    set(ns, "client", client);
    if (GetParam() == Origin::Http) {
      // play2 with options plays the same as play with the name.
      ScriptValue options = make(abc_apilib::kClass_NetStreamPlayOptions);
      set(options, "streamName", s(url.c_str()));
      call(ns, "play2", {options});
    } else {
      call(ns, "play", {s(url.c_str())});
    }
    const bool stopped =
        playerFramesUntil([&] { return heardCode(heard, "NetStream.Play.Stop") && playStatus > 0; });
    std::string all;
    for (const std::string& h : heard) all += h + " ";
    ASSERT_TRUE(stopped) << all << " time " << valueToNumber(get(ns, "time"));

    for (const auto& [key, value] : expected) {
      if (value.find('.') != std::string::npos && key != "metadatacreator") {
        const double want = std::stod(value);
        EXPECT_NEAR(std::stod(metadata[key]), want, std::abs(want) * 1e-11) << key;
      } else {
        EXPECT_EQ(metadata[key], value) << key;
      }
    }
    std::vector<std::string> play;
    for (const std::string& c : heard) {
      if (c == "NetStream.Play.Start" || c == "NetStream.Play.Stop" || c == "NetStream.Buffer.Full") play.push_back(c);
    }
    // One stop, also over HTTP where the body may end after the queue ran dry.
    EXPECT_EQ(play, (std::vector<std::string>{"NetStream.Play.Start", "NetStream.Buffer.Full", "NetStream.Play.Stop"}));
    EXPECT_EQ(playStatus, 1);
    EXPECT_GE(valueToNumber(get(ns, "time")), 2.8);
    EXPECT_EQ(valueToNumber(get(ns, "bytesTotal")), double(fx.read("clip.flv").size()));
    // NetStream.info: the saved onMetaData and the resource played.
    ScriptValue info = get(ns, "info");
    EXPECT_EQ(text(get(get(info, "metaData"), "width")), expected.at("width"));
    EXPECT_EQ(text(get(get(info, "metaData"), "duration")), expected.at("duration"));
    EXPECT_EQ(text(get(info, "resourceName")), url);
    EXPECT_TRUE(isNullValue(get(info, "xmpData")));
    EXPECT_FALSE(valueToBoolean(get(info, "isLive")));
    call(ns, "close");
  });
}

INSTANTIATE_TEST_SUITE_P(Origins, NetStreamProgressiveScriptTest, ::testing::Values(Origin::LocalFile, Origin::Http),
                         [](const ::testing::TestParamInfo<Origin>& i) {
                           return i.param == Origin::Http ? "Http" : "LocalFile";
                         });

// A stream's URL load waits in the player's queue for the next frame: a
// close, or a play of another URL, before then takes it out, and the
// server never hears of it.
TEST_F(NetStreamScriptTest, AQueuedLoadGoesWithACloseOrANewPlayBeforeItStarts) {
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v flv " + fx.path("clip.flv")));
  net::test::FixtureServer server;
  server.setFile("first.flv", fx.read("clip.flv"));
  server.setFile("second.flv", fx.read("clip.flv"));
  world.player().setSwfVersion(12);
  inPlayer(world.player(), [&] {
    SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), app);
    ScriptValue closed = stream(nullConnection());
    std::vector<std::string> closedHeard, heard;
    record(closed, &closedHeard);
    call(closed, "play", {s(server.url("/file/first.flv").c_str())});
    call(closed, "close");
    ScriptValue replaced = stream(nullConnection());
    record(replaced, &heard);
    call(replaced, "play", {s(server.url("/file/first.flv").c_str())});
    call(replaced, "play", {s(server.url("/file/second.flv").c_str())});
    // The server answers in real time, so the frames run until the deadline, not a count of them.
    ASSERT_TRUE(playerFramesUntil([&] { return heardCode(heard, "NetStream.Play.Start"); }));
    (void)playerFramesUntil([] { return false; }, 10);
    const std::string asked = server.exchange("GET", "/requests");
    EXPECT_EQ(asked.find("/file/first.flv"), std::string::npos) << asked;
    EXPECT_NE(asked.find("/file/second.flv"), std::string::npos) << asked;
    EXPECT_FALSE(heardCode(closedHeard, "NetStream.Play.Start"));
    call(replaced, "close");
  });
}

// preloadEmbeddedData of a local file: the client gets the data messages
// that come before the file's first timed audio or video (in flvmeta's file
// onMetaData, not the onLastSecond near the end), then onPlayStatus with
// "NetStream.Play.Complete", while nothing plays.
TEST_F(NetStreamScriptTest, PreloadingDeliversTheLeadingDataMessagesThenPlayComplete) {
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                     "sine=frequency=440:sample_rate=22050 -t 3 -c:v flv -c:a adpcm_swf -ar 22050 " +
                     fx.path("made.flv")));
  ASSERT_TRUE(fx.run("flvmeta -U " + fx.path("made.flv") + " " + fx.path("clip.flv")));
  // From flvmeta's full dump: the data tags before the first timed media tag.
  std::vector<std::string> expected = media::splitLines(fx.output(
      "flvmeta -F -j " + fx.path("clip.flv") +
      " | python3 -c 'import json,sys\n"
      "for t in json.load(sys.stdin)[\"tags\"]:\n"
      "  if t[\"type\"] != \"scriptData\" and t[\"timestamp\"] > 0: break\n"
      "  if t[\"type\"] == \"scriptData\": print(t[\"scriptDataObject\"][\"name\"])'"));
  ASSERT_EQ(expected, std::vector<std::string>{"onMetaData"});
  ASSERT_NE(fx.output("flvmeta -F -j " + fx.path("clip.flv")).find("\"onLastSecond\""), std::string::npos)
      << "a data tag later in the file, which stays out of the preload";
  world.player().setSwfVersion(12);
  inPlayer(world.player(), [&] {
    SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), app);
    ScriptValue ns = stream(nullConnection());
    std::vector<std::string> calls;
    double timeAtComplete = -1;
    std::string width;
    ScriptValue client = object();
    set(client, "onMetaData", method([&](const std::vector<ScriptValue>& args) {
          calls.push_back("onMetaData");
          width = text(get(args[0], "width"));
          return kUndefinedValue;
        }));
    set(client, "onLastSecond", method([&](const std::vector<ScriptValue>&) {
          calls.push_back("onLastSecond");
          return kUndefinedValue;
        }));
    set(client, "onPlayStatus", method([&](const std::vector<ScriptValue>& args) {
          calls.push_back(text(get(args[0], "code")));
          if (calls.back() == "NetStream.Play.Complete") timeAtComplete = valueToNumber(get(ns, "time"));
          return kUndefinedValue;
        }));
    set(ns, "client", client);
    ScriptValue options = make(abc_apilib::kClass_NetStreamPlayOptions);
    set(options, "streamName", s(("file://" + fx.path("clip.flv")).c_str()));
    call(ns, "preloadEmbeddedData", {options});
    ASSERT_TRUE(playerFramesUntil([&] { return timeAtComplete >= 0; }, 500)) << calls.size() << " calls";
    expected.push_back("NetStream.Play.Complete");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(width, "64");
    EXPECT_EQ(timeAtComplete, 0) << "nothing played meanwhile";
    call(ns, "close");
  });
}

// A tick on the virtual clock lets a download's worker cut what it holds
// before the frame: a local file it opens itself is read and cut by then,
// whatever turn the thread gets, so a headless run repeats.
TEST_F(NetStreamScriptTest, ATickWaitsForTheDownloadWorkerToCutWhatItHolds) {
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 2 -c:v flv " +
                     fx.path("clip.flv")));
  const size_t size = fx.read("clip.flv").size();
  const size_t tags = media::splitLines(fx.output("ffprobe -v error -show_entries packet=size -of csv=p=0 " +
                                                  fx.path("clip.flv"))).size();
  ASSERT_GT(tags, 10u);
  world.player().setSwfVersion(12);
  inPlayer(world.player(), [&] {
    SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), app);
    ScriptValue ns = stream(nullConnection());
    call(ns, "play", {s(("file://" + fx.path("clip.flv")).c_str())});
    media::ProgressiveDownloadSource* download =
        static_cast<media::NetStreamObject*>(valueObject(ns))->streamCore()->downloadSource;
    ASSERT_NE(download, nullptr);
    settle();
    EXPECT_EQ(download->bytesLoaded(), size);
    // Every picture ffprobe lists (and the file's onMetaData) waits in the ring.
    EXPECT_GE(download->ringCount(), tags);
    call(ns, "close");
  });
}

// The unload of a movie that made a null connection stops the newest stream
// made on that connection, as the head of a server connection's stream list
// stops: it closes (no download, no decoding, its time back at 0) and stays
// closed over later frames. An older stream of that connection and a
// stream of another movie's null connection play on, stepped as before.
TEST_F(NetStreamScriptTest, TheUnloadOfTheConnectingMovieStopsTheNewestStreamOfItsNullConnection) {
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                     "sine=frequency=440:sample_rate=22050 -t 6 -c:v flv -c:a adpcm_swf -ar 22050 " +
                     fx.path("clip.flv")));
  const std::string url = "file://" + fx.path("clip.flv");
  world.player().setSwfVersion(12);
  inPlayer(world.player(), [&] {
    SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    SecurityContext* child = world.player().securityRegistry().contextForUrl("app:/loaded/child.swf", 30, true);
    ScriptValue childConnection, mainConnection;
    {
      CurrentSecurityContextScope scope(&world.player(), child);
      childConnection = nullConnection();
    }
    CurrentSecurityContextScope scope(&world.player(), app);
    mainConnection = nullConnection();
    ScriptValue older = stream(childConnection);
    ScriptValue newest = stream(childConnection);
    ScriptValue other = stream(mainConnection);
    std::vector<std::string> heard;
    record(newest, &heard);
    for (ScriptValue ns : {older, newest, other}) call(ns, "play", {s(url.c_str())});
    const auto time = [&](ScriptValue ns) { return valueToNumber(get(ns, "time")); };
    ASSERT_TRUE(playerFramesUntil([&] { return time(older) >= 1.0 && time(newest) >= 1.0 && time(other) >= 1.0; }));
    media::NetStreamCore* stopped = static_cast<media::NetStreamObject*>(valueObject(newest))->streamCore();
    ASSERT_NE(stopped->engine, nullptr);
    ASSERT_NE(stopped->downloadSource, nullptr);
    heard.clear();
    world.player().stopPlatformObjects(child);
    EXPECT_FALSE(valueToBoolean(get(childConnection, "connected")));
    EXPECT_EQ(stopped->engine, nullptr);
    EXPECT_EQ(stopped->downloadSource, nullptr);
    const double olderAt = time(older), otherAt = time(other);
    ASSERT_TRUE(playerFramesUntil([&] { return time(older) > olderAt + 1.0 && time(other) > otherAt + 1.0; }));
    EXPECT_EQ(time(newest), 0);
    EXPECT_EQ(valueToNumber(get(newest, "decodedFrames")), 0);
    EXPECT_EQ(valueToNumber(get(newest, "bytesLoaded")), 0);
    EXPECT_TRUE(std::none_of(heard.begin(), heard.end(), [](const std::string& h) {
      return h.rfind("NetStream.Play.Start", 0) == 0 || h.rfind("NetStream.Buffer.Full", 0) == 0;
    })) << "nothing plays again";
    for (ScriptValue ns : {older, newest, other}) call(ns, "close");
  });
}

// A data input's bytes are the file a stream plays: what it holds at the
// call is read (its position moves on) and plays to its end.
TEST_F(NetStreamScriptTest, AStreamPlaysTheBytesADataInputHolds) {
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                     "sine=frequency=440:sample_rate=22050 -t 2 -c:v flv -c:a adpcm_swf -ar 22050 " +
                     fx.path("clip.flv")));
  const std::vector<uint8_t> file = fx.read("clip.flv");
  const int32_t pictures = int32_t(media::splitLines(fx.output(
      "ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 " + fx.path("clip.flv")))
                                       .size());
  ASSERT_GT(pictures, 10);
  world.player().setSwfVersion(12);
  inside([&] {
    ScriptValue ns = stream(nullConnection());
    std::vector<std::string> heard;
    record(ns, &heard);
    ScriptValue input = bytes(file);
    set(input, "position", doubleToValue(core, 0));
    ASSERT_EQ(valueToNumber(get(input, "bytesAvailable")), double(file.size()));
    call(ns, "play", {input});
    EXPECT_EQ(valueToNumber(get(input, "bytesAvailable")), 0) << "all it held was read";
    ASSERT_TRUE(playerFramesUntil([&] { return heardCode(heard, "NetStream.Play.Stop"); }));
    EXPECT_TRUE(heardCode(heard, "NetStream.Play.Start"));
    EXPECT_EQ(valueToNumber(get(ns, "bytesLoaded")), double(file.size()));
    EXPECT_EQ(valueToNumber(get(ns, "decodedFrames")), pictures);
    EXPECT_GE(valueToNumber(get(ns, "time")), 1.8);
    call(ns, "close");
  });
}

TEST_F(NetStreamScriptTest, ASeekOfALocalFileGoesOnFromTheKeyframeBeforeItsTarget) {
  media::VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                     "sine=frequency=440:sample_rate=22050 -t 4 -g 5 -c:v flv -c:a adpcm_swf -ar 22050 " +
                     fx.path("clip.flv")));
  // The keyframes ffprobe lists, in ms.
  std::vector<int32_t> keys;
  for (const std::string& line :
       media::splitLines(fx.output("ffprobe -v error -select_streams v -skip_frame nokey -show_entries "
                                   "frame=pts_time -of csv=p=0 " + fx.path("clip.flv")))) {
    keys.push_back(int32_t(std::lround(std::stod(line) * 1000)));
  }
  ASSERT_GE(keys.size(), 4u);
  world.player().setSwfVersion(12);
  inPlayer(world.player(), [&] {
    SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), app);
    ScriptValue ns = stream(nullConnection());
    std::vector<std::string> heard;
    record(ns, &heard);
    call(ns, "play", {s(("file://" + fx.path("clip.flv")).c_str())});
    ASSERT_TRUE(playerFramesUntil([&] { return valueToNumber(get(ns, "time")) >= 1.0; }));
    heard.clear();
    // 2.7 s lies after the keyframe at 2.5 s.
    call(ns, "seek", {doubleToValue(core, 2.7)});
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.SeekStart.Notify"}));
    ASSERT_TRUE(playerFramesUntil([&] { return heardCode(heard, "NetStream.Seek.Notify"); }));
    // The play goes on from the keyframe before the target; where the seek
    // completes depends on how far the decode threads got while the virtual
    // clock ran, so only its range is fixed.
    const int32_t keyframe = *std::prev(std::upper_bound(keys.begin(), keys.end(), 2700));
    ASSERT_TRUE(playerFramesUntil([&] { return heardCode(heard, "NetStream.Seek.Complete"); }));
    EXPECT_GE(valueToNumber(get(ns, "time")) * 1000, keyframe);
    EXPECT_LE(valueToNumber(get(ns, "time")), 4.0);
    // A target before the start fails.
    heard.clear();
    call(ns, "seek", {doubleToValue(core, -1)});
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Seek.Failed"}));
    call(ns, "close");
  });
}

}  // namespace
}  // namespace qz
