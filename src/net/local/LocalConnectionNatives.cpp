// The legacy LocalConnection natives: names, send, close, domain, isPerUser,
// the constructor and finalizer, and the receiver's side of a message.
#include "net/local/LocalConnectionNatives.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "net/local/LocalConnectionManager.h"
#include "player/Player.h"
#include "player/legacy/LegacyAmfBridge.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SandboxPolicy.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "security/UrlRecord.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace qz::net {

namespace lg = legacy;

namespace {

// Compared with the player's networking mode in connect and send, which then return false before
// touching a manager. close makes no such test, so a name can still be given back.
constexpr int32_t kNoNetworking = 2;

// The native data of a LocalConnection object.
struct LocalConnectionNative {
  // Kept here because the finalizer receives only the object and this data, with no call to take
  // the player from.
  Player* player = nullptr;
  // Chooses which of the player's two managers connect, send, close and the finalizer go to.
  bool isPerUser = false;
  // Set once connect, send or close has got a manager, even if the operation then fails. From then
  // on setIsPerUser refuses to change the scope.
  bool used = false;
  // Set by a successful connect and not cleared by close. It only tells the finalizer that a
  // listener may exist; if close already removed it, removeListener finds nothing.
  bool connected = false;
};

// Declared early because nativeOf compares its address to recognise the object's data.
void finalizeLocalConnection(lg::LegacyObject* object, void* data);

// The cast from an untyped pointer relies on these tests: the kind, an extension of the object's
// own, and this file's finalizer, which construct installs together with the data. Null means the
// object was not built by construct.
LocalConnectionNative* nativeOf(lg::LegacyObject* o) {
  if (!o || o->kind() != kLegacyLocalConnectionKind || !o->hasOwnExtension()) return nullptr;
  if (o->extension().finalizer != &finalizeLocalConnection) return nullptr;
  return static_cast<LocalConnectionNative*>(o->nativeData());
}

bool equalsCaseless(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast to unsigned char is required: std::tolower is undefined for a negative char, which
    // a non-ASCII byte can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool beginsWithHttps(const std::string& url) {
  size_t i = 0;
  while (i < url.size() && std::isspace(static_cast<unsigned char>(url[i]))) ++i;
  // The subtraction cannot wrap, since i stops at size() at the latest. A URL with fewer than six
  // characters after the leading spaces answers false.
  return url.size() - i >= 6 && equalsCaseless(url.substr(i, 6), "https:");
}

// The text of a string argument; none for every other kind.
std::optional<std::string> stringArgument(lg::LegacyRuntime& rt, lg::LegacyValue v) {
  const uint32_t kind = lg::legacyValueKind(v);
  if (kind != lg::LegacyTag::kString && kind != lg::LegacyTag::kName) return std::nullopt;
  std::optional<std::string> text = rt.toCStringCopy(v);
  // A string that yields no copy becomes an empty one, so nullopt strictly means "not a string".
  // connect and send refuse both.
  return text ? text : std::optional<std::string>(std::string());
}

// Calls the member `name` of `self` when it is a function; answers whether one ran.
bool callHandler(lg::LegacyRuntime& rt, lg::LegacyObject* self, const char* name, const lg::LegacyValue* args,
                 int32_t argc, lg::LegacyValue* result) {
  // True means that a function ran, whatever it returned. On false, result is left untouched, so
  // checkSender can tell a missing handler from one that answered undefined.
  lg::LegacyValue f = lg::kLegacyUndefined;
  if (!rt.getMemberByCString(self, name, &f)) return false;
  lg::LegacyObject* fo = lg::legacyObjectOf(f);
  if (!fo || !fo->isCallable()) return false;
  const lg::LegacyValue r = rt.callFunction(f, rt.fromObject(self), args, argc);
  rt.requestActionFlush();
  if (result) *result = r;
  return true;
}

// Drops the fraction (3.9 gives 3, -3.9 gives -3) and clamps what does not fit (1e12 gives
// 2147483647). NaN and the infinities give 0. The tests come before the cast because converting an
// out-of-range double to int is undefined, and the number comes from another process.
int32_t truncateToInt(double d) {
  if (!std::isfinite(d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return int32_t(d);
}

// A name starting with '_' is shared by all domains and stays as it is. Otherwise the superdomain
// goes in front: "chat" under "example.com" becomes "example.com:chat". An empty result means the
// context has no domain, and connect refuses it.
std::string fullName(SecurityContext* context, const std::string& name) {
  if (!name.empty() && name[0] == '_') return name;
  const std::string domain = localConnectionDomain(context, false);
  return domain.empty() ? std::string() : domain + ":" + name;
}

// ---- the listener of one connected object ----

class LegacyListener final : public LocalConnectionListener {
 public:
  // Reads the sandbox kind at connect time and takes a weak handle, so the manager's list does not
  // keep the object alive.
  LegacyListener(Player* player, lg::LegacyObject* owner, std::string name)
      : player_(player),
        handle_(owner->weakHandle()),
        name_(std::move(name)),
        creation_(owner->owningContext()),
        kind_(owner->securityContext() ? owner->securityContext()->sandboxType() : LocalKind::kRemote) {}

  // Null once the object is gone. The manager's purgeListeners depends on that to find dead
  // listeners and free their names.
  const void* owner() const override { return handle_ ? handle_->resolve() : nullptr; }
  const std::string& name() const override { return name_; }
  int32_t sandboxKind() const override { return kind_; }
  void deliver(const uint8_t* bytes, int32_t length, LocalSecurityNotice* notice) override;

 private:
  bool checkSender(lg::LegacyRuntime& rt, lg::LegacyObject* self, const LocalConnectionEnvelope& envelope,
                   LocalSecurityNotice* notice, SecurityContext* receiver);
  Player* player_;
  std::shared_ptr<lg::LegacyTargetHandle> handle_;
  std::string name_;
  // The context the receiver's script runs in during deliver. The sender check is given the
  // object's securityContext() instead.
  SecurityContext* creation_;
  // Fixed for the listener's life, because the name is added and removed under this kind and both
  // calls must pass the same one.
  int32_t kind_;
};

// ---- one queued call ----

class LegacyMessage final : public LocalConnectionMessage {
 public:
  // Takes over the bytes already encoded for `version`. The sender is held weakly, so a waiting
  // call does not keep it alive; the manager may write the message long after send returned.
  LegacyMessage(Player* player, lg::LegacyObject* sender, int32_t version, std::vector<uint8_t> bytes)
      : player_(player),
        handle_(sender->weakHandle()),
        context_(sender->securityContext()),
        creation_(sender->owningContext()),
        version_(version),
        bytes_(std::move(bytes)) {}
  int32_t senderSwfVersion() const override { return context_ ? context_->swfVersion() : 0; }
  int32_t senderSandboxKind() const override { return context_ ? context_->sandboxType() : LocalKind::kRemote; }
  int32_t protocolVersion() const override { return version_; }
  const uint8_t* bytes() const override { return bytes_.data(); }
  int32_t length() const override { return int32_t(bytes_.size()); }

  // "onStatus" on the sender, when it still lives, with {level: "status" or "error"}.
  void reportStatus(bool ok) override {
    // The status arrives in a later frame step, when the sender may have been collected or the
    // player may be closing. Either way the report is dropped silently.
    lg::LegacyObject* sender = handle_ ? handle_->resolve() : nullptr;
    lg::LegacyRuntime* rt = player_ && !player_->isClosing() ? player_->legacyRuntime() : nullptr;
    if (!sender || !rt) return;
    // Holds the sender while its handler runs script, which could drop the last other reference to
    // it.
    lg::LegacyObjectRef keep(sender);
    CurrentSecurityContextScope scope(player_, creation_);
    lg::LegacyRuntime::ContextScope legacyScope(*rt, creation_);
    lg::LegacyRuntime::EntryScope entry(*rt);
    lg::LegacyObjectRef info(rt->newObject());
    rt->linkToGlobalClass(info.get(), "Object");
    info->setStringMember("level", ok ? "status" : "error");
    const lg::LegacyValue arg = rt->fromObject(info.get());
    (void)callHandler(*rt, sender, "onStatus", &arg, 1, nullptr);
  }

 private:
  Player* player_;
  std::shared_ptr<lg::LegacyTargetHandle> handle_;
  SecurityContext* context_;
  SecurityContext* creation_;
  // Passed to writeMessage as the expected version. If the name has meanwhile gone to a listener
  // of another version, the write is refused and the sender gets "error", as these bytes have the
  // wrong layout for it.
  int32_t version_;
  std::vector<uint8_t> bytes_;
};

// ---- the receiver's side ----

// 1. "localhost" senders are local.
// 2. The handler: the exact rule applies when either side uses exact
//    domains; a secure receiver asks "allowInsecureDomain" of an insecure
//    sender. Under the superdomain rule the domain is the superdomain.
// 3.-4. A handler's answer decides; for formats 8 and 9 the sandbox pairs
//    that never talk refuse whatever it said.
// 5. Without a handler, the sandbox kinds and, between remote sides, the
//    domains decide.
bool LegacyListener::checkSender(lg::LegacyRuntime& rt, lg::LegacyObject* self, const LocalConnectionEnvelope& e,
                                 LocalSecurityNotice* notice, SecurityContext* receiver) {
  const bool local = e.senderDomain == "localhost";
  // A receiver without a security context counts as using exact domains.
  const bool receiverExact = !receiver || receiver->usesExactDomain();
  const char* handler = "allowDomain";
  bool insecure = false;
  bool exactRule = false;
  std::string domain = e.senderDomain;
  if (e.exactDomains || receiverExact) {
    exactRule = true;
    const bool receiverSecure = receiver && beginsWithHttps(receiver->url());
    // An insecure sender is one without https talking to an https receiver. Local senders are
    // exempt when the receiver's version is 7 or lower.
    if (receiverSecure && !e.secure && !(receiver->swfVersion() <= 7 && local)) {
      // A receiver on the superdomain rule gets here only because the sender uses exact domains.
      // It is still asked through "allowDomain", but `insecure` is set, so without a handler the
      // sender can be refused below.
      handler = receiverExact ? "allowInsecureDomain" : "allowDomain";
      insecure = true;
    }
  } else if (e.format >= 7 && domain != "localhost") {
    // The scheme is added only so that domainOfUrl can parse a bare domain. The result is both
    // what the handler is shown and what the final comparison uses.
    domain = domainOfUrl("http://" + domain, false);
  }
  const int32_t receiverKind = kind_;
  int32_t senderKind = e.sandboxKind;
  lg::LegacyValue result = lg::kLegacyUndefined;
  const lg::LegacyValue arg = rt.string(domain);
  if (callHandler(rt, self, handler, &arg, 1, &result)) {
    // The handler is script and may have closed this connection, so both scopes are searched for
    // the listener. Using `this` here is possible because the manager puts off deleting the
    // listener it is delivering to.
    LocalConnectionManager* manager = LocalConnectionManager::managerFor(player_, false, false);
    LocalConnectionManager* perUser = LocalConnectionManager::managerFor(player_, true, false);
    const bool listed = (manager && manager->isListed(this)) || (perUser && perUser->isListed(this));
    // A closed connection, a dead owner or a false answer refuses the message, and the method is
    // not called.
    if (!listed || !owner() || !rt.toBoolean(result)) return false;
    // Formats 6 and 7 carry no sandbox kind, so there is no pair to test and the handler's yes is
    // final.
    if (e.format < 8) return true;
    if ((senderKind == LocalKind::kLocalWithFile && receiverKind == LocalKind::kLocalWithNetwork) ||
        (senderKind == LocalKind::kLocalWithNetwork && receiverKind == LocalKind::kLocalWithFile))
      return false;
    // The sender is the local side here: its file path comes from the envelope and the remote side
    // is the receiver's URL. The manager shows the notice after the delivery, outside the lock.
    if (senderKind == LocalKind::kLocalWithFile && receiverKind == LocalKind::kRemote) {
      *notice = LocalSecurityNotice{true, e.filePath, receiver ? receiver->url() : std::string(), false, e.swfVersion,
                                    receiver ? receiver->swfVersion() : 0};
      return false;
    }
    // The mirrored pair: the receiver is now the local side, so the paths and versions swap places
    // and localIsReceiver is true.
    if (senderKind == LocalKind::kRemote && receiverKind == LocalKind::kLocalWithFile) {
      *notice = LocalSecurityNotice{true, receiver ? receiver->url() : std::string(), e.senderDomain, true,
                                    receiver ? receiver->swfVersion() : 0, e.swfVersion};
      return false;
    }
    return true;
  }
  // Tested before `insecure`, so an older-format local sender is accepted even by a receiver on
  // https.
  if (e.format < 8 && local) return true;
  // The kind is not part of these formats, yet the parser may have set it from an "app#" domain.
  // Resetting it makes the sender go through the domain comparison.
  if (e.format < 8) senderKind = LocalKind::kRemote;
  if (insecure) return false;
  // Format 6 has no exact-domain flag, so its domain cannot be relied on to be exact, and an exact
  // comparison is refused outright.
  if (e.format == 6 && exactRule) return false;
  // A trusted local sender reaches a receiver of any kind; for the others the kinds must be equal.
  if (e.format >= 8 && senderKind == LocalKind::kLocalTrusted) return true;
  if (senderKind != receiverKind) return false;
  if (senderKind != LocalKind::kRemote) return true;
  // Both sides are compared in the same form. Under the superdomain rule a.example.com and
  // b.example.com may match; under the exact rule they do not.
  return equalsCaseless(localConnectionDomain(receiver, exactRule), domain);
}

// Called by the manager's step without the area lock, on a private copy of the message. The
// handlers run here may therefore connect, send or close.
void LegacyListener::deliver(const uint8_t* bytes, int32_t length, LocalSecurityNotice* notice) {
  lg::LegacyObject* self = handle_ ? handle_->resolve() : nullptr;
  lg::LegacyRuntime* rt = player_ && !player_->isClosing() ? player_->legacyRuntime() : nullptr;
  if (!self || !rt) return;
  // Keeps the receiver alive through both script calls, the sender check and the method itself.
  lg::LegacyObjectRef keep(self);
  // 1. The receiver's creation context for the whole delivery.
  CurrentSecurityContextScope scope(player_, creation_);
  lg::LegacyRuntime::ContextScope legacyScope(*rt, creation_);
  lg::LegacyRuntime::EntryScope entry(*rt);
  // 2. The header; a message of the wrong shape is dropped.
  lg::LegacyAmfHostAdapter host(*rt);
  std::unique_ptr<LegacyAmfCodec> codec(LegacyAmfCodec::fromBuffer(bytes, length, &host, 0));
  LocalConnectionEnvelope envelope;
  // Leaves the codec just behind the method name, where the arguments start. The loop below
  // depends on that position.
  if (!parseLocalConnectionEnvelope(*codec, &envelope)) return;
  // A peer writing the block directly may name the object's own members.
  if (isReservedLocalConnectionMethod(envelope.methodName) || envelope.methodName.empty()) return;
  // 3. The sender check.
  if (!checkSender(*rt, self, envelope, notice, self->securityContext())) return;
  // 4. The arguments, written last first, in call order, then the call.
  std::vector<lg::LegacyValue> args;
  while (codec->buffer().remaining() > 0) {
    LegacyAmfValue v;
    codec->transferMessageValue(v, false);
    // A value cut short by the end of the buffer is not added.
    if (codec->buffer().underflow()) break;
    args.push_back(host.fromAmf(v));
  }
  codec->clearReferences();
  // Turns the wire order round: f(a, b) arrives as b, a and is called with a, b.
  std::vector<lg::LegacyValue> ordered(args.rbegin(), args.rend());
  (void)callHandler(*rt, self, envelope.methodName.c_str(), ordered.data(), int32_t(ordered.size()), nullptr);
}

// ---- the natives ----

lg::LegacyValue connect(lg::LegacyNativeCall* call, lg::LegacyObject* self, LocalConnectionNative* data) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  // 1.-3. A non-empty name without ':', made full.
  if (!player || call->argc < 1 || player->allowNetworkingMode() == kNoNetworking) return lg::kLegacyFalse;
  const std::optional<std::string> name = stringArgument(rt, call->args[0]);
  // ':' separates domain and name in the block, so a caller may not choose its own domain part.
  if (!name || name->empty() || name->find(':') != std::string::npos) return lg::kLegacyFalse;
  const std::string full = fullName(self->securityContext(), *name);
  if (full.empty()) return lg::kLegacyFalse;
  // 4. Registered in the scope's block.
  LocalConnectionManager* manager = LocalConnectionManager::managerFor(player, data->isPerUser, true);
  if (!manager) return lg::kLegacyFalse;
  // Set before the registration is tried, so even a connect that fails on a taken name fixes the
  // scope.
  data->used = true;
  // Installed once per manager and then used for all its listeners. addListener calls it with the
  // area lock held, and a finalizer it triggers takes the same lock again, which works because the
  // lock is re-entrant.
  if (!manager->reclaim) {
    manager->reclaim = [player](int32_t attempt) {
      lg::LegacyRuntime* runtime = player->isClosing() ? nullptr : player->legacyRuntime();
      // The first attempt only reaps the player's collector; the second does a full collection.
      // The legacy runtime collects on both.
      if (attempt >= 2 && player->collector()) player->collector()->collect();
      else if (player->collector()) player->collector()->reap();
      if (runtime) runtime->collect();
    };
  }
  // addListener may run a collection through reclaim, and this reference keeps it from taking the
  // object being connected.
  lg::LegacyObjectRef keep(self);
  if (!manager->addListener(std::make_unique<LegacyListener>(player, self, full))) return lg::kLegacyFalse;
  // Also reached when the area lock could not be taken: addListener then answers true with nothing
  // registered.
  data->connected = true;
  return lg::kLegacyTrue;
}

lg::LegacyValue send(lg::LegacyNativeCall* call, lg::LegacyObject* self, LocalConnectionNative* data) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  // 1.-2. The two names and what the sender says of itself.
  if (!player || call->argc < 2 || player->allowNetworkingMode() == kNoNetworking) return lg::kLegacyFalse;
  const std::optional<std::string> connection = stringArgument(rt, call->args[0]);
  const std::optional<std::string> method = stringArgument(rt, call->args[1]);
  SecurityContext* context = self->securityContext();
  const std::string superdomain = localConnectionDomain(context, false);
  const std::string exactDomain = localConnectionDomain(context, true);
  // A missing context is given defaults here only to get past these lines. Its domain is empty, so
  // the test below returns before anything is encoded.
  const bool usesExact = !context || context->usesExactDomain();
  const bool secure = !context || beginsWithHttps(context->url());
  const int32_t senderKind = context ? context->sandboxType() : LocalKind::kRemote;
  // 3. Names a call may not use, and missing names.
  if (!connection || connection->empty() || !method || method->empty() || superdomain.empty()) return lg::kLegacyFalse;
  if (isReservedLocalConnectionMethod(*method)) return lg::kLegacyFalse;
  // 4.-5. The target and the version of its listener.
  const std::string target = connection->find(':') != std::string::npos || (*connection)[0] == '_'
                                 ? *connection
                                 : superdomain + ":" + *connection;
  LocalConnectionManager* manager = LocalConnectionManager::managerFor(player, data->isPerUser, true);
  if (!manager) return lg::kLegacyFalse;
  data->used = true;
  // Decides the layout. With no listener v is 0 and the message is still queued in the shortest
  // form; send answers true, and a failure shows up later as an "error" status.
  const int32_t v = manager->listenerVersion(target.c_str(), senderKind);
  // 6. The values of the layout for that version, the arguments last first.
  lg::LegacyAmfHostAdapter host(rt);
  LegacyAmfCodec codec(&host, 0);
  auto put = [&](LegacyAmfValue value) { codec.transferMessageValue(value, false); };
  put(LegacyAmfValue::ofString(target));
  // The parser recognises the layout by value types alone: v up to 1 gives format 6, 2 gives 7, 3
  // gives 8, and 4 or more gives 9. Order and types here must match parseLocalConnectionEnvelope.
  put(LegacyAmfValue::ofString(v > 1 ? exactDomain : superdomain));
  if (v >= 2) {
    put(LegacyAmfValue::ofBoolean(usesExact));
    put(LegacyAmfValue::ofBoolean(secure));
  }
  if (v >= 3) {
    put(LegacyAmfValue::ofNumber(senderKind));
    put(LegacyAmfValue::ofNumber(context ? context->swfVersion() : 0));
    // The context cannot be null here, since a null one would have given kRemote. The parser
    // expects this path exactly when the kind is kLocalWithFile.
    if (senderKind == LocalKind::kLocalWithFile) put(LegacyAmfValue::ofString(fileUrlToPath(context->url())));
  }
  // An extra number before the method name is what tells format 9 from format 8.
  if (v >= 4) put(LegacyAmfValue::ofNumber(0));
  put(LegacyAmfValue::ofString(*method));
  // Arguments 0 and 1 are the two names. With send("c", "m", a, b), argc is 4 and the loop writes
  // b, then a; deliver reverses them.
  for (int32_t i = call->argc - 1; i >= 2; --i) {
    LegacyAmfValue value = host.toAmf(call->args[i]);
    codec.transferMessageValue(value, false);
  }
  codec.clearReferences();
  // 7. Queued for the manager's step; a call larger than the region is refused.
  const int32_t length = codec.buffer().position();
  // Refused here because a message above the region's capacity could not be written at any later
  // step either.
  if (length > kLocalMessageCapacity) return lg::kLegacyFalse;
  std::vector<uint8_t> bytes(codec.buffer().data(), codec.buffer().data() + length);
  manager->enqueue(std::make_unique<LegacyMessage>(player, self, v, std::move(bytes)));
  return lg::kLegacyTrue;
}

lg::LegacyValue close(lg::LegacyNativeCall* call, lg::LegacyObject* self, LocalConnectionNative* data) {
  LocalConnectionManager* manager = LocalConnectionManager::managerFor(call->runtime->player(), data->isPerUser, true);
  if (!manager) return lg::kLegacyFalse;
  // False when the object has no listener, and also when the lock could not be taken to remove the
  // name; the listener is unlinked in that second case all the same.
  const bool removed = manager->removeListener(self);
  data->used = true;
  return lg::legacyBooleanWord(removed);
}

// The scope selects the manager, so changing it after use would make close and the finalizer
// search the wrong one and leave the name registered. Setting the current value again is accepted
// without a warning.
void setIsPerUser(lg::LegacyNativeCall* call, LocalConnectionNative* data) {
  if (call->argc < 1) return;
  const bool value = call->runtime->toBoolean(call->args[0]);
  if (value == data->isPerUser) return;
  if (data->used) {
    // Warning 102: the scope of a used object stays.
    if (Player* player = call->runtime->player()) (void)player->logSecurityMessage(3, 102, PolicyLog::No);
    return;
  }
  data->isPerUser = value;
}

void construct(lg::LegacyNativeCall* call) {
  lg::LegacyObject* self = lg::legacyObjectOf(call->thisValue);
  // Only a fresh, bare object under construction gets native data, so calling the constructor as a
  // plain function or on an object already in use changes nothing.
  if (!call->construct || !self || !self->isBareObject()) return;
  auto* data = new LocalConnectionNative;
  data->player = call->runtime->player();
  self->setKind(kLegacyLocalConnectionKind);
  self->setNativeData(data);
  // Hands the data to the object, whose finalizer deletes it, and doubles as the mark nativeOf
  // looks for.
  self->setNativeDataFinalizer(&finalizeLocalConnection);
}

void finalizeLocalConnection(lg::LegacyObject* object, void* raw) {
  auto* data = static_cast<LocalConnectionNative*>(raw);
  if (data->connected) {
    // Passes create as false: a dying object must not bring a manager into being.
    if (LocalConnectionManager* manager = LocalConnectionManager::managerFor(data->player, data->isPerUser, false)) {
      // purgeListeners needs the caller to hold the lock, so it is taken around both calls.
      // removeListener nests inside it: the depth goes 1, 2, 1 and then 0.
      if (manager->lock() != 0) {
        (void)manager->removeListener(object);
        // removeListener matches on owner(), which is null if the weak handle no longer resolves.
        // The purge catches the listener in that case, along with other dead ones.
        manager->purgeListeners();
        manager->unlock();
      }
    }
  }
  delete data;
}

}  // namespace

