// The AS1/AS2 NetGroup's dispatcher and the delivery of its statuses.
#include "net/p2p/LegacyNetGroup.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory/heap/PlayerGlobals.h"
#include "net/p2p/NetGroupCore.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/Player.h"
#include "player/legacy/LegacyAmfBridge.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace qz::net {

namespace lg = legacy;

namespace {

bool isText(lg::LegacyValue v) { return lg::legacyValueKind(v) == lg::LegacyTag::kString; }

/// The arguments of an AS1/AS2 call; messages go as AMF0, as every AS1/AS2
/// connection speaks.
class LegacyGroupArguments final : public NetGroupArguments {
 public:
  // Keeps a reference to the runtime and the caller's bare argument pointer, so an instance must
  // not outlive the native call it was built for. The accessors index args_ without checking
  // count_, so a caller has to compare its index with count() first.
  LegacyGroupArguments(lg::LegacyRuntime& rt, const lg::LegacyValue* args, int32_t count)
      : rt_(rt), args_(args), count_(count) {}
  int32_t count() const override { return count_; }
  bool isText(int32_t i) const override { return net::isText(args_[i]); }
  bool isNull(int32_t i) const override { return lg::legacyHeld(args_[i]) == lg::kLegacyNull; }
  bool isBoolean(int32_t i) const override {
    const lg::LegacyValue v = lg::legacyHeld(args_[i]);
    return v == lg::kLegacyTrue || v == lg::kLegacyFalse;
  }
  bool isNumber(int32_t i) const override { return lg::legacyIsNumber(args_[i]); }
  std::string text(int32_t i) const override { return rt_.toText(args_[i]); }
  double number(int32_t i) const override { return rt_.toNumber(args_[i]); }
  // No conversion happens here: whatever is not the true word reads as false, even a non-zero
  // number. text() and number() do convert, through the runtime.
  bool boolean(int32_t i) const override { return lg::legacyHeld(args_[i]) == lg::kLegacyTrue; }
  // Builds a new adapter and codec for each argument, so no codec state carries over from one
  // message to the next.
  std::vector<uint8_t> serialise(int32_t i) override {
    lg::LegacyAmfHostAdapter host(rt_);
    LegacyAmfCodec codec(&host, 0);
    LegacyAmfValue v = host.toAmf(args_[i]);
    // The flag selects the direction: true writes v into the codec's buffer, while
    // deliverLegacyGroupEvent passes false to read.
    codec.transferMessageValue(v, true);
    const uint8_t* bytes = codec.buffer().data();
    // position() marks the end of what was written. The bytes are copied out because the buffer
    // dies with the codec on return.
    return std::vector<uint8_t>(bytes, bytes + codec.buffer().position());
  }

 private:
  lg::LegacyRuntime& rt_;
  const lg::LegacyValue* args_;
  int32_t count_;
};

// Turns the core's neutral answer into a runtime value; a kind without its own case becomes
// undefined.
lg::LegacyValue answerValue(lg::LegacyRuntime& rt, const NetGroupAnswer& answer) {
  switch (answer.kind) {
    case NetGroupAnswer::Kind::kNull: return lg::kLegacyNull;
    case NetGroupAnswer::Kind::kText: return rt.string(answer.text);
    case NetGroupAnswer::Kind::kNumber: return rt.number(answer.number);
    case NetGroupAnswer::Kind::kBoolean: return lg::legacyBooleanWord(answer.boolean);
    default: return lg::kLegacyUndefined;
  }
}

// Reached both as the object's native data finalizer and directly from finalizeLegacyNetGroup. The
// core is deleted even when object is null. Otherwise the object goes back to a plain one with no
// native data, so legacyNetGroupCoreOf no longer finds a core on it.
void finalizeGroup(lg::LegacyObject* object, void* data) {
  // Takes the core off its connection's list and lets its handle go.
  delete static_cast<NetGroupCore*>(data);
  if (object) {
    object->setNativeData(nullptr);
    object->setKind(lg::LegacyKind::kPlain);
  }
}

NetGroupObject* scriptGroupOf(const lg::LegacyNativeCall* call) {
  // The cast yields null when the script object is of another type, and construct then treats the
  // call like one with no script object.
  return call->scriptObject ? dynamic_cast<NetGroupObject*>(static_cast<ScriptObject*>(call->scriptObject)) : nullptr;
}

// Index 203: (fresh object, NetConnection, group specifier).
void construct(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* object = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
  if (!object) return;
  const bool bare = object->isBareObject();
  // Accepts a bare object, or one already marked as a group that has no core yet. A group that has
  // its core is refused, so constructing twice cannot overwrite the pointer and leak the first
  // core.
  if (!bare && !(object->kind() == kLegacyNetGroupKind && !object->nativeData())) return;
  lg::LegacyObject* connection = call->argc > 1 ? rt.objectOfValue(call->args[1]) : nullptr;
  if (!connection || !isNetConnectionObject(connection)) return;
  NetConnectionCore* nc = netConnectionCoreOf(connection);
  if (!nc) return;
  // Made for an ActionScript 3 NetGroup, the core delivers to it and is named by its serial.
  NetGroupObject* owner = scriptGroupOf(call);
  // The object owns this core through its native data, and finalizeGroup is what deletes it.
  // Pointer, back link, finalizer and kind are all set before start(), so a lookup from the object
  // during the start already succeeds.
  auto* core = new NetGroupCore(owner, nc, owner ? owner->serial() : nextNetGroupSerial());
  core->setLegacyObject(object);
  object->setNativeData(core);
  object->setNativeDataFinalizer(&finalizeGroup);
  object->setKind(kLegacyNetGroupKind);
  // A runtime without a player falls back to the published globals, and with neither the disable
  // flag counts as unset.
  const PlayerGlobals* globals = rt.player() ? rt.player()->globals() : PlayerGlobals::published();
  // Leaving here still leaves a group object with a core, only one that was never given a
  // specifier or started.
  if ((globals && globals->config.rtmfpP2PDisable) || call->argc < 3 || !isText(call->args[2])) return;
  const std::string spec = rt.toText(call->args[2]);
  // Without a controller nothing is joined.
  if (!nc->rtmfpController()) {
    core->spec().set(spec);
    return;
  }
  core->start(spec);
}

}  // namespace

