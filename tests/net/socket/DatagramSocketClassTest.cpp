// pryle.net:DatagramSocket through the player's API block against socat
// echoing datagrams on the loopback: data events with both ends' addresses,
// a connected socket, a datagram too long to send, and the errors.
#include <gtest/gtest.h>

#include <string>

#include "net/socket/DatagramSocketObject.h"
#include "net/socket/PeerProcess.h"
#include "net/socket/SocketWorld.h"

namespace qz::test {
namespace {

// Fixture that starts a socat echo for each test and builds script sockets whose events end up as
// text in `heard`. Tests make their script calls inside `as`, then pump until the expected events
// have arrived. Tests that exchange datagrams assert `echo->ready()` first; the others never send
// to the echo.
class DatagramSocketClassTest : public SocketWorld {
 protected:
  void SetUp() override {
    SocketWorld::SetUp();
    echoPort = freeLoopbackPort();
    // With `fork`, socat hands each datagram to a child running `cat`, whose output goes back to
    // the sender, so one echo can answer several datagrams. "receiving on" is the log text that
    // marks it as ready.
    echo = std::make_unique<PeerProcess>(
        std::vector<std::string>{"socat", "-d", "-d",
                                 "UDP4-RECVFROM:" + std::to_string(echoPort) + ",bind=127.0.0.1,fork", "EXEC:cat"},
        "receiving on");
  }
  // Returns an unbound socket with its listeners already attached, so events raised by the first
  // bind, connect or send are recorded too.
  ScriptValue newDatagramSocket() {
    ScriptValue socket;
    as([&] {
      socket = keep(make(abc_apilib::kClass_DatagramSocket));
      listen(socket, {"close", "ioError"});
      call(socket, "addEventListener", {s("data"), listener([this](ScriptValue e) {
             heard.push_back("data " + text(get(e, "srcAddress")) + ":" + text(get(e, "srcPort")) + " " +
                             text(get(get(e, "data"), "length")));
             payloads.push_back(text(call(get(e, "data"), "toString")));
             destinationPort = int(valueToNumber(get(e, "dstPort")));
           })});
    });
    return socket;
  }

