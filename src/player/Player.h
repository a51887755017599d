#pragma once
// The Player: one per played content (the root content and each worker).
// It is a root of its collector, attached to the process-wide PlayerGlobals,
// and is driven one tick at a time by its host (doPlay). Abstract: the
// platform player supplies the clock's host timer and the deleting
// destructor. Services of other subsystems reach the tick through the
// narrow interfaces of PlayerHooks.h.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory/base/PlayerAsync.h"
#include "memory/base/PlayerString.h"
#include "memory/base/ScreenRecord.h"  // SRECT
#include "memory/gc/GC.h"
#include "memory/heap/Locks.h"
#include "player/PlayerDebuggerLink.h"
#include "player/PlayerDrag.h"
#include "player/PlayerHooks.h"
#include "player/SoundTransformRecord.h"
#include "player/platform/SecurityLog.h"
#include "vm/isolate/AtomicRefCounted.h"

namespace qz {

class Aggregate;
enum class ExitRequest;
class PlayerGlobals;
class PlayerAsyncMessage;
class PlayerPlatformOperations;
class PlatformFactory;
class IntegerNameCache;
class WeakCallbackList;
class PlayerGcListener;
class GradientRampCache;
class GradientRampBuilder;
class PlayerMessagePump;
class PlayerDebuggerLink;
class PlayerVmCore;
class PlayerTimerList;
class ScratchSurface;
class ScratchSurfaceFactory;
class ScratchSurfaceSlot;
class PlayerSettingsStore;
class PlayerSettingsUi;
class SecurityContext;
class SecurityContextRegistry;
struct AppUrlFolders;
class PlayerNetworkChecks;
class UrlRecord;
struct PlayerUrlRequests;
struct QueuedUrlAction;
class ScriptObject;
class TelemetrySession;
class String;
class Toplevel;
class AssetCache;
class NativeDragState;
class CursorService;
class BackgroundWorker;
class SwfContent;
namespace legacy {
class LegacyRuntime;
class LegacyObject;
struct LegacyString;
class LegacyClipHost;
}
enum class ScriptStringId : uint8_t;
namespace menus {
class MenuPresenter;
}

/// Eight recent samples of one frame-loop time and their running sum.
/// `index` 8 means empty: the first sample fills every slot.
struct FrameTimeWindow {
  static constexpr uint32_t kCap = 30000;  ///< Larger samples are outliers and dropped.
  int32_t sum = 0;
  int32_t index = 8;
  int32_t samples[8] = {};

  /// Adds `v`, unless `cap` is non-zero and v (as unsigned) exceeds it.
  void add(int32_t v, uint32_t cap = kCap);
  int32_t mean() const { return sum >> 3; }
};

/// The latency ring of the audio-paced timeline and its correction.
struct SoundLatencyRing {
  int32_t values[5] = {};
  int32_t index = 0;

  /// Records `late` (tick time minus due time) and answers the frames to
  /// add for a stream of `samplesPerFrame` at `rateCode`, with the movie's
  /// frame interval in ms. Clears the ring when the spread is out of range.
  int32_t correct(int32_t late, uint32_t samplesPerFrame, int rateCode, double frameInterval);
};

/// Player quality values.
enum class Quality : int32_t { Low = 0, Medium = 1, High = 2, X8 = 3, X16 = 4 };

class Player : public CollectorRoot, public PlayerAsyncHost, public PlayerStringHost {
 public:
  /// Attaches to `globals` (the first attach initialises it) and builds the
  /// player's members. `rootPlayer` null makes a root player. Call inside
  /// the host entry sequence with `gc` entered (PlayerHost::createPlayer).
  Player(PlayerGlobals* globals, GC* gc, Player* rootPlayer);
  /// Runs `close` when the player was not closed; detaches from the globals.
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  /// Destroys a player made by PlayerHost::createPlayer: its deleting
  /// destructor, then the collector when the globals own the players'
  /// collectors. Player's thread, outside any tick of this player.
  static void destroy(Player* player);

  // ---- Virtual operations the platform player answers ----------------------------------------
  /// The player's clock in ms (the monotonic clock below 2^31).
  virtual int32_t currentTime();
  /// The same clock unwrapped: each reading of currentTime steps it by what
  /// the 32-bit clock moved (modulo 2^31, so a wrap below 2^31 or at 2^32
  /// moves it on), so it keeps rising past 24.8 days. Frame pacing, timers,
  /// getTimer and sound sync read it. Any thread.
  int64_t clockMillis();
  /// Base close sequence; a platform close runs it inside the host entry sequence.
  virtual void close();
  /// Deleting destructor (frees the player's FixedMalloc memory).
  virtual void deleteSelf() = 0;
  /// Host play timer with the period in ms; answers whether one runs.
  virtual bool startHostPlayTimer(int32_t periodMs) = 0;
  virtual void stopHostPlayTimer() = 0;
  /// First gate of the tick body: the application is active.
  virtual bool platformActive() { return true; }
  /// The application may keep running in the background.
  virtual bool mayRunInBackground() { return true; }
  /// Text can be shaped with device advances at each size (non-linear font
  /// scaling). The device player cannot.
  virtual bool supportsNonLinearFontScaling() { return false; }
  /// The platform's per-frame hook. May run script code.
  virtual void onFrameProcessed() {}
  /// The statistics report (kind 2: periodic).
  virtual void reportStatistics(int kind);
  /// Asks the host to call serviceAsyncMessages(budgetMs) on the player's
  /// thread soon. Any thread.
  virtual void requestAsyncService(int32_t budgetMs) { (void)budgetMs; }
  /// What the soft keyboard just raised must leave in view: the object's
  /// bounds and its caret or area of interest on the stage. A device host
  /// pans to keep them clear; the base keeps nothing.
  virtual void setSoftKeyboardArea(const SRECT& bounds, const SRECT& caret) { (void)bounds, (void)caret; }

  /// One line of the player's trace output (no line end). The base writes
  /// it to standard error.
  virtual void traceOutput(const char* line);
  /// One trace line of the older script layer's services: to traceOutput
  /// while error reporting or trace output is switched on in the
  /// configuration, and to the telemetry session as ".trace" whatever they
  /// say. Player thread.
  void trace(const char* text);
  /// trace() of a text formatted with printf's rules. A text longer than
  /// the usual 2047 bytes is formatted whole, never cut or overrun.
  void traceFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// The platform's localized text `id` with its placeholders filled from
  /// `args` (empty where the platform has no text).
  std::string localizedText(int32_t id, const std::vector<std::string>& args = {});
  /// A console notice of the security and policy code: kind 0 information,
  /// 2 warning, 3 error, `id` its localized text. Goes to the trace output
  /// (warnings and errors, while error reporting is on) and to
  /// "policyfiles.txt" in the log folder when asked; the player's first
  /// line there starts the file afresh unless PolicyFileLogAppend is on.
  /// Answers the line (empty: nothing was written).
  std::string logSecurityMessage(int32_t kind, int32_t id, PolicyLog toPolicyLog,
                                 const std::vector<std::string>& args = {});

  /// Work the message pump runs for a halted player: the screen update,
  /// the deferred calls, then the suspended state is switched off. May run
  /// script code.
  virtual void runPumpWork(int32_t force);

  // ---- PlayerAsyncHost ---------------------------------------------------------------------
  bool isClosing() const override { return closed_; }
  bool isContentAborted() const override { return contentAborted_; }
  int32_t modalPauseDepth() const override { return modalPauseDepth_; }
  int32_t frameHoldCount() const override { return closed_ ? 0 : holdCount_; }
  int32_t effectiveSwfVersion() const override { return closed_ ? 0 : swfVersion_; }
  int32_t asyncClockMillis() override { return currentTime(); }
  void flushAsyncMessages() override;

  // ---- Posted messages ---------------------------------------------------------------------
  /// Appends `message` for `target` to the list of `player` (null: the
  /// target's own player) and wakes that player when the list was empty
  /// and the target is still registered. A cancelled target, or one of no
  /// player, destroys the message at once. Any thread.
  static void postAsyncMessage(PlayerAsyncObject* target, PlayerAsyncMessage* message, Player* player = nullptr);
  /// The host's call after requestAsyncService: drains unless a tick of
  /// this player is in progress. Player's thread.
  void serviceAsyncMessages(int32_t budgetMs);
  /// Messages queued now. Any thread.
  int queuedMessages();

