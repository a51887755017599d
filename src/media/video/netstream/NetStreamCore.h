#pragma once
// The engine object behind one NetStream. It holds what a stream needs while
// it plays or publishes: the link to its connection, the stream source that
// interprets play, seek and pause, the progressive download source, the
// playback, direct and publish queues, the send channels, the decoding
// engine with its feeder thread, the attached Video displays and sound
// targets, the statistics, and the status path to scripts.
//
// Two interfaces: its own operations (below) and `VideoStreamFeed`, what a
// Video display attaches to. `ScriptNetStreamCore` adds the script owner.
// The core is not a collected object; its script owner keeps it and clears
// the back-pointer before it goes.
//
// Threads: the player thread (scripts, commands, status delivery, the
// per-frame service), the feeder thread "NetStreamDataFeeder" (moves
// messages into the engine), the download source's "File stream" thread,
// the connection's receive thread (producer entry points) and the engine's
// decode threads (through `engineListener`, which only stores values).
//
// Lock order: `stateLock`, then the direct-queue lock, then the
// playback-queue lock, then the download source's lock. `presentLock`
// comes before the display context's lock. Engine locks are taken inside
// these, never around them. All locks are recursive.
//
// The members and operations are written in several files, one per side of
// the stream: NetStreamCore.cpp (construction and teardown, channels, the
// feeder's start and stop, status delivery), NetStreamParts.cpp (the queues
// and the hosts they see, reset, close), NetStreamPlayback.cpp (the
// per-frame service and the engine's start, restart and failure),
// NetStreamControl.cpp (buffer time, producer entry points, host hooks),
// NetStreamStatistics.cpp (the meters, the frame rate and the statistics
// line), and the feeder, presentation, stepping and audio files beside them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memory/base/PryleString.h"
#include "memory/gc/Rooted.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PlatformEvent.h"
#include "memory/heap/Thread.h"
#include "media/video/netstream/AppendInput.h"
#include "media/video/netstream/ProgressiveDownloadSource.h"
#include "media/video/netstream/SampleCache.h"
#include "media/video/containers/DirectMessageQueue.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/PublishMessageQueue.h"
#include "media/video/decode/ByteRateMeter.h"
#include "media/video/decode/CodecWrapper.h"
#include "media/video/netstream/SendChannel.h"
#include "media/video/netstream/StatusEvent.h"
#include "media/video/netstream/StreamMediaSource.h"
#include "media/video/netstream/VideoStreamFeed.h"
#include "player/SoundTransformRecord.h"

namespace qz {
class DisplayNode;
class Player;
class ScriptObject;
class SecurityContext;
class SwfContent;
namespace legacy {
class LegacyObject;
class LegacyTargetHandle;
}  // namespace legacy
}  // namespace qz

namespace qz::media {

class MediaSample;
class MixerChannel;
class NetStreamConnection;
class NetStreamHost;
class NetStreamVideoOutput;
class RtmpMessage;
class StreamAudioDecoder;
class StreamSource;
struct StreamRequest;

/// The engine's queue limit for a playback buffer time `bufferMs`: 0 for 0;
/// else B - 350 as unsigned, held between 100 and 2000 (so 1 to 349 ms,
/// whose subtraction wraps, give 2000).
uint32_t engineQueueLatency(uint32_t bufferMs);

/// The script object of a NetStream as its core sees it: where status and
/// "render" events and responder results go, and the cached copies of the
/// saved metadata. Implemented by the NetStream's native object.
class NetStreamScriptOwner {
 public:
  /// Dispatches a "netStatus" event; true when a listener handled it. May
  /// run script code.
  virtual bool dispatchNetStatus(const StatusEvent& event) = 0;
  /// Dispatches a plain "render" event (not bubbling, not cancelable).
  virtual void dispatchRender() = 0;
  /// Hands `value` (an AS1/AS2 value) to a responder's result (isResult) or
  /// status function; true when one ran.
  virtual bool deliverResult(bool isResult, legacy::LegacyObject* responder, uint64_t value) = 0;
  /// Drops the cached metaData and xmpData objects.
  virtual void dropCachedData() = 0;
  /// onPlayStatus with {code: "NetStream.Play.Complete", level: "status"}
  /// on the client. May run script code.
  virtual void postPlayComplete() = 0;
  /// The client's handler `name` with `count` Number arguments (a seek
  /// point of appended bytes). May run script code.
  virtual void callClientWithNumbers(const char* name, const double* numbers, uint32_t count) {
    (void)name;
    (void)numbers;
    (void)count;
  }
  /// The core is going: forget the pointer to it.
  virtual void forgetCore() = 0;
  /// A data message's AMF0 body (a handler name and its arguments) for the
  /// client; false when it was dropped. May run script code.
  virtual bool dispatchData(const uint8_t* body, uint32_t length, uint32_t timestamp) {
    (void)body;
    (void)length;
    (void)timestamp;
    return false;
  }

