// The convolution filter against scipy.ndimage.correlate (edge pixels
// repeated as mode "nearest", a fixed edge colour as mode "constant"), odd
// and even kernels, preserved alpha, the growth and the matrix resizing.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <random>

#include "../bitmap/PythonRef.h"
#include "FilterHelpers.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/ConvolutionFilter.h"

namespace qz::filters {
namespace {

using testing::surfaceOf;
using testing::wordsOf;

// Elements are kept by flat index, not by row and column: index 3 is row 1, column 0 in the 3 x 3
// kernel but row 1, column 1 in the 2 x 2 one, and holds 4 in both. Shrinking keeps the capacity
// at 9, so index 8 still has its 9 when the kernel grows again, and the new tail is zero.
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
  // 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits, so the product has to be refused
  // rather than taken for an empty kernel. The growth checked below shows that both refused calls
  // left the 4 x 3 size in place.
  EXPECT_FALSE(r.resizeMatrix(65536, 65536));
  SRECT out;
  ASSERT_TRUE(r.filterRect(SRECT{}, SRECT{0, 10, 0, 10}, &out, 1, FilterScale{}));
  EXPECT_EQ(out, (SRECT{-2, 12, -1, 11})) << "4 x 3 grows by 2 and 1";
}

// Nine equal weights divided by 9 give the mean, so a flat image must come back unchanged, border
// included. This relies on the record's default edge mode, as clamp is not set here.
TEST(ConvolutionFilterTest, UniformStaysUniformAndEmptyKernelsCopy) {
  ConvolutionFilterRecord r;
  ASSERT_TRUE(r.resizeMatrix(3, 3));
  std::fill(r.matrix.begin(), r.matrix.end(), 1.0f);
  r.divisor = 9;
  std::vector<uint32_t> px(64, 0xFF5A3C1E);
  auto src = surfaceOf(8, 8, bitmap::kFormatOpaque, px);
  SRECT all{0, 8, 0, 8}, grown;
  ASSERT_TRUE(r.filterRect(all, all, &grown, 1, FilterScale{}));
  // A 3 x 3 kernel grows the 8 x 8 image by 3 >> 1 = 1 on each side, giving 10 x 10.
  auto dst = surfaceOf(10, 10, bitmap::kFormatOpaque, {});
  ASSERT_TRUE(r.apply(src.get(), all, dst.get(), grown, all, FilterScale{}));
  auto out = wordsOf(dst.get());
  EXPECT_EQ(out[0], 0xFF5A3C1Eu) << "clamped edges repeat";
  // Word 55 is row 5, column 5 of the 10-wide output, well inside the image, while word 0 is a
  // corner centred outside the source.
  EXPECT_EQ(out[55], 0xFF5A3C1Eu);
  // No resizeMatrix call here: a record without a kernel must copy the source instead of failing
  // or clearing the destination.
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
    // The random colour is premultiplied for the filter, then straight is read back from the
    // stored word, so that both sides start from the same rounded value.
    stored[i] = bitmap::scalePixel(straight[i] | 0xFF000000u, straight[i] >> 24);
    straight[i] = bitmap::unpremultiplyPixel(stored[i]);
  }
  // The four cases pair both edge modes with alpha preserved and filtered, and include an even
  // kernel and a narrow, tall one. The edge value counts just where clamp is false, so the zeros
  // in the clamped cases have no effect.
  struct Case { int mx, my; bool clamp, preserve; uint32_t edge; } cases[] = {
      {3, 3, true, false, 0}, {5, 5, false, false, 0x80FF8040}, {4, 2, true, true, 0}, {1, 7, false, true, 0xFF000000},
  };
  for (const Case& c : cases) {
    ConvolutionFilterRecord r;
    ASSERT_TRUE(r.resizeMatrix(c.mx, c.my));
    std::uniform_real_distribution<float> wgt(-0.5f, 1.5f);
    float sum = 0;
    // Stores each weight and adds it up in one step. Dividing by that sum gives a total gain of 1,
    // so a flat area of value v should come out as v plus the bias of 3, before limiting to 255.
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

    // The script reads these nine doubles by position: width, height, divisor, bias, clamp flag,
    // then the edge colour as alpha, red, green, blue. The weights follow row by row, and the
    // pixels begin at byte (9 + mx * my) * 8, so a change of order or count here needs the same
    // change there.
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
      // The reference holds four whole planes one after another, alpha first, so channel ch of
      // pixel i is at ch * size + i. Its sums are not limited to a byte and have to be clamped
      // before they are compared.
      auto want = [&](int ch) { return std::clamp(ref[size_t(ch) * straight.size() + i], 0.0, 255.0); };
      double a = c.preserve ? double(straight[i] >> 24) : want(0);
      size_t x = i % size_t(w), y = i / size_t(w);
      // Moves from source coordinates to the grown image. With a 3 x 3 kernel W is 72, and source
      // (0, 0) is word 1 * 72 + 1 = 73.
      uint32_t g = bitmap::unpremultiplyPixel(got[(y + size_t(hy)) * size_t(W) + x + size_t(hx)]);
      // The alpha tested is the expected one, and the skip comes before both comparisons, so such
      // pixels count for neither alpha nor colour.
      if (a < 128) continue;  // low alphas lose colour steps in the store
      // Adding 0.999 rounds the alpha difference up: 1.3 counts as 2, while noise below 0.001
      // counts as 0.
      worst = std::max(worst, int(std::fabs(double(g >> 24) - a) + 0.999));
      for (int ch = 1; ch < 4; ch++) {
        double gv = double((g >> (24 - 8 * ch)) & 255);
        // Colour differences are rounded down instead, so 2.9 counts as 2. Dividing by the alpha
        // enlarges a store rounding: at alpha 128 one stored step is about two straight steps.
        worst = std::max(worst, int(std::fabs(gv - want(ch)) + 0.001));
      }
    }
    EXPECT_LE(worst, 2) << c.mx << "x" << c.my << (c.clamp ? " clamp" : " edge colour");
  }
}

