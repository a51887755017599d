#pragma once
// This endpoint's connection to one other member of a group overlay: the
// bundle of group flows of fixed kinds towards it, the control messages
// (join, member exchange, ping, receive mode) that make and keep the
// connection, and the replication and posting protocols on the other
// flows. The control part lives in GroupNeighborControl.cpp, the routing,
// replication and posting part in GroupNeighbor.cpp.

#include <cstdint>
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/Uint256.h"

namespace qz::net::rtmfp {

class CallbackTimer;
class Flow;
class GroupOverlay;
class PostedMessage;
class RecvFlow;
class SendFlow;

/// Control messages (first byte) on a neighbour's control flows.
constexpr uint8_t kGroupMessageJoin = 0x01;
constexpr uint8_t kGroupMessageConnected = 0x02;
constexpr uint8_t kGroupMessageMemberExchange = 0x0a;
constexpr uint8_t kGroupMessagePing = 0x0c;
constexpr uint8_t kGroupMessageModeExact = 0x0e;
constexpr uint8_t kGroupMessageModeNearest = 0x0f;

/// Options of the join message.
constexpr uint64_t kJoinOptionGroupId = 0;
constexpr uint64_t kJoinOptionProof = 1;
constexpr uint64_t kJoinOptionTarget = 3;

class GroupNeighbor : public RefObject {
 public:
  static constexpr uint16_t kConnected = 0x001;
  static constexpr uint16_t kClosed = 0x002;
  static constexpr uint16_t kOpeningSent = 0x004;
  static constexpr uint16_t kModeSent = 0x008;
  static constexpr uint16_t kReportedSurplus = 0x010;
  static constexpr uint16_t kNearestMode = 0x020;
  static constexpr uint16_t kWeWant = 0x040;
  static constexpr uint16_t kTheyWant = 0x080;
  static constexpr uint16_t kWeServe = 0x100;
  static constexpr uint16_t kTheyServe = 0x200;
  static constexpr uint16_t kAnswering = 0x400;

  /// The control flow's limit: not connected by then, the neighbour closes.
  static constexpr int32_t kConnectLimitMs = 120000;
  static constexpr uint64_t kPingIntervalSeconds = 90;
  static constexpr uint64_t kPruneAgeSeconds = 45;

  /// Retains the overlay and the key (the member's encoded discriminator);
  /// the ring address is the key's digest.
  GroupNeighbor(GroupOverlay* overlay, ByteBuffer* key, const Uint256& ringAddress);
  ~GroupNeighbor() override;
  GroupNeighbor(const GroupNeighbor&) = delete;
  GroupNeighbor& operator=(const GroupNeighbor&) = delete;

  // --- Control (GroupNeighborControl.cpp) ---
  /// Opens the outgoing control flow unless there is one: on the session of
  /// `incoming` when given, else towards the member's addresses. False (and
  /// the neighbour closed) when it cannot be opened.
  bool openControlFlow(RecvFlow* incoming);
  /// The first incoming control flow becomes the neighbour's, then
  /// openControlFlow.
  bool attachIncomingControlFlow(RecvFlow* flow);
  /// More candidate addresses for the control flow while it opens.
  bool addCandidateAddresses(const NetAddress* const* addresses, uint32_t count);
  /// Connected once both control flows exist and the opening messages went.
  bool checkConnected();
  /// Once: closes every flow, leaves the manager's table and tells the
  /// overlay.
  void close();
  /// The control flow is writable: the opening messages, once.
  bool onControlWritable();
  void onControlMessage(const uint8_t* bytes, uint32_t length);
  bool sendMemberExchange(bool askReply);
  /// Reads a member exchange (with its first byte).
  void readMemberExchange(const uint8_t* bytes, uint32_t length);
  bool sendPing();
  /// Closes a neighbour connected for 45 s or more; whether it did.
  bool pruneIfOld();
  bool sendReceiveMode();

  // --- Incoming flows of the other kinds (GroupNeighbor.cpp) ---
  bool acceptRoutingFlow(RecvFlow* flow);
  bool acceptReplicationFlow(RecvFlow* flow);
  bool acceptStreamAnnouncementFlow(RecvFlow* flow);
  bool acceptPostingControlFlow(RecvFlow* flow);
  bool acceptPostingDataFlow(RecvFlow* flow);
  void onRoutingMessage(RecvFlow* flow, const uint8_t* bytes, uint32_t length);
  void onReplicationMessage(const uint8_t* bytes, uint32_t length);
  void onStreamAnnouncement(RecvFlow* flow, const uint8_t* bytes, uint32_t length);
  void onPostingControlMessage(const uint8_t* bytes, uint32_t length);
  void onPostingDataMessage(const uint8_t* bytes, uint32_t length);
  /// A routing flow ended; a failed send flow closes the neighbour.
  void forgetRoutingFlow(Flow* flow, bool failedSend);
  /// The incoming replication flow ended: outstanding requests fail.
  void onReplicationFlowClosed(RecvFlow* flow);
  void forgetStreamAnnouncementFlow(RecvFlow* flow);
  /// The replication send flow is writable.
  bool nextRequest();
  /// Closes what the routing, replication and posting part holds.
  void closeServices();

