// The NetGroup class over a serverless "rtmfp:" connection, with a stand-in
// for the group handle: the constructor's checks and numbered errors, every
// operation index with its argument checks and results, the range check of
// the have/want methods, the library's events delivered as "netStatus"
// events on the right objects with their info fields, and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/LegacyNetGroup.h"
#include "net/p2p/NetGroupCore.h"
#include "net/p2p/RtmfpController.h"
#include "net/p2p/NetGroupLink.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/PlayerSettingsStore.h"
#include "net/rtmfp/RendezvousTestSupport.h"
#include "vm/builtins/amf/Amf3.h"

namespace qz {
namespace {

using net::NetGroupEventSink;
using net::NetGroupLibrary;

/// Records each call as a line; answers what the test set.
struct FakeGroup final : NetGroupLibrary {
  // Points at the fixture's log, not at one of its own, so a line such as "close" can still be
  // read after the handle that wrote it has been destroyed.
  std::vector<std::string>* log;
  // Kept so that a test can raise events the way the library would, through fake_->sink.
  NetGroupEventSink* sink;
  bool postResult = true;
  int32_t sendResult = 0;
  int32_t mode = 0, strategy = 0;
  // A copy of the payload from the last post, send or write. The next such call overwrites it, so
  // a test that needs the bytes later has to copy them first.
  std::vector<uint8_t> lastBytes;

  FakeGroup(std::vector<std::string>* l, NetGroupEventSink* s) : log(l), sink(s) {}
  void add(const std::string& line) { log->push_back(line); }
  // Writes an absent optional argument as "null", so the log line shows which of the three address
  // arguments the caller left out.
  static std::string opt(const std::string* s) { return s ? *s : "null"; }
  // Seventeen significant digits keep whole numbers near 2^53 exact and fractions readable:
  // 9007199254740992 and 1.5 both print as they stand. std::to_string would add six decimals to
  // each.
  static std::string num(double d) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
  }
  // Logs the length alone, as the content is in lastBytes. For the string "hello" in AMF3 the line
  // is "post 8": the switch marker, the string marker, one length byte and five letters.
  bool post(const uint8_t* b, uint32_t n) override {
    lastBytes.assign(b, b + n);
    add("post " + std::to_string(n));
    return postResult;
  }
  // Takes three optional addresses by pointer, where null means not given. With one address "ab"
  // the line is "nearest ab null null".
  int32_t sendToNearest(const uint8_t* b, uint32_t n, const std::string* a, const std::string* x,
                        const std::string* y) override {
    lastBytes.assign(b, b + n);
    add("nearest " + opt(a) + " " + opt(x) + " " + opt(y));
    return sendResult;
  }
  int32_t sendToNeighbor(const uint8_t* b, uint32_t n, int32_t m) override {
    lastBytes.assign(b, b + n);
    add("neighbor " + std::to_string(m));
    return sendResult;
  }
  int32_t receiveMode() override { return mode; }
  void setReceiveMode(int32_t m) override {
    mode = m;
    add("receiveMode " + std::to_string(m));
  }
  double estimatedMemberCount() override { return 7.5; }
  uint32_t neighborCount() override { return 3; }
  // The two ends of the coverage differ in every digit, so a getter that mixed them up would show
  // at once.
  std::string coverageFrom() override { return std::string(64, '1'); }
  std::string coverageTo() override { return std::string(64, '2'); }
  int32_t replicationStrategy() override { return strategy; }
  void setReplicationStrategy(int32_t s) override {
    strategy = s;
    add("strategy " + std::to_string(s));
  }
  void updateHaveObjects(double f, double l, bool a) override {
    add("have " + num(f) + " " + num(l) + (a ? " add" : " remove"));
  }
  void updateWantObjects(double f, double l, bool a) override {
    add("want " + num(f) + " " + num(l) + (a ? " add" : " remove"));
  }
  void writeRequestedObject(int32_t id, const uint8_t* b, uint32_t n) override {
    lastBytes.assign(b, b + n);
    add("write " + std::to_string(id));
  }
  void denyRequestedObject(int32_t id) override { add("deny " + std::to_string(id)); }
  // Succeeds for a text of 64 characters and does not look at the characters. The choice tells the
  // two script methods apart in the log: addNeighbor arrives with 0 and addMemberHint with 1.
  bool addMember(const std::string& peer, int32_t choice) override {
    add("member " + peer + " " + std::to_string(choice));
    return peer.size() == 64;
  }
  // Refuses by length, leaving the output untouched. Otherwise byte i becomes i * 8, so the
  // hexadecimal text runs 00, 08, 10 up to f8 (31 * 8 = 248, which still fits a byte) and a
  // swapped or missing byte is visible.
  bool convertPeerIDToGroupAddress(const std::string& peer, uint8_t out[32]) override {
    if (peer.size() != 64) return false;
    for (int i = 0; i < 32; ++i) out[i] = uint8_t(i * 8);
    return true;
  }
  // Slot i gets i + 0.5, so the eight values differ and a rate copied into the wrong property
  // changes the text that the info test compares.
  void statistics(double out[8]) override {
    for (int i = 0; i < 8; ++i) out[i] = i + 0.5;
  }
  void close() override { add("close"); }
};

// Joins made through NetGroup objects end in a FakeGroup here, because the connector is replaced
// for the length of one test. log_ holds what reached the library side, ncHeard_ what the script
// heard on the connection.
class NetGroupClassTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  void SetUp() override {
    RtmpPlayerTest::SetUp();
    // The setter hands back the connector that was installed before, which TearDown puts back. The
    // new one captures this fixture, so it must not stay installed after the test.
    previous_ = net::setNetGroupConnector(
        [this](net::NetConnectionCore*, const std::string& spec, NetGroupEventSink* sink)
            -> std::unique_ptr<NetGroupLibrary> {
          // Logged before the refusal is looked at. A refused join therefore leaves a "connect"
          // line, while a join that was turned down before reaching the connector leaves none.
          log_.push_back("connect " + spec);
          if (refuse_) return nullptr;
          auto g = std::make_unique<FakeGroup>(&log_, sink);
          // A borrowed pointer to the newest handle; ownership goes to the caller with the return.
          // It is replaced by the next join and dangles once the owner drops the handle, so tests
          // use it while the group is open.
          fake_ = g.get();
          return g;
        });
  }
  void TearDown() override {
    // The connections go first, while the fixture's log and the fake connector are still in place:
    // a fake that is closed on the way writes to log_.
    deleteConnectionCores();
    net::setNetGroupConnector(std::move(previous_));
    ApiMessagesTest::TearDown();
  }

