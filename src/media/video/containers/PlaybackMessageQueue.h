#pragma once
// The media a playing stream has received but not yet played, with a
// non-zero buffer time: one list per channel (audio, video, data, other) in
// arrival order, the rules that decide which messages are accepted, the
// measure of how much is buffered, the buffering state that turns into
// "NetStream.Buffer.Full", "NetStream.Buffer.Empty" and "NetStream.Buffer.Flush",
// the stream's audio channel in the mixer and the stream clock derived from
// it. With in-buffer seeking on, copies of what was played stay in a back
// buffer, so a seek or a step near the play position is served from here.
//
// Producers (the network thread, the download source's worker, the player
// thread) and the decode side (the feeder thread) meet under one lock: every
// field below is read and written under `lock` unless noted. Status events are
// posted only after the lock is released. Lock order: the queue lock, then
// the player's audio-output lock.
//
// The stream that owns the queue plugs in through PlaybackQueueHost: what the
// queue reads of it (its kind of play, its clock, its codecs) and what it
// asks of it (a resynchronisation, its status events, the audio channel's
// binding to the mixer).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media/sound/MixerChannel.h"
#include "media/video/containers/MessageList.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/containers/StreamStatusSink.h"
#include "media/video/decode/AudioFormat.h"
#include "memory/heap/Locks.h"

namespace qz {
class Player;
class SecurityContext;
}  // namespace qz

namespace qz::media {

/// Times are 32-bit milliseconds; this is "none".
inline constexpr uint32_t kNoTime = 0xFFFFFFFFu;

/// The stream that owns a playback queue. Called by the queue with its lock
/// held, except postStatus (never under the lock) and the audio-channel
/// calls (under the lock, before any message is touched).
class PlaybackQueueHost : public StreamStatusSink {
 public:
  // ---- The player --------------------------------------------------------------
  /// The player's clock in milliseconds (the virtual clock when headless).
  virtual uint32_t now() = 0;
  virtual Player* player() { return nullptr; }
  virtual SecurityContext* securityContext() { return nullptr; }
  /// The buffer counts as full: the player's sound mixer may start its sound.
  virtual void wakeSoundMixer() {}
  /// The player's audio-output lock, held by flush inside the queue lock.
  virtual void lockAudioOutput() {}
  virtual void unlockAudioOutput() {}

  // ---- The play ------------------------------------------------------------------
  /// A download source plays (progressive play of a URL or data input).
  virtual bool isProgressive() const = 0;
  /// play(null): the script appends the bytes.
  virtual bool isAppendBytesMode() const { return false; }
  virtual bool isPaused() const = 0;
  /// The play has stopped (the end of the stream was played out).
  virtual bool playStopped() const { return false; }
  /// Effective SWF version of the playing content.
  virtual int32_t swfVersion() const = 0;
  /// Not progressive, a buffer time, a connection that allows it and the
  /// stream's inBufferSeek switched on.
  virtual bool inBufferSeekEnabled() const { return false; }
  /// NetStream.backBufferTime in milliseconds.
  virtual uint32_t backBufferTime() const { return 3000; }
  /// NetStream.bufferTimeMax in milliseconds (0: no catch-up).
  virtual uint32_t maxBufferTime() const { return 0; }

  // ---- The stream clock and what the decoders were given -----------------------
  /// NetStream.time.
  virtual double streamTimeSeconds() const = 0;
  virtual void setStreamTimeSeconds(double seconds) = 0;
  /// A resynchronisation of the play to `resyncTarget()` is pending.
  virtual bool resyncPending() const = 0;
  virtual uint32_t resyncTarget() const { return kNoTime; }
  /// Asks for a resynchronisation; `targetMs` kNoTime keeps the target.
  virtual void requestResync(uint32_t targetMs) = 0;
  /// Timestamps of the last audio and video messages handed to the decoders (-1 none).
  virtual int32_t lastAudioFed() const = 0;
  virtual int32_t lastVideoFed() const = 0;
  /// Time of the video frame on screen, -1 none.
  virtual int32_t lastPresentedFrameTime() const { return -1; }
  /// A step or in-buffer seek target is pending in the play.
  virtual bool steppingPending() const { return false; }

