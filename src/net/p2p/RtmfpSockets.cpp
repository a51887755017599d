/*
 * Opens UDP sockets on a multicast group's port, joins them to the group and files each under an
 * id. The id is what closing goes by, while a reader that has only a descriptor gets back to the
 * entry through find. Sending leaves the list alone and goes out on the controller's own IPv4 or
 * IPv6 socket, picked by the address family.
 */
#include "net/p2p/RtmfpSockets.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/base/NetAddress.h"

namespace qz::net {

namespace {

/// Joins `fd` to the group `local` (from `source` alone when given) on the
/// IPv4 interface `interfaceAddress` (network order; 0 the system's choice).
bool joinGroup(int fd, const rtmfp::NetAddress& local, const rtmfp::NetAddress* source, uint32_t interfaceAddress) {
  if (local.family() == rtmfp::kFamilyIpv4) {
    const auto* group = reinterpret_cast<const sockaddr_in*>(local.sockaddrPointer());
    if (source) {
      ip_mreq_source request{};
      request.imr_multiaddr = group->sin_addr;
      request.imr_sourceaddr = reinterpret_cast<const sockaddr_in*>(source->sockaddrPointer())->sin_addr;
      request.imr_interface.s_addr = interfaceAddress;
      return ::setsockopt(fd, IPPROTO_IP, IP_ADD_SOURCE_MEMBERSHIP, &request, sizeof request) == 0;
    }
    ip_mreq request{};
    request.imr_multiaddr = group->sin_addr;
    request.imr_interface.s_addr = interfaceAddress;
    return ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
  }
  // The IPv6 joins take no account of interfaceAddress: the zeroed request leaves the interface
  // index at 0, so the system chooses.
  if (source) {
    group_source_req request{};
    std::memcpy(&request.gsr_group, local.sockaddrPointer(), local.sockaddrLength());
    std::memcpy(&request.gsr_source, source->sockaddrPointer(), source->sockaddrLength());
    return ::setsockopt(fd, IPPROTO_IPV6, MCAST_JOIN_SOURCE_GROUP, &request, sizeof request) == 0;
  }
  ipv6_mreq request{};
  request.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(local.sockaddrPointer())->sin6_addr;
  return ::setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) == 0;
}

}  // namespace

uint32_t RtmfpExtraSockets::openSocket(void*, const rtmfp::NetAddress* localAddress,
                                       const rtmfp::NetAddress* sourceAddress, int32_t tag) {
  if (!localAddress || localAddress->isEmpty()) return rtmfp::kNoExtraSocket;
  const int family = localAddress->family();
  // joinGroup reads the source through the group's family, so a mixed pair must not reach it.
  if (sourceAddress && sourceAddress->family() != family) return rtmfp::kNoExtraSocket;
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return rtmfp::kNoExtraSocket;
  const int on = 1;
  // Both options have to be set before bind, so that sockets for several groups can share one
  // port.
  bool ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
  if (ok) {
    // Only the port of localAddress is bound, on the wildcard address; the group address itself
    // goes to the join.
    sockaddr_storage any{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&any);
      a->sin_family = AF_INET;
      a->sin_port = htons(localAddress->port());
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&any);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(localAddress->port());
      length = sizeof *a;
    }
    ok = ::bind(fd, reinterpret_cast<sockaddr*>(&any), length) == 0 &&
         joinGroup(fd, *localAddress, sourceAddress, controller_->multicastInterface_);
  }
  if (!ok) {
    ::close(fd);
    return rtmfp::kNoExtraSocket;
  }
  // The lock is taken only after the system calls. Taking the id and adding the entry under one
  // hold keeps the list in id order.
  std::lock_guard<std::mutex> hold(socketLock_);
  const uint32_t id = nextSocketId_++;
  sockets_.push_back({fd, id, tag});
  return id;
}

void RtmfpExtraSockets::closeSocket(void*, uint32_t id) {
  std::lock_guard<std::mutex> hold(socketLock_);
  for (auto it = sockets_.begin(); it != sockets_.end(); ++it) {
    if (it->id != id) continue;
    ::close(it->fd);
    // The entry goes under the same hold as the close: the system may hand the same descriptor
    // number out again at once, and find must not match the old entry. An unknown id changes
    // nothing.
    sockets_.erase(it);
    return;
  }
}

bool RtmfpExtraSockets::sendTo(void*, const uint8_t* bytes, uint32_t length, const rtmfp::NetAddress* address) {
  if (!address || address->isEmpty()) return false;
  const int fd = address->family() == rtmfp::kFamilyIpv4 ? controller_->ipv4Socket_
                 : address->family() == rtmfp::kFamilyIpv6 ? controller_->ipv6Socket_
                                                           : -1;
  if (fd < 0) return false;
  if (address->family() == rtmfp::kFamilyIpv4 && controller_->multicastInterface_) {
    // Multicast from the chosen interface, heard on this host too.
    in_addr from{};
    // Set before each IPv4 send while an interface is chosen; a failure is ignored and the
    // datagram is still tried.
    from.s_addr = controller_->multicastInterface_;
    (void)::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof from);
  }
  // True means the system took the whole datagram, not that it arrived: for 1200 bytes, a return
  // of 1200 gives true and -1 gives false.
  return ::sendto(fd, bytes, length, 0, address->sockaddrPointer(), address->sockaddrLength()) ==
         static_cast<ssize_t>(length);
}

std::vector<RtmfpExtraSockets::Entry> RtmfpExtraSockets::entries() {
  std::lock_guard<std::mutex> hold(socketLock_);
  // The caller gets a copy to walk without the lock, so later opens and closes don't show in it.
  return sockets_;
}

bool RtmfpExtraSockets::find(int fd, Entry* out) {
  std::lock_guard<std::mutex> hold(socketLock_);
  for (const Entry& entry : sockets_) {
    if (entry.fd != fd) continue;
    *out = entry;
    return true;
  }
  // On false, out is left as it was.
  return false;
}

void RtmfpExtraSockets::closeAll() {
  std::lock_guard<std::mutex> hold(socketLock_);
  for (const Entry& entry : sockets_) ::close(entry.fd);
  // Emptying the list makes a second call harmless, such as the destructor's after an explicit
  // one. The id counter isn't reset.
  sockets_.clear();
}

}  // namespace qz::net
