// Connect: what the command names (local, RTMP family, HTTP remoting), the
// completion of host-less and relative URLs against the movie's, the core
// made and bound, the two prepared "connect" commands and the start of the
// connection's threads.
#include <cctype>
#include <cstring>
#include <mutex>
#include <utility>

#include "net/rtmp/NetConnectionCore.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/connection/RemotingConnection.h"
#include "net/rtmp/RtmpMessage.h"
#include "player/Player.h"
#include "player/legacy/LegacyAmfBridge.h"
#include "security/NavigationCheck.h"
#include "security/SecurityContext.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace qz::net {

namespace lg = legacy;

namespace {

// The stored length decides how much is copied; a record without text gives an empty string rather
// than a null pointer.
std::string connectTextOf(const PryleString& s) { return s.text() ? std::string(s.text(), size_t(s.length())) : ""; }

size_t connectSkipSpace(const std::string& text) {
  // The cast to unsigned char is needed because std::isspace is undefined for negative values,
  // which bytes above 0x7F would give.
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

bool connectStartsWith(const std::string& text, size_t at, const char* prefix) {
  for (size_t n = 0; prefix[n]; ++n) {
    // A text that ends before the prefix does is no match, so "rtm" does not start with "rtmp:".
    if (at + n >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[at + n])) != std::tolower(static_cast<unsigned char>(prefix[n])))
      return false;
  }
  return true;
}

bool connectEquals(const std::string& text, const char* word) {
  // Equal lengths turn the prefix test into a comparison of the whole text, ignoring case.
  return text.size() == std::strlen(word) && connectStartsWith(text, 0, word);
}

/// Host and port of a completed "scheme://host[:port]/..." text (port -1 when none).
void connectAuthority(const std::string& completed, std::string* host, int32_t* port) {
  *port = -1;
  size_t start = completed.find("//");
  if (start == std::string::npos) {
    *host = completed;
    return;
  }
  start += 2;
  size_t end = completed.find_first_of("/?", start);
  std::string authority = completed.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The last "@" ends the user part, so an "@" inside that part does not end up in the host.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  size_t colon = authority.rfind(':');
  // An IPv6 literal keeps its colons inside brackets.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    const std::string digits = authority.substr(colon + 1);
    authority.resize(colon);
    // Five digits at most keep std::stoi within int32_t. A port that is empty, longer or not
    // numeric leaves -1, and its text is cut from the host all the same.
    if (!digits.empty() && digits.size() <= 5 &&
        digits.find_first_not_of("0123456789") == std::string::npos)
      *port = std::stoi(digits);
  }
  if (authority.size() > 2 && authority.front() == '[' && authority.back() == ']')
    authority = authority.substr(1, authority.size() - 2);
  *host = authority.empty() ? completed : authority;
}

/// The path after the authority without its leading "/": the "app".
std::string connectApp(const std::string& completed) {
  size_t start = completed.find("//");
  if (start == std::string::npos) return "";
  size_t slash = completed.find('/', start + 2);
  if (slash == std::string::npos) return "";
  return completed.substr(slash + 1);
}

std::mutex& connectTargetsLock() {
  // A function-local static is built on first use, and C++ makes that initialization thread-safe.
  static std::mutex lock;
  return lock;
}

std::pair<std::string, std::string>& connectTargets() {
  // The reference is handed out unlocked: a caller must hold connectTargetsLock for as long as it
  // reads or writes the pair.
  static std::pair<std::string, std::string> targets;
  return targets;
}

}  // namespace

void NetConnectionCore::setDiscoveryTargets(const std::string& ipv4, const std::string& ipv6) {
  std::lock_guard<std::mutex> hold(connectTargetsLock());
  connectTargets() = {ipv4, ipv6};
}