 protected:
  ~NetStreamScriptOwner() = default;
};

/// The clock of a peer subscriber's play. Guarded by its own lock.
struct PeerClock {
  TMutex lock;
  int32_t base = -1;
  int32_t baseSetAt = -1;                ///< Player clock when `base` was set.
  int32_t start = -1;
  int32_t first = -1;
  NetStreamConnection* connection = nullptr;
};

/// The values the engine's decode threads report, stored for the service.
/// The service takes each by an atomic exchange, so a report that arrives
/// while it runs stays for the next frame.
struct EngineReports {
  std::atomic<int32_t> decodeStatusChange{0};
  std::atomic<uint8_t> engineDrained{0};
  /// The sound decoder has ended (its last PCM may still wait in the ring):
  /// a picture decoder that ended first says nothing of the sound.
  std::atomic<uint8_t> audioDrained{0};
  std::atomic<int32_t> reportedWidth{0};
  std::atomic<int32_t> reportedHeight{0};
  std::atomic<uint8_t> positionReset{0};
  std::atomic<uint64_t> resetFormat{0};  ///< The 8 format bytes: rate, channels, bytes per sample.
  std::atomic<int32_t> resetFormatTime{0};
  std::atomic<uint8_t> engineFailed{0};
  std::atomic<int32_t> failureCode{0};
  std::atomic<int32_t> state{0};
  std::atomic<int32_t> value{0};
  std::atomic<uint8_t> flushRequested{0};
  std::atomic<uint8_t> decoderSwitched{0};
  std::atomic<uint8_t> firstFrameReported{0};
  std::atomic<int32_t> frameGate{1};
  /// Back to the values after a reset (all 0, the gate 1).
  void clear();
};

/// The engine's report channel into the core: decode threads call it; it
/// only stores into `EngineReports` (and wakes the feeder on states 1 and
/// 2, or asks the host to pause the other platform players).
class CoreEventSink final : public DecodeEventSink {
 public:
  explicit CoreEventSink(NetStreamCore& core) : core_(core) {}
  void reportDecodeStatus(int32_t detail, int32_t status) override;
  void reportEnded(int32_t kind) override;
  void reportVideoSize(int32_t width, int32_t height) override;
  void reportAudioFormat(int32_t timeMs, const PcmFormat& format) override;
  void reportFailure(int32_t kind, int32_t code) override;
  void reportState(int32_t value) override;
  void reportValue(int32_t value) override;
  void requestFlush() override;
  void requestRedraw() override;
  void reportDecoderSwitch() override;
  void reportFirstFrame() override;
  void setFrameGate(int32_t value) override;

 private:
  NetStreamCore& core_;
};

class NetStreamCore : public VideoStreamFeed, public ByteRateMeterOwner {
 public:
  /// Video flag bits of an attached Video node.
  static constexpr uint32_t kStageVideoFlag = 0x40;
  static constexpr uint32_t kVideoTextureFlag = 0x80;
  /// `stateFlags` bits.
  static constexpr uint32_t kKeepSampleCache = 0x80;
  static constexpr uint32_t kClosingFlag = 0x04;
  /// The feeder thread's id and name.
  static constexpr uint32_t kFeederThreadId = 129;
  static constexpr const char* kFeederThreadName = "NetStreamDataFeeder";

  /// A `ScriptNetStreamCore` when `owner` is given, else a plain core
  /// (whose status events go to its AS1/AS2 object). `host` and
  /// `connection` outlive the core.
  static std::unique_ptr<NetStreamCore> create(Player* player, NetStreamHost* host,
                                               NetStreamConnection* connection, NetStreamScriptOwner* owner,
                                               SecurityContext* securityContext);

  NetStreamCore(Player* player, NetStreamHost* host, NetStreamConnection* connection,
                SecurityContext* securityContext);
  /// Closes a core that still has a connection, stops the feeder, frees
  /// the saved data.
  ~NetStreamCore() override;
  NetStreamCore(const NetStreamCore&) = delete;
  NetStreamCore& operator=(const NetStreamCore&) = delete;

  // ---- Own interface (virtual) ----------------------------------------------------------------
  /// Adds a display object that carries the stream's sound; `replaceAll`
  /// empties the list first. The target's clip gets its stream sound, which
  /// the stream's live audio plays through (deliverLiveAudio). Player thread.
  virtual void attachSoundTarget(DisplayNode* node, void** slot, bool replaceAll);
  virtual void detachSoundTarget(DisplayNode* node);
  /// `clip` goes (its timeline is being destroyed, in the collector's sweep
  /// or a teardown): the targets showing it leave the list, and the channel
  /// finds its owner in the next one. Reads neither the clip nor any other
  /// target: either may be dying in the same sweep. Player thread.
  void forgetSoundTargetClip(const SwfContent* clip);
  /// Delivers a status event to scripts; true when a handler took it. The
  /// plain core delivers to its AS1/AS2 object (`deliverLegacyStatus`).
  /// Player thread. May run script code.
  virtual bool onStatus(const StatusEvent& event);
  /// Null in a plain core.
  virtual NetStreamScriptOwner* scriptOwner() const { return nullptr; }
  /// Attaches a Video display (the same work as the feed's `attach`);
  /// answers whether the picture on screen showed on it.
  virtual bool attachVideoDisplay(DisplayNode* node, VideoStreamFeed** slot, bool replaceAll);
  virtual void detachVideoDisplay(DisplayNode* node);
  /// Calls "onResult" (isResult) or "onStatus" on an AS1/AS2 responder with
  /// the one value; true when a handler ran. May run script code.
  virtual bool deliverResult(bool isResult, legacy::LegacyObject* responder, uint64_t value);

  // ---- VideoStreamFeed ------------------------------------------------------------------------
  bool attach(DisplayNode* node, VideoStreamFeed** slot, bool replaceAll) override {
    return attachVideoDisplay(node, slot, replaceAll);
  }
  void detach(DisplayNode* node) override { detachVideoDisplay(node); }
  /// The display of `node` is going: it is forgotten, the node untouched.
  void forgetDisplay(DisplayNode* node) override;
  int32_t videoWidth() const override;
  int32_t videoHeight() const override;
  void refreshVideoSize() override;
  bool currentPicture(VideoPicture& out, uint64_t& serial) const override;
  bool takeRgbPicture(RgbRowsTaker take, void* context, uint64_t& serial) override;
  /// The picture on screen goes back to the engine; every attached display
  /// stops showing it.
  void releaseCurrentFrame() override;

