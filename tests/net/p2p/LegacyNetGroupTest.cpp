// The AS1/AS2 NetGroup (native class 2108) driven through its dispatcher as
// the player calls it, over AS1/AS2 NetConnections: the constructor index
// and what it refuses, every operation index with its argument checks and
// AS1/AS2 results over a stand-in group handle, the library's events to the
// core object's "onStatus", the connection-level statuses naming the group,
// the player's peer-to-peer permission both ways, and two groups joined
// through the rendezvous server that neighbour and hear each other's post.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/p2p/LegacyNetGroup.h"
#include "net/p2p/NetGroupCore.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/RendezvousTestSupport.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/PlayerSettingsStore.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {
namespace {

namespace lg = legacy;
using net::NetGroupEventSink;
using net::NetGroupLibrary;

/// What the status handlers heard: "who:code/level" and each field the
/// test asks for, in the order asked.
std::vector<std::string> gHeard;
/// The info fields a handler writes after the code ("name=value").
std::vector<std::string> gFields;

// Reads a member as text for the recorded lines. A null object or an absent member gives
// "undefined" and no failure, so a test can ask for fields that an event does not carry.
std::string memberText(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name) {
  lg::LegacyValue v = lg::kLegacyUndefined;
  if (o) rt.getMemberByCString(o, name, &v);
  lg::LegacyObject* object = rt.objectOfValue(v);
  // An object is named by its "who".
  if (object && object->findMemberByCString("who")) return memberText(rt, object, "who");
  // Reached for plain values and for objects without a "who". The call above goes on through
  // "who", so a group in a status prints as its test name, as in "group=g1".
  return rt.toText(v);
}

// The native function installed as "onStatus" on connections and groups alike. It turns one status
// into one line of gHeard, such as "nc:NetGroup.Connect.Success/status group=g1".
void heardStatus(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  // A call without an argument leaves this null, and memberText then writes "undefined" for code
  // and level.
  lg::LegacyObject* info = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
  std::string line = memberText(rt, self, "who") + ":" + memberText(rt, info, "code") + "/" +
                     memberText(rt, info, "level");
  // The list is read when the handler runs and not when the event is posted, so a test must set
  // gFields before it steps the player.
  for (const std::string& f : gFields) {
    // "a.b": the member b of the object in a.
    const size_t dot = f.find('.');
    // For "object.n" the holder becomes the object in the member "object", and "n" is read from
    // it. The label stays the whole "object.n". The split is at the first dot, so one level is
    // supported.
    lg::LegacyObject* holder = info;
    if (dot != std::string::npos) {
      lg::LegacyValue v = lg::kLegacyUndefined;
      if (info) rt.getMemberByCString(info, f.substr(0, dot).c_str(), &v);
      holder = rt.objectOfValue(v);
    }
    line += " " + f + "=" + memberText(rt, holder, f.substr(dot == std::string::npos ? 0 : dot + 1).c_str());
  }
  // Recorded before the close below, so the lines show the order of things: the status first, then
  // what the handler did.
  gHeard.push_back(line);
  // A handler told to close its group does it from inside.
  if (memberText(rt, self, "closeInside") == "true") {
    // The close is a direct call of the native function with the handler's own "this", as a script
    // closing its group from "onStatus" would make it.
    lg::LegacyNativeCall close;
    close.runtime = &rt;
    close.thisValue = call->thisValue;
    close.index = net::kNetGroupClose;
    net::legacyNetGroupNatives(&close);
    // Written as soon as the native close returns. If the connection's Closed status came during
    // that call, its line would stand before this one; a later test checks that it does not.
    gHeard.push_back("closed inside");
  }
}

// Compares whole lines, so the fields in gFields must be part of the text asked for.
bool heard(const std::string& line) {
  for (const std::string& h : gHeard)
    if (h == line) return true;
  return false;
}

/// Records each library call as a line; answers fixed values.
struct LegacyFakeGroup final : NetGroupLibrary {
  // Points at the fixture's log and not at a member of its own, so the lines, "close" included,
  // can still be read after the handle is destroyed.
  std::vector<std::string>* log;
  // The group's side of the interface. Tests call it to play events that the real library would
  // send.
  NetGroupEventSink* sink;
  // The bytes of the latest message, whichever sending call brought them; the tests compare them
  // with the expected AMF0.
  std::vector<uint8_t> lastBytes;
  // These start at 0, which scripts see as "exact" and "lowestFirst". They are kept so that a
  // setter row in the table changes what the next getter row reads.
  int32_t mode = 0, strategy = 0;
  LegacyFakeGroup(std::vector<std::string>* l, NetGroupEventSink* s) : log(l), sink(s) {}
  // 17 digits are enough to tell any two doubles apart, and short values still print short: 10.5
  // stays "10.5" and 0 stays "0".
  static std::string num(double d) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
  }
  // Keeps a missing argument apart from an empty text in the log.
  static std::string opt(const std::string* s) { return s ? *s : "null"; }
  bool post(const uint8_t* b, uint32_t n) override {
    lastBytes.assign(b, b + n);
    log->push_back("post " + std::to_string(n));
    return true;
  }
  int32_t sendToNearest(const uint8_t* b, uint32_t n, const std::string* a, const std::string* x,
                        const std::string* y) override {
    lastBytes.assign(b, b + n);
    log->push_back("nearest " + opt(a) + " " + opt(x) + " " + opt(y));
    // The negative answer is what must reach the script as "no route".
    return -1;
  }
  int32_t sendToNeighbor(const uint8_t* b, uint32_t n, int32_t m) override {
    lastBytes.assign(b, b + n);
    log->push_back("neighbor " + std::to_string(m));
    // 1 must come out as "sent" and any value like 5 as "error". Just mode 2, "allNeighbors",
    // succeeds, so the table can see both answers.
    return m == 2 ? 1 : 5;
  }
  int32_t receiveMode() override { return mode; }
  void setReceiveMode(int32_t m) override {
    mode = m;
    log->push_back("receiveMode " + std::to_string(m));
  }
  // A fraction, so that a conversion to an integer on the way to the script would be noticed.
  double estimatedMemberCount() override { return 7.5; }
  uint32_t neighborCount() override { return 3; }
  std::string coverageFrom() override { return std::string(64, '1'); }
  std::string coverageTo() override { return std::string(64, '2'); }
  int32_t replicationStrategy() override { return strategy; }
  void setReplicationStrategy(int32_t s) override {
    strategy = s;
    log->push_back("strategy " + std::to_string(s));
  }
  void updateHaveObjects(double f, double l, bool a) override {
    log->push_back("have " + num(f) + " " + num(l) + (a ? " add" : " remove"));
  }
  void updateWantObjects(double f, double l, bool a) override {
    log->push_back("want " + num(f) + " " + num(l) + (a ? " add" : " remove"));
  }
  void writeRequestedObject(int32_t id, const uint8_t* b, uint32_t n) override {
    lastBytes.assign(b, b + n);
    log->push_back("write " + std::to_string(id));
  }
  void denyRequestedObject(int32_t id) override { log->push_back("deny " + std::to_string(id)); }
  bool addMember(const std::string& peer, int32_t choice) override {
    // The last number tells the two script calls apart that end here: 0 for addNeighbor and 1 for
    // addMemberHint.
    log->push_back("member " + peer + " " + std::to_string(choice));
    // Accepts by length alone, which gives the table one true and one false answer.
    return peer.size() == 64;
  }
  bool convertPeerIDToGroupAddress(const std::string&, uint8_t*) override { return false; }
  void statistics(double out[8]) override {
    for (int i = 0; i < 8; ++i) out[i] = 0;
  }
  void close() override { log->push_back("close"); }
};

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Two digits and the terminator that snprintf writes.
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

