/*
 * Manages one TCP descriptor that another thread may close or abort while it is being set up.
 * resolveAndConnect turns a host name into candidate addresses and hands them in turn to
 * connectOne, which lists its descriptor in connecting_ while it waits and then publishes it as
 * descriptor_. Name lookup and the wait for a connection run without the mutex; the calls that use
 * an established descriptor test and use it under one lock. An abort request outlives the attempt
 * it stopped, so clearAbort has to come before the next attempt that is meant to succeed.
 */
#include "memory/base/TcpSocketHandle.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "memory/base/PryleString.h"

namespace qz {

namespace {

// The callers hold the mutex. A failed query clears the record, so the address of an earlier
// connection never stays beside a new descriptor.
void recordName(int fd, bool peer, SocketAddress& into) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  auto* sa = reinterpret_cast<sockaddr*>(&storage);
  const int rc = peer ? ::getpeername(fd, sa, &length) : ::getsockname(fd, sa, &length);
  if (rc == 0) {
    into.assign(sa, length);
  } else {
    into.clear();
  }
}

}  // namespace

// close() only wakes a connect in progress and does not wait for it. The connecting thread still
// uses the mutex and the list afterwards, so its call must have returned before the handle is
// destroyed.
TcpSocketHandle::~TcpSocketHandle() { close(); }

// Waits for a connect in progress. A shutdown from close() or an abort wakes
// the poll, but one that ran before the connect began cannot, so the wait
// also looks at the flags between short polls.
bool TcpSocketHandle::finishConnect(int fd) {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    // The 50 ms limit bounds how long a stop request can go unnoticed. An interrupted poll also
    // falls through to the flag test and then waits again.
    const int rc = ::poll(&p, 1, 50);
    if (rc > 0) break;
    if (rc < 0 && errno != EINTR) return false;
    if (stopTrying()) return false;
  }
  // Poll also reports a refused or shut down socket as ready, so readiness alone proves nothing;
  // SO_ERROR tells whether the connect succeeded.
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool TcpSocketHandle::connectOne(const SocketAddress& address, bool keepNagle) {
  if (!address.valid()) return false;
  // Non-blocking, so that connect returns at once and finishConnect can watch the stop flags while
  // waiting.
  const int fd = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return false;
  {
    // Testing the flags and listing the descriptor form one step: an earlier abort is seen here,
    // and a later one finds the descriptor in the list.
    ScopedCriticalSection guard(mutex_);
    if (closing() || abortRequested_) {
      ::close(fd);
      return false;
    }
    connecting_.push_back(fd);
  }
  // Connect without the mutex, so that close() can shut it down.
  bool connected = ::connect(fd, address.address(), address.length()) == 0;
  // After EINTR the connect carries on in the background, so it is waited for like EINPROGRESS
  // instead of being called again.
  if (!connected && (errno == EINPROGRESS || errno == EINTR)) connected = finishConnect(fd);
  // The connection is handed over in blocking mode, which is what blocking_ = true records below.
  if (connected) connected = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;

  // The descriptor leaves the list under the same lock that covers its close. Otherwise close() or
  // abortConnect() could shut down a number the system had already given to something else.
  ScopedCriticalSection guard(mutex_);
  std::erase(connecting_, fd);
  // Closing or an abort while connecting ends this attempt, even one that
  // got through.
  if (!connected || abortRequested_ || closing()) {
    ::close(fd);
    return false;
  }
  if (!keepNagle) {
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  recordName(fd, false, local_);
  recordName(fd, true, remote_);
  // Overlapping requests: the newest connection wins, the older one closes.
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = fd;
  blocking_ = true;
  return true;
}

bool TcpSocketHandle::resolveAndConnect(const char* host, int32_t port, bool keepNagle) {
  // Runs before the arguments are checked, so even a bad host or port ends the previous
  // connection.
  close();
  if (!host || !*host || port < 0 || port > 65535) return false;
  // The range check above keeps the text to five digits plus the terminator.
  char service[8];
  std::snprintf(service, sizeof service, "%d", static_cast<int>(port));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // An IPv6 literal in a URL's brackets is looked up without them; an
  // unclosed bracket names nothing.
  std::string name = host;
  // For example "[::1]" has five characters, and substr(1, 3) leaves "::1".
  if (name.front() == '[') {
    if (name.size() < 2 || name.back() != ']') return false;
    name = name.substr(1, name.size() - 2);
  }
  addrinfo* list = nullptr;
  // The lookup cannot be woken by close() or abortConnect(); a stop request made meanwhile takes
  // effect once it returns.
  if (::getaddrinfo(name.c_str(), service, &hints, &list) != 0) return false;
  bool connected = false;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    SocketAddress candidate;
    candidate.assign(ai->ai_addr, ai->ai_addrlen);
    if (connectOne(candidate, keepNagle)) {
      connected = true;
      break;
    }
    if (stopTrying()) break;
  }
  ::freeaddrinfo(list);
  return connected;
}

