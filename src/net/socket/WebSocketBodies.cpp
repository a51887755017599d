// The compiled bodies and natives of zul.net:WebSocket: the client's
// connect and handshake, the server side's answer, and the frames both read
// and write, over a script Socket (a SecureSocket for wss://) held in the
// class's declared field.
#include <string>

#include "apilib/Event.h"
#include "apilib/IOErrorEvent.h"
#include "apilib/ProgressEvent.h"
#include "apilib/SecureSocket.h"
#include "apilib/Socket.h"
#include "apilib/WebSocket.h"
#include "apilib/WebSocketEvent.h"
#include "apilib_block.h"
#include "display/events/NativeClass.h"
#include "net/socket/SocketObject.h"
#include "net/socket/WebSocketObject.h"
#include "platform/security/Crypto.h"
#include "player/PlayerToplevel.h"
#include "security/UrlRecord.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/MethodEnv.h"

namespace qz::net {

ClassClosure* WebSocketClass::create(DispatchTable* classTable) { return allocate<WebSocketClass>(classTable); }

WebSocketClass::WebSocketClass(DispatchTable* classTable) : ClassClosure(classTable, &WebSocketClass::createInstance) {
  createPrototypeObject();
}

ScriptObject* WebSocketClass::createInstance(ClassClosure* cls) {
  return events::createNativeInstance<WebSocketObject>(cls);
}

WebSocketObject::WebSocketObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

WebSocketObject::~WebSocketObject() = default;

}  // namespace qz::net

namespace qz::abc_apilib {

using namespace as;
using net::SocketObject;
using net::WebSocketObject;

namespace {

constexpr int32_t kSocketErrorId = 2031;
constexpr int32_t kAlreadyConnectedId = 2082;
constexpr int32_t kForbiddenProtocolId = 2147;

PlayerToplevel* wsTop(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

std::string utf8Of(String* s) {
  if (!s) return {};
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), size_t(copy.length()));
}

String* utf8String(MethodEnv* env, const std::string& text) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The socket's native part; null before connect or _setupServer.
SocketObject* socketOf(WebSocketObject* self) {
  ScriptObject* socket = WebSocket(self)._socket().raw();
  return static_cast<SocketObject*>(socket);
}

bool socketOpen(WebSocketObject* self) {
  SocketObject* socket = socketOf(self);
  return socket && socket->connected();
}

// Writes bytes through the socket and flushes: IOError 2002 when it is not open.
void sendBytes(WebSocketObject* self, const std::string& bytes, MethodEnv* env) {
  SocketObject* socket = socketOf(self);
  if (!socket) wsTop(env)->throwPlayerError(ErrorId::InvalidSocket);
  socket->writer().write(bytes.data(), uint32_t(bytes.size()));
  socket->flush();
}

void sendFrame(WebSocketObject* self, uint8_t opcode, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> frame;
  frame.reserve(length + 14);
  uint8_t key[4];
  if (!self->isServer) (void)platform::secureRandomBytes(key, sizeof key);  // a zeroed key still masks validly
  net::ws::appendFrame(frame, opcode, payload, length, self->isServer ? nullptr : key);
  SocketObject* socket = socketOf(self);
  socket->writer().write(frame.data(), uint32_t(frame.size()));
  socket->flush();
}

// Whether the socket has a connection, connected or still connecting.
bool socketHeld(WebSocketObject* self) {
  SocketObject* socket = socketOf(self);
  return socket && socket->connection();
}

// Closes the socket silently, as the script's close does.
void closeSocket(WebSocketObject* self) {
  if (socketHeld(self)) WebSocket(self)._socket().close();
}

// Moves handshake bytes one at a time, so that what follows the blank line
// stays in the socket for the frames. False when the head grew too long.
bool readHead(WebSocketObject* self) {
  SocketObject* socket = socketOf(self);
  while (!net::ws::handshakeComplete(self->handshakeBuffer) && socket->bytesAvailable() > 0) {
    uint8_t byte;
    socket->reader().read(&byte, 1);
    self->handshakeBuffer.push_back(char(byte));
    if (self->handshakeBuffer.size() > net::ws::kMaxHandshakeBytes) return false;
  }
  return true;
}

void dispatchSimple(WebSocketObject* self, MethodEnv* env, const char* type) {
  self->dispatchSimpleEvent(env->core()->internLatin1Chars(type), false, false);
}

void dispatchIOError(WebSocketObject* self, MethodEnv* env, const std::string& text) {
  AotBody cx(env);
  WebSocket(self).dispatchEvent(IOErrorEvent::make(cx, cx.str("ioError"_str), false, false,
                                                   utf8String(env, text), kSocketErrorId));
}

// Ends the connection after a protocol fault: the fault's close code to the
// peer, the socket closed, then "ioError" with the reason and "close".
void failConnection(WebSocketObject* self, MethodEnv* env) {
  const net::ws::Fault fault = self->frames->fault();
  self->failed = true;
  if (socketOpen(self)) {
    std::vector<uint8_t> payload = net::ws::closePayload(fault.closeCode);
    payload.insert(payload.end(), fault.reason.begin(), fault.reason.end());
    sendFrame(self, net::ws::kOpClose, payload.data(), payload.size());
    closeSocket(self);
  }
  std::string where = self->isServer ? std::string() : self->url + " - ";
  dispatchIOError(self, env, where + "websocket protocol error: " + fault.reason);
  dispatchSimple(self, env, "close");
  if (fault.tooLong)
    wsTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidArgumentValue,
                                     {env->core()->internLatin1Chars("No support for > 4GB message size")});
}

