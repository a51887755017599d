// zul.net:WebSocket through the player's API block against Debian's
// websockets package on the loopback: its own server and client, and peers
// that write the handshake and the frames by hand (reading ours with the
// package's frame parser, which checks the masking rule). Each peer is
// started and ended by its test and writes what it saw to a log in the
// test's own folder; the test waits on that log, never on the clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/socket/PeerProcess.h"
#include "net/socket/SocketObject.h"
#include "net/socket/SocketWorld.h"
#include "platform/security/Crypto.h"
#include "platform/security/Tls.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"

namespace qz::test {
namespace websocket_test {

// Debian's interpreter, where Debian's websockets package is installed.
constexpr const char* kPython = "/usr/bin/python3";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string sha256Hex(const std::string& bytes) {
  uint8_t digest[32];
  EXPECT_TRUE(platform::digest(platform::DigestKind::Sha256, bytes.data(), bytes.size(), digest));
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) out += {kHex[b >> 4], kHex[b & 15]};
  return out;
}

std::string hexOf(const std::string& bytes) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += {kHex[b >> 4], kHex[b & 15]};
  return out;
}

// 16 MB of seeded bytes.
std::string bigMessage() {
  std::string block(65536, '\0');
  EXPECT_TRUE(platform::digest(platform::DigestKind::Sha256, "x", 1, reinterpret_cast<uint8_t*>(block.data())));
  std::string out;
  out.reserve(16 << 20);
  for (int i = 0; i < 256; ++i) {
    for (size_t j = 0; j < block.size(); ++j) block[j] = char(uint8_t(block[j] * 31 + j + i));
    out += block;
  }
  return out;
}

class WebSocketClassTest : public SocketWorld {
 protected:
  void SetUp() override {
    SocketWorld::SetUp();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    folder_ = std::filesystem::path(::testing::TempDir()) / ("ws-" + name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    log_ = (folder_ / "peer.log").string();
  }
  void TearDown() override {
    SocketWorld::TearDown();
    std::filesystem::remove_all(folder_);
  }

  std::vector<std::string> peer(const char* role, uint16_t port, std::vector<std::string> rest = {}) {
    std::vector<std::string> argv = {kPython, QZ_WEBSOCKET_PEER, role, std::to_string(port), log_};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
  }
  std::string peerLog() const { return readFile(log_); }
  bool logHas(const std::string& line) const { return peerLog().find(line) != std::string::npos; }

  // A new WebSocket whose events become words; websocketData adds
  // "text:<content>" or "binary:<length>" and keeps the last payload.
  ScriptValue newWebSocket() {
    ScriptValue ws;
    as([&] { ws = keep(make(abc_apilib::kClass_WebSocket)); });
    listenWs(ws);
    return ws;
  }
  void listenWs(ScriptValue ws) {
    as([&] {
      for (const char* type : {"connect", "close", "ioError", "websocketData"}) {
        call(ws, "addEventListener", {s(type), listener([this, type](ScriptValue e) {
               std::string word = type;
               if (word == "ioError") {
                 word += ":" + text(get(e, "errorID"));
                 errorText = text(get(e, "text"));
               } else if (word == "websocketData") {
                 const std::string data = contentOf(get(e, "data"));
                 const double format = valueToNumber(get(e, "format"));
                 lastPayload = data;
                 word = format == 1 ? "text:" + (data.size() < 64 ? data : std::to_string(data.size()))
                                    : "binary:" + std::to_string(data.size());
                 if (onMessage) onMessage(e);
               }
               heard.push_back(word);
             })});
      }
    });
  }
  ScriptValue utf8(const std::string& t) {
    return stringToValue(core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(t.data()), int32_t(t.size())));
  }
  void send(ScriptValue ws, uint32_t format, ScriptValue data) {
    as([&] { call(ws, "sendMessage", {doubleToValue(core, format), data}); });
  }
  /// Player sockets still open (not cancelled) in the registry.
  int liveSockets() {
    int live = 0;
    PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
    auto walk = registry.iterate(&world.player());
    while (PlayerAsyncObject* object = registry.next(walk))
      if (object->asSocket() && !object->isCancelled()) ++live;
    return live;
  }
  bool pumpUntilLog(const std::string& line) {
    return pumpUntil([&] { return logHas(line); });
  }

