#pragma once
// What the frame loop asks of the subsystems above and beside the player
// core. Each interface is the least the tick needs; the subsystem that owns
// the service implements it and hands it to its Player. Every pointer the
// Player keeps to one of these may be null; the tick checks each use.
// Calls marked "may run script code" may re-enter the VM or collect.

#include <cstdint>
#include <string>

namespace qz {

namespace storage {
class FileSystem;
}

class BroadcastStage;
class Player;
class SecurityContext;
struct QueuedUrlAction;
struct SendToUrlRequest;

/// The per-tick services of other subsystems, in the order the frame-due
/// step calls them. XmlSockets is called earlier, before the tick listeners.
enum class TickService : uint8_t {
  XmlSockets,
  Camera,
  ShaderJobs,
  Microphone,
  LegacyMicrophones,
  SettingsRecord,
  RtmpTransports,
  HttpCompletions,
  NetConnections,
  LocalConnections,
  LocalConnections2,
  FileReferences,
  MediaPipelines,
  ZipArchives,
  DisplayContexts,
  StageGlue,  ///< Root player only.
  Count
};

/// Runs the queued URL actions that name a display target (movies loaded
/// into levels and clips, and their unloads); the networking layer
/// completes it. The player destroys each action after the call.
class PlayerUrlActionRunner {
 public:
  /// Starts what the action asks. May run script code (listeners).
  virtual void runUrlAction(Player& player, const QueuedUrlAction& action) = 0;
  /// Whether a load the runner started into `level` is still under way.
  virtual bool loadsInto(Player& player, int32_t level) {
    (void)player, (void)level;
    return false;
  }

 protected:
  ~PlayerUrlActionRunner() = default;
};

/// Sends what sendToURL asked, its answer unread (the networking layer
/// installs it, once for the process).
class PlayerSendRunner {
 public:
  /// Starts the request on `player`'s URL streams; false when it cannot.
  virtual bool sendRequest(Player& player, const SendToUrlRequest& request) = 0;

  static PlayerSendRunner* installed();
  static void install(PlayerSendRunner* runner);

 protected:
  ~PlayerSendRunner() = default;
};

/// One subsystem's per-tick service. May run script code.
class PlayerTickService {
 public:
  virtual void serviceTick(Player& player) = 0;
  /// The player's lifecycle holds (true) or lets go (false) the streams
  /// the service runs.
  virtual void setStreamsPaused(bool paused) { (void)paused; }
  /// The bytes the streams the service runs hold in their buffers and queues.
  virtual uint64_t bufferedStreamBytes() { return 0; }

 protected:
  ~PlayerTickService() = default;
};

/// A player's font manager as the frame loop sees it (the font side
/// completes it). Owned by its Player from the first text drawn until teardown.
class PlayerFontManager {
 public:
  virtual ~PlayerFontManager() = default;
  /// The frame loop's call with the clock of the frame (ms): stamps the
  /// frame and drops glyph cache entries not used for 30 seconds.
  virtual void startFrame(int32_t clockMillis) = 0;
};

/// The player's file-system instances as the player core sees them (the
/// storage subsystem completes it). Owned by its Player from the first use,
/// or from the host's attach, until the player goes.
class PlayerFiles {
 public:
  virtual ~PlayerFiles() = default;
  /// Settings and log files, caches, URL loading, other content's shared objects.
  virtual storage::FileSystem* platformServices() = 0;
  /// Files, streams, databases, the application's shared objects.
  virtual storage::FileSystem* fileSystem() = 0;
  /// A new, initialised instance for one background-worker thread.
  virtual storage::FileSystem* createInstance() = 0;
  virtual void destroyInstance(storage::FileSystem* instance) = 0;
};

/// A platform object that belongs to the content of one security context
/// (a device peer, a sensor): stopped when that content is (Player::
/// stopPlatformObjects). It registers while it runs and unregisters itself.
class PlayerContextObject {
 public:
  virtual const SecurityContext* contentContext() const = 0;
  /// Stops and lets go of the platform side; the player has already
  /// forgotten the object.
  virtual void stopForContext() = 0;

