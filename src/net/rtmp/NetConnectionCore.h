#pragma once
// The engine behind every NetConnection, whether its script is ActionScript 3
// (NetConnectionObject, net/connection/) or AS1/AS2 (the legacy
// "NetConnection" class, native class 2100): what connect means (local,
// RTMP family, HTTP remoting), the completed URL, the prepared "connect"
// commands, the RtmpConnection it owns, calls with transaction ids and the
// responders waiting for them, and the connection's status events.
//
// The script-visible state lives as members of the bound AS1/AS2 object
// ("isConnected", "uri", "contentType", "proxyType", "vqadInfo",
// "maxPeerConnections"); the ActionScript 3 class reads it back there.
//
// Threads: everything runs on the player's thread except setConnectMessage,
// takeConnectMessage, queueStatusCode, queueEvent and hasCapabilityBit5,
// which the connection's threads call; the connect-message slot, the status
// codes, the event queue and the stream list each have their own lock.
// Only the player's thread creates and deletes cores.
//
// The receiving side (serviceAll and what it calls) is in
// NetConnectionService.cpp; connect in NetConnectionConnect.cpp.
//
// Streams (media floor) and shared objects (storage floor) are above this
// one: the core sees them through NetConnectionStream and the hooks below.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory/gc/Rooted.h"
#include "net/rtmp/RtmpConnection.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/UrlRecord.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {
class CodeContext;
class MovieScriptContext;
class Player;
class SecurityContext;
}  // namespace qz

namespace qz::net {

class NetConnectionCore;
class RtmfpController;
class NetGroupCore;
class NetConnectionObject;
class NetConnectionPins;
class RemotingConnection;

/// The ASnative class id of NetConnection.
inline constexpr int32_t kNetConnectionClassId = 2100;
/// The legacy object kind of a NetConnection object.
inline constexpr uint8_t kNetConnectionKind = 15;
/// NetStream and shared-object objects, for the calls the core makes on them.
inline constexpr uint8_t kNetStreamKind = 16;
inline constexpr uint8_t kSharedObjectKind = 19;
/// "contentType" of a new NetConnection: the content type of RTMPT requests.
inline constexpr const char* kNetConnectionContentType = "application/x-xkd";
/// The player's version text, the "pryleVer" of the connect command.
inline constexpr const char* kPlayerVersionText = "RID 51,1,3,6";
/// The provisional id of the first NetStream made on a connection.
inline constexpr uint32_t kFirstProvisionalStreamId = 2000000;
/// Server capability bit 5: the connection outlives its script object while streams remain.
inline constexpr int32_t kCapabilityBit5 = 32;

/// The dispatcher's method indexes (the ActionScript 3 class's constants).
enum NetConnectionMethod : uint32_t {
  kNcConnect = 0,
  kNcClose = 1,
  kNcCall = 2,
  kNcAddHeader = 3,
  kNcConnectedProxyType = 4,
  kNcUsingTls = 5,
  kNcProtocol = 6,
  kNcNearId = 7,
  kNcFarId = 8,
  kNcNearNonce = 9,
  kNcFarNonce = 10,
  kNcConstruct = 200,
  kNcConnectScript = 300,
};

/// The protocol kind of a connect command (by its scheme before completion).
enum class NetProtocolKind : int32_t { kRtmp = 1, kRemoting = 2, kRtmpt = 3, kRtmps = 4, kRtmfp = 7 };

/// One call waiting for its answer; keeps its responder reachable (the
/// legacy heap pins it; an ActionScript 3 Responder is held by its kind-39
/// holder). The same record serves NetStream calls.
struct ResponderRecord {
  legacy::LegacyObjectRef responder;
  int32_t transactionId = 0;
  std::unique_ptr<ResponderRecord> next;
};

/// A list of ResponderRecords, newest first.
class ResponderList {
 public:
  ResponderList() = default;
  ~ResponderList() { clear(); }
  ResponderList(const ResponderList&) = delete;
  ResponderList& operator=(const ResponderList&) = delete;

