// NetConnection: the class-wide default object encoding, the connection's own settings and the state it reports,
// and the hand-over of every connect (local, remoting to an HTTP gateway, RTMP family) to the connection core.
#include "net/connection/NetConnectionClasses.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

#include "apilib/NetConnection.h"
#include "apilib/Responder.h"
#include "apilib_classes.h"
#include "net/connection/RemotingConnection.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/legacy/LegacyBridge.h"
#include "net/http/ScriptRequest.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "vm/builtins/array/ArrayClass.h"
#include "display/events/EventMethods.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::net {

namespace lg = legacy;

namespace {

// Error ids for throwPlayerError. connect alone uses several: 2157 for an asfunction command, 2004
// for a URL that cannot be completed, 2132 from inside a status, 2158 without a legacy object and
// 2129 when the core refuses.
constexpr int32_t kNotConnected = 2126;
constexpr int32_t kConnectFailed = 2129;
constexpr int32_t kConnectFromStatus = 2132;
constexpr int32_t kAsfunctionRefused = 2157;
constexpr int32_t kInvalidParameter = 2004;
constexpr int32_t kNullParameter = 2007;
constexpr int32_t kNotAcceptedValue = 2008;
// What the getter reports while no limit is stored; it is not an error id like its neighbours.
constexpr int32_t kDefaultMaxPeerConnections = 8;
constexpr int32_t kObjectInvalid = 2158;

String* latin1(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

// Only text is lowered, so prefix must be given in lower case: "RTMFP:x" matches "rtmfp:", but
// nothing matches "RTMFP:". The size test stops a text shorter than the prefix.
bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
  size_t n = 0;
  for (; prefix[n]; ++n) {
    if (n >= text.size() || std::tolower(static_cast<unsigned char>(text[n])) != prefix[n]) return false;
  }
  return true;
}

bool equalsIgnoringCase(const std::string& text, const char* word) {
  return text.size() == std::strlen(word) && startsWithIgnoringCase(text, word);
}

// Null when there is no toplevel or its class table does not exist yet; create then leaves the
// object's encoding at its initial value.
NetConnectionClass* connectionClassOf(Toplevel* top) {
  if (!top) return nullptr;
  auto* player = static_cast<PlayerToplevel*>(top);
  if (!player->apiClasses()) return nullptr;
  return static_cast<NetConnectionClass*>(player->apiClasses()->get(uint32_t(abc_apilib::kClass_NetConnection)));
}

/// Ends what the connection had (a new connect, or close): its core closes
/// ("NetConnection.Connect.Closed", and a remoting connection's own end),
/// unless a status of this connection is being raised.
void closeConnection(NetConnectionObject* self) {
  if (self->mode() == NetConnectionObject::Mode::None) return;
  if (self->inStatus()) return;
  // The uri and the mode are reset before the core closes. A listener of the closing status
  // therefore sees a null uri, and a nested close finds Mode::None and returns at once instead of
  // closing the core again.
  self->setUri(nullptr);
  self->setMode(NetConnectionObject::Mode::None);
  if (ScriptNetConnectionCore* core = self->boundCore()) core->close();
}

/// The dispatcher: what `index` does on this connection, through its core's
/// dispatcher with the arguments as AS1/AS2 values (objects held as they
/// are). Nothing without a core. Runs script.
ScriptValue dispatch(NetConnectionObject* self, uint32_t index, const ScriptValue* args, uint32_t count,
                     MethodEnv* env) {
  // Close is handled before the core is looked up, so it goes through closeConnection and its
  // status test instead of the core's dispatcher.
  if (index == NetConnectionObject::kClose) {
    closeConnection(self);
    return kUndefinedValue;
  }
  // boundCore is tested first because legacyObject builds the object when there is none. A call or
  // a header sent before the first connect thus returns undefined without creating anything.
  lg::LegacyObject* object = self->boundCore() ? self->legacyObject() : nullptr;
  if (!object) return kUndefinedValue;
  lg::LegacyRuntime& rt = object->runtime();
  std::vector<lg::LegacyValue> converted;
  for (uint32_t i = 0; i < count; ++i) converted.push_back(lg::scriptValueToLegacyValue(self->toplevel(), rt, args[i], nullptr));
  lg::LegacyNativeCall call;
  call.runtime = &rt;
  call.argc = int32_t(converted.size());
  // Taken once the vector is full, since a later push_back could move its storage and leave args
  // dangling.
  call.args = converted.data();
  call.thisValue = lg::legacyWordOf(object, lg::LegacyTag::kObject);
  call.index = index;
  call.scriptObject = self;
  netConnectionDispatch(&call);
  // Legacy null and undefined both become undefined, and a string is re-interned from UTF-8. Any
  // other kind is reduced to a boolean, so a number returned by the dispatcher would reach script
  // as true or false.
  if (call.result == lg::kLegacyUndefined || call.result == lg::kLegacyNull) return kUndefinedValue;
  if (lg::legacyValueKind(call.result) == lg::LegacyTag::kString) {
    const std::string text = rt.toText(call.result);
    return stringToValue(env->core()->internUtf8Text(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())));
  }
  return booleanToValue(rt.toBoolean(call.result));
}

