// The relay client against a real TURN server: coturn's turnserver on a
// free loopback port, in its own temporary folder, in the foreground, with
// the long-term credential mechanism and one user given on its command line
// (no TLS, no TCP, loopback peers allowed: lenient settings for a test only),
// ended by the test. The client allocates through the 401 round, asks for a
// peer's permission, relays a datagram to a plain UDP socket and takes one
// back; what passed between client and server is written as a pcap file that
// tshark decodes, and its STUN fields must be those we sent.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/StunMessage.h"
#include "net/rtmfp/TurnClient.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/Timer.h"
#include "net/socket/PeerProcess.h"

#include "ManagerHostTestSupport.h"
#include "TurnServerTestSupport.h"

namespace qz::net::rtmfp {
namespace turn_relay_test {

class VirtualTimers : public TimerList {
 public:
  uint32_t now() override { return now_; }
  void advanceTo(uint32_t t) {
    uint32_t due = 0;
    while (nextDue(&due) && !timeIsBefore(t, due)) {
      now_ = due;
      runDue();
    }
    now_ = t;
    runDue();
  }
  uint32_t now_ = 0;
};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int boundUdpSocket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

sockaddr_in6 loopback6(uint16_t port) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  a.sin6_addr = in6addr_loopback;
  return a;
}

/// A UDP socket on [::1] and its port.
int boundUdp6Socket(uint16_t* port) {
  const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a = loopback6(0);
  socklen_t length = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin6_port);
  return fd;
}

uint16_t portOf(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

/// Datagrams between two loopback ports as a raw-IP pcap file.
class PcapWriter {
 public:
  explicit PcapWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    const uint32_t head[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 101};  // Raw IP.
    if (file_) std::fwrite(head, sizeof head, 1, file_);
  }
  ~PcapWriter() { close(); }
  void close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }
  void add(uint16_t from, uint16_t to, const uint8_t* data, size_t length) {
    if (!file_) return;
    std::vector<uint8_t> packet(28 + length);
    const size_t total = packet.size();
    packet[0] = 0x45;
    packet[2] = uint8_t(total >> 8);
    packet[3] = uint8_t(total);
    packet[8] = 64;
    packet[9] = 17;
    const uint8_t local[4] = {127, 0, 0, 1};
    std::memcpy(&packet[12], local, 4);
    std::memcpy(&packet[16], local, 4);
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += uint32_t(packet[size_t(i)] << 8 | packet[size_t(i) + 1]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    packet[10] = uint8_t(~sum >> 8);
    packet[11] = uint8_t(~sum);
    const size_t udp = 8 + length;
    const uint8_t udpHead[8] = {uint8_t(from >> 8), uint8_t(from), uint8_t(to >> 8), uint8_t(to),
                                uint8_t(udp >> 8),  uint8_t(udp),  0,                0};
    std::memcpy(&packet[20], udpHead, 8);
    if (length) std::memcpy(&packet[28], data, length);
    const uint32_t record[4] = {uint32_t(++count_), 0, uint32_t(total), uint32_t(total)};
    std::fwrite(record, sizeof record, 1, file_);
    std::fwrite(packet.data(), packet.size(), 1, file_);
  }

 private:
  FILE* file_;
  int count_ = 0;
};

struct Delivered {
  std::vector<uint8_t> bytes;
  sockaddr_in6 source{};
};

/// The connection layer's part: a UDP socket to the server, every datagram
/// both ways written to the capture.
class SocketListener : public TurnListener {
 public:
  SocketListener(int fd, uint16_t serverPort, PcapWriter* capture)
      : fd_(fd), serverPort_(serverPort), capture_(capture) {}
  void onAllocated(TurnClient*, void*) override { ++allocated; }
  void onAllocationFailed(TurnClient*, void*) override { ++failed; }
  void onDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* source,
                  uint32_t sourceLength, uint32_t) override {
    Delivered d;
    d.bytes.assign(data, data + length);
    std::memcpy(&d.source, source, sourceLength);
    delivered.push_back(d);
  }
  void sendToServer(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* server,
                    uint32_t serverLength) override {
    capture_->add(portOf(fd_), serverPort_, data, length);
    sent.emplace_back(data, data + length);
    ::sendto(fd_, data, length, 0, server, serverLength);
  }
  /// Reads what the server sent into the client until `done` holds, waiting
  /// at most 10 s for each datagram.
  template <typename Done>
  bool pump(TurnClient* client, Done done) {
    while (!done()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return false;
      uint8_t buffer[70000];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) return false;
      capture_->add(serverPort_, portOf(fd_), buffer, size_t(n));
      received.emplace_back(buffer, buffer + n);
      client->receive(buffer, uint32_t(n), reinterpret_cast<sockaddr*>(&from), fromLength, 0);
    }
    return true;
  }

  int allocated = 0;
  int failed = 0;
  std::vector<Delivered> delivered;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::vector<uint8_t>> received;

 private:
  int fd_;
  uint16_t serverPort_;
  PcapWriter* capture_;
};

