#pragma once
// One playing sound in the software mixer: a script sound (Sound.play), a
// timeline event sound, or a streaming sound that pulls its blocks. Counted:
// the starter holds one reference, the mixer another while it is linked.
// Positions are in 44.1 kHz units unless named as own-rate frames.

#include <cstdint>
#include <functional>
#include <memory>

#include "media/codecs/SoundBlock.h"
#include "player/SoundTransformRecord.h"

namespace qz {
class Player;
class SecurityContext;
}  // namespace qz

namespace qz::media {

class SoftwareMixer;
class SoundDecompressor;
class MixerChannel;
class CatchUp;

/// A volume envelope: up to 8 points; a level of 32768 is unity.
struct SoundEnvelope {
  struct Point {
    uint32_t position = 0;  ///< 44.1 kHz units from the sound's start.
    uint16_t left = 0;
    uint16_t right = 0;
  };
  int32_t count = 0;  ///< 0: none.
  Point points[8];
};

/// The script side of a channel (the SoundChannel object). Called on the
/// main thread only.
class MixerChannelClient {
 public:
  /// The natural end reached the frame step. May run script code.
  virtual void soundCompleted(MixerChannel& channel) = 0;
  /// The mixer lets go of the channel (after completion or a stop).
  virtual void channelReleased(MixerChannel& channel) { (void)channel; }
  /// A dynamic sound (format code 16) asks its script for samples: when
  /// the channel is prepared and once per frame. May run script code.
  virtual void serviceDynamicSound(MixerChannel& channel) { (void)channel; }

 protected:
  ~MixerChannelClient() = default;
};

/// The nested transforms of a timeline sound's display owner: the product
/// of the sound states from the owner's node out to its movie's root.
class SoundOwnerTransform {
 public:
  virtual SoundTransformRecord nestedTransform() const = 0;

 protected:
  ~SoundOwnerTransform() = default;
};

/// The media stream whose audio a channel plays (video): its catch-up
/// period (every n-th frame's worth faster; 0 none) times the channel's
/// catch-up engine. Read on the device's thread.
class CatchUpClock {
 public:
  virtual int32_t catchUpPeriod() const = 0;

 protected:
  ~CatchUpClock() = default;
};

class MixerChannel {
 public:
  /// A channel with count 0, in-point 0, no out-point, fade-in pending.
  MixerChannel(Player* player, SecurityContext* context);
  virtual ~MixerChannel();
  MixerChannel(const MixerChannel&) = delete;
  MixerChannel& operator=(const MixerChannel&) = delete;

  void retain() { ++refCount; }
  /// Destroys the channel when the count reaches 0.
  void release();
  /// Copies `t`, allocating the record on first use.
  void setTransform(const SoundTransformRecord& t);

  /// The output buffer `index` was played at `timeMs`.
  virtual void bufferPlayed(int index, int32_t timeMs);
  /// The current frame of a streaming sound (0 when not linked).
  int32_t framePosition(int32_t nowMs) const;

  enum Flags : int32_t { kNoMultiple = 1, kStopBlock = 2 };

  // ---- What the starter sets before admission -------------------------------
  Player* player;                  ///< Owning player (not owned; may be null in tests).
  SecurityContext* context;        ///< Of the content that started it.
  SoundBlock* block = nullptr;     ///< Not owned.
  SoundEnvelope envelope;
  int32_t flags = 0;
  int32_t loops = 1;               ///< Plays remaining; 2 or more restart at the end.
  int32_t inPoint = 0;
  int32_t outPoint = INT32_MAX;    ///< INT32_MAX: none.
  /// Streaming channels: fetches the next block into `block`; true when it did.
  std::function<bool(MixerChannel&)> pull;
  MixerChannelClient* client = nullptr;       ///< The script channel; null for timeline sounds.
  const SoundOwnerTransform* owner = nullptr;  ///< Timeline sounds with a display owner.
  /// The timeline that started it (timeline sounds), whose movie's stop
  /// orders reach it; null for script sounds.
  const void* ownerMovie = nullptr;
  /// The player's SoundMixer transform; null: identity.
  const SoundTransformRecord* globalTransform = nullptr;
  /// Streaming channels of video audio: the stream's clock; null otherwise.
  const CatchUpClock* mediaStream = nullptr;
  /// Timeline sounds: their character asks for a completion.
  bool completionTarget = false;
  uint8_t waiting = 0;          ///< Created while its data was still loading.
  uint8_t peaksRequested = 0;

  // ---- Mixer state (under the mixer's lock) -----------------------------------
  SoftwareMixer* mixer = nullptr;  ///< While linked.
  MixerChannel* next = nullptr;
  int32_t refCount = 0;
  uint8_t stopped = 0;
  int32_t counters[8] = {};        ///< 44.1 kHz units given to each output buffer, not yet played.
  int32_t samplesPlayed = 0;
  int32_t lastCount = 0;
  int32_t lastReportedTime = 0;
  int32_t startTime = 0;
  int32_t blockSamplesLeft = 0;
  int32_t initialOffset = 0;       ///< Negative: that many frames of leading silence.
  uint8_t seekPending = 0;
  uint8_t fadeInPending = 1;
  uint8_t silentBlock = 0;
  uint8_t starved = 0;
  int32_t contentVersion = 0;
  int32_t idle = 0;
  int32_t envelopePosition = 0;
  int32_t decodePosition = 0;      ///< Own-rate frames.
  int32_t endPosition = 0;         ///< Own-rate frames.
  uint8_t lastFrameValid = 0;
  alignas(4) uint8_t savedFrame[4] = {};
  std::unique_ptr<SoundDecompressor> decoder;
  std::unique_ptr<SoundTransformRecord> transform;
  int32_t leftPeak = 0;
  int32_t rightPeak = 0;
  uint8_t complete = 0;
  SecurityContext* captureContext = nullptr;
  /// Video audio: the stretcher, made once the stream first asks to catch
  /// up, and what it produced beyond the last request.
  std::unique_ptr<CatchUp> catchUp;
  std::unique_ptr<uint8_t[]> pendingOut;  ///< kPendingOutBytes.
  int32_t pendingRead = 0;                ///< Frames.
  int32_t pendingFrames = 0;
  static constexpr int32_t kPendingOutBytes = 8192;
  /// The owner's nested transform, read on the main thread each frame (the
  /// display tree is never walked from the device's thread).
  SoundTransformRecord ownerTransform;
};

}  // namespace qz::media