  // ---- Lifecycle ---------------------------------------------------------------------------
  /// True when a host entry must shut the player down instead of working.
  bool shouldShutDown() const;
  /// Sets `shutDown` and destroys the player inside the entry pattern.
  void shutDownInVm();
  /// Asks every later host entry to shut the player down. Any thread.
  void requestQuit() { quitRequested_.store(true, std::memory_order_release); }

  // ---- Frame loop --------------------------------------------------------------------------
  /// One tick. `frameCheck` 1: frames are due by the clock; 0: one is due
  /// at once. May run script code; an exception of a step leaves the
  /// player consistent and passes to the caller.
  void doPlay(int frameCheck = 1);
  bool beginFrameTiming();
  bool processNetworkAndTimers(int frameCheck);
  int processFrame();
  void updateScreen();
  /// Renders every stage (each one's display context paints and presents
  /// its dirty areas). May run script code.
  void renderStages();
  /// The end-of-frame step: the automatic quality, then the ageing of the
  /// root content's method-closure keep-alive list.
  void adaptQualityAfterFrame();
  void adaptQualityToFrameTime();
  void adaptRenderRate();
  void advanceFrameClock();
  /// Once per content, when the root movie's first frame can play.
  void startFrameClock();
  bool startHostTimer();
  void stopHostTimer();
  void purgeCachesIfRequested();
  void dispatchSoundCompletions();
  void runTickListeners();
  /// Milliseconds per frame of the root movie (0 without one).
  double frameInterval() const;
  /// Runs posted messages for at most `budgetMs`.
  void drainAsyncMessages(int32_t budgetMs);
  /// Whether content was aborted; false while a timer pass runs. The first
  /// time it answers true it sends the host "KJCommand:quit" and resets the
  /// content (once per player); while an uncaught error is being reported
  /// it answers the flag alone. May run script code.
  bool checkContentAborted();

  // ---- What the subsystems attach ----------------------------------------------------------
  void setTickService(TickService slot, PlayerTickService* service);
  /// What runs the queued actions that load into levels and clips (null: they wait).
  void setUrlActionRunner(PlayerUrlActionRunner* runner) { urlActionRunner_ = runner; }
  PlayerUrlActionRunner* urlActionRunner() const { return urlActionRunner_; }
  /// The service in `slot`, or null (always null once the player closed).
  PlayerTickService* tickService(TickService slot) const {
    return slot < TickService::Count ? tickServices_[static_cast<int>(slot)] : nullptr;
  }
  void addTickListener(PlayerTickListener* listener);
  void removeTickListener(PlayerTickListener* listener);
  /// Tells every tick listener that variables holding "clicktag" arrived.
  void notifyClickTag(const std::string& text);
  /// URL-encoded variables of the older layer (loaded variables, a query)
  /// set as string members of `object`: decoded by the rules of SWF
  /// `version`, from the system code page where the content writes in it.
  void decodeUrlVariables(legacy::LegacyObject* object, const std::string& text, bool useCodepage, int32_t version,
                          bool detectCodepage, bool decodeUtf8, bool stopAtHash);
  /// Loaded movies in load order; the first is the root movie.
  void addMovie(PlayerMovie* movie);
  void removeMovie(PlayerMovie* movie);
  const std::vector<PlayerMovie*>& movies() const { return movies_; }
  /// Unloads every movie after the root, in load order; the root goes too
  /// when the player is closed or quitting or its content aborted, else it
  /// stays as level 0 with the stages' content cleared by the reset.
  void unloadAllMovies();
  /// Mouse.show and Mouse.hide: the platform shows or hides its pointer;
  /// answers whether it was visible before.
  bool setMouseVisible(bool visible);
  bool mouseVisible() const { return !cursorHidden_; }
  /// The pointer's shape script chose (Mouse.cursor): 0 auto, 1 arrow, 2
  /// button, 3 hand, 4 ibeam; stored as given, the platform is told.
  int32_t currentCursor() const { return currentCursor_; }
  void setCurrentCursor(int32_t cursor);
  /// The platform has a pointer whose shape script may choose.
  bool supportsCursor();
  /// The Mouse class's service, made by the platform factory on first use
  /// (never null).
  CursorService& cursorService();
  /// The part of the stage full screen shows (view pixels, unset: xmin at kUnset).
  struct SourceRect {
    static constexpr int32_t kUnset = 0x7FFFFFF;
    int32_t xmin = kUnset, xmax = 0, ymin = 0, ymax = 0;
    bool isSet() const { return xmin != kUnset; }
  };
  const SourceRect& fullScreenSourceRect() const { return fullScreenSourceRect_; }
  /// Stores the rectangle, a side of 2880 pixels or more cut to 2880 from
  /// its near corner, and hands it to the platform; a change reaches the
  /// stages, which re-lay themselves out when full screen.
  void setFullScreenSourceRect(const SourceRect& rect);
  /// Gives the legacy object of `movie` (a level's root clip) its
  /// "$version" member, the player's version text. The legacy layer calls
  /// it as it makes a level's object, so every new root movie has one.
  void applyVersionString(SwfContent* movie);
  /// Stages; the first is the main stage.
  void addStage(PlayerStageHooks* stage);
  void removeStage(PlayerStageHooks* stage);
  const std::vector<PlayerStageHooks*>& stages() const { return stages_; }
  void setScriptHooks(PlayerScriptHooks* hooks) { scriptHooks_ = hooks; }
  void setTimerHooks(PlayerTimerHooks* hooks) { timerHooks_ = hooks; }
  void setAudioHooks(PlayerAudioHooks* hooks) { audioHooks_ = hooks; }
  /// The audio-activity count: sounds of this player playing now (0
  /// without a sound layer). The host's "audio" background mode reads it.
  int32_t audioActivityCount() const;
  /// Stops the sounds timeline `movie` started and those of script of
  /// `context` (content unloads and stops).
  void stopSoundsOfOwner(const void* movie, const SecurityContext* context);
  /// The sound output drops what content of `context` plays (that content
  /// is stopped): its channels stop and none completes later.
  void dropAudioContext(const SecurityContext* context);

  // ---- State other Parts set ---------------------------------------------------------------
  void setPlaying(bool playing) { playing_ = playing; }
  void setPaused(bool paused) { paused_ = paused; }
  /// Stores the flag; aborting a worker player also asks its isolate to
  /// terminate. Clearing restarts nothing.
  void setContentAborted(bool aborted);
  void abortContent() { setContentAborted(true); }
  void setHoldCount(int32_t count) { holdCount_ = count; }
  void setScriptCallDepth(int32_t depth) { scriptCallDepth_ = depth; }
  /// The recursion limit, as the content's script-limits record gives it.
  void setMaxScriptCallDepth(uint16_t depth);
  void requestPurge() { purgeAtPause_ = true; }
  bool purgeRequested() const { return purgeAtPause_; }
  void setInBackground(bool on) { inBackground_ = on; }
  void setInStreamDecode(bool on) { inStreamDecode_ = on; }
  /// The suspended state of a player halted by the debugger: suspending
  /// pauses the script timer, resuming resumes it (the halted time does
  /// not count). Any thread.
  void setSuspended(bool on);
  bool isSuspended() const { return suspended_.load(std::memory_order_acquire); }
  /// The message pump; null once closed.
  PlayerMessagePump* messagePump() const { return messagePump_.get(); }
  /// The remote debugger's link; null until a movie enables debugging.
  PlayerDebuggerLink* debuggerLink() const { return debuggerLink_.get(); }
  /// A movie's EnableDebugger2 record (`usesActionScript3`: the movie's
  /// kind): the first record decides the debugger's mode and later ones of
  /// the other kind are ignored. Makes the link through the installed
  /// factory when debugging is allowed. False when the record is ignored.
  bool enableDebugger(const std::string& password, bool usesActionScript3, const std::string& movieUrl = {});
  /// The debugger's kind of movie: 2 undecided, 1 ActionScript 3, 0 older.
  int8_t debuggerMode() const { return debuggerMode_; }
  /// The URL of the movie that enabled debugging.
  const std::string& debuggedMovieUrl() const { return debuggedMovieUrl_; }
  void setAutoQuality(bool on) { autoQuality_ = on; }
  void setQuality(Quality q) { quality_ = static_cast<int32_t>(q); }
  void setMinContentVersion(int32_t v) { minContentVersion_ = v; }
  void setSwfVersion(int32_t v) { swfVersion_ = v; }