  /// A serverless connection that reported success.
  ScriptValue connected() {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    // The listeners are added before connect, so the first status event cannot be missed.
    recordStatusLines(nc, &ncHeard_);
    // A second listener on the same event notes which group the info object names. It adds an
    // entry for events without a group too, as -1, which keeps groupsNamed_ in step with ncHeard_
    // as long as both are cleared together.
    call(nc, "addEventListener", {s("netStatus"), listener([this](ScriptValue e) {
           groupsNamed_.push_back(serialOf(get(get(e, "info"), "group")));
         })});
    call(nc, "connect", {s("rtmfp:")});
    EXPECT_TRUE(netStepUntil([&] { return !ncHeard_.empty(); }));
    EXPECT_EQ(ncHeard_.front(), "NetConnection.Connect.Success/status");
    // Both lists start empty for the caller, since joined() takes the first entry in ncHeard_ as
    // the sign that its own join was answered.
    ncHeard_.clear();
    groupsNamed_.clear();
    return nc;
  }
  // Creates a group and steps the network until the connection has heard something. A caller that
  // joins again has to clear ncHeard_ first, or the wait ends at once on the old entry. The
  // outcome is not checked here, so it serves failed and rejected joins as well.
  ScriptValue joined(ScriptValue nc, const char* spec = "G:0101") {
    ScriptValue g = make(abc_apilib::kClass_NetGroup, {nc, s(spec)});
    EXPECT_TRUE(netStepUntil([&] { return !ncHeard_.empty(); }));
    return g;
  }
  static double number(ScriptValue v) { return valueToNumber(v); }
  // Gives -1 for undefined, null, a plain value or an object of another class. Comparing serials
  // instead of script values lets a test ask whether an event named this very group object.
  static double serialOf(ScriptValue v) {
    auto* group = isObjectValue(v) && !isNullOrUndefined(v) ? dynamic_cast<net::NetGroupObject*>(valueObject(v))
                                                            : nullptr;
    return group ? group->serial() : -1;
  }

  std::vector<std::string> log_;
  std::vector<std::string> ncHeard_;
  /// The serial of the NetGroup each connection event named (-1: none).
  std::vector<double> groupsNamed_;
  FakeGroup* fake_ = nullptr;
  // Set by a test to make the connector return no handle from then on.
  bool refuse_ = false;
  net::NetGroupConnector previous_;
};

TEST_F(NetGroupClassTest, TheConstructorChecksItsConnection) {
  inside([&] {
    // A null connection is refused with its own error number, apart from the one for a connection
    // that exists but was not connected.
    EXPECT_NE(thrown([&] { make(abc_apilib::kClass_NetGroup, {kNullValue, s("G:01")}); }).find("#2007"),
              std::string::npos);
    ScriptValue idle = make(abc_apilib::kClass_NetConnection);
    EXPECT_NE(thrown([&] { make(abc_apilib::kClass_NetGroup, {idle, s("G:01")}); }).find("#2126"), std::string::npos);
    // A local connection is connected but carries no groups.
    ScriptValue local = make(abc_apilib::kClass_NetConnection);
    // Connecting to null gives a local connection without a server. It reports connected, so it
    // passes the check that stopped the idle one and fails at the next.
    call(local, "connect", {kNullValue});
    ASSERT_TRUE(valueToBoolean(get(local, "connected")));
    const std::string refused = thrown([&] { make(abc_apilib::kClass_NetGroup, {local, s("G:0123")}); });
    EXPECT_NE(refused.find("#2129"), std::string::npos) << refused;
    // The message of this error repeats the group specifier, so the text is searched for it
    // besides the number.
    EXPECT_NE(refused.find("G:0123"), std::string::npos) << refused;
    // None of the three attempts got as far as the connector.
    EXPECT_TRUE(log_.empty());
  });
}

TEST_F(NetGroupClassTest, AJoinIsReportedOnTheConnectionNamingTheGroup) {
  inside([&] {
    ScriptValue nc = connected();
    ScriptValue g = joined(nc, "G:0101");
    ASSERT_EQ(ncHeard_, std::vector<std::string>{"NetGroup.Connect.Success/status"});
    ASSERT_EQ(groupsNamed_.size(), 1u);
    // The event's info object names the same group object that the constructor returned, not a
    // copy.
    EXPECT_EQ(groupsNamed_[0], serialOf(g));
    EXPECT_EQ(log_, std::vector<std::string>{"connect G:0101"});

    // A text that is no group specifier fails without a join; so does a refused join.
    ncHeard_.clear();
    // This text lacks the "G:" prefix. The script hears the failure as an event, as it does for a
    // refused join, and not as an exception from the constructor.
    ScriptValue other = joined(nc, "peer-to-peer");
    EXPECT_EQ(ncHeard_, std::vector<std::string>{"NetGroup.Connect.Failed/error"});
    EXPECT_EQ(groupsNamed_.back(), serialOf(other));
    // Still the one line of the first join: the connector was not asked about the second text.
    EXPECT_EQ(log_.size(), 1u);
    ncHeard_.clear();
    // The connector now answers null, which must end in the same Failed event as a text that is no
    // specifier.
    refuse_ = true;
    ScriptValue third = joined(nc, "g:02");
    EXPECT_EQ(ncHeard_, std::vector<std::string>{"NetGroup.Connect.Failed/error"});
    EXPECT_EQ(groupsNamed_.back(), serialOf(third));
    // Without a handle every operation gives its empty answer.
    EXPECT_EQ(text(call(third, "post", {s("x")})), "null");
    EXPECT_EQ(text(call(third, "sendToAllNeighbors", {s("x")})), "");
    EXPECT_EQ(number(get(third, "neighborCount")), 0);
    EXPECT_EQ(text(get(third, "replicationStrategy")), "error");
    EXPECT_FALSE(valueToBoolean(call(third, "addNeighbor", {s(std::string(64, 'a').c_str())})));
    // The first group stays joined while the script holds it (a collection
    // that freed it would have closed it).
    EXPECT_EQ(groupsNamed_[0], serialOf(g));
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "close"), 0);
  });
}

