// Remote shared objects of the AS1/AS2 layer, reached as its SharedObject
// class reaches them (the dispatcher of native class 2106: creation 205,
// connect 0, send 1, close 3, setFps 5) over AS1/AS2 NetConnections that
// connect to the python application server with its shared-object plug-in.
// Two clients mirror one shared object: the changes a script stores in
// "data" go out as change requests (AMF0, message type 19), the server's
// answers and the other client's changes come back to "onSync" as lists of
// info objects, deletions become remove requests, messages reach the
// handlers of both, status goes to "onStatus" (or, unheard, to the
// connection's), and close releases the server's object.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/events/ApiPlayerTest.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpAppServer.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "display/events/LegacyBridgeObject.h"
#include "storage/sharedobject/LegacyLocalSharedObject.h"
#include "storage/sharedobject/LocalSharedObject.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "storage/sharedobject/RemoteWireFixture.h"

#ifndef QZ_SO_PLUGIN
#error "the test target defines QZ_SO_PLUGIN as the path of tests/net/rtmp/so_plugin.py"
#endif
#ifndef QZ_SOL_TOOL
#error "the test target defines QZ_SOL_TOOL as the path of tests/storage/sharedobject/sol_tool.py"
#endif

namespace qz {
namespace {

namespace lg = legacy;
using test::inPlayer;

// What the native handlers heard, per object they were called on ("A" or
// "B", from the object's member "who").
std::vector<std::string> gHeard;

std::string whoOf(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  lg::LegacyValue who = lg::kLegacyUndefined;
  if (self) rt.getMemberByCString(self, "who", &who);
  return rt.toText(who);
}

std::string memberText(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name) {
  lg::LegacyValue v = lg::kLegacyUndefined;
  if (o) rt.getMemberByCString(o, name, &v);
  return rt.toText(v);
}

// onSync(list): "A sync: code name [was old]; ...".
void heardSync(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* list = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
  std::string line = whoOf(call) + " sync:";
  const int n = list ? int(rt.toNumber([&] {
    lg::LegacyValue l = lg::kLegacyUndefined;
    rt.getMemberByCString(list, "length", &l);
    return l;
  }())) : -1;
  for (int i = 0; i < n; ++i) {
    lg::LegacyValue entry = lg::kLegacyUndefined;
    rt.getMemberByCString(list, std::to_string(i).c_str(), &entry);
    lg::LegacyObject* e = rt.objectOfValue(entry);
    line += (i ? "; " : " ") + memberText(rt, e, "code");
    if (memberText(rt, e, "name") != "undefined") line += " " + memberText(rt, e, "name");
    if (memberText(rt, e, "oldValue") != "undefined") line += " was " + memberText(rt, e, "oldValue");
  }
  gHeard.push_back(line);
}

// onStatus(info) of a shared object or a connection: "A status: code/level".
void heardStatus(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* info = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
  gHeard.push_back(whoOf(call) + " status: " + memberText(rt, info, "code") + "/" + memberText(rt, info, "level"));
}

// draw(args...): "A draw: arg arg".
void heardDraw(lg::LegacyNativeCall* call) {
  std::string line = whoOf(call) + " draw:";
  for (int32_t i = 0; i < call->argc; ++i) line += " " + call->runtime->toText(call->args[i]);
  gHeard.push_back(line);
}

bool heard(const std::string& line) {
  for (const std::string& h : gHeard)
    if (h == line) return true;
  return false;
}

using test::serverMessage;
using test::Wire;

/// An AS1/AS2 connection: AMF0 messages.
struct KeptWire : Wire {
  KeptWire() { encoding = 0; }
};

// close(): the shared object's close, from inside a server's handler.
lg::LegacyObject* gClosing = nullptr;
void closeFromHandler(lg::LegacyNativeCall* call) {
  (void)callLegacyWithContext(*call->runtime, lg::legacyNativeDispatcher(2106), gClosing, nullptr, 3, nullptr, 0);
  gHeard.push_back(whoOf(call) + " hangUp");
}

class LegacyRemoteSharedObjectTest : public test::ApiMessagesTest {
 protected:
  void SetUp() override {
    ApiMessagesTest::SetUp();
    gHeard.clear();
    root_ = ::testing::TempDir() + "legacy-remote-so-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
    world.globals.storageBase = root_ + "/Documents";
  }
  void TearDown() override {
    ApiMessagesTest::TearDown();
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
  }
  SharedObjectRegistry* registry() { return SharedObjectRegistry::of(&world.player()); }
  void deliver(KeptWire& wire, const std::string& json) {
    const std::vector<uint8_t> body = serverMessage(json);
    ASSERT_FALSE(body.empty()) << json;
    registry()->deliverMessage(19, body.data(), body.size(), &wire);
  }
  bool connectOver(lg::LegacyObject* so, KeptWire& wire) {
    return native(so)->connectRemote(std::make_unique<test::WireLink>(&wire), nullptr);
  }
  std::string root_;

