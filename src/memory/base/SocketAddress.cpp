#include "memory/base/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>

namespace qz {

static_assert(sizeof(sockaddr_storage) <= SocketAddress::kStorageBytes);
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));

void SocketAddress::assign(const sockaddr* address, uint32_t length) {
  clear();
  if (!address || length == 0 || length > kStorageBytes) return;
  std::memcpy(storage_, address, length);
  length_ = length;
  valid_ = true;
}

void SocketAddress::clear() {
  std::memset(storage_, 0, sizeof storage_);
  length_ = 0;
  valid_ = false;
}

SocketAddress SocketAddress::fromNumeric(const char* text, uint16_t port) {
  SocketAddress result;
  if (!text) return result;
  sockaddr_in v4{};
  if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    result.assign(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    return result;
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    result.assign(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  }
  return result;
}

int SocketAddress::family() const noexcept {
  if (!valid_) return 0;
  sa_family_t f;
  std::memcpy(&f, storage_, sizeof f);
  return f;
}

const sockaddr* SocketAddress::address() const noexcept {
  return reinterpret_cast<const sockaddr*>(storage_);
}

SocketAddress SocketAddress::wildcard(int family) {
  SocketAddress result;
  if (family == AF_INET6) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_any;
    result.assign(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  } else if (family == AF_INET) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    result.assign(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  }
  return result;
}

uint16_t SocketAddress::port() const noexcept {
  const int f = family();
  uint16_t net = 0;
  // The port sits at the same offset in both families.
  if ((f == AF_INET && length_ >= sizeof(sockaddr_in)) || (f == AF_INET6 && length_ >= sizeof(sockaddr_in6)))
    std::memcpy(&net, storage_ + offsetof(sockaddr_in, sin_port), sizeof net);
  return ntohs(net);
}

void SocketAddress::setPort(uint16_t port) noexcept {
  const int f = family();
  if ((f == AF_INET && length_ >= sizeof(sockaddr_in)) || (f == AF_INET6 && length_ >= sizeof(sockaddr_in6))) {
    const uint16_t net = htons(port);
    std::memcpy(storage_ + offsetof(sockaddr_in, sin_port), &net, sizeof net);
  }
}

SocketAddress SocketAddress::withPort(uint16_t port) const {
  SocketAddress copy = *this;
  copy.setPort(port);
  return copy;
}

bool SocketAddress::equals(const SocketAddress& other) const noexcept {
  if (!valid_ && !other.valid_) return true;
  if (valid_ != other.valid_ || family() != other.family()) return false;
  size_t bytes = 0;
  if (family() == AF_INET) bytes = sizeof(sockaddr_in);
  else if (family() == AF_INET6) bytes = sizeof(sockaddr_in6);
  if (bytes == 0 || length_ < bytes || other.length_ < bytes) return false;
  return std::memcmp(storage_, other.storage_, bytes) == 0;
}

bool SocketAddress::equalsIgnoringPort(const SocketAddress& other) const noexcept {
  return withPort(0).equals(other.withPort(0));
}

}  // namespace qz
