// What overlays offer over their neighbours, with several session managers
// over UDP on 127.0.0.1 on a virtual clock: posts reach every member once
// (short ones pushed whole, longer ones announced and fetched), routed
// messages go to the neighbour nearest the target (checked against a python
// model of the choice), objects are replicated on request with refusals,
// the flow statistics add up, and hostile messages change nothing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "GroupTestSupport.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/group/GroupMessages.h"
#include "net/rtmfp/group/PostedMessage.h"

namespace qz::net::rtmfp {
namespace {

using grouptest::GroupEndpoint;
using grouptest::Traffic;

// Prints the bytes in the order toBytes gives them, two lowercase digits per byte, so the result
// is 64 characters with leading zeros kept. The third char of `two` holds snprintf's terminator.
std::string ringHex(const Uint256& v) {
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

/// What one overlay told the application.
class ServiceDelegate : public OverlayDelegate {
 public:
  // A copy of one callback's arguments, so a test can examine it after the callback has returned.
  struct Routed {
    Uint256 address;
    bool local;
    std::string bytes;
  };

  void onRoutedMessage(GroupOverlay*, void*, const Uint256& address, bool local, const uint8_t* bytes,
                       uint32_t length) override {
    routed.push_back({address, local, std::string(reinterpret_cast<const char*>(bytes), length)});
  }
  // Records the post, then passes on the base class's answer, so the tests run with the default
  // behaviour.
  bool onPostReceived(GroupOverlay* overlay, void* context, const uint8_t* bytes, uint32_t length) override {
    posts.emplace_back(reinterpret_cast<const char*>(bytes), length);
    return OverlayDelegate::onPostReceived(overlay, context, bytes, length);
  }
  // The request is recorded first, whatever happens to it. `hold` is tested before `serve`, so a
  // held request stays open even while `serve` is true. With both off the base class answers.
  // Otherwise index 7 is answered with "object-7".
  void onObjectRequested(GroupOverlay* overlay, void* context, uint64_t index, int32_t requestId) override {
    requested.push_back(index);
    if (hold) {
      held.push_back(requestId);
      return;
    }
    if (!serve) {
      OverlayDelegate::onObjectRequested(overlay, context, index, requestId);
      return;
    }
    std::string object = "object-" + std::to_string(index);
    overlay->writeRequestedObject(requestId, reinterpret_cast<const uint8_t*>(object.data()), uint32_t(object.size()));
    // An answered request is answered once.
    overlay->denyRequestedObject(requestId);
  }
  // Keeps a list per index instead of one value, so a second delivery of an object shows as two
  // copies and does not overwrite the first.
  bool onObjectReceived(GroupOverlay*, void*, uint64_t index, const uint8_t* bytes, uint32_t length) override {
    received[index].push_back(std::string(reinterpret_cast<const char*>(bytes), length));
    return true;
  }
  void onFetchFailed(GroupOverlay*, void*, uint64_t index) override { failed.push_back(index); }

  // When false, requests go to the base class; ThirdRefusalStopsServing counts on that ending in a
  // refusal.
  bool serve = true;
  /// Requests kept unanswered, for the test to answer.
  bool hold = false;
  // Request ids in the order they came in, for a later writeRequestedObject.
  std::vector<int32_t> held;
  std::vector<Routed> routed;
  std::vector<std::string> posts;
  std::vector<uint64_t> requested;
  std::map<uint64_t, std::vector<std::string>> received;
  std::vector<uint64_t> failed;
};

/// An endpoint whose datagrams to some ports are lost: peers that cannot
/// reach each other directly.
class FilteredEndpoint : public GroupEndpoint {
 public:
  FilteredEndpoint(const char* name, uint32_t* clock, Traffic* traffic) : GroupEndpoint(name, clock, traffic) {}
  // A dropped datagram still returns true: the sender believes it went out, as with real loss on
  // UDP, and has to find out through missing replies. The port alone identifies a peer, since all
  // endpoints share 127.0.0.1.
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t kind) override {
    if (to->sa_family == AF_INET && blocked.count(reinterpret_cast<const sockaddr_in*>(to)->sin_port)) return true;
    // The draw gives 0 to 99, so a setting of 20 drops the values 0 to 19. At 0 no number is drawn
    // at all.
    if (lossPercent && int(loss() % 100) < lossPercent) return true;
    return GroupEndpoint::sendDatagram(data, length, to, toLength, kind);
  }
  // Ports in network byte order, compared with sin_port as it stands. Fill this from another
  // endpoint's sin_port without converting it.
  std::set<uint16_t> blocked;
  /// Datagrams lost on the way, by a seeded draw.
  int lossPercent = 0;
  // Seed this differently for each endpoint; default-constructed generators all yield the same
  // sequence and would drop in step.
  std::mt19937 loss;
};

const char* kServiceGroup = "G:0101010c0d0e";

// The usual order in a test is make, then have and want sets or loss settings, then joinAll, then
// pump until a condition holds. Between pumps a test can rely on the members not having reacted
// yet to what it just did.
class GroupServices : public ::testing::Test {
 protected:
  // Call this once per test. The overlays are given pointers into `delegates`, so the vector gets
  // its final size before the first join; growing it later would move the elements and leave those
  // pointers dangling. A failed ASSERT here ends only this helper, not the test that called it.
  void make(int count) {
    delegates.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
      std::string name = "svc" + std::to_string(i) + ".test";
      endpoints.push_back(std::make_unique<FilteredEndpoint>(name.c_str(), &clock, &traffic));
      GroupEndpoint& e = *endpoints.back();
      ASSERT_GE(e.fd, 0);
      e.overlay = e.manager->joinOverlay(kServiceGroup, nullptr, &delegates[size_t(i)], &e);
      ASSERT_NE(e.overlay, nullptr);
      // A fixed seed per member (77, 78, ...) keeps the members from making identical random
      // choices.
      e.manager->overlayManager()->seedRandom(77 + uint64_t(i));
    }
  }
  void TearDown() override { endpoints.clear(); }

