// NetStream's natives and compiled constructor: the argument checks and the
// numbered errors, then the command function (NetStreamDispatch.h) or the
// core for the work.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "apilib/NetMonitor.h"
#include "apilib/NetStatusEvent.h"
#include "apilib/NetStream.h"
#include "apilib/NetStreamAppendBytesAction.h"
#include "apilib/NetStreamInfo.h"
#include "apilib/NetStreamPlayOptions.h"
#include "apilib/NetStreamPlayTransitions.h"
#include "apilib/Responder.h"
#include "apilib_block.h"
#include "apilib_classes.h"
#include "display/api/SoundTransformValues.h"
#include "media/video/containers/DirectMessageQueue.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/netstream/MulticastStreams.h"
#include "media/video/netstream/NetMonitor.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/PeerStreams.h"
#include "memory/heap/PlayerGlobals.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/ExclusiveByteArrayScope.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"

namespace qz::media {

namespace {

// Error ids for the natives below. The number does not carry the error class: each call to fail
// names the class beside the id, and script can catch by either.
constexpr int32_t kTooFewArguments = 2001;
constexpr int32_t kInvalidParameter = 2004;
constexpr int32_t kNullParameter = 2007;
constexpr int32_t kWrongSequence = 2037;
constexpr int32_t kNotConnected = 2126;
constexpr int32_t kConnectFailed = 2129;
constexpr int32_t kInvalidStream = 2154;
constexpr int32_t kAsfunctionRefused = 2157;

String* latin1(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

// Callers use this as the whole body of a guard and go on to use the checked value without an else
// branch, so it must not return. The strings in args fill the placeholders of the error's message.
[[noreturn]] void fail(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args = {}) {
  playerTop(env)->throwPlayerError(cls, id, args);
}

/// The stream's core, or Error 2154 when the stream never became one.
NetStreamCore& validCore(NetStreamObject* self, MethodEnv* env) {
  // Callers use the returned reference with no further null check, so this test is what stands
  // between a stream without a core and a null dereference.
  if (!self->streamCore()) fail(env, BuiltinClass::Error, kInvalidStream);
  return *self->streamCore();
}

// Skips leading white space and then compares without regard to case, so "  AsFunction:go"
// matches. "asfunction" without the colon does not, because the text runs out before the prefix
// does.
bool startsWithAsfunction(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // Kept in lower case, since only the characters of the text are lowered before the comparison.
  static const char kPrefix[] = "asfunction:";
  for (size_t k = 0; kPrefix[k]; ++k, ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[k]) return false;
  }
  return true;
}

/// The call command `name` with the user values `values`.
void callCommand(NetStreamObject* self, MethodEnv* env, const char* name, std::initializer_list<ScriptValue> values) {
  // The first three slots are fixed for a call command: the stream, the command's name and the
  // responder, which is null here because these commands expect no answer. User values start at
  // slot 3.
  ScriptValue args[StreamRequest::kMaxArgs] = {objectToValue(self), stringToValue(latin1(env, name)), kNullObjectValue};
  uint32_t n = 3;
  for (ScriptValue v : values) {
    // Values past the array's end are dropped without an error.
    if (n < StreamRequest::kMaxArgs) args[n++] = v;
  }
  (void)dispatchNetStreamCommand(self, kCmdCall, args, n);
}

double numberCommand(NetStreamObject* self, uint32_t command) {
  // The getters send no arguments, hence the null pointer with a count of 0; the answer comes back
  // as a script value and is converted here.
  return valueToNumber(dispatchNetStreamCommand(self, command, nullptr, 0));
}

/// The stream time in ms that pause, resume and togglePause send with their flag.
ScriptValue pausePosition(NetStreamObject* self, MethodEnv* env) {
  // The time command answers in seconds, so a position of 12.5 goes out as 12500.
  return doubleToValue(env->core(), numberCommand(self, kCmdGetTime) * 1000);
}

// The value is a by-value parameter, so its address stays good for the whole dispatch and serves
// as a one-element argument array.
void setCommand(NetStreamObject* self, uint32_t command, ScriptValue value) {
  (void)dispatchNetStreamCommand(self, command, &value, 1);
}

}  // namespace

}  // namespace qz::media

