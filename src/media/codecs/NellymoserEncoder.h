#pragma once
// The Nellymoser encoder (what the microphone publishes with): 256 mono
// samples into one 64-byte packet that the decoder of format codes 4 to 6
// reads. Its 64 saved values make consecutive packets one signal, so one
// encoder serves one stream.

#include <cstdint>

namespace qz::media {

class NellymoserEncoder {
 public:
  static constexpr int kSamples = 256;
  static constexpr int kPacketBytes = 64;

  /// Encodes `samples` (kSamples) into `packet` (kPacketBytes).
  void encode(const int16_t* samples, uint8_t* packet);

 private:
  float saved_[64] = {};  ///< The second half of the last sub-frame's analysis.
};

}  // namespace qz::media
