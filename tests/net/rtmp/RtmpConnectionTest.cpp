// The connection's two threads against real servers on the loopback: nginx's
// RTMP module plays a VOD clip whose messages must reach the stream's sink
// in the order and with the bytes rtmpdump receives from the same server,
// directly over TCP and through an RTMPT gateway (rtmpt_gateway.py, written
// from the tunnel's message layouts, bridging to the same nginx); a server
// that ends mid-play ends both threads by themselves; hostile tunnel
// replies end the connection with an error that says what was wrong. Waits
// are condition variables and thread joins, never sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "net/rtmp/NginxVod.h"
#include "net/rtmp/RtmpConnection.h"
#include "net/rtmp/RtmpPlayClient.h"
#include "net/rtmp/RtmptTunnel.h"

namespace qz::net {
namespace {

using test_rtmp::mediaTagsOf;
using test_rtmp::NginxVod;

// ---- The NetConnection's and the NetStream's shares, recording -------------

using Owner = test_rtmp::PlayOwner;
using Sink = test_rtmp::PlaySink;

// ---- One play of the clip through a connection ------------------------------

/// connect to "vod", createStream, play "clip.flv" over the transport `kind`.
struct Play : test_rtmp::RtmpPlay {
  bool start(const std::string& host, uint16_t port, int32_t kind) {
    return RtmpPlay::start(host, port, "vod", "clip.flv", 2000, {}, kind);
  }
};

std::vector<std::unique_ptr<RtmpMessage>> rtmpdumpReference(const NginxVod& nginx) {
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(nginx.port()) + "/vod/clip.flv";
  const std::string dump = "rtmpdump -q -r '" + url + "' -o '" + nginx.folder() + "/out.flv' </dev/null";
  (void)std::system(dump.c_str());  // 2 tells that no duration was announced: the file is whole
  return mediaTagsOf(nginx.folder() + "/out.flv");
}

void expectSameTags(const std::vector<std::unique_ptr<RtmpMessage>>& ours,
                    const std::vector<std::unique_ptr<RtmpMessage>>& reference, uint32_t stream) {
  ASSERT_EQ(ours.size(), reference.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    const RtmpMessage& a = *ours[i];
    const RtmpMessage& b = *reference[i];
    ASSERT_EQ(a.type(), b.type()) << i;
    ASSERT_EQ(a.timestamp(), b.timestamp()) << i;
    ASSERT_EQ(a.dataSize(), b.dataSize()) << i;
    ASSERT_EQ(std::memcmp(a.payload(), b.payload(), a.dataSize()), 0) << i;
    ASSERT_EQ(a.streamId(), stream) << i;
  }
}

class Gateway {
 public:
  Gateway(const std::string& folder, uint16_t upstream, const std::vector<std::string>& extra = {}) {
    // A free port stays free only until somebody binds it: another is tried
    // when the gateway could not listen.
    for (int attempt = 0; attempt < 3 && !ready(); ++attempt) {
      port_ = test::freeLoopbackPort();
      log_ = folder + "/gateway-" + std::to_string(port_) + ".log";
      std::vector<std::string> argv = {"/usr/bin/python3", QZ_RTMPT_GATEWAY, "--port", std::to_string(port_),
                                        "--log", log_};
      if (upstream) argv.insert(argv.end(), {"--upstream", std::to_string(upstream)});
      argv.insert(argv.end(), extra.begin(), extra.end());
      server_ = std::make_unique<test::PeerProcess>(argv, "listening");
      if (!ready() && server_->log().find("in use") == std::string::npos) break;
    }
  }
  bool ready() const { return server_ && server_->ready(); }
  uint16_t port() const { return port_; }
  /// The request paths it saw, in order.
  std::vector<std::string> paths() const {
    std::ifstream in(log_);
    std::vector<std::string> out;
    std::string path, rest;
    while (in >> path && std::getline(in, rest)) out.push_back(path);
    return out;
  }

