/*
 * Cuts outgoing messages into numbered fragments and keeps them queued until the peer acknowledges
 * them. A flow starts unbound: startOpening finds or opens sessions, and bindSession attaches the
 * flow to one and gets its flow ID. After that, write appends to queue_, schedule puts the flow on
 * the session's queue, and transmit walks queue_ to fill the session's packet. onAck removes
 * acknowledged fragments, while onFragmentLost makes lost ones eligible for transmit again. The
 * queue, bytesInFlight_ and peerWindow_ are shared by these paths and decide when the flow may
 * send. close marks or appends a final fragment, and the flow ID stays bound until that is
 * acknowledged and a linger timer has run.
 */
#include "net/rtmfp/SendFlow.h"

#include <algorithm>

#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

namespace {

// Gives queue_ its item size, so queue_.totalSize() is the sum of payload bytes. A fragment marked
// abandoned still counts with its full payload until it is removed.
int32_t sendFragmentSize(RefObject* item) { return int32_t(static_cast<SendMessage*>(item)->payload().length()); }

SendMessage* queuedFragmentAt(const SizedList& queue, int32_t handle) {
  return static_cast<SendMessage*>(queue.itemAt(handle));
}

// Ceiling in ms for the back-off growth in onProbeTimer; a longer effectiveRto() can still raise
// the wait above it.
constexpr uint32_t kProbeMaxInterval = 60000;

/// A session being opened for a flow: the flow's use of it and a reference.
class PendingSession : public RefObject {
 public:
  explicit PendingSession(FlowSession* session) : session_(session) {
    session_->sessionObject()->retain();
    session_->addUser();
  }
  // Undoes the constructor in reverse: the use is given back while the reference still keeps the
  // session object alive.
  ~PendingSession() override {
    session_->releaseUser();
    session_->sessionObject()->release();
  }
  FlowSession* session() const { return session_; }

 private:
  FlowSession* session_;
};

FlowSession* pendingAt(const ObjectList& list, int32_t handle) {
  return static_cast<PendingSession*>(list.itemAt(handle))->session();
}

}  // namespace

// Fragments of one message each take a reference to the same deadline, so abandoning it through
// one of them abandons the whole message.
SendMessage::SendMessage(SendFlow* flow, uint64_t sequence, uint8_t fragmentFlags, MessageDeadline* deadline,
                         uint32_t queuedAt)
    : sequence_(sequence), flow_(flow), deadline_(retained(deadline)), queuedAt_(queuedAt), flags_(fragmentFlags) {}

SendMessage::~SendMessage() { releaseAndClear(deadline_); }

// Priority is forced into 0 to 7, so 9 becomes 7 and -1 becomes 0. A null or empty discriminator
// leaves discriminator_ empty, which makes startOpening work by address alone.
SendFlow::SendFlow(FlowManager* manager, FlowEventSink* sink, ByteSpan discriminator, int32_t bufferLimit,
                   int32_t priority)
    : Flow(manager),
      pending_(retainRef, releaseRef),
      tried_(retainRef, releaseRef),
      bufferLimit_(bufferLimit),
      priority_(std::clamp(priority, 0, 7)),
      queue_(sendFragmentSize, retainRef, releaseRef) {
  if (sink) setEventSink(sink);
  if (discriminator.data && discriminator.length) discriminator_.setUp(discriminator.data, discriminator.length, 0);
}

SendFlow::~SendFlow() {
  stopProbe();
  if (finalTimer_) {
    finalTimer_->cancel();
    releaseAndClear(finalTimer_);
  }
  // Must run before the queue is cleared: fragments point back to this flow without holding it, so
  // the session's in-flight list has to let go of them first.
  releaseFragmentsInFlight();
  queue_.clear();
  pending_.clear();
}

// --- Opening sessions ---

int32_t SendFlow::pendingHandle(const FlowSession* session) const {
  // List handles are positive and next(0) yields the first one, so a result above 0 means found
  // and -1 means absent.
  for (int32_t h = pending_.next(0); h > 0; h = pending_.next(h))
    if (pendingAt(pending_, h) == session) return h;
  return -1;
}