uint16_t typeOf(const std::vector<uint8_t>& m) { return uint16_t(m[0] << 8 | m[1]); }

size_t countOf(const std::vector<std::vector<uint8_t>>& messages, uint16_t type) {
  size_t n = 0;
  for (const auto& m : messages)
    if (m.size() >= 2 && typeOf(m) == type) ++n;
  return n;
}

std::string hexOf(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::vector<std::string> linesOf(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  ::pclose(pipe);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

class TurnRelayTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << server_.log();
    clientFd_ = boundUdpSocket();
    peerFd_ = boundUdpSocket();
    ASSERT_GE(clientFd_, 0);
    ASSERT_GE(peerFd_, 0);
    capture_ = std::make_unique<PcapWriter>(folder_.path() + "/relay.pcap");
    listener_ = std::make_unique<SocketListener>(clientFd_, server_.port(), capture_.get());
    client_ = new TurnClient(&timers_, &random_, listener_.get(), nullptr);
  }
  void TearDown() override {
    if (client_) client_->release();
    if (clientFd_ >= 0) ::close(clientFd_);
    if (peerFd_ >= 0) ::close(peerFd_);
  }

  RelayServer server_;
  RelayFolder folder_;
  VirtualTimers timers_;
  RandomSource random_;
  std::unique_ptr<PcapWriter> capture_;
  std::unique_ptr<SocketListener> listener_;
  TurnClient* client_ = nullptr;
  int clientFd_ = -1;
  int peerFd_ = -1;
};

