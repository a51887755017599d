#include "media/api/SoundStreamLoader.h"

#include <cctype>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "apilib/URLRequest.h"
#include "apilib/URLRequestHeader.h"
#include "apilib_block.h"
#include "media/api/SoundObjects.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/RequestHeaders.h"
#include "net/loader/RelativeUrl.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz::media {
namespace {

std::string utf8Of(String* s) {
  if (!s) return {};
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), size_t(copy.length()));
}

String* stringOf(VmCore* core, const std::string& text) {
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

bool isMethod(const std::string& m, const char* upper, const char* lower) { return m == upper || m == lower; }

// The host of a URL, lower case ("" when it has none).
std::string hostOf(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return {};
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (size_t colon = authority.rfind(':'); colon != std::string::npos && authority.find(']') == std::string::npos)
    authority.erase(colon);
  for (char& c : authority) c = char(std::tolower(static_cast<unsigned char>(c)));
  return authority;
}

// The URL the Sound reports: the final one, with the requested query when
// the request had one, and an "mhtml:" URL cut before its first "!".
std::string reportedUrl(const std::string& finalUrl, const std::string& requested) {
  std::string url = finalUrl;
  if (size_t q = requested.find('?'); q != std::string::npos) {
    size_t own = url.find('?');
    url = url.substr(0, own) + requested.substr(q);
  }
  if (url.compare(0, 6, "mhtml:") == 0) {
    if (size_t bang = url.find('!'); bang != std::string::npos) url.erase(bang);
  }
  return url;
}

// A chain step's verdict finds its loader again by the stream's number: a
// stream (or Sound) that went meanwhile ends the chain.
SoundStreamLoader* loaderOf(uint32_t sequence) {
  auto* stream = dynamic_cast<net::PlatformUrlStream*>(PlayerAsyncRegistry::instance().find(sequence));
  return stream ? dynamic_cast<SoundStreamLoader*>(stream->client()) : nullptr;
}

}  // namespace

SoundStreamLoader::SoundStreamLoader(SoundObject* sound, GC* gc, SecurityContext* requester, std::string requestedUrl)
    : sound_(sound), root_(gc, &sound_, sizeof sound_), requester_(requester), requestedUrl_(std::move(requestedUrl)) {
  // Counted as well as rooted: an object of no count is freed whatever roots say.
  retainCountedRef(&sound_);
}

SoundStreamLoader::~SoundStreamLoader() {
  if (!sound_) return;
  if (sound_->loader == this) sound_->loader = nullptr;
  releaseCountedRef(&sound_);
}

void SoundStreamLoader::detach() {
  if (sound_) {
    if (sound_->loader == this) sound_->loader = nullptr;
    releaseCountedRef(&sound_);  // stores null
  }
  if (stream_ && !stream_->isCancelled()) stream_->cancel();
}

void SoundStreamLoader::close() { detach(); }

void SoundStreamLoader::soundDestroyed() {
  sound_ = nullptr;
  if (stream_ && !stream_->isCancelled()) stream_->cancel();
}

