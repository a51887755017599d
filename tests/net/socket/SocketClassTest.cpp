// pryle.net:Socket through the player's API block against outside peers on
// the loopback: socat echoing or serving a file, ncat closing after its
// data, a listener that never accepts, a closed port, and the python policy
// server of the security tests. Each peer is started and ended by its test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "net/socket/PeerProcess.h"
#include "net/socket/SocketObject.h"
#include "net/socket/SocketWorld.h"
#include "security/NetworkRequest.h"
#include "support/PythonServer.h"

namespace qz::test {
namespace {

// Seeded bytes, the same every run.
std::string seededBytes(size_t n, uint32_t seed) {
  std::mt19937 draw(seed);
  std::string out(n, '\0');
  for (char& c : out) c = char(draw() & 0xFF);
  return out;
}

std::string writeTempFile(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SocketClassTest : public SocketWorld {
 protected:
  // A new Socket listening to every event, with a receive array that the
  // socketData listener fills.
  ScriptValue newSocket() {
    ScriptValue socket;
    as([&] {
      socket = keep(make(abc_apilib::kClass_Socket));
      listen(socket, {"connect", "close", "ioError", "securityError", "socketData"});
    });
    return socket;
  }
  // Reads what arrived into `into` on each socketData event.
  void collectInto(ScriptValue socket, ScriptValue into) {
    onEvent = [this, socket, into](const std::string& word, ScriptValue) {
      if (word != "socketData") return;
      const double length = static_cast<ByteArrayObject*>(valueObject(into))->core().length();
      call(socket, "readBytes", {into, doubleToValue(core, length), intToValue(0)});
    };
  }
  ScriptValue u(uint32_t v) { return doubleToValue(core, double(v)); }
};

// 10 MB through socat's echo in writes of 1 byte to 200 KB: the bytes the
// peer received (its copy on disk) and the bytes echoed back both equal
// the bytes written.
TEST_F(SocketClassTest, TenMegabytesGoThroughAnEchoPeerUnchanged) {
  const std::string data = seededBytes(10 * 1024 * 1024, 7);
  const std::string copy = ::testing::TempDir() + "/echo-copy.bin";
  const uint16_t port = freeLoopbackPort();
  PeerProcess echo(socatListener(port, "SYSTEM:tee " + copy, false), "listening on");
  ASSERT_TRUE(echo.ready()) << echo.log();

  ScriptValue socket = newSocket();
  ScriptValue source = bytesOf(data);
  ScriptValue received = bytesOf("");
  collectInto(socket, received);
  as([&] {
    call(socket, "connect", {s("127.0.0.1"), intToValue(port)});
    // Written before the connect completes: queued, sent once connected.
    std::mt19937 draw(11);
    size_t at = 0;
    while (at < data.size()) {
      const size_t size = std::min<size_t>(data.size() - at, (draw() % 4 == 0) ? draw() % 200000 + 1 : draw() % 64 + 1);
      call(socket, "writeBytes", {source, u(uint32_t(at)), u(uint32_t(size))});
      at += size;
    }
    EXPECT_EQ(valueToNumber(get(socket, "bytesPending")), double(uint32_t(data.size())));
  });
  ASSERT_TRUE(pumpUntil([&] { return contentOf(received).size() >= data.size() || (!heard.empty() && heard.back() != "connect"); }))
      << words();
  EXPECT_EQ(words(), "connect");
  EXPECT_TRUE(contentOf(received) == data) << "echoed bytes differ";
  as([&] {
    EXPECT_EQ(valueToNumber(get(socket, "bytesPending")), double(0));
    EXPECT_EQ(get(socket, "connected"), kTrueValue);
    call(socket, "close");
    EXPECT_EQ(get(socket, "connected"), kFalseValue);
  });
  EXPECT_EQ(words(), "connect") << "a script close raises no close event";
  EXPECT_EQ(echo.waitExit(), 0);
  EXPECT_TRUE(readFile(copy) == data) << "the peer's copy differs";
}

// A peer (ncat) that sends its file and closes: every byte arrives, then
// the close event; the socket can connect again afterwards.
TEST_F(SocketClassTest, APeerThatClosesMidStreamDeliversItsBytesThenClose) {
  const std::string data = seededBytes(300000, 3);
  const std::string path = writeTempFile("ncat-data.bin", data);
  const uint16_t port = freeLoopbackPort();
  PeerProcess peer({"ncat", "-v", "-l", "127.0.0.1", std::to_string(port), "--send-only", "--sh-exec",
                    "cat " + path},
                   "Listening on");
  ASSERT_TRUE(peer.ready()) << peer.log();
  ScriptValue socket = newSocket();
  ScriptValue received = bytesOf("");
  collectInto(socket, received);
  as([&] { call(socket, "connect", {s("127.0.0.1"), intToValue(port)}); });
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty() && heard.back() != "connect"; })) << words();
  EXPECT_EQ(words(), "connect close");
  EXPECT_TRUE(contentOf(received) == data);
  EXPECT_GT(dataEvents, 1);
  as([&] {
    EXPECT_EQ(get(socket, "connected"), kFalseValue);
    // Released: reads and writes fail.
    EXPECT_EQ(thrown([&] { call(socket, "writeByte", {intToValue(1)}); }),
              "Error #2002: Operation attempted on invalid socket.");
    EXPECT_EQ(thrown([&] { call(socket, "flush"); }), "Error #2002: Operation attempted on invalid socket.");
  });
}

