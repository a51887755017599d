/*
 * Keeps the members known in one group, the neighbours among them and their ring order, and
 * decides whom to connect to. connectMember creates a neighbour, which reports back through
 * onNeighborConnected and onNeighborDisconnected; these keep the neighbour table, ring, back-off
 * and coverage in step. start() arms two timers: the topology pass connects selected members,
 * exchanges lists and pings or prunes surplus neighbours, while the expiry pass forgets idle
 * members. Connected members hold their neighbour and neighbours hold the overlay, so close() or
 * shutdown() must run to break that cycle.
 */
#include "net/rtmfp/group/GroupOverlay.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/GroupNeighbor.h"
#include "net/rtmfp/group/OverlayManager.h"

namespace qz::net::rtmfp {

namespace {

/// Unconnected members last heard longer ago are not offered for other
/// targets.
constexpr uint64_t kStaleMemberSeconds = 300;
constexpr int kSuccessorCount = 3;
constexpr int kPredecessorCount = 3;

/// (a - origin) mod 2^256: how far clockwise a lies from origin.
Uint256 clockwise(const Uint256& origin, const Uint256& a) {
  // The subtraction wraps: from origin 10, address 4 lies 2^256 - 6 clockwise, not 6 away.
  Uint256 d;
  Uint256::subtract(a, origin, d);
  return d;
}

bool collectMember(RefObject* key, RefObject* value, void* user) {
  (void)key;
  static_cast<std::vector<GroupMember*>*>(user)->push_back(static_cast<GroupMember*>(value));
  return true;
}

bool collectNeighbor(RefObject* key, RefObject* value, void* user) {
  (void)key;
  static_cast<std::vector<GroupNeighbor*>*>(user)->push_back(static_cast<GroupNeighbor*>(value));
  return true;
}

// A snapshot, so callers can change the map while they walk the list. The pointers are borrowed:
// who calls something that may remove entries has to retain them first.
std::vector<GroupMember*> memberList(const SortedMap& members) {
  std::vector<GroupMember*> list;
  members.forEach(collectMember, &list);
  return list;
}

std::vector<GroupNeighbor*> neighborList(const SortedMap& neighbors) {
  std::vector<GroupNeighbor*> list;
  neighbors.forEach(collectNeighbor, &list);
  return list;
}

/// 2^bit as a ring value.
Uint256 powerOfTwo(int bit) {
  Uint256 v;
  // Word 0 is the most significant: bit 37 sets bit 5 of the last word but one.
  v.setWord(Uint256::kWords - 1 - bit / 32, uint32_t(1) << (bit % 32));
  return v;
}

bool hasConnectedNeighbor(const GroupMember* member) {
  return member->neighbor() && member->neighbor()->isConnected();
}

}  // namespace

// --- Delegate defaults ---

void OverlayDelegate::onClosed(GroupOverlay*, void*, int64_t, int64_t, int64_t, int64_t, int64_t) {}
// The defaults ignore notifications and answer yes to questions, so a delegate overrides just what
// it needs.
void OverlayDelegate::onNeighborConnected(GroupOverlay*, void*, const Uint256&, RefObject*) {}
void OverlayDelegate::onNeighborDisconnected(GroupOverlay*, void*, const Uint256&, RefObject*) {}
void OverlayDelegate::onCoverageChanged(GroupOverlay*, void*) {}
void OverlayDelegate::onRoutedMessage(GroupOverlay*, void*, const Uint256&, bool, const uint8_t*, uint32_t) {}
bool OverlayDelegate::shouldFetchObject(GroupOverlay*, void*, uint64_t) { return true; }
void OverlayDelegate::onFetchFailed(GroupOverlay*, void*, uint64_t) {}
bool OverlayDelegate::onObjectReceived(GroupOverlay*, void*, uint64_t, const uint8_t*, uint32_t) { return true; }
void OverlayDelegate::onStreamMessage(MulticastStream*, void*, const uint8_t*, uint32_t, uint64_t, uint32_t) {}
void OverlayDelegate::onStreamStateChanged(MulticastStream*, void*, int32_t) {}
void OverlayDelegate::onFragmentReceived(MulticastStream*, void*, uint64_t) {}
void OverlayDelegate::onFragmentMissing(MulticastStream*, void*, uint64_t) {}
void OverlayDelegate::onStreamClosed(MulticastStream*, void*) {}
// Accepts posts of up to 16384 bytes.
bool OverlayDelegate::onPostReceived(GroupOverlay*, void*, const uint8_t*, uint32_t length) { return length < 16385; }

// --- GroupMember ---

GroupMember::GroupMember(ByteBuffer* key, const Uint256& ringAddress, uint64_t nowSeconds)
    : key_(retained(key)),
      ringAddress_(ringAddress),
      addresses_(addressHashLess, addressEqual, retainRef, releaseRef),
      lastHeard_(nowSeconds) {}

GroupMember::~GroupMember() {
  releaseRef(neighbor_);
  releaseRef(key_);
}

void GroupMember::setNeighbor(GroupNeighbor* neighbor) {
  if (neighbor == neighbor_) return;
  // The new neighbour is retained before the old one is released, as that release may run a
  // destructor that drops further references.
  retainRef(neighbor);
  releaseRef(neighbor_);
  neighbor_ = neighbor;
}

bool GroupMember::isReachable(uint64_t nowSeconds) const {
  // With a back-off of 60 s begun at 1000 the member may be tried again from 1060 on.
  return !backingOff_ || backoffStart_ + backoff_ <= nowSeconds;
}

// --- GroupOverlay: life ---

GroupOverlay::GroupOverlay(SessionManager* manager, OverlayManager* overlayManager, ByteBuffer* groupId,
                           ByteBuffer* authorisation, OverlayDelegate* delegate, void* delegateContext)
    : manager_(manager),
      overlayManager_(retained(overlayManager)),
      delegate_(delegate),
      delegateContext_(delegateContext),
      groupId_(retained(groupId)),
      authorisation_(authorisation ? retained(authorisation) : nullptr),
      neighbors_(bufferHashLess, bufferEqual),
      members_(bufferHashLess, bufferEqual),
      ring_(retainRef, releaseRef),
      advertisedAddresses_(addressHashLess, addressEqual, retainRef, releaseRef),
      lastPass_(manager->now() - 1),
      objectRequests_(retainRef, releaseRef),
      streams_(bufferHashLess, bufferEqual),
      posts_(bufferHashLess, bufferEqual),
      fetchQueue_(retainRef, releaseRef),
      fetchNeighbors_(retainRef, releaseRef),
      pushNeighbors_(retainRef, releaseRef),
      postOrder_(retainRef, releaseRef) {
  // The ring is still empty, so the first range follows from the receive mode and the local
  // address alone.
  recomputeCoverage();
}

GroupOverlay::~GroupOverlay() {
  for (CallbackTimer** timer : {&topologyTimer_, &expiryTimer_}) {
    if (*timer) {
      (*timer)->cancel();
      (*timer)->release();
      *timer = nullptr;
    }
  }
  releaseRef(authorisation_);
  releaseRef(groupId_);
  releaseRef(overlayManager_);
}

// Arms both timers or neither; a second call finds the topology timer and changes nothing.
bool GroupOverlay::start() {
  if (topologyTimer_) return true;
  // No repeat period: runTopologyPass sets the delay to its own next run, while the expiry timer
  // repeats by itself.
  CallbackTimer* topology = manager_->addTimer(int32_t(kTopologyPeriodMs), 0, onTopologyTimer, this, true);
  if (!topology) return false;
  topology->retain();
  CallbackTimer* expiry = manager_->addTimer(int32_t(kMemberExpiryPeriodMs), int32_t(kMemberExpiryPeriodMs),
                                             onExpiryTimer, this, true);
  if (!expiry) {
    topology->cancel();
    topology->release();
    return false;
  }
  expiry->retain();
  topologyTimer_ = topology;
  expiryTimer_ = expiry;
  return true;
}

void GroupOverlay::close(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e) {
  retain();
  if (!closed_) {
    // Set before the delegate is called, so a close() from inside onClosed does not report twice.
    closed_ = true;
    if (delegate_) delegate_->onClosed(this, delegateContext_, a, b, c, d, e);
  }
  shutdown();
  release();
}

// Also usable without close(), in which case the delegate gets no onClosed. With closed_ set, no
// member or neighbour can be added while the old ones are taken down.
void GroupOverlay::shutdown() {
  retain();
  closed_ = true;
  std::vector<GroupNeighbor*> neighbors = neighborList(neighbors_);
  // Closing a neighbour removes it from neighbors_ and runs callbacks, so all are retained before
  // the first one is closed.
  for (GroupNeighbor* n : neighbors) n->retain();
  for (GroupNeighbor* n : neighbors) {
    n->close();
    n->release();
  }
  shutdownServices();
  for (CallbackTimer** timer : {&topologyTimer_, &expiryTimer_}) {
    if (*timer) {
      (*timer)->cancel();
      (*timer)->release();
      *timer = nullptr;
    }
  }
  // Members hold neighbours and neighbours the overlay: nothing may keep
  // the cycle once closed.
  neighbors_.clear();
  ring_.clear();
  members_.clear();
  // The manager may drop its reference here; the retain above keeps the overlay alive to the end.
  if (overlayManager_) overlayManager_->removeOverlay(this, groupId_);
  release();
}

// --- Members ---

uint64_t GroupOverlay::nowSeconds() const { return manager_->secondsCounter(); }
uint32_t GroupOverlay::nowMs() const { return manager_->now(); }

const Uint256& GroupOverlay::localRingAddress() const { return overlayManager_->localRingAddress(); }

void GroupOverlay::copyLocalRingAddress(Uint256* out) const {
  if (out) *out = localRingAddress();
}

GroupMember* GroupOverlay::findMember(const ByteBuffer* key) const {
  return key ? static_cast<GroupMember*>(members_.get(key)) : nullptr;
}

// The returned pointer is borrowed from members_, so it lasts as long as the entry does. Null
// means no key, a closed overlay, a key without a ring address or a failed insert.
GroupMember* GroupOverlay::findOrCreateMember(ByteBuffer* key, bool create) {
  if (!key) return nullptr;
  if (GroupMember* member = findMember(key)) return member;
  if (!create || closed_) return nullptr;
  Uint256 ring;
  if (!manager_->cryptoAdapter()->groupAddressOf(key->data(), key->length(), &ring)) return nullptr;
  // The creation time stands in for lastHeard without kHeard being set, so touchMember still takes
  // the first real report, even an older one.
  auto* member = new GroupMember(key, ring, nowSeconds());
  bool entered = members_.set(member, key);
  member->release();
  return entered ? member : nullptr;
}

GroupMember* GroupOverlay::findOrCreateMember(const uint8_t* key, uint32_t length, bool create) {
  if (!key || !length) return nullptr;
  // The lookup uses a buffer on the stack; a heap copy is made for a new member, which has to keep
  // its key beyond this call.
  ByteBuffer probe(key, length, ByteBuffer::kSetUpWrap);
  if (GroupMember* member = findMember(&probe)) return member;
  if (!create) return nullptr;
  auto* copy = new ByteBuffer(key, length);
  GroupMember* member = findOrCreateMember(copy, true);
  copy->release();
  return member;
}

bool GroupOverlay::touchMember(GroupMember* member, uint64_t seconds) {
  if (!member) return false;
  // Created at 1000, a member takes a first report of 969; after that 950 or another 969 is
  // refused. Callers use the result to tell whether the news that came along is worth taking.
  if ((member->flags_ & GroupMember::kHeard) && member->lastHeard_ >= seconds) return false;
  member->lastHeard_ = seconds;
  // Once heard of, a member is no longer a mere hint.
  member->flags_ = uint8_t((member->flags_ | GroupMember::kHeard) & ~GroupMember::kHintOnly);
  return true;
}

void GroupOverlay::setMemberAddresses(GroupMember* member, const ObjectList* addresses, bool replace) {
  if (!member) return;
  // With `replace` and no list the member ends up without addresses.
  if (replace) member->addresses_.clear();
  if (!addresses) return;
  for (int32_t h = addresses->next(0); h > 0; h = addresses->next(h)) {
    auto* address = static_cast<NetAddress*>(addresses->itemAt(h));
    if (!address || address->isEmpty()) continue;
    // The member gets copies, so later changes to the caller's objects do not reach into its
    // sorted set.
    auto* copy = new NetAddress;
    if (copy->copyFrom(address)) member->addresses_.insert(copy);
    copy->release();
  }
}

// The caller owns the returned key and has to release it; null means the peer id could not be set
// or encoded.
ByteBuffer* GroupOverlay::memberKeyForPeerId(const uint8_t* peerId, uint32_t length) const {
  EndpointDiscriminator discriminator;
  if (!peerId || !discriminator.setPeerId(peerId, length)) return nullptr;
  uint8_t* bytes = nullptr;
  uint32_t n = 0;
  if (!manager_->cryptoAdapter()->encodeDiscriminator(&discriminator, &bytes, &n) || !bytes || !n) {
    baseFree(bytes);
    return nullptr;
  }
  auto* key = new ByteBuffer(bytes, n);
  baseFree(bytes);
  return key;
}

// Enters or updates a member from outside the group. A hint is just remembered; the other types
// are connected at once, and the result then tells whether a neighbour exists or could be opened.
bool GroupOverlay::addMember(const EndpointDiscriminator* discriminator, const NetAddress* const* addresses,
                             uint32_t count, int32_t type) {
  if (closed_ || !discriminator || (!addresses && count)) return false;
  uint8_t* bytes = nullptr;
  uint32_t n = 0;
  if (!manager_->cryptoAdapter()->encodeDiscriminator(discriminator, &bytes, &n) || !bytes || !n) {
    baseFree(bytes);
    return false;
  }
  auto* key = new ByteBuffer(bytes, n);
  baseFree(bytes);
  GroupMember* member = findOrCreateMember(key, true);
  if (!member) {
    key->release();
    return false;
  }
  // Given addresses fill a gap but do not mix with those already learned for the member.
  if (!member->neighbor_ && member->addresses_.count() == 0) {
    for (uint32_t i = 0; i < count; ++i) {
      if (!addresses[i] || addresses[i]->isEmpty()) continue;
      auto* copy = new NetAddress;
      if (copy->copyFrom(addresses[i])) member->addresses_.insert(copy);
      copy->release();
    }
  }
  // Decided anew by each call, so adding a forced member again with another type makes it an
  // ordinary one.
  if (type == kMemberForced) member->flags_ |= GroupMember::kForced;
  else member->flags_ &= uint8_t(~GroupMember::kForced);
  // A member the group has reported stays more than a hint, even if it is added as one later.
  if (!(member->flags_ & GroupMember::kHeard)) {
    if (type == kMemberHint) member->flags_ |= GroupMember::kHintOnly;
    else member->flags_ &= uint8_t(~GroupMember::kHintOnly);
  }
  if (type == kMemberHint) {
    key->release();
    return true;
  }
  bool ok = connectMember(key);
  if (ok) {
    // The addresses may not have been stored above, or the neighbour may have been opening
    // already, so they are handed to it directly; after its session exists this has no effect.
    if (GroupNeighbor* neighbor = findNeighbor(key)) neighbor->addCandidateAddresses(addresses, count);
  }
  key->release();
  return ok;
}

bool GroupOverlay::connectMember(ByteBuffer* key) {
  if (!key || closed_) return false;
  // True also while the neighbour is still opening, so repeated passes do not start a second
  // attempt.
  if (findNeighbor(key)) return true;
  GroupMember* member = findOrCreateMember(key, true);
  if (!member) return false;
  auto* neighbor = new GroupNeighbor(this, member->key(), member->ringAddress());
  // Entered before the flow is opened: if opening fails the neighbour closes itself, and
  // onNeighborDisconnected starts the back-off only for one it finds in the table.
  bool ok = enterNeighbor(neighbor) && neighbor->openControlFlow(nullptr);
  neighbor->release();
  return ok;
}

void GroupOverlay::removeMember(GroupMember* member) {
  // The key may by now belong to a newer member object, which must stay.
  if (member && findMember(member->key()) == member) members_.remove(member->key());
}

// --- Addresses ---

bool GroupOverlay::addAdvertisedAddress(const sockaddr* address, int origin) {
  if (!address) return false;
  auto* copy = new NetAddress;
  bool ok = copy->setFromSockaddr(address);
  if (ok) {
    copy->setOrigin(origin);
    // An address that is already advertised counts as success.
    ok = advertisedAddresses_.insert(copy) || advertisedAddresses_.contains(copy);
  }
  copy->release();
  return ok;
}

namespace {
struct CollectAddresses {
  UniqueSortedSet* set;
  bool ok;
};

bool insertAddressCopy(RefObject* item, void* user) {
  auto* state = static_cast<CollectAddresses*>(user);
  auto* copy = new NetAddress;
  // A failed insert is noted in `ok` but does not stop the walk, so the remaining addresses are
  // still collected.
  if (copy->copyFrom(static_cast<NetAddress*>(item)) && !state->set->contains(copy) && !state->set->insert(copy))
    state->ok = false;
  copy->release();
  return true;
}
}  // namespace

// Gathers the addresses at which connected neighbours report seeing us, then the advertised ones;
// duplicates fall together in the set.
bool GroupOverlay::collectAddresses(UniqueSortedSet* set) const {
  if (!set) return false;
  CollectAddresses state{set, true};
  for (int32_t h = ring_.next(0); h > 0; h = ring_.next(h)) {
    auto* neighbor = static_cast<GroupNeighbor*>(ring_.itemAt(h));
    NetAddress observed;
    if (neighbor->observedAddress(&observed)) insertAddressCopy(&observed, &state);
  }
  advertisedAddresses_.forEach(insertAddressCopy, &state);
  return state.ok;
}

// --- Neighbours ---

GroupNeighbor* GroupOverlay::findNeighbor(const ByteBuffer* key) const {
  return key ? static_cast<GroupNeighbor*>(neighbors_.get(key)) : nullptr;
}

bool GroupOverlay::enterNeighbor(GroupNeighbor* neighbor) {
  if (!neighbor || closed_) return false;
  return neighbors_.set(neighbor, neighbor->key());
}

void GroupOverlay::onNeighborConnected(GroupNeighbor* neighbor, ByteBuffer* key) {
  if (!neighbor || !key) return;
  retain();
  uint64_t now = nowSeconds();
  // While connecting, a member has no neighbour set and may have been expired as idle, so it is
  // created again if needed.
  if (GroupMember* member = findOrCreateMember(key, true)) {
    // Success resets the wait that failed attempts had doubled.
    member->backoff_ = GroupMember::kInitialBackoff;
    member->lastConnected_ = now;
    touchMember(member, now);
    member->flags_ = uint8_t((member->flags_ | GroupMember::kConnected) & ~GroupMember::kHintOnly);
    member->setNeighbor(neighbor);
  }
  if (ring_.find(neighbor) < 0) {
    const Uint256& local = localRingAddress();
    Uint256 distance = clockwise(local, neighbor->ringAddress());
    int32_t before = 0;
    for (int32_t h = ring_.next(0); h > 0; h = ring_.next(h)) {
      auto* entry = static_cast<GroupNeighbor*>(ring_.itemAt(h));
      // The ring is kept in clockwise order from the local address: with distances 10 and 40
      // present, 25 goes before 40. recomputeCoverage and estimatedMemberCount rely on this order.
      if (!Uint256::isLess(clockwise(local, entry->ringAddress()), distance)) {
        before = h;
        break;
      }
    }
    if (before) ring_.insertBefore(neighbor, before);
    else ring_.append(neighbor);
  }
  if (!closed_ && delegate_) {
    RefObject* identity = neighbor->controlFlow() ? neighbor->controlFlow()->peerIdentity() : nullptr;
    delegate_->onNeighborConnected(this, delegateContext_, neighbor->ringAddress(), identity);
    // peerIdentity hands out a reference that is given back here.
    if (identity) manager_->cryptoAdapter()->releaseCertificate(static_cast<PeerCertificate*>(identity));
  }
  servicesNeighborConnected(neighbor);
  recomputeCoverage();
  release();
}

// Takes a closed neighbour out of the table, its member and the ring. One that the table does not
// hold under this key changes nothing but the coverage, so a replaced neighbour cannot unseat its
// successor.
void GroupOverlay::onNeighborDisconnected(GroupNeighbor* neighbor, ByteBuffer* key, bool wasConnected) {
  if (!neighbor || !key || findNeighbor(key) != neighbor) {
    recomputeCoverage();
    return;
  }
  retain();
  // The table or the member may hold the last reference, and the neighbour is needed to the end.
  neighbor->retain();
  neighbors_.remove(key);
  GroupMember* member = findMember(key);
  if (member && member->neighbor_ == neighbor) {
    member->setNeighbor(nullptr);
    member->flags_ &= uint8_t(~GroupMember::kConnected);
  }
  if (!wasConnected) {
    if (member) {
      // Back-off is for attempts that never connected; losing a working connection allows an
      // immediate retry. After a reset, failures wait 2, 4, 8 times kInitialBackoff, up to the
      // maximum.
      member->backoff_ = std::min(2 * member->backoff_, GroupMember::kMaximumBackoff);
      member->backoffStart_ = nowSeconds();
      member->backingOff_ = true;
    }
    servicesNeighborGone(neighbor);
  } else {
    servicesNeighborGone(neighbor);
    // Out of the ring before the delegate hears of it, so a delegate that looks at the overlay
    // does not find the lost neighbour there.
    int32_t h = ring_.find(neighbor);
    if (h > 0) ring_.remove(h);
    if (!closed_ && delegate_) {
      RefObject* identity = neighbor->controlFlow() ? neighbor->controlFlow()->peerIdentity() : nullptr;
      delegate_->onNeighborDisconnected(this, delegateContext_, neighbor->ringAddress(), identity);
      if (identity) manager_->cryptoAdapter()->releaseCertificate(static_cast<PeerCertificate*>(identity));
    }
  }
  // A neighbour that got into the ring leaves it whatever it reported.
  int32_t h = ring_.find(neighbor);
  if (h > 0) ring_.remove(h);
  recomputeCoverage();
  neighbor->release();
  release();
}

void GroupOverlay::noteNeighborConnect() {
  ++connectEvents_;
  // Called after each member exchange read. The first two bring a new overlay its first members,
  // so it connects at once instead of waiting for the topology timer.
  if (connectEvents_ == 1 || connectEvents_ == 2) connectPass();
}

void GroupOverlay::setReceiveMode(uint32_t mode) {
  if (mode != receiveMode_) {
    receiveMode_ = mode;
    // Connected neighbours are told on a change; those still connecting get the mode with their
    // opening messages.
    for (int32_t h = ring_.next(0); h > 0; h = ring_.next(h)) static_cast<GroupNeighbor*>(ring_.itemAt(h))->sendReceiveMode();
  }
  recomputeCoverage();
}

// Computes the arc of the ring this endpoint answers for, from coverageFrom_ clockwise to
// coverageTo_ inclusive, and tells the delegate if it moved. It has to run after each change of
// the ring, of the receive mode or of a neighbour's mode.
void GroupOverlay::recomputeCoverage() {
  if (closed_) return;
  const Uint256& local = localRingAddress();
  Uint256 from, to;
  if (receiveMode_ == kReceiveExact) {
    // In exact mode the arc is the single local address.
    from = local;
    to = local;
  } else {
    GroupNeighbor* s = nullptr;
    GroupNeighbor* p = nullptr;
    for (int32_t h = ring_.next(0); h > 0; h = ring_.next(h)) {
      auto* n = static_cast<GroupNeighbor*>(ring_.itemAt(h));
      if (!n->isNearestMode()) continue;
      // In clockwise order the first nearest-mode neighbour is the successor and the last the
      // predecessor; exact-mode ones do not share the space. With a single one, s and p are the
      // same.
      if (!s) s = n;
      p = n;
    }
    if (!s) {
      // Nobody to share with: the arc is the whole ring, cut opposite the local address. On a ring
      // of 256 with local 10 it runs from 138 round to 137.
      Uint256 half;
      half.setHalf();
      Uint256::add(local, half, from);
      Uint256 one;
      one.setOne();
      Uint256::subtract(from, one, to);
    } else {
      // Each border lies halfway to the neighbour on that side. With local 100, p at 60 and s at
      // 180 the arc is 80 to 140; the wrapping subtraction makes this hold across zero too.
      Uint256 d;
      Uint256::subtract(local, p->ringAddress(), d);
      Uint256::shiftRightOne(d, d);
      Uint256::subtract(local, d, from);
      Uint256::subtract(s->ringAddress(), local, d);
      Uint256::shiftRightOne(d, d);
      Uint256::add(local, d, to);
    }
  }
  if (Uint256::differs(from, coverageFrom_) || Uint256::differs(to, coverageTo_)) {
    coverageFrom_ = from;
    coverageTo_ = to;
    if (delegate_) delegate_->onCoverageChanged(this, delegateContext_);
  }
}

double GroupOverlay::estimatedMemberCount() const {
  int32_t count = ring_.count();
  // With fewer than four neighbours the second from either end are the same or have changed sides,
  // so the known endpoints are counted instead, ourselves included.
  if (count < 4) return count + 1.0;
  int32_t second = ring_.next(ring_.next(0));
  int32_t secondToLast = ring_.prev(ring_.prev(0));
  auto* a = static_cast<GroupNeighbor*>(ring_.itemAt(second));
  auto* b = static_cast<GroupNeighbor*>(ring_.itemAt(secondToLast));
  Uint256 d;
  // The arc from the second predecessor to the second successor spans four gaps between members.
  // If it is 0.04 of the ring, members lie about 0.01 apart and the estimate is 4 / 0.04 + 1 =
  // 101.
  Uint256::subtract(a->ringAddress(), b->ringAddress(), d);
  double fraction = d.toFraction();
  if (d.isZero() || fraction <= 0.0) return count + 1.0;
  return 4.0 / fraction + 1.0;
}

// Adds to the set the members that an endpoint at `target` should be connected to: forced ones
// (for ourselves), ring neighbours, fingers, fast neighbours and random picks, in that order.
// Later steps count what earlier ones chose. As chance takes part, two calls may differ.
bool GroupOverlay::selectNeighbors(SortedSet* set, const Uint256& target, bool connectedOnly) {
  if (!set) return false;
  const Uint256& local = localRingAddress();
  bool targetIsLocal = Uint256::equals(target, local);
  uint64_t now = nowSeconds();
  std::vector<GroupMember*> all = memberList(members_);
  // A member with a neighbour counts whatever its back-off says.
  auto reachable = [now](const GroupMember* m) { return m->neighbor() || m->isReachable(now); };
  auto add = [set](GroupMember* m) {
    if (!set->contains(m)) set->insert(m);
  };
  uint32_t quota = targetIsLocal ? desiredNeighbors_ : kDefaultDesiredNeighbors;

  if (targetIsLocal) {
    for (GroupMember* m : all) {
      if (!m->isForced()) continue;
      if (connectedOnly ? hasConnectedNeighbor(m) : reachable(m)) add(m);
    }
  }

  // Hints and members silent for over 300 s may be gone. We may still try them ourselves, but they
  // are not offered as successors or predecessors for another target, nor picked at random.
  auto stale = [now](const GroupMember* m) {
    return !m->neighbor() && (m->isHintOnly() || now > m->lastHeard() + kStaleMemberSeconds);
  };
  std::vector<GroupMember*> candidates;
  for (GroupMember* m : all) {
    if (connectedOnly ? !hasConnectedNeighbor(m) : !reachable(m)) continue;
    candidates.push_back(m);
  }
  // Clockwise from the target, so the front holds its nearest successors and the back its nearest
  // predecessors.
  std::stable_sort(candidates.begin(), candidates.end(), [&target](GroupMember* a, GroupMember* b) {
    return Uint256::isLess(clockwise(target, a->ringAddress()), clockwise(target, b->ringAddress()));
  });
  std::vector<GroupMember*> offered;  // step 2's list
  for (GroupMember* m : candidates)
    if (targetIsLocal || !stale(m)) offered.push_back(m);
  if (offered.empty()) return true;

  // Successors and predecessors.
  std::vector<GroupMember*> taken;
  for (GroupMember* m : offered) {
    if (int(taken.size()) == kSuccessorCount) break;
    // A member at the target's own address is the target itself.
    if (Uint256::equals(m->ringAddress(), target)) continue;
    taken.push_back(m);
    add(m);
  }
  GroupMember* firstSuccessor = taken.empty() ? nullptr : taken.front();
  int predecessors = 0;
  for (auto it = offered.rbegin(); it != offered.rend() && predecessors < kPredecessorCount; ++it) {
    GroupMember* m = *it;
    // In a small group both ends meet: with five offered, three are successors and the other two
    // predecessors.
    if (std::find(taken.begin(), taken.end(), m) != taken.end()) continue;
    if (Uint256::equals(m->ringAddress(), target)) continue;
    add(m);
    ++predecessors;
  }

  // Fingers at halving distances.
  for (int k = 1; k <= 256; ++k) {
    Uint256 point;
    // The first point lies opposite the target, the next a quarter of the ring on, then an eighth,
    // and so on. Such long links keep routes through the group short.
    Uint256::add(target, powerOfTwo(256 - k), point);
    GroupMember* closest = nullptr;
    Uint256 best;
    for (GroupMember* m : all) {
      if (!m->neighbor() && (connectedOnly || !m->isReachable(now))) continue;
      Uint256 d;
      Uint256::ringDistance(point, m->ringAddress(), d);
      if (!closest || Uint256::isLess(d, best)) {
        closest = m;
        best = d;
      }
    }
    // When the nearest member is the first successor, closer points would yield it again, so the
    // search ends.
    if (!closest || closest == firstSuccessor) break;
    add(closest);
  }

  // Low latency.
  std::vector<GroupMember*> connected;
  for (GroupMember* m : all)
    if (hasConnectedNeighbor(m)) connected.push_back(m);
  std::stable_sort(connected.begin(), connected.end(), [&target](GroupMember* a, GroupMember* b) {
    uint32_t ra = a->neighbor()->controlSrtt(), rb = b->neighbor()->controlSrtt();
    // On equal round-trip times the member farther from the target goes first, since the near ones
    // tend to be chosen already.
    if (ra != rb) return ra < rb;
    Uint256 da, db;
    Uint256::ringDistance(target, a->ringAddress(), da);
    Uint256::ringDistance(target, b->ringAddress(), db);
    return Uint256::isLess(db, da);
  });
  uint32_t lowLatency = 0;
  for (GroupMember* m : connected) {
    if (lowLatency >= quota) break;
    if (set->contains(m)) continue;
    // A neighbour with a surplus would gladly lose connections. For another target it is skipped;
    // for ourselves it is still taken in nine draws out of ten.
    if (m->neighbor()->reportedSurplus() && !(targetIsLocal && overlayManager_->randomFraction() < 0.9)) continue;
    add(m);
    ++lowLatency;
  }

  // Random members.
  std::vector<GroupMember*> pool;
  for (GroupMember* m : candidates)
    if (!stale(m)) pool.push_back(m);
  int64_t spare = int64_t(pool.size()) - int64_t(set->count());
  if (spare > 0) {
    // At least one, because lowLatency stops at the quota; places the previous step left unfilled
    // go to random members. With quota 6, 4 taken and 12 spare, 3 are wanted and each has a chance
    // of 0.25.
    uint32_t wanted = quota - lowLatency + 1;
    double chance = double(wanted) / double(spare);
    uint32_t joined = 0;
    for (GroupMember* m : pool) {
      if (joined >= wanted) break;
      if (set->contains(m)) continue;
      if (m->neighbor() && m->neighbor()->reportedSurplus()) continue;
      if (overlayManager_->randomFraction() < chance) {
        add(m);
        ++joined;
      }
    }
  }
  return true;
}

// --- Passes ---

void GroupOverlay::onTopologyTimer(CallbackTimer* timer, uint32_t now, RefObject* target) {
  (void)now;
  auto* overlay = static_cast<GroupOverlay*>(target);
  // A timer that still fires after the close stops itself.
  if (overlay->closed_) {
    timer->cancel();
    return;
  }
  overlay->runTopologyPass();
}

void GroupOverlay::onExpiryTimer(CallbackTimer* timer, uint32_t now, RefObject* target) {
  (void)now;
  auto* overlay = static_cast<GroupOverlay*>(target);
  if (overlay->closed_) {
    timer->cancel();
    return;
  }
  overlay->runMemberExpiry();
}

// Connects the selected members that have no neighbour yet. Those still connecting are selected as
// well, but connectMember returns early for them.
void GroupOverlay::connectPass() {
  if (closed_) return;
  SortedSet selected(pointerLess, pointerEqual, retainRef, releaseRef);
  selectNeighbors(&selected, localRingAddress(), false);
  ObjectList list(retainRef, releaseRef);
  selected.toList(&list);
  // Opening a flow may fail and run callbacks; the retaining list keeps the members valid, and the
  // walk ends if the overlay closes.
  for (int32_t h = list.next(0); h > 0 && !closed_; h = list.next(h)) {
    auto* m = static_cast<GroupMember*>(list.itemAt(h));
    if (!m->neighbor() && Uint256::differs(m->ringAddress(), localRingAddress())) connectMember(m->key());
  }
}

void GroupOverlay::runTopologyPass() {
  if (closed_) return;
  retain();
  uint32_t now = nowMs();
  // The signed difference stays right when the millisecond counter wraps. What is left of the
  // period since the last pass is added to a random part: with a period of 10000 and a pass 3000
  // ago, the next comes in 7000 to 16999 ms. The random part keeps endpoints from running in step.
  int32_t untilDue = int32_t(lastPass_ + kTopologyPeriodMs - now);
  int32_t delay = std::min(std::max(untilDue, 0), int32_t(kTopologyPeriodMs)) +
                  int32_t(std::floor(overlayManager_->randomFraction() * kTopologyPeriodMs));
  lastPass_ = now;
  if (topologyTimer_) topologyTimer_->rescheduleIn(delay);

  connectPass();

  std::vector<GroupNeighbor*> connected;
  for (GroupNeighbor* n : neighborList(neighbors_))
    if (n->isConnected()) connected.push_back(n);
  if (!closed_ && !connected.empty()) {
    size_t index = size_t(std::floor(overlayManager_->randomFraction() * double(ring_.count())));
    // One random neighbour per pass is asked for its list, so news spreads at a small, steady
    // cost. The index is drawn from the ring's count, hence the check against this list's size.
    if (index < connected.size()) connected[index]->sendMemberExchange(true);
  }

  if (!closed_) {
    SortedSet selected(pointerLess, pointerEqual, retainRef, releaseRef);
    // Chosen again, this time among connected members, to see which of the present neighbours are
    // worth keeping.
    selectNeighbors(&selected, localRingAddress(), true);
    ObjectList list(retainRef, releaseRef);
    selected.toList(&list);
    std::vector<GroupNeighbor*> kept;
    for (int32_t h = list.next(0); h > 0; h = list.next(h)) {
      auto* m = static_cast<GroupMember*>(list.itemAt(h));
      if (m->neighbor()) kept.push_back(m->neighbor());
    }
    size_t total = size_t(neighbors_.count());
    // Announced in the next member exchanges: with 8 kept, a total of 21 or more is a surplus and
    // 20 is not.
    neighborSurplus_ = 2.5 * double(kept.size()) < double(total);
    std::vector<GroupNeighbor*> others;
    for (GroupNeighbor* n : neighborList(neighbors_))
      if (n->isConnected() && std::find(kept.begin(), kept.end(), n) == kept.end()) others.push_back(n);
    for (GroupNeighbor* n : others) n->retain();
    for (GroupNeighbor* n : others) {
      if (!closed_ && !n->isClosed()) {
        // Unselected neighbours are mostly pinged, which leaves it to the peer to close if it does
        // not want us either. Beyond three times the kept number (25 or more with 8 kept) one in
        // ten is instead closed from this side, so the number falls slowly and not all at once.
        if (total > 3 * kept.size() && overlayManager_->randomFraction() < 0.1) n->pruneIfOld();
        else n->sendPing();
      }
      n->release();
    }
  }
  release();
}

// Forgets members without a neighbour: those silent beyond the timeout, and in a large list a few
// more by chance. Forced members stay.
void GroupOverlay::runMemberExpiry() {
  if (closed_) return;
  std::vector<GroupMember*> idle;
  for (GroupMember* m : memberList(members_))
    if (!m->neighbor()) idle.push_back(m);
  std::stable_sort(idle.begin(), idle.end(),
                   [](GroupMember* a, GroupMember* b) { return a->lastHeard() < b->lastHeard(); });
  size_t c = idle.size();
  // Thinning by chance needs at least 20 idle members and at least twice as many as there are
  // neighbours; otherwise age alone decides.
  if (c < 20 || c < 2 * size_t(neighbors_.count())) c = 0;
  uint64_t now = nowSeconds();
  uint64_t timeout = (uint64_t(memberTimeout_) + 999) / 1000;
  size_t removed = 0;
  for (GroupMember* m : idle) m->retain();
  for (GroupMember* m : idle) {
    if (!m->isForced()) {
      // The first test keeps now - timeout from wrapping while the counter is still small.
      bool old = now > timeout && m->lastHeard() < now - timeout;
      // With 40 idle members chance removes one in four until 5 are gone, removals by age
      // included. The list is sorted by lastHeard, so this falls on those silent longest.
      bool drop = old || (removed < c / 8 && overlayManager_->random() < OverlayManager::randomMaximum() / 4);
      if (drop) {
        removeMember(m);
        ++removed;
      }
    }
    m->release();
  }
}

}  // namespace qz::net::rtmfp
