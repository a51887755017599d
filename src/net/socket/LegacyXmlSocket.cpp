/*
 * Implements the legacy XMLSocket class: messages ended by a zero byte over a stream socket.
 * connect records a deadline for the object and starts an access request; the verdict creates a
 * LegacyXmlSocketConnection, whose callbacks call the script's onConnect, onData and onClose. The
 * object's kind and native data tell whether it has a pending request, a socket or neither, and
 * must change together. The per-player XmlSocketRegistry holds the deadlines, and its tick reports
 * those that have passed. Script can run inside every callback, so state is updated before a
 * script call and objects are resolved afresh after it.
 */
#include "net/socket/LegacyXmlSocket.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory/base/PlatformSocket.h"
#include "memory/base/PlayerAsync.h"
#include "memory/base/TextEncoding.h"
#include "memory/heap/FixedMalloc.h"
#include "net/socket/SocketObject.h"
#include "player/legacy/LegacyHeap.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/IpAddress.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"

namespace qz::net {

namespace lg = legacy;

namespace {

constexpr int32_t kXmlSocketClass = 400;
// Method indexes that xmlSocketNatives receives. kConstruct has no case there, so constructing an
// XMLSocket does no native work.
constexpr uint32_t kConnect = 0, kSend = 1, kClose = 2, kConstruct = 100;
constexpr uint8_t kKindSocket = 1;
constexpr uint8_t kKindPending = 40;
constexpr int32_t kDefaultWaitMs = 20000, kShortestWaitMs = 250, kLongestWaitMs = 600000;

class LegacyXmlSocketConnection;

// The native data of an XMLSocket object while it has a request or a socket.
struct XmlSocketNative {
  // Owned by the script object. Either requestCancelled or socket is set, never both, in step with
  // the object's kind.
  std::shared_ptr<bool> requestCancelled;          ///< Kind 40: shared with the request's verdict.
  LegacyXmlSocketConnection* socket = nullptr;     ///< Kind 1; in the player's registry.
  SecurityContext* context = nullptr;
};

// One object with a connect in progress.
struct ConnectWaitRecord {
  // In the time of asyncClockMillis, not wall-clock time.
  int64_t deadline = 0;
  // Set once a failure has come in. The first failure is held back until the deadline, so a
  // refused connect and an unanswered one look alike to the script.
  bool reported = false;
  bool expired = false;
  std::shared_ptr<lg::LegacyTargetHandle> object;
};

// The player's records and its per-tick sweep. The player's asynchronous
// objects own it, so it goes when the player closes.
struct XmlSocketRegistry final : PlayerTickService, PlayerAsyncObject {
  // `player` is kept apart from the base because onCancel clears it to mark the registry as done.
  explicit XmlSocketRegistry(Player* owner) : PlayerAsyncObject(owner), player(owner) {}
  void serviceTick(Player& p) override { checkLegacyXmlSocketTimeouts(p); }
  std::vector<ConnectWaitRecord> records;
  lg::LegacyRuntime* runtime = nullptr;
  Player* player;

 protected:
  void onCancel() override {
    records.clear();
    runtime = nullptr;
    // The slot is emptied only if it still holds this registry, so a successor would stay
    // installed.
    if (player && player->tickService(TickService::XmlSockets) == this)
      player->setTickService(TickService::XmlSockets, nullptr);
    player = nullptr;
  }
};

// Null without a player or before installLegacyXmlSocketClass has run; callers then give up
// quietly.
XmlSocketRegistry* registryOf(Player* player) {
  return player ? dynamic_cast<XmlSocketRegistry*>(player->tickService(TickService::XmlSockets)) : nullptr;
}

void reportConnect(Player* player, lg::LegacyObject* object, bool success);
void detach(lg::LegacyObject* object);
void startRequest(lg::LegacyRuntime& rt, lg::LegacyObject* object, const std::string& host, int32_t port,
                  int32_t connectMode, SecurityContext* context);

// The kind check guards the cast: an object of another kind holds native data of another type.
XmlSocketNative* nativeOf(lg::LegacyObject* object) {
  if (!object || (object->kind() != kKindSocket && object->kind() != kKindPending)) return nullptr;
  return static_cast<XmlSocketNative*>(object->nativeData());
}

// The socket of one connect; it calls into its object's script only while
// the object lives.
class LegacyXmlSocketConnection final : public PlatformSocket {
 public:
  LegacyXmlSocketConnection(Player* player, lg::LegacyRuntime* rt, std::shared_ptr<lg::LegacyTargetHandle> object,
                            std::string host, int32_t port, int32_t mode)
      : PlatformSocket(player), player_(player), runtime_(rt), object_(std::move(object)), host_(std::move(host)),
        port_(port), mode_(mode) {}

