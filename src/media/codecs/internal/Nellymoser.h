/*
 * Splits a fixed budget of detail bits over 124 coefficients and supplies the tables, bit reader
 * and transform that go with the result. allocateBits turns log energies into a bit count per
 * coefficient, and that count also serves as the index into kDequant. It works in integers
 * throughout, so equal energies give equal counts on both sides of a stream. The window and cosine
 * tables are built on the first call of tables() and only read afterwards.
 */
#pragma once
// What the Nellymoser encoder and decoder share: the band layout, the
// energy and dequantisation tables, the bit allocation both sides must
// compute identically, the window and the transform core. For
// src/media/codecs/ only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qz::media::nellymoser {

inline constexpr int kBands = 23;
inline constexpr int kCoefficients = 124;
inline constexpr int kSubFrame = 128;
inline constexpr int kDetailBits = 198;
inline constexpr int kMaxBits = 6;

// Exclusive upper ends: the first band holds coefficients 0 and 1, the last one 109 to 123. The
// final entry must stay equal to kCoefficients.
inline constexpr int kBandEnds[kBands] = {2, 4, 6, 8, 10, 12, 14, 16, 18, 21, 24, 28, 32, 37, 43, 49, 56, 64, 73, 83, 95, 109, 124};

inline constexpr int32_t kInitialEnergy[64] = {
    3134,  5342,  6870,  7792,  8569,  9185,  9744,  10191, 10631, 11061, 11434, 11770, 12116, 12513, 12925, 13300,
    13674, 14027, 14352, 14716, 15117, 15477, 15824, 16157, 16513, 16804, 17090, 17401, 17679, 17948, 18238, 18520,
    18764, 19078, 19381, 19640, 19921, 20205, 20500, 20813, 21162, 21465, 21794, 22137, 22453, 22756, 23067, 23350,
    23636, 23926, 24227, 24521, 24819, 25107, 25414, 25730, 26120, 26497, 26895, 27344, 27877, 28463, 29426, 31355};

inline constexpr int32_t kDelta[32] = {-11725, -9420, -7910, -6801, -5948, -5233, -4599, -4039, -3507, -3030, -2596,
                                -2170,  -1774, -1383, -1016, -660,  -329,  -1,    337,   696,   1085,  1512,
                                1962,   2433,  2968,  3569,  4314,  5279,  6622,  8154,  10076, 12975};

inline constexpr float kDequant1[2] = {-0.847256f, 0.722471f};
inline constexpr float kDequant2[4] = {-1.524748f, -0.453148f, 0.375361f, 1.47179f};
inline constexpr float kDequant3[8] = {-1.982258f, -1.192938f, -0.582937f, -0.069378f,
                                0.390957f,  0.90692f,   1.486274f,  2.221541f};
inline constexpr float kDequant4[16] = {-2.388787f, -1.806754f, -1.410542f, -1.077361f, -0.799501f, -0.555811f,
                                 -0.333402f, -0.132449f, 0.056802f,  0.254877f,  0.477355f,  0.738685f,
                                 1.044306f,  1.395446f,  1.809875f,  2.391876f};
inline constexpr float kDequant5[32] = {-2.389383f, -1.988468f, -1.751404f, -1.564312f, -1.392213f, -1.216465f, -1.04695f,
                                 -0.89051f,  -0.764558f, -0.645458f, -0.525928f, -0.405955f, -0.302972f, -0.20969f,
                                 -0.123987f, -0.047923f, 0.025773f,  0.100134f,  0.173718f,  0.258554f,  0.35229f,
                                 0.456988f,  0.576775f,  0.700316f,  0.842552f,  1.009388f,  1.182135f,  1.353456f,
                                 1.532082f,  1.733262f,  1.972235f,  2.397814f};
