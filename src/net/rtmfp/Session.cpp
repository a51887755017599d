/*
 * Sends single chunks in packets of their own and runs a peer session from opening to cleanup.
 * Session::sendChunk and the address check put chunks in the startup session's queue, and
 * flushPackets later sends them through the manager's one shared packet buffer, asking the owner
 * for key and header. Arriving packets enter at onPacket, which takes timestamps first, then walks
 * the chunks, then settles acknowledgements, loss and address checks. Timers call back into the
 * same methods, and the ways of ending meet in close, which unregisters the session in two stages.
 * Since many of these calls can drop the last reference, methods hold a reference to the session
 * around them.
 */
#include "net/rtmfp/Session.h"

#include <cstring>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/SessionCrypto.h"
#include "net/rtmfp/SessionManager.h"

namespace qz::net::rtmfp {

// --- StartupChunk and StartupSession ---

StartupChunk::~StartupChunk() {
  if (owner) owner->release();
}

StartupSession::~StartupSession() {
  // Releasing a chunk also drops its hold on the owning session, so a session kept alive only by
  // queued chunks can go here.
  for (StartupChunk* chunk : queue_) chunk->release();
  queue_.clear();
}

bool StartupSession::queueChunk(uint8_t type, const uint8_t* payload, uint32_t length, Session* owner,
                                uint32_t farSessionId, int32_t interfaceId, const NetAddress& destination,
                                uint8_t flags) {
  if (interfaceId < 0) {
    bool any = false;
    for (int32_t id : manager_->interfaceIds()) {
      // The recursive call gets a real interface ID, so it goes one level deep. The result is true
      // if at least one copy was queued, and false when there are no interfaces.
      any |= queueChunk(type, payload, length, owner, farSessionId, id, destination, flags);
    }
    return any;
  }
  if (!manager_->isInterface(interfaceId) || (length && !payload)) return false;
  auto* chunk = new StartupChunk();
  // The queue may outlive other references to the session. The chunk's destructor gives this one
  // back, which is why the failure path below needs to release only the chunk.
  if (owner) owner->retain();
  chunk->owner = owner;
  chunk->farSessionId = farSessionId;
  chunk->interfaceId = interfaceId;
  chunk->type = type;
  chunk->flags = flags;
  if (!chunk->destination.copyFrom(&destination) || (length && !chunk->payload.append(payload, length))) {
    chunk->release();
    return false;
  }
  queue_.push_back(chunk);
  manager_->requestSend(this, 3, interfaceId);
  return true;
}

SessionCrypto* StartupSession::packetCrypto() { return manager_->defaultCrypto(); }

// Sends at most one chunk per call, the oldest for this interface. Chunks for other live
// interfaces stay in place, while those met on the way whose interface is gone are dropped. The
// chunk is used up by one attempt whether or not it went out, so a message that must arrive needs
// its own repeat, as the close request has.
int StartupSession::flushPackets(int32_t interfaceId, uint32_t, int32_t) {
  StartupChunk* chunk = nullptr;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if ((*it)->interfaceId == interfaceId) {
      chunk = *it;
      queue_.erase(it);
      break;
    }
    if (!manager_->isInterface((*it)->interfaceId)) {
      (*it)->release();
      it = queue_.erase(it);
      continue;
    }
    ++it;
  }
  if (!chunk) {
    // Dropping chunks of vanished interfaces may have just emptied the queue, so a closing manager
    // has to be told here too.
    if (manager_->isClosing() && queue_.empty()) manager_->checkClosed();
    return 0;
  }
  SessionBase* owner = chunk->owner ? static_cast<SessionBase*>(chunk->owner) : this;
  // A startup packet goes under the default key whoever queued it.
  bool startup = chunk->flags & 1;
  // Without bit 0 the owner decides, and a session that is not yet keyed also falls back to the
  // default key. With no owner, the startup session itself stands in and leaves the header bits as
  // they are.
  SessionCrypto* crypto = startup ? manager_->defaultCrypto() : owner->packetCrypto();
  PacketBuffer& packet = manager_->packet();
  packet.beginPacket(kStartupChunkArea, startup);
  bool sent = false;
  if (packet.beginChunk(chunk->type) && packet.appendToChunk(chunk->payload.data(), chunk->payload.length()) &&
      owner->prepareHeader(true) && manager_->finishPacket(crypto, chunk->farSessionId)) {
    sent = manager_->sendFinished(chunk->destination, interfaceId);
  }
  (void)sent;
  // This may destroy the owning session, so owner and crypto must not be used after it.
  chunk->release();
  int result = queue_.empty() ? 1 : 2;
  if (manager_->isClosing() && queue_.empty()) manager_->checkClosed();
  return result;
}

