// The box blur: the kernel's worked values, a uniform image staying
// uniform, scipy.ndimage's uniform and weighted 1-D filters as the outside
// reference for whole-pixel and fractional widths over several passes, and
// the blur filter's growth, strategies and copy cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "../bitmap/PythonRef.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/driver/RenderWorkerPool.h"
#include "render/filters/BlurFilter.h"

namespace qz::filters {
namespace {

using bitmap::MemoryBitmapSurface;

// For width 2 the kernel is one whole tap of 32 with a half-weight tap of 16 on each side, so the
// total is 32 + 2 * 16 = 64 and 64 / 32 gives the width back. The multiplier stands in for a
// division: 2^24 / 64 + 1 = 262145.
TEST(BlurFilterTest, KernelWorkedValues) {
  auto k = boxKernelFor(5, 2);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->tapWeight, 32u);
  EXPECT_EQ(k->fullTaps, 0u);
  EXPECT_EQ(k->endWeight, 16u);
  EXPECT_EQ(k->totalWeight, 64u);
  EXPECT_EQ(k->multiplier, 262145u);
  uint8_t row[5] = {0, 0, 255, 0, 0}, out[5];
  // The lone 255 keeps 255 * 32 / 64 = 127.5 in the middle and gives 255 * 16 / 64 = 63.75 to each
  // neighbour. Both are floored, hence 127 and 63.
  boxBlurMask(row, 5, out, 1, 5, 1, 1, 2);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0, 63, 127, 63, 0}));
  EXPECT_FALSE(boxKernelFor(100, 1.0)) << "a blur of 1 is no blur";
  // The width is capped at half the row, so 50 on two pixels becomes 1, which is no blur, and
  // there is no kernel.
  EXPECT_FALSE(boxKernelFor(2, 50)) << "half of a 2-pixel row";
  auto capped = boxKernelFor(50, 100);
  auto at25 = boxKernelFor(1000, 25);
  ASSERT_TRUE(capped && at25);
  EXPECT_EQ(capped->totalWeight, at25->totalWeight) << "100 on a 50-pixel row is 25";
}

// In a uniform row each weighted sum is 173 times the total weight, so dividing must give back
// exactly 173. A reciprocal a hair too small would floor to 172 and lose another level with each
// pass. The width 80 is more than half of this 40-pixel row, so it also runs through the cap.
TEST(BlurFilterTest, UniformStaysUniformAndNoKernelCopiesTransposed) {
  std::vector<uint8_t> row(40, 173), out(40, 0);
  for (double blur : {1.5, 2.0, 3.3, 9.0, 17.2, 80.0})
    for (int passes : {1, 2, 3, 7}) {
      boxBlurMask(row.data(), 40, out.data(), 1, 40, 1, passes, blur);
      ASSERT_EQ(out, row) << blur << " x" << passes;
    }
  // Two rows of three, no kernel: written as three rows of two.
  uint8_t src[6] = {1, 2, 3, 4, 5, 6}, dst[6] = {};
  // The output is transposed: pixel i of row r goes to dst[i * stride + r], so the destination
  // stride is the number of rows, here 2. The first output pair is 1 and 4, the first pixel of
  // each source row. Without a kernel the layout must stay the same, or callers would get rows
  // where they expect columns.
  boxBlurMask(src, 3, dst, 2, 3, 2, 1, 1.0);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{1, 4, 2, 5, 3, 6}));
  uint8_t untouched[6] = {9, 9, 9, 9, 9, 9};
  boxBlurMask(src, 3, untouched, 2, 3, 2, 0, 5.0);
  EXPECT_EQ(untouched[0], 9) << "no passes writes nothing";
}