namespace qz::abc_apilib {

using media::NetStreamObject;
using namespace as;
using namespace media;  // NOLINT: the helpers above

namespace {

/// connection.call("createStream", new Responder(onResult, onStatus)): the
/// server names the stream in its answer (a local connection sends nothing).
/// A null connection raises 1009 here.
void requestServerStream(AotBody& cx, as::NetStream self, as::NetConnection connection) {
  // Both handlers are looked up by name on the stream object instead of being bound to the natives
  // directly.
  const ScriptValue onResult = cx.get(self, "onResult"_name);
  const ScriptValue onStatus = cx.get(self, "onStatus"_name);
  auto fn = [](ScriptValue v) { return isObjectValue(v) ? valueObject(v)->asFunctionObject() : nullptr; };
  // The server's answer comes back through the responder: a result reaches NetStream_onResult,
  // which passes the stream id on as kCmdOnResult, and a failure reaches NetStream_onStatus, which
  // turns it into a status event.
  cx.call(connection, "call"_name, "createStream"_str, as::Responder::make(cx, fn(onResult), fn(onStatus)));
}

}  // namespace

// public function NetStream(connection:NetConnection, peerID:String = "connectToGQT") {
//   super(); _init(connection, peerID);
//   if (peerID == CONNECT_TO_GQT) connection.call("createStream", new Responder(onResult, onStatus)); }
void NetStream_ctor(as::NetStream self, as::NetConnection connection_, String* peerID_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
  // All checks of the connection and the peer id happen in _init. When it throws, the constructor
  // ends there and no createStream request is sent.
  self._init(cx.box(connection_), peerID_);
  // The default text asks for an ordinary server stream. A null id, a peer id or a group specifier
  // that _init let through ends here without a request to the server.
  if (!peerID_ || utf8String(peerID_) != "connectToGQT") return;
  requestServerStream(cx, self, connection_);
}

// public function attach(connection:NetConnection):void {
//   _attach(connection); connection.call("createStream", new Responder(onResult, onStatus)); }
void NetStream_attach(as::NetStream self, as::NetConnection connection_, MethodEnv* env) {
  AotBody cx(env);
  // The stream is bound to the connection first, so that it is already attached when the answer to
  // createStream arrives.
  self._attach(cx.box(connection_));
  requestServerStream(cx, self, connection_);
}

void NetStream__attach(NetStreamObject* self, ScriptValue connection_, MethodEnv* env) {
  AotFrame frame(env);
  // Slot 0 is the stream itself and slot 1 the connection, passed on as the script gave it; this
  // native makes no check of its own.
  ScriptValue args[2] = {objectToValue(self), connection_};
  (void)dispatchNetStreamCommand(self, kCmdAttach, args, 2);
}

// public function onStatus(info:Object):void {
//   dispatchEvent(new NetStatusEvent("status", false, false, info)); }
void NetStream_onStatus(as::NetStream self, ScriptValue info_, MethodEnv* env) {
  AotBody cx(env);
  // The two false values make the event neither bubbling nor cancelable; the info object is
  // carried as it came.
  as::NetStatusEvent event = as::NetStatusEvent::make(cx, cx.str("status"_str), false, false, info_);
  cx.call(self, "dispatchEvent"_name, event);
}

// public function onPeerConnect(subscriber:NetStream):Boolean { return true; }
bool NetStream_onPeerConnect(as::NetStream, as::NetStream, MethodEnv*) { return true; }

// The call command itself: the stream, the command, the responder, then the values.
void NetStream_call(NetStreamObject* self, NetStreamObject* stream_, String* command_, net::ResponderObject* responder_,
                    const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  // Null arguments are turned into null values instead of being left out, so that the command, the
  // responder and the user's values keep their slots.
  AotFrame frame(env);
  // On the stack, where the collector sees them; a request holds no more.
  ScriptValue args[StreamRequest::kMaxArgs] = {stream_ ? objectToValue(stream_) : kNullObjectValue,
                                               command_ ? stringToValue(command_) : kNullObjectValue,
                                               responder_ ? objectToValue(responder_) : kNullObjectValue};
  uint32_t n = 3;
  // Three slots are taken already, so at most kMaxArgs - 3 extra values go along and the rest are
  // dropped silently.
  for (uint32_t i = 0; i < extraCount && n < StreamRequest::kMaxArgs; ++i) args[n++] = extra[i];
  (void)dispatchNetStreamCommand(self, kCmdCall, args, n);
}

void NetStream_receiveAudio(NetStreamObject* self, bool flag_, MethodEnv* env) {
  AotFrame frame(env);
  callCommand(self, env, "receiveAudio", {booleanToValue(flag_)});
}

void NetStream_receiveVideo(NetStreamObject* self, bool flag_, MethodEnv* env) {
  AotFrame frame(env);
  callCommand(self, env, "receiveVideo", {booleanToValue(flag_)});
}

// A frame rate rides on the same server command as the on/off flag.
void NetStream_receiveVideoFPS(NetStreamObject* self, double FPS_, MethodEnv* env) {
  AotFrame frame(env);
  // The value is a Number in the slot where NetStream_receiveVideo puts a Boolean; the command's
  // name is the same for both.
  callCommand(self, env, "receiveVideo", {doubleToValue(env->core(), FPS_)});
}

// The answer to "createStream": the server's id for the stream.
void NetStream_onResult(NetStreamObject* self, ScriptValue streamId_, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue args[2] = {objectToValue(self), streamId_};
  (void)dispatchNetStreamCommand(self, kCmdOnResult, args, 2);
}

// The constructor stores each value in its slot.
void NetStreamInfo_ctor(as::NetStreamInfo self, double currentBytesPerSecond_, double byteCount_,
                        double maxBytesPerSecond_, double audioBytesPerSecond_, double audioByteCount_,
                        double videoBytesPerSecond_, double videoByteCount_, double dataBytesPerSecond_,
                        double dataByteCount_, double playbackBytesPerSecond_, double droppedFrames_,
                        double audioBufferByteLength_, double videoBufferByteLength_, double dataBufferByteLength_,
                        double audioBufferLength_, double videoBufferLength_, double dataBufferLength_, double SRTT_,
                        double audioLossRate_, double videoLossRate_, ScriptValue metaData_, ScriptValue xmpData_,
                        String* uri_, String* resourceName_, bool isLive_, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw());
  // Twenty numbers in a row share one type, so two swapped arguments would still compile.
  // NetStream_get_info fills them by position, and any change of order here has to be made there
  // and in the declaration too.
  self._currentBytesPerSecond(currentBytesPerSecond_);
  self._byteCount(byteCount_);
  self._maxBytesPerSecond(maxBytesPerSecond_);
  self._audioBytesPerSecond(audioBytesPerSecond_);
  self._audioByteCount(audioByteCount_);
  self._videoBytesPerSecond(videoBytesPerSecond_);
  self._videoByteCount(videoByteCount_);
  self._dataBytesPerSecond(dataBytesPerSecond_);
  self._dataByteCount(dataByteCount_);
  self._playbackBytesPerSecond(playbackBytesPerSecond_);
  self._droppedFrames(droppedFrames_);
  self._audioBufferByteLength(audioBufferByteLength_);
  self._videoBufferByteLength(videoBufferByteLength_);
  self._dataBufferByteLength(dataBufferByteLength_);
  self._audioBufferLength(audioBufferLength_);
  self._videoBufferLength(videoBufferLength_);
  self._dataBufferLength(dataBufferLength_);
  self._SRTT(SRTT_);
  self._audioLossRate(audioLossRate_);
  self._videoLossRate(videoLossRate_);
  self._metaData(metaData_);
  self._xmpData(xmpData_);
  self._uri(uri_);
  self._resourceName(resourceName_);
  self._isLive(isLive_);
}