/// Error 2158 is for a connection whose engine object is gone; here the
/// state lives on the object itself, so only "must be connected" applies.
void requireConnected(NetConnectionObject* self, MethodEnv* env) {
  if (!self->isConnected()) playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, kNotConnected);
}

// Shared by the text properties that exist only on a live connection: it throws error 2126 when
// not connected, and an undefined answer becomes null instead of the text "undefined".
String* queryText(NetConnectionObject* self, uint32_t index, MethodEnv* env) {
  AotFrame frame(env);
  requireConnected(self, env);
  ScriptValue v = dispatch(self, index, nullptr, 0, env);
  return isNullOrUndefined(v) ? nullptr : valueToString(env->core(), v);
}

}  // namespace

// ---- objects ----

// The registration of a connection with its player for the unload of the
// content that connected it. The player may be gone before the connection's
// object (its collector sweeps after it), so the object only lets go of its
// watch; the watches live in a list of their own, and a player's forgotten
// ones are dropped, while it runs, whenever one of its connections registers.
class NetConnectionObject::UnloadWatch final : public PlayerContextObject {
 public:
  UnloadWatch(NetConnectionObject* owner, Player* player, SecurityContext* context)
      : owner(owner), player(player), context(context) {}
  const SecurityContext* contentContext() const override { return context; }
  void stopForContext() override;

  // Null once the connection has been destroyed or its unload has begun; a watch without an owner
  // waits in the list to be dropped by watchUnload.
  NetConnectionObject* owner;
  // May dangle after the player is gone, so watchUnload compares it with a live player and does
  // not follow it.
  Player* player;
  SecurityContext* context;
  // True while the player still holds a raw pointer to this watch; the watch must not be freed
  // before that pointer is withdrawn or the player has forgotten it.
  bool registered = true;
};

namespace {
// Owns the watches; the player and the connection hold plain pointers to them. Because each sits
// in its own allocation, growth of the vector does not move a watch.
std::vector<std::unique_ptr<NetConnectionObject::UnloadWatch>>& unloadWatches() {
  static std::vector<std::unique_ptr<NetConnectionObject::UnloadWatch>> watches;
  return watches;
}
}  // namespace

void NetConnectionObject::UnloadWatch::stopForContext() {
  // The player has forgotten this watch already.
  registered = false;
  // The owner is copied to a local and the links are cut in both directions before closing. From
  // then on the watch has no owner and no registration, so a watchUnload reached through script
  // during the close may erase it; nothing after the call touches its members.
  NetConnectionObject* closing = owner;
  if (closing) {
    closing->unloadWatch_ = nullptr;
    owner = nullptr;
    closing->closeForUnload();
  }
}