// The player's peer-to-peer permission (the user's "denyPeerAssistedNetworking"):
// allowed, the group joins; refused, a new group is rejected without a
// join and a joined one's operations throw 2154; a specifier that turns
// peer-to-peer off asks nobody.
TEST_F(NetGroupClassTest, ThePeerToPeerPermissionRejectsAJoinAndRefusesOperations) {
  inside([&] {
    ScriptValue nc = connected();
    ScriptValue allowed = joined(nc, "G:0101");
    ASSERT_EQ(ncHeard_, std::vector<std::string>{"NetGroup.Connect.Success/status"});
    EXPECT_EQ(number(get(allowed, "neighborCount")), 3);
    // Flipped while one group is already joined, so the test covers both a new join and the
    // operations of an existing group.
    world.player().settingsStore().setBool("denyPeerAssistedNetworking", true);
    ncHeard_.clear();
    // Emptied so that the check after the next join proves that the connector was not called.
    log_.clear();
    ScriptValue refused = joined(nc, "G:0101");
    EXPECT_EQ(ncHeard_, std::vector<std::string>{"NetGroup.Connect.Rejected/error"});
    EXPECT_EQ(groupsNamed_.back(), serialOf(refused));
    EXPECT_TRUE(log_.empty());
    // A property read is guarded like a method call: both throw, although this group joined while
    // the permission was still given.
    const std::string error = thrown([&] { get(allowed, "neighborCount"); });
    EXPECT_NE(error.find("#2154"), std::string::npos) << error;
    EXPECT_NE(thrown([&] { call(allowed, "post", {s("x")}); }).find("#2154"), std::string::npos);
    // Closing is no operation the permission guards.
    EXPECT_EQ(thrown([&] { call(refused, "close"); }), "");
    ncHeard_.clear();
    // The specifier holds a single option without a value, 01 0d (a length of 1, then the type),
    // followed by the 00 that ends it. The user's refusal is still in force here, yet the join
    // succeeds and the next line reads from the group.
    ScriptValue serverOnly = joined(nc, "G:010d00");
    EXPECT_EQ(ncHeard_, std::vector<std::string>{"NetGroup.Connect.Success/status"});
    EXPECT_EQ(number(get(serverOnly, "neighborCount")), 3);
    // The permission is looked up when an operation runs and is not remembered by the group: the
    // one that threw above answers again without a new join.
    world.player().settingsStore().setBool("denyPeerAssistedNetworking", false);
    EXPECT_EQ(number(get(allowed, "neighborCount")), 3);
  });
}

// The group's core hangs on an AS1/AS2 core object of kind NetGroup, which
// the bridge hands to the older layer: its dispatcher reaches the same core.
TEST_F(NetGroupClassTest, TheGroupsCoreIsTheNativeDataOfAnAs2NetGroupObject) {
  inside([&] {
    ScriptValue nc = connected();
    ScriptValue g = joined(nc, "G:0101");
    auto* group = dynamic_cast<net::NetGroupObject*>(valueObject(g));
    ASSERT_NE(group, nullptr);
    // The script object and the older layer share one core, so the test takes it from the script
    // side and then works on it from the other.
    legacy::LegacyObject* core = LegacyBridgeObject::coreOf(group);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->kind(), net::kLegacyNetGroupKind);
    EXPECT_EQ(group->legacyClassId(), net::kLegacyNetGroupClassId);
    ASSERT_NE(group->groupCore(), nullptr);
    EXPECT_EQ(net::legacyNetGroupCoreOf(core), group->groupCore());
    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    // The call record is filled in by hand, with the runtime, the receiver and an operation index,
    // which reaches the dispatcher without running any AS1/AS2 code.
    legacy::LegacyNativeCall count;
    count.runtime = &rt;
    count.thisValue = rt.fromObject(core);
    count.index = net::kNetGroupGetNeighborCount;
    net::legacyNetGroupNatives(&count);
    // The fake's neighbour count, reached through the older layer.
    EXPECT_EQ(rt.toNumber(count.result), 3);
    // Closed through the older layer: the script object's group closed too.
    log_.clear();
    legacy::LegacyNativeCall close;
    close.runtime = &rt;
    close.thisValue = rt.fromObject(core);
    close.index = net::kNetGroupClose;
    net::legacyNetGroupNatives(&close);
    // The older layer's close reaches the library handle exactly once.
    EXPECT_EQ(log_, std::vector<std::string>{"close"});
    // Checked without stepping the network: the event has been delivered by the time the native
    // call returns.
    EXPECT_EQ(ncHeard_.back(), "NetGroup.Connect.Closed/status");
    // The script object holds no separate open state, so its post now gives the answer of a closed
    // group.
    EXPECT_EQ(text(call(g, "post", {s("x")})), "null");
  });
}

// One operation as a script would perform it, with the answer and the library call it must cause.
// The callback gets the test's call helpers as a parameter, which lets the rows be written as
// lambdas without a capture of the fixture.
struct OperationRow {
  const char* name;
  std::function<ScriptValue(test::ApiCalls&, ScriptValue)> run;
  const char* result;  // the answer's text
  const char* logged;  // the library call, "" for none
};

