#pragma once
// The link of a NetStream on an "rtmfp:" connection that travels on peer
// flows: a stream that plays a peer's stream by its peer ID, a publisher to
// direct connections, and the stream the connection makes for each peer
// that plays one of ours ("LocalPublisher"); and a stream whose peer id is
// a group specifier, which publishes and plays through the group's
// multicast operations instead of flows. Its send channels are not the
// RTMP writer's chunk streams: the controller's network thread takes their
// messages as the stream's flows take data. Everything else (the
// connection's stream list, the command queue, the sink) is the server
// link's, and so is what it needs of the stream's object (an ActionScript 3
// or an AS1/AS2 stream: StreamLinkOwner.h).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media/video/netstream/ServerStreamLink.h"

namespace qz::net {
class RtmfpController;
}

namespace qz::media {

class PeerStreamLink final : public ServerStreamLink {
 public:
  enum class Role : int32_t {
    kPlayer = 0,          ///< Plays the stream of the peer `farPeerIdHex` names.
    kDirectPublisher = 1, ///< Publishes to the peers that play it.
    kSubscriber = 2,      ///< Stands for a peer that plays one of ours.
    kGroup = 3,           ///< Publishes or plays in the group `farPeerIdHex` (a specifier) names.
  };
  PeerStreamLink(net::NetConnectionCore* connection, NetStreamObject* owner, Role role, std::string farPeerIdHex);
  /// The link of an AS1/AS2 stream: `owner` is its object's part.
  PeerStreamLink(net::NetConnectionCore* connection, std::unique_ptr<StreamLinkOwner> owner, Role role,
                 std::string farPeerIdHex);
  /// The role a constructor's peer id gives: a group specifier's, a direct
  /// publisher's ("directConnections"), a subscriber's ("LocalPublisher"),
  /// else a player's of the peer that id names.
  static Role roleFor(const std::string& peerId);
  /// The controller lets go of the stream's flows first.
  ~PeerStreamLink() override;

  Role role() const { return role_; }
  /// A subscriber's stream: the controller took the peer's flow for it.
  void markAccepted() { registered_ = true; }
  /// A subscriber's video starts at a keyframe: inter frames before one
  /// would reach a decoder that has no picture to build on.
  bool awaitingKeyframe() const { return awaitingKeyframe_; }
  void setAwaitingKeyframe(bool waiting) { awaitingKeyframe_ = waiting; }
  /// The connection's controller, null once it went.
  net::RtmfpController* controller() const;
  /// A group stream: whether it has its group handle (made again after a close).
  bool joinGroup();

  // ---- NetStreamConnection ----------------------------------------------------------------
  void wakeConnection() override;
  void scheduleChannel(SendChannel& channel, int32_t index, int32_t weight) override;
  void unscheduleChannel(SendChannel& channel) override;
  /// Joins the connection's list and, for a player, the controller's streams.
  void attachStream(NetStreamCore& stream) override;
  void unlinkStream(NetStreamCore& stream) override;
  void leavePeerFlows(NetStreamCore& stream) override;
  /// A stream being destroyed has no server command to send: its flows'
  /// end tells the peer.
  void queueConnectionCommand(std::unique_ptr<RtmpMessage> message) override { (void)message; }

  // ---- net::NetConnectionStream (the network thread) ---------------------------------------
  bool hasOutgoing(int32_t channel) override;
  std::unique_ptr<RtmpMessage> takeOutgoing(int32_t channel) override;
  void release() override;

 private:
  void letGoOfFlows();
  /// Joins the controller's streams (a player or a direct publisher).
  void registerWithController(NetStreamCore& stream);
  NetStreamCore* core_ = nullptr;

  Role role_;
  std::string farPeerIdHex_;
  bool registered_ = false;
  bool awaitingKeyframe_ = true;  ///< Player thread only.
  /// The send channels; read by the network thread, so atomics.
  std::atomic<SendChannel*> channels_[4] = {};
};

}  // namespace qz::media