void NetConnectionObject::watchUnload(Player* player, SecurityContext* context) {
  // A connection has one watch at a time, so a reconnect keeps the existing one. Without a player
  // or a context there is nothing to register.
  if (unloadWatch_ || !player || !context) return;
  std::vector<std::unique_ptr<NetConnectionObject::UnloadWatch>>& watches = unloadWatches();
  // Suppose the list holds A with a living owner, B without an owner but registered with this
  // player, C the same with another player, and D without an owner or registration. B is withdrawn
  // from the player and erased, D is erased, and A and C stay. C cannot be handled here because
  // its player may no longer exist, or may still point at it.
  std::erase_if(watches, [player](const std::unique_ptr<UnloadWatch>& w) {
    UnloadWatch* watch = w.get();
    if (watch->owner || watch->player != player) return !watch->owner && !watch->registered;
    if (watch->registered) player->removeContextObject(watch);
    return true;
  });
  auto made = std::make_unique<UnloadWatch>(this, player, context);
  unloadWatch_ = made.get();
  player->addContextObject(unloadWatch_);
  watches.push_back(std::move(made));
}

ScriptObject* NetConnectionObject::create(ClassClosure* cls) {
  auto* made = ClassClosure::allocate<NetConnectionObject>(cls->instanceTable(), cls->prototype());
  // The class-wide default is copied at creation, so changing it later affects new connections and
  // not existing ones.
  if (NetConnectionClass* nc = connectionClassOf(cls->toplevel())) made->objectEncoding_ = nc->defaultObjectEncoding();
  made->captureCreationStack();
  return made;
}

NetConnectionObject::NetConnectionObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

NetConnectionObject::~NetConnectionObject() {
  // The watch itself is left in the list without an owner. Withdrawing it here would mean calling
  // the player, which may already be gone.
  if (unloadWatch_) unloadWatch_->owner = nullptr;
  unloadWatch_ = nullptr;
  // The connection stops with its object; the core, still on the player's
  // list, goes once its threads have ended.
  if (ScriptNetConnectionCore* core = core_) {
    if (lg::LegacyObject* object = core->boundObject()) {
      // The native data is cleared only while it still names this core. The finalizer goes with
      // it, so releasing the legacy object below cannot finalize a core that the player's list
      // still holds.
      if (object->nativeData() == core) {
        object->setNativeData(nullptr);
        object->setNativeDataFinalizer(nullptr);
      }
    }
    core->stopConnection(1);
    core->objectGoing();
    core_ = nullptr;
  }
  legacy_.reset(nullptr);
  // The remoting connection is shared and can outlive this object, so its way back to the owner is
  // cut first.
  if (remoting_) remoting_->forgetOwner();
  client_.clear();
  peerStreams_.clear();
  proxyType_.clear();
  uri_.clear();
}

bool NetConnectionObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  // The references are shaded once, in the first step, while the base class may need several. A
  // new collected reference held by this class has to be added here, or the collector could free
  // what it points to.
  if (cursor == 0) {
    gc->shadeObject(client_.get());
    gc->shadeObject(peerStreams_.get());
    gc->shadeObject(proxyType_.get());
    gc->shadeObject(uri_.get());
  }
  return more;
}

void NetConnectionObject::sendStatus(const char* code, const char* level, const char* description,
                                     const char* details) {
  Toplevel* top = toplevel();
  // Without a toplevel no info object can be made, and the status is dropped silently.
  ScriptObject* info = top ? ObjectClass::createPlainObjectOf(top) : nullptr;
  if (!info) return;
  VmCore* c = core();
  auto put = [&](const char* name, const char* text) {
    top->setPublicProperty(objectToValue(info), c->internLatin1Chars(name),
                           stringToValue(c->internUtf8Text(reinterpret_cast<const uint8_t*>(text),
                                                           int32_t(std::strlen(text)))));
  };
  put("code", code);
  put("level", level);
  // Null leaves the property out entirely, so a listener finds no description or details instead
  // of an empty text.
  if (description) put("description", description);
  if (details) put("details", details);
  sendStatusInfo(info);
}

