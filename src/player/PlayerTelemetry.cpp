#include "player/PlayerTelemetry.h"

#include "player/Player.h"

namespace qz {

namespace {
TelemetrySession* recording(Player& player) {
  TelemetrySession* s = player.telemetry();
  return s && s->isActive() ? s : nullptr;
}
}  // namespace

PlayerSpan::PlayerSpan(Player& player, const char* name, bool force) : span_(name, player.telemetry(), force) {}

void telemetryMarker(Player& player, const char* name) {
  if (TelemetrySession* s = recording(player)) s->sendTextMetric(name, "");
}

void telemetryTimeMark(Player& player, const char* name) {
  if (TelemetrySession* s = recording(player); s && s->spanNesting() == 0) s->sendTime(name);
}

void telemetryMetric(Player& player, const char* name, int64_t value) {
  if (TelemetrySession* s = recording(player)) s->sendIntMetric(name, value);
}

void telemetryMetric(Player& player, const char* name, const std::string& value) {
  if (TelemetrySession* s = recording(player)) s->sendTextMetric(name, value.c_str());
}

}  // namespace qz
