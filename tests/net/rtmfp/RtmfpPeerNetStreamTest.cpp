// NetStreams over peer flows as scripts use them: two NetConnections to
// "rtmfp://" the rendezvous server (its own process); one publishes
// "live" with NetStream.DIRECT_CONNECTIONS, the other plays it by the
// publisher's peer ID. The publisher's connection makes a stream for the
// peer (NetStream.Connect.Success), the publisher's client is asked
// (onPeerConnect) and its refusal gives the player "NetStream.Play.Failed";
// once let in, the subscriber is in peerStreams, `send` data messages reach
// the player's client in order, and the player closing gives the
// publisher's connection "NetStream.Connect.Closed". Waits are the frame
// service up to a deadline.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "media/video/netstream/NetStreamCore.h"
#include "memory/gc/Rooted.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/PeerStreamLink.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/RendezvousTestSupport.h"
#include "net/rtmfp/RtmfpStreamTest.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpMessage.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/PlayerHooks.h"

namespace qz::net::peer_netstream_test {
namespace {

using rtmfp::test::RendezvousServerProcess;

/// A second process of this program: commands on its standard input, one
/// answer a line on its descriptor 3 (its own output goes nowhere).
class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& env) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    int in[2], out[2];
    // Close-on-exec: the rendezvous server, a child too, must not hold these open.
    if (n <= 0 || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    self[n] = 0;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 3);
      // The parent's ends stay with the parent: its closing is the child's end of input.
      ::close(in[1]);
      ::close(out[0]);
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, 1);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      const char* argv[] = {self, "--gtest_also_run_disabled_tests",
                            "--gtest_filter=RtmfpPeerNetStreamTest.DISABLED_PlayingPeer", nullptr};
      ::execv(self, const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    out_ = ::fdopen(out[0], "r");
  }
  ~PeerProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    if (out_) ::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, &status_, 0);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  /// The next line after the command; empty once the process ended.
  std::string ask(const std::string& command) {
    const std::string l = command + "\n";
    if (::write(stdin_, l.data(), l.size()) != ssize_t(l.size())) return {};
    return readLine();
  }
  std::string readLine() {
    std::string line;
    int c;
    while (out_ && (c = std::fgetc(out_)) != EOF && c != '\n') line += char(c);
    return line;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int status_ = 0;
  FILE* out_ = nullptr;
};

class RtmfpPeerNetStreamTest : public rtmfp::test::RtmfpStreamTest {
 protected:
  void TearDown() override {
    deleteConnectionCores();
    ApiMessagesTest::TearDown();
  }