  // ---- Lifecycle (NetStreamCore.cpp) ----------------------------------------------------------
  /// Channel i = 0..3 bound and scheduled (audio 1000 messages, dropping
  /// 500; weights 100, 1, 10, 10); the publish queue's audio and video with
  /// the channels 0 and 1.
  void registerChannels();
  void unregisterChannels();
  /// After the stream moved to another, connected connection.
  void reattach(NetStreamConnection* connection);
  /// Stops the feeder, then under `stateLock` resets the source, the engine
  /// and the playback state. `forget`: drop references without releasing
  /// (the owner is going); `release`: delete the source and release the
  /// held configuration samples and the display.
  void reset(bool forget, bool release);
  /// NetStream.close. Entry point of the command dispatcher, which owns the
  /// close sequence; here: the engine stops and the channels let go.
  void close(bool keepSource);
  /// NetStream.dispose: `reset` with neither flag, then `close`.
  void dispose();
  /// `bufferTimeMs` to the queues; with `flush` (or 0) the playback queue
  /// starts over.
  void applyBufferTime(bool flush);
  /// Starts "NetStreamDataFeeder" unless marked running. Under `feederLock`.
  bool startFeeder();
  /// Clears the running mark, wakes the thread and waits for it: up to 1001
  /// waits of 100 ms, waking it after every failed wait but the last.
  void stopFeeder();
  void forgetSavedData();
  void dropDownloadSource();
  /// The progressive source hands the core its download source (the core
  /// takes a reference of its own; null drops the current one).
  void setDownloadSource(ProgressiveDownloadSource* source);
  /// The streaming sound of the first sound target, else `streamingSound`.
  StreamAudioDecoder* activeStreamingSound();
  /// Under `presentLock`: every pending frame of the output goes back to
  /// it, newest first, then the output flushes.
  void flushPresenter(NetStreamVideoOutput* presenter);
  /// Frees the render data and picture of the first Video display.
  void releaseDisplay();
  void releaseDisplayNode(DisplayNode* node);
  /// Sets the in-use flag of an attached video texture's platform object.
  void markPlatformDisplay(int32_t value);
  /// The status delivery of a plain core: an "onStatus" call on the AS1/AS2
  /// object, errors nobody answered going on to the connection. Player
  /// thread. May run script code.
  bool deliverLegacyStatus(const StatusEvent& event);
  /// Raises a status event with just a code and level.
  bool raiseStatus(const char* code, const char* level = "status", const char* description = nullptr);

  // ---- Playback state machine and frame service (NetStreamPlayback.cpp) -------------------------
  /// The per-frame service; true when a picture was presented. Player
  /// thread. May run script code (status and render events, data callbacks).
  bool service();
  /// Creates and opens the engine for the formats at the queue heads.
  void startEngine();
  /// Releases the engine, closes the stream and raises
  /// "NetStream.Play.Failed" and "NetStream.Play.Stop".
  void failPlayback();
  bool readyToStart();
  /// Reads the codecs at the queue heads into the stream format; false
  /// when they cannot be read yet. Both queue locks held.
  bool detectFormats();
  /// The audio header byte to open the engine with (2048: none); may add a
  /// gap marker. Takes both queue locks.
  uint32_t leadingAudioHeader();
  /// The longer of the active queue's audio and video durations.
  int32_t bufferedMediaMs();
  /// The stream clock in ms, never negative. Takes `stateLock`.
  int32_t streamClock();
  /// Moves `timeSeconds` forward: never back, never past the newest fed sample.
  void advanceTime();
  void stopEngine();
  /// `stopEngine`, then a restart at the next video keyframe.
  void restartEngine();
  void clearPlaybackPositions(bool clearCache);
  void setEngineQueueLimit();
  /// The Player's lifecycle hooks: the application went to the background
  /// (or the player was paused by force or went off screen) and came back.
  void pauseForSystem();
  void resumeFromSystem();
  /// What the stream holds buffered, in bytes: its audio, video and data
  /// channels as its info reports them, the held completion message and the
  /// video bytes queued to the engine (telemetry's network figure).
  uint64_t bufferedBytes();
  /// A resynchronisation at the time that stands now (a pause's).
  void holdTimeForResync();
  void releaseVideoResources();
  /// The playback queue's start of buffering when the decoders ran dry.
  void startBuffering();
  /// A seek or step reached its target: the next service raises its
  /// completion with `targetMs`.
  void markCompletionDue(int32_t targetMs) {
    completionDue = true;
    completedTargetMs = targetMs;
  }
  /// The direct-mode streaming sound made or dropped as the mode needs:
  /// made in direct mode when there is none, dropped outside it, under the
  /// direct-queue lock and then the playback-queue lock (the feeder hands
  /// it messages under both).
  void matchStreamingSound();
  /// Drops the streaming sound under both queue locks.
  void dropStreamingSound();
  /// Hands `message` (an audio message; empty: the end) to the streaming
  /// sound with the stream's sound transform. The feeder, under the locks.
  void feedStreamingSound(const RtmpMessage& message);
  /// The streaming sound plays: it holds sound that its output plays.
  bool streamingSoundPlaying();
  /// NetStream.useJitterBuffer: whether the active streaming sound uses its
  /// jitter buffer (its flag, or a G.711 or Speex stream); false without one.
  bool useJitterBuffer();
  /// Sets the active streaming sound's jitter-buffer flag; dropped without one.
  void setUseJitterBuffer(bool on);
  /// The end of a progressive download that held no Play.Complete message:
  /// onPlayStatus "NetStream.Play.Complete" for the script owner.
  void postPlayComplete();

