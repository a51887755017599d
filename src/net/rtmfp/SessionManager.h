#pragma once
// The session manager: one per RTMFP endpoint. It holds the sessions and the
// tables that find them (by ID, initiator tag, discriminator, peer address,
// peer ID), the network interfaces with their transmit queues, the timer
// list on the host's clock, the packet buffer every packet is built in and
// read from, the queue of work items handed to the host, and the startup
// session (ID 0) that carries the handshake.
//
// The host owns the sockets and the clock and drives everything on one
// thread: datagrams in (`receiveDatagram`), writable sockets
// (`onInterfaceWritable`), timers (`pollTimeout`, `runTimers`) and the work
// items it was handed (`executeWork`).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/rtmfp/Flow.h"
#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/Timer.h"

struct sockaddr;

namespace qz::net::rtmfp {

class CryptoAdapter;
class IIKeyingWork;
class FlowMetadataCodec;
class NetAddress;
class FlowMetadata;
class GroupOverlay;
class OverlayDelegate;
class OverlayManager;
class SendFlow;
class Session;
class SessionBase;
class SessionCrypto;
class SessionManager;
class StartupSession;

/// Work types of SessionManager::executeWork.
enum WorkType : int32_t {
  kWorkDone = 0,
  kWorkBuildIIKeying = 1,
  kWorkSendIIKeying = 2,
  kWorkResponderKeying = 3,
  kWorkResponderSession = 4,
  kWorkBuildRIKeying = 5,
  kWorkSendRIKeying = 6,
  kWorkCheckRIKeying = 7,
  kWorkInitiatorOpen = 8,
  kWorkRebuildIIKeying = 9,
  kWorkSendRebuiltIIKeying = 10,
  kWorkStop = 13,
  kWorkSessionAddressChanged = 14,
};

/// Socket kinds as the host numbers them.
constexpr uint32_t kInterfaceIpv4 = 1;
constexpr uint32_t kInterfaceIpv6 = 2;
constexpr uint32_t kInterfaceRelay = 3;

/// What the host gives the manager.
class RtmfpHost {
 public:
  virtual ~RtmfpHost() = default;
  /// The clock in ms; every library time is this clock.
  virtual uint32_t now() = 0;
  /// While the host waits: a timer now falls due earlier, at `due`.
  virtual void timerHint(uint32_t due) { (void)due; }
  /// Queues a work item; the host calls SessionManager::executeWork with
  /// the same type and item later on its thread, and keeps the item
  /// retained until then.
  virtual void postSend(int32_t type, RefObject* item, int64_t extra) = 0;
  /// Asks for a writable notice on the socket of that kind.
  virtual void wantWritable(uint32_t interfaceKind) = 0;
  virtual bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* address, uint32_t addressLength,
                            uint32_t interfaceKind) = 0;
  /// The manager has finished closing. The host drops the work items it
  /// still holds before it releases the manager.
  virtual void stop() {}
};

/// One socket of the host and its transmit queues: eight priorities served
/// from 7 down, round-robin within one.
class NetInterface : public RefObject {
 public:
  NetInterface(SessionManager* manager, uint32_t kind);
  ~NetInterface() override;
  NetInterface(const NetInterface&) = delete;
  NetInterface& operator=(const NetInterface&) = delete;

  uint32_t kind() const { return kind_; }
  /// Queues the item at the priority once and asks the host for a writable
  /// notice; false for a null item or a priority above 7.
  bool requestSend(SessionBase* item, int32_t priority);
  /// Sends at most one datagram: 0 nothing waited, 1 sent or stopped and
  /// nothing waits, 2 more is waiting.
  int flush(int32_t interfaceId);
  bool isQueued(const SessionBase* item, int32_t priority) const;

 private:
  SessionManager* manager_;  ///< Not retained.
  uint32_t kind_;
  /// Retained items; the front is served first.
  std::vector<SessionBase*> queues_[8];
};

/// The manager's timer list on the host's clock.
class SessionManagerTimers : public TimerList {
 public:
  explicit SessionManagerTimers(SessionManager* manager) : manager_(manager) {}
  uint32_t now() override;
  void timersChanged() override;

 private:
  SessionManager* manager_;
};

class SessionManager : public RefObject, public FlowManager {
 public:
  /// All four are required and outlive the manager.
  SessionManager(RtmfpHost* host, FlowEventSink* defaultEventSink, CryptoAdapter* cryptoAdapter,
                 FlowMetadataCodec* metadataCodec);
  ~SessionManager() override;
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // --- Ending ---
  /// Stops new sessions and closes every session with the reason (a
  /// Session close kind; the host's stop uses 2, abort).
  void close(int32_t reason);
  void checkClosed();
  void removeSession(uint32_t sessionId);
  bool isClosing() const { return closing_; }
  bool closedReported() const { return closedReported_; }

