// The frame service of connection cores against the python application
// server: the connect reply (accepted, rejected, of another object
// encoding), answers to calls reaching their responders or the connection,
// server calls of client methods answered or not, status from the server,
// a connection that drops before or after it connected, the per-frame
// limit of commands, malformed commands, and queued events whose stream is
// gone. Each connection is an AS1/AS2 one whose handlers note their calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/NetConnectionService.h"
#include "net/rtmp/RtmpAppServer.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "net/rtmp/RtmpTransport.h"
#include "net/socket/PeerProcess.h"
#include "support/LoopbackPort.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerVm.h"
#include "vm/core/CallFrame.h"

namespace qz::net::service_test {

namespace lg = legacy;
using test_rtmp::RtmpAppServer;

// ---- AMF0 values as a server writes them ----

std::string amfString(const std::string& s) {
  std::string out = "\x02";
  // The length is 16 bits with the high byte first, so "hi" becomes 02 00 02 and then its two
  // letters.
  out += char(s.size() >> 8);
  out += char(s.size() & 0xFF);
  return out + s;
}
std::string amfNumber(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  std::string out = "\x00";
  // A string built from the literal "\x00" is empty, because the constructor stops at the first
  // zero byte. The resize adds the one zero that is the number marker.
  out.resize(1);
  for (int i = 7; i >= 0; --i) out += char((bits >> (i * 8)) & 0xFF);
  return out;
}
std::string amfNull() { return "\x05"; }
// The values come already encoded, while the member names are written as bare length and text
// without the string marker.
std::string amfObject(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "\x03";
  for (const auto& [name, value] : members) {
    out += char(name.size() >> 8);
    out += char(name.size() & 0xFF);
    out += name + value;
  }
  // The length 3 must be given, since the end mark starts with zero bytes: an empty member name
  // followed by the byte 9.
  out += std::string("\x00\x00\x09", 3);
  return out;
}
// The bytes become the payload unchanged, so a test can also build commands that are malformed on
// purpose.
std::unique_ptr<RtmpMessage> command(const std::string& bytes, uint8_t type = 20) {
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(type, uint32_t(bytes.size()), 0);
  std::memcpy(m->payload(), bytes.data(), bytes.size());
  return m;
}

// ---- handlers that note their calls ----

std::vector<std::string>& heard() {
  // One list serves all handlers of a test, because a native handler is a plain function without
  // state of its own. It outlives each test, so SetUp empties it.
  static std::vector<std::string> lines;
  return lines;
}

/// "name:code/level" for a call with an info object ("/description" when it has one), else "name(a,b)".
void noting(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  // Every noting function shares this code; the text that object() stored on the function tells
  // which handler was called.
  const std::string name = call->function ? call->function->extension().nativeText : std::string("?");
  // Only the first argument decides the form. A call whose first argument is an object is taken
  // for a status call, and its further arguments are not noted.
  lg::LegacyObject* info = call->argc ? rt.objectOfValue(call->args[0]) : nullptr;
  if (info) {
    lg::LegacyValue code = lg::kLegacyUndefined, level = lg::kLegacyUndefined, description = lg::kLegacyUndefined;
    rt.getMemberByCString(info, "code", &code);
    rt.getMemberByCString(info, "level", &level);
    std::string line = name + ":" + rt.toText(code) + "/" + rt.toText(level);
    // A description that is present but undefined is left out too, so the line does not end in
    // "/undefined".
    if (rt.getMemberByCString(info, "description", &description) && description != lg::kLegacyUndefined)
      line += "/" + rt.toText(description);
    heard().push_back(line);
  } else {
    std::string line = name + "(";
    for (int32_t i = 0; i < call->argc; ++i) line += (i ? "," : "") + rt.toText(call->args[i]);
    heard().push_back(line + ")");
  }
  // The fixed result makes answers recognisable: a server call that reaches such a handler with a
  // transaction id is logged by the server with "args true".
  call->result = lg::kLegacyTrue;
}

/// The server's own success text.
const std::string kSuccess = "onStatus:NetConnection.Connect.Success/status/Connection succeeded.";

// Callers include the bracket, as in "greet(", so that a handler whose name merely starts the same
// is not counted.
size_t countOf(const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : heard())
    if (line.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

class NetConnectionServiceTest : public test::ApiMessagesTest {
 protected:
  void SetUp() override {
    ApiMessagesTest::SetUp();
    heard().clear();
  }
  void TearDown() override {
    // The references go before the base class tears down. Left alone, they would live until the
    // fixture itself is destroyed, after TearDown.
    kept_.clear();
    ApiMessagesTest::TearDown();
  }
  Player& player() { return world.player(); }
  lg::LegacyRuntime& rt() { return *player().legacyRuntime(); }

  /// An object whose `handlers` note their calls under `prefix` and their name.
  lg::LegacyObject* object(std::initializer_list<const char*> handlers, const std::string& prefix = "") {
    lg::LegacyObject* o = rt().newObject();
    // The reference keeps the object alive for the rest of the test, so callers may hold the bare
    // pointer that is returned.
    kept_.emplace_back(o);
    for (const char* name : handlers) {
      lg::LegacyObject* f = rt().newObject();
      f->setNativeFunction(&noting);
      // The member gets the plain name and the noted text gets the prefix: with "responder." a
      // call of onResult is heard as "responder.onResult(...)", apart from the connection's own
      // handlers.
      f->setNativeText((prefix + name).c_str());
      o->setMemberByCString(name, rt().fromObject(f));
    }
    return o;
  }

  /// An AS1/AS2 connection to `app` on the server, its connect sent, the
  /// frame service installed; its object answers `handlers`.
  NetConnectionCore* open(const RtmpAppServer& server, const std::string& app,
                          std::initializer_list<const char*> handlers = {"onStatus"}) {
    SecurityContext* context = player().securityRegistry().contextForUrl("http://127.0.0.1/movie.swf", 10, false);
    lg::LegacyObject* self = object(handlers);
    self->setKind(kNetConnectionKind);
    // Starting from false lets connected() show that it was the reply that set the member.
    self->setBoolMember("isConnected", false);
    // The core leaves its unique_ptr here and the test keeps a bare pointer. The frame service can
    // end the core during a tick, after which the pointer may only be compared, as alive() does,
    // and not followed.
    NetConnectionCore* core = NetConnectionCore::createNetConnectionCore(&player(), context, nullptr).release();
    core->bind(self);
    core->makeConnection();
    // The connect goes into the slot, not into the outgoing queue, and is in place before the
    // connection starts. It is sent first, and queued commands wait for its reply.
    core->setConnectMessage(command(amfString("connect") + amfNumber(1) +
                                    amfObject({{"app", amfString(app)}, {"tcUrl", amfString(server.url(app))},
                                               {"objectEncoding", amfNumber(0)}})));
    // The connect itself used transaction id 1, so calls go on from 2.
    core->setNextTransactionId(2);
    ensureNetConnectionService(&player());
    RtmpTransport::Settings settings;
    EXPECT_TRUE(core->connection()->startConnect("127.0.0.1", server.port(), 1, settings));
    return core;
  }
  bool connected(NetConnectionCore* core) {
    // A core without a bound object counts as not connected, and so does a member that is absent
    // or holds anything but true.
    lg::LegacyObject* self = core->boundObject();
    lg::LegacyValue v = lg::kLegacyUndefined;
    return self && rt().getMemberByCString(self, "isConnected", &v) && v == lg::kLegacyTrue;
  }
  /// One frame's network step of the player.
  void tick() {
    test::inPlayer(player(), [&] {
      PlayerTickService* service = player().tickService(TickService::RtmpTransports);
      // An assertion that fails here leaves only the lambda; it keeps the null service from being
      // called but does not end the test that asked for the tick.
      ASSERT_NE(service, nullptr);
      service->serviceTick(player());
    });
  }
  /// Frames until `done` holds (the server's answers come on the connection's own threads).
  bool tickUntil(const std::function<bool()>& done) {
    // The 30 seconds only bound a failing run. A passing one ends at the first frame after which
    // `done` holds, and at least one frame runs before the first check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      tick();
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
  }
  bool heardLine(const std::string& line) {
    return std::find(heard().begin(), heard().end(), line) != heard().end();
  }
  /// Waits for the connect's success on `core`.
  void connect(NetConnectionCore* core) {
    // This looks for the exact line anywhere in the list, so the object needs an onStatus handler,
    // and a success line left from an earlier connection would end the wait too soon.
    ASSERT_TRUE(tickUntil([&] { return heardLine(kSuccess); }));
    EXPECT_TRUE(connected(core));
  }
  /// Queues a call of a server method.
  void call(NetConnectionCore* core, const std::string& name, double id, const std::string& args = "") {
    // The null takes the place of the command object between the transaction id and the arguments.
    // `args` must hold values that are already encoded, one after the other.
    core->queue()->queueOutgoing(command(amfString(name) + amfNumber(id) + amfNull() + args));
  }
  /// Waits until the core's queue holds `count` messages.
  bool waitQueued(NetConnectionCore* core, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // No frame runs in this loop, so nothing is taken from the queue while it fills; a test can
    // then count what a single tick handles.
    while (core->queue()->incomingCount() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  bool alive(NetConnectionCore* core) {
    // The walk compares addresses and follows only cores that are still in the player's list, so
    // it may be asked about a core that has already ended.
    for (NetConnectionCore* c = netConnectionState(&player()).cores; c; c = c->next())
      if (c == core) return true;
    return false;
  }

  std::vector<lg::LegacyObjectRef> kept_;
};

TEST_F(NetConnectionServiceTest, TheConnectReplyConnectsWithTheServersCodeAndCapabilities) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  // The path after "app/" tells the test server how to answer this connect; here it is to report
  // the capabilities 239, which the core must take over from the reply.
  NetConnectionCore* core = open(server, "app/capabilities=239");
  connect(core);
  EXPECT_EQ(core->capabilities(), 239);
  EXPECT_EQ(core->connectSlotState(), NetConnectionCore::SlotState::kOpen) << "queued commands flow again";
  // The whole list is compared, so a second status would fail the test as well as a missing one.
  EXPECT_EQ(heard(), std::vector<std::string>{kSuccess});
}

TEST_F(NetConnectionServiceTest, ThePlayersNetworkStepServesTheCores) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  NetConnectionCore* core = open(server, "app");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!heardLine(kSuccess) && std::chrono::steady_clock::now() < deadline) {
    // The other tests call the service step directly. This one goes through the player's own
    // network step and so shows that the service is really hooked into it.
    test::inPlayer(player(), [&] { (void)player().processNetworkAndTimers(0); });
    std::this_thread::yield();
  }
  EXPECT_TRUE(heardLine(kSuccess));
  EXPECT_TRUE(connected(core));
}

TEST_F(NetConnectionServiceTest, ARejectedConnectRaisesTheServersErrorThenFailedWhenTheServerCloses) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  NetConnectionCore* core = open(server, "app/error=NetConnection.Connect.Rejected");
  // Waiting for the first status would be too early: the second one comes only when the server
  // closes. The end of the core marks the point after which both must have been heard. It is
  // Failed, not Closed, since the connection never succeeded.
  ASSERT_TRUE(tickUntil([&] { return !alive(core); }));
  EXPECT_EQ(heard(), (std::vector<std::string>{"onStatus:NetConnection.Connect.Rejected/error/Connection rejected.",
                                               "onStatus:NetConnection.Connect.Failed/error"}));
}

