// The platform socket layer against the system's own resolver and socat as
// the datagram peer: bracketed IPv6 literals, address values, datagrams
// both ways, and the wait set woken by its pipe or by a ready socket.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "memory/base/SocketAddress.h"
#include "memory/base/TcpSocketHandle.h"
#include "net/socket/PeerProcess.h"
#include "platform/sockets/SocketLayer.h"
#include "platform/sockets/SocketWaitSet.h"
#include "platform/sockets/UdpSocket.h"

namespace qz::platform {
namespace {

// Runs the socket layer on real kernel sockets, nearly all on the loopback, and compares what each
// call returns with what the system or the other end reports. Servers bind to port 0 where they
// can, and the test reads the chosen port back before it connects. The wait set tests depend on
// the order of the add calls, since wait answers with a one-based position in that order and 0
// when nothing became ready.
std::string firstAddressText(const char* host, bool stream) {
  addrinfo* list = nullptr;
  // AI_NUMERICHOST keeps the resolver to literals, so no name lookup can influence the result; a
  // failure becomes a text that no expected value matches.
  if (resolveHostPort(host, 80, AI_NUMERICHOST, &list, stream) != 0 || !list) return "(failed)";
  std::string text;
  int32_t port = 0;
  int family = 0;
  sockaddrToText(list->ai_addr, text, port, family);
  ::freeaddrinfo(list);
  return text + " " + std::to_string(port);
}

TEST(SocketLayerTest, BracketedLiteralsResolveWithoutBracketsAndAnOpenBracketFails) {
  EXPECT_EQ(firstAddressText("[::1]", true), "::1 80");
  EXPECT_EQ(firstAddressText("127.0.0.1", false), "127.0.0.1 80");
  addrinfo* list = nullptr;
  EXPECT_EQ(resolveHostPort("[::1", 80, 0, &list, true), EAI_FAIL);
  EXPECT_EQ(list, nullptr);
  // A null result pointer is answered with the same error code as a malformed literal.
  EXPECT_EQ(resolveHostPort("::1", 80, 0, nullptr, true), EAI_FAIL);
}

TEST(SocketLayerTest, AddressValuesCompareWithAndWithoutTheirPorts) {
  const SocketAddress a80 = SocketAddress::fromNumeric("192.0.2.1", 80);
  const SocketAddress a81 = SocketAddress::fromNumeric("192.0.2.1", 81);
  EXPECT_FALSE(a80.equals(a81));
  EXPECT_TRUE(a80.equalsIgnoringPort(a81));
  // withPort yields a new value: a80 is const and keeps port 80.
  EXPECT_TRUE(a80.withPort(81).equals(a81));
  EXPECT_EQ(a81.port(), 81);
  EXPECT_TRUE(SocketAddress().equals(SocketAddress()));
  EXPECT_FALSE(SocketAddress().equals(a80));
  // The port is 80 on both sides, so only the differing family and address can make this
  // comparison fail.
  const SocketAddress v6 = SocketAddress::fromNumeric("::1", 80);
  EXPECT_FALSE(v6.equalsIgnoringPort(a80));

  // An address longer than the storage is never kept.
  uint8_t big[SocketAddress::kStorageBytes + 1] = {};
  SocketAddress tooLong;
  // The length is one byte over the storage, and the value stays as empty as a default-constructed
  // one.
  tooLong.assign(reinterpret_cast<const sockaddr*>(big), sizeof big);
  EXPECT_FALSE(tooLong.valid());

  std::string text;
  int32_t port = 0;
  int family = 0;
  ASSERT_TRUE(SocketAddress::wildcard(AF_INET6).valid());
  EXPECT_TRUE(sockaddrToText(SocketAddress::wildcard(AF_INET6).address(), text, port, family));
  EXPECT_EQ(text, "::");
  EXPECT_TRUE(sockaddrToText(SocketAddress::wildcard(AF_INET).address(), text, port, family));
  EXPECT_EQ(text, "0.0.0.0");
  // AF_UNIX has no wildcard address, so the result is an invalid value.
  EXPECT_FALSE(SocketAddress::wildcard(AF_UNIX).valid());
}

// Datagrams to socat, which echoes each back to its sender.
TEST(SocketLayerTest, DatagramsGoToAnOutsidePeerAndComeBackWithTheirSource) {
  const uint16_t port = test::freeLoopbackPort();
  // The doubled -d makes socat log its notices, among them the "receiving on" text the test starts
  // on; fork keeps it serving after the first datagram.
  test::PeerProcess echo({"socat", "-d", "-d", "UDP4-RECVFROM:" + std::to_string(port) + ",bind=127.0.0.1,fork",
                          "EXEC:cat"},
                         "receiving on");
  ASSERT_TRUE(echo.ready()) << echo.log();

  UdpSocket udp;
  ASSERT_TRUE(udp.open(AF_INET));
  // Port 0 lets the kernel choose, which is why localPort must be above 0 afterwards.
  ASSERT_TRUE(udp.bind(SocketAddress::fromNumeric("127.0.0.1", 0)));
  EXPECT_GT(udp.localPort(), 0);
  SocketWaitEntry entry(&udp);
  WakeupPipe pipe;
  SocketWaitSet set;
  set.add(&pipe);
  set.add(&entry);

  const std::string message = "datagram one";
  ASSERT_EQ(udp.sendTo(message.data(), uint32_t(message.size()), SocketAddress::fromNumeric("127.0.0.1", port)),
            int(message.size()));
  // Starts as true so that the check below proves wait cleared it.
  bool failed = true;
  // The pipe was added first and the socket entry second, so a readable socket gives 2. The 10000
  // is only an upper limit; the echo ends the wait earlier.
  EXPECT_EQ(set.wait(10000, failed), 2);
  EXPECT_FALSE(failed);
  char buffer[64];
  SocketAddress from;
  const int n = udp.receiveFrom(buffer, sizeof buffer, from);
  ASSERT_EQ(n, int(message.size()));
  EXPECT_EQ(std::string(buffer, size_t(n)), message);
  EXPECT_TRUE(from.equals(SocketAddress::fromNumeric("127.0.0.1", port)));
  // Nothing more waits: a non-blocking receive answers -1 at once.
  EXPECT_EQ(udp.receiveFrom(buffer, sizeof buffer, from), -1);
}

TEST(SocketLayerTest, AWaitEndsAtItsTimeOutOrWhenAnotherThreadWakesIt) {
  WakeupPipe pipe;
  UdpSocket idle;
  ASSERT_TRUE(idle.open(AF_INET));
  SocketWaitEntry entry(&idle);
  // The cast selects the UdpSocket constructor. An entry without a socket never becomes ready but
  // still takes up position 2, which moves the pipe to 3.
  SocketWaitEntry none(static_cast<UdpSocket*>(nullptr));
  SocketWaitSet set;
  set.add(&entry);
  set.add(&none);
  set.add(&pipe);
  bool failed = true;
  // A zero time-out only polls; 0 together with a cleared failed flag means time ran out, not that
  // the wait broke.
  EXPECT_EQ(set.wait(0, failed), 0);
  EXPECT_FALSE(failed);
  // The wake may come before or during the wait: the byte stays in the pipe until it is read, so
  // either order ends it.
  std::thread waker([&] { EXPECT_TRUE(pipe.wake()); });
  EXPECT_EQ(set.wait(10000, failed), 3);
  EXPECT_FALSE(failed);
  waker.join();
  EXPECT_EQ(pipe.position(), 3);
  // The one byte was drained.
  EXPECT_FALSE(pipe.drain());
  // The two entries that remain are idle, so the set still works and reports 0.
  set.remove(&pipe);
  EXPECT_EQ(set.wait(0, failed), 0);
}

// A connect by name to "[::1]" reaches the IPv6 loopback, where it looked up
// the text with its brackets and found nothing.
TEST(SocketLayerTest, AConnectByNameTakesABracketedIpv6Literal) {
  const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(listener);
    GTEST_SKIP() << "no IPv6 loopback";
  }
  // The kernel completes connections into the backlog, so the connect below succeeds without an
  // accept.
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  TcpSocketHandle handle;
  EXPECT_TRUE(handle.resolveAndConnect("[::1]", ntohs(a.sin6_port), false));
  // The listener is still up on this port, so the failure comes from the missing bracket alone.
  EXPECT_FALSE(handle.resolveAndConnect("[::1", ntohs(a.sin6_port), false));
  ::close(listener);
}

TEST(SocketLayerTest, AnAdoptedDescriptorKeepsBothOfItsAddresses) {
  // pair[0] is the connecting end the test keeps; pair[1] is the accepted end given to the handle.
  int pair[2];
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  pair[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(pair[0], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  pair[1] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(pair[1], 0);
  TcpSocketHandle handle;
  ASSERT_TRUE(handle.adoptDescriptor(pair[1]));
  // An accepted socket shares its listener's local port.
  EXPECT_EQ(handle.recordedLocal().port(), ntohs(a.sin_port));
  std::string text;
  int32_t port = 0;
  int family = 0;
  // The client's own local port is what the handle must have recorded as its remote port.
  ASSERT_TRUE(socketLocalAddress(pair[0], text, port, family));
  EXPECT_EQ(handle.recordedRemote().port(), port);
  EXPECT_EQ(handle.send("x", 1), 1);
  char c = 0;
  EXPECT_EQ(::recv(pair[0], &c, 1, 0), 1);
  EXPECT_EQ(c, 'x');
  ::close(pair[0]);
  ::close(listener);
}

}  // namespace
}  // namespace qz::platform