NetProtocolKind netProtocolKindOf(const std::string& text) {
  const size_t at = connectSkipSpace(text);
  // The colon is part of each prefix, so "rtmpt:" and "rtmps:" fail this first test and the order
  // of the tests does not matter. A text that matches none of the four counts as remoting.
  if (connectStartsWith(text, at, "rtmp:")) return NetProtocolKind::kRtmp;
  if (connectStartsWith(text, at, "rtmfp:")) return NetProtocolKind::kRtmfp;
  if (connectStartsWith(text, at, "rtmpt:")) return NetProtocolKind::kRtmpt;
  if (connectStartsWith(text, at, "rtmps:")) return NetProtocolKind::kRtmps;
  return NetProtocolKind::kRemoting;
}

bool normalizeRtmpUrl(UrlRecord* target, const UrlRecord& movie) {
  std::string completed;
  // The completed text goes to a local first, so a refused URL leaves the target as it was.
  if (!normalizeRtmpUrl(connectTextOf(target->url), connectTextOf(movie.url), &completed)) return false;
  target->assign(completed.c_str(), nullptr, UrlRecord::Resolve::No);
  return true;
}

void reportConnectFailure(Player* player, NetConnectionObject* scriptObject, lg::LegacyObject* object) {
  // From SWF 8 on the script object raises the event itself. Otherwise a short-lived core is bound
  // to the legacy object, because sendStatus reaches its handler through a bound object.
  if (scriptObject && player && player->effectiveSwfVersion() >= 8) {
    scriptObject->sendStatus("NetConnection.Connect.Failed", "error");
    return;
  }
  if (!object) return;
  // Never on the player's list: a frame service run from the handler must not meet it.
  NetConnectionCore temporary(player, object->securityContext());
  temporary.bind(object, false);
  temporary.sendStatus("NetConnection.Connect.Failed", "error");
  // Unbinding before the core leaves scope means its teardown finds no object to change.
  temporary.detach();
}

std::unique_ptr<RtmpMessage> NetConnectionCore::buildConnectCommand(bool vqad, const lg::LegacyValue* args,
                                                                    int32_t count) {
  lg::LegacyObject* object = boundObject();
  // Without a bound object there is no runtime to build values in; connect treats the null as a
  // failure.
  if (!object) return nullptr;
  lg::LegacyRuntime& rt = object->runtime();
  lg::LegacyAmfHostAdapter host(rt);
  LegacyAmfCodec codec(&host, 0);

  lg::LegacyObjectRef command(rt.newObject());
  if (player_) player_->linkToGlobalClassByCName(command.get(), "Object", 0);
  const std::string completed = connectTextOf(url_.url);
  // "app" comes from the completed URL while "tcUrl" below carries the text as the script gave it,
  // so the two can differ for a relative address.
  command->setStringMember("app", connectApp(completed).c_str());
  command->setStringMember("pryleVer", kPlayerVersionText);
  SecurityContext* maker = object->securityContext();
  const std::string swfUrl = maker ? maker->url() : std::string();
  // The address of a local file is not sent to the server; the member is still present, as
  // undefined. The page address below follows the same rule.
  if (!swfUrl.empty() && !connectStartsWith(swfUrl, 0, "file:"))
    command->setStringMember("swfUrl", swfUrl.c_str());
  else
    command->setMemberByCString("swfUrl", lg::kLegacyUndefined);
  command->setStringMember("tcUrl", uri_.c_str());
  // This flag is the one member that differs between the two prepared commands.
  command->setBoolMember("vqad", vqad);
  command->setNumberMember("capabilities", 232);
  command->setNumberMember("audioCodecs", 2551);
  command->setNumberMember("videoCodecs", 124);
  command->setNumberMember("videoFunction", 1);
  SecurityContext* page = nullptr;
  if (player_) player_->hostPageSecurityContext(&page, false);
  const std::string pageUrl = page ? page->url() : std::string();
  if (!pageUrl.empty() && !connectStartsWith(pageUrl, 0, "file:"))
    command->setStringMember("pageUrl", pageUrl.c_str());
  else
    command->setMemberByCString("pageUrl", lg::kLegacyUndefined);
  if (NetConnectionObject* owner = scriptObject()) command->setNumberMember("objectEncoding", owner->objectEncoding());

  LegacyAmfValue name = LegacyAmfValue::ofString("connect");
  // The connect command always takes transaction id 1; connect starts the later ids at 2.
  LegacyAmfValue id = LegacyAmfValue::ofNumber(1);
  LegacyAmfValue body = host.toAmf(rt.fromObject(command.get()));
  codec.transferMessageValue(name, false);
  codec.transferMessageValue(id, false);
  codec.transferMessageValue(body, true);
  // The further arguments go as plain AMF0 values, whatever the object's encoding.
  NetConnectionObject* owner = scriptObject();
  // The object's encoding is saved here and put back after the loop. The "objectEncoding" member
  // above was set earlier, so the server still learns the real value.
  const uint32_t encoding = owner ? owner->objectEncoding() : 0;
  if (owner) owner->setObjectEncoding(0);
  for (int32_t i = 0; i < count; ++i) {
    LegacyAmfValue v = host.toAmf(args[i]);
    codec.transferMessageValue(v, true);
  }
  if (owner) owner->setObjectEncoding(encoding);

  TaggedBlockBuffer& out = codec.buffer();
  const uint32_t size = uint32_t(out.position());
  // The message is type 20 whatever the object's encoding. A failed allocation comes back as null
  // for the caller to check.
  std::unique_ptr<RtmpMessage> message = RtmpMessage::create(20, size, connectionClockMillis(), 0);
  if (message && size) std::memcpy(message->payload(), out.data(), size);
  return message;
}

