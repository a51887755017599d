#pragma once
// One group this connection has joined, shared by every GroupHandle opened
// on the same group ID: it owns the group's overlay, hears the overlay's
// events (through the manager's CoreOverlayDelegate) and the events of the
// group's own flows to the server (CoreFlowDelegate), and fans each event
// out to its handles. It keeps the connected neighbours so that a handle
// opened later learns them, the multicast streams by name with the handles
// that play each, the server channel, and the state the IP multicast and
// server relay parts of a group hang from.

#include <cstdint>

#include "net/rtmfp/Flow.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/SortedSet.h"
#include "net/rtmfp/base/Uint256.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/LanDatagram.h"

struct sockaddr;

namespace qz::net::rtmfp {

class CallbackTimer;
class GroupHandle;
class GroupManager;
class JoinedGroup;
class MulticastServerLink;
class MulticastStream;
class RecvFlow;
class SendFlow;

/// Flow kinds of a group's own flows (Flow::kind), by their metadata kind.
constexpr uint64_t kJoinedFlowGroupControl = 2;
constexpr uint64_t kJoinedFlowRelayControl = 3;
constexpr uint64_t kJoinedFlowRelayData = 4;

/// Receive buffer of the flows a server opens towards a group.
constexpr uint32_t kServerChannelReceiveCapacity = 130048;
/// Posts of this length and longer are never relayed.
constexpr uint32_t kMaxPostLength = 16385;

/// Server-channel messages that introduce a peer.
constexpr uint64_t kServerIntroducesMember = 11;
constexpr uint64_t kServerIntroducesHint = 27;
constexpr uint32_t kServerChannelPeerIdLength = 32;

/// A message the server sends on a group-control flow: a VLU type, then the
/// 32-byte peer ID (a view into the message).
struct ServerChannelMessage {
  uint64_t type = 0;
  const uint8_t* peerId = nullptr;
};

/// False when the type does not read or fewer than 32 bytes follow it.
bool parseServerChannelMessage(const uint8_t* bytes, uint32_t length, ServerChannelMessage* out);

/// A connected neighbour as the handles hear of it.
class NeighbourRecord : public RefObject {
 public:
  /// Both texts are 64 hexadecimal characters.
  NeighbourRecord(const char* groupAddress, const char* peerId);
  const char* groupAddress() const { return reinterpret_cast<const char*>(groupAddress_.data()); }
  const char* peerId() const { return reinterpret_cast<const char*>(peerId_.data()); }
  /// The set's order: by the address text.
  static bool less(const void* a, const void* b);
  static bool equal(const void* a, const void* b);

 private:
  ByteBuffer groupAddress_;  ///< Zero-terminated.
  ByteBuffer peerId_;        ///< Zero-terminated.
};

/// Bytes and fragments of one stream, with their rate.
class StreamTrafficCounter : public RateMeter {
 public:
  explicit StreamTrafficCounter(uint32_t now) : RateMeter(now) {}
  void count(uint32_t bytes, uint32_t now) {
    fragments += 1;
    this->bytes += bytes;
    add(bytes, now);
  }
  uint64_t fragments = 0;
  uint64_t bytes = 0;
};

/// The event sink of a group's flows to and from its server.
class CoreFlowDelegate : public FlowEventSink {
 public:
  explicit CoreFlowDelegate(JoinedGroup* group) : group_(group) {}
  void onFlowOpened(RecvFlow* flow, void* userContext) override;
  void onFlowMessage(RecvFlow* flow, void* userContext, const uint8_t* data, uint32_t length, uint64_t sequence,
                     uint32_t fragments) override;
  void onFlowClosed(RecvFlow* flow, void* userContext, bool sessionEnded) override;
  void onFlowFailed(SendFlow* flow, void* userContext, uint64_t reason) override;