bool SendFlow::isPending(const FlowSession* session) const { return session && pendingHandle(session) > 0; }

void SendFlow::addPending(FlowSession* session) {
  if (!session || isPending(session)) return;
  auto* entry = new PendingSession(session);
  // The list holds its own reference, so the creating one is dropped right after. Should the
  // append fail, that release destroys the entry and gives the session's use back.
  pending_.append(entry);
  entry->release();
}

void SendFlow::releasePending(FlowSession* keep) {
  for (int32_t h = pending_.next(0), next; h > 0; h = next) {
    // The successor is read before the removal, since h no longer names an entry afterwards.
    next = pending_.next(h);
    if (pendingAt(pending_, h) != keep) pending_.remove(h);
  }
}

bool SendFlow::wasTried(const NetAddress& address) const {
  for (int32_t h = tried_.next(0); h > 0; h = tried_.next(h))
    if (static_cast<NetAddress*>(tried_.itemAt(h))->equals(&address)) return true;
  return false;
}

bool SendFlow::startOpening(const NetAddress* const* addresses, uint32_t count, uint32_t firstDelayMs,
                            uint32_t delayStepMs) {
  // A null address array is accepted only with a count of 0, which makes sense when the
  // discriminator alone identifies the peer.
  if (session() || !isOpen() || (!addresses && count)) return false;
  ByteSpan target{discriminator_.data(), discriminator_.length()};
  if (FlowSession* known = manager()->findSession(target, addresses, count)) return bindSession(known);
  uint32_t delay = firstDelayMs;
  // With a discriminator, one opening session is shared by the whole address list. The delay grows
  // for null entries too: for {A, null, B}, first delay 0 and step 500, B is tried at 1000 ms.
  if (!discriminator_.isEmpty()) {
    FlowSession* opening = manager()->openingSession(target);
    if (!opening) opening = manager()->openSession(target);
    if (!opening) return pending_.count() > 0;
    addPending(opening);
    for (uint32_t i = 0; i < count; ++i, delay += delayStepMs)
      if (addresses[i]) opening->addCandidateAddress(*addresses[i], delay);
    return true;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Null and already tried addresses are skipped before the delay grows, so here {A, null, B}
    // with step 500 puts B at 500 ms. This also drops duplicates within one call.
    if (!addresses[i] || wasTried(*addresses[i])) continue;
    auto* copy = new NetAddress;
    // The address is remembered whether or not a session can be opened to it; onSessionOffered
    // later uses the list to recognise a session by its address.
    if (copy->copyFrom(addresses[i])) tried_.append(copy);
    copy->release();
    FlowSession* opening = manager()->findOpeningSessionTo(*addresses[i]);
    if (!opening) {
      opening = manager()->openSession(ByteSpan{});
      if (opening) opening->addCandidateAddress(*addresses[i], delay);
    }
    delay += delayStepMs;
    addPending(opening);
  }
  // Sessions left pending by an earlier call count too, so the result can be true even if this
  // call opened none.
  return pending_.count() > 0;
}

void SendFlow::onSessionOffered(FlowSession* offered, FlowSession* alternative, ByteSpan discriminator,
                                const NetAddress* address) {
  if (!offered || session() || !isOpen()) return;
  ByteSpan target{discriminator_.data(), discriminator_.length()};
  bool hasTarget = !discriminator_.isEmpty();
  bool alternativeCounts =
      alternative && (isPending(alternative) || (hasTarget && alternative->peerCertificateMatches(target)));
  // The offer concerns this flow if the session is already pending for it, if the discriminator
  // matches by bytes or by the peer's certificate, or if it came from an address the flow tried.
  bool wanted = isPending(offered) ||
                (hasTarget && ((discriminator.data && discriminator_.equalsBytes(discriminator.data, discriminator.length)) ||
                               offered->peerCertificateMatches(target))) ||
                (address && wasTried(*address));
  if (!wanted) return;
  FlowSession* chosen = offered;
  // The alternative replaces the offered session only while the offered one is not open, and only
  // if the alternative itself relates to this flow.
  if (!offered->isOpen() && alternativeCounts && (alternative->state() == 2 || alternative->state() == 3))
    chosen = alternative;
  retain();
  if (chosen->isOpen()) {
    bindSession(chosen);
  } else {
    // The chosen session gets its use before the others lose theirs, and releasePending then
    // spares it. The flow now waits for this one session.
    addPending(chosen);
    releasePending(chosen);
  }
  release();
}

