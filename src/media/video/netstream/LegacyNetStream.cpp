// The AS1/AS2 NetStream: the dispatcher of native class 2101, the stream
// object's native data (its core, the core's host and its link to the
// NetConnection's core), what the server sends such a stream, and the
// global class.
#include "media/video/netstream/LegacyNetStream.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/video/containers/DirectMessageQueue.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/MulticastStreams.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/PeerStreamLink.h"
#include "media/video/netstream/RtmpStreamSource.h"
#include "media/video/netstream/ServerStreamLink.h"
#include "media/video/netstream/StreamLinkOwner.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/NetConnectionService.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyAmfBridge.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/amf/LegacyAmf.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz::media {

namespace lg = legacy;

namespace {

constexpr uint32_t kLsIgnoredSetter = 1000;
constexpr uint32_t kLsMaxValues = 64;

/// The native getter properties of the stream's prototype.
struct LsGetterProperty {
  const char* name;
  uint32_t command;
};
constexpr LsGetterProperty kLsGetterProperties[] = {
    {"time", kCmdGetTime},           {"currentFps", kCmdGetCurrentFps}, {"bufferTime", kCmdGetBufferTime},
    {"bufferLength", kCmdGetBufferLength}, {"liveDelay", kCmdGetLiveDelay}, {"bytesLoaded", kCmdGetBytesLoaded},
    {"bytesTotal", kCmdGetBytesTotal}, {"decodedFrames", kCmdGetDecodedFrames}, {"videocodec", kCmdGetVideoCodec},
    {"audiocodec", kCmdGetAudioCodec}};

/// Handler names that belong to the stream's own commands: a data message
/// or a server's call never reaches them.
constexpr const char* kLsReservedHandlers[] = {
    "publish", "play", "receiveAudio", "receiveVideo", "pause", "seek", "close", "attachAudio", "attachVideo",
    "send", "call", "onStatus", "setBufferTime", "play2", "getBufferInfo", "onPeerConnect", "appendBytes",
    "appendBytesAction"};

bool lsReservedHandler(const std::string& name) {
  for (const char* r : kLsReservedHandlers)
    if (name == r) return true;
  return false;
}

bool lsSameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; b[i]; ++i)
    if (i >= a.size() || std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size();
}

bool lsIsString(lg::LegacyValue v) { return lg::legacyValueKind(v) == lg::LegacyTag::kString; }
bool lsIsNumber(lg::LegacyValue v) {
  const uint32_t t = lg::legacyTagOf(lg::legacyHeld(v));
  return t == lg::LegacyTag::kInteger || t == lg::LegacyTag::kBoxedDouble;
}

/// The values in AMF0, as the legacy layer's codec writes them.
std::vector<uint8_t> lsEncodeValues(lg::LegacyRuntime& rt, const lg::LegacyValue* values, int32_t count) {
  lg::LegacyAmfHostAdapter host(rt);
  LegacyAmfCodec codec(&host, 0);
  for (int32_t i = 0; i < count; ++i) {
    LegacyAmfValue v = host.toAmf(values[i]);
    codec.transferMessageValue(v, true);
  }
  const uint8_t* bytes = codec.buffer().data();
  return std::vector<uint8_t>(bytes, bytes + codec.buffer().position());
}

/// Up to 64 AMF0 values of `bytes`, until they are used up or a read fails;
/// the objects among them are held in `held`.
std::vector<lg::LegacyValue> lsDecodeValues(lg::LegacyRuntime& rt, const uint8_t* bytes, uint32_t length,
                                          std::vector<lg::LegacyObjectRef>& held) {
  std::vector<lg::LegacyValue> values;
  if (!bytes || length == 0) return values;
  lg::LegacyAmfHostAdapter host(rt);
  std::unique_ptr<LegacyAmfCodec> codec(
      LegacyAmfCodec::fromBuffer(bytes, int32_t(std::min<uint32_t>(length, INT32_MAX)), &host, 0));
  if (!codec) return values;
  TaggedBlockBuffer& in = codec->buffer();
  while (in.remaining() > 0 && values.size() < kLsMaxValues) {
    const int32_t before = in.position();
    LegacyAmfValue v;
    codec->transferMessageValue(v, false);
    if (in.underflow() || in.position() <= before) break;
    lg::LegacyValue value = host.fromAmf(v);
    if (lg::LegacyObject* o = rt.objectOfValue(value)) held.emplace_back(o);
    values.push_back(value);
  }
  return values;
}

std::string lsMemberText(lg::LegacyRuntime& rt, lg::LegacyObject* object, const char* name, bool* present = nullptr) {
  lg::LegacyValue v = lg::kLegacyUndefined;
  const bool found = object && rt.getMemberByCString(object, name, &v) && v != lg::kLegacyUndefined;
  if (present) *present = found && lsIsString(v);
  return found ? rt.toText(v) : std::string();
}

/// A number as the shortest text that reads back the same.
std::string lsNumberText(double d) {
  char buffer[32];
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", d);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
  }
  return buffer;
}

// ---- What the link needs of the stream object -------------------------------------------------

/// The AS1/AS2 stream's part of its link: what the ActionScript 3 stream's
/// object answers, answered here from the AS1/AS2 objects.
class LegacyStreamOwner final : public StreamLinkOwner {
 public:
  explicit LegacyStreamOwner(std::shared_ptr<lg::LegacyTargetHandle> stream) : stream_(std::move(stream)) {}