  // ---- Codecs and the decode pipeline -------------------------------------------
  /// kNoCodec: the stream has no track of that kind.
  virtual int32_t audioCodecId() const = 0;
  virtual void setAudioCodecNone() = 0;
  virtual int32_t videoCodecId() const = 0;
  /// Attaching the audio channel to the mixer failed once.
  virtual bool hasNoAudioOutput() const = 0;
  virtual void setNoAudioOutput() = 0;
  /// The decode pipeline exists, runs and is not paused.
  virtual bool engineRunning() const { return false; }
  virtual void pauseEngine() {}
  /// A flush of content of SWF version 14 or lower keeps the decoder's AVC
  /// configuration: the sequence header goes straight to the video decoder.
  virtual void handVideoConfigToDecoder(std::unique_ptr<RtmpMessage> header) { (void)header; }

  // ---- Buffer time after an underrun ---------------------------------------------
  /// How often the automatic buffer time was raised before; counts this time.
  virtual uint32_t noteBufferRaise() = 0;
  /// The automatic buffer time (the lowest a null connection accepts) and the
  /// stream's effective buffer time after an underrun.
  virtual void raiseBufferTime(uint32_t automaticMs, uint32_t effectiveMs) = 0;

  // ---- Status (postStatus of the sink) -------------------------------------------------
  /// A server stream's Play.Start was reported (started set, input-ended cleared).
  virtual void notePlayStarted() {}
  /// A server stream's Play.Stop was reported (input-ended set).
  virtual void noteInputEnded() {}

  // ---- The audio channel --------------------------------------------------------------
  /// Gives a new channel its pull source, format, read window, sound
  /// transform and owner.
  virtual void bindAudioChannel(MixerChannel& channel) { (void)channel; }
  /// Links the channel into the mixer; false when the mixer refuses it.
  virtual bool attachAudioChannel(MixerChannel& channel) {
    (void)channel;
    return false;
  }
  /// The queue lets go of the channel: the mixer stops it.
  virtual void detachAudioChannel(MixerChannel& channel) { (void)channel; }
  /// The mixer's companion object of the channel (prepareAudioChannel).
  virtual void prepareAudioChannel(MixerChannel& channel) { (void)channel; }

 protected:
  ~PlaybackQueueHost() = default;
};

/// The sound format the channel plays and what the mixer took of it.
struct StreamAudioFormat {
  /// FLV layout: rate code in bits 2-3 (5.5, 11, 22, 44 kHz), bit 1 16-bit, bit 0 stereo.
  uint32_t format = 0;
  /// Samples at the format's own rate the mixer consumed.
  int32_t samplesConsumed = 0;
};

class PlaybackMessageQueue final : public CatchUpClock {
 public:
  static constexpr int32_t kChannels = 4;
  /// Status events are posted at most this often.
  static constexpr uint32_t kDispatchIntervalMs = 100;

  /// All lists empty, buffer time 0, the clock stopped; then flushed
  /// (restart, nothing kept): buffering, waiting for a keyframe.
  explicit PlaybackMessageQueue(PlaybackQueueHost* host);
  ~PlaybackMessageQueue();
  PlaybackMessageQueue(const PlaybackMessageQueue&) = delete;
  PlaybackMessageQueue& operator=(const PlaybackMessageQueue&) = delete;

  // ---- Producers ----------------------------------------------------------------
  /// The acceptance rules, then the full test. Takes ownership; a message
  /// refused is destroyed. True when it was queued.
  bool enqueue(std::unique_ptr<RtmpMessage> message, bool force = false);
  /// A data message appended to the data channel with none of the rules.
  void appendData(std::unique_ptr<RtmpMessage> message);
  /// The producer delivered its last message: Buffer.Flush once; the buffer
  /// counts as full from now on.
  void markEnded();