void SendFlow::onSessionEnded(FlowSession* ended) {
  int32_t h = pendingHandle(ended);
  if (h < 0) return;
  pending_.remove(h);
  // With two sessions pending, the first to end only shortens the list; the flow fails when the
  // second ends too, unless it has been bound meanwhile.
  if (pending_.isEmpty() && !session()) fail();
}

// --- Options ---

bool SendFlow::addOption(uint64_t type, const uint8_t* value, uint32_t length) {
  // nextSequence_ leaves 1 with the first queued fragment, so options are fixed before fragment
  // sizes are computed from them.
  if (nextSequence_ != 1 || (!value && length)) return false;
  if (type == kOptionFlowMetadata) {
    if (length > kMaxFlowMetadata) return false;
    metadata_.setLength(0);
    if (length && !metadata_.append(value, length)) return false;
    hasMetadata_ = true;
    return true;
  }
  if (type == kOptionReturnFlow) {
    uint64_t id = 0;
    size_t used = readVlu(value, &id, value + length);
    // The VLU has to fill the value exactly; an empty value or trailing bytes are refused.
    if (!length || used != length) return false;
    returnFlow_ = id;
    hasReturnFlow_ = true;
    return true;
  }
  return false;
}

bool SendFlow::setReturnAssociation(const RecvFlow* flow) {
  FlowSession* s = session();
  if (!flow || !s || flow->session() != s || !s->isOpen() || nextSequence_ != 1) return false;
  returnFlow_ = flow->flowId();
  hasReturnFlow_ = true;
  return true;
}

uint32_t SendFlow::optionsLength() const {
  uint32_t n = 0;
  if (hasMetadata_) n += optionSize(kOptionFlowMetadata, metadata_.length());
  // Called with a null buffer, encodeVlu serves only to measure the encoded length.
  if (hasReturnFlow_) n += optionSize(kOptionReturnFlow, uint32_t(encodeVlu(returnFlow_, nullptr)));
  return n;
}

// Options can accompany the first chunk of a packet until an acknowledgement arrives, so fragments
// written before then leave room for them. With 20 bytes of options the size is 1163 - 20 = 1143.
// The minimum of 1 keeps the loop in write advancing.
uint32_t SendFlow::fragmentSize() const {
  if (!hasMetadata_ && !hasReturnFlow_) return kFragmentSize;
  uint32_t options = optionsLength();
  return options < kFragmentSizeWithOptions ? kFragmentSizeWithOptions - options : 1;
}

// --- Writing ---

bool SendFlow::write(const uint8_t* data, uint32_t length, const int32_t* deadline) {
  FlowSession* s = session();
  if (!isOpen() || !s || !s->isOpen() || (!data && length)) return false;
  uint32_t size = fragmentSize();
  auto* limits = deadline ? new MessageDeadline(deadline[0], deadline[1]) : new MessageDeadline();
  uint32_t now = manager()->now();
  uint64_t firstSequence = nextSequence_;
  int32_t firstHandle = -1;
  uint32_t offset = 0;
  bool ok = true;
  // The body runs at least once, so an empty message still queues one fragment without data.
  do {
    uint32_t n = std::min(size, length - offset);
    uint8_t flags = kFragmentWhole;
    // Without options, 2500 bytes become 1164 (first), 1164 (middle) and 172 (last). A message of
    // exactly 1164 bytes stays whole.
    if (length > size) flags = offset == 0 ? kFragmentFirst : offset + n == length ? kFragmentLast : kFragmentMiddle;
    auto* fragment = new SendMessage(this, nextSequence_, flags, limits, now);
    if (n && !fragment->payload_.setUp(data + offset, n, 0)) {
      fragment->release();
      ok = false;
      break;
    }
    int32_t handle = queue_.append(fragment);
    fragment->queueHandle_ = handle;
    fragment->release();
    if (handle < 0) {
      ok = false;
      break;
    }
    if (firstHandle < 0) firstHandle = handle;
    ++nextSequence_;
    offset += n;
  } while (offset < length);
  // The queued fragments hold their own references to the deadline; this drops the one from its
  // creation.
  limits->release();
  if (!ok) {
    // A message is queued whole or not at all.
    while (firstHandle > 0) {
      // This message's fragments are at the tail of the queue, so removing from the first handle
      // to the end touches no earlier message.
      int32_t next = queue_.next(firstHandle);
      queue_.remove(firstHandle);
      firstHandle = next;
    }
    // Reusing the numbers avoids a gap in the sequence that the peer would wait for.
    nextSequence_ = firstSequence;
    return false;
  }
  schedule();
  return true;
}