// Destroys the core ahead of the object. The finalizer is cleared first, since otherwise it could
// later run for a core already deleted. A second call finds no core and does nothing.
void finalizeLegacyNetGroup(lg::LegacyObject* object) {
  NetGroupCore* core = legacyNetGroupCoreOf(object);
  if (!core) return;
  object->setNativeDataFinalizer(nullptr);
  finalizeGroup(object, core);
}

// The kind is tested before the cast because native data is untyped and only this kind promises a
// NetGroupCore. The back link must also agree, so a core bound to a different object is not
// returned.
NetGroupCore* legacyNetGroupCoreOf(lg::LegacyObject* object) {
  if (!object || object->kind() != kLegacyNetGroupKind) return nullptr;
  auto* core = static_cast<NetGroupCore*>(object->nativeData());
  return core && core->legacyObject() == object ? core : nullptr;
}

// The order of the tests matters. Construction comes first because its object has no core to look
// up yet. Close comes before the connected and refused tests, so a group can still be closed when
// its other operations answer nothing. Any remaining index goes to operate() unchanged.
void legacyNetGroupNatives(lg::LegacyNativeCall* call) {
  if (!call || !call->runtime) return;
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->index == kNetGroupConstruct) {
    construct(call);
    return;
  }
  NetGroupCore* core = legacyNetGroupCoreOf(rt.objectOfValue(call->thisValue));
  if (!core || !core->connection()) return;
  if (call->index == kNetGroupClose) {
    core->requestClose();
    return;
  }
  // A connection that is not connected, or peer-to-peer refused: the
  // operation answers nothing.
  if (!core->connection()->isConnected() || core->peerToPeerRefused()) return;
  LegacyGroupArguments args(rt, call->args, call->argc);
  call->result = answerValue(rt, core->operate(uint32_t(call->index), args));
}

void ensureLegacyNetGroupNatives() {
  static std::once_flag once;
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(kLegacyNetGroupClassId, &legacyNetGroupNatives); });
}

void NetGroupCore::dispatchLegacyStatus(const char* code, const char* level, const char* const* names,
                                        const lg::LegacyValue* values, int32_t count) {
  lg::LegacyObject* object = legacyObject_;
  if (!object) return;
  lg::LegacyRuntime& rt = object->runtime();
  // The handler may drop the last script reference to the object, whose finalizer deletes this
  // core; the reference keeps both through the member accesses that follow the call.
  lg::LegacyObjectRef keep(object);
  CurrentSecurityContextScope security(rt.player(), object->owningContext());
  lg::LegacyRuntime::ContextScope scope(rt, object->owningContext());
  lg::LegacyRuntime::EntryScope entry(rt);
  lg::LegacyObject* info = rt.newObject();
  lg::LegacyObjectRef heldInfo(info);
  rt.linkToGlobalClass(info, "Object");
  info->setStringMember("code", code);
  info->setStringMember("level", level);
  for (int32_t i = 0; i < count; ++i) info->setMemberByCString(names[i], values[i]);
  lg::LegacyValue infoValue = rt.fromObject(info);
  dispatching_ = true;
  // Becomes true only once a callable onStatus has been called. An onStatus holding something else
  // counts as unheard, and the handler's return value is ignored.
  bool ran = false;
  lg::LegacyValue handler = lg::kLegacyUndefined;
  if (rt.getMemberByCString(object, "onStatus", &handler)) {
    lg::LegacyObject* f = lg::legacyObjectOf(lg::legacyHeld(handler));
    if (f && f->isCallable()) {
      (void)rt.callFunction(handler, rt.fromObject(object), &infoValue, 1);
      rt.requestActionFlush();
      ran = true;
    }
  }
  dispatching_ = false;
  // An error no handler heard goes to the connection's status handler.
  if (!ran && std::string(level) == "error" && connection_)
    connection_->sendStatus(nullptr, nullptr, nullptr, nullptr, infoValue);
  // Comes last because a pending close must wait until the handler and the fallback above have
  // finished with the group.
  if (closePending_) close();
}

