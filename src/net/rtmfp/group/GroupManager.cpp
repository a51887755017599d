/*
 * Turns a group specifier into a GroupHandle and keeps one JoinedGroup for each group key, so
 * handles whose specifiers give the same key share one overlay. connect reads the specifier,
 * derives key and authorisation, finds or builds the group, then adds members and the handle. The
 * IP multicast sockets form a second path: an entry's place in the socket list is the tag its
 * datagrams come back with. shutdown breaks the cycle between the manager and its groups, so it
 * has to run before the owner's last release.
 */
#include "net/rtmfp/group/GroupManager.h"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/Flow.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/SocketFactory.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/Groupspec.h"

namespace qz::net::rtmfp {

namespace {

/// Origin of the server's address among the overlay's advertised ones.
constexpr int kServerAddressOrigin = 3;

/// The crypto adapter's random bytes as a RandomSource.
class CryptoRandomFill final : public RandomSource {
 public:
  explicit CryptoRandomFill(CryptoAdapter* crypto) : RandomSource(nullptr), crypto_(crypto) {}
  bool fill(uint8_t* buffer, size_t length) override {
    // randomBytes takes a 32-bit count, so a longer request fails instead of being cut short. A
    // null adapter fails too, and connect then gives null if the authorisation needed random
    // bytes.
    return crypto_ && length <= UINT32_MAX && crypto_->randomBytes(buffer, uint32_t(length));
  }

