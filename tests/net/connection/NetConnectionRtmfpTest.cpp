// NetConnection to exactly "rtmfp:" (serverless): the connection's RTMFP
// controller connects on its "NetConnection" thread and the frame service
// hears "NetConnection.Connect.Success" from it, with the connection already
// connected when a listener runs and this end's peer ID as its near ID; close
// reports "NetConnection.Connect.Closed" and ends the thread before it
// returns. Waits are the frame service run up to a generous deadline.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpPlayerTest.h"

namespace qz {
namespace {

/// Set when the thread that touched it ends: its thread-local objects are
/// destroyed before a join of that thread returns.
struct RtmfpNcExitMark {
  std::atomic<bool>* ended = nullptr;
  ~RtmfpNcExitMark() {
    if (ended) ended->store(true);
  }
};
thread_local RtmfpNcExitMark tRtmfpNcExitMark;

/// The name of thread `tid` of this process.
std::string rtmfpNcThreadName(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

class NetConnectionRtmfpTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  void TearDown() override {
    deleteConnectionCores();
    ApiMessagesTest::TearDown();
  }
  ScriptValue connection() { return make(abc_apilib::kClass_NetConnection); }
  net::NetConnectionObject* objectOf(ScriptValue nc) { return static_cast<net::NetConnectionObject*>(valueObject(nc)); }
};

TEST_F(NetConnectionRtmfpTest, AServerlessConnectSucceedsFromItsThreadAndCloseEndsIt) {
  for (const char* url : {"rtmfp:", "RTMFP:"}) {
    SCOPED_TRACE(url);
    std::vector<std::string> heard;
    bool connectedWhenHeard = false;
    inside([&] {
      ScriptValue nc = connection();
      call(nc, "addEventListener", {s("netStatus"), listener([&, nc](ScriptValue e) {
             ScriptValue info = get(e, "info");
             heard.push_back(text(get(info, "code")) + "/" + text(get(info, "level")));
             if (heard.size() == 1) connectedWhenHeard = valueToBoolean(get(nc, "connected"));
           })});
      call(nc, "connect", {s(url)});
      EXPECT_TRUE(heard.empty()) << "the success comes from the network thread, in a later frame";
      EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
      ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
      EXPECT_EQ(heard, std::vector<std::string>{"NetConnection.Connect.Success/status"});
      EXPECT_TRUE(connectedWhenHeard);
      EXPECT_EQ(text(get(nc, "protocol")), "rtmfp");

      net::ScriptNetConnectionCore* core = objectOf(nc)->connectionCore();
      ASSERT_NE(core, nullptr);
      net::RtmfpController* controller = core->rtmfpController();
      ASSERT_NE(controller, nullptr);
      EXPECT_TRUE(controller->serverless());
      const std::string nearId = text(get(nc, "nearID"));
      EXPECT_EQ(nearId.size(), 64u);
      EXPECT_EQ(nearId, controller->nearIdText());
      pid_t tid = 0;
      std::atomic<bool> ended{false};
      ASSERT_TRUE(controller->runOnNetworkThread([&] {
        tid = gettid();
        tRtmfpNcExitMark.ended = &ended;
      }));
      EXPECT_EQ(rtmfpNcThreadName(tid), "NetConnection");

      // Later frames keep the connection: it is open while its thread runs.
      for (int i = 0; i < 5; ++i) netStep();
      EXPECT_TRUE(valueToBoolean(get(nc, "connected")));
      EXPECT_EQ(heard.size(), 1u);

      call(nc, "close");
      EXPECT_TRUE(ended.load()) << "close joined the thread";
      for (int i = 0; i < 5; ++i) netStep();
      EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
      EXPECT_EQ(heard, (std::vector<std::string>{"NetConnection.Connect.Success/status",
                                                 "NetConnection.Connect.Closed/status"}));
    });
    deleteConnectionCores();
  }
}

}  // namespace
}  // namespace qz
