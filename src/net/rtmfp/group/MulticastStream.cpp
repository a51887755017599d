/*
 * Keeps one record per fragment number, held both in a list ascending by number and in a map, and
 * moves contents between source, neighbours and subclass. Contents enter through onFragment(),
 * which stores, pushes and delivers them; numbers known only from a neighbour's availability get
 * empty records, which the fetch pass asks for later. Timers do the rest: the window pass moves
 * nextExpected_ forward, the relay pass drops old records, and others advertise what is held and
 * ask for pushes. Callbacks may close the stream midway, so the longer steps retain it and test
 * closed_ again.
 */
#include "net/rtmfp/group/MulticastStream.h"

#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/MulticastMessages.h"

namespace qz::net::rtmfp {

namespace {

// Times compare as wrapping 32-bit values: a span must stay below half
// their range, with room left for the window and the relay margin summed. A
// longer one put every due time in the past and the timers fired for ever.
constexpr uint32_t kLongestSpanMs = 1u << 30;
uint32_t clampSpanMs(uint32_t ms) { return ms > kLongestSpanMs ? kLongestSpanMs : ms; }
uint32_t clampWindowMs(uint32_t ms) { return ms < kMinimumWindowMs ? kMinimumWindowMs : clampSpanMs(ms); }

MulticastFragment* listedFragment(const ObjectList& list, int32_t handle) {
  return static_cast<MulticastFragment*>(list.itemAt(handle));
}

MulticastNeighbor* listedNeighbor(const ObjectList& list, int32_t handle) {
  return static_cast<MulticastNeighbor*>(list.itemAt(handle));
}

bool appendAnnouncedNumber(uint64_t type, uint64_t value, ByteBuffer* out) {
  uint8_t bytes[kVluMaxBytes];
  int n = encodeVlu(value, bytes);
  return appendVluOption(type, bytes, uint32_t(n), out);
}

void unlistNeighbor(ObjectList& list, RefObject* item) {
  int32_t h = list.find(item);
  if (h > 0) list.remove(h);
}

}  // namespace

MulticastStream::MulticastStream(MulticastHost* host, GroupOverlay* overlay, bool ownsHost)
    : host_(host),
      ownsHost_(ownsHost),
      overlay_(retained(overlay)),
      neighbors_(pointerLess, pointerEqual),
      pushTargets_(retainRef, releaseRef),
      pushRequestOrder_(retainRef, releaseRef),
      fetchOrder_(retainRef, releaseRef),
      availabilityOrder_(retainRef, releaseRef),
      fragments_(retainRef, releaseRef) {
  // Starting at a random residue from 0 to 7 keeps endpoints from all asking their neighbours for
  // the same eighth of the numbers first.
  pushResidue_ = uint32_t(host_->random() % 8);
}

MulticastStream::~MulticastStream() {
  cancelTimer(inactivityTimer_);
  cancelTimer(keepaliveTimer_);
  cancelTimer(idleCloseTimer_);
  cancelTimer(windowTimer_);
  cancelTimer(relayTimer_);
  cancelTimer(fetchTimer_);
  cancelTimer(availabilityTimer_);
  cancelTimer(pushRequestTimer_);
  if (ownsHost_) delete host_;
  releaseAndClear(overlay_);
}

// --- Timers ---

void MulticastStream::armTimer(CallbackTimer*& slot, void (*fn)(CallbackTimer*, uint32_t, RefObject*), uint32_t delay,
                               uint32_t interval) {
  TimerScheduler* timers = host_->timers();
  if (!timers) return;
  // A filled slot is only moved to the new delay: its function and interval stay as they were, and
  // a timer that no longer has a scheduler is left alone.
  if (slot) {
    if (slot->scheduler()) slot->rescheduleIn(int32_t(delay));
    return;
  }
  auto* timer = new CallbackTimer(fn, this, true);
  bool ok = interval ? timers->scheduleRepeating(timer, int32_t(delay), int32_t(interval))
                     : timers->schedule(timer, int32_t(delay));
  if (!ok) {
    timer->cancel();
    timer->release();
    return;
  }
  // The slot is filled only once scheduling has worked. It then owns the creator's reference,
  // which cancelTimer() gives back.
  slot = timer;
}

// Lets a changed setting take effect early: the timer's pass runs at the next chance and works out
// its due time from the new value.
void MulticastStream::makeDue(CallbackTimer* timer) {
  if (timer && !timer->isCancelled() && timer->scheduler()) timer->setDue(host_->now());
}

void MulticastStream::cancelTimer(CallbackTimer*& slot) {
  CallbackTimer* timer = slot;
  // An empty slot means not armed, so later calls can arm a new timer. A pass may cancel its own
  // timer this way.
  slot = nullptr;
  if (!timer) return;
  timer->cancel();
  timer->release();
}

// --- Settings ---

uint32_t MulticastStream::clampedSpanMs(uint32_t ms) { return clampSpanMs(ms); }
uint32_t MulticastStream::clampedWindowMs(uint32_t ms) { return clampWindowMs(ms); }

bool MulticastStream::setWindowDuration(uint32_t ms) {
  windowDuration_ = clampWindowMs(ms);
  makeDue(windowTimer_);
  return closed_;
}

bool MulticastStream::setRelayMargin(uint32_t ms) {
  relayMargin_ = clampSpanMs(ms);
  makeDue(relayTimer_);
  return closed_;
}

bool MulticastStream::setInactivityTimeout(uint32_t ms) {
  inactivityTimeout_ = clampSpanMs(ms);
  makeDue(inactivityTimer_);
  return closed_;
}

bool MulticastStream::setAvailabilityPeriod(uint32_t ms) {
  availabilityPeriod_ = clampSpanMs(ms);
  makeDue(availabilityTimer_);
  return closed_;
}

bool MulticastStream::setFetchPeriod(uint32_t ms) {
  fetchPeriod_ = clampSpanMs(ms);
  makeDue(fetchTimer_);
  return closed_;
}

bool MulticastStream::setPushNeighborLimit(uint32_t count) {
  pushNeighborLimit_ = count;
  return closed_;
}

bool MulticastStream::setAvailabilitySendToAll(bool on) {
  availabilitySendToAll_ = on;
  return closed_;
}

bool MulticastStream::setSourceFetchMargin(uint32_t ms) {
  sourceFetchMargin_ = ms;
  makeDue(fetchTimer_);
  return closed_;
}

bool MulticastStream::setKey(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length == 0 || key_.length() != 0) return false;
  return key_.setUp(bytes, length, 0);
}

