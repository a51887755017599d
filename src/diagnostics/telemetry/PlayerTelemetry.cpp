#include "diagnostics/telemetry/PlayerTelemetry.h"

#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "memory/gc/GC.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"

namespace qz::tlm {

namespace {

std::atomic<int32_t> gInstances{0};

constexpr const char* kPlayerCommands[] = {".snapshot.get", ".displayList.get", ".player.gc"};

uint64_t playerEpochMillis() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

std::unique_ptr<PlayerTelemetry> PlayerTelemetry::start(Player& player, const TelemetryConfig& config,
                                                        TelemetrySession::Clock clock) {
  if (!config.hasAddress()) return nullptr;
  return std::unique_ptr<PlayerTelemetry>(new PlayerTelemetry(player, config, std::move(clock)));
}

std::unique_ptr<PlayerTelemetry> PlayerTelemetry::startFromFolder(Player& player, const std::filesystem::path& folder) {
  TelemetryConfig config;
  readTelemetryFile(config, folder);
  return start(player, config);
}

PlayerTelemetry::PlayerTelemetry(Player& player, const TelemetryConfig& config, TelemetrySession::Clock clock)
    : player_(player), config_(config) {
  connection_ = std::make_unique<TelemetryConnection>(config.address, config.port);
  session_ = std::make_unique<TelemetrySession>(*connection_, std::move(clock));
  player_.setTelemetry(session_.get());
  session_->setEnabled(true);
  instance_ = gInstances.fetch_add(1);
  writeHeader();
  player_.addTickListener(this);
}

PlayerTelemetry::~PlayerTelemetry() {
  player_.removeTickListener(this);
  player_.setTelemetry(nullptr);
  for (const char* name : kPlayerCommands) session_->unregisterCommand(name);
  session_.reset();  // disables: the last flush, then the close
  connection_.reset();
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
  s.sendUInt(".platform.cpucount", std::thread::hardware_concurrency());
  s.sendString(".tlm.category.unavailable", "sampler");
  config_.sampler = 0;  // the sampler is never started through telemetry
  SHA256(reinterpret_cast<const unsigned char*>(config_.password.data()), config_.password.size(), passwordDigest_);
  if (config_.cpuCapture) s.sendString(".tlm.category.start", "cpu");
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
  if (digest && std::memcmp(digest, passwordDigest_, sizeof passwordDigest_) != 0) {
    s.sendString(".tlm.detailedMetrics.error", "Wrong password");
    return;
  }
  customMetrics_ = true;
  s.sendString(".tlm.category.start", "customMetrics");
  const std::pair<const char*, bool> captures[] = {{"sampler", config_.sampler != 0},
                                                   {"3D", config_.stage3DCapture != 0},
                                                   {"displayobjects", config_.displayObjectCapture != 0},
                                                   {"alloctraces", config_.scriptObjectAllocationTraces != 0},
                                                   {"allalloctraces", config_.allGCAllocationTraces != 0}};
  for (const auto& [name, on] : captures)
    if (on) s.sendString(".tlm.category.start", name);
  detailed_ = true;
  s.sendBool(".tlm.detailedMetrics.start", true);
}

bool PlayerTelemetry::handleCommand(const TelemetryRequestContext& context) {
  const std::string* method = context.request.method();
  if (!method) return false;
  if (*method == ".player.gc") {
    // At the collector's next entry; no answer, also with an id.
    if (GC* gc = player_.collector()) gc->requestFullCollection();
    return true;
  }
  // ".snapshot.get", ".displayList.get" and script handlers: not served here.
  return false;
}

void PlayerTelemetry::onTick(Player&) {
  connection_->service();
  qz::TelemetrySpan span(".tlm.doplay", session_.get());
  session_->tick();
}

}  // namespace qz::tlm
