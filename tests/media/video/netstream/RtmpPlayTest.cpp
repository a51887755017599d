// A NetStream of a test player plays from nginx's VOD application through a
// NetConnection core and the stream's link to it: the server gives the
// stream its id, answers play, seek and pause with its own status reports,
// and sends the clip's tags, which reach the stream's playback queue as the
// file holds them; played headless, a minute of them shows the same
// pictures as the same file played from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/PlaybackRig.h"
#include "media/video/netstream/RtmpNetStreamTest.h"
#include "media/video/netstream/RtmpStreamSource.h"
#include "media/video/netstream/ServerStreamLink.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/NginxVod.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/Player.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz {
namespace {

using test::inPlayer;
using net::test_rtmp::NginxVod;

class RtmpPlayTest : public test_netstream::RtmpNetStreamTest {
 protected:
  /// A connection to nginx's "vod" application, connected.
  ScriptValue connection(const NginxVod& nginx) {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(0));
    std::vector<std::string> heard;
    record(nc, &heard);
    const std::string uri = "rtmp://127.0.0.1:" + std::to_string(nginx.port()) + "/vod";
    call(nc, "connect", {s(uri.c_str())});
    EXPECT_TRUE(until([&] { return !heard.empty(); }));
    EXPECT_EQ(joined(heard), "NetConnection.Connect.Success ") << nginx.log();
    return nc;
  }
  static std::string joined(const std::vector<std::string>& heard) {
    std::string out;
    for (const std::string& h : heard) out += h + " ";
    return out;
  }
  /// Every message of the playback queue, in time order across channels.
  static std::vector<std::unique_ptr<media::RtmpMessage>> drain(media::NetStreamCore& c) {
    std::vector<std::unique_ptr<media::RtmpMessage>> out;
    media::PlaybackMessageQueue& q = c.playQueue();
    ScopedCriticalSection hold(q.lock);
    for (;;) {
      media::RtmpMessage* best = nullptr;
      media::MessageChannel which = media::MessageChannel::kAudio;
      for (media::MessageChannel ch : {media::MessageChannel::kAudio, media::MessageChannel::kVideo,
                                       media::MessageChannel::kData}) {
        media::RtmpMessage* h = q.head(ch);
        if (h && (!best || h->timestamp() < best->timestamp())) {
          best = h;
          which = ch;
        }
      }
      if (!best) break;
      out.push_back(q.popFrontLocked(which));
    }
    return out;
  }

};

TEST_F(RtmpPlayTest, ThePlayedClipReachesTheStreamTagForTagWithTheServersStatus) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inside([&] {
    ScriptValue nc = connection(nginx);
    ScriptValue ns = stream(nc, 60);
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    call(ns, "play", {s("clip.flv")});
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Play.Start") && c.playQueue().ended != 0; }))
        << nginx.log();
    {
      ScopedCriticalSection hold(c.playQueue().lock);
      EXPECT_EQ(c.playQueue().serverStream, 1) << "the server said the stream is recorded";
    }
    // The file's media tags, each kind in order, with their times and bytes.
    std::vector<std::unique_ptr<media::RtmpMessage>> file = net::test_rtmp::mediaTagsOf(nginx.folder() + "/vod/clip.flv");
    std::vector<std::unique_ptr<media::RtmpMessage>> got = drain(c);
    ASSERT_FALSE(file.empty());
    for (uint8_t type : {uint8_t(8), uint8_t(9)}) {
      SCOPED_TRACE(int(type));
      std::vector<const media::RtmpMessage*> a, b;
      for (auto& m : file)
        if (m->type() == type) a.push_back(m.get());
      for (auto& m : got)
        if (m->type() == type) b.push_back(m.get());
      ASSERT_EQ(b.size(), a.size());
      for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b[i]->timestamp(), a[i]->timestamp());
        ASSERT_EQ(b[i]->dataSize(), a[i]->dataSize());
        EXPECT_EQ(std::memcmp(b[i]->payload(), a[i]->payload(), a[i]->dataSize()), 0);
      }
    }
  });
}

TEST_F(RtmpPlayTest, SeekPauseAndPlay2AreAnsweredByTheServer) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inside([&] {
    ScriptValue nc = connection(nginx);
    ScriptValue ns = stream(nc, 60);
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    call(ns, "play", {s("clip.flv")});
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Play.Start"); })) << nginx.log();
    // nginx does not seek inside our buffer: the server seeks.
    heard.clear();
    call(ns, "seek", {doubleToValue(core, 1)});
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Seek.Notify"); })) << nginx.log();
    EXPECT_EQ(heard.front(), "NetStream.SeekStart.Notify");
    // A pause with a small buffer keeps the server sending ("pauseRaw",
    // which nginx takes as a pause and notes); the service pauses the
    // server once enough is buffered, and the server's notice of that pause
    // is the source's, not the script's.
    ASSERT_TRUE(until([&] { return c.playQueue().ended != 0; }));
    heard.clear();
    c.maxPauseBufferTimeMs = 1;  // any buffer is enough
    call(ns, "pause");
    media::RtmpStreamSource* source = c.streamSource->asRtmpSource();
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->pausedRaw);
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Pause.Notify"); })) << "no notice of the pauseRaw";
    c.streamSource->service();
    EXPECT_FALSE(source->pausedRaw);
    ASSERT_TRUE(until([&] {
      ScopedCriticalSection hold(c.playQueue().lock);
      return c.playQueue().pauseNoticesToSwallow == 0;
    })) << "no Pause.Notify from the server";
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "NetStream.Pause.Notify"), 1) << joined(heard);
  });
}