 private:
  uint16_t port_ = 0;
  std::string log_;
  std::unique_ptr<test::PeerProcess> server_;
};

// ---- Tests ----------------------------------------------------------------

TEST(RtmpConnectionTest, PlaysTheClipIntoTheStreamSinkInOrderAndClosesWithBothThreadsJoined) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  std::vector<std::unique_ptr<RtmpMessage>> reference = rtmpdumpReference(nginx);
  ASSERT_GT(reference.size(), 40u);

  Play play;
  ASSERT_TRUE(play.start("127.0.0.1", nginx.port(), kRtmpKind)) << rtmpChunkErrorText(play.connection.readerError());
  ASSERT_TRUE(play.owner.waitFor([&] { return play.sink.ended; }));
  EXPECT_TRUE(play.connection.isOpen());
  play.connection.stop();
  play.connection.join();
  EXPECT_TRUE(play.connection.isFinished());
  // Stopped by us: no reader error.
  EXPECT_EQ(play.connection.readerError(), RtmpChunkError::kNone);
  expectSameTags(play.sink.media, reference, play.stream);
  EXPECT_GE(play.sink.began, 1);
  EXPECT_GT(play.sink.accounted, 0u);
  EXPECT_EQ(play.connection.orphanCount(), 0u);
}

TEST(RtmpConnectionTest, AServerThatEndsMidPlayEndsBothThreadsWithAnErrorAndKeepsWhatCame) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  std::vector<std::unique_ptr<RtmpMessage>> reference = rtmpdumpReference(nginx);
  ASSERT_GT(reference.size(), 40u);

  Play play;
  ASSERT_TRUE(play.start("127.0.0.1", nginx.port(), kRtmpKind));
  ASSERT_TRUE(play.owner.waitFor([&] { return !play.sink.media.empty(); }));
  nginx.stop();
  // No stop from us: the receive thread sees the end and the send loop follows it.
  play.connection.join();
  EXPECT_TRUE(play.connection.isFinished());
  EXPECT_FALSE(play.connection.isOpen());
  const RtmpChunkError e = play.connection.readerError();
  EXPECT_TRUE(e == RtmpChunkError::kClosed || e == RtmpChunkError::kMessageCut) << rtmpChunkErrorText(e);
  // What came before the end is a prefix of the play, in order.
  ASSERT_LE(play.sink.media.size(), reference.size());
  std::vector<std::unique_ptr<RtmpMessage>> prefix;
  for (size_t i = 0; i < play.sink.media.size(); ++i) prefix.push_back(reference[i]->clone());
  expectSameTags(play.sink.media, prefix, play.stream);
}

TEST(RtmpConnectionTest, ARefusedPortFailsTheConnectAndEndsTheThread) {
  Owner owner;
  RtmpConnection connection(owner);
  test::RefusingLoopbackPort refusing;
  ASSERT_TRUE(connection.startConnect("127.0.0.1", refusing.port(), kRtmpKind, RtmpTransport::Settings{}));
  connection.join();
  EXPECT_TRUE(connection.connectFailed());
  EXPECT_TRUE(connection.isFinished());
  EXPECT_FALSE(connection.isOpen());
}

TEST(RtmpConnectionTest, TheReaperDestroysFinishedConnectionsEachPassAndEveryOneWhenWaiting) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  Owner owner;
  RtmpConnection::ReaperList list;
  auto refused = std::make_unique<RtmpConnection>(owner);
  test::RefusingLoopbackPort refusing;
  ASSERT_TRUE(refused->startConnect("127.0.0.1", refusing.port(), kRtmpKind, RtmpTransport::Settings{}));
  refused->join();
  // Only the handshake: no queue outlives it.
  auto live = std::make_unique<RtmpConnection>(owner);
  ASSERT_TRUE(live->startConnect("127.0.0.1", nginx.port(), kRtmpKind, RtmpTransport::Settings{}));
  RtmpConnection* stillThere = live.get();
  RtmpConnection::handToReaper(list, std::move(refused));
  RtmpConnection::reap(list, false);
  EXPECT_TRUE(list.empty());
  RtmpConnection::handToReaper(list, std::move(live));
  EXPECT_FALSE(stillThere->isOpen());
  RtmpConnection::reap(list, true);
  EXPECT_TRUE(list.empty());
}