  // ---- Control operations and host hooks (NetStreamControl.cpp) ----------------------------------
  /// NetStream.bufferTime in ms: moves messages between the playback and
  /// direct queues when buffering starts or stops, and tells the server.
  void setBufferTime(uint32_t ms);
  /// StreamBegin (restart) and StreamIsRecorded of the RTMP receive path.
  void streamBegin(bool restart);
  /// Producer entry points (any thread): the message belongs to the queue.
  void queueMessage(std::unique_ptr<RtmpMessage> message, bool wake);
  void queueDataMessage(std::unique_ptr<RtmpMessage> message, bool wake);
  void queueDirect(std::unique_ptr<RtmpMessage> message);
  /// RTMP audio without a buffer: to the stream sound of every sound
  /// target's clip when there are targets, else into the direct queue.
  void deliverLiveAudio(std::unique_ptr<RtmpMessage> message);
  void pausePlatformPlayer(bool flag);
  void clearRendererGeometry() { rendererGeometry[0] = rendererGeometry[1] = 0; }
  bool platformPlaybackActive() const;
  bool playOnPlatform(const char* url, bool flag);
  void platformVideoSize(int32_t width, int32_t height);
  void platformStarted();
  void platformNewFrame();
  /// A seek to byte 0 of a progressive download: everything flushed, the
  /// source rewound, "NetStream.Seek.Complete" at the first picture.
  void restartFromBeginning();
  void setPeerClock(int32_t base);
  /// The peer clock's time: base + now - the moment it was set; -1 without a base.
  int32_t peerClockTime();
  double readCurrentFps();

  // ---- Publishing and the send side (RtmpStreamPublish.cpp) ------------------------------------
  /// Every outgoing message of the stream: into the publish queue (audio
  /// and video, `viaPublishQueue`, while the queue is active) or onto send
  /// channel `channel`; a direct-connection publisher copies it to each
  /// subscriber whose flags let it through. Takes the message. Any thread.
  void sendStreamMessage(std::unique_ptr<RtmpMessage> message, int32_t channel, bool viaPublishQueue);
  /// The "|RtmpSampleAccess" data message of the publish flags.
  void sendSampleAccess();
  /// Sample access, then the StreamBegin user control message of `streamId`.
  void sendStreamBegin();
  /// A message of `type` whose body is `body` (the AMF3 twin with its 0 byte
  /// when the stream speaks AMF3: `amf0Type` 18 or 20), stamped `timestamp`.
  std::unique_ptr<RtmpMessage> makeStreamMessage(uint8_t amf0Type, const uint8_t* body, uint32_t length,
                                                 uint32_t timestamp);
  /// Script-owned on a connection of object encoding 3 or more: commands and
  /// data go as types 17 and 15.
  bool speaksAmf3() const;
  /// NetStream.send: the AMF0 body (handler name and values) as a data
  /// message on channel 2, then the stream time. Only while publishing or
  /// for a peer subscriber; on a null connection only the time moves.
  void sendDataMessage(const uint8_t* body, uint32_t length);
  /// attachAudio: `source` (null detaches) becomes the stream's microphone;
  /// a change on a real connection sends an empty audio message, which
  /// tells the far side the sound stops. Player thread.
  void attachAudioSource(StreamMediaSource* source);
  /// attachCamera: `source` (null detaches) becomes the stream's camera;
  /// `snapshotMs` >= 0 asks for one picture shown that long.
  void attachVideoSource(StreamMediaSource* source, bool snapshot, int32_t snapshotMs);
  /// Both sources told to detach (close and the end of the core).
  void detachMediaSources();
  /// Publishing with a connection to take the media: a camera encodes for it.
  bool readyForMedia() const { return streamMode == 1 && connection != nullptr; }
  /// A publishing stream's time: the peer clock (which its time base came from) less the base.
  void updatePublishTime();
  /// A peer subscriber: `peerSpec` names a peer, not a group.
  bool isPeerSubscriber() const;
  /// `peerSpec` holds a group specifier's text ("G:" or "g:").
  bool isGroupStream() const;
  /// NetStream.close's first steps: a direct or group publisher's
  /// UnpublishNotify to its far side and its own Unpublish.Success; a peer
  /// subscriber's Play.Stop. Runs script.
  void unpublishForClose();

  // ---- Stream commands of a media server's stream ------------------------------------------------
  // RtmpStreamSource.cpp:
  /// "NetStream.SeekStart.Notify" ("Start Seeking " and the ms) from SWF 12 on.
  void seekStartNotify(uint32_t ms);
  /// The local seek to `ms` inside the buffered data (in-buffer seeking on),
  /// with "seekRaw" telling the server; false when it cannot be done here.
  /// `forward`: the target is ahead of the play position; `keep`: no seek
  /// notice (a step).
  bool seekWithinBuffer(uint32_t ms, StreamRequest* request, bool forward, bool keep);
  // StreamCommands.cpp (the receiving half):
  /// A command message (type 20, or 17 with a script owner on AMF3) the
  /// server or a peer sent this stream: answers, onStatus, client calls.
  /// The message stays the caller's. Player thread. May run script code.
  void handleCommandMessage(const RtmpMessage& message);
  /// What a status report of the server (`code`, its `details` text or
  /// null) changes in the stream before scripts hear it; true when scripts
  /// are not to hear it (a pause the stream asked for itself).
  bool noteServerStatus(const std::string& code, const char* details);
  /// "onStatus" to the remote side of the stream, on send channel 2.
  void sendRemoteStatus(const char* level, const char* code, const char* description);
  /// The server's truncation of the buffered data at `ms` (user control
  /// events 43 to 45).
  void truncateForServer(uint32_t ms, bool endSequence);

