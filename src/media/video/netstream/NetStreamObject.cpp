// The NetStream native object: its core, status and data delivery to script,
// and the per-frame service of a player's streams.
#include "media/video/netstream/NetStreamObject.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gpu3d/api/VideoTextureObject.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/display/VideoObject.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/MediaPlayer.h"
#include "media/video/netstream/LegacyNetStream.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/PeerStreams.h"
#include "media/video/netstream/ProgressiveDownloadSource.h"
#include "media/video/netstream/ServerStreamLink.h"
#include "memory/base/PlayerAsync.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/PlayerAmf0.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/FunctionObject.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::media {

// ---- The connection as the core sees it ----------------------------------------------------------

/// The stream's NetConnection for its core, read through the stream's
/// traced field (the link keeps no script object of its own).
class StreamLink final : public NetStreamConnection {
 public:
  explicit StreamLink(NetStreamObject& owner) : owner_(owner) {}
  const char* url() const override { return owner_.connectionState().url.c_str(); }
  bool isConnected() const override {
    return !owner_.connectionState().nullConnection && owner_.connectionState().connected;
  }
  bool isNullConnection() const override { return owner_.connectionState().nullConnection; }
  uint32_t serverCapabilities() const override { return 0; }
  void queueControlMessage(const uint8_t*, uint32_t) override {}
  void wakeConnection() override {}
  void scheduleChannel(SendChannel&, int32_t, int32_t) override {}
  void unscheduleChannel(SendChannel&) override {}
  /// An error no handler of the stream took stays unanswered: a null
  /// connection has no server to tell.
  bool onStreamStatus(NetStreamCore&, const StatusEvent&) override { return false; }
  void unlinkStream(NetStreamCore&) override {}

 private:
  NetStreamObject& owner_;
};

// ---- Reading a data message's AMF0 values --------------------------------------------------------

namespace {

class BodyReader final : public DataReader {
 public:
  BodyReader(Toplevel* top, const uint8_t* bytes, uint32_t length) : top_(top), bytes_(bytes), length_(length) {
    setObjectEncoding(0);
  }
  Toplevel* toplevel() const override { return top_; }
  uint32_t available() override { return length_ - at_; }
  void read(void* buffer, uint32_t count) override {
    checkAvailable(count);
    std::memcpy(buffer, bytes_ + at_, count);
    at_ += count;
  }

 private:
  Toplevel* top_;
  const uint8_t* bytes_;
  uint32_t length_;
  uint32_t at_ = 0;
};

/// Handler names that belong to the stream's own commands: never called on
/// the client, never events.
constexpr const char* kReservedHandlers[] = {
    "publish", "play", "receiveAudio", "receiveVideo", "pause", "seek", "close", "attachAudio", "attachVideo",
    "send", "call", "onStatus", "setBufferTime", "play2", "getBufferInfo", "onPeerConnect", "appendBytes",
    "appendBytesAction"};

bool reservedHandler(const std::string& name) {
  for (const char* r : kReservedHandlers) {
    if (name == r) return true;
  }
  return false;
}

constexpr uint32_t kMaxDataValues = 64;

}  // namespace

// ---- The object ----------------------------------------------------------------------------------

NetStreamObject::NetStreamObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

NetStreamObject::~NetStreamObject() {
  releaseCore();
  link_.reset();
  host_.reset();
  client_.clear();
  connection_.clear();
  responders_.clear();
  stageVideo_.clear();
  videoTexture_.clear();
  peerList_.clear();
}

void NetStreamObject::releaseCore() {
  if (!core_) return;
  NetStreamService::remove(core_->player(), core_.get());
  core_.reset();
}

bool NetStreamObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(client_.get());
    gc->shadeObject(connection_.get());
    gc->shadeObject(responders_.get());
    gc->shadeObject(stageVideo_.get());
    gc->shadeObject(videoTexture_.get());
    gc->shadeObject(peerList_.get());
  }
  return more;
}

