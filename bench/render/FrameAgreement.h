#pragma once
// Whether two 32-bit frames of the same shapes agree: each shape's box on its own (how many of its pixels differ by
// more than anti-aliasing does, and the box's mean channel difference, so that a shape missing, misplaced or
// miscoloured on one side shows however small it is beside the frame), and the whole frame pixel by pixel.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qz::bench {

struct PixelBox {
  int x0, y0, x1, y1;  ///< Pixels, x1 and y1 past the last.
};

struct FrameAgreement {
  double worstBoxMean = 0;  ///< The largest of the boxes' mean channel differences.
  int worstBox = -1;
  int worstBoxCount = 0;  ///< The most pixels of one box that differ by more than the pixel tolerance.
  int worstCountBox = -1;
  int maxDifference = 0;  ///< The largest channel difference of any pixel.
  int64_t pixelsOver = 0;  ///< Pixels with a channel difference above the pixel tolerance.
  int64_t pixels = 0;
};

// Anti-aliasing tolerances: a pixel differs when a channel differs by more than kPixelTolerance (edge pixels,
// where the two rasterisers' coverage rounds differently, differ by up to about 70); a shape's box agrees when at
// most kBoxPixels of its pixels differ and its mean channel difference is at most kBoxTolerance; the frame agrees
// when every box does and at most kPixelShare of its pixels differ. On the 10,000-shape frame the worst box has
// 41 differing pixels and 0.17% of the pixels differ; the text frame's small glyph boxes, mostly edge, have means
// up to 3.5 and 0.19% of its pixels differ. A shape with more than 48 pixels in sight, left out of one side,
// fails the check.
constexpr int kPixelTolerance = 24;
constexpr int kBoxPixels = 48;
constexpr double kBoxTolerance = 6.0;
constexpr double kPixelShare = 0.005;

inline FrameAgreement compareFrames(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int width,
                                    int height, const std::vector<PixelBox>& boxes) {
  FrameAgreement out;
  out.pixels = int64_t(width) * height;
  std::vector<uint8_t> over(size_t(out.pixels));
  for (int y = 0; y < height; y++) {
    const uint8_t* pa = a + int64_t(y) * strideA;
    const uint8_t* pb = b + int64_t(y) * strideB;
    for (int x = 0; x < width; x++) {
      int worst = 0;
      for (int c = 0; c < 4; c++) worst = std::max(worst, std::abs(int(pa[x * 4 + c]) - int(pb[x * 4 + c])));
      out.maxDifference = std::max(out.maxDifference, worst);
      if (worst > kPixelTolerance) out.pixelsOver++, over[size_t(y) * width + x] = 1;
    }
  }
  for (size_t i = 0; i < boxes.size(); i++) {
    const int x0 = std::max(boxes[i].x0, 0), y0 = std::max(boxes[i].y0, 0);
    const int x1 = std::min(boxes[i].x1, width), y1 = std::min(boxes[i].y1, height);
    if (x0 >= x1 || y0 >= y1) continue;
    int64_t sum = 0;
    int count = 0;
    for (int y = y0; y < y1; y++) {
      const uint8_t* pa = a + int64_t(y) * strideA;
      const uint8_t* pb = b + int64_t(y) * strideB;
      for (int x = x0 * 4; x < x1 * 4; x++) sum += std::abs(int(pa[x]) - int(pb[x]));
      for (int x = x0; x < x1; x++) count += over[size_t(y) * width + x];
    }
    const double mean = double(sum) / (double(x1 - x0) * (y1 - y0) * 4);
    if (mean > out.worstBoxMean) out.worstBoxMean = mean, out.worstBox = int(i);
    if (count > out.worstBoxCount) out.worstBoxCount = count, out.worstCountBox = int(i);
  }
  return out;
}

inline bool agrees(const FrameAgreement& f) {
  return f.worstBoxMean <= kBoxTolerance && f.worstBoxCount <= kBoxPixels &&
         double(f.pixelsOver) <= kPixelShare * double(f.pixels);
}

// Prints the agreement; false (with a line saying why) when the frames differ.
inline bool reportAgreement(const char* name, const FrameAgreement& f) {
  std::fprintf(stderr,
               "%s: largest pixel difference %d; %lld of %lld pixels off by more than %d (tolerance %.1f%%); "
               "worst shape box: %d pixels off (shape %d, tolerance %d), mean channel difference %.3f (shape %d, "
               "tolerance %.1f)\n",
               name, f.maxDifference, (long long)f.pixelsOver, (long long)f.pixels, kPixelTolerance,
               kPixelShare * 100, f.worstBoxCount, f.worstCountBox, kBoxPixels, f.worstBoxMean, f.worstBox,
               kBoxTolerance);
  if (!agrees(f)) {
    std::fprintf(stderr, "%s: our frame and cairo's differ; nothing timed\n", name);
    return false;
  }
  return true;
}

// FNV-1a over a 32-bit frame's rows: two libraries' pictures compared byte for byte (QZ_BENCH_HASH).
inline uint64_t frameHash(const uint8_t* pixels, int stride, int width, int height) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int y = 0; y < height; y++)
    for (int i = 0; i < width * 4; i++) h = (h ^ pixels[size_t(y) * size_t(stride) + size_t(i)]) * 0x100000001b3ull;
  return h;
}
// A seeded pattern of opaque and translucent premultiplied pixels to composite over.
inline void fillPattern(uint8_t* pixels, int stride, int width, int height) {
  uint32_t v = 12345;
  for (int y = 0; y < height; y++) {
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(stride));
    for (int x = 0; x < width; x++) {
      v = v * 1664525u + 1013904223u;
      const uint32_t a = (x / 64 + y / 64) % 3 == 0 ? 255 : (v >> 24), c = (v >> 8) % (a + 1);
      row[x] = a << 24 | c << 16 | (c / 2) << 8 | (a - c);
    }
  }
}

}  // namespace qz::bench