  // ---- Statistics (NetStreamStatistics.cpp) ----------------------------------------------------
  /// The category log of the per-stream statistics line ("extvideo.txt").
  static constexpr int kStatisticsLogCategory = 1;
  /// Meter slots.
  enum MeterIndex : int32_t {
    kVideoBytesMeter = 0,
    kAudioBytesMeter = 1,
    kDataBytesMeter = 2,
    kAllBytesMeter = 3,
    kVideoInputMeter = 5,
    kAudioInputMeter = 6,
    kRenderedVideoMeter = 7,
  };
  /// The player clock stamps the meters' entries.
  uint32_t meterClockMillis() override;
  double meterMemoryPages() override;
  /// A message of `type` received or sent: its kind's meter and the all-bytes meter.
  void countMessage(uint32_t length, uint8_t type);
  /// A pause start (31) or resume (32) of the server's buffer.
  void addBufferMarker(uint16_t kind);
  /// Rates and totals by message type: 0 all, 8 audio, 9 video, 18 data.
  double bytesPerSecond(int32_t type) const;
  double byteCount(int32_t type) const;
  double maxBytesPerSecond() const;
  double playbackBytesPerSecond() const;
  /// A sample handed to the engine.
  void countEngineInput(uint32_t length, int32_t timeMs, uint8_t kind);
  /// The frame-rate window: a presented frame, or a service without one.
  void countFrame(bool newFrame);
  /// The statistics line as it goes to the log; empty without samples.
  std::string statisticsLine();
  /// Writes the line when its log category is on; then the sums start again.
  void writeStatisticsLine();
  /// Empties the eight meters.
  void clearMeters();
  /// The width, height and frame rate an onMetaData body (AMF0) gives.
  void takeMetaDataFields(const uint8_t* body, uint32_t length);
  int32_t streamingSoundBufferedMs();
  /// Delivers a data message to the client (onMetaData and the other
  /// callbacks); false when refused (the caller then destroys it). The
  /// message stays the caller's. May run script code.
  bool deliverDataMessage(RtmpMessage* message);
  /// In preload mode: the next data message of the play queue to the
  /// client; the empty end mark gives onPlayStatus "NetStream.Play.Complete"
  /// and ends the mode. False when none waits.
  bool deliverPreloadMessage();

  // ---- Presentation (the presentation file) ---------------------------------------------------
  /// `clockUnplaced`: the service found a resync without a target, so the
  /// stream time is not yet where the next picture belongs.
  bool presentNextFrame(int32_t timeMs, bool stageVideo, bool clockUnplaced = false);
  bool presentFrame(DisplayNode* node, DecodedVideoFrame& frame, bool stageVideo);
  void onDimensionChange(int32_t width, int32_t height);
  void reportRenderState(DisplayNode* node, bool hardware);
  /// After a presentation: a Video shown a picture since the last report,
  /// or whose decoder kind changed, hears how the pictures render.
  void reportRenderStates();
  /// The video texture and render-state reports after a presentation.
  void reportPresentation(bool presented);
  /// For the renderers: bit 1 of the output flags clear, or the first
  /// frame reported.
  bool isVideoReady() const;
  /// The first attached node of a video character.
  DisplayNode* currentVideoDisplay() const;
  /// The YUV-to-RGB matrix of a colour space and range into `colourMatrix`.
  void buildColourMatrix(int32_t colourSpace, bool fullRange);
  /// Makes the video output when there is none (for `node`, null without a
  /// Video) and points the stream format at it.
  void ensureVideoOutput(DisplayNode* node);
  /// Deletes the video output (reset).
  void destroyVideoOutput();
  /// Some surface, texture or decoder of the output is still handed out.
  bool videoOutputHoldsResources() const;
  /// The output's `releaseAll`.
  void releaseVideoOutputResources();

  // ---- Stepping and appendBytes (the stepping file) -------------------------------------------
  bool step(int32_t frames, StreamRequest* request);
  void appendBytes(const uint8_t* bytes, uint32_t length);
  void appendFeed(const uint8_t* bytes, uint32_t length);
  void appendReset(bool begin);
  void appendEndSequence();

  // ---- Feeder thread and sample handover (the feeder file) ------------------------------------
  /// Body of "NetStreamDataFeeder".
  static void feederMain(void* core);
  void feederLoop();
  bool pushSample(RtmpMessage* message, bool wait);
  bool checkFormatChange(RtmpMessage* audioHead, RtmpMessage* videoHead, int32_t index);
  bool engineSupports(const CodecCapabilities& capabilities, const StreamFormat& format);
  void resendAacConfig(int32_t timeMs);
  void primeVideo();
  void cacheAdd(MediaSample* sample, bool forced);
  void cacheTrim(int32_t timeMs);
  void cacheRequeue();
  void cacheClear();
  void cacheClearVideo();
  /// The head of channel 0 (audio), 1 (video) or 2 (data) of the active
  /// queue: the direct queue in direct mode, else the playback queue.
  RtmpMessage* peekChannel(int32_t channel);
  std::unique_ptr<RtmpMessage> popChannel(int32_t channel);

  // ---- Audio output and clock (the audio file) ------------------------------------------------
  /// The mixer's pull: PCM frames into `destination`. Mixer thread.
  int32_t readAudioForMixer(void* destination, int32_t frames);
  void applyVolume(bool force);
  void setSoundTransform(const SoundTransformRecord& record);
  /// The channel's owner from the first sound target's clip; its nested
  /// transform is read now unless `readTransform` is clear (the mixer's
  /// frame refresh reads it then).
  void updateAudioChannelOwner(bool readTransform = true);
  /// The playback queue's new audio channel: its pull source (the stream's
  /// audio source), format, read window, transform and owner; then linked
  /// into the mixer (false when refused) and later unlinked.
  void bindAudioChannel(MixerChannel& channel);
  bool attachAudioChannel(MixerChannel& channel);
  void detachAudioChannel(MixerChannel& channel);

  // ---- Sub-objects ------------------------------------------------------------------------------
  PlaybackMessageQueue& playQueue() { return *playQueue_; }
  DirectMessageQueue& directQueue() { return *directQueue_; }
  PublishMessageQueue& publishQueue() { return *publishQueue_; }
  StreamFormat& streamFormat() { return streamFormat_; }
  const StreamFormat& streamFormat() const { return streamFormat_; }
  DecoderOutputInfo& outputInfo() { return outputInfo_; }
  const DecoderOutputInfo& outputInfo() const { return outputInfo_; }
  DecodedVideoFrame& currentFrame() { return currentFrame_; }
  DecodeEventSink& engineListener() { return engineListener_; }
  NetStreamVideoOutput* videoOutput() const { return videoOutput_; }
  Player* player() const { return player_; }
  NetStreamHost& host() const { return *host_; }