  GroupEndpoint& at(size_t i) { return *endpoints[i]; }
  // The cast holds because make puts nothing but FilteredEndpoint objects into the vector.
  FilteredEndpoint& filtered(size_t i) { return static_cast<FilteredEndpoint&>(*endpoints[i]); }
  ServiceDelegate& delegateOf(size_t i) { return delegates[i]; }

  // The limit is in milliseconds of the virtual clock, so the default of ten minutes costs far
  // less real time. A condition still unmet by then yields false, which the callers assert on.
  bool pump(const std::function<bool()>& done, uint32_t maxAdvanceMs = 600000) {
    return grouptest::pumpAll(endpoints, &clock, &traffic, done, maxAdvanceMs);
  }
  /// Moves the clock on by `ms` while running everything.
  void settle(uint32_t ms) {
    uint32_t until = clock + ms;
    // The signed difference keeps working when the 32-bit clock wraps, for spans below 2^31 ms.
    // From clock 1000 with ms = 500, `until` is 1500: at 1499 the difference is -1 and the pump
    // goes on, at 1500 it is 0 and it stops. The limit is one more than needed, so the condition
    // ends the wait and not the limit.
    pump([&] { return int32_t(clock - until) >= 0; }, ms + 1);
  }

  /// Everyone is connected to everyone, each knowing the others' modes.
  bool fullMesh() {
    // With five endpoints each overlay must count four neighbours; a single one falling short
    // keeps the pump running.
    for (auto& e : endpoints) {
      if (e->overlay->neighborCount() != endpoints.size() - 1) return false;
    }
    return true;
  }

  // Each newcomer is told of member 0 only; the links among the others must come from the overlays
  // themselves. It waits for a full mesh, so it does not suit a test that blocks ports between
  // members.
  void joinAll() {
    for (size_t i = 1; i < endpoints.size(); ++i) ASSERT_TRUE(at(i).addMember(at(0)));
    ASSERT_TRUE(pump([&] { return fullMesh(); }));
  }

  // Walks the ring by handle: next(0) yields the first entry and a handle of 0 or less ends the
  // walk. Returns null while the two are not connected, which polling callers must allow for. The
  // result is `e`'s own view of `other`; the opposite direction is a different object.
  GroupNeighbor* neighborOf(GroupEndpoint& e, const GroupEndpoint& other) {
    Uint256 target = other.ringAddress();
    for (int32_t h = e.overlay->ring().next(0); h > 0; h = e.overlay->ring().next(h)) {
      auto* n = static_cast<GroupNeighbor*>(e.overlay->ring().itemAt(h));
      if (Uint256::equals(n->ringAddress(), target)) return n;
    }
    return nullptr;
  }

