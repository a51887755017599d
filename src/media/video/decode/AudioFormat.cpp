/*
 * Translates between PCM layouts and the low four bits of an FLV audio header, and predicts how
 * many frames a packet decodes to.
 */
#include "media/video/decode/AudioFormat.h"

#include "media/video/decode/MediaSample.h"

namespace qz::media {

int32_t pcmFormatCode(int32_t sampleRate, int32_t bytesPerSample, int32_t channels) {
  int32_t code = 12;
  if (sampleRate == 5512 || sampleRate == 5513) {
    code = 0;
  } else if (sampleRate == 11025) {
    code = 4;
  } else if (sampleRate == 22050) {
    code = 8;
  }
  if (channels != 1) code += 1;
  if (bytesPerSample != 1) code += 2;
  return code;
}

// The upper four bits are ignored: a low nibble of 11 gives 22050 Hz, stereo, 16-bit.
PcmFormat decodeAudioHeader(uint8_t header) {
  static constexpr int32_t kRates[4] = {5512, 11025, 22050, 44100};
  PcmFormat f;
  f.sampleRate = kRates[(header >> 2) & 3];
  f.channels = (header & 1) ? 2 : 1;
  f.bytesPerSample = (header & 2) ? 2 : 1;
  return f;
}

int32_t samplesPerPacket(int32_t header, const MediaSample& sample, const PcmFormat& format) {
  // The header value rotated right by four bits: a value with low bits set
  // lands far above the list and has no fixed count.
  const uint32_t h = uint32_t(header);
  // 176 becomes 11, while 17 becomes 0x10000001 and falls to the default.
  const uint32_t f = (h >> 4) | (h << 28);
  const int32_t body = sample.length - sample.headerLength;
  switch (f) {
    case 0:
    case 3: {
      const int32_t frameBytes = format.frameBytes();
      return frameBytes > 0 ? body / frameBytes : 0;
    }
    case 1:
      // Integer division turns 11025 Hz into 2 x 256 = 512 frames and 44100 Hz into 2048.
      return (format.sampleRate / 5512) * 256;
    case 4:
    case 5:
    case 6:
      // Four frames per body byte: 160 bytes give 640.
      return body * 4;
    case 7:
    case 8:
      return 640;
    case 11:
      return 2560;
    default:
      return -1;
  }
}

}  // namespace qz::media