/// The SHA-256 of the bytes as python's hashlib gives it.
std::string hashlibDigest(const std::vector<uint8_t>& bytes) {
  // The digest comes from another program, so a mistake in the player's own SHA-256 cannot hide by
  // appearing on both sides. The bytes travel as hexadecimal, which needs no quoting in the shell.
  const std::string command =
      "python3 -c \"import hashlib; print(hashlib.sha256(bytes.fromhex('" + hexOf(bytes) + "')).hexdigest())\"";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  char line[256] = {0};
  const bool read = fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  // A failed run gives an empty text, which cannot match an ID of 64 digits.
  std::string out = read ? line : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class LegacyNetGroupTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  void SetUp() override {
    RtmpPlayerTest::SetUp();
    // Both lists are globals, because a native handler has no way to reach the fixture, so lines
    // from an earlier test have to be removed here.
    gHeard.clear();
    gFields.clear();
  }
  void TearDown() override {
    // The order matters: the script references go first, then the connection cores, and the
    // connector is put back last. A handle closed on the way still writes to log_, which lives as
    // long as the fixture.
    kept_.clear();
    deleteConnectionCores();
    // previous_ holds a connector just when useFakeGroups ran; without the check an empty one
    // would be installed for the tests that follow.
    if (replaced_) net::setNetGroupConnector(std::move(previous_));
    gHeard.clear();
    gFields.clear();
    ApiMessagesTest::TearDown();
  }
  /// Joins go to a stand-in handle from now on.
  void useFakeGroups() {
    replaced_ = true;
    // Setting a connector returns the one in use before, which TearDown needs. The lambda keeps
    // the fixture pointer, so it must not stay installed after the test.
    previous_ = net::setNetGroupConnector(
        [this](net::NetConnectionCore*, const std::string& spec, NetGroupEventSink* sink)
            -> std::unique_ptr<NetGroupLibrary> {
          log_.push_back("connect " + spec);
          auto g = std::make_unique<LegacyFakeGroup>(&log_, sink);
          // The caller receives ownership. fake_ is a plain pointer to the latest handle and must
          // not be used once that group is closed or collected.
          fake_ = g.get();
          return g;
        });
  }
  /// Runs `body` in the legacy layer as code of web content.
  void inLegacy(const std::function<void(lg::LegacyRuntime&)>& body) {
    // Legacy calls need a runtime, a security context and an entry scope, and the helpers below
    // read rt_. They therefore work just inside a body passed to this method.
    inside(
        [&] {
          lg::LegacyRuntime& rt = *world.player().legacyRuntime();
          lg::LegacyRuntime::ContextScope context(rt, world.player().currentSecurityContext());
          lg::LegacyRuntime::EntryScope entry(rt);
          net::installLegacyNetConnectionClass(rt);
          rt_ = &rt;
          body(rt);
          // The references are dropped while the runtime's scopes still stand, and rt_ is cleared
          // after them so that a late use fails at once.
          kept_.clear();
          rt_ = nullptr;
        },
        "http://games.example.com/play.swf");
  }
  lg::LegacyObject* named(const char* who) {
    lg::LegacyObject* o = rt_->newObject();
    // The C++ side holds no other reference, so this entry is what keeps the object through a
    // collection. The handler function needs no entry of its own, as the object refers to it
    // through "onStatus".
    kept_.emplace_back(o);
    o->setMemberByCString("who", rt_->string(who));
    lg::LegacyObject* f = rt_->newObject();
    f->setNativeFunction(&heardStatus);
    o->setMemberByCString("onStatus", rt_->fromObject(f));
    return o;
  }
  /// An AS1/AS2 NetConnection connected to `url` whose "onStatus" records as `who`.
  lg::LegacyObject* connection(const std::string& url, const char* who) {
    lg::LegacyRuntime& rt = *rt_;
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "NetConnection", &cls);
    // The steps of a script's "new", done by hand: make an object, link it to the class and call
    // the constructor on it.
    lg::LegacyObject* nc = rt.newObject();
    kept_.emplace_back(nc);
    rt.linkToGlobalClass(nc, "NetConnection");
    rt.callFunction(cls, rt.fromObject(nc), nullptr, 0, true);
    lg::LegacyObject* f = rt.newObject();
    // Handler and name are set before the connect call, so the Success status cannot arrive
    // unheard or without its name.
    f->setNativeFunction(&heardStatus);
    nc->setMemberByCString("onStatus", rt.fromObject(f));
    nc->setMemberByCString("who", rt.string(who));
    const lg::LegacyValue arg = rt.string(url);
    EXPECT_EQ(rt.callMethod(rt.fromObject(nc), "connect", &arg, 1), lg::kLegacyTrue);
    // Success arrives while the player is stepped and not during the call. The comparison is by
    // prefix, because fields listed in gFields are appended to the line, as in "... /status
    // group=undefined".
    EXPECT_TRUE(netStepUntil([&] {
      for (const std::string& h : gHeard)
        if (h.rfind(std::string(who) + ":NetConnection.Connect.Success/status", 0) == 0) return true;
      return false;
    }));
    return nc;
  }
  lg::LegacyValue dispatch(lg::LegacyObject* self, uint32_t index, std::vector<lg::LegacyValue> args) {
    lg::LegacyNativeCall call;
    call.runtime = rt_;
    call.argc = int32_t(args.size());
    // Points into the vector passed by value, which lives until this method returns and so
    // outlasts the native call.
    call.args = args.data();
    // Without an object "this" is undefined, which is how the constructor index is called: the
    // object to turn into a group is its first argument.
    call.thisValue = self ? rt_->fromObject(self) : lg::kLegacyUndefined;
    call.index = index;
    // The function is looked up by its class number as the player does it, so the registration is
    // tested along with the function.
    lg::legacyNativeDispatcher(net::kLegacyNetGroupClassId)(&call);
    return call.result;
  }
  /// A group made by index 203 on `nc`, its core object named `who`.
  lg::LegacyObject* group(lg::LegacyObject* nc, const std::string& spec, const char* who) {
    // The object has its name and handler before it is constructed, so a status sent for this join
    // can name it. It is also the last entry of kept_, which the collection test relies on.
    lg::LegacyObject* g = named(who);
    // A bare object: its members are no kind.
    dispatch(nullptr, net::kNetGroupConstruct, {rt_->fromObject(g), rt_->fromObject(nc), rt_->string(spec)});
    return g;
  }
  /// An AS1/AS2 result as text: "undefined", "null", the text, the number, "true"/"false".
  std::string shown(lg::LegacyValue v) { return rt_->toText(v); }

  // Null outside inLegacy.
  lg::LegacyRuntime* rt_ = nullptr;
  std::vector<lg::LegacyObjectRef> kept_;
  std::vector<std::string> log_;
  LegacyFakeGroup* fake_ = nullptr;
  bool replaced_ = false;
  net::NetGroupConnector previous_;
};

