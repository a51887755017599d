// The frame service of connection cores: received commands turned into
// responder calls, status events and calls of client methods (answered to
// the server), queued events and status codes delivered, streams and shared
// objects fed, dead connections reported and finished cores deleted.
#include "net/rtmp/NetConnectionService.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "memory/base/PlayerAsync.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/connection/RemotingConnection.h"
#include "net/p2p/LegacyNetGroup.h"
#include "net/p2p/NetGroupCore.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpMessage.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/PlayerAmf0.h"
#include "player/PlayerTelemetry.h"
#include "player/legacy/LegacyBridge.h"
#include "player/legacy/LegacyAmfBridge.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/bytearray/ByteSpanStreams.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/core/CallFrame.h"
#include "vm/core/VmCore.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::net {

namespace lg = ::qz::legacy;

// ---- Pins -------------------------------------------------------------------------------------------------------

NetConnectionPins::NetConnectionPins(GC* gc) : scripts_(gc, 128) {}

NetConnectionPins::~NetConnectionPins() { scripts_.releaseAll(); }

void NetConnectionPins::pin(ScriptObject* object) {
  if (object) scripts_.add(object);
}

void NetConnectionPins::pin(lg::LegacyObject* object) {
  if (object) legacy_.emplace_back(object);
}

namespace {

bool isObjectValue(const LegacyAmfValue& v) { return v.kind == LegacyAmfValue::Kind::Object && v.object; }

/// Cores with capability bit 5 whose end was reported, with their players;
/// they may outlive it while streams remain. Players of several threads
/// share the table.
struct EndedCores {
  std::mutex lock;
  std::unordered_map<const NetConnectionCore*, const Player*> cores;
};
EndedCores& endedCores() {
  static EndedCores ended;
  return ended;
}
/// Marks `core` ended; false when it was already.
bool markEnded(const NetConnectionCore* core) {
  std::lock_guard<std::mutex> hold(endedCores().lock);
  return endedCores().cores.emplace(core, core->player()).second;
}
void forgetEnded(const NetConnectionCore* core) {
  std::lock_guard<std::mutex> hold(endedCores().lock);
  endedCores().cores.erase(core);
}
/// Drops the marks of `player`'s cores that are no longer on its list (a
/// core deleted elsewhere leaves no mark for a new one at its address).
void sweepEnded(const Player* player, NetConnectionCore* head) {
  std::unordered_set<const NetConnectionCore*> listed;
  for (NetConnectionCore* c = head; c; c = c->next()) listed.insert(c);
  std::lock_guard<std::mutex> hold(endedCores().lock);
  std::erase_if(endedCores().cores, [&](const auto& entry) { return entry.second == player && !listed.count(entry.first); });
}

void pinJoiningCore(NetConnectionCore* core, NetConnectionPins& pins) { core->pinObjects(pins); }

/// "isConnected" false or true on the bound object, and the end of a connection reported by it.
void reportEnd(NetConnectionCore& core) {
  if (!core.boundObject()) return;
  if (core.isConnected()) {
    core.reportClosed();
  } else {
    core.setConnected(false);
  }
}

/// An RTMFP connection is open while its thread runs (and its server's
/// flow lives); its RtmpConnection only holds the queues.
bool connectionOpen(NetConnectionCore& core) {
  if (core.rtmfpController()) return core.rtmfpRunning();
  return core.connection() && core.connection()->isOpen();
}

void deleteCore(NetConnectionCore* core) {
  core->unlink();
  forgetEnded(core);
  delete core;
}

/// The AS1/AS2 security context the core's handlers run in.
SecurityContext* contextOf(NetConnectionCore& core) {
  if (lg::LegacyObject* self = core.boundObject())
    if (SecurityContext* c = self->securityContext()) return c;
  return core.securityContext();
}

/// The number member `name` of a value that is an object (a legacy object,
/// or the script object a legacy holder carries); false when there is none.
bool numberMember(lg::LegacyRuntime& rt, lg::LegacyValue value, const char* name, double* out) {
  lg::LegacyObject* o = rt.objectOfValue(value);
  if (!o) return false;
  if (o->kind() == lg::LegacyKind::kScriptValue) {
    const ScriptValue held = o->scriptValue();
    if (!::qz::isObjectValue(held) || isNullOrUndefined(held)) return false;
    ScriptObject* object = valueObject(held);
    VmCore* core = object->core();
    Toplevel* top = object->toplevel();
    String* key = core->internLatin1Chars(name);
    ScriptValue member = kUndefinedValue;
    bool ok = false;
    guardScript(core, kTryFrameNative, [&] {
      member = top->getPublicProperty(held, key);
      ok = true;
    }, [](ThrownValue*) {});
    if (!ok || member == kUndefinedValue) return false;
    *out = valueToNumber(member);
    return true;
  }
  lg::LegacyValue member = lg::kLegacyUndefined;
  if (!rt.getMemberByCString(o, name, &member) || member == lg::kLegacyUndefined) return false;
  *out = rt.toNumber(member);
  return true;
}

/// The text member `name` of a value that is an object, as numberMember
/// reads one; false when it is no string.
bool textMember(lg::LegacyRuntime& rt, lg::LegacyValue value, const char* name, std::string* out) {
  lg::LegacyObject* o = rt.objectOfValue(value);
  if (!o) return false;
  if (o->kind() == lg::LegacyKind::kScriptValue) {
    const ScriptValue held = o->scriptValue();
    if (!::qz::isObjectValue(held) || isNullOrUndefined(held)) return false;
    ScriptObject* object = valueObject(held);
    VmCore* core = object->core();
    Toplevel* top = object->toplevel();
    String* key = core->internLatin1Chars(name);
    ScriptValue member = kUndefinedValue;
    guardScript(core, kTryFrameNative, [&] { member = top->getPublicProperty(held, key); }, [](ThrownValue*) {});
    if (!isStringValue(member)) return false;
    *out = utf8String(valueString(member));
    return true;
  }
  lg::LegacyValue member = lg::kLegacyUndefined;
  if (!rt.getMemberByCString(o, name, &member) || lg::legacyValueKind(member) != lg::LegacyTag::kString) return false;
  *out = rt.toText(member);
  return true;
}

/// A received command, its values as the legacy layer holds them.
struct ReceivedCommand {
  std::string name;
  double id = 0;
  std::vector<lg::LegacyValue> values;
  std::vector<lg::LegacyObjectRef> held;  ///< the objects among the values, until the handlers ran
  bool infoIsObject = false;
};

/// The values of an AS1/AS2 connection: AMF0 into legacy objects.
bool readLegacyCommand(lg::LegacyRuntime& rt, const uint8_t* bytes, uint32_t length, ReceivedCommand* out) {
  lg::LegacyAmfHostAdapter host(rt);
  std::unique_ptr<LegacyAmfCodec> codec(LegacyAmfCodec::fromBuffer(bytes, int32_t(length), &host, 0));
  std::vector<LegacyAmfValue> amf;
  const bool wellFormed = readCommandValues(*codec, &amf);
  codec->clearReferences();
  if (!wellFormed) return false;
  for (const LegacyAmfValue& v : amf) {
    out->values.push_back(host.fromAmf(v));
    if (lg::LegacyObject* o = rt.objectOfValue(out->values.back())) out->held.emplace_back(o);
  }
  out->name = amf[0].text;
  out->id = commandTransactionId(amf[1]);
  out->infoIsObject = amf.size() > 3 && isObjectValue(amf[3]);
  return true;
}

/// The values of an ActionScript 3 connection: AMF0 with AMF3 behind the
/// switch marker into script values, each carried by a legacy holder so
/// that it reaches the script handlers as it came. Runs script (setters of
/// typed objects); a value that throws or is cut short ends the values.
bool readScriptCommand(NetConnectionObject* object, lg::LegacyRuntime& rt, const uint8_t* bytes, uint32_t length,
                       ReceivedCommand* out) {
  Toplevel* top = object->toplevel();
  SpanDataReader source(top, bytes, length);
  Amf0ValueReader reader(top, source);
  bool firstIsText = false;
  while (source.available() > 0 && int32_t(out->values.size()) < kMaxCommandValues) {
    ScriptValue v = kUndefinedValue;
    bool ok = false;
    guardScript(object->core(), kTryFrameNative, [&] {
      v = reader.read();
      ok = true;
    }, [](ThrownValue*) {});
    if (!ok) break;
    const size_t index = out->values.size();
    if (index == 0) {
      firstIsText = isStringValue(v);
      if (firstIsText) {
        Utf8StringCopy text(valueString(v));
        out->name.assign(text.c_str(), size_t(text.length()));
      }
    } else if (index == 1) {
      out->id = isNumberValue(v) ? valueToNumber(v) : 0;
    } else if (index == 3) {
      out->infoIsObject = ::qz::isObjectValue(v) && !isNullOrUndefined(v);
    }
    out->values.push_back(lg::scriptValueToLegacyValue(top, rt, v, nullptr));
    if (lg::LegacyObject* o = rt.objectOfValue(out->values.back())) out->held.emplace_back(o);
  }
  return out->values.size() >= 3 && firstIsText;
}

/// The answer of an ActionScript 3 connection to a server's call: the
/// returned value in the connection's encoding.
std::unique_ptr<RtmpMessage> scriptCallAnswer(NetConnectionObject* object, uint32_t encoding, double id, bool called,
                                              lg::LegacyValue returned, bool amf3, uint32_t timestamp) {
  std::vector<uint8_t> bytes;
  if (amf3) bytes.push_back(0);
  const auto text = [&](const char* s) {
    const size_t n = std::strlen(s);
    bytes.push_back(2);
    bytes.push_back(uint8_t(n >> 8));
    bytes.push_back(uint8_t(n));
    bytes.insert(bytes.end(), s, s + n);
  };
  text(called ? "_result" : "_error");
  uint64_t bits;
  std::memcpy(&bits, &id, 8);
  bytes.push_back(0);
  for (int i = 7; i >= 0; --i) bytes.push_back(uint8_t(bits >> (i * 8)));
  bytes.push_back(5);
  if (called) {
    Toplevel* top = object->toplevel();
    std::vector<uint8_t> value = encodeRemotingValue(top, encoding, lg::legacyValueToScriptValue(top, returned));
    bytes.insert(bytes.end(), value.begin(), value.end());
  } else {
    const auto member = [&](const char* name, const char* value) {
      const size_t n = std::strlen(name);
      bytes.push_back(uint8_t(n >> 8));
      bytes.push_back(uint8_t(n));
      bytes.insert(bytes.end(), name, name + n);
      text(value);
    };
    bytes.push_back(3);
    member("code", "NetConnection.Call.Failed");
    member("level", "error");
    bytes.insert(bytes.end(), {0, 0, 9});
  }
  std::unique_ptr<RtmpMessage> message = RtmpMessage::create(amf3 ? 17 : 20, uint32_t(bytes.size()), timestamp, 0);
  if (message) std::memcpy(message->payload(), bytes.data(), bytes.size());
  return message;
}

/// The movie that made the connection as the running code, so that what a
/// server's call or reply runs reports its errors and passes its security
/// checks as that movie's code.
class MovieCodeScope {
 public:
  explicit MovieCodeScope(NetConnectionCore& core) {
    NetConnectionObject* script = core.scriptObject();
    CodeContext* context = script ? core.movieCodeContext() : nullptr;
    if (!context || !script->core()) return;
    vm_ = script->core();
    frame_.setCodeContext(context);
    frame_.enter(vm_);
  }
  ~MovieCodeScope() {
    if (vm_) frame_.exit(vm_);
  }
  MovieCodeScope(const MovieCodeScope&) = delete;
  MovieCodeScope& operator=(const MovieCodeScope&) = delete;

