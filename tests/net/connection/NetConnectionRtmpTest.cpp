// NetConnection to a media server, up to what the connection core sends:
// the "connect" command (read back by tshark from a capture of the wire),
// calls held back until the connect reply reopens the command slot and then
// sent with transaction ids in the connection's object encoding, close while
// connecting, URL completion against the movie's URL, and the AS1/AS2 class
// over the same dispatcher. The server is the python application server on
// the loopback; its log says what it received. Waits are on its log.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/PcapRelay.h"
#include "net/rtmp/RtmpAppServer.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "memory/gc/KeptRef.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "net/socket/PeerProcess.h"
#include "support/LoopbackPort.h"

namespace qz {
namespace {

namespace lg = legacy;
using net::test_rtmp::PcapRelay;
using net::test_rtmp::RtmpAppServer;
using test::inPlayer;

std::string ncRtmpRun(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

class NetConnectionRtmpTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  void TearDown() override {
    deleteConnectionCores();
    ApiMessagesTest::TearDown();
  }
  ScriptValue connection() { return make(abc_apilib::kClass_NetConnection); }
  net::NetConnectionObject* objectOf(ScriptValue nc) { return static_cast<net::NetConnectionObject*>(valueObject(nc)); }
  void record(ScriptValue nc, std::vector<std::string>* heard) {
    call(nc, "addEventListener", {s("netStatus"), listener([this, heard](ScriptValue e) {
           ScriptValue info = get(e, "info");
           heard->push_back(text(get(info, "code")) + "/" + text(get(info, "level")));
         })});
  }
  ScriptValue responder() {
    return make(abc_apilib::kClass_Responder, {listener([](ScriptValue) {}), listener([](ScriptValue) {})});
  }
  /// The connection's stand-in for the connect reply (the frame service's):
  /// the command slot opens and queued calls go.
  void replyArrived(ScriptValue nc) {
    net::ScriptNetConnectionCore* core = objectOf(nc)->connectionCore();
    ASSERT_NE(core, nullptr);
    core->setConnectMessage(nullptr);
  }
};

TEST_F(NetConnectionRtmpTest, TheConnectCommandCarriesTheConnectionsFieldsAsTsharkReadsThem) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string pcap = server.folder() + "/connect.pcap";
  PcapRelay relay(server.port(), pcap);
  ASSERT_GT(relay.port(), 0);
  const std::string uri = "rtmp://127.0.0.1:" + std::to_string(relay.port()) + "/app";
  inside([&] {
    ScriptValue nc = connection();
    set(nc, "proxyType", s("none"));
    call(nc, "connect", {s(uri.c_str()), intToValue(7), s("two")});
    // The transport reads the proxy mode from the object the core is bound to.
    lg::LegacyObject* bound = objectOf(nc)->legacyObject();
    lg::LegacyValue proxy = lg::kLegacyUndefined;
    ASSERT_TRUE(bound->runtime().getMemberByCString(bound, "proxyType", &proxy));
    EXPECT_EQ(bound->runtime().toText(proxy), "none");
    EXPECT_EQ(text(get(nc, "uri")), uri);
    EXPECT_FALSE(valueToBoolean(get(nc, "connected"))) << "connecting until the reply";
    ASSERT_TRUE(server.waitForLog(
        "connect app=app members=app,pryleVer,swfUrl,tcUrl,vqad,capabilities,audioCodecs,videoCodecs,videoFunction,"
        "pageUrl,objectEncoding objectEncoding=n3 extra=n7;s3:two"))
        << server.log();
    ASSERT_TRUE(server.waitForLog("accepts with objectEncoding 3"));
    call(nc, "close");
  });
  relay.finish();
  const std::string fields = ncRtmpRun("tshark -o rtmpt.max_packet_size:1048576 -r '" + pcap +
                                       "' -Y 'amf.string == \"connect\"' -V 2>/dev/null");
  const std::vector<std::string> expected = {
      "String: connect",         "Number: 1",
      "Property 'app' String 'app'", "Property 'pryleVer' String 'RID 51,1,3,6'",
      "Property 'swfUrl' String 'app:/main.swf'", "Property 'tcUrl' String '" + uri + "'",
      "Property 'vqad' Boolean false", "Property 'capabilities' Number 232",
      "Property 'audioCodecs' Number 2551", "Property 'videoCodecs' Number 124",
      "Property 'videoFunction' Number 1", "Property 'objectEncoding' Number 3",
      "Number: 7",               "String: two"};
  size_t at = 0;
  for (const std::string& line : expected) {
    size_t found = fields.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << fields;
    if (found != std::string::npos) at = found + line.size();
  }
}

TEST_F(NetConnectionRtmpTest, CallsWaitForTheReplyThenCarryTransactionIdsInTheObjectEncoding) {
  struct Row {
    uint32_t encoding;
    int type;
  };
  for (const Row row : {Row{3, 17}, Row{0, 20}}) {
    SCOPED_TRACE(row.encoding);
    RtmpAppServer server;
    ASSERT_TRUE(server.ready()) << server.startLog();
    inside([&] {
      ScriptValue nc = connection();
      set(nc, "objectEncoding", intToValue(int32_t(row.encoding)));
      call(nc, "connect", {s(server.url().c_str())});
      // Sent before the reply: held behind the connect command.
      call(nc, "call", {s("echo"), responder(), s("first")});
      ASSERT_TRUE(server.waitForLog("accepts with objectEncoding " + std::to_string(row.encoding))) << server.log();
      EXPECT_EQ(server.log().find("command echo"), std::string::npos) << "a call went before the connect reply";
      replyArrived(nc);
      call(nc, "call", {s("echo"), responder(), s("second")});
      call(nc, "call", {s("echo"), kNullObjectValue, s("third")});
      const std::string type = " type " + std::to_string(row.type) + " ";
      EXPECT_TRUE(server.waitForLog("command echo id 2" + type + "stream 0 args s5:first")) << server.log();
      EXPECT_TRUE(server.waitForLog("command echo id 3" + type + "stream 0 args s6:second")) << server.log();
      EXPECT_TRUE(server.waitForLog("command echo id 0" + type + "stream 0 args s5:third")) << server.log();
      EXPECT_EQ(server.log().find("AMF3 command without its leading 0"), std::string::npos);
      call(nc, "close");
    });
  }
}

TEST_F(NetConnectionRtmpTest, CloseWhileConnectingReportsClosedOnceAndForgetsTheUri) {
  RtmpAppServer server(RtmpAppServer::Options{{"silent"}, "", "", 3});
  ASSERT_TRUE(server.ready()) << server.startLog();
  inside([&] {
    ScriptValue nc = connection();
    std::vector<std::string> heard;
    record(nc, &heard);
    call(nc, "connect", {s(server.url().c_str())});
    ASSERT_TRUE(server.waitForLog("leaves the connect unanswered")) << server.log();
    call(nc, "close");
    EXPECT_EQ(heard, (std::vector<std::string>{"NetConnection.Connect.Closed/status"}));
    EXPECT_TRUE(isNullOrUndefined(get(nc, "uri")));
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
    call(nc, "close");
    EXPECT_EQ(heard.size(), 1u) << "a second close finds no connection";
  });
}

TEST_F(NetConnectionRtmpTest, AHostlessUrlWithAPortConnectsToTheMoviesHost) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string hostless = "rtmp::" + std::to_string(server.port()) + "/hostless";
  inside(
      [&] {
        ScriptValue nc = connection();
        call(nc, "connect", {s(hostless.c_str())});
        EXPECT_TRUE(server.waitForLog("connect app=hostless ")) << server.log();
        EXPECT_EQ(text(get(nc, "uri")), hostless) << "the text as given";
        call(nc, "close");
        // The relative form cannot name a server.
        ScriptValue relative = connection();
        EXPECT_EQ(thrown([&] { call(relative, "connect", {s("rtmp:app")}); }),
                  "Error #2004: One of the parameters is invalid.");
      },
      "http://127.0.0.1/movies/main.swf");
}

