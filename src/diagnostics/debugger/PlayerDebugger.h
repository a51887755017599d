#pragma once
// A player's remote-debugger state: its session on the shared connection,
// the connection decision (connect out or listen), the ActionScript 3
// movie's scripts from the VM agent's source files, halting and resuming,
// the requests about frames and variables, the per-tick poll and the host's
// text commands. Everything runs on the player's thread.

#include <cstdint>
#include <array>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "diagnostics/debugger/DebuggerSession.h"
#include "diagnostics/debugger/MovieDebugTables.h"
#include "diagnostics/debugger/VmDebuggerAgent.h"
#include "player/PlayerDebuggerLink.h"

namespace qz {

class MainStage;
class Player;
class SwfContent;
namespace legacy {
class LegacyObject;
}  // namespace legacy

/// Where the player looks for its debugger. Harnesses that run many
/// players side by side change these; the defaults are the fixed ports.
struct DebuggerEndpoints {
  int connectPort = DebuggerConnection::kDebuggerPort;
  /// Listening binds a port the system picks instead of the configured one.
  bool listenOnAnyPort = false;
  /// Told the port once the player listens (before it waits).
  std::function<void(int port)> onListening;
  /// How long a listening player waits for its debugger.
  uint32_t listenTimeoutMs = 60000;
  /// Told before each connection attempt (host, 1 for the first).
  std::function<void(const std::string& host, int attempt)> onConnectAttempt;
  /// The pause between two attempts to the debugger machine; null sleeps
  /// for it (tests keep a virtual clock here).
  std::function<void(uint32_t ms)> pauseBetweenAttempts;
};
DebuggerEndpoints& debuggerEndpoints();

/// Makes every player that enables debugging get a PlayerDebugger.
void installRemoteDebugger();

class PlayerDebugger final : public PlayerDebuggerLink, public DebuggerSessionHost, public VmDebuggerOwner {
 public:
  explicit PlayerDebugger(Player& player);
  ~PlayerDebugger() override;

  // PlayerDebuggerLink
  void setPassword(const std::string& password) override;
  void onDebugId(const uint8_t* id16) override;
  bool poll() override;
  void endOfFrame() override;
  void trace(const std::string& text) override;
  bool isAttached() const override { return session_.attached(); }
  void endSession() override;

  // DebuggerSessionHost
  uint32_t effectiveSwfVersion() override;
  std::string rootMovieUrl() override;
  std::string debugPassword() override { return password_; }
  bool handleRequest(DebuggerSession& session, const DebuggerRequest& r) override;
  uint16_t* watchPair(uint64_t objectId, const std::string& name) override;
  void optionSet(const std::string& name, const std::string& value) override;
  void announceObjects() override;

  // VmDebuggerOwner
  void onNewSourceFiles(AbcDebugInfo& info, const std::vector<size_t>& fresh) override;
  uint32_t scriptIdOf(const std::string& file) override;
  bool isBreakpoint(uint32_t scriptId, uint32_t line) override;
  void atLine() override;
  void runHalt(int32_t reason) override;
  bool onScriptException(ThrownValue* record, bool willBeCaught) override;
  bool attached() override { return session_.attached(); }
  void beginEvaluation(int32_t limitMs) override;
  void endEvaluation() override;
  /// A worker's player: its session joins the root player's connection.
  bool isWorker() const { return !session_.isMain(); }

  /// The connection decision; true when the session ends attached.
  bool connect(bool interactive);
  /// A host's text command: one XML tag naming the command.
  void hostCommand(const std::string& text);

  DebuggerSession& session() { return session_; }
  VmDebuggerAgent* agent() { return agent_.get(); }
  bool halted() const { return halted_; }
  /// The player state words of message 0: enabled commands and state bits.
  void playerStateWords(uint32_t& enabled, uint32_t& state) const;
  uint64_t selectedTarget() const { return selectedTarget_; }
  /// How many halts ended (tests wait on what the debugger saw instead).
  uint32_t haltCount() const { return haltCount_; }

