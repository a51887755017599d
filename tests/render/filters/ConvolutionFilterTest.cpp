// The convolution filter against scipy.ndimage.correlate (edge pixels
// repeated as mode "nearest", a fixed edge colour as mode "constant"), odd
// and even kernels, preserved alpha, the growth and the matrix resizing.

#include <gtest/gtest.h>

#include <random>

#include "../bitmap/PythonRef.h"
#include "FilterHelpers.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/ConvolutionFilter.h"

namespace qz::filters {
namespace {

using testing::surfaceOf;
using testing::wordsOf;

TEST(ConvolutionFilterTest, ResizeKeepsElementsByIndex) {
  ConvolutionFilterRecord r;
  ASSERT_TRUE(r.resizeMatrix(3, 3));
  for (int i = 0; i < 9; i++) r.matrix[size_t(i)] = float(i + 1);
  ASSERT_TRUE(r.resizeMatrix(2, 2));
  EXPECT_EQ(r.matrixCapacity(), 9);
  EXPECT_EQ(r.matrix[3], 4.0f);
  ASSERT_TRUE(r.resizeMatrix(4, 3));
  EXPECT_EQ(r.matrixCapacity(), 12);
  EXPECT_EQ(r.matrix[8], 9.0f);
  EXPECT_EQ(r.matrix[11], 0.0f);
  EXPECT_FALSE(r.resizeMatrix(-1, 2));
  EXPECT_FALSE(r.resizeMatrix(65536, 65536));
  SRECT out;
  ASSERT_TRUE(r.filterRect(SRECT{}, SRECT{0, 10, 0, 10}, &out, 1, FilterScale{}));
  EXPECT_EQ(out, (SRECT{-2, 12, -1, 11})) << "4 x 3 grows by 2 and 1";
}

TEST(ConvolutionFilterTest, UniformStaysUniformAndEmptyKernelsCopy) {
  ConvolutionFilterRecord r;
  ASSERT_TRUE(r.resizeMatrix(3, 3));
  std::fill(r.matrix.begin(), r.matrix.end(), 1.0f);
  r.divisor = 9;
  std::vector<uint32_t> px(64, 0xFF5A3C1E);
  auto src = surfaceOf(8, 8, bitmap::kFormatOpaque, px);
  SRECT all{0, 8, 0, 8}, grown;
  ASSERT_TRUE(r.filterRect(all, all, &grown, 1, FilterScale{}));
  auto dst = surfaceOf(10, 10, bitmap::kFormatOpaque, {});
  ASSERT_TRUE(r.apply(src.get(), all, dst.get(), grown, all, FilterScale{}));
  auto out = wordsOf(dst.get());
  EXPECT_EQ(out[0], 0xFF5A3C1Eu) << "clamped edges repeat";
  EXPECT_EQ(out[55], 0xFF5A3C1Eu);
  ConvolutionFilterRecord empty;
  auto copy = surfaceOf(8, 8, bitmap::kFormatOpaque, {});
  ASSERT_TRUE(empty.apply(src.get(), all, copy.get(), all, all, FilterScale{}));
  EXPECT_EQ(wordsOf(copy.get()), px);
  ConvolutionFilterRecord r2 = r;
  EXPECT_TRUE(r2.equals(r));
  r2.bias = 1;
  EXPECT_FALSE(r2.equals(r));
}

// Random straight images and kernels through scipy; float sums rounded with
// the -0.499 bias stay within one step of the exact correlation.
TEST(ConvolutionFilterTest, MatchesScipyCorrelate) {
  std::mt19937 rng(9);
  const int32_t w = 70, h = 64;  // over 4000 pixels: banded
  std::vector<uint32_t> straight(size_t(w) * h), stored(straight.size());
  for (size_t i = 0; i < straight.size(); i++) {
    straight[i] = rng() | 0x80000000u;  // alpha at least 128: stable round trips
    stored[i] = bitmap::scalePixel(straight[i] | 0xFF000000u, straight[i] >> 24);
    straight[i] = bitmap::unpremultiplyPixel(stored[i]);
  }
  struct Case { int mx, my; bool clamp, preserve; uint32_t edge; } cases[] = {
      {3, 3, true, false, 0}, {5, 5, false, false, 0x80FF8040}, {4, 2, true, true, 0}, {1, 7, false, true, 0xFF000000},
  };
  for (const Case& c : cases) {
    ConvolutionFilterRecord r;
    ASSERT_TRUE(r.resizeMatrix(c.mx, c.my));
    std::uniform_real_distribution<float> wgt(-0.5f, 1.5f);
    float sum = 0;
    for (auto& v : r.matrix) sum += (v = wgt(rng));
    r.divisor = sum;
    r.bias = 3;
    r.clamp = c.clamp;
    r.preserveAlpha = c.preserve;
    r.edgeColor = c.edge;
    auto src = surfaceOf(w, h, bitmap::kFormatPremultiplied, stored);
    SRECT all{0, w, 0, h}, grown;
    ASSERT_TRUE(r.filterRect(all, all, &grown, 1, FilterScale{}));
    // The grown image; its pixel (x + hx, y + hy) is centred on source (x, y).
    const int32_t hx = c.mx >> 1, hy = c.my >> 1, W = w + 2 * hx;
    auto dst = surfaceOf(W, h + 2 * hy, bitmap::kFormatPremultiplied, {});
    ASSERT_TRUE(r.apply(src.get(), all, dst.get(), grown, all, FilterScale{}));
    auto got = wordsOf(dst.get());

    std::vector<double> head{double(c.mx), double(c.my), double(r.divisor), double(r.bias), c.clamp ? 1.0 : 0.0,
                             double(c.edge >> 24), double((c.edge >> 16) & 255), double((c.edge >> 8) & 255),
                             double(c.edge & 255)};
    for (float v : r.matrix) head.push_back(double(v));
    auto payload = bitmap::testing::asBytes(head);
    auto px = bitmap::testing::asBytes(straight);
    payload.insert(payload.end(), px.begin(), px.end());
    std::string script = R"PY(
import sys, numpy as np
from scipy import ndimage
raw = sys.stdin.buffer.read()
mx, my = int(np.frombuffer(raw[:8], np.float64)[0]), int(np.frombuffer(raw[8:16], np.float64)[0])
head = np.frombuffer(raw[:(9 + mx * my) * 8], np.float64)
div, bias, clamp = head[2], head[3], head[4]
edge = head[5:9]
k = head[9:].reshape(my, mx)
p = np.frombuffer(raw[(9 + mx * my) * 8:], np.uint32).reshape(64, 70)
chans = [(p >> 24) & 255, (p >> 16) & 255, (p >> 8) & 255, p & 255]
out = []
for i, ch in enumerate(chans):
    x = ch.astype(np.float64)
    if clamp:
        r = ndimage.correlate(x, k, mode="nearest")
    else:
        r = ndimage.correlate(x, k, mode="constant", cval=edge[i])
    out.append(r / div + bias)
sys.stdout.buffer.write(np.stack(out).astype(np.float64).tobytes())
)PY";
    auto ref = bitmap::testing::fromBytes<double>(bitmap::testing::runPython(script, payload));
    ASSERT_EQ(ref.size(), 4 * straight.size());
    int worst = 0;
    for (size_t i = 0; i < straight.size(); i++) {
      auto want = [&](int ch) { return std::clamp(ref[size_t(ch) * straight.size() + i], 0.0, 255.0); };
      double a = c.preserve ? double(straight[i] >> 24) : want(0);
      size_t x = i % size_t(w), y = i / size_t(w);
      uint32_t g = bitmap::unpremultiplyPixel(got[(y + size_t(hy)) * size_t(W) + x + size_t(hx)]);
      if (a < 128) continue;  // low alphas lose colour steps in the store
      worst = std::max(worst, int(std::fabs(double(g >> 24) - a) + 0.999));
      for (int ch = 1; ch < 4; ch++) {
        double gv = double((g >> (24 - 8 * ch)) & 255);
        worst = std::max(worst, int(std::fabs(gv - want(ch)) + 0.001));
      }
    }
    EXPECT_LE(worst, 2) << c.mx << "x" << c.my << (c.clamp ? " clamp" : " edge colour");
  }
}

TEST(ConvolutionFilterTest, TransparentEdgesFadeUnlessAlphaIsPreserved) {
  ConvolutionFilterRecord r;
  ASSERT_TRUE(r.resizeMatrix(3, 3));
  std::fill(r.matrix.begin(), r.matrix.end(), 1.0f);
  r.divisor = 9;
  r.clamp = false;
  r.preserveAlpha = false;
  std::vector<uint32_t> px(36, 0xFFFFFFFF);
  auto src = surfaceOf(6, 6, bitmap::kFormatPremultiplied, px);
  SRECT all{0, 6, 0, 6};
  SRECT d{-1, 7, -1, 7};
  auto dst = surfaceOf(8, 8, bitmap::kFormatPremultiplied, {});
  ASSERT_TRUE(r.apply(src.get(), all, dst.get(), d, all, FilterScale{}));
  auto out = wordsOf(dst.get());
  EXPECT_LT(out[9] >> 24, 0xC0u) << "the corner sees 5 of 9 transparent neighbours";
  EXPECT_EQ(out[27] >> 24, 0xFFu);
  r.preserveAlpha = true;
  ASSERT_TRUE(r.apply(src.get(), all, dst.get(), d, all, FilterScale{}));
  EXPECT_EQ(wordsOf(dst.get())[9] >> 24, 0xFFu);
  // Filtering a surface into itself reads a copy.
  auto self = surfaceOf(6, 6, bitmap::kFormatPremultiplied, px);
  SRECT selfRect{-1, 5, -1, 5};  // pixel p centred on source p - 1
  ASSERT_TRUE(r.apply(self.get(), all, self.get(), selfRect, all, FilterScale{}));
  EXPECT_EQ(wordsOf(self.get())[14], 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qz::filters