  /// The link that owns this part (its connection's core goes null with it).
  void setLink(const ServerStreamLink* link) { link_ = link; }
  net::NetConnectionCore* connection() const { return link_ ? link_->netConnection() : nullptr; }
  lg::LegacyObject* legacyObject() const override { return stream_ ? stream_->resolve() : nullptr; }

  /// An error the stream's handler did not take goes to the connection's
  /// "onStatus" (or, unheard there, the System fallback).
  bool onStreamStatus(NetStreamCore&, const StatusEvent& event) override {
    net::NetConnectionCore* nc = connection();
    lg::LegacyObject* object = nc ? nc->boundObject() : nullptr;
    if (!object) return false;
    lg::LegacyRuntime& rt = object->runtime();
    const lg::LegacyValue info = event.info ? rt.fromObject(event.info) : lg::kLegacyUndefined;
    nc->sendStatus(event.code, event.level, event.description, event.details, info);
    return true;
  }

  void queuedStatus(NetStreamCore* core, const char* code, const char* level, const char* extraName,
                    double extraValue) override {
    if (!core) return;
    StatusEvent event;
    event.code = code;
    event.level = level;
    const std::string value = lsNumberText(extraValue);
    const char* names[1] = {extraName};
    const char* values[1] = {value.c_str()};
    if (extraName) {
      event.extraNames = names;
      event.extraValues = values;
      event.extraCount = 1;
    }
    (void)core->onStatus(event);
  }

  bool callScript(const char* name, const lg::LegacyValue* args, int32_t count, lg::LegacyValue* result) override {
    net::NetConnectionCore* nc = connection();
    lg::LegacyObject* stream = legacyObject();
    if (!nc || !stream || !name) return false;
    lg::LegacyObjectRef keep(stream);
    return nc->callClientMethod(stream, name, args, count, result);
  }

  /// A handler run by the pass must not free the stream another part of
  /// the pass still serves.
  void pin(net::NetConnectionPins& pins) override { pins.pin(legacyObject()); }

 private:
  std::shared_ptr<lg::LegacyTargetHandle> stream_;
  const ServerStreamLink* link_ = nullptr;
};

/// The link of an AS1/AS2 stream on `connection`: on an "rtmfp:" connection
/// a peer id other than the server's default travels on peer flows (or in
/// its group) as the ActionScript 3 stream's does.
std::unique_ptr<ServerStreamLink> lsMakeLink(net::NetConnectionCore* connection, lg::LegacyObject* stream,
                                             const std::string& peerId) {
  auto owner = std::make_unique<LegacyStreamOwner>(stream->weakHandle());
  LegacyStreamOwner* part = owner.get();
  std::unique_ptr<ServerStreamLink> link;
  const bool peer = connection && connection->rtmfpController() && !peerId.empty() && peerId != "connectToGQT";
  if (peer) {
    const PeerStreamLink::Role role = PeerStreamLink::roleFor(peerId);
    const bool named = role == PeerStreamLink::Role::kPlayer || role == PeerStreamLink::Role::kGroup;
    link = std::make_unique<PeerStreamLink>(connection, std::move(owner), role, named ? peerId : "");
  } else {
    link = std::make_unique<ServerStreamLink>(connection, std::move(owner));
  }
  part->setLink(link.get());
  return link;
}

// ---- The stream object's native data ----------------------------------------------------------

class LegacyNetStream;

/// Every live core of an AS1/AS2 stream, for the shutdown and the
/// server's messages (cores are C++ objects; nothing here holds script).
std::unordered_map<NetStreamCore*, LegacyNetStream*>& lsLiveStreams() {
  static std::unordered_map<NetStreamCore*, LegacyNetStream*> streams;
  return streams;
}

class LegacyNetStream {
 public:
  /// `peerId` the constructor's, empty when none is read.
  LegacyNetStream(Player* player, net::NetConnectionCore* connection, lg::LegacyObject* stream,
                  SecurityContext* context, const std::string& peerId)
      : host_(std::make_unique<PlayerNetStreamHost>(player)), link_(lsMakeLink(connection, stream, peerId)) {
    core_ = NetStreamCore::create(player, host_.get(), link_.get(), nullptr, context);
    core_->legacyStream = stream->weakHandle();
    lsLiveStreams()[core_.get()] = this;
    NetStreamService::add(player, core_.get());
  }
  ~LegacyNetStream() { release(); }
  LegacyNetStream(const LegacyNetStream&) = delete;
  LegacyNetStream& operator=(const LegacyNetStream&) = delete;

  /// A connection to a server (or its peers) carries the stream from now on;
  /// a peer stream joins its flows or group once it has its id.
  void attach(net::NetConnectionCore* connection) {
    if (core_ && !connection->localMode()) link_->attachStream(*core_);
  }
  /// Stops and deletes the core; the object then has none.
  void release() {
    if (!core_) return;
    lsLiveStreams().erase(core_.get());
    NetStreamService::remove(core_->player(), core_.get());
    core_.reset();
  }
  /// The object is going: nothing more is delivered to it.
  void forgetObject() {
    if (core_) core_->legacyStream.reset();
  }
  NetStreamCore* core() const { return core_.get(); }
  net::NetConnectionCore* connection() const { return link_->netConnection(); }
  /// The link on peer flows or in a group, null for a server's.
  PeerStreamLink* peerLink() const { return dynamic_cast<PeerStreamLink*>(link_.get()); }

