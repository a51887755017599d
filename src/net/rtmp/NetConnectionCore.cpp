// The connection core's state: responder records, the connect-message slot,
// the status-code list and event queue other threads fill, the stream list,
// the player's list of cores, and teardown.
#include "net/rtmp/NetConnectionCore.h"
#include "net/p2p/NetGroupCore.h"

#include <cctype>
#include <algorithm>
#include <chrono>
#include <climits>
#include <unordered_map>

#include "net/connection/RemotingConnection.h"
#include "net/p2p/LegacyNetGroup.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmp/NetConnectionService.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/legacy/LegacyAmfBridge.h"
#include "player/legacy/LegacyNatives.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace qz::net {

namespace lg = legacy;

// ---- ResponderList -----------------------------------------------------------------------------------------

void ResponderList::push(lg::LegacyObject* responder, int32_t transactionId) {
  auto record = std::make_unique<ResponderRecord>();
  // The record holds the responder until it is removed, so the script may drop its own reference
  // while the answer is pending.
  record->responder.reset(responder);
  record->transactionId = transactionId;
  // New records go to the front, so a repeated id would find the newest one first.
  record->next = std::move(head_);
  head_ = std::move(record);
}

lg::LegacyObject* ResponderList::find(int32_t transactionId) const {
  // The pointer returned is borrowed: it stays valid while the record does, and a caller that
  // removes the record first must hold the responder itself.
  for (ResponderRecord* r = head_.get(); r; r = r->next.get())
    if (r->transactionId == transactionId) return r->responder.get();
  return nullptr;
}

bool ResponderList::remove(int32_t transactionId) {
  // Walking the owning links instead of the records lets the head and a middle record be unlinked
  // in the same way.
  for (std::unique_ptr<ResponderRecord>* link = &head_; *link; link = &(*link)->next) {
    if ((*link)->transactionId != transactionId) continue;
    // The record is moved out before its successor is linked in; assigning straight to the link
    // would need the successor out of a record being destroyed.
    std::unique_ptr<ResponderRecord> gone = std::move(*link);
    *link = std::move(gone->next);
    return true;
  }
  return false;
}

void ResponderList::clear() {
  // Iteratively: a long list must not recurse through the records' destructors.
  while (head_) head_ = std::move(head_->next);
}

size_t ResponderList::size() const {
  size_t n = 0;
  for (ResponderRecord* r = head_.get(); r; r = r->next.get()) ++n;
  return n;
}

// ---- Process and player state ------------------------------------------------------------------------------

namespace {

NetConnectionSharedObjectHooks gSharedObjectHooks;

std::unordered_map<Player*, std::unique_ptr<NetConnectionPlayerState>>& corePlayerStates() {
  static std::unordered_map<Player*, std::unique_ptr<NetConnectionPlayerState>> states;
  return states;
}

}  // namespace

void setNetConnectionSharedObjectHooks(const NetConnectionSharedObjectHooks& hooks) { gSharedObjectHooks = hooks; }
const NetConnectionSharedObjectHooks& netConnectionSharedObjectHooks() { return gSharedObjectHooks; }

NetConnectionPlayerState& netConnectionState(Player* player) {
  // The entry is made on first use. The state lives behind its own pointer, so a reference to it
  // stays valid when the map grows, until forgetNetConnectionState erases it.
  std::unique_ptr<NetConnectionPlayerState>& state = corePlayerStates()[player];
  if (!state) state = std::make_unique<NetConnectionPlayerState>();
  return *state;
}

void forgetNetConnectionState(Player* player) {
  auto it = corePlayerStates().find(player);
  if (it == corePlayerStates().end()) return;
  // The stopping connections are listed in the state itself, so they are reaped before it is
  // erased.
  RtmpConnection::reap(it->second->stopping, true);
  corePlayerStates().erase(it);
}

bool isNetConnectionObject(lg::LegacyObject* object) {
  // The first object of the chain that is not bare decides; a guard against
  // prototype cycles ends the walk.
  for (int32_t depth = 0; object && depth < 256; ++depth) {
    // Example: a bare script object whose prototype is a NetConnection passes, because the walk
    // skips the bare object and tests the prototype. An object of another kind ends the walk with
    // false.
    if (!object->isBareObject()) return object->kind() == kNetConnectionKind;
    object = object->prototypeLink();
  }
  // Reached at the end of the chain or after 256 links.
  return false;
}

NetConnectionCore* netConnectionCoreOf(lg::LegacyObject* object) {
  // Unlike isNetConnectionObject this does not follow prototypes. An object can pass that test and
  // still have no core, so callers check for null.
  if (!object || object->kind() != kNetConnectionKind) return nullptr;
  return static_cast<NetConnectionCore*>(object->nativeData());
}

// ---- NetConnectionCore -------------------------------------------------------------------------------------

NetConnectionCore::NetConnectionCore(Player* player, SecurityContext* context) : player_(player), context_(context) {
  // Message timestamps count from this moment, so they start near 0. Without a player the steady
  // clock is used, here and in connectionClockMillis alike, and the two must stay the same clock.
  clockBase_ = player_ ? player_->clockMillis()
                       : std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
}

NetConnectionCore::~NetConnectionCore() {
  // Does nothing if teardown already ran; clearEvents then still drops what was queued since.
  teardown();
  clearEvents();
}

uint32_t NetConnectionCore::connectionClockMillis() {
  int64_t now = player_ ? player_->clockMillis()
                        : std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
  // The cast keeps the low 32 bits, so the time wraps to 0 after about 49.7 days.
  return static_cast<uint32_t>(now - clockBase_);
}

lg::LegacyObject* NetConnectionCore::boundObject() const {
  // Answers null when the object was never bound, was detached, or has been collected. object_
  // alone may dangle, so other methods come through here before they use it.
  if (!object_ || !weakObject_) return nullptr;
  return weakObject_->resolve(true) == object_ ? object_ : nullptr;
}

