#include <cstring>

#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/MulticastMessages.h"
#include "net/rtmfp/group/MulticastPublisher.h"

namespace qz::net::rtmfp {

MulticastSubscriber::MulticastSubscriber(MulticastHost* host) : MulticastStream(host, nullptr, false) { setUp(); }

void MulticastSubscriber::setUp() {
  state_ = kNotStarted;
  active_ = false;
}

MulticastSubscriber::~MulticastSubscriber() {
  if ((state_ & kDescriptorHeld) && descriptor_) host()->releaseDescriptor(descriptor_);
}

bool MulticastSubscriber::readAnnouncement(const uint8_t* bytes, uint32_t length) {
  AnnouncementFields fields;
  if (!rtmfp::readAnnouncement(bytes, length, &fields)) return false;
  if (fields.hasKey && key().length() != 0 && !key().equalsBytes(fields.key, fields.keyLength)) return false;
  void* decoded = nullptr;
  if (fields.hasDescriptor) {
    decoded = host()->importDescriptor(fields.descriptor, fields.descriptorLength);
    if (!decoded) return false;
  }
  if (!adoptAnnouncement(bytes, length)) {
    if (decoded) host()->releaseDescriptor(decoded);
    return false;
  }
  if (decoded) {
    if ((state_ & kDescriptorHeld) && descriptor_) host()->releaseDescriptor(descriptor_);
    descriptor_ = decoded;
    state_ |= kDescriptorHeld;
  }
  if (fields.hasKey && key().length() == 0) setKey(fields.key, fields.keyLength);
  if (fields.pushLimit) pushNeighborLimit_ = 4;
  if (fields.hasWindow) windowDuration_ = clampedWindowMs(fields.window);
  if (fields.hasInactivity) inactivityTimeout_ = clampedSpanMs(fields.inactivity);
  if (fields.hasAvailabilityPeriod) availabilityPeriod_ = clampedSpanMs(fields.availabilityPeriod);
  if (fields.sendToAll) availabilitySendToAll_ = true;
  if (fields.hasFetchPeriod) fetchPeriod_ = clampedSpanMs(fields.fetchPeriod);
  return fields.hasKey;
}

bool MulticastSubscriber::start(void* context, int32_t deliveryMode) {
  if (!(state_ & kNotStarted) || closed_) return false;
  state_ = uint8_t(state_ & ~kNotStarted);
  active_ = true;
  setContext(context);
  deliveryMode_ = deliveryMode == 1 ? 1 : 0;
  lastActivity_ = host()->now();
  armTimer(inactivityTimer_, onInactivityTimer, inactivityTimeout_, kInactivityCheckMs);
  startPushRequests();
  return true;
}

int32_t MulticastSubscriber::onDataMessage(const uint8_t* bytes, uint32_t length) {
  if (!active_) return -1;
  return MulticastStream::onDataMessage(nullptr, bytes, length);
}

void MulticastSubscriber::noteAvailable(uint64_t number) {
  if (!active_) return;
  RangeSet numbers;
  numbers.addValue(number);
  onAvailability(nullptr, numbers);
}

void MulticastSubscriber::stop() {
  ended_ = true;
  active_ = false;
  closeNeighbors();
  startIdleClose();
}

void MulticastSubscriber::setEnded(bool timedOut) {
  retain();
  if (active_) {
    active_ = false;
    ended_ = true;
    state_ = uint8_t(state_ & ~kNotStarted);
    host()->onStreamStateChanged(this, context(), timedOut ? 1 : 0);
  }
  if (!timedOut) {
    lastActivity_ = host()->now();
    if (inactivityTimer_) inactivityTimer_->rescheduleIn(int32_t(inactivityTimeout_));
    else if (!closed_) armTimer(inactivityTimer_, onInactivityTimer, inactivityTimeout_, kInactivityCheckMs);
  } else {
    closed_ = true;
    closeNeighbors();
    startIdleClose();
  }
  release();
}

void MulticastSubscriber::runInactivity(uint32_t now) {
  if (isClosed()) {
    cancelTimer(inactivityTimer_);
    return;
  }
  if (inactivityTimeout_ == 0) return;
  uint32_t due = lastActivity_ + inactivityTimeout_;
  if (timeIsBefore(now, due)) {
    if (inactivityTimer_) inactivityTimer_->setDue(due);
    return;
  }
  cancelTimer(inactivityTimer_);
  setEnded(true);
}

void MulticastSubscriber::onInactivityTimer(CallbackTimer*, uint32_t now, RefObject* target) {
  static_cast<MulticastSubscriber*>(target)->runInactivity(now);
}

void MulticastSubscriber::chooseStart(uint64_t below) {
  state_ |= kStartChosen;
  trimBelow(below);
}

void MulticastSubscriber::onAvailability(MulticastNeighbor* neighbor, const RangeSet& numbers) {
  MulticastStream::onAvailability(neighbor, numbers);
  // A late subscriber starts at the newest fragments, not at the beginning.
  if (!(state_ & kStartChosen) && !numbers.isEmpty() && !isClosed()) {
    uint64_t highest = numbers.highest();
    chooseStart(highest ? highest - 1 : 0);
  }
}

MulticastSubscriber::Assembly MulticastSubscriber::assemble(MulticastFragment* f, bool withDelivery, uint64_t* last) {
  // Back to the message's first fragment, over fragments that say more follow.
  MulticastFragment* first = f;
  while (!(first->flags() & kMulticastFirstFragment)) {
    if (first->number() == 0) return Assembly::kIncomplete;
    MulticastFragment* before = fragment(first->number() - 1, false);
    if (!before || !before->hasContents() || !(before->flags() & kMulticastMoreFollow)) return Assembly::kIncomplete;
    first = before;
  }
  // Forward while fragments say more follow.
  MulticastFragment* end = first;
  uint64_t count = 1;
  uint64_t total = first->length();
  bool endOfStream = first->flags() & kMulticastEndOfStream;
  while (end->flags() & kMulticastMoreFollow) {
    MulticastFragment* next = fragment(end->number() + 1, false);
    if (!next || !next->hasContents() || (next->flags() & kMulticastFirstFragment)) return Assembly::kIncomplete;
    end = next;
    count += 1;
    total += end->length();
    if (end->flags() & kMulticastEndOfStream) endOfStream = true;
  }
  if (end->number() < f->number()) return Assembly::kIncomplete;
  *last = end->number();
  if (!withDelivery) return Assembly::kComplete;

  bool spoiled = total > 0xffffffffu || count > 0xffffffffu;
  if (!(state_ & kDeliveredValid)) {
    deliveredLow_ = first->number();
    deliveredHigh_ = end->number();
    state_ |= kDeliveredValid;
  } else {
    if (first->number() < deliveredLow_) deliveredLow_ = first->number();
    if (end->number() > deliveredHigh_) deliveredHigh_ = end->number();
  }
  deliveredFragments_ += count;
  if (endOfStream) {
    setEnded(false);
    return Assembly::kComplete;
  }
  if (spoiled) return Assembly::kComplete;
  ByteBuffer joined;
  if (total && !joined.setUp(nullptr, uint32_t(total), 0)) return Assembly::kComplete;
  uint32_t offset = 0;
  for (uint64_t n = first->number();; ++n) {
    MulticastFragment* part = fragment(n, false);
    if (part->length()) {
      std::memcpy(joined.data() + offset, part->contents()->data(), part->length());
      offset += part->length();
    }
    if (n == end->number()) break;
  }
  host()->onStreamMessage(this, context(), joined.data(), uint32_t(total), first->number(), uint32_t(count));
  return Assembly::kComplete;
}

void MulticastSubscriber::deliver(MulticastFragment* f) {
  if (f) {
    lastActivity_ = host()->now();
    if (!(state_ & kStartChosen)) chooseStart(f->number() ? f->number() - 1 : 0);
  }
  // 1. Nothing once ended or while not active (nor from inside a delivery).
  if (ended_ || !active_ || delivering_) return;
  delivering_ = true;
  retain();
  uint64_t last = 0;
  // 2. As messages complete.
  if (deliveryMode_ == 1 && f && f->hasContents() && f->number() >= nextExpected_) assemble(f, true, &last);
  // 3. In order from the next number to deliver.
  while (!ended_ && active_ && !isClosed()) {
    MulticastFragment* next = fragment(nextExpected_, false);
    if (!next || !next->hasContents()) break;
    if (next->flags() & kMulticastFirstFragment) {
      if (assemble(next, deliveryMode_ == 0, &last) == Assembly::kIncomplete) break;
      nextExpected_ = last + 1;
      continue;
    }
    // A message whose start was trimmed: skip it with the fragments it says
    // still follow, but never past what has been heard (a hostile count
    // would otherwise wrap the number or end the stream).
    uint64_t skip = (next->flags() & kMulticastMoreFollow) ? next->extra() : 0;
    uint64_t heard = highestSeen() > nextExpected_ ? highestSeen() - nextExpected_ : 0;
    if (skip > heard) skip = heard;
    nextExpected_ += 1 + skip;
  }
  delivering_ = false;
  release();
}

}  // namespace qz::net::rtmfp
