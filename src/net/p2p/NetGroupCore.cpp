// The NetGroup's native core, its operation dispatcher and the delivery of
// the group's queued events.
#include "net/p2p/NetGroupCore.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include "memory/heap/PlayerGlobals.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/connection/RemotingConnection.h"
#include "net/p2p/RtmfpController.h"
#include "net/p2p/NetGroupLink.h"
#include "net/p2p/LegacyNetGroup.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/PlayerAmf0.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "security/crypto/SecureRandom.h"
#include "vm/builtins/bytearray/ByteSpanStreams.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::net {

namespace {

// Player error numbers thrown to ActionScript 3 callers: a missing connection argument, a
// connection that isn't connected, one that can't carry groups yet, and a group that has no core
// or whose peer-to-peer use is refused.
constexpr int32_t kNullParameterError = 2007;
constexpr int32_t kNotConnectedError = 2126;
constexpr int32_t kNotReadyForGroupsError = 2129;
constexpr int32_t kInconsistentGroupError = 2154;

// A function-local static is built on first use, so the lock works even when it is taken during
// another file's static initialisation.
std::mutex& connectorLock() {
  static std::mutex lock;
  return lock;
}
// Holds the function that joins a group, connectRtmfpGroup until setNetGroupConnector replaces it.
// It takes no lock itself: callers must hold connectorLock while they touch the returned
// reference.
NetGroupConnector& connectorSlot() {
  static NetGroupConnector connector = &connectRtmfpGroup;
  return connector;
}

}  // namespace

// Serials below 2^54, so that a Number holds each exactly.
double nextNetGroupSerial() {
  // fetch_add returns the value before the addition, so the first serial is 1 and two threads
  // asking at once get different numbers. Events carry the serial to find their group again.
  static std::atomic<uint64_t> counter{0};
  uint64_t n = counter.fetch_add(1) + 1;
  if (n >= (uint64_t{1} << 54)) {
    counter.store(0);
    n = 0;
  }
  return double(n);
}