  /// A file source: a download source or appendBytes mode.
  bool hasFileSource() const { return downloadSource != nullptr || appendBytesMode; }
  /// The playback queue's ended flag for file sources, `serverInputEnded`
  /// for the others.
  bool inputEnded();
  /// The playback queue's buffering and ended flags, read under its lock.
  bool queueBuffering();
  bool queueEnded();
  /// The stream has video / audio in its format.
  bool hasVideo() const;
  bool hasAudio() const;
  /// Direct mode: buffer time 0, messages go through the direct queue.
  bool directMode();
  /// The status of the decode thread: the feeder is marked running.
  bool feederMarkedRunning() const { return feederRunning.load(); }

  // ---- Data model (order of the stream's members) ---------------------------------------------
  /// Where the append input's tags go: the playback queue and the feeder.
  class AppendSink final : public AppendInputSink {
   public:
    explicit AppendSink(NetStreamCore& core) : core_(core) {}
    void enqueueTag(std::unique_ptr<RtmpMessage> tag) override;
    uint32_t streamId() const override;
    void markEnded() override;
    void seekPoint(double seconds, double position) override;

   private:
    NetStreamCore& core_;
  };
  AppendSink appendSink{*this};
  /// What the playback queue reads of the stream and asks of it.
  class QueueHost final : public PlaybackQueueHost {
   public:
    explicit QueueHost(NetStreamCore& core) : core_(core) {}
    uint32_t now() override;
    Player* player() override;
    SecurityContext* securityContext() override;
    void wakeSoundMixer() override;
    void lockAudioOutput() override;
    void unlockAudioOutput() override;
    bool isProgressive() const override;
    bool isAppendBytesMode() const override;
    bool isPaused() const override;
    bool playStopped() const override;
    int32_t swfVersion() const override;
    bool inBufferSeekEnabled() const override;
    uint32_t backBufferTime() const override;
    uint32_t maxBufferTime() const override;
    double streamTimeSeconds() const override;
    void setStreamTimeSeconds(double seconds) override;
    bool resyncPending() const override;
    uint32_t resyncTarget() const override;
    void requestResync(uint32_t targetMs) override;
    int32_t lastAudioFed() const override;
    int32_t lastVideoFed() const override;
    int32_t lastPresentedFrameTime() const override;
    bool steppingPending() const override;
    int32_t audioCodecId() const override;
    void setAudioCodecNone() override;
    int32_t videoCodecId() const override;
    bool hasNoAudioOutput() const override;
    void setNoAudioOutput() override;
    bool engineRunning() const override;
    void pauseEngine() override;
    void handVideoConfigToDecoder(std::unique_ptr<RtmpMessage> header) override;
    uint32_t noteBufferRaise() override;
    void raiseBufferTime(uint32_t automaticMs, uint32_t effectiveMs) override;
    void postStatus(const char* code, const char* level, const std::string& description) override;
    void notePlayStarted() override;
    void noteInputEnded() override;
    void bindAudioChannel(MixerChannel& channel) override;
    bool attachAudioChannel(MixerChannel& channel) override;
    void detachAudioChannel(MixerChannel& channel) override;
    void prepareAudioChannel(MixerChannel& channel) override;

   private:
    NetStreamCore& core_;
  };
  QueueHost queueHost{*this};
  /// What the direct queue reads of the stream.
  class DirectHost final : public DirectQueueHost {
   public:
    explicit DirectHost(NetStreamCore& core) : core_(core) {}
    bool waitingForTransition() const override;
    uint32_t monotonicNow() override;

   private:
    NetStreamCore& core_;
  };
  DirectHost directHost{*this};
  /// The connection as the publish queue sees it.
  class PublishLink final : public PublishConnection {
   public:
    explicit PublishLink(NetStreamCore& core) : core_(core) {}
    uint32_t now() override;
    void wakeSender() override;
    /// Channel 0 or 1 of the stream pulls from the queue.
    std::unique_ptr<PublishFeeder> createFeeder(PublishMessageQueue& queue, int32_t channel) override;

   private:
    NetStreamCore& core_;
  };
  PublishLink publishLink{*this};
  /// What the progressive download source reads of the stream and asks of it.
  class DownloadHost final : public DownloadSourceHost {
   public:
    explicit DownloadHost(NetStreamCore& core) : core_(core) {}
    PlaybackMessageQueue& playQueue() override;
    void wakeFeeder() override;
    void closeStream() override;
    uint32_t minProgressiveBuffer() const override;
    int32_t streamAudioCodec() const override;
    bool showsOnStageVideo() const override;
    void restartFromBeginning() override;
    void postStatus(const char* code, const char* level, const std::string& description) override;