  std::filesystem::path folder_;
  std::string log_;
  std::string errorText;
  std::string lastPayload;
  std::function<void(ScriptValue)> onMessage;
};

// Text and binary messages of every length form, 16 MB included, go to
// websockets' server and come back unchanged; the server saw each one as
// sent (its log gives the length and digest), and a close of 1000 that the
// server echoes closes the socket without a close event.
TEST_F(WebSocketClassTest, MessagesOfEveryLengthFormEchoThroughTheReferenceServer) {
  const uint16_t port = freeLoopbackPort();
  PeerProcess server(peer("server", port), "listening");
  ASSERT_TRUE(server.ready()) << server.log();
  const std::string big = bigMessage();
  const std::string text125(125, 'a'), text126(126, 'b'), text65536(65536, 'c');
  const std::string unicode = "caf\xc3\xa9 \xe4\xb8\x96\xe7\x95\x8c";
  ScriptValue ws = newWebSocket();
  as([&] { call(ws, "connect", {s(("ws://127.0.0.1:" + std::to_string(port) + "/echo").c_str())}); });
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); })) << peerLog();
  ASSERT_EQ(words(), "connect") << errorText;
  ScriptValue bigBytes = bytesOf(big);
  for (const std::string* t : {&unicode, &text125, &text126, &text65536})
    as([&] { call(ws, "sendMessage", {doubleToValue(core, 1), utf8(*t)}); });
  send(ws, 2, bytesOf(std::string("\x00\x01\xff", 3)));
  send(ws, 2, bigBytes);
  std::string received;
  onMessage = [&](ScriptValue) { received += sha256Hex(lastPayload) + " "; };
  ASSERT_TRUE(pumpUntil([&] { return heard.size() >= 7; })) << words() << "\n" << peerLog();
  EXPECT_EQ(words(), "connect text:" + unicode + " text:125 text:126 text:65536 binary:3 binary:16777216");
  EXPECT_EQ(received, sha256Hex(unicode) + " " + sha256Hex(text125) + " " + sha256Hex(text126) + " " +
                          sha256Hex(text65536) + " " + sha256Hex(std::string("\x00\x01\xff", 3)) + " " +
                          sha256Hex(big) + " ");
  EXPECT_TRUE(logHas("got binary 16777216 " + sha256Hex(big))) << peerLog();
  EXPECT_TRUE(logHas("got text 65536 " + sha256Hex(text65536))) << peerLog();
  as([&] { call(ws, "close"); });
  ASSERT_TRUE(pumpUntilLog("closed 1000")) << peerLog();
  ASSERT_TRUE(pumpUntil([&] { return valueToNumber(get(ws, "closeReason")) == 1000; }));
  EXPECT_EQ(heard.back(), "binary:16777216") << "a close this side started raises no close event";
}

// The server's fragmented message arrives as one; its ping is answered
// with a pong of the same payload (the server waits for it and checks it);
// a close the server starts with 1001 is echoed, raises close, and
// closeReason reads 1001.
TEST_F(WebSocketClassTest, FragmentsPingsAndAPeerStartedClose) {
  const uint16_t port = freeLoopbackPort();
  PeerProcess server(peer("server", port), "listening");
  ASSERT_TRUE(server.ready()) << server.log();
  ScriptValue ws = newWebSocket();
  as([&] { call(ws, "connect", {s(("ws://127.0.0.1:" + std::to_string(port)).c_str())}); });
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
  ASSERT_EQ(words(), "connect");
  as([&] {
    call(ws, "sendMessage", {doubleToValue(core, 1), s("cmd:fragments")});
    call(ws, "sendMessage", {doubleToValue(core, 1), s("cmd:ping:xyz")});
  });
  ASSERT_TRUE(pumpUntil([&] { return heard.size() >= 3; })) << peerLog();
  EXPECT_EQ(words(), "connect text:fragmented \xc3\xa9 text:pong:xyz");
  EXPECT_TRUE(logHas("open / -")) << "the path of a URL without one is /: " << peerLog();
  as([&] { call(ws, "sendMessage", {doubleToValue(core, 1), s("cmd:close:1001")}); });
  ASSERT_TRUE(pumpUntil([&] { return heard.back() == "close"; })) << peerLog();
  EXPECT_EQ(valueToNumber(get(ws, "closeReason")), 1001);
  ASSERT_TRUE(pumpUntilLog("closed 1001 bye")) << peerLog();
  as([&] {
    EXPECT_EQ(thrown([&] { call(ws, "sendMessage", {doubleToValue(core, 1), s("late")}); }),
              "Error #2002: Operation attempted on invalid socket.");
  });
}

