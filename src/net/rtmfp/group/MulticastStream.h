#pragma once
// A NetStream published into a group or played from it: a sliding window of
// numbered fragments that the members pass to each other. The stream learns
// from every neighbour which fragments it holds, tells the neighbours what it
// holds and which residues (number mod 8) it wants pushed, fetches missing
// fragments from a neighbour that has them, pushes new ones to neighbours
// that asked, drops what has left the window and counts what it sent and
// received. Per neighbour it keeps a MulticastNeighbor (four flows, what the
// peer holds and wants), per fragment a MulticastFragment (contents, holders,
// the state of a fetch).
//
// Everything the stream needs of its overlay (the clock, timers, random
// values, the ring, the delegate, the flows of a neighbour) goes through
// MulticastHost, so that streams can be wired to each other without a
// network. MulticastOverlayHost.cpp is the host of a real overlay.

#include <cstdint>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/SortedSet.h"

namespace qz::net::rtmfp {

class CallbackTimer;
class Flow;
class FlowEventSink;
class GroupOverlay;
class MulticastFragment;
class MulticastNeighbor;
class MulticastStream;
class RecvFlow;
class SendFlow;
class TimerScheduler;

/// The four flows of a neighbour, for the rate sums.
enum class MulticastFlowRole : uint8_t { kControlOut, kControlIn, kDataOut, kDataIn };

/// What a multicast stream asks of the overlay it belongs to. All calls are
/// made on the network thread. "Group neighbours" are opaque counted
/// objects to the stream (the overlay's GroupNeighbor).
class MulticastHost {
 public:
  virtual ~MulticastHost() = default;
  virtual uint32_t now() = 0;
  virtual TimerScheduler* timers() = 0;
  virtual uint64_t random() = 0;
  /// Appends the connected group neighbours (retained by the list).
  virtual void collectNeighbors(ObjectList* out) = 0;
  /// The stream closed: it leaves the overlay's directory.
  virtual void streamClosed(MulticastStream* stream) = 0;
  /// A descriptor object decoded from announcement bytes, or null.
  virtual void* importDescriptor(const uint8_t* bytes, uint32_t length) = 0;
  virtual void releaseDescriptor(void* descriptor) = 0;

  // --- Stream events (the overlay delegate's) ---
  virtual void onStreamMessage(MulticastStream* stream, void* context, const uint8_t* bytes, uint32_t length,
                               uint64_t firstFragment, uint32_t fragmentCount) = 0;
  virtual void onStreamStateChanged(MulticastStream* stream, void* context, int32_t value) = 0;
  virtual void onFragmentReceived(MulticastStream* stream, void* context, uint64_t number) = 0;
  virtual void onFragmentMissing(MulticastStream* stream, void* context, uint64_t number) = 0;

  // --- The flows of one neighbour ---
  /// Opens the control send flow (unless open); the stream then writes its
  /// announcement on it.
  virtual bool openControl(MulticastNeighbor* neighbor) = 0;
  virtual bool hasControlOut(const MulticastNeighbor* neighbor) = 0;
  virtual bool hasControlIn(const MulticastNeighbor* neighbor) = 0;
  /// `deadline`: {unsent, sent} limits in ms, or null for none.
  virtual bool writeControl(MulticastNeighbor* neighbor, const uint8_t* bytes, uint32_t length,
                            const int32_t* deadline) = 0;
  /// Opens the data send flow on the control receive flow's session when
  /// missing, then writes.
  virtual bool writeData(MulticastNeighbor* neighbor, const uint8_t* bytes, uint32_t length,
                         const int32_t* deadline) = 0;
  /// The control send flow's smoothed RTT and RTO (0 without one).
  virtual uint32_t controlRtt(const MulticastNeighbor* neighbor) = 0;
  virtual uint32_t controlRto(const MulticastNeighbor* neighbor) = 0;
  virtual double flowRate(const MulticastNeighbor* neighbor, MulticastFlowRole role) = 0;
  virtual void closeFlows(MulticastNeighbor* neighbor) = 0;
};

/// One fragment of the window.
class MulticastFragment : public RefObject {
 public:
  /// Retains the stream; first heard now.
  MulticastFragment(MulticastStream* stream, uint64_t number);
  ~MulticastFragment() override;
  MulticastFragment(const MulticastFragment&) = delete;
  MulticastFragment& operator=(const MulticastFragment&) = delete;