TEST_F(NetConnectionServiceTest, AReplyOfAnotherObjectEncodingFailsOnceAndNeverCloses) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  NetConnectionCore* core = open(server, "app/encoding=3");
  // The object is taken from the core now, because its members are read after the core has ended
  // and can no longer be asked for it.
  lg::LegacyObjectRef self(core->boundObject());
  ASSERT_TRUE(tickUntil([&] { return !heard().empty(); }));
  // The stopped connection ends the core at a later frame: nothing more is raised.
  ASSERT_TRUE(tickUntil([&] { return !alive(core); }));
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(heard(), std::vector<std::string>{"onStatus:NetConnection.Connect.Failed/error/objectEncoding error"});
  // `uri` starts as null, a value the check does not accept, so the test passes only if the member
  // is absent or was read as undefined.
  lg::LegacyValue isConnected = lg::kLegacyUndefined, uri = lg::kLegacyNull;
  rt().getMemberByCString(self.get(), "isConnected", &isConnected);
  EXPECT_EQ(isConnected, lg::kLegacyFalse);
  EXPECT_TRUE(!rt().getMemberByCString(self.get(), "uri", &uri) || uri == lg::kLegacyUndefined);
}

TEST_F(NetConnectionServiceTest, AnswersReachTheirRespondersOrTheConnection) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  NetConnectionCore* core = open(server, "app");
  connect(core);
  heard().clear();
  // In each row `handlers` are the functions the responder has, and the prefix in `expected` tells
  // who was reached. The last responder lacks onStatus, so its error shows up without
  // "responder.".
  struct Row {
    const char* method;
    std::string args;
    std::initializer_list<const char*> handlers;
    std::vector<std::string> expected;
  } rows[] = {
      {"echo", amfString("hi"), {"onResult", "onStatus"}, {"responder.onResult(hi)"}},
      {"fail", "", {"onResult", "onStatus"}, {"responder.onStatus:NetConnection.Call.Failed/error/fail was called"}},
      // An error no status function takes is raised on the connection.
      {"fail", amfString("App.Refused"), {"onResult"}, {"onStatus:App.Refused/error/fail was called"}},
  };
  int32_t id = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " with " + std::to_string(row.handlers.size()) + " handlers");
    heard().clear();
    lg::LegacyObject* responder = object(row.handlers, "responder.");
    // The record carries the same id as the call below; the answer repeats that id, and this is
    // how the frame finds the responder.
    core->responders().push(responder, id);
    call(core, row.method, id, row.args);
    ASSERT_TRUE(tickUntil([&] { return !heard().empty(); }));
    // Two further frames give a second delivery of the same answer the chance to show.
    for (int i = 0; i < 2; ++i) tick();
    EXPECT_EQ(heard(), row.expected);
    EXPECT_EQ(core->responders().find(id), nullptr) << "the record goes with its answer";
    ++id;
  }
}