  // Runs `body` in the legacy layer as code of web content.
  void inLegacy(const std::function<void(lg::LegacyRuntime&)>& body) {
    inPlayer(world.player(), [&] {
      SecurityContext* web =
          world.player().securityRegistry().contextForUrl("http://games.example.com/play.swf", 8, true);
      CurrentSecurityContextScope scope(&world.player(), web);
      lg::LegacyRuntime& rt = *world.player().legacyRuntime();
      lg::LegacyRuntime::ContextScope context(rt, web);
      lg::LegacyRuntime::EntryScope entry(rt);
      net::installLegacyNetConnectionClass(rt);
      ensureSharedObjectNatives();
      body(rt);
      kept.clear();
    });
  }
  lg::LegacyObject* handlerOf(lg::LegacyRuntime& rt, lg::LegacyNativeDispatcher f) {
    lg::LegacyObject* fn = rt.newObject();
    fn->setNativeFunction(f);
    return fn;
  }
  // A connected AS1/AS2 NetConnection whose onStatus records as `who`.
  lg::LegacyObject* connection(lg::LegacyRuntime& rt, const std::string& url, const char* who) {
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "NetConnection", &cls);
    lg::LegacyObject* nc = rt.newObject();
    kept.emplace_back(nc);
    rt.linkToGlobalClass(nc, "NetConnection");
    rt.callFunction(cls, rt.fromObject(nc), nullptr, 0, true);
    nc->setMemberByCString("who", rt.string(who));
    nc->setMemberByCString("onStatus", rt.fromObject(handlerOf(rt, &heardStatus)));
    const lg::LegacyValue arg = rt.string(url);
    EXPECT_EQ(rt.callMethod(rt.fromObject(nc), "connect", &arg, 1), lg::kLegacyTrue);
    EXPECT_TRUE(until([&] { return heard(std::string(who) + " status: NetConnection.Connect.Success/status"); }));
    return nc;
  }
  // A remote shared object made by method 205, with its handlers, named `who`.
  lg::LegacyObject* sharedObject(lg::LegacyRuntime& rt, const char* name, const std::string& uri, const char* who,
                                 bool withStatus = true, lg::LegacyValue persistence = lg::kLegacyFalse) {
    lg::LegacyObject* so = rt.newObject();
    kept.emplace_back(so);
    lg::LegacyValue args[4] = {rt.fromObject(so), rt.string(name), rt.string(uri), persistence};
    EXPECT_EQ(callLegacyWithContext(rt, lg::legacyNativeDispatcher(2106), nullptr, nullptr, 205, args, 4),
              lg::kLegacyTrue);
    so->setMemberByCString("who", rt.string(who));
    so->setMemberByCString("onSync", rt.fromObject(handlerOf(rt, &heardSync)));
    if (withStatus) so->setMemberByCString("onStatus", rt.fromObject(handlerOf(rt, &heardStatus)));
    so->setMemberByCString("draw", rt.fromObject(handlerOf(rt, &heardDraw)));
    return so;
  }
  lg::LegacyValue invoke(lg::LegacyRuntime& rt, lg::LegacyObject* so, uint32_t index,
                         std::vector<lg::LegacyValue> args = {}) {
    return callLegacyWithContext(rt, lg::legacyNativeDispatcher(2106), so, nullptr, index, args.data(),
                                 int32_t(args.size()));
  }
  static LegacyLocalSharedObject* native(lg::LegacyObject* so) {
    return dynamic_cast<LegacyLocalSharedObject*>(static_cast<LocalSharedObject*>(so->nativeData()));
  }
  static lg::LegacyObject* dataOf(lg::LegacyRuntime& rt, lg::LegacyObject* so) {
    lg::LegacyValue d = lg::kLegacyUndefined;
    rt.getMemberByCString(so, "data", &d);
    return rt.objectOfValue(d);
  }
  // One frame: the network step (connections' messages and status), then
  // the shared objects' service.
  void frame() {
    if (PlayerTickService* service = world.player().tickService(TickService::RtmpTransports)) {
      service->serviceTick(world.player());
    }
    SharedObjectRegistry::of(&world.player())->service(world.player(), false);
  }
  // The server answers on the connections' threads: frames until `done`, within a generous deadline.
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (frame(); !done(); frame()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  std::vector<lg::LegacyObjectRef> kept;
};

TEST_F(LegacyRemoteSharedObjectTest, TwoClientsMirrorOneSharedObjectThroughTheServer) {
  net::test_rtmp::RtmpAppServer::Options options;
  options.plugin = QZ_SO_PLUGIN;
  net::test_rtmp::RtmpAppServer server(options);
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string uri = server.url("so");
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* ncA = connection(rt, uri, "ncA");
    lg::LegacyObject* ncB = connection(rt, uri, "ncB");
    // B has no onStatus of its own: an error status falls to its connection's.
    lg::LegacyObject* a = sharedObject(rt, "board", uri, "A");
    lg::LegacyObject* b = sharedObject(rt, "board", uri, "B", false);
    EXPECT_EQ(invoke(rt, a, 2), lg::kLegacyUndefined) << "not kept on the device: nothing to flush";
    EXPECT_EQ(invoke(rt, a, 0, {rt.fromObject(ncA)}), lg::kLegacyTrue);
    EXPECT_EQ(invoke(rt, b, 0, {rt.fromObject(ncB), rt.string("seat=2")}), lg::kLegacyTrue);
    ASSERT_TRUE(until([&] { return !native(a)->waitingFirstSync() && !native(b)->waitingFirstSync(); }))
        << server.log();
    EXPECT_TRUE(heard("A sync:")) << "the use success alone: an empty list";
    EXPECT_TRUE(server.waitForLog("so board: use version 0 flags 0 type 19")) << server.log();
    EXPECT_TRUE(server.waitForLog("so board: use?seat=2 version 0 flags 0 type 19")) << server.log();

    // A's store is a change sent (forced by a new rate), acknowledged to A and sent on to B.
    lg::LegacyObject* dataA = dataOf(rt, a);
    ASSERT_NE(dataA, nullptr);
    dataA->setMemberByCString("cell", rt.string("x"));
    EXPECT_EQ(native(a)->memberState("cell"), 1);
    EXPECT_TRUE(native(a)->unsentChanges());
    invoke(rt, a, 5, {rt.number(12)});
    EXPECT_EQ(native(a)->memberState("cell"), 2) << "sent, not yet acknowledged";
    ASSERT_TRUE(until([&] { return heard("A sync: success cell") && heard("B sync: change cell"); })) << server.log();
    EXPECT_EQ(native(a)->memberState("cell"), 0);
    EXPECT_FALSE(native(a)->awaitingAck());
    EXPECT_EQ(memberText(rt, dataOf(rt, b), "cell"), "x");
    EXPECT_EQ(native(b)->memberState("cell"), 0) << "the server's value is no change of B's";
    EXPECT_FALSE(native(b)->unsentChanges());
    EXPECT_NE(server.log().find("so board: change cell = s1:x"), std::string::npos) << server.log();

    // An object value: nested members travel as AMF0, and a later store in them is a change of "cell".
    lg::LegacyObject* point = rt.newObject();
    rt.linkToGlobalClass(point, "Object");
    point->setMemberByCString("x", rt.number(3));
    dataOf(rt, b)->setMemberByCString("spot", rt.fromObject(point));
    invoke(rt, b, 5, {rt.number(12)});
    ASSERT_TRUE(until([&] { return heard("B sync: success spot") && heard("A sync: change spot"); })) << server.log();
    EXPECT_NE(server.log().find("so board: change spot = {x=n3}"), std::string::npos) << server.log();
    lg::LegacyObject* spotA = rt.objectOfValue([&] {
      lg::LegacyValue v = lg::kLegacyUndefined;
      rt.getMemberByCString(dataA, "spot", &v);
      return v;
    }());
    ASSERT_NE(spotA, nullptr);
    EXPECT_EQ(memberText(rt, spotA, "x"), "3");
    spotA->setMemberByCString("x", rt.number(4));
    EXPECT_EQ(native(a)->memberState("spot"), 1) << "the nested store marks the member it is reached through";

    // B deletes "cell": the member stays as undefined until the server acknowledges its removal.
    ASSERT_TRUE(dataOf(rt, b)->deleteMember(rt.intern("cell")));
    EXPECT_EQ(native(b)->memberState("cell"), 1);
    EXPECT_NE(dataOf(rt, b)->findMemberExact(rt.intern("cell")), nullptr);
    invoke(rt, b, 5, {rt.number(12)});
    ASSERT_TRUE(until([&] { return heard("B sync: success cell") && heard("A sync: delete cell"); })) << server.log();
    EXPECT_EQ(dataOf(rt, b)->findMemberExact(rt.intern("cell")), nullptr) << "the acknowledged removal";
    EXPECT_EQ(dataA->findMemberExact(rt.intern("cell")), nullptr);
    EXPECT_NE(server.log().find("so board: remove cell"), std::string::npos) << server.log();

    // A message of B reaches the handlers of both; one naming the shared
    // object's own methods (any case) calls nothing.
    const size_t syncsBefore = gHeard.size();
    invoke(rt, b, 1, {rt.string("draw"), rt.string("circle"), rt.number(2)});
    ASSERT_TRUE(until([&] { return heard("A draw: circle 2") && heard("B draw: circle 2"); })) << server.log();
    lg::LegacyValue call[4] = {rt.string("soSend"), lg::kLegacyNull, rt.string("board"), rt.string("ONSYNC")};
    (void)rt.callMethod(rt.fromObject(ncA), "call", call, 4);
    EXPECT_TRUE(server.waitForLog("so board: server sends s6:ONSYNC")) << server.log();
    // The server's status: A's own onStatus; B has none, so the error goes to B's connection.
    lg::LegacyValue status[5] = {rt.string("soStatus"), lg::kLegacyNull, rt.string("board"), rt.string("Board.Full"),
                                 rt.string("error")};
    (void)rt.callMethod(rt.fromObject(ncA), "call", status, 5);
    ASSERT_TRUE(until([&] { return heard("A status: Board.Full/error") && heard("ncB status: Board.Full/error"); }))
        << server.log();
    for (size_t i = syncsBefore; i < gHeard.size(); ++i)
      EXPECT_EQ(gHeard[i].find("sync:"), std::string::npos) << "a refused handler was called: " << gHeard[i];

    // A closes: its changes go first, then the release; it connects to nothing afterwards.
    invoke(rt, a, 3);
    EXPECT_EQ(native(a)->connection(), nullptr);
    EXPECT_TRUE(server.waitForLog("so board: release")) << server.log();
    EXPECT_NE(server.log().find("so board: change spot = {x=n4}"), std::string::npos) << server.log();
    // B's connection closes: its shared object lets go of it, without a release.
    (void)rt.callMethod(rt.fromObject(ncB), "close", nullptr, 0);
    ASSERT_TRUE(until([&] { return native(b)->connection() == nullptr; })) << server.log();
    (void)rt.callMethod(rt.fromObject(ncA), "close", nullptr, 0);
  });
  EXPECT_EQ(server.log().find("so board: release"), server.log().rfind("so board: release")) << "one release only";
}