 protected:
  ~PlayerContextObject() = default;
};

/// The decode host of a player's bitmaps as the player keeps it (the image
/// side completes it). Owned by its Player from first use until the player
/// goes, after its background worker: decode jobs hold it.
class PlayerBitmapDecoding {
 public:
  virtual ~PlayerBitmapDecoding() = default;
};

/// The player's local shared objects as the frame loop and teardown see
/// them (the network subsystem completes it). Owned by its Player from the
/// first shared object until the player closes.
class PlayerSharedObjects {
 public:
  virtual ~PlayerSharedObjects() = default;
  /// Per frame (`flush` false), and when the content goes (`flush` true:
  /// every shared object kept on the device is written). May run script.
  virtual void service(Player& player, bool flush) = 0;
};

/// An object told at every tick (the player's tick listeners).
class PlayerTickListener {
 public:
  virtual void onTick(Player& player) = 0;
  /// Variables holding "clicktag" arrived (the whole text).
  virtual void onClickTag(Player& player, const std::string& text) {
    (void)player;
    (void)text;
  }

 protected:
  ~PlayerTickListener() = default;
};

/// The streaming sound of a movie, as the audio pacing of the timeline
/// reads it (the sound subsystem completes it).
class StreamSoundPacing {
 public:
  /// The channel has data, is not stopping and the movie's sound is not muted.
  virtual bool isPlaying() const = 0;
  /// isPlaying, the channel is not held and the stream format has a sample count.
  virtual bool canPaceTimeline() const = 0;
  /// The stream's played position in frames.
  virtual int32_t playedFrame() const = 0;
  /// Samples per frame of the stream format (0: none).
  virtual uint32_t samplesPerFrame() const = 0;
  /// Bits 2-3 of the stream format: 0 = 5.5 kHz ... 3 = 44 kHz.
  virtual int rateCode() const = 0;
  /// The movie's sound state asks for a catch-up frame.
  virtual bool wantsCatchUp() const { return false; }

 protected:
  ~StreamSoundPacing() = default;
};

/// A loaded movie as the frame loop sees it (the display list completes it).
class PlayerMovie {
 public:
  /// Milliseconds per frame (1000 / frame rate; a rate of 0 gives 1).
  virtual double frameInterval() const = 0;
  /// The URL the movie came from, or null.
  virtual const char* url() const { return nullptr; }
  /// The timeline's current frame number.
  virtual int32_t currentFrame() const = 0;
  /// Advances the timeline and its SWF tags by one frame. May run script code.
  virtual void advanceFrame(Player& player) = 0;
  /// The streaming sound that may pace this movie, or null.
  virtual StreamSoundPacing* streamSound() { return nullptr; }
  /// The movie's frame size in pixels (0 by 0 when unknown).
  virtual void frameSize(int32_t& width, int32_t& height) const { width = height = 0; }
  /// The player has let go of the movie (a content reset or its close):
  /// what it was loading ends quietly. No script runs, and the movie is
  /// no longer among the player's.
  virtual void unloadedByPlayer() {}

