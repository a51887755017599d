#include "render/raster/GradientRamp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace qz {

void buildGradientRecord(GradientRecord& record, int count, const uint8_t* ratios, const uint32_t* rgb,
                         const double* alphas) {
  count = std::clamp(count, 0, 16);
  record.count = uint8_t(count);
  for (int i = 0; i < count; i++) {
    record.ratios[i] = ratios[i];
    double a = std::clamp(alphas[i], 0.0, 100.0);
    record.colors[i] = uint32_t(int(a / 100 * 255)) << 24 | (rgb[i] & 0xffffff);
  }
}

namespace {
uint8_t toLinear(uint8_t v) {
  double c = v / 255.0;
  c = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  return uint8_t(int(c * 255));
}
uint8_t toSrgb(uint8_t v) {
  double c = v / 255.0;
  c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return uint8_t(int(c * 255));
}
}  // namespace

void srgbToLinearColour(uint8_t& r, uint8_t& g, uint8_t& b) {
  r = toLinear(r);
  g = toLinear(g);
  b = toLinear(b);
}

void linearToSrgbColour(uint8_t& r, uint8_t& g, uint8_t& b) {
  r = toSrgb(r);
  g = toSrgb(g);
  b = toSrgb(b);
}

namespace {

// Walks the 257 ramp entries: for entry e, the stop colours on either side
// (ARGB, in linear light when asked) and the weights f, g of the start and
// end colours over n = f + g (n below 1: the start colour alone).
template <class Entry>
void walkRamp(const GradientRecord& record, uint8_t mode, Entry&& entry) {
  const bool linear = (mode & 3) == kGradientLinearRgb;
  const int count = std::min<int>(record.count, 16);
  auto take = [&](int i) {
    uint32_t c = count > 0 ? record.colors[i] : 0;
    if (linear) {
      uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
      srgbToLinearColour(r, g, b);
      c = (c & 0xff000000u) | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
    return c;
  };
  int s = 0, t = count > 0 ? record.ratios[0] : 256, next = 1;
  uint32_t start = take(0), end = start;
  for (int e = 0; e <= 256; e++) {
    if (t < e) {
      start = end;
      if (next < count) {
        end = take(next);
        s = t;
        t = record.ratios[next];
        next++;
      } else {
        s = t;
        t = 256;
      }
    }
    entry(e, start, end, t - e, e - s);
  }
}

}  // namespace

void buildGradientRamp(const GradientRecord& record, GradientRamp& ramp, uint8_t mode) {
  ramp.record = record;
  ramp.mode = mode;
  ramp.floatsMade = 0;
  const bool linear = (mode & 3) == kGradientLinearRgb;
  // The quotients by n through its reciprocal, rounded up to 32 bits: for sums below 2^16 and n up to 256 the
  // product's error stays below 1/n, so the floor is exact. One division a stretch instead of four an entry.
  int lastN = 0;
  uint64_t inverse = 0;
  walkRamp(record, mode, [&](int e, uint32_t start, uint32_t end, int f, int g) {
    const int n = f + g;
    const bool reciprocal = f >= 0 && g >= 0 && n >= 1 && n <= 256;  // else stops out of order: divided
    if (reciprocal && n != lastN) lastN = n, inverse = ((uint64_t(1) << 32) + uint64_t(n) - 1) / uint64_t(n);
    uint32_t ch[4];
    for (int k = 0; k < 4; k++) {
      uint32_t a = (start >> (8 * k)) & 0xff, b = (end >> (8 * k)) & 0xff;
      ch[k] = n < 1        ? a
              : reciprocal ? uint32_t((uint64_t(f * int(a) + g * int(b)) * inverse) >> 32)
                           : uint32_t((f * int(a) + g * int(b)) / n);
    }
    // ch: 0 blue, 1 green, 2 red, 3 alpha.
    if (linear) {
      uint8_t r = uint8_t(ch[2]), gg = uint8_t(ch[1]), b = uint8_t(ch[0]);
      linearToSrgbColour(r, gg, b);
      ch[2] = r, ch[1] = gg, ch[0] = b;
    }
    uint32_t alpha = ch[3];
    if (alpha == 0) {
      ch[0] = ch[1] = ch[2] = 0;
    } else if (alpha != 255) {
      for (int k = 0; k < 3; k++) ch[k] = ((alpha + 1) * ch[k]) >> 8;
    }
    ramp.entries[e] = alpha << 24 | ch[2] << 16 | ch[1] << 8 | ch[0];
  });
}

void linearToSrgbColourFloat(float& r, float& g, float& b) {
  auto f = [](float v) {
    const double c = double(v) / 255;
    return float((c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055) * 255);
  };
  r = f(r);
  g = f(g);
  b = f(b);
}

void buildGradientRampFloat(const GradientRecord& record, GradientRamp& ramp, uint8_t mode) {
  const bool linear = (mode & 3) == kGradientLinearRgb;
  walkRamp(record, mode, [&](int e, uint32_t start, uint32_t end, int f, int g) {
    const int n = f + g;
    // Red, green, blue, alpha: the ARGB bytes from the top down.
    float ch[4];
    for (int k = 0; k < 4; k++) {
      const int shift = k == 3 ? 24 : 16 - 8 * k;
      const float a = float((start >> shift) & 0xff), b = float((end >> shift) & 0xff);
      ch[k] = n < 1 ? a : (f * a + g * b) / n;
    }
    if (linear) linearToSrgbColourFloat(ch[0], ch[1], ch[2]);
    const float alpha = ch[3];
    if (alpha < 255) {
      const float k = alpha <= 0 ? 0.0f : (alpha + 1) / 255;
      for (int c = 0; c < 3; c++) ch[c] *= k;
    }
    for (int c = 0; c < 4; c++) ramp.floats[e][c] = ch[c];
  });
}

const GradientRamp& gradientFloats(const GradientRamp& ramp) {
  // The ramp is the caller's to share; only its float entries and their flag change here, under the lock.
  GradientRamp& r = const_cast<GradientRamp&>(ramp);
  std::atomic_ref<uint32_t> made(r.floatsMade);
  if (made.load(std::memory_order_acquire)) return ramp;
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  if (!made.load(std::memory_order_relaxed)) {
    buildGradientRampFloat(r.record, r, r.mode);
    made.store(1, std::memory_order_release);
  }
  return ramp;
}

void buildChannelTable(int16_t multiplier, int16_t offset, uint8_t table[256]) {
  for (int i = 0; i < 256; i++) {
    int32_t v = int32_t(multiplier) * i + int32_t(offset) * 256;
    table[i] = v >= 0 && v < 65536 ? uint8_t(v >> 8) : (v > 0 ? 255 : 0);
  }
}

}  // namespace qz
