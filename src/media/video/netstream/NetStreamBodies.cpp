// NetStream's natives and compiled constructor: the argument checks and the
// numbered errors, then the command function (NetStreamDispatch.h) or the
// core for the work.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "apilib/NetStream.h"
#include "apilib/NetStreamAppendBytesAction.h"
#include "apilib_classes.h"
#include "display/api/SoundTransformValues.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/ExclusiveByteArrayScope.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::media {

namespace {

constexpr int32_t kTooFewArguments = 2001;
constexpr int32_t kInvalidParameter = 2004;
constexpr int32_t kNullParameter = 2007;
constexpr int32_t kWrongSequence = 2037;
constexpr int32_t kNotConnected = 2126;
constexpr int32_t kConnectFailed = 2129;
constexpr int32_t kInvalidStream = 2154;
constexpr int32_t kAsfunctionRefused = 2157;

String* latin1(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

[[noreturn]] void fail(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args = {}) {
  playerTop(env)->throwPlayerError(cls, id, args);
}

/// The stream's core, or Error 2154 when the stream never became one.
NetStreamCore& validCore(NetStreamObject* self, MethodEnv* env) {
  if (!self->streamCore()) fail(env, BuiltinClass::Error, kInvalidStream);
  return *self->streamCore();
}

bool startsWithAsfunction(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  static const char kPrefix[] = "asfunction:";
  for (size_t k = 0; kPrefix[k]; ++k, ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[k]) return false;
  }
  return true;
}

/// The call command `name` with the user values `values`.
void callCommand(NetStreamObject* self, MethodEnv* env, const char* name, std::initializer_list<ScriptValue> values) {
  ScriptValue args[StreamRequest::kMaxArgs] = {objectToValue(self), stringToValue(latin1(env, name)), kNullObjectValue};
  uint32_t n = 3;
  for (ScriptValue v : values) {
    if (n < StreamRequest::kMaxArgs) args[n++] = v;
  }
  (void)dispatchNetStreamCommand(self, kCmdCall, args, n);
}

double numberCommand(NetStreamObject* self, uint32_t command) {
  return valueToNumber(dispatchNetStreamCommand(self, command, nullptr, 0));
}

void setCommand(NetStreamObject* self, uint32_t command, ScriptValue value) {
  (void)dispatchNetStreamCommand(self, command, &value, 1);
}

}  // namespace

}  // namespace qz::media

