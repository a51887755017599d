/*
 * Carries one load of a sound from a script's request to its closing event. The start checks the
 * request, gives the loader to a new stream as its client, and queues that stream once a chain of
 * permission checks has run. The stream's callbacks then fill the sound with bytes and dispatch
 * its events. Loader and sound point at each other, and detaching clears both links and cancels
 * the stream. Since listeners may close the load during an event, a null sound pointer means the
 * load is over, and the callbacks test for it first.
 */
#include "media/api/SoundStreamLoader.h"

#include <cctype>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "apilib/URLRequest.h"
#include "media/api/SoundObjects.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/ScriptRequest.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz::media {
namespace {

String* stringOf(VmCore* core, const std::string& text) {
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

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

// The count taken here is given back once, by the destructor or by detach, whichever finds the
// pointer still set.
SoundStreamLoader::SoundStreamLoader(SoundObject* sound, GC* gc, SecurityContext* requester, std::string requestedUrl)
    : sound_(sound), root_(gc, &sound_, sizeof sound_), requester_(requester), requestedUrl_(std::move(requestedUrl)) {
  // Counted as well as rooted: an object of no count is freed whatever roots say.
  retainCountedRef(&sound_);
}

SoundStreamLoader::~SoundStreamLoader() {
  if (!sound_) return;
  // Only this loader's own link is cleared; the sound may already point at the loader of a later
  // load.
  if (sound_->loader == this) sound_->loader = nullptr;
  releaseCountedRef(&sound_);
}

// Can be called repeatedly. The sound is let go before the stream is cancelled, so a callback
// during the cancel finds no sound and does nothing. The count dropped here may be the last one,
// so callers that still need the sound take their own first.
void SoundStreamLoader::detach() {
  if (sound_) {
    if (sound_->loader == this) sound_->loader = nullptr;
    releaseCountedRef(&sound_);  // stores null
  }
  if (stream_ && !stream_->isCancelled()) stream_->cancel();
}

void SoundStreamLoader::close() { detach(); }

void SoundStreamLoader::soundDestroyed() {
  // The sound is already going away, so its count is not released and its loader field is not
  // touched.
  sound_ = nullptr;
  if (stream_ && !stream_->isCancelled()) stream_->cancel();
}

// The request is checked and prepared before the sound is changed, so an error thrown by those
// steps leaves the sound as it was.
void SoundStreamLoader::start(SoundObject* sound, ScriptObject* request, PlayerToplevel* top) {
  VmCore* vm = sound->core();
  // 1.
  if (abc_apilib::URLRequest_::get__digest(request)) top->throwPlayerError(BuiltinClass::IOError, 2042);
  SecurityContext* caller = top->callerSecurityContext();
  // This may still be null, which is why the permission steps below test the caller and are
  // skipped without one.
  if (!caller) caller = top->currentSecurityContext();
  // 2. The URL, and whether the caller may go there.
  const std::string url = net::resolveRequestUrl(top, request, caller);
  Player* player = nullptr;
  if (PlayerVmCore* pc = top->playerCore()) player = pc->player();
  if (!player) top->throwPlayerError(ErrorId::StreamNotOpen);
  net::checkRequestNavigation(top, player, url, caller, 1, "Sound.load");
  // The request's headers (their errors are raised here, as for the other loads), body and options.
  net::ScriptStreamRequest prepared = net::prepareStreamRequest(top, player, request, url, caller);
  const bool sendsHeaders = !prepared.customHeaderNames.empty();
  const bool uploads = prepared.bodyNeedsPermission;
  net::UrlStreamRequest& r = prepared.stream;

  // 3.
  sound->waiting = 1;
  sound->beginLoad();
  sound->contentVersion = player->effectiveSwfVersion();
  // 4.
  auto client = std::make_unique<SoundStreamLoader>(sound, vm->gc(), caller, url);
  auto* stream = new net::PlatformUrlStream(player, client.get());
  // A plain pointer is kept because ownership moves to the stream in adoptClient below.
  SoundStreamLoader* loader = client.get();
  loader->stream_ = stream;
  sound->loader = loader;
  stream->setRequest(std::move(r));
  stream->adoptClient(std::move(client));
  // Compares addresses only, without reading the loader: if the sound no longer points at it, this
  // load ended during the set-up.
  if (sound->loader != loader) top->throwPlayerError(ErrorId::StreamNotOpen);
  // 6. (before the chain, whose verdicts may come at once)
  sound->dataContext = player->securityRegistry().contextForLoadedUrl(url, caller ? caller->swfVersion()
                                                                                  : player->effectiveSwfVersion());
  // 5. Uploads first, then custom headers; each refusal ends the load.
  //    Then, with checkPolicyFile, the target's policy file is asked for;
  //    its answer (whichever) queues the stream.
  const uint32_t sequence = stream->sequence();
  const bool askPolicy = sound->checkPolicyFile && caller;
  // Asks one permission question and goes on to next. A refusal of 0 means the answer does not
  // matter; any other value is the error id reported when access is denied. Everything is captured
  // by value, as the verdict may come after start has returned.
  auto check = [player, caller, sequence, url](int32_t refusal, std::vector<PryleString> headerNames,
                                               std::function<void()> next) {
    const char* requesterUrl = caller->url().c_str();
    const bool readsData = refusal == 0;
    auto* request = new NetworkRequest(
        &player->networkChecks(), caller,
        [sequence, refusal, next](NetworkRequest*, bool allowed) {
          SoundStreamLoader* l = loaderOf(sequence);
          if (!l) return;
          if (allowed || refusal == 0) {
            next();
          } else {
            l->refused(refusal);
          }
        },
        requesterUrl, url.c_str(), requesterUrl, url.c_str(),
        NetworkRequest::packFlags(domainMatchFor(caller), readsData, !headerNames.empty()));
    request->headerNames = std::move(headerNames);
    NetworkRequest::checkUrlAccess(request);
  };
  auto queue = [sequence] {
    if (SoundStreamLoader* l = loaderOf(sequence)) l->queueStream();
  };
  // The steps are built last to first, since each captures its successor. With an upload, custom
  // headers and a policy file the order is check 2049, check 2170, policy request, queue; with
  // none of them the stream is queued at once.
  auto policyStep = [check, queue, askPolicy] {
    if (askPolicy) {
      check(0, {}, queue);
    } else {
      queue();
    }
  };
  auto headersStep = [check, policyStep, sendsHeaders, caller, names = prepared.customHeaderNames] {
    if (sendsHeaders && caller) {
      check(2170, names, policyStep);
    } else {
      policyStep();
    }
  };
  if (uploads && caller) {
    check(2049, {}, headersStep);
  } else {
    headersStep();
  }
}

void SoundStreamLoader::queueStream() {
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
  // An unknown (negative) length becomes 0, and one above INT_MAX is capped, so 3000000000 is
  // reported as 2147483647.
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
      // Names the final URL, the one that was refused, where refused() names the requested one.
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
  // The "id3" listener runs before this chunk is counted, so it still sees the previous
  // bytesLoaded.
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
  // Detaching first means listeners find no load in progress on the sound. An "id3" that only the
  // end of the data settles still comes before "complete".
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
  // Read before the detach, while the stream is still at hand. A player that is closing or has
  // aborted its content gets no "ioError", but the loader is detached all the same.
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