  // After this live() answers null, so nothing the socket still receives reaches script.
  void forgetObject() { object_.reset(); }

  // Ends the connect: either one more request by name or a report to the script. The retry makes
  // no report, so the object's record and its original deadline stay in force.
  void onConnectResult(int32_t failed, int32_t) override {
    lg::LegacyObject* o = live();
    if (!o) return;
    // A remembered address may be stale: one retry by name, under a
    // decision of its own, before any failure counts.
    if (failed != 0 && mode_ == SocketConnection::kModeRetryByName) {
      XmlSocketNative* native = nativeOf(o);
      // Read now because detach deletes the native data.
      SecurityContext* context = native ? native->context : nullptr;
      lg::LegacyRuntime& rt = *runtime_;
      // Copied because detach cancels this socket, and its members must not be relied on
      // afterwards.
      const std::string host = host_;
      const int32_t port = port_;
      lg::LegacyRuntime::ContextScope scope(rt, context);
      detach(o);  // cancels this socket; nothing of it is used below
      startRequest(rt, o, host, port, SocketConnection::kModeRetried, context);
      return;
    }
    reportConnect(player_, o, failed == 0);
  }
  // Cuts the stream at zero bytes, which need not match the reads. If "ab" arrives and then "c",
  // 0, "d", onData gets "abc" and "d" waits in message_. Two zeros in a row give an onData with
  // empty text. Bytes after the last zero are not delivered when the connection closes.
  void onReceive(int32_t kind, const uint8_t* data, uint32_t length) override {
    if (kind == kReceiveError) return;  // read errors are not reported
    for (uint32_t i = 0; i < length; ++i) {
      if (data[i] != 0) {
        message_.push_back(char(data[i]));
        continue;
      }
      const std::string text = decode(message_);
      // Emptied before the script call, so the next message starts clean whatever onData does.
      message_.clear();
      // Resolved for each message, since the onData before it may have closed this socket or
      // dropped the object.
      lg::LegacyObject* o = live();
      if (!o) return;
      lg::LegacyValue arg = runtime_->string(text);
      runtime_->callMethod(runtime_->fromObject(o), "onData", &arg, 1);
    }
  }
  void onClosed(int32_t) override {
    if (lg::LegacyObject* o = live()) runtime_->callMethod(runtime_->fromObject(o), "onClose", nullptr, 0);
  }

 protected:
  // Closed and cancelled: the registry deletes the socket soon, so its
  // object must not keep pointing at it.
  void onCancel() override {
    // Null when finalizeXmlSocket started the cancel, because forgetObject has already emptied
    // object_; the native data is then deleted there and not here.
    lg::LegacyObject* o = object_ ? object_->resolve(true) : nullptr;
    object_.reset();
    XmlSocketNative* native = nativeOf(o);
    // The object may have moved on to another socket, whose data must be left alone.
    if (!native || native->socket != this) return;
    // Cleared by hand because the regular finalizer would close and cancel this socket again.
    o->setKind(0);
    o->setNativeData(nullptr);
    o->setNativeDataFinalizer(nullptr);
    delete native;
  }

