#pragma once
// The player's VM core: one per Player (the root player's and one in each
// worker player). It interns the player's constant strings, loads the API
// library as a second pool over the builtin one, makes one player Toplevel
// per security domain of loaded content, and owns the "ScriptTimeout"
// watchdog of the root player. Allocated from FixedMalloc (VmCore's own
// operator new), so the whole core is a collector root; it lives until its
// Player is destroyed. Everything runs on the player's thread with the
// player's GC entered, except the watchdog (see ScriptWatchdog below).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/BehaviorFlagBytes.h"
#include "player/PlayerHooks.h"
#include "vm/core/EngineErrorOwner.h"
#include "vm/core/VmCore.h"

namespace qz {

struct NumberedClass;
class BroadcastStage;
class RcPointerList;
class PlayerEventDispatch;
class QueuedNode;
class WeakListenerList;
class WeakPointerList;

class Aggregate;
class ApplicationSecurity;
class Player;
class UrlRecord;
class PlatformFactory;
class PlayerToplevel;
class ScriptMovie;
class ScriptDomainRecord;
class ScriptCharacter;
class MovieScriptContext;
class ThrownValue;
struct WatchdogState;

/// The "uncaughtError" event along a movie's loader chain (the events
/// subsystem completes it).
class UncaughtErrorDispatch {
 public:
  /// Offers `error` to the uncaughtErrorEvents dispatchers of `movie` and
  /// its loaders; true when a listener cancelled it. May run script code.
  virtual bool dispatchUncaughtError(ScriptValue error, ScriptObject* target, Toplevel* toplevel,
                                     ScriptMovie* movie) = 0;

 protected:
  ~UncaughtErrorDispatch() = default;
};

/// The behaviour-flag record of player content: the VM's 24 bits and a
/// word of player bits, both chosen by the content's compatibility level.
struct PlayerBehaviorFlags : public BehaviorFlags {
  uint64_t playerBits = 0;
  static PlayerBehaviorFlags* make(GC* gc);
};

/// The player bits of compatibility level `level` (cumulative: every bit
/// from bit 0 up to the level's highest).
uint64_t playerBehaviorBitsForLevel(int32_t level);
/// The player bits of the innermost running code; outside content's code,
/// those of the core's default level, as its VM bits are.
uint64_t currentPlayerBehaviorBits(const VmCore* core);
/// That bit of the innermost running content's record; when no content
/// runs (a host entry without script), of `content`'s record when it has
/// one, else of the core's defaults.
bool currentBehaviorFlagByteBit(VmCore* core, ScriptMovie* content, int32_t byte, int32_t bit);
/// A named flag of that record.
inline bool currentBehaviorFlag(VmCore* core, BehaviorFlagBit f, ScriptMovie* content = nullptr) {
  return currentBehaviorFlagByteBit(core, content, f.byte, f.bit);
}

class PlayerVmCore final : public VmCore, public PlayerScriptHooks, public EngineErrorOwner {
 public:
  /// Room above the thread's stack base the VM may use before it raises a
  /// stack overflow.
  static constexpr uintptr_t kStackRoom = 0x8000;
  /// How long teardown waits for the watchdog thread.
  static constexpr uint32_t kWatchdogStopWaitMs = 2000;
  /// The watchdog's period.
  static constexpr uint32_t kWatchdogPeriodMs = 1000;

  /// The core of `player` (its GC entered). Runs the builtin and API set-up;
  /// unwinds with a script error when a library block is unusable. Without
  /// an `aggregate` the core makes one with its primordial isolate, which
  /// the player keeps; a worker's core joins the aggregate it is given.
  static PlayerVmCore* create(Player* player, bool debuggerEnabled, Aggregate* aggregate = nullptr);
  /// The core behind `core`, or null when it is not a player's.
  static PlayerVmCore* of(VmCore* core);
  /// The player whose core runs `env`'s code, or null (no env, or a core that
  /// is not a player's).
  static Player* playerOf(MethodEnv* env);

  PlayerVmCore(Player* player, bool debuggerEnabled, Aggregate* aggregate = nullptr);
  /// Stops the watchdog (a bounded wait), then the VM base goes.
  ~PlayerVmCore() override;

