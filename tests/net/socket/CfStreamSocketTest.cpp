// The stream socket of the RTMP transports against socat and openssl's own
// TLS server on the loopback: the asynchronous open seen by the first read,
// the peer's close, a refused connection, and TLS with the peer's
// certificate checked (trusted, or not). Reads that find nothing pause in
// the socket's own 20 ms steps; the test itself never waits on the clock.
#include <gtest/gtest.h>

#include <string>

#include "net/socket/PeerProcess.h"
#include "platform/cfnetwork/CfStreamSocket.h"

namespace qz::platform {
namespace {

// Reads until `n` bytes came, the peer closed (0 after data) or a failure.
std::string readBytes(CfStreamSocket& s, size_t n, int* last = nullptr) {
  std::string out;
  char buffer[256];
  for (int tries = 0; tries < 2000 && out.size() < n; ++tries) {
    const int got = s.read(buffer, sizeof buffer);
    if (last) *last = got;
    if (got < 0) break;
    out.append(buffer, size_t(got));
  }
  return out;
}

// Writes all of `text`: 0 means the stream cannot take bytes yet.
bool writeAll(CfStreamSocket& s, const std::string& text) {
  size_t at = 0;
  for (int tries = 0; tries < 2000 && at < text.size(); ++tries) {
    const int n = s.write(text.data() + at, int32_t(text.size() - at));
    if (n < 0) return false;
    if (n == 0) {
      char none[1];
      (void)s.read(none, 0);  // lets the open finish
      continue;
    }
    at += size_t(n);
  }
  return at == text.size();
}

TEST(CfStreamSocketTest, TheFirstReadWaitsForTheOpenThenBytesComeBack) {
  const uint16_t port = test::freeLoopbackPort();
  test::PeerProcess echo(test::socatListener(port, "EXEC:cat"), "listening on");
  ASSERT_TRUE(echo.ready()) << echo.log();
  CfStreamSocket s;
  char none[4];
  EXPECT_EQ(s.read(none, 4), -1) << "no stream yet";
  EXPECT_EQ(s.write("x", 1), -1);
  ASSERT_TRUE(s.connect("127.0.0.1", port, true));
  // Open and nothing arrived yet: 0 after the wait.
  EXPECT_EQ(s.read(none, 4), 0);
  ASSERT_TRUE(writeAll(s, "stream bytes"));
  EXPECT_EQ(readBytes(s, 12), "stream bytes");
  SocketAddress address;
  EXPECT_FALSE(s.peerAddress(address));
  EXPECT_FALSE(address.valid());
  EXPECT_TRUE(s.close());
  EXPECT_TRUE(s.close());
  EXPECT_EQ(s.read(none, 4), -1);
  EXPECT_EQ(s.write("x", 1), -1);
}

TEST(CfStreamSocketTest, APeerCloseReadsAsZeroAndAClosedStreamAsFailure) {
  const uint16_t port = test::freeLoopbackPort();
  test::PeerProcess peer(test::socatListener(port, "SYSTEM:printf last", false), "listening on");
  ASSERT_TRUE(peer.ready()) << peer.log();
  CfStreamSocket s;
  ASSERT_TRUE(s.connect("127.0.0.1", port, false));
  int last = 99;
  EXPECT_EQ(readBytes(s, 4, &last), "last");
  EXPECT_EQ(peer.waitExit(), 0);
  char buffer[8];
  EXPECT_FALSE(s.peerClosed());
  EXPECT_EQ(s.read(buffer, sizeof buffer), 0) << "the peer closed";
  // The 0 of the end is told apart from the 0 of a read that found nothing yet.
  for (int tries = 0; tries < 100 && !s.peerClosed(); ++tries) EXPECT_EQ(s.read(buffer, sizeof buffer), 0);
  EXPECT_TRUE(s.peerClosed());
  s.close();
  EXPECT_FALSE(s.peerClosed());
  EXPECT_EQ(s.read(buffer, sizeof buffer), -1);
}

TEST(CfStreamSocketTest, ARefusedConnectIsAcceptedAndFailsOnTheFirstRead) {
  const uint16_t port = test::freeLoopbackPort();
  CfStreamSocket s;
  ASSERT_TRUE(s.connect("127.0.0.1", port, false));
  char buffer[8];
  EXPECT_EQ(s.read(buffer, sizeof buffer), -1);
  EXPECT_EQ(s.connectSecure("127.0.0.1", port), CfStreamSocket::kSecureStarted);
  EXPECT_EQ(s.read(buffer, sizeof buffer), -1);
  EXPECT_FALSE(s.connect("host.invalid", port, false));
  EXPECT_EQ(s.connectSecure("host.invalid", port), 0);
  EXPECT_EQ(s.startTlsOnTunnel(), 0);
}

// openssl s_server -rev answers each line reversed. Its certificate names
// 127.0.0.1: trusted through the extra trust file, the line comes back;
// without it the handshake is refused and the first read fails.
TEST(CfStreamSocketTest, TlsChecksThePeersCertificateAndCarriesTheBytes) {
  const std::string dir = ::testing::TempDir();
  const std::string cert = dir + "/stream-cert.pem", key = dir + "/stream-key.pem";
  test::PeerProcess make({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                          "-days", "1", "-subj", "/CN=stream test", "-addext",
                          "subjectAltName=IP:127.0.0.1,DNS:localhost"},
                         "\x01never", 60000);
  ASSERT_EQ(make.waitExit(), 0);
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    const uint16_t port = test::freeLoopbackPort();
    test::PeerProcess server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert,
                              "-key", key, "-rev", "-naccept", "1"},
                             "ACCEPT", 10000, true);
    ASSERT_TRUE(server.ready()) << server.log();
    CfStreamSocket::setExtraTrustFile(trusted ? cert : "");
    CfStreamSocket s;
    s.secureRequested = true;
    ASSERT_EQ(s.connectSecure("127.0.0.1", port), CfStreamSocket::kSecureStarted);
    if (!trusted) {
      char buffer[8];
      EXPECT_EQ(s.read(buffer, sizeof buffer), -1);
      continue;
    }
    ASSERT_TRUE(writeAll(s, "secure line\n"));
    EXPECT_EQ(readBytes(s, 12), "enil eruces\n");
    s.close();
  }
  CfStreamSocket::setExtraTrustFile("");
}

}  // namespace
}  // namespace qz::platform