 private:
  // The gate before every script call: null once the object is gone or forgotten, or while the
  // player is closing.
  lg::LegacyObject* live() const {
    if (!object_ || !player_ || player_->isClosing()) return nullptr;
    return object_->resolve(true);
  }
  // UTF-16 when the message opens with a byte-order mark (from SWF 6 on),
  // else the system code page when the script asked for it, else UTF-8.
  std::string decode(const std::string& bytes) const {
    if (player_->effectiveSwfVersion() >= 6 && bytes.size() >= 2) {
      const auto b0 = uint8_t(bytes[0]), b1 = uint8_t(bytes[1]);
      if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) {
        std::u16string units;
        // Starts after the mark and takes two bytes per unit. FE FF 04 10 gives hi 04 and lo 10,
        // and so does FF FE 10 04: U+0410 both times. An odd last byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
          const auto hi = uint8_t(bytes[b0 == 0xFE ? i : i + 1]), lo = uint8_t(bytes[b0 == 0xFE ? i + 1 : i]);
          units.push_back(char16_t(hi << 8 | lo));
        }
        // Zero units never occur here: a zero byte ended the message.
        char* text = utf16ToUtf8(units.c_str(), ByteOrder::Native);
        std::string out = text ? text : "";
        runtimeFree(text);
        return out;
      }
    }
    // Below SWF 6 this setting is not looked at and the bytes are passed on as UTF-8.
    if (player_->effectiveSwfVersion() >= 6 && player_->useCodePage()) {
      char* text = codePageTextToUtf8(bytes.c_str(), player_->effectiveSwfVersion(), true);
      std::string out = text ? text : "";
      runtimeFree(text);
      return out;
    }
    return bytes;
  }

  Player* player_;
  lg::LegacyRuntime* runtime_;
  std::shared_ptr<lg::LegacyTargetHandle> object_;
  std::string host_;
  int32_t port_;
  int32_t mode_;         ///< The connect mode of the verdict.
  std::string message_;  ///< Bytes up to the next zero byte.
};

// Runs when the object dies and from detach. The object is not used, since it may be on its way
// out; everything needed is in `data`.
void finalizeXmlSocket(lg::LegacyObject*, void* data) {
  auto* native = static_cast<XmlSocketNative*>(data);
  if (!native) return;
  // The request cannot be withdrawn here, so the shared flag makes onRequestResult ignore its
  // verdict.
  if (native->requestCancelled) *native->requestCancelled = true;
  if (native->socket) {
    // Must precede close and cancel: both may call back into the socket, which would otherwise run
    // script or delete `native` while it is in use here.
    native->socket->forgetObject();
    native->socket->close();
    if (!native->socket->isCancelled()) native->socket->cancel();
  }
  delete native;
}

// Sets kind, data and finalizer together, as they must agree. Data already in place is not
// deleted; the caller has to take hold of it first.
void setNative(lg::LegacyObject* object, uint8_t kind, XmlSocketNative* native) {
  object->setKind(kind);
  object->setNativeData(native);
  object->setNativeDataFinalizer(native ? &finalizeXmlSocket : nullptr);
}

// Forgets the object's socket or request: the socket is cancelled, the
// registry deletes it later; a pending request loses its target.
void detach(lg::LegacyObject* object) {
  // Fetched first and cleared from the object before the clean-up, so the object already reads as
  // having nothing while its socket closes.
  XmlSocketNative* native = nativeOf(object);
  if (!native) return;
  setNative(object, 0, nullptr);
  finalizeXmlSocket(object, native);
}

// Passes a connect's result to onConnect, at most once per record. Success goes out at once and a
// first failure waits: a connect refused after 40 ms with the default wait reaches the script only
// after 20000 ms. Without a record for the object nothing is reported.
void reportConnect(Player* player, lg::LegacyObject* object, bool success) {
  XmlSocketRegistry* registry = registryOf(player);
  if (!registry) return;
  auto& records = registry->records;
  for (auto it = records.begin(); it != records.end(); ++it) {
    lg::LegacyObject* o = it->object ? it->object->resolve(true) : nullptr;
    if (!o) {
      // Erasing invalidates the iterator, so the search starts over. Each restart has one record
      // fewer, which bounds the recursion.
      records.erase(it);
      return reportConnect(player, object, success);
    }
    if (o != object) continue;
    // A failure that finds `reported` already set goes straight through: that is how the timeout
    // sweep gets its report out.
    if (!success && !it->reported) {
      it->reported = true;  // reported when the deadline passes
      return;
    }
    // Removed before the call, as onConnect may connect again and add a record to this same
    // vector.
    records.erase(it);
    if (!registry->runtime) return;
    lg::LegacyValue arg = lg::legacyBooleanWord(success);
    registry->runtime->callMethod(registry->runtime->fromObject(object), "onConnect", &arg, 1);
    return;
  }
}