// --- Session ---

namespace {

// Weight of a fragment in the in-flight total: its chunk length, raised to at least 32, plus 32. A
// 10-byte chunk counts as 64 and a 1000-byte one as 1032, so many tiny fragments still fill the
// window.
int32_t inFlightSize(RefObject* item) {
  auto* fragment = static_cast<SendMessage*>(item);
  uint32_t length = fragment->chunkLength() > 32 ? fragment->chunkLength() : 32;
  return static_cast<int32_t>(length + 32);
}

}  // namespace

Session::Session(SessionManager* manager)
    : SessionBase(manager), sendFlows_(retainRef, releaseRef), inFlight_(inFlightSize, retainRef, releaseRef) {
  lastSendTime_ = manager->now() - 1;
  lastTcReceived_ = lastTcrReceived_ = manager->now() - 1600;
}

Session::~Session() {
  closeFlows();
  for (CallbackTimer** slot : {&openTimer_, &releaseTimer_, &keepaliveTimer_, &retransmitTimer_,
                               &closeRequestTimer_, &finalTimer_, &delayedAckTimer_}) {
    stopTimer(slot);
  }
  for (NetAddress* address : candidates_) address->release();
  // The certificate and the crypto object go back through the adapter, not through a plain
  // release.
  if (peerCertificate_) manager_->cryptoAdapter()->releaseCertificate(peerCertificate_);
  if (crypto_) manager_->cryptoAdapter()->releaseSessionCrypto(crypto_);
}

void Session::startTimer(CallbackTimer** slot, int32_t firstDelay, int32_t period, CallbackTimer::Function callback) {
  stopTimer(slot);
  CallbackTimer* timer = manager_->addTimer(firstDelay, period, callback, this, false);
  // The slot holds its own reference, which stopTimer gives back. If no timer could be added, the
  // slot is left null, and stopTimer accepts that.
  if (timer) timer->retain();
  *slot = timer;
}

void Session::stopTimer(CallbackTimer** slot) {
  if (!*slot) return;
  (*slot)->cancel();
  (*slot)->release();
  *slot = nullptr;
}

bool Session::openAsInitiator(const ByteBuffer* discriminator) {
  if (state_ != kSessionNew) return false;
  // A failure here leaves the state at new, so the call can be tried again.
  if (!manager_->newInitiatorTag(this, &tag_)) return false;
  state_ = kSessionOpening;
  flags_ |= kSessionInitiator;
  if (discriminator && discriminator->length()) {
    discriminator_.append(discriminator->data(), discriminator->length());
    manager_->setOpeningSession(this, discriminator_);
  }
  // The handshake gets 95 seconds. After that a session still opening or keying is aborted and
  // ends as failed.
  startTimer(&openTimer_, 95000, 0, onOpenTimeout);
  return true;
}

void Session::onOpenTimeout(CallbackTimer*, uint32_t, RefObject* target) {
  auto* self = static_cast<Session*>(target);
  if (self->state_ < kSessionOpen) self->close(kCloseAbort);
}

void Session::addUser() {
  ++useCount_;
  stopTimer(&releaseTimer_);
}