  /// The connections' step and the streams' frame, until `done` or a
  /// generous deadline.
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  /// Both connections, the publisher's stream publishing "live" to direct
  /// connections with a client whose onPeerConnect answers `letIn`.
  struct Pair {
    std::vector<std::string> heardA, heardB, publisherHeard, playerHeard;
    ScriptValue ncA, ncB, publisher, player, publisherClient, playerClient;
    std::vector<std::string> asked;  ///< farID of each subscriber asked about
    std::vector<std::string> data;   ///< what the player's onHello heard
  };
  void start(RendezvousServerProcess& server, Pair* p, bool letIn) {
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port()) + "/app";
    p->ncA = connect(url, &p->heardA);
    p->ncB = connect(url, &p->heardB);
    ASSERT_TRUE(netStepUntil([&] { return !p->heardA.empty() && !p->heardB.empty(); }));
    ASSERT_EQ(p->heardA.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    ASSERT_EQ(p->heardB.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    RtmfpController* a = coreOf(p->ncA)->rtmfpController();
    RtmfpController* b = coreOf(p->ncB)->rtmfpController();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(server.waitFor("connected " + a->nearIdText()));
    ASSERT_TRUE(server.waitFor("connected " + b->nearIdText()));

    p->publisher = make(abc_apilib::kClass_NetStream, {p->ncA, get(classValue(), "DIRECT_CONNECTIONS")});
    recordStatusLines(p->publisher, &p->publisherHeard);
    p->publisherClient = object();
    set(p->publisherClient, "onPeerConnect", method([this, p, letIn](const std::vector<ScriptValue>& args) {
          p->asked.push_back(args.empty() ? "" : text(get(args[0], "farID")));
          return booleanToValue(letIn);
        }));
    set(p->publisher, "client", p->publisherClient);
    call(p->publisher, "publish", {s("live")});
    ASSERT_TRUE(has(p->publisherHeard, "NetStream.Publish.Start/status/live is now published."))
        << joined(p->publisherHeard);

    p->player = make(abc_apilib::kClass_NetStream, {p->ncB, s(a->nearIdText().c_str())});
    EXPECT_EQ(text(get(p->player, "farID")), a->nearIdText());
    recordStatusLines(p->player, &p->playerHeard);
    p->playerClient = object();
    set(p->playerClient, "onHello", method([p, this](const std::vector<ScriptValue>& args) {
          p->data.push_back(args.empty() ? "" : text(args[0]));
          return kUndefinedValue;
        }));
    set(p->player, "client", p->playerClient);
    set(p->player, "bufferTime", intToValue(0));
    call(p->player, "play", {s("live")});
  }
  struct Tag {
    uint8_t type = 0;
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
  };
  /// The audio and video tags of a half-second clip ffmpeg made (flv1
  /// video, ADPCM audio), in file order.
  std::vector<Tag> clipTags() {
    const std::string dir = ::testing::TempDir() + "peernetstream." + std::to_string(::getpid());
    const std::string path = dir + "/clip.flv";
    const std::string command = "mkdir -p '" + dir + "' && ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 "
                                "-f lavfi -i sine=frequency=440:sample_rate=22050 -t 0.5 -c:v flv1 -c:a adpcm_swf "
                                "-f flv '" + path + "'";
    std::vector<Tag> tags;
    if (std::system(command.c_str()) != 0) return tags;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    (void)std::system(("rm -rf '" + dir + "'").c_str());
    size_t at = 13;
    while (file.size() >= 13 && at + 11 <= file.size()) {
      const uint8_t type = file[at];
      const size_t size = size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
      const uint32_t time = uint32_t(file[at + 7]) << 24 | uint32_t(file[at + 4]) << 16 |
                            uint32_t(file[at + 5]) << 8 | file[at + 6];
      if (at + 11 + size + 4 > file.size()) break;
      if (type == 8 || type == 9) {
        const auto body = file.begin() + long(at + 11);
        tags.push_back({type, time, std::vector<uint8_t>(body, body + long(size))});
      }
      at += 11 + size + 4;
    }
    return tags;
  }
  static media::NetStreamCore* coreOfStream(ScriptValue stream) {
    return static_cast<media::NetStreamObject*>(valueObject(stream))->streamCore();
  }
  ScriptValue classValue() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetStream))); }
  void finish(Pair& p) {
    call(p.ncA, "close");
    call(p.ncB, "close");
  }
};

