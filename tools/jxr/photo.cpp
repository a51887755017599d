// The whole-file bench's seeded 4096 x 4096 photo-like picture (24bppBGR
// samples), or a crop of it, as raw interleaved bytes on stdout, for refenc
// and the code comparisons: photo x0 y0 width height
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <vector>
const int kSide = 4096;
int main(int argc, char** argv) {
  if (argc < 5) return 2;
  int X0 = atoi(argv[1]), Y0 = atoi(argv[2]), W = atoi(argv[3]), H = atoi(argv[4]);
  if (X0 < 0 || Y0 < 0 || W < 1 || H < 1 || X0 + W > kSide || Y0 + H > kSide) return 2;
  std::mt19937 rng(20261217);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const uint32_t n = 3;
  std::vector<float> colX(size_t(kSide) * n), rowY(size_t(kSide) * n);
  for (uint32_t c = 0; c < n; ++c) {
    const float fx = 0.002f + 0.004f * unit(rng), fy = 0.002f + 0.004f * unit(rng);
    const float px = 6.3f * unit(rng), py = 6.3f * unit(rng);
    for (int i = 0; i < kSide; ++i) {
      colX[size_t(i) * n + c] = 0.22f * std::sin(fx * float(i) + px) + 0.05f * std::sin(0.07f * float(i) + px);
      rowY[size_t(i) * n + c] = 0.22f * std::sin(fy * float(i) + py) + 0.05f * std::sin(0.11f * float(i) + py);
    }
  }
  struct Shape { int x0, y0, x1, y1; float value[4]; bool textured; };
  std::vector<Shape> shapes(40);
  for (Shape& s : shapes) {
    s.x0 = int(rng() % kSide); s.y0 = int(rng() % kSide);
    s.x1 = s.x0 + 64 + int(rng() % 700); s.y1 = s.y0 + 64 + int(rng() % 700);
    for (float& v : s.value) v = unit(rng) - 0.5f;
    s.textured = rng() % 3 == 0;
  }
  std::vector<uint8_t> out(size_t(kSide) * kSide * n);
  std::vector<float> line(size_t(kSide) * n);
  uint32_t noise = 12345;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x)
      for (uint32_t c = 0; c < n; ++c)
        line[size_t(x) * n + c] = 0.5f + colX[size_t(x) * n + c] + rowY[size_t(y) * n + c];
    for (const Shape& s : shapes) {
      if (y < s.y0 || y >= s.y1) continue;
      for (int x = s.x0; x < s.x1 && x < kSide; ++x) {
        const float texture = s.textured ? 0.08f * float(((x >> 2) ^ (y >> 2)) & 7) : 0.0f;
        for (uint32_t c = 0; c < n; ++c) line[size_t(x) * n + c] = 0.5f + 0.4f * s.value[c] + texture;
      }
    }
    uint8_t* row = out.data() + size_t(y) * kSide * n;
    for (size_t i = 0; i < line.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      float v = line[i] + float(int(noise >> 28) - 8) * 0.002f;
      v = v < 0.0f ? 0.0f : v > 0.999f ? 0.999f : v;
      row[i] = uint8_t(v * 256.0f);
    }
  }
  for (int y = Y0; y < Y0 + H; ++y) fwrite(out.data() + (size_t(y) * kSide + X0) * n, 1, size_t(W) * n, stdout);
}