void SoundStreamLoader::start(SoundObject* sound, ScriptObject* request, PlayerToplevel* top) {
  VmCore* vm = sound->core();
  // 1.
  if (abc_apilib::URLRequest_::get__digest(request)) top->throwPlayerError(BuiltinClass::IOError, 2042);
  SecurityContext* caller = top->callerSecurityContext();
  if (!caller) caller = top->currentSecurityContext();
  String* urlText = abc_apilib::URLRequest_::get__url(request);
  if (!urlText) top->throwPlayerError(ErrorId::NullParameter, {vm->internLatin1Chars("url")});
  std::string url = utf8Of(urlText);
  std::string method = utf8Of(abc_apilib::URLRequest_::get__method(request));
  ScriptValue data = abc_apilib::URLRequest_::get__data(request);
  const bool post = !isNullOrUndefined(data) && isMethod(method, "POST", "post");
  if (!isNullOrUndefined(data) && isMethod(method, "GET", "get")) {
    if (url.find('?') == std::string::npos) url += '?';
    url += utf8Of(valueToString(vm, data));
  }
  url = net::resolveRelativeUrl(url, caller ? caller->url() : std::string());
  // 2.
  Player* player = nullptr;
  if (PlayerVmCore* pc = top->playerCore()) player = pc->player();
  if (!player) top->throwPlayerError(ErrorId::StreamNotOpen);
  int32_t verdict = player->checkNavigation(url, caller, 1, false);
  if (verdict != kNavigationAllowed) raiseSecurityViolation(top, verdict, "Sound.load", caller ? caller->url() : "", url);
  // The request's own headers (their errors are raised here, as for the other loads).
  net::HeaderPairs pairs;
  if (ArrayObject* headers = abc_apilib::URLRequest_::get__requestHeaders(request)) {
    ClassClosure* headerClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_URLRequestHeader));
    for (uint32_t i = 0, n = headers->getLength(); i < n; ++i) {
      ScriptValue h = headers->getByIndex(i);
      if (!headerClass || !headerClass->isType(h) || isNullValue(h)) continue;
      std::string value = utf8Of(abc_apilib::URLRequestHeader_::get_value(valueObject(h)));
      pairs.emplace_back(utf8Of(abc_apilib::URLRequestHeader_::get_name(valueObject(h))), value.empty() ? "\"\"" : value);
    }
  }
  const bool sendsHeaders = !pairs.empty();
  const bool application = caller && caller->isApplicationContent();
  std::string contentType = utf8Of(abc_apilib::URLRequest_::get__contentType(request));
  net::HeaderFilter none = [](const std::string&) { return false; };
  net::HeaderTextResult headerText =
      net::buildRequestHeaderText(contentType, pairs, application ? &none : nullptr, net::HeaderErrors::Report);
  if (headerText.failed) top->throwPlayerError(ErrorId::HttpHeaderRefused, {stringOf(vm, headerText.offending)});
  if (headerText.text.size() > net::kMaxScriptHeaderText) top->throwPlayerError(ErrorId::HttpHeadersTooLong);
  // An upload: a POST whose content type names multipart data.
  std::string lowerType = contentType;
  for (char& c : lowerType) c = char(std::tolower(static_cast<unsigned char>(c)));
  const bool uploads = post && lowerType.find("multipart") != std::string::npos;

  net::UrlStreamRequest r;
  r.url = url;
  r.method = method.empty() ? "GET" : method;
  if (post) {
    r.hasBody = true;
    if (ByteArrayObject* bytes = ByteArrayObject::ofValue(data)) {
      r.body.assign(bytes->core().bytes(), bytes->core().bytes() + bytes->core().length());
    } else {
      std::string body = utf8Of(valueToString(vm, data));
      r.body.assign(body.begin(), body.end());
    }
  }
  r.hasHeaderText = true;
  r.headerText = headerText.text;
  r.followRedirects = abc_apilib::URLRequest_::get__followRedirects(request);
  r.manageCookies = abc_apilib::URLRequest_::get__manageCookies(request);
  r.useCache = abc_apilib::URLRequest_::get__useCache(request);
  r.cacheResponse = abc_apilib::URLRequest_::get__cacheResponse(request);
  r.authenticate = abc_apilib::URLRequest_::get__authenticate(request);
  r.userAgent = utf8Of(abc_apilib::URLRequest_::get__userAgent(request));
  r.idleTimeoutMs = abc_apilib::URLRequest_::get__idleTimeout(request);
  r.idleTimeoutSet = r.idleTimeoutMs > 0;
  r.requesterSwfVersion = caller ? caller->swfVersion() : player->effectiveSwfVersion();
  r.contentSwfVersion = player->effectiveSwfVersion();
  r.trustedRedirects = application;
  r.hasRequesterContext = caller != nullptr;
  r.ownRefererAllowed = application;
  r.requesterUrl = caller ? caller->url() : std::string();

  // 3.
  sound->waiting = 1;
  sound->bufferingCountdown = 2304;
  sound->contentVersion = player->effectiveSwfVersion();
  SoundBlock& b = sound->block();
  b.complete = 0;
  b.buffering = 1;
  // 4.
  auto client = std::make_unique<SoundStreamLoader>(sound, vm->gc(), caller, url);
  auto* stream = new net::PlatformUrlStream(player, client.get());
  SoundStreamLoader* loader = client.get();
  loader->stream_ = stream;
  sound->loader = loader;
  stream->setRequest(std::move(r));
  stream->adoptClient(std::move(client));
  if (sound->loader != loader) top->throwPlayerError(ErrorId::StreamNotOpen);
  // 6. (before the chain, whose verdicts may come at once)
  sound->dataContext = player->securityRegistry().contextForLoadedUrl(url, caller ? caller->swfVersion()
                                                                                  : player->effectiveSwfVersion());
  // 5. Uploads first, then custom headers; each refusal ends the load.
  const uint32_t sequence = stream->sequence();
  auto check = [player, caller, sequence, url](int32_t refusal, std::function<void()> next) {
    const char* requesterUrl = caller->url().c_str();
    auto* request = new NetworkRequest(
        &player->networkChecks(), caller,
        [sequence, refusal, next](NetworkRequest*, bool allowed) {
          SoundStreamLoader* l = loaderOf(sequence);
          if (!l) return;
          if (allowed) {
            next();
          } else {
            l->refused(refusal);
          }
        },
        requesterUrl, url.c_str(), requesterUrl, url.c_str(),
        NetworkRequest::packFlags(DomainMatch::Superdomain, false, refusal == 2170));
    NetworkRequest::checkUrlAccess(request);
  };
  auto queue = [sequence] {
    if (SoundStreamLoader* l = loaderOf(sequence)) l->queueStream();
  };
  auto headersStep = [check, queue, sendsHeaders, caller] {
    if (sendsHeaders && caller) {
      check(2170, queue);
    } else {
      queue();
    }
  };
  if (uploads && caller) {
    check(2049, headersStep);
  } else {
    headersStep();
  }
}