bool SendFlow::isWritable() const {
  FlowSession* s = session();
  // Queued bytes include those in flight, so room appears through acknowledgement, not through
  // sending. write does not consult this limit itself.
  return s && s->isOpen() && isOpen() && queue_.totalSize() < bufferLimit_;
}

void SendFlow::requestWritable() {
  flags_ |= kWantsWritable;
  postWritable();
}

void SendFlow::postWritable() {
  // kWritablePosted allows one outstanding work item at a time. It is set only once posting
  // succeeded, so a failed post can be tried again on the next change.
  if ((flags_ & kWantsWritable) && !(flags_ & kWritablePosted) && isWritable() &&
      manager()->postFlowWork(kWorkSendFlowWritable, this))
    flags_ |= kWritablePosted;
}

void SendFlow::runWritableWork() {
  retain();
  while ((flags_ & kWantsWritable) && isWritable()) {
    uint64_t before = nextSequence_;
    if (!eventSink()->onFlowWritable(this, userContext())) {
      flags_ &= ~kWantsWritable;
      break;
    }
    // A sink that keeps asking but wrote nothing waits for the next change.
    if (nextSequence_ == before) break;
  }
  // Cleared only after the loop, so requestWritable or an acknowledgement during a callback does
  // not post a second item.
  flags_ &= ~kWritablePosted;
  release();
}

void SendFlow::abandonOlderThan(int32_t ageMs) {
  uint32_t now = manager()->now();
  for (int32_t h = queue_.next(0); h > 0; h = queue_.next(h)) {
    SendMessage* fragment = queuedFragmentAt(queue_, h);
    // The queue is in writing order, so the first young fragment ends the walk. Unsigned
    // subtraction survives a clock wrap: now 5 and queuedAt_ 0xFFFFFFF0 give an age of 21 ms.
    if (ageMs > 0 && int32_t(now - fragment->queuedAt_) <= ageMs) break;
    fragment->deadline_->abandon();
  }
  schedule();
}

SendFlow* SendFlow::markHandedOut() {
  if (!isOpen()) return nullptr;
  flags_ |= kHandedOut;
  return this;
}

// A zero window is let through on purpose, because transmit is what starts the probe. After an
// exception the window no longer matters, since what remains goes out without data.
void SendFlow::schedule() {
  FlowSession* s = session();
  if (s && flowId_ >= 0 && (bytesInFlight_ < peerWindow_ || peerWindow_ == 0 || (flags_ & kExceptionReceived)))
    s->queueFlow(this, priority_);
}

// --- Transmission ---

bool SendFlow::deadlinePassed(SendMessage* fragment, uint32_t now) {
  MessageDeadline* limits = fragment->deadline_;
  // An abandoned message stays abandoned whether it had limits or not: the
  // user's abandon and the peer's exception apply to every message.
  if (limits->isAbandoned()) return true;
  if (!limits->hasLimits()) return false;
  bool passed;
  // Before the first transmission the unsent limit runs from queuing: queued at 1000 with limit
  // 500, the fragment expires after 1500. Afterwards the sent limit runs from the first
  // transmission, so retransmitting does not extend it.
  if (fragment->transmissions_ == 0)
    passed = limits->unsentLimit() != MessageDeadline::kNoLimit &&
             timeIsBefore(fragment->queuedAt_ + uint32_t(limits->unsentLimit()), now);
  else
    passed = limits->sentLimit() != MessageDeadline::kNoLimit &&
             timeIsBefore(fragment->firstSentAt_ + uint32_t(limits->sentLimit()), now);
  // Recorded in the shared deadline, so the message's other fragments are abandoned as well.
  if (passed) limits->abandon();
  return passed;
}