// The getters read the slots the constructor filled. An info object is therefore a snapshot: it
// does not follow the stream, and script has to read the stream's info again for newer numbers.
double NetStreamInfo_get_currentBytesPerSecond(as::NetStreamInfo self, MethodEnv*) {
  return self._currentBytesPerSecond();
}
double NetStreamInfo_get_byteCount(as::NetStreamInfo self, MethodEnv*) { return self._byteCount(); }
double NetStreamInfo_get_maxBytesPerSecond(as::NetStreamInfo self, MethodEnv*) { return self._maxBytesPerSecond(); }
double NetStreamInfo_get_audioBytesPerSecond(as::NetStreamInfo self, MethodEnv*) { return self._audioBytesPerSecond(); }
double NetStreamInfo_get_audioByteCount(as::NetStreamInfo self, MethodEnv*) { return self._audioByteCount(); }
double NetStreamInfo_get_videoBytesPerSecond(as::NetStreamInfo self, MethodEnv*) { return self._videoBytesPerSecond(); }
double NetStreamInfo_get_videoByteCount(as::NetStreamInfo self, MethodEnv*) { return self._videoByteCount(); }
double NetStreamInfo_get_dataBytesPerSecond(as::NetStreamInfo self, MethodEnv*) { return self._dataBytesPerSecond(); }
double NetStreamInfo_get_dataByteCount(as::NetStreamInfo self, MethodEnv*) { return self._dataByteCount(); }
double NetStreamInfo_get_playbackBytesPerSecond(as::NetStreamInfo self, MethodEnv*) {
  return self._playbackBytesPerSecond();
}
double NetStreamInfo_get_droppedFrames(as::NetStreamInfo self, MethodEnv*) { return self._droppedFrames(); }
double NetStreamInfo_get_audioBufferByteLength(as::NetStreamInfo self, MethodEnv*) {
  return self._audioBufferByteLength();
}
double NetStreamInfo_get_videoBufferByteLength(as::NetStreamInfo self, MethodEnv*) {
  return self._videoBufferByteLength();
}
double NetStreamInfo_get_dataBufferByteLength(as::NetStreamInfo self, MethodEnv*) {
  return self._dataBufferByteLength();
}
double NetStreamInfo_get_audioBufferLength(as::NetStreamInfo self, MethodEnv*) { return self._audioBufferLength(); }
double NetStreamInfo_get_videoBufferLength(as::NetStreamInfo self, MethodEnv*) { return self._videoBufferLength(); }
double NetStreamInfo_get_dataBufferLength(as::NetStreamInfo self, MethodEnv*) { return self._dataBufferLength(); }
double NetStreamInfo_get_SRTT(as::NetStreamInfo self, MethodEnv*) { return self._SRTT(); }
double NetStreamInfo_get_audioLossRate(as::NetStreamInfo self, MethodEnv*) { return self._audioLossRate(); }
double NetStreamInfo_get_videoLossRate(as::NetStreamInfo self, MethodEnv*) { return self._videoLossRate(); }
ScriptValue NetStreamInfo_get_metaData(as::NetStreamInfo self, MethodEnv*) { return self._metaData(); }
ScriptValue NetStreamInfo_get_xmpData(as::NetStreamInfo self, MethodEnv*) { return self._xmpData(); }
String* NetStreamInfo_get_uri(as::NetStreamInfo self, MethodEnv*) { return self._uri(); }
String* NetStreamInfo_get_resourceName(as::NetStreamInfo self, MethodEnv*) { return self._resourceName(); }
bool NetStreamInfo_get_isLive(as::NetStreamInfo self, MethodEnv*) { return self._isLive(); }

String* NetStreamInfo_toString(as::NetStreamInfo self, MethodEnv* env) {
  // Each value in its usual string form; SRTT's name is written "srtt".
  AotBody cx(env);
  // Each name after the first begins with a space, which is what separates the pairs. The order is
  // not the constructor's: the three buffer lengths in seconds come before the three byte lengths.
  // The Boolean at the end is boxed to join the other values.
  return cx.concat({
      "currentBytesPerSecond="_str, self._currentBytesPerSecond(),
      " byteCount="_str, self._byteCount(),
      " maxBytesPerSecond="_str, self._maxBytesPerSecond(),
      " audioBytesPerSecond="_str, self._audioBytesPerSecond(),
      " audioByteCount="_str, self._audioByteCount(),
      " videoBytesPerSecond="_str, self._videoBytesPerSecond(),
      " videoByteCount="_str, self._videoByteCount(),
      " dataBytesPerSecond="_str, self._dataBytesPerSecond(),
      " dataByteCount="_str, self._dataByteCount(),
      " playbackBytesPerSecond="_str, self._playbackBytesPerSecond(),
      " droppedFrames="_str, self._droppedFrames(),
      " audioBufferLength="_str, self._audioBufferLength(),
      " videoBufferLength="_str, self._videoBufferLength(),
      " dataBufferLength="_str, self._dataBufferLength(),
      " audioBufferByteLength="_str, self._audioBufferByteLength(),
      " videoBufferByteLength="_str, self._videoBufferByteLength(),
      " dataBufferByteLength="_str, self._dataBufferByteLength(),
      " srtt="_str, self._SRTT(),
      " audioLossRate="_str, self._audioLossRate(),
      " videoLossRate="_str, self._videoLossRate(),
      " metaData="_str, self._metaData(),
      " xmpData="_str, self._xmpData(),
      " uri="_str, self._uri(),
      " resourceName="_str, self._resourceName(),
      " isLive="_str, cx.box(self._isLive())});
}

// public function NetStreamPlayOptions() { super(); } (the fields keep their declared values).
void NetStreamPlayOptions_ctor(as::NetStreamPlayOptions self, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw());
}

// A constant class: its instances hold nothing.
void NetStreamPlayTransitions_ctor(as::NetStreamPlayTransitions self, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw());
}

// public static function createOnPlayStatusCompleteObject():Object {
//   return {level: "status", code: "NetStream.Play.Complete"}; }
ScriptValue NetStream_static_createOnPlayStatusCompleteObject(media::NetStreamClass*, MethodEnv* env) {
  AotBody cx(env);
  // A new object is made for each call, so a handler that changes the one it receives does not
  // affect later ones.
  ScriptObject* info = ObjectClass::createPlainObjectOf(env->toplevel());
  env->toplevel()->setPublicProperty(objectToValue(info), cx.str("level"_str), cx.box(cx.str("status"_str)));
  env->toplevel()->setPublicProperty(objectToValue(info), cx.str("code"_str),
                                     cx.box(cx.str("NetStream.Play.Complete"_str)));
  return objectToValue(info);
}

// A constant class: its instances hold nothing.
void NetStreamAppendBytesAction_ctor(as::NetStreamAppendBytesAction self, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw());
}