TEST_F(NetGroupClassTest, EveryOperationChecksItsArgumentsAndCoercesItsAnswer) {
  inside([&] {
    ScriptValue nc = connected();
    ScriptValue g = joined(nc);
    ASSERT_TRUE(fake_);
    // Sixty-four characters, the length that the fake accepts as a peer ID.
    const std::string peer(64, 'c');
    // The rows run in order on one group, and some rely on the row before. "receiveMode other"
    // expects "nearest" because the previous row set it, and "replicationStrategy other" expects
    // "rarestFirst" for the same reason. Moving or inserting a setter row changes what the later
    // ones read.
    const OperationRow rows[] = {
        {"post", [](auto& c, ScriptValue g) { return c.call(g, "post", {c.s("hello")}); }, "", "post 8"},
        {"sendToNearest", [](auto& c, ScriptValue g) { return c.call(g, "sendToNearest", {c.s("m"), c.s("ab")}); },
         "sent", "nearest ab null null"},
        {"sendToNeighbor increasing",
         [](auto& c, ScriptValue g) { return c.call(g, "sendToNeighbor", {c.s("m"), c.s("nextIncreasing")}); }, "sent",
         "neighbor 0"},
        {"sendToNeighbor decreasing",
         [](auto& c, ScriptValue g) { return c.call(g, "sendToNeighbor", {c.s("m"), c.s("nextDecreasing")}); }, "sent",
         "neighbor 1"},
        {"sendToAllNeighbors", [](auto& c, ScriptValue g) { return c.call(g, "sendToAllNeighbors", {c.s("m")}); },
         "sent", "neighbor 2"},
        {"mode in lower case",
         [](auto& c, ScriptValue g) { return c.call(g, "sendToNeighbor", {c.s("m"), c.s("allneighbors")}); }, "error",
         ""},
        {"null mode", [](auto& c, ScriptValue g) { return c.call(g, "sendToNeighbor", {c.s("m"), kNullValue}); },
         "error", ""},
        {"receiveMode", [](auto& c, ScriptValue g) { return c.get(g, "receiveMode"); }, "exact", ""},
        {"receiveMode nearest",
         [](auto& c, ScriptValue g) {
           // The text becomes the number 1 for the library, and the getter turns it back. The fake
           // starts at 0, which the row before read as "exact".
           c.set(g, "receiveMode", c.s("nearest"));
           return c.get(g, "receiveMode");
         },
         "nearest", "receiveMode 1"},
        {"receiveMode other", [](auto& c, ScriptValue g) {
           // Mode names are compared with their case. An unknown one raises no error and makes no
           // library call, so the earlier value stays.
           c.set(g, "receiveMode", c.s("Exact"));
           return c.get(g, "receiveMode");
         }, "nearest", ""},
        {"estimatedMemberCount", [](auto& c, ScriptValue g) { return c.get(g, "estimatedMemberCount"); }, "7.5", ""},
        {"neighborCount", [](auto& c, ScriptValue g) { return c.get(g, "neighborCount"); }, "3", ""},
        {"localCoverageFrom", [](auto& c, ScriptValue g) { return c.get(g, "localCoverageFrom"); },
         "1111111111111111111111111111111111111111111111111111111111111111", ""},
        {"localCoverageTo", [](auto& c, ScriptValue g) { return c.get(g, "localCoverageTo"); },
         "2222222222222222222222222222222222222222222222222222222222222222", ""},
        {"replicationStrategy", [](auto& c, ScriptValue g) { return c.get(g, "replicationStrategy"); }, "lowestFirst",
         ""},
        {"replicationStrategy rarest",
         [](auto& c, ScriptValue g) {
           // "rarestFirst" travels as 2, while the fake's initial 0 was read as "lowestFirst" just
           // before.
           c.set(g, "replicationStrategy", c.s("rarestFirst"));
           return c.get(g, "replicationStrategy");
         },
         "rarestFirst", "strategy 2"},
        {"replicationStrategy other",
         [](auto& c, ScriptValue g) {
           // An unknown strategy is ignored in the same way as an unknown receive mode.
           c.set(g, "replicationStrategy", c.s("newestFirst"));
           return c.get(g, "replicationStrategy");
         },
         "rarestFirst", ""},
        {"addHaveObjects", [](auto& c, ScriptValue g) {
           // The end index is exactly 2^53, the largest value the range check lets through.
           return c.call(g, "addHaveObjects", {intToValue(0), doubleToValue(c.core, 9007199254740992.0)});
         }, "undefined", "have 0 9007199254740992 add"},
        {"removeHaveObjects fractions", [](auto& c, ScriptValue g) {
           // Fractions pass to the library unrounded.
           return c.call(g, "removeHaveObjects", {doubleToValue(c.core, 1.5), doubleToValue(c.core, 2.25)});
         }, "undefined", "have 1.5 2.25 remove"},
        {"addWantObjects",
         [](auto& c, ScriptValue g) { return c.call(g, "addWantObjects", {intToValue(4), intToValue(9)}); },
         "undefined", "want 4 9 add"},
        {"removeWantObjects",
         [](auto& c, ScriptValue g) { return c.call(g, "removeWantObjects", {intToValue(4), intToValue(4)}); },
         "undefined", "want 4 4 remove"},
        {"writeRequestedObject",
         [](auto& c, ScriptValue g) { return c.call(g, "writeRequestedObject", {intToValue(12), c.s("obj")}); },
         "undefined", "write 12"},
        {"denyRequestedObject",
         [](auto& c, ScriptValue g) { return c.call(g, "denyRequestedObject", {intToValue(-3)}); }, "undefined",
         "deny -3"},
        {"addNeighbor", [peer](auto& c, ScriptValue g) { return c.call(g, "addNeighbor", {c.s(peer.c_str())}); },
         "true", ""},
        {"addMemberHint", [](auto& c, ScriptValue g) { return c.call(g, "addMemberHint", {c.s("short")}); }, "false",
         "member short 1"},
        {"convertPeerIDToGroupAddress",
         [peer](auto& c, ScriptValue g) { return c.call(g, "convertPeerIDToGroupAddress", {c.s(peer.c_str())}); },
         "0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8", ""},
        {"convertPeerIDToGroupAddress fails",
         [](auto& c, ScriptValue g) { return c.call(g, "convertPeerIDToGroupAddress", {c.s("ab")}); }, "", ""},
    };
    for (const OperationRow& row : rows) {
      // Drops the lines of the join and of the previous row, so the log holds what this row
      // caused.
      log_.clear();
      ScriptValue answer = row.run(*this, g);
      std::string expected = row.result;
      // A post answers with a digest that the table cannot hold as a literal, so this row is left
      // to check the library call; the digest has a test of its own.
      if (std::string(row.name) == "post") expected = text(answer);
      EXPECT_EQ(text(answer), expected) << row.name;
      // The expected line contains the peer ID built above, which does not fit the table's plain
      // text column, so it is put together here.
      if (std::string(row.name) == "addNeighbor") {
        EXPECT_EQ(log_, std::vector<std::string>{"member " + peer + " 0"});
        continue;
      }
      EXPECT_EQ(log_, *row.logged ? std::vector<std::string>{row.logged} : std::vector<std::string>{}) << row.name;
    }
    // The dispatcher itself: a wrong count or kind of argument does nothing and answers undefined.
    auto* native = static_cast<net::NetGroupObject*>(valueObject(g));
    // Operation indices with argument lists they do not take: too few, too many, or a wrong kind
    // in one place, such as an integer where a text belongs or a fraction where an integer does.
    // The last row has an index that no operation uses.
    struct Bad {
      uint32_t index;
      std::vector<ScriptValue> args;
    } bad[] = {{344, {}},
               {344, {s("a"), s("b")}},
               {346, {s("m")}},
               {346, {s("m"), intToValue(2)}},
               {345, {s("m"), s("a"), intToValue(1), kNullValue}},
               {345, {s("m"), s("a")}},
               {348, {intToValue(1)}},
               {356, {kNullValue}},
               {357, {intToValue(1), intToValue(1), intToValue(2)}},
               {358, {kTrueValue, s("1"), intToValue(2)}},
               {359, {doubleToValue(core, 1.5), s("o")}},
               {360, {s("1")}},
               {360, {intToValue(1), intToValue(2)}},
               {361, {intToValue(7)}},
               {362, {}},
               {999, {}}};
    for (const Bad& b : bad) {
      log_.clear();
      // Two things must hold for a bad call: the answer is undefined and no library method was
      // reached.
      ScriptValue answer = native->invoke(b.index, b.args.data(), int32_t(b.args.size()));
      EXPECT_TRUE(isUndefinedValue(answer)) << b.index << " " << b.args.size();
      EXPECT_TRUE(log_.empty()) << b.index << " " << b.args.size();
    }
    // sendToNeighbor answers by the library's result.
    for (int32_t r : {1, -1, 2, -7}) {
      fake_->sendResult = r;
      EXPECT_EQ(text(call(g, "sendToAllNeighbors", {s("m")})), r == 1 ? "sent" : r == -1 ? "no route" : "error") << r;
    }
    // When the library refuses the post, the script gets null in place of an ID, even though the
    // bytes could be digested.
    fake_->postResult = false;
    EXPECT_TRUE(isNullValue(call(g, "post", {s("m")})));
  });
}

