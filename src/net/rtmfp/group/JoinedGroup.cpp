/*
 * Keeps one joined group running: events from its overlay and from its flows with the server are
 * turned into notices for the local handles that share the membership. A stream that is found is
 * filed under its name with an empty player set, messages move waiting handles into that set, and
 * the end of the stream undoes both entries. Listeners may close or remove handles while being
 * notified, and removing the last handle closes the group, so the loops walk snapshots and most
 * callers hold a reference to the group meanwhile. Closing is one-way and is checked wherever
 * something new would be added.
 */
#include "net/rtmfp/group/JoinedGroup.h"

#include <cstring>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmfp/group/MulticastPublisher.h"
#include "net/rtmfp/group/MulticastServerLink.h"

namespace qz::net::rtmfp {

namespace {

constexpr int32_t kServerChannelCapacity = 65536;
constexpr int32_t kServerChannelPriority = 3;
constexpr uint8_t kServerChannelHello = 0x01;
constexpr uint64_t kServerChannelGroupIdOption = 21;

// Entries are ordered by content, not by pointer, so two separately made entries with the same
// group address and source count as the same one.
bool joinedAddressLess(const void* a, const void* b) {
  return MulticastAddressEntry::compare(static_cast<const MulticastAddressEntry*>(a),
                                        static_cast<const MulticastAddressEntry*>(b)) < 0;
}
bool joinedAddressEqual(const void* a, const void* b) {
  return MulticastAddressEntry::equal(static_cast<const MulticastAddressEntry*>(a),
                                      static_cast<const MulticastAddressEntry*>(b));
}

/// 64 hexadecimal characters and a zero byte.
void ringAddressText(const Uint256& address, char out[65]) {
  uint8_t bytes[32];
  address.toBytes(bytes);
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    // The high half of the byte comes first: byte 1 with value 0xa3 writes 'a' to out[2] and '3'
    // to out[3].
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[64] = 0;
}

/// The peer ID text of a neighbour's certificate, into `out` (65 bytes).
bool peerIdTextOf(RefObject* identity, char out[65]) {
  // The text starts out empty so that a caller which ignores the result still holds a valid
  // string; an empty peer ID then means "not known".
  out[0] = 0;
  if (!identity) return false;
  EndpointDiscriminator discriminator;
  if (!discriminator.fromCertificate(static_cast<const PeerCertificate*>(identity))) return false;
  const char* text = discriminator.peerIdHex();
  // Exactly 64 characters are required because the copy below takes 65 bytes, the last being the
  // terminating zero.
  if (!text || std::strlen(text) != 64) return false;
  std::memcpy(out, text, 65);
  return true;
}

// The cast is unchecked: the overlay's delegate context has to be a JoinedGroup or null, and the
// callers handle null.
JoinedGroup* groupOf(void* context) { return static_cast<JoinedGroup*>(context); }
// A stream's context is the player set that JoinedGroup::onStreamFound passed to the subscriber's
// start().
SortedSet* handleSetOf(void* context) { return static_cast<SortedSet*>(context); }

}  // namespace

// A message is a VLU type followed by a peer ID; bytes after the ID are ignored. With a one-byte
// type the shortest accepted length is 1 + kServerChannelPeerIdLength. The peer ID in the result
// points into the message, so it must be used or copied before those bytes go away.
bool parseServerChannelMessage(const uint8_t* bytes, uint32_t length, ServerChannelMessage* out) {
  if (!bytes || !out) return false;
  const uint8_t* end = bytes + length;
  uint64_t type = 0;
  size_t used = readVlu(bytes, &type, end);
  if (!used || length - used < kServerChannelPeerIdLength) return false;
  out->type = type;
  out->peerId = bytes + used;
  return true;
}

// --- NeighbourRecord ---

NeighbourRecord::NeighbourRecord(const char* groupAddress, const char* peerId) {
  // Both texts are stored with their terminating zero, because the comparisons below run strcmp
  // directly on the stored bytes.
  static const uint8_t kZero = 0;
  groupAddress_.append(groupAddress, uint32_t(std::strlen(groupAddress)));
  groupAddress_.append(&kZero, 1);
  peerId_.append(peerId, uint32_t(std::strlen(peerId)));
  peerId_.append(&kZero, 1);
}

// Only the ring address is the key; the peer ID plays no part. A probe made with an empty peer ID
// therefore still finds the record of that address.
bool NeighbourRecord::less(const void* a, const void* b) {
  return std::strcmp(static_cast<const NeighbourRecord*>(a)->groupAddress(),
                     static_cast<const NeighbourRecord*>(b)->groupAddress()) < 0;
}

bool NeighbourRecord::equal(const void* a, const void* b) {
  return std::strcmp(static_cast<const NeighbourRecord*>(a)->groupAddress(),
                     static_cast<const NeighbourRecord*>(b)->groupAddress()) == 0;
}

// --- CoreOverlayDelegate ---

void CoreOverlayDelegate::onNeighborConnected(GroupOverlay*, void* context, const Uint256& ringAddress,
                                              RefObject* peerIdentity) {
  if (JoinedGroup* g = groupOf(context)) g->onNeighborConnected(ringAddress, peerIdentity);
}
void CoreOverlayDelegate::onNeighborDisconnected(GroupOverlay*, void* context, const Uint256& ringAddress,
                                                 RefObject* peerIdentity) {
  if (JoinedGroup* g = groupOf(context)) g->onNeighborDisconnected(ringAddress, peerIdentity);
}
void CoreOverlayDelegate::onCoverageChanged(GroupOverlay*, void* context) {
  if (JoinedGroup* g = groupOf(context)) g->onCoverageChanged();
}
void CoreOverlayDelegate::onRoutedMessage(GroupOverlay*, void* context, const Uint256& address, bool local,
                                          const uint8_t* bytes, uint32_t length) {
  if (JoinedGroup* g = groupOf(context)) g->onRoutedMessage(address, local, bytes, length);
}
bool CoreOverlayDelegate::shouldFetchObject(GroupOverlay*, void* context, uint64_t index) {
  JoinedGroup* g = groupOf(context);
  // Without a group the answer is yes, the same answer JoinedGroup::shouldFetchObject gives.
  return g ? g->shouldFetchObject(index) : true;
}
void CoreOverlayDelegate::onFetchFailed(GroupOverlay*, void* context, uint64_t index) {
  if (JoinedGroup* g = groupOf(context)) g->onFetchFailed(index);
}
void CoreOverlayDelegate::onObjectRequested(GroupOverlay* overlay, void* context, uint64_t index,
                                            int32_t requestId) {
  if (JoinedGroup* g = groupOf(context)) {
    g->onObjectRequested(index, requestId);
  } else {
    // With no group to ask, the base class's own handling takes the request, so it does not go
    // unhandled here.
    OverlayDelegate::onObjectRequested(overlay, context, index, requestId);
  }
}
bool CoreOverlayDelegate::onObjectReceived(GroupOverlay*, void* context, uint64_t index, const uint8_t* bytes,
                                           uint32_t length) {
  JoinedGroup* g = groupOf(context);
  return g ? g->onObjectReceived(index, bytes, length) : true;
}
void CoreOverlayDelegate::onStreamFound(GroupOverlay* overlay, void* context, MulticastStream* stream) {
  if (JoinedGroup* g = groupOf(context)) {
    g->onStreamFound(stream);
  } else {
    OverlayDelegate::onStreamFound(overlay, context, stream);
  }
}
void CoreOverlayDelegate::onStreamMessage(MulticastStream* stream, void* streamContext, const uint8_t* bytes,
                                          uint32_t length, uint64_t fragment, uint32_t fragmentCount) {
  // Stream events carry the player set as context, not the group, so the group is reached through
  // the stream's overlay. A null context means the group has already let go of the stream
  // (onStreamClosed clears it), and the event is dropped.
  if (!stream || !streamContext || !stream->overlay()) return;
  if (JoinedGroup* g = groupOf(stream->overlay()->delegateContext())) {
    g->onStreamMessage(stream, handleSetOf(streamContext), bytes, length, fragment, fragmentCount);
  }
}
void CoreOverlayDelegate::onStreamStateChanged(MulticastStream* stream, void* streamContext, int32_t) {
  // An ended stream delivers nothing more: its players go back to waiting.
  if (!stream || !streamContext || !stream->overlay()) return;
  if (JoinedGroup* g = groupOf(stream->overlay()->delegateContext())) {
    // This runs the full teardown, which clears the stream's context. A later onStreamClosed event
    // for the same stream then stops at the context check, so the stream is not counted down
    // twice.
    g->onStreamClosed(stream, handleSetOf(streamContext), g->isClosing());
  }
}
void CoreOverlayDelegate::onFragmentReceived(MulticastStream* stream, void* streamContext, uint64_t fragment) {
  if (!stream || !streamContext || !stream->overlay()) return;
  if (JoinedGroup* g = groupOf(stream->overlay()->delegateContext())) {
    g->onFragmentReceived(stream, handleSetOf(streamContext), fragment);
  }
}
// The player set is not needed here, so unlike the other stream events this one does not depend on
// the stream having a context.
void CoreOverlayDelegate::onFragmentMissing(MulticastStream* stream, void*, uint64_t fragment) {
  if (!stream || !stream->overlay()) return;
  if (JoinedGroup* g = groupOf(stream->overlay()->delegateContext())) g->onFragmentRequestedFromServer(stream, fragment);
}
void CoreOverlayDelegate::onStreamClosed(MulticastStream* stream, void* streamContext) {
  if (!stream || !streamContext || !stream->overlay()) return;
  if (JoinedGroup* g = groupOf(stream->overlay()->delegateContext())) {
    g->onStreamClosed(stream, handleSetOf(streamContext), g->isClosing());
  }
}
bool CoreOverlayDelegate::onPostReceived(GroupOverlay*, void* context, const uint8_t* bytes, uint32_t length) {
  JoinedGroup* g = groupOf(context);
  // Without a group a post is refused, whereas objects in the same situation are accepted.
  return g && g->onPostReceived(bytes, length);
}

// --- CoreFlowDelegate ---

void CoreFlowDelegate::onFlowOpened(RecvFlow* flow, void*) { group_->onFlowOpened(flow); }
// The group is used without a null check, since this delegate is a member of the group and was
// built with its address.
void CoreFlowDelegate::onFlowMessage(RecvFlow* flow, void*, const uint8_t* data, uint32_t length, uint64_t,
                                     uint32_t) {
  group_->onFlowMessage(flow, data, length);
}
void CoreFlowDelegate::onFlowClosed(RecvFlow* flow, void*, bool) { group_->onFlowClosed(flow); }
void CoreFlowDelegate::onFlowFailed(SendFlow* flow, void*, uint64_t) { group_->onFlowFailed(flow); }

// --- JoinedGroup ---

JoinedGroup::JoinedGroup(ByteBuffer* groupKey, const char* specifier, uint32_t properLength, GroupOverlay* overlay,
                         GroupManager* manager, int64_t version, uint8_t flags)
    : groupKey_(retained(groupKey)),
      overlay_(retained(overlay)),
      manager_(retained(manager)),
      flowDelegate_(this),
      version_(version),
      preannounced_(retainRef, releaseRef),
      handles_(pointerLess, pointerEqual, retainRef, releaseRef),
      waitingHandles_(pointerLess, pointerEqual, retainRef, releaseRef),
      dataFlows_(pointerLess, pointerEqual, retainRef, releaseRef),
      streamsByName_(bufferHashLess, bufferEqual),
      streamHandles_(pointerLess, pointerEqual),
      streamLinks_(pointerLess, pointerEqual),
      streamStats_(pointerLess, pointerEqual),
      multicastAddresses_(joinedAddressLess, joinedAddressEqual, retainRef, releaseRef),
      neighbours_(NeighbourRecord::less, NeighbourRecord::equal, retainRef, releaseRef),
      flags_(uint8_t(flags & ~kClosing)) {
  // The zero is appended even when no specifier was given, so the stored text can be read as a C
  // string in either case. The coverage texts are filled last because they are read from the
  // overlay, which the initializer list has already set.
  static const uint8_t kZero = 0;
  if (specifier) specifierProper_.append(specifier, properLength);
  specifierProper_.append(&kZero, 1);
  updateCoverage();
}

JoinedGroup::~JoinedGroup() {
  // Each timer is cancelled before the reference is dropped, because its callback works on this
  // object and must not run once the object is gone.
  if (preannounceTimer_) preannounceTimer_->cancel();
  releaseAndClear(preannounceTimer_);
  if (lanTimer_) lanTimer_->cancel();
  releaseAndClear(lanTimer_);
  releaseAndClear(serverChannelOut_);
  releaseAndClear(serverChannelIn_);
  releaseAndClear(overlay_);
  releaseAndClear(manager_);
  releaseAndClear(groupKey_);
}

// Calls fn for the handles that were members at the start and are still open when their turn
// comes. The snapshot holds references, so fn may add or remove handles: one closed by an earlier
// call is skipped, one added meanwhile is not visited. The group itself is not retained here; that
// is up to the caller.
template <typename Fn>
void JoinedGroup::forEachHandle(Fn fn) {
  ObjectList snapshot(retainRef, releaseRef);
  handles_.toList(&snapshot);
  for (int32_t h = snapshot.next(0); h > 0; h = snapshot.next(h)) {
    auto* handle = static_cast<GroupHandle*>(snapshot.itemAt(h));
    if (handle->isOpen()) fn(handle);
  }
}

void JoinedGroup::close() {
  // The flag is set before anything is torn down, so a callback that leads back here returns at
  // once, and addHandle, openServerChannel and onStreamFound refuse new work during the teardown.
  if (flags_ & kClosing) return;
  flags_ |= kClosing;
  // Held until the end because closing handles or forgetGroup may drop the last outside reference
  // while members are still being used.
  retain();
  if (overlay_) overlay_->shutdown();
  closeServerChannel();
  // Every known stream ends for its players.
  ObjectList streams(retainRef, releaseRef);
  // The keys are collected first, since onStreamClosed removes entries from this very map and the
  // map must not change under its own iteration.
  streamHandles_.forEach(
      [](RefObject* key, RefObject*, void* user) {
        static_cast<ObjectList*>(user)->append(key);
        return true;
      },
      &streams);
  for (int32_t h = streams.next(0); h > 0; h = streams.next(h)) {
    auto* stream = static_cast<MulticastStream*>(streams.itemAt(h));
    // The set is looked up again for each stream: a callback from an earlier one may already have
    // closed this stream, and then there is nothing left to do.
    auto* set = static_cast<SortedSet*>(streamHandles_.get(stream));
    if (set) onStreamClosed(stream, set, true);
  }
  streamsByName_.clear();
  streamHandles_.clear();
  ObjectList handles(retainRef, releaseRef);
  // Closing a handle may lead back into removeHandle, which edits handles_, so a copy is walked.
  // The closing flag keeps the emptied set from starting a second close.
  handles_.toList(&handles);
  for (int32_t h = handles.next(0); h > 0; h = handles.next(h)) static_cast<GroupHandle*>(handles.itemAt(h))->close();
  handles_.clear();
  ObjectList flows(retainRef, releaseRef);
  dataFlows_.toList(&flows);
  for (int32_t h = flows.next(0); h > 0; h = flows.next(h)) static_cast<Flow*>(flows.itemAt(h))->close();
  dataFlows_.clear();
  ObjectList entries(retainRef, releaseRef);
  multicastAddresses_.toList(&entries);
  for (int32_t h = entries.next(0); h > 0; h = entries.next(h)) {
    // Sockets are closed through the manager while the entries still exist; the set is cleared
    // only afterwards.
    if (manager_) manager_->closeMulticastSocket(static_cast<MulticastAddressEntry*>(entries.itemAt(h)));
  }
  multicastAddresses_.clear();
  ObjectList links(retainRef, releaseRef);
  // Links of streams closed above were already taken out by onStreamClosed, so this covers the
  // ones that remain.
  streamLinks_.forEach(
      [](RefObject*, RefObject* value, void* user) {
        static_cast<ObjectList*>(user)->append(value);
        return true;
      },
      &links);
  for (int32_t h = links.next(0); h > 0; h = links.next(h)) static_cast<MulticastServerLink*>(links.itemAt(h))->close();
  streamLinks_.clear();
  streamStats_.clear();
  waitingHandles_.clear();
  if (preannounceTimer_) preannounceTimer_->cancel();
  releaseAndClear(preannounceTimer_);
  if (manager_) manager_->forgetGroup(groupKey_, this);
  if (lanTimer_) lanTimer_->cancel();
  releaseAndClear(lanTimer_);
  release();
}

// The members are set to null before close() is called. If closing reports back through
// onFlowClosed or onFlowFailed, the flow no longer matches the member and its reference is not
// released a second time.
void JoinedGroup::closeServerChannel() {
  if (SendFlow* out = serverChannelOut_) {
    serverChannelOut_ = nullptr;
    out->close();
    out->release();
  }
  if (RecvFlow* in = serverChannelIn_) {
    serverChannelIn_ = nullptr;
    in->close();
    in->release();
  }
}

bool JoinedGroup::addHandle(GroupHandle* handle) {
  if (!handle || isClosing()) return false;
  return handles_.insert(handle);
}

// The group lives as long as it has handles: taking out the last one closes it. The extra
// reference keeps the group valid through that close, which may drop the others.
void JoinedGroup::removeHandle(GroupHandle* handle) {
  if (!handle) return;
  retain();
  handles_.removeKey(handle);
  waitingHandles_.removeKey(handle);
  if (handles_.count() == 0 && !isClosing()) close();
  release();
}

bool JoinedGroup::addMember(const uint8_t* peerId, uint32_t length, int32_t kind) {
  if (!manager_ || !overlay_ || !peerId || !length) return false;
  // Named to itself, the overlay would only try to neighbour itself.
  if (manager_->ownPeerId().equalsBytes(peerId, length)) return false;
  NetAddress server;
  if (!manager_->serverAddress(&server)) return false;
  EndpointDiscriminator discriminator;
  if (!discriminator.setPeerId(peerId, length)) return false;
  // The server's address is the only candidate given to the overlay for the new member.
  const NetAddress* candidates[] = {&server};
  return overlay_->addMember(&discriminator, candidates, 1, kind);
}

// Opens the send side of the control channel and writes the hello. It fails while a channel is
// already open; once onFlowFailed has cleared the member, it can be called again.
bool JoinedGroup::openServerChannel(const uint8_t groupId[32], Flow* serverFlow) {
  if (serverChannelOut_ || !serverFlow || !groupId || !manager_ || isClosing()) return false;
  FlowMetadata metadata;
  if (!metadata.setKind(FlowMetadata::kGroupControl)) return false;
  ByteBuffer message;
  // The hello is one byte followed by an option holding the group ID. With the one-byte length and
  // type of a VLU option that makes 1 + 1 + 1 + 32 = 35 bytes.
  if (!message.append(&kServerChannelHello, 1) ||
      !appendVluOption(kServerChannelGroupIdOption, groupId, 32, &message)) {
    return false;
  }
  SessionManager* sessions = manager_->sessionManager();
  SendFlow* flow = sessions->openFlowOnSession(serverFlow, &metadata, kServerChannelCapacity,
                                               kServerChannelPriority, nullptr);
  if (!flow) return false;
  // The server flow is the receive flow that answered ours; a send flow
  // given instead is used only for its session.
  auto* answered = dynamic_cast<RecvFlow*>(serverFlow);
  // The cast gives null for a send flow, in which case no association is set and that alone does
  // not count as a failure.
  bool ok = (!answered || flow->setReturnAssociation(answered));
  if (ok) {
    flow->setKind(kJoinedFlowGroupControl);
    ok = flow->setEventSink(&flowDelegate_) && flow->write(message.data(), message.length(), nullptr);
  }
  if (!ok) {
    // The reference from openFlowOnSession belongs to this method until it is stored in
    // serverChannelOut_, so a failed set-up has to close and release the flow here.
    flow->close();
    flow->release();
    return false;
  }
  serverChannelOut_ = flow;
  return true;
}

// Copies the stream names and leaves the subscribing to a timer, so no subscription is made inside
// this call. Several calls before the timer fires add to the same list and share one timer.
void JoinedGroup::setPreannounced(const SortedSet* announcements) {
  if (!announcements || announcements->count() == 0 || isClosing() || !overlay_) return;
  ObjectList list(retainRef, releaseRef);
  announcements->toList(&list);
  for (int32_t h = list.next(0); h > 0; h = list.next(h)) {
    auto* source = static_cast<ByteBuffer*>(list.itemAt(h));
    // The list keeps its own reference to the copy, so the one from new is given up right after
    // the append.
    auto* copy = new ByteBuffer(source->data(), source->length());
    preannounced_.append(copy);
    copy->release();
  }
  if (!preannounceTimer_) {
    preannounceTimer_ = overlay_->manager()->addTimer(0, 0, onPreannounceTimer, this, false);
    retainRef(preannounceTimer_);
  }
}

void JoinedGroup::onPreannounceTimer(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* group = static_cast<JoinedGroup*>(target);
  // A timer that is no longer the current one is ignored. The member is cleared before the work
  // starts, so setPreannounced can set up a fresh timer if it is called during the run.
  if (group->preannounceTimer_ != timer) return;
  releaseAndClear(group->preannounceTimer_);
  group->runPreannounced();
}

void JoinedGroup::runPreannounced() {
  retain();
  while (!preannounced_.isEmpty()) {
    // The entry is retained before removal, because the list drops its own reference. Taking it
    // out before subscribing also means a callback cannot cause the same entry to be subscribed
    // twice.
    auto* announcement = static_cast<ByteBuffer*>(retainRef(preannounced_.first()));
    preannounced_.removeFirst();
    // If the group closes midway, the remaining entries are still removed and released but no
    // longer subscribed.
    if (!isClosing() && overlay_) {
      // A subscribed stream never ends for silence.
      void* found = overlay_->subscribeStream(announcement->data(), announcement->length());
      if (found) static_cast<MulticastSubscriber*>(found)->setInactivityTimeout(0);
    }
    announcement->release();
  }
  release();
}

// Brings one handle up to date with what the others were told earlier: first the known neighbours,
// then the stream names. Whether the handle is open is tested before each notice, as the listener
// may close it in response to the previous one.
void JoinedGroup::announceTo(GroupHandle* handle) {
  if (!handle) return;
  ObjectList records(retainRef, releaseRef);
  neighbours_.toList(&records);
  for (int32_t h = records.next(0); h > 0 && handle->isOpen(); h = records.next(h)) {
    auto* record = static_cast<NeighbourRecord*>(records.itemAt(h));
    handle->listener()->onNeighborConnect(handle, handle->handlerContext(), record->groupAddress(),
                                          record->peerId());
  }
  ObjectList names(retainRef, releaseRef);
  streamsByName_.forEach(
      [](RefObject* key, RefObject*, void* user) {
        static_cast<ObjectList*>(user)->append(key);
        return true;
      },
      &names);
  for (int32_t h = names.next(0); h > 0 && handle->isOpen(); h = names.next(h)) {
    auto* name = static_cast<ByteBuffer*>(names.itemAt(h));
    handle->listener()->onStreamPublishNotify(handle, handle->handlerContext(),
                                              reinterpret_cast<const char*>(name->data()));
  }
}

void JoinedGroup::updateCoverage() {
  if (!overlay_) return;
  ringAddressText(overlay_->coverageFrom(), coverageFrom_);
  ringAddressText(overlay_->coverageTo(), coverageTo_);
}

uint32_t JoinedGroup::random32() {
  uint8_t bytes[4] = {};
  if (overlay_) overlay_->manager()->cryptoAdapter()->randomBytes(bytes, 4);
  // The first byte is the most significant: 01 02 03 04 gives 0x01020304. Without an overlay the
  // bytes stay zero and so does the result.
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// --- Overlay events ---

void JoinedGroup::onNeighborConnected(const Uint256& ringAddress, RefObject* peerIdentity) {
  char address[65];
  char peerId[65];
  ringAddressText(ringAddress, address);
  // The result is not checked: a neighbour without a usable certificate is still recorded and
  // announced, with an empty peer ID.
  peerIdTextOf(peerIdentity, peerId);
  auto* record = new NeighbourRecord(address, peerId);
  // Recorded before the handles are told, so an announceTo made from one of their callbacks
  // already includes this neighbour.
  neighbours_.insert(record);
  record->release();
  retain();
  forEachHandle([&](GroupHandle* h) { h->notifyNeighborConnect(address, peerId); });
  release();
}

void JoinedGroup::onNeighborDisconnected(const Uint256& ringAddress, RefObject* peerIdentity) {
  char address[65];
  char peerId[65];
  ringAddressText(ringAddress, address);
  peerIdTextOf(peerIdentity, peerId);
  // The probe matches by ring address alone, so the record made at connect time is found whatever
  // peer ID this event supplies.
  NeighbourRecord probe(address, peerId);
  auto* known = static_cast<NeighbourRecord*>(neighbours_.find(&probe));
  if (known && !peerId[0]) std::memcpy(peerId, known->peerId(), 65);
  neighbours_.removeKey(&probe);
  retain();
  forEachHandle([&](GroupHandle* h) { h->notifyNeighborDisconnect(address, peerId); });
  release();
}

void JoinedGroup::onCoverageChanged() {
  // The texts are refreshed before the notice goes out, so a listener that reads the coverage sees
  // the new range.
  updateCoverage();
  retain();
  forEachHandle([&](GroupHandle* h) { h->listener()->onLocalCoverageNotify(h, h->handlerContext()); });
  release();
}

void JoinedGroup::onRoutedMessage(const Uint256& address, bool local, const uint8_t* bytes, uint32_t length) {
  if (!(flags_ & kRouting)) return;
  char text[65];
  ringAddressText(address, text);
  retain();
  forEachHandle([&](GroupHandle* h) {
    h->listener()->onSendToNotify(h, h->handlerContext(), text, local, bytes, length);
  });
  release();
}

// The length does not keep a post from the handles; it only decides the answer. A post of exactly
// kMaxPostLength bytes is delivered and answered with false.
bool JoinedGroup::onPostReceived(const uint8_t* bytes, uint32_t length) {
  if (!(flags_ & kPosting)) return false;
  retain();
  forEachHandle([&](GroupHandle* h) { h->listener()->onPostingNotify(h, h->handlerContext(), bytes, length); });
  release();
  return length < kMaxPostLength;
}

// The handles are only informed; they have no say, as the answer is yes in every case.
bool JoinedGroup::shouldFetchObject(uint64_t index) {
  retain();
  forEachHandle([&](GroupHandle* h) { h->listener()->onFetchSendNotify(h, h->handlerContext(), index); });
  release();
  return true;
}

void JoinedGroup::onFetchFailed(uint64_t index) {
  retain();
  forEachHandle([&](GroupHandle* h) { h->listener()->onFetchFailed(h, h->handlerContext(), index); });
  release();
}

// Each open handle gets the request under the same request ID, so more than one of them may see
// it.
void JoinedGroup::onObjectRequested(uint64_t index, int32_t requestId) {
  retain();
  forEachHandle([&](GroupHandle* h) {
    h->listener()->onReplicationRequest(h, h->handlerContext(), index, requestId);
  });
  release();
}

bool JoinedGroup::onObjectReceived(uint64_t index, const uint8_t* bytes, uint32_t length) {
  retain();
  forEachHandle([&](GroupHandle* h) { h->listener()->onFetchResult(h, h->handlerContext(), index, bytes, length); });
  release();
  return true;
}

// The returned pointer lies inside scratch and is valid only until scratch is changed or
// destroyed. Publisher streams and empty descriptors have no name and give null.
const char* JoinedGroup::streamName(const MulticastStream* stream, ByteBuffer* scratch) {
  if (!stream || stream->isPublisher() || !scratch) return nullptr;
  auto* descriptor = static_cast<ByteBuffer*>(static_cast<const MulticastSubscriber*>(stream)->descriptor());
  if (!descriptor || descriptor->isEmpty()) return nullptr;
  static const uint8_t kZero = 0;
  scratch->setLength(0);
  if (!scratch->append(descriptor->data(), descriptor->length()) || !scratch->append(&kZero, 1)) return nullptr;
  // A name with a zero inside is cut there.
  return reinterpret_cast<const char*>(scratch->data());
}

StreamTrafficCounter* JoinedGroup::trafficCounter(const MulticastStream* stream) const {
  return stream ? static_cast<StreamTrafficCounter*>(streamStats_.get(stream)) : nullptr;
}

// A stream counts as known exactly while it has a player set in streamHandles_. Messages and
// closing events for other streams are ignored on that basis.
bool JoinedGroup::knowsStream(MulticastStream* stream) const { return streamHandles_.get(stream) != nullptr; }

void JoinedGroup::onStreamFound(MulticastStream* stream) {
  if (!stream || stream->isPublisher()) return;
  auto* subscriber = static_cast<MulticastSubscriber*>(stream);
  ByteBuffer scratch;
  const char* name = streamName(stream, &scratch);
  // A stream the group cannot use is stopped rather than left alone: one without a name, one found
  // while multicast is off, or one found during closing.
  if (!name || !(flags_ & kMulticast) || isClosing()) {
    subscriber->stop();
    return;
  }
  // The key includes the terminating zero, so "cam" is a key of 4 bytes. onStreamClosed has to
  // build it the same way to find the entry again.
  ByteBuffer key(name, uint32_t(std::strlen(name) + 1));
  auto* streams = static_cast<SortedSet*>(streamsByName_.get(&key));
  if (!streams) {
    auto* made = new UniqueSortedSet(pointerLess, pointerEqual, retainRef, releaseRef);
    // The stack key serves only for lookups; the dictionary needs a heap copy that can outlive
    // this call. Note the argument order of set(): value first, then key.
    auto* heldKey = new ByteBuffer(key.data(), key.length());
    bool entered = streamsByName_.set(made, heldKey);
    heldKey->release();
    made->release();
    if (!entered) {
      subscriber->stop();
      return;
    }
    // The creating reference was released above, so the set is fetched back as a pointer borrowed
    // from the dictionary.
    streams = static_cast<SortedSet*>(streamsByName_.get(&key));
  }
  // Taken before the insert below. A second stream with the same name finds the set non-empty, and
  // the handles do not get another publish notice.
  bool nameIsNew = streams->count() == 0;
  if (!streams->contains(stream)) {
    streams->insert(stream);
    auto* players = new UniqueSortedSet(pointerLess, pointerEqual, retainRef, releaseRef);
    // The player set is entered before start(), so a message delivered as soon as the stream
    // starts already finds it known. The same set becomes the stream's context.
    streamHandles_.set(players, stream);
    players->release();
    subscriber->start(players, 0);
    // Matched by the decrement in onStreamClosed, which the known-stream test lets through once
    // per stream.
    streamCount_ += 1;
    auto* counter = new StreamTrafficCounter(overlay_->nowMs());
    streamStats_.set(counter, stream);
    counter->release();
  }
  if (stream->isActive() && nameIsNew && !isClosing()) {
    retain();
    forEachHandle([&](GroupHandle* h) { h->notifyStreamPublish(name); });
    release();
  }
}

void JoinedGroup::onStreamMessage(MulticastStream* stream, SortedSet* handles, const uint8_t* bytes,
                                  uint32_t length, uint64_t firstFragment, uint32_t fragmentCount) {
  if (!stream || !handles || !knowsStream(stream)) return;
  if (MulticastServerLink* link = serverLink(stream)) {
    // The first argument is the last fragment of the message: starting at 10 with 3 fragments
    // gives 12. A count of 0 leaves it at 10 instead of wrapping below.
    link->noteDelivered(firstFragment + (fragmentCount ? fragmentCount - 1 : 0), fragmentCount, length);
  }
  retain();
  ByteBuffer scratch;
  if (const char* name = streamName(stream, &scratch)) {
    // Waiting handles are offered the stream when a message arrives, not when the stream is found.
    // One that accepts moves from the waiting set to the stream's players.
    ObjectList waiting(retainRef, releaseRef);
    waitingHandles_.toList(&waiting);
    for (int32_t h = waiting.next(0); h > 0; h = waiting.next(h)) {
      auto* handle = static_cast<GroupHandle*>(waiting.itemAt(h));
      if (handle->attachStream(stream, name)) {
        waitingHandles_.removeKey(handle);
        handles->insert(handle);
      }
    }
  }
  // Copied only after the waiting handles were offered the stream, so a handle attached just now
  // also receives this message.
  ObjectList players(retainRef, releaseRef);
  handles->toList(&players);
  for (int32_t h = players.next(0); h > 0; h = players.next(h)) {
    static_cast<GroupHandle*>(players.itemAt(h))->onStreamMessage(stream, bytes, length, firstFragment,
                                                                  fragmentCount);
  }
  release();
}

void JoinedGroup::onStreamClosed(MulticastStream* stream, SortedSet* handles, bool closing) {
  // Repeated calls stop here, because the stream is removed from streamHandles_ further down.
  if (!stream || !knowsStream(stream)) return;
  retain();
  // The stream is still used after the maps have let go of it, so it is held until the end of the
  // method.
  stream->retain();
  streamCount_ -= 1;
  // The server's flows of the stream end with it.
  if (MulticastServerLink* link = serverLink(stream)) {
    // The link leaves the map before it is closed, so nothing called from close() can find it
    // there; the extra reference keeps it valid after the map's is gone.
    link->retain();
    streamLinks_.remove(stream);
    link->close();
    link->release();
  }
  streamStats_.remove(stream);
  ByteBuffer scratch;
  const char* name = streamName(stream, &scratch);
  ByteBuffer key;
  if (name) key.append(name, uint32_t(std::strlen(name) + 1));
  auto* streams = name ? static_cast<SortedSet*>(streamsByName_.get(&key)) : nullptr;
  if (streams) streams->removeKey(stream);
  if (handles) {
    // Detaching may make a handle call returnToWaiting, which removes it from this same set, so a
    // copy is walked.
    ObjectList players(retainRef, releaseRef);
    handles->toList(&players);
    for (int32_t h = players.next(0); h > 0; h = players.next(h)) {
      static_cast<GroupHandle*>(players.itemAt(h))->detachStream(stream);
    }
    handles->clear();
  }
  // The context points to the player set, and removing the map entry next may free that set.
  // Clearing it first leaves the stream without a stale pointer, and later events stop in the
  // delegate.
  stream->setContext(nullptr);
  streamHandles_.remove(stream);
  // With the last stream of a name gone the entry goes too, so the next stream of that name counts
  // as new. The handles hear of it only if the group is staying open. The name itself lives in
  // scratch and outlasts the removed key.
  if (streams && streams->count() == 0) {
    streamsByName_.remove(&key);
    if (!closing && !isClosing()) {
      forEachHandle([&](GroupHandle* h) { h->notifyStreamUnpublish(name); });
    }
  }
  stream->release();
  release();
}

// Goes only to handles already playing the stream; unlike a message, a fragment does not bring in
// waiting handles.
void JoinedGroup::onFragmentReceived(MulticastStream* stream, SortedSet* handles, uint64_t fragment) {
  if (!stream || !handles) return;
  retain();
  ObjectList players(retainRef, releaseRef);
  handles->toList(&players);
  for (int32_t h = players.next(0); h > 0; h = players.next(h)) {
    static_cast<GroupHandle*>(players.itemAt(h))->onStreamFragment(stream, fragment);
  }
  release();
}

void JoinedGroup::addWaitingHandle(GroupHandle* handle) {
  // Only current members may wait. A handle that has been removed from the group would otherwise
  // stay in the waiting set and be offered streams.
  if (handle && !isClosing() && handles_.contains(handle)) waitingHandles_.insert(handle);
}

// Takes the handle off both the waiting set and the stream's players but leaves it a member of the
// group. It gets no further streams until addWaitingHandle is called for it.
void JoinedGroup::detachHandle(GroupHandle* handle, MulticastStream* stream) {
  if (!handle) return;
  waitingHandles_.removeKey(handle);
  if (auto* players = stream ? static_cast<SortedSet*>(streamHandles_.get(stream)) : nullptr) {
    players->removeKey(handle);
  }
}

// Unlike detachHandle, this puts an open handle back in the waiting set, so the next message of a
// stream can attach it again.
void JoinedGroup::returnToWaiting(GroupHandle* handle, MulticastStream* stream) {
  if (!handle) return;
  if (auto* players = stream ? static_cast<SortedSet*>(streamHandles_.get(stream)) : nullptr) {
    players->removeKey(handle);
  }
  if (handle->isOpen()) addWaitingHandle(handle);
}

// --- The group's flows to and from the server ---

void JoinedGroup::onFlowOpened(RecvFlow* flow) {
  if (!flow || isClosing() || !flow->metadata()) return;
  int32_t kind = flow->metadata()->kind();
  // The kind is copied onto the flow because onFlowMessage and onFlowClosed later choose their
  // path by the flow's kind, not by its metadata.
  if (kind > 0) flow->setKind(uint64_t(kind));
  if (kind == FlowMetadata::kGroupControl) {
    // One incoming control channel at a time: a further one is not accepted while the first is
    // held.
    if (serverChannelIn_) return;
    if (flow->accept(kServerChannelReceiveCapacity, &flowDelegate_, kReceiveInOrder)) {
      serverChannelIn_ = retained(flow);
    }
  } else if (kind == FlowMetadata::kMulticastData) {
    // Accepted data flows are kept in the set so that close() can close them along with the group.
    if (flow->accept(kServerChannelReceiveCapacity, &flowDelegate_, kReceiveInOrder)) dataFlows_.insert(flow);
  }
}

void JoinedGroup::onFlowMessage(RecvFlow* flow, const uint8_t* bytes, uint32_t length) {
  // Relay data is passed on before the closing test below, so that test does not apply to it.
  if (flow && flow->kind() == kJoinedFlowRelayData) {
    onRelayDataMessage(flow, bytes, length);
    return;
  }
  if (!flow || isClosing() || flow->kind() != kJoinedFlowGroupControl) return;
  ServerChannelMessage message;
  if (!parseServerChannelMessage(bytes, length, &message)) return;
  // Both known types add the named peer and differ only in the member kind; a message of another
  // type has no effect.
  if (message.type == kServerIntroducesMember) {
    addMember(message.peerId, kServerChannelPeerIdLength, GroupOverlay::kMemberPlain);
  } else if (message.type == kServerIntroducesHint) {
    addMember(message.peerId, kServerChannelPeerIdLength, GroupOverlay::kMemberHint);
  }
}

void JoinedGroup::onFlowClosed(RecvFlow* flow) {
  if (!flow) return;
  // Dropping the reference also frees the slot, so onFlowOpened can accept a new control flow from
  // the server.
  if (flow == serverChannelIn_) releaseAndClear(serverChannelIn_);
  if (flow->kind() == kJoinedFlowRelayData) onRelayDataClosed(flow);
}

void JoinedGroup::onFlowFailed(SendFlow* flow) {
  // The relay test reads the flow's kind, so it comes before the line that may drop the group's
  // reference to the flow.
  if (flow && flow->kind() == kJoinedFlowRelayControl) onRelayControlFailed(flow);
  if (flow && flow == serverChannelOut_) releaseAndClear(serverChannelOut_);
}

}  // namespace qz::net::rtmfp
