/*
 * Takes in the fragments a peer sends on one flow, rebuilds messages from them and hands those to
 * the flow's event sink. deliverUserData finds or creates the flow for a chunk and passes the
 * chunk to onData, which stores the fragment, moves the cumulative acknowledgement and then calls
 * deliver. A received number leaves its set once the acknowledgement passes it, while its fragment
 * stays listed until delivered or dropped. Sink calls can close or re-enter the flow, so a
 * reference is held across them. One timer repeats a rejection and another removes a finished
 * flow.
 */
#include "net/rtmfp/RecvFlow.h"

#include <algorithm>

#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

namespace {

int32_t recvFragmentSize(RefObject* item) {
  return int32_t(static_cast<RecvFragment*>(item)->payload().length());
}

// A whole message is a finished span by itself, while a middle piece gets no position flag and
// depends on its neighbours. An abandoned fragment is marked as a finished span whatever its
// position, so it neither joins other fragments nor waits for them.
uint8_t fragmentFlagsOf(uint8_t chunkFlags) {
  uint8_t flags = 0;
  switch (chunkFlags & kUserDataFragmentMask) {
    case kFragmentWhole:
      flags = RecvFragment::kBegins | RecvFragment::kEnds | RecvFragment::kCompleteSpan;
      break;
    case kFragmentFirst:
      flags = RecvFragment::kBegins;
      break;
    case kFragmentLast:
      flags = RecvFragment::kEnds;
      break;
    default:
      break;
  }
  if (chunkFlags & kUserDataAbandoned)
    flags |= RecvFragment::kAbandoned | RecvFragment::kBegins | RecvFragment::kEnds | RecvFragment::kCompleteSpan;
  if (chunkFlags & kUserDataFinal) flags |= RecvFragment::kFinal;
  return flags;
}

/// Receive buffers above this many bytes advertise the largest block count.
constexpr uint32_t kLargestCapacity = 0xfffffc00u;
// 0xfffffc00 / 1024 is 4194303. For a larger capacity, adding 1023 to round up would wrap 32 bits.
constexpr uint32_t kLargestBlocks = 4194303;

}  // namespace

RecvFragment::RecvFragment(uint64_t sequence, uint8_t chunkFlags)
    : sequence_(sequence), flags_(fragmentFlagsOf(chunkFlags)) {}

RecvFlow::RecvFlow(FlowManager* manager, FlowSession* session, uint64_t flowId, SendFlow* associated,
                   FlowMetadata* metadata, FlowMetadataCodec* codec, bool metadataAccepted)
    : Flow(manager),
      metadata_(metadata),
      codec_(codec),
      flowId_(flowId),
      fragments_(recvFragmentSize, retainRef, releaseRef),
      associated_(retained(associated)),
      flags_(metadataAccepted && metadata ? kAwaitingAcceptance | kOwnsMetadata : kAwaitingAcceptance) {
  setSession(session);
  // The session counted a use for the flow when it entered it.
  holdsUse_ = session != nullptr;
}

// Both timers are cancelled before their references go, so neither fires into a destroyed flow.
// Metadata is given back only if the flow took ownership of it, through the codec when there is
// one.
RecvFlow::~RecvFlow() {
  for (CallbackTimer** timer : {&completeTimer_, &reportTimer_}) {
    if (!*timer) continue;
    (*timer)->cancel();
    releaseAndClear(*timer);
  }
  if ((flags_ & kOwnsMetadata) && metadata_) {
    if (codec_)
      codec_->disposeMetadata(metadata_);
    else
      metadata_->release();
  }
  releaseAndClear(associated_);
}

// Works once at most: it clears the awaiting flag, and a flow that was closed first can no longer
// be accepted.
bool RecvFlow::accept(uint32_t bufferCapacity, FlowEventSink* sink, int32_t receiveMode) {
  if (!(flags_ & kAwaitingAcceptance) || (flags_ & kClosedHere)) return false;
  flags_ &= ~kAwaitingAcceptance;
  capacity_ = bufferCapacity;
  setEventSink(sink);
  mode_ = receiveMode;
  flags_ |= kAccepted;
  return true;
}