 private:
  JoinedGroup* group_;  ///< The owner.
};

/// The overlay delegate of every overlay a GroupManager joins: each event
/// goes to the JoinedGroup that owns the overlay (the overlay's context).
class CoreOverlayDelegate : public OverlayDelegate {
 public:
  void onNeighborConnected(GroupOverlay* overlay, void* context, const Uint256& ringAddress,
                           RefObject* peerIdentity) override;
  void onNeighborDisconnected(GroupOverlay* overlay, void* context, const Uint256& ringAddress,
                              RefObject* peerIdentity) override;
  void onCoverageChanged(GroupOverlay* overlay, void* context) override;
  void onRoutedMessage(GroupOverlay* overlay, void* context, const Uint256& address, bool local,
                       const uint8_t* bytes, uint32_t length) override;
  bool shouldFetchObject(GroupOverlay* overlay, void* context, uint64_t index) override;
  void onFetchFailed(GroupOverlay* overlay, void* context, uint64_t index) override;
  void onObjectRequested(GroupOverlay* overlay, void* context, uint64_t index, int32_t requestId) override;
  bool onObjectReceived(GroupOverlay* overlay, void* context, uint64_t index, const uint8_t* bytes,
                        uint32_t length) override;
  void onStreamFound(GroupOverlay* overlay, void* context, MulticastStream* stream) override;
  void onStreamMessage(MulticastStream* stream, void* streamContext, const uint8_t* bytes, uint32_t length,
                       uint64_t fragment, uint32_t fragmentCount) override;
  void onStreamStateChanged(MulticastStream* stream, void* streamContext, int32_t value) override;
  void onFragmentReceived(MulticastStream* stream, void* streamContext, uint64_t fragment) override;
  void onFragmentMissing(MulticastStream* stream, void* streamContext, uint64_t fragment) override;
  void onStreamClosed(MulticastStream* stream, void* streamContext) override;
  bool onPostReceived(GroupOverlay* overlay, void* context, const uint8_t* bytes, uint32_t length) override;
};

class JoinedGroup : public RefObject {
 public:
  // Flag bits.
  static constexpr uint8_t kClosing = 0x01;
  static constexpr uint8_t kRouting = 0x02;
  static constexpr uint8_t kMulticast = 0x04;
  static constexpr uint8_t kObjectReplication = 0x08;
  static constexpr uint8_t kPosting = 0x10;
  static constexpr uint8_t kMemberUpdates = 0x20;

  /// Retains the key (64 hexadecimal characters and a zero byte), the
  /// overlay and the manager; keeps the specifier proper (the first
  /// `properLength` characters of `specifier`); reads the coverage.
  JoinedGroup(ByteBuffer* groupKey, const char* specifier, uint32_t properLength, GroupOverlay* overlay,
              GroupManager* manager, int64_t version, uint8_t flags);
  ~JoinedGroup() override;
  JoinedGroup(const JoinedGroup&) = delete;
  JoinedGroup& operator=(const JoinedGroup&) = delete;

  /// Shuts the overlay, the server channel, the streams, the handles and
  /// the flows down and leaves the manager. Once.
  void close();
  bool isClosing() const { return flags_ & kClosing; }

  bool addHandle(GroupHandle* handle);
  /// Closes the group when it was the last handle.
  void removeHandle(GroupHandle* handle);
  /// A peer reached through the server's address: kind 0 connected at once,
  /// 2 a hint. False without a server flow and for this peer's own ID.
  bool addMember(const uint8_t* peerId, uint32_t length, int32_t kind);
  /// The group-control flow to the server, once.
  bool openServerChannel(const uint8_t groupId[32], Flow* serverFlow);
  /// Option 33 announcements (ByteBuffer items) subscribed on a zero-delay
  /// timer.
  void setPreannounced(const SortedSet* announcements);
  /// Every current neighbour and stream name to this handle.
  void announceTo(GroupHandle* handle);
  void updateCoverage();
  uint32_t random32();

