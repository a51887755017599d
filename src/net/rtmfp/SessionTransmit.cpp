// An open session's own packets: the flows bound to it, the eight transmit
// queues, acknowledgements before or behind the data, the in-flight list
// with loss by negative counting, the congestion window and the
// retransmission time-out with its back-off.

#include <cstring>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/SessionManager.h"

namespace qz::net::rtmfp {

namespace {

constexpr uint32_t kTimeCriticalWindowMs = 800;
// This is the floor for loss cuts and for growth. A time-out with data in flight goes below it, to
// 1024, and the next growth pass lifts the window back to at least this value.
constexpr uint64_t kMinimumWindow = 3072;

// Drops the one reference the queue held, so a caller that still uses the flow afterwards needs
// its own, which is why writeData retains it first. queueFlow lets a flow into a queue once, so
// stopping at the first match is enough.
void eraseFlow(std::vector<SendFlow*>* queue, SendFlow* flow) {
  for (size_t i = 0; i < queue->size(); ++i) {
    if ((*queue)[i] == flow) {
      queue->erase(queue->begin() + static_cast<std::ptrdiff_t>(i));
      flow->release();
      return;
    }
  }
}

}  // namespace

SendFlow* Session::sendFlowById(uint64_t flowId) const {
  // Ids are positive int32 handles. An id above 0x7fffffff would turn negative in the cast below,
  // and 0 is no handle because walks of the list start from it.
  if (flowId == 0 || flowId > 0x7fffffff) return nullptr;
  return static_cast<SendFlow*>(sendFlows_.itemAt(static_cast<int32_t>(flowId)));
}

RecvFlow* Session::recvFlowById(uint64_t flowId) const {
  auto it = recvFlows_.find(flowId);
  return it == recvFlows_.end() ? nullptr : it->second;
}

// The handle becomes the flow's id, the one sendFlowById and unbindSendFlow look up. A null flow,
// a session that is not open and a failed append all give -1.
int32_t Session::bindSendFlow(SendFlow* flow) {
  if (!flow || state_ != kSessionOpen) return -1;
  int32_t handle = sendFlows_.append(flow);
  return handle > 0 ? handle : -1;
}

void Session::unbindSendFlow(SendFlow* flow, int32_t flowId) {
  // The slot must still hold this very flow, so a stale id whose slot now belongs to another flow
  // changes nothing.
  if (flowId <= 0 || sendFlows_.itemAt(flowId) != flow) return;
  for (auto& queue : queues_) eraseFlow(&queue, flow);
  sendFlows_.remove(flowId);
}

// The session can hold a flow twice, in owingAck_ and in the map. The owing reference goes first,
// while the map's still keeps the object alive. A second call for the same flow finds no entry and
// returns, so closeFlows can call this even if onSessionClosed already led here.
void Session::removeRecvFlow(RecvFlow* flow, uint64_t flowId) {
  auto it = recvFlows_.find(flowId);
  if (it == recvFlows_.end() || it->second != flow) return;
  for (size_t i = 0; i < owingAck_.size(); ++i) {
    if (owingAck_[i] == flow) {
      owingAck_.erase(owingAck_.begin() + static_cast<std::ptrdiff_t>(i));
      flow->release();
      break;
    }
  }
  recvFlows_.erase(it);
  flow->release();
}

bool Session::queueFlow(SendFlow* flow, int32_t priority) {
  if (!flow || priority < 0 || priority > 7) return false;
  std::vector<SendFlow*>& queue = queues_[priority];
  bool queued = false;
  for (SendFlow* f : queue) queued |= f == flow;
  if (!queued) {
    flow->retain();
    queue.push_back(flow);
  }
  // With the window full no send is requested. The flow stays queued, and detectLoss asks again
  // once acknowledgements have been handled.
  if (static_cast<uint64_t>(inFlight_.totalSize()) < cwnd_ || (flags_ & kSessionBeyondWindow)) rescheduleQueues();
  return true;
}

void Session::rescheduleQueues() {
  // Asks from the highest priority down and stops at the first request the manager turns down.
  for (int p = 7; p >= 0; --p) {
    if (!queues_[p].empty() && !manager_->requestSend(this, p, interface_)) return;
  }
}

PacketBuffer& Session::packet() { return manager_->packet(); }

bool Session::assignInFlight(SendMessage* fragment) {
  // A positive handle means the fragment is already in the list; a second entry would count its
  // size twice against the window.
  if (!fragment || fragment->inFlightHandle() > 0) return false;
  int32_t handle = inFlight_.append(fragment);
  fragment->setInFlightHandle(handle);
  return handle > 0;
}

void Session::releaseInFlight(SendMessage* fragment) {
  if (!fragment || fragment->inFlightHandle() < 0) return;
  inFlight_.remove(fragment->inFlightHandle());
  fragment->setInFlightHandle(-1);
}

void Session::noteTimeCriticalSend() {
  PacketBuffer& packet = manager_->packet();
  packet.setPacketFlags(packet.packetFlags() | kPacketTimeCritical);
  lastTcSent_ = manager_->now();
  flags_ |= kSessionSentTimeCritical;
}

bool Session::sentTimeCriticalRecently() const {
  // The flag tells "never sent" apart from a stored time. The unsigned difference stays right when
  // the millisecond clock wraps: sent at 0xffffff00 and asked at 0x100 gives 512, which is still
  // recent.
  return (flags_ & kSessionSentTimeCritical) && manager_->now() - lastTcSent_ < kTimeCriticalWindowMs;
}

bool Session::receivedTimeCriticalRecently() const {
  return (flags_ & kSessionReceivedTimeCritical) && manager_->now() - lastTcReceived_ < kTimeCriticalWindowMs;
}

// Looks beyond this session: time-critical sending by any session of the manager counts as
// competition and makes updateCongestionWindow grow more slowly here.
bool Session::noTimeCriticalCompetition() const {
  return !manager_->anySessionSentTimeCritical() && manager_->now() - lastTcrReceived_ >= kTimeCriticalWindowMs;
}

void Session::armRetransmitTimer() {
  uint32_t now = manager_->now();
  uint32_t due = now + effectiveRto_;
  // The due time always moves to now + RTO; a running timer is only moved
  // earlier, and when it fires before the due time it waits on for it, so
  // acknowledgements that keep coming hold the time-out off.
  if (!retransmitTimer_) {
    startTimer(&retransmitTimer_, static_cast<int32_t>(effectiveRto_), 0, onRetransmitTimer);
  } else if (timeIsBefore(due, retransmitTimer_->due())) {
    retransmitTimer_->setDue(due);
  }
  retransmitDue_ = due;
  // Set at the first unanswered send and left alone by later ones, so onRetransmitTimeout measures
  // the whole silence and not the time since the last retransmission.
  if (!(flags_ & kSessionAwaitingAck)) {
    awaitingSince_ = now;
    flags_ |= kSessionAwaitingAck;
  }
}

void Session::onRetransmitTimer(CallbackTimer*, uint32_t, RefObject* target) {
  auto* self = static_cast<Session*>(target);
  self->retain();
  self->onRetransmitTimeout();
  self->release();
}

void Session::onRetransmitTimeout() {
  // The timer is stopped first because armRetransmitTimer creates a new one only when none is
  // there.
  stopTimer(&retransmitTimer_);
  if (state_ != kSessionOpen) return;
  uint32_t now = manager_->now();
  if ((flags_ & kSessionAwaitingAck) && now - awaitingSince_ >= timeouts_[0]) {
    close(kCloseOrderly);
    return;
  }
  if (timeIsBefore(now, retransmitDue_)) {
    startTimer(&retransmitTimer_, static_cast<int32_t>(retransmitDue_ - now), 0, onRetransmitTimer);
    return;
  }
  // ssthresh_ can only rise here: a window of 16000 lifts it to 12000 if it was lower, so growth
  // after the time-out is quick up to that point.
  uint64_t threeQuarters = cwnd_ * 3 / 4;
  if (threeQuarters > ssthresh_) ssthresh_ = threeQuarters;
  // The count has to be read before the loop below empties the list.
  cwnd_ = inFlight_.count() ? 1024 : kMinimumWindow;
  ackedAccumulator_ = 0;
  packetsSinceAck_ = 0;
  // Each time-out stretches the wait by about the square root of two: 250 ms becomes 353 + 1 =
  // 354. The added 1 makes even tiny values grow, and the cap is 10 seconds, or rto_ itself when
  // that is longer.
  uint64_t backedOff = static_cast<uint64_t>(effectiveRto_ * 1.414) + 1;
  uint64_t cap = rto_ > 10000 ? rto_ : 10000;
  effectiveRto_ = static_cast<uint32_t>(backedOff < cap ? backedOff : cap);
  while (inFlight_.count()) loseFragment(static_cast<SendMessage*>(inFlight_.first()));
  // The flows were called back in the loop above, so the state is tested again before a ping goes
  // out.
  if ((flags_ & kSessionKeepaliveOutstanding) && state_ == kSessionOpen) {
    sendChunk(kChunkPing, nullptr, 0);
    armRetransmitTimer();
  }
}

void Session::loseFragment(SendMessage* fragment) {
  // The in-flight list may hold the last reference, so the fragment is retained across the call.
  // It leaves the list before its flow hears of the loss, because assignInFlight refuses a
  // fragment that still has a positive handle.
  fragment->retain();
  releaseInFlight(fragment);
  if (SendFlow* flow = fragment->flow()) flow->onFragmentLost(fragment);
  fragment->release();
}

void Session::setAckDue() {
  flags_ |= kSessionAckDue;
  if (!owingAck_.empty()) manager_->requestSend(this, 3, interface_);
}

// Notes that the flow owes an acknowledgement, once per flow. If acknowledgements are already due
// a send is requested now; otherwise one timer of 200 ms serves all owing flows, and further
// arrivals don't restart it. A null flow just runs the scheduling step.
void Session::scheduleAck(RecvFlow* flow) {
  if (flow) {
    bool owing = false;
    for (RecvFlow* f : owingAck_) owing |= f == flow;
    if (!owing) {
      flow->retain();
      owingAck_.push_back(flow);
    }
  }
  if (owingAck_.empty()) return;
  if (flags_ & kSessionAckDue) {
    manager_->requestSend(this, 3, interface_);
  } else if (!delayedAckTimer_) {
    lastAckSent_ = manager_->now() - 1;
    startTimer(&delayedAckTimer_, 200, 0, onDelayedAckTimer);
  }
}

void Session::onDelayedAckTimer(CallbackTimer*, uint32_t now, RefObject* target) {
  auto* self = static_cast<Session*>(target);
  self->retain();
  stopTimer(&self->delayedAckTimer_);
  // Acknowledgements may have gone out with data since the timer started. If that was 50 ms ago,
  // the timer waits the remaining 150 ms instead of forcing a packet.
  if (now - self->lastAckSent_ < 200) {
    self->startTimer(&self->delayedAckTimer_, static_cast<int32_t>(self->lastAckSent_ + 200 - now), 0,
                     onDelayedAckTimer);
  } else if (!self->owingAck_.empty()) {
    self->flags_ |= kSessionAckDue;
    self->manager_->requestSend(self, 3, self->interface_);
  }
  self->release();
}

bool Session::peerAddress(NetAddress* address) const {
  return address && !peerAddress_.isEmpty() && address->copyFrom(&peerAddress_);
}

// The caller receives a reference of its own and must release it.
RefObject* Session::peerIdentity() {
  if (!peerCertificate_) return nullptr;
  peerCertificate_->retain();
  return peerCertificate_;
}

uint32_t Session::copyNonce(bool nearNonce, uint8_t* destination, uint32_t capacity) {
  CryptoAdapter* adapter = manager_->cryptoAdapter();
  return nearNonce ? adapter->copyNearNonce(destination, capacity, crypto_)
                   : adapter->copyFarNonce(destination, capacity, crypto_);
}

bool Session::enterRecvFlow(RecvFlow* flow) {
  if (!flow || recvFlows_.count(flow->flowId())) return false;
  flow->retain();
  recvFlows_[flow->flowId()] = flow;
  return true;
}

void Session::setKeepaliveInterval(uint32_t ms) {
  timeouts_[3] = ms;
  if (keepaliveTimer_) keepaliveTimer_->setDue(manager_->now());
}

bool Session::writeAcks() {
  if (owingAck_.empty()) return false;
  while (!owingAck_.empty()) {
    RecvFlow* flow = owingAck_.front();
    // A flow whose writeAck fails stays at the front with its reference, so the next packet begins
    // with it.
    if (!flow->writeAck()) break;
    owingAck_.erase(owingAck_.begin());
    flow->release();
  }
  lastAckSent_ = manager_->now();
  return true;
}

bool Session::writeData(int32_t priority) {
  // Sending stops when the window is full, unless a loss granted one packet beyond it, and also
  // after six packets in a row without packetsSinceAck_ being reset, however large the window is.
  if ((static_cast<uint64_t>(inFlight_.totalSize()) >= cwnd_ && !(flags_ & kSessionBeyondWindow)) ||
      packetsSinceAck_ > 5) {
    return false;
  }
  std::vector<SendFlow*>& queue = queues_[priority];
  while (!queue.empty()) {
    SendFlow* flow = queue.front();
    flow->retain();
    int result = flow->transmit(manager_->now());
    // The result 0 drops the flow from the queue and tries the next one; 1 ends the attempt with
    // the flow still at the front; anything else counts as a packet written.
    if (result == 0) {
      eraseFlow(&queue, flow);
      flow->release();
      continue;
    }
    if (result == 1) {
      flow->release();
      return false;
    }
    // Moving the flow to the back gives flows of equal priority turns. The queue's reference moves
    // with the pointer. The front is checked again because transmit may have changed the queue.
    if (!queue.empty() && queue.front() == flow) {
      queue.erase(queue.begin());
      queue.push_back(flow);
    }
    flow->release();
    ++sendSerial_;
    ++packetsSinceAck_;
    flags_ &= ~kSessionBeyondWindow;
    return true;
  }
  return false;
}

// Builds at most one packet for one priority. Returns 2 when acknowledgements or data were put in,
// and 0 when there was nothing to send. A session that is no longer open gives up that queue's
// references instead.
int Session::flushPackets(int32_t interfaceId, uint32_t, int32_t priority) {
  if (priority < 0 || priority > 7) return 0;
  auto emptyQueue = [&] {
    for (SendFlow* flow : queues_[priority]) flow->release();
    queues_[priority].clear();
  };
  if (interfaceId != interface_) {
    if (state_ != kSessionOpen) emptyQueue();
    return 0;
  }
  if (state_ != kSessionOpen) {
    emptyQueue();
    return 0;
  }
  retain();
  PacketBuffer& packet = manager_->packet();
  packet.beginPacket(packetCapacity_, false);
  bool wroteAcks = false;
  bool wroteData = false;
  // Due acknowledgements are written first, so data cannot take their room. When they are not yet
  // due, data leads and they ride along only if data was written, which avoids a packet made just
  // for them.
  if (flags_ & kSessionAckDue) {
    wroteAcks = writeAcks();
    wroteData = writeData(priority);
    if (wroteData) armRetransmitTimer();
  } else {
    wroteData = writeData(priority);
    if (wroteData) {
      armRetransmitTimer();
      wroteAcks = writeAcks();
    }
  }
  // Flows whose acknowledgement did not fit are still listed, and then the flag stays up so that
  // the next packet puts them first again.
  if (owingAck_.empty()) flags_ &= ~(kSessionAckDue | kSessionDataArrived);
  int result = 0;
  if (wroteAcks || wroteData) {
    result = 2;
    if (prepareHeader(true) && manager_->finishPacket(packetCrypto(), farId_)) {
      manager_->sendFinished(peerAddress_, interface_);
    }
  }
  release();
  return result;
}

void Session::detectLoss(uint64_t highestAcked, int32_t bytesInFlightBefore) {
  if (inFlight_.count() == 0) {
    updateCongestionWindow(bytesInFlightBefore, false);
  } else {
    bool lost = false;
    bool counted = false;
    for (int32_t h = inFlight_.next(0), next; h > 0; h = next) {
      // The successor is read before loseFragment can take this entry out of the list.
      next = inFlight_.next(h);
      auto* fragment = static_cast<SendMessage*>(inFlight_.itemAt(h));
      if (fragment->sendSerial() > highestAcked) break;
      counted = true;
      // A fragment is lost at its third negative count. With serial 4 unacknowledged, calls with
      // highestAcked 5, 6 and 7 count it three times, and the last one gives it up. Fragments sent
      // after highestAcked are not judged.
      if (fragment->addNack() >= 3) {
        loseFragment(fragment);
        lost = true;
      }
    }
    if (lost) {
      flags_ |= kSessionBeyondWindow;
      updateCongestionWindow(bytesInFlightBefore, true);
      rescheduleQueues();
      armRetransmitTimer();
      return;
    }
    // A gap that was counted but is not yet a loss leaves the window as it is, neither grown nor
    // cut.
    if (!counted) updateCongestionWindow(bytesInFlightBefore, false);
  }
  rescheduleQueues();
  armRetransmitTimer();
}

void Session::updateCongestionWindow(int32_t bytesInFlightBefore, bool loss) {
  uint64_t b = bytesInFlightBefore > 0 ? static_cast<uint64_t>(bytesInFlightBefore) : 0;
  bool competition = !noTimeCriticalCompetition();
  bool sentTc = sentTimeCriticalRecently();
  // With 40000 bytes in flight and no recent time-critical sending, the window halves to 20000.
  // With 80000 and no competition it keeps seven eighths, 70000. With 4000 the half is 2000, and
  // the floor makes it 3072. Setting ssthresh_ equal ends the fast growth.
  if (loss) {
    uint64_t w;
    if (sentTc) {
      w = 7 * b / 8;
    } else if (b < 67201) {
      w = b / 2;
    } else {
      w = competition ? b / 2 : 7 * b / 8;
    }
    cwnd_ = ssthresh_ = w > kMinimumWindow ? w : kMinimumWindow;
    ackedAccumulator_ = 0;
    return;
  }
  // A window that was not filled proves nothing about the path, so it does not grow. Under
  // competition, one with more than 3072 bytes unused shrinks by a byte per call.
  if (b < cwnd_) {
    if (b + kMinimumWindow < cwnd_ && competition && cwnd_ > kMinimumWindow) cwnd_ -= 1;
    return;
  }
  uint64_t now = static_cast<uint64_t>(inFlight_.totalSize());
  uint64_t acked = b > now ? b - now : 0;
  uint64_t step = cwnd_ / 16 > 64 ? cwnd_ / 16 : 64;
  // Growth is earned per step of acknowledged bytes, and the remainder carries over. With a window
  // of 32000 the step is 2000; 5000 acknowledged bytes make two steps, so 96 bytes at 48 per step,
  // and 1000 stay in the accumulator. No call adds more than 1500.
  auto stepped = [&](uint64_t cap, uint64_t perStep) {
    if (step > cap) step = cap;
    ackedAccumulator_ += acked;
    uint64_t increase = 0;
    while (ackedAccumulator_ >= step) {
      increase += perStep;
      ackedAccumulator_ -= step;
    }
    return increase < 1500 ? increase : 1500;
  };
  if (!competition) {
    if (cwnd_ < ssthresh_) {
      cwnd_ += acked < 1500 ? acked : 1500;
    } else {
      cwnd_ += stepped(4800, 48);
    }
  } else if (cwnd_ < ssthresh_) {
    if (sentTc) {
      uint64_t increase = acked / 4 + 1;
      cwnd_ += increase < 1500 ? increase : 1500;
    } else {
      cwnd_ += stepped(4800, 24);
    }
  } else {
    cwnd_ += stepped(sentTc ? 2400 : 4800, 24);
  }
  if (cwnd_ < kMinimumWindow) cwnd_ = kMinimumWindow;
}

void Session::notifyAddressChanged() {
  if (state_ != kSessionOpen) return;
  // A sink may close flows while it hears: walk retained copies.
  std::vector<RefObject*> sending;
  for (int32_t h = sendFlows_.next(0); h > 0; h = sendFlows_.next(h)) sending.push_back(retainRef(sendFlows_.itemAt(h)));
  std::vector<RecvFlow*> receiving;
  for (auto& entry : recvFlows_) {
    entry.second->retain();
    receiving.push_back(entry.second);
  }
  for (RefObject* object : sending) {
    static_cast<SendFlow*>(object)->notifyEventSink();
    object->release();
  }
  for (RecvFlow* flow : receiving) {
    flow->notifyEventSink();
    flow->release();
  }
}

void Session::closeFlows() {
  // The flows hold the session back: every reference goes here.
  inFlight_.clear();
  for (RecvFlow* flow : owingAck_) flow->release();
  owingAck_.clear();
  for (auto& queue : queues_) {
    for (SendFlow* flow : queue) flow->release();
    queue.clear();
  }
  std::vector<RefObject*> flows;
  for (int32_t h = sendFlows_.next(0); h > 0; h = sendFlows_.next(h)) flows.push_back(retainRef(sendFlows_.itemAt(h)));
  std::vector<RecvFlow*> receiving;
  for (auto& entry : recvFlows_) {
    entry.second->retain();
    receiving.push_back(entry.second);
  }
  // Each flow is retained in the copy, so it outlives the removal of the session's references
  // while its callback runs.
  for (RecvFlow* flow : receiving) {
    flow->onSessionClosed();
    removeRecvFlow(flow, flow->flowId());
    flow->release();
  }
  for (RefObject* object : flows) {
    static_cast<SendFlow*>(object)->onSessionClosed();
    object->release();
  }
  sendFlows_.clear();
  for (auto& entry : recvFlows_) entry.second->release();
  recvFlows_.clear();
}

}  // namespace qz::net::rtmfp
