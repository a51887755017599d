// The colour matrix filter: which path a matrix takes, the worked values of
// each path, the transparent-pixel colour, and a float reference in numpy
// for random matrices on both paths, split in bands or not.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../bitmap/PythonRef.h"
#include "FilterHelpers.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/ColorMatrixFilter.h"

namespace qz::filters {
namespace {

using testing::surfaceOf;
using testing::wordsOf;

// Draws the whole source into a blank destination of the same size at the default scale and
// returns the stored words. It leaves matrix preparation to the caller, so prepareMatrix must have
// run after the last change to r.matrix. A failed apply is recorded with EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::vector<uint32_t> run(ColorMatrixFilterRecord& r, int32_t w, int32_t h, int32_t format, std::vector<uint32_t> in,
                          int32_t destFormat = bitmap::kFormatPremultiplied) {
  auto src = surfaceOf(w, h, format, in);
  auto dst = surfaceOf(w, h, destFormat, {});
  SRECT all{0, w, 0, h};
  EXPECT_TRUE(r.apply(src.get(), all, dst.get(), all, all, FilterScale{}));
  return wordsOf(dst.get());
}

// One record is changed step by step, so the order of the edits matters: each prepareMatrix must
// recompute both flags instead of keeping an earlier choice.
TEST(ColorMatrixFilterTest, PathChoice) {
  ColorMatrixFilterRecord r;
  EXPECT_FALSE(r.alphaOnly || r.fixedReady) << "defaults use the float path until prepared";
  r.prepareMatrix();
  EXPECT_TRUE(r.alphaOnly);
  // Index 18 is row 3, column 3 of the 4 x 5 matrix: how much of the input alpha goes into the
  // output alpha. A factor up to 1 can be applied by scaling the stored pixel; 1.5 could pass 255
  // and has to leave that path.
  r.matrix[18] = 0.5f;
  r.prepareMatrix();
  EXPECT_TRUE(r.alphaOnly);
  r.matrix[18] = 1.5f;
  r.prepareMatrix();
  EXPECT_TRUE(r.fixedReady);
  r.matrix[0] = 16;  // 16 x 2048 = 32768 > 32000
  r.prepareMatrix();
  EXPECT_FALSE(r.fixedReady || r.alphaOnly);
  // Back to 1, so that the next refusal can come only from the offset.
  r.matrix[0] = 1;
  r.matrix[4] = 8000;  // offsets count four times
  r.prepareMatrix();
  EXPECT_FALSE(r.fixedReady);
  // The NaN replaces the 8000, so the large offset no longer explains the refusal.
  r.matrix[4] = std::nanf("");
  r.prepareMatrix();
  EXPECT_FALSE(r.fixedReady) << "NaN keeps the float path";
}

TEST(ColorMatrixFilterTest, WorkedValues) {
  ColorMatrixFilterRecord r;
  r.prepareMatrix();
  std::vector<uint32_t> px{0x80402010, 0xFFFFFFFF, 0, 0x01010101};
  EXPECT_EQ(run(r, 4, 1, bitmap::kFormatPremultiplied, px), px) << "identity: k = 256";
  // Halving the straight alpha halves the stored colours too, because they are already multiplied
  // by it: 80, 40, 20, 10 become 40, 20, 10, 08 in hex.
  r.matrix[18] = 0.5f;
  r.prepareMatrix();
  EXPECT_EQ(run(r, 1, 1, bitmap::kFormatPremultiplied, {0x80402010})[0], 0x40201008u) << "all four halved";

  ColorMatrixFilterRecord off;
  // Each row of five makes one output channel in the order red, green, blue, alpha: four factors,
  // then an offset. For an all-zero pixel just the offsets 10, 20, 30 and 255 remain, which are
  // 0A, 14, 1E and FF in hex.
  off.matrix = {1, 0, 0, 0, 10, 0, 1, 0, 0, 20, 0, 0, 1, 0, 30, 0, 0, 0, 1, 255};
  off.prepareMatrix();
  EXPECT_TRUE(off.fixedReady);
  EXPECT_EQ(run(off, 1, 1, bitmap::kFormatPremultiplied, {0})[0], 0xFF0A141Eu) << "transparent pixels get Z";

  ColorMatrixFilterRecord loud;
  // 20 x 2048 = 40960 is past the 32000 limit, which forces the float path. The alpha row has zero
  // factors and an offset of 300, so the result does not depend on the source alpha.
  loud.matrix = {20, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 300};
  loud.prepareMatrix();
  EXPECT_FALSE(loud.fixedReady);
  EXPECT_EQ(run(loud, 1, 1, bitmap::kFormatPremultiplied, {0x80102030})[0] >> 24, 0xFFu)
      << "a float alpha of 300 is clamped and the pixel written opaque";

  // NaN and infinite elements (a SWF record can carry any float) give
  // defined channels, never an undefined conversion.
  ColorMatrixFilterRecord odd;
  // The first pixel's alpha comes to 255 x 1 + NaN, which is NaN, and must be stored as 0.
  odd.matrix = {std::nanf(""), 0, 0, 0, 0, 0, INFINITY, 0, 0, 0, 0, 0, -INFINITY, 0, 0, 0, 0, 0, 1, std::nanf("")};
  odd.prepareMatrix();
  EXPECT_EQ(run(odd, 2, 1, bitmap::kFormatPremultiplied, {0xFF102030, 0})[0] >> 24, 0u) << "NaN alpha counts 0";
}

// Random matrices through numpy in double precision on the straight pixel.
TEST(ColorMatrixFilterTest, MatchesAFloatReferenceOnBothPaths) {
  // The seed makes the matrices repeatable. Four factors of at most 1.6 add up to 6.4, or about
  // 13107 in steps of 1/2048, well under 32000, so the unforced trials stay on the fixed path.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coef(-1.2f, 1.6f), offset(-60, 60);
  const int32_t w = 97, h = 61;  // 5917 pixels: split into bands
  std::vector<uint32_t> px(size_t(w) * h);
  for (auto& p : px) {
    uint32_t s = rng();
    // Scaling an opaque colour by a random alpha keeps every channel at or below the alpha, as a
    // premultiplied pixel requires.
    p = bitmap::scalePixel(s | 0xFF000000u, s >> 24);
  }
  for (int trial = 0; trial < 4; trial++) {
    ColorMatrixFilterRecord r;
    for (int i = 0; i < 20; i++) r.matrix[i] = i % 5 == 4 ? offset(rng) : coef(rng);
    if (trial == 3) r.matrix[0] = 20;  // forces the float path
    r.prepareMatrix();
    EXPECT_EQ(r.fixedReady, trial != 3);
    auto got = run(r, w, h, bitmap::kFormatPremultiplied, px);
    EXPECT_GT(lastBandCount(), 0);
    std::vector<uint32_t> straight(px.size());
    // The reference starts from the stored pixels, not the random words, since premultiplying has
    // already lost low bits that the filter can never see.
    for (size_t i = 0; i < px.size(); i++) straight[i] = bitmap::unpremultiplyPixel(px[i]);
    std::vector<double> m(r.matrix.begin(), r.matrix.end());
    // The 20 matrix values take 160 bytes and the pixels follow; the script cuts its input at
    // exactly that byte.
    auto payload = bitmap::testing::asBytes(m);
    auto pxBytes = bitmap::testing::asBytes(straight);
    payload.insert(payload.end(), pxBytes.begin(), pxBytes.end());
    auto out = bitmap::testing::runPython(R"PY(
import sys, numpy as np
raw = sys.stdin.buffer.read()
m = np.frombuffer(raw[:160], dtype=np.float64).reshape(4, 5)
p = np.frombuffer(raw[160:], dtype=np.uint32)
argb = np.stack([(p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24], axis=1).astype(np.float64)
res = np.clip(np.rint(argb @ m[:, :4].T + m[:, 4]), 0, 255).astype(np.uint32)
r, g, b, a = res[:, 0], res[:, 1], res[:, 2], res[:, 3]
# premultiply by the result's alpha, rounding half up
def pm(c):
    x = c * a
    return (x + ((x + 127) >> 8) + 128) >> 8
out = np.where(a == 255, 0xFF000000 | (r << 16) | (g << 8) | b, (pm(np.full_like(a, 255)) << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b))
zero = p == 0
sys.stdout.buffer.write(out.astype(np.uint32).tobytes())
)PY", payload);
    auto want = bitmap::testing::fromBytes<uint32_t>(out);
    ASSERT_EQ(want.size(), px.size());
    int worst = 0;
    for (size_t i = 0; i < px.size(); i++)
      if (straight[i] != 0) worst = std::max(worst, testing::channelDiff(got[i], want[i]));
    // The fixed path rounds each product to 1/2048 and floors: within 2 steps.
    EXPECT_LE(worst, r.fixedReady ? 2 : 0) << "trial " << trial;
  }
}

}  // namespace
}  // namespace qz::filters