void SendFlow::markAbandoned(SendMessage* fragment, uint32_t now) {
  // The flag doubles as a guard: repeated passes over a queued fragment report it to
  // accountDelivery once.
  if (fragment->flags_ & kUserDataAbandoned) return;
  fragment->flags_ |= kUserDataAbandoned;
  accountDelivery(0, 0, 1, now);
}

int SendFlow::transmit(uint32_t now) {
  FlowSession* s = session();
  if (!s || flowId_ < 0) return 0;
  if (bytesInFlight_ >= peerWindow_ && !(flags_ & kExceptionReceived)) {
    if (peerWindow_ == 0 && !probeTimer_ && !(flags_ & kFinalAckHandled) && s->isOpen()) {
      // An interval of 0 makes the first back-off step 1000 ms, and the timer itself is due at
      // once.
      probeInterval_ = 0;
      probeTimer_ = new CallbackTimer(onProbeTimer, this, false);
      if (!manager()->flowTimers().schedule(probeTimer_, 0)) releaseAndClear(probeTimer_);
    }
    return 0;
  }
  // True while only abandoned fragments have been passed. The forward sequence number may advance
  // just over such a run, never past a fragment that is in flight or still to be sent.
  bool atHead = true;
  bool written = false;
  uint64_t lastWritten = 0;
  int32_t marker = -1;
  for (int32_t h = queue_.next(0), next; h > 0; h = next) {
    next = queue_.next(h);
    SendMessage* fragment = queuedFragmentAt(queue_, h);
    if (fragment->isInFlight()) {
      atHead = false;
      continue;
    }
    if (deadlinePassed(fragment, now)) {
      markAbandoned(fragment, now);
      if (atHead) {
        // With 5 and 6 abandoned and 7 live, fsn_ becomes 6, 5 is removed and 6 is kept as the
        // marker. Fragment 7 then goes out with offset 7 - 6 = 1, which tells the peer as much as
        // the marker would.
        fsn_ = std::max(fsn_, fragment->sequence_);
        if (marker > 0) queue_.remove(marker);
        marker = h;
      }
      continue;
    }
    // The "next" form is used only directly after the preceding sequence number; a skipped
    // fragment in between requires the full fields again.
    bool asNext = written && fragment->sequence_ == lastWritten + 1;
    if (!writeFragment(fragment, now, asNext, !written)) return written ? 2 : 1;
    written = true;
    lastWritten = fragment->sequence_;
    atHead = false;
  }
  if (written) return 2;
  // Nothing live was written, so the marker itself goes out, without data, to carry the new
  // forward sequence number.
  if (marker > 0) return writeFragment(queuedFragmentAt(queue_, marker), now, false, true) ? 2 : 1;
  return 0;
}

bool SendFlow::writeFragment(SendMessage* fragment, uint32_t now, bool asNext, bool firstInPacket) {
  FlowSession* s = session();
  PacketBuffer& packet = s->packet();
  bool abandoned = fragment->isAbandoned();
  UserDataFields fields;
  fields.flags = fragment->flags_;
  fields.flowId = uint64_t(flowId_);
  fields.sequence = fragment->sequence_;
  fields.fsnOffset = fragment->sequence_ - fsn_;
  // Metadata that is present but empty needs a non-null pointer, to differ from the default span
  // of a chunk without metadata.
  static const uint8_t kNoBytes = 0;
  if (firstInPacket && hasMetadata_)
    fields.metadata = ByteSpan{metadata_.length() ? metadata_.data() : &kNoBytes, metadata_.length()};
  if (firstInPacket && hasReturnFlow_) fields.returnFlow = &returnFlow_;
  if (!abandoned) fields.data = ByteSpan{fragment->payload_.data(), fragment->payload_.length()};
  if (!writeUserData(packet, fields, asNext)) return false;
  uint32_t chunkLength = packet.chunkPayloadLength();
  uint32_t dataLength = abandoned ? 0 : fragment->payload_.length();
  fragment->chunkLength_ = chunkLength;
  fragment->dataLength_ = dataLength;
  // A chunk the session cannot track is withdrawn from the packet, since its loss or delivery
  // could not be matched to the fragment.
  if (!s->assignInFlight(fragment)) {
    packet.cancelChunk();
    return false;
  }
  fragment->sendSerial_ = s->sendSerial();
  if (fragment->transmissions_ == 0) fragment->firstSentAt_ = now;
  // Negative acknowledgements are counted per transmission, so earlier ones must not count against
  // this copy.
  fragment->nackCount_ = 0;
  ++fragment->transmissions_;
  // onFragmentLost and removeAcked subtract this same dataLength_, so it must not change while the
  // fragment is in flight.
  bytesInFlight_ += dataLength;
  if (priority_ > 3) {
    packet.setPacketFlags(packet.packetFlags() | kPacketTimeCritical);
    s->noteTimeCriticalSend();
  }
  return true;
}