// Walks through the constructor's cases on one connection: wrong arguments, a good specifier, a
// second construction and a bad specifier. The log shows which of them reached the library.
TEST_F(LegacyNetGroupTest, TheConstructorIndexMakesACoreOnlyOfABareObjectOverANetConnection) {
  useFakeGroups();
  inLegacy([&](lg::LegacyRuntime& rt) {
    gFields = {"group"};
    lg::LegacyObject* nc = connection("rtmfp:", "nc");
    // Removes the connection's own lines, so the waits below end on a group's status.
    gHeard.clear();
    // Not a NetConnection, or no object: nothing is made.
    lg::LegacyObject* stray = named("stray");
    // The second argument is an ordinary object and no connection, so "stray" must stay bare
    // although the specifier is good.
    dispatch(nullptr, net::kNetGroupConstruct, {rt.fromObject(stray), rt.fromObject(named("x")), rt.string("G:0101")});
    EXPECT_EQ(net::legacyNetGroupCoreOf(stray), nullptr);
    EXPECT_TRUE(stray->isBareObject());
    // Here the first argument is a text. There is no object to look at afterwards; that nothing
    // was joined shows in the log comparison below, which expects a single connect.
    dispatch(nullptr, net::kNetGroupConstruct, {rt.string("G:0101"), rt.fromObject(nc)});
    // A specifier joins and the connection hears it with the group named.
    lg::LegacyObject* g = group(nc, "G:0101", "g1");
    ASSERT_NE(net::legacyNetGroupCoreOf(g), nullptr);
    EXPECT_EQ(g->kind(), net::kLegacyNetGroupKind);
    EXPECT_EQ(lg::legacyKindName(rt, g), "NetGroup");
    EXPECT_EQ(log_, std::vector<std::string>{"connect G:0101"});
    // The library was asked during the call, but its status is delivered by a later step, so the
    // list has to be waited for.
    ASSERT_TRUE(netStepUntil([&] { return !gHeard.empty(); }));
    EXPECT_EQ(gHeard, std::vector<std::string>{"nc:NetGroup.Connect.Success/status group=g1"});
    // A second construction of a made group changes nothing.
    dispatch(nullptr, net::kNetGroupConstruct, {rt.fromObject(g), rt.fromObject(nc), rt.string("G:0202")});
    // A second join would have added "connect G:0202".
    EXPECT_EQ(log_.size(), 1u);
    // A text that is no specifier fails, naming its group; nothing joins.
    gHeard.clear();
    group(nc, "not a groupspec", "g2");
    ASSERT_TRUE(netStepUntil([&] { return !gHeard.empty(); }));
    // The failure comes as an "error" status on the connection and names the group, so a script
    // can tell which of several joins went wrong.
    EXPECT_EQ(gHeard, std::vector<std::string>{"nc:NetGroup.Connect.Failed/error group=g2"});
    EXPECT_EQ(log_.size(), 1u);
    (void)rt.callMethod(rt.fromObject(nc), "close", nullptr, 0);
  });
}

