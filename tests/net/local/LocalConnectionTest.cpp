// The legacy LocalConnection of one player: names, sends and their status,
// the message layouts read back by python's AMF0 reader, messages a peer
// wrote (by python's AMF0 writer) checked against the receiver's handlers
// and sandbox, the queue behind a busy region, expiry, a full name list, the
// scope switch, and the inert ActionScript 3 class.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/events/ApiPlayerTest.h"
#include "net/local/LocalConnectionWorld.h"

namespace qz::test {
namespace {

using net::LocalConnectionIndex::kDomain;
using net::LocalConnectionIndex::kGetIsPerUser;
using net::LocalConnectionIndex::kSetIsPerUser;

std::string hexOf(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

constexpr const char* kRemoteUrl = "http://www.example.com/r.swf";

std::vector<uint8_t> unhex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

class LocalConnectionTest : public ApiMessagesTest {
 protected:
  void SetUp() override {
    isolateLocalArea(uniqueLocalSuffix());
    heardCalls().clear();
    handlerAnswers().clear();
    ApiMessagesTest::SetUp();
  }
  void TearDown() override {
    ApiMessagesTest::TearDown();
    unlinkLocalArea();
  }
  template <class Body>
  void run(Body&& body) {
    inPlayer(world.player(), [&] {
      LegacyLocalConnections lc(world.player());
      lg::LegacyRuntime::EntryScope entry(lc.runtime());
      body(lc);
      lc.release();
    });
  }
  // The message region of the global block, as python reads it.
  static std::string regionValues(LegacyLocalConnections& lc) {
    const uint8_t* block = lc.manager()->block();
    uint32_t length;
    std::memcpy(&length, block + net::kLocalLengthOffset, 4);
    return amf0Tool("decode " + hexOf(block + net::kLocalMessageOffset, length));
  }
  // Writes python's encoding of `json` into the region, as a peer would.
  static void peerWrite(LegacyLocalConnections& lc, const std::string& json) {
    const std::vector<uint8_t> bytes = unhex(amf0Tool("encode '" + json + "'"));
    ASSERT_FALSE(bytes.empty());
    uint8_t* block = lc.manager()->block();
    const uint32_t length = uint32_t(bytes.size()), stamp = localTicks();
    std::memcpy(block + net::kLocalMessageOffset, bytes.data(), bytes.size());
    std::memcpy(block + net::kLocalStampOffset, &stamp, 4);
    std::memcpy(block + net::kLocalLengthOffset, &length, 4);
  }
  static std::vector<std::string> names(LegacyLocalConnections& lc) { return lc.manager()->listNames(nullptr, nullptr); }
};

TEST_F(LocalConnectionTest, NamesFollowTheDomainRules) {
  run([&](LegacyLocalConnections& lc) {
    SecurityContext* remote = lc.context("http://www.example.com/movie.swf", 10);
    lg::LegacyObject* a = lc.make(remote);
    lg::LegacyObject* b = lc.make(remote);
    lg::LegacyObject* c = lc.make(remote);
    EXPECT_FALSE(lc.connect(a, "a:b"));
    EXPECT_FALSE(lc.connect(a, ""));
    EXPECT_FALSE(lc.call(a, net::LocalConnectionIndex::kConnect, {lc.runtime().number(3)}) == lg::kLegacyTrue);
    EXPECT_TRUE(lc.connect(a, "_x"));
    EXPECT_FALSE(lc.connect(a, "_y"));  // one name per object
    EXPECT_TRUE(lc.connect(b, "x"));
    EXPECT_FALSE(lc.connect(c, "X"));  // taken, whatever the case
    EXPECT_EQ(names(lc), (std::vector<std::string>{"_x", "example.com:x"}));
    EXPECT_EQ(lc.runtime().toText(lc.call(a, kDomain, {})), "www.example.com");
    EXPECT_TRUE(lc.close(a));
    EXPECT_FALSE(lc.close(a));
    EXPECT_EQ(names(lc), (std::vector<std::string>{"example.com:x"}));
    // A local file's domain is "localhost".
    lg::LegacyObject* file = lc.make(lc.context("file:///tmp/game/movie.swf", 10));
    EXPECT_TRUE(lc.connect(file, "y"));
    EXPECT_EQ(names(lc), (std::vector<std::string>{"example.com:x", "localhost:y"}));
    // Without networking nothing connects or sends.
    world.player().setAllowNetworkingMode(2);
    EXPECT_FALSE(lc.connect(c, "z"));
    EXPECT_FALSE(lc.send(c, "_x", "m"));
    world.player().setAllowNetworkingMode(0);
  });
}

TEST_F(LocalConnectionTest, ACallReachesItsListenerAndTheSenderHearsItsStatus) {
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyRuntime& rt = lc.runtime();
    lg::LegacyObject* receiver = lc.make(lc.context("http://www.example.com/r.swf", 10));
    lg::LegacyObject* sender = lc.make(lc.context("http://games.example.com/s.swf", 10));
    lc.handler(receiver, "sum");
    lc.handler(receiver, "allowDomain");
    lc.handler(sender, "onStatus");
    handlerAnswers()["allowDomain"] = true;
    ASSERT_TRUE(lc.connect(receiver, "sums"));
    lg::LegacyObject* arg = rt.newObject();
    arg->setStringMember("level", "deep");
    ASSERT_TRUE(lc.send(sender, "sums", "sum", {rt.number(1.5), rt.string("two"), lg::kLegacyTrue, rt.fromObject(arg)}));
    EXPECT_TRUE(heardCalls().empty());  // nothing before the frame's step
    lc.tick();  // written
    EXPECT_EQ(heardCalls(), (std::vector<std::string>{"onStatus({level:status})"}));
    lc.tick();  // received
    EXPECT_EQ(heardCalls(), (std::vector<std::string>{"onStatus({level:status})", "allowDomain(games.example.com)",
                                                      "sum(1.5,two,true,{level:deep})"}));
    // Nobody listens to the next one: "error" at once, and the region stays free.
    heardCalls().clear();
    ASSERT_TRUE(lc.send(sender, "nobody", "sum"));
    lc.tick();
    EXPECT_EQ(heardCalls(), (std::vector<std::string>{"onStatus({level:error})"}));
    EXPECT_EQ(lc.manager()->queuedMessages(), 0);
  });
}

// The frame loop's network step services both scopes, the global one first.
TEST_F(LocalConnectionTest, TheFrameLoopServicesBothScopes) {
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyObject* global = lc.make(lc.context(kRemoteUrl, 10));
    lg::LegacyObject* mine = lc.make(lc.context(kRemoteUrl, 10));
    lg::LegacyObject* sender = lc.make(lc.context(kRemoteUrl, 10));
    lg::LegacyObject* mySender = lc.make(lc.context(kRemoteUrl, 10));
    for (lg::LegacyObject* o : {mine, mySender}) (void)lc.call(o, kSetIsPerUser, {lg::kLegacyTrue});
    lc.handler(global, "g");
    lc.handler(mine, "u");
    ASSERT_TRUE(lc.connect(global, "_n"));
    ASSERT_TRUE(lc.connect(mine, "_n"));  // the same name in the other scope
    ASSERT_TRUE(lc.send(sender, "_n", "g"));
    ASSERT_TRUE(lc.send(mySender, "_n", "u"));
    for (int i = 0; i < 2; ++i) (void)world.player().processNetworkAndTimers(1);
    EXPECT_EQ(heardCalls(), (std::vector<std::string>{"g()", "u()"}));
  });
}

