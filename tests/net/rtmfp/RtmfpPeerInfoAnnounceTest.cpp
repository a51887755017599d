// An rtmfp:// NetConnection announces its addresses to the server with
// "setPeerInfo" once its connect succeeded, and again 5000 ms after its
// relay allocated (the network-change procedure): the administrator's
// "RTMFPTURNProxy" names coturn's turnserver on 127.0.0.1, and the relayed
// address comes last. The server is the in-process fixture of our own
// session manager, which records each command's string arguments. The
// controller runs on a virtual clock the test moves; waits are the frame
// service up to a generous deadline and synchronous calls (loop turns). The
// rendezvous server in its own process hears an AMF3 connection's too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "RendezvousTestSupport.h"
#include "RtmfpServerFixture.h"
#include "TurnServerTestSupport.h"
#include "apilib_classes.h"
#include "memory/heap/PlayerGlobals.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/TurnClient.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpPlayerTest.h"

namespace qz {
namespace {

using net::rtmfp::test_server::RtmfpTestServer;

std::atomic<uint32_t> gAnnounceNow{0};
uint32_t announceNow() { return gAnnounceNow.load(); }

class RtmfpPeerInfoAnnounceTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  void TearDown() override {
    deleteConnectionCores();
    net::RtmfpController::setClockForTest(nullptr);
    if (PlayerGlobals* globals = world.player().globals()) globals->config.rtmfpTurnProxy.clear();
    ApiMessagesTest::TearDown();
  }
  /// The string arguments of every "setPeerInfo" the server heard.
  std::vector<std::vector<std::string>> announcements(RtmfpTestServer& server) {
    std::vector<std::vector<std::string>> out;
    server.run([&] {
      for (size_t i = 0; i < server.commands().size(); ++i)
        if (server.commands()[i] == "setPeerInfo") out.push_back(server.commandStrings()[i]);
    });
    return out;
  }
};

TEST_F(RtmfpPeerInfoAnnounceTest, TheServerHearsTheAddressesAfterConnectAndTheRelayedOneWhenTheRelayAllocated) {
  net::rtmfp::turn_relay_test::RelayServer relay(false);
  ASSERT_TRUE(relay.ready()) << relay.log();
  PlayerGlobals* globals = world.player().globals();
  ASSERT_NE(globals, nullptr);
  globals->config.rtmfpTurnProxy = "127.0.0.1:" + std::to_string(relay.port());
  RtmfpTestServer server;
  ASSERT_TRUE(server.ok());
  gAnnounceNow = 2000000;
  net::RtmfpController::setClockForTest(&announceNow);
  std::vector<std::string> heard;
  inside([&] {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(0));
    recordStatusLines(nc, &heard);
    call(nc, "connect", {s(server.url().c_str())});
    ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
    ASSERT_EQ(heard.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    net::ScriptNetConnectionCore* core = static_cast<net::NetConnectionObject*>(valueObject(nc))->connectionCore();
    net::RtmfpController* controller = core ? core->rtmfpController() : nullptr;
    ASSERT_NE(controller, nullptr);

    // After the connect: once, with what the controller lists.
    ASSERT_TRUE(netStepUntil([&] { return !announcements(server).empty(); }));
    const std::vector<std::string> first = announcements(server).front();

    // The relay allocates: 5000 ms on (not before) the server hears again,
    // the relayed address last.
    bool ready = false;
    for (int turn = 0; turn < 100000 && !ready; ++turn) {
      ASSERT_TRUE(controller->runOnNetworkThread([&] { ready = controller->relayReady(); }));
    }
    ASSERT_TRUE(ready) << relay.log();
    std::string relayed;
    ASSERT_TRUE(controller->runOnNetworkThread([&] {
      sockaddr_storage a{};
      uint32_t length = sizeof a;
      net::rtmfp::NetAddress net;
      char text[net::rtmfp::kAddressTextSize];
      if (controller->turnClient()->relayedAddress(reinterpret_cast<sockaddr*>(&a), &length) &&
          net.setFromSockaddr(reinterpret_cast<sockaddr*>(&a)) && net.toText(text))
        relayed = text;
    }));
    ASSERT_FALSE(relayed.empty());
    // The relay's address is on the loopback here; the interfaces' never are.
    std::vector<std::string> interfaces = first;
    if (!interfaces.empty() && interfaces.back() == relayed) interfaces.pop_back();
    for (const std::string& address : interfaces) {
      SCOPED_TRACE(address);
      EXPECT_EQ(address.find("127.0.0.1:"), std::string::npos);
      EXPECT_EQ(address.find("[::1]"), std::string::npos);
      EXPECT_EQ(address.find("[fe80:"), std::string::npos);
      EXPECT_EQ(address.find("169.254."), std::string::npos);
    }
    auto turns = [&] {
      // The change's tasks, then a turn that runs the timers due.
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(controller->runOnNetworkThread([] {}));
    };
    turns();
    gAnnounceNow += 4999;
    turns();
    for (int i = 0; i < 5; ++i) netStep();
    ASSERT_EQ(announcements(server).size(), 1u) << "4999 ms after the allocation";
    gAnnounceNow += 1;
    turns();
    ASSERT_TRUE(netStepUntil([&] { return announcements(server).size() == 2; }));
    const std::vector<std::string> second = announcements(server).back();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back(), relayed);
    // The interfaces are those of the first announcement (which has the
    // relayed address too when the relay was quicker than the connect).
    EXPECT_EQ(std::vector<std::string>(second.begin(), second.end() - 1), interfaces);
    call(nc, "close");
  });
}