TEST_F(SocketClassTest, AClosedPortGivesSocketError) {
  const uint16_t port = freeLoopbackPort();
  ScriptValue socket = newSocket();
  as([&] { call(socket, "connect", {s("127.0.0.1"), intToValue(port)}); });
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(words(), "ioError:2031");
  as([&] { EXPECT_EQ(get(socket, "connected"), kFalseValue); });
}

// A listener whose accept queue is full never answers the handshake: the
// script's time-out on the player's clock ends the wait. Application
// content hears ioError, remote content securityError with the 2048 text;
// application content of a player at API version 7 or lower is treated as
// the remote content of its time.
TEST_F(SocketClassTest, APeerThatNeverAnswersTimesOutOnThePlayersClock) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const uint16_t port = ntohs(a.sin_port);
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  struct Row {
    const char* url;
    int32_t apiVersion;
    const char* event;
  } rows[] = {{"app:/main.swf", 8, "ioError:2031"},
              {"app:/main.swf", 7, "securityError:0"},
              {"http://a.example/m.swf", 82, "securityError:0"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url) + " at " + std::to_string(row.apiVersion));
    core->setApiVersion(row.apiVersion);
    heard.clear();
    ScriptValue socket = newSocket();
    as(
        [&] {
          set(socket, "timeout", u(1000));
          call(socket, "connect", {s("127.0.0.1"), intToValue(port)});
        },
        row.url);
    advanceClock(990);
    EXPECT_EQ(words(), "");
    advanceClock(20);
    EXPECT_EQ(words(), row.event);
    if (std::string(row.event).rfind("securityError", 0) == 0) {
      EXPECT_EQ(lastErrorText, "Error #2048: Security sandbox violation: " + std::string(row.url) +
                                   " cannot load data from 127.0.0.1:" + std::to_string(port) + ".");
      as([&] { call(socket, "close"); }, row.url);
    }
  }
  ::close(filler);
  ::close(listener);
}