TEST_F(LocalConnectionTest, SendRefusesMissingAndReservedNames) {
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyObject* s = lc.make(lc.context("http://www.example.com/s.swf", 10));
    for (const char* m : {"onStatus", "ONSTATUS", "connect", "send", "close", "domain", "allowdomain",
                          "allowInsecureDomain", ""})
      EXPECT_FALSE(lc.send(s, "_x", m)) << m;
    EXPECT_FALSE(lc.send(s, "", "m"));
    EXPECT_FALSE(lc.call(s, net::LocalConnectionIndex::kSend, {lc.runtime().string("_x")}) == lg::kLegacyTrue);
    // A call larger than the region.
    EXPECT_FALSE(lc.send(s, "_x", "m", {lc.runtime().string(std::string(41000, 'z'))}));
    EXPECT_TRUE(lc.send(s, "_x", "m", {lc.runtime().string(std::string(40000, 'z'))}));
  });
}

// Version 3 listeners get every field; an older peer's entry (no suffixes) only the short layout.
TEST_F(LocalConnectionTest, TheMessageLayoutFollowsTheListenersVersion) {
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyRuntime& rt = lc.runtime();
    lg::LegacyObject* receiver = lc.make(lc.context("http://www.example.com/r.swf", 10));
    lg::LegacyObject* sender = lc.make(lc.context("https://games.example.com/s.swf", 9));
    lg::LegacyObject* local = lc.make(lc.context("file:///tmp/sender.swf", 10));
    ASSERT_TRUE(lc.connect(receiver, "_v3"));
    ASSERT_TRUE(lc.send(sender, "_v3", "m", {rt.number(1), rt.string("b")}));
    lc.manager()->service();  // the receiver's manager is this one: write only, no receive yet
    EXPECT_EQ(regionValues(lc), R"(["_v3", "games.example.com", true, true, 0.0, 9.0, "m", "b", 1.0])");
    ASSERT_TRUE(lc.manager()->clearMessage());
    // A localWithFile sender adds its path; its listener must be local too to see it.
    lg::LegacyObject* localReceiver = lc.make(lc.context("file:///tmp/receiver.swf", 10));
    ASSERT_TRUE(lc.connect(localReceiver, "_files"));
    ASSERT_TRUE(lc.send(local, "_files", "m"));
    lc.manager()->service();
    EXPECT_EQ(regionValues(lc), R"(["_files", "localhost", true, false, 1.0, 10.0, "/tmp/sender.swf", "m"])");
    ASSERT_TRUE(lc.manager()->clearMessage());
    // An entry an older peer wrote: the superdomain, the method and the arguments only.
    uint8_t* block = lc.manager()->block();
    const int32_t end = net::kLocalNameListOffset + [&] {
      int32_t at = 0;
      while (block[net::kLocalNameListOffset + at]) at += int32_t(std::strlen(reinterpret_cast<char*>(block + net::kLocalNameListOffset + at))) + 1;
      return at;
    }();
    std::memcpy(block + end, "_old\0", 6);
    ASSERT_TRUE(lc.send(sender, "_old", "m", {rt.number(7)}));
    lc.manager()->service();
    EXPECT_EQ(regionValues(lc), R"(["_old", "example.com", "m", 7.0])");
  });
}