// Every message and control frame the socket's bytes complete.
void processFrames(WebSocketObject* self, MethodEnv* env) {
  AotBody cx(env);
  net::ws::FrameReader* frames = self->frames.get();
  if (!frames || self->failed) return;
  SocketObject* socket = socketOf(self);
  if (const uint32_t count = socket->connected() ? socket->bytesAvailable() : 0) {
    std::vector<uint8_t> bytes(count);
    socket->reader().read(bytes.data(), count);
    frames->append(bytes.data(), bytes.size());
  }
  net::ws::Message message;
  while (!self->failed && self->frames && frames->next(message)) {
    switch (message.opcode) {
      case net::ws::kOpText:
      case net::ws::kOpBinary: {
        ByteArrayObject* data = ByteArrayClass::newByteArray(env->toplevel());
        if (!message.payload.empty()) data->core().write(message.payload.data(), uint32_t(message.payload.size()));
        data->core().setPosition(0);
        message.payload = {};
        WebSocket(self).dispatchEvent(
            WebSocketEvent::make(cx, cx.str("websocketData"_str), uint32_t(message.opcode), data));
        break;
      }
      case net::ws::kOpClose: {
        const std::vector<uint8_t>& p = message.payload;
        self->closeReason = p.size() >= 2 ? int32_t((p[0] << 8) | p[1]) : int32_t(net::ws::kCloseNoStatus);
        // A code other than the one this side sent: the peer started the close, so it is echoed.
        const bool peerStarted = self->closeReason != self->sentCloseCode;
        if (peerStarted && socketOpen(self)) sendFrame(self, net::ws::kOpClose, p.data(), p.size());
        self->frames.reset();
        closeSocket(self);
        if (peerStarted) dispatchSimple(self, env, "close");
        return;
      }
      case net::ws::kOpPing:
        if (socketOpen(self)) sendFrame(self, net::ws::kOpPong, message.payload.data(), message.payload.size());
        break;
      default:
        break;
    }
    frames = self->frames.get();
  }
  if (self->frames && frames->failed() && !self->failed) failConnection(self, env);
}

}  // namespace

// ---- compiled -------------------------------------------------------------------------------------

// public function WebSocket() { super(); }
void WebSocket_ctor(WebSocket self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
}

// public function startClient(socket:Socket, host:String, port:uint):void {
//   _socket = socket; var owner:WebSocket = this;
//   for each (var type:String in ["socketData", "close", "securityError", "certificateError", "ioError", "connect"])
//     socket.addEventListener(type, function clientListener(event:Event):void { ... });
//   socket.connect(host, port);
// }
void WebSocket_startClient(WebSocket self, Socket socket_, String* host_, uint32_t port_, MethodEnv* env) {
  AotBody cx(env);
  auto scope = WebSocket_startClient_activation::make(env, self);
  self._socket(socket_);
  FunctionObject* relay = scope.closure(env, kMethod_WebSocket_closure_clientListener, self.raw());
  for (PoolString type :
       {"socketData"_str, "close"_str, "securityError"_str, "certificateError"_str, "ioError"_str, "connect"_str})
    socket_.addEventListener(cx.str(type), relay);
  socket_.connect(host_, int32_t(port_));
}

// function clientListener(event:Event):void {
//   if (event.type == "socketData") owner.onClientData(ProgressEvent(event));
//   else if (event.type == "connect") owner.onClientConnect(event);
//   else owner.forwardEvent(event);
// }
void WebSocket_closure_clientListener(ScriptValue, WebSocket_startClient_activation scope, Event event_,
                                      MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* event = event_;
  const std::string type = utf8Of(cx.toStr(cx.get(event, "type"_name)));
  if (type == "socketData") {
    scope.owner().onClientData(ProgressEvent::cast(cx, cx.box(event)));
  } else if (type == "connect") {
    scope.owner().onClientConnect(event_);
  } else {
    scope.owner().forwardEvent(event_);
  }
}

