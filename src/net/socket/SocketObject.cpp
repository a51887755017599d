#include "net/socket/SocketObject.h"

#include <algorithm>
#include <strings.h>

#include <cstring>

#include "apilib/Socket.h"
#include "apilib/Timer.h"
#include "display/events/NativeClass.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/IpAddress.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SandboxKinds.h"
#include "security/SecurityContext.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::net {

namespace {

constexpr int32_t kSocketErrorId = 2031;
constexpr int32_t kSandboxViolationId = 2048;

}  // namespace

bool socketsRefusedTo(Player* player, const std::string& host) {
  PlayerGlobals* globals = player ? player->globals() : nullptr;
  if (!globals || !globals->config.disableSockets) return false;
  for (const std::string& allowed : globals->config.enableSocketsTo)
    if (strcasecmp(allowed.c_str(), host.c_str()) == 0) return false;
  return true;
}

namespace {

String* utf8String(VmCore* core, const std::string& text) {
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

std::string utf8Of(String* s) {
  if (!s) return {};
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), size_t(copy.length()));
}

}  // namespace

// ---- SocketConnectionTransport ------------------------------------------------------------------

SocketConnectionTransport::SocketConnectionTransport(Player* player) : PlatformSocket(player) {}

SocketConnectionTransport::SocketConnectionTransport(Player* player, int acceptedDescriptor)
    : PlatformSocket(player, acceptedDescriptor) {}

SocketConnectionTransport::~SocketConnectionTransport() { delete connection_; }

void SocketConnectionTransport::onConnectResult(int32_t failed, int32_t) {
  if (connection_) connection_->onConnectResult(failed != 0);
}

void SocketConnectionTransport::onClosed(int32_t) {
  if (connection_) connection_->onPeerClosed();
}

void SocketConnectionTransport::onReceive(int32_t kind, const uint8_t* data, uint32_t length) {
  if (connection_) connection_->onReceive(kind == kReceiveError, data, length);
}

void SocketConnectionTransport::onSendProgress(uint32_t stillQueued, uint64_t totalSent) {
  if (connection_) connection_->onSendProgress(isCancelled() ? 0 : stillQueued, totalSent);
}

// ---- SocketConnection ---------------------------------------------------------------------------

SocketConnection::SocketConnection(SocketObject* owner, Player* player, SocketConnectionTransport* transport)
    : transport_(transport), player_(player), toplevel_(owner->toplevel()), owner_(owner->gc(), owner) {
  setEndian(owner->endian);
  setObjectEncoding(owner->objectEncoding);
  transport->connection_ = this;
}

SocketConnection* SocketConnection::create(SocketObject* owner, Player* player) {
  auto* transport = new SocketConnectionTransport(player);
  return new SocketConnection(owner, player, transport);
}

SocketConnection* SocketConnection::createConnected(SocketObject* owner, Player* player, int descriptor) {
  auto* transport = new SocketConnectionTransport(player, descriptor);
  return new SocketConnection(owner, player, transport);
}

SocketConnection::~SocketConnection() { release(); }

uint32_t SocketConnection::available() { return uint32_t(received_.size() - readPosition_); }

void SocketConnection::read(void* buffer, uint32_t count) {
  checkAvailable(count);
  if (count == 0) return;
  std::memcpy(buffer, received_.data() + readPosition_, count);
  readPosition_ += count;
  if (readPosition_ == received_.size()) {
    received_.clear();
    readPosition_ = 0;
  }
}

void SocketConnection::write(const void* buffer, uint32_t count) {
  if (transport_) transport_->queueOutput(buffer, count);
}