  // ---- Interval timers ----
  /// The player's timer list (the default timer hooks of the frame loop).
  PlayerTimerList& intervalTimers() { return *intervalTimers_; }
  /// Timers no faster than a display tick (the LimitFramerate setting; on by default).
  bool limitFramerate() const { return limitFramerate_; }
  void setLimitFramerate(bool on) { limitFramerate_ = on; }
  void setTimersRunning(bool on) { timersRunning_ = on; }
  bool timersRunning() const { return timersRunning_; }

  // ---- Activation, memory notices and holds ----
  /// The host's activation notice: "activate"/"deactivate" to script. Takes
  /// the host entry sequence itself; nothing without a main stage or while
  /// closing; a pending shutdown shuts the player down instead. May run
  /// script code.
  virtual void setActive(bool active);
  bool isActive() const { return active_; }
  /// The collector's notice: 0 memory low (render caches evicted, the
  /// caches purged at the next pause), 3 out of memory (content aborted,
  /// isolates stopped). Nothing while closing.
  virtual void onMemoryStatus(int32_t status);
  void stopAfterOutOfMemory();
  /// Asks every isolate of the player's aggregate to stop (its shutdown).
  virtual void stopAllIsolates();
  /// Nestable hold around modal work: the host play timer stops and script
  /// time stops counting until the last release.
  void hold();
  void release();
  /// Nestable pause around the player's platform dialogs (file browsing,
  /// permission prompts): while it is held no frame is processed and no
  /// socket of the player is polled. Leaving never goes below 0.
  void enterModalPause() { ++modalPauseDepth_; }
  void leaveModalPause() {
    if (modalPauseDepth_ > 0) --modalPauseDepth_;
  }
  /// Media holds cap the frame rate at 20; interaction holds keep the
  /// player unthrottled. Both are counted and never go below 0.
  void setMediaHold(bool on);
  void setInteractionHold(bool on);
  int32_t mediaHolds() const { return mediaHolds_; }
  int32_t interactionHolds() const { return interactionHolds_; }
  int32_t cappedFrameRate() const { return cappedFrameRate_; }
  /// The holds' throttle (4 frames a second on a 250 ms timer), only while
  /// no hold is held; nothing for a root frame rate of 250 or more.
  void setThrottled(bool on);
  bool isHoldThrottled() const { return holdThrottled_; }
  /// The script time limit in ms: the stored one, else the platform's
  /// default (at most 60 s); ScriptStuckTimeout overrides either.
  int32_t scriptTimeLimit();
  /// From the content's script-limits record: capped at 60 s; 0 or less
  /// restores the default.
  void setScriptTimeLimit(int32_t ms);
  void setScriptTimeLimitUncapped(int32_t ms);
  /// Busy-waits a random time below the event jitter before a handler runs.
  void applyEventJitter();
  int32_t eventJitter();
  int32_t timerJitter();
  void adjustNesting(bool leaving);
  int32_t nestingCount() const { return nestingCount_; }

  // ---- Content reset and the frame timer ----
  /// Tears the content down: timers, queued scripts, the frame and render
  /// state, the stages' content and the loaded movies. Twice in a row is
  /// the same as once. May run script code (the stages' teardown).
  void resetContent(bool resetSecurityRegistry);
  bool isResetting() const { return resetting_; }
  bool quitSent() const { return quitSent_; }
  /// The frame timer at `intervalMs` (below 2: 1 ms); true when one runs.
  bool startTimer(int32_t intervalMs);
  int32_t timerInterval() const { return timerInterval_; }
  /// Ends the frame timing of the content (a requested purge runs first).
  void clearFrameRenderState();
  /// Stops every sound channel of the player in the shared mixer.
  void stopSoundsOfPlayer();

  // ---- Pause, resume and throttle ----
  /// "pause" to script, a requested purge, the host timer stopped, the log
  /// line; then paused. A second pause sends the events again.
  void pause();
  /// Only when paused: the frame timer again, the log line, "resume" with
  /// the root movie's frame rate.
  void resume();
  /// Only when not throttled: "throttle" at 4 frames a second and a 250 ms timer.
  void throttle();
  /// Only when throttled: the frame interval's timer and "resume".
  void unthrottle();
  bool isPaused() const { return paused_; }
  bool isThrottled() const { return throttled_; }
  /// A host command ("KJCommand:...") to the platform's handler.
  void sendHostCommand(const std::string& command, const std::string& argument);
  /// The last path component of the root movie's URL ("Unknown" without one).
  std::string contentFileName() const;
  /// A line of the runtime's message log; the base hands it to the platform log.
  virtual void logMessage(int32_t category, const std::string& line);
  /// Pauses or resumes every NetStream (through the streams' tick service)
  /// and video object.
  virtual void setAllNetStreamsPaused(bool paused);
  /// Releases what the renderers keep for the stages (memory pressure).
  void purgeRenderResources();
  /// Outlines the redrawn regions of every stage in `color` (made opaque);
  /// switching it off repaints the stages whole so the outlines go.
  void showRedrawRegions(bool on, uint32_t color);
  bool showsRedrawRegions() const { return showRedrawRegions_; }

  // ---- Drags ----
  /// The display side's answers for dragged nodes (null: drags do nothing).
  void setDragNodeService(DragNodeService* service) { dragNodes_ = service; }
  /// What makes the scratch surface (a main stage's display context; null:
  /// none). A change frees the kept surface through the old maker, which
  /// must outlive the player or be unset first.
  void setScratchSurfaceFactory(ScratchSurfaceFactory* factory);
  ScratchSurfaceFactory* scratchSurfaceFactory() const { return scratchSurfaceFactory_; }
  /// The one scratch surface, at least as large as `rect` (pixels), for
  /// `renderer` in `format`; null while it is lent or when none can be made.
  /// A kept one is reused with its pixels cleared.
  ScratchSurface* acquireScratchSurface(const void* renderer, const SRECT& rect, int32_t format);
  /// Ends the lending; the surface is kept for the next acquire.
  void releaseScratchSurface();
  /// The mouse's position in device twips, as the pointer input last gave it.
  void setMousePosition(DragPoint p) { mousePosition_ = p; }
  DragPoint mousePosition() const { return mousePosition_; }
  /// Makes `node` (a display node; null does nothing) the mouse's drag target,
  /// replacing any other. With `bounded`, the edges in pixels (either order
  /// per axis) constrain its translation.
  void startDrag(void* node, bool lockCenter, bool bounded, double left, double top, double right, double bottom);
  /// One last drop-target update, then no drag.
  void stopDrag();
  /// The dragged node's drop target from the pointer. Nothing while paused.
  void updateDropTarget();
  /// One pointer move of the drag: moves the node, constrained; `pointer`
  /// is moved along when the constraint held the node back. Nothing while
  /// paused; a node whose parent left the stage ends the drag.
  void updateDrag(DragPoint* pointer);
  /// The same for a node with a 3D transform, in the node's plane.
  void update3DDrag(DragPoint* pointer, void* node, bool lockCenter);
  /// The current drag (node null when none).
  const DragRecord& dragState() const { return drag_; }
  /// A drag by touch point `touchId` (a known one; `node` not null).
  void startTouchDrag(int32_t touchId, void* node, bool lockCenter, bool bounded, double left, double top,
                      double right, double bottom);
  void stopTouchDrag(int32_t touchId);
  /// One move of touch point `touchId`; false when it drags nothing.
  bool updateTouchDrag(int32_t touchId, DragPoint position);
  /// The node touch point `touchId` drags, or null.
  void* touchDragNode(int32_t touchId) const;

