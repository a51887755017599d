/*
 * Lets a script listen on a TCP port and turns each accepted connection into a connected script
 * Socket. bind creates a listener and binds its descriptor, and listen starts a thread that does
 * nothing but poll, accept and post messages. Each message carries one descriptor to the player's
 * thread, where the listener passes it to the script object, which builds the Socket and
 * dispatches "connect". A descriptor has one owner at every step, and that owner closes it if the
 * next step cannot take it. bind must come before listen, and a closed object cannot be bound
 * again.
 */
#include "net/socket/ServerSocketObject.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "apilib/ServerSocket.h"
#include "apilib_block.h"
#include "apilib_classes.h"
#include "display/events/NativeClass.h"
#include "net/socket/SocketObject.h"
#include "platform/sockets/SocketLayer.h"
#include "player/Player.h"
#include "player/PlayerAsyncMessage.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SandboxKinds.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/TryFrame.h"

namespace qz::net {

namespace {

// Bounds how long the accept thread sleeps before it looks at its stop flags again: a stop is
// noticed after about 100 ms at the latest, even when no client connects.
constexpr int kAcceptPollMs = 100;

// Null becomes an empty string, which bind then treats like an empty address.
std::string listenerText(String* s) {
  if (!s) return {};
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), size_t(copy.length()));
}

// One accepted descriptor on its way to the player's thread; closed when
// its listener went before it was delivered.
class AcceptedConnectionMessage final : public PlayerAsyncMessage {
 public:
  explicit AcceptedConnectionMessage(int fd) : fd_(fd) {}
  void run(PlayerAsyncObject* target) override {
    const int fd = fd_;
    // Ownership leaves the message before the listener is called, so the destroy that follows
    // finds -1 and does not close a descriptor now in use elsewhere.
    fd_ = -1;
    static_cast<ServerSocketListener*>(target)->accepted(fd);
  }
  void destroy() override {
    // Still set only when run was never called; the connection is then dropped here.
    if (fd_ >= 0) ::close(fd_);
    delete this;
  }

 private:
  int fd_;
};

}  // namespace

// ---- ServerSocketListener -----------------------------------------------------------------------

ServerSocketListener::ServerSocketListener(Player* player, ServerSocketObject* owner)
    : SocketThreadObject(player, owner, kThreadId) {}

ServerSocketListener::~ServerSocketListener() { stopAndClose(); }

// On failure the descriptor may already be open and stays in fd_; the caller has to shut the
// listener down, as ServerSocketObject::bind does.
bool ServerSocketListener::bindTo(const void* address, uint32_t length, int family) {
  fd_ = platform::openSocketDescriptor(family, SOCK_STREAM, IPPROTO_TCP);
  if (fd_ < 0) return false;
  const int one = 1;
  // Keeps an IPv6 listener to IPv6 clients: bound to "::", it does not take IPv4 connections too,
  // and the same port stays free for an IPv4 listener.
  if (family == AF_INET6 && ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0) return false;
  return ::bind(fd_, static_cast<const sockaddr*>(address), length) == 0;
}

bool ServerSocketListener::startListening(int backlog) {
  // Listening before the thread starts: a connect right after listen() is never refused.
  if (fd_ < 0 || ::listen(fd_, backlog > 0 ? backlog : kDefaultBacklog) != 0) return false;
  // Must come before the thread starts. The thread sets idle to true as it ends, and a later false
  // from here could overwrite that and leave the listener marked busy for good.
  setIdle(false);
  if (!thread_.start(&ServerSocketListener::acceptMain, this, ThreadPriorityMode::Normal, "Server socket",
                     nullptr)) {
    // No thread is running that would set this at its end, so it is put back here.
    setIdle(true);
    return false;
  }
  return true;
}

