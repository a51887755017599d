// The compiled bodies and natives of pryle.net:Socket over its native part,
// and the compiled bodies of XMLSocket, which sends and receives
// zero-terminated messages over a private Socket.
#include <string>

#include "apilib/DataEvent.h"
#include "apilib/ProgressEvent.h"
#include "apilib/SecurityErrorEvent.h"
#include "apilib/Socket.h"
#include "apilib/Timer.h"
#include "apilib/XMLSocket.h"
#include "apilib_block.h"
#include "net/socket/SocketObject.h"
#include "player/PlayerToplevel.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using namespace as;
using net::SocketObject;

namespace {

constexpr uint32_t kDefaultTimeoutMs = 20000;

PlayerToplevel* socketTop(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

[[noreturn]] void socketNull(MethodEnv* env, const char* name) {
  socketTop(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars(name)});
}

std::string textOf(String* s) {
  if (!s) return {};
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), size_t(copy.length()));
}

// Raises the AMF nesting count for one object read or write.
struct AmfNesting {
  explicit AmfNesting(SocketObject* s) : socket(s) { ++socket->amfNesting; }
  ~AmfNesting() { --socket->amfNesting; }
  SocketObject* socket;
};

}  // namespace

// ---- Socket: compiled -----------------------------------------------------------------------------

// public function Socket(host:String = null, port:int = 0) {
//   super(); _init(); if (host != null) connect(host, port);
// }
void Socket_ctor(Socket self, String* host_, int32_t port_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
  self._init();
  if (host_) self.connect(host_, port_);
}

// The class initialiser stores MIN_TIMEOUT.
// private function _init():void {
//   if (_timeoutTimer == null) {
//     _timeout = 20000; _timeoutTimer = new Timer(_timeout, 0);
//     _timeoutTimer.addEventListener(TimerEvent.TIMER, onTimeout);
//   }
// }
void Socket__init(Socket self, MethodEnv* env) {
  AotBody cx(env);
  if (self._timeoutTimer().raw()) return;
  self._timeout(kDefaultTimeoutMs);
  auto scope = Socket__init_activation::make(env, self);
  self._timeoutTimer(Timer::make(cx, double(self._timeout()), 0));
  self._timeoutTimer().addEventListener(cx.str("timer"_str),
                                        scope.closure(env, kMethod_Socket_closure_timeoutListener, self.raw()));
}

// The bound onTimeout the timer calls.
void Socket_closure_timeoutListener(ScriptValue, Socket__init_activation scope, TimerEvent event_, MethodEnv*) {
  scope.owner().onTimeout(event_);
}

// public function connect(host:String, port:int):void {
//   _init();
//   if (host.indexOf("://") != -1) throw new ArgumentError("Host name should not contain a URI schema");
//   _timeoutEvent = new SecurityErrorEvent("securityError", false, false,
//                                          internalGetSecurityErrorMessage(host, port), 0);
//   _timeoutTimer.reset(); _timeoutTimer.delay = _timeout; _timeoutTimer.start();
//   internalConnect(host, port);
// }
void Socket_connect(Socket self, String* host_, int32_t port_, MethodEnv* env) {
  AotBody cx(env);
  self._init();
  if (!host_) throwError(env, ErrorId::NullObjectReference);
  if (textOf(host_).find("://") != std::string::npos)
    cx.raise(cx.construct(cx.lex("ArgumentError"_name), "Host name should not contain a URI schema"_str));
  String* message = self.internalGetSecurityErrorMessage(host_, port_);
  self._timeoutEvent(SecurityErrorEvent::make(cx, cx.str("securityError"_str), false, false, message, 0));
  Timer timer = self._timeoutTimer();
  timer.reset();
  timer.delay(double(self._timeout()));
  timer.start();
  self.internalConnect(host_, port_);
}

// public function get timeout():uint { return _timeout; }
uint32_t Socket_get_timeout(Socket self, MethodEnv*) { return self._timeout(); }