void SocketConnection::connect(const std::string& host, int32_t port, int32_t connectMode,
                               SecurityContext* requester) {
  if (!transport_ || transport_->isCancelled()) return;
  mode = connectMode;
  host_ = host;
  port_ = port;
  // 1. An address host takes its canonical text (IPv6 in brackets).
  std::string hostText = host;
  IpAddress ip;
  if (ip.parse(host.c_str(), IpAddress::Brackets::Forbidden) ||
      ip.parse(host.c_str(), IpAddress::Brackets::Required)) {
    const PryleString canonical = ip.toString();
    if (canonical.text()) hostText = canonical.text();
  }
  const std::string url = accessScheme + hostText + ":" + std::to_string(port);
  const std::string target = host + ":" + std::to_string(port);
  const std::string requesterUrl = requester ? requester->url() : std::string();
  // 2. The verdict finds the transport by its number: one that went
  // meanwhile is simply not found.
  // 3. The settings may keep sockets to all but a few hosts.
  if (socketsRefusedTo(player_, host)) {
    SocketObject* owner = owner_.get();
    failure = false;
    if (owner) {
      VmCore* vm = owner->core();
      // A secure socket names the access check's target URL.
      const std::string& named = std::strcmp(accessScheme, "xmlsocket://") == 0 ? target : url;
      owner->dispatchSecurityErrorEvent(kSandboxViolationId, utf8String(vm, requesterUrl), utf8String(vm, named));
      // A listener may have connected anew meanwhile.
      if (owner->connection() == this) owner->releaseConnection();
    }
    return;
  }
  const uint32_t sequence = transport_->sequence();
  auto* request = new NetworkRequest(
      &player_->networkChecks(), requester,
      [sequence](NetworkRequest* r, bool allowed) {
        auto* t = dynamic_cast<SocketConnectionTransport*>(PlayerAsyncRegistry::instance().find(sequence));
        if (t && !t->isCancelled() && t->connection()) t->connection()->onRequestResult(r, allowed);
      },
      requesterUrl.c_str(), url.c_str(), requesterUrl.c_str(), target.c_str(),
      NetworkRequest::packFlags(DomainMatch::Exact, true, false));
  markConnectMode(request, connectMode);
  NetworkRequest::checkUrlAccess(request);
}

void SocketConnection::markConnectMode(NetworkRequest* request, int32_t connectMode) {
  request->connectMode = connectMode;
  if (connectMode == kModeRetried) request->addressSource = 1;
}

int32_t SocketConnection::modeOfVerdict(const NetworkRequest* request) {
  return request && request->addressKnown ? request->connectMode : kModeByName;
}

void SocketConnection::onRequestResult(NetworkRequest* request, bool allowed) {
  if (!transport_ || transport_->isCancelled()) return;
  // 1. A refusal shows only when the script's time-out fires.
  if (!allowed) {
    failure = true;
    return;
  }
  SocketObject* owner = owner_.get();
  const bool keepNagle = owner ? owner->keepNagle : true;
  bool started;
  mode = modeOfVerdict(request);
  if (request && request->addressKnown) {
    started = transport_->connectToAddress(request->address, host_.c_str(), port_, keepNagle);
  } else {
    started = transport_->connect(host_.c_str(), port_, keepNagle);
  }
  if (!started && transport_ && !transport_->isCancelled() && owner) owner->onIOError();
}

void SocketConnection::onConnectResult(bool failed) {
  SocketObject* owner = owner_.get();
  if (!owner) return;
  if (failed && mode == kModeRetryByName) {
    const std::string host = host_;
    const int32_t port = port_;
    owner->startConnection(host, port, kModeRetried);
    return;
  }
  if (failed) {
    owner->onIOError();
    return;
  }
  if (gaveUp) {
    failure = true;
    owner->releaseConnection();
    return;
  }
  owner->onConnect();
}

void SocketConnection::onReceive(bool isError, const uint8_t* bytes, uint32_t count) {
  SocketObject* owner = owner_.get();
  if (!owner) return;
  if (isError) {
    owner->onIOError();
    return;
  }
  // Keep the buffer from growing without bound while the script reads.
  if (readPosition_ > 0 && readPosition_ >= received_.size() / 2) {
    received_.erase(received_.begin(), received_.begin() + ptrdiff_t(readPosition_));
    readPosition_ = 0;
  }
  received_.insert(received_.end(), bytes, bytes + count);
  owner->onData(count);
}

void SocketConnection::onPeerClosed() {
  if (SocketObject* owner = owner_.get()) owner->onClose();
}

void SocketConnection::onSendProgress(uint32_t stillQueued, uint64_t totalSent) {
  // A flush that moved nothing is no progress.
  if (totalSent == reportedSent_) return;
  reportedSent_ = totalSent;
  if (SocketObject* owner = owner_.get()) owner->onOutputProgress(stillQueued, totalSent);
}