TEST_F(LocalConnectionTest, AMessageWaitsWhileTheRegionIsBusy) {
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyObject* receiver = lc.make(lc.context("http://www.example.com/r.swf", 10));
    lg::LegacyObject* sender = lc.make(lc.context("http://www.example.com/s.swf", 10));
    lc.handler(sender, "onStatus");
    lc.handler(receiver, "m");
    ASSERT_TRUE(lc.connect(receiver, "_r"));
    // Another process's message for a name of its own holds the region.
    ASSERT_TRUE(lc.manager()->addName("_elsewhere", 0, 0, '3'));
    peerWrite(lc, R"(["_elsewhere", "example.com", "x"])");
    ASSERT_TRUE(lc.send(sender, "_r", "m"));
    lc.tick();
    lc.tick();
    EXPECT_TRUE(heardCalls().empty());
    EXPECT_EQ(lc.manager()->queuedMessages(), 1);
    // The other process takes its message: ours goes on the next step.
    ASSERT_TRUE(lc.manager()->clearMessage());
    lc.tick();
    lc.tick();
    EXPECT_EQ(heardCalls(), (std::vector<std::string>{"onStatus({level:status})", "m()"}));
  });
}

TEST_F(LocalConnectionTest, AMessageNobodyTakesExpiresWithItsListener) {
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyObject* receiver = lc.make(lc.context("http://www.example.com/r.swf", 10));
    ASSERT_TRUE(lc.connect(receiver, "_alive"));
    ASSERT_TRUE(lc.manager()->addName("_dead", 0, 0, '3'));
    peerWrite(lc, R"(["_dead", "example.com", "x"])");
    localTicks() += 300;
    lc.tick();
    EXPECT_EQ(names(lc), (std::vector<std::string>{"_alive", "_dead"}));
    localTicks() += 1;
    lc.tick();
    EXPECT_EQ(names(lc), (std::vector<std::string>{"_alive"}));
    const uint8_t* bytes;
    int32_t length;
    EXPECT_FALSE(lc.manager()->readMessage(&bytes, &length));
  });
}

