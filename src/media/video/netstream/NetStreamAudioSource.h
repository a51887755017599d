#pragma once
// The sound of a NetStream that plays with a buffer time: the stream's
// MixerChannel decodes nothing itself, its decoder is a NetStreamAudioSource
// that copies the engine's decoded PCM straight into the mixer's buffer.
// What the mixer takes drives the stream's audio clock (samples consumed at
// 44.1 kHz plus a clock offset), and the clock is pulled back to the
// engine's own timestamps whenever the two part by more than 50 ms: video
// follows audio.
//
// The source reaches its stream through AudioPullHost (the NetStreamCore
// answers it), so that the pull's bookkeeping is written once and tested
// with a stream double. The channel lives and dies with the source: the
// channel owns it as its decoder.

#include <cstdint>
#include <memory>

#include "media/codecs/SoundBlock.h"
#include "media/codecs/SoundDecompressor.h"
#include "media/sound/MixerChannel.h"
#include "memory/heap/Locks.h"
#include "player/SoundTransformRecord.h"

namespace qz::media {

/// What the mixer's pull reads and writes of its stream. Every call is made
/// on the mixer's thread with `stateLock` held.
class AudioPullHost {
 public:
  /// The core's stateLock, taken for the whole pull.
  virtual UnwindableLock& stateLock() = 0;
  virtual bool hasEngine() const = 0;
  /// `paused`, `positionReset` or `resyncRequested` is set.
  virtual bool pullSuspended() const = 0;
  /// The decoded PCM format word of the engine's output (rate code in bits
  /// 2-3, bit 1 16-bit, bit 0 stereo), used while no channel is open.
  virtual uint32_t decodedPcmFormat() const = 0;
  /// The engine's `readAudio`: up to `capacity` bytes into `destination`;
  /// `produced` the bytes copied, `timeMs` the time of the first (0: none).
  virtual bool readEngineAudio(uint8_t* destination, int32_t capacity, int32_t& produced, int32_t& timeMs) = 0;
  virtual int32_t playerClockMs() const = 0;
  /// The playback queue's audio channel, null when none is open.
  virtual MixerChannel* audioChannel() const = 0;

  // The playback queue. Its clock fields are read on the player thread too.
  virtual uint32_t samplesConsumed() const = 0;  ///< Counted at 44.1 kHz.
  virtual void setSamplesConsumed(uint32_t samples) = 0;
  virtual int32_t clockOffsetMs() const = 0;
  virtual void setClockOffsetMs(int32_t offset) = 0;
  /// Buffer.Empty: when the queue has a buffer time, holds less than `ms`
  /// (counted from the play position) and has not ended, it starts
  /// buffering; true then. Never waits for the queue's lock (the player
  /// thread holds it while it stops the channel in the mixer): false while
  /// it is busy, and a later pull asks again.
  virtual bool startBufferingBelow(int32_t ms) = 0;

  // The core's playback fields.
  virtual int32_t lastAudioReadMs() const = 0;
  virtual void setLastAudioReadMs(int32_t timeMs) = 0;
  virtual void setLastAudioReadWallMs(int32_t wallMs) = 0;
  virtual int32_t lastAudioFedMs() const = 0;
  /// The engine's sound has ended: what its ring holds is the last of it.
  virtual bool engineDrained() const = 0;
  virtual bool audioGapMarker() const = 0;
  virtual void requestResync() = 0;  ///< `resyncRequested` = 1.

 public:
  virtual ~AudioPullHost() = default;
};

class NetStreamAudioSource final : public SoundDecompressor {
 public:
  /// One hour at 44.1 kHz: the samples-consumed count wraps past it.
  static constexpr uint32_t kWrapSamples = 158760000;
  static constexpr int32_t kDriftToleranceMs = 50;
  /// Less than this buffered once sound has flowed makes the queue buffer.
  static constexpr int32_t kStarvedBufferMs = 200;

  explicit NetStreamAudioSource(AudioPullHost* host) : host_(host) {}
  /// A source that owns its host (the stream core's adapter).
  explicit NetStreamAudioSource(std::unique_ptr<AudioPullHost> host);
  ~NetStreamAudioSource() override;

  /// The mixer's pull: `readAudioForMixer` (out, max(count, 0)). Mixer thread.
  int32_t decompress(void* out, int32_t count) override;
  /// Frames of the channel's format produced into `destination` (0: the
  /// mixer plays silence). Takes stateLock.
  static int32_t readAudioForMixer(AudioPullHost& host, uint8_t* destination, int32_t frames);

  /// The channel's format record: its PCM format word and a read window of
  /// frames the mixer takes before it asks again (one endless stream).
  SoundBlock& formatRecord() { return record_; }
  /// What the channel's `owner` points at (a sound target's nested
  /// transform), kept as long as the channel; replaced under the mixer's lock.
  void setOwner(std::shared_ptr<const SoundOwnerTransform> owner) { owner_ = std::move(owner); }
  const SoundOwnerTransform* owner() const { return owner_.get(); }

  /// Bytes of one frame of a PCM format word: 1, 2, 2 or 4.
  static int32_t frameBytes(uint32_t format) { return kFrameBytes[format & 3]; }

  /// The clock arithmetic of one non-empty pull, on the queue's samples
  /// consumed `s` and clock offset `o`: the drift correction against the
  /// engine's time `engineMs` (0: none), then `frames` frames of `format`
  /// counted at 44.1 kHz and the hourly wrap. Answers the samples by which
  /// the channel's own played count must be lowered (0 or kWrapSamples).
  static uint32_t advanceClock(uint32_t& s, int32_t& o, int32_t engineMs, int32_t frames, uint32_t format);
  /// The stream's audio clock in ms before the queue's clock origin.
  static int64_t clockMs(uint32_t s, int32_t o) { return int64_t(s) * 10 / 441 + o; }

 private:
  static constexpr int32_t kFrameBytes[4] = {1, 2, 2, 4};
  AudioPullHost* host_;  ///< Outlives the channel (or is `ownedHost_`).
  std::unique_ptr<AudioPullHost> ownedHost_;
  SoundBlock record_;
  std::shared_ptr<const SoundOwnerTransform> owner_;  ///< Deleted as the type it was made as.
};

/// The volume handed to the engine: the stream's own transform volume when
/// it has one, else the first sound target's movie volume, else 100; times
/// the Player's global volume / 100, as the engine's 0..255 byte.
int32_t netStreamVolume(const SoundTransformRecord* streamTransform, const int32_t* targetVolume,
                        int32_t globalVolume);

}  // namespace qz::media