 private:
  enum class ViewCommand : uint8_t {
    kZoomIn, kZoomOut, kZoom100, kHome, kTogglePlay, kToggleLoop, kRewind, kForward, kBack, kToggleQuality
  };
  void ensureAgent();
  /// The stage the root movie plays on, or null.
  MainStage* mainStage() const;
  /// The actions debugger messages 0 to 9 and the host's commands share.
  void viewCommand(ViewCommand command);
  /// Message 0 when either state word changed since the last one sent.
  void sendPlayerState();
  void selectTarget(uint64_t id);
  /// Older content: its clips in announcement order (each level root, then
  /// the clips below it, depth first), and the clip an announced id names.
  std::vector<SwfContent*> legacyClips();
  SwfContent* legacyClipOf(uint64_t id);
  /// Announces (13) the clips not yet announced and reports (4) those gone:
  /// the initial announcement starts afresh, each tick tells the changes.
  void announceClips(bool afresh);
  /// The members of an announced object: one 28 (or 10 for a string) per
  /// property slot, its attributes as flags; getters are not run.
  void announceMembers(uint64_t parentId, legacy::LegacyObject* object);
  /// Message 1 for each property of the selected clip that changed.
  void sendChangedProperties();
  /// Message 12: a property of the selected clip set from a typed value.
  void setTargetProperty(uint32_t index, const std::string& type, const std::string& value);
  /// One movie record of message 42; a missing movie ends after its id 0.
  void writeMovieRecord(DebuggerMessageWriter& out, uint32_t index);
  /// Handles the queued messages, then tells the agent what they changed.
  void handleMessages();
  void announceScripts(const std::vector<int32_t>& ids);
  void reportHalt(int32_t reason);
  void resume() { resumeRequested_ = true; }
  bool listen();
  /// Reads the older movie's debug file into its tables.
  void loadDebugFile();
  /// The bytes of an application file ("app:" URL); false for other URLs,
  /// missing files and files too large.
  bool readAppFile(const std::string& url, std::vector<uint8_t>& bytes);
  void dialog(const std::string& title, const std::string& text);

  Player& player_;
  /// Counted: a root player's, borrowed by its workers' debuggers, lives
  /// until the last of them goes (before session_, which uses it).
  std::shared_ptr<DebuggerSharedState> shared_;
  DebuggerSession session_;
  DebugScriptCounter counter_;
  MovieDebugTables tables_;  ///< The ActionScript 3 movie's scripts and breakpoints.
  std::unique_ptr<MovieDebugTables> legacyTables_;  ///< An older movie's, from its debug file.
  bool movieRegistered_ = false;
  std::map<std::string, uint32_t> scriptIds_;
  std::unique_ptr<VmDebuggerAgent> agent_;
  std::string password_;
  bool passwordSet_ = false;
  bool joinAnnounced_ = false;
  bool tried_ = false;
  bool breakOnAllExceptions_ = false;
  bool evaluating_ = false;  ///< The debugger's own requests run script: faults do not halt.
  int32_t nextOffset_ = 1;
  std::map<uint32_t, std::vector<SourceFileInfo::Function>> functions_;  ///< By script id.
  bool halted_ = false;
  bool breakMovie_ = false;  ///< A halt happened since the last continue.
  bool resumeRequested_ = false;
  int32_t haltReason_ = 0;
  uint32_t haltCount_ = 0;
  bool stateSent_ = false;
  uint32_t stateWords_[2] = {0, 0};
  uint64_t selectedTarget_ = 0;
  std::set<uint64_t> announcedClips_;  ///< Ids of the clips the debugger was told of.
  /// The selected clip's property texts last sent (an empty optional: unset).
  std::array<std::optional<std::string>, 22> propertyCache_;
  /// Older content's object notices (3, 4, 11), heard from its runtime
  /// while the debugger asked for them; ids of the objects told of.
  class ObjectNoticeSink;
  friend class ObjectNoticeSink;
  enum class ObjectNotice : uint8_t { kCreated, kDestroyed, kMemberDeleted };
  void objectNotice(ObjectNotice notice, legacy::LegacyObject* object, const std::string& name);
  std::unique_ptr<ObjectNoticeSink> objectNotices_;
  std::set<uint64_t> toldObjects_;
  /// What each running evaluation found when it began (innermost last).
  struct Evaluation;
  std::vector<Evaluation> evaluations_;
};

}  // namespace qz
