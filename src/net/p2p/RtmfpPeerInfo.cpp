/*
 * Collects the addresses a connection announces to its server and repeats the announcement after
 * the local network changes. A change restarts the relay allocation, then sets a pending flag that
 * folds further changes into one pass. That pass arms a timer and pings the open sessions; when
 * the timer fires, the flag is cleared and new peer info is marked as wanted. Sending peer info
 * gathers interface and relayed addresses on the network thread, encodes them into one command and
 * queues it for output.
 */
#include "net/p2p/RtmfpPeerInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

#include "net/p2p/RtmfpController.h"
#include "net/p2p/RtmfpRelay.h"
#include "net/p2p/RtmfpSockets.h"
#include "net/rtmfp/TurnClient.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpConnection.h"
#include "net/rtmp/RtmpMessage.h"
#include "security/IpAddress.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace qz::net {

namespace {

constexpr int32_t kNetworkChangeDelayMs = 5000;

/// The library's text of a socket address with `port`, or empty.
std::string addressText(const sockaddr* address, uint16_t port) {
  rtmfp::NetAddress net;
  if (!address || !net.setFromSockaddr(address)) return std::string();
  // Port 0 keeps the port already in the address. The relayed address depends on this, since its
  // port belongs to the relay and not to a local socket.
  if (port) net.setPort(port);
  char text[rtmfp::kAddressTextSize];
  return net.toText(text) ? std::string(text) : std::string();
}

// Anything other than AF_INET is read as an IPv6 address, so callers must filter the family first.
// The check goes through text because IpAddress parses text; inet_ntop writes no brackets, so they
// are forbidden in the parse.
bool announced(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes = address->sa_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  if (!::inet_ntop(address->sa_family, bytes, text, sizeof text)) return false;
  IpAddress ip;
  if (!ip.parse(text, IpAddress::Brackets::Forbidden)) return false;
  return !ip.isLoopback() && !ip.isLinkLocal();
}

}  // namespace

std::vector<std::string> peerInfoTexts(const std::vector<sockaddr_storage>& interfaceAddresses, uint16_t ipv4Port,
                                       uint16_t ipv6Port, const sockaddr* relayed) {
  std::vector<std::string> texts;
  // Looping over the families on the outside puts IPv4 first, whatever order the interfaces come
  // in. With ports 4000 and 0, the IPv4 entries are listed with port 4000 and the IPv6 ones are
  // skipped.
  for (int family : {AF_INET, AF_INET6}) {
    const uint16_t port = family == AF_INET ? ipv4Port : ipv6Port;
    if (!port) continue;
    for (const sockaddr_storage& entry : interfaceAddresses) {
      const auto* address = reinterpret_cast<const sockaddr*>(&entry);
      if (address->sa_family != family || !announced(address)) continue;
      std::string text = addressText(address, port);
      if (!text.empty()) texts.push_back(std::move(text));
    }
  }
  // The relayed address comes last and skips both the port test and announced(), so it is listed
  // even when both local ports are 0.
  if (relayed) {
    std::string text = addressText(relayed, 0);
    if (!text.empty()) texts.push_back(std::move(text));
  }
  return texts;
}

std::unique_ptr<media::RtmpMessage> buildPeerInfoCommand(uint32_t objectEncoding, const std::vector<std::string>& texts,
                                                  uint32_t timestamp) {
  // The values are encoded the same way in both cases; just the leading byte and the message type
  // differ. Two texts under encoding 3 give a 0 byte, the name, 0, null and the two texts.
  const bool amf3 = objectEncoding >= 3;
  std::vector<uint8_t> payload;
  if (amf3) payload.push_back(0);
  // Strings, a number and null only: the codec needs no script host.
  LegacyAmfCodec codec(nullptr, 0);
  LegacyAmfValue name = LegacyAmfValue::ofString("setPeerInfo");
  LegacyAmfValue id = LegacyAmfValue::ofNumber(0);
  LegacyAmfValue none = LegacyAmfValue::null();
  codec.transferMessageValue(name, false);
  codec.transferMessageValue(id, false);
  codec.transferMessageValue(none, false);
  for (const std::string& text : texts) {
    LegacyAmfValue value = LegacyAmfValue::ofString(text);
    codec.transferMessageValue(value, false);
  }
  const uint8_t* bytes = codec.buffer().data();
  payload.insert(payload.end(), bytes, bytes + codec.buffer().position());
  std::unique_ptr<media::RtmpMessage> message =
      media::RtmpMessage::create(amf3 ? 17 : 20, static_cast<uint32_t>(payload.size()), timestamp, 0);
  if (message && !payload.empty()) std::memcpy(message->payload(), payload.data(), payload.size());
  return message;
}

// ---- Network change ----------------------------------------------------------------------------------------------

/// The controller's one network-change timer on the instance's list.
class RtmfpNetworkChangeTimer final : public rtmfp::Timer {
 public:
  explicit RtmfpNetworkChangeTimer(RtmfpController* controller) : controller_(controller) {}