  /// attach (345): the core, keeping its state, moves to `to` when both its
  /// connection and that one are server connections that let streams move.
  bool moveTo(net::NetConnectionCore* to, lg::LegacyObject* stream) {
    NetStreamCore* core = core_.get();
    if (!core || !core->connection || !to || peerLink()) return false;
    NetStreamConnection* old = core->connection;
    if (old->isNullConnection() || !(old->serverCapabilities() & NetStreamConnection::kCanAttach)) return false;
    std::unique_ptr<ServerStreamLink> next = lsMakeLink(to, stream, std::string());
    if (next->isNullConnection() || !(next->serverCapabilities() & NetStreamConnection::kCanAttach)) return false;
    core->unregisterChannels();
    old->unlinkStream(*core);
    const char* url = next->url();
    std::string lower = url ? url : "";
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    core->uri = url && lower != "null" ? PryleString(url) : PryleString();
    core->reattach(next.get());
    next->attachStream(*core);
    // The old link goes only once nothing of the core points at it.
    std::unique_ptr<ServerStreamLink> gone = std::move(link_);
    link_ = std::move(next);
    return true;
  }

  static void finalize(lg::LegacyObject*, void* data) {
    auto* s = static_cast<LegacyNetStream*>(data);
    s->forgetObject();
    delete s;
  }

 private:
  // The core goes first: it reaches its host and link to the end.
  std::unique_ptr<PlayerNetStreamHost> host_;
  std::unique_ptr<ServerStreamLink> link_;
  std::unique_ptr<NetStreamCore> core_;
};

LegacyNetStream* lsStreamOf(lg::LegacyObject* object) {
  if (!object || object->kind() != kLegacyNetStreamKind) return nullptr;
  return static_cast<LegacyNetStream*>(object->nativeData());
}

LegacyNetStream* lsStreamOfCore(NetStreamCore& core) {
  auto it = lsLiveStreams().find(&core);
  return it == lsLiveStreams().end() ? nullptr : it->second;
}

/// An AS1/AS2 value as a request value of the stream sources: plain values
/// as they are, objects by their text.
ScriptValue lsRequestValue(lg::LegacyRuntime& rt, VmCore* vm, lg::LegacyValue v) {
  v = lg::legacyHeld(v);
  if (v == lg::kLegacyUndefined) return kUndefinedValue;
  if (v == lg::kLegacyNull) return kNullObjectValue;
  if (v == lg::kLegacyTrue || v == lg::kLegacyFalse) return booleanToValue(v == lg::kLegacyTrue);
  if (!vm) return kUndefinedValue;
  if (lsIsNumber(v)) return doubleToValue(vm, rt.toNumber(v));
  const std::string text = rt.toText(v);
  return stringToValue(vm->internUtf8Text(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())));
}

lg::LegacyValue lsResultValue(lg::LegacyRuntime& rt, ScriptValue v) {
  if (isBooleanValue(v)) return lg::legacyBooleanWord(valueToBoolean(v));
  if (isNumberValue(v)) return rt.number(valueToNumber(v));
  return lg::kLegacyUndefined;
}

// ---- Commands -----------------------------------------------------------------------------------

void lsConstruct(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  lg::LegacyObject* stream = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
  if (!player || !stream || !stream->isBareObject()) return;
  // 1. A NetConnection with its core.
  lg::LegacyObject* connection = call->argc > 1 ? rt.objectOfValue(call->args[1]) : nullptr;
  if (!connection || !net::isNetConnectionObject(connection)) return;
  net::NetConnectionCore* nc = net::netConnectionCoreOf(connection);
  if (!nc) return;
  // 6. The peer id, unless peers are turned off, read first: on a peer
  // connection it chooses the stream's link.
  const PlayerGlobals* globals = player->globals();
  const bool peersOff = globals && globals->config.rtmfpP2PDisable;
  std::string peer;
  if (call->argc > 2 && lsIsString(call->args[2]) && !peersOff) peer = rt.toText(call->args[2]);
  net::RtmfpController* rc = nc->rtmfpController();
  const bool peerConnection = rc && rc->connected() && nc->rtmfpRunning();
  // 2. to 5.
  auto* made = new LegacyNetStream(player, nc, stream, player->currentSecurityContext(), peerConnection ? peer : "");
  stream->setNativeData(made);
  stream->setNativeDataFinalizer(&LegacyNetStream::finalize);
  stream->setKind(kLegacyNetStreamKind);
  NetStreamCore& core = *made->core();
  if (peer == "directConnections") {
    core.directConnections = true;
    core.streamId = 1;
  } else if (!peer.empty() && peer != "connectToGQT" && peer != "LocalPublisher") {
    core.peerSpec = PryleString(peer.c_str());
    bindServerStreamId(core, nc->takeProvisionalStreamId());
  }
  made->attach(nc);
  // 9. A group stream the group layer did not take fails at once.
  if (core.isGroupStream()) (void)announceGroupRefused(core);
  // 7. The getters, once per prototype.
  lg::LegacyObject* proto = stream->prototypeLink();
  if (proto && !proto->findAccessor(rt.intern(kLsGetterProperties[0].name))) {
    for (const LsGetterProperty& g : kLsGetterProperties)
      proto->addNativeProperty(g.name, &legacyNetStreamNatives, g.command, kLsIgnoredSetter,
                               lg::LegacyAttribute::kDontEnum);
  }
}