namespace {

// The length is passed along, so text with a zero byte inside isn't cut short at it.
String* utf8(VmCore* vm, const std::string& text) {
  return vm->internUtf8Text(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// Turns the library's number into the word the script sees: 0 and 1 both mean "sent", -1 is "no
// route", and anything else, such as -2 or 5, is "error".
const char* sendResult(int32_t r) { return r == 0 || r == 1 ? "sent" : r == -1 ? "no route" : "error"; }

}  // namespace

// Swaps the connector and hands back the old one, so a caller can put it back later. Groups that
// are already joined keep their handles, as the slot is only read in connectGroup.
NetGroupConnector setNetGroupConnector(NetGroupConnector connector) {
  std::lock_guard<std::mutex> held(connectorLock());
  NetGroupConnector before = std::move(connectorSlot());
  connectorSlot() = std::move(connector);
  return before;
}

// The message id is the SHA-256 of the encoded bytes in lowercase hex, 64 characters; a byte 0x3f
// becomes "3f". It is empty if the digest fails. Post answers with it and deliverGroupEvent
// derives it again from the received bytes, so equal bytes give equal ids at both ends.
std::string messageIdOf(const uint8_t* bytes, size_t length) {
  uint8_t digest[32];
  if (!computeSha256(bytes, uint32_t(length), digest)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

void GroupSpecHolder::set(std::string value) {
  text = std::move(value);
  // Only the prefix is looked at, in either case: "G:12" and "g:12" pass, "12" and "G" don't. The
  // size test comes first so that text[1] is never read from a shorter string.
  notAGroupspec = !(text.size() >= 2 && (text[0] == 'G' || text[0] == 'g') && text[1] == ':');
}

// ---- Event records ----------------------------------------------------------------------------------------------

std::unique_ptr<QueuedNetEvent> NetGroupEventSink::record(int32_t kind, const char* code) const {
  auto r = std::make_unique<QueuedNetEvent>();
  r->kind = kind;
  // The record names its group by serial instead of by pointer. If the core is gone when the event
  // is delivered, findGroup returns null and the event is dropped.
  r->groupId = serial_;
  r->code = code;
  r->level = "status";
  return r;
}

void NetGroupEventSink::post(std::unique_ptr<QueuedNetEvent> r) const {
  // Ownership of the record moves to the connection's queue. Without a connection the record is
  // freed here and the event is lost.
  if (connection_) connection_->pushEvent(std::move(r));
}

// Neighbour events share kind 9 and differ only in their code. The kind decides which fields
// deliverGroupEvent reads, so a record must fill the fields its kind expects.
void NetGroupEventSink::neighborConnect(const std::string& neighbor, const std::string& peerId) {
  auto r = record(9, "NetGroup.Neighbor.Connect");
  r->neighbor = neighbor;
  r->peerId = peerId;
  post(std::move(r));
}
void NetGroupEventSink::neighborDisconnect(const std::string& neighbor, const std::string& peerId) {
  auto r = record(9, "NetGroup.Neighbor.Disconnect");
  r->neighbor = neighbor;
  r->peerId = peerId;
  post(std::move(r));
}
// Kind 8 carries no values: the script gets just code and level, and reads the new coverage from
// the group itself.
void NetGroupEventSink::localCoverageNotify() { post(record(8, "NetGroup.LocalCoverage.Notify")); }
void NetGroupEventSink::multicastPublishNotify(const std::string& name) {
  RtmfpController* c = connection_ ? connection_->rtmfpController() : nullptr;
  // Only once the connection is announced.
  if (!c || c->state() != RtmfpController::kRunning || !c->connectAnnounced()) return;
  auto r = record(7, "NetGroup.MulticastStream.PublishNotify");
  r->name = name;
  post(std::move(r));
}
void NetGroupEventSink::multicastUnpublishNotify(const std::string& name) {
  RtmfpController* c = connection_ ? connection_->rtmfpController() : nullptr;
  // The same gate as for publishing. A controller that is missing, not running or not yet
  // announced drops the event for good; it isn't kept for later.
  if (!c || c->state() != RtmfpController::kRunning || !c->connectAnnounced()) return;
  auto r = record(7, "NetGroup.MulticastStream.UnpublishNotify");
  r->name = name;
  post(std::move(r));
}
void NetGroupEventSink::postingNotify(const uint8_t* bytes, uint32_t length) {
  auto r = record(4, "NetGroup.Posting.Notify");
  // The bytes are copied in their encoded form, so the caller's buffer may go as soon as this
  // returns. Decoding waits for deliverGroupEvent, because it creates script values.
  r->bytes.assign(bytes, bytes + length);
  post(std::move(r));
}
void NetGroupEventSink::sendToNotify(const std::string& from, bool fromLocal, const uint8_t* bytes, uint32_t length) {
  auto r = record(5, "NetGroup.SendTo.Notify");
  r->from = from;
  r->fromLocal = fromLocal;
  r->bytes.assign(bytes, bytes + length);
  post(std::move(r));
}
// Kind 0 serves both the send notice and the failure below: each gives the script an index and
// nothing else.
void NetGroupEventSink::fetchSendNotify(double index) {
  auto r = record(0, "NetGroup.Replication.Fetch.SendNotify");
  r->index = index;
  post(std::move(r));
}
void NetGroupEventSink::fetchFailed(double index) {
  auto r = record(0, "NetGroup.Replication.Fetch.Failed");
  r->index = index;
  post(std::move(r));
}
void NetGroupEventSink::replicationRequest(double index, int32_t requestId) {
  auto r = record(1, "NetGroup.Replication.Request");
  r->index = index;
  // The script hands this id back to writeRequestedObject or denyRequestedObject to answer the
  // request.
  r->requestId = requestId;
  post(std::move(r));
}
void NetGroupEventSink::fetchResult(double index, const uint8_t* bytes, uint32_t length) {
  auto r = record(2, "NetGroup.Replication.Fetch.Result");
  r->index = index;
  r->bytes.assign(bytes, bytes + length);
  post(std::move(r));
}

// ---- The connection's group list --------------------------------------------------------------------------------

void NetConnectionCore::addGroup(NetGroupCore* group) {
  // The list holds plain pointers and owns nothing. A core enters in its constructor and has to
  // leave before it is destroyed.
  std::lock_guard<std::recursive_mutex> held(groupLock_);
  groups_.push_back(group);
}

// A group that isn't listed is no error: the loop finds nothing and the list stays as it was.
void NetConnectionCore::removeGroup(NetGroupCore* group) {
  std::lock_guard<std::recursive_mutex> held(groupLock_);
  for (size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i] == group) {
      groups_.erase(groups_.begin() + std::ptrdiff_t(i));
      return;
    }
  }
}

// Each group is taken off the list under the lock but told after the lock is released, since
// connectionGone drops the library handle and so runs other code. Popping before the call also
// makes every round shorten the list, so the loop ends. Groups go last in, first out.
void NetConnectionCore::detachGroups() {
  for (;;) {
    NetGroupCore* group = nullptr;
    {
      std::lock_guard<std::recursive_mutex> held(groupLock_);
      if (groups_.empty()) return;
      group = groups_.back();
      groups_.pop_back();
    }
    group->connectionGone();
  }
}

NetGroupCore* NetConnectionCore::findGroup(double serial) {
  std::lock_guard<std::recursive_mutex> held(groupLock_);
  for (NetGroupCore* g : groups_)
    if (g->serial() == serial) return g;
  return nullptr;
}

// ---- The core ---------------------------------------------------------------------------------------------------

NetGroupCore::NetGroupCore(NetGroupObject* object, NetConnectionCore* connection, double serial)
    : object_(object), connection_(connection), serial_(serial), events_(connection, serial) {
  // A core made without a connection is listed nowhere and gets no events; start then stores its
  // groupspec and stops.
  if (connection_) connection_->addGroup(this);
}

NetGroupCore::~NetGroupCore() {
  if (connection_) {
    // Its script object is going: the group leaves without an event, since
    // no script may run while objects are being freed.
    closeQuietly();
    connection_->removeGroup(this);
    connection_ = nullptr;
  }
}

void NetGroupCore::connectionGone() {
  // The controller's closing lets the library side go; nothing more is sent.
  handle_.reset();
  closed_ = true;
  connection_ = nullptr;
}

void NetGroupCore::connectGroup() {
  if (!connection_) return;
  NetGroupConnector connector;
  {
    // The connector is copied under the lock and called outside it. Joining may take long, and a
    // connector that itself called setNetGroupConnector would otherwise deadlock on this
    // non-recursive mutex.
    std::lock_guard<std::mutex> held(connectorLock());
    connector = connectorSlot();
  }
  // The library side gets the address of events_, a member of this core, so the handle mustn't
  // outlive the core. An empty connector leaves handle_ null, which is reported as a failed
  // connect just like a refusal by the connector.
  if (connector) handle_ = connector(connection_, spec_.text, &events_);
  connection_->queueEvent(handle_ ? "NetGroup.Connect.Success" : "NetGroup.Connect.Failed",
                          handle_ ? "status" : "error", serial_);
}

void NetGroupCore::start(std::string groupspec) {
  // The text is kept even when the join stops early, because peerToPeerRefused classifies it again
  // on later operations.
  spec_.set(std::move(groupspec));
  if (!connection_) return;
  if (spec_.notAGroupspec) {
    connection_->queueEvent("NetGroup.Connect.Failed", "error", serial_);
    return;
  }
  // Only a groupspec of class 1 needs permission; others go straight to connectGroup. A false
  // answer has two forms: with refused set the script hears Rejected, without it the join ends
  // here with no event.
  if (rtmfp::classifyGroupspec(spec_.text.data(), spec_.text.size()) == 1) {
    bool refused = false;
    if (!askPermission(&refused)) {
      if (refused) connection_->queueEvent("NetGroup.Connect.Rejected", "error", serial_);
      return;
    }
  }
  connectGroup();
}

bool NetGroupCore::askPermission(bool* refused) {
  *refused = false;
  Player* player = connection_ ? connection_->player() : nullptr;
  if (!player) return true;
  // The connection's own security context is preferred over whatever the player is running now.
  // With neither, the question is put with an empty address.
  SecurityContext* context = connection_->securityContext() ? connection_->securityContext()
                                                            : player->currentSecurityContext();
  const int32_t answer = player->peerToPeerPermission(context ? context->url() : std::string(), true, refused);
  // Permission needs bit 0 of the answer clear and no refusal. An answer of 0 or 2 permits, 1 or 3
  // doesn't, and refused overrides both.
  return !(answer & 1) && !*refused;
}

// Runs before each ActionScript 3 operation except close, so a changed permission takes effect on
// a group that has already joined. The caller must have checked that connection_ isn't null, since
// it is used here without a test.
bool NetGroupCore::peerToPeerRefused() {
  if (rtmfp::classifyGroupspec(spec_.text.data(), spec_.text.size()) != 1) return false;
  // Which object has to be alive depends on the kind of group: the connection's ActionScript 3
  // object if the group has one too, otherwise its bound AS1/AS2 object. If it is gone, the
  // operation counts as refused.
  const bool scriptGone = object_ ? !connection_->scriptObject() : !connection_->boundObject();
  if (scriptGone) return true;
  bool refused = false;
  return !askPermission(&refused);
}

// A listener may close the group from inside its own event. The close is then only noted, and
// dispatchStatus carries it out after the event has ended.
void NetGroupCore::requestClose() {
  if (dispatching_) {
    closePending_ = true;
    return;
  }
  close();
}

// Leaves the group without telling any script. Clearing closePending_ also cancels a close that
// was still waiting.
void NetGroupCore::closeQuietly() {
  closePending_ = false;
  closed_ = true;
  if (handle_) handle_->close();
  handle_.reset();
}

void NetGroupCore::close() {
  closePending_ = false;
  if (closed_) return;
  // Set before the status goes out, because the handler runs script that may call close again;
  // that second call returns at the test above, so Closed is sent once.
  closed_ = true;
  // An ActionScript 3 group sits on an AS1/AS2 core object as well, so the test for object_
  // decides who is told. The legacy path is only for groups without one.
  if (connection_ && !object_ && legacyObject_) {
    sendLegacyGroupConnectionStatus(*connection_, legacyObject_, "NetGroup.Connect.Closed", "status");
  } else if (connection_ && object_) {
    NetConnectionObject* nc = connection_->scriptObject();
    if (nc) {
      // The closed group is named in the connection's event.
      VmCore* vm = nc->core();
      Toplevel* top = nc->toplevel();
      ScriptObject* info = ObjectClass::createPlainObjectOf(top);
      top->setPublicProperty(objectToValue(info), vm->internLatin1Chars("code"),
                             stringToValue(vm->internLatin1Chars("NetGroup.Connect.Closed")));
      top->setPublicProperty(objectToValue(info), vm->internLatin1Chars("level"),
                             stringToValue(vm->internLatin1Chars("status")));
      top->setPublicProperty(objectToValue(info), vm->internLatin1Chars("group"), objectToValue(object_));
      // The event goes to the connection, not to the group. The library handle is closed only
      // afterwards, so it is still there while the listeners run.
      nc->sendStatusInfo(info);
    }
  }
  // Tested here and not earlier, since the script that just ran may have dropped the connection,
  // and connectionGone clears the handle.
  if (handle_) handle_->close();
  handle_.reset();
}

void NetGroupCore::dispatchStatus(const char* code, const char* level, const char* const* names,
                                  const ScriptValue* values, int32_t count) {
  if (!object_) return;
  Toplevel* top = object_->toplevel();
  VmCore* vm = object_->core();
  // From here a close request is postponed, which keeps the group usable for the remaining
  // listeners of this event.
  dispatching_ = true;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        ScriptObject* info = ObjectClass::createPlainObjectOf(top);
        top->setPublicProperty(objectToValue(info), vm->internLatin1Chars("code"),
                               stringToValue(vm->internLatin1Chars(code)));
        top->setPublicProperty(objectToValue(info), vm->internLatin1Chars("level"),
                               stringToValue(vm->internLatin1Chars(level)));
        // names and values are parallel arrays of count entries, added after code and level. With
        // count 0, as for coverage events, the object has just those two.
        for (int32_t i = 0; i < count; ++i)
          top->setPublicProperty(objectToValue(info), vm->internLatin1Chars(names[i]), values[i]);
        object_->dispatchNetStatusEvent(vm->internLatin1Chars("netStatus"), false, false, info);
      },
      [&](ThrownValue*) {});
  dispatching_ = false;
  // A close asked for by a listener runs once the event is done.
  if (closePending_) close();
}