   private:
    NetStreamCore& core_;
  };
  DownloadHost downloadHost{*this};
  /// The download source asked for a close (a failed store write, on any
  /// thread); the next service closes the stream.
  std::atomic<bool> downloadCloseWanted{false};
  AppendInput appendInput{&appendSink};
  bool appendBytesMode = false;
  uint32_t minProgressiveBufferMs = 2000;
  uint32_t minBufferRaises = 0;
  NetStreamConnection* connection = nullptr;      ///< Not owned; cleared at close.
  NetStreamCore* nextInConnection = nullptr;      ///< Link in the connection's list.
  uint32_t streamId = 0;
  uint32_t streamMode = 0;                        ///< 0 idle, 1 publishing, 2 playing.
  ProgressiveDownloadSource* downloadSource = nullptr;  ///< One counted reference.
  uint64_t snapshotRequest = 0;
  std::unique_ptr<SoundTransformRecord> soundTransform;
  bool checkPolicyFile = false;
  bool closePending = false;
  bool paused = false;
  /// Held by the player's lifecycle, apart from the script's own pause: the
  /// time stands and no sound is pulled. Written under stateLock.
  bool suspended = false;
  bool preloadMode = false;
  SendChannel sendChannels[4];
  uint32_t soundStartVersion = 0;
  bool inBufferSeek = false;
  int32_t backBufferTimeMs = 3000;
  SecurityContext* securityContext = nullptr;     ///< Not owned.
  /// Guarded by soundTargetLock. Compared, never read: a target's clip is
  /// read through `soundTargetClips`.
  std::vector<DisplayNode*> soundTargets;
  /// Each target's clip (the node's timeline when it was attached; null for
  /// none), in step with `soundTargets`. A clip that goes leaves the list
  /// (forgetSoundTargetClip), so each one here lives.
  std::vector<SwfContent*> soundTargetClips;
  /// Each target's clip stream sound (null for none), in step with
  /// `soundTargets`: the live audio reaches the clips through these from
  /// the connection's thread, which never touches a clip itself.
  std::vector<std::shared_ptr<StreamAudioDecoder>> soundTargetSounds;
  /// The AS1/AS2 object (it owns the core): a weak handle, so the core
  /// never keeps a script object alive from C++.
  std::shared_ptr<legacy::LegacyTargetHandle> legacyStream;
  TMutex timeLock;
  double timeSeconds = 0;
  double timeBaseSeconds = 0;
  double peerTimeSeconds = 0;
  std::atomic<uint8_t> resyncRequested{1};
  bool inStatusCallback = false;
  /// Direct-mode sound path: what the feeder hands audio messages to in
  /// place of the engine. Made and dropped on the player thread under both
  /// queue locks; read there and by the feeder under them.
  std::unique_ptr<StreamAudioDecoder> streamingSound;
  StreamMediaSource* audioSource = nullptr;       ///< Attached microphone.
  /// The attached microphone's script object, held while it is attached:
  /// nothing else may reference it.
  Rooted<ScriptObject*> audioSourceObject;
  TMutex soundTargetLock;
  StreamMediaSource* videoSource = nullptr;       ///< Attached camera.
  TMutex stateLock;
  std::vector<DisplayNode*> videoDisplays;
  std::vector<VideoStreamFeed**> videoDisplaySlots;  ///< Each display's video source slot, in step with the list.
  bool videoDisplaysChanged = false;
  TMutex fpsLock;
  mutable TMutex meterLock;
  double currentFps = 0;
  double fpsSum = 0;
  uint32_t fpsSamples = 0;
  uint32_t fpsWindowLow = 0;
  uint32_t fpsWindowHigh = 0;
  uint32_t decodedFrames = 0;
  uint32_t frameTimes[16] = {};
  /// Guarded by meterLock (byte meters) and written by the state machine
  /// (frame meters); see MeterIndex.
  ByteRateMeter meters[8]{ByteRateMeter(this), ByteRateMeter(this), ByteRateMeter(this), ByteRateMeter(this),
                          ByteRateMeter(this), ByteRateMeter(this), ByteRateMeter(this), ByteRateMeter(this)};
  uint32_t bufferTimeMs = 0;
  uint32_t maxPauseBufferTimeMs = 600000;
  PeerClock peerClock;
  uint32_t bufferTimeMaxMs = 0;
  bool audioSampleAccess = false;
  bool videoSampleAccess = false;
  double audioLossRate = 0;
  double videoLossRate = 0;
  double droppedFrames = 0;
  /// The far peer id or group specifier text (NetStream.farID); empty for a
  /// stream of a server.
  PryleString peerSpec;
  bool peerSpecEmpty() const;
  PryleString publishName;
  PryleString peerPlayName;
  PryleString nearNonce;
  PryleString farNonce;
  int32_t audioReliable = 2;                      ///< 2: never set.
  bool audioReliableSet = false;
  bool videoReliable = true;
  bool videoReliableSet = false;
  bool dataReliable = true;
  bool dataReliableSet = false;
  bool publishAudioSampleAccess = false;
  bool publishVideoSampleAccess = false;
  bool receiveAudio = true;
  bool receiveVideo = true;
  bool peerPaused = false;
  bool directConnections = false;
  TMutex peerLock;
  bool transitionPending = false;                 ///< A play2 transition was sent.
  bool noAudioOutput = false;                     ///< Attaching the audio channel failed.
  uint32_t deliveredDataMessages = 0;             ///< Data messages handed to the client so far.

  // Playback state block. Values after reset in brackets.
  uint32_t stateFlags = kKeepSampleCache;         ///< [128]
  bool separateAudioDecode = false;
  bool inputEndSignalled = false;
  bool playStopped = false;
  std::atomic<uint8_t> restartRequested{0};
  std::atomic<uint8_t> restartPending{0};
  bool endHandled = false;
  bool serverInputEnded = false;
  std::atomic<bool> feederRunning{false};
  bool playStarted = false;
  bool endReached = false;
  bool framePresented = false;
  bool renderInfoDirty = false;
  bool completionDue = false;
  bool gpuVideoPath = false;
  bool needFirstFrame = true;                     ///< [1]
  bool inSeekSequence = false;
  bool completionPending = false;
  bool completionIsStep = false;
  bool enginePaused = false;
  bool seekEngineOnResync = false;
  bool closing = false;
  bool audioGapMarker = false;
  int32_t feedLimitMs = -1;
  bool bufferTimeZero = false;
  bool reportedPlaying = false;
  int32_t lastVolume = 0;
  uint32_t audioHeaderByte = kNoCodec;
  int32_t currentVideoCodec = kNoCodec;
  uint32_t queuedVideoBytes = 0;
  int32_t completionTargetMs = -1;
  int32_t completedTargetMs = -1;                 ///< The target of the completion due.
  int32_t lastFrameMs = -1;
  int32_t lastAudioReadMs = 0;
  int32_t lastAudioReadWallMs = 0;
  int32_t lastAudioFedMs = 0;
  int32_t lastVideoFedMs = 0;
  int32_t resyncTargetMs = -1;
  int32_t clockMs = 0;
  EngineReports reports;
  int32_t rendererGeometry[2] = {};               ///< The renderers' cached video geometry.