// nginx gives every stream of a connection the id 1: each of these plays on
// a connection of its own.
TEST_F(RtmpPlayTest, Play2WithAResetTransitionPlaysFromItsStart) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inside([&] {
    ScriptValue nc = connection(nginx);
    ScriptValue ns = stream(nc, 60);
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    // A clip whose keyframes (one a second) nginx finds in its index.
    const std::string clip = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15 -t 4 "
                             "-g 15 -c:v flv -flvflags add_keyframe_index '" + nginx.folder() + "/vod/indexed.flv'";
    ASSERT_EQ(std::system(clip.c_str()), 0);
    ScriptValue options = make(abc_apilib::kClass_NetStreamPlayOptions);
    set(options, "streamName", s("indexed.flv"));
    set(options, "transition", s("reset"));
    set(options, "start", doubleToValue(core, 2.5));
    call(ns, "play2", {options});
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Play.Start") && c.playQueue().ended != 0; }))
        << joined(heard) << nginx.log();
    // nginx starts at the first keyframe from 2.5 s (the one at 3 s): the
    // start went as milliseconds.
    std::vector<std::unique_ptr<media::RtmpMessage>> got = drain(c);
    uint32_t firstVideo = UINT32_MAX;
    for (auto& m : got)
      if (m->type() == 9) firstVideo = std::min(firstVideo, m->timestamp());
    EXPECT_GE(firstVideo, 2500u);
    EXPECT_LE(firstVideo, 3000u);
  });
}

TEST_F(RtmpPlayTest, ANameTheServerLacksIsNotFound) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inside([&] {
    ScriptValue nc = connection(nginx);
    ScriptValue ns = stream(nc, 1);
    std::vector<std::string> heard;
    record(ns, &heard);
    call(ns, "play", {s("missing.flv")});
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Play.StreamNotFound"); })) << joined(heard);
  });
}

// A server that does not let streams move still answers the createStream
// attach sends on the other connection, and the stream takes that id.
TEST_F(RtmpPlayTest, AttachAsksTheOtherConnectionForAStream) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inside([&] {
    ScriptValue first = connection(nginx);
    ScriptValue second = connection(nginx);
    ScriptValue ns = stream(first, 1);
    // This server names every stream 1: cleared, the id shows the answer.
    coreOf(ns).streamId = 0;
    call(ns, "attach", {second});
    ASSERT_TRUE(until([&] { return coreOf(ns).streamId != 0; })) << "no answer to createStream";
    EXPECT_EQ(static_cast<media::NetStreamObject*>(valueObject(ns))->connection(), valueObject(first));
  });
}

// What the connection's core asks of the stream's link: statuses queued for
// the stream by its number, and calls of the stream's client.
TEST_F(RtmpPlayTest, TheConnectionsQueuedStatusAndHandlerCallsReachTheStreamsScript) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  inside([&] {
    ScriptValue nc = connection(nginx);
    ScriptValue ns = stream(nc, 1);
    std::vector<std::string> heard;
    call(ns, "addEventListener", {s("netStatus"), listener([this, &heard](ScriptValue e) {
           ScriptValue info = get(e, "info");
           std::string line = text(get(info, "code")) + "/" + text(get(info, "level"));
           if (!isUndefinedValue(get(info, "bytes"))) line += "/" + text(get(info, "bytes"));
           heard.push_back(line);
         })});
    net::NetConnectionCore* connection = static_cast<net::NetConnectionObject*>(valueObject(nc))->connectionCore();
    ASSERT_NE(connection, nullptr);
    net::NetConnectionStream* link = nullptr;
    for (net::NetConnectionStream* each : connection->streams())
      if (each->scriptObject() == valueObject(ns)) link = each;
    ASSERT_NE(link, nullptr);
    EXPECT_GT(link->serial(), 0);
    auto event = std::make_unique<net::QueuedNetEvent>();
    event->kind = 12;
    event->streamSerial = link->serial();
    event->code = "NetStream.MulticastStream.GapNotify";
    event->level = "status";
    event->extraName = "bytes";
    event->extraValue = 512;
    connection->pushEvent(std::move(event));
    ASSERT_TRUE(until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"NetStream.MulticastStream.GapNotify/status/512"});
    ScriptValue client = object();
    std::string seen;
    set(client, "onCue", method([&](const std::vector<ScriptValue>& args) {
          for (ScriptValue a : args) seen += text(a) + " ";
          return intToValue(9);
        }));
    set(ns, "client", client);
    const legacy::LegacyValue args[] = {legacy::legacyIntegerWord(4), legacy::kLegacyTrue};
    legacy::LegacyValue result = legacy::kLegacyUndefined;
    EXPECT_TRUE(link->callScript("onCue", args, 2, &result));
    EXPECT_EQ(seen, "4 true ");
    EXPECT_EQ(world.player().legacyRuntime()->toInt(result), 9);
    EXPECT_FALSE(link->callScript("absent", nullptr, 0, &result));
  });
}