// Receives the access verdict and swaps the pending request for a socket, or for a held-back
// failure when access was denied.
void onRequestResult(lg::LegacyRuntime& rt, const std::shared_ptr<lg::LegacyTargetHandle>& handle,
                     const std::shared_ptr<bool>& cancelled, NetworkRequest* request, bool allowed,
                     const std::string& host, int32_t port) {
  // Tested before anything else: a newer connect may have replaced this request, and the object's
  // native data then belongs to that one.
  if (*cancelled) return;
  lg::LegacyObject* object = handle->resolve(true);
  Player* player = rt.player();
  if (!object || !player) return;
  XmlSocketNative* pending = nativeOf(object);
  // Taken before `pending` is deleted; the socket's native data carries it on for a later retry.
  SecurityContext* context = pending ? pending->context : nullptr;
  lg::LegacyRuntime::ContextScope scope(rt, context);
  setNative(object, 0, nullptr);
  if (pending) {
    pending->requestCancelled.reset();
    delete pending;
  }
  if (!allowed) return reportConnect(player, object, false);
  auto* socket = new LegacyXmlSocketConnection(player, &rt, object->weakHandle(), host, port,
                                               SocketConnection::modeOfVerdict(request));
  auto* native = new XmlSocketNative{nullptr, socket, context};
  // Attached before connecting, so that a callback during the connect finds the object complete.
  setNative(object, kKindSocket, native);
  // Uses the address that the access check worked with when it is known, which spares a second
  // look-up that might give another answer.
  const bool started = request && request->addressKnown
                           ? socket->connectToAddress(request->address, host.c_str(), port, true)
                           : socket->connect(host.c_str(), port, true);
  // No report here: the object's record remains, so the sweep calls onConnect with false at the
  // deadline.
  if (!started) detach(object);
}

// Asks for access; the connecting itself happens in onRequestResult. A port below 1024 or a
// context with exact domains demands an exact domain match: port 843 does, while port 5000
// otherwise allows the legacy fallback.
void startRequest(lg::LegacyRuntime& rt, lg::LegacyObject* object, const std::string& host, int32_t port,
                  int32_t connectMode, SecurityContext* context) {
  Player* player = rt.player();
  if (!player) return;
  // 1. A request still pending loses its target.
  if (object->kind() == kKindPending) detach(object);
  // 2.
  std::string hostText = host;
  // A host that is a numeric address, with or without brackets, goes into the URL in canonical
  // form, so different spellings of one address are checked alike. `target` and the connect keep
  // the host as given.
  IpAddress ip;
  if (ip.parse(host.c_str(), IpAddress::Brackets::Forbidden) || ip.parse(host.c_str(), IpAddress::Brackets::Required)) {
    const PryleString canonical = ip.toString();
    if (canonical.text()) hostText = canonical.text();
  }
  const std::string url = "xmlsocket://" + hostText + ":" + std::to_string(port);
  const std::string target = host + ":" + std::to_string(port);
  const std::string requesterUrl = context ? context->url() : std::string();
  // 3.
  const DomainMatch match =
      (context && context->usesExactDomain()) || port < 1024 ? DomainMatch::Exact : DomainMatch::ExactWithLegacyFallback;
  // 4. The settings may keep sockets to all but a few hosts.
  if (socketsRefusedTo(player, host)) return reportConnect(player, object, false);
  // Shared by the object's native data and the request's callback, so it outlives whichever goes
  // first.
  auto cancelled = std::make_shared<bool>(false);
  // A weak handle: the request does not keep the script object alive.
  std::shared_ptr<lg::LegacyTargetHandle> handle = object->weakHandle();
  lg::LegacyRuntime* runtime = &rt;
  auto* request = new NetworkRequest(
      &player->networkChecks(), context,
      [runtime, handle, cancelled, host, port](NetworkRequest* r, bool allowed) {
        onRequestResult(*runtime, handle, cancelled, r, allowed, host, port);
      },
      requesterUrl.c_str(), url.c_str(), requesterUrl.c_str(), target.c_str(), NetworkRequest::packFlags(match, true, false));
  SocketConnection::markConnectMode(request, connectMode);
  // 5.
  setNative(object, kKindPending, new XmlSocketNative{cancelled, nullptr, context});
  // Comes after the pending data is attached, because onRequestResult reads the context from it.
  NetworkRequest::checkUrlAccess(request);
}