// ---- Delivery ---------------------------------------------------------------------------------------------------

void deliverGroupEvent(NetConnectionCore& connection, const QueuedNetEvent& event) {
  NetGroupCore* group = connection.findGroup(event.groupId);
  // A group closed or gone, or whose script object went, hears nothing.
  if (!group || !group->handle()) return;
  if (!group->object()) {
    if (group->legacyObject()) deliverLegacyGroupEvent(connection, *group, event);
    return;
  }
  NetGroupObject* object = group->object();
  Toplevel* top = object->toplevel();
  VmCore* vm = object->core();
  auto text = [&](const std::string& s) { return stringToValue(utf8(vm, s)); };
  auto decoded = [&]() {
    ScriptValue value = kUndefinedValue;
    // Bytes that can't be decoded don't stop the event: the exception is caught and the script
    // gets undefined as the message, with the other properties intact.
    guardScript(
        vm, kTryFrameNative,
        [&] {
          // The reader works on the record's own bytes, so the event must stay alive until
          // decoding is done.
          SpanDataReader source(top, event.bytes.data(), event.bytes.size());
          Amf0ValueReader reader(top, source);
          value = reader.read();
        },
        [&](ThrownValue*) { value = kUndefinedValue; });
    return value;
  };
  const char* names[3] = {nullptr, nullptr, nullptr};
  ScriptValue values[3] = {kUndefinedValue, kUndefinedValue, kUndefinedValue};
  // The array is registered with the collector because filling it allocates. In kind 5, for
  // example, the decoded message sits in values[0] while the string for "from" is made, and a
  // collection at that point must not free it.
  CollectorRoot root(vm->gc(), values, sizeof(values), CollectorRoot::kStackLike);
  int32_t count = 0;
  switch (event.kind) {
    case 0:
      names[0] = "index";
      values[0] = doubleToValue(vm, event.index);
      count = 1;
      break;
    case 1:
      names[0] = "index";
      values[0] = doubleToValue(vm, event.index);
      names[1] = "requestID";
      values[1] = intToValue(event.requestId);
      count = 2;
      break;
    case 2:
      names[0] = "index";
      values[0] = doubleToValue(vm, event.index);
      names[1] = "object";
      values[1] = decoded();
      count = 2;
      break;
    case 4:
      names[0] = "message";
      values[0] = decoded();
      names[1] = "messageID";
      // Hashed from the raw bytes, not from the decoded value, so the id matches the one the
      // sender got from post.
      values[1] = text(messageIdOf(event.bytes.data(), event.bytes.size()));
      count = 2;
      break;
    case 5:
      names[0] = "message";
      values[0] = decoded();
      names[1] = "from";
      values[1] = text(event.from);
      names[2] = "fromLocal";
      values[2] = event.fromLocal ? kTrueValue : kFalseValue;
      count = 3;
      break;
    case 7:
      names[0] = "name";
      values[0] = text(event.name);
      count = 1;
      break;
    case 8:
      break;
    case 9:
      names[0] = "neighbor";
      values[0] = text(event.neighbor);
      names[1] = "peerID";
      values[1] = text(event.peerId);
      count = 2;
      break;
    // Kinds without a case, such as 3 and 6, are dropped without an event.
    default:
      return;
  }
  group->dispatchStatus(event.code.c_str(), "status", names, values, count);
}