TEST_F(NetConnectionServiceTest, ServerCallsOfClientMethodsAreAnsweredOnlyWithATransactionId) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  // The server calls "greet" (there) and "missing" (not there), each without and with a transaction id.
  NetConnectionCore* core = open(server, "app", {"onStatus", "greet"});
  connect(core);
  // Two kinds of id are in play. The 0 belongs to our own request, which wants no answer. The id
  // the server puts on its call back is its own: none for "call", then 1 for greet and 2 for
  // missing with "callWithId".
  call(core, "call", 0, amfString("greet") + amfString("a"));
  call(core, "call", 0, amfString("missing"));
  call(core, "callWithId", 0, amfString("greet") + amfString("b"));
  call(core, "callWithId", 0, amfString("missing"));
  // No frame has run since the calls were queued: they leave on the connection's own threads, and
  // only the server's calls back need ticks to be served.
  ASSERT_TRUE(server.waitForLog("calls missing id 2"));
  ASSERT_TRUE(tickUntil([&] { return countOf("greet(") == 2; })) << server.log() << ::testing::PrintToString(heard());
  // The answer to the call with an id goes out on a frame of its own: the frames run while the server waits for it.
  ASSERT_TRUE(tickUntil([&] { return server.log().find("command _error id 2") != std::string::npos; }))
      << server.log();
  // A marker call: once the server has it, every earlier answer has come.
  core->responders().push(object({"onResult"}, "responder."), 9);
  // Id 9 is one of ours and has nothing to do with the server's ids 1 and 2. The marker is itself
  // a command on the same connection, so it follows the answers already sent.
  call(core, "echo", 9, amfString("done"));
  ASSERT_TRUE(tickUntil([&] { return heardLine("responder.onResult(done)"); }));
  const std::string log = server.log();
  EXPECT_NE(log.find("command _result id 1 type 20 stream 0 args true"), std::string::npos) << log;
  EXPECT_NE(log.find("command _error id 2 type 20 stream 0 args {code=s25:NetConnection.Call.Failed,level=s5:error}"),
            std::string::npos)
      << log;
  // Calls without a transaction id are not answered: only the two above.
  size_t answers = 0;
  // "command _" matches both _result and _error lines, so the count covers every answer the server
  // logged, whichever kind it was.
  for (size_t at = log.find("command _"); at != std::string::npos; at = log.find("command _", at + 1)) ++answers;
  EXPECT_EQ(answers, 2u) << log;
  EXPECT_EQ(countOf("greet("), 2u);
}

TEST_F(NetConnectionServiceTest, ServerStatusIsRaisedOnTheConnection) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  NetConnectionCore* core = open(server, "app");
  connect(core);
  // The status is sent without a description, so the expected line ends with the level.
  call(core, "status", 0, amfString("NetConnection.Connect.AppShutdown") + amfString("error"));
  ASSERT_TRUE(tickUntil([&] { return heardLine("onStatus:NetConnection.Connect.AppShutdown/error"); }));
}

