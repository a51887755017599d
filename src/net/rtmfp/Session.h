#pragma once
// A session is one association with one peer: its far session ID, peer
// address and interface, packet keys, round-trip estimate, timers and the
// close sequence. The startup session (ID 0) carries the handshake and the
// out-of-band queue through which every chunk sent alone goes (handshake
// chunks, pings, close chunks). The handshake steps are in
// SessionHandshake.cpp.

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "net/rtmfp/Flow.h"
#include "net/rtmfp/RtmfpChunks.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/Timer.h"

namespace qz::net::rtmfp {

class PeerCertificate;
class RecvFlow;
class SendFlow;
class SendMessage;
struct UserDataChunk;
class SessionCrypto;
class SessionManager;
class IIKeyingWork;

class SessionBase : public RefObject {
 public:
  explicit SessionBase(SessionManager* manager) : manager_(manager) {}
  SessionManager* manager() const { return manager_; }

  /// 0 nothing sent, 1 sent and nothing waits, 2 sent and more may follow.
  virtual int flushPackets(int32_t interfaceId, uint32_t interfaceKind, int32_t priority) = 0;
  /// What protects this session's packets (null: the default key).
  virtual SessionCrypto* packetCrypto() = 0;
  /// Completes the header bits of the packet being built.
  virtual bool prepareHeader(bool countsAsSend) {
    (void)countsAsSend;
    return true;
  }
  virtual void onPacket(const NetAddress& source, uint32_t sessionId, int32_t interfaceId) = 0;
  virtual void onUndecryptable(const NetAddress& source, int32_t interfaceId, const uint8_t* bytes, uint32_t n) {
    (void)source, (void)interfaceId, (void)bytes, (void)n;
  }

 protected:
  SessionManager* manager_;  ///< Not retained.
};

class Session;

/// One chunk waiting in the out-of-band queue.
class StartupChunk : public RefObject {
 public:
  StartupChunk() = default;
  ~StartupChunk() override;
  StartupChunk(const StartupChunk&) = delete;
  StartupChunk& operator=(const StartupChunk&) = delete;

  Session* owner = nullptr;  ///< Retained; null for pure handshake chunks.
  uint32_t farSessionId = 0;
  int32_t interfaceId = -1;
  uint8_t type = 0;
  uint8_t flags = 0;  ///< Bit 0: a startup packet.
  NetAddress destination;
  ByteBuffer payload;
};

class StartupSession : public SessionBase {
 public:
  explicit StartupSession(SessionManager* manager) : SessionBase(manager) {}
  ~StartupSession() override;

  /// Queues one chunk on the interface (a negative one: a copy on every
  /// interface) and asks for a send turn at priority 3.
  bool queueChunk(uint8_t type, const uint8_t* payload, uint32_t length, Session* owner, uint32_t farSessionId,
                  int32_t interfaceId, const NetAddress& destination, uint8_t flags);
  bool isIdle() const { return queue_.empty(); }
  size_t queued() const { return queue_.size(); }

  int flushPackets(int32_t interfaceId, uint32_t interfaceKind, int32_t priority) override;
  SessionCrypto* packetCrypto() override;
  void onPacket(const NetAddress& source, uint32_t sessionId, int32_t interfaceId) override;