bool NetStreamObject::bindCore(ScriptObject* connection, const ConnectionState& state) {
  if (core_) return false;
  connectionState_ = state;
  PlayerVmCore* pc = PlayerVmCore::of(core());
  Player* player = pc ? pc->player() : nullptr;
  connection_.set(gc(), this, connection);
  if (!state.nullConnection) {
    if (state.peerConnection && !state.peerId.empty()) {
      // Peer streams travel on the connection's flows.
    } else if (serverLinkFactory()) {
      link_ = serverLinkFactory()(connection, *this);
    } else if (auto* nc = dynamic_cast<net::NetConnectionObject*>(connection)) {
      // A connection to a media server carries the stream through its core.
      if (net::ScriptNetConnectionCore* core = nc->connectionCore())
        link_ = std::make_unique<ServerStreamLink>(core, this);
    }
  }
  if (!link_ && state.peerConnection && !state.peerId.empty() && !state.nullConnection)
    link_ = peerLinkFor(connection, state.peerId);
  const bool served = link_ != nullptr;
  if (!link_) link_ = std::make_unique<StreamLink>(*this);
  if (state.nullConnection) {
    if (auto* nc = dynamic_cast<net::NetConnectionObject*>(connection)) {
      static const bool installed = (net::NetConnectionObject::setLocalStreamStopper(&stopNewestLocalStream), true);
      (void)installed;
      localConnect_ = nc->connectCount();
    }
  }
  static const bool peersTaken = (net::NetConnectionObject::setIncomingPeerTaker(&takeIncomingPeer), true);
  (void)peersTaken;
  host_ = std::make_unique<PlayerNetStreamHost>(player);
  core_ = NetStreamCore::create(player, host_.get(), link_.get(), this, nullptr);
  NetStreamService::add(player, core_.get());
  if (served && state.peerConnection) preparePeerCore(*core_, state.peerId);
  if (served) link_->attachStream(*core_);
  return true;
}

void NetStreamObject::stopNewestLocalStream(net::NetConnectionObject* connection) {
  PlayerVmCore* pc = connection ? PlayerVmCore::of(connection->core()) : nullptr;
  if (!pc) return;
  // The newest is the head of the list a connection keeps of its streams.
  const std::vector<NetStreamCore*> cores = NetStreamService::streamsOf(pc->player());
  for (auto it = cores.rbegin(); it != cores.rend(); ++it) {
    auto* stream = dynamic_cast<NetStreamObject*>((*it)->scriptOwner());
    if (!stream || stream->connection() != connection || !stream->connectionState_.nullConnection ||
        stream->localConnect_ != connection->connectCount())
      continue;
    closeNetStream(**it);
    return;
  }
}

std::unique_ptr<NetStreamConnection> NetStreamObject::serverLinkTo(ScriptObject* connection) {
  if (serverLinkFactory()) return serverLinkFactory()(connection, *this);
  if (auto* nc = dynamic_cast<net::NetConnectionObject*>(connection)) {
    if (net::ScriptNetConnectionCore* core = nc->connectionCore()) return std::make_unique<ServerStreamLink>(core, this);
  }
  return nullptr;
}

bool NetStreamObject::moveToConnection(ScriptObject* connection) {
  if (!core_ || !core_->connection || !dynamic_cast<net::NetConnectionObject*>(connection)) return false;
  NetStreamConnection* old = core_->connection;
  if (old->isNullConnection() || !(old->serverCapabilities() & NetStreamConnection::kCanAttach)) return false;
  std::unique_ptr<NetStreamConnection> next = serverLinkTo(connection);
  if (!next || next->isNullConnection() || !(next->serverCapabilities() & NetStreamConnection::kCanAttach))
    return false;
  core_->unregisterChannels();
  old->unlinkStream(*core_);
  const char* url = next->url();
  std::string lower = url ? url : "";
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  core_->uri = url && lower != "null" ? PryleString(url) : PryleString();
  core_->reattach(next.get());
  next->attachStream(*core_);
  // The old link goes only once nothing of the core points at it.
  std::unique_ptr<NetStreamConnection> gone = std::move(link_);
  link_ = std::move(next);
  connection_.set(gc(), this, connection);
  connectionState_.url = url ? url : "null";
  return true;
}

NetStreamObject::ServerLinkFactory& NetStreamObject::serverLinkFactory() {
  static ServerLinkFactory factory = nullptr;
  return factory;
}

NetStreamObject::ServerLinkFactory NetStreamObject::setServerLinkFactory(ServerLinkFactory factory) {
  ServerLinkFactory old = serverLinkFactory();
  serverLinkFactory() = factory;
  return old;
}

