// The controller's ways onto the network beside its two sockets: a TURN
// relay (coturn's turnserver on 127.0.0.1, no authentication: the setting
// names a host only) through which a session opens and a flow's message
// crosses while the peer refuses everything that did not come through the
// relay; the relay's failure handling; the extra sockets of IP multicast
// groups on the loopback interface; the network-change procedure and the
// session probe on a virtual clock; the "setPeerInfo" addresses and command,
// read back by the RTMP test server's python AMF reader.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/p2p/RtmfpController.h"
#include "net/p2p/RtmfpPeerInfo.h"
#include "net/p2p/RtmfpRelay.h"
#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/TurnClient.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmp/RtmpMessage.h"

#include "ManagerHostTestSupport.h"

#include "TurnServerTestSupport.h"

namespace qz::net {
namespace {

using rtmfp::turn_relay_test::RelayServer;

uint32_t steadyMillis() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

/// Collects the controller's records and lets the test wait for the first.
class NetworkRecords {
 public:
  RtmfpController::NotificationSink sink() {
    return [this](std::unique_ptr<RtmfpNotification>) {
      std::lock_guard<std::mutex> hold(lock_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool waitForOne() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return count_ > 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

void waitRunning(RtmfpController& controller, NetworkRecords& records) {
  ASSERT_TRUE(records.waitForOne());
  for (int i = 0; i < 1000000 && controller.state() != RtmfpController::kRunning; ++i) std::this_thread::yield();
  ASSERT_EQ(controller.state(), RtmfpController::kRunning);
}

/// Asks `check` on the network thread, one loop turn a time, until it holds
/// or 30 s went by; `between` runs on the test's thread between asks.
bool untilOnNetworkThread(RtmfpController& controller, const std::function<bool()>& check,
                          const std::function<void()>& between = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    bool done = false;
    if (!controller.runOnNetworkThread([&] { done = check(); })) return false;
    if (done) return true;
    if (between) {
      between();
    } else {
      std::this_thread::yield();
    }
  }
  return false;
}

/// A second endpoint on 127.0.0.1 stepped by the test: it accepts every
/// flow and keeps its messages; with `onlyFrom` set it reads nothing that
/// came from elsewhere (counted as refused).
class NetworkPeer : public rtmfp::RtmfpHost, public rtmfp::FlowEventSink {
 public:
  explicit NetworkPeer(std::function<uint32_t()> clock) : clock_(std::move(clock)) {
    sockaddr_in a{};
    fd = rtmfp::openLoopbackUdp(&a);
    address.setFromSockaddr(reinterpret_cast<sockaddr*>(&a));
    adapter = new rtmfp::CryptoAdapter(rtmfp::KeyMode::Static, "network-peer.test", nullptr);
    codec = new rtmfp::FlowMetadataCodec(false);
    manager = new rtmfp::SessionManager(this, this, adapter, codec);
    interfaceId = manager->addInterface(rtmfp::kInterfaceIpv4);
  }
  ~NetworkPeer() override {
    work_.drop();
    manager->release();
    codec->release();
    adapter->release();
    if (fd >= 0) ::close(fd);
  }
  uint32_t now() override { return clock_(); }
  void postSend(int32_t type, rtmfp::RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength, uint32_t) override {
    return ::sendto(fd, data, length, 0, to, toLength) == static_cast<ssize_t>(length);
  }
  void onFlowOpened(rtmfp::RecvFlow* flow, void*) override { flow->accept(1 << 20, this, rtmfp::kReceiveInOrder); }
  void onFlowMessage(rtmfp::RecvFlow*, void*, const uint8_t* data, uint32_t length, uint64_t, uint32_t) override {
    messages.emplace_back(reinterpret_cast<const char*>(data), length);
  }

  /// Runs what is ready, then reads what arrives within `waitMs`.
  void step(int waitMs) {
    work_.run(manager, interfaceId);
    pollfd ready = {fd, POLLIN, 0};
    if (work_.pending() || ::poll(&ready, 1, waitMs) <= 0) return;
    for (;;) {
      uint8_t buffer[9000];
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) return;
      rtmfp::NetAddress source;
      source.setFromSockaddr(reinterpret_cast<sockaddr*>(&from));
      if (!onlyFrom.isEmpty() && !source.equals(&onlyFrom)) {
        ++refused;
        continue;
      }
      ++accepted;
      manager->receiveDatagram(buffer, static_cast<uint32_t>(n), source, interfaceId);
    }
  }

  /// The 32-byte peer ID.
  std::vector<uint8_t> peerId() const {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    std::vector<uint8_t> out;
    if (adapter->peerIdOf(&adapter->ownCertificate(), &bytes, &length) && length == 34)
      out.assign(bytes + 2, bytes + length);
    rtmfp::baseFree(bytes);
    return out;
  }
  rtmfp::Session* onlySession() const {
    for (uint32_t id = 1; id < 64; ++id)
      if (rtmfp::Session* s = manager->sessionById(id)) return s;
    return nullptr;
  }

  int fd = -1;
  rtmfp::NetAddress address;
  rtmfp::NetAddress onlyFrom;
  uint64_t refused = 0;
  uint64_t accepted = 0;
  std::vector<std::string> messages;
  rtmfp::CryptoAdapter* adapter = nullptr;
  rtmfp::FlowMetadataCodec* codec = nullptr;
  rtmfp::SessionManager* manager = nullptr;
  int32_t interfaceId = -1;

 private:
  std::function<uint32_t()> clock_;
  rtmfp::ManagerWorkQueue work_;
};

/// The relay's granted address, read on the network thread.
rtmfp::NetAddress relayedAddressOf(RtmfpController& controller) {
  rtmfp::NetAddress out;
  controller.runOnNetworkThread([&] {
    sockaddr_storage relayed{};
    uint32_t length = sizeof relayed;
    rtmfp::TurnClient* client = controller.turnClient();
    if (client && client->relayedAddress(reinterpret_cast<sockaddr*>(&relayed), &length))
      out.setFromSockaddr(reinterpret_cast<sockaddr*>(&relayed));
  });
  return out;
}

uint16_t relayLocalPort(RtmfpController& controller) {
  uint16_t port = 0;
  controller.runOnNetworkThread([&] {
    TurnRelaySocket* socket = controller.relaySocket();
    if (!socket || socket->fd() < 0) return;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(socket->fd(), reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
      rtmfp::NetAddress net;
      net.setFromSockaddr(reinterpret_cast<sockaddr*>(&bound));
      port = net.port();
    }
  });
  return port;
}

TEST(RtmfpControllerRelayTest, TheSettingGivesHostAndPort) {
  struct Row {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  };
  const Row rows[] = {
      {"relay.example", true, "relay.example", 3478},  {"relay.example:5349", true, "relay.example", 5349},
      {"127.0.0.1:9", true, "127.0.0.1", 9},           {"[::1]:3479", true, "::1", 3479},
      {"[::1]", true, "::1", 3478},                    {"fe80::1", true, "fe80::1", 3478},
      {"relay.example:0", false, "", 0},                {"relay.example:65536", false, "", 0},
      {"relay.example:x1", false, "", 0},               {":3478", false, "", 0},
      {"", false, "", 0},                              {"[::1", false, "", 0},
      {"[::1]x", false, "", 0},                         {"[]:1", false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string host;
    uint16_t port = 0;
    ASSERT_EQ(splitRelaySetting(row.text, &host, &port), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(host, row.host);
    EXPECT_EQ(port, row.port);
  }
}

// Every datagram of the session goes through the relay: the peer reads only
// what comes from the controller's relayed address, so the controller's
// direct hellos are refused and the handshake, the flow and its message of
// 26 fragments all cross the relay.
TEST(RtmfpControllerRelayTest, ASessionAndItsFlowCrossTheRelay) {
  RelayServer server(false);
  ASSERT_TRUE(server.ready()) << server.log();
  NetworkRecords records;
  RtmfpController controller(records.sink());
  controller.setRelaySettings("127.0.0.1:" + std::to_string(server.port()), "LNX 1,0,0,1");
  ASSERT_TRUE(controller.start("rtmfp:"));
  waitRunning(controller, records);
  ASSERT_TRUE(untilOnNetworkThread(controller, [&] { return controller.relayReady(); })) << server.log();
  const rtmfp::NetAddress relayed = relayedAddressOf(controller);
  ASSERT_FALSE(relayed.isEmpty());
  int32_t relayHandle = -1;
  ASSERT_TRUE(controller.runOnNetworkThread([&] { relayHandle = controller.relayHandle(); }));
  EXPECT_GT(relayHandle, 0);

  NetworkPeer peer(steadyMillis);
  peer.onlyFrom.copyFrom(&relayed);
  const std::vector<uint8_t> peerId = peer.peerId();
  ASSERT_EQ(peerId.size(), 32u);
  rtmfp::SendFlow* flow = nullptr;
  // Many fragments: the relay's datagrams go out one a loop turn without
  // the loop waiting in between.
  std::string text(30000, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
  ASSERT_TRUE(controller.runOnNetworkThread([&] {
    const rtmfp::NetAddress* candidates[] = {&peer.address};
    rtmfp::FlowMetadata stream(rtmfp::kReceiveInOrder, 3);
    flow = controller.instance()->openFlowToPeer(candidates, 1, 0, peerId.data(), 32, &stream, 1 << 16, 5, nullptr);
  }));
  ASSERT_NE(flow, nullptr);
  // Written once the flow has its session.
  ASSERT_TRUE(untilOnNetworkThread(controller, [&] { return flow->isWritable(); }, [&] { peer.step(20); }));
  ASSERT_TRUE(controller.runOnNetworkThread([&] {
    flow->write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), nullptr);
  }));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (peer.messages.empty() && std::chrono::steady_clock::now() < deadline) peer.step(20);
  ASSERT_EQ(peer.messages, std::vector<std::string>{text}) << server.log();
  EXPECT_GT(peer.refused, 0u) << "the direct hellos were tried and refused";
  rtmfp::Session* far = peer.onlySession();
  ASSERT_NE(far, nullptr);
  EXPECT_TRUE(far->peerAddress().equals(&relayed));
  int32_t sessionInterface = -1;
  ASSERT_TRUE(controller.runOnNetworkThread([&] {
    if (flow->session()) sessionInterface = static_cast<rtmfp::Session*>(flow->session())->interfaceId();
  }));
  EXPECT_EQ(sessionInterface, relayHandle);
  ASSERT_TRUE(controller.runOnNetworkThread([&] {
    flow->close();
    flow->release();
  }));
  controller.requestStop();
  EXPECT_FALSE(controller.relayReady()) << "the allocation was given back";
}

// A failed allocation moves on to the next relay address (the only one
// here: it wraps) on a fresh socket and allocates again, once the relay
// worked before; a relay that never worked is not tried again after the
// connection was announced.
TEST(RtmfpControllerRelayTest, AFailedAllocationTriesTheNextAddressOnAFreshSocket) {
  RelayServer server(false);
  ASSERT_TRUE(server.ready()) << server.log();
  NetworkRecords records;
  RtmfpController controller(records.sink());
  controller.setRelaySettings("127.0.0.1:" + std::to_string(server.port()), "LNX 1,0,0,1");
  ASSERT_TRUE(controller.start("rtmfp:"));
  waitRunning(controller, records);
  ASSERT_TRUE(untilOnNetworkThread(controller, [&] { return controller.relayReady(); })) << server.log();
  const rtmfp::NetAddress first = relayedAddressOf(controller);
  const uint16_t firstPort = relayLocalPort(controller);
  ASSERT_NE(firstPort, 0);
  size_t index = 99;
  size_t count = 0;
  ASSERT_TRUE(controller.runOnNetworkThread([&] {
    controller.relaySocket()->onAllocationFailed(controller.turnClient(), nullptr);
    index = controller.relaySocket()->currentIndex();
    count = controller.relaySocket()->addressCount();
  }));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(index, 0u) << "past the last address comes the first";
  EXPECT_NE(relayLocalPort(controller), firstPort) << "a fresh socket";
  ASSERT_TRUE(untilOnNetworkThread(controller, [&] { return controller.turnClient()->isAllocated(); }))
      << server.log();
  const rtmfp::NetAddress second = relayedAddressOf(controller);
  EXPECT_FALSE(second.isEmpty());
  EXPECT_FALSE(second.equals(&first)) << "a new allocation for the new socket";
  controller.requestStop();

  // Nothing answers at this port: no allocation ever, and after the
  // serverless connect's announcement a failure tries nothing more.
  NetworkRecords silentRecords;
  RtmfpController silent(silentRecords.sink());
  const int quiet = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in q{};
  q.sin_family = AF_INET;
  q.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t qLength = sizeof q;
  ASSERT_EQ(::bind(quiet, reinterpret_cast<sockaddr*>(&q), sizeof q), 0);
  ASSERT_EQ(::getsockname(quiet, reinterpret_cast<sockaddr*>(&q), &qLength), 0);
  silent.setRelaySettings("127.0.0.1:" + std::to_string(ntohs(q.sin_port)), "LNX 1,0,0,1");
  ASSERT_TRUE(silent.start("rtmfp:"));
  waitRunning(silent, silentRecords);
  const uint16_t silentPort = relayLocalPort(silent);
  ASSERT_NE(silentPort, 0);
  ASSERT_TRUE(silent.runOnNetworkThread(
      [&] { silent.relaySocket()->onAllocationFailed(silent.turnClient(), nullptr); }));
  EXPECT_EQ(relayLocalPort(silent), silentPort);
  EXPECT_FALSE(silent.relayReady());
  silent.requestStop();
  ::close(quiet);
}

/// Every controller's clock stands still while one lives.
struct FrozenClock {
  FrozenClock() { RtmfpController::setClockForTest([] { return uint32_t{3000000}; }); }
  ~FrozenClock() { RtmfpController::setClockForTest(nullptr); }
};

// A change of the device's network allocates anew at the relay from a fresh
// socket: from the old one the server would answer 437 (allocation
// mismatch) while it forgets the allocation just given back, and the next
// try waits 5000 ms. The controller's clock stands still here, so only a
// new socket's first request can give the second allocation.
TEST(RtmfpControllerRelayTest, ANetworkChangeAllocatesAgainAtOnce) {
  RelayServer server(false);
  ASSERT_TRUE(server.ready()) << server.log();
  FrozenClock frozen;
  NetworkRecords records;
  RtmfpController controller(records.sink());
  controller.setRelaySettings("127.0.0.1:" + std::to_string(server.port()), "LNX 1,0,0,1");
  ASSERT_TRUE(controller.start("rtmfp:"));
  waitRunning(controller, records);
  ASSERT_TRUE(untilOnNetworkThread(controller, [&] { return controller.relaySocket()->allocations() == 1; }))
      << server.log();
  const uint16_t firstPort = relayLocalPort(controller);
  controller.onNetworkChange();
  const bool again =
      untilOnNetworkThread(controller, [&] { return controller.relaySocket()->allocations() == 2; });
  EXPECT_TRUE(again) << server.log();
  EXPECT_NE(relayLocalPort(controller), firstPort);
  EXPECT_TRUE(controller.relayReady());
  controller.requestStop();
}

// A host name that resolves to nothing leaves the relay out: no client, no
// relay interface, and the connection works without it.
TEST(RtmfpControllerRelayTest, AnUnresolvableRelayLeavesTheRelayOut) {
  NetworkRecords records;
  RtmfpController controller(records.sink());
  controller.setRelaySettings("no-such-relay.invalid", "LNX 1,0,0,1");
  ASSERT_TRUE(controller.start("rtmfp:"));
  waitRunning(controller, records);
  bool client = true;
  int32_t handle = 0;
  ASSERT_TRUE(controller.runOnNetworkThread([&] {
    client = controller.turnClient() != nullptr;
    handle = controller.relayHandle();
  }));
  EXPECT_FALSE(client);
  EXPECT_EQ(handle, -1);
}

// ---- Extra sockets -------------------------------------------------------------------------------------------------

/// A multicast group of this process's own (239.255.x.y) and a port.
rtmfp::NetAddress testGroup(uint16_t port) {
  sockaddr_in g{};
  g.sin_family = AF_INET;
  uint32_t low = static_cast<uint32_t>(::getpid()) & 0xffff;
  if ((low & 0xff) == 0 || (low & 0xff) == 0xff) low ^= 0x80;
  g.sin_addr.s_addr = htonl(0xEFFF0000u | low);
  g.sin_port = htons(port);
  rtmfp::NetAddress out;
  out.setFromSockaddr(reinterpret_cast<sockaddr*>(&g));
  return out;
}

TEST(RtmfpControllerSocketsTest, ExtraSocketsJoinTheirGroupOnTheLoopbackAndCountFromFour) {
  struct Heard {
    std::string bytes;
    uint32_t id;
    int32_t tag;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Heard> heard;
  NetworkRecords records;
  RtmfpController controller(records.sink());
  controller.setMulticastInterface(htonl(INADDR_LOOPBACK));
  controller.setLanDatagramHook([&](const uint8_t* data, uint32_t length, const sockaddr*, uint32_t id, int32_t tag) {
    std::lock_guard<std::mutex> hold(lock);
    heard.push_back({std::string(reinterpret_cast<const char*>(data), length), id, tag});
    changed.notify_all();
  });
  ASSERT_TRUE(controller.start("rtmfp:"));
  waitRunning(controller, records);
  const uint16_t port = rtmfp::turn_relay_test::freeUdpPort();
  ASSERT_NE(port, 0);
  const rtmfp::NetAddress group = testGroup(port);
  rtmfp::NetAddress plain;
  {
    sockaddr_in p{};
    p.sin_family = AF_INET;
    p.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    p.sin_port = htons(port);
    plain.setFromSockaddr(reinterpret_cast<sockaddr*>(&p));
  }
  rtmfp::NetAddress otherFamily;
  {
    sockaddr_in6 s{};
    s.sin6_family = AF_INET6;
    s.sin6_addr = in6addr_loopback;
    otherFamily.setFromSockaddr(reinterpret_cast<sockaddr*>(&s));
  }
  rtmfp::SocketFactory* factory = controller.socketFactory();
  std::vector<uint32_t> ids;
  ASSERT_TRUE(controller.runOnNetworkThread([&] {
    ids.push_back(factory->openSocket(&controller, &group, nullptr, 77));
    ids.push_back(factory->openSocket(&controller, nullptr, nullptr, 1));         // no address
    ids.push_back(factory->openSocket(&controller, &group, &otherFamily, 1));     // source of another family
    ids.push_back(factory->openSocket(&controller, &plain, nullptr, 1));          // not a group: the join fails
    ids.push_back(factory->openSocket(&controller, &group, nullptr, 78));
  }));
  EXPECT_EQ(ids, (std::vector<uint32_t>{4, rtmfp::kNoExtraSocket, rtmfp::kNoExtraSocket, rtmfp::kNoExtraSocket, 5}));

  // A datagram to the group from a plain socket on the loopback reaches
  // both sockets of the group, each with its id and tag.
  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  in_addr loop{};
  loop.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &loop, sizeof loop), 0);
  ASSERT_EQ(::sendto(sender, "hello group", 11, 0, group.sockaddrPointer(), group.sockaddrLength()), 11);
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return heard.size() >= 2; }));
    for (const Heard& h : heard) {
      EXPECT_EQ(h.bytes, "hello group");
      EXPECT_TRUE((h.id == 4 && h.tag == 77) || (h.id == 5 && h.tag == 78)) << h.id << " " << h.tag;
    }
    EXPECT_NE(heard[0].id, heard[1].id);
  }

