/*
 * Turns 256 samples into one packet. Both 128-sample halves are windowed, folded and transformed
 * first, because one set of band energies, averaged over the two, goes ahead of the coefficients.
 * The energies are rebuilt from their written codes, and these rebuilt values set both the scaling
 * and the bit allocation. saved_ links each sub-frame to the one before, across calls too, so
 * packets must be encoded in stream order.
 */
#include "media/codecs/NellymoserEncoder.h"

#include <cstring>

#include "media/codecs/internal/Nellymoser.h"

namespace qz::media {

namespace {

using namespace nellymoser;

/// Writes fields least significant bit first.
class BitWriter {
 public:
  // Clears the whole packet first, since write only sets bits; zero bits and padding just move
  // bit_ on.
  explicit BitWriter(uint8_t* p) : p_(p) { std::memset(p_, 0, NellymoserEncoder::kPacketBytes); }
  void write(uint32_t v, int n) {
    for (int i = 0; i < n; ++i, ++bit_) {
      if ((v >> i) & 1) p_[bit_ >> 3] = uint8_t(p_[bit_ >> 3] | (1u << (bit_ & 7)));
    }
  }

 private:
  uint8_t* p_;
  int bit_ = 0;
};

/// The index of the entry nearest to `v` (least squared difference, the
/// lowest index on ties).
template <int N>
int nearestIndex(const int32_t (&table)[N], int64_t v) {
  int best = 0;
  int64_t bestD = INT64_MAX;
  for (int i = 0; i < N; ++i) {
    int64_t d = (table[i] - v) * (table[i] - v);
    if (d < bestD) best = i, bestD = d;
  }
  return best;
}

/// The code of the section-`b` value nearest to `v` (binary search in the
/// ascending section; on a tie between neighbours, the lower).
uint32_t quantise(int b, float v) {
  const float* q = kDequant[b];
  int lo = 0, hi = (1 << b) - 1;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    if (v < q[mid]) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  if (v <= q[lo]) return uint32_t(lo);
  if (v >= q[hi]) return uint32_t(hi);
  return v - q[lo] <= q[hi] - v ? uint32_t(lo) : uint32_t(hi);
}

}  // namespace

void NellymoserEncoder::encode(const int16_t* samples, uint8_t* packet) {
  const Tables& t = tables();
  // 1. The analysis of each sub-frame.
  float coefficients[2][kSubFrame];
  for (int sub = 0; sub < 2; ++sub) {
    float x[kSubFrame], v[kSubFrame];
    for (int n = 0; n < kSubFrame; ++n) x[n] = samples[sub * kSubFrame + n];
    for (int m = 0; m < 64; ++m) {
      v[m] = -(x[63 - m] * t.window[64 + m] + x[64 + m] * t.window[63 - m]);
      // Read before the next line replaces it: saved_[m] still belongs to the previous sub-frame
      // here.
      v[64 + m] = saved_[m];
      saved_[m] = x[m] * t.window[m] - x[127 - m] * t.window[127 - m];
    }
    transformCore(v, coefficients[sub]);
  }
  // 2. and 3. The band energies, quantised as the decoder rebuilds them.
  BitWriter out(packet);
  int32_t rebuilt[kBands];
  for (int i = 0, j = 0; i < kBands; ++i) {
    double power = 0;
    int first = j;
    for (; j < kBandEnds[i]; ++j) {
      power += double(coefficients[0][j]) * coefficients[0][j] + double(coefficients[1][j]) * coefficients[1][j];
    }
    power /= 2.0 * (j - first);
    // 1024 steps per doubling of power; the lower bound of 1.0 keeps silence at 0 instead of minus
    // infinity.
    int64_t e = int64_t(std::floor(std::log2(std::max(power, 1.0)) * 1024 + 0.5));
    if (i == 0) {
      int index = nearestIndex(kInitialEnergy, e);
      out.write(uint32_t(index), 6);
      rebuilt[0] = kInitialEnergy[index];
    } else {
      // Measured from the rebuilt neighbour, not the true one, so that rounding errors do not add
      // up from band to band.
      int index = nearestIndex(kDelta, e - rebuilt[i - 1]);
      out.write(uint32_t(index), 5);
      rebuilt[i] = rebuilt[i - 1] + kDelta[index];
    }
  }
  // 4.
  int32_t energy[kCoefficients];
  float gain[kCoefficients];
  for (int i = 0, j = 0; i < kBands; ++i) {
    // Divided by 2048 and not 1024, because amplitude is the root of power: a rebuilt energy of
    // 2048 (power 4) gives a gain of 0.5.
    float g = float(1.0 / std::exp2(rebuilt[i] / 2048.0));
    for (; j < kBandEnds[i]; ++j) {
      energy[j] = rebuilt[i];
      gain[j] = g;
    }
  }
  int bits[kCoefficients];
  allocateBits(energy, bits);
  int used = 0;
  for (int b : bits) used += b;
  // 5.
  for (int sub = 0; sub < 2; ++sub) {
    for (int j = 0; j < kCoefficients; ++j) {
      if (bits[j] > 0) out.write(quantise(bits[j], coefficients[sub][j] * gain[j]), bits[j]);
    }
    // Fills the sub-frame up to kDetailBits, so the second one starts at the same bit whatever the
    // allocation used.
    for (int pad = kDetailBits - used; pad > 0; pad -= std::min(pad, 8)) out.write(0, std::min(pad, 8));
  }
}

}  // namespace qz::media