bool NetStreamObject::dispatchNetStatus(const StatusEvent& event, const char* numberName, double numberValue) {
  Toplevel* top = toplevel();
  VmCore* vm = core();
  if (!top || !event.code) return false;
  bool handled = false;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        ScriptObject* info = ObjectClass::createPlainObjectOf(top);
        if (!info) return;
        auto put = [&](const char* name, ScriptValue v) {
          top->setPublicProperty(objectToValue(info), vm->internLatin1Chars(name), v);
        };
        auto text = [&](const char* t) { return stringToValue(vm->newStringFromCString(t)); };
        put("code", text(event.code));
        put("level", text(event.level ? event.level : "status"));
        for (int32_t i = 0; i < event.extraCount; ++i) put(event.extraNames[i], text(event.extraValues[i]));
        if (numberName) put(numberName, doubleToValue(vm, numberValue));
        if (event.description) put("description", text(event.description));
        if (event.details) put("details", text(event.details));
        String* type = vm->internLatin1Chars("netStatus");
        handled = hasListener(type);
        (void)dispatchNetStatusEvent(type, false, false, info);
      },
      [&](ThrownValue* thrown) {
        if (PlayerVmCore* pc = PlayerVmCore::of(vm)) pc->handleUncaughtExceptionInContext(thrown, this, top);
        handled = false;
      });
  // A quiet event counts only a handler's true; a listener answers nothing.
  return event.quiet ? false : handled;
}

void NetStreamObject::dispatchRender() {
  VmCore* vm = core();
  guardScript(
      vm, kTryFrameNative, [&] { (void)dispatchSimpleEvent(vm->internLatin1Chars("render"), false, false); },
      [&](ThrownValue* thrown) {
        if (PlayerVmCore* pc = PlayerVmCore::of(vm)) pc->handleUncaughtExceptionInContext(thrown, this, toplevel());
      });
}

bool NetStreamObject::deliverResult(bool, legacy::LegacyObject*, uint64_t) {
  // Responders answer for server streams, which come with the RTMP source.
  return false;
}

void NetStreamObject::keepResponder(uint32_t transaction, ScriptObject* responder) {
  Toplevel* top = toplevel();
  if (!top || !responder) return;
  if (!responders_.get()) responders_.set(gc(), this, ObjectClass::createPlainObjectOf(top));
  if (!responders_.get()) return;
  const std::string key = std::to_string(transaction);
  top->setPublicProperty(objectToValue(responders_.get()), core()->internLatin1Chars(key.c_str()),
                         objectToValue(responder));
}

ScriptObject* NetStreamObject::responderFor(uint32_t transaction) {
  Toplevel* top = toplevel();
  if (!top || !responders_.get()) return nullptr;
  const std::string key = std::to_string(transaction);
  const ScriptValue v =
      top->getPublicProperty(objectToValue(responders_.get()), core()->internLatin1Chars(key.c_str()));
  return isObjectValue(v) && !isNullValue(v) ? valueObject(v) : nullptr;
}

void NetStreamObject::dropResponder(uint32_t transaction) {
  Toplevel* top = toplevel();
  if (!top || !responders_.get()) return;
  const std::string key = std::to_string(transaction);
  top->setPublicProperty(objectToValue(responders_.get()), core()->internLatin1Chars(key.c_str()), kNullObjectValue);
}

bool NetStreamObject::dispatchNetStatusInfo(ScriptValue info) {
  Toplevel* top = toplevel();
  VmCore* vm = core();
  if (!top || !isObjectValue(info) || isNullValue(info)) return false;
  bool handled = false;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        String* type = vm->internLatin1Chars("netStatus");
        handled = hasListener(type);
        (void)dispatchNetStatusEvent(type, false, false, valueObject(info));
      },
      [&](ThrownValue* thrown) {
        if (PlayerVmCore* pc = PlayerVmCore::of(vm)) pc->handleUncaughtExceptionInContext(thrown, this, top);
        handled = false;
      });
  return handled;
}

bool NetStreamObject::callClient(const char* name, const ScriptValue* args, uint32_t count, ScriptValue* result,
                                 bool* threw) {
  Toplevel* top = toplevel();
  VmCore* vm = core();
  ScriptObject* target = client_.get() ? client_.get() : this;
  bool called = false;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        ScriptValue fn = top->getPublicProperty(objectToValue(target), vm->internLatin1Chars(name));
        FunctionObject* f = isObjectValue(fn) ? valueObject(fn)->asFunctionObject() : nullptr;
        if (!f) return;
        std::vector<ScriptValue> argv(count + 1);
        argv[0] = objectToValue(target);
        for (uint32_t i = 0; i < count; ++i) argv[i + 1] = args[i];
        called = true;
        const ScriptValue returned = f->call(int32_t(count), argv.data());
        if (result) *result = returned;
      },
      [&](ThrownValue* thrown) {
        if (threw) *threw = true;
        // A callback the client lacks (a sealed client throws) or that throws
        // is the stream's asyncError 2095, which content may listen for.
        dispatchAsyncErrorEvent(vm->internLatin1Chars("asyncError"), false, false, 2095, vm->internLatin1Chars(name),
                                thrown ? thrown->value() : kUndefinedValue);
      });
  return called;
}

