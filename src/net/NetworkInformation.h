#pragma once
// What the runtime knows of the machine's network: the addresses of its
// interfaces (for a UDP socket's candidates), the system's HTTP proxy, and
// a monitor that hears the kernel's notices of changed links and addresses
// and tells the application object and the connections' transports.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "memory/base/PlayerAsync.h"
#include "player/PlayerHooks.h"

namespace qz {
class Player;
class ScriptObject;
}

namespace qz::net {

/// The families interfaceAddresses takes.
inline constexpr int32_t kAddressFamilyAny = 0;
inline constexpr int32_t kAddressFamilyIPv4 = 2;
inline constexpr int32_t kAddressFamilyIPv6 = 30;

/// One interface address with the port set.
struct InterfaceAddressEntry {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string interfaceName;
};

/// The machine's interface addresses of `family` (any other family: none),
/// in the system's order, each with `port`; false when there is none.
bool interfaceAddresses(int32_t family, uint16_t port, std::vector<InterfaceAddressEntry>* out);

/// The system's HTTP proxy, read once when the process first asks (the
/// `http_proxy` environment variable, as the machine's programs take it).
/// HTTPS and bypass lists are never filled. Any thread: reads and the
/// refresh take the lock.
class SystemProxySettings {
 public:
  static SystemProxySettings& process();
  /// The proxy for requests to `host`: false when none is set for the kind.
  bool proxyForHost(const std::string& host, bool secure, std::string* proxyHost, int32_t* proxyPort);
  /// Reads the settings again.
  void refreshProxySettings();

 private:
  SystemProxySettings();
  std::mutex lock_;
  bool httpEnabled_ = false;     ///< guarded by lock_
  std::string httpHost_;         ///< guarded by lock_
  int32_t httpPort_ = 0;         ///< guarded by lock_
  bool httpsEnabled_ = false;    ///< never set on this platform
  std::vector<std::string> bypass_;  ///< never filled on this platform
};

/// Whether a run of netlink messages (as a routing socket reads them)
/// holds a notice of a link or an address that appeared, changed or went.
/// Stops at the first record whose length does not fit.
bool netlinkAnnouncesChange(const uint8_t* bytes, size_t length);

/// The root player's network monitor: a routing socket subscribed to link
/// and address notices, read without waiting once per frame tick. Player's
/// thread.
class NetworkChangeMonitor final : public PlayerTickListener, public PlayerAsyncObject {
 public:
  /// The player's monitor, made and started on first use (null for a
  /// player that is closing).
  static NetworkChangeMonitor* of(Player* player);
  /// A monitor reading `fd` instead of a routing socket of its own (tests
  /// feed it); it takes the descriptor.
  static NetworkChangeMonitor* withDescriptor(Player* player, int fd);

  /// Answers false: no interface is known to be usable after a change.
  virtual bool isInterfaceUsable(const sockaddr* address);
  /// Whether the notices are being read.
  bool start();
  bool started() const { return fd_ >= 0; }

  /// What the connections' transports do on a change (the RTMP layer installs it). May run script.
  static void setTransportHook(void (*hook)(Player& player));
  /// What the application object does on a change (its class installs it): calls its handler. May run script.
  static void setApplicationHook(void (*hook)(ScriptObject* application));

  void onTick(Player& player) override;

 private:
  NetworkChangeMonitor(Player* player, int fd);
  ~NetworkChangeMonitor() override;
  void onCancel() override;
  void onNetworkChange();

  Player* player_;
  int fd_ = -1;
};

}  // namespace qz::net