// Against scipy: one pass of the kernel is the correlation with weights
// d, a ... a, d over g with the end pixels repeated ("nearest"); each pass
// floors, so n passes stay within n of the exact filter.
TEST(BlurFilterTest, MatchesScipyWeightedFiltersWithinOneStepPerPass) {
  // The script below has these sizes written into it: 7 cases, 6 rows of 300 pixels. Change len,
  // rows or the case list here and the script must change too.
  const int len = 300, rows = 6;
  std::mt19937 rng(11);
  std::vector<uint8_t> data(size_t(len) * rows);
  for (auto& v : data) v = uint8_t(rng() % 256);
  struct Case { double blur; int passes; } cases[] = {{3, 1}, {5, 2}, {2.5, 1}, {7.25, 3}, {20, 2}, {140, 1}, {33.3, 3}};
  std::vector<uint8_t> input = data;
  std::vector<double> params;
  for (const Case& c : cases) {
    auto k = boxKernelFor(len, c.blur);
    ASSERT_TRUE(k);
    // The reference gets the kernel's own integer weights, not the blur width, so rounding the
    // width into weights does not count as an error here; only the filtering is compared. Four
    // doubles a case make the 32 bytes that the script steps by.
    params.insert(params.end(), {double(k->fullTaps), double(k->tapWeight), double(k->endWeight), double(c.passes)});
  }
  std::vector<uint8_t> payload = bitmap::testing::asBytes(params);
  payload.insert(payload.end(), input.begin(), input.end());
  auto out = bitmap::testing::runPython(R"PY(
import sys, numpy as np
from scipy import ndimage
raw = sys.stdin.buffer.read()
ncase = 7
p = np.frombuffer(raw[:ncase * 32], dtype=np.float64).reshape(ncase, 4)
img = np.frombuffer(raw[ncase * 32:], dtype=np.uint8).reshape(6, 300).astype(np.float64)
res = []
for c, a, d, n in p:
    c, n = int(c), int(n)
    w = np.array([d] + [a] * (2 * c + 1) + [d]) / (a * (2 * c + 1) + 2 * d)
    x = img.copy()
    for _ in range(n):
        x = ndimage.correlate1d(x, w, axis=1, mode="nearest")
    res.append(x)
sys.stdout.buffer.write(np.stack(res).astype(np.float64).tobytes())
)PY", payload);
  // The doubles come back case by case, then row by row, which is the order the index into ref
  // below relies on.
  auto ref = bitmap::testing::fromBytes<double>(out);
  ASSERT_EQ(ref.size(), std::size(cases) * data.size());
  for (size_t ci = 0; ci < std::size(cases); ci++) {
    std::vector<uint8_t> got(data.size());
    // Rows in, rows out: write transposed into a column-major buffer.
    std::vector<uint8_t> cols(data.size());
    // All rows go in one call, with rows as the destination stride, so the result for pixel i of
    // row r is read back at cols[i * rows + r].
    boxBlurMask(data.data(), len, cols.data(), rows, len, rows, cases[ci].passes, cases[ci].blur);
    int worst = 0;
    for (int r = 0; r < rows; r++)
      for (int i = 0; i < len; i++) {
        double want = ref[ci * data.size() + size_t(r) * len + i];
        // Adding a half before rounding turns a distance d into floor(d) + 1: an exact match
        // counts as 1 and 1.3 counts as 2. The limit of passes + 1 therefore admits distances
        // below passes + 1.
        int diff = int(std::lround(std::fabs(cols[size_t(i) * rows + r] - want) + 0.5));
        worst = std::max(worst, diff);
      }
    EXPECT_LE(worst, cases[ci].passes + 1) << "blur " << cases[ci].blur << " x" << cases[ci].passes;
  }
}

TEST(BlurFilterTest, PixelsBlurChannelsAloneAndZeroAlphaIsZero) {
  // A premultiplied row: every channel blurs like the mask routine.
  std::vector<uint32_t> row{0, 0, 0xFF804020, 0, 0};
  std::vector<uint32_t> out(5);
  // Pixel strides are in bytes: 20 for the five source pixels, 4 for an output column one pixel
  // wide. The middle keeps half of each channel (FF to 7F, 80 to 40, 40 to 20, 20 to 10) and its
  // neighbours a quarter, floored channel by channel with nothing carried into the next one.
  boxBlurPixels(reinterpret_cast<uint8_t*>(row.data()), 20, reinterpret_cast<uint8_t*>(out.data()), 4, 5, 1, 1, 2);
  EXPECT_EQ(out[2], 0x7F402010u);
  EXPECT_EQ(out[1], 0x3F201008u);
  EXPECT_EQ(out[0], 0u);
}

