#pragma once
// What the connection layer holds for one NetGroup, or for one NetStream
// that publishes or plays a multicast stream in a group: a handle on the
// shared JoinedGroup with the rights its own specifier granted (publish,
// posting, routing, object replication), the stream it publishes or plays
// with the stream's six parameters, and the listener the group's events
// reach. Every call runs on the connection's network thread.

#include <cstdint>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/Uint256.h"

namespace qz::net::rtmfp {

class CallbackTimer;
class GroupHandle;
class GroupManager;
class GroupOverlay;
class JoinedGroup;
class MulticastStream;

/// The group's events as one handle hears them. Texts are zero-terminated
/// and borrowed for the call; every default does nothing.
class GroupHandleListener {
 public:
  virtual ~GroupHandleListener() = default;
  virtual void onNeighborConnect(GroupHandle* handle, void* context, const char* groupAddress,
                                 const char* peerId);
  virtual void onNeighborDisconnect(GroupHandle* handle, void* context, const char* groupAddress,
                                    const char* peerId);
  virtual void onLocalCoverageNotify(GroupHandle* handle, void* context);
  virtual void onStreamPublishNotify(GroupHandle* handle, void* context, const char* name);
  virtual void onStreamUnpublishNotify(GroupHandle* handle, void* context, const char* name);
  virtual void onMulticastMessage(GroupHandle* handle, void* context, const uint8_t* bytes, uint32_t length,
                                  uint64_t firstFragment, uint32_t fragmentCount);
  /// Once before the first message after the handle attached to a stream.
  virtual void onMulticastStreamEvent(GroupHandle* handle, void* context, const uint8_t* bytes, uint32_t length,
                                      uint64_t firstFragment, uint32_t fragmentCount);
  virtual void onFragmentReceived(GroupHandle* handle, void* context, uint64_t fragment);
  virtual void onPostingNotify(GroupHandle* handle, void* context, const uint8_t* bytes, uint32_t length);
  virtual void onSendToNotify(GroupHandle* handle, void* context, const char* groupAddress, bool local,
                              const uint8_t* bytes, uint32_t length);
  virtual void onFetchSendNotify(GroupHandle* handle, void* context, uint64_t index);
  virtual void onFetchFailed(GroupHandle* handle, void* context, uint64_t index);
  virtual void onReplicationRequest(GroupHandle* handle, void* context, uint64_t index, int32_t requestId);
  virtual void onFetchResult(GroupHandle* handle, void* context, uint64_t index, const uint8_t* bytes,
                             uint32_t length);
};

/// The nineteen values of a multicast stream's statistics.
constexpr int kMulticastInfoValues = 19;

/// Reads up to 64 hexadecimal digits into the big-endian bytes from the most
/// significant end (a shorter text leaves the low bytes 0; digits after the
/// 64th are ignored); false for any other character.
bool parseRingAddressText(const char* text, Uint256* out);

class GroupHandle : public RefObject {
 public:
  // Flag bits.
  static constexpr uint8_t kOpen = 0x01;
  static constexpr uint8_t kFirstNotificationsDone = 0x02;
  static constexpr uint8_t kPlayStartPending = 0x04;
  static constexpr uint8_t kPublishAllowed = 0x08;
  static constexpr uint8_t kPostingAllowed = 0x10;
  static constexpr uint8_t kRouting = 0x20;
  static constexpr uint8_t kObjectReplication = 0x40;

  /// Send modes of sendToNeighbor.
  static constexpr int32_t kNextIncreasing = 0;
  static constexpr int32_t kNextDecreasing = 1;
  static constexpr int32_t kAllNeighbors = 2;

  /// Retains the group; the listener must outlive the handle's use.
  GroupHandle(JoinedGroup* group, void* handlerContext, GroupHandleListener* listener, bool publishAllowed,
              bool postingAllowed, bool routing, bool objectReplication);
  ~GroupHandle() override;
  GroupHandle(const GroupHandle&) = delete;
  GroupHandle& operator=(const GroupHandle&) = delete;

