#pragma once
// One block of sound data and its format word, the SWF and FLV sound-format
// byte widened:
//   bit 0     stereo (1) or mono (0)
//   bit 1     16-bit signed samples (1) or 8-bit unsigned, 128 silent (0)
//   bits 2-3  rate index: 5512, 11025, 22050, 44100 Hz
//   bits 4-15 format code (the SWF/FLV sound-format number; 16 is the
//             engine's own sample-data ring)
// Every rate is a power-of-two fraction of 44100 Hz: counts "in 44.1 kHz
// units" are own-rate frames shifted left by the rate shift.

#include <climits>
#include <cstdint>

namespace qz::media {

namespace format {
constexpr uint32_t kStereo = 0x1;
constexpr uint32_t kSixteenBit = 0x2;
/// The mixer's output: 44100 Hz, 16-bit, stereo.
constexpr uint32_t kOutput44Stereo16 = 0xF;

enum Code : uint32_t {
  kPcmNative = 0,
  kAdpcm = 1,
  kMp3 = 2,
  kPcmLittleEndian = 3,
  kNellymoser16k = 4,
  kNellymoser8k = 5,
  kNellymoser = 6,
  kAlaw = 7,
  kMulaw = 8,
  kAac = 10,
  kSpeex = 11,
  kSampleData = 16,
};

inline constexpr bool isStereo(uint32_t f) { return (f & kStereo) != 0; }
inline constexpr bool isSixteenBit(uint32_t f) { return (f & kSixteenBit) != 0; }
inline constexpr int rateIndex(uint32_t f) { return int((f >> 2) & 3); }
/// 3, 2, 1, 0 for 5512, 11025, 22050, 44100 Hz.
inline constexpr int rateShift(uint32_t f) { return 3 - rateIndex(f); }
inline constexpr uint32_t code(uint32_t f) { return (f >> 4) & 0xfff; }
inline constexpr int bytesPerFrame(uint32_t f) { return 1 << ((f & 1) + ((f >> 1) & 1)); }
inline constexpr uint8_t silenceByte(uint32_t f) { return isSixteenBit(f) ? 0 : 128; }
/// The rate of the rate index: 5512, 11025, 22050 or 44100.
inline constexpr int32_t indexRate(uint32_t f) { return rateIndex(f) == 0 ? 5512 : 44100 >> rateShift(f); }
/// The layout of the frames a decoder of `f` delivers: raw PCM keeps its
/// sample size, every other code decodes to 16-bit; rate and channels stay.
inline constexpr uint32_t decodedFormat(uint32_t f) {
  uint32_t c = code(f);
  bool raw = c == kPcmNative || c == kPcmLittleEndian;
  return (f & 0xD) | (raw ? (f & kSixteenBit) : kSixteenBit);
}
/// The rate a sample count is timed by: 8000 for codes 5, 7 and 8, 16000
/// for 4 and 11, the rate index otherwise.
int32_t nominalRate(uint32_t f);
/// samples x 1000 / nominal rate (0 for a zero rate).
int64_t durationMs(uint32_t f, int64_t samples);
}  // namespace format

/// One block of sound data. Owned by whoever made it (a sound character, a
/// Sound object's loaded data, the stream glue); decoders only refer to it.
struct SoundBlock {
  uint32_t format = 0;
  const void* streamKey = nullptr;  ///< Null for event sounds.
  uint32_t sampleCount = 0;         ///< Own-rate frames; INT_MAX: not yet known.
  const uint8_t* data = nullptr;
  int32_t length = 0;  ///< Bytes of `data`.
  uint32_t seekSamples = 0;
  uint8_t complete = 0;   ///< All data is present (a stream's block: no block follows).
  uint8_t buffering = 0;  ///< A channel ran out of data that has not arrived.
  uint32_t declaredFormatHolds = 0;  ///< Streaming sounds: samples per SWF frame.
  uint8_t scanFrames = 0;
  double duration = 0;    ///< Own-rate frames.
  uint8_t dataMoved = 0;  ///< The owner's buffer grows (and may move).
  int32_t further = INT_MAX;
  /// A stream's MP3 block: this many bytes of the next block's start follow
  /// `data + length` (at most kStreamLookaheadBytes), so that the block's
  /// last frame decodes in time with the next frame's header.
  int32_t lookahead = 0;
  /// 1: the data is a whole sound file (a Sound's loaded or ByteArray
  /// data), not a SWF tag's, whose own seek samples and sample count say
  /// what plays: an MP3 encoder's info frame then says what to drop at
  /// both ends.
  uint8_t fromFile = 0;
};

/// What an MP3 decoder reads past a frame before decoding it (the next
/// frame's header and the start of its side information).
constexpr int32_t kStreamLookaheadBytes = 8;

}  // namespace qz::media
