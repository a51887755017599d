/*
 * Gathers remoting calls into AMF envelopes, posts them over HTTP and hands each answer's headers
 * and bodies back to script. addCall puts an encoded call in the batch and queues a stream unless
 * one is already waiting; the envelope is taken only when that stream reaches its request step, so
 * calls made until then travel together. The exchange that owns the request collects the response
 * bytes and gives them to answered or answeredLegacy, which run readRemotingAnswer over a reader
 * for their kind of connection. In both readers decodeValue leaves the decoded value in value_,
 * and the header or body call that follows uses it, so the two must alternate.
 */
#include "net/connection/RemotingConnection.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

#include "memory/base/PlayerAsync.h"
#include "memory/gc/GC.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/connection/Responder.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/UrlStreamClient.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/Player.h"
#include "player/PlayerAmf0.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyAmfBridge.h"
#include "player/legacy/LegacyBridge.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/amf/LegacyAmf.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteSpanStreams.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::net {
namespace {

constexpr uint8_t kStrictArrayMarker = 0x0A;
constexpr uint8_t kAmf3SwitchMarker = 0x11;

// Only the text is lowered, so prefix must be given in lower case. The caller keeps at no greater
// than text.size(): the subtraction is unsigned and would wrap to a huge length otherwise.
bool startsWithNoCase(const std::string& text, size_t at, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (text.size() - at < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  return true;
}

// The host of "scheme://host[:port]/...", without its port.
std::string hostOf(const std::string& url) {
  size_t start = url.find("//");
  // A URL without "//" has no host part, and the result is empty.
  if (start == std::string::npos) return {};
  start += 2;
  size_t end = start;
  while (end < url.size() && url[end] != '/' && url[end] != ':' && url[end] != '?' && url[end] != '#') ++end;
  return url.substr(start, end - start);
}


// Writes the AMF0 marker that switches to AMF3, then the value. The writer is made anew for each
// call, so nothing it keeps itself carries over from one value to the next.
void writeAmf3Switch(Toplevel* toplevel, VectorDataWriter& sink, ScriptValue value) {
  uint8_t marker = kAmf3SwitchMarker;
  sink.write(&marker, 1);
  Amf3Writer amf3(toplevel, &sink);
  amf3.writeValue(value);
}

// Checks null and undefined before touching the traits. The two builtin types are the quick
// answer; otherwise an instance of a subtype of the Function class also counts.
bool isScriptFunction(Toplevel* toplevel, ScriptValue v) {
  if (!isObjectValue(v) || isNullOrUndefined(v)) return false;
  Traits* t = valueObject(v)->traits();
  if (!t) return false;
  if (t->builtinType() == BuiltinType::Function || t->builtinType() == BuiltinType::MethodClosure) return true;
  ClassClosure* fn = toplevel->builtinClass(builtinClassIndex(BuiltinClass::Function));
  return fn && fn->instanceTraits() && t->isSubtypeOf(fn->instanceTraits());
}

// What reads one answer for the connection's object: each value decoded in
// its turn, held for the collector until the answer is done.
class AnswerReader final : public RemotingResponseHandler {
 public:
  // held_ is built from top_, so top_ must stay declared before it.
  AnswerReader(NetConnectionObject* owner, RemotingConnection& connection)
      : owner_(owner), connection_(connection), top_(owner->toplevel()), held_(top_) {}

  // Returns the number of bytes the value took, or -1 when reading threw. The exception stops
  // here: value_ becomes undefined and script hears nothing of it from this method.
  int64_t decodeValue(const uint8_t* bytes, size_t length) override {
    SpanDataReader source(top_, bytes, length);
    bool ok = false;
    guardScript(
        owner_->core(), kTryFrameNative,
        [&] {
          Amf0ValueReader reader(top_, source);
          value_ = reader.read();
          // Held at once, since value_ is a plain member and later decoding or script may run the
          // collector.
          held_.add(value_);
          ok = true;
        },
        [&](ThrownValue*) { value_ = kUndefinedValue; });
    return ok ? int64_t(source.position()) : -1;
  }

  // Answers whether the client had a function of the header's name. The flag passed along does not
  // change the call.
  bool header(const std::string& name, bool) override { return callClient(name, value_, true); }

  void body(const std::string& target) override {
    std::string method;
    uint32_t id = 0;
    // A target that does not split into a method and a call id is a call from the server: the name
    // left in method is looked up on the client.
    if (!splitResponseTarget(target, &method, &id)) {
      callClient(method, value_, false);
      return;
    }
    const bool result = method == "onResult";
    const bool status = method == "onStatus";
    // Taken before the method name is judged, so the record goes even when the answer is neither
    // onResult nor onStatus, and a second answer with the same id finds no Responder.
    ResponderObject* responder = takeResponder(id);
    if (!result && !status) return;
    // A result without a Responder is dropped; only errors fall back to the connection.
    if (result) {
      if (responder) callResponderFunction(responder, responder->resultFunction(), value_);
      return;
    }
    // An error nobody's status function took becomes the connection's.
    if (responder && callResponderFunction(responder, responder->statusFunction(), value_)) return;
    // Only an object can serve as the event's info, so an error that is a plain string or number
    // ends here.
    if (isObjectValue(value_) && !isNullOrUndefined(value_)) owner_->sendStatusInfo(valueObject(value_));
  }

 private:
  // A method of the client (the connection itself when it has none) called
  // with the value; answers whether one was called.
  bool callClient(const std::string& name, ScriptValue value, bool) {
    ScriptObject* client = owner_->client() ? owner_->client() : owner_;
    VmCore* core = owner_->core();
    bool called = false;
    guardScript(
        core, kTryFrameNative,
        [&] {
          String* n = core->internUtf8Text(reinterpret_cast<const uint8_t*>(name.data()), int32_t(name.size()));
          ScriptValue fn = top_->getPublicProperty(objectToValue(client), n);
          // A missing property, or one that is no function, leaves called false, which is how
          // header reports an unhandled header.
          if (!isScriptFunction(top_, fn)) return;
          // The first entry is the receiver; the count of 1 given to call covers only the value
          // after it.
          ScriptValue argv[2] = {objectToValue(client), value};
          // Set before the call, so a method that throws still counts as called. Its exception
          // goes to the player's handler for uncaught ones and does not unwind into the code
          // reading the answer.
          called = true;
          valueObject(fn)->call(1, argv);
        },
        [&](ThrownValue* thrown) {
          if (auto* player = dynamic_cast<PlayerVmCore*>(core))
            player->handleUncaughtExceptionInContext(thrown, owner_, top_);
        });
    return called;
  }

  // The Responder of call `id`, whose record the core lets go of; null when
  // none waits (or what waits is no Responder).
  ResponderObject* takeResponder(uint32_t id) {
    NetConnectionCore* core = connection_.core();
    // The records are keyed by int32_t: 2147483647 is the last usable id, and 2147483648 would
    // turn negative in the cast. Id 0 is treated as no call.
    if (!core || id == 0 || id > uint32_t(INT32_MAX)) return nullptr;
    // A counted reference, so that the record can still be read after remove has dropped it from
    // the core's table.
    legacy::LegacyObjectRef record(core->responders().find(int32_t(id)));
    if (!record) return nullptr;
    core->responders().remove(int32_t(id));
    ScriptValue held = legacy::legacyValueToScriptValue(top_, record->runtime().fromObject(record.get()));
    if (!isObjectValue(held) || isNullOrUndefined(held)) return nullptr;
    // With the record removed, this list is what keeps the Responder for the rest of the answer.
    held_.add(held);
    return dynamic_cast<ResponderObject*>(valueObject(held));
  }

  // Plain pointer: RemotingExchange::end holds a counted reference on its stack for as long as
  // this reader works.
  NetConnectionObject* owner_;
  RemotingConnection& connection_;
  Toplevel* top_;
  AmfValueList held_;
  // The last decoded value, read by the header or body call that follows; undefined after a failed
  // decode.
  ScriptValue value_ = kUndefinedValue;
};

// What reads one answer for an AS1/AS2 core: AMF0 into AS1/AS2 values, each
// value held until the next replaces it.
class LegacyAnswerReader final : public RemotingResponseHandler {
 public:
  LegacyAnswerReader(RemotingConnection& connection, legacy::LegacyRuntime& rt)
      : connection_(connection), rt_(rt), host_(rt) {}

  // Returns the bytes consumed, or -1 on underflow or when nothing was read. The length is capped
  // at 0x7FFFFFFF because the codec takes a signed 32-bit length.
  int64_t decodeValue(const uint8_t* bytes, size_t length) override {
    std::unique_ptr<LegacyAmfCodec> codec(
        LegacyAmfCodec::fromBuffer(bytes, int32_t(std::min<size_t>(length, 0x7FFFFFFF)), &host_, 0));
    LegacyAmfValue v;
    codec->transferMessageValue(v, false);
    TaggedBlockBuffer& in = codec->buffer();
    // Reset before the check, so a failed decode cannot leave the previous value for the next
    // handler.
    value_ = legacy::kLegacyUndefined;
    if (in.underflow() || in.position() <= 0) return -1;
    value_ = host_.fromAmf(v);
    // Replaces the previous value's reference, so only the newest object is held; a value that is
    // no object leaves nothing to hold.
    held_.reset(rt_.objectOfValue(value_));
    return in.position();
  }

  bool header(const std::string& name, bool) override {
    // The core is asked for on every header and body instead of being kept in the reader, because
    // a handler that ran earlier may have made it go.
    NetConnectionCore* core = connection_.legacyCore();
    legacy::LegacyValue ignored = legacy::kLegacyUndefined;
    return core && core->callClientMethod(core->boundObject(), name.c_str(), &value_, 1, &ignored);
  }

  void body(const std::string& target) override {
    NetConnectionCore* core = connection_.legacyCore();
    if (!core) return;
    std::string method;
    uint32_t id = 0;
    // As in AnswerReader, a target without a call id is a method call on the client, here made
    // through the core.
    if (!splitResponseTarget(target, &method, &id)) {
      legacy::LegacyValue ignored = legacy::kLegacyUndefined;
      core->callClientMethod(core->boundObject(), method.c_str(), &value_, 1, &ignored);
      return;
    }
    // The reference outlives the removal on the next line, so the responder can still be called
    // below.
    legacy::LegacyObjectRef responder(id ? core->responders().find(int32_t(id)) : nullptr);
    if (responder) core->responders().remove(int32_t(id));
    const bool result = method == "onResult";
    if (!result && method != "onStatus") return;
    // When the responder does not take the answer, control goes on: a result is then dropped,
    // while an error with an object value is raised on the connection.
    if (responder && core->callResponder(responder.get(), result, value_)) return;
    // An error nobody's responder took becomes the connection's.
    if (!result && rt_.objectOfValue(value_)) core->sendStatus(nullptr, nullptr, nullptr, nullptr, value_);
  }

 private:
  RemotingConnection& connection_;
  legacy::LegacyRuntime& rt_;
  legacy::LegacyAmfHostAdapter host_;
  legacy::LegacyObjectRef held_;
  legacy::LegacyValue value_ = legacy::kLegacyUndefined;
};

// One request to the gateway: holds the connection's object (rooted and
// counted) from the first call it carries until its answer is delivered, so
// that a connection nobody references still sends its calls and hears their
// answers. The player owns it with its stream, and ends both when it closes.
class RemotingExchange final : public UrlStreamClient {
 public:
  RemotingExchange(NetConnectionObject* owner, std::shared_ptr<RemotingConnection> connection,
                   SecurityContext* requester)
      : owner_(owner), root_(owner->gc(), &owner_, sizeof owner_), connection_(std::move(connection)),
        requester_(requester) {
    // The root keeps the collector off the object and this keeps its count up; release gives the
    // count back.
    retainCountedRef(&owner_);
  }
  // An AS1/AS2 core's request: its bound object is kept (and with it the core).
  RemotingExchange(legacy::LegacyObject* bound, std::shared_ptr<RemotingConnection> connection,
                   SecurityContext* requester, GC* gc)
      : owner_(nullptr), root_(gc, &owner_, sizeof owner_), connection_(std::move(connection)),
        requester_(requester), bound_(bound), legacy_(true) {}
  // Covers a stream that ends without having delivered anything.
  ~RemotingExchange() override { release(); }

  // The request step: every call made until now, then may the content read
  // the gateway's answer?
  void openStream(PlatformUrlStream& s) override {
    // After end the exchange has no connection and nothing to send.
    if (!connection_) return;
    UrlStreamRequest post = s.request();
    // Taking the envelope also clears the connection's queued flag, so a call made after this
    // point queues a request of its own.
    post.body = connection_->takeEnvelope();
    post.hasBody = true;
    s.setRequest(std::move(post));
    auto* player = static_cast<Player*>(s.player());
    // With no requester or no player there is nobody to check against, and the stream starts
    // directly.
    if (!requester_ || !player) return (void)s.start();
    // The callback captures the number, not the stream: the stream may be gone when the check
    // answers, and the registry lookup then finds nothing and the answer is ignored.
    const uint32_t sequence = s.sequence();
    const std::string target = connection_->url();
    const char* requesterUrl = requester_->url().c_str();
    auto* request = new NetworkRequest(
        &player->networkChecks(), requester_,
        [sequence](NetworkRequest*, bool allowed) {
          auto* stream = dynamic_cast<PlatformUrlStream*>(PlayerAsyncRegistry::instance().find(sequence));
          auto* exchange = stream ? dynamic_cast<RemotingExchange*>(stream->client()) : nullptr;
          if (!exchange) return;
          // A refusal ends the exchange as a failure, so script gets the same
          // "NetConnection.Call.Failed" as for a failed transfer.
          if (allowed) stream->start();
          else exchange->end(false);
        },
        requesterUrl, target.c_str(), requesterUrl, target.c_str(),
        NetworkRequest::packFlags(domainMatchFor(requester_), true, false));
    NetworkRequest::checkUrlAccess(request);
  }
  bool opened() override { return true; }
  void responseReceived(int64_t) override {}
  void setResponseHeaders(const std::string&, int32_t status) override { status_ = status; }
  void dataReceived(const uint8_t* bytes, size_t length) override {
    if (owner_ || legacy_) bytes_.insert(bytes_.end(), bytes, bytes + length);
  }
  // Status 0 means no status was reported and counts as success, as do 200 to 299. A 204 is
  // delivered as an answer; a 304 or a 500 is a failure.
  void completed() override { end(status_ == 0 || (status_ >= 200 && status_ < 300)); }
  void failed() override { end(false); }

 private:
  // Delivers the answer (or the failure), then lets go of the connection:
  // the stream may outlive it, and its core goes once no request holds it.
  void end(bool success) {
    // Moved out first, so a second end finds null and returns: an answer or failure is delivered
    // at most once. The local pointer also keeps the gateway alive if script replaces it on the
    // connection during delivery.
    std::shared_ptr<RemotingConnection> connection = std::move(connection_);
    if (!connection) return;
    if (legacy_) {
      // Cleared before script runs, so data arriving later is no longer collected. The bound
      // object moves to the stack and stays held until delivery is over.
      legacy_ = false;
      legacy::LegacyObjectRef keep = std::move(bound_);
      std::vector<uint8_t> bytes = std::move(bytes_);
      if (success) connection->answeredLegacy(bytes);
      else connection->requestFailedLegacy();
      return;
    }
    NetConnectionObject* owner = owner_;
    if (!owner) return;
    std::vector<uint8_t> bytes = std::move(bytes_);
    // Kept alive on the stack (a counted reference) while script runs.
    retainCountedRef(&owner);
    // Must follow the retain above: in the other order the count could reach zero before the
    // answer is delivered.
    release();
    if (success) connection->answered(owner, bytes);
    else connection->requestFailed(owner);
    releaseCountedRef(&owner);
  }
  void release() {
    if (owner_) releaseCountedRef(&owner_);
  }

  // Declared before root_, which is constructed over this slot; null for an AS1/AS2 core's
  // request.
  NetConnectionObject* owner_;
  CollectorRoot root_;  ///< Over owner_.
  std::shared_ptr<RemotingConnection> connection_;
  SecurityContext* requester_;
  std::vector<uint8_t> bytes_;
  // Stays 0 when no response headers are reported, which completed takes as success.
  int32_t status_ = 0;
  legacy::LegacyObjectRef bound_;  ///< An AS1/AS2 core's object, until the answer is delivered.
  bool legacy_ = false;
};

}  // namespace

// Completes a connect command against the movie's URL. False means it cannot be completed;
// completed is then left as it was.
bool normalizeRtmpUrl(const std::string& command, const std::string& movieUrl, std::string* completed) {
  size_t at = 0;
  while (at < command.size() && std::isspace(static_cast<unsigned char>(command[at]))) ++at;
  // The order matters: indexes 0 and 1 are HTTP, and 2 and up are taken as the RTMP family below.
  // The colon is part of each entry, so "rtmp:" does not match "rtmpt:".
  static const char* const kSchemes[] = {"http:", "https:", "rtmp:", "rtmpt:", "rtmps:", "rtmfp:"};
  const char* scheme = nullptr;
  size_t schemeIndex = 0;
  for (size_t i = 0; i < 6 && !scheme; ++i)
    if (startsWithNoCase(command, at, kSchemes[i])) scheme = kSchemes[i], schemeIndex = i;
  std::string text = command.substr(at);
  // schemeIndex is still 0 here, so a command without a scheme follows the HTTP rules: "gw"
  // becomes "http:gw" and rest is "gw".
  if (!scheme) {
    text = "http:" + text;
    scheme = kSchemes[0];
  }
  const bool rtmpFamily = schemeIndex >= 2;
  const size_t schemeLength = std::strlen(scheme);
  std::string rest = text.substr(schemeLength);
  // Catches a bare scheme, and also an empty or blank command, which has just become "http:".
  if (rest.empty()) return false;
  // Already has a host: taken as it stands, less any leading white space.
  if (rest.compare(0, 2, "//") == 0) {
    *completed = text;
    return true;
  }
  std::string port;
  size_t i = 0;
  // A port may follow the scheme directly. For "rtmp::1935/app" rest is ":1935/app", port becomes
  // ":1935" and i stops at 5, on the slash, which the next case needs.
  if (rest[0] == ':') {
    port = ":";
    for (i = 1; i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])); ++i) port += rest[i];
  }
  const bool fileMovie = startsWithNoCase(movieUrl, 0, "file:");
  // A path from the root takes the movie's host without the movie's port; a port counts only if
  // the command gave one. A movie from a file has no host, so "localhost" stands in.
  if (i < rest.size() && rest[i] == '/') {
    *completed = text.substr(0, schemeLength) + "//" + (fileMovie ? std::string("localhost") : hostOf(movieUrl)) +
                 port + rest.substr(i);
    return true;
  }
  // What is left is a relative path. Only an HTTP command from a movie that is not a file can use
  // one, so "rtmp:app" fails here.
  if (fileMovie || rtmpFamily) return false;
  // The movie's file name is cut off at the last slash: a movie URL ending in "/a/b.swf" and the
  // command "gw" give one ending in "/a/gw".
  size_t slash = movieUrl.rfind('/');
  if (slash == std::string::npos) return false;
  *completed = movieUrl.substr(0, slash) + port + "/" + rest.substr(i);
  return true;
}