void NetConnectionCore::bind(lg::LegacyObject* object, bool listed) {
  object_ = object;
  weakObject_ = object ? object->weakHandle() : nullptr;
  // An unlisted bind serves the temporary core of reportConnectFailure. A core already on the list
  // is just bound to the new object, not linked twice.
  if (!listed || linked_ || !player_) return;
  NetConnectionPlayerState& state = netConnectionState(player_);
  next_ = state.cores;
  state.cores = this;
  linked_ = true;
  // With a pass over the cores under way, a core that joins in the middle is pinned for it like
  // the others.
  if (state.pass && state.pinJoining) state.pinJoining(this, *state.pass);
  // The player's network step serves every core on its list.
  ensureNetConnectionService(player_);
}

void NetConnectionCore::unlink() {
  if (!linked_ || !player_) return;
  // Cleared first, so a second call returns at once. teardown relies on that after a failed
  // connect has already unlinked the core.
  linked_ = false;
  NetConnectionPlayerState& state = netConnectionState(player_);
  // The list is singly linked and holds raw pointers, so a core has to leave it before it is
  // freed.
  for (NetConnectionCore** link = &state.cores; *link; link = &(*link)->next_) {
    if (*link != this) continue;
    *link = next_;
    break;
  }
  next_ = nullptr;
}

void NetConnectionCore::makeConnection() {
  // Makes the connection and its queue once; startConnection and startRtmfp both come through
  // here. The queue refers to the connection, so the connection is made first and, in teardown,
  // outlives the queue.
  if (connection_) return;
  connection_ = std::make_unique<RtmpConnection>(*this);
  queue_ = std::make_unique<RtmpMessageQueue>(*connection_, nullptr, 2);
  // The queue asks commandSource for the connect message, which is how that message gets out ahead
  // of the others.
  queue_->setGate(&NetConnectionCore::commandSource, this);
  connection_->setConnectionQueue(queue_.get());
}

std::unique_ptr<RtmpMessage> NetConnectionCore::commandSource(void* self, bool* open) {
  // The pointer is the `this` given to setGate above.
  return static_cast<NetConnectionCore*>(self)->takeConnectMessage(open);
}

void NetConnectionCore::setPreparedConnectMessages(std::unique_ptr<RtmpMessage> withProxy,
                                                   std::unique_ptr<RtmpMessage> without) {
  // connectCommandChosen empties the same two slots from the transport's side, hence the lock.
  std::lock_guard<std::recursive_mutex> hold(slotLock_);
  preparedWithProxy_ = std::move(withProxy);
  preparedWithout_ = std::move(without);
}

void NetConnectionCore::stopConnection(int32_t closedValue) {
  // Only asks for the stop: the connection, queue and controller stay in place until teardown, so
  // pointers to them remain usable.
  if (connection_) connection_->stop(closedValue);
  // The groups' handles leave while the network thread still runs.
  if (rtmfpController_) detachGroups();
  if (rtmfpController_) rtmfpController_->requestStop();
}

bool NetConnectionCore::rtmfpRunning() const {
  // The controller can still be running after the server's flow has closed; that counts as not
  // running here.
  return rtmfpController_ && rtmfpController_->state() != RtmfpController::kStopped &&
         !rtmfpServerFlowClosed_.load(std::memory_order_acquire);
}

bool NetConnectionCore::startRtmfp(const std::string& url, const std::string& host, int32_t port) {
  // A core starts RTMFP at most once. A second call changes nothing and returns false.
  if (rtmfpController_) return false;
  rtmfpController_ = std::make_unique<RtmfpController>(
      [this](std::unique_ptr<RtmfpNotification> record) { pushEvent(std::move(record)); });
  // The connection's queue without its threads: the controller sends what
  // it holds (to a server, the connect command first) and routes what comes
  // back. A serverless connection has no server to send to, but its peers'
  // and groups' streams reach their NetStreams through the same input.
  makeConnection();
  // With a server the prepared command goes into the slot now, in the form without a proxy. With
  // an empty host the slot is left as it is.
  if (!host.empty()) connectCommandChosen(false);
  rtmfpController_->attach(this);
  RtmfpController* controller = rtmfpController_.get();
  // The hook keeps a raw pointer to the controller, so teardown clears the hook before it destroys
  // the controller.
  connection_->setWakeHook([controller] { controller->requestFlush(); });
  // The administrator's relay, and the version text its requests carry.
  if (PlayerGlobals* globals = player_ ? player_->globals() : nullptr)
    rtmfpController_->setRelaySettings(globals->config.rtmfpTurnProxy, kPlayerVersionText);
  // Started last, so the controller already has its owner, wake hook and relay settings when it
  // begins.
  return rtmfpController_->start(url, host, port);
}

// ---- The connect-message slot ----------------------------------------------------------------------------------

void NetConnectionCore::setConnectMessage(std::unique_ptr<RtmpMessage> message) {
  {
    std::lock_guard<std::recursive_mutex> hold(slotLock_);
    slotMessage_ = std::move(message);
    // Null means no command has to go first, and the slot opens at once. A message closes it until
    // it is taken and a later null opens it.
    slotState_ = slotMessage_ ? SlotState::kMessage : SlotState::kOpen;
  }
  // Wakes the connection after the lock is released, so a thread that comes for the message does
  // not have to wait for it.
  if (connection_) connection_->wake();
}