void SendFlow::onFragmentLost(SendMessage* fragment) {
  if (!fragment || fragment->flow_ != this) return;
  // The fragment stays in queue_ and, being out of the in-flight list, is picked up by a later
  // transmit. Clamping keeps the unsigned counter from wrapping below zero.
  bytesInFlight_ -= std::min<uint64_t>(bytesInFlight_, fragment->dataLength_);
  schedule();
}

// --- Acknowledgements ---

void SendFlow::removeAcked(int32_t handle, uint64_t* bytes, uint32_t* count, uint64_t* highest) {
  SendMessage* fragment = queuedFragmentAt(queue_, handle);
  if (fragment->sendSerial_ > *highest) *highest = fragment->sendSerial_;
  // An acknowledgement may arrive after the fragment was declared lost; its bytes were then
  // already subtracted by onFragmentLost and must not be taken off twice.
  if (fragment->isInFlight()) {
    bytesInFlight_ -= std::min<uint64_t>(bytesInFlight_, fragment->dataLength_);
    if (session()) session()->releaseInFlight(fragment);
    fragment->inFlight_ = -1;
  }
  *bytes += fragment->payload_.length();
  ++*count;
  queue_.remove(handle);
}

bool SendFlow::onAck(uint8_t chunkType, uint64_t peerWindow, uint64_t cumulativeAck, ByteSpan rest,
                     uint64_t* highestSerial) {
  // Only numbers already assigned can be acknowledged: with nextSequence_ at 10, 9 is accepted and
  // 10 refused.
  if (cumulativeAck >= nextSequence_) return false;
  AckChunk ack;
  ack.cumulativeAck = cumulativeAck;
  ack.rest = rest;
  // The ranges are read through once before anything changes, so a malformed chunk leaves the flow
  // untouched.
  if (chunkType == kChunkAckRanges) {
    AckRangeReader check(ack);
    AckRange range;
    while (check.next(&range)) {
    }
    if (check.malformed()) return false;
  }
  retain();
  // Dropping the options also returns fragmentSize to its full value for later messages.
  hasMetadata_ = false;
  hasReturnFlow_ = false;
  metadata_.setLength(0);
  peerWindow_ = peerWindow;
  if (peerWindow_ != 0) stopProbe();
  // Taking the maximum keeps a late, lower acknowledgement from moving the forward sequence number
  // back.
  fsn_ = std::max(fsn_, cumulativeAck);

  uint64_t highest = 0;
  uint64_t bytes = 0;
  uint32_t count = 0;
  // One position is shared by all the ranges, so the queue is walked once. With 1 to 8 queued, a
  // cumulative 3 and the range 5 to 6, it removes 1 to 3, steps over 4, removes 5 and 6 and stops
  // at 7.
  int32_t h = queue_.next(0);
  // Removes [low, high] from the queue walking forward from h.
  auto removeRange = [&](uint64_t low, uint64_t high) {
    while (h > 0 && queuedFragmentAt(queue_, h)->sequence_ < low) h = queue_.next(h);
    while (h > 0 && queuedFragmentAt(queue_, h)->sequence_ <= high) {
      int32_t next = queue_.next(h);
      removeAcked(h, &bytes, &count, &highest);
      h = next;
    }
  };
  removeRange(0, cumulativeAck);
  if (chunkType == kChunkAckRanges) {
    AckRangeReader ranges(ack);
    AckRange range;
    while (h > 0 && ranges.next(&range)) removeRange(range.start, range.end);
  } else if (chunkType == kChunkAckBitmap) {
    AckBitmapReader bits(ack);
    uint64_t sequence;
    while (h > 0 && bits.next(&sequence)) removeRange(sequence, sequence);
  }
  if (count && highestSerial) *highestSerial = highest;

  accountDelivery(uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)), count, 0, manager()->now());
  // Follows the removals, because the shrunken queue may have made the flow writable again.
  postWritable();
  checkFinalAck();
  schedule();
  release();
  return true;
}