bool RecvFlow::setReceiveMode(int32_t mode) {
  if (!(flags_ & kAccepted)) return false;
  if (mode != mode_) {
    mode_ = mode;
    // Delivery is posted as work instead of run here, so the caller gets no sink events from
    // inside this call.
    manager()->postFlowWork(kWorkRecvFlowDelivery, this);
  }
  return true;
}

SendFlow* RecvFlow::associatedSendFlow() const {
  return associated_ && associated_->isOpen() ? associated_ : nullptr;
}

void RecvFlow::notifyEventSink() {
  if (isOpen()) eventSink()->onRecvFlowAddressChanged(this, userContext());
}

// --- Receiving ---

bool RecvFlow::deliverUserData(FlowManager* manager, FlowSession* session, const UserDataChunk& chunk,
                               uint32_t now) {
  RecvFlow* flow = session->findRecvFlow(chunk.flowId);
  if (!flow) {
    // A refused chunk still creates a flow below, because the rejection needs one to acknowledge
    // from.
    bool refused = chunk.hasUnknownCriticalOption();
    FlowMetadataCodec* codec = manager->metadataCodec();
    FlowMetadata* metadata = nullptr;
    FlowEventSink* sink = manager->defaultEventSink();
    ByteSpan signature;
    if (!refused && codec && chunk.metadata(&signature)) {
      metadata = codec->decode(signature.data, signature.length);
      // Group replication goes to the overlay's sink, and the flow is refused when there is none.
      if (metadata && metadata->kind() == FlowMetadata::kGroupReplication) {
        sink = manager->overlayEventSink();
        refused = !sink;
      }
    }
    uint64_t associatedId = 0;
    SendFlow* associated = nullptr;
    // A flow that names a return flow belongs with that send flow, so its sink replaces the one
    // chosen above. If the named flow is unknown or no longer open, the new one is refused.
    if (chunk.returnFlow(&associatedId)) {
      associated = session->findSendFlow(associatedId);
      if (associated && associated->isOpen()) {
        if (!refused) sink = associated->eventSink();
      } else {
        associated = nullptr;
        refused = true;
      }
    }
    flow = new RecvFlow(manager, session, chunk.flowId, associated, metadata, codec, metadata != nullptr);
    if (sink) flow->setEventSink(sink);
    bool entered = session->enterRecvFlow(flow);
    // Drops the reference from creation; from here the session keeps the flow alive.
    flow->release();
    if (!entered) return false;
    // Matches holdsUse_, set by the constructor. onData gives the use back when the flow
    // completes.
    session->addUser();
    if (metadata && !refused) {
      flow->retain();
      flow->eventSink()->onFlowOpened(flow, flow->userContext());
      // The sink takes the flow by calling accept during the event. If it did not, the flow is
      // rejected at once.
      if (!flow->isOpen()) flow->close();
      flow->release();
    } else {
      flow->close();
    }
    session->setAckDue();
    // Looked up again because the sink may have closed the session or dropped the flow during the
    // event.
    flow = session->findRecvFlow(chunk.flowId);
    if (!flow) return true;
  }
  // A sink that hears a message may close the session, which lets the flow
  // go: it is kept alive here and acknowledged only while the session has it.
  flow->retain();
  bool taken = flow->onData(chunk.data.data, chunk.data.length, chunk.flags, chunk.sequence, chunk.forwardSequence(),
                            now);
  if (taken && session->findRecvFlow(chunk.flowId) == flow) session->scheduleAck(flow);
  flow->release();
  return taken;
}

