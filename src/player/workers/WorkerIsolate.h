#pragma once
// The isolate of a worker: on its own thread it runs a Player, VM core and
// event loop of its own until it is told to finish. Notifications between
// isolates ("workerState", "channelMessage", "channelState") are posted to
// the receiving isolate's player and acted on by its thread.

#include <cstdint>
#include <map>
#include <mutex>

#include "player/PlayerIsolates.h"

namespace qz {

class ChannelCore;
class PlayerVmCore;
class WorkerEventLoop;

/// What the script classes of workers (above the player) do when a
/// notification reaches the receiving isolate's thread. May run script.
class WorkerScriptHooks {
 public:
  /// `target` entered "running", "terminated" or "exception".
  virtual void workerStateChanged(PlayerVmCore* core, Isolate* target) = 0;
  /// `link` names the channel object the notification is for.
  virtual void channelMessageArrived(PlayerVmCore* core, ChannelCore* channel, const void* link) = 0;
  virtual void channelStateChanged(PlayerVmCore* core, ChannelCore* channel, const void* link) = 0;

 protected:
  ~WorkerScriptHooks() = default;
};
/// Process-wide; the script classes install theirs. Also makes the
/// aggregates' worker isolates WorkerIsolates from then on.
void setWorkerScriptHooks(WorkerScriptHooks* hooks);

/// Posts a channel notification to `to` (any player isolate), unless it is
/// interrupted or has no message target. Any thread, also under a channel's
/// lock: it takes no aggregate lock.
void postChannelNotification(PlayerIsolate* to, ChannelCore* channel, const void* link, bool message);

class WorkerIsolate final : public PlayerIsolate {
 public:
  WorkerIsolate(int32_t id, int32_t parentId, PlayerAggregate* aggregate, Player* creator);

  // ---- what the creator sets before start ----
  /// The SWF version of the creating player's content.
  void setCreatorSwfVersion(int32_t version) { creatorSwfVersion_ = version; }
  /// The highest sandbox kind the worker may get (2, or 5 for application privileges).
  void setSandboxLimit(int32_t kind) { sandboxLimit_ = kind; }
  int32_t sandboxLimit() const { return sandboxLimit_; }

  // ---- Isolate ----
  void doRun() override;
  /// Stops the event loop; the content winds down. Under the aggregate lock.
  void interrupt() override;
  /// No player, or its player closes or its content was aborted.
  bool isTerminating() override;
  /// "running", "terminated", "exception": the listening isolates hear of it.
  void stateChanged(IsolateState state) override;

  /// Registers the isolate `listenerId` for this isolate's states (counted).
  void addStateListener(int32_t listenerId);
  void removeStateListener(int32_t listenerId);

 protected:
  ~WorkerIsolate() override;

 private:
  int32_t creatorSwfVersion_ = 0;
  int32_t sandboxLimit_ = 0;
  /// Whether the creator's core runs with the debugger, taken on the
  /// creator's thread: the worker's thread must not read another player's core.
  bool debuggerEnabled_ = false;

  std::mutex loopLock_;  ///< guards the two below (taken after the aggregate lock)
  WorkerEventLoop* loop_ = nullptr;
  bool stopRequested_ = false;

  std::mutex listenerLock_;
  std::map<int32_t, int32_t> listeners_;  ///< listening isolate id -> registrations
};

}  // namespace qz