// The old connection is closed first, so a negative fd leaves the handle with nothing open.
bool TcpSocketHandle::adoptDescriptor(int fd) {
  close();
  if (fd < 0) return false;
  ScopedCriticalSection guard(mutex_);
  recordName(fd, false, local_);
  recordName(fd, true, remote_);
  descriptor_ = fd;
  // An adopted descriptor may arrive in either mode, so the mode is read from it and not assumed.
  blocking_ = (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
  return true;
}

bool TcpSocketHandle::connectTo(const SocketAddress& address, bool keepNagle) {
  close();
  return connectOne(address, keepNagle);
}

// Leaves descriptor_ alone: a connection that is already established stays open.
void TcpSocketHandle::abortConnect() {
  ScopedCriticalSection guard(mutex_);
  abortRequested_ = true;
  for (int fd : connecting_) (void)::shutdown(fd, SHUT_RDWR);
}

void TcpSocketHandle::clearAbort() {
  ScopedCriticalSection guard(mutex_);
  abortRequested_ = false;
}

// Takes the mutex itself; connectOne, which already holds it at its own checks, tests the two
// flags directly.
bool TcpSocketHandle::stopTrying() {
  ScopedCriticalSection guard(mutex_);
  return closing() || abortRequested_;
}

bool TcpSocketHandle::setNonBlocking() {
  ScopedCriticalSection guard(mutex_);
  if (descriptor_ < 0) return false;
  const int flags = ::fcntl(descriptor_, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  blocking_ = false;
  return true;
}

bool TcpSocketHandle::close() {
  ScopedCriticalSection guard(mutex_);
  // Wakes blocked connects; their threads close their descriptors.
  for (int fd : connecting_) (void)::shutdown(fd, SHUT_RDWR);
  if (descriptor_ < 0) return true;
  (void)::shutdown(descriptor_, SHUT_RDWR);
  const int rc = ::close(descriptor_);
  // Forgotten even when ::close reports an error, so a second call cannot close a number that may
  // since have been reused.
  descriptor_ = -1;
  return rc == 0;
}

int TcpSocketHandle::pendingError() {
  ScopedCriticalSection guard(mutex_);
  if (descriptor_ < 0) return -1;
  // Reading SO_ERROR also clears it, so an error is reported once and the next call gives 0 unless
  // a new one arises.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
  return error;
}

int TcpSocketHandle::isReadable() {
  ScopedCriticalSection guard(mutex_);
  if (descriptor_ < 0) return 0;
  // poll rather than select: select cannot take descriptors past FD_SETSIZE.
  pollfd p{descriptor_, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 || (p.revents & POLLNVAL)) return -1;
  // Hang-up and error count as readable because a receive would then return at once instead of
  // waiting.
  return (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int TcpSocketHandle::receive(void* buffer, uint32_t size) {
  ScopedCriticalSection guard(mutex_);
  if (descriptor_ < 0) return -1;
  ssize_t n;
  do {
    n = ::recv(descriptor_, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int>(n);
}

// The count may be smaller than `length`; the caller has to send the rest.
int TcpSocketHandle::send(const void* data, uint32_t length) {
  ScopedCriticalSection guard(mutex_);
  if (descriptor_ < 0) return -1;
  ssize_t n;
  do {
    n = ::send(descriptor_, data, length, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int>(n);
}

bool TcpSocketHandle::queryAddress(Peer which, PryleString* text, int* family, int32_t* port) {
  // The outputs are reset before anything can fail, so a false result never leaves old values in
  // them.
  if (text) text->assign("", -1);
  if (family) *family = 0;
  if (port) *port = 0;
  ScopedCriticalSection guard(mutex_);
  if (descriptor_ < 0) return false;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  auto* sa = reinterpret_cast<sockaddr*>(&storage);
  const int rc = which == Peer::Remote ? ::getpeername(descriptor_, sa, &length)
                                       : ::getsockname(descriptor_, sa, &length);
  if (rc != 0) return false;
  char host[NI_MAXHOST];
  // NI_NUMERICHOST formats the address without a name lookup, which would otherwise run with the
  // mutex held.
  if (::getnameinfo(sa, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return false;
  if (text) text->assign(host, -1);
  if (family) *family = sa->sa_family;
  if (port) {
    if (sa->sa_family == AF_INET) {
      *port = ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
    } else if (sa->sa_family == AF_INET6) {
      *port = ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
    }
  }
  return true;
}

bool TcpSocketHandle::localAddress(PryleString& text, int& family) {
  return queryAddress(Peer::Local, &text, &family, nullptr);
}

bool TcpSocketHandle::remoteAddress(PryleString& text, int& family) {
  return queryAddress(Peer::Remote, &text, &family, nullptr);
}

int32_t TcpSocketHandle::localPort() {
  int32_t port = 0;
  (void)queryAddress(Peer::Local, nullptr, nullptr, &port);
  return port;
}

int32_t TcpSocketHandle::remotePort() {
  int32_t port = 0;
  (void)queryAddress(Peer::Remote, nullptr, nullptr, &port);
  return port;
}

// Unlike remoteAddress, this does not ask the socket: close() leaves the record in place, so it
// can still be read afterwards.
SocketAddress TcpSocketHandle::recordedRemote() {
  ScopedCriticalSection guard(mutex_);
  return remote_;
}

SocketAddress TcpSocketHandle::recordedLocal() {
  ScopedCriticalSection guard(mutex_);
  return local_;
}

bool TcpSocketHandle::isOpen() {
  ScopedCriticalSection guard(mutex_);
  return descriptor_ >= 0;
}

int TcpSocketHandle::descriptor() {
  ScopedCriticalSection guard(mutex_);
  return descriptor_;
}

// close() does not reset the mode, so with nothing open this is the mode of the last descriptor,
// or true at the start.
bool TcpSocketHandle::isBlocking() {
  ScopedCriticalSection guard(mutex_);
  return blocking_;
}

}  // namespace qz
