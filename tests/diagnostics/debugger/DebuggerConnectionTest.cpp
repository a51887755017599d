// The connection to a remote debugger, with the python client as the
// debugger: a player that listens and one that connects out both speak
// first with the isolate message, take messages cut anywhere, and hang up
// on a length no message can have.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/diagnostics/DebuggerClientProcess.h"
#include "diagnostics/debugger/DebuggerConnection.h"
#include "support/LoopbackPort.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {


bool next(DebuggerMessageQueue& q, DebuggerQueuedMessage& m) {
  if (q.pop(m)) return true;
  return q.waitForMessage(test::kDebuggerDeadlineMs) && q.pop(m);
}

std::vector<uint8_t> message(uint32_t type, void (*fill)(DebuggerMessageWriter&)) {
  DebuggerMessageWriter w;
  w.begin(type);
  fill(w);
  return w.finish();
}

// The exchange debugger_client.py runs, from the player's side.
void playerSide(DebuggerConnection& c, DebuggerMessageQueue& q, test::DebuggerClientProcess& client) {
  DebuggerQueuedMessage m;
  ASSERT_TRUE(next(q, m));
  ASSERT_EQ(m.kind, DebuggerQueuedMessage::Kind::kConnectResult);
  EXPECT_EQ(m.status, 0);
  ASSERT_TRUE(c.send(message(26, [](DebuggerMessageWriter& w) { w.u32(33); w.u8(8); }), 1));
  std::vector<DebuggerMessage> got;
  while (got.size() < 3) {
    ASSERT_TRUE(next(q, m));
    ASSERT_EQ(m.kind, DebuggerQueuedMessage::Kind::kData);
    got.push_back(m.message);
  }
  EXPECT_EQ(got[0].type, 27u);
  EXPECT_EQ(decodeDebuggerRequest(got[0], false).name, "swf_load_messages");
  EXPECT_EQ(got[1].type, 53u);
  EXPECT_TRUE(got[1].data.empty());
  EXPECT_EQ(got[2].type, 24u);
  EXPECT_EQ(decodeDebuggerRequest(got[2], false).number, 1u);
  // Same isolate: no second isolate message.
  ASSERT_TRUE(c.send(message(32, [](DebuggerMessageWriter& w) { w.str("swf_load_messages"); w.str("false"); }), 1));
  ASSERT_TRUE(next(q, m));
  EXPECT_EQ(m.kind, DebuggerQueuedMessage::Kind::kClosed);
  EXPECT_EQ(q.size(), 0u);
  EXPECT_FALSE(c.isConnected());
  EXPECT_FALSE(c.send(message(15, [](DebuggerMessageWriter&) {}), 1));

  EXPECT_EQ(client.line(), "first 040000003e00000001000000");
  EXPECT_EQ(client.line(), "msg 26 2100000008");
  EXPECT_EQ(client.line(), "msg 32 7377665f6c6f61645f6d657373616765730066616c736500");
  EXPECT_EQ(client.line(), "closed 0");
  const int status = client.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

class DebuggerConnectionTest : public test::TestHeapFixture {};

TEST_F(DebuggerConnectionTest, ListeningPlayerServesADebuggerThatConnects) {
  DebuggerListener listener;
  ASSERT_TRUE(listener.openOnAnyPort());
  test::DebuggerClientProcess client(QZ_DEBUGGER_CLIENT, {"attach", std::to_string(listener.port())});
  const int fd = listener.accept(test::kDebuggerDeadlineMs);
  ASSERT_GE(fd, 0);
  DebuggerMessageQueue q;
  DebuggerConnection c;
  ASSERT_TRUE(c.start(fd, &q));
  playerSide(c, q, client);
}

TEST_F(DebuggerConnectionTest, PlayerConnectsOutToADebugger) {
  test::DebuggerClientProcess client(QZ_DEBUGGER_CLIENT, {"serve"});
  const int port = std::stoi("0" + client.line());
  ASSERT_GT(port, 0);
  DebuggerMessageQueue q;
  DebuggerConnection c;
  ASSERT_TRUE(c.start(-1, &q));
  EXPECT_TRUE(c.hasSocket());
  ASSERT_TRUE(c.connect("127.0.0.1", port));
  playerSide(c, q, client);
}

TEST_F(DebuggerConnectionTest, RefusedConnectIsReportedAndMayBeTriedAgain) {
  DebuggerMessageQueue q;
  DebuggerConnection c;
  ASSERT_TRUE(c.start(-1, &q));
  ASSERT_TRUE(c.connect("127.0.0.1", test::freeLoopbackPort()));
  DebuggerQueuedMessage m;
  ASSERT_TRUE(next(q, m));
  EXPECT_EQ(m.kind, DebuggerQueuedMessage::Kind::kConnectResult);
  EXPECT_NE(m.status, 0);
  EXPECT_FALSE(c.isConnected());
  // The socket is still there for the next attempt.
  EXPECT_TRUE(c.connect("127.0.0.1", test::freeLoopbackPort()));
  ASSERT_TRUE(next(q, m));
  EXPECT_NE(m.status, 0);
}

TEST_F(DebuggerConnectionTest, DefaultPortsAndListenTimeout) {
  EXPECT_EQ(DebuggerConnection::kDebuggerPort, 7935);
  EXPECT_EQ(DebuggerListener::kDefaultListenPort, 7936);
  DebuggerListener listener;
  ASSERT_TRUE(listener.openOnAnyPort());
  // Nobody connects: a zero wait gives -1 at once.
  EXPECT_EQ(listener.accept(0), -1);
}

// Without a page heap the socket thread's body never runs: no socket, no hang.
TEST(DebuggerConnectionNoHeap, StartWithoutAHeapGivesNoSocket) {
  DebuggerMessageQueue q;
  DebuggerConnection c;
  EXPECT_FALSE(c.start(-1, &q));
  EXPECT_FALSE(c.hasSocket());
}

}  // namespace
}  // namespace qz