 private:
  VmCore* vm_ = nullptr;
  CallFrame frame_;
};

/// One command of the connection's queue; false when it is malformed. Runs script.
bool handleCommand(NetConnectionCore& core, const RtmpMessage& message) {
  lg::LegacyObject* self = core.boundObject();
  Player* player = core.player();
  lg::LegacyRuntime* rt = player ? player->legacyRuntime() : nullptr;
  if (!self || !rt) return true;
  lg::LegacyObjectRef keep(self);
  CurrentSecurityContextScope scope(player, contextOf(core));
  lg::LegacyRuntime::ContextScope legacyScope(*rt, contextOf(core));
  lg::LegacyRuntime::EntryScope entry(*rt);
  MovieCodeScope movie(core);
  NetConnectionObject* script = core.scriptObject();
  // a. An AMF3 connection's command starts with a 0 byte.
  const bool amf3 = script && core.objectEncoding() > 2;
  uint32_t offset = 0;
  if (!commandValueBytes(message.type(), message.payload(), message.dataSize(), amf3, &offset)) return false;
  // b. and c. The values.
  ReceivedCommand command;
  const uint8_t* bytes = message.payload() + offset;
  const uint32_t length = message.dataSize() - offset;
  const bool wellFormed = script ? readScriptCommand(script, *rt, bytes, length, &command)
                                 : readLegacyCommand(*rt, bytes, length, &command);
  if (!wellFormed) return false;
  const std::string& name = command.name;
  const double id = command.id;
  std::vector<lg::LegacyValue>& values = command.values;
  const lg::LegacyValue info = values.size() > 3 ? values[3] : lg::kLegacyUndefined;

  // d. The connect reply. Our calls take ids from 2 on; a server's call of
  // a client method may still carry 1 (its own counter) and is no reply.
  const bool isResult = sameNameIgnoringCase(name, "_result");
  const bool isAnswer = isResult || sameNameIgnoringCase(name, "_error");
  if (id == 1 && isAnswer)
    return core.handleConnectReply(name, values[2], command.infoIsObject ? info : lg::kLegacyUndefined);
  // e. The answer to one of our calls; an answer nobody waits for is ignored.
  if (isAnswer) {
    // An id out of the 32-bit range (or not a number) names no call of ours.
    const bool inRange = id >= -2147483648.0 && id < 2147483648.0;
    const int32_t key = inRange ? int32_t(id) : 0;
    if (lg::LegacyObject* found = inRange ? core.responders().find(key) : nullptr) {
      lg::LegacyObjectRef responder(found);
      const bool ran = core.callResponder(responder.get(), isResult, info);
      // An error no status function took is the connection's (an answer
      // without an info value has nothing to raise).
      if (!isResult && !ran && info != lg::kLegacyUndefined) core.sendStatus(nullptr, nullptr, nullptr, nullptr, info);
      core.responders().remove(key);
    }
    return true;
  }
  // f. A status of the connection.
  if (sameNameIgnoringCase(name, "onStatus")) {
    if (!command.infoIsObject) return false;
    // The server saw this end's address change: the sessions are probed at once.
    std::string code;
    if (RtmfpController* controller = core.rtmfpController())
      if (textMember(*rt, info, "code", &code) && code == "NetConnection.AddressChange.Notify")
        controller->pingSessions();
    core.sendStatus(nullptr, nullptr, nullptr, nullptr, info);
    return true;
  }
  // g. The server calls a client method; a call with a transaction id is answered.
  lg::LegacyValue returned = lg::kLegacyUndefined;
  const int32_t count = values.size() > 3 ? int32_t(values.size() - 3) : 0;
  const bool called = core.callClientMethod(self, name.c_str(), count ? &values[3] : nullptr, count, &returned);
  lg::LegacyObjectRef returnedHeld(rt->objectOfValue(returned));
  if (id == 0 || !core.queue()) return true;
  const bool amf3Answer = script && core.objectEncoding() >= 3;
  std::unique_ptr<RtmpMessage> answer;
  if (core.scriptObject()) {
    answer = scriptCallAnswer(core.scriptObject(), core.messageEncoding(), id, called, returned, amf3Answer,
                              core.connectionClockMillis());
  } else {
    lg::LegacyAmfHostAdapter host(*rt);
    LegacyAmfCodec writer(&host, 0);
    answer = buildCallAnswer(writer, host, id, called, host.toAmf(returned), amf3Answer, core.connectionClockMillis());
  }
  if (answer) core.queue()->queueOutgoing(std::move(answer));
  return true;
}

}  // namespace

