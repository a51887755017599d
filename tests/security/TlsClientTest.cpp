// The platform's TLS client below the secure socket, over a socket pair:
// the suites it offers, and handshakes that end without a server.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/security/Tls.h"

namespace qz {
namespace {

using platform::TlsClient;

struct SocketPair {
  SocketPair() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  }
  ~SocketPair() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  int fds[2] = {-1, -1};
};

TEST(TlsClientTest, ExcludedSuitesAreNeverOfferedAndTheOthersStay) {
  for (uint16_t suite : {0x0000, 0x0003, 0x0009, 0x0014, 0xFF83}) EXPECT_TRUE(platform::tlsCipherExcluded(suite)) << suite;
  for (uint16_t suite : {0x0004, 0x0005, 0x002F, 0xC02F, 0x1301}) EXPECT_FALSE(platform::tlsCipherExcluded(suite)) << suite;
  SocketPair pair;
  TlsClient client;
  ASSERT_EQ(client.start(pair.fds[0], "localhost"), platform::kTlsOk);
  const std::vector<uint16_t> suites = client.enabledSuites();
  ASSERT_FALSE(suites.empty());
  for (uint16_t suite : suites) EXPECT_FALSE(platform::tlsCipherExcluded(suite)) << suite;
  // A modern suite of each kind is there: TLS 1.3 and TLS 1.2 with forward secrecy.
  EXPECT_NE(std::find(suites.begin(), suites.end(), 0x1301), suites.end());
  EXPECT_NE(std::find(suites.begin(), suites.end(), 0xC02F), suites.end());
}

// The server end reads the client's hello and closes: the handshake ends
// as failed, not as a certificate result, and nothing waited.
TEST(TlsClientTest, APeerThatClosesDuringTheHandshakeFailsIt) {
  SocketPair pair;
  TlsClient client;
  ASSERT_EQ(client.start(pair.fds[0], "localhost"), platform::kTlsOk);
  EXPECT_EQ(client.step(), TlsClient::Progress::Pending);
  char hello[4096];
  EXPECT_GT(::read(pair.fds[1], hello, sizeof hello), 0);
  EXPECT_EQ(hello[0], 0x16) << "a handshake record";
  EXPECT_EQ(client.step(), TlsClient::Progress::Pending) << "no answer yet";
  ::close(pair.fds[1]);
  pair.fds[1] = -1;
  EXPECT_EQ(client.step(), TlsClient::Progress::Finished);
  EXPECT_EQ(client.result(), platform::kTlsHandshakeFailed);
  EXPECT_EQ(client.peerCertificate(), nullptr);
  EXPECT_EQ(client.read(hello, sizeof hello), -1);
}

// Garbage for an answer fails the handshake the same way.
TEST(TlsClientTest, APeerThatAnswersGarbageFailsTheHandshake) {
  SocketPair pair;
  TlsClient client;
  ASSERT_EQ(client.start(pair.fds[0], "127.0.0.1"), platform::kTlsOk);
  EXPECT_EQ(client.step(), TlsClient::Progress::Pending);
  const char reply[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
  ASSERT_EQ(::write(pair.fds[1], reply, sizeof reply - 1), ssize_t(sizeof reply - 1));
  EXPECT_EQ(client.step(), TlsClient::Progress::Finished);
  EXPECT_EQ(client.result(), platform::kTlsHandshakeFailed);
}

TEST(TlsClientTest, CertificateListsParseWholeOrNotAtAll) {
  const uint8_t junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_EQ(platform::TlsCertificate::fromDer(junk, sizeof junk), nullptr);
  EXPECT_TRUE(platform::TlsCertificate::allFromDer(junk, sizeof junk).empty());
  EXPECT_EQ(platform::TlsCertificate::fromDer(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace qz