// The global SharedObject's getRemote, as AS1/AS2 content calls it: the
// shared object is made by the creation method once and found after that,
// its prototype's connect, setFps, send and close reach the server, and a
// refused one (secure, from content that is not https) is null after the
// failure status. getLocal finds or makes a local one the same way.
TEST_F(LegacyRemoteSharedObjectTest, TheGlobalSharedObjectsGetRemoteMakesOneOnceAndItsMethodsReachTheServer) {
  net::test_rtmp::RtmpAppServer::Options options;
  options.plugin = QZ_SO_PLUGIN;
  net::test_rtmp::RtmpAppServer server(options);
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string uri = server.url("so");
  inLegacy([&](lg::LegacyRuntime& rt) {
    installLegacySharedObjectClass(rt);
    lg::LegacyValue cls = lg::kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(rt.global(), "SharedObject", &cls));
    auto classCall = [&](const char* name, std::vector<lg::LegacyValue> args) {
      return rt.callMethod(cls, name, args.data(), int32_t(args.size()));
    };
    auto method = [&](lg::LegacyObject* o, const char* name, std::vector<lg::LegacyValue> args) {
      return rt.callMethod(rt.fromObject(o), name, args.data(), int32_t(args.size()));
    };
    lg::LegacyObject* nc = connection(rt, uri, "nc");
    const lg::LegacyValue made = classCall("getRemote", {rt.string("board"), rt.string(uri)});
    lg::LegacyObject* so = rt.objectOfValue(made);
    ASSERT_NE(so, nullptr);
    kept.emplace_back(so);
    ASSERT_NE(native(so), nullptr);
    EXPECT_EQ(lg::legacyKindName(rt, so), "SharedObject");
    EXPECT_EQ(classCall("getRemote", {rt.string("board"), rt.string(uri)}), made) << "found, not made again";
    so->setMemberByCString("who", rt.string("A"));
    so->setMemberByCString("onSync", rt.fromObject(handlerOf(rt, &heardSync)));
    so->setMemberByCString("draw", rt.fromObject(handlerOf(rt, &heardDraw)));
    EXPECT_EQ(method(so, "connect", {rt.fromObject(nc)}), lg::kLegacyTrue);
    ASSERT_TRUE(until([&] { return !native(so)->waitingFirstSync(); })) << server.log();
    EXPECT_TRUE(server.waitForLog("so board: use version 0 flags 0 type 19")) << server.log();
    dataOf(rt, so)->setMemberByCString("cell", rt.string("x"));
    method(so, "setFps", {rt.number(12)});
    ASSERT_TRUE(until([&] { return heard("A sync: success cell"); })) << server.log();
    EXPECT_NE(server.log().find("so board: change cell = s1:x"), std::string::npos) << server.log();
    method(so, "send", {rt.string("draw"), rt.string("line")});
    ASSERT_TRUE(until([&] { return heard("A draw: line"); })) << server.log();
    method(so, "close", {});
    EXPECT_TRUE(server.waitForLog("so board: release")) << server.log();

    // Refused: null, after the failure status on System.
    lg::LegacyObject* system = rt.newObject();
    kept.emplace_back(system);
    system->setMemberByCString("who", rt.string("System"));
    system->setMemberByCString("onStatus", rt.fromObject(handlerOf(rt, &heardStatus)));
    rt.global()->setMemberByCString("System", rt.fromObject(system));
    EXPECT_EQ(classCall("getRemote", {rt.string("vault"), rt.string(uri), lg::kLegacyFalse, lg::kLegacyTrue}),
              lg::kLegacyNull);
    EXPECT_TRUE(heard("System status: SharedObject.Failed/error"));

    // getLocal: made once, found after.
    const lg::LegacyValue local = classCall("getLocal", {rt.string("prefs")});
    ASSERT_NE(rt.objectOfValue(local), nullptr);
    kept.emplace_back(rt.objectOfValue(local));
    EXPECT_EQ(classCall("getLocal", {rt.string("prefs")}), local);
    EXPECT_FALSE(native(rt.objectOfValue(local))->isRemote());
    (void)rt.callMethod(rt.fromObject(nc), "close", nullptr, 0);
  });
}

