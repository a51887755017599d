/*
 * Turns a host and port into address lists through getaddrinfo, opens close-on-exec descriptors
 * and turns socket addresses back into numeric text. The two descriptor queries share one helper,
 * which fetches the raw address and hands it to sockaddrToText. No state is kept between calls,
 * and failures come back as a return value or a null list.
 */
#include "platform/sockets/SocketLayer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace qz::platform {

int resolveHostPort(const char* host, int32_t port, int flags, addrinfo** result, bool stream) {
  if (!result) return EAI_FAIL;
  *result = nullptr;
  if (!host) return EAI_NONAME;
  std::string name = host;
  // getaddrinfo does not take the brackets of an IPv6 literal: "[::1]" has size 5, so substr(1, 3)
  // passes on "::1".
  if (!name.empty() && name.front() == '[') {
    if (name.size() < 2 || name.back() != ']') return EAI_FAIL;
    name = name.substr(1, name.size() - 2);
  }
  // The longest int32_t text, "-2147483648", needs 12 bytes with its terminator.
  char service[16];
  std::snprintf(service, sizeof service, "%d", static_cast<int>(port));
  addrinfo hints{};
  hints.ai_flags = flags;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_protocol = stream ? IPPROTO_TCP : IPPROTO_UDP;
  return ::getaddrinfo(name.c_str(), service, &hints, result);
}

int openSocketDescriptor(int family, int type, int protocol) {
  int fd;
  if (family == 0) {
    // Close-on-exec is set in the same call that creates the descriptor, so a fork and exec on
    // another thread cannot inherit it in between.
    fd = ::socket(AF_INET6, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  } else {
    fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  }
  disableSigpipe(fd);
  return fd;
}

void disableSigpipe(int) {}

// On entry `*list` must be null or a list from getaddrinfo, because it is freed before anything
// else is checked; a null host thus just clears the old list.
void resolveNumericHost(addrinfo** list, const char* host, int32_t port, int flags, int family, int type,
                        int protocol) {
  if (!list) return;
  if (*list) ::freeaddrinfo(*list);
  *list = nullptr;
  if (!host) return;
  char service[16];
  std::snprintf(service, sizeof service, "%d", static_cast<int>(port));
  addrinfo hints{};
  hints.ai_flags = flags | AI_PASSIVE;
  hints.ai_family = family;
  hints.ai_socktype = type;
  hints.ai_protocol = protocol;
  // After an error the output is unspecified, and the next call would free whatever was left in
  // it.
  if (::getaddrinfo(host, service, &hints, list) != 0) *list = nullptr;
}

bool sockaddrToText(const sockaddr* address, std::string& text, int32_t& port, int& family) {
  text.clear();
  port = 0;
  family = 0;
  if (!address) return false;
  char buffer[64];
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (!::inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer)) return false;
    port = ntohs(v4->sin_port);
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (!::inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer)) return false;
    port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  // The text and family are set only once the conversion has succeeded, so a false answer leaves
  // them cleared.
  text = buffer;
  family = address->sa_family;
  return true;
}

namespace {

bool descriptorAddress(int descriptor, bool peer, std::string& text, int32_t& port, int& family) {
  text.clear();
  port = 0;
  family = 0;
  if (descriptor < 0) return false;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  auto* sa = reinterpret_cast<sockaddr*>(&storage);
  const int rc = peer ? ::getpeername(descriptor, sa, &length) : ::getsockname(descriptor, sa, &length);
  return rc == 0 && sockaddrToText(sa, text, port, family);
}

}  // namespace

bool socketLocalAddress(int descriptor, std::string& text, int32_t& port, int& family) {
  return descriptorAddress(descriptor, false, text, port, family);
}

bool socketPeerAddress(int descriptor, std::string& text, int32_t& port, int& family) {
  return descriptorAddress(descriptor, true, text, port, family);
}

}  // namespace qz::platform