 private:
  CryptoAdapter* crypto_;
};

void deliverFirstNotificationsOnTimer(CallbackTimer*, uint32_t, RefObject* target) {
  static_cast<GroupHandle*>(target)->deliverFirstNotifications();
}

// Buffers that are later read as C strings need this, because a ByteBuffer carries a length and no
// terminator of its own.
bool appendZero(ByteBuffer* buffer) {
  static const uint8_t kZero = 0;
  return buffer->append(&kZero, 1);
}

}  // namespace

// --- GroupDataAllocator ---

bool GroupDataAllocator::exportBytes(void* object, uint8_t** bytes, uint32_t* length) {
  if (!object || !bytes || !length) return false;
  // The cast goes through RefObject because importBytes turned the object into a void pointer from
  // that base. Casting straight to ByteBuffer could give a wrong address.
  auto* buffer = static_cast<ByteBuffer*>(static_cast<RefObject*>(object));
  *bytes = nullptr;
  *length = 0;
  if (buffer->isEmpty()) return true;
  auto* copy = static_cast<uint8_t*>(baseAlloc(buffer->length()));
  if (!copy) return false;
  std::memcpy(copy, buffer->data(), buffer->length());
  *bytes = copy;
  *length = buffer->length();
  return true;
}

void* GroupDataAllocator::importBytes(const uint8_t* bytes, uint32_t length) {
  // Null bytes are accepted with length 0 and give an empty buffer, the counterpart of the null
  // and 0 that exportBytes returns.
  if (!bytes && length) return nullptr;
  return static_cast<RefObject*>(new ByteBuffer(bytes, length));
}

void GroupDataAllocator::releaseObject(void* object) {
  if (object) static_cast<RefObject*>(object)->release();
}

// --- GroupManager ---

GroupManager::GroupManager(SessionManager* sessions, SocketFactory* socketFactory, void* controller)
    : sessions_(sessions),
      socketFactory_(socketFactory),
      controller_(controller),
      groups_(bufferHashLess, bufferEqual),
      multicastSockets_(retainRef, releaseRef) {
  if (!sessions_) std::abort();
  const char* text = sessions_->cryptoAdapter() ? sessions_->cryptoAdapter()->ownPeerIdText() : nullptr;
  if (text) ownPeerId_.appendHexText(text);
}

GroupManager::~GroupManager() {
  // Each joined group holds the manager: none is left by now.
  releaseAndClear(serverFlow_);
}

// The map can lose entries through forgetGroup while groups close, so the loop walks a list that
// retains them. The manager retains itself as well, since the closing groups may drop the last
// other references to it.
void GroupManager::shutdown() {
  retain();
  ObjectList groups(retainRef, releaseRef);
  groups_.forEach(
      [](RefObject*, RefObject* value, void* user) {
        static_cast<ObjectList*>(user)->append(value);
        return true;
      },
      &groups);
  for (int32_t h = groups.next(0); h > 0; h = groups.next(h)) static_cast<JoinedGroup*>(groups.itemAt(h))->close();
  groups_.clear();
  releaseAndClear(serverFlow_);
  release();
}

void GroupManager::setServerFlow(Flow* flow) {
  if (flow == serverFlow_) return;
  // Retaining first keeps the new flow alive even if the old one held the last reference to it.
  retainRef(flow);
  releaseRef(serverFlow_);
  serverFlow_ = flow;
}

bool GroupManager::serverAddress(NetAddress* out) const {
  if (!serverFlow_ || !out) return false;
  sockaddr_storage address{};
  uint32_t length = sizeof address;
  if (!serverFlow_->peerAddress(reinterpret_cast<sockaddr*>(&address), &length)) return false;
  return out->setFromSockaddr(reinterpret_cast<const sockaddr*>(&address));
}

JoinedGroup* GroupManager::findGroup(const char* keyText) const {
  if (!keyText) return nullptr;
  // The terminator is part of the key: connect stores 65 bytes, so a text of 64 characters is
  // looked up with strlen + 1 = 65. Without the extra byte no group would match.
  ByteBuffer key(keyText, uint32_t(std::strlen(keyText) + 1), ByteBuffer::kView);
  return static_cast<JoinedGroup*>(groups_.get(&key));
}

void GroupManager::forgetGroup(const ByteBuffer* key, JoinedGroup* group) {
  // Comparing the group keeps a late call from one that has closed from removing a newer group
  // under the same key.
  if (key && group && groups_.get(key) == group) groups_.remove(key);
}

GroupHandle* GroupManager::connect(const char* specifier, void* handlerContext, GroupHandleListener* listener) {
  if (!listener || !specifier) return nullptr;
  size_t length = std::strlen(specifier);
  OwningList owned;
  GroupspecFields fields;
  if (!parseGroupspec(specifier, length, &owned, &fields)) return nullptr;
  GroupIdentity identity;
  if (!groupIdOf(specifier, length, fields, &identity)) return nullptr;

  auto* key = static_cast<ByteBuffer*>(owned.appendRef(new ByteBuffer(identity.keyText, 65)));
  if (!key) return nullptr;

  CryptoRandomFill random(sessions_->cryptoAdapter());
  auto* authorisation = static_cast<ByteBuffer*>(owned.appendRef(new SecretBuffer()));
  // This runs before the lookup, so a specifier whose authorisation cannot be built gets no handle
  // even when its group is already joined.
  if (!authorisation || !overlayAuthorizationText(specifier, length, fields, &random, authorisation) ||
      !appendZero(authorisation)) {
    return nullptr;
  }

  // The rights come from this specifier alone. Two handles on one group can therefore differ in
  // what they may do.
  bool publishAllowed = mayPublish(fields);
  bool postingAllowed = mayPost(fields);

  NetAddress server;
  bool haveServer = serverAddress(&server);

  // Keeps the manager alive through the calls below. Every return from here on must pair it with a
  // release.
  retain();
  auto* group = static_cast<JoinedGroup*>(groups_.get(key));
  if (group) {
    // Both branches leave this function holding one reference of its own on the group, which is
    // dropped once the handle is attached.
    group->retain();
  } else {
    // The delegate context is null for now because the group it will point to needs the overlay
    // for its construction; it is set right after that.
    GroupOverlay* overlay = sessions_->joinOverlay(identity.keyText,
                                                   reinterpret_cast<const char*>(authorisation->data()),
                                                   &delegateObject_, nullptr);
    if (!overlay) {
      release();
      return nullptr;
    }
    overlay->setMemberTimeout(kGroupMemberTimeoutMs);
    overlay->setDataInterface(&dataAllocator_);
    if (haveServer) {
      sockaddr_storage address{};
      uint32_t addressLength = sizeof address;
      if (serverFlow_->peerAddress(reinterpret_cast<sockaddr*>(&address), &addressLength)) {
        overlay->addAdvertisedAddress(reinterpret_cast<const sockaddr*>(&address), kServerAddressOrigin);
      }
    }
    // connect passes these flags only when it opens the group. A later specifier for the same
    // group does not change them here.
    uint8_t flags = 0;
    if (fields.routing) flags |= JoinedGroup::kRouting;
    if (fields.multicast) flags |= JoinedGroup::kMulticast;
    if (fields.objectReplication) flags |= JoinedGroup::kObjectReplication;
    if (fields.posting) flags |= JoinedGroup::kPosting;
    if (fields.memberUpdates) flags |= JoinedGroup::kMemberUpdates;
    group = new JoinedGroup(key, specifier, fields.specifierProperLength, overlay, this,
                            int64_t(fields.version), flags);
    overlay->setDelegateContext(group);
    overlay->release();  // the group holds it
    if (!groups_.set(group, key)) {
      group->close();
      group->release();
      release();
      return nullptr;
    }
    group->setLanKeys(identity.specifierDigest, specifier, fields.specifierProperLength);
    // Needs a server flow at the moment of joining; setServerFlow does not open the channel for
    // groups joined earlier.
    if (fields.serverChannel && serverFlow_) group->openServerChannel(identity.groupId, serverFlow_);
    overlay->setReceiveMode(GroupOverlay::kReceiveExact);
    group->setPreannounced(fields.subscribeStreams);
  }

  // Done for a group already joined too, so a second specifier can bring further addresses.
  group->adoptMulticastAddresses(fields.multicastAddresses);

  if (haveServer && fields.bootstrapPeers) {
    ObjectList peers(retainRef, releaseRef);
    fields.bootstrapPeers->toList(&peers);
    for (int32_t h = peers.next(0); h > 0; h = peers.next(h)) {
      auto* peer = static_cast<ByteBuffer*>(peers.itemAt(h));
      // The count is read again for each peer: with 9 neighbours the peer is added as a plain
      // member, with 10 as a hint.
      int32_t kind = group->overlay()->neighborCount() < kBootstrapNeighborLimit ? GroupOverlay::kMemberPlain
                                                                                 : GroupOverlay::kMemberHint;
      group->addMember(peer->data(), peer->length(), kind);
    }
  }

  auto* handle = new GroupHandle(group, handlerContext, listener, publishAllowed, postingAllowed, fields.routing,
                                 fields.objectReplication);
  if (!group->addHandle(handle)) {
    handle->release();
    // A group that other handles still use stays open; only one left without handles is closed.
    if (group->handles().count() == 0) group->close();
    group->release();
    release();
    return nullptr;
  }
  // The timer lets the caller receive the handle before the group's neighbours and streams are
  // announced to the listener.
  sessions_->addTimer(0, 0, deliverFirstNotificationsOnTimer, handle, true);
  group->release();
  release();
  return handle;
}

// --- IP multicast sockets ---

void GroupManager::receiveLanDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* source,
                                      const void* receiveInfo, int32_t socketTag) {
  (void)receiveInfo;
  // The tag is checked because a datagram may still arrive after its entry has left the list.
  auto* entry = socketTag > 0 && multicastSockets_.isValidHandle(socketTag)
                    ? static_cast<MulticastAddressEntry*>(multicastSockets_.itemAt(socketTag))
                    : nullptr;
  // An unknown tag is dropped; a known one belongs to its group's IP
  // multicast reader.
  if (!entry || !entry->group || entry->group->isClosing()) return;
  entry->group->receiveLanDatagram(bytes, length, source);
}