// public function startServer(socket:Socket):void {
//   _setupServer(socket); var owner:WebSocket = this;
//   socket.addEventListener("socketData", function serverListener(event:Event):void { ... });
//   socket.addEventListener("close", serverListener);
// }
void WebSocket_startServer(WebSocket self, Socket socket_, MethodEnv* env) {
  AotBody cx(env);
  self._setupServer(socket_);
  auto scope = WebSocket_startServer_activation::make(env, self);
  FunctionObject* relay = scope.closure(env, kMethod_WebSocket_closure_serverListener, self.raw());
  socket_.addEventListener(cx.str("socketData"_str), relay);
  socket_.addEventListener(cx.str("close"_str), relay);
}

// function serverListener(event:Event):void {
//   if (event.type == "socketData") owner.onData(ProgressEvent(event)); else owner.forwardEvent(event);
// }
void WebSocket_closure_serverListener(ScriptValue, WebSocket_startServer_activation scope, Event event_,
                                      MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* event = event_;
  if (utf8Of(cx.toStr(cx.get(event, "type"_name))) == "socketData") {
    scope.owner().onData(ProgressEvent::cast(cx, cx.box(event)));
  } else {
    scope.owner().forwardEvent(event_);
  }
}

// public function forwardEvent(event:Event):void {
//   var copy:Event = event.clone();
//   dispatchEvent(copy);
//   if (copy.isDefaultPrevented()) event.preventDefault();
// }
void WebSocket_forwardEvent(WebSocket self, Event event_, MethodEnv* env) {
  AotBody cx(env);
  Event copy = event_.clone();
  self.dispatchEvent(copy);
  if (copy.isDefaultPrevented()) event_.preventDefault();
}

// ---- natives --------------------------------------------------------------------------------------

void WebSocket_connect(WebSocketObject* self, String* url_, ScriptObject* protocols_, MethodEnv* env) {
  AotBody cx(env);
  PlayerToplevel* top = wsTop(env);
  // 1. A url, and no socket yet.
  if (!url_) top->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars("url")});
  if (socketOf(self)) top->throwPlayerError(BuiltinClass::IllegalOperationError, kAlreadyConnectedId);
  // 2. The protocols, and a ws:// or wss:// URL.
  self->protocols.clear();
  if (protocols_) {
    const uint32_t n = protocols_->readLength();
    for (uint32_t i = 0; i < n; ++i) {
      ScriptValue v = protocols_->getByIndex(i);
      if (isNullValue(v) || isUndefinedValue(v)) continue;
      self->protocols.push_back(utf8Of(valueToString(env->core(), v)));
    }
  }
  const std::string url = utf8Of(url_);
  const bool secure = startsWithIgnoringCase(url, "wss://");
  if (!secure && !startsWithIgnoringCase(url, "ws://"))
    top->throwPlayerError(BuiltinClass::ArgumentError, kForbiddenProtocolId, {url_});
  // 3. The parts of the URL the handshake names.
  UrlRecord record(url.c_str());
  if (record.urlKind() != UrlKind::WebSocket || !record.hostPart.text() || !*record.hostPart.text())
    top->throwPlayerError(BuiltinClass::ArgumentError, kForbiddenProtocolId, {url_});
  self->url = url;
  self->host = record.hostPart.text();
  self->path = record.path.text() ? record.path.text() : "";
  if (self->path.empty()) self->path = "/";
  self->port = record.port;
  self->portText = record.port != record.explicitPort ? ":" + std::to_string(record.port) : std::string();
  // 4. A new socket (TLS for wss://), connected by startClient.
  Socket socket = secure ? Socket(SecureSocket::make(cx)) : Socket::make(cx, nullptr, 0);
  WebSocket(self)._socket(socket);
  std::string connectHost = self->host;
  if (connectHost.size() > 2 && connectHost.front() == '[' && connectHost.back() == ']')
    connectHost = connectHost.substr(1, connectHost.size() - 2);
  WebSocket(self).startClient(socket, utf8String(env, connectHost), uint32_t(self->port));
}

// The socket connected: the opening request with a fresh key.
void WebSocket_onClientConnect(WebSocketObject* self, events::EventObject*, MethodEnv* env) {
  uint8_t nonce[16];
  (void)platform::secureRandomBytes(nonce, sizeof nonce);
  const std::string key = net::ws::base64(nonce, sizeof nonce);
  self->expectedAccept = net::ws::acceptKey(key);
  self->handshakeBuffer.clear();
  sendBytes(self, net::ws::clientRequest(self->path, self->host, self->portText, key, self->protocols), env);
}