TEST_F(NetConnectionRtmpTest, TheUnloadOfTheConnectingContentClosesItsConnections) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  const char* movie = "http://127.0.0.1/loaded/child.swf";
  inside(
      [&] {
        SecurityContext* child = world.player().securityRegistry().contextForUrl(movie, 30, true);
        ScriptValue remote = connection();
        ScriptValue local = connection();
        ScriptValue gateway = connection();
        std::vector<std::string> heard;
        record(remote, &heard);
        record(local, &heard);
        record(gateway, &heard);
        call(remote, "connect", {s(server.url().c_str())});
        call(local, "connect", {kNullObjectValue});
        call(gateway, "connect", {s("http://127.0.0.1/gateway")});
        ASSERT_TRUE(server.waitForLog("connect app=app ")) << server.log();
        heard.clear();
        world.player().stopPlatformObjects(child);
        // The gateway's connection reports its own end after the connection's.
        EXPECT_EQ(heard, (std::vector<std::string>{"NetConnection.Connect.Closed/status",
                                                    "NetConnection.Connect.Closed/status",
                                                    "NetConnection.Connect.Closed/status", "/status"}));
        EXPECT_TRUE(isNullOrUndefined(get(remote, "uri")));
        EXPECT_FALSE(valueToBoolean(get(local, "connected")));
        EXPECT_TRUE(isNullOrUndefined(get(gateway, "uri")));
        EXPECT_EQ(objectOf(remote)->connectionCore(), nullptr) << "the core let go of the object";
      },
      movie);
}

