// XMLSocket of the older script layer (native class 400) against the python
// peer of zero-terminated messages: onConnect, onData per message and
// onClose as the object's own methods, and a refused connect reported only
// at the object's deadline on the player's clock.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "memory/base/PlayerAsync.h"
#include "net/socket/LegacyXmlSocket.h"
#include "net/socket/PeerProcess.h"
#include "net/socket/SocketWorld.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/CrossDomainPolicyManager.h"
#include "support/PythonServer.h"

namespace qz::test {
namespace {

namespace lg = legacy;

std::vector<std::string> gCalls;
const char* const kCallbacks[] = {"onConnect", "onData", "onClose"};

void heardCallback(lg::LegacyNativeCall* call) {
  std::string line = kCallbacks[call->index];
  for (int32_t i = 0; i < call->argc; ++i) line += " " + call->runtime->toText(call->args[i]);
  gCalls.push_back(line);
}

class LegacyXmlSocketTest : public SocketWorld {
 protected:
  void SetUp() override {
    SocketWorld::SetUp();
    gCalls.clear();
    inLegacy([&] { net::installLegacyXmlSocketClass(*rt); });
  }
  void TearDown() override {
    if (!gone) inLegacy([&] { kept.clear(); });
    SocketWorld::TearDown();
  }
  void inLegacy(const std::function<void()>& body, const char* url = "app:/main.swf") {
    as([&] {
      rt = world.player().legacyRuntime();
      ASSERT_NE(rt, nullptr);
      SecurityContext* context = world.player().securityRegistry().contextForUrl(url, 10, true);
      lg::LegacyRuntime::ContextScope scope(*rt, context);
      lg::LegacyRuntime::EntryScope entry(*rt);
      body();
    }, url);
  }
  // A new XMLSocket object whose callbacks are the test's.
  lg::LegacyObject* xmlSocket() {
    lg::LegacyObject* o = rt->newObject();
    kept.emplace_back(o);
    rt->linkToGlobalClass(o, "XMLSocket");
    for (uint32_t i = 0; i < 3; ++i) {
      lg::LegacyObject* f = rt->newObject();
      f->setNativeFunction(&heardCallback);
      f->setNativeData(reinterpret_cast<void*>(uintptr_t(i)));
      o->setMemberByCString(kCallbacks[i], rt->fromObject(f));
    }
    return o;
  }
  lg::LegacyValue method(lg::LegacyObject* o, const char* name, std::vector<lg::LegacyValue> args) {
    return rt->callMethod(rt->fromObject(o), name, args.data(), int32_t(args.size()));
  }
  std::string calls() {
    std::string out;
    for (const std::string& c : gCalls) out += (out.empty() ? "" : ", ") + c;
    return out;
  }