void NetStreamObject::callClientWithNumbers(const char* name, const double* numbers, uint32_t count) {
  VmCore* vm = core();
  ScriptValue args[2] = {kUndefinedValue, kUndefinedValue};
  count = std::min<uint32_t>(count, 2);
  for (uint32_t i = 0; i < count; ++i) args[i] = doubleToValue(vm, numbers[i]);
  (void)callClient(name, args, count);
}

void NetStreamObject::postPlayComplete() {
  Toplevel* top = toplevel();
  VmCore* vm = core();
  ScriptObject* info = ObjectClass::createPlainObjectOf(top);
  if (!info) return;
  top->setPublicProperty(objectToValue(info), vm->internLatin1Chars("code"),
                         stringToValue(vm->internLatin1Chars("NetStream.Play.Complete")));
  top->setPublicProperty(objectToValue(info), vm->internLatin1Chars("level"),
                         stringToValue(vm->internLatin1Chars("status")));
  ScriptValue arg = objectToValue(info);
  (void)callClient("onPlayStatus", &arg, 1);
}

ScriptValue NetStreamObject::savedData(const std::vector<uint8_t>& body, const char* handler) {
  Toplevel* top = toplevel();
  if (!top || body.empty()) return kNullObjectValue;
  ScriptValue values[3] = {kUndefinedValue, kUndefinedValue, kUndefinedValue};
  uint32_t count = 0;
  BodyReader reader(top, body.data(), uint32_t(body.size()));
  guardScript(
      core(), kTryFrameNative,
      [&] {
        Amf0ValueReader amf(top, reader);
        while (count < 3 && reader.available() > 0) values[count++] = amf.read();
      },
      [&](ThrownValue*) {});
  if (count != 2 || !isStringValue(values[0]) || utf8String(valueToString(core(), values[0])) != handler)
    return kNullObjectValue;
  return values[1];
}

bool NetStreamObject::dispatchData(const uint8_t* body, uint32_t length, uint32_t timestamp) {
  Toplevel* top = toplevel();
  VmCore* vm = core();
  if (!top || !body || length == 0) return false;
  // 1. Up to 64 values, until the body is used up or a read fails; the
  // values stay on the stack, where the collector sees them.
  ScriptValue values[kMaxDataValues];
  uint32_t count = 0;
  BodyReader reader(top, body, length);
  guardScript(
      vm, kTryFrameNative,
      [&] {
        Amf0ValueReader amf(top, reader);
        while (count < kMaxDataValues && reader.available() > 0) {
          values[count] = amf.read();
          ++count;
        }
      },
      [&](ThrownValue*) {});
  if (count == 0 || !isStringValue(values[0])) return false;
  const std::string name = utf8String(valueToString(vm, values[0]));
  // 2. The saved copies NetStream.info reads.
  if (NetStreamCore* c = core_.get()) {
    if (name == "onMetaData") c->lastMetaData.assign(body, body + length);
    if (name == "onXMPData") c->lastXmpData.assign(body, body + length);
  }
  // 3. The server's sample-access grant calls nothing.
  if (name == "|RtmpSampleAccess") {
    if (NetStreamCore* c = core_.get()) {
      c->audioSampleAccess = count > 1 && values[1] == kTrueValue;
      c->videoSampleAccess = count > 2 && values[2] == kTrueValue;
    }
    return true;
  }
  // 4.
  if (reservedHandler(name)) return true;
  (void)callClient(name.c_str(), values + 1, count - 1);
  if (!core_ || core_->host().swfVersion() < 12) return true;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        ScriptObject* info = ObjectClass::createPlainObjectOf(top);
        ClassClosure* arrayClass = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
        ArrayObject* list = ArrayClass::createArrayFromValues(arrayClass, values + 1, count - 1);
        top->setPublicProperty(objectToValue(info), vm->internLatin1Chars("handler"), values[0]);
        top->setPublicProperty(objectToValue(info), vm->internLatin1Chars("args"), objectToValue(list));
        (void)dispatchNetDataEvent(vm->internLatin1Chars("mediaTypeData"), false, false, timestamp / 1000.0, info);
      },
      [&](ThrownValue* thrown) {
        if (PlayerVmCore* pc = PlayerVmCore::of(vm)) pc->handleUncaughtExceptionInContext(thrown, this, top);
      });
  return true;
}

