#include "net/loader/LoaderStreams.h"

#include <memory>

#include "net/loader/LoadedMovie.h"
#include "net/loader/LoaderClasses.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/PlayerNetworking.h"
#include "net/http/UrlStreamClient.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "vm/object/ScriptObject.h"

namespace qz::net {
namespace {

// Feeds one loaded movie; owned by its stream. Stops the stream once the
// movie was abandoned.
class MovieStreamClient final : public UrlStreamClient {
 public:
  explicit MovieStreamClient(loader::LoadedMovie* movie) : movie_(movie) {}
  void attach(PlatformUrlStream* stream) { stream_ = stream; }

  // The request step: a load with checkPolicyFile learns whether its
  // content may read the data before it asks for the data.
  void openStream(PlatformUrlStream& s) override {
    loader::LoaderInfoObject* owner = live() ? movie_->owner() : nullptr;
    auto* player = static_cast<Player*>(s.player());
    if (!owner || !(owner->checkPolicyFile || owner->importIntoRequesterDomain) || !owner->requester || !player)
      return (void)s.start();
    const uint32_t sequence = s.sequence();
    const char* requesterUrl = owner->requester->url().c_str();
    const std::string url = movie_->requestUrl();
    auto* request = new NetworkRequest(
        &player->networkChecks(), owner->requester,
        [sequence](NetworkRequest*, bool allowed) {
          auto* stream = dynamic_cast<PlatformUrlStream*>(PlayerAsyncRegistry::instance().find(sequence));
          auto* client = stream ? dynamic_cast<MovieStreamClient*>(stream->client()) : nullptr;
          if (client) client->onPolicyVerdict(allowed);
        },
        requesterUrl, url.c_str(), requesterUrl, url.c_str(),
        NetworkRequest::packFlags(DomainMatch::Superdomain, true, false));
    NetworkRequest::checkUrlAccess(request);
  }
  void onPolicyVerdict(bool allowed) {
    if (!live()) return;
    loader::LoaderInfoObject* owner = movie_->owner();
    owner->policyVerdict = allowed ? 1 : 4;
    // Content joining the requester's domain is loaded only when the
    // requester may read it; otherwise the verdict only decides reads.
    if (!allowed && owner->importIntoRequesterDomain) {
      ended_ = true;
      if (stream_ && !stream_->isCancelled()) stream_->cancel();
      owner->reportSecurityFailure(movie_->requestUrl());
      return;
    }
    stream_->start();
  }

  bool opened() override {
    if (!live()) return false;
    movie_->streamOpened();
    return true;
  }
  void setResponseHeaders(const std::string& headers, int32_t) override {
    if (live()) movie_->streamHeaders(headers);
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
  bool ended_ = false;
};

class LoaderStreams final : public loader::LoaderUrlStreams {
 public:
  bool open(loader::LoadedMovie* movie, const std::string& url) override {
    loader::LoaderInfoObject* owner = movie->owner();
    if (!owner) return false;
    PlayerVmCore* core = PlayerVmCore::of(owner->core());
    Player* player = core ? core->player() : nullptr;
    if (!player) return false;
    attachPlayerNetworking(*player);
    auto client = std::make_unique<MovieStreamClient>(movie);
    auto* stream = new PlatformUrlStream(player, client.get());
    client->attach(stream);
    UrlStreamRequest request;
    request.url = url;
    request.contentSwfVersion = player->effectiveSwfVersion();
    stream->setRequest(std::move(request));
    stream->adoptClient(std::move(client));
    // Not inside load: the stream opens in the next frame's request step.
    stream->queue();
    return true;
  }
};

}  // namespace

void installLoaderUrlStreams(const std::string& applicationFolder, const std::string& storageFolder) {
  static LoaderStreams streams;
  loader::LoaderUrlStreams::install(&streams);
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
