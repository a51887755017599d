#pragma once
// The player's telemetry hooks over its session (memory/platform/Telemetry.h):
// spans, markers and metrics. A player has no session until the telemetry
// subsystem gives it one; without a session, or while the session does not
// record, every hook does nothing.

#include <cstdint>
#include <string>

#include "memory/platform/Telemetry.h"

namespace qz {

class Player;

/// A span of the player's session over the rest of the enclosing scope.
class PlayerSpan {
 public:
  /// `force` sends the span however short it is.
  PlayerSpan(Player& player, const char* name, bool force = false);
  PlayerSpan(const PlayerSpan&) = delete;
  PlayerSpan& operator=(const PlayerSpan&) = delete;

 private:
  TelemetrySpan span_;
};

/// A marker: a metric without a value.
void telemetryMarker(Player& player, const char* name);
/// A time mark of the session, sent only outside every span (the frame's
/// ".enter").
void telemetryTimeMark(Player& player, const char* name);
void telemetryMetric(Player& player, const char* name, int64_t value);
void telemetryMetric(Player& player, const char* name, const std::string& value);

}  // namespace qz