  /// Makes a record (responder, id) and pushes it at the head.
  void push(legacy::LegacyObject* responder, int32_t transactionId);
  /// The responder of `transactionId`, or null.
  legacy::LegacyObject* find(int32_t transactionId) const;
  /// Deletes the record of `transactionId`; whether there was one.
  bool remove(int32_t transactionId);
  void clear();
  bool empty() const { return !head_; }
  size_t size() const;

 private:
  std::unique_ptr<ResponderRecord> head_;
};

/// One event queued for the player's thread by any thread. Kind 10 is a
/// status of the connection (with an optional "stream" or "group" field
/// holding a serial or id); the others belong to streams and groups.
struct QueuedNetEvent {
  int32_t kind = 0;
  /// The target stream's serial (streams are never held by an event).
  double streamSerial = -1;
  /// The target group's id (the peer layer's).
  double groupId = -1;
  std::string code;
  std::string level;
  std::string from, peerId, neighbor, name;
  double index = 0;
  int32_t requestId = 0;
  bool fromLocal = false;
  /// An AMF-encoded value.
  std::vector<uint8_t> bytes;
  /// The extra field ("stream", "group" or another name) and its value.
  std::string extraName;
  double extraValue = 0;
};

/// What the core needs of a NetStream attached to it (the media floor's
/// stream core fills it in). The stream list is read on the receive thread
/// under the core's stream lock (findStream); the rest runs on the player's
/// thread.
class NetConnectionStream {
 public:
  virtual ~NetConnectionStream() = default;
  /// The server's stream id (0 until createStream answered).
  virtual uint32_t streamId() const = 0;
  /// Where the receive thread delivers the stream's messages.
  virtual RtmpStreamSink* sink() = 0;
  /// The NetStreamObject's serial number (its identity in queued events).
  virtual double serial() const = 0;
  /// The NetStreamObject, null for an AS1/AS2 stream or once it went.
  virtual ScriptObject* scriptObject() const = 0;
  /// The stream's AS1/AS2 object, or null.
  virtual legacy::LegacyObject* legacyObject() const = 0;