ClassClosure* NetStreamClass::create(DispatchTable* classTable) { return allocate<NetStreamClass>(classTable); }

namespace {
// The feed Video.attachNetStream takes a stream's pictures from: its core.
VideoStreamFeed* feedOfStream(ScriptObject* object) {
  auto* stream = dynamic_cast<NetStreamObject*>(object);
  return stream ? stream->streamCore() : nullptr;
}

// VideoTexture.attachNetStream: the stream plays its movie URLs into the
// texture; detached, what it played there stops.
void attachTextureToStream(ScriptObject* object, ScriptObject* texture) {
  auto* stream = dynamic_cast<NetStreamObject*>(object);
  if (!stream) return;
  if (!texture && stream->videoTexture()) {
    NetStreamCore* core = stream->streamCore();
    if (ProgressiveStreamSource* s = core && core->streamSource ? core->streamSource->asProgressiveSource() : nullptr)
      s->detachVideoTexture();
  }
  stream->setVideoTexture(texture);
}
}  // namespace

NetStreamClass::NetStreamClass(DispatchTable* classTable)
    : ClassClosure(classTable, &events::createNativeInstance<NetStreamObject>) {
  createPrototypeObject();
  // Without it a Video finds no stream's pictures.
  video::setStreamFeedLookup(&feedOfStream);
  stage3d::setVideoTextureAttach(&attachTextureToStream);
}

// ---- The per-frame service -----------------------------------------------------------------------

namespace {

/// One per player with streams; the cores are C++ objects their script
/// objects own, so nothing here keeps script alive. One of the player's
/// asynchronous objects: the player's shut-down cancels it (it then leaves
/// the player's tick slot), and its registry deletes it once cancelled, so
/// a stream that outlives its player finds it gone by its number.
class StreamTicks final : public PlayerTickService, public PlayerAsyncObject {
 public:
  explicit StreamTicks(Player* player) : PlayerAsyncObject(player), player_(player) { setIdle(true); }
  void serviceTick(Player&) override {
    // A callback may close or drop streams: walk a copy, checking each.
    std::vector<NetStreamCore*> now = cores;
    inService = true;
    for (NetStreamCore* c : now) {
      if (std::find(cores.begin(), cores.end(), c) != cores.end()) NetStreamService::serviceStream(*c);
    }
    inService = false;
    if (cores.empty()) cancel();
  }
  void setStreamsPaused(bool paused) override {
    for (NetStreamCore* c : cores) paused ? c->pauseForSystem() : c->resumeFromSystem();
  }
  uint64_t bufferedStreamBytes() override {
    uint64_t sum = 0;
    for (NetStreamCore* c : cores) sum += c->bufferedBytes();
    return sum;
  }
  std::vector<NetStreamCore*> cores;  ///< Not owned.
  bool inService = false;

 protected:
  void onCancel() override {
    if (player_ && player_->tickService(TickService::NetConnections) == this)
      player_->setTickService(TickService::NetConnections, nullptr);
    // The player is shutting down: every stream lets go of its core now,
    // while the player its core works with still exists; a script object
    // the collector finalizes later has nothing left to stop.
    std::vector<NetStreamCore*> left;
    left.swap(cores);
    for (NetStreamCore* c : left) {
      if (auto* owner = dynamic_cast<NetStreamObject*>(c->scriptOwner())) owner->releaseCore();
      else if (!c->scriptOwner()) releaseLegacyNetStreamCore(c);
    }
    player_ = nullptr;
  }

 private:
  Player* player_;  ///< Null once cancelled.
};

/// The service each core is listed in, by its number.
std::map<const NetStreamCore*, uint32_t>& servicesOfCores() {
  static std::map<const NetStreamCore*, uint32_t> table;
  return table;
}

StreamTicks* ticksOf(Player* player) {
  if (!player || player->isClosing()) return nullptr;
  auto* ticks = dynamic_cast<StreamTicks*>(player->tickService(TickService::NetConnections));
  if (!ticks || ticks->isCancelled()) {
    ticks = new StreamTicks(player);  // the asynchronous-object registry owns it
    player->setTickService(TickService::NetConnections, ticks);
  }
  return ticks;
}

constexpr int kDataMessagesPerFrame = 17;
constexpr int32_t kDirectDataWaitMs = 500;

}  // namespace

