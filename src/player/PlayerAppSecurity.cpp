// The VM core's forwarders to the application security object: each is one
// call, with only the conversion of its answer into the player's records.
#include <memory>
#include <string>

#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/ApplicationSecurity.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"

namespace qz {

bool Player::isEncryptedStoreSupported() const {
  const PlayerVmCore* core = vmCore();
  return core && core->apiVersion() > 14 && globals() && !globals()->dataRoot.empty();
}

void PlayerVmCore::ApplicationSecurityDeleter::operator()(ApplicationSecurity* security) const { delete security; }

ApplicationSecurity* PlayerVmCore::applicationSecurity() {
  if (closing_) return nullptr;
  if (!applicationSecurity_) applicationSecurity_.reset(new ApplicationSecurity(this));
  return applicationSecurity_.get();
}

void PlayerVmCore::setApplicationSecurity(std::unique_ptr<ApplicationSecurity> security) {
  applicationSecurity_.reset(security.release());
}

void PlayerVmCore::demandPermission(const char* privilege, PlayerToplevel* toplevel) {
  if (!toplevel) toplevel = static_cast<PlayerToplevel*>(runningToplevel());
  // The calling content's domain, as SecurityDomain.currentDomain names it.
  SecurityContext* context = toplevel ? toplevel->callerSecurityContext() : callerSecurityContext(this, player_);
  if (!context && toplevel) toplevel->throwPlayerError(ErrorId::NoSecurityContext);
  ApplicationSecurity* security = applicationSecurity();
  // Nothing to answer with: refuse rather than let the feature run unchecked.
  if (!context || !security) throwValue(stringToValue(newStringFromCString(privilege)));
  ScriptObject* error = security->checkPrivilege(privilege, context->effectiveRecord(), toplevel);
  if (error) throwValue(objectToValue(error));
}

bool PlayerVmCore::resolveAppPath(const char* path, UrlRecord* out) {
  ApplicationSecurity* security = applicationSecurity();
  std::string canonical;
  if (!security || !path || !security->canonicalAppUrl(path, &canonical)) return false;
  out->setFromPath(canonical.c_str(), 1, true);
  return true;
}

bool PlayerVmCore::appPathToUrl(const char* path, const char* base, UrlRecord* out) {
  ApplicationSecurity* security = applicationSecurity();
  std::string resolved;
  if (!security || !path || !base || !security->resolveAppUrl(path, base, &resolved)) return false;
  const std::string p(path);
  // A folder named with its closing '/' stays a folder.
  if (!p.empty() && p.back() == '/' && !resolved.empty() && resolved.back() != '/' && player_ &&
      !player_->securityRegistry().applicationRootUrl().empty())
    resolved.push_back('/');
  out->assign(resolved.c_str(), nullptr, UrlRecord::Resolve::No);
  return true;
}

}  // namespace qz