  // The frame service (NetConnectionService.cpp) calls these.
  /// Takes up to `limit` command messages of the stream's own queue.
  virtual void processCommands(int32_t limit) { (void)limit; }
  /// One data step; false when there was nothing more.
  virtual bool dataStep() { return false; }
  /// The media step; whether the stream had media.
  virtual bool mediaStep() { return false; }
  /// Plays local content (a null connection): one local step per frame.
  virtual bool playsLocal() const { return false; }
  virtual void localStep() {}
  /// Flagged for stopping by another thread; cleared by the service.
  virtual bool stopRequested() const { return false; }
  virtual void clearStopRequest() {}
  /// Stops the stream (the connection failed or closed).
  virtual void stop() {}
  /// The connection core goes: the stream lets go of it.
  virtual void release() {}
  /// Pins the stream's script objects for a service pass.
  virtual void pin(NetConnectionPins& pins) { (void)pins; }
  /// A status of the stream queued on its connection: {code, level} and,
  /// when `extraName` is given, that field with the number `extraValue`.
  /// Runs script.
  virtual void queuedStatus(const char* code, const char* level, const char* extraName, double extraValue) {
    (void)code, (void)level, (void)extraName, (void)extraValue;
  }
  /// The stream's multicast state starts again (after its reset status).
  virtual void resetMulticast() {}
  /// Calls method `name` of the stream's client (the stream itself without
  /// one) with the values converted, for a connection owned by an
  /// ActionScript 3 object; its return value in `result` when given.
  /// Whether a method was called. Runs script.
  virtual bool callScript(const char* name, const legacy::LegacyValue* args, int32_t count,
                          legacy::LegacyValue* result) {
    (void)name, (void)args, (void)count, (void)result;
    return false;
  }
  /// A stream on peer flows: whether send channel `channel` (0 audio, 1
  /// video, 2 data and commands, 3 the second data channel) holds a
  /// message, and its oldest. The controller's network thread asks.
  virtual bool hasOutgoing(int32_t channel) {
    (void)channel;
    return false;
  }
  virtual std::unique_ptr<RtmpMessage> takeOutgoing(int32_t channel) {
    (void)channel;
    return nullptr;
  }
};

/// What the core calls of the shared-object floor; installed by it (null
/// members: nothing is done).
struct NetConnectionSharedObjectHooks {
  /// A shared-object message (type 16 or 19) received on `core`. Runs script.
  void (*deliverMessage)(Player* player, uint8_t type, const uint8_t* bytes, size_t length,
                         const void* core) = nullptr;
  /// `core` goes: every shared object bound to it detaches.
  void (*detachConnection)(Player* player, const void* core) = nullptr;
  /// Pins the script objects of the remote shared objects bound to `core`.
  void (*pinSharedObjects)(Player* player, const void* core, NetConnectionPins& pins) = nullptr;
  /// Calls method `name` of the client of the ActionScript 3 shared object
  /// whose legacy core is `object` (kind 19); whether one was called. Runs script.
  bool (*callScript)(legacy::LegacyObject* object, const char* name, const legacy::LegacyValue* args,
                     int32_t count) = nullptr;
};
void setNetConnectionSharedObjectHooks(const NetConnectionSharedObjectHooks& hooks);
const NetConnectionSharedObjectHooks& netConnectionSharedObjectHooks();

/// A player's connection cores and its stopping connections.
struct NetConnectionPlayerState {
  /// The list of cores (new ones at the front), linked through next().
  NetConnectionCore* cores = nullptr;
  /// Connections stopped by their cores, reaped each frame.
  RtmpConnection::ReaperList stopping;
  /// The pinned list of the running service pass, or null.
  NetConnectionPins* pass = nullptr;
  /// Set by the pass with `pass`: pins a core bound while it runs (connect
  /// from a handler). Null: nothing to pin.
  void (*pinJoining)(NetConnectionCore* core, NetConnectionPins& pins) = nullptr;
};
/// The state of `player`, made on first use. Player's thread.
NetConnectionPlayerState& netConnectionState(Player* player);
/// Drops the state of a player that closed (after waitForClosedConnections).
void forgetNetConnectionState(Player* player);

/// Whether `object` is a NetConnection object: its prototype chain's first
/// object that is not bare has kind 15.
bool isNetConnectionObject(legacy::LegacyObject* object);
/// The core bound to a NetConnection object, or null.
NetConnectionCore* netConnectionCoreOf(legacy::LegacyObject* object);

/// The dispatcher of native class 2100 (registered by
/// registerNetConnectionNatives). Runs script (status handlers).
void netConnectionDispatch(legacy::LegacyNativeCall* call);
/// Registers the dispatcher under class id 2100 (once per process).
void registerNetConnectionNatives();
/// Registers it and adds the AS1/AS2 "NetConnection" class to a global object.
void installLegacyNetConnectionClass(legacy::LegacyRuntime& runtime);

/// Completes `target` (text as given to connect) against the movie's URL:
/// a host-less form takes the movie's host ("localhost" for a file
/// movie), a relative form is resolved against the movie's folder (not for
/// a file movie or the RTMP family), text without a known scheme counts as
/// "http:". False when it cannot name a server.
bool normalizeRtmpUrl(UrlRecord* target, const UrlRecord& movie);
/// The same over texts.
bool normalizeRtmpUrl(const std::string& target, const std::string& movieUrl, std::string* completed);
/// The protocol kind of a connect text (leading white space skipped, case ignored).
NetProtocolKind netProtocolKindOf(const std::string& text);

/// Raises "NetConnection.Connect.Failed" for a refused connect: on the
/// ActionScript 3 object directly (content of SWF 8 and later), else
/// through a temporary core bound to `object`. Runs script.
void reportConnectFailure(Player* player, NetConnectionObject* scriptObject, legacy::LegacyObject* object);

class NetConnectionCore : public RtmpConnectionOwner {
 public:
  /// The connect-message slot: open (queued commands flow), a prepared
  /// message waiting to go first, or taken (commands wait for the reply).
  enum class SlotState : uint8_t { kOpen, kMessage, kTaken };