// A frame large enough to be split into row bands over the render workers
// gives the same bytes as blurring its rows one call at a time (rows too
// short to be split), for pixels and masks over several passes.
TEST(BlurFilterTest, RowBandsOnWorkersMatchRowByRow) {
  const int32_t len = 600, rows = 301;  // a remainder row for the caller's band
  std::mt19937 rng(62);
  std::vector<uint32_t> px(size_t(len) * rows);
  for (auto& p : px) {
    uint32_t a = rng() & 255;
    // Each colour is drawn from 0 to alpha, which keeps the pixels validly premultiplied.
    p = (a << 24) | ((rng() % (a + 1)) << 16) | ((rng() % (a + 1)) << 8) | (rng() % (a + 1));
  }
  std::vector<uint8_t> mask(px.size());
  for (size_t i = 0; i < mask.size(); i++) mask[i] = uint8_t(px[i] >> 24);
  for (int passes : {1, 3}) {
    const auto* in = reinterpret_cast<const uint8_t*>(px.data());
    std::vector<uint32_t> whole(px.size()), single(px.size());
    // The transposed result has len lines of rows pixels, so its stride is rows * 4 bytes. The
    // call for a single row r uses the same stride and starts r pixels in, filling just column r;
    // together those calls fill the same layout as the whole-frame call.
    boxBlurPixels(in, len * 4, reinterpret_cast<uint8_t*>(whole.data()), rows * 4, len, rows, passes, 7.5);
    for (int32_t r = 0; r < rows; r++)
      boxBlurPixels(in + size_t(r) * len * 4, len * 4, reinterpret_cast<uint8_t*>(single.data()) + size_t(r) * 4,
                    rows * 4, len, 1, passes, 7.5);
    EXPECT_EQ(whole, single) << passes << " passes";
    std::vector<uint8_t> mWhole(mask.size()), mSingle(mask.size());
    boxBlurMask(mask.data(), len, mWhole.data(), rows, len, rows, passes, 12);
    for (int32_t r = 0; r < rows; r++)
      boxBlurMask(mask.data() + size_t(r) * len, len, mSingle.data() + r, rows, len, 1, passes, 12);
    EXPECT_EQ(mWhole, mSingle) << passes << " passes";
  }
}

// Each side grows by half the scaled blur for each pass: 10 at scale 2 with two passes gives 10 *
// 2 / 2 * 2 = 20. A fraction goes up, so 1 with three passes is 1.5 and grows by 2. Quality 20 at
// blur 4 gives 20, as ten passes would, and not 40.
TEST(BlurFilterTest, GrowthByQuality) {
  BlurFilterRecord r;
  struct Case { double blur; int quality; double scale; int32_t g; } cases[] = {
      {4, 1, 1, 2}, {4, 3, 1, 6}, {4, 0, 1, 0}, {10, 2, 2, 20}, {4, 20, 1, 20}, {1, 3, 1, 2},
  };
  for (const Case& c : cases) {
    r.blurX = r.blurY = c.blur;
    r.quality = c.quality;
    SRECT out;
    ASSERT_TRUE(r.filterRect(SRECT{0, 10, 0, 10}, SRECT{0, 10, 0, 10}, &out, 1, FilterScale{c.scale, c.scale}));
    EXPECT_EQ(out, (SRECT{-c.g, 10 + c.g, -c.g, 10 + c.g})) << c.blur << " q" << c.quality;
  }
  SRECT twips;
  r.blurX = r.blurY = 4;
  r.quality = 1;
  // The fourth argument is the number of units in a pixel. A growth of 2 pixels at 20 units each
  // moves the edge from 0 to -40, and an empty rectangle grows like any other.
  ASSERT_TRUE(r.filterRect(SRECT{}, SRECT{0, 0, 0, 0}, &twips, 20, FilterScale{}));
  EXPECT_EQ(twips.xmin, -40);
}