// Handshakes that are not a WebSocket server's answer, and a head that
// never ends: one ioError 2031 with the URL and "websocket handshake
// failure", and the connection let go (the peer reads its end).
TEST_F(WebSocketClassTest, ABadHandshakeFailsOnceAndLetsTheConnectionGo) {
  for (const char* kind : {"badaccept", "noaccept", "badstatus", "noupgrade", "longhead"}) {
    SCOPED_TRACE(kind);
    std::filesystem::remove(log_);
    heard.clear();
    const uint16_t port = freeLoopbackPort();
    PeerProcess server(peer("raw", port, {kind}), "listening");
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/h";
    ScriptValue ws = newWebSocket();
    as([&] { call(ws, "connect", {s(url.c_str())}); });
    ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); })) << peerLog();
    ASSERT_TRUE(pumpUntilLog("eof")) << peerLog();
    EXPECT_EQ(words(), "ioError:2031");
    EXPECT_EQ(errorText, url + " - websocket handshake failure");
    EXPECT_EQ(liveSockets(), 0);
    EXPECT_TRUE(logHas("request GET /h HTTP/1.1")) << peerLog();
    as([&] { EXPECT_EQ(text(get(ws, "protocol")), "null"); });
  }
}

struct HostileRow {
  const char* name;
  std::string frame;    ///< What the peer sends after a good handshake.
  const char* closed;   ///< The close frame the peer reads back.
};

class WebSocketHostileTest : public WebSocketClassTest, public ::testing::WithParamInterface<HostileRow> {};

// Each frame that breaks the protocol ends the connection: the close code
// it calls for goes to the peer (read with the package's parser), the script
// hears ioError 2031 with the reason and close, and nothing after it is read.
TEST_P(WebSocketHostileTest, EndsTheConnectionWithItsCloseCode) {
  const HostileRow& row = GetParam();
  const uint16_t port = freeLoopbackPort();
  PeerProcess server(peer("raw", port, {"good", "raw:" + hexOf(row.frame) + "8100"}), "listening");
  ASSERT_TRUE(server.ready()) << server.log();
  ScriptValue ws = newWebSocket();
  const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
  as([&] { call(ws, "connect", {s(url.c_str())}); });
  ASSERT_TRUE(pumpUntilLog("done")) << peerLog();
  ASSERT_TRUE(pumpUntil([&] { return heard.size() >= 3; })) << words();
  EXPECT_EQ(words(), "connect ioError:2031 close");
  EXPECT_TRUE(logHas(row.closed)) << peerLog();
  const std::string reason = std::string(row.closed).substr(11);
  EXPECT_NE(errorText.find(url + " - websocket protocol error: " + reason), std::string::npos) << errorText;
  EXPECT_EQ(valueToNumber(get(ws, "closeReason")), -1);
  EXPECT_EQ(liveSockets(), 0) << "the connection is let go";
}

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += char(b);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WebSocketHostileTest,
    ::testing::Values(
        HostileRow{"ReservedBits", bytes({0xC1, 0x00}), "close 1002 reserved bits set"},
        HostileRow{"MaskedFromServer", bytes({0x81, 0x81, 1, 2, 3, 4, 'a' ^ 1}), "close 1002 masked frame from the server"},
        HostileRow{"LengthBeyondFourGigabytes", bytes({0x82, 0x7F, 0, 0, 0, 1, 0, 0, 0, 0}),
                   "close 1009 No support for > 4GB message size"},
        HostileRow{"TextNotUtf8", bytes({0x81, 0x02, 0xC3, 0x28}), "close 1007 text message not UTF-8"},
        HostileRow{"FragmentsNotUtf8", bytes({0x01, 0x01, 0xE2, 0x80, 0x01, 0x28}), "close 1007 text message not UTF-8"},
        HostileRow{"ControlTooLong", bytes({0x89, 0x7E, 0x00, 0x7E}) + std::string(126, 'p'),
                   "close 1002 control frame longer than 125 bytes"},
        HostileRow{"ControlFragmented", bytes({0x09, 0x00}), "close 1002 fragmented control frame"},
        HostileRow{"ContinuationFirst", bytes({0x80, 0x00}), "close 1002 continuation without a message"},
        HostileRow{"MessageInsideFragments", bytes({0x01, 0x01, 'a', 0x81, 0x00}),
                   "close 1002 new message inside a fragmented one"},
        HostileRow{"UnknownOpcode", bytes({0x83, 0x00}), "close 1002 unknown opcode"},
        HostileRow{"CloseOfOneByte", bytes({0x88, 0x01, 0x03}), "close 1002 close frame of one byte"},
        HostileRow{"CloseCodeReserved", bytes({0x88, 0x02, 0x03, 0xED}), "close 1002 invalid close code"}),
    [](const ::testing::TestParamInfo<HostileRow>& info) { return std::string(info.param.name); });