void NetConnectionObject::sendStatusInfo(ScriptObject* info) {
  VmCore* c = core();
  // A listener may cause another status. Only the outermost send clears the flag, so the
  // connection counts as in status until the first listener round has ended; in that time
  // closeConnection does nothing and connect throws error 2132.
  const bool outer = !inStatus_;
  inStatus_ = true;
  dispatchNetStatusEvent(c->internLatin1Chars("netStatus"), false, false, info);
  if (outer) inStatus_ = false;
}

namespace {
NetConnectionObject::LocalStreamStopper& localStreamStopper() {
  // Null until a setter installs it; closeForUnload tests for that before calling.
  static NetConnectionObject::LocalStreamStopper stopper = nullptr;
  return stopper;
}
}  // namespace

void NetConnectionObject::setLocalStreamStopper(LocalStreamStopper stopper) { localStreamStopper() = stopper; }

namespace {
NetConnectionObject::IncomingPeerTaker& peerTaker() {
  static NetConnectionObject::IncomingPeerTaker taker = nullptr;
  return taker;
}
}  // namespace

void NetConnectionObject::setIncomingPeerTaker(IncomingPeerTaker taker) { peerTaker() = taker; }
NetConnectionObject::IncomingPeerTaker NetConnectionObject::incomingPeerTaker() { return peerTaker(); }

void NetConnectionObject::closeForUnload() {
  if (ScriptNetConnectionCore* core = core_) {
    // A core with streams is stopped through its first one. A local connection without streams on
    // the core's list goes to the installed stopper instead. Either way closeConnection follows,
    // to reset the uri and the mode and to close the core.
    std::vector<NetConnectionStream*> streams = core->streams();
    if (!streams.empty()) streams.front()->stop();
    else if (core->localMode() && localStreamStopper()) localStreamStopper()(this);
  }
  closeConnection(this);
}

// Answers for the RTMP family alone: local and remoting connections have a core too, but get null
// here.
ScriptNetConnectionCore* NetConnectionObject::connectionCore() const {
  return core_ && !core_->localMode() && !core_->remotingMode() ? core_ : nullptr;
}

bool NetConnectionObject::isConnected() const {
  // Reads legacy_ directly instead of calling legacyObject, so asking for the state does not
  // create an object. Before the first connect the answer is false, and so it is when the
  // "isConnected" member cannot be read.
  lg::LegacyObject* object = legacy_.get();
  if (!object) return false;
  lg::LegacyValue v = lg::kLegacyUndefined;
  if (!object->runtime().getMemberByCString(object, "isConnected", &v)) return false;
  return object->runtime().toBoolean(v);
}

// Two sources count: a status sent through sendStatusInfo, and one the core itself is raising.
bool NetConnectionObject::inStatus() const { return inStatus_ || (core_ && core_->reentrant()); }

lg::LegacyObject* NetConnectionObject::legacyObject() {
  // Built on first use and kept for the connection's life, so a reconnect works on the same legacy
  // object.
  if (legacy_) return legacy_.get();
  auto* vm = dynamic_cast<PlayerVmCore*>(core());
  Player* player = vm ? vm->player() : nullptr;
  lg::LegacyRuntime* rt = player ? player->legacyRuntime() : nullptr;
  // Null when the core is not a player's or has no legacy runtime; connect turns this into error
  // 2158.
  if (!rt) return nullptr;
  registerNetConnectionNatives();
  lg::LegacyObject* made = rt->newObject();
  // Stored before the construct call below, so code reached from there that asks for the legacy
  // object gets this one instead of building a second.
  legacy_.reset(made);
  player->linkToGlobalClassByCName(made, "Object", 0);
  lg::LegacyNativeCall construct;
  construct.runtime = rt;
  construct.thisValue = lg::legacyWordOf(made, lg::LegacyTag::kObject);
  construct.index = kNcConstruct;
  netConnectionDispatch(&construct);
  return made;
}