// The server's "NetConnection.AddressChange.Notify" makes the connection
// probe its sessions at once (the server's session answers a ping); the
// status still reaches the connection's listeners.
TEST_F(RtmfpPeerInfoAnnounceTest, TheServersAddressChangeNoticeProbesTheSessions) {
  RtmfpTestServer server;
  ASSERT_TRUE(server.ok());
  std::vector<std::string> heard;
  inside([&] {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(0));
    recordStatusLines(nc, &heard);
    call(nc, "connect", {s(server.url().c_str())});
    ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
    ASSERT_EQ(heard.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    uint64_t before = 0;
    server.run([&] { before = server.clientPingsAnswered(); });
    for (const char* code : {"NetConnection.Other.Notice", "NetConnection.AddressChange.Notify"})
      server.run([&] { server.sendConnectionStatus(code); });
    ASSERT_TRUE(netStepUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard[1], "NetConnection.Other.Notice/status");
    EXPECT_EQ(heard[2], "NetConnection.AddressChange.Notify/status");
    EXPECT_TRUE(server.waitFor([&] { return server.clientPingsAnswered() == before + 1; }));
    call(nc, "close");
  });
}

// The rendezvous server in its own process reads the announcement of an
// AMF3 connection (type 17) and prints the addresses it took for our ID.
TEST_F(RtmfpPeerInfoAnnounceTest, TheRendezvousServerTakesTheAddressesOfAnAmf3Connection) {
  net::rtmfp::test::RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  std::vector<std::string> heard;
  inside([&] {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    recordStatusLines(nc, &heard);
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port()) + "/app";
    call(nc, "connect", {s(url.c_str())});
    ASSERT_TRUE(netStepUntil([&] { return !heard.empty(); }));
    ASSERT_EQ(heard.front().rfind("NetConnection.Connect.Success/status", 0), 0u) << heard.front();
    net::ScriptNetConnectionCore* core = static_cast<net::NetConnectionObject*>(valueObject(nc))->connectionCore();
    net::RtmfpController* controller = core ? core->rtmfpController() : nullptr;
    ASSERT_NE(controller, nullptr);
    std::string line;
    bool found = false;
    // The frames go on while the server's line comes.
    for (int i = 0; i < 3000 && !found; ++i) {
      netStep();
      found = server.waitFor("peerinfo ", &line, 10);
    }
    ASSERT_TRUE(found);
    std::string expected = "peerinfo " + text(get(nc, "nearID"));
    for (const std::string& address : controller->peerInfoAddresses()) expected += " " + address;
    EXPECT_EQ(line, expected);
    call(nc, "close");
  });
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace qz