// ---- The pass ----------------------------------------------------------------------------------------------------

void NetConnectionCore::serviceAll(Player* player, NetConnectionCore** head, bool* mediaSeen, bool* anyServiced) {
  if (mediaSeen) *mediaSeen = false;
  if (anyServiced) *anyServiced = false;
  if (!player || !head || !*head) return;
  NetConnectionPlayerState& state = netConnectionState(player);
  // 1. Every script object the pass may touch stays alive until it ends; a
  // core bound by a handler (connect) joins the list.
  NetConnectionPins pins(player->collector());
  NetConnectionPins* outerPass = state.pass;
  auto* outerJoining = state.pinJoining;
  state.pass = &pins;
  state.pinJoining = &pinJoiningCore;
  for (NetConnectionCore* c = *head; c; c = c->next()) c->pinObjects(pins);
  sweepEnded(player, *head);

  for (NetConnectionCore* core = *head; core;) {
    // 2. Remoting cores are served by the gateway's step; one whose object
    // let go of it (closed or collected) goes once no answer can come.
    if (core->remotingMode()) {
      NetConnectionCore* next = core->next();
      if (!core->boundObject() && core->remotingsUnreachable()) deleteCore(core);
      core = next;
      continue;
    }
    // A connection seen open before its commands ran but closed after may
    // have queued its last messages (a server's _error before it hangs up)
    // after they were taken: the end waits a frame so they are heard first.
    RtmpConnection* before = core->connection();
    const bool openBefore = connectionOpen(*core);
    // 3. What came in, as the content that made the connection.
    {
      CurrentSecurityContextScope scope(player, contextOf(*core));
      core->processCommands();
      core->receiveStreamData();
      core->receiveSharedObjectMessages();
      core->deliverStatusCodes();
    }
    // New cores go to the front, and only this pass deletes cores: what
    // follows this one is still on the list.
    NetConnectionCore* next = core->next();
    RtmpConnection* connection = core->connection();
    const bool open = connectionOpen(*core);
    const bool endWaits = !open && openBefore && connection == before && !core->closedByScript();
    // 4. Local cores play their streams; a connection that ended is reported and goes.
    if (core->localMode()) {
      {
        PlayerSpan span(*player, ".network.local");
        for (NetConnectionStream* s : core->streams())
          if (s->playsLocal()) s->localStep();
      }
      if (!core->hasStreams() && !core->boundObject()) {
        deleteCore(core);
        core = next;
        continue;
      }
    } else if (endWaits) {
      // Ended at the next pass.
    } else if (core->hasCapabilityBit5() && !open) {
      if (markEnded(core)) {
        reportEnd(*core);
        if (connection) connection->writer().reset();
      }
      if (!core->hasStreams() || core->closedByScript()) {
        deleteCore(core);
        core = next;
        continue;
      }
    } else if (!open) {
      core->unlink();
      reportEnd(*core);
      deleteCore(core);
      core = next;
      continue;
    }
    // 5. Streams another thread flagged stop; then the media step.
    for (NetConnectionStream* s : core->streams()) {
      if (!s->stopRequested()) continue;
      s->stop();
      s->clearStopRequest();
    }
    if (core->receiveMedia() && mediaSeen) *mediaSeen = true;
    if (anyServiced) *anyServiced = true;
    core = next;
  }
  // 6.
  state.pass = outerPass;
  state.pinJoining = outerJoining;
}

