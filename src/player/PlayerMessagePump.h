#pragma once
// The player's auxiliary thread for the remote debugger: it renders and
// runs deferred work for a player whose own thread is halted in a script,
// and hands the halted thread the debugger's answer. It runs only in the
// debugger's message-pump mode; otherwise its operations act directly.
//
// Its thread never outlives the pump's shared state: the state is held by
// the thread too, and a pump whose thread does not stop in time leaves it
// behind detached, with the player taken away, instead of waiting forever.

#include <cstdint>
#include <memory>

namespace qz {

class Player;
struct PumpState;

class PlayerMessagePump {
 public:
  enum Code : int32_t { kRunPostedWork = 1026, kContinue = 1027, kStop = 1028 };
  struct Record {
    int32_t code = 0;
    int32_t a = 0;
    int32_t b = 0;
  };
  static constexpr int32_t kPollMs = 2;
  static constexpr int32_t kStopWaitMs = 2000;

  /// Made by the player's constructor; the thread is not started.
  explicit PlayerMessagePump(Player* player);
  /// Stops the thread (code 1028) and waits for it at most the stop wait.
  ~PlayerMessagePump();
  PlayerMessagePump(const PlayerMessagePump&) = delete;
  PlayerMessagePump& operator=(const PlayerMessagePump&) = delete;

  /// Starts the thread. Player's thread.
  void start();
  bool isRunning() const;
  /// Appends a record. Any thread.
  void post(int32_t code, int32_t a, int32_t b);
  /// Takes the first record; false when none. Any thread.
  bool take(Record& out);
  /// Runs posted work on the pump thread and waits for it (inline without
  /// a thread). May run script code.
  void runSync(int32_t force);
  /// Releases a halted player with `answer` for `kind`.
  void continueWith(int32_t answer, int32_t kind);
  /// Holds the calling (player's) thread until a continue record with
  /// `sequence` comes; false when a stop record ends the wait.
  bool waitWhileHalted(int32_t sequence);
  /// The pump thread is running posted work.
  bool isBusy() const;
  bool isPumpThread() const;
  void setThreaded(bool threaded);
  /// Stops the thread; true when it ended within `waitMs`.
  bool stopThread(int32_t waitMs = kStopWaitMs);

 private:
  std::shared_ptr<PumpState> state_;  ///< Shared with the thread.
};

}  // namespace qz