  // Closed, the first hears no more; the factory sends through the
  // controller's own socket, and the second socket hears that.
  bool sent = false;
  ASSERT_TRUE(controller.runOnNetworkThread([&] {
    factory->closeSocket(&controller, 4);
    sent = factory->sendTo(&controller, reinterpret_cast<const uint8_t*>("from the controller"), 19, &group);
  }));
  EXPECT_TRUE(sent);
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return heard.size() >= 3; }));
    EXPECT_EQ(heard[2].bytes, "from the controller");
    EXPECT_EQ(heard[2].id, 5u);
  }
  uint32_t next = 0;
  ASSERT_TRUE(controller.runOnNetworkThread([&] { next = factory->openSocket(&controller, &group, nullptr, 79); }));
  EXPECT_EQ(next, 6u) << "a closed id is not given again";
  ::close(sender);
  controller.requestStop();
}

// ---- Network change ------------------------------------------------------------------------------------------------

/// A controller and a peer on one virtual clock, with a session open
/// between them (the peer opened it to the controller's IPv4 port).
class NetworkChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.store(100000);
    RtmfpController::setClockForTest([] { return clock_.load(); });
    controller_ = std::make_unique<RtmfpController>(records_.sink());
    ASSERT_TRUE(controller_->start("rtmfp:"));
    waitRunning(*controller_, records_);
    peer_ = std::make_unique<NetworkPeer>([this] { return clock_.load(); });
    rtmfp::Session* session = peer_->manager->createSession();
    ASSERT_NE(session, nullptr);
    const std::string id = controller_->nearIdText();
    std::vector<uint8_t> discriminator = {static_cast<uint8_t>(1 + id.size() / 2), 0x0f};
    for (size_t i = 0; i + 1 < id.size(); i += 2)
      discriminator.push_back(static_cast<uint8_t>(std::stoi(id.substr(i, 2), nullptr, 16)));
    auto* bytes = new rtmfp::ByteBuffer(discriminator.data(), static_cast<uint32_t>(discriminator.size()));
    ASSERT_TRUE(session->openAsInitiator(bytes));
    bytes->release();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(controller_->localPort(rtmfp::kInterfaceIpv4));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rtmfp::NetAddress address;
    address.setFromSockaddr(reinterpret_cast<sockaddr*>(&to));
    ASSERT_TRUE(session->addCandidateAddress(address, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!session->isOpen() && std::chrono::steady_clock::now() < deadline) peer_->step(20);
    ASSERT_TRUE(session->isOpen());
    session_ = session;
  }
  void TearDown() override {
    if (controller_) controller_->requestStop();
    controller_.reset();
    RtmfpController::setClockForTest(nullptr);
    peer_.reset();
  }

  /// Steps the peer until the controller's session has pinged it `n` times.
  bool pingedTimes(uint64_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (session_->pingsAnswered() < n && std::chrono::steady_clock::now() < deadline) peer_->step(20);
    if (session_->pingsAnswered() < n) return false;
    // The reply goes out and reaches the controller: no probe is left
    // outstanding to be sent again.
    peer_->step(0);
    bool replied = false;
    for (int turn = 0; turn < 1000 && !replied; ++turn) {
      if (!controller_->runOnNetworkThread([&] { replied = !controllerPingOutstanding(); })) return false;
      if (!replied) peer_->step(1);
    }
    return replied;
  }
  /// A change, and the loop's turns until its tasks ran: tasks come before
  /// calls in the loop's order, so a call returns after them.
  void change() {
    controller_->onNetworkChange();
    ASSERT_TRUE(controller_->runOnNetworkThread([] {}));
    ASSERT_TRUE(controller_->runOnNetworkThread([] {}));
  }
  /// Whether a session of the controller waits for a ping's reply (network thread).
  bool controllerPingOutstanding() {
    for (uint32_t id = 1; id < 64; ++id)
      if (rtmfp::Session* s = controller_->instance()->sessionById(id))
        if (s->flags() & rtmfp::kSessionKeepaliveOutstanding) return true;
    return false;
  }
  /// Moves the clock and lets the loop take a turn at the new time: a call
  /// returns before its turn runs the timers, so a second call waits for that.
  void advance(uint32_t ms) {
    clock_ += ms;
    ASSERT_TRUE(controller_->runOnNetworkThread([] {}));
    ASSERT_TRUE(controller_->runOnNetworkThread([] {}));
  }

  /// The virtual clock of the controllers and the peer.
  static std::atomic<uint32_t> clock_;
  NetworkRecords records_;
  std::unique_ptr<RtmfpController> controller_;
  std::unique_ptr<NetworkPeer> peer_;
  rtmfp::Session* session_ = nullptr;
};

