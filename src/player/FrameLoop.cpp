// One tick of a Player: messages, services, frame pacing, frame
// processing and the screen update, in this fixed order.

#include <algorithm>
#include <climits>
#include <cmath>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/Player.h"
#include "player/PlayerScriptScope.h"
#include "player/PlayerMessagePump.h"
#include "player/PlayerTelemetry.h"
#include "security/PlayerNetworkChecks.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "security/SecurityContext.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/object/MethodClosure.h"
#include "vm/runtime/Toplevel.h"
#include "memory/platform/CategoryLog.h"

namespace qz {

namespace {

constexpr double kMinFrameInterval = 16.666666666666668;  // the clock never steps by less than 60 Hz

int32_t roundMs(double ms) { return static_cast<int32_t>(std::lround(ms)); }
// The same for times of the unwrapped clock, which pass 2^31.
int64_t roundTime(double ms) { return std::llround(ms); }

}  // namespace

void FrameTimeWindow::add(int32_t v, uint32_t cap) {
  if (cap != 0 && static_cast<uint32_t>(v) > cap) return;
  if (index == 8) {
    for (int32_t& sample : samples) sample = v;
    sum = 8 * v;
    index = 0;
    return;
  }
  sum += v - samples[index];
  samples[index] = v;
  index = (index + 1) & 7;
}

int32_t SoundLatencyRing::correct(int32_t late, uint32_t samplesPerFrame, int rateCode, double frameInterval) {
  values[index] = late;
  index = (index + 1) % 5;
  int32_t sum = 0;
  int32_t largest = 0;
  for (int32_t v : values) {
    sum += v;
    largest = std::max(largest, v);
  }
  uint32_t spread = static_cast<uint32_t>(sum - largest);
  if (spread - 44u <= 3956u) {
    // The sound duration of one frame in ms.
    int32_t frameMs = static_cast<int32_t>((static_cast<uint64_t>(samplesPerFrame) << (3 - (rateCode & 3))) * 10 / 441);
    if (frameMs == 0) return 0;
    return (static_cast<int32_t>(frameInterval) + static_cast<int32_t>(spread >> 2) + roundMs(frameInterval / 2)) /
           frameMs;
  }
  if (largest > 0) std::fill(std::begin(values), std::end(values), 0);
  return 0;
}

double Player::frameInterval() const { return movies_.empty() ? 0.0 : movies_.front()->frameInterval(); }

void Player::doPlay(int frameCheck) {
  // 1. A player asked to quit, or whose heap aborted, is shut down instead.
  if (shouldShutDown()) {
    shutDownInVm();
    return;
  }
  runEntered([&] {
    PlayerScriptScope scope(this);
    // 2. Aborted content does nothing.
    if (checkContentAborted()) return;
    // 4. and 6. The depth counts this tick until it ends, also by an
    // exception; a step that destroyed the player leaves it alone.
    ++doPlayDepth_;
    struct DepthGuard {
      Player* player;
      ~DepthGuard() {
        if (isLivePlayer(player)) --player->doPlayDepth_;
      }
    } depth{this};
    // 5. The body is skipped only for an inactive application that may not
    // run in the background and whose main stage's surface is suspended.
    PlayerStageHooks* mainStage = stages_.empty() ? nullptr : stages_.front();
    bool suppressed = !platformActive() && (minContentVersion_ < 32 || !mayRunInBackground()) && mainStage &&
                      mainStage->hasDisplayContext() && mainStage->surfaceKind() == 1;
    if (!suppressed) tickBody(frameCheck);
  });
}

void Player::tickBody(int frameCheck) {
  if (!stages_.empty()) stages_.front()->preFrame();
  if (!beginFrameTiming()) return;
  telemetryTimeMark(*this, ".enter");
  // Forced: every frame's work arrives, however short.
  PlayerSpan exitSpan(*this, ".exit", true);
  bool due = processNetworkAndTimers(frameCheck);
  if (due) processFrame();
  if (!throttled_ && !holdThrottled_) updateScreen();
  if (due) adaptQualityAfterFrame();
}

bool Player::beginFrameTiming() {
  if (paused_ || holdCount_ > 0 || modalPauseDepth_ > 0 || inStreamDecode_) return false;
  drainAsyncMessages(static_cast<int32_t>(frameInterval() * 0.33));
  reapAsyncObjects();
  if (!playing_) return false;
  // Nested inside a script call: services only, never a frame.
  if (scriptCallDepth_ != 0) {
    if (!paused_) processNetworkAndTimers(1);
    return false;
  }
  if (purgeAtPause_) purgeCachesIfRequested();
  return true;
}

void Player::purgeCachesIfRequested() {
  if (!stages_.empty()) stages_.front()->purgeCaches();
  purgeAtPause_ = false;
  // Still under pressure: a player whose purge is due frees more at its
  // pause; with none, the page heap gives its free pages back now.
  PageHeap* heap = PageHeap::instance();
  if (heap && heap->status() == MemoryStatus::SoftLimit && !anotherPlayerPurgeDue(this)) {
    heap->lockHeap();
    heap->decommitPass();
    heap->unlockHeap();
  }
}

void Player::runTickListeners() {
  // A listener may remove itself (or others) while it runs.
  std::vector<PlayerTickListener*> listeners = tickListeners_;
  for (PlayerTickListener* listener : listeners) {
    if (std::find(tickListeners_.begin(), tickListeners_.end(), listener) != tickListeners_.end()) {
      listener->onTick(*this);
    }
  }
}

void Player::notifyClickTag(const std::string& text) {
  std::vector<PlayerTickListener*> listeners = tickListeners_;
  for (PlayerTickListener* listener : listeners) {
    if (std::find(tickListeners_.begin(), tickListeners_.end(), listener) != tickListeners_.end())
      listener->onClickTag(*this, text);
  }
}

bool Player::processNetworkAndTimers(int frameCheck) {
  if (checkContentAborted()) return false;
  if (PlayerTickService* sockets = tickServices_[static_cast<int>(TickService::XmlSockets)]) sockets->serviceTick(*this);
  runTickListeners();
  // While the debugger holds the player no frame is due.
  if (debuggerLink_ && globals_ && globals_->isDebugger && (!vmCore_ || vmCore_->debugger()) && debuggerLink_->poll())
    return false;
  // The debugger's pump is running work for this player: no frame now.
  if (globals_ && globals_->isDebugger && messagePump_ && messagePump_->isBusy()) return false;
  tickTime_ = clockMillis();
  framesDue_ = paused_ ? 0 : 1;
  soundSyncContent_ = nullptr;
  if (audioHooks_) audioHooks_->setCurrentTime(static_cast<double>(tickTime_));
  for (int slot = static_cast<int>(TickService::Camera); slot < static_cast<int>(TickService::Count); ++slot) {
    if (slot == static_cast<int>(TickService::StageGlue) && !isRootPlayer()) continue;
    if (PlayerTickService* service = tickServices_[slot]) service->serviceTick(*this);
  }
  if (audioHooks_ && !paused_ && audioHooks_->isPacing()) {
    audioHooks_->advanceAndPresent(*this);
    if (audioPacing()) return framesDue_ > 0;
  }
  if (frameCheck == 0 || roundTime(nextFrameTime_) <= tickTime_) return true;
  if (timerHooks_) timerHooks_->idleTimers(*this);
  dispatchSoundCompletions();
  return false;
}

// The first movie whose streaming sound can pace the timeline sets the
// frames due from the sound's played position.
bool Player::audioPacing() {
  for (PlayerMovie* movie : movies_) {
    StreamSoundPacing* sound = movie->streamSound();
    if (!sound || !sound->canPaceTimeline()) continue;
    framesDue_ = sound->playedFrame() - movie->currentFrame();
    if (effectiveSwfVersion() >= 6) {
      framesDue_ += soundLatency_.correct(int32_t(tickTime_ - roundTime(nextFrameTime_)), sound->samplesPerFrame(),
                                         sound->rateCode(), frameInterval());
    }
    soundSyncContent_ = movie;
    return true;
  }
  return false;
}

int Player::processFrame() {
  if (!movies_.empty()) telemetryMetric(*this, ".swf.frame", int64_t{movies_.front()->currentFrame()});
  adaptRenderRate();
  frameStartTime_ = tickTime_;
  advanceFrameClock();
  // Policy files: time-outs, activations and the fetches to start.
  networkChecks_->policies().service();
  if (PlayerFontManager* fonts = fontManager()) fonts->startFrame(tickTime_);
  if (framesDue_ >= 2) framesSkipped_ += framesDue_ - 1;
  framesPlayed_ += framesDue_;
  if (framesDue_ > 0) {
    do {
      --framesDue_;
      // Scripts run by a movie may load or unload movies: walk a copy.
      std::vector<PlayerMovie*> movies = movies_;
      {
        PlayerSpan tagsSpan(*this, ".swftags");
        for (PlayerMovie* movie : movies) {
          if (std::find(movies_.begin(), movies_.end(), movie) == movies_.end()) continue;
          StreamSoundPacing* sound = movie->streamSound();
          if (movie != soundSyncContent_ && sound && sound->isPlaying() && !inBackground_) {
            // A movie its own stream paces waits for the sound to catch up.
            bool advances = sound->samplesPerFrame() != 0 &&
                            (sound->playedFrame() >= movie->currentFrame() || sound->wantsCatchUp());
            if (!advances) continue;
          }
          movie->advanceFrame(*this);
        }
      }
      if (isRootPlayer() && scriptHooks_) scriptHooks_->broadcastEnterFrame(*this);
      onFrameProcessed();
      if (timerHooks_) timerHooks_->runTimers(*this);
      if (contentAborted_) return 1;
      dispatchSoundCompletions();
      if (scriptHooks_) scriptHooks_->runFrameScripts(*this);
    } while (framesDue_ > 0);
  }
  // The legacy layer's queued actions go (nothing runs them), and its heap
  // is collected while no legacy call is under way.
  if (legacy_) {
    legacy_->requestActionFlush();
    legacy_->maybeCollect();
  }
  // 6. The shared objects' frame service.
  if (sharedObjects_) sharedObjects_->service(*this, false);
  // 7. The URL streams queued since the last frame start.
  {
    PlayerSpan urlsSpan(*this, ".network.processurls");
    startQueuedUrlRequests(false);
  }
  // Then the actions the frame's scripts queued (loads into levels and
  // clips, "asfunction:" calls): the streams of their loads open at the
  // next frame's request step.
  processQueuedUrlActions(false);
  // 8. Variables stored since the last frame show in their text fields.
  if (legacy_) legacy_->updateBoundTextFields();
  for (PlayerStageHooks* stage : std::vector<PlayerStageHooks*>(stages_)) {
    if (!stage->hasDisplayContext()) continue;
    PlayerSpan buttonsSpan(*this, ".player.buttons");
    stage->refreshPointer(*this);
  }
  return 1;
}

void Player::queueUrlRequest(PlayerAsyncObject* stream) {
  if (stream) urlRequestQueue_.push_back(stream->sequence());
}

void Player::startQueuedUrlRequests(bool cancelOnly) {
  if (urlRequestQueue_.empty()) return;
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  registry.reapFinished(this);
  // Streams queued by what the opening runs wait for the next frame.
  std::vector<uint32_t> queued;
  queued.swap(urlRequestQueue_);
  for (uint32_t sequence : queued) {
    PlayerAsyncObject* stream = registry.find(sequence);
    if (!stream || cancelOnly) continue;
    telemetryMetric(*this, ".network.request.id", int64_t{sequence});
    stream->openStream();
  }
}

void Player::dispatchSoundCompletions() {
  if (!audioHooks_) return;
  PlayerSpan span(*this, ".player.soundcompletioncallback");
  audioHooks_->dispatchCompletions(*this);
}

void Player::updateScreen() {
  renderStartTime_ = clockMillis();
  const int64_t elapsed = renderStartTime_ - lastScreenUpdate_;
  if (elapsed < 0) return;  // the clock reads earlier than the last render
  if (elapsed < minUpdateInterval_) {
    ++framesSkipped_;
  } else {
    lastScreenUpdate_ = renderStartTime_;
    renderStages();
    renderWindow_.add(int32_t(clockMillis() - renderStartTime_));
  }
  scriptWindow_.add(int32_t(renderStartTime_ - tickTime_));
  if (globals_ && globals_->frameStatistics) sampleFrameStatistics();
}

void Player::renderStages() {
  // A stage's render may remove stages: walk a copy.
  for (PlayerStageHooks* stage : std::vector<PlayerStageHooks*>(stages_)) {
    if (std::find(stages_.begin(), stages_.end(), stage) != stages_.end()) stage->render(*this);
  }
}

void Player::sampleFrameStatistics() {
  const int64_t now = clockMillis();
  if (statsFirstSample_ == 0) statsFirstSample_ = now;
  statsRenderTotal_ += renderWindow_.samples[(renderWindow_.index + 7) & 7];
  statsScriptTotal_ += scriptWindow_.samples[(scriptWindow_.index + 7) & 7];
  if (now - statsLastHeapSample_ > 1000) {
    statsLastHeapSample_ = now;
    if (PageHeap* heap = PageHeap::instance()) {
      statsLargestHeap_ = std::max<uint64_t>(statsLargestHeap_, uint64_t{heap->pagesInUse()} * PageHeap::kPageSize);
    }
  }
  if (now - statsLastReport_ > 10000) {
    statsLastReport_ = now;
    reportStatistics(2);
  }
}

void Player::logFrameStatistics() {
  const int32_t elapsed = int32_t(clockMillis() - statsFirstSample_);
  const double interval = frameInterval();
  int32_t width = 0, height = 0;
  const char* url = nullptr;
  if (!movies_.empty()) {
    movies_.front()->frameSize(width, height);
    url = movies_.front()->url();
  }
  SecurityContext* root = rootSecurityContext();
  const int vm = !root || root->isActionScript3() ? 3 : 2;
  const double expected = interval > 0 ? 1000.0 / interval : 0;
  const double average = elapsed > 0 ? framesPlayed_ * 1000.0 / elapsed : 0;
  const auto clamp = [](int64_t v) { return int(std::min<int64_t>(v, INT32_MAX)); };
  logToCategoryFile(0,
                    "ver=%d,mode=%s,vm=%d,w=%d,h=%d,expfps=%f,avgfps=%f,time=%d,frames=%d,skips=%d,heap=%d,"
                    "script=%d,render=%d,url=\"%s\"\r\n",
                    effectiveSwfVersion(), platform_->renderModeName().c_str(), vm, width, height, expected, average,
                    elapsed, framesPlayed_, framesSkipped_, clamp(int64_t(statsLargestHeap_)), clamp(statsScriptTotal_),
                    clamp(statsRenderTotal_), url ? url : "");
}

void Player::adaptRenderRate() {
  if (!globals_ || !globals_->adaptRateEnable) {
    minUpdateInterval_ = 0;
    return;
  }
  // 1. and 2.
  intervalWindow_.add(int32_t(tickTime_ - frameStartTime_));
  if (framesDue_ >= 2) {
    minUpdateInterval_ = 0;
    renderRateDivisor_ = 8;
    return;
  }
  // 3. At most every 500 ms.
  if (tickTime_ <= nextRateCheck_) return;
  nextRateCheck_ = tickTime_ + 500;
  int32_t interval = intervalWindow_.mean();
  int32_t target = std::max(globals_->adaptRateMax, roundMs(frameInterval()));
  if (minUpdateInterval_ == 0 && interval <= globals_->adaptRateTrigger) return;
  // 4. The time of eight frames of which d are rendered.
  int32_t render = renderWindow_.mean();
  int32_t script = std::max(scriptWindow_.mean(), 1);
  auto cost = [&](int d) -> int32_t {
    if (d == 8) return std::max(scriptWindow_.sum & ~7, 8) + (renderWindow_.sum & ~7);
    return 8 * script + d * render;
  };
  int d = 8;
  while (cost(d) / d < globals_->adaptRateMinRender && d > 1 && target <= cost(d - 1) / 8) --d;
  // 5.
  int32_t c = cost(d);
  if (d < 8 && (intervalWindow_.sum & ~7) - c > 2 * interval) {
    minUpdateInterval_ = c / d;
  } else if (renderRateDivisor_ < d) {
    minUpdateInterval_ = d == 8 ? 0 : c / d;
  }
  renderRateDivisor_ = static_cast<int16_t>(d);
}

void Player::advanceFrameClock() {
  double step = std::max(kMinFrameInterval, frameInterval());
  frameClock_ += step * framesDue_;
  double tick = tickTime_;
  if (tick < frameClock_ - 2 * step || tick > frameClock_ + 2 * step) {
    // Far off (a stall, a clock jump): keep the phase, not the backlog.
    double x = std::fmod(frameClock_ - tick, step);
    if (x < 0) x += step;
    frameClock_ = x + tick;
  }
  nextFrameTime_ = frameClock_;
}

void Player::startFrameClock() {
  if (clockStarted_ || !startHostTimer()) return;
  clockStarted_ = true;
  asyncServiceBudget_.store(static_cast<int32_t>(frameInterval() / 0.33), std::memory_order_release);
  tickTime_ = clockMillis();
  frameClock_ = nextFrameTime_ = tickTime_;
  lastScreenUpdate_ = tickTime_;
  frameStartTime_ = roundTime(frameClock_);
  nextRateCheck_ = frameStartTime_ + 500;
  renderRateDivisor_ = 8;
  minUpdateInterval_ = 0;
  framesDue_ = 1;
  advanceFrameClock();
  framesDue_ = 0;
  // What a telemetry session learns of the content at its start.
  if (!telemetry_) return;
  telemetryMarker(*this, ".swf.start");
  telemetryMetric(*this, ".swf.name", contentFileName());
  telemetryMetric(*this, ".swf.rate", int64_t(std::llround(frameInterval() * 1000)));
  SecurityContext* root = rootSecurityContext();
  telemetryMetric(*this, ".swf.vm", int64_t{!root || root->isActionScript3() ? 3 : 2});
  int32_t width = 0, height = 0;
  if (!movies_.empty()) movies_.front()->frameSize(width, height);
  telemetryMetric(*this, ".swf.width", int64_t{width});
  telemetryMetric(*this, ".swf.height", int64_t{height});
  telemetryMetric(*this, ".swf.playerversion", int64_t{effectiveSwfVersion()});
  telemetryMetric(*this, ".swf.displayname", std::string());
}

bool Player::startHostTimer() {
  if (!playing_) return false;
  double interval = frameInterval();
  // A media hold caps the frame rate.
  if (cappedFrameRate_ > 0) interval = std::max(interval, 1000.0 / cappedFrameRate_);
  int32_t period = roundMs(interval * 200);
  if (period < 1) period = 100;
  if (!startHostPlayTimer(period)) return false;
  ++hostTimerRunning_;
  return true;
}

void Player::stopHostTimer() {
  if (hostTimerRunning_ <= 0) return;
  stopHostPlayTimer();
  --hostTimerRunning_;
}

void Player::adaptQualityAfterFrame() {
  if (autoQuality_) adaptQualityToFrameTime();
  if (debuggerLink_) debuggerLink_->endOfFrame();
  // Closures read this frame and not called by the next one's end may go.
  SecurityContext* root = securityRegistry_->rootContext();
  PlayerDomainRecord* record = root ? root->exactRecord() : nullptr;
  Toplevel* top = record ? record->toplevel() : nullptr;
  ClassClosure* cls = top ? top->builtinClassIfPresent(static_cast<int32_t>(BuiltinClass::MethodClosure)) : nullptr;
  if (auto* closures = dynamic_cast<MethodClosureClass*>(cls)) closures->ageKeepAliveList();
}

void Player::adaptQualityToFrameTime() {
  const int64_t elapsed = clockMillis() - tickTime_;
  double interval = frameInterval();
  if (elapsed > interval || framesDue_ >= 2) {
    ++lateFrames_;
  } else if (elapsed < roundMs(interval * 0.25)) {
    ++earlyFrames_;
  }
  int32_t before = measuredFrames_++;
  int32_t n = measuredFrames_;
  bool switched = false;
  if (before >= 4 && framesSinceQualityChange_ >= 11) {
    if (quality_ == 2) {
      if (3 * lateFrames_ > n) {
        quality_ = 0;
        switched = true;
      }
    } else if (3 * earlyFrames_ > n) {
      quality_ = 1;
      switched = true;
    }
  }
  if (switched) {
    framesSinceQualityChange_ = 0;
    for (PlayerStageHooks* stage : std::vector<PlayerStageHooks*>(stages_)) stage->relayout();
  } else {
    ++framesSinceQualityChange_;
  }
}

}  // namespace qz