TEST_F(NetConnectionServiceTest, ADropAfterSuccessClosesAndADropWhileConnectingFails) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  {
    NetConnectionCore* core = open(server, "app");
    connect(core);
    // The connection had succeeded, so its loss is reported as Closed with the level "status". The
    // second block loses it before any reply and gets Failed with the level "error".
    call(core, "drop", 0);
    ASSERT_TRUE(tickUntil([&] { return !alive(core); }));
    EXPECT_EQ(heard(), (std::vector<std::string>{kSuccess, "onStatus:NetConnection.Connect.Closed/status"}));
  }
  // Without this the success line of the first connection would still be in the list that the
  // second block compares as a whole.
  heard().clear();
  {
    NetConnectionCore* core = open(server, "app/dropconnect");
    ASSERT_TRUE(tickUntil([&] { return !alive(core); }));
    EXPECT_EQ(heard(), std::vector<std::string>{"onStatus:NetConnection.Connect.Failed/error"});
  }
}

TEST_F(NetConnectionServiceTest, SeventeenQueuedCommandsTakeTwoFrames) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  NetConnectionCore* core = open(server, "app", {"onStatus", "tick"});
  connect(core);
  // The server answers with 17 calls of "tick", numbered 0 to 16 in their argument.
  call(core, "burst", 0, amfNumber(17) + amfString("tick"));
  // All 17 must be waiting before the first tick; otherwise a frame could stop for want of
  // commands and not because of its limit.
  ASSERT_TRUE(waitQueued(core, 17));
  // This frame takes 16 commands, tick(0) to tick(15), and leaves tick(16) for the next.
  tick();
  EXPECT_EQ(countOf("tick("), 16u);
  tick();
  EXPECT_EQ(countOf("tick("), 17u);
  EXPECT_EQ(heard().back(), "tick(16)");
}

TEST_F(NetConnectionServiceTest, AMalformedCommandEndsTheFramesCommandsAndTheRestWaits) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  NetConnectionCore* core = open(server, "app");
  connect(core);
  heard().clear();
  // The shared start of a status command: name, transaction id 0 and the null command object. An
  // info object added behind it makes the command complete.
  const std::string status = amfString("onStatus") + amfNumber(0) + amfNull();
  const auto info = [](const char* code) { return amfObject({{"code", amfString(code)}, {"level", amfString("status")}}); };
  // Each row breaks one thing a command needs: its third value, a string as name, an object as
  // status info, or whole bytes. The last keeps the number's marker and only three of its eight
  // bytes.
  struct Row {
    const char* name;
    std::string bytes;
    uint8_t type;
  } malformed[] = {
      {"two values", amfString("onStatus") + amfNumber(0), 20},
      {"a name that is no string", amfNumber(3) + amfNumber(0) + amfNull(), 20},
      {"onStatus without an info object", status + amfString("x"), 20},
      {"a value cut short", amfString("onStatus") + amfNumber(0).substr(0, 4), 20},
  };
  // An answer whose transaction id no call of ours can carry is ignored, and so is not malformed.
  core->queue()->appendIncoming(command(amfString("_result") + amfNumber(1e300) + amfNull() + amfNull()));
  // 1e300 and -1e20 lie beyond the two ends of a 32-bit id. Both answers are passed over within
  // the same frame, as the status queued behind them is still heard.
  core->queue()->appendIncoming(command(amfString("_error") + amfNumber(-1e20) + amfNull() + amfNull()));
  core->queue()->appendIncoming(command(status + info("after")));
  tick();
  EXPECT_EQ(heard(), std::vector<std::string>{"onStatus:after/status"});
  for (const Row& row : malformed) {
    SCOPED_TRACE(row.name);
    heard().clear();
    // The messages go straight into the incoming queue, so all three are there when the frame
    // starts. The first tick handles "first", meets the bad command and stops; the second tick
    // goes on with "third", so the bad one is used up and not met again.
    core->queue()->appendIncoming(command(status + info("first")));
    core->queue()->appendIncoming(command(row.bytes, row.type));
    core->queue()->appendIncoming(command(status + info("third")));
    tick();
    EXPECT_EQ(heard(), std::vector<std::string>{"onStatus:first/status"});
    tick();
    EXPECT_EQ(heard(), (std::vector<std::string>{"onStatus:first/status", "onStatus:third/status"}));
  }
}

TEST_F(NetConnectionServiceTest, TheConnectReplyTellsTheScriptWhichProxyDiscoveryFound) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  // The answerer names the server itself as the proxy; nothing listens at the host the connect names.
  const uint16_t answerPort = ::qz::test::freeLoopbackPort();
  const std::string answer = "good:tag=vqadresp;proxyinfo=127.0.0.1:" + std::to_string(server.port()) + ";affinity=1";
  ::qz::test::PeerProcess answerer({"/usr/bin/python3", QZ_VQAD_ANSWERER, "--port", std::to_string(answerPort),
                                    "--log", server.folder() + "/answerer.log", "--answer", answer},
                                   "listening", 30000);
  ASSERT_TRUE(answerer.ready()) << answerer.log();
  // The targets belong to the class and not to one core, so they are cleared again once the
  // connection stands.
  NetConnectionCore::setDiscoveryTargets("127.0.0.1", "");
  SecurityContext* context = player().securityRegistry().contextForUrl("http://127.0.0.1/movie.swf", 10, false);
  lg::LegacyObject* self = object({"onStatus"});
  self->setKind(kNetConnectionKind);
  self->setMemberByCString("vqadZone", rt().number(5));
  // The discovery settings are members of the connection's object and are set before
  // startConnection; this one points at the answerer's port.
  self->setMemberByCString("vqadPort", rt().number(answerPort));
  self->setMemberByCString("vqadWait", rt().number(500));
  NetConnectionCore* core = NetConnectionCore::createNetConnectionCore(&player(), context, nullptr).release();
  core->bind(self);
  core->makeConnection();
  const std::string connectBytes = amfString("connect") + amfNumber(1) + amfObject({{"app", amfString("app")}});
  // Each message is owned by the core, so the same bytes are wrapped twice; whichever of the two
  // is sent, the server gets the same connect.
  core->setPreparedConnectMessages(command(connectBytes), command(connectBytes));
  core->setNextTransactionId(2);
  const uint16_t nobody = ::qz::test::freeLoopbackPort();
  ASSERT_TRUE(core->startConnection("127.0.0.2", nobody, NetProtocolKind::kRtmp));
  connect(core);
  NetConnectionCore::setDiscoveryTargets("", "");
  lg::LegacyValue info = lg::kLegacyUndefined, ip = lg::kLegacyUndefined, port = lg::kLegacyUndefined;
  ASSERT_TRUE(rt().getMemberByCString(self, "vqadInfo", &info));
  // The finding is an object on the connection; its ip and port must be those of the answer text,
  // that is, of the test server.
  lg::LegacyObject* found = rt().objectOfValue(info);
  ASSERT_NE(found, nullptr);
  rt().getMemberByCString(found, "ip", &ip);
  rt().getMemberByCString(found, "port", &port);
  EXPECT_EQ(rt().toText(ip), "127.0.0.1");
  EXPECT_EQ(rt().toInt(port), server.port());
}