  /// The player-wide sound transform (SoundMixer's and SimpleButton's),
  /// applied to every sound of the player.
  const SoundTransformRecord& globalSoundTransform() const { return globalSoundTransform_; }
  void setGlobalSoundTransform(const SoundTransformRecord& r) { globalSoundTransform_ = r; }
  /// The sound buffer time in ms (SoundMixer.bufferTime).
  int32_t soundBufferTime() const { return soundBufferTime_; }
  void setSoundBufferTime(int32_t ms) { soundBufferTime_ = ms; }

  // ---- Lifecycle notices from the host ----
  enum PlayerEvent : int32_t {
    kEventAlwaysThrottle = 3,
    kEventNoAlwaysThrottle = 4,
    kEventBackground = 5,
    kEventForeground = 6,
    kEventOffScreen = 7,
    kEventOnScreen = 8,
    kEventForcedPause = 10,
    kEventForcedResume = 11,
    kEventPause = 12,
    kEventResume = 13,
  };
  /// 3 and 4 set and clear the always-throttle flag (3 throttles a player
  /// that is off screen); 5 to 13 go to the lifecycle listener, except a
  /// resume (13) without data, which resumes a paused player whatever its
  /// lifecycle bits. Other events are ignored.
  void onPlayerEvent(int32_t event, bool withData = true);
  /// playerFlags bits: any of them also stops rendering.
  static constexpr uint32_t kFlagOffScreen = 1;
  static constexpr uint32_t kFlagInBackground = 2;
  static constexpr uint32_t kFlagForcePaused = 4;
  uint32_t playerFlags() const { return playerFlags_; }
  void setPlayerFlag(uint32_t bit, bool on) { playerFlags_ = on ? (playerFlags_ | bit) : (playerFlags_ & ~bit); }
  /// What keeps an off-screen player running: its two activity counts, the
  /// keep-alive flag; and whether it always throttles off screen.
  int32_t activityCount(int which) const { return activityCounts_[which & 1]; }
  void setActivityCount(int which, int32_t count) { activityCounts_[which & 1] = count; }
  bool keepAlive() const { return keepAlive_; }
  void setKeepAlive(bool on) { keepAlive_ = on; }
  bool alwaysThrottle() const { return alwaysThrottle_; }
  void setAlwaysThrottle(bool on) { alwaysThrottle_ = on; }

  /// What hears the application leave the foreground and come back (the
  /// host's events 7 and 8). A listener removes itself before it goes.
  class HostEventListener {
   public:
    virtual void deactivate() = 0;
    virtual void activate() = 0;

   protected:
    ~HostEventListener() = default;
  };
  static constexpr int32_t kHostEventDeactivated = 7, kHostEventActivated = 8;
  /// Registered once however often added; heard in the order added.
  void addHostEventListener(HostEventListener* listener);
  void removeHostEventListener(HostEventListener* listener);
  /// 7 tells every listener deactivate, 8 activate, others nothing. A
  /// listener added or removed meanwhile is heard from the next event on.
  void handleHostEvent(int32_t type);
  /// The application is in the foreground (set when the player is made).
  bool inForeground() const { return foreground_; }
  void setForeground(bool on) { foreground_ = on; }

  // ---- Platform ----
  /// The platform player's answers (owned): those of a player without a
  /// window system until the platform player sets its own.
  PlayerPlatformOperations& platform() { return *platform_; }
  /// Takes `platform` (null: the answers of no platform); the previous goes.
  void setPlatform(std::unique_ptr<PlayerPlatformOperations> platform);
  /// The platform factory (owned): the base answers until the platform
  /// player or a worker's start sets its own. A toplevel may carry another.
  PlatformFactory& platformFactory() { return *platformFactory_; }
  /// Takes `factory` (null: the base one); the previous one is deleted.
  void setPlatformFactory(std::unique_ptr<PlatformFactory> factory);

  // ---- Script strings ----
  // PlayerStringHost: the player's collector and empty string. The
  // player's names are the legacy layer's (legacy::LegacyNames, one table
  // per player): a player string interns as itself.
  GC* playerStringGC() const override { return gc_; }
  PlayerString* emptyPlayerString() const override { return emptyString_; }
  PlayerString* internLegacyName(PlayerString* name) override { return name; }
  /// A new script string from C text: UTF-8 for content of SWF 6 and later,
  /// code-page text before (the root content's version). Null without a collector.
  PlayerString* scriptStringFromCString(const char* text);
  /// A pre-made name of the legacy layer's table (made on first use, kept
  /// for the player's life); null once the player closed. May allocate.
  legacy::LegacyString* scriptString(ScriptStringId id);
  /// Names of the legacy layer's table: of a number (the legacy number
  /// text, 15 significant digits), of C text read by `swfVersion`'s rule
  /// (code-page text before SWF 6; "" gives the empty name), of a VM
  /// string. Null once the player closed. May allocate.
  legacy::LegacyString* nameOfNumber(double value);
  legacy::LegacyString* nameOfCString(const char* text, int32_t swfVersion);
  legacy::LegacyString* nameOfString(String* s);
  /// The interned legacy name (a name value of the legacy layer's table) a
  /// legacy value stands for as a member name: a name is itself; numbers,
  /// strings, null and the booleans their text; undefined "undefined" from
  /// SWF 7 and the empty name before; an object its string conversion
  /// (which may run its toString). `displayNameOfValue` is the same
  /// conversion, the one text shows. Undefined without a legacy layer.
  uint64_t nameOfValue(uint64_t value);
  uint64_t displayNameOfValue(uint64_t value);
  /// Before every sweep: name-table entries and integer names whose strings
  /// died are dropped, and the weak callbacks of dead objects run.
  void pruneDeadEntries();

  // ---- Small services ----
  /// "LOW", "MEDIUM", "HIGH" ("BEST" with the best-quality flag), "8X8",
  /// "16X16"; null for another quality.
  const char* qualityName() const;
  void setBestQuality(bool on) { bestQuality_ = on; }
  /// The pointer dispatch's object, held weakly (null once it died).
  ScriptObject* pointerTarget() const;
  void setPointerTarget(ScriptObject* object);
  /// The native drag state, made by the platform factory on first use and
  /// kept; null while the player closes or its content was aborted, or when
  /// the platform has none.
  NativeDragState* platformObjectForStage();
  /// IllegalOperationError 3731 in `toplevel` (null: the running code's);
  /// returns only when no toplevel is at hand.
  void throwFeatureNotAvailable(Toplevel* toplevel = nullptr);
  /// Content `movie` goes away: its interval timers are cancelled and every
  /// stage forgets what it kept of it. Player's thread.
  void forgetContent(const void* movie);
  /// Code of `context` is stopped (its content unloaded and stopped): the
  /// timers its scripts made (Timer, setInterval, setTimeout) are cancelled
  /// and let go of what they held. Player's thread.
  void stopScriptContext(const SecurityContext* context);
  /// The platform objects that content of `context` made stop and let go
  /// (they registered with addContextObject). Player's thread.
  void stopPlatformObjects(const SecurityContext* context);
  void addContextObject(PlayerContextObject* object);
  void removeContextObject(PlayerContextObject* object);
  /// The player runs its work on its own thread only.
  static bool isOnHelperThread() { return false; }
  /// Stages may be rendered by the render workers.
  static bool parallelRenderingEnabled() { return true; }
  /// Whether content may use the local shared objects of other domains:
  /// trusted content and local content with network access may; otherwise
  /// the administrator's ThirdPartyStorage decides (1 allows, 2 asks the
  /// platform), else the player setting "allowThirdPartyLSOAccess" allows or
  /// the platform decides.
  bool allowsForeignSharedObjects();
  /// The peer-to-peer permission of content at `url` (a host page or movie
  /// URL): `refused` is set when the user's setting
  /// "denyPeerAssistedNetworking" is on. Bit 0 of the answer means it is
  /// not final (a prompt is pending); no prompt exists here, so every answer
  /// is final. `asking` tells that the content asks on its own behalf.
  int32_t peerToPeerPermission(const std::string& url, bool asking, bool* refused);
  /// The asset cache below the settings' cache folder, made on first use.
  AssetCache& assetCache();
  /// The player's background work thread, made and started on first use
  /// (again after an idle one ended itself). Jobs complete on the player's
  /// thread through its messages.
  BackgroundWorker* backgroundWorker();