bool MulticastStream::adoptAnnouncement(const uint8_t* bytes, uint32_t length) {
  if (!announcement_.setLength(0) || !announcement_.append(bytes, length)) return false;
  // From here on buildAnnouncement() returns these bytes unchanged and adds no options from this
  // endpoint's own settings.
  announcementBuilt_ = true;
  return true;
}

const ByteBuffer* MulticastStream::buildAnnouncement() {
  // Built once: settings changed afterwards do not alter the announcement that is handed out. What
  // the buffer already holds, such as a publisher's marker and descriptor, stays in front of the
  // options added here.
  if (announcementBuilt_) return &announcement_;
  uint32_t old = announcement_.length();
  bool ok = appendVluOption(kAnnounceKey, key_.data(), key_.length(), &announcement_);
  // Only the fact that a limit is set is announced, not the number itself.
  if (ok && pushNeighborLimit_) ok = appendVluOption(kAnnouncePushLimit, nullptr, 0, &announcement_);
  if (ok && availabilitySendToAll_) ok = appendVluOption(kAnnounceSendToAll, nullptr, 0, &announcement_);
  ok = ok && appendAnnouncedNumber(kAnnounceWindow, windowDuration_, &announcement_);
  ok = ok && appendAnnouncedNumber(kAnnounceInactivity, inactivityTimeout_, &announcement_);
  ok = ok && appendAnnouncedNumber(kAnnounceAvailabilityPeriod, availabilityPeriod_, &announcement_);
  ok = ok && appendAnnouncedNumber(kAnnounceFetchPeriod, fetchPeriod_, &announcement_);
  if (!ok) {
    // Cuts back to what was there before, so that a later call can try again without repeating
    // options.
    announcement_.setLength(old);
    return nullptr;
  }
  announcementBuilt_ = true;
  return &announcement_;
}

