/*
 * Fetches policy files over HTTP for a player's network checks and hands the results to its policy
 * manager. attachPlayerNetworking() builds the networking on first use and hooks it into the
 * player's tick. A fetch is a PlatformUrlStream that owns a PolicyLoad, which gathers the body and
 * passes one finished response to policyLoaded(). The response then waits in the request service
 * until a tick delivers it through the callback given in the constructor. policyStreams_ holds the
 * sequence numbers of open fetches, so that the destructor can cancel them before they report to a
 * networking that is gone.
 */
#include "net/http/PlayerNetworking.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "display/events/HeaderLines.h"
#include "memory/base/PlayerAsync.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/UrlStreamClient.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "security/CrossDomainPolicyManager.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"

namespace qz::net {
namespace {

// The header block of a response as name and value pairs, split as the
// status event splits it (the line's carriage return is no part of a value).
PolicyResponseHeaders headerPairs(const std::string& block) {
  // Pairs keep the order of the block, and a repeated header stays as separate pairs. Lines
  // without a name are left out.
  PolicyResponseHeaders pairs;
  auto at = [&](int32_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(block[size_t(i)])); };
  events::forEachHeaderLine(int32_t(block.size()), at, [&](const events::HeaderSpan& h) {
    int32_t start = h.valueStart, end = h.valueEnd;
    // Taken off before trimming, so that blanks in front of the carriage return stand at the end
    // and are trimmed too: "text/xml \r" becomes "text/xml".
    if (end > start && block[size_t(end - 1)] == '\r') --end;
    events::trimBlanks(at, &start, &end);
    if (h.nameEnd > h.nameStart)
      pairs.emplace_back(block.substr(size_t(h.nameStart), size_t(h.nameEnd - h.nameStart)),
                         block.substr(size_t(start), size_t(end - start)));
  });
  return pairs;
}

// The first match wins, and the result is empty when there is none. The length test, 12 for
// "content-type", spares copying and lowering other names.
std::string contentTypeOf(const PolicyResponseHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (name.size() != 12) continue;
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (lower == "content-type") return value;
  }
  return {};
}

// The tick's HttpCompletions step: every service of the player's registry.
class CompletionTick final : public PlayerTickService {
 public:
  void serviceTick(Player& player) override {
    // A closing player gets no networking, so its services are not run.
    if (PlayerNetworking* net = attachPlayerNetworking(player)) net->services().serviceAll();
  }
};

// One object without state serves all players; its address is how a networking recognises its own
// tick service when it is destroyed.
CompletionTick& completionTick() {
  static CompletionTick tick;
  return tick;
}

// HTTP policy files go through the player's networking; socket policies
// over the player's own sockets (the security layer makes them).
class NetPolicyTransport final : public PolicyTransport {
 public:
  explicit NetPolicyTransport(PlayerNetworking* net) : net_(net) {}
  void fetchHttpPolicy(CrossDomainPolicyManager&, const char* url) override { net_->fetchPolicyFile(url); }

 private:
  PlayerNetworking* net_;
};

// The attachment the player's checks own: the networking and its transport.
struct Attachment final : PlayerNetworkAttachment {
  explicit Attachment(Player& player) : net(player), transport(&net) {}
  // Declared before `transport`, which holds a pointer to it: built first and destroyed last.
  PlayerNetworking net;
  NetPolicyTransport transport;
};

// Collects one policy file; owned by its stream.
class PolicyLoad final : public UrlStreamClient {
 public:
  PolicyLoad(PlayerNetworking* net, std::string url) : net_(net) { response_.requestedUrl = std::move(url); }
  // Set after construction, because the stream's constructor needs the client first. It must be
  // set before the stream starts, since end() uses it unchecked.
  PlatformUrlStream* stream = nullptr;

  bool opened() override { return true; }
  void setResponseHeaders(const std::string& headers, int32_t) override { headers_ = headers; }
  void responseReceived(int64_t) override {}
  bool redirected(const std::string& url) override {
    response_.finalUrl = url;
    return true;
  }
  void dataReceived(const uint8_t* bytes, size_t length) override {
    response_.data.insert(response_.data.end(), bytes, bytes + length);
  }
  void completed() override { end(true); }
  void failed() override { end(false); }

