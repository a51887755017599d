// The rendezvous server in its own process, met by endpoints of our library
// on 127.0.0.1: the connect answered with the keep-alive control message and
// the success status, calls answered, peers introduced (a flow to a
// connected peer's ID opens a session with that peer itself, through the
// server's Redirect and Forwarded IHello), unknown peers left unanswered,
// clients dropped, and the server's clean ends. The endpoints run on the
// real clock; every wait is for a datagram, a line or a state, with a
// generous deadline.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/RendezvousTestSupport.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/RandomSource.h"

#include "ManagerHostTestSupport.h"

namespace qz::net::rtmfp::rendezvous_test {
namespace {

using test::RendezvousServerProcess;

NetAddress loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  NetAddress result;
  result.setFromSockaddr(reinterpret_cast<sockaddr*>(&address));
  return result;
}

std::vector<uint8_t> amfString(const std::string& text) {
  std::vector<uint8_t> out = {0x02, static_cast<uint8_t>(text.size() >> 8), static_cast<uint8_t>(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::vector<uint8_t> amfNumber(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::vector<uint8_t> out = {0x00};
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return out;
}

void append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }

bool contains(const std::vector<uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

struct Received {
  uint8_t type = 0;
  std::vector<uint8_t> payload;
};

/// One endpoint of our library: a socket on 127.0.0.1, a manager on the
/// real clock, its connection flow to the server and what comes back.
class Endpoint : public RtmfpHost, public FlowEventSink {
 public:
  Endpoint() {
    sockaddr_in address{};
    fd = openLoopbackUdp(&address);
    port = ntohs(address.sin_port);
    auto* random = new RandomSource();
    adapter = new CryptoAdapter(KeyMode::Ephemeral, nullptr, random);
    random->release();
    codec = new FlowMetadataCodec(true);
    manager = new SessionManager(this, this, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
  }
  ~Endpoint() override {
    for (RecvFlow* flow : incoming) flow->release();
    for (SendFlow* flow : outgoing) {
      flow->close();
      flow->release();
    }
    manager->close(kCloseAbort);
    work_.drop();
    manager->release();
    codec->release();
    adapter->release();
    close(fd);
  }

  std::string peerId() { return adapter->ownPeerIdText(); }

  /// The connection flow to the server at `serverPort`, the URL as the
  /// discriminator's ancillary data; the connect command waits in the queue.
  SendFlow* connectTo(uint16_t serverPort) {
    EndpointDiscriminator discriminator;
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(serverPort) + "/app";
    discriminator.setAncillary(reinterpret_cast<const uint8_t*>(url.data()), static_cast<uint32_t>(url.size()));
    ByteBuffer bytes;
    discriminator.encode(&bytes);
    NetAddress server = loopback(serverPort);
    const NetAddress* addresses[] = {&server};
    FlowMetadata metadata(kReceiveInOrder, 0);
    SendFlow* flow = manager->openFlowToDiscriminator(addresses, 1, 0, bytes.data(), bytes.length(), &metadata,
                                                      1 << 22, 7, nullptr);
    // Handed out: its end is reported to the sink.
    if (flow) flow->markHandedOut();
    if (flow) outgoing.push_back(flow);
    std::vector<uint8_t> connect = amfString("connect");
    append(&connect, amfNumber(1));
    connect.push_back(0x03);
    const std::string key = "app";
    connect.insert(connect.end(), {0, 3});
    connect.insert(connect.end(), key.begin(), key.end());
    append(&connect, amfString("app"));
    connect.insert(connect.end(), {0, 0, 9});
    queue(flow, 20, connect);
    return flow;
  }

  /// A message for the flow, written once it takes data.
  void queue(SendFlow* flow, uint8_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> message = {type, 0, 0, 0, 0};
    append(&message, payload);
    pending_.push_back({flow, std::move(message)});
    flushPending();
  }

  bool step() {
    const bool progress = stepOnRealClock(fd, manager, interfaceId, &work_, &now_);
    flushPending();
    return progress;
  }

  // --- RtmfpHost ---
  uint32_t now() override { return now_; }
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t) override {
    return sendto(fd, data, length, 0, to, toLength) == static_cast<ssize_t>(length);
  }

  // --- FlowEventSink ---
  void onFlowOpened(RecvFlow* flow, void*) override {
    if (!flow->accept(1 << 22, this, kReceiveInOrder)) return;
    flow->retain();
    incoming.push_back(flow);
  }
  void onFlowMessage(RecvFlow* flow, void*, const uint8_t* data, uint32_t length, uint64_t, uint32_t) override {
    if (length < 5) return;
    Received r;
    r.type = data[0];
    r.payload.assign(data + 5, data + length);
    messages.push_back({flow, std::move(r)});
  }
  bool onFlowWritable(SendFlow*, void*) override {
    flushPending();
    return false;
  }
  void onFlowFailed(SendFlow* flow, void*, uint64_t) override { failed.push_back(flow); }
  void onFlowClosed(RecvFlow* flow, void*, bool) override { closed.push_back(flow); }

  int fd = -1;
  uint16_t port = 0;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  int32_t interfaceId = -1;
  std::vector<RecvFlow*> incoming;  ///< Retained.
  std::vector<SendFlow*> outgoing;  ///< Retained.
  std::vector<std::pair<RecvFlow*, Received>> messages;
  std::vector<SendFlow*> failed;
  std::vector<RecvFlow*> closed;

 private:
  void flushPending() {
    while (!pending_.empty() && pending_.front().first && pending_.front().first->isWritable()) {
      auto& next = pending_.front();
      next.first->write(next.second.data(), static_cast<uint32_t>(next.second.size()), nullptr);
      pending_.pop_front();
    }
  }

  uint32_t now_ = monotonicMillis();
  ManagerWorkQueue work_;
  std::deque<std::pair<SendFlow*, std::vector<uint8_t>>> pending_;
};

/// Steps the endpoints until `done`, waiting on their sockets between
/// turns; false after 30 s without it.
bool pumpUntil(const std::vector<Endpoint*>& hosts, const std::function<bool()>& done) {
  return pumpOnRealClock(hosts, done);
}

const Received* firstOfType(const Endpoint& e, uint8_t type, size_t from = 0) {
  for (size_t i = from; i < e.messages.size(); ++i)
    if (e.messages[i].second.type == type) return &e.messages[i].second;
  return nullptr;
}

class RendezvousServerTest : public ::testing::Test {
 protected:
  /// Connects the endpoint and waits for the success answer and the
  /// server's "connected" line.
  void connect(Endpoint& e, RendezvousServerProcess& server) {
    ASSERT_TRUE(e.connectTo(server.port()));
    ASSERT_TRUE(pumpUntil({&e}, [&] { return firstOfType(e, 20) != nullptr; }));
    std::string line;
    ASSERT_TRUE(server.waitFor("connected " + e.peerId(), &line));
    EXPECT_EQ(line, "connected " + e.peerId() + " 127.0.0.1:" + std::to_string(e.port));
  }
};

TEST_F(RendezvousServerTest, ConnectGetsTheKeepaliveMessageThenSuccessOnAFlowAnsweringOurs) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS, {"--keepalive", "1000,900000"});
  ASSERT_NE(server.port(), 0);
  ASSERT_EQ(server.peerId().size(), 64u);
  Endpoint e;
  ASSERT_NO_FATAL_FAILURE(connect(e, server));
  ASSERT_GE(e.messages.size(), 2u);
  // The control message first: user control, event 0x29, both periods as given.
  const Received& control = e.messages[0].second;
  EXPECT_EQ(control.type, 4);
  const std::vector<uint8_t> expected = {0, 0x29, 0, 0, 0x03, 0xe8, 0x00, 0x0d, 0xbb, 0xa0};
  EXPECT_EQ(control.payload, expected);
  const Received& answer = e.messages[1].second;
  EXPECT_EQ(answer.type, 20);
  std::vector<uint8_t> head = amfString("_result");
  append(&head, amfNumber(1));
  ASSERT_GE(answer.payload.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), answer.payload.begin()));
  EXPECT_TRUE(contains(answer.payload, "NetConnection.Connect.Success"));
  // The answer travels on the server's flow associated with our connection flow.
  RecvFlow* answering = e.messages[1].first;
  EXPECT_EQ(answering->associatedSendFlow(), e.outgoing[0]);
  // The server is the endpoint it says it is.
  Session* session = static_cast<Session*>(static_cast<SessionBase*>(e.outgoing[0]->session()->sessionObject()));
  uint8_t* id = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(e.adapter->peerIdOf(session->peerCertificate(), &id, &length));
  ByteBuffer hex;
  hex.appendAsHex(id + length - 32, 32);
  baseFree(id);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex.data()), hex.length()), server.peerId());
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(RendezvousServerTest, EchoReturnsItsArgumentsAndAnUnknownCallFails) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  Endpoint e;
  ASSERT_NO_FATAL_FAILURE(connect(e, server));
  const size_t before = e.messages.size();
  std::vector<uint8_t> args = amfString("hello");
  append(&args, amfNumber(42));
  // AMF0 in a type-20 command, and the same in a type-17 one behind its zero byte.
  std::vector<uint8_t> echo = amfString("echo");
  append(&echo, amfNumber(2));
  echo.push_back(0x05);
  append(&echo, args);
  e.queue(e.outgoing[0], 20, echo);
  std::vector<uint8_t> echo17 = {0};
  append(&echo17, amfString("echo"));
  append(&echo17, amfNumber(3));
  echo17.push_back(0x05);
  append(&echo17, args);
  e.queue(e.outgoing[0], 17, echo17);
  std::vector<uint8_t> unknown = amfString("noSuchMethod");
  append(&unknown, amfNumber(4));
  unknown.push_back(0x05);
  e.queue(e.outgoing[0], 20, unknown);
  ASSERT_TRUE(pumpUntil({&e}, [&] { return e.messages.size() >= before + 3; }));
  std::vector<uint8_t> expected = amfString("_result");
  append(&expected, amfNumber(2));
  expected.push_back(0x05);
  append(&expected, args);
  EXPECT_EQ(e.messages[before].second.type, 20);
  EXPECT_EQ(e.messages[before].second.payload, expected);
  std::vector<uint8_t> expected17 = {0};
  append(&expected17, amfString("_result"));
  append(&expected17, amfNumber(3));
  expected17.push_back(0x05);
  append(&expected17, args);
  EXPECT_EQ(e.messages[before + 1].second.type, 17);
  EXPECT_EQ(e.messages[before + 1].second.payload, expected17);
  const Received& error = e.messages[before + 2].second;
  std::vector<uint8_t> errorHead = amfString("_error");
  append(&errorHead, amfNumber(4));
  ASSERT_GE(error.payload.size(), errorHead.size());
  EXPECT_TRUE(std::equal(errorHead.begin(), errorHead.end(), error.payload.begin()));
  EXPECT_TRUE(contains(error.payload, "NetConnection.Call.Failed"));
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(RendezvousServerTest, AFlowToAConnectedPeersIdOpensASessionWithThatPeer) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  Endpoint a, b;
  ASSERT_NO_FATAL_FAILURE(connect(a, server));
  ASSERT_NO_FATAL_FAILURE(connect(b, server));
  // B asks for A by its peer ID, with only the server's address to go on.
  EndpointDiscriminator target;
  ASSERT_TRUE(target.setPeerIdHex(a.peerId().c_str()));
  NetAddress serverAddress = loopback(server.port());
  const NetAddress* addresses[] = {&serverAddress};
  FlowMetadata stream(kReceiveInOrder, 1);
  SendFlow* flow = b.manager->openFlowToPeer(addresses, 1, 0, target.peerId()->data(), 32, &stream, 1 << 22, 5,
                                             nullptr);
  ASSERT_NE(flow, nullptr);
  b.outgoing.push_back(flow);
  b.queue(flow, 18, {0x02, 0x00, 0x02, 'h', 'i'});
  const size_t before = a.incoming.size();
  ASSERT_TRUE(pumpUntil({&a, &b}, [&] {
    for (auto& m : a.messages)
      if (m.second.type == 18) return true;
    return false;
  }));
  std::string line;
  ASSERT_TRUE(server.waitFor("introduced " + a.peerId(), &line));
  EXPECT_EQ(line, "introduced " + a.peerId() + " 127.0.0.1:" + std::to_string(b.port));
  // The flow reached A itself, from B's own address, on a session of its own.
  ASSERT_GT(a.incoming.size(), before);
  RecvFlow* arrived = a.incoming.back();
  NetAddress from;
  ASSERT_TRUE(arrived->session()->peerAddress(&from));
  EXPECT_EQ(from.port(), b.port);
  NetAddress to;
  ASSERT_TRUE(flow->session()->peerAddress(&to));
  EXPECT_EQ(to.port(), a.port);
  EXPECT_NE(flow->session(), b.outgoing[0]->session());
  uint64_t id = 0;
  ASSERT_TRUE(arrived->metadata() && arrived->metadata()->id(&id));
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(RendezvousServerTest, AnIHelloForAPeerNobodyHoldsIsLeftUnanswered) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  Endpoint b;
  ASSERT_NO_FATAL_FAILURE(connect(b, server));
  uint8_t nobody[32];
  for (int i = 0; i < 32; ++i) nobody[i] = static_cast<uint8_t>(0xa0 + i);
  NetAddress serverAddress = loopback(server.port());
  const NetAddress* addresses[] = {&serverAddress};
  FlowMetadata stream(kReceiveInOrder, 1);
  SendFlow* flow = b.manager->openFlowToPeer(addresses, 1, 0, nobody, 32, &stream, 1 << 22, 5, nullptr);
  ASSERT_NE(flow, nullptr);
  b.outgoing.push_back(flow);
  ByteBuffer hex;
  hex.appendAsHex(nobody, 32);
  const std::string text(reinterpret_cast<const char*>(hex.data()), hex.length());
  bool heard = false;
  ASSERT_TRUE(pumpUntil({&b}, [&] { return heard || (heard = server.waitFor("unknown " + text, nullptr, 0)); }));
  // The flow waits on (its open time-out ends it); it never bound the server's session.
  EXPECT_EQ(flow->session(), nullptr);
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(RendezvousServerTest, DisconnectAndDropCloseTheClientsSession) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  Endpoint a, b;
  ASSERT_NO_FATAL_FAILURE(connect(a, server));
  ASSERT_NO_FATAL_FAILURE(connect(b, server));
  std::vector<uint8_t> call = amfString("disconnect");
  append(&call, amfNumber(2));
  call.push_back(0x05);
  a.queue(a.outgoing[0], 20, call);
  server.writeLine("drop " + b.peerId());
  ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return !a.failed.empty() && !b.failed.empty(); }));
  EXPECT_EQ(a.failed[0], a.outgoing[0]);
  EXPECT_EQ(b.failed[0], b.outgoing[0]);
  EXPECT_TRUE(server.waitFor("closed " + a.peerId()));
  EXPECT_TRUE(server.waitFor("dropped " + b.peerId()));
  EXPECT_TRUE(server.waitFor("closed " + b.peerId()));
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(RendezvousServerTest, EndsCleanlyOnSigtermAndOnTheEndOfItsInput) {
  for (bool bySignal : {true, false}) {
    RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
    Endpoint e;
    ASSERT_NO_FATAL_FAILURE(connect(e, server));
    EXPECT_EQ(server.stop(bySignal), 0) << bySignal;
    EXPECT_EQ(server.lines().back(), "bye");
    // Its orderly close reached the client.
    EXPECT_TRUE(pumpUntil({&e}, [&] { return !e.failed.empty(); })) << bySignal;
  }
}

}  // namespace
}  // namespace qz::net::rtmfp::rendezvous_test
