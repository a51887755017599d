// NetConnection to "rtmfp://127.0.0.1:PORT/app": the connection's RTMFP
// controller opens the server flow, sends the connect command once that
// flow is writable and hears the server's "_result" on the flow that
// answers it: "NetConnection.Connect.Success"; a call is answered through a
// Responder, and the server's call of a client method is answered; near and
// far IDs and nonces are what the server's library computed; the server's
// keep-alive control message is clamped; a refused flow, an unresolvable
// host and a server that never answers (on a virtual clock) give
// "NetConnection.Connect.Failed", a server that closes the session
// "NetConnection.Connect.Closed"; an AS1/AS2 connection does the same. The
// server is our own session manager on its own thread (RtmfpServerFixture.h);
// the rendezvous server, in its own process, is met too. Waits are the frame
// service run up to a generous deadline, and handshakes with the servers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "RendezvousTestSupport.h"
#include "RtmfpServerFixture.h"
#include "apilib_classes.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "net/p2p/RtmfpFlowMessage.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"

namespace qz {
namespace {

using net::rtmfp::test_server::RtmfpTestServer;

// Connections are made by hand in this fixture so that a test can pick its own encoding and status
// list. The tests keep their server outside inside(), which lets them ask it about the session
// after the script side has closed.
class RtmfpServerConnectTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  // The connection cores go first, while the player they belong to still exists; the base teardown
  // comes after them.
  void TearDown() override {
    deleteConnectionCores();
    ApiMessagesTest::TearDown();
  }
  /// A NetConnection of AMF0 messages (the server speaks AMF0) whose status lines go to `heard`.
  ScriptValue connection(std::vector<std::string>* heard) {
    // The encoding is set before the caller connects, so the connect command itself already goes
    // out as AMF0.
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(0));
    recordStatusLines(nc, heard);
    return nc;
  }
  // The value must hold a NetConnection, since the cast is not checked. The result is null without
  // a core, so callers assert on it first. The pointer is borrowed from the core and must not be
  // used after deleteConnectionCores().
  net::RtmfpController* controllerOf(ScriptValue nc) {
    net::ScriptNetConnectionCore* core = static_cast<net::NetConnectionObject*>(valueObject(nc))->connectionCore();
    return core ? core->rtmfpController() : nullptr;
  }
};

// Follows one connection through its life: connect, identities compared with the server's view,
// two calls answered, then close. The server is asked once more after the script has finished,
// because the end of its flow arrives over the network.
TEST_F(RtmfpServerConnectTest, ConnectSucceedsACallIsAnsweredAndTheIdsAreTheServers) {
  RtmfpTestServer server;
  ASSERT_TRUE(server.ok());
  std::vector<std::string> heard;
  inside([&] {
    ScriptValue nc = connection(&heard);
    call(nc, "connect", {s(server.url().c_str())});
    // Waiting for any status line, not for success, lets a failed connect show its own line in the
    // comparison below instead of running into the deadline.
    ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"NetConnection.Connect.Success/status/Connection succeeded."});
    EXPECT_TRUE(valueToBoolean(get(nc, "connected")));
    EXPECT_EQ(text(get(nc, "protocol")), "rtmfp");
    net::RtmfpController* controller = controllerOf(nc);
    ASSERT_NE(controller, nullptr);
    EXPECT_FALSE(controller->serverless());
    EXPECT_TRUE(controller->connectAnnounced());

    // The identities, as the server's library sees this end and itself.
    std::string clientId, serverId, serverNear, serverFar;
    std::vector<std::string> commands;
    // The server's state belongs to its own thread, so it is read there and copied into locals.
    // The comparisons below rely on run() returning after the lambda has finished.
    server.run([&] {
      clientId = server.clientPeerId();
      serverId = server.ownPeerId();
      serverNear = server.nonce(true);
      serverFar = server.nonce(false);
      commands = server.commands();
    });
    // The announcement of this end's addresses may follow the connect.
    commands.erase(std::remove(commands.begin(), commands.end(), "setPeerInfo"), commands.end());
    EXPECT_EQ(commands, std::vector<std::string>{"connect"});
    // A peer ID is 32 bytes written as 64 hex digits.
    EXPECT_EQ(clientId.size(), 64u);
    EXPECT_EQ(text(get(nc, "nearID")), clientId);
    EXPECT_EQ(text(get(nc, "farID")), serverId);
    // Were both IDs the same text, the two comparisons above could not tell near from far.
    EXPECT_NE(serverId, clientId);
    EXPECT_FALSE(serverNear.empty());
    // Each end names the nonces from its own side, so they cross over: the near nonce here is the
    // server's far one, and the reverse.
    EXPECT_EQ(text(get(nc, "nearNonce")), serverFar);
    EXPECT_EQ(text(get(nc, "farNonce")), serverNear);

    // A call and its answer; a second one after it, in order.
    std::vector<std::string> answers;
    // Both calls go out before either answer is awaited, so the order of the answers list shows
    // that replies are matched and delivered in the order of the calls.
    for (const char* word : {"hello", "again"}) {
      ScriptValue responder = make(abc_apilib::kClass_Responder,
                                   {listener([&](ScriptValue v) { answers.push_back(text(v)); }), kNullObjectValue});
      call(nc, "call", {s("echo"), responder, s(word)});
    }
    ASSERT_TRUE(netStepUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"hello", "again"}));

    // No frame is run between the close and the checks below: the controller has to be stopped and
    // the Closed line noted by the time the call returns. The controller object itself must
    // outlive its thread, as it is still asked for its state and far ID.
    call(nc, "close");
    EXPECT_EQ(controller->state(), net::RtmfpController::kStopped);
    EXPECT_EQ(heard.back(), "NetConnection.Connect.Closed/status");
    EXPECT_EQ(controller->farIdText(), "") << "no call runs once the thread ended";
  });
  // The close told the server: its side of the session ended with the flow.
  EXPECT_TRUE(server.waitFor([&] { return server.openClientFlows() == 0; }));
}