TEST(RtmptTunnelTest, PlaysTheClipThroughTheGatewayAsRtmpdumpReceivesItOverTcp) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  std::vector<std::unique_ptr<RtmpMessage>> reference = rtmpdumpReference(nginx);
  ASSERT_GT(reference.size(), 40u);
  Gateway gateway(nginx.folder(), nginx.port());
  ASSERT_TRUE(gateway.ready());

  {
    Play play;
    ASSERT_TRUE(play.start("127.0.0.1", gateway.port(), kRtmptKind));
    ASSERT_TRUE(play.owner.waitFor([&] { return play.sink.ended; }));
    play.connection.stop();
    play.connection.join();
    EXPECT_EQ(play.connection.readerError(), RtmpChunkError::kNone);
    expectSameTags(play.sink.media, reference, play.stream);
  }
  // The probe, the open, then every request of the session numbered from 0, and "/close" last.
  std::vector<std::string> paths = gateway.paths();
  ASSERT_GE(paths.size(), 4u);
  // Each request travels on an exchange of its own, so the gateway may take two of them out of order: their
  // sequence numbers give the order they were sent in.
  auto sequence = [](const std::string& path) { return std::stol(path.substr(path.rfind('/') + 1)); };
  std::stable_sort(paths.begin() + 2, paths.end(),
                   [&](const std::string& a, const std::string& b) { return sequence(a) < sequence(b); });
  EXPECT_EQ(paths[0], "/xkd/ident2");
  EXPECT_EQ(paths[1], "/open/1");
  EXPECT_EQ(paths[2], "/send/S1x/0");
  for (size_t i = 2; i + 1 < paths.size(); ++i) {
    const std::string n = std::to_string(i - 2);
    const bool ok = paths[i] == "/send/S1x/" + n || paths[i] == "/idle/S1x/" + n;
    ASSERT_TRUE(ok) << i << " " << paths[i];
  }
  // The close comes last; a poll still in flight when the play stopped may never have reached the gateway,
  // so the close's number may pass over it.
  EXPECT_EQ(paths.back().rfind("/close/S1x/", 0), 0u);
  EXPECT_GE(sequence(paths.back()), long(paths.size()) - 3);
}

struct HostileRow {
  const char* mode;
  bool opens;
  const char* error;  ///< a part of the tunnel's error text
};

class RtmptHostileTest : public ::testing::TestWithParam<HostileRow> {};

TEST_P(RtmptHostileTest, AHostileReplyEndsTheTunnelWithAClearError) {
  const HostileRow& row = GetParam();
  test_rtmp::TempFolder folder;
  Gateway gateway(folder.path(), 0, {"--mode", row.mode});
  ASSERT_TRUE(gateway.ready());
  RtmptTunnel tunnel(nullptr);
  ASSERT_EQ(tunnel.open("127.0.0.1", gateway.port(), false), row.opens) << tunnel.lastError();
  if (row.opens) {
    const uint8_t bytes[3] = {3, 0, 0};
    ASSERT_EQ(tunnel.send(bytes, 3), 3);
    uint8_t buffer[64];
    EXPECT_EQ(tunnel.receive(buffer, sizeof buffer), -1);
  }
  EXPECT_NE(tunnel.lastError().find(row.error), std::string::npos) << tunnel.lastError();
  tunnel.close();
  EXPECT_TRUE(tunnel.session().empty());
}

