// NetStreams of a test player on NetConnections to nginx's live application:
// one publishes an ffmpeg-made clip (its sound and pictures handed to the
// stream's producer entry, as a camera and a microphone will), which ffmpeg,
// subscribed first, decodes without an error into the clip's own frame
// hashes; another stream of ours, on a second connection, is given every
// message of it. A stream of ours plays what ffmpeg publishes: every tag,
// and played headless the pictures the same file shows played from memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/PublishMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/PlaybackRig.h"
#include "media/video/netstream/RtmpNetStreamTest.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/NginxLive.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "net/socket/PeerProcess.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz::live_test {
namespace {

using net::test_rtmp::NginxLive;
using test::inPlayer;

class RtmpLiveTest : public test_netstream::RtmpNetStreamTest {
 protected:
  /// The audio and video messages in a stream's playback queue.
  static size_t queuedMedia(media::NetStreamCore& c) {
    media::PlaybackMessageQueue& q = c.playQueue();
    ScopedCriticalSection hold(q.lock);
    size_t n = 0;
    for (media::MessageChannel ch : {media::MessageChannel::kAudio, media::MessageChannel::kVideo})
      for (media::RtmpMessage* m = q.head(ch); m; m = m->next) ++n;
    return n;
  }
  /// Hands every tag to the publishing stream's producer entry, each taken
  /// by the sender before the next goes (a camera's pace, not a burst the
  /// queue's drop policy would cut).
  bool publishTags(media::NetStreamCore& c, const std::vector<std::unique_ptr<media::RtmpMessage>>& tags) {
    for (const auto& tag : tags) {
      const int32_t channel = tag->type() == 8 ? 0 : 1;
      c.sendStreamMessage(tag->clone(), channel, true);
      if (!until([&] { return c.sendChannels[channel].count() == 0 && c.publishQueue().duration() == 0; }))
        return false;
    }
    return true;
  }
};

TEST_F(RtmpLiveTest, WhatOurNetStreamPublishesFfmpegDecodesAndOurOtherStreamReceives) {
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string clip = net::test_rtmp::makeLiveClip(nginx.folder());
  ASSERT_FALSE(clip.empty());
  const std::vector<std::unique_ptr<media::RtmpMessage>> tags = net::test_rtmp::mediaTagsOf(clip);
  ASSERT_GT(tags.size(), 40u);
  const std::string hashes = nginx.folder() + "/live.md5";
  qz::test::PeerProcess subscriber({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", nginx.url("x"), "-f",
                                    "framemd5", hashes},
                                   "", 0);
  ASSERT_TRUE(nginx.waitForLog("play: name='x'")) << nginx.log();
  inside([&] {
    // Our viewer on a connection of its own, then the publisher.
    ScriptValue viewerConnection = liveConnection(nginx);
    ScriptValue viewer = stream(viewerConnection, 30);
    std::vector<std::string> viewerHeard;
    record(viewer, &viewerHeard);
    call(viewer, "play", {s("x")});
    ASSERT_TRUE(until([&] { return heardCode(viewerHeard, "NetStream.Play.Start"); }));

    ScriptValue nc = liveConnection(nginx);
    ScriptValue ns = stream(nc, 10);
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    call(ns, "publish", {s("x")});
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Publish.Start"); })) << nginx.log();
    ASSERT_TRUE(c.publishQueue().isActive());
    ASSERT_TRUE(publishTags(c, tags));
    // Once our viewer has every message, nginx had them all: the close
    // cannot overtake the last one.
    media::NetStreamCore& v = coreOf(viewer);
    const size_t media = tags.size();
    ASSERT_TRUE(until([&] { return queuedMedia(v) == media; })) << queuedMedia(v) << " of " << media;
    call(ns, "close");
    ASSERT_TRUE(until([&] { return heardCode(viewerHeard, "NetStream.Play.UnpublishNotify"); })) << nginx.log();

    // Our viewer got every message, each kind in order.
    for (uint8_t type : {uint8_t(8), uint8_t(9)}) {
      SCOPED_TRACE(int(type));
      std::vector<const media::RtmpMessage*> sent;
      for (const auto& m : tags)
        if (m->type() == type) sent.push_back(m.get());
      std::vector<std::unique_ptr<media::RtmpMessage>> got;
      {
        media::PlaybackMessageQueue& q = v.playQueue();
        ScopedCriticalSection hold(q.lock);
        const media::MessageChannel ch = type == 8 ? media::MessageChannel::kAudio : media::MessageChannel::kVideo;
        while (q.head(ch)) got.push_back(q.popFrontLocked(ch));
      }
      ASSERT_EQ(got.size(), sent.size());
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i]->dataSize(), sent[i]->dataSize()) << i;
        EXPECT_EQ(std::memcmp(got[i]->payload(), sent[i]->payload(), sent[i]->dataSize()), 0) << i;
      }
    }
  });
  // ffmpeg heard the end and decoded without a word.
  EXPECT_EQ(subscriber.waitExit(30), 0);
  (void)subscriber.waitForLine("\x01", 1000);
  EXPECT_EQ(subscriber.log(), "");
  EXPECT_EQ(net::test_rtmp::hashLines(hashes), net::test_rtmp::frameHashes(clip));
}