// Maps a queued event to the extra members of its info object. Kind 9, for example, adds neighbor
// and peerID and dispatches with a count of 2, while kind 8 carries just code and level. Kinds
// without a case, such as 3 and 6, return without any status.
void deliverLegacyGroupEvent(NetConnectionCore&, NetGroupCore& group, const QueuedNetEvent& event) {
  lg::LegacyObject* object = group.legacyObject();
  if (!object) return;
  lg::LegacyRuntime& rt = object->runtime();
  lg::LegacyObjectRef keep(object);
  // Holds decoded objects until dispatchLegacyStatus has linked them into the info object, because
  // the values array itself takes no references.
  std::vector<lg::LegacyObjectRef> held;
  auto decoded = [&]() {
    lg::LegacyAmfHostAdapter host(rt);
    std::unique_ptr<LegacyAmfCodec> codec(
        LegacyAmfCodec::fromBuffer(event.bytes.data(), int32_t(event.bytes.size()), &host, 0));
    if (!codec || event.bytes.empty()) return lg::kLegacyUndefined;
    LegacyAmfValue v;
    codec->transferMessageValue(v, false);
    // Truncated bytes show up only after the read, so the partly filled value is dropped and the
    // member is still added, as undefined.
    if (codec->buffer().underflow()) return lg::kLegacyUndefined;
    const lg::LegacyValue value = host.fromAmf(v);
    if (lg::LegacyObject* o = rt.objectOfValue(value)) held.emplace_back(o);
    return value;
  };
  // Three slots match the largest case, kind 5. add() does not check bounds, so an event with a
  // fourth member needs larger arrays.
  const char* names[3] = {nullptr, nullptr, nullptr};
  lg::LegacyValue values[3] = {lg::kLegacyUndefined, lg::kLegacyUndefined, lg::kLegacyUndefined};
  int32_t count = 0;
  auto add = [&](const char* name, lg::LegacyValue value) {
    names[count] = name;
    values[count++] = value;
  };
  switch (event.kind) {
    case 0:
      add("index", rt.number(event.index));
      break;
    case 1:
      add("index", rt.number(event.index));
      add("requestID", rt.number(event.requestId));
      break;
    case 2:
      add("index", rt.number(event.index));
      add("object", decoded());
      break;
    case 4:
      add("message", decoded());
      // Computed from the encoded bytes rather than the decoded value, so a message that fails to
      // decode still gets its ID.
      add("messageID", rt.string(messageIdOf(event.bytes.data(), event.bytes.size())));
      break;
    case 5:
      add("message", decoded());
      add("from", rt.string(event.from));
      add("fromLocal", lg::legacyBooleanWord(event.fromLocal));
      break;
    case 7:
      add("name", rt.string(event.name));
      break;
    case 8:
      break;
    case 9:
      add("neighbor", rt.string(event.neighbor));
      add("peerID", rt.string(event.peerId));
      break;
    default:
      return;
  }
  // The level is fixed to "status", so an event no handler hears is dropped; only "error" is
  // passed on to the connection.
  group.dispatchLegacyStatus(event.code.c_str(), "status", names, values, count);
}

namespace {

/// A status on the AS1/AS2 connection whose info names `object` as `member`.
void sendNamingStatus(NetConnectionCore& connection, const char* member, lg::LegacyObject* object, const char* code,
                      const char* level) {
  // Without an object bound to the connection, or without one to name, nothing is sent. The info
  // object is created in the context of the connection's object, not that of the group or stream
  // it names.
  lg::LegacyObject* nc = connection.boundObject();
  if (!nc || !object) return;
  lg::LegacyRuntime& rt = nc->runtime();
  lg::LegacyObjectRef keep(nc);
  lg::LegacyObjectRef keepObject(object);
  lg::LegacyRuntime::ContextScope scope(rt, nc->owningContext());
  lg::LegacyObject* info = rt.newObject();
  lg::LegacyObjectRef heldInfo(info);
  rt.linkToGlobalClass(info, "Object");
  info->setStringMember("code", code);
  info->setStringMember("level", level);
  info->setMemberByCString(member, rt.fromObject(object));
  connection.sendStatus(nullptr, nullptr, nullptr, nullptr, rt.fromObject(info));
}

}  // namespace

void sendLegacyGroupConnectionStatus(NetConnectionCore& connection, lg::LegacyObject* group, const char* code,
                                     const char* level) {
  sendNamingStatus(connection, "group", group, code, level);
}

void sendLegacyStreamConnectionStatus(NetConnectionCore& connection, lg::LegacyObject* stream, const char* code,
                                      const char* level) {
  sendNamingStatus(connection, "stream", stream, code, level);
}

}  // namespace qz::net