  // ---- The decode side --------------------------------------------------------------
  std::unique_ptr<RtmpMessage> popFront(MessageChannel channel);
  /// The same for a caller that holds the lock.
  std::unique_ptr<RtmpMessage> popFrontLocked(MessageChannel channel);
  /// The head of a list (under the lock; it stays the queue's).
  RtmpMessage* head(MessageChannel channel) const { return forward_[int(channel)].head; }
  RtmpMessage* tail(MessageChannel channel) const { return forward_[int(channel)].tail; }

  // ---- Buffering -------------------------------------------------------------------------
  /// restart: a new play or seek (Buffer.Flush pending); keep: the messages
  /// stay and only the clock restarts.
  void flush(bool restart, bool keep);
  void setBufferTime(uint32_t ms);
  uint32_t bufferTime() const;
  /// Milliseconds buffered; with progress, counted from the play position.
  uint32_t bufferLength(bool includeProgress) const;
  double channelBytes(MessageChannel channel) const;
  uint32_t channelDuration(MessageChannel channel) const;
  /// The larger of the audio and video tail timestamps, 0 when both are empty.
  uint32_t latestMediaTime() const;
  /// Whether the decoders ran dry because the stream's last sample played.
  enum class AtStreamEnd { kNo, kYes };
  /// The decoders ran dry: Buffer.Empty (once Full was reported), a larger
  /// buffer time, and a restarted clock for a stream without audio. At the
  /// stream's end that clock stays stopped.
  void startBuffering(AtStreamEnd atEnd = AtStreamEnd::kNo);
  /// The full test with `added` as the message just appended (may be null).
  void checkFull(const RtmpMessage* added);

  // ---- Sound and clock ---------------------------------------------------------------------
  /// Opens the stream's channel in the mixer; when the mixer refuses it the
  /// stream plays without sound on the queue's own clock.
  void openAudioChannel();
  void prepareAudioChannel();
  /// Detaches and releases the channel (paused, stopped, buffering).
  void releaseAudioChannel();
  /// Stream time in milliseconds: the channel's audio clock, the wall clock
  /// of a stream without audio, or the stream's own time.
  double streamTime();
  /// Whether the channel still has sound to be heard: the mixer has not
  /// taken its end yet, or the device has not played what it took (the
  /// stamp of its last buffer lies ahead). False without a channel.
  bool soundToBeHeard();
  /// The catch-up period of the maximum buffer time (0: none). Any thread.
  int32_t catchUpPeriod() const override;
  /// Without audio output, advances the clock offset by 1 ms per period.
  void catchUpStep();

  // ---- Status --------------------------------------------------------------------------------
  /// Posts the pending NetStatus events (player thread, each frame).
  void dispatchStatus();
  /// Posts a pending Buffer.Empty and Buffer.Full at once, whatever the
  /// interval: the stream ends, and they happened before its end.
  void dispatchBufferLevels();

  // ---- Back buffer, in-buffer seek and steps ----------------------------------------------------
  /// Keeps a copy of a message the decoders were given (the caller keeps
  /// `played`) and prunes the back buffer to the back buffer time.
  void keepPlayed(const RtmpMessage& played);
  /// Re-cuts the lists at `timeMs` when it lies inside what is buffered.
  bool seekInBuffer(uint32_t timeMs);
  /// The first AMF0 value is the string "onMetaData" (any case).
  static bool isMetadataMessage(const RtmpMessage& message);
  /// Drops every forward message at or after `timeMs`; with `endSequence`
  /// an AVC stream gets its end-of-sequence message there.
  void truncateAt(uint32_t timeMs, bool endSequence);
  /// Milliseconds held behind the play position.
  uint32_t backBufferLength() const;
  /// The head of the video back buffer (else of the audio one); null while
  /// in-buffer seeking is off.
  const RtmpMessage* firstBackBufferMessage() const;
  /// The largest number of messages in one back-buffer list.
  uint32_t backBufferMaxCount() const;
  /// Presentation time of the frame `frames` frames away from the play
  /// position (backwards when negative), or -1.
  int64_t stepTarget(int32_t frames) const;
  void notifySeek(uint32_t timeMs);
  void notifyStep();
  RtmpMessage* backHead(MessageChannel channel) const { return back_[int(channel)].head; }
  RtmpMessage* backTail(MessageChannel channel) const { return back_[int(channel)].tail; }