void ServerSocketListener::acceptMain(void* self) {
  auto* l = static_cast<ServerSocketListener*>(self);
  while (!l->thread_.stopRequested() && !l->isCancelled()) {
    pollfd p{l->fd_, POLLIN, 0};
    // A timeout (0) and an error such as an interrupted call (-1) both lead back to the stop check
    // in the loop condition.
    if (::poll(&p, 1, kAcceptPollMs) <= 0) continue;
    // Close-on-exec is set in the same call, so a process started at that moment by another thread
    // cannot inherit the connection.
    const int fd = ::accept4(l->fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // tried again at once
    // The accept thread leaves the script object alone: the message's run hands over the
    // descriptor on the player's thread.
    Player::postAsyncMessage(l, new AcceptedConnectionMessage(fd), l->player_);
  }
  l->setIdle(true);  // last access: the registry may destroy the listener from here on
}

void ServerSocketListener::onCancel() {
  // While the listener is being shut down its owner is not told, as the owner may be the one that
  // started it or may be going away.
  if (shuttingDown_) return;
  if (ServerSocketObject* owner = owner_.get()) owner->onListenerClosed();
}

void ServerSocketListener::accepted(int fd) {
  ServerSocketObject* owner = owner_.get();
  // A message can arrive after the object has gone or the listener was cancelled; the client's
  // connection is then closed without the script hearing of it.
  if (!owner || isCancelled()) {
    ::close(fd);
    return;
  }
  owner->onAccepted(fd);
}

// ---- ServerSocketClass, ServerSocketObject --------------------------------------------------------

ClassClosure* ServerSocketClass::create(DispatchTable* classTable) { return allocate<ServerSocketClass>(classTable); }

ServerSocketClass::ServerSocketClass(DispatchTable* classTable)
    : ClassClosure(classTable, &ServerSocketClass::createInstance) {
  createPrototypeObject();
}

ScriptObject* ServerSocketClass::createInstance(ClassClosure* cls) {
  return events::createNativeInstance<ServerSocketObject>(cls);
}

ServerSocketObject::ServerSocketObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

// A listener keeps its object alive; one can be left only when the whole
// heap goes (player teardown): it must not reach back into this object later.
ServerSocketObject::~ServerSocketObject() {
  if (ServerSocketListener* l = listener_) {
    listener_ = nullptr;
    l->shutDown();
  }
}

Player* ServerSocketObject::player() const {
  PlayerVmCore* pc = static_cast<PlayerToplevel*>(toplevel())->playerCore();
  return pc ? pc->player() : nullptr;
}

void ServerSocketObject::checkCreation() {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  SecurityContext* caller = top->callerSecurityContext();
  // The calling code's context decides; the current one stands in only when there is no caller.
  if (!caller) caller = top->currentSecurityContext();
  // Kept for the object's lifetime: onAccepted makes its Sockets under this context, not under
  // whatever happens to run when a client arrives.
  creator_ = caller;
  if (!caller) top->throwPlayerError(ErrorId::NoSecurityContext);
  const int32_t kind = caller->sandboxType();
  if (kind != kSandboxApplication && kind != kSandboxRuntime) top->throwPlayerError(ErrorId::OnlyApplicationSandbox);
}

// The checks run in a fixed order, state, then port, then address, so with several bad arguments
// the script sees the first error of that order. An object that is bound or was closed is refused
// whatever the arguments are.
void ServerSocketObject::bind(int32_t port, String* address) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  // 1.
  if (bound_ || closed_ || listener_) top->throwPlayerError(ErrorId::InvalidSocket);
  // 65535 passes and 65536 throws the RangeError.
  if (port > 65535) top->throwPlayerError(BuiltinClass::RangeError, ErrorId::InvalidSocketPort);
  // 2. Numeric addresses only: no name is looked up.
  std::string text = listenerText(address);
  // Null and "" both mean every IPv4 interface.
  if (text.empty()) text = "0.0.0.0";
  addrinfo* list = nullptr;
  platform::resolveNumericHost(&list, text.c_str(), port, AI_NUMERICHOST, 0, SOCK_STREAM, IPPROTO_TCP);
  // A failed lookup shows as a list that is still null. A name such as "localhost" ends here,
  // since only numeric text is accepted.
  if (!list) top->throwPlayerError(ErrorId::InvalidParameter);
  Player* p = player();
  // 3.
  listener_ = new ServerSocketListener(p, this);
  // From now on an end the script did not ask for owes it a "close" event; close() cancels that
  // debt.
  closeEventPending_ = true;
  // The result is held in a local so that the address list is freed before anything can throw.
  const bool ok = listener_->bindTo(list->ai_addr, uint32_t(list->ai_addrlen), list->ai_family);
  ::freeaddrinfo(list);
  if (!ok) {
    // The failed listener is let go while bound_ and closed_ are still false, so the script may
    // call bind again, say with another port.
    listener_->shutDown();
    listener_ = nullptr;
    top->throwPlayerError(ErrorId::InvalidSocket);
  }
  bound_ = true;
}

bool ServerSocketObject::listen(int32_t backlog) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  if (!bound_ || !listener_) top->throwPlayerError(ErrorId::InvalidSocket);
  // Zero is allowed and selects the listener's default backlog; only negative values throw.
  if (backlog < 0) top->throwPlayerError(ErrorId::IndexOutOfBounds);
  const bool running = listener_->startListening(backlog);
  listening_ = true;
  return running;
}

void ServerSocketObject::close() {
  if (!listener_) static_cast<PlayerToplevel*>(toplevel())->throwPlayerError(ErrorId::InvalidSocket);
  // Cleared first, so a close the script asked for brings no "close" event. A second call throws,
  // because listener_ is null by then.
  closeEventPending_ = false;
  closeListener();
}

void ServerSocketObject::closeListener() {
  if (ServerSocketListener* l = listener_) {
    // Detached before the shutdown, so a call coming back through onListenerClosed finds no
    // listener to shut down twice.
    listener_ = nullptr;
    l->shutDown();
  }
  Player* p = player();
  if (closeEventPending_ && p && !p->isClosing()) {
    // Cleared before the dispatch, so the event is sent once even if a handler leads back here.
    closeEventPending_ = false;
    dispatchSimpleEvent(core()->internLatin1Chars("close"), false, false);
  }
  // Set after the handlers have run: during "close" a script still reads the old bound and
  // listening values, though the listener is already gone.
  listening_ = bound_ = false;
  closed_ = true;
}