// Covers the direction opposite to a script call: the server invokes a method of the connection's
// client object, and the method's return value travels back as the result.
TEST_F(RtmfpServerConnectTest, TheServerCallsAClientMethodAndHearsItsAnswer) {
  RtmfpTestServer server;
  ASSERT_TRUE(server.ok());
  std::vector<std::string> heard;
  inside([&] {
    ScriptValue nc = connection(&heard);
    ScriptValue client = object();
    std::vector<std::string> seen;
    set(client, "greet", method([&](const std::vector<ScriptValue>& args) {
          // A call without arguments is noted as an empty string, so it shows up as a mismatch and
          // does not read past the end of the list.
          seen.push_back(args.empty() ? "" : text(args[0]));
          return s(("hello " + seen.back()).c_str());
        }));
    set(nc, "client", client);
    call(nc, "connect", {s(server.url().c_str())});
    ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
    ASSERT_EQ(heard.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    // The 7 is the transaction number the server gives its call. It must come back in the answer,
    // which makes the expected line "_result 7 hello server".
    server.run([&] { server.callClient("greet", "server", 7); });
    ASSERT_TRUE(netStepUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::string>{"server"});
    std::vector<std::string> answers;
    // The script method having run does not mean that its answer has arrived, so the server is
    // polled separately. The predicate keeps the last list it read for the comparison after the
    // wait.
    EXPECT_TRUE(server.waitFor([&] {
      answers = server.answers();
      return !answers.empty();
    }));
    EXPECT_EQ(answers, std::vector<std::string>{"_result 7 hello server"});
    call(nc, "close");
  });
}

/// "name:code/level" for a call with an info object, else "name(a,b)".
std::vector<std::string>& legacyHeard() {
  // The native handler is a plain function pointer and can capture nothing, so its lines go to
  // this static list. It outlives a test, which is why the user of it clears it first.
  static std::vector<std::string> lines;
  return lines;
}
// One handler serves every noted function and tells them apart by the native text stored on the
// function object. An info object with code C and level L on "onStatus" gives "onStatus:C/L"; the
// string "legacy" passed to "responder.onResult" gives "responder.onResult(legacy)".
void legacyNoting(legacy::LegacyNativeCall* call) {
  legacy::LegacyRuntime& rt = *call->runtime;
  const std::string name = call->function ? call->function->extension().nativeText : std::string("?");
  // A call without arguments leaves info null and is noted as "name()".
  legacy::LegacyObject* info = call->argc ? rt.objectOfValue(call->args[0]) : nullptr;
  legacy::LegacyValue code = legacy::kLegacyUndefined, level = legacy::kLegacyUndefined;
  // An object that has no code member is not treated as a status; it falls through to the plain
  // argument list.
  if (info && rt.getMemberByCString(info, "code", &code)) {
    rt.getMemberByCString(info, "level", &level);
    legacyHeard().push_back(name + ":" + rt.toText(code) + "/" + rt.toText(level));
  } else {
    std::string line = name + "(";
    for (int32_t i = 0; i < call->argc; ++i) line += (i ? "," : "") + rt.toText(call->args[i]);
    legacyHeard().push_back(line + ")");
  }
  call->result = legacy::kLegacyTrue;
}

// The same connect, call and close through the AS1/AS2 runtime, where handlers are members of the
// object itself and the class has to be installed and constructed by hand.
TEST_F(RtmfpServerConnectTest, AnAs2ConnectionConnectsCallsAndCloses) {
  namespace lg = legacy;
  RtmfpTestServer server;
  ASSERT_TRUE(server.ok());
  legacyHeard().clear();
  // Holds references to the objects whose handlers are noted, so they stay alive while frames run
  // and the network answers.
  std::vector<lg::LegacyObjectRef> kept;
  inside([&] {
    lg::LegacyRuntime* rt = world.player().legacyRuntime();
    ASSERT_NE(rt, nullptr);
    SecurityContext* context = world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true);
    // The context and the entry stay in force until the lambda ends, so the runtime calls below,
    // including those made while frames run, happen inside them.
    lg::LegacyRuntime::ContextScope scope(*rt, context);
    lg::LegacyRuntime::EntryScope entry(*rt);
    // This has to come before the lookup of the global NetConnection below, which would otherwise
    // find no class to construct.
    net::installLegacyNetConnectionClass(*rt);
    // Gives an object one noting function per handler name. The prefix keeps the responder's
    // onStatus apart from the connection's own: they are noted as "responder.onStatus" and
    // "onStatus".
    auto noting = [&](lg::LegacyObject* o, std::initializer_list<const char*> handlers, const std::string& prefix) {
      kept.emplace_back(o);
      for (const char* name : handlers) {
        lg::LegacyObject* f = rt->newObject();
        f->setNativeFunction(&legacyNoting);
        f->setNativeText((prefix + name).c_str());
        o->setMemberByCString(name, rt->fromObject(f));
      }
      return o;
    };
    auto method = [&](lg::LegacyObject* o, const char* name, std::vector<lg::LegacyValue> args) {
      return rt->callMethod(rt->fromObject(o), name, args.data(), int32_t(args.size()));
    };
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt->getMemberByCString(rt->global(), "NetConnection", &cls);
    // Construction takes three steps: an empty object, its link to the class, then the constructor
    // called with that object as this. The link comes first so that the constructor already sees
    // an instance of the class.
    lg::LegacyObject* nc = rt->newObject();
    rt->linkToGlobalClass(nc, "NetConnection");
    rt->callFunction(cls, rt->fromObject(nc), nullptr, 0, true);
    noting(nc, {"onStatus"}, "");
    ASSERT_EQ(method(nc, "connect", {rt->string(server.url())}), lg::kLegacyTrue);
    ASSERT_TRUE(netStepUntil([&] { return !legacyHeard().empty(); }));
    EXPECT_EQ(legacyHeard(), std::vector<std::string>{"onStatus:NetConnection.Connect.Success/status"});
    lg::LegacyObject* responder = noting(rt->newObject(), {"onResult", "onStatus"}, "responder.");
    method(nc, "call", {rt->string("echo"), rt->fromObject(responder), rt->string("legacy")});
    // The list still holds the Success line, so the responder's answer makes it two.
    ASSERT_TRUE(netStepUntil([&] { return legacyHeard().size() == 2; }));
    EXPECT_EQ(legacyHeard().back(), "responder.onResult(legacy)");
    method(nc, "close", {});
    for (int i = 0; i < 3; ++i) netStep();
    EXPECT_EQ(legacyHeard().back(), "onStatus:NetConnection.Connect.Closed/status");
    // Dropped here, while the runtime is still entered, and not when the vector goes out of scope
    // after inside() has returned.
    kept.clear();
  });
  EXPECT_TRUE(server.waitFor([&] { return server.openClientFlows() == 0; }));
}

