/*
 * Keeps one datagram descriptor and runs sends, receives, multicast membership and broadcasts on
 * it. Opening makes the descriptor non-blocking and records the family that later group joins go
 * by. Broadcasting works differently: it starts from a closed socket, makes its own descriptor and
 * leaves that open afterwards. The other socket calls fail without a descriptor, and closing
 * resets it to -1 so the object can be opened again.
 */
#include "platform/sockets/UdpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sockets/SocketLayer.h"

namespace qz::platform {

UdpSocket::~UdpSocket() { close(); }

bool UdpSocket::open(int family) {
  family_ = family;
  // A descriptor that is already open is kept and only set up again; `family` then changes the
  // recorded family, not the socket itself.
  if (descriptor_ < 0) {
    descriptor_ = openSocketDescriptor(family, SOCK_DGRAM, IPPROTO_UDP);
    if (descriptor_ < 0) return false;
  }
  const int flags = ::fcntl(descriptor_, F_GETFL);
  if (flags >= 0) (void)::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK);
  blocking_ = false;
  // A refused buffer size is ignored: the socket still works, with the system's own size.
  const int size = kReceiveBufferBytes;
  (void)::setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return true;
}

void UdpSocket::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

bool UdpSocket::bind(const SocketAddress& address) {
  return descriptor_ >= 0 && address.valid() && ::bind(descriptor_, address.address(), address.length()) == 0;
}

// Both options are attempted even when the first fails, so a false answer can still leave one of
// them changed.
bool UdpSocket::setReuse(bool value) {
  if (descriptor_ < 0) return false;
  const int v = value ? 1 : 0;
  const bool addr = ::setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v) == 0;
  const bool port = ::setsockopt(descriptor_, SOL_SOCKET, SO_REUSEPORT, &v, sizeof v) == 0;
  return addr && port;
}

// With a non-blocking descriptor, -1 also covers the plain case of no datagram waiting, with errno
// telling it apart from an error. 0 is an empty datagram, not an end of stream. A datagram longer
// than `size` is cut and its rest is lost.
int UdpSocket::receiveFrom(void* buffer, uint32_t size, SocketAddress& source) {
  if (descriptor_ < 0) return -1;
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  ssize_t n;
  do {
    n = ::recvfrom(descriptor_, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &length);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  // An address too long for SocketAddress leaves `source` as the caller passed it, though the
  // bytes are still returned.
  if (length <= SocketAddress::kStorageBytes) source.assign(reinterpret_cast<sockaddr*>(&from), length);
  return static_cast<int>(n);
}

int UdpSocket::sendTo(const void* bytes, uint32_t length, const SocketAddress& address) {
  if (descriptor_ < 0 || !address.valid()) return -1;
  const int off = 0;
  // A descriptor left by a broadcast still has the option on, so it is cleared before each send;
  // the system then refuses a broadcast address here. Failing to clear it answers 0, while a
  // failed send answers -1.
  if (::setsockopt(descriptor_, SOL_SOCKET, SO_BROADCAST, &off, sizeof off) != 0) return 0;
  const ssize_t n = ::sendto(descriptor_, bytes, length, MSG_NOSIGNAL, address.address(), address.length());
  return n < 0 ? -1 : static_cast<int>(n);
}

// Answers the bytes sent, or 0 for any failure. Since the new descriptor stays open, a second
// broadcast answers 0 until the socket is closed.
int UdpSocket::broadcast(const void* bytes, uint32_t length, const char* ipv4, int32_t port, int family) {
  if (descriptor_ >= 0) return 0;
  const int on = 1;
  if (family == AF_INET6) {
    addrinfo* list = nullptr;
    // IPv6 has no broadcast; ff02::1 is the multicast group of all nodes on the local link.
    if (resolveHostPort("ff02::1", port, 0, &list, false) != 0) return 0;
    int sent = 0;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
      // Drops the descriptor of the previous failed address, so at most one is open and the one
      // that sent is the one kept.
      close();
      descriptor_ = openSocketDescriptor(ai->ai_family, SOCK_DGRAM, IPPROTO_UDP);
      if (descriptor_ < 0) continue;
      (void)::setsockopt(descriptor_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
      const ssize_t n = ::sendto(descriptor_, bytes, length, MSG_NOSIGNAL, ai->ai_addr, ai->ai_addrlen);
      if (n != -1) {
        sent = static_cast<int>(n);
        break;
      }
    }
    ::freeaddrinfo(list);
    return sent;
  }
  close();
  descriptor_ = openSocketDescriptor(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (descriptor_ < 0 || !ipv4) return 0;
  if (::setsockopt(descriptor_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = ::inet_addr(ipv4);
  const ssize_t n = ::sendto(descriptor_, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return n < 0 ? 0 : static_cast<int>(n);
}

bool UdpSocket::joinGroup(bool join, const SocketAddress& group) {
  if (descriptor_ < 0 || !group.valid()) return false;
  // The family recorded at opening picks the request type, and a group of the other family is
  // refused before the system is asked.
  if (family_ == AF_INET6) {
    if (group.family() != AF_INET6) return false;
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(group.address())->sin6_addr;
    // Interface 0 leaves the choice of network interface to the system.
    request.ipv6mr_interface = 0;
    return ::setsockopt(descriptor_, IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, &request,
                        sizeof request) == 0;
  }
  if (group.family() != AF_INET) return false;
  ip_mreq request{};
  request.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group.address())->sin_addr;
  request.imr_interface.s_addr = htonl(INADDR_ANY);
  return ::setsockopt(descriptor_, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                      sizeof request) == 0;
}

bool UdpSocket::joinSourceGroup(const SocketAddress& group, const SocketAddress& source) {
  if (descriptor_ < 0 || !group.valid() || !source.valid() || group.family() != source.family()) return false;
  group_source_req request{};
  request.gsr_interface = 0;
  std::memcpy(&request.gsr_group, group.address(), group.length());
  std::memcpy(&request.gsr_source, source.address(), source.length());
  // The request layout is the same for IPv4 and IPv6, so only the option level depends on the
  // family.
  const int level = group.family() == AF_INET6 ? IPPROTO_IPV6 : IPPROTO_IP;
  return ::setsockopt(descriptor_, level, MCAST_JOIN_SOURCE_GROUP, &request, sizeof request) == 0;
}

// After a bind to port 0 this gives the port the system picked; a closed socket gives 0.
int32_t UdpSocket::localPort() const {
  std::string text;
  int32_t port = 0;
  int family = 0;
  (void)socketLocalAddress(descriptor_, text, port, family);
  return port;
}

}  // namespace qz::platform
