#pragma once
// The values SoundMixer.computeSpectrum writes from the mixer's capture of
// the last mixed buffer: 256 per side (left, then right), either the
// samples themselves or the log magnitude of a 2048-point FFT's real part.

#include <cstdint>

namespace qz::media {

/// `left` and `right` hold 512 samples each; `out` receives 512 floats.
/// stretchFactor picks the source index of value j: 0 every second one,
/// 1 and 2 each one, 3 or more j / (stretchFactor - 1).
void computeSpectrum(const int16_t* left, const int16_t* right, bool fftMode, int32_t stretchFactor, float* out);

}  // namespace qz::media
