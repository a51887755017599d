/*
 * Tracks one fragment of a multicast stream and one peer that exchanges fragments with us. A
 * neighbour turns control messages into calls on the stream, and sends availability, push masks,
 * fetch requests and fragments through the stream's host. requestFragment arms the fragment's
 * fetch timer; the fetch then ends through receive, a timeout or cancelFetch. Fragments keep
 * references to the stream and to neighbours, and neighbours to the stream, until detach or
 * destruction lets them go.
 */
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/MulticastMessages.h"
#include "net/rtmfp/group/MulticastStream.h"

namespace qz::net::rtmfp {

namespace {

constexpr uint32_t kDataInCapacity = 16776192;
constexpr int32_t kDataInReceiveMode = 1;
constexpr uint64_t kMulticastControlInKind = 336;
constexpr uint32_t kDataLifetimeBaseMs = 1000;

// The sets compare by pointer, so a lookup must use the same RefObject base address that insertion
// stored; the const_cast only serves the key type.
RefObject* neighborObject(const MulticastNeighbor* neighbor) {
  return const_cast<RefObject*>(static_cast<const RefObject*>(neighbor));
}

}  // namespace

// --- MulticastFragment ---

MulticastFragment::MulticastFragment(MulticastStream* stream, uint64_t number)
    : stream_(retained(stream)),
      number_(number),
      holders_(pointerLess, pointerEqual, retainRef, releaseRef),
      firstHeard_(stream->host()->now()),
      requestedSet_(pointerLess, pointerEqual, retainRef, releaseRef) {}

MulticastFragment::~MulticastFragment() {
  cancelFetch();
  releaseAndClear(contents_);
  releaseAndClear(stream_);
}

bool MulticastFragment::wasRequestedFrom(const MulticastNeighbor* neighbor) const {
  return requestedSet_.contains(neighborObject(neighbor));
}

bool MulticastFragment::isHeldBy(const MulticastNeighbor* neighbor) const {
  return holders_.contains(neighborObject(neighbor));
}

void MulticastFragment::addHolder(MulticastNeighbor* neighbor) {
  if (neighbor) holders_.insert(neighbor);
}

void MulticastFragment::removeHolder(MulticastNeighbor* neighbor) { holders_.removeKey(neighborObject(neighbor)); }

// Returns true only when this call supplied the contents. A repeat still records the holder and
// ends a fetch from that neighbour, but the first copy's flags and bytes stay.
bool MulticastFragment::receive(MulticastNeighbor* neighbor, uint32_t flags, uint64_t extra, const uint8_t* bytes,
                                uint32_t length) {
  bool answered = false;
  if (neighbor) {
    addHolder(neighbor);
    if (requestedFrom_ == neighbor) {
      cancelFetch();
      answered = true;
    }
  }
  bool fresh = contents_ == nullptr;
  if (fresh) {
    auto* copy = new ByteBuffer();
    if (length && (!bytes || !copy->setUp(bytes, length, 0))) {
      copy->release();
      return false;
    }
    contents_ = copy;
    flags_ = flags;
    extra_ = extra;
  }
  if (!stream_) return fresh;
  if (answered) stream_->onFetchAnswered(neighbor);
  if (neighbor && fresh) {
    if (answered) stream_->countRequestedFromPeers(length);
    else stream_->countPushedFromPeers(length);
  }
  return fresh;
}

bool MulticastFragment::startFetch(uint32_t delay, MulticastNeighbor* neighbor) {
  // One fetch at a time: a second is refused until receive, cancelFetch or the timeout has cleared
  // both fields.
  if (requestedFrom_ || fetchTimer_ || !stream_ || !neighbor) return false;
  TimerScheduler* timers = stream_->host()->timers();
  if (!timers) return false;
  auto* timer = new CallbackTimer(onFetchTimeout, this, true);
  if (!timers->schedule(timer, int32_t(delay))) {
    timer->cancel();
    timer->release();
    return false;
  }
  fetchTimer_ = timer;
  requestedFrom_ = retained(neighbor);
  // Outlives the fetch, so wasRequestedFrom still knows this neighbour after a timeout.
  requestedSet_.insert(neighbor);
  return true;
}

void MulticastFragment::cancelFetch() {
  // Taken out of the field before it is cancelled, so a nested call finds nothing to cancel twice.
  CallbackTimer* timer = fetchTimer_;
  fetchTimer_ = nullptr;
  if (timer) {
    timer->cancel();
    timer->release();
  }
  releaseAndClear(requestedFrom_);
}

void MulticastFragment::expediteFetch(uint32_t now) {
  if (fetchTimer_ && fetchTimer_->scheduler()) fetchTimer_->setDue(now);
}

// Drops the references to the stream and neighbours but keeps the contents. Without a stream,
// startFetch refuses, and receive still stores bytes but reports nothing to it.
void MulticastFragment::detach() {
  cancelFetch();
  holders_.clear();
  requestedSet_.clear();
  releaseAndClear(stream_);
}

void MulticastFragment::onFetchTimeout(CallbackTimer*, uint32_t, RefObject* target) {
  auto* f = static_cast<MulticastFragment*>(target);
  // Both fields are emptied before the stream hears of the timeout, because startFetch refuses
  // while either is set; the handler can thus ask another neighbour at once. The local pointer
  // keeps the reference until the handler is done.
  MulticastNeighbor* neighbor = f->requestedFrom_;
  f->requestedFrom_ = nullptr;
  CallbackTimer* timer = f->fetchTimer_;
  f->fetchTimer_ = nullptr;
  if (timer) timer->release();
  if (f->stream_) f->stream_->onFetchTimedOut(f, neighbor);
  if (neighbor) neighbor->release();
}

// --- MulticastNeighbor ---

MulticastNeighbor::MulticastNeighbor(MulticastStream* stream, RefObject* groupNeighbor)
    : stream_(retained(stream)), groupNeighbor_(retainRef(groupNeighbor)) {}

MulticastNeighbor::~MulticastNeighbor() {
  closeAllFlows();
  releaseRef(groupNeighbor_);
  releaseAndClear(stream_);
}

bool MulticastNeighbor::openControl() {
  if (closed_) return false;
  MulticastHost* host = stream_->host();
  if (host->hasControlOut(this)) return true;
  if (!host->openControl(this)) return false;
  const ByteBuffer* announcement = stream_->buildAnnouncement();
  if (!announcement) return false;
  return host->writeControl(this, announcement->data(), announcement->length(), nullptr);
}

void MulticastNeighbor::attachControlIn(RecvFlow* flow) {
  if (!flow) return;
  // The first flow stays. A different one, or one arriving after close, is closed, while a repeat
  // of the attached flow is left alone.
  if (controlIn_ || closed_) {
    if (flow != controlIn_) flow->close();
    return;
  }
  controlIn_ = retained(flow);
  flow->setKind(kMulticastControlInKind);
  flow->setUserContext(this);
  flow->setRateWindow(stream_->flowRateWindow());
}

void MulticastNeighbor::attachDataIn(RecvFlow* flow) {
  if (!flow || dataIn_ || closed_ || stream_->isClosed()) return;
  dataIn_ = retained(flow);
  FlowEventSink* sink = flow->eventSink();
  flow->accept(kDataInCapacity, sink, kDataInReceiveMode);
  flow->setUserContext(this);
  flow->setRateWindow(stream_->flowRateWindow());
}

void MulticastNeighbor::setControlOut(SendFlow* flow) {
  // The new flow is retained before the old is released, so setting the flow already held does not
  // drop its last reference.
  SendFlow* old = controlOut_;
  controlOut_ = retained(flow);
  if (old) old->release();
}

void MulticastNeighbor::setDataOut(SendFlow* flow) {
  SendFlow* old = dataOut_;
  dataOut_ = retained(flow);
  if (old) old->release();
}

void MulticastNeighbor::closeAllFlows() {
  // The members are emptied first, so a nested call finds no flows. Clearing the context before
  // close means an event raised by the closing no longer leads to this neighbour.
  Flow* flows[4] = {controlOut_, controlIn_, dataOut_, dataIn_};
  controlOut_ = nullptr;
  controlIn_ = nullptr;
  dataOut_ = nullptr;
  dataIn_ = nullptr;
  for (Flow* flow : flows) {
    if (!flow) continue;
    flow->setUserContext(nullptr);
    flow->close();
    flow->release();
  }
}

void MulticastNeighbor::close() {
  if (closed_) return;
  // Set first, so a flow's end that leads back here returns at once. The retain keeps the object
  // alive should removeNeighbor drop the last other reference.
  closed_ = true;
  retain();
  stream_->host()->closeFlows(this);
  stream_->removeNeighbor(this, groupNeighbor_);
  release();
}

void MulticastNeighbor::onControlMessage(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length == 0 || closed_) return;
  const uint8_t* body = bytes + 1;
  uint32_t bodyLength = length - 1;
  switch (bytes[0]) {
    case kMulticastAvailability: {
      RangeSet numbers;
      if (!readAvailability(body, bodyLength, &numbers)) return;
      peerHas_.clear();
      peerHas_.unite(&numbers);
      stream_->onAvailability(this, peerHas_);
      return;
    }
    case kMulticastPushMask:
      peerPushMask_.setBytes(body, bodyLength);
      return;
    case kMulticastWindowBase: {
      uint64_t base = 0;
      if (!readNumberBody(body, bodyLength, &base)) return;
      peerWindowBase_ = base;
      // Sent back at once, whether or not this count went before.
      lastAvailabilitySent_ = 0;
      sendAvailability(stream_->haveFragments(), stream_->receivedCount());
      return;
    }
    case kMulticastFetchRequest: {
      uint64_t number = 0;
      if (!readNumberBody(body, bodyLength, &number)) return;
      MulticastFragment* f = stream_->fragment(number, false);
      if (f && f->hasContents() && sendFragment(f)) stream_->countRequestedByPeers(f->length());
      return;
    }
    default: return;
  }
}

