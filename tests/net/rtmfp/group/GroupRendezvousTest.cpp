// Two members meet through the rendezvous server in its own process: each
// connects to it, hands the flow that answered its connection to its group
// manager, and joins one group from a specifier whose bootstrap peer is the
// first member. The second reaches the first through the server's Redirect
// and Forwarded IHello alone, both see each other as neighbours and a post
// crosses. The endpoints run on the real clock; every wait is for a datagram,
// a line or a state, with a generous deadline.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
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
#include "net/rtmfp/RendezvousTestSupport.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/Groupspec.h"

#include "../ManagerHostTestSupport.h"

namespace qz::net::rtmfp::group_rendezvous_test {
namespace {

using test::RendezvousServerProcess;

std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

std::string option(uint8_t type, const std::string& value = "") {
  return hex(std::string(1, char(1 + value.size())) + std::string(1, char(type)) + value);
}

class Heard : public GroupHandleListener {
 public:
  void onNeighborConnect(GroupHandle*, void*, const char*, const char* peerId) override {
    neighbours.emplace_back(peerId);
  }
  void onPostingNotify(GroupHandle*, void*, const uint8_t* bytes, uint32_t length) override {
    posts.emplace_back(reinterpret_cast<const char*>(bytes), length);
  }
  std::vector<std::string> neighbours;
  std::vector<std::string> posts;
};

/// One member: a manager on the real clock, its connection to the server
/// and its group manager.
class Member : public RtmfpHost, public FlowEventSink {
 public:
  Member() {
    sockaddr_in address{};
    fd = openLoopbackUdp(&address);
    auto* random = new RandomSource();
    adapter = new CryptoAdapter(KeyMode::Ephemeral, nullptr, random);
    random->release();
    codec = new FlowMetadataCodec(true);
    manager = new SessionManager(this, this, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
    groups = new GroupManager(manager, nullptr, nullptr);
  }
  ~Member() override {
    if (handle) {
      handle->close();
      handle->release();
    }
    groups->shutdown();
    groups->release();
    for (RecvFlow* flow : incoming) flow->release();
    if (connection) {
      connection->close();
      connection->release();
    }
    manager->close(kCloseAbort);
    work_.drop();
    manager->release();
    codec->release();
    adapter->release();
    close(fd);
  }

  std::string peerId() { return adapter->ownPeerIdText(); }

  /// The connection flow to the server with its connect command queued.
  bool connectTo(uint16_t serverPort) {
    EndpointDiscriminator discriminator;
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(serverPort) + "/app";
    discriminator.setAncillary(reinterpret_cast<const uint8_t*>(url.data()), static_cast<uint32_t>(url.size()));
    ByteBuffer bytes;
    discriminator.encode(&bytes);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(serverPort);
    NetAddress server;
    server.setFromSockaddr(reinterpret_cast<sockaddr*>(&to));
    const NetAddress* addresses[] = {&server};
    FlowMetadata metadata(kReceiveInOrder, 0);
    connection = manager->openFlowToDiscriminator(addresses, 1, 0, bytes.data(), bytes.length(), &metadata, 1 << 22,
                                                  7, nullptr);
    if (!connection) return false;
    connection->markHandedOut();
    // Type 20 (AMF0 command): "connect", 1, {app: "app"}.
    const std::string app = "app";
    pending_ = {20, 0, 0, 0, 0, 0x02, 0, 7};
    pending_.insert(pending_.end(), {'c', 'o', 'n', 'n', 'e', 'c', 't', 0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0, 0x03, 0, 3});
    pending_.insert(pending_.end(), app.begin(), app.end());
    pending_.insert(pending_.end(), {0x02, 0, 3});
    pending_.insert(pending_.end(), app.begin(), app.end());
    pending_.insert(pending_.end(), {0, 0, 9});
    return true;
  }

  bool step() {
    const bool progress = stepOnRealClock(fd, manager, interfaceId, &work_, &now_);
    flush();
    return progress;
  }

  // --- RtmfpHost ---
  uint32_t now() override { return now_; }
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength, uint32_t) override {
    return sendto(fd, data, length, 0, to, toLength) == static_cast<ssize_t>(length);
  }

  // --- FlowEventSink: the server's flows ---
  void onFlowOpened(RecvFlow* flow, void*) override {
    if (!flow->accept(1 << 22, this, kReceiveInOrder)) return;
    flow->retain();
    incoming.push_back(flow);
  }
  void onFlowMessage(RecvFlow* flow, void*, const uint8_t* data, uint32_t length, uint64_t, uint32_t) override {
    // The success status answers on the flow that becomes the groups' server flow.
    std::string text(reinterpret_cast<const char*>(data), length);
    if (text.find("NetConnection.Connect.Success") != std::string::npos) {
      connected = true;
      groups->setServerFlow(flow);
    }
  }
  bool onFlowWritable(SendFlow*, void*) override {
    flush();
    return false;
  }

  int fd = -1;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  GroupManager* groups = nullptr;
  GroupHandle* handle = nullptr;
  SendFlow* connection = nullptr;
  std::vector<RecvFlow*> incoming;  ///< Retained.
  int32_t interfaceId = -1;
  bool connected = false;
  Heard heard;

 private:
  void flush() {
    if (!pending_.empty() && connection && connection->isWritable()) {
      connection->write(pending_.data(), uint32_t(pending_.size()), nullptr);
      pending_.clear();
    }
  }

  uint32_t now_ = monotonicMillis();
  ManagerWorkQueue work_;
  std::vector<uint8_t> pending_;
};

bool pumpUntil(const std::vector<Member*>& hosts, const std::function<bool()>& done) {
  return pumpOnRealClock(hosts, done);
}

TEST(GroupRendezvous, BootstrapPeerReachedThroughTheServer) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  Member a, b;
  for (Member* m : {&a, &b}) {
    ASSERT_TRUE(m->connectTo(server.port()));
    ASSERT_TRUE(pumpUntil({m}, [&] { return m->connected; }));
    ASSERT_TRUE(server.waitFor("connected " + m->peerId()));
  }
  std::string proper = "G:" + option(kGroupspecRouting) + option(kGroupspecPosting) + option(kGroupspecTag, "meet");
  std::string peerA;
  for (size_t i = 0; i < 64; i += 2) peerA += char(std::stoi(a.peerId().substr(i, 2), nullptr, 16));
  a.handle = a.groups->connect((proper + "00").c_str(), nullptr, &a.heard);
  b.handle = b.groups->connect((proper + "00" + option(kGroupspecBootstrapPeer, peerA)).c_str(), nullptr, &b.heard);
  ASSERT_TRUE(a.handle && b.handle);
  ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return !a.heard.neighbours.empty() && !b.heard.neighbours.empty(); }));
  EXPECT_EQ(a.heard.neighbours, std::vector<std::string>{b.peerId()});
  EXPECT_EQ(b.heard.neighbours, std::vector<std::string>{a.peerId()});
  // B knew only the server's address: the server introduced it to A.
  ASSERT_TRUE(server.waitFor("introduced " + a.peerId()));
  const std::string post = "met through the server";
  ASSERT_TRUE(b.handle->post(reinterpret_cast<const uint8_t*>(post.data()), uint32_t(post.size()), false));
  ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return !a.heard.posts.empty(); }));
  EXPECT_EQ(a.heard.posts, std::vector<std::string>{post});
  EXPECT_TRUE(b.heard.posts.empty());
}

}  // namespace
}  // namespace qz::net::rtmfp::group_rendezvous_test
