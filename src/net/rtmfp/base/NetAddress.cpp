/*
 * Holds one IPv4 or IPv6 endpoint as a raw socket address and converts it to and from system
 * structures, text and a compact binary record. The family field inside the storage decides
 * everything else: lengths, the position of the address bytes and whether the object counts as
 * empty. Port and address bytes stay in network order in the storage, and only port() and
 * setPort() translate the port. Equality and hash look at family, port and address alone, so the
 * two agree for keyed lookups.
 */
#include "net/rtmfp/base/NetAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/ObjectList.h"

namespace qz::net::rtmfp {

// These constants serve as copy lengths and family values for the system structures, so a platform
// where they differ must fail to build.
static_assert(kFamilyIpv4 == AF_INET && kFamilyIpv6 == AF_INET6);
static_assert(kSockaddrIpv4Length == sizeof(sockaddr_in) && kSockaddrIpv6Length == sizeof(sockaddr_in6));

namespace {
const uint8_t kIpv4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
}  // namespace

NetAddress::NetAddress() { std::memset(storage_, 0, sizeof storage_); }

const sockaddr* NetAddress::sockaddrPointer() const { return reinterpret_cast<const sockaddr*>(storage_); }

// Copies the field out instead of casting the byte storage to a structure. Any value other than
// the two supported families reads as 0, which the other methods treat as empty.
int NetAddress::family() const {
  sa_family_t f;
  std::memcpy(&f, storage_ + offsetof(sockaddr, sa_family), sizeof f);
  return f == AF_INET || f == AF_INET6 ? f : 0;
}

// The caller's memory must hold the full structure for its family, not just a generic sockaddr.
// Clearing the storage first removes the tail of a longer IPv6 address when an IPv4 one replaces
// it.
bool NetAddress::setFromSockaddr(const sockaddr* address) {
  if (!address) return false;
  size_t length;
  if (address->sa_family == AF_INET) {
    length = sizeof(sockaddr_in);
  } else if (address->sa_family == AF_INET6) {
    length = sizeof(sockaddr_in6);
  } else {
    return false;
  }
  std::memset(storage_, 0, sizeof storage_);
  std::memcpy(storage_, address, length);
  return true;
}

bool NetAddress::copyFrom(const NetAddress* other) {
  if (!other || other->isEmpty()) return false;
  std::memcpy(storage_, other->storage_, sizeof storage_);
  return true;
}

// A given `length` is the capacity on entry and the size on return; it must be large enough even
// when `destination` is null. Without `length`, the caller vouches for the room.
bool NetAddress::getSockaddr(sockaddr* destination, uint32_t* length) const {
  uint32_t needed = sockaddrLength();
  if (!needed) return false;
  if (length && *length < needed) return false;
  if (destination) std::memcpy(destination, storage_, needed);
  if (length) *length = needed;
  return true;
}

uint32_t NetAddress::sockaddrLength() const {
  switch (family()) {
    case AF_INET: return kSockaddrIpv4Length;
    case AF_INET6: return kSockaddrIpv6Length;
    default: return 0;
  }
}

uint32_t NetAddress::addressLength() const {
  switch (family()) {
    case AF_INET: return 4;
    case AF_INET6: return 16;
    default: return 0;
  }
}

const uint8_t* NetAddress::addressBytes() const {
  switch (family()) {
    case AF_INET: return storage_ + offsetof(sockaddr_in, sin_addr);
    case AF_INET6: return storage_ + offsetof(sockaddr_in6, sin6_addr);
    default: return nullptr;
  }
}

uint16_t NetAddress::port() const {
  if (isEmpty()) return 0;
  // sin_port and sin6_port sit at the same offset.
  const uint8_t* p = storage_ + offsetof(sockaddr_in, sin_port);
  // Assembled byte by byte, so the host's byte order does not matter: 0x1f, 0x90 is 8080.
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

bool NetAddress::setPort(uint16_t port) {
  if (isEmpty()) return false;
  uint8_t* p = storage_ + offsetof(sockaddr_in, sin_port);
  p[0] = static_cast<uint8_t>(port >> 8);
  p[1] = static_cast<uint8_t>(port);
  return true;
}

// IPv4 always fits into IPv6, but the way back exists only for addresses with the IPv4-mapped
// prefix. An empty address converts to nothing.
bool NetAddress::canConvertTo(int target) const {
  int current = family();
  if (!current) return false;
  if (target == current) return true;
  if (current == AF_INET && target == AF_INET6) return true;
  if (current == AF_INET6 && target == AF_INET) return std::memcmp(addressBytes(), kIpv4MappedPrefix, 12) == 0;
  return false;
}

bool NetAddress::setFamily(int target, bool keepAddress) {
  int current = family();
  uint16_t keptPort = port();
  if (target == current && current) return true;
  uint8_t kept[4] = {};
  if (keepAddress) {
    if (!canConvertTo(target)) return false;
    // Saves the four IPv4 bytes before the storage is cleared: they start at 0 in an IPv4 address
    // and after the 12-byte prefix in a mapped one.
    std::memcpy(kept, addressBytes() + (current == AF_INET ? 0 : 12), 4);
  }
  if (target != AF_INET && target != AF_INET6) return false;
  std::memset(storage_, 0, sizeof storage_);
  auto f = static_cast<sa_family_t>(target);
  std::memcpy(storage_ + offsetof(sockaddr, sa_family), &f, sizeof f);
  setPort(keptPort);
  if (keepAddress) {
    uint8_t* bytes = const_cast<uint8_t*>(addressBytes());
    if (target == AF_INET6) {
      std::memcpy(bytes, kIpv4MappedPrefix, 12);
      std::memcpy(bytes + 12, kept, 4);
    } else {
      std::memcpy(bytes, kept, 4);
    }
  }
  return true;
}

// Two empty addresses are equal. An IPv4 address and its mapped IPv6 form are not, because the
// families differ.
bool NetAddress::equals(const NetAddress* other) const {
  if (!other) return false;
  int f = family();
  if (f != other->family() || port() != other->port()) return false;
  if (!f) return true;
  return std::memcmp(addressBytes(), other->addressBytes(), addressLength()) == 0;
}

// Builds a zeroed copy with only the fields that equals compares. Hashing the storage directly
// would give equal IPv6 addresses different hashes when their scope or flow information differs.
uint32_t NetAddress::hash() const {
  uint8_t normalised[kSockaddrIpv6Length] = {};
  uint32_t length = sockaddrLength();
  if (!length) length = kSockaddrIpv4Length;
  std::memcpy(normalised + offsetof(sockaddr, sa_family), storage_ + offsetof(sockaddr, sa_family),
              sizeof(sa_family_t));
  std::memcpy(normalised + offsetof(sockaddr_in, sin_port), storage_ + offsetof(sockaddr_in, sin_port), 2);
  if (const uint8_t* bytes = addressBytes()) {
    std::memcpy(normalised + (bytes - storage_), bytes, addressLength());
  }
  return bytesHash(normalised, length);
}

// `buffer` must have room for kAddressTextSize characters, as the single-character writes are not
// bounds-checked. The result is the length without the terminator, 0 for an empty address.
size_t NetAddress::toText(char* buffer, uint32_t flags) const {
  if (!buffer) return 0;
  buffer[0] = 0;
  int f = family();
  if (!f) return 0;
  bool addressOnly = flags & kTextAddressOnly;
  const uint8_t* a = addressBytes();
  size_t n = 0;
  auto put = [&](const char* format, unsigned value) {
    n += static_cast<size_t>(std::snprintf(buffer + n, kAddressTextSize - n, format, value));
  };
  if (f == AF_INET) {
    for (int i = 0; i < 4; ++i) put(i ? ".%u" : "%u", a[i]);
  } else {
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(a[2 * i] << 8 | a[2 * i + 1]);
    // The longest run of two or more zero groups (the first of equals).
    int bestStart = -1;
    int bestLength = 0;
    for (int i = 0; i < 8;) {
      if (groups[i]) {
        ++i;
        continue;
      }
      int j = i;
      while (j < 8 && !groups[j]) ++j;
      if (j - i > bestLength) {
        bestStart = i;
        bestLength = j - i;
      }
      i = j;
    }
    // A single zero group is printed as 0 and not shortened.
    if (bestLength < 2) bestStart = -1;
    // The last 32 bits are printed as dotted IPv4 after exactly six leading zero groups, or five
    // followed by ffff, as in ::ffff:192.0.2.1. The address ::1 has seven zero groups and stays in
    // hex.
    bool embedsIpv4 = bestStart == 0 && (bestLength == 6 || (bestLength == 5 && groups[5] == 0xffff));
    if (!addressOnly) buffer[n++] = '[';
    for (int i = 0; i < 8; ++i) {
      // Each group before the run has already written its own colon, so one more completes the
      // "::"; a run at the very start needs both. For 2001:db8::1 the run starts at 2 with length
      // 5, so i moves to 6 and the loop goes on with group 7.
      if (i == bestStart) {
        buffer[n++] = ':';
        if (i == 0) buffer[n++] = ':';
        i += bestLength - 1;
        continue;
      }
      if (embedsIpv4 && i == 6) {
        for (int k = 12; k < 16; ++k) put(k > 12 ? ".%u" : "%u", a[k]);
        break;
      }
      put("%x", groups[i]);
      if (i < 7) buffer[n++] = ':';
    }
    buffer[n] = 0;
    if (!addressOnly) buffer[n++] = ']';
  }
  if (!addressOnly) put(":%u", port());
  buffer[n] = 0;
  return n;
}

size_t NetAddress::encode(uint8_t* out) const {
  int f = family();
  if (!f) {
    std::memset(out, 0, 7);
    return 7;
  }
  uint32_t length = addressLength();
  out[0] = static_cast<uint8_t>((f == AF_INET6 ? 0x80 : 0) | (origin_ & 3));
  std::memcpy(out + 1, addressBytes(), length);
  uint16_t p = port();
  out[1 + length] = static_cast<uint8_t>(p >> 8);
  out[2 + length] = static_cast<uint8_t>(p);
  return 3 + length;
}

size_t NetAddress::decode(const uint8_t* data, const uint8_t* end) {
  if (!data) return 0;
  // With a null `end`, the caller must guarantee that kAddressRecordMax bytes are readable.
  if (!end) end = data + kAddressRecordMax;
  if (end <= data) return 0;
  bool ipv6 = data[0] & 0x80;
  size_t length = ipv6 ? 16 : 4;
  // Checked before anything is stored, so a truncated record returns 0 and leaves the address as
  // it was. On success the result is the number of bytes consumed.
  if (static_cast<size_t>(end - data) < 3 + length) return 0;
  if (!setFamily(ipv6 ? AF_INET6 : AF_INET, false)) return 0;
  // A fresh family clears flow information and scope; the same family
  // keeps them, so clear them here.
  std::memset(storage_, 0, sizeof storage_);
  auto f = static_cast<sa_family_t>(ipv6 ? AF_INET6 : AF_INET);
  std::memcpy(storage_ + offsetof(sockaddr, sa_family), &f, sizeof f);
  std::memcpy(const_cast<uint8_t*>(addressBytes()), data + 1, length);
  setPort(static_cast<uint16_t>(data[1 + length] << 8 | data[2 + length]));
  origin_ = data[0] & 3;
  return 3 + length;
}

// Null and unsupported entries are skipped, so the list can be shorter than `count` and its
// positions need not match the input. Null with a count of 0 gives an empty list. The caller
// receives the new list.
ObjectList* makeAddressList(const sockaddr* const* addresses, int32_t count) {
  if (!addresses && count != 0) return nullptr;
  auto* list = new ObjectList(retainRef, releaseRef);
  for (int32_t i = 0; i < count; ++i) {
    const sockaddr* entry = addresses[i];
    if (!entry || (entry->sa_family != AF_INET && entry->sa_family != AF_INET6)) continue;
    auto* address = new NetAddress();
    address->setFromSockaddr(entry);
    list->append(address);
    // Drops the creating reference; the list holds its own, taken through retainRef.
    address->release();
  }
  return list;
}

}  // namespace qz::net::rtmfp