// A frame header split across reads waits for the rest (the peer sends it
// only after it read the pong that answers a ping sent with the first
// piece), and a ping between the fragments of a message is answered while
// the message is joined.
TEST_F(WebSocketClassTest, SplitHeadersAndPingsInsideFragmentsAreRead) {
  const std::string payload(300, 'q');
  const uint16_t port = freeLoopbackPort();
  PeerProcess server(peer("raw", port,
                          {"good", "frame:9:1:aa", "head:3:2:1:" + hexOf(payload), "wait", "rest",
                           "frame:1:0:" + hexOf("ab"), "frame:9:1:bb", "frame:0:0:" + hexOf("c"),
                           "frame:0:1:" + hexOf("d"), "wait"}),
                     "listening");
  ASSERT_TRUE(server.ready()) << server.log();
  ScriptValue ws = newWebSocket();
  as([&] { call(ws, "connect", {s(("ws://127.0.0.1:" + std::to_string(port)).c_str())}); });
  ASSERT_TRUE(pumpUntil([&] { return heard.size() >= 3; })) << words() << "\n" << peerLog();
  EXPECT_EQ(words(), "connect binary:300 text:abcd");
  EXPECT_EQ(lastPayload, "abcd");
  as([&] { call(ws, "close", {doubleToValue(core, 4000)}); });
  ASSERT_TRUE(pumpUntilLog("done")) << peerLog();
  const std::string log = peerLog();
  const std::string pong = "frame 10 1 ";
  EXPECT_NE(log.find(pong + sha256Hex("\xaa")), std::string::npos) << log;
  EXPECT_NE(log.find(pong + sha256Hex("\xbb")), std::string::npos) << log;
  EXPECT_NE(log.find("close 4000"), std::string::npos) << log;
  EXPECT_EQ(log.find("refused"), std::string::npos) << "every client frame is masked: " << log;
  EXPECT_EQ(words(), "connect binary:300 text:abcd");
}

// A close frame without a code is a close all the same: closeReason reads
// 1005 (no code given), the empty close is echoed and close raised.
TEST_F(WebSocketClassTest, AnEmptyCloseFrameClosesWithNoCode) {
  const uint16_t port = freeLoopbackPort();
  PeerProcess server(peer("raw", port, {"good", "raw:8800"}), "listening");
  ASSERT_TRUE(server.ready()) << server.log();
  ScriptValue ws = newWebSocket();
  as([&] { call(ws, "connect", {s(("ws://127.0.0.1:" + std::to_string(port)).c_str())}); });
  ASSERT_TRUE(pumpUntilLog("done")) << peerLog();
  ASSERT_TRUE(pumpUntil([&] { return heard.size() >= 2; })) << words();
  EXPECT_EQ(words(), "connect close");
  EXPECT_EQ(valueToNumber(get(ws, "closeReason")), 1005);
  EXPECT_TRUE(logHas("close 1005 \neof\n")) << peerLog();
}