// --- Life and neighbours ---

void MulticastStream::startPushRequests() {
  if (pushRequestTimer_) return;
  armTimer(pushRequestTimer_, onPushRequestTimer, kPushRequestPeriodMs, kPushRequestPeriodMs);
  // Makes the first pass ask for a push even if no fragment has come in yet.
  pushMaskDirty_ = true;
}

void MulticastStream::armAvailability() {
  if (!availabilityTimer_ && !closed_) armTimer(availabilityTimer_, onAvailabilityTimer, availabilityPeriod_, 0);
}

void MulticastStream::startIdleClose() {
  if (idleCloseTimer_) return;
  armTimer(idleCloseTimer_, onIdleCloseTimer, kIdleCloseMs, 0);
}

void MulticastStream::close() {
  // shutDown_ admits a single run. The reference taken next keeps the stream alive while
  // neighbours, records and timers are given up.
  if (shutDown_) return;
  retain();
  shutDown_ = true;
  // Set before the teardown below, so that calls coming back from neighbours create no new
  // records, neighbours or fetches.
  closed_ = true;
  hasSource_ = false;
  closeNeighbors();
  for (int32_t h = fragments_.next(0); h > 0; h = fragments_.next(h)) listedFragment(fragments_, h)->detach();
  fragments_.clear();
  fragmentsByNumber_.clear();
  haveFragments_.clear();
  cancelTimer(inactivityTimer_);
  cancelTimer(keepaliveTimer_);
  cancelTimer(idleCloseTimer_);
  cancelTimer(windowTimer_);
  cancelTimer(relayTimer_);
  cancelTimer(fetchTimer_);
  cancelTimer(availabilityTimer_);
  cancelTimer(pushRequestTimer_);
  host_->streamClosed(this);
  release();
}

void MulticastStream::closeNeighbors() {
  // The walk uses a retained copy because closing a neighbour can take it out of pushTargets_
  // through removeNeighbor(), which would pull the list away from under the loop.
  ObjectList snapshot(retainRef, releaseRef);
  snapshot.appendAll(&pushTargets_);
  for (int32_t h = snapshot.next(0); h > 0; h = snapshot.next(h)) listedNeighbor(snapshot, h)->close();
}

void MulticastStream::startNeighbors() {
  if (neighborsStarted_ || closed_) return;
  neighborsStarted_ = true;
  ObjectList ring(retainRef, releaseRef);
  host_->collectNeighbors(&ring);
  for (int32_t h = ring.next(0); h > 0 && !closed_; h = ring.next(h)) neighborFor(ring.itemAt(h), true);
}

void MulticastStream::onNeighborConnected(RefObject* groupNeighbor) {
  if (neighborsStarted_ && !closed_) neighborFor(groupNeighbor, true);
}

void MulticastStream::onNeighborGone(RefObject* groupNeighbor) {
  MulticastNeighbor* neighbor = neighborFor(groupNeighbor, false);
  if (neighbor) neighbor->close();
}

MulticastNeighbor* MulticastStream::neighborFor(RefObject* groupNeighbor, bool create) {
  if (!groupNeighbor) return nullptr;
  auto* found = static_cast<MulticastNeighbor*>(neighbors_.get(groupNeighbor));
  if (found || !create || closed_) return found;
  auto* neighbor = new MulticastNeighbor(this, groupNeighbor);
  if (!neighbors_.set(neighbor, groupNeighbor)) {
    neighbor->release();
    return nullptr;
  }
  pushTargets_.append(neighbor);
  pushRequestOrder_.append(neighbor);
  fetchOrder_.append(neighbor);
  availabilityOrder_.append(neighbor);
  neighbor->release();  // the map and the lists hold it
  neighbor->openControl();
  if (!neighbor->isClosed()) neighbor->sendAvailability(haveFragments_, receivedCount_);
  return neighbor->isClosed() ? nullptr : neighbor;
}

