#include "player/Player.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlatformServices.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/PlayerIsolates.h"
#include "player/PlayerScriptScope.h"
#include "player/PlayerMessagePump.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerSettingsStore.h"
#include "player/PlayerSettingsUi.h"
#include "player/PlayerTelemetry.h"
#include "player/PlayerTimers.h"
#include "player/AssetCache.h"
#include "player/PlayerBackgroundLink.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/AppUrls.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"
#include "player/platform/CursorService.h"
#include "player/platform/PlatformFactory.h"
#include "player/platform/ScratchSurface.h"
#include "player/support/GradientRampCache.h"
#include "player/support/IntegerNameCache.h"
#include "player/support/PlayerGcListener.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {

// The live players. A tick checks membership after its steps, which may
// have destroyed the player; a pointer is only compared, never followed.
struct LivePlayers {
  std::mutex lock;
  std::vector<const Player*> players;
};

LivePlayers& livePlayers() {
  static LivePlayers* list = new LivePlayers;  // never destroyed: players may outlive static teardown
  return *list;
}

void addLivePlayer(const Player* player) {
  LivePlayers& list = livePlayers();
  std::lock_guard<std::mutex> guard(list.lock);
  list.players.push_back(player);
}

void removeLivePlayer(const Player* player) {
  LivePlayers& list = livePlayers();
  std::lock_guard<std::mutex> guard(list.lock);
  auto it = std::find(list.players.begin(), list.players.end(), player);
  if (it != list.players.end()) list.players.erase(it);
}