  /// Takes the contents (the first ones stay); whether they were new.
  bool receive(MulticastNeighbor* neighbor, uint32_t flags, uint64_t extra, const uint8_t* bytes, uint32_t length);
  /// False while a fetch is outstanding; else a one-shot timer of `delay`.
  bool startFetch(uint32_t delay, MulticastNeighbor* neighbor);
  /// Cancels the fetch timer and drops the request.
  void cancelFetch();
  /// Makes an outstanding fetch time out at once.
  void expediteFetch(uint32_t now);
  /// Drops the stream's reference and every holder (the stream trims it).
  void detach();

  uint64_t number() const { return number_; }
  uint32_t flags() const { return flags_; }
  uint64_t extra() const { return extra_; }
  bool hasContents() const { return contents_ != nullptr; }
  const ByteBuffer* contents() const { return contents_; }
  uint32_t length() const { return contents_ ? contents_->length() : 0; }
  uint32_t firstHeard() const { return firstHeard_; }
  MulticastNeighbor* requestedFrom() const { return requestedFrom_; }
  bool wasRequestedFrom(const MulticastNeighbor* neighbor) const;
  bool isHeldBy(const MulticastNeighbor* neighbor) const;
  int32_t holderCount() const { return holders_.count(); }
  void addHolder(MulticastNeighbor* neighbor);
  void removeHolder(MulticastNeighbor* neighbor);
  bool isTried() const { return tried_; }
  void setTried() { tried_ = true; }
  int32_t listHandle() const { return listHandle_; }
  void setListHandle(int32_t handle) { listHandle_ = handle; }

 private:
  static void onFetchTimeout(CallbackTimer* timer, uint32_t now, RefObject* target);

  MulticastStream* stream_;  ///< Retained until detached.
  int32_t listHandle_ = -1;
  uint32_t flags_ = 0;
  uint64_t number_;
  uint64_t extra_ = 0;
  ByteBuffer* contents_ = nullptr;  ///< Owned.
  UniqueSortedSet holders_;          ///< MulticastNeighbors, retained.
  uint32_t firstHeard_;
  MulticastNeighbor* requestedFrom_ = nullptr;  ///< Retained.
  CallbackTimer* fetchTimer_ = nullptr;         ///< Retained.
  UniqueSortedSet requestedSet_;                ///< MulticastNeighbors, retained.
  bool tried_ = false;
};

/// One group neighbour as a stream sees it.
class MulticastNeighbor : public RefObject {
 public:
  /// Retains both.
  MulticastNeighbor(MulticastStream* stream, RefObject* groupNeighbor);
  ~MulticastNeighbor() override;
  MulticastNeighbor(const MulticastNeighbor&) = delete;
  MulticastNeighbor& operator=(const MulticastNeighbor&) = delete;

  /// Opens the control send flow and writes the announcement first.
  bool openControl();
  /// The peer's control flow (kind 336 from now on); a second one is closed.
  void attachControlIn(RecvFlow* flow);
  /// The peer's data flow, accepted in receive mode 1.
  void attachDataIn(RecvFlow* flow);

  /// A message on the peer's control flow (after its announcement).
  void onControlMessage(const uint8_t* bytes, uint32_t length);
  /// A message on the peer's data flow; the stream's result (-1 refused).
  int32_t onDataMessage(const uint8_t* bytes, uint32_t length);

  bool sendAvailability(const RangeSet& set, uint64_t count);
  bool sendFragment(MulticastFragment* fragment);
  bool requestFragment(MulticastFragment* fragment, uint32_t lifetime);
  bool askPush(uint32_t residue);
  bool stopPush(uint64_t number);
  bool wantsPush(uint64_t number) const;
  uint32_t rttEstimate() const;
  void clearPeerPushMask() { peerPushMask_.resize(0); }
  /// Once: closes the flows and leaves the stream.
  void close();