// Checked by send and again by deliver. Case is ignored, so "Close" is refused like "close".
bool isReservedLocalConnectionMethod(const std::string& name) {
  for (const char* reserved : {"connect", "send", "close", "domain", "allowDomain", "allowInsecureDomain", "onStatus"}) {
    if (equalsCaseless(name, reserved)) return true;
  }
  return false;
}

// The sandbox policy's own name comes first, then "localhost" for file URLs, then the URL's
// domain; `exact` affects only the last. A null context gives an empty string, which makes connect
// and send fail.
std::string localConnectionDomain(SecurityContext* context, bool exact) {
  if (!context) return {};
  if (SandboxPolicy* policy = context->sandboxPolicy()) {
    if (std::optional<std::string> name = policy->storageDomainName(context)) return *name;
  }
  if (context->urlRecord().urlKind() == UrlKind::File) return "localhost";
  return domainOfUrl(context->url(), exact);
}

// Tells the formats apart by the type of the next value, as the message has no version field. On
// false, `out` may be partly filled and must not be used.
bool parseLocalConnectionEnvelope(LegacyAmfCodec& codec, LocalConnectionEnvelope* out) {
  using Kind = LegacyAmfValue::Kind;
  // False at the end of the buffer and for a value cut short. The reset keeps an earlier value
  // from showing through.
  auto next = [&](LegacyAmfValue* v) {
    *v = LegacyAmfValue();
    if (codec.buffer().remaining() <= 0) return false;
    codec.transferMessageValue(*v, false);
    return !codec.buffer().underflow();
  };
  LegacyAmfValue v;
  // 1.-2. The target (not used further) and the sender's domain.
  if (!next(&v) || v.kind != Kind::String) return false;
  if (!next(&v) || v.kind != Kind::String) return false;
  out->senderDomain = v.text;
  // Format 6: the method name follows.
  if (!next(&v)) return false;
  // A string here is already the method name; the newer formats have a boolean in its place.
  if (v.kind == Kind::String) {
    out->format = 6;
    out->methodName = v.text;
  } else {
    if (v.kind != Kind::Boolean) return false;
    out->exactDomains = v.boolean;
    if (!next(&v) || v.kind != Kind::Boolean) return false;
    out->secure = v.boolean;
    if (!next(&v)) return false;
    // The same choice again: a string ends format 7, while a number is the sandbox kind of format
    // 8 or 9.
    if (v.kind == Kind::String) {
      out->format = 7;
      out->methodName = v.text;
    } else {
      if (v.kind != Kind::Number) return false;
      out->sandboxKind = truncateToInt(v.number);
      if (!next(&v) || v.kind != Kind::Number) return false;
      out->swfVersion = truncateToInt(v.number);
      if (out->sandboxKind == LocalKind::kLocalWithFile) {
        if (!next(&v) || v.kind != Kind::String) return false;
        out->filePath = v.text;
      }
      if (!next(&v)) return false;
      // A string ends format 8; a number is the extra field of format 9, with the name after it.
      if (v.kind == Kind::String) {
        out->format = 8;
        out->methodName = v.text;
      } else {
        if (v.kind != Kind::Number) return false;
        out->format = 9;
        out->extra = truncateToInt(v.number);
        if (!next(&v) || v.kind != Kind::String) return false;
        out->methodName = v.text;
      }
    }
  }
  // Overrides a kind sent in the message, and applies to all formats. A domain shorter than four
  // characters simply compares unequal.
  if (out->senderDomain.compare(0, 4, "app#") == 0) out->sandboxKind = LocalKind::kApplication;
  return true;
}