// A true result means only that an attempt is under way; its outcome comes through onConnect.
// False means no attempt was started, and onConnect is not to be expected from this call.
lg::LegacyValue connectNative(lg::LegacyNativeCall* call, lg::LegacyObject* object) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  // 1.
  if (call->argc != 2 || !player) return lg::kLegacyFalse;
  // Done before the port and host checks, so even a connect that is then refused ends the old
  // connection.
  if (object->kind() == kKindSocket) detach(object);
  // 2.
  const int32_t port = rt.toInt(call->args[1]);
  if (port >= 65536) return lg::kLegacyFalse;
  // 3.
  if (object->kind() != 0 && object->kind() != kKindPending) return lg::kLegacyFalse;
  std::string host = rt.toText(call->args[0]);
  // Also supplies the default host: empty text, "null" or "undefined" stands for the domain the
  // calling content came from.
  SecurityContext* context = rt.currentContext();
  // 4.
  if (host.empty() || host == "null" || host == "undefined")
    host = domainOfUrl(context ? context->url() : std::string(), true);
  // 5.
  if (player->checkNavigation("http://" + host, context, 0, false) != 1) return lg::kLegacyFalse;
  // 6.
  XmlSocketRegistry* registry = registryOf(player);
  if (!registry) return lg::kLegacyFalse;
  // One record per object: connecting again while one waits keeps the first deadline and does not
  // read `timeout` again.
  bool waiting = false;
  for (const ConnectWaitRecord& r : registry->records)
    waiting = waiting || (r.object && r.object->resolve(true) == object);
  if (!waiting) {
    int32_t waitMs = kDefaultWaitMs;
    // The script's own `timeout` property, in milliseconds, replaces the default after clamping:
    // 100 becomes 250, 5000 stays, and 700000 becomes 600000.
    lg::LegacyValue timeout = lg::kLegacyUndefined;
    if (rt.getMemberByCString(object, "timeout", &timeout) && timeout != lg::kLegacyUndefined)
      waitMs = std::clamp(rt.toInt(timeout), kShortestWaitMs, kLongestWaitMs);
    // Added before startRequest, which can report a refusal before it returns and needs the record
    // to do so.
    registry->records.push_back({int64_t(player->asyncClockMillis()) + waitMs, false, false, object->weakHandle()});
  }
  // 7.
  startRequest(rt, object, host, port, 0, context);
  return lg::kLegacyTrue;
}