void NetStream__init(NetStreamObject* self, ScriptValue connection_, String* peerID_, MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  // 1. and 2.
  ClassClosure* connectionClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetConnection));
  // Null and undefined are sorted out before the class check, so they raise 2007 with the
  // parameter's name while an object of another class raises 2004. The valueObject calls further
  // down rely on both guards.
  if (isNullOrUndefined(connection_)) fail(env, BuiltinClass::TypeError, kNullParameter, {latin1(env, "connection")});
  if (!connectionClass->isType(connection_)) fail(env, BuiltinClass::TypeError, kInvalidParameter);
  NetStreamObject::ConnectionState state;
  // Read as a public property, as script would see it, and not from the native connection core.
  state.connected = valueToBoolean(top->getPublicProperty(connection_, latin1(env, "connected")));
  if (!state.connected) fail(env, BuiltinClass::ArgumentError, kNotConnected);
  ScriptValue uri = top->getPublicProperty(connection_, latin1(env, "uri"));
  // A uri that is not a String is recorded as "null", which makes the stream one of a null
  // connection just below.
  state.url = isStringValue(uri) ? utf8String(valueToString(env->core(), uri)) : std::string("null");
  // A connection made with null answers "null" for its uri, in any case.
  std::string lower = state.url;
  // Only the copy is lowered: a uri of "NULL" sets nullConnection while state.url keeps its
  // spelling. The cast matters because tolower is undefined for negative char values, which bytes
  // above 127 can be.
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  state.nullConnection = lower == "null";
  state.objectEncoding = uint32_t(valueToInt32(top->getPublicProperty(connection_, latin1(env, "objectEncoding"))));
  // 3. and 4. Peer ids, group specifiers and direct connections only on an
  // open peer-to-peer connection, where a peer id must be given.
  auto* nc = dynamic_cast<net::NetConnectionObject*>(valueObject(connection_));
  // Each step passes null along, so a connection with no native core or no RTMFP controller simply
  // counts as not being a peer connection.
  net::ScriptNetConnectionCore* ncCore = nc ? nc->connectionCore() : nullptr;
  net::RtmfpController* rtmfp = ncCore ? ncCore->rtmfpController() : nullptr;
  // An RTMFP controller alone is not enough: it must be connected and the connection core must
  // report RTMFP as running.
  state.peerConnection = rtmfp && rtmfp->connected() && ncCore->rtmfpRunning();
  if (state.peerConnection) {
    // The error text names the missing id as "null". On a connection that is not a peer connection
    // a null id raises nothing, since the other branch is then skipped.
    if (!peerID_) fail(env, BuiltinClass::ArgumentError, kConnectFailed, {latin1(env, "null")});
    const std::string peer = utf8String(peerID_);
    PlayerVmCore* pvc = PlayerVmCore::of(env->core());
    // When the player or its globals cannot be reached, peers count as allowed.
    const PlayerGlobals* globals = pvc && pvc->player() ? pvc->player()->globals() : nullptr;
    // Peers may be turned off by the administrator: the id is then ignored.
    const bool peersOff = globals && globals->config.rtmfpP2PDisable;
    // The default id leaves state.peerId empty, as does any id while peers are turned off, so both
    // cases look the same to bindCore.
    if (peer != "connectToGQT" && !peersOff) state.peerId = peer;
  } else if (peerID_) {
    const std::string peer = utf8String(peerID_);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. Here "connectToGQT" is the one id that passes; a group specifier such as "G:abc"
    // raises 2129 with the id in the message.
    if (peer.rfind("G:", 0) == 0 || peer != "connectToGQT")
      fail(env, BuiltinClass::ArgumentError, kConnectFailed, {peerID_});
  }
  // 5. and 6.
  SecurityContext* creator = top->callerSecurityContext();
  // The context of the calling script is kept on the stream, where NetMonitor_listStreams later
  // compares it with a monitor's own. The same context goes to notifyNetMonitors at the end of
  // this native.
  self->setCreatorContext(creator);
  // When binding fails the native returns without an error, and neither a group announcement nor
  // "netStreamCreate" follows. On success the monitors are told last, because their listeners run
  // script that may use the new stream at once.
  if (!self->bindCore(valueObject(connection_), state)) return;
  // 7. A stream the connection's group layer took is announced; one it did
  // not take has failed.
  if (self->streamCore() && self->streamCore()->isGroupStream() && !announceGroupRefused(*self->streamCore()))
    announceGroupJoined(*self->streamCore());
  // 10. The player's monitors that may script the stream learn of it.
  NetMonitorRegistry::notifyNetMonitors(self->streamCore() ? self->streamCore()->player() : nullptr, self, creator);
}

// public function NetMonitor() { super(); _register(); }
void NetMonitor_ctor(as::NetMonitor self, MethodEnv* env) {
  AotBody cx(env);
  // The base constructor runs before the monitor is registered, so the event dispatcher part
  // exists before any "netStreamCreate" can be sent to it.
  cx.constructSuper(self.raw());
  self._register();
}

void NetMonitor__register(NetMonitorObject* self, MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  PlayerVmCore* pc = PlayerVmCore::of(env->core());
  // Without a player the monitor still keeps its context, but the registry makes no list for a
  // null player, so it hears nothing. The context is that of the calling script and decides which
  // streams the monitor may see.
  self->registerWith(pc ? pc->player() : nullptr, top->callerSecurityContext());
}

// The player's streams that the monitor's content may script, oldest first.
ScriptObject* NetMonitor_listStreams(NetMonitorObject* self, MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  PlayerVmCore* pc = PlayerVmCore::of(env->core());
  ClassClosure* streamClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetStream));
  // Counted first and stored after the vector is made: the cores' script
  // objects are not held here while it allocates.
  auto visible = [&](NetStreamCore* core) {
    // Cores whose owner is absent or is not a NetStreamObject are left out. For the others
    // mayAccess decides, and it answers yes when either context is null.
    auto* stream = dynamic_cast<NetStreamObject*>(core->scriptOwner());
    return stream && NetMonitorRegistry::mayAccess(self->securityContext(), stream->creatorContext()) ? stream
                                                                                                        : nullptr;
  };
  Player* player = pc ? pc->player() : nullptr;
  uint32_t count = 0;
  for (NetStreamCore* core : NetStreamService::streamsOf(player)) count += visible(core) != nullptr;
  // The vector is made at the counted length, and this allocation may run the collector. The
  // streams are walked again afterwards because a stream seen in the count may be gone by then.
  VectorBaseObject* out = VectorClass::createVector(env->toplevel(), streamClass, count);
  uint32_t n = 0;
  for (NetStreamCore* core : NetStreamService::streamsOf(player)) {
    // Keeps the second pass within the counted length.
    if (n == count) break;
    if (NetStreamObject* stream = visible(core)) out->convertAndStore(n++, objectToValue(stream));
  }
  // With three streams counted and one collected since, n ends at 2 and the unfilled third element
  // is cut off.
  if (n < count) out->setLength(n);  // a stream went while the vector was made
  return out;
}

