// Joining groups from group specifiers through the group manager, with
// several session managers over UDP on 127.0.0.1 on a virtual clock: members
// introduced through their "server" flow see each other as neighbours, a post
// reaches every other member's handles once, handles share one joined group,
// and the last handle closed leaves the group.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "GroupTestSupport.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/SocketFactory.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmfp/group/JoinedGroup.h"
#include "net/rtmfp/group/MulticastPublisher.h"
#include "net/rtmfp/group/MulticastStream.h"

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
  void onFetchSendNotify(GroupHandle*, void*, uint64_t index) override { fetchAsked.push_back(index); }
  void onReplicationRequest(GroupHandle* handle, void*, uint64_t index, int32_t requestId) override {
    requested.push_back(index);
    if (serve) {
      std::string object = "object " + std::to_string(index);
      handle->writeRequestedObject(requestId, reinterpret_cast<const uint8_t*>(object.data()),
                                   uint32_t(object.size()));
    }
  }
  void onFetchResult(GroupHandle*, void*, uint64_t index, const uint8_t* bytes, uint32_t length) override {
    fetched[index] = std::string(reinterpret_cast<const char*>(bytes), length);
  }
  void onStreamPublishNotify(GroupHandle*, void*, const char* name) override { published.emplace_back(name); }
  void onStreamUnpublishNotify(GroupHandle*, void*, const char* name) override { unpublished.emplace_back(name); }
  void onMulticastStreamEvent(GroupHandle*, void*, const uint8_t*, uint32_t, uint64_t, uint32_t) override {
    ++streamEvents;
    eventBeforeMessage.push_back(int(messages.size()));
  }
  void onMulticastMessage(GroupHandle*, void*, const uint8_t* bytes, uint32_t length, uint64_t,
                          uint32_t) override {
    messages.emplace_back(reinterpret_cast<const char*>(bytes), length);
  }

  struct Routed {
    std::string address;
    bool local;
    std::string bytes;
  };
  std::vector<std::pair<std::string, std::string>> connects;
  std::vector<std::pair<std::string, std::string>> disconnects;
  std::vector<std::string> posts;
  std::vector<Routed> routed;
  std::vector<std::string> published;
  std::vector<std::string> unpublished;
  std::vector<std::string> messages;
  std::vector<int> eventBeforeMessage;
  int streamEvents = 0;
  int coverage = 0;
  bool serve = false;
  std::vector<uint64_t> fetchAsked;
  std::vector<uint64_t> requested;
  std::map<uint64_t, std::string> fetched;
};