// An encoding of 3 or more puts the AMF3 switch marker before the value; a lower one writes plain
// AMF0.
std::vector<uint8_t> encodeRemotingValue(Toplevel* toplevel, uint32_t encoding, ScriptValue value) {
  std::vector<uint8_t> out;
  VectorDataWriter sink(toplevel, out);
  if (encoding >= 3) writeAmf3Switch(toplevel, sink, value);
  else writeAmf0Value(toplevel, sink, value);
  return out;
}

std::vector<uint8_t> encodeRemotingArguments(Toplevel* toplevel, uint32_t encoding, const ScriptValue* args,
                                             uint32_t count) {
  if (encoding < 3) {
    // The array counts in the reference table like any other: the
    // arguments' references are numbered after it.
    ArrayObject* array = ArrayClass::createArrayFromValues(
        toplevel->builtinClass(builtinClassIndex(BuiltinClass::Array)), args, count);
    return encodeRemotingValue(toplevel, encoding, objectToValue(array));
  }
  std::vector<uint8_t> out;
  VectorDataWriter sink(toplevel, out);
  // For AMF3 the array itself stays AMF0 and is written by hand: marker, then the count in four
  // bytes, highest first, then each argument behind its own switch marker. Two arguments start
  // with 0A 00 00 00 02, and a count of 258 is written 00 00 01 02.
  uint8_t head[5] = {kStrictArrayMarker, uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8),
                     uint8_t(count)};
  sink.write(head, 5);
  for (uint32_t i = 0; i < count; ++i) writeAmf3Switch(toplevel, sink, args[i]);
  return out;
}