  NetConnectionCore(Player* player, SecurityContext* context);
  /// Tears down (once), then releases what is left.
  ~NetConnectionCore() override;
  NetConnectionCore(const NetConnectionCore&) = delete;
  NetConnectionCore& operator=(const NetConnectionCore&) = delete;

  /// A ScriptNetConnectionCore for an ActionScript 3 caller, else a NetConnectionCore.
  static std::unique_ptr<NetConnectionCore> createNetConnectionCore(Player* player, SecurityContext* context,
                                                                   NetConnectionObject* scriptObject);

  // ---- The virtual operations --------------------------------------------------
  /// Calls method `name` of `object` with the values; whether one was called. Runs script.
  virtual bool callHandler(legacy::LegacyObject* object, const char* name, const legacy::LegacyValue* args,
                           int32_t count);
  /// A server's call of a client method (the name may be a target path for
  /// AS1/AS2); whether one was called, its return value in `result`. Runs script.
  virtual bool callClientMethod(legacy::LegacyObject* object, const char* name, const legacy::LegacyValue* args,
                                int32_t count, legacy::LegacyValue* result);
  /// Calls "onResult" (`isResult`) or "onStatus" of a responder; whether one
  /// ran. Runs script.
  virtual bool callResponder(legacy::LegacyObject* responder, bool isResult, legacy::LegacyValue value);
  /// The encoding of messages: 0, or 3 for an ActionScript 3 connection of encoding 3.
  virtual uint32_t messageEncoding() const { return 0; }
  /// Creates the RemotingConnection of a remoting connect for `url`.
  virtual std::shared_ptr<RemotingConnection> createRemoting(const std::string& url);
  /// Builds {code, level, extra..., description, details} (or takes `info`
  /// as it stands when it is given) and delivers it: "onStatus" of the
  /// bound object (AS1/AS2, with the System fallback for errors) or a
  /// netStatus event (ActionScript 3). Runs script.
  virtual void sendStatus(const char* code, const char* level, const char* description = nullptr,
                          const char* details = nullptr, legacy::LegacyValue info = legacy::kLegacyUndefined,
                          const char* const* extraNames = nullptr, const ScriptValue* extraValues = nullptr);
  /// The ActionScript 3 object, null for an AS1/AS2 connection.
  virtual NetConnectionObject* scriptObject() const { return nullptr; }
  /// Forgets the AS1/AS2 object (after clearing its native data when
  /// capability bit 5 keeps the core alive).
  virtual void detach();
  /// 0 for AS1/AS2; the object's encoding (or the remembered one) otherwise.
  virtual uint32_t objectEncoding() const { return 0; }
  /// The code context of the movie that made the connection, under which
  /// the server's calls and replies run; null for AS1/AS2.
  virtual CodeContext* movieCodeContext() const { return nullptr; }

  // ---- Dispatcher operations ----------------------------------------------------
  /// Connect (index 0, or 300 from ActionScript 3): see NetConnectionConnect.cpp.
  static void connect(legacy::LegacyNativeCall* call, NetConnectionObject* scriptObject);
  /// Close (index 1).
  void close();
  /// A new connect on the same object closes the old core this way: as
  /// close, but its event queue and remoting connection stay.
  void closeForReconnect();
  /// The native-data finalizer of a bound object (its collection stops the connection).
  static void finalizeObject(legacy::LegacyObject* object, void* data);
  /// Call (index 2): command name, responder, further values.
  void call(const legacy::LegacyValue* args, int32_t count);
  /// addHeader (index 3): name, must-understand, value.
  void addHeader(const legacy::LegacyValue* args, int32_t count);
  /// Index 4: "HTTP", "HTTPS", "CONNECT" or "none".
  const char* connectedProxyType() const;
  /// Index 5.
  bool usingTls() const;
  /// Index 6: "rtmfp", "rtmps", "rtmpt" or "rtmp".
  const char* protocolName() const;