TEST_F(RtmfpServerConnectTest, AHostNameIsResolvedToTheServersAddresses) {
  RtmfpTestServer server;
  ASSERT_TRUE(server.ok());
  std::vector<std::string> heard;
  inside([&] {
    ScriptValue nc = connection(&heard);
    const std::string url = "rtmfp://localhost:" + std::to_string(server.port()) + "/app";
    call(nc, "connect", {s(url.c_str())});
    ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"NetConnection.Connect.Success/status/Connection succeeded."});
    call(nc, "close");
  });
}

TEST_F(RtmfpServerConnectTest, TheServersKeepaliveControlMessageIsClamped) {
  // The first pair is what the server sends, the second what the client must end up using.
  struct Row {
    uint32_t server, peer, serverTaken, peerTaken;
  };
  // Both periods are held within 5000 to 300000. The rows cross each limit for each period: 1000
  // rises to 5000 and 900000 falls to 300000, then the other way round with 4999, one below the
  // limit. The middle row lies inside the range and passes unchanged.
  const Row rows[] = {{1000, 900000, 5000, 300000}, {15000, 25000, 15000, 25000}, {400000, 4999, 300000, 5000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.server);
    RtmfpTestServer server;
    ASSERT_TRUE(server.ok());
    // Set before the connect, because the periods are read as soon as success is heard, with no
    // further wait for the control message.
    server.setKeepalive(row.server, row.peer);
    std::vector<std::string> heard;
    inside([&] {
      ScriptValue nc = connection(&heard);
      call(nc, "connect", {s(server.url().c_str())});
      ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
      ASSERT_EQ(heard.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
      net::RtmfpController* controller = controllerOf(nc);
      ASSERT_NE(controller, nullptr);
      uint32_t serverPeriod = 0, peerPeriod = 0;
      // The periods belong to the network thread. The call is synchronous, so the locals are
      // filled when it returns, and a false result means the lambda did not run.
      ASSERT_TRUE(controller->runOnNetworkThread([&] {
        serverPeriod = controller->serverKeepalive();
        // The peer period is not kept beside the server's: it is applied to the RTMFP instance, as
        // the entry at index 3 of its session timeouts.
        peerPeriod = controller->instance()->sessionTimeouts()[3];
      }));
      EXPECT_EQ(serverPeriod, row.serverTaken);
      EXPECT_EQ(peerPeriod, row.peerTaken);
      call(nc, "close");
    });
    // The row's connection is removed while its server is still in scope, so the next row starts
    // with a fresh pair.
    deleteConnectionCores();
  }
}

// Two failures at different stages, one after a server was reached and one before any address is
// known, must look the same to the script.
TEST_F(RtmfpServerConnectTest, ARefusedFlowAndAnUnresolvableHostFailTheConnect) {
  RtmfpTestServer refusing(RtmfpTestServer::Mode::kRefuseFlow);
  ASSERT_TRUE(refusing.ok());
  // A 70-letter label is no DNS name: the resolver refuses it without asking a server.
  const std::string unresolvable = "rtmfp://" + std::string(70, 'a') + ".invalid/app";
  for (const std::string& url : {refusing.url(), unresolvable}) {
    SCOPED_TRACE(url);
    std::vector<std::string> heard;
    inside([&] {
      ScriptValue nc = connection(&heard);
      call(nc, "connect", {s(url.c_str())});
      ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
      // The extra frames give a second status line the chance to appear; comparing the whole list
      // then proves that Failed is reported exactly once.
      for (int i = 0; i < 5; ++i) netStep();
      EXPECT_EQ(heard, std::vector<std::string>{"NetConnection.Connect.Failed/error"});
      EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
    });
    deleteConnectionCores();
  }
}

// The script never calls close here, so the Closed line and the cleared connected flag come from
// the server's act alone.
TEST_F(RtmfpServerConnectTest, AServerThatClosesTheSessionEndsTheConnection) {
  RtmfpTestServer server;
  ASSERT_TRUE(server.ok());
  std::vector<std::string> heard;
  inside([&] {
    ScriptValue nc = connection(&heard);
    call(nc, "connect", {s(server.url().c_str())});
    ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
    ASSERT_EQ(heard.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    server.run([&] { server.closeSession(); });
    ASSERT_TRUE(netStepUntil([&] { return heard.size() == 2; }));
    // Further frames would bring out a repeated Closed, which the comparison of the whole list
    // would catch.
    for (int i = 0; i < 5; ++i) netStep();
    EXPECT_EQ(heard, (std::vector<std::string>{"NetConnection.Connect.Success/status/Connection succeeded.",
                                               "NetConnection.Connect.Closed/status"}));
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
  });
}

TEST_F(RtmfpServerConnectTest, TheRendezvousServerInItsOwnProcessAnswersAndCloses) {
  // Both periods lie outside the accepted range, so the checks below expect 5000 and 300000, as in
  // the clamping test.
  net::rtmfp::test::RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS, {"--keepalive", "1000,900000"});
  ASSERT_NE(server.port(), 0);
  std::vector<std::string> heard;
  inside([&] {
    // The script's own encoding, AMF3: its calls go as type 17.
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    recordStatusLines(nc, &heard);
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port()) + "/app";
    call(nc, "connect", {s(url.c_str())});
    ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
    // A search from the end limited to position 0 is a test for a prefix: the line must start with
    // the Success status, whatever message follows it.
    EXPECT_EQ(heard.front().rfind("NetConnection.Connect.Success/status", 0), 0u) << heard.front();
    std::string line;
    ASSERT_TRUE(server.waitFor("connected ", &line));
    // "connected " is ten characters long, so the 64 after it are the peer ID the server printed
    // for this client.
    EXPECT_EQ(line.substr(10, 64), text(get(nc, "nearID")));
    EXPECT_EQ(text(get(nc, "farID")), server.peerId());
    net::RtmfpController* controller = controllerOf(nc);
    ASSERT_NE(controller, nullptr);
    uint32_t serverPeriod = 0, peerPeriod = 0;
    ASSERT_TRUE(controller->runOnNetworkThread([&] {
      serverPeriod = controller->serverKeepalive();
      peerPeriod = controller->instance()->sessionTimeouts()[3];
    }));
    EXPECT_EQ(serverPeriod, 5000u);
    EXPECT_EQ(peerPeriod, 300000u);

    std::string answer;
    ScriptValue responder =
        make(abc_apilib::kClass_Responder, {listener([&](ScriptValue v) { answer = text(v); }), kNullObjectValue});
    call(nc, "call", {s("echo"), responder, s("over there")});
    ASSERT_TRUE(netStepUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "over there");

    // The server answers, then closes the session.
    call(nc, "call", {s("disconnect"), kNullObjectValue});
    // The Success line is the first entry, so the second one is the end of the session.
    ASSERT_TRUE(netStepUntil([&] { return heard.size() == 2; }));
    for (int i = 0; i < 5; ++i) netStep();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard.back(), "NetConnection.Connect.Closed/status");
    EXPECT_TRUE(server.waitFor("closed "));
  });
  EXPECT_EQ(server.stop(), 0);
}