  // --- NetGroup operations ---
  /// Stops publishing and playing and leaves the group (the group closes
  /// with its last handle). Once.
  void close();
  bool isOpen() const { return flags_ & kOpen; }
  bool post(const uint8_t* bytes, uint32_t length, bool storeOnly);
  /// 0 sent to a neighbour, 1 this peer is the nearest (delivered here), -1
  /// no route, -2 error (bad texts, only one of low and high, no routing).
  /// Low and high may be null.
  int32_t sendToNearest(const uint8_t* bytes, uint32_t length, const char* address, const char* low,
                        const char* high);
  int32_t sendToNeighbor(const uint8_t* bytes, uint32_t length, int32_t mode);
  /// The ring address of a peer ID given as hexadecimal text.
  bool convertPeerIDToGroupAddress(const char* peerId, uint8_t out[32]) const;
  /// The local coverage as 64 hexadecimal characters.
  const char* coverageFrom() const;
  const char* coverageTo() const;
  bool updateHaveObjects(uint64_t first, uint64_t last, bool add);
  bool updateWantObjects(uint64_t first, uint64_t last, bool add);
  bool writeRequestedObject(int32_t requestId, const uint8_t* bytes, uint32_t length);
  bool denyRequestedObject(int32_t requestId);
  /// A peer ID as 64 hexadecimal characters; kind 0 a member connected at
  /// once, 2 a hint.
  bool addMember(const char* peerId, int32_t kind);

  // --- Multicast streams ---
  bool publishStream(const char* name);
  void unpublishStream();
  bool sendStreamData(const uint8_t* bytes, uint32_t length);
  /// Null stops playing.
  bool playStream(const char* name);
  /// Fills `values` (kMulticastInfoValues); false without an active stream.
  bool multicastInfo(double* values) const;

  uint32_t pushNeighborLimit() const { return pushNeighborLimit_; }
  uint32_t windowDuration() const { return windowDuration_; }
  uint32_t relayMarginDuration() const { return relayMarginDuration_; }
  uint32_t availabilityUpdatePeriod() const { return availabilityUpdatePeriod_; }
  uint32_t fetchPeriod() const { return fetchPeriod_; }
  bool availabilitySendToAll() const { return availabilitySendToAll_; }
  void setPushNeighborLimit(uint32_t value);
  void setWindowDuration(uint32_t ms);
  void setRelayMarginDuration(uint32_t ms);
  void setAvailabilityUpdatePeriod(uint32_t ms);
  void setFetchPeriod(uint32_t ms);
  void setAvailabilitySendToAll(bool on);

  // --- Accessors ---
  JoinedGroup* group() const { return group_; }
  GroupOverlay* overlay() const;
  GroupManager* manager() const;
  void* handlerContext() const { return handlerContext_; }
  GroupHandleListener* listener() const { return listener_; }
  uint8_t flags() const { return flags_; }
  MulticastStream* publishingStream() const { return publishStream_; }
  MulticastStream* playingStream() const { return playStream_; }
  /// The requested name (zero-terminated), or null.
  const char* playName() const;

  // --- What the group calls ---
  /// The zero-delay timer of connect, or the first event that comes
  /// earlier: the group announces its neighbours and streams once.
  void deliverFirstNotifications();
  void notifyNeighborConnect(const char* groupAddress, const char* peerId);
  void notifyNeighborDisconnect(const char* groupAddress, const char* peerId);
  void notifyStreamPublish(const char* name);
  void notifyStreamUnpublish(const char* name);
  /// Takes the stream as `playStream` when its name is the one asked for;
  /// whether the handle plays it now.
  bool attachStream(MulticastStream* stream, const char* name);
  void detachStream(MulticastStream* stream);
  void onStreamMessage(MulticastStream* stream, const uint8_t* bytes, uint32_t length, uint64_t firstFragment,
                       uint32_t fragmentCount);
  void onStreamFragment(MulticastStream* stream, uint64_t fragment);
  /// The play timer's pass: the stream stayed silent.
  void onPlayTimeout();

 private:
  static void onPlayTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  void applyParameters(MulticastStream* stream) const;
  void takeParameters(const MulticastStream* stream);
  void cancelPlayTimer();

  JoinedGroup* group_;  ///< Retained.
  void* handlerContext_;
  GroupHandleListener* listener_;
  MulticastStream* publishStream_ = nullptr;  ///< Retained.
  MulticastStream* playStream_ = nullptr;     ///< Retained.
  ByteBuffer* playName_ = nullptr;            ///< Owned, zero-terminated.
  CallbackTimer* playTimer_ = nullptr;        ///< Retained.
  uint32_t pushNeighborLimit_ = 4;
  uint32_t windowDuration_ = 8000;
  uint32_t relayMarginDuration_ = 2000;
  uint32_t availabilityUpdatePeriod_ = 100;
  uint32_t fetchPeriod_ = 2500;
  bool availabilitySendToAll_ = false;
  uint8_t flags_ = kOpen;
};

}  // namespace qz::net::rtmfp
