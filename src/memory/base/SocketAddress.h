#pragma once
// A network address value: the platform's socket address bytes and their
// length, plus whether anything has been stored. Copied by value between
// the connect thread and the socket it works for.

#include <cstdint>

struct sockaddr;

namespace qz {

/// Invariant: when valid, the first `length()` bytes of the storage hold a
/// socket address of family `family()`; when not valid, length is 0.
class SocketAddress {
 public:
  static constexpr uint32_t kStorageBytes = 128;

  SocketAddress() = default;

  /// Stores a copy of `length` bytes of `address`; a null address or a
  /// length of 0 or above the storage leaves the value invalid.
  void assign(const sockaddr* address, uint32_t length);
  /// Back to the invalid, empty value.
  void clear();

  /// A numeric IPv4 or IPv6 address with a port; invalid when `text` is
  /// not a numeric address.
  [[nodiscard]] static SocketAddress fromNumeric(const char* text, uint16_t port);

  bool valid() const noexcept { return valid_; }
  uint32_t length() const noexcept { return length_; }
  /// The platform's family value (AF_INET, AF_INET6), 0 when invalid.
  int family() const noexcept;
  const sockaddr* address() const noexcept;

  /// The unspecified address of `family` (AF_INET: 0.0.0.0, AF_INET6: ::),
  /// port 0; invalid for any other family.
  [[nodiscard]] static SocketAddress wildcard(int family);
  /// The port in host order of an IPv4 or IPv6 address; 0 otherwise.
  uint16_t port() const noexcept;
  /// Stores `port` into a valid IPv4 or IPv6 address; others are left alone.
  void setPort(uint16_t port) noexcept;
  [[nodiscard]] SocketAddress withPort(uint16_t port) const;
  /// Two invalid values are equal; otherwise the families must match and
  /// the whole socket address of IPv4 (port included) or IPv6 (port, flow
  /// information, address and scope) must agree; other families never do.
  bool equals(const SocketAddress& other) const noexcept;
  /// `equals` with both ports taken as 0.
  bool equalsIgnoringPort(const SocketAddress& other) const noexcept;

 private:
  bool valid_ = false;
  alignas(8) uint8_t storage_[kStorageBytes] = {};  ///< Owned bytes of the address.
  uint32_t length_ = 0;
};

}  // namespace qz