void NetConnectionCore::pinObjects(NetConnectionPins& pins) {
  pins.pin(boundObject());
  pins.pin(static_cast<ScriptObject*>(scriptObject()));
  for (NetConnectionStream* s : streams()) s->pin(pins);
  const NetConnectionSharedObjectHooks& hooks = netConnectionSharedObjectHooks();
  if (hooks.pinSharedObjects && player_) hooks.pinSharedObjects(player_, this, pins);
}

void NetConnectionCore::pinSharedObject(ScriptObject* object) {
  if (!player_) return;
  if (NetConnectionPins* pass = netConnectionState(player_).pass) pass->pin(object);
}

// ---- Commands ------------------------------------------------------------------------------------------------------

void NetConnectionCore::processCommands() {
  PlayerSpan span(*player_, ".network.receive.command");
  // 1.
  deliverQueuedEvents();
  // 2. Each stream's own commands.
  if (boundObject()) {
    for (NetConnectionStream* s : streams()) s->processCommands(kStreamCommandsPerFrame);
  }
  // 3. The connection's; a malformed one ends the loop and the rest waits for the next frame.
  for (int32_t taken = 0; taken < kCommandsPerFrame && queue_; ++taken) {
    std::unique_ptr<RtmpMessage> message = queue_->takeIncoming(20);
    if (!message) break;
    if (!boundObject()) continue;
    if (!handleCommand(*this, *message)) break;
  }
}