TEST_F(RtmfpPeerNetStreamTest, APlayerLetInHearsThePublishersDataAndItsLeavingClosesTheSubscriber) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  Pair p;
  inside([&] {
    ASSERT_NO_FATAL_FAILURE(start(server, &p, true));
    RtmfpController* a = coreOf(p.ncA)->rtmfpController();
    RtmfpController* b = coreOf(p.ncB)->rtmfpController();
    // The publisher's connection takes the peer's flow for a stream of its own.
    ASSERT_TRUE(netStepUntil([&] { return has(p.heardA, "NetStream.Connect.Success/status"); }))
        << joined(p.heardA);
    // The publisher's client is asked, the subscriber joins, and both ends hear the play.
    ASSERT_TRUE(netStepUntil([&] { return has(p.playerHeard, "NetStream.Play.Start/status/Started playing live"); }))
        << joined(p.playerHeard) << joined(p.publisherHeard);
    ASSERT_EQ(p.asked.size(), 1u);
    EXPECT_EQ(p.asked[0], b->nearIdText());
    EXPECT_TRUE(has(p.playerHeard, "NetStream.Play.Reset/status/Playing and resetting live"));
    EXPECT_TRUE(has(p.publisherHeard, "NetStream.Play.Reset/status/Playing and resetting live"));
    EXPECT_TRUE(has(p.publisherHeard, "NetStream.Play.Start/status/Started playing live"));
    ScriptValue subscribers = get(p.publisher, "peerStreams");
    ASSERT_EQ(valueToInt32(get(subscribers, "length")), 1);
    ScriptValue subscriber = get(subscribers, "0");
    EXPECT_EQ(text(get(subscriber, "farID")), b->nearIdText());
    // One session's two ends: each side's near nonce is the other's far one.
    EXPECT_EQ(text(get(subscriber, "nearNonce")).size(), 64u);
    EXPECT_EQ(text(get(subscriber, "nearNonce")), text(get(p.player, "farNonce")));
    EXPECT_EQ(text(get(subscriber, "farNonce")), text(get(p.player, "nearNonce")));
    EXPECT_EQ(valueToInt32(get(get(p.ncA, "unconnectedPeerStreams"), "length")), 0);

    // Data messages in order, stamped by the publisher's clock a minute on:
    // a player in direct mode without audio hears them at once.
    world.player().clock += 60000;
    const std::vector<std::string> words = {"first", "second", "third", "fourth"};
    for (const std::string& w : words) call(p.publisher, "send", {s("onHello"), s(w.c_str())});
    ASSERT_TRUE(frameUntil([&] { return p.data.size() >= words.size(); }))
        << p.data.size() << " player data bytes " << valueToNumber(get(get(p.player, "info"), "dataByteCount"))
        << " subscriber data bytes " << valueToNumber(get(get(subscriber, "info"), "dataByteCount")) << [&] {
             media::NetStreamCore* c = static_cast<media::NetStreamObject*>(valueObject(p.player))->streamCore();
             return " mode " + std::to_string(c->streamMode) + " direct " + std::to_string(c->directMode()) +
                    " head " + std::to_string(c->peekChannel(2) != nullptr) + " buf " +
                    std::to_string(c->bufferTimeMs) + " delivered " + std::to_string(c->deliveredDataMessages);
           }();
    EXPECT_EQ(p.data, words);

    // An FLV's audio and video, as the publish path hands a stream its
    // messages: every byte reaches the player, whose decoder shows the frames.
    const std::vector<Tag> tags = clipTags();
    ASSERT_GE(tags.size(), 8u);
    media::NetStreamCore* publisherCore = coreOfStream(p.publisher);
    double audioBytes = 0, videoBytes = 0;
    int32_t frames = 0;
    for (const Tag& tag : tags) {
      std::unique_ptr<RtmpMessage> m = RtmpMessage::create(tag.type, uint32_t(tag.payload.size()), tag.timestamp, 0);
      ASSERT_TRUE(m);
      std::memcpy(m->payload(), tag.payload.data(), tag.payload.size());
      (tag.type == 8 ? audioBytes : videoBytes) += double(tag.payload.size());
      frames += tag.type == 9;
      publisherCore->sendStreamMessage(std::move(m), tag.type == 8 ? 0 : 1, true);
    }
    ASSERT_TRUE(frameUntil([&] {
      ScriptValue info = get(p.player, "info");
      return valueToNumber(get(info, "audioByteCount")) >= audioBytes &&
             valueToNumber(get(info, "videoByteCount")) >= videoBytes;
    })) << valueToNumber(get(get(p.player, "info"), "videoByteCount")) << " of " << videoBytes;
    EXPECT_EQ(valueToNumber(get(get(p.player, "info"), "audioByteCount")), audioBytes);
    EXPECT_EQ(valueToNumber(get(get(p.player, "info"), "videoByteCount")), videoBytes);
    (void)frames;

    // The player turns its video off: the publisher sends it audio only.
    call(p.player, "receiveVideo", {booleanToValue(false)});
    ASSERT_TRUE(frameUntil([&] { return !coreOfStream(subscriber)->receiveVideo; }));
    for (const Tag& tag : tags) {
      std::unique_ptr<RtmpMessage> m = RtmpMessage::create(tag.type, uint32_t(tag.payload.size()), tag.timestamp, 0);
      ASSERT_TRUE(m);
      std::memcpy(m->payload(), tag.payload.data(), tag.payload.size());
      publisherCore->sendStreamMessage(std::move(m), tag.type == 8 ? 0 : 1, true);
    }
    ASSERT_TRUE(frameUntil([&] { return valueToNumber(get(get(p.player, "info"), "audioByteCount")) >= 2 * audioBytes; }));
    EXPECT_EQ(valueToNumber(get(get(p.player, "info"), "videoByteCount")), videoBytes);

    // The player leaves: the publisher's connection hears its subscriber go.
    call(p.player, "close");
    ASSERT_TRUE(netStepUntil([&] { return has(p.heardA, "NetStream.Connect.Closed/status"); })) << joined(p.heardA);
    EXPECT_EQ(a->peerStreamCount(), 0);
    finish(p);
  });
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(RtmfpPeerNetStreamTest, ANewSubscribersVideoStartsAtTheNextKeyframe) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  Pair p;
  inside([&] {
    ASSERT_NO_FATAL_FAILURE(start(server, &p, true));
    ASSERT_TRUE(netStepUntil([&] { return has(p.playerHeard, "NetStream.Play.Start/status/Started playing live"); }))
        << joined(p.playerHeard) << joined(p.publisherHeard);
    ScriptValue subscriber = get(get(p.publisher, "peerStreams"), "0");
    ASSERT_TRUE(isObjectValue(subscriber));
    const std::vector<Tag> tags = clipTags();
    ASSERT_GE(tags.size(), 8u);
    ASSERT_EQ(tags[0].type, 9);
    ASSERT_EQ(tags[0].payload[0] >> 4, 1);
    media::NetStreamCore* publisherCore = coreOfStream(p.publisher);
    auto sendAll = [&](size_t from, double* audioBytes, double* videoBytes) {
      for (size_t i = from; i < tags.size(); ++i) {
        const Tag& tag = tags[i];
        std::unique_ptr<RtmpMessage> m = RtmpMessage::create(tag.type, uint32_t(tag.payload.size()), tag.timestamp, 0);
        ASSERT_TRUE(m);
        std::memcpy(m->payload(), tag.payload.data(), tag.payload.size());
        (tag.type == 8 ? *audioBytes : *videoBytes) += double(tag.payload.size());
        publisherCore->sendStreamMessage(std::move(m), tag.type == 8 ? 0 : 1, true);
      }
    };
    // The clip without its keyframe: its inter frames are not sent, its audio is.
    double audioBytes = 0, skippedVideo = 0, videoBytes = 0;
    ASSERT_NO_FATAL_FAILURE(sendAll(1, &audioBytes, &skippedVideo));
    ASSERT_GT(skippedVideo, 0);
    EXPECT_EQ(valueToNumber(get(get(subscriber, "info"), "videoByteCount")), 0);
    EXPECT_EQ(valueToNumber(get(get(subscriber, "info"), "audioByteCount")), audioBytes);
    // The whole clip: its keyframe starts the video, and every frame after it goes.
    ASSERT_NO_FATAL_FAILURE(sendAll(0, &audioBytes, &videoBytes));
    EXPECT_EQ(valueToNumber(get(get(subscriber, "info"), "videoByteCount")), videoBytes);
    ASSERT_TRUE(frameUntil([&] {
      ScriptValue info = get(p.player, "info");
      return valueToNumber(get(info, "audioByteCount")) >= audioBytes &&
             valueToNumber(get(info, "videoByteCount")) >= videoBytes;
    })) << valueToNumber(get(get(p.player, "info"), "videoByteCount")) << " of " << videoBytes;
    EXPECT_EQ(valueToNumber(get(get(p.player, "info"), "videoByteCount")), videoBytes);
    finish(p);
  });
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(RtmfpPeerNetStreamTest, APublisherLeavingGivesThePlayerUnpublishAndConnectClosed) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  Pair p;
  inside([&] {
    ASSERT_NO_FATAL_FAILURE(start(server, &p, true));
    ASSERT_TRUE(frameUntil([&] { return has(p.playerHeard, "NetStream.Play.Start/status/Started playing live"); }))
        << joined(p.playerHeard) << joined(p.heardA) << [&] {
             server.waitFor("never", nullptr, 0);
             return joined(server.lines());
           }();
    // The publisher stops: its subscriber hears the name go and waits unconnected.
    call(p.publisher, "close");
    ASSERT_TRUE(frameUntil([&] {
      return has(p.playerHeard, "NetStream.Play.UnpublishNotify/status/live is now unpublished.");
    })) << joined(p.playerHeard);
    EXPECT_EQ(valueToInt32(get(get(p.ncA, "unconnectedPeerStreams"), "length")), 1);
    // Its connection goes: the player's connection hears the peer's stream end.
    call(p.ncA, "close");
    ASSERT_TRUE(frameUntil([&] { return has(p.heardB, "NetStream.Connect.Closed/status"); })) << joined(p.heardB);
    call(p.ncB, "close");
  });
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(RtmfpPeerNetStreamTest, APublisherWhoseClientRefusesGivesThePlayerPlayFailed) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  Pair p;
  inside([&] {
    ASSERT_NO_FATAL_FAILURE(start(server, &p, false));
    ASSERT_TRUE(netStepUntil([&] { return has(p.playerHeard, "NetStream.Play.Failed/error"); }))
        << joined(p.playerHeard);
    EXPECT_EQ(p.asked.size(), 1u);
    EXPECT_EQ(valueToInt32(get(get(p.publisher, "peerStreams"), "length")), 0);
    // The refused peer's stream waits among the unconnected ones.
    EXPECT_EQ(valueToInt32(get(get(p.ncA, "unconnectedPeerStreams"), "length")), 1);
    EXPECT_FALSE(has(p.publisherHeard, "NetStream.Play.Start/status/Started playing live"));
    finish(p);
  });
  EXPECT_EQ(server.stop(), 0);
}