// Subprotocols asked for in connect: the server picks one of them, and
// protocol reads it once the handshake is done.
TEST_F(WebSocketClassTest, TheServersSubprotocolIsOneAskedFor) {
  const uint16_t port = freeLoopbackPort();
  PeerProcess server(peer("server", port, {"chat", "superchat"}), "listening");
  ASSERT_TRUE(server.ready()) << server.log();
  ScriptValue ws = newWebSocket();
  as([&] {
    ClassClosure* stringClass = top->builtinClass(builtinClassIndex(BuiltinClass::String));
    auto* protocols = static_cast<ObjectVectorObject*>(VectorClass::createVector(top, stringClass, 2));
    protocols->put(0, s("superchat"));
    protocols->put(1, s("other"));
    call(ws, "connect", {s(("ws://127.0.0.1:" + std::to_string(port) + "/p").c_str()), objectToValue(protocols)});
  });
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); })) << peerLog();
  EXPECT_EQ(words(), "connect");
  as([&] { EXPECT_EQ(text(get(ws, "protocol")), "superchat"); });
  as([&] { call(ws, "close"); });
  ASSERT_TRUE(pumpUntilLog("closed 1000")) << peerLog();
  EXPECT_TRUE(logHas("open /p superchat, other")) << peerLog();
}

// wss:// over a SecureSocket to websockets' server with TLS, certificates
// the openssl tool makes for the test: with the test CA trusted, messages
// echo and pings are answered; from a CA nobody trusts, the secure socket's
// ioError reaches the script through the WebSocket and nothing is sent.
TEST_F(WebSocketClassTest, WssSpeaksOverTlsAndForwardsACertificateFailure) {
  const std::string pki = folder_.string();
  ASSERT_EQ(std::system(("sh '" QZ_TEST_PKI_SCRIPT "' '" + pki + "' >/dev/null 2>&1").c_str()), 0);
  platform::TlsTrustSettings trust;
  trust.caFile = pki + "/ca.pem";
  platform::setTlsTrustSettings(trust);
  for (const char* cert : {"valid.pem", "untrusted.pem"}) {
    SCOPED_TRACE(cert);
    heard.clear();
    std::filesystem::remove(log_);
    const uint16_t port = freeLoopbackPort();
    PeerProcess server(peer("server", port, {"--tls", pki + "/" + cert, pki + "/server.key"}), "listening");
    ASSERT_TRUE(server.ready()) << server.log();
    ScriptValue ws = newWebSocket();
    as([&] { call(ws, "connect", {s(("wss://localhost:" + std::to_string(port) + "/tls").c_str())}); });
    ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); })) << peerLog();
    if (std::string(cert) == "untrusted.pem") {
      EXPECT_EQ(words(), "ioError:2031");
      EXPECT_FALSE(logHas("open")) << peerLog();
      continue;
    }
    ASSERT_EQ(words(), "connect");
    as([&] {
      call(ws, "sendMessage", {doubleToValue(core, 1), s("over tls")});
      call(ws, "sendMessage", {doubleToValue(core, 1), s("cmd:ping:t")});
    });
    ASSERT_TRUE(pumpUntil([&] { return heard.size() >= 3; })) << peerLog();
    EXPECT_EQ(words(), "connect text:over tls text:pong:t");
    EXPECT_TRUE(logHas("open /tls -")) << peerLog();
    as([&] { call(ws, "close"); });
    ASSERT_TRUE(pumpUntilLog("closed 1000")) << peerLog();
  }
  platform::setTlsTrustSettings(platform::TlsTrustSettings::defaults());
}

// The server side over an accepted connection (the python end connects to
// a listener of the test, whose descriptor a Socket adopts).
class WebSocketServerTest : public WebSocketClassTest {
 protected:
  // Listens, starts the peer, accepts it and sets up a server WebSocket on
  // the connection; every message it hears is echoed back.
  ScriptValue serve(const char* role, std::vector<std::string> rest, std::unique_ptr<PeerProcess>& peerOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    peerOut = std::make_unique<PeerProcess>(peer(role, ntohs(a.sin_port), rest), "started");
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    EXPECT_GE(connection, 0);
    ScriptValue ws = newWebSocket();
    as([&] {
      ScriptValue socket = keep(make(abc_apilib::kClass_Socket));
      static_cast<net::SocketObject*>(valueObject(socket))->adoptConnected(connection);
      call(ws, "startServer", {socket});
    });
    onMessage = [this, ws](ScriptValue e) { call(ws, "sendMessage", {get(e, "format"), get(e, "data")}); };
    return ws;
  }
};