// The code that connected returns, and later frames serve the connection:
// whether or not script still references the object, its connect is
// answered and it stays connected until it is closed. (The end of an entry
// releases nothing of the calling content: a connection the test keeps
// lives on as well.)
TEST_F(NetConnectionRtmpTest, AConnectionLivesOnAfterTheCodeThatConnectedReturned) {
  for (const bool keptByScript : {true, false}) {
    SCOPED_TRACE(keptByScript ? "kept by script" : "referenced by nothing");
    RtmpAppServer server;
    ASSERT_TRUE(server.ready()) << server.startLog();
    std::vector<std::string> heard;
    std::unique_ptr<KeptRef<ScriptObject>> kept;
    inside([&] {
      ScriptValue nc = connection();
      record(nc, &heard);
      call(nc, "connect", {s(server.url().c_str())});
      if (keptByScript) kept = std::make_unique<KeptRef<ScriptObject>>(core->gc(), valueObject(nc));
    });
    const auto gone = [&] { return net::netConnectionState(&world.player()).cores == nullptr; };
    inside([&] { ASSERT_TRUE(netStepUntil([&] { return !heard.empty() || gone(); })) << server.log(); });
    EXPECT_EQ(heard, (std::vector<std::string>{"NetConnection.Connect.Success/status"})) << server.log();
    inside([&] {
      net::NetConnectionCore* cores = net::netConnectionState(&world.player()).cores;
      ASSERT_NE(cores, nullptr) << "the connection's core went";
      ASSERT_NE(cores->scriptObject(), nullptr);
      ScriptValue nc = objectToValue(cores->scriptObject());
      EXPECT_TRUE(valueToBoolean(get(nc, "connected")));
      call(nc, "close");
      kept.reset();
    });
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "NetConnection.Connect.Closed/status");
    deleteConnectionCores();
  }
}

// A transport whose first receive waits for the test, then brings the
// server's S0 and S1, and whose next receive ends the stream.
class HeldTransport final : public net::RtmpByteTransport {
 public:
  int32_t receive(uint8_t* destination, int32_t maximum) override {
    std::unique_lock<std::mutex> hold(lock_);
    if (given_) return -1;
    changed_.wait(hold, [&] { return released_; });
    given_ = true;
    const int32_t n = std::min<int32_t>(maximum, 1 + 1536);
    std::memset(destination, 0, size_t(n));
    destination[0] = 3;
    return n;
  }
  int32_t send(const uint8_t*, int32_t count) override { return count; }
  void abort() override {
    std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    changed_.notify_all();
  }
  void close() override {}
  void release() {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
  }
  void waitForAbort() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return aborted_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = false, given_ = false, aborted_ = false;
};

TEST_F(NetConnectionRtmpTest, ACoreDeletedBeforeItsConnectionsThreadsEndIsNoLongerReached) {
  inPlayer(world.player(), [&] {
    auto* core = new net::NetConnectionCore(&world.player(), nullptr);
    core->makeConnection();
    auto transport = std::make_unique<HeldTransport>();
    HeldTransport* held = transport.get();
    ASSERT_TRUE(core->connection()->startWith(std::move(transport), 4096));
    // The player's list of stopping connections keeps the connection; the core goes now.
    delete core;
    held->waitForAbort();
    // The server's handshake arrives after the core went: the threads answer it without reaching the core.
    held->release();
    net::forgetNetConnectionState(&world.player());
  });
}

// ---- The AS1/AS2 class over the same dispatcher ---------------------------------------------------------------------

std::vector<std::string> gNcStatus;