// Remote content may connect only where a socket policy allows its domain:
// the python policy server answers "<policy-file-request/>" with a policy
// that grants the echo's port, or one that grants another port.
TEST_F(SocketClassTest, APolicyFileDecidesWhereRemoteContentMayConnect) {
  std::random_device seed;
  std::mt19937 draw(seed());
  std::uniform_int_distribution<int> byte(1, 254);
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "allowed" : "denied");
    heard.clear();
    const std::string host = "127." + std::to_string(byte(draw)) + "." + std::to_string(byte(draw)) + "." +
                             std::to_string(byte(draw));
    const uint16_t port = freeLoopbackPort();
    PeerProcess echo({"socat", "-d", "-d", "TCP4-LISTEN:" + std::to_string(port) + ",bind=" + host + ",reuseaddr",
                      "EXEC:cat"},
                     "listening on");
    ASSERT_TRUE(echo.ready()) << echo.log();
    const std::string ports = allowed ? std::to_string(port) : std::to_string(port == 65535 ? 1 : port + 1);
    const std::string policy = "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"a.example\" "
                               "to-ports=\"" + ports + "\"/></cross-domain-policy>";
    PythonServer policyServer(QZ_SOCKET_POLICY_SERVER,
                              {"--host", host, "--port", "0", "--mode", "zero", "--policy", policy});
    ASSERT_NE(policyServer.port(), 0);
    const std::string location = "xmlsocket://" + host + ":" + std::to_string(policyServer.port());
    inPlayer(world.player(), [&] { world.player().networkChecks().policies().loadPolicyFile(location.c_str(), nullptr); });

    ScriptValue socket = newSocket();
    ScriptValue received = bytesOf("");
    collectInto(socket, received);
    const char* remote = "http://a.example/m.swf";
    as(
        [&] {
          set(socket, "timeout", u(3000));
          call(socket, "connect", {s(host.c_str()), intToValue(port)});
          call(socket, "writeUTFBytes", {s("policy passed")});
        },
        remote);
    if (allowed) {
      ASSERT_TRUE(pumpUntil([&] { return contentOf(received).size() >= 13 || (!heard.empty() && heard.back() != "connect"); }))
          << words();
      EXPECT_EQ(words(), "connect");
      EXPECT_EQ(contentOf(received), "policy passed");
      as([&] { call(socket, "close"); }, remote);
    } else {
      // The refusal shows only when the time-out fires.
      ASSERT_TRUE(pumpUntilPolicy(location, CrossDomainPolicyManager::State::kValid));
      for (int i = 0; i < 20; ++i) tick();
      EXPECT_EQ(words(), "");
      advanceClock(3010);
      // The event built at connect: id 0, the violation's text.
      EXPECT_EQ(words(), "securityError:0");
      EXPECT_EQ(lastErrorText, "Error #2048: Security sandbox violation: http://a.example/m.swf cannot load data from " +
                                   host + ":" + std::to_string(port) + ".");
    }
  }
}

// The decision hands remote content the site's remembered address (learned
// from its policy socket); a failed connect to it is retried once by name,
// under a decision of its own, before the script hears of the failure.
TEST_F(SocketClassTest, AFailedConnectToARememberedAddressIsRetriedOnceByName) {
  const uint16_t port = freeLoopbackPort();  // nothing listens there
  const SitePolicy site = loadSitePolicy(port);
  ASSERT_NE(site.server->port(), 0);
  const std::string& host = site.host;

  // What the decision hands a socket request for the site: the address its
  // policy came from, to retry by name; the retry itself gets no address.
  const std::string target = "xmlsocket://" + host + ":" + std::to_string(port);
  int32_t modes[2] = {-1, -1};
  bool gotAddress[2] = {false, true};
  for (int32_t mode : {0, 1}) {
    as(
        [&] {
          SecurityContext* remote = world.player().securityRegistry().contextForUrl("http://a.example/m.swf", 30, true);
          auto* request = new NetworkRequest(
              &world.player().networkChecks(), remote,
              [&, mode](NetworkRequest* r, bool allowed) {
                EXPECT_TRUE(allowed);
                modes[mode] = r->connectMode;
                gotAddress[mode] = r->addressKnown;
              },
              "http://a.example/m.swf", target.c_str(), "http://a.example/m.swf",
              (host + ":" + std::to_string(port)).c_str(), NetworkRequest::packFlags(DomainMatch::Exact, true, false));
          request->connectMode = mode;
          if (mode == 1) request->addressSource = 1;
          NetworkRequest::checkUrlAccess(request);
        },
        "http://a.example/m.swf");
    ASSERT_TRUE(pumpUntil([&] { return modes[mode] >= 0; })) << mode;
  }
  EXPECT_EQ(modes[0], 2);
  EXPECT_TRUE(gotAddress[0]);
  EXPECT_EQ(modes[1], 1);
  EXPECT_FALSE(gotAddress[1]) << "the retry resolves the name itself";

  // A socket: the remembered address refuses, the retry (a connection of
  // its own) is refused too, and only its failure reaches the script.
  ScriptValue socket = newSocket();
  auto* object = static_cast<net::SocketObject*>(valueObject(socket));
  uint32_t first = 0, failed = 0;
  onEvent = [&](const std::string& word, ScriptValue) {
    net::SocketConnection* c = object->connection();
    if (word.rfind("ioError", 0) == 0 && c && c->transport()) failed = c->transport()->sequence();
  };
  as(
      [&] {
        set(socket, "timeout", u(30000));
        call(socket, "connect", {s(host.c_str()), intToValue(port)});
        first = object->connection()->transport()->sequence();
      },
      "http://a.example/m.swf");
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); })) << words();
  EXPECT_EQ(words(), "ioError:2031");
  EXPECT_NE(failed, 0u);
  EXPECT_NE(failed, first) << "the failure reported is the retry's";
  onEvent = nullptr;
}