  // Delegates outlive the endpoints (destroyed after them).
  std::vector<ServiceDelegate> delegates;
  uint32_t clock = 1000;
  Traffic traffic;
  // Declared last and therefore destroyed first: the endpoints hold pointers to the clock, the
  // traffic record and the delegates above.
  std::vector<std::unique_ptr<GroupEndpoint>> endpoints;
};

// Compares whole contents, so a result above 1 means the same post was delivered again.
int postCount(const std::vector<std::string>& list, const std::string& item) {
  return int(std::count(list.begin(), list.end(), item));
}

TEST_F(GroupServices, PostsReachEveryMemberOnce) {
  make(5);
  joinAll();
  std::string shortPost(10, 's');   // pushed whole
  std::string longPost(100, 'l');   // announced by id, then fetched
  ASSERT_TRUE(at(0).overlay->post(reinterpret_cast<const uint8_t*>(shortPost.data()), uint32_t(shortPost.size()), false));
  ASSERT_TRUE(at(2).overlay->post(reinterpret_cast<const uint8_t*>(longPost.data()), uint32_t(longPost.size()), false));
  // The poster is left out of its own check, because an overlay does not report its own post to
  // its application.
  ASSERT_TRUE(pump([&] {
    for (size_t i = 0; i < endpoints.size(); ++i) {
      if (i != 0 && postCount(delegateOf(i).posts, shortPost) != 1) return false;
      if (i != 2 && postCount(delegateOf(i).posts, longPost) != 1) return false;
    }
    return true;
  }));
  // The posting flows carried them: the senders' data and control rates, the
  // receivers' too, once the acknowledgements are in.
  EXPECT_TRUE(pump([&] {
    return at(0).overlay->postingSendDataRate() > 0 && at(2).overlay->postingSendControlRate() > 0 &&
           at(2).overlay->postingReceiveControlRate() > 0 && at(1).overlay->postingReceiveDataRate() > 0;
  }, 2000));
  // The same bytes posted again are the same message: nobody hears them twice.
  ASSERT_TRUE(at(0).overlay->post(reinterpret_cast<const uint8_t*>(shortPost.data()), uint32_t(shortPost.size()), false));
  // Waiting for the posts to arrive cannot show a late duplicate, so the clock runs another 30 s
  // before the exact counts are checked.
  settle(30000);
  for (size_t i = 0; i < endpoints.size(); ++i) {
    EXPECT_EQ(postCount(delegateOf(i).posts, shortPost), i == 0 ? 0 : 1) << i;
    EXPECT_EQ(postCount(delegateOf(i).posts, longPost), i == 2 ? 0 : 1) << i;
    // Members 0 and 2 hear just the other's post; the remaining three hear both. The repeated
    // short post must add nothing.
    EXPECT_EQ(delegateOf(i).posts.size(), i == 0 || i == 2 ? 1u : 2u) << i;
  }
}

// Tells the two paths apart by their side effect: fetching needs a request, and a request makes
// the receiver open a posting control flow back to the poster. The check for no such flow must
// come before the second post, which opens it.
TEST_F(GroupServices, LongPostsAreAnnouncedAndShortOnesPushed) {
  make(2);
  joinAll();
  // Post ids are 8 bytes long, so 16 bytes is the longest post pushed whole and 17 the shortest
  // one announced.
  std::string shortPost(16, 'a');  // twice the id length: still whole
  std::string longPost(17, 'b');
  at(0).overlay->post(reinterpret_cast<const uint8_t*>(shortPost.data()), uint32_t(shortPost.size()), false);
  ASSERT_TRUE(pump([&] { return delegateOf(1).posts.size() == 1; }));
  GroupNeighbor* fromB = neighborOf(at(1), at(0));
  ASSERT_NE(fromB, nullptr);
  // Pushed whole: no request went back.
  EXPECT_EQ(fromB->postingControlSendFlow(), nullptr);
  at(0).overlay->post(reinterpret_cast<const uint8_t*>(longPost.data()), uint32_t(longPost.size()), false);
  ASSERT_TRUE(pump([&] { return delegateOf(1).posts.size() == 2; }));
  EXPECT_NE(fromB->postingControlSendFlow(), nullptr);
  EXPECT_EQ(delegateOf(1).posts[1], longPost);
}

TEST_F(GroupServices, LargePostsAreNotRelayedByDefault) {
  make(3);
  // 0 and 2 cannot reach each other; 1 is between them.
  filtered(0).blocked.insert(at(2).address.sin_port);
  filtered(2).blocked.insert(at(0).address.sin_port);
  // joinAll would never finish here, since members 0 and 2 cannot become neighbours.
  ASSERT_TRUE(at(0).addMember(at(1)));
  ASSERT_TRUE(at(2).addMember(at(1)));
  ASSERT_TRUE(pump([&] { return at(1).overlay->neighborCount() == 2; }));
  // The two sizes sit on either side of the default relay limit: 16384 bytes are passed on, one
  // byte more is not.
  std::string relayed(16384, 'r');
  std::string kept(16385, 'k');
  // The post that must not be relayed goes out first, so it has had at least as long to reach
  // member 2 as the one that does arrive.
  at(0).overlay->post(reinterpret_cast<const uint8_t*>(kept.data()), uint32_t(kept.size()), false);
  at(0).overlay->post(reinterpret_cast<const uint8_t*>(relayed.data()), uint32_t(relayed.size()), false);
  ASSERT_TRUE(pump([&] { return postCount(delegateOf(2).posts, relayed) == 1; }));
  settle(20000);
  EXPECT_EQ(postCount(delegateOf(1).posts, kept), 1);
  EXPECT_EQ(postCount(delegateOf(1).posts, relayed), 1);
  EXPECT_EQ(postCount(delegateOf(2).posts, kept), 0);
  // Shows that member 2 never linked to member 0 directly, so the relayed post can only have come
  // through member 1.
  EXPECT_EQ(at(2).overlay->neighborCount(), 1u);
}

// Collects the overlay's choices for 65 targets, writes the same inputs to a file, lets the python
// model answer them and compares line by line. Real messages then confirm the result codes and the
// delivery.
TEST_F(GroupServices, RoutedMessagesTakeTheNextHopOfTheModel) {
  make(5);
  joinAll();
  // One member answers only for its own address.
  at(3).overlay->setReceiveMode(GroupOverlay::kReceiveExact);
  // nextHop works from what the sender knows of its neighbours, so the mode change must have
  // reached member 0 before any choice is recorded.
  ASSERT_TRUE(pump([&] {
    GroupNeighbor* n = neighborOf(at(0), at(3));
    return n && !n->isNearestMode();
  }));
  GroupEndpoint& sender = at(0);
  std::mt19937_64 rng(5150);
  std::vector<std::string> requests;
  std::vector<std::string> ours;
  auto randomValue = [&] {
    uint8_t bytes[32];
    for (uint8_t& b : bytes) b = uint8_t(rng());
    Uint256 v;
    v.fromBytes(bytes);
    return v;
  };
  std::vector<Uint256> targets;
  // The five member addresses come first, as exact hits that include the sender itself; the 60
  // random targets fall between members.
  for (auto& e : endpoints) targets.push_back(e->ringAddress());
  for (int i = 0; i < 60; ++i) targets.push_back(randomValue());
  for (size_t i = 0; i < targets.size(); ++i) {
    Uint256 from, to;
    // One case in three allows the whole address space. In the others both bounds are random, so
    // `from` may lie above `to`, and some ranges hold no member.
    if (i % 3 == 0) {
      from.setZero();
      to.setMax();
    } else {
      from = randomValue();
      to = randomValue();
    }
    // One line is one question: the sender's address and receive mode, the target, the two range
    // bounds, then the neighbours in ring order, each as address:1 for nearest mode or address:0
    // for exact. The model must parse exactly this layout.
    std::string line = "H " + ringHex(sender.ringAddress()) + " " + std::to_string(sender.overlay->receiveMode()) +
                       " " + ringHex(targets[i]) + " " + ringHex(from) + " " + ringHex(to);
    // Neighbours are numbered from 0 in ring order. The model names its choice by that number, so
    // the line and the map have to be built in the same walk.
    int position = 0;
    std::map<GroupNeighbor*, int> positions;
    for (int32_t h = sender.overlay->ring().next(0); h > 0; h = sender.overlay->ring().next(h), ++position) {
      auto* n = static_cast<GroupNeighbor*>(sender.overlay->ring().itemAt(h));
      positions[n] = position;
      line += " " + ringHex(n->ringAddress()) + ":" + (n->isNearestMode() ? "1" : "0");
    }
    requests.push_back(line);
    GroupNeighbor* hop = nullptr;
    bool found = sender.overlay->nextHop(targets[i], from, to, &hop);
    // nextHop has three outcomes: false for no route, true with a null hop when the sender itself
    // is the destination, and true with a hop for a neighbour.
    ours.push_back(!found ? "none" : hop ? std::to_string(positions[hop]) : "self");
  }
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/qz_grouphopXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string in = std::string(dir) + "/hops.txt";
  FILE* f = std::fopen(in.c_str(), "w");
  for (const std::string& r : requests) std::fprintf(f, "%s\n", r.c_str());
  // Closing flushes the questions to disk before the script is started to read them.
  std::fclose(f);
  FILE* pipe = popen((std::string("python3 ") + QZ_GROUP_WIRE + " " + in).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> answers;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    answers.push_back(l);
  }
  // Catches a script that could not start or that failed part way, apart from any wrong answers.
  EXPECT_EQ(pclose(pipe), 0);
  // rmdir removes only an empty directory, so the file has to go first.
  std::remove(in.c_str());
  rmdir(dir);
  // Must be an ASSERT: the loop below indexes both lists with one counter.
  ASSERT_EQ(answers.size(), ours.size());
  // Agreement would mean little if the draws hit one outcome only, so none, self and neighbour
  // must all have occurred.
  std::set<std::string> kinds;
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i], answers[i]) << requests[i];
    kinds.insert(answers[i] == "none" || answers[i] == "self" ? answers[i] : "neighbour");
  }
  EXPECT_EQ(kinds.size(), 3u);

  // A message to the exact-mode member's own address goes to it; one to the
  // sender's own address stays here.
  Uint256 whole0, whole1;
  whole0.setZero();
  whole1.setMax();
  const uint8_t hello[] = "hello";
  // Result codes seen in these tests: 0 for handed to a neighbour, 1 for delivered here, -1 for no
  // route and -2 for a closed overlay.
  EXPECT_EQ(sender.overlay->sendToNearest(at(3).ringAddress(), whole0, whole1, hello, 5, 0), 0);
  EXPECT_EQ(sender.overlay->sendToNearest(sender.ringAddress(), whole0, whole1, hello, 5, 0), 1);
  ASSERT_TRUE(pump([&] { return !delegateOf(3).routed.empty(); }));
  EXPECT_FALSE(delegateOf(3).routed[0].local);
  // The receiver is told the sender's address, not the target's, and `local` is false because the
  // message came from another member.
  EXPECT_TRUE(Uint256::equals(delegateOf(3).routed[0].address, sender.ringAddress()));
  EXPECT_EQ(delegateOf(3).routed[0].bytes, "hello");
  ASSERT_EQ(delegateOf(0).routed.size(), 1u);
  EXPECT_TRUE(delegateOf(0).routed[0].local);
  // A target outside a range that holds nobody: no route.
  Uint256 lo = sender.ringAddress(), target;
  Uint256 one;
  one.setOne();
  // With the sender at S, `lo` becomes S+1 and the target S+2. The range from `lo` to `lo` admits
  // the single address S+1, so nobody qualifies unless a member happens to sit there, which the
  // loop rules out.
  Uint256::add(lo, one, lo);
  Uint256::add(lo, one, target);
  bool nobody = true;
  for (auto& e : endpoints) nobody &= !Uint256::equals(e->ringAddress(), lo);
  if (nobody) {
    EXPECT_EQ(sender.overlay->sendToNearest(target, lo, lo, hello, 5, 0), -1);
  }
}

