/*
 * Drives one non-blocking socket through None, Opening, Open and Error. connect resolves the name
 * and starts the first attempt; after that the open moves on only when read or write calls
 * advanceOpen, which tries the remaining addresses, then runs the TLS handshake if one was asked
 * for. Once Open, read and write go through OpenSSL when ssl_ is set and straight to the
 * descriptor otherwise. release brings every path back to None and runs at the start of connect as
 * well as from close.
 */
#include "platform/cfnetwork/CfStreamSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/sockets/SocketLayer.h"

namespace qz::platform {

namespace {

std::mutex gTrustLock;
std::string gExtraTrust;  ///< Guarded by gTrustLock.

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(CfStreamSocket::kPollStepMs)); }

// Decides how startTls checks the certificate: against its IP entries for a literal address,
// against its names otherwise.
bool isNumericHost(const std::string& host) {
  in6_addr six;
  in_addr four;
  return inet_pton(AF_INET, host.c_str(), &four) == 1 || inet_pton(AF_INET6, host.c_str(), &six) == 1;
}

}  // namespace

void CfStreamSocket::setExtraTrustFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(gTrustLock);
  gExtraTrust = path;
}

CfStreamSocket::~CfStreamSocket() { close(); }

bool CfStreamSocket::connect(const char* host, int32_t port, bool) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // An earlier stream would otherwise be left open for good.
  release();
  if (!host) return false;
  addrinfo* list = nullptr;
  if (resolveHostPort(host, port, 0, &list, true) != 0) return false;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    SocketAddress a;
    a.assign(ai->ai_addr, uint32_t(ai->ai_addrlen));
    if (a.valid()) candidates_.push_back(a);
  }
  ::freeaddrinfo(list);
  host_ = host;
  // An IPv6 literal loses its brackets here, since inet_pton and the certificate check take the
  // bare address.
  if (!host_.empty() && host_.front() == '[' && host_.back() == ']') host_ = host_.substr(1, host_.size() - 2);
  // The status is still None after release, so a later read or write answers -1.
  if (candidates_.empty()) return false;
  // Accepted: a connect refused at once shows as a failed open on the first read.
  status_ = startNextAddress() ? Status::Opening : Status::Error;
  return true;
}

int32_t CfStreamSocket::connectSecure(const char* host, int32_t port) {
  if (!connect(host, port, false)) return 0;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Set after connect, whose release clears the flag.
  secure_ = true;
  return kSecureStarted;
}

// Starts a non-blocking connect to the next candidate that takes one;
// false when none is left.
bool CfStreamSocket::startNextAddress() {
  // Each address leaves the list before it is tried, so it gets one attempt. With three candidates
  // and the first refused, the next call closes that descriptor and starts on the second.
  while (!candidates_.empty()) {
    const SocketAddress a = candidates_.front();
    candidates_.erase(candidates_.begin());
    if (fd_ >= 0) ::close(fd_);
    fd_ = openSocketDescriptor(a.family(), SOCK_STREAM | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd_ < 0) continue;
    // EINPROGRESS and EINTR both leave the connect running in the background; advanceOpen learns
    // the outcome by polling.
    if (::connect(fd_, a.address(), a.length()) == 0 || errno == EINPROGRESS || errno == EINTR) return true;
  }
  return false;
}

bool CfStreamSocket::startTls() {
  context_ = SSL_CTX_new(TLS_client_method());
  if (!context_) return false;
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(context_);
  {
    std::lock_guard<std::mutex> guard(gTrustLock);
    if (!gExtraTrust.empty()) SSL_CTX_load_verify_locations(context_, gExtraTrust.c_str(), nullptr);
  }
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  ssl_ = SSL_new(context_);
  if (!ssl_) return false;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  if (isNumericHost(host_)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) != 1) return false;
  } else {
    if (SSL_set1_host(ssl_, host_.c_str()) != 1) return false;
    // Server name indication carries host names only, so the numeric branch sends none.
    SSL_set_tlsext_host_name(ssl_, host_.c_str());
  }
  // SSL_set_fd does not hand over the descriptor: SSL_free leaves it open and release closes it.
  return SSL_set_fd(ssl_, fd_) == 1;
}