// For a connection's object: answers go to owner, and version goes to the batch, where reading the
// answers asks for it again.
RemotingConnection::RemotingConnection(NetConnectionObject* owner, NetConnectionCore* core, Player* player,
                                       std::string url, SecurityContext* requester, uint16_t version)
    : owner_(owner), core_(core), player_(player), url_(std::move(url)), requester_(requester), batch_(version) {}

// For an AS1/AS2 core: the null owner is what sends queueRequest and close down the core's path,
// and the version is always 0.
RemotingConnection::RemotingConnection(NetConnectionCore* core, Player* player, std::string url,
                                       SecurityContext* requester)
    : owner_(nullptr), core_(core), player_(player), url_(std::move(url)), requester_(requester), batch_(0) {}

RemotingConnection::~RemotingConnection() = default;

// Calls after close are dropped without notice. Of three calls made before the request step, the
// first queues the stream and the other two only join the batch, so one envelope carries all
// three.
void RemotingConnection::addCall(const std::string& target, const std::string& response, std::vector<uint8_t> value) {
  if (closed_) return;
  batch_.addBody(target, response, std::move(value));
  if (!requestQueued_ && batch_.hasBodies()) queueRequest();
}

std::vector<uint8_t> RemotingConnection::takeEnvelope() {
  // Cleared before the leftover check, because queueRequest sets it again; clearing it afterwards
  // would hide the new stream, and the next call would queue one more.
  requestQueued_ = false;
  std::vector<uint8_t> envelope = batch_.takeEnvelope();
  // More calls than one envelope counts: the rest go in the next request.
  if (batch_.hasBodies()) queueRequest();
  return envelope;
}

