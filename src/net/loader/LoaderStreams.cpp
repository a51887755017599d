#include "net/loader/LoaderStreams.h"

#include <memory>
#include <vector>

#include "memory/platform/VmPlatform.h"
#include "net/loader/LoadedMovie.h"
#include "net/loader/LoaderClasses.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/PlayerNetworking.h"
#include "net/http/ResponseUrl.h"
#include "net/http/ScriptRequest.h"
#include "net/http/UrlStreamClient.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerVmCore.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "vm/object/ScriptObject.h"

namespace qz::net {
namespace {

// Feeds one loaded movie; owned by its stream. Stops the stream once the
// movie was abandoned.
class MovieStreamClient final : public UrlStreamClient {
 public:
  enum class Step { Policy, Permission, RedirectHeaders };
  MovieStreamClient(loader::LoadedMovie* movie, std::vector<PryleString> headerNames, bool bodyNeedsPermission)
      : movie_(movie), headerNames_(std::move(headerNames)), bodyNeedsPermission_(bodyNeedsPermission) {}
  void attach(PlatformUrlStream* stream) { stream_ = stream; }

  // The request step, in two checks before anything is sent:
  // 1. With checkPolicyFile, whether the loading content may read the data
  //    (the verdict never stops the load; it decides LoaderInfo's reads).
  // 2. Whether the target permits what the request brings: its script
  //    headers, an upload body, or content joining the requester's
  //    security domain; a refusal ends the load with 2170, 2049 or 2048.
  void openStream(PlatformUrlStream& s) override {
    loader::LoaderInfoObject* owner = live() ? movie_->owner() : nullptr;
    if (owner && owner->checkPolicyFile && owner->requester && s.player()) return check(Step::Policy, movie_->requestUrl());
    permissionStep();
  }
  void onVerdict(Step step, bool allowed, const std::string& url) {
    if (!live()) return;
    loader::LoaderInfoObject* owner = movie_->owner();
    if (step == Step::Policy) {
      owner->policyVerdict = allowed ? 1 : 4;
      return permissionStep();
    }
    if (step == Step::RedirectHeaders) {
      stream_->resumeAfterRedirectCheck(allowed);
      if (allowed) return;
    } else if (allowed) {
      return (void)stream_->start();
    }
    ended_ = true;
    if (stream_ && !stream_->isCancelled()) stream_->cancel();
    const int32_t errorId = step == Step::RedirectHeaders ? 2170
                            : bodyNeedsPermission_        ? 2049
                            : owner->importIntoRequesterDomain ? 2048
                                                               : 2170;
    owner->reportSecurityFailure(url, errorId);
  }

  // A redirect to another domain would carry the script's headers there:
  // the target's policy must let the requester send them.
  bool checkRedirectHeaders(PlatformUrlStream&, const std::string& url) override {
    loader::LoaderInfoObject* owner = live() ? movie_->owner() : nullptr;
    if (!owner || !owner->requester || !stream_->player() || headerNames_.empty()) return false;
    check(Step::RedirectHeaders, url);
    return true;
  }

  bool opened() override {
    if (!live()) return false;
    movie_->streamOpened();
    return true;
  }
  void setResponseHeaders(const std::string& headers, int32_t) override {
    if (live()) movie_->streamHeaders(headers);
  }
  // Every response: the content runs as content of the URL that answered,
  // taken as every load takes it (the requested query goes on in place of
  // that URL's own); a ".." segment ends the load before any byte is used.
  // One from another domain hides its URL from who may not script it.
  bool redirected(const std::string& url) override {
    if (!live()) return false;
    loader::LoaderInfoObject* owner = movie_->owner();
    const std::string known = responseCheckUrl(movie_->requestUrl(), url);
    if (hasDotDotSegmentBeforeQuery(known)) {
      logOutput(("A Loader's load was answered from " + known + ", outside the path it may name\n").c_str());
      end(false);
      return false;
    }
    movie_->setResponseUrl(known);
    owner->contentUrl = known;
    owner->responseUrl = url;
    owner->redirectedAcrossDomains = domainOfUrl(known, true) != domainOfUrl(movie_->requestUrl(), true);
    return true;
  }
  void responseReceived(int64_t length) override {
    if (live() && length > 0) movie_->streamLength(length > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(length));
  }
  void dataReceived(const uint8_t* bytes, size_t length) override {
    if (live() && length > 0) movie_->streamData(bytes, length);
  }
  void completed() override { end(true); }
  void failed() override { end(false); }
  int certificateInvalid(const std::string& message) override {
    if (live()) movie_->owner()->certificateProblem(message);
    return 1;  // refused, whatever the listeners did
  }