  lg::LegacyRuntime* rt = nullptr;
  std::vector<lg::LegacyObjectRef> kept;
  bool gone = false;  ///< The test destroyed the player.
};

TEST_F(LegacyXmlSocketTest, MessagesArriveAsOnDataCallsAndThePeersCloseAsOnClose) {
  PythonServer peer(QZ_XML_LINE_PEER, {});
  ASSERT_GT(peer.port(), 0);
  lg::LegacyObject* socket = nullptr;
  inLegacy([&] {
    socket = xmlSocket();
    EXPECT_EQ(method(socket, "connect", {rt->string("127.0.0.1")}), lg::kLegacyFalse) << "one argument";
    EXPECT_EQ(method(socket, "connect", {rt->string("127.0.0.1"), rt->number(peer.port())}), lg::kLegacyTrue);
  });
  ASSERT_TRUE(pumpUntil([&] { return !gCalls.empty(); }));
  EXPECT_EQ(calls(), "onConnect true");
  inLegacy([&] {
    method(socket, "send", {rt->string("echo:"), rt->string("<one/>")});
    method(socket, "send", {rt->string("split")});
  });
  ASSERT_TRUE(pumpUntil([&] { return gCalls.size() >= 3; }));
  inLegacy([&] { method(socket, "send", {rt->string("next")}); });
  ASSERT_TRUE(pumpUntil([&] { return gCalls.size() >= 4; }));
  inLegacy([&] { method(socket, "send", {rt->string("bye")}); });
  ASSERT_TRUE(pumpUntil([&] { return gCalls.size() >= 5; }));
  EXPECT_EQ(calls(), "onConnect true, onData <one/>, onData a, onData bcd, onClose");
}

// With System.useCodePage set, text goes out and comes in as the system's
// Windows-1252 bytes (python's codec reads and writes them); without it,
// as UTF-8.
TEST_F(LegacyXmlSocketTest, TheCodePageSettingDecidesTheBytesOfTextBothWays) {
  struct Row {
    bool useCodePage;
    const char* points;  // what the peer read, as Windows-1252
    const char* back;    // the same bytes back from the peer, as the script reads them
  } rows[] = {{true, "20ac e9", "\u20ac\u00e9"}, {false, "e2 201a ac c3 a9", "\u20ac\u00e9"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.useCodePage);
    gCalls.clear();
    world.player().setUseCodePage(row.useCodePage);
    PythonServer peer(QZ_XML_LINE_PEER, {});
    ASSERT_GT(peer.port(), 0);
    lg::LegacyObject* socket = nullptr;
    inLegacy([&] {
      socket = xmlSocket();
      EXPECT_EQ(method(socket, "connect", {rt->string("127.0.0.1"), rt->number(peer.port())}), lg::kLegacyTrue);
    });
    ASSERT_TRUE(pumpUntil([&] { return !gCalls.empty(); }));
    inLegacy([&] { method(socket, "send", {rt->string("cp1252:\u20ac\u00e9")}); });
    ASSERT_TRUE(pumpUntil([&] { return gCalls.size() >= 3; })) << calls();
    EXPECT_EQ(calls(), std::string("onConnect true, onData ") + row.points + ", onData " + row.back);
    inLegacy([&] { method(socket, "send", {rt->string("bye")}); });
    ASSERT_TRUE(pumpUntil([&] { return gCalls.size() >= 4; })) << calls();
  }
  world.player().setUseCodePage(false);
}

// The player's XMLSocket records are one of its asynchronous objects, so
// they go when the player does.
TEST_F(LegacyXmlSocketTest, ThePlayersRecordsGoWithThePlayer) {
  auto* records = dynamic_cast<PlayerAsyncObject*>(world.player().tickService(TickService::XmlSockets));
  ASSERT_NE(records, nullptr);
  const uint32_t sequence = records->sequence();
  ASSERT_EQ(PlayerAsyncRegistry::instance().find(sequence), records);
  inLegacy([&] { kept.clear(); });
  destroyPlayer();
  gone = true;
  EXPECT_EQ(PlayerAsyncRegistry::instance().find(sequence), nullptr);
}

// Nothing listens: the failure waits for the deadline, which the object's
// "timeout" sets within 250 ms to 600 s.
TEST_F(LegacyXmlSocketTest, ARefusedConnectIsReportedAtTheDeadline) {
  const uint16_t port = freeLoopbackPort();
  struct Row {
    double timeout;
    int32_t waitMs;
  } rows[] = {{1000, 1000}, {100, 250}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.timeout);
    gCalls.clear();
    lg::LegacyObject* socket = nullptr;
    inLegacy([&] {
      socket = xmlSocket();
      socket->setMemberByCString("timeout", rt->number(row.timeout));
      EXPECT_EQ(method(socket, "connect", {rt->string("127.0.0.1"), rt->number(port)}), lg::kLegacyTrue);
    });
    // The refusal comes at once; the report waits.
    for (int i = 0; i < 50; ++i) tick();
    advanceClock(row.waitMs - 10);
    EXPECT_EQ(calls(), "");
    advanceClock(20);
    EXPECT_EQ(calls(), "onConnect false");
    inLegacy([&] { EXPECT_EQ(socket->kind(), 0) << "detached"; });
  }
}

// Remote content is handed the site's address remembered from its policy
// socket; when that connect fails the object retries once by name, under a
// decision of its own, on a socket of its own, and only that failure counts,
// at the deadline.
TEST_F(LegacyXmlSocketTest, AFailedConnectToARememberedAddressIsRetriedOnceByName) {
  const uint16_t port = freeLoopbackPort();  // nothing listens there
  const SitePolicy site = loadSitePolicy(port);
  ASSERT_NE(site.server->port(), 0);
  const std::string& host = site.host;

  const char* remote = "http://a.example/m.swf";
  lg::LegacyObject* socket = nullptr;
  std::set<uint32_t> sockets;  // every socket the object has had
  inLegacy(
      [&] {
        net::installLegacyXmlSocketClass(*rt);  // the remote content's global
        socket = xmlSocket();
        socket->setMemberByCString("timeout", rt->number(30000));
        EXPECT_EQ(method(socket, "connect", {rt->string(host.c_str()), rt->number(port)}), lg::kLegacyTrue);
        if (const uint32_t s = net::legacyXmlSocketSequence(socket)) sockets.insert(s);
      },
      remote);
  ASSERT_TRUE(pumpUntil([&] {
    if (const uint32_t s = net::legacyXmlSocketSequence(socket)) sockets.insert(s);
    return sockets.size() >= 2;
  })) << "no retry after the remembered address failed";
  // The retry is refused too; it is not retried again, and the script
  // hears one failure at the deadline.
  for (int i = 0; i < 50; ++i) {
    tick();
    if (const uint32_t s = net::legacyXmlSocketSequence(socket)) sockets.insert(s);
  }
  EXPECT_EQ(sockets.size(), 2u);
  EXPECT_EQ(calls(), "");
  advanceClock(30010);
  EXPECT_EQ(calls(), "onConnect false");
}

}  // namespace
}  // namespace qz::test