void SoundStreamLoader::queueStream() {
  // NOTE: with checkPolicyFile a policy file would be asked for first; its
  // answer never stops the load, so the stream is queued at once.
  if (stream_ && !stream_->isCancelled()) stream_->queue();
}

void SoundStreamLoader::refused(int32_t errorId) {
  SoundObject* sound = sound_;
  if (!sound) return;
  // Held across the detach: the event runs script.
  SoundObject* held = sound;
  retainCountedRef(&held);
  detach();
  VmCore* vm = held->core();
  held->dispatchSecurityErrorEvent(errorId, stringOf(vm, requester_ ? requester_->url() : std::string()),
                                   stringOf(vm, requestedUrl_));
  releaseCountedRef(&held);
}

bool SoundStreamLoader::opened() {
  if (!sound_) return false;
  opened_ = true;
  sound_->dispatchSimpleEvent(sound_->core()->internLatin1Chars("open"), false, false);
  return true;
}

void SoundStreamLoader::responseReceived(int64_t length) {
  if (!sound_) return;
  sound_->bytesTotal = length < 0 ? 0 : int32_t(std::min<int64_t>(length, INT_MAX));
  sound_->dispatchProgressEvent(sound_->core()->internLatin1Chars("progress"), false, false, sound_->bytesLoaded,
                                uint64_t(sound_->bytesTotal));
}

bool SoundStreamLoader::redirected(const std::string& finalUrl) {
  if (!sound_) return false;
  SoundObject* sound = sound_;
  sound->url = reportedUrl(finalUrl, requestedUrl_);
  sound->urlKnown = true;
  if (Player* player = stream_ ? static_cast<Player*>(stream_->player()) : nullptr) {
    sound->dataContext = player->securityRegistry().contextForLoadedUrl(
        finalUrl, requester_ ? requester_->swfVersion() : player->effectiveSwfVersion());
    sound->responseKnown = 1;
    sound->redirectedAcrossDomains = hostOf(finalUrl) != hostOf(requestedUrl_);
    // A redirect may not lead where the requester may not read.
    if (sound->redirectedAcrossDomains && requester_ &&
        NetworkRequest::checkUrlAccessNow(&player->networkChecks(), requester_, finalUrl.c_str()) == kRequestRefused) {
      SoundObject* held = sound;
      retainCountedRef(&held);
      detach();
      VmCore* vm = held->core();
      held->dispatchSecurityErrorEvent(2048, stringOf(vm, requester_->url()), stringOf(vm, finalUrl));
      releaseCountedRef(&held);
      return false;
    }
  }
  return true;
}

void SoundStreamLoader::dataReceived(const uint8_t* bytes, size_t length) {
  if (!sound_ || length == 0) return;
  SoundObject* sound = sound_;
  bool id3 = sound->appendData(bytes, length);
  VmCore* vm = sound->core();
  if (id3) sound->dispatchSimpleEvent(vm->internLatin1Chars("id3"), false, false);
  if (sound_ != sound) return;  // closed by a listener
  sound->bytesLoaded += uint32_t(std::min<size_t>(length, UINT32_MAX));
  sound->dispatchProgressEvent(vm->internLatin1Chars("progress"), false, false, sound->bytesLoaded,
                               uint64_t(std::max(sound->bytesTotal, 0)));
}

void SoundStreamLoader::completed() {
  SoundObject* sound = sound_;
  if (!sound) return;
  SoundObject* held = sound;
  retainCountedRef(&held);
  detach();
  VmCore* vm = held->core();
  if (held->completeLoad()) held->dispatchSimpleEvent(vm->internLatin1Chars("id3"), false, false);
  held->dispatchSimpleEvent(vm->internLatin1Chars("complete"), false, false);
  releaseCountedRef(&held);
}

void SoundStreamLoader::failed() {
  SoundObject* sound = sound_;
  if (!sound) return;
  SoundObject* held = sound;
  retainCountedRef(&held);
  Player* player = stream_ ? static_cast<Player*>(stream_->player()) : nullptr;
  detach();
  if (!player || (!player->isClosing() && !player->isContentAborted())) {
    VmCore* vm = held->core();
    const std::string& url = held->urlKnown ? held->url : requestedUrl_;
    held->dispatchIOErrorEvent(vm->internLatin1Chars("ioError"), false, false, 2032, stringOf(vm, url));
  }
  releaseCountedRef(&held);
}

}  // namespace qz::media