void MulticastStream::removeNeighbor(MulticastNeighbor* neighbor, RefObject* groupNeighbor) {
  if (!neighbor) return;
  // The map and the lists may hold the last references, and the removals below drop them.
  neighbor->retain();
  uint32_t now = host_->now();
  for (int32_t h = fragments_.next(0); h > 0; h = fragments_.next(h)) {
    MulticastFragment* f = listedFragment(fragments_, h);
    // A fetch waiting on this neighbour has lost the one that was to answer it, so it is hurried
    // on instead of running out its time.
    if (f->requestedFrom() == neighbor) f->expediteFetch(now);
    f->removeHolder(neighbor);
  }
  if (neighbors_.get(groupNeighbor) == neighbor) neighbors_.remove(groupNeighbor);
  unlistNeighbor(pushTargets_, neighbor);
  unlistNeighbor(pushRequestOrder_, neighbor);
  unlistNeighbor(fetchOrder_, neighbor);
  unlistNeighbor(availabilityOrder_, neighbor);
  makeDue(pushRequestTimer_);
  neighbor->release();
}

// --- Fragments ---

MulticastFragment* MulticastStream::fragment(uint64_t number, bool create) {
  auto* found = static_cast<MulticastFragment*>(fragmentsByNumber_.get(number));
  // Records below the next number to deliver are kept for relaying, but none
  // is made there any more.
  if (found || !create || closed_ || number < nextExpected_) return found;
  auto* f = new MulticastFragment(this, number);
  // Fragments mostly come in rising order, and availability walks down from
  // the highest through a run of new numbers: the ends and the place of the
  // last insertion are where to look first, so that a run of 8192 numbers
  // costs no more than 8192 steps (a walk from the end for each would let
  // one availability message cost tens of millions).
  int32_t handle = -1;
  MulticastFragment* last = static_cast<MulticastFragment*>(fragments_.last());
  MulticastFragment* first = static_cast<MulticastFragment*>(fragments_.first());
  MulticastFragment* hint = lastInsert_ > 0 ? static_cast<MulticastFragment*>(fragments_.itemAt(lastInsert_)) : nullptr;
  // With 3, 7 and 9 listed, 10 is appended and 2 is prepended. A 6 goes before the hint if that is
  // 7 and after it if that is 3; with the hint at 9, the walk from the back stops at 3 and inserts
  // after it.
  if (!last || last->number() < number) {
    handle = fragments_.append(f);
  } else if (first->number() > number) {
    handle = fragments_.prepend(f);
  } else if (hint && hint->number() > number && listedFragment(fragments_, fragments_.prev(lastInsert_)) &&
             listedFragment(fragments_, fragments_.prev(lastInsert_))->number() < number) {
    handle = fragments_.insertBefore(f, lastInsert_);
  } else if (hint && hint->number() < number && listedFragment(fragments_, fragments_.next(lastInsert_)) &&
             listedFragment(fragments_, fragments_.next(lastInsert_))->number() > number) {
    handle = fragments_.insertAfter(f, lastInsert_);
  } else {
    int32_t h = fragments_.prev(0);
    while (h > 0 && listedFragment(fragments_, h)->number() > number) h = fragments_.prev(h);
    handle = fragments_.insertAfter(f, h);
  }
  lastInsert_ = handle;
  if (handle < 0 || !fragmentsByNumber_.set(f, number)) {
    // A record must be in both the list and the map or in neither, so a failed map entry takes it
    // out of the list again.
    if (handle > 0) fragments_.remove(handle);
    f->detach();
    f->release();
    return nullptr;
  }
  f->setListHandle(handle);
  pushMaskDirty_ = true;
  // The list and the map now hold the record. The caller gets a borrowed pointer and must retain
  // it if it has to survive a removal.
  f->release();
  return f;
}

void MulticastStream::removeFragment(MulticastFragment* f) {
  // The list and the map may hold the last references, yet the record is still needed for the
  // steps that follow.
  f->retain();
  haveFragments_.removeValue(f->number());
  fragmentsByNumber_.remove(f->number());
  if (f->listHandle() > 0) fragments_.remove(f->listHandle());
  f->setListHandle(-1);
  f->detach();
  f->release();
}