TEST_F(NetGroupClassTest, APostsIdIsTheDigestOfItsBytesAndRepeats) {
  inside([&] {
    ScriptValue nc = connected();
    ScriptValue g = joined(nc);
    const std::string first = text(call(g, "post", {s("hello")}));
    // Copied now, because the posts that follow overwrite lastBytes.
    const std::vector<uint8_t> bytes = fake_->lastBytes;
    // The ID depends on the content alone, with no counter or time in it, so equal messages share
    // one ID.
    EXPECT_EQ(text(call(g, "post", {s("hello")})), first);
    EXPECT_NE(text(call(g, "post", {s("hellp")})), first);
    // python's hashlib over the same bytes.
    std::string hex;
    // Writes the bytes as hexadecimal text, two digits each, so that they can be passed on a
    // command line.
    for (uint8_t b : bytes) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    // An independent SHA-256 to compare with. It needs python3 on the machine that runs the test,
    // and the inserted text consists of hexadecimal digits, so it cannot break the quoting.
    const std::string command = "python3 -c \"import hashlib;print(hashlib.sha256(bytes.fromhex('" + hex +
                                "')).hexdigest())\"";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    char line[128] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, p));
    ::pclose(p);
    // fgets keeps the line break that print wrote, so one is added to the expected side.
    EXPECT_EQ(first + "\n", line);
    // The message goes as the connection's encoding writes it: AMF3 behind the switch marker.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0x11);
    // 0x06 is AMF3's marker for a string.
    EXPECT_EQ(bytes[1], 0x06);
  });
}

TEST_F(NetGroupClassTest, AMessageGoesInTheConnectionsEncodingAndComesBackAsItWent) {
  inside([&] {
    // Makes its own connection instead of using connected(), because the encoding has to be set
    // before connect.
    for (int32_t encoding : {0, 3}) {
      ScriptValue nc = make(abc_apilib::kClass_NetConnection);
      set(nc, "objectEncoding", intToValue(encoding));
      // The round before leaves its group's events in this list, which would end the wait below
      // too early.
      ncHeard_.clear();
      recordStatusLines(nc, &ncHeard_);
      call(nc, "connect", {s("rtmfp:")});
      ASSERT_TRUE(netStepUntil([&] { return !ncHeard_.empty(); }));
      ncHeard_.clear();
      ScriptValue g = joined(nc);
      ScriptValue message = object();
      set(message, "a", intToValue(5));
      set(message, "b", s("text"));
      const std::string id = text(call(g, "post", {message}));
      // Keeps what the post sent, to be played back below as if another peer had posted it.
      const std::vector<uint8_t> bytes = fake_->lastBytes;
      ASSERT_FALSE(bytes.empty());
      // AMF0's object marker, or the switch to AMF3 and its object marker.
      if (encoding == 0) EXPECT_EQ(bytes[0], 0x03);
      else EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2), (std::vector<uint8_t>{0x11, 0x0a}));
      std::vector<std::string> heard;
      call(g, "addEventListener", {s("netStatus"), listener([&](ScriptValue e) {
             ScriptValue info = get(e, "info");
             ScriptValue m = get(info, "message");
             // Reads the message's fields back through the script, so an object decoded with the
             // wrong encoding would show as different text.
             heard.push_back(text(get(m, "a")) + " " + text(get(m, "b")) + " " + text(get(info, "messageID")));
           })});
      // The group receives its own bytes as an incoming post. The ID in the event must then equal
      // the one that post answered, and the object must come back with both fields.
      fake_->sink->postingNotify(bytes.data(), uint32_t(bytes.size()));
      ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
      EXPECT_EQ(heard, std::vector<std::string>{"5 text " + id}) << encoding;
      // The listener refers to this round's list, so the group is closed before the list goes out
      // of scope.
      call(g, "close");
    }
  });
}

TEST_F(NetGroupClassTest, TheHaveAndWantRangesRefuseIndicesOutsideZeroToTwoToThe53) {
  inside([&] {
    ScriptValue nc = connected();
    ScriptValue g = joined(nc);
    // Doubles above 2^53 are two apart, so 9007199254740994 is the first one past the limit. The
    // last row has its start after its end and is still accepted: each index is checked against
    // the range, not against the other.
    struct Row {
      double start, end;
      bool accepted;
    } rows[] = {{0, 9007199254740992.0, true},  {-1, 5, false}, {0, -1, false},
                {9007199254740994.0, 0, false}, {0, 9007199254740994.0, false}, {3, 1, true}};
    // The four methods share the same limits, so the whole table runs for each of them.
    for (const char* method : {"addHaveObjects", "removeHaveObjects", "addWantObjects", "removeWantObjects"}) {
      for (const Row& row : rows) {
        log_.clear();
        const std::string error = thrown([&] {
          call(g, method, {doubleToValue(core, row.start), doubleToValue(core, row.end)});
        });
        if (row.accepted) {
          EXPECT_EQ(error, "") << method << " " << row.start;
          EXPECT_EQ(log_.size(), 1u) << method;
        } else {
          EXPECT_NE(error.find("#2006"), std::string::npos) << method << " " << row.start << " " << row.end;
          // A refused range throws before the library hears of it.
          EXPECT_TRUE(log_.empty()) << method;
        }
      }
    }
  });
}

struct HeardStatus {
  std::string code, level;
  ScriptValue info;
};

TEST_F(NetGroupClassTest, TheLibrarysEventsReachTheGroupWithTheirInfoFields) {
  inside([&] {
    ScriptValue nc = connected();
    ScriptValue g = joined(nc);
    std::vector<std::string> lines;
    // Turns an event into one line with its code, its level and those of the named info fields
    // that are present. The fields follow the order of this list, not that of the info object, so
    // the expected lines below have to keep the same order.
    call(g, "addEventListener", {s("netStatus"), listener([&](ScriptValue e) {
           ScriptValue info = get(e, "info");
           std::string line = text(get(info, "code")) + "/" + text(get(info, "level"));
           for (const char* name : {"neighbor", "peerID", "message", "messageID", "from", "fromLocal", "index",
                                    "requestID", "object", "name"}) {
             ScriptValue v = get(info, name);
             // Undefined fields are left out, so a field that should not be there makes the line
             // differ.
             if (!isUndefinedValue(v)) line += std::string(" ") + name + "=" + text(v);
           }
           lines.push_back(line);
         })});
    // Emptied after the join so that the check after the loop can show that none of these events
    // went to the connection.
    ncHeard_.clear();
    NetGroupEventSink* sink = fake_->sink;
    // An AMF3 "hi" behind the switch marker, as a post carries it.
    const uint8_t hi[] = {0x11, 0x06, 0x05, 'h', 'i'};
    // Computed over the same bytes that the rows hand to the sink, marker included, since the ID
    // covers the encoded message and not the decoded text.
    const std::string hiId = net::messageIdOf(hi, sizeof hi);
    // A peer's bytes that decode to nothing: the post is still reported, without a message.
    const uint8_t cut[] = {0x11, 0x0a, 0xff, 0xff};
    const std::string cutId = net::messageIdOf(cut, sizeof cut);
    // The event is raised by a stored callback, so it happens inside the loop, after the lines of
    // the previous row were cleared.
    struct Row {
      std::function<void()> raise;
      std::string line;
    } rows[] = {
        {[&] { sink->neighborConnect("ab", "cd"); }, "NetGroup.Neighbor.Connect/status neighbor=ab peerID=cd"},
        {[&] { sink->neighborDisconnect("ab", "cd"); }, "NetGroup.Neighbor.Disconnect/status neighbor=ab peerID=cd"},
        {[&] { sink->localCoverageNotify(); }, "NetGroup.LocalCoverage.Notify/status"},
        {[&] { sink->postingNotify(hi, sizeof hi); },
         "NetGroup.Posting.Notify/status message=hi messageID=" + hiId},
        {[&] { sink->postingNotify(cut, sizeof cut); }, "NetGroup.Posting.Notify/status messageID=" + cutId},
        {[&] { sink->sendToNotify("ef", true, hi, sizeof hi); },
         "NetGroup.SendTo.Notify/status message=hi from=ef fromLocal=true"},
        {[&] { sink->fetchSendNotify(4); }, "NetGroup.Replication.Fetch.SendNotify/status index=4"},
        {[&] { sink->fetchFailed(9007199254740991.0); },
         "NetGroup.Replication.Fetch.Failed/status index=9007199254740991"},
        {[&] { sink->fetchResult(5, hi, sizeof hi); }, "NetGroup.Replication.Fetch.Result/status index=5 object=hi"},
        {[&] { sink->replicationRequest(6, 42); }, "NetGroup.Replication.Request/status index=6 requestID=42"},
        {[&] { sink->multicastPublishNotify("live"); }, "NetGroup.MulticastStream.PublishNotify/status name=live"},
        {[&] { sink->multicastUnpublishNotify("live"); },
         "NetGroup.MulticastStream.UnpublishNotify/status name=live"},
    };
    for (const Row& row : rows) {
      lines.clear();
      row.raise();
      // Raising an event queues it; the listener runs while the network is stepped. Each row is
      // waited for before the next is raised.
      ASSERT_TRUE(netStepUntil([&] { return !lines.empty(); })) << row.line;
      // Comparing the whole list also rules out a second event from one call.
      EXPECT_EQ(lines, std::vector<std::string>{row.line});
    }
    EXPECT_TRUE(ncHeard_.empty());
    // A post's ID on arrival is the one its sender's post answered.
    const std::string sent = text(call(g, "post", {s("hi")}));
    // Ties the two directions together: the group's own post of "hi" yields the ID that the raised
    // posting carried above.
    EXPECT_EQ(sent, hiId);
  });
}