bool RecvFlow::onData(const uint8_t* data, uint32_t length, uint8_t chunkFlags, uint64_t sequence,
                      uint64_t forwardSequence, uint32_t now) {
  FlowSession* s = session();
  if (!s || (!data && length)) return false;
  // Numbers above the cumulative one mean a gap, and an advertisement below two blocks means the
  // sender is nearly stopped; either way it should hear back soon.
  if (!received_.isEmpty() || lastAdvertised_ < 2) s->setAckDue();
  if ((flags_ & kFinalKnown) && sequence > finalSequence_) return false;
  // A duplicate is acknowledged again, since the earlier acknowledgement may have been lost, but
  // it is neither stored nor counted twice.
  if (sequence <= cumulativeAck_ || received_.contains(sequence)) {
    s->setAckDue();
    return true;
  }
  retain();
  bool abandoned = chunkFlags & kUserDataAbandoned;
  bool final = chunkFlags & kUserDataFinal;
  int32_t spanFirst = -1;
  // An abandoned fragment is not recorded as received; the forward sequence number moves past it.
  // The final one is the exception, as its number marks the end of the flow.
  if (!abandoned || final) {
    // A flow that is not accepted keeps no payload but still records the number below, so its
    // acknowledgement can advance.
    if (flags_ & kAccepted) {
      spanFirst = store(data, abandoned ? 0 : length, chunkFlags, sequence);
      if (spanFirst < 0) {
        // Not kept, so not acknowledged: the sender sends it again.
        s->setAckDue();
        release();
        return true;
      }
    }
    // Recorded before the forward sequence number is handled, so this fragment is not counted
    // among the lost ones.
    received_.addValue(sequence);
    accountDelivery(abandoned ? 0 : length, 1, 0, now);
  }

  // The sender's forward sequence number: everything up to it is received
  // or given up.
  if (forwardSequence > cumulativeAck_) {
    // With a cumulative acknowledgement of 10, a forward number of 15 and 12 to 13 received, span
    // is 5 and seen is 2, so 3 fragments count as lost and the acknowledgement moves to 15.
    uint64_t span = forwardSequence - cumulativeAck_;
    uint64_t seen = 0;
    for (int32_t h = received_.ranges().next(0); h > 0; h = received_.ranges().next(h)) {
      auto* range = static_cast<Range*>(received_.ranges().itemAt(h));
      if (range->low() > forwardSequence) break;
      seen += std::min(range->high(), forwardSequence) - range->low() + 1;
    }
    uint64_t lost = span > seen ? span - seen : 0;
    accountDelivery(0, 0, uint32_t(std::min<uint64_t>(lost, UINT32_MAX)), now);
    cumulativeAck_ = forwardSequence;
    received_.remove(0, cumulativeAck_);
  }
  // The lowest range may now touch the acknowledgement: at 15, a range 16 to 18 moves it to 18 and
  // leaves the set.
  if (Range* lowest = received_.firstRange(); lowest && lowest->low() <= cumulativeAck_ + 1) {
    cumulativeAck_ = lowest->high();
    received_.remove(0, cumulativeAck_);
  }

  if (final && !(flags_ & kFinalKnown)) {
    finalSequence_ = sequence;
    flags_ |= kFinalKnown;
    s->setAckDue();
  }
  // The final number went into the set when it arrived, so an empty set means that the
  // acknowledgement has reached it and nothing is outstanding.
  if ((flags_ & kFinalKnown) && !(flags_ & kComplete) && received_.isEmpty()) {
    flags_ |= kComplete;
    // The finished flow stays in the session for a while so that late repeats find it and are
    // acknowledged. Without it, deliverUserData would open a new flow for them.
    completeTimer_ = new CallbackTimer(onCompleteTimer, this, false);
    if (!manager()->flowTimers().schedule(completeTimer_, kCompleteLingerMs)) releaseAndClear(completeTimer_);
    if (holdsUse_) {
      holdsUse_ = false;
      s->releaseUser();
    }
  }
  // Comes after all acknowledgement state is updated, because the sink may call back into the
  // flow.
  if (flags_ & kAccepted) deliver(spanFirst);
  // Tells onReportTimer that data has come since the close, so acknowledgements now carry the
  // rejection.
  if (flags_ & kClosedHere) flags_ |= kDataAfterClose;
  if (!(flags_ & kAccepted) || !received_.isEmpty()) s->setAckDue();
  release();
  return true;
}