TEST_F(NetConnectionServiceTest, ThePlayersShutDownClosesEveryConnectionAndWaitsForItsThreads) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  // The local name hides the fixture's method connected() for the rest of this test.
  NetConnectionCore* connected = open(server, "app");
  connect(connected);
  (void)open(server, "app/silent");
  // The second connection must really be waiting for its reply when the player goes, so that the
  // shutdown meets one connected and one half-open connection.
  ASSERT_TRUE(server.waitForLog("conn 2: leaves the connect unanswered"));
  heard().clear();
  // These references are dropped while the player's runtime still exists, as TearDown does in the
  // other tests.
  kept_.clear();
  const auto before = std::chrono::steady_clock::now();
  world.destroyPlayer();
  const auto took = std::chrono::steady_clock::now() - before;
  // Both ends are closed by the time the player is gone; nothing was raised on the way.
  EXPECT_TRUE(server.waitForLog("conn 1: ended")) << server.log();
  EXPECT_TRUE(server.waitForLog("conn 2: ended")) << server.log();
  EXPECT_TRUE(heard().empty()) << ::testing::PrintToString(heard());
  // Two connections are open, and the limit is twice the closing allowance; a shutdown that waited
  // for the silent server's reply would go past it.
  EXPECT_LT(took, std::chrono::milliseconds(2 * kClosingAllowanceMillis));
}

/// A stream of the connection as the media floor would attach it.
class FakeStream final : public NetConnectionStream {
 public:
  // The double records what the service asks of a stream. Both pointers are borrowed, and a core
  // it is attached to must let go of it with detachStream before the double leaves its scope.
  FakeStream(double serial, ScriptObject* object) : serial_(serial), object_(object) {}
  uint32_t streamId() const override { return 0; }
  RtmpStreamSink* sink() override { return nullptr; }
  double serial() const override { return serial_; }
  ScriptObject* scriptObject() const override { return object_; }
  legacy::LegacyObject* legacyObject() const override { return face; }
  // It reports more data until its hundredth step, far beyond one frame's share, so the number of
  // steps after a tick shows the service's own limit.
  bool dataStep() override { return ++dataSteps < 100; }
  // The line reads "7 code/level", with "/name=value" added only when a name is given; a null name
  // means the event carried no extra value.
  void queuedStatus(const char* code, const char* level, const char* extraName, double extraValue) override {
    std::string line = std::to_string(int(serial_)) + " " + code + "/" + level;
    if (extraName) line += "/" + std::string(extraName) + "=" + std::to_string(int(extraValue));
    statuses.push_back(line);
  }
  void resetMulticast() override { statuses.push_back(std::to_string(int(serial_)) + " reset"); }
  void processCommands(int32_t limit) override { commandLimits.push_back(limit); }
  // The result is true from the first call on, so a count of 1 after a frame shows that the media
  // step is not repeated on a true result.
  bool mediaStep() override { return ++mediaSteps > 0; }
  bool stopRequested() const override { return stopFlag; }
  void clearStopRequest() override { stopFlag = false; }
  void stop() override { ++stops; }
  int dataSteps = 0;
  int mediaSteps = 0;
  int stops = 0;
  bool stopFlag = false;
  std::vector<int32_t> commandLimits;
  // Null unless a test sets it. With `object_` null as well, the stream has no script object,
  // which is how the tests show one whose object went.
  lg::LegacyObject* face = nullptr;
  std::vector<std::string> statuses;

 private:
  double serial_;
  ScriptObject* object_;
};

TEST_F(NetConnectionServiceTest, AConnectionWithCapabilityBit5OutlivesItsEndWhileItHasStreams) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  // 255 includes 32, the value of bit 5, on which the longer life of the core depends.
  NetConnectionCore* core = open(server, "app/capabilities=255");
  connect(core);
  ASSERT_TRUE(core->hasCapabilityBit5());
  FakeStream stream(3, nullptr);
  core->attachStream(&stream);
  call(core, "drop", 0);
  // The core's end cannot be awaited here, since the attached stream keeps it in the list; the
  // Closed status is the sign that the drop was noticed.
  ASSERT_TRUE(tickUntil([&] { return countOf("onStatus:NetConnection.Connect.Closed") == 1; }));
  // Reported once; the core stays while the stream is attached.
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_TRUE(alive(core));
  EXPECT_EQ(countOf("onStatus:NetConnection.Connect.Closed"), 1u);
  core->detachStream(&stream);
  // With no stream left, a single frame ends the core without reporting Closed again. From here on
  // `core` may only be compared.
  tick();
  EXPECT_FALSE(alive(core));
  EXPECT_EQ(heard(), (std::vector<std::string>{kSuccess, "onStatus:NetConnection.Connect.Closed/status"}));
}

