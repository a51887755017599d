#pragma once
// One joined group (NetGroup) as the library keeps it: the members it knows,
// the neighbours it is connected to and the ring of 2^256 places both sit
// on (a peer at the SHA-256 of its encoded endpoint discriminator). The
// overlay keeps a few neighbours so that any place of the ring is reached
// in few hops: the three nearest members on each side, fingers at halving
// distances, a few low-latency or random ones; it tracks the part of the
// ring it answers for (coverage), estimates the member count and keeps the
// topology fresh on two timers. Posting, routing, object replication and the
// directory of multicast streams of the same overlay are further down.

#include <cstdint>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/SortedSet.h"
#include "net/rtmfp/base/Uint256.h"

struct sockaddr;

namespace qz::net::rtmfp {

class CallbackTimer;
class EndpointDiscriminator;
class GroupNeighbor;
class GroupOverlay;
class MulticastStream;
class OverlayManager;
class PendingFetch;
class PostedMessage;
class SessionManager;

/// What the group layer hears of an overlay. Every default does nothing,
/// except where noted.
class OverlayDelegate {
 public:
  virtual ~OverlayDelegate() = default;
  virtual void onClosed(GroupOverlay* overlay, void* context, int64_t a, int64_t b, int64_t c, int64_t d,
                        int64_t e);
  /// The identity is the neighbour's peer certificate (borrowed for the call).
  virtual void onNeighborConnected(GroupOverlay* overlay, void* context, const Uint256& ringAddress,
                                   RefObject* peerIdentity);
  virtual void onNeighborDisconnected(GroupOverlay* overlay, void* context, const Uint256& ringAddress,
                                      RefObject* peerIdentity);
  virtual void onCoverageChanged(GroupOverlay* overlay, void* context);
  virtual void onRoutedMessage(GroupOverlay* overlay, void* context, const Uint256& address, bool local,
                               const uint8_t* bytes, uint32_t length);
  /// True by default.
  virtual bool shouldFetchObject(GroupOverlay* overlay, void* context, uint64_t index);
  virtual void onFetchFailed(GroupOverlay* overlay, void* context, uint64_t index);
  /// Refuses the request by default.
  virtual void onObjectRequested(GroupOverlay* overlay, void* context, uint64_t index, int32_t requestId);
  /// True by default.
  virtual bool onObjectReceived(GroupOverlay* overlay, void* context, uint64_t index, const uint8_t* bytes,
                                uint32_t length);
  /// Drops (closes) the stream by default.
  virtual void onStreamFound(GroupOverlay* overlay, void* context, MulticastStream* stream);
  virtual void onStreamMessage(MulticastStream* stream, void* streamContext, const uint8_t* bytes, uint32_t length,
                               uint64_t fragment, uint32_t flags);
  virtual void onStreamStateChanged(MulticastStream* stream, void* streamContext, int32_t value);
  virtual void onFragmentReceived(MulticastStream* stream, void* streamContext, uint64_t fragment);
  virtual void onFragmentMissing(MulticastStream* stream, void* streamContext, uint64_t fragment);
  /// The stream closed and leaves the overlay's directory.
  virtual void onStreamClosed(MulticastStream* stream, void* streamContext);
  /// Whether to relay the post: true when the length is below 16385.
  virtual bool onPostReceived(GroupOverlay* overlay, void* context, const uint8_t* bytes, uint32_t length);
};

/// Turns application objects into bytes and back for the overlay.
class DataBufferInterface {
 public:
  virtual ~DataBufferInterface() = default;
  /// The caller owns the bytes (baseFree).
  virtual bool exportBytes(void* object, uint8_t** bytes, uint32_t* length) = 0;
  virtual void* importBytes(const uint8_t* bytes, uint32_t length) = 0;
  virtual void releaseObject(void* object) = 0;
  virtual int32_t reservedA() { return 0; }
  virtual int32_t reservedB() { return 0; }
  virtual void disposeObject(void* object) { releaseObject(object); }
};

/// A peer the overlay knows of.
class GroupMember : public RefObject {
 public:
  static constexpr uint8_t kConnected = 0x01;
  static constexpr uint8_t kHeard = 0x02;
  static constexpr uint8_t kForced = 0x04;
  static constexpr uint8_t kHintOnly = 0x08;

  static constexpr uint32_t kInitialBackoff = 64;
  static constexpr uint32_t kMaximumBackoff = 900;