// When the last user leaves an open session, it is kept for timeouts_[1], 300000 ms by default, so
// a new user can take it up again. One still opening is aborted at once. One that is keying is
// left alone, because onOpened starts the release timer anyway.
void Session::releaseUser() {
  if (--useCount_ > 0) return;
  if (state_ == kSessionOpen) {
    startTimer(&releaseTimer_, static_cast<int32_t>(timeouts_[1]), 5000, onReleaseTimer);
  } else if (state_ == kSessionOpening) {
    close(kCloseAbort);
  }
}

void Session::onReleaseTimer(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* self = static_cast<Session*>(target);
  // The users are counted again because the timer may have been started while some were present.
  if (self->state_ == kSessionOpen && self->useCount_ <= 0) {
    self->close(kCloseOrderly);
  } else {
    timer->cancel();
  }
}

void Session::setPeerAddress(const NetAddress& address) {
  if (peerAddress_.equals(&address)) return;
  // The manager's entry is found by the old address, so it must go before the address is
  // overwritten.
  if (flags_ & kSessionAddressEntered) manager_->removeSessionAddress(this, peerAddress_);
  peerAddress_.copyFrom(&address);
  flags_ |= kSessionAddressEntered;
  if (state_ == kSessionOpen) manager_->addSessionAddress(this, peerAddress_);
  // The old path's round-trip time says nothing about the new one, so the next sample replaces the
  // estimate instead of being averaged in.
  flags_ &= ~kSessionRttSampled;
}

void Session::setInterface(int32_t interfaceId) {
  if (interfaceId == interface_) return;
  interface_ = interfaceId;
  flags_ &= ~kSessionRttSampled;
  // Earlier send requests named the old interface. Turns are asked for again at all eight queue
  // priorities, so waiting data moves to the new one.
  for (int p = 7; p >= 0; --p) manager_->requestSend(this, p, interface_);
}

bool Session::matchesAddress(const NetAddress& address) const {
  // While keying, one address has been settled on and only that one matches. In other states any
  // candidate does.
  if (state_ == kSessionKeying) return peerAddress_.equals(&address);
  for (const NetAddress* candidate : candidates_) {
    if (candidate->equals(&address)) return true;
  }
  return false;
}

bool Session::peerCertificateMatches(ByteSpan discriminator) const {
  if (!peerCertificate_ || !discriminator.data) return false;
  return manager_->cryptoAdapter()->discriminatorMatches(discriminator.data, discriminator.length, peerCertificate_);
}

bool Session::sendChunk(uint8_t type, const uint8_t* payload, uint32_t length) {
  // A negative interface must stop here, since queueChunk would take it as a request for a copy on
  // every interface. A true result means queued, not sent.
  if (interface_ < 0 || peerAddress_.isEmpty()) return false;
  return manager_->startupSession()->queueChunk(type, payload, length, this, farId_, interface_, peerAddress_, 0);
}

bool Session::sendKeepalive() {
  if (!sendChunk(kChunkPing, nullptr, 0)) return false;
  // The mark is cleared by a ping reply or by an acknowledgement of data, as either shows that the
  // peer is there.
  flags_ |= kSessionKeepaliveOutstanding;
  armRetransmitTimer();
  return true;
}

void Session::onKeepaliveTimer(CallbackTimer* timer, uint32_t now, RefObject* target) {
  auto* self = static_cast<Session*>(target);
  if (self->state_ != kSessionOpen) {
    timer->cancel();
    return;
  }
  bool retransmitting = self->retransmitTimer_ && !self->retransmitTimer_->isCancelled();
  // The ping is due one full interval after the last send. With the default 3600000 ms and a last
  // send at 1000000, a firing at 4000000 only moves the timer to 4600000. While the retransmit
  // timer runs, the due time counts from now, which keeps putting the ping off.
  uint32_t due = (retransmitting ? now : self->lastSendTime_) + self->timeouts_[3];
  if (timeIsBefore(now, due)) {
    timer->setDue(due);
    return;
  }
  self->sendKeepalive();
}

void Session::onOpened() {
  // Started even if the session has users, in which case the timer cancels itself when it fires.
  // This also catches a session whose last user left during keying.
  startTimer(&releaseTimer_, static_cast<int32_t>(timeouts_[1]), 5000, onReleaseTimer);
  startTimer(&keepaliveTimer_, static_cast<int32_t>(timeouts_[3]), 5000, onKeepaliveTimer);
  manager_->offerSessionToPendingFlows(this, nullptr);
}