// A group collected before its join is reported: the record is dropped,
// the core left its connection and its handle went.
TEST_F(LegacyNetGroupTest, AGroupCollectedBeforeItsJoinIsReportedIsDroppedSilently) {
  useFakeGroups();
  inLegacy([&](lg::LegacyRuntime& rt) {
    // Asks for the group's name, so a status for the collected group would be visible as such.
    gFields = {"group"};
    lg::LegacyObject* nc = connection("rtmfp:", "nc");
    gHeard.clear();
    group(nc, "G:0101", "gone");
    // The join has reached the library, but the player has not been stepped, so its Success status
    // is still waiting when the object is collected below.
    ASSERT_EQ(log_, std::vector<std::string>{"connect G:0101"});
    // Read before the object goes, because the core can no longer be asked for it afterwards. The
    // newest entry of kept_ is the group just made by named().
    const double serial = net::legacyNetGroupCoreOf(kept_.back().get())->serial();
    // This drops the reference the test holds, so that the collection on the next line can take
    // the object.
    kept_.pop_back();
    rt.collect();
    EXPECT_EQ(net::netConnectionCoreOf(nc)->findGroup(serial), nullptr);
    // Collecting the object closed the handle without a script calling close.
    EXPECT_EQ(log_, (std::vector<std::string>{"connect G:0101", "close"}));
    lg::LegacyObject* after = group(nc, "G:0101", "after");
    ASSERT_TRUE(netStepUntil([&] { return !gHeard.empty(); }));
    // The whole list is compared: had the first join's status been kept, its line would stand
    // before this one.
    EXPECT_EQ(gHeard, std::vector<std::string>{"nc:NetGroup.Connect.Success/status group=after"});
    EXPECT_NE(net::legacyNetGroupCoreOf(after), nullptr);
    (void)rt.callMethod(rt.fromObject(nc), "close", nullptr, 0);
  });
}

// One call by index. The rows run in order on a single group, so a setter's effect is seen by the
// getter rows after it.
struct IndexRow {
  uint32_t index;
  /// The arguments, made by the test (0 text, 1 null, 2 number, 3 boolean).
  std::vector<std::pair<int, std::string>> args;
  // "undefined" stands both for calls that answer nothing and for calls refused because of their
  // arguments; the call column tells the two apart.
  std::string result;
  /// What the handle was asked ("" nothing).
  std::string call;
};