TEST_F(NetGroupClassTest, ClosingInsideAListenerOnlyMarksAndLaterEventsAreDropped) {
  inside([&] {
    ScriptValue nc = connected();
    ScriptValue g = joined(nc);
    ncHeard_.clear();
    groupsNamed_.clear();
    std::vector<std::string> lines;
    // Closes the group from inside its own event. The second line recorded shows whether the
    // library handle had been closed by then: the log is still empty at that point if the close
    // was put off.
    call(g, "addEventListener", {s("netStatus"), listener([&](ScriptValue e) {
           lines.push_back(text(get(get(e, "info"), "code")));
           call(g, "close");
           // Only marked: the handle is still there.
           lines.push_back(log_.empty() ? "open" : log_.back());
         })});
    // Taken before the close, while fake_ still points at a live handle.
    NetGroupEventSink* sink = fake_->sink;
    // Removes the join's line, because the listener reads an empty log as "not closed yet".
    log_.clear();
    sink->localCoverageNotify();
    // Both events are queued before either is delivered, so the second is already waiting when the
    // listener closes the group.
    sink->localCoverageNotify();
    ASSERT_TRUE(netStepUntil([&] { return !lines.empty(); }));
    // One more step gives the second event its chance to arrive, which would add further lines.
    netStep();
    // The close ran once the event was done; the second record, queued before it, is dropped.
    EXPECT_EQ(lines, (std::vector<std::string>{"NetGroup.LocalCoverage.Notify", "open"}));
    // One close, although the request came from inside the delivery.
    EXPECT_EQ(log_, std::vector<std::string>{"close"});
    EXPECT_EQ(ncHeard_, std::vector<std::string>{"NetGroup.Connect.Closed/status"});
    ASSERT_EQ(groupsNamed_.size(), 1u);
    // The closing event still names the group object, although the group is gone on the library
    // side.
    EXPECT_EQ(groupsNamed_[0], serialOf(g));
  });
}

TEST_F(NetGroupClassTest, AGroupWhoseConnectionClosedAnswersNothingAndItsCoverageThrows) {
  inside([&] {
    ScriptValue nc = connected();
    ScriptValue g = joined(nc);
    call(nc, "close");
    // Lets whatever the connection's close left queued run before the group is looked at.
    netStep();
    // What the connection's close did to the handle is not the subject here, so its lines are
    // dropped.
    log_.clear();
    EXPECT_TRUE(isNullValue(call(g, "post", {s("m")})));
    // Nothing runs: the wrapper's Number of undefined.
    EXPECT_TRUE(std::isnan(valueToNumber(get(g, "neighborCount"))));
    // The coverage and the address conversion throw the same error as a connection that was not
    // connected, whereas post and the neighbour count above return without one.
    EXPECT_NE(thrown([&] { get(g, "localCoverageFrom"); }).find("#2126"), std::string::npos);
    EXPECT_NE(thrown([&] { call(g, "convertPeerIDToGroupAddress", {s("ab")}); }).find("#2126"), std::string::npos);
    // Closing the group afterwards is allowed and makes no further library call.
    call(g, "close");
    EXPECT_TRUE(log_.empty());
  });
}

TEST_F(NetGroupClassTest, StreamNoticesWaitForAnAnnouncedRtmfpConnection) {
  inside([&] {
    // A local connection has no controller: its groups' stream notices are not queued; the others are.
    ScriptValue local = make(abc_apilib::kClass_NetConnection);
    call(local, "connect", {kNullValue});
    // Works on the connection's core directly, so that its queue can be examined without any event
    // being delivered to a listener.
    net::NetConnectionCore* core = static_cast<net::NetConnectionObject*>(valueObject(local))->boundCore();
    ASSERT_TRUE(core);
    // Takes out what connecting has queued; otherwise the first record popped below could be one
    // of those.
    while (core->popEvent()) {
    }
    // A sink needs no group behind it: it is given the core whose queue it fills and the number
    // that its records carry.
    NetGroupEventSink sink(core, 7);
    sink.multicastPublishNotify("live");
    sink.multicastUnpublishNotify("live");
    // Neither stream notice was queued.
    EXPECT_FALSE(core->popEvent());
    sink.localCoverageNotify();
    std::unique_ptr<net::QueuedNetEvent> r = core->popEvent();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, 8);
    // The number given to the sink's constructor, by which the record tells whose event it is.
    EXPECT_EQ(r->groupId, 7);
  });
}

