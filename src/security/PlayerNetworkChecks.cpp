#include "security/PlayerNetworkChecks.h"

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "security/NavigationCheck.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"

namespace qz {

bool PlayerNetworkChecks::isShutDown() const { return player_->isClosing(); }

bool PlayerNetworkChecks::isContentAborted() const { return player_->isContentAborted(); }

// FIXME: no debugger attaches to this player yet; refusals reach the
// requester through its verdict only.
void PlayerNetworkChecks::sendDebuggerNotice(const char*, const char*) {}

int32_t PlayerNetworkChecks::legacyDomainMatching() const {
  const PlayerGlobals* globals = player_->globals();
  return globals ? globals->config.legacyDomainMatching : 0;
}

UrlRecord PlayerNetworkChecks::resolveUrl(const char* url, SecurityContext* requester) const {
  return player_->resolveUrl(url, requester);
}

bool PlayerNetworkChecks::isShuttingDown() const { return player_->isClosing() || player_->isContentAborted(); }

int32_t PlayerNetworkChecks::nowMs() const { return player_->currentTime(); }

int32_t PlayerNetworkChecks::checkNavigation(const char* url, SecurityContext* context) {
  return player_->checkNavigation(url, context, kNavigateData, false);
}

void PlayerNetworkChecks::fetchHttpPolicy(const char* url) {
  if (transport_) {
    transport_->fetchHttpPolicy(manager_, url);
    return;
  }
  manager_.onHttpPolicyLoaded(url, url, false, nullptr, nullptr);
}

PlayerAsyncHost* PlayerNetworkChecks::socketOwner() { return player_; }

bool PlayerNetworkChecks::shouldShutDownPlayer() const { return player_->shouldShutDown(); }

void PlayerNetworkChecks::runInHostEntry(void (*work)(void*), void* data) {
  runEntered([&] {
    GCEnterScope enter(player_->collector());
    work(data);
  });
}

// Every line goes to policyfiles.txt while PolicyFileLog is on; warnings
// and errors also to the trace output while error reporting is.
std::string PlayerNetworkChecks::logConsoleMessage(int32_t level, int32_t number,
                                                   const std::vector<std::string>& args) {
  const PlayerGlobals* globals = player_->globals();
  const bool toFile = globals && globals->config.policyFileLog;
  return player_->logSecurityMessage(level, number, toFile ? PolicyLog::Yes : PolicyLog::No, args);
}

// A policy file's site is the remote domain record of its host, shared
// with that host's content.
bool PlayerNetworkChecks::siteOfHost(const char* host, std::string* site) {
  const PlayerDomainRecord* record = player_->securityRegistry().remoteRecordForHost(host ? host : "");
  if (!record) return false;
  *site = domainOfUrl(record->url(), true);
  return !site->empty();
}

}  // namespace qz
