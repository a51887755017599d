/*
 * Works out a block's length in frames from its bytes, and uses it to lower a sample count that
 * promises more than the data holds.
 */
#include "media/codecs/SoundDuration.h"

#include <cmath>

#include "media/codecs/Mp3FrameHeader.h"

namespace qz::media {

double soundDataDuration(const SoundBlock& b) {
  if (!b.data || b.length <= 0) return 0;
  switch (format::code(b.format)) {
    case format::kPcmNative:
    case format::kPcmLittleEndian:
      return double(b.length / format::bytesPerFrame(b.format));
    case format::kAdpcm: {
      // Block headers are counted as if they were codes, so this is an estimate: 1000 bytes of
      // 4-bit mono give 2000 frames.
      int codeBits = 2 + (b.data[0] >> 6);
      return double(b.length) * 8 / codeBits / (format::isStereo(b.format) ? 2 : 1);
    }
    case format::kMp3: {
      // Each frame's samples at the block's rate: frames of another rate
      // are converted as the decoder converts them.
      double total = 0;
      Mp3FrameInfo info;
      int64_t at = 0;
      while (at + 4 <= b.length) {
        if (!parseMp3FrameHeader(b.data + at, info)) {
          ++at;
          continue;
        }
        // A 576-sample frame at 22050 Hz in a 44100 Hz block counts as 1152.
        total += double(format::indexRate(b.format)) * info.samplesPerFrame / info.sampleRate;
        at += info.frameBits / 8;
      }
      return total;
    }
    case format::kNellymoser16k:
    case format::kNellymoser8k:
    case format::kNellymoser:
      // 64 bytes hold 256 samples, so 4 per byte.
      return double(b.length) * 4;
    default:
      return 0;
  }
}

void applySoundDataDuration(SoundBlock& b) {
  b.duration = soundDataDuration(b);
  uint32_t code = format::code(b.format);
  // Codes above this one get a duration of 0, which would wipe their sample count below.
  if (code > format::kNellymoser) return;
  if (b.duration < double(b.sampleCount)) b.sampleCount = uint32_t(std::llround(b.duration));
}

}  // namespace qz::media