void NetStream_dispose(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  // Unlike NetStream_close, which dispatches a command, this works on the core directly and so
  // raises 2154 for a stream that has none. The reset comes before the close.
  core.reset(/*forget=*/false, /*release=*/false);
  closeNetStream(core);
}

void NetStream_play(NetStreamObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  // 1. and 2.
  if (extraCount == 0)
    fail(env, BuiltinClass::ArgumentError, kTooFewArguments, {latin1(env, "0"), latin1(env, "1")});
  const ScriptValue first = extra[0];
  // Converting an object to a string may run script, so it happens before the core's state is
  // read. The text serves the "asfunction:" test and its error message; the source receives the
  // original value.
  String* name = valueToString(env->core(), first);
  // 3.
  NetStreamCore& core = validCore(self, env);
  // Without a connection the call does nothing and raises nothing. The checks below dereference
  // the connection and depend on this return.
  if (!core.connection) return;
  // 4. appendBytes mode is entered only on a fresh stream, and left only by
  // a new stream.
  const bool noName = isNullOrUndefined(first);
  // In this mode a further play must again be given null or undefined; any name raises 2004.
  if (core.appendBytesMode) {
    if (!noName) fail(env, BuiltinClass::TypeError, kInvalidParameter);
  } else if (noName && (core.engine || core.restartRequested.load() || core.restartPending.load())) {
    // Outside the mode a missing name is refused once the stream has an engine or a restart is
    // requested or pending. On a fresh stream it passes and is dispatched like any other value.
    fail(env, BuiltinClass::TypeError, kInvalidParameter);
  }
  // 5. Names on a null connection.
  if (core.connection->isNullConnection() && isStringValue(first)) {
    // Reached for a first argument that is a String; an object whose text happens to begin with
    // the prefix is not tested.
    if (startsWithAsfunction(utf8String(name))) fail(env, BuiltinClass::SecurityError, kAsfunctionRefused, {name});
  }
  // A data input plays what it holds now: its available bytes, read here
  // where script may run, go to the source as one ByteArray.
  ScriptValue played = first;
  // A null object value yields a null pointer and skips the block, so it is played as the missing
  // name it is.
  if (ScriptObject* input = isObjectValue(first) ? valueObject(first) : nullptr) {
    // The test is against the interface, so a ByteArray, a URLStream and a script class that
    // implements IDataInput are all accepted.
    Traits* dataInput = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::IDataInput))->instanceTraits();
    if (input->traits()->isSubtypeOf(dataInput)) {
      AotBody cx(env);
      ByteArrayObject* bytes = ByteArrayClass::newByteArray(env->toplevel());
      // Both the property read and readBytes go through the script object, so a class written in
      // script runs its own code here. The read moves the input's position past what was taken.
      const uint32_t available = uint32_t(valueToNumber(cx.get(input, "bytesAvailable"_name)));
      // Skipped for an empty input because readBytes takes a length of 0 to mean everything
      // available. The stream is then given an empty ByteArray.
      if (available > 0) cx.call(input, "readBytes"_name, bytes, 0u, available);
      played = objectToValue(bytes);
    }
  }
  // 6. to 8. Start and length go to the source in ms.
  VmCore* vm = env->core();
  ScriptValue values[4] = {played, kUndefinedValue, kUndefinedValue, kUndefinedValue};
  // Between 1 and 4, since a call without arguments has already raised 2001; a fifth argument and
  // later ones are ignored.
  const uint32_t n = std::min<uint32_t>(extraCount, 4);
  // Negative values are scaled like the rest: play("clip", -2, 30) sends -2000 and 30000.
  if (n > 1) values[1] = doubleToValue(vm, valueToNumber(extra[1]) * 1000);
  if (n > 2) values[2] = doubleToValue(vm, valueToNumber(extra[2]) * 1000);
  // The fourth argument goes along unconverted.
  if (n > 3) values[3] = extra[3];
  // The count passed below is 3 + n, so arguments the script left out are not sent as undefined:
  // play("clip", 10) dispatches five values, not seven. The array on the stack also keeps a
  // ByteArray made above reachable.
  ScriptValue args[7] = {objectToValue(self), stringToValue(latin1(env, "play")), kNullObjectValue,
                         values[0], values[1], values[2], values[3]};
  (void)dispatchNetStreamCommand(self, kCmdCall, args, 3 + n);
}

void NetStream_play2(NetStreamObject* self, events::EventDispatcherObject* param_, MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  // 1. and 2.
  if (!param_) return;
  // 3. A "stop" transition (in any case) needs a streamName member; any
  // other needs a streamName that is a String.
  const ScriptValue param = objectToValue(param_);
  const ScriptValue name = top->getPublicProperty(param, latin1(env, "streamName"));
  const ScriptValue transition = top->getPublicProperty(param, latin1(env, "transition"));
  // A transition that is not a String leaves kind empty and is treated like any transition other
  // than "stop".
  std::string kind = isStringValue(transition) ? utf8String(valueToString(env->core(), transition)) : std::string();
  for (char& ch : kind) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  // For "stop" a streamName of null is enough, since only undefined is refused. For the others
  // null is not a String, so the call returns. Neither case raises an error.
  if (kind == "stop" ? isUndefinedValue(name) : !isStringValue(name)) return;
  // 4. to 6.
  (void)validCore(self, env);
  // The options object travels whole as the one user value; the members read above served only as
  // checks.
  callCommand(self, env, "play2", {param});
}

