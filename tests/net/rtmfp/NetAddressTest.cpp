// Network addresses: socket addresses made by getaddrinfo and printed by
// inet_ntop are the reference for our texts (seeded random IPv6 addresses
// with runs of zero groups, mapped and compatible forms), the records of
// the format's examples, family conversion, equality and hashing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/ObjectList.h"

namespace qz::net::rtmfp {
namespace {

/// The address getaddrinfo makes of a numeric host and port.
bool resolve(const char* host, const char* port, NetAddress& out) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, port, &hints, &found) != 0 || !found) return false;
  bool ok = out.setFromSockaddr(found->ai_addr);
  freeaddrinfo(found);
  return ok;
}

std::string text(const NetAddress& a, uint32_t flags = 0) {
  char buffer[kAddressTextSize];
  size_t n = a.toText(buffer, flags);
  EXPECT_EQ(n, std::strlen(buffer));
  return buffer;
}

std::vector<uint8_t> record(const NetAddress& a) {
  uint8_t out[kAddressRecordMax];
  size_t n = a.encode(out);
  return {out, out + n};
}

TEST(NetAddressTest, TextsOfTheFormatMatchInetNtop) {
  struct Row {
    const char* host;
    const char* port;
    const char* expected;
  };
  const Row rows[] = {
      {"127.0.0.1", "1935", "127.0.0.1:1935"},
      {"0.0.0.0", "0", "0.0.0.0:0"},
      {"255.255.255.255", "65535", "255.255.255.255:65535"},
      {"::1", "80", "[::1]:80"},
      {"::", "0", "[::]:0"},
      {"1::", "1", "[1::]:1"},
      {"1:0:0:2:0:0:0:3", "2", "[1:0:0:2::3]:2"},
      {"1:0:0:2:0:0:3:4", "3", "[1::2:0:0:3:4]:3"},
      {"::ffff:10.0.0.1", "4", "[::ffff:10.0.0.1]:4"},
      {"::1.2.3.4", "5", "[::1.2.3.4]:5"},
      {"2001:db8::1", "6", "[2001:db8::1]:6"},
      {"2001:DB8:0:0:1:0:0:1", "7", "[2001:db8::1:0:0:1]:7"},
      {"fe80::1:2", "8", "[fe80::1:2]:8"},
      {"0:0:0:0:0:1:0:0", "9", "[::1:0:0]:9"},
      {"1:2:3:4:5:6:7:8", "10", "[1:2:3:4:5:6:7:8]:10"},
      {"1:2:3:4:5:6:7:0", "11", "[1:2:3:4:5:6:7:0]:11"},
  };
  for (const Row& row : rows) {
    NetAddress a;
    ASSERT_TRUE(resolve(row.host, row.port, a)) << row.host;
    EXPECT_EQ(text(a), row.expected) << row.host;
    char reference[INET6_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(a.family(), a.addressBytes(), reference, sizeof reference), nullptr);
    EXPECT_EQ(text(a, kTextAddressOnly), reference) << row.host;
    EXPECT_EQ(a.port(), static_cast<uint16_t>(std::stoi(row.port)));
  }
  NetAddress empty;
  char buffer[kAddressTextSize] = "x";
  EXPECT_EQ(empty.toText(buffer), 0u);
  EXPECT_EQ(buffer[0], 0);
}