/// The pictures a headless run of `tags` shows, by their times; the one at
/// or after `pngAtMs` written as `png`.png (through ffmpeg's conversion of
/// its planes), to be looked at.
std::map<int32_t, uint64_t> livePictures(std::vector<std::unique_ptr<media::RtmpMessage>> tags, int32_t pngAtMs,
                                         const std::string& png, bool* intact) {
  std::map<int32_t, uint64_t> shown;
  media::playback::PlaybackRig rig;
  rig.queueAll(std::move(tags));
  bool wrote = false;
  *intact = rig.run(30 * 10, [&](const media::playback::TickRecord& r) {
    if (!r.presented) return;
    shown[r.frameMs] = r.pictureHash;
    const media::YuvFrameHolder* h = rig.core->currentFrame().yuvHolder;
    if (wrote || r.frameMs < pngAtMs || !h) return;
    wrote = true;
    std::vector<uint8_t> planes;
    const media::YuvFrameHolder::Planes& p = h->planes();
    const int32_t w = h->width(), rows = h->height();
    for (int32_t y = 0; y < rows; ++y) planes.insert(planes.end(), p.y + size_t(y) * p.yStride, p.y + size_t(y) * p.yStride + w);
    for (int32_t y = 0; y < rows / 2; ++y) planes.insert(planes.end(), p.cb + size_t(y) * p.cbStride, p.cb + size_t(y) * p.cbStride + w / 2);
    for (int32_t y = 0; y < rows / 2; ++y) planes.insert(planes.end(), p.cr + size_t(y) * p.crStride, p.cr + size_t(y) * p.crStride + w / 2);
    if (FILE* f = std::fopen((png + ".yuv").c_str(), "wb")) {
      std::fwrite(planes.data(), 1, planes.size(), f);
      std::fclose(f);
      const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) + "x" +
                              std::to_string(rows) + " -i '" + png + ".yuv' '" + png + ".png'";
      (void)std::system(cmd.c_str());
    }
  });
  return shown;
}

TEST_F(RtmpLiveTest, OurNetStreamPlaysWhatFfmpegPublishesAsTheFileShowsItself) {
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string clip = net::test_rtmp::makeLiveClip(nginx.folder());
  ASSERT_FALSE(clip.empty());
  std::vector<std::unique_ptr<media::RtmpMessage>> received;
  inside([&] {
    ScriptValue nc = liveConnection(nginx);
    ScriptValue ns = stream(nc, 30);
    std::vector<std::string> heard;
    record(ns, &heard);
    call(ns, "play", {s("y")});
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Play.Start"); })) << nginx.log();
    // The connection's receive thread fills the stream's queue while ffmpeg
    // publishes in real time; its end reaches the stream at the next steps.
    const std::string run = "timeout 30 ffmpeg -nostdin -loglevel error -re -i '" + clip + "' -c copy -f flv " +
                            nginx.url("y");
    ASSERT_EQ(std::system(run.c_str()), 0);
    ASSERT_TRUE(until([&] { return heardCode(heard, "NetStream.Play.UnpublishNotify"); })) << nginx.log();
    media::PlaybackMessageQueue& q = coreOf(ns).playQueue();
    ScopedCriticalSection hold(q.lock);
    EXPECT_EQ(q.serverStream, 0) << "a live stream is not recorded";
    for (;;) {
      media::RtmpMessage* a = q.head(media::MessageChannel::kAudio);
      media::RtmpMessage* v = q.head(media::MessageChannel::kVideo);
      if (!a && !v) break;
      const bool audio = a && (!v || a->timestamp() <= v->timestamp());
      received.push_back(q.popFrontLocked(audio ? media::MessageChannel::kAudio : media::MessageChannel::kVideo));
    }
  });
  std::vector<std::unique_ptr<media::RtmpMessage>> file = net::test_rtmp::mediaTagsOf(clip);
  ASSERT_EQ(received.size(), file.size());
  // Each kind in order with its bytes; a live server starts the subscriber's
  // clock where it joined, here at the publisher's first message.
  for (uint8_t type : {uint8_t(8), uint8_t(9)}) {
    SCOPED_TRACE(int(type));
    std::vector<const media::RtmpMessage*> a, b;
    for (auto& m : file)
      if (m->type() == type) a.push_back(m.get());
    for (auto& m : received)
      if (m->type() == type) b.push_back(m.get());
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(b[i]->timestamp() - b[0]->timestamp(), a[i]->timestamp() - a[0]->timestamp()) << i;
      ASSERT_EQ(b[i]->dataSize(), a[i]->dataSize()) << i;
      EXPECT_EQ(std::memcmp(b[i]->payload(), a[i]->payload(), a[i]->dataSize()), 0) << i;
    }
  }
  const char* keep = std::getenv("QZ_RTMP_PICTURES");
  const std::string dir = keep ? keep : nginx.folder();
  bool intactLive = false, intactFile = false;
  const std::map<int32_t, uint64_t> live = livePictures(std::move(received), 1000, dir + "/live", &intactLive);
  const std::map<int32_t, uint64_t> local = livePictures(std::move(file), 1000, dir + "/file", &intactFile);
  EXPECT_TRUE(intactLive && intactFile) << "a handshake of a run timed out";
  EXPECT_GE(local.size(), size_t(15 * 2 * 9 / 10));
  EXPECT_EQ(live, local);
}

}  // namespace
}  // namespace qz::live_test
