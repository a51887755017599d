#pragma once
// The process-wide software mixer: every playing sound is a MixerChannel in
// its list; each output buffer is filled by pulling frames from every
// channel's decoder, converting them to the output format, applying the
// envelope and the composed sound transform, and summing with saturation.
// The audio output device (IosAudioOutput) derives from it and asks it to
// fill buffers from its own thread.
//
// Locking: one recursive owner lock guards the channel list and every mix.
// The main thread admits, stops and reaps channels; the device thread fills
// buffers. Lock order: the owner lock, then the device's queue lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "media/sound/MixerChannel.h"

namespace qz::media {

class SoftwareMixer {
 public:
  static constexpr int kMaxBuffers = 8;
  static constexpr int kMaxChannels = 32;
  static constexpr int kCaptureFrames = 512;

  /// A header per output buffer, handed to the device.
  struct BufferHeader {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t index = 0;
    uint8_t inUse = 0;
  };

  SoftwareMixer();
  virtual ~SoftwareMixer();
  SoftwareMixer(const SoftwareMixer&) = delete;
  SoftwareMixer& operator=(const SoftwareMixer&) = delete;

  // ---- Device operations (the device answers them) ----------------------------
  virtual void setUseSpeakerphoneForVoice(bool on) { useSpeakerphoneForVoice_ = on; }
  virtual bool useSpeakerphoneForVoice() const { return useSpeakerphoneForVoice_; }
  virtual bool shouldStopWhenIdle() const { return false; }
  virtual void applyPlaybackMode() {}
  /// Starts the output; false when it cannot.
  virtual bool open() { return false; }
  virtual bool close() { return true; }
  /// The output format word, buffer count and buffer size in bytes.
  virtual void queryFormat(uint32_t& format, int32_t& bufferCount, int32_t& bufferBytes);
  virtual void release() {}
  virtual bool isOpen() const { return false; }
  virtual void prepareBuffer(BufferHeader& buffer) { (void)buffer; }
  virtual void beginFill(BufferHeader& buffer) { (void)buffer; }
  /// A filled buffer (the device's thread, under the owner lock).
  virtual void submitBuffer(BufferHeader& buffer) { (void)buffer; }

  // ---- Main thread ---------------------------------------------------------------
  /// Binds the owner lock and asks the device for its format.
  void attach(std::recursive_mutex* ownerLock);
  /// 1 when the channel plays (or waits for data), 0 when refused.
  int addChannel(MixerChannel* channel, int32_t contentVersion);
  /// Unlinks stopped channels; natural ends go on the completion list.
  void reap();
  void stopAllChannels();
  void stopBlock(const SoundBlock* block);
  void stopPlayer(const Player* player);
  void stopChannel(MixerChannel* channel);
  bool isBlockPlaying(const SoundBlock* block);
  /// Stops the channels of `player` whose content `caller` may access (all
  /// of them for a null caller).
  void stopAccessible(const SecurityContext* caller, const Player* player);
  /// True as soon as `caller` may not access some channel's content.
  bool anyInaccessible(const SecurityContext* caller);
  /// Stops the channels started by timeline `movie` or by content of
  /// `context` (a movie unloads).
  void stopByOwner(const void* movie, const SecurityContext* context);
  /// Content of `context` is stopped (its Loader unloads and stops it): its
  /// channels stop and go, and natural ends of its channels not told yet
  /// are never told.
  void dropContext(const SecurityContext* context);
  /// Timeline `movie` goes: its channels play on, owned by `parent` (none
  /// when null or the movie itself), and lose their display owner.
  void detachMovie(const void* movie, const void* parent);
  /// Stops the channels whose block's stream key is `streamKey` (not null).
  void stopStream(const void* streamKey);
  /// Stops `owner`'s channels: all of them, or those playing `block`.
  void stopCharacter(const void* owner, const SoundBlock* block);
  /// Stops the output while it runs and no channel belongs to another player.
  void suspendFor(const Player* player);
  /// Starts the output again when `player` has a channel (its first fades in).
  void resumeFor(const Player* player);
  /// Main thread, each frame: each timeline channel's owner transform.
  void refreshOwnerTransforms();
  /// Starts waiting channels of `player` whose data arrived.
  void startDeferred(const Player* player);
  /// Each frame: stops the output after 10 s of idle buffers when the device agrees.
  void idleCheck();
  /// Reaps, then tells the client of every natural end of `player`'s
  /// channels and releases them. May run script code.
  void dispatchCompletions(const Player* player);
  /// Releases the undelivered completions of `player` without telling
  /// anyone (the player closes).
  void discardCompletions(const Player* player);
  /// The sound activity of `player`: its linked channels not stopped
  /// (waiting ones count: they play once their data is in). Any thread.
  int32_t activeChannels(const Player* player);
  void setPlaybackMode(int32_t mode);
  int32_t playbackMode() const { return playbackMode_; }