void WebSocket_onClientData(WebSocketObject* self, events::EventObject*, MethodEnv* env) {
  if (!socketOf(self) || self->handshakeFailed) return;
  if (!self->handshakeDone) {
    const bool fits = readHead(self);
    if (fits && !net::ws::handshakeComplete(self->handshakeBuffer)) return;
    const net::ws::ResponseCheck check =
        fits ? net::ws::checkServerResponse(self->handshakeBuffer, self->expectedAccept, self->protocols)
             : net::ws::ResponseCheck{};
    self->handshakeBuffer.clear();
    if (!check.ok) {
      // Reported once; the connection to a peer that is no WebSocket server is let go.
      self->handshakeFailed = true;
      closeSocket(self);
      dispatchIOError(self, env, self->url + " - websocket handshake failure");
      return;
    }
    self->protocol = check.protocol;
    self->hasProtocol = !check.protocol.empty();
    self->handshakeDone = true;
    self->frames = std::make_unique<net::ws::FrameReader>(net::ws::Role::Client);
    dispatchSimple(self, env, "connect");
  }
  processFrames(self, env);
}

void WebSocket__setupServer(WebSocketObject* self, SocketObject* socket_, MethodEnv* env) {
  if (!socket_) wsTop(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars("socket")});
  self->isServer = true;
  WebSocket(self)._socket(Socket(socket_));
}

void WebSocket_onData(WebSocketObject* self, events::EventObject*, MethodEnv* env) {
  if (!socketOf(self) || self->handshakeFailed) return;
  if (!self->handshakeDone) {
    const bool fits = readHead(self);
    if (fits && !net::ws::handshakeComplete(self->handshakeBuffer)) return;
    const net::ws::RequestCheck check =
        fits ? net::ws::checkClientRequest(self->handshakeBuffer) : net::ws::RequestCheck{};
    self->handshakeBuffer.clear();
    if (!check.ok) {
      self->handshakeFailed = true;
      closeSocket(self);
      dispatchSimple(self, env, "close");
      return;
    }
    self->handshakeDone = true;
    self->frames = std::make_unique<net::ws::FrameReader>(net::ws::Role::Server);
    sendBytes(self, net::ws::serverResponse(check.httpVersion, check.key,
                                            self->hasProtocol ? self->protocol : std::string()),
              env);
  }
  processFrames(self, env);
}

// A ByteArray from 0 to its length, or a String's UTF-8; a frame with FIN set.
void WebSocket_sendMessage(WebSocketObject* self, uint32_t format_, ScriptValue data_, MethodEnv* env) {
  PlayerToplevel* top = wsTop(env);
  std::string bytes;
  ScriptObject* object = isObjectValue(data_) ? valueObject(data_) : nullptr;
  if (auto* array = object ? dynamic_cast<ByteArrayObject*>(object) : nullptr) {
    bytes.assign(reinterpret_cast<const char*>(array->core().bytes()), array->core().length());
  } else if (isStringValue(data_)) {
    bytes = utf8Of(valueString(data_));
  } else {
    top->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidArgumentValue,
                          {env->core()->internLatin1Chars("data")});
  }
  // Nothing may go out before the handshake, nor on a connection that ended.
  if (!socketOpen(self) || !self->handshakeDone || self->failed) top->throwPlayerError(ErrorId::InvalidSocket);
  sendFrame(self, uint8_t(format_), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The socket closes when the peer's close frame answers.
void WebSocket_close(WebSocketObject* self, uint32_t code_, MethodEnv*) {
  if (!socketHeld(self)) return;
  if (!socketOpen(self) || !self->handshakeDone || self->failed) {
    closeSocket(self);
    return;
  }
  self->sentCloseCode = int32_t(code_ & 0xFFFF);
  const std::vector<uint8_t> payload = net::ws::closePayload(uint16_t(code_));
  sendFrame(self, net::ws::kOpClose, payload.data(), payload.size());
}

int32_t WebSocket_get_closeReason(WebSocketObject* self, MethodEnv*) { return self->closeReason; }

String* WebSocket_get_protocol(WebSocketObject* self, MethodEnv* env) {
  return self->hasProtocol ? utf8String(env, self->protocol) : nullptr;
}

void WebSocket_set_protocol(WebSocketObject* self, String* value_, MethodEnv* env) {
  if (self->handshakeDone)
    wsTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::FeatureNotAvailableNow);
  self->hasProtocol = value_ != nullptr;
  self->protocol = utf8Of(value_);
}

}  // namespace qz::abc_apilib
