/*
 * Handles the two sides in turn: in FFT mode the samples are copied into per-thread work buffers,
 * transformed in place and read back from the real part; otherwise the output loop scales the
 * samples directly.
 */
#include "media/sound/SoundSpectrum.h"

#include <cmath>
#include <utility>

namespace qz::media {
namespace {

constexpr int kFftSize = 2048;

/// In-place radix-2 FFT of single-precision data; the twiddles follow the
/// trigonometric recurrence in double precision.
void fft(float* re, float* im) {
  // Bit-reversal reordering.
  for (int i = 1, j = 0; i < kFftSize; ++i) {
    // Adds one to j from the top bit down, carrying toward lower bits: i = 1, 2, 3 gives j = 1024,
    // 512, 1536.
    int bit = kFftSize >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swaps each pair once; without the test the second visit would undo it.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int half = 1; half < kFftSize; half <<= 1) {
    double theta = 2 * M_PI / (2.0 * half);
    double s = std::sin(theta / 2);
    // Equals cos(theta) - 1, in a form that keeps precision for small angles.
    double wpr = -2.0 * s * s, wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (int m = 0; m < half; ++m) {
      for (int i = m; i < kFftSize; i += 2 * half) {
        int j = i + half;
        float tr = float(wr * re[j] - wi * im[j]);
        float ti = float(wr * im[j] + wi * re[j]);
        re[j] = re[i] - tr;
        im[j] = im[i] - ti;
        re[i] += tr;
        im[i] += ti;
      }
      double t = wr;
      wr += wr * wpr - wi * wpi;
      wi += wi * wpr + t * wpi;
    }
  }
}

}  // namespace

void computeSpectrum(const int16_t* left, const int16_t* right, bool fftMode, int32_t stretchFactor, float* out) {
  const int16_t* sides[2] = {left, right};
  static thread_local float re[kFftSize], im[kFftSize];
  for (int side = 0; side < 2; ++side) {
    const int16_t* s = sides[side];
    float* o = out + side * 256;
    if (fftMode) {
      for (int i = 0; i < kFftSize; ++i) {
        // Refilled for each side, because fft overwrites its input.
        re[i] = i < 512 ? float(s[i]) / 32768.0f : 0.0f;
        im[i] = 0;
      }
      fft(re, im);
    }
    for (int j = 0; j < 256; ++j) {
      // The highest index is 510 (factor 0, j = 255), so reads stay within the 512 samples.
      int index = stretchFactor == 0 ? 2 * j : stretchFactor <= 2 ? j : j / (stretchFactor - 1);
      if (!fftMode) {
        o[j] = float(s[index]) / 32768.0f;
        continue;
      }
      float r = std::fabs(re[index]);
      // Zero skips the logarithm; magnitudes up to 1 end as 0, and 512 gives about 1.56.
      float v = r == 0 ? 0.0f : float(std::log(double(r)) * 0.25);
      o[j] = v > 0 ? v : 0.0f;
    }
  }
}

}  // namespace qz::media