void NetConnectionObject::setRemoting(std::shared_ptr<RemotingConnection> remoting) {
  // The former remoting connection may still be held elsewhere, so it must stop reporting to this
  // object before it is replaced.
  if (remoting_) remoting_->forgetOwner();
  remoting_ = std::move(remoting);
}

ClassClosure* NetConnectionClass::create(DispatchTable* classTable) { return allocate<NetConnectionClass>(classTable); }

NetConnectionClass::NetConnectionClass(DispatchTable* classTable)
    : ClassClosure(classTable, &NetConnectionObject::create) {
  createPrototypeObject();
}

}  // namespace qz::net

namespace qz::abc_apilib {

using net::NetConnectionClass;
using net::NetConnectionObject;
namespace lg = legacy;

// public function NetConnection() { super(); } and an empty list of unconnected peer streams.
void NetConnection_ctor(as::NetConnection self, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw());
  // Made after the super constructor has run; the getter filters this list and hands out a copy.
  self->setUnconnectedPeerStreams(newArray(env, 0));
}

uint32_t NetConnection_static_get_defaultObjectEncoding(NetConnectionClass* self, MethodEnv*) {
  return self->defaultObjectEncoding();
}

void NetConnection_static_set_defaultObjectEncoding(NetConnectionClass* self, uint32_t version_, MethodEnv*) {
  self->setDefaultObjectEncoding(version_);
}