inline constexpr float kDequant6[64] = {
    -2.575631f, -2.057332f, -1.898492f, -1.772781f, -1.66626f,  -1.574218f, -1.499332f, -1.431664f,
    -1.365228f, -1.300099f, -1.228093f, -1.158858f, -1.092125f, -1.013574f, -0.920285f, -0.828705f,
    -0.737489f, -0.644776f, -0.559094f, -0.485714f, -0.411032f, -0.34597f,  -0.285116f, -0.234162f,
    -0.187058f, -0.14425f,  -0.110717f, -0.073968f, -0.036561f, -0.007329f, 0.020361f,  0.047904f,
    0.075197f,  0.0981f,    0.122039f,  0.1459f,    0.169435f,  0.197046f,  0.225243f,  0.255687f,
    0.28701f,   0.31971f,   0.352583f,  0.388907f,  0.433492f,  0.476946f,  0.520482f,  0.564453f,
    0.612204f,  0.668593f,  0.734165f,  0.803216f,  0.878404f,  0.956621f,  1.039707f,  1.129377f,
    1.221116f,  1.308028f,  1.40248f,   1.505682f,  1.622773f,  1.772496f,  1.943088f,  2.290393f};
// Indexed by a coefficient's bit count: n bits choose among 2^n levels, so entry 3 has 8 of them.
// Entry 0 is null, so a count of zero must be handled before the lookup.
inline constexpr const float* kDequant[7] = {nullptr, kDequant1, kDequant2, kDequant3, kDequant4, kDequant5, kDequant6};

/// Left shifts that bring |x| to at least 2^30 (31 for 0); `x` is normalised.
inline int headroom(int32_t& x) {
  // Zero never reaches 2^30 however far it is shifted, so it must not enter the loop below.
  if (x == 0) return 31;
  // Widening first lets the most negative int32_t be negated without overflow.
  uint32_t a = x < 0 ? uint32_t(-int64_t(x)) : uint32_t(x);
  int h = 0;
  while ((uint64_t(a) << h) < (1u << 30)) ++h;
  x = int32_t(uint32_t(x) << h);
  return h;
}

// A negative shift goes right and rounds down, so shifted(-5, -1) is -3.
inline int32_t shifted(int32_t v, int shift) { return shift >= 0 ? int32_t(uint32_t(v) << shift) : v >> -shift; }

/// The coefficients' bits for their log energies (shared with the encoder).
inline void allocateBits(const int32_t* energy, int* bits) {
  // 1.
  int32_t max = 0;
  for (int i = 0; i < kCoefficients; ++i) max = std::max(max, energy[i]);
  // Scales the largest energy into the range from 2^14 up to 2^15, so it just fits int16_t. A
  // maximum of 20000 needs 16 shifts to pass 2^30, which makes shift 0.
  int shift = headroom(max) - 16;
  int16_t s[kCoefficients];
  int32_t sum = 0;
  for (int i = 0; i < kCoefficients; ++i) {
    s[i] = int16_t(shifted(energy[i], shift));
    s[i] = int16_t((3 * s[i]) >> 2);
    sum += s[i];
  }
  // 2.
  const int q = shift + 11;
  int32_t r = sum - (kDetailBits << q);
  int g = q + headroom(r);
  // 4228 / 32768 is about 16 / 124, and the shifts cancel the normalisation of r. The first offset
  // is therefore about r / 124, the excess over the budget spread evenly over the coefficients.
  int16_t offset0 = int16_t(shifted((4228 * (r >> 16)) >> 15, q + 12 - g));
  auto total = [&](int32_t off) {
    int t = 0;
    for (int i = 0; i < kCoefficients; ++i) {
      int32_t d = s[i] - off;
      // Rounds to the nearest bit: with q = 11, d = 1023 gives 0 and d = 1024 gives 1. The rule in
      // assign must stay the same, or the chosen offset would not yield the total it was chosen
      // for.
      if (d >= 0) t += std::min((d + (1 << (q - 1))) >> q, kMaxBits);
    }
    return t;
  };
  auto assign = [&](int32_t off) {
    for (int i = 0; i < kCoefficients; ++i) {
      int32_t d = s[i] - off;
      bits[i] = d < 0 ? 0 : std::min((d + (1 << (q - 1))) >> q, kMaxBits);
    }
  };
  // 3.
  int32_t chosen = offset0;
  int chosenTotal = total(offset0);
  if (chosenTotal != kDetailBits) {
    // 4.
    int32_t d = chosenTotal - kDetailBits;
    int k = 0;
    // Ends only because d is not zero here. The step comes to about surplus x 2^q / 124: with q =
    // 11 and 230 bits, the surplus of 32 doubles nine times to 16384, the product gives 2114, and
    // a right shift by 2 leaves 528. A surplus raises the offset, which lowers the counts.
    while (std::abs(d) <= 16383) {
      d *= 2;
      ++k;
    }
    int32_t step = shifted((d * 4228) >> 15, q - 4 - k);
    int32_t off = offset0, last = offset0;
    int t = chosenTotal, lastTotal = chosenTotal;
    // j counts the evaluations after the first: up to 19 walking, then
    // halving while fewer than 20 have been made.
    int j = 1;
    for (; j < 20; ++j) {
      last = off;
      lastTotal = t;
      off += step;
      t = total(off);
      if ((t - kDetailBits) * (lastTotal - kDetailBits) <= 0) break;
    }
    // 5.
    int32_t big, small;
    int bigTotal, smallTotal;
    // The names go by bit totals, not offsets: after a crossing, big is over the budget and small
    // is at or under it. If the walk never crossed, j is 20 and the halving is skipped.
    if (t > kDetailBits) {
      big = off, bigTotal = t, small = last, smallTotal = lastTotal;
    } else {
      big = last, bigTotal = lastTotal, small = off, smallTotal = t;
    }
    while (t != kDetailBits && j <= 19) {
      off = (big + small) >> 1;
      t = total(off);
      if (t > kDetailBits) {
        big = off, bigTotal = t;
      } else {
        small = off, smallTotal = t;
      }
      ++j;
    }
    // 6.
    if (std::abs(bigTotal - kDetailBits) < std::abs(smallTotal - kDetailBits)) {
      chosen = big, chosenTotal = bigTotal;
    } else {
      chosen = small, chosenTotal = smallTotal;
    }
  }
  assign(chosen);
  // 7.
  int sumBits = 0;
  for (int i = 0; i < kCoefficients; ++i) sumBits += bits[i];
  if (sumBits > kDetailBits) {
    // If the counts reach 195 and the next is 6, that coefficient keeps 3 and the later ones get
    // none. The sum is known to exceed the budget, so i stays in range.
    int acc = 0, i = 0;
    while (acc < kDetailBits) acc += bits[i++];
    bits[i - 1] -= acc - kDetailBits;
    for (; i < kCoefficients; ++i) bits[i] = 0;
  }
}