bool NetConnectionCore::startConnection(const std::string& host, int32_t port, NetProtocolKind kind) {
  makeConnection();
  // The connect thread picks the prepared message once its transport opened
  // (connectCommandChosen); until then nothing is sent.
  RtmpTransport::Settings settings;
  // The transport settings come from members the script may have set on the connection object;
  // without a bound object the defaults stay.
  if (lg::LegacyObject* object = boundObject()) {
    lg::LegacyRuntime& rt = object->runtime();
    auto read = [&](const char* name, lg::LegacyValue* out) {
      *out = lg::kLegacyUndefined;
      // A missing member and one set to undefined are treated alike, so in both cases the setting
      // keeps its default. The reset just above matters because one variable serves all the reads.
      return rt.getMemberByCString(object, name, out) && lg::legacyHeld(*out) != lg::kLegacyUndefined;
    };
    lg::LegacyValue v = lg::kLegacyUndefined;
    if (read("proxyType", &v) && lg::legacyValueKind(v) == lg::LegacyTag::kString)
      settings.mode = rtmpProxyModeOf(rt.toText(v).c_str());
    if (read("combinePackets", &v)) settings.combinePackets = rt.toBoolean(v);
    if (read("vqadPort", &v)) settings.vqadPort = rt.toInt(v);
    if (read("uri", &v)) settings.vqadUri = rt.toText(v);
    if (read("vqadZone", &v)) settings.vqadZone = rt.toInt(v);
    if (read("vqadOnly", &v)) settings.vqadOnly = rt.toBoolean(v);
    // The default wait depends on vqadOnly, so this stands after that read and before the script's
    // own vqadWait, which overrides it: 250 when vqadOnly is set, else 100.
    settings.vqadWait = settings.vqadOnly ? 250 : 100;
    if (read("vqadWait", &v)) settings.vqadWait = rt.toInt(v);
  }
  {
    std::lock_guard<std::mutex> hold(connectTargetsLock());
    // The targets are taken as a pair once either is set; with both empty the settings keep their
    // own defaults.
    if (!connectTargets().first.empty() || !connectTargets().second.empty()) {
      settings.vqadIpv4 = connectTargets().first;
      settings.vqadIpv6 = connectTargets().second;
    }
  }
  if (player_) settings.swfVersion = player_->effectiveSwfVersion();
  return connection_->startConnect(host, port, int32_t(kind), settings);
}