TEST_F(SocketClassTest, BadArgumentsAndCallsWithoutAConnectionRaise) {
  ScriptValue socket = newSocket();
  as([&] {
    struct Row {
      std::function<void()> call;
      const char* message;
    } rows[] = {
        {[&] { call(socket, "connect", {s("http://127.0.0.1"), intToValue(80)}); },
         "Host name should not contain a URI schema"},
        {[&] { call(socket, "connect", {s("127.0.0.1"), intToValue(70000)}); },
         "Error #2003: Invalid socket port number specified."},
        {[&] { call(socket, "connect", {s("127.0.0.1"), intToValue(-1)}); },
         "Error #2003: Invalid socket port number specified."},
        {[&] { set(socket, "endian", s("LittleEndian")); },
         "Error #2008: Parameter type must be one of the accepted values."},
        {[&] { set(socket, "endian", kNullObjectValue); }, "Error #2007: Parameter endian must be non-null."},
        {[&] { set(socket, "objectEncoding", u(1)); },
         "Error #2008: Parameter objectEncoding must be one of the accepted values."},
        {[&] { call(socket, "readInt"); }, "Error #2002: Operation attempted on invalid socket."},
        {[&] { call(socket, "writeByte", {intToValue(1)}); }, "Error #2002: Operation attempted on invalid socket."},
        {[&] { call(socket, "close"); }, "Error #2002: Operation attempted on invalid socket."},
        {[&] { get(socket, "bytesAvailable"); }, "Error #2002: Operation attempted on invalid socket."},
    };
    for (const Row& row : rows) EXPECT_EQ(thrown(row.call), row.message);
    set(socket, "timeout", u(100));
    EXPECT_EQ(valueToNumber(get(socket, "timeout")), double(250));
    set(socket, "timeout", u(1000));
    EXPECT_EQ(valueToNumber(get(socket, "timeout")), double(1000));
    EXPECT_EQ(get(socket, "tcpNoDelay"), kFalseValue);
    set(socket, "endian", s("littleEndian"));
    EXPECT_EQ(text(get(socket, "endian")), "littleEndian");
  });
  // Remote content reads no addresses.
  as([&] { EXPECT_EQ(thrown([&] { get(socket, "localPort"); }),
                     "Error #3205: Only application-sandbox content can access this feature."); },
     "http://a.example/m.swf");
}

