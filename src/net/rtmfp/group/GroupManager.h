#pragma once
// The group side of one RTMFP connection: the groups it has joined by group
// ID, each opened as an overlay of the connection's session manager, one
// GroupHandle per NetGroup or multicast NetStream, the flow to the
// connection's server through which bootstrap peers are introduced, and the
// IP multicast sockets a group asks the connection for. Network thread only.

#include <cstdint>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/SortedSet.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/JoinedGroup.h"

struct sockaddr;

namespace qz::net::rtmfp {

class Flow;
class GroupHandle;
class GroupHandleListener;
class MulticastAddressEntry;
class SessionManager;
class SocketFactory;

/// Copies data between an overlay and byte buffers (stream descriptors,
/// replicated objects).
class GroupDataAllocator : public DataBufferInterface {
 public:
  /// A ByteBuffer's bytes in a fresh allocation (baseFree); an empty buffer
  /// gives null and 0; a null buffer fails.
  bool exportBytes(void* object, uint8_t** bytes, uint32_t* length) override;
  /// A new ByteBuffer.
  void* importBytes(const uint8_t* bytes, uint32_t length) override;
  void releaseObject(void* object) override;
};

class GroupManager : public RefObject {
 public:
  /// Bootstrap peers join as connected members while the overlay has fewer
  /// neighbours than this, as hints after.
  static constexpr uint32_t kBootstrapNeighborLimit = 10;
  static constexpr uint32_t kGroupMemberTimeoutMs = 360000;

  /// The session manager is required (the process ends without one); the
  /// socket factory may be null and `controller` is passed back to it.
  GroupManager(SessionManager* sessions, SocketFactory* socketFactory, void* controller);
  ~GroupManager() override;
  GroupManager(const GroupManager&) = delete;
  GroupManager& operator=(const GroupManager&) = delete;

  /// A new handle (the caller's reference) on the group the specifier
  /// names, joined on first use; null without a listener, for a specifier
  /// that does not read, or when the overlay cannot be joined.
  GroupHandle* connect(const char* specifier, void* handlerContext, GroupHandleListener* listener);
  /// Closes every joined group and lets the server flow go. The groups
  /// hold the manager, so its owner calls this before its last release.
  void shutdown();
  /// Retains the new flow, releases the old one.
  void setServerFlow(Flow* flow);
  Flow* serverFlow() const { return serverFlow_; }
  /// The server flow's peer address; false without one.
  bool serverAddress(NetAddress* out) const;
  SessionManager* sessionManager() const { return sessions_; }

  // --- IP multicast sockets ---
  void receiveLanDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* source, const void* receiveInfo,
                          int32_t socketTag);
  void openMulticastSocket(MulticastAddressEntry* entry);
  void closeMulticastSocket(MulticastAddressEntry* entry);
  const ObjectList& multicastSockets() const { return multicastSockets_; }
  SocketFactory* socketFactory() const { return socketFactory_; }
  void* controller() const { return controller_; }

  /// Removes the entry when it still maps to that group.
  void forgetGroup(const ByteBuffer* key, JoinedGroup* group);
  /// Borrowed, or null.
  JoinedGroup* findGroup(const char* keyText) const;
  int32_t groupCount() const { return groups_.count(); }
  const ByteBuffer& ownPeerId() const { return ownPeerId_; }
  OverlayDelegate* overlayDelegate() { return &delegateObject_; }
  DataBufferInterface* dataAllocator() { return &dataAllocator_; }

 private:
  SessionManager* sessions_;  ///< Not retained: it outlives the manager.
  CoreOverlayDelegate delegateObject_;
  Flow* serverFlow_ = nullptr;  ///< Retained.
  SocketFactory* socketFactory_;
  void* controller_;
  /// Group key text (zero-terminated ByteBuffer) -> JoinedGroup.
  SortedMap groups_;
  GroupDataAllocator dataAllocator_;
  ObjectList multicastSockets_;
  ByteBuffer ownPeerId_;
};

}  // namespace qz::net::rtmfp