// Returns the handle of the first fragment in the span that the new one ended up in, which deliver
// then tries. With 7 (begins) and 9 (ends) stored, the arrival of 8 first joins 7, then 7's span
// takes in 9, and 7 is marked complete.
int32_t RecvFlow::store(const uint8_t* data, uint32_t length, uint8_t chunkFlags, uint64_t sequence) {
  auto* fragment = new RecvFragment(sequence, chunkFlags);
  if (length && !fragment->payload_.setUp(data, length, 0)) {
    fragment->release();
    return -1;
  }
  // Fragments mostly arrive in order: look for the place from the end.
  int32_t before = fragments_.prev(0);
  while (before > 0 && fragmentAt(before)->sequence_ > sequence) before = fragments_.prev(before);
  int32_t handle = fragments_.insertAfter(fragment, before > 0 ? before : 0);
  fragment->release();
  if (handle < 0) return -1;
  fragment->handle_ = handle;
  fragment->first_ = handle;
  fragment->last_ = handle;
  fragment->dataLength_ = length;

  RecvFragment* first = fragment;
  int32_t prevHandle = fragments_.prev(handle);
  // Spans join only across consecutive numbers and not over a message boundary, so one span holds
  // parts of one message at most.
  if (prevHandle > 0 && !(fragment->flags_ & RecvFragment::kBegins)) {
    RecvFragment* prev = fragmentAt(prevHandle);
    if (prev->sequence_ + 1 == sequence && !(prev->flags_ & RecvFragment::kEnds)) {
      first = fragmentAt(prev->first_);
      joinSpans(first, fragment);
    }
  }
  int32_t nextHandle = fragments_.next(handle);
  if (nextHandle > 0 && !(fragment->flags_ & RecvFragment::kEnds)) {
    RecvFragment* next = fragmentAt(nextHandle);
    if (sequence + 1 == next->sequence_ && !(next->flags_ & RecvFragment::kBegins)) joinSpans(first, next);
  }
  return first->handle_;
}

void RecvFlow::joinSpans(RecvFragment* first, RecvFragment* second) {
  // `second` begins the span that follows the one `first` begins.
  RecvFragment* last = fragmentAt(second->last_);
  if (uint64_t(first->dataLength_) + second->dataLength_ > UINT32_MAX) return;
  first->dataLength_ += second->dataLength_;
  // Only the two ends of a span need correct handles, because a new neighbour can touch it only
  // there. Fragments in the middle keep stale ones.
  first->last_ = last->handle_;
  last->first_ = first->handle_;
  if ((first->flags_ & RecvFragment::kBegins) && (last->flags_ & RecvFragment::kEnds))
    first->flags_ |= RecvFragment::kCompleteSpan;
}

void RecvFlow::removeSpan(RecvFragment* first) {
  int32_t h = first->handle_;
  int32_t last = first->last_;
  while (h > 0) {
    int32_t next = fragments_.next(h);
    // A handle of -1 tells holders of a reference that the fragment has left the list. It is set
    // before the removal, which may free the fragment.
    fragmentAt(h)->handle_ = -1;
    fragments_.remove(h);
    if (h == last) break;
    h = next;
  }
}