TEST_F(GroupServices, SendToNeighborByMode) {
  make(4);
  joinAll();
  GroupEndpoint& sender = at(0);
  const uint8_t all[] = "all";
  // The first argument selects the receivers: 2 is all neighbours, 0 the first in ring order and 1
  // the last.
  EXPECT_EQ(sender.overlay->sendToNeighbor(2, all, 3, 0), 0);
  auto* first = static_cast<GroupNeighbor*>(sender.overlay->ring().first());
  auto* last = static_cast<GroupNeighbor*>(sender.overlay->ring().last());
  const uint8_t up[] = "up";
  const uint8_t down[] = "down";
  EXPECT_EQ(sender.overlay->sendToNeighbor(0, up, 2, 0), 0);
  EXPECT_EQ(sender.overlay->sendToNeighbor(1, down, 4, 0), 0);
  ASSERT_TRUE(pump([&] {
    size_t total = 0;
    for (size_t i = 1; i < endpoints.size(); ++i) total += delegateOf(i).routed.size();
    // Three neighbours get "all", one gets "up" and one gets "down", which makes five.
    return total == 5;
  }));
  for (size_t i = 1; i < endpoints.size(); ++i) {
    const auto& got = delegateOf(i).routed;
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, "all");
    bool isFirst = Uint256::equals(at(i).ringAddress(), first->ringAddress());
    bool isLast = Uint256::equals(at(i).ringAddress(), last->ringAddress());
    // The bools count as 0 or 1: the first and the last neighbour in the ring expect two messages,
    // the one between them expects one.
    EXPECT_EQ(got.size(), 1u + isFirst + isLast) << i;
    for (const auto& r : got) {
      if (r.bytes == "up") {
        EXPECT_TRUE(isFirst);
      }
      if (r.bytes == "down") {
        EXPECT_TRUE(isLast);
      }
    }
  }
  EXPECT_TRUE(pump([&] { return sender.overlay->routingSendRate() > 0; }, 2000));
  EXPECT_GT(at(1).overlay->routingReceiveRate(), 0.0);
  // Closed: every send is refused.
  sender.overlay->close();
  EXPECT_EQ(sender.overlay->sendToNeighbor(2, all, 3, 0), -2);
  Uint256 z;
  EXPECT_EQ(sender.overlay->sendToNearest(z, z, z, all, 3, 0), -2);
  EXPECT_FALSE(sender.overlay->post(all, 3, false));
}