/// What python's hashlib makes of hexadecimal bytes: SHA-256 as hex.
std::string pythonSha256(const std::string& hex) {
  std::string command = "python3 -c \"import hashlib,sys; print(hashlib.sha256(bytes.fromhex(sys.argv[1])).hexdigest())\" " + hex;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char line[128] = {};
  std::string out = fgets(line, sizeof line, pipe) ? line : "";
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

/// Accepts the flows other endpoints open to it as their server flow.
class AcceptingSink : public FlowEventSink {
 public:
  void onFlowOpened(RecvFlow* flow, void*) override { flow->accept(65536, this, kReceiveInOrder); }
};

/// A session manager with its group manager.
class JoinEndpoint : public RtmfpHost {
 public:
  JoinEndpoint(const char* name, uint32_t* clock, Traffic* traffic) : clock_(clock), traffic_(traffic) {
    fd = openLoopbackUdp(&address);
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
    progress |= receiveWaiting(fd, manager, interfaceId, [this] {
      ++traffic_->received;
      return true;
    });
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
  /// A sink a test gives an endpoint; it outlives the endpoints.
  std::unique_ptr<FlowEventSink> extraSink;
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


// Two handles on one specifier share one joined group; closing one keeps
// it, closing the last closes the overlay and leaves the manager.
TEST_F(GroupJoin, HandlesShareTheGroupUntilTheLastCloses) {
  makeEndpoints(1);
  RecordingListener a;
  RecordingListener b;
  GroupHandle* first = join(0, specifier("shared"), &a);
  GroupHandle* second = join(0, specifier("shared"), &b);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->group(), second->group());
  EXPECT_EQ(endpoints[0]->groups->groupCount(), 1);
  EXPECT_EQ(first->group()->handles().count(), 2);
  GroupOverlay* overlay = first->overlay();
  overlay->retain();
  first->close();
  EXPECT_FALSE(first->isOpen());
  EXPECT_EQ(endpoints[0]->groups->groupCount(), 1);
  EXPECT_FALSE(overlay->isClosed());
  second->close();
  EXPECT_EQ(endpoints[0]->groups->groupCount(), 0);
  EXPECT_TRUE(overlay->isClosed());
  EXPECT_TRUE(second->group()->isClosing());
  overlay->release();
  // Operations on a closed handle fail.
  EXPECT_EQ(second->sendToNeighbor(reinterpret_cast<const uint8_t*>("x"), 1, GroupHandle::kAllNeighbors), -2);
  EXPECT_FALSE(second->updateHaveObjects(0, 1, true));
}

// A specifier that does not read, or a missing listener, joins nothing.
TEST_F(GroupJoin, RefusedConnectsLeaveNothing) {
  makeEndpoints(1);
  RecordingListener l;
  GroupManager* groups = endpoints[0]->groups;
  for (const char* text : {"G:zz", "G:01", "X:0100", "", "G:010"}) {
    EXPECT_EQ(groups->connect(text, nullptr, &l), nullptr) << text;
  }
  EXPECT_EQ(groups->connect(specifier("x").c_str(), nullptr, nullptr), nullptr);
  EXPECT_EQ(groups->groupCount(), 0);
  EXPECT_EQ(endpoints[0]->manager->overlayManager() ? endpoints[0]->manager->overlayManager()->overlayCount() : 0,
            0);
}

// Specifiers that differ only after the marker join one group, each handle
// with its own posting right: the posting password guards the right.
TEST_F(GroupJoin, RightsComeFromEachHandlesOwnSpecifier) {
  makeEndpoints(1);
  std::string salt = "saltsalt";
  std::string password = "open sesame";
  // The digest of the salted password, by python's hashlib.
  std::string digest = pythonSha256(hexOf(salt + password));
  ASSERT_EQ(digest.size(), 64u);
  std::string digestBytes;
  for (size_t i = 0; i < 64; i += 2) digestBytes += char(std::stoi(digest.substr(i, 2), nullptr, 16));
  std::string proper = "G:" + specOption(kGroupspecRouting) + specOption(kGroupspecPosting) +
                       specOption(kGroupspecPostingHash, salt + digestBytes) + specOption(kGroupspecTag, "guarded");
  std::string withPassword = proper + "00" + specOption(kGroupspecPostingAuthorization, password);
  std::string wrongPassword = proper + "00" + specOption(kGroupspecPostingAuthorization, "guess");
  std::string noPassword = proper + "00";
  RecordingListener l;
  GroupHandle* allowed = join(0, withPassword, &l);
  GroupHandle* wrong = join(0, wrongPassword, &l);
  GroupHandle* none = join(0, noPassword, &l);
  ASSERT_TRUE(allowed && wrong && none);
  EXPECT_EQ(endpoints[0]->groups->groupCount(), 1);
  EXPECT_EQ(allowed->group(), none->group());
  const uint8_t post[] = {'h', 'i'};
  EXPECT_TRUE(allowed->post(post, 2, false));
  EXPECT_FALSE(wrong->post(post, 2, false));
  EXPECT_FALSE(none->post(post, 2, false));
  EXPECT_TRUE(allowed->flags() & GroupHandle::kPostingAllowed);
  EXPECT_FALSE(none->flags() & GroupHandle::kPostingAllowed);
  // Without the posting option nobody may post.
  RecordingListener m;
  GroupHandle* off = join(0, specifier("quiet", {}, false), &m);
  ASSERT_NE(off, nullptr);
  EXPECT_FALSE(off->post(post, 2, false));
}

// The texts of routed sends: a range needs both ends, a bad digit fails, a
// text past 64 digits reads as its first 64, and a send to this member's own
// address is delivered here with the local flag.
TEST_F(GroupJoin, SendToNearestReadsItsTexts) {
  makeEndpoints(1);
  RecordingListener l;
  GroupHandle* handle = join(0, specifier("routes"), &l);
  ASSERT_NE(handle, nullptr);
  std::string own = endpoints[0]->ringText();
  const uint8_t msg[] = {'m'};
  struct Row {
    const char* what;
    std::string address;
    const char* low;
    const char* high;
    int32_t result;
  };
  std::string zeros(64, '0');
  std::string fs(64, 'f');
  const Row rows[] = {
      {"own address", own, nullptr, nullptr, 1},
      {"upper case", [&] {
         std::string u = own;
         for (char& c : u) c = char(std::toupper(c));
         return u;
       }(), nullptr, nullptr, 1},
      {"65 digits", own + "7", nullptr, nullptr, 1},
      {"low without high", own, zeros.c_str(), nullptr, -2},
      {"high without low", own, nullptr, fs.c_str(), -2},
      {"bad digit", own.substr(0, 10) + "g", nullptr, nullptr, -2},
      {"bad low", own, "xyz", fs.c_str(), -2},
      {"whole range", own, zeros.c_str(), fs.c_str(), 1},
  };
  size_t expectedLocal = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(handle->sendToNearest(msg, 1, row.address.c_str(), row.low, row.high), row.result) << row.what;
    if (row.result == 1) ++expectedLocal;
  }
  ASSERT_EQ(l.routed.size(), expectedLocal);
  for (const auto& r : l.routed) {
    EXPECT_TRUE(r.local);
    EXPECT_EQ(r.address, own);
    EXPECT_EQ(r.bytes, "m");
  }
  Uint256 parsed;
  Uint256 parsed65;
  ASSERT_TRUE(parseRingAddressText(own.c_str(), &parsed));
  ASSERT_TRUE(parseRingAddressText((own + "7").c_str(), &parsed65));
  EXPECT_TRUE(Uint256::equals(parsed, parsed65));
  // A short text fills the high bytes.
  ASSERT_TRUE(parseRingAddressText("8", &parsed));
  EXPECT_EQ(parsed.word(0), 0x80000000u);
  // Without routing in the specifier a send is an error.
  RecordingListener m;
  std::string noRouting = "G:" + specOption(kGroupspecPosting) + specOption(kGroupspecTag, "flat") + "00";
  GroupHandle* flat = join(0, noRouting, &m);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->sendToNearest(msg, 1, own.c_str(), nullptr, nullptr), -2);
  EXPECT_EQ(flat->sendToNeighbor(msg, 1, GroupHandle::kNextIncreasing), -2);
  EXPECT_TRUE(m.routed.empty());
}

