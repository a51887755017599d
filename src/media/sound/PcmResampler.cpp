/*
 * Converts PCM of one rate to 44.1 kHz 16-bit stereo. The resamplePcm overloads choose a scale and
 * call convert, which steps through the input with a running remainder and filters the last 32
 * frames with a row of pcmResampleTable. phases picks the row count for both the table and
 * convert, so the two must keep using the same function.
 */
#include "media/sound/PcmResampler.h"

#include <algorithm>
#include <cmath>

namespace qz::media {
namespace {

// Sums the power series of the modified Bessel function I0, whose k-th term is the square of
// (x/2)^k / k!. It stops once a term no longer changes the sum noticeably.
double besselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 200; ++k) {
    double t = std::pow(x / 2, k);
    for (int i = 2; i <= k; ++i) t /= i;
    term = t * t;
    sum += term;
    if (term <= 1e-21 * sum) break;
  }
  return sum;
}

int phases(double sampleRate) {
  long r = std::lround(sampleRate);
  if (r == 44100) return 0;
  return (r == 11025 || r == 22050 || r == 88200) ? 4 : 64;
}

template <class T>
std::vector<int16_t> convert(const T* values, uint64_t samples, bool stereo, double sampleRate, double scale) {
  uint64_t n = pcmResampledFrames(samples, sampleRate);
  std::vector<int16_t> out(size_t(n) * 2, 0);
  std::vector<float> table = pcmResampleTable(sampleRate);
  int p = phases(sampleRate);
  double ring[32][2] = {};
  uint64_t read = 0, ringCount = 0;
  // Input is read while acc is 0 or more; a read takes 44100 off and an output frame adds the
  // rate. At 22050 acc runs 0, -22050, 0, so one input frame serves two output frames.
  double acc = 0;
  for (uint64_t k = 0; k < n; ++k) {
    bool dry = false;
    while (acc >= 0) {
      if (read >= samples) {
        dry = true;
        break;
      }
      double l = double(values[stereo ? 2 * read : read]) * scale;
      double r = stereo ? double(values[2 * read + 1]) * scale : l;
      ring[ringCount % 32][0] = l;
      ring[ringCount % 32][1] = r;
      ++ringCount;
      ++read;
      acc -= 44100;
    }
    if (dry) break;  // the frames still owed stay silent
    double side[2] = {0, 0};
    if (p == 0) {
      // The oldest entry: the frame read 32 frames earlier.
      for (int c = 0; c < 2; ++c) side[c] = ring[ringCount % 32][c];  // zero until 32 were read
    } else {
      // acc lies in [-44100, 0) here, which maps to a row from 0 to p. At 22050 with 4 phases, acc
      // -22050 gives row 2, halfway between two input frames.
      long row = std::lround(double(p) / 44100 * (acc + 44100));
      row = std::clamp(row, 0L, long(p));
      const float* taps = table.data() + row * 32;
      for (int i = 0; i < 32; ++i) {
        const double* frame = ring[(ringCount + uint64_t(i)) % 32];  // oldest first
        side[0] += frame[0] * taps[i];
        side[1] += frame[1] * taps[i];
      }
    }
    for (int c = 0; c < 2; ++c) out[size_t(k) * 2 + size_t(c)] = int16_t(std::clamp(std::lround(side[c]), -32768L, 32767L));
    acc += sampleRate;
  }
  return out;
}

}  // namespace

uint64_t pcmResampledFrames(uint64_t samples, double sampleRate) {
  if (sampleRate <= 0) return 0;
  return uint64_t(std::floor(double(samples) * 44100 / sampleRate));
}

std::vector<float> pcmResampleTable(double sampleRate) {
  int p = phases(sampleRate);
  std::vector<float> table;
  if (p == 0) return table;
  const double pi = 3.14159265;
  // Above 44.1 kHz the cutoff drops with the ratio, 0.5 at 88200, so that content the output rate
  // cannot carry is filtered out.
  double c = std::min(1.0, 44100 / sampleRate);
  table.resize(size_t(p + 1) * 32);
  for (int j = 0; j < p; ++j) {
    double f = double(j) / p;
    double taps[32], sum = 0;
    for (int i = 0; i < 32; ++i) {
      double t = i - 15 - f;
      double x = pi * c * t;
      double sinc = std::fabs(x) < 1.8e-8 ? 1.0 : std::sin(x) / x;
      double w = 1 - (t / 16) * (t / 16);
      taps[i] = sinc * besselI0(16 * std::sqrt(std::max(w, 0.0)));
      sum += taps[i];
    }
    // Dividing by the sum gives a constant signal the same level in each phase.
    for (int i = 0; i < 32; ++i) table[size_t(j) * 32 + size_t(i)] = float(taps[i] / sum);
  }
  std::copy(table.begin(), table.begin() + 32, table.begin() + long(p) * 32);
  return table;
}

std::vector<int16_t> resamplePcm(const float* values, uint64_t samples, bool stereo, double sampleRate) {
  return convert(values, samples, stereo, sampleRate, 32767.0);
}

std::vector<int16_t> resamplePcm(const int16_t* values, uint64_t samples, bool stereo, double sampleRate) {
  return convert(values, samples, stereo, sampleRate, 1.0);
}

}  // namespace qz::media