  Player* player() const { return player_; }
  bool debuggerEnabled() const { return debuggerEnabled_; }
  /// The player's AVM1Movie objects, newest last; weak: one collected reads null.
  WeakPointerList& avm1Movies();
  /// Adds an AVM1Movie to the list with the display node it shows (both
  /// held weakly).
  void addAvm1Movie(void* movie, void* node);
  /// Hands `detach` each node whose AVM1Movie was collected while the node
  /// lives on, and forgets every collected AVM1Movie. The collector frees
  /// an AVM1Movie at a point where the display list may not change, and
  /// with a node that may die in the same sweep: the detach of its
  /// destruction waits for a step that may change it.
  void detachOutlivedAvm1Nodes(const std::function<void(void* node)>& detach);
  /// Font-engine failures of the player's text code as script errors
  /// (1000 or 2161, class Error), raised in the running code's toplevel.
  [[noreturn]] void raiseEngineError(ErrorId id) override;
  /// The toplevel of the innermost running code (a method's, or a movie
  /// context's), or null when no code runs.
  Toplevel* runningToplevel() const;
  /// Set at teardown; while set the core dispatches no events.
  bool isClosing() const { return closing_; }

  // ---- constant strings ----
  /// Entry `index` of the player's constant strings, interned once; null
  /// past the end.
  String* constantString(size_t index) const;

  // ---- the API library ----
  /// The API library compiled into the executable, or one a test set
  /// (null restores the compiled one). Process-wide.
  struct ApiBlock : VmCore::BuiltinBlock {
    /// The classes with fixed numbers ({-1, -1} ends the list); may be null.
    const NumberedClass* numberedClasses = nullptr;
  };
  static void setApiBlock(const ApiBlock* block);
  static const ApiBlock* apiBlock();
  /// The API pool (null when the build carries no API block).
  AbcPool* apiPool() const { return apiPool_; }
  /// The API block's environment in `env` and its class table over the
  /// entry script. VerifyError 1047 when the pool has no scripts.
  ClassTable* createApiClassTable(Toplevel* toplevel, DomainEnvironment* env, CodeContext* context);
  /// A new player Toplevel with the API library: its API class table is
  /// made, its domain environment lies over the API pool's domain.
  /// `platformFactory` null: the player's own. Runs script code.
  PlayerToplevel* makeToplevelForDomain(PlatformFactory* platformFactory);
  /// The toplevel of `movie`'s security domain, made on first need; null
  /// when the movie has no root, no player or no exact-domain record. Runs
  /// script code.
  Toplevel* toplevelForMovie(ScriptMovie* movie);
  /// The AMF3 value a PlaceObject4 tag of `movie` carries, when it is an
  /// object (the placed object's metadata); null otherwise, also when the
  /// bytes do not decode (the error is dropped). Runs script code.
  ScriptObject* readPlaceObjectData(ScriptMovie* movie, const uint8_t* bytes, uint32_t length);
  /// The core's application object (pryle.desktop:NativeApplication), null
  /// until the host or a script makes it; it lives as long as the core.
  ScriptObject* nativeApplication() const { return nativeApplication_; }
  void setNativeApplication(ScriptObject* app) { nativeApplication_ = app; }
  /// State a service above the player keeps for the core's life (the
  /// native-extension registry, services/extensions/); made by it on first
  /// use and deleted with the core. Player's thread.
  struct CoreService {
    virtual ~CoreService() = default;
  };
  CoreService* extensionRegistry() const { return extensionRegistry_.get(); }
  void setExtensionRegistry(std::unique_ptr<CoreService> registry) { extensionRegistry_ = std::move(registry); }
  /// The external interface's state (services/platform/), the same way.
  CoreService* externalInterfaceState() const { return externalInterface_.get(); }
  void setExternalInterfaceState(std::unique_ptr<CoreService> state) { externalInterface_ = std::move(state); }
  /// The core's first window (pryle.display:NativeWindow), null until the
  /// host or a script makes it; it lives as long as the core.
  ScriptObject* initialWindow() const { return initialWindow_; }
  /// Holds a counted reference to the window.
  void setInitialWindow(ScriptObject* window);