// ---- The script object ------------------------------------------------------------------------------------------

ClassClosure* NetGroupClass::create(DispatchTable* classTable) { return allocate<NetGroupClass>(classTable); }

// The prototype has to exist before the first instance, because NetGroupObject::create passes it
// to each new object.
NetGroupClass::NetGroupClass(DispatchTable* classTable) : ClassClosure(classTable, &NetGroupObject::create) {
  createPrototypeObject();
}

ScriptObject* NetGroupObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<NetGroupObject>(cls->instanceTable(), cls->prototype());
}

// The serial is drawn with the object, before any core exists, so it is fixed even if construction
// fails later.
NetGroupObject::NetGroupObject(DispatchTable* table, ScriptObject* delegate)
    : LegacyBridgeObject(table, delegate), serial_(nextNetGroupSerial()) {}

NetGroupObject::~NetGroupObject() { dropCore(); }

// The core is looked up through the AS1/AS2 core object each time and never cached here. After the
// finaliser has run the lookup gives null, and callers must test for it.
NetGroupCore* NetGroupObject::groupCore() const { return legacyNetGroupCoreOf(legacyCore()); }

void NetGroupObject::dropCore() { finalizeLegacyNetGroup(legacyCore()); }

void NetGroupObject::constructGroup(ScriptValue connection, String* groupspec) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  VmCore* vm = core();
  // 1-3: a connection that is there, connected and ready for groups.
  if (!isObjectValue(connection) || isNullOrUndefined(connection))
    top->throwPlayerError(BuiltinClass::TypeError, kNullParameterError, {vm->internLatin1Chars("connection")});
  auto* nc = dynamic_cast<NetConnectionObject*>(valueObject(connection));
  if (!nc || !nc->isConnected()) top->throwPlayerError(BuiltinClass::ArgumentError, kNotConnectedError);
  NetConnectionCore* nccore = nc->boundCore();
  RtmfpController* controller = nccore ? nccore->rtmfpController() : nullptr;
  // Being connected isn't enough: without an RTMFP controller, or before its connect has been
  // announced, the result is error 2129 with the groupspec, or the word "null", in its text.
  if (!controller || controller->state() != RtmfpController::kRunning || !controller->connectAnnounced()) {
    top->throwPlayerError(BuiltinClass::ArgumentError, kNotReadyForGroupsError,
                          {groupspec ? groupspec : vm->internLatin1Chars("null")});
  }
  // 4. The AS1/AS2 core object, made under the caller's context; the
  // dispatcher's constructor index makes the group's core on it.
  legacy::LegacyRuntime* rt = legacyRuntime();
  legacy::LegacyObject* ncObject = nc->legacyObject();
  // No error is raised here, but the object stays without a core: invoke then answers undefined,
  // while coverage throws 2154.
  if (!rt || !ncObject) return;
  ensureLegacyNetGroupNatives();
  // Collection gets its chance before the new object is made, as nothing refers to that object
  // until adoptCore takes it.
  rt->maybeCollect();
  legacy::LegacyRuntime::EntryScope entry(*rt);
  legacy::LegacyRuntime::ContextScope scope(*rt, top->callerSecurityContext());
  legacy::LegacyObject* made = rt->newObject();
  // Adopted before the dispatcher runs, so this object already owns the core object on which the
  // group's core is then made.
  adoptCore(made, kLegacyNetGroupClassId);
  legacy::LegacyValue args[3] = {rt->fromObject(made), rt->fromObject(ncObject),
                                 groupspec ? rt->string(utf8String(groupspec)) : legacy::kLegacyNull};
  (void)callLegacyWithContext(*rt, &legacyNetGroupNatives, made, this, kNetGroupConstruct, args, 3);
}