int32_t MulticastStream::onDataMessage(MulticastNeighbor* neighbor, const uint8_t* bytes, uint32_t length) {
  DataMessageView view;
  if (!readDataMessage(bytes, length, &view)) return -1;
  return onFragment(neighbor, view.flags, view.number, view.extra, view.contents, view.length);
}

// Gives -1 when the fragment is refused, 0 for new contents and 1 for a duplicate. A null
// neighbour stands for a fragment that did not come from a group neighbour, such as one a
// publisher makes itself.
int32_t MulticastStream::onFragment(MulticastNeighbor* neighbor, uint32_t flags, uint64_t number, uint64_t extra,
                                    const uint8_t* bytes, uint32_t length) {
  // 1. A publisher takes no fragments from others.
  if ((neighbor && isPublisher_) || closed_) return -1;
  // 2. The window and relay timers run from the first fragment on.
  if (!windowTimer_) armTimer(windowTimer_, onWindowTimer, windowDuration_, 0);
  if (!relayTimer_) armTimer(relayTimer_, onRelayTimer, windowDuration_ + relayMargin_, 0);
  // 3. The record.
  MulticastFragment* f = fragment(number, true);
  if (!f) return -1;
  f->retain();
  retain();
  // 4. A duplicate pushed unasked: that neighbour stops pushing its residue.
  bool requested = neighbor && f->wasRequestedFrom(neighbor);
  if (!f->receive(neighbor, flags, extra, bytes, length)) {
    duplicates_ += 1;
    if (neighbor && !requested) {
      int32_t h = pushRequestOrder_.find(neighbor);
      if (h > 0) pushRequestOrder_.moveToBack(h);
      neighbor->stopPush(number);
    }
    f->release();
    release();
    return 1;
  }
  // 5. New contents.
  receivedCount_ += 1;
  pushMaskDirty_ = true;
  haveFragments_.addValue(number);
  lastFragmentTime_ = host_->now();
  if (number > highestSeen_) highestSeen_ = number;
  if (!availabilityTimer_) armTimer(availabilityTimer_, onAvailabilityTimer, availabilityPeriod_, 0);
  startNeighbors();
  push(f);
  if (hasSource_) host_->onFragmentReceived(this, context_, number);
  // The push or the host's callback may have closed the stream, and then nothing is delivered any
  // more. Pushing comes first, so relaying does not wait for the consumer.
  if (!closed_) deliver(f);
  f->release();
  release();
  return 0;
}

void MulticastStream::push(MulticastFragment* f) {
  // A limit of 0 turns pushing off; neighbours then have to request what they see advertised.
  if (pushNeighborLimit_ == 0) return;
  uint32_t sent = 0;
  for (int32_t h = pushTargets_.next(0); h > 0; h = pushTargets_.next(h)) {
    MulticastNeighbor* neighbor = listedNeighbor(pushTargets_, h);
    if (!neighbor->wantsPush(f->number())) continue;
    if (!neighbor->sendFragment(f)) continue;
    countPushedToPeers(f->length());
    if (++sent > pushNeighborLimit_) break;
  }
}

void MulticastStream::onAvailability(MulticastNeighbor* neighbor, const RangeSet& numbers) {
  // 1. Numbers already delivered or given up do not matter.
  RangeSet wanted;
  wanted.unite(&numbers);
  // With nextExpected_ at 0 there is nothing to cut off, and subtracting 1 would wrap to the
  // largest number.
  if (nextExpected_ > 0) wanted.remove(0, nextExpected_ - 1);
  if (!wanted.isEmpty()) startNeighbors();
  if (closed_) return;
  // 2. From the highest number down.
  const ObjectList& ranges = wanted.ranges();
  bool stop = false;
  for (int32_t h = ranges.prev(0); h > 0 && !stop; h = ranges.prev(h)) {
    auto* range = static_cast<Range*>(ranges.itemAt(h));
    // The end test sits inside the body because v is unsigned: for a range that starts at 0, a
    // loop condition of v >= 0 would hold for ever.
    for (uint64_t v = range->high();; --v) {
      MulticastFragment* f = fragment(v, true);
      if (!f) {
        stop = true;
        break;
      }
      if (v > highestSeen_) highestSeen_ = v;
      // The timer starts for a missing number that nobody was known to hold until now. This has to
      // be tested before addHolder() below, which changes the holder count.
      if (!isPublisher_ && !fetchTimer_ && v >= nextExpected_ && !f->hasContents() && f->holderCount() == 0) {
        armTimer(fetchTimer_, onFetchTimer, fetchPeriod_, 0);
      }
      if (neighbor) f->addHolder(neighbor);
      if (v == range->low()) break;
    }
  }
  // 3. The store stays within its limit.
  if (highestSeen_ > kStoredFragmentLimit && uint64_t(fragments_.count()) > kStoredFragmentLimit) {
    trimBelow(highestSeen_ - kStoredFragmentLimit);
  }
}