TEST_F(TurnRelayTest, AllocatesWithTheCredentialAndRelaysBothWays) {
  ASSERT_TRUE(client_->setCredentials(kUser, kPassword));
  ASSERT_TRUE(client_->setSoftware("qz relay test"));
  const sockaddr_in server = loopback(server_.port());
  ASSERT_TRUE(client_->start(reinterpret_cast<const sockaddr*>(&server), kFamilyIpv4));
  timers_.advanceTo(0);
  ASSERT_TRUE(listener_->pump(client_, [&] { return listener_->allocated == 1; })) << server_.log();
  // The first Allocate is refused for want of the credential, the second taken.
  EXPECT_EQ(countOf(listener_->sent, kStunAllocateRequest), 2u);
  EXPECT_EQ(countOf(listener_->received, kStunAllocateError), 1u);
  sockaddr_in relayed{};
  uint32_t relayedLength = sizeof relayed;
  ASSERT_TRUE(client_->relayedAddress(reinterpret_cast<sockaddr*>(&relayed), &relayedLength));
  EXPECT_EQ(relayed.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  // To the peer: a permission first, then the datagram from the relayed address.
  const sockaddr_in peer = loopback(portOf(peerFd_));
  const char outbound[] = "through the relay";
  ASSERT_TRUE(client_->sendTo(reinterpret_cast<const uint8_t*>(outbound), sizeof outbound - 1,
                              reinterpret_cast<const sockaddr*>(&peer)));
  ASSERT_TRUE(listener_->pump(client_, [&] { return countOf(listener_->received, kStunCreatePermissionSuccess) == 1; }))
      << server_.log();
  pollfd p{peerFd_, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  char got[256];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t n = ::recvfrom(peerFd_, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  ASSERT_EQ(std::string(got, size_t(std::max<ssize_t>(n, 0))), outbound);
  EXPECT_EQ(from.sin_port, relayed.sin_port);

  // From the peer: to the relayed address, handed to the library as the peer's.
  const char inbound[] = "and back";
  ASSERT_EQ(::sendto(peerFd_, inbound, sizeof inbound - 1, 0, reinterpret_cast<const sockaddr*>(&relayed),
                     sizeof relayed),
            ssize_t(sizeof inbound - 1));
  ASSERT_TRUE(listener_->pump(client_, [&] { return !listener_->delivered.empty(); }));
  const Delivered& d = listener_->delivered[0];
  EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), inbound);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in&>(d.source).sin_port, peer.sin_port);

  // The virtual clock runs on to 7/8 of the granted lifetime (turnserver's
  // 600 s) and a second: the Refresh goes out, the permission in use was
  // renewed on the way, and the server answers both.
  timers_.advanceTo(TurnClient::refreshDelayMs(true, 600));
  ASSERT_TRUE(listener_->pump(client_, [&] { return countOf(listener_->received, kStunRefreshSuccess) == 1; }))
      << server_.log();
  EXPECT_EQ(countOf(listener_->sent, kStunCreatePermissionRequest), 2u);
  EXPECT_EQ(listener_->failed, 0);

  // Given back: the Refresh with a lifetime of 0 is answered.
  client_->stop();
  ASSERT_TRUE(listener_->pump(client_, [&] { return countOf(listener_->received, kStunRefreshSuccess) == 2; }))
      << server_.log();
  capture_->close();

  // tshark decodes the capture; every message we sent reads back as sent.
  const std::string command = "tshark -r '" + folder_.path() + "/relay.pcap' -d udp.port==" +
                              std::to_string(server_.port()) +
                              ",stun -T fields -E occurrence=a -E aggregator=, -e udp.srcport -e stun.type -e stun.id "
                              "-e stun.att.type -e stun.att.username -e stun.att.realm -e stun.att.nonce "
                              "-e stun.att.ipv4 -e stun.att.port -e stun.att.lifetime -e stun.att.transp "
                              "-e stun.att.software -e stun.att.error.class -e stun.att.error -e stun.att.hmac 2>/dev/null";
  const std::vector<std::string> lines = linesOf(command);
  const size_t total = listener_->sent.size() + listener_->received.size();
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  ASSERT_EQ(lines.size(), total) << command << "\n" << all;
  size_t sentAt = 0, receivedAt = 0, refreshes = 0, releases = 0;
  std::string serverNonce;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = fieldsOf(line);
    ASSERT_EQ(f.size(), 15u) << line;
    const bool ours = f[0] == std::to_string(portOf(clientFd_));
    const std::vector<uint8_t>& m = ours ? listener_->sent[sentAt++] : listener_->received[receivedAt++];
    char type[8];
    std::snprintf(type, sizeof type, "0x%04x", typeOf(m));
    EXPECT_EQ(f[1], type) << line;
    EXPECT_EQ(f[2], hexOf(m.data() + 8, 12)) << line;
    if (!ours) {
      if (typeOf(m) == kStunAllocateError) {
        EXPECT_EQ(std::stoi(f[12]) * 100 + std::stoi(f[13]), 401) << line;
        serverNonce = f[6];
      }
      continue;
    }
    switch (typeOf(m)) {
      case kStunAllocateRequest:
        EXPECT_EQ(f[10], "0x11") << line;  // UDP.
        EXPECT_EQ(f[11], "qz relay test") << line;
        if (sentAt == 1) {
          EXPECT_EQ(f[3], "0x0019,0x8022") << line;
          EXPECT_EQ(f[4], "") << line;
        } else {
          EXPECT_EQ(f[3], "0x0019,0x8022,0x0006,0x0014,0x0015,0x0008") << line;
          EXPECT_EQ(f[4], kUser) << line;
          EXPECT_EQ(f[5], kRealm) << line;
          EXPECT_EQ(f[6], serverNonce) << line;
          EXPECT_FALSE(f[14].empty()) << line;
        }
        break;
      case kStunCreatePermissionRequest:
        EXPECT_EQ(f[3], "0x0012,0x0006,0x0014,0x0015,0x0008") << line;
        EXPECT_EQ(f[7], "127.0.0.1") << line;
        EXPECT_EQ(f[8], "0") << line;  // A permission is for the address, whatever the port.
        EXPECT_EQ(f[4], kUser) << line;
        break;
      case kStunSendIndication:
        EXPECT_EQ(f[3], "0x0012,0x0013") << line;
        EXPECT_EQ(f[7], "127.0.0.1") << line;
        EXPECT_EQ(f[8], std::to_string(portOf(peerFd_))) << line;
        EXPECT_EQ(f[14], "") << line;
        break;
      case kStunRefreshRequest:
        if (f[9].empty()) {
          ++refreshes;
          EXPECT_EQ(f[3], "0x0006,0x0014,0x0015,0x0008") << line;
        } else {
          ++releases;
          EXPECT_EQ(f[3], "0x000d,0x0006,0x0014,0x0015,0x0008") << line;
          EXPECT_EQ(f[9], "0") << line;
        }
        EXPECT_EQ(f[4], kUser) << line;
        EXPECT_EQ(f[6], serverNonce) << line;
        break;
      default:
        ADD_FAILURE() << "unexpected message " << line;
    }
    // The password is never on the wire.
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  }
  EXPECT_EQ(sentAt, listener_->sent.size());
  EXPECT_EQ(refreshes, 1u);
  EXPECT_EQ(releases, 1u);
}