// Null means there is no core or no connection; a connection that exists but is no longer
// connected throws 2126 instead. Callers must handle both outcomes.
NetConnectionCore* NetGroupObject::checkedConnection() {
  NetGroupCore* group = groupCore();
  NetConnectionCore* connection = group ? group->connection() : nullptr;
  if (!connection) return nullptr;
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  NetConnectionObject* nc = connection->scriptObject();
  if (!nc || !nc->isConnected()) top->throwPlayerError(BuiltinClass::ArgumentError, kNotConnectedError);
  return connection;
}

std::vector<uint8_t> NetGroupObject::serialise(ScriptValue message) {
  NetGroupCore* group = groupCore();
  NetConnectionCore* connection = group ? group->connection() : nullptr;
  NetConnectionObject* nc = connection ? connection->scriptObject() : nullptr;
  // The message is encoded in the connection's object encoding, or in 3 when no connection object
  // is left to ask.
  return encodeRemotingValue(toplevel(), nc ? nc->objectEncoding() : 3, message);
}

namespace {

/// The arguments of an ActionScript 3 call.
class ScriptGroupArguments final : public NetGroupArguments {
 public:
  // Keeps the caller's array pointer without copying, so an instance must not outlive the call.
  // The accessors don't check the index: operate has to compare count first, and test isText
  // before text.
  ScriptGroupArguments(const ScriptValue* args, int32_t count, std::function<std::vector<uint8_t>(ScriptValue)> encode)
      : args_(args), count_(count), encode_(std::move(encode)) {}
  int32_t count() const override { return count_; }
  bool isText(int32_t i) const override { return isStringValue(args_[i]); }
  bool isNull(int32_t i) const override { return isNullValue(args_[i]); }
  bool isBoolean(int32_t i) const override { return isBooleanValue(args_[i]); }
  // A script number may be stored as an int or as a double, so both count.
  bool isNumber(int32_t i) const override { return isIntValue(args_[i]) || isDoubleValue(args_[i]); }
  std::string text(int32_t i) const override { return utf8String(valueString(args_[i])); }
  double number(int32_t i) const override { return valueToNumber(args_[i]); }
  bool boolean(int32_t i) const override { return valueToBoolean(args_[i]); }
  std::vector<uint8_t> serialise(int32_t i) override { return encode_(args_[i]); }