void NetStream_preloadEmbeddedData(NetStreamObject* self, events::EventDispatcherObject* param_, MethodEnv* env) {
  AotFrame frame(env);
  // 1. and 2.
  if (!param_) return;
  NetStreamCore& core = validCore(self, env);
  // As in NetStream_play, a stream without a connection returns quietly, and the error checks
  // below apply only to a connected one.
  if (!core.connection) return;
  // 3. Only a file or download of a null connection carries data to preload.
  if (core.appendBytesMode) fail(env, BuiltinClass::TypeError, kInvalidParameter);
  // A server connection raises 2037, whereas append mode raised 2004 just before; with both at
  // once the script sees 2004.
  if (!core.connection->isNullConnection()) fail(env, BuiltinClass::Error, kWrongSequence);
  // 4. and 5. Until the end mark only the data messages are delivered.
  core.preloadMode = true;
  // The preload mode is already on when the command runs, so whatever the command sets going meets
  // it.
  callCommand(self, env, "loadMetadata", {objectToValue(param_)});
}

void NetStream_seek(NetStreamObject* self, double offset_, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  // Script gives seconds and the command takes milliseconds: seek(2.5) sends 2500.
  callCommand(self, env, "seek", {doubleToValue(env->core(), offset_ * 1000)});
}

void NetStream_pause(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  // Pause, resume and toggle share the "pause" command and differ in the flag: true here, false to
  // resume. The position goes along as the second value.
  callCommand(self, env, "pause", {kTrueValue, pausePosition(self, env)});
}

void NetStream_resume(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  callCommand(self, env, "pause", {kFalseValue, pausePosition(self, env)});
}

void NetStream_togglePause(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  // Undefined in the flag's slot is what marks a toggle; the present state is not looked up here.
  callCommand(self, env, "pause", {kUndefinedValue, pausePosition(self, env)});
}

void NetStream_publish(NetStreamObject* self, String* name_, String* type_, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  // A null name is sent as a null value and not refused. An empty type counts as none, so
  // publish("cam", "") sends the name alone.
  const ScriptValue name = name_ ? stringToValue(name_) : kNullObjectValue;
  // The type goes along only when it converts to true.
  if (type_ && type_->length() > 0) callCommand(self, env, "publish", {name, stringToValue(type_)});
  else callCommand(self, env, "publish", {name});
}

void NetStream_send(NetStreamObject* self, String* handlerName_, const ScriptValue* extra, uint32_t extraCount,
                    MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  // On the stack, where the collector sees them; a receiver reads no more
  // than 64 values of a message.
  ScriptValue args[64] = {handlerName_ ? stringToValue(handlerName_) : kNullObjectValue};
  // The handler's name takes slot 0, which leaves room for 63 user values; the 64th and later ones
  // are dropped without an error.
  uint32_t n = 1;
  for (uint32_t i = 0; i < extraCount && n < 64; ++i) args[n++] = extra[i];
  (void)dispatchNetStreamCommand(self, kCmdSend, args, n);
}

void NetStream_attachAudio(NetStreamObject* self, ScriptValue microphone_, MethodEnv* env) {
  AotFrame frame(env);
  // The value is passed on unchecked. attachAudioCommand reads null as a request to detach, and
  // ignores a microphone that is closed or has no device except for resetting the peer clock.
  ScriptValue args[1] = {microphone_};
  (void)dispatchNetStreamCommand(self, kCmdAttachAudio, args, 1);
}

// The snapshot duration always goes along; -1 asks for none.
void NetStream_attachCamera(NetStreamObject* self, ScriptValue theCamera_, int32_t snapshotMilliseconds_,
                            MethodEnv* env) {
  AotFrame frame(env);
  // A duration of 0 is a real request and not the same as -1: the core stores a request with bit
  // 32 set above the milliseconds, so even 0 differs from the plain 0 that stands for none.
  ScriptValue args[2] = {theCamera_, intToValue(snapshotMilliseconds_)};
  (void)dispatchNetStreamCommand(self, kCmdAttachVideo, args, 2);
}

void NetStream_close(NetStreamObject* self, MethodEnv* env) {
  // No core is required here, so this native itself raises no error when an unconnected stream is
  // closed.
  AotFrame frame(env);
  (void)dispatchNetStreamCommand(self, kCmdClose, nullptr, 0);
}

void NetStream_step(NetStreamObject* self, int32_t frames_, MethodEnv* env) {
  AotFrame frame(env);
  // The arguments have the layout of a call command, with the frame count in slot 3, but they go
  // out under kCmdStep.
  ScriptValue args[4] = {objectToValue(self), stringToValue(latin1(env, "step")), kNullObjectValue,
                         intToValue(frames_)};
  (void)dispatchNetStreamCommand(self, kCmdStep, args, 4);
}

void NetStream_appendBytes(NetStreamObject* self, ByteArrayObject* bytes_, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  // A null array and a stream outside append mode raise the same error, 2004. The mode is entered
  // through play, so appendBytes has to come after it.
  if (!core.appendBytesMode || !bytes_) fail(env, BuiltinClass::TypeError, kInvalidParameter);
  ByteArrayCore& in = bytes_->core();
  const uint32_t length = in.length();
  if (length == 0 || length == 0xFFFFFFFFu) return;
  // A private copy: the script may change the array while the input cuts it.
  std::vector<uint8_t> copy;
  {
    // The scope covers the copy alone and has ended before the core parses the bytes, so the array
    // is not held during appendBytes.
    ExclusiveByteArrayScope exclusive(in, env->toplevel());
    copy.assign(in.bytes(), in.bytes() + length);
  }
  core.appendBytes(copy.data(), uint32_t(copy.size()));
}

void NetStream_appendBytesAction(NetStreamObject* self, String* action_, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  // A stream outside append mode, a null action and an unknown text all fall through to the one
  // error at the end; every accepted action returns before it.
  if (core.appendBytesMode && action_) {
    const std::string action = utf8String(action_);
    // The comparison is exact, so "ResetBegin" is refused, unlike the transition names of play2,
    // which match in any case.
    if (action == "resetBegin") {
      core.appendReset(/*begin=*/true);
      return;
    }
    if (action == "resetSeek") {
      // Both resets use the same core method; the flag tells a new start from a continuation after
      // a seek.
      core.appendReset(/*begin=*/false);
      return;
    }
    if (action == "endSequence") {
      core.appendEndSequence();
      return;
    }
  }
  // Reached for every call that was not one of the three actions in append mode.
  fail(env, BuiltinClass::TypeError, kInvalidParameter);
}