TEST_F(GroupServices, WantedObjectsAreFetchedFromTheHolder) {
  make(2);
  GroupEndpoint& holder = at(0);
  GroupEndpoint& fetcher = at(1);
  holder.overlay->setHaveObjects(0, 9, true);
  fetcher.overlay->setWantObjects(0, 9, true);
  // Have and want exclude each other.
  holder.overlay->setWantObjects(8, 9, true);
  EXPECT_FALSE(holder.overlay->haveObjects().contains(8));
  holder.overlay->setHaveObjects(8, 9, true);
  EXPECT_FALSE(holder.overlay->wantObjects().contains(9));
  EXPECT_TRUE(holder.overlay->haveObjects().contains(9));
  joinAll();
  // Sampled whenever the pump tests its condition. The bounds below say that requests run in
  // parallel, but with at most four open towards one neighbour.
  int mostOutstanding = 0;
  ASSERT_TRUE(pump([&] {
    if (GroupNeighbor* n = neighborOf(fetcher, holder))
      mostOutstanding = std::max(mostOutstanding, int(n->requestedFromNeighbor().valueCount()));
    return delegateOf(1).received.size() == 10;
  }));
  for (uint64_t i = 0; i < 10; ++i) {
    ASSERT_EQ(delegateOf(1).received[i].size(), 1u) << i;
    EXPECT_EQ(delegateOf(1).received[i][0], "object-" + std::to_string(i));
  }
  // Ten requests for ten objects: no index was asked for twice.
  EXPECT_EQ(delegateOf(0).requested.size(), 10u);
  // The refusal after each answer found its request answered already.
  EXPECT_TRUE(delegateOf(1).failed.empty());
  EXPECT_LE(mostOutstanding, 4);
  EXPECT_GT(mostOutstanding, 1);
  EXPECT_TRUE(fetcher.overlay->wantObjects().isEmpty());
  EXPECT_TRUE(fetcher.overlay->requestedObjects().isEmpty());
  EXPECT_GT(fetcher.overlay->replicationReceiveRate(), 0.0);
  EXPECT_TRUE(pump([&] { return holder.overlay->replicationSendRate() > 0; }, 2000));
}

// One strategy and the index that holder 0, who has everything, should be asked for first.
struct PickRow {
  uint32_t strategy;
  uint64_t firstFromFullHolder;  ///< Above 9: any index below 5.
};

class GroupPickOrder : public GroupServices, public ::testing::WithParamInterface<PickRow> {};

