#pragma once
// Proxy auto-discovery: before its usual transports a connection may look
// for an RTMP proxy on the local network. It sends one request in the DHCP
// message layout (the 240-byte fixed header and options) to the IPv4
// broadcast address and the IPv6 all-nodes address, collects proxies'
// answers on two receive threads named "VQAD" for the wait time, and takes
// the proxy with the lowest affinity.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qz::platform {
class UdpSocket;
}

namespace qz::net {

/// One proxy answer.
struct VqadProxy {
  std::string host;  ///< An IPv6 address keeps its brackets.
  int32_t port = -1;
  int32_t affinity = 0;
};

/// A datagram in the DHCP layout: the fixed header, then options kept
/// ordered by code (a new option after those of its code; pads last).
class VqadMessage {
 public:
  static constexpr size_t kHeaderBytes = 240;
  static constexpr const char* kVendorClass = "Tavox Pryle Proxy Auto-Discovery";
  static constexpr const char* kOtherVendorClass = "Ostrivanel Pryle Proxy Auto-Discovery";

  struct Option {
    uint8_t code = 0;
    std::vector<uint8_t> data;
  };

  VqadMessage();
  /// The request: op 1, `xid` in the machine's byte order, options 43
  /// ("tag=vqadreq;timestamp=..;zone=..;uri=..", at most 255 bytes), 53 (8),
  /// 55 (43), 60 (the vendor class) and 255.
  static VqadMessage request(uint32_t xid, uint32_t timestampMs, int32_t zone, const std::string& uri);
  /// False unless the bytes hold the header, the magic cookie and only well
  /// formed options (parsing goes on after an end option while bytes remain).
  static bool parse(const uint8_t* bytes, size_t count, VqadMessage* out);

  void addOption(uint8_t code, const uint8_t* data, size_t count);
  /// The first option of `code`, or null.
  const Option* find(uint8_t code) const;
  std::vector<uint8_t> serialise() const;
  uint8_t op() const { return header_[0]; }
  const uint8_t* header() const { return header_; }
  const std::vector<Option>& options() const { return options_; }

 private:
  uint8_t header_[kHeaderBytes] = {};
  std::vector<Option> options_;
};

/// The proxy an answer names, when the datagram passes every acceptance
/// rule and names a host and a port other than 0.
std::optional<VqadProxy> vqadAnswer(const uint8_t* bytes, size_t count);

class VqadDiscovery {
 public:
  static constexpr int32_t kDefaultPort = 67;

  VqadDiscovery();
  /// Ends the sockets and waits for both receive threads.
  ~VqadDiscovery();
  VqadDiscovery(const VqadDiscovery&) = delete;
  VqadDiscovery& operator=(const VqadDiscovery&) = delete;

  /// Where the request goes: by default the IPv4 broadcast address and the
  /// IPv6 all-nodes address; an empty text sends nothing on that family.
  void setTargets(const std::string& ipv4, const std::string& ipv6);
  /// Sends the request and collects answers for `waitMs`, then closes the
  /// sockets: what the connect thread runs.
  void run(int32_t port, const std::string& uri, int32_t zone, int32_t waitMs, uint32_t clockMs);
  /// The sending half of run: the receive threads started (how many).
  int32_t send(int32_t port, const std::string& uri, int32_t zone, uint32_t clockMs);
  /// Waits until `count` answers were accepted or `waitMs` passed.
  bool waitForAnswers(size_t count, int32_t waitMs);
  /// Closes the sockets (the threads end) and chooses: the lowest affinity,
  /// a coin from the clock deciding between equals.
  std::optional<VqadProxy> best();
  std::vector<VqadProxy> answers();

 private:
  void receiveLoop(platform::UdpSocket* socket);
  void closeSockets();

  std::string ipv4_ = "255.255.255.255";
  std::string ipv6_ = "ff02::1";
  std::unique_ptr<platform::UdpSocket> sockets_[2];
  std::thread threads_[2];
  std::recursive_mutex lock_;
  std::mutex waitLock_;
  std::condition_variable waitSignal_;
  bool closing_ = false;  // under waitLock_
  std::vector<VqadProxy> answers_;
};

}  // namespace qz::net