  // ---- the application's identity and its security object ----
  /// The application's and the publisher's identifiers, set by the host at
  /// start (empty until then); NativeApplication reads them.
  const std::string& applicationId() const { return applicationId_; }
  void setApplicationId(std::string id) { applicationId_ = std::move(id); }
  const std::string& publisherId() const { return publisherId_; }
  void setPublisherId(std::string id) { publisherId_ = std::move(id); }
  /// The storage-domain name of application content's local data, as its
  /// native application object holds it (empty: none, the URL's rule).
  /// Only that object sets it, when the host publishes the identity.
  const std::string& applicationStorageName() const { return applicationStorageName_; }
  void setApplicationStorageName(std::string name) { applicationStorageName_ = std::move(name); }
  /// The privilege checks, application identity and "app:" URL answers
  /// (security/ApplicationSecurity.h): the one the host installed, else the
  /// core's own, made on first use. Null once the core is closing.
  ApplicationSecurity* applicationSecurity();
  /// Replaces the object (null: the core's own is made again on next use).
  void setApplicationSecurity(std::unique_ptr<ApplicationSecurity> security);
  /// The host's identity object, whose public methods answer the signature
  /// queries (null: none; every such query gives its neutral answer).
  ScriptObject* identityObject() const { return identityObject_; }
  void setIdentityObject(ScriptObject* object) { identityObject_ = object; }
  /// Throws the error the application security object answers when the
  /// calling content's security domain may not use `privilege`; SecurityError
  /// 2000 when no content calls. `toplevel` is the calling native's (null:
  /// the running code's). May run script code.
  void demandPermission(const char* privilege, PlayerToplevel* toplevel = nullptr);
  /// The canonical record of an "app:" or "app-storage:" path or URL; false
  /// (the record untouched) for any other text.
  bool resolveAppPath(const char* path, UrlRecord* out);
  /// `path` resolved against the app or app-storage URL `base` into `out`;
  /// a path ending in '/' keeps its '/' when the player has an application
  /// root. False when nothing is resolved.
  bool appPathToUrl(const char* path, const char* base, UrlRecord* out);

  /// The player's clock when the core was made (getTimer counts from it).
  int32_t startTime() const { return startTime_; }

  /// The player's API version level (what content of this player may see).
  int32_t apiVersion() const { return apiVersion_; }
  void setApiVersion(int32_t level) { apiVersion_ = level; }

  // ---- the script timer and its watchdog ----
  bool hasWatchdog() const;
  /// Where the player enters script code: the outermost scope starts the
  /// script timer, its end stops it.
  class ScriptTimerScope {
   public:
    explicit ScriptTimerScope(PlayerVmCore* core);
    ~ScriptTimerScope();
    ScriptTimerScope(const ScriptTimerScope&) = delete;
    ScriptTimerScope& operator=(const ScriptTimerScope&) = delete;

   private:
    PlayerVmCore* core_;
  };
  /// Timer controls (any thread).
  void startScriptTimer(int32_t limitMs);
  void stopScriptTimer();
  void pauseScriptTimer();
  void resumeScriptTimer();
  bool scriptTimerRunning() const;
  /// The timer's whole state, so that script run apart from the timed
  /// script (the debugger's evaluations) can have a timer of its own.
  struct ScriptTimerState {
    int32_t deadline = 0;
    int32_t pauseStart = 0;
    bool running = false;
    bool paused = false;
    bool timedOutOnce = false;
  };
  ScriptTimerState scriptTimerState() const;
  /// A fresh timer of `limitMs` whose first timeout is the catchable one;
  /// a timeout asked for the earlier timer and not yet delivered is withdrawn.
  void startSeparateScriptTimer(int32_t limitMs);
  /// Puts a saved state back, withdrawing a timeout the separate timer asked
  /// for that the VM has not delivered (the restored timer asks again).
  void restoreScriptTimer(const ScriptTimerState& state);
  /// One watchdog pass: when the timer runs unpaused past its deadline and
  /// the player is not halted, the script-timeout interrupt is requested.
  /// The watchdog thread runs it every period; tests call it directly.
  void runWatchdogPass();
  /// The clock of the script timer (default: the monotonic clock).
  using TimerClock = int32_t (*)(void* context);
  void setTimerClock(TimerClock clock, void* context);
  /// Test hook run by the watchdog thread outside every lock, before each
  /// pass (phase 0) and as it ends (phase 1). Process-wide; a core's
  /// watchdog takes the hook set when the core is made (null: none).
  using WatchdogProbe = void (*)(void* context, int phase);
  static void setWatchdogProbe(WatchdogProbe probe, void* context);
  /// The period of watchdogs started from now on (0: kWatchdogPeriodMs).
  /// Process-wide, for tests.
  static void setWatchdogPeriod(uint32_t ms);
  /// How long teardown waits for the watchdog (tests shorten it).
  void setWatchdogStopWait(uint32_t ms);

