// Small player services: the quality's name, the pointer dispatch's weakly
// held target, the scripts' feature refusal, and the lazily made asset
// cache.
#include <algorithm>
#include <memory>
#include <vector>

#include "memory/base/BackgroundWorker.h"
#include "memory/gc/GC.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/AssetCache.h"
#include "player/Player.h"
#include "player/PlayerBackgroundLink.h"
#include "player/PlayerAsyncMessage.h"
#include "player/PlayerTimers.h"
#include "player/ScriptTimers.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/PlayerSettingsStore.h"
#include "player/platform/PlatformFactory.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "security/SecurityContext.h"
#include "vm/core/BuiltinClassIndex.h"

namespace qz {

const char* Player::qualityName() const {
  switch (quality_) {
    case 0: return "LOW";
    case 1: return "MEDIUM";
    case 2: return bestQuality_ ? "BEST" : "HIGH";
    case 3: return "8X8";
    case 4: return "16X16";
    default: return nullptr;
  }
}

ScriptObject* Player::pointerTarget() const {
  return pointerTarget_ ? static_cast<ScriptObject*>(pointerTarget_->get()) : nullptr;
}

void Player::setPointerTarget(ScriptObject* object) {
  pointerTarget_ = object && gc_ ? gc_->weakRefFor(object) : nullptr;
}

void Player::throwFeatureNotAvailable(Toplevel* toplevel) {
  auto* top = dynamic_cast<PlayerToplevel*>(toplevel);
  if (!top && vmCore_) top = dynamic_cast<PlayerToplevel*>(vmCore_->runningToplevel());
  if (top) top->throwPlayerError(BuiltinClass::IllegalOperationError, 3731);
}

void Player::forgetContent(const void* movie) {
  if (!movie) return;
  if (intervalTimers_) intervalTimers_->cancelOwnerTimers(movie);
  for (PlayerStageHooks* stage : std::vector<PlayerStageHooks*>(stages_)) stage->forgetContent(movie);
}

void Player::stopScriptContext(const SecurityContext* context) {
  if (!context || !intervalTimers_) return;
  // Only the script timers: other subsystems' timers carry a context too,
  // and their owners stop them (stopPlatformObjects).
  intervalTimers_->cancelTimersWhere([context](const PlayerTimer& timer) {
    return timer.securityContext() == context && dynamic_cast<const ScriptCallbackTimer*>(&timer);
  });
}

void Player::addContextObject(PlayerContextObject* object) {
  if (object && std::find(contextObjects_.begin(), contextObjects_.end(), object) == contextObjects_.end())
    contextObjects_.push_back(object);
}

void Player::removeContextObject(PlayerContextObject* object) {
  contextObjects_.erase(std::remove(contextObjects_.begin(), contextObjects_.end(), object), contextObjects_.end());
}

void Player::stopPlatformObjects(const SecurityContext* context) {
  if (!context) return;
  std::vector<PlayerContextObject*> stopping;
  for (PlayerContextObject* object : contextObjects_) {
    if (object->contentContext() == context) stopping.push_back(object);
  }
  // Forgotten first: a stop may unregister, or stop others of the list.
  for (PlayerContextObject* object : stopping) removeContextObject(object);
  for (PlayerContextObject* object : stopping) object->stopForContext();
}

bool Player::allowsForeignSharedObjects() {
  SecurityContext* context = currentSecurity_;
  if (isLocalAccessTrusted(context)) return true;
  if (context && (context->sandboxType() == 2 || context->effectiveRecord()->isTrusted())) return true;
  const int32_t override = globals_ ? globals_->config.thirdPartyStorage : 0;
  if (override == 1) return true;
  if (override != 2 && settingsStore_->getBool("allowThirdPartyLSOAccess")) return true;
  return platform_->allowsForeignStorage();
}

int32_t Player::peerToPeerPermission(const std::string& url, bool asking, bool* refused) {
  (void)url, (void)asking;
  if (refused) *refused = settingsStore_->getBool("denyPeerAssistedNetworking");
  return 0;
}

NativeDragState* Player::platformObjectForStage() {
  if (nativeDragState_) return nativeDragState_;
  if (closed_ || contentAborted_) return nullptr;
  nativeDragState_ = platformFactory_->createNativeDragState();
  return nativeDragState_;
}

BackgroundWorker* Player::backgroundWorker() {
  if (closed_) return nullptr;
  if (!backgroundLink_) backgroundLink_ = std::make_shared<BackgroundLink>(this);
  return backgroundWorkerFor(*backgroundLink_);
}

void Player::shutDownBackgroundWorker() {
  if (backgroundLink_ && backgroundLink_->worker) backgroundLink_->worker->cancelAndShutdown();
}

AssetCache& Player::assetCache() {
  if (!assetCache_) assetCache_ = std::make_unique<AssetCache>(this, globals_ ? globals_->cacheFolder : std::string());
  return *assetCache_;
}

}  // namespace qz