template <class T>
void eraseOne(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// Integer names are interned in the player's VM core, made on first need.
struct Player::CoreNames final : NameInterner {
  explicit CoreNames(Player* player) : player(player) {}
  String* internName(const char* text) override { return player->ensureVmCore()->internLatin1Chars(text); }
  Player* player;
};

bool isLivePlayer(const Player* player) {
  LivePlayers& list = livePlayers();
  std::lock_guard<std::mutex> guard(list.lock);
  return std::find(list.players.begin(), list.players.end(), player) != list.players.end();
}

bool anotherPlayerPurgeDue(const Player* self) {
  LivePlayers& list = livePlayers();
  std::lock_guard<std::mutex> guard(list.lock);
  // A player leaves the list before its fields go, under this lock.
  for (const Player* p : list.players)
    if (p != self && p->purgeRequested()) return true;
  return false;
}

Player::Player(PlayerGlobals* globals, GC* gc, Player* rootPlayer)
    : CollectorRoot(gc, Kind::Plain),
      globals_(globals),
      gc_(gc),
      rootPlayer_(rootPlayer ? rootPlayer : this),
      maxScriptCallDepth_(rootPlayer ? 175 : 256) {
  PlayerGlobals::acquire(globals_);
  // The platform clock is not reachable from a constructor; the base clock
  // is the same monotonic clock.
  creationTime_ = monotonicMillis();
  platform_ = std::make_unique<HeadlessPlatform>();
  platformFactory_ = std::make_unique<PlatformFactory>();
  coreNames_ = std::make_unique<CoreNames>(this);
  integerNames_ = std::make_unique<IntegerNameCache>(coreNames_.get());
  weakCallbacks_ = std::make_unique<WeakCallbackList>();
  if (gc_) gcListener_ = std::make_unique<PlayerGcListener>(gc_, integerNames_.get(), weakCallbacks_.get());
  makeScriptStrings();
  messagePump_ = std::make_unique<PlayerMessagePump>(this);
  intervalTimers_ = std::make_unique<PlayerTimerList>(this);
  settingsStore_ = std::make_unique<PlayerSettingsStore>(this);
  settingsUi_ = std::make_unique<PlayerSettingsUi>();
  securityRegistry_ = std::make_unique<SecurityContextRegistry>(this);
  appFolders_ = std::make_unique<AppUrlFolders>();
  networkChecks_ = std::make_unique<PlayerNetworkChecks>(this);
  timerHooks_ = intervalTimers_.get();
  if (globals_ && globals_->isDebugger) messagePump_->start();
  addLivePlayer(this);
}

Player::~Player() {
  doPlayDepth_ = 0;
  if (!closed_) Player::close();
  // A core made after the close still ends its primordial isolate.
  auto* made = dynamic_cast<PlayerAggregate*>(aggregate_.get());
  if (made && made->primordialPlayer() == this) made->finishPrimordial();
  // The core goes with the player, while its GC is still entered.
  delete vmCore_;
  vmCore_ = nullptr;
  legacy_.reset();
  // The player that made the aggregate waits for every worker to end.
  if (made && made->primordialPlayer() == this) made->waitForIsolates();
  aggregate_.reset();
  // The listener names the caches: it goes first.
  gcListener_.reset();
  assetCache_.reset();
  gradientRamps_.reset();
  releaseFontManager();
  integerNames_.reset();
  weakCallbacks_.reset();
  removeLivePlayer(this);
  destroyQueuedMessages();
  // Decode jobs of the background worker ask the host: it goes after them.
  bitmapDecoding_.reset();
  // A worker's thread the shut-down did not wait out keeps the link, which from here answers that the player
  // is gone (and keeps the files of a file-system instance the thread still holds).
  if (backgroundLink_) backgroundLink_->playerGone(files_);
  backgroundLink_.reset();
  files_.reset();
  PlayerGlobals::release(globals_);
}

int32_t Player::currentTime() { return playerClockMillis(); }

int64_t Player::clockMillis() {
  const int32_t raw = currentTime();
  std::lock_guard<std::mutex> hold(clockLock_);
  if (!clockRead_) {
    clockRead_ = true;
    clockLastRaw_ = raw;
    clockUnwrapped_ = raw;
    return raw;
  }
  // The step modulo 2^31, taken in [-2^30, 2^30): a clock that wrapped at
  // 2^31 (the platform's) or at 2^32 (a 32-bit counter) steps by what it
  // moved. Readings come far more often than every 12 days.
  int64_t step = (int64_t(raw) - clockLastRaw_) & 0x7FFFFFFF;
  if (step >= (int64_t(1) << 30)) step -= int64_t(1) << 31;
  clockLastRaw_ = raw;
  clockUnwrapped_ += step;
  return clockUnwrapped_;
}

void Player::setPlatform(std::unique_ptr<PlayerPlatformOperations> platform) {
  platform_ = platform ? std::move(platform) : std::make_unique<HeadlessPlatform>();
}

void Player::setPlatformFactory(std::unique_ptr<PlatformFactory> factory) {
  nativeDragState_ = nullptr;  // the previous factory's
  platformFactory_ = factory ? std::move(factory) : std::make_unique<PlatformFactory>();
}

void Player::setGradientRampBuilder(GradientRampBuilder* builder) {
  gradientRamps_ = builder ? std::make_unique<GradientRampCache>(builder) : nullptr;
}

PlayerVmCore* Player::ensureVmCore(bool debuggerEnabled) {
  if (!vmCore_) {
    // A player given an aggregate first (a worker's) joins it; any other
    // core makes one and is its primordial isolate.
    vmCore_ = PlayerVmCore::create(this, debuggerEnabled, aggregate_.get());
    // The core runs the script side of frames unless a test put its own.
    if (!scriptHooks_ && !closed_) scriptHooks_ = vmCore_;
  }
  return vmCore_;
}

namespace {
std::atomic<PlayerDebuggerLink::Factory> debuggerFactory{nullptr};
}  // namespace

void PlayerDebuggerLink::installFactory(Factory factory) { debuggerFactory.store(factory); }
PlayerDebuggerLink::Factory PlayerDebuggerLink::installedFactory() { return debuggerFactory.load(); }

bool Player::enableDebugger(const std::string& password, bool usesActionScript3, const std::string& movieUrl) {
  const int8_t kind = usesActionScript3 ? 1 : 0;
  if (debuggerMode_ == 2) debuggerMode_ = kind;
  else if (debuggerMode_ != kind) return false;
  // A worker's player joins the connection of its root's debugger.
  if (closed_ || !globals_ || !globals_->isDebugger) return true;
  if (debuggedMovieUrl_.empty()) debuggedMovieUrl_ = movieUrl;
  if (!debuggerLink_) {
    PlayerDebuggerLink::Factory factory = PlayerDebuggerLink::installedFactory();
    if (!factory) return true;
    debuggerLink_ = factory(*this);
    if (!debuggerLink_) return true;
  }
  debuggerLink_->setPassword(password);
  return true;
}

// The periodic report is the frame statistics line.
void Player::reportStatistics(int kind) {
  if (kind == 2) logFrameStatistics();
}

void Player::traceOutput(const char* line) { std::fprintf(stderr, "%s\n", line ? line : ""); }

void Player::trace(const char* text) {
  if (!text) text = "";
  // 1. The log, only when the configuration asks for one of the two outputs.
  if (globals_ && (globals_->config.errorReportingEnable || globals_->config.traceOutputFileEnable)) {
    traceOutput(text);
  }
  // 2. The telemetry session (nothing without one).
  telemetryMetric(*this, ".trace", std::string(text));
  // 3. The remote debugger, when one is attached.
  if (debuggerLink_) debuggerLink_->trace(text);
}

void Player::traceFormat(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (size_t(length) < sizeof buffer) {
    va_end(again);
    trace(buffer);
    return;
  }
  std::string whole(size_t(length) + 1, '\0');
  std::vsnprintf(whole.data(), whole.size(), format, again);
  va_end(again);
  whole.resize(size_t(length));
  trace(whole.c_str());
}

void Player::runPumpWork(int32_t) {
  // The calls kept during the halt run now, while the pump serves it.
  if (legacy_) legacy_->runDeferredCalls(messagePump_ && messagePump_->isRunning());
  setSuspended(false);
}

void Player::setMaxScriptCallDepth(uint16_t depth) {
  maxScriptCallDepth_ = depth;
  if (legacy_) legacy_->setRecursionLimit(depth);
}

void Player::stopSoundsOfPlayer() {
  if (audioHooks_) audioHooks_->stopSoundsOfPlayer(*this);
}

int32_t Player::audioActivityCount() const { return audioHooks_ ? audioHooks_->activityCount(*this) : 0; }

void Player::stopSoundsOfOwner(const void* movie, const SecurityContext* context) {
  if (audioHooks_) audioHooks_->stopSoundsOfOwner(*this, movie, context);
}

void Player::dropAudioContext(const SecurityContext* context) {
  if (audioHooks_ && context) audioHooks_->dropContext(*this, context);
}

void Player::close() {
  // What the content kept on the device is written while its VM still runs.
  if (!closed_) flushSharedObjects();
  // 1. Leave the process-wide lists.
  closed_ = true;
  removeLivePlayer(this);
  // 2. The drag state goes with the factory that made it.
  nativeDragState_ = nullptr;
  settingsUi_->releasePendingPrompt();
  // 4. The services of other subsystems go before the movies they serve.
  for (auto& service : tickServices_) service = nullptr;
  sharedObjects_.reset();
  if (legacy_) legacy_->detachCollector();
  tickListeners_.clear();
  timerHooks_ = nullptr;
  intervalTimers_->clear();
  if (audioHooks_) audioHooks_->playerClosing(*this);
  audioHooks_ = nullptr;
  // The debugger says goodbye while the VM it watches still runs.
  if (debuggerLink_) {
    debuggerLink_->endSession();
    debuggerLink_.reset();
  }
  messagePump_.reset();
  // 6. Queued URL actions go unrun: nothing is loaded into a closing
  // player, and the load listeners they hold go before the legacy layer.
  // Page loads and sends left for windows have no one to take them now.
  processQueuedUrlActions(true);
  urlRequests_.reset();
  startQueuedUrlRequests(true);
  // 8. and 9. Movies, then the VM core's hooks and the stages.
  unloadAllMovies();
  scriptHooks_ = nullptr;
  stages_.clear();
  // 7. No content runs from here on.
  setSecurityContexts(nullptr, nullptr);
  securityRegistry_->reset();
  soundSyncContent_ = nullptr;
  // The background worker's thread leaves; the registry deletes it.
  shutDownBackgroundWorker();
  // 5. and 6. Platform work of the player's asynchronous objects ends (a
  // bounded wait), its messages go, the done objects are reaped.
  PlayerAsyncRegistry::instance().shutDownPlayer(this);
  destroyQueuedMessages();
  // 10. The player stops being a root of its collector.
  CollectorRoot::unregister();
  // 14. The primordial isolate ends with its player's content; the other
  // isolates are asked to finish.
  if (auto* made = dynamic_cast<PlayerAggregate*>(aggregate_.get()); made && made->primordialPlayer() == this)
    made->finishPrimordial();
}

bool Player::setMouseVisible(bool visible) {
  const bool previous = !cursorHidden_;
  cursorHidden_ = !visible;
  platform().setCursorVisible(visible);
  return previous;
}

void Player::setCurrentCursor(int32_t cursor) {
  currentCursor_ = cursor;
  platform().setPointerCursor(cursor);
}

bool Player::supportsCursor() { return platform().supportsCursor(); }

CursorService& Player::cursorService() {
  if (!cursorService_) cursorService_.reset(platformFactory_->pointerProvider(this));
  // A factory that offers none: the player's own answers serve.
  if (!cursorService_) cursorService_ = std::make_unique<CursorService>(this);
  return *cursorService_;
}

void Player::setFullScreenSourceRect(const SourceRect& rect) {
  // Larger than any screen scales it down: the side stops at 2880.
  constexpr int64_t kLongest = 2880;
  SourceRect cut = rect;
  if (cut.isSet()) {
    if (int64_t(cut.xmax) - cut.xmin >= kLongest) cut.xmax = int32_t(std::min<int64_t>(cut.xmin + kLongest, INT32_MAX));
    if (int64_t(cut.ymax) - cut.ymin >= kLongest) cut.ymax = int32_t(std::min<int64_t>(cut.ymin + kLongest, INT32_MAX));
  }
  const SourceRect& old = fullScreenSourceRect_;
  const bool changed = old.xmin != cut.xmin || old.xmax != cut.xmax || old.ymin != cut.ymin || old.ymax != cut.ymax;
  fullScreenSourceRect_ = cut;
  platform().setFullScreenSourceRect(cut.xmin, cut.xmax, cut.ymin, cut.ymax);
  if (!changed) return;
  // A copy: a stage's layout runs script, which may add or remove stages.
  const std::vector<PlayerStageHooks*> stages = stages_;
  for (PlayerStageHooks* stage : stages) stage->fullScreenSourceChanged();
}

SecurityContext* Player::rootSecurityContext() const { return securityRegistry_->rootContext(); }

void Player::setApplicationFolders(std::string bundle, const std::string& dataRoot) {
  *appFolders_ = AppUrlFolders::forDataRoot(std::move(bundle), dataRoot);
}

bool Player::resolveAppUrl(const UrlRecord& url, UrlRecord* out) const {
  return appUrlToFileRecord(*appFolders_, url, out);
}

bool Player::isLocalAccessTrusted(const SecurityContext* context) const {
  const PlayerDomainRecord* domain = context ? context->exactRecord() : nullptr;
  if (domain && (domain->isApplicationSandbox() || domain->isTrusted())) return true;
  if (inUserInput()) return true;
  return globals_ && globals_->config.overrideUserInvokedActions;
}

void Player::setAggregate(Aggregate* aggregate) { aggregate_ = aggregate; }

ExitRequest Player::requestExit() {
  if (!aggregate_ || !vmCore_ || vmCore_->isolateId() == 0) return ExitRequest::Refused;
  return aggregate_->requestIsolateExit(vmCore_->isolateId(), vmCore_);
}

void Player::stopAllIsolates() {
  if (aggregate_) aggregate_->shutdown();
}

bool Player::shouldShutDown() const {
  if (shutDown_) return false;
  PageHeap* heap = PageHeap::instance();
  if (heap && heap->status() == MemoryStatus::Aborted && !EnterFrame::current()) return true;
  return quitRequested_.load(std::memory_order_acquire);
}

namespace {

// Deletes the player inside the entry pattern, then its collector when the
// globals own the players' collectors. The entry is had also after an
// out-of-memory abort: that is when a player must be shut down.
void deletePlayer(Player* player, bool markShutDown, bool* shutDownFlag) {
  GC* gc = player->collector();
  bool ownsCollector = player->globals() && player->globals()->ownsPlayerCollectors;
  runEntered([&] {
    {
      GCEnterScope enter(gc);
      if (markShutDown) *shutDownFlag = true;
      // Closed while the player is whole: until the close has detached its
      // asynchronous objects, their threads may still call it.
      if (!player->isClosed()) player->close();
      player->deleteSelf();
    }
    if (ownsCollector && gc) {
      gc->~GC();
      runtimeFree(gc);
    }
  }, HeapEntry::Mode::ShutDown);
}

}  // namespace

void Player::shutDownInVm() { deletePlayer(this, true, &shutDown_); }

PlayerFiles* Player::adoptFiles(std::unique_ptr<PlayerFiles> made) {
  if (!files_) files_ = std::move(made);
  return files_.get();
}

void Player::setLegacyClipHost(legacy::LegacyClipHost* host) {
  legacyClipHost_ = host;
  if (legacy_) legacy_->setClipHost(host);
}

legacy::LegacyRuntime* Player::legacyRuntime() {
  if (!legacy_ && !closed_) {
    legacy_ = std::make_unique<legacy::LegacyRuntime>(gc_);
    legacy_->setPlayer(this);
    legacy_->setRecursionLimit(maxScriptCallDepth_);
    // A debugger halt suspends the player: calls wait for its end.
    legacy_->haltedByDebugger = [this] { return isSuspended(); };
    legacy_->setRootVersion(effectiveSwfVersion() > 0 ? effectiveSwfVersion() : 10);
    legacy_->setClipHost(legacyClipHost_);
    // The clip properties "_quality", "_highquality" and "_soundbuftime" are the player's.
    legacy_->quality = [this] {
      legacy::LegacyRuntime::QualityState q;
      q.level = quality_;
      q.automatic = autoQuality_;
      q.best = bestQuality_;
      q.linear = linearQuality_;
      return q;
    };
    legacy_->setQuality = [this](const legacy::LegacyRuntime::QualityState& q) {
      quality_ = q.level;
      autoQuality_ = q.automatic;
      bestQuality_ = q.best;
      linearQuality_ = q.linear;
      for (PlayerStageHooks* stage : stages_) stage->relayout();
    };
    // An object is the current context's when it is of its context or domain; else the access check decides.
    legacy::LegacyRuntime* rt = legacy_.get();  // the hooks go with it, so they hold it plainly
    legacy_->canAccess = [this, rt](const legacy::LegacyObject* o) {
      SecurityContext* current = rt->currentContext() ? rt->currentContext() : currentSecurity_;
      SecurityContext* owner = o->owningContext();
      if (!current || !owner || owner == current) return true;
      if (owner->exactRecord() && owner->exactRecord() == current->exactRecord()) return true;
      return current->canAccess(owner);
    };
    // Clips of the application's own content are named and set only by its own code.
    legacy_->isApplicationContext = [](SecurityContext* c) {
      return c && c->exactRecord() && c->exactRecord()->isApplicationSandbox();
    };
    legacy_->currentIsApplicationContent = [this, rt] {
      SecurityContext* c = rt->currentContext() ? rt->currentContext() : currentSecurity_;
      return rt->isApplicationContext(c);
    };
    legacy_->soundBufferTime = [this] { return double(soundBufferTime_); };
    legacy_->setSoundBufferTime = [this](double ms) { soundBufferTime_ = legacy::legacyNumberToInt(ms); };
    // The layer's own global was built before it had a player to ask.
    legacy_->queryCapabilities();
  }
  return closed_ ? nullptr : legacy_.get();
}

PlayerSharedObjects* Player::adoptSharedObjects(std::unique_ptr<PlayerSharedObjects> made) {
  if (!sharedObjects_ && !closed_) sharedObjects_ = std::move(made);
  return sharedObjects_.get();
}

void Player::flushSharedObjects() {
  if (!sharedObjects_ || contentAborted_) return;
  PageHeap* heap = PageHeap::instance();
  if (heap && heap->status() == MemoryStatus::Aborted) return;
  runEntered([&] {
    PlayerScriptScope scope(this);
    sharedObjects_->service(*this, true);
  });
}

void Player::destroy(Player* player) {
  if (player) deletePlayer(player, false, nullptr);
}


PlayerFontManager* Player::fontManager() const {
  std::lock_guard<std::mutex> hold(fontManagerLock_);
  return fontManager_.get();
}

PlayerFontManager* Player::adoptFontManager(std::unique_ptr<PlayerFontManager> made) {
  std::lock_guard<std::mutex> hold(fontManagerLock_);
  if (!fontManager_) fontManager_ = std::move(made);
  return fontManager_.get();
}

void Player::releaseFontManager() {
  std::unique_ptr<PlayerFontManager> gone;
  {
    std::lock_guard<std::mutex> hold(fontManagerLock_);
    gone = std::move(fontManager_);
  }
}

void Player::setTickService(TickService slot, PlayerTickService* service) {
  if (slot < TickService::Count) tickServices_[static_cast<int>(slot)] = service;
}

void Player::addTickListener(PlayerTickListener* listener) {
  if (listener) tickListeners_.push_back(listener);
}
void Player::removeTickListener(PlayerTickListener* listener) { eraseOne(tickListeners_, listener); }

void Player::addMovie(PlayerMovie* movie) {
  if (movie && std::find(movies_.begin(), movies_.end(), movie) == movies_.end()) movies_.push_back(movie);
}
void Player::removeMovie(PlayerMovie* movie) {
  eraseOne(movies_, movie);
  if (soundSyncContent_ == movie) soundSyncContent_ = nullptr;
}

void Player::addStage(PlayerStageHooks* stage) {
  if (stage && std::find(stages_.begin(), stages_.end(), stage) == stages_.end()) stages_.push_back(stage);
}
void Player::removeStage(PlayerStageHooks* stage) { eraseOne(stages_, stage); }

}  // namespace qz
