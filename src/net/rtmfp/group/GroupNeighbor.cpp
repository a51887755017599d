// The neighbour's service half: the routing, replication, stream
// announcement and posting flows, what it sends on them and what it does
// with what arrives. The control half (join, member lists, ping, receive
// mode, connect and close) is GroupNeighborControl.cpp.
#include "net/rtmfp/group/GroupNeighbor.h"

#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/GroupMessages.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/MulticastStream.h"
#include "net/rtmfp/group/OverlayManager.h"
#include "net/rtmfp/group/PostedMessage.h"

namespace qz::net::rtmfp {

namespace {

constexpr uint32_t kServiceFlowReceiveCapacity = 16776192;
constexpr uint32_t kAnnouncementReceiveCapacity = 130048;
constexpr uint32_t kReplicationRateWindowMs = 30000;
// Counted per neighbour: requestObjects stops asking this neighbour once that many indexes are in
// requestedFromNeighbor_.
constexpr int32_t kMaxOutstandingRequests = 4;
constexpr uint32_t kRefusalsBeforeStopping = 3;
constexpr uint32_t kReplicationDrainMs = 30000;
// Compared with the flow's measured rate; below it, onReplicationDrain stops waiting even though
// requested objects are still missing.
constexpr double kReplicationDrainRate = 128.0;
constexpr int32_t kPostRequestUnsentMs = 5000;
constexpr int32_t kPostDataUnsentExtraMs = 5000;
constexpr uint32_t kPostFetchExtraMs = 10000;

// A service flow on the control flow's session, answering the incoming
// control flow, heard by the overlay manager (the caller's reference).
SendFlow* openServiceFlow(GroupNeighbor* neighbor, uint64_t signature, uint64_t kind) {
  SendFlow* control = neighbor->controlFlow();
  if (!control || neighbor->isClosed()) return nullptr;
  OverlayManager* om = neighbor->overlay()->overlayManager();
  SendFlow* flow = om->openGroupFlow(signature, control, nullptr, 0, kGroupFlowCapacity, groupFlowPriority(signature),
                                     neighbor);
  if (!flow) return nullptr;
  flow->setEventSink(om);
  flow->setKind(kind);
  flow->setUserContext(neighbor);
  // Ties the new flow to the neighbour's incoming control flow when there is one; without it the
  // flow is still opened and returned, just with no return association.
  if (neighbor->incomingControlFlow()) flow->setReturnAssociation(neighbor->incomingControlFlow());
  return flow;
}

bool writeMessage(SendFlow* flow, const ByteBuffer& message, const int32_t* deadline = nullptr) {
  // A null flow gives false, so callers can pass the result of a failed open straight in.
  return flow && flow->write(message.data(), message.length(), deadline);
}

void dropFlow(Flow* flow) {
  if (!flow) return;
  // The context is cleared before the close, so whatever the close sets off can no longer reach
  // the neighbour through this flow.
  flow->setUserContext(nullptr);
  flow->close();
}

// The fetch of a post from its source is over (no answer in time, the
// source has it no more or gave up): another holder is asked.
void endPostFetch(PostedMessage* post) {
  auto* source = static_cast<GroupNeighbor*>(post->source());
  if (!source) return;
  post->retain();
  GroupOverlay* overlay = retained(source->overlay());
  // Source and timer are cleared before the overlay is asked again, because fetchPost on the next
  // neighbour sets both. Clearing them afterwards would wipe out the new fetch. The overlay was
  // taken from the source beforehand, while it could still be reached.
  post->setSource(nullptr);
  post->setFetchTimer(nullptr);
  if (!overlay->isClosed()) overlay->fetchPost(post);
  overlay->release();
  post->release();
}

void onPostFetchTimer(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* post = static_cast<PostedMessage*>(target);
  // A timer that is no longer the post's current one belongs to an earlier fetch; acting on it
  // would end the fetch now running from another source.
  if (post->fetchTimer() != timer) return;
  endPostFetch(post);
}

// While objects still arrive on a closed neighbour's replication flow the
// wait goes on; then the flow closes and what was requested fails.
void onReplicationDrain(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* neighbor = static_cast<GroupNeighbor*>(target);
  RecvFlow* flow = neighbor->replicationRecvFlow();
  // With index 7 still outstanding, a rate of 200 buys another 30000 ms, while a rate of 100 ends
  // the wait. An empty request set or a flow that is no longer open ends it too.
  if (flow && flow->isOpen() && !neighbor->requestedFromNeighbor().isEmpty() &&
      flow->rate() >= kReplicationDrainRate) {
    timer->rescheduleIn(int32_t(kReplicationDrainMs));
    return;
  }
  if (flow) flow->close();
  neighbor->onReplicationFlowClosed(flow);
}

struct RangePick {
  uint64_t index = 0;
  bool found = false;
};

}  // namespace

// --- Incoming flows ---

bool GroupNeighbor::acceptRoutingFlow(RecvFlow* flow) {
  if (!flow || !checkConnected()) return false;
  if (!flow->accept(kServiceFlowReceiveCapacity, overlay_->overlayManager(), kReceiveInOrder)) return false;
  flow->setUserContext(this);
  // Several routing flows may be held at once, unlike the replication and posting flows. A
  // negative result means the list did not take the flow, so it is closed here instead of staying
  // open with no one to close it later.
  if (routingIn_.append(flow) < 0) {
    dropFlow(flow);
    return false;
  }
  return true;
}

bool GroupNeighbor::acceptReplicationFlow(RecvFlow* flow) {
  // One replication flow is held at a time. A second is refused while replicationIn_ is set, which
  // includes the drain period after closeServices.
  if (!flow || replicationIn_ || !checkConnected()) return false;
  if (!flow->accept(kServiceFlowReceiveCapacity, overlay_->overlayManager(), kReceiveInOrder)) return false;
  flow->setUserContext(this);
  // The drain check reads this rate. The window is as long as the drain interval, so each check
  // judges the time since the one before.
  flow->setRateWindow(kReplicationRateWindowMs);
  replicationIn_ = retained(flow);
  return true;
}

bool GroupNeighbor::acceptStreamAnnouncementFlow(RecvFlow* flow) {
  if (!flow || !checkConnected()) return false;
  if (!flow->accept(kAnnouncementReceiveCapacity, overlay_->overlayManager(), kReceiveInOrder)) return false;
  flow->setUserContext(this);
  if (streamAnnounceIn_.append(flow) < 0) {
    dropFlow(flow);
    return false;
  }
  return true;
}

bool GroupNeighbor::acceptPostingControlFlow(RecvFlow* flow) {
  if (!flow || postingControlIn_ || !checkConnected()) return false;
  if (!flow->accept(kServiceFlowReceiveCapacity, overlay_->overlayManager(), kReceiveInOrder)) return false;
  flow->setUserContext(this);
  postingControlIn_ = retained(flow);
  return true;
}

bool GroupNeighbor::acceptPostingDataFlow(RecvFlow* flow) {
  if (!flow || postingDataIn_ || !checkConnected()) return false;
  // Each message here is a whole post, passed on by itself, so it need not wait for an earlier
  // one. The control and replication flows are read in order because their messages change state
  // that later ones build on.
  if (!flow->accept(kServiceFlowReceiveCapacity, overlay_->overlayManager(), kReceiveAsComplete)) return false;
  flow->setUserContext(this);
  postingDataIn_ = retained(flow);
  return true;
}

void GroupNeighbor::forgetRoutingFlow(Flow* flow, bool failedSend) {
  if (!flow) return;
  if (flow == routingOut_) {
    routingOut_->setUserContext(nullptr);
    releaseAndClear(routingOut_);
  } else {
    // Not the outgoing flow, so it is looked up among the incoming ones; list handles are
    // positive, and a flow that is not listed is left alone.
    int32_t h = routingIn_.find(flow);
    if (h > 0) routingIn_.remove(h);
  }
  if (failedSend) close();
}

void GroupNeighbor::forgetStreamAnnouncementFlow(RecvFlow* flow) {
  // Takes the flow off the list without closing it, which lets onStreamAnnouncement hand a live
  // flow over to the stream.
  int32_t h = streamAnnounceIn_.find(flow);
  if (h > 0) streamAnnounceIn_.remove(h);
}

void GroupNeighbor::onReplicationFlowClosed(RecvFlow* flow) {
  // Ignores a flow that is not the current one. As the member is cleared below before the failures
  // are reported, a nested or repeated call also stops here.
  if (!flow || flow != replicationIn_) return;
  retain();
  replicationIn_->setUserContext(nullptr);
  releaseAndClear(replicationIn_);
  // Every index still requested here fails, so that others are asked.
  while (!requestedFromNeighbor_.isEmpty()) {
    uint64_t index = requestedFromNeighbor_.lowest();
    // The index leaves the set before the overlay hears of the failure, so the loop moves on and
    // any nested call sees it as no longer outstanding.
    requestedFromNeighbor_.removeValue(index);
    overlay_->onFetchFailed(index, this);
  }
  release();
}

// --- Messages ---

void GroupNeighbor::onRoutingMessage(RecvFlow*, const uint8_t* bytes, uint32_t length) {
  if (isClosed() || (!bytes && length)) return;
  overlay_->deliverRoutedMessage(ringAddress_, bytes, length);
}

void GroupNeighbor::onReplicationMessage(const uint8_t* bytes, uint32_t length) {
  ReplicationMessage message;
  RangeSet ranges;
  if (!readReplicationMessage(bytes, length, &message, &ranges)) return;
  // The overlay calls below can lead to this neighbour being closed and released; the extra
  // reference keeps it valid until the end of the method.
  retain();
  switch (message.type) {
    case kReplicationHave:
    case kReplicationHaveNot:
      if (message.type == kReplicationHave) neighborHas_.unite(&ranges);
      else neighborHas_.subtract(&ranges);
      // updateWant has to come first, since requestObjects does nothing until kWeWant is set. If
      // the overlay wants 5-9 and the neighbour announces 7, the want message goes out first and
      // the request for 7 can follow, provided kTheyServe is set.
      updateWant();
      requestObjects();
      break;
    case kReplicationWant: flags_ |= kTheyWant; break;
    case kReplicationNoWant: flags_ &= uint16_t(~kTheyWant); break;
    // Requests already sent stay outstanding; this stops new ones, and the old ones still wait for
    // an object, a refusal or the close.
    case kReplicationStopRequesting: flags_ &= uint16_t(~kTheyServe); break;
    case kReplicationMayRequest:
      flags_ |= kTheyServe;
      requestObjects();
      break;
    case kReplicationObject:
      // An object is taken only if it was requested from this neighbour, so unrequested and
      // repeated ones are dropped. Removing the index first frees a slot that requestObjects then
      // refills.
      if (requestedFromNeighbor_.contains(message.index)) {
        requestedFromNeighbor_.removeValue(message.index);
        overlay_->onObjectReceived(message.index, message.data, message.length);
        requestObjects();
      }
      break;
    case kReplicationRefused:
      if (requestedFromNeighbor_.contains(message.index)) {
        requestedFromNeighbor_.removeValue(message.index);
        overlay_->onFetchFailed(message.index, this);
      }
      break;
    case kReplicationRequest:
      if (isClosed()) break;
      // Without permission to request, the answer is a refusal and not silence, so the other side
      // can release the index and ask elsewhere. A queued request asks for a writable turn only
      // when none is being answered; otherwise sendObject or refuse asks once the current answer
      // is done.
      if (flags_ & kWeServe) {
        auto* request = new PendingFetch(this, message.index);
        bool queued = pendingRequests_.append(request) > 0;
        request->release();
        if (!queued) refuse(message.index);
        else if (!(flags_ & kAnswering) && replicationOut_) replicationOut_->requestWritable();
      } else {
        refuse(message.index);
      }
      break;
    default: break;
  }
  release();
}

void GroupNeighbor::onStreamAnnouncement(RecvFlow* flow, const uint8_t* bytes, uint32_t length) {
  if (!flow) return;
  retain();
  // Held here because leaving the list may give up the neighbour's reference before the stream has
  // taken the flow. Once off the list, closeServices no longer closes it.
  flow->retain();
  forgetStreamAnnouncementFlow(flow);
  MulticastStream* stream = isClosed() ? nullptr : overlay_->addStream(bytes, length);
  // The stream's side of this neighbour takes the flow as its control flow.
  MulticastNeighbor* multicast = stream ? stream->neighborFor(this, true) : nullptr;
  if (multicast) multicast->attachControlIn(flow);
  else dropFlow(flow);
  flow->release();
  release();
}

void GroupNeighbor::onPostingControlMessage(const uint8_t* bytes, uint32_t length) {
  if (!bytes || !length || isClosed()) return;
  retain();
  switch (bytes[0]) {
    case kPostAnnounce: {
      // Ids start after the type byte: a 20-byte message has 19 bytes of ids, which makes two
      // whole ones at offsets 1 and 9, and the last 3 bytes are ignored.
      uint32_t count = announcedPostCount(length);
      for (uint32_t i = 0; i < count && !overlay_->isClosed(); ++i) {
        PostedMessage* post = overlay_->findOrCreatePost(bytes + 1 + i * kPostIdLength, kPostIdLength, true);
        if (!post) continue;
        post->addHolder(this);
        overlay_->queueFetch(post);
      }
      break;
    }
    case kPostRequest: {
      const uint8_t* id = readPostId(bytes, length);
      if (!id) break;
      PostedMessage* post = overlay_->findOrCreatePost(id, kPostIdLength, false);
      bool sent = false;
      if (post && post->hasData()) {
        if (!postingDataOut_) postingDataOut_ = openServiceFlow(this, kGroupSignaturePostingData, kGroupFlowPostingData);
        uint32_t srtt = postingDataOut_ ? postingDataOut_->sessionSrtt() : 0;
        // The first value grows with the round trip: a smoothed time of 80 ms gives 5080 ms. The
        // second sets no limit.
        const int32_t deadline[2] = {int32_t(srtt) + kPostDataUnsentExtraMs, MessageDeadline::kNoLimit};
        const ByteBuffer* data = post->data();
        sent = postingDataOut_ && postingDataOut_->write(data->data(), data->length(), deadline);
      }
      // An unknown post, one without data, a flow that did not open and a failed write all end in
      // "not held", so the requester can turn to another holder without waiting for its timer.
      if (!sent) {
        ByteBuffer answer;
        if (!postingControlOut_)
          postingControlOut_ = openServiceFlow(this, kGroupSignaturePostingControl, kGroupFlowPostingControl);
        if (appendPostIdMessage(kPostNotHeld, id, &answer)) writeMessage(postingControlOut_, answer);
      }
      break;
    }
    case kPostNotHeld:
    case kPostGiveUp: {
      const uint8_t* id = readPostId(bytes, length);
      PostedMessage* post = id ? overlay_->findOrCreatePost(id, kPostIdLength, false) : nullptr;
      if (!post) break;
      post->retain();
      // "Not held" removes the neighbour as a holder, while "give up" leaves it listed. The
      // removal precedes endPostFetch, so the search for another holder no longer finds this one.
      if (bytes[0] == kPostNotHeld) post->removeHolder(this);
      // A late answer from a neighbour that is no longer the source must not end a fetch running
      // elsewhere.
      if (post->source() == this) endPostFetch(post);
      post->release();
      break;
    }
    default: break;
  }
  release();
}

void GroupNeighbor::onPostingDataMessage(const uint8_t* bytes, uint32_t length) {
  if (isClosed() || (!bytes && length)) return;
  retain();
  overlay_->receivePost(bytes, length, this, false);
  release();
}

// --- Routing ---

bool GroupNeighbor::sendRouted(const uint8_t* bytes, uint32_t length, const int32_t* deadline) {
  // The routing flow is opened by the first message that needs it; a failed open gives false and
  // is tried again at the next send.
  if (!isConnected() || isClosed()) return false;
  if (!routingOut_) routingOut_ = openServiceFlow(this, kGroupSignatureRouting, kGroupFlowRouting);
  return routingOut_ && routingOut_->write(bytes, length, deadline);
}

// --- Replication ---

bool GroupNeighbor::openReplicationFlow() {
  if (replicationOut_) return true;
  if (isClosed()) return false;
  replicationOut_ = openServiceFlow(this, kGroupSignatureReplication, kGroupFlowReplication);
  if (!replicationOut_) return false;
  ByteBuffer have;
  uint8_t type = kReplicationHave;
  const RangeSet& haveSet = overlay_->haveObjects();
  // The full list of held objects is the first message on a new flow; with nothing held, no
  // message is sent.
  if (!haveSet.isEmpty() && have.append(&type, 1) && appendRangeList(haveSet, &have)) writeMessage(replicationOut_, have);
  // replicationOut_ is already set, so updateWant does not open the flow a second time although
  // each of the two methods can call the other.
  updateWant();
  return true;
}

bool GroupNeighbor::announceRange(uint64_t first, uint64_t last, bool have) {
  if (isClosed() || last < first) return false;
  // Opening the flow already sends the whole have list, and the range still follows. A repeated
  // range does no harm, because the receiver unites it into a set.
  if (!replicationOut_ && !openReplicationFlow()) return false;
  ByteBuffer message;
  uint8_t type = have ? kReplicationHave : kReplicationHaveNot;
  return message.append(&type, 1) && appendRange(first, last, &message) && writeMessage(replicationOut_, message);
}

void GroupNeighbor::updateWant() {
  if (isClosed()) return;
  RangeSet wanted;
  wanted.unite(&overlay_->wantObjects());
  // Interest is the overlap of what the overlay wants and what this neighbour has: wanting 5-9
  // from a holder of 1-6 leaves 5-6, so we want. Only a change of that answer is sent.
  wanted.intersect(&neighborHas_);
  bool want = !wanted.isEmpty();
  if (want == bool(flags_ & kWeWant)) return;
  if (!replicationOut_ && !openReplicationFlow()) return;
  // Opening the flow may have sent the announcement already.
  if (want == bool(flags_ & kWeWant)) return;
  uint8_t type = want ? kReplicationWant : kReplicationNoWant;
  // The flag follows a successful write only, so after a failed one the next call sees the
  // difference again and retries.
  if (replicationOut_->write(&type, 1, nullptr)) flags_ = want ? uint16_t(flags_ | kWeWant) : uint16_t(flags_ & ~kWeWant);
}

void GroupNeighbor::startServing() {
  if (isClosed() || (flags_ & kWeServe)) return;
  if (!replicationOut_ && !openReplicationFlow()) return;
  uint8_t type = kReplicationMayRequest;
  if (!replicationOut_->write(&type, 1, nullptr)) return;
  // Set only once the permission is written, so the flag does not claim a permission that was
  // never sent. The refusal count starts afresh with each new permission.
  flags_ |= kWeServe;
  refusals_ = 0;
}

void GroupNeighbor::stopServing() {
  retain();
  if (flags_ & kWeServe) {
    // Cleared before the queue is refused: refuse calls stopServing while this flag is set and the
    // limit is reached, and would otherwise re-enter here for every queued request.
    flags_ &= uint16_t(~kWeServe);
    uint8_t type = kReplicationStopRequesting;
    if (replicationOut_) replicationOut_->write(&type, 1, nullptr);
  }
  while (!pendingRequests_.isEmpty()) {
    auto* request = retained(static_cast<PendingFetch*>(pendingRequests_.first()));
    pendingRequests_.removeFirst();
    // A request already marked answered gets no second reply; the mark is set before refusing so
    // nested calls see it.
    if (!request->answered()) {
      request->setAnswered();
      refuse(request->index());
    }
    request->release();
  }
  release();
}

void GroupNeighbor::refuse(uint64_t index) {
  if (isClosed()) return;
  if (!replicationOut_) openReplicationFlow();
  ByteBuffer message;
  if (appendReplicationIndexMessage(kReplicationRefused, index, &message)) writeMessage(replicationOut_, message);
  // A refusal completes the current answer just as an object does, so nextRequest may take the
  // next one.
  flags_ &= uint16_t(~kAnswering);
  // The third refusal since startServing withdraws the permission, and stopServing then refuses
  // whatever is still queued.
  if (++refusals_ >= kRefusalsBeforeStopping && (flags_ & kWeServe)) stopServing();
  if (replicationOut_) replicationOut_->requestWritable();
}

void GroupNeighbor::sendObject(uint64_t index, const uint8_t* bytes, uint32_t length) {
  if (isClosed() || (!bytes && length)) return;
  if (!replicationOut_) openReplicationFlow();
  ByteBuffer message;
  if (appendReplicationIndexMessage(kReplicationObject, index, &message) && message.append(bytes, length))
    writeMessage(replicationOut_, message);
  flags_ &= uint16_t(~kAnswering);
  // Asks for another writable turn, so that queued requests go on being answered one after
  // another.
  if (replicationOut_) replicationOut_->requestWritable();
}

bool GroupNeighbor::nextRequest() {
  if (isClosed() || (flags_ & kAnswering) || pendingRequests_.isEmpty()) return false;
  auto* request = retained(static_cast<PendingFetch*>(pendingRequests_.first()));
  pendingRequests_.removeFirst();
  // Set before the overlay is called, because sendObject or refuse may clear it within that very
  // call. Setting it afterwards would leave the neighbour marked as answering with nothing
  // pending, and block the queue.
  flags_ |= kAnswering;
  retain();
  overlay_->onObjectRequested(request);
  request->release();
  // Answered at once: the next request may follow in the same turn.
  bool again = !isClosed() && !(flags_ & kAnswering) && !pendingRequests_.isEmpty();
  release();
  // True means the request was answered within the call and another one waits, so the caller may
  // call again right away.
  return again;
}

void GroupNeighbor::requestObjects() {
  if (!(flags_ & kTheyServe) || !(flags_ & kWeWant) || isClosed() || !replicationOut_) return;
  if (requestedFromNeighbor_.valueCount() >= uint64_t(kMaxOutstandingRequests)) return;
  retain();
  GroupOverlay* overlay = overlay_;
  RangeSet candidates;
  candidates.unite(&overlay->wantObjects());
  // Leaves out what has been requested from any neighbour. Wanting 1-10 with 3-4 requested and a
  // neighbour holding 2-6 leaves 2, 5 and 6; strategy 1 then starts with 6, and the default with
  // 2.
  candidates.subtract(&overlay->requestedObjects());
  candidates.intersect(&neighborHas_);
  uint32_t strategy = overlay->replicationStrategy();
  // The counts are rebuilt once per pass, not per pick, and serve every lookup in the loop below.
  if (strategy == 2) overlay->rebuildAvailability();
  while (!candidates.isEmpty() && requestedFromNeighbor_.valueCount() < uint64_t(kMaxOutstandingRequests) &&
         !overlay->isClosed() && !isClosed()) {
    uint64_t index = candidates.lowest();
    if (strategy == 2) {
      // Rarest first: the candidate range of the lowest count, the earlier on ties.
      ObjectList counted(retainRef, releaseRef);
      overlay->availability().lookup(&candidates, &counted);
      int32_t best = -1;
      int32_t bestCount = 0;
      for (int32_t h = counted.next(0); h > 0; h = counted.next(h)) {
        auto* piece = static_cast<CountedRange*>(counted.itemAt(h));
        // The strict comparison keeps the earlier range on a tie: counts of 4 for 2-3, 2 for 5-6
        // and 2 for 9 pick index 5. If the lookup yields nothing, the lowest candidate stands.
        if (best < 0 || piece->count() < bestCount) {
          best = h;
          bestCount = piece->count();
          index = piece->low();
        }
      }
    } else if (strategy == 1) {
      index = candidates.highest();
    }
    // Removed whatever happens next, so every turn shrinks the set and the loop ends even when
    // indexes are skipped or declined.
    candidates.removeValue(index);
    // A nested pass (through the delegate) may have asked for it already.
    if (overlay->requestedObjects().contains(index) || !overlay->wantObjects().contains(index)) continue;
    OverlayDelegate* delegate = overlay->delegate();
    bool fetch = !delegate || delegate->shouldFetchObject(overlay, overlay->delegateContext(), index);
    // The delegate is outside code and may have closed the overlay or this neighbour during the
    // call.
    if (overlay->isClosed() || isClosed()) break;
    if (fetch) {
      ByteBuffer message;
      // A failed write ends the pass with nothing recorded, so the index stays wanted and can be
      // requested later.
      if (!appendReplicationIndexMessage(kReplicationRequest, index, &message) || !writeMessage(replicationOut_, message))
        break;
      // Two records are kept: the neighbour's own set enforces its limit and validates arriving
      // objects, while the overlay's set keeps other neighbours from requesting the same index.
      requestedFromNeighbor_.addValue(index);
      overlay->requestedObjects().addValue(index);
    } else {
      // A declined object is no longer wanted by the overlay as a whole, so the other neighbours
      // are not asked for it either.
      overlay->setWantObjects(index, index, false);
    }
  }
  release();
}

// --- Posting ---

void GroupNeighbor::queuePush(PostedMessage* post) {
  // A post already waiting is not queued twice.
  if (!post || isClosed() || postsToPush_.find(post) > 0) return;
  postsToPush_.append(post);
}

int32_t GroupNeighbor::pushPosts() {
  if (isClosed()) {
    postsToPush_.clear();
    return 0;
  }
  retain();
  ByteBuffer announcement;
  uint8_t type = kPostAnnounce;
  int32_t handled = 0;
  while (!postsToPush_.isEmpty()) {
    auto* post = retained(static_cast<PostedMessage*>(postsToPush_.first()));
    postsToPush_.removeFirst();
    const ByteBuffer* data = post->data();
    // Posts without data, or which the neighbour is already known to hold, leave the queue without
    // being counted.
    if (post->hasData() && data && !post->isHolder(this)) {
      // With 8-byte ids, a post of 16 bytes is sent whole and one of 17 is announced. For small
      // posts, naming the id in an announcement and again in a request would cost about as much as
      // the data itself. Ids of larger posts are gathered into one message.
      if (data->length() > 2 * post->id().length()) {
        if (announcement.isEmpty()) announcement.append(&type, 1);
        announcement.appendBuffer(&post->id());
        ++handled;
      } else {
        if (!postingDataOut_) postingDataOut_ = openServiceFlow(this, kGroupSignaturePostingData, kGroupFlowPostingData);
        if (postingDataOut_ && postingDataOut_->write(data->data(), data->length(), nullptr)) ++handled;
      }
    }
    post->release();
  }
  if (!announcement.isEmpty()) {
    if (!postingControlOut_)
      postingControlOut_ = openServiceFlow(this, kGroupSignaturePostingControl, kGroupFlowPostingControl);
    writeMessage(postingControlOut_, announcement);
  }
  release();
  return handled;
}

bool GroupNeighbor::fetchPost(PostedMessage* post) {
  if (!post || isClosed() || !isConnected()) return false;
  if (!postingControlOut_)
    postingControlOut_ = openServiceFlow(this, kGroupSignaturePostingControl, kGroupFlowPostingControl);
  ByteBuffer request;
  const int32_t deadline[2] = {kPostRequestUnsentMs, MessageDeadline::kNoLimit};
  // The id length is checked here because appendPostIdMessage takes a bare pointer and assumes 8
  // bytes.
  if (!postingControlOut_ || post->id().length() != kPostIdLength ||
      !appendPostIdMessage(kPostRequest, post->id().data(), &request) ||
      !postingControlOut_->write(request.data(), request.length(), deadline))
    return false;
  // Set only after the request is written, so a false return leaves the post's source and timer
  // untouched and the caller can try another holder.
  post->setSource(this);
  // The wait grows with the session's retransmission timeout: 500 ms gives 10500 ms. When it runs
  // out, onPostFetchTimer ends this fetch and another holder is asked.
  uint32_t wait = postingControlOut_->sessionRto() + kPostFetchExtraMs;
  CallbackTimer* timer = overlay_->manager()->addTimer(int32_t(wait), 0, onPostFetchTimer, post, true);
  post->setFetchTimer(timer);
  return true;
}

// --- Close ---

void GroupNeighbor::closeServices() {
  retain();
  for (SendFlow** flow : {&routingOut_, &replicationOut_, &postingControlOut_, &postingDataOut_}) {
    if (*flow) {
      dropFlow(*flow);
      releaseAndClear(*flow);
    }
  }
  for (ObjectList* list : {&routingIn_, &streamAnnounceIn_}) {
    while (!list->isEmpty()) {
      dropFlow(static_cast<Flow*>(list->first()));
      list->removeFirst();
    }
  }
  // replicationIn_ is left out on purpose: it may have to outlive the close and is dealt with
  // below.
  for (RecvFlow** flow : {&postingControlIn_, &postingDataIn_}) {
    if (*flow) {
      dropFlow(*flow);
      releaseAndClear(*flow);
    }
  }
  while (!pendingRequests_.isEmpty()) {
    // Marked as answered without a reply, since the outgoing flow is already gone; code still
    // holding the request can see that it is settled.
    static_cast<PendingFetch*>(pendingRequests_.first())->setAnswered();
    pendingRequests_.removeFirst();
  }
  postsToPush_.clear();
  flags_ &= uint16_t(~(kWeServe | kAnswering));
  if (replicationIn_) {
    if (!requestedFromNeighbor_.isEmpty() && replicationIn_->isOpen()) {
      // Objects may still be on their way: the timer holds this neighbour.
      CallbackTimer* drain =
          overlay_->manager()->addTimer(int32_t(kReplicationDrainMs), 0, onReplicationDrain, this, true);
      // Without a timer nothing would end the wait, so the flow closes now and the outstanding
      // indexes fail at once.
      if (!drain) {
        RecvFlow* flow = replicationIn_;
        flow->close();
        onReplicationFlowClosed(flow);
      }
    } else {
      // A local copy is needed because onReplicationFlowClosed compares its argument with the
      // member and then clears the member.
      RecvFlow* flow = replicationIn_;
      flow->close();
      onReplicationFlowClosed(flow);
    }
  } else {
    // With no incoming replication flow no object can arrive any more, so each index is failed
    // directly and the overlay can ask others.
    while (!requestedFromNeighbor_.isEmpty()) {
      uint64_t index = requestedFromNeighbor_.lowest();
      requestedFromNeighbor_.removeValue(index);
      overlay_->onFetchFailed(index, this);
    }
  }
  release();
}

}  // namespace qz::net::rtmfp