  // --- Sessions ---
  /// A new session in state -1 (the manager's reference: borrow it), or null
  /// while closing.
  Session* createSession();
  Session* sessionById(uint32_t sessionId) const;
  int32_t sessionCount() const { return sessions_.count(); }
  /// A fresh 16-byte tag entered for the session, into `tag`.
  bool newInitiatorTag(Session* session, ByteBuffer* tag);
  Session* sessionForTag(const uint8_t* tag, uint32_t length) const;
  /// The first opening session whose destination matches the address.
  Session* openingSessionAt(const NetAddress& address) const;
  void removeTag(Session* session, const ByteBuffer& tag);
  bool addSessionAddress(Session* session, const NetAddress& address);
  void removeSessionAddress(Session* session, const NetAddress& address);
  Session* sessionAtAddress(const NetAddress& address) const;
  bool addSessionPeerId(Session* session, const ByteBuffer& peerId);
  void removeSessionPeerId(Session* session, const ByteBuffer& peerId);
  bool setOpeningSession(Session* session, const ByteBuffer& discriminator);
  Session* openingSession(const ByteBuffer& discriminator) const;
  void clearOpeningSession(Session* session, const ByteBuffer& discriminator);
  /// By peer ID when given, else the first address of the list that has one.
  Session* findSession(const ByteBuffer* peerId, const NetAddress* const* addresses, int32_t count) const;
  Session* sessionForPeerId(const ByteBuffer& peerId) const;
  void pingOpenSessions();

  /// Every send flow waiting for a session may take this one (none wait
  /// until flows open sessions).
  void offerSessionToPendingFlows(Session* session, Session* alternative);
  void notifyPendingFlows(Session* session);

  // --- Settings ---
  void setPeerSilenceTimeout(uint32_t ms) { sessionTimeouts_[0] = ms ? ms : 120000; }
  void setKeepaliveInterval(uint32_t ms) { sessionTimeouts_[3] = ms ? ms : 3600000; }
  /// Peer silence, release delay, near-close duration, keepalive interval.
  const uint32_t* sessionTimeouts() const { return sessionTimeouts_; }

  uint32_t now() override;
  RtmfpHost* host() const { return host_; }
  FlowEventSink* defaultEventSink() override { return defaultEventSink_; }
  CryptoAdapter* cryptoAdapter() const { return crypto_; }
  FlowMetadataCodec* metadataCodec() override { return codec_; }
  StartupSession* startupSession() const { return startup_; }
  uint64_t secondsCounter() const { return secondsCounter_; }
  const uint8_t* secret() const { return secret_; }
  SessionCrypto* defaultCrypto();
  /// Whether a session sent time-critical data within the last 800 ms.
  bool anySessionSentTimeCritical() const;
  /// Sessions that received a time-critical packet within the last 800 ms.
  uint32_t sessionsReceivingTimeCritical() const;

  // --- FlowManager ---
  TimerScheduler& flowTimers() override { return timers_; }
  bool postFlowWork(int32_t type, RefObject* item) override;
  ByteBuffer& scratchBuffer() override { return scratchBuffer_; }
  void removeWaitingFlow(SendFlow* flow) override;
  FlowEventSink* overlayEventSink() override;
  FlowSession* findSession(ByteSpan discriminator, const NetAddress* const* addresses, uint32_t count) override;
  FlowSession* openingSession(ByteSpan discriminator) override;
  FlowSession* findOpeningSessionTo(const NetAddress& address) override;
  FlowSession* openSession(ByteSpan discriminator) override;

  // --- Flows ---
  /// The metadata's signature becomes the flow's metadata option; none is
  /// success, more than 512 bytes fail.
  bool attachMetadata(const FlowMetadata* metadata, SendFlow* flow);
  /// A send flow (the caller's reference) towards the endpoint named by the
  /// discriminator (or, without one, at the addresses), with the
  /// addresses as candidates `staggerMs` apart; it binds the first session
  /// that opens. Null while closing, for a null address list with a
  /// nonzero count, or when the flow could not start opening.
  SendFlow* openFlowToDiscriminator(const NetAddress* const* addresses, uint32_t count, uint32_t staggerMs,
                                    const uint8_t* discriminator, uint32_t length, const FlowMetadata* metadata,
                                    int32_t capacity, int32_t priority, void* userContext);
  /// The same towards a 32-byte peer ID.
  SendFlow* openFlowToPeer(const NetAddress* const* addresses, uint32_t count, uint32_t staggerMs,
                           const uint8_t* peerId, uint32_t peerIdLength, const FlowMetadata* metadata,
                           int32_t capacity, int32_t priority, void* userContext);
  /// A new send flow on the open session of an existing flow of this manager.
  SendFlow* openFlowOnSession(Flow* existing, const FlowMetadata* metadata, int32_t capacity, int32_t priority,
                              void* userContext);
  size_t pendingFlowCount() const { return pendingFlows_.size(); }