bool NetConnectionCore::handleConnectReply(const std::string& name, lg::LegacyValue commandObject,
                                           lg::LegacyValue info) {
  lg::LegacyObject* self = boundObject();
  if (!self) return true;
  lg::LegacyRuntime& rt = self->runtime();
  // 1.
  const bool accepted = !sameNameIgnoringCase(name, "_error");
  if (accepted) self->setBoolMember("isConnected", true);
  // 2. The proxy discovery found, for the script; then the commands queued
  // since the connect may go.
  if (accepted) {
    std::optional<VqadProxy> proxy = connection_ ? connection_->discoveredProxy() : std::nullopt;
    if (proxy && self->kind() != lg::LegacyKind::kSharedObjectData) {
      lg::LegacyObject* found = rt.newObject();
      lg::LegacyObjectRef held(found);
      if (player_) player_->linkToGlobalClassByCName(found, "Object", 0);
      found->setStringMember("ip", proxy->host.c_str());
      found->setNumberMember("port", proxy->port);
      self->setMemberByCString("vqadInfo", rt.fromObject(found));
    }
    setConnectMessage(nullptr);
  }
  bool refused = false;
  if (!reentrant_) {
    // 3. The reply must say the connection speaks the encoding it asked for.
    lg::LegacyObject* infoObject = rt.objectOfValue(info);
    if (!infoObject) return false;
    if (accepted) {
      const double expected = scriptObject() ? double(objectEncoding()) : 0;
      double replied = 0;
      if (!numberMember(rt, info, "objectEncoding", &replied)) replied = 0;
      if (replied != expected) {
        refused = true;
        reentrant_ = true;
        self->setMemberByCString("uri", lg::kLegacyUndefined);
        if (NetConnectionObject* script = scriptObject()) script->setUri(nullptr);
        sendStatus("NetConnection.Connect.Failed", "error", "objectEncoding error");
        reportClosed();
        stopConnection();
        reentrant_ = false;
      }
    }
    // 4. The server's capabilities.
    double word = 0;
    if (numberMember(rt, commandObject, "capabilities", &word)) setCapabilities(lg::legacyNumberToInt(word));
  }
  // 5. The server's own code and level.
  if (!refused && info != lg::kLegacyUndefined) {
    const bool saved = reentrant_;
    reentrant_ = true;
    sendStatus(nullptr, nullptr, nullptr, nullptr, info);
    reentrant_ = saved;
  }
  if (accepted && !refused && rtmfpController_) rtmfpController_->announceConnected();
  return true;
}