 private:
  const ScriptValue* args_;
  int32_t count_;
  std::function<std::vector<uint8_t>(ScriptValue)> encode_;
};

/// An integral number of the int range (the integer arguments).
bool integerArgument(NetGroupArguments& args, int32_t i, int32_t* out) {
  if (!args.isNumber(i)) return false;
  const double d = args.number(i);
  // The range test is written in the negative so that NaN, for which both comparisons are false,
  // is rejected too. It comes before the conversion, which is undefined in C++ for values out of
  // range. 7.0 passes; 7.5 fails, as its floor is 7.
  if (!(d >= -2147483648.0 && d <= 2147483647.0) || std::floor(d) != d) return false;
  *out = int32_t(d);
  return true;
}

}  // namespace

// Carries out one operation for either kind of script, which is why arguments and answer go
// through neutral types. A wrong count or type mostly gives none() without an error, and each case
// copes with a null handle, as after a close.
NetGroupAnswer NetGroupCore::operate(uint32_t index, NetGroupArguments& args) {
  using A = NetGroupAnswer;
  NetGroupLibrary* h = handle_.get();
  const int32_t count = args.count();
  // Null is accepted for optional text, but undefined isn't.
  auto textOrNull = [&](int32_t i) { return args.isText(i) || args.isNull(i); };
  switch (index) {
    case kNetGroupPost: {
      if (count != 1) return A::none();
      const std::vector<uint8_t> bytes = args.serialise(0);
      // A null answer tells the script that nothing was posted; an id is returned only after the
      // library accepted the bytes.
      if (!h || !h->post(bytes.data(), uint32_t(bytes.size()))) return A::null();
      return A::ofText(messageIdOf(bytes.data(), bytes.size()));
    }
    case kNetGroupSendToNeighbor: {
      if (count != 2 || !textOrNull(1)) return A::none();
      int32_t mode = -1;
      if (args.isText(1)) {
        const std::string m = args.text(1);
        mode = m == "nextIncreasing" ? 0 : m == "nextDecreasing" ? 1 : m == "allNeighbors" ? 2 : -1;
      }
      // Null or an unknown mode is answered before the message is encoded. "error" differs from
      // the empty text below, which means that there is no library side.
      if (mode < 0) return A::ofText("error");
      const std::vector<uint8_t> bytes = args.serialise(0);
      if (!h) return A::ofText("");
      return A::ofText(sendResult(h->sendToNeighbor(bytes.data(), uint32_t(bytes.size()), mode)));
    }
    case kNetGroupSendToNearest: {
      if (count != 4) return A::none();
      for (int32_t i = 1; i < 4; ++i)
        if (!textOrNull(i)) return A::none();
      std::string texts[3];
      // A pointer stays null for a null argument, so the library can tell "not given" from an
      // empty string. NetGroup_sendToNearest gives only the first of the three texts.
      const std::string* given[3] = {nullptr, nullptr, nullptr};
      for (int32_t i = 0; i < 3; ++i) {
        if (args.isText(i + 1)) {
          texts[i] = args.text(i + 1);
          given[i] = &texts[i];
        }
      }
      const std::vector<uint8_t> bytes = args.serialise(0);
      if (!h) return A::ofText("");
      return A::ofText(sendResult(h->sendToNearest(bytes.data(), uint32_t(bytes.size()), given[0], given[1], given[2])));
    }
    case kNetGroupGetReceiveMode:
      // Without a handle the mode reads as "exact", the same as mode 0.
      return A::ofText(h && h->receiveMode() != 0 ? "nearest" : "exact");
    case kNetGroupSetReceiveMode:
      if (count == 1 && args.isText(0) && h) {
        const std::string m = args.text(0);
        // Any other word is ignored and the mode stays as it was.
        if (m == "exact") h->setReceiveMode(0);
        else if (m == "nearest") h->setReceiveMode(1);
      }
      return A::none();
    case kNetGroupGetEstimatedMemberCount:
      return A::ofNumber(h ? h->estimatedMemberCount() : 0);
    case kNetGroupGetNeighborCount:
      return A::ofNumber(h ? double(h->neighborCount()) : 0);
    case kNetGroupGetLocalCoverageFrom:
      return A::ofText(h ? h->coverageFrom() : "");
    case kNetGroupGetLocalCoverageTo:
      return A::ofText(h ? h->coverageTo() : "");
    case kNetGroupGetReplicationStrategy: {
      const int32_t s = h ? h->replicationStrategy() : -1;
      // Only 0 and 2 have names. A strategy of 1, or the -1 used for a missing handle, reads as
      // "error".
      return A::ofText(s == 0 ? "lowestFirst" : s == 2 ? "rarestFirst" : "error");
    }
    case kNetGroupSetReplicationStrategy:
      if (count == 1 && args.isText(0) && h) {
        const std::string m = args.text(0);
        if (m == "rarestFirst") h->setReplicationStrategy(2);
        else if (m == "lowestFirst") h->setReplicationStrategy(0);
      }
      return A::none();
    case kNetGroupUpdateHaveBlocks:
    case kNetGroupUpdateWantBlocks:
      // Only types are tested here. For ActionScript 3 callers the bounds were tested by
      // checkRange before invoke.
      if (count == 3 && args.isBoolean(0) && args.isNumber(1) && args.isNumber(2) && h) {
        const bool add = args.boolean(0);
        const double first = args.number(1), last = args.number(2);
        if (index == kNetGroupUpdateHaveBlocks) h->updateHaveObjects(first, last, add);
        else h->updateWantObjects(first, last, add);
      }
      return A::none();
    case kNetGroupWriteRequestedBlock: {
      int32_t id = 0;
      // An id that isn't a whole int ends the operation before the object is encoded.
      if (count != 2 || !integerArgument(args, 0, &id)) return A::none();
      const std::vector<uint8_t> bytes = args.serialise(1);
      if (h) h->writeRequestedObject(id, bytes.data(), uint32_t(bytes.size()));
      return A::none();
    }
    case kNetGroupDenyRequestedBlock: {
      int32_t id = 0;
      if (count == 1 && integerArgument(args, 0, &id) && h) h->denyRequestedObject(id);
      return A::none();
    }
    case kNetGroupAddNeighbor:
    case kNetGroupAddMemberHint:
      if (count != 1 || !args.isText(0)) return A::none();
      if (!h) return A::ofBoolean(false);
      // The two operations differ just in the last argument: 0 for a neighbour, 1 for a member
      // hint.
      return A::ofBoolean(h->addMember(args.text(0), index == kNetGroupAddNeighbor ? 0 : 1));
    default:
      return A::none();
  }
}