// Content compiled against an older API does not see the members added
// after it: timeout from the first version past the base, the addresses
// from version 8 (which the player's series folds with 7, so 6 is the last
// level without them), bytesPending and tcpNoDelay later still.
TEST_F(SocketClassTest, MembersAppearFromTheApiVersionThatAddedThem) {
  ScriptValue socket = newSocket();
  const int32_t before = core->apiVersion();
  struct Row {
    const char* name;
    int32_t hiddenAt;   // -1: always there
    int32_t visibleAt;
  } rows[] = {{"connected", -1, 0},    {"timeout", 0, 1},       {"localAddress", 6, 8}, {"localPort", 6, 8},
              {"remoteAddress", 6, 8}, {"remotePort", 6, 8},    {"bytesPending", 13, 14}, {"tcpNoDelay", 79, 80}};
  for (const Row& row : rows) {
    for (int32_t version : {row.hiddenAt, row.visibleAt}) {
      if (version < 0) continue;
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(version));
      core->setApiVersion(version);
      as([&] {
        const std::string error = thrown([&] { get(socket, row.name); }, Form::NameAndMessage);
        if (version == row.hiddenAt) {
          EXPECT_EQ(error.rfind("ReferenceError: Error #1069", 0), 0u) << error;
        } else if (std::string(row.name) != "bytesPending") {
          EXPECT_EQ(error, "");
        } else {
          EXPECT_EQ(error, "Error: Error #2002: Operation attempted on invalid socket.");
        }
      });
    }
  }
  core->setApiVersion(before);
}

// Typed reads against bytes an outside peer sent: a short read leaves the
// bytes in place; "?TCP_NODELAY" is cut from the host and sets tcpNoDelay.
TEST_F(SocketClassTest, TypedReadsTakeWhatThePeerSentAndAShortReadKeepsIt) {
  const std::string bytes = std::string("\x01\x02\x03\x04\xff\xfe\x00\x05hello", 13) + "abc";
  const std::string path = writeTempFile("typed.bin", bytes);
  const uint16_t port = freeLoopbackPort();
  PeerProcess peer(socatListener(port, "OPEN:" + path + ",rdonly", false), "listening on");
  ASSERT_TRUE(peer.ready()) << peer.log();
  ScriptValue socket = newSocket();
  as([&] {
    call(socket, "connect", {s("127.0.0.1?TCP_NODELAY"), intToValue(port)});
    EXPECT_EQ(get(socket, "tcpNoDelay"), kTrueValue);
  });
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty() && heard.back() == "close"; })) << words();
  as([&] {
    // The close event released the connection: nothing to read any more.
    EXPECT_EQ(thrown([&] { get(socket, "bytesAvailable"); }), "Error #2002: Operation attempted on invalid socket.");
  });
  // Again, reading on the connect event while the peer is still there.
  heard.clear();
  PeerProcess holder(socatListener(port, "SYSTEM:cat " + path + "; cat >/dev/null", false), "listening on");
  ASSERT_TRUE(holder.ready()) << holder.log();
  ScriptValue second = newSocket();
  as([&] { call(second, "connect", {s("127.0.0.1"), intToValue(port)}); });
  ASSERT_TRUE(pumpUntil([&] {
    uint32_t available = 0;
    as([&] { available = get(second, "connected") == kTrueValue ? uint32_t(valueToNumber(get(second, "bytesAvailable"))) : 0; });
    return available == bytes.size();
  }));
  as([&] {
    EXPECT_EQ(valueToNumber(get(second, "bytesAvailable")), double(bytes.size()));
    EXPECT_EQ(valueToNumber(call(second, "readInt")), 0x01020304);
    EXPECT_EQ(valueToNumber(call(second, "readShort")), -2);
    EXPECT_EQ(text(call(second, "readUTF")), "hello");
    EXPECT_EQ(thrown([&] { call(second, "readInt"); }), "Error #2030: End of file was encountered.");
    EXPECT_EQ(valueToNumber(get(second, "bytesAvailable")), double(3));
    EXPECT_EQ(text(call(second, "readUTFBytes", {u(3)})), "abc");
    EXPECT_EQ(text(get(second, "remoteAddress")), "127.0.0.1");
    EXPECT_EQ(valueToNumber(get(second, "remotePort")), port);
    call(second, "close");
  });
}