/// Reads fields least significant bit first.
class BitReader {
 public:
  BitReader(const uint8_t* p, int bytes) : p_(p), bytes_(bytes) {}
  // From the byte 0xB5, read(3) gives 5 and then read(5) gives 22. Bits past the end of the buffer
  // read as zero.
  uint32_t read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      int byte = bit_ >> 3;
      uint32_t b = byte < bytes_ ? (p_[byte] >> (bit_ & 7)) & 1 : 0;
      v |= b << i;
      ++bit_;
    }
    return v;
  }

 private:
  const uint8_t* p_;
  int bytes_;
  int bit_ = 0;
};

struct Tables {
  float window[kSubFrame];
  float cosines[kSubFrame][kSubFrame];
  Tables() {
    // The squares of window[n] and window[127 - n] add up to 1.
    for (int n = 0; n < kSubFrame; ++n) window[n] = float(std::sin((n + 0.5) * M_PI / 256));
    for (int m = 0; m < kSubFrame; ++m) {
      // The factor 1/8 is sqrt(2 / 128), the scale at which this transform undoes itself.
      for (int k = 0; k < kSubFrame; ++k) cosines[m][k] = float(std::cos(M_PI / 128 * (m + 0.5) * (k + 0.5)) / 8);
    }
  }
};
inline const Tables& tables() {
  static const Tables t;
  return t;
}

/// The transform core: c[m] = 1/8 x sum over k of v[k] cos(pi / 128 (m + 0.5) (k + 0.5)),
/// its own inverse.
inline void transformCore(const float* v, float* c) {
  const Tables& t = tables();
  // The two arrays must not overlap, since each output is written while the whole input is still
  // needed.
  for (int m = 0; m < kSubFrame; ++m) {
    float acc = 0;
    for (int k = 0; k < kSubFrame; ++k) acc += v[k] * t.cosines[m][k];
    c[m] = acc;
  }
}

}  // namespace qz::media::nellymoser