TEST_P(GroupPickOrder, FirstIndexAskedOfTheFullHolder) {
  make(3);
  // Holder 0 has 0..9, holder 1 has 0..4: 5..9 are the rarest.
  at(0).overlay->setHaveObjects(0, 9, true);
  at(1).overlay->setHaveObjects(0, 4, true);
  joinAll();
  // Past the availability's rebuild limit, with both have sets heard.
  settle(11000);
  // The strategy is set before anything is wanted, so the very first request is already chosen by
  // it.
  at(2).overlay->setReplicationStrategy(GetParam().strategy);
  at(2).overlay->setWantObjects(0, 9, true);
  ASSERT_TRUE(pump([&] { return delegateOf(2).received.size() == 10; }));
  ASSERT_FALSE(delegateOf(0).requested.empty());
  uint64_t first = delegateOf(0).requested.front();
  if (GetParam().firstFromFullHolder > 9) {
    EXPECT_LT(first, 5u);
  } else {
    EXPECT_EQ(first, GetParam().firstFromFullHolder);
  }
  // The two holders together saw ten requests, so the objects both of them have were not fetched
  // twice.
  EXPECT_EQ(delegateOf(0).requested.size() + delegateOf(1).requested.size(), 10u);
}

// Strategy 0 is held only to the range 0 to 4, which both holders share; 100 selects that looser
// check. Strategy 1 starts at the highest index, 9. Strategy 2 starts at 5, the lowest of those
// that a single holder has.
INSTANTIATE_TEST_SUITE_P(Strategies, GroupPickOrder,
                         ::testing::Values(PickRow{0, 100}, PickRow{1, 9}, PickRow{2, 5}));

TEST_F(GroupServices, ThirdRefusalStopsServing) {
  make(2);
  GroupEndpoint& holder = at(0);
  GroupEndpoint& fetcher = at(1);
  delegateOf(0).serve = false;
  holder.overlay->setHaveObjects(0, 9, true);
  fetcher.overlay->setWantObjects(0, 9, true);
  joinAll();
  // Starts as true so that the check fails if the third refusal is never seen. The state is read
  // inside the condition, at the moment the count reaches three, because serving may resume later.
  bool servingAtThird = true;
  ASSERT_TRUE(pump([&] {
    GroupNeighbor* toFetcher = neighborOf(holder, fetcher);
    if (toFetcher && toFetcher->refusals() >= 3) {
      servingAtThird = toFetcher->isServing();
      return true;
    }
    return false;
  }));
  EXPECT_FALSE(servingAtThird);
  // The holder counts a refusal before the fetcher has heard of it, so the failures need a wait of
  // their own.
  ASSERT_TRUE(pump([&] { return delegateOf(1).failed.size() >= 3; }));
  EXPECT_TRUE(delegateOf(1).received.empty());
  // Refused indices are wanted still, and asked for again when serving resumes.
  EXPECT_TRUE(fetcher.overlay->wantObjects().contains(delegateOf(1).failed[0]));
}

// `received` is how many of the four requested objects still arrive after the close.
// `failAfterAtLeastMs` is the shortest virtual time until all four are settled; the test allows 10
// s beyond it.
struct ClosingRow {
  bool holderFallsSilent;
  uint32_t received;
  uint32_t failAfterAtLeastMs;
};

class ClosingFetch : public GroupServices, public ::testing::WithParamInterface<ClosingRow> {};