std::atomic<uint32_t> NetworkChangeTest::clock_{100000};

// The procedure probes every open session at once and asks for the
// addresses to be announced again 5000 ms on (not before); a second change
// within those 5000 ms starts nothing new.
TEST_F(NetworkChangeTest, OpenSessionsAreProbedAtOnceAndPeerInfoIsAskedFiveSecondsOn) {
  const uint64_t before = session_->pingsAnswered();
  change();
  ASSERT_TRUE(pingedTimes(before + 1));
  EXPECT_FALSE(controller_->takePeerInfoRequest());
  advance(2000);
  change();
  advance(2999);
  EXPECT_FALSE(controller_->takePeerInfoRequest()) << "4999 ms after the first change";
  peer_->step(20);
  EXPECT_EQ(session_->pingsAnswered(), before + 1) << "the second change probed nothing";
  advance(1);
  EXPECT_TRUE(controller_->takePeerInfoRequest());
  EXPECT_FALSE(controller_->takePeerInfoRequest()) << "taken once";
  // Over, a new change starts anew.
  change();
  ASSERT_TRUE(pingedTimes(before + 2));
  advance(5000);
  EXPECT_TRUE(controller_->takePeerInfoRequest());
}

TEST_F(NetworkChangeTest, PingSessionsProbesEveryOpenSessionAtOnce) {
  const uint64_t before = session_->pingsAnswered();
  controller_->pingSessions();
  ASSERT_TRUE(pingedTimes(before + 1));
  EXPECT_FALSE(controller_->takePeerInfoRequest()) << "a probe alone asks for no announcement";
}