// A peer ID's group address is SHA-256 of its encoded discriminator (0x21,
// 0x0f, the 32 bytes), here by python's hashlib; bad texts fail.
TEST_F(GroupJoin, PeerIdConvertsToTheRingAddress) {
  makeEndpoints(2);
  RecordingListener l;
  GroupHandle* handle = join(0, specifier("convert"), &l);
  ASSERT_NE(handle, nullptr);
  for (auto& e : endpoints) {
    uint8_t out[32];
    ASSERT_TRUE(handle->convertPeerIDToGroupAddress(e->peerIdText().c_str(), out));
    EXPECT_EQ(hexOf(out, 32), pythonSha256("210f" + e->peerIdText()));
    EXPECT_EQ(hexOf(out, 32), e->ringText());
  }
  uint8_t out[32];
  EXPECT_FALSE(handle->convertPeerIDToGroupAddress("abc", out));
  EXPECT_FALSE(handle->convertPeerIDToGroupAddress(std::string(64, 'z').c_str(), out));
  EXPECT_FALSE(handle->convertPeerIDToGroupAddress(nullptr, out));
  // A closed handle still converts (a NetGroup may ask after its close).
  handle->close();
  ASSERT_TRUE(handle->convertPeerIDToGroupAddress(endpoints[1]->peerIdText().c_str(), out));
  EXPECT_EQ(hexOf(out, 32), endpoints[1]->ringText());
}

// Members come only through the server flow: without one addMember and the
// bootstrap peers add nobody.
TEST_F(GroupJoin, MembersNeedTheServerFlow) {
  makeEndpoints(2);
  RecordingListener l;
  GroupHandle* handle = join(0, specifier("lonely", {endpoints[1]->peerId()}), &l);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->overlay()->memberCount(), 0);
  EXPECT_FALSE(handle->addMember(endpoints[1]->peerIdText().c_str(), 0));
  EXPECT_EQ(handle->overlay()->memberCount(), 0);
  connectToServer(0, 1);
  EXPECT_FALSE(handle->addMember("1234", 0));
  EXPECT_TRUE(handle->addMember(endpoints[1]->peerIdText().c_str(), 2));
  EXPECT_EQ(handle->overlay()->memberCount(), 1);
}

// A handle opened after the neighbours connected hears each of them once,
// from the group's list, and neither handle hears one twice.
TEST_F(GroupJoin, LaterHandleLearnsTheCurrentNeighboursOnce) {
  makeEndpoints(3);
  connectToServer(1, 0);
  connectToServer(2, 0);
  std::vector<RecordingListener> heard(3);
  std::string introduced = specifier("late", {endpoints[0]->peerId()});
  ASSERT_NE(join(0, specifier("late"), &heard[0]), nullptr);
  ASSERT_NE(join(1, introduced, &heard[1]), nullptr);
  ASSERT_NE(join(2, introduced, &heard[2]), nullptr);
  ASSERT_TRUE(pump([&] { return heard[1].connects.size() >= 2; }));
  RecordingListener later;
  GroupHandle* second = join(1, introduced, &later);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(later.connects.empty());
  ASSERT_TRUE(pump([&] { return !later.connects.empty(); }));
  pump([] { return false; }, 30000);
  auto sorted = [](std::vector<std::pair<std::string, std::string>> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(later.connects), sorted(heard[1].connects));
  std::set<std::string> distinct;
  for (const auto& c : later.connects) distinct.insert(c.second);
  EXPECT_EQ(distinct.size(), later.connects.size());
  EXPECT_EQ(int(later.connects.size()), second->group()->neighbours().count());
}

