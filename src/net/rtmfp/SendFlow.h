#pragma once
// The sending end of a flow: an ordered sequence of messages to one peer,
// cut into fragments that fit a packet and kept until the peer acknowledges
// them. Lost fragments come back from the session for retransmission,
// fragments past their message's deadline are abandoned (the peer learns the
// new forward sequence number from a marker), the peer's advertised receive
// buffer limits what is in flight (a zero window is probed with back-off),
// and closing sends a final fragment.

#include <cstdint>

#include "net/rtmfp/Flow.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/ObjectList.h"

namespace qz::net::rtmfp {

class CallbackTimer;

/// Time limits of one message, shared by its fragments.
class MessageDeadline : public RefObject {
 public:
  /// No limit of that kind.
  static constexpr int32_t kNoLimit = -2;

  MessageDeadline() = default;
  /// Limits in ms: the unsent one from when the message was written, the
  /// sent one from its first transmission.
  MessageDeadline(int32_t unsentLimit, int32_t sentLimit)
      : unsentLimit_(unsentLimit), sentLimit_(sentLimit), limited_(true) {}

  bool hasLimits() const { return limited_; }
  bool isAbandoned() const { return abandoned_; }
  void abandon() { abandoned_ = true; }
  int32_t unsentLimit() const { return unsentLimit_; }
  int32_t sentLimit() const { return sentLimit_; }

 private:
  int32_t unsentLimit_ = kNoLimit;
  int32_t sentLimit_ = kNoLimit;
  bool limited_ = false;
  bool abandoned_ = false;
};

/// One fragment of a message.
class SendMessage : public RefObject {
 public:
  SendMessage(SendFlow* flow, uint64_t sequence, uint8_t fragmentFlags, MessageDeadline* deadline, uint32_t queuedAt);
  ~SendMessage() override;

  SendFlow* flow() const { return flow_; }
  uint64_t sequence() const { return sequence_; }
  ByteBuffer& payload() { return payload_; }
  const ByteBuffer& payload() const { return payload_; }
  uint8_t fragmentFlags() const { return flags_; }
  /// Whether abandoned: then written without data.
  bool isAbandoned() const { return flags_ & kUserDataAbandoned; }
  MessageDeadline* deadline() const { return deadline_; }
  uint32_t queuedAt() const { return queuedAt_; }
  uint32_t firstSentAt() const { return firstSentAt_; }
  /// Session send serial of the last transmission, 0 until sent.
  uint64_t sendSerial() const { return sendSerial_; }
  uint32_t transmissions() const { return transmissions_; }
  uint32_t nackCount() const { return nackCount_; }
  /// Counts a negative acknowledgement; the new count.
  uint32_t addNack() { return ++nackCount_; }
  /// Payload bytes of the last chunk that carried it, and its data bytes.
  uint32_t chunkLength() const { return chunkLength_; }
  uint32_t dataLength() const { return dataLength_; }
  /// The session's in-flight list handle, -1 when not in flight.
  int32_t inFlightHandle() const { return inFlight_; }
  void setInFlightHandle(int32_t handle) { inFlight_ = handle; }
  bool isInFlight() const { return inFlight_ >= 0; }

 private:
  friend class SendFlow;

  ByteBuffer payload_;
  uint64_t sequence_;
  SendFlow* flow_;  ///< Not retained: the flow holds its fragments.
  uint64_t sendSerial_ = 0;
  uint32_t nackCount_ = 0;
  uint32_t transmissions_ = 0;
  uint32_t chunkLength_ = 0;
  uint32_t dataLength_ = 0;
  int32_t inFlight_ = -1;
  int32_t queueHandle_ = -1;
  MessageDeadline* deadline_;  ///< Retained.
  uint32_t queuedAt_;
  uint32_t firstSentAt_ = 0;
  uint8_t flags_;
};

class SendFlow : public Flow {
 public:
  /// Flags of the flow.
  static constexpr uint8_t kOpen = 0x01;
  static constexpr uint8_t kHandedOut = 0x02;
  static constexpr uint8_t kFinalAckHandled = 0x04;
  static constexpr uint8_t kExceptionReceived = 0x08;
  static constexpr uint8_t kWantsWritable = 0x10;
  static constexpr uint8_t kWritablePosted = 0x20;