 private:
  std::deque<StartupChunk*> queue_;  ///< Retained, oldest first.
};

/// Session states.
enum SessionState : int32_t {
  kSessionNew = -1,
  kSessionOpening = 1,
  kSessionKeying = 2,
  kSessionOpen = 3,
  kSessionFailed = 4,
  kSessionNearClose = 5,
  kSessionFarCloseLinger = 6,
  kSessionClosed = 7,
};

/// Kinds of Session::close.
enum CloseKind : int32_t { kCloseOrderly = 0, kClosePeerAsked = 1, kCloseAbort = 2, kClosePeerAcknowledged = 3 };

/// Session flags.
constexpr uint32_t kSessionKeyed = 0x0001;
constexpr uint32_t kSessionRttSampled = 0x0002;
constexpr uint32_t kSessionInitiator = 0x0004;
constexpr uint32_t kSessionClosing = 0x0008;
constexpr uint32_t kSessionCleanedUp = 0x0010;
constexpr uint32_t kSessionAddressEntered = 0x0020;
constexpr uint32_t kSessionKeepaliveOutstanding = 0x0040;
constexpr uint32_t kSessionAwaitingAck = 0x0080;
constexpr uint32_t kSessionAckDue = 0x0100;
constexpr uint32_t kSessionDataArrived = 0x0200;
constexpr uint32_t kSessionBeyondWindow = 0x0400;
constexpr uint32_t kSessionCookieChangeAcceptable = 0x0800;
constexpr uint32_t kSessionDiscriminatorMatched = 0x1000;
/// Time-critical data went out at some time (its time is kept apart).
constexpr uint32_t kSessionSentTimeCritical = 0x2000;
/// A time-critical packet arrived at some time.
constexpr uint32_t kSessionReceivedTimeCritical = 0x4000;

class Session : public SessionBase, public FlowSession {
 public:
  explicit Session(SessionManager* manager);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  int32_t state() const override { return state_; }
  uint32_t flags() const { return flags_; }
  bool hasFlag(uint32_t flag) const { return (flags_ & flag) != 0; }
  bool isInitiator() const { return hasFlag(kSessionInitiator); }
  uint32_t localSessionId() const { return localId_; }
  uint32_t farSessionId() const { return farId_; }
  const NetAddress& peerAddress() const { return peerAddress_; }
  int32_t interfaceId() const { return interface_; }
  const ByteBuffer& discriminator() const { return discriminator_; }
  const ByteBuffer& tag() const { return tag_; }
  PeerCertificate* peerCertificate() const { return peerCertificate_; }
  SessionCrypto* ownCrypto() const { return crypto_; }
  uint32_t rttVariance() const { return rttVariance_; }
  uint64_t congestionWindow() const { return cwnd_; }
  uint64_t slowStartThreshold() const { return ssthresh_; }
  int32_t bytesInFlight() const { return inFlight_.totalSize(); }
  int32_t fragmentsInFlight() const { return inFlight_.count(); }
  SendFlow* sendFlowById(uint64_t flowId) const;
  RecvFlow* recvFlowById(uint64_t flowId) const;
  uint32_t peerSilenceTimeout() const { return timeouts_[0]; }
  uint32_t keepaliveInterval() const { return timeouts_[3]; }
  size_t keptUndecryptable() const { return undecryptable_.size(); }
  size_t candidateCount() const { return candidates_.size(); }
  int32_t useCount() const { return useCount_; }
  uint64_t pingsAnswered() const { return pingsAnswered_; }
  uint64_t pingRepliesReceived() const { return pingRepliesReceived_; }

  // --- Opening and ending ---
  /// From state -1 only: opens towards the discriminator (null or empty:
  /// none) as initiator.
  bool openAsInitiator(const ByteBuffer* discriminator);
  bool addCandidateAddress(const NetAddress& address, uint32_t delayMs) override;
  void close(int32_t kind);
  void addUser() override;
  void releaseUser() override;

  void setPeerAddress(const NetAddress& address);
  void setInterface(int32_t interfaceId);
  bool matchesAddress(const NetAddress& address) const;
  /// Whether the peer's certificate is consistent with the discriminator.
  bool peerCertificateMatches(ByteSpan discriminator) const override;

  // --- Sending ---
  /// Queues a chunk to go alone in its own packet under this session's keys.
  bool sendChunk(uint8_t type, const uint8_t* payload, uint32_t length);
  bool sendChunk(uint8_t type, ByteSpan payload) override { return sendChunk(type, payload.data, payload.length); }
  /// An empty Ping; the reply clears the outstanding mark.
  bool sendKeepalive();
  bool sendAddressCheck(const NetAddress& address, int32_t interfaceId);
  /// After an accepted address check: every open flow tells its sink that
  /// the peer moved (open sessions only).
  void notifyAddressChanged();