/// Stands for the server: takes the group-control flows members open to
/// it, keeps their first message and answers on a flow of its own.
class ServerChannelSink : public FlowEventSink {
 public:
  void onFlowOpened(RecvFlow* flow, void*) override {
    flow->accept(65536, this, kReceiveInOrder);
    if (flow->metadata() && flow->metadata()->kind() == FlowMetadata::kGroupControl) channels.push_back(flow);
  }
  void onFlowMessage(RecvFlow* flow, void*, const uint8_t* data, uint32_t length, uint64_t, uint32_t) override {
    if (flow->metadata() && flow->metadata()->kind() == FlowMetadata::kGroupControl) {
      hellos.emplace_back(reinterpret_cast<const char*>(data), length);
    }
  }
  std::vector<RecvFlow*> channels;  // borrowed: the session holds them
  std::vector<std::string> hellos;
};

// With the server channel option a member opens a group-control flow to its
// server with byte 1 and the group ID; the server's answers on its own flow
// add the peers it names (type 11) or hints (27) and ignore the rest.
TEST_F(GroupJoin, ServerChannelIntroducesPeers) {
  makeEndpoints(2);
  extraSink = std::make_unique<ServerChannelSink>();
  ServerChannelSink& server = *static_cast<ServerChannelSink*>(extraSink.get());
  // Endpoint 0 is the server: its default sink becomes the channel's.
  endpoints[0]->groups->shutdown();
  endpoints[0]->groups->release();
  endpoints[0]->manager->release();
  endpoints[0]->manager = new SessionManager(endpoints[0].get(), &server, endpoints[0]->adapter, endpoints[0]->codec);
  endpoints[0]->interfaceId = endpoints[0]->manager->addInterface(kInterfaceIpv4);
  endpoints[0]->groups = new GroupManager(endpoints[0]->manager, nullptr, nullptr);
  connectToServer(1, 0);
  std::string spec = "G:" + specOption(kGroupspecRouting) + specOption(kGroupspecServerChannel) +
                     specOption(kGroupspecTag, "channel") + "00";
  RecordingListener l;
  GroupHandle* handle = join(1, spec, &l);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(handle->group()->serverChannelOut(), nullptr);
  ASSERT_TRUE(pump([&] { return server.hellos.size() == 1; }));
  // Byte 1, then option 21 (33 bytes: the type and the 32-byte group ID).
  std::string expected = "012115" + std::string(handle->group()->groupKeyText());
  EXPECT_EQ(hexOf(server.hellos[0]), expected);
  ASSERT_EQ(server.channels.size(), 1u);

  FlowMetadata control;
  ASSERT_TRUE(control.setKind(FlowMetadata::kGroupControl));
  SendFlow* answer = endpoints[0]->manager->openFlowOnSession(server.channels[0], &control, 65536, 3, nullptr);
  ASSERT_NE(answer, nullptr);
  ASSERT_TRUE(answer->setReturnAssociation(server.channels[0]));
  std::vector<uint8_t> someone(32, 0x5a);
  std::vector<uint8_t> hint(32, 0x6b);
  std::vector<uint8_t> other(32, 0x7c);
  auto send = [&](uint8_t type, const std::vector<uint8_t>& id, size_t keep) {
    std::vector<uint8_t> m = {type};
    m.insert(m.end(), id.begin(), id.begin() + keep);
    return answer->write(m.data(), uint32_t(m.size()), nullptr);
  };
  ASSERT_TRUE(send(kServerIntroducesMember, someone, 32));
  ASSERT_TRUE(send(kServerIntroducesHint, hint, 32));
  ASSERT_TRUE(send(5, other, 32));                       // unknown type
  ASSERT_TRUE(send(kServerIntroducesMember, other, 31));  // cut short
  // Seeded garbage: short messages and types that introduce nobody.
  std::mt19937 random(102);
  for (int i = 0; i < 60; ++i) {
    std::vector<uint8_t> m(random() % 48);
    for (auto& b : m) b = uint8_t(random());
    if (m.size() > 32 && (m[0] == kServerIntroducesMember || m[0] == kServerIntroducesHint)) m[0] = 0x80;
    if (!m.empty() && (m[0] & 0x80) && m.size() > 32) m.resize(20);
    ASSERT_TRUE(answer->write(m.data(), uint32_t(m.size()), nullptr));
  }
  GroupOverlay* overlay = handle->overlay();
  ASSERT_TRUE(pump([&] { return overlay->memberCount() >= 2; }));
  pump([] { return false; }, 5000);
  EXPECT_NE(handle->group()->serverChannelIn(), nullptr);
  EXPECT_EQ(overlay->memberCount(), 2);
  auto memberFor = [&](const std::vector<uint8_t>& id) -> GroupMember* {
    ByteBuffer* key = overlay->memberKeyForPeerId(id.data(), 32);
    GroupMember* m = key ? overlay->findMember(key) : nullptr;
    releaseRef(key);
    return m;
  };
  ASSERT_NE(memberFor(someone), nullptr);
  ASSERT_NE(memberFor(hint), nullptr);
  EXPECT_FALSE(memberFor(someone)->isHintOnly());
  EXPECT_TRUE(memberFor(hint)->isHintOnly());
  EXPECT_EQ(memberFor(other), nullptr);
  answer->close();
  answer->release();
  // Closing the last handle closes the channel.
  SendFlow* channel = handle->group()->serverChannelOut();
  channel->retain();
  handle->close();
  EXPECT_FALSE(channel->isOpen());
  channel->release();
}