// ---- setPeerInfo ---------------------------------------------------------------------------------------------------

sockaddr_storage ipv4(const char* text) {
  sockaddr_storage out{};
  auto* a = reinterpret_cast<sockaddr_in*>(&out);
  a->sin_family = AF_INET;
  inet_pton(AF_INET, text, &a->sin_addr);
  return out;
}

sockaddr_storage ipv6(const char* text) {
  sockaddr_storage out{};
  auto* a = reinterpret_cast<sockaddr_in6*>(&out);
  a->sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &a->sin6_addr);
  return out;
}

TEST(RtmfpPeerInfoTest, LoopbackAndLinkLocalAddressesAreLeftOutIpv4FirstRelayLast) {
  const std::vector<sockaddr_storage> interfaces = {
      ipv6("2001:db8::5"), ipv4("127.0.0.1"), ipv6("::1"),     ipv4("169.254.10.20"), ipv6("fe80::1"),
      ipv4("10.1.2.3"),    ipv6("febf::9"),   ipv4("192.0.2.7"), ipv6("fec0::1"),      ipv4("169.253.0.1"),
  };
  sockaddr_storage relayed = ipv4("198.51.100.9");
  reinterpret_cast<sockaddr_in*>(&relayed)->sin_port = htons(50000);
  EXPECT_EQ(peerInfoTexts(interfaces, 1935, 1936, reinterpret_cast<sockaddr*>(&relayed)),
            (std::vector<std::string>{"10.1.2.3:1935", "192.0.2.7:1935", "169.253.0.1:1935", "[2001:db8::5]:1936",
                                      "[fec0::1]:1936", "198.51.100.9:50000"}));
  // A family whose socket is not open is not announced; no relay, no text.
  EXPECT_EQ(peerInfoTexts(interfaces, 0, 1936, nullptr),
            (std::vector<std::string>{"[2001:db8::5]:1936", "[fec0::1]:1936"}));
  EXPECT_EQ(peerInfoTexts({ipv4("127.0.0.1"), ipv6("::1")}, 1, 2, nullptr), std::vector<std::string>{});
}