  /// Fragment payload without options, and the most with options (less
  /// their length).
  static constexpr uint32_t kFragmentSize = 1164;
  static constexpr uint32_t kFragmentSizeWithOptions = 1163;
  /// The peer's window until its first acknowledgement.
  static constexpr uint64_t kInitialPeerWindow = 65536;
  /// How long a closed flow's ID stays taken after the final acknowledgement.
  static constexpr int32_t kFinalLingerMs = 130000;

  /// A flow opening towards `discriminator` (null data: none) with its
  /// event sink (null: the manager's).
  SendFlow(FlowManager* manager, FlowEventSink* sink, ByteSpan discriminator, int32_t bufferLimit, int32_t priority);
  ~SendFlow() override;

  // --- Flow ---
  bool isOpen() const override { return flags_ & kOpen; }
  void close() override;
  double instantDeliveryRatio(uint32_t now) const override;
  void notifyEventSink() override;

  // --- Options of the first fragments ---
  /// Adds one User Data option while nothing has been written: the flow's
  /// metadata (type 0, at most 512 bytes) or its return association (0x0a,
  /// a VLU); false for others and once a message is written.
  bool addOption(uint64_t type, const uint8_t* value, uint32_t length);
  /// Associates the flow with a receive flow of the same open session when
  /// nothing has been written yet: the peer's flow ID goes in option 0x0a.
  bool setReturnAssociation(const RecvFlow* flow);
  /// Encoded bytes of the options held (0 once dropped).
  uint32_t optionsLength() const;

  // --- Writing ---
  /// Queues a message, cut in fragments; `deadline` points to the two
  /// limits (unsent, sent) in ms or is null for none. False when the flow
  /// is closed or unbound, the session is not open, or data is null with a
  /// non-zero length.
  bool write(const uint8_t* data, uint32_t length, const int32_t* deadline);
  /// Bound to an open session, open, and less queued than the buffer limit.
  bool isWritable() const;
  /// Asks for onFlowWritable whenever the flow can take more.
  void requestWritable();
  /// Marks abandoned every message written more than `ageMs` ago, oldest
  /// first, stopping at the first younger one (0 or less: all).
  void abandonOlderThan(int32_t ageMs);
  /// Sets kHandedOut and returns the flow while open, else null.
  SendFlow* markHandedOut();
  /// Closes an open flow, telling the sink (reason 0) when handed out.
  void fail();

  // --- What the session calls ---
  /// Finds or opens sessions towards the flow's discriminator or the
  /// addresses (the first tried after `firstDelayMs`, each further one
  /// `delayStepMs` later); binds a known session at once. False when the
  /// flow is bound or closed, or nothing could be opened.
  bool startOpening(const NetAddress* const* addresses, uint32_t count, uint32_t firstDelayMs, uint32_t delayStepMs);
  /// A session (and its alternative, or null) newly opened or answering,
  /// found under `discriminator` from `address` (null: none).
  void onSessionOffered(FlowSession* session, FlowSession* alternative, ByteSpan discriminator,
                        const NetAddress* address);
  /// A session opened for the flow ended without opening; the last one
  /// fails the flow.
  void onSessionEnded(FlowSession* session);
  /// Sessions being opened for the flow.
  uint32_t pendingSessions() const { return uint32_t(pending_.count()); }
  bool isPending(const FlowSession* session) const;
  /// Binds the flow to a session: its ID, a use of the session. False (and
  /// the flow fails) when the session gives no ID.
  bool bindSession(FlowSession* session);
  /// Writes fragments into the session's packet: 0 nothing to send, 1 the
  /// packet had no room, 2 something was written.
  int transmit(uint32_t now);
  /// An acknowledgement chunk (0x50 or 0x51) for this flow: the peer's free
  /// buffer in bytes, its cumulative acknowledgement and the bitmap or range
  /// pairs after it. The highest send serial among the acknowledged
  /// fragments goes to `highestSerial` (left alone when none). False when
  /// the cumulative acknowledgement is not below the next sequence number,
  /// or the ranges are malformed.
  bool onAck(uint8_t chunkType, uint64_t peerWindow, uint64_t cumulativeAck, ByteSpan rest,
             uint64_t* highestSerial);
  /// The peer's Flow Exception Report; only the first counts.
  void onException(uint64_t code);
  /// The session took the fragment out of its in-flight list as lost.
  void onFragmentLost(SendMessage* fragment);
  /// The session goes: the flow leaves it and fails.
  void onSessionClosed();
  /// A work item of kWorkSendFlowWritable runs.
  void runWritableWork();
  /// Puts the flow on its session's queue when it may send.
  void schedule();

