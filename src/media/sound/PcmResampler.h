#pragma once
// Raw samples at any rate from 1 to 96000 Hz made into 44.1 kHz 16-bit
// stereo frames, as Sound.loadPCMFromByteArray stores them: a 32-tap
// Kaiser-windowed sinc filter in 4 or 64 phases (none at 44.1 kHz).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::media {

/// The filter's phases: P + 1 rows of 32 taps (row P repeats row 0), each
/// row summing to 1; empty when no filter is used.
std::vector<float> pcmResampleTable(double sampleRate);

/// Frames out for `samples` frames in: floor(samples x 44100 / sampleRate).
uint64_t pcmResampledFrames(uint64_t samples, double sampleRate);

/// Converts `samples` frames (interleaved left, right when stereo) to
/// pcmResampledFrames frames of interleaved 16-bit stereo. Float values are
/// scaled by 32767.
std::vector<int16_t> resamplePcm(const float* values, uint64_t samples, bool stereo, double sampleRate);
std::vector<int16_t> resamplePcm(const int16_t* values, uint64_t samples, bool stereo, double sampleRate);

}  // namespace qz::media