// Sockets still connected, and one still connecting, when the player goes:
// the heap and the registry go in either order without touching what the
// other freed.
TEST_F(SocketClassTest, SocketsLeftOpenGoWithThePlayer) {
  const uint16_t port = freeLoopbackPort();
  PeerProcess echo(socatListener(port, "EXEC:cat"), "listening on");
  ASSERT_TRUE(echo.ready()) << echo.log();
  ScriptValue connected = newSocket();
  ScriptValue connecting = newSocket();
  as([&] {
    call(connected, "connect", {s("127.0.0.1"), intToValue(port)});
    call(connected, "writeUTFBytes", {s("left open")});
  });
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(words(), "connect");
  as([&] { call(connecting, "connect", {s("127.0.0.1"), intToValue(port)}); });
  destroyPlayer();
}

// "DisableSockets" with "EnableSocketsTo": a host not listed hears the
// violation during connect and once more when the time-out passes; a listed
// one (ASCII case ignored) goes on to its connect.
TEST_F(SocketClassTest, TheSettingsMayKeepSocketsToAllButListedHosts) {
  world.globals.config.disableSockets = true;
  world.globals.config.enableSocketsTo = {"localhost"};
  const uint16_t port = freeLoopbackPort();
  ScriptValue refused = newSocket();
  as(
      [&] {
        set(refused, "timeout", u(1000));
        call(refused, "connect", {s("127.0.0.1"), intToValue(port)});
        EXPECT_EQ(words(), "securityError:2048");
        EXPECT_EQ(get(refused, "connected"), kFalseValue);
      },
      "http://a.example/m.swf");
  advanceClock(1010);
  EXPECT_EQ(words(), "securityError:2048 securityError:0");

  heard.clear();
  ScriptValue listed = newSocket();
  as([&] { call(listed, "connect", {s("LocalHost"), intToValue(port)}); });
  EXPECT_EQ(words(), "");
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(words(), "ioError:2031") << "nothing listens there";
  world.globals.config.disableSockets = false;
  world.globals.config.enableSocketsTo.clear();
}

// outputProgress reports what left the queue, for content of SWF 13 on;
// a close while the connect is still in progress reports it failed at once.
TEST_F(SocketClassTest, OutputProgressFromVersion13AndACloseDuringTheConnect) {
  const uint16_t port = freeLoopbackPort();
  PeerProcess echo(socatListener(port, "EXEC:cat"), "listening on");
  ASSERT_TRUE(echo.ready()) << echo.log();
  const std::string data = seededBytes(300000, 9);
  for (int32_t version : {12, 13}) {
    SCOPED_TRACE(version);
    world.player().setSwfVersion(version);
    heard.clear();
    ScriptValue socket = newSocket();
    ScriptValue source = bytesOf(data);
    ScriptValue received = bytesOf("");
    double lastPending = -1, lastTotal = -1;
    int progress = 0;
    collectInto(socket, received);
    as([&] {
      call(socket, "addEventListener", {s("outputProgress"), listener([&](ScriptValue e) {
             ++progress;
             lastPending = valueToNumber(get(e, "bytesPending"));
             lastTotal = valueToNumber(get(e, "bytesTotal"));
           })});
      call(socket, "connect", {s("127.0.0.1"), intToValue(port)});
      call(socket, "writeBytes", {source});
    });
    ASSERT_TRUE(pumpUntil([&] { return contentOf(received).size() >= data.size(); }));
    if (version < 13) {
      EXPECT_EQ(progress, 0);
    } else {
      EXPECT_GT(progress, 0);
      EXPECT_EQ(lastPending, 0);
      EXPECT_EQ(lastTotal, double(data.size()));
    }
    as([&] { call(socket, "close"); });
  }

  // A listener whose accept queue is full: the connect never completes.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  heard.clear();
  ScriptValue pending = newSocket();
  as([&] {
    call(pending, "connect", {s("127.0.0.1"), intToValue(ntohs(a.sin_port))});
    call(pending, "close");
    EXPECT_EQ(words(), "ioError:2031");
    EXPECT_EQ(get(pending, "connected"), kFalseValue);
  });
  ::close(filler);
  ::close(listener);
}

}  // namespace
}  // namespace qz::test