  // ---- error messages ----
  /// The message before substitution: "Error #" and the number; with a
  /// debugger attached also ": " and the text, the player's table first.
  std::string errorMessageTemplate(int32_t errorId) override;
  using VmCore::buildErrorMessage;
  /// The message of `errorId` with "%1" to "%8" replaced by `args` (null
  /// entries and missing ones write nothing) when a debugger is attached;
  /// without one the template alone.
  String* buildErrorMessage(int32_t errorId, String* const* args, int32_t argCount);
  /// Constructs `errorClass` with the message of `errorId` and the number,
  /// and throws it (a null class throws the message itself).
  [[noreturn]] void throwPlayerError(ClassClosure* errorClass, int32_t errorId, String* const* args = nullptr,
                                     int32_t argCount = 0);

  // ---- ABC blocks and symbol classes ----
  /// Loads a DoABC block (a 24-byte placeholder stands for a compiled
  /// block) into the movie's domain under the movie's code context; with
  /// `runEntry` its entry script waits for runQueuedScripts. Errors are
  /// reported, never thrown. A block of content a Loader loaded
  /// (`AbcOrigin::LoadedContent`) that fails to load is that content's
  /// failure alone: reported along its loader chain, it aborts nothing of
  /// the player's own content. May run script code.
  enum class AbcOrigin : uint8_t { PlayerContent, LoadedContent };
  void loadAbcBlock(const uint8_t* data, uint32_t length, ScriptMovie* movie, bool runEntry,
                    AbcOrigin origin = AbcOrigin::PlayerContent);
  /// Runs the entry scripts queued so far, in order; scripts queued while
  /// they run wait for the next call. Errors are reported per script.
  void runQueuedScripts();
  size_t queuedEntryScripts() const;
  /// Binds the class named `className` ("pkg.Name") to `character`, or with
  /// no character makes it the document class of the movie's root. True
  /// when bound; a failure is reported (a character kind that cannot carry
  /// a class, or a document class that is no Sprite, aborts the content).
  bool bindSymbolClass(ScriptMovie* movie, ScriptCharacter* character, const char* className);
  /// The movie's code context, made on first use.
  MovieScriptContext* movieScriptContext(ScriptMovie* movie);
  /// The class named `qualifiedName` ("pkg.Name", "pkg::Name" or "Name")
  /// defined in `env`'s domain chain; ReferenceError 1014 when none. May
  /// run script code (the defining script).
  ClassClosure* findClass(Toplevel* toplevel, DomainEnvironment* env, const char* qualifiedName);
  /// The definition named `name` ("pkg.Name", "pkg::Name", "Name" or a
  /// "Vector.<...>" type) in `env`'s domain chain: the property of the
  /// script that defines it (run now when it has not run); ReferenceError
  /// 1065 when none defines it. May run script code.
  ScriptValue definitionByName(Toplevel* toplevel, DomainEnvironment* env, const std::string& name);
  /// Whether definitionByName would find `name` in `env`'s domain chain
  /// (runs no script code).
  bool hasDefinitionByName(DomainEnvironment* env, const std::string& name);

  // ---- uncaught errors ----
  /// Reports an exception no script caught: offered to "uncaughtError"
  /// listeners, else written to the console (and so to the player's trace
  /// output). A VerifyError aborts the content. Never throws; a report
  /// while one runs and an uncatchable exception are dropped. May run
  /// script code.
  void handleUncaughtException(ThrownValue* exception, ScriptObject* target, Toplevel* toplevel, ScriptMovie* movie);
  /// The same with the movie unknown (the object's, once display objects
  /// know theirs).
  void handleUncaughtExceptionInContext(ThrownValue* exception, ScriptObject* object, Toplevel* toplevel) {
    handleUncaughtException(exception, object, toplevel, nullptr);
  }
  void addUncaughtErrorListener() { ++uncaughtErrorListenerCount_; }
  void removeUncaughtErrorListener() {
    if (uncaughtErrorListenerCount_ > 0) --uncaughtErrorListenerCount_;
  }
  int32_t uncaughtErrorListenerCount() const { return uncaughtErrorListenerCount_; }
  void setUncaughtErrorDispatch(UncaughtErrorDispatch* dispatch) { uncaughtDispatch_ = dispatch; }
  /// A line of diagnostic text to the console.
  void traceLine(const char* text);
  /// An uncaught error is being reported further up the stack.
  bool uncaughtReportPending() const { return uncaughtDepth_ > 0; }
  bool verifyErrorSeen() const { return verifyErrorSeen_; }
  bool scriptTerminated() const { return scriptTerminated_; }

