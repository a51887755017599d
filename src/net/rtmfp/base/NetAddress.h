#pragma once
// The library's UDP endpoint: where a datagram came from or goes to, the
// candidate addresses a peer announces, the key sessions are found under.
// It holds the platform's socket address of the IPv4 or IPv6 family and a
// 2-bit origin (how the address was learned), converts between the
// families, prints the usual texts and reads and writes the 7- or 19-byte
// address record of RTMFP chunks:
//   flags (bit 7: IPv6; bits 0-1: origin), the 4 or 16 address bytes,
//   the port (big-endian).

#include <cstddef>
#include <cstdint>

#include "net/rtmfp/base/RefObject.h"

struct sockaddr;

namespace qz::net::rtmfp {

class ObjectList;

/// The platform's address families (AF_INET, AF_INET6).
constexpr int kFamilyIpv4 = 2;
constexpr int kFamilyIpv6 = 10;
constexpr uint32_t kSockaddrIpv4Length = 16;
constexpr uint32_t kSockaddrIpv6Length = 28;
/// Origin the library gives the address it saw a peer's packets come from.
constexpr int kOriginObserved = 2;
/// Bit 0 of toText's flags: the address alone (no brackets, no port).
constexpr uint32_t kTextAddressOnly = 1;
/// Room toText needs.
constexpr size_t kAddressTextSize = 48;
constexpr size_t kAddressRecordMax = 19;

class NetAddress : public RefObject {
 public:
  /// Empty: no family, origin 0.
  NetAddress();

  /// Copies an IPv4 or IPv6 socket address; fails for null or another
  /// family. The origin is kept.
  bool setFromSockaddr(const sockaddr* address);
  /// The other's socket address (not its origin); fails for null or empty.
  bool copyFrom(const NetAddress* other);
  /// Copies into `destination` (may be null) and reports the length through
  /// `length` (in: room, may be null). Fails when empty or the room is short.
  bool getSockaddr(sockaddr* destination, uint32_t* length) const;
  const sockaddr* sockaddrPointer() const;

  int family() const;
  bool isEmpty() const { return family() == 0; }
  uint32_t sockaddrLength() const;
  uint32_t addressLength() const;
  /// The 4 or 16 address bytes in network order, or null.
  const uint8_t* addressBytes() const;
  /// Host order; 0 when empty.
  uint16_t port() const;
  bool setPort(uint16_t port);
  int origin() const { return origin_; }
  void setOrigin(int origin) { origin_ = origin & 3; }

  /// Same family; IPv4 to IPv6; IPv6 to IPv4 when IPv4-mapped.
  bool canConvertTo(int family) const;
  /// Changes the family, keeping the port; with `keepAddress` converts the
  /// address (to ::ffff:a.b.c.d, or back) or fails, without it the address
  /// becomes zero.
  bool setFamily(int family, bool keepAddress);

  /// Same family, port and address bytes (flow information, scope, origin
  /// ignored). False for null.
  bool equals(const NetAddress* other) const;
  /// bytesHash of a copy holding only family, port and address.
  uint32_t hash() const;

  /// Writes "a.b.c.d:port", "[v6]:port" or, with kTextAddressOnly, the
  /// address alone into `buffer` (at least kAddressTextSize bytes),
  /// NUL-terminated; the length, 0 when empty.
  size_t toText(char* buffer, uint32_t flags = 0) const;
  /// The wire record (7 or 19 bytes) into `out`; an empty address writes 7
  /// zero bytes. The bytes written.
  size_t encode(uint8_t* out) const;
  /// Reads a record from [data, end) (null end: data + 19): the bytes
  /// consumed, 0 when the record is short. Never reads past either bound.
  size_t decode(const uint8_t* data, const uint8_t* end);

 private:
  alignas(8) uint8_t storage_[kSockaddrIpv6Length];  ///< sockaddr_in or sockaddr_in6.
  int32_t origin_ = 0;
};

/// A new list (retainRef/releaseRef) of new addresses, one per non-null
/// IPv4 or IPv6 entry; null when the array is null and count is not 0.
ObjectList* makeAddressList(const sockaddr* const* addresses, int32_t count);

}  // namespace qz::net::rtmfp