/// The body of `send` and of the generic command: every value in AMF0.
void lsSendData(lg::LegacyRuntime& rt, NetStreamCore& core, const lg::LegacyValue* args, int32_t count) {
  if (count < 1) return;
  const std::vector<uint8_t> body = lsEncodeValues(rt, args, count);
  core.sendDataMessage(body.data(), uint32_t(body.size()));
}

/// The AS1/AS2 stream's side of play2: its options object's members, read
/// and written through the legacy layer, and the play it becomes run as
/// one of this stream's calls.
class LegacyPlay2Caller final : public Play2Caller {
 public:
  LegacyPlay2Caller(lg::LegacyRuntime& rt, NetStreamCore& core, lg::LegacyObject* options)
      : rt_(rt), core_(core), options_(options) {}
  bool hasOptions() override { return options_.get() != nullptr; }
  ScriptValue option(const char* name) override {
    lg::LegacyValue v = lg::kLegacyUndefined;
    if (!options_.get() || !rt_.getMemberByCString(options_.get(), name, &v)) return kUndefinedValue;
    // An object member is no name nor time, as on the other layer.
    if (rt_.objectOfValue(v)) return kUndefinedValue;
    return lsRequestValue(rt_, requestVm(core_, nullptr), v);
  }
  void setOption(const char* name, double value) override {
    if (options_.get()) options_->setMemberByCString(name, rt_.number(value));
  }
  void redispatch(StreamRequest& request) override;

 private:
  lg::LegacyRuntime& rt_;
  NetStreamCore& core_;
  lg::LegacyObjectRef options_;  ///< Null when the first value is no object.
};

/// The stream source's part of a call: true when the source took it (or
/// nothing can go further), else the server is to get it.
bool lsRunOnSource(NetStreamCore& core, StreamSource* source, StreamRequest& request, Play2Caller* play2) {
  const std::string& name = request.name;
  if (lsSameIgnoringCase(name, "play")) request.handled = source->play(request);
  else if (lsSameIgnoringCase(name, "play2") || lsSameIgnoringCase(name, "loadMetadata"))
    request.handled = play2 && source->asRtmpSource() ? source->asRtmpSource()->play2(request, *play2)
                                                      : source->play2(request);
  else if (lsSameIgnoringCase(name, "seek")) request.handled = source->seek(request);
  else if (lsSameIgnoringCase(name, "pause")) request.handled = source->pause(request);
  else if (lsSameIgnoringCase(name, "publish")) request.handled = source->publish(request);
  // A null connection has no server.
  return request.handled || !core.connection || core.connection->isNullConnection() || !source->asRtmpSource();
}

void LegacyPlay2Caller::redispatch(StreamRequest& request) {
  StreamSource* source = streamSourceFor(nullptr, core_);
  if (!source || lsRunOnSource(core_, source, request, nullptr)) return;
  StreamCommandWriter command(core_, nullptr, request.name.c_str(), 0);
  for (uint32_t i = 0; i < request.userCount(); ++i) command.addValue(request.user(i));
  (void)command.send();
}

/// call (202): (stream, name, responder, values...).
void lsCallCommand(lg::LegacyRuntime& rt, LegacyNetStream& s, const lg::LegacyValue* args, int32_t argc) {
  if (argc < 2 || !lsIsString(args[1])) return;
  NetStreamCore& core = *s.core();
  VmCore* vm = requestVm(core, nullptr);
  StreamRequest request;
  request.name = rt.toText(args[1]);
  request.caller = rt.player() ? rt.player()->currentSecurityContext() : nullptr;
  request.count = uint32_t(std::min<int32_t>(argc, int32_t(StreamRequest::kMaxArgs)));
  request.args[1] = lsRequestValue(rt, vm, args[1]);
  request.args[2] = kNullObjectValue;
  for (uint32_t i = 3; i < request.count; ++i) request.args[i] = lsRequestValue(rt, vm, args[i]);
  StreamSource* source = streamSourceFor(nullptr, core);
  if (!source) return;
  const std::string& name = request.name;
  LegacyPlay2Caller play2(rt, core, argc > 3 ? rt.objectOfValue(args[3]) : nullptr);
  if (lsRunOnSource(core, source, request, &play2)) return;
  // The rest goes to the server as the script wrote it (a play2 with the
  // offset its transition set); a responder waits in the connection's list
  // for the answer.
  net::NetConnectionCore* nc = s.connection();
  lg::LegacyObject* responder = argc > 2 ? rt.objectOfValue(args[2]) : nullptr;
  uint32_t transaction = 0;
  if (responder && nc) {
    transaction = nc->takeTransactionId();
    nc->responders().push(responder, int32_t(transaction));
  }
  StreamCommandWriter command(core, nullptr, name.c_str(), transaction);
  if (argc > 3) {
    const std::vector<uint8_t> values = lsEncodeValues(rt, args + 3, argc - 3);
    command.addEncoded(values.data(), values.size());
  }
  // A call that did not go leaves no responder waiting.
  if (!command.send() && transaction && nc) nc->responders().remove(int32_t(transaction));
}

