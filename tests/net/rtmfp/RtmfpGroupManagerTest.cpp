// The group manager of an rtmfp:// connection's controller: made at connect,
// told of the server's flow once the connect succeeded, joining a group on
// the network thread, and shut with the connection, its handles closed and
// safe to let go after the connection's library has gone. The server is our
// own session manager on its own thread (RtmfpServerFixture.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RtmfpServerFixture.h"
#include "apilib_classes.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/JoinedGroup.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpPlayerTest.h"

namespace qz {
namespace {

using net::rtmfp::test_server::RtmfpTestServer;

class RtmfpGroupManagerTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  void TearDown() override {
    deleteConnectionCores();
    ApiMessagesTest::TearDown();
  }
  net::RtmfpController* controllerOf(ScriptValue nc) {
    net::ScriptNetConnectionCore* core = static_cast<net::NetConnectionObject*>(valueObject(nc))->connectionCore();
    return core ? core->rtmfpController() : nullptr;
  }
};

TEST_F(RtmfpGroupManagerTest, TheConnectionsGroupManagerKnowsTheServerAndEndsWithIt) {
  RtmfpTestServer server;
  ASSERT_TRUE(server.ok());
  std::vector<std::string> heard;
  net::rtmfp::GroupHandleListener listener;
  net::rtmfp::GroupHandle* handle = nullptr;
  inside([&] {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(0));
    recordStatusLines(nc, &heard);
    call(nc, "connect", {s(server.url().c_str())});
    ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
    ASSERT_EQ(heard.front().rfind("NetConnection.Connect.Success", 0), 0u) << heard.front();
    net::RtmfpController* controller = controllerOf(nc);
    ASSERT_NE(controller, nullptr);
    // The server flow reaches the group manager by a task after the success.
    bool knowsServer = false;
    ASSERT_TRUE(netStepUntil([&] {
      controller->runOnNetworkThread([&] {
        net::rtmfp::GroupManager* groups = controller->groupManager();
        net::rtmfp::NetAddress address;
        knowsServer = groups && groups->serverFlow() && groups->serverAddress(&address) &&
                      address.port() == server.port();
      });
      return knowsServer;
    }));
    // "G:" routing, posting, a tag, the marker.
    const std::string spec = "G:0100" "0103" "050e74616731" "00";
    ASSERT_TRUE(controller->runOnNetworkThread([&] {
      handle = controller->groupManager()->connect(spec.c_str(), nullptr, &listener);
    }));
    ASSERT_NE(handle, nullptr);
    bool open = false;
    int groups = 0;
    ASSERT_TRUE(controller->runOnNetworkThread([&] {
      open = handle->isOpen();
      groups = controller->groupManager()->groupCount();
    }));
    EXPECT_TRUE(open);
    EXPECT_EQ(groups, 1);
    call(nc, "close");
    EXPECT_EQ(controller->state(), net::RtmfpController::kStopped);
    // The thread has ended: the handle was closed with the connection.
    EXPECT_EQ(controller->groupManager(), nullptr);
    EXPECT_FALSE(handle->isOpen());
    EXPECT_TRUE(handle->group()->isClosing());
  });
  // Let go after the connection's library is gone.
  handle->release();
}

}  // namespace
}  // namespace qz