void MulticastStream::advanceTo(uint64_t n) {
  retain();
  deliver(nullptr);
  // One cursor over the ascending list for the whole advance: a walk from
  // the front for every step would cost the square of the records held.
  int32_t h = fragments_.next(0);
  // Going from 5 to 9 with records at 7 and 12, and deliver() moving nothing itself, the first
  // step reaches 6 and jumps to 7. The second reaches 8 and jumps to 9, because 12 lies past the
  // goal. Gaps without records thus cost one step, however wide.
  while (nextExpected_ < n && !closed_) {
    nextExpected_ += 1;
    // A delivery may have changed the list: start over when the cursor no
    // longer stands where it did.
    MulticastFragment* at = h > 0 ? listedFragment(fragments_, h) : nullptr;
    MulticastFragment* before = at ? listedFragment(fragments_, fragments_.prev(h)) : nullptr;
    if (h > 0 && (!at || (before && before->number() >= nextExpected_))) h = fragments_.next(0);
    while (h > 0 && listedFragment(fragments_, h)->number() < nextExpected_) h = fragments_.next(h);
    MulticastFragment* next = h > 0 ? listedFragment(fragments_, h) : nullptr;
    if (!next) nextExpected_ = n;
    else if (next->number() > nextExpected_) nextExpected_ = next->number() < n ? next->number() : n;
    deliver(nullptr);
  }
  release();
}

void MulticastStream::trimBelow(uint64_t n) {
  bool hadFragments = !fragments_.isEmpty();
  uint64_t lastRemoved = 0;
  while (auto* f = static_cast<MulticastFragment*>(fragments_.first())) {
    // The record numbered n goes too. With 3, 5 and 8 listed and n at 5, the first two are removed
    // and windowBase_ becomes 8; with only 3 and 5 listed it becomes 6.
    if (f->number() > n) break;
    lastRemoved = f->number();
    removeFragment(f);
  }
  if (hadFragments) {
    auto* first = static_cast<MulticastFragment*>(fragments_.first());
    windowBase_ = first ? first->number() : lastRemoved + 1;
  }
  if (windowBase_ < n) windowBase_ = n;
  // Numbers below the window base are no longer delivered, so the next expected one is pulled up
  // to it.
  if (nextExpected_ < windowBase_) nextExpected_ = windowBase_;
}

void MulticastStream::fetch(MulticastFragment* f, uint32_t now) {
  if (f->hasContents() || f->requestedFrom() || f->isTried()) return;
  uint32_t deadline = f->firstHeard() + windowDuration_;
  // With a window of 8000 and a margin of 2000, neighbours are asked during the first 6000 ms
  // after the number was first heard. After that only the source is left.
  if (timeIsBefore(now, deadline - sourceFetchMargin_)) {
    for (int32_t h = fetchOrder_.next(0); h > 0; h = fetchOrder_.next(h)) {
      MulticastNeighbor* neighbor = listedNeighbor(fetchOrder_, h);
      // A neighbour whose answer would come too late is passed over: with 500 ms left before the
      // deadline, one with a round trip estimate of 600 is skipped.
      if (neighbor->isClosed() || !timeIsBefore(now + neighbor->rttEstimate(), deadline)) continue;
      if (!f->isHeldBy(neighbor)) continue;
      if (!neighbor->requestFragment(f, kFetchLifetimeMs)) continue;
      // Going to the back spreads the requests. An answer brings the neighbour to the front again
      // through onFetchAnswered(), so responsive neighbours are preferred and silent ones sink.
      fetchOrder_.moveToBack(h);
      return;
    }
  }
  // Set even when there is no source to ask: the fetch pass skips tried records and so does not
  // come back to this one.
  f->setTried();
  if (hasSource_ && sourceFetchMargin_ && handle()) host_->onFragmentMissing(this, context_, f->number());
}