void CfStreamSocket::advanceOpen(int waitMs) {
  if (status_ != Status::Opening) return;
  if (!handshaking_) {
    pollfd p{fd_, POLLOUT, 0};
    const int rc = ::poll(&p, 1, waitMs);
    if (rc == 0) return;
    int error = 0;
    socklen_t len = sizeof error;
    // A failed connect also makes the socket writable, so SO_ERROR has to tell success from
    // refusal.
    if (rc < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      // The status stays Opening, and the next call polls the new descriptor.
      if (startNextAddress()) return;
      status_ = Status::Error;
      return;
    }
    if (!secure_) {
      status_ = Status::Open;
      return;
    }
    if (!startTls()) {
      status_ = Status::Error;
      return;
    }
    handshaking_ = true;
  }
  const int rc = SSL_connect(ssl_);
  if (rc == 1) {
    handshaking_ = false;
    status_ = Status::Open;
    return;
  }
  const int why = SSL_get_error(ssl_, rc);
  if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
    // A handshake step can need either direction; polling for the wrong one could spin or wait out
    // the full time.
    pollfd p{fd_, short(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    (void)::poll(&p, 1, waitMs);
    return;
  }
  // A refused certificate or a broken handshake.
  ERR_clear_error();
  // The remaining candidates are not tried after a TLS failure, only after a TCP one.
  status_ = Status::Error;
}

int32_t CfStreamSocket::read(void* buffer, int32_t length) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (status_ == Status::None) return -1;
    // The lock stays held while opening: a write meanwhile waits.
    while (status_ == Status::Opening) advanceOpen(kPollStepMs);
    if (status_ != Status::Open) return -1;
    if (length <= 0) return 0;
    if (ssl_) {
      const int n = SSL_read(ssl_, buffer, length);
      if (n > 0) return n;
      const int why = SSL_get_error(ssl_, n);
      if (why == SSL_ERROR_ZERO_RETURN) {
        peerClosed_ = true;
        return 0;
      }
      if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) {
        // SSL_get_error also looks at the thread's error queue, so a leftover entry could make a
        // later call look failed.
        ERR_clear_error();
        return -1;
      }
    } else {
      pollfd p{fd_, POLLIN, 0};
      // Poll also reports errors and hang-ups here, which recv then turns into -1 or 0.
      if (::poll(&p, 1, 0) > 0) {
        const ssize_t n = ::recv(fd_, buffer, size_t(length), MSG_DONTWAIT);
        if (n == 0) peerClosed_ = true;
        if (n >= 0) return int32_t(n);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      }
    }
  }
  // Nothing yet: a pause without the lock, so that the sending thread can write meanwhile.
  pause();
  return 0;
}

int32_t CfStreamSocket::write(const void* bytes, int32_t length) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (status_ == Status::None) return -1;
  // A zero wait lets a writer move the open along without sleeping.
  if (status_ == Status::Opening) advanceOpen(0);
  if (status_ == Status::Opening) return 0;
  if (status_ != Status::Open) return -1;
  if (length <= 0) return 0;
  if (ssl_) {
    const int n = SSL_write(ssl_, bytes, length);
    if (n > 0) return n;
    const int why = SSL_get_error(ssl_, n);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return 0;
    ERR_clear_error();
    return -1;
  }
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE. The count may
  // be short: if 600 of 1000 bytes fit, 600 is returned and the caller must send the rest.
  const ssize_t n = ::send(fd_, bytes, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return int32_t(n);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

bool CfStreamSocket::close() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  release();
  return true;
}

// Callers hold lock_. TLS is ended before the descriptor is closed, because SSL_shutdown still
// writes to it.
void CfStreamSocket::release() {
  if (ssl_) {
    // Skipped while opening, as OpenSSL does not allow a shutdown during the handshake. The peer's
    // answer is not awaited.
    if (status_ == Status::Open) (void)SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (context_) SSL_CTX_free(context_);
  context_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  candidates_.clear();
  status_ = Status::None;
  secure_ = handshaking_ = false;
  peerClosed_ = false;
}

bool CfStreamSocket::peerClosed() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return peerClosed_;
}

bool CfStreamSocket::localAddress(SocketAddress& out) const {
  out.clear();
  return false;
}

bool CfStreamSocket::peerAddress(SocketAddress& out) const {
  out.clear();
  return false;
}

}  // namespace qz::platform