  // --- Routing, replication, posting (GroupNeighbor.cpp) ---
  bool sendRouted(const uint8_t* bytes, uint32_t length, const int32_t* deadline);
  /// The outgoing replication flow, opened once with the overlay's have set
  /// and the want announcement.
  bool openReplicationFlow();
  bool announceRange(uint64_t first, uint64_t last, bool have);
  void updateWant();
  void startServing();
  void stopServing();
  void refuse(uint64_t index);
  void sendObject(uint64_t index, const uint8_t* bytes, uint32_t length);
  void requestObjects();
  void queuePush(PostedMessage* post);
  int32_t pushPosts();
  bool fetchPost(PostedMessage* post);

  // --- State ---
  GroupOverlay* overlay() const { return overlay_; }
  ByteBuffer* key() const { return key_; }
  const Uint256& ringAddress() const { return ringAddress_; }
  uint16_t flags() const { return flags_; }
  bool isConnected() const { return flags_ & kConnected; }
  bool isClosed() const { return flags_ & kClosed; }
  bool isNearestMode() const { return flags_ & kNearestMode; }
  bool reportedSurplus() const { return flags_ & kReportedSurplus; }
  bool wantsObjects() const { return flags_ & kTheyWant; }
  bool isServing() const { return flags_ & kWeServe; }
  SendFlow* controlFlow() const { return controlOut_; }
  RecvFlow* incomingControlFlow() const { return controlIn_; }
  SendFlow* replicationSendFlow() const { return replicationOut_; }
  RecvFlow* replicationRecvFlow() const { return replicationIn_; }
  SendFlow* routingSendFlow() const { return routingOut_; }
  const ObjectList& routingRecvFlows() const { return routingIn_; }
  SendFlow* postingControlSendFlow() const { return postingControlOut_; }
  SendFlow* postingDataSendFlow() const { return postingDataOut_; }
  RecvFlow* postingControlRecvFlow() const { return postingControlIn_; }
  RecvFlow* postingDataRecvFlow() const { return postingDataIn_; }
  /// Where the peer reports seeing this endpoint; false when it has not.
  bool observedAddress(NetAddress* out) const;
  uint64_t connectedSecond() const { return connectedSecond_; }
  uint64_t lastPingSecond() const { return lastPingSecond_; }
  uint32_t randomRank() const { return randomRank_; }
  void setRandomRank(uint32_t rank) { randomRank_ = rank; }
  const RangeSet& neighborHas() const { return neighborHas_; }
  const RangeSet& requestedFromNeighbor() const { return requestedFromNeighbor_; }
  uint32_t refusals() const { return refusals_; }
  /// The smoothed round-trip time of the control flow's session.
  uint32_t controlSrtt() const;

 private:
  static void onConnectLimit(CallbackTimer* timer, uint32_t now, RefObject* target);
  bool sendOpeningMessages();
  bool writeControl(const uint8_t* bytes, uint32_t length);

  GroupOverlay* overlay_;  ///< Retained.
  ByteBuffer* key_;        ///< Retained.
  Uint256 ringAddress_;
  SendFlow* controlOut_ = nullptr;  ///< Retained.
  RecvFlow* controlIn_ = nullptr;   ///< Retained.
  uint64_t lastPingSecond_;
  uint64_t connectedSecond_;
  ObjectList streamAnnounceIn_;     ///< Retained RecvFlows.
  SendFlow* routingOut_ = nullptr;  ///< Retained.
  ObjectList routingIn_;            ///< Retained RecvFlows.
  NetAddress observed_;
  SendFlow* replicationOut_ = nullptr;  ///< Retained.
  RecvFlow* replicationIn_ = nullptr;   ///< Retained.
  uint32_t randomRank_ = 0;
  RangeSet neighborHas_;
  uint32_t refusals_ = 0;
  RangeSet requestedFromNeighbor_;
  ObjectList pendingRequests_;  ///< PendingFetch.
  SendFlow* postingControlOut_ = nullptr;  ///< Retained.
  SendFlow* postingDataOut_ = nullptr;     ///< Retained.
  RecvFlow* postingControlIn_ = nullptr;   ///< Retained.
  RecvFlow* postingDataIn_ = nullptr;      ///< Retained.
  ObjectList postsToPush_;                 ///< PostedMessage.
  CallbackTimer* connectTimer_ = nullptr;      ///< Retained.
  CallbackTimer* replicationTimer_ = nullptr;  ///< Retained.
  uint16_t flags_ = 0;
};

}  // namespace qz::net::rtmfp