// A transparent surface with a filled square in the middle. The rectangle's far sides are
// exclusive: size 60 with inset 10 colours pixels 10 to 49.
std::unique_ptr<MemoryBitmapSurface> square(int32_t size, int32_t inset, uint32_t colour) {
  auto s = MemoryBitmapSurface::create(size, size, bitmap::kFormatPremultiplied);
  s->fillRect(nullptr, 0);
  SRECT r{inset, size - inset, inset, size - inset};
  s->fillRect(&r, colour);
  return s;
}

// Reads one pixel under its own lock, so the surface must not be locked already by the caller. The
// lock is checked with EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
uint32_t at(BitmapSurface* s, int x, int y) {
  EXPECT_TRUE(s->lock(nullptr));
  uint32_t v = s->row32(y)[x];
  s->unlock(true);
  return v;
}

TEST(BlurFilterTest, ApplyGrowsTheImageAndQualityZeroCopies) {
  BlurFilterRecord r;
  r.blurX = r.blurY = 8;
  r.quality = 2;
  auto src = square(60, 10, 0xFFFFFFFF);
  SRECT bounds{0, 60, 0, 60}, grown;
  ASSERT_TRUE(r.filterRect(bounds, bounds, &grown, 1, FilterScale{}));
  auto dst = MemoryBitmapSurface::create(grown.xmax - grown.xmin, grown.ymax - grown.ymin, bitmap::kFormatPremultiplied);
  ASSERT_TRUE(r.apply(src.get(), bounds, dst.get(), grown, bounds, FilterScale{}));
  // The grown rectangle starts at -g, so source pixel x is found at g + x in the output. Blur 8
  // with two passes grows by 8: the centre 30 is at 38, and the square's first white pixel 10 is
  // at 18.
  int32_t g = -grown.xmin, c = g + 30;
  EXPECT_EQ(at(dst.get(), c, c), 0xFFFFFFFFu) << "the centre of a wide square stays white";
  uint32_t edge = at(dst.get(), g + 10, c);
  EXPECT_GT(edge >> 24, 0x40u);
  EXPECT_LT(edge >> 24, 0xC0u) << "the edge is half covered";
  // This corner is source pixel (-8, -8), 18 pixels from the square on both axes and beyond the
  // blur's reach of 8.
  EXPECT_EQ(at(dst.get(), 0, 0), 0u);
  // Symmetric: a square blurs the same on all four sides.
  EXPECT_EQ(at(dst.get(), g + 10, c), at(dst.get(), c, g + 10));
  // Source pixels 9 and 50 are the first ones outside the square on the left and the right, so
  // they must fade alike. A kernel off centre by one pixel would show up here.
  EXPECT_EQ(at(dst.get(), g + 9, c), at(dst.get(), g + 50, c));

  r.quality = 0;
  SRECT same;
  ASSERT_TRUE(r.filterRect(bounds, bounds, &same, 1, FilterScale{}));
  EXPECT_EQ(same, bounds);
  auto copy = MemoryBitmapSurface::create(60, 60, bitmap::kFormatPremultiplied);
  ASSERT_TRUE(r.apply(src.get(), bounds, copy.get(), same, bounds, FilterScale{}));
  EXPECT_EQ(at(copy.get(), 10, 10), 0xFFFFFFFFu);
  EXPECT_EQ(at(copy.get(), 9, 10), 0u) << "quality 0 copies unblurred";
}

