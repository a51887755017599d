/*
 * Gives one user of a joined group its own permissions, stream settings and listener, and passes
 * its requests to the group's overlay. A handle publishes or plays at most one stream, and
 * starting either ends the other. Playing only records a name and queues the handle with the
 * group; attachStream later accepts a stream of that name, whose messages then go to the listener,
 * and a detached or silent stream sends the handle back to waiting. Listener calls may close the
 * handle or change its stream, so the state is checked again after them.
 */
#include "net/rtmfp/group/GroupHandle.h"

#include <cstring>

#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/Sha256.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/JoinedGroup.h"
#include "net/rtmfp/group/MulticastPublisher.h"

namespace qz::net::rtmfp {

namespace {

/// A play stream silent this much longer than its window lets its handle go.
constexpr uint32_t kPlaySilenceMarginMs = 5000;
constexpr uint32_t kPublishInactivityMs = 300000;
constexpr uint32_t kPublishKeepaliveMs = 60000;

// The value 0 to 15 of a hexadecimal digit in either case, so 'b' and 'B' both give 11; -1 marks
// any other character.
int ringTextDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool playNameMatches(const ByteBuffer* asked, const char* name) {
  if (!asked || !name) return false;
  // Comparing as C strings depends on the stored name carrying its terminator, which playStream
  // includes when it copies the name.
  return std::strcmp(reinterpret_cast<const char*>(asked->data()), name) == 0;
}

}  // namespace

// --- Listener defaults ---

void GroupHandleListener::onNeighborConnect(GroupHandle*, void*, const char*, const char*) {}
void GroupHandleListener::onNeighborDisconnect(GroupHandle*, void*, const char*, const char*) {}
void GroupHandleListener::onLocalCoverageNotify(GroupHandle*, void*) {}
void GroupHandleListener::onStreamPublishNotify(GroupHandle*, void*, const char*) {}
void GroupHandleListener::onStreamUnpublishNotify(GroupHandle*, void*, const char*) {}
void GroupHandleListener::onMulticastMessage(GroupHandle*, void*, const uint8_t*, uint32_t, uint64_t, uint32_t) {}
void GroupHandleListener::onMulticastStreamEvent(GroupHandle*, void*, const uint8_t*, uint32_t, uint64_t,
                                                 uint32_t) {}
void GroupHandleListener::onFragmentReceived(GroupHandle*, void*, uint64_t) {}
void GroupHandleListener::onPostingNotify(GroupHandle*, void*, const uint8_t*, uint32_t) {}
void GroupHandleListener::onSendToNotify(GroupHandle*, void*, const char*, bool, const uint8_t*, uint32_t) {}
void GroupHandleListener::onFetchSendNotify(GroupHandle*, void*, uint64_t) {}
void GroupHandleListener::onFetchFailed(GroupHandle*, void*, uint64_t) {}
void GroupHandleListener::onReplicationRequest(GroupHandle*, void*, uint64_t, int32_t) {}
void GroupHandleListener::onFetchResult(GroupHandle*, void*, uint64_t, const uint8_t*, uint32_t) {}

bool parseRingAddressText(const char* text, Uint256* out) {
  if (!text || !out) return false;
  // Digits not given stay zero, so short text supplies the leading digits: "8" makes the first
  // byte 0x80, half way round the ring. Characters after the 64th are not looked at, and on a bad
  // digit the output keeps its old value.
  uint8_t bytes[32] = {};
  for (int i = 0; i < 64 && text[i]; ++i) {
    int v = ringTextDigit(text[i]);
    if (v < 0) return false;
    // Even positions fill the high half of a byte and odd ones the low half, so "a5" becomes 0xa5.
    bytes[i / 2] |= static_cast<uint8_t>(i % 2 ? v : v << 4);
  }
  out->fromBytes(bytes);
  return true;
}

// --- GroupHandle ---

GroupHandle::GroupHandle(JoinedGroup* group, void* handlerContext, GroupHandleListener* listener,
                         bool publishAllowed, bool postingAllowed, bool routing, bool objectReplication)
    : group_(retained(group)), handlerContext_(handlerContext), listener_(listener) {
  // The permissions become flag bits: publishing gates publishStream, posting gates post, routing
  // gates the two sends, and object replication gates the have, want and request calls. A refused
  // call returns false, or -2 from the sends.
  if (publishAllowed) flags_ |= kPublishAllowed;
  if (postingAllowed) flags_ |= kPostingAllowed;
  if (routing) flags_ |= kRouting;
  if (objectReplication) flags_ |= kObjectReplication;
}

GroupHandle::~GroupHandle() {
  // The timer calls back with this handle as its target, so it must be cancelled before the handle
  // goes.
  cancelPlayTimer();
  releaseAndClear(publishStream_);
  releaseAndClear(playStream_);
  releaseAndClear(playName_);
  releaseAndClear(group_);
}

// Null without a group, or when the group has no overlay, so callers test the result before using
// it.
GroupOverlay* GroupHandle::overlay() const { return group_ ? group_->overlay() : nullptr; }
GroupManager* GroupHandle::manager() const { return group_ ? group_->manager() : nullptr; }
const char* GroupHandle::playName() const {
  return playName_ ? reinterpret_cast<const char*>(playName_->data()) : nullptr;
}

void GroupHandle::close() {
  if (!isOpen()) return;
  // Cleared before the teardown, so a nested close returns at once and a callback arriving
  // meanwhile no longer reaches the listener. The calls below still do their cleanup on a handle
  // that is not open.
  flags_ &= ~kOpen;
  // Removing the handle from the group may drop the last reference to it, so one is held until the
  // end.
  retain();
  unpublishStream();
  playStream(nullptr);
  if (group_) group_->removeHandle(this);
  release();
}

bool GroupHandle::post(const uint8_t* bytes, uint32_t length, bool storeOnly) {
  if (!(flags_ & kPostingAllowed) || !overlay()) return false;
  return overlay()->post(bytes, length, storeOnly);
}

int32_t GroupHandle::sendToNearest(const uint8_t* bytes, uint32_t length, const char* address, const char* low,
                                   const char* high) {
  Uint256 target;
  Uint256 rangeStart;
  Uint256 rangeEnd;
  // Without a given range the whole ring applies, from zero to 2^256 - 1.
  rangeEnd.setMax();
  if (!parseRingAddressText(address, &target)) return -2;
  // A range needs both ends.
  if ((low == nullptr) != (high == nullptr)) return -2;
  if (low && (!parseRingAddressText(low, &rangeStart) || !parseRingAddressText(high, &rangeEnd))) return -2;
  if (!isOpen() || !(flags_ & kRouting) || !overlay()) return -2;
  return overlay()->sendToNearest(target, rangeStart, rangeEnd, bytes, length, 0);
}

int32_t GroupHandle::sendToNeighbor(const uint8_t* bytes, uint32_t length, int32_t mode) {
  if (!isOpen() || !(flags_ & kRouting) || !overlay()) return -2;
  // The modes form one contiguous range, so two comparisons refuse every unknown value. A mode
  // added outside these two ends would be refused here.
  if (mode < kNextIncreasing || mode > kAllNeighbors) return -2;
  return overlay()->sendToNeighbor(mode, bytes, length, 0);
}

bool GroupHandle::convertPeerIDToGroupAddress(const char* peerId, uint8_t out[32]) const {
  if (!peerId || !out) return false;
  EndpointDiscriminator discriminator;
  if (!discriminator.setPeerIdHex(peerId) || !discriminator.peerId()) return false;
  ByteBuffer encoded;
  if (!discriminator.encode(&encoded)) return false;
  // The ring address is the digest of the encoded discriminator; computed
  // here, it needs no session manager, which a closed handle may outlive.
  return sha256Digest(encoded.data(), encoded.length(), out);
}

const char* GroupHandle::coverageFrom() const { return group_ ? group_->coverageFromText() : ""; }
const char* GroupHandle::coverageTo() const { return group_ ? group_->coverageToText() : ""; }

// True says only that the handle was open, permitted and had an overlay; what the overlay makes of
// the range is not reported. The same holds for the three calls that follow.
bool GroupHandle::updateHaveObjects(uint64_t first, uint64_t last, bool add) {
  if (!isOpen() || !(flags_ & kObjectReplication) || !overlay()) return false;
  overlay()->setHaveObjects(first, last, add);
  return true;
}

bool GroupHandle::updateWantObjects(uint64_t first, uint64_t last, bool add) {
  if (!isOpen() || !(flags_ & kObjectReplication) || !overlay()) return false;
  overlay()->setWantObjects(first, last, add);
  return true;
}

bool GroupHandle::writeRequestedObject(int32_t requestId, const uint8_t* bytes, uint32_t length) {
  if (!isOpen() || !(flags_ & kObjectReplication) || !overlay()) return false;
  overlay()->writeRequestedObject(requestId, bytes, length);
  return true;
}

bool GroupHandle::denyRequestedObject(int32_t requestId) {
  if (!isOpen() || !(flags_ & kObjectReplication) || !overlay()) return false;
  overlay()->denyRequestedObject(requestId);
  return true;
}

bool GroupHandle::addMember(const char* peerId, int32_t kind) {
  // 64 hexadecimal characters stand for 32 bytes; text of any other length is refused before it is
  // converted.
  if (!peerId || std::strlen(peerId) != 64 || !group_) return false;
  ByteBuffer id;
  if (!id.appendHexText(peerId)) return false;
  return group_->addMember(id.data(), id.length(), kind);
}

// --- Multicast streams ---

bool GroupHandle::publishStream(const char* name) {
  // Both old streams end before the checks, so a refused publish still leaves the handle with no
  // stream.
  unpublishStream();
  playStream(nullptr);
  if (!isOpen() || !(flags_ & kPublishAllowed) || !name || !overlay()) return false;
  ByteBuffer descriptor(name, uint32_t(std::strlen(name)));
  MulticastStream* stream = overlay()->publishStream(&descriptor);
  if (!stream) return false;
  publishStream_ = stream;  // the overlay gave us its reference
  stream->setInactivityTimeout(kPublishInactivityMs);
  // This cast, like those in unpublishStream and sendStreamData, requires that publishStream_ only
  // ever holds a MulticastPublisher. The played stream is kept in a separate field and is not
  // cast.
  auto* publisher = static_cast<MulticastPublisher*>(stream);
  publisher->setKeepalive(kPublishKeepaliveMs, true);
  // The handle's stored settings go onto the stream before it is announced; attachStream works in
  // the opposite direction.
  applyParameters(stream);
  publisher->announcement();
  return true;
}

void GroupHandle::unpublishStream() {
  if (!publishStream_) return;
  MulticastStream* stream = publishStream_;
  // Cleared before end(), so a call that comes back into the handle finds nothing published and
  // cannot end the stream twice. The local pointer keeps the reference until end() has returned.
  publishStream_ = nullptr;
  static_cast<MulticastPublisher*>(stream)->end();
  stream->release();
}

bool GroupHandle::sendStreamData(const uint8_t* bytes, uint32_t length) {
  // Needs no test of the open flag, because close() unpublishes and so clears this pointer.
  if (!publishStream_) return false;
  return static_cast<MulticastPublisher*>(publishStream_)->publish(bytes, length);
}

// Stops whatever the handle publishes or plays, then waits for a stream called name. A null name
// only stops; it still returns true on an open handle of a multicast group.
bool GroupHandle::playStream(const char* name) {
  unpublishStream();
  cancelPlayTimer();
  if (playStream_) {
    // The group gets the stream pointer while the handle's reference still keeps it valid, so the
    // release comes after.
    if (group_) group_->detachHandle(this, playStream_);
    flags_ |= kPlayStartPending;
    releaseAndClear(playStream_);
  } else if (group_) {
    // Without a stream the handle may still be waiting under its previous name, so the group is
    // told with a null stream.
    group_->detachHandle(this, nullptr);
  }
  // Dropped before the early return below, so that attachStream refuses every stream until a new
  // name is set.
  releaseAndClear(playName_);
  if (!group_ || !(group_->flags() & JoinedGroup::kMulticast) || !isOpen()) return false;
  if (name) {
    // The extra byte stores the terminator, "abc" taking 4 bytes, because playName() and
    // playNameMatches read the buffer as a C string.
    playName_ = new ByteBuffer(name, uint32_t(std::strlen(name) + 1));
    group_->addWaitingHandle(this);
  }
  return true;
}

bool GroupHandle::attachStream(MulticastStream* stream, const char* name) {
  if (!playName_ || !isOpen() || !stream || !playNameMatches(playName_, name)) return false;
  // Attaching the current stream again changes nothing: no second start event becomes due, and
  // settings made on the handle since then stay.
  if (stream == playStream_) return true;
  retainRef(stream);
  releaseRef(playStream_);
  playStream_ = stream;
  flags_ |= kPlayStartPending;
  // The stream's settings replace the handle's own, so values set while waiting are lost once a
  // stream attaches.
  takeParameters(stream);
  return true;
}

void GroupHandle::detachStream(MulticastStream* stream) {
  if (!stream || stream != playStream_) return;
  flags_ |= kPlayStartPending;
  releaseAndClear(playStream_);
  // The name is kept on a detach, so the handle can wait for another stream of that name. A closed
  // handle is not queued again.
  if (isOpen() && group_) group_->addWaitingHandle(this);
  cancelPlayTimer();
}

void GroupHandle::onStreamMessage(MulticastStream* stream, const uint8_t* bytes, uint32_t length,
                                  uint64_t firstFragment, uint32_t fragmentCount) {
  if (!isOpen() || !stream || stream != playStream_) return;
  // The listener may let go of the handle during a call, so a reference is held until the last use
  // of its members.
  retain();
  if (flags_ & kPlayStartPending) {
    // Cleared before the call, so the start event comes once per attachment even if the listener
    // causes another message to be delivered from within it.
    flags_ &= ~kPlayStartPending;
    listener_->onMulticastStreamEvent(this, handlerContext_, bytes, length, firstFragment, fragmentCount);
  }
  // The start event may have closed the handle or switched its stream. If not, the same first
  // message is now delivered as ordinary data too.
  if (isOpen() && stream == playStream_) {
    listener_->onMulticastMessage(this, handlerContext_, bytes, length, firstFragment, fragmentCount);
  }
  if (isOpen() && stream == playStream_ && overlay()) {
    // Every message pushes the deadline out again: a window of 10000 ms lets the stream stay
    // silent for 15000 ms.
    uint32_t delay = stream->windowDuration() + kPlaySilenceMarginMs;
    // A live, bound timer is just moved. One that was cancelled or has lost its scheduler could
    // not be rescheduled, so it is replaced.
    if (playTimer_ && !playTimer_->isCancelled() && playTimer_->scheduler()) {
      playTimer_->rescheduleIn(int32_t(delay));
    } else {
      cancelPlayTimer();
      playTimer_ = overlay()->manager()->addTimer(int32_t(delay), 0, onPlayTimer, this, false);
      // The handle's own reference, given back by cancelPlayTimer or onPlayTimer, keeps the
      // pointer valid after the timer leaves its list.
      retainRef(playTimer_);
    }
  }
  release();
}

void GroupHandle::onStreamFragment(MulticastStream* stream, uint64_t fragment) {
  if (!isOpen() || !stream || stream != playStream_) return;
  listener_->onFragmentReceived(this, handlerContext_, fragment);
}

void GroupHandle::onPlayTimer(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* handle = static_cast<GroupHandle*>(target);
  // A timer that has since been replaced must not end the wait of its successor.
  if (handle->playTimer_ != timer) return;
  // Releasing the timer inside its own callback is allowed because Timer::fire holds a reference.
  // With the field cleared, the next message starts a new timer.
  releaseAndClear(handle->playTimer_);
  handle->onPlayTimeout();
}

void GroupHandle::onPlayTimeout() {
  if (!playStream_ || !group_) return;
  // The stream stays ours; the next stream of the name that delivers takes
  // the handle again.
  group_->returnToWaiting(this, playStream_);
}

void GroupHandle::cancelPlayTimer() {
  if (!playTimer_) return;
  // Releasing alone would not stop the timer, since its list holds a reference too and would still
  // fire it.
  playTimer_->cancel();
  releaseAndClear(playTimer_);
}

bool GroupHandle::multicastInfo(double* values) const {
  if (!values) return false;
  // Zeroing first gives the caller defined values even when there is no stream and the result is
  // false. Slots 12 to 15 are not filled below and stay zero.
  for (int i = 0; i < kMulticastInfoValues; ++i) values[i] = 0;
  MulticastStream* stream = publishStream_ ? publishStream_ : playStream_;
  if (!stream) return false;
  values[0] = stream->sendDataRate();
  values[1] = stream->sendControlRate();
  values[2] = stream->receiveDataRate();
  values[3] = stream->receiveControlRate();
  values[4] = double(stream->pushedToPeersBytes());
  values[5] = double(stream->pushedToPeersFragments());
  values[6] = double(stream->requestedByPeersBytes());
  values[7] = double(stream->requestedByPeersFragments());
  values[8] = double(stream->pushedFromPeersBytes());
  values[9] = double(stream->pushedFromPeersFragments());
  values[10] = double(stream->requestedFromPeersBytes());
  values[11] = double(stream->requestedFromPeersFragments());
  if (group_) {
    if (StreamTrafficCounter* counter = group_->trafficCounter(stream)) {
      uint32_t now = overlay() ? overlay()->nowMs() : 0;
      values[16] = counter->rate(now);
      values[17] = double(counter->bytes);
      values[18] = double(counter->fragments);
    }
  }
  // Adds the group's counted traffic to the stream's own receive rate. Without a counter, slot 16
  // is still zero and the sum changes nothing.
  values[2] += values[16];
  return true;
}

// --- Parameters ---

void GroupHandle::applyParameters(MulticastStream* stream) const {
  if (!stream) return;
  stream->setPushNeighborLimit(pushNeighborLimit_);
  stream->setWindowDuration(windowDuration_);
  stream->setRelayMargin(relayMarginDuration_);
  stream->setAvailabilityPeriod(availabilityUpdatePeriod_);
  stream->setFetchPeriod(fetchPeriod_);
  stream->setAvailabilitySendToAll(availabilitySendToAll_);
}

void GroupHandle::takeParameters(const MulticastStream* stream) {
  pushNeighborLimit_ = stream->pushNeighborLimit();
  windowDuration_ = stream->windowDuration();
  relayMarginDuration_ = stream->relayMargin();
  availabilityUpdatePeriod_ = stream->availabilityPeriod();
  fetchPeriod_ = stream->fetchPeriod();
  availabilitySendToAll_ = stream->availabilitySendToAll();
}

// Like the five setters after it, this stores the value for the next publishStream and also passes
// it to the current stream, the published one taking precedence over the played one.
void GroupHandle::setPushNeighborLimit(uint32_t value) {
  pushNeighborLimit_ = value;
  if (MulticastStream* s = publishStream_ ? publishStream_ : playStream_) s->setPushNeighborLimit(value);
}
void GroupHandle::setWindowDuration(uint32_t ms) {
  windowDuration_ = ms;
  if (MulticastStream* s = publishStream_ ? publishStream_ : playStream_) s->setWindowDuration(ms);
}
void GroupHandle::setRelayMarginDuration(uint32_t ms) {
  relayMarginDuration_ = ms;
  if (MulticastStream* s = publishStream_ ? publishStream_ : playStream_) s->setRelayMargin(ms);
}
void GroupHandle::setAvailabilityUpdatePeriod(uint32_t ms) {
  availabilityUpdatePeriod_ = ms;
  if (MulticastStream* s = publishStream_ ? publishStream_ : playStream_) s->setAvailabilityPeriod(ms);
}
void GroupHandle::setFetchPeriod(uint32_t ms) {
  fetchPeriod_ = ms;
  if (MulticastStream* s = publishStream_ ? publishStream_ : playStream_) s->setFetchPeriod(ms);
}
void GroupHandle::setAvailabilitySendToAll(bool on) {
  availabilitySendToAll_ = on;
  if (MulticastStream* s = publishStream_ ? publishStream_ : playStream_) s->setAvailabilitySendToAll(on);
}

// --- Notifications ---

void GroupHandle::deliverFirstNotifications() {
  if (flags_ & kFirstNotificationsDone) return;
  // Set before announceTo, so that notices which come back through the notify methods reach the
  // listener instead of starting the announcement again.
  flags_ |= kFirstNotificationsDone;
  if (isOpen() && group_) group_->announceTo(this);
}

void GroupHandle::notifyNeighborConnect(const char* groupAddress, const char* peerId) {
  if (!isOpen()) return;
  // Until the first notifications ran, the group's list (which already
  // holds this neighbour) is announced instead, so nothing comes twice.
  if (!(flags_ & kFirstNotificationsDone)) return deliverFirstNotifications();
  listener_->onNeighborConnect(this, handlerContext_, groupAddress, peerId);
}

void GroupHandle::notifyNeighborDisconnect(const char* groupAddress, const char* peerId) {
  // A disconnect goes straight to the listener and never starts the first notifications.
  if (!isOpen()) return;
  listener_->onNeighborDisconnect(this, handlerContext_, groupAddress, peerId);
}

void GroupHandle::notifyStreamPublish(const char* name) {
  if (!isOpen()) return;
  // As with a connect, an early publish notice is replaced by the group's full announcement, so
  // this name is not reported separately.
  if (!(flags_ & kFirstNotificationsDone)) return deliverFirstNotifications();
  listener_->onStreamPublishNotify(this, handlerContext_, name);
}

void GroupHandle::notifyStreamUnpublish(const char* name) {
  if (!isOpen()) return;
  listener_->onStreamUnpublishNotify(this, handlerContext_, name);
}

}  // namespace qz::net::rtmfp