// The server-channel reader keeps the peer ID inside the message.
TEST(GroupServerChannelMessage, ReadsTypeAndPeerId) {
  std::vector<uint8_t> id(32, 0x11);
  struct Row {
    std::vector<uint8_t> bytes;
    bool ok;
    uint64_t type;
  };
  std::vector<uint8_t> two = {0x81, 0x00};
  std::vector<Row> rows = {
      {{11}, false, 0},
      {{}, false, 0},
      {{0x80}, false, 0},
  };
  auto with = [&](std::vector<uint8_t> head, size_t n) {
    head.insert(head.end(), id.begin(), id.begin() + std::min<size_t>(n, 32));
    for (size_t i = 32; i < n; ++i) head.push_back(0);
    return head;
  };
  rows.push_back({with({11}, 32), true, 11});
  rows.push_back({with({27}, 40), true, 27});
  rows.push_back({with({11}, 31), false, 0});
  rows.push_back({with(two, 32), true, 128});
  for (const Row& row : rows) {
    ServerChannelMessage m;
    EXPECT_EQ(parseServerChannelMessage(row.bytes.data(), uint32_t(row.bytes.size()), &m), row.ok);
    if (row.ok) {
      EXPECT_EQ(m.type, row.type);
      EXPECT_EQ(std::memcmp(m.peerId, id.data(), 32), 0);
    }
  }
}

// A stream published through one member's handle is announced to the
// other's, which plays it by name: the stream event comes once before the
// first message, the messages in order, and the end is an unpublish.
TEST_F(GroupJoin, MulticastStreamThroughHandles) {
  makeEndpoints(2);
  connectToServer(1, 0);
  RecordingListener publisherHeard;
  RecordingListener playerHeard;
  GroupHandle* publisher = join(0, specifier("tv"), &publisherHeard);
  GroupHandle* player = join(1, specifier("tv", {endpoints[0]->peerId()}), &playerHeard);
  ASSERT_TRUE(publisher && player);
  ASSERT_TRUE(pump([&] { return !playerHeard.connects.empty() && !publisherHeard.connects.empty(); }));
  ASSERT_TRUE(player->playStream("cam"));
  ASSERT_TRUE(publisher->publishStream("cam"));
  ASSERT_NE(publisher->publishingStream(), nullptr);
  publisher->setWindowDuration(10);
  EXPECT_EQ(publisher->windowDuration(), 10u);
  EXPECT_EQ(publisher->publishingStream()->windowDuration(), 40u);
  publisher->setWindowDuration(8000);
  // The stream is announced to neighbours with its first fragments.
  ASSERT_TRUE(publisher->sendStreamData(reinterpret_cast<const uint8_t*>("warm"), 4));
  ASSERT_TRUE(pump([&] { return !playerHeard.published.empty(); }));
  EXPECT_EQ(playerHeard.published, std::vector<std::string>{"cam"});
  pump([] { return false; }, 4000);
  std::vector<std::string> sent;
  for (int i = 0; i < 5; ++i) {
    sent.push_back("frame " + std::to_string(i) + std::string(size_t(i) * 700, char('a' + i)));
    ASSERT_TRUE(publisher->sendStreamData(reinterpret_cast<const uint8_t*>(sent.back().data()),
                                          uint32_t(sent.back().size())));
  }
  auto tail = [&] {
    std::vector<std::string> got;
    for (const auto& m : playerHeard.messages) {
      if (m != "warm") got.push_back(m);
    }
    return got;
  };
  ASSERT_TRUE(pump([&] { return tail().size() >= sent.size(); }));
  EXPECT_EQ(tail(), sent);
  EXPECT_EQ(playerHeard.streamEvents, 1);
  EXPECT_EQ(playerHeard.eventBeforeMessage, std::vector<int>{0});
  EXPECT_EQ(player->playingStream() != nullptr, true);
  // Silent for the window and 5 s more: the handle waits again but keeps
  // its stream, and the next message raises no second stream event.
  MulticastStream* playing = player->playingStream();
  ASSERT_TRUE(pump([&] { return player->group()->waitingHandles().contains(player); }, 20000));
  EXPECT_EQ(player->playingStream(), playing);
  std::string again = "after the pause";
  ASSERT_TRUE(publisher->sendStreamData(reinterpret_cast<const uint8_t*>(again.data()), uint32_t(again.size())));
  ASSERT_TRUE(pump([&] { return playerHeard.messages.back() == again; }));
  EXPECT_FALSE(player->group()->waitingHandles().contains(player));
  EXPECT_EQ(playerHeard.streamEvents, 1);
  double info[kMulticastInfoValues];
  ASSERT_TRUE(player->multicastInfo(info));
  EXPECT_GT(info[8] + info[10], 0);  // bytes pushed or requested from peers
  publisher->unpublishStream();
  EXPECT_EQ(publisher->publishingStream(), nullptr);
  ASSERT_TRUE(pump([&] { return !playerHeard.unpublished.empty(); }));
  EXPECT_EQ(playerHeard.unpublished, std::vector<std::string>{"cam"});
  EXPECT_EQ(player->playingStream(), nullptr);
  EXPECT_TRUE(player->group()->waitingHandles().contains(player));
  // Stopping play leaves the waiting set.
  EXPECT_TRUE(player->playStream(nullptr));
  EXPECT_FALSE(player->group()->waitingHandles().contains(player));
}