std::unique_ptr<RtmpMessage> NetConnectionCore::takeConnectMessage(bool* open) {
  std::lock_guard<std::recursive_mutex> hold(slotLock_);
  // Reports the state before any change. With a message set, the first call returns it with *open
  // false, the next returns null with *open still false, and after setConnectMessage(nullptr) a
  // call returns null with *open true.
  if (open) *open = slotState_ == SlotState::kOpen;
  if (slotState_ != SlotState::kMessage) return nullptr;
  // The message is handed out once, and until the slot is set again no other caller gets one.
  slotState_ = SlotState::kTaken;
  return std::move(slotMessage_);
}

NetConnectionCore::SlotState NetConnectionCore::connectSlotState() {
  std::lock_guard<std::recursive_mutex> hold(slotLock_);
  // A snapshot: another thread may change the state as soon as the lock is gone.
  return slotState_;
}

// ---- Queues other threads fill ---------------------------------------------------------------------------------

void NetConnectionCore::queueStatusCode(const std::string& code) {
  std::lock_guard<std::recursive_mutex> hold(statusLock_);
  statusCodes_.push_back(code);
}

std::vector<std::string> NetConnectionCore::takeStatusCodes() {
  std::lock_guard<std::recursive_mutex> hold(statusLock_);
  std::vector<std::string> taken;
  // Swapping under the lock empties the list in one step, so a code queued meanwhile is either in
  // this batch or in the next. teardown uses the same call to discard what is left.
  taken.swap(statusCodes_);
  return taken;
}

void NetConnectionCore::queueEvent(const std::string& code, const std::string& level, double streamSerialOrGroupId) {
  auto event = std::make_unique<QueuedNetEvent>();
  event->kind = 10;
  event->code = code;
  event->level = level;
  // A negative number means the event concerns no stream or group, and the two extra fields keep
  // their defaults.
  if (streamSerialOrGroupId >= 0) {
    // The code's prefix tells what the number is: "NetStream.Play.Start" with 3 gives "stream" =
    // 3, while "NetGroup.Connect.Success" with 3 gives "group" = 3.
    event->extraName = code.rfind("NetStream", 0) == 0 ? "stream" : "group";
    event->extraValue = streamSerialOrGroupId;
  }
  pushEvent(std::move(event));
}

void NetConnectionCore::pushEvent(std::unique_ptr<QueuedNetEvent> event) {
  std::lock_guard<std::recursive_mutex> hold(eventLock_);
  // Events are added at the back and taken from the front, so they are raised in the order they
  // were queued, whichever thread added them.
  events_.push_back(std::move(event));
}

