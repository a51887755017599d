#pragma once
// The player's side of the checks on outgoing reads: the host of its
// network requests (shut-down flags, the LegacyDomainMatching setting) and
// of its cross-domain policy manager (clock, navigation check, its console
// lines, which the player writes in its platform's texts: policyfiles.txt
// under the Logs folder while PolicyFileLog is on).
// HTTP policy files are fetched through the transport the networking layer
// installs; without one such a load fails at once, so a request that needs
// a file is refused rather than left waiting. Socket policies are fetched
// over the player's own sockets, which its per-tick poll services. Player's
// thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "security/CrossDomainPolicyManager.h"
#include "security/NetworkRequest.h"

namespace qz {

class Player;

/// What the networking layer keeps per player (its services and policy
/// fetches); owned here so that it lives exactly as long as the player.
class PlayerNetworkAttachment {
 public:
  virtual ~PlayerNetworkAttachment() = default;
};

class PlayerNetworkChecks final : public RequestHost, private PolicyFetchHost {
 public:
  explicit PlayerNetworkChecks(Player* player) : player_(player), manager_(this) {}

  CrossDomainPolicyManager& policies() { return manager_; }
  /// The networking layer's fetches (null: none; not owned).
  void setTransport(PolicyTransport* transport) { transport_ = transport; }
  /// The networking layer's per-player state (null until it attached).
  PlayerNetworkAttachment* attachment() const { return attachment_.get(); }
  void adoptAttachment(std::unique_ptr<PlayerNetworkAttachment> attachment) { attachment_ = std::move(attachment); }

  // RequestHost
  bool isShutDown() const override;
  bool isContentAborted() const override;
  void sendDebuggerNotice(const char* reportTarget, const char* reportRequester) override;
  RequestPolicyDecider* policyDecider() override { return &manager_; }
  int32_t legacyDomainMatching() const override;
  UrlRecord resolveUrl(const char* url, SecurityContext* requester) const override;

 private:
  // PolicyFetchHost
  bool isShuttingDown() const override;
  int32_t nowMs() const override;
  int32_t checkNavigation(const char* url, SecurityContext* context) override;
  void fetchHttpPolicy(const char* url) override;
  PlayerAsyncHost* socketOwner() override;
  bool shouldShutDownPlayer() const override;
  void runInHostEntry(void (*work)(void*), void* data) override;
  bool siteOfHost(const char* host, std::string* site) override;
  std::string logConsoleMessage(int32_t level, int32_t number, const std::vector<std::string>& args) override;

  Player* player_;
  PolicyTransport* transport_ = nullptr;
  CrossDomainPolicyManager manager_;
  /// Last member: its fetches go before the manager they report to.
  std::unique_ptr<PlayerNetworkAttachment> attachment_;
};

}  // namespace qz