void localConnectionNatives(lg::LegacyNativeCall* call) {
  using namespace LocalConnectionIndex;
  // Handled before nativeOf, because an object under construction has no native data yet and would
  // be turned away.
  if (call->index == kConstruct) {
    construct(call);
    return;
  }
  lg::LegacyObject* self = lg::legacyObjectOf(call->thisValue);
  LocalConnectionNative* data = nativeOf(self);
  // A method borrowed by some other object ends here, with call->result left as it was.
  if (!data) return;
  lg::LegacyRuntime& rt = *call->runtime;
  switch (call->index) {
    case kConnect:
      call->result = connect(call, self, data);
      return;
    case kSend:
      call->result = send(call, self, data);
      return;
    case kClose:
      call->result = close(call, self, data);
      return;
    case kDomain: {
      SecurityContext* context = self->securityContext();
      // The script sees the exact domain or the superdomain according to its own rule, and an
      // empty string without a context.
      call->result = rt.string(localConnectionDomain(context, !context || context->usesExactDomain()));
      return;
    }
    case kGetIsPerUser:
      call->result = lg::legacyBooleanWord(data->isPerUser);
      return;
    case kSetIsPerUser:
      setIsPerUser(call, data);
      return;
    default:
      return;
  }
}

void installLocalConnectionClass(lg::LegacyRuntime& rt) {
  using namespace LocalConnectionIndex;
  ensureLocalConnectionNatives();
  lg::LegacyValue cls = lg::kLegacyUndefined;
  lg::LegacyObject* proto = lg::makeLegacyNativeClass(
      rt, "LocalConnection", kLocalConnectionClass, kConstruct,
      {{"connect", kConnect}, {"send", kSend}, {"close", kClose}, {"domain", kDomain}}, &cls);
  if (!proto) return;
  // Getter and setter go through the same dispatcher as the methods, told apart by their index.
  proto->addNativeProperty("isPerUser", &localConnectionNatives, uint32_t(kGetIsPerUser), uint32_t(kSetIsPerUser),
                           lg::LegacyAttribute::kDontEnum);
  rt.global()->setMemberByCString("LocalConnection", cls, lg::LegacyAttribute::kDontEnum);
}

void ensureLocalConnectionNatives() {
  // The dispatcher table is not tied to one runtime, while this runs for each installed class, so
  // the registration is done once, also when threads race.
  static std::once_flag once;
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(kLocalConnectionClass, &localConnectionNatives); });
}

}  // namespace qz::net
