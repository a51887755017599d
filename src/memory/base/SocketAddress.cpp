#include "memory/base/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace qz {

static_assert(sizeof(sockaddr_storage) <= SocketAddress::kStorageBytes);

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

}  // namespace qz