TEST_F(NetGroupClassTest, InfoCarriesTheEightRatesAndOnStatusDispatchesAStatusEvent) {
  inside([&] {
    ScriptValue nc = connected();
    ScriptValue g = joined(nc);
    // The fake filled slot i with i + 0.5, so this text fixes both the order of the eight rates
    // and the property each one lands in.
    EXPECT_EQ(text(call(get(g, "info"), "toString")),
              "postingSendDataBytesPerSecond=0.5 postingSendControlBytesPerSecond=1.5 "
              "postingReceiveDataBytesPerSecond=2.5 postingReceiveControlBytesPerSecond=3.5 "
              "routingSendBytesPerSecond=4.5 routingReceiveBytesPerSecond=5.5 "
              "objectReplicationSendBytesPerSecond=6.5 objectReplicationReceiveBytesPerSecond=7.5");
    std::vector<std::string> types;
    // Listens for both event names, so the list shows which of the two onStatus dispatched.
    for (const char* type : {"status", "netStatus"})
      call(g, "addEventListener", {s(type), listener([&, type](ScriptValue) { types.push_back(type); })});
    ScriptValue info = object();
    set(info, "code", s("x"));
    call(g, "onStatus", {info});
    // onStatus called by a script gives a "status" event and does not pass for one of the
    // library's "netStatus" events.
    EXPECT_EQ(types, std::vector<std::string>{"status"});
  });
}

/// The same class over the library's own group handles: the group manager
/// of each connection's controller.
class NetGroupLibraryTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  // No connector was replaced in this fixture, so there is none to put back.
  void TearDown() override {
    deleteConnectionCores();
    ApiMessagesTest::TearDown();
  }
  // Expects a NetConnection that has a bound core: the cast is not checked. The controller belongs
  // to the connection and must not be used once its core is deleted.
  static net::RtmfpController* controllerOf(ScriptValue nc) {
    return static_cast<net::NetConnectionObject*>(valueObject(nc))->boundCore()->rtmfpController();
  }
  int32_t groupCount(net::RtmfpController* c) {
    int32_t n = -1;
    // The manager is read on the network thread, where it is used. The result is returned straight
    // after, which relies on the call coming back once the function has run. -1 means that there
    // is no manager, as opposed to one with no groups.
    c->runOnNetworkThread([&] { n = c->groupManager() ? c->groupManager()->groupCount() : -1; });
    return n;
  }
  /// The peer ID's bytes from its hexadecimal text.
  static std::string bytesOf(const std::string& hexText) {
    std::string out;
    // Takes two digits at a time, so "0aff" becomes the bytes 0a and ff. A single digit left at
    // the end is ignored, and text that is not hexadecimal makes std::stoi throw.
    for (size_t i = 0; i + 1 < hexText.size(); i += 2) out += char(std::stoi(hexText.substr(i, 2), nullptr, 16));
    return out;
  }
  /// A connection with a status listener, connected to `url`.
  ScriptValue connectTo(const std::string& url, std::vector<std::string>* heard) {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    recordStatusLines(nc, heard);
    call(nc, "connect", {s(url.c_str())});
    return nc;
  }
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  /// What listeners record, alive until the connections are gone.
  std::vector<std::string> heard_[8];
  static std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // Read as unsigned char: a signed 0xff would be widened to a negative int and print eight
    // digits instead of two.
    for (unsigned char b : bytes) {
      std::snprintf(two, sizeof two, "%02x", b);
      out += two;
    }
    return out;
  }
  // One specifier option in hexadecimal: a length that counts the type and the value, the type,
  // then the value. The tag "one" gives 04, the type and 6f6e65; an option without a value gives
  // 01 and the type. The length is a single byte, so this suits short values.
  static std::string option(uint8_t type, const std::string& value = "") {
    return hex(std::string(1, char(1 + value.size())) + std::string(1, char(type))) + hex(value);
  }

};

TEST_F(NetGroupLibraryTest, AGroupOfOneAnswersFromItsHandleAndLeavesWhenClosed) {
  inside([&] {
    std::vector<std::string>& ncHeard = heard_[0];
    std::vector<std::string>& groupHeard = heard_[1];
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    recordStatusLines(nc, &ncHeard);
    call(nc, "connect", {s("rtmfp:")});
    ASSERT_TRUE(netStepUntil([&] { return !ncHeard.empty(); }));
    net::RtmfpController* controller = controllerOf(nc);
    ASSERT_TRUE(controller);
    ncHeard.clear();
    // The 00 at the end closes the list of options that make up the group's identity.
    const std::string spec = "G:" + option(net::rtmfp::kGroupspecRouting) +
                             option(net::rtmfp::kGroupspecObjectReplication) +
                             option(net::rtmfp::kGroupspecPosting) + option(net::rtmfp::kGroupspecTag, "one") + "00";
    ScriptValue g = make(abc_apilib::kClass_NetGroup, {nc, s(spec.c_str())});
    recordStatusLines(g, &groupHeard);
    ASSERT_TRUE(netStepUntil([&] { return !ncHeard.empty(); }));
    EXPECT_EQ(ncHeard, std::vector<std::string>{"NetGroup.Connect.Success/status"});
    // The event alone could come from the script layer; the count shows that the library's manager
    // holds the group.
    EXPECT_EQ(groupCount(controller), 1);

    const std::string id = text(call(g, "post", {s("hello")}));
    // A SHA-256 digest as text: 32 bytes, 64 digits.
    EXPECT_EQ(id.size(), 64u) << id;
    // Posting the same content again yields the same ID with the library's own handle as well.
    EXPECT_EQ(text(call(g, "post", {s("hello")})), id);
    // Nobody else has joined this group.
    EXPECT_EQ(valueToNumber(get(g, "neighborCount")), 0);
    EXPECT_EQ(text(get(g, "replicationStrategy")), "lowestFirst");
    set(g, "replicationStrategy", s("rarestFirst"));
    EXPECT_EQ(text(get(g, "replicationStrategy")), "rarestFirst");
    set(g, "receiveMode", s("exact"));
    EXPECT_EQ(text(get(g, "receiveMode")), "exact");
    set(g, "receiveMode", s("nearest"));
    EXPECT_EQ(text(get(g, "receiveMode")), "nearest");
    const std::string from = text(get(g, "localCoverageFrom")), to = text(get(g, "localCoverageTo"));
    EXPECT_EQ(from.size(), 64u) << from;
    EXPECT_EQ(to.size(), 64u) << to;
    const std::string nearId = text(get(nc, "nearID"));
    // Converts the connection's own peer ID into its address in the group, which is then used as
    // the target of the routed message below.
    const std::string own = text(call(g, "convertPeerIDToGroupAddress", {s(nearId.c_str())}));
    EXPECT_EQ(own.size(), 64u) << nearId;
    EXPECT_EQ(own.find_first_not_of("0123456789abcdef"), std::string::npos) << own;
    // A text that is no peer ID does not throw while the connection is open.
    EXPECT_EQ(text(call(g, "convertPeerIDToGroupAddress", {s("not hex")})), "");
    // rfind with position 0 tests whether the text begins with this name; the values depend on
    // real traffic and are not compared.
    EXPECT_EQ(text(call(get(g, "info"), "toString")).rfind("postingSendDataBytesPerSecond=", 0), 0u);
    call(g, "addHaveObjects", {intToValue(0), intToValue(10)});
    // A message routed to this peer's own address arrives here.
    EXPECT_EQ(text(call(g, "sendToNearest", {s("to me"), s(own.c_str())})), "sent");
    auto heardSendTo = [&] {
      return std::find(groupHeard.begin(), groupHeard.end(), "NetGroup.SendTo.Notify/status") != groupHeard.end();
    };
    // The group has one member, so the message can have come from this peer alone.
    ASSERT_TRUE(netStepUntil(heardSendTo));

    call(g, "close");
    // Read without a step in between: by the time close returns, the event has been delivered and,
    // as the next check shows, the manager has let the group go.
    EXPECT_EQ(ncHeard.back(), "NetGroup.Connect.Closed/status");
    EXPECT_EQ(groupCount(controller), 0);
    // Closed: the operations give their empty answers.
    EXPECT_EQ(text(call(g, "post", {s("hello")})), "null");
    call(nc, "close");
  });
}

