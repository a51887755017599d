#pragma once
// The TURN relay client: obtains and keeps an allocation on a relay server
// over UDP, wraps outgoing datagrams in Send indications, unwraps Data
// indications, and passes every other datagram from the server through
// unchanged. It owns no socket: the connection layer feeds it what arrives
// from the relay's address and sends what it asks through `TurnListener`.
//
// Allocating: an Allocate request at once and every 5000 ms until a success;
// 39000 ms without one ends in `onAllocationFailed`. Allocated: a Refresh at
// 7/8 of the granted lifetime plus one second (retried every 5000 ms, with
// the same 39000 ms limit). With credentials set, a 401 answer's realm and
// nonce make the requests carry the long-term credential and its
// MESSAGE-INTEGRITY, and a 438 (stale nonce) takes the new nonce; without
// them error answers count towards the limit.
//
// A relay forwards a Send indication, and delivers a peer's datagrams, only
// for peer addresses with a permission: the first send to a peer address
// asks for one (CreatePermission) and holds that peer's datagrams, up to
// kMaxHeldDatagrams, until it is granted; permissions are renewed every
// 240000 ms while they are used.
//
// Single-threaded, like the rest of the library. The password and the key
// made from it are zeroed when dropped and never logged.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/rtmfp/StunMessage.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

class CallbackTimer;
class RandomSource;
class SessionManager;
class TimerScheduler;
class TurnClient;

/// The connection layer's side of a relay. Every call gets back the context
/// given at construction. Calls come from inside `TurnClient` operations and
/// timer callbacks; none may destroy the client.
class TurnListener {
 public:
  virtual ~TurnListener() = default;
  virtual void onAllocated(TurnClient* client, void* context) = 0;
  virtual void onAllocationFailed(TurnClient* client, void* context) = 0;
  /// A datagram for the library: relayed from a peer (source is the peer),
  /// or not STUN at all (source is where it came from).
  virtual void onDatagram(TurnClient* client, void* context, const uint8_t* data, uint32_t length,
                          const sockaddr* source, uint32_t sourceLength, uint32_t receiveInfo) = 0;
  virtual void sendToServer(TurnClient* client, void* context, const uint8_t* data, uint32_t length,
                            const sockaddr* server, uint32_t serverLength) = 0;
};

class TurnClient : public RefObject {
 public:
  static constexpr int32_t kAllocateIntervalMs = 5000;
  static constexpr int32_t kFailureDelayMs = 39000;
  static constexpr int32_t kPermissionRefreshMs = 240000;
  static constexpr uint32_t kMaxSoftwareLength = 1024;
  static constexpr uint32_t kMaxSendLength = 0xFFFC;
  static constexpr size_t kMaxHeldDatagrams = 16;

  /// `timers` runs the client's timers (its clock is the host's); the
  /// transaction counter is seeded from 8 bytes of `random` (when it fails,
  /// the counter starts from the timer clock's reading). `timers`, `random`
  /// and `listener` are required and outlive the client.
  TurnClient(TimerScheduler* timers, RandomSource* random, TurnListener* listener, void* context);
  /// A relay for one session manager's endpoint: the manager's timer list
  /// runs the timers and its crypto adapter's random bytes seed the
  /// counter. Both pointers are required; the manager outlives the client.
  /// The host sends the manager's relay-interface datagrams through
  /// `sendTo` and hands what `onDatagram` gives to the manager's
  /// `receiveDatagram` on that interface.
  TurnClient(SessionManager* manager, TurnListener* listener, void* context);
  ~TurnClient() override;
  TurnClient(const TurnClient&) = delete;
  TurnClient& operator=(const TurnClient&) = delete;

  /// Starts allocating at `server` (IPv4 or IPv6 socket address) for a
  /// relayed address of `family` (kFamilyIpv4 or kFamilyIpv6), after a
  /// `stop`. False once closed, for another family or an unreadable address.
  bool start(const sockaddr* server, int family);
  /// The SOFTWARE text of Allocate requests; null clears it. A text longer
  /// than kMaxSoftwareLength is refused and clears it.
  bool setSoftware(const char* text);
  /// The long-term credential answered to a server's 401; null or empty
  /// username clears both. Copied; the password is zeroed when replaced.
  bool setCredentials(const char* username, const char* password);
  /// One datagram from the relay's address. STUN messages are the client's;
  /// everything else goes to `onDatagram` unchanged.
  void receive(const uint8_t* data, uint32_t length, const sockaddr* source, uint32_t sourceLength,
               uint32_t receiveInfo);
  /// Relays `data` to `peer` in a Send indication: only while allocated and
  /// for at most kMaxSendLength bytes, less the indication's own attributes
  /// (16 bytes for an IPv4 peer, 28 for IPv6). A peer without a granted
  /// permission has the datagram held (false when its hold is full).
  bool sendTo(const uint8_t* data, uint32_t length, const sockaddr* peer);
  /// Copies the relayed address (`length`: in the room, out the size).
  bool relayedAddress(sockaddr* out, uint32_t* length) const;
  /// Cancels the timers, forgets the relayed address and the permissions;
  /// an allocation held is given back (Refresh with a LIFETIME of 0).
  void stop();
  /// `stop`, for good: `start` then does nothing and STUN messages are
  /// ignored (other datagrams still pass through).
  void close();