TEST_F(LegacyNetGroupTest, EveryOperationIndexChecksAndConvertsItsArgumentsAndAnswersInAs2Values) {
  useFakeGroups();
  const std::string peer(64, 'a');
  // Three kinds of refusal are pinned. A wrong type or a missing argument gives "undefined", a
  // text or null that names no send mode gives "error", and neither reaches the library. Names are
  // case-sensitive: "allneighbors" and "Nearest" are not accepted. Numbers are not converted from
  // text, and a request ID must be whole, so 7.5 and "9" are dropped.
  const std::vector<IndexRow> rows = {
      {net::kNetGroupSendToNeighbor, {{0, "m"}, {0, "nextIncreasing"}}, "error", "neighbor 0"},
      {net::kNetGroupSendToNeighbor, {{0, "m"}, {0, "allNeighbors"}}, "sent", "neighbor 2"},
      {net::kNetGroupSendToNeighbor, {{0, "m"}, {0, "allneighbors"}}, "error", ""},
      {net::kNetGroupSendToNeighbor, {{0, "m"}, {1, ""}}, "error", ""},
      {net::kNetGroupSendToNeighbor, {{0, "m"}, {2, "2"}}, "undefined", ""},
      {net::kNetGroupSendToNeighbor, {{0, "m"}}, "undefined", ""},
      {net::kNetGroupSendToNearest, {{0, "m"}, {0, "ab"}, {1, ""}, {1, ""}}, "no route", "nearest ab null null"},
      {net::kNetGroupSendToNearest, {{0, "m"}, {2, "1"}, {1, ""}, {1, ""}}, "undefined", ""},
      {net::kNetGroupGetReceiveMode, {}, "exact", ""},
      {net::kNetGroupSetReceiveMode, {{0, "nearest"}}, "undefined", "receiveMode 1"},
      {net::kNetGroupGetReceiveMode, {}, "nearest", ""},
      {net::kNetGroupSetReceiveMode, {{0, "Nearest"}}, "undefined", ""},
      {net::kNetGroupGetEstimatedMemberCount, {}, "7.5", ""},
      {net::kNetGroupGetNeighborCount, {}, "3", ""},
      {net::kNetGroupGetLocalCoverageFrom, {}, std::string(64, '1'), ""},
      {net::kNetGroupGetLocalCoverageTo, {}, std::string(64, '2'), ""},
      {net::kNetGroupGetReplicationStrategy, {}, "lowestFirst", ""},
      {net::kNetGroupSetReplicationStrategy, {{0, "rarestFirst"}}, "undefined", "strategy 2"},
      {net::kNetGroupGetReplicationStrategy, {}, "rarestFirst", ""},
      {net::kNetGroupUpdateHaveBlocks, {{3, "true"}, {2, "0"}, {2, "10.5"}}, "undefined", "have 0 10.5 add"},
      {net::kNetGroupUpdateWantBlocks, {{3, "false"}, {2, "4"}, {2, "9"}}, "undefined", "want 4 9 remove"},
      {net::kNetGroupUpdateHaveBlocks, {{2, "1"}, {2, "0"}, {2, "10"}}, "undefined", ""},
      {net::kNetGroupUpdateWantBlocks, {{3, "true"}, {0, "0"}, {2, "10"}}, "undefined", ""},
      {net::kNetGroupWriteRequestedBlock, {{2, "7"}, {0, "block"}}, "undefined", "write 7"},
      {net::kNetGroupWriteRequestedBlock, {{2, "7.5"}, {0, "block"}}, "undefined", ""},
      {net::kNetGroupDenyRequestedBlock, {{2, "9"}}, "undefined", "deny 9"},
      {net::kNetGroupDenyRequestedBlock, {{0, "9"}}, "undefined", ""},
      {net::kNetGroupAddNeighbor, {{0, peer}}, "true", "member " + peer + " 0"},
      {net::kNetGroupAddMemberHint, {{0, "short"}}, "false", "member short 1"},
      {net::kNetGroupAddNeighbor, {{2, "5"}}, "undefined", ""},
      {999, {}, "undefined", ""},
  };
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection("rtmfp:", "nc");
    lg::LegacyObject* g = group(nc, "G:0101", "g");
    ASSERT_NE(fake_, nullptr);
    for (const IndexRow& row : rows) {
      std::vector<lg::LegacyValue> args;
      for (const auto& [kind, value] : row.args) {
        // Values have to be made in the running runtime, so the table holds a kind and a text, and
        // the conversion happens here.
        args.push_back(kind == 0   ? rt.string(value)
                       : kind == 1 ? lg::kLegacyNull
                       : kind == 2 ? rt.number(std::stod(value))
                                   : lg::legacyBooleanWord(value == "true"));
      }
      // Cleared for every row, so the comparison below sees this row's library call alone.
      log_.clear();
      EXPECT_EQ(shown(dispatch(g, row.index, args)), row.result) << "index " << row.index;
      // Exactly one line or none: a call that is made twice, or made in spite of a refusal, fails.
      EXPECT_EQ(log_, row.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.call})
          << "index " << row.index;
    }
    // A post goes as the AMF0 string and answers the SHA-256 of those bytes, the same both times.
    log_.clear();
    const std::string id = shown(dispatch(g, net::kNetGroupPost, {rt.string("hello")}));
    // 02 marks an AMF0 string, 0005 is its length and the rest is "hello".
    EXPECT_EQ(hexOf(fake_->lastBytes), "02000568656c6c6f");
    EXPECT_EQ(id, hashlibDigest(fake_->lastBytes));
    // The ID depends on the content alone, so posting the same message again gives the same ID.
    EXPECT_EQ(shown(dispatch(g, net::kNetGroupPost, {rt.string("hello")})), id);
    // Two messages in one call are refused and not shortened to the first.
    EXPECT_EQ(shown(dispatch(g, net::kNetGroupPost, {rt.string("a"), rt.string("b")})), "undefined");
    // An object message: an AMF0 object with its member.
    lg::LegacyObject* message = rt.newObject();
    kept_.emplace_back(message);
    message->setMemberByCString("n", rt.number(1));
    dispatch(g, net::kNetGroupSendToNeighbor, {rt.fromObject(message), rt.string("allNeighbors")});
    // 03 opens an object, 0001 6e is the member name "n", 00 marks a number and 3ff0000000000000
    // is the double 1. An empty name and 09 end the object.
    EXPECT_EQ(hexOf(fake_->lastBytes), "030001" "6e" "003ff0000000000000" "000009");
    // A call on an object that is no group answers nothing.
    EXPECT_EQ(shown(dispatch(named("plain"), net::kNetGroupGetNeighborCount, {})), "undefined");
    // Closed: the connection hears it naming the group; the handle went.
    gFields = {"group"};
    // Emptied right before the close, since the lists are compared whole.
    gHeard.clear();
    log_.clear();
    EXPECT_EQ(shown(dispatch(g, net::kNetGroupClose, {})), "undefined");
    // No step is needed here: a close from outside a handler reports to the connection before the
    // call returns.
    EXPECT_EQ(gHeard, std::vector<std::string>{"nc:NetGroup.Connect.Closed/status group=g"});
    EXPECT_EQ(log_, std::vector<std::string>{"close"});
    // A closed group still answers, with null for a post and 0 for the count. That changes to
    // "undefined" once the connection itself is closed.
    EXPECT_EQ(shown(dispatch(g, net::kNetGroupPost, {rt.string("hello")})), "null");
    EXPECT_EQ(shown(dispatch(g, net::kNetGroupGetNeighborCount, {})), "0");
    (void)rt.callMethod(rt.fromObject(nc), "close", nullptr, 0);
    // The connection closed: the group answers nothing.
    EXPECT_EQ(shown(dispatch(g, net::kNetGroupGetNeighborCount, {})), "undefined");
  });
}