namespace qz::abc_apilib {

using media::NetStreamObject;
using namespace media;  // NOLINT: the helpers above

// public function NetStream(connection:NetConnection, peerID:String = "connectToGQT") {
//   super(); _init(connection, peerID); }
void NetStream_ctor(as::NetStream self, as::NetConnection connection_, String* peerID_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
  self._init(cx.box(connection_), peerID_);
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
  if (isNullOrUndefined(connection_)) fail(env, BuiltinClass::TypeError, kNullParameter, {latin1(env, "connection")});
  if (!connectionClass->isType(connection_)) fail(env, BuiltinClass::TypeError, kInvalidParameter);
  NetStreamObject::ConnectionState state;
  state.connected = valueToBoolean(top->getPublicProperty(connection_, latin1(env, "connected")));
  if (!state.connected) fail(env, BuiltinClass::ArgumentError, kNotConnected);
  ScriptValue uri = top->getPublicProperty(connection_, latin1(env, "uri"));
  state.url = isStringValue(uri) ? utf8String(valueToString(env->core(), uri)) : std::string("null");
  // A connection made with null answers "null" for its uri, in any case.
  std::string lower = state.url;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  state.nullConnection = lower == "null";
  state.objectEncoding = uint32_t(valueToInt32(top->getPublicProperty(connection_, latin1(env, "objectEncoding"))));
  // 3. and 4. Without a peer-to-peer layer no connection is an open peer
  // connection: only the default peer id, or none, is accepted.
  if (peerID_) {
    const std::string peer = utf8String(peerID_);
    if (peer.rfind("G:", 0) == 0 || peer != "connectToGQT")
      fail(env, BuiltinClass::ArgumentError, kConnectFailed, {peerID_});
  }
  // 5. and 6.
  (void)self->bindCore(valueObject(connection_), state);
}

void NetStream_dispose(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  core.reset(/*forget=*/false, /*release=*/false);
  closeNetStream(core);
}

void NetStream_play(NetStreamObject* self, const ScriptValue* extra, uint32_t extraCount, MethodEnv* env) {
  AotFrame frame(env);
  // 1. and 2.
  if (extraCount == 0)
    fail(env, BuiltinClass::ArgumentError, kTooFewArguments, {latin1(env, "0"), latin1(env, "1")});
  const ScriptValue first = extra[0];
  String* name = valueToString(env->core(), first);
  // 3.
  NetStreamCore& core = validCore(self, env);
  if (!core.connection) return;
  // 4. appendBytes mode is entered only on a fresh stream, and left only by
  // a new stream.
  const bool noName = isNullOrUndefined(first);
  if (core.appendBytesMode) {
    if (!noName) fail(env, BuiltinClass::TypeError, kInvalidParameter);
  } else if (noName && (core.engine || core.restartRequested.load() || core.restartPending.load())) {
    fail(env, BuiltinClass::TypeError, kInvalidParameter);
  }
  // 5. Names on a null connection.
  if (core.connection->isNullConnection() && isStringValue(first)) {
    if (startsWithAsfunction(utf8String(name))) fail(env, BuiltinClass::SecurityError, kAsfunctionRefused, {name});
  }
  // 6. to 8. Start and length go to the source in ms.
  VmCore* vm = env->core();
  ScriptValue values[4] = {first, kUndefinedValue, kUndefinedValue, kUndefinedValue};
  const uint32_t n = std::min<uint32_t>(extraCount, 4);
  if (n > 1) values[1] = doubleToValue(vm, valueToNumber(extra[1]) * 1000);
  if (n > 2) values[2] = doubleToValue(vm, valueToNumber(extra[2]) * 1000);
  if (n > 3) values[3] = extra[3];
  ScriptValue args[7] = {objectToValue(self), stringToValue(latin1(env, "play")), kNullObjectValue,
                         values[0], values[1], values[2], values[3]};
  (void)dispatchNetStreamCommand(self, kCmdCall, args, 3 + n);
}

void NetStream_seek(NetStreamObject* self, double offset_, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  callCommand(self, env, "seek", {doubleToValue(env->core(), offset_ * 1000)});
}

void NetStream_pause(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  callCommand(self, env, "pause", {kTrueValue});
}

void NetStream_resume(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  callCommand(self, env, "pause", {kFalseValue});
}

void NetStream_togglePause(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  (void)validCore(self, env);
  callCommand(self, env, "pause", {});
}

void NetStream_close(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  (void)dispatchNetStreamCommand(self, kCmdClose, nullptr, 0);
}

void NetStream_step(NetStreamObject* self, int32_t frames_, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue args[4] = {objectToValue(self), stringToValue(latin1(env, "step")), kNullObjectValue,
                         intToValue(frames_)};
  (void)dispatchNetStreamCommand(self, kCmdStep, args, 4);
}

void NetStream_appendBytes(NetStreamObject* self, ByteArrayObject* bytes_, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  if (!core.appendBytesMode || !bytes_) fail(env, BuiltinClass::TypeError, kInvalidParameter);
  ByteArrayCore& in = bytes_->core();
  const uint32_t length = in.length();
  if (length == 0 || length == 0xFFFFFFFFu) return;
  // A private copy: the script may change the array while the input cuts it.
  std::vector<uint8_t> copy;
  {
    ExclusiveByteArrayScope exclusive(in, env->toplevel());
    copy.assign(in.bytes(), in.bytes() + length);
  }
  core.appendBytes(copy.data(), uint32_t(copy.size()));
}

void NetStream_appendBytesAction(NetStreamObject* self, String* action_, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  if (core.appendBytesMode && action_) {
    const std::string action = utf8String(action_);
    if (action == "resetBegin") {
      core.appendReset(/*begin=*/true);
      return;
    }
    if (action == "resetSeek") {
      core.appendReset(/*begin=*/false);
      return;
    }
    if (action == "endSequence") {
      core.appendEndSequence();
      return;
    }
  }
  fail(env, BuiltinClass::TypeError, kInvalidParameter);
}

double NetStream_get_time(NetStreamObject* self, MethodEnv*) { return numberCommand(self, kCmdGetTime); }

double NetStream_get_bufferTime(NetStreamObject* self, MethodEnv*) { return numberCommand(self, kCmdGetBufferTime); }

void NetStream_set_bufferTime(NetStreamObject* self, double bufferTime_, MethodEnv* env) {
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
  return uint32_t(int32_t(numberCommand(self, kCmdGetAudioCodec)));
}

uint32_t NetStream_get_videoCodec(NetStreamObject* self, MethodEnv*) {
  return uint32_t(int32_t(numberCommand(self, kCmdGetVideoCodec)));
}

ScriptValue NetStream_get_client(NetStreamObject* self, MethodEnv*) {
  return objectToValue(self->client() ? self->client() : self);
}

void NetStream_set_client(NetStreamObject* self, ScriptValue object_, MethodEnv* env) {
  AotFrame frame(env);
  if (!isObjectValue(object_) || isNullOrUndefined(object_)) fail(env, BuiltinClass::TypeError, kInvalidParameter);
  ScriptObject* client = valueObject(object_);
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
  return display::newSoundTransform(env, core.soundTransform ? *core.soundTransform : SoundTransformRecord{});
}

void NetStream_set_soundTransform(NetStreamObject* self, ScriptObject* sndTransform_, MethodEnv* env) {
  AotFrame frame(env);
  if (!sndTransform_) return;
  NetStreamCore& core = validCore(self, env);
  core.setSoundTransform(display::soundTransformRecord(sndTransform_));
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
  return self->connectionState().objectEncoding;
}

bool NetStream_get_audioReliable(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return validCore(self, env).audioReliable != 0;
}

void NetStream_set_audioReliable(NetStreamObject* self, bool reliable_, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = validCore(self, env);
  core.audioReliable = reliable_ ? 1 : 0;
  core.audioReliableSet = true;
}

}  // namespace qz::abc_apilib