/// The strings of an AMF0 command as the RTMP test server's reader sees them.
std::string readCommandWithPython(const media::RtmpMessage& message) {
  std::string hex;
  char two[3];
  for (uint32_t i = 0; i < message.dataSize(); ++i) {
    std::snprintf(two, sizeof two, "%02x", message.payload()[i]);
    hex += two;
  }
  const std::string command = std::string("python3 -c \"import sys; sys.path.insert(0, '") + QZ_RTMP_SERVER_DIR +
                              "'); import rtmp_app_server as s; b = bytes.fromhex('" + hex +
                              "'); b = b[1:] if sys.argv[1] == '17' else b; "
                              "print('|'.join(repr(v) for v in s.decode_values(b)))\" " +
                              std::to_string(message.type());
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(RtmfpPeerInfoTest, TheCommandIsReadBackByAnotherAmfReader) {
  const std::vector<std::string> texts = {"10.1.2.3:1935", "[2001:db8::5]:1936"};
  for (uint32_t encoding : {0u, 3u}) {
    SCOPED_TRACE(encoding);
    std::unique_ptr<media::RtmpMessage> message = buildPeerInfoCommand(encoding, texts, 1234);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->type(), encoding ? 17 : 20);
    EXPECT_EQ(message->timestamp(), 1234u);
    if (encoding) {
      EXPECT_EQ(message->payload()[0], 0);
    }
    EXPECT_EQ(readCommandWithPython(*message), "'setPeerInfo'|0.0|None|'10.1.2.3:1935'|'[2001:db8::5]:1936'\n");
  }
}