  // --- FlowSession (the flows' side; SessionTransmit.cpp) ---
  RefObject* sessionObject() override { return static_cast<SessionBase*>(this); }
  bool isOpen() const override { return state_ == kSessionOpen; }
  int32_t bindSendFlow(SendFlow* flow) override;
  void unbindSendFlow(SendFlow* flow, int32_t flowId) override;
  void removeRecvFlow(RecvFlow* flow, uint64_t flowId) override;
  RecvFlow* findRecvFlow(uint64_t flowId) override { return recvFlowById(flowId); }
  SendFlow* findSendFlow(uint64_t flowId) override { return sendFlowById(flowId); }
  bool enterRecvFlow(RecvFlow* flow) override;
  bool queueFlow(SendFlow* flow, int32_t priority) override;
  PacketBuffer& packet() override;
  uint64_t sendSerial() const override { return sendSerial_; }
  bool assignInFlight(SendMessage* fragment) override;
  void releaseInFlight(SendMessage* fragment) override;
  void noteTimeCriticalSend() override;
  void armRetransmitTimer() override;
  void setAckDue() override;
  void scheduleAck(RecvFlow* flow) override;
  uint32_t smoothedRtt() const override { return smoothedRtt_; }
  uint32_t rto() const override { return rto_; }
  uint32_t effectiveRto() const override { return effectiveRto_; }
  bool peerAddress(NetAddress* address) const override;
  void setPeerSilenceTimeout(uint32_t ms) override { timeouts_[0] = ms; }
  void setKeepaliveInterval(uint32_t ms) override;
  RefObject* peerIdentity() override;
  uint32_t copyNonce(bool nearNonce, uint8_t* destination, uint32_t capacity) override;

  void rescheduleQueues();
  void detectLoss(uint64_t highestAcked, int32_t bytesInFlightBefore);
  void updateCongestionWindow(int32_t bytesInFlightBefore, bool loss);
  bool noTimeCriticalCompetition() const;
  void onRetransmitTimeout();

  // --- SessionBase ---
  int flushPackets(int32_t interfaceId, uint32_t interfaceKind, int32_t priority) override;
  SessionCrypto* packetCrypto() override;
  bool prepareHeader(bool countsAsSend) override;
  void onPacket(const NetAddress& source, uint32_t sessionId, int32_t interfaceId) override;
  void onUndecryptable(const NetAddress& source, int32_t interfaceId, const uint8_t* bytes, uint32_t n) override;

  // --- Handshake (SessionHandshake.cpp) ---
  bool onRHello(ByteSpan cookie, ByteSpan certificate, const NetAddress& source, int32_t interfaceId);
  bool onRedirect(const NetAddress& source, const RedirectChunk& redirect);
  bool onRIKeying(const uint8_t* payload, uint32_t length);
  bool onCookieChange(const uint8_t* payload, uint32_t length);
  bool onRepeatedIIKeying(const PeerCertificate* certificate, uint32_t initiatorSessionId, ByteSpan component);
  bool completeResponderOpen(IIKeyingWork* work);
  /// Whether the IIKeying kept for retransmission is these bytes.
  bool holdsKeyingChunk(const ByteBuffer& payload) const;
  void runInitiatorWork(int32_t type, RefObject* item);
  void runResponderWork(int32_t type, IIKeyingWork* work);

 private:
  friend class SessionManager;
  friend class StartupSession;

  struct KeptDatagram {
    std::vector<uint8_t> bytes;
    NetAddress source;
    int32_t interfaceId = -1;
  };

