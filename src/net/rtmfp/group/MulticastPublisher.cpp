/*
 * Cuts messages into numbered fragments and feeds them to onFragment() of the base class, the path
 * a received fragment takes too, so storing and pushing need no code of their own here. publish()
 * moves nextNumber_ and lastSent_, and the keepalive pass reads lastSent_ to detect silence. Once
 * end() has sent its closing fragment, publish() refuses and an idle timer closes the stream.
 */
#include "net/rtmfp/group/MulticastPublisher.h"

#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/MulticastMessages.h"

namespace qz::net::rtmfp {

// --- Publisher ---

MulticastPublisher::MulticastPublisher(MulticastHost* host) : MulticastStream(host, nullptr, false) { setUp(); }

void MulticastPublisher::setUp() {
  uint8_t marker = kAnnouncementMarker;
  announcement_.append(&marker, 1);
  pushNeighborLimit_ = 4;
  availabilitySendToAll_ = false;
  isPublisher_ = true;
  active_ = true;
}

MulticastPublisher::~MulticastPublisher() = default;

bool MulticastPublisher::setKey(const ByteBuffer* key) {
  return key && MulticastStream::setKey(key->data(), key->length());
}

bool MulticastPublisher::setDescriptor(const uint8_t* bytes, uint32_t length) {
  if (!bytes && length) return false;
  return appendVluOption(kAnnounceDescriptor, bytes, length, &announcement_);
}

// The number is used up even when the fragment is refused, so no number is given out twice. A
// result of 0 or 1 counts as success, -1 as a refusal.
bool MulticastPublisher::publishFragment(uint32_t flags, uint64_t extra, const uint8_t* bytes, uint32_t length) {
  uint64_t number = nextNumber_++;
  return onFragment(nullptr, flags, number, extra, bytes, length) >= 0;
}

bool MulticastPublisher::publish(const uint8_t* data, uint32_t length) {
  if (!active_ || closed_ || (!data && length)) return false;
  retain();
  // 1. The neighbours learn of the stream with its first fragment.
  startNeighbors();
  // 2.-4. Numbered fragments, the first flagged 0x20, all but the last 0x10
  // with the count still to follow.
  std::vector<uint32_t> sizes = fragmentSizes(length);
  uint64_t count = sizes.size();
  uint32_t offset = 0;
  bool ok = true;
  for (uint64_t i = 0; i < count && ok; ++i) {
    // Three fragments get flags 0x30, 0x10 and 0 with 2, 1 and 0 still to follow; a message of one
    // fragment goes out as 0x20 with 0.
    uint32_t flags = (i == 0 ? kMulticastFirstFragment : 0) | (i + 1 < count ? kMulticastMoreFollow : 0);
    ok = publishFragment(flags, count - 1 - i, data ? data + offset : nullptr, sizes[i]);
    offset += sizes[i];
  }
  // 5. Keepalives run from the last fragment sent.
  published_ += 1;
  lastSent_ = host()->now();
  if (keepaliveInterval_ && !keepaliveTimer_ && !closed_) {
    armTimer(keepaliveTimer_, onKeepaliveTimer, keepaliveInterval_, kKeepaliveCheckMs);
  }
  release();
  return ok;
}

void MulticastPublisher::setKeepalive(uint32_t interval, bool flag) {
  keepaliveInterval_ = interval;
  keepaliveFlag_ = flag;
  if (keepaliveTimer_) {
    // The pass then works out the due time afresh from lastSent_ and the new interval.
    if (interval) makeDue(keepaliveTimer_);
    else cancelTimer(keepaliveTimer_);
  } else if (interval && published_ > 0 && !closed_) {
    armTimer(keepaliveTimer_, onKeepaliveTimer, interval, kKeepaliveCheckMs);
  }
}

void MulticastPublisher::end() {
  cancelTimer(keepaliveTimer_);
  if (!active_) return;
  ended_ = true;
  publishFragment(kMulticastFirstFragment | kMulticastEndOfStream, 0, nullptr, 0);
  active_ = false;
  // The stream stays open for kIdleCloseMs, so neighbours can still obtain the last fragments.
  startIdleClose();
}

void MulticastPublisher::runKeepalive(uint32_t now) {
  if (closed_ || !active_ || keepaliveInterval_ == 0) {
    cancelTimer(keepaliveTimer_);
    return;
  }
  // publish() moves lastSent_ without touching the timer, so a pass may come early. With the last
  // fragment at 1000 and an interval of 5000, a pass at 4000 only sets the timer to 6000.
  uint32_t due = lastSent_ + keepaliveInterval_;
  if (timeIsBefore(now, due)) {
    if (keepaliveTimer_) keepaliveTimer_->setDue(due);
    return;
  }
  retain();
  publishFragment(keepaliveFlag_ ? (kMulticastFirstFragment | kMulticastKeepalive) : kMulticastFirstFragment, 0, nullptr, 0);
  lastSent_ = now;
  if (keepaliveTimer_) keepaliveTimer_->rescheduleIn(int32_t(keepaliveInterval_));
  release();
}

void MulticastPublisher::onKeepaliveTimer(CallbackTimer*, uint32_t now, RefObject* target) {
  static_cast<MulticastPublisher*>(target)->runKeepalive(now);
}

void MulticastPublisher::onAvailability(MulticastNeighbor* neighbor, const RangeSet& numbers) {
  // A neighbour ahead of what this endpoint will publish next is not pushed to.
  if (neighbor && !numbers.isEmpty() && numbers.highest() >= nextNumber_) {
    // Passing such a report to the base class would also create records for numbers not yet
    // published.
    neighbor->clearPeerPushMask();
    return;
  }
  MulticastStream::onAvailability(neighbor, numbers);
}

}  // namespace qz::net::rtmfp