TEST(BlurFilterTest, OlderContentBlursInPlaceWhenThePlacementFillsTheSurface) {
  BlurFilterRecord r;
  r.blurX = r.blurY = 40;
  auto src = square(30, 8, 0xFF00FF00);
  SRECT bounds{0, 30, 0, 30};
  auto dst = MemoryBitmapSurface::create(30, 30, bitmap::kFormatPremultiplied);
  int64_t gx, gy;
  r.growth(FilterScale{}, &gx, &gy);
  // The placement is exactly as large as the 30-pixel surface and is moved only by the growth. The
  // two calls that follow differ in nothing but the version, so it alone decides whether the blur
  // runs in place.
  SRECT d{int32_t(-gx), int32_t(30 - gx), int32_t(-gy), int32_t(30 - gy)};
  r.effectiveSwfVersion = 9;
  ASSERT_TRUE(r.apply(src.get(), bounds, dst.get(), d, bounds, FilterScale{}));
  EXPECT_TRUE(r.lastApplyInPlace);
  r.effectiveSwfVersion = 10;
  ASSERT_TRUE(r.apply(src.get(), bounds, dst.get(), d, bounds, FilterScale{}));
  EXPECT_FALSE(r.lastApplyInPlace) << "a blur wider than half the placement";
  SRECT outside{1000, 1010, 1000, 1010};
  EXPECT_FALSE(r.apply(src.get(), bounds, dst.get(), outside, bounds, FilterScale{})) << "nothing of it lands";
  EXPECT_FALSE(r.apply(nullptr, bounds, dst.get(), d, bounds, FilterScale{}));
}