int32_t MulticastNeighbor::onDataMessage(const uint8_t* bytes, uint32_t length) {
  if (closed_) return -1;
  return stream_->onDataMessage(this, bytes, length);
}

bool MulticastNeighbor::sendAvailability(const RangeSet& set, uint64_t count) {
  MulticastHost* host = stream_->host();
  // count acts as a version: after 12 was sent, 12 is skipped and 13 goes out. It is recorded only
  // once the write succeeds, so a failed one can be tried again.
  if (closed_ || !host->hasControlOut(this) || lastAvailabilitySent_ >= count) return false;
  ByteBuffer message;
  if (!appendAvailability(set, peerWindowBase_, &message)) return false;
  if (!host->writeControl(this, message.data(), message.length(), nullptr)) return false;
  lastAvailabilitySent_ = count;
  return true;
}

bool MulticastNeighbor::sendFragment(MulticastFragment* fragment) {
  MulticastHost* host = stream_->host();
  if (closed_ || !fragment || !fragment->hasContents() || !host->hasControlIn(this)) return false;
  ByteBuffer message;
  const ByteBuffer* contents = fragment->contents();
  if (!appendDataMessage(fragment->flags(), fragment->number(), fragment->extra(), contents->data(),
                         contents->length(), &message)) {
    return false;
  }
  // An RTT of 80 ms gives 1080 ms to deliver. A fragment flagged end of stream gets no deadline.
  int32_t lifetime = int32_t(host->controlRtt(this) + kDataLifetimeBaseMs);
  int32_t deadline[2] = {lifetime, lifetime};
  bool unlimited = fragment->flags() & kMulticastEndOfStream;
  return host->writeData(this, message.data(), message.length(), unlimited ? nullptr : deadline);
}

