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
#include "net/rtmfp/group/GroupNeighbor.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/OverlayManager.h"

namespace qz::net::rtmfp {

namespace {

constexpr uint32_t kRelayDelayMs = 5000;
constexpr uint32_t kHmacLength = 32;

bool isLinkLocal(const NetAddress& address) {
  if (address.family() != AF_INET6) return false;
  const uint8_t* b = address.addressBytes();
  return b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
}

bool appendAddress(const NetAddress& address, ByteBuffer* out) {
  uint8_t record[32];
  size_t n = address.encode(record);
  return out->append(record, uint32_t(n));
}

struct EncodeAddresses {
  ByteBuffer* out;
  bool skipLinkLocal;
  bool ok;
};

bool encodeAddressItem(RefObject* item, void* user) {
  auto* state = static_cast<EncodeAddresses*>(user);
  auto* address = static_cast<NetAddress*>(item);
  if (address->isEmpty() || (state->skipLinkLocal && isLinkLocal(*address))) return true;
  if (!appendAddress(*address, state->out)) state->ok = false;
  return true;
}

}  // namespace

uint32_t decodeAddressRecords(ByteSpan value, ObjectList* list, uint32_t room, bool skipLinkLocal) {
  if (!value.data || !list) return 0;
  const uint8_t* p = value.data;
  const uint8_t* end = value.data + value.length;
  uint32_t taken = 0;
  while (p < end && taken < room) {
    auto* address = new NetAddress;
    size_t n = address->decode(p, end);
    if (!n) {
      address->release();
      break;
    }
    p += n;
    if (!(skipLinkLocal && isLinkLocal(*address)) && address->port() != 0) {
      list->append(address);
      ++taken;
    }
    address->release();
  }
  return taken;
}

namespace {

/// One option {length, type, value} at `*p`: false when it does not read;
/// `*empty` for the zero length that ends a part.
bool nextExchangeOption(const uint8_t** p, const uint8_t* end, bool* empty, uint64_t* type, ByteSpan* value) {
  if (*p >= end) return false;
  uint32_t optionLength = 0;
  size_t n = readVluLength(*p, &optionLength, end);
  if (!n || optionLength > uint32_t(end - *p - n)) return false;
  *p += n;
  *empty = optionLength == 0;
  if (*empty) return true;
  const uint8_t* optionEnd = *p + optionLength;
  size_t t = readVlu(*p, type, optionEnd);
  if (!t) return false;
  *value = ByteSpan{*p + t, uint32_t(optionEnd - (*p + t))};
  *p = optionEnd;
  return true;
}

}  // namespace

bool parseMemberExchange(const uint8_t* bytes, uint32_t length, MemberExchange* out) {
  if (!out || (!bytes && length)) return false;
  *out = MemberExchange{};
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + length;
  while (true) {
    bool empty = false;
    uint64_t type = 0;
    ByteSpan value;
    if (!nextExchangeOption(&p, end, &empty, &type, &value)) return false;
    if (empty) break;
    switch (type) {
      case kExchangeOptionReply: out->askReply = true; break;
      case kExchangeOptionSurplus: out->surplus = true; break;
      case kExchangeOptionObserved:
        out->hasObserved = true;
        out->observed = value;
        break;
      case kExchangeOptionAddresses:
        out->hasAddresses = true;
        out->addressOptions.push_back(value);
        break;
      default: break;
    }
  }
  while (p < end) {
    MemberExchange::Entry entry;
    uint32_t keyLength = 0;
    size_t n = readVluLength(p, &keyLength, end);
    if (!n || !keyLength || keyLength > uint32_t(end - p - n)) return true;
    entry.key = ByteSpan{p + n, keyLength};
    p += n + keyLength;
    size_t a = readVlu(p, &entry.age, end);
    if (!a) return true;
    p += a;
    while (true) {
      bool empty = false;
      uint64_t type = 0;
      ByteSpan value;
      if (!nextExchangeOption(&p, end, &empty, &type, &value)) return true;
      if (empty) break;
      if (type == kExchangeOptionAddresses) entry.addressOptions.push_back(value);
    }
    out->entries.push_back(entry);
  }
  out->complete = true;
  return true;
}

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
      flow->setUserContext(nullptr);
      flow->release();
    }
  }
  releaseRef(key_);
  releaseRef(overlay_);
}

bool GroupNeighbor::openControlFlow(RecvFlow* incoming) {
  if (isClosed()) return false;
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
  controlOut_ = flow;
  if (!incoming) {
    if (GroupMember* member = overlay_->findMember(key_)) {
      std::vector<const NetAddress*> addresses;
      auto collect = [](RefObject* item, void* user) {
        static_cast<std::vector<const NetAddress*>*>(user)->push_back(static_cast<NetAddress*>(item));
        return true;
      };
      member->addresses().forEach(collect, &addresses);
      addCandidateAddresses(addresses.data(), uint32_t(addresses.size()));
    }
  }
  overlayManager->registerNeighborFlow(this, controlOut_);
  if (!isConnected() && !connectTimer_) {
    CallbackTimer* timer = overlay_->manager()->addTimer(kConnectLimitMs, 0, onConnectLimit, this, true);
    if (timer) connectTimer_ = retained(timer);
  }
  controlOut_->requestWritable();
  return true;
}