  /// Retains the key.
  GroupMember(ByteBuffer* key, const Uint256& ringAddress, uint64_t nowSeconds);
  ~GroupMember() override;
  GroupMember(const GroupMember&) = delete;
  GroupMember& operator=(const GroupMember&) = delete;

  ByteBuffer* key() const { return key_; }
  const Uint256& ringAddress() const { return ringAddress_; }
  GroupNeighbor* neighbor() const { return neighbor_; }
  /// Retains the new one, releases the old.
  void setNeighbor(GroupNeighbor* neighbor);
  UniqueSortedSet& addresses() { return addresses_; }
  const UniqueSortedSet& addresses() const { return addresses_; }

  uint64_t lastHeard() const { return lastHeard_; }
  uint64_t lastConnected() const { return lastConnected_; }
  uint64_t backoffStart() const { return backoffStart_; }
  bool isBackingOff() const { return backingOff_; }
  uint32_t backoff() const { return backoff_; }
  uint8_t flags() const { return flags_; }
  bool isForced() const { return flags_ & kForced; }
  bool isHintOnly() const { return flags_ & kHintOnly; }
  /// Not waiting after a failed attempt at `nowSeconds`.
  bool isReachable(uint64_t nowSeconds) const;

 private:
  friend class GroupOverlay;

  ByteBuffer* key_;                  ///< Retained.
  Uint256 ringAddress_;
  GroupNeighbor* neighbor_ = nullptr;  ///< Retained.
  UniqueSortedSet addresses_;          ///< NetAddress by address hash.
  uint64_t lastHeard_;
  uint64_t lastConnected_ = 0;
  uint64_t backoffStart_ = 0;
  uint32_t backoff_ = kInitialBackoff;
  /// A failure in the manager's first second starts at 0 too.
  bool backingOff_ = false;
  uint8_t flags_ = 0;
};

class GroupOverlay : public RefObject {
 public:
  static constexpr uint32_t kTopologyPeriodMs = 15000;
  static constexpr uint32_t kMemberExpiryPeriodMs = 16381;
  static constexpr uint32_t kDefaultDesiredNeighbors = 6;
  static constexpr uint32_t kDefaultMemberTimeoutMs = 3600000;

  /// Receive modes.
  static constexpr uint32_t kReceiveExact = 0;
  static constexpr uint32_t kReceiveNearest = 1;

  /// Retains the group id and the authorisation (null: none); the coverage
  /// is computed at once.
  GroupOverlay(SessionManager* manager, OverlayManager* overlayManager, ByteBuffer* groupId,
               ByteBuffer* authorisation, OverlayDelegate* delegate, void* delegateContext);
  ~GroupOverlay() override;
  GroupOverlay(const GroupOverlay&) = delete;
  GroupOverlay& operator=(const GroupOverlay&) = delete;

  // --- Life ---
  /// The topology timer (15000 ms, rescheduled by each pass) and the member
  /// expiry (every 16381 ms).
  bool start();
  /// Once: onClosed with the values, then shutdown.
  void close(int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t d = 0, int64_t e = 0);
  /// Closes every neighbour and stream, clears the tables, stops the
  /// timers and leaves the overlay manager.
  void shutdown();
  bool isClosed() const { return closed_; }

  // --- Members ---
  /// Borrowed, or null; with `create` a missing member is made.
  GroupMember* findOrCreateMember(ByteBuffer* key, bool create);
  GroupMember* findOrCreateMember(const uint8_t* key, uint32_t length, bool create);
  GroupMember* findMember(const ByteBuffer* key) const;
  /// Heard at `seconds` when never heard or heard before then.
  bool touchMember(GroupMember* member, uint64_t seconds);
  /// Adds every NetAddress of the list (after clearing with `replace`).
  void setMemberAddresses(GroupMember* member, const ObjectList* addresses, bool replace);
  /// Member types of addMember.
  static constexpr int32_t kMemberPlain = 0;
  static constexpr int32_t kMemberForced = 1;
  static constexpr int32_t kMemberHint = 2;
  bool addMember(const EndpointDiscriminator* discriminator, const NetAddress* const* addresses, uint32_t count,
                 int32_t type);
  /// Makes and opens a neighbour for the key unless one exists.
  bool connectMember(ByteBuffer* key);
  void removeMember(GroupMember* member);
  int32_t memberCount() const { return members_.count(); }
  /// The overlay's key of a peer: the encoded discriminator of its peer ID
  /// (a new buffer, the caller's reference), or null.
  ByteBuffer* memberKeyForPeerId(const uint8_t* peerId, uint32_t length) const;