// Without multicast in the specifier a handle neither plays nor publishes.
TEST_F(GroupJoin, NoMulticastNoStreams) {
  makeEndpoints(1);
  RecordingListener l;
  std::string spec = "G:" + specOption(kGroupspecRouting) + specOption(kGroupspecTag, "plain") + "00";
  GroupHandle* handle = join(0, spec, &l);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(handle->playStream(nullptr));
  EXPECT_FALSE(handle->playStream("x"));
  EXPECT_FALSE(handle->publishStream("x"));
  double info[kMulticastInfoValues];
  EXPECT_FALSE(handle->multicastInfo(info));
}


// Two members publishing streams of one name make one publish notice at a
// third, and the name is unpublished only when the last of them ends.
TEST_F(GroupJoin, OneNameTwoStreamsOneNotice) {
  makeEndpoints(3);
  connectToServer(1, 0);
  connectToServer(2, 0);
  std::vector<RecordingListener> heard(3);
  ASSERT_NE(join(0, specifier("two"), &heard[0]), nullptr);
  ASSERT_NE(join(1, specifier("two", {endpoints[0]->peerId()}), &heard[1]), nullptr);
  ASSERT_NE(join(2, specifier("two", {endpoints[0]->peerId()}), &heard[2]), nullptr);
  ASSERT_TRUE(pump([&] { return heard[1].connects.size() >= 2 && heard[2].connects.size() >= 2; }));
  ASSERT_TRUE(handles[0]->publishStream("same"));
  ASSERT_TRUE(handles[2]->publishStream("same"));
  ASSERT_TRUE(handles[0]->sendStreamData(reinterpret_cast<const uint8_t*>("a"), 1));
  ASSERT_TRUE(handles[2]->sendStreamData(reinterpret_cast<const uint8_t*>("b"), 1));
  JoinedGroup* group = handles[1]->group();
  auto streamsOfName = [&] {
    ByteBuffer key("same", 5);
    auto* set = static_cast<SortedSet*>(group->streamsByName().get(&key));
    return set ? set->count() : 0;
  };
  ASSERT_TRUE(pump([&] { return streamsOfName() == 2; }));
  EXPECT_EQ(heard[1].published, std::vector<std::string>{"same"});
  EXPECT_EQ(group->streamCount(), 2u);
  handles[0]->unpublishStream();
  ASSERT_TRUE(pump([&] { return streamsOfName() == 1; }));
  EXPECT_TRUE(heard[1].unpublished.empty());
  handles[2]->unpublishStream();
  ASSERT_TRUE(pump([&] { return !heard[1].unpublished.empty(); }));
  EXPECT_EQ(heard[1].unpublished, std::vector<std::string>{"same"});
  EXPECT_EQ(group->streamCount(), 0u);
}

// A post of 16385 bytes reaches the handles but is not passed on; with
// posting off the group tells no handle of any post.
TEST_F(GroupJoin, PostsAreHeardOnlyWithPostingOn) {
  makeEndpoints(1);
  RecordingListener on;
  RecordingListener off;
  GroupHandle* posting = join(0, specifier("posts"), &on);
  GroupHandle* quiet = join(0, specifier("silent", {}, false), &off);
  ASSERT_TRUE(posting && quiet);
  std::string big(16385, 'p');
  std::string small(16384, 'q');
  const auto* bigBytes = reinterpret_cast<const uint8_t*>(big.data());
  const auto* smallBytes = reinterpret_cast<const uint8_t*>(small.data());
  EXPECT_FALSE(posting->group()->onPostReceived(bigBytes, uint32_t(big.size())));
  EXPECT_TRUE(posting->group()->onPostReceived(smallBytes, uint32_t(small.size())));
  EXPECT_EQ(on.posts.size(), 2u);
  EXPECT_FALSE(quiet->group()->onPostReceived(smallBytes, uint32_t(small.size())));
  EXPECT_TRUE(off.posts.empty());
}