// A live controller announces its interfaces with its sockets' ports and
// never a loopback address; with a relay, the relayed address comes last.
TEST(RtmfpPeerInfoTest, AControllerAnnouncesItsSocketsPortsAndItsRelayedAddressLast) {
  RelayServer server(false);
  ASSERT_TRUE(server.ready()) << server.log();
  NetworkRecords records;
  RtmfpController controller(records.sink());
  controller.setRelaySettings("127.0.0.1:" + std::to_string(server.port()), "LNX 1,0,0,1");
  ASSERT_TRUE(controller.start("rtmfp:"));
  waitRunning(controller, records);
  ASSERT_TRUE(untilOnNetworkThread(controller, [&] { return controller.relayReady(); })) << server.log();
  const std::vector<std::string> texts = controller.peerInfoAddresses();
  ASSERT_FALSE(texts.empty());
  char relayed[rtmfp::kAddressTextSize];
  ASSERT_GT(relayedAddressOf(controller).toText(relayed), 0u);
  EXPECT_EQ(texts.back(), relayed);
  const std::string v4 = ":" + std::to_string(controller.localPort(rtmfp::kInterfaceIpv4));
  const std::string v6 = "]:" + std::to_string(controller.localPort(rtmfp::kInterfaceIpv6));
  bool sawIpv6 = false;
  for (size_t i = 0; i + 1 < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(texts[i].find("127.0.0.1:"), std::string::npos);
    EXPECT_EQ(texts[i].find("[::1]"), std::string::npos);
    EXPECT_EQ(texts[i].find("[fe80:"), std::string::npos);
    const bool isIpv6 = texts[i][0] == '[';
    EXPECT_FALSE(sawIpv6 && !isIpv6) << "IPv4 first";
    sawIpv6 |= isIpv6;
    const std::string& port = isIpv6 ? v6 : v4;
    EXPECT_EQ(texts[i].compare(texts[i].size() - port.size(), port.size(), port), 0);
  }
  controller.requestStop();
}

}  // namespace
}  // namespace qz::net
