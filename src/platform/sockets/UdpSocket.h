#pragma once
// One datagram descriptor: the datagram socket class, proxy discovery and
// the peer-to-peer library send and receive through it. Non-blocking once
// opened; every operation reports by return value on its caller's thread.

#include <cstdint>

#include "memory/base/SocketAddress.h"

namespace qz::platform {

/// Invariant: `descriptor_` is -1 or an open datagram descriptor owned by
/// the object (closed by the destructor).
class UdpSocket {
 public:
  static constexpr int kReceiveBufferBytes = 0x40000;

  UdpSocket() = default;
  virtual ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool isOpen() const noexcept { return descriptor_ >= 0; }
  int descriptor() const noexcept { return descriptor_; }
  /// Remembers `family` (AF_INET, AF_INET6, or 0: IPv6 first); opens a
  /// UDP descriptor when none is open, then makes it non-blocking with a
  /// 256 KiB receive buffer. False when no descriptor could be made.
  [[nodiscard]] bool open(int family);
  void close();
  [[nodiscard]] bool bind(const SocketAddress& address);
  /// SO_REUSEADDR and SO_REUSEPORT to `value`; true only when both took.
  [[nodiscard]] bool setReuse(bool value);
  /// recvfrom: bytes, or -1 (nothing waiting included). The source is stored
  /// when it fits. An empty datagram answers 0.
  [[nodiscard]] int receiveFrom(void* buffer, uint32_t size, SocketAddress& source);
  /// sendto with broadcast off: bytes sent, -1 on failure, 0 when the
  /// broadcast option cannot be cleared.
  [[nodiscard]] int sendTo(const void* bytes, uint32_t length, const SocketAddress& address);
  /// Sends once to every host of the link: with AF_INET6 to ff02::1 on
  /// `port` (the first address of the look-up that takes the datagram),
  /// otherwise to the dotted IPv4 address `ipv4` and `port`, broadcast on.
  /// Bytes sent or 0; 0 at once while a descriptor is open.
  [[nodiscard]] int broadcast(const void* bytes, uint32_t length, const char* ipv4, int32_t port, int family);
  /// Joins (or leaves) the multicast `group` on any interface; the group's
  /// family must be that of the socket (IPv6 for a socket opened with
  /// AF_INET6, IPv4 otherwise).
  [[nodiscard]] bool joinGroup(bool join, const SocketAddress& group);
  /// Joins the source-specific `group` from `source`: both valid, one family.
  [[nodiscard]] bool joinSourceGroup(const SocketAddress& group, const SocketAddress& source);
  /// The bound port, 0 without a descriptor.
  int32_t localPort() const;

 private:
  int descriptor_ = -1;
  int family_ = 0;        ///< As given to open.
  bool blocking_ = true;  ///< Until open has made it non-blocking.
};

}  // namespace qz::platform
