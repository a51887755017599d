#pragma once
// What every flow of the library shares, sending or receiving: the manager
// and session it works with, the event sink that hears about it, the user's
// context, a bytes-per-second meter and a delivery ratio over a window.
//
// Flows meet their session manager and their session only through the two
// interfaces below (`FlowManager`, `FlowSession`), so that the flows stand
// on their own: the session manager and the session implement them, and the
// flow tests drive them through small fakes.

#include <cstdint>

#include "net/rtmfp/RtmfpChunks.h"
#include "net/rtmfp/base/RefObject.h"

struct sockaddr;

namespace qz::net::rtmfp {

class ByteBuffer;
class FlowMetadataCodec;
class FlowSession;
class NetAddress;
class PacketBuffer;
class RecvFlow;
class SendFlow;
class SendMessage;
class TimerScheduler;

/// Work items flows post to their manager, run later on the same thread.
constexpr int32_t kWorkSendFlowWritable = 11;
constexpr int32_t kWorkRecvFlowDelivery = 12;

/// Receives the events of flows. Every default does nothing (and a sink
/// that does not write answers false to onFlowWritable).
class FlowEventSink {
 public:
  virtual ~FlowEventSink() = default;
  /// A peer opened a flow; accept it with RecvFlow::accept before
  /// returning, or it is closed.
  virtual void onFlowOpened(RecvFlow* flow, void* userContext);
  /// A whole message: its first sequence number and its fragment count.
  virtual void onFlowMessage(RecvFlow* flow, void* userContext, const uint8_t* data, uint32_t length,
                             uint64_t sequence, uint32_t fragments);
  /// The flow has ended: complete (`sessionEnded` false) or with its
  /// session (true).
  virtual void onFlowClosed(RecvFlow* flow, void* userContext, bool sessionEnded);
  /// The flow takes more data; answer whether the sink wants to hear this
  /// again.
  virtual bool onFlowWritable(SendFlow* flow, void* userContext);
  /// The send flow has ended: the peer's exception code, or 0.
  virtual void onFlowFailed(SendFlow* flow, void* userContext, uint64_t reason);
  /// An initiator hello meant for another endpoint.
  virtual void onForeignIHello(ByteSpan discriminator, ByteSpan tag, const NetAddress& source, int32_t interfaceId);
  /// A responder hello or redirect whose tag no session knows.
  virtual void onUnmatchedHello(uint8_t chunkType, ByteSpan tagEcho, const NetAddress& source, int32_t interfaceId);
  virtual void onRecvFlowAddressChanged(RecvFlow* flow, void* userContext);
  virtual void onSendFlowAddressChanged(SendFlow* flow, void* userContext);
};

/// What flows ask of their session manager.
class FlowManager {
 public:
  /// The host clock in ms; every flow time is this clock.
  virtual uint32_t now() = 0;
  virtual FlowEventSink* defaultEventSink() = 0;
  virtual TimerScheduler& flowTimers() = 0;
  /// Queues a work item of `type` for `item`, which the manager keeps
  /// retained until the item has run; false when it cannot be queued.
  virtual bool postFlowWork(int32_t type, RefObject* item) = 0;
  /// The buffer receive flows join a fragmented message in.
  virtual ByteBuffer& scratchBuffer() = 0;
  /// The codec of flow signatures.
  virtual FlowMetadataCodec* metadataCodec() = 0;
  /// The event sink of group replication flows: the overlay manager's, null
  /// while there is none.
  virtual FlowEventSink* overlayEventSink() = 0;
  /// The flow no longer waits for a session.
  virtual void removeWaitingFlow(SendFlow* flow) = 0;

  // --- Sessions for flows that open them (borrowed results) ---
  /// A known session for the endpoint discriminator (no bytes: none) or,
  /// failing that, for the first of the addresses that has one.
  virtual FlowSession* findSession(ByteSpan discriminator, const NetAddress* const* addresses, uint32_t count) = 0;
  /// The session being opened towards the discriminator.
  virtual FlowSession* openingSession(ByteSpan discriminator) = 0;
  /// A session being opened whose destination matches the address.
  virtual FlowSession* findOpeningSessionTo(const NetAddress& address) = 0;
  /// A new session opened as initiator towards the discriminator (no bytes:
  /// none), or null.
  virtual FlowSession* openSession(ByteSpan discriminator) = 0;

 protected:
  ~FlowManager() = default;
};

/// What flows ask of the session they travel on.
class FlowSession {
 public:
  /// The session as a counted object (flows retain it).
  virtual RefObject* sessionObject() = 0;
  /// In the open state (3).
  virtual bool isOpen() const = 0;
  /// The session's state: -1 new, 1 opening, 2 keying, 3 open, 4 failed,
  /// 5 near-close, 6 far-close linger, 7 closed.
  virtual int32_t state() const = 0;
  /// While opening: one more address to try, `delayMs` after the start.
  virtual bool addCandidateAddress(const NetAddress& address, uint32_t delayMs) = 0;
  /// Whether the peer's certificate is consistent with the discriminator.
  virtual bool peerCertificateMatches(ByteSpan discriminator) const = 0;
  virtual void addUser() = 0;
  virtual void releaseUser() = 0;

  // --- Flows on the session ---
  /// Enters the send flow in the session's send flows: its flow ID, or -1.
  virtual int32_t bindSendFlow(SendFlow* flow) = 0;
  /// Removes the send-flow entry when it still holds this flow.
  virtual void unbindSendFlow(SendFlow* flow, int32_t flowId) = 0;
  /// Removes the receive-flow entry when it still holds this flow.
  virtual void removeRecvFlow(RecvFlow* flow, uint64_t flowId) = 0;
  /// The receive flow of the peer's flow ID, or null.
  virtual RecvFlow* findRecvFlow(uint64_t flowId) = 0;
  /// The send flow of this flow ID, or null.
  virtual SendFlow* findSendFlow(uint64_t flowId) = 0;
  /// Enters a new receive flow under its ID (retaining it); false when the
  /// table refuses it.
  virtual bool enterRecvFlow(RecvFlow* flow) = 0;

