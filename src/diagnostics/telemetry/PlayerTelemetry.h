#pragma once
// A player's telemetry: the connection and session its settings ask for,
// the player header that opens the stream, the player's own commands, and
// the per-tick service that reads requests and flushes.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "diagnostics/telemetry/TelemetryConfig.h"
#include "diagnostics/telemetry/TelemetryConnection.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "player/PlayerHooks.h"

namespace qz {
class Player;
}

namespace qz::tlm {

class PlayerTelemetry final : public PlayerTickListener, private TelemetryCommandHandler {
 public:
  /// The player start: null when the settings name no receiver. The player
  /// gets the session until the result goes.
  static std::unique_ptr<PlayerTelemetry> start(Player& player, const TelemetryConfig& config,
                                                TelemetrySession::Clock clock = {});
  /// Reads the configuration from `folder` first (".telemetry.cfg", "telemetry.cfg").
  static std::unique_ptr<PlayerTelemetry> startFromFolder(Player& player, const std::filesystem::path& folder);
  ~PlayerTelemetry() override;

  /// Once per player tick: the socket, then the session's commands and flush.
  void onTick(Player& player) override;
  TelemetrySession& session() { return *session_; }
  TelemetryConnection& connection() { return *connection_; }
  int32_t instance() const { return instance_; }
  /// The EnableTelemetry tag's request (digest null: none).
  void startDetailedMetrics(const uint8_t* digest);
  bool customMetricsActive() const { return customMetrics_; }

 private:
  PlayerTelemetry(Player& player, const TelemetryConfig& config, TelemetrySession::Clock clock);
  bool handleCommand(const TelemetryRequestContext& context) override;
  void writeHeader();

  Player& player_;
  TelemetryConfig config_;
  std::unique_ptr<TelemetryConnection> connection_;
  std::unique_ptr<TelemetrySession> session_;
  int32_t instance_ = 0;
  uint8_t passwordDigest_[32] = {};
  bool customMetrics_ = false;
  bool detailed_ = false;
};

}  // namespace qz::tlm