  // --- Addresses ---
  bool addAdvertisedAddress(const sockaddr* address, int origin);
  /// Where each ring neighbour sees this endpoint, then the advertised
  /// addresses (NetAddress items, retained by the set).
  bool collectAddresses(UniqueSortedSet* set) const;

  // --- Neighbours ---
  GroupNeighbor* findNeighbor(const ByteBuffer* key) const;
  /// Enters a neighbour made for a member (or an incoming join flow).
  bool enterNeighbor(GroupNeighbor* neighbor);
  void onNeighborConnected(GroupNeighbor* neighbor, ByteBuffer* key);
  void onNeighborDisconnected(GroupNeighbor* neighbor, ByteBuffer* key, bool wasConnected);
  void noteNeighborConnect();
  /// Fills `set` (members, retained by it; ordered by pointer) with the
  /// members chosen as neighbours for `target`.
  bool selectNeighbors(SortedSet* set, const Uint256& target, bool connectedOnly);
  double estimatedMemberCount() const;
  uint32_t neighborCount() const { return uint32_t(ring_.count()); }
  /// Connected neighbours, nearest clockwise first.
  const ObjectList& ring() const { return ring_; }
  const SortedMap& neighbors() const { return neighbors_; }
  const SortedMap& members() const { return members_; }
  uint32_t receiveMode() const { return receiveMode_; }
  void setReceiveMode(uint32_t mode);
  void recomputeCoverage();
  const Uint256& coverageFrom() const { return coverageFrom_; }
  const Uint256& coverageTo() const { return coverageTo_; }
  bool neighborSurplus() const { return neighborSurplus_; }
  uint64_t connectEvents() const { return connectEvents_; }

  // --- Passes (timers; public so that tests can run them) ---
  void runTopologyPass();
  void runMemberExpiry();

  // --- Accessors ---
  void setMemberTimeout(uint32_t ms) { memberTimeout_ = ms; }
  uint32_t memberTimeout() const { return memberTimeout_; }
  void setDesiredNeighbors(uint32_t count) { desiredNeighbors_ = count; }
  uint32_t desiredNeighbors() const { return desiredNeighbors_; }
  void copyLocalRingAddress(Uint256* out) const;
  const Uint256& localRingAddress() const;
  SessionManager* manager() const { return manager_; }
  OverlayManager* overlayManager() const { return overlayManager_; }
  OverlayDelegate* delegate() const { return delegate_; }
  void* delegateContext() const { return delegateContext_; }
  void setDelegateContext(void* context) { delegateContext_ = context; }
  ByteBuffer* groupId() const { return groupId_; }
  ByteBuffer* authorisation() const { return authorisation_; }
  uint64_t nowSeconds() const;
  uint32_t nowMs() const;

  // --- Posting, routing, replication, streams, statistics ---
  int32_t sendToNearest(const Uint256& target, const Uint256& rangeStart, const Uint256& rangeEnd,
                        const uint8_t* bytes, uint32_t length, uint32_t sendOptions);
  bool nextHop(const Uint256& target, const Uint256& rangeStart, const Uint256& rangeEnd, GroupNeighbor** out);
  int32_t sendToNeighbor(int32_t mode, const uint8_t* bytes, uint32_t length, uint32_t sendOptions);
  void deliverRoutedMessage(const Uint256& address, const uint8_t* bytes, uint32_t length);
  bool post(const uint8_t* bytes, uint32_t length, bool storeOnly);
  bool receivePost(const uint8_t* bytes, uint32_t length, GroupNeighbor* sender, bool storeOnly);
  PostedMessage* findOrCreatePost(const uint8_t* id, uint32_t length, bool create);
  void queueFetch(PostedMessage* post);
  void setWantObjects(uint64_t first, uint64_t last, bool add);
  void setHaveObjects(uint64_t first, uint64_t last, bool add);
  void onObjectRequested(PendingFetch* request);
  void writeRequestedObject(int32_t requestId, const uint8_t* bytes, uint32_t length);
  void denyRequestedObject(int32_t requestId);
  void onObjectReceived(uint64_t index, const uint8_t* bytes, uint32_t length);
  void onFetchFailed(uint64_t index, GroupNeighbor* neighbor);
  uint32_t replicationStrategy() const { return replicationStrategy_; }
  void setReplicationStrategy(uint32_t value);
  void rebuildAvailability();
  bool setDataInterface(DataBufferInterface* dataInterface);
  DataBufferInterface* dataInterface() const { return dataInterface_; }
  MulticastStream* publishStream(void* descriptor);
  ByteBuffer* registerStream(MulticastStream* stream);
  MulticastStream* addStream(const uint8_t* announcement, uint32_t length);
  void* subscribeStream(const uint8_t* announcement, uint32_t length);
  void* findStream(const uint8_t* key, uint32_t length) const;
  void removeStream(MulticastStream* stream, const ByteBuffer* key);
  double postingSendDataRate() const;
  double postingSendControlRate() const;
  double postingReceiveDataRate() const;
  double postingReceiveControlRate() const;
  double routingSendRate() const;
  double routingReceiveRate() const;
  double replicationSendRate() const;
  double replicationReceiveRate() const;