  bool isAllocated() const { return allocated_; }
  bool isClosed() const { return closed_; }
  /// The refresh delay a success answer gives: 1000 ms without a LIFETIME,
  /// else floor(7 L / 8) s + 1 s for L up to 3600 s, 3151000 ms above.
  static uint32_t refreshDelayMs(bool hasLifetime, uint32_t lifetimeSeconds);

 private:
  enum class Request : uint8_t { Allocate, Refresh, Release, Permission };
  /// One request sent and not yet forgotten: its answer is taken only when
  /// it matches one of these.
  struct Outstanding {
    uint8_t id[kStunTransactionIdLength];
    Request kind;
    bool authenticated;
    bool live;
    sockaddr_in6 peer;  ///< The permission's address (Permission only).
  };
  struct Held {
    sockaddr_in6 peer;
    std::vector<uint8_t> bytes;
  };
  /// A permission is for a peer's address, whatever its port.
  struct Permission {
    sockaddr_in6 address;  ///< Port 0.
    bool granted = false;
    bool used = false;      ///< Sent to since it was last granted.
    uint32_t since = 0;     ///< When it was first asked for, or last granted.
    std::vector<Held> held;
  };
  static constexpr size_t kOutstandingKept = 16;

  static void onRefreshTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onFailureTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  static void onPermissionTimer(CallbackTimer* timer, uint32_t now, RefObject* target);

  /// Builds and sends one request; `peer` is the address of a
  /// CreatePermission. False when it could not be built.
  bool sendRequest(Request kind, const sockaddr_in6* peer);
  void nextTransactionId(uint8_t id[kStunTransactionIdLength]);
  void handleMessage(const uint8_t* data, uint32_t length, uint32_t receiveInfo);
  const Outstanding* findOutstanding(const uint8_t* id) const;
  void handleAuthError(const StunMessage& message, const Outstanding& request);
  bool computeKey();
  void sendHeld(Permission& permission);
  void sendIndication(const uint8_t* data, uint32_t length, const sockaddr* peer);
  void toServer(const ByteBuffer& message);
  void startPermissionTimer();
  Permission* findPermission(const sockaddr* peer);
  void dropTimers();
  void clearCredentialState();
  void seedCounter(bool seeded, const uint8_t seed[8]);

  TimerScheduler* timers_;   ///< Not owned.
  TurnListener* listener_;   ///< Not owned.
  void* context_;
  int family_ = kFamilyIpv4;
  NetAddress* server_ = nullptr;   ///< Owned; null until started.
  NetAddress* relayed_ = nullptr;  ///< Owned; null until allocated.
  CallbackTimer* refreshTimer_ = nullptr;     ///< Owned reference; null when not running.
  CallbackTimer* failureTimer_ = nullptr;     ///< Owned reference.
  CallbackTimer* permissionTimer_ = nullptr;  ///< Owned reference.
  uint64_t transactionCounter_ = 0;
  ByteBuffer software_;  ///< Empty: no SOFTWARE attribute.
  bool hasSoftware_ = false;
  ByteBuffer username_;
  ByteBuffer password_;  ///< Zeroed before it is dropped.
  ByteBuffer realm_;     ///< From the last 401.
  ByteBuffer nonce_;     ///< From the last 401 or 438.
  uint8_t key_[16] = {};  ///< MD5(username:realm:password); zeroed with the credentials.
  bool hasKey_ = false;
  Outstanding outstanding_[kOutstandingKept] = {};
  size_t outstandingCount_ = 0;
  size_t outstandingNext_ = 0;
  std::vector<Permission> permissions_;
  bool closed_ = false;
  bool allocated_ = false;
};

}  // namespace qz::net::rtmfp