// An event sent through the group's sink, the info fields to print and the full line the core
// object's handler must record.
struct EventRow {
  std::function<void(NetGroupEventSink*)> post;
  std::vector<std::string> fields;
  std::string line;
};

TEST_F(LegacyNetGroupTest, TheLibrarysEventsReachTheCoreObjectsOnStatusWithTheirFields) {
  useFakeGroups();
  // AMF0 bytes: the string "hi", and an object {n: 1}.
  const std::vector<uint8_t> hi = {0x02, 0x00, 0x02, 'h', 'i'};
  // The object {n: 1} in the same AMF0 form that the operations test expects on sending. The row
  // functions refer to these two vectors, so they have to outlive the loop.
  const std::vector<uint8_t> object = {0x03, 0x00, 0x01, 'n', 0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x09};
  const std::string hiId = hashlibDigest(hi);
  // The group's own events go to the group object, so each line begins with "g:"; the statuses of
  // joining and closing went to the connection. 9007199254740992 is 2^53 and prints with 15
  // digits, so the index passes through as a number without being cut to 32 bits.
  const std::vector<EventRow> rows = {
      {[](NetGroupEventSink* s) { s->neighborConnect("ab", "cd"); }, {"neighbor", "peerID"},
       "g:NetGroup.Neighbor.Connect/status neighbor=ab peerID=cd"},
      {[](NetGroupEventSink* s) { s->neighborDisconnect("ab", "cd"); }, {"neighbor", "peerID"},
       "g:NetGroup.Neighbor.Disconnect/status neighbor=ab peerID=cd"},
      {[](NetGroupEventSink* s) { s->localCoverageNotify(); }, {}, "g:NetGroup.LocalCoverage.Notify/status"},
      {[&](NetGroupEventSink* s) { s->postingNotify(hi.data(), uint32_t(hi.size())); }, {"message", "messageID"},
       "g:NetGroup.Posting.Notify/status message=hi messageID=" + hiId},
      {[&](NetGroupEventSink* s) { s->sendToNotify("ef", true, hi.data(), uint32_t(hi.size())); },
       {"message", "from", "fromLocal"}, "g:NetGroup.SendTo.Notify/status message=hi from=ef fromLocal=true"},
      {[](NetGroupEventSink* s) { s->fetchSendNotify(12); }, {"index"},
       "g:NetGroup.Replication.Fetch.SendNotify/status index=12"},
      {[](NetGroupEventSink* s) { s->fetchFailed(9007199254740992.0); }, {"index"},
       "g:NetGroup.Replication.Fetch.Failed/status index=9.00719925474099e+15"},
      {[](NetGroupEventSink* s) { s->replicationRequest(3, 44); }, {"index", "requestID"},
       "g:NetGroup.Replication.Request/status index=3 requestID=44"},
      {[&](NetGroupEventSink* s) { s->fetchResult(5, object.data(), uint32_t(object.size())); }, {"index", "object.n"},
       "g:NetGroup.Replication.Fetch.Result/status index=5 object.n=1"},
      {[](NetGroupEventSink* s) { s->multicastPublishNotify("live"); }, {"name"},
       "g:NetGroup.MulticastStream.PublishNotify/status name=live"},
  };
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection("rtmfp:", "nc");
    lg::LegacyObject* g = group(nc, "G:0101", "g");
    // Waits for the join's status first; otherwise it could arrive during the first row and spoil
    // the comparison of the whole list.
    ASSERT_TRUE(netStepUntil([&] { return heard("nc:NetGroup.Connect.Success/status"); }));
    ASSERT_NE(fake_, nullptr);
    for (const EventRow& row : rows) {
      gHeard.clear();
      // Set before the event is posted, because the handler reads it at delivery. "object.n"
      // prints a member of the received object.
      gFields = row.fields;
      row.post(fake_->sink);
      ASSERT_TRUE(netStepUntil([&] { return !gHeard.empty(); })) << row.line;
      EXPECT_EQ(gHeard, std::vector<std::string>{row.line});
    }
    // Closing from inside its own handler only marks: the close runs after it.
    gFields = {};
    // The fields and both lists are emptied together, so the three lines expected below carry no
    // field text from the last row.
    gHeard.clear();
    log_.clear();
    // The handler looks for this member after recording the event and then closes its own group.
    g->setMemberByCString("closeInside", lg::kLegacyTrue);
    fake_->sink->localCoverageNotify();
    ASSERT_TRUE(netStepUntil([&] { return heard("nc:NetGroup.Connect.Closed/status"); }));
    // "closed inside" before the connection's line shows that the native close returned first and
    // the real close followed after the handler.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"g:NetGroup.LocalCoverage.Notify/status", "closed inside",
                                                "nc:NetGroup.Connect.Closed/status"}));
    // Closing from the handler must still close the handle exactly once.
    EXPECT_EQ(log_, std::vector<std::string>{"close"});
    (void)rt.callMethod(rt.fromObject(nc), "close", nullptr, 0);
  });
}