// Events before the use success are dropped; a change the server refuses
// comes back as its own value, reported "reject" with the value sent; a
// connection to another server than the shared object's is refused with
// "SharedObject.UriMismatch".
TEST_F(LegacyRemoteSharedObjectTest, EarlyEventsAreDroppedARefusedChangeIsARejectAndAnotherServerIsAMismatch) {
  net::test_rtmp::RtmpAppServer::Options options;
  options.plugin = QZ_SO_PLUGIN;
  net::test_rtmp::RtmpAppServer server(options);
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string uri = server.url("so/soearly/soreject=cell");
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connection(rt, uri, "nc");
    lg::LegacyObject* wrong = sharedObject(rt, "room", server.url("elsewhere"), "W");
    EXPECT_EQ(invoke(rt, wrong, 0, {rt.fromObject(nc)}), lg::kLegacyFalse);
    EXPECT_TRUE(heard("W status: SharedObject.UriMismatch/error"));
    EXPECT_EQ(native(wrong)->connection(), nullptr);

    lg::LegacyObject* so = sharedObject(rt, "room", uri, "A");
    lg::LegacyValue set[5] = {rt.string("soSet"), lg::kLegacyNull, rt.string("room"), rt.string("cell"), rt.number(1)};
    (void)rt.callMethod(rt.fromObject(nc), "call", set, 5);
    EXPECT_TRUE(server.waitForLog("so room: server sets cell = n1")) << server.log();
    EXPECT_EQ(invoke(rt, so, 0, {rt.fromObject(nc)}), lg::kLegacyTrue);
    ASSERT_TRUE(until([&] { return !native(so)->waitingFirstSync(); })) << server.log();
    lg::LegacyObject* data = dataOf(rt, so);
    EXPECT_EQ(data->findMemberExact(rt.intern("early")), nullptr) << "the change before the use success";
    EXPECT_TRUE(heard("A sync: change cell")) << "the server's values after the use success";
    data->setMemberByCString("cell", rt.number(5));
    invoke(rt, so, 5, {rt.number(12)});
    ASSERT_TRUE(until([&] { return heard("A sync: reject cell was 5"); })) << server.log();
    EXPECT_EQ(memberText(rt, data, "cell"), "1") << "the server's value";
    EXPECT_EQ(native(so)->memberState("cell"), 0);
    EXPECT_FALSE(native(so)->awaitingAck());
    (void)rt.callMethod(rt.fromObject(nc), "close", nullptr, 0);
    ASSERT_TRUE(until([&] { return native(so)->connection() == nullptr; })) << server.log();
  });
}

