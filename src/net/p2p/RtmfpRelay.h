#pragma once
// The controller's side of a TURN relay: the relay servers' addresses, the
// one in use and the UDP socket towards it, and what the relay client asks of
// its connection (`TurnListener`). Network thread only.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/rtmfp/TurnClient.h"

namespace qz::net {

class RtmfpController;

/// The relay port when the setting names none.
constexpr uint16_t kTurnDefaultPort = 3478;

/// Splits the relay setting into host and port: "host", "host:port",
/// "[v6]:port" or a bare IPv6 address. False for an empty host or a port
/// that is not 1 to 65535.
bool splitRelaySetting(const std::string& text, std::string* host, uint16_t* port);

class TurnRelaySocket final : public rtmfp::TurnListener {
 public:
  explicit TurnRelaySocket(RtmfpController* controller) : controller_(controller) {}
  ~TurnRelaySocket() override;
  TurnRelaySocket(const TurnRelaySocket&) = delete;
  TurnRelaySocket& operator=(const TurnRelaySocket&) = delete;

  /// The setting's addresses in resolver order, the first current; false
  /// when it names none.
  bool resolve(const std::string& setting);
  /// A fresh socket of the current address's family bound to its
  /// any-address; false (and no socket) when it cannot be made.
  bool reopen();
  void closeSocket();
  /// The next address, the first after the last.
  void advance();
  const sockaddr* current() const;
  size_t currentIndex() const { return current_; }
  size_t addressCount() const { return addresses_.size(); }
  int fd() const { return fd_; }
  bool everAllocated() const { return everAllocated_; }
  /// The allocations granted so far.
  uint32_t allocations() const { return allocations_; }

  // --- TurnListener ---
  void onAllocated(rtmfp::TurnClient* client, void* context) override;
  void onAllocationFailed(rtmfp::TurnClient* client, void* context) override;
  void onDatagram(rtmfp::TurnClient* client, void* context, const uint8_t* data, uint32_t length,
                  const sockaddr* source, uint32_t sourceLength, uint32_t receiveInfo) override;
  void sendToServer(rtmfp::TurnClient* client, void* context, const uint8_t* data, uint32_t length,
                    const sockaddr* server, uint32_t serverLength) override;

 private:
  RtmfpController* controller_;
  std::vector<sockaddr_storage> addresses_;
  size_t current_ = 0;
  int fd_ = -1;
  bool everAllocated_ = false;
  uint32_t allocations_ = 0;
};

}  // namespace qz::net
