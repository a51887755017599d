// Interface addresses, the system proxy and the network-change monitor.
#include "net/NetworkInformation.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "player/Player.h"
#include "player/PlayerVmCore.h"

namespace qz::net {

namespace {

// Entries that are neither IPv4 nor IPv6 are dropped first, so kAddressFamilyAny means those two
// and not, say, a packet address. The wanted family is compared through its constant because the
// two numberings differ: kAddressFamilyIPv6 is 30 while Linux's AF_INET6 is 10, so a caller
// passing the system's 10 matches nothing.
bool familyWanted(int32_t family, int systemFamily) {
  if (systemFamily != AF_INET && systemFamily != AF_INET6) return false;
  if (family == kAddressFamilyAny) return true;
  return (family == kAddressFamilyIPv4 && systemFamily == AF_INET) ||
         (family == kAddressFamilyIPv6 && systemFamily == AF_INET6);
}

std::mutex gMonitorsLock;
std::vector<NetworkChangeMonitor*> gMonitors;  // guarded by gMonitorsLock
// Both hooks stay null until their setter is called, and onNetworkChange skips a step whose hook
// is null.
void (*gTransportHook)(Player&) = nullptr;
void (*gApplicationHook)(ScriptObject*) = nullptr;

}  // namespace

// 1.-4. The entries of the wanted family in the system's order, each with the port.
bool interfaceAddresses(int32_t family, uint16_t port, std::vector<InterfaceAddressEntry>* out) {
  // Cleared before the system call, so a false return, from a failed getifaddrs or from no match,
  // leaves the caller an empty list.
  out->clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may be listed with a null ifa_addr, so that is tested before sa_family is read.
    if (!a->ifa_addr || !familyWanted(family, a->ifa_addr->sa_family)) continue;
    InterfaceAddressEntry e;
    if (a->ifa_addr->sa_family == AF_INET) {
      // The address goes through a typed local, which leaves the system's list unchanged and needs
      // no cast pointer into e.address. Copying the whole structure also keeps the other fields,
      // such as the scope id of an IPv6 address below.
      sockaddr_in v4;
      std::memcpy(&v4, a->ifa_addr, sizeof v4);
      v4.sin_port = htons(port);
      std::memcpy(&e.address, &v4, sizeof v4);
      e.length = sizeof v4;
    } else {
      sockaddr_in6 v6;
      std::memcpy(&v6, a->ifa_addr, sizeof v6);
      v6.sin6_port = htons(port);
      std::memcpy(&e.address, &v6, sizeof v6);
      e.length = sizeof v6;
    }
    e.interfaceName = a->ifa_name ? a->ifa_name : "";
    out->push_back(e);
  }
  ::freeifaddrs(list);
  return !out->empty();
}

// ---- the system proxy ----

SystemProxySettings& SystemProxySettings::process() {
  // Allocated once and not deleted, so the reference stays valid even while static objects are
  // being destroyed at exit.
  static SystemProxySettings* settings = new SystemProxySettings;  // every player's, for the process's life
  return *settings;
}

SystemProxySettings::SystemProxySettings() { refreshProxySettings(); }

// "http://host:port/", "host:port" or "[v6]:port"; a text without a port leaves the port 0, which enables nothing.
void SystemProxySettings::refreshProxySettings() {
  const char* value = std::getenv("http_proxy");
  // The lower-case name wins; unset and empty count the same and fall through to the upper-case
  // one.
  if (!value || !*value) value = std::getenv("HTTP_PROXY");
  std::string text = value ? value : "";
  std::lock_guard<std::mutex> hold(lock_);
  // Reset before parsing, so each early return below leaves the proxy off instead of keeping the
  // former host.
  httpEnabled_ = false;
  httpHost_.clear();
  httpPort_ = 0;
  if (text.empty()) return;
  if (const size_t scheme = text.find("://"); scheme != std::string::npos) text.erase(0, scheme + 3);
  if (const size_t at = text.rfind('@'); at != std::string::npos) text.erase(0, at + 1);
  if (const size_t slash = text.find('/'); slash != std::string::npos) text.erase(slash);
  std::string host = text, port;
  if (!text.empty() && text[0] == '[') {
    // An IPv6 literal has colons of its own, so the brackets decide where the host ends:
    // "[::1]:8080" gives host "::1" and port "8080".
    const size_t close = text.find(']');
    if (close == std::string::npos) return;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size() && text[close + 1] == ':') port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) return;
  int32_t number = 0;
  for (char c : port) {
    // Testing the bound before each multiplication keeps number at 655359 or below, so it cannot
    // overflow: "700001" is refused at its sixth digit, while "70000" leaves the loop and is
    // caught by the test after it. An empty port passes as 0, which proxyForHost turns down.
    if (!std::isdigit(static_cast<unsigned char>(c)) || number > 65535) return;
    number = number * 10 + (c - '0');
  }
  if (number > 65535) return;
  httpEnabled_ = true;
  httpHost_ = host;
  httpPort_ = number;
}