INSTANTIATE_TEST_SUITE_P(Replies, RtmptHostileTest,
                         ::testing::Values(HostileRow{"even", true, "even polling code 2"},
                                           HostileRow{"badhead", true, "header is malformed"},
                                           HostileRow{"emptyid", false, "empty session id"},
                                           HostileRow{"longid", false, "longer than 31"},
                                           HostileRow{"pathid", false, "no request path may carry"}));

TEST(RtmptTunnelTest, TheIdentAddressCarriesTheSessionAndAnUnreachableOneFallsBackToTheHost) {
  test_rtmp::TempFolder folder;
  struct Row {
    const char* ident;
    const char* host;
  } rows[] = {{"127.0.0.1", "127.0.0.1"}, {"127.0.0.2", "localhost"}, {"not an address", "localhost"}};
  for (const Row& row : rows) {
    Gateway gateway(folder.path(), 0, {"--ident", row.ident, "--pipelined", "4"});
    ASSERT_TRUE(gateway.ready());
    RtmptTunnel tunnel(nullptr);
    ASSERT_TRUE(tunnel.open("localhost", gateway.port(), false)) << row.ident << ": " << tunnel.lastError();
    EXPECT_EQ(tunnel.host(), row.host) << row.ident;
    EXPECT_EQ(tunnel.maxPipelined(), 4);
    ASSERT_EQ(tunnel.idle(), 1);
    tunnel.close();
    // The idle poll and the close travel on exchanges of their own, so the gateway may take the close first:
    // their sequence numbers give their order.
    std::vector<std::string> paths = gateway.paths();
    if (paths.size() == 4 && paths[2].rfind("/close/", 0) == 0) std::swap(paths[2], paths[3]);
    const std::vector<std::string> expected = {"/xkd/ident2", "/open/1", "/idle/S1x/0", "/close/S1x/1"};
    EXPECT_EQ(paths, expected) << row.ident;
  }
}

TEST(RtmptTunnelTest, ResponseHeadsAreReadOrRefusedWithTheirReason) {
  struct Row {
    const char* text;
    RtmptHeadResult result;
    int32_t status;
    int64_t length;
    int32_t pipelined;
  } rows[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nx-rtmpt-max-pipelined-requests:  4\r\n\r\n", RtmptHeadResult::kDone,
       200, 5, 4},
      {"HTTP/1.0 200 OK\n\n", RtmptHeadResult::kDone, 200, -1, -1},
      {"HTTP/1.1 404 Not Found\r\n\r\n", RtmptHeadResult::kDone, 404, -1, -1},
      {"HTTP/1.1 200 OK\r\nX-RTMPT-Max-Pipelined-Requests: 0\r\n\r\n", RtmptHeadResult::kDone, 200, -1, -1},
      {"HTTP/1.1 200 OK\r\nContent-Le", RtmptHeadResult::kIncomplete, 0, 0, 0},
      {"HTTX/1.1 200 OK\r\n\r\n", RtmptHeadResult::kBadStatusLine, 0, 0, 0},
      {"HTTP/1.1 2x0 OK\r\n\r\n", RtmptHeadResult::kBadStatusLine, 0, 0, 0},
      {"HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", RtmptHeadResult::kBadHeader, 0, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n", RtmptHeadResult::kBadHeader, 0, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", RtmptHeadResult::kBadHeader, 0, 0, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", RtmptHeadResult::kChunked, 0, 0, 0},
  };
  for (const Row& row : rows) {
    RtmptResponseHead head;
    size_t used = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.text);
    ASSERT_EQ(parseRtmptResponseHead(bytes, std::strlen(row.text), &head, &used), row.result) << row.text;
    if (row.result != RtmptHeadResult::kDone) continue;
    EXPECT_EQ(used, std::strlen(row.text)) << row.text;
    EXPECT_EQ(head.status, row.status) << row.text;
    EXPECT_EQ(head.contentLength, row.length) << row.text;
    EXPECT_EQ(head.maxPipelined, row.pipelined) << row.text;
  }
  std::string endless = "HTTP/1.1 200 OK\r\n" + std::string(RtmptTunnel::kMaxHeadBytes, 'a');
  EXPECT_EQ(parseRtmptResponseHead(reinterpret_cast<const uint8_t*>(endless.data()), endless.size(), nullptr, nullptr),
            RtmptHeadResult::kTooLong);
}

