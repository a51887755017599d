/*
 * Ties one player to a telemetry session from construction to destruction, and keeps process-wide
 * tables through which other threads and lower layers find that session. A factory builds the
 * object only when a receiver address is configured. The constructor then publishes the session,
 * writes the opening header and joins the player's ticks, and the destructor undoes these steps
 * before it frees the session and its transport. Each tick services the socket, runs the session
 * and sends the changed figures. Detailed metrics start later on request and may install a sampler
 * on the VM core. Three separate locks guard the player registry, the sessions by collector and
 * the workers' telemetry.
 */
#include "diagnostics/telemetry/PlayerTelemetry.h"

#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "diagnostics/sampler/TelemetryMemoryTracker.h"
#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "display/list/MainStage.h"
#include "display/swf/SwfContent.h"
#include "memory/gc/GC.h"
#include "memory/heap/PlatformServices.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerCapabilities.h"
#include "player/PlayerTelemetryAgent.h"
#include "player/PlayerVmCore.h"

namespace qz::tlm {

namespace {

// Only counts up, so a number is not handed out again after its player's telemetry ends; the first
// one gets 0.
std::atomic<int32_t> gInstances{0};

// The players with telemetry, for the root's instance number and the other
// instances' memory.
std::mutex gRegistryLock;
// Allocated once and never freed, so it stays usable while other statics are destroyed at exit.
// Hold gRegistryLock around each use; the pointers are not owned.
std::vector<std::pair<PlayerTelemetry*, Player*>>& registry() {
  static auto* list = new std::vector<std::pair<PlayerTelemetry*, Player*>>();
  return *list;
}

void registerTelemetry(PlayerTelemetry* t, Player* p) {
  std::lock_guard guard(gRegistryLock);
  registry().emplace_back(t, p);
}

void unregisterTelemetry(PlayerTelemetry* t) {
  std::lock_guard guard(gRegistryLock);
  auto& list = registry();
  std::erase_if(list, [t](const auto& e) { return e.first == t; });
}

// The sessions of the players whose telemetry runs, by their collectors: the
// code below the player (the renderer, the display tree, event dispatch)
// finds its player's session through the collector its thread is in.
std::mutex gSessionsLock;
std::vector<std::pair<const GC*, qz::TelemetrySession*>>& sessionsByCollector() {
  static auto* list = new std::vector<std::pair<const GC*, qz::TelemetrySession*>>();
  return *list;
}

// Null when the thread is inside no collector or the collector's player has no telemetry. The lock
// covers the search alone: the session still belongs to its PlayerTelemetry.
qz::TelemetrySession* collectorSession() {
  const GC* gc = GC::current();
  if (!gc) return nullptr;
  std::lock_guard guard(gSessionsLock);
  for (const auto& [g, s] : sessionsByCollector())
    if (g == gc) return s;
  return nullptr;
}

// The workers' own telemetry, by their players.
std::mutex gWorkersLock;
// This map owns the workers' telemetry, since no caller keeps the result of starting one; erasing
// an entry ends that session.
std::map<Player*, std::unique_ptr<PlayerTelemetry>>& workerTelemetry() {
  static auto* map = new std::map<Player*, std::unique_ptr<PlayerTelemetry>>();
  return *map;
}

constexpr const char* kPlayerCommands[] = {".snapshot.get", ".displayList.get", ".player.gc"};

// Wall-clock time for the header's date, unlike the session clock that the CPU baseline uses.
uint64_t playerEpochMillis() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

std::unique_ptr<PlayerTelemetry> PlayerTelemetry::start(Player& player, const TelemetryConfig& config,
                                                        TelemetrySession::Clock clock) {
  if (!config.hasAddress()) return nullptr;
  return startOn(player, config, std::make_unique<TelemetryConnection>(config.address, config.port),
                 std::move(clock));
}

std::unique_ptr<PlayerTelemetry> PlayerTelemetry::startOn(Player& player, const TelemetryConfig& config,
                                                          std::unique_ptr<TelemetryTransport> transport,
                                                          TelemetrySession::Clock clock) {
  if (!config.hasAddress() || !transport) return nullptr;
  // The constructor is private, which std::make_unique cannot reach, hence the plain new.
  return std::unique_ptr<PlayerTelemetry>(new PlayerTelemetry(player, config, std::move(transport), std::move(clock)));
}

std::unique_ptr<PlayerTelemetry> PlayerTelemetry::startFromFolder(Player& player, const std::filesystem::path& folder) {
  TelemetryConfig config;
  readTelemetryFile(config, folder);
  return start(player, config);
}

PlayerTelemetry::PlayerTelemetry(Player& player, const TelemetryConfig& config,
                                 std::unique_ptr<TelemetryTransport> transport, TelemetrySession::Clock clock)
    : player_(player), config_(config), transport_(std::move(transport)) {
  // Null over any other transport: periodicUpdate then skips the socket service, and workers of
  // this player get no telemetry of their own.
  tcp_ = dynamic_cast<TelemetryConnection*>(transport_.get());
  session_ = std::make_unique<TelemetrySession>(*transport_, std::move(clock));
  player_.setTelemetry(session_.get());
  session_->setEnabled(true);
  // Number and registry entry must exist before writeHeader, which sends the number; a worker's
  // header looks up its root's number through the same registry.
  instance_ = gInstances.fetch_add(1);
  registerTelemetry(this, &player_);
  {
    std::lock_guard guard(gSessionsLock);
    sessionsByCollector().emplace_back(player_.collector(), session_.get());
  }
  setTelemetrySessionLookup(&collectorSession);
  // Every player of the process starts its telemetry: the workers through this hook.
  static std::once_flag hook;
  // The hook is one for the whole process, so the first telemetry installs it and later ones leave
  // it alone.
  std::call_once(hook, [] { setWorkerTelemetryHook(&PlayerTelemetry::onWorkerPlayer); });
  writeHeader();
  attachVmCore();
  setTelemetryAgent(player_, this);
  // Joined last, so the first tick finds the header written and the commands registered.
  player_.addTickListener(this);
}

PlayerTelemetry::~PlayerTelemetry() {
  // Ticks end first, because onTick would attach the session to the core again.
  player_.removeTickListener(this);
  setTelemetryAgent(player_, nullptr);
  // Cleared only while the core still points to this session; another one set since then stays.
  if (PlayerVmCore* core = player_.vmCore(); core && core->telemetrySession() == session_.get())
    core->setTelemetrySession(nullptr);
  // The tracker writes into the session: it goes first.
  if (PlayerVmCore* core = player_.vmCore(); core && sampler_ && core->sampler() == sampler_) {
    sampler_->stop();
    // The callback captures `this`, so it is dropped before this object goes.
    sampler_->setPeriodicUpdate({});
    core->adoptSampler(nullptr);
    delete sampler_;
  }
  sampler_ = nullptr;
  unregisterTelemetry(this);
  {
    std::lock_guard guard(gSessionsLock);
    // Has to run while session_ is still set, since the entry is found by comparing against its
    // pointer.
    std::erase_if(sessionsByCollector(), [this](const auto& e) { return e.second == session_.get(); });
  }
  player_.setTelemetry(nullptr);
  for (const char* name : kPlayerCommands) session_->unregisterCommand(name);
  for (const std::string& name : handlerNames_) session_->unregisterCommand(name.c_str());
  session_.reset();  // disables: the last flush, then the close
  // The session was built on a reference to the transport and uses it for its last flush, so the
  // transport goes second.
  transport_.reset();
}

void PlayerTelemetry::writeHeader() {
  TelemetrySession& s = *session_;
  s.sendString(".player.version", "51,1,3,6");
  s.sendString(".player.zulversion", "51.1.3.6");
  s.sendString(".player.type", "Zul");
  PlayerGlobals* globals = player_.globals();
  s.sendBool(".player.debugger", globals && globals->isDebugger);
  s.sendDouble(".player.global.date", static_cast<double>(playerEpochMillis()));
  s.sendUInt(".player.instance", uint32_t(instance_));
  if (!player_.isRootPlayer() && player_.rootPlayer())
    if (PlayerTelemetry* root = of(*player_.rootPlayer())) s.sendUInt(".player.root", uint32_t(root->instance()));
  sendMovieFacts();
  s.sendUInt(".platform.cpucount", uint32_t(cpuCount()));
  // CPU baselines, taken before the first perFrameUpdate so that the CPU figure has a starting
  // point.
  lastCpuTime_ = s.currentMicros();
  lastCpuSeconds_ = cpuSeconds();
  perFrameUpdate();
  s.sendString(".tlm.category.unavailable", "sampler");
  // Clearing the setting here also makes the list below report "sampler" as disabled, and workers
  // inherit the cleared value when they copy config_.
  config_.sampler = 0;  // the sampler is never started through telemetry
  // Kept as a 32-byte digest because startDetailedMetrics receives a digest to compare, not the
  // password.
  SHA256(reinterpret_cast<const unsigned char*>(config_.password.data()), config_.password.size(), passwordDigest_);
  if (config_.cpuCapture) s.sendString(".tlm.category.start", "cpu");
  // Each category is announced once as enabled or disabled; with only stage3DCapture set, "3D"
  // goes out as enabled and the other four as disabled. The matching start records wait for
  // startDetailedMetrics.
  const std::pair<const char*, bool> categories[] = {{"3D", config_.stage3DCapture != 0},
                                                     {"sampler", config_.sampler != 0},
                                                     {"displayobjects", config_.displayObjectCapture != 0},
                                                     {"alloctraces", config_.scriptObjectAllocationTraces != 0},
                                                     {"allalloctraces", config_.allGCAllocationTraces != 0}};
  for (const auto& [name, on] : categories)
    s.sendString(on ? ".tlm.category.enable" : ".tlm.category.disable", name);
  for (const char* name : kPlayerCommands) s.registerCommand(name, this);
}

void PlayerTelemetry::startDetailedMetrics(const uint8_t* digest) {
  TelemetrySession& s = *session_;
  if (!s.enabled()) return;
  // A mismatch in any of the 32 bytes is answered with an error record before customMetrics_ or
  // any capture changes, so a later request can still succeed.
  if (digest && std::memcmp(digest, passwordDigest_, sizeof passwordDigest_) != 0) {
    s.sendString(".tlm.detailedMetrics.error", "Wrong password");
    return;
  }
  customMetrics_ = true;
  s.sendString(".tlm.category.start", "customMetrics");
  if (config_.displayObjectCapture) s.setDisplayObjectCapture(true);
  const std::pair<const char*, bool> captures[] = {{"sampler", config_.sampler != 0},
                                                   {"3D", config_.stage3DCapture != 0},
                                                   {"displayobjects", config_.displayObjectCapture != 0},
                                                   {"alloctraces", config_.scriptObjectAllocationTraces != 0},
                                                   {"allalloctraces", config_.allGCAllocationTraces != 0}};
  for (const auto& [name, on] : captures)
    if (on) s.sendString(".tlm.category.start", name);
  detailed_ = true;
  // The core may have appeared since the constructor ran, and startTracker can do nothing without
  // one.
  attachVmCore();
  startTracker();
  s.sendBool(".tlm.detailedMetrics.start", true);
}

SwfContent* PlayerTelemetry::rootMovie() const {
  // The first of the player's movies that is a timeline (drivers of loads come and go beside it).
  for (PlayerMovie* movie : player_.movies()) {
    // The first stage decides: its timeline is returned even when null, and later movies are not
    // tried.
    if (auto* stage = dynamic_cast<MainStage*>(movie)) return stage->rootTimeline();
    if (auto* timeline = dynamic_cast<SwfContent*>(movie)) return timeline;
  }
  return nullptr;
}

void PlayerTelemetry::sendMovieFacts() {
  // The flag is set only once a movie is found, so a call made before loading sends nothing and
  // leaves the facts to a later call.
  if (movieFactsSent_) return;
  SwfContent* movie = rootMovie();
  if (!movie) return;
  movieFactsSent_ = true;
  TelemetrySession& s = *session_;
  s.sendInt(".player.scriptplayerversion", movie->swfVersion());
  s.sendString(".platform.capabilities", buildServerString(player_).c_str());
}

void PlayerTelemetry::startTracker() {
  PlayerVmCore* core = player_.vmCore();
  const bool objects = config_.scriptObjectAllocationTraces != 0;
  const bool all = config_.allGCAllocationTraces != 0;
  const bool sampling = config_.sampler != 0;
  // sampler_ limits this to one sampler per telemetry, so a repeated request for detailed metrics
  // does not install a second.
  if (!core || sampler_ || (!objects && !all && !sampling)) return;
  // Content that runs the sampler API keeps its own sampler.
  if (core->sampler()) return;
  diagnostics::TelemetrySampler* sampler = nullptr;
  diagnostics::TelemetryMemoryTracker* tracker = nullptr;
  // The tracker serves as the sampler too. With only `all` set, both object and allocation traces
  // start; with only `objects` set, the allocation traces stay off.
  if (objects || all) {
    tracker = new diagnostics::TelemetryMemoryTracker(core);
    sampler = tracker;
  } else {
    sampler = new diagnostics::TelemetrySampler(core);
  }
  core->adoptSampler(sampler);
  sampler_ = sampler;
  // Gives the sampler a way to run the same update as a tick; the destructor must clear it.
  sampler->setPeriodicUpdate([this] { periodicUpdate(); });
  if (sampling)
    sampler->start(session_.get());
  else
    sampler->attachSession(session_.get());
  if (tracker) {
    // The memory observer belongs to the thread inside the core's collector.
    GC* gc = core->gc();
    // The scope is entered only when this thread is not already in the core's collector.
    if (gc && GC::current() != gc) {
      GCEnterScope scope(gc);
      tracker->startObjectTraces();
    } else {
      tracker->startObjectTraces();
    }
    if (all) tracker->startAllocationTraces(config_.gcAllocationTracesThreshold);
  }
}

void PlayerTelemetry::onWorkerPlayer(Player& worker, bool begins) {
  if (!begins) {
    std::unique_ptr<PlayerTelemetry> gone;
    {
      std::lock_guard guard(gWorkersLock);
      auto it = workerTelemetry().find(&worker);
      if (it == workerTelemetry().end()) return;
      // Moved out under the lock so that the erase frees only an empty entry; the destructor,
      // which takes the other two locks and flushes, runs after the release.
      gone = std::move(it->second);
      workerTelemetry().erase(it);
    }
    return;  // `gone` ends the session outside the lock
  }
  Player* root = worker.rootPlayer();
  if (!root || root == &worker) return;
  TelemetryConfig config;
  {
    // The root's settings, read while the root's telemetry cannot go.
    std::lock_guard guard(gRegistryLock);
    PlayerTelemetry* rootTelemetry = nullptr;
    for (const auto& [t, p] : registry())
      if (p == root) rootTelemetry = t;
    if (!rootTelemetry || !rootTelemetry->tcp_) return;
    // Copied by value so the lock can be released before start(), whose constructor takes
    // gRegistryLock again; that mutex is not recursive, so holding it here would deadlock.
    config = rootTelemetry->config_;
  }
  std::unique_ptr<PlayerTelemetry> telemetry = start(worker, config);
  if (!telemetry) return;
  std::lock_guard guard(gWorkersLock);
  workerTelemetry()[&worker] = std::move(telemetry);
}

PlayerTelemetry* PlayerTelemetry::of(const Player& player) {
  // Takes gRegistryLock itself, so it must not be called with that lock held.
  std::lock_guard guard(gRegistryLock);
  for (const auto& [t, p] : registry())
    if (p == &player) return t;
  return nullptr;
}

uint32_t PlayerTelemetry::otherInstancesKB() const {
  // The lock keeps the other entries from going while they are read. Relaxed loads are enough, as
  // each figure stands alone: with 1000, 2000 and 500 KB published, the first instance gets 2500.
  std::lock_guard guard(gRegistryLock);
  uint32_t sum = 0;
  for (const auto& [t, p] : registry())
    if (t != this) sum += t->publishedKB_.load(std::memory_order_relaxed);
  return sum;
}

bool PlayerTelemetry::handleCommand(const TelemetryRequestContext& context) {
  const std::string* method = context.request.method();
  if (!method) return false;
  // A leading dot marks the player's own commands, and every other name goes to the script
  // handlers. The empty test comes first so that [0] is read only from a name with characters.
  if (method->empty() || (*method)[0] != '.') return invokeScriptCommandHandler(context);
  if (*method == ".player.gc") {
    // At the collector's next entry; no answer, also with an id.
    if (GC* gc = player_.collector()) gc->requestFullCollection();
    // Counts as handled even when the player has no collector.
    return true;
  }
  // ".snapshot.get", ".displayList.get" and script handlers: not served here.
  return false;
}

// Runs at construction, at the start of detailed metrics and on every tick, so a core created or
// replaced later is picked up; the comparison makes repeats do nothing.
void PlayerTelemetry::attachVmCore() {
  // The VM's own reports (exceptions, bitmap data, domain memory) go to the player's session.
  if (PlayerVmCore* core = player_.vmCore(); core && core->telemetrySession() != session_.get())
    core->setTelemetrySession(session_.get());
}

void PlayerTelemetry::onTick(Player&) {
  attachVmCore();
  periodicUpdate();
}

void PlayerTelemetry::periodicUpdate() {
  // Serviced before session_->tick(), so requests read now can be handled in the same update. The
  // span opens afterwards and leaves the socket work out of ".tlm.doplay".
  if (tcp_) tcp_->service();
  qz::TelemetrySpan span(".tlm.doplay", session_.get());
  session_->tick();
  perFrameUpdate();
}

}  // namespace qz::tlm