// The kernel is a 3 x 3 mean over opaque white, so the resulting alpha shows directly how many
// taps fell inside the source.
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
  // Word 9 is row 1, column 1 of the 8-wide output, centred on source (0, 0). Four of its nine
  // taps are inside, so its alpha is about 255 * 4 / 9 = 113, below 0xC0.
  EXPECT_LT(out[9] >> 24, 0xC0u) << "the corner sees 5 of 9 transparent neighbours";
  // Word 27 is row 3, column 3, centred on source (2, 2), where all nine taps are inside.
  EXPECT_EQ(out[27] >> 24, 0xFFu);
  r.preserveAlpha = true;
  ASSERT_TRUE(r.apply(src.get(), all, dst.get(), d, all, FilterScale{}));
  EXPECT_EQ(wordsOf(dst.get())[9] >> 24, 0xFFu);
  // Filtering a surface into itself reads a copy.
  auto self = surfaceOf(6, 6, bitmap::kFormatPremultiplied, px);
  SRECT selfRect{-1, 5, -1, 5};  // pixel p centred on source p - 1
  ASSERT_TRUE(r.apply(self.get(), all, self.get(), selfRect, all, FilterScale{}));
  // Word 14 is pixel (2, 2), centred on source (1, 1), with all its taps inside the white square.
  // Pixel (0, 0) is written from eight outside taps and one inside, and lies among those taps, so
  // reading the surface while writing it could darken this result.
  EXPECT_EQ(wordsOf(self.get())[14], 0xFFFFFFFFu);
}


// The fast band path against the per-tap one on the same bands: every pixel
// the same, across edge modes, formats, odd and even kernels wider than the
// image, zero, negative, huge and NaN weights, divisor 0 and bias, and
// destination rectangles that reach past the source.
struct FastCase {
  const char* name;
  int32_t mx, my;
  bool clamp, preserve;
  int32_t srcFormat, dstFormat;
  int32_t w, h;  // the source; the destination is its grown size
  float divisor, bias;
  int weights;  // 0 random, 1 sparse with NaN and infinity, 2 all zero
};

class ConvolutionFastPathTest : public ::testing::TestWithParam<FastCase> {};