// Once closing has begun, further calls do nothing unless they abort. An orderly close waits in
// near-close for the peer's acknowledgement, a close asked for by the peer lingers, and the other
// kinds clean up at once. An abort ends as closed from open or any later state, and as failed from
// an earlier one.
void Session::close(int32_t kind) {
  if (kind != kCloseAbort && (flags_ & kSessionClosing)) return;
  // The manager's tables may hold the last outside reference.
  retain();
  flags_ |= kSessionClosing;
  firstCleanup();
  int32_t before = state_;
  switch (kind) {
    case kClosePeerAcknowledged:
      state_ = kSessionClosed;
      break;
    case kClosePeerAsked:
      state_ = kSessionFarCloseLinger;
      break;
    case kCloseOrderly:
      state_ = kSessionNearClose;
      break;
    default:
      if (before >= kSessionOpen) {
        // The queued chunk retains the session and has copied the far ID and address, so it can
        // still go out under the session's key after finalCleanup has run.
        if (before == kSessionOpen || before == kSessionNearClose) sendChunk(kChunkSessionCloseAck, nullptr, 0);
        state_ = kSessionClosed;
      } else {
        state_ = kSessionFailed;
      }
      break;
  }
  stopTimer(&retransmitTimer_);
  flags_ &= ~(kSessionAwaitingAck | kSessionKeepaliveOutstanding);
  // The new state is already set, so flows that ask during these calls see a session that is no
  // longer open.
  manager_->notifyPendingFlows(this);
  closeFlows();
  if (state_ == kSessionFarCloseLinger) {
    // The session stays for 19 seconds so that a repeated close request, sent because the
    // acknowledgement was lost, is still answered.
    startTimer(&finalTimer_, 19000, 0, onFinalTimer);
  } else if (state_ == kSessionNearClose) {
    sendChunk(kChunkSessionCloseRequest, nullptr, 0);
    // The request is repeated every 5 seconds until the peer acknowledges or the final timer gives
    // up, after 90 seconds by default.
    startTimer(&closeRequestTimer_, 5000, 5000, onCloseRequestTimer);
    startTimer(&finalTimer_, static_cast<int32_t>(timeouts_[2]), 0, onFinalTimer);
  } else {
    finalCleanup();
  }
  release();
}

void Session::onCloseRequestTimer(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* self = static_cast<Session*>(target);
  if (self->state_ != kSessionNearClose) {
    timer->cancel();
    return;
  }
  self->sendChunk(kChunkSessionCloseRequest, nullptr, 0);
}

void Session::onFinalTimer(CallbackTimer*, uint32_t, RefObject* target) {
  auto* self = static_cast<Session*>(target);
  self->retain();
  if (self->state_ == kSessionNearClose || self->state_ == kSessionFarCloseLinger) {
    self->state_ = kSessionClosed;
    self->finalCleanup();
  }
  self->release();
}

// Makes the session unfindable by tag, address and peer ID but leaves its local ID registered, so
// close chunks can still reach it. It runs from close and again from finalCleanup, so the
// manager's removals must cope with an entry that is already gone.
void Session::firstCleanup() {
  if (flags_ & kSessionCleanedUp) return;
  stopTimer(&keepaliveTimer_);
  stopTimer(&releaseTimer_);
  stopTimer(&openTimer_);
  if (tag_.length()) manager_->removeTag(this, tag_);
  if (flags_ & kSessionAddressEntered) manager_->removeSessionAddress(this, peerAddress_);
  if (discriminator_.length()) {
    manager_->clearOpeningSession(this, discriminator_);
    manager_->removeSessionPeerId(this, discriminator_);
  }
  undecryptable_.clear();
}