// ---- Queued events and status codes --------------------------------------------------------------------------------

void NetConnectionCore::deliverQueuedEvents() {
  while (std::unique_ptr<QueuedNetEvent> event = popEvent()) {
    switch (event->kind) {
      case 10: {
        if (!boundObject()) break;
        if (sameNameIgnoringCase(event->code, "NetConnection.Connect.Success"))
          boundObject()->setBoolMember("isConnected", true);
        if (event->extraName.empty()) {
          sendStatus(event->code.c_str(), event->level.c_str());
          break;
        }
        // The stream or group is named by its number: one that went is no target.
        ScriptObject* target = nullptr;
        if (event->extraName == "stream") target = findStreamObject(event->extraValue);
        else if (event->extraName == "group") target = findGroupObject(event->extraValue);
        if (!target && event->extraName == "stream") {
          // An AS1/AS2 stream is named by its object.
          NetConnectionStream* stream = findLiveStream(event->extraValue);
          if (stream && !stream->scriptObject() && stream->legacyObject())
            sendLegacyStreamConnectionStatus(*this, stream->legacyObject(), event->code.c_str(), event->level.c_str());
          break;
        }
        if (!target && event->extraName == "group") {
          // An AS1/AS2 group is named by its core object.
          NetGroupCore* group = findGroup(event->extraValue);
          if (group && !group->object() && group->legacyObject())
            sendLegacyGroupConnectionStatus(*this, group->legacyObject(), event->code.c_str(), event->level.c_str());
          break;
        }
        if (!target) break;
        const char* names[] = {event->extraName.c_str(), nullptr};
        const ScriptValue extra[] = {objectToValue(target)};
        sendStatus(event->code.c_str(), event->level.c_str(), nullptr, nullptr, lg::kLegacyUndefined, names, extra);
        break;
      }
      case 0: case 1: case 2: case 4: case 5: case 7: case 8: case 9:
        // A group's event (net/p2p/NetGroupCore.h).
        deliverGroupEvent(*this, *event);
        break;
      case 3:
      case 6:
      case 12: {
        // A stream's own status; one that went (or lost its script object) hears nothing.
        NetConnectionStream* stream = findLiveStream(event->streamSerial);
        if (!stream) break;
        if (event->kind == 3) {
          stream->queuedStatus("NetStream.MulticastStream.Reset", "status", nullptr, 0);
          // The handler may have closed the stream.
          if ((stream = findLiveStream(event->streamSerial))) stream->resetMulticast();
        } else if (event->kind == 6) {
          stream->queuedStatus(event->code.c_str(), "error", nullptr, 0);
        } else {
          stream->queuedStatus(event->code.c_str(), event->level.c_str(),
                               event->extraName.empty() ? nullptr : event->extraName.c_str(), event->extraValue);
        }
        break;
      }
      case 11:
        // The connection was announced: the server learns this end's addresses.
        if (rtmfpController_) rtmfpController_->sendPeerInfo();
        break;
      default:
        break;
    }
  }
  // The network changed a while ago: the addresses again.
  if (rtmfpController_ && rtmfpController_->takePeerInfoRequest()) rtmfpController_->sendPeerInfo();
  // 1. A failed peer-to-peer connect fails the connection and its streams.
  if (peerConnectFailed_.exchange(false)) {
    if (boundObject()) {
      sendStatus("NetConnection.Connect.Failed", "error");
      if (lg::LegacyObject* self = boundObject()) self->setBoolMember("isConnected", false);
    }
    for (NetConnectionStream* s : streams()) s->stop();
    if (queue_)
      while (queue_->takeIncoming(20)) {
      }
  }
  // 2.
  peerNotify_.store(false);
  // 3. Peers that play our streams, up to the connection's limit.
  takeIncomingPeers();
}