// public function set timeout(value:uint):void { _timeout = value < MIN_TIMEOUT ? MIN_TIMEOUT : value; }
void Socket_set_timeout(Socket self, uint32_t value_, MethodEnv*) {
  self._timeout(value_ < Socket::MIN_TIMEOUT ? Socket::MIN_TIMEOUT : value_);
}

// private function onTimeout(event:TimerEvent):void {
//   _timeoutTimer.stop();
//   if (wasCalledByAppContent("zul2.0")) internalOnError();
//   else if (didFailureOccur() || !connected) dispatchEvent(_timeoutEvent);
// }
void Socket_onTimeout(Socket self, TimerEvent, MethodEnv* env) {
  AotBody cx(env);
  self._timeoutTimer().stop();
  if (self.wasCalledByAppContent(cx.str("zul2.0"_str))) {
    self.internalOnError();
  } else if (self.didFailureOccur() || !self.connected()) {
    self.dispatchEvent(self._timeoutEvent());
  }
}

// public function close():void { _init(); _timeoutTimer.stop(); _timeoutTimer.reset(); internalClose(); }
void Socket_close(Socket self, MethodEnv*) {
  self._init();
  self._timeoutTimer().stop();
  self._timeoutTimer().reset();
  self.internalClose();
}

// ---- Socket: natives ------------------------------------------------------------------------------

void Socket_internalClose(SocketObject* self, MethodEnv*) { self->internalClose(); }

// A host "name?TCP_NODELAY" asks for no Nagle; anything after a "?" is cut.
void Socket_internalConnect(SocketObject* self, String* host_, int32_t port_, MethodEnv* env) {
  std::string host = textOf(host_);
  const size_t mark = host.find('?');
  if (mark != std::string::npos) {
    if (host.compare(mark, std::string::npos, "?TCP_NODELAY") == 0) self->keepNagle = false;
    host.resize(mark);
  }
  self->connectInternal(env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(host.data()),
                                                        int32_t(host.size())),
                        port_);
}

String* Socket_internalGetSecurityErrorMessage(SocketObject* self, String* host_, int32_t port_, MethodEnv*) {
  return self->securityErrorMessage(host_, port_);
}

bool Socket_didFailureOccur(SocketObject* self, MethodEnv*) { return self->didFailureOccur(); }
bool Socket_wasCalledByAppContent(SocketObject* self, String* version_, MethodEnv*) {
  return self->wasCalledByAppContent(version_);
}
void Socket_internalOnError(SocketObject* self, MethodEnv*) { self->onIOError(); }

void Socket_flush(SocketObject* self, MethodEnv*) { self->flush(); }
bool Socket_get_connected(SocketObject* self, MethodEnv*) { return self->connected(); }
uint32_t Socket_get_bytesAvailable(SocketObject* self, MethodEnv*) { return self->bytesAvailable(); }
uint32_t Socket_get_bytesPending(SocketObject* self, MethodEnv*) { return self->bytesPending(); }