void Session::finalCleanup() {
  firstCleanup();
  if (flags_ & kSessionCleanedUp) return;
  // Set before the calls below, so a nested call returns early and the session is removed once.
  flags_ |= kSessionCleanedUp;
  stopTimer(&closeRequestTimer_);
  stopTimer(&finalTimer_);
  stopTimer(&retransmitTimer_);
  stopTimer(&delayedAckTimer_);
  uint32_t id = localId_;
  localId_ = 0;
  // The manager's table may hold the last reference, and the object must survive until
  // removeSession returns.
  retain();
  manager_->removeSession(id);
  release();
}

SessionCrypto* Session::packetCrypto() {
  return (flags_ & kSessionKeyed) && crypto_ ? crypto_ : manager_->defaultCrypto();
}

bool Session::prepareHeader(bool countsAsSend) {
  PacketBuffer& packet = manager_->packet();
  uint8_t flags = packet.packetFlags() | kPacketTimestamp;
  uint32_t now = manager_->now();
  uint16_t echo = 0;
  // Means something only when lastEchoSent_ is not negative. At -1 no echo has been sent yet, and
  // null is passed instead.
  uint16_t last = static_cast<uint16_t>(lastEchoSent_);
  if (havePeerTimestamp_ &&
      timestampEcho(lastPeerTimestamp_, peerTimestampArrival_, now, lastEchoSent_ >= 0 ? &last : nullptr, &echo)) {
    flags |= kPacketTimestampEcho;
    packet.setTimestampEcho(echo);
    lastEchoSent_ = echo;
  }
  if ((flags & kPacketModeMask) != kModeStartup) {
    flags = static_cast<uint8_t>((flags & ~kPacketModeMask) | (isInitiator() ? kModeInitiator : kModeResponder));
  }
  // Ask the peer to yield when time-critical data arrives here.
  uint32_t receiving = manager_->sessionsReceivingTimeCritical();
  // With two or more sessions receiving such data the bit is set. With exactly one, it is left off
  // if this session has itself sent time-critical data recently.
  if (receiving >= 2 || (receiving == 1 && !sentTimeCriticalRecently())) flags |= kPacketTimeCriticalReverse;
  packet.setPacketFlags(flags);
  // The keepalive timer measures its interval from this time.
  if (countsAsSend) lastSendTime_ = now;
  return true;
}

void Session::processTimestamps(uint32_t now) {
  PacketBuffer& packet = manager_->packet();
  uint8_t flags = packet.packetFlags();
  // A repeated timestamp keeps its first arrival time, so the echo can allow for how long the
  // value has been held here.
  if ((flags & kPacketTimestamp) && (!havePeerTimestamp_ || packet.receivedTimestamp() != lastPeerTimestamp_)) {
    peerTimestampArrival_ = now;
    lastPeerTimestamp_ = packet.receivedTimestamp();
    havePeerTimestamp_ = true;
  }
  // The peer may repeat an echo over several packets. Sampling it again would measure the time
  // since the first one as extra round trip.
  if ((flags & kPacketTimestampEcho) && static_cast<int32_t>(packet.timestampEcho()) != lastEchoSampled_) {
    lastEchoSampled_ = packet.timestampEcho();
    takeRttSample(now, packet.timestampEcho());
  }
  if (flags & kPacketTimeCriticalReverse) {
    lastTcrReceived_ = now;
  } else if (timeIsBefore(lastTcrReceived_, now - 1600)) {
    // Holds the mark at most 1600 ms behind the clock, the same distance the constructor starts it
    // at.
    lastTcrReceived_ = now - 1600;
  }
  if (flags & kPacketTimeCritical) {
    lastTcReceived_ = now;
    flags_ |= kSessionReceivedTimeCritical;
  }
}