void ServerSocketObject::onListenerClosed() { closeListener(); }

// Null before bind, after close, and when the descriptor's address cannot be read.
String* ServerSocketObject::localAddressText() {
  if (!listener_) return nullptr;
  std::string text;
  int32_t port = 0;
  int family = 0;
  if (!platform::socketLocalAddress(listener_->descriptor(), text, port, family)) return nullptr;
  return core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// Asks the descriptor instead of remembering bind's argument: after a bind to port 0 this gives
// the port the system picked. It is 0 without a listener.
int32_t ServerSocketObject::localPortNumber() {
  if (!listener_) return 0;
  std::string text;
  int32_t port = 0;
  int family = 0;
  (void)platform::socketLocalAddress(listener_->descriptor(), text, port, family);
  return port;
}

void ServerSocketObject::onAccepted(int fd) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  Player* p = player();
  if (!p) {
    ::close(fd);
    return;
  }
  // The new Socket is made under the code context that made this object.
  CurrentSecurityContextScope scope(p, creator_);
  // Tells the error handler who owns the descriptor: this function while false, the new Socket
  // once true.
  bool adopted = false;
  guardScript(
      core(), kTryFrameNative,
      [&] {
        ClassClosure* socketClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_Socket));
        // Slot 0 is the receiver and is not counted, so an argument count of 0 runs the Socket
        // constructor without arguments.
        ScriptValue argv[1] = {objectToValue(socketClass)};
        ScriptObject* made = valueObject(socketClass->construct(0, argv));
        auto* socket = static_cast<SocketObject*>(made);
        socket->adoptConnected(fd);
        // Set between adopting and dispatching, so an error thrown during "connect" does not count
        // as a failed hand-over.
        adopted = true;
        dispatchServerSocketConnectEvent(core()->internLatin1Chars("connect"), false, false, socket);
      },
      [&](ThrownValue*) {
        // Closing after adoption would pull the descriptor from under a live Socket, or hit an
        // unrelated one that has since been given the same number.
        if (!adopted) ::close(fd);
      });
}

}  // namespace qz::net

namespace qz::abc_apilib {

using namespace as;
using net::ServerSocketObject;

// public function ServerSocket() { super(); checkCreation(); }
void ServerSocket_ctor(ServerSocket self, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw());
  // Runs once the base part is constructed; when it throws, the script's constructor call fails
  // and yields no usable object.
  self.checkCreation();
}

void ServerSocket_checkCreation(ServerSocketObject* self, MethodEnv*) { self->checkCreation(); }

// Content made for applications older than SWF 31 does not see listening sockets.
bool ServerSocket_static_get_isSupported(net::ServerSocketClass*, MethodEnv* env) {
  // Version 30 gives false and 31 gives true; without a player the answer is false.
  Player* player = PlayerVmCore::playerOf(env);
  return player && player->effectiveSwfVersion() > 30;
}

// public function bind(localPort:int = 0, localAddress:String = "0.0.0.0"):void { internalBind(localPort, localAddress); }
void ServerSocket_bind(ServerSocket self, int32_t localPort_, String* localAddress_, MethodEnv*) {
  self.internalBind(localPort_, localAddress_);
}
// public function listen(backlog:int = 0):void { internalListen(backlog); }
void ServerSocket_listen(ServerSocket self, int32_t backlog_, MethodEnv*) { (void)self.internalListen(backlog_); }
// public function close():void { internalClose(); }
void ServerSocket_close(ServerSocket self, MethodEnv*) { self.internalClose(); }
bool ServerSocket_get_bound(ServerSocket self, MethodEnv*) { return self.internalBound(); }
bool ServerSocket_get_listening(ServerSocket self, MethodEnv*) { return self.internalListening(); }

void ServerSocket_internalBind(ServerSocketObject* self, int32_t localPort_, String* localAddress_, MethodEnv*) {
  self->bind(localPort_, localAddress_);
}
bool ServerSocket_internalListen(ServerSocketObject* self, int32_t backlog_, MethodEnv*) {
  return self->listen(backlog_);
}
void ServerSocket_internalClose(ServerSocketObject* self, MethodEnv*) { self->close(); }
bool ServerSocket_internalBound(ServerSocketObject* self, MethodEnv*) { return self->bound(); }
bool ServerSocket_internalListening(ServerSocketObject* self, MethodEnv*) { return self->listening(); }
String* ServerSocket_get_localAddress(ServerSocketObject* self, MethodEnv*) { return self->localAddressText(); }
int32_t ServerSocket_get_localPort(ServerSocketObject* self, MethodEnv*) { return self->localPortNumber(); }

}  // namespace qz::abc_apilib
