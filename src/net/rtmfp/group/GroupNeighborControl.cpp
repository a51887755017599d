// The control half of a group neighbour: the control flows in both
// directions, the join message that opens them, the connection check, the
// member exchange that spreads addresses through the group, pings, the
// receive-mode messages and the close.

#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/GroupMessages.h"
#include "net/rtmfp/group/GroupNeighbor.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/OverlayManager.h"

namespace qz::net::rtmfp {

namespace {

// Passed to startOpening for candidates of origin 3; the others are started with 0.
constexpr uint32_t kRelayDelayMs = 5000;
constexpr uint32_t kHmacLength = 32;

// The vector borrows the pointers, so the set or list walked here has to outlive it and stay
// unchanged.
bool collectAddressPointer(RefObject* item, void* user) {
  static_cast<std::vector<const NetAddress*>*>(user)->push_back(static_cast<NetAddress*>(item));
  return true;
}

/// What a member list's entries do to the overlay.
struct ExchangeReader {
  GroupOverlay* overlay;
  // Seconds, like the ages in the list; timeout is the overlay's millisecond limit rounded up to
  // seconds.
  uint64_t now;
  uint64_t timeout;
};

// Runs once for each listed entry. The ring address is derived from the key, not taken from the
// sender, and an entry changes a member only when it is fresher than what the overlay has already
// heard.
void takeListedMember(const MemberEntry& entry, void* user) {
  auto* reader = static_cast<ExchangeReader*>(user);
  GroupOverlay* overlay = reader->overlay;
  if (overlay->isClosed() || entry.age > reader->timeout) return;
  Uint256 ring;
  // Ourselves, as the sender sees us, is no member of our own overlay.
  if (!overlay->manager()->cryptoAdapter()->groupAddressOf(entry.key, entry.keyLength, &ring) ||
      Uint256::equals(ring, overlay->localRingAddress()))
    return;
  GroupMember* member = overlay->findOrCreateMember(entry.key, entry.keyLength, true);
  if (!member) return;
  // The extra second makes a report at least one second older with each hop, so two endpoints
  // passing it back and forth cannot keep a silent member young. At now 1000 an age of 30 gives
  // 969; an age of 999 or more gives 0 instead of wrapping.
  uint64_t heard = reader->now > entry.age + 1 ? reader->now - (entry.age + 1) : 0;
  // touchMember refuses a time that is not newer than the stored one, and then the known addresses
  // stay as well.
  if (!overlay->touchMember(member, heard) || entry.addressCount <= 0) return;
  ObjectList addresses(retainRef, releaseRef);
  for (int i = 0; i < entry.addressCount && i < kMemberListAddressLimit; ++i) {
    // A link-local address has meaning on its own link alone, so one passed on by a third party is
    // of no use here.
    if (entry.addresses[i].isEmpty() || isLinkLocalAddress(entry.addresses[i])) continue;
    auto* copy = new NetAddress;
    if (copy->copyFrom(&entry.addresses[i])) addresses.append(copy);
    copy->release();
  }
  // Replacing happens when at least one usable address is left, so an entry with nothing but
  // link-local ones does not wipe what is known.
  if (addresses.count() > 0) overlay->setMemberAddresses(member, &addresses, true);
}

}  // namespace

// Both times start at creation, so the first ping is due 90 s later; checkConnected overwrites
// connectedSecond_.
GroupNeighbor::GroupNeighbor(GroupOverlay* overlay, ByteBuffer* key, const Uint256& ringAddress)
    : overlay_(retained(overlay)),
      key_(retained(key)),
      ringAddress_(ringAddress),
      lastPingSecond_(overlay->nowSeconds()),
      connectedSecond_(overlay->nowSeconds()),
      streamAnnounceIn_(retainRef, releaseRef),
      routingIn_(retainRef, releaseRef),
      pendingRequests_(retainRef, releaseRef),
      postsToPush_(retainRef, releaseRef) {}

GroupNeighbor::~GroupNeighbor() {
  for (CallbackTimer** timer : {&connectTimer_, &replicationTimer_}) {
    if (*timer) {
      (*timer)->cancel();
      (*timer)->release();
    }
  }
  for (Flow* flow : {static_cast<Flow*>(controlOut_), static_cast<Flow*>(controlIn_),
                     static_cast<Flow*>(routingOut_), static_cast<Flow*>(replicationOut_),
                     static_cast<Flow*>(replicationIn_), static_cast<Flow*>(postingControlOut_),
                     static_cast<Flow*>(postingDataOut_), static_cast<Flow*>(postingControlIn_),
                     static_cast<Flow*>(postingDataIn_)}) {
    if (flow) {
      // Others may still hold the flow; without this its context would point at a destroyed
      // neighbour.
      flow->setUserContext(nullptr);
      flow->release();
    }
  }
  releaseRef(key_);
  releaseRef(overlay_);
}

bool GroupNeighbor::openControlFlow(RecvFlow* incoming) {
  if (isClosed()) return false;
  // Repeated calls are harmless: the first outgoing flow stays, whatever `incoming` is.
  if (controlOut_) return true;
  OverlayManager* overlayManager = overlay_->overlayManager();
  SendFlow* flow = overlayManager->openGroupFlow(kGroupSignatureControl, incoming, key_->data(), key_->length(),
                                                 kGroupFlowCapacity, groupFlowPriority(kGroupSignatureControl), this);
  if (!flow) {
    close();
    return false;
  }
  flow->setEventSink(overlayManager);
  flow->setKind(kGroupFlowControl);
  // Stored without another retain: the reference from openGroupFlow is the one the destructor
  // releases.
  controlOut_ = flow;
  // With an incoming flow the session is already there; without one the member's known addresses
  // are the candidates for opening it.
  if (!incoming) {
    if (GroupMember* member = overlay_->findMember(key_)) {
      std::vector<const NetAddress*> addresses;
      member->addresses().forEach(collectAddressPointer, &addresses);
      addCandidateAddresses(addresses.data(), uint32_t(addresses.size()));
    }
  }
  overlayManager->registerNeighborFlow(this, controlOut_);
  if (!isConnected() && !connectTimer_) {
    CallbackTimer* timer = overlay_->manager()->addTimer(kConnectLimitMs, 0, onConnectLimit, this, true);
    if (timer) connectTimer_ = retained(timer);
  }
  // The join is not written here but from onControlWritable, because its proof needs the far
  // nonce.
  controlOut_->requestWritable();
  return true;
}

bool GroupNeighbor::addCandidateAddresses(const NetAddress* const* addresses, uint32_t count) {
  // Once the flow has a session, further candidates have no purpose and the call returns false.
  if (!controlOut_ || controlOut_->session() || !addresses || !count) return false;
  std::vector<const NetAddress*> direct, relayed;
  for (uint32_t i = 0; i < count; ++i) {
    if (!addresses[i] || addresses[i]->isEmpty()) continue;
    (addresses[i]->origin() == 3 ? relayed : direct).push_back(addresses[i]);
  }
  bool ok = false;
  if (!direct.empty()) ok |= controlOut_->startOpening(direct.data(), uint32_t(direct.size()), 0, 0);
  // The first startOpening may already have given the flow a session, so it is checked again
  // before the delayed candidates are added.
  if (!relayed.empty() && !controlOut_->session())
    ok |= controlOut_->startOpening(relayed.data(), uint32_t(relayed.size()), kRelayDelayMs, 0);
  return ok;
}

bool GroupNeighbor::attachIncomingControlFlow(RecvFlow* flow) {
  if (!flow || isClosed()) return false;
  // A later incoming control flow does not replace the first one.
  if (!controlIn_) {
    controlIn_ = retained(flow);
    flow->setKind(kGroupFlowControl);
    flow->setUserContext(this);
  }
  if (!openControlFlow(flow)) return false;
  // Our join went out before the peer's flow arrived, so the connected and mode messages are still
  // owed. In the opposite order sendOpeningMessages sends them, and kModeSent keeps the two paths
  // from both doing it.
  if ((flags_ & kOpeningSent) && !(flags_ & kModeSent)) {
    uint8_t connected = kGroupMessageConnected;
    writeControl(&connected, 1);
    sendReceiveMode();
    flags_ |= kModeSent;
  }
  checkConnected();
  // checkConnected calls into the overlay and its delegate, which may have closed the neighbour
  // meanwhile.
  return !isClosed();
}

void GroupNeighbor::onConnectLimit(CallbackTimer* timer, uint32_t now, RefObject* target) {
  (void)now;
  auto* neighbor = static_cast<GroupNeighbor*>(target);
  timer->cancel();
  if (!neighbor->isConnected()) neighbor->close();
}

bool GroupNeighbor::writeControl(const uint8_t* bytes, uint32_t length) {
  return controlOut_ && controlOut_->write(bytes, length, nullptr);
}

bool GroupNeighbor::onControlWritable() {
  if (!(flags_ & kOpeningSent) && !isClosed()) sendOpeningMessages();
  return false;
}

// Writes the join and, if the peer's flow is already here, the connected and mode messages after
// it. A proof that cannot be made or a join that cannot be written closes the neighbour.
bool GroupNeighbor::sendOpeningMessages() {
  ByteBuffer join;
  ByteBuffer* groupId = overlay_->groupId();
  uint8_t proof[kHmacLength];
  bool withProof = false;
  if (ByteBuffer* auth = overlay_->authorisation()) {
    uint8_t nonce[32];
    uint32_t n = controlOut_->copyFarNonce(nonce, sizeof nonce);
    // An overlay with an authorisation must prove it: the digest covers the session's far nonce,
    // and a nonce shorter than 32 bytes counts as failure. An overlay without one sends the join
    // with no proof.
    withProof = n == sizeof nonce &&
                overlay_->manager()->cryptoAdapter()->hmacDigest(auth->data(), auth->length(), nonce, n, proof);
    secureZero(nonce, sizeof nonce);
    if (!withProof) {
      close();
      return false;
    }
  }
  bool ok = appendJoinMessage(groupId->data(), groupId->length(), withProof ? proof : nullptr, kHmacLength,
                              key_->data(), key_->length(), &join) &&
            writeControl(join.data(), join.length());
  secureZero(proof, sizeof proof);
  if (!ok) {
    close();
    return false;
  }
  // Set after the join was written, since checkConnected and onControlMessage take it to mean that
  // the peer can know who we are.
  flags_ |= kOpeningSent;
  if (controlIn_) {
    uint8_t connected = kGroupMessageConnected;
    writeControl(&connected, 1);
    sendReceiveMode();
    flags_ |= kModeSent;
  }
  checkConnected();
  return true;
}

// Called from each place that may complete one of the three conditions, in whatever order they
// come true. Returns whether the neighbour is connected and still open.
bool GroupNeighbor::checkConnected() {
  if (isClosed()) return false;
  if (isConnected()) return true;
  if (!controlOut_ || !controlIn_ || !(flags_ & kOpeningSent)) return false;
  // Set before the callbacks, so a nested call returns at the check above and does not report the
  // connection twice.
  flags_ |= kConnected;
  connectedSecond_ = overlay_->nowSeconds();
  if (connectTimer_) {
    connectTimer_->cancel();
    connectTimer_->release();
    connectTimer_ = nullptr;
  }
  // The overlay or its delegate may close the neighbour in the callback and drop the last other
  // reference.
  retain();
  overlay_->onNeighborConnected(this, key_);
  if (!isClosed()) sendMemberExchange(false);
  release();
  return !isClosed();
}

void GroupNeighbor::close() {
  if (isClosed()) return;
  retain();
  bool wasConnected = isConnected();
  // Set first, so the calls below that lead back into close() return at once.
  flags_ |= kClosed;
  flags_ &= uint16_t(~kConnected);
  if (connectTimer_) {
    connectTimer_->cancel();
    connectTimer_->release();
    connectTimer_ = nullptr;
  }
  closeServices();
  if (controlOut_) {
    overlay_->overlayManager()->unregisterNeighborFlow(controlOut_);
    controlOut_->setUserContext(nullptr);
    // The flow is closed but not released; onNeighborDisconnected still reads the peer identity
    // from it, and the destructor drops it.
    controlOut_->close();
  }
  if (controlIn_) {
    controlIn_->setUserContext(nullptr);
    controlIn_->close();
  }
  overlay_->onNeighborDisconnected(this, key_, wasConnected);
  release();
}

void GroupNeighbor::onControlMessage(const uint8_t* bytes, uint32_t length) {
  // Until our own join is out, messages from the peer are dropped without effect.
  if (!(flags_ & kOpeningSent) || isClosed() || !bytes || !length) return;
  checkConnected();
  if (isClosed()) return;
  // Whatever its type, a message counts as a sign of life and keeps the member from expiring.
  if (GroupMember* member = overlay_->findMember(key_)) overlay_->touchMember(member, overlay_->nowSeconds());
  switch (bytes[0]) {
    case kGroupMessageMemberExchange: readMemberExchange(bytes, length); break;
    // A ping asks whether this end still wants the connection. For the first 45 s it is ignored
    // (connected at 1000, it counts from 1045 on); after that a peer missing from our own
    // selection is closed.
    case kGroupMessagePing: {
      if (overlay_->nowSeconds() < connectedSecond_ + kPruneAgeSeconds) break;
      SortedSet selected(pointerLess, pointerEqual, retainRef, releaseRef);
      overlay_->selectNeighbors(&selected, overlay_->localRingAddress(), true);
      GroupMember* member = overlay_->findMember(key_);
      if (!member || !selected.contains(member)) close();
      break;
    }
    case kGroupMessageModeExact:
      // The mode decides whether this neighbour bounds our coverage range, so the range is
      // computed anew.
      flags_ &= uint16_t(~kNearestMode);
      overlay_->recomputeCoverage();
      break;
    case kGroupMessageModeNearest:
      flags_ |= kNearestMode;
      overlay_->recomputeCoverage();
      break;
    default: break;
  }
}

// Sends our surplus state, the address at which we see the peer, our own addresses, and then the
// members selected around the peer's ring address rather than ours, so the peer learns of members
// useful to itself.
bool GroupNeighbor::sendMemberExchange(bool askReply) {
  if (!isConnected() || isClosed()) return false;
  NetAddress seen;
  bool haveSeen = controlOut_->session() && controlOut_->session()->peerAddress(&seen) && !seen.isEmpty();
  UniqueSortedSet own(addressHashLess, addressEqual, retainRef, releaseRef);
  overlay_->collectAddresses(&own);
  // Borrows from `own`, which therefore has to live until the header is written.
  std::vector<const NetAddress*> ownList;
  own.forEach(collectAddressPointer, &ownList);
  ByteBuffer message;
  bool ok = appendMemberExchangeHeader(askReply, overlay_->neighborSurplus(), haveSeen ? &seen : nullptr,
                                       ownList.data(), int(ownList.size()), &message);

  SortedSet selected(pointerLess, pointerEqual, retainRef, releaseRef);
  overlay_->selectNeighbors(&selected, ringAddress_, false);
  ObjectList list(retainRef, releaseRef);
  selected.toList(&list);
  uint64_t now = overlay_->nowSeconds();
  for (int32_t h = list.next(0); ok && h > 0; h = list.next(h)) {
    auto* member = static_cast<GroupMember*>(list.itemAt(h));
    // The receiver is no member of its own list.
    if (member->key()->equals(key_)) continue;
    std::vector<const NetAddress*> addresses;
    member->addresses().forEach(collectAddressPointer, &addresses);
    // Ages are sent instead of times because the two clocks are unrelated: last heard at 940 and
    // now 1000 gives 60.
    uint64_t age = now > member->lastHeard() ? now - member->lastHeard() : 0;
    ok = appendMemberEntry(member->key()->data(), member->key()->length(), age, addresses.data(),
                           int(addresses.size()), &message);
  }
  // If an entry could not be appended, nothing is sent rather than a cut list.
  return ok && writeControl(message.data(), message.length());
}

// Reads the message twice: first for the header alone, which updates this neighbour and the
// sender's addresses, then for the listed members.
void GroupNeighbor::readMemberExchange(const uint8_t* bytes, uint32_t length) {
  MemberExchangeHeader header;
  if (!rtmfp::readMemberExchange(bytes, length, &header, nullptr, nullptr)) return;
  if (header.surplus) flags_ |= kReportedSurplus;
  else flags_ &= uint16_t(~kReportedSurplus);
  // Kept until a later exchange brings another non-empty one; collectAddresses offers it as an
  // address of ours.
  if (header.hasObserved && !header.observed.isEmpty()) observed_.copyFrom(&header.observed);
  // The sender's own addresses: where its packets come from, then what it lists.
  ObjectList senderAddresses(retainRef, releaseRef);
  NetAddress peer;
  // The address the session really uses comes first, so the limit on the list cannot push it out.
  if (controlOut_ && controlOut_->session() && controlOut_->session()->peerAddress(&peer) && !peer.isEmpty()) {
    auto* copy = new NetAddress;
    if (copy->copyFrom(&peer)) {
      copy->setOrigin(2);
      senderAddresses.append(copy);
    }
    copy->release();
  }
  for (int i = 0; i < header.addressCount && senderAddresses.count() < kMemberListAddressLimit; ++i) {
    if (header.addresses[i].isEmpty()) continue;
    auto* copy = new NetAddress;
    if (copy->copyFrom(&header.addresses[i])) senderAddresses.append(copy);
    copy->release();
  }
  // A message that lists no own addresses adds the session address to the known ones; one that
  // lists some replaces them.
  if (GroupMember* sender = overlay_->findMember(key_))
    overlay_->setMemberAddresses(sender, &senderAddresses, header.hasAddresses);

  ExchangeReader reader{overlay_, overlay_->nowSeconds(), (uint64_t(overlay_->memberTimeout()) + 999) / 1000};
  retain();
  rtmfp::readMemberExchange(bytes, length, &header, takeListedMember, &reader);
  if (!isClosed()) {
    // The answer does not ask for a reply itself, otherwise the two ends would answer each other
    // without end.
    if (header.askReply) sendMemberExchange(false);
    overlay_->noteNeighborConnect();
  }
  release();
}

bool GroupNeighbor::sendPing() {
  if (!isConnected() || isClosed()) return false;
  uint64_t now = overlay_->nowSeconds();
  if (now < lastPingSecond_ + kPingIntervalSeconds) return false;
  uint8_t ping = kGroupMessagePing;
  if (!writeControl(&ping, 1)) return false;
  // Moved on after a successful write, so a failed ping is tried again at the next call.
  lastPingSecond_ = now;
  return true;
}

bool GroupNeighbor::pruneIfOld() {
  if (!isConnected() || isClosed()) return false;
  if (overlay_->nowSeconds() < connectedSecond_ + kPruneAgeSeconds) return false;
  close();
  return true;
}

bool GroupNeighbor::sendReceiveMode() {
  // Every mode other than kReceiveNearest is announced as exact.
  uint8_t mode =
      overlay_->receiveMode() == GroupOverlay::kReceiveNearest ? kGroupMessageModeNearest : kGroupMessageModeExact;
  return writeControl(&mode, 1);
}

bool GroupNeighbor::observedAddress(NetAddress* out) const {
  if (!out || observed_.isEmpty()) return false;
  return out->copyFrom(&observed_);
}

uint32_t GroupNeighbor::controlSrtt() const { return controlOut_ ? controlOut_->sessionSrtt() : 0; }

}  // namespace qz::net::rtmfp
