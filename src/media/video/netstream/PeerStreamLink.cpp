// A NetStream's link on peer flows of its connection's controller.
#include "media/video/netstream/PeerStreamLink.h"

#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/SendChannel.h"
#include "net/p2p/RtmfpController.h"

namespace qz::media {

PeerStreamLink::PeerStreamLink(net::NetConnectionCore* connection, NetStreamObject* owner, Role role,
                               std::string farPeerIdHex)
    : ServerStreamLink(connection, owner), role_(role), farPeerIdHex_(std::move(farPeerIdHex)) {}

PeerStreamLink::PeerStreamLink(net::NetConnectionCore* connection, std::unique_ptr<StreamLinkOwner> owner, Role role,
                               std::string farPeerIdHex)
    : ServerStreamLink(connection, std::move(owner)), role_(role), farPeerIdHex_(std::move(farPeerIdHex)) {}

PeerStreamLink::Role PeerStreamLink::roleFor(const std::string& peerId) {
  if (peerId.size() >= 2 && (peerId[0] == 'G' || peerId[0] == 'g') && peerId[1] == ':') return Role::kGroup;
  if (peerId == "directConnections") return Role::kDirectPublisher;
  if (peerId == "LocalPublisher") return Role::kSubscriber;
  return Role::kPlayer;
}

PeerStreamLink::~PeerStreamLink() { letGoOfFlows(); }

net::RtmfpController* PeerStreamLink::controller() const {
  return connectionCore() ? connectionCore()->rtmfpController() : nullptr;
}

void PeerStreamLink::letGoOfFlows() {
  for (auto& c : channels_) c.store(nullptr);
  // The network thread hears of the stream no more once this returns.
  if (net::RtmfpController* rc = controller()) {
    if (role_ == Role::kGroup) {
      rc->releaseMulticastStream(this);
    } else {
      rc->releaseStreamFlows(this);
    }
  }
  registered_ = false;
}

void PeerStreamLink::attachStream(NetStreamCore& stream) {
  ServerStreamLink::attachStream(stream);
  core_ = &stream;
  registerWithController(stream);
}

void PeerStreamLink::leavePeerFlows(NetStreamCore& stream) {
  (void)stream;
  net::RtmfpController* rc = controller();
  if (!rc || !registered_) return;
  // What the close queued ("closeStream") goes before the flows end.
  rc->runOnNetworkThread([&] { rc->pumpStream(this); });
  letGoOfFlows();
}

void PeerStreamLink::registerWithController(NetStreamCore& stream) {
  net::RtmfpController* rc = controller();
  if (!rc || registered_) return;
  // A subscriber is registered when the connection takes the peer's flow;
  // a direct publisher sends through its subscribers and has no flows.
  if (role_ == Role::kPlayer) registered_ = rc->attachPeerStream(this, stream.streamId, farPeerIdHex_);
  if (role_ == Role::kGroup) registered_ = rc->attachMulticastStream(this, stream.streamId, farPeerIdHex_);
}

bool PeerStreamLink::joinGroup() {
  if (role_ != Role::kGroup) return false;
  if (!registered_ && core_) registerWithController(*core_);
  return registered_;
}

void PeerStreamLink::unlinkStream(NetStreamCore& stream) {
  letGoOfFlows();
  ServerStreamLink::unlinkStream(stream);
}

void PeerStreamLink::release() {
  // The connection's core goes, and its controller with it.
  for (auto& c : channels_) c.store(nullptr);
  registered_ = false;
  ServerStreamLink::release();
}

void PeerStreamLink::wakeConnection() {
  // A player that closed plays again on new flows (a group stream joins its
  // group again when it next plays or publishes).
  if (!registered_ && core_ && role_ == Role::kPlayer) registerWithController(*core_);
  if (net::RtmfpController* rc = controller()) rc->requestStreamPump(this);
}

void PeerStreamLink::scheduleChannel(SendChannel& channel, int32_t index, int32_t weight) {
  (void)weight;
  if (index < 0 || index > 3) return;
  channels_[index].store(&channel);
}

void PeerStreamLink::unscheduleChannel(SendChannel& channel) {
  bool cleared = false;
  for (auto& c : channels_) {
    SendChannel* expected = &channel;
    cleared |= c.compare_exchange_strong(expected, nullptr);
  }
  // A pump the network thread runs now may still hold the channel: the
  // channel may go once that turn of its loop is over.
  net::RtmfpController* rc = controller();
  if (cleared && rc) (void)rc->runOnNetworkThread([] {});
}

bool PeerStreamLink::hasOutgoing(int32_t channel) {
  if (channel < 0 || channel > 3) return false;
  SendChannel* c = channels_[channel].load();
  return c && c->count() != 0;
}

std::unique_ptr<RtmpMessage> PeerStreamLink::takeOutgoing(int32_t channel) {
  if (channel < 0 || channel > 3) return nullptr;
  SendChannel* c = channels_[channel].load();
  return c ? c->pop() : nullptr;
}

}  // namespace qz::media