// Timestamps are 16-bit counts of 4 ms, and the mask handles wrapping: a clock at 5 with an echo
// of 65530 gives 11 ticks, or 44 ms. A first sample of 100 ms sets the average to 100, the
// variance to 50 and rto_ to 100 + 200 + 201 = 501.
void Session::takeRttSample(uint32_t now, uint16_t echo) {
  uint32_t ticks = ((now / 4) - echo) & 0xffff;
  // More than about half the 16-bit range means the echo lies ahead of the clock, so it is no
  // usable sample.
  if (ticks > 32766) return;
  uint32_t rtt = 4 * ticks;
  if (!(flags_ & kSessionRttSampled)) {
    rttVariance_ = 2 * ticks;
    smoothedRtt_ = rtt ? rtt : 1;
    flags_ |= kSessionRttSampled;
  } else {
    // Taken against the old average, so it must come before that is updated. After 100 and 50, a
    // sample of 180 gives a difference of 80, a variance of 230 / 4 = 57, an average of 880 / 8 =
    // 110 and rto_ = 110 + 228 + 201 = 539.
    uint32_t diff = smoothedRtt_ > rtt ? smoothedRtt_ - rtt : rtt - smoothedRtt_;
    rttVariance_ = (3 * rttVariance_ + diff) / 4;
    uint64_t sum = 7ull * smoothedRtt_ + rtt;
    smoothedRtt_ = sum < 8 ? 1 : static_cast<uint32_t>(sum / 8);
  }
  rto_ = smoothedRtt_ + 4 * rttVariance_ + 201;
  effectiveRto_ = rto_ > 250 ? rto_ : 250;
}

void Session::onPacket(const NetAddress& source, uint32_t, int32_t interfaceId) {
  PacketBuffer& packet = manager_->packet();
  uint8_t mode = packet.packetFlags() & kPacketModeMask;
  // Comes before the timestamps are taken, so a packet in the wrong mode changes nothing.
  if (!sessionAcceptsMode(packet.packetFlags(), isInitiator())) return;
  processTimestamps(manager_->now());
  retain();
  // Acknowledgements in the loop take fragments out of flight, and detectLoss needs the amount
  // from before that.
  int32_t inFlightBefore = inFlight_.totalSize();
  uint32_t type = 0;
  uint32_t length = 0;
  bool toEnd = false;
  bool dataTaken = false;
  bool ackTaken = false;
  uint64_t highestAcked = 0;
  UserDataReader userData;
  while (true) {
    const uint8_t* payload = packet.nextChunk(&type, &length);
    if (!payload) {
      // Tells a packet read to its end from one cut short. After an early break toEnd stays false,
      // and no address check is sent.
      toEnd = type == 0 || type == kChunkPadding;
      break;
    }
    // Startup packets can only advance the handshake. Other chunk types in them are skipped.
    if (mode == kModeStartup) {
      bool ok = true;
      if (type == kChunkRIKeying) ok = onRIKeying(payload, length);
      else if (type == kChunkRHelloCookieChange) ok = onCookieChange(payload, length);
      if (!ok) break;
      continue;
    }
    if (type == kChunkUserData || type == kChunkNextUserData) {
      // This chunk type continues the user data chunk before it, whose details the reader keeps,
      // so it has no meaning until one has been taken from this packet.
      if (type == kChunkNextUserData && !dataTaken) break;
      UserDataChunk chunk;
      if (state_ != kSessionOpen || length == 0 || !userData.read(type, payload, length, &chunk) ||
          !RecvFlow::deliverUserData(manager_, this, chunk, manager_->now())) {
        break;
      }
      dataTaken = true;
      continue;
    }
    if (type == kChunkAckBitmap || type == kChunkAckRanges) {
      AckChunk ack;
      if (state_ != kSessionOpen || !parseAck(payload, length, &ack)) break;
      ackTaken = true;
      // An acknowledgement for a flow that no longer exists is passed over, but still counts as a
      // sign of life from the peer.
      if (SendFlow* flow = sendFlowById(ack.flowId)) {
        if (!flow->onAck(static_cast<uint8_t>(type), bufferBytesOfBlocks(ack.bufferBlocks), ack.cumulativeAck,
                         ack.rest, &highestAcked)) {
          break;
        }
      }
      continue;
    }
    if (!handleChunk(type, payload, length, source, interfaceId)) break;
    if (state_ >= kSessionFailed) break;
  }
  if (dataTaken && state_ == kSessionOpen) {
    // The first data packet only leaves a mark. A later one that finds the mark, while flows owe
    // an acknowledgement and none is due yet, makes it due, so acknowledgements need not go out
    // for each packet.
    if ((flags_ & kSessionDataArrived) && !(flags_ & kSessionAckDue) && !owingAck_.empty()) {
      flags_ |= kSessionAckDue;
      scheduleAck(nullptr);
    }
    flags_ |= kSessionDataArrived;
  }
  if (ackTaken && state_ == kSessionOpen) {
    packetsSinceAck_ = 0;
    flags_ &= ~kSessionKeepaliveOutstanding;
    detectLoss(highestAcked, inFlightBefore);
    flags_ &= ~kSessionAwaitingAck;
  }
  release();
  // A packet from a new address or interface: ask the peer to prove it.
  if (toEnd && state_ == kSessionOpen && (flags_ & kSessionAddressEntered) &&
      (!source.equals(&peerAddress_) || interfaceId != interface_) &&
      manager_->secondsCounter() > lastAddressCheckSecond_) {
    // The check goes to the new address, at most once per step of the seconds counter. The session
    // keeps its old address until the reply is verified.
    sendAddressCheck(source, interfaceId);
    lastAddressCheckSecond_ = manager_->secondsCounter();
  }
}