  static void onOpenTimeout(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onReleaseTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onKeepaliveTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onRetransmitTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onCloseRequestTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onFinalTimer(CallbackTimer* timer, uint32_t now, RefObject* target);

  /// Replaces the timer in `slot` (cancelled and released) with a new one.
  void startTimer(CallbackTimer** slot, int32_t firstDelay, int32_t period, CallbackTimer::Function callback);
  static void stopTimer(CallbackTimer** slot);
  void setLocalId(uint32_t id) { localId_ = id; }
  void firstCleanup();
  void finalCleanup();
  void onOpened();
  void processTimestamps(uint32_t now);
  void takeRttSample(uint32_t now, uint16_t echo);
  bool handleChunk(uint32_t type, const uint8_t* payload, uint32_t length, const NetAddress& source,
                   int32_t interfaceId);
  bool verifyAddressCheck(const uint8_t* payload, uint32_t length, const NetAddress& source, int32_t interfaceId);
  void addressCheckDigest(uint64_t seconds, const NetAddress& address, uint8_t digest[32]) const;
  static void onDelayedAckTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  bool writeAcks();
  bool writeData(int32_t priority);
  void loseFragment(SendMessage* fragment);
  void closeFlows();
  bool sentTimeCriticalRecently() const;
  bool receivedTimeCriticalRecently() const;
  void replayUndecryptable();
  void startIIKeyingRetry();

  int32_t state_ = kSessionNew;
  uint32_t localId_ = 0;
  uint32_t farId_ = 0;
  NetAddress peerAddress_;
  int32_t interface_ = -1;
  uint32_t timeouts_[4] = {120000, 300000, 90000, 3600000};
  uint32_t rto_ = 3000;
  uint32_t effectiveRto_ = 3000;
  uint32_t rttVariance_ = 0;
  uint32_t smoothedRtt_ = 200;
  uint32_t lastSendTime_ = 0;
  int32_t lastEchoSent_ = -1;
  uint64_t lastAddressCheckSecond_ = 0;
  uint64_t newestAddressCheckSecond_ = 0;
  uint32_t peerTimestampArrival_ = 0;
  uint16_t lastPeerTimestamp_ = 0;
  bool havePeerTimestamp_ = false;
  int32_t lastEchoSampled_ = -1;
  int32_t useCount_ = 0;
  uint32_t awaitingSince_ = 0;
  uint32_t lastTcReceived_ = 0;
  uint32_t lastTcrReceived_ = 0;
  uint64_t pingsAnswered_ = 0;
  uint64_t pingRepliesReceived_ = 0;
  /// Retained copies, initiator only.
  std::vector<NetAddress*> candidates_;
  ByteBuffer discriminator_;
  ByteBuffer tag_;
  ByteBuffer ownComponent_;
  ByteBuffer peerComponent_;
  ByteBuffer keptKeyingChunk_;
  bool haveKeptKeyingChunk_ = false;
  bool riKeyingTaken_ = false;
  PeerCertificate* peerCertificate_ = nullptr;  ///< Owned through the crypto adapter.
  SessionCrypto* crypto_ = nullptr;            ///< Retained.
  std::deque<KeptDatagram> undecryptable_;
  CallbackTimer* openTimer_ = nullptr;
  CallbackTimer* releaseTimer_ = nullptr;
  CallbackTimer* keepaliveTimer_ = nullptr;
  CallbackTimer* retransmitTimer_ = nullptr;
  CallbackTimer* closeRequestTimer_ = nullptr;
  CallbackTimer* finalTimer_ = nullptr;
  CallbackTimer* delayedAckTimer_ = nullptr;
  uint32_t retransmitDue_ = 0;
  uint32_t lastAckSent_ = 0;
  uint32_t lastTcSent_ = 0;
  uint64_t cwnd_ = 3072;
  uint64_t ssthresh_ = 0x3fffffff;
  uint64_t ackedAccumulator_ = 0;
  uint32_t packetsSinceAck_ = 0;
  uint32_t packetCapacity_ = 1195;
  uint64_t sendSerial_ = 1;
  /// The list handle of a send flow is its flow ID.
  ObjectList sendFlows_;
  /// Retained, by the peer's flow ID.
  std::map<uint64_t, RecvFlow*> recvFlows_;
  /// Retained flows owing an acknowledgement, in the order they came.
  std::vector<RecvFlow*> owingAck_;
  SizedList inFlight_;
  std::vector<SendFlow*> queues_[8];  ///< Retained.
  uint32_t flags_ = kSessionCookieChangeAcceptable;
};

}  // namespace qz::net::rtmfp