TEST(NetAddressTest, RandomAddressesPrintAsInetNtopPrintsThem) {
  std::mt19937 rng(1109);
  for (int i = 0; i < 5000; ++i) {
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(static_cast<uint16_t>(rng()));
    for (int g = 0; g < 8; ++g) {
      // Mostly zero groups, so runs of every length and position occur.
      uint16_t group = rng() % 3 ? 0 : static_cast<uint16_t>(rng() % 4 == 0 ? rng() % 16 : rng());
      six.sin6_addr.s6_addr[2 * g] = static_cast<uint8_t>(group >> 8);
      six.sin6_addr.s6_addr[2 * g + 1] = static_cast<uint8_t>(group);
    }
    if (i % 10 == 0) {
      // The mapped form with any IPv4 address.
      std::memset(six.sin6_addr.s6_addr, 0, 10);
      six.sin6_addr.s6_addr[10] = six.sin6_addr.s6_addr[11] = 0xff;
    }
    NetAddress a;
    ASSERT_TRUE(a.setFromSockaddr(reinterpret_cast<sockaddr*>(&six)));
    char reference[INET6_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(AF_INET6, &six.sin6_addr, reference, sizeof reference), nullptr);
    ASSERT_EQ(text(a, kTextAddressOnly), reference) << i;
    ASSERT_EQ(text(a), "[" + std::string(reference) + "]:" + std::to_string(ntohs(six.sin6_port)));
  }
  for (int i = 0; i < 1000; ++i) {
    sockaddr_in four{};
    four.sin_family = AF_INET;
    four.sin_addr.s_addr = rng();
    NetAddress a;
    ASSERT_TRUE(a.setFromSockaddr(reinterpret_cast<sockaddr*>(&four)));
    char reference[INET_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(AF_INET, &four.sin_addr, reference, sizeof reference), nullptr);
    ASSERT_EQ(text(a, kTextAddressOnly), reference);
  }
}

TEST(NetAddressTest, RecordsOfTheFormat) {
  NetAddress local;
  ASSERT_TRUE(resolve("127.0.0.1", "1935", local));
  EXPECT_EQ(record(local), (std::vector<uint8_t>{0x00, 0x7f, 0x00, 0x00, 0x01, 0x07, 0x8f}));
  NetAddress six;
  ASSERT_TRUE(resolve("2001:db8::1", "443", six));
  six.setOrigin(kOriginObserved);
  std::vector<uint8_t> bytes = record(six);
  ASSERT_EQ(bytes.size(), 19u);
  EXPECT_EQ(bytes[0], 0x82);
  EXPECT_EQ(bytes[1], 0x20);
  EXPECT_EQ(bytes[17], 0x01);
  EXPECT_EQ(bytes[18], 0xbb);
  NetAddress back;
  EXPECT_EQ(back.decode(bytes.data(), bytes.data() + bytes.size()), 19u);
  EXPECT_TRUE(back.equals(&six));
  EXPECT_EQ(back.origin(), kOriginObserved);
  EXPECT_EQ(text(back), "[2001:db8::1]:443");
  // Bits 2-6 of the flags are ignored; the origin is the low two bits.
  bytes[0] = 0xff;
  EXPECT_EQ(back.decode(bytes.data(), nullptr), 19u);
  EXPECT_EQ(back.origin(), 3);
  // Short records fail and change nothing.
  const uint8_t six_bytes[] = {0x00, 1, 2, 3, 4, 5};
  NetAddress untouched;
  ASSERT_TRUE(untouched.copyFrom(&local));
  EXPECT_EQ(untouched.decode(six_bytes, six_bytes + 6), 0u);
  EXPECT_EQ(untouched.decode(bytes.data(), bytes.data() + 18), 0u);
  EXPECT_EQ(untouched.decode(bytes.data(), bytes.data()), 0u);
  EXPECT_EQ(untouched.decode(nullptr, nullptr), 0u);
  EXPECT_TRUE(untouched.equals(&local));
  NetAddress empty;
  EXPECT_EQ(record(empty), std::vector<uint8_t>(7, 0));
}