void NetConnectionCore::takeIncomingPeers() {
  RtmfpController* rc = rtmfpController_.get();
  NetConnectionObject* object = scriptObject();
  if (!rc || rc->state() != RtmfpController::kRunning) return;
  for (const RtmfpController::PendingPeerFlow& pending : rc->pendingPeerFlows()) {
    const int32_t set = object ? object->maxPeerConnections() : -1;
    const int32_t limit = set < 0 ? 8 : set;
    if (limit < 1) return;
    if (rc->peerStreamCount() >= limit) {
      (void)rc->acceptPeerStream(nullptr, pending.flow);
      return;
    }
    // A core without a NetConnectionObject accepts nothing.
    NetConnectionObject::IncomingPeerTaker taker = NetConnectionObject::incomingPeerTaker();
    if (!object || !taker || !taker(object, pending.flow, uint32_t(pending.streamId))) return;
  }
}

void NetConnectionCore::deliverStatusCodes() {
  for (const std::string& code : takeStatusCodes()) {
    if (reentrant_) continue;
    reentrant_ = true;
    sendStatus(code.c_str(), "status");
    reentrant_ = false;
  }
}

NetConnectionStream* NetConnectionCore::findLiveStream(double serial) {
  for (NetConnectionStream* s : streams())
    if (s->serial() == serial) return s->scriptObject() || s->legacyObject() ? s : nullptr;
  return nullptr;
}

ScriptObject* NetConnectionCore::findStreamObject(double serial) {
  for (NetConnectionStream* s : streams())
    if (s->serial() == serial) return s->scriptObject();
  return nullptr;
}

ScriptObject* NetConnectionCore::findGroupObject(double id) {
  NetGroupCore* group = findGroup(id);
  return group ? group->object() : nullptr;
}