// The permission is changed on a running player, so the test covers both a group that asks while
// it is refused and a group that had joined before.
TEST_F(LegacyNetGroupTest, ThePlayersPeerToPeerPermissionRejectsOrLetsTheGroupJoin) {
  useFakeGroups();
  inLegacy([&](lg::LegacyRuntime& rt) {
    gFields = {"group"};
    lg::LegacyObject* nc = connection("rtmfp:", "nc");
    gHeard.clear();
    // Allowed (the setting's default): the group joins.
    lg::LegacyObject* allowed = group(nc, "G:0101", "allowed");
    ASSERT_TRUE(netStepUntil([&] { return !gHeard.empty(); }));
    EXPECT_EQ(gHeard, std::vector<std::string>{"nc:NetGroup.Connect.Success/status group=allowed"});
    EXPECT_EQ(shown(dispatch(allowed, net::kNetGroupGetNeighborCount, {})), "3");
    // Refused by the user's setting: rejected, nothing joins, and the
    // allowed group's operations answer nothing from now on.
    world.player().settingsStore().setBool("denyPeerAssistedNetworking", true);
    gHeard.clear();
    log_.clear();
    group(nc, "G:0101", "refused");
    ASSERT_TRUE(netStepUntil([&] { return !gHeard.empty(); }));
    // A refusal has its own code, Rejected, and is not reported as the Failed of a bad specifier.
    EXPECT_EQ(gHeard, std::vector<std::string>{"nc:NetGroup.Connect.Rejected/error group=refused"});
    EXPECT_TRUE(log_.empty());
    // The permission is looked at on each operation and not just when joining. The group is not
    // closed, as the last check shows.
    EXPECT_EQ(shown(dispatch(allowed, net::kNetGroupGetNeighborCount, {})), "undefined");
    // A specifier with peer-to-peer disabled (option 13) asks nobody.
    gHeard.clear();
    // 01 0d is option 13 with no value and 00 ends the specifier. The check below makes sure that
    // the library reads it as peer-to-peer disabled.
    const std::string noPeers = "G:01" "0d" "00";
    ASSERT_EQ(net::rtmfp::classifyGroupspec(noPeers.data(), noPeers.size()), 2);
    group(nc, noPeers, "serverOnly");
    ASSERT_TRUE(netStepUntil([&] { return !gHeard.empty(); }));
    // Joins while the setting still refuses peer-to-peer, since such a group has no use for the
    // permission.
    EXPECT_EQ(gHeard, std::vector<std::string>{"nc:NetGroup.Connect.Success/status group=serverOnly"});
    world.player().settingsStore().setBool("denyPeerAssistedNetworking", false);
    // The earlier group answers again without a new join, so the refusal did not destroy its
    // handle.
    EXPECT_EQ(shown(dispatch(allowed, net::kNetGroupGetNeighborCount, {})), "3");
    (void)rt.callMethod(rt.fromObject(nc), "close", nullptr, 0);
  });
}