void RemotingConnection::queueRequest() {
  legacy::LegacyObject* bound = core_ ? core_->boundObject() : nullptr;
  // Without a receiver for the answer or a player nothing is queued and the flag stays false. The
  // bodies stay in the batch, and the next addCall tries again.
  if ((!owner_ && !bound) || !player_) return;
  UrlStreamRequest request;
  request.url = url_;
  request.method = "POST";
  request.hasBody = true;     // the envelope, made at the request step
  request.amfRequest = true;  // the body's content type is "application/x-amf"
  request.useCache = false;
  request.cacheResponse = false;
  request.requesterSwfVersion = request.contentSwfVersion = player_->effectiveSwfVersion();
  // The timeout applies only to a connection's object, when set above 0 and from content version
  // 11 on. It is kept in seconds and sent in milliseconds: 30 becomes 30000.
  if (owner_ && owner_->httpIdleTimeout() > 0 && player_->effectiveSwfVersion() >= 11) {
    request.idleTimeoutMs = owner_->httpIdleTimeout() * 1000;
    request.idleTimeoutSet = true;
  }
  // The exchange shares ownership of this object until its answer is delivered, so a
  // RemotingConnection must itself be held by a shared_ptr.
  auto client = owner_ ? std::make_unique<RemotingExchange>(owner_, shared_from_this(), requester_)
                       : std::make_unique<RemotingExchange>(bound, shared_from_this(), requester_, player_->collector());
  auto* stream = new PlatformUrlStream(player_, client.get());
  stream->setRequest(std::move(request));
  // The stream was given the plain pointer above; from here it owns the client too.
  stream->adoptClient(std::move(client));
  stream->queue();
  requestQueued_ = true;
}