/// info (343): the statistics as number members.
lg::LegacyValue lsInfoObject(lg::LegacyRuntime& rt, NetStreamCore* core) {
  lg::LegacyObject* info = rt.newObject();
  rt.linkToGlobalClass(info, "Object");
  const lg::LegacyValue result = rt.fromObject(info);
  double bytes[3] = {}, seconds[3] = {};
  if (core && core->streamMode == 2) {
    const bool playQueue = core->playQueue().bufferTime() != 0;
    for (int32_t c = 0; c < 3; ++c) {
      const MessageChannel channel = MessageChannel(c);
      if (playQueue) {
        bytes[c] = core->playQueue().channelBytes(channel);
        seconds[c] = core->playQueue().channelDuration(channel) / 1000.0;
      } else {
        ScopedCriticalSection hold(core->directQueue().lock);
        bytes[c] = core->directQueue().channelBytes(channel);
        seconds[c] = core->directQueue().channelDuration(channel) / 1000.0;
      }
    }
  }
  const std::pair<const char*, double> members[] = {
      {"currentBytesPerSecond", core ? core->bytesPerSecond(0) : 0},
      {"byteCount", core ? core->byteCount(0) : 0},
      {"maxBytesPerSecond", core ? core->maxBytesPerSecond() : 0},
      {"audioBytesPerSecond", core ? core->bytesPerSecond(8) : 0},
      {"audioByteCount", core ? core->byteCount(8) : 0},
      {"videoBytesPerSecond", core ? core->bytesPerSecond(9) : 0},
      {"videoByteCount", core ? core->byteCount(9) : 0},
      {"dataBytesPerSecond", core ? core->bytesPerSecond(18) : 0},
      {"dataByteCount", core ? core->byteCount(18) : 0},
      {"droppedFrames", core ? core->droppedFrames : 0},
      {"playbackBytesPerSecond", core ? core->playbackBytesPerSecond() : 0},
      {"audioBufferByteLength", bytes[0]},
      {"videoBufferByteLength", bytes[1]},
      {"dataBufferByteLength", bytes[2]},
      {"audioBufferLength", seconds[0]},
      {"videoBufferLength", seconds[1]},
      {"dataBufferLength", seconds[2]},
      {"SRTT", 0},
      {"audioLossRate", core ? core->audioLossRate : 0},
      {"videoLossRate", core ? core->videoLossRate : 0},
  };
  for (const auto& [name, value] : members) info->setMemberByCString(name, rt.number(value));
  return result;
}

bool lsIsPropertyCommand(uint64_t command) {
  return command == kCmdSetBufferTime || (command >= kCmdGetTime && command <= 455 && command != kCmdAttach &&
                                          (command < kLegacyGetFarId || command > kLegacyGetMulticastInfo));
}

}  // namespace

// ---- The dispatcher ---------------------------------------------------------------------------------

void legacyNetStreamNatives(lg::LegacyNativeCall* call) {
  if (!call || !call->runtime) return;
  lg::LegacyRuntime& rt = *call->runtime;
  const uint64_t command = call->index;
  // 1. Arguments that are numbers, converted in place.
  auto number = [&](int32_t i) {
    if (call->argc > i) rt.objectToNumberInPlace(&call->args[i]);
  };
  switch (command) {
    case kCmdAttachVideo: number(1); break;
    case kCmdSetBufferTime: case kCmdSetMaxPauseBufferTime: case kCmdSetBufferTimeMax: case kCmdSetBackBufferTime:
      number(0);
      break;
    case kCmdStep: number(3); break;
    default: break;
  }
  if (command == kLegacyConstruct) return lsConstruct(call);
  // The ActionScript 3 NetStream binds its own core.
  if (command == kLegacyConstructFromScript) return;
  // 2. and 3. The stream object: the first argument or this, of the stream kind.
  const bool streamFirst = command == kLegacyOnResult || command == kLegacyCall || command == kCmdAttach;
  lg::LegacyObject* object =
      streamFirst ? (call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr) : rt.objectOfValue(call->thisValue);
  if (!object || object->kind() != kLegacyNetStreamKind) return;
  LegacyNetStream* s = lsStreamOf(object);
  // 4. and 5.
  NetStreamCore* core = s ? s->core() : nullptr;
  if (core) (void)streamSourceFor(nullptr, *core);
  if (lsIsPropertyCommand(command)) {
    VmCore* vm = core ? requestVm(*core, nullptr) : nullptr;
    if (core && !vm) return;
    ScriptValue args[4] = {kUndefinedValue, kUndefinedValue, kUndefinedValue, kUndefinedValue};
    const uint32_t count = uint32_t(std::clamp(call->argc, 0, 4));
    for (uint32_t i = 0; i < count; ++i) args[i] = lsRequestValue(rt, vm, call->args[i]);
    const ScriptValue result = netStreamPropertyCommand(core, vm, uint32_t(command), args, count);
    call->result = !core && isNumberValue(result) ? rt.number(0) : lsResultValue(rt, result);
    return;
  }
  switch (command) {
    case kLegacyGetCheckPolicyFile:
      call->result = lg::legacyBooleanWord(core && core->checkPolicyFile);
      return;
    case kLegacyGetInfo:
      call->result = lsInfoObject(rt, core);
      return;
    default:
      break;
  }
  if (!core) return;
  switch (command) {
    case kCmdClose:
      closeNetStream(*core);
      return;
    case kCmdAttachAudio:
      attachLegacyAudioCommand(*core, call->argc > 0 ? call->args[0] : lg::kLegacyUndefined);
      return;
    case kCmdAttachVideo:
      attachLegacyVideoCommand(*core, call->argc > 0 ? call->args[0] : lg::kLegacyUndefined, call->argc >= 2,
                               call->argc >= 2 ? rt.toInt(call->args[1]) : 0);
      return;
    case kCmdSend:
      lsSendData(rt, *core, call->args, call->argc);
      return;
    case kLegacySetCheckPolicyFile:
      if (call->argc > 0) core->checkPolicyFile = rt.toBoolean(call->args[0]);
      return;
    case kLegacyOnResult:
      if (call->argc >= 2 && lsIsNumber(call->args[1])) {
        const double id = rt.toNumber(call->args[1]);
        if (id >= 0 && id <= 4294967295.0) bindServerStreamId(*core, uint32_t(id));
      }
      return;
    case kLegacyCall:
      lsCallCommand(rt, *s, call->args, call->argc);
      return;
    case kCmdAttach: {
      // (stream, connection): a NetConnection with its core.
      lg::LegacyObject* connection = call->argc > 1 ? rt.objectOfValue(call->args[1]) : nullptr;
      net::NetConnectionCore* to =
          connection && net::isNetConnectionObject(connection) ? net::netConnectionCoreOf(connection) : nullptr;
      if (to) (void)s->moveTo(to, object);
      return;
    }
    case kLegacyGetFarId:
      call->result = rt.string(core->peerSpec.text() ? core->peerSpec.text() : "");
      return;
    case kLegacyGetNearNonce:
      call->result = rt.string(core->nearNonce.text() ? core->nearNonce.text() : "");
      return;
    case kLegacyGetFarNonce:
      call->result = rt.string(core->farNonce.text() ? core->farNonce.text() : "");
      return;
    default:
      return;
  }
}