  // ---- Device thread -------------------------------------------------------------
  /// Mixes (or silences) output buffer `index` and submits it.
  void fillBuffer(int index, bool silence);
  /// Buffer `index` was played; its stamp is latency + now.
  void bufferDone(int index, int32_t latencyMs);
  bool isBufferFree(int index) const;
  /// The next scratch buffer of this mix, made and zeroed on first use.
  uint8_t* nextScratchBuffer();

  // ---- Queries ---------------------------------------------------------------------
  std::recursive_mutex& ownerLock() { return *ownerLock_; }
  uint32_t outputFormat() const { return outputFormat_; }
  int32_t bufferCount() const { return bufferCount_; }
  int32_t bufferBytes() const { return bytesPerBuffer_; }
  int32_t bufferLength44() const { return bufferLength44_; }
  int32_t framesPerBuffer() const { return framesPerBuffer_; }
  const BufferHeader& buffer(int index) const { return headers_[index]; }
  int32_t idleBuffers() const { return idleBuffers_; }
  bool captureEnabled() const { return captureEnabled_ != 0; }
  const int16_t* captureLeft() const { return captureLeft_; }
  const int16_t* captureRight() const { return captureRight_; }
  /// The capture context of scratch slot `i` of the last mixed buffer (null: none).
  SecurityContext* captureContext(int i) const { return i >= 0 && i < kMaxChannels ? captureContexts_[i] : nullptr; }
  /// Linked channels (tests and the stop-by-owner walks).
  MixerChannel* firstChannel() const { return head_; }
  /// The clock in ms that stamps buffers; steady time unless set.
  void setClock(std::function<int32_t()> clock) { clock_ = std::move(clock); }
  int32_t now() const;

  // ---- The mix's building blocks (plain; tests compare against references) ---
  static SoundTransformRecord compose(const SoundTransformRecord& c, const SoundTransformRecord& g);
  /// 16-bit data of `format`, `frames` frames.
  static void applyTransform(uint32_t format, int16_t* data, int32_t frames, const SoundTransformRecord& t);
  static void applyEnvelope(uint32_t format, uint8_t* data, int32_t length44, int32_t position,
                            const SoundEnvelope& envelope);

 protected:
  void startOutput();
  void stopOutput();
  /// Makes all scratch buffers before the first mix.
  void prepareScratchBuffers() {
    for (int i = 0; i < kMaxChannels; ++i) nextScratchBuffer();
    scratchUsed_ = 0;
  }

 private:
  enum class CompletionEnd { Dispatch, Discard };
  /// Takes `player`'s completed channels off the list and releases them, telling their clients first when
  /// `end` is Dispatch.
  void endCompletions(const Player* player, CompletionEnd end);
  bool prepareChannel(MixerChannel* ch);
  void mix(int index, uint8_t* out);
  void mixScript(MixerChannel* ch, uint8_t* dst, int32_t need, int index);
  void mixTimeline(MixerChannel* ch, uint8_t* dst, int32_t need, int index);
  void mixStreaming(MixerChannel* ch, uint8_t* dst, int32_t need, int index);
  /// Converts `frames` frames of `format` in scratch slot `slot` to the output format.
  void convert(MixerChannel* ch, int slot, uint32_t format, int32_t frames);
  SoundTransformRecord channelTransform(const MixerChannel* ch) const;
  void stopWhere(const std::function<bool(MixerChannel*)>& match);
  void freeBuffers();

  MixerChannel* head_ = nullptr;
  int32_t idleBuffers_ = 0;
  int32_t bufferLength44_ = 0;
  int32_t bufferCount_ = 0;
  uint8_t outputStarted_ = 0;
  int32_t framesPerBuffer_ = 0;
  int32_t bytesPerBuffer_ = 0;
  uint8_t* outputBuffers_[kMaxBuffers] = {};  ///< Owned.
  int32_t scratchBytes_ = 0;
  int32_t scratchUsed_ = 0;
  uint8_t* scratch_[kMaxChannels] = {};  ///< Owned; allocated on first use.
  uint8_t* convertBuffer_ = nullptr;     ///< Owned; the other side of each conversion step.
  std::vector<int32_t> accumulator_;     ///< 1024 samples, reused.
  uint8_t captureEnabled_ = 0;
  int16_t captureLeft_[kCaptureFrames] = {};
  int16_t captureRight_[kCaptureFrames] = {};
  SecurityContext* captureContexts_[kMaxChannels] = {};
  uint8_t reapNeeded_ = 0;
  uint8_t completionsPending_ = 0;
  BufferHeader headers_[kMaxBuffers];
  std::recursive_mutex* ownerLock_ = nullptr;
  std::recursive_mutex ownLock_;  ///< Until attach binds the owner's.
  int32_t playbackMode_ = 0;
  bool useSpeakerphoneForVoice_ = false;
  uint32_t outputFormat_ = 0;
  int32_t playedStamps_[kMaxBuffers] = {};
  std::function<int32_t()> clock_;
  /// Natural ends waiting for their player's frame step (each holds a reference).
  std::vector<MixerChannel*> completions_;
};

}  // namespace qz::media