TEST(RtmpConnectionRoutingTest, APingIsAnsweredAndAStreamsMessagesWaitForItsRestamp) {
  Owner owner;
  RtmpConnection connection(owner);
  RtmpMessageQueue commands(connection, nullptr, 2);
  connection.setConnectionQueue(&commands);
  // Past the handshake (the server's S1 given), writing into memory.
  std::vector<uint8_t> sent;
  struct Capture {
    static int32_t write(void* to, const uint8_t* b, int32_t n) {
      auto* v = static_cast<std::vector<uint8_t>*>(to);
      v->insert(v->end(), b, b + n);
      return n;
    }
  };
  connection.writer().setWriteFunction(&Capture::write, &sent);
  uint8_t s1[1536] = {};
  RtmpEventArgument a;
  a.bytes = s1;
  connection.writer().handleReaderEvent(RtmpReaderEvent::kServerBlock, a);
  bool wrote = false;
  connection.writer().nextChunk(&wrote);
  sent.clear();
  // A ping request: answered by the same bytes with event type 7.
  std::unique_ptr<RtmpMessage> ping = RtmpMessage::create(kRtmpUserControl, 6, 0, 0);
  const uint8_t pingBytes[6] = {0, 6, 0x12, 0x34, 0x56, 0x78};
  std::memcpy(ping->payload(), pingBytes, 6);
  connection.userControl(*ping);
  for (int i = 0; i < 8; ++i) connection.writer().nextChunk(&wrote);
  const uint8_t answer[6] = {0, 7, 0x12, 0x34, 0x56, 0x78};
  EXPECT_NE(std::search(sent.begin(), sent.end(), answer, answer + 6), sent.end());

  // Video for stream 1 before stream 1 exists waits; audio is dropped.
  std::unique_ptr<RtmpMessage> video = RtmpMessage::create(kRtmpVideo, 3, 40, 1);
  std::memcpy(video->payload(), "\x12\x00\x00", 3);
  connection.route(std::move(video));
  connection.route(RtmpMessage::create(kRtmpAudio, 2, 40, 1));
  EXPECT_EQ(connection.orphanCount(), 1u);
  Sink sink(owner);
  RtmpMessageQueue streamQueue(connection, &sink, 0);
  streamQueue.restamp(1);
  EXPECT_EQ(connection.orphanCount(), 0u);
  std::unique_ptr<RtmpMessage> waited = streamQueue.takeIncoming(kRtmpVideo);
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->timestamp(), 40u);
  // Stream 0 goes to the connection's queue, found again by its AMF3 twin.
  connection.route(RtmpMessage::create(kRtmpCommandAmf3, 1, 0, 0));
  EXPECT_TRUE(commands.takeIncoming(kRtmpCommand));
}

// A peer that went: its handshake is in, every write fails, and the input
// ends only once the connection has closed, so the send side is the first
// to find the transport gone.
class GoneAfterHandshake final : public RtmpByteTransport {
 public:
  explicit GoneAfterHandshake(RtmpConnection& connection) : connection_(connection) {}
  int32_t receive(uint8_t* to, int32_t maximum) override {
    if (!handshakeGiven_) {
      // S0 and S1, then S2: the reader's whole handshake.
      handshakeGiven_ = true;
      const int32_t n = std::min(maximum, 1 + 1536 + 1536);
      std::memset(to, 0, size_t(n));
      to[0] = 3;
      return n;
    }
    if (!connection_.isOpen()) return -1;
    std::unique_lock<std::mutex> hold(lock_);
    signal_.wait_for(hold, std::chrono::milliseconds(20), [&] { return aborted_; });
    return 0;
  }
  int32_t send(const uint8_t*, int32_t) override { return -1; }
  void abort() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      aborted_ = true;
    }
    signal_.notify_all();
  }
  void close() override {}

 private:
  RtmpConnection& connection_;
  bool handshakeGiven_ = false;
  std::mutex lock_;
  std::condition_variable signal_;
  bool aborted_ = false;
};