  /// Guards every field and list below.
  mutable TMutex lock;

  // ---- State shared with the stream (under `lock`) ------------------------------------
  uint8_t transitionPending = 0;  ///< A play2 transition was sent.
  uint8_t fullReported = 0;       ///< Buffer.Full posted since the last flush.
  uint8_t dropEarlyAudio = 0;     ///< Set by truncation.
  int32_t lastTimestamp = -1;     ///< Of the last accepted video message.
  int32_t lastVideoTimestamp = -1;
  uint8_t pausePending = 0, unpausePending = 0;
  uint8_t playStartPending = 0;
  uint8_t serverStopped = 0;
  uint8_t seekPending = 0;
  uint32_t seekTime = 0;
  uint8_t stepPending = 0;
  uint8_t switchInProgress = 0;
  /// "pause" commands the stream source sent whose Pause.Notify the queue
  /// reports itself: that many notices from the server are not delivered.
  uint32_t pauseNoticesToSwallow = 0;
  /// At 44.1 kHz since the last flush. Atomic, as is the clock offset: the
  /// stream's audio source moves both from the mixer's thread without the lock.
  std::atomic<int32_t> audioSamplesConsumed{0};
  uint8_t serverStream = 0;
  uint8_t buffering = 0;
  uint8_t ended = 0;
  uint8_t flushPending = 0;
  uint8_t channelOpen = 0;
  uint8_t waitForKeyframe = 0;
  double clockOrigin = 0;
  double audioMs[2] = {0, 0};
  uint32_t emptyTime = kNoTime;
  uint32_t fullTime = kNoTime;
  uint32_t lastDispatch = kNoTime;  ///< kNoTime: never dispatched.
  int32_t clockStart = -1;
  std::atomic<int32_t> clockOffset{0};
  double lastComputedTime = 0;
  int32_t lastComputedTick = 0;
  StreamAudioFormat audioFormat;
  int32_t catchUpTick = 0;
  /// Written by the server's switch-point announcement (0 none).
  uint32_t transitionPoint = 0;
  /// The channel in the mixer; one reference owned here, null when none.
  MixerChannel* audioChannel = nullptr;

 private:
  bool acceptLocked(RtmpMessage& m, bool force);
  uint32_t bufferLengthLocked(bool includeProgress) const;
  void checkFullLocked(const RtmpMessage* added);
  uint32_t currentStreamTime() const;
  int32_t computeCatchUpPeriodLocked() const;
  void releaseAudioChannelLocked();
  void clearBackBufferLocked();
  /// The copy of a message as the back buffer keeps it.
  static std::unique_ptr<RtmpMessage> backCopy(const RtmpMessage& m);
  static bool sameAs(const RtmpMessage& a, const RtmpMessage& b);
  void pruneBackBuffer(const RtmpMessage& m);
  void dropVideoBefore(RtmpMessage* cut);
  bool seekVideo(uint32_t t);
  void seekAudio(uint32_t t);
  void seekData(uint32_t t);

  PlaybackQueueHost* host_;  ///< The owning stream; outlives the queue.
  uint32_t bufferTime_ = 0;
  std::atomic<int32_t> catchUpPeriod_{0};  ///< Computed by catchUpStep, read by the mixer.
  MessageList forward_[kChannels];
  MessageList back_[kChannels];
  std::unique_ptr<RtmpMessage> savedVideoConfig_;  ///< Last AVC sequence header cut off the video back buffer.
  std::unique_ptr<RtmpMessage> savedMetadata_;     ///< Last onMetaData cut off the data back buffer.
};

}  // namespace qz::media
