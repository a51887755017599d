#pragma once
// The receiving end of a flow a peer opened on a session: fragments joined
// into messages and delivered in order (mode 0), as each completes (mode 1)
// or held (mode 2); the cumulative acknowledgement and the numbers received
// above it, moved on by the sender's forward sequence number; the
// acknowledgement with the free-buffer advertisement; and the rejection of
// unwanted flows with Flow Exception Reports.

#include <cstdint>

#include "net/rtmfp/Flow.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RangeSet.h"

namespace qz::net::rtmfp {

class CallbackTimer;

/// One received fragment, kept until its message is delivered or dropped.
class RecvFragment : public RefObject {
 public:
  static constexpr uint8_t kFinal = 0x01;
  static constexpr uint8_t kBegins = 0x02;
  static constexpr uint8_t kEnds = 0x04;
  static constexpr uint8_t kCompleteSpan = 0x08;
  static constexpr uint8_t kAbandoned = 0x10;

  RecvFragment(uint64_t sequence, uint8_t chunkFlags);

  uint64_t sequence() const { return sequence_; }
  uint8_t flags() const { return flags_; }
  ByteBuffer& payload() { return payload_; }

 private:
  friend class RecvFlow;

  ByteBuffer payload_;
  uint64_t sequence_;
  int32_t handle_ = -1;  ///< In the fragment map.
  int32_t first_ = -1;   ///< First fragment of the span (handle).
  int32_t last_ = -1;    ///< Last fragment of the span (on the first).
  uint32_t dataLength_ = 0;  ///< On the first: the span's total.
  uint8_t flags_;
};

class RecvFlow : public Flow, public SyncableFlow {
 public:
  static constexpr uint8_t kAccepted = 0x01;
  static constexpr uint8_t kClosedHere = 0x02;
  static constexpr uint8_t kFinalKnown = 0x04;
  static constexpr uint8_t kComplete = 0x08;
  static constexpr uint8_t kAwaitingAcceptance = 0x10;
  static constexpr uint8_t kDataAfterClose = 0x20;
  static constexpr uint8_t kOwnsMetadata = 0x40;

  /// How long a complete flow stays in its session.
  static constexpr int32_t kCompleteLingerMs = 120000;

  /// A flow the peer opened with `flowId`, retaining the session and the
  /// associated send flow. With `metadataAccepted` the flow holds the
  /// metadata's reference and gives it back through `codec` when it goes.
  RecvFlow(FlowManager* manager, FlowSession* session, uint64_t flowId, SendFlow* associated,
           FlowMetadata* metadata, FlowMetadataCodec* codec, bool metadataAccepted);
  ~RecvFlow() override;

  // --- Flow ---
  bool isOpen() const override { return flags_ & kAccepted; }
  /// Rejects the flow from here on: acknowledgements carry an exception
  /// report, and one is repeated while data keeps coming.
  void close() override;
  void notifyEventSink() override;

  /// Accepts a flow awaiting acceptance; whether it was awaiting.
  bool accept(uint32_t bufferCapacity, FlowEventSink* sink, int32_t receiveMode);

  // --- SyncableFlow ---
  RefObject* flowObject() override { return this; }
  int32_t receiveMode() const override { return mode_; }
  /// Only an accepted flow takes a mode; a change redelivers later.
  bool setReceiveMode(int32_t mode) override;

  FlowMetadata* metadata() const { return metadata_; }
  /// The associated send flow while it is open, else null.
  SendFlow* associatedSendFlow() const;

  // --- What the session calls ---
  /// A User Data or Next User Data chunk that reached the open session: a
  /// new flow ID makes a receive flow (offered to its sink when its
  /// signature reads, rejected otherwise), then the fragment goes to the
  /// flow, which then owes an acknowledgement. False when the chunk is
  /// refused (the rest of the packet is ignored).
  static bool deliverUserData(FlowManager* manager, FlowSession* session, const UserDataChunk& chunk, uint32_t now);
  /// A User Data fragment. False when it lies beyond the final fragment;
  /// true when the flow owes an acknowledgement for it.
  bool onData(const uint8_t* data, uint32_t length, uint8_t chunkFlags, uint64_t sequence, uint64_t forwardSequence,
              uint32_t now);
  /// Writes the acknowledgement (after an exception report when rejected)
  /// into the session's packet; false when it did not fit.
  bool writeAck();
  /// A work item of kWorkRecvFlowDelivery runs.
  void runDeliveryWork();
  /// The session goes: an open flow closes and its sink hears of it.
  void onSessionClosed();

  // --- Values ---
  uint64_t flowId() const { return flowId_; }
  uint64_t cumulativeAck() const { return cumulativeAck_; }
  uint64_t finalSequence() const { return finalSequence_; }
  const RangeSet& receivedSet() const { return received_; }
  uint8_t flags() const { return flags_; }
  uint32_t bufferCapacity() const { return capacity_; }
  /// Payload bytes held for reassembly or delivery.
  int32_t bufferedBytes() const { return fragments_.totalSize(); }
  int32_t bufferedFragments() const { return fragments_.count(); }
  /// Blocks advertised by the last acknowledgement written.
  uint32_t lastAdvertisedBlocks() const { return lastAdvertised_; }
  /// What the next acknowledgement advertises.
  uint32_t bufferBlocksToAdvertise() const;
  bool isComplete() const { return flags_ & kComplete; }

 private:
  static void onCompleteTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onReportTimer(CallbackTimer* timer, uint32_t now, RefObject* target);

  RecvFragment* fragmentAt(int32_t handle) const { return static_cast<RecvFragment*>(fragments_.itemAt(handle)); }
  /// Stores the fragment in sequence order and joins it with its
  /// neighbours' spans; its handle, or -1.
  int32_t store(const uint8_t* data, uint32_t length, uint8_t chunkFlags, uint64_t sequence);
  void joinSpans(RecvFragment* first, RecvFragment* second);
  void removeSpan(RecvFragment* first);
  /// Delivers or drops the span starting at `first`: false when it has to
  /// wait.
  bool tryDeliver(RecvFragment* first, bool anyPosition);
  void deliver(int32_t newHandle);
  bool writeExceptionReport();

  FlowMetadata* metadata_;
  FlowMetadataCodec* codec_;
  uint64_t flowId_;
  uint64_t cumulativeAck_ = 0;
  uint64_t finalSequence_ = 0;
  RangeSet received_;
  SizedList fragments_;
  uint32_t capacity_ = 0;
  uint32_t lastAdvertised_ = 0;
  uint32_t exceptionCode_ = 0;
  int32_t mode_ = kReceiveInOrder;
  SendFlow* associated_;  ///< Retained.
  CallbackTimer* completeTimer_ = nullptr;
  CallbackTimer* reportTimer_ = nullptr;
  uint8_t flags_;
  /// Holds a use of the session until complete.
  bool holdsUse_ = false;
};

}  // namespace qz::net::rtmfp