String* Socket_get_endian(SocketObject* self, MethodEnv* env) {
  return env->core()->internLatin1Chars(self->endian == kLittleEndian ? "littleEndian" : "bigEndian");
}
void Socket_set_endian(SocketObject* self, String* type_, MethodEnv* env) {
  if (!type_) socketNull(env, "endian");
  const std::string t = textOf(type_);
  if (t == "bigEndian") {
    self->setEndian(kBigEndian);
  } else if (t == "littleEndian") {
    self->setEndian(kLittleEndian);
  } else {
    socketTop(env)->throwPlayerError(ErrorId::ParameterNotAccepted, {env->core()->internLatin1Chars("type")});
  }
}
uint32_t Socket_get_objectEncoding(SocketObject* self, MethodEnv*) { return self->objectEncoding; }
void Socket_set_objectEncoding(SocketObject* self, uint32_t version_, MethodEnv* env) {
  if (version_ != 0 && version_ != 3)
    socketTop(env)->throwPlayerError(ErrorId::ParameterNotAccepted,
                                     {env->core()->internLatin1Chars("objectEncoding")});
  self->setObjectEncoding(version_);
}
bool Socket_get_tcpNoDelay(SocketObject* self, MethodEnv*) { return !self->keepNagle; }
void Socket_set_tcpNoDelay(SocketObject* self, bool value_, MethodEnv*) { self->keepNagle = !value_; }
String* Socket_get_localAddress(SocketObject* self, MethodEnv*) { return self->addressText(true); }
int32_t Socket_get_localPort(SocketObject* self, MethodEnv*) { return self->addressPort(true); }
String* Socket_get_remoteAddress(SocketObject* self, MethodEnv*) { return self->addressText(false); }
int32_t Socket_get_remotePort(SocketObject* self, MethodEnv*) { return self->addressPort(false); }

void Socket_readBytes(SocketObject* self, ByteArrayObject* bytes_, uint32_t offset_, uint32_t length_,
                      MethodEnv* env) {
  DataReader& reader = self->reader();
  if (!bytes_) socketNull(env, "bytes");
  reader.readBytes(bytes_->core(), offset_, length_);
}
void Socket_writeBytes(SocketObject* self, ByteArrayObject* bytes_, uint32_t offset_, uint32_t length_,
                       MethodEnv* env) {
  DataWriter& writer = self->writer();
  if (!bytes_) socketNull(env, "bytes");
  writer.writeBytes(bytes_->core(), offset_, length_);
}
void Socket_writeBoolean(SocketObject* self, bool value_, MethodEnv*) { self->writer().writeBoolean(value_); }
void Socket_writeByte(SocketObject* self, int32_t value_, MethodEnv*) { self->writer().writeByte(value_); }
void Socket_writeShort(SocketObject* self, int32_t value_, MethodEnv*) { self->writer().writeShort(value_); }
void Socket_writeInt(SocketObject* self, int32_t value_, MethodEnv*) { self->writer().writeInt(uint32_t(value_)); }
void Socket_writeUnsignedInt(SocketObject* self, uint32_t value_, MethodEnv*) { self->writer().writeInt(value_); }
void Socket_writeFloat(SocketObject* self, double value_, MethodEnv*) { self->writer().writeFloat(value_); }
void Socket_writeDouble(SocketObject* self, double value_, MethodEnv*) { self->writer().writeDouble(value_); }
void Socket_writeMultiByte(SocketObject* self, String* value_, String* charSet_, MethodEnv* env) {
  if (!value_) socketNull(env, "value");
  if (!charSet_) socketNull(env, "charSet");
  self->writer().writeMultiByte(value_, charSet_);
}
void Socket_writeUTF(SocketObject* self, String* value_, MethodEnv* env) {
  if (!value_) socketNull(env, "value");
  self->writer().writeUTF(value_);
}
void Socket_writeUTFBytes(SocketObject* self, String* value_, MethodEnv* env) {
  if (!value_) socketNull(env, "value");
  self->writer().writeUTFBytes(value_);
}
void Socket_writeObject(SocketObject* self, ScriptValue object_, MethodEnv*) {
  DataWriter& writer = self->writer();
  AmfNesting nesting(self);
  writer.writeObject(object_);
}
ScriptValue Socket_readObject(SocketObject* self, MethodEnv*) {
  DataReader& reader = self->reader();
  AmfNesting nesting(self);
  return reader.readObject();
}
bool Socket_readBoolean(SocketObject* self, MethodEnv*) { return self->reader().readBoolean(); }
int32_t Socket_readByte(SocketObject* self, MethodEnv*) { return int8_t(self->reader().readUnsignedByte()); }
uint32_t Socket_readUnsignedByte(SocketObject* self, MethodEnv*) { return self->reader().readUnsignedByte(); }
int32_t Socket_readShort(SocketObject* self, MethodEnv*) { return int16_t(self->reader().readUnsignedShort()); }
uint32_t Socket_readUnsignedShort(SocketObject* self, MethodEnv*) { return self->reader().readUnsignedShort(); }
int32_t Socket_readInt(SocketObject* self, MethodEnv*) { return int32_t(self->reader().readInt()); }
uint32_t Socket_readUnsignedInt(SocketObject* self, MethodEnv*) { return self->reader().readInt(); }
double Socket_readFloat(SocketObject* self, MethodEnv*) { return self->reader().readFloat(); }
double Socket_readDouble(SocketObject* self, MethodEnv*) { return self->reader().readDouble(); }
String* Socket_readMultiByte(SocketObject* self, uint32_t length_, String* charSet_, MethodEnv* env) {
  if (!charSet_) socketNull(env, "charSet");
  return self->reader().readMultiByte(length_, charSet_);
}
String* Socket_readUTF(SocketObject* self, MethodEnv*) { return self->reader().readUTF(); }
String* Socket_readUTFBytes(SocketObject* self, uint32_t length_, MethodEnv*) {
  return self->reader().readUTFBytes(length_);
}