std::unique_ptr<QueuedNetEvent> NetConnectionCore::popEvent() {
  std::lock_guard<std::recursive_mutex> hold(eventLock_);
  // Null tells the caller that the queue is drained.
  if (events_.empty()) return nullptr;
  std::unique_ptr<QueuedNetEvent> event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void NetConnectionCore::clearEvents() {
  std::lock_guard<std::recursive_mutex> hold(eventLock_);
  events_.clear();
}

bool NetConnectionCore::hasCapabilityBit5() const {
  // A local connection never counts as having the bit, whatever is stored in capabilities_, which
  // is read atomically as another thread may set it.
  return !localMode_ && (capabilities_.load(std::memory_order_acquire) & kCapabilityBit5) != 0;
}

// ---- Streams ---------------------------------------------------------------------------------------------------

void NetConnectionCore::attachStream(NetConnectionStream* stream) {
  {
    std::lock_guard<std::recursive_mutex> hold(streamLock_);
    // New streams go first, so findStream meets the newest when two share an id.
    streams_.insert(streams_.begin(), stream);
  }
  if (player_) {
    NetConnectionPlayerState& state = netConnectionState(player_);
    // As with cores in bind, a stream added during a pass is pinned for that pass. This happens
    // after streamLock_ is released.
    if (state.pass) stream->pin(*state.pass);
  }
}

void NetConnectionCore::detachStream(NetConnectionStream* stream) {
  std::lock_guard<std::recursive_mutex> hold(streamLock_);
  // Removes the pointer without releasing the stream; teardown releases those that are still
  // attached.
  std::erase(streams_, stream);
}

std::vector<NetConnectionStream*> NetConnectionCore::streams() {
  std::lock_guard<std::recursive_mutex> hold(streamLock_);
  // Returned by value, so the caller can walk the list while streams attach or detach. The copy
  // does not retain the streams.
  return streams_;
}

bool NetConnectionCore::hasStreams() {
  std::lock_guard<std::recursive_mutex> hold(streamLock_);
  return !streams_.empty();
}

RtmpStreamSink* NetConnectionCore::findStream(uint32_t streamId) {
  std::lock_guard<std::recursive_mutex> hold(streamLock_);
  for (NetConnectionStream* s : streams_)
    if (s->streamId() == streamId) return s->sink();
  // No stream of this connection has the id.
  return nullptr;
}

void NetConnectionCore::queueMessage(uint8_t type, const uint8_t* bytes, uint32_t count, uint32_t timestamp) {
  // Without a queue, as in local or remoting mode, the message is dropped silently.
  if (queue_) queue_->createAndQueue(type, bytes, count, timestamp);
}

// ---- Remoting --------------------------------------------------------------------------------------------------

void NetConnectionCore::addRemoting(std::shared_ptr<RemotingConnection> remoting) {
  remotings_.insert(remotings_.begin(), std::move(remoting));
}

void NetConnectionCore::removeRemoting(const RemotingConnection* remoting) {
  std::erase_if(remotings_, [&](const std::shared_ptr<RemotingConnection>& r) { return r.get() == remoting; });
  // Once the last remoting connection has left, the core no longer counts as a remoting one.
  if (remotings_.empty()) remotingMode_ = false;
}

RemotingConnection* NetConnectionCore::openRemoting() const {
  // New connections are added at the front, so the newest open one is chosen. The pointer is
  // borrowed, and callers ask again after anything that can run script.
  for (const std::shared_ptr<RemotingConnection>& r : remotings_)
    if (r && !r->closed()) return r.get();
  return nullptr;
}

bool NetConnectionCore::remotingsUnreachable() const {
  // Requests in flight and an ActionScript 3 object share the connections the core holds.
  for (const std::shared_ptr<RemotingConnection>& r : remotings_)
    if (r && r.use_count() > 1) return false;
  // An empty list also counts as unreachable.
  return true;
}

// ---- Teardown --------------------------------------------------------------------------------------------------

void NetConnectionCore::teardown() {
  // Runs once. The destructor calls it as well, so an earlier explicit teardown must not repeat
  // the releases below.
  if (teardownDone_) return;
  teardownDone_ = true;
  teardownStarted_ = true;
  // The connection's threads may outlive the core (the player reaps them):
  // from here on they no longer reach it. Before the stream lock, which a
  // call under way may wait for.
  if (connection_) {
    // After these three calls the connection neither uses the queue nor refers back to this core,
    // though its threads may still be finishing.
    connection_->stop(1);
    connection_->setConnectionQueue(nullptr);
    connection_->detachOwner();
  }
  // While the controller lives, so that the groups' handles leave on its thread.
  detachGroups();
  // The RTMFP thread ends here: it posts into this core's queue.
  if (connection_) connection_->setWakeHook(nullptr);
  // The hook above held a raw pointer to the controller and is gone by now. The event queue is
  // still alive here because the controller's callback pushes into it.
  rtmfpController_.reset();
  // Held to the end of the function. The mutex is recursive, so calls below that take it again on
  // this thread do not block.
  std::lock_guard<std::recursive_mutex> streamsHeld(streamLock_);
  // The chunk stream goes with the queue, which closes it in the writer.
  if (lg::LegacyObject* object = boundObject()) {
    // After a reconnect the object may already carry a newer core, whose native data must not be
    // wiped.
    if (object->nativeData() == this) {
      object->setNativeData(nullptr);
      object->setNativeDataFinalizer(nullptr);
    }
    if (!localMode_ && hasCapabilityBit5()) object_ = nullptr;
  }
  // The player's list must lose this core before its memory goes; does nothing if fail has already
  // unlinked it.
  unlink();
  if (player_ && gSharedObjectHooks.detachConnection) gSharedObjectHooks.detachConnection(player_, this);
  // A request in flight can hold a remoting connection longer than the core lives, so each one is
  // told to forget its owner before the list lets go.
  for (const std::shared_ptr<RemotingConnection>& r : remotings_)
    if (r) r->forgetOwner();
  remotings_.clear();
  takeStatusCodes();
  // Ends the core's hold on the streams still in the list. The list is cleared right after, so no
  // released pointer remains in it.
  for (NetConnectionStream* s : streams_) s->release();
  streams_.clear();
  clearEvents();
  responders_.clear();
  if (connection_) {
    connection_->stop(1);
    connection_->setConnectionQueue(nullptr);
    // The queue was built on a reference to the connection and goes first, after the connection
    // has been told that it has none.
    queue_.reset();
    if (player_) {
      // The player's state takes over the connection, whose threads may not have ended yet.
      // Without a player it is destroyed right here.
      RtmpConnection::handToReaper(netConnectionState(player_).stopping, std::move(connection_));
    } else {
      connection_.reset();
    }
  }
  std::lock_guard<std::recursive_mutex> slotHeld(slotLock_);
  // Messages that were never sent end here. The lock is needed because connectCommandChosen and
  // takeConnectMessage move from the same fields.
  slotMessage_.reset();
  preparedWithProxy_.reset();
  preparedWithout_.reset();
}

}  // namespace qz::net

// ---- What the core calls on the AS1/AS2 side ---------------------------------------------------------------------

namespace qz::net {

namespace {

/// The callable member `name` of `object` (the prototype walk included), or undefined.
lg::LegacyValue coreMethodOf(lg::LegacyObject* object, const char* name) {
  lg::LegacyValue fn = lg::kLegacyUndefined;
  // Undefined stands for every way this can fail: no object, no such member, or one that is not
  // callable. Callers need a single test.
  if (!object || !object->runtime().getMemberByCString(object, name, &fn)) return lg::kLegacyUndefined;
  lg::LegacyObject* f = lg::legacyObjectOf(lg::legacyHeld(fn));
  return f && f->isCallable() ? fn : lg::kLegacyUndefined;
}

bool coreCallIfPresent(lg::LegacyObject* object, const char* name, const lg::LegacyValue* args, int32_t count,
                         lg::LegacyValue* result) {
  lg::LegacyValue fn = coreMethodOf(object, name);
  // The return value says whether a method was found and called, not what it returned;
  // sendLegacyStatus relies on it to detect an unhandled error.
  if (fn == lg::kLegacyUndefined) return false;
  lg::LegacyRuntime& rt = object->runtime();
  lg::LegacyValue r = rt.callFunction(fn, rt.fromObject(object), args, count);
  if (result) *result = r;
  return true;
}

bool coreSameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // True just when both texts ended together: "error" and "errors" stop with one at its end and
  // the other not, and differ.
  return *a == *b;
}

}  // namespace

bool NetConnectionCore::callHandler(lg::LegacyObject* object, const char* name, const lg::LegacyValue* args,
                                    int32_t count) {
  // The method's own result is dropped; callClientMethod is the variant that passes it on.
  return coreCallIfPresent(object, name, args, count, nullptr);
}

