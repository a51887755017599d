/*
 * Forwards markers, time marks and metrics to a player's telemetry session, dropping them when
 * there is no active session. Separately it keeps two process-wide registrations: a mutex-guarded
 * list that pairs players with their agents, and one atomic hook told when a worker's player
 * begins or ends.
 */
#include "player/PlayerTelemetry.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "player/Player.h"
#include "player/PlayerTelemetryAgent.h"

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

// ---- Agents ----

namespace qz {

namespace {
std::mutex gAgentsLock;
std::vector<std::pair<const Player*, PlayerTelemetryAgent*>>& agents() {
  // Allocated once and never deleted, so the list stays usable while other static objects are
  // being destroyed at exit.
  static auto* list = new std::vector<std::pair<const Player*, PlayerTelemetryAgent*>>();
  return *list;
}
}  // namespace

PlayerTelemetryAgent* telemetryAgentOf(const Player& player) {
  std::lock_guard guard(gAgentsLock);
  for (const auto& [p, a] : agents())
    if (p == &player) return a;
  return nullptr;
}

void setTelemetryAgent(const Player& player, PlayerTelemetryAgent* agent) {
  std::lock_guard guard(gAgentsLock);
  auto& list = agents();
  // Removing the old entry first keeps at most one agent per player; with a null agent the removal
  // is the whole effect.
  std::erase_if(list, [&](const auto& e) { return e.first == &player; });
  if (agent) list.emplace_back(&player, agent);
}

namespace {
std::atomic<WorkerTelemetryHook> gWorkerHook{nullptr};
}  // namespace

// The release store pairs with the acquire load in notifyWorkerTelemetry, so a thread that sees
// the hook also sees what was written before it was installed.
void setWorkerTelemetryHook(WorkerTelemetryHook hook) { gWorkerHook.store(hook, std::memory_order_release); }

void notifyWorkerTelemetry(Player& worker, bool begins) {
  // Loaded once into a local, so the null test and the call use the same pointer even if the hook
  // is replaced meanwhile.
  if (WorkerTelemetryHook hook = gWorkerHook.load(std::memory_order_acquire)) hook(worker, begins);
}

}  // namespace qz