TEST(RtmpConnectionRoutingTest, AConnectionWhoseSendsFailFirstStillTellsWhereItsInputEnded) {
  Owner owner;
  RtmpConnection connection(owner);
  RtmpMessageQueue commands(connection, nullptr, 2);
  connection.setConnectionQueue(&commands);
  ASSERT_TRUE(connection.startWith(std::make_unique<GoneAfterHandshake>(connection), 4096));
  connection.join();
  EXPECT_FALSE(connection.isOpen());
  // Between messages, past the handshake: the connection closed, not stopped by us.
  EXPECT_EQ(connection.readerError(), RtmpChunkError::kClosed) << rtmpChunkErrorText(connection.readerError());
}

// A tunnel-like transport that records its sends and empty polls; its
// input stays empty until it is aborted.
class RecordingTunnel final : public RtmpByteTransport {
 public:
  int32_t receive(uint8_t*, int32_t) override {
    std::unique_lock<std::mutex> hold(lock_);
    signal_.wait_for(hold, std::chrono::milliseconds(20), [&] { return aborted_; });
    return aborted_ ? -1 : 0;
  }
  int32_t send(const uint8_t*, int32_t count) override {
    note("send");
    return count;
  }
  int32_t idle() override {
    note("idle");
    return 0;
  }
  void abort() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      aborted_ = true;
    }
    signal_.notify_all();
  }
  void close() override {}
  /// The calls so far, once there is at least one.
  std::vector<std::string> calls() {
    std::unique_lock<std::mutex> hold(lock_);
    signal_.wait_for(hold, std::chrono::seconds(20), [&] { return !calls_.empty(); });
    return calls_;
  }

 private:
  void note(const char* call) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      calls_.push_back(call);
    }
    signal_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable signal_;
  bool aborted_ = false;
  std::vector<std::string> calls_;
};

// An empty poll asked for while the handshake waits to go out is not sent
// before it: the handshake's send brings the server's bytes back as well.
TEST(RtmpConnectionRoutingTest, AnEmptyPollAskedWhileBytesWaitIsNotSentBeforeThem) {
  Owner owner;
  RtmpConnection connection(owner);
  RtmpMessageQueue commands(connection, nullptr, 2);
  connection.setConnectionQueue(&commands);
  auto transport = std::make_unique<RecordingTunnel>();
  RecordingTunnel* tunnel = transport.get();
  connection.requestIdlePoll();
  ASSERT_TRUE(connection.startWith(std::move(transport), 4096));
  const std::vector<std::string> calls = tunnel->calls();
  connection.stop();
  connection.join();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "send");
}

TEST(RtmpConnectionRoutingTest, TheSendBudgetFollowsThePeerBandwidthAndTheIntervalEstimate) {
  EXPECT_EQ(RtmpConnection::sendBudget(250000, 4, 40), 10000u);
  EXPECT_EQ(RtmpConnection::sendBudget(1000, 10, 40), 40u);
  EXPECT_EQ(RtmpConnection::sendBudget(1000, 65, 40), 65u);
  EXPECT_EQ(RtmpConnection::nextEstimate(4, 40), 22u);
  EXPECT_EQ(RtmpConnection::nextEstimate(100, 40), 40u);
  EXPECT_EQ(RtmpConnection::nextEstimate(1, 40), 40u);
}

}  // namespace
}  // namespace qz::net