TEST_F(NetConnectionServiceTest, QueuedEventsOfStreamsThatWentAreDropped) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  NetConnectionCore* core = open(server, "app");
  connect(core);
  heard().clear();
  // Attached under serial 7, but with neither a script object nor a legacy one, so an event for it
  // finds the stream and still has nobody to tell.
  FakeStream gone(7, nullptr);
  core->attachStream(&gone);
  core->queueEvent("NetStream.Play.Start", "status", 7);   // its script object went
  core->queueEvent("NetStream.Play.Stop", "status", 8);    // no such stream
  core->queueEvent("NetConnection.Connect.Success", "status");
  core->queueStatusCode("NetConnection.Connect.ProxyAuthFailed");
  // The connect had set this to true. It is put back by hand so that the queued success can be
  // seen to set it again.
  core->boundObject()->setBoolMember("isConnected", false);
  // One tick serves both queues: first the events in their order, of which only the connection's
  // own is left, then the status codes.
  tick();
  EXPECT_TRUE(connected(core)) << "a queued success connects";
  EXPECT_EQ(heard(), (std::vector<std::string>{"onStatus:NetConnection.Connect.Success/status",
                                               "onStatus:NetConnection.Connect.ProxyAuthFailed/status"}));
  EXPECT_EQ(gone.dataSteps, 17) << "a stream's data steps per frame";
  EXPECT_EQ(gone.commandLimits, std::vector<int32_t>{16}) << "a stream's commands per frame";
  EXPECT_EQ(gone.mediaSteps, 1);
  // A stop another thread asked for is made, once.
  gone.stopFlag = true;
  // The first frame makes the stop and clears the flag, so the second finds nothing to do. The
  // step counts are checked above because these frames add to them.
  tick();
  tick();
  EXPECT_EQ(gone.stops, 1);
  EXPECT_FALSE(gone.stopFlag);
  core->detachStream(&gone);
}

TEST_F(NetConnectionServiceTest, QueuedStatusOfAStreamReachesItAsItsKindSaysOrIsDropped) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  NetConnectionCore* core = open(server, "app");
  connect(core);
  heard().clear();
  FakeStream live(7, nullptr), gone(8, nullptr);
  // The legacy object is the only difference between the two streams, so it alone decides which of
  // them hears its events.
  live.face = object({});
  core->attachStream(&live);
  core->attachStream(&gone);
  // Events are built by hand here because queueEvent makes those of kind 10, and this test needs
  // other kinds with a chosen stream serial.
  auto push = [&](int32_t kind, double serial, const char* code, const char* level = "", const char* name = "",
                  double value = 0) {
    auto event = std::make_unique<QueuedNetEvent>();
    event->kind = kind;
    event->streamSerial = serial;
    event->code = code;
    event->level = level;
    event->extraName = name;
    event->extraValue = value;
    core->pushEvent(std::move(event));
  };
  // The code of a kind 3 event is not passed on: the stream gets a fixed Reset status and is then
  // told to reset its multicast.
  push(3, 7, "ignored");
  // Kind 6 reaches the stream with the level "error" although "status" was queued; kind 12 keeps
  // the level it came with.
  push(6, 7, "NetStream.Play.Failed", "status");
  push(12, 7, "NetStream.MulticastStream.GapNotify", "status", "bytes", 512);
  // The extra name is empty here and arrives at the stream as null, so the expected line has no
  // "/name=value" part.
  push(12, 7, "NetStream.Info", "warning");
  push(6, 8, "NetStream.Play.Failed");     // its script object went
  push(12, 9, "NetStream.Info", "status");  // no such stream
  tick();
  EXPECT_EQ(live.statuses, (std::vector<std::string>{"7 NetStream.MulticastStream.Reset/status", "7 reset",
                                                     "7 NetStream.Play.Failed/error",
                                                     "7 NetStream.MulticastStream.GapNotify/status/bytes=512",
                                                     "7 NetStream.Info/warning"}));
  EXPECT_TRUE(gone.statuses.empty());
  EXPECT_TRUE(heard().empty()) << "nothing reaches the connection";
  core->detachStream(&live);
  core->detachStream(&gone);
}

}  // namespace qz::net::service_test

// ---- ActionScript 3 connections: values travel in AMF3 behind the switch marker ----

namespace qz::net::service_script_test {

namespace lg = legacy;
using test_rtmp::RtmpAppServer;

class NetConnectionServiceScriptTest : public test_rtmp::RtmpPlayerTest {
 protected:
  Player& player() { return world.player(); }
  // The encoding is set before any connect, since it goes with the connect and the reply is
  // measured against it. Status lines land in the fixture's own list, without the "onStatus:" that
  // the AS1/AS2 handlers put in front.
  ScriptValue connection(int32_t encoding) {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(encoding));
    recordStatusLines(nc, &heard);
    return nc;
  }
  void tick() {
    PlayerTickService* service = player().tickService(TickService::RtmpTransports);
    ASSERT_NE(service, nullptr) << "a bound core puts the service into the network step";
    // The step is called directly, without the wrapper the other fixture uses, because the tests
    // already run their whole body within inside().
    service->serviceTick(player());
  }
  bool tickUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      tick();
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
  }
  bool heardLine(const std::string& line) { return std::find(heard.begin(), heard.end(), line) != heard.end(); }
  std::vector<std::string> heard;
};