// The candidate list is built from a hand-made resolver chain, so no name lookup takes place. The
// port of each entry serves as its label, since the addresses within a family are all the same.
TEST(RtmfpServerCandidatesTest, AtMostSixOfEachFamilyInTheResolversOrder) {
  // Eight IPv4 and eight IPv6 answers interleaved, with one of another family among them.
  std::vector<sockaddr_in> four(8);
  // The vectors get their full size up front: the chain keeps pointers into them, which growth
  // would invalidate.
  std::vector<sockaddr_in6> six(8);
  std::vector<addrinfo> chain(17);
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  for (int i = 0; i < 8; ++i) {
    // IPv4 entries carry ports 1000 to 1007 and IPv6 entries 2000 to 2007, so a port in the result
    // tells both family and position.
    four[i].sin_family = AF_INET;
    four[i].sin_port = htons(uint16_t(1000 + i));
    four[i].sin_addr.s_addr = htonl(0x7f000001);
    six[i].sin6_family = AF_INET6;
    six[i].sin6_port = htons(uint16_t(2000 + i));
    six[i].sin6_addr = in6addr_loopback;
    // The fields are given by position in the Linux order, with the address before the canonical
    // name. On a platform that swaps the two this initializer would not fit.
    chain[2 * i] = addrinfo{0, AF_INET, SOCK_DGRAM, 0, sizeof(sockaddr_in), reinterpret_cast<sockaddr*>(&four[i]),
                            nullptr, nullptr};
    chain[2 * i + 1] = addrinfo{0, AF_INET6, SOCK_DGRAM, 0, sizeof(sockaddr_in6),
                                reinterpret_cast<sockaddr*>(&six[i]), nullptr, nullptr};
  }
  chain[16] = addrinfo{0, AF_UNIX, SOCK_DGRAM, 0, sizeof local, reinterpret_cast<sockaddr*>(&local), nullptr, nullptr};
  // The odd family comes third.
  std::vector<addrinfo*> order = {&chain[0], &chain[1], &chain[16]};
  for (int i = 2; i < 16; ++i) order.push_back(&chain[i]);
  // The last entry keeps the null link it was made with, and that ends the chain.
  for (size_t i = 0; i + 1 < order.size(); ++i) order[i]->ai_next = order[i + 1];
  std::vector<net::rtmfp::NetAddress*> candidates = net::RtmfpController::serverCandidates(order.front());
  std::vector<uint16_t> ports;
  for (net::rtmfp::NetAddress* a : candidates) {
    ports.push_back(a->port());
    // The returned addresses are owned by the caller, who releases each one after use.
    a->release();
  }
  // Twelve of the seventeen remain: the local socket is skipped without using up a place, and the
  // entries with index 6 and 7 of each family exceed its six.
  EXPECT_EQ(ports, (std::vector<uint16_t>{1000, 2000, 1001, 2001, 1002, 2002, 1003, 2003, 1004, 2004, 1005, 2005}));
}