  // --- Values ---
  int32_t flowId() const { return flowId_; }
  int32_t priority() const { return priority_; }
  uint8_t flags() const { return flags_; }
  uint64_t nextSequence() const { return nextSequence_; }
  uint64_t forwardSequence() const { return fsn_; }
  uint64_t peerWindow() const { return peerWindow_; }
  uint64_t bytesInFlight() const { return bytesInFlight_; }
  /// Payload bytes queued and not yet acknowledged.
  int32_t queuedBytes() const { return queue_.totalSize(); }
  int32_t queuedFragments() const { return queue_.count(); }
  /// Oldest queued fragment first: for (h = next(0); h > 0; h = next(h)).
  const SizedList& queue() const { return queue_; }
  uint32_t probeInterval() const { return probeInterval_; }
  bool isProbing() const { return probeTimer_ != nullptr; }
  const ByteBuffer& discriminator() const { return discriminator_; }

 private:
  static void onProbeTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onFinalTimer(CallbackTimer* timer, uint32_t now, RefObject* target);

  uint32_t fragmentSize() const;
  bool deadlinePassed(SendMessage* fragment, uint32_t now);
  void markAbandoned(SendMessage* fragment, uint32_t now);
  bool writeFragment(SendMessage* fragment, uint32_t now, bool asNext, bool firstInPacket);
  /// Removes an acknowledged fragment; its data bytes and serial counted.
  void removeAcked(int32_t handle, uint64_t* bytes, uint32_t* count, uint64_t* highest);
  void checkFinalAck();
  void postWritable();
  void stopProbe();
  void leaveSession();
  void releaseFragmentsInFlight();
  void addPending(FlowSession* session);
  /// Gives back the use of every pending session but `keep`.
  void releasePending(FlowSession* keep);
  int32_t pendingHandle(const FlowSession* session) const;
  bool wasTried(const NetAddress& address) const;

  int32_t flowId_ = -1;
  ByteBuffer discriminator_;
  /// Sessions being opened for the flow, each holding one use.
  ObjectList pending_;
  /// Addresses already used to open sessions (without a discriminator).
  ObjectList tried_;
  /// Held options (dropped at the first acknowledgement).
  ByteBuffer metadata_;
  bool hasMetadata_ = false;
  uint64_t returnFlow_ = 0;
  bool hasReturnFlow_ = false;
  CallbackTimer* probeTimer_ = nullptr;
  CallbackTimer* finalTimer_ = nullptr;
  uint32_t probeInterval_ = 1000;
  int32_t bufferLimit_;
  uint64_t peerWindow_ = kInitialPeerWindow;
  uint64_t bytesInFlight_ = 0;
  int32_t priority_;
  uint64_t nextSequence_ = 1;
  uint64_t fsn_ = 0;
  SizedList queue_;
  uint8_t flags_ = kOpen;
  /// Holds a use of the bound session.
  bool holdsUse_ = false;
};

}  // namespace qz::net::rtmfp