TEST_F(TurnRelayTest, AnIpv6RelayedAddressCarriesDatagramsToAndFromAnIpv6Peer) {
  uint16_t peerPort = 0;
  const int peer6 = boundUdp6Socket(&peerPort);
  if (peer6 < 0) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(client_->setCredentials(kUser, kPassword));
  const sockaddr_in server = loopback(server_.port());
  ASSERT_TRUE(client_->start(reinterpret_cast<const sockaddr*>(&server), kFamilyIpv6));
  timers_.advanceTo(0);
  ASSERT_TRUE(listener_->pump(client_, [&] { return listener_->allocated == 1; })) << server_.log();
  sockaddr_in6 relayed{};
  uint32_t relayedLength = sizeof relayed;
  ASSERT_TRUE(client_->relayedAddress(reinterpret_cast<sockaddr*>(&relayed), &relayedLength));
  ASSERT_EQ(relayedLength, sizeof(sockaddr_in6));
  EXPECT_EQ(std::memcmp(&relayed.sin6_addr, &in6addr_loopback, 16), 0);

  // The peer's address is masked with each message's own transaction id.
  const sockaddr_in6 peer = loopback6(peerPort);
  const char outbound[] = "six";
  ASSERT_TRUE(client_->sendTo(reinterpret_cast<const uint8_t*>(outbound), 3, reinterpret_cast<const sockaddr*>(&peer)));
  ASSERT_TRUE(listener_->pump(client_, [&] { return countOf(listener_->received, kStunCreatePermissionSuccess) == 1; }))
      << server_.log();
  pollfd p{peer6, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  char got[64];
  sockaddr_in6 from{};
  socklen_t fromLength = sizeof from;
  const ssize_t n = ::recvfrom(peer6, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  EXPECT_EQ(std::string(got, size_t(std::max<ssize_t>(n, 0))), "six");
  EXPECT_EQ(from.sin6_port, relayed.sin6_port);
  ASSERT_EQ(::sendto(peer6, "back", 4, 0, reinterpret_cast<const sockaddr*>(&relayed), sizeof relayed), 4);
  ASSERT_TRUE(listener_->pump(client_, [&] { return !listener_->delivered.empty(); }));
  const Delivered& d = listener_->delivered[0];
  EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), "back");
  EXPECT_EQ(d.source.sin6_family, AF_INET6);
  EXPECT_EQ(d.source.sin6_port, peer.sin6_port);
  EXPECT_EQ(std::memcmp(&d.source.sin6_addr, &in6addr_loopback, 16), 0);
  ::close(peer6);
  capture_->close();

  // tshark unmasks the Allocate's family request and the indications' peers the same way.
  const std::vector<std::string> lines =
      linesOf("tshark -r '" + folder_.path() + "/relay.pcap' -d udp.port==" + std::to_string(server_.port()) +
              ",stun -T fields -E occurrence=a -E aggregator=, -e stun.type -e stun.att.ipv6 -e stun.att.port "
              "-e stun.att.family 2>/dev/null");
  size_t indications = 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = fieldsOf(line);
    ASSERT_EQ(f.size(), 4u) << line;
    if (f[0] == "0x0016" || f[0] == "0x0017") {
      ++indications;
      EXPECT_EQ(f[1], "::1") << line;
      EXPECT_EQ(f[2], std::to_string(peerPort)) << line;
    }
  }
  EXPECT_EQ(indications, 2u);
}