  // ---- Connection state ------------------------------------------------------------
  /// The "isConnected" member of the bound object (false when gone).
  bool isConnected();
  /// Sets "isConnected" and raises "NetConnection.Connect.Success" /
  /// "status" or "NetConnection.Connect.Failed" / "error" unless re-entrant.
  void setConnected(bool connected);
  /// "isConnected" false, "NetConnection.Connect.Closed" unless re-entrant,
  /// then the detach rule. Runs script.
  void reportClosed();
  /// Runs once: unlinks everything, stops the connection (the player's
  /// stopping list takes it), deletes what the core holds.
  void teardown();

  // ---- Thread-safe operations ----------------------------------------------------------
  /// Stores the slot's message (null: opens the slot) and wakes the connection. Any thread.
  void setConnectMessage(std::unique_ptr<RtmpMessage> message);
  /// The source of the command queue: the waiting message (leaving the
  /// slot taken); null while taken or open. `open` tells whether queued
  /// commands may flow. Any thread.
  std::unique_ptr<RtmpMessage> takeConnectMessage(bool* open);
  SlotState connectSlotState();
  /// Any thread.
  void queueStatusCode(const std::string& code);
  /// A kind-10 event; with a stream (its serial) or group (its id) the
  /// extra field is "stream" for codes beginning "NetStream", else "group". Any thread.
  void queueEvent(const std::string& code, const std::string& level, double streamSerialOrGroupId = -1);
  /// Pushes an event of any kind. Any thread.
  void pushEvent(std::unique_ptr<QueuedNetEvent> event);
  std::unique_ptr<QueuedNetEvent> popEvent();
  void clearEvents();
  /// The connection's groups (net/p2p/NetGroupCore.h), under the group
  /// lock: a core enters when made and leaves when it goes; the ones left
  /// when the connection goes lose their link to it.
  void addGroup(NetGroupCore* group);
  void removeGroup(NetGroupCore* group);
  NetGroupCore* findGroup(double serial);
  /// Takes every group off the list (the lock let go before each), each
  /// losing its link to this connection.
  void detachGroups();
  /// False for a local core, else bit 5 of the server capabilities. Any thread.
  bool hasCapabilityBit5() const;

  // ---- The receiving side (NetConnectionService.cpp) -----------------------------
  /// The player's per-tick network step over its list of cores.
  static void serviceAll(Player* player, NetConnectionCore** head, bool* mediaSeen, bool* anyServiced);
  void processCommands();
  void deliverQueuedEvents();
  /// The service's intake of peers' pending flows (a stream for each).
  void takeIncomingPeers();
  void deliverStatusCodes();
  void receiveStreamData();
  void receiveSharedObjectMessages();
  bool receiveMedia();
  /// The connect reply (transaction id 1) of processCommands.
  bool handleConnectReply(const std::string& name, legacy::LegacyValue commandObject, legacy::LegacyValue info);
  /// Pins the core's objects in `pins`.
  void pinObjects(NetConnectionPins& pins);
  /// The ActionScript 3 object of the stream of `serial` or the group of `id`, or null.
  ScriptObject* findStreamObject(double serial);
  /// The attached stream of `serial` while it has a script object, or null.
  NetConnectionStream* findLiveStream(double serial);
  ScriptObject* findGroupObject(double id);
  /// At player shutdown: closes, stops and waits (3000 ms per core) for every core.
  static void waitForClosedConnections(Player* player, NetConnectionCore** head);