  MulticastStream* stream() const { return stream_; }
  RefObject* groupNeighbor() const { return groupNeighbor_; }
  bool isClosed() const { return closed_; }
  const BitVector& peerPushMask() const { return peerPushMask_; }
  const BitVector& ourPushMask() const { return ourPushMask_; }
  uint64_t peerWindowBase() const { return peerWindowBase_; }
  const RangeSet& peerHas() const { return peerHas_; }
  uint64_t lastAvailabilitySent() const { return lastAvailabilitySent_; }

  // --- The flows, for the overlay's host ---
  SendFlow* controlOut() const { return controlOut_; }
  RecvFlow* controlIn() const { return controlIn_; }
  SendFlow* dataOut() const { return dataOut_; }
  RecvFlow* dataIn() const { return dataIn_; }
  /// Each retains the new flow and releases the old one.
  void setControlOut(SendFlow* flow);
  void setDataOut(SendFlow* flow);
  /// Closes and releases the four flows.
  void closeAllFlows();

 private:
  bool writeMask();

  MulticastStream* stream_;   ///< Retained.
  RefObject* groupNeighbor_;  ///< Retained.
  SendFlow* controlOut_ = nullptr;
  RecvFlow* controlIn_ = nullptr;
  SendFlow* dataOut_ = nullptr;
  RecvFlow* dataIn_ = nullptr;
  BitVector peerPushMask_;
  BitVector ourPushMask_{8};
  uint64_t peerWindowBase_ = 0;
  RangeSet peerHas_;
  uint64_t lastAvailabilitySent_ = 0;
  bool closed_ = false;
};

class MulticastStream : public RefObject {
 public:
  static constexpr uint32_t kPushRequestPeriodMs = 1950;
  static constexpr uint32_t kIdleCloseMs = 900000;
  static constexpr uint32_t kFetchLifetimeMs = 1000;
  static constexpr uint32_t kNoRttEstimate = 131072;
  static constexpr uint64_t kStoredFragmentLimit = 32768;

  // --- Settings: each returns whether the stream is closed ---
  /// A time span as the stream keeps it: at most 2^30 ms (times compare as
  /// wrapping 32-bit values); a window is also at least the minimum.
  static uint32_t clampedSpanMs(uint32_t ms);
  static uint32_t clampedWindowMs(uint32_t ms);
  bool setWindowDuration(uint32_t ms);
  bool setRelayMargin(uint32_t ms);
  bool setInactivityTimeout(uint32_t ms);
  bool setAvailabilityPeriod(uint32_t ms);
  bool setFetchPeriod(uint32_t ms);
  bool setPushNeighborLimit(uint32_t count);
  bool setAvailabilitySendToAll(bool on);
  bool setSourceFetchMargin(uint32_t ms);
  uint32_t windowDuration() const { return windowDuration_; }
  uint32_t relayMargin() const { return relayMargin_; }
  uint32_t inactivityTimeout() const { return inactivityTimeout_; }
  uint32_t availabilityPeriod() const { return availabilityPeriod_; }
  uint32_t fetchPeriod() const { return fetchPeriod_; }
  uint32_t pushNeighborLimit() const { return pushNeighborLimit_; }
  bool availabilitySendToAll() const { return availabilitySendToAll_; }
  uint32_t sourceFetchMargin() const { return sourceFetchMargin_; }

  void setContext(void* context) { context_ = context; }
  void* context() const { return context_; }
  GroupOverlay* overlay() const { return overlay_; }
  MulticastHost* host() const { return host_; }
  bool hasSource() const { return hasSource_; }
  void setHasSource(bool on) { hasSource_ = on; }
  bool isClosed() const { return closed_; }
  bool isPublisher() const { return isPublisher_; }
  const ByteBuffer& key() const { return key_; }
  uint32_t flowRateWindow() const { return flowRateWindow_; }

  // --- Virtual operations ---
  virtual bool isActive() const { return false; }
  /// What the group handle sees of the stream.
  virtual void* handle() { return nullptr; }
  virtual void onAvailability(MulticastNeighbor* neighbor, const RangeSet& numbers);
  /// The derived class delivers contiguous fragments from nextExpected.
  virtual void deliver(MulticastFragment* fragment) { (void)fragment; }

