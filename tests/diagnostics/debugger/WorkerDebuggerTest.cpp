// A worker's player debugged beside its root: its session joins the root's
// connection (the python client, written from the wire format, is the
// debugger), outlives the root player's session, and the last of them to
// go closes the connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/debugger/PlayerDebugger.h"
#include "player/Player.h"
#include "support/diagnostics/DebuggerClientProcess.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

// Waits of a loaded machine are far below this many one-tenth-second waits.
constexpr int kWaitBound = 600;

TEST(WorkerDebuggerTest, AWorkersSessionOutlivesTheRootPlayersAndItsEndClosesTheConnection) {
  test::PlayerWorld world;
  test::DebuggerClientProcess client(QZ_DEBUGGER_CLIENT, {"serve-workers"});
  const int port = std::stoi("0" + client.line());
  ASSERT_GT(port, 0);
  auto root = std::make_unique<PlayerDebugger>(world.player());
  EXPECT_FALSE(root->isWorker());
  ASSERT_TRUE(root->session().attemptConnect("127.0.0.1", port, test::kDebuggerDeadlineMs));
  // The debugger switches concurrent debugging on after the first burst.
  for (int i = 0; i < kWaitBound && root->isAttached() &&
                  root->session().getOptionText("concurrent_debugger") != "true";
       ++i) {
    (void)root->session().queue().waitForMessage(100);
    (void)root->poll();
  }
  ASSERT_EQ(root->session().getOptionText("concurrent_debugger"), "true");

  // The worker's movie enables debugging as a root movie does.
  world.globals.isDebugger = true;
  installRemoteDebugger();
  test::TestPlayer* workerPlayer = world.makeWorkerPlayer();
  ASSERT_NE(workerPlayer, nullptr);
  test::inPlayer(*workerPlayer, [&] { EXPECT_TRUE(workerPlayer->enableDebugger("pw", true, "app:/worker.swf")); });
  PlayerDebuggerLink::installFactory(nullptr);
  auto* worker = dynamic_cast<PlayerDebugger*>(workerPlayer->debuggerLink());
  ASSERT_NE(worker, nullptr);
  EXPECT_TRUE(worker->isWorker());
  // It joined the live connection and announces itself under its isolate.
  EXPECT_TRUE(worker->isAttached());
  // Enabling announced it; asking again announces nothing more.
  EXPECT_TRUE(worker->connect(false));
  EXPECT_EQ(worker->session().isolateId(), 2u);

  // The root player's debugger goes first; the connection stays the worker's.
  root.reset();
  EXPECT_TRUE(worker->isAttached());
  worker->trace("worker after root");
  // The worker's player closing ends its session, and the connection.
  Player::destroy(workerPlayer);

  const std::vector<std::string> expected = {
      "32 concurrent_debugger=true",
      "58 2 isolate 2",
      "2 isolate 1",
      "5 worker after root isolate 2",
      "59 2 isolate 2",
      "closed",
  };
  EXPECT_EQ(client.lines(), expected);
  EXPECT_EQ(client.wait(), 0);
}

}  // namespace
}  // namespace qz
