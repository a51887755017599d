#pragma once
// The group layer's side of one session manager: every joined overlay by
// group id, the local peer's ring position, the random source the group
// algorithms draw from, and the event sink of every group flow. Incoming
// group flows are told apart by their replication signature type, given a
// flow kind and routed to the neighbour, multicast or join handling of that
// kind; every 10 s a pass decides which neighbours may fetch objects here.

#include <cstdint>

#include "net/rtmfp/Flow.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/SortedSet.h"
#include "net/rtmfp/base/Uint256.h"

namespace qz::net::rtmfp {

class CallbackTimer;
class GroupNeighbor;
class GroupOverlay;
class OverlayDelegate;
class RecvFlow;
class SendFlow;
class SessionManager;

/// Flow kinds of group flows (Flow::kind).
constexpr uint64_t kGroupFlowJoin = 256;              ///< join request received
constexpr uint64_t kGroupFlowControl = 272;           ///< neighbour control
constexpr uint64_t kGroupFlowRouting = 288;           ///< routed messages
constexpr uint64_t kGroupFlowReplication = 304;       ///< object replication
constexpr uint64_t kGroupFlowStreamAnnounce = 320;    ///< multicast control received
constexpr uint64_t kGroupFlowMulticastControl = 336;  ///< multicast control we send
constexpr uint64_t kGroupFlowMulticastData = 352;     ///< multicast data
constexpr uint64_t kGroupFlowPostingControl = 368;    ///< post announcements and requests
constexpr uint64_t kGroupFlowPostingData = 384;       ///< post contents

/// Replication signature types of group flows.
constexpr uint64_t kGroupSignatureMulticastControl = 17;
constexpr uint64_t kGroupSignatureMulticastData = 18;
constexpr uint64_t kGroupSignatureReplication = 21;
constexpr uint64_t kGroupSignaturePostingControl = 24;
constexpr uint64_t kGroupSignaturePostingData = 25;
constexpr uint64_t kGroupSignatureControl = 28;
constexpr uint64_t kGroupSignatureRouting = 29;

/// Send buffer limit of every group flow.
constexpr int32_t kGroupFlowCapacity = 65536;
/// Receive buffer limit of an accepted join flow.
constexpr uint32_t kJoinFlowReceiveCapacity = 130048;

/// The kind an incoming flow of this signature type gets, or 0 when the
/// type is not accepted.
uint64_t groupFlowKindForSignature(uint64_t signatureType);
/// The send priority the group layer opens flows of this type with.
int32_t groupFlowPriority(uint64_t signatureType);

/// The fields of a join request (views into the message).
struct JoinRequest {
  ByteSpan groupId;
  ByteSpan proof;
  ByteSpan target;
  bool hasGroupId = false;
  bool hasProof = false;
  bool hasTarget = false;
};

/// Reads a join request: byte 1, then options up to the end or an empty
/// option, which must end the message too. False for anything else, or
/// without a group id.
bool parseJoinRequest(const uint8_t* bytes, uint32_t length, JoinRequest* out);

class OverlayManager : public RefObject, public FlowEventSink {
 public:
  /// The local ring address and the random seed come from the manager's
  /// crypto adapter.
  explicit OverlayManager(SessionManager* manager);
  ~OverlayManager() override;
  OverlayManager(const OverlayManager&) = delete;
  OverlayManager& operator=(const OverlayManager&) = delete;

  /// Adds the maintenance timer (1000 ms, then every 10000 ms).
  bool start();
  /// A new overlay (the caller's reference) entered under the group id, or
  /// null when one exists for it. When its timers cannot be started the
  /// result is null and the entry stays until the overlay closes.
  GroupOverlay* join(const ByteBuffer* groupId, const ByteBuffer* authorisation, OverlayDelegate* delegate,
                     void* delegateContext);
  /// Removes the entry when it maps to that overlay.
  void removeOverlay(GroupOverlay* overlay, const ByteBuffer* groupId);
  /// Closes every overlay, with zeros for its delegate, and stops the
  /// maintenance timer (the manager is closing).
  void closeAll();
  /// Borrowed, or null.
  GroupOverlay* findOverlay(const uint8_t* groupId, uint32_t length) const;
  int32_t overlayCount() const { return overlays_.count(); }

  bool registerNeighborFlow(GroupNeighbor* neighbor, SendFlow* controlFlow);
  void unregisterNeighborFlow(SendFlow* controlFlow);
  /// Borrowed, or null.
  GroupNeighbor* neighborForFlow(const SendFlow* controlFlow) const;
  int32_t registeredNeighborCount() const { return neighborsByFlow_.count(); }

  /// A send flow (the caller's reference) with a group replication
  /// signature of the type: on the session of `existing` when given, else
  /// towards the discriminator. The caller makes this manager its event
  /// sink and sets its kind.
  SendFlow* openGroupFlow(uint64_t signatureType, Flow* existing, const uint8_t* discriminator, uint32_t length,
                          int32_t capacity, int32_t priority, void* userContext);

  uint64_t random();
  double randomFraction();
  static constexpr uint64_t randomMaximum() { return MinStdRandom::maximum(); }
  /// Tests reseed the group algorithms to repeat a run.
  void seedRandom(uint64_t seed) { random_.seed(seed % MinStdRandom::maximum()); }

  SessionManager* manager() const { return manager_; }
  const Uint256& localRingAddress() const { return localRingAddress_; }
  int32_t favouredCount() const { return favouredCount_; }
  int32_t favouredByRate() const { return favouredByRate_; }
  int32_t favouredAtRandom() const { return favouredAtRandom_; }

  /// The pass that decides which neighbours may fetch objects here.
  void runMaintenance();
  /// A message on a kind-256 flow; false when the flow was closed.
  bool onJoinRequest(RecvFlow* flow, const uint8_t* bytes, uint32_t length);

  // --- FlowEventSink ---
  void onFlowOpened(RecvFlow* flow, void* userContext) override;
  void onFlowMessage(RecvFlow* flow, void* userContext, const uint8_t* data, uint32_t length, uint64_t sequence,
                     uint32_t fragments) override;
  void onFlowClosed(RecvFlow* flow, void* userContext, bool sessionEnded) override;
  bool onFlowWritable(SendFlow* flow, void* userContext) override;
  void onFlowFailed(SendFlow* flow, void* userContext, uint64_t reason) override;

 private:
  static void onMaintenanceTimer(CallbackTimer* timer, uint32_t now, RefObject* target);

  SessionManager* manager_;  ///< Not retained.
  int32_t favouredByRate_ = 3;
  int32_t favouredAtRandom_ = 1;
  int32_t favouredCount_ = 0;
  Uint256 localRingAddress_;
  /// Control send flow -> GroupNeighbor.
  SortedMap neighborsByFlow_;
  /// Group id (by contents) -> GroupOverlay.
  SortedMap overlays_;
  MinStdRandom random_;
  CallbackTimer* maintenanceTimer_ = nullptr;  ///< Retained.
};

}  // namespace qz::net::rtmfp