// Without a server: a rate of 0 stops automatic sending, close still sends
// the change and then the release, what was unanswered goes again on the
// next connection, and clear closes first; a close a server's handler asks
// for waits for the next frame.
TEST_F(LegacyRemoteSharedObjectTest, FpsZeroStopsAutomaticSendingCloseSendsThenReleasesAndAHandlersCloseWaits) {
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* so = sharedObject(rt, "room", "rtmp://media.example.com/chat", "A");
    KeptWire wire;
    ASSERT_TRUE(connectOver(so, wire));
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.sent[0].type, 19);
    EXPECT_EQ(wire.shown(0), "room version 0 flags 0 reserved 0\n1 length 0\n");
    deliver(wire, R"({"events": [[11]]})");
    invoke(rt, so, 5, {rt.number(0)});
    dataOf(rt, so)->setMemberByCString("note", rt.string("hello"));
    wire.clock += 1e9;
    frame();
    ASSERT_EQ(wire.sent.size(), 1u) << "only the use request";
    invoke(rt, so, 3);
    ASSERT_EQ(wire.sent.size(), 3u);
    EXPECT_EQ(wire.shown(1), "room version 1 flags 0 reserved 0\n3 note s5:hello\n") << "the server's version";
    EXPECT_EQ(wire.shown(2), "room version 1 flags 0 reserved 0\n2 length 0\n");
    EXPECT_EQ(native(so)->connection(), nullptr);
    EXPECT_TRUE(native(so)->unsentChanges()) << "detached with a change unanswered";
    EXPECT_EQ(native(so)->memberState("note"), 1);
    ASSERT_TRUE(connectOver(so, wire));
    deliver(wire, R"({"version": 2, "events": [[11]]})");
    invoke(rt, so, 6);  // clear: the change left over, the release, an empty data object
    ASSERT_EQ(wire.sent.size(), 6u);
    EXPECT_EQ(wire.shown(4), "room version 2 flags 0 reserved 0\n3 note s5:hello\n");
    EXPECT_EQ(wire.shown(5), "room version 2 flags 0 reserved 0\n2 length 0\n");
    EXPECT_EQ(dataOf(rt, so)->findMemberExact(rt.intern("note")), nullptr);

    // A server's message whose handler closes the shared object: closed at the next frame.
    ASSERT_TRUE(connectOver(so, wire));
    deliver(wire, R"({"version": 3, "events": [[11]]})");
    gClosing = so;
    so->setMemberByCString("hangUp", rt.fromObject(handlerOf(rt, &closeFromHandler)));
    const size_t before = wire.sent.size();
    deliver(wire, R"({"version": 3, "events": [[6, "hangUp"]]})");
    EXPECT_TRUE(heard("A hangUp"));
    EXPECT_TRUE(native(so)->closeRequested());
    EXPECT_NE(native(so)->connection(), nullptr) << "not during the handler";
    frame();
    EXPECT_EQ(native(so)->connection(), nullptr);
    ASSERT_EQ(wire.sent.size(), before + 1);
    EXPECT_EQ(wire.shown(before), "room version 3 flags 0 reserved 0\n2 length 0\n");
    gClosing = nullptr;
  });
}

