// What an overlay offers over its neighbour mesh: routing towards the member
// nearest a ring address, posting (flooded by push and pull, deduplicated by
// message id), object replication (have, want and requested ranges, the
// requests neighbours make here) and the statistics of the neighbours'
// flows. The neighbour side of each is in GroupNeighbor.cpp.
#include <algorithm>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/GroupMessages.h"
#include "net/rtmfp/group/GroupNeighbor.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/MulticastStream.h"
#include "net/rtmfp/group/OverlayManager.h"
#include "net/rtmfp/group/PostedMessage.h"

namespace qz::net::rtmfp {

namespace {

// Five minutes: runPostExpiry drops a post of this age, and until then a further copy of the
// message is recognised by its id.
constexpr uint32_t kPostLifetimeMs = 300000;
constexpr uint32_t kAvailabilityRebuildMs = 10000;

// x lies on the clockwise run from `from` to `to` (both included).
bool inClockwiseRange(const Uint256& x, const Uint256& from, const Uint256& to) {
  // Both differences rely on wrapping subtraction, so a run across the top of the ring needs no
  // case of its own. On a ring of 256 the run from 250 to 10 has span 16: address 5 has offset 11
  // and lies inside, address 100 has offset 106 and does not. With equal ends the span is 0 and
  // just that one address is in the run.
  Uint256 offset, span;
  Uint256::subtract(x, from, offset);
  Uint256::subtract(to, from, span);
  return !Uint256::isLess(span, offset);
}

// Leaves the field null, which schedulePush, findOrCreatePost and queueFetch read as no timer
// being armed. A null field is accepted, so callers need not test first.
void dropTimer(CallbackTimer*& timer) {
  if (!timer) return;
  timer->cancel();
  releaseAndClear(timer);
}

GroupNeighbor* neighborAt(const ObjectList& list, int32_t handle) {
  return static_cast<GroupNeighbor*>(list.itemAt(handle));
}

// A copy of a list of neighbours, each retained, for walks that may change it.
struct NeighborSnapshot {
  // The handles of this copy are its own. To move or rotate a neighbour in the live list, look it
  // up there again with find, as runPushPass and fetchPost do.
  explicit NeighborSnapshot(const ObjectList& list) : items(retainRef, releaseRef) { items.appendAll(&list); }
  ObjectList items;
};

void onFetchTimerFired(CallbackTimer* timer, uint32_t, RefObject* target) {
  (void)timer;
  static_cast<GroupOverlay*>(target)->runFetchPass();
}

void onPushTimerFired(CallbackTimer* timer, uint32_t, RefObject* target) {
  (void)timer;
  static_cast<GroupOverlay*>(target)->runPushPass();
}

void onPostExpiryFired(CallbackTimer* timer, uint32_t, RefObject* target) {
  (void)timer;
  static_cast<GroupOverlay*>(target)->runPostExpiry();
}

}  // namespace

// --- Delegate defaults of the services ---

void OverlayDelegate::onObjectRequested(GroupOverlay* overlay, void*, uint64_t, int32_t requestId) {
  // A delegate that does not override this refuses the request at once, so the neighbour gets an
  // answer and the request does not stay in objectRequests_.
  if (overlay) overlay->denyRequestedObject(requestId);
}


// --- Routing ---

bool GroupOverlay::nextHop(const Uint256& target, const Uint256& rangeStart, const Uint256& rangeEnd,
                           GroupNeighbor** out) {
  // The search keeps the smallest distance so far. It starts at the maximum, or at this endpoint's
  // own distance when the endpoint may take the message, so on a tie the message stays here and
  // among equally near neighbours the first in the ring list wins.
  Uint256 best;
  best.setMax();
  const Uint256& local = localRingAddress();
  // This endpoint competes when the target lies in the range and it either receives for addresses
  // near it or is the target itself. For neighbours it is their own address, not the target, that
  // must lie in the range.
  bool selfCounts = inClockwiseRange(target, rangeStart, rangeEnd) &&
                    (receiveMode_ == kReceiveNearest || Uint256::equals(target, local));
  if (selfCounts) Uint256::ringDistance(target, local, best);
  GroupNeighbor* candidate = nullptr;
  for (int32_t h = ring_.next(0); h > 0; h = ring_.next(h)) {
    GroupNeighbor* n = neighborAt(ring_, h);
    if (!inClockwiseRange(n->ringAddress(), rangeStart, rangeEnd)) continue;
    Uint256 d;
    Uint256::ringDistance(target, n->ringAddress(), d);
    // An exact match is taken whatever the neighbour's mode; others must be in nearest mode and
    // strictly nearer. With target 100, this endpoint at 90 and such neighbours at 97 and 104,
    // best goes from 10 to 3, and 104 with distance 4 is passed over.
    if (d.isZero() || (n->isNearestMode() && Uint256::isLess(d, best))) {
      candidate = n;
      best = d;
    }
  }
  // A true result with a null hop means that this endpoint is the destination; false means that
  // nobody in the range takes the message.
  if (out) *out = candidate;
  return candidate || selfCounts;
}

int32_t GroupOverlay::sendToNearest(const Uint256& target, const Uint256& rangeStart, const Uint256& rangeEnd,
                                    const uint8_t* bytes, uint32_t length, uint32_t sendOptions) {
  (void)sendOptions;
  // Results: 0 when handed to a neighbour, 1 when this endpoint is the nearest, -1 when there is
  // no route, -2 when the overlay is closed, the bytes are missing or the neighbour did not take
  // the message. A null pointer is accepted for an empty message.
  if (closed_ || (!bytes && length)) return -2;
  GroupNeighbor* hop = nullptr;
  if (!nextHop(target, rangeStart, rangeEnd, &hop)) return -1;
  if (hop) return hop->sendRouted(bytes, length, nullptr) ? 0 : -2;
  if (delegate_) delegate_->onRoutedMessage(this, delegateContext_, localRingAddress(), true, bytes, length);
  return 1;
}

int32_t GroupOverlay::sendToNeighbor(int32_t mode, const uint8_t* bytes, uint32_t length, uint32_t sendOptions) {
  (void)sendOptions;
  if (closed_ || (!bytes && length)) return -2;
  if (ring_.isEmpty()) return -1;
  if (mode == 2) {
    // Mode 2 sends to the whole ring and succeeds if one neighbour takes the message. The walk
    // uses a copy because sending may change ring_.
    NeighborSnapshot all(ring_);
    bool any = false;
    for (int32_t h = all.items.next(0); h > 0; h = all.items.next(h)) {
      if (neighborAt(all.items, h)->sendRouted(bytes, length, nullptr)) any = true;
    }
    return any ? 0 : -1;
  }
  // Mode 0 takes the first neighbour of the ring list, other modes the last. The list is known not
  // to be empty here.
  auto* n = static_cast<GroupNeighbor*>(mode == 0 ? ring_.first() : ring_.last());
  return n->sendRouted(bytes, length, nullptr) ? 0 : -2;
}

void GroupOverlay::deliverRoutedMessage(const Uint256& address, const uint8_t* bytes, uint32_t length) {
  if (closed_ || !delegate_) return;
  // The false marks a message that came from a neighbour, where sendToNearest passes true for one
  // of this endpoint's own that ends here.
  delegate_->onRoutedMessage(this, delegateContext_, address, false, bytes, length);
}

// --- Posting ---

bool GroupOverlay::post(const uint8_t* bytes, uint32_t length, bool storeOnly) {
  if (closed_ || (!bytes && length)) return false;
  // The null sender marks the post as this endpoint's own: receivePost then stores it without
  // asking onPostReceived.
  return receivePost(bytes, length, nullptr, storeOnly);
}

bool GroupOverlay::receivePost(const uint8_t* bytes, uint32_t length, GroupNeighbor* sender, bool storeOnly) {
  if (closed_ || (!bytes && length)) return false;
  uint8_t digest[32];
  static const uint8_t kNothing = 0;
  if (!manager_->cryptoAdapter()->digest(bytes ? bytes : &kNothing, length, digest)) return false;
  PostedMessage* post = findOrCreatePost(digest, kPostIdLength, true);
  if (!post) return false;
  // The delegate may close the overlay during the callback, which empties the post tables. These
  // two references keep both objects alive until the end of the method.
  retain();
  post->retain();
  bool result = true;
  bool relay = true;
  if (sender) {
    // The sender is noted as a holder even for a duplicate, since fetchPost asks just the
    // neighbours known to hold a post.
    post->addHolder(sender);
    // A post whose data is already here is neither shown to the delegate nor pushed again, which
    // ends the flood.
    if (post->hasData()) {
      relay = false;
    } else {
      // A delegate that returns false stops the pushing but not the storing: the data is kept
      // below, so later copies count as duplicates.
      relay = !delegate_ || delegate_->onPostReceived(this, delegateContext_, bytes, length);
      // The callback may have closed the overlay, so the flag tested on entry has to be read again
      // before the post is filled.
      if (closed_) {
        result = false;
        relay = false;
      } else {
        post->setData(bytes, length);
      }
    }
  } else {
    post->setData(bytes, length);
    // With storeOnly the post is kept but queued to no neighbour.
    if (storeOnly) relay = false;
  }
  if (post->hasData()) {
    // Nothing more to fetch: the request and its timer go.
    post->setFetchTimer(nullptr);
    post->setSource(nullptr);
  }
  if (relay) {
    for (int32_t h = pushNeighbors_.next(0); h > 0; h = pushNeighbors_.next(h)) neighborAt(pushNeighbors_, h)->queuePush(post);
    schedulePush();
  }
  post->release();
  release();
  return result;
}

void GroupOverlay::schedulePush() {
  // One push timer serves the queues of all neighbours, so a second call while it is armed changes
  // nothing.
  if (pushTimer_ || closed_) return;
  uint32_t interval = std::max<uint32_t>(pushInterval_, 1);
  // The delay is spread around the interval: with pushInterval_ at 100 it falls between 50 and
  // 149. The divisor is at least 1 because an interval of 0 would divide by zero.
  auto delay = int32_t(uint32_t(overlayManager_->random() % interval) + pushInterval_ / 2);
  pushTimer_ = retained(manager_->addTimer(delay, 0, onPushTimerFired, this, true));
}

void GroupOverlay::runPushPass() {
  if (closed_) {
    dropTimer(pushTimer_);
    return;
  }
  retain();
  int32_t sender = 0;
  NeighborSnapshot walk(pushNeighbors_);
  // One pass lets one neighbour send: the walk stops at the first that pushed something, and the
  // timer is set again for the rest.
  for (int32_t h = walk.items.next(0); h > 0; h = walk.items.next(h)) {
    GroupNeighbor* n = neighborAt(walk.items, h);
    if (n->pushPosts() > 0) {
      // The handle is looked up in the live list, as the copy's handles do not apply there and the
      // neighbour may have left while sending.
      sender = pushNeighbors_.find(n);
      break;
    }
  }
  if (sender > 0 && !closed_) {
    // Rotating at the neighbour that has just sent lets the others have their turn in the next
    // passes.
    pushNeighbors_.rotateAfter(sender);
    uint32_t interval = std::max<uint32_t>(pushInterval_, 1);
    auto delay = int32_t(uint32_t(overlayManager_->random() % interval) + pushInterval_ / 2);
    // If the timer cannot be set again it is dropped, so that the next schedulePush finds the
    // field empty and arms a new one.
    if (!pushTimer_ || !pushTimer_->rescheduleIn(delay)) dropTimer(pushTimer_);
  } else {
    dropTimer(pushTimer_);
  }
  release();
}

PostedMessage* GroupOverlay::findOrCreatePost(const uint8_t* id, uint32_t length, bool create) {
  if (!id) return nullptr;
  // A view is enough for the lookup; the directory gets a key of its own below, because the
  // caller's bytes may not outlive this call.
  ByteBuffer key(id, length, ByteBuffer::kView);
  auto* post = static_cast<PostedMessage*>(posts_.get(&key));
  if (post || !create || closed_) return post;
  post = new PostedMessage(id, length, nowMs());
  auto* ownKey = new ByteBuffer(id, length);
  // The directory and postOrder_ must hold the same posts. If the second entry fails the first is
  // taken back, so no post stays without an expiry.
  bool entered = posts_.set(post, ownKey) && postOrder_.append(post) > 0;
  ownKey->release();
  if (!entered) {
    posts_.remove(&key);
    post->release();
    return nullptr;
  }
  // From here on the directory and the order list hold the post. Callers get a borrowed pointer
  // and must retain it across anything that may drop posts, as receivePost does.
  post->release();
  if (!postExpiryTimer_)
    postExpiryTimer_ = retained(manager_->addTimer(int32_t(kPostLifetimeMs), 0, onPostExpiryFired, this, true));
  return post;
}

void GroupOverlay::runPostExpiry() {
  if (closed_) {
    dropTimer(postExpiryTimer_);
    return;
  }
  uint32_t now = nowMs();
  // Posts are appended as they are created, so the oldest comes first and the pass can stop at the
  // first one still young enough.
  while (!postOrder_.isEmpty()) {
    auto* post = static_cast<PostedMessage*>(postOrder_.first());
    // The unsigned difference stays right when the millisecond clock wraps. At 301000 a post
    // created at 1000 is 300000 old and goes, while one created at 5000 is 296000 old and sets the
    // timer for 4000 later.
    if (now - post->created() < kPostLifetimeMs) {
      auto due = int32_t(post->created() + kPostLifetimeMs - now);
      if (!postExpiryTimer_ || !postExpiryTimer_->rescheduleIn(due)) dropTimer(postExpiryTimer_);
      return;
    }
    // The lists below give up their references while the post and its id are still in use, so one
    // is held until all have let go.
    post->retain();
    post->clearLinks();
    int32_t queued = fetchQueue_.find(post);
    if (queued > 0) fetchQueue_.remove(queued);
    posts_.remove(&post->id());
    postOrder_.removeFirst();
    post->release();
  }
  dropTimer(postExpiryTimer_);
}

void GroupOverlay::queueFetch(PostedMessage* post) {
  // The queued flag keeps a post from entering fetchQueue_ twice.
  if (!post || closed_ || post->isQueued() || !post->canFetch(nowMs())) return;
  if (fetchQueue_.append(post) < 0) return;
  post->setFlag(PostedMessage::kQueuedForFetch, true);
  if (!fetchTimer_) fetchTimer_ = retained(manager_->addTimer(int32_t(fetchDelay_), 0, onFetchTimerFired, this, true));
}

void GroupOverlay::runFetchPass() {
  // The pass runs once per arming: a later queueFetch arms a new timer.
  CallbackTimer* fired = fetchTimer_;
  fetchTimer_ = nullptr;
  if (closed_) {
    if (fired) {
      fired->cancel();
      fired->release();
    }
    return;
  }
  retain();
  uint32_t now = nowMs();
  while (!fetchQueue_.isEmpty() && !closed_) {
    auto* post = retained(static_cast<PostedMessage*>(fetchQueue_.first()));
    // A post is fetched no earlier than fetchDelay_ after its creation, and a younger one at the
    // head ends the pass. Created at 1000 with a delay of 500 and looked at when the clock shows
    // 1200, it is due in 300.
    if (now - post->created() < fetchDelay_) {
      auto due = int32_t(post->created() + fetchDelay_ - now);
      // If the fired timer can be set again, its reference moves back to the field and the local
      // pointer is cleared, so that the release after the loop does not take it away.
      if (fired && fired->rescheduleIn(due)) {
        fetchTimer_ = fired;
        fired = nullptr;
      } else {
        fetchTimer_ = retained(manager_->addTimer(due, 0, onFetchTimerFired, this, true));
      }
      post->release();
      break;
    }
    // The queue's reference goes here; the one taken at the top of the loop keeps the post alive
    // through fetchPost.
    fetchQueue_.removeFirst();
    fetchPost(post);
    post->release();
  }
  if (fired) fired->release();
  release();
}

bool GroupOverlay::fetchPost(PostedMessage* post) {
  if (!post || closed_) return false;
  if (post->canFetch(nowMs())) {
    NeighborSnapshot walk(fetchNeighbors_);
    for (int32_t h = walk.items.next(0); h > 0; h = walk.items.next(h)) {
      GroupNeighbor* n = neighborAt(walk.items, h);
      if (!post->isHolder(n) || !n->fetchPost(post)) continue;
      // The neighbour that accepted goes to the back, so that requests are spread over the holders
      // instead of going to the same one.
      int32_t at = fetchNeighbors_.find(n);
      if (at > 0) fetchNeighbors_.moveToBack(at);
      return true;
    }
  }
  // The flag is cleared here when no fetch was started, so that queueFetch can take the post
  // again. When a neighbour accepts, the flag stays set.
  post->setFlag(PostedMessage::kQueuedForFetch, false);
  return false;
}

// --- Object replication ---

void GroupOverlay::setWantObjects(uint64_t first, uint64_t last, bool add) {
  // Ranges include both ends, so first equal to last means one object and a reversed range is
  // ignored.
  if (last < first) return;
  retain();
  if (add) {
    wantObjects_.add(first, last);
    // An index is not to be both wanted and held. Each of the two setters removes the range from
    // the other's set, and since a removal calls nothing back the pair does not recurse further.
    setHaveObjects(first, last, false);
  } else {
    wantObjects_.remove(first, last);
  }
  NeighborSnapshot walk(ring_);
  for (int32_t h = walk.items.next(0); h > 0 && !closed_; h = walk.items.next(h)) {
    GroupNeighbor* n = neighborAt(walk.items, h);
    n->updateWant();
    n->requestObjects();
  }
  release();
}

void GroupOverlay::setHaveObjects(uint64_t first, uint64_t last, bool add) {
  if (last < first) return;
  retain();
  RangeSet before;
  before.add(first, last);
  before.intersect(&haveObjects_);
  // Adding 1 would wrap to 0 for the full 64-bit range, so the size is capped at the largest
  // value.
  uint64_t size = last - first == ~uint64_t{0} ? ~uint64_t{0} : last - first + 1;
  // Only a range that changes the set is announced.
  bool changed = add ? before.valueCount() != size : !before.isEmpty();
  if (add) {
    haveObjects_.add(first, last);
    setWantObjects(first, last, false);
  } else {
    haveObjects_.remove(first, last);
  }
  if (changed) {
    NeighborSnapshot walk(ring_);
    for (int32_t h = walk.items.next(0); h > 0 && !closed_; h = walk.items.next(h))
      neighborAt(walk.items, h)->announceRange(first, last, add);
  }
  release();
}

void GroupOverlay::onObjectRequested(PendingFetch* request) {
  if (!request || closed_) return;
  auto* neighbor = static_cast<GroupNeighbor*>(request->neighbor());
  int32_t handle = -1;
  // The list handle doubles as the request id, by which the delegate answers later through
  // writeRequestedObject or denyRequestedObject. An object not held, or a failed append, is
  // refused at once.
  if (haveObjects_.contains(request->index())) handle = objectRequests_.append(request);
  if (handle > 0) {
    if (delegate_) delegate_->onObjectRequested(this, delegateContext_, request->index(), handle);
    return;
  }
  request->setAnswered();
  if (neighbor) neighbor->refuse(request->index());
}

void GroupOverlay::writeRequestedObject(int32_t requestId, const uint8_t* bytes, uint32_t length) {
  auto* request = static_cast<PendingFetch*>(requestId > 1 ? objectRequests_.itemAt(requestId) : nullptr);
  if (!request) return;
  // Removing the request from the list drops the list's reference, while its neighbour and index
  // are still needed for the answer.
  request->retain();
  objectRequests_.remove(requestId);
  request->setAnswered();
  if (auto* neighbor = static_cast<GroupNeighbor*>(request->neighbor())) neighbor->sendObject(request->index(), bytes, length);
  request->release();
}

void GroupOverlay::denyRequestedObject(int32_t requestId) {
  auto* request = static_cast<PendingFetch*>(requestId > 1 ? objectRequests_.itemAt(requestId) : nullptr);
  if (!request) return;
  request->retain();
  objectRequests_.remove(requestId);
  request->setAnswered();
  if (auto* neighbor = static_cast<GroupNeighbor*>(request->neighbor())) neighbor->refuse(request->index());
  request->release();
}

void GroupOverlay::onObjectReceived(uint64_t index, const uint8_t* bytes, uint32_t length) {
  // An object that was not requested, or whose request was already settled by an earlier copy, is
  // dropped here.
  if (closed_ || !requestedObjects_.contains(index)) return;
  requestedObjects_.removeValue(index);
  wantObjects_.removeValue(index);
  retain();
  bool kept = !delegate_ || delegate_->onObjectReceived(this, delegateContext_, index, bytes, length);
  // An object the delegate rejects becomes wanted again, which also asks the neighbours anew. An
  // accepted one is not entered in haveObjects_ here; that takes a call of setHaveObjects.
  if (!kept && !closed_) setWantObjects(index, index, true);
  release();
}

void GroupOverlay::onFetchFailed(uint64_t index, GroupNeighbor* neighbor) {
  if (closed_ || !requestedObjects_.contains(index)) return;
  // The index leaves just the requested set and stays wanted, so that the calls below can ask for
  // it again.
  requestedObjects_.removeValue(index);
  retain();
  if (delegate_) delegate_->onFetchFailed(this, delegateContext_, index);
  NeighborSnapshot walk(ring_);
  for (int32_t h = walk.items.next(0); h > 0 && !closed_; h = walk.items.next(h)) {
    GroupNeighbor* n = neighborAt(walk.items, h);
    // The other neighbours are asked first and the one that failed last, which gives them the
    // first chance at the object.
    if (n != neighbor) n->requestObjects();
  }
  if (neighbor && !closed_) neighbor->requestObjects();
  release();
}

void GroupOverlay::setReplicationStrategy(uint32_t value) {
  replicationStrategy_ = value;
  rebuildAvailability();
}

void GroupOverlay::rebuildAvailability() {
  // The availability set is kept for strategy 2 alone, and is rebuilt from the neighbours' sets at
  // most once in ten seconds.
  if (replicationStrategy_ != 2) return;
  uint32_t now = nowMs();
  if (availabilityBuilt_ != 0 && now - availabilityBuilt_ < kAvailabilityRebuildMs) return;
  availability_.clear();
  for (int32_t h = ring_.next(0); h > 0; h = ring_.next(h)) availability_.addAll(&neighborAt(ring_, h)->neighborHas());
  // 0 means never built.
  availabilityBuilt_ = now ? now : 1;
}

// --- Neighbours arriving and leaving ---

namespace {

// Over a snapshot of the stream directory: a stream may close and leave it.
void forEachStream(const SortedMap& streams, void (*visit)(MulticastStream*, GroupNeighbor*),
                   GroupNeighbor* neighbor) {
  // The copy retains the streams, so one that leaves the directory during its visit stays valid
  // until the walk is over.
  ObjectList snapshot(retainRef, releaseRef);
  streams.forEach(
      [](RefObject*, RefObject* value, void* user) {
        static_cast<ObjectList*>(user)->append(value);
        return true;
      },
      &snapshot);
  for (int32_t h = snapshot.next(0); h > 0; h = snapshot.next(h)) {
    visit(static_cast<MulticastStream*>(snapshot.itemAt(h)), neighbor);
  }
}

}  // namespace

void GroupOverlay::servicesNeighborConnected(GroupNeighbor* neighbor) {
  if (!neighbor) return;
  // A repeated call for the same neighbour adds no second entry, which would give it two turns in
  // the fetch and push walks.
  if (fetchNeighbors_.find(neighbor) < 0) fetchNeighbors_.append(neighbor);
  if (pushNeighbors_.find(neighbor) < 0) pushNeighbors_.append(neighbor);
  // A new neighbour hears what this endpoint has and wants.
  if (!closed_ && (!wantObjects_.isEmpty() || !haveObjects_.isEmpty())) neighbor->openReplicationFlow();
  forEachStream(streams_, [](MulticastStream* stream, GroupNeighbor* n) { stream->onNeighborConnected(n); }, neighbor);
}

void GroupOverlay::servicesNeighborGone(GroupNeighbor* neighbor) {
  // Streams are told before the neighbour leaves the two lists, whose references may be among
  // those that keep it alive.
  forEachStream(streams_, [](MulticastStream* stream, GroupNeighbor* n) { stream->onNeighborGone(n); }, neighbor);
  int32_t h = fetchNeighbors_.find(neighbor);
  if (h > 0) fetchNeighbors_.remove(h);
  h = pushNeighbors_.find(neighbor);
  if (h > 0) pushNeighbors_.remove(h);
}

void GroupOverlay::shutdownServices() {
  // The timers go first, so that none fires on the lists emptied below.
  dropTimer(fetchTimer_);
  dropTimer(pushTimer_);
  dropTimer(postExpiryTimer_);
  forEachStream(streams_, [](MulticastStream* stream, GroupNeighbor*) { stream->close(); }, nullptr);
  streams_.clear();
  // Posts hold their holders and neighbours their queued posts: both go.
  for (int32_t h = postOrder_.next(0); h > 0; h = postOrder_.next(h))
    static_cast<PostedMessage*>(postOrder_.itemAt(h))->clearLinks();
  posts_.clear();
  fetchQueue_.clear();
  postOrder_.clear();
  fetchNeighbors_.clear();
  pushNeighbors_.clear();
  while (!objectRequests_.isEmpty()) {
    // Requests still waiting are marked answered without a reply to the neighbour.
    static_cast<PendingFetch*>(objectRequests_.first())->setAnswered();
    objectRequests_.removeFirst();
  }
}

// --- Statistics ---

namespace {

using FlowOf = Flow* (*)(const GroupNeighbor* n);

double sumRates(const SortedMap& neighbors, FlowOf flowOf) {
  struct Sum {
    FlowOf flowOf;
    double total;
  } sum{flowOf, 0.0};
  neighbors.forEach(
      [](RefObject*, RefObject* value, void* user) {
        auto* s = static_cast<Sum*>(user);
        // A neighbour without such a flow adds nothing. The sum travels through the user pointer
        // because the callback captures nothing.
        if (Flow* f = s->flowOf(static_cast<GroupNeighbor*>(value))) s->total += f->rate();
        return true;
      },
      &sum);
  return sum.total;
}

}  // namespace

// This and the rates below are computed afresh on each call from the flows open at that moment; a
// closed flow no longer counts.
double GroupOverlay::postingSendDataRate() const {
  return sumRates(neighbors_, [](const GroupNeighbor* n) -> Flow* { return n->postingDataSendFlow(); });
}
double GroupOverlay::postingSendControlRate() const {
  return sumRates(neighbors_, [](const GroupNeighbor* n) -> Flow* { return n->postingControlSendFlow(); });
}
double GroupOverlay::postingReceiveDataRate() const {
  return sumRates(neighbors_, [](const GroupNeighbor* n) -> Flow* { return n->postingDataRecvFlow(); });
}
double GroupOverlay::postingReceiveControlRate() const {
  return sumRates(neighbors_, [](const GroupNeighbor* n) -> Flow* { return n->postingControlRecvFlow(); });
}
double GroupOverlay::routingSendRate() const {
  return sumRates(neighbors_, [](const GroupNeighbor* n) -> Flow* { return n->routingSendFlow(); });
}
double GroupOverlay::replicationSendRate() const {
  return sumRates(neighbors_, [](const GroupNeighbor* n) -> Flow* { return n->replicationSendFlow(); });
}
double GroupOverlay::replicationReceiveRate() const {
  return sumRates(neighbors_, [](const GroupNeighbor* n) -> Flow* { return n->replicationRecvFlow(); });
}
double GroupOverlay::routingReceiveRate() const {
  double total = 0.0;
  neighbors_.forEach(
      [](RefObject*, RefObject* value, void* user) {
        // A neighbour can have several incoming routing flows, so sumRates, which takes one flow
        // per neighbour, does not fit here.
        const ObjectList& flows = static_cast<GroupNeighbor*>(value)->routingRecvFlows();
        for (int32_t h = flows.next(0); h > 0; h = flows.next(h))
          *static_cast<double*>(user) += static_cast<Flow*>(flows.itemAt(h))->rate();
        return true;
      },
      &total);
  return total;
}

}  // namespace qz::net::rtmfp