bool RecvFlow::tryDeliver(RecvFragment* first, bool anyPosition) {
  RecvFragment* last = fragmentAt(first->last_);
  if (!(first->flags_ & RecvFragment::kCompleteSpan)) {
    // Its missing parts were given up by the sender.
    if (last && last->sequence_ < cumulativeAck_) {
      removeSpan(first);
      return true;
    }
    return false;
  }
  // In order means that all numbers before the span are settled. With an acknowledgement of 9, a
  // span starting at 11 waits for 10.
  if (!anyPosition && first->sequence_ > cumulativeAck_) return false;
  first->retain();
  if (first->last_ == first->handle_) {
    if (!(first->flags_ & RecvFragment::kAbandoned))
      eventSink()->onFlowMessage(this, userContext(), first->payload_.data(), first->payload_.length(),
                                 first->sequence_, 1);
  } else {
    ByteBuffer& scratch = manager()->scratchBuffer();
    bool good = scratch.setLength(first->dataLength_);
    uint32_t offset = 0;
    uint32_t count = 0;
    for (int32_t h = first->handle_; good && h > 0; h = fragments_.next(h)) {
      RecvFragment* piece = fragmentAt(h);
      uint32_t n = piece->payload_.length();
      // The length check keeps the copy inside the scratch buffer. On failure the sink gets no
      // message, but the span is still removed, so it cannot hold up later ones.
      if ((piece->flags_ & RecvFragment::kAbandoned) || n > first->dataLength_ - offset) good = false;
      if (good && n) std::copy_n(piece->payload_.data(), n, scratch.data() + offset);
      offset += n;
      ++count;
      if (h == first->last_) break;
    }
    if (good)
      eventSink()->onFlowMessage(this, userContext(), scratch.data(), first->dataLength_, first->sequence_, count);
  }
  // The sink may have caused the span to be removed already, in which case its handle is -1.
  if (first->handle_ > 0) removeSpan(first);
  first->release();
  return true;
}

void RecvFlow::deliver(int32_t newSpan) {
  retain();
  RecvFragment* fresh = newSpan > 0 ? retained(fragmentAt(newSpan)) : nullptr;
  // State and mode are read again each round because the sink can close the flow or put it on hold
  // between messages.
  while ((flags_ & kAccepted) && mode_ != kReceiveHold) {
    int32_t head = fragments_.next(0);
    if (head <= 0 || !tryDeliver(fragmentAt(head), mode_ == kReceiveAsComplete)) break;
  }
  // The loop stops at an incomplete head, so a message just completed behind it is tried
  // separately.
  if (fresh && (flags_ & kAccepted) && mode_ == kReceiveAsComplete && fresh->handle_ > 0 &&
      (fresh->flags_ & RecvFragment::kCompleteSpan))
    tryDeliver(fresh, true);
  releaseAndClear(fresh);
  // The last message has been handed over, so the flow ends normally. As it is complete, close
  // sends no exception report.
  if ((flags_ & kAccepted) && (flags_ & kComplete) && fragments_.isEmpty()) {
    close();
    eventSink()->onFlowClosed(this, userContext(), false);
  }
  release();
}

void RecvFlow::runDeliveryWork() {
  int32_t before = fragments_.totalSize();
  deliver(-1);
  FlowSession* s = session();
  if (s && fragments_.totalSize() != before) {
    // The peer learns of the freed buffer.
    s->setAckDue();
    s->scheduleAck(this);
  }
}

// --- Acknowledging ---

uint32_t RecvFlow::bufferBlocksToAdvertise() const {
  // A capacity of 65536 is 64 blocks; with 10000 bytes held, 9 whole blocks are taken off and 55
  // advertised. A full buffer still advertises 1, unless the capacity is zero or delivery is on
  // hold.
  uint32_t capacityBlocks = capacity_ > kLargestCapacity ? kLargestBlocks : (capacity_ + 1023) / 1024;
  uint32_t buffered = uint32_t(fragments_.totalSize()) / 1024;
  if (capacityBlocks > buffered) return capacityBlocks - buffered;
  return capacity_ != 0 && mode_ != kReceiveHold ? 1 : 0;
}

