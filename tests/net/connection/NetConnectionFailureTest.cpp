// How an ActionScript 3 NetConnection to a media server fails, seen from
// script with the player's network step running: nothing listening at the
// port, a server that never answers the handshake (the script's own Timer on
// the virtual clock gives up), a connect the application rejects, a URL that
// names no server, and a server sending bytes no peer may send, before the
// connect reply or after it. Each row ends with a status the script can act
// on, the core gone and the server seeing our end close; then the same
// object connects again and succeeds. The server is the python application
// server with its hostile cues.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/NetConnectionService.h"
#include "net/rtmp/RtmpAppServer.h"
#include "net/rtmp/RtmpChunkStream.h"
#include "net/rtmp/RtmpConnection.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/Player.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/PlayerHooks.h"
#include "player/PlayerTimers.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/LoopbackPort.h"
#include "support/player/TestPlayer.h"

namespace qz::net::failure_test {

using test_rtmp::RtmpAppServer;

const std::string kSuccess = "NetConnection.Connect.Success/status/Connection succeeded.";
const std::string kFailed = "NetConnection.Connect.Failed/error";
const std::string kClosed = "NetConnection.Connect.Closed/status";

class NetConnectionFailureTest : public test_rtmp::RtmpPlayerTest {
 protected:
  Player& player() { return world.player(); }
  ScriptValue connection() {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    recordStatusLines(nc, &heard);
    return nc;
  }
  void tick() { netStep(); }
  bool tickUntil(const std::function<bool()>& done) { return netStepUntil(done); }
  /// Frames until the server's session ended (our end closed, or reset when unread bytes went with it).
  bool tickUntilSessionEnded(const RtmpAppServer& server) {
    return tickUntil([&] {
      const std::string log = server.log();
      return log.find("conn 1: ended") != std::string::npos ||
             log.find("conn 1: closed by the client after the server") != std::string::npos;
    });
  }
  NetConnectionObject* objectOf(ScriptValue nc) { return static_cast<NetConnectionObject*>(valueObject(nc)); }
  /// Waits, no frame running, until the reader of the object's connection stopped; why it did.
  RtmpChunkError readerStopped(ScriptValue nc) {
    ScriptNetConnectionCore* core = objectOf(nc)->connectionCore();
    RtmpConnection* link = core ? core->connection() : nullptr;
    if (!link) return RtmpChunkError::kNone;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (link->readerError() == RtmpChunkError::kNone && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return link->readerError();
  }
  bool noCores() { return netConnectionState(&player()).cores == nullptr; }
  /// The object connects again to a server that accepts, and is connected.
  void reconnect(ScriptValue nc, const RtmpAppServer& good) {
    heard.clear();
    call(nc, "connect", {s(good.url("app").c_str())});
    ASSERT_TRUE(tickUntil([&] { return !heard.empty(); })) << good.log();
    EXPECT_EQ(heard, std::vector<std::string>{kSuccess});
    EXPECT_TRUE(valueToBoolean(get(nc, "connected")));
    call(nc, "close");
    EXPECT_EQ(heard.back(), kClosed);
    ASSERT_TRUE(tickUntil([&] { return noCores(); }));
  }
  std::vector<std::string> heard;
};

// ---- the connect fails ----

struct FailureRow {
  const char* name;
  /// The server's app path, or "refused" for a port nothing listens at.
  const char* app;
  std::vector<std::string> expected;
  /// Why our reader stops (kNone: not checked).
  RtmpChunkError error = RtmpChunkError::kNone;
};

class NetConnectionConnectFailureTest : public NetConnectionFailureTest,
                                        public ::testing::WithParamInterface<FailureRow> {};

TEST_P(NetConnectionConnectFailureTest, TheConnectFailsWithItsStatusAndTheSameObjectThenConnects) {
  const FailureRow& row = GetParam();
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  const bool refused = std::string(row.app) == "refused";
  const std::string url = refused ? "rtmp://127.0.0.1:" + std::to_string(::qz::test::freeLoopbackPort()) + "/app"
                                  : server.url(row.app);
  inside([&] {
    ScriptValue nc = connection();
    call(nc, "connect", {s(url.c_str())});
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
    if (row.error != RtmpChunkError::kNone) {
      const RtmpChunkError error = readerStopped(nc);
      EXPECT_EQ(error, row.error) << rtmpChunkErrorText(error);
    }
    ASSERT_TRUE(tickUntil([&] { return noCores(); })) << server.log();
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(heard, row.expected) << server.log();
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
    if (!refused) {
      EXPECT_TRUE(tickUntilSessionEnded(server)) << server.log();
    }
    reconnect(nc, server);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NetConnectionConnectFailureTest,
    ::testing::Values(
        FailureRow{"refused", "refused", {kFailed}},
        FailureRow{"rejected", "app/reject",
                   {"NetConnection.Connect.Rejected/error/Connection rejected.", kFailed}},
        FailureRow{"chunkzero", "app/hostile=chunkzero", {kFailed}, RtmpChunkError::kBadChunkSize},
        FailureRow{"chunkhuge", "app/hostile=chunkhuge", {kFailed}, RtmpChunkError::kBadChunkSize},
        FailureRow{"badcontrol", "app/hostile=badcontrol", {kFailed}, RtmpChunkError::kUnknownControl},
        FailureRow{"toolong", "app/hostile=toolong", {kFailed}, RtmpChunkError::kPayloadTooLong},
        FailureRow{"manyopen", "app/hostile=manyopen", {kFailed}, RtmpChunkError::kTooMuchPending},
        FailureRow{"cut", "app/hostile=cut", {kFailed}, RtmpChunkError::kMessageCut},
        FailureRow{"garbage", "app/hostile=garbage", {kFailed}}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// ---- the server turns hostile after the connect succeeded ----

class NetConnectionHostileServerTest : public NetConnectionFailureTest,
                                       public ::testing::WithParamInterface<FailureRow> {};

TEST_P(NetConnectionHostileServerTest, HostileBytesAfterSuccessCloseTheConnectionAndTheObjectConnectsAgain) {
  const FailureRow& row = GetParam();
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inside([&] {
    ScriptValue nc = connection();
    call(nc, "connect", {s(server.url("app").c_str())});
    ASSERT_TRUE(tickUntil([&] { return !heard.empty(); })) << server.log();
    ASSERT_EQ(heard, std::vector<std::string>{kSuccess});
    // Calls still waiting for their answers when the connection ends: the hostile one itself, and one after it.
    int answers = 0;
    ScriptValue responder = make(abc_apilib::kClass_Responder,
                                 {listener([&](ScriptValue) { ++answers; }), listener([&](ScriptValue) { ++answers; })});
    call(nc, "call", {s("hostile"), responder, s(row.app)});
    ASSERT_TRUE(server.waitForLog("sends hostile " + std::string(row.app))) << server.log();
    call(nc, "call", {s("echo"), responder, s("late")});
    if (row.error != RtmpChunkError::kNone) {
      const RtmpChunkError error = readerStopped(nc);
      EXPECT_EQ(error, row.error) << rtmpChunkErrorText(error);
    }
    ASSERT_TRUE(tickUntil([&] { return noCores(); })) << server.log();
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(heard, row.expected) << server.log();
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
    EXPECT_TRUE(tickUntilSessionEnded(server)) << server.log();
    reconnect(nc, server);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NetConnectionHostileServerTest,
    ::testing::Values(FailureRow{"chunkzero", "chunkzero", {kSuccess, kClosed}, RtmpChunkError::kBadChunkSize},
                      FailureRow{"chunkhuge", "chunkhuge", {kSuccess, kClosed}, RtmpChunkError::kBadChunkSize},
                      FailureRow{"badcontrol", "badcontrol", {kSuccess, kClosed}, RtmpChunkError::kUnknownControl},
                      FailureRow{"toolong", "toolong", {kSuccess, kClosed}, RtmpChunkError::kPayloadTooLong},
                      FailureRow{"manyopen", "manyopen", {kSuccess, kClosed}, RtmpChunkError::kTooMuchPending},
                      FailureRow{"cut", "cut", {kSuccess, kClosed}, RtmpChunkError::kMessageCut},
                      FailureRow{"garbage", "garbage", {kSuccess, kClosed}}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

struct SurvivedRow {
  const char* name;
  const char* method;
  ScriptValue (*argument)(NetConnectionFailureTest&);
};

class NetConnectionSurvivedTest : public NetConnectionFailureTest, public ::testing::WithParamInterface<SurvivedRow> {};

// What a peer may send, however odd, leaves the connection up: the next call is answered.
TEST_P(NetConnectionSurvivedTest, TheConnectionStillAnswersAfterIt) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inside([&] {
    ScriptValue nc = connection();
    call(nc, "connect", {s(server.url("app").c_str())});
    ASSERT_TRUE(tickUntil([&] { return !heard.empty(); })) << server.log();
    call(nc, "call", {s(GetParam().method), kNullObjectValue, GetParam().argument(*this)});
    std::string got;
    ScriptValue responder =
        make(abc_apilib::kClass_Responder, {listener([&](ScriptValue v) { got = text(v); }), kNullObjectValue});
    call(nc, "call", {s("echo"), responder, s("after")});
    ASSERT_TRUE(tickUntil([&] { return !got.empty(); })) << server.log();
    EXPECT_EQ(got, "after");
    EXPECT_EQ(heard, std::vector<std::string>{kSuccess});
    EXPECT_TRUE(valueToBoolean(get(nc, "connected")));
    call(nc, "close");
    EXPECT_TRUE(tickUntilSessionEnded(server)) << server.log();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NetConnectionSurvivedTest,
    ::testing::Values(
        // A well-framed command whose values are cut inside an object is skipped.
        SurvivedRow{"badamf", "hostile", [](NetConnectionFailureTest& t) { return t.s("badamf"); }},
        // Chunk streams begun by shorter headers start from an empty image.
        SurvivedRow{"fresh3", "hostile", [](NetConnectionFailureTest& t) { return t.s("fresh3"); }},
        SurvivedRow{"fresh1", "hostile", [](NetConnectionFailureTest& t) { return t.s("fresh1"); }},
        // Counts and lengths claiming more than the message holds are not taken at their word.
        SurvivedRow{"hugecount0", "hostile", [](NetConnectionFailureTest& t) { return t.s("hugecount0"); }},
        SurvivedRow{"hugestring0", "hostile", [](NetConnectionFailureTest& t) { return t.s("hugestring0"); }},
        SurvivedRow{"hugecount3", "hostile", [](NetConnectionFailureTest& t) { return t.s("hugecount3"); }},
        SurvivedRow{"hugestring3", "hostile", [](NetConnectionFailureTest& t) { return t.s("hugestring3"); }},
        SurvivedRow{"hugebytes3", "hostile", [](NetConnectionFailureTest& t) { return t.s("hugebytes3"); }},
        // Values nested past what a decoder follows are cut there, not followed down the stack.
        SurvivedRow{"deepamf0", "hostile", [](NetConnectionFailureTest& t) { return t.s("deepamf0"); }},
        SurvivedRow{"deepamf3", "hostile", [](NetConnectionFailureTest& t) { return t.s("deepamf3"); }},
        // The largest chunk size a peer may set: the echo's answer comes in one chunk of it.
        SurvivedRow{"chunkmax", "chunkSize",
                    [](NetConnectionFailureTest& t) { return doubleToValue(t.core, 2147483647.0); }}),
    [](const ::testing::TestParamInfo<SurvivedRow>& info) { return std::string(info.param.name); });

// ---- a server that never answers the handshake; a URL that names no server ----

TEST_F(NetConnectionFailureTest, TheScriptsTimerGivesUpOnAStalledHandshakeWithClosedAndTheObjectConnectsAgain) {
  RtmpAppServer stalled(RtmpAppServer::Options{{"stallhandshake"}, "", "", 3});
  RtmpAppServer good;
  ASSERT_TRUE(stalled.ready()) << stalled.startLog();
  ASSERT_TRUE(good.ready()) << good.startLog();
  world.player().clock = 1000;
  inside([&] {
    ScriptValue nc = connection();
    call(nc, "connect", {s(stalled.url("app").c_str())});
    ASSERT_TRUE(stalled.waitForLog("stalls the handshake")) << stalled.log();
    // What content does when a connect takes too long: its own timer closes the connection.
    ScriptValue timer = make(abc_apilib::kClass_Timer, {doubleToValue(core, 5000), intToValue(1)});
    call(timer, "addEventListener", {s("timer"), listener([&](ScriptValue) { call(nc, "close"); })});
    call(timer, "start");
    for (int64_t until = world.player().clock + 4990; world.player().clock < until;) {
      world.player().clock += 10;
      player().intervalTimers().runTimers(player());
      tick();
    }
    EXPECT_TRUE(heard.empty()) << "the connection waits on the handshake: " << ::testing::PrintToString(heard);
    world.player().clock += 20;
    player().intervalTimers().runTimers(player());
    EXPECT_EQ(heard, std::vector<std::string>{kClosed});
    EXPECT_TRUE(isNullOrUndefined(get(nc, "uri")));
    ASSERT_TRUE(tickUntil([&] { return noCores(); }));
    EXPECT_TRUE(tickUntilSessionEnded(stalled)) << stalled.log();
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(heard, std::vector<std::string>{kClosed}) << "the stopped connection raises nothing more";
    reconnect(nc, good);
  });
}

TEST_F(NetConnectionFailureTest, RefusedUrlsThrowAndTheObjectThenConnects) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inside([&] {
    ScriptValue nc = connection();
    EXPECT_EQ(thrown([&] { call(nc, "connect", {s("rtmp:app")}); }), "Error #2004: One of the parameters is invalid.");
    EXPECT_TRUE(heard.empty()) << "the URL fails before any connection is made";
    // An encrypted form this content may not use fails at the dispatcher, which raises the event first.
    EXPECT_EQ(thrown([&] { call(nc, "connect", {s("rtmpe://127.0.0.1/app")}); }),
              "Error #2129: Connection to rtmpe://127.0.0.1/app failed.");
    EXPECT_EQ(heard, std::vector<std::string>{kFailed});
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
    reconnect(nc, server);
  });
}

}  // namespace qz::net::failure_test

// ---- a new connect while the old connection's end is not yet reported ----

namespace qz::net::failure_test {

TEST_F(NetConnectionFailureTest, AConnectBeforeTheHostileEndIsReportedClosesTheOldOnceAndConnects) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inside([&] {
    ScriptValue nc = connection();
    call(nc, "connect", {s(server.url("app").c_str())});
    ASSERT_TRUE(tickUntil([&] { return !heard.empty(); })) << server.log();
    call(nc, "call", {s("hostile"), kNullObjectValue, s("chunkzero")});
    ASSERT_EQ(readerStopped(nc), RtmpChunkError::kBadChunkSize);
    // No frame ran since: the object still counts as connected.
    call(nc, "connect", {s(server.url("again").c_str())});
    ASSERT_TRUE(tickUntil([&] { return heard.size() >= 3; })) << server.log();
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(heard, (std::vector<std::string>{kSuccess, kClosed, kSuccess}));
    EXPECT_TRUE(valueToBoolean(get(nc, "connected")));
    call(nc, "close");
  });
}

}  // namespace qz::net::failure_test

// ---- ends that must not hang ----

namespace qz::net::failure_test {

TEST_F(NetConnectionFailureTest, APeerBandwidthOfZeroHoldsEverySendYetCloseEndsTheConnection) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inside([&] {
    ScriptValue nc = connection();
    call(nc, "connect", {s(server.url("app").c_str())});
    ASSERT_TRUE(tickUntil([&] { return !heard.empty(); })) << server.log();
    call(nc, "call", {s("peerBandwidth"), kNullObjectValue, intToValue(0), intToValue(0)});
    ASSERT_TRUE(server.waitForLog("command peerBandwidth")) << server.log();
    call(nc, "close");
    EXPECT_EQ(heard, (std::vector<std::string>{kSuccess, kClosed}));
    ASSERT_TRUE(tickUntil([&] { return noCores(); }));
    EXPECT_TRUE(tickUntilSessionEnded(server)) << server.log();
  });
}

TEST_F(NetConnectionFailureTest, ThePlayersShutDownEndsAConnectionStalledInTheHandshake) {
  RtmpAppServer stalled(RtmpAppServer::Options{{"stallhandshake"}, "", "", 3});
  ASSERT_TRUE(stalled.ready()) << stalled.startLog();
  inside([&] {
    ScriptValue nc = connection();
    call(nc, "connect", {s(stalled.url("app").c_str())});
    ASSERT_TRUE(stalled.waitForLog("stalls the handshake")) << stalled.log();
  });
  const auto before = std::chrono::steady_clock::now();
  world.destroyPlayer();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2 * kClosingAllowanceMillis));
  EXPECT_TRUE(stalled.waitForLog("conn 1: ended")) << stalled.log();
  EXPECT_TRUE(heard.empty()) << ::testing::PrintToString(heard);
}

}  // namespace qz::net::failure_test

// ---- the same from an ActionScript 1/2 connection, whose values are the legacy runtime's ----

namespace qz::net::failure_test {

namespace lg = legacy;

std::vector<std::string>& legacyHeard() {
  static std::vector<std::string> lines;
  return lines;
}

/// "name:code/level" for a call with an info object, else "name(a,b)".
void legacyNoting(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  const std::string name = call->function ? call->function->extension().nativeText : std::string("?");
  lg::LegacyObject* info = call->argc ? rt.objectOfValue(call->args[0]) : nullptr;
  lg::LegacyValue code = lg::kLegacyUndefined, level = lg::kLegacyUndefined;
  if (info && rt.getMemberByCString(info, "code", &code)) {
    rt.getMemberByCString(info, "level", &level);
    legacyHeard().push_back(name + ":" + rt.toText(code) + "/" + rt.toText(level));
  } else {
    std::string line = name + "(";
    for (int32_t i = 0; i < call->argc; ++i) line += (i ? "," : "") + rt.toText(call->args[i]);
    legacyHeard().push_back(line + ")");
  }
  call->result = lg::kLegacyTrue;
}

struct LegacyRow {
  const char* kind;
  /// Whether the connection stays up (the echo after it is answered) or closes.
  bool survives;
};

class LegacyNetConnectionHostileTest : public NetConnectionFailureTest, public ::testing::WithParamInterface<LegacyRow> {
 protected:
  void SetUp() override {
    NetConnectionFailureTest::SetUp();
    legacyHeard().clear();
  }
  void TearDown() override {
    kept_.clear();
    NetConnectionFailureTest::TearDown();
  }
  void inLegacy(const std::function<void(lg::LegacyRuntime&)>& body) {
    inside([&] {
      lg::LegacyRuntime* rt = world.player().legacyRuntime();
      ASSERT_NE(rt, nullptr);
      SecurityContext* context = world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true);
      lg::LegacyRuntime::ContextScope scope(*rt, context);
      lg::LegacyRuntime::EntryScope entry(*rt);
      installLegacyNetConnectionClass(*rt);
      body(*rt);
    });
  }
  /// An object whose `handlers` note their calls under `prefix` and their name.
  lg::LegacyObject* noting(lg::LegacyRuntime& rt, lg::LegacyObject* o, std::initializer_list<const char*> handlers,
                           const std::string& prefix = "") {
    kept_.emplace_back(o);
    for (const char* name : handlers) {
      lg::LegacyObject* f = rt.newObject();
      f->setNativeFunction(&legacyNoting);
      f->setNativeText((prefix + name).c_str());
      o->setMemberByCString(name, rt.fromObject(f));
    }
    return o;
  }
  lg::LegacyObject* netConnection(lg::LegacyRuntime& rt) {
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "NetConnection", &cls);
    lg::LegacyObject* o = rt.newObject();
    rt.linkToGlobalClass(o, "NetConnection");
    rt.callFunction(cls, rt.fromObject(o), nullptr, 0, true);
    return noting(rt, o, {"onStatus"});
  }
  lg::LegacyValue method(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name,
                         std::vector<lg::LegacyValue> args) {
    return rt.callMethod(rt.fromObject(o), name, args.data(), int32_t(args.size()));
  }
  std::vector<lg::LegacyObjectRef> kept_;
};

TEST_P(LegacyNetConnectionHostileTest, HostileBytesAfterSuccessLeaveTheConnectionUpOrCloseIt) {
  const LegacyRow& row = GetParam();
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string success = "onStatus:NetConnection.Connect.Success/status";
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = netConnection(rt);
    ASSERT_EQ(method(rt, nc, "connect", {rt.string(server.url("app"))}), lg::kLegacyTrue);
    ASSERT_TRUE(tickUntil([&] { return !legacyHeard().empty(); })) << server.log();
    ASSERT_EQ(legacyHeard(), std::vector<std::string>{success});
    method(rt, nc, "call", {rt.string("hostile"), lg::kLegacyNull, rt.string(row.kind)});
    ASSERT_TRUE(server.waitForLog("sends hostile " + std::string(row.kind))) << server.log();
    lg::LegacyObject* responder = noting(rt, rt.newObject(), {"onResult", "onStatus"}, "responder.");
    method(rt, nc, "call", {rt.string("echo"), rt.fromObject(responder), rt.string("after")});
    if (row.survives) {
      ASSERT_TRUE(tickUntil([&] { return legacyHeard().size() == 2; })) << server.log();
      EXPECT_EQ(legacyHeard(), (std::vector<std::string>{success, "responder.onResult(after)"}));
      method(rt, nc, "close", {});
    } else {
      ASSERT_TRUE(tickUntil([&] { return noCores(); })) << server.log();
      for (int i = 0; i < 3; ++i) tick();
      EXPECT_EQ(legacyHeard(), (std::vector<std::string>{success, "onStatus:NetConnection.Connect.Closed/status"}));
    }
    ASSERT_TRUE(tickUntil([&] { return noCores(); }));
    EXPECT_TRUE(tickUntilSessionEnded(server)) << server.log();
  });
}

INSTANTIATE_TEST_SUITE_P(Rows, LegacyNetConnectionHostileTest,
                         ::testing::Values(LegacyRow{"badamf", true}, LegacyRow{"hugecount0", true},
                                           LegacyRow{"hugestring0", true}, LegacyRow{"deepamf0", true},
                                           LegacyRow{"fresh1", true}, LegacyRow{"hugecount3", true},
                                           LegacyRow{"hugestring3", true}, LegacyRow{"deepamf3", true},
                                           LegacyRow{"chunkzero", false}, LegacyRow{"garbage", false}),
                         [](const ::testing::TestParamInfo<LegacyRow>& info) { return std::string(info.param.kind); });

}  // namespace qz::net::failure_test