/// `h` as `path`.png, through ffmpeg's conversion of its planes.
void rtmpPlayPicturePng(const std::string& path, const media::YuvFrameHolder& h) {
  std::vector<uint8_t> planes;
  const media::YuvFrameHolder::Planes& p = h.planes();
  const int32_t w = h.width(), rows = h.height();
  for (int32_t y = 0; y < rows; ++y)
    planes.insert(planes.end(), p.y + size_t(y) * p.yStride, p.y + size_t(y) * p.yStride + w);
  for (const auto& [base, stride] : {std::pair{p.cb, p.cbStride}, std::pair{p.cr, p.crStride}})
    for (int32_t y = 0; y < rows / 2; ++y)
      planes.insert(planes.end(), base + size_t(y) * stride, base + size_t(y) * stride + w / 2);
  FILE* f = std::fopen((path + ".yuv").c_str(), "wb");
  if (!f) return;
  std::fwrite(planes.data(), 1, planes.size(), f);
  std::fclose(f);
  const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) + "x" +
                          std::to_string(rows) + " -i '" + path + ".yuv' '" + path + ".png'";
  (void)std::system(cmd.c_str());
}

/// The pictures a headless run of `tags` shows, by their times; the one
/// nearest `pngAtMs` written as `png`.png.
std::map<int32_t, uint64_t> rtmpPlayPictures(std::vector<std::unique_ptr<media::RtmpMessage>> tags,
                                             int32_t pngAtMs, const std::string& png, bool* intact) {
  std::map<int32_t, uint64_t> shown;
  media::playback::PlaybackRig rig;
  rig.queueAll(std::move(tags));
  bool wrote = false;
  *intact = rig.run(30 * 70, [&](const media::playback::TickRecord& r) {
    if (!r.presented) return;
    shown[r.frameMs] = r.pictureHash;
    if (!wrote && r.frameMs >= pngAtMs) {
      if (const media::YuvFrameHolder* h = rig.core->currentFrame().yuvHolder) rtmpPlayPicturePng(png, *h);
      wrote = true;
    }
  });
  return shown;
}

// A minute of video (and sound) played from nginx shows, headless, the
// pictures the same file shows played from memory.
TEST_F(RtmpPlayTest, AMinutePlayedFromTheServerShowsTheFilesPictures) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string file = nginx.folder() + "/vod/minute.flv";
  const std::string make60 = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15 "
                             "-f lavfi -i sine=frequency=440:sample_rate=22050 -t 60 -c:v flv -c:a adpcm_swf "
                             "-ar 22050 '" + file + "'";
  ASSERT_EQ(std::system(make60.c_str()), 0);
  std::vector<std::unique_ptr<media::RtmpMessage>> received;
  inside([&] {
    ScriptValue nc = connection(nginx);
    ScriptValue ns = stream(nc, 120);
    media::NetStreamCore& c = coreOf(ns);
    call(ns, "play", {s("minute.flv")});
    ASSERT_TRUE(until([&] { return c.playQueue().ended != 0; })) << nginx.log();
    for (auto& m : drain(c))
      if (m->type() == 8 || m->type() == 9) received.push_back(std::move(m));
  });
  ASSERT_FALSE(received.empty());
  EXPECT_GE(received.back()->timestamp(), 59000u);
  std::vector<std::unique_ptr<media::RtmpMessage>> local;
  for (auto& m : net::test_rtmp::mediaTagsOf(file)) local.push_back(std::move(m));
  // Pictures are written where QZ_RTMP_PICTURES says (to look at them), else
  // in the test's folder.
  const char* keep = std::getenv("QZ_RTMP_PICTURES");
  const std::string dir = keep ? keep : nginx.folder();
  bool intactServer = false, intactLocal = false;
  const std::map<int32_t, uint64_t> fromServer =
      rtmpPlayPictures(std::move(received), 30000, dir + "/from-server", &intactServer);
  const std::map<int32_t, uint64_t> fromFile = rtmpPlayPictures(std::move(local), 30000, dir + "/from-file", &intactLocal);
  EXPECT_TRUE(intactServer && intactLocal) << "a handshake of a run timed out";
  // 15 pictures a second for a minute, nearly all shown by both runs, and
  // every picture both showed the same. NOTE: a loaded machine now and then
  // lets a run miss one picture (the rig's known tick race), so the runs
  // are compared where both showed one.
  EXPECT_GE(fromFile.size(), size_t(15 * 60 * 9 / 10));
  EXPECT_GE(fromServer.size(), size_t(15 * 60 * 9 / 10));
  int differing = 0, common = 0;
  for (const auto& [ms, hash] : fromFile) {
    const auto at = fromServer.find(ms);
    if (at == fromServer.end()) continue;
    ++common;
    if (at->second != hash) ++differing;
  }
  EXPECT_GE(common, 15 * 60 * 9 / 10);
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace qz
