// pryle.net:ServerSocket through the player's API block: ncat and a script
// Socket connect to it on the loopback, each connection arrives as one
// "connect" event with a Socket that is connected from the start, and the
// bytes go both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/socket/PeerProcess.h"
#include "net/socket/ServerSocketObject.h"
#include "net/socket/SocketWorld.h"
#include "security/SecurityScopes.h"

namespace qz::test {
namespace {

class ServerSocketClassTest : public SocketWorld {
 protected:
  // A bound, listening ServerSocket on 127.0.0.1 whose accepted sockets
  // are kept in `accepted`, each listened to.
  ScriptValue listening() {
    ScriptValue server;
    as([&] {
      server = keep(make(abc_apilib::kClass_ServerSocket));
      call(server, "bind", {intToValue(0), s("127.0.0.1")});
      call(server, "addEventListener", {s("connect"), listener([this](ScriptValue e) {
             ScriptValue socket = keep(get(e, "socket"));
             accepted.push_back(socket);
             heard.push_back(get(socket, "connected") == kTrueValue ? "accepted connected" : "accepted");
             listen(socket, {"connect", "close", "socketData"});
           })});
      call(server, "addEventListener", {s("close"), listener([this](ScriptValue) { heard.push_back("server close"); })});
      call(server, "listen");
      port = int(valueToNumber(get(server, "localPort")));
    });
    return server;
  }

  std::vector<ScriptValue> accepted;  // kept through keep()
  int port = 0;
};

TEST_F(ServerSocketClassTest, EachConnectionArrivesAsOneConnectedSocket) {
  ScriptValue server = listening();
  ASSERT_GT(port, 0);
  as([&] {
    EXPECT_EQ(get(server, "listening"), kTrueValue);
    EXPECT_EQ(get(server, "bound"), kTrueValue);
    EXPECT_EQ(text(get(server, "localAddress")), "127.0.0.1");
  });
  // ncat sends a line and closes its side.
  PeerProcess client({"ncat", "-v", "127.0.0.1", std::to_string(port)}, "Connected to", 10000, true);
  ASSERT_TRUE(client.ready()) << client.log();
  ASSERT_TRUE(pumpUntil([&] { return !accepted.empty(); }));
  EXPECT_EQ(words(), "accepted connected") << "no connect event of the socket itself";
  ScriptValue first = accepted[0];
  as([&] {
    call(first, "writeUTFBytes", {s("to ncat\n")});
    call(first, "flush");
    EXPECT_EQ(text(get(first, "remoteAddress")), "127.0.0.1");
  });
  client.closeInput();
  ASSERT_TRUE(pumpUntil([&] { return heard.back() == "close"; })) << words();
  EXPECT_EQ(client.waitExit(), 0);

  // A script Socket connects too: one more event, and bytes both ways.
  heard.clear();
  ScriptValue socket;
  as([&] {
    socket = keep(make(abc_apilib::kClass_Socket));
    listen(socket, {"connect", "socketData"});
    call(socket, "connect", {s("127.0.0.1"), intToValue(port)});
    call(socket, "writeUTFBytes", {s("ping")});
  });
  ASSERT_TRUE(pumpUntil([&] { return accepted.size() == 2 && dataEvents > 0; })) << words();
  as([&] {
    EXPECT_EQ(text(call(accepted[1], "readUTFBytes", {intToValue(4)})), "ping");
    call(accepted[1], "writeUTFBytes", {s("pong")});
    call(accepted[1], "flush");
  });
  const int before = dataEvents;
  ASSERT_TRUE(pumpUntil([&] { return dataEvents > before; }));
  as([&] {
    EXPECT_EQ(text(call(socket, "readUTFBytes", {intToValue(4)})), "pong");
    call(socket, "close");
    call(accepted[1], "close");
    // close() raises no close event; a closed server cannot be bound again.
    call(server, "close");
    EXPECT_EQ(get(server, "listening"), kFalseValue);
    EXPECT_EQ(text(get(server, "localAddress")), "null");
    EXPECT_EQ(thrown([&] { call(server, "bind"); }), "Error #2002: Operation attempted on invalid socket.");
  });
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "server close"), 0);
}

TEST_F(ServerSocketClassTest, BadCallsRaiseAndRemoteContentMayNotListen) {
  as([&] {
    ScriptValue server = make(abc_apilib::kClass_ServerSocket);
    EXPECT_EQ(thrown([&] { call(server, "listen"); }), "Error #2002: Operation attempted on invalid socket.");
    EXPECT_EQ(thrown([&] { call(server, "close"); }), "Error #2002: Operation attempted on invalid socket.");
    EXPECT_EQ(thrown([&] { call(server, "bind", {intToValue(70000)}); }),
              "Error #2003: Invalid socket port number specified.");
    EXPECT_EQ(thrown([&] { call(server, "bind", {intToValue(0), s("localhost")}); }),
              "Error #2004: One of the parameters is invalid.");
    call(server, "bind", {intToValue(0), s("127.0.0.1")});
    EXPECT_EQ(thrown([&] { call(server, "listen", {intToValue(-1)}); }),
              "Error #2006: The supplied index is out of bounds.");
    EXPECT_EQ(thrown([&] { call(server, "bind"); }), "Error #2002: Operation attempted on invalid socket.");
    call(server, "close");
  });
  for (const char* url : {"http://a.example/m.swf", "file:///local/movie.swf"}) {
    as(
        [&] {
          EXPECT_EQ(thrown([&] { make(abc_apilib::kClass_ServerSocket); }),
                    "Error #3205: Only application-sandbox content can access this feature.")
              << url;
        },
        url);
  }
}

// With no content's security context on the stack (a call from the player
// itself), nothing may listen.
TEST_F(ServerSocketClassTest, CreationWithoutASecurityContextRaises2000) {
  inPlayer(world.player(), [&] {
    NoSecurityContextScope none(&world.player());
    EXPECT_EQ(thrown([&] { make(abc_apilib::kClass_ServerSocket); }), "Error #2000: No active security context.");
  });
}

// Applications made before SWF 31 are told listening sockets are missing.
TEST_F(ServerSocketClassTest, IsSupportedOnlyForApplicationsAboveSwf30) {
  expectSupportedOnlyAboveSwf30(uint32_t(abc_apilib::kClass_ServerSocket));
}

// A listener the player cancels (not the script's close) closes its socket
// with exactly one "close" event.
TEST_F(ServerSocketClassTest, AListenerThePlayerCancelsClosesWithOneCloseEvent) {
  ScriptValue server = listening();
  ASSERT_GT(port, 0);
  const std::vector<PlayerAsyncObject*> listeners = liveAsyncObjects<net::ServerSocketListener>();
  as([&] {
    for (PlayerAsyncObject* l : listeners) l->cancel();
  });
  ASSERT_FALSE(listeners.empty());
  EXPECT_EQ(words(), "server close");
  as([&] {
    EXPECT_EQ(get(server, "listening"), kFalseValue);
    EXPECT_EQ(get(server, "bound"), kFalseValue);
    EXPECT_EQ(thrown([&] { call(server, "close"); }), "Error #2002: Operation attempted on invalid socket.");
  });
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(words(), "server close");
}

}  // namespace
}  // namespace qz::test