// The time and buffer getters do not call validCore: the command is dispatched for the stream
// whatever its state, and its answer is converted.
double NetStream_get_time(NetStreamObject* self, MethodEnv*) { return numberCommand(self, kCmdGetTime); }

double NetStream_get_bufferTime(NetStreamObject* self, MethodEnv*) { return numberCommand(self, kCmdGetBufferTime); }

void NetStream_set_bufferTime(NetStreamObject* self, double bufferTime_, MethodEnv* env) {
  // Passed on in the script's own unit. The factor of 1000 that play and seek apply is absent here
  // and in the other buffer time setters.
  setCommand(self, kCmdSetBufferTime, doubleToValue(env->core(), bufferTime_));
}

double NetStream_get_bufferTimeMax(NetStreamObject* self, MethodEnv*) {
  return numberCommand(self, kCmdGetBufferTimeMax);
}

void NetStream_set_bufferTimeMax(NetStreamObject* self, double bufferTimeMax_, MethodEnv* env) {
  setCommand(self, kCmdSetBufferTimeMax, doubleToValue(env->core(), bufferTimeMax_));
}

double NetStream_get_maxPauseBufferTime(NetStreamObject* self, MethodEnv*) {
  return numberCommand(self, kCmdGetMaxPauseBufferTime);
}

void NetStream_set_maxPauseBufferTime(NetStreamObject* self, double pauseBufferTime_, MethodEnv* env) {
  setCommand(self, kCmdSetMaxPauseBufferTime, doubleToValue(env->core(), pauseBufferTime_));
}

double NetStream_get_backBufferTime(NetStreamObject* self, MethodEnv*) {
  return numberCommand(self, kCmdGetBackBufferTime);
}

void NetStream_set_backBufferTime(NetStreamObject* self, double backBufferTime_, MethodEnv* env) {
  setCommand(self, kCmdSetBackBufferTime, doubleToValue(env->core(), backBufferTime_));
}

double NetStream_get_backBufferLength(NetStreamObject* self, MethodEnv*) {
  return numberCommand(self, kCmdGetBackBufferLength);
}

bool NetStream_get_inBufferSeek(NetStreamObject* self, MethodEnv*) {
  // The one buffer property that is a Boolean, so it converts the answer itself instead of using
  // numberCommand.
  return valueToBoolean(dispatchNetStreamCommand(self, kCmdGetInBufferSeek, nullptr, 0));
}

void NetStream_set_inBufferSeek(NetStreamObject* self, bool value_, MethodEnv*) {
  setCommand(self, kCmdSetInBufferSeek, booleanToValue(value_));
}

double NetStream_get_bufferLength(NetStreamObject* self, MethodEnv*) {
  return numberCommand(self, kCmdGetBufferLength);
}

double NetStream_get_liveDelay(NetStreamObject* self, MethodEnv*) { return numberCommand(self, kCmdGetLiveDelay); }

uint32_t NetStream_get_bytesLoaded(NetStreamObject* self, MethodEnv*) {
  // Commands answer with a Number, which is cut to a whole unsigned count here; bytesTotal and
  // decodedFrames do the same.
  return uint32_t(numberCommand(self, kCmdGetBytesLoaded));
}

uint32_t NetStream_get_bytesTotal(NetStreamObject* self, MethodEnv*) {
  return uint32_t(numberCommand(self, kCmdGetBytesTotal));
}

uint32_t NetStream_get_decodedFrames(NetStreamObject* self, MethodEnv*) {
  return uint32_t(numberCommand(self, kCmdGetDecodedFrames));
}

double NetStream_get_currentFPS(NetStreamObject* self, MethodEnv*) {
  return numberCommand(self, kCmdGetCurrentFps);
}

uint32_t NetStream_get_audioCodec(NetStreamObject* self, MethodEnv*) {
  // The step through int32_t keeps negative answers defined: -1 becomes 4294967295, while
  // converting a negative double straight to unsigned is undefined in C++.
  return uint32_t(int32_t(numberCommand(self, kCmdGetAudioCodec)));
}

uint32_t NetStream_get_videoCodec(NetStreamObject* self, MethodEnv*) {
  return uint32_t(int32_t(numberCommand(self, kCmdGetVideoCodec)));
}

ScriptValue NetStream_get_client(NetStreamObject* self, MethodEnv*) {
  // A null client stands for the stream itself, so script reads back an object even when it has
  // set none.
  return objectToValue(self->client() ? self->client() : self);
}

void NetStream_set_client(NetStreamObject* self, ScriptValue object_, MethodEnv* env) {
  AotFrame frame(env);
  // Null is refused as well as undefined and primitives, so the default cannot be restored that
  // way; assigning the stream itself does it.
  if (!isObjectValue(object_) || isNullOrUndefined(object_)) fail(env, BuiltinClass::TypeError, kInvalidParameter);
  ScriptObject* client = valueObject(object_);
  // The stream as its own client is stored as null, the form NetStream_get_client expects for the
  // default.
  self->setClient(client == self ? nullptr : client);
}

bool NetStream_get_checkPolicyFile(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return validCore(self, env).checkPolicyFile;
}

void NetStream_set_checkPolicyFile(NetStreamObject* self, bool state_, MethodEnv* env) {
  AotFrame frame(env);
  validCore(self, env).checkPolicyFile = state_;
}

ScriptObject* NetStream_get_soundTransform(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  // Each read makes a new object, from a default record while the stream has no transform of its
  // own. Changing that object does nothing until script assigns it back.
  return display::newSoundTransform(env, core.soundTransform ? *core.soundTransform : SoundTransformRecord{});
}

void NetStream_set_soundTransform(NetStreamObject* self, ScriptObject* sndTransform_, MethodEnv* env) {
  AotFrame frame(env);
  // A null transform is ignored: no error is raised and the present one stays.
  if (!sndTransform_) return;
  NetStreamCore& core = validCore(self, env);
  // The values are copied into a record, so later changes to the script's object do not reach the
  // stream. The core passes the record on to an open audio channel as well.
  core.setSoundTransform(display::soundTransformRecord(sndTransform_));
}