// ---- XMLSocket ----------------------------------------------------------------------------------

// public function XMLSocket(host:String = null, port:int = 0) {
//   super(); _rcvBuffer = new ByteArray(); _bytesInPacket = 0; _internalSocket = new Socket(host, port);
//   var owner:XMLSocket = this;
//   for each (var type:String in ["close", "connect", "ioError", "securityError", "socketData"])
//     _internalSocket.addEventListener(type, function relay(event:Event):void { ... });
// }
void XMLSocket_ctor(XMLSocket self, String* host_, int32_t port_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
  auto scope = XMLSocket_ctor_activation::make(env, self);
  self._rcvBuffer(ByteArrayClass::newByteArray(env->toplevel()));
  self._bytesInPacket(0);
  self._internalSocket(Socket::make(cx, host_, port_));
  Socket inner = self._internalSocket();
  FunctionObject* relay = scope.closure(env, kMethod_XMLSocket_closure_relay, self.raw());
  for (PoolString type : {"close"_str, "connect"_str, "ioError"_str, "securityError"_str, "socketData"_str})
    inner.addEventListener(cx.str(type), relay);
}

// The one listener of the inner socket: its data is scanned, every other event reflected.
// function relay(event:Event):void {
//   if (event.type == "socketData") owner.scanAndSendEvent(ProgressEvent(event)); else owner.reflectEvent(event);
// }
void XMLSocket_closure_relay(ScriptValue, XMLSocket_ctor_activation scope, Event event_, MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* event = event_;
  if (textOf(cx.toStr(cx.get(event, "type"_name))) == "socketData") {
    scope.owner().scanAndSendEvent(ProgressEvent::cast(cx, cx.box(event)));
  } else {
    scope.owner().reflectEvent(event_);
  }
}

// public function connect(host:String, port:int):void { _internalSocket.connect(host, port); }
void XMLSocket_connect(XMLSocket self, String* host_, int32_t port_, MethodEnv*) {
  self._internalSocket().connect(host_, port_);
}

// public function send(object:*):void {
//   var text:String = object is XML ? object.toXMLString() : object.toString();
//   _internalSocket.writeUTFBytes(text); _internalSocket.writeByte(0); _internalSocket.flush();
// }
void XMLSocket_send(XMLSocket self, ScriptValue object_, MethodEnv* env) {
  AotBody cx(env);
  if (object_ == kNullObjectValue) throwError(env, ErrorId::NullObjectReference);
  if (object_ == kUndefinedValue) throwError(env, ErrorId::UndefinedTerm);
  const bool xml = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::XML))->isType(object_);
  String* text = cx.toStr(xml ? cx.call(object_, "toXMLString"_name) : cx.call(object_, "toString"_name));
  Socket inner = self._internalSocket();
  inner.writeUTFBytes(text);
  inner.writeByte(0);
  inner.flush();
}