// An introduction of this member itself (a bootstrap entry or a server's
// answer naming our own peer ID) adds no member: the overlay would only
// try to neighbour itself through the server.
TEST_F(GroupJoin, OwnPeerIdIsNoMember) {
  makeEndpoints(2);
  connectToServer(0, 1);
  RecordingListener l;
  GroupHandle* handle = join(0, specifier("self", {endpoints[0]->peerId()}), &l);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->overlay()->memberCount(), 0);
  EXPECT_FALSE(handle->addMember(endpoints[0]->peerIdText().c_str(), 0));
  EXPECT_EQ(handle->overlay()->memberCount(), 0);
  EXPECT_TRUE(handle->addMember(endpoints[1]->peerIdText().c_str(), 2));
  EXPECT_EQ(handle->overlay()->memberCount(), 1);
}


/// Records what the group manager asks of the connection's sockets.
class RecordingSocketFactory : public SocketFactory {
 public:
  uint32_t openSocket(void* context, const NetAddress* local, const NetAddress* source, int32_t tag) override {
    opened.push_back({context, uint16_t(local ? local->port() : 0), source != nullptr, tag});
    if (failNext) {
      failNext = false;
      return kNoExtraSocket;
    }
    return nextId++;
  }
  void closeSocket(void* context, uint32_t id) override {
    (void)context;
    closed.push_back(id);
  }
  bool sendTo(void*, const uint8_t*, uint32_t, const NetAddress*) override { return true; }
  struct Open {
    void* context;
    uint16_t port;
    bool source;
    int32_t tag;
  };
  std::vector<Open> opened;
  std::vector<uint32_t> closed;
  uint32_t nextId = 4;
  bool failNext = false;
};

// Multicast sockets: each entry's list handle is its socket's tag, the
// factory's id is kept, a failed open leaves the entry without one, and a
// close asks the factory only for a socket that opened; a datagram with an
// unknown tag is dropped.
TEST_F(GroupJoin, MulticastSocketsGoThroughTheFactory) {
  makeEndpoints(1);
  RecordingSocketFactory factory;
  int controller = 0;
  auto* groups = new GroupManager(endpoints[0]->manager, &factory, &controller);
  // IPv4 239.1.2.3 port 30000; the second with a source address.
  const uint8_t plain[] = {239, 1, 2, 3, 0x75, 0x30};
  const uint8_t sourced[] = {232, 1, 1, 1, 0x75, 0x31, 10, 0, 0, 1};
  auto* a = new MulticastAddressEntry();
  auto* b = new MulticastAddressEntry();
  ASSERT_TRUE(a->setFromOption(plain, sizeof plain));
  ASSERT_TRUE(b->setFromOption(sourced, sizeof sourced));
  groups->openMulticastSocket(a);
  factory.failNext = true;
  groups->openMulticastSocket(b);
  ASSERT_EQ(factory.opened.size(), 2u);
  EXPECT_EQ(factory.opened[0].context, &controller);
  EXPECT_EQ(factory.opened[0].port, 30000);
  EXPECT_FALSE(factory.opened[0].source);
  EXPECT_EQ(factory.opened[0].tag, a->socketHandle);
  EXPECT_TRUE(factory.opened[1].source);
  EXPECT_EQ(a->socketId, 4);
  EXPECT_EQ(b->socketId, -1);
  EXPECT_EQ(groups->multicastSockets().count(), 2);
  const uint8_t datagram[] = {1, 2, 3};
  groups->receiveLanDatagram(datagram, 3, nullptr, nullptr, 999);
  groups->closeMulticastSocket(b);
  EXPECT_TRUE(factory.closed.empty());
  groups->closeMulticastSocket(a);
  EXPECT_EQ(factory.closed, std::vector<uint32_t>{4});
  EXPECT_EQ(groups->multicastSockets().count(), 0);
  // Closed twice: nothing more.
  groups->closeMulticastSocket(a);
  EXPECT_EQ(factory.closed.size(), 1u);
  a->release();
  b->release();
  groups->shutdown();
  groups->release();
}


// The specifier's IP multicast addresses are adopted at connect, each once
// with its socket, and their sockets close with the group.
TEST_F(GroupJoin, SpecifierAddressesGetSocketsUntilTheGroupCloses) {
  makeEndpoints(1);
  RecordingSocketFactory factory;
  int controller = 0;
  auto* groups = new GroupManager(endpoints[0]->manager, &factory, &controller);
  std::string first = std::string("\xef\x01\x02\x03\x75\x30", 6);
  std::string second = std::string("\xef\x01\x02\x04\x75\x30", 6);
  std::string spec = "G:" + specOption(kGroupspecRouting) + specOption(kGroupspecIpMulticastAddress, first) +
                     specOption(kGroupspecIpMulticastAddress, second) + specOption(kGroupspecTag, "lan") + "00";
  RecordingListener l;
  GroupHandle* a = groups->connect(spec.c_str(), nullptr, &l);
  GroupHandle* b = groups->connect(spec.c_str(), nullptr, &l);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->group()->multicastAddresses().count(), 2);
  ASSERT_EQ(factory.opened.size(), 2u);
  EXPECT_EQ(groups->multicastSockets().count(), 2);
  a->close();
  EXPECT_TRUE(factory.closed.empty());
  b->close();
  EXPECT_EQ(factory.closed.size(), 2u);
  EXPECT_EQ(groups->multicastSockets().count(), 0);
  a->release();
  b->release();
  groups->shutdown();
  groups->release();
}