struct SenderRow {
  const char* name;
  const char* receiverUrl;
  int32_t receiverSwf;
  const char* message;         // JSON of the values a peer wrote, "_r" the target
  const char* allowDomain;     // "yes", "no" or "" (no handler)
  const char* allowInsecure;   // the same for allowInsecureDomain
  const char* heard;           // the handler lines, joined by " "
};
class LocalConnectionSenderTest : public LocalConnectionTest, public ::testing::WithParamInterface<SenderRow> {};

TEST_P(LocalConnectionSenderTest, TheReceiverDecidesWhoMayCall) {
  const SenderRow& r = GetParam();
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyObject* receiver = lc.make(lc.context(r.receiverUrl, r.receiverSwf));
    lc.handler(receiver, "m");
    for (auto [name, answer] : {std::pair{"allowDomain", r.allowDomain}, std::pair{"allowInsecureDomain", r.allowInsecure}}) {
      if (!*answer) continue;
      lc.handler(receiver, name);
      handlerAnswers()[name] = std::string(answer) == "yes";
    }
    ASSERT_TRUE(lc.connect(receiver, "_r"));
    peerWrite(lc, r.message);
    lc.tick();
    std::string heard;
    for (const std::string& line : heardCalls()) heard += (heard.empty() ? "" : " ") + line;
    EXPECT_EQ(heard, r.heard);
  });
}