// A neighbour closed here with objects still requested from it: while the
// peer is there its replication flow brings what was answered and then ends,
// failing the rest; from a silent peer nothing comes and they fail once the
// flow has been quiet for 30 s.
TEST_P(ClosingFetch, RequestsStillOutstandingFail) {
  make(2);
  GroupEndpoint& holder = at(0);
  GroupEndpoint& fetcher = at(1);
  delegateOf(0).hold = true;
  holder.overlay->setHaveObjects(0, 9, true);
  fetcher.overlay->setWantObjects(0, 9, true);
  joinAll();
  // Four requests outstanding; the holder hands the application one at a time.
  GroupNeighbor* toHolder = nullptr;
  ASSERT_TRUE(pump([&] {
    toHolder = neighborOf(fetcher, holder);
    return delegateOf(0).held.size() == 1 && toHolder && toHolder->requestedFromNeighbor().valueCount() == 4;
  }));
  const uint8_t object[] = "late";
  // Nothing is pumped between this answer and the close below, so the fetcher has not seen the
  // object when it closes the neighbour. That makes it the late arrival in one row and a lost one
  // in the other.
  holder.overlay->writeRequestedObject(delegateOf(0).held[0], object, 4);
  uint32_t closedAt = clock;
  ASSERT_NE(toHolder->replicationRecvFlow(), nullptr);
  toHolder->close();
  holder.muted = GetParam().holderFallsSilent;
  EXPECT_TRUE(delegateOf(1).failed.empty());
  // Each of the four requests must end one way or the other: one object and three failures with a
  // live holder, four failures with a silent one.
  ASSERT_TRUE(pump([&] { return delegateOf(1).failed.size() + delegateOf(1).received.size() >= 4; }));
  EXPECT_GE(clock - closedAt, GetParam().failAfterAtLeastMs);
  EXPECT_LT(clock - closedAt, GetParam().failAfterAtLeastMs + 10000);
  ASSERT_EQ(delegateOf(1).received.size(), GetParam().received);
  if (GetParam().received) {
    EXPECT_EQ(delegateOf(1).received.begin()->second, std::vector<std::string>{"late"});
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, ClosingFetch,
                         ::testing::Values(ClosingRow{false, 1, 0}, ClosingRow{true, 0, 30000}));

TEST_F(GroupServices, AnnouncedPostsAreAskedOfTheNextHolderWhenOneFails) {
  make(3);
  joinAll();
  GroupEndpoint& asker = at(2);
  GroupNeighbor* fromFirst = neighborOf(asker, at(0));
  GroupNeighbor* fromSecond = neighborOf(asker, at(1));
  ASSERT_TRUE(fromFirst && fromSecond);
  // A post id nobody holds, announced by the first neighbour.
  uint8_t announcement[1 + kPostIdLength] = {kPostAnnounce, 1, 2, 3, 4, 5, 6, 7, 8};
  fromFirst->onPostingControlMessage(announcement, sizeof announcement);
  PostedMessage* post = asker.overlay->findOrCreatePost(announcement + 1, kPostIdLength, false);
  ASSERT_NE(post, nullptr);
  // Our own reference keeps the record valid across the pumps below, even if the overlay lets go
  // of it; the release at the end pairs with it.
  post->retain();
  // source() is the neighbour currently being asked, or null when no request is open.
  ASSERT_TRUE(pump([&] { return post->source() == fromFirst; }));
  uint32_t askedAt = clock;
  // The first goes silent; the second announces it too.
  at(0).muted = true;
  fromSecond->onPostingControlMessage(announcement, sizeof announcement);
  ASSERT_TRUE(pump([&] { return post->source() == fromSecond; }));
  // A silent neighbour is given at least 10 s before the next holder is tried.
  EXPECT_GE(clock - askedAt, 10000u);
  // The second has it not either: it leaves the holders and the post waits
  // for a new announcement.
  ASSERT_TRUE(pump([&] { return !post->isHolder(fromSecond) && !post->source(); }));
  // Silence is not a refusal: the first neighbour stays listed as a holder, while the second,
  // which answered that it lacks the post, is removed.
  EXPECT_TRUE(post->isHolder(fromFirst));
  EXPECT_FALSE(post->isQueued());
  EXPECT_FALSE(post->hasData());
  post->release();
}

class LossyGroup : public GroupServices, public ::testing::WithParamInterface<int> {};

TEST_P(LossyGroup, PostsAndObjectsReachEveryMemberOnce) {
  make(6);
  // Loss is switched on before joining, so the connection setup has to survive it as well.
  for (size_t i = 0; i < endpoints.size(); ++i) {
    filtered(i).lossPercent = GetParam();
    filtered(i).loss.seed(uint32_t(900 + i));
  }
  at(0).overlay->setHaveObjects(0, 19, true);
  for (size_t i = 1; i < endpoints.size(); ++i) at(i).overlay->setWantObjects(0, 19, true);
  joinAll();
  std::vector<std::string> sent;
  uint32_t postedAt = clock;
  // Members 1 to 3 post twice each, a short post that is pushed and a 300-byte one that is
  // announced. Entry k of `sent` therefore belongs to member 1 + k / 2: entries 0 and 1 to member
  // 1, entries 4 and 5 to member 3.
  for (size_t i = 1; i < 4; ++i) {
    sent.push_back("short " + std::to_string(i));
    sent.push_back(std::string(300, char('a' + i)));
  }
  for (size_t k = 0; k < sent.size(); ++k) {
    std::string& post = sent[k];
    ASSERT_TRUE(at(1 + k / 2).overlay->post(reinterpret_cast<const uint8_t*>(post.data()), uint32_t(post.size()), false));
  }
  uint32_t lastArrival = 0;
  ASSERT_TRUE(pump([&] {
    for (size_t i = 0; i < endpoints.size(); ++i) {
      for (size_t k = 0; k < sent.size(); ++k) {
        if (i == 1 + k / 2) continue;
        if (postCount(delegateOf(i).posts, sent[k]) != 1) return false;
      }
    }
    // Set on the pass that finds the last post delivered, so it holds the clock of that moment.
    lastArrival = clock;
    return true;
  }, 900000));
  ASSERT_TRUE(pump([&] {
    for (size_t i = 1; i < endpoints.size(); ++i) {
      if (delegateOf(i).received.size() != 20) return false;
    }
    return true;
  }, 900000));
  settle(20000);
  for (size_t i = 0; i < endpoints.size(); ++i) {
    // Of the six posts, a poster hears the four that are not its own; members 0, 4 and 5 hear all
    // six.
    EXPECT_EQ(delegateOf(i).posts.size(), i >= 1 && i < 4 ? sent.size() - 2 : sent.size()) << i;
    if (i == 0) continue;
    for (auto& [index, copies] : delegateOf(i).received) {
      EXPECT_EQ(copies.size(), 1u) << i << " " << index;
      EXPECT_EQ(copies[0], "object-" + std::to_string(index));
    }
    EXPECT_TRUE(at(i).overlay->wantObjects().isEmpty());
  }
  // Printed for information; no limit is checked on it.
  std::printf("[ figure   ] loss %d%%: the last post reached the farthest member after %u ms of the virtual clock\n",
              GetParam(), lastArrival - postedAt);
}

INSTANTIATE_TEST_SUITE_P(LossRates, LossyGroup, ::testing::Values(0, 5, 20));

TEST_F(GroupServices, AnUnknownOrAnsweredRequestIdIsIgnored) {
  make(1);
  GroupOverlay* overlay = at(0).overlay;
  const uint8_t bytes[] = "x";
  // With a single member no request has ever come in, so negative, zero, small and large ids are
  // all unknown and must have no effect.
  overlay->writeRequestedObject(2, bytes, 1);
  overlay->denyRequestedObject(-1);
  overlay->denyRequestedObject(0);
  overlay->writeRequestedObject(1 << 20, bytes, 1);
  // Post records: one per distinct content.
  EXPECT_TRUE(overlay->post(bytes, 1, true));
  EXPECT_TRUE(overlay->post(bytes, 1, true));
  EXPECT_EQ(overlay->posts().count(), 1);
  // Posts live five minutes from their creation, each on its own.
  settle(100000);
  const uint8_t later[] = "y";
  EXPECT_TRUE(overlay->post(later, 1, true));
  // The clock is now 300001 ms past the first post and 200001 past the second, so one record is
  // left. After 99000 more the second is 299001 ms old and still there; another 2000 takes it past
  // 300000.
  settle(200001);
  EXPECT_EQ(overlay->posts().count(), 1);
  settle(99000);
  EXPECT_EQ(overlay->posts().count(), 1);
  settle(2000);
  EXPECT_EQ(overlay->posts().count(), 0);
}

TEST_F(GroupServices, HostileMessagesChangeNothing) {
  make(2);
  at(0).overlay->setHaveObjects(0, 3, true);
  joinAll();
  GroupNeighbor* n = neighborOf(at(1), at(0));
  ASSERT_NE(n, nullptr);
  std::mt19937 rng(31337);
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 39, so empty messages are among them.
    std::vector<uint8_t> bytes(rng() % 40);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    if (!bytes.empty() && i % 2) bytes[0] = uint8_t(16 + rng() % 11);
    switch (i % 4) {
      case 0: n->onReplicationMessage(bytes.data(), uint32_t(bytes.size())); break;
      case 1:
        if (!bytes.empty()) bytes[0] = uint8_t(0x30 + rng() % 16);
        n->onPostingControlMessage(bytes.data(), uint32_t(bytes.size()));
        break;
      case 2: n->onRoutingMessage(nullptr, bytes.data(), uint32_t(bytes.size())); break;
      // A length of 0 must be respected whatever the buffer holds.
      default: n->onReplicationMessage(bytes.data(), 0); break;
    }
  }
  // The same bytes over the wire, on every service flow the peer opens to it.
  GroupNeighbor* out = neighborOf(at(0), at(1));
  ASSERT_NE(out, nullptr);
  // Counted after the direct calls above, which may already have handed routed messages to the
  // application.
  size_t routedBefore = delegateOf(1).routed.size();
  const uint8_t route[] = "open";
  // Three calls open the three flows written to below: a routed message, a request for a post and
  // an announcement of objects.
  ASSERT_TRUE(out->sendRouted(route, 4, nullptr));
  const uint8_t unknownId[kPostIdLength] = {9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_TRUE(out->fetchPost(at(0).overlay->findOrCreatePost(unknownId, kPostIdLength, true)));
  ASSERT_TRUE(out->announceRange(0, 3, true));
  ASSERT_TRUE(pump([&] { return out->postingControlSendFlow() && delegateOf(1).routed.size() == routedBefore + 1; }));
  int written = 0;
  for (int i = 0; i < 600; ++i) {
    // At least one byte here, because the first one may be overwritten below.
    std::vector<uint8_t> bytes(1 + rng() % 40);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    // The order matters: i % 3 picks the flow and also the range of the first byte, 16 to 26 for
    // replication and 48 to 63 for posting control. Routing bytes stay fully random.
    SendFlow* flows[] = {out->replicationSendFlow(), out->postingControlSendFlow(), out->routingSendFlow()};
    SendFlow* flow = flows[i % 3];
    if (i % 3 == 0) bytes[0] = uint8_t(16 + rng() % 11);
    if (i % 3 == 1) bytes[0] = uint8_t(0x30 + rng() % 16);
    if (flow && flow->write(bytes.data(), uint32_t(bytes.size()), nullptr)) ++written;
  }
  // A missing flow or a refused write would leave the count short, so this proves that all the
  // messages were accepted for sending.
  EXPECT_EQ(written, 600);
  // Routed messages are the application's bytes: every one is handed on.
  ASSERT_TRUE(pump([&] { return delegateOf(1).routed.size() == routedBefore + 201; }));
  // Nothing was wanted, so nothing was requested or received.
  EXPECT_TRUE(at(1).overlay->requestedObjects().isEmpty());
  EXPECT_TRUE(delegateOf(1).received.empty());
  // The neighbours still work.
  std::string after = "still here";
  at(0).overlay->post(reinterpret_cast<const uint8_t*>(after.data()), uint32_t(after.size()), false);
  ASSERT_TRUE(pump([&] { return postCount(delegateOf(1).posts, after) == 1; }));
}

}  // namespace
}  // namespace qz::net::rtmfp