  // ---- Telemetry ----
  /// The telemetry session (not owned; null: none, and every span, marker
  /// and metric of player/PlayerTelemetry.h does nothing). Set by the
  /// telemetry subsystem; cleared before the session goes.
  TelemetrySession* telemetry() const { return telemetry_; }
  void setTelemetry(TelemetrySession* session) { telemetry_ = session; }
  /// One line of frame statistics for the player-statistics category log.
  void logFrameStatistics();

  // ---- Settings ----
  /// The per-domain player settings (in memory; released by a content reset).
  PlayerSettingsStore& settingsStore() { return *settingsStore_; }
  /// The user-settings interface (fixed answers here); its held prompt goes at the close.
  PlayerSettingsUi& settingsUi() { return *settingsUi_; }

  // ---- Security contexts ----
  /// The player's contexts and domain records.
  SecurityContextRegistry& securityRegistry() { return *securityRegistry_; }
  /// The context of the content the player runs code for now, and the one
  /// that called it (the scopes of security/SecurityScopes.h set both).
  SecurityContext* currentSecurityContext() const { return currentSecurity_; }
  SecurityContext* callingSecurityContext() const { return callingSecurity_; }
  void setSecurityContexts(SecurityContext* current, SecurityContext* calling) {
    currentSecurity_ = current;
    callingSecurity_ = calling;
  }
  /// The root content's context (null before it registered).
  SecurityContext* rootSecurityContext() const;
  /// Where "app:" and "app-storage:" URLs point: the bundle folder and
  /// "Local Store" under the data root (the host sets them; empty until).
  void setApplicationFolders(std::string bundle, const std::string& dataRoot);
  const AppUrlFolders& applicationFolders() const { return *appFolders_; }
  /// The "file://" record of the file an "app:/" or "app-storage:/" record
  /// names (security/AppUrls.h); false when it names none.
  bool resolveAppUrl(const UrlRecord& url, UrlRecord* out) const;
  /// A URL as content of `context` means it: an "app:" path resolved by the
  /// VM core's application URLs, else the URL against the base of the
  /// content (its effective URL), or against the root content's URL when
  /// there is no context or the host asked for root-relative resolution.
  UrlRecord resolveUrl(const char* url, const SecurityContext* context) const;
  /// The host's choice to resolve every relative URL against the root
  /// content's URL.
  void setResolveUrlAgainstRoot(bool on) { resolveUrlAgainstRoot_ = on; }
  /// Whether the per-user settings may answer now: not once the content
  /// was aborted or the player closed.
  bool userSettingsAnswer() const { return !contentAborted_ && !closed_; }
  /// Whether content may keep an encrypted local store here: a data root to
  /// keep it under, and an API version above 14 (the store came with 15).
  bool isEncryptedStoreSupported() const;
  /// The host of the player's network requests and its cross-domain policy
  /// files (security/PlayerNetworkChecks.h); its manager is serviced once
  /// a frame.
  PlayerNetworkChecks& networkChecks() { return *networkChecks_; }
  /// Security.disableAVM1Loading as content set it (the configuration's
  /// DisableAVM1Loading, when given, overrides it).
  bool disableLegacyLoading() const { return disableLegacyLoading_; }
  void setDisableLegacyLoading(bool on) { disableLegacyLoading_ = on; }
  /// Whether `context` may do what otherwise waits for the user: content of
  /// the application sandbox or of a trusted domain, any content while a
  /// user input event is being handled, or any content when the
  /// OverrideUserInvokedActions setting is on.
  bool isLocalAccessTrusted(const SecurityContext* context) const;
  /// Nestable mark of a user input event being handled.
  void enterUserInput() { ++userInputDepth_; }
  void leaveUserInput() { if (userInputDepth_ > 0) --userInputDepth_; }
  bool inUserInput() const { return userInputDepth_ > 0; }
  /// System.useCodePage: external text that is not Unicode is decoded with
  /// the system code page.
  bool useCodePage() const { return useCodePage_; }
  void setUseCodePage(bool on) { useCodePage_ = on; }

  // ---- Page loads and send-only requests (PlayerNavigation.h) ----
  /// The content's allowNetworking mode: 0 all, 1 internal, 2 none.
  int32_t allowNetworkingMode() const { return allowNetworkingMode_; }
  void setAllowNetworkingMode(int32_t mode) { allowNetworkingMode_ = mode; }
  /// The embedding's allowScriptAccess mode: 0 unset, 1 "always", 2
  /// "never", 3 "sameDomain" (security/HostAccess.h).
  int32_t allowScriptAccessMode() const { return allowScriptAccessMode_; }
  void setAllowScriptAccessMode(int32_t mode) { allowScriptAccessMode_ = mode; }
  /// Whether content of `context` may script the host page (`scriptAccess`)
  /// or send it commands and navigate its windows; this device reports no
  /// host page.
  bool mayScriptHost(SecurityContext* context, bool scriptAccess);
  /// Whether content of `context` may navigate to `url` (index 1 where
  /// direct navigation is allowed).
  bool mayNavigateTo(const char* url, const SecurityContext* context, int32_t index) const;
  /// The host page's context: 1 (no host page information) on this device.
  int32_t hostPageSecurityContext(SecurityContext** out, bool scriptAccess);
  /// The embedding's full-screen permissions: full screen, and full screen
  /// with keyboard input (both on unless the host withholds them).
  void setFullScreenPermissions(bool fullScreen, bool interactive) {
    allowFullScreen_ = fullScreen;
    allowFullScreenInteractive_ = interactive;
  }
  /// Full screen of either kind is permitted.
  bool allowsFullScreen() const { return allowFullScreen_ || allowFullScreenInteractive_; }
  bool allowsFullScreenInteractive() const { return allowFullScreenInteractive_; }
  /// Keyboard input in full screen was withdrawn (the user declined it)
  /// until the next full-screen change clears it.
  bool fullScreenInteractiveWithdrawn() const { return fullScreenInteractiveWithdrawn_; }
  void setFullScreenInteractiveWithdrawn(bool withdrawn) { fullScreenInteractiveWithdrawn_ = withdrawn; }
  /// While set, script changes no stage's display state: every request,
  /// "normal" too, is refused with SecurityError 2152. Clear from
  /// construction; player's thread only.
  bool displayStateLocked() const { return displayStateLocked_; }
  void setDisplayStateLocked(bool locked) { displayStateLocked_ = locked; }
  /// 1 when content of `context` may contact `url` for an operation of
  /// `requestKind` (security/NavigationCheck.h), else the code of the
  /// refusal; refused without a context.
  int32_t checkNavigation(const std::string& url, SecurityContext* context, int32_t requestKind,
                          bool needsUserAction);
  /// 1 when a POST body of `contentType` needs the policy check before it
  /// goes to another domain (player/MultipartCheck.h), else 0.
  int32_t checkMultipartBody(const char* contentType, const uint8_t* body, size_t length) const;
  /// Appends a URL stream to the request list: its platform request starts
  /// in the next frame's request step, never inside the caller's script.
  void queueUrlRequest(PlayerAsyncObject* stream);
  /// The request step: every queued stream still registered and not
  /// cancelled opens; with `cancelOnly` the list is only emptied.
  void startQueuedUrlRequests(bool cancelOnly);
  /// Queues a page load for the platform; false (the action dropped) for a
  /// URL of 8192 characters or more, or a file URL while local file reads
  /// are off for its content. A load for the window of one already queued
  /// takes its place (SWF 9 and later content no Loader loaded).
  bool queueUrlAction(std::unique_ptr<QueuedUrlAction> action);
  /// Once a frame, after its scripts: the queued actions that name a
  /// display target (a level, or a clip's target path) go to the URL
  /// action runner, and "asfunction:" actions call their function, in
  /// queue order; with `cancelOnly`, or once the content stopped, they are
  /// dropped. Page loads for browser windows go to the host
  /// (navigateInHost), and sends to the networking layer.
  /// Actions queued meanwhile wait for the next frame. May run script code.
  void processQueuedUrlActions(bool cancelOnly);
  /// The browser step of a page load: dropped unless its content may go
  /// there, else handed to the platform's navigateHost.
  void navigateInHost(const QueuedUrlAction& action);
  /// The policy check of a page load or send that waited for one (by its
  /// ticket) answered: an allowed one is queued, a refused one dropped.
  void policyCheckAnswered(uint32_t ticket, bool allowed);
  /// An "asfunction:" action: calls the function its URL names on its target.
  void runAsfunction(const QueuedUrlAction& action);
  /// Whether `name` names a display target (a level or a target path) for
  /// `context`'s content rather than a browser window.
  bool namesDisplayTarget(const std::string& name, SecurityContext* context) const;
  /// The queued and waiting page loads and sends (made on first use).
  PlayerUrlRequests& urlRequests();
  /// While set, a sharing context never keeps the calling context.
  bool& securityOverride() { return securityOverride_; }
  /// While set, refused local content may be offered the settings page.
  bool& localSecurityDialogSwitch() { return localSecurityDialog_; }