 protected:
  // The handler gives up the controller's reference to this timer, so the timer's members must not
  // be used after the call.
  void onFire(uint32_t) override { controller_->onNetworkChangeTimer(); }

 private:
  RtmfpController* controller_;
};

void RtmfpController::onNetworkChange() {
  postTask([this] {
    // The allocation is given back on the old socket and asked for again
    // from a fresh one: on the old one the server answers "allocation
    // mismatch" while it forgets the allocation, and the next try comes
    // 5000 ms later.
    if (turnClient_ && relaySocket_ && relaySocket_->current()) {
      // Stopping has to come before reopen(), which closes the old descriptor first: a later stop
      // would send its messages from the new socket. If reopen() fails, the client is left stopped
      // here.
      turnClient_->stop();
      if (relaySocket_->reopen()) turnClient_->start(relaySocket_->current(), rtmfp::kFamilyIpv4);
    }
    beginNetworkChange();
  });
}

void RtmfpController::beginNetworkChange() {
  // exchange() returns the earlier value, so a change that arrives while one is pending ends here.
  // Three changes within the delay lead to one pass, timed from the first.
  if (networkChangePending_.exchange(true, std::memory_order_acq_rel)) return;
  postTask([this] { runNetworkChange(); });
}

void RtmfpController::runNetworkChange() {
  if (!instance_) {
    // Without an instance no timer can fire to clear the flag. Left set, it would make
    // beginNetworkChange() ignore later changes.
    networkChangePending_.store(false, std::memory_order_release);
    return;
  }
  if (networkChangeTimer_) {
    networkChangeTimer_->rescheduleIn(kNetworkChangeDelayMs);
  } else {
    auto* timer = new RtmfpNetworkChangeTimer(this);
    // On success the controller keeps the reference from new until onNetworkChangeTimer() releases
    // it. On failure that reference is dropped at once and the flag cleared, so that the next
    // change can try again.
    if (instance_->timers().schedule(timer, kNetworkChangeDelayMs)) {
      networkChangeTimer_ = timer;
    } else {
      timer->release();
      networkChangePending_.store(false, std::memory_order_release);
    }
  }
  // The pings go out now, not after the delay, and also when the timer could not be scheduled.
  instance_->pingOpenSessions();
}

void RtmfpController::onNetworkChangeTimer() {
  if (networkChangeTimer_) networkChangeTimer_->release();
  networkChangeTimer_ = nullptr;
  networkChangePending_.store(false, std::memory_order_release);
  // Nothing is sent from here; the flag just records that the server needs a new list.
  peerInfoWanted_.store(true, std::memory_order_release);
}

void RtmfpController::pingSessions() {
  runOnNetworkThread([this] {
    if (instance_) instance_->pingOpenSessions();
  });
}

// ---- Extra sockets and peer info --------------------------------------------------------------------------------

rtmfp::SocketFactory* RtmfpController::socketFactory() { return extraSockets_.get(); }

std::vector<std::string> RtmfpController::peerInfoAddresses() {
  std::vector<std::string> texts;
  // The lambda fills a local variable by reference, so it has to finish before this method
  // returns.
  runOnNetworkThread([&] {
    std::vector<sockaddr_storage> addresses;
    ifaddrs* list = nullptr;
    // When the interfaces cannot be listed, a relayed address can still be announced.
    if (::getifaddrs(&list) == 0) {
      for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const sockaddr* a = entry->ifa_addr;
        // An interface without an address has a null ifa_addr.
        if (!a || (a->sa_family != AF_INET && a->sa_family != AF_INET6)) continue;
        sockaddr_storage copy{};
        // The list is freed below, so the addresses are copied. The size follows the family,
        // because reading a whole sockaddr_storage could run past the end of the source.
        std::memcpy(&copy, a, a->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        addresses.push_back(copy);
      }
      ::freeifaddrs(list);
    }
    sockaddr_storage relayed{};
    uint32_t relayedLength = sizeof relayed;
    const bool haveRelayed =
        turnClient_ && turnClient_->relayedAddress(reinterpret_cast<sockaddr*>(&relayed), &relayedLength);
    texts = peerInfoTexts(addresses, localPort(rtmfp::kInterfaceIpv4), localPort(rtmfp::kInterfaceIpv6),
                          haveRelayed ? reinterpret_cast<sockaddr*>(&relayed) : nullptr);
  });
  return texts;
}

void RtmfpController::sendPeerInfo() {
  NetConnectionCore* core = netConnection_;
  // Peer info needs a running connection that has a server and an output queue; otherwise the call
  // does nothing.
  if (!core || !core->queue() || serverless_ || state() != kRunning) return;
  // An empty list does not stop the command: it then holds the name, 0 and null alone.
  const std::vector<std::string> texts = peerInfoAddresses();
  std::unique_ptr<media::RtmpMessage> command =
      buildPeerInfoCommand(core->objectEncoding(), texts, core->connectionClockMillis());
  if (!command) return;
  core->queue()->queueOutgoing(std::move(command));
  // Wakes the network thread, so that the queued command does not wait for some other event to
  // start an output pass.
  requestFlush();
}

}  // namespace qz::net