  // ---- Streams and shared objects ---------------------------------------------------
  /// Pushes `stream` at the head of the stream list (pinned when a pass runs).
  void attachStream(NetConnectionStream* stream);
  void detachStream(NetConnectionStream* stream);
  /// A copy of the stream list (player's thread).
  std::vector<NetConnectionStream*> streams();
  bool hasStreams();
  /// The next provisional NetStream id (from 2000000).
  uint32_t takeProvisionalStreamId() { return nextProvisionalStreamId_++; }
  /// Only pins the shared object's script object when a pass runs.
  void pinSharedObject(ScriptObject* object);
  /// Decodes up to 64 values of `bytes` (AMF0); when the first is a string
  /// not among `refused` (case ignored), calls that handler of `object`
  /// with the rest. Runs script.
  bool decodeAndCallHandler(legacy::LegacyObject* object, const uint8_t* bytes, size_t length,
                            const char* const* refused, int32_t refusedCount);
  /// The same check on an already decoded name.
  bool callUnlessBlocked(legacy::LegacyObject* object, const char* name, const legacy::LegacyValue* args,
                         int32_t count, const char* const* refused, int32_t refusedCount);
  /// Queues one message on the command queue (shared-object messages and
  /// the like), stamped with the connection clock.
  void queueMessage(uint8_t type, const uint8_t* bytes, uint32_t count, uint32_t timestamp);

  // ---- Remoting ---------------------------------------------------------------------
  void addRemoting(std::shared_ptr<RemotingConnection> remoting);
  /// Removing the last one clears remoting mode.
  void removeRemoting(const RemotingConnection* remoting);
  const std::vector<std::shared_ptr<RemotingConnection>>& remotings() const { return remotings_; }
  /// The open one, or null.
  RemotingConnection* openRemoting() const;
  /// No request in flight and no script object holds a gateway connection
  /// of this core: nothing can deliver through it any more.
  bool remotingsUnreachable() const;

  // ---- Accessors ------------------------------------------------------------------------
  Player* player() const { return player_; }
  /// The bound AS1/AS2 object while it lives, else null.
  legacy::LegacyObject* boundObject() const;
  /// Binds the AS1/AS2 object (weakly) and, when `listed`, pushes the core
  /// on the player's list (a temporary core that only raises an event is not).
  void bind(legacy::LegacyObject* object, bool listed = true);
  NetConnectionCore* next() const { return next_; }
  void setNext(NetConnectionCore* next) { next_ = next; }
  /// Unlinks the core from the player's list (when on it).
  void unlink();
  const std::string& uri() const { return uri_; }
  void setUri(const std::string& uri) { uri_ = uri; }
  const UrlRecord& url() const { return url_; }
  void setUrl(const UrlRecord& url) { url_ = url; }
  SecurityContext* securityContext() const { return context_; }
  RtmpConnection* connection() const { return connection_.get(); }
  RtmpMessageQueue* queue() const { return queue_.get(); }
  ResponderList& responders() { return responders_; }
  int32_t capabilities() const { return capabilities_.load(std::memory_order_acquire); }
  void setCapabilities(int32_t word) { capabilities_.store(word, std::memory_order_release); }
  uint32_t nextTransactionId() const { return nextTransactionId_; }
  uint32_t takeTransactionId() { return nextTransactionId_++; }
  void setNextTransactionId(uint32_t id) { nextTransactionId_ = id; }
  bool remotingMode() const { return remotingMode_; }
  void setRemotingMode(bool on) { remotingMode_ = on; }
  bool localMode() const { return localMode_; }
  void setLocalMode(bool on) { localMode_ = on; }
  bool reentrant() const { return reentrant_; }
  void setReentrant(bool on) { reentrant_ = on; }
  bool closedByScript() const { return closedByScript_; }
  void setClosedByScript(bool on) { closedByScript_ = on; }
  bool teardownDone() const { return teardownDone_; }
  uint32_t peerCounter() const { return peerCounter_; }
  /// Flags the peer-to-peer layer's thread sets (none exists yet).
  std::atomic<bool>& peerConnectFailed() { return peerConnectFailed_; }
  std::atomic<bool>& peerNotify() { return peerNotify_; }
  /// The connection's clock (ms since the core was made, wrapping at 32 bits).
  uint32_t connectionClockMillis();
  /// The two prepared connect messages: for a discovered proxy and without.
  void setPreparedConnectMessages(std::unique_ptr<RtmpMessage> withProxy, std::unique_ptr<RtmpMessage> without);
  /// Makes the connection and its command queue (not yet started).
  void makeConnection();
  /// Starts the connection's connect thread with the settings the bound
  /// object holds ("proxyType", "combinePackets", the "vqad" members).
  bool startConnection(const std::string& host, int32_t port, NetProtocolKind kind);
  /// Builds the AMF0 "connect" command with the further connect arguments
  /// (`vqad`: the one for a discovered proxy). Runs script (getters).
  std::unique_ptr<RtmpMessage> buildConnectCommand(bool vqad, const legacy::LegacyValue* args, int32_t count);
  /// Stops the RtmpConnection (closed value 1 by default), and ends the
  /// RTMFP controller's thread.
  void stopConnection(int32_t closedValue = 1);
  /// An "rtmfp:" connection: its controller and network thread. A
  /// serverless one reports the connect through the event queue; one to
  /// the server at `host` and `port` carries the command queue (the
  /// prepared connect command first) and hears the answers like RTMP.
  bool startRtmfp(const std::string& url, const std::string& host = "", int32_t port = -1);
  RtmfpController* rtmfpController() const { return rtmfpController_.get(); }
  /// Whether that thread has not stopped and the server's flow (if any) lives.
  bool rtmfpRunning() const;
  /// The server's flow failed (network thread): the next pass ends the connection.
  void setRtmfpServerFlowClosed() { rtmfpServerFlowClosed_.store(true, std::memory_order_release); }