  // ---- Support caches ----
  /// Interned names of small integers; the collector listener empties the
  /// slots whose strings died.
  IntegerNameCache& integerNames() { return *integerNames_; }
  /// Pairs of collected objects with an operation run when either dies.
  WeakCallbackList& weakCallbacks() { return *weakCallbacks_; }
  /// The collector listener that keeps the two in step with the collector
  /// (null for a player without a collector).
  PlayerGcListener* gcListener() const { return gcListener_.get(); }
  /// The gradient ramps, once the renderer has given its ramp builder
  /// (null before). Replacing the builder drops the ramps made so far.
  GradientRampCache* gradientRamps() const { return gradientRamps_.get(); }
  void setGradientRampBuilder(GradientRampBuilder* builder);

  // ---- The font manager ----
  /// The player's font manager, or null before text was first drawn.
  PlayerFontManager* fontManager() const;
  bool hasFontManager() const { return fontManager() != nullptr; }
  /// Keeps `made` unless the player has a manager already (checked under
  /// the player's font lock); returns the one the player keeps.
  PlayerFontManager* adoptFontManager(std::unique_ptr<PlayerFontManager> made);
  /// The shared objects' service, or null before the first shared object.
  PlayerSharedObjects* sharedObjects() const { return sharedObjects_.get(); }
  /// Takes `made` unless the player has one or has closed; answers the kept one.
  PlayerSharedObjects* adoptSharedObjects(std::unique_ptr<PlayerSharedObjects> made);
  /// Writes every shared object kept on the device, inside the host entry
  /// sequence, unless the heap is aborting or the content was aborted; an
  /// error escaping a write is swallowed. Called when content goes and when
  /// the player closes. May run script code.
  void flushSharedObjects();
  /// The player's two file-system instances, or null before the storage
  /// subsystem gave them (storage::PlayerFileSystems::of).
  PlayerFiles* files() const { return files_.get(); }
  /// Takes `made` unless the player has them already; answers the kept ones.
  PlayerFiles* adoptFiles(std::unique_ptr<PlayerFiles> made);
  /// The decode host of the player's bitmaps (image/PlayerBitmapHost.h
  /// makes it), or null before its first use. Player's thread.
  PlayerBitmapDecoding* bitmapDecoding() const { return bitmapDecoding_.get(); }
  /// Takes `made` unless the player has one; answers the kept one.
  PlayerBitmapDecoding* adoptBitmapDecoding(std::unique_ptr<PlayerBitmapDecoding> made) {
    if (!bitmapDecoding_) bitmapDecoding_ = std::move(made);
    return bitmapDecoding_.get();
  }
  /// The legacy (AS1/AS2) layer of this player, made on first use; null once closed.
  legacy::LegacyRuntime* legacyRuntime();
  /// What answers the legacy layer about the display list's clips (the
  /// display side sets it; null: none). Given to the layer now or when it is made.
  void setLegacyClipHost(legacy::LegacyClipHost* host);
  legacy::LegacyClipHost* legacyClipHost() const { return legacyClipHost_; }
  /// Broadcasts `method` to the listeners of `holder` (a legacy object):
  /// through its "broadcastMessage" when that is a native function, else to
  /// each object of its "_listeners" array. Targets whose clip went, and
  /// objects the current context may not use, are passed as null. True
  /// when a listener was called. May run script code.
  bool broadcastMessage(legacy::LegacyObject* holder, const char* method, const uint64_t* args, int32_t argc);
  /// Broadcasts `method` to the listener object a global path names
  /// ("Stage", "Selection", "a.b") in the "_global" of every security
  /// domain, each under its own context; true when any listener handled it.
  bool broadcastToGlobalListeners(const char* path, const char* method, const uint64_t* args, int32_t argc);

  // ---- Legacy members, variables and clip properties (player/legacy/LegacyPlayerAccess.cpp) ----
  // Values are legacy value words (player/legacy/LegacyValue.h); clips are
  // the timelines the display list gives the legacy layer. Each answers
  // false (or null) once the player closed. Player's thread; any of them
  // may run script (getters, "__resolve", conversions).
  /// A member read: caseless (getLegacyMember) or case-exact for roots of
  /// SWF 7 and later; flag 1 lets "__resolve" answer, flag 2 asks for the holder.
  bool getLegacyMember(legacy::LegacyObject* object, legacy::LegacyString* name, uint64_t* out, uint32_t flags = 0,
                       legacy::LegacyObject** holder = nullptr);
  bool getLegacyMemberExact(legacy::LegacyObject* object, legacy::LegacyString* name, uint64_t* out,
                            uint32_t flags = 0, legacy::LegacyObject** holder = nullptr);
  bool getLegacyMemberByCName(legacy::LegacyObject* object, const char* name, uint64_t* out, uint32_t flags = 0);
  bool getVariable(legacy::LegacyObject* start, uint64_t name, uint64_t* out, uint64_t* holder = nullptr,
                   uint32_t flags = 0);
  /// The variable's value as C text (the strict form calls no method of an object); false when not found.
  bool getVariableAsCString(legacy::LegacyObject* clip, const char* name, std::string* out);
  bool getVariableAsCStringStrict(legacy::LegacyObject* clip, const char* name, std::string* out);
  bool setVariable(SwfContent* movie, uint64_t name, uint64_t value);
  /// The text is read in the movie's version (code page below SWF 6).
  bool setVariableFromCString(SwfContent* movie, const char* name, const char* text);
  void scopeChain(SwfContent* movie, std::vector<legacy::LegacyObject*>* out);
  bool getClipProperty(SwfContent* movie, int32_t index, uint64_t* out);
  void setClipProperty(legacy::LegacyObject* clip, int32_t index, uint64_t value);
  /// 0 ("_x") ... 21 ("_ymouse"), case ignored at every version; -1 for other names.
  int32_t clipPropertyIndex(legacy::LegacyString* name);
  /// The quality a name names (case ignored): its level and flags, the
  /// stages laid out again; false for an unknown name, which changes nothing.
  bool setQualityByName(const char* name);
  legacy::LegacyObject* legacyToObject(uint64_t value);
  bool legacyToObjectValue(uint64_t value, uint64_t* out);
  /// Links the object to the global class of that name; runs no script.
  void linkToGlobalClassByCName(legacy::LegacyObject* object, const char* name, uint32_t flags);
  uint64_t callMethodByCName(uint64_t thisValue, const char* name, const uint64_t* args, int32_t argc);
  /// A call by name on the legacy value stack (legacy::LegacyRuntime::callMethodByName); false once closed.
  bool callMethodByName(legacy::LegacyObject* thisObject, SwfContent* targetClip, uint64_t name, int32_t argc,
                        bool construct = false, legacy::LegacyObject* function = nullptr, uint32_t lookupFlags = 0);
  /// Calls a function, then the end-of-call flush of the action queues.
  uint64_t callFunction(uint64_t function, uint64_t thisValue, const uint64_t* args, int32_t argc);
  SwfContent* frameFromText(const char* text, SwfContent* movie, int32_t* frame);
  int32_t splitVariablePath(const char* name);
  int32_t splitVariablePath(uint64_t name);
  /// The object a target path names from `start` (flag 1: ":" is an
  /// ordinary character; flag 2: clips only), null when none or out of reach.
  legacy::LegacyObject* objectFromTargetPath(legacy::LegacyObject* start, const char* path, uint32_t flags = 0);
  /// The clip a path names from `start` (null: the root clip), or null.
  SwfContent* clipFromTargetPath(SwfContent* start, const char* path);
  /// A clip's target path in slash ('/') or dot ('.') syntax; empty without one.
  std::string targetPathText(SwfContent* clip, char separator);
  /// The level number of a "_levelN" name (case by the content's rule), else -1.
  int32_t levelNumberOfName(const char* name);
  SwfContent* splitTargetAndName(const char* text, SwfContent* movie, std::string* name);
  /// The interned name of a UTF-16 text (the empty name for the empty text).
  legacy::LegacyString* internName(const std::u16string& text);
  /// Writes the changed variable of canonical path `name` into the text
  /// fields that show it now (not waiting for the frame). May run script.
  void flushBoundVariable(const char* name);
  /// The linear flag of the quality (the "...LINEAR" names).
  bool linearQuality() const { return linearQuality_; }
  bool autoQuality() const { return autoQuality_; }
  bool bestQuality() const { return bestQuality_; }
  /// Destroys the manager (teardown).
  void releaseFontManager();

