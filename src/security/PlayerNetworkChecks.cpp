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

// Warnings and errors of the policy code reach the trace output while error
// reporting is on (information stays in policyfiles.txt).
void PlayerNetworkChecks::consoleLine(int32_t level, const std::string& line) {
  const PlayerGlobals* globals = player_->globals();
  if (level == 0 || !globals || !globals->config.errorReportingEnable) return;
  player_->traceOutput(line.substr(0, line.size() - (!line.empty() && line.back() == '\n')).c_str());
}

// A policy file's site is the remote domain record of its host, shared
// with that host's content.
bool PlayerNetworkChecks::siteOfHost(const char* host, std::string* site) {
  const PlayerDomainRecord* record = player_->securityRegistry().remoteRecordForHost(host ? host : "");
  if (!record) return false;
  *site = domainOfUrl(record->url(), true);
  return !site->empty();
}

bool PlayerNetworkChecks::policyLogPath(std::string* path, bool* append) {
  PlayerGlobals* globals = player_->globals();
  if (!globals || !globals->config.policyFileLog || !globals->fileSystem) return false;
  std::string folder;
  if (!globals->fileSystem->logFolder(folder)) return false;
  *path = folder + "/policyfiles.txt";
  *append = globals->config.policyFileLogAppend;
  return true;
}

}  // namespace qz