TEST_F(LegacyNetGroupTest, TwoGroupsJoinedThroughTheRendezvousServerNeighbourAndHearAPost) {
  net::rtmfp::test::RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  // Without a port the server did not start, and the URLs below would lead nowhere.
  ASSERT_NE(server.port(), 0);
  auto hex = [](const std::string& bytes) { return hexOf(std::vector<uint8_t>(bytes.begin(), bytes.end())); };
  // Builds an option as length, type and value in hexadecimal. The length is written as one byte,
  // which holds for values up to 126 bytes; the longest used here is the 32-byte peer ID.
  auto option = [&](uint8_t type, const std::string& value = "") {
    return hex(std::string(1, char(1 + value.size())) + std::string(1, char(type))) + hex(value);
  };
  // The reverse of hex: the ID is known as text, and option() needs its bytes.
  auto bytesOf = [](const std::string& hexText) {
    std::string out;
    for (size_t i = 0; i + 1 < hexText.size(); i += 2) out += char(std::stoi(hexText.substr(i, 2), nullptr, 16));
    return out;
  };
  inLegacy([&](lg::LegacyRuntime& rt) {
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port()) + "/app";
    lg::LegacyObject* ncA = connection(url, "ncA");
    lg::LegacyObject* ncB = connection(url, "ncB");
    auto idOf = [](lg::LegacyObject* nc) { return net::netConnectionCoreOf(nc)->rtmfpController()->nearIdText(); };
    const std::string idA = idOf(ncA), idB = idOf(ncB);
    // Waits until the server knows both peers, so that a group can find the other one when it
    // joins.
    ASSERT_TRUE(server.waitFor("connected " + idA));
    ASSERT_TRUE(server.waitFor("connected " + idB));
    // The "00" closes the specifier proper. All that names the group is in this part, and both
    // sides share it.
    const std::string base = "G:" + option(net::rtmfp::kGroupspecRouting) +
                             option(net::rtmfp::kGroupspecObjectReplication) +
                             option(net::rtmfp::kGroupspecPosting) + option(net::rtmfp::kGroupspecTag, "as2") + "00";
    // Set after the connections are made. Statuses that lack these fields print "undefined" for
    // them, which is why the lines below contain that word.
    gFields = {"peerID", "message"};
    lg::LegacyObject* gA = group(ncA, base, "gA");
    // The bootstrap peer comes after the end marker, so gB is in the same group as gA and just
    // knows in addition whom to contact first.
    lg::LegacyObject* gB = group(ncB, base + option(net::rtmfp::kGroupspecBootstrapPeer, bytesOf(idA)), "gB");
    ASSERT_TRUE(netStepUntil([&] {
      return heard("ncA:NetGroup.Connect.Success/status peerID=undefined message=undefined") &&
             heard("ncB:NetGroup.Connect.Success/status peerID=undefined message=undefined");
    }));
    ASSERT_TRUE(netStepUntil([&] {
      // Each side must report the other's ID, so a group that hears itself or hears from one
      // direction alone does not pass.
      return heard("gA:NetGroup.Neighbor.Connect/status peerID=" + idB + " message=undefined") &&
             heard("gB:NetGroup.Neighbor.Connect/status peerID=" + idA + " message=undefined");
    }));
    EXPECT_EQ(shown(dispatch(gA, net::kNetGroupGetNeighborCount, {})), "1");
    // Changed before the post, so the handler prints the message and its ID for the line expected
    // below.
    gFields = {"message", "messageID"};
    const std::string id = shown(dispatch(gB, net::kNetGroupPost, {rt.string("hello as2")}));
    ASSERT_EQ(id.size(), 64u) << id;
    // The ID that gB got from its own call must be the one gA receives, although each side works
    // it out or carries it separately from the text.
    const std::string posted = "gA:NetGroup.Posting.Notify/status message=hello as2 messageID=" + id;
    ASSERT_TRUE(netStepUntil([&] { return heard(posted); }));
    // Once only.
    for (int i = 0; i < 5; ++i) netStep();
    // The extra steps above give a repeated delivery time to arrive; the count then shows that the
    // post was reported a single time.
    EXPECT_EQ(std::count(gHeard.begin(), gHeard.end(), posted), 1);
    // Both groups are closed before their connections, while the server process is still running.
    dispatch(gB, net::kNetGroupClose, {});
    dispatch(gA, net::kNetGroupClose, {});
    (void)rt.callMethod(rt.fromObject(ncA), "close", nullptr, 0);
    (void)rt.callMethod(rt.fromObject(ncB), "close", nullptr, 0);
  });
}

}  // namespace
}  // namespace qz
