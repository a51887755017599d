#pragma once
// The session side of the remote debugger that needs no script engine: the
// sessions of a main player and its workers by isolate id, the option table
// they share, the initial announcements, and the requests about options,
// isolates and the initial exchange. Messages are handled on the player
// thread only.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/debugger/DebuggerConnection.h"
#include "diagnostics/debugger/DebuggerWire.h"
#include "diagnostics/debugger/MovieDebugTables.h"

namespace qz {

class DebuggerSession;

/// What a session asks of its player.
class DebuggerSessionHost {
 public:
  virtual ~DebuggerSessionHost() = default;
  virtual uint32_t effectiveSwfVersion() = 0;
  virtual std::string rootMovieUrl() = 0;
  /// The root movie's debug password; empty without one.
  virtual std::string debugPassword() = 0;
  /// A request the session leaves to the player (halting, variables, ...).
  /// False when the player does not know the type either.
  virtual bool handleRequest(DebuggerSession&, const DebuggerRequest&) { return false; }
  /// The watch pair (kind, identifier) of the member `name` of the announced
  /// object `objectId`; null when there is no such object or member.
  virtual uint16_t* watchPair(uint64_t /*objectId*/, const std::string& /*name*/) { return nullptr; }
  /// Whether member names compare case-sensitively (the script-rule movie).
  virtual bool caseSensitiveNames() { return true; }
  /// An option the session keeps no byte for was set (the VM's trace level).
  virtual void optionSet(const std::string& /*name*/, const std::string& /*value*/) {}
  /// The initial announcement of older content's script objects (its clips
  /// and "_global"), sent through the session before the scripts.
  virtual void announceObjects() {}
};

/// One object per main player and its workers.
class DebuggerSharedState {
 public:
  DebuggerSharedState();
  ~DebuggerSharedState();

  DebuggerConnection& connection() { return *connection_; }
  /// Gives the session the next isolate id (the main player, first, gets 1).
  uint32_t addSession(DebuggerSession* session, bool isMain);
  /// Removes the session; true when it was current and the main session
  /// became current again.
  bool removeSession(uint32_t isolateId);
  /// Sessions of players still using the connection.
  size_t sessionCount();
  uint32_t mainIsolate();
  /// Makes the isolate's session current and its queue the socket's target;
  /// an unknown id changes nothing. False for an unknown id.
  bool selectSession(uint32_t isolateId);
  uint32_t currentIsolate();
  std::vector<uint32_t> isolates();
  DebuggerSession* mainSession();

  void storeOption(const std::string& name, const std::string& value);
  /// Applies every stored option to `session` in table order, without replies.
  void replayOptions(DebuggerSession& session);

  // Read and written by the threads of the main player and its workers.
  std::atomic<bool> connected{false};
  std::atomic<bool> concurrentDebugging{false};

 private:
  static void routeHook(void* self, const DebuggerMessage& message);
  // The receive path holds the connection's monitor and takes the session
  // lock; so nothing takes the monitor while holding the session lock.
  std::recursive_mutex sessionLock_;
  std::map<uint32_t, DebuggerSession*> sessions_;
  uint32_t isolateCounter_ = 0;
  uint32_t current_ = 0;
  uint32_t mainIsolate_ = 0;
  std::mutex optionLock_;
  std::vector<std::pair<std::string, std::string>> options_;
  std::unique_ptr<DebuggerConnection> connection_;
};

class DebuggerSession {
 public:
  DebuggerSession(DebuggerSharedState& shared, DebuggerSessionHost& host, bool isMain);
  ~DebuggerSession();
  DebuggerSession(const DebuggerSession&) = delete;
  DebuggerSession& operator=(const DebuggerSession&) = delete;

  uint32_t isolateId() const noexcept { return isolateId_; }
  bool isMain() const noexcept { return isMain_; }
  bool attached() const noexcept { return attached_; }
  DebuggerMessageQueue& queue() noexcept { return queue_; }
  DebuggerMessageWriter& out() noexcept { return out_; }

  /// Serves an accepted descriptor (listen mode); true when it attached
  /// (the debugger may have detached again among the messages handled).
  bool attachDescriptor(int descriptor);
  /// One connection attempt to a debugger at `host`:`port`: blocks the player
  /// thread until the socket reports a result (or `timeoutMs` passed); true
  /// when it connected and announced (the debugger may have detached since,
  /// as the messages that came with the result are handled too).
  bool attemptConnect(const std::string& host, int port, uint32_t timeoutMs);
  /// Pops and handles every queued message.
  void processMessages();
  /// Sends the composed message when this session may send; always empties
  /// the output buffer.
  void send();
  void announceAll();
  void detach(bool terminate);
  /// The player is going: the session stops sending; the connection is
  /// closed only when no other player's session still uses it.
  void leave();

  /// Registers a movie's debug tables; its index in the session's list.
  uint32_t addMovie(MovieDebugTables* movie);
  MovieDebugTables* movie(uint32_t index) const;
  size_t movieCount() const { return movies_.size(); }
  int32_t haltReason() const noexcept { return haltReason_; }
  /// A member with watch pair `pair` is accessed (2 = write): a watched
  /// access sets halt reason 2 and requests the halt. True when it did.
  bool checkWatch(const uint16_t* pair, uint16_t access);
  /// Whether a member of this name carries a watchpoint.
  bool isWatchedName(const std::string& name);
  bool haltRequested() const noexcept { return haltRequested_; }

  // Options (compared without regard to case).
  std::string getOptionText(const std::string& name);
  void applyOption(const std::string& name, const std::string& value);

  // Session bytes.
  bool ready = false;
  bool suppressObjectNotices = true;  ///< Until the debugger asks for them (24).
  bool breakOnFault = false;
  bool notifyOnFailure = false;
  bool enumerateOverride = false;
  bool swfLoadMessages = false;
  bool invokeSetters = false;
  bool consoleErrors = false;
  bool wideLineDebugger = false;
  bool sentSinceLastCheck = false;
  bool terminateRequested = false;

 private:
  void handle(const DebuggerMessage& message);
  void setBreakpoint(const DebuggerRequest& r);
  void stepAll(int32_t mode);
  std::vector<MovieDebugTables*> movies_;
  int32_t haltReason_ = 0;
  bool haltRequested_ = false;
  bool mismatchNoticeSent_ = false;
  bool connectResultOk_ = false;  ///< The last connect result reported success.
  void setWatch(const DebuggerRequest& r, bool shortId);
  std::vector<std::string> watchTable_;
  DebuggerSharedState& shared_;
  DebuggerSessionHost& host_;
  bool isMain_;
  uint32_t isolateId_ = 0;
  bool attached_ = false;
  DebuggerMessageQueue queue_;
  DebuggerMessageWriter out_;
};

}  // namespace qz
