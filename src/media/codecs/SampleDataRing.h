#pragma once
// The decoder of dynamic sounds (format code 16): a ring of 16-bit stereo
// frames that the main thread fills from the float pairs a "sampleData"
// listener wrote, and the mixer drains on the audio thread. Its own
// recursive mutex guards the indices and frames between the two.

#include <cstdint>
#include <mutex>
#include <vector>

#include "media/codecs/SoundDecompressor.h"

namespace qz::media {

class SampleDataRing final : public SoundDecompressor {
 public:
  static constexpr int32_t kFrames = 44100;
  static constexpr int32_t kUnsized = 88200;

  SampleDataRing();

  /// Mixer thread: copies up to `count` available frames (none written when
  /// the ring is empty, the count still reported); 0 once it has ended and
  /// is drained.
  int32_t decompress(void* out, int32_t count) override;
  int32_t availableSamples() const override;

  // ---- Main thread ----------------------------------------------------------------
  /// Converts the frames of `bytes` (pairs of 32-bit floats, big-endian
  /// unless `littleEndian`; at least 8 bytes) into the ring, sizing it
  /// first. `outputFrames` is the output device's buffered frames (8 x 1024).
  void write(const uint8_t* bytes, int32_t length, bool littleEndian, int32_t outputFrames = 8192);
  /// Frames the script has supplied since the restart.
  int64_t position() const;
  /// The service asks for more while a largest write fits.
  bool wantsMore() const;
  void setEnded() { ended_ = 1; }
  bool ended() const { return ended_ != 0; }
  int32_t capacity() const;

 protected:
  bool configure(SoundBlock* block) override;

 private:
  int32_t availableLocked() const;

  mutable std::recursive_mutex lock_;
  std::vector<int16_t> ring_;     ///< kFrames stereo frames, allocated once.
  int64_t pendingBalance_ = 0;
  int64_t framesRead_ = 0;
  volatile uint8_t ended_ = 0;    ///< A single byte the mixer reads.
  int32_t writeIndex_ = 0;
  int32_t readIndex_ = 0;
  int32_t capacity_ = kUnsized;
  int32_t largestWrite_ = 0;
};

}  // namespace qz::media