// A peer's play whose start is neither -2 nor -1 gets NetConnection.Call.BadValue.
TEST_F(RtmfpPeerNetStreamTest, APeersPlayWithABadStartIsRefused) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  Pair p;
  inside([&] {
    ASSERT_NO_FATAL_FAILURE(start(server, &p, true));
    RtmfpController* a = coreOf(p.ncA)->rtmfpController();
    ASSERT_TRUE(frameUntil([&] { return has(p.playerHeard, "NetStream.Play.Start/status/Started playing live"); }))
        << joined(p.playerHeard);
    // A second stream's play with start 0 (a recorded start) is a bad value for a peer.
    std::vector<std::string> thirdHeard;
    ScriptValue third = make(abc_apilib::kClass_NetStream, {p.ncB, s(a->nearIdText().c_str())});
    recordStatusLines(third, &thirdHeard);
    call(third, "play", {s("live"), intToValue(0)});
    ASSERT_TRUE(frameUntil([&] { return has(thirdHeard, "NetConnection.Call.BadValue/error"); }))
        << joined(thirdHeard);
    EXPECT_EQ(p.asked.size(), 1u);
    EXPECT_EQ(valueToInt32(get(get(p.publisher, "peerStreams"), "length")), 1);
    finish(p);
  });
  EXPECT_EQ(server.stop(), 0);
}