TEST_F(NetConnectionServiceScriptTest, AnObjectEchoedInAmf3ReachesTheResponderWhole) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inside([&] {
    ScriptValue nc = connection(3);
    call(nc, "connect", {s(server.url("app").c_str())});
    // Any status ends the wait, so a failed connect shows up at once in the comparison below and
    // not as a timeout.
    ASSERT_TRUE(tickUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"NetConnection.Connect.Success/status/Connection succeeded."});
    EXPECT_TRUE(valueToBoolean(get(nc, "connected")));
    ScriptValue sent = object();
    set(sent, "count", intToValue(7));
    set(sent, "name", s("seven"));
    // Filled by the responder's listener, which captures it by reference; as long as it is empty,
    // no answer has come.
    std::string got;
    ScriptValue responder = make(abc_apilib::kClass_Responder, {listener([&](ScriptValue v) {
                                   got = text(get(v, "name")) + ":" + std::to_string(valueToInt32(get(v, "count")));
                                 }), kNullObjectValue});
    call(nc, "call", {s("echo"), responder, sent});
    ASSERT_TRUE(tickUntil([&] { return !got.empty(); })) << server.log();
    EXPECT_EQ(got, "seven:7");
    // The connect took id 1, so the first call has id 2. With encoding 3 its command travels as
    // type 17, where the AS1/AS2 connections show type 20.
    EXPECT_NE(server.log().find("command echo id 2 type 17"), std::string::npos) << server.log();
    // An error for a responder without a status function is the connection's.
    call(nc, "call", {s("fail"), responder, s("App.Refused")});
    ASSERT_TRUE(tickUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), "App.Refused/error/fail was called");
    // An error answer without an info value raises nothing.
    NetConnectionCore* core = static_cast<NetConnectionObject*>(valueObject(nc))->connectionCore();
    ASSERT_NE(core, nullptr);
    lg::LegacyObjectRef waiting(player().legacyRuntime()->newObject());
    // A record is put in by hand under id 40, away from the ids the connection gives out itself,
    // so that the made-up answer below finds exactly this one.
    core->responders().push(waiting.get(), 40);
    core->queue()->appendIncoming(
        service_test::command(service_test::amfString("_error") + service_test::amfNumber(40) + service_test::amfNull()));
    // The answer ends after the null. It still uses up the record, but without an info value there
    // is nothing to raise, so the count of statuses stays 2.
    tick();
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(core->responders().find(40), nullptr);
    call(nc, "close");
  });
}

TEST_F(NetConnectionServiceScriptTest, TheClientsMethodsAnswerTheServerInTheConnectionsEncoding) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inside([&] {
    ScriptValue nc = connection(3);
    ScriptValue client = object();
    std::string seen;
    set(client, "greet", listener([&](ScriptValue v) {
          seen = text(get(v, "who"));
        }));
    set(nc, "client", client);
    call(nc, "connect", {s(server.url("app").c_str())});
    ASSERT_TRUE(tickUntil([&] { return heardLine("NetConnection.Connect.Success/status/Connection succeeded."); }));
    ScriptValue argument = object();
    set(argument, "who", s("server"));
    // The null responder means our request wants no answer. The server numbers its own calls back,
    // 1 for greet and 2 for absent.
    call(nc, "call", {s("callWithId"), kNullObjectValue, s("greet"), argument});
    call(nc, "call", {s("callWithId"), kNullObjectValue, s("absent")});
    // The error for id 2 is the later of the two answers, so once it is in the log, the one for
    // greet is there too.
    ASSERT_TRUE(tickUntil([&] { return server.log().find("command _error id 2 type 17") != std::string::npos; }))
        << server.log();
    EXPECT_EQ(seen, "server");
    const std::string log = server.log();
    // The listener returns nothing, so the answer carries undefined; the AS1/AS2 handlers return
    // true, and their answer says so.
    EXPECT_NE(log.find("command _result id 1 type 17 stream 0 args undefined"), std::string::npos) << log;
    EXPECT_NE(log.find("command _error id 2 type 17 stream 0 args {code=s25:NetConnection.Call.Failed,level=s5:error}"),
              std::string::npos)
        << log;
    call(nc, "close");
  });
}

TEST_F(NetConnectionServiceScriptTest, ServerCallsAndRepliesRunAsCodeOfTheMovieThatConnected) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inside([&] {
    SecurityContext* app = player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    test::TestScriptMovie movie(player().collector(), &player(), &app->exactRecord()->script());
    // The code context of the movie is what the handlers' innermost context is compared with.
    // `core` is the fixture's script core here, not a NetConnectionCore.
    CodeContext* connecting = core->movieScriptContext(&movie);
    ScriptValue nc = connection(3);
    std::vector<std::string> seen;
    auto note = [&](const char* what) {
      seen.push_back(std::string(what) + (innermostScriptContext(core) == connecting ? " as the movie" : " elsewhere"));
    };
    ScriptValue client = object();
    set(client, "greet", listener([&](ScriptValue) { note("call"); }));
    set(nc, "client", client);
    // The movie's frame is entered for the connect alone and left before the first tick. The later
    // calls are made outside it, so handlers that run as the movie must get its context from what
    // the connection remembered when it connected.
    CallFrame frame;
    frame.setCodeContext(connecting);
    frame.enter(core);
    call(nc, "connect", {s(server.url("app").c_str())});
    frame.exit(core);
    ASSERT_TRUE(tickUntil([&] { return heardLine("NetConnection.Connect.Success/status/Connection succeeded."); }));
    ScriptValue responder = make(abc_apilib::kClass_Responder, {listener([&](ScriptValue) { note("reply"); }),
                                                                 kNullObjectValue});
    call(nc, "call", {s("callWithId"), kNullObjectValue, s("greet"), object()});
    // Waiting for the server's call before sending the echo fixes the order in which the two notes
    // arrive.
    ASSERT_TRUE(tickUntil([&] { return seen.size() == 1; })) << server.log();
    call(nc, "call", {s("echo"), responder, s("x")});
    ASSERT_TRUE(tickUntil([&] { return seen.size() == 2; })) << server.log();
    EXPECT_EQ(seen, (std::vector<std::string>{"call as the movie", "reply as the movie"}));
    EXPECT_EQ(innermostScriptContext(core), nullptr) << "the movie's frame is unlinked after each command";
    call(nc, "close");
  });
}