  // --- Life and neighbours ---
  void startPushRequests();
  void startIdleClose();
  /// Arms the availability timer unless it runs.
  void armAvailability();
  void close();
  void closeNeighbors();
  void startNeighbors();
  void onNeighborConnected(RefObject* groupNeighbor);
  void onNeighborGone(RefObject* groupNeighbor);
  /// Borrowed, or null.
  MulticastNeighbor* neighborFor(RefObject* groupNeighbor, bool create);
  void removeNeighbor(MulticastNeighbor* neighbor, RefObject* groupNeighbor);
  int32_t neighborCount() const { return neighbors_.count(); }

  // --- Fragments ---
  /// Borrowed, or null.
  MulticastFragment* fragment(uint64_t number, bool create);
  int32_t onDataMessage(MulticastNeighbor* neighbor, const uint8_t* bytes, uint32_t length);
  /// -1 refused, 1 duplicate, 0 new.
  int32_t onFragment(MulticastNeighbor* neighbor, uint32_t flags, uint64_t number, uint64_t extra,
                     const uint8_t* bytes, uint32_t length);
  /// The announcement (built on the first call), or null.
  const ByteBuffer* buildAnnouncement();
  void advanceTo(uint64_t n);
  void trimBelow(uint64_t n);
  const RangeSet& haveFragments() const { return haveFragments_; }
  int32_t fragmentCount() const { return fragments_.count(); }
  uint64_t windowBase() const { return windowBase_; }
  uint64_t nextExpected() const { return nextExpected_; }
  uint64_t highestSeen() const { return highestSeen_; }
  uint64_t receivedCount() const { return receivedCount_; }
  uint32_t duplicates() const { return duplicates_; }
  uint32_t pushResidue() const { return pushResidue_; }
  bool pushMaskDirty() const { return pushMaskDirty_; }

  // --- What neighbours and fragments report ---
  void onFetchAnswered(MulticastNeighbor* neighbor);
  void onFetchTimedOut(MulticastFragment* fragment, MulticastNeighbor* neighbor);
  void countPushedToPeers(uint32_t bytes) { pushedToPeersBytes_ += bytes, pushedToPeersFragments_ += 1; }
  void countRequestedByPeers(uint32_t bytes) { requestedByPeersBytes_ += bytes, requestedByPeersFragments_ += 1; }
  void countPushedFromPeers(uint32_t bytes) { pushedFromPeersBytes_ += bytes, pushedFromPeersFragments_ += 1; }
  void countRequestedFromPeers(uint32_t bytes) {
    requestedFromPeersBytes_ += bytes, requestedFromPeersFragments_ += 1;
  }

  // --- Statistics ---
  double sendDataRate() const;
  double sendControlRate() const;
  double receiveDataRate() const;
  double receiveControlRate() const;
  uint64_t pushedToPeersBytes() const { return pushedToPeersBytes_; }
  uint64_t pushedToPeersFragments() const { return pushedToPeersFragments_; }
  uint64_t requestedByPeersBytes() const { return requestedByPeersBytes_; }
  uint64_t requestedByPeersFragments() const { return requestedByPeersFragments_; }
  uint64_t pushedFromPeersBytes() const { return pushedFromPeersBytes_; }
  uint64_t pushedFromPeersFragments() const { return pushedFromPeersFragments_; }
  uint64_t requestedFromPeersBytes() const { return requestedFromPeersBytes_; }
  uint64_t requestedFromPeersFragments() const { return requestedFromPeersFragments_; }

  // --- Timer passes (public so that tests can run them) ---
  void runFetchPass();
  void runAvailabilityPass();
  void runPushRequestPass();
  void runWindowPass();
  void runRelayPass();

 protected:
  /// With a host of the caller's (not owned) and the overlay (retained, may
  /// be null when the host stands in for it).
  MulticastStream(MulticastHost* host, GroupOverlay* overlay, bool ownsHost);
  ~MulticastStream() override;
  MulticastStream(const MulticastStream&) = delete;
  MulticastStream& operator=(const MulticastStream&) = delete;