  // ---- RtmpConnectionOwner ----------------------------------------------------------
  uint32_t clockMillis() override { return connectionClockMillis(); }
  void lockStreams() override { streamLock_.lock(); }
  void unlockStreams() override { streamLock_.unlock(); }
  RtmpStreamSink* findStream(uint32_t streamId) override;
  bool acceptsSeekReports() override { return hasCapabilityBit5(); }
  /// The connect thread's choice: the prepared message for a discovered
  /// proxy or the direct one goes into the slot; the other is freed.
  void connectCommandChosen(bool viaProxy) override;
  /// Where proxy discovery sends its request, for every connect from now
  /// on (tests aim it at the loopback; empty texts: the broadcast defaults).
  static void setDiscoveryTargets(const std::string& ipv4, const std::string& ipv6);

 protected:
  /// Appends the call arguments (values from the third on) to `out`: AMF0
  /// of the legacy values here; the ActionScript 3 core writes its own values.
  virtual void appendCallArguments(std::vector<uint8_t>* out, const legacy::LegacyValue* args, int32_t count);
  /// The body of a remoting call: its arguments as one array (AMF0 of the
  /// legacy values here; the ActionScript 3 core writes its own values in
  /// its encoding). Runs script (getters).
  virtual std::vector<uint8_t> remotingCallBody(const legacy::LegacyValue* args, int32_t count);
  /// The value of a remoting header, likewise. Runs script (getters).
  virtual std::vector<uint8_t> remotingHeaderValue(legacy::LegacyValue value);
  /// Raises a status on the AS1/AS2 object (the base sendStatus).
  void sendLegacyStatus(legacy::LegacyObject* object, const char* code, const char* level, const char* description,
                        const char* details, legacy::LegacyValue info);

 private:
  static std::unique_ptr<RtmpMessage> commandSource(void* self, bool* open);