/// A stream of an ActionScript 3 connection whose AS1/AS2 face is `object`:
/// its client's handlers note their calls.
class ScriptStream final : public NetConnectionStream {
 public:
  // The pointer is borrowed and must not be null, since callScript reaches the runtime through it;
  // the test's own reference keeps the object alive.
  explicit ScriptStream(lg::LegacyObject* object) : object_(object) {}
  uint32_t streamId() const override { return 0; }
  RtmpStreamSink* sink() override { return nullptr; }
  double serial() const override { return 1; }
  ScriptObject* scriptObject() const override { return nullptr; }
  legacy::LegacyObject* legacyObject() const override { return object_; }
  // Each call is noted, even one that is then reported as not found: only "absent" gives false, as
  // a client without that method would.
  bool callScript(const char* name, const lg::LegacyValue* args, int32_t count, lg::LegacyValue* result) override {
    std::string line = std::string(name) + "(";
    for (int32_t i = 0; i < count; ++i) line += (i ? "," : "") + object_->runtime().toText(args[i]);
    calls.push_back(line + ")");
    if (result) *result = lg::kLegacyTrue;
    return std::string(name) != "absent";
  }
  std::vector<std::string> calls;

 private:
  lg::LegacyObject* object_;
};

TEST_F(NetConnectionServiceScriptTest, HandlersOfAStreamReachItsScriptObjectNotItsLegacyFace) {
  inside([&] {
    ScriptValue nc = connection(3);
    SecurityContext* context = player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    // The core is used without a server or a connect; the test feeds the bytes and calls to it
    // directly and keeps ownership in the unique_ptr.
    std::unique_ptr<NetConnectionCore> core = NetConnectionCore::createNetConnectionCore(
        &player(), context, static_cast<NetConnectionObject*>(valueObject(nc)));
    lg::LegacyRuntime& rt = *player().legacyRuntime();
    lg::LegacyObjectRef face(rt.newObject());
    face->setKind(kNetStreamKind);
    // It has the same kind as the face but belongs to no attached stream, so the kind alone must
    // not be enough to reach a client.
    lg::LegacyObjectRef stranger(rt.newObject());
    stranger->setKind(kNetStreamKind);
    ScriptStream stream(face.get());
    core->attachStream(&stream);
    const std::string message =
        service_test::amfString("onCuePoint") + service_test::amfNumber(5) + service_test::amfString("x");
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    EXPECT_TRUE(core->decodeAndCallHandler(face.get(), bytes, message.size(), nullptr, 0));
    // The refused name is spelt in capitals while the message says "onCuePoint"; the comparison
    // ignores case, so the stream is not called a second time.
    const char* refused[] = {"ONCUEPOINT"};
    EXPECT_FALSE(core->decodeAndCallHandler(face.get(), bytes, message.size(), refused, 1));
    EXPECT_FALSE(core->decodeAndCallHandler(stranger.get(), bytes, message.size(), nullptr, 0))
        << "a stream not on the connection";
    // A server's call of the stream's client brings its result back.
    lg::LegacyValue arg = lg::legacyIntegerWord(7);
    lg::LegacyValue result = lg::kLegacyUndefined;
    EXPECT_TRUE(core->callClientMethod(face.get(), "onData", &arg, 1, &result));
    EXPECT_EQ(result, lg::kLegacyTrue);
    // "absent" gets as far as the stream, which turns it down, while "a/b" is refused before that;
    // this is why the list below has "absent()" but no entry for the path.
    EXPECT_FALSE(core->callClientMethod(face.get(), "absent", nullptr, 0, &result));
    EXPECT_FALSE(core->callClientMethod(face.get(), "a/b", nullptr, 0, &result)) << "no target paths";
    EXPECT_EQ(stream.calls, (std::vector<std::string>{"onCuePoint(5,x)", "onData(7)", "absent()"}));
    core->detachStream(&stream);
  });
}

// `ours` is the encoding the connection is set to; `cue` is the end of the path that makes the
// server reply with the other one.
struct EncodingRow {
  int32_t ours;
  const char* cue;
};

// The script fixture is joined with gtest's parameter interface, so each row runs as a test of its
// own with a fresh player and an empty list.
class NetConnectionServiceEncodingTest : public NetConnectionServiceScriptTest,
                                         public ::testing::WithParamInterface<EncodingRow> {};

TEST_P(NetConnectionServiceEncodingTest, AReplyOfAnotherEncodingFailsOnlyOnce) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  inside([&] {
    ScriptValue nc = connection(GetParam().ours);
    call(nc, "connect", {s(server.url(std::string("app/") + GetParam().cue).c_str())});
    ASSERT_TRUE(tickUntil([&] { return !heard.empty(); }));
    // The connection stopped: its core goes at a later frame, raising nothing more.
    ASSERT_TRUE(tickUntil([&] { return netConnectionState(&player()).cores == nullptr; }));
    // The core is already gone from the player's list; these frames show that no Closed and no
    // second Failed comes after it.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(heard, std::vector<std::string>{"NetConnection.Connect.Failed/error/objectEncoding error"});
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
    EXPECT_TRUE(isNullOrUndefined(get(nc, "uri")));
  });
}

// The mismatch is tried in both directions: a connection of encoding 0 answered with 3, and one of
// 3 answered with 0.
INSTANTIATE_TEST_SUITE_P(Rows, NetConnectionServiceEncodingTest,
                         ::testing::Values(EncodingRow{0, "encoding=3"}, EncodingRow{3, "encoding=0"}));

}  // namespace qz::net::service_script_test