 private:
  void permissionStep() {
    loader::LoaderInfoObject* owner = live() ? movie_->owner() : nullptr;
    if (!owner) return;
    const bool needed = !headerNames_.empty() || bodyNeedsPermission_ || owner->importIntoRequesterDomain;
    if (needed && owner->requester && stream_->player()) return check(Step::Permission, movie_->requestUrl());
    stream_->start();
  }
  // The verdict finds the stream again by its number: a stream that went
  // meanwhile is simply not found.
  void check(Step step, const std::string& url) {
    loader::LoaderInfoObject* owner = movie_->owner();
    auto* player = static_cast<Player*>(stream_->player());
    const uint32_t sequence = stream_->sequence();
    const char* requesterUrl = owner->requester->url().c_str();
    const bool sendsHeaders = step != Step::Policy && !headerNames_.empty();
    auto* request = new NetworkRequest(
        &player->networkChecks(), owner->requester,
        [sequence, step, url](NetworkRequest*, bool allowed) {
          auto* stream = dynamic_cast<PlatformUrlStream*>(PlayerAsyncRegistry::instance().find(sequence));
          auto* client = stream ? dynamic_cast<MovieStreamClient*>(stream->client()) : nullptr;
          if (client) client->onVerdict(step, allowed, url);
        },
        requesterUrl, url.c_str(), requesterUrl, url.c_str(),
        NetworkRequest::packFlags(domainMatchFor(owner->requester), true, sendsHeaders));
    if (sendsHeaders) request->headerNames = headerNames_;
    NetworkRequest::checkUrlAccess(request);
  }
  bool live() {
    if (!ended_ && movie_->owner()) return true;
    if (stream_ && !stream_->isCancelled()) stream_->cancel();
    return false;
  }
  void end(bool success) {
    if (ended_) return;
    ended_ = true;
    if (loader::LoaderInfoObject* owner = movie_->owner(); owner && stream_) {
      // For "httpStatus" before "complete" or "ioError".
      owner->httpStatus = stream_->status();
      owner->responseUrl = stream_->finalUrl();
      owner->responseHeaders = stream_->responseHeaders();
    }
    if (movie_->owner()) movie_->streamEnded(success);
    if (stream_ && !stream_->isCancelled()) stream_->cancel();
  }

  loader::LoadedMovie* movie_;
  PlatformUrlStream* stream_ = nullptr;
  std::vector<PryleString> headerNames_;  ///< Of the script's header lines.
  bool bodyNeedsPermission_;
  bool ended_ = false;
};

class LoaderStreams final : public loader::LoaderUrlStreams {
 public:
  bool open(loader::LoadedMovie* movie, const ScriptStreamRequest& request) override {
    loader::LoaderInfoObject* owner = movie->owner();
    if (!owner) return false;
    PlayerVmCore* core = PlayerVmCore::of(owner->core());
    Player* player = core ? core->player() : nullptr;
    if (!player) return false;
    attachPlayerNetworking(*player);
    auto client = std::make_unique<MovieStreamClient>(movie, request.customHeaderNames, request.bodyNeedsPermission);
    auto* stream = new PlatformUrlStream(player, client.get());
    client->attach(stream);
    // Cancelling by owner reaches the load through its LoaderInfo.
    stream->setStreamOwner(reinterpret_cast<uintptr_t>(owner));
    UrlStreamRequest r = request.stream;
    if (r.url.empty()) r.url = movie->requestUrl();
    stream->setRequest(std::move(r));
    stream->adoptClient(std::move(client));
    // Not inside load: the stream opens in the next frame's request step.
    stream->queue();
    return true;
  }
};

// A send nobody reads the answer of: the stream runs to its end and goes.
class SendClient final : public UrlStreamClient {
 public:
  void attach(PlatformUrlStream* stream) { stream_ = stream; }
  bool opened() override { return true; }
  void responseReceived(int64_t) override {}
  void dataReceived(const uint8_t*, size_t) override {}
  void completed() override { end(); }
  void failed() override { end(); }

 private:
  void end() {
    if (stream_ && !stream_->isCancelled()) stream_->cancel();
  }
  PlatformUrlStream* stream_ = nullptr;
};

class SendStreams final : public PlayerSendRunner {
 public:
  bool sendRequest(Player& player, const SendToUrlRequest& send) override {
    attachPlayerNetworking(player);
    UrlStreamRequest r;
    r.url = send.url;
    r.hasBody = !send.postData.empty();
    r.method = r.hasBody ? "POST" : "GET";
    r.body = send.postData;
    r.hasHeaderText = !send.headerText.empty();
    r.headerText = send.headerText;
    if (SecurityContext* requester = send.context) {
      r.hasRequesterContext = true;
      r.requesterUrl = requester->url();
      r.requesterSwfVersion = requester->swfVersion();
      r.trustedRedirects = r.ownRefererAllowed = requester->isApplicationContent();
    }
    r.contentSwfVersion = player.effectiveSwfVersion();
    auto client = std::make_unique<SendClient>();
    auto* stream = new PlatformUrlStream(&player, client.get());
    client->attach(stream);
    stream->setRequest(std::move(r));
    stream->adoptClient(std::move(client));
    stream->queue();
    return true;
  }
};

}  // namespace

void installLoaderUrlStreams(const std::string& applicationFolder, const std::string& storageFolder) {
  static LoaderStreams streams;
  loader::LoaderUrlStreams::install(&streams);
  static SendStreams sends;
  PlayerSendRunner::install(&sends);
  LocalUrlRoots::instance().resolve = [applicationFolder, storageFolder](const std::string& url, std::string* path) {
    auto under = [&](const char* scheme, const std::string& folder) {
      size_t n = std::char_traits<char>::length(scheme);
      if (folder.empty() || url.size() <= n || url.compare(0, n, scheme) != 0) return false;
      std::string rest = url.substr(n);
      // No way out of the folder.
      if (rest.find("..") != std::string::npos) return false;
      *path = folder + "/" + rest;
      return true;
    };
    return under("app:/", applicationFolder) || under("app-storage:/", storageFolder);
  };
}

}  // namespace qz::net