void ensureLegacyNetStreamNatives() {
  static std::once_flag once;
  std::call_once(once, [] {
    lg::registerLegacyNativeDispatcher(kLegacyNetStreamClassId, &legacyNetStreamNatives);
    installLegacyMediaAttachHooks();
  });
}

NetStreamCore* legacyStreamSoundingOn(const DisplayNode* node) {
  if (!node) return nullptr;
  for (const auto& [core, stream] : lsLiveStreams()) {
    ScopedCriticalSection hold(core->soundTargetLock);
    if (std::find(core->soundTargets.begin(), core->soundTargets.end(), node) != core->soundTargets.end()) return core;
  }
  return nullptr;
}

NetStreamCore* legacyNetStreamCoreOf(lg::LegacyObject* stream) {
  LegacyNetStream* s = lsStreamOf(stream);
  return s ? s->core() : nullptr;
}

void releaseLegacyNetStreamCore(NetStreamCore* core) {
  if (LegacyNetStream* s = core ? lsStreamOfCore(*core) : nullptr) s->release();
}

// ---- What the server sends the stream ------------------------------------------------------------------

namespace {

/// The stream object entered: its context, the runtime, a hold on it.
struct LsStreamEntry {
  explicit LsStreamEntry(NetStreamCore& core)
      : player(core.player()),
        rt(player && !player->isClosing() ? player->legacyRuntime() : nullptr),
        object(core.legacyStream && rt ? core.legacyStream->resolve() : nullptr),
        keep(object) {}
  Player* player;
  lg::LegacyRuntime* rt;
  lg::LegacyObject* object;
  lg::LegacyObjectRef keep;
};

}  // namespace

bool deliverLegacyStreamData(NetStreamCore& core, const uint8_t* body, uint32_t length) {
  LsStreamEntry e(core);
  if (!e.object) return false;
  CurrentSecurityContextScope scope(e.player, e.object->owningContext());
  lg::LegacyRuntime::ContextScope context(*e.rt, e.object->owningContext());
  lg::LegacyRuntime::EntryScope entry(*e.rt);
  std::vector<lg::LegacyObjectRef> held;
  std::vector<lg::LegacyValue> values = lsDecodeValues(*e.rt, body, length, held);
  if (values.empty() || !lsIsString(values[0])) return false;
  const std::string name = e.rt->toText(values[0]);
  if (name == "onXMPData") core.lastXmpData.assign(body, body + length);
  // The server's sample-access grant calls nothing.
  if (name == "|RtmpSampleAccess") {
    core.audioSampleAccess = values.size() > 1 && lg::legacyHeld(values[1]) == lg::kLegacyTrue;
    core.videoSampleAccess = values.size() > 2 && lg::legacyHeld(values[2]) == lg::kLegacyTrue;
    return true;
  }
  if (lsReservedHandler(name)) return true;
  lg::LegacyValue f = lg::kLegacyUndefined;
  if (e.rt->getMemberByCString(e.object, name.c_str(), &f)) {
    lg::LegacyObject* fo = lg::legacyObjectOf(f);
    if (fo && fo->isCallable()) {
      (void)e.rt->callFunction(f, e.rt->fromObject(e.object), values.data() + 1, int32_t(values.size() - 1));
      e.rt->requestActionFlush();
      core.host().requestScreenUpdate();
    }
  }
  return true;
}