  // --- IP multicast within the group (JoinedGroupLan.cpp) ---
  /// Keeps P (the SHA-256 of the specifier proper) and the specifier proper,
  /// which key the group's IP multicast datagrams.
  void setLanKeys(const uint8_t digest[32], const char* specifier, uint32_t properLength);
  /// Each entry (MulticastAddressEntry items) not yet adopted joins
  /// `multicastAddresses`, is marked as this group's and gets its socket;
  /// the number adopted.
  int32_t adoptMulticastAddresses(const ObjectList* entries);
  const uint8_t* lanKeyDigest() const { return lanKeyDigest_; }
  const ByteBuffer& lanKeyText() const { return lanKeyText_; }

  // --- Overlay events (CoreOverlayDelegate) ---
  void onNeighborConnected(const Uint256& ringAddress, RefObject* peerIdentity);
  void onNeighborDisconnected(const Uint256& ringAddress, RefObject* peerIdentity);
  void onCoverageChanged();
  void onRoutedMessage(const Uint256& address, bool local, const uint8_t* bytes, uint32_t length);
  bool onPostReceived(const uint8_t* bytes, uint32_t length);
  bool shouldFetchObject(uint64_t index);
  void onFetchFailed(uint64_t index);
  void onObjectRequested(uint64_t index, int32_t requestId);
  bool onObjectReceived(uint64_t index, const uint8_t* bytes, uint32_t length);
  void onStreamFound(MulticastStream* stream);
  /// `handles` is the stream's context: the set of handles that play it.
  void onStreamMessage(MulticastStream* stream, SortedSet* handles, const uint8_t* bytes, uint32_t length,
                       uint64_t firstFragment, uint32_t fragmentCount);
  void onStreamClosed(MulticastStream* stream, SortedSet* handles, bool closing);
  void onFragmentReceived(MulticastStream* stream, SortedSet* handles, uint64_t fragment);

  // --- Server flow events (CoreFlowDelegate) ---
  void onFlowOpened(RecvFlow* flow);
  void onFlowMessage(RecvFlow* flow, const uint8_t* bytes, uint32_t length);
  void onFlowClosed(RecvFlow* flow);
  void onFlowFailed(SendFlow* flow);

  // --- Handles' stream bookkeeping ---
  /// A handle waiting for a stream of its play name.
  void addWaitingHandle(GroupHandle* handle);
  /// Leaves the waiting set and the handle set of the stream it plays.
  void detachHandle(GroupHandle* handle, MulticastStream* stream);
  /// Back to waiting (unless closing) and out of the stream's handle set.
  void returnToWaiting(GroupHandle* handle, MulticastStream* stream);

  // --- Announcements on the IP multicast addresses (JoinedGroupLan.cpp) ---
  static constexpr int32_t kLanNeighborLimit = 10;
  static constexpr uint64_t kLanStreamLimit = 16;
  /// Once addresses were adopted: a burst of two announcements that ask
  /// for answers, the first in 20 to 80 ms (with member updates on).
  void startLanAnnouncements();
  void sendAnnouncement();
  void receiveLanDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* source);
  CallbackTimer* lanTimer() const { return lanTimer_; }
  int32_t lanBurst() const { return lanBurst_; }
  int32_t lanQuiet() const { return lanQuiet_; }
  int32_t lanPeerCount() const { return lanPeerCount_; }

  // --- Server relay links of multicast streams (MulticastServerLink.cpp) ---
  /// A message on a server's data flow: the first makes the stream's link.
  void onRelayDataMessage(RecvFlow* flow, const uint8_t* bytes, uint32_t length);
  void onRelayDataClosed(RecvFlow* flow);
  void onRelayControlFailed(SendFlow* flow);
  /// Asks the stream's server for the fragment; false without a link.
  bool onFragmentRequestedFromServer(MulticastStream* stream, uint64_t number);
  MulticastServerLink* serverLink(const MulticastStream* stream) const;
  /// The link whose data or control flow this is, or null.
  MulticastServerLink* serverLinkOfFlow(const Flow* flow) const;