  // In the order of the data model.
  legacy::LegacyObject* object_ = nullptr;  ///< not held: the object holds the core
  std::shared_ptr<legacy::LegacyTargetHandle> weakObject_;
  Player* player_ = nullptr;
  NetConnectionCore* next_ = nullptr;
  bool linked_ = false;
  ResponderList responders_;
  std::string uri_;
  UrlRecord url_;
  SecurityContext* context_ = nullptr;
  std::unique_ptr<RtmpConnection> connection_;
  std::unique_ptr<RtmpMessageQueue> queue_;
  std::recursive_mutex streamLock_;
  std::vector<NetConnectionStream*> streams_;
  std::recursive_mutex groupLock_;
  std::vector<NetGroupCore*> groups_;
  uint32_t peerCounter_ = 0;
  uint32_t nextProvisionalStreamId_ = kFirstProvisionalStreamId;
  std::atomic<int32_t> capabilities_{0};
  uint32_t nextTransactionId_ = 1;
  bool remotingMode_ = false;
  bool localMode_ = false;
  bool reentrant_ = false;
  bool teardownStarted_ = false;
  bool closedByScript_ = false;
  std::vector<std::shared_ptr<RemotingConnection>> remotings_;
  std::recursive_mutex statusLock_;
  std::vector<std::string> statusCodes_;
  std::recursive_mutex slotLock_;
  SlotState slotState_ = SlotState::kOpen;
  std::unique_ptr<RtmpMessage> slotMessage_;
  std::unique_ptr<RtmpMessage> preparedWithProxy_;
  std::unique_ptr<RtmpMessage> preparedWithout_;
  bool teardownDone_ = false;
  std::atomic<bool> peerConnectFailed_{false};
  std::atomic<bool> rtmfpServerFlowClosed_{false};
  std::atomic<bool> peerNotify_{false};
  std::recursive_mutex eventLock_;
  std::deque<std::unique_ptr<QueuedNetEvent>> events_;
  int64_t clockBase_ = 0;
  // Last: its thread posts into the event queue until it is gone.
  std::unique_ptr<RtmfpController> rtmfpController_;

  friend class ScriptNetConnectionCore;

 public:
  /// The pending status codes, taken (the service's deliverStatusCodes).
  std::vector<std::string> takeStatusCodes();
};

/// The core of a connection owned by an ActionScript 3 NetConnectionObject.
/// The core keeps its object (rooted and counted) until it detaches: a
/// connection script no longer references still hears its connect's answer,
/// its server's calls and its streams' events. The object's destructor
/// (its collector going) lets go of the core first.
class ScriptNetConnectionCore final : public NetConnectionCore {
 public:
  ScriptNetConnectionCore(Player* player, SecurityContext* context, NetConnectionObject* object);
  ~ScriptNetConnectionCore() override;
  /// The object is being destroyed: forgotten without touching its count, then detached.
  void objectGoing();

  bool callHandler(legacy::LegacyObject* object, const char* name, const legacy::LegacyValue* args,
                   int32_t count) override;
  bool callClientMethod(legacy::LegacyObject* object, const char* name, const legacy::LegacyValue* args,
                        int32_t count, legacy::LegacyValue* result) override;
  bool callResponder(legacy::LegacyObject* responder, bool isResult, legacy::LegacyValue value) override;
  uint32_t messageEncoding() const override { return objectEncoding() < 3 ? 0 : 3; }
  std::shared_ptr<RemotingConnection> createRemoting(const std::string& url) override;
  void sendStatus(const char* code, const char* level, const char* description = nullptr,
                  const char* details = nullptr, legacy::LegacyValue info = legacy::kLegacyUndefined,
                  const char* const* extraNames = nullptr, const ScriptValue* extraValues = nullptr) override;
  NetConnectionObject* scriptObject() const override { return object_; }
  void detach() override;
  uint32_t objectEncoding() const override;
  CodeContext* movieCodeContext() const override;

 protected:
  void appendCallArguments(std::vector<uint8_t>* out, const legacy::LegacyValue* args, int32_t count) override;
  std::vector<uint8_t> remotingCallBody(const legacy::LegacyValue* args, int32_t count) override;
  std::vector<uint8_t> remotingHeaderValue(legacy::LegacyValue value) override;

 private:
  /// A call of a NetStream's handler (kind 16) through the attached stream of that object.
  bool callStreamScript(legacy::LegacyObject* object, const char* name, const legacy::LegacyValue* args,
                        int32_t count, legacy::LegacyValue* result);

  /// Lets go of the object's count (on the collector's thread).
  void releaseObject();

  NetConnectionObject* object_;
  /// Over object_ while it is held.
  std::unique_ptr<CollectorRoot> objectRoot_;
  bool objectCounted_ = false;
  uint32_t detachedEncoding_ = 0;
  /// The running movie's context when the connection was made.
  Rooted<MovieScriptContext*> movieContext_;
};

}  // namespace qz::net