ScriptValue NetGroupObject::invoke(uint32_t index, const ScriptValue* args, int32_t count) {
  NetGroupCore* core_ = groupCore();
  // The undefined answer is coerced by the calling method: a String result becomes null, a Boolean
  // false, and neighborCount NaN.
  if (!core_ || !core_->connection()) return kUndefinedValue;
  // Close is handled before the connected test, so a group can still be closed after its
  // connection has dropped, when other operations throw 2126.
  if (index == kNetGroupClose) {
    core_->requestClose();
    return kUndefinedValue;
  }
  if (!checkedConnection()) return kUndefinedValue;
  if (core_->peerToPeerRefused())
    static_cast<PlayerToplevel*>(toplevel())->throwPlayerError(BuiltinClass::Error, kInconsistentGroupError);
  // The encoder is passed as a callback, so only operations that send a message pay for encoding,
  // and the argument class needn't know this object.
  ScriptGroupArguments given(args, count, [this](ScriptValue v) { return serialise(v); });
  const NetGroupAnswer answer = core_->operate(index, given);
  switch (answer.kind) {
    case NetGroupAnswer::Kind::kNull: return kNullValue;
    case NetGroupAnswer::Kind::kText: return stringToValue(utf8(core(), answer.text));
    case NetGroupAnswer::Kind::kNumber: return doubleToValue(core(), answer.number);
    case NetGroupAnswer::Kind::kBoolean: return answer.boolean ? kTrueValue : kFalseValue;
    default: return kUndefinedValue;
  }
}

