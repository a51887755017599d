// The machine's network as the runtime reads it: interface addresses
// compared with what iproute2 lists, the kernel's own answers to an address
// dump read as change notices, the monitor's tick fed those answers, and
// the system proxy from the environment.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/NetworkInformation.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz::test {
namespace {

// Collects the command's standard output in pieces of up to 4096 bytes until fread returns zero. A
// popen that fails gives an empty string, the same as a command that prints nothing, so a caller
// that depends on output has to check for it.
std::string runCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// "4 addr" and "6 addr" lines of every address iproute2 lists.
std::multiset<std::string> addressesOfIp() {
  const std::string lines = runCommand(
      "ip -j addr | python3 -c 'import json,sys\n"
      "for i in json.load(sys.stdin):\n"
      "  for a in i.get(\"addr_info\", []):\n"
      "    if a.get(\"family\") in (\"inet\",\"inet6\"): print((\"4 \" if a[\"family\"]==\"inet\" else \"6 \")+a[\"local\"])'");
  // A multiset keeps repeats: one address may sit on two interfaces, and a set would hide that one
  // of the two was not reported.
  std::multiset<std::string> out;
  std::istringstream in(lines);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.insert(l);
  return out;
}

// Builds the same "4 addr" and "6 addr" lines as addressesOfIp, so the two results compare
// directly. On the way it checks that each entry carries the requested port in network byte order
// and the length of its own sockaddr type. These are non-fatal checks, so the lines are still
// returned after a mismatch.
std::multiset<std::string> addressesOfOurs(int32_t family, uint16_t port) {
  std::vector<net::InterfaceAddressEntry> entries;
  (void)net::interfaceAddresses(family, port, &entries);
  std::multiset<std::string> out;
  for (const net::InterfaceAddressEntry& e : entries) {
    // INET6_ADDRSTRLEN has room for the longest IPv6 text and its terminator, so it fits IPv4 as
    // well.
    char text[INET6_ADDRSTRLEN] = {};
    if (e.address.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&e.address);
      EXPECT_EQ(ntohs(v4->sin_port), port);
      EXPECT_EQ(e.length, sizeof(sockaddr_in));
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      out.insert(std::string("4 ") + text);
    } else {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&e.address);
      EXPECT_EQ(ntohs(v6->sin6_port), port);
      EXPECT_EQ(e.length, sizeof(sockaddr_in6));
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      out.insert(std::string("6 ") + text);
    }
  }
  return out;
}

TEST(InterfaceAddressesTest, TheAddressesAreThoseIproute2Lists) {
  const std::multiset<std::string> ip = addressesOfIp();
  ASSERT_FALSE(ip.empty()) << "ip -j addr listed nothing";
  // The three lookups use ports 4321, 0 and 7, so the port check inside addressesOfOurs also sees
  // zero.
  EXPECT_EQ(addressesOfOurs(net::kAddressFamilyAny, 4321), ip);
  std::multiset<std::string> v4, v6;
  for (const std::string& a : ip) (a[0] == '4' ? v4 : v6).insert(a);
  EXPECT_EQ(addressesOfOurs(net::kAddressFamilyIPv4, 0), v4);
  EXPECT_EQ(addressesOfOurs(net::kAddressFamilyIPv6, 7), v6);
  std::vector<net::InterfaceAddressEntry> none;
  // 10 is Linux's own AF_INET6. The call takes the runtime's family numbers, so the platform
  // constant is refused and not read as IPv6.
  EXPECT_FALSE(net::interfaceAddresses(10, 0, &none));  // only 0, 2 and 30 name families
  EXPECT_TRUE(none.empty());
}

// The kernel's answer to an address dump: one RTM_NEWADDR per address, then NLMSG_DONE.
std::vector<uint8_t> kernelAddressDump(int* addresses) {
  // Stays empty when the socket or the request fails or nothing is received; the count is then 0.
  // Callers assert that it is not empty before they read from it.
  std::vector<uint8_t> all;
  *addresses = 0;
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return all;
  struct {
    nlmsghdr h;
    ifaddrmsg m;
  } request{};
  request.h.nlmsg_len = sizeof request;
  request.h.nlmsg_type = RTM_GETADDR;
  // NLM_F_DUMP asks for the whole table, which the kernel may spread over several datagrams, hence
  // the receive loop below.
  request.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.h.nlmsg_seq = 1;
  request.m.ifa_family = AF_UNSPEC;
  if (::send(fd, &request, sizeof request, 0) != ssize_t(sizeof request)) {
    ::close(fd);
    return all;
  }
  for (bool done = false; !done;) {
    uint8_t buffer[32768];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, size_t(n)) && !done;) {
      // An error message ends the exchange just as NLMSG_DONE does. Without that, the loop would
      // go back to recv and wait for a datagram that may never come.
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) done = true;
      const auto* m = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
      // The request was for AF_UNSPEC, so the family is checked here to count the same two
      // families that the iproute2 filter keeps.
      if (h->nlmsg_type == RTM_NEWADDR && (m->ifa_family == AF_INET || m->ifa_family == AF_INET6)) ++*addresses;
      ssize_t left = n - (reinterpret_cast<uint8_t*>(h) - buffer);
      h = NLMSG_NEXT(h, left);
    }
    // The datagram is kept whole, its end marker included, so the tests can pass on the bytes as
    // the kernel sent them.
    all.insert(all.end(), buffer, buffer + n);
  }
  ::close(fd);
  return all;
}