// The checks on the command and on a status in progress come first, so a connect refused by them
// leaves the current connection and its uri untouched. After that the old connection is closed,
// the new uri is set and the core is asked to connect. A failure from then on does not bring the
// old connection back.
void NetConnection_connect(NetConnectionObject* self, String* command_, const ScriptValue* extra, uint32_t extraCount,
                           MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  std::string command = command_ ? utf8String(command_) : std::string();
  if (command_ && net::startsWithIgnoringCase(command, "asfunction:"))
    top->throwPlayerError(BuiltinClass::SecurityError, net::kAsfunctionRefused, {command_});
  Player* player = PlayerVmCore::playerOf(env);
  SecurityContext* caller = top->callerSecurityContext();
  // The server the command names, completed against the calling movie's URL.
  std::string completed;
  if (command_) {
    // This fallback applies only to a command. With a null command caller may stay null, and then
    // no security context is set on the legacy object and watchUnload registers nothing.
    if (!caller) caller = top->currentSecurityContext();
    const std::string movieUrl = caller ? caller->url() : std::string();
    // The bare text "rtmfp:", in any letter case, is accepted even when it cannot be completed to
    // a full URL. Other commands that fail here throw error 2004.
    if (!net::normalizeRtmpUrl(command, movieUrl, &completed) && !net::equalsIgnoringCase(command, "rtmfp:"))
      top->throwPlayerError(BuiltinClass::ArgumentError, net::kInvalidParameter);
    if (player) net::checkRequestNavigation(top, player, completed, caller, 1, "NetConnection.connect");
  }
  // A connect from a status listener of this very connection is refused.
  if (self->inStatus()) top->throwPlayerError(BuiltinClass::IOError, net::kConnectFromStatus);
  net::closeConnection(self);
  // What uri answers from now on (a listener of the connect's status reads it).
  self->setUri(command_ ? command_ : net::latin1(env, "null"));

  // The core connects through the AS1/AS2 object, whatever the command names.
  lg::LegacyObject* legacy = self->legacyObject();
  if (!legacy) top->throwPlayerError(BuiltinClass::Error, net::kObjectInvalid);
  lg::LegacyObjectRef held(legacy);
  // Set only if the object has no context yet, so the content of the first connect stays its owner
  // on later connects.
  if (!legacy->owningContext() && caller) legacy->setSecurityContext(caller);
  lg::LegacyRuntime& rt = legacy->runtime();
  // What the core's transport reads of the object: the proxy mode and the peer limit.
  if (String* proxy = self->proxyType()) legacy->setMemberByCString("proxyType", rt.string(utf8String(proxy)));
  // A negative value means that no limit was set; the member is then left alone and nothing is
  // passed on in its place.
  if (self->maxPeerConnections() >= 0)
    legacy->setMemberByCString("maxPeerConnections", rt.integer(self->maxPeerConnections()));
  std::vector<lg::LegacyValue> args;
  args.push_back(command_ ? rt.string(command) : lg::kLegacyNull);
  for (uint32_t i = 0; i < extraCount; ++i) {
    // Declared inside the loop, so each argument is converted with a fresh map and shares no
    // entries with the one before it.
    lg::ScriptToLegacyMap map;
    args.push_back(lg::scriptValueToLegacyValue(top, rt, extra[i], &map));
  }
  lg::LegacyNativeCall call;
  call.runtime = &rt;
  call.argc = int32_t(args.size());
  call.args = args.data();
  call.thisValue = lg::legacyWordOf(legacy, lg::LegacyTag::kObject);
  call.index = net::kNcConnectScript;
  call.scriptObject = self;
  // Before the dispatch: a local connect's success listener may make streams.
  self->countConnect();
  net::netConnectionDispatch(&call);
  // The dispatcher's result has three outcomes: undefined means the connect was refused from
  // within a status and gives error 2132, true means it was accepted, and anything else falls to
  // error 2129 at the end.
  if (call.result == lg::kLegacyUndefined) top->throwPlayerError(BuiltinClass::IOError, net::kConnectFromStatus);
  if (call.result == lg::kLegacyTrue) {
    // A local connect's listener may have closed it already.
    net::ScriptNetConnectionCore* core = self->boundCore();
    // A missing core or uri means there is no connection left to describe, so the mode is not set
    // and no unload watch is made.
    if (!core || !self->uri()) return;
    // The core knows its kind only after the dispatch. Rtmp is what remains when it is neither
    // local nor remoting.
    self->setMode(core->localMode()      ? NetConnectionObject::Mode::Local
                  : core->remotingMode() ? NetConnectionObject::Mode::Remoting
                                         : NetConnectionObject::Mode::Rtmp);
    // Registered after success, so a failed connect leaves no new watch behind.
    if (player) self->watchUnload(player, caller);
    return;
  }
  top->throwPlayerError(BuiltinClass::IOError, net::kConnectFailed, {command_ ? command_ : net::latin1(env, "null")});
}

// public function close():void { invoke(kClose); }
void NetConnection_close(as::NetConnection self, MethodEnv* env) {
  AotBody cx(env);
  // Goes through invoke to dispatch, which handles kClose even when no core exists.
  self.invoke(as::NetConnection::kClose, nullptr, 0);
}

// public function call(command:String, responder:Object, ...rest):void {
//   invokeWithArgsArray(kCall, [command, responder].concat(rest)); }
void NetConnection_call(as::NetConnection self, String* command_, as::Responder responder_, ScriptObject* rest_,
                        MethodEnv* env) {
  AotBody cx(env);
  auto* rest = static_cast<ArrayObject*>(rest_);
  uint32_t count = rest->getLength();
  // Command and responder take the first two places: with three further arguments the array has
  // five entries, and rest[0] lands at index 2.
  ArrayObject* args = newArray(env, count + 2);
  args->setByIndex(0, cx.box(command_));
  args->setByIndex(1, cx.box(responder_));
  for (uint32_t i = 0; i < count; ++i) args->setByIndex(i + 2, rest->getByIndex(i));
  self.invokeWithArgsArray(as::NetConnection::kCall, args);
}