// One kept on the device as well (a local path as the persistence): the
// server's values are written by flush into the remote file, which the
// reader written apart from ours reads; found again with another
// persistence it says so ("SharedObject.BadPersistence"); one kept only on
// the server has nothing to flush.
TEST_F(LegacyRemoteSharedObjectTest, OneKeptOnTheDeviceWritesTheServersValuesAndAnotherPersistenceIsReported) {
  std::string file;
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* so = sharedObject(rt, "room", "rtmp://media.example.com/chat", "A", true, rt.string("/"));
    EXPECT_TRUE(native(so)->isPersistent());
    KeptWire wire;
    ASSERT_TRUE(connectOver(so, wire));
    EXPECT_EQ(wire.shown(0), "room version 0 flags 3 reserved 0\n1 length 0\n");
    deliver(wire, R"({"flags": 3, "events": [[11], [4, "score", 5]]})");
    EXPECT_TRUE(heard("A sync: change score"));
    EXPECT_EQ(invoke(rt, so, 2), lg::kLegacyTrue);
    file = native(so)->paths().readPath;
    // Asked for again as kept on the server alone: the same shared object, which says it is kept otherwise.
    lg::LegacyValue find[3] = {rt.string("room"), rt.string("rtmp://media.example.com/chat"), lg::kLegacyTrue};
    EXPECT_EQ(callLegacyWithContext(rt, lg::legacyNativeDispatcher(2106), nullptr, nullptr, 203, find, 3),
              rt.fromObject(so));
    EXPECT_TRUE(heard("A status: SharedObject.BadPersistence/error"));
    gHeard.clear();
    lg::LegacyValue again[3] = {rt.string("room"), rt.string("rtmp://media.example.com/chat"), rt.string("/")};
    EXPECT_EQ(callLegacyWithContext(rt, lg::legacyNativeDispatcher(2106), nullptr, nullptr, 203, again, 3),
              rt.fromObject(so));
    EXPECT_TRUE(gHeard.empty()) << "asked as it is kept";
    // One kept on the server alone has nothing to flush, and asked for as kept on the device says so.
    lg::LegacyObject* server = sharedObject(rt, "hall", "rtmp://media.example.com/chat", "S", true, lg::kLegacyTrue);
    EXPECT_FALSE(native(server)->isPersistent());
    EXPECT_EQ(invoke(rt, server, 2), lg::kLegacyUndefined);
    lg::LegacyValue other[3] = {rt.string("hall"), rt.string("rtmp://media.example.com/chat"), rt.string("/")};
    EXPECT_EQ(callLegacyWithContext(rt, lg::legacyNativeDispatcher(2106), nullptr, nullptr, 203, other, 3),
              rt.fromObject(server));
    EXPECT_TRUE(heard("S status: SharedObject.BadPersistence/error"));
    // Not kept on the server at all: another shared object, none open.
    lg::LegacyValue none[3] = {rt.string("hall"), rt.string("rtmp://media.example.com/chat"), lg::kLegacyFalse};
    EXPECT_EQ(callLegacyWithContext(rt, lg::legacyNativeDispatcher(2106), nullptr, nullptr, 203, none, 3),
              lg::kLegacyNull);
  });
  const std::string tail = "/games.example.com/chat/room.sor";
  ASSERT_GT(file.size(), tail.size());
  EXPECT_EQ(file.substr(file.size() - tail.size()), tail) << file;
  const std::string json = test::remoteWireRun("python3 " QZ_SOL_TOOL " dump '" + file + "'");
  EXPECT_NE(json.find("\"name\": \"room\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"score\": [5, 0]"), std::string::npos) << json;
}

}  // namespace
}  // namespace qz