// Stricter than invoke: a missing core or connection throws here instead of giving undefined. A
// group that was closed but still has its connection gives an empty string.
String* NetGroupObject::coverage(bool from) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  NetGroupCore* core_ = groupCore();
  if (!core_) top->throwPlayerError(BuiltinClass::Error, kInconsistentGroupError);
  if (!checkedConnection()) top->throwPlayerError(BuiltinClass::ArgumentError, kNotConnectedError);
  NetGroupLibrary* h = core_->handle();
  return utf8(core(), h ? (from ? h->coverageFrom() : h->coverageTo()) : "");
}

String* NetGroupObject::convertPeerIDToGroupAddress(String* peerId) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  NetGroupCore* core_ = groupCore();
  if (!core_) top->throwPlayerError(BuiltinClass::Error, kInconsistentGroupError);
  if (!checkedConnection()) top->throwPlayerError(BuiltinClass::ArgumentError, kNotConnectedError);
  NetGroupLibrary* h = core_->handle();
  uint8_t address[32];
  std::string out;
  // The buffer is read only when the library reports success. Its 32 bytes become 64 hex
  // characters; a null peer id, a closed group or a failed conversion gives an empty string.
  if (h && peerId && h->convertPeerIDToGroupAddress(utf8String(peerId), address)) {
    static const char kHex[] = "0123456789abcdef";
    for (uint8_t b : address) {
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return utf8(core(), out);
}

bool NetGroupObject::statistics(double out[8]) {
  // Cleared first, so a closed group reports eight zeros and true. False is kept for a missing
  // core, which NetGroup_get_info turns into null. No connected test is made, so reading
  // statistics doesn't throw after a disconnect.
  for (int32_t i = 0; i < 8; ++i) out[i] = 0;
  NetGroupCore* core_ = groupCore();
  if (!core_) return false;
  if (NetGroupLibrary* h = core_->handle()) h->statistics(out);
  return true;
}

}  // namespace qz::net