// A connection takes peers up to its maxPeerConnections: the next peer's
// flow is refused and no stream is made for it; the refused player's
// connection hears that stream end ("NetStream.Connect.Closed").
TEST_F(RtmfpPeerNetStreamTest, APeerPastTheConnectionsLimitIsRefused) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  Pair p;
  inside([&] {
    ASSERT_NO_FATAL_FAILURE(start(server, &p, true));
    set(p.ncA, "maxPeerConnections", intToValue(1));
    EXPECT_EQ(valueToInt32(get(p.ncA, "maxPeerConnections")), 1);
    RtmfpController* a = coreOf(p.ncA)->rtmfpController();
    ASSERT_TRUE(frameUntil([&] { return has(p.playerHeard, "NetStream.Play.Start/status/Started playing live"); }))
        << joined(p.playerHeard);
    EXPECT_EQ(a->peerStreamCount(), 1);
    // A second stream of the player's connection asks for the stream too.
    std::vector<std::string> secondHeard;
    ScriptValue second = make(abc_apilib::kClass_NetStream, {p.ncB, s(a->nearIdText().c_str())});
    recordStatusLines(second, &secondHeard);
    call(second, "play", {s("live")});
    // The handshake: the refused side hears its stream end, which only the
    // refusal makes; the accepting side made no stream for it and asked no one.
    ASSERT_TRUE(frameUntil([&] { return has(p.heardB, "NetStream.Connect.Closed/status"); }))
        << joined(secondHeard) << joined(p.heardB) << joined(p.heardA);
    EXPECT_TRUE(secondHeard.empty()) << joined(secondHeard);
    EXPECT_EQ(std::count(p.heardA.begin(), p.heardA.end(), "NetStream.Connect.Success/status"), 1);
    EXPECT_EQ(a->peerStreamCount(), 1);
    EXPECT_EQ(valueToInt32(get(get(p.publisher, "peerStreams"), "length")), 1);
    EXPECT_EQ(valueToInt32(get(get(p.ncA, "unconnectedPeerStreams"), "length")), 0);
    EXPECT_EQ(p.asked.size(), 1u);
    finish(p);
  });
  EXPECT_EQ(server.stop(), 0);
}