void SendFlow::checkFinalAck() {
  FlowSession* s = session();
  // For a closed flow an empty queue means the final fragment was acknowledged too, because close
  // puts the final flag on the last queued fragment.
  if (isOpen() || (flags_ & kFinalAckHandled) || !s || !s->isOpen() || !queue_.isEmpty()) return;
  flags_ |= kFinalAckHandled;
  if (!finalTimer_) {
    finalTimer_ = new CallbackTimer(onFinalTimer, this, false);
    if (!manager()->flowTimers().schedule(finalTimer_, kFinalLingerMs)) releaseAndClear(finalTimer_);
  }
  // The session's use is given back now, while the flow stays bound so that its ID remains taken
  // until onFinalTimer.
  if (holdsUse_) {
    holdsUse_ = false;
    s->releaseUser();
  }
}

void SendFlow::onFinalTimer(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* flow = static_cast<SendFlow*>(target);
  // Guards against a timer that the flow has since dropped or replaced.
  if (flow->finalTimer_ != timer) return;
  // Leaving the session may drop the last outside reference to the flow.
  flow->retain();
  flow->finalTimer_ = nullptr;
  timer->release();
  if (FlowSession* s = flow->session()) s->unbindSendFlow(flow, flow->flowId_);
  flow->release();
}

void SendFlow::onException(uint64_t code) {
  if (flags_ & kExceptionReceived) return;
  flags_ |= kExceptionReceived;
  retain();
  if (isOpen()) {
    // Closing first queues the final fragment, so the loop below abandons it as well. transmit
    // keeps the newest of an abandoned run as its marker, so the final flag still reaches the
    // peer.
    close();
    eventSink()->onFlowFailed(this, userContext(), code);
  }
  for (int32_t h = queue_.next(0); h > 0; h = queue_.next(h)) queuedFragmentAt(queue_, h)->deadline_->abandon();
  stopProbe();
  schedule();
  release();
}

// --- Buffer probe ---

void SendFlow::stopProbe() {
  if (!probeTimer_) return;
  probeTimer_->cancel();
  releaseAndClear(probeTimer_);
}

void SendFlow::onProbeTimer(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* flow = static_cast<SendFlow*>(target);
  if (flow->probeTimer_ != timer) return;
  FlowSession* s = flow->session();
  if (flow->peerWindow_ != 0 || !s || !s->isOpen() || (flow->flags_ & (kFinalAckHandled | kExceptionReceived))) {
    flow->stopProbe();
    return;
  }
  flow->retain();
  uint8_t payload[kVluMaxBytes];
  int n = encodeVlu(uint64_t(flow->flowId_), payload);
  s->sendChunk(kChunkBufferProbe, ByteSpan{payload, uint32_t(n)});
  uint32_t interval = flow->probeInterval_;
  // Waits grow 1000, 1414, 1999, 2826 and so on up to the cap, and are never shorter than the
  // session's retransmission timeout.
  interval = interval < 1000 ? 1000 : std::min<uint32_t>(uint32_t(interval * 1.414), kProbeMaxInterval);
  interval = std::max(interval, s->effectiveRto());
  flow->probeInterval_ = interval;
  // Checked again after sending, so a probe stopped in the meantime is not restarted.
  if (flow->probeTimer_ == timer) timer->rescheduleIn(int32_t(interval));
  flow->release();
}