  /// Adds or moves a timer of the stream (retaining it) to fire after `delay`.
  void armTimer(CallbackTimer*& slot, void (*fn)(CallbackTimer*, uint32_t, RefObject*), uint32_t delay,
                uint32_t interval);
  /// Makes a timer that exists due at once.
  void makeDue(CallbackTimer* timer);
  static void cancelTimer(CallbackTimer*& slot);
  /// Fetches the fragment from a neighbour that holds it, or gives up.
  void fetch(MulticastFragment* fragment, uint32_t now);
  bool setKey(const uint8_t* bytes, uint32_t length);
  /// The announcement becomes these bytes (a subscriber's, as read).
  bool adoptAnnouncement(const uint8_t* bytes, uint32_t length);

  ByteBuffer announcement_;
  bool isPublisher_ = false;
  bool hasSource_ = false;
  bool closed_ = false;
  CallbackTimer* inactivityTimer_ = nullptr;  ///< Retained; the subscriber's.
  CallbackTimer* keepaliveTimer_ = nullptr;   ///< Retained; the publisher's.
  uint32_t windowDuration_ = 8000;
  uint32_t relayMargin_ = 2000;
  uint32_t inactivityTimeout_ = 120000;
  uint32_t availabilityPeriod_ = 100;
  uint32_t fetchPeriod_ = 2500;
  uint32_t pushNeighborLimit_ = 0;
  bool availabilitySendToAll_ = false;
  uint32_t sourceFetchMargin_ = 0;
  uint64_t nextExpected_ = 1;

 private:
  static void onIdleCloseTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onWindowTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onRelayTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onFetchTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onAvailabilityTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onPushRequestTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  void push(MulticastFragment* fragment);
  void removeFragment(MulticastFragment* fragment);
  double sumRates(MulticastFlowRole role) const;

  MulticastHost* host_;
  bool ownsHost_;
  GroupOverlay* overlay_;  ///< Retained (RefObject), or null.
  void* context_ = nullptr;
  ByteBuffer key_;
  SortedMap neighbors_;  ///< Group neighbour -> MulticastNeighbor.
  ObjectList pushTargets_;
  ObjectList pushRequestOrder_;
  ObjectList fetchOrder_;
  ObjectList availabilityOrder_;
  uint32_t flowRateWindow_ = 5000;
  ObjectList fragments_;  ///< Ascending numbers.
  int32_t lastInsert_ = -1;  ///< Handle of the last fragment inserted (a hint only).
  IntMap fragmentsByNumber_;
  RangeSet haveFragments_;
  uint64_t windowBase_ = 0;
  uint64_t highestSeen_ = 0;
  uint64_t receivedCount_ = 0;
  bool neighborsStarted_ = false;
  bool pushMaskDirty_ = false;
  bool announcementBuilt_ = false;
  bool shutDown_ = false;  ///< close() has run (closed_ may be set before).
  uint32_t pushResidue_;
  uint32_t duplicates_ = 0;
  uint32_t lastFragmentTime_ = 0;
  CallbackTimer* idleCloseTimer_ = nullptr;
  CallbackTimer* windowTimer_ = nullptr;
  CallbackTimer* relayTimer_ = nullptr;
  CallbackTimer* fetchTimer_ = nullptr;
  CallbackTimer* availabilityTimer_ = nullptr;
  CallbackTimer* pushRequestTimer_ = nullptr;
  uint64_t pushedToPeersBytes_ = 0;
  uint64_t pushedToPeersFragments_ = 0;
  uint64_t requestedByPeersBytes_ = 0;
  uint64_t requestedByPeersFragments_ = 0;
  uint64_t pushedFromPeersBytes_ = 0;
  uint64_t pushedFromPeersFragments_ = 0;
  uint64_t requestedFromPeersBytes_ = 0;
  uint64_t requestedFromPeersFragments_ = 0;
};

// --- What the overlay manager hands to the streams (MulticastOverlayHost.cpp) ---

/// A peer's data flow (signature 18): the multicast neighbour whose control
/// flow it answers takes it.
void multicastDataFlowOpened(RecvFlow* flow, FlowEventSink* overlaySink);
/// A message on a multicast control or data flow (kinds 336, 352); false
/// for flows of other kinds.
bool multicastFlowMessage(Flow* flow, void* userContext, const uint8_t* bytes, uint32_t length);
/// A multicast flow closed or failed: its neighbour closes. False for other kinds.
bool multicastFlowEnded(Flow* flow, void* userContext);

}  // namespace qz::net::rtmfp