bool RecvFlow::writeAck() {
  FlowSession* s = session();
  if (!s) return false;
  PacketBuffer& packet = s->packet();
  if (!(flags_ & kAccepted) && !(flags_ & kComplete) && !writeFlowException(packet, flowId_, exceptionCode_))
    return false;
  uint32_t blocks = bufferBlocksToAdvertise();
  lastAdvertised_ = blocks;
  // Each pair takes two bytes at least: no more ranges than that can fit.
  uint32_t count = std::min<uint32_t>(uint32_t(received_.rangeCount()), packet.room() / 2 + 1);
  AckRange* ranges = nullptr;
  if (count) {
    ranges = static_cast<AckRange*>(baseAlloc(count * sizeof(AckRange)));
    if (!ranges) return false;
    uint32_t i = 0;
    for (int32_t h = received_.ranges().next(0); h > 0 && i < count; h = received_.ranges().next(h), ++i) {
      auto* range = static_cast<Range*>(received_.ranges().itemAt(h));
      ranges[i] = AckRange{range->low(), range->high()};
    }
  }
  // Ranges that do not fit are left out and the acknowledgement still counts as written.
  int32_t written = writeAckRanges(packet, flowId_, blocks, cumulativeAck_, ranges, count);
  baseFree(ranges);
  return written >= 0;
}

bool RecvFlow::writeExceptionReport() {
  FlowSession* s = session();
  uint8_t payload[2 * kVluMaxBytes];
  int n = encodeVlu(flowId_, payload);
  n += encodeVlu(exceptionCode_, payload + n);
  return s && s->sendChunk(kChunkFlowException, ByteSpan{payload, uint32_t(n)});
}

// --- Ending ---

void RecvFlow::close() {
  if (flags_ & kClosedHere) return;
  flags_ &= ~kAccepted;
  flags_ |= kClosedHere;
  exceptionCode_ = 0;
  FlowSession* s = session();
  // A flow never accepted is rejected by its acknowledgements alone, and a complete one has
  // nothing left to refuse. Otherwise a timer with zero delay sends the first report outside this
  // call.
  if ((flags_ & (kAwaitingAcceptance | kComplete)) || !s || !s->isOpen() || reportTimer_) return;
  flags_ &= ~kDataAfterClose;
  reportTimer_ = new CallbackTimer(onReportTimer, this, false);
  if (!manager()->flowTimers().schedule(reportTimer_, 0)) releaseAndClear(reportTimer_);
}

void RecvFlow::onReportTimer(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* flow = static_cast<RecvFlow*>(target);
  if (flow->reportTimer_ != timer) return;
  FlowSession* s = flow->session();
  // Repeats the report every two retransmission timeouts until data arrives after the close, the
  // flow completes or the session is no longer open.
  if (s && s->isOpen() && !(flow->flags_ & (kComplete | kDataAfterClose))) {
    flow->writeExceptionReport();
    timer->rescheduleIn(int32_t(2 * s->effectiveRto()));
    s->armRetransmitTimer();
    return;
  }
  flow->reportTimer_ = nullptr;
  timer->cancel();
  timer->release();
}

void RecvFlow::onCompleteTimer(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* flow = static_cast<RecvFlow*>(target);
  // A timer that the flow has already let go of is ignored.
  if (flow->completeTimer_ != timer) return;
  // Leaving the session may drop the last outside reference to the flow.
  flow->retain();
  flow->completeTimer_ = nullptr;
  timer->release();
  if (FlowSession* s = flow->session()) s->removeRecvFlow(flow, flow->flowId_);
  flow->release();
}

void RecvFlow::onSessionClosed() {
  retain();
  // The flow is closed before its sink hears of it, so the sink sees it as no longer open.
  if (isOpen()) {
    close();
    eventSink()->onFlowClosed(this, userContext(), true);
  }
  if (reportTimer_) {
    reportTimer_->cancel();
    releaseAndClear(reportTimer_);
  }
  release();
}

}  // namespace qz::net::rtmfp
