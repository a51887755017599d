#pragma once
// NetStreams on peer-to-peer connections with direct connections: a
// publisher's subscribers (one stream of the publisher's connection per
// peer that plays, made by the connection for the peer's flow), their play
// and stop, the publisher's say over each (onPeerConnect), and the copies
// of the publisher's messages sent to each. Player thread.

#include <cstdint>
#include <memory>
#include <string>

#include "media/video/containers/RtmpMessage.h"
#include "vm/core/ScriptValue.h"

namespace qz::net {
class NetConnectionObject;
}

namespace qz::media {

class NetStreamCore;

/// The peer part of a new stream's core, by the constructor's peer id:
/// "directConnections" publishes to peers, "LocalPublisher" stands for a
/// peer that plays (its id comes with the peer's flow), a group
/// specifier's text, else the peer ID of a stream to play.
void preparePeerCore(NetStreamCore& core, const std::string& peerId);
/// A subscribing peer's "play" (`values`: name, transaction, null, then
/// the stream name, start, length, reset) on the subscriber's core.
void handlePeerPlay(NetStreamCore& subscriber, const ScriptValue* values, uint32_t count);
/// The subscriber leaves its publisher's list for the connection's
/// unconnected peer streams ("closeStream").
void removeSubscriber(NetStreamCore& subscriber);
/// Whether the publisher's client lets the subscriber connect.
bool askPeerConnect(NetStreamCore& publisher, NetStreamCore& subscriber);
/// A copy of `message` to each subscriber that takes its kind.
void sendToSubscribers(NetStreamCore& publisher, const RtmpMessage& message, int32_t channel);
/// A closing publisher's subscribers move to the connection's unconnected
/// peer streams, leaving holes in its list.
void releaseSubscribers(NetStreamCore& publisher);
/// The subscribers in the publisher's list.
int32_t subscriberCount(NetStreamCore& publisher);
/// farID (0: the peer spec, or the far peer's ID the flows name),
/// nearNonce (1) and farNonce (2) of the stream's session; empty for none.
std::string peerStreamText(NetStreamCore& core, int32_t which);
/// The connection's intake of a peer's pending flow: a new stream
/// ("LocalPublisher") that takes it. False stops the frame's intake.
bool takeIncomingPeer(net::NetConnectionObject* connection, void* pendingFlow, uint32_t streamId);

}  // namespace qz::media