bool NetConnectionCore::callClientMethod(lg::LegacyObject* object, const char* name, const lg::LegacyValue* args,
                                         int32_t count, lg::LegacyValue* result) {
  if (!object || !name) return false;
  std::string text = name;
  // Splits at the last slash: "menu/items/refresh" calls "refresh" on the object at "menu/items".
  // A name without a slash is called on the object itself.
  size_t slash = text.rfind('/');
  if (slash == std::string::npos) return coreCallIfPresent(object, name, args, count, result);
  // A target path: the part before the last "/" names the receiver.
  std::string target = text.substr(0, slash);
  std::string method = text.substr(slash + 1);
  // A name that ends in a slash has no method part and calls nothing.
  if (method.empty()) return false;
  lg::LegacyRuntime& rt = object->runtime();
  lg::LegacyObject* receiver = nullptr;
  if (target.empty()) {
    // "/name": the root movie.
    receiver = rt.objectFromTargetPath(object, "/");
  } else {
    receiver = rt.objectFromTargetPath(object, target);
  }
  // A path that leads to no object is reported as not called, like a missing method.
  if (!receiver) return false;
  return coreCallIfPresent(receiver, method.c_str(), args, count, result);
}

bool NetConnectionCore::callResponder(lg::LegacyObject* responder, bool isResult, lg::LegacyValue value) {
  // The responder gets one argument. A responder without the method is passed over and gives
  // false.
  return coreCallIfPresent(responder, isResult ? "onResult" : "onStatus", &value, 1, nullptr);
}

std::shared_ptr<RemotingConnection> NetConnectionCore::createRemoting(const std::string& url) {
  // The connection gets a plain pointer back to this core, so teardown has to call forgetOwner on
  // it.
  return std::make_shared<RemotingConnection>(this, player_, url, context_);
}

void NetConnectionCore::sendLegacyStatus(lg::LegacyObject* object, const char* code, const char* level,
                                         const char* description, const char* details, lg::LegacyValue info) {
  lg::LegacyRuntime& rt = object->runtime();
  lg::LegacyObjectRef held;
  std::string levelText = level ? level : "";
  // Without an info value one is built from the texts. An object passed in goes to the handler as
  // it is, and its own "level" replaces the argument for the fallback below. Other values are
  // passed on with the argument's level.
  if (info == lg::kLegacyUndefined) {
    lg::LegacyObject* made = rt.newObject();
    held.reset(made);
    if (player_) player_->linkToGlobalClassByCName(made, "Object", 0);
    made->setStringMember("code", code ? code : "");
    made->setStringMember("level", level ? level : "");
    if (description) made->setStringMember("description", description);
    if (details) made->setStringMember("details", details);
    info = rt.fromObject(made);
  } else if (lg::LegacyObject* given = rt.objectOfValue(info)) {
    held.reset(given);
    lg::LegacyValue l = lg::kLegacyUndefined;
    if (rt.getMemberByCString(given, "level", &l)) levelText = rt.toText(l);
  }
  // An onStatus on the connection ends the matter, whatever the level.
  if (coreCallIfPresent(object, "onStatus", &info, 1, nullptr)) return;
  if (!coreSameIgnoringCase(levelText.c_str(), "error")) return;
  // An error nobody handled goes to System.onStatus.
  lg::LegacyObject* global = rt.currentGlobalObject();
  lg::LegacyValue system = lg::kLegacyUndefined;
  lg::LegacyObject* target = global;
  if (global && rt.getMemberByCString(global, "System", &system)) {
    // Without a System object the global object itself is the target.
    if (lg::LegacyObject* s = rt.objectOfValue(system)) target = s;
  }
  if (target) coreCallIfPresent(target, "onStatus", &info, 1, nullptr);
}

void NetConnectionCore::sendStatus(const char* code, const char* level, const char* description, const char* details,
                                   lg::LegacyValue info, const char* const*, const ScriptValue*) {
  lg::LegacyObject* object = boundObject();
  if (!object) return;
  // The handler may drop the script's last reference to the object, so it is held until the call
  // returns.
  lg::LegacyObjectRef held(object);
  sendLegacyStatus(object, code, level, description, details, info);
}

void NetConnectionCore::detach() {
  lg::LegacyObject* object = boundObject();
  // Native data is cleared here just for connections with the capability bit. In other cases
  // reportClosed has cleared it already, or it stays with the object.
  if (object && hasCapabilityBit5() && object->nativeData() == this) {
    object->setNativeData(nullptr);
    object->setNativeDataFinalizer(nullptr);
  }
  // From now on boundObject gives null, so status, call and setConnected do nothing until the next
  // bind.
  object_ = nullptr;
  weakObject_.reset();
}

}  // namespace qz::net

// ---- State changes, close, call ------------------------------------------------------------------------------------

namespace qz::net {

namespace {

/// Sets a flag for the length of a scope (the re-entrancy flag around raised events).
class CoreFlagScope {
 public:
  // The previous value is saved so that a nested scope leaves the flag set for the outer one
  // instead of clearing it too early.
  explicit CoreFlagScope(NetConnectionCore& core) : core_(core), was_(core.reentrant()) { core.setReentrant(true); }
  ~CoreFlagScope() { core_.setReentrant(was_); }

