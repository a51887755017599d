// Pausing, resuming and throttling the whole player, and the host's
// lifecycle notices (background, off screen, forced pause) that decide when
// to. Every change writes one line of the message log naming the content.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "player/Player.h"
#include "player/PlayerConstantStrings.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerSettingsStore.h"
#include "player/PlayerTimers.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "player/platform/ScratchSurface.h"
#include "security/SecurityContext.h"

namespace qz {

namespace {

constexpr int32_t kLifecycleLogCategory = 2;
// The period and the rate below describe one pace, 1000 / 250 = 4 frames a second, so they must
// change together: the timer uses the first, and script is told the second.
constexpr int32_t kThrottledPeriodMs = 250;
constexpr double kThrottledFrameRate = 4;

}  // namespace

// Takes what follows the last slash of the first movie's URL: "dir/movie.swf" gives "movie.swf".
// No movie or an empty URL gives "Unknown", while a URL ending in a slash gives an empty name.
std::string Player::contentFileName() const {
  const char* url = movies_.empty() ? nullptr : movies_.front()->url();
  if (!url || !*url) return "Unknown";
  std::string text(url);
  size_t slash = text.find_last_of('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

void Player::logMessage(int32_t, const std::string& line) { platform_->writePlatformLog(line); }

void Player::purgeRenderResources() {
  for (PlayerStageHooks* stage : stages_) stage->purgeCaches();
}

void Player::setScratchSurfaceFactory(ScratchSurfaceFactory* factory) {
  scratchSurface_.reset();
  scratchSurfaceFactory_ = factory;
  if (factory) scratchSurface_ = std::make_unique<ScratchSurfaceSlot>(factory);
}

ScratchSurface* Player::acquireScratchSurface(const void* renderer, const SRECT& rect, int32_t format) {
  if (!scratchSurface_) return nullptr;
  // Widened to 64 bits before subtracting: xmin -2000000000 and xmax 2000000000 give 4000000000,
  // which the next test refuses where a 32-bit difference would overflow.
  const int64_t width = int64_t(rect.xmax) - rect.xmin, height = int64_t(rect.ymax) - rect.ymin;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
  return scratchSurface_->acquire(renderer, int32_t(width), int32_t(height), format);
}

void Player::releaseScratchSurface() {
  if (scratchSurface_) scratchSurface_->release();
}

namespace {

void logWithName(Player& player, const char* format) {
  std::string name = player.contentFileName();
  std::string line(format);
  size_t at = line.find("%s");
  if (at != std::string::npos) line.replace(at, 2, name);
  player.logMessage(kLifecycleLogCategory, line);
}

void broadcastThrottle(Player& player, size_t stateIndex, double frameRate) {
  if (PlayerVmCore* core = player.vmCore()) core->broadcastThrottleEvent(core->constantString(stateIndex), frameRate);
}

double rootFrameRate(const Player& player) {
  double interval = player.frameInterval();
  return interval > 0 ? 1000 / interval : 0;
}

}  // namespace

// Broadcasts the event first, with a frame rate of 0, then suspends the sound and stops the host
// timer. paused_ is set last, so whatever these steps call still finds the player unpaused.
void Player::pause() {
  broadcastThrottle(*this, kStrPause, 0);
  if (purgeAtPause_) purgeCachesIfRequested();
  if (audioHooks_) audioHooks_->suspendPlayer(*this);
  if (hostTimerRunning_ > 0) stopHostTimer();
  logWithName(*this, "Player paused [%s]\r\n");
  paused_ = true;
}

// Works in the opposite order to pause: the flag is cleared first, and the event goes out last,
// when timer and sound have been asked to start again.
void Player::resume() {
  if (!paused_) return;
  paused_ = false;
  if (hostTimerRunning_ <= 0) startHostTimer();
  if (audioHooks_) audioHooks_->resumePlayer(*this);
  logWithName(*this, "Player resumed [%s]\r\n");
  broadcastThrottle(*this, kStrResume, rootFrameRate(*this));
}

void Player::throttle() {
  if (throttled_) return;
  broadcastThrottle(*this, kStrThrottle, kThrottledFrameRate);
  throttled_ = true;
  // The running timer is replaced by one with the fixed 250 ms period, counted only when the host
  // did start it.
  stopHostTimer();
  if (startHostPlayTimer(kThrottledPeriodMs)) ++hostTimerRunning_;
}

void Player::unthrottle() {
  if (!throttled_) return;
  throttled_ = false;
  stopHostTimer();
  startHostTimer();
  broadcastThrottle(*this, kStrResume, rootFrameRate(*this));
}

// ---- the lifecycle listener ---------------------------------------------------------------------

namespace {

// Paused for the background or by force; off screen only when nothing keeps
// the player alive.
void pauseStep(Player& p) {
  if (p.playerFlags() & (Player::kFlagForcePaused | Player::kFlagInBackground)) {
    if (!p.isPaused()) {
      p.setAllNetStreamsPaused(true);
      p.pause();
    }
  } else if ((p.playerFlags() & Player::kFlagOffScreen) && !p.keepAlive() && p.activityCount(0) <= 0 &&
             p.activityCount(1) <= 0) {
    p.pause();
  }
}

// Not while forced or in the background; the off-screen bit is not looked at.
void resumeStep(Player& p) {
  // With both bits set, one lifted reason is not enough: coming to the foreground while still
  // forced to pause leaves the player paused until the forced resume.
  if (p.playerFlags() & (Player::kFlagForcePaused | Player::kFlagInBackground)) return;
  if (p.isPaused()) {
    p.setAllNetStreamsPaused(false);
    p.resume();
  }
}

}  // namespace

void Player::addHostEventListener(HostEventListener* listener) {
  if (!listener) return;
  for (HostEventListener* l : hostEventListeners_) {
    if (l == listener) return;
  }
  hostEventListeners_.push_back(listener);
}

void Player::removeHostEventListener(HostEventListener* listener) {
  std::erase(hostEventListeners_, listener);
}

void Player::handleHostEvent(int32_t type) {
  if (type != kHostEventDeactivated && type != kHostEventActivated) return;
  // A listener may add or remove listeners: those of the moment hear it, a removed one no more.
  const std::vector<HostEventListener*> now = hostEventListeners_;
  for (HostEventListener* l : now) {
    // The pointer is only compared until the live list confirms it, because a listener removed by
    // an earlier one may no longer exist.
    if (std::find(hostEventListeners_.begin(), hostEventListeners_.end(), l) == hostEventListeners_.end()) continue;
    type == kHostEventDeactivated ? l->deactivate() : l->activate();
  }
}

void Player::setAllNetStreamsPaused(bool paused) {
  if (PlayerTickService* streams = tickService(TickService::NetConnections)) streams->setStreamsPaused(paused);
  // Then the Video objects of every stage's display list.
  for (PlayerStageHooks* stage : stages_) stage->setVideosPaused(paused);
}

// The background, screen and forced-pause notices each own one bit of playerFlags_, and a repeat
// returns once it finds the bit already as wanted. The bit changes before pauseStep or resumeStep
// runs, because both decide from it. `withData` matters to kEventResume alone.
void Player::onPlayerEvent(int32_t event, bool withData) {
  switch (event) {
    case kEventAlwaysThrottle:
      alwaysThrottle_ = true;
      if (playerFlags_ & kFlagOffScreen) throttle();
      return;
    case kEventNoAlwaysThrottle:
      // Does not call unthrottle: a player throttled now keeps its slow timer until that runs, as
      // on kEventOnScreen.
      alwaysThrottle_ = false;
      return;
    case kEventBackground:
      if (playerFlags_ & kFlagInBackground) return;
      logWithName(*this, "Player in background [%s]\r\n");
      setPlayerFlag(kFlagInBackground, true);
      pauseStep(*this);
      purgeRenderResources();
      return;
    case kEventForeground:
      if (!(playerFlags_ & kFlagInBackground)) return;
      logWithName(*this, "Player in foreground [%s]\r\n");
      setPlayerFlag(kFlagInBackground, false);
      resumeStep(*this);
      return;
    case kEventOffScreen:
      if (playerFlags_ & kFlagOffScreen) return;
      logWithName(*this, "Player offscreen [%s]\r\n");
      setPlayerFlag(kFlagOffScreen, true);
      // A count of 1 in activityCounts_[1] keeps the full rate unless alwaysThrottle_ is set; the
      // net streams pause either way.
      if (activityCounts_[1] < 1 || alwaysThrottle_) throttle();
      setAllNetStreamsPaused(true);
      return;
    case kEventOnScreen:
      if (!(playerFlags_ & kFlagOffScreen)) return;
      logWithName(*this, "Player back onscreen [%s]\r\n");
      setPlayerFlag(kFlagOffScreen, false);
      unthrottle();
      setAllNetStreamsPaused(false);
      return;
    case kEventForcedPause:
      // Done before the repeat test, so a second forced pause still takes the stages out of full
      // screen.
      for (PlayerStageHooks* stage : stages_) {
        if (stage->isFullScreen()) stage->leaveFullScreen();
      }
      if (playerFlags_ & kFlagForcePaused) return;
      logWithName(*this, "Player forced to pause [%s]\r\n");
      setPlayerFlag(kFlagForcePaused, true);
      pauseStep(*this);
      purgeRenderResources();
      return;
    case kEventForcedResume:
      if (!(playerFlags_ & kFlagForcePaused)) return;
      logWithName(*this, "Player forced to resume [%s]\r\n");
      setPlayerFlag(kFlagForcePaused, false);
      resumeStep(*this);
      return;
    // Sets no lifecycle bit, so a background notice followed by a foreground one also ends this
    // pause: resumeStep finds the player paused and, unless it is forced, no bit against it.
    case kEventPause:
      if (paused_) return;
      logWithName(*this, "Player kEventPlayerPause event [%s]\r\n");
      setAllNetStreamsPaused(true);
      pause();
      purgeRenderResources();
      return;
    case kEventResume:
      // Without data the player resumes even in the background or under a forced pause, and those
      // bits stay set; with data resumeStep may refuse.
      if (!withData) {
        // The host's own resume: not selective about the lifecycle bits.
        if (!paused_) return;
        logWithName(*this, "Player kEventPlayerResume event [%s] non selective \r\n");
        setAllNetStreamsPaused(false);
        resume();
        return;
      }
      if (!paused_) return;
      logWithName(*this, "Player kEventPlayerResume event [%s] non selective \r\n");
      resumeStep(*this);
      return;
    default:
      return;
  }
}

// ---- content abort and reset ------------------------------------------------------------------

void Player::sendHostCommand(const std::string& command, const std::string& argument) {
  platform_->hostCommand(command, argument);
}

bool Player::checkContentAborted() {
  // While timersRunning_ is set nothing happens here, since resetContent would clear the interval
  // timers in the middle of their run.
  if (timersRunning_) return false;
  // With a report pending the state is told, but the quit and the reset wait for a later call.
  if (vmCore_ && vmCore_->uncaughtReportPending()) return contentAborted_;
  if (!contentAborted_) return false;
  if (!quitSent_) {
    // Set before the command and the reset, so that a nested call does not repeat them;
    // unloadAllMovies also reads it and lets the root movie go.
    quitSent_ = true;
    sendHostCommand("KJCommand:quit", "");
    resetContent(true);
  }
  return true;
}

void Player::unloadAllMovies() {
  // The list is let go of before any movie hears of it: a movie ending its
  // load may leave the player, and must find itself gone already.
  std::vector<PlayerMovie*> gone;
  gone.swap(movies_);
  soundSyncContent_ = nullptr;
  PlayerMovie* root = gone.empty() ? nullptr : gone.front();
  // The first movie is the root. It survives a plain reset and is put back after the others were
  // told; once the player is closed, quitting or aborted it is unloaded as well, last.
  const bool keepRoot = root && !(closed_ || quitSent_ || contentAborted_);
  for (size_t i = 1; i < gone.size(); ++i) gone[i]->unloadedByPlayer();
  if (keepRoot) {
    movies_.push_back(root);
  } else if (root) {
    root->unloadedByPlayer();
  }
}

void Player::clearFrameRenderState() {
  if (clockStarted_) {
    if (purgeAtPause_) purgeCachesIfRequested();
    stopHostTimer();
    clockStarted_ = false;
    stopSoundsOfPlayer();
  }
  framesDue_ = 0;
  framesPlayed_ = 0;
  framesSkipped_ = 0;
}

void Player::resetContent(bool resetSecurityRegistry) {
  // 1.
  bool wasResetting = resetting_;
  // The earlier value is restored at the end, so a reset inside another one does not clear the
  // mark while the outer one is still at work.
  resetting_ = true;
  jitterRead_ = false;
  // 4. A halted player is let go.
  if (isSuspended()) setSuspended(false);
  // 5. Timers of the content.
  intervalTimers_->clear();
  // 6. What the content kept on the device is written before it goes.
  flushSharedObjects();
  // 7. The settings' data.
  settingsStore_->releaseData();
  // 8. The frame's state; the queued page loads and sends are cancelled.
  clearFrameRenderState();
  urlRequests_.reset();
  startQueuedUrlRequests(true);
  PlayerAsyncRegistry::instance().cancelStreamsOfPlayer(this);
  // 10. and 12. The stages' content; the script queues.
  endDrags();
  // Walked by index because resetContent may run script, and a stage added or removed meanwhile
  // could invalidate an iterator. The script queues are cleared afterwards, so they also lose what
  // that script queued.
  for (size_t i = 0; i < stages_.size(); ++i) stages_[i]->resetContent(true);
  if (vmCore_) vmCore_->clearScriptQueues();
  // 12. The levels.
  unloadAllMovies();
  playing_ = false;
  // 14. The contexts of the content that went.
  if (resetSecurityRegistry) securityRegistry_->reset();
  resetting_ = wasResetting;
}

void Player::showRedrawRegions(bool on, uint32_t color) {
  for (PlayerStageHooks* stage : stages_) stage->setRedrawRegionColor(color | 0xFF000000u);
  const bool was = showRedrawRegions_;
  showRedrawRegions_ = on;
  // Turning the display off needs one full repaint to wipe outlines already drawn; it is skipped
  // when the display was off before.
  if (was && !on) {
    for (PlayerStageHooks* stage : stages_) stage->invalidateAll();
  }
}

bool Player::startTimer(int32_t intervalMs) {
  if (intervalMs < 2) intervalMs = 1;
  timerInterval_ = intervalMs;
  framesPlayed_ = 0;
  framesSkipped_ = 0;
  // A timer already running is left alone, so the count does not rise twice; the result is false
  // only when none runs and the host gave none.
  if (hostTimerRunning_ <= 0 && startHostPlayTimer(intervalMs)) ++hostTimerRunning_;
  frameStartTime_ = clockMillis();
  lastScreenUpdate_ = frameStartTime_;
  return hostTimerRunning_ > 0;
}

void Player::setSuspended(bool on) {
  suspended_.store(on, std::memory_order_release);
  PlayerVmCore* core = vmCore_;
  if (!core) return;
  // The halted time does not count against the script's limit.
  if (on) {
    // The exchange keeps the pairs matched: halting twice pauses the script timer once, and
    // letting go of a player that was not halted resumes nothing.
    if (!vmCorePaused_.exchange(true)) core->pauseScriptTimer();
  } else if (vmCorePaused_.exchange(false)) {
    core->resumeScriptTimer();
  }
}

}  // namespace qz