bool MulticastNeighbor::requestFragment(MulticastFragment* fragment, uint32_t lifetime) {
  MulticastHost* host = stream_->host();
  if (closed_ || !fragment || !host->hasControlOut(this)) return false;
  ByteBuffer message;
  if (!appendNumberMessage(kMulticastFetchRequest, fragment->number(), &message)) return false;
  int32_t deadline[2] = {int32_t(lifetime), int32_t(lifetime)};
  if (!host->writeControl(this, message.data(), message.length(), deadline)) return false;
  // The timer outlasts the request's own deadline by two retransmission time-outs, to leave room
  // for the answer: 500 with an RTO of 250 waits 1000.
  return fragment->startFetch(lifetime + 2 * host->controlRto(this), this);
}

bool MulticastNeighbor::writeMask() {
  ByteBuffer message;
  uint8_t type = kMulticastPushMask;
  if (!message.append(&type, 1) || !message.append(ourPushMask_.data(), uint32_t(ourPushMask_.byteCount()))) {
    return false;
  }
  return stream_->host()->writeControl(this, message.data(), message.length(), nullptr);
}

bool MulticastNeighbor::askPush(uint32_t residue) {
  // Eight residues share out the numbers: 21 falls to bit 5, together with 13 and 29. The full
  // mask is sent at each change, as the peer replaces its copy.
  uint32_t i = residue % 8;
  if (closed_ || ourPushMask_.testBit(i) || !stream_->host()->hasControlOut(this)) return false;
  ourPushMask_.setBit(true, i);
  return writeMask();
}

bool MulticastNeighbor::stopPush(uint64_t number) {
  uint32_t i = uint32_t(number % 8);
  if (!ourPushMask_.testBit(i)) return false;
  ourPushMask_.setBit(false, i);
  return writeMask();
}

bool MulticastNeighbor::wantsPush(uint64_t number) const {
  // An empty mask asks for nothing and must be caught here, or the modulo below would divide by
  // zero. The peer's own mask size sets the modulus, not our 8.
  if (number < peerWindowBase_ || peerHas_.contains(number) || peerPushMask_.bitCount() == 0) return false;
  return peerPushMask_.testBit(number % peerPushMask_.bitCount()) != 0;
}

uint32_t MulticastNeighbor::rttEstimate() const {
  MulticastHost* host = stream_->host();
  // A marker value keeps an unknown RTT apart from a measured one of 0.
  return host->hasControlOut(this) ? host->controlRtt(this) : MulticastStream::kNoRttEstimate;
}

}  // namespace qz::net::rtmfp