  // --- Accessors ---
  ByteBuffer* groupKey() const { return groupKey_; }
  const char* groupKeyText() const { return reinterpret_cast<const char*>(groupKey_->data()); }
  GroupOverlay* overlay() const { return overlay_; }
  GroupManager* manager() const { return manager_; }
  uint8_t flags() const { return flags_; }
  int64_t version() const { return version_; }
  const ByteBuffer& specifierProper() const { return specifierProper_; }
  SendFlow* serverChannelOut() const { return serverChannelOut_; }
  RecvFlow* serverChannelIn() const { return serverChannelIn_; }
  FlowEventSink* flowDelegate() { return &flowDelegate_; }
  uint64_t streamCount() const { return streamCount_; }
  const SortedSet& handles() const { return handles_; }
  const SortedSet& waitingHandles() const { return waitingHandles_; }
  const SortedSet& neighbours() const { return neighbours_; }
  /// Stream name (ByteBuffer, zero-terminated) -> UniqueSortedSet of streams.
  const SortedMap& streamsByName() const { return streamsByName_; }
  /// Stream -> server relay link; the server relay part fills it.
  SortedMap& streamLinks() { return streamLinks_; }
  /// Stream -> StreamTrafficCounter.
  SortedMap& streamStats() { return streamStats_; }
  StreamTrafficCounter* trafficCounter(const MulticastStream* stream) const;
  /// Relay data flows not yet linked to a stream.
  SortedSet& dataFlows() { return dataFlows_; }
  /// MulticastAddressEntry items adopted from option 10.
  SortedSet& multicastAddresses() { return multicastAddresses_; }
  const ObjectList& preannounced() const { return preannounced_; }
  const char* coverageFromText() const { return reinterpret_cast<const char*>(coverageFrom_); }
  const char* coverageToText() const { return reinterpret_cast<const char*>(coverageTo_); }
  /// The stream's name (zero-terminated) as its descriptor holds it, or null.
  static const char* streamName(const MulticastStream* stream, ByteBuffer* scratch);

 private:
  static void onPreannounceTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onLanTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  void moveLanTimer(int32_t delay);
  void runPreannounced();
  void closeServerChannel();
  /// Walks a snapshot of the handles (they may close on the way).
  template <typename Fn>
  void forEachHandle(Fn fn);
  /// The stream's name set and whether the stream is in it.
  bool knowsStream(MulticastStream* stream) const;

  ByteBuffer* groupKey_;   ///< Retained.
  GroupOverlay* overlay_;  ///< Retained.
  GroupManager* manager_;  ///< Retained.
  SendFlow* serverChannelOut_ = nullptr;  ///< Retained.
  RecvFlow* serverChannelIn_ = nullptr;   ///< Retained.
  CoreFlowDelegate flowDelegate_;
  uint64_t streamCount_ = 0;
  CallbackTimer* lanTimer_ = nullptr;  ///< Retained; the IP multicast part's.
  int32_t lanBurst_ = 0;
  int32_t lanQuiet_ = 0;
  int32_t lanPeerCount_ = 0;
  uint8_t lanKeyDigest_[32] = {};
  ByteBuffer lanKeyText_;
  LanKeys lanKeys_;
  ByteBuffer lanBuffer_;
  int64_t version_;
  ByteBuffer specifierProper_;  ///< Zero-terminated.
  ObjectList preannounced_;
  CallbackTimer* preannounceTimer_ = nullptr;  ///< Retained.
  UniqueSortedSet handles_;
  UniqueSortedSet waitingHandles_;
  UniqueSortedSet dataFlows_;
  SortedMap streamsByName_;
  /// Stream -> the UniqueSortedSet of handles that play it (its context).
  SortedMap streamHandles_;
  SortedMap streamLinks_;
  SortedMap streamStats_;
  char coverageFrom_[65] = {};
  char coverageTo_[65] = {};
  UniqueSortedSet multicastAddresses_;
  UniqueSortedSet neighbours_;
  uint8_t flags_;

  friend class GroupHandle;
};

}  // namespace qz::net::rtmfp