 protected:
  ~PlayerMovie() = default;
};

/// A stage with its renderer and display context (the display list and
/// the renderers complete it).
class PlayerStageHooks {
 public:
  /// The renderer's call before the tick's work.
  virtual void preFrame() {}
  /// Whether the stage has a display context, and its surface kind
  /// (0 software, 1 suspended, 2 hardware).
  virtual bool hasDisplayContext() const { return false; }
  virtual int surfaceKind() const { return 0; }
  /// Renders the stage's dirty parts and presents them. May run script code.
  virtual void render(Player& player) = 0;
  /// Re-runs the roll-over detection at the last pointer position. May run script code.
  virtual void refreshPointer(Player&) {}
  /// Discards cached content and renderer resources (memory pressure).
  virtual void purgeCaches() {}
  /// The player's streams are paused or resumed (the background, off
  /// screen): the stage's Video nodes keep the picture they show, and take
  /// their sources' pictures again once resumed.
  virtual void setVideosPaused(bool paused) { (void)paused; }
  /// Lays the stage out again after the quality changed.
  virtual void relayout() {}
  /// The player's full-screen source rectangle changed: a stage shown
  /// through it lays itself out again and has full screen applied anew.
  virtual void fullScreenSourceChanged() {}
  /// Content `movie` went away: drop what the stage keeps of it.
  virtual void forgetContent(const void* movie) { (void)movie; }
  /// Full-screen state of the stage's display context.
  virtual bool isFullScreen() const { return false; }
  virtual void leaveFullScreen() {}
  /// The stage's broadcast lists (player/FrameBroadcasts.h), or null.
  virtual BroadcastStage* broadcastStage() { return nullptr; }
  /// The application resigned: the stage that holds the keyboard focus
  /// remembers it and clears it (reason 4).
  virtual void resignFocus() {}
  /// The colour (0xAARRGGBB) redraw regions are outlined in.
  virtual void setRedrawRegionColor(uint32_t argb) { (void)argb; }
  /// Marks the whole stage for repainting at the next render.
  virtual void invalidateAll() {}
  /// Content reset: drop cached frames and pending renderer resources,
  /// remove the root's children (when `clearDisplayList`), and reset focus,
  /// hover, drag and dirty state. May run script code.
  virtual void resetContent(bool clearDisplayList) { (void)clearDisplayList; }

 protected:
  ~PlayerStageHooks() = default;
};

/// The script side of a frame (the VM core and the execute-queued step
/// complete it). Both may run script code.
class PlayerScriptHooks {
 public:
  virtual void broadcastEnterFrame(Player& player) = 0;
  virtual void runFrameScripts(Player& player) = 0;

 protected:
  ~PlayerScriptHooks() = default;
};

/// The player's interval timers (the timer list completes it).
class PlayerTimerHooks {
 public:
  /// Fires the timers that are due. May run script code.
  virtual void runTimers(Player& player) = 0;
  /// The service of a tick that produces no frame. May run script code.
  virtual void idleTimers(Player& player) = 0;

 protected:
  ~PlayerTimerHooks() = default;
};

/// The process-wide audio output as the tick uses it (the sound subsystem
/// completes it).
class PlayerAudioHooks {
 public:
  virtual void setCurrentTime(double ms) = 0;
  /// Running, not paused and reporting active output.
  virtual bool isPacing() const = 0;
  /// The mixer advances the player's channels and the output presents.
  virtual void advanceAndPresent(Player& player) = 0;
  /// Collects finished channels and dispatches their completion events.
  /// May run script code.
  virtual void dispatchCompletions(Player& player) = 0;
  /// Stops every sound of the player; natural ends already reaped still
  /// reach their listeners at the next dispatch.
  virtual void stopSoundsOfPlayer(Player& player) { (void)player; }
  /// The player closes: its sounds stop and its undelivered completions go.
  virtual void playerClosing(Player& player) { (void)player; }
  /// The player's audio activity: how many of its sounds play (or wait
  /// for their data) now. Any thread of the player.
  virtual int32_t activityCount(const Player& player) const { (void)player; return 0; }
  /// The player pauses: the output stops while only its sounds play. /
  /// It resumes: the output starts again (fading in) when it has sounds.
  virtual void suspendPlayer(Player& player) { (void)player; }
  virtual void resumePlayer(Player& player) { (void)player; }
  /// Content goes: the sounds its timeline `movie` started, and those of
  /// script of `context`, stop (either may be null).
  virtual void stopSoundsOfOwner(Player& player, const void* movie, const SecurityContext* context) {
    (void)player, (void)movie, (void)context;
  }
  /// Content of `context` is stopped for good: its sounds stop and go, and
  /// none of them completes later.
  virtual void dropContext(Player& player, const SecurityContext* context) { stopSoundsOfOwner(player, nullptr, context); }

 protected:
  ~PlayerAudioHooks() = default;
};

}  // namespace qz
