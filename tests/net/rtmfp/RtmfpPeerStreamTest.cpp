// Streams over peer flows between two NetConnections to "rtmfp://" the
// rendezvous server (its own process): the player's stream opens its flow to
// the publisher's peer ID, the server introduces the two, the publisher's
// connection holds the incoming flow as pending until it takes it for a
// stream (NetStream.Connect.Success), whose flows then answer on the
// player's session: data messages and the audio and video tags of an FLV
// that ffmpeg made arrive in order on the player's stream, a flow sync with
// a count of 2 when the second flow of the stream opens, and closing either
// side ends the other's flows (NetStream.Connect.Closed on the publisher).
// The streams are recording stand-ins of the media's NetStream attached to
// the connection cores. Waits are the frame service up to a deadline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "apilib_classes.h"
#include "memory/gc/Rooted.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/RendezvousTestSupport.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpConnection.h"
#include "net/rtmp/RtmpMessage.h"
#include "net/rtmp/RtmpPlayerTest.h"

namespace qz::net::peer_stream_test {
namespace {

using rtmfp::test::RendezvousServerProcess;

struct Heard {
  uint8_t type = 0;
  uint32_t timestamp = 0;
  std::vector<uint8_t> payload;
  bool operator==(const Heard& o) const { return type == o.type && timestamp == o.timestamp && payload == o.payload; }
};

/// A stream of a connection that keeps what reaches it (from the network
/// thread, under its lock).
class RecordingStream final : public NetConnectionStream, public RtmpStreamSink {
 public:
  explicit RecordingStream(double serial) : serial_(serial) {}
  uint32_t id = 0;
  /// The object the connection names the stream by in its events.
  Rooted<ScriptObject*> face;

  std::vector<Heard> heard() {
    std::lock_guard<std::mutex> hold(lock_);
    return heard_;
  }

  // --- NetConnectionStream ---
  uint32_t streamId() const override { return id; }
  RtmpStreamSink* sink() override { return this; }
  double serial() const override { return serial_; }
  ScriptObject* scriptObject() const override { return face.get(); }
  legacy::LegacyObject* legacyObject() const override { return nullptr; }

  // --- RtmpStreamSink ---
  void accountMessage(uint32_t, uint8_t) override {}
  void deliverBuffered(std::unique_ptr<RtmpMessage> m) override { keep(*m); }
  void deliverData(std::unique_ptr<RtmpMessage> m) override { keep(*m); }
  void deliverAudio(std::unique_ptr<RtmpMessage> m) override { keep(*m); }
  void deliverVideo(std::unique_ptr<RtmpMessage> m) override { keep(*m); }
  void deliverOther(std::unique_ptr<RtmpMessage> m) override { keep(*m); }
  void streamBegin(bool) override {}
  void markEndOfData() override {}
  void bufferEvent(int32_t) override {}
  void positionReport(uint32_t, bool) override {}

