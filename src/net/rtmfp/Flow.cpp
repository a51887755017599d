/*
 * Measures a flow's throughput and delivery ratio, and passes session queries on to the bound
 * session, with a neutral answer while there is none. Both measures share the window of one
 * RateMeter: accountDelivery rolls the delivery counts, then feeds the meter, which moves the
 * window start. Times are unsigned 32-bit milliseconds, so differences stay right when the clock
 * wraps.
 */
#include "net/rtmfp/Flow.h"

#include "net/rtmfp/base/NetAddress.h"

namespace qz::net::rtmfp {

void FlowEventSink::onFlowOpened(RecvFlow*, void*) {}
void FlowEventSink::onFlowMessage(RecvFlow*, void*, const uint8_t*, uint32_t, uint64_t, uint32_t) {}
void FlowEventSink::onFlowClosed(RecvFlow*, void*, bool) {}
bool FlowEventSink::onFlowWritable(SendFlow*, void*) { return false; }
void FlowEventSink::onFlowFailed(SendFlow*, void*, uint64_t) {}
void FlowEventSink::onForeignIHello(ByteSpan, ByteSpan, const NetAddress&, int32_t) {}
void FlowEventSink::onUnmatchedHello(uint8_t, ByteSpan, const NetAddress&, int32_t) {}
void FlowEventSink::onRecvFlowAddressChanged(RecvFlow*, void*) {}
void FlowEventSink::onSendFlowAddressChanged(SendFlow*, void*) {}

double RateMeter::rate(uint32_t now) const {
  uint32_t d = now - windowStart_;
  if (d <= 1) d = 1;
  double w = window_;
  if (d > 2.0 * w) return 0.0;
  // Past its window the last count fades out: with a window of 5000, 10000 bytes and d at 7500,
  // the weight is 0.5 and the average 2000, giving 1000 bytes per second.
  if (d > w) return (2.0 * w - d) / w * (double(bytesInWindow_) / w * 1000.0);
  // Inside the window the running average gains weight with time: 10000 bytes at d 2500 of 5000
  // average 4000, and a previous rate of 1000 blends that to 2500.
  double f = d / w;
  return (double(bytesInWindow_) / d * 1000.0) * f + (1.0 - f) * previousRate_;
}

void RateMeter::add(uint64_t bytes, uint32_t now) {
  uint32_t d = now - windowStart_;
  if (d <= window_) {
    bytesInWindow_ += bytes;
    return;
  }
  if (uint64_t(d) <= 2 * uint64_t(window_)) {
    // Must come before the start and the count change, since rate reads both.
    previousRate_ = rate(now);
    // Windows stay contiguous while the meter is fed.
    windowStart_ += window_;
  } else {
    previousRate_ = 0.0;
    windowStart_ = now;
  }
  bytesInWindow_ = bytes;
}

Flow::Flow(FlowManager* manager)
    : manager_(manager), eventSink_(manager->defaultEventSink()), meter_(manager->now()) {}

Flow::~Flow() {
  if (session_) session_->sessionObject()->release();
}

void Flow::setSession(FlowSession* session) {
  if (session == session_) return;
  // By the time the old session can be destroyed, session_ no longer points to it.
  if (session) session->sessionObject()->retain();
  FlowSession* old = session_;
  session_ = session;
  if (old) old->sessionObject()->release();
}

bool Flow::setEventSink(FlowEventSink* sink) {
  if (!sink) return false;
  eventSink_ = sink;
  return true;
}

double Flow::instantDeliveryRatio(uint32_t) const { return 1.0; }

double Flow::rate() const { return meter_.rate(manager_->now()); }

double Flow::deliveryRatio() const { return deliveryRatioAt(manager_->now()); }

double Flow::deliveryRatioAt(uint32_t now) const {
  double r = instantDeliveryRatio(now);
  uint32_t d = now - meter_.windowStart();
  if (d < 1) d = 1;
  double w = meter_.window();
  if (d > 2.0 * w) return r;
  double e;
  double base;
  if (d > w) {
    e = (2.0 * w - d) / w;
    base = r;
  } else {
    e = d / w;
    base = previousDeliveryRatio_;
  }
  // No losses give 1.0, which also avoids 0/0 in an empty window. With 3 delivered, 1 lost, half
  // the window gone and a previous ratio of 1.0, the result is 0.75 * 0.5 + 1.0 * 0.5 = 0.875.
  double g = lost_ == 0 ? 1.0 : double(delivered_) / double(delivered_ + lost_);
  return g * e + base * (1.0 - e);
}

void Flow::accountDelivery(uint32_t bytes, uint32_t delivered, uint32_t lost, uint32_t now) {
  uint32_t d = now - meter_.windowStart();
  // The same test as in RateMeter::add, so counts and meter roll on the same call. This has to run
  // before meter_.add moves the window start, and the old ratio is taken before the counts are
  // cleared.
  if (d > meter_.window()) {
    previousDeliveryRatio_ =
        uint64_t(d) > 2 * uint64_t(meter_.window()) ? instantDeliveryRatio(now) : deliveryRatioAt(now);
    delivered_ = 0;
    lost_ = 0;
  }
  meter_.add(bytes, now);
  totalBytes_ += bytes;
  delivered_ += delivered;
  lost_ += lost;
}

bool Flow::peerAddress(sockaddr* destination, uint32_t* length) const {
  NetAddress address;
  return session_ && session_->peerAddress(&address) && address.getSockaddr(destination, length);
}

RefObject* Flow::peerIdentity() const { return session_ ? session_->peerIdentity() : nullptr; }

uint32_t Flow::copyNearNonce(uint8_t* destination, uint32_t capacity) const {
  return session_ ? session_->copyNonce(true, destination, capacity) : 0;
}

uint32_t Flow::copyFarNonce(uint8_t* destination, uint32_t capacity) const {
  return session_ ? session_->copyNonce(false, destination, capacity) : 0;
}

void Flow::setPeerSilenceTimeout(uint32_t ms) {
  if (session_) session_->setPeerSilenceTimeout(ms);
}

void Flow::setKeepaliveInterval(uint32_t ms) {
  if (session_) session_->setKeepaliveInterval(ms);
}

uint32_t Flow::sessionSrtt() const { return session_ ? session_->smoothedRtt() : 0; }

uint32_t Flow::sessionRto() const { return session_ ? session_->rto() : 0; }

}  // namespace qz::net::rtmfp