// public function addHeader(operation:String, mustUnderstand:Boolean = false, param:Object = null):void {
//   invokeWithArgsArray(kAddHeader, [operation, mustUnderstand, param]); }
void NetConnection_addHeader(as::NetConnection self, String* operation_, bool mustUnderstand_, ScriptValue param_,
                             MethodEnv* env) {
  AotBody cx(env);
  // The order is what the dispatcher receives by position: operation, mustUnderstand, param.
  ArrayObject* args = newArray(env, 3);
  args->setByIndex(0, cx.box(operation_));
  args->setByIndex(1, cx.box(mustUnderstand_));
  args->setByIndex(2, param_);
  self.invokeWithArgsArray(as::NetConnection::kAddHeader, args);
}

bool NetConnection_get_connected(NetConnectionObject* self, MethodEnv*) { return self->isConnected(); }

String* NetConnection_get_uri(NetConnectionObject* self, MethodEnv*) { return self->uri(); }

ScriptValue NetConnection_get_client(NetConnectionObject* self, MethodEnv*) {
  // A connection without a client of its own is its own client; the setter stores null for that
  // case.
  return objectToValue(self->client() ? self->client() : self);
}

void NetConnection_set_client(NetConnectionObject* self, ScriptValue object_, MethodEnv* env) {
  AotFrame frame(env);
  // Numbers, strings and booleans are refused as well as null and undefined, so the client cannot
  // be removed by assigning null. Assigning the connection itself restores the default.
  if (!isObjectValue(object_) || isNullOrUndefined(object_))
    playerTop(env)->throwPlayerError(BuiltinClass::TypeError, net::kInvalidParameter);
  ScriptObject* client = valueObject(object_);
  // Storing null for itself avoids a reference from the object to itself, and the getter still
  // returns the connection.
  self->setClient(client == self ? nullptr : client);
}

uint32_t NetConnection_get_objectEncoding(NetConnectionObject* self, MethodEnv*) { return self->objectEncoding(); }

void NetConnection_set_objectEncoding(NetConnectionObject* self, uint32_t version_, MethodEnv* env) {
  AotFrame frame(env);
  // The value is tested before the state: 1 on a live connection gives error 2008, while 3 on the
  // same connection gives the read-only error.
  if (version_ != 0 && version_ != 3)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, net::kNotAcceptedValue,
                                          {net::latin1(env, "objectEncoding")});
  if (self->isConnected())
    throwError(env, ErrorId::WriteToReadOnly, ErrorArg::publicName("objectEncoding"), ErrorArg(self->traits()));
  self->setObjectEncoding(version_);
}

String* NetConnection_get_proxyType(NetConnectionObject* self, MethodEnv* env) {
  // "none" stands for a type that was not set; connect passes nothing to the core in that case.
  return self->proxyType() ? self->proxyType() : net::latin1(env, "none");
}

void NetConnection_set_proxyType(NetConnectionObject* self, String* ptype_, MethodEnv* env) {
  AotFrame frame(env);
  if (!ptype_)
    playerTop(env)->throwPlayerError(BuiltinClass::TypeError, net::kNullParameter,
                                          {net::latin1(env, "proxyType")});
  // Any text is accepted and kept. It reaches the core at the next connect, not on a connection
  // already open.
  self->setProxyType(ptype_);
}

String* NetConnection_get_connectedProxyType(NetConnectionObject* self, MethodEnv* env) {
  return net::queryText(self, NetConnectionObject::kGetConnectedProxyType, env);
}

bool NetConnection_get_usingTLS(NetConnectionObject* self, MethodEnv* env) {
  AotFrame frame(env);
  net::requireConnected(self, env);
  // An undefined answer from the dispatcher counts as false.
  return valueToBoolean(net::dispatch(self, NetConnectionObject::kGetUsingTLS, nullptr, 0, env));
}

String* NetConnection_get_protocol(NetConnectionObject* self, MethodEnv* env) {
  return net::queryText(self, NetConnectionObject::kGetProtocol, env);
}