// --- Ending ---

void SendFlow::close() {
  if (!isOpen()) return;
  // Cleared before anything else, so a nested close or fail returns at once.
  flags_ &= ~kOpen;
  FlowSession* s = session();
  if (!s) {
    pending_.clear();
    tried_.clear();
    manager()->removeWaitingFlow(this);
    return;
  }
  if (s->isOpen() && nextSequence_ > 1) {
    SendMessage* newest = static_cast<SendMessage*>(queue_.last());
    // The final flag can ride on the newest fragment only if it was never sent. If 3 was the last
    // one and has already gone out, an extra fragment 4 without data carries the flag.
    if (newest && newest->transmissions_ == 0 && newest->sequence_ == nextSequence_ - 1) {
      newest->flags_ |= kUserDataFinal;
    } else {
      auto* limits = new MessageDeadline();
      auto* marker = new SendMessage(this, nextSequence_, kUserDataAbandoned | kUserDataFinal, limits,
                                     manager()->now());
      limits->release();
      int32_t handle = queue_.append(marker);
      marker->queueHandle_ = handle;
      marker->release();
      if (handle > 0) ++nextSequence_;
    }
    schedule();
    return;
  }
  // Nothing was written, or the session is not open, so there is no final fragment to wait for.
  leaveSession();
}

void SendFlow::fail() {
  if (!isOpen()) return;
  retain();
  bool handedOut = flags_ & kHandedOut;
  // The flow is closed before the sink hears of it, so the callback finds isOpen() false. A flow
  // never handed out fails silently.
  close();
  if (handedOut) eventSink()->onFlowFailed(this, userContext(), 0);
  release();
}

void SendFlow::releaseFragmentsInFlight() {
  FlowSession* s = session();
  for (int32_t h = queue_.next(0); h > 0; h = queue_.next(h)) {
    SendMessage* fragment = queuedFragmentAt(queue_, h);
    if (!fragment->isInFlight()) continue;
    if (s) s->releaseInFlight(fragment);
    // Fragments stay queued; only their in-flight state is reset, together with the byte counter
    // below.
    fragment->inFlight_ = -1;
  }
  bytesInFlight_ = 0;
}

void SendFlow::leaveSession() {
  FlowSession* s = session();
  if (!s) return;
  // Unbinding may drop the last other reference to the flow.
  retain();
  stopProbe();
  releaseFragmentsInFlight();
  if (holdsUse_) {
    holdsUse_ = false;
    s->releaseUser();
  }
  if (flowId_ >= 0) s->unbindSendFlow(this, flowId_);
  release();
}

void SendFlow::onSessionClosed() {
  retain();
  releaseFragmentsInFlight();
  // An open flow fails and may tell its sink; one already closed, perhaps waiting for its final
  // acknowledgement, just leaves.
  if (isOpen())
    fail();
  else
    leaveSession();
  release();
}

bool SendFlow::bindSession(FlowSession* session) {
  if (!session || this->session()) return false;
  // Taken before pending_ is cleared, so a session that was pending for this flow does not lose
  // its last use in between.
  session->addUser();
  holdsUse_ = true;
  setSession(session);
  int32_t id = session->bindSendFlow(this);
  // The sessions opened for the flow are no longer needed by it.
  pending_.clear();
  tried_.clear();
  // flowId_ is still -1 here, so leaveSession gives the use back without unbinding an ID.
  if (id < 0) {
    fail();
    return false;
  }
  flowId_ = id;
  postWritable();
  manager()->removeWaitingFlow(this);
  return true;
}

double SendFlow::instantDeliveryRatio(uint32_t) const {
  // An empty queue counts as full delivery; otherwise the answer is all or nothing, depending on
  // whether anything was delivered in the window.
  if (queue_.isEmpty()) return 1.0;
  return deliveredInWindow() ? 1.0 : 0.0;
}

void SendFlow::notifyEventSink() {
  if (isOpen()) eventSink()->onSendFlowAddressChanged(this, userContext());
}

}  // namespace qz::net::rtmfp