bool handleLegacyStreamCommand(NetStreamCore& core, const RtmpMessage& message) {
  // An AS1/AS2 stream speaks AMF0 only.
  if (message.type() != 20 || !core.connection) return false;
  LegacyNetStream* s = lsStreamOfCore(core);
  net::NetConnectionCore* nc = s ? s->connection() : nullptr;
  LsStreamEntry e(core);
  if (!nc || !e.object) return false;
  CurrentSecurityContextScope scope(e.player, e.object->owningContext());
  lg::LegacyRuntime::ContextScope context(*e.rt, e.object->owningContext());
  lg::LegacyRuntime::EntryScope entry(*e.rt);
  lg::LegacyRuntime& rt = *e.rt;
  std::vector<lg::LegacyObjectRef> held;
  std::vector<lg::LegacyValue> values = lsDecodeValues(rt, message.payload(), message.dataSize(), held);
  // Fewer than three values, or no name, is dropped.
  if (values.size() < 3 || !lsIsString(values[0])) return false;
  const std::string name = rt.toText(values[0]);
  const double id = lsIsNumber(values[1]) ? rt.toNumber(values[1]) : 0;
  const uint32_t transaction = id >= 0 && id <= 4294967295.0 ? uint32_t(id) : 0;
  const lg::LegacyValue argument = values.size() > 3 ? values[3] : lg::kLegacyUndefined;

  // 1. An answer to one of the stream's calls.
  if (name == "_result" || name == "_error") {
    lg::LegacyObject* responder = transaction ? nc->responders().find(int32_t(transaction)) : nullptr;
    if (!responder) return false;
    lg::LegacyObjectRef keep(responder);
    nc->responders().remove(int32_t(transaction));
    const bool isResult = name == "_result";
    const bool taken = nc->callResponder(responder, isResult, argument);
    if (!isResult && !taken) {
      StatusEvent event;
      event.info = rt.objectOfValue(argument);
      if (event.info) (void)core.onStatus(event);
    }
    return true;
  }

  // 2. A status report.
  if (name == "onStatus") {
    lg::LegacyObject* info = rt.objectOfValue(argument);
    if (!info) return false;
    const std::string code = lsMemberText(rt, info, "code");
    const std::string level = lsMemberText(rt, info, "level");
    bool hasDetails = false;
    const std::string details = lsMemberText(rt, info, "details", &hasDetails);
    if (!core.noteServerStatus(code, hasDetails ? details.c_str() : nullptr)) {
      StatusEvent event;
      event.code = code.c_str();
      event.level = level.c_str();
      event.info = info;
      (void)core.onStatus(event);
    }
    if (code == "NetStream.Publish.BadName") closeNetStream(core);
    return true;
  }

  // 3. What only a subscribing peer asks: no peer reaches an AS1/AS2 stream.
  for (const char* peerOnly : {"receiveAudio", "receiveVideo", "pause", "pauseRaw", "closeStream", "play"})
    if (name == peerOnly) return false;

  // 4. A call of the stream's handler; a transaction asks for the answer.
  if (lsReservedHandler(name)) return false;
  lg::LegacyValue returned = lg::kLegacyUndefined;
  const bool called = nc->callClientMethod(e.object, name.c_str(), values.data() + 3,
                                           int32_t(values.size() - 3), &returned);
  if (transaction == 0) return called;
  StreamCommandWriter reply(core, nullptr, called ? "_result" : "_error", transaction);
  if (called) {
    const std::vector<uint8_t> value = lsEncodeValues(rt, &returned, 1);
    reply.addEncoded(value.data(), value.size());
  } else {
    static const char* const kNames[] = {"code", "level"};
    static const char* const kValues[] = {"NetConnection.Call.Failed", "error"};
    reply.addTextObject(kNames, kValues, 2);
  }
  (void)reply.send();
  return called;
}

// ---- The global class -------------------------------------------------------------------------------