bool Session::handleChunk(uint32_t type, const uint8_t* payload, uint32_t length, const NetAddress& source,
                          int32_t interfaceId) {
  bool open = state_ == kSessionOpen;
  // Close chunks count only from the keyed peer at its current address and interface, so a copy
  // from elsewhere cannot end the session.
  bool fromPeer = (flags_ & kSessionKeyed) && interfaceId == interface_ && source.equals(&peerAddress_);
  switch (type) {
    case kChunkPing:
      if (!open) return false;
      ++pingsAnswered_;
      sendChunk(kChunkPingReply, payload, length);
      return true;
    case kChunkSessionCloseRequest:
      if (!fromPeer) return false;
      close(kClosePeerAsked);
      // Sent even when close did nothing because the session was already closing, which is how a
      // repeated request gets its answer.
      sendChunk(kChunkSessionCloseAck, nullptr, 0);
      return true;
    case kChunkForwardedIHello: {
      if (!open) return true;
      ForwardedIHelloChunk hello;
      NetAddress reply;
      if (!parseForwardedIHello(payload, length, &hello) ||
          !readAddressEntry(hello.replyAddress.data, hello.replyAddress.data + hello.replyAddress.length, &reply)) {
        return false;
      }
      return manager_->onIHello(hello.discriminator, hello.tag, reply, -1, true);
    }
    case kChunkBufferProbe: {
      uint64_t flowId = 0;
      if (!open || !parseBufferProbe(payload, length, &flowId)) return false;
      if (RecvFlow* flow = recvFlowById(flowId)) {
        flags_ |= kSessionAckDue;
        scheduleAck(flow);
      }
      return true;
    }
    case kChunkPingReply:
      flags_ &= ~(kSessionKeepaliveOutstanding | kSessionAwaitingAck);
      ++pingRepliesReceived_;
      // Keepalive pings are empty and replies return the ping's payload, so a leading zero byte
      // marks the echo of an address check.
      if (open && length && payload[0] == 0x00) verifyAddressCheck(payload, length, source, interfaceId);
      return open;
    case kChunkSessionCloseAck:
      if (!fromPeer) return false;
      close(kClosePeerAcknowledged);
      // After our own close request, close returns early because closing has begun. The step from
      // near-close to closed is therefore made here.
      if (state_ != kSessionClosed) {
        state_ = kSessionClosed;
        finalCleanup();
      } else if (!(flags_ & kSessionCleanedUp)) {
        finalCleanup();
      }
      return true;
    case kChunkFlowException: {
      FlowExceptionChunk exception;
      if (!open || !parseFlowException(payload, length, &exception)) return false;
      if (SendFlow* flow = sendFlowById(exception.flowId)) flow->onException(exception.code);
      return true;
    }
    default:
      return true;
  }
}