// Debian's websockets client talks to the server side: text, binary, an
// empty message, 16 MB, a fragmented message and a ping come back as sent
// (the client refuses masked server frames), and its close of 1000 is
// echoed and raises close.
TEST_F(WebSocketServerTest, TheReferenceClientGetsItsMessagesBack) {
  std::unique_ptr<PeerProcess> client;
  ScriptValue ws = serve("client", {}, client);
  ASSERT_TRUE(pumpUntilLog("done")) << peerLog();
  const std::string log = peerLog();
  EXPECT_NE(log.find("echo text 5 hello"), std::string::npos) << log;
  EXPECT_NE(log.find("echo text 12 caf\xc3\xa9 \xe4\xb8\x96\xe7\x95\x8c"), std::string::npos) << log;
  EXPECT_NE(log.find("echo binary 256 "), std::string::npos) << log;
  EXPECT_NE(log.find("echo binary 0 "), std::string::npos) << log;
  EXPECT_NE(log.find("echo binary 16777216 "), std::string::npos) << log;
  EXPECT_NE(log.find("echo text 10 fragmented"), std::string::npos) << log;
  EXPECT_NE(log.find("pong\nclosed 1000 done\n"), std::string::npos) << log;
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty() && heard.back() == "close"; })) << words();
  EXPECT_EQ(valueToNumber(get(ws, "closeReason")), 1000);
  as([&] {
    EXPECT_EQ(thrown([&] { set(ws, "protocol", s("chat")); }),
              "Error #2014: Feature is not available at this time.");
  });
}

// A client frame without a mask ends the connection with 1002 (the raw
// client reads the server's unmasked close with the package's parser); a
// request without Upgrade is refused: the connection closes and the script
// hears close.
TEST_F(WebSocketServerTest, AnUnmaskedClientFrameAndABadRequestAreRefused) {
  {
    std::unique_ptr<PeerProcess> client;
    serve("rawclient", {"good", "raw:810161"}, client);
    ASSERT_TRUE(pumpUntilLog("done")) << peerLog();
    EXPECT_NE(peerLog().find("accepted\nclose 1002 unmasked frame from the client\n"), std::string::npos)
        << peerLog();
    ASSERT_TRUE(pumpUntil([&] { return heard.size() >= 2; })) << words();
    EXPECT_EQ(words(), "ioError:2031 close");
    EXPECT_EQ(errorText.find("websocket protocol error: unmasked frame from the client") != std::string::npos, true)
        << errorText;
  }
  std::filesystem::remove(log_);
  heard.clear();
  std::unique_ptr<PeerProcess> client;
  serve("rawclient", {"noupgrade"}, client);
  ASSERT_TRUE(pumpUntilLog("done")) << peerLog();
  EXPECT_EQ(peerLog(), "eof\ndone\n");
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(words(), "close");
}

// The checks of connect, and what a WebSocket without a connection does.
TEST_F(WebSocketClassTest, ConnectChecksItsArguments) {
  ScriptValue ws = newWebSocket();
  as([&] {
    EXPECT_EQ(thrown([&] { call(ws, "connect", {kNullObjectValue}); }), "Error #2007: Parameter url must be non-null.");
    for (const char* url : {"http://127.0.0.1/", "http://127.0.0.1/?ws://127.0.0.1/", "ws:/x", "wss:/x"})
      EXPECT_EQ(thrown([&] { call(ws, "connect", {s(url)}); }),
                std::string("Error #2147: Forbidden protocol in URL ") + url + ".");
    EXPECT_EQ(thrown([&] { call(ws, "sendMessage", {doubleToValue(core, 1), s("x")}); }),
              "Error #2002: Operation attempted on invalid socket.");
    EXPECT_EQ(thrown([&] { call(ws, "sendMessage", {doubleToValue(core, 1), doubleToValue(core, 5)}); }),
              "Error #1508: The value specified for argument data is invalid.");
    EXPECT_EQ(thrown([&] { call(ws, "close"); }), "");
    EXPECT_EQ(valueToNumber(get(ws, "closeReason")), -1);
    set(ws, "protocol", s("chat"));
    EXPECT_EQ(text(get(ws, "protocol")), "chat");
    EXPECT_EQ(thrown([&] { call(ws, "startServer", {kNullObjectValue}); }),
              "Error #2007: Parameter socket must be non-null.");
    call(ws, "connect", {s("ws://127.0.0.1:9/")});
    EXPECT_EQ(illegal([&] { call(ws, "connect", {s("ws://127.0.0.1:9/")}); }),
              "Error #2082: Connect failed because the object is already connected.");
    call(ws, "close");  // lets the connecting socket go
  });
}

}  // namespace websocket_test
}  // namespace qz::test