void GroupManager::openMulticastSocket(MulticastAddressEntry* entry) {
  if (!entry) return;
  // The entry is listed before the socket opens, because its list handle is the tag passed to the
  // factory. Without a factory or an address it stays listed with socketId -1.
  entry->socketHandle = multicastSockets_.append(entry);
  entry->socketId = -1;
  if (entry->socketHandle <= 0 || !socketFactory_ || !entry->hasAddress()) return;
  uint32_t id = socketFactory_->openSocket(controller_, &entry->address(),
                                           entry->hasSource() ? &entry->source() : nullptr, entry->socketHandle);
  // A failed open leaves the entry without a socket.
  if (id != kNoExtraSocket && id <= uint32_t(INT32_MAX)) entry->socketId = int32_t(id);
}

void GroupManager::closeMulticastSocket(MulticastAddressEntry* entry) {
  // A second close ends here, since the first one set socketHandle to -1.
  if (!entry || entry->socketHandle <= 0) return;
  if (!multicastSockets_.isValidHandle(entry->socketHandle) ||
      multicastSockets_.itemAt(entry->socketHandle) != entry) {
    return;
  }
  if (entry->socketId >= 0 && socketFactory_) socketFactory_->closeSocket(controller_, uint32_t(entry->socketId));
  // An entry whose socket never opened leaves the list too, or it would stay
  // until the connection ends.
  int32_t handle = entry->socketHandle;
  // The fields are reset before the removal, which may release the last reference to the entry;
  // nothing may touch the entry after that.
  entry->socketHandle = -1;
  entry->socketId = -1;
  multicastSockets_.remove(handle);
}

}  // namespace qz::net::rtmfp