  TMutex presentLock;
  std::vector<MediaSample*> pendingSamples;       ///< One reference each.
  std::vector<MediaSample*> pendingSamples2;      ///< The second sample vector.
  double metadataFrameRate = 0;
  /// The picture size onMetaData gave (the first one stays until close);
  /// pictures set the stream format's own, which is compared for size changes.
  int32_t metaDataWidth = 0;
  int32_t metaDataHeight = 0;
  MediaSample* avcConfigSample = nullptr;         ///< One reference each.
  MediaSample* lastKeySample = nullptr;
  MediaSample* aacConfigSample = nullptr;
  RtmpMessage* pendingPlayComplete = nullptr;     ///< Owned.
  RtmpMessage* pendingDataMessage = nullptr;      ///< Owned.
  TSafeThread feederThread{kFeederThreadId};
  PlatformEvent feederWake;
  /// Passes the feeder has finished: lets a headless run on a virtual clock
  /// know that the feeder has handed over what it could since a wake.
  std::atomic<uint64_t> feederPasses{0};
  /// Set by a headless run on a virtual clock, which settles the stream's
  /// threads each tick: the service then waits for what it asks the feeder.
  std::atomic<bool> settledByHost{false};
  /// Wakes the feeder and waits (10 s at most) until `passes` more passes
  /// have finished; false at the deadline.
  bool awaitFeederPasses(int passes);
  /// Waits (10 s at most) until the engine's decode threads have nothing
  /// they could do; false at the deadline.
  bool awaitEngineCaughtUp();
  TMutex feederLock;
  float colourMatrix[9] = {};
  int32_t blackLevel = 16;
  StreamSource* streamSource = nullptr;           ///< Owned; made by the command dispatcher.
  SampleCache sampleCache;
  CodecWrapper* engine = nullptr;                 ///< One reference; null when stopped.
  CodecWrapper* audioEngine = nullptr;            ///< One reference.
  StreamFormat streamFormat_;                     ///< [codecs 2048, the rest 0]
  DecoderOutputInfo outputInfo_;
  DecodedVideoFrame currentFrame_;                ///< The picture on screen.
  uint64_t pictureSerial = 0;                     ///< Changes with every picture presented or released.
  CoreEventSink engineListener_{*this};
  std::vector<uint8_t> lastMetaData;
  std::vector<uint8_t> lastXmpData;
  PryleString resourceName;
  PryleString uri;
  bool useHardwareDecoder = true;
  bool decoderChoiceOpen = true;

  /// The sample cache is in use.
  bool cacheEnabled() const { return (stateFlags & kKeepSampleCache) != 0; }

 protected:
  Player* player_;                                ///< Not owned.
  NetStreamHost* host_;                           ///< Not owned.
  // Owned; made by buildParts and deleted by destroyParts, in the file that
  // knows their types (so this header needs none of them).
  PlaybackMessageQueue* playQueue_ = nullptr;
  PublishMessageQueue* publishQueue_ = nullptr;
  DirectMessageQueue* directQueue_ = nullptr;
  /// Made by the first startEngine, kept across restarts, deleted by reset.
  NetStreamVideoOutput* videoOutput_ = nullptr;

  /// The teardown shared by both destructors: close with the source kept.
  void closeForTeardown();
  /// The sub-objects of other sides (queues, engine-facing records), made
  /// and destroyed in the files that know their types.
  void buildParts();
  void destroyParts();
  void registerPublishChannels();
  void unregisterPublishChannels();
  void resetPublishQueue();

 private:
  // The direct queue, null-safe until it exists.
  UnwindableLock* directLock();
  double directDuration(MessageChannel channel);
  int32_t directSinceInsertMs();
  RtmpMessage* directHead(MessageChannel channel);
  std::unique_ptr<RtmpMessage> directPop(MessageChannel channel);
  void dispatchPublishStatus();
  /// Releases every pending sample.
  void releasePendingSamples();
  /// Releases `engine` and clears it. `stateLock` held.
  void releaseEngine();
  void resetPlaybackState();
};

/// A core owned by an ActionScript 3 NetStream object: status and render
/// events go to the owner.
class ScriptNetStreamCore : public NetStreamCore {
 public:
  ScriptNetStreamCore(Player* player, NetStreamHost* host, NetStreamConnection* connection,
                      NetStreamScriptOwner* owner, SecurityContext* securityContext);
  /// Clears the owner's pointer to the core first.
  ~ScriptNetStreamCore() override;

  bool onStatus(const StatusEvent& event) override;
  NetStreamScriptOwner* scriptOwner() const override { return owner_; }
  bool deliverResult(bool isResult, legacy::LegacyObject* responder, uint64_t value) override;
  /// The owner is going: nothing is delivered to it any more.
  void ownerGone() { owner_ = nullptr; }

 private:
  /// Not owned: the owner owns the core and calls ownerGone before it goes.
  NetStreamScriptOwner* owner_;
};

/// The stream sound of `clip` (kept in its sound state): what the live
/// audio of the streams attached to it plays through. Made with `player`'s
/// stream output when `make` is set and it has none; null without one.
/// Player thread.
std::shared_ptr<StreamAudioDecoder> clipStreamSound(SwfContent& clip, Player* player, bool make);
/// Hands the clip's stream sound (when it has one) the empty audio message,
/// stamped `timeMs`: what it plays drains and ends. Player thread.
void endClipStreamSound(SwfContent& clip, uint32_t timeMs);

}  // namespace qz::media