bool NetStream_get_useJitterBuffer(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return validCore(self, env).useJitterBuffer();
}

void NetStream_set_useJitterBuffer(NetStreamObject* self, bool value_, MethodEnv* env) {
  AotFrame frame(env);
  validCore(self, env).setUseJitterBuffer(value_);
}

bool NetStream_get_useHardwareDecoder(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return validCore(self, env).useHardwareDecoder;
}

void NetStream_set_useHardwareDecoder(NetStreamObject* self, bool value_, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  // The decoder is chosen at the first play.
  if (!core.decoderChoiceOpen) fail(env, BuiltinClass::Error, kWrongSequence);
  core.useHardwareDecoder = value_;
}

uint32_t NetStream_get_objectEncoding(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  // Answered from the state kept on the stream, not by asking the connection again. validCore is
  // called for its error alone.
  return self->connectionState().objectEncoding;
}

namespace {

/// farID, nearNonce and farNonce: the texts of a stream on peer flows.
String* peerText(NetStreamObject* self, MethodEnv* env, int32_t which) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  auto* nc = dynamic_cast<net::NetConnectionObject*>(self->connection());
  // The connection is asked at each read, so these properties raise 2126 after it has closed even
  // though the core still exists.
  if (!nc || !valueToBoolean(playerTop(env)->getPublicProperty(objectToValue(nc), latin1(env, "connected"))))
    fail(env, BuiltinClass::ArgumentError, kNotConnected);
  const std::string text = peerStreamText(core, which);
  // An empty text becomes null, not an empty String, which lets script tell that there is nothing
  // to report.
  return text.empty() ? nullptr : env->core()->newStringFromCString(text.c_str());
}

}  // namespace

// The last argument picks the text in peerStreamText: 0 for farID, 1 for nearNonce, 2 for
// farNonce.
String* NetStream_get_farID(NetStreamObject* self, MethodEnv* env) { return peerText(self, env, 0); }
String* NetStream_get_nearNonce(NetStreamObject* self, MethodEnv* env) { return peerText(self, env, 1); }
String* NetStream_get_farNonce(NetStreamObject* self, MethodEnv* env) { return peerText(self, env, 2); }

ArrayObject* NetStream_get_peerStreams(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  ClassClosure* arrayClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  // A fresh array on each read, so script may change it without touching the stream's own list.
  ArrayObject* out = ArrayClass::createArrayFromValues(arrayClass, nullptr, 0);
  auto* list = static_cast<ArrayObject*>(self->peerList());
  // A stream without a subscriber list gives an empty array, not null.
  const uint32_t n = list ? list->getLength() : 0;
  // The holes removed subscribers leave are skipped.
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue v = list->getByIndex(i);
    // A list of a, hole, b comes out as a, b: positions in the result need not match those in the
    // stream's list.
    if (isObjectValue(v) && !isNullValue(v)) out->push(&v, 1);
  }
  return out;
}

ScriptObject* NetStream_get_info(NetStreamObject* self, MethodEnv* env) {
  AotBody cx(env);
  NetStreamCore& core = validCore(self, env);
  VmCore* vm = env->core();
  // Buffered bytes and seconds of the audio, video and data channels.
  double bytes[3] = {}, seconds[3] = {};
  // In any other mode the six buffer figures stay at the zeros they were initialised with.
  if (core.streamMode == 2) {
    // A buffer time other than 0 means the messages wait in the playback queue; with 0 they are in
    // the direct queue. Just one of the two is measured.
    const bool playQueue = core.playQueue().bufferTime() != 0;
    for (int32_t c = 0; c < 3; ++c) {
      const media::MessageChannel channel = media::MessageChannel(c);
      if (playQueue) {
        bytes[c] = core.playQueue().channelBytes(channel);
        // Queue durations are in milliseconds and the info object reports seconds. The divisor is
        // a double, so 1500 gives 1.5 and not 1.
        seconds[c] = core.playQueue().channelDuration(channel) / 1000.0;
      } else {
        // The lock is taken anew for each channel: a channel's bytes and seconds belong together,
        // but the queue may move between one channel and the next.
        ScopedCriticalSection hold(core.directQueue().lock);
        bytes[c] = core.directQueue().channelBytes(channel);
        seconds[c] = core.directQueue().channelDuration(channel) / 1000.0;
      }
    }
  }
  // Without a text the info object gets null, not an empty String; the resource name is handled
  // alike.
  String* uri = core.uri.text() ? vm->newStringFromCString(core.uri.text()) : nullptr;
  String* resource = core.resourceName.text() ? vm->newStringFromCString(core.resourceName.text()) : nullptr;
  // Direct mode settles the question by itself, and the playback queue is then not consulted.
  const bool isLive = core.directMode() || !core.playQueue().serverStream;
  // The number selects the counter: 8 is audio, 9 video and 18 data, the message types of RTMP,
  // and 0 fills the overall slots. The fixed 0 after the buffer seconds is SRTT. The order must
  // match the constructor's parameters.
  return as::NetStreamInfo::make(cx, core.bytesPerSecond(0), core.byteCount(0), core.maxBytesPerSecond(),
                                 core.bytesPerSecond(8), core.byteCount(8), core.bytesPerSecond(9), core.byteCount(9),
                                 core.bytesPerSecond(18), core.byteCount(18), core.playbackBytesPerSecond(),
                                 core.droppedFrames, bytes[0], bytes[1], bytes[2],
                                 seconds[0], seconds[1], seconds[2], 0, core.audioLossRate, core.videoLossRate,
                                 self->savedData(core.lastMetaData, "onMetaData"),
                                 self->savedData(core.lastXmpData, "onXMPData"), uri, resource, isLive)
      .raw();
}

bool NetStream_get_audioReliable(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // The core keeps this setting as a number, so any value other than 0 reads as true.
  return validCore(self, env).audioReliable != 0;
}

void NetStream_set_audioReliable(NetStreamObject* self, bool reliable_, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  core.audioReliable = reliable_ ? 1 : 0;
  // Records that script has made the choice, even when the value it set is the one already in
  // force.
  core.audioReliableSet = true;
}

}  // namespace qz::abc_apilib