 private:
  void end(bool success) {
    // Only the first ending counts. response_ is moved away below, so a second pass would hand
    // over an emptied response.
    if (ended_) return;
    ended_ = true;
    response_.done = true;
    response_.success = success;
    response_.status = stream->status();
    // A load that fails before redirected() was called has no final URL yet, so the requested one
    // stands in.
    if (response_.finalUrl.empty()) response_.finalUrl = response_.requestedUrl;
    // The text's end, which the request service cuts off again.
    if (!response_.data.empty()) response_.data.push_back(0);
    response_.headers = headers_;
    response_.contentType = contentTypeOf(headerPairs(headers_));
    // Read before the cancel; from then on the number alone is needed, to take the stream off the
    // list.
    const uint32_t sequence = stream->sequence();
    stream->cancel();
    net_->policyLoaded(sequence, std::move(response_));
  }

  PlayerNetworking* net_;
  PolicyResponse response_;
  std::string headers_;
  bool ended_ = false;
};

}  // namespace

PlayerNetworking* attachPlayerNetworking(Player& player) {
  if (player.isClosing()) return nullptr;
  PlayerNetworkChecks& checks = player.networkChecks();
  // Null both when nothing is attached and when the attachment is of another type; otherwise later
  // calls get the networking made by the first.
  if (auto* a = dynamic_cast<Attachment*>(checks.attachment())) return &a->net;
  auto made = std::make_unique<Attachment>(player);
  // Kept because the move below empties `made`, while the transport and the result still need the
  // address.
  Attachment* a = made.get();
  checks.adoptAttachment(std::move(made));
  checks.setTransport(&a->transport);
  player.setTickService(TickService::HttpCompletions, &completionTick());
  return &a->net;
}

PlayerNetworking::PlayerNetworking(Player& player)
    : player_(player),
      http_(&player.networkChecks(), player.securityRegistry().settingsManagerContext(),
            [this](const std::string& finalUrl, const std::string& requestedUrl, bool success, const std::string& text,
                   const std::string& headers) {
              // The whole header block: the meta-policy headers decide as much as the type.
              const PolicyResponseHeaders pairs = headerPairs(headers);
              // An empty header block is passed as null, not as an empty list. `pairs` and the
              // texts live only for this call.
              player_.networkChecks().policies().onHttpPolicyLoaded(requestedUrl.c_str(), finalUrl.c_str(), success,
                                                                    text.c_str(), headers.empty() ? nullptr : &pairs);
            }) {
  services_.add(&http_);
}

PlayerNetworking::~PlayerNetworking() {
  // Goes first: it waits while another thread is inside the service, so http_ is not destroyed
  // during a call.
  services_.remove(&http_);
  for (uint32_t sequence : policyStreams_) {
    // Looked up by number, not kept as a pointer, so a stream that no longer exists is simply
    // skipped.
    if (PlayerAsyncObject* stream = PlayerAsyncRegistry::instance().find(sequence)) stream->cancel();
  }
  if (player_.tickService(TickService::HttpCompletions) == &completionTick())
    player_.setTickService(TickService::HttpCompletions, nullptr);
}

void PlayerNetworking::fetchPolicyFile(const char* url) {
  auto client = std::make_unique<PolicyLoad>(this, url);
  auto* stream = new PlatformUrlStream(&player_, client.get());
  client->stream = stream;
  UrlStreamRequest request;
  request.url = url;
  request.contentSwfVersion = player_.effectiveSwfVersion();
  stream->setRequest(std::move(request));
  stream->adoptClient(std::move(client));
  // Listed before start(), which can fail at once and reach policyLoaded() from inside the call.
  // Added afterwards, the number of a finished stream would stay in the list.
  policyStreams_.push_back(stream->sequence());
  // A stream that cannot start has told its client already.
  stream->start();
}

// Only queues the response; the policy manager hears of it at a later service step, never from
// inside the stream's own call.
void PlayerNetworking::policyLoaded(uint32_t sequence, PolicyResponse response) {
  policyStreams_.erase(std::remove(policyStreams_.begin(), policyStreams_.end(), sequence), policyStreams_.end());
  http_.addResponse(std::move(response));
}

}  // namespace qz::net