void ncHeardStatus(lg::LegacyNativeCall* call) {
  lg::LegacyObject* info = call->argc > 0 ? call->runtime->objectOfValue(call->args[0]) : nullptr;
  lg::LegacyValue code = lg::kLegacyUndefined, level = lg::kLegacyUndefined;
  if (info) {
    call->runtime->getMemberByCString(info, "code", &code);
    call->runtime->getMemberByCString(info, "level", &level);
  }
  gNcStatus.push_back(call->runtime->toText(code) + "/" + call->runtime->toText(level));
}

Player* gNcListPlayer = nullptr;
std::vector<bool> gNcListEmptyInHandler;

/// Records whether the player's list holds no core bound to the object the status is raised on.
void ncHeardStatusAndList(lg::LegacyNativeCall* call) {
  ncHeardStatus(call);
  lg::LegacyObject* self = call->runtime->objectOfValue(call->thisValue);
  bool none = true;
  for (net::NetConnectionCore* c = net::netConnectionState(gNcListPlayer).cores; c; c = c->next())
    if (c->boundObject() == self) none = false;
  gNcListEmptyInHandler.push_back(none);
}

class LegacyNetConnectionTest : public NetConnectionRtmpTest {
 protected:
  void SetUp() override {
    NetConnectionRtmpTest::SetUp();
    gNcStatus.clear();
  }
  void inLegacy(const std::function<void(lg::LegacyRuntime&)>& body) {
    inside([&] {
      lg::LegacyRuntime* rt = world.player().legacyRuntime();
      ASSERT_NE(rt, nullptr);
      SecurityContext* context = world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true);
      lg::LegacyRuntime::ContextScope scope(*rt, context);
      lg::LegacyRuntime::EntryScope entry(*rt);
      net::installLegacyNetConnectionClass(*rt);
      body(*rt);
    });
  }
  lg::LegacyObject* netConnection(lg::LegacyRuntime& rt) {
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "NetConnection", &cls);
    lg::LegacyObject* o = rt.newObject();
    kept.emplace_back(o);
    rt.linkToGlobalClass(o, "NetConnection");
    rt.callFunction(cls, rt.fromObject(o), nullptr, 0, true);
    lg::LegacyObject* f = rt.newObject();
    f->setNativeFunction(&ncHeardStatus);
    o->setMemberByCString("onStatus", rt.fromObject(f));
    return o;
  }
  lg::LegacyValue method(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name,
                         std::vector<lg::LegacyValue> args) {
    return rt.callMethod(rt.fromObject(o), name, args.data(), int32_t(args.size()));
  }
  std::string member(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name) {
    lg::LegacyValue v = lg::kLegacyUndefined;
    rt.getMemberByCString(o, name, &v);
    return rt.toText(v);
  }
  std::vector<lg::LegacyObjectRef> kept;
};

TEST_F(LegacyNetConnectionTest, ANullCommandConnectsLocallyBeforeConnectReturns) {
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = netConnection(rt);
    ASSERT_NE(nc, nullptr);
    EXPECT_TRUE(net::isNetConnectionObject(nc));
    EXPECT_EQ(member(rt, nc, "contentType"), "application/x-xkd");
    EXPECT_EQ(method(rt, nc, "connect", {lg::kLegacyNull}), lg::kLegacyTrue);
    EXPECT_EQ(gNcStatus, (std::vector<std::string>{"NetConnection.Connect.Success/status"}));
    EXPECT_EQ(member(rt, nc, "isConnected"), "true");
    EXPECT_EQ(member(rt, nc, "uri"), "null");
    // A local connection has no server: a call does nothing.
    method(rt, nc, "call", {rt.string("echo"), lg::kLegacyNull});
    method(rt, nc, "close", {});
    EXPECT_EQ(gNcStatus.back(), "NetConnection.Connect.Closed/status");
    EXPECT_EQ(member(rt, nc, "uri"), "undefined");
    kept.clear();
  });
}