bool GroupNeighbor::addCandidateAddresses(const NetAddress* const* addresses, uint32_t count) {
  if (!controlOut_ || controlOut_->session() || !addresses || !count) return false;
  std::vector<const NetAddress*> direct, relayed;
  for (uint32_t i = 0; i < count; ++i) {
    if (!addresses[i] || addresses[i]->isEmpty()) continue;
    (addresses[i]->origin() == 3 ? relayed : direct).push_back(addresses[i]);
  }
  bool ok = false;
  if (!direct.empty()) ok |= controlOut_->startOpening(direct.data(), uint32_t(direct.size()), 0, 0);
  if (!relayed.empty() && !controlOut_->session())
    ok |= controlOut_->startOpening(relayed.data(), uint32_t(relayed.size()), kRelayDelayMs, 0);
  return ok;
}

bool GroupNeighbor::attachIncomingControlFlow(RecvFlow* flow) {
  if (!flow || isClosed()) return false;
  if (!controlIn_) {
    controlIn_ = retained(flow);
    flow->setKind(kGroupFlowControl);
    flow->setUserContext(this);
  }
  if (!openControlFlow(flow)) return false;
  if ((flags_ & kOpeningSent) && !(flags_ & kModeSent)) {
    uint8_t connected = kGroupMessageConnected;
    writeControl(&connected, 1);
    sendReceiveMode();
    flags_ |= kModeSent;
  }
  checkConnected();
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

bool GroupNeighbor::sendOpeningMessages() {
  ByteBuffer join;
  uint8_t first = kGroupMessageJoin;
  ByteBuffer* groupId = overlay_->groupId();
  bool ok = join.append(&first, 1) && appendVluOption(kJoinOptionGroupId, groupId->data(), groupId->length(), &join);
  if (ok && overlay_->authorisation()) {
    ByteBuffer* auth = overlay_->authorisation();
    uint8_t nonce[32];
    uint8_t proof[kHmacLength];
    uint32_t n = controlOut_->copyFarNonce(nonce, sizeof nonce);
    ok = n == sizeof nonce &&
         overlay_->manager()->cryptoAdapter()->hmacDigest(auth->data(), auth->length(), nonce, n, proof) &&
         appendVluOption(kJoinOptionProof, proof, sizeof proof, &join);
    secureZero(nonce, sizeof nonce);
    secureZero(proof, sizeof proof);
    if (!ok) {
      close();
      return false;
    }
  }
  ok = ok && appendVluOption(kJoinOptionTarget, key_->data(), key_->length(), &join) &&
       writeControl(join.data(), join.length());
  if (!ok) {
    close();
    return false;
  }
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

bool GroupNeighbor::checkConnected() {
  if (isClosed()) return false;
  if (isConnected()) return true;
  if (!controlOut_ || !controlIn_ || !(flags_ & kOpeningSent)) return false;
  flags_ |= kConnected;
  connectedSecond_ = overlay_->nowSeconds();
  if (connectTimer_) {
    connectTimer_->cancel();
    connectTimer_->release();
    connectTimer_ = nullptr;
  }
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
  if (!(flags_ & kOpeningSent) || isClosed() || !bytes || !length) return;
  checkConnected();
  if (isClosed()) return;
  if (GroupMember* member = overlay_->findMember(key_)) overlay_->touchMember(member, overlay_->nowSeconds());
  switch (bytes[0]) {
    case kGroupMessageMemberExchange: readMemberExchange(bytes + 1, length - 1); break;
    case kGroupMessagePing: {
      if (overlay_->nowSeconds() < connectedSecond_ + kPruneAgeSeconds) break;
      SortedSet selected(pointerLess, pointerEqual, retainRef, releaseRef);
      overlay_->selectNeighbors(&selected, overlay_->localRingAddress(), true);
      GroupMember* member = overlay_->findMember(key_);
      if (!member || !selected.contains(member)) close();
      break;
    }
    case kGroupMessageModeExact:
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

bool GroupNeighbor::sendMemberExchange(bool askReply) {
  if (!isConnected() || isClosed()) return false;
  ByteBuffer message;
  uint8_t first = kGroupMessageMemberExchange;
  bool ok = message.append(&first, 1);
  if (askReply) ok = ok && appendVluOption(kExchangeOptionReply, nullptr, 0, &message);
  if (overlay_->neighborSurplus()) ok = ok && appendVluOption(kExchangeOptionSurplus, nullptr, 0, &message);
  NetAddress seen;
  if (controlOut_->session() && controlOut_->session()->peerAddress(&seen) && !seen.isEmpty()) {
    ByteBuffer record;
    ok = ok && appendAddress(seen, &record) &&
         appendVluOption(kExchangeOptionObserved, record.data(), record.length(), &message);
  }
  UniqueSortedSet own(addressHashLess, addressEqual, retainRef, releaseRef);
  overlay_->collectAddresses(&own);
  ByteBuffer ownRecords;
  EncodeAddresses ownState{&ownRecords, false, true};
  own.forEach(encodeAddressItem, &ownState);
  ok = ok && ownState.ok &&
       appendVluOption(kExchangeOptionAddresses, ownRecords.data(), ownRecords.length(), &message) &&
       appendVlu(0, &message);

  SortedSet selected(pointerLess, pointerEqual, retainRef, releaseRef);
  overlay_->selectNeighbors(&selected, ringAddress_, false);
  ObjectList list(retainRef, releaseRef);
  selected.toList(&list);
  uint64_t now = overlay_->nowSeconds();
  for (int32_t h = list.next(0); ok && h > 0; h = list.next(h)) {
    auto* member = static_cast<GroupMember*>(list.itemAt(h));
    if (member->key()->equals(key_)) continue;
    ByteBuffer records;
    EncodeAddresses state{&records, true, true};
    member->addresses().forEach(encodeAddressItem, &state);
    uint64_t age = now > member->lastHeard() ? now - member->lastHeard() : 0;
    ok = state.ok && appendVlu(member->key()->length(), &message) &&
         message.append(member->key()->data(), member->key()->length()) && appendVlu(age, &message) &&
         appendVluOption(kExchangeOptionAddresses, records.data(), records.length(), &message) &&
         appendVlu(0, &message);
  }
  return ok && writeControl(message.data(), message.length());
}

void GroupNeighbor::readMemberExchange(const uint8_t* bytes, uint32_t length) {
  MemberExchange exchange;
  if (!parseMemberExchange(bytes, length, &exchange)) return;
  ObjectList senderAddresses(retainRef, releaseRef);
  NetAddress peer;
  if (controlOut_ && controlOut_->session() && controlOut_->session()->peerAddress(&peer) && !peer.isEmpty()) {
    auto* copy = new NetAddress;
    if (copy->copyFrom(&peer)) {
      copy->setOrigin(2);
      senderAddresses.append(copy);
    }
    copy->release();
  }
  if (exchange.surplus) flags_ |= kReportedSurplus;
  else flags_ &= uint16_t(~kReportedSurplus);
  if (exchange.hasObserved) {
    NetAddress observed;
    if (observed.decode(exchange.observed.data, exchange.observed.data + exchange.observed.length))
      observed_.copyFrom(&observed);
  }
  for (const ByteSpan& value : exchange.addressOptions) {
    uint32_t held = uint32_t(senderAddresses.count());
    if (held < kMemberAddressLimit) decodeAddressRecords(value, &senderAddresses, kMemberAddressLimit - held, false);
  }
  if (GroupMember* sender = overlay_->findMember(key_))
    overlay_->setMemberAddresses(sender, &senderAddresses, exchange.hasAddresses);

  uint64_t now = overlay_->nowSeconds();
  uint64_t timeout = (uint64_t(overlay_->memberTimeout()) + 999) / 1000;
  const Uint256& local = overlay_->localRingAddress();
  CryptoAdapter* crypto = overlay_->manager()->cryptoAdapter();
  for (const MemberExchange::Entry& entry : exchange.entries) {
    if (isClosed() || overlay_->isClosed()) return;
    if (entry.age > timeout) continue;
    Uint256 ring;
    if (!crypto->groupAddressOf(entry.key.data, entry.key.length, &ring) || Uint256::equals(ring, local)) continue;
    GroupMember* member = overlay_->findOrCreateMember(entry.key.data, entry.key.length, true);
    if (!member) continue;
    ObjectList addresses(retainRef, releaseRef);
    for (const ByteSpan& value : entry.addressOptions) {
      uint32_t held = uint32_t(addresses.count());
      if (held < kMemberAddressLimit) decodeAddressRecords(value, &addresses, kMemberAddressLimit - held, true);
    }
    uint64_t heard = now > entry.age + 1 ? now - (entry.age + 1) : 0;
    if (overlay_->touchMember(member, heard) && addresses.count() > 0)
      overlay_->setMemberAddresses(member, &addresses, true);
  }
  if (isClosed()) return;
  if (exchange.askReply) sendMemberExchange(false);
  overlay_->noteNeighborConnect();
}

bool GroupNeighbor::sendPing() {
  if (!isConnected() || isClosed()) return false;
  uint64_t now = overlay_->nowSeconds();
  if (now < lastPingSecond_ + kPingIntervalSeconds) return false;
  uint8_t ping = kGroupMessagePing;
  if (!writeControl(&ping, 1)) return false;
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