void RemotingConnection::close() {
  if (closed_) return;
  // Set before the event goes out: listeners run inside sendStatus, and a close from one of them
  // must return at once. Calls already in the batch or under way are not withdrawn here.
  closed_ = true;
  if (owner_) owner_->sendStatus("", "status", "", "");
  else if (core_) core_->sendStatus("", "status", "", "");
}

void RemotingConnection::answered(NetConnectionObject* owner, const std::vector<uint8_t>& bytes) {
  if (!owner || !player_ || player_->isClosed()) return;
  // Decoding and the script it calls run under the security context of the content that connected.
  CurrentSecurityContextScope scope(player_, requester_);
  AnswerReader reader(owner, *this);
  std::string header;
  switch (readRemotingAnswer(bytes.data(), bytes.size(), batch_.version(), reader, &header)) {
    case RemotingAnswer::Ignored:
    case RemotingAnswer::Read:
    // Here the answer ends without a status event, as it does for one that was read or ignored.
    case RemotingAnswer::HeaderFailed: return;
    case RemotingAnswer::BadVersion: return owner->sendStatus("NetConnection.Call.BadVersion", "error", "", "");
    case RemotingAnswer::HeaderNotHandled:
      // The name of the header nobody handled goes out as the event's description.
      return owner->sendStatus("Client.Header.MustUnderstand", "error", header.c_str(), "");
    case RemotingAnswer::Underflow: return owner->sendStatus("Client.Data.UnderFlow", "error", "", "");
  }
}

