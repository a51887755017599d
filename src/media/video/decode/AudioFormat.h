#pragma once
// The PCM layout a decoder hands out, and the small conversions between it
// and the low four bits of an FLV audio header that the feeder, the stream's
// sound output and the audio adapter share.

#include <cstdint>

namespace qz::media {

class MediaSample;

/// Eight bytes, compared and copied as they stand (the two trailing bytes
/// stay 0).
struct PcmFormat {
  int32_t sampleRate = 0;     ///< Hz.
  uint8_t channels = 0;
  uint8_t bytesPerSample = 0;
  uint8_t reserved[2] = {};

  friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
  /// Bytes of one frame (all channels of one sampling instant).
  int32_t frameBytes() const { return int32_t(channels) * bytesPerSample; }
};
static_assert(sizeof(PcmFormat) == 8);

/// Audio codec values of a stream: the FLV sound format shifted left by 4.
inline constexpr int32_t kAudioCodecPcm = 0;
inline constexpr int32_t kAudioCodecAdpcm = 16;
inline constexpr int32_t kAudioCodecMp3 = 32;
inline constexpr int32_t kAudioCodecPcmLittleEndian = 48;
inline constexpr int32_t kAudioCodecNellymoser16k = 64;
inline constexpr int32_t kAudioCodecNellymoser8k = 80;
inline constexpr int32_t kAudioCodecNellymoser = 96;
inline constexpr int32_t kAudioCodecAlaw = 112;
inline constexpr int32_t kAudioCodecMulaw = 128;
inline constexpr int32_t kAudioCodecAac = 160;
inline constexpr int32_t kAudioCodecSpeex = 176;
inline constexpr int32_t kAudioCodecMp38k = 224;
/// A stream without a track of that kind (audio or video).
inline constexpr int32_t kNoCodec = 2048;

/// The low four bits of an FLV audio header for this PCM: rate code 0 for
/// 5512 and 5513 Hz, 4 for 11025, 8 for 22050, 12 for any other rate; +1
/// for more than one channel, +2 for more than one byte per sample.
int32_t pcmFormatCode(int32_t sampleRate, int32_t bytesPerSample, int32_t channels);

/// The PCM layout an FLV audio header byte announces.
PcmFormat decodeAudioHeader(uint8_t header);

/// PCM frames one sample of sound format `header` >> 4 decodes to; -1 for
/// formats without a fixed count (MP3, AAC, and every value outside the
/// list, including any with bits set below bit 4).
int32_t samplesPerPacket(int32_t header, const MediaSample& sample, const PcmFormat& format);

}  // namespace qz::media