// public function close():void { _internalSocket.close(); }
void XMLSocket_close(XMLSocket self, MethodEnv*) { self._internalSocket().close(); }

// public function get connected():Boolean { return _internalSocket.connected; }
bool XMLSocket_get_connected(XMLSocket self, MethodEnv*) { return self._internalSocket().connected(); }

// public function get timeout():int { return _internalSocket.timeout; }
int32_t XMLSocket_get_timeout(XMLSocket self, MethodEnv*) { return int32_t(self._internalSocket().timeout()); }

// public function set timeout(value:int):void { _internalSocket.timeout = value; }
void XMLSocket_set_timeout(XMLSocket self, int32_t value_, MethodEnv*) {
  self._internalSocket().timeout(uint32_t(value_));
}

// private function reflectEvent(event:Event):void { dispatchEvent(event); }
void XMLSocket_reflectEvent(XMLSocket self, Event event_, MethodEnv*) { self.dispatchEvent(event_); }

// private function scanAndSendEvent(event:ProgressEvent):void {
//   var saved:uint = _rcvBuffer.position;
//   if (_internalSocket.bytesAvailable != 0) _internalSocket.readBytes(_rcvBuffer, _rcvBuffer.position, 0);
//   _rcvBuffer.position = saved;
//   var end:uint = _bytesInPacket + _rcvBuffer.bytesAvailable, start:uint = 0;
//   for (var i:uint = _bytesInPacket; i < end; i++) {
//     _bytesInPacket++;
//     if (_rcvBuffer[i] == 0) {
//       _rcvBuffer.position = start;
//       dispatchEvent(new DataEvent("data", false, false, _rcvBuffer.readUTFBytes(_bytesInPacket)));
//       start += _bytesInPacket; _bytesInPacket = 0;
//     }
//   }
//   if (_bytesInPacket == 0) { _rcvBuffer.length = 0; _rcvBuffer.position = 0; }
//   else {
//     for (i = 0; i < _bytesInPacket; i++) _rcvBuffer[i] = _rcvBuffer[start + i];
//     _rcvBuffer.length = _bytesInPacket; _rcvBuffer.position = _bytesInPacket;
//   }
// }
void XMLSocket_scanAndSendEvent(XMLSocket self, ProgressEvent, MethodEnv* env) {
  AotBody cx(env);
  ByteArrayObject* buffer = self._rcvBuffer();
  Socket inner = self._internalSocket();
  ByteArrayCore& bytes = buffer->core();
  const uint32_t saved = bytes.position();
  if (inner.bytesAvailable() != 0) inner.readBytes(buffer, bytes.position(), 0);
  bytes.setPosition(saved);
  const uint32_t end = self._bytesInPacket() + bytes.available();
  uint32_t start = 0;
  for (uint32_t i = self._bytesInPacket(); i < end; ++i) {
    self._bytesInPacket(self._bytesInPacket() + 1);
    if (bytes.bytes()[i] == 0) {
      bytes.setPosition(start);
      String* text = bytes.readUTFBytes(self._bytesInPacket());
      self.dispatchEvent(DataEvent::make(cx, cx.str("data"_str), false, false, text));
      start += self._bytesInPacket();
      self._bytesInPacket(0);
    }
  }
  const uint32_t partial = self._bytesInPacket();
  if (partial == 0) {
    bytes.setLength(0);
    bytes.setPosition(0);
    return;
  }
  uint8_t* data = bytes.contents();
  for (uint32_t i = 0; i < partial; ++i) data[i] = data[start + i];
  bytes.setLength(partial);
  bytes.setPosition(partial);
}

}  // namespace qz::abc_apilib