TEST_F(LegacyNetConnectionTest, RtmpConnectsSendAnAmf0ConnectAndEncryptedFormsFail) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = netConnection(rt);
    ASSERT_NE(nc, nullptr);
    EXPECT_EQ(method(rt, nc, "connect", {rt.string(server.url("legacy")), rt.number(5)}), lg::kLegacyTrue);
    EXPECT_TRUE(gNcStatus.empty()) << "nothing raised while connecting";
    EXPECT_TRUE(server.waitForLog(
        "connect app=legacy members=app,pryleVer,swfUrl,tcUrl,vqad,capabilities,audioCodecs,videoCodecs,"
        "videoFunction,pageUrl objectEncoding=n0 extra=n5"))
        << server.log();
    // A second connect closes the first, then connects again.
    EXPECT_EQ(method(rt, nc, "connect", {rt.string(server.url("again"))}), lg::kLegacyTrue);
    EXPECT_EQ(gNcStatus, (std::vector<std::string>{"NetConnection.Connect.Closed/status"}));
    EXPECT_TRUE(server.waitForLog("connect app=again ")) << server.log();
    method(rt, nc, "close", {});
    gNcStatus.clear();

    // Content of SWF 8 and later may not use the encrypted forms, in any case.
    lg::LegacyObject* refused = netConnection(rt);
    EXPECT_EQ(method(rt, refused, "connect", {rt.string("RTMPE://127.0.0.1/app")}), lg::kLegacyFalse);
    EXPECT_EQ(gNcStatus, (std::vector<std::string>{"NetConnection.Connect.Failed/error"}));
    // The refusal's event comes through a core of its own that no frame service may meet.
    gNcListPlayer = &world.player();
    gNcListEmptyInHandler.clear();
    lg::LegacyObject* watched = netConnection(rt);
    lg::LegacyObject* f = rt.newObject();
    f->setNativeFunction(&ncHeardStatusAndList);
    watched->setMemberByCString("onStatus", rt.fromObject(f));
    EXPECT_EQ(method(rt, watched, "connect", {rt.string("rtmpte://127.0.0.1/app")}), lg::kLegacyFalse);
    EXPECT_EQ(gNcListEmptyInHandler, std::vector<bool>{true});
    gNcStatus.resize(1);
    // The relative form fails as well, with the event.
    EXPECT_EQ(method(rt, refused, "connect", {rt.string("rtmp:app")}), lg::kLegacyFalse);
    EXPECT_EQ(gNcStatus.size(), 2u);
    EXPECT_EQ(gNcStatus.back(), "NetConnection.Connect.Failed/error");
    kept.clear();
  });
}

TEST_F(LegacyNetConnectionTest, ADiscoveredProxyCarriesTheConnectionAndItsConnectCommandSaysSo) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string pcap = server.folder() + "/proxy.pcap";
  PcapRelay relay(server.port(), pcap);
  ASSERT_GT(relay.port(), 0);
  // The proxy the answerer names is the relay in front of the server.
  const uint16_t answerPort = test::freeLoopbackPort();
  const std::string answer = "good:tag=vqadresp;proxyinfo=127.0.0.1:" + std::to_string(relay.port()) + ";affinity=1";
  test::PeerProcess answerer({"/usr/bin/python3", QZ_VQAD_ANSWERER, "--port", std::to_string(answerPort), "--log",
                              server.folder() + "/answerer.log", "--answer", answer},
                             "listening", 30000);
  ASSERT_TRUE(answerer.ready()) << answerer.log();
  net::NetConnectionCore::setDiscoveryTargets("127.0.0.1", "");
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = netConnection(rt);
    ASSERT_NE(nc, nullptr);
    nc->setMemberByCString("vqadZone", rt.number(5));
    nc->setMemberByCString("vqadPort", rt.number(answerPort));
    nc->setMemberByCString("vqadWait", rt.number(500));
    // Nothing listens at the host itself: only the proxy can carry the connection.
    const uint16_t nobody = test::freeLoopbackPort();
    EXPECT_EQ(method(rt, nc, "connect", {rt.string("rtmp://127.0.0.2:" + std::to_string(nobody) + "/viaproxy")}),
              lg::kLegacyTrue);
    EXPECT_TRUE(server.waitForLog("connect app=viaproxy ")) << server.log();
    method(rt, nc, "close", {});
    kept.clear();
  });
  net::NetConnectionCore::setDiscoveryTargets("", "");
  relay.finish();
  const std::string decoded = ncRtmpRun("tshark -o rtmpt.max_packet_size:1048576 -r '" + pcap +
                                        "' -Y 'amf.string == \"connect\"' -V 2>/dev/null");
  EXPECT_NE(decoded.find("Property 'vqad' Boolean true"), std::string::npos) << decoded;
}

}  // namespace
}  // namespace qz
