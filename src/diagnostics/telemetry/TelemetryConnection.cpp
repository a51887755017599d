/*
 * Carries the session's bytes over a non-blocking TCP socket. connect only starts the attempt;
 * service later finds out how it ended, tells the listener, sends what waits and passes on what
 * arrives. send appends to out_ and pump empties it as far as the socket allows, so data handed
 * over during the connect is kept until it completes. A lost connection is reported from service,
 * while an explicit close notifies nobody.
 */
#include "diagnostics/telemetry/TelemetryConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace qz::tlm {

namespace {
uint64_t socketClockMillis() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
uint64_t socketClockMicros() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
}  // namespace

// The given clock times the connect limit and the wait in close; transmit time is measured with
// the steady clock regardless.
TelemetryConnection::TelemetryConnection(std::string host, uint32_t port, std::function<uint64_t()> millis)
    : host_(std::move(host)), port_(port), millis_(millis ? std::move(millis) : socketClockMillis) {}

TelemetryConnection::~TelemetryConnection() {
  listener_ = nullptr;
  close();
}

// True means an attempt is under way, not that it succeeded. Name resolution blocks. The first
// address whose connect starts is kept, and later ones are not tried if that attempt fails
// afterwards.
bool TelemetryConnection::connect() {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(port_);
  if (getaddrinfo(host_.c_str(), port.c_str(), &hints, &found) != 0 || !found) return false;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // EINPROGRESS is the normal answer of a non-blocking connect. Even an immediate success leaves
    // connected_ false, so the listener hears of it from service in both cases.
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return false;
  fd_ = fd;
  connectStart_ = millis_();
  return true;
}

void TelemetryConnection::close() {
  // What waits (a short run's whole stream, while the connect is still
  // going on) goes out first, within a bounded wait.
  if (fd_ >= 0 && !out_.empty()) {
    uint64_t start = millis_();
    while (!out_.empty() && millis_() - start < kCloseLingerMs) {
      pollfd p{fd_, POLLOUT, 0};
      // Short waits let the loop check its time limit between polls.
      int r = ::poll(&p, 1, 50);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
      if (r == 0) continue;
      if (!connected_) {
        // A socket also becomes writable when its connect has failed, so SO_ERROR has to be read
        // before it counts as connected.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) break;
        connected_ = true;
      }
      size_t before = out_.size();
      pump();
      if (out_.size() == before && !(p.revents & POLLOUT)) break;
    }
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connected_ = false;
  // Whatever the wait could not hand over is dropped here, so a later connect starts with an empty
  // buffer.
  out_.clear();
}

void TelemetryConnection::send(const uint8_t* bytes, size_t count) {
  if (fd_ < 0) return;  // closed: dropped
  out_.insert(out_.end(), bytes, bytes + count);
  pump();
}

void TelemetryConnection::pump() {
  if (fd_ < 0 || !connected_ || out_.empty()) return;
  uint64_t start = socketClockMicros();
  size_t sent = 0;
  while (sent < out_.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error code; otherwise SIGPIPE could end
    // the process.
    ssize_t n = ::send(fd_, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket's buffer is full; the rest stays in out_ for the next pump.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The failure reaches the session at the next service, outside any
    // write of its own.
    ::shutdown(fd_, SHUT_RDWR);
    break;
  }
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(sent));
  transmitMicros_ += socketClockMicros() - start;
}

// Returns the microseconds spent in pump since the last call and starts again from zero.
uint64_t TelemetryConnection::takeTransmitTime() {
  uint64_t t = transmitMicros_;
  transmitMicros_ = 0;
  return t;
}

size_t TelemetryConnection::footprint() const {
  return host_.size() + sizeof(*this) + (fd_ >= 0 ? out_.capacity() : 0);
}

void TelemetryConnection::onSocketClosed() {
  // Read before close resets the descriptor. The listener is told after the reset, so it sees a
  // closed connection and can start a new one from its callback.
  bool had = fd_ >= 0;
  close();
  if (had && listener_) listener_->onClosed();
}

void TelemetryConnection::service() {
  if (fd_ < 0) return;
  if (!connected_) {
    pollfd p{fd_, POLLOUT, 0};
    int r = ::poll(&p, 1, 0);
    if (r == 0) {
      // With a start at 1000 and a limit of 15000 ms, a connect still pending at 16000 is given
      // up.
      if (millis_() - connectStart_ >= kConnectLimitMs) onSocketClosed();
      return;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (r < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      onSocketClosed();
      return;
    }
    connected_ = true;
    if (listener_) listener_->onConnected();
  }
  pump();
  uint8_t buffer[4096];
  size_t total = 0;
  // The listener may close the connection inside onData, so the descriptor is checked before each
  // read. The total bounds the work of one tick; what is left stays in the socket for the next.
  while (fd_ >= 0 && total < kReadChunk) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      total += size_t(n);
      if (listener_) listener_->onData(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    onSocketClosed();  // peer close or error
    // Leaving at once matters because onClosed may have reconnected, and fd_ would then name a
    // different socket.
    break;
  }
}

}  // namespace qz::tlm
