/*
 * Turns decoded coefficients and samples into output values, using arithmetic that neither wraps
 * nor leaves the target range. jxrFormatParams() fixes the scaling and rounding once, and the
 * format functions then apply it to each sample or pixel. Chroma interpolation and flexbit
 * refinement are independent helpers. No state is kept between calls, apart from the position of
 * the bit reader passed in.
 */
#include "image/jpegxr/JxrOutput.h"

#include <algorithm>
#include <cstdlib>

#include "image/jpegxr/JxrStream.h"

namespace qz {

namespace {

// The offset moves samples centred on zero into the unsigned range; low and high are the inclusive
// limits after that.
struct DepthRange {
  int32_t offset;
  int64_t low, high;
};

bool depthRange(uint32_t depth, DepthRange* out) {
  switch (depth) {
    case 0: case 15: *out = {0, 0, 1}; return true;
    case 1: *out = {128, 0, 255}; return true;
    case 2: *out = {32768, 0, 65535}; return true;
    case 3: *out = {0, -32768, 32767}; return true;
    case 6: *out = {0, INT32_MIN, INT32_MAX}; return true;
    case 8: *out = {16, 0, 31}; return true;
    case 9: *out = {512, 0, 1023}; return true;
    default: return false;
  }
}

// The cast is lossless because the limits passed in this file fit in 32 bits.
int32_t clampTo(int64_t v, int64_t lo, int64_t hi) { return int32_t(v < lo ? lo : (v > hi ? hi : v)); }

}  // namespace

JxrFormatParams jxrFormatParams(bool scaled, uint32_t depth, uint32_t shiftBits) {
  JxrFormatParams p;
  p.shift = scaled ? 3 : 0;
  // Scaled samples carry three fractional bits, and the bias decides how halves round. For 12,
  // which is 1.5, a bias of 4 gives 16 >> 3 = 2, and a bias of 3 gives 15 >> 3 = 1.
  p.bias = !scaled ? 0 : (depth == 0 || depth == 15 || depth == 2) ? 4 : 3;
  p.depth = depth;
  p.shiftBits = shiftBits;
  return p;
}

bool jxrIntegerDepth(uint32_t depth) {
  DepthRange r;
  return depthRange(depth, &r);
}

// Removes the fraction, adds the depth's offset, then restores the dropped low bits. With depth 1,
// scaled, x = 80 gives (80 + 3 + 1024) >> 3 = 138, which is 10 + 128. An unlisted depth gives 0.
int32_t formatIntegerSample(int32_t x, const JxrFormatParams& p, int cmykSign) {
  DepthRange range;
  if (!depthRange(p.depth, &range)) return 0;
  // 64-bit: a 32-bit signed sample plus its bias must not wrap.
  int64_t offsetTerm;
  // A non-zero cmykSign halves the offset, and a negative one subtracts it. The cap at 31 keeps
  // the shift defined for a 32-bit value.
  const uint32_t offsetShift = std::min<uint32_t>(p.shiftBits + (cmykSign != 0 ? 1 : 0), 31);
  offsetTerm = int64_t(range.offset >> offsetShift) << p.shift;
  if (cmykSign < 0) offsetTerm = -offsetTerm;
  const int64_t base = (int64_t(x) + p.bias + offsetTerm) >> p.shift;
  // SHIFT_BITS comes from the file (8 bits): a shift that would overflow
  // saturates instead.
  if (p.shiftBits > 30) return clampTo(base == 0 ? 0 : (base > 0 ? INT64_MAX : INT64_MIN), range.low, range.high);
  // Multiplies instead of shifting, since base may be negative.
  return clampTo(base * (int64_t(1) << p.shiftBits), range.low, range.high);
}

void format565(const int32_t rgb[3], const JxrFormatParams& p, int32_t out[3]) {
  for (int c = 0; c < 3; ++c) {
    // The offset of 32 is on green's six-bit scale; red and blue take one more shift to reach five
    // bits. An unscaled 10 gives 42 for green and 21 for the others.
    const int64_t v = int64_t(rgb[c]) + p.bias + (int64_t(32) << p.shift);
    out[c] = c == 1 ? clampTo(v >> p.shift, 0, 63) : clampTo(v >> (p.shift + 1), 0, 31);
  }
}

// Converts two's complement to sign and magnitude: an unscaled -5 becomes 0x8005. The cap keeps a
// large magnitude out of the sign bit.
int32_t formatHalf(int32_t x, const JxrFormatParams& p) {
  const int64_t y = (int64_t(x) + p.bias) >> p.shift;
  const int64_t magnitude = std::min<int64_t>(y < 0 ? -y : y, 0x7FFF);
  return int32_t((y < 0 ? 0x8000 : 0) | magnitude);
}

// Splits each channel into mantissa and exponent, then aligns all three to the largest exponent.
// 300 splits into exponent 2 and mantissa 172.
void formatRgbe(const int32_t rgb[3], const JxrFormatParams& p, int32_t out[4]) {
  int32_t mantissa[3], exponent[3];
  int32_t shared = 0;
  for (int c = 0; c < 3; ++c) {
    const int64_t y = (int64_t(rgb[c]) + p.bias) >> p.shift;
    if (y < 1) {
      mantissa[c] = 0;
      exponent[c] = 0;
    } else if (y < 256) {
      mantissa[c] = int32_t(y);
      exponent[c] = 1;
    } else {
      // Exponents stay small for 32-bit input: y >> 7 fits.
      exponent[c] = int32_t(std::min<int64_t>(y >> 7, INT32_MAX));
      mantissa[c] = int32_t(128 + (y % 128));
    }
    shared = std::max(shared, exponent[c]);
  }
  for (int c = 0; c < 3; ++c) {
    if (exponent[c] < shared) {
      // Halves the mantissa once per missing exponent step: 200 at exponent 1 beside a shared 2
      // becomes 401 >> 2 = 100.
      const int32_t drop = shared - exponent[c] + 1;
      out[c] = drop >= 31 ? 0 : ((2 * mantissa[c] + 1) >> drop) % 256;
    } else {
      out[c] = mantissa[c];
    }
  }
  out[3] = shared;
}

// Doubles eight chroma samples to sixteen. v[0] and v[9] are the neighbours outside the line, so
// the caller must fill them.
void interpolateChromaLine(const int32_t v[10], uint32_t centring, int32_t out[16]) {
  // Each division by 8 adds 4 first; the shift is arithmetic. Samples from
  // a hostile file may be large, so the sums are 64-bit.
  auto mix = [](int32_t a, int64_t wa, int32_t b, int64_t wb) { return int32_t((wa * a + wb * b + 4) >> 3); };
  for (int k = 0; k < 8; ++k) {
    const int32_t left = v[k], here = v[k + 1], right = v[k + 2];
    int32_t even, odd;
    // The centring sets where chroma sits between luma samples; each pair of weights sums to 8, so
    // flat areas stay unchanged.
    switch (centring) {
      case 1: even = mix(left, 1, here, 7); odd = mix(here, 5, right, 3); break;
      case 2: even = mix(left, 2, here, 6); odd = mix(here, 6, right, 2); break;
      case 3: even = mix(left, 3, here, 5); odd = mix(here, 7, right, 1); break;
      case 4: even = mix(left, 4, here, 4); odd = here; break;
      default: even = here; odd = mix(here, 4, right, 4); break;
    }
    out[2 * k] = even;
    out[2 * k + 1] = odd;
  }
}

// Adds low-order bits to coefficients decoded earlier, moving them away from zero. With trim 1 and
// modelBits 3, two bits are read per coefficient; a value of 3 gives a step of 6, turning -16 into
// -22.
void decodeBlockFlexbits(JxrBitReader& reader, int32_t coefficients[15], uint32_t trim, uint32_t modelBits) {
  if (trim >= modelBits) return;
  static constexpr uint8_t kOrder[15] = {3, 7, 11, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
  const int bits = int(modelBits - trim);
  // The order follows the bitstream, so changing it would assign bits to the wrong coefficients.
  for (uint8_t i : kOrder) {
    const int32_t b = int32_t(reader.readBits(bits));
    int32_t& c = coefficients[i];
    const int64_t step = int64_t(b) << trim;
    if (c > 0) {
      c = clampTo(c + step, INT32_MIN, INT32_MAX);
    } else if (c < 0) {
      c = clampTo(c - step, INT32_MIN, INT32_MAX);
    } else if (b != 0) {
      // A zero coefficient has no sign yet, so one is read, but only after non-zero bits; reading
      // it otherwise would put the stream out of step.
      c = int32_t(reader.readBit() ? -step : step);
    }
  }
}

}  // namespace qz
