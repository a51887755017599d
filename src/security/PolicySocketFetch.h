#pragma once
// The socket policy fetch as a socket of the player: the fetch's steps
// (PolicyFetch) over a socket class, whose poll delivers the connect
// result, the data and the close. The fetch runs over PlatformSocket; one
// for "tlssocket://" policies carries the TLS layer (security/tls/).

#include "memory/base/PlatformSocket.h"
#include "security/PolicyFetch.h"

namespace qz {

template <class Socket>
class PolicyFetchOver final : public Socket, public PolicyFetch {
 public:
  PolicyFetchOver(PlayerAsyncHost* player, CrossDomainPolicyManager* manager, CrossDomainPolicy* policy)
      : Socket(player), PolicyFetch(manager, policy) {}

  bool connectTo(const char* host, int32_t port, const SocketAddress* address) override {
    return address ? Socket::connectToAddress(*address, host, port, false) : Socket::connect(host, port, false);
  }
  SocketAddress peerAddress() override { return Socket::handle().recordedRemote(); }

  void onConnectResult(int32_t failed, int32_t) override { onConnect(failed != 0); }
  void onReceive(int32_t kind, const uint8_t* data, uint32_t length) override {
    onData(kind == SocketBase::kReceiveError, data, length);
  }
  void onClosed(int32_t) override { onClose(); }

 protected:
  void sendRequest(const uint8_t* bytes, uint32_t length) override {
    Socket::queueOutput(bytes, length);
    Socket::flushSendQueue();
  }
  void closeSocket() override { Socket::close(); }
  void cancelSocket() override { Socket::cancel(); }
};

using PolicySocketFetch = PolicyFetchOver<PlatformSocket>;

}  // namespace qz