void MulticastStream::onFetchAnswered(MulticastNeighbor* neighbor) {
  int32_t h = fetchOrder_.find(neighbor);
  if (h > 0) fetchOrder_.moveToFront(h);
}

void MulticastStream::onFetchTimedOut(MulticastFragment* f, MulticastNeighbor* neighbor) {
  if (closed_) return;
  if (neighbor && !neighbor->isClosed()) {
    int32_t h = fetchOrder_.find(neighbor);
    if (h > 0) fetchOrder_.moveToBack(h);
  }
  // Another holder is tried at once, without waiting for the fetch timer, but not for a number
  // already delivered or given up.
  if (f->number() >= nextExpected_) fetch(f, host_->now());
}

// --- Timer passes ---

void MulticastStream::runFetchPass() {
  if (closed_) {
    cancelTimer(fetchTimer_);
    return;
  }
  retain();
  uint32_t now = host_->now();
  bool waiting = false;
  uint32_t earliest = 0;
  for (int32_t h = fragments_.next(0); h > 0 && !closed_; h = fragments_.next(h)) {
    MulticastFragment* f = listedFragment(fragments_, h);
    if (f->number() < nextExpected_ || f->hasContents() || f->isTried() || f->requestedFrom()) continue;
    uint32_t due = f->firstHeard() + fetchPeriod_;
    // The 20 ms of slack let fetches that fall due close together go in one pass: at 1000 a record
    // due at 1015 is fetched now, while one due at 1030 waits.
    if (timeIsBefore(now, due - 20)) {
      if (!waiting || timeIsBefore(due, earliest)) earliest = due;
      waiting = true;
    } else {
      fetch(f, now);
    }
  }
  if (waiting && fetchTimer_ && !closed_) {
    uint32_t limit = now + fetchPeriod_;
    fetchTimer_->setDue(timeIsBefore(limit, earliest) ? limit : earliest);
  } else {
    // With nothing left to wait for the timer goes, and onAvailability() arms it again for the
    // next missing number.
    cancelTimer(fetchTimer_);
  }
  release();
}

void MulticastStream::runAvailabilityPass() {
  if (closed_) {
    cancelTimer(availabilityTimer_);
    return;
  }
  bool sent = false;
  if (!haveFragments_.isEmpty()) {
    for (int32_t h = availabilityOrder_.next(0); h > 0; h = availabilityOrder_.next(h)) {
      if (!listedNeighbor(availabilityOrder_, h)->sendAvailability(haveFragments_, receivedCount_)) continue;
      sent = true;
      if (!availabilitySendToAll_) {
        // A neighbour that has been told goes to the back, so neighbours take turns when one is
        // served per pass.
        availabilityOrder_.moveToBack(h);
        break;
      }
    }
  }
  if (sent && availabilityTimer_) availabilityTimer_->rescheduleIn(int32_t(availabilityPeriod_));
  else cancelTimer(availabilityTimer_);
}

void MulticastStream::runPushRequestPass() {
  if (closed_) {
    cancelTimer(pushRequestTimer_);
    return;
  }
  // Without a new record or new contents since the last request, no further push is asked for. The
  // timer repeats and comes back by itself.
  if (!pushMaskDirty_) return;
  for (int32_t h = pushRequestOrder_.next(0); h > 0; h = pushRequestOrder_.next(h)) {
    if (!listedNeighbor(pushRequestOrder_, h)->askPush(pushResidue_)) continue;
    pushMaskDirty_ = false;
    pushRequestOrder_.moveToBack(h);
    // Residue 7 is followed by 0, so eight successful requests cover each residue once, and the
    // move to the back spreads them over the neighbours.
    pushResidue_ = (pushResidue_ + 1) % 8;
    break;
  }
  if (pushRequestTimer_) pushRequestTimer_->rescheduleIn(int32_t(kPushRequestPeriodMs + host_->random() % 100));
}