void SocketConnection::release() {
  if (SocketObject* owner = owner_.get()) {
    owner->failure_ = failure;
    if (owner->connection_ == this) owner->connection_ = nullptr;
  }
  owner_.set(nullptr);
  SocketConnectionTransport* transport = transport_;
  transport_ = nullptr;
  if (transport) {
    transport->close();
    if (!transport->isCancelled()) transport->cancel();
  }
}

// ---- SocketClass, SocketObject ------------------------------------------------------------------

ClassClosure* SocketClass::create(DispatchTable* classTable) { return allocate<SocketClass>(classTable); }

SocketClass::SocketClass(DispatchTable* classTable) : ClassClosure(classTable, &SocketClass::createInstance) {
  createPrototypeObject();
}

ScriptObject* SocketClass::createInstance(ClassClosure* cls) { return events::createNativeInstance<SocketObject>(cls); }

SocketObject::SocketObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

// A connection keeps its object alive; one can be left only when the whole
// heap goes (player teardown): it must not reach back into this object later.
SocketObject::~SocketObject() { releaseConnection(); }

Player* SocketObject::player() const {
  PlayerVmCore* pc = playerTop()->playerCore();
  return pc ? pc->player() : nullptr;
}

PlayerToplevel* SocketObject::playerTop() const { return static_cast<PlayerToplevel*>(toplevel()); }

void SocketObject::throwNotOpen() { playerTop()->throwPlayerError(ErrorId::InvalidSocket); }

void SocketObject::connectInternal(String* host, int32_t port) {
  PlayerToplevel* top = playerTop();
  VmCore* vm = core();
  // 1. Whose connect this is.
  SecurityContext* caller = top->callerSecurityContext();
  if (!caller) caller = top->currentSecurityContext();
  context_ = caller;
  // 2. The old connection goes without a close event.
  releaseConnection();
  Player* p = player();
  const std::string swfUrl = caller ? caller->url() : std::string();
  // 3-4. The embedding's and the port's limits.
  if (p && p->allowNetworkingMode() == 2) {
    top->throwPlayerError(ErrorId::NetworkingNotAllowed,
                          {utf8String(vm, swfUrl), vm->internLatin1Chars("Socket.connect"),
                           vm->internLatin1Chars(allowNetworkingName(2))});
  }
  if (uint32_t(port) >= 65536u) top->throwPlayerError(ErrorId::InvalidSocketPort);
  // 5. No host: the caller's own domain.
  std::string hostText = utf8Of(host);
  if (hostText.empty()) hostText = domainOfUrl(swfUrl, true);
  host_ = hostText;
  // 6. Local content that reads files may not use the network.
  if (caller && caller->sandboxType() == kSandboxLocalWithFile) top->throwPlayerError(ErrorId::LocalSocketsRefused);
  // 7.
  startConnection(hostText, port, 0);
}

void SocketObject::startConnection(const std::string& host, int32_t port, int32_t mode) {
  releaseConnection();
  failure_ = false;
  Player* p = player();
  if (!p) return;
  connection_ = makeConnection(p);
  prepareConnection(connection_);
  connection_->connect(host, port, mode, context_);
}

SocketConnection* SocketObject::makeConnection(Player* player) { return SocketConnection::create(this, player); }

void SocketObject::adoptConnected(int descriptor) {
  releaseConnection();
  failure_ = false;
  Player* p = player();
  if (!p) return;
  connection_ = SocketConnection::createConnected(this, p, descriptor);
}

void SocketObject::releaseConnection() {
  if (SocketConnection* c = connection_) c->release();
  connection_ = nullptr;
}

void SocketObject::internalClose() {
  if (!connection_ || amfNesting > 0) throwNotOpen();
  SocketConnection* c = connection_;
  // Silent: no close event; an unfinished connect reports its failure.
  if (SocketConnectionTransport* t = c->transport()) t->setState(SocketBase::kClosed, 1);
  releaseConnection();
}

void SocketObject::flush() {
  if (!connection_) throwNotOpen();
  if (SocketConnectionTransport* t = connection_->transport()) t->flushSendQueue();
}

bool SocketObject::connected() const {
  return connection_ && connection_->transport() && connection_->transport()->state() == SocketBase::kConnected;
}