TEST_F(NetGroupLibraryTest, AConnectionClosedUnderAnOpenGroupLeavesTheGroupDeaf) {
  inside([&] {
    std::vector<std::string>& ncHeard = heard_[0];
    std::vector<std::string>& groupHeard = heard_[1];
    ScriptValue nc = connectTo("rtmfp:", &ncHeard);
    ASSERT_TRUE(netStepUntil([&] { return !ncHeard.empty(); }));
    // The tag sets this group apart from those of the other tests.
    const std::string spec = "G:" + option(net::rtmfp::kGroupspecRouting) + option(net::rtmfp::kGroupspecPosting) +
                             option(net::rtmfp::kGroupspecTag, "left") + "00";
    ScriptValue g = make(abc_apilib::kClass_NetGroup, {nc, s(spec.c_str())});
    recordStatusLines(g, &groupHeard);
    ASSERT_TRUE(netStepUntil([&] { return has(ncHeard, "NetGroup.Connect.Success/status"); }));
    call(nc, "close");
    // The script still holds the group while the core of its connection is deleted, so the group
    // must not reach for it afterwards.
    deleteConnectionCores();
    // A few more steps let late work that still mentions the group run while the test can notice
    // it.
    for (int i = 0; i < 3; ++i) netStep();
    EXPECT_TRUE(isNullValue(call(g, "post", {s("after")})));
    // Closing a group whose connection is gone must still return normally.
    call(g, "close");
  });
}

TEST_F(NetGroupLibraryTest, TwoConnectionsToTheRendezvousServerNeighbourAndHearEachOthersPosts) {
  // Declared outside the lambda, so the server process lives until the script work is done.
  net::rtmfp::test::RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  inside([&] {
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port()) + "/app";
    std::vector<std::string>& heardA = heard_[0];
    std::vector<std::string>& heardB = heard_[1];
    std::vector<std::string>& groupA = heard_[2];
    std::vector<std::string>& groupB = heard_[3];
    std::vector<std::string>& peersA = heard_[4];
    std::vector<std::string>& peersB = heard_[5];
    std::vector<std::string>& posts = heard_[6];
    // Records the peer ID from neighbour events alone. The listener keeps the pointer, which is
    // why the lists are the fixture's and not locals.
    auto peers = [&](ScriptValue g, std::vector<std::string>* out) {
      call(g, "addEventListener", {s("netStatus"), listener([this, out](ScriptValue e) {
             ScriptValue info = get(e, "info");
             if (text(get(info, "code")) == "NetGroup.Neighbor.Connect") out->push_back(text(get(info, "peerID")));
           })});
    };
    ScriptValue ncA = connectTo(url, &heardA);
    ScriptValue ncB = connectTo(url, &heardB);
    // A connection through a server carries a description as the third part of the line, unlike
    // the serverless one in the tests above.
    const std::string success = "NetConnection.Connect.Success/status/Connection succeeded.";
    ASSERT_TRUE(netStepUntil([&] { return has(heardA, success) && has(heardB, success); }));
    const std::string idA = text(get(ncA, "nearID")), idB = text(get(ncB, "nearID"));
    // Waits for the server's own word on both peers before a group is joined, since the client's
    // success event does not show what the server has recorded.
    ASSERT_TRUE(server.waitFor("connected " + idA));
    ASSERT_TRUE(server.waitFor("connected " + idB));

    // B is told of A through the specifier's bootstrap peer, after the marker: one group for both.
    const std::string base = "G:" + option(net::rtmfp::kGroupspecRouting) +
                             option(net::rtmfp::kGroupspecObjectReplication) +
                             option(net::rtmfp::kGroupspecPosting) + option(net::rtmfp::kGroupspecTag, "two") + "00";
    ScriptValue gA = make(abc_apilib::kClass_NetGroup, {ncA, s(base.c_str())});
    recordStatusLines(gA, &groupA);
    peers(gA, &peersA);
    call(gA, "addEventListener", {s("netStatus"), listener([this, &posts](ScriptValue e) {
           ScriptValue info = get(e, "info");
           if (text(get(info, "code")) == "NetGroup.Posting.Notify")
             posts.push_back(text(get(info, "message")) + " " + text(get(info, "messageID")));
         })});
    // The option comes after the 00 that ends the base text, so both peers compute the same group
    // from different specifiers. The peer ID is 32 bytes, which makes the option's length 33.
    const std::string withA = base + option(net::rtmfp::kGroupspecBootstrapPeer, bytesOf(idA));
    ScriptValue gB = make(abc_apilib::kClass_NetGroup, {ncB, s(withA.c_str())});
    recordStatusLines(gB, &groupB);
    peers(gB, &peersB);
    ASSERT_TRUE(netStepUntil([&] {
      return has(heardA, "NetGroup.Connect.Success/status") && has(heardB, "NetGroup.Connect.Success/status");
    }));

    // Each hears the other as a neighbour, by its peer ID.
    ASSERT_TRUE(netStepUntil([&] { return !peersA.empty() && !peersB.empty(); }))
        << groupA.size() << " " << groupB.size();
    // Comparing the whole list shows one neighbour event on each side, so the same peer was not
    // announced twice.
    EXPECT_EQ(peersA, std::vector<std::string>{idB});
    EXPECT_EQ(peersB, std::vector<std::string>{idA});
    EXPECT_EQ(valueToNumber(get(gA, "neighborCount")), 1);

    // A post from B reaches A once, with the ID B's post answered.
    const std::string id = text(call(gB, "post", {s("hello group")}));
    ASSERT_EQ(id.size(), 64u);
    ASSERT_TRUE(netStepUntil([&] { return !posts.empty(); }));
    // One entry, with the decoded text and the sender's ID: both ends computed the digest over the
    // same bytes.
    EXPECT_EQ(posts, std::vector<std::string>{"hello group " + id});

    // The groups are closed before the connections that carry them.
    call(gB, "close");
    call(gA, "close");
    call(ncA, "close");
    call(ncB, "close");
  });
}

}  // namespace
}  // namespace qz