TEST(NetAddressTest, FamilyConversionKeepsThePort) {
  NetAddress a;
  ASSERT_TRUE(resolve("::ffff:10.0.0.1", "99", a));
  EXPECT_TRUE(a.canConvertTo(kFamilyIpv4));
  ASSERT_TRUE(a.setFamily(kFamilyIpv4, true));
  EXPECT_EQ(text(a), "10.0.0.1:99");
  ASSERT_TRUE(a.setFamily(kFamilyIpv6, true));
  EXPECT_EQ(text(a), "[::ffff:10.0.0.1]:99");
  NetAddress b;
  ASSERT_TRUE(resolve("2001:db8::1", "5", b));
  EXPECT_FALSE(b.canConvertTo(kFamilyIpv4));
  EXPECT_FALSE(b.setFamily(kFamilyIpv4, true));
  EXPECT_EQ(text(b), "[2001:db8::1]:5");
  ASSERT_TRUE(b.setFamily(kFamilyIpv4, false));
  EXPECT_EQ(text(b), "0.0.0.0:5");
  EXPECT_FALSE(b.setFamily(7, false));
  NetAddress empty;
  EXPECT_FALSE(empty.canConvertTo(kFamilyIpv4));
  EXPECT_FALSE(empty.setPort(1));
  EXPECT_EQ(empty.port(), 0);
  EXPECT_FALSE(empty.getSockaddr(nullptr, nullptr));
  EXPECT_FALSE(empty.copyFrom(&empty));
  uint32_t room = 15;
  EXPECT_FALSE(b.getSockaddr(nullptr, &room));
  sockaddr_in out{};
  room = sizeof out;
  EXPECT_TRUE(b.getSockaddr(reinterpret_cast<sockaddr*>(&out), &room));
  EXPECT_EQ(room, 16u);
  EXPECT_EQ(ntohs(out.sin_port), 5);
  sockaddr unknown{};
  unknown.sa_family = AF_UNIX;
  EXPECT_FALSE(b.setFromSockaddr(&unknown));
  EXPECT_FALSE(b.setFromSockaddr(nullptr));
}

TEST(NetAddressTest, ScopeFlowAndOriginDoNotTellAddressesApart) {
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  six.sin6_port = htons(1000);
  inet_pton(AF_INET6, "fe80::1", &six.sin6_addr);
  NetAddress a;
  ASSERT_TRUE(a.setFromSockaddr(reinterpret_cast<sockaddr*>(&six)));
  six.sin6_scope_id = 3;
  six.sin6_flowinfo = htonl(0x12345);
  NetAddress b;
  ASSERT_TRUE(b.setFromSockaddr(reinterpret_cast<sockaddr*>(&six)));
  b.setOrigin(2);
  EXPECT_TRUE(a.equals(&b));
  EXPECT_EQ(a.hash(), b.hash());
  b.setPort(1001);
  EXPECT_FALSE(a.equals(&b));
  EXPECT_FALSE(a.equals(nullptr));
  NetAddress four;
  ASSERT_TRUE(resolve("10.0.0.1", "1000", four));
  NetAddress mapped;
  ASSERT_TRUE(resolve("::ffff:10.0.0.1", "1000", mapped));
  EXPECT_FALSE(four.equals(&mapped));
}

TEST(NetAddressTest, AddressListsTakeTheInternetFamiliesInOrder) {
  sockaddr_in four{};
  four.sin_family = AF_INET;
  four.sin_port = htons(1);
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  six.sin6_port = htons(2);
  sockaddr other{};
  other.sa_family = AF_UNIX;
  const sockaddr* entries[] = {reinterpret_cast<sockaddr*>(&four), nullptr, &other,
                               reinterpret_cast<sockaddr*>(&six)};
  ObjectList* list = makeAddressList(entries, 4);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(text(*static_cast<NetAddress*>(list->first())), "0.0.0.0:1");
  EXPECT_EQ(text(*static_cast<NetAddress*>(list->last())), "[::]:2");
  EXPECT_EQ(list->first()->refCount(), 1);
  list->release();
  EXPECT_EQ(makeAddressList(nullptr, 2), nullptr);
  ObjectList* none = makeAddressList(nullptr, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count(), 0);
  none->release();
}

}  // namespace
}  // namespace qz::net::rtmfp