uint32_t SocketObject::bytesAvailable() { return reader().available(); }

uint32_t SocketObject::bytesPending() {
  if (!connection_) throwNotOpen();
  SocketConnectionTransport* t = connection_->transport();
  return !t || t->isCancelled() ? 0 : t->queuedBytes();
}

DataReader& SocketObject::reader() {
  if (!connection_) throwNotOpen();
  return *connection_;
}

DataWriter& SocketObject::writer() {
  if (!connection_) throwNotOpen();
  return *connection_;
}

bool SocketObject::didFailureOccur() {
  if (connection_) {
    connection_->gaveUp = true;
    return connection_->failure;
  }
  return failure_;
}

bool SocketObject::wasCalledByAppContent(String* version) {
  if (!context_) return false;
  const int32_t kind = context_->sandboxType();
  if (kind != kSandboxApplication) return false;
  const std::string v = utf8Of(version);
  if (v.empty()) return true;
  if (v == "zul2.0") {
    PlayerVmCore* pc = playerTop()->playerCore();
    return pc && pc->apiVersion() > 7;
  }
  return false;
}

void SocketObject::requireApplicationSandbox() {
  PlayerToplevel* top = playerTop();
  SecurityContext* caller = top->callerSecurityContext();
  if (!caller) caller = top->currentSecurityContext();
  const int32_t kind = caller ? caller->sandboxType() : -1;
  if (kind != kSandboxApplication && kind != kSandboxRuntime) top->throwPlayerError(ErrorId::OnlyApplicationSandbox);
}

String* SocketObject::addressText(bool local) {
  requireApplicationSandbox();
  if (!connection_ || !connection_->transport()) return nullptr;
  PryleString text;
  int family = 0;
  SocketConnectionTransport* t = connection_->transport();
  if (!(local ? t->localAddress(text, family) : t->remoteAddress(text, family))) return nullptr;
  return utf8String(core(), std::string(text.text() ? text.text() : ""));
}

int32_t SocketObject::addressPort(bool local) {
  requireApplicationSandbox();
  if (!connection_ || !connection_->transport()) return 0;
  return local ? connection_->transport()->localPort() : connection_->transport()->remotePort();
}

String* SocketObject::securityErrorMessage(String* host, int32_t port) {
  PlayerToplevel* top = playerTop();
  SecurityContext* caller = top->callerSecurityContext();
  if (!caller) caller = top->currentSecurityContext();
  VmCore* vm = core();
  String* args[2] = {utf8String(vm, caller ? caller->url() : std::string()),
                     utf8String(vm, utf8Of(host) + ":" + std::to_string(port))};
  PlayerVmCore* pc = top->playerCore();
  return pc ? pc->buildErrorMessage(kSandboxViolationId, args, 2) : args[1];
}

void SocketObject::setEndian(uint32_t value) {
  endian = value;
  if (connection_) connection_->setEndian(value);
}

void SocketObject::setObjectEncoding(uint32_t value) {
  objectEncoding = value;
  if (connection_) connection_->setObjectEncoding(value);
}

void SocketObject::stopTimeoutTimer() {
  abc_apilib::as::Timer timer = abc_apilib::as::Socket(this)._timeoutTimer();
  if (timer.raw()) timer.stop();
}

void SocketObject::onConnect() {
  stopTimeoutTimer();
  dispatchSimpleEvent(core()->internLatin1Chars("connect"), false, false);
}

void SocketObject::onData(uint32_t count) {
  dispatchProgressEvent(core()->internLatin1Chars("socketData"), false, false, count, 0);
}

void SocketObject::onClose() {
  dispatchSimpleEvent(core()->internLatin1Chars("close"), false, false);
  releaseConnection();
}

void SocketObject::onOutputProgress(uint32_t pending, uint64_t total) {
  Player* p = player();
  if (!p || p->effectiveSwfVersion() < 13) return;
  dispatchProgressEvent(core()->internLatin1Chars("outputProgress"), false, false, pending, total);
}

void SocketObject::onIOError() {
  stopTimeoutTimer();
  dispatchIOErrorEvent(core()->internLatin1Chars("ioError"), false, false, kSocketErrorId, utf8String(core(), host_));
  releaseConnection();
}

}  // namespace qz::net