// Sends all arguments as one message: send("a", "b") puts out 'a', 'b' and a single zero byte,
// which arrives as "ab".
void sendNative(lg::LegacyNativeCall* call, lg::LegacyObject* object) {
  XmlSocketNative* native = nativeOf(object);
  if (!native || !native->socket || object->kind() != kKindSocket) return;
  LegacyXmlSocketConnection* socket = native->socket;
  const int32_t state = socket->state();
  // Output is also accepted while the address is being connected to; it goes into the queue.
  if (state != SocketBase::kConnectingToAddress && state != SocketBase::kConnected) return;
  Player* player = call->runtime->player();
  const bool codePage = player && player->effectiveSwfVersion() >= 6 && player->useCodePage();
  for (int32_t i = 0; i < call->argc; ++i) {
    std::string text = call->runtime->toText(call->args[i]);
    if (codePage) {
      char* bytes = systemEncodingCopy(text.c_str(), NativeCodePage::WindowsLatin1);
      if (!bytes) break;
      text = bytes;
      runtimeFree(bytes);
    }
    socket->queueOutput(text.data(), uint32_t(text.size()));
  }
  // Ends the message, just as onReceive expects from the other side. With no arguments this byte
  // is the whole message.
  const uint8_t zero = 0;
  socket->queueOutput(&zero, 1);
  socket->flushSendQueue();
}

// Entry point for all natives of the class, told apart by index. A `this` that is not an object is
// ignored.
void xmlSocketNatives(lg::LegacyNativeCall* call) {
  lg::LegacyObject* object = call->runtime->objectOfValue(call->thisValue);
  if (!object) return;
  switch (call->index) {
    case kConnect:
      call->result = connectNative(call, object);
      break;
    case kSend:
      sendNative(call, object);
      break;
    case kClose:
      if (XmlSocketNative* native = nativeOf(object); native && native->socket) {
        // Has to come before detach, which closes the socket itself.
        native->socket->setState(SocketBase::kClosed, 1);  // silent: no onClose
        detach(object);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// Answers 0 while the object has no socket, which includes the time its request is pending.
uint32_t legacyXmlSocketSequence(lg::LegacyObject* object) {
  XmlSocketNative* native = nativeOf(object);
  return native && native->socket ? native->socket->sequence() : 0;
}

// Runs on every tick: drops the records of dead objects and reports failure for those past their
// deadline.
void checkLegacyXmlSocketTimeouts(Player& player) {
  XmlSocketRegistry* registry = registryOf(&player);
  if (!registry) return;
  const int64_t now = player.asyncClockMillis();
  auto& records = registry->records;
  // Goes by index because the body erases records and runs script that may add some. `i` moves on
  // only when the record at it stays.
  for (size_t i = 0; i < records.size();) {
    lg::LegacyObject* object = records[i].object ? records[i].object->resolve(true) : nullptr;
    if (!object) {
      records.erase(records.begin() + ptrdiff_t(i));
      continue;
    }
    // Strictly later: a deadline of 20000 is still open at 20000 and has passed at 20001.
    if (records[i].deadline < now) {
      // Must be set before reportConnect, which would otherwise merely hold the failure back and
      // leave the record in place.
      records[i].reported = records[i].expired = true;
      // Comes before the report, since onConnect may start a new connect that a later detach would
      // cancel.
      detach(object);
      reportConnect(&player, object, false);
      continue;  // the report removed the record
    }
    ++i;
  }
}

// Can run more than once for a player: the registry is kept and only its runtime is replaced.
void installLegacyXmlSocketClass(lg::LegacyRuntime& rt) {
  static std::once_flag once;
  // The dispatcher is registered once per process, however many players and runtimes install the
  // class.
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(kXmlSocketClass, &xmlSocketNatives); });
  Player* player = rt.player();
  if (player && !player->isClosing()) {
    XmlSocketRegistry* registry = registryOf(player);
    if (!registry) {
      registry = new XmlSocketRegistry(player);  // the asynchronous-object registry owns it
      player->setTickService(TickService::XmlSockets, registry);
    }
    // Later onConnect calls go through this runtime, the latest one installed.
    registry->runtime = &rt;
  }
  lg::LegacyValue cls = lg::kLegacyUndefined;
  lg::LegacyObject* proto = lg::makeLegacyNativeClass(rt, "XMLSocket", kXmlSocketClass, kConstruct,
                                                      {{"connect", kConnect}, {"send", kSend}, {"close", kClose}}, &cls);
  // Without a prototype there is no class to publish.
  if (!proto) return;
  rt.global()->setMemberByCString("XMLSocket", cls, lg::LegacyAttribute::kDontEnum);
}

}  // namespace qz::net