String* NetConnection_get_nearID(NetConnectionObject* self, MethodEnv* env) {
  return net::queryText(self, NetConnectionObject::kGetNearID, env);
}

String* NetConnection_get_farID(NetConnectionObject* self, MethodEnv* env) {
  return net::queryText(self, NetConnectionObject::kGetFarID, env);
}

String* NetConnection_get_nearNonce(NetConnectionObject* self, MethodEnv* env) {
  return net::queryText(self, NetConnectionObject::kGetNearNonce, env);
}

String* NetConnection_get_farNonce(NetConnectionObject* self, MethodEnv* env) {
  return net::queryText(self, NetConnectionObject::kGetFarNonce, env);
}

ArrayObject* NetConnection_get_unconnectedPeerStreams(NetConnectionObject* self, MethodEnv* env) {
  AotFrame frame(env);
  net::requireConnected(self, env);
  // A new array on each read, with the empty places left out: a stored [a, null, b] is returned as
  // [a, b]. Script may change the result without affecting the stored list.
  ArrayObject* out = newArray(env, 0);
  auto* stored = static_cast<ArrayObject*>(self->unconnectedPeerStreams());
  uint32_t length = stored ? stored->getLength() : 0;
  for (uint32_t i = 0; i < length; ++i) {
    ScriptValue v = stored->getByIndex(i);
    if (!isNullOrUndefined(v)) out->push(&v, 1);
  }
  return out;
}

uint32_t NetConnection_get_maxPeerConnections(NetConnectionObject* self, MethodEnv*) {
  int32_t count = self->maxPeerConnections();
  // Negative marks an unset limit and reads as 8, whereas a stored 0 is returned as 0.
  return count < 0 ? net::kDefaultMaxPeerConnections : uint32_t(count);
}

void NetConnection_set_maxPeerConnections(NetConnectionObject* self, uint32_t maxPeers_, MethodEnv*) {
  self->setMaxPeerConnections(int32_t(maxPeers_));
}

double NetConnection_get_httpIdleTimeout(NetConnectionObject* self, MethodEnv*) { return self->httpIdleTimeout(); }

// public function set httpIdleTimeout(timeout:Number):void {
//   if (timeout < 0) throw new RangeError(...); _SetHTTPIdleTimeout(timeout); }
void NetConnection_set_httpIdleTimeout(as::NetConnection self, double timeout_, MethodEnv* env) {
  AotBody cx(env);
  // NaN passes: only a value below zero is out of bounds.
  if (timeout_ < 0) playerTop(env)->throwPlayerError(ErrorId::IndexOutOfBounds);
  // Stored through the script-visible method, once the range test has passed.
  self._SetHTTPIdleTimeout(timeout_);
}

ScriptValue NetConnection_invoke(NetConnectionObject* self, uint32_t index_, const ScriptValue* extra,
                                 uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  return net::dispatch(self, index_, extra, extraCount, env);
}

ScriptValue NetConnection_invokeWithArgsArray(NetConnectionObject* self, uint32_t index_, ArrayObject* args_,
                                              MethodEnv* env) {
  AotFrame frame(env);
  std::vector<ScriptValue> args;
  uint32_t length = args_ ? args_->getLength() : 0;
  // The elements are copied first because dispatch takes a plain run of values. A null array
  // counts as no arguments, and dispatch then reads nothing from the pointer.
  for (uint32_t i = 0; i < length; ++i) args.push_back(args_->getByIndex(i));
  return net::dispatch(self, index_, args.data(), uint32_t(args.size()), env);
}

// Stores what it is given; the test for values below zero is made by the property's setter.
void NetConnection__SetHTTPIdleTimeout(NetConnectionObject* self, double timeout_, MethodEnv*) {
  self->setHttpIdleTimeout(timeout_);
}

}  // namespace qz::abc_apilib