// Hashes a zero byte, the counter in eight bytes with the lowest first, the socket address and the
// manager's 64-byte secret. The reply can be checked by computing this again, so no record of
// outstanding checks is kept. Sending and verifying must use the same layout.
void Session::addressCheckDigest(uint64_t seconds, const NetAddress& address, uint8_t digest[32]) const {
  uint8_t data[9 + kSockaddrIpv6Length + 64];
  uint32_t n = 0;
  data[n++] = 0x00;
  for (int i = 0; i < 8; ++i) data[n++] = static_cast<uint8_t>(seconds >> (8 * i));
  uint32_t sockLength = address.sockaddrLength();
  // Keeps the copy within the space reserved for the address in data.
  if (sockLength > kSockaddrIpv6Length) sockLength = kSockaddrIpv6Length;
  std::memcpy(data + n, address.sockaddrPointer(), sockLength);
  n += sockLength;
  std::memcpy(data + n, manager_->secret(), 64);
  n += 64;
  manager_->cryptoAdapter()->digest(data, n, digest);
  std::memset(data, 0, sizeof data);
}

bool Session::sendAddressCheck(const NetAddress& address, int32_t interfaceId) {
  uint8_t digest[32];
  uint64_t seconds = manager_->secondsCounter();
  addressCheckDigest(seconds, address, digest);
  uint8_t message[kAddressCheckMessageBytes];
  encodeAddressCheckMessage(seconds, digest, message);
  // Queued directly because sendChunk would send it to the current peer address, not the one being
  // checked.
  return manager_->startupSession()->queueChunk(kChunkPing, message, sizeof message, this, farId_, interfaceId,
                                                address, 0);
}

bool Session::verifyAddressCheck(const uint8_t* payload, uint32_t length, const NetAddress& source,
                                 int32_t interfaceId) {
  uint64_t seconds = 0;
  const uint8_t* digest = nullptr;
  if (!parseAddressCheckMessage(payload, length, &seconds, &digest)) return false;
  uint64_t counter = manager_->secondsCounter();
  // The first test also keeps the subtraction from wrapping. With the counter at 1000, values from
  // 868 to 1000 pass, but once 950 has been accepted, 950 and anything older is refused, so a
  // repeated or late reply cannot move the session back.
  if (seconds > counter || counter - seconds > 132 || seconds <= newestAddressCheckSecond_) return false;
  uint8_t expected[32];
  // Computed over the address the reply came from, so it matches only if the check was sent to
  // that same address.
  addressCheckDigest(seconds, source, expected);
  if (std::memcmp(expected, digest, sizeof expected) != 0) return false;
  newestAddressCheckSecond_ = seconds;
  setPeerAddress(source);
  setInterface(interfaceId);
  retain();
  manager_->postWork(kWorkSessionAddressChanged, this, true);
  release();
  return true;
}

void Session::onUndecryptable(const NetAddress& source, int32_t interfaceId, const uint8_t* bytes, uint32_t n) {
  // Packets can arrive before this side has finished its keys. Up to 12 are kept for
  // replayUndecryptable, and the oldest is dropped first.
  if (state_ != kSessionKeying) return;
  KeptDatagram kept;
  kept.bytes.assign(bytes, bytes + n);
  kept.source.copyFrom(&source);
  kept.interfaceId = interfaceId;
  undecryptable_.push_back(std::move(kept));
  while (undecryptable_.size() > 12) undecryptable_.pop_front();
}

void Session::replayUndecryptable() {
  std::deque<KeptDatagram> kept;
  // Emptied before the loop because receiving a datagram can add to undecryptable_ again, or clear
  // it if the session closes. The local copy stays valid in both cases.
  kept.swap(undecryptable_);
  retain();
  for (KeptDatagram& datagram : kept) {
    manager_->receiveDatagram(datagram.bytes.data(), static_cast<uint32_t>(datagram.bytes.size()), datagram.source,
                              datagram.interfaceId);
  }
  release();
}

}  // namespace qz::net::rtmfp