constexpr const char* kRemote = "http://www.example.com/r.swf";
INSTANTIATE_TEST_SUITE_P(
    Rows, LocalConnectionSenderTest,
    ::testing::Values(
        // Format 9 (the newest): the handler's answer, then the sandbox pair.
        SenderRow{"allowed", kRemote, 10, R"(["_r","other.org",true,false,0,10,0,"m",2,1])", "yes", "",
                  "allowDomain(other.org) m(1,2)"},
        SenderRow{"refused", kRemote, 10, R"(["_r","other.org",true,false,0,10,0,"m"])", "no", "",
                  "allowDomain(other.org)"},
        // Without a handler, remote sides compare domains.
        SenderRow{"sameDomain", kRemote, 10, R"(["_r","www.example.com",true,false,0,10,0,"m"])", "", "", "m()"},
        SenderRow{"otherDomain", kRemote, 10, R"(["_r","other.org",true,false,0,10,0,"m"])", "", "", ""},
        SenderRow{"trustedLocal", kRemote, 10, R"(["_r","localhost",true,false,3,10,0,"m"])", "", "", "m()"},
        // "app#" makes the sender the application: another sandbox than a remote receiver's.
        SenderRow{"application", kRemote, 10, R"(["_r","app#www.example.com",true,false,0,10,0,"m"])", "", "", ""},
        // A secure receiver asks allowInsecureDomain about an insecure sender.
        SenderRow{"insecure", "https://www.example.com/r.swf", 10,
                  R"(["_r","www.example.com",true,false,0,10,0,"m"])", "yes", "no", "allowInsecureDomain(www.example.com)"},
        SenderRow{"insecureAllowed", "https://www.example.com/r.swf", 10,
                  R"(["_r","www.example.com",true,false,0,10,0,"m"])", "", "yes",
                  "allowInsecureDomain(www.example.com) m()"},
        SenderRow{"insecureWithoutHandler", "https://www.example.com/r.swf", 10,
                  R"(["_r","www.example.com",true,false,0,10,0,"m"])", "", "", ""},
        // A localWithFile receiver never hears a remote sender, whatever its handler says.
        SenderRow{"remoteToLocalFile", "file:///tmp/r.swf", 10, R"(["_r","www.example.com",true,true,0,10,0,"m"])",
                  "yes", "", "allowDomain(www.example.com)"},
        SenderRow{"localFileToLocalFile", "file:///tmp/r.swf", 10,
                  R"(["_r","localhost",true,true,1,10,"/tmp/s.swf",0,"m"])", "", "", "m()"},
        // Older formats: "localhost" passes, other domains count as remote.
        SenderRow{"format6Localhost", kRemote, 10, R"(["_r","localhost","m"])", "", "", "m()"},
        SenderRow{"format6Remote", kRemote, 10, R"(["_r","www.example.com","m"])", "", "", ""},
        SenderRow{"format7SameDomain", kRemote, 10, R"(["_r","www.example.com",true,false,"m"])", "", "", "m()"},
        // Both sides on the superdomain rule (before SWF 7): the sender's domain is taken as its superdomain.
        SenderRow{"superdomainRule", kRemote, 6, R"(["_r","games.example.com",false,false,"m"])", "yes", "",
                  "allowDomain(example.com) m()"},
        SenderRow{"superdomainRuleWithoutHandler", kRemote, 6, R"(["_r","games.example.com",false,false,"m"])", "",
                  "", "m()"},
        SenderRow{"superdomainRuleOtherDomain", kRemote, 6, R"(["_r","games.example.org",false,false,"m"])", "", "",
                  ""},
        // Damaged headers are dropped before any handler runs.
        SenderRow{"wrongType", kRemote, 10, R"(["_r","www.example.com",1,false,"m"])", "yes", "", ""},
        SenderRow{"cutShort", kRemote, 10, R"(["_r","www.example.com",true])", "yes", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A peer writing the block itself may name the receiver's own members: those are refused on receipt too.
TEST_F(LocalConnectionTest, AReceivedMessageMayNotCallTheObjectsOwnMembers) {
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyObject* receiver = lc.make(lc.context(kRemote, 10));
    for (const char* name : {"close", "connect", "onStatus", "allowDomain"}) lc.handler(receiver, name);
    handlerAnswers()["allowDomain"] = true;
    ASSERT_TRUE(lc.connect(receiver, "_r"));
    for (const char* method : {"close", "Connect", "onStatus", "allowDomain"}) {
      peerWrite(lc, std::string(R"(["_r","www.example.com",true,false,0,10,0,")") + method + R"("])");
      lc.tick();
    }
    EXPECT_TRUE(heardCalls().empty());
    EXPECT_EQ(names(lc), (std::vector<std::string>{"_r"}));
  });
}

// The receiver's handler may close it: the delivery stops, nothing of the closed listener is used.
TEST_F(LocalConnectionTest, AReceiverClosedByItsOwnHandlerTakesNoCall) {
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyObject* receiver = lc.make(lc.context(kRemote, 10));
    lc.handler(receiver, "m");
    static LegacyLocalConnections* connections;
    connections = &lc;
    lg::LegacyObject* closing = lc.runtime().newObject();
    closing->setNativeFunction([](lg::LegacyNativeCall* call) {
      heardCalls().push_back("allowDomain-closes");
      (void)connections->close(lg::legacyObjectOf(call->thisValue));
      call->result = lg::kLegacyTrue;
    });
    receiver->setMemberByCString("allowDomain", lc.runtime().fromObject(closing));
    ASSERT_TRUE(lc.connect(receiver, "_r"));
    peerWrite(lc, R"(["_r","www.example.com",true,false,0,10,0,"m"])");
    lc.tick();
    EXPECT_EQ(heardCalls(), (std::vector<std::string>{"allowDomain-closes"}));
    EXPECT_TRUE(names(lc).empty());
  });
}

TEST_F(LocalConnectionTest, AFullNameListTakesANameOnlyOnceADeadObjectGaveItsBack) {
  run([&](LegacyLocalConnections& lc) {
    SecurityContext* remote = lc.context(kRemote, 10);
    // A connected object nothing holds any more.
    {
      lg::LegacyRuntime::ContextScope scope(lc.runtime(), remote);
      lg::LegacyObject* dead = lc.runtime().newObject();
      lg::LegacyObjectRef hold(dead);
      (void)lc.call(dead, net::LocalConnectionIndex::kConstruct, {}, true);
      ASSERT_TRUE(lc.connect(dead, "_d"));
    }
    // Entries up to the block's end: one name of 1 byte more than fits.
    uint8_t* block = lc.manager()->block();
    int32_t end = net::kLocalNameListOffset;
    while (block[end]) end += int32_t(std::strlen(reinterpret_cast<char*>(block + end))) + 1;
    const int32_t room = net::kLocalBlockSize - end;
    const std::string filler(size_t(room - 10 - 1), 'f');
    std::memcpy(block + end, filler.c_str(), filler.size() + 1);
    block[end + filler.size() + 1] = 0;
    // The name fits only once the dead object's entry ("_d" and its suffixes) is gone: the connect collects.
    lg::LegacyObject* late = lc.make(remote);
    EXPECT_TRUE(lc.connect(late, "_late"));
    EXPECT_EQ(lc.manager()->listenerVersion("_d", net::LocalKind::kAny), 0);
    // Nothing more to free: the next name does not fit.
    lg::LegacyObject* more = lc.make(remote);
    EXPECT_FALSE(lc.connect(more, "_m"));
    EXPECT_EQ(lc.manager()->listenerVersion("_late", net::LocalKind::kAny), 3);
  });
}

TEST_F(LocalConnectionTest, TheScopeChangesOnlyBeforeFirstUse) {
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyObject* o = lc.make(lc.context(kRemote, 10));
    EXPECT_EQ(lc.call(o, kGetIsPerUser, {}), lg::kLegacyFalse);
    (void)lc.call(o, kSetIsPerUser, {lg::kLegacyTrue});
    EXPECT_EQ(lc.call(o, kGetIsPerUser, {}), lg::kLegacyTrue);
    ASSERT_TRUE(lc.connect(o, "_mine"));
    EXPECT_TRUE(lc.manager(true)->listNames(nullptr, nullptr) == std::vector<std::string>{"_mine"});
    EXPECT_TRUE(lc.manager(false)->listNames(nullptr, nullptr).empty());
    EXPECT_TRUE(lc.close(o));
    (void)lc.call(o, kSetIsPerUser, {lg::kLegacyFalse});  // used: warning 102, the value stays
    EXPECT_EQ(lc.call(o, kGetIsPerUser, {}), lg::kLegacyTrue);
    // Objects of another kind are left alone.
    lg::LegacyObject* plain = lc.runtime().newObject();
    EXPECT_EQ(lc.call(plain, net::LocalConnectionIndex::kConnect, {lc.runtime().string("_p")}), lg::kLegacyUndefined);
  });
}