  uint16_t echoPort = 0;
  std::unique_ptr<PeerProcess> echo;
  std::vector<std::string> payloads;
  // Holds the `dstPort` of the latest data event, and 0 before the first one.
  int destinationPort = 0;
};

TEST_F(DatagramSocketClassTest, DatagramsComeBackAsDataEventsWithBothEnds) {
  ASSERT_TRUE(echo->ready()) << echo->log();
  ScriptValue socket = newDatagramSocket();
  ScriptValue bytes = bytesOf("first datagram");
  int localPort = 0;
  as([&] {
    call(socket, "bind", {intToValue(0), s("127.0.0.1")});
    call(socket, "receive");
    // Binding to port 0 lets the system choose, so the real port has to be read back to compare
    // with `dstPort` later.
    localPort = int(valueToNumber(get(socket, "localPort")));
    EXPECT_EQ(text(get(socket, "localAddress")), "127.0.0.1");
    // Offset 6 with length 0 sends from there to the end: 14 bytes less 6 leaves the 8 of
    // "datagram".
    call(socket, "send", {bytes, intToValue(6), intToValue(0), s("127.0.0.1"), intToValue(echoPort)});
  });
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(words(), "data 127.0.0.1:" + std::to_string(echoPort) + " 8");
  EXPECT_EQ(payloads, std::vector<std::string>{"datagram"});
  EXPECT_EQ(destinationPort, localPort);
  as([&] {
    call(socket, "close");
    EXPECT_EQ(text(get(socket, "localAddress")), "null");
    EXPECT_EQ(get(socket, "bound"), kFalseValue);
    EXPECT_EQ(thrown([&] { call(socket, "bind"); }), "Error #2002: Operation attempted on invalid socket.");
  });
  EXPECT_EQ(words(), "data 127.0.0.1:" + std::to_string(echoPort) + " 8") << "close raises no close event";
}

TEST_F(DatagramSocketClassTest, AConnectedSocketSendsWithoutAnAddressAndATooLongOneFailsLater) {
  ASSERT_TRUE(echo->ready()) << echo->log();
  ScriptValue socket = newDatagramSocket();
  ScriptValue bytes = bytesOf("to the peer");
  // An IPv4 UDP datagram carries at most 65507 bytes, so 70000 cannot go out in one.
  ScriptValue huge = bytesOf(std::string(70000, 'x'));
  as([&] {
    call(socket, "connect", {s("127.0.0.1"), intToValue(echoPort)});
    EXPECT_EQ(get(socket, "connected"), kTrueValue);
    // `connect` binds the socket as well, without an earlier `bind`.
    EXPECT_EQ(get(socket, "bound"), kTrueValue);
    EXPECT_EQ(valueToNumber(get(socket, "remotePort")), echoPort);
    call(socket, "receive");
    call(socket, "send", {bytes});
    // Naming an address is refused even when it is the very peer the socket is connected to.
    EXPECT_EQ(thrown([&] { call(socket, "send", {bytes, intToValue(0), intToValue(0), s("127.0.0.1"), intToValue(echoPort)}); }),
              "Error #3225: Cannot send data to a location when connected.");
    // Too long for a datagram: no error now, an ioError event next.
    call(socket, "send", {huge});
  });
  ASSERT_TRUE(pumpUntil([&] { return heard.size() >= 2; })) << words();
  // The echo and the error may arrive in either order, so the error is searched for instead of
  // expected at a fixed place.
  EXPECT_NE(std::find(heard.begin(), heard.end(), "ioError:3224"), heard.end()) << words();
  EXPECT_EQ(payloads, std::vector<std::string>{"to the peer"});
  as([&] { call(socket, "close"); });
}

TEST_F(DatagramSocketClassTest, BadAddressesAndPortsRaise) {
  ScriptValue socket = newDatagramSocket();
  ScriptValue bytes = bytesOf("x");
  as([&] {
    // The rows run in order on one socket that stays unbound throughout, which is why `close`
    // raises here. Sending `{bytes}` alone fails because there is no connected peer to supply the
    // address, and length 2 exceeds the one byte held.
    struct Row {
      std::function<void()> call;
      const char* message;
    } rows[] = {
        {[&] { call(socket, "connect", {s("0.0.0.0"), intToValue(5)}); }, "Error #2004: One of the parameters is invalid."},
        {[&] { call(socket, "connect", {s("127.0.0.1"), intToValue(0)}); },
         "Error #2003: Invalid socket port number specified."},
        {[&] { call(socket, "connect", {s("localhost"), intToValue(5)}); }, "Error #2004: One of the parameters is invalid."},
        {[&] { call(socket, "send", {kNullObjectValue}); }, "Error #2007: Parameter bytes must be non-null."},
        {[&] { call(socket, "send", {bytes, intToValue(0), intToValue(2), s("127.0.0.1"), intToValue(5)}); },
         "Error #2006: The supplied index is out of bounds."},
        {[&] { call(socket, "send", {bytes}); }, "Error #2004: One of the parameters is invalid."},
        {[&] { call(socket, "close"); }, "Error #2002: Operation attempted on invalid socket."},
        {[&] { call(socket, "bind", {intToValue(70000)}); }, "Error #2003: Invalid socket port number specified."},
    };
    for (const Row& row : rows) EXPECT_EQ(thrown(row.call), row.message);
    // receive on an unbound socket binds it to a port of its own on every address.
    call(socket, "receive");
    EXPECT_EQ(get(socket, "bound"), kTrueValue);
    EXPECT_EQ(text(get(socket, "localAddress")), "0.0.0.0");
    EXPECT_GT(valueToNumber(get(socket, "localPort")), 0);
    call(socket, "close");
  });
}

// Applications made before SWF 31 are told datagram sockets are missing.
TEST_F(DatagramSocketClassTest, IsSupportedOnlyForApplicationsAboveSwf30) {
  expectSupportedOnlyAboveSwf30(uint32_t(abc_apilib::kClass_DatagramSocket));
}

// A transport the player cancels (not the script's close) closes the socket
// with one "close" event.
TEST_F(DatagramSocketClassTest, ATransportThePlayerCancelsClosesWithOneCloseEvent) {
  ScriptValue socket = newDatagramSocket();
  as([&] {
    call(socket, "bind", {intToValue(0), s("127.0.0.1")});
    call(socket, "receive");
  });
  // Bind and receive together leave exactly one live transport, which makes index 0 below the one
  // to cancel.
  const std::vector<PlayerAsyncObject*> transports = liveAsyncObjects<net::DatagramSocketTransport>();
  ASSERT_EQ(transports.size(), 1u);
  as([&] { transports[0]->cancel(); });
  // The event is already recorded before any tick.
  EXPECT_EQ(words(), "close");
  as([&] {
    EXPECT_EQ(get(socket, "bound"), kFalseValue);
    EXPECT_EQ(thrown([&] { call(socket, "close"); }), "Error #2002: Operation attempted on invalid socket.");
  });
  // Further ticks give a second close event the chance to show up.
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(words(), "close");
}

}  // namespace
}  // namespace qz::test