  // ---- frame broadcasts and the execute-queued step ----
  /// The events code's dispatch (not owned; null: nothing is dispatched).
  void setEventDispatch(PlayerEventDispatch* dispatch) { eventDispatch_ = dispatch; }
  PlayerEventDispatch* eventDispatch() const { return eventDispatch_; }
  // Each broadcast takes a snapshot of its list, dispatches to every live
  // listener and reports what escapes one (then goes on). May run script code.
  void broadcastEnterFrame(BroadcastStage* stage);
  void broadcastFrameConstructed(BroadcastStage* stage);
  /// To the stage's FrameLabel objects whose label is the clip's current frame.
  void broadcastFrameLabelEvent(BroadcastStage* stage);
  void broadcastExitFrame(BroadcastStage* stage);
  /// A plain event of `type` to `object` alone (none for null).
  void broadcastStageEvent(ScriptObject* object, String* type);
  /// "resize" to the stage object; then, for content above SWF 11, "render".
  void broadcastResize(BroadcastStage* stage);
  /// "render" to the stage's registrations on stage whose context and one of
  /// the invalidating contexts may access each other; nothing when the stage
  /// was not invalidated. Not nested.
  void broadcastRenderEvent(BroadcastStage* stage);
  void broadcastFullScreenEvent(ScriptObject* stageObject, bool fullScreen, bool interactive);
  /// "activate" or "deactivate" to the player's list.
  void broadcastActivateEvent(bool activate);
  /// "throttle" (state, frame rate) to the player's list; a "resume" while
  /// not throttled is not delivered.
  void broadcastThrottleEvent(String* state, double frameRate);
  /// Both act only with a debugger or for code of a level that asks for it.
  void addAllCompleteListener(ScriptObject* object);
  void broadcastAllComplete(ScriptObject* content);
  /// The player's lists the events code fills.
  WeakListenerList& activateListeners(bool activate);
  WeakListenerList& throttleListeners();
  /// The stage object while a frame broadcast runs, else the previous one.
  ScriptObject* currentEventTarget() const;
  bool throttled() const;

  /// Queues a node for construction of its script object / for its frame
  /// scripts; the execute-queued step runs them in display-tree order.
  void enqueueConstruct(QueuedNode* node);
  void enqueueFrameScripts(QueuedNode* node);
  /// Drops every queued construction, frame script and entry script
  /// (content reset).
  void clearScriptQueues();
  /// Drops the queued constructions and frame scripts of the nodes of
  /// `top`'s subtree (`top` included) and the queued entry scripts of
  /// `movies`, those of a pass already running included: content a Loader
  /// unloads runs nothing it had queued. The rest keeps its order.
  void dropQueuedWorkOf(QueuedNode* top, const std::vector<ScriptMovie*>& movies);
  size_t queuedConstructions() const;
  size_t queuedFrameScripts() const;
  /// The execute-queued step: constructions, "frameConstructed" and
  /// "frameLabel", frame scripts, "exitFrame", loaded movies' completion.
  /// Nothing runs after an uncaught VerifyError. May run script code.
  void runFrameScripts();

  // ---- PlayerScriptHooks: the frame loop's calls ----
  void broadcastEnterFrame(Player& player) override;
  void runFrameScripts(Player& player) override;

  // ---- script timeout and stack overflow ----
  /// The player's script time limit (Player::scriptTimeLimit).
  int32_t scriptTimeLimit() const;
  /// The VM acts on an interrupt request: the first timeout of the core is
  /// the catchable ScriptTimeoutError 1502 and re-arms the timer; every
  /// later one, and a terminate request, the uncatchable 1503.
  [[noreturn]] void handleScriptTimeout(Toplevel* toplevel, int32_t kind);
  /// The stack passed its limit: StackOverflowError 1023, built in room
  /// below the limit; uncatchable from the fourth overflow without recovery.
  [[noreturn]] void onStackLimitExceeded(Toplevel* toplevel);
  /// Run at the end of every catch: the limit returns once the stack is back
  /// above it.
  void catchHook(int32_t kind) override;
  int32_t overflowCount() const { return overflowCount_; }
  uintptr_t stackLimitWord() const { return stackLimitWord_; }