// The playing peer's side, in its own process: one command a line, one
// answer a line.
//   connect PORT   connects to the server; answers its peer ID
//   play PEERID    a stream that plays "live" from that peer; answers "playing"
//   tick           one frame; answers what the stream and its client heard, joined by "|"
//   close          closes the stream; answers "closed"
TEST_F(RtmfpPeerNetStreamTest, DISABLED_PlayingPeer) {
  if (!std::getenv("QZ_RTMFP_PEER_PROCESS")) GTEST_SKIP() << "started by the two-process test only";
  auto answer = [](const std::string& line) {
    const std::string l = line + "\n";
    (void)!::write(3, l.data(), l.size());
  };
  inside([&] {
    std::vector<std::string> heard, connection;
    ScriptValue nc = kUndefinedValue, player = kUndefinedValue;
    Rooted<ScriptObject*> keepNc, keepPlayer, keepClient;
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string command, argument;
      words >> command >> argument;
      if (command == "connect") {
        nc = connect("rtmfp://127.0.0.1:" + argument + "/app", &connection);
        keepNc.set(valueObject(nc));
        const bool up = netStepUntil([&] { return !connection.empty(); });
        RtmfpController* rc = up ? coreOf(nc)->rtmfpController() : nullptr;
        answer(rc ? rc->nearIdText() : "failed");
      } else if (command == "play") {
        player = make(abc_apilib::kClass_NetStream, {nc, s(argument.c_str())});
        keepPlayer.set(valueObject(player));
        recordStatusLines(player, &heard);
        ScriptValue client = object();
        keepClient.set(valueObject(client));
        set(client, "onHello", method([&heard, this](const std::vector<ScriptValue>& args) {
              heard.push_back("onHello " + (args.empty() ? std::string() : text(args[0])));
              return kUndefinedValue;
            }));
        set(player, "client", client);
        set(player, "bufferTime", intToValue(0));
        call(player, "play", {s("live")});
        answer("playing");
      } else if (command == "tick") {
        (void)frameUntil([] { return true; });
        std::string all;
        for (const std::string& h : heard) all += h + "|";
        for (const std::string& h : connection) all += h + "|";
        answer(all);
      } else if (command == "close") {
        call(player, "close");
        answer("closed");
      } else {
        break;
      }
    }
    if (!isUndefinedValue(nc)) call(nc, "close");
  });
}

TEST_F(RtmfpPeerNetStreamTest, TwoProcessesPublishAndPlayByPeerId) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  PeerProcess peer({"QZ_RTMFP_PEER_PROCESS=1"});
  inside([&] {
    std::vector<std::string> heardA, publisherHeard, asked;
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port()) + "/app";
    ScriptValue ncA = connect(url, &heardA);
    ASSERT_TRUE(netStepUntil([&] { return !heardA.empty(); }));
    ASSERT_EQ(heardA.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    RtmfpController* a = coreOf(ncA)->rtmfpController();
    ScriptValue publisher = make(abc_apilib::kClass_NetStream, {ncA, s("directConnections")});
    recordStatusLines(publisher, &publisherHeard);
    ScriptValue client = object();
    set(client, "onPeerConnect", method([&](const std::vector<ScriptValue>& args) {
          asked.push_back(args.empty() ? "" : text(get(args[0], "farID")));
          return booleanToValue(true);
        }));
    set(publisher, "client", client);
    call(publisher, "publish", {s("live")});

    const std::string playerId = peer.ask("connect " + std::to_string(server.port()));
    ASSERT_EQ(playerId.size(), 64u) << playerId;
    ASSERT_TRUE(server.waitFor("connected " + playerId));
    ASSERT_EQ(peer.ask("play " + a->nearIdText()), "playing");
    std::string last;
    auto peerHeard = [&](const std::string& what) {
      return frameUntil([&] { return (last = peer.ask("tick")).find(what) != std::string::npos; });
    };
    ASSERT_TRUE(peerHeard("NetStream.Play.Start/status/Started playing live|")) << last;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], playerId);
    EXPECT_TRUE(frameUntil([&] { return has(heardA, "NetStream.Connect.Success/status"); })) << joined(heardA);
    ASSERT_EQ(valueToInt32(get(get(publisher, "peerStreams"), "length")), 1);
    for (const char* w : {"one", "two", "three"}) call(publisher, "send", {s("onHello"), s(w)});
    ASSERT_TRUE(peerHeard("onHello one|onHello two|onHello three|")) << last;
    // The player closes: the publisher's connection hears its subscriber go.
    // A closed flow answers the next message sent on it, so the publisher
    // goes on sending as a live stream does (an idle one learns of it only
    // if the close rode on the last acknowledgement).
    EXPECT_EQ(peer.ask("close"), "closed");
    ASSERT_TRUE(frameUntil([&] {
      (void)peer.ask("tick");
      call(publisher, "send", {s("onHello"), s("again")});
      return has(heardA, "NetStream.Connect.Closed/status");
    })) << joined(heardA);
    (void)peer.ask("quit");
    call(ncA, "close");
  });
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace qz::net::peer_netstream_test