bool SystemProxySettings::proxyForHost(const std::string& host, bool secure, std::string* proxyHost,
                                       int32_t* proxyPort) {
  std::lock_guard<std::mutex> hold(lock_);
  // 1. The kind asked for must be on.
  if (!(secure ? httpsEnabled_ : httpEnabled_)) return false;
  // 2. Hosts that bypass the proxy.
  for (const std::string& b : bypass_) {
    // The sizes are compared first because this form of std::equal reads as many characters of
    // host as b has. The whole name must match, letter case aside.
    if (b.size() == host.size() && std::equal(b.begin(), b.end(), host.begin(), [](char x, char y) {
          return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        }))
      return false;
  }
  // 3. A host and a port.
  if (secure || httpHost_.empty() || httpPort_ == 0) return false;
  *proxyHost = httpHost_;
  *proxyPort = httpPort_;
  return true;
}

// ---- notices ----

bool netlinkAnnouncesChange(const uint8_t* bytes, size_t length) {
  size_t at = 0;
  while (length - at >= sizeof(nlmsghdr)) {
    nlmsghdr h;
    std::memcpy(&h, bytes + at, sizeof h);
    // A length below the header's size could keep the loop from advancing, and one beyond the
    // remaining bytes would lead outside the buffer.
    if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > length - at) return false;
    switch (h.nlmsg_type) {
      case RTM_NEWLINK:
      case RTM_DELLINK:
      case RTM_NEWADDR:
      case RTM_DELADDR:
        return true;
      case NLMSG_DONE:
        return false;
      default:
        break;
    }
    at += NLMSG_ALIGN(h.nlmsg_len);
    // Alignment can step past the end: a last record of 18 bytes in a run of 18 moves at to 20,
    // and the unsigned length - at in the loop condition would then wrap to a huge value.
    if (at > length) return false;
  }
  return false;
}

NetworkChangeMonitor* NetworkChangeMonitor::of(Player* player) {
  if (!player) return nullptr;
  {
    // The lock is released before a monitor is made, because the constructor takes the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> hold(gMonitorsLock);
    for (NetworkChangeMonitor* m : gMonitors) {
      if (m->player_ == player) return m;
    }
  }
  if (player->isClosing()) return nullptr;
  auto* made = new NetworkChangeMonitor(player, -1);  // the asynchronous-object registry owns it
  (void)made->start();
  return made;
}

NetworkChangeMonitor* NetworkChangeMonitor::withDescriptor(Player* player, int fd) {
  if (!player || player->isClosing()) {
    ::close(fd);
    // The descriptor belongs to this call even when it is refused, so it is closed here and the
    // caller must not close it again.
    return nullptr;
  }
  auto* made = new NetworkChangeMonitor(player, fd);
  player->addTickListener(made);
  return made;
}

NetworkChangeMonitor::NetworkChangeMonitor(Player* player, int fd) : PlayerAsyncObject(player), player_(player), fd_(fd) {
  std::lock_guard<std::mutex> hold(gMonitorsLock);
  gMonitors.push_back(this);
}

NetworkChangeMonitor::~NetworkChangeMonitor() { onCancel(); }

// Runs on cancellation and again from the destructor. The second run finds player_ null and fd_ at
// -1, so the listener is not removed twice and no descriptor number that was reused meanwhile gets
// closed.
void NetworkChangeMonitor::onCancel() {
  {
    std::lock_guard<std::mutex> hold(gMonitorsLock);
    gMonitors.erase(std::remove(gMonitors.begin(), gMonitors.end(), this), gMonitors.end());
  }
  if (player_) player_->removeTickListener(this);
  player_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool NetworkChangeMonitor::isInterfaceUsable(const sockaddr*) { return false; }

void NetworkChangeMonitor::setTransportHook(void (*hook)(Player&)) { gTransportHook = hook; }
void NetworkChangeMonitor::setApplicationHook(void (*hook)(ScriptObject*)) { gApplicationHook = hook; }

// A routing socket that hears links and addresses of both families, read without waiting.
bool NetworkChangeMonitor::start() {
  if (fd_ >= 0) return true;
  if (!player_) return false;
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return false;
  }
  // Stored after bind has succeeded, so started() does not report true for a socket that hears
  // nothing.
  fd_ = fd;
  player_->addTickListener(this);
  return true;
}

void NetworkChangeMonitor::onTick(Player&) {
  if (fd_ < 0) return;
  bool changed = false;
  uint8_t buffer[16384];
  // Drains what is queued, so several notices in one tick, such as a link and its two addresses,
  // lead to a single onNetworkChange.
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    changed = netlinkAnnouncesChange(buffer, size_t(n)) || changed;
  }
  if (changed) onNetworkChange();
}

// 1.-2. A player asked to quit is left to the host's next entry, which shuts it down.
// 3. This runs in the player's tick, inside the host entry sequence already.
// 4. The application object's handler.
// 5. Every connection's transport.
void NetworkChangeMonitor::onNetworkChange() {
  Player* player = player_;
  if (!player || player->shouldShutDown() || player->isClosing()) return;
  if (PlayerVmCore* core = player->vmCore()) {
    ScriptObject* app = core->nativeApplication();
    if (app && gApplicationHook) gApplicationHook(app);
  }
  // player_ is tested again because the application hook may run script, and onCancel clears the
  // field.
  if (gTransportHook && player_) gTransportHook(*player);
}

}  // namespace qz::net