TEST(InterfaceAddressesTest, TheKernelsAddressMessagesReadAsChanges) {
  int addresses = 0;
  const std::vector<uint8_t> dump = kernelAddressDump(&addresses);
  ASSERT_FALSE(dump.empty());
  // The two listings are taken one after the other, so this holds only while the machine's
  // addresses stay the same between them.
  EXPECT_EQ(size_t(addresses), addressesOfIp().size());
  EXPECT_TRUE(net::netlinkAnnouncesChange(dump.data(), dump.size()));
  // The dump's end alone, a record whose length runs past the bytes, and a cut header.
  nlmsghdr done{};
  // nlmsg_len counts the header itself, so a message without payload states 16 bytes, not 0.
  done.nlmsg_len = sizeof done;
  done.nlmsg_type = NLMSG_DONE;
  EXPECT_FALSE(net::netlinkAnnouncesChange(reinterpret_cast<uint8_t*>(&done), sizeof done));
  // Twenty bytes are the 16-byte header and the first four bytes of its payload.
  std::vector<uint8_t> cut(dump.begin(), dump.begin() + 20);
  nlmsghdr first;
  std::memcpy(&first, cut.data(), sizeof first);
  // The type stays as the kernel wrote it; the header now claims 4096 bytes where 20 are present.
  first.nlmsg_len = 4096;
  std::memcpy(cut.data(), &first, sizeof first);
  EXPECT_FALSE(net::netlinkAnnouncesChange(cut.data(), cut.size()));
  // Ten bytes still hold the length and type fields but not the full header, so a reader that
  // looked at the type before checking the size would get this wrong.
  EXPECT_FALSE(net::netlinkAnnouncesChange(dump.data(), 10));
}

// The hook lambda captures nothing and counts through this global, which the test resets before it
// installs the hook.
int gTransportCalls = 0;

TEST(InterfaceAddressesTest, TheMonitorTellsTheTransportsOnceATickHeardAChange) {
  int addresses = 0;
  const std::vector<uint8_t> dump = kernelAddressDump(&addresses);
  ASSERT_FALSE(dump.empty());
  PlayerWorld world;
  int pair[2];
  // Datagram sockets keep message boundaries, so each send arrives as one notice, as on a netlink
  // socket. Being non-blocking, a read with nothing queued returns at once. The monitor gets
  // pair[0]; the test keeps pair[1] for sending and closes only that one.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, pair), 0);
  gTransportCalls = 0;
  net::NetworkChangeMonitor::setTransportHook([](Player&) { ++gTransportCalls; });
  inPlayer(world.player(), [&] {
    net::NetworkChangeMonitor* monitor = net::NetworkChangeMonitor::withDescriptor(&world.player(), pair[0]);
    ASSERT_NE(monitor, nullptr);
    EXPECT_FALSE(monitor->isInterfaceUsable(nullptr));
    world.player().runTickListeners();
    EXPECT_EQ(gTransportCalls, 0);
    ASSERT_EQ(::send(pair[1], dump.data(), dump.size(), 0), ssize_t(dump.size()));
    ASSERT_EQ(::send(pair[1], dump.data(), dump.size(), 0), ssize_t(dump.size()));
    world.player().runTickListeners();
    EXPECT_EQ(gTransportCalls, 1);  // two notices, one tick: one change
    // A further tick with nothing new sent shows that the earlier one used up both notices.
    world.player().runTickListeners();
    EXPECT_EQ(gTransportCalls, 1);
    // A routing socket of its own starts as well.
    net::NetworkChangeMonitor* own = net::NetworkChangeMonitor::of(&world.player());
    ASSERT_NE(own, nullptr);
  });
  // The hook is static and would outlast this test, so it is cleared before the player goes.
  net::NetworkChangeMonitor::setTransportHook(nullptr);
  ::close(pair[1]);
  world.destroyPlayer();
}

struct ProxyRow {
  const char* value;
  bool secure;
  const char* host;  // null: no proxy
  int32_t port;
};

TEST(InterfaceAddressesTest, TheSystemProxyComesFromTheEnvironment) {
  // The rows show that user and password are dropped, that IPv6 brackets are stripped, and that a
  // secure request does not use this proxy. A value without a port gives no proxy, and neither
  // does 99999, which is above the highest port, 65535.
  const ProxyRow rows[] = {{"http://proxy.example:8080/", false, "proxy.example", 8080},
                           {"http://proxy.example:8080/", true, nullptr, 0},
                           {"user:secret@10.0.0.1:3128", false, "10.0.0.1", 3128},
                           {"http://[2001:db8::1]:8000", false, "2001:db8::1", 8000},
                           {"http://proxy.example", false, nullptr, 0},
                           {"http://proxy.example:99999", false, nullptr, 0},
                           {"", false, nullptr, 0}};
  const char* saved = std::getenv("http_proxy");
  // Copied because the setenv calls below may invalidate the pointer getenv returned.
  const std::string keep = saved ? saved : "";
  for (const ProxyRow& r : rows) {
    ::setenv("http_proxy", r.value, 1);
    // The settings object is shared by the whole process, so it has to be told to read the
    // variable again after each change.
    net::SystemProxySettings::process().refreshProxySettings();
    std::string host;
    int32_t port = 0;
    const bool found = net::SystemProxySettings::process().proxyForHost("www.example.com", r.secure, &host, &port);
    EXPECT_EQ(found, r.host != nullptr) << r.value;
    if (r.host) {
      EXPECT_EQ(host, r.host);
      EXPECT_EQ(port, r.port);
    }
  }
  if (saved) ::setenv("http_proxy", keep.c_str(), 1);
  else ::unsetenv("http_proxy");
  // Refreshed once more after the variable is restored or unset, so that later tests in this
  // process do not see the last row's settings.
  net::SystemProxySettings::process().refreshProxySettings();
}

}  // namespace
}  // namespace qz::test