TEST_F(TurnRelayTest, AWrongPasswordEndsInFailureWithoutAskingAgainAndAgain) {
  ASSERT_TRUE(client_->setCredentials(kUser, "not-the-password"));
  const sockaddr_in server = loopback(server_.port());
  ASSERT_TRUE(client_->start(reinterpret_cast<const sockaddr*>(&server), kFamilyIpv4));
  timers_.advanceTo(0);
  ASSERT_TRUE(listener_->pump(client_, [&] { return countOf(listener_->received, kStunAllocateError) == 2; }))
      << server_.log();
  EXPECT_EQ(countOf(listener_->sent, kStunAllocateRequest), 2u);
  EXPECT_EQ(listener_->allocated, 0);
  timers_.advanceTo(uint32_t(TurnClient::kFailureDelayMs));
  EXPECT_EQ(listener_->failed, 1);
  EXPECT_FALSE(client_->isAllocated());
}

// Two session managers, the first with a relay as its only interface, the
// second with a relay too or with a plain socket: every datagram of the
// first goes out in a Send indication to turnserver and comes in as a Data
// indication from the other's address.

/// What is in flight through the server: requests not yet answered and
/// datagrams a manager sent not yet delivered to the other.
struct RelayInFlight {
  int64_t requests = 0;
  int64_t datagrams = 0;
};

/// A datagram a client sends only to get its permission for the other's
/// address: the other relay drops it, having no permission yet itself.
const uint8_t kRelayProbe[] = {'p', 'r', 'o', 'b', 'e'};

class RelaySessionSink : public FlowEventSink {
 public:
  void onFlowOpened(RecvFlow* flow, void*) override { flow->accept(1 << 20, this, kReceiveInOrder); }
  void onFlowMessage(RecvFlow*, void*, const uint8_t* data, uint32_t length, uint64_t, uint32_t) override {
    messages.emplace_back(data, data + length);
  }
  std::vector<std::vector<uint8_t>> messages;
};

/// One endpoint: its socket (to the server, or to peers when direct), the
/// host of its manager (a relayed endpoint's relay interface goes through
/// the client) and the client's listener (what the relay delivers goes to
/// the manager).
class RelayedEndpoint : public RtmfpHost, public TurnListener {
 public:
  RelayedEndpoint(const char* name, uint32_t* clock, RelayInFlight* inFlight, uint16_t serverPort, bool direct)
      : direct_(direct), clock_(clock), inFlight_(inFlight), server_(loopback(serverPort)) {
    fd = boundUdpSocket();
    adapter = new CryptoAdapter(KeyMode::Static, name, nullptr);
    codec = new FlowMetadataCodec(false);
    manager = new SessionManager(this, &sink, adapter, codec);
    interfaceId = manager->addInterface(direct ? kInterfaceIpv4 : kInterfaceRelay);
    if (!direct) client = new TurnClient(manager, this, nullptr);
  }
  ~RelayedEndpoint() override {
    work_.drop();
    if (client) {
      client->close();
      client->release();
    }
    manager->release();
    codec->release();
    adapter->release();
    if (fd >= 0) ::close(fd);
  }

  bool start() {
    if (direct_) return true;
    return client->setCredentials(kUser, kPassword) &&
           client->start(reinterpret_cast<const sockaddr*>(&server_), kFamilyIpv4);
  }

