/*
 * Connects the controller to a TURN relay over a UDP socket of its own. The relay setting is split
 * into host and port and resolved to a list of servers, one of which is current; a failed
 * allocation moves on to the next. The relay client sends through this socket and reports back to
 * it, and relayed datagrams enter the RTMFP instance under the relay's interface handle. Starting
 * resolves, opens the socket and then starts the client; stopping closes the client before the
 * socket goes away.
 */
#include "net/p2p/RtmfpRelay.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/base/NetAddress.h"

namespace qz::net {

namespace {

// The receive buffer's size; recvfrom cuts off what is longer.
constexpr size_t kLargestRelayDatagram = 5000;

bool parsePort(const std::string& digits, uint16_t* port) {
  // Five digits at most keep strtol within range, and the digit test refuses signs and spaces that
  // strtol would accept. "70000" passes here and fails the range test below; "+80" fails here.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const long value = std::strtol(digits.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool splitRelaySetting(const std::string& text, std::string* host, uint16_t* port) {
  *port = kTurnDefaultPort;
  // The default port is already stored, so the forms without a port just leave it. "relay:5000"
  // gives "relay" and 5000, while "relay" gives 3478.
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    // A bracket that is not closed, or "[]" with nothing inside, names no host.
    if (close == std::string::npos || close == 1) return false;
    *host = text.substr(1, close - 1);
    if (close + 1 == text.size()) return true;
    // After the bracket only a colon and a valid port may follow.
    return text[close + 1] == ':' && parsePort(text.substr(close + 2), port);
  }
  const size_t colon = text.find(':');
  // More than one colon: an IPv6 address without a port.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    *host = text;
    return !host->empty();
  }
  *host = text.substr(0, colon);
  // A trailing colon, as in "relay:", is refused because parsePort() takes no empty text.
  return !host->empty() && parsePort(text.substr(colon + 1), port);
}

// ---- The relay socket --------------------------------------------------------------------------------------------

TurnRelaySocket::~TurnRelaySocket() { closeSocket(); }

bool TurnRelaySocket::resolve(const std::string& setting) {
  // Clearing first means that a failed resolve leaves no old server behind: current() then returns
  // null and reopen() fails.
  addresses_.clear();
  current_ = 0;
  std::string host;
  uint16_t port = 0;
  if (!splitRelaySetting(setting, &host, &port)) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  // The service is passed as a number, so no service name lookup is needed. The call blocks this
  // thread until the host is resolved.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // The length test keeps the copy below within one sockaddr_storage.
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage entry{};
    std::memcpy(&entry, a->ai_addr, a->ai_addrlen);
    addresses_.push_back(entry);
  }
  ::freeaddrinfo(found);
  return !addresses_.empty();
}

const sockaddr* TurnRelaySocket::current() const {
  // The pointer leads into the vector, so it does not outlive the next resolve().
  return addresses_.empty() ? nullptr : reinterpret_cast<const sockaddr*>(&addresses_[current_]);
}

void TurnRelaySocket::advance() {
  // Three addresses are visited as 0, 1, 2, 0; a single one stays current.
  if (!addresses_.empty()) current_ = (current_ + 1) % addresses_.size();
}

void TurnRelaySocket::closeSocket() {
  if (fd_ >= 0) ::close(fd_);
  // -1 marks the socket as closed, so a second call, such as the destructor's, does not close a
  // reused descriptor number.
  fd_ = -1;
}

bool TurnRelaySocket::reopen() {
  closeSocket();
  const sockaddr* server = current();
  if (!server) return false;
  const int family = server->sa_family;
  // Non-blocking, so that sending or receiving does not stall the network thread.
  fd_ = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // The zeroed address and port let the system choose the local port.
  sockaddr_storage any{};
  any.ss_family = static_cast<sa_family_t>(family);
  const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  // A socket whose bind fails stays in use without a fixed local address.
  (void)::bind(fd_, reinterpret_cast<sockaddr*>(&any), length);
  return true;
}

void TurnRelaySocket::onAllocated(rtmfp::TurnClient*, void*) {
  everAllocated_ = true;
  ++allocations_;
  controller_->relayReady_.store(true, std::memory_order_release);
  // The server does not know the new relayed address yet. The delayed pass started here ends with
  // new peer info being wanted.
  controller_->beginNetworkChange();
}

void TurnRelaySocket::onAllocationFailed(rtmfp::TurnClient* client, void*) {
  // Once the connection was announced, only a relay that worked before is
  // tried again.
  if (controller_->connectAnnounced_ && !everAllocated_) return;
  // With a single address this stays on the same server, which is then asked again from a fresh
  // socket.
  advance();
  if (reopen()) client->start(current(), rtmfp::kFamilyIpv4);
}

void TurnRelaySocket::onDatagram(rtmfp::TurnClient*, void*, const uint8_t* data, uint32_t length,
                                 const sockaddr* source, uint32_t, uint32_t) {
  // Relayed data is handed over as if it had arrived on the relay interface. Until startRelay()
  // has a positive handle, it is dropped.
  if (controller_->instance_ && controller_->relayHandle_ > 0)
    controller_->instance_->receiveDatagram(data, length, source, controller_->relayHandle_);
}

void TurnRelaySocket::sendToServer(rtmfp::TurnClient*, void*, const uint8_t* data, uint32_t length,
                                   const sockaddr* server, uint32_t serverLength) {
  // The result is ignored, so a failed send counts as a datagram lost on the way.
  if (fd_ >= 0 && server) (void)::sendto(fd_, data, length, 0, server, serverLength);
}

// ---- The controller's relay -----------------------------------------------------------------------------------

void RtmfpController::setRelaySettings(const std::string& turnProxy, const std::string& playerVersion) {
  // startRelay() reads both values, so they have to be set before it runs.
  turnProxy_ = turnProxy;
  playerVersion_ = playerVersion;
}

void RtmfpController::startRelay() {
  if (turnProxy_.empty() || relaySocket_ || !instance_) return;
  relaySocket_ = new TurnRelaySocket(this);
  // The socket object stays after a failure, so further calls return at the first test until
  // stopRelay() deletes it.
  if (!relaySocket_->resolve(turnProxy_)) return;
  turnClient_ = new rtmfp::TurnClient(instance_, relaySocket_, nullptr);
  const std::string software = "Tavox Pryle Player; " + playerVersion_;
  turnClient_->setSoftware(software.c_str());
  if (!relaySocket_->reopen()) return;
  turnClient_->start(relaySocket_->current(), rtmfp::kFamilyIpv4);
  relayHandle_ = instance_->addInterface(rtmfp::kInterfaceRelay);
}

void RtmfpController::stopRelay() {
  // The allocation is given back while the socket is still open.
  if (turnClient_) {
    turnClient_->close();
    turnClient_->release();
  }
  turnClient_ = nullptr;
  // The client has this object as its listener, so it is deleted after the client has been closed
  // and released.
  delete relaySocket_;
  relaySocket_ = nullptr;
  relayReady_.store(false, std::memory_order_release);
}

void RtmfpController::receiveRelay() {
  uint8_t buffer[kLargestRelayDatagram];
  sockaddr_storage from{};
  socklen_t fromLength = sizeof from;
  // relaySocket_ must exist when this is called. A negative result includes a non-blocking socket
  // with nothing to read.
  const ssize_t n = ::recvfrom(relaySocket_->fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                               &fromLength);
  if (n < 0) return;
  if (turnClient_) {
    turnClient_->receive(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), fromLength, 0);
  } else if (instance_ && relayHandle_ > 0) {
    instance_->receiveDatagram(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), relayHandle_);
  }
}

}  // namespace qz::net