// ---- Streams and shared objects -------------------------------------------------------------------------------------

void NetConnectionCore::receiveStreamData() {
  PlayerSpan span(*player_, ".network.receive.data");
  for (NetConnectionStream* s : streams()) {
    for (int32_t step = 0; step < kStreamDataStepsPerFrame; ++step)
      if (!s->dataStep()) break;
  }
}

void NetConnectionCore::receiveSharedObjectMessages() {
  if (!queue_) return;
  PlayerSpan span(*player_, ".network.recieve.container");
  const NetConnectionSharedObjectHooks& hooks = netConnectionSharedObjectHooks();
  for (int32_t taken = 0; taken < kSharedObjectMessagesPerFrame; ++taken) {
    std::unique_ptr<RtmpMessage> message = queue_->takeIncoming(19);
    if (!message) break;
    if (message->dataSize() != 0 && hooks.deliverMessage)
      hooks.deliverMessage(player_, message->type(), message->payload(), message->dataSize(), this);
  }
}

bool NetConnectionCore::receiveMedia() {
  PlayerSpan span(*player_, ".network.receive.media");
  bool any = false;
  for (NetConnectionStream* s : streams())
    if (s->mediaStep()) any = true;
  return any;
}

// ---- Player shutdown -----------------------------------------------------------------------------------------------

void NetConnectionCore::waitForClosedConnections(Player* player, NetConnectionCore** head) {
  if (!head) return;
  std::vector<NetConnectionCore*> cores;
  for (NetConnectionCore* c = *head; c; c = c->next()) cores.push_back(c);
  // Each core is stopped and lets its streams go; NetGroups: no group layer.
  for (NetConnectionCore* c : cores) {
    c->unlink();
    c->stopConnection();
    for (NetConnectionStream* s : c->streams()) s->release();
  }
  const auto start = std::chrono::steady_clock::now();
  const auto allowance = std::chrono::milliseconds(int64_t(kClosingAllowanceMillis) * int64_t(cores.size()));
  while (!cores.empty()) {
    std::erase_if(cores, [](NetConnectionCore* c) {
      RtmpConnection* connection = c->connection();
      if (connection && !connection->isFinished()) return false;
      deleteCore(c);
      return true;
    });
    if (cores.empty() || std::chrono::steady_clock::now() - start > allowance) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // NOTE: a core whose threads did not end in time is deleted all the
  // same: its destructor stops and joins what is left of the connection.
  for (NetConnectionCore* c : cores) deleteCore(c);
  (void)player;
}

// ---- The player's tick -------------------------------------------------------------------------------------------

namespace {

/// One per player with connection cores. One of the player's asynchronous
/// objects: the player's shut-down cancels it, and then it waits for the
/// connections to close and reaps them.
class NetConnectionTicks final : public PlayerTickService, public PlayerAsyncObject {
 public:
  explicit NetConnectionTicks(Player* player) : PlayerAsyncObject(player), player_(player) { setIdle(true); }
  void serviceTick(Player& player) override {
    NetConnectionPlayerState& state = netConnectionState(&player);
    bool media = false, any = false;
    NetConnectionCore::serviceAll(&player, &state.cores, &media, &any);
    RtmpConnection::reap(state.stopping, false);
  }

 protected:
  void onCancel() override {
    if (!player_) return;
    if (player_->tickService(TickService::RtmpTransports) == this)
      player_->setTickService(TickService::RtmpTransports, nullptr);
    NetConnectionPlayerState& state = netConnectionState(player_);
    NetConnectionCore::waitForClosedConnections(player_, &state.cores);
    RtmpConnection::reap(state.stopping, true);
    forgetNetConnectionState(player_);
    player_ = nullptr;
  }

 private:
  Player* player_;  ///< Null once cancelled.
};

}  // namespace

void ensureNetConnectionService(Player* player) {
  if (!player || player->isClosing()) return;
  auto* ticks = dynamic_cast<NetConnectionTicks*>(player->tickService(TickService::RtmpTransports));
  if (ticks && !ticks->isCancelled()) return;
  ticks = new NetConnectionTicks(player);  // the asynchronous-object registry owns it
  player->setTickService(TickService::RtmpTransports, ticks);
}

}  // namespace qz::net