  // ---- The VM core ----
  /// The player's VM core, or null before the first need.
  PlayerVmCore* vmCore() const { return vmCore_; }
  /// The core, made on first need (the player's GC entered). May run
  /// script code (library initialisers); unwinds with a script error.
  PlayerVmCore* ensureVmCore(bool debuggerEnabled = true);

  // ---- Isolates ----
  /// The aggregate of the player's isolate (counted); null before the core.
  Aggregate* aggregate() const { return aggregate_.get(); }
  /// The core stores the aggregate it made or joined.
  void setAggregate(Aggregate* aggregate);
  /// Asks the aggregate to end this player's isolate (the application's
  /// exit): OwnExit when it is the caller's own, Refused without an isolate.
  ExitRequest requestExit();

  // ---- Readers -----------------------------------------------------------------------------
  PlayerGlobals* globals() const { return globals_; }
  GC* collector() const { return gc_; }
  Player* rootPlayer() const { return rootPlayer_; }
  bool isRootPlayer() const { return rootPlayer_ == this; }

  // ---- Context menus ----
  /// The interactive object whose context menu is being shown, and the one
  /// the context gesture was over (null: none). The player's memory is a
  /// root of its collector, which keeps both alive.
  ScriptObject* contextMenuOwner() const { return contextMenuOwner_; }
  ScriptObject* contextMenuTarget() const { return contextMenuTarget_; }
  void setContextMenuOwner(ScriptObject* owner) { contextMenuOwner_ = owner; }
  void setContextMenuTarget(ScriptObject* target) { contextMenuTarget_ = target; }
  /// How the host shows menus (null: it shows none). Not owned.
  menus::MenuPresenter* menuPresenter() const { return menuPresenter_; }
  void setMenuPresenter(menus::MenuPresenter* presenter) { menuPresenter_ = presenter; }
  bool isClosed() const { return closed_; }
  bool isShutDown() const { return shutDown_; }
  bool isPlaying() const { return playing_; }
  bool clockStarted() const { return clockStarted_; }
  int32_t maxScriptCallDepth() const { return maxScriptCallDepth_; }
  int32_t doPlayDepth() const { return doPlayDepth_; }
  int32_t quality() const { return quality_; }
  int32_t framesSinceQualityChange() const { return framesSinceQualityChange_; }
  int32_t framesDue() const { return framesDue_; }
  int32_t framesPlayed() const { return framesPlayed_; }
  int32_t framesSkipped() const { return framesSkipped_; }
  int64_t tickTime() const { return tickTime_; }
  double frameClock() const { return frameClock_; }
  double nextFrameTime() const { return nextFrameTime_; }
  int32_t minUpdateInterval() const { return minUpdateInterval_; }
  int16_t renderRateDivisor() const { return renderRateDivisor_; }
  int32_t lateFrames() const { return lateFrames_; }
  int32_t earlyFrames() const { return earlyFrames_; }
  int32_t measuredFrames() const { return measuredFrames_; }
  const FrameTimeWindow& intervalWindow() const { return intervalWindow_; }
  const FrameTimeWindow& scriptWindow() const { return scriptWindow_; }
  const FrameTimeWindow& renderWindow() const { return renderWindow_; }
  PlayerMovie* soundSyncContent() const { return soundSyncContent_; }
  double creationTime() const { return creationTime_; }

  /// For the frame-loop tests: the clock state that startFrameClock sets.
  void setFrameClockForTest(double frameClock, int64_t tickTime, int32_t framesDue) {
    frameClock_ = frameClock;
    tickTime_ = tickTime;
    framesDue_ = framesDue;
  }

 protected:
  /// Close state the platform close sets before calling the base close.
  void markClosed() { closed_ = true; }

 private:
  void tickBody(int frameCheck);
  void reapAsyncObjects();
  void destroyQueuedMessages();
  bool audioPacing();
  void sampleFrameStatistics();

  // ---- Identity and links ----
  PlayerGlobals* globals_;  ///< Attached (counted) for the player's life.
  GC* gc_;                  ///< The player's collector; owned only when the globals own collectors.
  Player* rootPlayer_;      ///< This player for a root player.

  // ---- Services of other subsystems (not owned) ----
  PlayerTickService* tickServices_[static_cast<int>(TickService::Count)] = {};
  PlayerUrlActionRunner* urlActionRunner_ = nullptr;
  bool cursorHidden_ = false;  ///< Mouse.hide's, until Mouse.show.
  std::vector<PlayerTickListener*> tickListeners_;
  std::vector<PlayerMovie*> movies_;
  std::vector<PlayerStageHooks*> stages_;
  std::vector<PlayerContextObject*> contextObjects_;
  DragNodeService* dragNodes_ = nullptr;
  std::unique_ptr<ScratchSurfaceSlot> scratchSurface_;  ///< Made with its factory.
  ScratchSurfaceFactory* scratchSurfaceFactory_ = nullptr;  ///< Not owned.
  DragRecord drag_;  ///< inside the player, so the dragged node is rooted with it
  DragPoint mousePosition_;
  SoundTransformRecord globalSoundTransform_;
  int32_t soundBufferTime_ = 0;
  std::vector<std::unique_ptr<TouchDragRecord>> touchDrags_;
  TouchDragRecord* findTouchDrag(int32_t touchId) const;
  void endDrags();
  PlayerScriptHooks* scriptHooks_ = nullptr;
  PlayerTimerHooks* timerHooks_ = nullptr;
  PlayerAudioHooks* audioHooks_ = nullptr;

  // ---- Quality and statistics ----
  int32_t quality_ = 1;
  int32_t framesSinceQualityChange_ = 1000;
  bool autoQuality_ = false;
  int32_t lateFrames_ = 0;
  int32_t earlyFrames_ = 0;
  int32_t measuredFrames_ = 0;
  int32_t framesPlayed_ = 0;
  int32_t framesSkipped_ = 0;
  int64_t statsFirstSample_ = 0;
  int64_t statsLastHeapSample_ = 0;
  int64_t statsLastReport_ = 0;
  int64_t statsRenderTotal_ = 0;
  int64_t statsScriptTotal_ = 0;
  uint64_t statsLargestHeap_ = 0;
  SoundLatencyRing soundLatency_;

