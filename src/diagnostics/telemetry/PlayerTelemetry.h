#pragma once
// A player's telemetry: the connection and session its settings ask for,
// the player header that opens the stream, the player's own commands, the
// per-tick service that reads requests and flushes, and the memory and CPU
// figures sent once per tick when they changed.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/telemetry/TelemetryConfig.h"
#include "diagnostics/telemetry/TelemetryScriptValues.h"
#include "memory/gc/Rooted.h"
#include "diagnostics/telemetry/TelemetryConnection.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "player/PlayerHooks.h"
#include "player/PlayerTelemetryAgent.h"

namespace qz {
class Player;
class SwfContent;
}

namespace qz::diagnostics {
class TelemetrySampler;
}

namespace qz::tlm {

/// What the memory metrics are made of (bytes unless said).
struct MemoryFigures {
  uint64_t committedPages = 0;  ///< P: the page heap's pages, 4 KB each
  uint64_t usedPages = 0;       ///< U
  uint64_t managedPages = 0;    ///< G: the collector's pages
  uint64_t managedBytes = 0;    ///< M: the collector's bytes in use
  uint64_t byteArrayBytes = 0;  ///< B
  uint32_t telemetryKB = 0;     ///< T: the session's and the tracker's own footprint
  uint64_t connectionBytes = 0; ///< F: the telemetry connection's part of it
  uint64_t bitmapTotal = 0;     ///< BT
  uint64_t bitmapKinds[18] = {};  ///< k1 .. k17 (0 unused)
  uint32_t networkKB = 0;       ///< N
  uint64_t sharedNetworkBytes = 0;  ///< the process's stream chunks and message payloads
  uint32_t otherInstancesKB = 0;
};

/// The name under which bitmap memory of `kind` is reported ("" for none).
const char* bitmapKindMetricName(int kind);

class PlayerTelemetry final : public PlayerTickListener,
                              public PlayerTelemetryAgent,
                              private TelemetryCommandHandler {
 public:
  /// The player start: null when the settings name no receiver. The player
  /// gets the session until the result goes.
  static std::unique_ptr<PlayerTelemetry> start(Player& player, const TelemetryConfig& config,
                                                TelemetrySession::Clock clock = {});
  /// The same over another transport (tests: a recording one).
  static std::unique_ptr<PlayerTelemetry> startOn(Player& player, const TelemetryConfig& config,
                                                  std::unique_ptr<TelemetryTransport> transport,
                                                  TelemetrySession::Clock clock = {});
  /// Reads the configuration from `folder` first (".telemetry.cfg", "telemetry.cfg").
  static std::unique_ptr<PlayerTelemetry> startFromFolder(Player& player, const std::filesystem::path& folder);
  ~PlayerTelemetry() override;

  /// Once per player tick: the socket, then the session's commands and
  /// flush, then the per-frame update.
  void onTick(Player& player) override;
  TelemetrySession& session() { return *session_; }
  /// The TCP connection (only for a telemetry started with `start`).
  TelemetryConnection& connection() { return *tcp_; }
  int32_t instance() const { return instance_; }
  /// The EnableTelemetry tag's request (digest null: none).
  void startDetailedMetrics(const uint8_t* digest) override;
  int32_t nextBitmapDataId() override { return ++bitmapDataIds_; }
  bool customMetricsActive() const { return customMetrics_; }
  /// The sampler made when detailed metrics started (null: none).
  diagnostics::TelemetrySampler* sampler() const { return sampler_; }

  /// The memory metrics, then ".player.cpu" when CPU capture is on and its
  /// interval has passed.
  void perFrameUpdate();
  /// Sends the memory metrics of `figures` that changed since last sent.
  void sendMemoryMetrics(const MemoryFigures& figures);
  /// The figures as they are now.
  MemoryFigures gatherMemoryFigures();
  /// Tests: where the figures and the process's CPU seconds come from.
  void setSources(std::function<MemoryFigures()> memory, std::function<double()> cpuSeconds);

  /// The player's telemetry, or null.
  static PlayerTelemetry* of(const Player& player);
  /// A worker's player begins (its own session on a connection of its own
  /// to its root's receiver, when the root has telemetry over TCP) or ends
  /// (that session goes). The worker's thread, inside its collector.
  static void onWorkerPlayer(Player& worker, bool begins);

  // ---- Script command handlers ----
  /// Stores `handler` for `name` with the registering code's security
  /// domain and registers the name with the session; false when the name
  /// has one already.
  bool registerScriptCommandHandler(const std::string& name, ScriptValue handler, const void* domain);
  /// 1 removed, 0 none under the name, -1 registered by another domain.
  int unregisterScriptCommandHandler(const std::string& name, const void* domain);
  bool hasScriptCommandHandler(const std::string& name) const;
  /// The traits of script objects this stream has written.
  TelemetryAliasTraitsCache& scriptTraits() { return scriptTraits_; }
  Player& player() { return player_; }
  bool connected() const { return transport_->isConnected(); }

 private:
  PlayerTelemetry(Player& player, const TelemetryConfig& config, std::unique_ptr<TelemetryTransport> transport,
                  TelemetrySession::Clock clock);
  bool handleCommand(const TelemetryRequestContext& context) override;
  bool invokeScriptCommandHandler(const TelemetryRequestContext& context);
  void writeHeader();
  /// ".player.scriptplayerversion" and ".platform.capabilities", once a root movie is there.
  void sendMovieFacts();
  /// The root movie's timeline, or null.
  SwfContent* rootMovie() const;
  void startTracker();
  void attachVmCore();
  /// The socket, the session's commands and flush, the per-frame update.
  void periodicUpdate();
  double cpuSeconds();
  /// The sum the other players' telemetry published from their last figures.
  uint32_t otherInstancesKB() const;

  Player& player_;
  TelemetryConfig config_;
  std::unique_ptr<TelemetryTransport> transport_;
  TelemetryConnection* tcp_ = nullptr;  ///< transport_ when it is TCP
  std::unique_ptr<TelemetrySession> session_;
  int32_t instance_ = 0;
  uint8_t passwordDigest_[32] = {};
  bool customMetrics_ = false;
  bool detailed_ = false;
  bool movieFactsSent_ = false;
  diagnostics::TelemetrySampler* sampler_ = nullptr;  ///< Owned by the VM core.
  int32_t bitmapDataIds_ = 0;
  // Last values sent of the memory metrics, in their order; 0 at first, so a
  // metric that stays 0 is never sent.
  uint64_t lastMemory_[17] = {};
  uint64_t lastCpuTime_ = 0;
  double lastCpuSeconds_ = 0;
  double lastCpuValue_ = 0;
  /// What the other instances count of this one (4 G + N + B/1024 + BT/1024),
  /// published for their threads.
  std::atomic<uint32_t> publishedKB_{0};
  TelemetryAliasTraitsCache scriptTraits_;
  // The script handlers: names and domains here, the functions at the same
  // index of the rooted list.
  std::vector<std::string> handlerNames_;
  std::vector<const void*> handlerDomains_;
  std::unique_ptr<RootedList<ScriptValue>> handlers_;
  std::function<MemoryFigures()> memorySource_;
  std::function<double()> cpuSource_;
};

}  // namespace qz::tlm