  // --- RtmfpHost ---
  uint32_t now() override { return *clock_; }
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t kind) override {
    if (direct_) {
      EXPECT_EQ(kind, kInterfaceIpv4);
      if (::sendto(fd, data, length, 0, to, toLength) != ssize_t(length)) return false;
    } else {
      EXPECT_EQ(kind, kInterfaceRelay);
      if (kind != kInterfaceRelay || !client->sendTo(data, length, to)) return false;
    }
    ++inFlight_->datagrams;
    ++datagramsOut;
    return true;
  }
  void stop() override { stopped = true; }

  // --- TurnListener ---
  void onAllocated(TurnClient*, void*) override { ++allocated; }
  void onAllocationFailed(TurnClient*, void*) override { ++failed; }
  void onDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* source, uint32_t,
                  uint32_t) override {
    if (length == sizeof kRelayProbe && std::memcmp(data, kRelayProbe, length) == 0) return;
    --inFlight_->datagrams;
    ++datagramsIn;
    manager->receiveDatagram(data, length, source, interfaceId);
  }
  void sendToServer(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* server,
                    uint32_t serverLength) override {
    // Requests are the class-0 messages: each gets one answer.
    if (length >= 2 && (data[0] & 0x01) == 0 && (data[1] & 0x10) == 0) ++inFlight_->requests;
    ::sendto(fd, data, length, 0, server, serverLength);
  }

  /// Runs what is ready: work items, the writable interface, due timers
  /// (the client's among them) and what the server sent. Whether anything ran.
  bool step() {
    bool progress = work_.run(manager, interfaceId);
    uint8_t buffer[70000];
    for (;;) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n =
          ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) break;
      progress = true;
      if (direct_) {
        onDatagram(nullptr, nullptr, buffer, uint32_t(n), reinterpret_cast<sockaddr*>(&from), fromLength, 0);
        continue;
      }
      // Success and error answers.
      if (n >= 2 && (buffer[0] & 0x01) != 0) --inFlight_->requests;
      if (n >= 2 && uint16_t(buffer[0] << 8 | buffer[1]) == kStunCreatePermissionSuccess) ++permissions;
      client->receive(buffer, uint32_t(n), reinterpret_cast<sockaddr*>(&from), fromLength, 0);
      progress = true;
    }
    return progress;
  }

  /// Where peers reach it: its relayed address, or its socket's.
  NetAddress reachedAt() const {
    NetAddress address;
    if (direct_) {
      sockaddr_in own = loopback(portOf(fd));
      address.setFromSockaddr(reinterpret_cast<const sockaddr*>(&own));
      return address;
    }
    sockaddr_in6 out{};
    uint32_t length = sizeof out;
    if (client->relayedAddress(reinterpret_cast<sockaddr*>(&out), &length)) {
      address.setFromSockaddr(reinterpret_cast<const sockaddr*>(&out));
    }
    return address;
  }

  /// The 32-byte peer ID of this endpoint.
  std::vector<uint8_t> peerId() {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    std::vector<uint8_t> out;
    if (adapter->peerIdOf(&adapter->ownCertificate(), &bytes, &length) && length == 34) {
      out.assign(bytes + 2, bytes + 34);
    }
    baseFree(bytes);
    return out;
  }

  int fd = -1;
  RelaySessionSink sink;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  TurnClient* client = nullptr;
  int32_t interfaceId = -1;
  int allocated = 0;
  int failed = 0;
  int permissions = 0;
  uint64_t datagramsOut = 0;
  uint64_t datagramsIn = 0;
  bool stopped = false;

 private:
  bool direct_;
  uint32_t* clock_;
  RelayInFlight* inFlight_;
  sockaddr_in server_;
  ManagerWorkQueue work_;
};

/// Whether the second endpoint has a plain socket instead of a relay.
class RelayedSessionTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << server_.log();
    a_ = std::make_unique<RelayedEndpoint>("alpha.test", &clock_, &inFlight_, server_.port(), false);
    b_ = std::make_unique<RelayedEndpoint>("beta.test", &clock_, &inFlight_, server_.port(), GetParam());
    ASSERT_GE(a_->fd, 0);
    ASSERT_GE(b_->fd, 0);
    ASSERT_TRUE(a_->adapter->isUsable());
    ASSERT_TRUE(b_->adapter->isUsable());
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
  }

  /// Runs both endpoints until `done` holds. While anything is in flight
  /// through the server it waits for the sockets with a generous deadline;
  /// only when nothing is does the virtual clock move, to the next timer due.
  bool pump(const std::function<bool()>& done, uint32_t maxAdvanceMs = 600000) {
    return pumpPair(
        *a_, *b_, &clock_, [&] { return inFlight_.requests > 0 || inFlight_.datagrams > 0; }, done, maxAdvanceMs);
  }

  RelayServer server_;
  uint32_t clock_ = 100000;
  RelayInFlight inFlight_;
  std::unique_ptr<RelayedEndpoint> a_;
  std::unique_ptr<RelayedEndpoint> b_;
};