TEST(RtmfpFlowMessageTest, TheLayoutAndTheControlMessagesReadAsTheTableSays) {
  // Type, the timestamp big-endian, the payload; nothing of four bytes or less.
  const uint8_t payload[] = {0xaa, 0xbb};
  // One byte of type, four of timestamp and two of payload make seven bytes.
  const std::vector<uint8_t> written = net::writeRtmfpFlowMessage(20, 0x01020304, payload, 2);
  EXPECT_EQ(written, (std::vector<uint8_t>{20, 1, 2, 3, 4, 0xaa, 0xbb}));
  net::RtmfpFlowMessage m;
  ASSERT_TRUE(net::readRtmfpFlowMessage(written.data(), uint32_t(written.size()), &m));
  EXPECT_EQ(m.type, 20);
  EXPECT_EQ(m.timestamp, 0x01020304u);
  // The size counts the payload alone, without the five bytes before it.
  EXPECT_EQ(m.size, 2u);
  EXPECT_FALSE(net::readRtmfpFlowMessage(written.data(), 4, &m));
  struct Row {
    std::vector<uint8_t> bytes;
    net::RtmfpControlKind kind;
    uint32_t first, second;
  };
  using Kind = net::RtmfpControlKind;
  // After the five-byte header come a two-byte kind and two four-byte values, all big-endian. In
  // the first row 0x0029 is the keep-alive, 0x000003e8 is 1000 and 0x000dbba0 is 900000. The flow
  // sync carries one byte more than needed, which the reader must ignore.
  const Row rows[] = {
      {{4, 0, 0, 0, 0, 0, 0x29, 0, 0, 0x03, 0xe8, 0, 0x0d, 0xbb, 0xa0}, Kind::kKeepalive, 1000, 900000},
      {{4, 0, 0, 0, 0, 0, 0x22, 0, 0, 0, 7, 0, 0, 0, 2, 9}, net::RtmfpControlKind::kFlowSync, 7, 2},
      // Nine payload bytes, a first byte other than 0, another type: no control message.
      {{4, 0, 0, 0, 0, 0, 0x29, 0, 0, 0x03, 0xe8, 0, 0x0d, 0xbb}, net::RtmfpControlKind::kNone, 0, 0},
      {{4, 0, 0, 0, 0, 1, 0x29, 0, 0, 0x03, 0xe8, 0, 0x0d, 0xbb, 0xa0}, net::RtmfpControlKind::kNone, 0, 0},
      {{20, 0, 0, 0, 0, 0, 0x29, 0, 0, 0x03, 0xe8, 0, 0x0d, 0xbb, 0xa0}, net::RtmfpControlKind::kNone, 0, 0},
  };
  for (const Row& row : rows) {
    // The rows that are no control message still have to read as flow messages; it is the control
    // reader that turns them down, with kind none and both values zero.
    ASSERT_TRUE(net::readRtmfpFlowMessage(row.bytes.data(), uint32_t(row.bytes.size()), &m));
    const net::RtmfpControl control = net::readRtmfpControl(m);
    EXPECT_EQ(control.kind, row.kind);
    EXPECT_EQ(control.first, row.first);
    EXPECT_EQ(control.second, row.second);
    // And each control message writes back as the table lays it out.
    if (row.kind != Kind::kNone) {
      // The comparison stops at 15 bytes, five of header and ten of control payload, which leaves
      // out the surplus byte of the flow sync row. The writer also has to put a zero timestamp.
      EXPECT_EQ(net::writeRtmfpControl(row.kind, row.first, row.second),
                std::vector<uint8_t>(row.bytes.begin(), row.bytes.begin() + 15));
    }
  }
}