  // --- Sending ---
  /// Puts the flow on the transmit queue of its priority.
  virtual bool queueFlow(SendFlow* flow, int32_t priority) = 0;
  /// The packet being built while the session lets a flow transmit or
  /// acknowledge.
  virtual PacketBuffer& packet() = 0;
  /// Serial of the data packet being built.
  virtual uint64_t sendSerial() const = 0;
  /// Enters a written fragment in the in-flight list (false: refused).
  virtual bool assignInFlight(SendMessage* fragment) = 0;
  virtual void releaseInFlight(SendMessage* fragment) = 0;
  /// Time-critical data went into the packet being built.
  virtual void noteTimeCriticalSend() = 0;
  /// Sends one chunk alone through the session's out-of-band queue.
  virtual bool sendChunk(uint8_t type, ByteSpan payload) = 0;
  virtual void armRetransmitTimer() = 0;

  // --- Acknowledging ---
  /// An acknowledgement is due at once (not after the delay).
  virtual void setAckDue() = 0;
  /// The flow owes an acknowledgement.
  virtual void scheduleAck(RecvFlow* flow) = 0;

  // --- Values ---
  virtual uint32_t smoothedRtt() const = 0;
  virtual uint32_t rto() const = 0;
  virtual uint32_t effectiveRto() const = 0;
  /// Copies the session's current peer address.
  virtual bool peerAddress(NetAddress* address) const = 0;
  virtual void setPeerSilenceTimeout(uint32_t ms) = 0;
  /// Stores the interval and makes a running keep-alive timer due at once,
  /// so that the new interval takes effect.
  virtual void setKeepaliveInterval(uint32_t ms) = 0;
  /// The peer's identity (retained, for the caller to release), or null.
  virtual RefObject* peerIdentity() = 0;
  /// The 32-byte near or far nonce into `destination` (capacity bytes): the
  /// length copied, or with a null destination the length there is.
  virtual uint32_t copyNonce(bool nearNonce, uint8_t* destination, uint32_t capacity) = 0;

 protected:
  ~FlowSession() = default;
};

/// Bytes per second over a window, blended with the window before.
class RateMeter : public RefObject {
 public:
  explicit RateMeter(uint32_t now) : windowStart_(now) {}

  double rate(uint32_t now) const;
  void add(uint64_t bytes, uint32_t now);

  uint32_t window() const { return window_; }
  void setWindow(uint32_t ms) { window_ = ms ? ms : 1; }
  uint32_t windowStart() const { return windowStart_; }

 private:
  uint32_t window_ = 5000;
  uint32_t windowStart_;
  uint64_t bytesInWindow_ = 0;
  double previousRate_ = 0.0;
};

class Flow : public RefObject {
 public:
  FlowManager* manager() const { return manager_; }
  /// Null until bound.
  FlowSession* session() const { return session_; }

  uint64_t kind() const { return kind_; }
  void setKind(uint64_t kind) { kind_ = kind; }
  void* userContext() const { return userContext_; }
  void setUserContext(void* context) { userContext_ = context; }
  FlowEventSink* eventSink() const { return eventSink_; }
  /// Ignores null (false).
  bool setEventSink(FlowEventSink* sink);

  virtual bool isOpen() const { return false; }
  virtual void close() {}
  /// The ratio of the running window; 1.0 here.
  virtual double instantDeliveryRatio(uint32_t now) const;
  /// Tells the event sink that the session's peer address changed.
  virtual void notifyEventSink() = 0;

  double rate() const;
  double deliveryRatio() const;
  double deliveryRatioAt(uint32_t now) const;
  /// Counts bytes, delivered and lost messages in the delivery window.
  void accountDelivery(uint32_t bytes, uint32_t delivered, uint32_t lost, uint32_t now);
  void setRateWindow(uint32_t ms) { meter_.setWindow(ms); }
  uint64_t totalBytes() const { return totalBytes_; }

  // --- The bound session's values (0, false or null without one) ---
  /// The bound session's peer address as a socket address into
  /// `destination` (`length`: in the room, out the length); false without a
  /// session or when it does not fit.
  bool peerAddress(sockaddr* destination, uint32_t* length) const;
  RefObject* peerIdentity() const;
  uint32_t copyNearNonce(uint8_t* destination, uint32_t capacity) const;
  uint32_t copyFarNonce(uint8_t* destination, uint32_t capacity) const;
  void setPeerSilenceTimeout(uint32_t ms);
  void setKeepaliveInterval(uint32_t ms);
  uint32_t sessionSrtt() const;
  uint32_t sessionRto() const;

 protected:
  explicit Flow(FlowManager* manager);
  /// Releases the session.
  ~Flow() override;

  /// Binds and retains the session (the one before is released).
  void setSession(FlowSession* session);
  /// Whether the running window has counted a delivery.
  bool deliveredInWindow() const { return delivered_ != 0; }

 private:
  FlowManager* manager_;
  FlowSession* session_ = nullptr;
  uint64_t kind_ = 0;
  void* userContext_ = nullptr;
  FlowEventSink* eventSink_;
  RateMeter meter_;
  uint64_t delivered_ = 0;
  uint64_t lost_ = 0;
  double previousDeliveryRatio_ = 1.0;
  uint64_t totalBytes_ = 0;
};

}  // namespace qz::net::rtmfp