TEST_P(RelayedSessionTest, TwoManagersOpenASessionAndCarryAFlowThroughTheRelay) {
  const bool bDirect = GetParam();
  ASSERT_TRUE(a_->start());
  ASSERT_TRUE(b_->start());
  ASSERT_TRUE(pump([&] { return a_->allocated == 1 && (bDirect || b_->allocated == 1) && inFlight_.requests == 0; },
                   0))
      << server_.log();
  const NetAddress aRelayed = a_->reachedAt();
  const NetAddress bReached = b_->reachedAt();
  ASSERT_FALSE(aRelayed.isEmpty());
  ASSERT_FALSE(bReached.isEmpty());

  // A relayed B lets A's relayed address reach it (a rendezvous would have
  // both sides do this); A's own permission comes with its first datagram.
  if (!bDirect) {
    ASSERT_TRUE(b_->client->sendTo(kRelayProbe, sizeof kRelayProbe, aRelayed.sockaddrPointer()));
    ASSERT_TRUE(pump([&] { return b_->permissions == 1 && inFlight_.requests == 0; }, 0)) << server_.log();
  }

  // A opens a flow towards B's peer ID at B's address: the session
  // opens through both relays and the flow's messages cross it.
  std::vector<uint8_t> peerId = b_->peerId();
  ASSERT_EQ(peerId.size(), 32u);
  const NetAddress* addresses[] = {&bReached};
  FlowMetadata stream(kReceiveInOrder, 7);
  SendFlow* flow = a_->manager->openFlowToPeer(addresses, 1, 0, peerId.data(), 32, &stream, 1 << 20, 3, nullptr);
  ASSERT_NE(flow, nullptr);
  ASSERT_TRUE(pump([&] { return flow->isWritable(); })) << server_.log();
  std::vector<std::vector<uint8_t>> sent;
  for (size_t size : {size_t(5), size_t(5000), size_t(20000)}) {
    std::vector<uint8_t> message(size);
    for (size_t i = 0; i < size; ++i) message[i] = static_cast<uint8_t>(i * 13 + size);
    ASSERT_TRUE(flow->write(message.data(), static_cast<uint32_t>(size), nullptr));
    sent.push_back(message);
  }
  ASSERT_TRUE(pump([&] { return b_->sink.messages.size() == sent.size() && flow->queuedFragments() == 0; }))
      << server_.log();
  EXPECT_EQ(b_->sink.messages, sent);

  // Each end knows the other by the address it is reached at: A by its
  // relayed one, so nothing of A's went direct.
  ASSERT_EQ(a_->manager->sessionCount(), 1);
  ASSERT_EQ(b_->manager->sessionCount(), 1);
  Session* aSession = nullptr;
  Session* bSession = nullptr;
  for (uint32_t id = 1; id < 64 && !(aSession && bSession); ++id) {
    if (!aSession) aSession = a_->manager->sessionById(id);
    if (!bSession) bSession = b_->manager->sessionById(id);
  }
  ASSERT_TRUE(aSession && bSession);
  EXPECT_EQ(aSession->state(), kSessionOpen);
  EXPECT_EQ(bSession->state(), kSessionOpen);
  EXPECT_TRUE(aSession->peerAddress().equals(&bReached));
  EXPECT_TRUE(bSession->peerAddress().equals(&aRelayed));
  EXPECT_GT(a_->datagramsOut, 20000u / 1500u);
  EXPECT_GT(b_->datagramsOut, 0u);

  // An orderly close crosses the relays too; the allocations are given back.
  flow->close();
  flow->release();
  aSession->retain();
  bSession->retain();
  aSession->close(kCloseOrderly);
  ASSERT_TRUE(pump([&] { return aSession->state() == kSessionClosed; }, 0)) << server_.log();
  ASSERT_TRUE(pump([&] { return bSession->state() == kSessionClosed; }, 19000));
  aSession->release();
  bSession->release();
  a_->client->stop();
  if (b_->client) b_->client->stop();
  ASSERT_TRUE(pump([&] { return inFlight_.requests == 0 && inFlight_.datagrams == 0; }, 0));
  EXPECT_FALSE(a_->client->isAllocated());
  // Every datagram one manager sent through its relay reached the other.
  EXPECT_EQ(a_->datagramsOut, b_->datagramsIn);
  EXPECT_EQ(b_->datagramsOut, a_->datagramsIn);
  EXPECT_EQ(a_->failed, 0);
  EXPECT_EQ(b_->failed, 0);
}

INSTANTIATE_TEST_SUITE_P(BothRelayedOrOneDirect, RelayedSessionTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "PeerOnAPlainSocket" : "PeerRelayedToo";
                         });

}  // namespace turn_relay_test
}  // namespace qz::net::rtmfp