// Calls the two band functions directly on one source, with equal rectangles and two blank
// destinations, so the plain result is the reference for the fast one. Equality is exact: a
// different order of float sums that changes one rounding is a failure.
TEST_P(ConvolutionFastPathTest, MatchesThePlainPathPixelForPixel) {
  const FastCase& c = GetParam();
  // The seed comes from the case's own sizes, so a failing case repeats with the same pixels:
  // sharpen5 gives 5 * 131 + 5 * 7 + 37 = 727.
  std::mt19937 rng(uint32_t(c.mx * 131 + c.my * 7 + c.w));
  std::vector<uint32_t> px(size_t(c.w) * c.h);
  for (auto& p : px) {
    uint32_t v = rng();
    // The low three bits choose the kind, about one pixel in eight for each. Neither mask touches
    // those bits, so a pixel made transparent here cannot be made opaque by the next line.
    if ((v & 7) == 0) v &= 0x00FFFFFF;  // some fully transparent
    if ((v & 7) == 1) v |= 0xFF000000;  // some opaque
    // An opaque source gets full alpha whatever was chosen above; a premultiplied one needs its
    // colours scaled by the alpha.
    p = c.srcFormat == bitmap::kFormatPremultiplied ? bitmap::scalePixel(v | 0xFF000000u, v >> 24) : v | 0xFF000000u;
  }
  ConvolutionFilterRecord r;
  ASSERT_TRUE(r.resizeMatrix(c.mx, c.my));
  std::uniform_real_distribution<float> wgt(-2.0f, 3.0f);
  for (size_t i = 0; i < r.matrix.size(); i++) {
    if (c.weights == 0) r.matrix[i] = wgt(rng);
    // In the 5 x 4 kernel, indices 0, 5, 10 and 15 are random, 3 is NaN, 8 is infinity and the
    // rest are zero. Kind 2 matches neither line and keeps the zeros that resizeMatrix left.
    if (c.weights == 1) r.matrix[i] = i % 5 == 0 ? wgt(rng) : i == 3 ? NAN : i == 8 ? INFINITY : 0.0f;
  }
  r.divisor = c.divisor;
  r.bias = c.bias;
  r.clamp = c.clamp;
  r.preserveAlpha = c.preserve;
  r.edgeColor = 0x80C04020;
  auto src = surfaceOf(c.w, c.h, c.srcFormat, px);
  // The destination is wider and taller than the rectangle drawn: for sharpen5 W is 37 + 5 + 3 =
  // 45 while D covers 40 columns. The rest belongs to neither band, and the final comparison
  // covers it as well, so a stray write by one path shows up.
  const int32_t hx = c.mx >> 1, hy = c.my >> 1, W = c.w + c.mx + 3, H = c.h + c.my + 3;
  auto fast = surfaceOf(W, H, c.dstFormat, {});
  auto plain = surfaceOf(W, H, c.dstFormat, {});
  // Source rectangle starting left of and above the source: the band reads
  // every edge; the last destination columns run past it too.
  SRECT S{-hx - 1, c.w + 2 - hx, -hy - 1, c.h + 2 - hy}, sb{0, c.w, 0, c.h};
  SRECT D{0, S.xmax - S.xmin, 0, S.ymax - S.ymin};
  FilterScale scale;
  // The band functions are called without apply around them, so the locks are taken here, and held
  // until both have run.
  ASSERT_TRUE(src->lock(nullptr));
  ASSERT_TRUE(fast->lock(nullptr));
  ASSERT_TRUE(plain->lock(nullptr));
  ASSERT_TRUE(r.applyBand(FilterBand{src.get(), S, fast.get(), D, sb, &scale, nullptr, SRECT{}}));
  ASSERT_TRUE(r.applyBandPlain(FilterBand{src.get(), S, plain.get(), D, sb, &scale, nullptr, SRECT{}}));
  plain->unlock(false);
  fast->unlock(false);
  src->unlock(true);
  auto a = wordsOf(fast.get()), b = wordsOf(plain.get());
  ASSERT_EQ(a.size(), b.size());
  // Stops at the first difference and names its column and row, which tells an edge fault from one
  // in the interior.
  for (size_t i = 0; i < a.size(); i++)
    ASSERT_EQ(a[i], b[i]) << c.name << ": pixel " << i % size_t(W) << ", " << i / size_t(W);
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, ConvolutionFastPathTest,
    ::testing::Values(
        FastCase{"sharpen5", 5, 5, true, true, bitmap::kFormatPremultiplied, bitmap::kFormatPremultiplied, 37, 23, 1, 0, 0},
        FastCase{"edge colour", 3, 3, false, false, bitmap::kFormatPremultiplied, bitmap::kFormatPremultiplied, 19, 17, 3.5f, 7, 0},
        FastCase{"even 4x2", 4, 2, true, false, bitmap::kFormatPremultiplied, bitmap::kFormatPremultiplied, 13, 9, 0, -4, 0},
        FastCase{"opaque in and out", 3, 5, false, true, bitmap::kFormatOpaque, bitmap::kFormatOpaque, 11, 14, 2, 0.25f, 0},
        FastCase{"opaque to premultiplied", 2, 3, true, false, bitmap::kFormatOpaque, bitmap::kFormatPremultiplied, 8, 8, -1, 200, 0},
        FastCase{"wider than the image", 9, 7, false, false, bitmap::kFormatPremultiplied, bitmap::kFormatPremultiplied, 3, 2, 6, 0, 0},
        FastCase{"one pixel", 3, 3, true, false, bitmap::kFormatPremultiplied, bitmap::kFormatPremultiplied, 1, 1, 1, 0, 0},
        FastCase{"column", 1, 7, true, true, bitmap::kFormatPremultiplied, bitmap::kFormatPremultiplied, 5, 30, 0.5f, 0, 0},
        FastCase{"NaN and infinity", 5, 4, false, false, bitmap::kFormatPremultiplied, bitmap::kFormatPremultiplied, 12, 10, 1, 0, 1},
        FastCase{"all zero", 3, 3, false, false, bitmap::kFormatPremultiplied, bitmap::kFormatPremultiplied, 7, 6, 1, 30, 2}),
    [](const ::testing::TestParamInfo<FastCase>& i) {
      // GoogleTest accepts just letters, digits and underscores in a parameter name, so "even 4x2"
      // becomes "even_4x2". Case names must still differ after this change. The cast matters
      // because isalnum is undefined for a negative char.
      std::string n = i.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
}  // namespace qz::filters