  // --- Posting passes (timers; public so that tests can run them) ---
  void runFetchPass();
  void runPushPass();
  void runPostExpiry();
  /// Arms the push timer unless it runs.
  void schedulePush();
  /// Asks the post's holders in fetchNeighbors order until one takes the
  /// request; false (and the queued mark cleared) when none does.
  bool fetchPost(PostedMessage* post);
  /// 8-byte id -> PostedMessage.
  const SortedMap& posts() const { return posts_; }

  const RangeSet& wantObjects() const { return wantObjects_; }
  const RangeSet& haveObjects() const { return haveObjects_; }
  RangeSet& requestedObjects() { return requestedObjects_; }
  const CountedRangeSet& availability() const { return availability_; }
  ObjectList& fetchNeighbors() { return fetchNeighbors_; }
  ObjectList& pushNeighbors() { return pushNeighbors_; }

 private:
  static void onTopologyTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onExpiryTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  /// The steps of a neighbour's arrival and departure that belong to the
  /// posting queues and the streams.
  void servicesNeighborConnected(GroupNeighbor* neighbor);
  void servicesNeighborGone(GroupNeighbor* neighbor);
  /// Closes the streams, clears the stream and post tables and their
  /// queues and cancels the posting timers.
  void shutdownServices();
  void connectPass();

  // --- Members, neighbours and topology ---
  SessionManager* manager_;          ///< Not retained.
  OverlayManager* overlayManager_;   ///< Retained.
  OverlayDelegate* delegate_;
  void* delegateContext_;
  ByteBuffer* groupId_;              ///< Retained.
  ByteBuffer* authorisation_;        ///< Retained, or null.
  SortedMap neighbors_;              ///< Member key -> GroupNeighbor.
  SortedMap members_;                ///< Member key -> GroupMember.
  ObjectList ring_;                  ///< Retained GroupNeighbors.
  UniqueSortedSet advertisedAddresses_;
  uint32_t lastPass_;
  uint64_t connectEvents_ = 0;
  uint32_t desiredNeighbors_ = kDefaultDesiredNeighbors;
  uint32_t memberTimeout_ = kDefaultMemberTimeoutMs;
  bool closed_ = false;
  bool neighborSurplus_ = false;
  uint32_t receiveMode_ = kReceiveNearest;
  Uint256 coverageFrom_;
  Uint256 coverageTo_;
  CallbackTimer* topologyTimer_ = nullptr;  ///< Retained.
  CallbackTimer* expiryTimer_ = nullptr;    ///< Retained.

  // --- Posting, routing, replication and streams ---
  RangeSet wantObjects_;
  RangeSet haveObjects_;
  RangeSet requestedObjects_;
  ObjectList objectRequests_;
  uint32_t replicationStrategy_ = 0;
  uint32_t availabilityBuilt_ = 0;
  CountedRangeSet availability_;
  DataBufferInterface* dataInterface_ = nullptr;
  SortedMap streams_;       ///< 32-byte key -> MulticastStream.
  SortedMap posts_;         ///< 8-byte id -> PostedMessage.
  ObjectList fetchQueue_;
  ObjectList fetchNeighbors_;
  ObjectList pushNeighbors_;
  ObjectList postOrder_;
  CallbackTimer* fetchTimer_ = nullptr;
  CallbackTimer* pushTimer_ = nullptr;
  CallbackTimer* postExpiryTimer_ = nullptr;
  uint32_t fetchDelay_ = 350;
  uint32_t pushInterval_ = 100;
};

}  // namespace qz::net::rtmfp