// The class on the global object, as content of the older layer makes and calls it.
TEST_F(LocalConnectionTest, TheGlobalClassMakesWorkingObjects) {
  run([&](LegacyLocalConnections& lc) {
    lg::LegacyRuntime& rt = lc.runtime();
    SecurityContext* remote = lc.context(kRemoteUrl, 10);
    lg::LegacyRuntime::ContextScope scope(rt, remote);
    net::installLocalConnectionClass(rt);
    lg::LegacyValue cls = lg::kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(rt.global(), "LocalConnection", &cls));
    lg::LegacyObjectRef made(rt.newObject());
    lg::LegacyValue proto = lg::kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(lg::legacyObjectOf(cls), "prototype", &proto));
    made->setPrototypeMember(proto);
    (void)rt.callFunction(cls, rt.fromObject(made.get()), nullptr, 0, true);
    EXPECT_EQ(made->kind(), net::kLegacyLocalConnectionKind);
    lg::LegacyValue perUser = lg::kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(made.get(), "isPerUser", &perUser));
    EXPECT_EQ(perUser, lg::kLegacyFalse);
    const lg::LegacyValue name = rt.string("_global");
    EXPECT_EQ(rt.callMethod(rt.fromObject(made.get()), "connect", &name, 1), lg::kLegacyTrue);
    EXPECT_EQ(rt.toText(rt.callMethod(rt.fromObject(made.get()), "domain", nullptr, 0)), "www.example.com");
    EXPECT_EQ(names(lc), (std::vector<std::string>{"_global"}));
    EXPECT_EQ(rt.callMethod(rt.fromObject(made.get()), "close", nullptr, 0), lg::kLegacyTrue);
  });
}

TEST_F(LocalConnectionTest, TheScriptClassIsInert) {
  inPlayer(world.player(), [&] {
    ScriptValue cls = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_LocalConnection)));
    EXPECT_FALSE(valueToBoolean(get(cls, "isSupported")));
    ScriptValue lc = make(abc_apilib::kClass_LocalConnection);
    EXPECT_TRUE(isNullValue(get(lc, "client")));
    call(lc, "connect", {s("_x")});
    call(lc, "send", {s("_x"), s("m"), s("a"), s("b")});
    call(lc, "allowDomain", {s("*")});
    call(lc, "close");
    EXPECT_TRUE(isNullValue(get(lc, "domain")));
    set(lc, "isPerUser", booleanToValue(true));
    EXPECT_FALSE(valueToBoolean(get(lc, "isPerUser")));
    ScriptValue client = object();
    set(lc, "client", client);
    EXPECT_EQ(get(lc, "client"), client);
    EXPECT_EQ(net::LocalConnectionManager::managerFor(&world.player(), false, false), nullptr);
  });
}

}  // namespace
}  // namespace qz::test
