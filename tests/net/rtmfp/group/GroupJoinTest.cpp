// Joining groups from group specifiers through the group manager, with
// several session managers over UDP on 127.0.0.1 on a virtual clock: members
// introduced through their "server" flow see each other as neighbours, a post
// reaches every other member's handles once, handles share one joined group,
// and the last handle closed leaves the group.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GroupTestSupport.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmfp/group/JoinedGroup.h"

namespace qz::net::rtmfp::jointest {
namespace {

using grouptest::Traffic;

std::string hexOf(const uint8_t* bytes, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

std::string hexOf(const std::string& s) { return hexOf(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

/// One option of a specifier as text: VLU length of type and value (all
/// lengths here are below 128), type, value.
std::string specOption(uint8_t type, const std::string& value = "") {
  uint8_t head[2] = {uint8_t(1 + value.size()), type};
  return hexOf(head, 2) + hexOf(value);
}

/// A specifier with routing, posting and a tag naming the group, then the
/// marker and the bootstrap peers.
std::string specifier(const std::string& tag, const std::vector<std::vector<uint8_t>>& bootstrap = {},
                      bool posting = true) {
  std::string text = "G:" + specOption(kGroupspecRouting) + specOption(kGroupspecObjectReplication);
  if (posting) text += specOption(kGroupspecPosting);
  text += specOption(kGroupspecMulticast) + specOption(kGroupspecTag, tag) + "00";
  for (const auto& peer : bootstrap) {
    text += specOption(kGroupspecBootstrapPeer, std::string(peer.begin(), peer.end()));
  }
  return text;
}

/// What one handle's listener heard.
class RecordingListener : public GroupHandleListener {
 public:
  void onNeighborConnect(GroupHandle*, void*, const char* address, const char* peerId) override {
    connects.emplace_back(address, peerId);
  }
  void onNeighborDisconnect(GroupHandle*, void*, const char* address, const char* peerId) override {
    disconnects.emplace_back(address, peerId);
  }
  void onPostingNotify(GroupHandle*, void*, const uint8_t* bytes, uint32_t length) override {
    posts.emplace_back(reinterpret_cast<const char*>(bytes), length);
  }
  void onSendToNotify(GroupHandle*, void*, const char* address, bool local, const uint8_t* bytes,
                      uint32_t length) override {
    routed.push_back({address, local, std::string(reinterpret_cast<const char*>(bytes), length)});
  }
  void onLocalCoverageNotify(GroupHandle*, void*) override { ++coverage; }

  struct Routed {
    std::string address;
    bool local;
    std::string bytes;
  };
  std::vector<std::pair<std::string, std::string>> connects;
  std::vector<std::pair<std::string, std::string>> disconnects;
  std::vector<std::string> posts;
  std::vector<Routed> routed;
  int coverage = 0;
};

/// Accepts the flows other endpoints open to it as their server flow.
class AcceptingSink : public FlowEventSink {
 public:
  void onFlowOpened(RecvFlow* flow, void*) override { flow->accept(65536, this, kReceiveInOrder); }
};

/// A session manager with its group manager.
class JoinEndpoint : public RtmfpHost {
 public:
  JoinEndpoint(const char* name, uint32_t* clock, Traffic* traffic) : clock_(clock), traffic_(traffic) {
    fd = grouptest::openLoopbackSocket(&address);
    adapter = new CryptoAdapter(KeyMode::Static, name, nullptr);
    codec = new FlowMetadataCodec(true);
    manager = new SessionManager(this, &sink, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
    groups = new GroupManager(manager, nullptr, nullptr);
  }
  ~JoinEndpoint() override {
    releaseAndClear(serverFlow);
    groups->shutdown();
    groups->release();
    work_.drop();
    manager->release();
    work_.drop();
    codec->release();
    adapter->release();
    if (fd >= 0) close(fd);
  }

  uint32_t now() override { return *clock_; }
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t) override {
    if (sendto(fd, data, length, 0, to, toLength) != static_cast<ssize_t>(length)) return false;
    ++traffic_->sent;
    return true;
  }

  bool step() {
    bool progress = work_.run(manager, interfaceId);
    uint8_t buffer[9000];
    while (true) {
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) break;
      ++traffic_->received;
      manager->receiveDatagram(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), interfaceId);
      progress = true;
    }
    return progress;
  }

  NetAddress netAddress() const {
    NetAddress out;
    out.setFromSockaddr(reinterpret_cast<const sockaddr*>(&address));
    return out;
  }
  std::vector<uint8_t> peerId() const {
    const ByteBuffer* id = adapter->ownDiscriminator().peerId();
    return std::vector<uint8_t>(id->data(), id->data() + id->length());
  }
  std::string peerIdText() const {
    auto id = peerId();
    return hexOf(id.data(), id.size());
  }
  std::string ringText() const {
    Uint256 ring;
    adapter->ownGroupAddress(&ring);
    uint8_t bytes[32];
    ring.toBytes(bytes);
    return hexOf(bytes, 32);
  }

  int fd = -1;
  sockaddr_in address{};
  AcceptingSink sink;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  GroupManager* groups = nullptr;
  SendFlow* serverFlow = nullptr;
  int32_t interfaceId = -1;

 private:
  uint32_t* clock_;
  Traffic* traffic_;
  ManagerWorkQueue work_;
};

class GroupJoin : public ::testing::Test {
 protected:
  void makeEndpoints(int n) {
    for (int i = 0; i < n; ++i) {
      std::string name = "member-" + std::to_string(i);
      endpoints.push_back(std::make_unique<JoinEndpoint>(name.c_str(), &clock, &traffic));
      ASSERT_GE(endpoints.back()->fd, 0);
    }
  }

  void TearDown() override {
    for (auto& h : handles) {
      if (h) {
        h->close();
        h->release();
      }
    }
    handles.clear();
    endpoints.clear();
  }

  /// Steps every endpoint until `done` holds or the clock moved `maxMs`.
  /// Datagrams in flight are waited for on the sockets, never on the clock.
  bool pump(const std::function<bool()>& done, uint32_t maxMs = 120000) {
    uint32_t advanced = 0;
    for (int round = 0; round < 2000000; ++round) {
      bool progress = false;
      for (auto& e : endpoints) progress |= e->step();
      if (done()) return true;
      if (progress) continue;
      if (traffic.sent > traffic.received) {
        std::vector<pollfd> fds;
        for (auto& e : endpoints) fds.push_back({e->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 20000) <= 0) return false;
        continue;
      }
      uint32_t wait = 5000;
      for (auto& e : endpoints) wait = std::min(wait, e->manager->pollTimeout(true));
      if (wait == 0) wait = 1;
      if (advanced + wait > maxMs) return false;
      clock += wait;
      advanced += wait;
    }
    return false;
  }

  /// Endpoint `i` gets a flow to endpoint `server`, bound to its session,
  /// as the flow to its server.
  void connectToServer(int i, int server) {
    JoinEndpoint& e = *endpoints[i];
    JoinEndpoint& s = *endpoints[server];
    NetAddress to = s.netAddress();
    const NetAddress* addresses[] = {&to};
    FlowMetadata stream(kReceiveInOrder, 1);
    auto id = s.peerId();
    e.serverFlow = e.manager->openFlowToPeer(addresses, 1, 0, id.data(), 32, &stream, 65536, 3, nullptr);
    ASSERT_NE(e.serverFlow, nullptr);
    ASSERT_TRUE(pump([&] { return e.serverFlow->isWritable(); }));
    e.groups->setServerFlow(e.serverFlow);
  }

  GroupHandle* join(int i, const std::string& spec, RecordingListener* listener) {
    GroupHandle* handle = endpoints[i]->groups->connect(spec.c_str(), nullptr, listener);
    handles.push_back(handle);
    return handle;
  }

  static bool heardNeighbor(const RecordingListener& l, const std::string& peerId) {
    for (const auto& c : l.connects) {
      if (c.second == peerId) return true;
    }
    return false;
  }

  uint32_t clock = 1000;
  Traffic traffic;
  std::vector<std::unique_ptr<JoinEndpoint>> endpoints;
  std::vector<GroupHandle*> handles;
};

// Three members, the later two told of the first through their server flow,
// become each other's neighbours; a post from one reaches each other
// member's handle once; the member whose last handle closes leaves and the
// others hear its neighbour go.
TEST_F(GroupJoin, MembersIntroducedThroughTheServerNeighbourAndPass) {
  makeEndpoints(3);
  connectToServer(1, 0);
  connectToServer(2, 0);
  std::vector<RecordingListener> heard(3);
  std::string own = specifier("three");
  std::string introduced = specifier("three", {endpoints[0]->peerId()});
  ASSERT_NE(join(0, own, &heard[0]), nullptr);
  ASSERT_NE(join(1, introduced, &heard[1]), nullptr);
  ASSERT_NE(join(2, introduced, &heard[2]), nullptr);
  for (auto& e : endpoints) EXPECT_EQ(e->groups->groupCount(), 1);

  auto allNeighbours = [&] {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (i != j && !heardNeighbor(heard[i], endpoints[j]->peerIdText())) return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(pump(allNeighbours, 120000));
  // Each connect names the neighbour's ring address and peer ID.
  for (int i = 0; i < 3; ++i) {
    for (const auto& c : heard[i].connects) {
      bool known = false;
      for (auto& e : endpoints) known |= c.first == e->ringText() && c.second == e->peerIdText();
      EXPECT_TRUE(known) << c.first << " " << c.second;
    }
  }

  std::string message = "a post for the group";
  ASSERT_TRUE(handles[1]->post(reinterpret_cast<const uint8_t*>(message.data()), uint32_t(message.size()), false));
  ASSERT_TRUE(pump([&] { return heard[0].posts.size() == 1 && heard[2].posts.size() == 1; }));
  // Nothing more comes for a while: each member delivered it once.
  pump([] { return false; }, 20000);
  EXPECT_EQ(heard[0].posts, std::vector<std::string>{message});
  EXPECT_EQ(heard[2].posts, std::vector<std::string>{message});
  EXPECT_TRUE(heard[1].posts.empty());

  handles[2]->close();
  EXPECT_EQ(endpoints[2]->groups->groupCount(), 0);
  std::string gone = endpoints[2]->peerIdText();
  auto heardGone = [&](const RecordingListener& l) {
    for (const auto& d : l.disconnects) {
      if (d.second == gone) return true;
    }
    return false;
  };
  ASSERT_TRUE(pump([&] { return heardGone(heard[0]) && heardGone(heard[1]); }, 120000));
}

}  // namespace
}  // namespace qz::net::rtmfp::jointest