 private:
  void keep(const RtmpMessage& m) {
    Heard h;
    h.type = m.type();
    h.timestamp = m.timestamp();
    h.payload.assign(m.payload(), m.payload() + m.dataSize());
    std::lock_guard<std::mutex> hold(lock_);
    heard_.push_back(std::move(h));
  }
  double serial_;
  std::mutex lock_;
  std::vector<Heard> heard_;
};

std::vector<uint8_t> amfString(const std::string& text) {
  std::vector<uint8_t> out = {2, uint8_t(text.size() >> 8), uint8_t(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

/// The audio and video tags of an FLV file, in file order.
std::vector<Heard> flvTags(const std::vector<uint8_t>& file) {
  std::vector<Heard> tags;
  if (file.size() < 13 || file[0] != 'F' || file[1] != 'L' || file[2] != 'V') return tags;
  size_t at = 13;
  while (at + 11 <= file.size()) {
    const uint8_t type = file[at];
    const size_t size = size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
    const uint32_t time = uint32_t(file[at + 7]) << 24 | uint32_t(file[at + 4]) << 16 | uint32_t(file[at + 5]) << 8 |
                          file[at + 6];
    if (at + 11 + size + 4 > file.size()) break;
    if (type == 8 || type == 9) {
      Heard tag;
      tag.type = type;
      tag.timestamp = time;
      tag.payload.assign(file.begin() + long(at + 11), file.begin() + long(at + 11 + size));
      tags.push_back(std::move(tag));
    }
    at += 11 + size + 4;
  }
  return tags;
}

std::unique_ptr<RtmpMessage> messageOf(const Heard& h, uint32_t streamId) {
  auto m = RtmpMessage::create(h.type, uint32_t(h.payload.size()), h.timestamp, streamId);
  if (m && !h.payload.empty()) std::memcpy(m->payload(), h.payload.data(), h.payload.size());
  return m;
}

std::vector<Heard> ofClass(const std::vector<Heard>& all, bool media) {
  std::vector<Heard> out;
  for (const Heard& h : all)
    if ((h.type == 8 || h.type == 9) == media) out.push_back(h);
  return out;
}

class RtmfpPeerStreamTest : public test_rtmp::RtmpPlayerTest {
 protected:
  void SetUp() override {
    RtmpPlayerTest::SetUp();
    dir_ = ::testing::TempDir() + "peerstream." + std::to_string(::getpid()) + "." +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string make = "mkdir -p '" + dir_ + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  void TearDown() override {
    deleteConnectionCores();
    // The stand-ins' objects go while the player lives.
    streams_.clear();
    ApiMessagesTest::TearDown();
    std::string clean = "rm -rf '" + dir_ + "'";
    (void)std::system(clean.c_str());
  }

  ScriptValue connect(const std::string& url, std::vector<std::string>* heard) {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(0));
    recordStatusLines(nc, heard);
    call(nc, "connect", {s(url.c_str())});
    return nc;
  }
  static ScriptNetConnectionCore* coreOf(ScriptValue nc) {
    return static_cast<NetConnectionObject*>(valueObject(nc))->connectionCore();
  }
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  /// A half-second clip: flv1 video and ADPCM audio, made by ffmpeg.
  std::vector<Heard> clipTags() {
    const std::string path = dir_ + "/clip.flv";
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                                "sine=frequency=440:sample_rate=22050 -t 0.5 -c:v flv1 -c:a adpcm_swf -f flv '" +
                                path + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return flvTags(bytes);
  }

  /// Both connections to the server, the player's stream asking the
  /// publisher for "live" and the publisher's taking it: what every test
  /// starts from.
  struct Pair {
    std::vector<std::string> heardA, heardB;
    ScriptValue ncA, ncB;
    RtmfpController* a = nullptr;
    RtmfpController* b = nullptr;
  };
  void connectPair(RendezvousServerProcess& server, Pair* p, RecordingStream* publisherSide,
                   RecordingStream* playerSide) {
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port()) + "/app";
    publisherSide->face.set(valueObject(object()));
    playerSide->face.set(valueObject(object()));
    p->ncA = connect(url, &p->heardA);
    p->ncB = connect(url, &p->heardB);
    // The stand-ins take the peer's flow themselves, not the connection.
    set(p->ncA, "maxPeerConnections", intToValue(0));
    ASSERT_TRUE(netStepUntil([&] { return !p->heardA.empty() && !p->heardB.empty(); }));
    ASSERT_EQ(p->heardA.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    ASSERT_EQ(p->heardB.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    p->a = coreOf(p->ncA)->rtmfpController();
    p->b = coreOf(p->ncB)->rtmfpController();
    ASSERT_TRUE(p->a && p->b);
    ASSERT_TRUE(server.waitFor("connected " + p->a->nearIdText()));
    ASSERT_TRUE(server.waitFor("connected " + p->b->nearIdText()));

    // The player's stream plays "live" from A's peer ID.
    playerSide->id = 3;
    coreOf(p->ncB)->attachStream(playerSide);
    ASSERT_TRUE(p->b->attachPeerStream(playerSide, 3, p->a->nearIdText()));
    p->b->setStreamReliability(playerSide, 1, false, true, true);
    std::vector<uint8_t> play = amfString("play");
    play.insert(play.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 5});
    const std::vector<uint8_t> name = amfString("live");
    play.insert(play.end(), name.begin(), name.end());
    playCommand_ = Heard{20, 0, play};
    // Its data flow first, written once it is bound to the session with A.
    ASSERT_TRUE(p->b->prepareStreamFlow(playerSide));
    RtmfpController::PeerStreamInfo opening;
    ASSERT_TRUE(netStepUntil([&] { return p->b->peerStreamInfo(playerSide, &opening) && opening.writableFlows == 1; }))
        << [&] {
             std::string all;
             server.waitFor("never", nullptr, 0);
             for (const std::string& line : server.lines()) all += line + "\n";
             return all;
           }();
    ASSERT_NO_FATAL_FAILURE(send(p->b, playerSide, playCommand_));

    // A holds the flow until it takes it for a stream of its own.
    std::vector<RtmfpController::PendingPeerFlow> pending;
    ASSERT_TRUE(netStepUntil([&] { return !(pending = p->a->pendingPeerFlows()).empty(); }));
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].streamId, 3u);
    EXPECT_TRUE(server.waitFor("introduced " + p->a->nearIdText()));
    coreOf(p->ncA)->attachStream(publisherSide);
    uint32_t taken = 0;
    publisherSide->id = 3;
    ASSERT_TRUE(p->a->acceptPeerStream(publisherSide, pending[0].flow, &taken));
    EXPECT_EQ(taken, 3u);
    EXPECT_TRUE(p->a->pendingPeerFlows().empty());
    p->a->setStreamReliability(publisherSide, 1, false, true, true);
    ASSERT_TRUE(netStepUntil([&] { return has(p->heardA, "NetStream.Connect.Success/status"); }));
    EXPECT_EQ(p->a->peerStreamCount(), 1);
    // The held play command comes through once the flow is taken.
    ASSERT_TRUE(netStepUntil([&] { return !publisherSide->heard().empty(); }));
    EXPECT_EQ(publisherSide->heard().front(), playCommand_);
  }
  void send(RtmfpController* controller, RecordingStream* stream, const Heard& h) {
    int32_t sent = 0;
    ASSERT_TRUE(controller->runOnNetworkThread([&] { sent = controller->sendMessage(*messageOf(h, 3), stream); }));
    ASSERT_EQ(sent, 1);
  }
  void finish(Pair& p, RecordingStream* publisherSide, RecordingStream* playerSide) {
    coreOf(p.ncA)->detachStream(publisherSide);
    coreOf(p.ncB)->detachStream(playerSide);
    call(p.ncA, "close");
    call(p.ncB, "close");
  }

  /// A stream that outlives the connection cores it may still be attached to.
  RecordingStream* newStream(double serial) {
    streams_.push_back(std::make_unique<RecordingStream>(serial));
    return streams_.back().get();
  }

  std::string dir_;
  Heard playCommand_;
  std::vector<std::unique_ptr<RecordingStream>> streams_;
};

TEST_F(RtmfpPeerStreamTest, APublishersMessagesReachThePlayerInOrderOnFlowsThatMeetBySync) {
  const std::vector<Heard> tags = clipTags();
  ASSERT_GE(tags.size(), 8u);
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  RecordingStream& publisherSide = *newStream(11);
  RecordingStream& playerSide = *newStream(12);
  Pair p;
  inside([&] {
    ASSERT_NO_FATAL_FAILURE(connectPair(server, &p, &publisherSide, &playerSide));
    // A data message first, then the clip, then a closing data message.
    std::vector<Heard> sent;
    std::vector<uint8_t> hello = amfString("onHello");
    const std::vector<uint8_t> word = amfString("first");
    hello.insert(hello.end(), word.begin(), word.end());
    sent.push_back(Heard{18, 0, hello});
    for (const Heard& tag : tags) sent.push_back(tag);
    std::vector<uint8_t> bye = amfString("onBye");
    sent.push_back(Heard{18, 500, bye});
    for (const Heard& h : sent) ASSERT_NO_FATAL_FAILURE(send(p.a, &publisherSide, h));

    ASSERT_TRUE(netStepUntil([&] { return playerSide.heard().size() >= sent.size(); }));
    const std::vector<Heard> got = playerSide.heard();
    EXPECT_EQ(got.size(), sent.size());
    // Each flow keeps its order: the data messages, and the tags of the clip.
    EXPECT_EQ(ofClass(got, false), ofClass(sent, false));
    std::vector<Heard> audio, video, gotAudio, gotVideo;
    for (const Heard& h : sent) (h.type == 8 ? audio : video).push_back(h);
    for (const Heard& h : got) (h.type == 8 ? gotAudio : gotVideo).push_back(h);
    EXPECT_EQ(gotAudio, audio);
    EXPECT_EQ(gotVideo, video);

    // The player heard the publisher's flows meet: on the data flow alone
    // when media followed data, then two flows when the first media flow
    // opened, three when the second did, and three at each later change.
    RtmfpController::PeerStreamInfo info;
    ASSERT_TRUE(p.b->peerStreamInfo(&playerSide, &info));
    ASSERT_GE(info.syncCounts.size(), 4u);
    EXPECT_EQ(info.syncCounts[0], 1u);
    EXPECT_EQ(info.syncCounts[1], 2u);
    EXPECT_EQ(info.syncCounts[2], 3u);
    for (size_t i = 2; i < info.syncCounts.size(); ++i) EXPECT_EQ(info.syncCounts[i], 3u) << i;
    EXPECT_EQ(info.lastSyncCount, 3u);
    EXPECT_EQ(info.receiveFlows, 3);
    RtmfpController::PeerStreamInfo publisher;
    ASSERT_TRUE(p.a->peerStreamInfo(&publisherSide, &publisher));
    EXPECT_EQ(publisher.openFlows, 3);
    EXPECT_TRUE(publisher.hasIncomingPeerFlow);
    EXPECT_EQ(publisher.farId, p.b->nearIdText());
    EXPECT_EQ(publisher.nearNonce.size(), 64u);
    EXPECT_EQ(info.farId, p.a->nearIdText());
    // One session's two ends: each side's near nonce is the other's far one.
    EXPECT_EQ(info.nearNonce, publisher.farNonce);
    EXPECT_EQ(info.farNonce, publisher.nearNonce);
    finish(p, &publisherSide, &playerSide);
  });
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(RtmfpPeerStreamTest, ThePlayerLeavingClosesThePublishersSubscriberAndTheReverse) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  for (bool playerLeaves : {true, false}) {
    SCOPED_TRACE(playerLeaves);
    RecordingStream& publisherSide = *newStream(21);
    RecordingStream& playerSide = *newStream(22);
    Pair p;
    inside([&] {
      ASSERT_NO_FATAL_FAILURE(connectPair(server, &p, &publisherSide, &playerSide));
      ASSERT_NO_FATAL_FAILURE(send(p.a, &publisherSide, Heard{18, 0, amfString("onHello")}));
      ASSERT_TRUE(netStepUntil([&] { return !playerSide.heard().empty(); }));
      RtmfpController::PeerStreamInfo info;
      if (playerLeaves) {
        p.b->releaseStreamFlows(&playerSide);
        ASSERT_TRUE(netStepUntil([&] { return has(p.heardA, "NetStream.Connect.Closed/status"); }));
        EXPECT_EQ(p.a->peerStreamCount(), 0);
        ASSERT_TRUE(p.a->peerStreamInfo(&publisherSide, &info));
        EXPECT_TRUE(info.peerClosed);
        EXPECT_EQ(info.openFlows, 0);
        EXPECT_FALSE(p.b->peerStreamInfo(&playerSide, &info));
      } else {
        p.a->releaseStreamFlows(&publisherSide);
        EXPECT_EQ(p.a->peerStreamCount(), 0);
        ASSERT_TRUE(netStepUntil([&] {
          return p.b->peerStreamInfo(&playerSide, &info) && info.receiveFlows == 0 && info.openFlows == 0;
        }));
        EXPECT_TRUE(info.peerClosed);
      }
      finish(p, &publisherSide, &playerSide);
    });
    deleteConnectionCores();
  }
  EXPECT_EQ(server.stop(), 0);
}

// The delivery policy of a stream's messages by kind and the stream's
// settings: speech audio (formats 4-8 and 11) by the reliable-audio integer
// and its switch, screen and AVC video (codecs 2 and 7) unless video is
// reliable, data and class 3 unless data is reliable; the rest fully reliable.
struct PolicyRow {
  uint8_t type, firstByte;
  int32_t reliableAudio;
  bool audioSwitch, reliableVideo, reliableData, partial;
};

class StreamDeliveryPolicy : public ::testing::TestWithParam<PolicyRow> {};

TEST_P(StreamDeliveryPolicy, PartialOrFull) {
  const PolicyRow& r = GetParam();
  EXPECT_EQ(RtmfpController::streamMessageIsPartial(r.type, r.firstByte, r.reliableAudio, r.audioSwitch,
                                                    r.reliableVideo, r.reliableData),
            r.partial);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamDeliveryPolicy,
    ::testing::Values(
        // Audio: Nellymoser (6) and Speex (11) follow the settings, ADPCM (1) and AAC (10) never give up.
        PolicyRow{8, 0x62, 0, false, true, true, true}, PolicyRow{8, 0x62, 1, false, false, false, false},
        PolicyRow{8, 0xb2, 2, false, true, true, true}, PolicyRow{8, 0xb2, 2, true, true, true, false},
        PolicyRow{40, 0x42, 0, false, true, true, true}, PolicyRow{8, 0x12, 0, false, false, false, false},
        PolicyRow{8, 0xaf, 0, false, false, false, false}, PolicyRow{8, 0x32, 0, false, false, false, false},
        // Video: Sorenson (2) and AVC (7) unless reliable; VP6 (4) always reliable.
        PolicyRow{9, 0x12, 1, false, false, true, true}, PolicyRow{9, 0x17, 1, false, false, true, true},
        PolicyRow{41, 0x27, 1, false, true, false, false}, PolicyRow{9, 0x14, 1, false, false, false, false},
        // Data, commands and class 3 unless data is reliable.
        PolicyRow{18, 0x02, 1, false, false, false, true}, PolicyRow{20, 0x02, 1, false, false, true, false},
        PolicyRow{23, 0x00, 1, false, false, false, true}, PolicyRow{15, 0x00, 1, false, true, true, false}));

}  // namespace
}  // namespace qz::net::peer_stream_test