void NetStreamService::add(Player* player, NetStreamCore* core) {
  StreamTicks* t = ticksOf(player);
  if (!t) return;
  t->cores.push_back(core);
  servicesOfCores()[core] = t->sequence();
}

void NetStreamService::remove(Player* player, NetStreamCore* core) {
  (void)player;  // NOTE: the player may be gone: the service is found by its number.
  auto it = servicesOfCores().find(core);
  if (it == servicesOfCores().end()) return;
  const uint32_t sequence = it->second;
  servicesOfCores().erase(it);
  auto* t = dynamic_cast<StreamTicks*>(PlayerAsyncRegistry::instance().find(sequence));
  if (!t) return;
  t->cores.erase(std::remove(t->cores.begin(), t->cores.end(), core), t->cores.end());
  // The last stream takes the service with it.
  if (t->cores.empty() && !t->inService) t->cancel();
}

std::vector<NetStreamCore*> NetStreamService::streamsOf(Player* player) {
  if (!player) return {};
  auto* ticks = dynamic_cast<StreamTicks*>(player->tickService(TickService::NetConnections));
  return ticks && !ticks->isCancelled() ? ticks->cores : std::vector<NetStreamCore*>{};
}

bool NetStreamService::settleStreams(Player* player) {
  auto* ticks = player ? dynamic_cast<StreamTicks*>(player->tickService(TickService::NetConnections)) : nullptr;
  if (!ticks || ticks->isCancelled()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto until = [&](auto done) {
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  bool settled = true;
  for (NetStreamCore* c : ticks->cores) {
    // A download's worker has cut what it holds into messages: a local
    // file is read on its own thread, which takes real time.
    if (ProgressiveDownloadSource* download = c->downloadSource) {
      download->addRef();
      settled &= download->waitUntilIdle(10000);
      download->release();
    }
    // The feeder hands the engine what is due by the new time: in real time
    // it passes every 15 ms, a virtual tick takes far less.
    c->settledByHost = true;
    settled &= c->awaitFeederPasses(2);
    MediaPlayer* engine;
    {
      ScopedCriticalSection hold(c->stateLock);
      engine = dynamic_cast<MediaPlayer*>(c->engine);
    }
    if (engine) settled &= until([&] { return engine->videoCaughtUp() && engine->audioCaughtUp(); });
  }
  return settled;
}

void NetStreamService::serviceStream(NetStreamCore& core) {
  ProgressiveStreamSource* source = core.streamSource ? core.streamSource->asProgressiveSource() : nullptr;
  // 1. What the connection's frame delivers first: deferred status events.
  if (source) source->deliverDeferred();
  // 1b. What the stream's server sent it.
  if (core.connection) core.connection->serviceStream(core);
  // 2. What the download's worker found, and the messages it cut, move
  // into the stream (status events run script, which may end the download).
  if (core.downloadSource) {
    ProgressiveDownloadSource* download = core.downloadSource;
    download->addRef();
    if (core.preloadMode) download->servicePreload();
    else download->serviceStatus();
    download->release();
  }
  // 3. The stream's own service.
  if (core.streamMode == 2) (void)core.service();
  if (core.streamSource) core.streamSource->service();
  // 4. Data messages whose time has come, at most 17 a frame (in preload
  // mode each that waits).
  if (core.preloadMode) {
    for (int n = 0; n < kDataMessagesPerFrame && core.preloadMode; ++n) {
      if (!core.deliverPreloadMessage()) break;
    }
    return;
  }
  for (int n = 0; n < kDataMessagesPerFrame && core.streamMode == 2; ++n) {
    RtmpMessage* head = core.peekChannel(2);
    if (!head) break;
    double nowMs;
    {
      ScopedCriticalSection hold(core.timeLock);
      nowMs = core.timeSeconds * 1000;
    }
    // In direct mode a stream without audio, or whose audio was last read
    // more than 500 ms ago, has no clock to wait for: its data goes now.
    const bool noAudio = core.streamFormat().audioCodec == kNoCodec;
    const bool direct = core.directMode() &&
                        (noAudio || core.host().now() - core.lastAudioReadWallMs > kDirectDataWaitMs);
    if (!direct && !core.playStopped && double(head->timestamp()) > nowMs) break;
    std::unique_ptr<RtmpMessage> m = core.popChannel(2);
    if (!m) break;
    {
      ScopedCriticalSection hold(core.timeLock);
      core.timeSeconds = std::max(core.timeSeconds, m->timestamp() / 1000.0);
    }
    (void)core.deliverDataMessage(m.get());
  }
}

}  // namespace qz::media