void MulticastStream::runWindowPass() {
  if (closed_) {
    cancelTimer(windowTimer_);
    return;
  }
  retain();
  uint32_t now = host_->now();
  bool inside = false;
  uint32_t oldest = 0;
  for (int32_t h = fragments_.prev(0); h > 0; h = fragments_.prev(h)) {
    MulticastFragment* f = listedFragment(fragments_, h);
    if (!f->hasContents()) continue;
    if (timeIsBefore(now, f->firstHeard() + windowDuration_)) {
      oldest = f->firstHeard();
      inside = true;
      continue;
    }
    // Once a record with contents has outlived the window, the gaps below it are given up. One
    // call is enough, since advanceTo() covers all lower numbers.
    advanceTo(f->number());
    break;
  }
  // Due when the oldest record still inside leaves the window, or a full window from now if none
  // is inside.
  if (windowTimer_ && !closed_) windowTimer_->setDue(inside ? oldest + windowDuration_ : now + windowDuration_);
  release();
}

void MulticastStream::runRelayPass() {
  if (closed_) {
    cancelTimer(relayTimer_);
    return;
  }
  uint32_t now = host_->now();
  // Records stay for the relay margin past the window, so neighbours can still obtain them after
  // they have been delivered here.
  uint32_t keep = windowDuration_ + relayMargin_;
  bool inside = false;
  uint32_t oldest = 0;
  for (int32_t h = fragments_.prev(0); h > 0; h = fragments_.prev(h)) {
    MulticastFragment* f = listedFragment(fragments_, h);
    // Numbers past nextExpected_ still await delivery, and the end-of-stream record is what tells
    // others that the stream is over; neither starts a trim by its age.
    if (!f->hasContents() || f->number() > nextExpected_ || (f->flags() & kMulticastEndOfStream)) continue;
    if (timeIsBefore(now, f->firstHeard() + keep)) {
      oldest = f->firstHeard();
      inside = true;
      continue;
    }
    trimBelow(f->number());
    break;
  }
  if (relayTimer_) relayTimer_->setDue(inside ? oldest + keep : now + keep);
}

void MulticastStream::onIdleCloseTimer(CallbackTimer*, uint32_t, RefObject* target) {
  static_cast<MulticastStream*>(target)->close();
}
void MulticastStream::onWindowTimer(CallbackTimer*, uint32_t, RefObject* target) {
  static_cast<MulticastStream*>(target)->runWindowPass();
}
void MulticastStream::onRelayTimer(CallbackTimer*, uint32_t, RefObject* target) {
  static_cast<MulticastStream*>(target)->runRelayPass();
}
void MulticastStream::onFetchTimer(CallbackTimer*, uint32_t, RefObject* target) {
  static_cast<MulticastStream*>(target)->runFetchPass();
}
void MulticastStream::onAvailabilityTimer(CallbackTimer*, uint32_t, RefObject* target) {
  static_cast<MulticastStream*>(target)->runAvailabilityPass();
}
void MulticastStream::onPushRequestTimer(CallbackTimer*, uint32_t, RefObject* target) {
  static_cast<MulticastStream*>(target)->runPushRequestPass();
}

// --- Statistics ---

double MulticastStream::sumRates(MulticastFlowRole role) const {
  double sum = 0.0;
  // neighborFor() puts each neighbour into pushTargets_ once, so the list serves here as the plain
  // set of neighbours and no rate is counted twice.
  for (int32_t h = pushTargets_.next(0); h > 0; h = pushTargets_.next(h)) {
    sum += host_->flowRate(listedNeighbor(pushTargets_, h), role);
  }
  return sum;
}

double MulticastStream::sendDataRate() const { return sumRates(MulticastFlowRole::kDataOut); }
double MulticastStream::sendControlRate() const { return sumRates(MulticastFlowRole::kControlOut); }
double MulticastStream::receiveDataRate() const { return sumRates(MulticastFlowRole::kDataIn); }
double MulticastStream::receiveControlRate() const { return sumRates(MulticastFlowRole::kControlIn); }

}  // namespace qz::net::rtmfp