  // ---- VmCore ----
  Toplevel* makeToplevel(LoadedAbc* abcEnv) override;
  int32_t embeddingApiVersion() override { return apiVersion_; }
  [[noreturn]] void interrupt(MethodEnv* env, int32_t reason) override;
  [[noreturn]] void stackOverflow(MethodEnv* env) override;
  BehaviorFlags* createBehaviorFlags(int32_t level) override;
  ExecutionManager* createExecutionManager() override;
  void setStackLimitFromCurrentThread() override;
  uintptr_t stackBase() const override { return stackBase_; }
  void setStackBase(uintptr_t base) override;

 private:
  struct BroadcastState;
  BroadcastState& broadcastState();
  bool mayBroadcast() const;
  bool allCompleteEnabled() const;
  template <class Dispatch>
  void dispatchGuarded(ScriptObject* target, Dispatch&& dispatch);
  void broadcastPlain(WeakListenerList& list, size_t typeIndex);
  void broadcastStageList(BroadcastStage* stage, WeakListenerList& list, size_t typeIndex);
  void constructQueuedNode(QueuedNode* node, std::vector<QueuedNode*>& completed, RcPointerList& completedHeld);

  void internConstantStrings();
  void attachConsole();
  void detachConsole();
  /// The constructor's work past the members.
  void build(Player* player, Aggregate* aggregate);
  /// What the destructor releases of the core's own (also a half-made core's).
  void releaseOwnParts();
  void initApiPool();
  void startWatchdog();
  void stopWatchdog();

  Player* player_;                  ///< Owns the core.
  bool debuggerEnabled_;
  bool closing_ = false;
  int32_t apiVersion_;
  int32_t startTime_ = 0;
  AbcPool* apiPool_ = nullptr;      ///< Collected; held by this root.
  ScriptObject* nativeApplication_ = nullptr;  ///< Collected; held by this root.
  ScriptObject* initialWindow_ = nullptr;      ///< Collected; held by this root.
  ScriptObject* identityObject_ = nullptr;     ///< Collected; held by this root.
  std::string applicationId_;
  std::string publisherId_;
  std::string applicationStorageName_;
  /// Owned; made on first use.
  struct ApplicationSecurityDeleter {
    void operator()(ApplicationSecurity* security) const;
  };
  std::unique_ptr<ApplicationSecurity, ApplicationSecurityDeleter> applicationSecurity_;
  /// The interned constant strings, inside the core so that its root keeps them.
  String* constantStrings_[576] = {};
  uintptr_t stackBase_ = 0;
  uintptr_t stackLimitWord_ = 0;
  int32_t timerScopeDepth_ = 0;
  /// The script timer, and the watchdog thread of a root player's core.
  /// Shared with that thread, which may outlive the core (see the .cpp).
  std::shared_ptr<WatchdogState> watchdog_;

  /// Collects console text into lines for the player's trace output.
  class ConsoleSink;
  ConsoleSink* consoleSink_ = nullptr;  ///< Owned.
  UncaughtErrorDispatch* uncaughtDispatch_ = nullptr;  ///< Not owned.
  PlayerEventDispatch* eventDispatch_ = nullptr;  ///< Not owned.
  struct BroadcastStateDeleter {
    void operator()(BroadcastState* state) const;
  };
  std::unique_ptr<BroadcastState, BroadcastStateDeleter> broadcasts_;  ///< Made on first use, in the core's GC.
  struct Avm1MovieList;
  struct Avm1MovieListDeleter {
    void operator()(Avm1MovieList* list) const;
  };
  std::unique_ptr<Avm1MovieList, Avm1MovieListDeleter> avm1Movies_;  ///< Made by the first AVM1Movie.
  std::unique_ptr<CoreService> extensionRegistry_;  ///< Owned; made by the extension registry on first use.
  std::unique_ptr<CoreService> externalInterface_;  ///< Owned; made by the external interface on first use.
  int32_t uncaughtErrorListenerCount_ = 0;
  int32_t uncaughtDepth_ = 0;
  bool containVerifyErrors_ = false;  ///< A loaded block's failure is being reported.
  bool verifyErrorSeen_ = false;
  bool scriptTerminated_ = false;
  std::atomic<bool> timedOutOnce_{false};  ///< Read by the debugger's timer state from any thread.
  int32_t overflowCount_ = 0;
  int32_t overflowNesting_ = 0;
  /// Entry scripts waiting to run (collected records, held by this root).
  struct QueuedEntryScript;
  void dropQueuedEntryScriptsOf(const std::vector<ScriptMovie*>& movies);
  QueuedEntryScript* queuedHead_ = nullptr;
  QueuedEntryScript* queuedTail_ = nullptr;
};

}  // namespace qz
