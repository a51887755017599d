#pragma once
// The pieces of streamed audio decoding that depend on nothing but the
// tags: how many samples a tag of a format carries, the arrival-jitter
// estimator that sets a stream's buffering target, and the transcoding of
// telephony tags (Nellymoser 8 and 16 kHz, G.711, Speex) into 16-bit mono
// PCM tags at 11025 or 22050 Hz. Pure code; the stream decoder that keeps
// the nodes and the output device is built over them.

#include <cstdint>
#include <vector>

namespace qz::media {

/// Samples a tag of audio header `header` carries with `payload` bytes after
/// the header byte (<= 0 when none; `data` those bytes, or null): 1024 for
/// headers 192 and above; PCM by its frame size; ADPCM what its packets
/// hold (2048 >> shift without data; 4-bit codes when `data` is null);
/// Nellymoser 4 x payload in whole 256s (or its per-rate default); G.711
/// 160; Speex 640; MP3 and AAC keep `current` (their decoder decides).
int32_t streamSamplesPerTag(uint8_t header, int32_t payload, int32_t current, const uint8_t* data = nullptr);

/// Arrival jitter of a stream's tags over 16 slots of about 10 s each; the
/// estimate (a weighted mean of the older slots' spreads, the newest
/// weighing most) is the stream's buffering target in ms.
class AudioStreamTiming {
 public:
  static constexpr int kSlots = 16;
  static constexpr int32_t kMinimumMs = 120;
  static constexpr int32_t kMaximumMs = 3000;
  static constexpr int32_t kSlotWindowMs = 10000;

  AudioStreamTiming() { reset(); }
  /// A tag stamped `timestampMs` of `durationMs` arrived at `nowMs`.
  void arrival(uint32_t timestampMs, int32_t durationMs, uint32_t nowMs);
  /// A pause or the end: the current slot's spread carries on.
  void close();
  /// A format change: the current slot starts over.
  void restart();
  void reset();
  /// The buffering target in ms, 120 to 3000.
  int32_t estimate() const;

 private:
  struct Slot {
    bool empty = true;
    int64_t first = 0;    ///< Smallest arrival offset (valid unless empty).
    int64_t largest = 0;  ///< Largest arrival offset.
    int64_t carried = 0;  ///< Spread carried over closes.
  };
  void empty(Slot& s, bool keepCarried);
  int current_ = 0;
  int32_t accumulatedMs_ = 0;
  Slot slots_[kSlots];
};

/// A telephony tag made PCM: its new header (0x0A: 22050 Hz for Nellymoser
/// 16 kHz and Speex, 0x06: 11025 Hz for Nellymoser 8 kHz and G.711) and
/// 16-bit mono samples. `ok` false: the format is not one of those.
struct TranscodedTag {
  bool ok = false;
  uint8_t header = 0;
  std::vector<int16_t> samples;
};

/// Decodes a whole tag's payload (after the header byte) and stretches it
/// to the PCM rate by linear interpolation (output i at input position
/// i x in / out, fractions truncated, the last output the last input).
TranscodedTag transcodeTelephonyTag(uint8_t header, const uint8_t* payload, int32_t length);

/// The interpolation alone: `in` stretched to `outCount` samples (outCount
/// is never below the input count).
std::vector<int16_t> stretchLinear(const std::vector<int16_t>& in, int32_t outCount);

}  // namespace qz::media