 private:
  NetConnectionCore& core_;
  bool was_;
};

void coreSetUriUndefined(lg::LegacyObject* object) {
  // Objects kept in shared object data do not get the member written, the same rule connect
  // follows when it sets "uri".
  if (object && !object->inSharedObjectData()) object->setMemberByCString("uri", lg::kLegacyUndefined);
}

}  // namespace

bool NetConnectionCore::isConnected() {
  lg::LegacyObject* object = boundObject();
  if (!object) return false;
  lg::LegacyValue v = lg::kLegacyUndefined;
  // The answer comes from the script-visible member, not from the transport. The member lookup can
  // run script, so this is more than a field read.
  if (!object->runtime().getMemberByCString(object, "isConnected", &v)) return false;
  return object->runtime().toBoolean(v);
}

void NetConnectionCore::setConnected(bool connected) {
  lg::LegacyObject* object = boundObject();
  if (!object) return;
  lg::LegacyObjectRef held(object);
  // Written before the event, so a handler that reads isConnected sees the new state.
  object->setBoolMember("isConnected", connected);
  // During another event of this core the member changes but no further status is raised, which
  // keeps handlers from nesting.
  if (reentrant_) return;
  CoreFlagScope flag(*this);
  // Inside this scope a connect or close made from the handler returns at once, because both test
  // the flag first.
  if (connected)
    sendStatus("NetConnection.Connect.Success", "status");
  else
    sendStatus("NetConnection.Connect.Failed", "error");
}

void NetConnectionCore::reportClosed() {
  lg::LegacyObject* object = boundObject();
  if (!object) return;
  lg::LegacyObjectRef held(object);
  object->setBoolMember("isConnected", false);
  if (!reentrant_) {
    CoreFlagScope flag(*this);
    sendStatus("NetConnection.Connect.Closed", "status");
  }
  // With the capability bit the object stays bound here; close and closeForReconnect detach it
  // after they set closedByScript_.
  if (!localMode_ && hasCapabilityBit5()) return;
  // The handler has run script since the object was fetched, so both the binding and the native
  // data are tested again before they are cleared.
  if (boundObject() == object && object->nativeData() == this) {
    object->setNativeData(nullptr);
    object->setNativeDataFinalizer(nullptr);
  }
  detach();
}

void NetConnectionCore::closeForReconnect() {
  lg::LegacyObject* object = boundObject();
  // object_ may be null here, and the steps below allow for it; the stop at the end runs either
  // way.
  lg::LegacyObjectRef held(object);
  coreSetUriUndefined(object);
  if (object) reportClosed();
  // Tested after reportClosed because that call leaves such a connection bound.
  if (!localMode_ && hasCapabilityBit5()) {
    closedByScript_ = true;
    detach();
  }
  // The core itself is not deleted here, and unlike close this leaves queued events and remoting
  // connections alone. The caller has already tested the re-entrancy flag.
  stopConnection(1);
}

void NetConnectionCore::close() {
  // A close from a status handler of this same connection is ignored.
  if (reentrant_) return;
  lg::LegacyObject* object = boundObject();
  lg::LegacyObjectRef held(object);
  coreSetUriUndefined(object);
  if (object) reportClosed();
  if (!localMode_ && hasCapabilityBit5()) {
    closedByScript_ = true;
    detach();
  }
  // Events queued before the close are not raised after it; stopping comes next, so later ones can
  // still arrive.
  clearEvents();
  stopConnection(1);
  // Works on a copy of the list: a removeRemoting during close would otherwise break the loop, and
  // the copied pointers keep each connection alive through its own close.
  std::vector<std::shared_ptr<RemotingConnection>> open = remotings_;
  for (const std::shared_ptr<RemotingConnection>& r : open)
    if (r && !r->closed()) r->close();
}

void NetConnectionCore::appendCallArguments(std::vector<uint8_t>* out, const lg::LegacyValue* args, int32_t count) {
  lg::LegacyObject* object = boundObject();
  // Without a bound object nothing is appended, and the payload keeps what it had.
  if (!object) return;
  lg::LegacyAmfHostAdapter host(object->runtime());
  LegacyAmfCodec codec(&host, 0);
  for (int32_t i = 0; i < count; ++i) {
    LegacyAmfValue v = host.toAmf(args[i]);
    codec.transferMessageValue(v, true);
  }
  const uint8_t* bytes = codec.buffer().data();
  // The codec has a buffer of its own; its bytes are added behind the header the caller has
  // already written.
  out->insert(out->end(), bytes, bytes + codec.buffer().position());
}

void NetConnectionCore::call(const lg::LegacyValue* args, int32_t count) {
  // The arguments are the method name, then the responder, then the values for the server. A local
  // connection has nobody to call.
  if (count < 1 || localMode_) return;
  lg::LegacyObject* object = boundObject();
  if (!object) return;
  lg::LegacyRuntime& rt = object->runtime();
  const std::string name = rt.toText(args[0]);
  // A second argument that is not an object means no answer is wanted, though it still takes up
  // its place.
  lg::LegacyObject* responder = count > 1 ? rt.objectOfValue(args[1]) : nullptr;
  // An open HTTP connection takes the call; the RTMP queue is tried just when there is none.
  if (openRemoting()) {
    // A call that names no method goes nowhere.
    const lg::LegacyValue target = lg::legacyHeld(args[0]);
    if (target == lg::kLegacyNull || target == lg::kLegacyUndefined) return;
    // The answer comes back to "/" and the responder's transaction id.
    std::string response = "/";
    if (responder) {
      // Example: transaction id 3 gives the response target "/3", from which the answer is matched
      // to its responder. Without a responder the target stays "/".
      const int32_t id = int32_t(takeTransactionId());
      responders_.push(responder, id);
      response += std::to_string(id);
    }
    // The first two arguments are skipped: count 4 passes two values from args + 2. With count 1
    // the pointer moves by one and the length is 0, so nothing past the array is read.
    std::vector<uint8_t> body = remotingCallBody(args + std::min<int32_t>(count, 2), count > 2 ? count - 2 : 0);
    // The body's getters may have closed the connection.
    if (RemotingConnection* open = openRemoting()) open->addCall(name, response, std::move(body));
    return;
  }
  if (!queue_) return;
  // Id 0 tells the server that no answer is expected.
  int32_t transactionId = 0;
  if (responder) {
    transactionId = int32_t(takeTransactionId());
    // Registered before the message is queued, so an answer cannot arrive ahead of its responder.
    responders_.push(responder, transactionId);
  }
  // Encoding 3 selects message type 17 with its leading zero byte, and lower ones type 20. The
  // values behind that byte are written by the same AMF0 codec in both cases.
  const bool amf3 = objectEncoding() > 2;
  std::vector<uint8_t> payload;
  if (amf3) payload.push_back(0);
  {
    lg::LegacyAmfHostAdapter host(rt);
    LegacyAmfCodec codec(&host, 0);
    LegacyAmfValue command = LegacyAmfValue::ofString(name);
    LegacyAmfValue id = LegacyAmfValue::ofNumber(transactionId);
    LegacyAmfValue none = LegacyAmfValue::null();
    codec.transferMessageValue(command, false);
    codec.transferMessageValue(id, false);
    codec.transferMessageValue(none, false);
    const uint8_t* bytes = codec.buffer().data();
    payload.insert(payload.end(), bytes, bytes + codec.buffer().position());
  }
  // The arguments go straight behind the name, the id and the null.
  if (count > 2) appendCallArguments(&payload, args + 2, count - 2);
  queue_->createAndQueue(amf3 ? 17 : 20, payload.data(), uint32_t(payload.size()), connectionClockMillis());
  // The message waits in the queue; the wake makes the connection look at it now.
  if (connection_) connection_->wake();
}

void NetConnectionCore::addHeader(const lg::LegacyValue* args, int32_t count) {
  // Headers travel only to HTTP gateways; RTMP connections ignore them.
  RemotingConnection* remoting = openRemoting();
  lg::LegacyObject* object = boundObject();
  // The bound object supplies the runtime for the conversions below, so without it the header is
  // ignored.
  if (!remoting || !object || count < 1) return;
  const uint32_t tag = lg::legacyTagOf(lg::legacyHeld(args[0]));
  // The name has to be a string already; other values are ignored instead of converted.
  if (tag != lg::LegacyTag::kString && tag != lg::LegacyTag::kName) return;
  lg::LegacyRuntime& rt = object->runtime();
  const std::string name = rt.toText(args[0]);
  // A left-out third argument stores null, while an explicit undefined removes the header of that
  // name.
  const lg::LegacyValue value = count > 2 ? args[2] : lg::kLegacyNull;
  if (value == lg::kLegacyUndefined) return remoting->removeHeader(name);
  const bool mustUnderstand = count > 1 && rt.toBoolean(args[1]);
  std::vector<uint8_t> bytes = remotingHeaderValue(value);
  // Encoding the value can run script that closes the connection, so the open one is looked up
  // again instead of reusing `remoting`.
  if (RemotingConnection* open = openRemoting()) open->setHeader(name, mustUnderstand, std::move(bytes));
}

std::vector<uint8_t> NetConnectionCore::remotingCallBody(const lg::LegacyValue* args, int32_t count) {
  lg::LegacyObject* object = boundObject();
  if (!object) return {};
  lg::LegacyRuntime& rt = object->runtime();
  lg::LegacyObjectRef array(rt.newArray());
  // The values are wrapped in one array, so a call without arguments still sends an empty array as
  // its body.
  for (int32_t i = 0; i < count; ++i) array->setElement(i, args[i]);
  lg::LegacyAmfHostAdapter host(rt);
  LegacyAmfCodec codec(&host, 1);  // remoting: index-only arrays go as strict arrays
  LegacyAmfValue value = host.toAmf(rt.fromObject(array.get()));
  codec.transferMessageValue(value, true);
  const uint8_t* bytes = codec.buffer().data();
  // Copied out because the codec and its buffer end with this function.
  return std::vector<uint8_t>(bytes, bytes + codec.buffer().position());
}

std::vector<uint8_t> NetConnectionCore::remotingHeaderValue(lg::LegacyValue value) {
  lg::LegacyObject* object = boundObject();
  if (!object) return {};
  lg::LegacyAmfHostAdapter host(object->runtime());
  // Uses the same codec mode as a call body, but the value goes alone, without an array around it.
  LegacyAmfCodec codec(&host, 1);
  LegacyAmfValue amf = host.toAmf(value);
  codec.transferMessageValue(amf, true);
  const uint8_t* bytes = codec.buffer().data();
  return std::vector<uint8_t>(bytes, bytes + codec.buffer().position());
}

const char* NetConnectionCore::connectedProxyType() const {
  switch (connection_ ? connection_->transportKind() : 0) {
    case kTransportHttp: return "HTTP";
    case kTransportHttps: return "HTTPS";
    case kTransportTunnel: return "CONNECT";
    default: return "none";
  }
}

// False without a connection, which covers remoting and local mode.
bool NetConnectionCore::usingTls() const { return connection_ && connection_->secure(); }

const char* NetConnectionCore::protocolName() const {
  // Judged by the text passed to connect, not by the transport in use. Kinds without a case of
  // their own answer "rtmp".
  switch (netProtocolKindOf(uri_)) {
    case NetProtocolKind::kRtmfp: return "rtmfp";
    case NetProtocolKind::kRtmps: return "rtmps";
    case NetProtocolKind::kRtmpt: return "rtmpt";
    default: return "rtmp";
  }
}

// ---- Handlers of decoded messages ------------------------------------------------------------------------------

bool NetConnectionCore::callUnlessBlocked(lg::LegacyObject* object, const char* name, const lg::LegacyValue* args,
                                          int32_t count, const char* const* refused, int32_t refusedCount) {
  if (!object || !name) return false;
  // The names are compared without regard to case, so "ONSTATUS" is refused when the list has
  // "onStatus". Null entries are skipped.
  for (int32_t i = 0; i < refusedCount; ++i)
    if (refused[i] && coreSameIgnoringCase(name, refused[i])) return false;
  return callHandler(object, name, args, count);
}

bool NetConnectionCore::decodeAndCallHandler(lg::LegacyObject* object, const uint8_t* bytes, size_t length,
                                             const char* const* refused, int32_t refusedCount) {
  if (!object || !bytes || length == 0) return false;
  lg::LegacyRuntime& rt = object->runtime();
  lg::LegacyAmfHostAdapter host(rt);
  // The length is capped at INT32_MAX because the codec counts in int32_t.
  std::unique_ptr<LegacyAmfCodec> codec(
      LegacyAmfCodec::fromBuffer(bytes, int32_t(std::min<size_t>(length, INT32_MAX)), &host, 0));
  if (!codec) return false;
  std::vector<lg::LegacyValue> values;
  std::vector<lg::LegacyObjectRef> held;
  TaggedBlockBuffer& in = codec->buffer();
  // At most 64 values are read. The loop also ends on a value cut short or a read that did not
  // advance, so malformed input cannot keep it running.
  while (in.remaining() > 0 && values.size() < 64) {
    const int32_t before = in.position();
    LegacyAmfValue v;
    codec->transferMessageValue(v, false);
    if (in.underflow() || in.position() <= before) break;
    lg::LegacyValue value = host.fromAmf(v);
    // The values vector holds bare words, so objects are retained here until the handler has
    // returned.
    if (lg::LegacyObject* o = rt.objectOfValue(value)) held.emplace_back(o);
    values.push_back(value);
  }
  // The first value names the method and has to be a string; values decoded before an error still
  // count.
  if (values.empty() || lg::legacyValueKind(values[0]) != lg::LegacyTag::kString) return false;
  const std::string name = rt.toText(values[0]);
  // Passes what follows the name: three decoded values give two arguments, and a lone name gives
  // none.
  return callUnlessBlocked(object, name.c_str(), values.data() + 1, int32_t(values.size() - 1), refused, refusedCount);
}

// ---- The dispatcher --------------------------------------------------------------------------------------------

void netConnectionDispatch(lg::LegacyNativeCall* call) {
  if (!call || !call->runtime) return;
  lg::LegacyRuntime& rt = *call->runtime;
  const uint64_t index = call->index;
  // Handled ahead of the kind test below, since an object under construction does not have the
  // kind yet.
  if (index == kNcConstruct) {
    lg::LegacyObject* made = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
    if (!made) made = rt.objectOfValue(call->thisValue);
    // Just a bare object without native data is turned into a connection, so running the
    // constructor on an existing one cannot overwrite its core.
    if (!made || !made->isBareObject() || made->nativeData()) return;
    made->setKind(kNetConnectionKind);
    made->setStringMember("contentType", kNetConnectionContentType);
    return;
  }
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  if (!isNetConnectionObject(self)) return;
  // An object given as the first argument is replaced by its string in place, so connect and call
  // see text. Movie clips are left as they are.
  if ((index == kNcConnect || index == kNcCall || index == kNcConnectScript) && call->argc > 0 &&
      rt.objectOfValue(call->args[0]) && !rt.clipOfValue(call->args[0]))
    rt.objectToStringInPlace(&call->args[0]);
  // Null until a connect has succeeded, so the cases below test it; connect works without one.
  NetConnectionCore* core = netConnectionCoreOf(self);
  switch (index) {
    case kNcConnect:
      NetConnectionCore::connect(call, nullptr);
      return;
    case kNcConnectScript:
      NetConnectionCore::connect(call, static_cast<NetConnectionObject*>(call->scriptObject));
      return;
    case kNcClose:
      if (core) core->close();
      return;
    case kNcCall:
      if (core) core->call(call->args, call->argc);
      return;
    case kNcAddHeader:
      if (core) core->addHeader(call->args, call->argc);
      return;
    case kNcConnectedProxyType:
      // Null unless connected, so the script can tell "not connected" from the answer "none".
      call->result = core && core->isConnected() ? rt.string(core->connectedProxyType()) : lg::kLegacyNull;
      return;
    case kNcUsingTls:
      call->result = core && core->isConnected() ? lg::legacyBooleanWord(core->usingTls()) : lg::kLegacyNull;
      return;
    case kNcProtocol:
      // When not connected the result stays as the caller set it, unlike the two cases above,
      // which answer null.
      if (core && core->isConnected()) call->result = rt.string(core->protocolName());
      return;
    case kNcNearId:
      // This end's peer ID once an RTMFP controller exists; none has a far end yet.
      call->result = rt.string(core && core->rtmfpController() ? core->rtmfpController()->nearIdText() : "");
      return;
    case kNcFarId:
    case kNcNearNonce:
    case kNcFarNonce: {
      // The server's end; empty without a server flow.
      RtmfpController* controller = core ? core->rtmfpController() : nullptr;
      std::string value;
      if (controller) {
        value = index == kNcFarId       ? controller->farIdText()
                : index == kNcNearNonce ? controller->nearNonceText()
                                        : controller->farNonceText();
      }
      call->result = rt.string(value);
      return;
    }
    default:
      return;
  }
}

void registerNetConnectionNatives() {
  static std::once_flag once;
  // The dispatcher is registered once per process, however many runtimes install the class.
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(kNetConnectionClassId, &netConnectionDispatch); });
  // The groups made on AS1/AS2 connections.
  ensureLegacyNetGroupNatives();
}

void installLegacyNetConnectionClass(lg::LegacyRuntime& rt) {
  registerNetConnectionNatives();
  lg::LegacyValue cls = lg::kLegacyUndefined;
  lg::LegacyObject* proto =
      lg::makeLegacyNativeClass(rt, "NetConnection", kNetConnectionClassId, kNcConstruct,
                                {{"connect", kNcConnect}, {"close", kNcClose}, {"call", kNcCall},
                                 {"addHeader", kNcAddHeader}},
                                &cls);
  // If the class could not be made, no global name is defined.
  if (!proto) return;
  // kDontEnum keeps the name out of for..in loops over the global object.
  rt.global()->setMemberByCString("NetConnection", cls, lg::LegacyAttribute::kDontEnum);
}

}  // namespace qz::net
