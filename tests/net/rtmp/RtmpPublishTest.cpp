// Publishing and live play against nginx's live application on the loopback.
// Our stream publishes an ffmpeg-made clip through its producer entry (the
// publish queue, or the send channels with no buffer time); ffmpeg,
// subscribed first, must decode it without an error into pictures and
// sound whose hashes are the clip's own, with the metadata our
// NetStream.send wrote. ffmpeg publishing the clip
// must reach a stream of ours tag for tag, and so must our own publisher
// reach a second connection of ours. Waits are handshakes on nginx's log,
// on the connection's threads and on the peer processes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "media/video/containers/PublishMessageQueue.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/SendChannel.h"
#include "media/video/netstream/NetStreamWorld.h"
#include "net/rtmp/NginxLive.h"
#include "net/rtmp/NginxVod.h"
#include "net/rtmp/RtmpConnection.h"
#include "net/rtmp/RtmpPlayClient.h"
#include "net/socket/PeerProcess.h"
#include "support/LoopbackPort.h"
#include "support/memory/TestHeap.h"

namespace qz::net::publish_test {
namespace {

using media::NetStreamCore;
using media::RtmpMessage;
using media::SendChannel;
using test_rtmp::mediaTagsOf;
using test_rtmp::frameHashes;
using test_rtmp::hashLines;
using test_rtmp::makeLiveClip;
using test_rtmp::NginxLive;
using test_rtmp::TempFolder;

// ---- AMF0, as much as the commands here need --------------------------------

struct Body {
  std::vector<uint8_t> bytes;
  Body& text(const std::string& s) {
    bytes.push_back(2);
    bytes.push_back(uint8_t(s.size() >> 8));
    bytes.push_back(uint8_t(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Body& number(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    bytes.push_back(0);
    for (int i = 7; i >= 0; --i) bytes.push_back(uint8_t(bits >> (i * 8)));
    return *this;
  }
  Body& null() {
    bytes.push_back(5);
    return *this;
  }
  /// An object of string or number members (numbers given as "#123").
  Body& object(const std::vector<std::pair<std::string, std::string>>& members) {
    bytes.push_back(3);
    for (const auto& [k, v] : members) {
      bytes.push_back(uint8_t(k.size() >> 8));
      bytes.push_back(uint8_t(k.size()));
      bytes.insert(bytes.end(), k.begin(), k.end());
      if (!v.empty() && v[0] == '#') number(std::stod(v.substr(1)));
      else text(v);
    }
    bytes.insert(bytes.end(), {0, 0, 9});
    return *this;
  }
};

/// The "code" member of an onStatus or _result command (empty when none),
/// and a number value at `index` for _result.
struct Command {
  std::string name;
  double transaction = 0;
  std::string code;
  double number = 0;
};

Command readCommand(const RtmpMessage& m) {
  Command c;
  const uint8_t* p = m.payload();
  const uint8_t* end = p + m.dataSize();
  if (m.type() == 17 && p < end) ++p;
  auto str = [&](std::string* s) {
    if (end - p < 2) return false;
    const size_t n = size_t(p[0] << 8 | p[1]);
    p += 2;
    if (size_t(end - p) < n) return false;
    s->assign(reinterpret_cast<const char*>(p), n);
    p += n;
    return true;
  };
  // Values in order; objects are scanned for "code".
  int index = 0;
  while (p < end) {
    const uint8_t t = *p++;
    if (t == 0) {
      if (end - p < 8) break;
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = bits << 8 | p[i];
      double d;
      std::memcpy(&d, &bits, 8);
      p += 8;
      if (index == 1) c.transaction = d;
      if (index == 3) c.number = d;
    } else if (t == 1) {
      ++p;
    } else if (t == 2) {
      std::string s;
      if (!str(&s)) break;
      if (index == 0) c.name = s;
    } else if (t == 5 || t == 6) {
    } else if (t == 3) {
      for (;;) {
        std::string key;
        if (!str(&key)) return c;
        if (key.empty()) {
          ++p;
          break;
        }
        const uint8_t vt = *p++;
        if (vt == 2) {
          std::string v;
          if (!str(&v)) return c;
          if (key == "code") c.code = v;
        } else if (vt == 0) {
          p += 8;
        } else if (vt == 1) {
          ++p;
        } else if (vt != 5 && vt != 6) {
          return c;
        }
      }
    } else {
      break;
    }
    ++index;
  }
  return c;
}

std::unique_ptr<RtmpMessage> commandMessage(const Body& body, uint32_t streamId = 0) {
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(kRtmpCommand, uint32_t(body.bytes.size()), 0, streamId);
  std::memcpy(m->payload(), body.bytes.data(), body.bytes.size());
  return m;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Our side: a connection, a stream core on it -----------------------------

using Owner = test_rtmp::PlayOwner;

/// What a stream of ours received: its commands and its media, in order.
class Sink final : public RtmpStreamSink {
 public:
  explicit Sink(Owner& owner) : owner_(owner) {}
  void accountMessage(uint32_t, uint8_t) override {}
  void deliverBuffered(std::unique_ptr<RtmpMessage> m) override { keep(std::move(m)); }
  void deliverData(std::unique_ptr<RtmpMessage> m) override { keep(std::move(m)); }
  void deliverAudio(std::unique_ptr<RtmpMessage> m) override { keep(std::move(m)); }
  void deliverVideo(std::unique_ptr<RtmpMessage> m) override { keep(std::move(m)); }
  void deliverOther(std::unique_ptr<RtmpMessage> m) override {
    if (m->type() == 20 || m->type() == 17) {
      const Command c = readCommand(*m);
      { std::lock_guard<std::mutex> hold(owner_.lock); codes.push_back(c.code); }
      owner_.notify();
    }
  }
  void streamBegin(bool) override {}
  /// The server's StreamEOF: the publisher went.
  void markEndOfData() override {
    { std::lock_guard<std::mutex> hold(owner_.lock); ended = true; }
    owner_.notify();
  }
  void bufferEvent(int32_t) override {}
  void positionReport(uint32_t, bool) override {}

  /// Under the owner's lock.
  bool saw(const std::string& code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

  std::vector<std::string> codes;                    ///< Under the owner's lock.
  bool ended = false;                                ///< Under the owner's lock.
  std::vector<std::unique_ptr<RtmpMessage>> media;   ///< Audio and video; under the owner's lock.
  /// Our stream that plays what arrives (the producer entry of the receive path).
  NetStreamCore* player = nullptr;

 private:
  void keep(std::unique_ptr<RtmpMessage> m) {
    if (m->type() != kRtmpAudio && m->type() != kRtmpVideo) return;
    if (player) player->queueMessage(m->clone(), true);
    { std::lock_guard<std::mutex> hold(owner_.lock); media.push_back(std::move(m)); }
    owner_.notify();
  }
  Owner& owner_;
};

/// The connection as a stream core sees it: its channels become chunk
/// streams of the connection's writer; every pop is told to the owner, so a
/// producer can wait for the sender to take what it gave.
class Link final : public media::NetStreamConnection {
 public:
  Link(RtmpConnection& connection, Owner& owner) : connection_(connection), owner_(owner) {}
  const char* url() const override { return "rtmp://127.0.0.1/live"; }
  bool isConnected() const override { return true; }
  bool isNullConnection() const override { return false; }
  uint32_t serverCapabilities() const override { return 0; }
  void queueControlMessage(const uint8_t* bytes, uint32_t length) override {
    connection_.writer().queueUserControl(bytes, length);
  }
  void wakeConnection() override { connection_.wake(); }
  void scheduleChannel(SendChannel& channel, int32_t index, int32_t weight) override {
    contexts_[&channel] = Context{this, &channel, 0};
    streams_[&channel] = connection_.writer().addChunkStream(&Link::source, &contexts_[&channel], uint32_t(weight), index);
  }
  void unscheduleChannel(SendChannel& channel) override {
    auto it = streams_.find(&channel);
    if (it == streams_.end()) return;
    connection_.writer().closeChunkStream(it->second);
    streams_.erase(it);
  }
  bool onStreamStatus(NetStreamCore&, const media::StatusEvent&) override { return false; }
  void unlinkStream(NetStreamCore&) override {}

  /// The writer asked the channel for a message and it had none: whatever
  /// it gave before is wholly written (a chunk stream is asked only between
  /// messages). Read under the owner's lock.
  bool drained(SendChannel& channel) {
    auto it = contexts_.find(&channel);
    return it != contexts_.end() && it->second.idleAsks > 0;
  }

 private:
  struct Context {
    Link* link;
    SendChannel* channel;
    int idleAsks = 0;  ///< Under the owner's lock.
  };
  static std::unique_ptr<RtmpMessage> source(void* context, RtmpChunkStream*, int32_t) {
    auto* c = static_cast<Context*>(context);
    std::unique_ptr<RtmpMessage> m = c->channel->pop();
    {
      std::lock_guard<std::mutex> hold(c->link->owner_.lock);
      c->idleAsks = m ? 0 : c->idleAsks + 1;
    }
    c->link->owner_.notify();
    return m;
  }
  RtmpConnection& connection_;
  Owner& owner_;
  std::map<SendChannel*, Context> contexts_;
  std::map<SendChannel*, RtmpChunkStream*> streams_;
};

class ClockHost final : public media::NetStreamHost {
 public:
  int32_t now() override { return clock; }
  int32_t swfVersion() override { return 15; }
  int32_t clock = 5000;
};

/// One connection of ours to the live application with one stream on it.
struct Session {
  Owner owner;
  Sink sink{owner};
  RtmpConnection connection{owner};
  RtmpMessageQueue commands{connection, nullptr, 2};
  Link link{connection, owner};
  std::vector<std::unique_ptr<RtmpMessage>> replies;
  uint32_t stream = 0;
  /// Our stream on the connection; goes after both threads ended.
  std::unique_ptr<NetStreamCore> core;

  Session() { connection.setConnectionQueue(&commands); }
  ~Session() { stop(); }
  void stop() {
    connection.stop();
    connection.join();
  }

  /// A stream core that has the server's stream id.
  NetStreamCore& makeStream(media::NetStreamHost& host) {
    core = NetStreamCore::create(nullptr, &host, &link, nullptr, nullptr);
    core->streamId = stream;
    core->publishQueue().setStreamId(stream);
    return *core;
  }

  bool reply(double transaction, Command* out) {
    while (std::unique_ptr<RtmpMessage> m = commands.takeIncoming(kRtmpCommand)) replies.push_back(std::move(m));
    for (auto& m : replies) {
      Command c = readCommand(*m);
      if (c.name == "_result" && c.transaction == transaction) {
        *out = c;
        return true;
      }
    }
    return false;
  }

  /// connect to "live" and createStream; false on the first failure.
  bool open(uint16_t port) {
    Body c;
    c.text("connect").number(1).object({{"app", "live"}, {"tcUrl", "rtmp://127.0.0.1:" + std::to_string(port) + "/live"}});
    commands.setConnectCommand(commandMessage(c));
    if (!connection.startConnect("127.0.0.1", port, kRtmpKind, RtmpTransport::Settings{})) return false;
    Command r;
    if (!owner.waitFor([&] { return reply(1, &r) || !connection.isOpen(); }) || r.code != "NetConnection.Connect.Success")
      return false;
    Body cs;
    cs.text("createStream").number(2).null();
    commands.queueOutgoing(commandMessage(cs));
    if (!owner.waitFor([&] { return reply(2, &r) || !connection.isOpen(); }) || r.number <= 0) return false;
    stream = uint32_t(r.number);
    std::lock_guard<std::recursive_mutex> hold(owner.streamsLock);
    owner.streams[stream] = &sink;
    return true;
  }

  bool waitForCode(const std::string& code) {
    return owner.waitFor([&] { return sink.saw(code); });
  }
  bool waitForEnd() {
    return owner.waitFor([&] { return sink.ended; });
  }
  /// The codes so far and the media count, for a failure's message.
  std::string heard() {
    std::lock_guard<std::mutex> hold(owner.lock);
    std::string s;
    for (const std::string& c : sink.codes) s += c + " ";
    return s + "/ " + std::to_string(sink.media.size()) + " media";
  }
};

/// A command of the stream on its data-and-commands channel.
void sendCommand(NetStreamCore& core, const Body& body) {
  core.sendStreamMessage(core.makeStreamMessage(20, body.bytes.data(), uint32_t(body.bytes.size()), 0), 2, false);
}

/// What the stream source's publish does to the core (the dispatcher then
/// sends "publish" to the server).
bool publish(Session& session, NetStreamCore& core, const std::string& name, uint32_t bufferMs) {
  core.streamMode = 1;
  core.bufferTimeMs = bufferMs;
  core.applyBufferTime(/*flush=*/true);
  Body p;
  p.text("publish").number(0).null().text(name).text("live");
  sendCommand(core, p);
  return session.waitForCode("NetStream.Publish.Start");
}

/// Publishes every tag through the producer entry, each taken by the sender
/// before the next goes (a camera's pace, not a burst the drop policy cuts).
bool publishTags(Session& session, NetStreamCore& core, const std::vector<std::unique_ptr<RtmpMessage>>& tags) {
  for (const auto& tag : tags) {
    const int32_t channel = tag->type() == kRtmpAudio ? 0 : 1;
    core.sendStreamMessage(tag->clone(), channel, true);
    const bool taken = session.owner.waitFor([&] {
      return core.sendChannels[channel].count() == 0 && core.publishQueue().duration() == 0;
    });
    if (!taken) return false;
  }
  return true;
}

/// closeStream once every media message is wholly written (else it may
/// overtake the last one, cut in chunks on its own stream), then until the
/// sender took it: the server unpublishes.
bool endPublishing(Session& session, NetStreamCore& core) {
  if (!session.owner.waitFor([&] {
        return session.link.drained(core.sendChannels[0]) && session.link.drained(core.sendChannels[1]);
      }))
    return false;
  Body c;
  c.text("closeStream").number(0).null();
  sendCommand(core, c);
  return session.owner.waitFor([&] { return core.sendChannels[2].count() == 0; });
}

/// The same audio and the same video, each in order (a live server may put
/// an audio and a video message of one time either way round).
void expectSameMedia(const std::vector<std::unique_ptr<RtmpMessage>>& got,
                     const std::vector<std::unique_ptr<RtmpMessage>>& sent) {
  ASSERT_EQ(got.size(), sent.size());
  // A live server starts the subscriber's clock where it joined.
  const int64_t shift = int64_t(got[0]->timestamp()) - int64_t(sent[0]->timestamp());
  for (uint8_t type : {uint8_t(kRtmpAudio), uint8_t(kRtmpVideo)}) {
    std::vector<const RtmpMessage*> a, b;
    for (const auto& m : got) if (m->type() == type) a.push_back(m.get());
    for (const auto& m : sent) if (m->type() == type) b.push_back(m.get());
    std::string times;
    for (size_t i = 0; i < a.size() && i < 12; ++i) times += std::to_string(a[i]->timestamp()) + "/" + std::to_string(b[i]->timestamp()) + " ";
    ASSERT_EQ(a.size(), b.size()) << int(type);
    SCOPED_TRACE(times);
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(int64_t(a[i]->timestamp()) - shift, int64_t(b[i]->timestamp())) << int(type) << " " << i;
      ASSERT_EQ(a[i]->dataSize(), b[i]->dataSize()) << int(type) << " " << i;
      ASSERT_EQ(std::memcmp(a[i]->payload(), b[i]->payload(), a[i]->dataSize()), 0) << int(type) << " " << i;
    }
  }
}

// ---- Tests --------------------------------------------------------------------

/// Buffer time 0 (the send channels) and 10 s (the publish queue).
class PublishToOutsideSubscriber : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PublishToOutsideSubscriber, WhatWePublishDecodesFrameForFrameWithOurMetadata) {
  qz::test::TestHeap heap;
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string clip = makeLiveClip(nginx.folder());
  ASSERT_FALSE(clip.empty());
  const std::vector<std::unique_ptr<RtmpMessage>> tags = mediaTagsOf(clip);
  ASSERT_GT(tags.size(), 40u);

  // ffmpeg subscribes first, so it decodes the stream from its first frame:
  // the hash of every picture and sound block, and the stream's metadata.
  const std::string hashes = nginx.folder() + "/live.md5";
  const std::string meta = nginx.folder() + "/meta.txt";
  qz::test::PeerProcess subscriber({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", nginx.url("x"), "-f",
                                    "framemd5", hashes, "-f", "ffmetadata", meta},
                                   "", 0);
  ASSERT_TRUE(nginx.waitForLog("play: name='x'")) << nginx.log();

  ClockHost host;
  Session session;
  ASSERT_TRUE(session.open(nginx.port())) << rtmpChunkErrorText(session.connection.readerError());
  NetStreamCore* core = &session.makeStream(host);
  ASSERT_TRUE(publish(session, *core, "x", GetParam())) << nginx.log();
  EXPECT_EQ(core->bufferTimeMs, GetParam());
  EXPECT_EQ(core->publishQueue().isActive(), GetParam() != 0);

  // NetStream.send's body: the server keeps it as the stream's metadata.
  Body metaData;
  metaData.text("@setDataFrame").text("onMetaData").object({{"width", "#320"}, {"height", "#240"}, {"framerate", "#25"}});
  core->sendDataMessage(metaData.bytes.data(), uint32_t(metaData.bytes.size()));
  ASSERT_TRUE(publishTags(session, *core, tags));
  ASSERT_TRUE(endPublishing(session, *core));
  // The server's UnpublishNotify ends ffmpeg's input; it decoded without a word.
  EXPECT_EQ(subscriber.waitExit(30), 0);
  (void)subscriber.waitForLine("\x01", 1000);  // the rest of its error output, up to its end
  EXPECT_EQ(subscriber.log(), "");
  session.stop();

  const std::vector<std::string> theirs = hashLines(hashes);
  const std::vector<std::string> original = frameHashes(clip);
  ASSERT_GT(original.size(), 40u);
  EXPECT_EQ(theirs, original);
  const std::string metaText = readFile(meta);
  EXPECT_NE(metaText.find("displayWidth=320"), std::string::npos) << metaText;
  EXPECT_NE(metaText.find("displayHeight=240"), std::string::npos) << metaText;
  EXPECT_NE(metaText.find("fps=25"), std::string::npos) << metaText;
}

INSTANTIATE_TEST_SUITE_P(BufferTimes, PublishToOutsideSubscriber, ::testing::Values(0u, 10000u));

TEST(RtmpPublishTest, AnOutsidePublisherReachesOurStreamTagForTagAndItsEngine) {
  qz::test::TestHeap heap;
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string clip = makeLiveClip(nginx.folder());
  ASSERT_FALSE(clip.empty());
  const std::vector<std::unique_ptr<RtmpMessage>> tags = mediaTagsOf(clip);

  // Our stream plays with a small buffer into an engine that keeps what it is given.
  media::netstream_test::TestHost host;
  media::netstream_test::RecordingOwner owner;
  Session session;
  ASSERT_TRUE(session.open(nginx.port()));
  session.core = NetStreamCore::create(nullptr, &host, &session.link, &owner, nullptr);
  NetStreamCore& c = *session.core;
  c.streamId = session.stream;
  c.bufferTimeMs = 100;
  c.applyBufferTime(/*flush=*/true);
  c.streamMode = 2;
  c.restartRequested = 1;
  c.resyncRequested = 1;
  c.clearPlaybackPositions(true);
  session.sink.player = &c;
  Body play;
  play.text("play").number(0).null().text("y");
  sendCommand(c, play);
  ASSERT_TRUE(session.waitForCode("NetStream.Play.Start")) << nginx.log();
  // What the server's Play.Start does to a stream (its script object hears it).
  c.playStarted = true;

  const std::string run = "timeout 30 ffmpeg -nostdin -loglevel error -re -i '" + clip +
                          "' -c copy -f flv " + nginx.url("y");
  EXPECT_EQ(std::system(run.c_str()), 0);
  ASSERT_TRUE(session.waitForCode("NetStream.Play.UnpublishNotify")) << session.heard();
  {
    std::lock_guard<std::mutex> hold(session.owner.lock);
    expectSameMedia(session.sink.media, tags);
  }
  // The engine opens with the clip's codecs and is handed every message.
  for (int i = 0; i < 5 && !c.engine; ++i) {
    host.clock += 40;
    (void)c.service();
  }
  ASSERT_NE(host.lastEngine, nullptr);
  EXPECT_EQ(host.lastEngine->opened.videoCodec, 2);
  EXPECT_EQ(host.lastEngine->opened.audioCodec, 16);
  media::netstream_test::FakeEngine* engine = host.lastEngine;
  EXPECT_TRUE(engine->waitUntil([&] {
    ScopedCriticalSection holdQueue(c.playQueue().lock);
    return !c.playQueue().head(media::MessageChannel::kAudio) && !c.playQueue().head(media::MessageChannel::kVideo);
  }));
  session.stop();
  // Every message, besides what the feeder adds of its own (a leading sound marker).
  EXPECT_GE(engine->submitted, int(tags.size()));
  EXPECT_LE(engine->submitted, int(tags.size()) + 1);
}

TEST(RtmpPublishTest, ASecondConnectionOfOursPlaysWhatTheFirstPublishes) {
  qz::test::TestHeap heap;
  NginxLive nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string clip = makeLiveClip(nginx.folder());
  ASSERT_FALSE(clip.empty());
  const std::vector<std::unique_ptr<RtmpMessage>> tags = mediaTagsOf(clip);

  ClockHost host;
  Session viewer;
  ASSERT_TRUE(viewer.open(nginx.port()));
  Body play;
  play.text("play").number(0).null().text("z");
  sendCommand(viewer.makeStream(host), play);
  ASSERT_TRUE(viewer.waitForCode("NetStream.Play.Start"));

  Session publisherSession;
  ASSERT_TRUE(publisherSession.open(nginx.port()));
  NetStreamCore& publishing = publisherSession.makeStream(host);
  ASSERT_TRUE(publish(publisherSession, publishing, "z", 4000));
  ASSERT_TRUE(publishTags(publisherSession, publishing, tags));
  ASSERT_TRUE(endPublishing(publisherSession, publishing));
  ASSERT_TRUE(viewer.waitForEnd()) << viewer.heard() << nginx.log();
  std::lock_guard<std::mutex> hold(viewer.owner.lock);
  expectSameMedia(viewer.sink.media, tags);
}

}  // namespace
}  // namespace qz::net::publish_test