/// The clock of every controller while the test that set it runs.
std::atomic<uint32_t> gVirtualNow{0};
// A free function, as the clock is installed by its address. The value is atomic because the test
// advances it while the network thread reads it.
uint32_t virtualNow() { return gVirtualNow.load(); }

TEST_F(RtmfpServerConnectTest, AServerThatNeverAnswersFailsTheConnectWhenTheSessionGivesUp) {
  // A bound socket that nobody reads: the handshake's hellos go unanswered.
  int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, so the system picks a free one, and the next call reads it back for
  // the URL.
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "rtmfp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/app";
  gVirtualNow = 1000000;
  // Installed before the connection exists, so the session's start is already measured on the
  // virtual clock.
  net::RtmfpController::setClockForTest(&virtualNow);
  std::vector<std::string> heard;
  uint32_t failedAfter = 0;
  inside([&] {
    ScriptValue nc = connection(&heard);
    call(nc, "connect", {s(url.c_str())});
    net::RtmfpController* controller = controllerOf(nc);
    ASSERT_NE(controller, nullptr);
    // The loop below works through synchronous calls on the network thread, so that thread has to
    // be running before virtual time moves.
    ASSERT_TRUE(netStepUntil([&] { return controller->state() == net::RtmfpController::kRunning; }));
    // One virtual second a turn; a synchronous call is a loop turn that
    // reads the clock, runs the timers due and is back before the frame.
    for (uint32_t elapsed = 0; elapsed <= 120000 && heard.empty(); elapsed += 1000) {
      gVirtualNow += 1000;
      controller->runOnNetworkThread([] {});
      controller->runOnNetworkThread([] {});
      netStep();
      // The first turn has elapsed 0 and moves the clock to 1000, so the time that has passed is
      // one step more than the counter.
      failedAfter = elapsed + 1000;
    }
    for (int i = 0; i < 5; ++i) netStep();
    EXPECT_EQ(heard, std::vector<std::string>{"NetConnection.Connect.Failed/error"});
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
  });
  // The clock is shared by all controllers, so leaving it in place would hand later tests a time
  // that stands still.
  net::RtmfpController::setClockForTest(nullptr);
  ::close(silent);
  // The opening session gives up 95 s after it began.
  EXPECT_GE(failedAfter, 95000u);
  // Time moves in steps of 1000, so the failure may be noticed up to two turns after the 95000
  // mark, but not later.
  EXPECT_LE(failedAfter, 97000u);
}

}  // namespace
}  // namespace qz
