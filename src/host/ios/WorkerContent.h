#pragma once
// The host's side of worker isolates: each worker's player gets the worker
// platform factory, its thread runs the run-loop driver, and its content
// (the SWF bytes it was created from) plays as a main stage of its own over
// the worker's player, with a view that shows nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/workers/WorkerHost.h"

namespace qz {

class MainStage;
class VirtualTime;

namespace host {

class HostWorkerHost : public WorkerHost {
 public:
  /// `tickIntervalMs`: the run loop's frame timer (a quarter second on the device).
  explicit HostWorkerHost(int32_t tickIntervalMs = 250);
  ~HostWorkerHost() override;

  Player* createPlayer(PlayerGlobals* globals, Player* root, WorkerEventLoop* loop) override;
  std::unique_ptr<WorkerEventLoop> createEventLoop() override;
  bool startContent(Player& player, const std::vector<uint8_t>& swf, int32_t creatorSwfVersion) override;
  void endContent(Player& player) override;

  /// The stage of `player`'s content, or null (any thread; the stage
  /// itself belongs to the worker's thread).
  MainStage* stageOf(Player* player) const;
  /// Why the last content that failed to start failed.
  std::string lastError() const;
  /// Workers started from now on run on `time` in lockstep with the host
  /// (a headless run's virtual clock); null: on the real clock.
  void setVirtualTime(VirtualTime* time) { time_.store(time); }
  /// What the workers' content has to say (a SWF shorter than its header)
  /// since the last call, for the host's log (any thread).
  std::vector<std::string> takeNotes();

 private:
  struct Content;
  mutable std::mutex lock_;
  std::map<Player*, std::unique_ptr<Content>> contents_;
  std::string lastError_;
  std::vector<std::string> notes_;
  std::atomic<VirtualTime*> time_{nullptr};
  int32_t tickIntervalMs_;
};

}  // namespace host
}  // namespace qz