  // --- Groups ---
  /// The group layer's manager, made and started on first use (borrowed;
  /// null while closing or when it cannot start).
  OverlayManager* ensureOverlayManager();
  OverlayManager* overlayManager() const { return overlayManager_; }
  /// A new overlay for the group id (the caller's reference), or null while
  /// closing, for a null id or delegate, or when the group is joined.
  GroupOverlay* joinOverlay(const char* groupId, const char* authorisation, OverlayDelegate* delegate,
                            void* delegateContext);

  // --- Work items ---
  /// Keeps the item (when `keep`) until work type 0 names it, then hands it
  /// to the host.
  void postWork(int32_t type, RefObject* item, bool keep, int64_t extra = 0);
  void executeWork(int32_t type, RefObject* item);
  int32_t pendingWorkCount() const { return pendingWork_.count(); }

  // --- Interfaces and scheduling ---
  int32_t addInterface(uint32_t kind);
  bool isInterface(int32_t id) const;
  NetInterface* interfaceById(int32_t id) const;
  /// Interface handles in list order.
  std::vector<int32_t> interfaceIds() const;
  bool requestSend(SessionBase* item, int32_t priority, int32_t interfaceId);
  bool onInterfaceWritable(int32_t interfaceId);
  void noteSendProgress() { lastSendProgress_ = now(); }

  // --- Timers ---
  /// A timer in the manager's list (which holds it); null for a null
  /// callback.
  CallbackTimer* addTimer(int32_t firstDelay, int32_t period, CallbackTimer::Function callback, RefObject* context,
                          bool retainContext);
  uint32_t pollTimeout(bool hostWaiting);
  void runTimers();
  void timerHint();
  SessionManagerTimers& timers() { return timers_; }

  // --- Packets ---
  PacketBuffer& packet() { return packet_; }
  /// Protects the closed packet with `crypto` (null: the default key) and
  /// seals it for the far session ID: the datagram is packet().datagram().
  bool finishPacket(SessionCrypto* crypto, uint32_t farSessionId);
  /// Sends the finished datagram to the address over the interface.
  bool sendFinished(const NetAddress& address, int32_t interfaceId);
  void receiveDatagram(const uint8_t* bytes, uint32_t n, const sockaddr* source, int32_t interfaceId);
  void receiveDatagram(const uint8_t* bytes, uint32_t n, const NetAddress& source, int32_t interfaceId);

  // --- Handshake (responder and dispatch) ---
  /// The 64-byte cookie for the address and the period `periodsBack` before
  /// the current one.
  bool makeCookie(const NetAddress& address, uint32_t periodsBack, uint8_t out[64]);
  bool isOwnCookie(const uint8_t* cookie, uint32_t length) const;
  bool onIHello(ByteSpan discriminator, ByteSpan tag, const NetAddress& replyAddress, int32_t interfaceId,
                bool forwarded);
  bool onRHelloChunk(const uint8_t* payload, uint32_t length, const NetAddress& source, int32_t interfaceId);
  bool onRedirectChunk(const uint8_t* payload, uint32_t length, const NetAddress& source, int32_t interfaceId);
  bool onIIKeying(const uint8_t* payload, uint32_t length, const NetAddress& source, int32_t interfaceId);

 private:
  static void onSecondTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onIdlePingTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  void runHandshakeWork(int32_t type, RefObject* item);
  bool runResponderOpen(IIKeyingWork* work);

  RtmfpHost* host_;
  FlowEventSink* defaultEventSink_;
  CryptoAdapter* crypto_;
  FlowMetadataCodec* codec_;
  ObjectList interfaces_;
  /// Retained; the handle is the session ID.
  ObjectList sessions_;
  // Borrowed entries: a session takes its own out in its first clean-up.
  std::map<std::string, Session*> sessionsByTag_;
  std::map<std::string, Session*> sessionsByDiscriminator_;
  std::map<std::string, Session*> sessionsByAddress_;
  std::map<std::string, std::vector<Session*>> sessionsByPeerId_;
  SessionManagerTimers timers_;
  ObjectList pendingWork_;
  StartupSession* startup_ = nullptr;
  uint8_t secret_[64] = {};
  uint8_t cookieTag_[32] = {};
  uint64_t secondsCounter_ = 0;
  PacketBuffer packet_;
  ByteBuffer scratchBuffer_;
  /// Retained send flows waiting for a session.
  std::vector<SendFlow*> pendingFlows_;
  uint32_t lastSendProgress_ = 0;
  CallbackTimer* secondsTimer_ = nullptr;   ///< Retained.
  CallbackTimer* idlePingTimer_ = nullptr;  ///< Retained.
  uint32_t idlePingAfter_ = 3600000;
  uint32_t sessionTimeouts_[4] = {120000, 300000, 90000, 3600000};
  uint32_t reportedTimerDue_ = 0;
  bool hostWaiting_ = false;
  bool closing_ = false;
  bool closedReported_ = false;
  OverlayManager* overlayManager_ = nullptr;  ///< Owned.
};

/// The key under which the tables file an address: its record bytes.
std::string addressKey(const NetAddress& address);

}  // namespace qz::net::rtmfp