// A whole-surface blur of a seeded frame, as a bitmap's applyFilter runs it
// (each output pixel over its own source pixel), gives the same pixels with
// no render workers, with a few and with the process's pool, and they match
// scipy's box filters over transparent surroundings at every pixel: the
// edges fade out on any machine instead of repeating on one core.
TEST(BlurFilterTest, WholeSurfaceBlurIsTheSameWithAndWithoutWorkers) {
  const int32_t w = 240, h = 200;
  std::mt19937 rng(26);
  auto src = MemoryBitmapSurface::create(w, h, bitmap::kFormatPremultiplied);
  ASSERT_TRUE(src && src->lock(nullptr));
  std::vector<uint8_t> input;  // A, R, G, B bytes a pixel, for the reference
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      // The wave stays within -127 to 127, so alpha runs from 1 to 255 and is never zero. The
      // surface has content right up to its border, which is what makes a fading edge differ from
      // a repeated one.
      uint32_t a = uint32_t(128 + int(127 * std::sin(x * 0.05) * std::cos(y * 0.04)));
      uint32_t c[3] = {uint32_t(rng() % (a + 1)), uint32_t(rng() % (a + 1)), uint32_t(rng() % (a + 1))};
      src->row32(y)[x] = a << 24 | c[0] << 16 | c[1] << 8 | c[2];
      input.insert(input.end(), {uint8_t(a), uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
    }
  src->unlock(false);
  auto ref = bitmap::testing::fromBytes<double>(bitmap::testing::runPython(R"PY(
import sys, numpy as np
from scipy import ndimage
img = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).reshape(200, 240, 4).astype(np.float64)
# Transparent surroundings wider than three passes reach, so later passes see the spill of earlier ones.
P = 16
res = []
for n in (1, 2, 3):
    x = np.pad(img, ((P, P), (P, P), (0, 0)))
    for _ in range(n):
        x = ndimage.uniform_filter1d(x, 9, axis=1, mode="constant", cval=0)
    for _ in range(n):
        x = ndimage.uniform_filter1d(x, 9, axis=0, mode="constant", cval=0)
    res.append(x[P:-P, P:-P])
sys.stdout.buffer.write(np.stack(res).tobytes())
)PY", input));
  ASSERT_EQ(ref.size(), 3 * input.size());
  RenderWorkerPool none(1), four(4);
  ASSERT_TRUE(none.disabled());
  // A pool of one has no workers and leaves the work to the calling thread. A null pool makes the
  // filter use the process's own. The one without workers comes first because its result becomes
  // the standard for the other two.
  RenderWorkerPool* pools[] = {&none, &four, nullptr};
  for (int quality = 1; quality <= 3; quality++) {
    std::vector<uint32_t> first;
    for (RenderWorkerPool* pool : pools) {
      BlurFilterRecord r;
      r.blurX = r.blurY = 9;  // 9 whole taps: scipy's 9-wide uniform filter
      r.quality = quality;
      r.workerPool = pool;
      SRECT all{0, w, 0, h}, grown;
      ASSERT_TRUE(r.filterRect(all, all, &grown, 1, FilterScale{}));
      int32_t lx = -grown.xmin, ly = -grown.ymin;
      auto dst = MemoryBitmapSurface::create(w, h, bitmap::kFormatPremultiplied);
      // Output pixel 0 shows the source pixel at the sum of the two rectangles' left edges. With 0
      // and -lx the picture would be shifted by the growth; with lx and -lx the sum is 0, and each
      // output pixel sits over its own source pixel.
      ASSERT_TRUE(r.apply(src.get(), SRECT{lx, w + lx, ly, h + ly}, dst.get(), SRECT{-lx, w - lx, -ly, h - ly}, all,
                          FilterScale{}));
      std::vector<uint32_t> got(size_t(w) * h);
      ASSERT_TRUE(dst->lock(nullptr));
      for (int32_t y = 0; y < h; y++) std::memcpy(&got[size_t(y) * w], dst->row32(y), size_t(w) * 4);
      dst->unlock(true);
      const char* name = pool == &none ? "no workers" : pool ? "four workers" : "the process's pool";
      if (first.empty()) first = got;
      // Only the first differing pixel is reported, with its position, instead of a failure for
      // each of the 48000 pixels.
      auto [ours, theirs] = std::mismatch(got.begin(), got.end(), first.begin());
      if (ours != got.end()) {
        size_t i = size_t(ours - got.begin());
        ADD_FAILURE() << "quality " << quality << " with " << name << " differs from no workers at " << i % w << ","
                      << i / w << ": " << std::hex << *ours << " against " << *theirs;
      }
      double worst = 0;
      int32_t wx = 0, wy = 0;
      for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
          for (int ch = 0; ch < 4; ch++) {
            const uint32_t p = got[size_t(y) * w + x];
            // Channel 0 is alpha in the top byte, matching the A, R, G, B order in which the input
            // was sent. The reference holds one full image for each quality, hence the offset of
            // quality - 1 images.
            double d = std::fabs(double((p >> (24 - 8 * ch)) & 255) -
                                 ref[size_t(quality - 1) * input.size() + (size_t(y) * w + x) * 4 + ch]);
            if (d > worst) worst = d, wx = x, wy = y;
          }
      // Each quality step runs one horizontal and one vertical pass, and each may lose up to one
      // level by flooring: quality 3 has six passes and may be off by 6.
      EXPECT_LE(worst, 2.0 * quality) << "quality " << quality << " with " << name << " at " << wx << "," << wy;
    }
  }
}

TEST(BlurFilterTest, CloneEqualsAndLists) {
  FilterList list;
  auto a = std::make_unique<BlurFilterRecord>();
  a->blurX = 7;
  list.append(std::move(a));
  list.append(std::make_unique<BlurFilterRecord>());
  // Copying a list clones its filters, so the copy is equal but holds different objects. Changing
  // the quality in the copy must therefore leave the original as it was and make the two lists
  // unequal.
  FilterList copy = list;
  EXPECT_EQ(copy.count(), 2);
  EXPECT_TRUE(copy.equals(list));
  EXPECT_NE(copy.first(), list.first());
  static_cast<BlurFilterRecord*>(copy.last())->quality = 3;
  EXPECT_FALSE(copy.equals(list));
  auto c = list.first()->clone();
  // A clone takes the filter's values but not its link to the next one. Carrying the link over
  // would tie the clone to filters that belong to the list.
  EXPECT_EQ(c->nextFilter, nullptr);
  EXPECT_TRUE(c->equals(*list.first()));
  EXPECT_STREQ(c->apiClassName(), "pryle.filters.BlurFilter");
}

}  // namespace
}  // namespace qz::filters