void RemotingConnection::requestFailed(NetConnectionObject* owner) {
  if (!owner || !player_ || player_->isClosed()) return;
  // The gateway's URL goes out as the details, with an empty description.
  owner->sendStatus("NetConnection.Call.Failed", "error", "", url_.c_str());
}

void RemotingConnection::answeredLegacy(const std::vector<uint8_t>& bytes) {
  legacy::LegacyRuntime* rt = player_ ? player_->legacyRuntime() : nullptr;
  if (!core_ || !rt || player_->isClosed()) return;
  // The core may go while its handlers run: kept by its bound object.
  legacy::LegacyObjectRef keep(core_->boundObject());
  CurrentSecurityContextScope scope(player_, requester_);
  // The AS1/AS2 runtime has a context of its own, so it is set beside the player's.
  legacy::LegacyRuntime::ContextScope legacyScope(*rt, requester_);
  legacy::LegacyRuntime::EntryScope entry(*rt);
  LegacyAnswerReader reader(*this, *rt);
  std::string header;
  const RemotingAnswer answer = readRemotingAnswer(bytes.data(), bytes.size(), batch_.version(), reader, &header);
  // Read again because the handlers have run since the check at the top, and core_ may have been
  // cleared by one of them.
  NetConnectionCore* core = core_;
  if (!core) return;
  switch (answer) {
    case RemotingAnswer::Ignored:
    case RemotingAnswer::Read:
    case RemotingAnswer::HeaderFailed: return;
    case RemotingAnswer::BadVersion: return core->sendStatus("NetConnection.Call.BadVersion", "error", "", "");
    case RemotingAnswer::HeaderNotHandled:
      return core->sendStatus("Client.Header.MustUnderstand", "error", header.c_str(), "");
    case RemotingAnswer::Underflow: return core->sendStatus("Client.Data.UnderFlow", "error", "", "");
  }
}

void RemotingConnection::requestFailedLegacy() {
  legacy::LegacyRuntime* rt = player_ ? player_->legacyRuntime() : nullptr;
  if (!core_ || !rt || player_->isClosed()) return;
  // Holds the bound object, and with it the core, while the status handlers run.
  legacy::LegacyObjectRef keep(core_->boundObject());
  CurrentSecurityContextScope scope(player_, requester_);
  legacy::LegacyRuntime::ContextScope legacyScope(*rt, requester_);
  legacy::LegacyRuntime::EntryScope entry(*rt);
  core_->sendStatus("NetConnection.Call.Failed", "error", "", url_.c_str());
}

}  // namespace qz::net
