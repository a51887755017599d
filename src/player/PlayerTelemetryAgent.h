#pragma once
// The telemetry subsystem's side of a player with a session, as the player's
// content reaches it (the diagnostics layer completes it and registers it).

#include <cstdint>

namespace qz {

class Player;

class PlayerTelemetryAgent {
 public:
  /// The root movie's EnableTelemetry tag: its 32-byte password digest, or
  /// null for a tag without one.
  virtual void startDetailedMetrics(const uint8_t* digest) = 0;
  /// A new BitmapData's telemetry id, consecutive from 1.
  virtual int32_t nextBitmapDataId() = 0;

 protected:
  ~PlayerTelemetryAgent() = default;
};

/// The agent of `player`, or null. Any thread.
PlayerTelemetryAgent* telemetryAgentOf(const Player& player);
/// Registers (null: removes) the agent of `player`.
void setTelemetryAgent(const Player& player, PlayerTelemetryAgent* agent);

/// A worker's player begins (its core made) or ends (before its close), on
/// the worker's thread inside its collector: the telemetry floor gives it a
/// session of its own when its root player has one.
using WorkerTelemetryHook = void (*)(Player& worker, bool begins);
/// Process-wide; installed by the telemetry floor (null removes).
void setWorkerTelemetryHook(WorkerTelemetryHook hook);
void notifyWorkerTelemetry(Player& worker, bool begins);

}  // namespace qz