namespace {

/// What the class's own functions do: its constructor, the methods of its
/// prototype (each a command of class 2101 on the stream), and the
/// createStream responder's result.
enum LsClassFunction : uint32_t {
  kClassConstructor = 0,
  kResponderResult,
  kMethodPlay,
  kMethodPublish,
  kMethodPause,
  kMethodSeek,
  kMethodReceiveAudio,
  kMethodReceiveVideo,
  kMethodClose,
  kMethodAttachAudio,
  kMethodAttachVideo,
  kMethodSend,
  kMethodSetBufferTime,
};

struct LsClassMethod {
  const char* name;
  LsClassFunction function;
};
constexpr LsClassMethod kLsClassMethods[] = {
    {"play", kMethodPlay},           {"publish", kMethodPublish},   {"pause", kMethodPause},
    {"seek", kMethodSeek},           {"receiveAudio", kMethodReceiveAudio}, {"receiveVideo", kMethodReceiveVideo},
    {"close", kMethodClose},         {"attachAudio", kMethodAttachAudio}, {"attachVideo", kMethodAttachVideo},
    {"send", kMethodSend},           {"setBufferTime", kMethodSetBufferTime}};

lg::LegacyValue lsRunCommand(lg::LegacyRuntime& rt, uint32_t command, lg::LegacyValue self,
                           std::vector<lg::LegacyValue> args) {
  lg::LegacyNativeCall c;
  c.runtime = &rt;
  c.argc = int32_t(args.size());
  c.args = args.data();
  c.thisValue = self;
  c.index = command;
  legacyNetStreamNatives(&c);
  return c.result;
}

lg::LegacyObject* lsClassFunction(lg::LegacyRuntime& rt, LsClassFunction function);

void lsClassNatives(lg::LegacyNativeCall* call) {
  if (!call || !call->runtime) return;
  lg::LegacyRuntime& rt = *call->runtime;
  const std::vector<lg::LegacyValue> given(call->args, call->args + std::max(call->argc, 0));
  auto withStreamAndName = [&](const char* name) {
    std::vector<lg::LegacyValue> args = {call->thisValue, rt.string(name), lg::kLegacyNull};
    args.insert(args.end(), given.begin(), given.end());
    return args;
  };
  switch (call->index) {
    case kClassConstructor: {
      // new NetStream(connection[, peerId]): bound, then the server is asked
      // for the stream's id, which the responder hands to onResult.
      lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
      if (!self) return;
      std::vector<lg::LegacyValue> args = {call->thisValue};
      args.insert(args.end(), given.begin(), given.end());
      (void)lsRunCommand(rt, kLegacyConstruct, lg::kLegacyUndefined, args);
      NetStreamCore* core = legacyNetStreamCoreOf(self);
      const bool defaultPeer = given.size() < 2 || !lsIsString(given[1]) || rt.toText(given[1]) == "connectToGQT";
      if (!core || !defaultPeer || !core->connection || core->connection->isNullConnection()) return;
      lg::LegacyObjectRef responder(rt.newObject());
      rt.linkToGlobalClass(responder.get(), "Object");
      responder->setMemberByCString("stream", call->thisValue, lg::LegacyAttribute::kDontEnum);
      responder->setMemberByCString("onResult", rt.fromObject(lsClassFunction(rt, kResponderResult)),
                                    lg::LegacyAttribute::kDontEnum);
      const lg::LegacyValue callArgs[2] = {rt.string("createStream"), rt.fromObject(responder.get())};
      (void)rt.callMethod(given[0], "call", callArgs, 2);
      return;
    }
    case kResponderResult: {
      lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
      lg::LegacyValue stream = lg::kLegacyUndefined;
      if (!self || !rt.getMemberByCString(self, "stream", &stream)) return;
      (void)lsRunCommand(rt, kLegacyOnResult, lg::kLegacyUndefined,
                       {stream, given.empty() ? lg::kLegacyUndefined : given[0]});
      return;
    }
    case kMethodPlay: (void)lsRunCommand(rt, kLegacyCall, lg::kLegacyUndefined, withStreamAndName("play")); return;
    case kMethodPublish: (void)lsRunCommand(rt, kLegacyCall, lg::kLegacyUndefined, withStreamAndName("publish")); return;
    case kMethodPause: (void)lsRunCommand(rt, kLegacyCall, lg::kLegacyUndefined, withStreamAndName("pause")); return;
    case kMethodSeek: (void)lsRunCommand(rt, kLegacyCall, lg::kLegacyUndefined, withStreamAndName("seek")); return;
    case kMethodReceiveAudio:
      (void)lsRunCommand(rt, kLegacyCall, lg::kLegacyUndefined, withStreamAndName("receiveAudio"));
      return;
    case kMethodReceiveVideo:
      (void)lsRunCommand(rt, kLegacyCall, lg::kLegacyUndefined, withStreamAndName("receiveVideo"));
      return;
    case kMethodClose: (void)lsRunCommand(rt, kCmdClose, call->thisValue, given); return;
    case kMethodAttachAudio: (void)lsRunCommand(rt, kCmdAttachAudio, call->thisValue, given); return;
    case kMethodAttachVideo: (void)lsRunCommand(rt, kCmdAttachVideo, call->thisValue, given); return;
    case kMethodSend: (void)lsRunCommand(rt, kCmdSend, call->thisValue, given); return;
    case kMethodSetBufferTime: (void)lsRunCommand(rt, kCmdSetBufferTime, call->thisValue, given); return;
    default: return;
  }
}

lg::LegacyObject* lsClassFunction(lg::LegacyRuntime& rt, LsClassFunction function) {
  lg::LegacyObject* f = rt.newObject();
  f->setNativeFunction(&lsClassNatives);
  f->setNativeData(reinterpret_cast<void*>(uintptr_t(function)));
  rt.linkToGlobalClass(f, "Function", true);
  return f;
}

}  // namespace

void installLegacyNetStreamClass(lg::LegacyRuntime& rt) {
  ensureLegacyNetStreamNatives();
  lg::LegacyObject* global = rt.global();
  if (!global) return;
  if (lg::LegacySlot* s = global->findMemberByCString("NetStream")) {
    if (lg::LegacyObject* c = lg::legacyObjectOf(s->value); c && c->isCallable()) return;
  }
  lg::LegacyObject* cls = lsClassFunction(rt, kClassConstructor);
  const lg::LegacyValue clsValue = rt.fromObject(cls);
  lg::LegacyObject* proto = rt.newObject();
  rt.linkToGlobalClass(proto, "Object");
  proto->setMemberByCString("constructor", clsValue, lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
  cls->setMemberByCString("prototype", rt.fromObject(proto),
                          lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
  for (const LsClassMethod& m : kLsClassMethods)
    proto->setMemberByCString(m.name, rt.fromObject(lsClassFunction(rt, m.function)), lg::LegacyAttribute::kDontEnum);
  global->setMemberByCString("NetStream", clsValue, lg::LegacyAttribute::kDontEnum);
}

}  // namespace qz::media
