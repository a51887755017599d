// The whole-file benchmark's seeded picture, shared with the code-comparison
// tools so that they can cut the very picture a benchmark row failed on.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Builds a repeatable synthetic picture in memory as interleaved rows without padding, in 8-bit,
// 16-bit or half-float samples. One generator fixes the shading waves and then the rectangles, and
// a separate integer sequence adds noise as the rows are written from top to bottom. The order of
// the draws is part of the result: adding, removing or moving one changes the picture.
constexpr int kJxrBenchSide = 4096;

enum class Sample { U8, U16, Half };

inline uint32_t bytesPerValue(Sample s) { return s == Sample::U8 ? 1 : 2; }

inline uint16_t halfBits(float v) {
  // Positive values of a modest range only: normal halves, mantissa rounded down.
  if (v <= 0.0f) return 0;
  int e = 0;
  const float m = std::frexp(v, &e);  // v = m * 2^e, m in [0.5, 1)
  const int biased = e - 1 + 15;
  // Below 2^-14 only a subnormal half could hold the value, so it becomes 0.
  if (biased <= 0) return 0;
  // m * 2048 lies in [1024, 2048) and the mask drops the implied leading bit. For 3.0, m is 0.75
  // and e is 2: exponent 16, mantissa 1536 & 0x3FF = 512, result 0x4200.
  return uint16_t(biased << 10 | (int(m * 2048.0f) & 0x3FF));
}

// A seeded picture with a photo's mix: smooth shading, a few hard-edged
// shapes, textured areas and sensor noise. Values in [0, 1) per channel.
inline std::vector<uint8_t> jxrBenchPhoto(uint32_t channels, Sample sample) {
  std::mt19937 rng(20261217);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const uint32_t n = channels;
  std::vector<float> colX(size_t(kJxrBenchSide) * n), rowY(size_t(kJxrBenchSide) * n);
  for (uint32_t c = 0; c < n; ++c) {
    const float fx = 0.002f + 0.004f * unit(rng), fy = 0.002f + 0.004f * unit(rng);
    const float px = 6.3f * unit(rng), py = 6.3f * unit(rng);
    for (int i = 0; i < kJxrBenchSide; ++i) {
      colX[size_t(i) * n + c] = 0.22f * std::sin(fx * float(i) + px) + 0.05f * std::sin(0.07f * float(i) + px);
      rowY[size_t(i) * n + c] = 0.22f * std::sin(fy * float(i) + py) + 0.05f * std::sin(0.11f * float(i) + py);
    }
  }
  struct Shape {
    int x0, y0, x1, y1;
    // Indexed by channel, so the picture can have at most four channels.
    float value[4];
    bool textured;
  };
  std::vector<Shape> shapes(40);
  for (Shape& s : shapes) {
    s.x0 = int(rng() % kJxrBenchSide);
    s.y0 = int(rng() % kJxrBenchSide);
    s.x1 = s.x0 + 64 + int(rng() % 700);
    s.y1 = s.y0 + 64 + int(rng() % 700);
    for (float& v : s.value) v = unit(rng) - 0.5f;
    s.textured = rng() % 3 == 0;
  }
  const uint32_t bpv = bytesPerValue(sample);
  std::vector<uint8_t> out(size_t(kJxrBenchSide) * kJxrBenchSide * n * bpv);
  std::vector<float> line(size_t(kJxrBenchSide) * n);
  uint32_t noise = 12345;
  for (int y = 0; y < kJxrBenchSide; ++y) {
    for (int x = 0; x < kJxrBenchSide; ++x)
      for (uint32_t c = 0; c < n; ++c)
        line[size_t(x) * n + c] = 0.5f + colX[size_t(x) * n + c] + rowY[size_t(y) * n + c];
    for (const Shape& s : shapes) {
      if (y < s.y0 || y >= s.y1) continue;
      for (int x = s.x0; x < s.x1 && x < kJxrBenchSide; ++x) {
        // Cells of 4 x 4 pixels in eight levels: x = 20, y = 8 gives 5 ^ 2 = 7, which adds 0.56.
        const float texture = s.textured ? 0.08f * float(((x >> 2) ^ (y >> 2)) & 7) : 0.0f;
        for (uint32_t c = 0; c < n; ++c) line[size_t(x) * n + c] = 0.5f + 0.4f * s.value[c] + texture;
      }
    }
    uint8_t* row = out.data() + size_t(y) * kJxrBenchSide * n * bpv;
    for (size_t i = 0; i < line.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      float v = line[i] + float(int(noise >> 28) - 8) * 0.002f;
      // The cap keeps the conversions below in range: 0.999 * 256 truncates to 255, while 1.0
      // would give 256.
      v = v < 0.0f ? 0.0f : v > 0.999f ? 0.999f : v;
      switch (sample) {
        case Sample::U8: row[i] = uint8_t(v * 256.0f); break;
        case Sample::U16: {
          const uint16_t w = uint16_t(v * 65536.0f);
          row[2 * i] = uint8_t(w);
          row[2 * i + 1] = uint8_t(w >> 8);
          break;
        }
        case Sample::Half: {
          const uint16_t h = halfBits(v * 4.0f);
          row[2 * i] = uint8_t(h);
          row[2 * i + 1] = uint8_t(h >> 8);
          break;
        }
      }
    }
  }
  return out;
}
