// Group overlays of several session managers over UDP on 127.0.0.1 on a
// virtual clock: the join and its authorisation, neighbours on the ring,
// coverage and member estimate against a python model of the ring
// arithmetic, a peer that falls silent, and the manager's refusal of
// hostile join requests.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <random>
#include <string>

#include "GroupTestSupport.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/GroupMessages.h"

namespace qz::net::rtmfp {
namespace {

using grouptest::GroupEndpoint;
using grouptest::RecordingDelegate;
using grouptest::Traffic;

std::string hexOf(const Uint256& v) {
  uint8_t bytes[32];
  v.toBytes(bytes);
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

/// Runs the python model with `input` on stdin; its stdout.
std::string runModel(const std::string& input) {
  char path[] = "/tmp/qz-overlay-model-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  ssize_t written = write(fd, input.data(), input.size());
  close(fd);
  if (written != ssize_t(input.size())) return {};
  std::string command = std::string("python3 ") + QZ_OVERLAY_MODEL + " < " + path;
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  unlink(path);
  return out;
}

/// The ring and coverage of one overlay as the model computes them from the
/// local address and the connected neighbours' addresses.
std::string modelRing(const GroupEndpoint& e) {
  std::ostringstream in;
  GroupOverlay* overlay = e.overlay;
  in << "ring " << overlay->receiveMode() << " " << hexOf(e.ringAddress());
  for (int32_t h = overlay->ring().next(0); h > 0; h = overlay->ring().next(h)) {
    auto* neighbor = static_cast<GroupNeighbor*>(overlay->ring().itemAt(h));
    in << " " << hexOf(neighbor->ringAddress()) << (neighbor->isNearestMode() ? "" : ":0");
  }
  in << "\n";
  return runModel(in.str());
}

std::string ourRing(const GroupEndpoint& e) {
  GroupOverlay* overlay = e.overlay;
  std::ostringstream out;
  out << "order";
  for (int32_t h = overlay->ring().next(0); h > 0; h = overlay->ring().next(h))
    out << " " << hexOf(static_cast<GroupNeighbor*>(overlay->ring().itemAt(h))->ringAddress());
  out << "\ncoverage " << hexOf(overlay->coverageFrom()) << " " << hexOf(overlay->coverageTo()) << "\n";
  char estimate[64];
  std::snprintf(estimate, sizeof estimate, "%.6e", overlay->estimatedMemberCount());
  out << "estimate " << estimate << "\n";
  return out.str();
}

bool listMember(RefObject*, RefObject* value, void* user) {
  static_cast<std::vector<GroupMember*>*>(user)->push_back(static_cast<GroupMember*>(value));
  return true;
}

/// Choices of neighbours made by an overlay, and the lines asking the model
/// for the same, checked together in one run of the model.
struct Choices {
  std::string requests;
  std::vector<std::string> ours;
  std::vector<std::string> labels;
  void check() {
    std::istringstream model(runModel(requests));
    std::string line;
    for (size_t i = 0; i < ours.size(); ++i) {
      std::getline(model, line);
      EXPECT_EQ(ours[i], line) << labels[i];
    }
  }
};

/// Adds the overlay's choice for one target to `choices`.
void addChoice(Choices* choices, GroupEndpoint& e, const Uint256& target, bool connectedOnly, uint64_t seed) {
  GroupOverlay* overlay = e.overlay;
  uint64_t now = e.manager->secondsCounter();
  std::vector<GroupMember*> members;
  overlay->members().forEach(listMember, &members);
  std::ostringstream in;
  // The quota counts for the local target only.
  in << "select " << seed << " " << overlay->desiredNeighbors() << " " << now << " "
     << (connectedOnly ? 1 : 0) << " " << hexOf(e.ringAddress()) << " " << hexOf(target);
  for (GroupMember* m : members) {
    GroupNeighbor* n = m->neighbor();
    bool connected = n && n->isConnected();
    in << " " << hexOf(m->ringAddress()) << ":" << m->lastHeard() << ":" << (m->isHintOnly() ? 1 : 0) << ":"
       << (n ? 1 : 0) << ":" << (connected ? 1 : 0) << ":" << (connected ? n->controlSrtt() : 0) << ":"
       << (n && n->reportedSurplus() ? 1 : 0) << ":" << (m->isReachable(now) ? 0 : 1) << ":"
       << (m->isForced() ? 1 : 0);
  }
  in << "\n";
  overlay->overlayManager()->seedRandom(seed);
  SortedSet chosen(pointerLess, pointerEqual, retainRef, releaseRef);
  EXPECT_TRUE(overlay->selectNeighbors(&chosen, target, connectedOnly));
  ObjectList list(retainRef, releaseRef);
  chosen.toList(&list);
  std::vector<std::string> ours;
  for (int32_t h = list.next(0); h > 0; h = list.next(h))
    ours.push_back(hexOf(static_cast<GroupMember*>(list.itemAt(h))->ringAddress()));
  std::sort(ours.begin(), ours.end());
  std::string line = "selected";
  for (const std::string& a : ours) line += " " + a;
  choices->requests += in.str();
  choices->ours.push_back(line);
  choices->labels.push_back("target " + hexOf(target) + (connectedOnly ? " connected only" : ""));
}

class GroupOverlayNet : public ::testing::Test {
 protected:
  void make(int count, const char* authorisation = nullptr) {
    for (int i = 0; i < count; ++i) {
      std::string name = "peer" + std::to_string(i) + ".test";
      endpoints.push_back(std::make_unique<GroupEndpoint>(name.c_str(), &clock, &traffic));
      ASSERT_GE(endpoints.back()->fd, 0);
      ASSERT_TRUE(endpoints.back()->join("G:0101010c0d0e", authorisation));
      endpoints.back()->manager->overlayManager()->seedRandom(1000 + i);
    }
  }
  void TearDown() override { endpoints.clear(); }

  bool pump(const std::function<bool()>& done, uint32_t maxAdvanceMs) {
    return grouptest::pumpAll(endpoints, &clock, &traffic, done, maxAdvanceMs);
  }

  /// The ring addresses of the other live endpoints, clockwise from `e`.
  std::vector<Uint256> othersClockwise(const GroupEndpoint& e) {
    std::vector<Uint256> out;
    for (auto& other : endpoints)
      if (other.get() != &e && !other->gone()) out.push_back(other->ringAddress());
    Uint256 local = e.ringAddress();
    std::sort(out.begin(), out.end(), [&](const Uint256& a, const Uint256& b) {
      Uint256 da, db;
      Uint256::subtract(a, local, da);
      Uint256::subtract(b, local, db);
      return Uint256::isLess(da, db);
    });
    return out;
  }

  bool inRing(const GroupEndpoint& e, const Uint256& address) {
    for (int32_t h = e.overlay->ring().next(0); h > 0; h = e.overlay->ring().next(h))
      if (Uint256::equals(static_cast<GroupNeighbor*>(e.overlay->ring().itemAt(h))->ringAddress(), address))
        return true;
    return false;
  }

  /// Every endpoint knows every other one as a member (the member
  /// exchanges went round).
  bool allKnown() {
    for (auto& e : endpoints)
      if (e->overlay->memberCount() != int32_t(endpoints.size()) - 1) return false;
    return true;
  }

  /// Every live endpoint has its three nearest live peers on each side as
  /// connected neighbours, and none that is muted.
  bool ringsFormed() {
    for (auto& e : endpoints) {
      if (e->gone()) continue;
      std::vector<Uint256> others = othersClockwise(*e);
      size_t n = others.size();
      for (size_t i = 0; i < std::min<size_t>(3, n); ++i)
        if (!inRing(*e, others[i]) || !inRing(*e, others[n - 1 - i])) return false;
      for (auto& gone : endpoints)
        if (gone->gone() && inRing(*e, gone->ringAddress())) return false;
    }
    return true;
  }

  uint32_t clock = 1000;
  Traffic traffic;
  std::vector<std::unique_ptr<GroupEndpoint>> endpoints;
};

TEST_F(GroupOverlayNet, TwoPeersBecomeNeighbours) {
  make(2);
  GroupEndpoint& a = *endpoints[0];
  GroupEndpoint& b = *endpoints[1];
  // Alone in nearest mode: the whole ring, from half a ring away.
  EXPECT_EQ(ourRing(a), modelRing(a));
  ASSERT_TRUE(a.addMember(b));
  ASSERT_TRUE(pump([&] { return a.overlay->neighborCount() == 1 && b.overlay->neighborCount() == 1; }, 60000));
  ASSERT_EQ(a.delegate.connected.size(), 1u);
  EXPECT_TRUE(Uint256::equals(a.delegate.connected[0], b.ringAddress()));
  ASSERT_EQ(b.delegate.connected.size(), 1u);
  EXPECT_TRUE(Uint256::equals(b.delegate.connected[0], a.ringAddress()));
  EXPECT_EQ(a.delegate.identities, 1);
  // Each side learns the other's receive mode before the coverage settles.
  ASSERT_TRUE(pump([&] {
    auto* na = static_cast<GroupNeighbor*>(a.overlay->ring().first());
    auto* nb = static_cast<GroupNeighbor*>(b.overlay->ring().first());
    return na->isNearestMode() && nb->isNearestMode();
  }, 60000));
  EXPECT_EQ(ourRing(a), modelRing(a));
  EXPECT_EQ(ourRing(b), modelRing(b));
  EXPECT_EQ(a.overlay->estimatedMemberCount(), 2.0);
  // B learned A as a member from the join.
  EXPECT_EQ(b.overlay->memberCount(), 1);
}

bool listAddress(RefObject* item, void* user) {
  char text[64];
  static_cast<NetAddress*>(item)->toText(text);
  static_cast<std::set<std::string>*>(user)->insert(text);
  return true;
}

TEST_F(GroupOverlayNet, MemberExchangesCarryWhereEachPeerIsSeen) {
  make(2);
  GroupEndpoint& a = *endpoints[0];
  GroupEndpoint& b = *endpoints[1];
  sockaddr_in advertised{};
  advertised.sin_family = AF_INET;
  advertised.sin_port = htons(1935);
  inet_pton(AF_INET, "10.1.2.3", &advertised.sin_addr);
  ASSERT_TRUE(a.overlay->addAdvertisedAddress(reinterpret_cast<const sockaddr*>(&advertised), 3));
  ASSERT_TRUE(a.addMember(b));
  ASSERT_TRUE(pump([&] {
    auto* n = static_cast<GroupNeighbor*>(a.overlay->ring().first());
    NetAddress seen;
    return n && n->observedAddress(&seen) && b.overlay->connectEvents() > 0;
  }, 60000));
  char own[64];
  a.netAddress().toText(own);
  // Where B sees A, then what A advertises.
  UniqueSortedSet collected(addressHashLess, addressEqual, retainRef, releaseRef);
  ASSERT_TRUE(a.overlay->collectAddresses(&collected));
  std::set<std::string> texts;
  collected.forEach(listAddress, &texts);
  EXPECT_EQ(texts, (std::set<std::string>{own, "10.1.2.3:1935"}));
  // B keeps both for A's member, once A's list has come.
  ASSERT_TRUE(pump([&] {
    ByteBuffer* key = b.overlay->memberKeyForPeerId(a.peerId().data(), 32);
    GroupMember* member = b.overlay->findMember(key);
    key->release();
    std::set<std::string> known;
    if (member) member->addresses().forEach(listAddress, &known);
    return known.count(own) && known.count("10.1.2.3:1935");
  }, 120000));
}

TEST_F(GroupOverlayNet, ExactModeCoversOnlyTheLocalAddress) {
  make(2);
  GroupEndpoint& a = *endpoints[0];
  GroupEndpoint& b = *endpoints[1];
  ASSERT_TRUE(a.addMember(b));
  ASSERT_TRUE(pump([&] { return a.overlay->neighborCount() == 1 && b.overlay->neighborCount() == 1; }, 60000));
  b.overlay->setReceiveMode(GroupOverlay::kReceiveExact);
  EXPECT_TRUE(Uint256::equals(b.overlay->coverageFrom(), b.ringAddress()));
  EXPECT_TRUE(Uint256::equals(b.overlay->coverageTo(), b.ringAddress()));
  // A hears of it and no longer counts B for its own coverage.
  ASSERT_TRUE(pump([&] { return !static_cast<GroupNeighbor*>(a.overlay->ring().first())->isNearestMode(); }, 60000));
  EXPECT_EQ(ourRing(a), modelRing(a));
  Uint256 half;
  half.setHalf();
  Uint256 from;
  Uint256::add(a.ringAddress(), half, from);
  EXPECT_TRUE(Uint256::equals(a.overlay->coverageFrom(), from));
}

TEST_F(GroupOverlayNet, EightPeersFormTheRingAndRepairIt) {
  make(8);
  // Everyone knows only the first peer, as a rendezvous would introduce it.
  for (size_t i = 1; i < endpoints.size(); ++i) ASSERT_TRUE(endpoints[i]->addMember(*endpoints[0]));
  uint32_t start = clock;
  ASSERT_TRUE(pump([&] { return ringsFormed(); }, 600000));
  RecordProperty("ring_formed_ms", int(clock - start));
  for (auto& e : endpoints) EXPECT_EQ(ourRing(*e), modelRing(*e));
  ASSERT_TRUE(pump([&] { return allKnown(); }, 600000));
  // With connected neighbours: the low-latency step and the connected-only
  // choice of the trim, for the local address and for others.
  uint64_t seed = 5;
  Choices choices;
  for (auto& e : endpoints) {
    for (bool connectedOnly : {false, true}) {
      addChoice(&choices, *e, e->ringAddress(), connectedOnly, ++seed);
      addChoice(&choices, *e, endpoints[0]->ringAddress(), connectedOnly, ++seed);
      Uint256 half;
      half.setHalf();
      Uint256 across;
      Uint256::add(e->ringAddress(), half, across);
      addChoice(&choices, *e, across, connectedOnly, ++seed);
    }
  }
  choices.check();
  // One falls silent; the others notice and the ring closes over the gap.
  endpoints[3]->muted = true;
  Uint256 gone = endpoints[3]->ringAddress();
  start = clock;
  ASSERT_TRUE(pump([&] { return ringsFormed(); }, 900000));
  RecordProperty("ring_repaired_ms", int(clock - start));
  for (auto& e : endpoints) {
    if (e->muted) continue;
    EXPECT_FALSE(inRing(*e, gone));
    EXPECT_EQ(ourRing(*e), modelRing(*e));
  }
  // One leaves the group: its neighbours hear the flows close at once.
  endpoints[6]->overlay->close();
  endpoints[6]->left = true;
  start = clock;
  ASSERT_TRUE(pump([&] { return ringsFormed(); }, 900000));
  EXPECT_LT(clock - start, 60000u);
  for (auto& e : endpoints)
    if (!e->gone()) {
      EXPECT_EQ(ourRing(*e), modelRing(*e));
    }
}

TEST_F(GroupOverlayNet, WithThreeNeighboursTheEstimateIsFour) {
  make(4);
  for (size_t i = 1; i < endpoints.size(); ++i) ASSERT_TRUE(endpoints[i]->addMember(*endpoints[0]));
  ASSERT_TRUE(pump([&] { return ringsFormed(); }, 600000));
  for (auto& e : endpoints) {
    EXPECT_EQ(e->overlay->neighborCount(), 3u);
    EXPECT_EQ(e->overlay->estimatedMemberCount(), 4.0);
  }
}

TEST_F(GroupOverlayNet, FourteenPeersChooseNeighboursAsTheModelDoes) {
  make(14);
  for (size_t i = 1; i < endpoints.size(); ++i) ASSERT_TRUE(endpoints[i]->addMember(*endpoints[0]));
  ASSERT_TRUE(pump([&] { return ringsFormed() && allKnown(); }, 900000));
  // More connected neighbours than the nearest and the fingers: the
  // low-latency and random steps choose among the rest.
  Choices choices;
  uint64_t seed = 11;
  for (auto& e : endpoints) {
    for (bool connectedOnly : {false, true}) {
      addChoice(&choices, *e, e->ringAddress(), connectedOnly, ++seed);
      for (int k = 0; k < 3; ++k) addChoice(&choices, *e, endpoints[(k * 5 + 1) % 14]->ringAddress(), connectedOnly, ++seed);
    }
  }
  choices.check();
}

class GroupOverlayLoss : public GroupOverlayNet, public ::testing::WithParamInterface<double> {};

TEST_P(GroupOverlayLoss, EightPeersFormTheRingAndRepairItUnderLoss) {
  make(8);
  for (size_t i = 0; i < endpoints.size(); ++i) {
    endpoints[i]->lossRate = GetParam();
    endpoints[i]->lossRandom.seed(uint32_t(77 + i));
  }
  for (size_t i = 1; i < endpoints.size(); ++i) ASSERT_TRUE(endpoints[i]->addMember(*endpoints[0]));
  uint32_t start = clock;
  ASSERT_TRUE(pump([&] { return ringsFormed(); }, 1800000));
  RecordProperty("ring_formed_ms", int(clock - start));
  ASSERT_TRUE(pump([&] { return allKnown(); }, 1800000));
  endpoints[5]->muted = true;
  start = clock;
  ASSERT_TRUE(pump([&] { return ringsFormed(); }, 1800000));
  RecordProperty("ring_repaired_ms", int(clock - start));
  for (auto& e : endpoints) {
    if (e->muted) continue;
    EXPECT_FALSE(inRing(*e, endpoints[5]->ringAddress()));
    // Every mode message got through: the coverage is the model's.
    EXPECT_EQ(ourRing(*e), modelRing(*e));
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, GroupOverlayLoss, ::testing::Values(0.05, 0.20));

TEST_F(GroupOverlayNet, ClosingTheManagerClosesItsOverlays) {
  make(2);
  ASSERT_TRUE(endpoints[0]->addMember(*endpoints[1]));
  ASSERT_TRUE(pump([&] { return endpoints[1]->overlay->neighborCount() == 1; }, 60000));
  endpoints[0]->manager->close(2);
  EXPECT_EQ(endpoints[0]->delegate.closes, 1);
  EXPECT_TRUE(endpoints[0]->overlay->isClosed());
  EXPECT_EQ(endpoints[0]->manager->overlayManager()->overlayCount(), 0);
  EXPECT_EQ(endpoints[0]->overlay->neighbors().count(), 0);
  // No delegate call after the close.
  EXPECT_EQ(endpoints[0]->delegate.disconnected.size(), 0u);
  // The other side hears the session end and drops its neighbour.
  ASSERT_TRUE(pump([&] { return endpoints[1]->overlay->neighborCount() == 0; }, 300000));
  EXPECT_EQ(endpoints[1]->delegate.disconnected.size(), 1u);
}

// The pass that decides who may fetch objects from a peer: three by rate,
// then one at random, among the neighbours that said they want objects.
class GroupFavoured : public GroupOverlayNet, public ::testing::WithParamInterface<int> {};

bool listNeighbor(RefObject*, RefObject* value, void* user) {
  static_cast<std::vector<GroupNeighbor*>*>(user)->push_back(static_cast<GroupNeighbor*>(value));
  return true;
}

TEST_P(GroupFavoured, ThreeByRateAndOneAtRandom) {
  int wanting = GetParam();
  make(wanting + 1);
  GroupEndpoint& hub = *endpoints[0];
  for (int i = 1; i <= wanting; ++i) ASSERT_TRUE(endpoints[i]->addMember(hub));
  ASSERT_TRUE(pump([&] { return hub.overlay->neighborCount() == uint32_t(wanting); }, 120000));
  hub.overlay->setHaveObjects(0, 99, true);
  for (int i = 1; i <= wanting; ++i) endpoints[i]->overlay->setWantObjects(0, 99, true);
  std::vector<GroupNeighbor*> neighbors;
  hub.overlay->neighbors().forEach(listNeighbor, &neighbors);
  ASSERT_EQ(neighbors.size(), size_t(wanting));
  ASSERT_TRUE(pump([&] {
    for (GroupNeighbor* n : neighbors)
      if (!n->wantsObjects()) return false;
    return true;
  }, 120000));
  OverlayManager* overlays = hub.manager->overlayManager();
  overlays->runMaintenance();
  int expected = std::min(wanting, 3) + (wanting > 3 ? 1 : 0);
  EXPECT_EQ(overlays->favouredCount(), expected);
  int serving = 0;
  for (GroupNeighbor* n : neighbors) serving += n->isServing() ? 1 : 0;
  EXPECT_EQ(serving, expected);
  // A neighbour that no longer wants anything is not favoured.
  endpoints[1]->overlay->setWantObjects(0, 99, false);
  ASSERT_TRUE(pump([&] {
    int want = 0;
    for (GroupNeighbor* n : neighbors) want += n->wantsObjects() ? 1 : 0;
    return want == wanting - 1;
  }, 120000));
  overlays->runMaintenance();
  EXPECT_EQ(overlays->favouredCount(), std::min(wanting - 1, 3) + (wanting - 1 > 3 ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Wanting, GroupFavoured, ::testing::Values(2, 4, 6));

TEST_F(GroupOverlayNet, AuthorisationMustMatch) {
  make(1, "secret-one");
  endpoints.push_back(std::make_unique<GroupEndpoint>("other.test", &clock, &traffic));
  ASSERT_TRUE(endpoints.back()->join("G:0101010c0d0e", "secret-two"));
  GroupEndpoint& a = *endpoints[0];
  GroupEndpoint& b = *endpoints[1];
  ASSERT_TRUE(a.addMember(b));
  ASSERT_EQ(a.overlay->members().count(), 1);
  auto* member = static_cast<GroupMember*>(static_cast<MapEntry*>(a.overlay->members().first())->value());
  // The join is refused: the neighbour never connects, gives up at its
  // limit, and the member waits longer after each failure (the back-off
  // doubles before it applies) until the topology pass tries again.
  std::vector<uint32_t> failedAt;
  std::vector<uint32_t> backoffs;
  std::vector<std::pair<uint64_t, uint32_t>> failedStarts;
  ASSERT_TRUE(pump([&] {
    EXPECT_EQ(a.overlay->neighborCount() + b.overlay->neighborCount(), 0u);
    std::pair<uint64_t, uint32_t> state{member->backoffStart(), member->backoff()};
    if (member->isBackingOff() && (failedStarts.empty() || state != failedStarts.back())) {
      failedStarts.push_back(state);
      backoffs.push_back(member->backoff());
      failedAt.push_back(clock);
    }
    return backoffs.size() == 5;
  }, 6000000));
  EXPECT_EQ(backoffs, (std::vector<uint32_t>{128, 256, 512, 900, 900}));
  for (size_t i = 1; i < failedAt.size(); ++i) {
    // The next attempt waits for the back-off and a topology pass; the
    // refusal then fails it at once, or its 120 s limit does.
    EXPECT_GE(failedAt[i] - failedAt[i - 1], backoffs[i - 1] * 1000u) << i;
    EXPECT_LE(failedAt[i] - failedAt[i - 1], (backoffs[i - 1] + 120 + 31) * 1000u) << i;
  }
  EXPECT_EQ(a.delegate.connected.size(), 0u);
}

TEST_F(GroupOverlayNet, NeighbourOfAnUnreachableMemberClosesWhenItsSessionGivesUp) {
  make(1);
  GroupEndpoint& a = *endpoints[0];
  // A socket that hears but never answers.
  sockaddr_in silentAddress{};
  int silent = openLoopbackUdp(&silentAddress);
  ASSERT_GE(silent, 0);
  EndpointDiscriminator nobody;
  uint8_t id[32] = {9, 9, 9};
  ASSERT_TRUE(nobody.setPeerId(id, sizeof id));
  NetAddress address;
  address.setFromSockaddr(reinterpret_cast<const sockaddr*>(&silentAddress));
  const NetAddress* list[] = {&address};
  ASSERT_TRUE(a.overlay->addMember(&nobody, list, 1, GroupOverlay::kMemberPlain));
  ASSERT_EQ(a.overlay->neighbors().count(), 1);
  uint32_t start = clock;
  // The traffic to the silent socket is never read: count it as received.
  ASSERT_TRUE(pump([&] {
    uint8_t buffer[2048];
    while (recv(silent, buffer, sizeof buffer, 0) > 0) ++traffic.received;
    return a.overlay->neighbors().count() == 0;
  }, 200000));
  close(silent);
  // The control flow's failure closes the neighbour as soon as the handshake
  // gives up, well before the neighbour's own 120 s limit.
  EXPECT_LT(clock - start, 100000u);
}

// A peer without an overlay opens group flows of its own making.
class HostileFlows : public GroupOverlayNet {
 protected:
  class FailSink : public FlowEventSink {
   public:
    void onFlowFailed(SendFlow*, void*, uint64_t) override { ++failed; }
    int failed = 0;
  };

  void SetUp() override {
    make(1);
    endpoints.push_back(std::make_unique<GroupEndpoint>("stranger.test", &clock, &traffic));
  }

  /// Opens a flow of the signature type from the stranger to the overlay
  /// and writes the message (none when empty); whether the overlay's side
  /// refused it within 20 s.
  bool refused(uint64_t type, const std::vector<uint8_t>& message, bool* madeNeighbour) {
    GroupEndpoint& a = *endpoints[0];
    GroupEndpoint& stranger = *endpoints[1];
    FlowMetadata* metadata = stranger.codec->makeReplicationMetadata(type);
    NetAddress address = a.netAddress();
    const NetAddress* list[] = {&address};
    std::vector<uint8_t> id = a.peerId();
    SendFlow* flow = stranger.manager->openFlowToPeer(list, 1, 0, id.data(), uint32_t(id.size()), metadata, 65536,
                                                      1, nullptr);
    stranger.codec->releaseMetadata(metadata);
    EXPECT_NE(flow, nullptr);
    if (!flow) return false;
    FailSink sink;
    flow->setEventSink(&sink);
    // A flow takes messages once it has its session.
    EXPECT_TRUE(pump([&] { return flow->session() != nullptr; }, 20000));
    if (!message.empty()) {
      EXPECT_TRUE(flow->write(message.data(), uint32_t(message.size()), nullptr));
    }
    *madeNeighbour = false;
    pump([&] {
      if (a.overlay->neighbors().count() > 0) *madeNeighbour = true;
      return sink.failed > 0;
    }, 20000);
    bool result = sink.failed > 0;
    flow->close();
    flow->setEventSink(&stranger.sink);
    flow->release();
    return result;
  }
};

TEST_F(HostileFlows, RefusedFlowsAndRequestsMakeNoNeighbour) {
  auto join = [](const char* group, bool withGroup) {
    ByteBuffer out;
    if (withGroup) {
      appendJoinMessage(reinterpret_cast<const uint8_t*>(group), uint32_t(std::strlen(group)), nullptr, 0, nullptr,
                        0, &out);
    } else {
      uint8_t bytes[] = {1, 3, 1, 'p', 'w'};
      out.append(bytes, sizeof bytes);
    }
    return std::vector<uint8_t>(out.data(), out.data() + out.length());
  };
  struct Row {
    const char* name;
    uint64_t type;
    std::vector<uint8_t> message;
    bool refused;
  };
  std::vector<Row> rows = {
      {"signature type 19", 19, {1, 2, 3}, true},
      {"signature type 30", 30, {1, 2, 3}, true},
      {"join not starting with 1", 28, {2, 4, 0, 'g', 'r', 'p'}, true},
      {"join without group id", 28, join(nullptr, false), true},
      {"join to another group", 28, join("G:0101010c0d0f", true), true},
      {"join cut short", 28, {1, 40, 0, 'G'}, true},
      {"routing flow answering nothing", 29, {1}, true},
      {"join flow before any message", 28, {}, false},
  };
  for (const Row& row : rows) {
    bool neighbour = true;
    EXPECT_EQ(refused(row.type, row.message, &neighbour), row.refused) << row.name;
    EXPECT_FALSE(neighbour) << row.name;
  }
  EXPECT_EQ(endpoints[0]->overlay->memberCount(), 0);
  // The overlay still takes a proper join: a neighbour is made for the stranger.
  bool neighbour = false;
  refused(28, join("G:0101010c0d0e", true), &neighbour);
  EXPECT_TRUE(neighbour);
}

TEST_F(GroupOverlayNet, SameAuthorisationConnects) {
  make(2, "shared-secret");
  ASSERT_TRUE(endpoints[0]->addMember(*endpoints[1]));
  EXPECT_TRUE(pump([&] {
    return endpoints[0]->overlay->neighborCount() == 1 && endpoints[1]->overlay->neighborCount() == 1;
  }, 60000));
}

TEST_F(GroupOverlayNet, SecondJoinOfTheSameGroupIsRefused) {
  make(1);
  RecordingDelegate other;
  EXPECT_EQ(endpoints[0]->manager->joinOverlay("G:0101010c0d0e", nullptr, &other, nullptr), nullptr);
  GroupOverlay* second = endpoints[0]->manager->joinOverlay("G:0101010c0d0f", nullptr, &other, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(endpoints[0]->manager->overlayManager()->overlayCount(), 2);
  second->close();
  EXPECT_EQ(other.closes, 1);
  second->close();
  EXPECT_EQ(other.closes, 1);
  EXPECT_EQ(endpoints[0]->manager->overlayManager()->overlayCount(), 1);
  second->release();
}

// --- Members in processes of their own ---

class GroupClockedProcesses : public ::testing::TestWithParam<const char*> {};

TEST_P(GroupClockedProcesses, SixMembersFormTheRingAndRepairItAfterAKill) {
  std::string command = std::string("python3 ") + QZ_GROUP_CLOCK_COORDINATOR + " --peer " + QZ_GROUP_CLOCKED_PEER +
                        " --count 6 --kill 2 --loss " + GetParam() + " 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << out;
  }
  EXPECT_NE(out.find("\nok\n"), std::string::npos) << out;
  unsigned formed = 0, repaired = 0;
  if (const char* at = std::strstr(out.c_str(), "formed ")) std::sscanf(at, "formed %u", &formed);
  if (const char* at = std::strstr(out.c_str(), "repaired ")) std::sscanf(at, "repaired %u", &repaired);
  RecordProperty("ring_formed_ms", int(formed));
  RecordProperty("ring_repaired_ms", int(repaired));
}

INSTANTIATE_TEST_SUITE_P(Loss, GroupClockedProcesses, ::testing::Values("0", "0.05", "0.2"));

// --- Neighbour choice ---

TEST(GroupNeighborChoice, AgreesWithTheModelForManyTargets) {
  uint32_t clock = 1000;
  Traffic traffic;
  std::vector<std::unique_ptr<GroupEndpoint>> one;
  one.push_back(std::make_unique<GroupEndpoint>("chooser.test", &clock, &traffic));
  GroupEndpoint& e = *one[0];
  // Old enough that members can be heard long ago.
  grouptest::pumpAll(one, &clock, &traffic, [&] { return e.manager->secondsCounter() >= 2000; }, 3000000);
  ASSERT_GE(e.manager->secondsCounter(), 2000u);
  ASSERT_TRUE(e.join("G:0101010c0d0e"));
  GroupOverlay* overlay = e.overlay;
  std::mt19937_64 random(20270102);
  uint64_t now = e.manager->secondsCounter();
  for (int i = 0; i < 60; ++i) {
    uint8_t key[34] = {0x21, 0x0f};
    for (int j = 2; j < 34; ++j) key[j] = uint8_t(random());
    GroupMember* member = overlay->findOrCreateMember(key, sizeof key, true);
    ASSERT_NE(member, nullptr);
    // Some were heard more than 300 s ago.
    ASSERT_TRUE(overlay->touchMember(member, now - random() % 700));
  }
  for (int i = 0; i < 8; ++i) {
    uint8_t id[32];
    for (uint8_t& b : id) b = uint8_t(random());
    EndpointDiscriminator hint;
    ASSERT_TRUE(hint.setPeerId(id, sizeof id));
    ASSERT_TRUE(overlay->addMember(&hint, nullptr, 0, GroupOverlay::kMemberHint));
  }
  ASSERT_EQ(overlay->memberCount(), 68);
  EXPECT_EQ(overlay->neighbors().count(), 0);
  std::vector<GroupMember*> members;
  overlay->members().forEach(listMember, &members);

  std::vector<Uint256> targets = {e.ringAddress(), members[5]->ringAddress()};
  for (int i = 0; i < 10; ++i) {
    uint8_t bytes[32];
    for (uint8_t& b : bytes) b = uint8_t(random());
    Uint256 t;
    t.fromBytes(bytes);
    targets.push_back(t);
  }
  int round = 0;
  Choices choices;
  for (uint32_t quota : {6u, 9u}) {
    overlay->setDesiredNeighbors(quota);
    for (const Uint256& target : targets) {
      addChoice(&choices, e, target, false, 7919u * uint64_t(++round) + 13);
      SortedSet chosen(pointerLess, pointerEqual, retainRef, releaseRef);
      ASSERT_TRUE(overlay->selectNeighbors(&chosen, target, false));
      // At least the three nearest on each side.
      EXPECT_GE(chosen.count(), 6);
    }
  }
  choices.check();
}

// --- Member expiry ---

class GroupMemberExpiry : public ::testing::Test {
 protected:
  void SetUp() override {
    one.push_back(std::make_unique<GroupEndpoint>("expiry.test", &clock, &traffic));
    grouptest::pumpAll(one, &clock, &traffic, [&] { return e().manager->secondsCounter() >= 5000; }, 6000000);
    ASSERT_TRUE(e().join("G:0101010c0d0e"));
    e().manager->overlayManager()->seedRandom(99);
  }
  GroupEndpoint& e() { return *one[0]; }
  /// Members heard `age` seconds ago; the last one made.
  void addMembers(int count, uint64_t age) {
    for (int i = 0; i < count; ++i) {
      uint8_t key[34] = {0x21, 0x0f};
      for (int j = 2; j < 34; ++j) key[j] = uint8_t(random());
      GroupMember* member = e().overlay->findOrCreateMember(key, sizeof key, true);
      ASSERT_NE(member, nullptr);
      ASSERT_TRUE(e().overlay->touchMember(member, e().manager->secondsCounter() - age));
    }
  }
  uint32_t clock = 1000;
  Traffic traffic;
  std::vector<std::unique_ptr<GroupEndpoint>> one;
  std::mt19937_64 random{42};
};

TEST_F(GroupMemberExpiry, FewIdleMembersAreNotDroppedAtRandom) {
  addMembers(19, 10);
  for (int pass = 0; pass < 50; ++pass) e().overlay->runMemberExpiry();
  EXPECT_EQ(e().overlay->memberCount(), 19);
}

TEST_F(GroupMemberExpiry, ManyIdleMembersThinOutAnEighthAtATime) {
  addMembers(40, 10);
  e().overlay->runMemberExpiry();
  int32_t after = e().overlay->memberCount();
  EXPECT_GE(after, 40 - 5);
  for (int pass = 0; pass < 50; ++pass) e().overlay->runMemberExpiry();
  // Thinned until fewer than 20 are left, by at most an eighth of 20 in the last pass.
  EXPECT_LT(e().overlay->memberCount(), 20);
  EXPECT_GE(e().overlay->memberCount(), 20 - 20 / 8);
}

TEST_F(GroupMemberExpiry, TimedOutMembersGoButForcedOnesStay) {
  EndpointDiscriminator forced;
  uint8_t id[32] = {1, 2, 3};
  ASSERT_TRUE(forced.setPeerId(id, sizeof id));
  ASSERT_TRUE(e().overlay->addMember(&forced, nullptr, 0, GroupOverlay::kMemberForced));
  // Its neighbour gets nowhere and gives up at its limit.
  ASSERT_TRUE(grouptest::pumpAll(one, &clock, &traffic, [&] { return e().overlay->neighbors().count() == 0; },
                                 200000));
  e().overlay->setMemberTimeout(60000);
  addMembers(3, 61);
  addMembers(2, 30);
  ASSERT_EQ(e().overlay->memberCount(), 6);
  e().overlay->runMemberExpiry();
  // The forced one was last heard at its making, long before the time-out.
  EXPECT_EQ(e().overlay->memberCount(), 3);
  ByteBuffer* key = e().overlay->memberKeyForPeerId(id, sizeof id);
  GroupMember* kept = e().overlay->findMember(key);
  key->release();
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->isForced());
}

// --- Join requests ---

struct JoinCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool valid;
};

std::vector<uint8_t> joinOf(std::initializer_list<std::pair<uint64_t, std::string>> options, bool terminator) {
  ByteBuffer out;
  uint8_t first = 1;
  out.append(&first, 1);
  for (auto& o : options)
    appendVluOption(o.first, reinterpret_cast<const uint8_t*>(o.second.data()), uint32_t(o.second.size()), &out);
  if (terminator) appendVlu(0, &out);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

TEST(GroupJoinRequest, ParsesAndRefusesByTheRules) {
  std::vector<JoinCase> cases = {
      {"group id only", joinOf({{0, "grp"}}, false), true},
      {"with proof and target", joinOf({{0, "grp"}, {1, std::string(32, 'p')}, {3, "key"}}, false), true},
      {"unknown options skipped", joinOf({{7, "x"}, {0, "grp"}}, false), true},
      {"empty option ends the list at the end", joinOf({{0, "grp"}}, true), true},
      {"no group id", joinOf({{1, "proof"}}, false), false},
      {"wrong first byte", {2, 4, 0, 'g', 'r', 'p'}, false},
      {"only the first byte", {1}, false},
      {"option past the end", {1, 9, 0, 'g'}, false},
      {"bytes after an empty option", {1, 4, 0, 'g', 'r', 'p', 0, 5}, false},
      {"type that does not fit", {1, 1, 0x80}, false},
  };
  for (const JoinCase& c : cases) {
    JoinRequest request;
    EXPECT_EQ(parseJoinRequest(c.bytes.data(), uint32_t(c.bytes.size()), &request), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.groupId.data), request.groupId.length), "grp")
          << c.name;
    }
  }
}

TEST(GroupFlowKinds, SignatureTypesMapToKinds) {
  struct Row {
    uint64_t type;
    uint64_t kind;
  };
  for (Row row : {Row{17, 320}, Row{18, 352}, Row{21, 304}, Row{24, 368}, Row{25, 384}, Row{28, 256}, Row{29, 288},
                  Row{19, 0}, Row{20, 0}, Row{22, 0}, Row{23, 0}, Row{26, 0}, Row{27, 0}, Row{16, 0}, Row{30, 0}})
    EXPECT_EQ(groupFlowKindForSignature(row.type), row.kind) << row.type;
  EXPECT_EQ(groupFlowPriority(21), 0);
  EXPECT_EQ(groupFlowPriority(17), 1);
  EXPECT_EQ(groupFlowPriority(29), 2);
  EXPECT_EQ(groupFlowPriority(28), 3);
}

}  // namespace
}  // namespace qz::net::rtmfp