void NetConnectionCore::connectCommandChosen(bool viaProxy) {
  std::unique_ptr<RtmpMessage> chosen;
  {
    std::lock_guard<std::recursive_mutex> hold(slotLock_);
    // One command is taken and both slots are emptied under the lock, so a second call finds
    // nothing to send.
    chosen = viaProxy ? std::move(preparedWithProxy_) : std::move(preparedWithout_);
    preparedWithProxy_.reset();
    preparedWithout_.reset();
  }
  // Called after the lock's scope, so the wake inside runs without this function holding
  // slotLock_. With nothing prepared the slot keeps its state; passing null would open it.
  if (chosen) setConnectMessage(std::move(chosen));
}

void NetConnectionCore::connect(lg::LegacyNativeCall* call, NetConnectionObject* scriptObject) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  // Without an argument or an object nothing happens, and the result is left untouched.
  if (call->argc < 1 || !self) return;
  // Status handlers and getters run script during this call, which could drop the last other
  // reference to the object.
  lg::LegacyObjectRef selfHeld(self);
  Player* player = rt.player();

  // 1. A connect from a status handler of the same connection is ignored;
  // otherwise the old connection closes first.
  if (NetConnectionCore* old = netConnectionCoreOf(self)) {
    if (old->reentrant_) return;
    // Raises the old connection's closed event and stops it before the new core takes its place on
    // the object.
    old->closeForReconnect();
  }

  // 2. The text, "vqadInfo" gone, "uri" set.
  call->result = lg::kLegacyFalse;
  const lg::LegacyValue first = call->args[0];
  // Null or undefined asks for a local connection. The text becomes "null", which "uri" then
  // shows, while this flag and not the text selects local mode, so the string "null" is treated as
  // a URL.
  const bool nullTest = lg::legacyHeld(first) == lg::kLegacyNull || lg::legacyHeld(first) == lg::kLegacyUndefined;
  const std::string text = nullTest ? std::string("null") : rt.toText(first);
  self->deleteMemberByCString("vqadInfo");
  if (!self->inSharedObjectData()) self->setStringMember("uri", text.c_str());

  // 3.
  if (text.empty() || !isNetConnectionObject(self)) return;

  // 4. The encrypted forms are refused to content of SWF 8 and later.
  const int32_t swfVersion = player ? player->effectiveSwfVersion() : 10;
  const size_t at = connectSkipSpace(text);
  const bool encrypted = connectStartsWith(text, at, "rtmpe:") || connectStartsWith(text, at, "rtmpte:");
  if (swfVersion >= 8 && encrypted) {
    reportConnectFailure(player, scriptObject, self);
    return;
  }

  // 5, 6. The kind, then the completed URL.
  const NetProtocolKind kind = netProtocolKindOf(text);
  UrlRecord url;
  url.assign(text.c_str(), nullptr, UrlRecord::Resolve::No);
  SecurityContext* maker = self->securityContext();
  // A local connection has no URL to complete. The bare "rtmfp:" names no server and may go on
  // even when completion refuses it.
  if (!nullTest) {
    UrlRecord movie;
    if (maker) movie = maker->urlRecord();
    if (!normalizeRtmpUrl(&url, movie) && !connectEquals(text, "rtmfp:")) {
      reportConnectFailure(player, scriptObject, self);
      return;
    }
  }

  // 7. The core, bound and on the player's list.
  SecurityContext* calling = player && player->callingSecurityContext() ? player->callingSecurityContext() : maker;
  // From here the core is a raw pointer: fail deletes it, and on success setNativeData stores it
  // on the object. A new early return has to go through fail.
  NetConnectionCore* core = createNetConnectionCore(player, calling, scriptObject).release();
  core->bind(self);
  if (scriptObject) scriptObject->attachCore(static_cast<ScriptNetConnectionCore*>(core));
  // The kind is remoting for the text "null" as well, so local connects are excluded explicitly;
  // the two modes never hold together here.
  core->remotingMode_ = kind == NetProtocolKind::kRemoting && !nullTest;
  core->localMode_ = nullTest;
  core->uri_ = text;
  core->url_ = url;
  const std::string completed = connectTextOf(url.url);

  // A refused core leaves the player's list before its failure is raised:
  // a frame service run from the handler must not delete it under us.
  auto fail = [&] {
    core->unlink();
    // Raises Connect.Failed through the core, which therefore must still exist and be bound; the
    // delete comes last.
    core->setConnected(false);
    delete core;
  };

  // 8.
  if (!core->localMode_) {
    // Tested on the completed text, where leading spaces or relative forms are already resolved,
    // and before any thread starts.
    if (connectStartsWith(completed, 0, "asfunction:")) return fail();
    if (player && player->checkNavigation(completed, calling, kNavigateData, false) != kNavigationOk) return fail();
    if (!core->remotingMode_ && !connectEquals(text, "rtmfp:")) {
      const lg::LegacyValue* rest = call->args + 1;
      const int32_t restCount = call->argc - 1;
      // Both forms are serialized now, on the calling thread, since building them needs the script
      // runtime. The transport thread later just picks one.
      std::unique_ptr<RtmpMessage> withProxy = core->buildConnectCommand(true, rest, restCount);
      std::unique_ptr<RtmpMessage> without = core->buildConnectCommand(false, rest, restCount);
      // Converting the arguments can run script, which may have changed the object, so its kind is
      // tested again.
      if (!isNetConnectionObject(self) || !withProxy || !without) return fail();
      core->setPreparedConnectMessages(std::move(withProxy), std::move(without));
      core->nextTransactionId_ = 2;
    }
  }

  // 9. The connection's threads.
  if (!core->remotingMode_ && !core->localMode_ && !connectEquals(text, "rtmfp:")) {
    std::string host;
    int32_t port = -1;
    // The port stays -1 when the URL names none and is passed on like that.
    connectAuthority(completed, &host, &port);
    if (kind == NetProtocolKind::kRtmfp) {
      core->startRtmfp(completed, host, port);
    } else {
      core->startConnection(host, port, kind);
    }
  } else if (!core->localMode_ && connectEquals(text, "rtmfp:")) {
    // Serverless: the controller's thread reports the connect.
    core->startRtmfp(text);
  }

  // 10.
  if (!isNetConnectionObject(self)) return fail();
  // The object is still a connection here, which the test above confirms after the start calls;
  // from now on it carries the core.
  call->result = lg::kLegacyTrue;
  self->setNativeData(core);
  self->setNativeDataFinalizer(&NetConnectionCore::finalizeObject);
  if (core->localMode_) {
    // Comes after the native data is set, so that a handler of the Success event can already call
    // methods on this connection.
    core->setConnected(true);
  } else if (core->remotingMode_) {
    // A remoting connect raises no status here; its connection is stored for call and addHeader to
    // use.
    if (std::shared_ptr<RemotingConnection> remoting = core->createRemoting(completed)) core->addRemoting(remoting);
  }
}

void NetConnectionCore::finalizeObject(lg::LegacyObject* object, void* data) {
  auto* core = static_cast<NetConnectionCore*>(data);
  // Native data may be null, in which case there is nothing to stop.
  if (!core) return;
  if (core->localMode_) {
    // streams() returns a copy, so a stream that detaches itself while stopping does not disturb
    // the loop.
    for (NetConnectionStream* s : core->streams()) s->stop();
  }
  core->stopConnection(1);
  core->detach();
  // Once the kind is cleared, netConnectionCoreOf no longer reads native data from this object.
  if (object) object->setKind(0);
}

}  // namespace qz::net