// Through the handles: a message routed to the other member's ring address
// reaches its handle (not as local, from its neighbour), and objects one member has and the
// other wants are asked of the holder's handle and arrive at the other's.
TEST_F(GroupJoin, RoutingAndReplicationThroughHandles) {
  makeEndpoints(2);
  connectToServer(1, 0);
  std::vector<RecordingListener> heard(2);
  GroupHandle* holder = join(0, specifier("objects"), &heard[0]);
  GroupHandle* wanting = join(1, specifier("objects", {endpoints[0]->peerId()}), &heard[1]);
  ASSERT_TRUE(holder && wanting);
  ASSERT_TRUE(pump([&] { return !heard[0].connects.empty() && !heard[1].connects.empty(); }));

  const std::string hello = "to you";
  std::string target = endpoints[0]->ringText();
  EXPECT_EQ(wanting->sendToNearest(reinterpret_cast<const uint8_t*>(hello.data()), uint32_t(hello.size()),
                                   target.c_str(), nullptr, nullptr),
            0);
  ASSERT_TRUE(pump([&] { return !heard[0].routed.empty(); }));
  EXPECT_EQ(heard[0].routed[0].bytes, hello);
  EXPECT_FALSE(heard[0].routed[0].local);
  // The address is the ring address of the neighbour it came from.
  EXPECT_EQ(heard[0].routed[0].address, endpoints[1]->ringText());
  EXPECT_EQ(wanting->sendToNeighbor(reinterpret_cast<const uint8_t*>(hello.data()), uint32_t(hello.size()),
                                    GroupHandle::kAllNeighbors),
            0);
  ASSERT_TRUE(pump([&] { return heard[0].routed.size() == 2; }));

  heard[0].serve = true;
  ASSERT_TRUE(holder->updateHaveObjects(0, 9, true));
  ASSERT_TRUE(wanting->updateWantObjects(3, 5, true));
  ASSERT_TRUE(pump([&] { return heard[1].fetched.size() == 3; }, 120000));
  EXPECT_EQ(heard[1].fetched[3], "object 3");
  EXPECT_EQ(heard[1].fetched[5], "object 5");
  std::vector<uint64_t> asked = heard[0].requested;
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<uint64_t>{3, 4, 5}));
  std::vector<uint64_t> fetchAsked = heard[1].fetchAsked;
  std::sort(fetchAsked.begin(), fetchAsked.end());
  EXPECT_EQ(fetchAsked, (std::vector<uint64_t>{3, 4, 5}));
}


// A stream announced in the specifier (option 33) is subscribed on a
// zero-delay timer, never ends for silence, and its name reaches the
// handles as published.
TEST_F(GroupJoin, PreannouncedStreamIsSubscribed) {
  makeEndpoints(2);
  RecordingListener source;
  GroupHandle* publisher = join(0, specifier("source"), &source);
  ASSERT_NE(publisher, nullptr);
  ASSERT_TRUE(publisher->publishStream("announced"));
  const ByteBuffer* announcement = static_cast<MulticastPublisher*>(publisher->publishingStream())->announcement();
  ASSERT_NE(announcement, nullptr);
  ASSERT_LT(announcement->length(), 126u);
  std::string bytes(reinterpret_cast<const char*>(announcement->data()), announcement->length());
  std::string spec = "G:" + specOption(kGroupspecRouting) + specOption(kGroupspecMulticast) +
                     specOption(kGroupspecSubscribeStream, bytes) + specOption(kGroupspecTag, "pre") + "00";
  RecordingListener heard;
  GroupHandle* handle = join(1, spec, &heard);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->group()->preannounced().count(), 1);
  EXPECT_TRUE(heard.published.empty());
  ASSERT_TRUE(pump([&] { return !heard.published.empty(); }, 1000));
  EXPECT_EQ(heard.published, std::vector<std::string>{"announced"});
  EXPECT_EQ(handle->group()->preannounced().count(), 0);
  EXPECT_EQ(handle->group()->streamCount(), 1u);
  ByteBuffer key("announced", 10);
  auto* streams = static_cast<SortedSet*>(handle->group()->streamsByName().get(&key));
  ASSERT_NE(streams, nullptr);
  auto* stream = static_cast<MulticastStream*>(streams->first());
  EXPECT_EQ(stream->inactivityTimeout(), 0u);
}

}  // namespace
}  // namespace qz::net::rtmfp::jointest