  // ---- Frame clock ----
  std::mutex clockLock_;         ///< Guards the three below.
  bool clockRead_ = false;       ///< currentTime was read once
  int32_t clockLastRaw_ = 0;     ///< the last reading of currentTime
  int64_t clockUnwrapped_ = 0;   ///< clockMillis at that reading
  int32_t scriptCallDepth_ = 0;
  double frameClock_ = 0;
  double nextFrameTime_ = 0;
  int64_t tickTime_ = 0;  ///< clockMillis at the tick's start
  int32_t framesDue_ = 0;
  FrameTimeWindow intervalWindow_;
  FrameTimeWindow scriptWindow_;
  FrameTimeWindow renderWindow_;
  int64_t frameStartTime_ = 0;
  int64_t lastScreenUpdate_ = 0;
  int64_t renderStartTime_ = 0;
  int64_t nextRateCheck_ = 0;
  int16_t renderRateDivisor_ = 8;
  int32_t minUpdateInterval_ = 0;
  PlayerMovie* soundSyncContent_ = nullptr;  ///< Borrowed for one tick.
  bool playing_ = false;
  bool clockStarted_ = false;
  double creationTime_ = 0;

  // ---- Tick gates ----
  int32_t doPlayDepth_ = 0;
  int32_t holdCount_ = 0;
  int32_t modalPauseDepth_ = 0;  ///< enterModalPause less leaveModalPause
  int32_t hostTimerRunning_ = 0;
  int32_t minContentVersion_ = 82;  ///< Lowest content version level loaded so far.
  int32_t swfVersion_ = 51;
  bool paused_ = false;
  bool throttled_ = false;
  bool inStreamDecode_ = false;
  std::atomic<bool> purgeAtPause_{false};  ///< Read by other players' purges.
  bool inBackground_ = false;

  // ---- Activation and holds ----
  bool active_ = false;
  bool holdThrottled_ = false;
  int32_t mediaHolds_ = 0;
  int32_t interactionHolds_ = 0;
  int32_t cappedFrameRate_ = 0;
  std::recursive_mutex holdLock_;  ///< Guards the two hold counts.
  int32_t nestingCount_ = 0;
  int32_t scriptTimeLimit_ = 0;  ///< 0: not computed yet.
  int32_t timerJitter_ = 0;
  int32_t eventJitter_ = 0;
  bool jitterRead_ = false;
  bool resetting_ = false;
  bool quitSent_ = false;
  int32_t timerInterval_ = 0;
  std::atomic<bool> vmCorePaused_{false};  ///< The suspension paused the script timer.

  // ---- Lifecycle ----
  uint32_t playerFlags_ = 0;
  int32_t activityCounts_[2] = {};
  bool keepAlive_ = false;
  bool alwaysThrottle_ = false;
  bool foreground_ = true;
  std::vector<HostEventListener*> hostEventListeners_;  ///< Not owned.

  // ---- Platform and support caches (owned) ----
  std::unique_ptr<PlayerPlatformOperations> platform_;
  std::unique_ptr<PlatformFactory> platformFactory_;
  struct CoreNames;
  std::unique_ptr<CoreNames> coreNames_;  ///< Interns through the VM core.
  std::unique_ptr<IntegerNameCache> integerNames_;
  std::unique_ptr<WeakCallbackList> weakCallbacks_;
  std::unique_ptr<PlayerGcListener> gcListener_;  ///< After what it names: goes first.
  std::unique_ptr<GradientRampCache> gradientRamps_;
  mutable std::mutex fontManagerLock_;
  std::unique_ptr<PlayerFontManager> fontManager_;  ///< Guarded by fontManagerLock_.
  std::unique_ptr<PlayerSharedObjects> sharedObjects_;  ///< From the first shared object to the close.
  std::unique_ptr<legacy::LegacyRuntime> legacy_;
  legacy::LegacyClipHost* legacyClipHost_ = nullptr;  ///< not owned
  std::unique_ptr<PlayerBitmapDecoding> bitmapDecoding_;  ///< Goes after the background worker.
  std::unique_ptr<PlayerFiles> files_;  ///< Goes last: worker threads' instances come from it.  ///< After the VM core: its objects hold cores.

  // ---- The VM core and the timers ----
  PlayerVmCore* vmCore_ = nullptr;  ///< Owned; destroyed with the player.
  Counted<Aggregate> aggregate_;    ///< Goes after the core (~Player).
  std::unique_ptr<PlayerTimerList> intervalTimers_;  ///< Owned; emptied by close.
  std::unique_ptr<PlayerSettingsStore> settingsStore_;
  std::unique_ptr<PlayerSettingsUi> settingsUi_;
  std::unique_ptr<SecurityContextRegistry> securityRegistry_;
  std::unique_ptr<AppUrlFolders> appFolders_;
  std::unique_ptr<PlayerNetworkChecks> networkChecks_;
  std::vector<uint32_t> urlRequestQueue_;  ///< Sequence numbers of the queued URL streams, oldest first.
  bool disableLegacyLoading_ = false;
  bool resolveUrlAgainstRoot_ = false;
  std::unique_ptr<PlayerUrlRequests> urlRequests_;
  int32_t allowNetworkingMode_ = 0;
  int32_t allowScriptAccessMode_ = 0;
  bool allowFullScreen_ = true;
  bool allowFullScreenInteractive_ = true;
  bool fullScreenInteractiveWithdrawn_ = false;
  bool displayStateLocked_ = false;
  SourceRect fullScreenSourceRect_;
  bool policyLogStarted_ = false;  ///< This player wrote policyfiles.txt already.
  int32_t currentCursor_ = 0;
  std::unique_ptr<CursorService> cursorService_;  ///< Made by the platform factory on first use.
  SecurityContext* currentSecurity_ = nullptr;  ///< Owned by the registry.
  SecurityContext* callingSecurity_ = nullptr;
  bool securityOverride_ = false;
  bool useCodePage_ = false;
  bool bestQuality_ = false;
  bool linearQuality_ = false;
  struct BackgroundLink;
  std::shared_ptr<BackgroundLink> backgroundLink_;  ///< Made with the first worker; shared with its threads.
  void shutDownBackgroundWorker();
  NativeDragState* nativeDragState_ = nullptr;  ///< Made by the platform factory; not owned here.
  GCWeakRef* pointerTarget_ = nullptr;  ///< The weak cell; the player's memory keeps it.
  std::unique_ptr<AssetCache> assetCache_;
  // Script strings: kept alive by the player's memory (a root of its collector).
  PlayerString* emptyString_ = nullptr;
  void makeScriptStrings();
  TelemetrySession* telemetry_ = nullptr;  ///< Not owned.
  int32_t userInputDepth_ = 0;
  bool showRedrawRegions_ = false;
  bool localSecurityDialog_ = false;
  bool limitFramerate_ = true;
  bool timersRunning_ = false;
  ScriptObject* contextMenuOwner_ = nullptr;
  ScriptObject* contextMenuTarget_ = nullptr;
  menus::MenuPresenter* menuPresenter_ = nullptr;  ///< Not owned.

  // ---- Content and shutdown ----
  int32_t maxScriptCallDepth_;  ///< 256 for a root player, 175 for a worker.
  std::atomic<bool> closed_{false};          ///< Also read by other players' reaps.
  std::atomic<bool> contentAborted_{false};  ///< Also read by other players' reaps.
  bool shutDown_ = false;

  // ---- Posted messages ----
  std::unique_ptr<PlayerMessagePump> messagePump_;  ///< Owned; deleted by close.
  std::unique_ptr<PlayerDebuggerLink> debuggerLink_;  ///< Ended by close.
  int8_t debuggerMode_ = 2;
  std::string debuggedMovieUrl_;  ///< 2 undecided, else whether the first EnableDebugger2 was of an ActionScript 3 movie.
  std::atomic<bool> suspended_{false};
  TMutex playerMutex_;                        ///< Guards the three fields below.
  PlayerAsyncMessage* messageHead_ = nullptr;
  PlayerAsyncMessage* messageTail_ = nullptr;
  bool processingMessages_ = false;           ///< A drain runs further up this thread's stack.
  /// The budget a wake-up asks for: an hour until the frame clock starts,
  /// then the frame interval / 0.33. Read by posting threads.
  std::atomic<int32_t> asyncServiceBudget_{3600000};
  std::atomic<bool> quitRequested_{false};  ///< Set by the host from any thread.
};

/// The players alive in the process (the tick's check that a step did not
/// destroy its player). Any thread.
bool isLivePlayer(const Player* player);
/// Whether a live player other than `self` has a memory-pressure purge due.
/// Any thread.
bool anotherPlayerPurgeDue(const Player* self);

}  // namespace qz
